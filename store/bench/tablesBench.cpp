// A 100k-row keyed table: filling it, searching it by key and editing rows found by key, beside a
// std::unordered_map of key to a row struct doing the same work in the same run. Counters: rows per
// second of each side and ratio (map time / ours summed over every iteration; above 1: ours is
// faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/tables/VekData.Tables.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRows = 100000;

std::vector<std::string> Keys() {
  std::vector<std::string> keys;
  for (int i = 0; i < kRows; ++i)
    keys.push_back("S" + std::to_string(i * 7919 % 1000003));
  std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
  return keys;
}

std::unique_ptr<TVekTable> MakeTable() {
  auto t = std::make_unique<TVekTable>("Bench");
  t->Columns()->Add("Code", dtAnsiString)->SetLength(12);
  t->Columns()->Add("Qty", dtInt64);
  t->Columns()->Add("Price", dtDouble);
  t->SetPrimaryKey("Code");
  return t;
}

struct Row {
  std::string Code;
  int64_t Qty;
  double Price;
};

using Map = std::unordered_map<std::string, Row>;

Map MakeMap(const std::vector<std::string>& keys) {
  Map map;
  for (int i = 0; i < kRows; ++i)
    map.emplace(keys[size_t(i)], Row{keys[size_t(i)], i, i * 0.5});
  return map;
}

// The map's side of a fill: a fresh map of every key.
double MapFillSeconds(const std::vector<std::string>& keys) {
  auto start = Clock::now();
  Map fresh = MakeMap(keys);
  int64_t size = int64_t(fresh.size());
  benchmark::DoNotOptimize(size);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The map's side of a search: finds every key (and edits every row found). Like the table, the map
// is made once, before the first iteration.
double MapSearchSeconds(Map& map, const std::vector<std::string>& keys, bool edit) {
  auto start = Clock::now();
  int64_t sum = 0;
  for (int i = 0; i < kRows; ++i) {
    Row& r = map.at(keys[size_t(i)]);
    if (edit) r.Qty = -r.Qty;
    sum += r.Qty;
  }
  benchmark::DoNotOptimize(sum);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// ours and the map's times summed over every iteration
void Report(benchmark::State& state, double ours, double reference) {
  double rows = double(kRows) * double(state.iterations());
  state.counters["rows/s"] = rows / ours;
  state.counters["map rows/s"] = rows / reference;
  state.counters["ratio"] = reference / ours;
}

void BM_Fill(benchmark::State& state) {
  auto keys = Keys();
  double ours = 0, map = 0;
  for (auto _ : state) {
    auto t = MakeTable();
    auto start = Clock::now();
    for (int i = 0; i < kRows; ++i)
      t->Insert({keys[size_t(i)], int64_t(i), i * 0.5});
    ours += Since(start);
    state.PauseTiming();
    t.reset();
    map += MapFillSeconds(keys);
    state.ResumeTiming();
  }
  Report(state, ours, map);
}

void BM_FindByKey(benchmark::State& state) {
  auto keys = Keys();
  auto t = MakeTable();
  for (int i = 0; i < kRows; ++i)
    t->Insert({keys[size_t(i)], int64_t(i), i * 0.5});
  Map rows = MakeMap(keys);
  double ours = 0, map = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    int64_t sum = 0;
    for (int i = 0; i < kRows; ++i)
      sum += t->Records()->Find({keys[size_t(i)]})->RowID();
    benchmark::DoNotOptimize(sum);
    ours += Since(start);
    state.PauseTiming();
    map += MapSearchSeconds(rows, keys, false);
    state.ResumeTiming();
  }
  Report(state, ours, map);
}

void BM_EditByKey(benchmark::State& state) {
  auto keys = Keys();
  auto t = MakeTable();
  for (int i = 0; i < kRows; ++i)
    t->Insert({keys[size_t(i)], int64_t(i), i * 0.5});
  TVekColumn* qty = t->Columns()->Names("Qty");
  Map rows = MakeMap(keys);
  double ours = 0, map = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (int i = 0; i < kRows; ++i) {
      TVekRecord* r = t->Records()->Find({keys[size_t(i)]});
      r->Edit();
      r->SetValueC(qty, int64_t(-i));
      r->Post();
    }
    ours += Since(start);
    state.PauseTiming();
    map += MapSearchSeconds(rows, keys, true);
    state.ResumeTiming();
  }
  Report(state, ours, map);
}

BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FindByKey)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_EditByKey)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
