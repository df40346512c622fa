/*
 * Checks how HLOCBandRange finds the lowest and highest value a chart band must show for a span of
 * candle indexes. The fixture fills a daily aggregator with ten rising candles, and Range wraps
 * the call and returns the resulting pair. Tests add indicators to the shared list inds,
 * calculated over the same candles, to see which band and axis they affect.
 */
#include <gtest/gtest.h>

#include "controls/charts/BandedChart.h"
#include "platform/vcl/OffscreenHarness.h"
#include "terminal/charts/wdBaseHLOCChartFrame.Ranges.h"
#include "terminal/charts/wdTechIndicators.h"
#include "terminal/charts/wdVolumeIndicator.h"

namespace {

struct HLOCChartRanges : ::testing::Test {
  // Runs before the first fixture object is built, so the application and the indicators are set
  // up before the chart member is constructed.
  static void SetUpTestSuite() {
    InitOffscreenApplication();
    InitializeIndicators();
  }
  struct TSource : ICandleSource {
    TTimedHLOCArray Items;
    const TTimedHLOCArray* LoadedCandles() const override { return &Items; }
  } source;
  TTimeBandChart chart;
  // The aggregator keeps a pointer to source, which is declared earlier and so is built first and
  // destroyed last.
  TAggregator agg{&source};
  // Declared after chart so that the indicators, which are created with a pointer to it, are
  // destroyed first.
  TIndicatorList inds;
  void SetUp() override {
    agg.SetStep(tsD01);
    TTimedHLOCArray c;
    // Candle i has high 20 + i and low 10 + i, so a span runs from the low of its first candle to
    // the high of its last: indexes 2..3 give 12..23.
    for (int i = 0; i < 10; ++i) c.push_back({45000.0 + i, 20.0 + i, 10.0 + i, 15.0 + i, 16.0 + i, 1000, 10.0 * (i + 1)});
    agg.FillEx(c);
    chart.Axes().Add();
  }
  // No candle here reaches -7, so that value in a result would mean the call left its output
  // untouched.
  std::pair<double, double> Range(TChartBand* band, int axis, int lo, int hi, double mn = -7, double mx = -7) {
    int dec = 0;
    HLOCBandRange(chart, agg, inds, band, chart.Axes().Items(axis), lo, hi, mn, mx, dec);
    return {mn, mx};
  }
};

TEST_F(HLOCChartRanges, BandsAndAxes) {
  using R = std::pair<double, double>;
  // A span whose end lies before its start is empty and gives 0..0.
  EXPECT_EQ(Range(chart.MainBand(), 0, 5, 4), R(0, 0));
  EXPECT_EQ(Range(chart.MainBand(), 0, 0, 9), R(10, 29));
  EXPECT_EQ(Range(chart.MainBand(), 0, 2, 3), R(12, 23));
  EXPECT_EQ(Range(chart.MainBand(), 1, 0, 9), R(0, 0)); // no indicator on the second axis

  auto vol = std::make_unique<TSimpleVolume>(&chart);
  vol->SetOverlay(true);
  // An overlay is drawn over the prices; axis 1 keeps its much larger numbers from stretching the
  // price scale on axis 0.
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
  // The chart still has two items but the aggregator has no candles, so the caller's 3..4 must
  // survive, unlike the empty span that is set to 0..0.
  agg.Clear();
  EXPECT_EQ(Range(chart.MainBand(), 0, 0, 1, 3, 4), std::make_pair(3.0, 4.0));
}

// A band's own indicator decides its range; only those that start from 0 (MACD, the volume) reach it.
TEST_F(HLOCChartRanges, AnIndicatorsBandTakesItsOwnRange) {
  struct Case {
    const char* name;
    std::unique_ptr<TStandaloneIndicator> ind;
    double lo, hi; // the range lies within
    bool withZero;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"ROC of a rising price: ratios above 100", std::make_unique<TRateOfChange>(&chart), 100, 200, false});
  cases.push_back({"RSI: fixed 0..100", std::make_unique<TRelativeStrengthIndex>(&chart), 0, 100, true});
  cases.push_back({"MACD: from 0", std::make_unique<TMACD>(&chart), -1, 20, true});
  THLOCArray hl(agg.fHData.begin(), agg.fHData.begin() + agg.fCount);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A period of 3 fits well within the ten candles, so there are values to take a range from.
    if (auto* roc = dynamic_cast<TRateOfChange*>(c.ind.get())) roc->Period = 3;
    if (auto* rsi = dynamic_cast<TRelativeStrengthIndex*>(c.ind.get())) rsi->Period = 3;
    c.ind->Prepare();
    c.ind->SetEnabled(true);
    c.ind->Calculate(hl, 0, agg.fCount - 1);
    // The band is fetched before the indicator moves into inds, because c.ind is null after that.
    TChartBand* band = c.ind->Band();
    ASSERT_NE(band, nullptr);
    inds.clear();
    inds.push_back(std::move(c.ind));
    const auto [mn, mx] = Range(band, 0, 0, 9);
    EXPECT_GE(mn, c.lo);
    EXPECT_LE(mx, c.hi);
    EXPECT_EQ(mn <= 0 && mx >= 0, c.withZero) << mn << ".." << mx;
    inds.clear();
  }
}

TEST_F(HLOCChartRanges, GapCandlesOnlyGiveTheirPrice) {
  TAggregator gaps{&source};
  gaps.SetStep(tsM01);
  // 10:00 and 10:05 traded at 12..14, the minutes between are gaps at the close 13.5
  gaps.FillEx({{46000 + 600 / 1440.0, 14, 12, 13, 13.5, 10, 100},
               {46000 + 605 / 1440.0, 15, 13, 14, 14.5, 10, 100}});
  ASSERT_EQ(gaps.fCount, 6);
  ASSERT_EQ(gaps.fHData[2].Kind, htGap);
  double mn = -7, mx = -7;
  int dec = 0;
  // Candles 0 and 5 are the traded ones, so indexes 1..4 cover gaps alone and both ends meet at
  // 13.5. A traded candle in the span would widen it by its high and low.
  HLOCBandRange(chart, gaps, inds, chart.MainBand(), chart.Axes().Items(0), 1, 4, mn, mx, dec);
  EXPECT_EQ(mn, 13.5);
  EXPECT_EQ(mx, 13.5);
}

} // namespace
