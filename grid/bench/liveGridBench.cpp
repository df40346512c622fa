// A live grid over a million rows: a table sorted by price, 10,000 row updates a second for 5 seconds
// (most of them move their row across the view) with the grid repainting at 20 Hz, beside a QTableView
// over a QAbstractTableModel adapter of an identical table fed the same updates. Counters: UI-thread
// milliseconds per second and per frame, pixel scrolls per frame, and "ratio" = QTableView time / grid
// time. Then a header sort of the million rows with the focus following its row, and a grid search
// that finds nothing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QTableView>

#include "grid/VekGrid.h"
#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"

namespace {

constexpr int kRows = 1'000'000, kPerSecond = 10'000, kSeconds = 5, kFps = 20;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::unique_ptr<TVekTable> MakeTable() {
  auto t = std::make_unique<TVekTable>("Quotes");
  t->Columns()->Add("ID", dtInt32)->SetAllowNull(false);
  t->Columns()->Add("SecID", dtAnsiString)->SetLength(12);
  t->Columns()->Add("Price", dtDouble);
  t->Columns()->Add("Volume", dtInt32);
  t->SetPrimaryKey("ID");
  std::mt19937 rnd(7);
  for (int i = 0; i < kRows; ++i)
    t->Insert({i, "S" + std::to_string(i % 2000), 50.0 + (rnd() % 100000) / 1000.0, int(rnd() % 1000)});
  return t;
}

// The same updates for both sides: a row by key and its new price.
struct TUpdate {
  int ID;
  double Price;
};

std::vector<TUpdate> MakeUpdates() {
  std::mt19937 rnd(11);
  std::vector<TUpdate> u(size_t(kPerSecond) * kSeconds);
  for (auto& x : u)
    x = {int(rnd() % kRows), 50.0 + (rnd() % 100000) / 1000.0};
  return u;
}

void Apply(TVekTable* t, const TUpdate& u) {
  TVekRecord* r = t->Records()->Find({u.ID});
  r->Edit();
  r->SetValueN("Price", u.Price);
  r->Post();
}

class TCountingGrid : public TVekGrid {
public:
  void ScrollRect(const TRect& r, int dx, int dy) override {
    ++Scrolls;
    TVekGrid::ScrollRect(r, dx, dy);
  }
  int Scrolls = 0;
};

// QAbstractTableModel over a live view, told of every change through a view link. Changes of a frame are
// announced once, as one layout change before the repaint, the cheapest a Qt model can say that rows
// moved: announcing each move (beginMoveRows) costs QTableView seconds a frame on a million rows.
class TViewModel : public QAbstractTableModel {
public:
  explicit TViewModel(TVekView* v) : fView(v), fLink([this](TVekView*, const PVekEvent e) { Handle(e); }) {
    fLink.SetView(v);
  }
  int rowCount(const QModelIndex& = {}) const override { return fView->Count(); }
  int columnCount(const QModelIndex& = {}) const override { return fView->Table()->Columns()->Count(); }
  QVariant data(const QModelIndex& i, int role) const override {
    if (role != Qt::DisplayRole)
      return {};
    TVekRecord* r = fView->Records().Items(i.row());
    return QString::fromStdString(r->Format(fView->Table()->Columns()->Items(i.column())));
  }
  // the frame's changes, once
  void Flush() {
    if (!fChanged) return;
    fChanged = false;
    emit layoutAboutToBeChanged();
    emit layoutChanged();
  }

private:
  void Handle(PVekEvent e) {
    switch (e->Reason) {
      case evRecordUpdate:
        fChanged = true;
        break;
      default:
        beginResetModel();
        endResetModel();
    }
  }
  TVekView* fView;
  TVekViewHandler fLink;
  bool fChanged = false;
};

struct TSides {
  std::unique_ptr<TVekTable> GridTable = MakeTable(), QtTable = MakeTable();
  TVekView* GridView = GridTable->Views()->Add("ByPrice", "Price desc", "");
  TVekView* QtView = QtTable->Views()->Add("ByPrice", "Price desc", "");
  std::vector<TUpdate> Updates = MakeUpdates();
};

void BM_LiveUpdates(benchmark::State& state) {
  TSides s;
  TCountingGrid grid;
  grid.resize(800, 600);
  grid.SetView(s.GridView);
  grid.show();
  TViewModel model(s.QtView);
  QTableView table;
  table.setModel(&model);
  table.resize(800, 600);
  table.show();
  QApplication::processEvents();
  const int frames = kSeconds * kFps, perFrame = kPerSecond / kFps;
  double mine = 0, theirs = 0;
  int scrolls = 0;
  for (auto _ : state) {
    grid.Scrolls = 0;
    Clock::duration a{}, b{};
    for (int f = 0; f < frames; ++f) {
      auto t0 = Clock::now();
      for (int i = 0; i < perFrame; ++i)
        Apply(s.GridTable.get(), s.Updates[size_t(f * perFrame + i)]);
      grid.repaint();
      auto t1 = Clock::now();
      for (int i = 0; i < perFrame; ++i)
        Apply(s.QtTable.get(), s.Updates[size_t(f * perFrame + i)]);
      model.Flush();
      table.viewport()->repaint();
      auto t2 = Clock::now();
      a += t1 - t0;
      b += t2 - t1;
    }
    mine = Ms(a);
    theirs = Ms(b);
    scrolls = grid.Scrolls;
  }
  state.counters["grid_ms_per_s"] = mine / kSeconds;
  state.counters["grid_ms_per_frame"] = mine / frames;
  state.counters["qt_ms_per_s"] = theirs / kSeconds;
  state.counters["qt_ms_per_frame"] = theirs / frames;
  state.counters["scrolls_per_frame"] = double(scrolls) / frames;
  state.counters["ratio"] = theirs / mine;
  grid.SetView(nullptr);
}

void BM_HeaderSortAndSearch(benchmark::State& state) {
  auto t = MakeTable();
  TVekView* v = t->Views()->Add("ByPrice", "Price desc", "");
  TVekGrid grid;
  grid.resize(800, 600);
  grid.SetView(v);
  for (int i = 0; i < grid.VekColumns().Count(); ++i)
    grid.VekColumns()[i]->SetOptions(grid.VekColumns()[i]->Options() | ColumnOption(vcoClickable));
  grid.ShiftState = [] { return TShiftState(0); };
  double sortMs = 0, searchMs = 0;
  for (auto _ : state) {
    grid.MoveFocusTo({1, 500000}, false, 0);
    auto t0 = Clock::now();
    grid.DoClickCell({3, -1}); // by Volume
    auto t1 = Clock::now();
    grid.HandleSearch(grid.ColumnByCell(1), "zzz");
    auto t2 = Clock::now();
    sortMs = Ms(t1 - t0);
    searchMs = Ms(t2 - t1);
    v->SetOrderBy("Price desc");
  }
  state.counters["sort_ms"] = sortMs;
  state.counters["search_ms"] = searchMs;
  grid.SetView(nullptr);
}

} // namespace

BENCHMARK(BM_LiveUpdates)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HeaderSortAndSearch)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  InitOffscreenApplication();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
