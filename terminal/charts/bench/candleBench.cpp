// Aggregation of a million trades to M1, M5, H1 and D1 beside a plain grouping loop (the floor), and
// Calculate per candle of every indicator at its defaults: full, and a one-candle tail.
#include <benchmark/benchmark.h>

#include <chrono>

#include <cmath>
#include <map>
#include <random>

#include "controls/charts/TimeSteps.h"
#include "platform/rtl/DateTime.h"
#include "terminal/charts/wdHLOCAggregator.h"
#include "terminal/charts/wdTechIndicators.h"

namespace {

// Built once on first use and shared by all steps, so no benchmark times the generation.
const TTimedHLOCArray& Trades() {
  static const TTimedHLOCArray trades = [] {
    TTimedHLOCArray t;
    const int n = 1000000, days = 100;
    t.reserve(n);
    std::mt19937 rnd(1);
    std::normal_distribution<double> step(0, 0.02);
    double price = 100;
    // Trades are spread evenly from 10:00 to 18:45, 10000 a day. For i = 25000, d is 2 and f is
    // 0.5, which gives the third day at 14:22:30. Times only ever rise, as the grouping loop below
    // requires.
    const double span = (18.75 - 10) / 24, start = EncodeDate(2026, 1, 5);
    for (int i = 0; i < n; ++i) {
      const int d = i / (n / days);
      const double f = double(i % (n / days)) / (n / days);
      price = std::max(1.0, price + step(rnd));
      t.push_back({start + d + 10.0 / 24 + f * span, price, price, price, price, price * 10, 10});
    }
    return t;
  }();
  return trades;
}

void Aggregate(benchmark::State& state) {
  const TTimeStep step = TTimeStep(state.range(0));
  const TTimedHLOCArray& trades = Trades();
  // The aggregator needs a source to be constructed, but FillEx is given the trades directly, so
  // this one has none to offer.
  struct TSrc : ICandleSource {
    const TTimedHLOCArray* LoadedCandles() const override { return nullptr; }
  } src;
  TAggregator stepSetter(&src);
  stepSetter.SetStep(step);
  // Both methods run in each iteration, so the library's own time is their sum. The rates are
  // computed from these two separate totals instead.
  double aggSeconds = 0, floorSeconds = 0;
  int candles = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    stepSetter.FillEx(trades);
    auto t1 = std::chrono::steady_clock::now();
    // the floor: group by the aligned step and accumulate OHLCV
    const TDateTimeAlign& align = TimeStepInfo[step].Item;
    std::vector<THLOC> out;
    // No trade has an aligned time of -1, so the first one always opens a candle.
    TDateTime cur = -1;
    for (const TTimedHLOC& x : trades) {
      const TDateTime s = AlignDateTime(align, x.Time);
      // Compares with the latest candle only, so unsorted trades would split one period into
      // several candles.
      if (s != cur) {
        out.push_back({x.High, x.Low, x.Open, x.Close, 0, x.Volume, x.Value, htNormal});
        cur = s;
      } else {
        THLOC& c = out.back();
        c.High = std::max(c.High, x.High);
        c.Low = std::min(c.Low, x.Low);
        c.Close = x.Close;
        c.Volume += x.Volume;
        c.Value += x.Value;
      }
    }
    auto t2 = std::chrono::steady_clock::now();
    // Without this the compiler could drop the grouping loop, since its result is not used
    // elsewhere.
    benchmark::DoNotOptimize(out.data());
    aggSeconds += std::chrono::duration<double>(t1 - t0).count();
    floorSeconds += std::chrono::duration<double>(t2 - t1).count();
    candles = stepSetter.fCount;
  }
  const double iters = double(state.iterations());
  state.counters["items/s"] = double(trades.size()) * iters / aggSeconds;
  state.counters["candles/s"] = double(candles) * iters / aggSeconds;
  state.counters["floor items/s"] = double(trades.size()) * iters / floorSeconds;
  state.counters["ratio"] = floorSeconds / aggSeconds; // above 1: ours is faster
  state.counters["candles"] = candles;
}
BENCHMARK(Aggregate)->Arg(tsM01)->Arg(tsM05)->Arg(tsH01)->Arg(tsD01)->Unit(benchmark::kMillisecond)->UseRealTime();

THLOCArray Candles(int n) {
  THLOCArray c(static_cast<size_t>(n));
  std::mt19937 rnd(2);
  std::normal_distribution<double> step(0, 0.5);
  double price = 100;
  for (auto& x : c) {
    const double o = price;
    price = std::max(1.0, price + step(rnd));
    // Each candle opens at the previous close, and the wicks reach 0.3 beyond the body, so high
    // stays above low even when the price does not move.
    x = {std::max(o, price) + 0.3, std::min(o, price) - 0.3, o, price, 0, 100, 10000, htNormal};
  }
  return c;
}

// Arg 0: the class index; arg 1: 0 full, 1 tail.
void Calculate(benchmark::State& state) {
  InitializeIndicators();
  const auto classes = TechIndicatorClasses();
  TIndicatorClass cls = classes[size_t(state.range(0))];
  const bool tail = state.range(1) != 0;
  const bool spectrum = cls == &TSpectre::Class;
  const int n = spectrum ? 10000 : 100000; // the spectrum recomputes all, tail or not
  const THLOCArray candles = Candles(n);
  auto ind = cls->Create(nullptr);
  // An untimed full run first, so that the tail case has earlier results to continue from.
  ind->Calculate(candles, 0, n - 1);
  for (auto _ : state) ind->Calculate(candles, tail ? n - 1 : 0, n - 1);
  state.SetLabel(FamilyCode(cls));
  // The inverted rate is time divided by candles: a full run counts n per iteration, a tail run
  // one. For the spectrum the tail figure is thus the cost of all 10000 candles charged to one.
  state.counters["ns/candle"] =
      benchmark::Counter(tail ? 1 : double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  if (spectrum) state.counters["MiB"] = double(static_cast<TSpectre&>(*ind).Data.size() * sizeof(double)) / (1 << 20);
}
// The range 0 to 15 is used as an index without a check, so the class list must hold at least 16
// entries.
BENCHMARK(Calculate)->ArgsProduct({benchmark::CreateDenseRange(0, 15, 1), {0, 1}})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
