#pragma once
// Part of wdBaseHLOCChartFrame: the value range of a band's axis over the visible items.

#include "terminal/charts/wdHLOCAggregator.h"
#include "terminal/charts/wdIndicators.h"

// Decimals from the coder. Hi < Lo: 0..0. Axis 0 of another band: 0..0 widened by that band's enabled
// indicator (its decimals). Axis 0 of the main band: the candles' range of Lo..Hi (when the chart has
// no items or the aggregator has candles; else Min and Max stay as passed in), widened by the enabled
// overlays that affect the scale on axis 0. Another axis of the main band: the overlays on it that
// affect the scale, 0..0 when there are none.
void HLOCBandRange(TCustomTimeBandChart& chart, const TAggregator& aggregator,
                   const TIndicatorList& indicators, TChartBand* band, TAxisLine* axis, int lo, int hi,
                   double& minValue, double& maxValue, int& decimals);
