/*
 * Runs the three executors and their blocking queue on real threads and checks what is executed,
 * cancelled or refused around a shutdown. Several tests first park the workers inside blocking
 * probes, so that operations put afterwards stay queued until a chosen moment. A Cancel hook or
 * the test itself then sets the release event, which lets the blocked threads go on and the
 * shutdown finish. Probes count their calls in atomics, and the test keeps its own references so
 * that the counts can be read after the executor has dropped the operation.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win/tests/Pump.h"
#include "support/async/Asynchronous.Threads.h"

namespace {

// Counts its Cancel and Execute calls; optionally blocks in Execute until released.
class TProbe : public TInterfacedObject, public IOperation {
public:
  TProbe(bool cancellable, TEvent* block = nullptr) : FCancellable(cancellable), FBlock(block) {}
  bool Cancel() override {
    // The hook runs before the answer is returned, so a test can act while the shutdown is still
    // clearing the queue.
    ++Cancels;
    if (OnCancel) OnCancel();
    return FCancellable;
  }
  void Execute() override {
    ++Executes;
    if (OnExecute) OnExecute();
    // The limit makes a test that forgets to release its workers end late instead of hanging.
    if (FBlock) FBlock->WaitFor(10000);
  }
  std::atomic<int> Cancels{0}, Executes{0};
  std::function<void()> OnCancel, OnExecute;

private:
  bool FCancellable;
  TEvent* FBlock;
};

IRef<TProbe> Probe(bool cancellable, TEvent* block = nullptr) {
  return IRef<TProbe>(new TProbe(cancellable, block));
}

// Blocks every worker of an executor until released; returns when all are inside.
std::vector<IRef<TProbe>> BlockWorkers(TExecutor& ex, int count, TEvent& release) {
  std::vector<IRef<TProbe>> blockers;
  // Shared, so the last worker may still be inside SetEvent when we return.
  auto inside = std::make_shared<std::atomic<int>>(0);
  // Count must not exceed the number of workers: surplus blockers would stay queued behind the
  // blocked ones and the event would never be set.
  auto all = std::make_shared<TEvent>();
  for (int i = 0; i < count; ++i) {
    auto p = Probe(false, &release);
    p->OnExecute = [inside, all, count] {
      if (++*inside == count) all->SetEvent();
    };
    EXPECT_TRUE(ex.Execute(IRef<IOperation>(p.get())));
    blockers.push_back(p);
  }
  EXPECT_EQ(all->WaitFor(5000), wrSignaled);
  return blockers;
}

} // namespace

TEST(Executors, PoolShutdownCancelsEveryQueuedCancellableOperation) {
  TFixedThreadPoolExecutor pool(4);
  TEvent release;
  auto blockers = BlockWorkers(pool, 4, release);
  EXPECT_EQ(pool.ActiveThreads(), 4);
  std::vector<IRef<TProbe>> queued;
  std::atomic<int> cancelled{0};
  for (int i = 0; i < 10; ++i) {
    auto p = Probe(true);
    p->OnCancel = [&] {
      // Only the tenth cancel frees the workers. Until then all four are blocked, so none can take
      // a queued item that is still to be cancelled, and Executes stays 0.
      if (++cancelled == 10) release.SetEvent();
    };
    ASSERT_TRUE(pool.Execute(IRef<IOperation>(p.get())));
    queued.push_back(p);
  }
  pool.Shutdown(); // the last Cancel releases the blocked workers
  for (auto& p : queued) {
    EXPECT_EQ(p->Cancels.load(), 1);
    EXPECT_EQ(p->Executes.load(), 0);
  }
  EXPECT_EQ(pool.ActiveThreads(), 0);
  auto late = Probe(true);
  EXPECT_FALSE(pool.Execute(IRef<IOperation>(late.get())));
  EXPECT_EQ(late->Cancels.load(), 1);
}

TEST(Executors, OperationThatRefusesToCancelStillRunsAtShutdown) {
  TSingleThreadExecutor single;
  TEvent release;
  auto blockers = BlockWorkers(single, 1, release);
  auto keep = Probe(false);
  auto drop = Probe(true);
  // Clear goes from last to first: drop is asked first and frees the worker, then keep is asked
  // and refuses. It stays ahead of the nil that ends the thread, so it still runs.
  drop->OnCancel = [&] { release.SetEvent(); };
  single.Execute(IRef<IOperation>(keep.get()));
  single.Execute(IRef<IOperation>(drop.get()));
  single.Shutdown();
  EXPECT_EQ(keep->Cancels.load(), 1);
  EXPECT_EQ(keep->Executes.load(), 1);
  EXPECT_EQ(drop->Executes.load(), 0);
  auto after = Probe(false);
  EXPECT_FALSE(single.Execute(IRef<IOperation>(after.get())));
  EXPECT_EQ(after->Cancels.load(), 1) << "a refused operation is asked to cancel";
  single.Shutdown(); // a second shutdown does nothing
}

TEST(Executors, PoolWithoutThreadsAcceptsButNeverRuns) {
  auto pool = TExecutors::CreateFixedThreadPoolExecutor(0);
  auto p = Probe(false);
  EXPECT_TRUE(pool->Execute(IRef<IOperation>(p.get())));
  // The queued operation refuses to cancel and no thread exists to take it, so shutdown leaves it
  // unexecuted and has nobody to wait for.
  pool->Shutdown();
  EXPECT_EQ(p->Executes.load(), 0);
}

TEST(Executors, ExceptionsFromOperationsReachOnErrorAndTheNextOperationRuns) {
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<TExecutor>()> Make;
  };
  // The pool gets a single thread so that the two errors arrive in the order of the calls; with
  // more threads they could swap.
  const TCase cases[] = {
      {"single", [] { return TExecutors::CreateSingleThreadExecutor(); }},
      {"pool", [] { return TExecutors::CreateFixedThreadPoolExecutor(1); }},
      {"window", [] { return TExecutors::CreateWindowThreadExecutor(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto ex = c.Make();
    std::mutex m;
    std::vector<std::string> errors;
    TObject* sender = nullptr;
    ex->OnError = [&](TObject* s, const Exception& e) {
      std::lock_guard g(m);
      sender = s;
      errors.push_back(e.Message);
    };
    TEvent ran;
    ex->Execute([](TObject*) { throw EConvertError("bad value"); });
    // Not an Exception, so it reaches OnError wrapped, with its what() text as the message.
    ex->Execute([](TObject*) { throw std::runtime_error("plain"); });
    ex->Execute([&](TObject*) { ran.SetEvent(); });
    ASSERT_EQ(ran.WaitFor(5000), wrSignaled);
    ex->Shutdown();
    // Read without the lock, because Shutdown has waited for the thread that fills the list.
    ASSERT_EQ(errors, (std::vector<std::string>{"bad value", "plain"}));
    EXPECT_EQ(sender, ex.get());
  }
}

TEST(Executors, WindowThreadRunsOperationsInOrderOnItsOwnThread) {
  TWindowThreadExecutor ex;
  std::mutex m;
  std::vector<std::string> order;
  std::vector<TThreadID> threads;
  TEvent done;
  auto log = [&](const std::string& s) {
    std::lock_guard g(m);
    order.push_back(s);
    threads.push_back(GetCurrentThreadId());
  };
  ex.Execute([&](TObject*) {
    log("a");
    // From the window thread itself: queued behind the current operation.
    ex.Execute([&](TObject*) {
      log("c");
      done.SetEvent();
    });
    // Comes before "c" although logged after the nested Execute: that call only posts, and the
    // message is handled once this operation has returned.
    log("b");
  });
  ASSERT_EQ(done.WaitFor(5000), wrSignaled);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(threads[0], ex.Thread()->ThreadID());
  EXPECT_NE(threads[0], GetCurrentThreadId());
  EXPECT_EQ(threads[0], threads[2]);
  EXPECT_EQ(ex.Thread()->Name(), "async-window");
}

TEST(Executors, WindowThreadShutdownCancelsQueuedCancellablesAndRunsTheRest) {
  TWindowThreadExecutor ex;
  TEvent release;
  auto blockers = BlockWorkers(ex, 1, release);
  auto keep = Probe(false), drop = Probe(true);
  ASSERT_TRUE(ex.Execute(IRef<IOperation>(keep.get())));
  ASSERT_TRUE(ex.Execute(IRef<IOperation>(drop.get())));
  // The terminate flag is set while the thread is still blocked, so it is already stopping when it
  // reaches the two queued operations: keep refuses to cancel and runs, drop agrees and is
  // dropped.
  ex.Thread()->Terminate();
  release.SetEvent();
  ex.Shutdown();
  EXPECT_EQ(keep->Executes.load(), 1);
  EXPECT_EQ(drop->Cancels.load(), 1);
  EXPECT_EQ(drop->Executes.load(), 0);
  EXPECT_EQ(keep->RefCount(), 1) << "the message's reference was dropped";
  EXPECT_THROW(
      {
        try {
          ex.Execute(IRef<IOperation>(Probe(false).get()));
        } catch (const EInvalidOperation& e) {
          EXPECT_EQ(e.Message, "Thread is finished");
          // Rethrown so that EXPECT_THROW can check the type after the message has been compared.
          throw;
        }
      },
      EInvalidOperation);
  ex.Shutdown(); // may be called again
}

TEST(Executors, WindowThreadShutdownRightAfterCreationEnds) {
  // Repeated because the shutdown races with the thread's start and may meet it at a different
  // stage each time.
  for (int i = 0; i < 20; ++i) {
    TWindowThreadExecutor ex;
    ex.Shutdown();
    EXPECT_TRUE(ex.Thread()->Finished());
  }
}

TEST(BlockingQueue, NilItemsAndClear) {
  TBlockingQueue q;
  auto keep = Probe(false), drop1 = Probe(true), drop2 = Probe(true);
  q.Put(IRef<IOperation>(drop1.get()));
  q.Put(nullptr);
  q.Put(IRef<IOperation>(keep.get()));
  q.Put(IRef<IOperation>(drop2.get()));
  // Asks drop2, keep and drop1 in that order. Both drops leave, the first nil and keep stay, and
  // two nils are appended: 4 items.
  q.Clear(2);
  EXPECT_EQ(q.Count(), 4u); // nil, keep, nil, nil
  EXPECT_EQ(drop1->Cancels.load(), 1);
  EXPECT_EQ(keep->Cancels.load(), 1);
  IRef<IOperation> op;
  q.Get(op, 0);
  EXPECT_FALSE(op);
  q.Get(op, 0);
  EXPECT_EQ(op.get(), static_cast<IOperation*>(keep.get()));
  q.Get(op, 0);
  q.Get(op, 0);
  EXPECT_FALSE(op);
  EXPECT_EQ(q.Count(), 0u);
  // A time-out has to raise, since an empty reference is a valid item and could not be told from
  // it.
  EXPECT_THROW(q.Get(op, 10), EOSError);
  q.Clear(0);
  EXPECT_THROW(q.Get(op, 0), EOSError) << "nothing was added by Clear(0)";
}

TEST(BlockingQueue, ManyProducersAndConsumersLoseNothing) {
  TFixedThreadPoolExecutor pool(4);
  std::atomic<int> runs{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p)
    producers.emplace_back([&] {
      for (int i = 0; i < 500; ++i)
        pool.Execute([&](TObject*) { ++runs; });
    });
  for (auto& t : producers)
    t.join();
  // All producers are joined, so 4 * 500 operations are already accepted and stand ahead of the
  // nils that stop the workers.
  pool.Shutdown();
  EXPECT_EQ(runs.load(), 2000) << "non-cancellable operations all run before the workers stop";
}
