// Conversions between variant kinds.
#include <cmath>
#include <limits>

#include "platform/rtl/CustomVariant.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"
#include "platform/rtl/VariantInternal.h"

namespace VariantInternal {

namespace {

// Converts the raw data of a variant from any kind it knows to another, raising a cast or overflow
// error where no value fits. The To... functions each read one source into a C++ value. DataCastTo
// picks one of them by target kind, checks the range and stores the result with its tag. VarAsType
// and the As... accessors are the public way in. Custom kinds are first cast by their registered
// handler, and the temporary result then goes through the same functions again. Null gives zero or
// empty text unless strict Null conversion is on, when it raises.
bool IsCustomType(TVarType t) {
  return t >= CFirstUserType && t <= CMaxVarType;
}

bool IsSigned(TVarType t) {
  return t == varShortInt || t == varSmallint || t == varInteger || t == varInt64;
}
bool IsUnsigned(TVarType t) {
  return t == varByte || t == varWord || t == varLongWord || t == varUInt64;
}

// Call only when IsSigned holds, because the default branch reads VInt64 whatever the tag. Each
// kind is read through the member of its own width, so the upper payload bytes do not matter.
int64_t SignedOf(const TVarData& v) {
  switch (v.VType) {
  case varShortInt:
    return v.VShortInt;
  case varSmallint:
    return v.VSmallInt;
  case varInteger:
    return v.VInteger;
  default:
    return v.VInt64;
  }
}
uint64_t UnsignedOf(const TVarData& v) {
  switch (v.VType) {
  case varByte:
    return v.VByte;
  case varWord:
    return v.VWord;
  case varLongWord:
    return v.VLongWord;
  default:
    return v.VUInt64;
  }
}

// Returns only when lenient Null conversion is on; the caller then supplies its own zero or empty
// text.
void NullCheck(TVarType target) {
  if (NullStrictConvert()) VarCastError(varNull, target);
}

// Through a custom type's CastTo.
TVarData CustomCast(const TVarData& v, TVarType target) {
  // The caller owns the returned data and must clear it, normally by wrapping it in a Holder.
  TCustomVariantType* h = FindCustomVariantType(v.VType);
  if (!h) VarBadTypeError();
  TVarData tmp{};
  tmp.VType = varEmpty;
  h->CastTo(tmp, v, target);
  return tmp;
}

// Takes over the data bit for bit and clears it at the end of the scope, also when the conversion
// reading it throws. Keep it a local and do not copy it, since each copy would clear the same
// data.
struct Holder {
  TVarData D;
  explicit Holder(const TVarData& d) : D(d) {}
  ~Holder() { DataClear(D); }
};

int64_t RoundToInt64(double d, TVarType from, TVarType target) {
  if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
    VarOverflowError(from, target);
  double r = std::nearbyint(d); // current rounding mode: to nearest, ties to even
  if (r >= 9223372036854775808.0) VarOverflowError(from, target);
  return static_cast<int64_t>(r);
}

// The integer parse comes first so that long numbers keep all their digits; a double is exact only
// up to 2^53. Text such as 2.5 then rounds to 2, and the text True gives -1, as a Boolean does.
int64_t StrToInt64For(const std::string& s, TVarType from, TVarType target) {
  int64_t i;
  if (TryStrToInt64(s, i)) return i;
  double d;
  if (TryStrToFloat(s, d, FormatSettings())) return RoundToInt64(d, from, target);
  bool b;
  if (IsBoolText(s, b)) return b ? -1 : 0;
  VarCastError(from, target);
}

} // namespace

// The result is not narrowed to target, which serves the error messages and the cast of custom
// kinds. Callers that want a smaller kind must check the range themselves, as AsInteger and
// DataCastTo do.
int64_t ToInt64(const TVarData& v, TVarType target) {
  TVarType t = v.VType;
  if (IsSigned(t)) return SignedOf(v);
  if (IsUnsigned(t)) {
    uint64_t u = UnsignedOf(v);
    if (u > uint64_t(std::numeric_limits<int64_t>::max())) VarOverflowError(t, target);
    return static_cast<int64_t>(u);
  }
  switch (t) {
  case varEmpty:
    return 0;
  case varNull:
    NullCheck(target);
    return 0;
  case varBoolean:
    return v.VBoolean ? -1 : 0;
  case varSingle:
    return RoundToInt64(v.VSingle, t, target);
  case varDouble:
  case varDate:
    return RoundToInt64(v.VDouble, t, target);
  // The remainder has the sign of the value, so each sign needs its own test. 2.5 is stored as
  // 25000: q is 2 and r is 5000, q is even and stays 2. -3.5 gives q -3 and r -5000, q is odd and
  // becomes -4.
  case varCurrency: {
    // Half to even on the 1/10000 count.
    int64_t q = v.VCurrency / 10000, r = v.VCurrency % 10000;
    if (r > 5000 || (r == 5000 && (q & 1))) ++q;
    if (r < -5000 || (r == -5000 && (q & 1))) --q;
    return q;
  }
  case varString:
  case varUString:
  case varOleStr:
    return StrToInt64For(Str(v), t, target);
  default:
    break;
  }
  if (IsCustomType(t)) {
    // ToUInt64 passes its custom sources on to here with varUInt64 as target. The handler is then
    // asked for Int64, the type this function returns.
    Holder h(CustomCast(v, target == varUInt64 ? varInt64 : target));
    return ToInt64(h.D, target);
  }
  VarCastError(t, target);
}

// Handles the cases that ToInt64 would refuse or change, then falls back on it and rejects a
// negative result. Since rounding comes before the sign test, -0.4 gives 0 while -1 raises
// overflow.
uint64_t ToUInt64(const TVarData& v, TVarType target) {
  TVarType t = v.VType;
  if (IsUnsigned(t)) return UnsignedOf(v);
  // True is 1 here, not the -1 of ToInt64, which the sign test below would refuse.
  if (t == varBoolean) return v.VBoolean ? 1 : 0;
  if ((t == varDouble || t == varDate || t == varSingle)) {
    double d = t == varSingle ? v.VSingle : v.VDouble;
    // Only the range from 2^63 up to 2^64 is taken here. Smaller values, infinities and NaN go on
    // to ToInt64, which rounds or raises.
    if (std::isfinite(d) && d >= 9223372036854775808.0 && d < 18446744073709551616.0)
      return static_cast<uint64_t>(std::nearbyint(d));
  }
  if (IsStrKind(t)) {
    uint64_t u;
    if (TryStrToUInt64(Str(v), u)) return u;
  }
  int64_t i = ToInt64(v, target);
  if (i < 0) VarOverflowError(t, target);
  return static_cast<uint64_t>(i);
}

// Integers beyond 2^53 in size may be rounded to the nearest double. Text is tried as a float,
// then as an integer, then as a Boolean word.
double ToDouble(const TVarData& v, TVarType target) {
  TVarType t = v.VType;
  if (IsSigned(t)) return static_cast<double>(SignedOf(v));
  if (IsUnsigned(t)) return static_cast<double>(UnsignedOf(v));
  switch (t) {
  case varEmpty:
    return 0;
  case varNull:
    NullCheck(target);
    return 0;
  case varBoolean:
    return v.VBoolean ? -1 : 0;
  case varSingle:
    return v.VSingle;
  case varDouble:
  case varDate:
    return v.VDouble;
  case varCurrency:
    return static_cast<double>(v.VCurrency) / 10000.0;
  case varString:
  case varUString:
  case varOleStr: {
    double d;
    if (TryStrToFloat(Str(v), d, FormatSettings())) return d;
    int64_t i;
    if (TryStrToInt64(Str(v), i)) return static_cast<double>(i);
    bool b;
    if (IsBoolText(Str(v), b)) return b ? -1 : 0;
    VarCastError(t, target);
  }
  default:
    break;
  }
  if (IsCustomType(t)) {
    // Double is asked for whatever the target, as this function returns one; target only names the
    // kind in errors.
    Holder h(CustomCast(v, varDouble));
    return ToDouble(h.D, target);
  }
  VarCastError(t, target);
}

// Returns the count of 1/10000 units, so Integer 7 gives 70000 and True gives -10000.
int64_t ToCurrencyRaw(const TVarData& v) {
  TVarType t = v.VType;
  if (t == varCurrency) return v.VCurrency;
  if (IsSigned(t) || IsUnsigned(t) || t == varBoolean || t == varEmpty || t == varNull) {
    int64_t i = ToInt64(v, varCurrency);
    int64_t raw;
    // Whole numbers are scaled in integer arithmetic, which keeps them exact. The largest that
    // fits is 922337203685477.
    if (__builtin_mul_overflow(i, int64_t(10000), &raw)) VarOverflowError(t, varCurrency);
    return raw;
  }
  if (IsStrKind(t)) {
    Currency c;
    if (TryStrToCurr(Str(v), c, FormatSettings())) return c.Value;
    double d;
    if (!TryStrToFloat(Str(v), d, FormatSettings())) VarCastError(t, varCurrency);
    if (!Currency::TryFromDouble(d, c)) VarOverflowError(t, varCurrency);
    return c.Value;
  }
  if (IsCustomType(t)) {
    Holder h(CustomCast(v, varCurrency));
    return ToCurrencyRaw(h.D);
  }
  double d = ToDouble(v, varCurrency);
  Currency c;
  if (!Currency::TryFromDouble(d, c)) VarOverflowError(t, varCurrency);
  return c.Value;
}

// Numbers are True when not zero, which includes NaN. Text is tried as a Boolean first and then as
// a number.
bool ToBoolean(const TVarData& v) {
  TVarType t = v.VType;
  if (IsSigned(t)) return SignedOf(v) != 0;
  if (IsUnsigned(t)) return UnsignedOf(v) != 0;
  switch (t) {
  case varEmpty:
    return false;
  case varNull:
    NullCheck(varBoolean);
    return false;
  case varBoolean:
    return v.VBoolean;
  case varSingle:
    return v.VSingle != 0;
  case varDouble:
  case varDate:
    return v.VDouble != 0;
  case varCurrency:
    return v.VCurrency != 0;
  case varString:
  case varUString:
  case varOleStr: {
    bool b;
    if (TryStrToBool(Str(v), b)) return b;
    double d;
    if (TryStrToFloat(Str(v), d, FormatSettings())) return d != 0;
    VarCastError(t, varBoolean);
  }
  default:
    break;
  }
  if (IsCustomType(t)) {
    Holder h(CustomCast(v, varBoolean));
    return ToBoolean(h.D);
  }
  VarCastError(t, varBoolean);
}

TDateTime ToDate(const TVarData& v) {
  TVarType t = v.VType;
  if (t == varDate) return v.VDate;
  if (IsStrKind(t)) {
    TDateTime d;
    if (TryStrToDateTime(Str(v), d, FormatSettings())) return d;
    double f;
    // Text that is not a date but parses as a number becomes the raw date value.
    if (TryStrToFloat(Str(v), f, FormatSettings())) return f;
    VarCastError(t, varDate);
  }
  if (IsCustomType(t)) {
    Holder h(CustomCast(v, varDate));
    return ToDate(h.D);
  }
  if (t == varBoolean) VarCastError(t, varDate);
  return ToDouble(v, varDate);
}

std::string ToStr(const TVarData& v, TVarType target) {
  TVarType t = v.VType;
  if (IsSigned(t)) return IntToStr(SignedOf(v));
  if (IsUnsigned(t)) return UIntToStr(UnsignedOf(v));
  switch (t) {
  case varEmpty:
    return std::string();
  case varNull:
    NullCheck(target);
    return std::string();
  case varBoolean:
    return v.VBoolean ? "True" : "False";
  case varSingle:
    // Seven significant digits suit the precision of a float; more would show the digits that
    // widening to double brings in.
    return FloatToStrF(v.VSingle, ffGeneral, 7, 0, FormatSettings());
  case varDouble:
    return FloatToStr(v.VDouble, FormatSettings());
  case varCurrency:
    return CurrToStr(Currency::FromRaw(v.VCurrency), FormatSettings());
  case varDate:
    return DateTimeToStr(v.VDate, FormatSettings());
  case varString:
  case varUString:
  case varOleStr:
    return Str(v);
  default:
    break;
  }
  if (IsCustomType(t)) {
    Holder h(CustomCast(v, varUString));
    return ToStr(h.D, target);
  }
  VarCastError(t, target);
}

// dest must own nothing, since its old content is overwritten without release, and src must be a
// different object, since dest is emptied before src is read. The tag is written last, so a
// conversion that throws below leaves dest Empty.
void DataCastTo(TVarData& dest, const TVarData& src, TVarType t) {
  dest.VType = varEmpty;
  dest.VLongs[0] = dest.VLongs[1] = 0;
  TVarType s = src.VType;
  if (s == t) {
    DataCopy(dest, src);
    return;
  }
  if (IsCustomType(t)) {
    TCustomVariantType* h = FindCustomVariantType(t);
    if (!h) VarBadTypeError();
    // Between two custom kinds the source's handler does the cast; from a built-in kind the
    // target's handler does. Both handlers must be registered.
    if (IsCustomType(s)) {
      TCustomVariantType* sh = FindCustomVariantType(s);
      if (!sh) VarBadTypeError();
      sh->CastTo(dest, src, t);
    } else {
      h->Cast(dest, src);
    }
    return;
  }
  if (IsCustomType(s) && t != varEmpty && t != varNull) {
    TVarData tmp = CustomCast(src, t);
    // When the handler delivered the exact kind, ownership moves to dest, so no Holder may clear
    // tmp. Any other kind is held and converted in a second pass.
    if (tmp.VType == t) {
      dest = tmp;
      return;
    }
    Holder h(tmp);
    DataCastTo(dest, h.D, t);
    return;
  }
  switch (t) {
  case varEmpty:
    return;
  case varNull:
    dest.VType = varNull;
    return;
  case varShortInt:
  case varSmallint:
  case varInteger:
  case varInt64: {
    int64_t i = ToInt64(src, t);
    // ToInt64 does not narrow, so the range is checked here: 40000 as varSmallint exceeds 32767
    // and raises overflow.
    int64_t lo = t == varShortInt   ? INT8_MIN
                 : t == varSmallint ? INT16_MIN
                 : t == varInteger  ? INT32_MIN
                                    : INT64_MIN;
    int64_t hi = t == varShortInt   ? INT8_MAX
                 : t == varSmallint ? INT16_MAX
                 : t == varInteger  ? INT32_MAX
                                    : INT64_MAX;
    if (i < lo || i > hi) VarOverflowError(s, t);
    // Stores all 64 bits, sign-extended, also for the narrow kinds.
    dest.VInt64 = i;
    break;
  }
  case varByte:
  case varWord:
  case varLongWord:
  case varUInt64: {
    uint64_t u = ToUInt64(src, t);
    uint64_t hi = t == varByte       ? UINT8_MAX
                  : t == varWord     ? UINT16_MAX
                  : t == varLongWord ? UINT32_MAX
                                     : UINT64_MAX;
    if (u > hi) VarOverflowError(s, t);
    dest.VUInt64 = u;
    break;
  }
  case varSingle: {
    double d = ToDouble(src, t);
    // A finite value too large for a float, such as 1e39, raises instead of turning into infinity.
    // Infinity and NaN pass through.
    if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) VarOverflowError(s, t);
    dest.VSingle = static_cast<float>(d);
    break;
  }
  case varDouble:
    dest.VDouble = ToDouble(src, t);
    break;
  case varCurrency:
    dest.VCurrency = ToCurrencyRaw(src);
    break;
  case varDate:
    dest.VDate = ToDate(src);
    break;
  case varBoolean:
    dest.VBoolean = ToBoolean(src);
    break;
  case varString:
  case varUString:
  case varOleStr:
    // String kinds have the same payload, so the data is copied and the last line of the function
    // sets the new tag.
    if (IsStrKind(s)) {
      DataCopy(dest, src);
    } else {
      dest.VString = NewStr(ToStr(src, t));
    }
    break;
  case varUnknown:
  case varDispatch:
    if (s == varEmpty) {
      dest.VUnknown = nullptr;
      break;
    }
    if (s == varUnknown || s == varDispatch) {
      DataCopy(dest, src);
      break;
    }
    VarCastError(s, t);
  default:
    VarCastError(s, t);
  }
  dest.VType = t;
}

} // namespace VariantInternal

using namespace VariantInternal;

Variant VarAsType(const Variant& v, TVarType t) {
  if (v.VType() == t) return v;
  // Checked before DataCastTo so that strict mode also covers custom and interface targets, which
  // do not reach NullCheck. Casting Null to Empty or to Null stays allowed.
  if (v.VType() == varNull && t != varNull && t != varEmpty && NullStrictConvert()) VarCastError(varNull, t);
  Variant r;
  DataCastTo(r.Data(), v.Data(), t);
  return r;
}

std::string VarToStr(const Variant& v) {
  return VarToStrDef(v, "");
}

std::string VarToStrDef(const Variant& v, std::string_view def) {
  // Null is answered before ToStr, so this function does not raise for Null even in strict mode.
  // Empty is not Null and gives empty text, not def.
  if (v.IsNull()) return std::string(def);
  if (VarIsStr(v)) return Str(v.Data());
  return ToStr(v.Data(), varUString);
}

bool Variant::AsBoolean() const {
  return ToBoolean(FData);
}
int32_t Variant::AsInteger() const {
  if (FData.VType == varInteger) return FData.VInteger;
  int64_t i = ToInt64(FData, varInteger);
  if (i < INT32_MIN || i > INT32_MAX) VarOverflowError(FData.VType, varInteger);
  return static_cast<int32_t>(i);
}
int64_t Variant::AsInt64() const {
  return ToInt64(FData, varInt64);
}
uint64_t Variant::AsUInt64() const {
  return ToUInt64(FData, varUInt64);
}
float Variant::AsSingle() const {
  return VarAsType(*this, varSingle).FData.VSingle;
}
double Variant::AsDouble() const {
  return ToDouble(FData, varDouble);
}
Currency Variant::AsCurrency() const {
  return Currency::FromRaw(ToCurrencyRaw(FData));
}
TDateTime Variant::AsDate() const {
  return ToDate(FData);
}
std::string Variant::AsString() const {
  if (VarIsStr(*this)) return Str(FData);
  return ToStr(FData, varUString);
}
// Empty gives a nil reference, while Null raises a cast error whatever the Null mode.
IRef<IInterface> Variant::AsInterface() const {
  if (FData.VType == varUnknown || FData.VType == varDispatch) return IRef<IInterface>(FData.VUnknown);
  if (FData.VType == varEmpty) return nullptr;
  VarCastError(FData.VType, varUnknown);
}
