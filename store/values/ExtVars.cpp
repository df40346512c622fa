/*
 * Compares variants across kinds and turns them into text and back. VarToText picks a layout by
 * kind, and TextToVar reads those layouts by trying a date, then a time of day, then a number, and
 * keeping the text itself when none fits. The number step writes its candidate again with
 * VarToText and accepts it only on an exact match, so a change to a number's layout also changes
 * which texts are read as numbers.
 */
#include "store/values/ExtVars.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "store/values/Fixed.h"

namespace {

std::string General(double value, int digits) {
  static const TFormatSettings invariant = [] {
    TFormatSettings fs = TFormatSettings::Invariant();
    fs.DecimalSeparator = '.';
    fs.ThousandSeparator.clear();
    return fs;
  }();
  return FloatToStrF(value, ffGeneral, digits, 0, invariant);
}

// The exact decimal of the currency count: a double would show binary noise at 18 digits.
std::string CurrencyText(int64_t raw) {
  // With four decimals written at this scale, the zero loop stops at the point at the latest and
  // leaves whole digits alone: 12500 gives "1.2500" and then "1.25", while 1000000 gives
  // "100.0000", "100." and finally "100".
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.DecimalSeparator = '.';
  std::string s = FixedToStr(TFixed(raw, 4), fs, false, -1);
  while (s.back() == '0')
    s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

std::string Two(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

std::string Four(int v) {
  std::string s = std::to_string(v);
  while (s.size() < 4)
    s = "0" + s;
  return s;
}

std::string DateText(double value) {
  double day = std::trunc(value);
  double time = value - day;
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  std::string date = Four(y) + "-" + Two(mo) + "-" + Two(d);
  std::string clock = Two(h) + ":" + Two(mi) + ":" + Two(s);
  if (day > 0) return time > 0 ? date + "T" + clock : date;
  return clock;
}

// Reads exactly n digits and checks the bounds itself, so callers may probe a short text at any
// position. The value is meaningful only when the result is true.
bool Digits(std::string_view s, size_t at, size_t n, int& value) {
  if (at + n > s.size()) return false;
  value = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

// hh:nn:ss over the whole of s.
bool ReadTime(std::string_view s, double& time) {
  int h, m, sec;
  if (s.size() != 8 || !Digits(s, 0, 2, h) || s[2] != ':' || !Digits(s, 3, 2, m) || s[5] != ':' ||
      !Digits(s, 6, 2, sec))
    return false;
  return TryEncodeTime(h, m, sec, 0, time);
}

// A date at the start of s; length gets the characters read.
bool ReadDate(std::string_view s, double& date, size_t& length) {
  constexpr std::string_view today = "%today%";
  // The token only has to start the text, so TextToVar can still read a time after it, as in
  // "%today% 08:00:00".
  if (s.size() >= today.size() && SameText(s.substr(0, today.size()), today)) {
    date = Date();
    length = today.size();
    return true;
  }
  int y, m, d;
  auto sep = [&](size_t i) { return i < s.size() && (s[i] == '-' || s[i] == '.'); };
  if (!Digits(s, 0, 4, y) || !sep(4) || !Digits(s, 5, 2, m) || !sep(7) || !Digits(s, 8, 2, d)) return false;
  if (!TryEncodeDate(y, m, d, date)) return false;
  length = 10;
  return true;
}

// The text must not be empty, because its first character is read at once; TextToVar returns Null
// for an empty one beforehand.
Variant NumberOrText(std::string_view text) {
  Variant asText(text);
  char first = text[0];
  if (!(first == '+' || first == '-' || (first >= '0' && first <= '9'))) return asText;
  if (text.back() == ' ' || std::isspace(static_cast<unsigned char>(text.back()))) return asText;
  // from_chars takes a minus sign but no plus, so the plus is removed here.
  std::string_view body = text[0] == '+' ? text.substr(1) : text;
  if (body.empty() || body[0] == '+') return asText;
  double x;
  auto r = std::from_chars(body.data(), body.data() + body.size(), x, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != body.data() + body.size() || !std::isfinite(x)) return asText;
  int32_t i;
  // A second parse separates the kinds: "42" becomes a 32-bit integer, while "3000000000" is out
  // of range and "1.5" stops at the point, so both stay Double.
  auto ri = std::from_chars(body.data(), body.data() + body.size(), i);
  Variant result = ri.ec == std::errc() && ri.ptr == body.data() + body.size() ? Variant(i) : Variant(x);
  // Only a text that is written back unchanged counts as a number. "007" would come back as "7",
  // so it stays text and keeps its zeros.
  return VarToText(result) == text ? result : asText;
}

} // namespace

bool VarEqual(const Variant& a, const Variant& b) {
  try {
    if (a.IsEmpty() || a.IsNull() || b.IsEmpty() || b.IsNull() || a.VType() == b.VType())
      return VarSameValue(a, b);
    // Only b is converted, so swapping the arguments can change the outcome. A failed conversion
    // raises and ends as false below.
    return VarSameValue(a, VarAsType(b, a.VType()));
  } catch (...) {
    return false;
  }
}

bool VarEqual(const Variant& a, const Variant* items, int high) {
  for (int i = 0; i <= high; ++i)
    if (VarEqual(a, items[i])) return true;
  return false;
}

bool VarAssigned(const Variant& v) {
  return !v.IsEmpty() && !v.IsNull();
}

std::string VarToText(const Variant& v) {
  try {
    switch (v.VType()) {
    case varEmpty:
    case varNull:
      return {};
    case varSingle:
      return General(v.Data().VSingle, 8);
    case varDouble:
      return General(v.Data().VDouble, 16);
    case varCurrency:
      return CurrencyText(v.Data().VCurrency);
    case varDate:
      return DateText(v.Data().VDate);
    case varBoolean:
      return v.Data().VBoolean ? "1" : "0";
    default:
      return VarToStr(v);
    }
  } catch (...) {
    return {};
  }
}

Variant TextToVar(std::string_view text) {
  if (text.empty()) return Null();
  double date = 0, time = 0;
  size_t length = 0;
  // Once a date has been read at the start, a remainder that is no time makes the whole a text;
  // the number step is not tried.
  if (ReadDate(text, date, length)) {
    if (length == text.size()) return Variant::FromDate(date);
    char c = text[length];
    if ((c == ' ' || c == 'T') && ReadTime(text.substr(length + 1), time))
      return Variant::FromDate(date + time);
    return Variant(text);
  }
  if (ReadTime(text.substr(0, 8), time)) {
    if (text.size() == 8) return Variant::FromDate(time);
    return Variant(text);
  }
  return NumberOrText(text);
}
