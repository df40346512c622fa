/*
 * Carries the outcome of an operation back to the thread that owns the engine. An operation runs
 * on an executor or on the owner thread and completes its future; the first completion wins, is
 * stored, and is sent to the engine's hidden window, where WndProc runs the listeners. Every
 * message holds a raw pointer with one counted reference, which the receiver adopts or the drop
 * callback releases. Futures made without an engine have no window and notify on the thread that
 * completes them.
 */
#include "support/async/Asynchronous.Futures.h"

namespace {

void ReleaseFuture(WPARAM w, LPARAM) {
  if (auto* f = reinterpret_cast<TFutureEngine::TFuture<>*>(w)) f->_Release();
}

void ReleaseOperation(WPARAM w, LPARAM) {
  if (auto* op = reinterpret_cast<TFutureEngine::TOperation*>(w)) op->_Release();
}

constexpr UINT WM_FUTURE_FREE = WM_USER + 12;

std::exception_ptr Cancelled() {
  return std::make_exception_ptr(EFutureCancelled("Cancelled"));
}

// Sends a completed future to its engine's window; the message carries one reference.
void Deliver(TFutureEngine::TFuture<>* future, const TFutureDelivery& d) {
  // Taken before sending, because on the owner thread the message can be handled, and its
  // reference dropped, before the call returns.
  future->_AddRef();
  if (!SendNotifyMessage(d.Window, WM_FUTURE_DONE, WPARAM(future), 0, ReleaseFuture)) future->_Release();
}

} // namespace

// ---- TFuture

TFutureEngine::TFuture<void>::TFuture(TFutureEngine* Engine, uint32_t ReqNum)
    : fReqNum(ReqNum), fEngine(Engine) {
  // Window and thread are copied so that delivery does not go through the engine, which may be
  // gone by then. Without an engine the window stays 0 and Finish notifies directly.
  if (Engine) {
    fDelivery = {Engine->Handle(), Engine->OwnerThread()};
    Tuning = Engine->Tuning;
  }
}

bool TFutureEngine::TFuture<void>::Success() {
  if (!IsDone()) throw EInvalidOperation("Not complete yet");
  return !fReason;
}

std::exception_ptr TFutureEngine::TFuture<void>::Reason(bool Detach) {
  if (!IsDone()) throw EInvalidOperation("Not complete yet");
  std::exception_ptr r = fReason;
  if (Detach) fReason = nullptr;
  return r;
}

bool TFutureEngine::TFuture<void>::Listen(TAction aAction) {
  if (!aAction) return false;
  // IsDone turns true before Notify runs, so a listener added between the two is called at once,
  // ahead of those already queued.
  if (IsDone()) {
    aAction(IRef<IFuture<>>(this));
    return false;
  }
  // With foSingleAction a new listener replaces the waiting one instead of joining it.
  if (Tuning.Contains(foSingleAction) && !fActions.empty())
    fActions.front() = std::move(aAction);
  else
    fActions.push_back(std::move(aAction));
  return true;
}

bool TFutureEngine::TFuture<void>::SetFailed(std::exception_ptr aError) {
  // Whoever claims first decides the outcome. If a cancel came first, the SetFinish that follows
  // the action returns false and the future stays cancelled.
  if (!Claim()) return false;
  // A null reason means success, so a failure without an error gets a general one.
  Complete(aError ? aError : std::make_exception_ptr(EFutureException("Future has failed")));
  return true;
}

bool TFutureEngine::TFuture<void>::SetFinish() {
  if (!Claim()) return false;
  Complete(nullptr);
  return true;
}

void TFutureEngine::TFuture<void>::Complete(std::exception_ptr error) {
  // The outcome is stored before IsDone turns true, so a reader on another thread that sees IsDone sees it.
  fReason = std::move(error);
  fIsDone.store(1, std::memory_order_release);
  Finish();
}

void TFutureEngine::TFuture<void>::Finish() {
  if (fDelivery.Window)
    Deliver(this, fDelivery);
  else
    Notify();
}

void TFutureEngine::TFuture<void>::RunOnDone() {
  if (OnDone) OnDone(this);
}

void TFutureEngine::TFuture<void>::Notify() {
  std::vector<TAction> list;
  // Emptied before the calls, so no listener can be called twice, even when one raises and the
  // rest of the list is skipped.
  list.swap(fActions);
  // Keeps the future alive through OnDone even if a listener lets go of the last outside
  // reference.
  IRef<IFuture<>> self(this);
  try {
    for (auto& a : list)
      a(self);
  } catch (...) {
    RunOnDone();
    throw;
  }
  RunOnDone();
}

// ---- TOperation

bool TFutureEngine::TOperation::Cancel() {
  // False tells the caller that the operation still has to run. Without a future there is nothing
  // to complete, so true just means it can be discarded. An action already running is not
  // interrupted; only its future fails.
  if (!fOptions.Contains(coCanCancel)) return false;
  if (!fFuture) return true;
  return fFuture->SetFailed(Cancelled());
}

// An empty action counts as success. For SubmitResult the action itself has completed the future
// through SetResult, so the closing SetFinish finds it claimed and changes nothing.
void TFutureEngine::TOperation::Execute() {
  try {
    if (fAction) fAction();
  } catch (...) {
    if (fFuture) fFuture->SetFailed(std::current_exception());
    return;
  }
  // Outside the handler: on the owner thread this runs the listeners, whose exceptions go to the loop.
  if (fFuture) fFuture->SetFinish();
}

// ---- TFutures

IRef<IFuture<>> TFutures::CreateSuccess(uint32_t ReqNum) {
  IRef<TFutureEngine::TFuture<>> f(new TFutureEngine::TFuture<>(nullptr, ReqNum));
  f->SetFinish();
  return IRef<IFuture<>>(f.get());
}

IRef<IFuture<>> TFutures::CreateFailure(std::exception_ptr Error, uint32_t ReqNum) {
  IRef<TFutureEngine::TFuture<>> f(new TFutureEngine::TFuture<>(nullptr, ReqNum));
  f->SetFailed(std::move(Error));
  return IRef<IFuture<>>(f.get());
}

// ---- TFutureEngine

TFutureEngine::TFutureEngine(TObject* aOwner) : fOwner(aOwner), hThread(GetCurrentThreadId()) {
  fTarget = std::make_shared<std::atomic<TFutureEngine*>>(this);
  // The lambda shares fTarget rather than holding the engine, so it can still be called after the
  // engine is gone. From then on it only gives back the references that messages carry, and frees
  // the window when asked.
  hWindow = AllocateHWnd([target = fTarget](TMessage& m) {
    if (TFutureEngine* engine = target->load()) return engine->WndProc(m);
    if (m.Msg == WM_FUTURE_DONE)
      ReleaseFuture(m.WParam, 0);
    else if (m.Msg == WM_FUTURE_RUN)
      ReleaseOperation(m.WParam, 0);
    else if (m.Msg == WM_FUTURE_FREE)
      DeallocateHWnd(HWND(m.WParam));
  });
}

TFutureEngine::~TFutureEngine() {
  // Futures and operations still on their way are dropped with the window (their references released).
  fTarget->store(nullptr);
  // Destroyed on another thread: the owner thread frees the window when it next pumps.
  if (!DeallocateHWnd(hWindow)) PostMessage(hWindow, WM_FUTURE_FREE, hWindow, 0);
}

uint32_t TFutureEngine::NextReqNum() {
  // After 4294967295 the counter wraps to 0 and is raised again to 1; 0 is the default number of
  // stand-alone futures.
  if (++fReqNum == 0) ++fReqNum;
  return fReqNum;
}

IRef<TFutureEngine::TFuture<>> TFutureEngine::CreateFuture() {
  return IRef<TFuture<>>(new TFuture<>(this, NextReqNum()));
}

IRef<IFuture<>> TFutureEngine::CreateSuccess() {
  return TFutures::CreateSuccess(NextReqNum());
}

IRef<IFuture<>> TFutureEngine::CreateFailure(std::exception_ptr Error) {
  return TFutures::CreateFailure(std::move(Error), NextReqNum());
}

void TFutureEngine::Finished(TFuture<>* Future) {
  if (Future) Deliver(Future, {hWindow, hThread});
}

bool TFutureEngine::PushMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam, TMessageDrop Drop) {
  // A notify message sent from the window's own thread would be handled inside the call; posting
  // makes the action wait for the message loop.
  if (GetCurrentThreadId() == hThread) return PostMessage(Wnd, Msg, WParam, LParam, std::move(Drop));
  return SendNotifyMessage(Wnd, Msg, WParam, LParam, std::move(Drop));
}

void TFutureEngine::Execute(TProc Action, TCallbackOptions Options) {
  auto* op = new TOperation(nullptr, std::move(Action), Options.Exclude(coCanCancel));
  op->_AddRef();
  if (!PushMessage(hWindow, WM_FUTURE_RUN, WPARAM(op), 0, ReleaseOperation)) op->_Release();
}

void TFutureEngine::Execute(TCallbackEvent Action, TObject* Sender, TCallbackOptions Options) {
  // Sender is kept as a plain pointer and must live until the action has run.
  Execute([a = std::move(Action), Sender] { a(Sender); }, Options);
}

IRef<IFuture<>> TFutureEngine::Schedule(TProc Action, TCallbackOptions Options) {
  IRef<TFuture<>> future = CreateFuture();
  auto* op = new TOperation(future, std::move(Action), Options.Exclude(coCanCancel));
  op->_AddRef();
  if (!PushMessage(hWindow, WM_FUTURE_RUN, WPARAM(op), 0, ReleaseOperation)) {
    op->_Release();
    // Nothing will run the action now, so the future is failed to keep listeners from waiting on
    // it.
    future->SetFailed(Cancelled());
  }
  return IRef<IFuture<>>(future.get());
}

IRef<IFuture<>> TFutureEngine::Schedule(TCallbackEvent Action, TObject* Sender, TCallbackOptions Options) {
  return Schedule([a = std::move(Action), Sender] { a(Sender); }, Options);
}

void TFutureEngine::Delegate(TExecutor* Executor, TProc Action, TCallbackOptions Options) {
  // There is no future here to carry an outcome: an exception from Action ends inside
  // TOperation::Execute. With a null executor the action does not run.
  IRef<IOperation> op(new TOperation(nullptr, std::move(Action), Options));
  if (Executor) Executor->Execute(op);
}

void TFutureEngine::Delegate(TExecutor* Executor, TCallbackEvent Action, TObject* Sender,
                             TCallbackOptions Options) {
  Delegate(
      Executor, [a = std::move(Action), Sender] { a(Sender); }, Options);
}

IRef<IFuture<>> TFutureEngine::SubmitOperation(TExecutor* Executor, const IRef<TFuture<>>& Future,
                                               TProc Action, TCallbackOptions Options) {
  IRef<IOperation> op(new TOperation(Future, std::move(Action), Options));
  bool taken = false;
  try {
    taken = Executor && Executor->Execute(op);
  } catch (...) {
    // The error reaches both sides: listeners see a failed future and the caller gets the
    // exception.
    Future->SetFailed(std::current_exception());
    throw;
  }
  // An executor that refuses may have cancelled the operation already. Without coCanCancel that
  // cancel does nothing, and the future is failed here.
  if (!taken && !Future->IsDone()) Future->SetFailed(Cancelled());
  return IRef<IFuture<>>(Future.get());
}

IRef<IFuture<>> TFutureEngine::Submit(TExecutor* Executor, TProc Action, TCallbackOptions Options) {
  return SubmitOperation(Executor, CreateFuture(), std::move(Action), Options);
}

IRef<IFuture<>> TFutureEngine::Submit(TExecutor* Executor, TCallbackEvent Action, TObject* Sender,
                                      TCallbackOptions Options) {
  return Submit(
      Executor, [a = std::move(Action), Sender] { a(Sender); }, Options);
}

void TFutureEngine::WndProc(TMessage& Message) {
  switch (Message.Msg) {
  case WM_FUTURE_DONE: {
    // Takes over the message's reference; dropped also when a listener raises.
    IRef<TFuture<>> f = IRef<TFuture<>>::adopt(reinterpret_cast<TFuture<>*>(Message.WParam));
    if (f) f->Notify();
    return;
  }
  case WM_FUTURE_RUN: {
    IRef<TOperation> op = IRef<TOperation>::adopt(reinterpret_cast<TOperation*>(Message.WParam));
    if (op) op->Execute();
    return;
  }
  default:
    Message.Result = DefWindowProc(hWindow, Message.Msg, Message.WParam, Message.LParam);
  }
}
