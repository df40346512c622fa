/*
 * Converts text to integers, booleans and Currency, and rounds doubles. The integer functions all
 * go through ParseInteger, which handles sign, radix and width once; the StrTo forms turn a false
 * result into an exception, and the Def forms into a default. Currency arithmetic is done in 128
 * bits and narrowed back by Checked, so overflow raises instead of wrapping. Decimal rounding
 * works on the shortest text of a double rather than on its binary value. The only mutable shared
 * state is the object returned by FormatSettings; internal conversions use a separate constant
 * instance, so changes to the former don't affect them.
 */
#include "platform/rtl/SysUtils.h"

#include <charconv>
#include <cmath>

#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"

namespace {

const TFormatSettings& Invariant() {
  static const TFormatSettings settings;
  return settings;
}

[[noreturn]] void CurrencyOverflow() {
  throw EOverflow("Floating point overflow");
}
[[noreturn]] void InvalidOp() {
  throw EInvalidOp("Invalid floating point operation");
}
[[noreturn]] void BadInt(std::string_view s) {
  throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}

// Half to even division of a 128-bit value.
__int128 DivRound(__int128 n, __int128 d) {
  __int128 q = n / d, r = n % d;
  if (r == 0) return q;
  __int128 twice = (r < 0 ? -r : r) * 2, ad = d < 0 ? -d : d;
  bool neg = (n < 0) != (d < 0);
  if (twice > ad || (twice == ad && (q & 1))) q += neg ? -1 : 1;
  return q;
}

int64_t Checked(__int128 v) {
  if (v > INT64_MAX || v < INT64_MIN) CurrencyOverflow();
  return static_cast<int64_t>(v);
}

// Parses an optionally signed decimal or hexadecimal integer; hex fills `bits` and wraps into the signed
// range.
bool ParseInteger(std::string_view s, bool isSigned, int bits, int64_t& out, uint64_t& uout) {
  // Only one of the outputs is written: out when isSigned, otherwise uout. Callers must ignore
  // both when the result is false.
  std::string t = Trim(s);
  std::string_view v = t;
  bool neg = false;
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
    neg = v[0] == '-';
    v.remove_prefix(1);
  }
  bool hex = false;
  if (!v.empty() && (v[0] == '$' || v[0] == 'x' || v[0] == 'X')) {
    hex = true;
    v.remove_prefix(1);
  } else if (v.size() > 1 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    hex = true;
    v.remove_prefix(2);
  }
  if (v.empty()) return false;
  uint64_t mag = 0;
  // Parsing into an unsigned type makes from_chars refuse a second sign, and it knows no radix
  // prefix, which is why both were stripped above. The end pointer check then rejects trailing
  // characters such as "12a".
  auto r = std::from_chars(v.data(), v.data() + v.size(), mag, hex ? 16 : 10);
  if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return false;
  // Shifting a 64-bit one by 64 is undefined, so the full width needs its own case.
  uint64_t widthMax = bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
  if (hex) {
    if (mag > widthMax) return false;
    if (isSigned) {
      // Hex digits are read as a bit pattern. With 32 bits, "$FFFFFFFF" gives mag 4294967295,
      // above 2147483647, so 4294967295 - 4294967295 - 1 = -1. "$7FFFFFFF" stays positive.
      int64_t sv =
          bits == 64 ? static_cast<int64_t>(mag)
                     : (mag > (widthMax >> 1) ? static_cast<int64_t>(mag) - static_cast<int64_t>(widthMax) - 1
                                              : static_cast<int64_t>(mag));
      out = neg ? -sv : sv;
      if (neg && sv == INT64_MIN) return false;
    } else {
      if (neg && mag != 0) return false;
      uout = mag;
    }
    return true;
  }
  if (!isSigned) {
    if (neg && mag != 0) return false;
    if (mag > widthMax) return false;
    uout = mag;
    return true;
  }
  // The negative side reaches one further: for 32 bits the limit is 2147483647, or 2147483648
  // after a minus sign.
  uint64_t limit = (uint64_t{1} << (bits - 1)) - (neg ? 0 : 1);
  if (mag > limit) return false;
  // Negating while still unsigned lets a magnitude of 2^63 become INT64_MIN without signed
  // overflow.
  out = neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
  return true;
}

void CheckFinite(double v) {
  // The upper bound is exclusive and the lower inclusive: 2^63 is one past INT64_MAX, while -2^63
  // is INT64_MIN itself. INT64_MAX has no exact double, so it can't serve as the bound.
  if (!std::isfinite(v) || v >= 9223372036854775808.0 || v < -9223372036854775808.0) InvalidOp();
}

// Shortest decimal text of v rounded at 10^digit.
double DecimalRound(double value, int digit, bool halfEven) {
  // Infinities and NaN have no digits to work on, and zero is already rounded.
  if (!std::isfinite(value) || value == 0) return value;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string text(buf, r.ptr);
  size_t e = text.find('e');
  // Drops the decimal point: "1.005e+00" becomes "1005". A single digit, as in "5e+00", has no
  // point and e is 1.
  std::string digits = text.substr(0, 1) + (e > 1 ? text.substr(2, e - 2) : "");
  int exp10 = std::stoi(text.substr(e + 1)); // value = d.ddd * 10^exp10
  // Index in digits of the 10^digit place.
  long keep = static_cast<long>(exp10) - digit + 1;
  // The last digit already lies at or above the rounding place, so there is nothing to cut.
  if (keep >= static_cast<long>(digits.size())) return value;
  bool up;
  // The value is below a tenth of the rounding unit, as 0.04 is for digit 0, and goes to zero.
  if (keep < 0) {
    up = false;
  } else {
    // For 1.005 and digit -2, keep is 0 + 2 + 1 = 3, next is '5' and nothing follows, so it is a
    // tie. Half away from zero goes up, from 100 to 101 units; half to even looks at the '0'
    // before it and stays at 100.
    char next = digits[keep];
    bool rest = digits.find_first_not_of('0', keep + 1) != std::string::npos;
    bool odd = keep > 0 && ((digits[keep - 1] - '0') & 1);
    up = next > '5' || (next == '5' && (rest || !halfEven || odd));
  }
  std::string kept = keep > 0 ? digits.substr(0, keep) : "";
  // Rebuild as integer count of 10^digit units.
  __int128 units = 0;
  for (char c : kept)
    units = units * 10 + (c - '0');
  if (up) ++units;
  std::string s = std::to_string(static_cast<long long>(units)) + "e" + std::to_string(digit);
  if (units > INT64_MAX) return value;
  double out;
  // Parsing "101e-2" gives the double nearest to 1.01, whereas multiplying by an inexact 0.01
  // could miss it. The sign returns afterwards because the digits came from the absolute value.
  std::from_chars(s.data(), s.data() + s.size(), out);
  return value < 0 ? -out : out;
}

} // namespace

// ---- Settings ----

TFormatSettings TFormatSettings::Invariant() {
  return TFormatSettings();
}

TFormatSettings TFormatSettings::Russian() {
  // Starts from the invariant defaults, so a field not assigned here, such as
  // TwoDigitYearCenturyWindow, keeps its default.
  TFormatSettings f;
  f.DecimalSeparator = ',';
  f.ThousandSeparator = "\xC2\xA0";
  f.ListSeparator = ';';
  f.DateSeparator = '.';
  f.TimeSeparator = ':';
  f.ShortDateFormat = "dd.MM.yyyy";
  f.LongDateFormat = "d MMMM yyyy 'г.'";
  f.ShortTimeFormat = "H:mm";
  f.LongTimeFormat = "H:mm:ss";
  f.CurrencyString = "₽";
  f.CurrencyFormat = 3;
  f.NegCurrFormat = 8;
  f.CurrencyDecimals = 2;
  f.TimeAMString = "";
  f.TimePMString = "";
  f.ShortMonthNames = {"янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"};
  f.LongMonthNames = {"январь", "февраль", "март",     "апрель",  "май",    "июнь",
                      "июль",   "август",  "сентябрь", "октябрь", "ноябрь", "декабрь"};
  f.ShortDayNames = {"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"};
  f.LongDayNames = {"воскресенье", "понедельник", "вторник", "среда", "четверг", "пятница", "суббота"};
  return f;
}

TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

// ---- Currency ----

Currency Currency::FromInt64(int64_t units) {
  return FromRaw(Checked(static_cast<__int128>(units) * Scale));
}

// Rounds the value's shortest decimal text, so a tie is judged on the digits one sees (0.00015 -> 0.0002).
bool Currency::TryFromDouble(double value, Currency& out) {
  if (!std::isfinite(value)) return false;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  // Uses the constant settings because to_chars writes '.' whatever decimal separator the process
  // has chosen.
  return TryStrToCurr(std::string_view(buf, r.ptr - buf), out, Invariant());
}

Currency Currency::FromDouble(double value) {
  Currency c;
  // Any failure ends as EOverflow, NaN included.
  if (!TryFromDouble(value, c)) CurrencyOverflow();
  return c;
}

Currency operator+(Currency a, Currency b) {
  return Currency::FromRaw(Checked(static_cast<__int128>(a.Value) + b.Value));
}
Currency operator-(Currency a, Currency b) {
  return Currency::FromRaw(Checked(static_cast<__int128>(a.Value) - b.Value));
}
Currency operator-(Currency a) {
  return Currency::FromRaw(Checked(-static_cast<__int128>(a.Value)));
}
Currency operator*(Currency a, Currency b) {
  // The raw product carries the scale twice, so one is divided out: 1.5 * 2 is 15000 * 20000 /
  // 10000 = 30000, that is 3.0000.
  return Currency::FromRaw(Checked(DivRound(static_cast<__int128>(a.Value) * b.Value, Currency::Scale)));
}
Currency operator/(Currency a, Currency b) {
  if (b.Value == 0) throw EZeroDivide("Floating point division by zero");
  // Scaling the dividend first keeps the four decimals: 1 / 3 is 10000 * 10000 / 30000, which
  // rounds to 3333, or 0.3333.
  return Currency::FromRaw(Checked(DivRound(static_cast<__int128>(a.Value) * Currency::Scale, b.Value)));
}

// ---- Integers ----

bool TryStrToInt(std::string_view s, int& value) {
  int64_t v;
  uint64_t u;
  // Goes through a 64-bit local, so value is untouched on failure.
  if (!ParseInteger(s, true, 32, v, u)) return false;
  value = static_cast<int>(v);
  return true;
}

bool TryStrToInt64(std::string_view s, int64_t& value) {
  uint64_t u;
  return ParseInteger(s, true, 64, value, u);
}

bool TryStrToUInt64(std::string_view s, uint64_t& value) {
  int64_t v;
  return ParseInteger(s, false, 64, v, value);
}

int StrToInt(std::string_view s) {
  int v;
  if (!TryStrToInt(s, v)) BadInt(s);
  return v;
}

int64_t StrToInt64(std::string_view s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) BadInt(s);
  return v;
}

uint64_t StrToUInt64(std::string_view s) {
  uint64_t v;
  if (!TryStrToUInt64(s, v)) BadInt(s);
  return v;
}

int StrToIntDef(std::string_view s, int def) {
  int v;
  return TryStrToInt(s, v) ? v : def;
}

int64_t StrToInt64Def(std::string_view s, int64_t def) {
  int64_t v;
  return TryStrToInt64(s, v) ? v : def;
}

std::string IntToStr(int64_t value) {
  return std::to_string(value);
}
std::string UIntToStr(uint64_t value) {
  return std::to_string(value);
}

std::string IntToHexUnsigned(uint64_t value, int digits) {
  // Sixteen hex digits hold any 64-bit value.
  char buf[17];
  auto r = std::to_chars(buf, buf + sizeof buf, value, 16);
  std::string s(buf, r.ptr);
  for (auto& c : s)
    c = UpCase(c);
  // Pads with zeros but never cuts: 10 with 4 digits gives "000A". Comparing as int makes a
  // negative digits mean no padding.
  if (static_cast<int>(s.size()) < digits) s.insert(0, digits - s.size(), '0');
  return s;
}

std::string BoolToStr(bool value, bool useBoolStrs) {
  if (useBoolStrs) return value ? "True" : "False";
  return value ? "-1" : "0";
}

bool TryStrToBool(std::string_view s, bool& value) {
  std::string t = Trim(s);
  if (SameText(t, "True")) {
    value = true;
    return true;
  }
  if (SameText(t, "False")) {
    value = false;
    return true;
  }
  double d;
  // Any other text must be a number with '.' as decimal separator; non-zero is true, so both "-1"
  // and "0.5" are true.
  if (TryStrToFloat(t, d, Invariant())) {
    value = d != 0;
    return true;
  }
  return false;
}

bool StrToBool(std::string_view s) {
  bool v;
  if (!TryStrToBool(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid boolean value");
  return v;
}

// ---- Rounding ----

int64_t Round(double value) {
  CheckFinite(value);
  double f = std::floor(value);
  double diff = value - f;
  // diff is measured from the floor, so negatives need no case of their own: 2.5 stays at 2, 3.5
  // goes to 4, and -2.5 has floor -3, which is odd, and goes to -2.
  if (diff > 0.5 || (diff == 0.5 && std::fmod(f, 2.0) != 0)) f += 1;
  CheckFinite(f);
  return static_cast<int64_t>(f);
}

int64_t Trunc(double value) {
  CheckFinite(value);
  return static_cast<int64_t>(value);
}

int64_t Ceil(double value) {
  double c = std::ceil(value);
  CheckFinite(c);
  return static_cast<int64_t>(c);
}

int64_t Floor(double value) {
  double c = std::floor(value);
  CheckFinite(c);
  return static_cast<int64_t>(c);
}

double Frac(double value) {
  // Keeps the sign of the value: -1.25 gives -0.25.
  return value - std::trunc(value);
}

double SimpleRoundTo(double value, int digit) {
  return DecimalRound(value, digit, false);
}
double RoundTo(double value, int digit) {
  return DecimalRound(value, digit, true);
}

bool SameValue(double a, double b, double epsilon) {
  // The default tolerance is 1e-12 of the smaller magnitude, but at least 1e-12. Around 1000000 it
  // is 1e-6, so values 5e-7 apart count as equal.
  if (epsilon == 0) epsilon = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
  if (a > b) return a - b <= epsilon;
  return b - a <= epsilon;
}

bool IsZero(double value, double epsilon) {
  return std::fabs(value) <= (epsilon == 0 ? 1e-12 : epsilon);
}
