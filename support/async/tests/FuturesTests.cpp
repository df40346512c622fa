/*
 * Checks futures from creation through completion to the delivery of their listeners. A future may
 * be completed on a worker thread, but its listeners are delivered on the thread that owns the
 * engine, by way of a window. The tests therefore pump messages until a condition holds, as a
 * plain wait would block the delivery too. No pumping is needed where the owner thread completes
 * the future itself or listens on one that is already complete. The background worker is tested
 * the same way, with its implicit executor and with one supplied by the test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win/tests/Pump.h"
#include "support/async/Asynchronous.Background.h"
#include "support/async/Asynchronous.Futures.h"

namespace {

std::string MessageOf(const IRef<IFuture<>>& f) {
  return ExceptionMessage(f->Reason());
}

// An exception_ptr shows its type only when rethrown, so the reason is thrown and caught here;
// classes derived from E match too. The future must have failed: rethrowing the null reason of a
// successful one is undefined.
template <class E> bool FailedWith(const IRef<IFuture<>>& f) {
  try {
    std::rethrow_exception(f->Reason());
  } catch (const E&) {
    return true;
  } catch (...) {
  }
  return false;
}

// Opens the request counter to the tests, so that one can place it just before the wrap.
class TTestEngine : public TFutureEngine {
public:
  using TFutureEngine::fReqNum;
};

} // namespace

TEST(Futures, PendingFutureRefusesToBeRead) {
  TFutureEngine engine;
  auto f = engine.CreateFuture<int>();
  EXPECT_FALSE(f->IsDone());
  try {
    f->Success();
    // FAIL returns from the test rather than throwing, so the catch below cannot swallow it.
    FAIL();
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message, "Not complete yet");
  }
  EXPECT_THROW(f->Reason(), EInvalidOperation);
  try {
    f->Result();
    FAIL();
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message, "Not completed yet");
  }
  f->SetFailed(EConvertError("no"));
  try {
    // Result raises its own exception type, not the EConvertError, which remains available through
    // Reason.
    f->Result();
    FAIL();
  } catch (const EFutureException& e) {
    EXPECT_EQ(e.Message, "Future has failed");
  }
}

TEST(Futures, ListenBeforeAndAfterCompletion) {
  TFutureEngine engine;
  auto f = engine.CreateFuture();
  int calls = 0;
  EXPECT_FALSE(f->Listen(nullptr));
  EXPECT_TRUE(f->Listen([&](const IRef<IFuture<>>&) { ++calls; }));
  EXPECT_TRUE(f->SetFinish()) << "on the owner thread the listeners run inside the call";
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(f->SetFinish());
  EXPECT_FALSE(f->SetFailed(EConvertError("late")));
  EXPECT_TRUE(f->Success()) << "only the first completion counts";
  EXPECT_EQ(calls, 1);
  // False means the listener was not stored, not that it was skipped: it has already run by the
  // time the call returns.
  EXPECT_FALSE(f->Listen([&](const IRef<IFuture<>>&) { ++calls; }));
  EXPECT_EQ(calls, 2) << "a listener on a completed future runs at once";
}

TEST(Futures, SingleActionKeepsOnlyTheLastListener) {
  TFutureEngine engine;
  engine.Tuning = {foSingleAction};
  auto f = engine.CreateFuture();
  std::vector<int> seen;
  f->Listen([&](const IRef<IFuture<>>&) { seen.push_back(1); });
  f->Listen([&](const IRef<IFuture<>>&) { seen.push_back(2); });
  f->SetFinish();
  EXPECT_EQ(seen, std::vector<int>{2});
}

TEST(Futures, DetachedReasonReportsSuccess) {
  auto f = TFutures::CreateFailure(std::make_exception_ptr(EConvertError("x")), 7);
  EXPECT_TRUE(f->IsDone());
  EXPECT_FALSE(f->Success());
  EXPECT_EQ(f->ReqNum(), 7u);
  // Passing true takes the exception out of the future. With no reason left it counts as
  // successful, and a later Reason returns null.
  auto reason = f->Reason(true);
  EXPECT_EQ(ExceptionMessage(reason), "x");
  EXPECT_TRUE(f->Success());
  EXPECT_FALSE(f->Reason());
}

TEST(Futures, ReadyMadeSuccessNotifiesAtOnce) {
  auto f = TFutures::CreateSuccess(3);
  EXPECT_TRUE(f->IsDone());
  EXPECT_TRUE(f->Success());
  bool ran = false;
  EXPECT_FALSE(f->Listen([&](const IRef<IFuture<>>&) { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST(Futures, RequestNumbersSkipZero) {
  TTestEngine engine;
  EXPECT_EQ(engine.NextReqNum(), 1u);
  // The highest 32-bit value: adding 1 wraps to 0, which is skipped, so the next number is 1 and
  // the future created after that gets 2.
  engine.fReqNum = 4294967295u;
  EXPECT_EQ(engine.NextReqNum(), 1u);
  EXPECT_EQ(engine.CreateFuture()->ReqNum(), 2u);
}

TEST(Futures, ScheduleRunsLaterAfterEarlierPostedMessages) {
  TFutureEngine engine;
  std::vector<std::string> order;
  HWND wnd = AllocateHWnd([&](TMessage&) { order.push_back("posted"); });
  // Posted before Schedule is called, so it must be handled first even though it goes to a
  // different window of this thread.
  PostMessage(wnd, WM_USER, 0, 0);
  auto f = engine.Schedule([&] { order.push_back("action"); });
  EXPECT_TRUE(order.empty()) << "never inside the call";
  ASSERT_TRUE(PumpUntil([&] { return f->IsDone(); }));
  EXPECT_EQ(order, (std::vector<std::string>{"posted", "action"}));
  EXPECT_TRUE(f->Success());
  DeallocateHWnd(wnd);
}

TEST(Futures, WorkerCompletionIsDeliveredOnTheOwnerThread) {
  TFutureEngine engine;
  auto pool = TExecutors::CreateFixedThreadPoolExecutor(2);
  TThreadID workerThread = 0, listenerThread = 0;
  std::atomic<bool> actionReturned{false};
  bool returnedBeforeListener = false;
  auto f = engine.Submit(pool.get(), [&] { workerThread = GetCurrentThreadId(); });
  // If the worker has already finished, the listener runs inside this call, otherwise from the
  // pump below; both happen on this thread.
  f->Listen([&](const IRef<IFuture<>>& done) {
    listenerThread = GetCurrentThreadId();
    returnedBeforeListener = done->IsDone();
  });
  // Waits for the listener and not for IsDone, which can turn true on the worker before the
  // delivery.
  ASSERT_TRUE(PumpUntil([&] { return listenerThread != 0; }));
  EXPECT_NE(workerThread, GetCurrentThreadId());
  EXPECT_EQ(listenerThread, GetCurrentThreadId());
  EXPECT_TRUE(returnedBeforeListener);
  EXPECT_TRUE(f->Success());
  (void)actionReturned;
}

TEST(Futures, TypedResultAndExceptionsFromTheAction) {
  TFutureEngine engine;
  auto worker = TExecutors::CreateWindowThreadExecutor();
  auto ok = engine.SubmitResult<int>(worker.get(), [] { return 42; });
  auto bad = engine.SubmitResult<int>(worker.get(), []() -> int { throw EConvertError("not a number"); });
  int typed = 0;
  ok->Listen([&](const IRef<IFuture<int>>& f) { typed = f->Result(); });
  // Zero stands for "not delivered yet", which works because the expected result is 42.
  ASSERT_TRUE(PumpUntil([&] { return typed != 0 && bad->IsDone(); }));
  EXPECT_EQ(typed, 42);
  EXPECT_FALSE(bad->Success());
  EXPECT_TRUE(FailedWith<EConvertError>(IRef<IFuture<>>(bad.get())));
  EXPECT_EQ(MessageOf(IRef<IFuture<>>(bad.get())), "not a number");
}

TEST(Futures, SubmitToAShutDownExecutorFailsCancelled) {
  TFutureEngine engine;
  auto pool = TExecutors::CreateFixedThreadPoolExecutor(1);
  pool->Shutdown();
  // Covers an operation that refuses to cancel and one that agrees: the refused submission must
  // fail the future in both cases, before Submit returns.
  for (TCallbackOptions opts : {TCallbackOptions{}, TCallbackOptions{coCanCancel}}) {
    bool ran = false;
    auto f = engine.Submit(
        pool.get(), [&] { ran = true; }, opts);
    ASSERT_TRUE(f->IsDone());
    EXPECT_TRUE(FailedWith<EFutureCancelled>(f));
    EXPECT_EQ(MessageOf(f), "Cancelled");
    EXPECT_FALSE(ran);
  }
}

TEST(Futures, ShutdownFailsCancellableFuturesAndRunsTheOthers) {
  TFutureEngine engine;
  auto single = TExecutors::CreateSingleThreadExecutor();
  TEvent inside, release;
  auto blocker = engine.Submit(single.get(), [&] {
    inside.SetEvent();
    release.WaitFor(5000);
  });
  // The worker must be inside the blocker before the next two are submitted, so that both are
  // still queued at shutdown.
  ASSERT_EQ(inside.WaitFor(5000), wrSignaled);
  auto cancellable = engine.Submit(single.get(), [] {}, {coCanCancel});
  auto plain = engine.Submit(single.get(), [] {});
  // Shutdown blocks this thread until the worker ends, and the worker waits for release, so a
  // third thread has to set it.
  std::thread releaser([&] {
    // The cancellable one is failed by the shutdown's Clear, on the shutting-down thread; wait for it.
    while (!cancellable->IsDone())
      std::this_thread::yield();
    release.SetEvent();
  });
  single->Shutdown();
  releaser.join();
  ASSERT_TRUE(PumpUntil([&] { return blocker->IsDone() && plain->IsDone(); }));
  EXPECT_TRUE(FailedWith<EFutureCancelled>(cancellable));
  EXPECT_TRUE(plain->Success());
  EXPECT_TRUE(blocker->Success());
}

TEST(Futures, ExecuteFromAnotherThreadRunsOnTheOwnerThread) {
  TFutureEngine engine;
  TThreadID ran = 0;
  // The join comes before any pumping, so Execute must return without waiting for the owner
  // thread; otherwise both threads would block.
  std::thread([&] { engine.Execute([&] { ran = GetCurrentThreadId(); }); }).join();
  ASSERT_TRUE(PumpUntil([&] { return ran != 0; }));
  EXPECT_EQ(ran, GetCurrentThreadId());
}

TEST(Futures, ListenerExceptionReachesTheLoopAfterOnDone) {
  TFutureEngine engine;
  auto pool = TExecutors::CreateSingleThreadExecutor();
  TEvent go;
  // Holds the action back until both listeners are stored. On a completed future, Listen would run
  // the raising one at once and the exception would leave the test.
  auto f = engine.Submit(pool.get(), [&] { go.WaitFor(5000); });
  bool second = false, done = false;
  f->Listen([](const IRef<IFuture<>>&) { throw EAbort("listener"); });
  f->Listen([&](const IRef<IFuture<>>&) { second = true; });
  go.SetEvent();
  dynamic_cast<TFutureEngine::TFuture<>*>(f.get())->OnDone = [&](TFutureEngine::TFuture<>*) { done = true; };
  bool caught = false;
  uint64_t deadline = GetTickCount64() + 5000;
  // Pumped by hand so that the listener's exception can be caught around each round. The 100 ms
  // wait lets the deadline be checked even when no message arrives.
  while (!done && GetTickCount64() < deadline) {
    try {
      MsgWaitForMultipleObjects({}, 100, true);
      ProcessMessages();
    } catch (const EAbort& e) {
      caught = e.Message == "listener";
    }
  }
  EXPECT_TRUE(caught);
  EXPECT_TRUE(done);
  EXPECT_FALSE(second) << "the listener list stops at the raising listener";
}

TEST(Futures, FuturesOutliveTheirEngine) {
  IRef<IFuture<>> f;
  auto pool = TExecutors::CreateSingleThreadExecutor();
  TEvent release;
  {
    TFutureEngine engine;
    f = engine.Submit(pool.get(), [&] { release.WaitFor(5000); });
  }
  // Set only after the engine is gone, so the action is certain to complete without it.
  release.SetEvent();
  // Waits for the worker, so the future is complete afterwards without any pumping.
  pool->Shutdown();
  EXPECT_TRUE(f->IsDone()) << "completed on the worker; its delivery is dropped with the engine's window";
  EXPECT_TRUE(f->Success());
}

TEST(BackgroundWorker, SubmitRunsOnItsDefaultWorkerAndSwitchesExecutors) {
  TBackgroundWorker bw;
  TThreadID ran = 0;
  auto f = bw.Submit([&] { ran = GetCurrentThreadId(); });
  ASSERT_TRUE(PumpUntil([&] { return f->IsDone(); }));
  EXPECT_NE(ran, GetCurrentThreadId());
  auto* implicit = dynamic_cast<TWindowThreadExecutor*>(bw.Worker());
  ASSERT_NE(implicit, nullptr);
  EXPECT_EQ(ran, implicit->Thread()->ThreadID());

  auto pool = TExecutors::CreateFixedThreadPoolExecutor(2);
  bw.SetWorker(pool.get());
  EXPECT_EQ(bw.Worker(), pool.get());
  auto g = bw.Submit([] {});
  ASSERT_TRUE(PumpUntil([&] { return g->IsDone(); }));
  bw.SetWorker(nullptr);
  // The pool is still alive here, so a new executor cannot happen to have the same address.
  EXPECT_NE(bw.Worker(), pool.get()) << "back to a fresh implicit worker";
}

TEST(Futures, EngineFreedOnAnotherThreadLeavesAHarmlessWindow) {
  auto* engine = new TFutureEngine;
  HWND wnd = engine->Handle();
  auto f = engine->CreateFuture();
  std::thread([&] {
    f->SetFinish(); // delivery queued to the owner thread
    delete engine;
  }).join();
  // Windows lets only the creating thread destroy a window, so after the delete on the other
  // thread it disappears once this thread pumps.
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(wnd); }));
  EXPECT_EQ(f->RefCount(), 1) << "the delivery's reference was released";
}
