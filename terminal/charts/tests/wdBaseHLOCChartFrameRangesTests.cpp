#include <gtest/gtest.h>

#include "controls/charts/BandedChart.h"
#include "platform/vcl/OffscreenHarness.h"
#include "terminal/charts/wdBaseHLOCChartFrame.Ranges.h"
#include "terminal/charts/wdVolumeIndicator.h"

namespace {

struct HLOCChartRanges : ::testing::Test {
  static void SetUpTestSuite() {
    InitOffscreenApplication();
    InitializeIndicators();
  }
  struct TSource : ICandleSource {
    TTimedHLOCArray Items;
    const TTimedHLOCArray* LoadedCandles() const override { return &Items; }
  } source;
  TTimeBandChart chart;
  TAggregator agg{&source};
  TIndicatorList inds;
  void SetUp() override {
    agg.SetStep(tsD01);
    TTimedHLOCArray c;
    for (int i = 0; i < 10; ++i) c.push_back({45000.0 + i, 20.0 + i, 10.0 + i, 15.0 + i, 16.0 + i, 1000, 10.0 * (i + 1)});
    agg.FillEx(c);
    chart.Axes().Add();
  }
  std::pair<double, double> Range(TChartBand* band, int axis, int lo, int hi, double mn = -7, double mx = -7) {
    int dec = 0;
    HLOCBandRange(chart, agg, inds, band, chart.Axes().Items(axis), lo, hi, mn, mx, dec);
    return {mn, mx};
  }
};

TEST_F(HLOCChartRanges, BandsAndAxes) {
  using R = std::pair<double, double>;
  EXPECT_EQ(Range(chart.MainBand(), 0, 5, 4), R(0, 0));
  EXPECT_EQ(Range(chart.MainBand(), 0, 0, 9), R(10, 29));
  EXPECT_EQ(Range(chart.MainBand(), 0, 2, 3), R(12, 23));
  EXPECT_EQ(Range(chart.MainBand(), 1, 0, 9), R(0, 0)); // no indicator on the second axis

  auto vol = std::make_unique<TSimpleVolume>(&chart);
  vol->SetOverlay(true);
  vol->SetAxisIndex(1);
  THLOCArray hl(agg.fHData.begin(), agg.fHData.begin() + agg.fCount);
  vol->Calculate(hl, 0, agg.fCount - 1);
  vol->SetEnabled(true);
  inds.push_back(std::move(vol));
  const R r = Range(chart.MainBand(), 1, 0, 9);
  EXPECT_EQ(r.first, 0);
  EXPECT_GT(r.second, 0);
  EXPECT_EQ(Range(chart.MainBand(), 0, 0, 9), R(10, 29)); // the overlay is on axis 1 only
  inds.front()->SetEnabled(false);
  EXPECT_EQ(Range(chart.MainBand(), 1, 0, 9), R(0, 0));
}

TEST_F(HLOCChartRanges, ItemsWithoutCandlesKeepTheRange) {
  TTimePriceArray items{{45000, 1}, {45001, 2}};
  chart.Fill(items);
  agg.Clear();
  EXPECT_EQ(Range(chart.MainBand(), 0, 0, 1, 3, 4), std::make_pair(3.0, 4.0));
}

} // namespace
