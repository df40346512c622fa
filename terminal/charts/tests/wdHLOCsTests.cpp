/*
 * Checks the arithmetic and text formatting under the chart with numbers small enough to work out
 * by hand: series helpers, moving averages, price and volume texts, and the scale of the volume
 * indicator. The texts depend on process-wide separators, so tests outside a TSeparators scope
 * expect a comma for thousands and a point for decimals.
 */
#include <gtest/gtest.h>

#include "platform/rtl/SysUtils.h"
#include "terminal/charts/ngValueCoder.h"
#include "terminal/charts/wdHLOCs.h"
#include "terminal/charts/wdVolumeIndicator.h"

namespace {
// Swaps the process-wide separators for one test.
struct TSeparators {
  // Copied before the constructor body changes the globals; the destructor puts this copy back
  // even when a test returns early.
  TFormatSettings saved = FormatSettings();
  TSeparators(char dec, const char* thousands) {
    FormatSettings().DecimalSeparator = dec;
    FormatSettings().ThousandSeparator = thousands;
  }
  ~TSeparators() { FormatSettings() = saved; }
};
} // namespace

TEST(HLOCs, SeriesHelpers) {
  TDoubleArray s(10, 1.0);
  // The second argument is an index, not a size: 9 fits into ten elements, 10 grows the array to
  // eleven, and a smaller index does not shrink it.
  EnsureLargeEnough(s, 9);
  EXPECT_EQ(s.size(), 10u);
  EnsureLargeEnough(s, 10);
  EXPECT_EQ(s.size(), 11u);
  EnsureLargeEnough(s, 3);
  EXPECT_EQ(s.size(), 11u);

  const THLOC c{12, 6, 8, 10, 0, 0, 0, htNormal};
  EXPECT_EQ(BasisPrice(c, hsMedium), 9);
  EXPECT_EQ(BasisPrice(c, hsTypical), 10);
  EXPECT_EQ(BasisPrice(c, hsWeighted), 9);
  THLOCArray candles(5, c);
  TDoubleArray line(5, 7.0);
  // Only 3 and 4 are computed; the old 7s before them become 0.
  ProduceSourceLine(candles, line, hsClose, 3, 4);
  EXPECT_EQ(line, (TDoubleArray{0, 0, 0, 10, 10}));
}

TEST(HLOCs, MovingAverages) {
  TDoubleArray out;
  ComputeMovingAverage({1, 2, 3, 4}, out, 5, maSimple, 0, 3);
  EXPECT_EQ(out, (TDoubleArray{0, 0, 0, 0}));
  ComputeMovingAverage({1, 2, 3}, out, 3, maWeight, 0, 2);
  // Weights rise towards the newest value: (1*1 + 2*2 + 3*3) / (1 + 2 + 3) = 14 / 6.
  EXPECT_DOUBLE_EQ(out[2], 14.0 / 6);
  out.clear();
  ComputeMovingAverage({1, 2, 3, 4}, out, 3, maExponent, 0, 3);
  // The first result is the plain mean (1 + 2 + 3) / 3 = 2. From there the factor is 2 / (3 + 1) =
  // 0.5, so 0.5 * 4 + 0.5 * 2 = 3.
  EXPECT_EQ(out[2], 2);
  EXPECT_EQ(out[3], 3);
  // recalculated from 3: continues from the kept index 2
  out[2] = 10;
  ComputeMovingAverage({1, 2, 3, 4}, out, 3, maExponent, 3, 3);
  EXPECT_EQ(out[3], 0.5 * 4 + 0.5 * 10);
  for (TMovingAverageMethod m : {maSimple, maWeight, maExponent}) {
    out.clear();
    ComputeMovingAverage({3, 1, 4, 1, 5}, out, 1, m, 0, 4);
    EXPECT_EQ(out, (TDoubleArray{3, 1, 4, 1, 5})) << int(m);
  }
}

TEST(PriceCoder, DisplayTable) {
  TNGPriceCoder coder(nullptr, 2, nullptr);
  EXPECT_EQ(coder.GetLotSize().Value, 1);
  EXPECT_EQ(coder.GetLotSize().Scale, 0);
  EXPECT_EQ(coder.ComputePrice(12.345), 12.345);
  EXPECT_EQ(coder.DecomputePrice(12.345), 12.345);
  EXPECT_EQ(coder.DisplayPrice(1234.5), "1,234.50");
  EXPECT_EQ(coder.DisplayPrice(0.005), "0.01");
  EXPECT_EQ(coder.DisplayVolume(1234567.8), "1,234,568");
  coder.SetDecimals(0);
  EXPECT_EQ(coder.DisplayPrice(1234.5), "1,235"); // the platform rounds half away from zero
  {
    TSeparators ru(',', " ");
    coder.SetDecimals(3);
    EXPECT_EQ(coder.DisplayPrice(1234567.25), "1 234 567,250");
    EXPECT_EQ(coder.DisplayVolume(1234567.8), "1 234 568");
  }
}

TEST(VolumeIndicator, FormatValue) {
  TSimpleVolume v(nullptr);
  const struct {
    double value;
    const char* text;
  } cases[] = {{999999, "999,999"}, {1234567, "1.23 mln"},  {12345678, "12.3 mln"}, {123456789, "123 mln"},
               {2.5e9, "2.5 bln"},  {7e12, "7 trln"},       {1e18, "1000000 trln"}, {-1, "-"},
               {0, "0"},            {1000000, "1 mln"}};
  for (const auto& c : cases) EXPECT_EQ(v.FormatValue(c.value), c.text) << c.value;
  TSeparators ru(',', " ");
  EXPECT_EQ(v.FormatValue(1234567), "1,23 mln");
}

TEST(VolumeIndicator, RangeAndOptions) {
  TSimpleVolume v(nullptr);
  EXPECT_TRUE(v.ClassType()->Important);
  EXPECT_TRUE(v.ClassType()->Singleton);
  EXPECT_TRUE(v.Standalone());
  THLOCArray c(3);
  c[0].Volume = 400;
  c[1].Volume = 1000;
  c[2].Volume = 10;
  v.Calculate(c, 0, 2);
  EXPECT_EQ(v.MaxVolume(), 1000);
  double mn = 7, mx = 7;
  int dec = 3;
  v.GetMinMax(0, 2, mn, mx, dec);
  EXPECT_EQ(mx, 1000);
  EXPECT_EQ(dec, 0);
  v.SetOverlay(true);
  EXPECT_TRUE(v.HasOption(ioRendersEarly));
  EXPECT_FALSE(v.Standalone());
  v.GetMinMax(0, 2, mn, mx, dec);
  EXPECT_EQ(mn, 0);
  // An overlaid volume gets a scale of 1000 * 2.5, so its tallest bar fills two fifths of the
  // height.
  EXPECT_EQ(mx, 2500);
  v.Configure(nullptr);
  EXPECT_EQ(v.MaxVolume(), 0);
  EXPECT_EQ(v.GetVolumeColor(true), 0xFFC840);
  EXPECT_EQ(v.GetVolumeColor(false), 0xF8D858);
}
