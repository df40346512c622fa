#pragma once
// A future engine with a default executor of its own (a window-thread executor unless overridden).
#include <memory>

#include "support/async/Asynchronous.Futures.h"

class TBackgroundWorker : public TFutureEngine {
public:
  explicit TBackgroundWorker(TObject* aOwner = nullptr);
  // Frees the implicit executor first (its shutdown waits for its thread).
  ~TBackgroundWorker() override;

  // The executor set by SetWorker, else the implicit one (created on first use).
  TExecutor* Worker();
  // An executor: frees the implicit one and uses this one (the caller keeps owning it). Null: back to the
  // implicit one.
  void SetWorker(TExecutor* Executor);

  IRef<IFuture<>> Submit(TProc Action, TCallbackOptions Options = {});
  IRef<IFuture<>> Submit(TCallbackEvent Action, TObject* Sender, TCallbackOptions Options);
  using TFutureEngine::Submit;

protected:
  virtual std::unique_ptr<TExecutor> CreateDefaultWorker();
  virtual void HandleWorkerError(TObject* Sender, const Exception& Error);

private:
  TExecutor* fExplicit = nullptr;
  std::unique_ptr<TExecutor> fImplicit;
};
