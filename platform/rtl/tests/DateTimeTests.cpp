/*
 * Checks the date and time library, whose values are day counts in a double: day zero is
 * 1899-12-30 and the fraction is the time of day. The first tests pin encoding and decoding to
 * literal serials and to the C library's calendar, and the later ones build their expected values
 * with those same encoders, so a failure there should be looked at first. Arithmetic, time zones,
 * formatting and parsing follow, mostly as tables of cases run by one loop. The clock test changes
 * the process's TZ variable and puts it back, and a few parsing tests derive their expectations
 * from today's year.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

namespace {

// ---- Encode and decode ----

TEST(DateTime, KnownSerials) {
  // The rows surround day zero (1899-12-29 is -1) and include both ends of the supported years, 1
  // and 9999.
  struct Case {
    int y, m, d;
    double serial;
  } cases[] = {
      {1899, 12, 30, 0},       {1899, 12, 31, 1},     {1900, 1, 1, 2},       {1899, 12, 29, -1},
      {1970, 1, 1, 25569},     {2000, 2, 29, 36585},  {2026, 12, 16, 46372}, {1, 1, 1, -693593},
      {9999, 12, 31, 2958465}, {1600, 3, 1, -109511},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d;
    DecodeDate(c.serial, y, m, d);
    // Folds the three parts into one number, such as 20261216, so that one comparison covers them
    // all.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.serial;
  }
}

// The C library's calendar is the reference: every day from 1600 to 2400.
TEST(DateTime, CalendarAgreesWithTheCLibrary) {
  int64_t first = static_cast<int64_t>(EncodeDate(1600, 1, 1)),
          last = static_cast<int64_t>(EncodeDate(2400, 12, 31));
  for (int64_t day = first; day <= last; ++day) {
    // Day 25569 is 1970-01-01 and gives second 0; earlier days give negative seconds.
    time_t t = static_cast<time_t>((day - UnixDateDelta) * 86400);
    tm g;
    // The UTC conversion is needed here: a local one could move midnight into the neighbouring
    // day.
    gmtime_r(&t, &g);
    int y, m, d;
    DecodeDate(static_cast<double>(day), y, m, d);
    // ASSERT stops at the first wrong day; with nearly 300,000 days, a systematic error would
    // otherwise flood the output. The C fields count years from 1900 and months and weekdays from
    // 0, hence the corrections.
    ASSERT_EQ(y, g.tm_year + 1900) << day;
    ASSERT_EQ(m, g.tm_mon + 1) << day;
    ASSERT_EQ(d, g.tm_mday) << day;
    ASSERT_EQ(DayOfWeek(static_cast<double>(day)), g.tm_wday + 1) << day;
    ASSERT_EQ(DayOfTheYear(static_cast<double>(day)), g.tm_yday + 1) << day;
    // Since 5 and 7 have no common factor, the sample still falls on all weekdays.
    if (day % 5 == 0) { // ISO week, on a sample
      char buf[16];
      // %G is the year that owns the ISO week, which can differ from the calendar year around New
      // Year; %V is padded to two digits, so the expected side pads too.
      strftime(buf, sizeof buf, "%G %V", &g);
      int isoYear;
      int week = WeekOfTheYear(static_cast<double>(day), isoYear);
      ASSERT_EQ(std::to_string(isoYear) + " " + (week < 10 ? "0" : "") + std::to_string(week), buf) << day;
    }
  }
}

TEST(DateTime, InvalidArgumentsRaise) {
  // Each row breaks one limit: the year outside 1 to 9999, the month outside 1 to 12, or a day its
  // month lacks. 1900 has no 29 February because it divides by 100 but not by 400.
  struct Case {
    int y, m, d;
  } dates[] = {{0, 1, 1},    {10000, 1, 1}, {2025, 2, 29}, {2024, 13, 1},
               {2024, 0, 1}, {2024, 4, 31}, {1900, 2, 29}};
  for (const auto& c : dates) {
    TDateTime v;
    EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, v));
    EXPECT_THROW(EncodeDate(c.y, c.m, c.d), EConvertError);
  }
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(2100));
  // Each field is one step past its largest value, and one hour is negative; 24:00 is not taken as
  // the end of the day.
  struct Time {
    int h, n, s, z;
  } times[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
  for (const auto& c : times) {
    TDateTime v;
    EXPECT_FALSE(TryEncodeTime(c.h, c.n, c.s, c.z, v));
  }
  try {
    // FAIL is reached only when nothing is thrown; the catch then compares the exact message,
    // which EXPECT_THROW can't do.
    EncodeTime(25, 0, 0, 0);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Invalid argument to time encode");
  }
}

// Every millisecond value survives encode/decode, also where binary fractions are not exact.
TEST(DateTime, MillisecondRoundTrips) {
  struct Case {
    int y, m, d, h, n, s, z;
  } cases[] = {
      {2026, 12, 16, 0, 0, 0, 0},  {2026, 12, 16, 0, 0, 0, 1},      {2026, 12, 16, 23, 59, 59, 999},
      {2026, 12, 16, 10, 0, 0, 1}, {2026, 12, 16, 12, 34, 56, 789}, {9999, 12, 31, 23, 59, 59, 999},
      {1, 1, 1, 0, 0, 0, 1},       {1899, 12, 29, 6, 0, 0, 0},      {1899, 12, 29, 23, 59, 59, 999},
      {1899, 12, 30, 0, 0, 0, 1},  {1800, 6, 15, 18, 30, 0, 500},
  };
  for (const auto& c : cases) {
    TDateTime v = EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.z);
    int y, m, d, h, n, s, z;
    DecodeDateTime(v, y, m, d, h, n, s, z);
    // The outer parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, z}), (std::vector<int>{c.y, c.m, c.d, c.h, c.n, c.s, c.z}))
        << c.y << "-" << c.m << "-" << c.d << " " << c.h << ":" << c.n << ":" << c.s << "." << c.z;
  }
  // The step of 997 shares no factor with 1000, so the loop passes through all 1000 millisecond
  // parts at changing times of day. For example, ms = 3988997 splits into 1:06:28.997.
  for (int ms = 0; ms < 86400000; ms += 997) {
    TDateTime v =
        EncodeDate(2026, 12, 16) + EncodeTime(ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    ASSERT_EQ(DateTimeToMilliseconds(v) - DateTimeToMilliseconds(EncodeDate(2026, 12, 16)), ms);
  }
  // A negative date keeps its time as a positive fraction: -1.25 is 1899-12-29 06:00.
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  // Half a millisecond before midnight rounds into the next day.
  TDateTime late = EncodeDate(2026, 12, 16) + (86400000 - 0.4) / 86400000.0;
  // The whole part of late is still the 16th, so rounding must carry into the date as well;
  // rounding the time alone would give midnight at the start of the 16th.
  int y, m, d, h, n, s, z;
  DecodeDateTime(late, y, m, d, h, n, s, z);
  EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, z}), (std::vector<int>{2026, 12, 17, 0, 0, 0, 0}));
}

TEST(DateTime, TimeStamps) {
  // Stamp dates count 0001-01-01 as day 1. As that day has serial -693593, day zero becomes
  // 693594, which DateDelta must equal. Noon is 12 * 3600 * 1000 milliseconds.
  TTimeStamp ts = DateTimeToTimeStamp(EncodeDateTime(1899, 12, 30, 12, 0, 0, 0));
  EXPECT_EQ(ts.Date, DateDelta);
  EXPECT_EQ(ts.Time, 43200000);
  EXPECT_EQ(DateTimeToTimeStamp(EncodeDate(1, 1, 1)).Date, 1);
  for (TDateTime v : {0.0, 1.5, -1.25, 46372.123456789, -693593.0, 2958465.5}) {
    TTimeStamp t = DateTimeToTimeStamp(v);
    // Compared with a tolerance, because 46372.123456789 doesn't fall on a whole millisecond and a
    // stamp can't hold the rest. The next check may be exact, as both of its sides are whole
    // milliseconds.
    EXPECT_TRUE(SameDateTime(TimeStampToDateTime(t), v)) << v;
    EXPECT_EQ(MSecsToTimeStamp(TimeStampToMSecs(t)), t) << v;
  }
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{-1, 5}), EConvertError);
  // Values that no day number can hold, NaN and 1e300, must raise instead of being converted to an
  // integer, which C++ leaves undefined.
  EXPECT_THROW(DateTimeToTimeStamp(std::nan("")), EInvalidOp);
  EXPECT_THROW(YearOf(1e300), EInvalidOp);
  EXPECT_EQ(DateTimeToUnix(EncodeDateTime(1970, 1, 1, 0, 0, 1, 0)), 1);
  EXPECT_EQ(DateTimeToUnix(EncodeDateTime(1969, 12, 31, 23, 59, 59, 0)), -1);
  // 1798416000 / 86400 is 20815 days, and 25569 + 20815 = 46384, twelve days after the 46372 of
  // 2026-12-16.
  EXPECT_EQ(UnixToDateTime(1798416000), EncodeDate(2026, 12, 28));
}

// ---- Calendar arithmetic ----

TEST(DateTime, IncrementsAndDifferences) {
  // A day the target month lacks is cut to that month's last day, and the time of day stays. The
  // last row crosses day zero: -1.25 must become 30.25, though the time is 06:00 in both.
  struct Case {
    TDateTime from;
    int months;
    TDateTime expected;
  } cases[] = {
      {EncodeDate(2024, 1, 31), 1, EncodeDate(2024, 2, 29)},
      {EncodeDate(2025, 1, 31), 1, EncodeDate(2025, 2, 28)},
      {EncodeDate(2026, 3, 31), -1, EncodeDate(2026, 2, 28)},
      {EncodeDate(2026, 12, 16), 1, EncodeDate(2027, 1, 16)},
      {EncodeDate(2026, 1, 16), -13, EncodeDate(2024, 12, 16)},
      {EncodeDateTime(2026, 1, 31, 10, 30, 0, 0), 1, EncodeDateTime(2026, 2, 28, 10, 30, 0, 0)},
      {EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), 1, EncodeDateTime(1900, 1, 29, 6, 0, 0, 0)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IncMonth(c.from, c.months), c.expected) << c.from;
  EXPECT_EQ(IncYear(EncodeDate(2024, 2, 29)), EncodeDate(2025, 2, 28));
  TDateTime t = EncodeDateTime(2026, 12, 16, 23, 0, 0, 0);
  EXPECT_EQ(IncHour(t, 2), EncodeDateTime(2026, 12, 17, 1, 0, 0, 0));
  EXPECT_EQ(IncMinute(t, -61), EncodeDateTime(2026, 12, 16, 21, 59, 0, 0));
  EXPECT_EQ(IncMilliSecond(t, 1), EncodeDateTime(2026, 12, 16, 23, 0, 0, 1));
  // Plain subtraction fails here: 0.25 - 1 is -0.75, which means 18:00 on day zero, while 06:00 on
  // the day before is -1.25.
  EXPECT_EQ(IncDay(EncodeDateTime(1899, 12, 30, 6, 0, 0, 0), -1), EncodeDateTime(1899, 12, 29, 6, 0, 0, 0));
  EXPECT_EQ(IncWeek(EncodeDate(2026, 12, 16)), EncodeDate(2026, 12, 23));
  EXPECT_EQ(MilliSecondsBetween(t, IncMilliSecond(t, 123)), 123);
  // The later moment comes first here, and the difference is still positive.
  EXPECT_EQ(SecondsBetween(IncSecond(t, 59), t), 59);
  // The distance is 2.5 days; only whole units count.
  EXPECT_EQ(DaysBetween(EncodeDate(2026, 1, 1), EncodeDateTime(2026, 1, 3, 12, 0, 0, 0)), 2);
  EXPECT_EQ(HoursBetween(EncodeDate(1899, 12, 29), EncodeDate(1899, 12, 31)), 48); // across day zero
  // 1e-10 of a day is about 0.009 milliseconds, too little to count as a difference, whereas a
  // full millisecond orders the values.
  EXPECT_EQ(CompareDateTime(t, t + 1e-10), 0);
  EXPECT_EQ(CompareDateTime(t, IncMilliSecond(t, 1)), -1);
  EXPECT_TRUE(SameDate(t, EncodeDate(2026, 12, 16)));
}

TEST(DateTime, PartsAndBounds) {
  // The parts all differ, so a function that returns the wrong field is caught.
  TDateTime t = EncodeDateTime(2026, 12, 16, 15, 4, 5, 6);
  EXPECT_EQ(YearOf(t), 2026);
  EXPECT_EQ(MonthOf(t), 12);
  EXPECT_EQ(DayOf(t), 16);
  EXPECT_EQ(HourOf(t), 15);
  EXPECT_EQ(MinuteOf(t), 4);
  EXPECT_EQ(SecondOf(t), 5);
  EXPECT_EQ(MilliSecondOf(t), 6);
  EXPECT_EQ(DayOfWeek(t), 4);    // Wednesday, counting from Sunday
  EXPECT_EQ(DayOfTheWeek(t), 3); // counting from Monday
  // A Sunday, the last day when counting from Monday; DayOfWeek would number it 1.
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2026, 12, 20)), 7);
  EXPECT_EQ(DateOf(t), EncodeDate(2026, 12, 16));
  EXPECT_TRUE(SameTime(TimeOf(t), EncodeTime(15, 4, 5, 6)));
  EXPECT_EQ(EndOfTheDay(t), EncodeDateTime(2026, 12, 16, 23, 59, 59, 999));
  EXPECT_EQ(StartOfTheMonth(t), EncodeDate(2026, 12, 1));
  EXPECT_EQ(EndOfTheMonth(EncodeDate(2024, 2, 3)), EncodeDateTime(2024, 2, 29, 23, 59, 59, 999));
  EXPECT_EQ(DaysInMonth(EncodeDate(2024, 2, 3)), 29);
  EXPECT_EQ(DaysInAYear(2024), 366);
  // An ISO week belongs to the year that holds its Thursday. 2027-01-01 is a Friday, so it falls
  // in week 53 of 2026, while Monday 2024-12-30 already opens week 1 of 2025.
  struct Week {
    int y, m, d, week, year;
  } weeks[] = {
      {2026, 1, 1, 1, 2026}, {2027, 1, 1, 53, 2026}, {2024, 12, 30, 1, 2025}, {2021, 1, 3, 53, 2020}};
  for (const auto& w : weeks) {
    int year;
    EXPECT_EQ(WeekOfTheYear(EncodeDate(w.y, w.m, w.d), year), w.week) << w.y << "-" << w.m << "-" << w.d;
    EXPECT_EQ(year, w.year);
  }
  int y, m, d, dow;
  EXPECT_TRUE(DecodeDateFully(EncodeDate(2024, 3, 1), y, m, d, dow));
  // Friday, with Sunday as 1.
  EXPECT_EQ(dow, 6);
}

// ---- Clock ----

TEST(DateTime, ClockAndZones) {
  const char* old = getenv("TZ");
  // Copied at once, because the setenv below may invalidate the pointer from getenv. Afterwards
  // old serves only to tell an unset variable from an empty one.
  std::string saved = old ? old : "";
  // POSIX writes the offset as what must be added to local time to reach UTC, so zones east of
  // Greenwich have a minus sign.
  setenv("TZ", "MSK-3", 1); // UTC+3, no daylight saving
  // Makes the C library read the new TZ; the conversions below would otherwise depend on whether
  // it rereads the variable by itself.
  tzset();
  TDateTime utc = EncodeDateTime(2026, 12, 16, 7, 0, 0, 0);
  EXPECT_EQ(UTCToLocal(utc), EncodeDateTime(2026, 12, 16, 10, 0, 0, 0));
  EXPECT_EQ(LocalToUTC(EncodeDateTime(2026, 12, 16, 10, 0, 0, 250)),
            EncodeDateTime(2026, 12, 16, 7, 0, 0, 250));
  // The false marks the value as local time, so the text ends with the zone's offset and not with
  // Z.
  EXPECT_EQ(DateToISO8601(EncodeDateTime(2026, 12, 16, 10, 0, 0, 0), false), "2026-12-16T10:00:00.000+03:00");
  EXPECT_EQ(MinutesBetween(Now(), NowUTC()), 180);
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  TDateTime now = Now();
  EXPECT_EQ(Date(), DateOf(now) + (DateOf(Now()) - DateOf(now))); // unless midnight passed in between
  EXPECT_GE(Time(), 0.0);
  EXPECT_LT(Time(), 1.0);
  EXPECT_GT(YearOf(now), 2000);
}

// ---- Text ----

TEST(FormatDateTime, PatternLetters) {
  // Month, day, minute and second have one digit, so padded and unpadded letters give different
  // text; hour 15 separates the 24-hour clock from the 12-hour one.
  const TDateTime t = EncodeDateTime(2026, 3, 5, 15, 4, 5, 6);
  // Hour 0 must show as 12 on the 12-hour clock.
  const TDateTime morning = EncodeDateTime(2026, 3, 5, 0, 7, 8, 90);
  // An am/pm mark changes hours written before it, so the whole pattern counts: 15 becomes 3 in
  // "h:nn am/pm". The pattern c drops the time at exact midnight, an empty pattern acts as c, and
  // an unclosed quote runs to the end.
  struct Case {
    const char* format;
    TDateTime v;
    const char* expected;
  } cases[] = {
      {"d dd ddd dddd", t, "5 05 Thu Thursday"},
      {"m mm mmm mmmm", t, "3 03 Mar March"},
      {"yy yyyy", t, "26 2026"},
      {"YYYY-MM-DD", t, "2026-03-05"},
      {"h hh n nn s ss z zzz", t, "15 15 4 04 5 05 6 006"},
      {"hh:mm:ss", t, "15:04:05"}, // m after h is minutes
      {"h:m", t, "15:4"},
      {"hh:nn mm", t, "15:04 03"}, // n for minutes, so mm is the month again
      {"h:nn am/pm", t, "3:04 pm"},
      {"h:nn AM/PM", morning, "12:07 AM"},
      {"h:nn a/p", t, "3:04 p"},
      {"h:nn A/P", morning, "12:07 A"},
      {"hh:nn ampm", t, "03:04 PM"},
      {"ddddd", t, "03/05/2026"},
      {"dddddd", t, "Thursday, 05 March 2026"},
      {"c", t, "03/05/2026 15:04:05"},
      {"c", EncodeDate(2026, 3, 5), "03/05/2026"},
      {"", t, "03/05/2026 15:04:05"},
      {"t", t, "15:04"},
      {"tt", t, "15:04:05"},
      {"yyyy/mm/dd", t, "2026/03/05"},
      {"'Date:' dd \"h\" hh", t, "Date: 05 h 15"},
      {"dd 'unterminated", t, "05 unterminated"},
      {"[yyyy]", t, "[2026]"},
      {"hh:nn:ss.zzz", morning, "00:07:08.090"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatDateTime(c.format, c.v), c.expected) << c.format;
}

TEST(FormatDateTime, Settings) {
  TFormatSettings ru = TFormatSettings::Russian();
  const TDateTime t = EncodeDateTime(2026, 12, 16, 9, 5, 0, 0);
  EXPECT_EQ(DateToStr(t, ru), "16.12.2026");
  EXPECT_EQ(TimeToStr(t, ru), "9:05:00");
  EXPECT_EQ(DateTimeToStr(t, ru), "16.12.2026 9:05:00");
  // Month names appear exactly as the settings list them, in the nominative, even after a day
  // number.
  EXPECT_EQ(FormatDateTime("dddd, d mmmm yyyy", t, ru), "среда, 16 декабрь 2026");
  EXPECT_EQ(FormatDateTime("dddddd", t, ru), "16 декабрь 2026 г.");
  TFormatSettings dash;
  // In a pattern, / and : stand for the separators of the settings, so they come out as - and .
  // below.
  dash.DateSeparator = '-';
  dash.TimeSeparator = '.';
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn", t, dash), "2026-12-16 09.05");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2026, 12, 16)), "12/16/2026");
}

TEST(StrToDateTime, Forms) {
  TFormatSettings ru = TFormatSettings::Russian();
  TFormatSettings ymd;
  // The order of the fields in this pattern decides how the numbers of a date are read.
  ymd.ShortDateFormat = "yyyy/MM/dd";
  TFormatSettings inv;
  // A date without a year, such as "12/16", takes the current one.
  const int year = YearOf(Date());
  // A time alone lands on day zero. Wrong input is refused, not reinterpreted: 13/16 isn't swapped
  // into day and month, 13:00 PM isn't read as 13:00, and dots don't pass where the settings use
  // slashes.
  struct Case {
    const char* s;
    const TFormatSettings* fs;
    bool ok;
    TDateTime v;
  } cases[] = {
      {"12/16/2026", &inv, true, EncodeDate(2026, 12, 16)},
      {" 12/16/2026 10:00:00 ", &inv, true, EncodeDateTime(2026, 12, 16, 10, 0, 0, 0)},
      {"12/16/2026 10:00", &inv, true, EncodeDateTime(2026, 12, 16, 10, 0, 0, 0)},
      {"12/16/2026 10:00:00.5", &inv, true, EncodeDateTime(2026, 12, 16, 10, 0, 0, 500)},
      {"12/16/2026 10:00:00.123", &inv, true, EncodeDateTime(2026, 12, 16, 10, 0, 0, 123)},
      {"12/16/2026 10:00 PM", &inv, true, EncodeDateTime(2026, 12, 16, 22, 0, 0, 0)},
      {"12/16/2026 12:30 am", &inv, true, EncodeDateTime(2026, 12, 16, 0, 30, 0, 0)},
      {"12/16/2026 10 PM", &inv, true, EncodeDateTime(2026, 12, 16, 22, 0, 0, 0)},
      {"12/16", &inv, true, EncodeDate(year, 12, 16)},
      {"16.12.2026 10:00:00", &ru, true, EncodeDateTime(2026, 12, 16, 10, 0, 0, 0)},
      {"16.12.2026", &ru, true, EncodeDate(2026, 12, 16)},
      {"2026/12/16", &ymd, true, EncodeDate(2026, 12, 16)},
      {"10:15", &inv, true, EncodeTime(10, 15, 0, 0)},
      {"2026-12-16 10:00:00", &ru, true,
       EncodeDateTime(2026, 12, 16, 10, 0, 0, 0)}, // ISO form always accepted
      {"2026-12-16T10:00:00", &inv, true, EncodeDateTime(2026, 12, 16, 10, 0, 0, 0)},
      {"13/16/2026", &inv, false, 0},
      {"12/16/2026 25:00", &inv, false, 0},
      {"12/16/2026 10:00 xyz", &inv, false, 0},
      {"12/16/2026 13:00 PM", &inv, false, 0},
      {"16.12.2026", &inv, false, 0},
      {"", &inv, false, 0},
      {"abc", &inv, false, 0},
  };
  for (const auto& c : cases) {
    // No row expects -1, so a call that reports success without storing a value fails the
    // comparison.
    TDateTime v = -1;
    EXPECT_EQ(TryStrToDateTime(c.s, v, *c.fs), c.ok) << c.s;
    if (c.ok) {
      EXPECT_TRUE(SameDateTime(v, c.v)) << c.s << " " << FormatISO8601(v, ' ', true);
    }
  }
  try {
    StrToDateTime("nope");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'nope' is not a valid date and time");
  }
  EXPECT_EQ(StrToDateTimeDef("nope", 5), 5);
}

TEST(StrToDateTime, TwoDigitYearsFollowTheWindow) {
  TFormatSettings fs;
  const int year = YearOf(Date());
  // Two-digit years fall in the hundred years that start at base. With a window of 50 in 2026,
  // base would be 1976: 99 gives 1999, while 75 gives 1975, lies before base and moves to 2075.
  // Working from today's year keeps the test valid as time passes.
  const int base = year - fs.TwoDigitYearCenturyWindow;
  for (int yy : {0, 25, 49, 50, 75, 99}) {
    int expected = base / 100 * 100 + yy;
    if (expected < base) expected += 100;
    TDateTime v;
    // The year 0 is written as a single digit here and must follow the window too.
    ASSERT_TRUE(TryStrToDate("1/2/" + std::to_string(yy), v, fs)) << yy;
    EXPECT_EQ(YearOf(v), expected) << yy;
  }
  TDateTime v;
  ASSERT_TRUE(TryStrToDate("1/2/0030", v, fs));
  EXPECT_EQ(YearOf(v), 30); // four digits are taken as written
}

TEST(StrToDateTime, DateAndTimeAlone) {
  TDateTime v;
  EXPECT_TRUE(TryStrToDate("12/16/2026", v));
  EXPECT_FALSE(TryStrToDate("12/16/2026 10:00", v));
  EXPECT_TRUE(TryStrToTime("23:59:59.999", v));
  EXPECT_EQ(MilliSecondOf(v), 999);
  // A bare number isn't a time, though "10 PM" passes in the table above: the mark makes it an
  // hour.
  EXPECT_FALSE(TryStrToTime("10", v));
  EXPECT_FALSE(TryStrToTime("10:60", v));
  EXPECT_EQ(StrToTime("7:05 pm"), EncodeTime(19, 5, 0, 0));
  EXPECT_THROW(StrToDate("x"), EConvertError);
  EXPECT_THROW(StrToTime("x"), EConvertError);
}

TEST(ISO8601, ParseAndFormat) {
  // A zone offset is subtracted to reach UTC, which can change the date: 01:00+0300 is 22:00 the
  // day before, and 22:30-02 is 00:30 the day after. Text without a zone is kept as written.
  // Fractions are rounded to milliseconds, so .9996 carries into the next second.
  struct Case {
    const char* s;
    bool ok;
    TDateTime v;
  } cases[] = {
      {"2026-12-16", true, EncodeDate(2026, 12, 16)},
      {"2026-12-16 10:00:00", true, EncodeDateTime(2026, 12, 16, 10, 0, 0, 0)},
      {"2026-12-16T10:00:00", true, EncodeDateTime(2026, 12, 16, 10, 0, 0, 0)},
      {"2026-12-16T10:00", true, EncodeDateTime(2026, 12, 16, 10, 0, 0, 0)},
      {"2026-12-16T10:00:00.25", true, EncodeDateTime(2026, 12, 16, 10, 0, 0, 250)},
      {"2026-12-16T10:00:00.1234567", true, EncodeDateTime(2026, 12, 16, 10, 0, 0, 123)},
      {"2026-12-16T10:00:00.9996", true, EncodeDateTime(2026, 12, 16, 10, 0, 1, 0)},
      {"2026-12-16T10:00:00Z", true, EncodeDateTime(2026, 12, 16, 10, 0, 0, 0)},
      {"2026-12-16T10:00:00+03:00", true, EncodeDateTime(2026, 12, 16, 7, 0, 0, 0)},
      {"2026-12-16T01:00:00+0300", true, EncodeDateTime(2026, 12, 15, 22, 0, 0, 0)},
      {"2026-12-16T22:30:00-02", true, EncodeDateTime(2026, 12, 17, 0, 30, 0, 0)},
      {"2026-12-16X10:00", false, 0},
      {"2026-13-16", false, 0},
      {"2026-2-16", false, 0},
      {"2026-12-16T24:00:00", false, 0},
      {"2026-12-16T10:00:00+25:00", false, 0},
      {"2026-12-16T10:00:00 junk", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    TDateTime v = -1;
    EXPECT_EQ(TryISO8601ToDate(c.s, v), c.ok) << c.s;
    if (c.ok) {
      EXPECT_TRUE(SameDateTime(v, c.v)) << c.s << " " << FormatISO8601(v, ' ', true);
    }
  }
  EXPECT_THROW(ISO8601ToDate("bad"), EConvertError);
  const TDateTime t = EncodeDateTime(2026, 12, 16, 10, 0, 0, 7);
  EXPECT_EQ(FormatISO8601(t), "2026-12-16T10:00:00");
  EXPECT_EQ(FormatISO8601(t, ' ', true), "2026-12-16 10:00:00.007");
  EXPECT_EQ(DateToISO8601(t), "2026-12-16T10:00:00.007Z");
  // Exact equality is expected, because the text carries the milliseconds and its Z adds no
  // offset.
  EXPECT_EQ(ISO8601ToDate(DateToISO8601(t)), t);
}

} // namespace
