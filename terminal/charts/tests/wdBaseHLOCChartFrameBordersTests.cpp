/*
 * Exercises the plain functions behind the candle chart's texts and time steps, without a window
 * or resource. Allowed steps travel as a bit mask with one bit per TTimeStep, which AllowedStepsOf
 * derives from the available intervals and NextAllowedStep searches in either direction.
 * BordersTimeStep picks the opening step from two stored numbers and the current interval. The
 * numbers stay plain ints because they may lie outside the enum.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "terminal/charts/wdBaseChartFrame.Options.h"
#include "terminal/charts/wdBaseHLOCChartFrame.Borders.h"
#include "terminal/sources/ngResource.h"

namespace {

TEST(BaseChartTexts, StylesEmptyTextsAndSteps) {
  // Case does not matter in the lookup, and a name it doesn't know, such as "sticks", gives
  // candles.
  for (const char* s : {"lines", "LINES", "Lines"}) EXPECT_EQ(ChartStyleByName(s), csLines) << s;
  EXPECT_EQ(ChartStyleByName("bars"), csBars);
  EXPECT_EQ(ChartStyleByName("sticks"), csCandles);
  EXPECT_EQ(ChartStyleByName(""), csCandles);
  EXPECT_EQ(CandlesEmptyText(ecNoIntervals), "No chart data available for current security.");
  EXPECT_EQ(CandlesEmptyText(ecNoIntData), "No chart data available for current security and selected interval.");
  EXPECT_EQ(CandlesEmptyText(ecForbidden), "Chart data acces forbidden.");
  EXPECT_EQ(StepShortName(tsM01), "M1");
  EXPECT_EQ(StepShortName(tsMN1), "MN");

  struct Case {
    TTimeSteps Allowed;
    TTimeStep From;
    bool Finer, Found;
    TTimeStep To;
  } cases[] = {
      {AllTimeSteps, tsH01, true, true, tsM30},
      {AllTimeSteps, tsH01, false, true, tsH04},
      {TimeStepBit(tsM01) | TimeStepBit(tsD01), tsD01, true, true, tsM01},
      {AllTimeSteps, tsMN1, false, false, tsMN1}, // the coarsest: nothing
      {TimeStepBit(tsD01), tsD01, true, false, tsD01},
      {0, tsD01, false, false, tsD01},
  };
  for (const Case& c : cases) {
    // Starting from From lets the rows with Found false show that a failed search leaves the
    // output alone. With only M1 and D1 allowed, going finer from D1 passes over the steps between
    // and lands on M1.
    TTimeStep to = c.From;
    EXPECT_EQ(NextAllowedStep(c.Allowed, c.From, c.Finer, to), c.Found) << c.From << c.Finer;
    EXPECT_EQ(to, c.To) << c.From << c.Finer;
  }
}

TEST(HLOCChartBorders, AllowedStepsAndChosenStep) {
  // The predicate holds a copy of the initializer_list, not of its elements, so it must be called
  // within the statement that builds it.
  auto only = [](std::initializer_list<TChartInterval> set) {
    return [set](TChartInterval i) { return std::find(set.begin(), set.end(), i) != set.end(); };
  };
  EXPECT_EQ(AllowedStepsOf(false, only({ciDays})), 0);
  EXPECT_EQ(AllowedStepsOf(true, only({ciDays})), TimeStepBit(tsD01));
  // One interval can allow several steps: ciHours sets the bits of both H1 and H4.
  EXPECT_EQ(AllowedStepsOf(true, only({ciHours, ciDays})),
            TimeStepBit(tsH01) | TimeStepBit(tsH04) | TimeStepBit(tsD01));

  // TimeStep is kept when it belongs to the current interval. With TimeStep at -1 a matching
  // DefStep is used, and failing that the lowest matching step. If no step has the interval,
  // TimeStep comes back unchanged, even -1.
  struct Case {
    int TimeStep, DefStep;
    TChartInterval Current;
    int Expected;
  } cases[] = {
      {-1, tsH04, ciDays, tsD01},     // daily only: D1 whatever DEFSTEP says
      {-1, tsM05, ciDays, tsD01},
      {-1, tsH04, ciHours, tsH04},    // H4 is hourly too
      {-1, tsM05, ciHours, tsH01},    // lowest hourly step
      {-1, 12, ciHours, tsH01},       // DEFSTEP outside 0..9 never matches
      {12, tsM05, ciHours, tsH01},    // TIMESTEP outside 0..9: lowest matching
      {tsH04, tsM05, ciHours, tsH04}, // a matching step stays
      {tsM01, tsM05, ciDays, tsD01},
      {tsD01, tsM05, ciQuartal, tsD01}, // no step has the interval: kept
      {-1, tsM05, ciQuartal, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BordersTimeStep(c.TimeStep, c.DefStep, c.Current), c.Expected)
        << c.TimeStep << " " << c.DefStep << " " << int(c.Current);
  TTimeStep s = tsM05;
  // A number outside the enum returns false and leaves s at its earlier value; 7 is the number of
  // tsD01.
  EXPECT_FALSE(TimeStepOf(-1, s));
  EXPECT_EQ(s, tsM05);
  EXPECT_TRUE(TimeStepOf(7, s));
  EXPECT_EQ(s, tsD01);
}

} // namespace
