// The grid over a million rows against QTableView over a QAbstractTableModel of the same data, in the same
// run: a full repaint of 60 x 20 visible cells and a scroll by one row ("ratio" = QTableView time / grid
// time, above 1: ours is faster), then SetupRows of 1M rows and InsertRow/DeleteRow in the visible area (time per call).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QTableView>

#include "grid/VornaGrid.h"
#include "platform/vcl/DrawText.h"
#include "platform/vcl/OffscreenHarness.h"

namespace {

// Measures the grid against Qt's table view, and then the grid's row operations alone. Both
// widgets take their texts from the same function and show the same column width, so the two
// repaint and scroll benchmarks compare like with like. Each of these times its own loop, repeats
// the work on the reference view for the same number of iterations and divides the two totals. The
// framework's own timing covers the grid's loop.
constexpr int kRows = 1'000'000, kCols = 20, kColWidth = 60, kVisibleRows = 60;

// Computed from the position, so no data has to be stored: row 2, column 3 gives 74 + 303 = 377.
// The largest row and column stay far below the limit of int.
std::string CellText(int row, int col) {
  return std::to_string((row * 37 + col * 101) % 100000);
}

class TBenchGrid : public TVornaGrid {
public:
  TBenchGrid() {
    TFont f;
    PinFont(f);
    SetFont(f);
    OnRenderCell = [](TVornaGridModel*, TCanvas& c, TRect& r, TPoint cell, TVornaDrawStates) {
      std::string t = CellText(cell.Y, cell.X);
      TRect tr = r;
      DrawText(c, t, tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
    };
    // The columns are added inside one layout bracket, before the rows are set up and the size is
    // worked out from the axes.
    LaunchLayout();
    for (int i = 0; i < kCols; ++i)
      Columns().Add()->SetWidth(kColWidth);
    FinishLayout();
    SetupRows(kRows, false);
    // Sixty times the height of a row with its line, plus the body's offset, so that the body
    // shows the intended number of rows.
    const int h = AxisY.BodyOffset + kVisibleRows * (DefaultRowHeight + AxisY.LineExtent);
    resize(AxisX.FullExtent + 4 + 17, h + 4);
  }
};

class TModel : public QAbstractTableModel {
public:
  int rowCount(const QModelIndex& = {}) const override { return kRows; }
  int columnCount(const QModelIndex& = {}) const override { return kCols; }
  QVariant data(const QModelIndex& i, int role) const override {
    // Other roles get an empty value, which leaves the view with its default look.
    if (role != Qt::DisplayRole)
      return {};
    return QString::fromStdString(CellText(i.row(), i.column()));
  }
};

struct TReference {
  // Declared before the view, so it is destroyed after the view that uses it.
  TModel model;
  QTableView view;
  explicit TReference(QSize size) {
    QFont f("DejaVu Sans");
    f.setPixelSize(11);
    view.setFont(f);
    view.setModel(&model);
    view.verticalHeader()->setDefaultSectionSize(15);
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.horizontalHeader()->setDefaultSectionSize(kColWidth);
    // Scrolling by pixel makes the bar count pixels. With the fixed row height of 15, adding 15 to
    // the bar moves one row.
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.resize(size);
    view.show();
    QApplication::processEvents();
  }
};

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

template <class F>
double Time(int n, F f) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i)
    f();
  return Seconds(std::chrono::steady_clock::now() - t0);
}

void BM_FullRepaint(benchmark::State& state) {
  TBenchGrid grid;
  grid.show();
  QApplication::processEvents();
  QImage img(grid.size(), QImage::Format_RGB32);
  int n = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Rendering into an image paints the whole widget each time, without relying on the window
    // being marked dirty.
    grid.render(&img);
    ++n;
  }
  // Taken before the reference view is built, so its setup does not count as grid time.
  const double mine = Seconds(std::chrono::steady_clock::now() - t0);
  TReference ref(grid.size());
  QImage rimg(ref.view.size(), QImage::Format_RGB32);
  const double theirs = Time(n, [&] { ref.view.render(&rimg); });
  // Visible rows times columns, reported to show that both sides had the intended amount to paint:
  // 60 rows by 20 columns would be 1200.
  state.counters["cells"] = double(grid.AxisY.FinalIndex - grid.AxisY.FirstIndex + 1) * grid.ColCount();
  state.counters["ratio"] = theirs / mine;
}

void BM_ScrollOneRow(benchmark::State& state) {
  TBenchGrid grid;
  grid.show();
  QApplication::processEvents();
  const int step = grid.DefaultRowHeight + grid.AxisY.LineExtent;
  int n = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    grid.SetBarPosition(true, grid.ScrollPos().Y + step);
    // The repaint is carried out while events are processed, so this belongs inside the timed
    // loop, as it does for the reference below.
    QApplication::processEvents();
    ++n;
  }
  const double mine = Seconds(std::chrono::steady_clock::now() - t0);
  TReference ref(grid.size());
  QScrollBar* bar = ref.view.verticalScrollBar();
  const double theirs = Time(n, [&] {
    bar->setValue(bar->value() + 15);
    QApplication::processEvents();
  });
  state.counters["ratio"] = theirs / mine;
}

void BM_SetupRows(benchmark::State& state) {
  TBenchGrid grid;
  int count = kRows;
  for (auto _ : state) {
    grid.SetupRows(count, false);
    // Flips the lowest bit, so the count alternates between 1,000,000 and 1,000,001.
    count ^= 1; // a new count every time
  }
}

void BM_InsertDeleteVisible(benchmark::State& state) {
  TBenchGrid grid;
  grid.show();
  QApplication::processEvents();
  grid.MoveFocusTo({0, 30}, true, 0);
  for (auto _ : state) {
    for (int i = 0; i < 500; ++i) {
      // The inserts fall on rows 10 to 49 and the deletes on rows 12 to 51. Each pair leaves the
      // row count as it was, so the grid does not grow over the iterations.
      grid.InsertRow(10 + i % 40);
      grid.DeleteRow(12 + i % 40);
    }
    // Events run once per 500 pairs, so pending repaints are handled per batch and not per call.
    QApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  // The inverted rate gives seconds per call: an iteration of 2 ms divided by its 1000 calls is 2
  // microseconds.
  state.counters["per_call"] = benchmark::Counter(double(state.iterations()) * 1000,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollOneRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetupRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertDeleteVisible)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Has to come first, because Qt widgets cannot be created before the application object exists.
  InitOffscreenApplication();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
