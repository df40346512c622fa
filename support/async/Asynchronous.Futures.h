#pragma once
// Futures delivered on their engine's owner thread. An engine owns a hidden window on the thread that made
// it; completed futures (1034) and operations to run there (1035) travel to it as window messages.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "support/async/Asynchronous.Threads.h"

QB_DECLARE_EXCEPTION(EFutureException, Exception)
QB_DECLARE_EXCEPTION(EFutureCancelled, EFutureException)

enum TFutureOption { foSingleAction };
using TFutureTuning = TOptionSet<TFutureOption>;

constexpr UINT WM_FUTURE_DONE = WM_USER + 10; // 1034: WParam is the completed future
constexpr UINT WM_FUTURE_RUN = WM_USER + 11;  // 1035: WParam is the operation to run

// IFuture<> is the untyped future; IFuture<T> adds the result.
template <class T = void> class IFuture;

template <> class IFuture<void> : public virtual IInterface {
public:
  using TAction = std::function<void(const IRef<IFuture<>>&)>;
  virtual bool IsDone() = 0;
  virtual uint32_t ReqNum() = 0;
  // Raise EInvalidOperation "Not complete yet" while pending.
  virtual bool Success() = 0;
  // The failure (null on success); with Detach the future lets go of it and reports success from then on.
  virtual std::exception_ptr Reason(bool Detach = false) = 0;
  // Null gives false. Done: calls the listener at once and gives false. Pending: queues it, true.
  virtual bool Listen(TAction aAction) = 0;
};

template <class T> class IFuture : public virtual IFuture<void> {
public:
  using TTypedAction = std::function<void(const IRef<IFuture<T>>&)>;
  // Raises EInvalidOperation "Not completed yet" while pending, EFutureException "Future has failed".
  virtual T Result() = 0;
  virtual bool ListenTyped(TTypedAction aAction) = 0;
  using IFuture<void>::Listen;
  bool Listen(TTypedAction aAction) { return ListenTyped(std::move(aAction)); }
  // Lambdas taking the typed future choose the typed list.
  template <class F>
  requires(std::is_invocable_v<F, const IRef<IFuture<T>>&> &&
           !std::is_same_v<std::decay_t<F>, typename IFuture<void>::TAction> &&
           !std::is_same_v<std::decay_t<F>, TTypedAction>) bool Listen(F&& f) {
    return ListenTyped(TTypedAction(std::forward<F>(f)));
  }
};

class TFutureEngine;

// Where a future is delivered: the engine's window and owner thread (a handle, safe after the engine went).
struct TFutureDelivery {
  HWND Window = 0;
  TThreadID Owner = 0;
};

class TFutureEngine : public TObject {
public:
  template <class T = void> class TFuture;
  class TOperation;
  using TProc = std::function<void()>;

  explicit TFutureEngine(TObject* aOwner = nullptr);
  ~TFutureEngine() override;
  TFutureEngine(const TFutureEngine&) = delete;
  TFutureEngine& operator=(const TFutureEngine&) = delete;

  // Owner thread only. Skips 0.
  uint32_t NextReqNum();
  IRef<TFuture<>> CreateFuture();
  template <class T> IRef<TFuture<T>> CreateFuture();
  IRef<IFuture<>> CreateSuccess();
  IRef<IFuture<>> CreateFailure(std::exception_ptr Error);
  // Delivers a completed future to the owner thread (at once when called there).
  void Finished(TFuture<>* Future);
  // Posts on the owner thread, sends as a notify message from any other.
  bool PushMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam, TMessageDrop Drop = {});

  // Runs Action later on the owner thread (never inside the call).
  void Execute(TProc Action, TCallbackOptions Options = {});
  void Execute(TCallbackEvent Action, TObject* Sender, TCallbackOptions Options);
  IRef<IFuture<>> Schedule(TProc Action, TCallbackOptions Options = {});
  IRef<IFuture<>> Schedule(TCallbackEvent Action, TObject* Sender, TCallbackOptions Options);
  // Runs Action on the executor's thread(s).
  void Delegate(TExecutor* Executor, TProc Action, TCallbackOptions Options = {});
  void Delegate(TExecutor* Executor, TCallbackEvent Action, TObject* Sender, TCallbackOptions Options);
  IRef<IFuture<>> Submit(TExecutor* Executor, TProc Action, TCallbackOptions Options = {});
  IRef<IFuture<>> Submit(TExecutor* Executor, TCallbackEvent Action, TObject* Sender,
                         TCallbackOptions Options);
  // A typed Submit: the future's result is what Function returns.
  template <class T>
  IRef<IFuture<T>> SubmitResult(TExecutor* Executor, std::function<T()> Function,
                                TCallbackOptions Options = {});

  TFutureTuning Tuning;
  HWND Handle() const { return hWindow; }
  TThreadID OwnerThread() const { return hThread; }
  TObject* Owner() const { return fOwner; }

protected:
  virtual void WndProc(TMessage& Message);
  IRef<IFuture<>> SubmitOperation(TExecutor* Executor, const IRef<TFuture<>>& Future, TProc Action,
                                  TCallbackOptions Options);

  uint32_t fReqNum = 0;

private:
  TObject* fOwner;
  TThreadID hThread;
  HWND hWindow = 0;
  // What the window's procedure calls; cleared by the destructor, so a window left behind by a destruction
  // on another thread only releases what reaches it.
  std::shared_ptr<std::atomic<TFutureEngine*>> fTarget;
};

template <> class TFutureEngine::TFuture<void> : public TInterfacedObject, public virtual IFuture<void> {
public:
  TFuture(TFutureEngine* Engine, uint32_t ReqNum);
  bool IsDone() override { return fIsDone.load(std::memory_order_acquire) != 0; }
  uint32_t ReqNum() override { return fReqNum; }
  bool Success() override;
  std::exception_ptr Reason(bool Detach = false) override;
  bool Listen(TAction aAction) override;
  // False (and nothing changes) when already complete.
  bool SetFailed(std::exception_ptr aError);
  template <class E>
  requires std::is_base_of_v<std::exception, E>
  bool SetFailed(const E& aError) { return SetFailed(std::make_exception_ptr(aError)); }
  bool SetFinish();
  // Runs the waiting listeners (in order), empties the list, then OnDone; a raising listener still lets
  // the list empty and OnDone fire before its exception propagates.
  virtual void Notify();

  std::function<void(TFuture<>* Sender)> OnDone;
  intptr_t Tag = 0;
  TFutureTuning Tuning;

protected:
  ~TFuture() override = default;
  // Claims the completion; true for the first caller only.
  bool Claim() {
    int32_t zero = 0;
    return fClaimed.compare_exchange_strong(zero, 1);
  }
  void Complete(std::exception_ptr error);
  void Finish();
  void RunOnDone();

private:
  std::atomic<int32_t> fClaimed{0};
  std::atomic<int32_t> fIsDone{0};
  std::vector<TAction> fActions;
  std::exception_ptr fReason;
  const uint32_t fReqNum;
  TFutureEngine* fEngine;
  TFutureDelivery fDelivery;
};

template <class T>
class TFutureEngine::TFuture : public TFutureEngine::TFuture<void>, public virtual IFuture<T> {
public:
  using TTypedAction = typename IFuture<T>::TTypedAction;
  TFuture(TFutureEngine* Engine, uint32_t ReqNum) : TFutureEngine::TFuture<void>(Engine, ReqNum) {}
  using IFuture<T>::Listen;
  bool Listen(typename IFuture<void>::TAction aAction) override {
    return TFuture<void>::Listen(std::move(aAction));
  }
  T Result() override {
    if (!IsDone()) throw EInvalidOperation("Not completed yet");
    if (!Success()) throw EFutureException("Future has failed");
    return fResult;
  }
  bool ListenTyped(TTypedAction aAction) override {
    if (!aAction) return false;
    if (IsDone()) {
      aAction(IRef<IFuture<T>>(this));
      return false;
    }
    if (Tuning.Contains(foSingleAction) && !fTyped.empty())
      fTyped.front() = std::move(aAction);
    else
      fTyped.push_back(std::move(aAction));
    return true;
  }
  bool SetResult(T Value) {
    if (!Claim()) return false;
    fResult = std::move(Value);
    Complete(nullptr);
    return true;
  }
  void Notify() override {
    std::vector<TTypedAction> list;
    list.swap(fTyped);
    IRef<IFuture<T>> self(this);
    try {
      for (auto& a : list)
        a(self);
    } catch (...) {
      TFuture<void>::Notify();
      throw;
    }
    TFuture<void>::Notify();
  }

protected:
  ~TFuture() override = default;

private:
  T fResult{};
  std::vector<TTypedAction> fTyped;
};

class TFutureEngine::TOperation : public TInterfacedObject, public IOperation {
public:
  // Holds a reference to Future (may be null).
  TOperation(IRef<TFuture<>> Future, TProc Action, TCallbackOptions Options)
      : fAction(std::move(Action)), fFuture(std::move(Future)), fOptions(Options) {}
  bool Cancel() override;
  // Runs the action, then completes the future; never raises.
  void Execute() override;
  TFuture<>* Future() const { return fFuture.get(); }

private:
  TProc fAction;
  IRef<TFuture<>> fFuture;
  TCallbackOptions fOptions;
};

// Stand-alone futures, already complete.
class TFutures {
public:
  static IRef<IFuture<>> CreateSuccess(uint32_t ReqNum = 0);
  static IRef<IFuture<>> CreateFailure(std::exception_ptr Error, uint32_t ReqNum = 0);
};

template <class T> IRef<TFutureEngine::TFuture<T>> TFutureEngine::CreateFuture() {
  IRef<TFuture<T>> f(new TFuture<T>(this, NextReqNum()));
  f->Tuning = Tuning;
  return f;
}

template <class T>
IRef<IFuture<T>> TFutureEngine::SubmitResult(TExecutor* Executor, std::function<T()> Function,
                                             TCallbackOptions Options) {
  IRef<TFuture<T>> typed = CreateFuture<T>();
  TFuture<T>* raw = typed.get(); // the operation holds the future, so raw lives as long as the action
  SubmitOperation(
      Executor, IRef<TFuture<>>(typed.get()), [raw, fn = std::move(Function)] { raw->SetResult(fn()); },
      Options);
  return IRef<IFuture<T>>(typed.get());
}
