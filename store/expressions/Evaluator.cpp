/*
 * Evaluates expression trees and raises the errors of the expression language. Get_Value on the
 * root pulls values up from the leaves: variables ask their provider, functions hand their
 * arguments to a library, and operators combine two child values by variant kind, with a short cut
 * for plain numbers. Position travels down the same tree and makes variables drop their cached
 * value, so it has to be called before another row is read. A variable or function node being
 * computed carries a mark in its state, and meeting that mark again raises CircularReference.
 */
#include "store/expressions/Evaluator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "platform/rtl/RtlString.h"
#include "store/values/FixedVariant.h"
#include "store/expressions/Libraries.h"
#include "support/locale/Translate.h"

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Sorted while compiling, so entries may be listed in any order and DefaultText can still use a
// binary search. The array size must match the list: a larger one would leave empty keys at the
// front.
constexpr auto kTexts = [] {
  std::array<Pair, 16> a{{
      {"UnterminatedString", "Unterminated string literal"},
      {"InvalidCharacterCode", "Invalid character code in line:\r%s"},
      {"CannotResolveEntry", "Unknown function or variable \"%s\""},
      {"MissingArgument", "Missing argument for \"%s\""},
      {"MissingCloseBracket", "Missing closing bracket \"%s\""},
      {"InvalidBracketUsage", "Invalid bracket \"%s\" usage"},
      {"InvalidDateFormat", "Invalid date/time format \"%s\""},
      {"InvalidNumberFormat", "Invalid number format \"%s\""},
      {"IllegalUnaryToken", "Illegal unary \"%s\" usage"},
      {"TokenNotSupported", "Unsupported symbol \"%s\""},
      {"InvalidExpression", "Invalid expression:\r%s"},
      {"IllegalLogicOperation", "Illegal arguments for boolean operation"},
      {"IllegalDateOperation", "Illegal arguments for date/time operation"},
      {"IllegalBitwiseOperation", "Illegal arguments for bitwize operation"},
      {"CircularReference", "Circular reference for %s detected"},
      {"InvalidFunctionArguments", "Invalid arguments for function \"%s\""},
  }};
  std::sort(a.begin(), a.end(), [](const Pair& x, const Pair& y) { return x.first < y.first; });
  return a;
}();

std::string_view DefaultText(std::string_view key) {
  // lower_bound stops at the first key not less than the wanted one, which may be a different key,
  // hence the equality test. An unknown key comes back as its own text.
  auto it = std::lower_bound(kTexts.begin(), kTexts.end(), key,
                             [](const Pair& p, std::string_view k) { return p.first < k; });
  return it != kTexts.end() && it->first == key ? it->second : key;
}

// Kinds an operator accepts; anything else makes its result Empty.
bool IsSupportedKind(TVarType t) {
  constexpr uint32_t kSmall = 1u << varNull | 1u << varSmallint | 1u << varInteger | 1u << varSingle |
                              1u << varDouble | 1u << varCurrency | 1u << varDate | 1u << varOleStr |
                              1u << varBoolean | 1u << varShortInt | 1u << varByte | 1u << varWord |
                              1u << varLongWord | 1u << varInt64;
  // Only kinds below 32 have a bit in the mask, and a 32-bit shift by more would be undefined, so
  // varString, varUString and varFixed() are compared by value.
  if (t < 32) return (kSmall >> t) & 1;
  return t == varString || t == varUString || t == varFixed();
}

// Integer kinds of the bitwise operators and date arithmetic (the 8-bit unsigned kind is not one).
bool IsOperatorInteger(TVarType t) {
  switch (t) {
  case varSmallint:
  case varInteger:
  case varShortInt:
  case varWord:
  case varLongWord:
  case varInt64:
    return true;
  default:
    return false;
  }
}

// Currency, Boolean, Byte, text and Null are not date operands; adding or subtracting one of them
// with a date raises IllegalDateOperation.
bool IsDateOperand(TVarType t) {
  return t == varSingle || t == varDouble || t == varDate || IsOperatorInteger(t);
}

// The value a Null operand takes beside a value of kind t.
Variant ZeroOf(TVarType t) {
  // Null beside the Integer 5 becomes a Byte 0, so Null < 5 is True; beside text it becomes an
  // empty string of the same kind. Beside a Byte it stays Null and the variant operators decide
  // the result.
  switch (t) {
  case varByte:
    return Null();
  case varString:
  case varUString:
  case varOleStr:
    return Variant(std::string_view(), t);
  case varBoolean:
    return Variant(false);
  default:
    return Variant(uint8_t(0));
  }
}

// A number of a kind that converts to a double exactly (Double and the integers of up to 32 bits).
bool PlainNumber(const TVarData& d, double& out) {
  // Signed kinds are read through VInt64 and unsigned ones through VUInt64, so this relies on the
  // variant holding small integers widened to 64 bits. Int64 is left out because doubles skip
  // integers above 2^53: 9007199254740993 would turn into 9007199254740992.
  switch (d.VType) {
  case varDouble:
    out = d.VDouble;
    return true;
  case varSmallint:
  case varInteger:
  case varShortInt:
    out = static_cast<double>(d.VInt64);
    return true;
  case varByte:
  case varWord:
  case varLongWord:
    out = static_cast<double>(d.VUInt64);
    return true;
  default:
    return false;
  }
}

enum class TFast { None, Boolean, Double };

// The variant rules for two plain numbers where they amount to double arithmetic: comparisons always,
// + - * / when one operand is a Double and the result is finite. None leaves the work to the variants.
TFast FastNumeric(TOperatorType task, const Variant& l, const Variant& r, bool& flag, double& value) {
  double a, b;
  if (!PlainNumber(l.Data(), a) || !PlainNumber(r.Data(), b)) return TFast::None;
  switch (task) {
  case zopLess:
    flag = a < b;
    return TFast::Boolean;
  case zopLessOrEqual:
    flag = a <= b;
    return TFast::Boolean;
  case zopGreater:
    flag = a > b;
    return TFast::Boolean;
  case zopGreaterOrEqual:
    flag = a >= b;
    return TFast::Boolean;
  case zopEqual:
    flag = a == b;
    return TFast::Boolean;
  case zopUnequal:
    flag = a != b;
    return TFast::Boolean;
  default:
    break;
  }
  // For + - * two integers are left to the variants: 2 + 3 goes there, while 2 + 3.5 gives 5.5
  // here. Division does not ask for a Double, so 7 / 2 gives 3.5 here, and a zero divisor goes on
  // to the variants.
  const bool anyDouble = l.VType() == varDouble || r.VType() == varDouble;
  switch (task) {
  case zopAdd:
    if (!anyDouble) return TFast::None;
    value = a + b;
    break;
  case zopSub:
    if (!anyDouble) return TFast::None;
    value = a - b;
    break;
  case zopMul:
    if (!anyDouble) return TFast::None;
    value = a * b;
    break;
  case zopDiv:
    if (b == 0) return TFast::None;
    value = a / b;
    break;
  default:
    return TFast::None;
  }
  // a result the variants refuse raises their error there
  return std::isfinite(value) ? TFast::Double : TFast::None;
}

// The low 32 bits of an integer value.
uint32_t Low32(const Variant& v) {
  return static_cast<uint32_t>(v.Data().VUInt64);
}

} // namespace

std::string ExpressionErrorText(std::string_view key) {
  return Translator().Translate("Parser", key, DefaultText(key));
}

void ExpressionError(std::string_view key, std::initializer_list<TVarRec> args, int position) {
  std::string text = ExpressionErrorText(key);
  std::string message;
  // A translated text can carry, say, %d where the argument is a string. The retry sits in the
  // handler, so an error from the default text goes to the caller.
  try {
    message = Format(text, args);
  } catch (const EConvertError&) {
    // a translation whose placeholders do not fit: the English text
    message = Format(DefaultText(key), args);
  }
  throw EExpressionError(std::move(message), position);
}

// ---- TExpressionArguments ------------------------------------------------------------------------

const Variant& TExpressionArguments::Value(int index) const {
  const size_t i = static_cast<size_t>(index);
  if (index < 0 || i >= fItems.size())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  // Constants are read from their own node and need no slot, so Reset does not affect them.
  if (fConstants[i]) return *fConstants[i];
  // The mark is set after Get_Value returns, so a node that throws is computed again on the next
  // read. The returned reference points into fValues and holds until Add grows the vector or the
  // slot is refilled after a Reset.
  if (!fKnown[i]) {
    fValues[i] = fItems[i]->Get_Value();
    fKnown[i] = 1;
  }
  return fValues[i];
}

void TExpressionArguments::Add(IRef<IExpressionEvaluator> item) {
  // The node is inspected before item is moved away. The raw pointer stays valid because fItems
  // holds a reference to the same node. The four vectors grow together so that one index fits them
  // all.
  auto* constant = dynamic_cast<TExpressionConstant*>(item.get());
  fConstants.push_back(constant ? &constant->ValueRef() : nullptr);
  fItems.push_back(std::move(item));
  fValues.emplace_back();
  fKnown.push_back(0);
}

// Clears the marks only; the old variants stay in their slots until Value overwrites them.
void TExpressionArguments::Reset() const noexcept {
  std::fill(fKnown.begin(), fKnown.end(), uint8_t(0));
}

// ---- TExpressionElement ---------------------------------------------------------------------------

bool TExpressionElement::Contains(std::string_view) {
  return false;
}

Variant TExpressionElement::Get_Value() {
  return Variant();
}

void TExpressionElement::Position(intptr_t) {}

void TExpressionElement::Set_Value(const Variant&) {}

// ---- TExpressionVariable --------------------------------------------------------------------------

TExpressionVariable::TExpressionVariable(std::string name, IRef<IExpressionProvider> source, int32_t index)
    : fIndex(index), fName(std::move(name)), fSource(std::move(source)) {}

bool TExpressionVariable::Contains(std::string_view name) {
  return AnsiSameText(name, fName);
}

Variant TExpressionVariable::Get_Value() {
  if (!fSource) return Variant();
  // The source may evaluate something that leads back to this node; without the mark that would
  // recurse until the stack ran out.
  if (fState & stEvaluating) ExpressionError("CircularReference", {fName});
  fState |= stEvaluating;
  // The destructor clears the mark on a throw too; otherwise one failed read would make every
  // later one report a circular reference.
  struct Unmark {
    uint8_t& state;
    ~Unmark() { state &= ~stEvaluating; }
  } unmark{fState};
  // stCached is set after Evaluate has succeeded, so a failed read is tried again rather than
  // answered from an old fCache.
  if (!(fState & stCached)) {
    fCache = fSource->Evaluate(fIndex);
    fState |= stCached;
  }
  return fCache;
}

void TExpressionVariable::Position(intptr_t value) {
  fState &= ~stCached;
  if (fSource) fSource->Position(value);
}

// ---- TExpressionFunction --------------------------------------------------------------------------

TExpressionFunction::TExpressionFunction(std::string name, IRef<IExpressionProvider> source, int32_t index)
    : TExpressionVariable(std::move(name), std::move(source), index),
      fLibrary(dynamic_cast<IExpressionLibrary*>(fSource.get())) {}

// Asks the arguments only; the function's own name does not count.
bool TExpressionFunction::Contains(std::string_view name) {
  for (int i = 0; i < fArguments.Count(); ++i)
    if (fArguments.Get_Items(i)->Contains(name)) return true;
  return false;
}

Variant TExpressionFunction::Get_Value() {
  // A source that is not a library is read like a variable, cache included. Library calls are not
  // cached here, so each read runs the function again.
  if (!fLibrary) return TExpressionVariable::Get_Value();
  // a call re-entered through a source would overwrite the argument values the outer call reads
  if (fState & stEvaluating) ExpressionError("CircularReference", {fName});
  fState |= stEvaluating;
  struct Unmark {
    uint8_t& state;
    ~Unmark() { state &= ~stEvaluating; }
  } unmark{fState};
  // Reset comes first so that values from the previous call are forgotten. CheckArguments then
  // fills the slots it looks at, and EvaluateFunction reuses them.
  fArguments.Reset();
  if (!fLibrary->CheckArguments(fIndex, fArguments)) ExpressionError("InvalidFunctionArguments", {fName});
  return fLibrary->EvaluateFunction(fIndex, fArguments);
}

void TExpressionFunction::Position(intptr_t value) {
  TExpressionVariable::Position(value);
  for (int i = 0; i < fArguments.Count(); ++i)
    fArguments.Get_Items(i)->Position(value);
}

// ---- TExpressionOperator --------------------------------------------------------------------------

void TExpressionOperator::Position(intptr_t value) {
  fLeft->Position(value);
  fRight->Position(value);
}

// Both sides are computed before the operator is looked at, so the logical operators do not stop
// early: an error on the right is raised even when the left is False.
Variant TExpressionOperator::Get_Value() {
  Variant l = fLeft->Get_Value();
  Variant r = fRight->Get_Value();
  // kl and kr keep the kinds from before Null is replaced, so the kind checks further down still
  // see varNull: Null and True in a logical operator raise IllegalLogicOperation.
  const TVarType kl = l.VType(), kr = r.VType();
  if (!IsSupportedKind(kl) || !IsSupportedKind(kr)) return Variant();
  if (kl == varNull && kr != varNull)
    l = ZeroOf(kr);
  else if (kr == varNull && kl != varNull)
    r = ZeroOf(kl);

  bool flag = false;
  double number = 0;
  switch (FastNumeric(fTask, l, r, flag, number)) {
  case TFast::Boolean:
    return Variant(flag);
  case TFast::Double:
    return Variant(number);
  case TFast::None:
    break;
  }

  switch (fTask) {
  case zopLess:
    return Variant(VarCompare(l, r, opCmpLT));
  case zopLessOrEqual:
    return Variant(VarCompare(l, r, opCmpLE));
  case zopGreater:
    return Variant(VarCompare(l, r, opCmpGT));
  case zopGreaterOrEqual:
    return Variant(VarCompare(l, r, opCmpGE));
  case zopEqual:
    return Variant(VarCompare(l, r, opCmpEQ));
  case zopUnequal:
    return Variant(VarCompare(l, r, opCmpNE));
  case zopLogicalOr:
  case zopLogicalAnd:
    if (kl != varBoolean || kr != varBoolean) ExpressionError("IllegalLogicOperation");
    return Variant(fTask == zopLogicalOr ? (l.Data().VBoolean || r.Data().VBoolean)
                                         : (l.Data().VBoolean && r.Data().VBoolean));
  case zopAdd:
  case zopSub:
    if (kl == varDate || kr == varDate) {
      if (!IsDateOperand(kl) || !IsDateOperand(kr)) ExpressionError("IllegalDateOperation");
      // Dates count days with the time as the fraction, so adding 1.5 moves a date by 36 hours.
      // The difference of two dates is again a Date variant, not a plain number.
      return Variant::FromDate(fTask == zopAdd ? l.AsDate() + r.AsDate() : l.AsDate() - r.AsDate());
    }
    return fTask == zopAdd ? l + r : l - r;
  case zopMul:
  case zopDiv:
  case zopMod:
  case zopPower:
    if (kl == varDate || kr == varDate) ExpressionError("IllegalDateOperation");
    switch (fTask) {
    case zopMul:
      return l * r;
    case zopDiv:
      return l / r;
    case zopMod:
      return VarMod(l, r);
    default: {
      const double x = l.AsDouble(), y = r.AsDouble();
      // pow reports trouble through its result: -8 to the power 0.5 gives NaN and raises
      // EInvalidOp, 0 to the power -1 gives infinity and raises EZeroDivide, and 10 to the power
      // 400 raises EOverflow. A result that comes from a NaN or infinite operand is returned as it
      // is.
      const double p = std::pow(x, y);
      if (std::isnan(p) && !std::isnan(x) && !std::isnan(y))
        throw EInvalidOp("Invalid floating point operation");
      if (std::isinf(p) && std::isfinite(x) && std::isfinite(y)) {
        if (x == 0) throw EZeroDivide("Floating point division by zero");
        throw EOverflow("Floating point overflow");
      }
      return Variant(p);
    }
    }
  case zopBitwiseOr:
  case zopBitwiseAnd:
  case zopBitwiseXor:
  case zopShl:
  case zopShr: {
    if (!IsOperatorInteger(kl) || !IsOperatorInteger(kr)) ExpressionError("IllegalBitwiseOperation");
    // Only the low 32 bits count, so the upper half of an Int64 is lost. Unsigned operands make
    // the right shift fill with zeros: -1 shifted right by 28 gives 15. The shift count is taken
    // modulo 32, as a C++ shift by 32 or more is undefined: 1 shifted left by 33 gives 2.
    const uint32_t a = Low32(l), b = Low32(r);
    uint32_t v = 0;
    switch (fTask) {
    case zopBitwiseOr:
      v = a | b;
      break;
    case zopBitwiseAnd:
      v = a & b;
      break;
    case zopBitwiseXor:
      v = a ^ b;
      break;
    case zopShl:
      v = a << (b & 31);
      break;
    default:
      v = a >> (b & 31);
      break;
    }
    // Bit 31 becomes the sign: 1 shifted left by 31 gives -2147483648.
    return Variant(static_cast<int32_t>(v));
  }
  case zopAssign:
    // The value of an assignment is the right side, whatever the left node did with it.
    fLeft->Set_Value(r);
    return r;
  }
  return Variant();
}
