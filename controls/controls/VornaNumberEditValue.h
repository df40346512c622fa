#pragma once
// The number edit's exact decimal: a 64-bit mantissa and a count of decimals, with conversion from a
// double, rounding to fewer decimals and comparison across scales. Plain functions that never allocate.
#include <cstdint>

struct TNumberEditValue {
  int64_t Value = 0;
  int32_t Decimals = 0; // the number is Value / 10^Decimals; 0..18

  static constexpr TNumberEditValue Create(int64_t value, int32_t decimals) { return {value, decimals}; }
  static constexpr TNumberEditValue Create(int64_t value) { return {value, 0}; }
  // A currency's raw count of ten-thousandths.
  static constexpr TNumberEditValue CreateCurrency(int64_t raw) { return {raw, 4}; }
};

// 10^0 .. 10^18.
extern const int64_t NumberEditPowers[19];
// The tolerance of DoubleToValue and SameDouble (bit pattern 0x3CB3C0000001E5ED).
extern const double NumberEditTolerance;
constexpr int64_t NumberEditOverflowGuard = 922337203685477580; // INT64_MAX div 10

// Whether V holds X: X nudged away from zero by the tolerance, then rounded once at the coarser of the
// 15th significant digit and the MaxDecimals-th place (MaxDecimals is taken as 0..18). NaN and
// infinities fail; an overflow fails with Strict, else saturates.
bool DoubleToValue(double x, int maxDecimals, bool strict, TNumberEditValue& v);
// A / B (B > 0) rounded half away from zero.
int64_t RoundDiv(int64_t a, int64_t b);
// To D decimals: fewer rounds half away from zero, more only with Widen; |difference| >= 19 unchanged.
TNumberEditValue RescaleValue(TNumberEditValue v, int decimals, bool widen);
// -1, 0 or +1; exact across scales, never multiplies.
int CompareValues(TNumberEditValue a, TNumberEditValue b);
double ValueToDouble(TNumberEditValue v);
bool SameDouble(double a, double b);
