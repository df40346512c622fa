/*
 * Runs the thread class, events, critical section, interlocked helpers, locked list and tick
 * counters against real threads. The helper classes give three bodies: a loop that sleeps until
 * terminated, the same loop with a destructor that joins, and a body that throws. Polling loops
 * stop after 5000 ms, so a lost signal there becomes a failed check instead of a hang.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/rtl/Threads.h"

namespace {

// Sleeps without a timeout, so Terminate can end it only through TerminatedSet signalling Wake.
// The event stays set until a wait consumes it, so a signal landing between the Terminated check
// and WaitFor is not lost.
class TCounterThread : public TThread {
public:
  std::atomic<int> Loops{0};
  TEvent Wake{false, false};

protected:
  void Execute() override {
    while (!Terminated()) {
      ++Loops;
      Wake.WaitFor(INFINITE);
    }
    ReturnValue = 7;
  }
  void TerminatedSet() override { Wake.SetEvent(); }
};

// Stops itself in its own destructor, as a subclass with state must.
class TOwnedCounterThread : public TCounterThread {
public:
  // Has to happen at this level: once the base destructor runs, Wake is gone and the TerminatedSet
  // override no longer applies.
  ~TOwnedCounterThread() override {
    Terminate();
    WaitFor();
  }
};

class TThrowingThread : public TThread {
protected:
  void Execute() override { throw EConvertError("bad"); }
};

} // namespace

TEST(Threads, TerminateWakesTheThreadAndWaitForReturnsItsValue) {
  TCounterThread t;
  t.SetName("counter");
  t.Start();
  EXPECT_NE(t.ThreadID(), 0u);
  EXPECT_NE(t.ThreadID(), GetCurrentThreadId());
  EXPECT_THROW(t.Start(), EThread);
  // Waits for one loop, so that Terminate meets a thread already inside Execute.
  uint64_t deadline = GetTickCount64() + 5000;
  while (t.Loops.load() == 0 && GetTickCount64() < deadline) std::this_thread::yield();
  t.Terminate();
  EXPECT_EQ(t.WaitFor(), 7);
  EXPECT_TRUE(t.Finished());
  EXPECT_TRUE(t.Terminated());
}

TEST(Threads, ExceptionsAreKeptAndOnTerminateRuns) {
  TThrowingThread t;
  TThread* seen = nullptr;
  t.OnTerminate = [&](TThread* s) { seen = s; };
  t.Start();
  t.WaitFor();
  // seen is a plain pointer, so this relies on WaitFor returning only after the handler has run.
  EXPECT_EQ(seen, &t);
  ASSERT_TRUE(t.FatalException);
  EXPECT_THROW(std::rethrow_exception(t.FatalException), EConvertError);
}

TEST(Threads, FreeOnTerminateAndAnonymousThreads) {
  TEvent done;
  std::atomic<TThreadID> id{0};
  TThread* t = TThread::CreateAnonymousThread([&] {
    id = GetCurrentThreadId();
    EXPECT_NE(TThread::CurrentThread(), nullptr);
  });
  t->OnTerminate = [&](TThread*) { done.SetEvent(); };
  // Tried before Start, because afterwards the object may free itself at any moment.
  EXPECT_THROW(t->WaitFor(), EThread);
  t->Start();
  // The handler fires after the body, so id is already stored once done is signalled.
  ASSERT_EQ(done.WaitFor(5000), wrSignaled);
  EXPECT_NE(id.load(), GetCurrentThreadId());
  EXPECT_EQ(TThread::CurrentThread(), nullptr);
}

TEST(Threads, DestroyingARunningThreadStopsIt) {
  auto t = std::make_unique<TOwnedCounterThread>();
  t->Start();
  t.reset();
  TThread* anon = TThread::CreateAnonymousThread([] {});
  // Hands ownership back to the test; otherwise the delete below would free the object a second
  // time.
  anon->FreeOnTerminate = false;
  anon->Start();
  delete anon; // joins a thread that may still be finishing
  SUCCEED();
}

TEST(Events, ManualAndAutoReset) {
  struct TCase {
    bool Manual;
    TWaitResult Second;
  };
  for (TCase c : {TCase{true, wrSignaled}, TCase{false, wrTimeout}}) {
    SCOPED_TRACE(c.Manual);
    TEvent e(c.Manual, false);
    EXPECT_EQ(e.WaitFor(0), wrTimeout);
    e.SetEvent();
    EXPECT_EQ(e.WaitFor(0), wrSignaled);
    // A manual event is still set here, while the first successful wait has already consumed an
    // automatic one.
    EXPECT_EQ(e.WaitFor(0), c.Second);
    e.ResetEvent();
    EXPECT_EQ(e.WaitFor(1), wrTimeout);
  }
}

TEST(Events, AutoResetLetsOneWaiterThroughPerSet) {
  TEvent e(false, false);
  std::atomic<int> through{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      if (e.WaitFor(5000) == wrSignaled) ++through;
    });
  for (int i = 0; i < 4; ++i) {
    e.SetEvent();
    uint64_t deadline = GetTickCount64() + 5000;
    // Setting an event that is already set adds nothing, so each signal must be consumed before
    // the next is sent.
    while (through.load() != i + 1 && GetTickCount64() < deadline)
      std::this_thread::yield();
    EXPECT_EQ(through.load(), i + 1);
  }
  for (auto& t : waiters)
    t.join();
}

TEST(Events, WaitForAnyAndAll) {
  TEvent a(false, false), b(true, false), c(false, false);
  int index = -1;
  EXPECT_EQ(TEvent::WaitForAny({&a, &b, &c}, 0, &index), wrTimeout);
  EXPECT_EQ(TEvent::WaitForAny({}, 0, &index), wrError);
  std::thread([&] { c.SetEvent(); }).join();
  EXPECT_EQ(TEvent::WaitForAny({&a, &b, &c}, 5000, &index), wrSignaled);
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(c.IsSet()) << "the auto-reset event that woke us is consumed";
  // b is set before a, so index 0 below shows that list position decides, not the order of
  // setting.
  b.SetEvent();
  a.SetEvent();
  EXPECT_EQ(TEvent::WaitForAny({&a, &b}, 0, &index), wrSignaled);
  EXPECT_EQ(index, 0) << "the first set event in list order";
  EXPECT_TRUE(b.IsSet());
  EXPECT_EQ(TEvent::WaitForAll({&a, &b}, 0), wrTimeout);
  EXPECT_TRUE(b.IsSet()) << "a failed wait for all consumes nothing";
  std::thread setter([&] { a.SetEvent(); });
  EXPECT_EQ(TEvent::WaitForAll({&a, &b}, 5000), wrSignaled);
  setter.join();
  EXPECT_FALSE(a.IsSet());
  EXPECT_TRUE(b.IsSet());
}

TEST(Sync, CriticalSectionIsRecursive) {
  TCriticalSection cs;
  cs.Enter();
  EXPECT_TRUE(cs.TryEnter());
  bool other = true;
  std::thread([&] { other = cs.TryEnter(); }).join();
  EXPECT_FALSE(other);
  // Two calls, matching Enter and the nested TryEnter.
  cs.Leave();
  cs.Leave();
  std::thread([&] {
    other = cs.TryEnter();
    if (other) cs.Leave();
  }).join();
  EXPECT_TRUE(other);
}

TEST(Sync, InterlockedHelpersAndThreadList) {
  int32_t n = 0;
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&] {
      for (int k = 0; k < 10000; ++k)
        InterlockedIncrement(n);
    });
  for (auto& t : ts)
    t.join();
  EXPECT_EQ(n, 40000);
  // Decrement returns the new value, Exchange the old one.
  EXPECT_EQ(InterlockedDecrement(n), 39999);
  EXPECT_EQ(InterlockedExchange(n, 5), 39999);
  EXPECT_EQ(InterlockedCompareExchange(n, 9, 4), 5) << "no match: unchanged, old value back";
  EXPECT_EQ(n, 5);
  EXPECT_EQ(InterlockedCompareExchange(n, 9, 5), 5);
  EXPECT_EQ(n, 9);

  TThreadList<int> list;
  list.Add(1);
  list.Add(1);
  EXPECT_EQ(list.Count(), 1u) << "duplicates ignored by default";
  list.SetDuplicates(dupError);
  EXPECT_THROW(list.Add(1), EListError);
  list.SetDuplicates(dupAccept);
  list.Add(1);
  auto& items = list.LockList();
  EXPECT_EQ(items.size(), 2u);
  list.UnlockList();
  // Takes out one of the two equal items.
  list.Remove(1);
  EXPECT_EQ(list.Count(), 1u);
}

TEST(Sync, TicksAreMonotonic) {
  uint64_t a = GetTickCount64();
  uint64_t b = GetTickCount64();
  EXPECT_LE(a, b);
  uint32_t t = GetTickCount(); // the low 32 bits of a tick taken just after b
  // Unsigned subtraction stays right if the low word rolls over: 1 - 0xFFFFFFFF gives 2.
  EXPECT_LT(uint32_t(t - uint32_t(b)), 1000u) << "low 32 bits";
  EXPECT_GE(CPUCount(), 1);
}
