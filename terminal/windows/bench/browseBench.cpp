// A table window over a 20,000-row table, its view filtered (QTY > 100 through the window's row filter)
// and sorted (PRICE desc); every refresh changes 10 % of the rows inside one freeze of the table. Timed:
// from the first edit to the window's grid painted. Beside it, the same data in a plain
// QAbstractTableModel behind a QSortFilterProxyModel (dynamic filter and sort of the same rule) and a
// QTableView, timed from the first edit of the model to the view painted. Counters: milliseconds per
// refresh of each side and "ratio" = proxy time / window time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QApplication>
#include <QSortFilterProxyModel>
#include <QTableView>

#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/windows/wdBaseBrowseFrame.h"
#include "../tests/WindowsFixture.h"

namespace {

constexpr int kRows = 20'000, kChanged = kRows / 10, kRefreshes = 50;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct TRow {
  int Id;
  std::string SecId;
  double Price;
  int Qty;
};

std::vector<TRow> MakeRows() {
  std::mt19937 rnd(5);
  std::vector<TRow> r(kRows);
  for (int i = 0; i < kRows; ++i)
    r[size_t(i)] = {i, "S" + std::to_string(i), 10.0 + (rnd() % 100000) / 100.0, int(rnd() % 1000)};
  return r;
}

// per refresh: which rows change and their new values
struct TChange {
  int Id;
  double Price;
  int Qty;
};

std::vector<std::vector<TChange>> MakeChanges() {
  std::mt19937 rnd(9);
  std::vector<std::vector<TChange>> all(kRefreshes);
  for (auto& batch : all) {
    batch.resize(kChanged);
    for (auto& c : batch)
      c = {int(rnd() % kRows), 10.0 + (rnd() % 100000) / 100.0, int(rnd() % 1000)};
  }
  return all;
}

class TRowsModel : public QAbstractTableModel {
public:
  explicit TRowsModel(std::vector<TRow> rows) : fRows(std::move(rows)) {}
  int rowCount(const QModelIndex& = {}) const override { return int(fRows.size()); }
  int columnCount(const QModelIndex& = {}) const override { return 4; }
  QVariant data(const QModelIndex& i, int role) const override {
    const TRow& r = fRows[size_t(i.row())];
    if (role == Qt::UserRole)
      return i.column() == 2 ? QVariant(r.Price) : QVariant(r.Qty);
    if (role != Qt::DisplayRole)
      return {};
    switch (i.column()) {
      case 0: return r.Id;
      case 1: return QString::fromStdString(r.SecId);
      case 2: return QString::number(r.Price, 'f', 2);
      default: return r.Qty;
    }
  }
  void Apply(const TChange& c) {
    TRow& r = fRows[size_t(c.Id)];
    r.Price = c.Price;
    r.Qty = c.Qty;
    emit dataChanged(index(c.Id, 0), index(c.Id, 3));
  }

private:
  std::vector<TRow> fRows;
};

class TProxy : public QSortFilterProxyModel {
protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    return sourceModel()->index(row, 3, parent).data(Qt::UserRole).toInt() > 100;
  }
  bool lessThan(const QModelIndex& a, const QModelIndex& b) const override {
    return a.data(Qt::UserRole).toDouble() < b.data(Qt::UserRole).toDouble();
  }
};

void BM_BrowseRefresh(benchmark::State& state) {
  std::vector<TRow> rows = MakeRows();
  auto changes = MakeChanges();

  TVekTable table("Browse");
  table.Columns()->Add("ID", dtInt32)->SetAllowNull(false);
  table.Columns()->Add("SECID", dtAnsiString)->SetLength(12);
  table.Columns()->Add("PRICE", dtDouble);
  table.Columns()->Add("QTY", dtInt32);
  table.SetPrimaryKey("ID");
  for (const TRow& r : rows)
    table.Insert({r.Id, r.SecId, r.Price, r.Qty});
  IRef<TTestBrowseContext> ctx(new TTestBrowseContext("Secs", &table));
  ctx->Order = "PRICE desc";
  ctx->Params.Add("QTY", 100)->SetRelation(prGT);
  TfrBaseBrowse frame(nullptr);
  frame.resize(800, 600);
  frame.SetBrowseContext(ctx.get());
  frame.Display();
  frame.ParamsChanged();
  frame.show();

  TRowsModel model(rows);
  TProxy proxy;
  proxy.setSourceModel(&model);
  proxy.setDynamicSortFilter(true);
  proxy.sort(2, Qt::DescendingOrder);
  QTableView view;
  view.setModel(&proxy);
  view.resize(800, 600);
  view.show();
  QApplication::processEvents();

  double mine = 0, theirs = 0;
  for (auto _ : state) {
    Clock::duration a{}, b{};
    for (const auto& batch : changes) {
      auto t0 = Clock::now();
      table.FreezeControls();
      for (const TChange& c : batch) {
        TVekRecord* r = table.Records()->Find({Variant(c.Id)});
        r->Edit();
        r->SetValueN("PRICE", c.Price);
        r->SetValueN("QTY", c.Qty);
        r->Post();
      }
      table.UnlockControls();
      frame.Grid->repaint();
      auto t1 = Clock::now();
      for (const TChange& c : batch)
        model.Apply(c);
      view.viewport()->repaint();
      auto t2 = Clock::now();
      a += t1 - t0;
      b += t2 - t1;
    }
    mine = Ms(a) / kRefreshes;
    theirs = Ms(b) / kRefreshes;
  }
  state.counters["window_ms_per_refresh"] = mine;
  state.counters["proxy_ms_per_refresh"] = theirs;
  state.counters["visible_rows"] = frame.Grid->GetView() ? frame.Grid->GetView()->Count() : 0;
  state.counters["proxy_rows"] = proxy.rowCount();
  state.counters["ratio"] = theirs / mine;
}

} // namespace

BENCHMARK(BM_BrowseRefresh)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  InitOffscreenApplication();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
