#pragma once
// System time as FILETIME (100-ns units since 1601-01-01 UTC), its local form and calendar split, and the
// tick sources: the performance counter (CLOCK_MONOTONIC nanoseconds) and the millisecond timer.
#include <cstdint>

struct FILETIME {
  uint32_t dwLowDateTime = 0;
  uint32_t dwHighDateTime = 0;
};

struct SYSTEMTIME {
  uint16_t wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0;
  uint16_t wHour = 0, wMinute = 0, wSecond = 0, wMilliseconds = 0;
};

// 100-ns units from 1601-01-01 to 1970-01-01.
constexpr uint64_t FILETIME_UNIX_EPOCH = 116444736000000000ull;

inline uint64_t FileTimeToUInt64(const FILETIME& t) {
  return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}
inline FILETIME UInt64ToFileTime(uint64_t v) {
  return FILETIME{uint32_t(v), uint32_t(v >> 32)};
}

void GetSystemTimeAsFileTime(FILETIME& t);
// Local conversions use the zone's offset at that instant (localtime_r).
bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME& local);
bool LocalFileTimeToFileTime(const FILETIME& local, FILETIME& utc);
// Calendar split of a FILETIME without any zone change; years 1601..30827.
bool FileTimeToSystemTime(const FILETIME& t, SYSTEMTIME& st);
bool SystemTimeToFileTime(const SYSTEMTIME& st, FILETIME& t);

bool QueryPerformanceCounter(int64_t& count);
bool QueryPerformanceFrequency(int64_t& frequency);
// Milliseconds of the monotonic clock, 32 bits (wraps after about 49.7 days).
uint32_t timeGetTime();
