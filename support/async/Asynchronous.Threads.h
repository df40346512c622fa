#pragma once
// Executors: run operations on one worker thread, on a fixed pool fed by one blocking queue, or on a
// thread that owns a hidden window and runs each operation as a window message.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Threads.h"
#include "platform/win/Messages.h"

// A small set of enumeration values (up to 32).
template <class E> class TOptionSet {
public:
  constexpr TOptionSet() = default;
  constexpr TOptionSet(std::initializer_list<E> items) {
    for (E e : items)
      FBits |= 1u << unsigned(e);
  }
  constexpr bool Contains(E e) const { return FBits & (1u << unsigned(e)); }
  constexpr TOptionSet Include(E e) const { return FromBits(FBits | (1u << unsigned(e))); }
  constexpr TOptionSet Exclude(E e) const { return FromBits(FBits & ~(1u << unsigned(e))); }
  constexpr bool Empty() const { return FBits == 0; }
  friend constexpr bool operator==(TOptionSet a, TOptionSet b) { return a.FBits == b.FBits; }

private:
  static constexpr TOptionSet FromBits(uint32_t b) {
    TOptionSet s;
    s.FBits = b;
    return s;
  }
  uint32_t FBits = 0;
};

enum TCallbackOption { coCanCancel };
using TCallbackOptions = TOptionSet<TCallbackOption>;

// Sender and the exception that escaped an operation.
using TErrorEvent = std::function<void(TObject* Sender, const Exception& Error)>;
using TCallbackEvent = std::function<void(TObject* Sender)>;

class IOperation : public virtual IInterface {
public:
  // True: the operation agrees to be dropped and has cleaned up after itself.
  virtual bool Cancel() = 0;
  virtual void Execute() = 0;
};

// An event handler as an operation.
class TCallback : public TInterfacedObject, public IOperation {
public:
  TCallback(TCallbackEvent onCall, TObject* sender, TCallbackOptions options)
      : fOnCall(std::move(onCall)), fSender(sender), fOptions(options) {}
  bool Cancel() override { return fOptions.Contains(coCanCancel); }
  void Execute() override {
    if (fOnCall) fOnCall(fSender);
  }

private:
  TCallbackEvent fOnCall;
  TObject* fSender;
  TCallbackOptions fOptions;
};

class TExecutor : public TObject {
public:
  ~TExecutor() override = default;
  // True when taken: the executor then holds a reference until the operation has run.
  virtual bool Execute(const IRef<IOperation>& Operation) = 0;
  bool Execute(TCallbackEvent OnCall, TCallbackOptions Options = {});
  bool Execute(TCallbackEvent OnCall, TObject* Sender, TCallbackOptions Options);
  // Stops the thread(s) and waits for them.
  virtual void Shutdown() = 0;
  // Operations being executed at this moment.
  int32_t ActiveThreads() const { return fActiveThreads.load(); }
  TErrorEvent OnError;

  // Passes an exception that escaped an operation to OnError (the executor as sender).
  virtual void DoError(const Exception& Error);
  void IncActive() { ++fActiveThreads; }
  void DecActive() { --fActiveThreads; }

private:
  std::atomic<int32_t> fActiveThreads{0};
};

// FIFO of operations; nil items are kept and mean "stop" to a worker.
class TBlockingQueue {
public:
  TBlockingQueue() = default;
  bool Put(const IRef<IOperation>& Operation);
  // Waits up to Timeout ms for an item (which may be nil). A wait that ends other than by an item raises
  // EOSError (ETIMEDOUT on time-out).
  void Get(IRef<IOperation>& Operation, uint32_t Timeout = INFINITE);
  // Drops every non-nil item whose Cancel agrees (last to first), then appends Nulls nil items.
  void Clear(int Nulls);
  size_t Count();
  // The guard, so that an executor can decide and enqueue in one step.
  TCriticalSection& Guard() { return fGuard; }

private:
  std::deque<IRef<IOperation>> fItems;
  TCriticalSection fGuard;
  TEvent fEvent{true, false}; // set while the list is not empty
};

class TWorkerThread : public TThread {
public:
  // Starts at once.
  TWorkerThread(TBlockingQueue* Queue, TExecutor* Owner, TErrorEvent OnError);

protected:
  void Execute() override;

private:
  TBlockingQueue* fQueue;
  TExecutor* fOwner;
  TErrorEvent fOnError;
  TEvent fEntered; // the loop runs: a terminate flag set from now on cannot skip it
};

class TBlockingQueueExecutor : public TExecutor {
public:
  // Alive: puts the operation and returns true. After shutdown: asks it to cancel and returns false.
  bool Execute(const IRef<IOperation>& Operation) override;
  using TExecutor::Execute;
  bool Alive() const { return fAlive.load() == 1; }

protected:
  TBlockingQueueExecutor() = default;
  // First call only: alive 1 -> 0, refusing from then on; true when this call made the change.
  bool MarkDead();
  // Ends the threads: terminate flags, cancellable items dropped, one nil per thread, wait in order.
  void StopThreads(std::vector<std::unique_ptr<TWorkerThread>>& threads);
  TErrorEvent ThreadErrorHandler();

  std::atomic<int32_t> fAlive{1};
  TBlockingQueue fQueue;
};

class TSingleThreadExecutor : public TBlockingQueueExecutor {
public:
  TSingleThreadExecutor();
  ~TSingleThreadExecutor() override;
  void Shutdown() override;

private:
  std::vector<std::unique_ptr<TWorkerThread>> fThread;
};

class TFixedThreadPoolExecutor : public TBlockingQueueExecutor {
public:
  explicit TFixedThreadPoolExecutor(uint16_t ThreadCount);
  ~TFixedThreadPoolExecutor() override;
  void Shutdown() override;
  size_t ThreadCount() const { return fThread.size(); }

private:
  std::vector<std::unique_ptr<TWorkerThread>> fThread;
};

class TWindowThreadExecutor;

// Message numbers of the window thread's hidden window.
constexpr UINT WM_ASYNC_EXECUTE = WM_USER + 20; // 1044: WParam is an IOperation with a reference for us
constexpr UINT WM_ASYNC_QUIT = WM_USER + 21;    // 1045

class TWindowThread : public TThread {
public:
  // Starts at once.
  TWindowThread(TWindowThreadExecutor* Owner, TErrorEvent OnError);
  bool Active() const { return fActive.load() == 1; }
  HWND Window() const { return hWindow.load(); }
  // Set once the loop runs, or once the thread has ended without running it.
  TEvent& ReadyEvent() { return fReady; }

protected:
  void Execute() override;
  void TerminatedSet() override;

private:
  void WndProc(TMessage& Message);

  std::atomic<int32_t> fActive{0};
  TWindowThreadExecutor* fOwner;
  std::atomic<HWND> hWindow{0};
  TErrorEvent fOnError;
  TEvent fReady{true, false};
};

class TWindowThreadExecutor : public TExecutor {
public:
  TWindowThreadExecutor();
  ~TWindowThreadExecutor() override;
  // Raises EInvalidOperation "Thread is finished" once the thread has ended. From the window thread the
  // operation is posted (it runs after the current one); from another thread it is sent as a notify
  // message once the thread is active. False when that cannot be done, or when the thread does not become
  // active within ActivationTimeout ms.
  bool Execute(const IRef<IOperation>& Operation) override;
  using TExecutor::Execute;
  void Shutdown() override;
  TWindowThread* Thread() const { return fThread.get(); }
  uint32_t ActivationTimeout = 10000;

private:
  std::unique_ptr<TWindowThread> fThread;
};

class TExecutors {
public:
  static std::unique_ptr<TExecutor> CreateSingleThreadExecutor();
  static std::unique_ptr<TExecutor> CreateFixedThreadPoolExecutor(uint16_t ThreadCount);
  static std::unique_ptr<TExecutor> CreateWindowThreadExecutor();
};

// The message of an exception held in an exception_ptr (the class name for ones without a message).
std::string ExceptionMessage(const std::exception_ptr& error);
// Calls handler with the exception as an Exception (others are wrapped with their what()).
void WithException(const std::exception_ptr& error, const std::function<void(const Exception&)>& handler);
