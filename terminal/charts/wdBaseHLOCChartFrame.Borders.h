#pragma once
// Part of wdBaseHLOCChartFrame: the time steps a candles resource allows and the step a window opens
// at when the resource's borders arrive.

#include <functional>

#include "terminal/charts/wdBaseChartFrame.Options.h"

// The steps whose interval (cAVKInterval; H1 and H4 are both hourly) the resource has a border of;
// none without borders.
TTimeSteps AllowedStepsOf(bool hasBorders, const std::function<bool(TChartInterval)>& hasInterval);

// The context's "TIMESTEP" after the borders arrived, given "TIMESTEP" (−1: not chosen yet),
// "DEFSTEP" and the resource's current interval. Values outside 0..9 never match; when no step
// has the interval, "TIMESTEP" keeps its value.
int BordersTimeStep(int timeStep, int defStep, TChartInterval current);

// The chart's step for a "TIMESTEP" value: false (keep the current step) when it is no step.
bool TimeStepOf(int value, TTimeStep& step);
