// Resource refresh. (a) 50 open order books at a 5 s interval against the simulator (started here)
// for REFRESH_BENCH_SECONDS seconds (default 60): timer seconds missed (must be 0), the longest job
// queue and the main thread's time per refresh. (b) One securities dynamic answer of 3,000 rows x 60
// columns written by its (BOARDID, SECID) key under one freeze, beside the same upserts into an
// in-memory sqlite3 table with a primary key, in the same run: ratio = sqlite / ours (above 1: ours is
// faster).
#include "terminal/sources/tests/ClientOwner.h"
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <set>

#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "streaming/tests/Peers.h"
#include "terminal/sources/ngAVKResources.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngStorage.h"
#include "terminal/sources/tests/AvkSim.h"
#include "terminal/sources/tests/ResourceTestSupport.h"

namespace {

using namespace resource_test;
using TClock = std::chrono::steady_clock;

// Blocking GET against the local machine; the body is copied into the string before the request
// and the session go out of scope.
std::string Fetch(int Port, const std::string& Target) {
  TWinInternet inet("bench fetch");
  auto* s = inet.CreateSession("127.0.0.1", uint32_t(Port), false, false);
  auto r = s->CreateRequest(Target, "GET");
  r->SendRequest();
  r->ReadData();
  return std::string(static_cast<const char*>(r->Data().Memory()), size_t(r->Data().Size()));
}

void BM_TimerAgainstSimulator(benchmark::State& state) {
  InitOffscreenApplication();
  int seconds = 60;
  // Text that is not a number reads as 0 and is raised to 1, so the run lasts at least one second.
  if (const char* e = std::getenv("REFRESH_BENCH_SECONDS")) seconds = std::max(1, std::atoi(e));
  for (auto _ : state) {
    CreateResourceManager();
    TAvkSim sim({"--tick", "200"});
    if (!sim.Started()) {
      state.SkipWithError("simulator did not start");
      return;
    }
    TAvkRig rig(sim.Profile());
    if (!rig.Connect("trader", "secret")) {
      state.SkipWithError("no connection");
      return;
    }
    TVekStore store("AVK");
    TVornaIface builder(&store);
    CreateMarketsTree();
    TMarketsTreeBuild tree;
    BuildMarketsTree(builder, 200, Fetch(sim.Info, "/avk/index.xml?lang=ru&avk.meta=on"), tree);
    SetUpdateIntervalsSource([] { return TUpdateIntervals{5, 5, 5, 20, 600}; });
    TAVKResources res(*rig.Client, &store, &builder);
    res.SecsContext = [] { return BCtx({}); };
    double busyMs = 0;
    int64_t refreshes = 0;
    // The job's own handler is wrapped before the job goes on to the client, so time and count are
    // taken where the handler runs. It is copied into the lambda because SetOnDone replaces it in
    // the job.
    res.EnqueueHook = [&](std::unique_ptr<TAVKJob> job, bool first) {
      TAVKJobDoneEvent inner = job->OnDone();
      job->SetOnDone([&, inner](TAVKJob* j) {
        auto t0 = TClock::now();
        inner(j);
        busyMs += std::chrono::duration<double, std::milli>(TClock::now() - t0).count();
        ++refreshes;
      });
      rig.Client->EnqueueJob(std::move(job), first);
    };
    // the timer's seconds, and the work of each
    std::vector<int> ticks;
    // The client's updates are put behind one wrapper, which notes the second it was given and
    // times the whole group; this copy also serves to put them back at the end.
    auto updates = rig.Client->TimedUpdates;
    rig.Client->TimedUpdates.clear();
    rig.Client->TimedUpdates.push_back([&](int s) {
      ticks.push_back(s);
      auto t0 = TClock::now();
      for (auto& u : updates)
        u(s);
      busyMs += std::chrono::duration<double, std::milli>(TClock::now() - t0).count();
    });
    // 50 order books over the traded boards of the shares market
    std::vector<TFakeConsumer> windows(50);
    // Four nested levels are walked; a traded board at the fourth becomes one resource, keyed by
    // the Id of the second-level node and its own name.
    std::vector<TAVKSecs*> boards;
    TMarketEntity* root = MarketsTree()->Items();
    for (int e = 0; e < root->Count(); ++e)
      for (int m = 0; m < root->GetChildNode(e)->Count(); ++m) {
        TMarketEntity* mk = root->GetChildNode(e)->GetChildNode(m);
        for (int g = 0; g < mk->Count(); ++g)
          for (int b = 0; b < mk->GetChildNode(g)->Count(); ++b)
            if (mk->GetChildNode(g)->GetChildNode(b)->IsTraded())
              boards.push_back(res.AcquireSecs(
                  nullptr,
                  BCtx({{"MARKETID", mk->Id}, {"BOARDID", mk->GetChildNode(g)->GetChildNode(b)->Name}}).get(),
                  nullptr));
      }
    // Opening books needs the boards' rows, so this waits until the boards are loaded or the time
    // limit passes; a board still without a table is skipped below.
    PumpUntil(
        [&] {
          for (TAVKSecs* s : boards)
            if (!s->States().Contains(brsLoaded)) return false;
          return true;
        },
        30000);
    size_t opened = 0;
    // Books are opened board by board until 50 are in use: if the first board has 30 rows, the
    // second supplies 20. With fewer rows in total, the resources counter shows the smaller
    // number.
    for (TAVKSecs* s : boards)
      for (int i = 0; s->Table() && i < s->Table()->Records()->Count() && opened < windows.size();
           ++i, ++opened) {
        TVekRecord* row = s->Table()->Records()->Items(i);
        // The resource is given the address of a window, so the vector was made at its full size
        // and must not grow from here on.
        res.AcquireQuotes(&windows[opened], BCtx({{"MARKETID", s->MarketId()},
                                                  {"BOARDID", VarToStr(row->ValueN("BOARDID"))},
                                                  {"SECCODE", VarToStr(row->ValueN("SECID"))}})
                                                .get());
      }
    size_t longest = 0;
    // Loading the boards and opening the books is set-up, so its time, refreshes and ticks are
    // thrown away before the measured window starts.
    busyMs = 0;
    refreshes = 0;
    ticks.clear();
    auto end = TClock::now() + std::chrono::seconds(seconds);
    while (TClock::now() < end) {
      // The condition is never true, so messages are pumped for the full 100 ms and the queue is
      // sampled about ten times a second; a peak between two samples is not seen.
      PumpUntil([] { return false; }, 100);
      longest = std::max(longest, rig.Client->Preproc().QueueCount());
    }
    int missed = 0;
    // Neighbouring ticks should be one second apart: 10, 11, 14 adds 14 - 11 - 1 = 2, for seconds
    // 12 and 13.
    for (size_t i = 1; i < ticks.size(); ++i)
      if (ticks[i] > ticks[i - 1] + 1) missed += ticks[i] - ticks[i - 1] - 1;
    if (ticks.size() + 1 < size_t(seconds)) missed += int(seconds - 1 - ticks.size());
    state.counters["missed"] = missed;
    state.counters["queue"] = double(longest);
    state.counters["resources"] = double(opened);
    state.counters["refreshes"] = double(refreshes);
    // busyMs holds the timer's work as well as the handlers', so this is all the measured time
    // shared out over the refreshes, or 0 if there were none.
    state.counters["ms_per_refresh"] = refreshes ? busyMs / double(refreshes) : 0;
    std::printf("missed=%d queue=%zu resources=%zu refreshes=%lld ms_per_refresh=%.3f\n", missed, longest,
                opened, static_cast<long long>(refreshes), refreshes ? busyMs / double(refreshes) : 0.0);
    // The wrapper refers to locals of this pass that are destroyed before rig, so it must be out
    // of the client by then.
    rig.Client->TimedUpdates = updates;
    ResourceManager().UnregisterAll();
    SetUpdateIntervalsSource({});
    DropMarketsTree();
  }
}
// One pass lasts the whole measuring window, hence a single iteration, and much of it is waiting,
// which only wall time shows.
BENCHMARK(BM_TimerAgainstSimulator)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// ---- (b)
constexpr int kRows = 3000, kCols = 60;

// The fixed seed gives the same answer on each run. kCols includes the two key columns, which
// leaves C2 to C59: 58 numbers a row between 0.00 and 999.99.
std::string DynamicAnswer() {
  std::mt19937 rng(11);
  std::string meta = R"("BOARDID":{"type":"string","bytes":36},"SECID":{"type":"string","bytes":36})";
  std::string cols = R"("BOARDID","SECID")";
  for (int c = 2; c < kCols; ++c) {
    meta += ",\"C" + std::to_string(c) + "\":{\"type\":\"double\"}";
    cols += ",\"C" + std::to_string(c) + "\"";
  }
  std::string data;
  for (int r = 0; r < kRows; ++r) {
    data += (r ? ",[" : "[") + std::string("\"TQBR\",\"S") + std::to_string(r) + "\"";
    for (int c = 2; c < kCols; ++c)
      data += "," + std::to_string(rng() % 100000 / 100.0);
    data += "]";
  }
  return "{\"marketdata\":{\"metadata\":{" + meta + "},\"columns\":[" + cols + "],\"data\":[" + data +
         "]},\"dataversion\":{\"columns\":[\"data_version\",\"seqnum\"],\"data\":[[5,1]]}}";
}

// Sets up a loaded resource by hand and calls its handler directly, without a connection. The
// table already holds the answer's 3,000 keys, so a pass is meant to overwrite rows and add none.
void BM_SecuritiesAnswerByKey(benchmark::State& state) {
  InitOffscreenApplication();
  CreateResourceManager();
  TMainStandIn main;
  TNoDiskCache cache;
  TTestClientOwner owner;
  TAVKClient client(main.Handle(), cache, owner);
  TVekStore store("AVK");
  TAVKResources res(client, &store, nullptr);
  const std::string answer = DynamicAnswer();
  TAVKSecs* secs = ResourceManager().RegisterResource(
      std::make_unique<TAVKSecs>(BCtx({{"MARKETID", 1}, {"BOARDID", "TQBR"}}).get(), nullptr));
  auto* table = new TVekTable("R_SECS_TQBR1");
  store.AddTable(table);
  table->Columns()->Add("BOARDID", dtAnsiString)->SetLength(12);
  table->Columns()->Add("SECID", dtAnsiString)->SetLength(12);
  for (int c = 2; c < kCols; ++c)
    table->Columns()->Add("C" + std::to_string(c), dtDouble);
  table->SetPrimaryKey("BOARDID,SECID");
  for (int r = 0; r < kRows; ++r)
    table->Insert({"TQBR", "S" + std::to_string(r)});
  secs->SetTable(table);
  secs->SetMetaStatic(SO());
  {
    // This job serves only to read the column metadata out of the answer and store it on the
    // resource before the loop.
    JGetSecs warm(secs, "m", nullptr, false);
    warm.SetAnswerCode(200);
    warm.SetRawServerData(answer);
    secs->SetMetaDynamic(warm.RetrieveMeta());
  }
  secs->SetBuilt(true);
  // The same 5 as data_version in the answer.
  secs->SetDataVersion(5);
  secs->SetMaxDepDV(5);
  secs->SetStates({brsLoaded});
  // A job handed to this hook is destroyed at once, so it does not reach the client's queue.
  res.EnqueueHook = [](std::unique_ptr<TAVKJob>, bool) {};

  // the reference: the same upserts into sqlite3 under one transaction
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  // ins ends up with 60 placeholders, two keys and 58 values. excluded names the row that could
  // not be inserted, so a repeated key takes over its new values; the first pass inserts and later
  // ones update.
  std::string ddl = "CREATE TABLE t(BOARDID TEXT, SECID TEXT", ins = "INSERT INTO t VALUES(?,?", upd;
  for (int c = 2; c < kCols; ++c) {
    ddl += ", C" + std::to_string(c) + " REAL";
    ins += ",?";
    upd += std::string(upd.empty() ? "" : ",") + "C" + std::to_string(c) + "=excluded.C" + std::to_string(c);
  }
  ddl += ", PRIMARY KEY(BOARDID, SECID))";
  ins += ") ON CONFLICT(BOARDID, SECID) DO UPDATE SET " + upd;
  sqlite3_exec(db, ddl.c_str(), nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, ins.c_str(), -1, &stmt, nullptr);
  // The same seed and the same row-by-row order of draws as in DynamicAnswer, so both sides write
  // the same numbers.
  std::mt19937 rng(11);
  std::vector<double> values(size_t(kRows) * (kCols - 2));
  for (double& v : values)
    v = rng() % 100000 / 100.0;
  std::vector<std::string> codes;
  for (int r = 0; r < kRows; ++r)
    codes.push_back("S" + std::to_string(r));

  double oursMs = 0, sqliteMs = 0;
  uint32_t index = 1;
  for (auto _ : state) {
    state.PauseTiming();
    auto job = std::make_unique<JGetSecs>(
        secs, "m", [&](TAVKJob* j) { res.OnAvkSecsUpdating(j); }, false);
    job->SetAnswerCode(200);
    job->SetRawServerData(answer);
    job->SetQueryIndex(++index);
    // Handled while the timer is paused, so that only OnAvkSecsUpdating counts as our time.
    job->HandleJob(false);
    state.ResumeTiming();
    auto t0 = TClock::now();
    res.OnAvkSecsUpdating(job.get());
    oursMs += std::chrono::duration<double, std::milli>(TClock::now() - t0).count();
    t0 = TClock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int r = 0; r < kRows; ++r) {
      sqlite3_bind_text(stmt, 1, "TQBR", 4, SQLITE_STATIC);
      // SQLITE_STATIC tells sqlite not to copy the text, so codes must stay unchanged until the
      // step has run.
      sqlite3_bind_text(stmt, 2, codes[size_t(r)].c_str(), int(codes[size_t(r)].size()), SQLITE_STATIC);
      // Placeholders count from 1 and the keys take two, so c = 2 binds number 3; row 1 starts at
      // 1 * 58 + 0 = 58 in values.
      for (int c = 2; c < kCols; ++c)
        sqlite3_bind_double(stmt, c + 1, values[size_t(r) * (kCols - 2) + size_t(c - 2)]);
      sqlite3_step(stmt);
      // A stepped statement must be reset before values can be bound for the next row.
      sqlite3_reset(stmt);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqliteMs += std::chrono::duration<double, std::milli>(TClock::now() - t0).count();
  }
  // If the key lookup failed, a pass would append 3,000 rows and the count would reach 6,000.
  if (table->Records()->Count() != kRows) state.SkipWithError("rows were appended instead of updated by key");
  // sqlite3_close refuses while a statement is still open, so the statement goes first.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  state.counters["ours_ms"] = oursMs / double(state.iterations());
  state.counters["sqlite_ms"] = sqliteMs / double(state.iterations());
  state.counters["ratio"] = oursMs > 0 ? sqliteMs / oursMs : 0;
  std::printf("ratio=%.3f (ours %.2f ms, sqlite %.2f ms per answer)\n",
              oursMs > 0 ? sqliteMs / oursMs : 0.0, oursMs / double(state.iterations()),
              sqliteMs / double(state.iterations()));
  ResourceManager().UnregisterAll();
}
BENCHMARK(BM_SecuritiesAnswerByKey)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
