/*
 * Rounds binary floating-point values at a decimal digit under one of nine rules, or leaves them
 * alone. DecimalRound scales the value so that the wanted digit becomes the units digit, shifts it
 * by a small error and perhaps a half, rounds to an integer and scales back. The typed variants
 * only choose the error for their precision. The remaining functions check the floating-point
 * state and list the rules for a user.
 */
#include "base/DecimalRounding_QV1.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/rtl/StringList.h"

// Indexed by the ordinal of tDecimalRoundingCtrl, so the order must match the enum.
const TDecimalRoundingCtrlStr DecimalRoundingCtrlStrs[10] = {
    {"None", "No rounding."},
    {"HalfEven", "Round to nearest or to even whole number (a.k.a Bankers) "},
    {"HalfPos", "Round to nearest or toward positive"},
    {"HalfNeg", "Round to nearest or toward negative"},
    {"HalfDown", "Round to nearest or toward zero"},
    {"HalfUp", "Round to nearest or away from zero"},
    {"RndNeg", "Round toward negative. (a.k.a. Floor) "},
    {"RndPos", "Round toward positive. (a.k.a. Ceil ) "},
    {"RndDown", "Round toward zero. (a.k.a. Trunc) "},
    {"RndUp", "Round away from zero."},
};

namespace {

// The index is |NDFD|. 10^18 is the largest power of ten that fits int64, hence the limit of 18 in
// DecimalRound.
constexpr int64_t Power10[19] = {1LL,
                                 10LL,
                                 100LL,
                                 1000LL,
                                 10000LL,
                                 100000LL,
                                 1000000LL,
                                 10000000LL,
                                 100000000LL,
                                 1000000000LL,
                                 10000000000LL,
                                 100000000000LL,
                                 1000000000000LL,
                                 10000000000000LL,
                                 100000000000000LL,
                                 1000000000000000LL,
                                 10000000000000000LL,
                                 100000000000000000LL,
                                 1000000000000000000LL};

constexpr double Two63 = 9223372036854775808.0;

// x rounded half to even into i; false when x does not fit int64.
bool RoundToInt64(double x, int64_t& i) {
  if (!(x > -Two63 && x < Two63)) return false; // also NaN
  // nearbyint follows the current rounding mode; ties go to even only in the default one.
  i = int64_t(std::nearbyint(x));
  return true;
}

} // namespace

double DecimalRound(double Value, int NDFD, double MaxRelErr, tDecimalRoundingCtrl Ctrl) {
  if (IsNAN(Value) || Ctrl == drNone || std::abs(NDFD) > 18) return Value;
  const int64_t m = Power10[std::abs(NDFD)];
  double scaled, err;
  if (NDFD >= 0) {
    scaled = Value * double(m);
    // The error is scaled by the same factor as the value, so it stays the same relative size.
    err = std::fabs(MaxRelErr * Value) * double(m);
  } else {
    scaled = Value / double(m);
    err = std::fabs(MaxRelErr * Value) / double(m);
  }
  // Beyond 2^63 nothing fits int64; near it the widening alone would move the value.
  if (!(std::fabs(scaled) < Two63)) return Value;
  double x = 0;
  switch (Ctrl) {
  case drHalfEven:
  // Moving down by the error pushes a tie below the half, so 2.5 becomes 2 and -2.5 becomes -3.
  // For half even this is just the first try.
  case drHalfNeg: x = scaled - err; break;
  case drHalfPos: x = scaled + err; break;
  case drHalfDown: x = std::fabs(scaled) - err; break;
  // Rules about zero work on the magnitude and get their sign back at the end. 2.675 to two digits
  // scales to about 267.5; the error of about 1.5e-13 lifts it over the half to 268, giving 2.68.
  case drHalfUp: x = std::fabs(scaled) + err; break;
  // Taking off a half turns nearest into floor: 2.7 becomes 2.2 and rounds to 2. The error keeps
  // whole numbers whole: 3 becomes just over 2.5 and rounds to 3, where an exact 2.5 would go to
  // 2.
  case drRndNeg: x = scaled + err - 0.5; break;
  case drRndPos: x = scaled - err + 0.5; break;
  case drRndDown: x = std::fabs(scaled) + err - 0.5; break;
  case drRndUp: x = std::fabs(scaled) - err + 0.5; break;
  case drNone: return Value;
  }
  int64_t i = 0;
  if (!RoundToInt64(x, i)) return Value;
  // An odd result may be the wrong side of a tie, so the upper edge is tried: 3.5 gives 3 first
  // and then 4. Away from a tie both edges agree, and 2.5 stops at the even 2.
  if (Ctrl == drHalfEven && (i & 1) != 0 && !RoundToInt64(scaled + err, i)) return Value;
  double result;
  if (NDFD >= 0) {
    result = double(i) / double(m);
  } else {
    int64_t p = 0;
    // With negative NDFD the integer is multiplied back: 1250 at -2 scales to 12.5, rounds half up
    // to 13 and gives 1300.
    if (__builtin_mul_overflow(i, m, &p)) return Value;
    result = double(p);
  }
  if ((Ctrl == drHalfDown || Ctrl == drHalfUp || Ctrl == drRndDown || Ctrl == drRndUp) && Value < 0)
    result = -result;
  return result;
}

double DecimalRoundSgl(float Value, int NDFD, tDecimalRoundingCtrl Ctrl) {
  return DecimalRound(double(Value), NDFD, DecimalRoundingMaxRelErrSgl, Ctrl);
}

double DecimalRoundDbl(double Value, int NDFD, tDecimalRoundingCtrl Ctrl) {
  return DecimalRound(Value, NDFD, DecimalRoundingMaxRelErrDbl, Ctrl);
}

double DecimalRoundExt(double Value, int NDFD, tDecimalRoundingCtrl Ctrl) {
  return DecimalRound(Value, NDFD, DecimalRoundingMaxRelErrDbl, Ctrl);
}

double DecimalRoundCur(Currency Value, int NDFD, tDecimalRoundingCtrl Ctrl) {
  // Currency counts ten-thousandths, so a stored 12345 is 1.2345.
  return DecimalRoundExt(double(Value.Value) / 10000.0, NDFD, Ctrl);
}

bool IsNAN(float Value) {
  uint32_t bits;
  std::memcpy(&bits, &Value, sizeof bits);
  return bits != 0 && (bits & 0x7F800000u) == 0x7F800000u;
}

bool IsNAN(double Value) {
  uint64_t bits;
  std::memcpy(&bits, &Value, sizeof bits);
  return bits != 0 && (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}

void CalcEpsValues(float& Sgl, double& Dbl, double& Ext) {
  // volatile forces each step back to the type's own precision, so wider registers can't stretch
  // the loop. It stops at 2^-23, because 1 + 2^-24 is a tie that goes to the even 1.
  volatile float s = 1.0f;
  while (float(1.0f + s / 2.0f) != 1.0f)
    s = s / 2.0f;
  Sgl = s;
  volatile double d = 1.0;
  while (double(1.0 + d / 2.0) != 1.0)
    d = d / 2.0;
  Dbl = d;
  Ext = d; // extended is double precision here
}

uint16_t GetX87CW() {
#if defined(__x86_64__) || defined(__i386__)
  uint16_t cw = 0;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
#else
  return 0x027F;
#endif
}

bool IsFpuCwOkForRounding() {
  // The mask keeps rounding control, precision control and the inexact-exception mask. 0x220 means
  // round to nearest, 53-bit precision and that exception masked; 0x027F passes, 0x037F with its
  // 64-bit precision doesn't.
  return (GetX87CW() & 0xF20) == 0x220;
}

void LoadDecimalRoundingCtrlAbbrs(TStrings& List) {
  List.Clear();
  // The object is the ordinal itself cast to a pointer, so it must not be dereferenced or freed.
  for (intptr_t i = 0; i < 10; ++i)
    List.AddObject(DecimalRoundingCtrlStrs[i].Abbr, reinterpret_cast<TObject*>(i));
}
