/*
 * Reads the system clocks and converts between 100-ns tick counts, local time and calendar fields.
 * Conversions join the two FILETIME halves into one 64-bit count, work on that and split it again.
 * The calendar routines count in 400-year eras of 146097 days with years starting in March, which
 * puts the leap day last. A conversion that returns false leaves its output untouched.
 */
#include "platform/win/FileTime.h"

#include <ctime>

namespace {

constexpr int64_t TicksPerSec = 10000000;
constexpr int64_t TicksPerDay = TicksPerSec * 86400;

// Days from 1601-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February belong to the previous March-based year. For 1970-01-01 this gives year
  // 1969, day 306 of it, and finally 134774.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468 + 134774; // 134774 days 1601..1970
}

// The offset is in seconds, positive east of UTC, and includes daylight saving.
bool ZoneOffset(int64_t unixSeconds, int64_t& offset) {
  time_t t = time_t(unixSeconds);
  tm parts{};
  if (!localtime_r(&t, &parts)) return false;
  offset = parts.tm_gmtoff;
  return true;
}

} // namespace

void GetSystemTimeAsFileTime(FILETIME& t) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  t = UInt64ToFileTime(uint64_t(ts.tv_sec) * TicksPerSec + uint64_t(ts.tv_nsec) / 100 + FILETIME_UNIX_EPOCH);
}

bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME& local) {
  const int64_t v = int64_t(FileTimeToUInt64(utc));
  int64_t offset = 0;
  if (!ZoneOffset((v - int64_t(FILETIME_UNIX_EPOCH)) / TicksPerSec, offset)) return false;
  const int64_t r = v + offset * TicksPerSec;
  // A time before 1601 has no FILETIME form, so it is refused before the unsigned cast could wrap
  // it.
  if (r < 0) return false;
  local = UInt64ToFileTime(uint64_t(r));
  return true;
}

// Take a zone moving from +1h to +2h at 01:00 UTC, and local 01:30 that day. Read as UTC it yields
// +2h; looking again at 23:30 UTC yields +1h, so the result is 00:30 UTC.
bool LocalFileTimeToFileTime(const FILETIME& local, FILETIME& utc) {
  const int64_t v = int64_t(FileTimeToUInt64(local));
  const int64_t secs = (v - int64_t(FILETIME_UNIX_EPOCH)) / TicksPerSec;
  int64_t offset = 0;
  // The offset in force at the UTC instant: one step from the local reading, then refined.
  if (!ZoneOffset(secs, offset) || !ZoneOffset(secs - offset, offset)) return false;
  const int64_t r = v - offset * TicksPerSec;
  if (r < 0) return false;
  utc = UInt64ToFileTime(uint64_t(r));
  return true;
}

bool FileTimeToSystemTime(const FILETIME& t, SYSTEMTIME& st) {
  const uint64_t v = FileTimeToUInt64(t);
  // Values with the top bit set would not fit the signed arithmetic below.
  if (v >= 0x8000000000000000ull) return false;
  int64_t days = int64_t(v / TicksPerDay);
  const int64_t rest = int64_t(v % TicksPerDay);
  st.wDayOfWeek = uint16_t((days + 1) % 7); // 1601-01-01 was a Monday
  // civil_from_days on days since 1970
  int64_t z = days - 134774 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // The corrections remove leap days before dividing. On the last day of an era, 146096 becomes
  // 145999 and gives year 399, where plain division would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February move back to the following civil year.
  const int64_t y = int64_t(yoe) + era * 400 + (m <= 2);
  st.wYear = uint16_t(y);
  st.wMonth = uint16_t(m);
  st.wDay = uint16_t(d);
  st.wHour = uint16_t(rest / (TicksPerSec * 3600));
  st.wMinute = uint16_t(rest / (TicksPerSec * 60) % 60);
  st.wSecond = uint16_t(rest / TicksPerSec % 60);
  // Ticks below a millisecond are cut off, so a round trip through SYSTEMTIME loses them.
  st.wMilliseconds = uint16_t(rest / 10000 % 1000);
  return true;
}

// wDayOfWeek is ignored; every other field is range-checked first.
bool SystemTimeToFileTime(const SYSTEMTIME& st, FILETIME& t) {
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1) return false;
  const bool leap = (st.wYear % 4 == 0 && st.wYear % 100 != 0) || st.wYear % 400 == 0;
  if (st.wDay > mdays[st.wMonth - 1] + (st.wMonth == 2 && leap)) return false;
  if (st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 || st.wMilliseconds > 999) return false;
  const int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay);
  t = UInt64ToFileTime(uint64_t(days * TicksPerDay +
                                ((st.wHour * 60 + st.wMinute) * 60 + st.wSecond) * TicksPerSec +
                                st.wMilliseconds * 10000));
  return true;
}

bool QueryPerformanceCounter(int64_t& count) {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
  count = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  return true;
}

bool QueryPerformanceFrequency(int64_t& frequency) {
  // Must match the nanosecond unit of QueryPerformanceCounter.
  frequency = 1000000000;
  return true;
}

uint32_t timeGetTime() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Unsigned subtraction gives the right interval across a wrap: from 4294967290 to 10 is 16 ms.
  return uint32_t(uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000);
}
