#pragma once
// Part of wdBaseChartFrame: the "Interval" submenu, one item per time step.

#include <functional>

#include <QMenu>

#include "terminal/charts/wdBaseChartFrame.Options.h"

// The item captions: section "BaseChart", key the step's short name ("1 Minute" ... "Month").
std::string ScaleItemCaption(TTimeStep s);

// Makes the ten items on first use (data = the step's ordinal, object name the short name; a click
// calls SwitchScale), shows those in Allowed, checks Current, and hides the submenu unless more than
// one item shows.
void UpdateScaleMenu(QMenu& menu, TTimeSteps allowed, TTimeStep current,
                     const std::function<void(TTimeStep)>& switchScale);
