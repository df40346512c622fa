/*
 * Compares whole hint and caption strings, so spacing, line order and the \r separators are all
 * part of what is checked. HLOCHintText takes the number formatting as a callback, for which Price
 * stands in here.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "terminal/charts/wdBaseHLOCChartFrame.Hints.h"

namespace {

std::string Price(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

TEST(HLOCChartHints, ThreeKindsWithAndWithoutTime) {
  const THLOCHintCaptions c = HLOCHintCaptions();
  // The values are high, low, open and close. Prices are padded on the left to the widest one, so
  // 9.00 gets two extra spaces to line up with 105.50.
  const THLOC normal{105.5, 9, 10, 100.25};
  struct Case {
    THLOCType Kind;
    const char* Time;
    std::string Expected;
  } cases[] = {
      {htNormal, "10:30", "Date : 17/12\rTime : 10:30\rHigh : 105.50\rLow  :   9.00\rOpen :  10.00\rClose: 100.25"},
      {htNormal, "", "Date : 17/12\rHigh : 105.50\rLow  :   9.00\rOpen :  10.00\rClose: 100.25"},
      {htSingle, "10:30", "Date : 17/12\rTime : 10:30\rPrice: 100.25"},
      {htSingle, "", "Date : 17/12\rPrice: 100.25"},
      {htGap, "10:30", "Date : 17/12\rTime : 10:30\rClose: 100.25"},
      {htGap, "", "Date : 17/12\rClose: 100.25"},
  };
  for (const Case& k : cases) {
    THLOC candle = normal;
    candle.Kind = k.Kind;
    EXPECT_EQ(HLOCHintText(c, candle, "17/12", k.Time, Price, {}), k.Expected) << int(k.Kind) << k.Time;
  }
  THLOC gap = normal;
  gap.Kind = htGap;
  // Of the two extra lines only the MA one reaches the text, so no blank line appears.
  EXPECT_EQ(HLOCHintText(c, gap, "17/12", "", Price, {"", "MA(9): 10.00"}), "Date : 17/12\rClose: 100.25\rMA(9): 10.00");
}

TEST(HLOCChartHints, Caption) {
  EXPECT_EQ(HLOCCaption("H1", "Sberbank", true, "TQBR", "Chart"), "[H1] Sberbank - TQBR - Chart");
  EXPECT_EQ(HLOCCaption("D1", "Sberbank", false, "TQBR", "Chart"), "[D1] Sberbank (not traded) - TQBR - Chart");
}

} // namespace
