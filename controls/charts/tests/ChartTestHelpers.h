#pragma once
// A chart of 600 x 300 with a 16-pixel scroll bar for the tests, and daily items.
#include <memory>

#include "controls/charts/BandedChart.h"
#include "platform/vcl/OffscreenHarness.h"

inline std::unique_ptr<TTimeBandChart> MakeTestChart() {
  InitOffscreenApplication();
  auto chart = std::make_unique<TTimeBandChart>();
  chart->ScrollSize().SetY(16);
  chart->resize(600, 300);
  return chart;
}

inline TTimePriceArray DailyItems(int n, TDateTime from = EncodeDate(2020, 1, 1), double price = 1) {
  TTimePriceArray a;
  for (int i = 0; i < n; ++i) a.push_back({from + i, price});
  return a;
}

// Every band and axis reports the range lo..hi with the decimals given.
inline void FixedRange(TCustomTimeBandChart& chart, double lo, double hi, int decimals) {
  chart.OnGetBandRange = [=](TCustomTimeBandChart*, TChartBand*, TAxisLine*, int, int, double& mn, double& mx,
                             int& dec) {
    mn = lo;
    mx = hi;
    dec = decimals;
  };
}
