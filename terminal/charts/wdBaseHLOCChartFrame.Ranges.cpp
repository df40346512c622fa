#include "terminal/charts/wdBaseHLOCChartFrame.Ranges.h"

#include <algorithm>

#include "controls/charts/BandedChart.h"
#include "terminal/charts/wdValueCoder.h"

namespace {
// Indicators may set or widen what they are given; the range takes both.
void Widen(TIndicator& ind, int lo, int hi, double& mn, double& mx, int* decimals) {
  double a = mn, b = mx;
  int d = decimals ? *decimals : 0;
  ind.GetMinMax(lo, hi, a, b, d);
  mn = std::min(mn, a);
  mx = std::max(mx, b);
  if (decimals) *decimals = d;
}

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
      if (s && s->Band() == band && s->Enabled()) Widen(*s, lo, hi, mn, mx, &decimals);
    }
    return;
  }
  auto overlays = [&](int axisIndex) {
    for (const auto& ind : indicators)
      if (ind->Enabled() && !ind->Standalone() && ind->HasOption(ioAffectsScale) &&
          ind->AxisIndex() == axisIndex)
        Widen(*ind, lo, hi, mn, mx, nullptr);
  };
  if (index == 0) {
    if (chart.ItemCount() == 0 || aggregator.fCount > 0) {
      if (!aggregator.GetMinMax(mn, mx, lo, hi)) mn = mx = 0;
      overlays(0);
    }
    return;
  }
  mn = 1e14;
  mx = -1e14;
  overlays(index);
  if (mn > mx) mn = mx = 0;
}
