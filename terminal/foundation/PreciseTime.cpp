/*
 * Supplies microsecond time stamps by choosing a tick source once and mapping its ticks onto
 * FILETIME values, which count 100 ns units. Calibration runs on first use of the shared tick
 * state and fixes the status and frequency that the elapsed-time, formatting and clock code then
 * read. A clock holds up to three linear mappings: Setup adds one, Synchronize plans a gradual
 * correction, and Now converts the current tick count through the mapping in force. Changes are
 * published as a whole set, so readers get a consistent copy without a lock.
 */
#include "terminal/foundation/PreciseTime.h"

#include "platform/win/Registry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// Rounding to nearest, halves to even (the default floating-point mode).
int64_t RoundEven(double v) { return int64_t(std::nearbyint(v)); }

uint64_t U(const FILETIME& t) { return FileTimeToUInt64(t); }
FILETIME F(uint64_t v) { return UInt64ToFileTime(v); }

// The machine value "UsePerfCounter" when it is a 32-bit number; registry failures are ignored.
std::optional<uint32_t> MachineUsePerfCounter() {
  // Only a stored 0 switches the counter off in PreciseCalibrate; a missing value, another type or
  // a failed read leaves the decision to the measurements.
  try {
    TRegistry reg(KEY_READ | KEY_WOW64_64KEY);
    reg.RootKey = HKEY_LOCAL_MACHINE;
    if (reg.OpenKeyReadOnly("\\SOFTWARE\\VORNA\\Timings") && reg.GetDataType("UsePerfCounter") == rdInteger)
      return uint32_t(reg.ReadInteger("UsePerfCounter"));
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

struct TTickState {
  TPreciseTimeStatus Status = ptsBadValues;
  uint64_t Frequency = 1000;
  std::function<uint64_t()> Fake;
};

// The status and frequency that the calibration selects.
TTickState Calibrated() {
  TTickState st;
  st.Status = PreciseCalibrate(MachineUsePerfCounter());
  // The frequency must match the source that PreciseGetTickCount reads: the counter's own when
  // enabled, otherwise 1000 for the millisecond timer.
  int64_t f = 1000;
  if (st.Status == ptsEnabled) QueryPerformanceFrequency(f);
  st.Frequency = uint64_t(f);
  return st;
}

// The first caller runs the calibration, which may sleep 15 ms; concurrent first callers wait for
// it, because a local static is initialised once.
TTickState& State() {
  static TTickState s = Calibrated();
  return s;
}

std::atomic<TPreciseClock*> gClock{nullptr};

struct TClockOwner {
  ~TClockOwner() { delete gClock.exchange(nullptr); }
} gClockOwner;

template <typename Ch>
int Format(const FILETIME& Time, Ch* Buffer, int Length, TPreciseDateTimeFormat Fmt) {
  SYSTEMTIME st;
  if (!PreciseTimeToSystemTime(Time, st)) return 0;
  FILETIME local;
  // SYSTEMTIME keeps whole milliseconds only, so the fraction comes from the local FILETIME: its
  // remainder below 10000000 is the part of a second in 100 ns units.
  FileTimeToLocalFileTime(Time, local);
  const uint64_t frac = U(local) % 10000000;
  const bool micro = PreciseGetStatus() == ptsEnabled;
  int64_t f = micro ? RoundEven(double(frac) / 10.0) : RoundEven(double(frac) / 10000.0);
  // The seconds field is already split off and cannot take a carry. A remainder of 9999996 gives
  // 999999.6, rounds to 1000000 and is capped at 999999.
  f = std::min<int64_t>(f, micro ? 999999 : 999);
  const char sep = FormatSettings().DateSeparator;
  char date[24], time[24], text[64]; // room for any field value, as the compiler sees them
  std::snprintf(date, sizeof date, "%02u%c%02u%c%02u", st.wDay, sep, st.wMonth, sep, st.wYear % 100);
  std::snprintf(time, sizeof time, "%02u:%02u:%02u", st.wHour, st.wMinute, st.wSecond);
  char fraction[12];
  std::snprintf(fraction, sizeof fraction, micro ? ".%06lld" : ".%03lld", (long long)f);
  switch (Fmt) {
  case TPreciseDateTimeFormat::dtDateTimeMicroseconds: std::snprintf(text, sizeof text, "%s %s%s", date, time, fraction); break;
  case TPreciseDateTimeFormat::dtDateTime: std::snprintf(text, sizeof text, "%s %s", date, time); break;
  case TPreciseDateTimeFormat::dtDate: std::snprintf(text, sizeof text, "%s", date); break;
  case TPreciseDateTimeFormat::dtTimeMicroseconds: std::snprintf(text, sizeof text, "%s%s", time, fraction); break;
  default: std::snprintf(text, sizeof text, "%s", time); break;
  }
  const int n = int(std::strlen(text));
  if (!Buffer || n >= Length) return 0;
  for (int i = 0; i <= n; ++i) Buffer[i] = Ch(static_cast<unsigned char>(text[i]));
  return n;
}

} // namespace

TPreciseTimeStatus PreciseCalibrate(std::optional<uint32_t> UsePerfCounter, const TPreciseCalibrationSource& S) {
  if (UsePerfCounter && *UsePerfCounter == 0) return ptsRegDisabled;
  auto counter = S.Counter ? S.Counter : [](int64_t& c) { return QueryPerformanceCounter(c); };
  auto frequency = S.Frequency ? S.Frequency : [](int64_t& f) { return QueryPerformanceFrequency(f); };
  auto timer = S.Timer ? S.Timer : [] { return timeGetTime(); };
  auto sleep = S.Sleep ? S.Sleep : [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  int64_t c1 = 0, f1 = 0;
  if (!counter(c1) || !frequency(f1) || f1 < 1000000 || f1 >= 40000000000LL) return ptsBadValues;
  const uint32_t t1 = timer();
  sleep(15);
  const uint32_t t2 = timer();
  int64_t c2 = 0, f2 = 0;
  // Both sources must have advanced over the sleep and the frequency must not have changed. A
  // 32-bit timer that wraps in this interval also ends here.
  if (!counter(c2) || !frequency(f2) || c2 <= c1 || f2 != f1 || t2 <= t1) return ptsUnstable;
  // Both intervals are brought to microseconds: 150000 ticks at 10 MHz give 15000, and so do 15
  // steps of the millisecond timer.
  const int64_t e = (c2 - c1) * 1000000 / f2;
  const uint32_t f = (t2 - t1) * 1000u;
  return std::llabs(e - int64_t(f)) < int64_t(uint64_t(f) * 1000 / 7) ? ptsEnabled : ptsBadSpeed;
}

TPreciseTimeStatus PreciseGetStatus() { return State().Status; }
uint64_t PreciseGetFrequency() { return State().Frequency; }

uint64_t PreciseGetTickCount() {
  const TTickState& s = State();
  if (s.Fake) return s.Fake();
  if (s.Status == ptsEnabled) {
    int64_t c = 0;
    QueryPerformanceCounter(c);
    return uint64_t(c);
  }
  return timeGetTime();
}

void SetPreciseTickSource(std::function<uint64_t()> Ticks, uint64_t Frequency, TPreciseTimeStatus Status) {
  TTickState& s = State();
  if (!Ticks) {
    // A fresh state has an empty Fake, so this both removes the test source and repeats the
    // calibration.
    s = Calibrated();
    return;
  }
  s.Fake = std::move(Ticks);
  s.Frequency = Frequency;
  s.Status = Status;
}

FILETIME PreciseGetTime() {
  FILETIME t;
  GetSystemTimeAsFileTime(t);
  return t;
}

// A negative step works through unsigned wrap-around: -1 adds 2^64 - 10, which takes 10 units off.
FILETIME IncPreciseTime(const FILETIME& Time, int64_t Microseconds) {
  return F(U(Time) + uint64_t(Microseconds * 10));
}

// Ticks1 is the later reading; the signed difference makes the result negative when it is the
// earlier one. At 10 MHz, 30000 ticks give 3000 microseconds.
int64_t PreciseElapsedTime(uint64_t Ticks1, uint64_t Ticks2) {
  return RoundEven(double(int64_t(Ticks1 - Ticks2)) / double(PreciseGetFrequency()) * 1000000.0);
}

// Integer division drops the part below a microsecond towards zero: 19 units give 1 and -19 give
// -1.
int64_t PreciseElapsedTime(const FILETIME& Time1, const FILETIME& Time2) {
  return int64_t(U(Time1) - U(Time2)) / 10;
}

bool PreciseTimeEqual(const FILETIME& A, const FILETIME& B) { return U(A) == U(B); }
int PreciseTimeCompare(const FILETIME& A, const FILETIME& B) { return U(A) < U(B) ? -1 : U(A) > U(B) ? 1 : 0; }

bool PreciseTimeToSystemTime(const FILETIME& Time, SYSTEMTIME& SystemTime) {
  FILETIME local;
  return FileTimeToLocalFileTime(Time, local) && FileTimeToSystemTime(local, SystemTime);
}

bool SystemTimeToPreciseTime(const SYSTEMTIME& SystemTime, FILETIME& Time) {
  FILETIME local;
  return SystemTimeToFileTime(SystemTime, local) && LocalFileTimeToFileTime(local, Time);
}

TTimeStamp PreciseTimeToTimeStamp(const FILETIME& Time) {
  FILETIME local;
  if (!FileTimeToLocalFileTime(Time, local)) local = Time;
  // Rounding comes before the split into days, so a time within half a millisecond of midnight
  // becomes Time 0 of the next Date. A local FILETIME of zero gives Date 584389.
  const int64_t ms = RoundEven(double(U(local)) / 10000.0);
  const int64_t days = ms / 86400000;
  return TTimeStamp{int(ms - days * 86400000), int(days + 584389)};
}

FILETIME TimeStampToPreciseTime(const TTimeStamp& Stamp) {
  const FILETIME local = F(uint64_t(int64_t(Stamp.Time) * 10000 + int64_t(Stamp.Date - 584389) * 864000000000LL));
  FILETIME utc;
  return LocalFileTimeToFileTime(local, utc) ? utc : local;
}

// Seconds since 1970 go into the high half and microseconds into the low half, each byte-swapped
// on its own. Time must not lie before 1970, since the subtraction is unsigned.
uint64_t HtoNPreciseTime(const FILETIME& Time) {
  const uint64_t us = uint64_t(RoundEven(double(U(Time)) / 10.0));
  const uint64_t rel = us - 11644473600000000ull;
  const uint32_t secs = uint32_t(rel / 1000000);
  const uint32_t micro = uint32_t(rel % 1000000);
  return (uint64_t(__builtin_bswap32(secs)) << 32) | __builtin_bswap32(micro);
}

// Undoes HtoNPreciseTime: 0x0100000002000000 holds 1 second and 2 microseconds, which becomes the
// 1970 epoch plus 10000020 units.
FILETIME NtoHPreciseTime(uint64_t Value) {
  const uint64_t secs = __builtin_bswap32(uint32_t(Value >> 32));
  const uint64_t micro = __builtin_bswap32(uint32_t(Value));
  return F(secs * 10000000 + micro * 10 + FILETIME_UNIX_EPOCH);
}

int PreciseTimeToString(const FILETIME& Time, char16_t* Buffer, int Length, TPreciseDateTimeFormat Fmt) {
  return Format(Time, Buffer, Length, Fmt);
}
int PreciseTimeToString(const FILETIME& Time, char* Buffer, int Length, TPreciseDateTimeFormat Fmt) {
  return Format(Time, Buffer, Length, Fmt);
}
std::string PreciseTimeToString(const FILETIME& Time, TPreciseDateTimeFormat Fmt) {
  char buf[32];
  return PreciseTimeToString(Time, buf, 32, Fmt) > 0 ? std::string(buf) : std::string();
}

// ---- TPreciseClock ------------------------------------------------------------------------------

TPreciseClock::TPreciseClock() : TPreciseClock(PreciseGetTime()) {}
TPreciseClock::TPreciseClock(const FILETIME& CurrentTime) { Setup(CurrentTime); }

// An odd sequence number means a change is being written, and a number that differs after the copy
// means the words may be mixed; both cases read again. The acquire fence keeps the word loads
// ahead of the second check.
TMappingParams TPreciseClock::CurrentParams() const {
  TMappingParams p;
  uint64_t w[Words];
  for (;;) {
    const uint32_t s1 = fSeq.load(std::memory_order_acquire);
    if (s1 & 1) continue;
    for (int i = 0; i < Words; ++i) w[i] = fWords[i].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (fSeq.load(std::memory_order_relaxed) == s1) break;
  }
  p.MapCount = int(w[0]);
  for (int m = 0; m < 3; ++m) {
    const uint64_t* q = w + 1 + m * 4;
    p.Mappings[m].BaseTicks = q[0];
    p.Mappings[m].BaseTime = F(q[1]);
    p.Mappings[m].RealTime = F(q[2]);
    std::memcpy(&p.Mappings[m].Ratio, &q[3], sizeof(double));
  }
  return p;
}

// The sequence is odd while the words change and even again afterwards. It protects readers only,
// so calls that change the same clock must not overlap.
void TPreciseClock::Publish(const TMappingParams& P) {
  uint64_t w[Words];
  w[0] = uint64_t(P.MapCount);
  for (int m = 0; m < 3; ++m) {
    uint64_t* q = w + 1 + m * 4;
    q[0] = P.Mappings[m].BaseTicks;
    q[1] = U(P.Mappings[m].BaseTime);
    q[2] = U(P.Mappings[m].RealTime);
    std::memcpy(&q[3], &P.Mappings[m].Ratio, sizeof(double));
  }
  const uint32_t s = fSeq.load(std::memory_order_relaxed);
  fSeq.store(s + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  for (int i = 0; i < Words; ++i) fWords[i].store(w[i], std::memory_order_relaxed);
  fSeq.store(s + 2, std::memory_order_release);
}

void TPreciseClock::Setup(const TPreciseClock& AnotherTimer) { Publish(AnotherTimer.CurrentParams()); }

void TPreciseClock::Setup(const FILETIME& TargetTime) {
  const uint64_t ticks = PreciseGetTickCount();
  TMappingParams p = CurrentParams();
  // With three mappings the oldest is dropped. The others stay, so ticks taken before this call
  // still convert by the mapping that applied to them.
  if (p.MapCount == 3) {
    p.Mappings[0] = p.Mappings[1];
    p.Mappings[1] = p.Mappings[2];
  } else {
    ++p.MapCount;
  }
  TMapping& m = p.Mappings[p.MapCount - 1];
  m.BaseTicks = ticks;
  m.BaseTime = m.RealTime = TargetTime;
  // Ratio is in 100 ns units per tick: 1 at 10 MHz and 10000 for the millisecond timer.
  m.Ratio = 10.0 / (double(PreciseGetFrequency()) / 1000000.0);
  Publish(p);
}

int TPreciseClock::FindMapping(uint64_t Ticks, TMappingParams& Params) const {
  Params = CurrentParams();
  int idx = 0;
  // The last match in list order wins, not the highest base. A Setup made during a correction is
  // listed after the planned mapping and so stays in force once that one's start has passed.
  for (int i = 0; i < Params.MapCount; ++i)
    if (Params.Mappings[i].BaseTicks <= Ticks) idx = i;
  return idx;
}

FILETIME TPreciseClock::TicksToTime(uint64_t Ticks) const {
  TMappingParams p;
  const TMapping& m = p.Mappings[FindMapping(Ticks, p)];
  // The signed difference lets ticks older than the first mapping be extrapolated backwards from
  // it.
  return F(U(m.BaseTime) + uint64_t(RoundEven(double(int64_t(Ticks - m.BaseTicks)) * m.Ratio)));
}

FILETIME TPreciseClock::Now() const { return TicksToTime(PreciseGetTickCount()); }

TPreciseTimeSyncResult TPreciseClock::Synchronize(const FILETIME& TargetTime) {
  const uint64_t ticks = PreciseGetTickCount();
  const FILETIME now = TicksToTime(ticks);
  const int64_t diff = int64_t(U(TargetTime) - U(now));
  // The deviation is in microseconds: up to 2 ms is left alone, and above 86.4 s the clock is set
  // at once.
  const uint64_t d = uint64_t(diff < 0 ? -diff : diff) / 10;
  if (d <= 2000) return tsAlreadySync;
  if (d > 86400000) {
    Setup(TargetTime);
    return tsChanged;
  }
  // The correction is spread over 1000 times the deviation: 5 ms at 10 MHz takes 50000000 ticks,
  // or 5 s. If the mapping in force is younger than that, the clock is set directly instead.
  const uint64_t b = uint64_t(RoundEven(double(d) * 1000.0 / 1000000.0 * double(PreciseGetFrequency())));
  TMappingParams cur;
  const int c = FindMapping(ticks, cur);
  if (ticks - cur.Mappings[c].BaseTicks < b) {
    Setup(TargetTime);
    return tsChanged;
  }
  TMappingParams p;
  p.Mappings[0] = cur.Mappings[c];
  const TMapping& m0 = p.Mappings[0];
  TMapping& m1 = p.Mappings[1];
  TMapping& m2 = p.Mappings[2];
  m1.BaseTicks = ticks;
  m1.BaseTime = now;
  m1.RealTime = TargetTime;
  m2.BaseTicks = ticks + b;
  // The new rate is the reference time elapsed since m0 divided by the ticks elapsed. If
  // 1000000000 ticks match 1000050000 units, it is 1.00005.
  m2.Ratio = double(int64_t(U(TargetTime) - U(m0.RealTime))) / double(ticks - m0.BaseTicks);
  m2.BaseTime = m2.RealTime =
      F(U(m0.RealTime) + uint64_t(RoundEven(m2.Ratio * double(m2.BaseTicks - m0.BaseTicks))));
  // The bridge starts at the present reading and ends where m2 begins, so the clock does not jump.
  // With the numbers above it covers 50052500 units in 50000000 ticks, a ratio of 1.00105.
  m1.Ratio = double(int64_t(U(m2.BaseTime) - U(now))) / double(b);
  p.MapCount = 3;
  Publish(p);
  return tsSynchronized;
}

TPreciseClock& PreciseClock() {
  TPreciseClock* c = gClock.load(std::memory_order_acquire);
  if (c) return *c;
  auto* mine = new TPreciseClock();
  // Threads may race to create the clock. The loser's failed exchange loads the winner's pointer
  // into c, so it deletes its own object and returns the shared one.
  if (gClock.compare_exchange_strong(c, mine, std::memory_order_acq_rel)) return *mine;
  delete mine;
  return *c;
}
