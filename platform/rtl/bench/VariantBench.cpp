// Variant hot paths: copies, arithmetic, comparison and conversion as cell reads, filters and sorts use them.
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

void BM_CopyInteger(benchmark::State& state) {
  Variant a(int32_t(42));
  for (auto _ : state) {
    // The copy is built and destroyed within the loop, so the time covers both constructor and
    // destructor; DoNotOptimize keeps the unused copy from being dropped.
    Variant b = a;
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_CopyInteger);

void BM_CopyString(benchmark::State& state) {
  Variant a("a text long enough to live on the heap");
  for (auto _ : state) {
    Variant b = a;
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_CopyString);

void BM_MoveString(benchmark::State& state) {
  Variant a("a text long enough to live on the heap");
  for (auto _ : state) {
    // The text moves out and back so that a still holds it for the next pass; one iteration is
    // therefore two moves.
    Variant b = std::move(a);
    a = std::move(b);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_MoveString);

void BM_AddIntegers(benchmark::State& state) {
  Variant a(int32_t(40)), b(int32_t(2));
  for (auto _ : state)
    benchmark::DoNotOptimize(a + b);
}
BENCHMARK(BM_AddIntegers);

void BM_MultiplyDoubleByInteger(benchmark::State& state) {
  Variant a(1.5), b(int32_t(3));
  for (auto _ : state)
    benchmark::DoNotOptimize(a * b);
}
BENCHMARK(BM_MultiplyDoubleByInteger);

void BM_CompareIntegerWithDouble(benchmark::State& state) {
  Variant a(int32_t(40)), b(40.5);
  for (auto _ : state)
    benchmark::DoNotOptimize(a < b);
}
BENCHMARK(BM_CompareIntegerWithDouble);

void BM_CompareNullWithInteger(benchmark::State& state) {
  Variant a = Null(), b(int32_t(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(a > b);
}
BENCHMARK(BM_CompareNullWithInteger);

void BM_CompareStrings(benchmark::State& state) {
  // The texts differ in their last letter alone, so the order can't be settled before the end of
  // both.
  Variant a("Горнгаз ао"), b("Горнгаз ап");
  for (auto _ : state)
    benchmark::DoNotOptimize(a < b);
}
BENCHMARK(BM_CompareStrings);

void BM_AsDouble(benchmark::State& state) {
  Variant a(int64_t(123456789));
  for (auto _ : state)
    benchmark::DoNotOptimize(a.AsDouble());
}
BENCHMARK(BM_AsDouble);

void BM_TextToDouble(benchmark::State& state) {
  Variant a("12345.678");
  for (auto _ : state)
    benchmark::DoNotOptimize(a.AsDouble());
}
BENCHMARK(BM_TextToDouble);

void BM_DoubleToText(benchmark::State& state) {
  Variant a(12345.678);
  for (auto _ : state)
    benchmark::DoNotOptimize(VarToStr(a));
}
BENCHMARK(BM_DoubleToText);

void BM_SortDoubles(benchmark::State& state) {
  std::vector<Variant> base;
  // The fixed seed gives the same data in each run. The unsigned arithmetic wraps at 2^32: the
  // first step gives 1015568748, whose remainder 68748 is stored as 68748 / 7, about 9821.14.
  uint32_t x = 1;
  for (int i = 0; i < state.range(0); ++i) {
    x = x * 1664525u + 1013904223u;
    base.emplace_back(static_cast<double>(x % 100000) / 7);
  }
  for (auto _ : state) {
    // Each pass sorts a fresh copy, because sorting the same vector again would meet ordered data.
    // Copying and freeing the elements count in the measured time.
    std::vector<Variant> v = base;
    std::sort(v.begin(), v.end(), [](const Variant& a, const Variant& b) { return a < b; });
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortDoubles)->Arg(10000);

} // namespace

// Stays outside the unnamed namespace, because the main it defines must be the global one.
BENCHMARK_MAIN();
