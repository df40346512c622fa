/*
 * Runs operations on background threads, either through a shared queue served by one or more
 * workers, or as messages to a thread with its own window. Execute returns true when the operation
 * was taken and false when it was refused. Exceptions that leave an operation are caught in the
 * thread's loop and passed to the executor's OnError, so the thread carries on. Shutdown cancels
 * waiting operations that allow it, lets the others run, and then waits for the threads, except
 * when a window thread shuts itself down.
 */
#include "support/async/Asynchronous.Threads.h"

#include <cerrno>

namespace {

// Releases the reference a 1044 message carries when it is dropped undelivered (the window thread ends):
// a cancellable operation is cancelled, any other still runs, so that no future waits for ever.
void DropOperation(WPARAM w, LPARAM) {
  IRef<IOperation> op = IRef<IOperation>::adopt(reinterpret_cast<IOperation*>(w));
  if (!op) return;
  try {
    if (!op->Cancel()) op->Execute();
  } catch (...) {
  }
}

// Keeps the active count right when an operation raises, since the destructor runs on that path
// too.
struct TActiveScope {
  TExecutor* Owner;
  explicit TActiveScope(TExecutor* o) : Owner(o) { Owner->IncActive(); }
  ~TActiveScope() { Owner->DecActive(); }
};

} // namespace

std::string ExceptionMessage(const std::exception_ptr& error) {
  std::string text;
  WithException(error, [&](const Exception& e) { text = e.Message.empty() ? e.ClassName() : e.Message; });
  return text;
}

// Rethrows to find the type, and calls the handler inside the catch, so the reference it gets is
// valid only during the call. Other types are wrapped: a std::runtime_error("x") arrives as an
// Exception with the text "x". A null error calls nothing.
void WithException(const std::exception_ptr& error, const std::function<void(const Exception&)>& handler) {
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    handler(e);
  } catch (const std::exception& e) {
    handler(Exception(e.what()));
  } catch (...) {
    handler(Exception("Unknown exception"));
  }
}

// ---- TExecutor

bool TExecutor::Execute(TCallbackEvent OnCall, TCallbackOptions Options) {
  return Execute(std::move(OnCall), nullptr, Options);
}

bool TExecutor::Execute(TCallbackEvent OnCall, TObject* Sender, TCallbackOptions Options) {
  IRef<IOperation> op(new TCallback(std::move(OnCall), Sender, Options));
  return Execute(op);
}

void TExecutor::DoError(const Exception& Error) {
  if (OnError) OnError(this, Error);
}

// ---- TBlockingQueue

bool TBlockingQueue::Put(const IRef<IOperation>& Operation) {
  // TBlockingQueueExecutor::Execute calls this with the guard already held, so the guard must let
  // its own thread lock it again.
  std::lock_guard g(fGuard);
  bool wasEmpty = fItems.empty();
  fItems.push_back(Operation);
  // The event is raised only on the step from empty to filled; Get lowers it when it takes the
  // last item.
  if (wasEmpty) fEvent.SetEvent();
  return true;
}

void TBlockingQueue::Get(IRef<IOperation>& Operation, uint32_t Timeout) {
  std::unique_lock g(fGuard);
  uint64_t deadline = Timeout == INFINITE ? UINT64_MAX : GetTickCount64() + Timeout;
  // Several workers can wake for one item. Those that find the queue empty again wait for the rest
  // of their time: with a timeout of 100 ms and a wake-up after 30, 70 remain.
  while (fItems.empty()) {
    g.unlock();
    uint32_t left = INFINITE;
    if (deadline != UINT64_MAX) {
      uint64_t now = GetTickCount64();
      left = now >= deadline ? 0 : uint32_t(deadline - now);
    }
    TWaitResult r = fEvent.WaitFor(left);
    g.lock();
    // An item that arrived just as the wait ran out is still taken; only an empty queue raises.
    if (r != wrSignaled && fItems.empty()) RaiseLastOSError(r == wrTimeout ? ETIMEDOUT : EINVAL);
  }
  Operation = std::move(fItems.front());
  fItems.pop_front();
  if (fItems.empty()) fEvent.ResetEvent();
}

void TBlockingQueue::Clear(int Nulls) {
  std::lock_guard g(fGuard);
  size_t count = fItems.size();
  // Walks backwards so that erasing does not shift the items still to be visited. Operations that
  // refuse to be cancelled stay, ahead of the null items added below.
  for (size_t i = fItems.size(); i-- > 0;)
    if (fItems[i] && fItems[i]->Cancel()) fItems.erase(fItems.begin() + i);
  if (Nulls > 0) {
    for (int i = 0; i < Nulls; ++i)
      fItems.push_back(nullptr);
    // Needed only if the queue was empty at the start; otherwise the event is still raised from
    // the earlier items, even if all of them were cancelled.
    if (count == 0) fEvent.SetEvent();
  } else if (count != 0 && fItems.empty())
    fEvent.ResetEvent();
}

size_t TBlockingQueue::Count() {
  std::lock_guard g(fGuard);
  return fItems.size();
}

// ---- TWorkerThread

TWorkerThread::TWorkerThread(TBlockingQueue* Queue, TExecutor* Owner, TErrorEvent OnError)
    : fQueue(Queue), fOwner(Owner), fOnError(std::move(OnError)) {
  SetName("async-worker");
  Start();
  // A thread told to terminate before it entered Execute would skip its loop and strand the queue.
  fEntered.WaitFor(INFINITE);
}

void TWorkerThread::Execute() {
  fEntered.SetEvent();
  for (;;) {
    IRef<IOperation> op;
    fQueue->Get(op, INFINITE);
    // A null item is the stop signal. Each worker takes one and ends, so there must be as many as
    // threads; operations queued before them run first.
    if (!op) return;
    TActiveScope active(fOwner);
    try {
      op->Execute();
    } catch (...) {
      if (fOnError) WithException(std::current_exception(), [&](const Exception& e) { fOnError(this, e); });
    }
  }
}

// ---- TBlockingQueueExecutor

bool TBlockingQueueExecutor::Execute(const IRef<IOperation>& Operation) {
  if (!Operation) return false;
  {
    // Deciding and enqueueing under the queue's guard: a shutdown cannot slip in between and strand the
    // operation behind the stop items.
    std::lock_guard g(fQueue.Guard());
    if (fAlive.load() == 1) return fQueue.Put(Operation);
  }
  // Called after the guard is released, since cancelling can complete a future and run its
  // listeners.
  Operation->Cancel();
  return false;
}

// True for the first caller only, so the Shutdown in a destructor does nothing after an explicit
// one.
bool TBlockingQueueExecutor::MarkDead() {
  std::lock_guard g(fQueue.Guard());
  int32_t expected = 1;
  return fAlive.compare_exchange_strong(expected, 0);
}

TErrorEvent TBlockingQueueExecutor::ThreadErrorHandler() {
  return [this](TObject*, const Exception& e) { DoError(e); };
}

// Must not run on one of these threads, which would then wait for itself. The stop items go in
// before the first wait, as idle workers sleep in Get without a time limit.
void TBlockingQueueExecutor::StopThreads(std::vector<std::unique_ptr<TWorkerThread>>& threads) {
  for (auto& t : threads)
    t->Terminate();
  fQueue.Clear(int(threads.size()));
  for (auto& t : threads)
    t->WaitFor();
}

TSingleThreadExecutor::TSingleThreadExecutor() {
  fThread.push_back(std::make_unique<TWorkerThread>(&fQueue, this, ThreadErrorHandler()));
}

TSingleThreadExecutor::~TSingleThreadExecutor() {
  // The worker uses the queue and this executor through plain pointers, so it has to end before
  // either is destroyed.
  Shutdown();
}

void TSingleThreadExecutor::Shutdown() {
  if (MarkDead()) StopThreads(fThread);
}

TFixedThreadPoolExecutor::TFixedThreadPoolExecutor(uint16_t ThreadCount) {
  for (uint16_t i = 0; i < ThreadCount; ++i)
    fThread.push_back(std::make_unique<TWorkerThread>(&fQueue, this, ThreadErrorHandler()));
}

TFixedThreadPoolExecutor::~TFixedThreadPoolExecutor() {
  Shutdown();
}

void TFixedThreadPoolExecutor::Shutdown() {
  if (MarkDead()) StopThreads(fThread);
}

// ---- TWindowThread

TWindowThread::TWindowThread(TWindowThreadExecutor* Owner, TErrorEvent OnError)
    : fOwner(Owner), fOnError(std::move(OnError)) {
  SetName("async-window");
  Start();
  fReady.WaitFor(INFINITE); // see TWorkerThread: the loop must not be skipped
}

void TWindowThread::Execute() {
  struct TReadyGuard {
    TEvent& Ready;
    ~TReadyGuard() { Ready.SetEvent(); } // also when the window cannot be made
  } readyGuard{fReady};
  NameThreadForDebugging("async-window");
  // A shutdown before the loop started has no window to post to: end without one.
  if (Terminated()) {
    fReady.SetEvent();
    return;
  }
  HWND wnd = AllocateHWnd([this](TMessage& m) { WndProc(m); });
  hWindow.store(wnd);
  ++fActive;
  fReady.SetEvent();
  // Terminate may have come between the check above and the activation; it then saw no active loop.
  if (Terminated()) PostMessage(wnd, WM_ASYNC_QUIT, 0, 0);
  MSG msg;
  for (;;) {
    // Inside the loop, so an exception ends the handling of one message and not the thread.
    try {
      if (!GetMessage(msg)) break;
      TranslateMessage(msg);
      DispatchMessage(msg);
    } catch (...) {
      if (fOnError) WithException(std::current_exception(), [&](const Exception& e) { fOnError(this, e); });
    }
  }
  // Lowered before the window goes, so that TerminatedSet stops posting to it and Execute on other
  // threads starts refusing.
  --fActive;
  DeallocateHWnd(wnd);
  hWindow.store(0);
}

void TWindowThread::WndProc(TMessage& Message) {
  switch (Message.Msg) {
  case WM_ASYNC_EXECUTE: {
    IRef<IOperation> op = IRef<IOperation>::adopt(reinterpret_cast<IOperation*>(Message.WParam));
    if (!op) return;
    TActiveScope active(fOwner);
    // Operations that arrive after Terminate are cancelled if they allow it and run otherwise, the
    // same rule as in DropOperation.
    if (Terminated()) {
      if (!op->Cancel()) op->Execute();
    } else
      op->Execute();
    return;
  }
  case WM_ASYNC_QUIT:
    PostQuitMessage(0);
    return;
  default:
    Message.Result = DefWindowProc(hWindow.load(), Message.Msg, Message.WParam, Message.LParam);
  }
}

void TWindowThread::TerminatedSet() {
  TThread::TerminatedSet();
  // With no active loop there is no window to post to; the Terminated checks in Execute cover a
  // stop that comes that early.
  if (fActive.load() == 1) PostMessage(hWindow.load(), WM_ASYNC_QUIT, 0, 0);
}

// ---- TWindowThreadExecutor

TWindowThreadExecutor::TWindowThreadExecutor() {
  fThread = std::make_unique<TWindowThread>(this, [this](TObject*, const Exception& e) { DoError(e); });
}

TWindowThreadExecutor::~TWindowThreadExecutor() {
  Shutdown();
}

bool TWindowThreadExecutor::Execute(const IRef<IOperation>& Operation) {
  if (fThread->Finished()) throw EInvalidOperation("Thread is finished");
  if (!Operation) return false;
  IOperation* op = Operation.get();
  op->_AddRef(); // the window procedure drops it
  bool ok;
  // From the window thread itself the operation is posted, so it runs after the current one and
  // not nested inside it.
  if (GetCurrentThreadId() == fThread->ThreadID())
    ok = PostMessage(fThread->Window(), WM_ASYNC_EXECUTE, WPARAM(op), 0, DropOperation);
  else {
    // Bounded: a thread that never becomes active must not hold the caller for ever.
    if (fThread->ReadyEvent().WaitFor(ActivationTimeout) != wrSignaled || !fThread->Active()) {
      op->_Release();
      if (fThread->Finished()) throw EInvalidOperation("Thread is finished");
      return false;
    }
    ok = SendNotifyMessage(fThread->Window(), WM_ASYNC_EXECUTE, WPARAM(op), 0, DropOperation);
  }
  // A message that was not accepted will not be handled, so its reference is given back here.
  if (!ok) op->_Release();
  return ok;
}

void TWindowThreadExecutor::Shutdown() {
  // Waiting here would make the thread wait for its own end.
  if (GetCurrentThreadId() == fThread->ThreadID()) {
    fThread->Terminate(); // from an operation on the window thread: the loop ends after it
    return;
  }
  fThread->Terminate();
  fThread->WaitFor();
}

// ---- TExecutors

std::unique_ptr<TExecutor> TExecutors::CreateSingleThreadExecutor() {
  return std::make_unique<TSingleThreadExecutor>();
}

std::unique_ptr<TExecutor> TExecutors::CreateFixedThreadPoolExecutor(uint16_t ThreadCount) {
  return std::make_unique<TFixedThreadPoolExecutor>(ThreadCount);
}

std::unique_ptr<TExecutor> TExecutors::CreateWindowThreadExecutor() {
  return std::make_unique<TWindowThreadExecutor>();
}
