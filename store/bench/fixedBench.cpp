// TFixed against double: each benchmark times a batch of fixed-point operations and the same batch
// on doubles (to_chars/from_chars for text) in one run; counters give ns per operation and "cost", the
// fixed time over the double time (below 3 meets the goal).
// Both timed loops start on a 64-byte boundary: where a short loop lands otherwise moves the double
// side by up to a factor of two from build to build.
#pragma GCC optimize("align-loops=64")
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "store/values/Fixed.h"

namespace {

constexpr size_t kBatch = 1024;

struct Data {
  std::vector<TFixed> a, b;
  std::vector<double> da, db;
  std::vector<std::string> fixedText, doubleText;
  Data() {
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<int64_t> price(1, 100000000);
    std::uniform_int_distribution<int> scale(0, 4);
    TFormatSettings fs = TFormatSettings::Invariant();
    for (size_t i = 0; i < kBatch; ++i) {
      TFixed x(price(rng), int16_t(scale(rng))), y(price(rng), int16_t(scale(rng)));
      a.push_back(x);
      b.push_back(y);
      da.push_back(FixedToDouble(x));
      db.push_back(FixedToDouble(y));
      fixedText.push_back(FixedToStr(x, fs));
      char buf[32];
      auto r = std::to_chars(buf, buf + sizeof buf, da.back());
      doubleText.emplace_back(buf, r.ptr);
    }
  }
};

const Data& D() {
  static const Data d;
  return d;
}

using Clock = std::chrono::steady_clock;

// A result is kept the way DoNotOptimize keeps the double one, in registers. Given whole, the packed
// 10-byte record would be written to a stack slot in every operation, which the double side skips.
void Keep(const TFixed& f) {
  benchmark::DoNotOptimize(f.Value);
  benchmark::DoNotOptimize(f.Scale);
}

// Runs fixedOp and doubleOp over the batch in every iteration and reports both and their ratio.
template <class FixedOp, class DoubleOp>
void Compare(benchmark::State& state, FixedOp fixedOp, DoubleOp doubleOp) {
  double fixedNs = 0, doubleNs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (size_t i = 0; i < kBatch; ++i)
      fixedOp(i);
    auto t1 = Clock::now();
    for (size_t i = 0; i < kBatch; ++i)
      doubleOp(i);
    auto t2 = Clock::now();
    fixedNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    doubleNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  double ops = double(state.iterations()) * kBatch;
  state.counters["fixed_ns"] = fixedNs / ops;
  state.counters["double_ns"] = doubleNs / ops;
  state.counters["cost"] = doubleNs > 0 ? fixedNs / doubleNs : 0; // fixed time / double time
}

void BM_Add(benchmark::State& state) {
  const Data& d = D();
  Compare(
      state, [&](size_t i) { Keep(FixedAdd(d.a[i], d.b[i])); },
      [&](size_t i) { benchmark::DoNotOptimize(d.da[i] + d.db[i]); });
}

void BM_Multiply(benchmark::State& state) {
  const Data& d = D();
  Compare(
      state, [&](size_t i) { Keep(FixedMultiply(d.a[i], d.b[i], 4, rmHalfEven)); },
      [&](size_t i) { benchmark::DoNotOptimize(d.da[i] * d.db[i]); });
}

void BM_Divide(benchmark::State& state) {
  const Data& d = D();
  Compare(
      state, [&](size_t i) { Keep(FixedDivide(d.a[i], d.b[i], 6, rmHalfEven)); },
      [&](size_t i) { benchmark::DoNotOptimize(d.da[i] / d.db[i]); });
}

// x rounded to an integer, ties to even, as std::nearbyint does for |x| < 2^51 (the operands stay
// below 10^9): the sum with 1.5 * 2^52 keeps no fraction bits. std::nearbyint itself is a call into
// libm on the baseline target, which would time the call instead of the rounding.
double RoundEven(double x) {
  constexpr double kShift = 6755399441055744.0;
  return (x + kShift) - kShift;
}

void BM_Round(benchmark::State& state) {
  const Data& d = D();
  Compare(
      state, [&](size_t i) { Keep(FixedRoundTo(d.a[i], 1, rmHalfEven)); },
      [&](size_t i) { benchmark::DoNotOptimize(RoundEven(d.da[i] * 10) / 10); });
}

void BM_Parse(benchmark::State& state) {
  const Data& d = D();
  TFormatSettings fs = TFormatSettings::Invariant();
  Compare(
      state, [&](size_t i) { Keep(StrToFixed(d.fixedText[i], fs)); },
      [&](size_t i) {
        double x;
        const std::string& t = d.doubleText[i];
        std::from_chars(t.data(), t.data() + t.size(), x);
        benchmark::DoNotOptimize(x);
      });
}

void BM_Format(benchmark::State& state) {
  const Data& d = D();
  TFormatSettings fs = TFormatSettings::Invariant();
  Compare(
      state, [&](size_t i) { benchmark::DoNotOptimize(FixedToStr(d.a[i], fs)); },
      [&](size_t i) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, d.da[i]);
        benchmark::DoNotOptimize(std::string(buf, r.ptr));
      });
}

} // namespace

BENCHMARK(BM_Add);
BENCHMARK(BM_Multiply);
BENCHMARK(BM_Divide);
BENCHMARK(BM_Round);
BENCHMARK(BM_Parse);
BENCHMARK(BM_Format);
BENCHMARK_MAIN();
