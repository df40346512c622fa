/*
 * Implements the built-in functions of expressions in five libraries: general, mathematics,
 * constants, text, and date and time. A function is known by its position in its library's name
 * table; Contains turns a name into that number, and CheckArguments and EvaluateFunction switch on
 * it. A function node calls CheckArguments first, which lets EvaluateFunction rely on the count
 * and kinds accepted there. Arguments are computed when first read through Value, so the reads
 * made here decide which argument nodes run at all.
 */
#include "store/expressions/Libraries.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "store/values/FixedVariant.h"
#include "support/locale/Translate.h"

namespace {

// N comes from the table itself, so the bounds test follows the table when names are added; the
// Get_Count methods hold their own numbers and must be changed with it.
template <size_t N> std::string ItemOf(const char* const (&names)[N], int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(N))
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return names[index];
}

bool IsDate(const Variant& v) {
  return v.VType() == varDate;
}

bool IsBool(const Variant& v) {
  return v.VType() == varBoolean;
}

// A floating result that the platform's mathematics would have refused.
double Checked(double x, double result) {
  // The square root of -1 gives NaN and raises EInvalidOp, the logarithm of 0 gives minus infinity
  // and raises EZeroDivide, and Exp of 1000 raises EOverflow. An argument that was NaN or infinite
  // before does not raise for passing that on.
  if (std::isnan(result) && !std::isnan(x)) throw EInvalidOp("Invalid floating point operation");
  if (std::isinf(result) && std::isfinite(x)) {
    if (x == 0) throw EZeroDivide("Floating point division by zero");
    throw EOverflow("Floating point overflow");
  }
  return result;
}

int64_t ArgInt(const Variant& v) {
  return v.AsInt64();
}

// The platform's Delete over characters: a start below 1 counts as 1.
std::string DeleteChars(const std::string& s, int64_t index, int64_t count) {
  // Positions count characters, not UTF-8 bytes, so the text is widened first. Deleting 3
  // characters from position 2 of "abcdef" leaves "aef".
  std::u32string t = Utf8ToUtf32(s);
  if (index < 1) index = 1;
  const int64_t len = static_cast<int64_t>(t.size());
  if (index > len || count <= 0) return s;
  // Written as a subtraction because index + count would overflow when count is INT64_MAX. With 6
  // characters and index 5 the count becomes 2.
  if (count > len - index + 1) count = len - index + 1;
  t.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
  return Utf32ToUtf8(t);
}

std::string CopyChars(const std::string& s, int64_t index, int64_t count) {
  // Raising the start does not shorten the count: position 0 with count 2 on "abcd" gives "ab". A
  // start past the end gives an empty string.
  if (index < 1) index = 1;
  if (count <= 0) return {};
  const int64_t len = static_cast<int64_t>(Utf8Length(s));
  if (index > len) return {};
  if (count > len - index + 1) count = len - index + 1;
  return Utf8Copy(s, static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

std::string ProperText(const std::string& s) {
  std::u32string t = Utf8ToUtf32(s);
  // Only the first character of the whole text is raised, not that of each word: "NEW york"
  // becomes "New york".
  for (size_t i = 0; i < t.size(); ++i)
    t[i] = i == 0 ? UnicodeUpper(t[i]) : UnicodeLower(t[i]);
  return Utf32ToUtf8(t);
}

Variant Text(std::string s, TVarType kind = varUString) {
  return Variant(std::string_view(s), kind);
}

} // namespace

// ---- type tests -----------------------------------------------------------------------------------

bool IsStringType(const Variant& v) {
  const TVarType t = v.VType();
  return t == varString || t == varOleStr || t == varUString;
}

// Unlike the integer test of the operators, this one includes Byte, so a Byte can serve as a
// position or a digit count in a function call.
bool IsIntegerType(const Variant& v) {
  switch (v.VType()) {
  case varSmallint:
  case varInteger:
  case varShortInt:
  case varByte:
  case varWord:
  case varLongWord:
  case varInt64:
    return true;
  default:
    return false;
  }
}

bool IsOrdinalType(const Variant& v) {
  return IsIntegerType(v) || v.VType() == varBoolean;
}

// Date is not among these kinds, so the mathematical functions refuse dates.
bool IsDecimalType(const Variant& v) {
  const TVarType t = v.VType();
  return t == varSingle || t == varDouble || t == varCurrency || t == varFixed();
}

bool IsNumericType(const Variant& v) {
  return IsIntegerType(v) || IsDecimalType(v);
}

// ---- TExpressionLibrary ---------------------------------------------------------------------------

bool TExpressionLibrary::Contains(std::string_view name, int32_t& index) {
  // Compares without regard to case, and the first match wins. On failure index is set to -1,
  // which the CheckArguments methods refuse.
  const int32_t n = Get_Count();
  for (int32_t i = 0; i < n; ++i)
    if (AnsiSameText(name, Get_Items(i))) {
      index = i;
      return true;
    }
  index = -1;
  return false;
}

Variant TExpressionLibrary::Evaluate(int32_t index) {
  // Runs the function with an empty list and without CheckArguments. This suits functions that
  // take no arguments; one that reads Value(0) unconditionally raises EListError.
  return EvaluateFunction(index, TExpressionArguments());
}

// ---- TGeneralLibrary ------------------------------------------------------------------------------

namespace {
// The order is fixed: a name's position is the case number in CheckArguments and EvaluateFunction,
// here 0 to 2. This holds for the other name tables too.
const char* const kGeneral[] = {"NOT", "IIF", "NVL"};
}

int32_t TGeneralLibrary::Get_Count() {
  return 3;
}

std::string TGeneralLibrary::Get_Items(int32_t index) {
  return ItemOf(kGeneral, index);
}

bool TGeneralLibrary::CheckArguments(int32_t index, const TExpressionArguments& a) {
  switch (index) {
  case 0: {
    if (a.Count() != 1) return false;
    const Variant& v = a.Value(0);
    return IsBool(v) || IsNumericType(v);
  }
  case 1:
    // Only the condition is read here. Checking the kinds of the two branches would compute both
    // of them. A Null condition is refused because its kind is not Boolean.
    return a.Count() == 3 && IsBool(a.Value(0));
  case 2:
    return a.Count() >= 1;
  }
  return false;
}

Variant TGeneralLibrary::EvaluateFunction(int32_t index, const TExpressionArguments& a) {
  switch (index) {
  case 0:
    return VarNot(a.Value(0));
  case 1:
    // Only the chosen branch is computed, so an error in the other one, such as a division by
    // zero, is not raised.
    return a.Value(0).AsBoolean() ? a.Value(1) : a.Value(2);
  case 2: {
    // Stops at the first value that is neither Empty nor Null and leaves later arguments
    // uncomputed. If there is none, the last argument is returned as it is, so the result may be
    // Null or Empty.
    const Variant* v = nullptr;
    for (int i = 0; i < a.Count(); ++i) {
      v = &a.Value(i);
      if (!VarIsEmptyOrNull(*v)) break;
    }
    return v ? *v : Variant();
  }
  }
  return Variant();
}

// ---- TMathLibrary ---------------------------------------------------------------------------------

namespace {
const char* const kMath[] = {"Int", "Frac", "SQRT", "Abs",   "Sin", "Cos", "Tan",
                             "Atn", "Exp",  "Ln",   "Round", "Min", "Max", "Float"};
}

int32_t TMathLibrary::Get_Count() {
  return 14;
}

std::string TMathLibrary::Get_Items(int32_t index) {
  return ItemOf(kMath, index);
}

bool TMathLibrary::CheckArguments(int32_t index, const TExpressionArguments& a) {
  switch (index) {
  case 10:
    // The optional second argument of Round is the number of decimals and must be an integer.
    if (a.Count() < 1 || a.Count() > 2 || !IsNumericType(a.Value(0))) return false;
    return a.Count() == 1 || IsIntegerType(a.Value(1));
  case 11:
  case 12:
    if (a.Count() < 1) return false;
    for (int i = 0; i < a.Count(); ++i)
      if (!IsNumericType(a.Value(i))) return false;
    return true;
  default:
    // The default case would otherwise let unknown numbers through, so the range is tested here;
    // the limit has to grow with the table.
    return index >= 0 && index < 14 && a.Count() == 1 && IsNumericType(a.Value(0));
  }
}

Variant TMathLibrary::EvaluateFunction(int32_t index, const TExpressionArguments& a) {
  // Handled before the switch because these two take a list. The comparison is strict, so the
  // earliest of equal values wins, and the result keeps its own kind: Max of the Integer 1 and the
  // Double 2.5 is the Double 2.5.
  if (index == 11 || index == 12) {
    const Variant* best = &a.Value(0);
    for (int i = 1; i < a.Count(); ++i) {
      const Variant& v = a.Value(i);
      if (index == 11 ? VarCompare(v, *best, opCmpLT) : VarCompare(v, *best, opCmpGT)) best = &v;
    }
    return *best;
  }
  const Variant& v = a.Value(0);
  const bool integer = IsIntegerType(v);
  switch (index) {
  case 0:
    // Integers skip the conversion to double, which would lose digits above 2^53.
    if (integer) return Variant(static_cast<long long>(v.AsInt64()));
    // Cuts toward zero, so -2.7 gives -2, still as a Double.
    return Variant(std::trunc(v.AsDouble()));
  case 1:
    if (integer) return Variant(uint8_t(0));
    {
      const double x = v.AsDouble();
      // The sign stays with the fraction: -2.75 gives -0.75.
      return Variant(x - std::trunc(x));
    }
  case 2: {
    const double x = v.AsDouble();
    return Variant(Checked(x, std::sqrt(x)));
  }
  case 3:
    if (integer) {
      const int64_t x = v.AsInt64();
      // The lowest Int64 has no positive counterpart, so negating it would overflow.
      if (x == INT64_MIN) throw EIntOverflow("Integer overflow");
      return Variant(static_cast<long long>(x < 0 ? -x : x));
    }
    // Currency and varFixed() values come back as Double.
    return Variant(std::fabs(v.AsDouble()));
  case 4:
    return Variant(std::sin(v.AsDouble()));
  case 5:
    return Variant(std::cos(v.AsDouble()));
  case 6:
    return Variant(std::tan(v.AsDouble()));
  case 7:
    return Variant(std::atan(v.AsDouble()));
  case 8: {
    const double x = v.AsDouble();
    return Variant(Checked(x, std::exp(x)));
  }
  case 9: {
    const double x = v.AsDouble();
    return Variant(Checked(x, std::log(x)));
  }
  case 10: {
    // An integer is returned unchanged whatever the second argument says, negative digit counts
    // included.
    if (integer) return Variant(static_cast<long long>(v.AsInt64()));
    const int64_t d = a.Count() > 1 ? a.Value(1).AsInt64() : 0;
    // the power of ten in single precision, as the function always did
    const float p = std::pow(10.0f, static_cast<float>(d));
    const double x = v.AsDouble();
    // For 3.14159 and 2 digits p is 100, 314.159 rounds to 314 and the result is 3.14. Halves go
    // away from zero: 2.5 gives 3 and -2.5 gives -3. From 39 digits on p is infinite, and the NaN
    // that follows makes Checked raise EInvalidOp.
    return Variant(Checked(x, std::round(x * p) / p));
  }
  case 13:
    return Variant(v.AsDouble());
  }
  return Variant();
}

// ---- TConstantLibrary -----------------------------------------------------------------------------

namespace {
const char* const kConstant[] = {"True", "False", "Date", "Pi", "Null", "Time"};
}

int32_t TConstantLibrary::Get_Count() {
  return 6;
}

std::string TConstantLibrary::Get_Items(int32_t index) {
  return ItemOf(kConstant, index);
}

bool TConstantLibrary::CheckArguments(int32_t index, const TExpressionArguments& a) {
  // These names take no arguments; giving one makes the call fail the check.
  return index >= 0 && index < 6 && a.Count() == 0;
}

Variant TConstantLibrary::EvaluateFunction(int32_t index, const TExpressionArguments&) {
  switch (index) {
  case 0:
    return Variant(true);
  case 1:
    return Variant(false);
  case 2:
    // Asked anew on each evaluation, so a tree kept past midnight moves on to the new day.
    return Variant::FromDate(Date());
  case 3:
    return Variant(3.141592653589793);
  case 4:
    // Null is not the same as Empty: an operator replaces Null by a zero or empty text to suit the
    // other side, while an Empty operand makes the whole result Empty.
    return Null();
  case 5:
    return Variant::FromDate(Time());
  }
  return Variant();
}

// ---- TStringLibrary -------------------------------------------------------------------------------

namespace {
const char* const kString[] = {"Trim",   "Len", "Upper", "Lower",       "Proper",     "Copy",
                               "Delete", "Pos", "Str",   "FormatFloat", "FormatCurr", "FormatDateTime"};
}

int32_t TStringLibrary::Get_Count() {
  return 12;
}

std::string TStringLibrary::Get_Items(int32_t index) {
  return ItemOf(kString, index);
}

bool TStringLibrary::CheckArguments(int32_t index, const TExpressionArguments& a) {
  const int n = a.Count();
  switch (index) {
  case 0:
  case 1:
  case 2:
  case 3:
  case 4:
    return n == 1 && IsStringType(a.Value(0));
  case 5:
  case 6:
    // The count may be left out for Copy and Delete. The argument total is tested first, since
    // reading a missing argument would raise EListError instead of failing the check.
    return (n == 2 || n == 3) && IsStringType(a.Value(0)) && IsIntegerType(a.Value(1)) &&
           (n == 2 || IsIntegerType(a.Value(2)));
  case 7:
    return n == 2 && IsStringType(a.Value(0)) && IsStringType(a.Value(1));
  case 8:
    // Any kind is accepted, Null and Empty included, so the value is not read here.
    return n == 1;
  case 9:
  case 10:
    return n == 2 && IsStringType(a.Value(0)) && IsNumericType(a.Value(1));
  case 11:
    return n == 2 && IsStringType(a.Value(0)) && IsDate(a.Value(1));
  }
  return false;
}

Variant TStringLibrary::EvaluateFunction(int32_t index, const TExpressionArguments& a) {
  static const Variant kNone;
  // Evaluate passes an empty list, so the first argument may be absent; it then counts as Empty.
  const Variant& first = a.Count() > 0 ? a.Value(0) : kNone;
  // Str comes before the conversion to text below because a Boolean gets a translated word, with Y
  // and N as defaults.
  if (index == 8) {
    if (first.VType() == varBoolean)
      return Text(first.Data().VBoolean ? Translator().Translate("Parser", "BooleanTrue", "Y")
                                        : Translator().Translate("Parser", "BooleanFalse", "N"));
    return Text(VarToStr(first));
  }
  std::string converted;
  // A string argument is used in place without a copy; other kinds are converted into the local
  // variable, which has to outlive s.
  const std::string& s = IsStringType(first) ? first.StringRef() : (converted = VarToStr(first));
  switch (index) {
  case 0:
    return Text(Trim(s));
  case 1:
    // Counts characters rather than bytes, in line with the positions used by Copy and Delete.
    return Variant(static_cast<int32_t>(Utf8Length(s)));
  case 2:
    return Text(AnsiUpperCase(s), varOleStr);
  case 3:
    return Text(AnsiLowerCase(s), varOleStr);
  case 4:
    return Text(ProperText(s), varOleStr);
  case 5:
    // A missing count is passed as INT64_MAX, which CopyChars cuts down to the rest of the text.
    return Text(CopyChars(s, ArgInt(a.Value(1)), a.Count() > 2 ? ArgInt(a.Value(2)) : INT64_MAX));
  case 6:
    return Text(DeleteChars(s, ArgInt(a.Value(1)), a.Count() > 2 ? ArgInt(a.Value(2)) : INT64_MAX));
  case 7: {
    const Variant& where = a.Value(1);
    return Variant(static_cast<int32_t>(
        Pos(s, IsStringType(where) ? where.StringRef() : (converted = VarToStr(where)))));
  }
  case 9:
    return Text(FormatFloat(s, a.Value(1).AsDouble()));
  case 10:
    // Goes through Currency, so the number is limited to four decimals before it is formatted.
    return Text(FormatCurr(s, a.Value(1).AsCurrency()));
  case 11:
    return Text(FormatDateTime(s, a.Value(1).AsDate()));
  }
  return Variant();
}

// ---- TDateTimeLibrary -----------------------------------------------------------------------------

namespace {
const char* const kDateTime[] = {"Year", "Month", "Day",       "DMY",     "YMD",
                                 "Now",  "Today", "Yesterday", "Tomorrow"};

int EncodePart(const Variant& v) {
  // Clamped, because a plain cast would wrap: 4294967297 would turn into 1 and pass for a real
  // day, while the clamped 2147483647 cannot.
  return static_cast<int>(std::clamp<int64_t>(v.AsInt64(), INT32_MIN, INT32_MAX));
}
} // namespace

int32_t TDateTimeLibrary::Get_Count() {
  return 9;
}

std::string TDateTimeLibrary::Get_Items(int32_t index) {
  return ItemOf(kDateTime, index);
}

bool TDateTimeLibrary::CheckArguments(int32_t index, const TExpressionArguments& a) {
  switch (index) {
  case 0:
  case 1:
  case 2:
    return a.Count() == 1 && IsDate(a.Value(0));
  case 3:
  case 4:
    return a.Count() == 3 && IsIntegerType(a.Value(0)) && IsIntegerType(a.Value(1)) &&
           IsIntegerType(a.Value(2));
  case 5:
  case 6:
  case 7:
  case 8:
    return a.Count() == 0;
  }
  return false;
}

Variant TDateTimeLibrary::EvaluateFunction(int32_t index, const TExpressionArguments& a) {
  switch (index) {
  case 0:
    return Variant(static_cast<uint16_t>(YearOf(a.Value(0).AsDate())));
  case 1:
    return Variant(static_cast<uint16_t>(MonthOf(a.Value(0).AsDate())));
  case 2:
    return Variant(static_cast<uint16_t>(DayOf(a.Value(0).AsDate())));
  case 3:
    // The arguments come as day, month, year and are turned round for EncodeDate: 31, 12, 2024
    // becomes 2024, 12, 31.
    return Variant::FromDate(
        EncodeDate(EncodePart(a.Value(2)), EncodePart(a.Value(1)), EncodePart(a.Value(0))));
  case 4:
    return Variant::FromDate(
        EncodeDate(EncodePart(a.Value(0)), EncodePart(a.Value(1)), EncodePart(a.Value(2))));
  case 5:
    return Variant::FromDate(Now());
  case 6:
    return Variant::FromDate(Date());
  case 7:
    // One day is 1 in a date value, so month and year ends need no special care.
    return Variant::FromDate(Date() - 1);
  case 8:
    return Variant::FromDate(Date() + 1);
  }
  return Variant();
}
