/*
 * Keeps a table of variant type handlers, one slot per type code from CFirstUserType to
 * CMaxVarType, and supplies their base behaviour. Constructing a handler claims a slot, destroying
 * it empties the slot, and FindCustomVariantType goes from code to handler. The default casts,
 * arithmetic and comparison raise, so a derived type overrides what it supports. The VarData
 * helpers do their clearing, copying and casting through VariantInternal.
 */
#include "platform/rtl/CustomVariant.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/VariantInternal.h"

namespace {

// Both ends of the range are valid codes, hence the extra one.
constexpr size_t kSlots = CMaxVarType - CFirstUserType + 1;
// Lookups are lock-free; registration takes the mutex.
std::atomic<TCustomVariantType*> gTypes[kSlots];
std::mutex gRegisterLock;

// A negative request takes the lowest free slot; any other asks for that exact code, which must be
// in range and unused. The lock makes the test and the store one step, so two registrations cannot
// take the same slot.
TVarType Register(TCustomVariantType* type, int requested) {
  std::lock_guard lock(gRegisterLock);
  if (requested >= 0) {
    if (requested < CFirstUserType || requested > CMaxVarType)
      throw EVariantError("Custom variant type ($" + IntToHex(requested, 4) + ") is out of range");
    size_t i = static_cast<size_t>(requested - CFirstUserType);
    if (gTypes[i].load())
      throw EVariantError("This custom variant type ($" + IntToHex(requested, 4) + ") is already used");
    gTypes[i].store(type);
    return static_cast<TVarType>(requested);
  }
  for (size_t i = 0; i < kSlots; ++i) {
    if (!gTypes[i].load()) {
      gTypes[i].store(type);
      return static_cast<TVarType>(CFirstUserType + i);
    }
  }
  throw EVariantError("Too many custom variant types have been registered");
}

} // namespace

// The range test guards the subtraction and the index; an empty slot also gives null.
TCustomVariantType* FindCustomVariantType(TVarType t) noexcept {
  if (t < CFirstUserType || t > CMaxVarType) return nullptr;
  return gTypes[t - CFirstUserType].load(std::memory_order_acquire);
}

bool FindCustomVariantType(TVarType t, TCustomVariantType*& handler) noexcept {
  handler = FindCustomVariantType(t);
  return handler != nullptr;
}

TCustomVariantType::TCustomVariantType() : FVarType(Register(this, -1)) {}
TCustomVariantType::TCustomVariantType(TVarType requestedVarType)
    : FVarType(Register(this, requestedVarType)) {}

TCustomVariantType::~TCustomVariantType() {
  std::lock_guard lock(gRegisterLock);
  gTypes[FVarType - CFirstUserType].store(nullptr);
}

std::string TCustomVariantType::TypeName() const {
  return "$" + IntToHex(FVarType, 4);
}

bool TCustomVariantType::IsClear(const TVarData&) const {
  return false;
}

void TCustomVariantType::Cast(TVarData&, const TVarData& source) {
  VarCastError(source.VType, FVarType);
}

void TCustomVariantType::CastTo(TVarData&, const TVarData& source, TVarType varType) {
  VarCastError(source.VType, varType);
}

void TCustomVariantType::BinaryOp(TVarData&, const TVarData&, TVarOp) {
  RaiseInvalidOp();
}
void TCustomVariantType::UnaryOp(TVarData&, TVarOp) {
  RaiseInvalidOp();
}

// One Compare result serves all six operators: crLessThan makes NE, LT and LE true and the others
// false. Compare runs before op is looked at, so its own error comes first.
bool TCustomVariantType::CompareOp(const TVarData& left, const TVarData& right, TVarOp op) {
  TVarCompareResult r = crEqual;
  Compare(left, right, r);
  switch (op) {
  case opCmpEQ:
    return r == crEqual;
  case opCmpNE:
    return r != crEqual;
  case opCmpLT:
    return r == crLessThan;
  case opCmpLE:
    return r != crGreaterThan;
  case opCmpGT:
    return r == crGreaterThan;
  case opCmpGE:
    return r != crLessThan;
  default:
    RaiseInvalidOp();
  }
}

void TCustomVariantType::Compare(const TVarData&, const TVarData&, TVarCompareResult&) {
  RaiseInvalidOp();
}

// Asks for the other operand to be brought to this handler's own type.
bool TCustomVariantType::LeftPromotion(const TVarData&, TVarOp, TVarType& requiredVarType) {
  requiredVarType = FVarType;
  return true;
}

bool TCustomVariantType::RightPromotion(const TVarData&, TVarOp, TVarType& requiredVarType) {
  requiredVarType = FVarType;
  return true;
}

bool TCustomVariantType::OlePromotion(const TVarData&, TVarType& requiredVarType) {
  requiredVarType = varDouble;
  return true;
}

void TCustomVariantType::RaiseInvalidOp() const {
  VarInvalidOp();
}
void TCustomVariantType::RaiseCastError() const {
  VarCastError();
}

// Frees nothing, so it suits only types whose data owns no memory or references.
void TCustomVariantType::SimplisticClear(TVarData& v) const {
  v.VType = varEmpty;
  v.VLongs[0] = v.VLongs[1] = 0;
}

// A bytewise copy: pointers end up shared, and what dest held before is overwritten without being
// released.
void TCustomVariantType::SimplisticCopy(TVarData& dest, const TVarData& source, bool) const {
  std::memcpy(&dest, &source, sizeof(TVarData));
}

void TCustomVariantType::VarDataInit(TVarData& v) noexcept {
  std::memset(&v, 0, sizeof v);
}

void TCustomVariantType::VarDataClear(TVarData& v) noexcept {
  VariantInternal::DataClear(v);
}

void TCustomVariantType::VarDataCopy(TVarData& dest, const TVarData& source) {
  VariantInternal::DataClear(dest);
  VariantInternal::DataCopy(dest, source);
}

// The cast goes into tmp first, so dest keeps its value if the cast raises, and source may be dest
// itself. The last assignment hands the contents over, so tmp must not be cleared.
void TCustomVariantType::VarDataCastTo(TVarData& dest, const TVarData& source, TVarType varType) {
  TVarData tmp;
  VarDataInit(tmp);
  VariantInternal::DataCastTo(tmp, source, varType);
  VariantInternal::DataClear(dest);
  dest = tmp;
}

std::string TCustomVariantType::VarDataToStr(const TVarData& v) {
  if (VariantInternal::IsStrKind(v.VType)) return VariantInternal::Str(v);
  return VariantInternal::ToStr(v, varUString);
}

void TCustomVariantType::VarDataFromStr(TVarData& v, std::string_view s) {
  VariantInternal::DataClear(v);
  // VType is set only after NewStr has returned, so an exception there cannot leave v marked as a
  // string without one.
  v.VString = VariantInternal::NewStr(s);
  v.VType = varUString;
}
