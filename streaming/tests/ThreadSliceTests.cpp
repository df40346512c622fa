#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

#include "streaming/ThreadSlice.h"

namespace {

struct TSliceCase {
  const char* Name;
  int Policy;
  int Nice;
  uint32_t Ask;
  bool Taken; // on a kernel with per-thread slices
};

struct TSeen {
  bool Reports = false, Taken = false;
  uint32_t Before = 0, After = 0;
  int Policy = -1, Nice = 0;
};

// Each case on a thread of its own, set up as the case says (a lower priority needs no rights).
TSeen RunCase(const TSliceCase& c) {
  TSeen seen;
  std::thread t([&] {
    sched_param p{};
    if (sched_setscheduler(0, c.Policy, &p) != 0) return;
    if (setpriority(PRIO_PROCESS, gettid(), c.Nice) != 0) return;
    seen.Before = ThreadTimeSlice();
    seen.Reports = seen.Before > 0;
    seen.Taken = AskShortTimeSlice(c.Ask);
    seen.After = ThreadTimeSlice();
    seen.Policy = sched_getscheduler(0);
    seen.Nice = getpriority(PRIO_PROCESS, gettid());
  });
  t.join();
  return seen;
}

TEST(ThreadSlice, OnlyTheSliceChanges) {
  const TSliceCase cases[] = {
      {"ordinary", SCHED_OTHER, 0, 100, true},
      {"ordinary, lower priority", SCHED_OTHER, 7, 250, true},
      {"batch", SCHED_BATCH, 3, 100, true},
      {"reset on fork", SCHED_OTHER | SCHED_RESET_ON_FORK, 0, 100, true},
      {"below the kernel's least", SCHED_OTHER, 0, 50, false},
      {"above the kernel's most", SCHED_OTHER, 0, 200000, false},
  };
  for (const TSliceCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSeen seen = RunCase(c);
    EXPECT_EQ(seen.Policy, c.Policy);
    EXPECT_EQ(seen.Nice, c.Nice);
    if (!seen.Reports) {
      // a kernel without per-thread slices: nothing taken, nothing changed
      EXPECT_FALSE(seen.Taken);
      EXPECT_EQ(seen.After, seen.Before);
      continue;
    }
    EXPECT_EQ(seen.Taken, c.Taken);
    if (c.Taken) {
      EXPECT_EQ(seen.After, c.Ask);
    }
  }
}

} // namespace
