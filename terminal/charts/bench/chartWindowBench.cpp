// A candle chart window over 10,000 M1 candles with volume, Bollinger Bands, MACD and RSI at item size
// 8, offscreen: a changed last candle from ResourceUpdated to the end of the next paint, and a full
// repaint, beside plain QPainter rectangles and lines of the same visible candles into an image of the
// same size (the floor); "ratio" = floor time / window time, above 1: ours is faster.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdlib>
#include <random>

#include "platform/vcl/OffscreenHarness.h"
#include "terminal/charts/tests/ChartWindowSupport.h"
#include "terminal/charts/wdBaseHLOCChartFrame.Volume.h"
#include "terminal/charts/wdBaseHLOCChartFrame.h"
#include "terminal/charts/wdTechIndicators.h"

namespace {

using namespace chartwin;

// Members are built in the order declared, and later ones use earlier ones: the scope takes the
// address of src, the context comes from the action, and the window is given the context.
// Reordering them would break the setup.
struct TBench {
  TFakeSources src;
  TSourcesScope scope{&src};
  std::unique_ptr<TVekChartAction> action = ChartAction(1, "TQBR", "SBER", 2, 0);
  IRef<IVekContext> ctx = action->CreateContext();
  std::unique_ptr<TfrBaseHLOCChart> w;

  TBench() {
    std::mt19937 rnd(7);
    std::normal_distribution<double> step(0, 0.05);
    double price = 100;
    const TDateTime start = EncodeDate(2026, 1, 5) + 10.0 / 24;
    for (int i = 0; i < 10000; ++i) {
      const double open = price;
      price = std::max(1.0, price + step(rnd));
      TTimedHLOC c;
      // One candle a minute without nights or gaps; the last, i = 9999, lies 6 days, 22 hours and
      // 39 minutes after the first.
      c.Time = start + i / 1440.0;
      c.Open = open;
      c.Close = price;
      c.High = std::max(open, price) + 0.03;
      c.Low = std::min(open, price) - 0.03;
      c.Volume = 100 + i % 37;
      c.Value = c.Volume * price;
      src.Res.Data.push_back(c);
    }
    w = std::make_unique<TfrBaseHLOCChart>(nullptr);
    w->SetContext(ctx.get());
    w->SetDefaultLayout();
    // The leading plus turns each lambda into a plain function pointer. Every lambda has a type of
    // its own, so without it the list would have no common element type.
    for (auto make :
         {+[](TCustomTimeBandChart* c) -> std::unique_ptr<TIndicator> {
            return std::make_unique<TBollingerBands>(c);
          },
          +[](TCustomTimeBandChart* c) -> std::unique_ptr<TIndicator> { return std::make_unique<TMACD>(c); },
          +[](TCustomTimeBandChart* c) -> std::unique_ptr<TIndicator> {
            return std::make_unique<TRelativeStrengthIndex>(c);
          }}) {
      std::unique_ptr<TIndicator> i = make(w->Chart);
      i->SetEnabled(true);
      // The window's list takes ownership; each indicator was created for the chart of that same
      // window.
      w->Indicators().push_back(std::move(i));
    }
    w->resize(1000, 600);
    w->show();
    w->Display();
    // The intervals are in place before BordersLoaded and the loaded flag before the second
    // Display, since the window can pick up only what the source holds at the time of the call.
    src.Res.Intervals = {ciMinutes, ciHours, ciDays};
    src.Res.Current = ciMinutes;
    w->BordersLoaded();
    src.Res.IsLoaded = true;
    src.Res.IsUpdating = false;
    w->Display();
    w->UpdateIndicators();
    w->Chart->SetItemSize(8);
    // One paint up front keeps first-time work out of the measurements.
    Paint();
  }
  // The chart painted into an image of its size (offscreen windows are not exposed).
  QImage Target{1, 1, QImage::Format_RGB32};
  // The image is replaced only when the chart's size changes, so allocation stays out of the usual
  // timed run. Nothing is invalidated here: after ResourceUpdated the chart redraws what that call
  // marked.
  void Render() {
    if (Target.size() != w->Chart->size()) Target = QImage(w->Chart->size(), QImage::Format_RGB32);
    w->Chart->render(&Target);
  }
  void Paint() {
    // Discards what the chart has kept, which makes the following render a full one.
    w->Chart->InvalidateChart();
    Render();
  }
  // The visible candles as plain rectangles and lines.
  void Floor(QImage& img) {
    img.fill(Qt::black);
    QPainter p(&img);
    const TAggregator& a = w->GetAggregator();
    // The view can reach past the last candle, so hi is clamped to the filled part of the array.
    const int lo = w->Chart->ViewIndex(), hi = std::min(w->Chart->LastIndex(), a.fCount - 1);
    double mn = 1e300, mx = -1e300;
    for (int i = lo; i <= hi; ++i) {
      mn = std::min(mn, a.fHData[size_t(i)].Low);
      mx = std::max(mx, a.fHData[size_t(i)].High);
    }
    // The highest price lands on row 0 and the lowest on the last row. With a height of 401 and a
    // range of 2, k is 200, so a price 0.5 below the top is on row 100. The minimum of 1e-9 avoids
    // dividing by zero when all prices are equal.
    const double k = (img.height() - 1) / std::max(1e-9, mx - mn);
    auto y = [&](double v) { return int((mx - v) * k); };
    for (int i = lo; i <= hi; ++i) {
      const THLOC& c = a.fHData[size_t(i)];
      // The pitch of 8 must match the item size set on the chart. The first candle has its wick at
      // 4 and its body over columns 1 to 5; the added 1 in the height keeps a candle with equal
      // open and close visible.
      const int x = (i - lo) * 8 + 4;
      const QColor col = c.Close > c.Open ? QColor(168, 216, 48) : QColor(240, 48, 48);
      p.setPen(col);
      p.drawLine(x, y(c.High), x, y(c.Low));
      p.fillRect(x - 3, std::min(y(c.Open), y(c.Close)), 5, std::abs(y(c.Open) - y(c.Close)) + 1, col);
    }
  }
};

// Shared by both benchmarks and never deleted, so no widget is destroyed during program exit. The
// application must exist before the window, and the platform variable must be set before the
// application; the 0 keeps a value the user has already set.
TBench& Bench() {
  static TBench* b = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InitOffscreenApplication();
    InitializeIndicators();
    RegisterVolumeIndicator();
    return new TBench;
  }();
  return *b;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void ChangedLastCandle(benchmark::State& state) {
  TBench& b = Bench();
  QImage img(b.w->Chart->size(), QImage::Format_RGB32);
  double window = 0, floor = 0;
  int n = 0;
  for (auto _ : state) {
    TTimedHLOC& last = b.src.Res.Data.back();
    // Alternates -0.01 and +0.01, so the price does not drift however many iterations run. The
    // change is made before the clock starts.
    last.Close += (n++ % 2) ? 0.01 : -0.01;
    last.Volume += 1;
    auto t0 = std::chrono::steady_clock::now();
    b.w->ResourceUpdated(false);
    b.Render();
    auto t1 = std::chrono::steady_clock::now();
    b.Floor(img);
    auto t2 = std::chrono::steady_clock::now();
    window += Seconds(t0, t1);
    floor += Seconds(t1, t2);
  }
  state.counters["ms/update"] = window * 1000 / double(state.iterations());
  state.counters["floor ms"] = floor * 1000 / double(state.iterations());
  state.counters["ratio"] = floor / window;
}
BENCHMARK(ChangedLastCandle)->Unit(benchmark::kMillisecond)->UseRealTime();

// Uses the same window as the other benchmark, including the changes that one made to the last
// candle.
void FullRepaint(benchmark::State& state) {
  TBench& b = Bench();
  QImage img(b.w->Chart->size(), QImage::Format_RGB32);
  double window = 0, floor = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    b.Paint();
    auto t1 = std::chrono::steady_clock::now();
    b.Floor(img);
    auto t2 = std::chrono::steady_clock::now();
    window += Seconds(t0, t1);
    floor += Seconds(t1, t2);
  }
  state.counters["ms/paint"] = window * 1000 / double(state.iterations());
  state.counters["floor ms"] = floor * 1000 / double(state.iterations());
  state.counters["ratio"] = floor / window;
  // Both ends are inclusive, hence the 1.
  state.counters["visible"] = b.w->Chart->LastIndex() - b.w->Chart->ViewIndex() + 1;
}
BENCHMARK(FullRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
