/*
 * Pins down the time arithmetic behind chart grids: aligning a time to a step, shifting it by
 * steps, choosing a grid spacing and marking items where a period begins. FindTimeGridSpacing
 * turns a step and pixel widths into an index into the grid scale, or -1, and ComputeTimePoints
 * takes such an index and writes one set of bits per item. Times are compared as text, because a
 * TDateTime counts days in floating point and sums of fractions may differ in the last bits.
 */
#include <gtest/gtest.h>

#include "controls/charts/TimeSteps.h"

namespace {

TDateTime At(int y, int mo, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  return EncodeDateTime(y, mo, d, h, n, s, ms);
}

std::string Text(TDateTime t) { return FormatISO8601(t, ' ', true); }

TEST(TimeSteps, AlignDateTime) {
  // A factor groups units from the start of their period: months in fours give January to April
  // and May to August, so 15 August goes back to 1 May. Hours count from midnight, so 11:59 in
  // steps of four becomes 8:00. 23:59:59.999 plus the added millisecond is already the next day. A
  // method such as X, which is not a known unit, cuts to the whole second.
  struct Case {
    TDateTimeAlign align;
    TDateTime t;
    TDateTime want;
  } cases[] = {
      // the added millisecond carries a hair below the boundary over it
      {{u'N', 5}, At(2000, 3, 1, 10, 4, 59) + 0.9995 / SecsPerDay, At(2000, 3, 1, 10, 5)},
      {{u'N', 5}, At(2000, 3, 1, 10, 4, 59, 990), At(2000, 3, 1, 10, 0)},
      {{u'W', 1}, At(2000, 1, 2, 15, 30), At(1999, 12, 27)}, // Sunday, ISO week 52 of 1999
      {{u'W', 1}, At(2000, 1, 3), At(2000, 1, 3)},
      {{u'W', 2}, At(2000, 1, 12), At(2000, 1, 3)}, // week 2 goes back to week 1
      {{u'M', 4}, At(2003, 8, 15, 12), At(2003, 5, 1)},
      {{u'M', 1}, At(2003, 12, 31, 23, 59), At(2003, 12, 1)},
      {{u'D', 1}, At(2003, 8, 15, 17, 45, 12, 5), At(2003, 8, 15)},
      {{u'H', 4}, At(2003, 8, 15, 11, 59), At(2003, 8, 15, 8)},
      {{u'H', 1}, At(2003, 8, 15, 23, 59, 59, 999), At(2003, 8, 16)},
      {{u'S', 15}, At(2003, 8, 15, 9, 0, 44, 500), At(2003, 8, 15, 9, 0, 30)},
      {{u'X', 1}, At(2003, 8, 15, 9, 0, 44, 500), At(2003, 8, 15, 9, 0, 44)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Text(AlignDateTime(c.align, c.t)), Text(c.want)) << Text(c.t) << " " << char(c.align.Method);
}

TEST(TimeSteps, ShiftDateTime) {
  // The time moves by count times factor and is aligned afterwards, so the start need not be on a
  // boundary: 9:50 less 15 minutes is 9:35, which aligns to 9:30. With X nothing is added,
  // whatever the count; only the 400 milliseconds go.
  struct Case {
    TDateTimeAlign align;
    TDateTime t;
    int count;
    TDateTime want;
  } cases[] = {
      // the month increment lands on 29 February, the alignment moves it to the 1st
      {{u'M', 1}, At(2000, 1, 31), 1, At(2000, 2, 1)},
      {{u'M', 4}, At(2000, 1, 1), 1, At(2000, 5, 1)},
      {{u'W', 1}, At(1999, 12, 27), 1, At(2000, 1, 3)},
      {{u'D', 1}, At(2000, 1, 1, 13), 2, At(2000, 1, 3)},
      {{u'H', 4}, At(2000, 1, 1, 22), 1, At(2000, 1, 2, 0)},
      {{u'N', 15}, At(2000, 1, 1, 9, 50), -1, At(2000, 1, 1, 9, 30)},
      {{u'S', 1}, At(2000, 1, 1, 9, 50, 1), 59, At(2000, 1, 1, 9, 51)},
      {{u'X', 7}, At(2000, 1, 1, 9, 50, 1, 400), 3, At(2000, 1, 1, 9, 50, 1)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Text(ShiftDateTime(c.align, c.t, c.count)), Text(c.want)) << Text(c.t);
}

TEST(TimeSteps, TablesHoldTheirSteps) {
  EXPECT_EQ(std::u16string(TimeStepInfo[tsM10].Name), u"M10");
  EXPECT_EQ(TimeStepInfo[tsH04].Item.Method, u'H');
  EXPECT_EQ(TimeStepInfo[tsH04].Item.Factor, 4);
  EXPECT_EQ(TimeStepInfo[tsMN1].Kind, u'M');
  EXPECT_EQ(TimeStepInfo[tsW01].Grid, 11);
  EXPECT_EQ(TimeGridScale[12].Method, u'M');
  EXPECT_EQ(TimeGridScale[12].Factor, 4);
}

TEST(TimeSteps, GridScaleCountRows) {
  const auto& t = TimeGridScaleCounts();
  // Each number tells how many items of the step a grid spacing spans: a day has 1440 one-minute
  // items and 31 days have 44640. A spacing shorter than the step counts as 1, as the daily row
  // shows for everything below a week.
  const std::array<int32_t, 13> m01{5, 10, 20, 30, 60, 120, 240, 360, 720, 1440, 10080, 44640, 174240};
  const std::array<int32_t, 13> d01{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 7, 31, 121};
  EXPECT_EQ(t[tsM01], m01);
  EXPECT_EQ(t[tsD01], d01);
  EXPECT_EQ(t[tsW01][10], 1);
  EXPECT_EQ(t[tsW01][11], 6);
  EXPECT_EQ(t[tsW01][12], 18);
  for (int g = 0; g < 10; ++g) EXPECT_EQ(t[tsW01][g], 1) << g;
  EXPECT_EQ(t[tsM05][4], 12);
  // Index 9 is a day, which holds six four-hour items.
  EXPECT_EQ(t[tsH04][9], 6);
  EXPECT_EQ(t[tsMN1][12], 4);
  EXPECT_EQ(t[tsMN1][0], 1);
}

TEST(TimeSteps, GridSpacing) {
  // zero 8 px wide: a spacing needs more than 40 px
  EXPECT_EQ(FindTimeGridSpacing(tsM01, 9, 8), 0);   // 45
  // The arguments after the step are the item width and the width of a zero. The finest spacing
  // that is wide enough wins, and -1 means that not even the coarsest is.
  EXPECT_EQ(FindTimeGridSpacing(tsM01, 8, 8), 1);   // 5 x 8 = 40 is not wider
  EXPECT_EQ(FindTimeGridSpacing(tsD01, 8, 8), 10);  // a week of 56 px
  EXPECT_EQ(FindTimeGridSpacing(tsD01, 2, 8), 11);  // a month of 62 px
  EXPECT_EQ(FindTimeGridSpacing(tsMN1, 8, 8), -1);  // 4 months of 32 px
  EXPECT_EQ(FindTimeGridSpacing(tsMN1, 11, 8), 12);
}

std::vector<uint8_t> Marks(const std::vector<TDateTime>& times, int spacing) {
  std::vector<uint8_t> p;
  ComputeTimePoints(times.data(), times.size(), spacing, p);
  return p;
}

TEST(TimeSteps, DailyMarksWithSundays) {
  std::vector<TDateTime> days;
  for (int d = 0; d < 9; ++d) days.push_back(At(2000, 1, 3) + d); // Monday 3 .. Tuesday 11 January
  const auto p = Marks(days, FindTimeGridSpacing(tsD01, 8, 8));
  ASSERT_EQ(p.size(), 9u);
  // The first item has no predecessor to compare with, so it begins every period.
  EXPECT_EQ(p[0], tpGrid | tpDay | tpWeek | tpMonth | tpYear);
  // every new day carries the grid and day bits
  EXPECT_EQ(p[5], tpGrid | tpDay);          // Saturday 8
  EXPECT_EQ(p[6], tpGrid | tpDay);          // Sunday 9: exactly seven days after the week start
  EXPECT_EQ(p[7], tpGrid | tpDay | tpWeek); // Monday 10
  EXPECT_EQ(p[8], tpGrid | tpDay);
}

TEST(TimeSteps, MarksAcrossMonthAndYear) {
  const std::vector<TDateTime> t{At(1999, 12, 30, 10), At(1999, 12, 30, 14), At(1999, 12, 31, 10),
                                 At(2000, 1, 3, 10),   At(2000, 1, 3, 14),   At(2000, 2, 1, 10)};
  // With -1 there is no spacing to mark, and the grid bit comes from new days alone: the second
  // item of a day gets 0. 3 January 2000 is a Monday and begins a week, month and year at once. 1
  // February is a Tuesday, yet it is the first item of its week.
  const auto p = Marks(t, -1);
  EXPECT_EQ(p, (std::vector<uint8_t>{tpGrid | tpDay | tpWeek | tpMonth | tpYear, 0, tpGrid | tpDay,
                                     tpGrid | tpDay | tpWeek | tpMonth | tpYear, 0,
                                     tpGrid | tpDay | tpWeek | tpMonth}));
  EXPECT_TRUE(Marks({}, 3).empty());
}

TEST(TimeSteps, HourlyGridBits) {
  std::vector<TDateTime> t;
  for (int h = 0; h < 12; ++h) t.push_back(At(2000, 3, 1, 9) + h / 24.0);
  const auto p = Marks(t, 5); // every two hours
  // Starts at 1 because the first item carries all the bits. The hour is h + 9, so h = 1 is 10:00
  // and gets a grid line, while 11:00 gets none.
  for (int h = 1; h < 12; ++h) EXPECT_EQ(p[h], (h + 9) % 2 == 0 ? tpGrid : 0) << h;
}

TEST(TimeSteps, Formats) {
  TFormatSettings s;
  s.ShortDateFormat = "dd.MM.yyyy";
  auto f = ChartTimeFormats(s);
  // Only the order of day and month is taken from the short date format. The slash stands for the
  // separator and is replaced when a date is formatted, as the last check shows with a dot.
  EXPECT_EQ(f.DateFormat, "dd/mm");
  EXPECT_EQ(f.TimeFormat, "hh:nn");
  EXPECT_EQ(f.DateAndTimeFormat, "dd/mm hh:nn");
  s.ShortDateFormat = "MM/dd/yyyy";
  EXPECT_EQ(ChartTimeFormats(s).DateFormat, "mm/dd");
  s.ShortDateFormat = "yyyy-MM-dd";
  EXPECT_EQ(ChartTimeFormats(s).DateFormat, "mm/dd");
  FormatSettingsLng().DateSeparator = '.';
  EXPECT_EQ(FormatDateTime(f.DateFormat, At(2000, 3, 1), FormatSettingsLng()), "01.03");
  // These settings are shared by the whole process, so the changed separator must not reach other
  // tests.
  FormatSettingsLng() = FormatSettings();
}

} // namespace
