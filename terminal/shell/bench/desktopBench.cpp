// The desktop's navigation costs beside their references, offscreen:
// - a sheet thumbnail of 200 windows, beside QPainter filling and outlining the same scaled rectangles
//   into an image of the same size, the floor;
// - tiling 200 windows, beside setGeometry on 200 bare widgets, the floor;
// - the Go To Window filter over 2000 windows, beside a QSortFilterProxyModel with a case-insensitive
//   substring filter over the same captions.
// Each "ratio" is the reference's time over ours: above 1, ours is faster.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QStringListModel>

#include "../tests/ShellFixture.h"
#include "platform/vcl/OffscreenHarness.h"
#include "terminal/shell/wdMDIWindowListDialog.h"
#include "terminal/shell/wdMDIWindowsRearrangeDialog.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The desktop each benchmark builds before its timed loop, so that setting up windows stays out of
// the figures.
struct TDesktop {
  explicit TDesktop(int sheets) {
    InitOffscreenApplication();
    TfrBaseChild::RegisterFactory(&TTestChild::Class());
    host = std::make_unique<TTestHost>(true);
    host->resize(1600, 1000);
    host->Desktop->setGeometry(0, 0, 1600, 1000);
    host->Manager->Empty();
    host->Manager->Snapping().Switch(false);
    TMDIBoard* b = host->Manager->GetActiveBoard();
    for (int s = 0; s < sheets; ++s) {
      // The first sheet is the one already there; each further sheet is made active before its
      // windows are opened.
      if (s > 0) b->SetActive(b->IndexOf(b->Append("Sheet " + std::to_string(s), 0)));
      for (int i = 0; i < TMDIManager::WindowsPerSheet; ++i) {
        TTestChild* c = host->Open("S" + std::to_string(s) + "W" + std::to_string(i));
        // Every third caption starts with "Quotes", the rest with "Trades", and the number is
        // unique while a sheet has at most 1000 windows: sheet 2, window 3 is "Quotes 2003".
        c->SetCaption((i % 3 ? "Trades " : "Quotes ") + std::to_string(s * 1000 + i));
        // Left and top wrap at different counts, which spreads the overlapping windows: window 45
        // goes to left 100, top 300.
        c->Frame()->SetBounds(i % 40 * 20, i % 30 * 20, 300, 200);
      }
    }
    // Handles the events that building has queued, so that they do not fall into the first
    // measurement.
    QApplication::processEvents();
  }
  std::unique_ptr<TTestHost> host;
};

// Both sides run in every iteration, so the time the library reports covers their sum; the
// counters hold the separate averages. The scale 0.125 turns the 1600 x 1000 desktop into 200 x
// 125.
void SheetThumbnail(benchmark::State& state) {
  TDesktop d(1);
  TMDILayer* sheet = d.host->Manager->GetActiveLayer();
  TBitmap bitmap(200, 125);
  QImage image(200, 125, QImage::Format_RGB32);
  double total = 0, floor = 0;
  int n = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    bool done = DrawLayerPreview(sheet, bitmap, 0.125, true, 0);
    total += Ms(Clock::now() - t);
    benchmark::DoNotOptimize(done);
    t = Clock::now();
    {
      // The painter lives in its own block so that it has finished before the clock is read.
      QPainter p(&image);
      p.setBrush(Qt::white);
      // Runs backwards so that index 0 is painted last, over the others.
      for (int i = sheet->Count() - 1; i >= 0; --i) {
        QRect g = sheet->GetMRU(i)->geometry();
        p.drawRect(QRectF(g.left() * 0.125, g.top() * 0.125, g.width() * 0.125, g.height() * 0.125).toRect());
      }
    }
    floor += Ms(Clock::now() - t);
    ++n;
  }
  state.counters["ms"] = total / n;
  state.counters["floor_ms"] = floor / n;
  state.counters["ratio"] = total > 0 ? floor / total : 0;
}

void Tile200(benchmark::State& state) {
  TDesktop d(1);
  TMDILayer* sheet = d.host->Manager->GetActiveLayer();
  QWidget parent; // owns the bare widgets
  parent.resize(1600, 1000);
  std::vector<QWidget*> bare;
  for (int i = 0; i < 200; ++i) bare.push_back(new QWidget(&parent));
  // Worked out once before the loop, so the floor times setGeometry and not the tiling arithmetic;
  // our side also pays for making the dialog.
  std::vector<TRect> rects = TileRects(200, false, 14, Rect(0, 0, 1600, 1000));
  double tile = 0, floor = 0;
  int n = 0;
  // Changes on every pass so that the bare widgets move between the tiled and the scattered
  // rectangles; setting the same geometry again would cost almost nothing.
  bool flip = false;
  for (auto _ : state) {
    auto t = Clock::now();
    TdlgWindowsRearrange dialog(nullptr);
    dialog.ArrangeWithoutDialog(sheet, flip = !flip);
    tile += Ms(Clock::now() - t);
    t = Clock::now();
    for (int i = 0; i < 200; ++i) {
      const TRect& r = flip ? rects[i] : Rect(i % 40 * 20, i % 30 * 20, i % 40 * 20 + 300, i % 30 * 20 + 200);
      bare[i]->setGeometry(r.Left, r.Top, r.Width(), r.Height());
    }
    floor += Ms(Clock::now() - t);
    ++n;
  }
  state.counters["tile_ms"] = tile / n;
  state.counters["floor_ms"] = floor / n;
  state.counters["ratio"] = tile > 0 ? floor / tile : 0;
}

void GoToFilter2000(benchmark::State& state) {
  TDesktop d(10);
  TMDIBoard* board = d.host->Manager->GetActiveBoard();
  QStringList captions;
  // The reference model gets the captions without their record counts.
  for (TMDIFrame* f : d.host->Manager->Frames()) captions << QString::fromUtf8(StripRecordCount(f->Caption()));
  QStringListModel model(captions);
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&model);
  proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
  TdlgWindowList dialog(nullptr);
  // fills the dialog as Display does, without its modal loop
  SetModalAnswerHook([](TModalQuestion&) { return int(mrCancel); });
  dialog.Display(board->Items(1));
  // Cleared at once, so the cancel answer serves only this one Display call; the dialog is then
  // used filled but not running.
  SetModalAnswerHook({});
  // Neighbouring entries differ, also from the last back to the first, because a line edit reports
  // only a text that changes. The empty filter brings all rows back.
  const char* filters[] = {"quotes 5", "TRADES", "", "1 1"};
  double own = 0, ref = 0;
  int n = 0;
  for (auto _ : state) {
    for (const char* f : filters) {
      auto t = Clock::now();
      dialog.leFilter->setText(f);
      own += Ms(Clock::now() - t);
      t = Clock::now();
      proxy.setFilterFixedString(f);
      // Asking for the row count makes the proxy have its filtered rows ready before the clock is
      // read.
      benchmark::DoNotOptimize(proxy.rowCount());
      ref += Ms(Clock::now() - t);
    }
    ++n;
  }
  // One pass covers all four filters, so both times are for four filter changes, not one.
  state.counters["dialog_ms"] = own / n;
  state.counters["proxy_ms"] = ref / n;
  state.counters["ratio"] = own > 0 ? ref / own : 0;
}

} // namespace

// The iteration counts are fixed, so the library does not choose them from the measured time and
// each average is over a known number of passes.
BENCHMARK(SheetThumbnail)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(Tile200)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(GoToFilter2000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_MAIN();
