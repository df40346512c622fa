// Variant arithmetic, logic and comparison.
#include <cmath>
#include <iterator>
#include <limits>

#include "platform/rtl/CustomVariant.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"
#include "platform/rtl/VariantInternal.h"

using namespace VariantInternal;

namespace {

// Operand classes: cInt holds the kinds whose values fit an Integer result (8/16/32-bit signed,
// Byte, Word); cInt64 holds LongWord and Int64.
enum Cls {
  cEmpty,
  cNull,
  cBool,
  cInt,
  cInt64,
  // Kept apart from cInt64 because values above INT64_MAX need unsigned arithmetic, used when both
  // operands are of unsigned kinds.
  cUInt64,
  cSingle,
  cDouble,
  cCurr,
  cDate,
  cStr,
  cCustom,
  // Kinds without arithmetic. Interfaces fall in this class and can still be compared for identity
  // in CompareBuiltin.
  cOther
};

// Indexed directly by the kind code, so the order of the entries must follow the numeric values of
// the kinds. Codes past the end are handled in ClassOf.
constexpr Cls kSmallCls[] = {cEmpty, cNull,  cInt,   cInt,   cSingle, cDouble, cCurr,  cDate,
                             cStr,   cOther, cOther, cBool,  cOther,  cOther,  cOther, cOther,
                             cInt,   cInt,   cInt,   cInt64, cInt64,  cUInt64};

inline Cls ClassOf(TVarType t) {
  if (t < std::size(kSmallCls)) return kSmallCls[t];
  if (t == varString || t == varUString) return cStr;
  if (t >= CFirstUserType && t <= CMaxVarType) return cCustom;
  return cOther;
}

bool IsIntCls(Cls c) {
  return c == cInt || c == cInt64 || c == cUInt64;
}
// Tests the kind and not the class, because cInt mixes Byte and Word with signed kinds and cInt64
// mixes LongWord with Int64.
bool IsUnsignedKind(TVarType t) {
  return t == varByte || t == varWord || t == varLongWord || t == varUInt64;
}

[[noreturn]] void Overflow() {
  throw EVariantOverflowError("Variant overflow");
}

// A result that outgrows Integer moves to Int64 instead of failing: 2147483647 + 1 gives the Int64
// 2147483648. With wide set, even a small result stays Int64, so the kind follows from the
// operands.
Variant MakeInt(int64_t v, bool wide) {
  if (!wide && v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int32_t>(v));
  return Variant(static_cast<int64_t>(v));
}

// Raises only when finite operands gave a result that is not finite, as 1e308 * 10 does. Infinity
// or NaN already present in an operand is passed on.
double CheckFloat(double r, double a, double b) {
  if (!std::isfinite(r) && std::isfinite(a) && std::isfinite(b)) {
    if (std::isnan(r)) throw EInvalidOp("Invalid floating point operation");
    throw EOverflow("Floating point overflow");
  }
  return r;
}

// A zero divisor is caught before dividing, because IEEE division would quietly return infinity or
// NaN. 0/0 is an invalid operation, 1/0 a division by zero.
double FloatDivide(double a, double b) {
  if (b == 0) {
    if (a == 0 || std::isnan(a)) throw EInvalidOp("Invalid floating point operation");
    throw EZeroDivide("Floating point division by zero");
  }
  return CheckFloat(a / b, a, b);
}

// Raises when no handler is registered, so callers use the result without a null test.
TCustomVariantType* HandlerOf(TVarType t) {
  TCustomVariantType* h = FindCustomVariantType(t);
  if (!h) VarBadTypeError();
  return h;
}

// Brings the operands to (custom left, promoted right) as the custom type asks.
void PromoteCustom(const Variant& a, const Variant& b, TVarOp op, Variant& l, Variant& r) {
  // Works on copies, since promotion converts l and r in place while a and b stay as they are.
  l = a;
  if (!VarIsCustom(l)) {
    TVarType req = b.VType();
    // A left operand of a built-in kind has no handler of its own, so the right one's decides what
    // it must become.
    if (!HandlerOf(b.VType())->LeftPromotion(l.Data(), op, req)) VarInvalidOp();
    if (req != l.VType()) l = VarAsType(l, req);
    // The operation runs on the left operand's handler, so a left side that is still built-in
    // cannot go on.
    if (!VarIsCustom(l)) VarInvalidOp();
  }
  r = b;
  TVarType req = l.VType();
  // Asked of the handler of l after its promotion, which may differ from the one that promoted it.
  if (!HandlerOf(l.VType())->RightPromotion(r.Data(), op, req)) VarInvalidOp();
  if (req != r.VType()) r = VarAsType(r, req);
}

Variant CustomBinary(const Variant& a, const Variant& b, TVarOp op) {
  Variant l, r;
  PromoteCustom(a, b, op, l, r);
  // The handler leaves its result in the left operand, here the local copy.
  HandlerOf(l.VType())->BinaryOp(l.Data(), r.Data(), op);
  return l;
}

bool CustomCompare(const Variant& a, const Variant& b, TVarOp op) {
  Variant l, r;
  // Promotion is told only that a comparison is coming; the actual relation goes to CompareOp.
  PromoteCustom(a, b, opCompare, l, r);
  return HandlerOf(l.VType())->CompareOp(l.Data(), r.Data(), op);
}

// Empty becomes the zero of the other operand's kind (Integer 0 when both are Empty).
inline void SubstituteEmpty(const Variant*& a, const Variant*& b, Variant& za, Variant& zb) {
  // The pointers are redirected to za and zb, which the caller must keep alive as long as it uses
  // a and b. Callers deal with Null first, so Empty is not cast to Null here.
  if (!a->IsEmpty() && !b->IsEmpty()) return;
  if (a->IsEmpty()) {
    // The left side is settled first, and the right then takes its kind: two Empty operands both
    // become Integer 0. Empty beside text becomes empty text.
    za = b->IsEmpty() ? Variant(int32_t(0)) : VarAsType(Variant(), b->VType());
    a = &za;
  }
  if (b->IsEmpty()) {
    zb = VarAsType(Variant(), a->VType());
    b = &zb;
  }
}

// Operands that are not integers are rounded by AsInt64, ties to even: 7.5 div 2 computes 8 div 2
// and gives 4.
Variant IntegerOp(const Variant& a, const Variant& b, TVarOp op) {
  Cls ca = ClassOf(a.VType()), cb = ClassOf(b.VType());
  bool wide = ca == cInt64 || ca == cUInt64 || cb == cInt64 || cb == cUInt64;
  // Unsigned arithmetic needs both operands unsigned. A UInt64 beside a signed kind goes through
  // Int64 below, where a value above INT64_MAX raises overflow.
  if ((ca == cUInt64 || cb == cUInt64) && IsUnsignedKind(a.VType()) && IsUnsignedKind(b.VType())) {
    uint64_t x = a.AsUInt64(), y = b.AsUInt64();
    switch (op) {
    case opIntDivide:
      if (y == 0) throw EDivByZero("Division by zero");
      return Variant(static_cast<uint64_t>(x / y));
    case opModulus:
      if (y == 0) throw EDivByZero("Division by zero");
      return Variant(static_cast<uint64_t>(x % y));
    case opShiftLeft:
      // The count is taken modulo 64, so a shift by 65 shifts by 1. C++ leaves shifts by the full
      // width or more undefined.
      return Variant(static_cast<uint64_t>(x << (y & 63)));
    case opShiftRight:
      return Variant(static_cast<uint64_t>(x >> (y & 63)));
    case opAnd:
      return Variant(static_cast<uint64_t>(x & y));
    case opOr:
      return Variant(static_cast<uint64_t>(x | y));
    case opXor:
      return Variant(static_cast<uint64_t>(x ^ y));
    default:
      VarInvalidOp();
    }
  }
  int64_t x = a.AsInt64(), y = b.AsInt64();
  switch (op) {
  case opIntDivide:
    if (y == 0) throw EDivByZero("Division by zero");
    // The quotient would be 2^63, one more than Int64 can hold, and the division itself is
    // undefined in C++.
    if (x == INT64_MIN && y == -1) Overflow();
    return MakeInt(x / y, wide);
  case opModulus:
    if (y == 0) throw EDivByZero("Division by zero");
    // The remainder by -1 is 0 for every x. Answering early avoids INT64_MIN % -1, which is
    // undefined.
    if (y == -1) return MakeInt(0, wide);
    return MakeInt(x % y, wide);
  case opShiftLeft:
    // Narrow operands shift as 32 bits with the count modulo 32, so 1 shl 33 gives 2. Bits shifted
    // out are lost; the result does not widen to Int64.
    if (!wide) return Variant(static_cast<int32_t>(static_cast<uint32_t>(x) << (y & 31)));
    return Variant(static_cast<int64_t>(static_cast<uint64_t>(x) << (y & 63)));
  case opShiftRight:
    // The shift is logical and fills with zeros, also for negative values: -8 shr 1 gives
    // 2147483644.
    if (!wide) return Variant(static_cast<int32_t>(static_cast<uint32_t>(x) >> (y & 31)));
    return Variant(static_cast<int64_t>(static_cast<uint64_t>(x) >> (y & 63)));
  case opAnd:
    return MakeInt(x & y, wide);
  case opOr:
    return MakeInt(x | y, wide);
  case opXor:
    return MakeInt(x ^ y, wide);
  default:
    VarInvalidOp();
  }
}

// Expects operands that are not Null, Empty, custom or cOther, which VarOp has sorted out. The
// kind of the result is settled in a fixed order: Date, then floating point, then Currency, then
// integers.
Variant Arith(const Variant& a, const Variant& b, TVarOp op) {
  Cls ca = ClassOf(a.VType()), cb = ClassOf(b.VType());
  // Two texts are joined only for +, and the result takes the left one's kind. With the other
  // operators they count as numbers, so "2" * "3" gives the Double 6.
  if (ca == cStr && cb == cStr && op == opAdd) {
    const std::string& x = Str(a.Data());
    const std::string& y = Str(b.Data());
    std::string s;
    s.reserve(x.size() + y.size());
    s.append(x).append(y);
    return Variant(s, a.VType());
  }
  // Text joins arithmetic as Double (Currency beside a Currency); Boolean as an Integer.
  auto norm = [](Cls c, Cls other) {
    if (c == cStr) return other == cCurr ? cCurr : cDouble;
    // AsInt64 reads True as -1, so True + 1 gives 0.
    if (c == cBool) return cInt;
    return c;
  };
  Cls na = norm(ca, cb), nb = norm(cb, ca);
  // Sums and differences with a Date stay a Date, even Date minus Date. Products and quotients are
  // plain Doubles.
  if (na == cDate || nb == cDate) {
    double x = a.AsDouble(), y = b.AsDouble();
    switch (op) {
    case opAdd:
      return Variant::FromDate(CheckFloat(x + y, x, y));
    case opSubtract:
      return Variant::FromDate(CheckFloat(x - y, x, y));
    case opMultiply:
      return Variant(CheckFloat(x * y, x, y));
    default:
      return Variant(FloatDivide(x, y));
    }
  }
  // Comes before the Currency test, so Currency beside a Double is computed as Double.
  if (na == cDouble || nb == cDouble || na == cSingle || nb == cSingle) {
    double x = a.AsDouble(), y = b.AsDouble();
    double r;
    switch (op) {
    case opAdd:
      r = CheckFloat(x + y, x, y);
      break;
    case opSubtract:
      r = CheckFloat(x - y, x, y);
      break;
    case opMultiply:
      r = CheckFloat(x * y, x, y);
      break;
    default:
      r = FloatDivide(x, y);
      break;
    }
    // Single survives only when both sides are Single; beside any other kind the result is a
    // Double.
    if (na == cSingle && nb == cSingle) return Variant(static_cast<float>(r));
    return Variant(r);
  }
  if (na == cCurr || nb == cCurr) {
    Currency x = a.AsCurrency(), y = b.AsCurrency();
    try {
      switch (op) {
      case opAdd:
        return Variant(x + y);
      case opSubtract:
        return Variant(x - y);
      case opMultiply:
        return Variant(x * y);
      default:
        return Variant(x / y);
      }
    } catch (const EOverflow&) {
      // Turns the overflow of the Currency operators into the variant overflow error that the
      // integer paths raise.
      Overflow();
    }
  }
  // Integers.
  if (op == opDivide) return Variant(FloatDivide(a.AsDouble(), b.AsDouble()));
  bool wide = na == cInt64 || na == cUInt64 || nb == cInt64 || nb == cUInt64;
  if ((na == cUInt64 || nb == cUInt64) && IsUnsignedKind(a.VType()) && IsUnsignedKind(b.VType())) {
    uint64_t x = a.AsUInt64(), y = b.AsUInt64(), r;
    bool over = op == opAdd        ? __builtin_add_overflow(x, y, &r)
                : op == opSubtract ? __builtin_sub_overflow(x, y, &r)
                                   : __builtin_mul_overflow(x, y, &r);
    // Unsigned results do not wrap: 3 - 5 on UInt64 raises overflow.
    if (over) Overflow();
    return Variant(r);
  }
  int64_t x = a.AsInt64(), y = b.AsInt64(), r;
  bool over = op == opAdd        ? __builtin_add_overflow(x, y, &r)
              : op == opSubtract ? __builtin_sub_overflow(x, y, &r)
                                 : __builtin_mul_overflow(x, y, &r);
  if (over) Overflow();
  return MakeInt(r, wide);
}

// Reduces a comparison result of any size to -1, 0 or 1, the values Relation tests for.
int Sign(int v) {
  return (v > 0) - (v < 0);
}

// Three-way comparison of two non-Null, non-custom values: -1, 0, 1, or 2 when unordered.
int CompareNumbers(const Variant& a, const Variant& b) {
  Cls ca = ClassOf(a.VType()), cb = ClassOf(b.VType());
  auto intLike = [](Cls c) { return IsIntCls(c) || c == cBool; };
  // 128 bits hold the full range of both Int64 and UInt64, so -1 correctly sorts below a large
  // UInt64. A Boolean counts as -1 or 0 here, so True does not equal 1.
  auto wideOf = [](const Variant& v) -> __int128 {
    if (v.VType() == varUInt64) return static_cast<__int128>(v.Data().VUInt64);
    return v.AsInt64();
  };
  if (intLike(ca) && intLike(cb)) {
    __int128 x = wideOf(a), y = wideOf(b);
    return (x > y) - (x < y);
  }
  // Both sides are compared as counts of 1/10000, which is exact: 2 against 2.0001 becomes 20000
  // against 20001. The scaled UInt64 still fits in 128 bits.
  if ((intLike(ca) || ca == cCurr) && (intLike(cb) || cb == cCurr)) {
    __int128 x = ca == cCurr ? __int128(a.Data().VCurrency) : wideOf(a) * 10000;
    __int128 y = cb == cCurr ? __int128(b.Data().VCurrency) : wideOf(b) * 10000;
    return (x > y) - (x < y);
  }
  // Once a float, date or text is involved, both sides compare as Double, so Int64
  // 9007199254740993 equals the Double 9007199254740992.
  double x = a.AsDouble(), y = b.AsDouble();
  if (std::isnan(x) || std::isnan(y)) return 2;
  return (x > y) - (x < y);
}

// Expects no Null and no custom operand; VarCompare handles both beforehand. Returns the same
// codes as CompareNumbers.
int CompareBuiltin(const Variant& a0, const Variant& b0) {
  const Variant* a = &a0;
  const Variant* b = &b0;
  Variant za, zb;
  SubstituteEmpty(a, b, za, zb);
  Cls ca = ClassOf(a->VType()), cb = ClassOf(b->VType());
  if (ca == cOther || cb == cOther) {
    bool ia = a->VType() == varUnknown || a->VType() == varDispatch;
    bool ib = b->VType() == varUnknown || b->VType() == varDispatch;
    // Interfaces are equal when they hold the same pointer and unordered otherwise.
    if (ia && ib) return a->Data().VUnknown == b->Data().VUnknown ? 0 : 2;
    VarInvalidOp();
  }
  if (ca == cStr && cb == cStr) return Sign(AnsiCompareStr(Str(a->Data()), Str(b->Data())));
  if (ca == cStr || cb == cStr) {
    // The text compares as the other operand's kind when it converts, else both compare as text.
    bool left = ca == cStr;
    const Variant& s = left ? *a : *b;
    const Variant& o = left ? *b : *a;
    Cls co = left ? cb : ca;
    const std::string& text = Str(s.Data());
    int r;
    bool converted = false;
    if (co == cBool) {
      bool v;
      // Computed as 0 or 1, so False sorts before True, although True converts to -1 as a number.
      if ((converted = TryStrToBool(text, v))) r = int(v) - int(o.Data().VBoolean);
    } else if (co == cDate) {
      TDateTime d;
      if ((converted = TryStrToDateTime(text, d, FormatSettings())))
        r = CompareNumbers(Variant::FromDate(d), o);
    } else {
      int64_t i;
      double d;
      // The integer parse comes first so that long integers compare exactly and not as rounded
      // doubles.
      if (TryStrToInt64(text, i)) {
        converted = true;
        r = CompareNumbers(Variant(i), o);
      } else if (TryStrToFloat(text, d, FormatSettings())) {
        converted = true;
        r = CompareNumbers(Variant(d), o);
      }
    }
    // Text that does not convert is compared with the other operand's text form, so "abc" against
    // 5 compares "abc" with "5".
    if (!converted) r = Sign(AnsiCompareStr(text, o.AsString()));
    // r was computed with the text on the left, so it is negated when the text was on the right.
    // For 5 against "7", 7 against 5 gives 1 and the result is -1. The unordered 2 has no opposite
    // and is kept.
    return left || r == 2 ? r : -r;
  }
  // Must come before CompareNumbers, which reads True as -1 and would sort it below False.
  if (ca == cBool && cb == cBool) return int(a->Data().VBoolean) - int(b->Data().VBoolean);
  return CompareNumbers(*a, *b);
}

// Expects exactly -1, 0, 1 or 2. The unordered 2 makes only opCmpNE true.
bool Relation(int r, TVarOp op) {
  switch (op) {
  case opCmpEQ:
    return r == 0;
  case opCmpNE:
    return r != 0;
  case opCmpLT:
    return r == -1;
  case opCmpLE:
    return r == -1 || r == 0;
  case opCmpGT:
    return r == 1;
  case opCmpGE:
    return r == 1 || r == 0;
  default:
    VarInvalidOp();
  }
}

} // namespace

// ---- Binary operations --------------------------------------------------------------------------

Variant VarOp(const Variant& a0, const Variant& b0, TVarOp op) {
  // All binary operators end up here. The order of the steps matters: quick paths, then Null, then
  // custom kinds, then the replacement of Empty, and only then the choice between Arith, Boolean
  // logic and IntegerOp.
  TVarType ta = a0.VType(), tb = b0.VType();
  // Same-kind Integer, Int64 and Double with + - * skip the general rules.
  if (ta == tb && op <= opMultiply) {
    const TVarData &x = a0.Data(), &y = b0.Data();
    if (ta == varInteger) {
      // Two 32-bit values are computed in 64 bits, where even their product fits, so no overflow
      // test is needed. MakeInt then chooses Integer or Int64.
      int64_t l = x.VInteger, r = y.VInteger;
      return MakeInt(op == opAdd ? l + r : op == opSubtract ? l - r : l * r, false);
    }
    if (ta == varInt64) {
      int64_t r;
      bool over = op == opAdd        ? __builtin_add_overflow(x.VInt64, y.VInt64, &r)
                  : op == opSubtract ? __builtin_sub_overflow(x.VInt64, y.VInt64, &r)
                                     : __builtin_mul_overflow(x.VInt64, y.VInt64, &r);
      if (over) Overflow();
      return Variant(r);
    }
    if (ta == varDouble) {
      double l = x.VDouble, r = y.VDouble;
      return Variant(CheckFloat(op == opAdd ? l + r : op == opSubtract ? l - r : l * r, l, r));
    }
  }
  if (ta == varNull || tb == varNull) {
    // Null makes the result Null, also beside a custom or Empty operand, but it does not hide a
    // kind that has no operators.
    if (ClassOf(ta) == cOther || ClassOf(tb) == cOther) VarInvalidOp();
    return Null();
  }
  // Comes before Empty is replaced, so the custom type's handler sees an Empty operand as it is.
  if (ClassOf(ta) == cCustom || ClassOf(tb) == cCustom) return CustomBinary(a0, b0, op);
  const Variant* a = &a0;
  const Variant* b = &b0;
  Variant za, zb;
  SubstituteEmpty(a, b, za, zb);
  Cls ca = ClassOf(a->VType()), cb = ClassOf(b->VType());
  if (ca == cOther || cb == cOther) VarInvalidOp();
  switch (op) {
  case opAdd:
  case opSubtract:
  case opMultiply:
  case opDivide:
    return Arith(*a, *b, op);
  case opAnd:
  case opOr:
  case opXor:
    // One Boolean is enough to make the operation logical: 5 and True gives True, not a bit
    // pattern.
    if (ca == cBool || cb == cBool) {
      bool x = a->AsBoolean(), y = b->AsBoolean();
      return Variant(op == opAnd ? (x && y) : op == opOr ? (x || y) : (x != y));
    }
    return IntegerOp(*a, *b, op);
  case opIntDivide:
  case opModulus:
  case opShiftLeft:
  case opShiftRight:
    return IntegerOp(*a, *b, op);
  default:
    VarInvalidOp();
  }
}

Variant operator+(const Variant& a, const Variant& b) {
  return VarOp(a, b, opAdd);
}
Variant operator-(const Variant& a, const Variant& b) {
  return VarOp(a, b, opSubtract);
}
Variant operator*(const Variant& a, const Variant& b) {
  return VarOp(a, b, opMultiply);
}
Variant operator/(const Variant& a, const Variant& b) {
  return VarOp(a, b, opDivide);
}
Variant operator%(const Variant& a, const Variant& b) {
  return VarOp(a, b, opModulus);
}
Variant operator&(const Variant& a, const Variant& b) {
  return VarOp(a, b, opAnd);
}
Variant operator|(const Variant& a, const Variant& b) {
  return VarOp(a, b, opOr);
}
Variant operator^(const Variant& a, const Variant& b) {
  return VarOp(a, b, opXor);
}
// The quotient is whole and cut toward zero: 7 gives 3 and -7 gives -3 when divided by 2.
Variant VarIntDiv(const Variant& a, const Variant& b) {
  return VarOp(a, b, opIntDivide);
}
Variant VarMod(const Variant& a, const Variant& b) {
  return VarOp(a, b, opModulus);
}
Variant VarAnd(const Variant& a, const Variant& b) {
  return VarOp(a, b, opAnd);
}
Variant VarOr(const Variant& a, const Variant& b) {
  return VarOp(a, b, opOr);
}
Variant VarXor(const Variant& a, const Variant& b) {
  return VarOp(a, b, opXor);
}
Variant VarShl(const Variant& a, const Variant& b) {
  return VarOp(a, b, opShiftLeft);
}
Variant VarShr(const Variant& a, const Variant& b) {
  return VarOp(a, b, opShiftRight);
}

// ---- Unary operations ---------------------------------------------------------------------------

Variant VarUnaryOp(const Variant& v0, TVarOp op) {
  // Null stays Null, a custom kind is left to its handler, and the other kinds are handled here.
  if (op != opNegate && op != opNot) VarInvalidOp();
  TVarType t = v0.VType();
  Cls c = ClassOf(t);
  if (c == cNull) return Null();
  if (c == cCustom) {
    // The handler changes its operand in place, so it gets a copy.
    Variant r = v0;
    HandlerOf(t)->UnaryOp(r.Data(), op);
    return r;
  }
  if (c == cOther) VarInvalidOp();
  Variant zero(int32_t(0));
  const Variant& v = c == cEmpty ? zero : v0;
  // The class and kind must follow the replacement, because the switches below go by them.
  // Negating Empty thus gives 0, and not Empty gives -1.
  if (c == cEmpty) c = cInt, t = varInteger;
  if (op == opNegate) {
    switch (c) {
    case cSingle:
      return Variant(-v.Data().VSingle);
    case cDouble:
      return Variant(-v.Data().VDouble);
    case cDate:
      return Variant::FromDate(-v.Data().VDate);
    case cCurr:
      // The lowest Int64 has no positive counterpart, so negating it would overflow.
      if (v.Data().VCurrency == INT64_MIN) Overflow();
      return Variant(Currency::FromRaw(-v.Data().VCurrency));
    case cStr:
      return Variant(-v.AsDouble());
    default: {
      // Integers and Booleans arrive here, and negating True gives 1. A UInt64 above INT64_MAX
      // already raises in AsInt64.
      int64_t x = v.AsInt64();
      if (x == INT64_MIN) Overflow();
      int64_t r = -x;
      // The two small signed kinds keep their kind while the result fits. Negating the ShortInt
      // -128 gives 128, which does not fit and becomes an Integer.
      if (t == varShortInt && r >= INT8_MIN && r <= INT8_MAX) return Variant(static_cast<int8_t>(r));
      if (t == varSmallint && r >= INT16_MIN && r <= INT16_MAX) return Variant(static_cast<int16_t>(r));
      return MakeInt(r, c == cInt64 || c == cUInt64);
    }
    }
  }
  // opNot
  switch (c) {
  case cBool:
    return Variant(!v.Data().VBoolean);
  case cStr: {
    bool b;
    // The words True and False are negated logically; other text must convert to a number, so "5"
    // gives -6.
    if (IsBoolText(Str(v.Data()), b)) return Variant(!b);
    return MakeInt(~v.AsInt64(), false);
  }
  case cInt:
  case cInt64:
  case cUInt64: {
    // The result keeps the operand's kind, so the copy's tag stays and only its payload changes.
    Variant r = v;
    TVarData& d = r.Data();
    switch (t) {
    case varShortInt:
      d.VInt64 = static_cast<int8_t>(~d.VShortInt);
      break;
    case varSmallint:
      d.VInt64 = static_cast<int16_t>(~d.VSmallInt);
      break;
    case varInteger:
      d.VInt64 = ~d.VInteger;
      break;
    case varInt64:
      d.VInt64 = ~d.VInt64;
      break;
    case varByte:
      // C++ widens the operand to int before ~, so the cast back drops the extra bits: for 5, ~
      // gives -6 and the cast 250.
      d.VUInt64 = static_cast<uint8_t>(~d.VByte);
      break;
    case varWord:
      d.VUInt64 = static_cast<uint16_t>(~d.VWord);
      break;
    case varLongWord:
      d.VUInt64 = static_cast<uint32_t>(~d.VLongWord);
      break;
    default:
      d.VUInt64 = ~d.VUInt64;
      break;
    }
    return r;
  }
  default:
    // Floats, Currency and Date are rounded to an integer first: not 2.5 becomes ~2, which is -3.
    return MakeInt(~v.AsInt64(), false);
  }
}

Variant VarNeg(const Variant& v) {
  return VarUnaryOp(v, opNegate);
}
Variant VarNot(const Variant& v) {
  return VarUnaryOp(v, opNot);
}
Variant operator-(const Variant& v) {
  return VarUnaryOp(v, opNegate);
}
Variant operator~(const Variant& v) {
  return VarUnaryOp(v, opNot);
}

// ---- Comparison ---------------------------------------------------------------------------------

bool VarCompare(const Variant& a, const Variant& b, TVarOp op) {
  // Common pairs of the same kind are settled first, then Null, then custom kinds; the rest goes
  // to CompareBuiltin. Relation turns the three-way result into the answer for op.
  TVarType ta = a.VType(), tb = b.VType();
  if (ta == tb) {
    const TVarData &x = a.Data(), &y = b.Data();
    switch (ta) {
    case varInteger:
      return Relation((x.VInteger > y.VInteger) - (x.VInteger < y.VInteger), op);
    case varInt64:
      return Relation((x.VInt64 > y.VInt64) - (x.VInt64 < y.VInt64), op);
    case varDouble:
    case varDate:
      // NaN is unordered even against itself, so only opCmpNE holds.
      if (std::isnan(x.VDouble) || std::isnan(y.VDouble)) return Relation(2, op);
      return Relation((x.VDouble > y.VDouble) - (x.VDouble < y.VDouble), op);
    case varString:
    case varUString:
    case varOleStr: {
      const std::string &l = Str(x), &r = Str(y);
      // Equality compares the exact text and skips AnsiCompareStr, which is needed only for the
      // order.
      if (op == opCmpEQ || op == opCmpNE) return (l == r) == (op == opCmpEQ);
      return Relation(l == r ? 0 : Sign(AnsiCompareStr(l, r)), op);
    }
    default:
      break;
    }
  }
  if (ta == varNull || tb == varNull) {
    // Null equals Null and sorts below every other value. No error is raised here, whatever the
    // Null conversion mode.
    int r = ta == tb ? 0 : ta == varNull ? -1 : 1;
    return Relation(r, op);
  }
  if (ClassOf(ta) == cCustom || ClassOf(tb) == cCustom) {
    // The range test relies on the comparison codes being consecutive from opCmpEQ to opCmpGE.
    if (op < opCmpEQ || op > opCmpGE) VarInvalidOp();
    return CustomCompare(a, b, op);
  }
  int r = CompareBuiltin(a, b);
  // Interfaces have identity, not order.
  if (r == 2 && op != opCmpEQ && op != opCmpNE && (ta == varUnknown || ta == varDispatch)) VarInvalidOp();
  return Relation(r, op);
}

bool operator==(const Variant& a, const Variant& b) {
  return VarCompare(a, b, opCmpEQ);
}
bool operator!=(const Variant& a, const Variant& b) {
  return VarCompare(a, b, opCmpNE);
}
bool operator<(const Variant& a, const Variant& b) {
  return VarCompare(a, b, opCmpLT);
}
bool operator<=(const Variant& a, const Variant& b) {
  return VarCompare(a, b, opCmpLE);
}
bool operator>(const Variant& a, const Variant& b) {
  return VarCompare(a, b, opCmpGT);
}
bool operator>=(const Variant& a, const Variant& b) {
  return VarCompare(a, b, opCmpGE);
}

// Stricter than == for unset values: Empty matches only Empty and Null only Null, whereas Empty ==
// 0 is true.
bool VarSameValue(const Variant& a, const Variant& b) {
  TVarType ta = a.VType(), tb = b.VType();
  if (ta == varEmpty) return tb == varEmpty;
  if (ta == varNull) return tb == varNull;
  if (tb == varEmpty || tb == varNull) return false;
  return a == b;
}

// Empty and Null are only equal or not equal to something; no order is reported for them.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  TVarType ta = a.VType(), tb = b.VType();
  if (ta == varEmpty) return tb == varEmpty ? vrEqual : vrNotEqual;
  if (ta == varNull) return tb == varNull ? vrEqual : vrNotEqual;
  if (tb == varEmpty || tb == varNull) return vrNotEqual;
  if (a == b) return vrEqual;
  if (a < b) return vrLessThan;
  if (a > b) return vrGreaterThan;
  // Reached when none of the three relations holds, as with a NaN operand.
  return vrNotEqual;
}
