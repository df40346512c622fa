// A 1920x1080 frame of 1,000 filled cells with text and 200 sloped lines, through each canvas back end
// and straight on QPainter in the same run; "ratio" is QPainter's time over the back end's (above 1: ours is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <QPainter>

#include "controls/draw/zrCanvasD2D.h"
#include "controls/draw/zrCanvasGDI.h"
#include "controls/draw/zrCanvasGDIPluse.h"
#include "platform/vcl/OffscreenHarness.h"

namespace {

// A cell is 1920 / 40 = 48 wide and 1080 / 25 = 43 high after integer division, so the grid covers
// the top 1075 rows.
constexpr int kWidth = 1920, kHeight = 1080, kCols = 40, kRows = 25, kLines = 200;

// Texts[i] is the text of Cells[i]; both lists are filled together, row by row.
struct TFrame {
  std::vector<TRect> Cells;
  std::vector<std::string> Texts;
  std::vector<std::pair<TPoint, TPoint>> Lines;
};

// The static is built on the first call and then shared, so each back end and the reference draw
// identical data.
const TFrame& Frame() {
  static TFrame f = [] {
    TFrame fr;
    int w = kWidth / kCols, h = kHeight / kRows;
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) {
        fr.Cells.push_back({c * w, r * h, c * w + w, r * h + h});
        // Row 2, column 3 gives 1000 + 74 + 33 = 1107 and 6, so the text is "1107.6".
        fr.Texts.push_back(std::to_string(1000 + r * 37 + c * 11) + "." + std::to_string((r * c) % 100));
      }
    // A fixed seed gives the same lines in each run, which keeps timings comparable.
    uint32_t seed = 12345;
    auto next = [&](int mod) {
      seed = seed * 1103515245u + 12345u;
      // The low bits of such a generator repeat after short periods, so the lowest eight are
      // dropped.
      return int((seed >> 8) % uint32_t(mod));
    };
    while (int(fr.Lines.size()) < kLines) {
      TPoint a{next(kWidth), next(kHeight)}, b{next(kWidth), next(kHeight)};
      // Horizontal and vertical lines are thrown away, and the loop draws new points until 200
      // sloped ones are found.
      if (a.X != b.X && a.Y != b.Y) fr.Lines.push_back({a, b});
    }
    return fr;
  }();
  return f;
}

void QPainterFrame(QImage& img, bool smoothLines) {
  const TFrame& f = Frame();
  QPainter p(&img);
  TFont font;
  PinFont(font);
  QFont qf = font.ToQFont();
  p.setFont(qf);
  QFontMetrics m(qf);
  for (size_t i = 0; i < f.Cells.size(); ++i) {
    const TRect& r = f.Cells[i];
    QRect q(r.Left, r.Top, r.Width(), r.Height());
    p.fillRect(q, (i & 1) ? QColor(255, 255, 255) : QColor(240, 240, 240));
    p.setPen(Qt::black);
    // QPainter places text by its baseline, so the ascent is added to get the same inset of 2
    // pixels from the cell's top as in CanvasFrame.
    p.drawText(QPoint(r.Left + 2, r.Top + 2 + m.ascent()), QString::fromStdString(f.Texts[i]));
  }
  // Set after the cells, so that smoothing affects the lines alone.
  p.setRenderHint(QPainter::Antialiasing, smoothLines);
  p.setPen(QPen(QColor(0, 0, 128), 1));
  for (auto& l : f.Lines)
    p.drawLine(l.first.X, l.first.Y, l.second.X, l.second.Y);
}

void CanvasFrame(QImage& img, const TZRCanvasClassInfo& cls) {
  const TFrame& f = Frame();
  TCanvas raw(&img);
  PinFont(raw.Font());
  auto c = cls.Create(&raw, {0, 0, kWidth, kHeight}, false);
  c->AssignFont(raw.Font());
  c->BeginDraw();
  for (size_t i = 0; i < f.Cells.size(); ++i) {
    const TRect& r = f.Cells[i];
    c->InitBrush((i & 1) ? clWhite : RGB(240, 240, 240));
    // Frame() is const and shared, so TextRect is given a copy of its own.
    std::string text = f.Texts[i];
    c->TextRect(r, r.Left + 2, r.Top + 2, text);
  }
  c->InitPen(clNavy);
  for (auto& l : f.Lines)
    c->Line(l.first.X, l.first.Y, l.second.X, l.second.Y);
  c->EndDraw();
}

double Seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

void BM_QPainter(benchmark::State& state) {
  InitOffscreenApplication();
  QImage img(kWidth, kHeight, QImage::Format_RGB32);
  for (auto _ : state)
    QPainterFrame(img, state.range(0) != 0);
}
// Argument 0 draws plain lines and 1 draws smoothed ones, the two references used by the back ends
// below.
BENCHMARK(BM_QPainter)->Arg(0)->Arg(1)->ArgName("smooth")->Unit(benchmark::kMillisecond);

void BackEnd(benchmark::State& state, const TZRCanvasClassInfo& cls, bool smoothLines) {
  InitOffscreenApplication();
  QImage img(kWidth, kHeight, QImage::Format_RGB32);
  double mine = 0, reference = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    CanvasFrame(img, cls);
    mine += Seconds(t0);
    // The reference runs with the benchmark's clock stopped, so it does not count in the reported
    // time. Taking turns in one loop exposes both to the same machine load.
    state.PauseTiming();
    auto t1 = std::chrono::steady_clock::now();
    QPainterFrame(img, smoothLines);
    reference += Seconds(t1);
    state.ResumeTiming();
  }
  // Times are summed over all iterations: 6 ms for QPainter against 3 ms here gives 2. The test
  // for zero avoids a division by it.
  state.counters["ratio"] = mine > 0 ? reference / mine : 0;
}

// The GDI back end draws its lines without smoothing, so its reference does the same; the other
// two are compared with smoothed lines.
void BM_GDI(benchmark::State& state) {
  BackEnd(state, TZRCanvasGDI::ClassInfo, false);
}
void BM_GDIPlus(benchmark::State& state) {
  BackEnd(state, TZRCanvasGDIPlus::ClassInfo, true);
}
void BM_D2D(benchmark::State& state) {
  BackEnd(state, TZRCanvasD2D::ClassInfo, true);
}
BENCHMARK(BM_GDI)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GDIPlus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_D2D)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
