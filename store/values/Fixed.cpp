/*
 * Implements decimal numbers held as a 64-bit Value and a 16-bit Scale, standing for Value /
 * 10^Scale; a negative scale multiplies instead. The record's operators hand over to the free
 * functions, which bring operands to a common scale, calculate with overflow checks and build a
 * new record. Products and quotients with a requested number of decimals are formed in 128 bits
 * and rounded once, at the end, since rounding in stages could change the last digit. Results or
 * scales that do not fit raise EIntOverflow, and unreadable text raises EConvertError.
 */
#include "store/values/Fixed.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/rtl/Exception.h"

namespace {

using int128 = __int128;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

using fixed_detail::Pow10;

// 10^0..10^38 for the wide intermediate products.
struct Pow128 {
  // 10^38 is the largest power of ten a signed 128-bit integer holds, so callers must keep the
  // index within 0..38.
  int128 v[39];
  constexpr Pow128() : v() {
    v[0] = 1;
    for (int i = 1; i < 39; ++i)
      v[i] = v[i - 1] * 10;
  }
};
constexpr Pow128 kPow128;

[[noreturn]] void ScaleError(int k) {
  throw EIntOverflow(Format("%d is not a valid fixed scale", {k}));
}
[[noreturn]] void OverflowError() {
  throw EIntOverflow("Integer overflow");
}
[[noreturn]] void RangeError() {
  throw EIntOverflow("Integer overflow (range)");
}
[[noreturn]] void ZeroDivideError() {
  throw EZeroDivide("Divide by zero");
}
[[noreturn]] void NotFixedError(std::string_view text) {
  throw EConvertError(Format("'%s' is not a valid fixed value", {text}));
}

// Scales are added and subtracted in wider types and pass through here before they are stored in
// 16 bits. The clamp only makes the offending number fit the int that the message takes.
int16_t CheckScale(int64_t s) {
  if (s < std::numeric_limits<int16_t>::min() || s > std::numeric_limits<int16_t>::max())
    ScaleError(static_cast<int>(s < INT32_MIN ? INT32_MIN : s > INT32_MAX ? INT32_MAX : s));
  return static_cast<int16_t>(s);
}

int64_t CheckedMul(int64_t a, int64_t b) {
  int64_t r;
  // The builtin reports the overflow; a plain signed multiplication that overflowed would be
  // undefined behaviour and could not be tested afterwards.
  if (__builtin_mul_overflow(a, b, &r)) OverflowError();
  return r;
}

int64_t CheckedAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) OverflowError();
  return r;
}

int64_t Narrow(int128 v) {
  if (v > kMax || v < kMin) OverflowError();
  return static_cast<int64_t>(v);
}

int128 Abs128(int128 v) {
  return v < 0 ? -v : v;
}

using fixed_detail::RoundAway;

int128 RoundDiv(int128 n, int128 d, TFixedRoundingMode mode) {
  return fixed_detail::RoundDiv<int128>(n, d, mode);
}

// n / d where |d| is beyond 128 bits: the truncated quotient is 0 and the remainder under half.
int128 RoundTiny(int128 n, int signD, TFixedRoundingMode mode) {
  if (n == 0) return 0;
  // The quotient's sign has to come from the operands, because the truncated quotient is 0 and
  // carries none. For n = -5 and a positive divisor s is -1, so a mode that rounds away from zero
  // gives -1 and the others 0.
  int s = ((n < 0) == (signD < 0)) ? 1 : -1;
  return RoundAway(mode, 0, -1, s) ? s : 0;
}

// V shifted right by k digits (k > 0 divides with rounding, k < 0 multiplies); |k| at most 18.
int64_t ShiftDigits(int64_t v, int k, TFixedRoundingMode mode) {
  // With v = 1234, k = 2 under rmDown gives 12, and k = -2 gives 123400.
  if (k == 0) return v;
  if (k < 0) return CheckedMul(v, FixedPower10(-k));
  return fixed_detail::RoundDiv<int64_t>(v, FixedPower10(k), mode);
}

// The same for a value's own scale, which a text can make anything: beyond 18 digits the divisor
// needs 128 bits, beyond 38 the value rounds to 0 or one unit, and no multiplier fits.
int64_t ShiftOwnScale(int64_t v, int k, TFixedRoundingMode mode) {
  if (k >= -18 && k <= 18) return ShiftDigits(v, k, mode);
  // Zero stays zero at any scale, so it has to leave before the overflow test below.
  if (v == 0) return 0;
  if (k < 0) OverflowError();
  // From 19 to 38 digits a real division is still needed: 9 * 10^18 over 10^19 is 0.9, which can
  // round to one unit. Beyond 38 the power table ends and the quotient is far below half.
  if (k > 38) return static_cast<int64_t>(RoundTiny(v, 1, mode));
  return static_cast<int64_t>(RoundDiv(v, kPow128.v[k], mode));
}

// A 128-bit value brought from scale s to scale target under mode, as a 64-bit value.
int64_t Rescale128(int128 p, int s, int target, TFixedRoundingMode mode) {
  // k is the number of decimals to drop. For p = 12345 at scale 3 and target 2, k is 1 and 1234.5
  // is rounded under mode; a negative k appends zeros instead. The 64-bit power table ends at
  // 10^18, hence the two limits on k.
  int k = s - target;
  if (k == 0) return Narrow(p);
  if (k < 0) {
    if (-k > 18) ScaleError(-k);
    return CheckedMul(Narrow(p), Pow10[-k]);
  }
  if (k > 18) ScaleError(k);
  return Narrow(RoundDiv(p, Pow10[k], mode));
}

// Reads an optional sign, digits, at most one decimal separator and thousand separators before it,
// and must use up the whole text. Digits go into one unsigned number while those after the point
// are counted as the scale, so "-12.50" gives -1250 at scale 2 and keeps its last zero. Blanks and
// exponents are refused, and out is written only on success.
bool ParseFixed(const char* p, size_t n, char decSep, std::string_view thouSep, TFixed& out) {
  if (n == 0) return false;
  size_t i = 0;
  bool neg = false;
  if (p[0] == '+' || p[0] == '-') {
    neg = p[0] == '-';
    i = 1;
  }
  bool haveThou = !thouSep.empty() && thouSep[0] != '\0';
  uint64_t mag = 0;
  int64_t scale = 0;
  bool afterPoint = false, anyDigit = false;
  while (i < n) {
    char c = p[i];
    if (c >= '0' && c <= '9') {
      // The largest number let through is 922337203685477580, so the next step yields at most
      // 9223372036854775809. That fits the unsigned type, and the exact signed limit is tested
      // after the loop.
      if (mag >= 922337203685477581ull) return false;
      mag = mag * 10 + uint64_t(c - '0');
      anyDigit = true;
      if (afterPoint && ++scale > std::numeric_limits<int16_t>::max()) return false;
      ++i;
    } else if (c == decSep) {
      if (afterPoint) return false;
      afterPoint = true;
      ++i;
    } else if (haveThou && !afterPoint && n - i >= thouSep.size() &&
               std::string_view(p + i, thouSep.size()) == thouSep) {
      // The position of the groups is not checked: with ',' as thousand separator "1,23" reads as
      // 123. The decimal separator is tested first and so wins if both are the same character.
      i += thouSep.size();
    } else {
      return false;
    }
  }
  // a sign or separators alone are no number
  if (!anyDigit) return false;
  // The lowest 64-bit value has a magnitude one above the highest, so it is accepted only with a
  // minus sign and stored directly; its magnitude does not fit the signed variable used below.
  if (mag > uint64_t(kMax)) {
    if (!(neg && mag == uint64_t(kMax) + 1)) return false;
    out = TFixed(kMin, static_cast<int16_t>(scale));
    return true;
  }
  int64_t v = static_cast<int64_t>(mag);
  out = TFixed(neg ? -v : v, static_cast<int16_t>(scale));
  return true;
}

} // namespace

void fixed_detail::RoundingError() {
  throw EMathError("Rounding is necessary");
}

// 10^18 is the largest power of ten in a signed 64-bit integer, so a larger or negative k raises
// instead of reading outside the table.
int64_t FixedPower10(int k) {
  if (k < 0 || k > 18) ScaleError(k);
  return Pow10[k];
}

// ---- the record ----------------------------------------------------------------------------------

TFixed::TFixed(double value) : TFixed(ToFixed(value)) {}
// A currency already counts ten-thousandths, so its raw value is taken over at scale 4 without any
// rounding.
TFixed::TFixed(Currency value) : Value(value.Value), Scale(4) {}
TFixed::TFixed(std::string_view text, const TFormatSettings& settings) : TFixed(StrToFixed(text, settings)) {}
TFixed::TFixed(std::string_view text) : TFixed(StrToFixed(text)) {}

int64_t TFixed::AsInt64() const {
  return FixedTrunc(*this);
}
std::string TFixed::ToString() const {
  return FixedToStr(*this);
}
TFixed::operator int64_t() const {
  return FixedToInt64(*this);
}
TFixed::operator int32_t() const {
  return static_cast<int32_t>(FixedToInt64(*this));
}
TFixed::operator double() const {
  return FixedToDouble(*this);
}
TFixed::operator Currency() const {
  return Currency::FromRaw(FixedToCurrency(*this));
}

// The step is one whole unit, not one in the last decimal: 1.25 becomes 2.25.
TFixed& TFixed::operator++() {
  return *this = FixedAdd(*this, TFixed(1, 0));
}
TFixed TFixed::operator++(int) {
  TFixed old = *this;
  ++*this;
  return old;
}
TFixed& TFixed::operator--() {
  return *this = FixedAdd(*this, TFixed(-1, 0));
}
TFixed TFixed::operator--(int) {
  TFixed old = *this;
  --*this;
  return old;
}
TFixed& TFixed::operator+=(const TFixed& b) {
  return *this = FixedAdd(*this, b);
}
TFixed& TFixed::operator-=(const TFixed& b) {
  return *this = FixedSubtract(*this, b);
}
TFixed& TFixed::operator*=(const TFixed& b) {
  return *this = FixedMultiply(*this, b);
}

// ---- construction --------------------------------------------------------------------------------

TFixed ToFixed(Currency value) {
  return TFixed(value.Value, 4);
}

// Scales the double and rounds it to a whole count: 1.234 at scale 2 becomes 123.4 and is stored
// as 123. nearbyint follows the current floating-point rounding mode, by default half to even. The
// range is tested while the number is still a double, because casting one that does not fit is
// undefined.
TFixed ToFixed(double value, int scale) {
  if (!std::isfinite(value)) throw EConvertError(Format("%g is not a valid double value", {value}));
  double x = value * static_cast<double>(FixedPower10(scale));
  double r = std::nearbyint(x);
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) OverflowError();
  return TFixed(static_cast<int64_t>(r), static_cast<int16_t>(scale));
}

// Chooses the scale from the number itself by way of its 15-digit decimal, so 0.1 becomes 1 at
// scale 1 without binary noise. Trailing zeros are dropped, which lets large round numbers get a
// negative scale.
TFixed ToFixed(double value) {
  if (!std::isfinite(value)) throw EConvertError(Format("%g is not a valid double value", {value}));
  if (value == 0) return TFixed();
  char buf[40];
  // d.dddddddddddddde±x: the nearest 15-digit decimal
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
  const char* e = buf;
  while (e < res.ptr && *e != 'e')
    ++e;
  std::string digits;
  for (const char* c = buf; c < e; ++c)
    if (*c != '.') digits += *c;
  while (digits.size() > 1 && digits.back() == '0')
    digits.pop_back();
  int exp10 = 0;
  // from_chars refuses a leading plus, so the one in "e+03" is skipped; a minus is read as part of
  // the number.
  std::from_chars(e + 1 + (e[1] == '+'), res.ptr, exp10);
  int64_t v = 0;
  for (char c : digits)
    v = v * 10 + (c - '0');
  // The first digit stands for 10^exp10, so exp10 + 1 digits lie before the point and the rest are
  // decimals. 0.125 has digits "125" and exponent -1, giving scale 3; 1500 has "15" and exponent
  // 3, giving scale -2.
  int scale = static_cast<int>(digits.size()) - (exp10 + 1);
  return TFixed(value < 0 ? -v : v, static_cast<int16_t>(scale));
}

// ---- text ----------------------------------------------------------------------------------------

std::string FormatAsNumber(std::string_view digits, int scale, int decimals, bool thousandSeparators,
                           const TFormatSettings& settings) {
  // Places the point in a string of digits by index alone, without arithmetic: "12345" at scale 2
  // gives "123.45". A sign is copied first and leading zeros are skipped. An empty string comes
  // back when a character to be shown is no digit or the result would be too long.
  std::string out;
  size_t pos = 0;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    out += digits[0];
    pos = 1;
  }
  while (pos < digits.size() && digits[pos] == '0')
    ++pos;
  const int64_t len = static_cast<int64_t>(digits.size());
  const int64_t first = static_cast<int64_t>(pos); // 0-based index of the first significant character
  const int64_t significant = len - first;
  // A negative scale lengthens the integer part: "15" at scale -2 has 4 integer digits, the last
  // two supplied as '0' by the lookup below, giving "1500". A zero has none, so it shows a single
  // 0 whatever its scale.
  int64_t intDigits = significant == 0 ? 0 : std::max<int64_t>(significant - scale, 0);
  int64_t dec = decimals;
  if (dec < 0) dec = scale < 0 ? 0 : scale;
  const std::string& thou = settings.ThousandSeparator;
  bool grouping = thousandSeparators && !thou.empty() && thou[0] != '\0';

  // The length is worked out before anything is built, so a scale in the thousands costs no long
  // string. Each separator counts as one character here.
  int64_t total = static_cast<int64_t>(out.size()) + (intDigits == 0 ? 1 : intDigits) +
                  (grouping && intDigits > 0 ? (intDigits - 1) / 3 : 0) + dec + (dec > 0 ? 1 : 0);
  if (total > 391) return std::string();

  auto at = [&](int64_t i) -> char { // 0-based; outside the significant characters gives '0'
    return (i < first || i >= len) ? '0' : digits[static_cast<size_t>(i)];
  };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };

  if (intDigits == 0) {
    out += '0';
  } else {
    // The first group takes what is left over from groups of three: 7 digits start with a group of
    // 1, as in 1,234,567, and 5 digits with a group of 2, as in 12,345.
    int64_t groupLeft = (intDigits - 1) % 3 + 1;
    for (int64_t k = 0; k < intDigits; ++k) {
      if (groupLeft == 0) {
        if (grouping) out += thou;
        groupLeft = 3;
      }
      char c = at(first + k);
      if (!isDigit(c)) return std::string();
      out += c;
      --groupLeft;
    }
  }
  if (dec > 0) {
    out += settings.DecimalSeparator;
    // The start may lie before the first digit: for "5" at scale 3 it is -2, so two zeros come
    // from the lookup and then the 5, giving "0.005". Decimals past the scale are filled with
    // zeros, and surplus ones are cut without rounding, which is why FixedToStr rounds beforehand.
    int64_t start = len - scale; // 0-based index of the first decimal
    for (int64_t k = 0; k < dec; ++k) {
      char c = at(start + k);
      if (!isDigit(c)) return std::string();
      out += c;
    }
  }
  return out;
}

std::string FixedToStr(const TFixed& f, const TFormatSettings& settings, bool thousandSeparators,
                       int decimals) {
  char buf[24];
  char* p = buf;
  int64_t value = f.Value;
  int scale = f.Scale;
  if (decimals >= 0 && decimals < scale) {
    // rounded half away from zero to the shown decimals, exactly, so no value is too large to show
    int k = scale - decimals;
    // 1.235 shown with 2 decimals divides 1235 by 10 and rounds 123.5 to 124, giving "1.24". Past
    // 38 dropped digits the power table ends, and any 64-bit value rounds to 0 there.
    value = k > 38 ? 0 : static_cast<int64_t>(RoundDiv(f.Value, kPow128.v[k], rmHalfUp));
    scale = decimals;
    // to_chars writes no sign for 0, so -0.004 with 2 decimals would otherwise show as "0.00"
    // instead of "-0.00".
    if (value == 0 && f.Value < 0) *p++ = '-'; // a negative value keeps its sign
  }
  auto res = std::to_chars(p, buf + sizeof buf, value);
  return FormatAsNumber(std::string_view(buf, size_t(res.ptr - buf)), scale, decimals, thousandSeparators,
                        settings);
}

std::string FixedToStr(const TFixed& f, const TFormatSettings& settings) {
  return FixedToStr(f, settings, false, -1);
}
std::string FixedToStr(const TFixed& f) {
  return FixedToStr(f, FormatSettings(), false, -1);
}

TFixed StrToFixed(std::string_view text, const TFormatSettings& settings) {
  TFixed f;
  if (!ParseFixed(text.data(), text.size(), settings.DecimalSeparator, settings.ThousandSeparator, f))
    NotFixedError(text);
  return f;
}
TFixed StrToFixed(std::string_view text) {
  return StrToFixed(text, FormatSettings());
}

TFixed StrToFixed(const char* buffer, int start, int length, const TFormatSettings& settings) {
  TFixed f;
  // start is a zero-based offset, and the tests before the parse keep the pointer arithmetic from
  // running on a null buffer or negative numbers. The buffer also needs a terminating NUL, because
  // the error message quotes all of it and not just the parsed part.
  if (buffer == nullptr || start < 0 || length < 0 ||
      !ParseFixed(buffer + start, size_t(length), settings.DecimalSeparator, settings.ThousandSeparator, f))
    NotFixedError(buffer ? std::string_view(buffer) : std::string_view());
  return f;
}
TFixed StrToFixed(const char* buffer, int start, int length) {
  return StrToFixed(buffer, start, length, FormatSettings());
}

bool TryStrToFixed(std::string_view text, TFixed& f, const TFormatSettings& settings) {
  return ParseFixed(text.data(), text.size(), settings.DecimalSeparator, settings.ThousandSeparator, f);
}
bool TryStrToFixed(std::string_view text, TFixed& f) {
  return TryStrToFixed(text, f, FormatSettings());
}

TFixed StrToFixedDef(std::string_view text, const TFixed& def, const TFormatSettings& settings) {
  TFixed f;
  return TryStrToFixed(text, f, settings) ? f : def;
}
TFixed StrToFixedDef(std::string_view text, const TFixed& def) {
  return StrToFixedDef(text, def, FormatSettings());
}

// ---- conversions ---------------------------------------------------------------------------------

int64_t FixedToInt64(const TFixed& f) {
  // Decimals are cut toward zero, so 12.99 gives 12 and -12.99 gives -12.
  return ShiftOwnScale(f.Value, f.Scale, rmDown);
}

int64_t FixedToCurrency(const TFixed& f) {
  // The result is the raw count of ten-thousandths, hence the 4. 1.23456 loses one digit and gives
  // 12345, while a plain 2 gains four and gives 20000.
  return ShiftOwnScale(f.Value, f.Scale - 4, rmDown);
}

double FixedToDouble(const TFixed& f) {
  // Powers of ten up to 10^18 are exact in a double, so the scaling adds a single rounding to that
  // of converting Value.
  if (f.Scale >= 0 && f.Scale <= 18)
    return static_cast<double>(f.Value) / static_cast<double>(FixedPower10(f.Scale));
  if (f.Scale < 0 && f.Scale >= -18)
    return static_cast<double>(f.Value) * static_cast<double>(FixedPower10(-f.Scale));
  // scales a text can give and no power of ten in 64 bits holds: the nearest double of the decimal
  char text[48];
  std::snprintf(text, sizeof text, "%lldE%d", static_cast<long long>(f.Value), -int(f.Scale));
  return std::strtod(text, nullptr);
}

// Exact half-to-even rounding of the decimal, so values beyond a double's precision round right.
int64_t FixedRound(const TFixed& f) {
  // 2.5 gives 2 and 3.5 gives 4, unlike FixedTrunc, which gives 2 and 3.
  return f.Scale == 0 ? f.Value : ShiftOwnScale(f.Value, f.Scale, rmHalfEven);
}

int64_t FixedTrunc(const TFixed& f) {
  return f.Scale == 0 ? f.Value : FixedToInt64(f);
}

// Exact for any pair of scales.
int FixedCompareValue(const TFixed& a, const TFixed& b) {
  if (a.Scale == b.Scale) return a.Value < b.Value ? -1 : a.Value > b.Value ? 1 : 0;
  // Zeros and differing signs are settled before any scaling. The shortcuts for distant scales
  // below rely on this, since they hold only for two non-zero values of the same sign.
  if (a.Value == 0) return b.Value > 0 ? -1 : b.Value < 0 ? 1 : 0;
  if (b.Value == 0) return a.Value > 0 ? 1 : -1;
  if ((a.Value < 0) != (b.Value < 0)) return a.Value < 0 ? -1 : 1;
  int sign = a.Value < 0 ? -1 : 1;
  // compare magnitudes at the larger scale
  int128 ma = Abs128(a.Value), mb = Abs128(b.Value);
  // The value with fewer decimals is multiplied up. For 1.25 against 1.3, d is 1 and 125 is
  // compared with 130, giving -1; for two negative values the sign reverses that order at the end.
  int d = int(a.Scale) - int(b.Scale);
  int mag;
  if (d > 0) {
    if (d > 18) return -sign; // |b| * 10^19 exceeds every 64-bit magnitude
    int128 sb = mb * kPow128.v[d];
    mag = ma < sb ? -1 : ma > sb ? 1 : 0;
  } else {
    if (-d > 18) return sign;
    int128 sa = ma * kPow128.v[-d];
    mag = sa < mb ? -1 : sa > mb ? 1 : 0;
  }
  return mag * sign;
}

TFixed FixedMin(const TFixed& a, const TFixed& b) {
  // On a tie b is returned, and FixedMax does the same. This shows when equal values differ in
  // scale, such as 1.5 and 1.50.
  return FixedCompareValue(a, b) < 0 ? a : b;
}
TFixed FixedMax(const TFixed& a, const TFixed& b) {
  return FixedCompareValue(a, b) > 0 ? a : b;
}

// ---- arithmetic ----------------------------------------------------------------------------------

TFixed FixedNegative(const TFixed& f) {
  // The lowest 64-bit value has no positive counterpart, so it raises here, and through this also
  // in FixedAbs and FixedSubtract.
  if (f.Value == kMin) OverflowError();
  return TFixed(-f.Value, f.Scale);
}

TFixed FixedAbs(const TFixed& f) {
  return f.Value < 0 ? FixedNegative(f) : f;
}

TFixed fixed_detail::AddGeneral(const TFixed& a, const TFixed& b) {
  if (a.Scale == b.Scale) return TFixed(CheckedAdd(a.Value, b.Value), a.Scale);
  const TFixed& f = a.Scale > b.Scale ? a : b;
  const TFixed& c = a.Scale > b.Scale ? b : a;
  // Trailing zeros of the finer operand go first, down to the coarser scale at most, which keeps
  // the multiplier for the other one small. 1.500 + 2.5 becomes 15 and 25 at scale 1, giving 40 at
  // scale 1, so the result can have fewer decimals than the finer operand.
  TFixed fc = FixedCompact(f, c.Scale);
  if (c.Value == 0) return fc; // adding zero needs no power of ten
  int64_t shifted = CheckedMul(c.Value, FixedPower10(int(fc.Scale) - int(c.Scale)));
  return TFixed(CheckedAdd(shifted, fc.Value), fc.Scale);
}

TFixed fixed_detail::AddStripped(int64_t v, int scale, int limit) {
  // The work is done on the unsigned magnitude, which also holds that of the lowest 64-bit value.
  // StripZeros shortens m in place and returns the digits removed, so it must run before m is
  // used: 1500 at scale 3 with limit 2 becomes 15 at scale 1.
  uint64_t m = Magnitude(v);
  int s = scale - StripZeros(m, limit);
  return TFixed(v < 0 ? int64_t(0 - m) : int64_t(m), static_cast<int16_t>(s));
}

TFixed FixedSubtract(const TFixed& a, const TFixed& b) {
  return FixedAdd(a, FixedNegative(b));
}

TFixed FixedMultiply(const TFixed& a, const TFixed& b) {
  // Nothing is rounded: 1.5 * 0.25 multiplies 15 by 25 and adds the scales, giving 375 at scale 3.
  // A product beyond 64 bits raises instead of losing digits.
  return TFixed(CheckedMul(a.Value, b.Value), CheckScale(int64_t(a.Scale) + b.Scale));
}

// The exact product, rounded once: to Decimals when its own scale is at least Decimals (or when
// forced), else kept at its own scale, dropping only as many digits as it takes to fit 64 bits.
TFixed fixed_detail::MultiplyGeneral(const TFixed& a, const TFixed& b, int decimals, TFixedRoundingMode mode,
                                     bool forceScale) {
  if (a.Value == 0 || b.Value == 0) return TFixed(0, CheckScale(decimals));
  int128 p = int128(a.Value) * b.Value;
  int s = int(a.Scale) + int(b.Scale);
  // 1.25 * 1.5 at 2 decimals has the product 1875 at scale 3, so 187.5 is rounded under mode, to
  // 188 when halves go up. With forceScale a product with fewer decimals is padded with zeros to
  // the requested scale.
  if (s >= decimals || forceScale) {
    int16_t scale = CheckScale(decimals);
    return TFixed(Rescale128(p, s, decimals, mode), scale);
  }
  // Each try divides the full product again rather than the previous try, so the digits are
  // rounded only once. A product of two 64-bit values is at most 2^126, so dropping 19 digits is
  // enough to make it fit.
  for (int j = 0; j <= 38; ++j) {
    int128 v = j == 0 ? p : RoundDiv(p, kPow128.v[j], mode);
    if (v <= kMax && v >= kMin) return TFixed(static_cast<int64_t>(v), CheckScale(int64_t(s) - j));
  }
  OverflowError();
}

// The exact quotient A / B at Decimals, rounded once under mode.
TFixed fixed_detail::DivideGeneral(const TFixed& a, const TFixed& b, int decimals, TFixedRoundingMode mode) {
  if (b.Value == 0) ZeroDivideError();
  if (a.Value == kMin && b.Value == -1) RangeError();
  int16_t scale = CheckScale(decimals);
  if (a.Value == 0) return TFixed(0, scale);
  // A.Value * 10^e / B.Value
  int64_t e = int64_t(decimals) + b.Scale - a.Scale;
  // e is the power of ten that leaves the integer quotient at the wanted scale. For 1 / 0.5 at 2
  // decimals it is 2 + 1 - 0 = 3, and 1000 / 5 gives 200, which is 2.00.
  int128 n = a.Value, d = b.Value;
  // An overflow of the numerator already proves that the result cannot fit: at least 2^127 over a
  // divisor of at most 2^63 leaves 2^64 or more.
  if (e > 0) {
    // beyond 10^38 the quotient is far outside 64 bits
    if (e > 38 || __builtin_mul_overflow(n, kPow128.v[e], &n)) OverflowError();
  } else if (e < 0) {
    // For a negative e the divisor grows instead of the numerator being cut, so there is one
    // rounding: 12.345 / 1 at 1 decimal divides 12345 by 100. A divisor too large for 128 bits
    // leaves a quotient near zero, which RoundTiny settles.
    if (-e > 38 || __builtin_mul_overflow(d, kPow128.v[-e], &d))
      return TFixed(Narrow(RoundTiny(n, b.Value < 0 ? -1 : 1, mode)), scale);
  }
  return TFixed(Narrow(RoundDiv(n, d, mode)), scale);
}

int64_t FixedDiv(const TFixed& a, const TFixed& b) {
  return FixedDivide(a, b, 0, rmDown).Value;
}

TFixed FixedDivByInt(const TFixed& f, int64_t n) {
  if (n == 0) ZeroDivideError();
  // Dividing by a power of ten only raises the scale, which is exact: 12.34 / 100 keeps 1234 and
  // moves to scale 4.
  for (int k = 0; k <= 18; ++k)
    if (n == Pow10[k]) return TFixed(f.Value, CheckScale(int64_t(f.Scale) + k));
  // Other divisors go through a double, so the quotient has at most 15 significant digits: 1 / 3
  // gives 0.333333333333333. The quotient is taken of Value alone, so the scale of f is added
  // afterwards; 12.5 / 4 gives 31.25 at scale 2 and ends as 3125 at scale 3.
  TFixed q = ToFixed(static_cast<double>(f.Value) / static_cast<double>(n));
  return TFixed(q.Value, CheckScale(int64_t(q.Scale) + f.Scale));
}

TFixed fixed_detail::RoundToGeneral(const TFixed& f, int16_t decimals, TFixedRoundingMode mode) {
  // Asking for more decimals than the value has appends zeros, so 12 at 2 decimals becomes 1200.
  // Scales more than 18 apart raise, even for zero.
  return TFixed(ShiftDigits(f.Value, int(f.Scale) - int(decimals), mode), decimals);
}

TFixed FixedCompact(const TFixed& f, int minScale) {
  constexpr int lo = std::numeric_limits<int16_t>::min(), hi = std::numeric_limits<int16_t>::max();
  if (f.Value == 0) {
    // A zero has no last significant digit to stop at, so its scale is set directly: to minScale
    // within the 16-bit range, or to 0 when minScale is the lowest scale and so sets no real
    // bound.
    if (minScale == -32768) return TFixed(0, 0);
    return TFixed(0, static_cast<int16_t>(std::clamp(minScale, lo, hi)));
  }
  uint64_t m = fixed_detail::Magnitude(f.Value);
  // At most the digits above minScale may go: 1500 at scale 3 with minScale 1 becomes 15 at scale
  // 1. A value whose scale is already at or below minScale gets a limit of 0 and keeps its scale.
  int s = f.Scale - fixed_detail::StripZeros(m, std::max(int(f.Scale) - minScale, 0));
  return TFixed(f.Value < 0 ? int64_t(0 - m) : int64_t(m), static_cast<int16_t>(s));
}
