/*
 * Checks how colours travel from a scheme and a styler into a chart, read back through the chart's
 * Colors(). A styler that has a scheme shows the scheme's colours for entries it has not marked as
 * specified, and its own for those it has. A styler without a scheme applies its own styles as
 * soon as it gets a target. A change to the styles reaches a bound chart at once, with no separate
 * apply call.
 */
#include <gtest/gtest.h>

#include <memory>

#include "controls/charts/BandedChart.h"
#include "controls/charts/ChartStyles.h"
#include "platform/vcl/OffscreenHarness.h"

namespace {

class BandChartStyles : public ::testing::Test {
protected:
  void SetUp() override { InitOffscreenApplication(); }
};

TEST_F(BandChartStyles, StylerWithoutSchemeAppliesItsOwnStyles) {
  TTimeBandChart chart;
  // Colours unlike the defaults checked below, so that the checks prove SetTarget overwrote them.
  chart.Colors().SetColor(ccGridColor, RGB(1, 1, 1));
  chart.Colors().SetColor(ccFrameColor, RGB(2, 2, 2));
  TBandChartStyler styler;
  styler.Styles().SetColor(RGB(10, 20, 30));
  styler.SetTarget(&chart);
  EXPECT_EQ(chart.Colors().GridColor(), TColor(0x606060));
  EXPECT_EQ(chart.Colors().FrameColor(), TColor(0xD8D8D8));
  EXPECT_EQ(chart.Colors().BackColor(), RGB(10, 20, 30));
  EXPECT_EQ(styler.Target(), &chart);

  styler.Styles().Grid().SetForeColor(RGB(5, 6, 7));
  // Specified is a bit set; this marks the fore colour alone as the styler's own.
  styler.Styles().Grid().SetSpecified(Bit(vcvForeColor));
  EXPECT_EQ(chart.Colors().GridColor(), RGB(5, 6, 7));
  EXPECT_TRUE(styler.Styles().Customized());
}

TEST_F(BandChartStyles, SchemeRecoloursEveryBoundChartInOneUpdate) {
  TBandChartScheme scheme;
  TTimeBandChart a, b;
  // Taken before the styler is bound: the candle colour is not among the styled entries and must
  // come through unchanged.
  const TColor bull = a.Colors().GetColor(ccBullCandle);
  TBandChartStyler sa, sb;
  sa.SetScheme(&scheme);
  sb.SetScheme(&scheme);
  sa.SetTarget(&a);
  sb.SetTarget(&b);
  int changesA = 0, changesB = 0;
  // The chart's own handler is kept and called from the counter, so the chart still reacts to the
  // change. Wrapping it after SetTarget leaves the colours applied on binding out of the count.
  auto onA = a.Colors().OnChange;
  a.Colors().OnChange = [&](TChartColors* c) {
    ++changesA;
    onA(c);
  };
  auto onB = b.Colors().OnChange;
  b.Colors().OnChange = [&](TChartColors* c) {
    ++changesB;
    onB(c);
  };
  scheme.Styles().Grid().SetForeColor(RGB(0, 128, 255));
  EXPECT_EQ(a.Colors().GridColor(), RGB(0, 128, 255));
  EXPECT_EQ(b.Colors().GridColor(), RGB(0, 128, 255));
  EXPECT_EQ(changesA, 1);
  EXPECT_EQ(changesB, 1);
  EXPECT_EQ(a.Colors().GetColor(ccBullCandle), bull);
  EXPECT_EQ(a.Colors().BackColor(), clWindow);
}

TEST_F(BandChartStyles, OwnFrameColourSurvivesSchemeChanges) {
  TBandChartScheme scheme;
  TTimeBandChart chart;
  TBandChartStyler styler;
  styler.SetScheme(&scheme);
  styler.SetTarget(&chart);
  EXPECT_EQ(chart.Colors().FrameColor(), TColor(0xD8D8D8));
  styler.Styles().Frame().SetForeColor(RGB(200, 0, 0));
  styler.Styles().Frame().SetSpecified(Bit(vcvForeColor));
  EXPECT_EQ(chart.Colors().FrameColor(), RGB(200, 0, 0));
  // The specified frame colour shields only that entry; the grid below still follows the scheme.
  scheme.Styles().Frame().SetForeColor(RGB(0, 200, 0));
  EXPECT_EQ(chart.Colors().FrameColor(), RGB(200, 0, 0));
  scheme.Styles().Grid().SetForeColor(RGB(0, 0, 200));
  EXPECT_EQ(chart.Colors().GridColor(), RGB(0, 0, 200));
}

TEST_F(BandChartStyles, AssignCopiesTheEntriesAndResetFollowsTheScheme) {
  TBandChartScheme scheme;
  scheme.Styles().Grid().SetForeColor(RGB(1, 2, 3));
  TBandChartStyler styler;
  styler.SetScheme(&scheme);
  // Reset loads the scheme's colour but leaves Specified at 0, so the entry is not turned into an
  // own colour.
  styler.Styles().Reset();
  EXPECT_EQ(styler.Styles().Grid().ForeColor(), RGB(1, 2, 3));
  EXPECT_EQ(styler.Styles().Grid().Specified(), 0);
  EXPECT_EQ(styler.Styles().Grid().Available(), Bit(vcvForeColor));

  TBandChartStyles copy(nullptr);
  copy.Assign(scheme.Styles());
  EXPECT_EQ(copy.Grid().ForeColor(), RGB(1, 2, 3));
  EXPECT_TRUE(copy.Grid().HasForeColor());
  const auto props = copy.ColorsProperties();
  ASSERT_EQ(props.size(), 2u);
  EXPECT_EQ(props[0].Name, "Frame");
  EXPECT_EQ(props[1].Name, "Grid");
}

TEST_F(BandChartStyles, DestroyedChartIsLetGo) {
  TBandChartStyler styler;
  {
    // The inner scope destroys the chart while the styler lives on, which must clear the styler's
    // target.
    TTimeBandChart chart;
    styler.SetTarget(&chart);
  }
  EXPECT_EQ(styler.Target(), nullptr);
  styler.Styles().SetColor(RGB(1, 1, 1)); // no target: nothing to touch
}

} // namespace
