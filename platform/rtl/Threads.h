#pragma once
// Threads and synchronisation: TThread, TCriticalSection, TEvent, TThreadList, interlocked helpers,
// monotonic ticks and thread ids.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h" // TObject, TDuplicates

constexpr uint32_t INFINITE = 0xFFFFFFFFu;

using TThreadID = uint64_t;

// Milliseconds since an arbitrary start, never going back.
uint64_t GetTickCount64();
// The low 32 bits of GetTickCount64 (wraps after 49.7 days, as on the platform).
uint32_t GetTickCount();
// The calling thread's id (the kernel thread id, stable for the thread's life and never 0).
TThreadID GetCurrentThreadId();
// The id of the main thread: the thread that loaded the runtime, unless set otherwise.
TThreadID MainThreadID();
void SetMainThreadID(TThreadID id);
// The processor count (at least 1).
int CPUCount();

// Recursive lock, as on the platform.
class TCriticalSection {
public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;
  void Enter() { FMutex.lock(); }
  void Leave() { FMutex.unlock(); }
  bool TryEnter() { return FMutex.try_lock(); }
  void Acquire() { Enter(); }
  void Release() { Leave(); }
  // BasicLockable, so std::lock_guard<TCriticalSection> works.
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

private:
  std::recursive_mutex FMutex;
};

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError, wrIOCompletion };

class TEvent;

// Something that wants to be woken when any of several events is set (used by TEvent::WaitForAny and by
// the message layer's waits on events and queues together).
class TEventWaiter {
public:
  virtual ~TEventWaiter() = default;
  virtual void EventSignaled(TEvent* event) noexcept = 0;
};

// A manual-reset event stays set until ResetEvent; an auto-reset event lets exactly one waiter through per
// SetEvent and clears itself.
class TEvent {
public:
  explicit TEvent(bool manualReset = true, bool initialState = false, std::string name = {});
  ~TEvent();
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // Waits up to timeout ms (INFINITE: for ever; 0: just tests).
  TWaitResult WaitFor(uint32_t timeout = INFINITE);
  bool ManualReset() const { return FManualReset; }
  const std::string& Name() const { return FName; }
  // The state without consuming it.
  bool IsSet() const;

  // Waits until one of the events is set; index (when given) receives its position. An auto-reset event
  // that wakes the caller is consumed; the others are left as they are. An empty list gives wrError.
  static TWaitResult WaitForAny(const std::vector<TEvent*>& events, uint32_t timeout, int* index = nullptr);
  // Waits until every event is set (consumes the auto-reset ones only when all are set at once).
  static TWaitResult WaitForAll(const std::vector<TEvent*>& events, uint32_t timeout);

  // Consumes the signal if set (auto-reset clears it); true when it was set.
  bool TryConsume();
  void AddWaiter(TEventWaiter* waiter);
  void RemoveWaiter(TEventWaiter* waiter);

private:
  const bool FManualReset;
  const std::string FName;
  mutable std::mutex FMutex;
  std::condition_variable FCond;
  bool FState;
  std::vector<TEventWaiter*> FWaiters;
};

// A manual-reset event, initially clear.
class TSimpleEvent : public TEvent {
public:
  TSimpleEvent() : TEvent(true, false) {}
};

class TThread;
using TThreadProc = std::function<void()>;
using TNotifyThreadEvent = std::function<void(TThread*)>;

// Hook through which TThread::Synchronize and TThread::Queue reach the main thread's loop. The message
// layer installs one; without it (or when called on the main thread) the method runs at once.
struct TThreadSyncHook {
  // Runs proc on the main thread and returns when it has run (rethrowing what it raised).
  std::function<void(const TThreadProc&)> Synchronize;
  // Queues proc to run later on the main thread.
  std::function<void(TThreadProc)> Queue;
  // Waits for event on the main thread while serving Synchronize calls (TThread::WaitFor uses it there).
  std::function<TWaitResult(TEvent&, uint32_t)> Wait;
};
void SetThreadSyncHook(TThreadSyncHook hook);

// A thread object: override Execute and check Terminated. Every thread is created suspended (a C++
// base cannot start a thread before the derived object is built): call Start() once it is constructed.
// Destroying a started thread that is not FreeOnTerminate terminates it and waits for it; a subclass whose
// Execute uses its own members (or whose TerminatedSet wakes it) calls Terminate and WaitFor in its own
// destructor (TerminateAndWait), since by the base destructor those members are gone.
class TThread : public TObject {
public:
  TThread();
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts the thread; raises EThread when it was started already.
  void Start();
  // Sets the terminate flag and calls TerminatedSet; Execute is expected to notice and return.
  void Terminate();
  // Waits until Execute has returned and OnTerminate has run; returns ReturnValue. Raises EThread when
  // called from the thread itself or on a FreeOnTerminate thread.
  int WaitFor();
  bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
  bool Started() const { return FStarted.load(); }
  bool Finished() const { return FFinished.load(); }
  TThreadID ThreadID() const { return FThreadID.load(); }
  const std::string& Name() const { return FName; }
  // Names the thread for the debugger and ps (first 15 bytes); call before Start or from the thread.
  void SetName(const std::string& name);
  static void NameThreadForDebugging(const std::string& name);

  // Deletes the object when the thread ends (the object must have been created with new).
  bool FreeOnTerminate = false;
  // Runs after Execute, on the main thread through the sync hook (directly when there is none).
  TNotifyThreadEvent OnTerminate;
  int ReturnValue = 0;
  // What escaped Execute, if anything.
  std::exception_ptr FatalException;

  // Runs proc on the main thread (see TThreadSyncHook).
  static void Synchronize(const TThreadProc& proc);
  static void Queue(TThreadProc proc);
  // The TThread object of the calling thread, or null for threads not made by TThread.
  static TThread* CurrentThread();
  // A FreeOnTerminate thread running proc, created suspended.
  static TThread* CreateAnonymousThread(TThreadProc proc);
  static void Sleep(uint32_t ms);
  static void Yield();

protected:
  virtual void Execute() = 0;
  // Called by Terminate, on the calling thread, after the flag is set: wake the thread here.
  virtual void TerminatedSet() {}
  virtual void DoTerminate();
  // Terminate, then wait until Run is done with the object: a subclass calls this first in its destructor.
  // Does nothing on the thread itself or before Start.
  void TerminateAndWait();

private:
  void Run();

  std::string FName;
  std::thread FThread;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FStarted{false};
  std::atomic<bool> FFinished{false};
  std::atomic<TThreadID> FThreadID{0};
  std::atomic<bool> FGate{false}; // opened by Start once it is done with the object
  TEvent FDone{true, false};
};

// A locked list: LockList gives the list under the lock until UnlockList.
template <class T = void*> class TThreadList {
public:
  std::vector<T>& LockList() {
    FLock.Enter();
    return FList;
  }
  void UnlockList() { FLock.Leave(); }
  void Add(const T& item) {
    std::lock_guard g(FLock);
    if (FDuplicates != dupAccept) {
      for (const T& x : FList)
        if (x == item) {
          if (FDuplicates == dupError) throw EListError("Duplicates not allowed");
          return;
        }
    }
    FList.push_back(item);
  }
  void Remove(const T& item) {
    std::lock_guard g(FLock);
    for (auto it = FList.begin(); it != FList.end(); ++it)
      if (*it == item) {
        FList.erase(it);
        return;
      }
  }
  void Clear() {
    std::lock_guard g(FLock);
    FList.clear();
  }
  size_t Count() {
    std::lock_guard g(FLock);
    return FList.size();
  }
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates d) { FDuplicates = d; }

private:
  TCriticalSection FLock;
  std::vector<T> FList;
  TDuplicates FDuplicates = dupIgnore;
};

// Interlocked operations on plain integers (aligned), returning what the platform returns.
template <class T> T InterlockedIncrement(T& target) {
  return std::atomic_ref<T>(target).fetch_add(1) + 1;
}
template <class T> T InterlockedDecrement(T& target) {
  return std::atomic_ref<T>(target).fetch_sub(1) - 1;
}
// Returns the old value.
template <class T> T InterlockedExchange(T& target, T value) {
  return std::atomic_ref<T>(target).exchange(value);
}
template <class T> T InterlockedExchangeAdd(T& target, T value) {
  return std::atomic_ref<T>(target).fetch_add(value);
}
// Stores exchange when target equals comparand; returns the old value.
template <class T> T InterlockedCompareExchange(T& target, T exchange, T comparand) {
  std::atomic_ref<T>(target).compare_exchange_strong(comparand, exchange);
  return comparand;
}
template <class T> T InterlockedIncrement(std::atomic<T>& target) {
  return ++target;
}
template <class T> T InterlockedDecrement(std::atomic<T>& target) {
  return --target;
}
template <class T> T InterlockedExchange(std::atomic<T>& target, T value) {
  return target.exchange(value);
}
template <class T> T InterlockedCompareExchange(std::atomic<T>& target, T exchange, T comparand) {
  target.compare_exchange_strong(comparand, exchange);
  return comparand;
}
