#pragma once
// Part of wdBaseHLOCChartFrame: the aggregator's changed items Lo..Hi taken over by the chart.

#include <functional>

#include "controls/charts/BandedChart.h"
#include "terminal/charts/wdHLOCAggregator.h"

// The scroll position after the item count went from OldCount to NewCount: scrolled back, the same
// candles stay in view; at 0 the newest stay at the right edge.
int KeptScrollPos(int oldPos, int oldCount, int newCount);

// In one update bracket: Lo > 0 feeds the points Lo..Hi, Lo = 0 fills 0..Hi (calling FirstData when
// the chart was empty), then Recalc (the indicators) for Lo..Hi. Any failure is logged as
// "HandlePopulate error: " at warning level; the bracket is closed and the scroll position kept.
void PopulateChart(TCustomTimeBandChart& chart, const TAggregator& aggregator, int lo, int hi,
                   const std::function<void()>& firstData, const std::function<void(int, int)>& recalc);
