/*
 * Implements the storage side of the variant value: ownership of the payload, kind tests and
 * names, conversion errors, and arrays. Plain numbers are copied bit for bit, while kinds that own
 * something go through DataCopy and DataClear, which count references for strings and interfaces,
 * duplicate arrays and hand custom kinds to their registered type. The tag in VType decides how
 * the payload is read and released, so the two must change together. Array element access checks
 * the kind in ArrOf and then uses FlatIndex to find a slot in one flat vector of variants.
 */
#include "platform/rtl/Variant.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>

#include "platform/rtl/CustomVariant.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/VariantInternal.h"

namespace {

// Process-wide flag. Relaxed access is enough because no other data is published through it.
std::atomic<bool> gNullStrict{true};

} // namespace

namespace VariantInternal {

// Surrounding blanks and letter case are ignored, so " TRUE " gives true. When the result is
// false, value is left untouched.
bool IsBoolText(std::string_view s, bool& value) {
  std::string t = Trim(s);
  if (SameText(t, "True")) return value = true, true;
  if (SameText(t, "False")) return value = false, true;
  return false;
}

// The block starts with a count of 1, which belongs to the caller; ReleaseStr gives it back.
VarStr* NewStr(std::string_view s) {
  return new VarStr{{1}, std::string(s)};
}
VarStr* NewStr(std::string&& s) {
  return new VarStr{{1}, std::move(s)};
}

void ReleaseStr(void* p) noexcept {
  auto* s = static_cast<VarStr*>(p);
  // fetch_sub returns the old count, so the holder that sees 1 was the last and deletes. The
  // acquire-release order makes other threads' use of the block finish before the delete.
  if (s && s->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete s;
}

// A null block reads as the empty text. The static string keeps the returned reference valid in
// that case.
const std::string& Str(const TVarData& v) {
  static const std::string empty;
  return v.VString ? static_cast<const VarStr*>(v.VString)->Text : empty;
}

// Unchecked cast: the caller must already know that the varArray bit is set.
VarArr* Arr(const TVarData& v) {
  return static_cast<VarArr*>(v.VArray);
}

// Releases what the payload owns, then leaves a zeroed Empty, so a second call does nothing. A
// custom kind whose type is not registered has no Clear hook to run and is just reset.
void DataClear(TVarData& v) noexcept {
  TVarType t = v.VType;
  if (IsStrKind(t)) {
    ReleaseStr(v.VString);
  } else if (t == varUnknown || t == varDispatch) {
    if (v.VUnknown) v.VUnknown->_Release();
  } else if (t & varArray) {
    delete Arr(v);
  } else if (t >= CFirstUserType && t <= CMaxVarType) {
    if (TCustomVariantType* h = FindCustomVariantType(t)) {
      h->Clear(v);
    }
  }
  v.VType = varEmpty;
  v.VLongs[0] = v.VLongs[1] = 0;
}

// Overwrites dest without releasing it, so dest must own nothing on entry. Strings and interfaces
// end up shared, arrays are duplicated with their elements.
void DataCopy(TVarData& dest, const TVarData& src) {
  TVarType t = src.VType;
  if (IsStrKind(t)) {
    dest = src;
    // Relaxed is enough for an increment, since src already holds a reference that keeps the block
    // alive.
    if (src.VString) static_cast<VarStr*>(src.VString)->Refs.fetch_add(1, std::memory_order_relaxed);
  } else if (t == varUnknown || t == varDispatch) {
    dest = src;
    if (src.VUnknown) src.VUnknown->_AddRef();
  } else if (t & varArray) {
    dest = src;
    dest.VArray = new VarArr(*Arr(src));
  } else if (t >= CFirstUserType && t <= CMaxVarType) {
    TCustomVariantType* h = FindCustomVariantType(t);
    if (!h) VarBadTypeError();
    // The hook gets dest as a valid Empty, so if Copy raises before writing to it there is nothing
    // to release.
    dest.VType = varEmpty;
    dest.VLongs[0] = dest.VLongs[1] = 0;
    h->Copy(dest, src, false);
  } else {
    dest = src;
  }
}

} // namespace VariantInternal

using namespace VariantInternal;

// ---- Variant core -------------------------------------------------------------------------------

void Variant::CopySlow(const Variant& o) {
  // The copy constructor arrives here with FData uninitialised, and the custom branch of DataCopy
  // does not write the reserved fields.
  Init();
  DataCopy(FData, o.FData);
}

Variant& Variant::AssignSlow(const Variant& o) {
  if (this == &o) return *this;
  if (!NeedsClear(o.FData.VType)) {
    Clear();
    FData = o.FData;
    return *this;
  }
  // The copy is built aside before the old value is released. If DataCopy raises, this variant
  // keeps its old value; afterwards the bitwise move hands tmp's ownership to FData.
  TVarData tmp;
  tmp.VType = varEmpty;
  DataCopy(tmp, o.FData);
  Clear();
  FData = tmp;
  return *this;
}

Variant::Variant(Currency v) noexcept : Variant(TypeTag{}, varCurrency) {
  FData.VCurrency = v.Value;
}

Variant::Variant(std::string&& s) : Variant(TypeTag{}, varString) {
  FData.VString = NewStr(std::move(s));
}

// The value starts as varString with a null block. If the kind check or the allocation raises, the
// delegated constructor has already completed, so the destructor runs, and it copes with a null
// block.
Variant::Variant(std::string_view s, TVarType stringKind) : Variant(TypeTag{}, varString) {
  if (!IsStrKind(stringKind)) VarBadTypeError();
  FData.VType = stringKind;
  FData.VString = NewStr(s);
}

// Takes a reference of its own beside the one intf holds. A null intf stays varUnknown, which
// VarIsClear reports as clear but IsEmpty does not.
Variant::Variant(const IRef<IInterface>& intf) noexcept : Variant(TypeTag{}, varUnknown) {
  FData.VUnknown = intf.get();
  if (FData.VUnknown) FData.VUnknown->_AddRef();
}

// For strings, interfaces and arrays the result gets its own reference or copy, so data still owns
// what it held and its holder must still release it.
Variant Variant::FromVarData(const TVarData& data) {
  Variant r;
  r.CopyFrom(data);
  return r;
}

// Clears first, so src must not be this variant's own data.
void Variant::CopyFrom(const TVarData& src) {
  Clear();
  DataCopy(FData, src);
}

void Variant::Clear() noexcept {
  if (NeedsClear(FData.VType))
    DataClear(FData);
  else
    FData.VType = varEmpty;
}

// The reference points into the shared block, so it must not be used after this variant is cleared
// or reassigned, unless another variant still holds the block.
const std::string& Variant::StringRef() const {
  if (!IsStrKind(FData.VType)) VarCastError(FData.VType, varUString);
  return Str(FData);
}

Variant Variant::operator[](int32_t index) const {
  return VarArrayGet(*this, {index});
}

// The result is computed into a temporary and then moved in, so an operation that raises leaves
// this variant unchanged. The other compound operators work the same way.
Variant& Variant::operator+=(const Variant& r) {
  return *this = *this + r;
}
Variant& Variant::operator-=(const Variant& r) {
  return *this = *this - r;
}
Variant& Variant::operator*=(const Variant& r) {
  return *this = *this * r;
}
Variant& Variant::operator/=(const Variant& r) {
  return *this = *this / r;
}

void PrintTo(const Variant& v, std::ostream* os) {
  *os << VarTypeAsText(v.VType());
  if (v.IsEmpty() || v.IsNull() || VarIsArray(v)) return;
  // A value that has no text form still prints its kind instead of raising out of the test output.
  try {
    *os << ' ' << VarToStr(v);
  } catch (const Exception&) {
  }
}

// ---- Type tests ---------------------------------------------------------------------------------

bool VarTypeIsStr(TVarType t) noexcept {
  return IsStrKind(t);
}

bool VarTypeIsOrdinal(TVarType t) noexcept {
  switch (t) {
  case varSmallint:
  case varInteger:
  case varBoolean:
  case varShortInt:
  case varByte:
  case varWord:
  case varLongWord:
  case varInt64:
  case varUInt64:
    return true;
  default:
    return false;
  }
}

// Dates are left out, and VarTypeIsOrdinal leaves them out too, so VarIsNumeric is false for a
// varDate.
bool VarTypeIsFloat(TVarType t) noexcept {
  return t == varSingle || t == varDouble || t == varCurrency;
}

// Null does not count as clear, and neither does a custom value whose type is not registered.
bool VarIsClear(const Variant& v) {
  TVarType t = v.VType();
  if (t == varEmpty) return true;
  if (t == varUnknown || t == varDispatch) return v.Data().VUnknown == nullptr;
  if (VarIsCustom(v)) {
    if (TCustomVariantType* h = FindCustomVariantType(t)) return h->IsClear(v.Data());
  }
  return false;
}

bool VarIsEmptyOrNull(const Variant& v) noexcept {
  return v.VType() == varEmpty || v.VType() == varNull;
}
bool VarIsOrdinal(const Variant& v) noexcept {
  return VarTypeIsOrdinal(v.VType());
}
bool VarIsFloat(const Variant& v) noexcept {
  return VarTypeIsFloat(v.VType());
}
bool VarIsStr(const Variant& v) noexcept {
  return IsStrKind(v.VType());
}
bool VarIsArray(const Variant& v) noexcept {
  return (v.VType() & varArray) != 0;
}
bool VarIsCustom(const Variant& v) noexcept {
  return v.VType() >= CFirstUserType && v.VType() <= CMaxVarType && !(v.VType() & varArray);
}

bool VarIsNumeric(const Variant& v) {
  if (VarIsOrdinal(v) || VarIsFloat(v)) return true;
  if (VarIsCustom(v)) {
    if (TCustomVariantType* h = FindCustomVariantType(v.VType())) return h->IsNumeric();
  }
  return false;
}

// The flag bits become prefixes and the masked code gives the name: 0x2003 is "Array Integer". A
// code with neither a built-in name nor a registered type is shown in hex, such as "$0050".
std::string VarTypeAsText(TVarType t) {
  std::string prefix;
  if (t & varArray) prefix += "Array ";
  if (t & varByRef) prefix += "ByRef ";
  TVarType base = t & varTypeMask;
  const char* name = nullptr;
  switch (base) {
  case varEmpty:
    name = "Empty";
    break;
  case varNull:
    name = "Null";
    break;
  case varSmallint:
    name = "Smallint";
    break;
  case varInteger:
    name = "Integer";
    break;
  case varSingle:
    name = "Single";
    break;
  case varDouble:
    name = "Double";
    break;
  case varCurrency:
    name = "Currency";
    break;
  case varDate:
    name = "Date";
    break;
  case varOleStr:
    name = "OleStr";
    break;
  case varDispatch:
    name = "Dispatch";
    break;
  case varError:
    name = "Error";
    break;
  case varBoolean:
    name = "Boolean";
    break;
  case varVariant:
    name = "Variant";
    break;
  case varUnknown:
    name = "Unknown";
    break;
  case varShortInt:
    name = "ShortInt";
    break;
  case varByte:
    name = "Byte";
    break;
  case varWord:
    name = "Word";
    break;
  case varLongWord:
    name = "LongWord";
    break;
  case varInt64:
    name = "Int64";
    break;
  case varUInt64:
    name = "UInt64";
    break;
  case varString:
    name = "String";
    break;
  case varAny:
    name = "Any";
    break;
  case varUString:
    name = "UnicodeString";
    break;
  default:
    break;
  }
  if (name) return prefix + name;
  if (TCustomVariantType* h = FindCustomVariantType(base)) return prefix + h->TypeName();
  return prefix + "$" + IntToHex(base, 4);
}

// ---- Errors -------------------------------------------------------------------------------------

void VarCastError(TVarType from, TVarType to) {
  throw EVariantTypeCastError("Could not convert variant of type (" + VarTypeAsText(from) + ") into type (" +
                              VarTypeAsText(to) + ")");
}
void VarCastError() {
  throw EVariantTypeCastError("Invalid variant type conversion");
}
void VarOverflowError(TVarType from, TVarType to) {
  throw EVariantOverflowError("Overflow while converting variant of type (" + VarTypeAsText(from) +
                              ") into type (" + VarTypeAsText(to) + ")");
}
void VarInvalidOp() {
  throw EVariantInvalidOpError("Invalid variant operation");
}
void VarBadTypeError() {
  throw EVariantBadVarTypeError("Invalid variant type");
}

void SetNullStrictConvert(bool strict) noexcept {
  gNullStrict.store(strict, std::memory_order_relaxed);
}
bool NullStrictConvert() noexcept {
  return gNullStrict.load(std::memory_order_relaxed);
}

// ---- Arrays -------------------------------------------------------------------------------------

namespace {

// Array and by-reference flags are refused along with custom kinds, so nested arrays are possible
// only as elements of a varVariant array.
bool ValidElemType(TVarType t) {
  switch (t) {
  case varSmallint:
  case varInteger:
  case varSingle:
  case varDouble:
  case varCurrency:
  case varDate:
  case varOleStr:
  case varBoolean:
  case varVariant:
  case varUnknown:
  case varShortInt:
  case varByte:
  case varWord:
  case varLongWord:
  case varInt64:
  case varUInt64:
  case varString:
  case varUString:
    return true;
  default:
    return false;
  }
}

VarArr& ArrOf(const Variant& v) {
  if (!VarIsArray(v)) throw EVariantNotAnArrayError("Variant is not an array");
  return *Arr(v.Data());
}

// Row-major position, the last index varying fastest. With bounds 0..2 and 1..4, indices (1, 3)
// give 0 * 3 + 1 = 1, then 1 * 4 + 2 = 6. A dimension of length 0 rejects every index.
size_t FlatIndex(const VarArr& a, std::initializer_list<int32_t> indices) {
  if (indices.size() != a.Bounds.size())
    throw EVariantBadIndexError("Variant or safe array index out of bounds");
  size_t flat = 0;
  size_t i = 0;
  for (int32_t idx : indices) {
    const TVarArrayBound& b = a.Bounds[i++];
    if (idx < b.LowBound || idx > b.HighBound)
      throw EVariantBadIndexError("Variant or safe array index out of bounds");
    // Widened to 64 bits because the length of a dimension can exceed the int32 range.
    flat = flat * static_cast<size_t>(int64_t(b.HighBound) - b.LowBound + 1) +
           static_cast<size_t>(idx - b.LowBound);
  }
  return flat;
}

Variant ZeroOf(TVarType t) {
  if (t == varVariant) return Variant();
  return VarAsType(Variant(), t);
}

} // namespace

Variant VarArrayCreate(const std::vector<TVarArrayBound>& bounds, TVarType elemType) {
  if (bounds.empty() || !ValidElemType(elemType))
    throw EVariantArrayCreateError("Error creating variant or safe array");
  size_t total = 1;
  for (const TVarArrayBound& b : bounds) {
    // A high bound one below the low bound is allowed and makes an empty dimension.
    if (b.HighBound < b.LowBound - 1) throw EVariantArrayCreateError("Error creating variant or safe array");
    total *= static_cast<size_t>(int64_t(b.HighBound) - b.LowBound + 1);
    // Checked after each factor: the running total is at most 2^28 and a length at most 2^32, so
    // the product cannot overflow a 64-bit size_t before it is tested.
    if (total > (size_t(1) << 28)) throw EVariantArrayCreateError("Error creating variant or safe array");
  }
  auto* a = new VarArr{elemType, bounds, std::vector<Variant>(total, ZeroOf(elemType))};
  TVarData d{};
  d.VType = varArray | elemType;
  d.VArray = a;
  Variant r;
  // Writing the raw data directly is fine only because r is Empty and owns nothing; r now owns the
  // array block.
  r.Data() = d;
  return r;
}

// The list is read as low, high pairs: {0, 2, 1, 4} means 0..2 by 1..4. An odd count raises.
Variant VarArrayCreate(std::initializer_list<int32_t> bounds, TVarType elemType) {
  if (bounds.size() == 0 || bounds.size() % 2)
    throw EVariantArrayCreateError("Error creating variant or safe array");
  std::vector<TVarArrayBound> b;
  for (auto it = bounds.begin(); it != bounds.end(); it += 2)
    b.push_back({it[0], it[1]});
  return VarArrayCreate(b, elemType);
}

Variant VarArrayOf(const std::vector<Variant>& values) {
  // No values gives bounds 0..-1, an empty array. The bounds must match values.size(), because
  // element access checks the bounds and not the length of Items.
  Variant r = VarArrayCreate({TVarArrayBound{0, static_cast<int32_t>(values.size()) - 1}}, varVariant);
  Arr(r.Data())->Items = values;
  return r;
}

Variant VarArrayOf(std::initializer_list<Variant> values) {
  return VarArrayOf(std::vector<Variant>(values));
}

// A variant that is not an array gives 0, whereas the bound functions raise.
int VarArrayDimCount(const Variant& v) {
  return VarIsArray(v) ? static_cast<int>(Arr(v.Data())->Bounds.size()) : 0;
}

int32_t VarArrayLowBound(const Variant& v, int dim) {
  VarArr& a = ArrOf(v);
  if (dim < 1 || dim > static_cast<int>(a.Bounds.size())) throw EVariantInvalidArgError("Invalid argument");
  return a.Bounds[dim - 1].LowBound;
}

int32_t VarArrayHighBound(const Variant& v, int dim) {
  VarArr& a = ArrOf(v);
  if (dim < 1 || dim > static_cast<int>(a.Bounds.size())) throw EVariantInvalidArgError("Invalid argument");
  return a.Bounds[dim - 1].HighBound;
}

// Returns a copy, so changing an element that is itself an array does not change the one stored in
// v.
Variant VarArrayGet(const Variant& v, std::initializer_list<int32_t> indices) {
  VarArr& a = ArrOf(v);
  return a.Items[FlatIndex(a, indices)];
}

void VarArrayPut(Variant& v, const Variant& value, std::initializer_list<int32_t> indices) {
  VarArr& a = ArrOf(v);
  size_t i = FlatIndex(a, indices);
  // The value is converted before the slot is assigned, so a failed conversion keeps the old
  // element.
  a.Items[i] = a.ElemType == varVariant ? value : VarAsType(value, a.ElemType);
}

// The last dimension varies fastest, so each outer row has to be moved to a new offset. Going from
// 0..1 by 0..2 to 0..1 by 0..3, old items 3 to 5 land at 4 to 6, and slots 3 and 7 get the zero
// value. Shrinking drops the tail of every row.
void VarArrayRedim(Variant& v, int32_t highBound) {
  VarArr& a = ArrOf(v);
  TVarArrayBound& last = a.Bounds.back();
  if (highBound < last.LowBound - 1) throw EVariantBadIndexError("Variant or safe array index out of bounds");
  size_t outer = 1;
  for (size_t i = 0; i + 1 < a.Bounds.size(); ++i)
    outer *= static_cast<size_t>(int64_t(a.Bounds[i].HighBound) - a.Bounds[i].LowBound + 1);
  size_t oldLen = static_cast<size_t>(int64_t(last.HighBound) - last.LowBound + 1);
  size_t newLen = static_cast<size_t>(int64_t(highBound) - last.LowBound + 1);
  std::vector<Variant> items;
  items.reserve(outer * newLen);
  // Made before any element is moved, as is the reserve above, so a failure in either leaves the
  // array intact.
  Variant zero = ZeroOf(a.ElemType);
  for (size_t o = 0; o < outer; ++o)
    for (size_t k = 0; k < newLen; ++k)
      items.push_back(k < oldLen ? std::move(a.Items[o * oldLen + k]) : zero);
  a.Items = std::move(items);
  last.HighBound = highBound;
}

TVarType VarArrayElementType(const Variant& v) {
  return ArrOf(v).ElemType;
}
