// The job queue and its workers against the simulator: refusal, priority, the soft limit, readiness,
// cancelling, races, failures and four workers in parallel.
#include "terminal/sources/ngAVKThread.h"

#include <chrono>
#include <gtest/gtest.h>

#include "AvkSim.h"
#include "terminal/sources/ngSearchJobs.h"

namespace {

// A minimal cache task, used to show that queuing one makes the preprocessor stop accepting jobs.
struct TTestCacheTask : TCacheTask {
  TTestCacheTask() : TCacheTask(ttCacheTrades, "TRADES_1_KBMN_NORE", nullptr, {}) {}
  std::string ClassName() const override { return "TTestCacheTask"; }
};

// Requests for this path fall under the simulator's "securities" latency, which is how the tests
// keep workers busy.
const std::string kSecs = "engines/stock/markets/shares/boards/KBMN/securities.json";
// A second kind of request, so that waiting jobs can be told from the securities jobs that block
// the workers.
const std::string kTurnovers = "turnovers.json?lang=ru";

// Gives each test its own simulator and a client rig that talks to it. Tests usually connect,
// occupy the workers with slow answers, and then inspect the queue while nothing can be taken from
// it.
class AvkQueue : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Sim.Started());
    // The rig needs the profile of a running simulator, so it is made only after the start is
    // confirmed.
    Rig = std::make_unique<TAvkRig>(Sim.Profile());
  }
  // The client goes before the simulator it talks to.
  void TearDown() override { Rig.reset(); }
  // Four securities jobs that keep every worker busy for Ms.
  void BlockWorkers(int Ms) {
    // The latency must be in force before the first job is queued, or the early answers would free
    // their workers at once.
    Sim.Control("/info/latency", R"({"kind":"securities","ms":)" + std::to_string(Ms) + "}");
    for (int i = 0; i < 4; ++i)
      Rig->Client->EnqueueJob(Rig->Job(qjtGetSecs, kSecs), false);
    // An empty queue means that workers have taken all four jobs. Whatever is queued from now on
    // stays waiting for about Ms.
    ASSERT_TRUE(PumpUntil([&] { return Rig->Client->Preproc().QueueCount() == 0; }, 3000));
  }
  TAvkSim Sim;
  std::unique_ptr<TAvkRig> Rig;
};

// Uses the steady clock, so a change of the system time cannot disturb the timing checks.
int64_t MsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

// A security search goes to the head of the queue: it waits behind no refresh, and the refreshes keep
// their order behind it.
TEST_F(AvkQueue, ASecuritySearchGoesFirst) {
  ASSERT_TRUE(Rig->Connect());
  BlockWorkers(1500);
  for (int i = 0; i < 3; ++i)
    Rig->Client->EnqueueJob(Rig->Job(qjtGetSecs, kSecs), false);
  // Snapshot of the refresh order, compared below with what stands behind the search.
  const std::vector<uint32_t> waiting = Rig->Client->Preproc().QueuedJobIDs();
  ASSERT_EQ(waiting.size(), 3u);
  TAVKSecSearch search(*Rig->Client);
  int found = -1;
  // The callback receives the id that FindSecurities returned, which ties the rows to this search.
  search.OnSecurities = [&](TSearchRows, int Id) { found = Id; };
  const int id = search.FindSecurities("GAZ");
  ASSERT_GT(id, 0);
  const std::vector<uint32_t> queued = Rig->Client->Preproc().QueuedJobIDs();
  ASSERT_EQ(queued.size(), 4u);
  EXPECT_EQ(std::vector<uint32_t>(queued.begin() + 1, queued.end()), waiting);
  EXPECT_TRUE(PumpUntil([&] { return found == id; }, 10000)) << "the search ends with its rows";
  Sim.Control("/info/latency", R"({"kind":"securities","ms":0})");
}

TEST_F(AvkQueue, JobsAreRefusedBetweenSessions) {
  Rig->Client->EnqueueJob(Rig->Job(qjtGetSecs, kSecs), false);
  EXPECT_EQ(Rig->Client->Preproc().QueueCount(), 0u);
  ASSERT_TRUE(Rig->Connect());
  Rig->Client->EnqueueJob(Rig->Job(qjtGetSecs, kSecs), false);
  ASSERT_TRUE(PumpUntil([&] { return Rig->Completed == 1; }));
  // The first argument is false, so this disconnect does not ask for the jobs to be cleared; new
  // ones are refused all the same.
  Rig->Client->Disconnect(false, false, false);
  Rig->Client->EnqueueJob(Rig->Job(qjtGetSecs, kSecs), false);
  EXPECT_EQ(Rig->Client->Preproc().QueueCount(), 0u);
  // a cache task also closes the queue
  ASSERT_TRUE(Rig->Connect());
  EXPECT_TRUE(Rig->Client->Preproc().AcceptJobs());
  Rig->Client->Preproc().EnqueueTask(std::make_unique<TTestCacheTask>());
  EXPECT_FALSE(Rig->Client->Preproc().AcceptJobs());
  PumpUntil([] { return !HasPendingMessages(); }, 1000);
  // Of the three jobs offered, only the one queued during a session reached the simulator.
  EXPECT_EQ(Sim.Log().size(), 1u);
}

TEST_F(AvkQueue, SoftLimitDropsTheSecuritiesJobNearestTheTail) {
  ASSERT_TRUE(Rig->Connect());
  BlockWorkers(1500);
  TJobPreprocessor& q = Rig->Client->Preproc();
  auto secs = Rig->Job(qjtGetSecs, kSecs);
  const uint32_t secsId = secs->JobID();
  Rig->Client->EnqueueJob(std::move(secs), false);
  for (int i = 0; i < 100; ++i)
    Rig->Client->EnqueueJob(Rig->Job(qjtGetTurnover, kTurnovers), false);
  // One securities job and 100 turnover jobs: 101 may wait without any being dropped. The next
  // arrival removes one, which keeps the count at 101.
  ASSERT_EQ(q.QueueCount(), 101u);
  Rig->Client->EnqueueJob(Rig->Job(qjtGetTurnover, kTurnovers), false);
  std::vector<uint32_t> ids = q.QueuedJobIDs();
  EXPECT_EQ(ids.size(), 101u) << "the 102nd job pushed the securities job out";
  EXPECT_EQ(std::count(ids.begin(), ids.end(), secsId), 0);
  Rig->Client->EnqueueJob(Rig->Job(qjtGetTurnover, kTurnovers), false);
  EXPECT_EQ(q.QueueCount(), 102u) << "without securities or order-book jobs the queue grows";
  // two high-priority jobs: the second is taken first
  auto a = Rig->Job(qjtGetTurnover, kTurnovers), b = Rig->Job(qjtGetTurnover, kTurnovers);
  uint32_t ida = a->JobID(), idb = b->JobID();
  // A high-priority job is put at the head, ahead of earlier high-priority ones, so a and then b
  // are stored as b, a.
  Rig->Client->EnqueueJob(std::move(a), true);
  Rig->Client->EnqueueJob(std::move(b), true);
  ids = q.QueuedJobIDs();
  ASSERT_GE(ids.size(), 2u);
  EXPECT_EQ(ids[0], idb);
  EXPECT_EQ(ids[1], ida);
  // a disconnect that clears the jobs empties the queue; only the four in flight answer (dropped)
  Rig->Client->Disconnect(true, false, false);
  EXPECT_EQ(q.QueueCount(), 0u);
  ASSERT_TRUE(Rig->WaitRecords(4, 5000));
  EXPECT_EQ(Rig->Completed, 0) << "answers of the ended session are freed unanswered";
  // The condition is never true, so this pumps for the full 300 ms and gives an unexpected fifth
  // record time to arrive.
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(Rig->Main.Records.size(), 4u);
}

TEST_F(AvkQueue, ARecordCountsTheJobsLeftInTheQueue) {
  ASSERT_TRUE(Rig->Connect());
  BlockWorkers(800);
  for (int i = 0; i < 3; ++i)
    Rig->Client->EnqueueJob(Rig->Job(qjtGetTurnover, kTurnovers), false);
  // Four blocking jobs and three turnover jobs make seven records.
  ASSERT_TRUE(Rig->WaitRecords(7));
  std::vector<int> left;
  for (auto& r : Rig->Main.Records)
    if (r->Params().Get("QTYPE").AsString() == "обороты") left.push_back(r->fJobsInQueue);
  // Different workers may take the three jobs and post in any order. The first one taken leaves 2
  // behind, the next 1 and the last 0, so only the sorted set is fixed.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<int>{0, 1, 2}));
}

TEST_F(AvkQueue, AJobAheadOfItsTimeCirculatesUntilReady) {
  ASSERT_TRUE(Rig->Connect());
  auto job = Rig->Job(qjtGetSecs, kSecs);
  // The job may not be sent until one second from now, although it is queued at once and workers
  // are idle.
  job->SetStartAfter(JobTickCount() + 1000);
  auto t0 = std::chrono::steady_clock::now();
  Rig->Client->EnqueueJob(std::move(job), false);
  ASSERT_TRUE(PumpUntil([&] { return Rig->Completed == 1; }));
  // The bound is 50 ms below the delay, to allow for the start being taken on a different clock
  // reading than the job's ticks.
  EXPECT_GE(MsSince(t0), 950);
  EXPECT_LT(MsSince(t0), 3000);
  EXPECT_EQ(Sim.Log().size(), 1u) << "it is sent once, when ready";
}

TEST_F(AvkQueue, RacedJobsComeBackFiveSecondsLater) {
  ASSERT_TRUE(Rig->Connect());
  auto job = Rig->Job(qjtGetSecs, kSecs);
  int rounds = 0;
  // Only the first parse throws EDVRace; the second succeeds, so the job completes after exactly
  // two rounds.
  job->Body = [&](TTestJob&, bool) {
    if (++rounds == 1) throw EDVRace("DataVersion races");
  };
  auto t0 = std::chrono::steady_clock::now();
  Rig->Client->EnqueueJob(std::move(job), false);
  ASSERT_TRUE(PumpUntil([&] { return Rig->Completed == 1; }, 10000));
  // The job waits five seconds before its second round; 100 ms are allowed for clock differences.
  EXPECT_GE(MsSince(t0), 4900);
  EXPECT_EQ(rounds, 2);
  EXPECT_EQ(Rig->Main.Records.size(), 1u) << "the raced answer posts no record";
}

TEST_F(AvkQueue, FourWorkersAnswerInParallel) {
  ASSERT_TRUE(Rig->Connect());
  Sim.Control("/info/latency", R"({"kind":"securities","ms":250})");
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 40; ++i)
    Rig->Client->EnqueueJob(Rig->Job(qjtGetSecs, kSecs), false);
  ASSERT_TRUE(PumpUntil([&] { return Rig->Completed == 40; }, 20000));
  int64_t ms = MsSince(t0);
  // Forty jobs on four workers take ten rounds of 250 ms, or 2500 ms. The lower bound rules out
  // more than four requests at a time, and the upper one rules out two workers, which would need
  // 5000 ms.
  EXPECT_GE(ms, 2400);
  EXPECT_LT(ms, 5000) << "four at a time take about 2.5 s, one at a time 10 s";
}

TEST_F(AvkQueue, AWorkerSurvivesAThrowingParse) {
  ASSERT_TRUE(Rig->Connect());
  // Eight jobs are twice the number of workers: if a throw ended its worker, the last four would
  // never come back.
  for (int i = 0; i < 8; ++i) {
    auto job = Rig->Job(qjtGetSecs, kSecs);
    job->Body = [](TTestJob&, bool) { throw std::runtime_error("parse failed"); };
    Rig->Client->EnqueueJob(std::move(job), false);
  }
  ASSERT_TRUE(PumpUntil([&] { return Rig->Done.size() == 8; }));
  for (auto& d : Rig->Done) {
    EXPECT_EQ(d.Result, hrBadData);
    EXPECT_EQ(d.Code, 200u) << "the status is kept";
  }
  EXPECT_EQ(Rig->Main.Records.size(), 8u) << "the records are still posted";
  EXPECT_EQ(Rig->Main.Records[0]->Params().Get("HR").AsString(), "hrBadData");
  Sim.Control("/info/latency", R"({"kind":"securities","ms":300})");
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i)
    Rig->Client->EnqueueJob(Rig->Job(qjtGetSecs, kSecs), false);
  ASSERT_TRUE(PumpUntil([&] { return Rig->Done.size() == 12; }));
  // A single surviving worker would need 4 * 300 = 1200 ms and miss this limit.
  EXPECT_LT(MsSince(t0), 1000) << "all four workers still serve the queue";
}

TEST_F(AvkQueue, AJobWhoseMarketBookCannotBeMadeStillComesBack) {
  // A table job that asks for a market book from the start and throws when the queue has it create
  // one.
  struct TBrokenTableJob : TTestJob {
    using TTestJob::TTestJob;
    bool IsTableJob() const override { return true; }
    bool WantsMarketBook() const override { return true; }
    std::unique_ptr<TAVKJob> CreateMarketBookJob() override { throw Exception("no market"); }
  };
  ASSERT_TRUE(Rig->Connect());
  Rig->Client->EnqueueJob(std::make_unique<TBrokenTableJob>(qjtGetSecs, kSecs), false);
  ASSERT_TRUE(PumpUntil([&] { return Rig->Done.size() == 1; }));
  // The exception must not lose the job: it comes back once, marked as bad data.
  EXPECT_EQ(Rig->Done[0].Result, hrBadData);
}

TEST_F(AvkQueue, TheMarketBookJobRunsFirstAndCompletesFirst) {
  // Unlike the broken job above, this one starts with Wants false and wants a book only after
  // SetWantsMarketBook has been called on it.
  struct TTableTestJob : TTestJob {
    using TTestJob::TTestJob;
    bool IsTableJob() const override { return true; }
    bool WantsMarketBook() const override { return Wants; }
    void SetWantsMarketBook(bool v) override { Wants = v; }
    std::unique_ptr<TAVKJob> CreateMarketBookJob() override {
      return std::make_unique<TTestJob>(qjtGetMarketBook, "engines/stock/markets/shares/securities/columns.json");
    }
    int32_t DataVersion() const override { return 7; }
    bool Wants = false;
  };
  ASSERT_TRUE(Rig->Connect());
  // Both callbacks append here, so the vector shows the order in which the two jobs completed.
  std::vector<std::string> order;
  Rig->Client->Preproc().NeedsMarketBook = [](TAVKJob&) { return true; };
  Rig->Client->Preproc().OnNewMarketBook = [&](TAVKJob*) { order.push_back("book"); };
  Rig->Client->EnqueueJob(std::make_unique<TTableTestJob>(qjtGetSecs, kSecs, [&](TAVKJob*) { order.push_back("secs"); }),
                          false);
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"book", "secs"}));
  // The records follow the same order, so index 1 is the table job and carries its DataVersion of
  // 7.
  ASSERT_EQ(Rig->Main.Records.size(), 2u);
  EXPECT_EQ(Rig->Main.Records[1]->Params().Get("DV").AsInt64(), 7);
}

TEST_F(AvkQueue, UnansweredQuestionsEndWithTheSessionOrTheClient) {
  ASSERT_TRUE(Rig->Connect());
  Rig->Main.GoOnlineAnswer = [] { return 0; }; // the question stays unanswered
  // The offline flag is static and shared by the process, so it is set back at the end of the
  // test.
  TWinInternet::SetGlobalOffline(true);
  Rig->Client->EnqueueJob(Rig->Job(qjtGetSecs, kSecs), false);
  // The message shows that a worker has asked and is now waiting; disconnecting earlier would not
  // test the release.
  ASSERT_TRUE(PumpUntil([&] { return Rig->Main.GoOnlineMessages == 1; }));
  // a disconnect releases the waiting worker as if the user stayed offline (the code before the
  // first attempt, no status text)
  Rig->Client->Disconnect(true, false, false);
  ASSERT_TRUE(Rig->WaitRecords(1, 3000));
  EXPECT_EQ(Rig->Main.Records[0]->Params().Get("STATUS").AsInt64(), 0);
  // a new session, a new unanswered question: destroying the client ends the wait
  ASSERT_TRUE(Rig->Connect());
  Rig->Client->EnqueueJob(Rig->Job(qjtGetSecs, kSecs), false);
  ASSERT_TRUE(PumpUntil([&] { return Rig->Main.GoOnlineMessages == 2; }));
  auto t0 = std::chrono::steady_clock::now();
  // Destroys the client while a worker still waits for an answer. The destructor has to end that
  // wait, and the limit below catches one that hangs on for long.
  Rig->Client.reset();
  EXPECT_LT(MsSince(t0), 3000);
  TWinInternet::SetGlobalOffline(false);
}
