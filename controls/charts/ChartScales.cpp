/*
 * Rounds a value range to a readable step and derives the pixels per unit from it, and keeps the
 * settings of the axis lines. A range goes in through SetRange, ComputeScale overwrites it with
 * the rounded one, and Offset then maps values to pixels from the top. A scale with a master reads
 * the master's step count, so the master has to be computed first.
 */
#include "controls/charts/ChartScales.h"

#include <algorithm>
#include <climits>
#include <cmath>

const double PowerOfTen[31] = {1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5,
                               1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,  1e3,  1e4,  1e5,  1e6,
                               1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13, 1e14, 1e15};
double Power10(int e) {
  if (e >= -15 && e <= 15) return PowerOfTen[e + 15];
  return std::pow(10.0, e);
}

namespace {

int Saturate(double v) {
  // A NaN fails both comparisons below, so without this test it would reach the cast, which is
  // undefined for it.
  if (std::isnan(v)) return 0;
  if (v >= double(INT_MAX)) return INT_MAX;
  if (v <= double(INT_MIN)) return INT_MIN;
  return int(v);
}

// x floored to whole steps s; a hair is added to non-negative values so that 0.6 / 0.2 stays 3.
double FloorToStep(double x, double s) { return std::floor(x / s + (x >= 0 ? 1e-10 : 0)) * s; }

double RoundEven(double v) { return std::nearbyint(v); } // the default rounding mode: half to even

} // namespace

int SaturatedTrunc(double value) { return Saturate(std::trunc(value)); }
int SaturatedRound(double value) { return Saturate(RoundEven(value)); }

// ---- TAxisLine ----------------------------------------------------------------------------------

void TAxisLine::SetAutoSize(bool value) {
  if (value == fAutoSize) return;
  fAutoSize = value;
  Changed(false);
}

std::string TAxisLine::Caption() const { return fCaption.empty() ? fName : fCaption; }

void TAxisLine::SetCaption(const std::string& value) {
  // Compares with the effective caption: setting the current name while no caption is stored
  // changes nothing, so the caption goes on following SetName.
  if (value == Caption()) return;
  fCaption = value;
  Changed(false);
}

void TAxisLine::SetLayout(TAxisLayout value) {
  if (value == fLayout) return;
  fLayout = value;
  Changed(false);
}

void TAxisLine::SetOptions(TAxisOptions value) {
  if (value == fOptions) return;
  fOptions = value;
  Changed(false);
}

void TAxisLine::SetVisible(bool value) {
  if (value == fVisible) return;
  fVisible = value;
  Changed(false);
}

void TAxisLine::SetWidth(int value) {
  if (value == fWidth) return;
  fWidth = value;
  if (!fAutoSize) Changed(false);
}

std::string TAxisLine::GetDisplayName() const { return fName.empty() ? "TAxisLine" : fName; }

void TAxisLine::AssignTo(TAxisLine& dest) const {
  dest.fAutoSize = fAutoSize;
  dest.fWidth = fWidth;
  dest.fLayout = fLayout;
  dest.fOptions = fOptions;
  dest.fVisible = fVisible;
  dest.Changed(false);
}

TAxisLines::TAxisLines(void* owner)
    : TExtendedCollection(owner, [] { return std::make_unique<TAxisLine>(); }) {}

// ---- TScale -------------------------------------------------------------------------------------

int TScale::Offset(double value) const { return SaturatedTrunc((fMaxValue - value) * Scale); }

void TScale::ComputeScale(int fullHeight, int charHeight, const TAxisLine* axis, bool main) {
  const int availH = std::max(fullHeight - charHeight, 0);
  if (main && fOwner && fOwner->ScaleTouched()) {
    fMinValue = PreMinValue;
    fMaxValue = PreMaxValue;
  }
  // Decimals beyond the power tables are clamped.
  const int decimals = std::clamp(Decimals, 0, 15);
  const double minStep = Power10(-decimals);
  Start = fMinValue;
  Limit = fMaxValue;
  double range = fMaxValue - fMinValue;
  int mult = 1;
  double step = minStep;
  Inited = true;

  // The comparisons are negated so that a NaN range lands here too. Both ends collapse to one
  // value, which makes StepCount 0 and leaves a scale following this one to its own steps.
  if (!(range / step > 0.9999999) || !(range > 1e-10) || !std::isfinite(range) || availH == 0 ||
      charHeight <= 0) {
    Shift = minStep;
    Scale = 1;
    const double v = std::isfinite(fMinValue) ? FloorToStep(fMinValue, step) : 0;
    fMinValue = fMaxValue = Start = Limit = v;
    return;
  }

  // x is the value span of four text heights. A range of 93 on 400 pixels with text 12 high gives
  // 11.16, so p is 10, r is 1 and the step is 10.
  const double x = double(charHeight) * 4 * range / availH;
  const double e = std::floor(std::log10(x));
  if (e <= 13) {
    const double p = Power10(int(e));
    const double r = RoundEven(x / p);
    mult = r > 5 ? 5 : r > 2 ? 2 : 1;
    step = p * mult;
  }
  Shift = std::max(step, minStep);

  double lo = FloorToStep(fMinValue, step);
  // The hair taken off keeps a maximum that is already on a step: for lo 100, step 10 and maximum
  // 190 the sum stays just under 9.5 and rounds to 9, while 9.5 itself would round to 10.
  double hi = lo + Shift * RoundEven((fMaxValue - lo - 1e-10) / Shift + 0.5);
  range = hi - lo;
  double steps = RoundEven(range / step);

  const bool free = axis && axis->HasOption(aoFreeScale);
  const int m = fMaster ? fMaster->StepCount() : 0;
  if (!free && fMaster && m != 0) {
    if (steps > m) {
      // The factors keep the step at 1, 2 or 5 times a power of ten: 2 x 2.5 is 5, 5 x 4 is 20.
      double factor;
      if (RoundEven(range / (2 * step)) > m)
        factor = RoundEven(range / (5 * step)) > m ? 10 : mult == 5 ? 4 : 5;
      else
        factor = mult == 2 ? 2.5 : 2;
      step *= factor;
      lo = FloorToStep(lo, step);
      hi = FloorToStep(hi, step);
      range = hi - lo;
      steps = RoundEven(range / step);
      Shift = step;
    }
    if (steps < m) {
      const int d = m - int(steps);
      // An odd missing step goes on top and the rest is split evenly: with 3 missing, two are
      // added above and one below.
      if (d % 2 != 0) hi += step;
      if (d / 2 > 0) {
        hi += step * (d / 2);
        lo -= step * (d / 2);
      }
    }
    range = hi - lo;
  }

  fMinValue = lo;
  fMaxValue = hi;
  if (std::floor(range / step) < 1) {
    Start = Limit = FloorToStep((hi + lo) / 2, step);
  } else {
    Start = lo;
    Limit = hi;
  }
  Scale = range > 0 ? availH / range : 1;
}
