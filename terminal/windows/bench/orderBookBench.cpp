// The order-book window following a streamed book. Books of 2 x 10, 2 x 50 and 2 x 500 levels shaped as
// the streamed book (BOARDID, SECID, BUYSELL, PRICE, QUANTITY, SEQNUM, UPDATETIME, DECIMALS; offers then
// bids, highest price first); every update rewrites the source table as a whole inside one freeze, as the
// sources do. Measured in one run: the floor (that update with one live view over the table and nothing
// else); the window attached in each mode (Classic with and without stable depth, Alternative, Simple):
// its derived table, default view and grid following; the same with one grab of the 400 x 400 grid per
// update. Counters: updates_per_s, us_per_update (main thread), ratio_to_floor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QApplication>

#include "controls/forms/ModalAnswer.h"
#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "terminal/windows/wdBrowseQuotesFrame.h"
#include "../tests/WindowsFixture.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kUpdates = 200;

struct TLevel {
  bool Sell;
  double Price;
  int Qty;
};

// kUpdates books of Depth levels a side around a wandering middle, offers then bids, highest first.
std::vector<std::vector<TLevel>> MakeBooks(int Depth) {
  std::mt19937 rnd{uint32_t(Depth)};
  std::vector<std::vector<TLevel>> books(kUpdates);
  double mid = 100;
  for (auto& b : books) {
    mid += (int(rnd() % 5) - 2) * 0.01;
    for (int i = Depth; i >= 1; --i)
      b.push_back({true, mid + i * 0.01, int(1 + rnd() % 500)});
    for (int i = 1; i <= Depth; ++i)
      b.push_back({false, mid - i * 0.01, int(1 + rnd() % 500)});
  }
  return books;
}

std::unique_ptr<TVekTable> MakeTable() {
  auto t = std::make_unique<TVekTable>("R_QUOTES_KBMN_NORE");
  for (const char* c : {"BOARDID", "SECID", "BUYSELL"})
    t->Columns()->Add(c, dtAnsiString)->SetLength(12);
  t->Columns()->Add("PRICE", dtDouble);
  t->Columns()->Add("QUANTITY", dtInt32);
  t->Columns()->Add("SEQNUM", dtInt64);
  t->Columns()->Add("UPDATETIME", dtAnsiString)->SetLength(8);
  t->Columns()->Add("DECIMALS", dtInt32);
  return t;
}

void Write(TVekTable& t, const std::vector<TLevel>& book, int64_t seq) {
  t.FreezeControls();
  t.Clear();
  for (const TLevel& l : book)
    t.Insert({"KBMN", "NORE", l.Sell ? "S" : "B", l.Price, l.Qty, seq, "11:03:33", 2});
  t.UnlockControls();
}

double UsPerUpdate(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count() / kUpdates; }

// the floor of each depth, measured once in this run
std::map<int, double>& Floors() {
  static std::map<int, double> f;
  return f;
}

double Floor(int Depth) {
  auto it = Floors().find(Depth);
  if (it != Floors().end())
    return it->second;
  auto books = MakeBooks(Depth);
  auto t = MakeTable();
  std::unique_ptr<TVekView> v(t->Select("", {}, {}, true));
  auto t0 = Clock::now();
  for (int i = 0; i < kUpdates; ++i)
    Write(*t, books[size_t(i)], i);
  double us = UsPerUpdate(Clock::now() - t0);
  Floors()[Depth] = us;
  return us;
}

void Report(benchmark::State& state, double us, int Depth) {
  state.counters["us_per_update"] = us;
  state.counters["updates_per_s"] = 1e6 / us;
  state.counters["ratio_to_floor"] = us / Floor(Depth);
}

void BM_Floor(benchmark::State& state) {
  int depth = int(state.range(0));
  double us = 0;
  for (auto _ : state) {
    Floors().erase(depth);
    us = Floor(depth);
  }
  Report(state, us, depth);
}

// mode: 0 Classic, 1 Classic with stable depth, 2 Alternative, 3 Simple
void Window(benchmark::State& state, bool Paint) {
  int depth = int(state.range(0)), mode = int(state.range(1));
  static const char* names[] = {"Classic", "Classic+depth", "Alternative", "Simple"};
  state.SetLabel(names[mode]);
  auto books = MakeBooks(depth);
  TModalAnswerHook old = SetModalAnswerHook([](TModalQuestion&) { return 1; });
  double us = 0;
  {
    auto t = MakeTable();
    TTableSourcesScope scope(trkQuotes, t.get());
    IRef<TTestBrowseContext> ctx(new TTestBrowseContext("Quotes"));
    for (const char* h : {"BOARDID", "SECID", "SEQNUM", "SYSTIME", "DECIMALS"})
      ctx->Hidden.Add(h);
    ctx->Options = TVekBrowseOptions{boNoSorting, boNoRowCount, boRowHilight, boNoFilters};
    Write(*t, books[0], 0);
    TfrBrowseQuotes w(nullptr);
    w.SetBrowseContext(ctx.get());
    w.Display();
    w.SetBrowseMode(mode <= 1 ? "Z-Mode" : mode == 2 ? "H-Mode" : "");
    w.KeepDepth = mode == 1;
    w.show();
    QApplication::processEvents();
    w.resize(400 + w.width() - w.Grid->width(), 400 + w.height() - w.Grid->height());
    QApplication::processEvents();
    for (auto _ : state) {
      int fills = w.FillCount;
      auto t0 = Clock::now();
      for (int i = 0; i < kUpdates; ++i) {
        Write(*t, books[size_t(i)], i);
        if (Paint)
          benchmark::DoNotOptimize(w.Grid->grab());
      }
      us = UsPerUpdate(Clock::now() - t0);
      if (w.FillCount - fills != kUpdates)
        state.SkipWithError("the window missed updates");
    }
    state.counters["rows"] = w.Grid->GetView() ? w.Grid->GetView()->Count() : 0;
    state.counters["grid_w"] = w.Grid->width();
    state.counters["grid_h"] = w.Grid->height();
  }
  SetModalAnswerHook(old);
  Report(state, us, depth);
}

void BM_Window(benchmark::State& state) { Window(state, false); }
void BM_WindowPaint(benchmark::State& state) { Window(state, true); }

} // namespace

BENCHMARK(BM_Floor)->Arg(10)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Window)->ArgsProduct({{10, 50, 500}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WindowPaint)->ArgsProduct({{10, 50, 500}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  InitOffscreenApplication();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
