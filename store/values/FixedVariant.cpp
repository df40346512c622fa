/*
 * Lets a Variant carry a TFixed in its own data bytes and converts it to and from the other
 * variant types. VarToFixed is the way in, used by Cast and the TFixed constructor, while CastTo
 * is the way out. The operator hooks unpack the payload, call the Fixed functions and write any
 * numeric result back over the operand, so its type code stays valid.
 */
#include "store/values/FixedVariant.h"

#include <cstring>

namespace {

// The payload: the value in the first eight bytes, the scale in the next two.
TFixed Get(const TVarData& d) {
  // The type code is not checked here, so the caller must know that d holds this type; otherwise
  // unrelated bytes are read as a number.
  TFixed f;
  std::memcpy(&f.Value, &d.VBytes[0], 8);
  std::memcpy(&f.Scale, &d.VBytes[8], 2);
  return f;
}

void Put(TVarData& d, const TFixed& f) {
  FixedPutData(d, f);
}

TFixedVariantType& Type() {
  // never freed: variants may outlive the static destructors of this library
  static TFixedVariantType* type = new TFixedVariantType();
  return *type;
}

} // namespace

TVarType varFixed() {
  static const TVarType code = Type().VarType();
  return code;
}

Variant FixedToVar(const TFixed& f) {
  // Built in place: the type's copy is a plain copy of the payload, so no hook is needed.
  Variant r;
  TVarData& d = r.Data();
  Put(d, f);
  d.VType = varFixed();
  return r;
}

TFixed VarToFixed(const Variant& v) {
  const TVarData& d = v.Data();
  TVarType t = d.VType;
  if (t == varFixed()) return Get(d);
  switch (t) {
  case varEmpty:
    return TFixed();
  case varNull:
    // Null raises only under strict conversion; otherwise it becomes zero, as Empty does.
    if (NullStrictConvert()) VarCastError(varNull, varFixed());
    return TFixed();
  case varShortInt:
  case varSmallint:
  case varInteger:
  case varInt64:
  case varByte:
  case varWord:
  case varLongWord:
    return TFixed(v.AsInt64(), 0);
  case varSingle:
    return ToFixed(double(d.VSingle));
  case varDouble:
    return ToFixed(d.VDouble);
  case varCurrency:
    // The raw currency count is in ten-thousandths, so 12345 becomes 1.2345 without rounding.
    return TFixed(d.VCurrency, 4);
  case varDate:
  case varBoolean:
    VarCastError(t, varFixed());
  case varString:
  case varUString:
  case varOleStr:
    return StrToFixed(v.StringRef());
  default:
    break;
  }
  // Another custom type converts itself to this one first, and the recursive call then returns at
  // the varFixed test.
  if (TCustomVariantType* other = FindCustomVariantType(t)) {
    Variant r;
    other->CastTo(r.Data(), d, varFixed());
    return VarToFixed(r);
  }
  // interfaces, 64-bit unsigned and the rest go through Double
  return ToFixed(v.AsDouble());
}

bool VarIsFixed(const Variant& v) {
  return v.VType() == varFixed();
}

TFixed::TFixed(const Variant& value) : TFixed(VarToFixed(value)) {}
TFixed::operator Variant() const {
  return FixedToVar(*this);
}

void TFixedVariantType::Cast(TVarData& dest, const TVarData& source) {
  // The conversion finishes before dest is cleared, so a failed cast leaves dest as it was and
  // dest may be the same record as source.
  Variant copy;
  VarDataCopy(copy.Data(), source);
  TFixed f = VarToFixed(copy);
  VarDataClear(dest);
  dest.VType = VarType();
  Put(dest, f);
}

void TFixedVariantType::CastTo(TVarData& dest, const TVarData& source, TVarType varType) {
  if (source.VType != VarType()) {
    VarDataCastTo(dest, source, varType);
    return;
  }
  TFixed f = Get(source);
  Variant r;
  switch (varType) {
  case varSmallint:
  case varInteger:
  case varShortInt:
  case varByte:
  case varWord:
  case varLongWord:
  case varInt64: {
    // Integer targets take the rounded value as an Int64 first, and VarAsType then narrows it.
    Variant i(static_cast<long long>(FixedRound(f)));
    r = varType == varInt64 ? i : VarAsType(i, varType);
    break;
  }
  case varSingle:
    r = Variant(float(FixedToDouble(f)));
    break;
  case varDouble:
    r = Variant(FixedToDouble(f));
    break;
  case varCurrency:
    r = Variant(Currency::FromRaw(FixedToCurrency(f)));
    break;
  case varBoolean:
    r = Variant(f.Value != 0);
    break;
  case varString:
  case varUString:
  case varOleStr:
    r = Variant(FixedToStr(f), varType);
    break;
  default:
    if (varType == VarType()) {
      r = FixedToVar(f);
      break;
    }
    VarCastError(source.VType, varType);
  }
  // The result is complete in r by now, so an error raised above leaves dest untouched.
  VarDataClear(dest);
  dest = r.Data();
  // The record was copied bitwise, so without this r's destructor would release a string that dest
  // now holds.
  r.Data().VType = varEmpty; // ownership moved to dest
}

void TFixedVariantType::Clear(TVarData& v) {
  SimplisticClear(v);
}

void TFixedVariantType::Copy(TVarData& dest, const TVarData& source, bool indirect) {
  SimplisticCopy(dest, source, indirect);
}

void TFixedVariantType::BinaryOp(TVarData& left, const TVarData& right, TVarOp op) {
  // Both operands must already be of this type.
  TFixed a = Get(left), b = Get(right);
  switch (op) {
  case opAdd:
    Put(left, FixedAdd(a, b));
    break;
  case opSubtract:
    Put(left, FixedSubtract(a, b));
    break;
  case opMultiply:
    Put(left, FixedMultiply(a, b));
    break;
  case opIntDivide:
    // The quotient is a whole number, so it is stored at scale 0: 7.50 by 2 gives 3.
    Put(left, TFixed(FixedDiv(a, b), 0));
    break;
  default:
    RaiseInvalidOp();
  }
}

void TFixedVariantType::UnaryOp(TVarData& v, TVarOp op) {
  if (op != opNegate) RaiseInvalidOp();
  Put(v, FixedNegative(Get(v)));
}

void TFixedVariantType::Compare(const TVarData& left, const TVarData& right,
                                TVarCompareResult& relationship) {
  // The comparison is numeric, so 15 at scale 1 equals 150 at scale 2.
  int c = FixedCompareValue(Get(left), Get(right));
  relationship = c < 0 ? crLessThan : c > 0 ? crGreaterThan : crEqual;
}

bool TFixedVariantType::OlePromotion(const TVarData&, TVarType& requiredVarType) {
  requiredVarType = varDouble;
  return true;
}
