// 1. The table window's incremental search over a securities-shaped table of 100,000 and 1,000,000 rows:
// a text that no row holds, so each search walks every row once (a full wrap-around). Counters:
// milliseconds per search, and "ratio" = the 400 ms typing pause the search must fit into / the time
// of one search (above 1: the search ends before the next pause would).
// 2. The value list of a lookup criterion over a 50,000-row master table with 5,000 distinct texts: the
// editor's setup (view, distinct rows, grid, marks), beside one pass over the same view collecting the
// texts in a hash set (the floor). "ratio" = editor time / floor time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>

#include <QApplication>
#include <QPushButton>

#include "../tests/WindowsFixture.h"
#include "grid/VekGrid.h"
#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/windows/wdBaseBrowseFrame.h"
#include "terminal/windows/wdLookupEditor.h"
#include "terminal/windows/wdLookupPopup.h"
#include "terminal/windows/wdSearcher.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double TypingPauseMs = 400;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void FillSecurities(TVekTable& t, int rows) {
  t.Columns()->Add("SECID", dtAnsiString)->SetLength(12);
  t.Columns()->Add("BOARDID", dtAnsiString)->SetLength(4);
  t.Columns()->Add("SHORTNAME", dtAnsiString)->SetLength(30);
  t.Columns()->Add("LAST", dtDouble);
  t.Columns()->Add("VOLTODAY", dtInt64);
  std::mt19937 rnd(3);
  t.FreezeControls();
  for (int i = 0; i < rows; ++i)
    t.Insert({"S" + std::to_string(i), "TQBR", "Бумага " + std::to_string(i), 10.0 + (rnd() % 100000) / 100.0,
              int64_t(rnd() % 10'000'000)});
  t.UnlockControls();
}

void BM_SearchNothing(benchmark::State& state) {
  const int rows = int(state.range(0));
  TVekTable table("SECURITIES");
  FillSecurities(table, rows);
  IRef<TTestBrowseContext> ctx(new TTestBrowseContext("Secs", &table));
  ctx->Order = "SECID";
  TfrBaseBrowse frame(nullptr);
  frame.resize(800, 600);
  frame.SetBrowseContext(ctx.get());
  frame.Display();
  frame.Grid->MoveFocusTo({frame.Grid->CellByColumn(frame.Grid->VekColumns().Find("SHORTNAME")), 0}, false,
                          smNavigate);
  frame.LaunchSearch("Акция");
  TfmSearch* box = frame.Searcher();
  double per = 0;
  int searches = 0;
  Clock::duration spent{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    box->DoSearch();
    spent += Clock::now() - t0;
    ++searches;
  }
  if (box->FindNext->isEnabled()) state.SkipWithError("the text was found");
  per = Ms(spent) / searches;
  state.counters["rows"] = rows;
  state.counters["ms_per_search"] = per;
  state.counters["pause_ms"] = TypingPauseMs;
  state.counters["ratio"] = TypingPauseMs / per;
}

void BM_ValueList(benchmark::State& state) {
  constexpr int kMaster = 50'000, kDistinct = 5'000;
  TVekStore store("ValueListStore");
  auto* master = new TVekTable("ISSUERS");
  auto* secs = new TVekTable("SECS");
  store.AddTable(master);
  store.AddTable(secs);
  master->Columns()->Add("CODE", dtAnsiString)->SetLength(10);
  master->Columns()->Add("NAME", dtAnsiString)->SetLength(30);
  master->SetPrimaryKey("CODE");
  master->FreezeControls();
  for (int i = 0; i < kMaster; ++i)
    master->Insert({"K" + std::to_string(i), "Эмитент " + std::to_string(i % kDistinct)});
  master->UnlockControls();
  secs->Columns()->Add("SECID", dtAnsiString)->SetLength(8);
  secs->Columns()->Add("ISSUER", dtAnsiString)->SetLength(10);
  secs->Columns()->Add("IssuerName", "ISSUERS", "ISSUER", "CODE", "NAME");
  QWidget host;
  host.resize(440, 100);
  Clock::duration mine{}, floor{};
  int rows = 0, runs = 0;
  for (auto _ : state) {
    TVekParams params;
    auto t0 = Clock::now();
    TfrmFilterEditor* e = TfrmFilterEditor::CreateFor(&host, nullptr, secs->Columns()->Find("ISSUER"), "");
    e->SetParam(params.Need("ISSUER"));
    e->resize(420, 27);
    e->Place(&host);
    auto t1 = Clock::now();
    rows = static_cast<TfrmLookupEditor*>(e)->PopupForm->Grid->RowCount();
    delete e;
    // the floor: one pass over a view of the same order, texts into a hash set
    auto t2 = Clock::now();
    TVekView* v = master->Select("NAME");
    TVekColumn* name = master->Columns()->Find("NAME");
    std::unordered_set<std::string> seen;
    for (int i = 0; i < v->Count(); ++i)
      seen.insert(v->Records()[i]->Format(name));
    auto t3 = Clock::now();
    delete v;
    if (int(seen.size()) != kDistinct) state.SkipWithError("floor count");
    mine += t1 - t0;
    floor += t3 - t2;
    ++runs;
  }
  if (rows != kDistinct) state.SkipWithError("the list does not show each text once");
  state.counters["list_rows"] = rows;
  state.counters["editor_ms"] = Ms(mine) / runs;
  state.counters["floor_ms"] = Ms(floor) / runs;
  state.counters["ratio"] = Ms(mine) / std::max(Ms(floor), 1e-9);
}

} // namespace

BENCHMARK(BM_ValueList)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SearchNothing)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  InitOffscreenApplication();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
