#pragma once
// Part of wdBaseChartFrame: what a chart window keeps of its chart in templates and layouts, the
// set of time steps it may show, the step switches of its keys and its no-data texts. Widget-free
// beyond the chart control itself, so the frame and its tests share it.

#include <string>

#include "controls/charts/BandedChart.h"
#include "platform/xml/zrXML.h"

// Declared with the candles resource (terminal/sources/ngResource.h).
enum TEmptyCandles : uint8_t;
enum TChartInterval : uint8_t;

// A set of TTimeStep bits.
using TTimeSteps = uint16_t;
constexpr TTimeSteps TimeStepBit(TTimeStep s) {
  return TTimeSteps(1u << s);
}
constexpr TTimeSteps AllTimeSteps = TTimeSteps((1u << TimeStepCount) - 1);
inline bool InSteps(TTimeSteps set, int s) {
  return s >= 0 && s < TimeStepCount && (set & (1u << s));
}
// The lowest step of the set; false when it is empty.
bool LowestStep(TTimeSteps set, TTimeStep& step);
// The short name of a step ("M1" ... "MN").
std::string StepShortName(TTimeStep s);

// The chart as a chart window's form builds it: axis "Main" of width 14, band "Main" of height 241,
// "Awaiting data...", item size 8, no scroll bar, scroll size 14 x 14, no border.
void SetupChartForm(TCustomTimeBandChart& chart);
// The chart options of the candle window's form: axis, grid, time and cross-hair.
constexpr TChartOptions HLOCFormOptions =
    ChartOption(coShowAxis) | ChartOption(coShowGrid) | ChartOption(coShowTime) | ChartOption(coShowCross);

// The form's settings of one value axis.
struct TAxisDefaults {
  bool Assigned = false;
  bool AutoSize = true;
  TAxisLayout Layout = alRight;
  TAxisOptions Options = 0;
  int Width = 0;
  bool Visible = true;
};

// What the chart looked like as the form left it: the reference of the options element.
struct TChartDefaults {
  TChartOptions Options = 0;
  TTimeStep TimeStep = tsM05;
  TAxisDefaults Axes[2];
};
TChartDefaults TakeChartDefaults(TCustomTimeBandChart& chart);

// The chart options a window stores: all but coReserved0.
constexpr TChartOptions BaseValidOptions = ChartOption(coCaption) | ChartOption(coShowAxis) |
                                           ChartOption(coShowGrid) | ChartOption(coShowTime) |
                                           ChartOption(coSkipDate) | ChartOption(coShowCross);
constexpr double DefaultItemSize = 8;

// The options element as differences from the defaults (the node is cleared first).
void SaveChartOptions(const IRef<IXmlElement>& node, TCustomTimeBandChart& chart,
                      const TChartDefaults& defaults, TChartOptions valid);
// Reads it back; a null node means all defaults. The step is taken only when it is in Allowed.
void LoadChartOptions(const IRef<IXmlElement>& node, TCustomTimeBandChart& chart,
                      const TChartDefaults& defaults, TChartOptions valid, TTimeSteps allowed);

// Copy as a picture: Flag (the window's PaintToClipboard) is set while the chart paints and cleared
// afterwards, also when painting fails. The bitmap is made 24 bits per pixel first.
void PaintChartToBitmap(TCustomTimeBandChart& chart, TBitmap& bitmap, bool& flag);
void CopyChartToClipboard(TCustomTimeBandChart& chart, bool& flag);

// The candle window's drawing styles and their names in files.
enum THLOCChartStyle { csCandles, csBars, csLines };
const char* ChartStyleName(THLOCChartStyle s);
// "Candles", "Bars", "Lines" in any case; csCandles for anything else.
THLOCChartStyle ChartStyleByName(const std::string& name);

// The step a numeric-pad plus (Finer) or minus switches to among the allowed ones; false when none.
bool NextAllowedStep(TTimeSteps allowed, TTimeStep current, bool finer, TTimeStep& step);

// The chart's text when the resource has no candles to show (section "BaseChart").
std::string CandlesEmptyText(TEmptyCandles reason);
// The text while a window waits for its candles.
std::string AwaitingDataText();
