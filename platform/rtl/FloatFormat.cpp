// Float and currency to text (FloatToStrF, FormatFloat, CurrToStrF) and text to float.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"

namespace {

// A non-negative decimal: 0.D1D2... * 10^Exp; Digits has no leading or trailing zeros, empty for zero.
struct TDecimal {
  // 123.45 is "12345" with Exp 3, and 0.005 is "5" with Exp -2.
  std::string Digits;
  int Exp = 0;
};

// Trailing zeros can go without touching Exp, since the point is measured from the front. Zero
// ends up in one form, empty Digits and Exp 0, so callers test for it with Digits.empty().
void StripZeros(TDecimal& d) {
  while (!d.Digits.empty() && d.Digits.back() == '0')
    d.Digits.pop_back();
  if (d.Digits.empty()) d.Exp = 0;
}

// Keeps at most n significant digits, half away from zero.
void RoundDigits(TDecimal& d, int n) {
  if (static_cast<int>(d.Digits.size()) <= n) return;
  // A negative n means even the first digit lies at least two places right of the last kept
  // decimal, so the value rounds to zero.
  if (n < 0) {
    d.Digits.clear();
    d.Exp = 0;
    return;
  }
  // The first dropped digit alone decides, because a half goes away from zero. The index is valid:
  // the size is above n here.
  bool up = d.Digits[n] >= '5';
  d.Digits.resize(n);
  if (up) {
    int i = n - 1;
    // The carry runs left through nines. 0.996 kept to two digits turns "99" into "00", falls off
    // the front, becomes "10" with Exp 1, and is stripped to "1", which is 1.0.
    while (i >= 0 && d.Digits[i] == '9')
      d.Digits[i--] = '0';
    if (i >= 0) {
      ++d.Digits[i];
    } else {
      d.Digits.insert(d.Digits.begin(), '1');
      d.Digits.resize(std::max(n, 1));
      ++d.Exp;
    }
  }
  StripZeros(d);
}

// 18 significant digits of |v|, as the platform takes them before rounding.
TDecimal FromDouble(double v) {
  TDecimal d;
  // The sign is dropped here and passed beside the digits by the callers. They also filter out INF
  // and NAN first, whose text would have no 'e' to find below.
  v = std::fabs(v);
  if (v == 0) return d;
  char buf[64];
  // Precision 17 counts the digits after the point, so with the one before it there are 18.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 17);
  *r.ptr = 0;
  // strchr and atoi need the terminator set above, because to_chars writes none.
  char* e = std::strchr(buf, 'e');
  d.Digits += buf[0];
  d.Digits.append(buf + 2, e);
  // Scientific text has one digit before the point and TDecimal has none, hence the plus one:
  // 1.5e+00 becomes "15" with Exp 1.
  d.Exp = std::atoi(e + 1) + 1;
  StripZeros(d);
  return d;
}

TDecimal FromCurrency(Currency c) {
  TDecimal d;
  // Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude does not fit in
  // int64_t.
  uint64_t u = c.Value < 0 ? 0 - static_cast<uint64_t>(c.Value) : static_cast<uint64_t>(c.Value);
  if (u == 0) return d;
  d.Digits = std::to_string(u);
  // Value counts units of 1/10000, so the point sits four digits from the right: 15000 has five
  // digits, giving Exp 1 and, once stripped, "15", which is 1.5.
  d.Exp = static_cast<int>(d.Digits.size()) - 4;
  StripZeros(d);
  return d;
}

// Rounds to at most sig significant digits and at most frac decimals.
TDecimal Rounded(TDecimal d, int sig, int frac) {
  int n = sig;
  // Exp + frac is the number of digits down to the last wanted decimal: 12.345 with two decimals
  // keeps 2 + 2 digits and gives 12.35. INT_MAX means no decimal limit and must stay out of the
  // sum, which could overflow.
  if (frac != INT_MAX) n = std::min(n, d.Exp + frac);
  // The first digit is one place right of the last kept decimal. With two decimals, 0.006 becomes
  // "1" with Exp -1, which is 0.01, and 0.004 becomes zero.
  if (n == 0 && !d.Digits.empty()) { // only the first digit decides
    bool up = d.Digits[0] >= '5';
    d.Digits = up ? "1" : "";
    d.Exp = up ? d.Exp + 1 : 0;
    return d;
  }
  RoundDigits(d, n);
  return d;
}

// Positions outside the stored digits read as '0'. This supplies the zeros stripped from the end
// and, for negative i, those between the point and the first digit.
char Digit(const TDecimal& d, int i) {
  return i >= 0 && i < static_cast<int>(d.Digits.size()) ? d.Digits[i] : '0';
}

std::string Group(const std::string& intPart, const std::string& sep) {
  if (sep.empty() || intPart.size() <= 3) return intPart;
  std::string out;
  // The leading group takes what is left over from groups of three, so "1234567" starts with "1".
  // An exact multiple starts with a full group, or the text would begin with a separator.
  size_t first = intPart.size() % 3;
  if (first == 0) first = 3;
  out.append(intPart, 0, first);
  for (size_t i = first; i < intPart.size(); i += 3) {
    out += sep;
    out.append(intPart, i, 3);
  }
  return out;
}

// Digits "12" with Exp 4 gives "1200"; a value below 1 gives a single "0".
std::string IntPart(const TDecimal& d) {
  if (d.Exp <= 0) return "0";
  std::string s;
  for (int i = 0; i < d.Exp; ++i)
    s += Digit(d, i);
  return s;
}

// Index Exp + i is negative for small values and then yields zeros: 0.005 with three digits reads
// positions -2, -1 and 0 and gives "005". It truncates, so d must be rounded beforehand.
std::string FracPart(const TDecimal& d, int digits) {
  std::string s;
  for (int i = 0; i < digits; ++i)
    s += Digit(d, d.Exp + i);
  return s;
}

// minDigits pads but does not cut: 5 with two digits and plus gives "+05", while 123 stays "+123".
std::string ExpText(int e, int minDigits, bool plus) {
  std::string s = e < 0 ? "-" : (plus ? "+" : "");
  std::string n = std::to_string(e < 0 ? -e : e);
  if (static_cast<int>(n.size()) < minDigits) n.insert(0, minDigits - n.size(), '0');
  return s + n;
}

// Writes the digits without a sign, which the callers add. Rounding to precision must already be
// done; here precision just chooses between plain and scientific form.
std::string General(const TDecimal& d, int precision, int digits, const TFormatSettings& fs) {
  if (d.Digits.empty()) return "0";
  // 0.0001 has Exp -3 and stays plain, 0.00001 has Exp -4 and becomes "1E-5". With precision 15,
  // 1E15 has Exp 16 and is the first power of ten written scientifically.
  if (d.Exp > precision || d.Exp < -3) {
    std::string s(1, d.Digits[0]);
    if (d.Digits.size() > 1) {
      s += fs.DecimalSeparator;
      s.append(d.Digits, 1);
    }
    return s + "E" + ExpText(d.Exp - 1, digits, false);
  }
  std::string s = IntPart(d);
  // Digits left after the integer part: 12.5 has 3 - 2 = 1. For 1200 the result is negative and no
  // separator is written.
  int fracDigits = static_cast<int>(d.Digits.size()) - d.Exp;
  if (fracDigits > 0) s += fs.DecimalSeparator + FracPart(d, fracDigits);
  return s;
}

// number is the finished text of the absolute value, already grouped. Values outside the listed
// cases, 0 included, use the default layout: symbol in front, with parentheses when negative.
std::string Currencied(const std::string& number, bool negative, const TFormatSettings& fs) {
  const std::string& c = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
    case 1:
      return number + c;
    case 2:
      return c + " " + number;
    case 3:
      return number + " " + c;
    default:
      return c + number;
    }
  }
  const std::string& n = number;
  switch (fs.NegCurrFormat) {
  case 1:
    return "-" + c + n;
  case 2:
    return c + "-" + n;
  case 3:
    return c + n + "-";
  case 4:
    return "(" + n + c + ")";
  case 5:
    return "-" + n + c;
  case 6:
    return n + "-" + c;
  case 7:
    return n + c + "-";
  case 8:
    return "-" + n + " " + c;
  case 9:
    return "-" + c + " " + n;
  case 10:
    return n + " " + c + "-";
  case 11:
    return c + " " + n + "-";
  case 12:
    return c + " -" + n;
  case 13:
    return n + "- " + c;
  case 14:
    return "(" + c + " " + n + ")";
  case 15:
    return "(" + n + " " + c + ")";
  default:
    return "(" + c + n + ")";
  }
}

// raw holds unrounded digits of the absolute value. Each format rounds first and then checks for
// empty Digits, so a negative value that rounds to zero loses its minus.
std::string FormatDecimal(const TDecimal& raw, bool negative, TFloatFormat format, int precision, int digits,
                          const TFormatSettings& fs, int maxPrecision = 18) {
  // FromDouble produces at most 18 digits, which is the default limit; CurrToStrF raises it to 19
  // because an int64_t can have that many.
  precision = std::clamp(precision, 1, maxPrecision);
  switch (format) {
  case ffExponent: {
    TDecimal d = Rounded(raw, precision, INT_MAX);
    std::string s = negative && !d.Digits.empty() ? "-" : "";
    s += Digit(d, 0);
    // The mantissa is padded to exactly precision digits: 1.5 with precision 3 and two exponent
    // digits gives "1.50E+00".
    if (precision > 1) {
      s += fs.DecimalSeparator;
      for (int i = 1; i < precision; ++i)
        s += Digit(d, i);
    }
    return s + "E" + ExpText(d.Digits.empty() ? 0 : d.Exp - 1, std::clamp(digits, 0, 4), true);
  }
  case ffFixed:
  case ffNumber:
  case ffCurrency: {
    digits = std::clamp(digits, 0, 18);
    // The integer part needs more digits than precision allows, so General writes it in scientific
    // form, without grouping or currency text: 1234567 with precision 5 gives "1.2346E6".
    if (raw.Exp > precision && !raw.Digits.empty()) {
      TDecimal d = Rounded(raw, precision, INT_MAX);
      return (negative ? "-" : "") + General(d, precision, 0, fs);
    }
    // Both limits apply, and decimals beyond precision print as zeros: 1234.567 with precision 5
    // and three decimals gives "1234.600".
    TDecimal d = Rounded(raw, precision, digits);
    std::string s = IntPart(d);
    if (format != ffFixed) s = Group(s, fs.ThousandSeparator);
    if (digits > 0) s += fs.DecimalSeparator + FracPart(d, digits);
    // Tested after rounding, so -0.004 with two decimals prints "0.00".
    bool neg = negative && !d.Digits.empty();
    if (format == ffCurrency) return Currencied(s, neg, fs);
    return neg ? "-" + s : s;
  }
  default: {
    // General format: precision limits the significant digits, while digits is the minimum length
    // of the exponent.
    TDecimal d = Rounded(raw, precision, INT_MAX);
    std::string s = General(d, precision, std::clamp(digits, 0, 4), fs);
    return negative && !d.Digits.empty() ? "-" + s : s;
  }
  }
}

// Format and mask do not apply to these values. ParseFloat accepts the same words back.
std::string NonFinite(double v) {
  if (std::isnan(v)) return "NAN";
  return v < 0 ? "-INF" : "INF";
}

// ---- FormatFloat masks ----

// Splits at ';' outside quotes.
std::vector<std::string_view> Sections(std::string_view f) {
  std::vector<std::string_view> out;
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (quote) {
      // Only the quote character that opened the text closes it, so the other kind can stand
      // inside as a literal.
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      out.push_back(f.substr(start, i - start));
      start = i + 1;
    }
  }
  // The tail is added even when empty, so there is at least one entry and ApplyMask can read
  // sections[0]. The views point into f and must not outlive it.
  out.push_back(f.substr(start));
  return out;
}

// Layout of one mask section, counted before output because the first placeholder must know how
// many follow. "#,##0.00" gives IntCount 4, IntForced 1, FracCount 2, FracForced 2 and Thousands.
struct TMask {
  int IntCount = 0;   // placeholders before the decimal point
  int IntForced = 0;  // of them, from the first '0' on
  int FracCount = 0;  // placeholders after it
  int FracForced = 0; // up to and including the last '0'
  bool Thousands = false;
  bool Scientific = false;
  bool ExpPlus = false;
  // Zeros after the exponent sign, at most four; the minimum length passed to ExpText.
  int ExpDigits = 0;
};

TMask Analyse(std::string_view f) {
  TMask m;
  bool point = false;
  char quote = 0;
  int firstZero = -1;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '0' || c == '#') {
      if (point) {
        ++m.FracCount;
        // The latest '0' wins, so a '#' before it is forced too: "0.0#0#" has FracCount 4 and
        // FracForced 3.
        if (c == '0') m.FracForced = m.FracCount;
      } else {
        if (c == '0' && firstZero < 0) firstZero = m.IntCount;
        ++m.IntCount;
      }
    } else if (c == '.') {
      point = true;
    } else if (c == ',') {
      // A comma turns on grouping wherever it stands before the exponent; its own position has no
      // effect.
      m.Thousands = true;
    } else if ((c == 'E' || c == 'e') && i + 1 < f.size() && (f[i + 1] == '+' || f[i + 1] == '-')) {
      m.Scientific = true;
      m.ExpPlus = f[i + 1] == '+';
      size_t j = i + 2;
      while (j < f.size() && f[j] == '0')
        ++j;
      m.ExpDigits = std::min<int>(static_cast<int>(j - i - 2), 4);
      break;
    }
  }
  // Everything from the first '0' to the point is forced, so "0##" prints at least three digits.
  m.IntForced = firstZero < 0 ? 0 : m.IntCount - firstZero;
  return m;
}

// Renders the section for |value| (the digits d already rounded for this mask); exponent as decided.
std::string Render(std::string_view f, const TMask& m, const TDecimal& d, int exponent, bool negative,
                   const TFormatSettings& fs) {
  // Integer and fraction digits of the mantissa.
  int intExp = m.Scientific ? m.IntCount : d.Exp;
  // A scientific mask puts IntCount digits before the point whatever Exp is; ApplyMask compensates
  // in the exponent. 1234.5 with "00.0E+0" gives "12.3E+2".
  std::string intDigits;
  for (int i = 0; i < intExp; ++i)
    intDigits += Digit(d, i);
  // Leading zeros arise here from a zero value in a scientific mask. They are removed so that
  // IntForced decides how many zeros appear.
  while (!intDigits.empty() && intDigits[0] == '0')
    intDigits.erase(0, 1);
  std::string fracDigits;
  for (int i = 0; i < m.FracCount; ++i)
    fracDigits += Digit(d, intExp + i);
  int shownFrac = static_cast<int>(fracDigits.size());
  // Optional decimals lose their trailing zeros down to the last forced one: 1.5 with "0.0##"
  // shows one decimal.
  while (shownFrac > m.FracForced && fracDigits[shownFrac - 1] == '0')
    --shownFrac;
  fracDigits.resize(shownFrac);

  int len = static_cast<int>(intDigits.size());
  int total = std::max(len, m.IntForced); // integer digits to print
  std::string out = negative ? "-" : "";
  // The separator follows positions 4, 7 and so on, and padding zeros are grouped too: 7 with
  // "0,000" gives "0,007".
  auto putInt = [&](int position) { // position counts from the decimal point, 1-based
    out += position <= len ? intDigits[len - position] : '0';
    if (m.Thousands && position > 1 && (position - 1) % 3 == 0) out += fs.ThousandSeparator;
  };
  int placeholder = 0, fracIndex = 0;
  bool point = false;
  char quote = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        out += c;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '0' || c == '#') {
      if (!point) {
        // The first placeholder also prints the digits that exceed the mask, so no integer digits
        // are lost: 12345 with "00-00" gives "123-45".
        int position = m.IntCount - placeholder++;
        if (placeholder == 1)
          for (int p = total; p > m.IntCount; --p)
            putInt(p);
        // A position above total is an unfilled '#' and prints nothing.
        if (position <= total) putInt(position);
      } else if (fracIndex < shownFrac) {
        out += fracDigits[fracIndex++];
      }
    } else if (c == '.') {
      // With no placeholder before the point, the integer digits are written here: 12.5 with ".00"
      // gives "12.50", and 0.5 gives ".50".
      if (!point && m.IntCount == 0)
        for (int p = total; p >= 1; --p)
          putInt(p);
      // No separator without decimals to follow: 3 with "0.##" gives "3".
      if (!point && shownFrac > 0) out += fs.DecimalSeparator;
      point = true;
    } else if (c == ',') {
      // grouping only
    } else if ((c == 'E' || c == 'e') && i + 1 < f.size() && (f[i + 1] == '+' || f[i + 1] == '-')) {
      out += c;
      out += ExpText(exponent, m.ExpDigits, m.ExpPlus);
      // Skips the sign and the counted zeros; the loop below also drops zeros beyond the four that
      // Analyse counts.
      i += 1 + m.ExpDigits;
      while (i + 1 < f.size() && f[i + 1] == '0')
        ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// Common form of a double and a Currency, so that ApplyMask serves both. Negative can be set for
// -0.0, so it counts only together with non-empty Raw digits.
struct TFloatSource {
  TDecimal Raw;
  bool Negative = false;
};

// Picks the section by sign and zero, rounds to what its placeholders can show, and renders it.
// The sections are positive, negative and zero; a missing or empty one falls back to the first.
std::string ApplyMask(std::string_view format, const TFloatSource& v, const TFormatSettings& fs) {
  std::vector<std::string_view> sections = Sections(format);
  bool isZero = v.Raw.Digits.empty();
  std::string_view sec = sections[0];
  bool sign = false;
  // A negative section replaces the minus and must bring its own marks: -1.5 with "0.00;(0.00)"
  // gives "(1.50)".
  if (v.Negative && !isZero) {
    if (sections.size() >= 2 && !sections[1].empty())
      sec = sections[1];
    else
      sign = true;
  } else if (isZero && sections.size() >= 3 && !sections[2].empty()) {
    sec = sections[2];
  }
  TMask m = Analyse(sec);
  TDecimal d;
  int exponent = 0;
  if (m.Scientific) {
    d = Rounded(v.Raw, std::max(m.IntCount + m.FracCount, 1), INT_MAX);
    // Taken after rounding, which can raise Exp: 9.96 with "0.0E+0" rounds to 10 and gives
    // "1.0E+1".
    exponent = d.Digits.empty() ? 0 : d.Exp - m.IntCount;
  } else {
    d = Rounded(v.Raw, 19, m.FracCount); // 19: every digit of a Currency
  }
  // A value that rounds to zero takes the zero section and no sign.
  if (d.Digits.empty() && !isZero) {
    if (sections.size() >= 3 && !sections[2].empty() && sec != sections[2]) {
      sec = sections[2];
      // Render relies on the counts of the section it walks, so they are taken again; d is zero
      // already and needs no second rounding.
      m = Analyse(sec);
    }
    sign = false;
  }
  return Render(sec, m, d, exponent, sign, fs);
}

// Returns false without touching value when the text is not a number or is too large. Surrounding
// blanks are trimmed first.
bool ParseFloat(std::string_view s, double& value, char decimal) {
  std::string t = Trim(s);
  std::string_view v = t;
  if (v.empty()) return false;
  bool neg = false;
  std::string_view body = v;
  // The sign is handled here because from_chars does not accept a leading plus.
  if (body[0] == '+' || body[0] == '-') {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  if (SameText(body, "INF") || SameText(body, "INFINITY")) {
    value = neg ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  if (SameText(body, "NAN")) {
    value = std::nan("");
    return true;
  }
  // Normalise to the C form: digits, '.', exponent.
  std::string c;
  c.reserve(body.size() + 1);
  size_t i = 0;
  int digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9')
    c += body[i++], ++digits;
  if (i < body.size() && body[i] == decimal) {
    c += '.';
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9')
      c += body[i++], ++digits;
  }
  // One digit on either side of the separator is enough: "5." and ".5" pass, "." and "+" fail.
  if (digits == 0) return false;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    c += 'e';
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) c += body[i++];
    size_t start = i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9')
      c += body[i++];
    if (i == start) return false;
  }
  // Whatever is left over makes the text invalid, thousand separators included.
  if (i != body.size()) return false;
  double r;
  // from_chars ignores the locale, which is why the separator was rewritten as '.'.
  auto res = std::from_chars(c.data(), c.data() + c.size(), r);
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow is zero; overflow is an error.
    size_t e = c.find('e');
    // from_chars reports both ends of the range alike, so the exponent's sign is consulted:
    // "1e-400" gives zero, "1e400" fails.
    if (e != std::string::npos && c[e + 1] == '-') {
      value = neg ? -0.0 : 0.0;
      return true;
    }
    return false;
  }
  if (res.ec != std::errc() || res.ptr != c.data() + c.size()) return false;
  value = neg ? -r : r;
  return true;
}

// Exact decimal text to 1/10000 units, half to even beyond the fourth decimal.
bool ParseCurrency(std::string_view s, Currency& out, char decimal) {
  std::string t = Trim(s);
  std::string_view v = t;
  bool neg = false;
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
    neg = v[0] == '-';
    v.remove_prefix(1);
  }
  std::string digits;
  // Number of digits before the separator, -1 while none was seen. A second separator ends the
  // loop and fails the check for leftover text.
  int pointPos = -1;
  size_t i = 0;
  for (; i < v.size(); ++i) {
    char c = v[i];
    if (c >= '0' && c <= '9')
      digits += c;
    else if (c == decimal && pointPos < 0)
      pointPos = static_cast<int>(digits.size());
    else
      break;
  }
  if (digits.empty()) return false;
  long exp10 = 0;
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) eneg = v[i++] == '-';
    size_t start = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') {
      exp10 = exp10 * 10 + (v[i++] - '0');
      // The cap keeps exp10 from overflowing and the multiplication loop short.
      if (exp10 > 100000) return false;
    }
    if (i == start) return false;
    if (eneg) exp10 = -exp10;
  }
  if (i != v.size()) return false;
  if (pointPos < 0) pointPos = static_cast<int>(digits.size());
  // value = digits * 10^(exp10 - (len - pointPos)); want units of 10^-4.
  long shift = exp10 - static_cast<long>(digits.size() - pointPos) + 4;
  __int128 acc = 0;
  // One above INT64_MAX, because that magnitude is valid for a negative amount; the final range
  // check refuses it for a positive one. Checking after every step keeps acc far inside 128 bits.
  const __int128 limit = static_cast<__int128>(INT64_MAX) + 1;
  size_t keep = digits.size();
  if (shift < 0) keep = static_cast<long>(digits.size()) + shift > 0 ? digits.size() + shift : 0;
  for (size_t k = 0; k < keep; ++k) {
    acc = acc * 10 + (digits[k] - '0');
    if (acc > limit) return false;
  }
  if (shift > 0) {
    for (long k = 0; k < shift; ++k) {
      acc *= 10;
      if (acc > limit) return false;
    }
  } else if (keep < digits.size()) {
    char first = digits[keep];
    bool restNonZero = digits.find_first_not_of('0', keep + 1) != std::string::npos;
    // An exact half goes to the even unit: "0.00015" leaves acc 1, odd, and becomes 2 units, while
    // "0.00025" stays at 2. Any non-zero digit after the 5 rounds up.
    bool up = first > '5' || (first == '5' && (restNonZero || (acc & 1)));
    if (up) ++acc;
  }
  if (neg) acc = -acc;
  if (acc > INT64_MAX || acc < INT64_MIN) return false;
  out.Value = static_cast<int64_t>(acc);
  return true;
}

// Shared by StrToFloat and StrToCurr; it does not return, so their result is not read after a
// failed parse.
[[noreturn]] void BadFloat(std::string_view s) {
  throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
}

} // namespace

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings) {
  if (!std::isfinite(value)) return NonFinite(value);
  return FormatDecimal(FromDouble(value), std::signbit(value), format, precision, digits, settings);
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(value, format, precision, digits, FormatSettings());
}

std::string FloatToStr(double value, const TFormatSettings& settings) {
  // Fifteen digits hide binary noise: 0.1 is held as "100000000000000006" and rounds back to
  // "0.1".
  return FloatToStrF(value, ffGeneral, 15, 0, settings);
}
std::string FloatToStr(double value) {
  return FloatToStr(value, FormatSettings());
}

std::string FormatFloat(std::string_view format, double value, const TFormatSettings& settings) {
  if (!std::isfinite(value)) return NonFinite(value);
  TFloatSource v{FromDouble(value), std::signbit(value)};
  // From 1E18 upwards the mask is ignored and the general format is used; FromDouble has no more
  // than 18 digits to fill it with.
  if (format.empty() || v.Raw.Exp > 18) return FloatToStrF(value, ffGeneral, 15, 0, settings);
  return ApplyMask(format, v, settings);
}
std::string FormatFloat(std::string_view format, double value) {
  return FormatFloat(format, value, FormatSettings());
}

std::string FormatCurr(std::string_view format, Currency value, const TFormatSettings& settings) {
  if (format.empty()) return CurrToStr(value, settings);
  // No size check is needed: 19 digits with four decimals give an Exp of at most 15.
  return ApplyMask(format, TFloatSource{FromCurrency(value), value.Value < 0}, settings);
}
std::string FormatCurr(std::string_view format, Currency value) {
  return FormatCurr(format, value, FormatSettings());
}

std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& settings) {
  TDecimal d = FromCurrency(value);
  bool neg = value.Value < 0;
  if (format == ffGeneral || format == ffExponent) {
    if (format == ffGeneral) { // every digit, never scientific
      // Exp lies between -3 and 15 for a Currency, so with precision 19 General stays in plain
      // form. The digits argument has no effect here.
      std::string s = General(d, 19, 0, settings);
      return neg ? "-" + s : s;
    }
    return FormatDecimal(d, neg, format, 18, digits, settings);
  }
  return FormatDecimal(d, neg, format, 19, digits, settings, 19);
}

std::string CurrToStrF(Currency value, TFloatFormat format, int digits) {
  return CurrToStrF(value, format, digits, FormatSettings());
}
std::string CurrToStr(Currency value, const TFormatSettings& settings) {
  return CurrToStrF(value, ffGeneral, 0, settings);
}
std::string CurrToStr(Currency value) {
  return CurrToStr(value, FormatSettings());
}

bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& settings) {
  // Only the decimal separator is taken from the settings.
  return ParseFloat(s, value, settings.DecimalSeparator);
}
bool TryStrToFloat(std::string_view s, double& value) {
  return TryStrToFloat(s, value, FormatSettings());
}

double StrToFloat(std::string_view s, const TFormatSettings& settings) {
  double v;
  if (!TryStrToFloat(s, v, settings)) BadFloat(s);
  return v;
}
double StrToFloat(std::string_view s) {
  return StrToFloat(s, FormatSettings());
}

double StrToFloatDef(std::string_view s, double def, const TFormatSettings& settings) {
  double v;
  // The words for infinity and NAN parse successfully, so they come back as such and not as def.
  return TryStrToFloat(s, v, settings) ? v : def;
}
double StrToFloatDef(std::string_view s, double def) {
  return StrToFloatDef(s, def, FormatSettings());
}

bool TryStrToCurr(std::string_view s, Currency& value, const TFormatSettings& settings) {
  // Works on the decimal text without passing through a double, so "0.1" is exactly 1000 units. An
  // amount out of range returns false and leaves value unchanged.
  return ParseCurrency(s, value, settings.DecimalSeparator);
}
bool TryStrToCurr(std::string_view s, Currency& value) {
  return TryStrToCurr(s, value, FormatSettings());
}

Currency StrToCurr(std::string_view s, const TFormatSettings& settings) {
  Currency c;
  if (!TryStrToCurr(s, c, settings)) BadFloat(s);
  return c;
}
Currency StrToCurr(std::string_view s) {
  return StrToCurr(s, FormatSettings());
}
