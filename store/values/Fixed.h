#pragma once
// Decimal fixed-point numbers: Value / 10^Scale with exact arithmetic on the 64-bit value.
#include <algorithm>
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
TFixed FixedSubtract(const TFixed& a, const TFixed& b);
TFixed FixedMultiply(const TFixed& a, const TFixed& b);
int64_t FixedDiv(const TFixed& a, const TFixed& b);
TFixed FixedDivByInt(const TFixed& f, int64_t n);
TFixed FixedCompact(const TFixed& f, int minScale = -32768);

// The hot operations compute in 64 bits where that is exact and leave everything else (128-bit
// products and quotients, overflow, errors) to the general forms.
namespace fixed_detail {

inline constexpr int64_t Pow10[19] = {1,
                                      10,
                                      100,
                                      1000,
                                      10000,
                                      100000,
                                      1000000,
                                      10000000,
                                      100000000,
                                      1000000000,
                                      10000000000,
                                      100000000000,
                                      1000000000000,
                                      10000000000000,
                                      100000000000000,
                                      1000000000000000,
                                      10000000000000000,
                                      100000000000000000,
                                      1000000000000000000};

[[noreturn]] void RoundingError();

// Whether the truncated quotient q (remainder non-zero) moves one step towards the true quotient,
// whose sign is s; half is the sign of 2|r| - |d|. The general forms round through it.
template <class T> bool RoundAway(TFixedRoundingMode mode, T q, int half, int s) {
  switch (mode) {
  case rmNone:
    RoundingError();
  case rmCeiling:
    return s > 0;
  case rmDown:
    return false;
  case rmFloor:
    return s < 0;
  case rmUp:
    return true;
  case rmHalfDown:
  case rmHalfEven:
  case rmHalfUp:
    if (half != 0) return half > 0;
    if (mode == rmHalfUp) return true;
    if (mode == rmHalfDown) return false;
    return (q & 1) != 0;
  }
  return false;
}

// n / d rounded under mode; d != 0, |d| representable and n / d not overflowing.
template <class T> T RoundDiv(T n, T d, TFixedRoundingMode mode) {
  T q = n / d;
  T r = n % d;
  if (r == 0) return q;
  int s = ((n < 0) == (d < 0)) ? 1 : -1;
  T ar = r < 0 ? -r : r, ad = d < 0 ? -d : d;
  T rest = ad - ar; // 2|r| vs |d| without overflowing
  int half = ar > rest ? 1 : ar < rest ? -1 : 0;
  if (RoundAway(mode, q, half, s)) q += s;
  return q;
}

TFixed AddGeneral(const TFixed& a, const TFixed& b);
// v with up to limit trailing zeros dropped from its scale (limit of them for a zero v).
TFixed AddStripped(int64_t v, int scale, int limit);
TFixed MultiplyGeneral(const TFixed& a, const TFixed& b, int decimals, TFixedRoundingMode mode, bool forceScale);
TFixed DivideGeneral(const TFixed& a, const TFixed& b, int decimals, TFixedRoundingMode mode);
TFixed RoundToGeneral(const TFixed& f, int16_t decimals, TFixedRoundingMode mode);

inline bool IsScale(int64_t s) {
  return s >= -32768 && s <= 32767;
}

inline uint64_t Magnitude(int64_t v) {
  return v < 0 ? 0 - uint64_t(v) : uint64_t(v);
}

// Unsigned n / 10^k for n <= 2^63 and 1 <= k <= 18 by a multiply and a shift: M = floor(2^(63+L) / 10^k)
// + 1 with L = ceil(log2 10^k) gives the exact quotient for every such n (the rounding error stays
// below 1 / 10^k).
struct TPow10Reciprocal {
  uint64_t M[19];
  uint8_t Shift[19];
  constexpr TPow10Reciprocal() : M{}, Shift{} {
    for (int k = 1; k <= 18; ++k) {
      unsigned __int128 d = uint64_t(Pow10[k]);
      int l = 0;
      while ((unsigned __int128)1 << l < d)
        ++l;
      unsigned __int128 m = ((unsigned __int128)1 << (63 + l)) / d + 1;
      if (m >> 64) throw "reciprocal wider than 64 bits"; // fails the constant evaluation
      M[k] = uint64_t(m);
      Shift[k] = uint8_t(l - 1);
    }
  }
};
inline constexpr TPow10Reciprocal Pow10Reciprocal{};

inline uint64_t DivPow10(uint64_t n, int64_t k) {
  // an n made from a signed value otherwise gets a signed widening multiply and its correction
  asm("" : "+r"(n));
  return uint64_t((unsigned __int128)n * Pow10Reciprocal.M[k] >> 64) >> Pow10Reciprocal.Shift[k];
}

// Whether the unsigned n is a multiple of 10: n * 5^-1 (mod 2^64) rotated right by one is at most
// (2^64 - 1) / 10 exactly for the multiples.
inline bool Multiple10(uint64_t n) {
  uint64_t x = n * 0xCCCCCCCCCCCCCCCDull;
  return ((x >> 1) | (x << 63)) <= 0x1999999999999999ull;
}

// The same test for a signed v: the multiples 10m have |m| <= kTenth, v * 5^-1 is 2m (mod 2^64), so
// adding 2 * kTenth and rotating right by one gives m + kTenth, at most 2 * kTenth; every other v
// gives more. Tenths(v) <= kTenths2 tests, and Tenths(v) - kTenth is then v / 10.
inline constexpr uint64_t kTenth = 922337203685477580ull; // 2^63 / 10
inline constexpr uint64_t kTenths2 = 2 * kTenth;
inline uint64_t Tenths(int64_t v) {
  uint64_t x = uint64_t(v) * 0xCCCCCCCCCCCCCCCDull + kTenths2;
  return (x >> 1) | (x << 63);
}

// n / d and its remainder for n, d < 2^62 by a double division, which costs a fraction of the 64-bit
// hardware one. Below 2^50 the double quotient is within 0.375 of n / d, so its truncation is off by
// at most one either way, and two steps without branches (the side is a coin toss) fix it. False for
// a larger quotient, left to the hardware division.
[[gnu::always_inline]] inline bool DivideByDouble(uint64_t n, uint64_t d, uint64_t& q, uint64_t& rem) {
  double qd = double(int64_t(n)) / double(int64_t(d));
  if (!(qd < 0x1p50)) [[unlikely]]
    return false;
  q = uint64_t(int64_t(qd));
  int64_t r = int64_t(n - q * d);
  uint64_t below = uint64_t(r >> 63); // all ones when q is one too many
  q += below;
  uint64_t ur = uint64_t(r) + (d & below);
  uint64_t above = 0 - uint64_t(ur >= d); // all ones when q is one too few
  rem = ur - (d & above);
  q -= above;
  return true;
}

// 1 when the truncated magnitude q of a quotient (remainder rem of the divisor d, rem < d <= 2^63)
// steps away from zero under mode; neg is the sign of the true quotient. Without branches, so that
// a mode known where the caller is inlined leaves a few flag operations. rmNone never steps: its
// inexact results go to the general forms, which raise.
[[gnu::always_inline]] inline uint64_t StepAway(TFixedRoundingMode mode, uint64_t q, uint64_t rem, uint64_t d,
                                                bool neg) {
  uint64_t twice = rem * 2; // below 2^64: rem < 2^63
  switch (mode) {
  case rmNone:
  case rmDown:
    return 0;
  case rmCeiling:
    return (rem != 0) & !neg;
  case rmFloor:
    return (rem != 0) & neg;
  case rmUp:
    return rem != 0;
  case rmHalfDown:
    return twice > d;
  case rmHalfEven:
    return twice + (q & 1) > d; // a tie steps only from an odd q
  case rmHalfUp:
    return twice >= d;
  }
  return 0;
}

// n / 10^k rounded under mode as the magnitude of a quotient of sign neg, 1 <= k <= 18.
template <bool Neg>
[[gnu::always_inline]] inline bool DividePow10Magnitude(uint64_t n, int64_t k, TFixedRoundingMode mode,
                                                        uint64_t& q) {
  uint64_t d = uint64_t(Pow10[k]);
  q = DivPow10(n, k);
  uint64_t rem = n - q * d;
  if (mode == rmNone && rem != 0) return false;
  q += StepAway(mode, q, rem, d, Neg);
  return true;
}

// v / 10^k rounded under mode, for 1 <= k <= 18. False for an inexact result under rmNone, which
// the general forms report. The sign is a branch: in the store's data it is nearly always the same.
[[gnu::always_inline]] inline bool DividePow10(int64_t v, int64_t k, TFixedRoundingMode mode, int64_t& out) {
  uint64_t q;
  if (v >= 0) [[likely]] {
    if (!DividePow10Magnitude<false>(uint64_t(v), k, mode, q)) return false;
    out = int64_t(q);
  } else {
    // the magnitude may be 2^63; the quotient is below 2^63 / 10 + 1
    if (!DividePow10Magnitude<true>(0 - uint64_t(v), k, mode, q)) return false;
    out = -int64_t(q);
  }
  return true;
}

// Strips up to limit trailing zeros from n and returns how many it took: a multiple of 10^t, times
// the inverse of 5^t (mod 2^64) and rotated right by t, gives n / 10^t, and any other n gives more
// than (2^64 - 1) / 10^t. Steps of 16, 8, 4, 2 and 1 digits cover every 64-bit value.
struct TStripTable {
  uint64_t Inverse[5], Bound[5];
  uint8_t Digits[5];
  constexpr TStripTable() : Inverse{}, Bound{}, Digits{} {
    for (int i = 0; i < 5; ++i) {
      int t = 16 >> i;
      uint64_t five = 1;
      for (int j = 0; j < t; ++j)
        five *= 5;
      uint64_t inv = five; // Newton's iteration doubles the correct low bits each step
      for (int j = 0; j < 6; ++j)
        inv *= 2 - five * inv;
      Inverse[i] = inv;
      Bound[i] = ~uint64_t(0) / uint64_t(Pow10[t]);
      Digits[i] = uint8_t(t);
    }
  }
};
inline constexpr TStripTable StripTable{};

inline int StripZeros(uint64_t& n, int limit) {
  int z = 0;
  for (int i = 0; i < 5; ++i) {
    int t = StripTable.Digits[i];
    uint64_t x = n * StripTable.Inverse[i];
    x = (x >> t) | (x << (64 - t));
    bool take = x <= StripTable.Bound[i] && z + t <= limit;
    n = take ? x : n;
    z += take ? t : 0;
  }
  return z;
}

// f finer than c by k >= 1 digits, at f's scale: f's trailing zeros are dropped down to c's scale.
// The exact sum ends in f's last k digits, so its trailing zeros below c's scale are f's: one test
// of the sum finds them, and its quotient is the sum shifted once.
[[gnu::always_inline]] inline TFixed AddFiner(const TFixed& f, const TFixed& c, uint64_t k, int64_t scale) {
  int64_t r;
  if (k <= 18 && !__builtin_mul_overflow(c.Value, Pow10[k], &r) && !__builtin_add_overflow(r, f.Value, &r))
      [[likely]] {
    uint64_t t = Tenths(r);
    if (t > kTenths2) [[likely]]
      return TFixed(r, int16_t(scale));
    // a zero f at the coarser scale -32768 goes by the general form's rules
    if (scale - int64_t(k) != -32768) [[likely]] {
      int64_t q = int64_t(t - kTenth);
      if (k == 1 || Tenths(q) > kTenths2) return TFixed(q, int16_t(scale - 1));
      return AddStripped(q, int(scale) - 1, int(k) - 1);
    }
  }
  return AddGeneral(f, c);
}

} // namespace fixed_detail

// The finer value drops trailing zeros down to the coarser scale, the coarser one is shifted up.
// The weight only places the blocks: the left-finer path goes after the caller's loop instead of
// before its head, where it would run through the head's alignment padding.
[[gnu::always_inline]] inline TFixed FixedAdd(const TFixed& a, const TFixed& b) {
  int64_t sa = a.Scale, sb = b.Scale;
  if (__builtin_expect_with_probability(sa > sb, 1, 0.3)) return fixed_detail::AddFiner(a, b, uint64_t(sa - sb), sa);
  if (sa < sb) return fixed_detail::AddFiner(b, a, uint64_t(sb - sa), sb);
  int64_t r;
  if (!__builtin_add_overflow(a.Value, b.Value, &r)) [[likely]]
    return TFixed(r, a.Scale);
  return fixed_detail::AddGeneral(a, b);
}

// The exact product, rounded once: to Decimals when its own scale is at least Decimals (or when
// forced), else kept at its own scale, dropping only as many digits as it takes to fit 64 bits.
inline TFixed FixedMultiply(const TFixed& a, const TFixed& b, int decimals, TFixedRoundingMode mode,
                            bool forceScale = false) {
  using namespace fixed_detail;
  int64_t p, r;
  int64_t s = int64_t(a.Scale) + b.Scale;
  int64_t k = s - decimals;
  // one test per side takes the shift's sign and its bound of 18; below Decimals the product's own
  // scale then lies within 18 of it, so it is a scale whenever Decimals >= -32750, which a Decimals
  // known here folds
  if (IsScale(decimals) && !__builtin_mul_overflow(a.Value, b.Value, &p)) [[likely]] {
    if (uint64_t(k - 1) < 18) {
      if (DividePow10(p, k, mode, r)) [[likely]]
        return TFixed(r, int16_t(decimals));
    } else if (uint64_t(k + 18) <= 18) {
      if (!forceScale) {
        // k = 0 included; a zero product takes Decimals
        if (p != 0 && (decimals >= -32750 || IsScale(s))) [[likely]]
          return TFixed(p, int16_t(s));
      } else if (!__builtin_mul_overflow(p, Pow10[-k], &r)) {
        return TFixed(r, int16_t(decimals));
      }
    }
  }
  return MultiplyGeneral(a, b, decimals, mode, forceScale);
}

// The exact quotient A / B at Decimals, rounded once under mode.
inline TFixed FixedDivide(const TFixed& a, const TFixed& b, int decimals, TFixedRoundingMode mode) {
  using namespace fixed_detail;
  // A.Value * 10^e / B.Value
  int64_t e = int64_t(decimals) + b.Scale - a.Scale, n;
  if (b.Value != 0 && IsScale(decimals) && e >= 0 && e <= 18 &&
      !__builtin_mul_overflow(a.Value, Pow10[e], &n)) [[likely]] {
    bool neg = (n < 0) != (b.Value < 0);
    uint64_t un = Magnitude(n), ud = Magnitude(b.Value);
    uint64_t q, rem;
    if (((un | ud) >> 62) != 0 || !DivideByDouble(un, ud, q, rem)) [[unlikely]] {
      q = un / ud;
      rem = un % ud;
    }
    if (mode != rmNone || rem == 0) [[likely]] {
      q += StepAway(mode, q, rem, ud, neg);
      // beyond INT64_MAX (INT64_MIN / -1 among them) the general form reports
      if (q <= uint64_t(INT64_MAX)) [[likely]]
        return TFixed(neg ? -int64_t(q) : int64_t(q), int16_t(decimals));
    }
  }
  return DivideGeneral(a, b, decimals, mode);
}

inline TFixed FixedRoundTo(const TFixed& f, int16_t decimals, TFixedRoundingMode mode) {
  using namespace fixed_detail;
  int64_t k = int64_t(f.Scale) - decimals;
  int64_t r;
  if (k > 0) {
    if (k <= 18 && DividePow10(f.Value, k, mode, r)) [[likely]]
      return TFixed(r, decimals);
  } else if (k == 0) {
    return TFixed(f.Value, decimals);
  } else if (k >= -18 && !__builtin_mul_overflow(f.Value, Pow10[-k], &r)) {
    return TFixed(r, decimals);
  }
  return RoundToGeneral(f, decimals, mode);
}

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
