/*
 * Checks conversions between 100-nanosecond file times, calendar fields and local time, then the
 * system clock and the performance counter. Fixed instants are converted both ways, so an error in
 * either direction shows.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/win/FileTime.h"

TEST(FileTime, CalendarSplitBothWays) {
  struct Case {
    uint64_t Value;
    SYSTEMTIME St;
  } cases[] = {
      {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
      {FILETIME_UNIX_EPOCH, {1970, 1, 4, 1, 0, 0, 0, 0}},
      // 2024-02-29 13:45:07.123 UTC, a Thursday
      {FILETIME_UNIX_EPOCH + 1709214307123ull * 10000, {2024, 2, 4, 29, 13, 45, 7, 123}},
  };
  for (const auto& c : cases) {
    SYSTEMTIME st;
    ASSERT_TRUE(FileTimeToSystemTime(UInt64ToFileTime(c.Value), st));
    EXPECT_EQ(c.St.wYear, st.wYear);
    EXPECT_EQ(c.St.wMonth, st.wMonth);
    EXPECT_EQ(c.St.wDay, st.wDay);
    EXPECT_EQ(c.St.wDayOfWeek, st.wDayOfWeek);
    EXPECT_EQ(c.St.wHour, st.wHour);
    EXPECT_EQ(c.St.wMinute, st.wMinute);
    EXPECT_EQ(c.St.wSecond, st.wSecond);
    EXPECT_EQ(c.St.wMilliseconds, st.wMilliseconds);
    FILETIME back;
    ASSERT_TRUE(SystemTimeToFileTime(st, back));
    EXPECT_EQ(c.Value, FileTimeToUInt64(back));
  }
  // 2023 is not a leap year, so 29 February must be refused.
  SYSTEMTIME bad{2023, 2, 0, 29};
  FILETIME t;
  EXPECT_FALSE(SystemTimeToFileTime(bad, t));
}

TEST(FileTime, LocalFormFollowsTheZone) {
  setenv("TZ", "Europe/Moscow", 1);
  // Makes the C library take up the changed TZ; the same pair at the end restores the default zone
  // for later tests.
  tzset();
  const FILETIME utc = UInt64ToFileTime(FILETIME_UNIX_EPOCH + 1709214307ull * 10000000);
  FILETIME local, back;
  ASSERT_TRUE(FileTimeToLocalFileTime(utc, local));
  // Moscow is three hours ahead of UTC on this date: 3 * 3600 * 10000000 = 108000000000 units.
  EXPECT_EQ(3ull * 3600 * 10000000, FileTimeToUInt64(local) - FileTimeToUInt64(utc));
  ASSERT_TRUE(LocalFileTimeToFileTime(local, back));
  EXPECT_EQ(FileTimeToUInt64(utc), FileTimeToUInt64(back));
  unsetenv("TZ");
  tzset();
}

TEST(FileTime, SystemTimeAndCounters) {
  FILETIME now;
  GetSystemTimeAsFileTime(now);
  const uint64_t expected = uint64_t(time(nullptr)) * 10000000 + FILETIME_UNIX_EPOCH;
  // time() drops the fraction of a second, so up to one second of difference is normal; the limit
  // of 20000000 units is two seconds. The cast makes a negative difference usable.
  EXPECT_LT(std::llabs(int64_t(FileTimeToUInt64(now) - expected)), 20000000);
  int64_t f = 0, c1 = 0, c2 = 0;
  ASSERT_TRUE(QueryPerformanceFrequency(f));
  EXPECT_EQ(1000000000, f);
  ASSERT_TRUE(QueryPerformanceCounter(c1));
  ASSERT_TRUE(QueryPerformanceCounter(c2));
  // Equality is allowed, as two readings may fall on the same tick.
  EXPECT_GE(c2, c1);
}
