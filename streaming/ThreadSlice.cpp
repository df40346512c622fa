#include "streaming/ThreadSlice.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The first published layout of the kernel's struct sched_attr (its header clashes with the C library's).
struct TSchedAttr {
  uint32_t Size;
  uint32_t Policy;
  uint64_t Flags;
  int32_t Nice;
  uint32_t Priority;
  uint64_t Runtime; // for ordinary threads the time slice, in ns
  uint64_t Deadline;
  uint64_t Period;
};
static_assert(sizeof(TSchedAttr) == 48);
constexpr uint64_t kResetOnFork = 0x01; // SCHED_FLAG_RESET_ON_FORK

bool GetAttr(TSchedAttr& a) {
  a = TSchedAttr{};
  return syscall(SYS_sched_getattr, 0, &a, sizeof a, 0) == 0;
}

// The calling thread's attributes, when it is an ordinary or batch thread (the ones with a slice).
bool GetOrdinaryAttr(TSchedAttr& a) {
  return GetAttr(a) && (a.Policy == SCHED_OTHER || a.Policy == SCHED_BATCH);
}

} // namespace

uint32_t ThreadTimeSlice() {
  TSchedAttr a;
  if (!GetOrdinaryAttr(a)) return 0;
  return uint32_t(a.Runtime / 1000);
}

bool AskShortTimeSlice(uint32_t Microseconds) {
  TSchedAttr a;
  if (!GetOrdinaryAttr(a)) return false;
  uint64_t want = uint64_t(Microseconds) * 1000;
  // what was read goes back as it was (policy, nice, reset-on-fork), only the slice changes; other
  // flags a kernel may report would need fields this layout does not carry
  a.Size = sizeof a;
  a.Flags &= kResetOnFork;
  a.Runtime = want;
  if (syscall(SYS_sched_setattr, 0, &a, 0) != 0) return false;
  // kernels without per-thread slices take the call and ignore the field
  TSchedAttr now;
  return GetAttr(now) && now.Runtime == want;
}
