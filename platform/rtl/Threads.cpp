/*
 * Provides events, waits on several events at once, and thread objects with a controlled start and
 * end. SetEvent wakes direct waiters through the condition variable and pokes registered waiters,
 * which then test the events again themselves. A thread passes from Start through a gate into Run,
 * which calls Execute, then OnTerminate, and finally sets FDone, the event that WaitFor waits on.
 * Synchronize and Queue hand calls to an installed hook unless the caller is already the main
 * thread. Locks are taken in the order event first, then waiter.
 */
#include "platform/rtl/Threads.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Set during static initialization to the thread that runs it; SetMainThreadID can replace it.
// Later accesses go through atomic_ref because the variable itself is plain.
TThreadID gMainThreadID = GetCurrentThreadId();
// Set by Run for its own duration; null on threads that no TThread started.
thread_local TThread* tCurrentThread = nullptr;

std::mutex& SyncHookMutex() {
  static std::mutex m;
  return m;
}
TThreadSyncHook& SyncHook() {
  static TThreadSyncHook hook;
  return hook;
}
TThreadSyncHook CurrentSyncHook() {
  // Returns a copy so the mutex is released before a hook is called; a hook may then block or
  // install another one without deadlock.
  std::lock_guard g(SyncHookMutex());
  return SyncHook();
}

Clock::time_point Deadline(uint32_t timeout) {
  // Computed once per wait, so wake-ups that lead nowhere don't extend the time-out. INFINITE maps
  // to the maximum, which TMultiWaiter::Wait treats as no limit.
  return timeout == INFINITE ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeout);
}

void SetOSThreadName(const std::string& name) {
  // Linux allows 15 bytes plus the terminator and rejects longer names outright, so a cut name is
  // better than none.
  std::string n = name.substr(0, 15);
  pthread_setname_np(pthread_self(), n.c_str());
}

// Wakes a WaitForAny/WaitForAll caller when any of its events is set.
class TMultiWaiter : public TEventWaiter {
public:
  // Runs with the event's mutex held, so nothing may lock an event while holding FMutex. FPoked
  // stays set until Clear, so a signal that arrives before Wait isn't lost.
  void EventSignaled(TEvent*) noexcept override {
    std::lock_guard g(FMutex);
    FPoked = true;
    FCond.notify_one();
  }
  void Clear() {
    std::lock_guard g(FMutex);
    FPoked = false;
  }
  // False on time-out.
  bool Wait(Clock::time_point deadline) {
    std::unique_lock g(FMutex);
    if (deadline == Clock::time_point::max()) {
      FCond.wait(g, [&] { return FPoked; });
      return true;
    }
    return FCond.wait_until(g, deadline, [&] { return FPoked; });
  }

private:
  std::mutex FMutex;
  std::condition_variable FCond;
  bool FPoked = false;
};

// Registers the waiter for the lifetime of a scope. It keeps a reference to the vector, which must
// outlive it, and must be declared after the waiter so that it unregisters before the waiter is
// destroyed. An event listed twice is added twice and removed twice.
class TWaiterRegistration {
public:
  TWaiterRegistration(const std::vector<TEvent*>& events, TEventWaiter* waiter)
      : FEvents(events), FWaiter(waiter) {
    for (TEvent* e : FEvents)
      e->AddWaiter(FWaiter);
  }
  ~TWaiterRegistration() {
    for (TEvent* e : FEvents)
      e->RemoveWaiter(FWaiter);
  }

private:
  const std::vector<TEvent*>& FEvents;
  TEventWaiter* FWaiter;
};

class TAnonymousThread : public TThread {
public:
  explicit TAnonymousThread(TThreadProc proc) : FProc(std::move(proc)) { FreeOnTerminate = true; }
  // Waits here because FProc is destroyed before the base destructor runs, and the thread may
  // still be using it.
  ~TAnonymousThread() override { TerminateAndWait(); }

protected:
  void Execute() override { FProc(); }

private:
  TThreadProc FProc;
};

} // namespace

uint64_t GetTickCount64() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

uint32_t GetTickCount() {
  // Wraps to 0 after 2^32 ms, about 49.7 days; unsigned subtraction of two ticks still gives the
  // right interval below that.
  return uint32_t(GetTickCount64());
}

TThreadID GetCurrentThreadId() {
  thread_local TThreadID id = TThreadID(syscall(SYS_gettid));
  return id;
}

TThreadID MainThreadID() {
  return std::atomic_ref<TThreadID>(gMainThreadID).load();
}

void SetMainThreadID(TThreadID id) {
  std::atomic_ref<TThreadID>(gMainThreadID).store(id);
}

int CPUCount() {
  // hardware_concurrency may return 0 when the count is unknown.
  return std::max(1u, std::thread::hardware_concurrency());
}

// ---- TEvent

TEvent::TEvent(bool manualReset, bool initialState, std::string name)
    : FManualReset(manualReset), FName(std::move(name)), FState(initialState) {}

TEvent::~TEvent() = default;

void TEvent::SetEvent() {
  std::lock_guard g(FMutex);
  // The state is a flag, not a count: setting an auto-reset event twice before anyone waits
  // releases one waiter only.
  FState = true;
  if (FManualReset)
    FCond.notify_all();
  else
    FCond.notify_one();
  // Called under the lock so that a waiter that has removed itself is never called again.
  for (TEventWaiter* w : FWaiters)
    w->EventSignaled(this);
}

void TEvent::ResetEvent() {
  std::lock_guard g(FMutex);
  FState = false;
}

bool TEvent::IsSet() const {
  std::lock_guard g(FMutex);
  return FState;
}

bool TEvent::TryConsume() {
  // Test and reset share one lock, so of several threads racing for an auto-reset event only one
  // gets it.
  std::lock_guard g(FMutex);
  if (!FState) return false;
  if (!FManualReset) FState = false;
  return true;
}

TWaitResult TEvent::WaitFor(uint32_t timeout) {
  std::unique_lock g(FMutex);
  // The predicate guards against spurious wake-ups and lets an event that is already set return at
  // once, even with a time-out of 0.
  auto ready = [&] { return FState; };
  if (timeout == INFINITE)
    FCond.wait(g, ready);
  else if (!FCond.wait_for(g, std::chrono::milliseconds(timeout), ready))
    return wrTimeout;
  if (!FManualReset) FState = false;
  return wrSignaled;
}

void TEvent::AddWaiter(TEventWaiter* waiter) {
  std::lock_guard g(FMutex);
  FWaiters.push_back(waiter);
}

void TEvent::RemoveWaiter(TEventWaiter* waiter) {
  std::lock_guard g(FMutex);
  auto it = std::find(FWaiters.begin(), FWaiters.end(), waiter);
  if (it != FWaiters.end()) FWaiters.erase(it);
}

TWaitResult TEvent::WaitForAny(const std::vector<TEvent*>& events, uint32_t timeout, int* index) {
  if (events.empty() || std::find(events.begin(), events.end(), nullptr) != events.end()) return wrError;
  auto deadline = Deadline(timeout);
  TMultiWaiter waiter;
  TWaiterRegistration reg(events, &waiter);
  for (;;) {
    // Clear before testing, so a set between the test and the wait still wakes us.
    waiter.Clear();
    // The lowest index wins, and only that event is consumed. A poke is no promise: another thread
    // may have taken the signal first, and then the loop waits again.
    for (size_t i = 0; i < events.size(); ++i)
      if (events[i]->TryConsume()) {
        if (index) *index = int(i);
        return wrSignaled;
      }
    if (!waiter.Wait(deadline)) {
      // One last pass catches an event set just as the wait expired.
      for (size_t i = 0; i < events.size(); ++i)
        if (events[i]->TryConsume()) {
          if (index) *index = int(i);
          return wrSignaled;
        }
      return wrTimeout;
    }
  }
}

TWaitResult TEvent::WaitForAll(const std::vector<TEvent*>& events, uint32_t timeout) {
  if (events.empty() || std::find(events.begin(), events.end(), nullptr) != events.end()) return wrError;
  std::vector<TEvent*> sorted(events);
  // Locking in address order keeps two overlapping WaitForAll calls from deadlocking. Duplicates
  // are dropped because tryAll would otherwise lock the same mutex twice.
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  auto tryAll = [&] {
    // All mutexes are held together so that the events are taken all or none: an auto-reset event
    // stays set while any other is still missing.
    for (TEvent* e : sorted)
      e->FMutex.lock();
    bool all = std::all_of(sorted.begin(), sorted.end(), [](TEvent* e) { return e->FState; });
    if (all)
      for (TEvent* e : sorted)
        if (!e->FManualReset) e->FState = false;
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
      (*it)->FMutex.unlock();
    return all;
  };
  auto deadline = Deadline(timeout);
  TMultiWaiter waiter;
  TWaiterRegistration reg(sorted, &waiter);
  for (;;) {
    waiter.Clear();
    if (tryAll()) return wrSignaled;
    if (!waiter.Wait(deadline)) return tryAll() ? wrSignaled : wrTimeout;
  }
}

// ---- TThread

void SetThreadSyncHook(TThreadSyncHook hook) {
  std::lock_guard g(SyncHookMutex());
  SyncHook() = std::move(hook);
}

TThread::TThread() = default;

TThread::~TThread() {
  // Not joinable means never started, or detached by Start.
  if (!FThread.joinable()) return;
  if (FThread.get_id() == std::this_thread::get_id()) {
    FThread.detach(); // FreeOnTerminate: the thread deletes its own object
    return;
  }
  Terminate();
  FThread.join();
}

void TThread::Start() {
  // The flag is never cleared, so an object runs at most once, even after it has finished.
  if (FStarted.exchange(true)) throw EThread("Cannot call Start on a running or suspended thread");
  std::thread t([this] { Run(); });
  if (FreeOnTerminate)
    t.detach(); // the object deletes itself; nobody joins
  else
    FThread = std::move(t);
  // Blocks until Run has published its id, so the id is known when Start returns.
  FThreadID.wait(0);
  // A FreeOnTerminate thread may delete the object as soon as the gate opens: nothing after this line.
  FGate.store(true);
  FGate.notify_all();
}

void TThread::TerminateAndWait() {
  // For derived destructors: by the time ~TThread joins, the derived members and the Execute
  // override are gone. Does nothing if the thread never started or is the caller.
  if (!FStarted.load() || tCurrentThread == this) return;
  Terminate();
  FDone.WaitFor(INFINITE);
}

void TThread::Run() {
  tCurrentThread = this;
  if (!FName.empty()) SetOSThreadName(FName);
  FThreadID.store(GetCurrentThreadId());
  FThreadID.notify_all();
  // Holds the thread until Start has stored or detached the std::thread, so Execute can't run, nor
  // the object be deleted, before that.
  FGate.wait(false);
  try {
    // Terminate before this point skips Execute, but OnTerminate is still called. An exception is
    // kept in FatalException, since one leaving a std::thread function would end the process.
    if (!Terminated()) Execute();
  } catch (...) {
    FatalException = std::current_exception();
  }
  FFinished.store(true);
  try {
    DoTerminate();
  } catch (...) {
    // The exception from Execute takes precedence over a later one.
    if (!FatalException) FatalException = std::current_exception();
  }
  // Read before FDone is set, because from then on a waiting thread may go on to use or destroy
  // the object.
  bool freeIt = FreeOnTerminate;
  FDone.SetEvent();
  tCurrentThread = nullptr;
  if (freeIt) delete this;
}

void TThread::DoTerminate() {
  if (!OnTerminate) return;
  // FDone is set only after this returns, so a finished WaitFor means the handler has run. Without
  // a hook it runs on the worker itself.
  Synchronize([this] { OnTerminate(this); });
}

void TThread::Terminate() {
  // Only a request: Execute has to check Terminated() and return. The flag is set first, so
  // TerminatedSet already sees it.
  FTerminated.store(true, std::memory_order_release);
  TerminatedSet();
}

int TThread::WaitFor() {
  if (FreeOnTerminate) throw EThread("Cannot call WaitFor on a FreeOnTerminate thread");
  if (!FStarted.load()) throw EThread("Cannot call WaitFor on a thread that was not started");
  if (tCurrentThread == this) throw EThread("Cannot call WaitFor on the thread itself");
  TThreadSyncHook hook = CurrentSyncHook();
  // A plain wait on the main thread could deadlock with a worker whose Synchronize call,
  // OnTerminate included, needs that thread.
  if (hook.Wait && GetCurrentThreadId() == MainThreadID())
    hook.Wait(FDone, INFINITE);
  else
    FDone.WaitFor(INFINITE);
  return ReturnValue;
}

void TThread::SetName(const std::string& name) {
  FName = name;
  // The system name can only be set here for the calling thread. A name given before Start is
  // applied by Run; one given later from another thread changes FName alone.
  if (tCurrentThread == this) SetOSThreadName(name);
}

void TThread::NameThreadForDebugging(const std::string& name) {
  if (TThread* t = tCurrentThread) t->FName = name;
  SetOSThreadName(name);
}

void TThread::Synchronize(const TThreadProc& proc) {
  TThreadSyncHook hook = CurrentSyncHook();
  if (!hook.Synchronize || GetCurrentThreadId() == MainThreadID())
    proc();
  else
    hook.Synchronize(proc);
}

void TThread::Queue(TThreadProc proc) {
  TThreadSyncHook hook = CurrentSyncHook();
  // On the main thread, or without a hook, the call runs at once instead of being deferred.
  if (!hook.Queue || GetCurrentThreadId() == MainThreadID())
    proc();
  else
    hook.Queue(std::move(proc));
}

TThread* TThread::CurrentThread() {
  return tCurrentThread;
}

TThread* TThread::CreateAnonymousThread(TThreadProc proc) {
  // The caller must call Start, and must not use the pointer afterwards, since the thread deletes
  // the object when it ends.
  return new TAnonymousThread(std::move(proc));
}

void TThread::Sleep(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void TThread::Yield() {
  std::this_thread::yield();
}
