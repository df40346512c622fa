#pragma once
// Number formatting and parsing, Format, FormatSettings, Currency and rounding.
#include <array>
#include <compare>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// ---- Format settings ----------------------------------------------------------------------------

// Separators are ASCII characters, except ThousandSeparator, which is UTF-8 text (U+00A0 in Russian).
// Day names start with Sunday.
struct TFormatSettings {
  char DecimalSeparator = '.';
  std::string ThousandSeparator = ",";
  char ListSeparator = ',';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "MM/dd/yyyy";
  std::string LongDateFormat = "dddd, dd MMMM yyyy";
  std::string ShortTimeFormat = "HH:mm";
  std::string LongTimeFormat = "HH:mm:ss";
  std::string CurrencyString = "\xC2\xA4"; // the generic currency sign
  // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  uint8_t CurrencyFormat = 0;
  // 0..15, the platform's negative currency layouts ("($1)", "-$1", ...)
  uint8_t NegCurrFormat = 0;
  uint8_t CurrencyDecimals = 2;
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
  int TwoDigitYearCenturyWindow = 50;

  // The invariant (English) settings: the defaults above.
  static TFormatSettings Invariant();
  // Russian: "," decimal, U+00A0 thousands, "dd.MM.yyyy", "₽" after the amount, Russian names.
  static TFormatSettings Russian();
};

// The process-wide settings (the invariant ones until someone changes them). Not guarded: change it
// at start-up, pass copies to work on other threads.
TFormatSettings& FormatSettings();

// ---- Currency -----------------------------------------------------------------------------------

// Fixed point with four decimals: Value counts 1/10000.
struct Currency {
  int64_t Value = 0;
  static constexpr int64_t Scale = 10000;

  constexpr Currency() = default;
  static constexpr Currency FromRaw(int64_t raw) {
    Currency c;
    c.Value = raw;
    return c;
  }
  // Whole units; raises EOverflow outside the range.
  static Currency FromInt64(int64_t units);
  // Rounded half to even to 1/10000 on the value's shortest decimal text; raises EOverflow outside
  // the range or for NaN.
  static Currency FromDouble(double value);
  static bool TryFromDouble(double value, Currency& out);
  double ToDouble() const { return static_cast<double>(Value) / Scale; }

  friend constexpr bool operator==(Currency, Currency) = default;
  friend constexpr std::strong_ordering operator<=>(Currency a, Currency b) { return a.Value <=> b.Value; }
  // Overflow raises EOverflow; division by zero EZeroDivide; products and quotients round half to even.
  friend Currency operator+(Currency a, Currency b);
  friend Currency operator-(Currency a, Currency b);
  friend Currency operator*(Currency a, Currency b);
  friend Currency operator/(Currency a, Currency b);
  friend Currency operator-(Currency a);
  Currency& operator+=(Currency b) { return *this = *this + b; }
  Currency& operator-=(Currency b) { return *this = *this - b; }
  Currency& operator*=(Currency b) { return *this = *this * b; }
  Currency& operator/=(Currency b) { return *this = *this / b; }
};

// ---- Format -------------------------------------------------------------------------------------

// One argument of Format, built implicitly: Format("%s: %d", {name, 5}). Strings are held by view,
// so an argument list must not outlive the full expression it is built in.
class TVarRec {
public:
  enum class TKind : uint8_t { Int, Int64, UInt64, Double, Currency, String, Pointer, Bool, Char };

  TVarRec(int v) : Kind(TKind::Int) { I64 = v; }
  TVarRec(unsigned v) : Kind(TKind::Int64) { I64 = v; }
  TVarRec(long v) : Kind(TKind::Int64) { I64 = v; }
  TVarRec(long long v) : Kind(TKind::Int64) { I64 = v; }
  TVarRec(unsigned long v) : Kind(TKind::UInt64) { U64 = v; }
  TVarRec(unsigned long long v) : Kind(TKind::UInt64) { U64 = v; }
  TVarRec(double v) : Kind(TKind::Double) { Dbl = v; }
  TVarRec(long double v) : Kind(TKind::Double) { Dbl = static_cast<double>(v); }
  TVarRec(Currency v) : Kind(TKind::Currency) { Curr = v.Value; }
  TVarRec(const std::string& v) : Kind(TKind::String), Str(v) {}
  TVarRec(std::string_view v) : Kind(TKind::String), Str(v) {}
  TVarRec(const char* v) : Kind(TKind::String), Str(v ? std::string_view(v) : std::string_view()) {}
  TVarRec(char v) : Kind(TKind::Char) { Chr = v; }
  TVarRec(bool v) : Kind(TKind::Bool) { Bool = v; }
  TVarRec(const void* v) : Kind(TKind::Pointer) { Ptr = v; }
  TVarRec(std::nullptr_t) : Kind(TKind::Pointer) { Ptr = nullptr; }

  TKind Kind;
  union {
    int64_t I64;
    uint64_t U64;
    double Dbl;
    int64_t Curr;
    const void* Ptr;
    bool Bool;
    char Chr;
  };
  std::string_view Str;
};

// The platform's format language: %[index:][-][width][.precision]type with type one of
// d u x X e f g n m p s and %%; width, precision and index may be '*' (taken from the arguments).
// A bad spec or a missing or mismatched argument raises EConvertError
// ("Format '<format>' invalid or incompatible with argument"); extra arguments are ignored.
std::string Format(std::string_view format, std::initializer_list<TVarRec> args = {});
std::string Format(std::string_view format, std::initializer_list<TVarRec> args,
                   const TFormatSettings& settings);
std::string Format(std::string_view format, const std::vector<TVarRec>& args);
std::string Format(std::string_view format, const std::vector<TVarRec>& args,
                   const TFormatSettings& settings);

// ---- Floats -------------------------------------------------------------------------------------

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// Shortest of fixed or scientific with 15 significant digits (ffGeneral, 15, 0).
std::string FloatToStr(double value);
std::string FloatToStr(double value, const TFormatSettings& settings);
// Precision: significant digits (max 18); Digits: decimals (ffFixed/ffNumber/ffCurrency) or the
// minimum exponent digits (ffExponent). NaN and infinities print as "NAN", "INF", "-INF".
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings);
// Masks: 0 # . , E+ E- e+ e- 'text' "text" and up to three ';' sections (positive;negative;zero).
std::string FormatFloat(std::string_view format, double value);
std::string FormatFloat(std::string_view format, double value, const TFormatSettings& settings);
std::string FormatCurr(std::string_view format, Currency value);
std::string FormatCurr(std::string_view format, Currency value, const TFormatSettings& settings);

std::string CurrToStr(Currency value);
std::string CurrToStr(Currency value, const TFormatSettings& settings);
std::string CurrToStrF(Currency value, TFloatFormat format, int digits);
std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& settings);

// Decimal separator of the settings, optional sign, digits, optional exponent; surrounding blanks
// allowed. "INF", "-INF" and "NAN" are accepted. Raises EConvertError ("'x' is not a valid floating point
// value").
double StrToFloat(std::string_view s);
double StrToFloat(std::string_view s, const TFormatSettings& settings);
bool TryStrToFloat(std::string_view s, double& value);
bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& settings);
double StrToFloatDef(std::string_view s, double def);
double StrToFloatDef(std::string_view s, double def, const TFormatSettings& settings);
Currency StrToCurr(std::string_view s);
Currency StrToCurr(std::string_view s, const TFormatSettings& settings);
bool TryStrToCurr(std::string_view s, Currency& value);
bool TryStrToCurr(std::string_view s, Currency& value, const TFormatSettings& settings);

// ---- Integers -----------------------------------------------------------------------------------

// Optional sign, decimal digits or hexadecimal after '$', "0x" or "0X"; surrounding blanks allowed.
// Raises EConvertError ("'x' is not a valid integer value") on bad text or overflow.
int StrToInt(std::string_view s);
int64_t StrToInt64(std::string_view s);
uint64_t StrToUInt64(std::string_view s);
bool TryStrToInt(std::string_view s, int& value);
bool TryStrToInt64(std::string_view s, int64_t& value);
bool TryStrToUInt64(std::string_view s, uint64_t& value);
int StrToIntDef(std::string_view s, int def);
int64_t StrToInt64Def(std::string_view s, int64_t def);

std::string IntToStr(int64_t value);
std::string UIntToStr(uint64_t value);
std::string IntToHexUnsigned(uint64_t value, int digits);
// Upper-case hexadecimal of the value's own width (IntToHex(-1, 2) = "FFFFFFFF"), at least digits long.
template <std::integral T> std::string IntToHex(T value, int digits = 0) {
  return IntToHexUnsigned(static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(value)), digits);
}

// "True"/"False" (useBoolStrs) or "-1"/"0"; StrToBool accepts both forms and any case.
std::string BoolToStr(bool value, bool useBoolStrs = false);
bool StrToBool(std::string_view s);
bool TryStrToBool(std::string_view s, bool& value);

// ---- Rounding -----------------------------------------------------------------------------------

// Half to even; raises EInvalidOp for NaN, infinities and values outside int64.
int64_t Round(double value);
// Toward zero; same errors.
int64_t Trunc(double value);
int64_t Ceil(double value);
int64_t Floor(double value);
double Frac(double value);
// Rounds to a multiple of 10^digit, half away from zero (SimpleRoundTo) or half to even (RoundTo).
// Ties are judged on the value's shortest decimal text, so SimpleRoundTo(1.005, -2) = 1.01.
double SimpleRoundTo(double value, int digit = -2);
double RoundTo(double value, int digit);
// Equality within epsilon (0 picks a scale-relative default).
bool SameValue(double a, double b, double epsilon = 0);
bool IsZero(double value, double epsilon = 0);
