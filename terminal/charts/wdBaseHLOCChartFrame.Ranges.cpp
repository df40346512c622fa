#include "terminal/charts/wdBaseHLOCChartFrame.Ranges.h"

#include "controls/charts/BandedChart.h"
#include "terminal/charts/wdValueCoder.h"

namespace {
int AxisIndexOf(TCustomTimeBandChart& chart, TAxisLine* axis) {
  for (int i = 0; i < chart.Axes().Count(); ++i)
    if (chart.Axes().Items(i) == axis) return i;
  return -1;
}
} // namespace

void HLOCBandRange(TCustomTimeBandChart& chart, const TAggregator& aggregator,
                   const TIndicatorList& indicators, TChartBand* band, TAxisLine* axis, int lo, int hi,
                   double& mn, double& mx, int& decimals) {
  if (aggregator.Coder()) decimals = aggregator.Coder()->GetDecimals();
  if (hi < lo) {
    mn = mx = 0;
    return;
  }
  const int index = AxisIndexOf(chart, axis);
  if (band != chart.MainBand()) {
    mn = mx = 0;
    if (index != 0) return;
    for (const auto& ind : indicators) {
      auto* s = dynamic_cast<TStandaloneIndicator*>(ind.get());
      // the indicator sets its own range: a ratio around 100 or a line at 40 is not squashed onto 0
      if (s && s->Band() == band && s->Enabled()) s->GetMinMax(lo, hi, mn, mx, decimals);
    }
    return;
  }
  auto overlays = [&](int axisIndex) {
    int kept = decimals; // an overlay widens the range and leaves the decimals alone
    for (const auto& ind : indicators)
      if (ind->Enabled() && !ind->Standalone() && ind->HasOption(ioAffectsScale) &&
          ind->AxisIndex() == axisIndex)
        ind->GetMinMax(lo, hi, mn, mx, kept);
  };
  if (index == 0) {
    if (chart.ItemCount() == 0 || aggregator.fCount > 0) {
      // gap candles only: the first one's Low and High, so the scale stays at the price
      aggregator.GetMinMax(mn, mx, lo, hi);
      overlays(0);
    }
    return;
  }
  mn = 1e14;
  mx = -1e14;
  overlays(index);
  if (mn > mx) mn = mx = 0;
}
