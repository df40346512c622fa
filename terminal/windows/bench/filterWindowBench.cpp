// The table window's incremental search over a securities-shaped table of 100,000 and 1,000,000 rows:
// a text that no row holds, so each search walks every row once (a full wrap-around). Counters:
// milliseconds per search, and "ratio" = the 400 ms typing pause the search must fit into / the time
// of one search (above 1: the search ends before the next pause would).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>

#include <QApplication>
#include <QPushButton>

#include "../tests/WindowsFixture.h"
#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/windows/wdBaseBrowseFrame.h"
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

} // namespace

BENCHMARK(BM_SearchNothing)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  InitOffscreenApplication();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
