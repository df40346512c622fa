#pragma once
// Microsecond time stamps: a process-wide tick source (the performance counter when it passes the
// start-up calibration, else the millisecond timer), a clock mapping ticks onto FILETIME that can be
// pulled towards a reference without jumping, text forms and conversions.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/rtl/DateTime.h"
#include "platform/win/FileTime.h"

enum TPreciseTimeStatus { ptsEnabled, ptsRegDisabled, ptsBadValues, ptsUnstable, ptsBadSpeed };
// Scoped: the store's data types use the names dtDateTime, dtDate and dtTime too.
enum class TPreciseDateTimeFormat { dtDateTimeMicroseconds, dtDateTime, dtDate, dtTimeMicroseconds, dtTime };
enum TPreciseTimeSyncResult { tsAlreadySync, tsSynchronized, tsChanged };

constexpr FILETIME PRECISE_EMPTY_TIME{};

struct TMapping {
  uint64_t BaseTicks = 0;
  FILETIME BaseTime{};
  FILETIME RealTime{};
  double Ratio = 0;
};

struct TMappingParams {
  int MapCount = 0;
  TMapping Mappings[3];
};
using PMappingParams = TMappingParams*;

// What the calibration reads; the defaults are the real counter, timer and sleep.
struct TPreciseCalibrationSource {
  std::function<bool(int64_t&)> Counter;
  std::function<bool(int64_t&)> Frequency;
  std::function<uint32_t()> Timer;
  std::function<void(int)> Sleep;
};
// UsePerfCounter: the machine value when it exists as a 32-bit number.
TPreciseTimeStatus PreciseCalibrate(std::optional<uint32_t> UsePerfCounter,
                                    const TPreciseCalibrationSource& Source = {});

TPreciseTimeStatus PreciseGetStatus();
uint64_t PreciseGetFrequency();
uint64_t PreciseGetTickCount();
FILETIME PreciseGetTime();
// Tests replace the tick source (ticks, frequency, status); an empty function restores the real one.
void SetPreciseTickSource(std::function<uint64_t()> Ticks, uint64_t Frequency, TPreciseTimeStatus Status);

FILETIME IncPreciseTime(const FILETIME& Time, int64_t Microseconds);
int64_t PreciseElapsedTime(uint64_t Ticks1, uint64_t Ticks2);
int64_t PreciseElapsedTime(const FILETIME& Time1, const FILETIME& Time2);
bool PreciseTimeEqual(const FILETIME& A, const FILETIME& B);
int PreciseTimeCompare(const FILETIME& A, const FILETIME& B);
bool PreciseTimeToSystemTime(const FILETIME& Time, SYSTEMTIME& SystemTime);
bool SystemTimeToPreciseTime(const SYSTEMTIME& SystemTime, FILETIME& Time);
TTimeStamp PreciseTimeToTimeStamp(const FILETIME& Time);
FILETIME TimeStampToPreciseTime(const TTimeStamp& Stamp);
uint64_t HtoNPreciseTime(const FILETIME& Time);
FILETIME NtoHPreciseTime(uint64_t Value);

// Writes the text and a zero into Buffer; the character count, or 0 (nothing written) when the text
// needs Length characters or more.
int PreciseTimeToString(const FILETIME& Time, char16_t* Buffer, int Length, TPreciseDateTimeFormat Format);
int PreciseTimeToString(const FILETIME& Time, char* Buffer, int Length, TPreciseDateTimeFormat Format);
std::string PreciseTimeToString(const FILETIME& Time, TPreciseDateTimeFormat Format);

class TPreciseClock {
public:
  TPreciseClock();
  explicit TPreciseClock(const FILETIME& CurrentTime);
  void Setup(const TPreciseClock& AnotherTimer);
  void Setup(const FILETIME& TargetTime);
  TPreciseTimeSyncResult Synchronize(const FILETIME& TargetTime);
  FILETIME Now() const;
  FILETIME TicksToTime(uint64_t Ticks) const;
  // Index of the mapping in force at Ticks in Params (a consistent copy of the current set).
  int FindMapping(uint64_t Ticks, TMappingParams& Params) const;
  TMappingParams CurrentParams() const;

private:
  // Seqlock over the published set: readers retry while a change is written.
  static constexpr int Words = 1 + 3 * 4;
  mutable std::atomic<uint32_t> fSeq{0};
  std::atomic<uint64_t> fWords[Words]{};
  void Publish(const TMappingParams& P);
};

// The shared clock, made on first call.
TPreciseClock& PreciseClock();
