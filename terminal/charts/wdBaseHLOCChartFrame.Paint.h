#pragma once
// Part of wdBaseHLOCChartFrame: the candles, bars or line of the main band, drawn through the chart's
// canvas over the visible items.

#include "controls/charts/BandedChart.h"
#include "terminal/charts/wdBaseChartFrame.Options.h"
#include "terminal/charts/wdHLOCs.h"

struct TCandlePaintColors {
  TColor Line = clBlack, Rise = clWhite, Fall = clWhite;
  uint8_t Opacity = 240;
};

// The drawing colours: black line and white candles in monochrome; else the style entries' colours
// (clNone: no entry or no colour) over the chart's line, rising and falling candle colours.
TCandlePaintColors CandleColors(TCustomTimeBandChart& chart, TColor lineEntry, TColor riseEntry,
                                TColor fallEntry);

// The body width of a candle at an item size: round(2 × ItemSize / 3).
int CandleBodyWidth(double itemSize);

// Draws the items lo..hi of Data (the chart's items) on the band's axis.
void DrawHLOCBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const THLOCArray& data,
                  THLOCChartStyle style, const TCandlePaintColors& colors, int lo, int hi);
