/*
 * Translates between the intervals a candles resource has and the time steps of a window; steps
 * are compared by interval, and a search returns the lowest matching step.
 */
#include "terminal/charts/wdBaseHLOCChartFrame.Borders.h"

#include "terminal/sources/ngResource.h"

namespace {
bool Matches(int step, TChartInterval current) {
  return step >= 0 && step < TimeStepCount && cAVKInterval(step) == current;
}
int FirstMatching(TChartInterval current) {
  for (int s = 0; s < TimeStepCount; ++s)
    if (Matches(s, current)) return s;
  return -1;
}
} // namespace

TTimeSteps AllowedStepsOf(bool hasBorders, const std::function<bool(TChartInterval)>& hasInterval) {
  TTimeSteps set = 0;
  if (!hasBorders) return set;
  for (int s = 0; s < TimeStepCount; ++s)
    if (hasInterval(cAVKInterval(s))) set |= TimeStepBit(TTimeStep(s));
  return set;
}

// With −1, an hourly interval and H4 as default, H4 stays because its interval matches; a default
// of another interval gives way to the first hourly step.
int BordersTimeStep(int timeStep, int defStep, TChartInterval current) {
  if (timeStep == -1) {
    if (Matches(defStep, current))
      timeStep = defStep;
    else if (int s = FirstMatching(current); s >= 0)
      timeStep = s;
  }
  // Also replaces a step chosen earlier whose interval is not the resource's current one.
  if (!Matches(timeStep, current))
    if (int s = FirstMatching(current); s >= 0) timeStep = s;
  return timeStep;
}

bool TimeStepOf(int value, TTimeStep& step) {
  if (value < 0 || value >= TimeStepCount) return false;
  step = TTimeStep(value);
  return true;
}
