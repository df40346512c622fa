#pragma once
// Rounding of binary floating-point values to a number of decimal fraction digits as a person rounds the
// decimal number the value stands for: the value is widened by a small relative error before the rule is
// applied, so 2.675 (stored slightly below) still rounds half up to 2.68.
#include <cstdint>

#include "platform/rtl/SysUtils.h"

class TStrings;

enum tDecimalRoundingCtrl {
  drNone,
  drHalfEven,
  drHalfPos,
  drHalfNeg,
  drHalfDown,
  drHalfUp,
  drRndNeg,
  drRndPos,
  drRndDown,
  drRndUp
};

struct TDecimalRoundingCtrlStr {
  const char* Abbr;
  const char* Dscr;
};
extern const TDecimalRoundingCtrlStr DecimalRoundingCtrlStrs[10];

constexpr double DecimalRoundingMaxRelErrDbl = 5.481726184209375e-16;
constexpr double DecimalRoundingMaxRelErrSgl = 2.9429793357656246e-7;

// NDFD: decimal fraction digits (negative: tens, hundreds ...). A NaN or infinity, drNone, |NDFD| > 18, a
// scaled value of 2^63 or more, or an integer product that overflows gives the value unchanged.
double DecimalRound(double Value, int NDFD, double MaxRelErr, tDecimalRoundingCtrl Ctrl = drHalfEven);
double DecimalRoundSgl(float Value, int NDFD, tDecimalRoundingCtrl Ctrl = drHalfEven);
double DecimalRoundDbl(double Value, int NDFD, tDecimalRoundingCtrl Ctrl = drHalfEven);
double DecimalRoundExt(double Value, int NDFD, tDecimalRoundingCtrl Ctrl = drHalfEven);
double DecimalRoundCur(Currency Value, int NDFD, tDecimalRoundingCtrl Ctrl = drHalfEven);

// True when every exponent bit is set: NaNs and infinities.
bool IsNAN(float Value);
bool IsNAN(double Value);
// The machine epsilons: 2^-23 for single, 2^-52 for double and (here double) extended.
void CalcEpsValues(float& Sgl, double& Dbl, double& Ext);
// The x87 control word on x86-64, $027F elsewhere.
uint16_t GetX87CW();
bool IsFpuCwOkForRounding();
// Clears List, then adds the ten abbreviations in rule order, each with its ordinal as the object.
void LoadDecimalRoundingCtrlAbbrs(TStrings& List);
