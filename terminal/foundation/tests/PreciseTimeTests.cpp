/*
 * Checks the clock that turns a fast tick counter into FILETIME values, along with its
 * calibration, conversions and text forms. A clock keeps up to three mappings from ticks to time;
 * Now() reads the tick source through them, and Setup and Synchronize add or replace them. The
 * tick source, its frequency and its status are shared by the whole process, so the clock fixture
 * installs a source that is moved by hand and takes it out again after each test. The last tests
 * run on the machine's own timers and on a settings file in a temporary folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/rtl/RtlString.h"
#include "terminal/foundation/PreciseTime.h"

namespace {

constexpr uint64_t Sec = 10000000; // FILETIME units per second
const uint64_t T0 = FILETIME_UNIX_EPOCH + 1709214307ull * Sec; // 2024-02-29 13:45:07 UTC

// Short conversions between FILETIME and a plain 64-bit count, so that times can be added and
// compared as integers.
uint64_t U(const FILETIME& t) { return FileTimeToUInt64(t); }
FILETIME F(uint64_t v) { return UInt64ToFileTime(v); }

// Nanosecond ticks that the test moves by hand.
class PreciseClockTest : public ::testing::Test {
protected:
  // Static because the tick source is a lambda that captures nothing.
  static inline std::atomic<uint64_t> Ticks{0};
  void SetUp() override {
    // Starts well above zero, which leaves room for tick values older than every mapping.
    Ticks = 1000000000000ull;
    SetPreciseTickSource([] { return Ticks.load(); }, 1000000000, ptsEnabled);
  }
  // A null source puts the machine's own timer back for the tests that follow.
  void TearDown() override { SetPreciseTickSource(nullptr, 0, ptsEnabled); }
  static void Advance(double seconds) { Ticks += uint64_t(seconds * 1e9); }
};

} // namespace

TEST_F(PreciseClockTest, RunsAtTheTickRate) {
  TPreciseClock c(F(T0));
  EXPECT_EQ(T0, U(c.Now()));
  Advance(1.5);
  // 1.5 s is 1 500 000 000 ticks and 15 000 000 FILETIME units.
  EXPECT_EQ(T0 + 15 * Sec / 10, U(c.Now()));
}

TEST_F(PreciseClockTest, SynchronizeByDistance) {
  struct Case {
    double Age;     // seconds since the clock was set
    double Offset;  // target minus clock, seconds
    // A gap of 2 ms or less is left alone. A larger one is worked off over 1000 times its length,
    // if the clock is old enough: 10 s needs 10 000 s, so an age of 20 000 s is enough and 5000 s
    // is not. A gap of 100 s is set at once even at an age of 1 000 000 s.
    TPreciseTimeSyncResult Result;
  } cases[] = {
      {20000, 0.001, tsAlreadySync},  {20000, -0.002, tsAlreadySync}, {20000, 10, tsSynchronized},
      {20000, -10, tsSynchronized},   {5000, 10, tsChanged},          {20000, 100, tsChanged},
      {1e6, -100, tsChanged},
  };
  for (const auto& c : cases) {
    TPreciseClock clock(F(T0));
    Advance(c.Age);
    const uint64_t now = U(clock.Now());
    // The sum is done in signed integers because the offset may be negative.
    const FILETIME target = F(uint64_t(int64_t(now) + int64_t(c.Offset * double(Sec))));
    EXPECT_EQ(c.Result, clock.Synchronize(target)) << c.Age << " " << c.Offset;
    if (c.Result == tsAlreadySync) {
      EXPECT_EQ(now, U(clock.Now()));
    }
    if (c.Result == tsChanged) {
      EXPECT_EQ(U(target), U(clock.Now()));
    }
    if (c.Result == tsSynchronized) {
      EXPECT_EQ(now, U(clock.Now())); // no jump
      // The mapping in force before, the slew, and the corrected line that follows it. The third
      // starts |offset| * 1000 seconds from now: 10 000 s, or 10 000 000 000 000 ticks, for a gap
      // of 10 s.
      EXPECT_EQ(3, clock.CurrentParams().MapCount);
      EXPECT_EQ(Ticks.load() + uint64_t(std::abs(c.Offset) * 1000 * 1e9), clock.CurrentParams().Mappings[2].BaseTicks);
    }
  }
}

TEST_F(PreciseClockTest, SlewIsMonotoneAndEndsOnTheCorrectedLine) {
  const uint64_t start = Ticks;
  TPreciseClock clock(F(T0));
  Advance(20000);
  const uint64_t syncTicks = Ticks;
  // The target is 10 s ahead after 20 000 s, which gives a slew instead of a jump.
  const uint64_t target = U(clock.Now()) + 10 * Sec;
  ASSERT_EQ(tsSynchronized, clock.Synchronize(F(target)));
  uint64_t last = U(clock.Now());
  // across the start, the middle and the end of the 10 000 s slew period
  for (double step : {1e-6, 1.0, 4999.0, 4999.0, 1.0, 1e-6, 1.0}) {
    Advance(step);
    const uint64_t t = U(clock.Now());
    // Strictly greater, even for the steps of 1e-6 s, which are about ten FILETIME units each.
    EXPECT_GT(t, last) << step;
    last = t;
  }
  // after the slew, the clock runs on the line through the first reading and the target
  const double expected =
      double(T0) + double(target - T0) * double(Ticks - start) / double(syncTicks - start);
  // The target gained 10 s in 20 000 s, so the corrected line runs at 20 010 / 20 000 = 1.0005
  // times the original rate.
  EXPECT_NEAR(expected, double(last), 2.0);
}

TEST_F(PreciseClockTest, AFourthSetupKeepsTheLastThree) {
  TPreciseClock clock(F(T0));
  // The constructor made the first mapping, so the third Setup here is the fourth in all and
  // pushes the oldest one out.
  for (int i = 1; i <= 3; ++i) {
    Advance(1);
    clock.Setup(F(T0 + uint64_t(i) * 100 * Sec));
  }
  const TMappingParams p = clock.CurrentParams();
  ASSERT_EQ(3, p.MapCount);
  // The mapping at T0 is gone; what is left starts at 100, 200 and 300 s after it, oldest first.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(T0 + uint64_t(i + 1) * 100 * Sec, U(p.Mappings[i].BaseTime));
  // ticks before every mapping fall to the first
  TMappingParams q;
  EXPECT_EQ(0, clock.FindMapping(0, q));
  EXPECT_EQ(T0 + 300 * Sec, U(clock.Now()));
  // Starts at a quite different time, so the two clocks can agree only if the mappings were taken
  // over.
  TPreciseClock copy(F(0));
  copy.Setup(clock);
  EXPECT_EQ(U(clock.Now()), U(copy.Now()));
}

TEST_F(PreciseClockTest, ReadersNeverSeeATornSet) {
  TPreciseClock clock(F(T0));
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      // Each Setup writes a mapping whose base and real time are equal and whose ratio is 1/100,
      // that is 10 000 000 units over 1 000 000 000 ticks. A set read halfway through a write
      // would show unequal times.
      const TMappingParams p = clock.CurrentParams();
      for (int i = 0; i < p.MapCount; ++i)
        if (U(p.Mappings[i].BaseTime) != U(p.Mappings[i].RealTime) || p.Mappings[i].Ratio != 1.0 / 100)
          ++bad;
    }
  });
  for (int i = 0; i < 20000; ++i) clock.Setup(F(T0 + uint64_t(i)));
  stop = true;
  reader.join();
  EXPECT_EQ(0, bad.load());
}

TEST(PreciseTime, CalibrationOutcomes) {
  int64_t c = 0;
  // Builds a pretend machine in which time passes only in Sleep: each call moves the counter and
  // the millisecond timer by the given steps.
  auto source = [&](int64_t freq, int64_t counterStep, uint32_t timerStep) {
    // Shared because Timer and Sleep must see the same value after this function has returned. The
    // counter c is common to all sources and is not reset, since only its differences matter.
    auto timer = std::make_shared<uint32_t>(100);
    TPreciseCalibrationSource s;
    s.Counter = [&c](int64_t& v) { v = c; return true; };
    s.Frequency = [freq](int64_t& f) { f = freq; return true; };
    s.Timer = [timer] { return *timer; };
    s.Sleep = [&c, counterStep, timerStep, timer](int) { c += counterStep; *timer += timerStep; };
    return s;
  };
  // 15 000 000 counts at 1 GHz are 15 ms, the same as the timer shows. The first argument is the
  // stored setting: absent or 1 allows the counter, 0 turns it off.
  EXPECT_EQ(ptsEnabled, PreciseCalibrate(std::nullopt, source(1000000000, 15000000, 15)));
  EXPECT_EQ(ptsEnabled, PreciseCalibrate(1u, source(1000000000, 15000000, 15)));
  EXPECT_EQ(ptsRegDisabled, PreciseCalibrate(0u, source(1000000000, 15000000, 15)));
  // The frequency is checked against limits at both ends: just under 1 MHz is too low and 40 GHz
  // too high.
  EXPECT_EQ(ptsBadValues, PreciseCalibrate(std::nullopt, source(999999, 15000000, 15)));
  EXPECT_EQ(ptsBadValues, PreciseCalibrate(std::nullopt, source(40000000000LL, 15000000, 15)));
  // A counter or a timer that stands still during the sleep cannot be compared with the other.
  EXPECT_EQ(ptsUnstable, PreciseCalibrate(std::nullopt, source(1000000000, 0, 15)));
  EXPECT_EQ(ptsUnstable, PreciseCalibrate(std::nullopt, source(1000000000, 15000000, 0)));
  // the tolerance is f * 1000 / 7 microseconds (2 142 857 for 15 ms), not f / 7
  EXPECT_EQ(ptsEnabled, PreciseCalibrate(std::nullopt, source(1000000000, 2157856000, 15)));
  // The counter shows 2 157 857 us against 15 000 us, a difference of 2 142 857, which just
  // reaches the tolerance. The case before is one microsecond less and passes.
  EXPECT_EQ(ptsBadSpeed, PreciseCalibrate(std::nullopt, source(1000000000, 2157857000, 15)));
  // the real monotonic clock passes
  EXPECT_EQ(ptsEnabled, PreciseCalibrate(std::nullopt));
}

TEST(PreciseTime, Conversions) {
  const FILETIME t = F(T0 + 1234567);
  // The increment is in microseconds, ten FILETIME units each.
  EXPECT_EQ(T0 + 1234567 + 50, U(IncPreciseTime(t, 5)));
  // The result is in whole microseconds; the remaining 7 units are cut off.
  EXPECT_EQ(123456, PreciseElapsedTime(t, F(T0)));
  // The comparison is unsigned: read as signed, the second value would be -1 and come first.
  EXPECT_EQ(-1, PreciseTimeCompare(F(1), F(0xFFFFFFFFFFFFFFFFull)));
  EXPECT_EQ(0, PreciseTimeCompare(t, t));
  EXPECT_TRUE(PreciseTimeEqual(t, F(T0 + 1234567)));

  // network order: each 32-bit half byte-swapped
  const uint64_t n = HtoNPreciseTime(F(T0 + 1234565)); // 123456.5 us rounds to even
  // The microseconds are in the first four bytes and the seconds in the last four, each with its
  // highest byte first.
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&n);
  const unsigned char expected[8] = {0x00, 0x01, 0xE2, 0x40, 0x65, 0xE0, 0x8A, 0x63};
  // 1709214307 = 0x65E08A63, 123456 = 0x0001E240 (little-endian machine)
  for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], b[i]) << i;
  // The way back gives whole microseconds, so the last 5 units are lost.
  EXPECT_EQ(T0 + 1234560, U(NtoHPreciseTime(n)));

  // The local forms below depend on the zone: Moscow is three hours ahead of UTC on this date, so
  // 13:45:07 becomes 16:45:07. tzset() makes the C library take up the change.
  setenv("TZ", "Europe/Moscow", 1);
  tzset();
  const TTimeStamp ts = PreciseTimeToTimeStamp(F(T0 + 5000)); // 16:45:07.0005 local
  EXPECT_EQ((16 * 3600 + 45 * 60 + 7) * 1000, ts.Time);       // .5 ms rounds to even
  EXPECT_EQ(DateTimeToTimeStamp(EncodeDate(2024, 2, 29)).Date, ts.Date);
  // A time stamp holds whole milliseconds, so the extra half millisecond does not come back.
  EXPECT_EQ(T0, U(TimeStampToPreciseTime(ts)));
  SYSTEMTIME st;
  ASSERT_TRUE(PreciseTimeToSystemTime(F(T0), st));
  EXPECT_EQ(16, st.wHour);
  FILETIME back;
  ASSERT_TRUE(SystemTimeToPreciseTime(st, back));
  EXPECT_EQ(T0, U(back));
  unsetenv("TZ");
  tzset();
}

TEST_F(PreciseClockTest, TextForms) {
  setenv("TZ", "Europe/Moscow", 1);
  tzset();
  const char saved = FormatSettings().DateSeparator;
  // The separator is a process-wide setting; it is fixed for the expected texts and restored at
  // the end.
  FormatSettings().DateSeparator = '.';
  const FILETIME t = F(T0 + 1234565);
  struct Case {
    TPreciseDateTimeFormat Format;
    TPreciseTimeStatus Status;
    const char* Text;
  } cases[] = {
      {TPreciseDateTimeFormat::dtDateTimeMicroseconds, ptsEnabled, "29.02.24 16:45:07.123456"},
      {TPreciseDateTimeFormat::dtDateTime, ptsEnabled, "29.02.24 16:45:07"},
      {TPreciseDateTimeFormat::dtDate, ptsEnabled, "29.02.24"},
      {TPreciseDateTimeFormat::dtTimeMicroseconds, ptsEnabled, "16:45:07.123456"},
      {TPreciseDateTimeFormat::dtTime, ptsEnabled, "16:45:07"},
      {TPreciseDateTimeFormat::dtDateTimeMicroseconds, ptsBadSpeed, "29.02.24 16:45:07.123"},
      {TPreciseDateTimeFormat::dtTimeMicroseconds, ptsRegDisabled, "16:45:07.123"},
  };
  for (const auto& c : cases) {
    // The status decides the number of decimals: six when the precise timer is enabled, three
    // otherwise.
    SetPreciseTickSource([] { return Ticks.load(); }, 1000, c.Status);
    EXPECT_EQ(c.Text, PreciseTimeToString(t, c.Format));
    const int len = int(std::strlen(c.Text));
    char buf[40];
    std::memset(buf, 'x', sizeof buf);
    // A buffer without room for the terminating zero gets nothing: the result is 0 and the first
    // character stays untouched. One more place is enough, and the length returned does not count
    // the zero.
    EXPECT_EQ(0, PreciseTimeToString(t, buf, len, c.Format));
    EXPECT_EQ('x', buf[0]);
    EXPECT_EQ(len, PreciseTimeToString(t, buf, len + 1, c.Format));
    EXPECT_EQ(0, buf[len]);
    char16_t wide[40];
    EXPECT_EQ(len, PreciseTimeToString(t, wide, len + 1, c.Format));
    EXPECT_EQ(Utf8ToUtf16(c.Text), std::u16string(wide));
  }
  FormatSettings().DateSeparator = saved;
  unsetenv("TZ");
  tzset();
}

TEST(PreciseTime, SharedClockFollowsTheSystemTime) {
  TPreciseClock& a = PreciseClock();
  EXPECT_EQ(&a, &PreciseClock());
  // The difference is in microseconds, so the shared clock may be up to two seconds away from the
  // system time.
  EXPECT_LT(std::llabs(PreciseElapsedTime(a.Now(), PreciseGetTime())), 2000000);
  const uint64_t t1 = PreciseGetTickCount();
  EXPECT_GE(PreciseGetTickCount(), t1);
}

TEST(PreciseTime, MachineValueSelectsTheTimer) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/ptXXXXXX";
  const std::string dir = mkdtemp(tmpl);
  // The machine settings are looked up below this folder, which keeps the test away from the real
  // ones.
  setenv("XDG_CONFIG_DIRS", dir.c_str(), 1);
  const std::string folder = dir + "/VORNA/";
  mkdir(folder.c_str(), 0700);
  struct Case {
    const char* Value;
    TPreciseTimeStatus Status;
    uint64_t Frequency;
  } cases[] = {{"dword:00000000", ptsRegDisabled, 1000}, {"\"0\"", ptsEnabled, 1000000000},
               {"dword:1", ptsEnabled, 1000000000}};
  for (const auto& c : cases) {
    FILE* f = std::fopen((folder + "machine.ini").c_str(), "w");
    std::fprintf(f, "[Timings]\n\"UsePerfCounter\"=%s\n", c.Value);
    std::fclose(f);
    SetPreciseTickSource(nullptr, 0, ptsEnabled); // calibrates again
    EXPECT_EQ(c.Status, PreciseGetStatus()) << c.Value;
    EXPECT_EQ(c.Frequency, PreciseGetFrequency()) << c.Value;
  }
  // rmdir removes only empty folders, so the file goes first and the outer folder last. The
  // variable is cleared before the final reset, so that the next calibration no longer looks here.
  std::remove((folder + "machine.ini").c_str());
  rmdir(folder.c_str());
  rmdir(dir.c_str());
  unsetenv("XDG_CONFIG_DIRS");
  SetPreciseTickSource(nullptr, 0, ptsEnabled);
}
