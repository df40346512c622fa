/*
 * Does the number edit's decimal arithmetic on a 64-bit mantissa and a count of decimals. Doubles
 * enter through DoubleToValue, which prints them to text and rebuilds the mantissa from the
 * digits, and leave through ValueToDouble. Scaling and comparing stay in integers and share the
 * table of powers, so scales must lie in 0 to 18 for the lookups to hold. The functions keep no
 * state and can be called in any order.
 */
#include "controls/controls/VornaNumberEditValue.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>

// The index is the exponent, so a count of decimals selects its divisor directly.
const int64_t NumberEditPowers[19] = {1,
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

// Built from its bits, so the constant does not depend on how a decimal literal is rounded.
const double NumberEditTolerance = std::bit_cast<double>(uint64_t(0x3CB3C0000001E5EDull));

namespace {
int Sign(int64_t x) {
  return (x > 0) - (x < 0);
}

int Cmp(int64_t x, int64_t y) {
  // Comparing instead of subtracting avoids overflow between far-apart values.
  return (x > y) - (x < y);
}

// The decimal exponent e of x > 0 (x = d.ddd * 10^e): the shortest round-trip form never rounds up
// into the next decade.
int DecimalExponent(double x) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  const char* p = buf;
  while (p < r.ptr && *p != 'e')
    ++p;
  int e = 0;
  // from_chars does not accept a leading plus, so it is stepped over.
  std::from_chars(p + 1 + (p[1] == '+'), r.ptr, e);
  return e;
}
} // namespace

bool DoubleToValue(double x, int maxDecimals, bool strict, TNumberEditValue& v) {
  if (!std::isfinite(x)) return false;
  if (maxDecimals < 0) maxDecimals = 0;
  if (maxDecimals > 18) maxDecimals = 18;
  const double E = NumberEditTolerance;
  // The nudge grows with x but never falls below E. It lifts a number stored just under a rounding
  // half, so that it rounds as its decimal form would.
  double n = std::max(std::fabs(x) * E, E);
  x = x > 0 ? x + n : x - n;
  bool negative = x < 0;
  double a = std::fabs(x);

  // One rounding: at 15 significant digits, or earlier at the MaxDecimals-th place.
  char buf[64];
  std::to_chars_result r;
  int e = DecimalExponent(a);
  // e + 1 is the number of integer digits. 1234.5678 with two decimals needs 4 + 2 = 6 digits, so
  // the fixed form applies and gives "1234.57"; from 15 digits on, the scientific form caps them
  // at 15.
  if (e + 1 + maxDecimals >= 15)
    r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 14);
  else
    r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, maxDecimals);

  // Digits and the exponent P of 0.d1d2...dn * 10^P.
  char digits[40];
  int count = 0, intDigits = 0, expo = 0;
  bool seenPoint = false;
  const char* p = buf;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p == '.') {
      seenPoint = true;
      continue;
    }
    if (count == 0 && *p == '0') { // leading zeros move the exponent only
      // For 0.05 the zero after the point makes expo -1, and the single digit 5 then yields 5 with
      // 1 - (-1) = 2 decimals.
      if (seenPoint) --expo;
      continue;
    }
    digits[count++] = *p;
    if (!seenPoint) ++intDigits;
  }
  if (p < r.ptr) { // scientific: d.ddd e±xx, one integer digit
    int ex = 0;
    std::from_chars(p + 1 + (p[1] == '+'), r.ptr, ex);
    expo = ex + 1;
  } else {
    expo += intDigits;
  }
  // Dropping trailing zeros gives the smallest scale: 2.50 is kept as 25 with one decimal.
  while (count > 0 && digits[count - 1] == '0')
    --count;

  int64_t m = 0;
  int k = 0;
  bool overflow = false;
  for (int i = 0; i < count && !overflow; ++i) {
    if (m > NumberEditOverflowGuard)
      overflow = true;
    else
      m = 10 * m + (digits[i] - '0'), ++k;
  }
  // Puts back the integer zeros dropped above, so 1200 is not left as 12 with a negative count of
  // decimals.
  while (!overflow && k < expo) {
    if (m > NumberEditOverflowGuard)
      overflow = true;
    else
      m *= 10, ++k;
  }
  if (overflow) {
    if (strict) return false;
    v = negative ? TNumberEditValue{INT64_MIN, 0} : TNumberEditValue{INT64_MAX, 0};
    return true;
  }
  if (m == 0)
    v = {0, 0};
  else
    v = {negative ? -m : m, k - expo};
  return true;
}

int64_t RoundDiv(int64_t a, int64_t b) {
  int64_t q = a / b, r = a % b;
  if (r != 0) {
    uint64_t ar = r < 0 ? uint64_t(0) - uint64_t(r) : uint64_t(r);
    // The remainder is doubled as unsigned so that it cannot overflow. The direction comes from
    // the operands because q may be 0 and carry no sign: -7 / 10 gives -1, and -25 / 10 gives -3.
    if (2 * ar >= uint64_t(b)) q += ((a < 0) == (b < 0)) ? 1 : -1;
  }
  return q;
}

TNumberEditValue RescaleValue(TNumberEditValue v, int decimals, bool widen) {
  int diff = v.Decimals - decimals;
  // Differences of 19 or more would index past the table of powers.
  if (diff == 0 || diff >= 19 || diff <= -19) return v;
  if (diff > 0) return {RoundDiv(v.Value, NumberEditPowers[diff]), decimals};
  int64_t wide;
  // a value that more decimals cannot hold keeps its own, as one 19 or more decimals apart does
  if (widen && !__builtin_mul_overflow(v.Value, NumberEditPowers[-diff], &wide)) return {wide, decimals};
  // The result may still have its old scale, so callers must read Decimals and not assume the one
  // they asked for.
  return v;
}

int CompareValues(TNumberEditValue a, TNumberEditValue b) {
  if (a.Decimals == b.Decimals) return Cmp(a.Value, b.Value);
  if (a.Value == 0) return -Sign(b.Value);
  if (b.Value == 0) return Sign(a.Value);
  int d = a.Decimals - b.Decimals;
  if (d < 0) {
    int64_t p = NumberEditPowers[-d];
    // The finer side is divided down, and its remainder settles a tie: for 1.2 against 1.25, 12
    // equals 125 / 10, and the remainder 5 makes the first one smaller.
    int c = Cmp(a.Value, b.Value / p);
    return c != 0 ? c : Cmp(0, b.Value % p);
  }
  int64_t p = NumberEditPowers[d];
  int c = Cmp(a.Value / p, b.Value);
  return c != 0 ? c : Cmp(a.Value % p, 0);
}

double ValueToDouble(TNumberEditValue v) {
  // A scale outside the table is computed with pow instead of being looked up.
  if (v.Decimals < 0 || v.Decimals > 18) return double(v.Value) / std::pow(10.0, v.Decimals);
  return double(v.Value) / double(NumberEditPowers[v.Decimals]);
}

bool SameDouble(double a, double b) {
  const double E = NumberEditTolerance;
  // The tolerance is relative to the smaller magnitude, with E as the floor near zero.
  return std::fabs(a - b) <= std::max(std::min(std::fabs(a), std::fabs(b)) * E, E);
}
