#pragma once
// Decimal fixed-point numbers: Value / 10^Scale with exact arithmetic on the 64-bit value.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/SysUtils.h"

class Variant;

enum TFixedRoundingMode : uint8_t {
  rmNone,     // a non-zero dropped part raises "Rounding is necessary"
  rmCeiling,  // towards plus infinity
  rmDown,     // towards zero
  rmFloor,    // towards minus infinity
  rmUp,       // away from zero
  rmHalfDown, // nearest, half towards zero
  rmHalfEven, // nearest, half to even
  rmHalfUp    // nearest, half away from zero
};

#pragma pack(push, 1)
struct TFixed {
  int64_t Value = 0;
  int16_t Scale = 0;

  constexpr TFixed() = default;
  constexpr TFixed(int64_t value, int16_t scale) : Value(value), Scale(scale) {}
  constexpr TFixed(int64_t value) : Value(value) {}
  constexpr TFixed(int value) : Value(value) {}
  constexpr TFixed(long long value) : Value(static_cast<int64_t>(value)) {}
  TFixed(double value);
  TFixed(Currency value);
  explicit TFixed(const Variant& value);
  TFixed(std::string_view text, const TFormatSettings& settings);
  explicit TFixed(std::string_view text);

  static constexpr TFixed Create(int64_t value, int16_t scale) { return TFixed(value, scale); }
  static constexpr TFixed Zero() { return TFixed(); }

  int64_t AsInt64() const;
  void SetAsInt64(int64_t value) {
    Value = value;
    Scale = 0;
  }
  std::string ToString() const;

  explicit operator int64_t() const;
  explicit operator int32_t() const;
  explicit operator double() const;
  explicit operator Currency() const;
  operator Variant() const;

  TFixed& operator++();
  TFixed operator++(int);
  TFixed& operator--();
  TFixed operator--(int);
  TFixed& operator+=(const TFixed& b);
  TFixed& operator-=(const TFixed& b);
  TFixed& operator*=(const TFixed& b);
};
#pragma pack(pop)
static_assert(sizeof(TFixed) == 10, "TFixed is a packed 10-byte record");

// Powers of ten 10^0..10^18; any other exponent raises the scale error.
int64_t FixedPower10(int k);

// Construction
constexpr TFixed ToFixed(int64_t value, int16_t scale) {
  return TFixed(value, scale);
}
constexpr TFixed ToFixed(int64_t value) {
  return TFixed(value, 0);
}
inline TFixed ToFixed(int value) {
  return TFixed(int64_t(value), 0);
}
TFixed ToFixed(Currency value);
TFixed ToFixed(double value, int scale);
TFixed ToFixed(double value);

// Text out
std::string FormatAsNumber(std::string_view digits, int scale, int decimals, bool thousandSeparators,
                           const TFormatSettings& settings);
std::string FixedToStr(const TFixed& f, const TFormatSettings& settings, bool thousandSeparators,
                       int decimals = -1);
std::string FixedToStr(const TFixed& f, const TFormatSettings& settings);
std::string FixedToStr(const TFixed& f);

// Text in
TFixed StrToFixed(std::string_view text, const TFormatSettings& settings);
TFixed StrToFixed(std::string_view text);
// Length bytes from the 0-based position start; the error quotes the buffer from its beginning.
TFixed StrToFixed(const char* buffer, int start, int length, const TFormatSettings& settings);
TFixed StrToFixed(const char* buffer, int start, int length);
bool TryStrToFixed(std::string_view text, TFixed& f, const TFormatSettings& settings);
bool TryStrToFixed(std::string_view text, TFixed& f);
TFixed StrToFixedDef(std::string_view text, const TFixed& def, const TFormatSettings& settings);
TFixed StrToFixedDef(std::string_view text, const TFixed& def);

// Conversions and tests
int64_t FixedToInt64(const TFixed& f);
int64_t FixedToCurrency(const TFixed& f); // the raw count of ten-thousandths
double FixedToDouble(const TFixed& f);
int64_t FixedRound(const TFixed& f);
int64_t FixedTrunc(const TFixed& f);
inline bool FixedIsZero(const TFixed& f) {
  return f.Value == 0;
}
inline bool FixedSameValue(const TFixed& a, const TFixed& b) {
  return a.Value == b.Value && a.Scale == b.Scale;
}
int FixedCompareValue(const TFixed& a, const TFixed& b);
TFixed FixedMin(const TFixed& a, const TFixed& b);
TFixed FixedMax(const TFixed& a, const TFixed& b);

// Arithmetic
TFixed FixedNegative(const TFixed& f);
inline TFixed FixedPositive(const TFixed& f) {
  return f;
}
TFixed FixedAbs(const TFixed& f);
TFixed FixedAdd(const TFixed& a, const TFixed& b);
TFixed FixedSubtract(const TFixed& a, const TFixed& b);
TFixed FixedMultiply(const TFixed& a, const TFixed& b);
TFixed FixedMultiply(const TFixed& a, const TFixed& b, int decimals, TFixedRoundingMode mode,
                     bool forceScale = false);
TFixed FixedDivide(const TFixed& a, const TFixed& b, int decimals, TFixedRoundingMode mode);
int64_t FixedDiv(const TFixed& a, const TFixed& b);
TFixed FixedDivByInt(const TFixed& f, int64_t n);
TFixed FixedRoundTo(const TFixed& f, int16_t decimals, TFixedRoundingMode mode);
TFixed FixedCompact(const TFixed& f, int minScale = -32768);

// Operators: comparisons are numeric (1.5 == 1.50)
inline bool operator==(const TFixed& a, const TFixed& b) {
  return FixedCompareValue(a, b) == 0;
}
inline bool operator!=(const TFixed& a, const TFixed& b) {
  return FixedCompareValue(a, b) != 0;
}
inline bool operator<(const TFixed& a, const TFixed& b) {
  return FixedCompareValue(a, b) < 0;
}
inline bool operator<=(const TFixed& a, const TFixed& b) {
  return FixedCompareValue(a, b) <= 0;
}
inline bool operator>(const TFixed& a, const TFixed& b) {
  return FixedCompareValue(a, b) > 0;
}
inline bool operator>=(const TFixed& a, const TFixed& b) {
  return FixedCompareValue(a, b) >= 0;
}
inline TFixed operator-(const TFixed& f) {
  return FixedNegative(f);
}
inline TFixed operator+(const TFixed& f) {
  return f;
}
inline TFixed operator+(const TFixed& a, const TFixed& b) {
  return FixedAdd(a, b);
}
inline TFixed operator-(const TFixed& a, const TFixed& b) {
  return FixedSubtract(a, b);
}
inline TFixed operator*(const TFixed& a, const TFixed& b) {
  return FixedMultiply(a, b);
}
// Integer division: the quotient truncated towards zero.
inline int64_t IntDiv(const TFixed& a, const TFixed& b) {
  return FixedDiv(a, b);
}
inline int64_t Round(const TFixed& f) {
  return FixedRound(f);
}
inline int64_t Trunc(const TFixed& f) {
  return FixedTrunc(f);
}
