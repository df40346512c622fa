/*
 * Picks the executor that a future engine submits to: the caller's if SetWorker gave one, else its
 * own, made when first needed.
 */
#include "support/async/Asynchronous.Background.h"

TBackgroundWorker::TBackgroundWorker(TObject* aOwner) : TFutureEngine(aOwner) {}

TBackgroundWorker::~TBackgroundWorker() {
  // Done in the body, while HandleWorkerError and the engine's window still exist for operations
  // that finish during the shutdown.
  fImplicit.reset();
}

TExecutor* TBackgroundWorker::Worker() {
  if (fExplicit) return fExplicit;
  if (!fImplicit) {
    fImplicit = CreateDefaultWorker();
    if (fImplicit) fImplicit->OnError = [this](TObject* s, const Exception& e) { HandleWorkerError(s, e); };
  }
  return fImplicit.get();
}

void TBackgroundWorker::SetWorker(TExecutor* Executor) {
  // Null leaves a running implicit executor alone; Worker returns it again.
  if (Executor) fImplicit.reset();
  fExplicit = Executor;
}

IRef<IFuture<>> TBackgroundWorker::Submit(TProc Action, TCallbackOptions Options) {
  return TFutureEngine::Submit(Worker(), std::move(Action), Options);
}

IRef<IFuture<>> TBackgroundWorker::Submit(TCallbackEvent Action, TObject* Sender, TCallbackOptions Options) {
  return TFutureEngine::Submit(Worker(), std::move(Action), Sender, Options);
}

std::unique_ptr<TExecutor> TBackgroundWorker::CreateDefaultWorker() {
  return TExecutors::CreateWindowThreadExecutor();
}

void TBackgroundWorker::HandleWorkerError(TObject*, const Exception&) {}
