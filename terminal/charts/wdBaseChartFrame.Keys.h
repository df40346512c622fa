#pragma once
// Part of wdBaseChartFrame: the chart window's keys (after the data window's own).

#include <functional>

#include <Qt>

#include "controls/charts/BandedChart.h"
#include "terminal/charts/wdBaseChartFrame.Options.h"

// Ctrl+Left/Right and Ctrl+numeric-pad plus/minus zoom the time axis; Ctrl+Up/Down zoom and plain
// Up/Down move the value scale (never consumed); numeric-pad plus/minus alone call SwitchStep with
// the next finer/coarser allowed step, and are consumed also when there is none. The numeric pad's
// keys carry Qt::KeypadModifier, which "exactly Ctrl" ignores. True when the key was consumed.
bool ChartKeyDown(TCustomTimeBandChart& chart, int key, Qt::KeyboardModifiers shift, TTimeSteps allowed,
                  const std::function<void(TTimeStep)>& switchStep);
