// Store containers beside their standard references, in the same run. Each benchmark times our
// container (the benchmark's own time) and the reference on the same data, and reports both as
// counters with the ratio reference / ours (above 1: ours is faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#ifdef QUELLBAR_WITH_TBB
#include <execution>
#endif

#include "store/containers/CardinalHash.h"
#include "store/containers/SmartList.h"
#include "store/containers/SortUtils.h"
#include "store/containers/UnrolledSkipList.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// A row as the store's views compare it: a price, then an identifier.
struct TBenchRow {
  double Price;
  int64_t Id;
  char Padding[48];
};

int32_t CompareRows(void* a, void* b) {
  auto* x = static_cast<TBenchRow*>(a);
  auto* y = static_cast<TBenchRow*>(b);
  if (x->Price < y->Price) return -1;
  if (x->Price > y->Price) return 1;
  return x->Id < y->Id ? -1 : (x->Id > y->Id ? 1 : 0);
}

// Rows allocated one by one in shuffled order, so that comparing neighbours misses the cache as
// real rows do; prices repeat, so ties are common.
struct TRowSet {
  std::vector<std::unique_ptr<TBenchRow>> Rows;
  std::vector<void*> Shuffled;

  explicit TRowSet(size_t n) {
    std::mt19937_64 rng(12345);
    Rows.reserve(n);
    for (size_t i = 0; i < n; i++) {
      auto row = std::make_unique<TBenchRow>();
      row->Price = double(rng() % 100000) / 100.0;
      row->Id = int64_t(rng() % (n * 4));
      Rows.push_back(std::move(row));
    }
    for (auto& r : Rows)
      Shuffled.push_back(r.get());
    std::shuffle(Shuffled.begin(), Shuffled.end(), rng);
  }
};

TRowSet& Rows(size_t n) {
  static std::unordered_map<size_t, std::unique_ptr<TRowSet>> sets;
  auto& s = sets[n];
  if (!s) s = std::make_unique<TRowSet>(n);
  return *s;
}

// ---- merge sort --------------------------------------------------------------------------------

// Sorted by price then identifier, and equal items (same price and identifier) in their input
// order: the merge sort is stable.
bool SortedAndStable(const std::vector<void*>& sorted, const std::vector<void*>& input) {
  std::unordered_map<void*, size_t> at;
  at.reserve(input.size());
  for (size_t i = 0; i < input.size(); i++)
    at.emplace(input[i], i);
  for (size_t i = 1; i < sorted.size(); i++) {
    int32_t c = CompareRows(sorted[i - 1], sorted[i]);
    if (c > 0 || (c == 0 && at[sorted[i - 1]] > at[sorted[i]])) return false;
  }
  return true;
}

// Our stable parallel merge sort beside std::stable_sort on one thread and, built with TBB, beside
// std::sort(par) and std::stable_sort(par). Over every iteration: ratio is std::sort(par) time /
// ours, ratio_stable one-thread std::stable_sort / ours, ratio_stable_par std::stable_sort(par) /
// ours (above 1: ours is faster).
void BM_MergeSortList(benchmark::State& state) {
  size_t n = size_t(state.range(0));
  int32_t threads = int32_t(state.range(1));
  if (threads == 0) threads = std::min<int32_t>(16, int32_t(std::thread::hardware_concurrency()));
  SetMaxSortingThreads(threads);
  TRowSet& rows = Rows(n);
  TComparator cmp = CompareRows;
  auto less = [&cmp](void* a, void* b) { return cmp(a, b) < 0; };
  std::vector<void*> work(n);
  double ours = 0, stable = 0, par = 0, stablePar = 0;
  bool checked = false;
  for (auto _ : state) {
    work = rows.Shuffled;
    auto t0 = Clock::now();
    MergeSortList(work.data(), 0, int32_t(n) - 1, cmp);
    double s = Seconds(t0);
    state.SetIterationTime(s);
    ours += s;
    benchmark::DoNotOptimize(work.data());
    if (!checked) {
      checked = true;
      if (!SortedAndStable(work, rows.Shuffled)) state.SkipWithError("the sort is out of order or unstable");
    }

    work = rows.Shuffled;
    t0 = Clock::now();
    std::stable_sort(work.begin(), work.end(), less);
    stable += Seconds(t0);
#ifdef QUELLBAR_WITH_TBB
    work = rows.Shuffled;
    t0 = Clock::now();
    std::sort(std::execution::par, work.begin(), work.end(), less);
    par += Seconds(t0);
    work = rows.Shuffled;
    t0 = Clock::now();
    std::stable_sort(std::execution::par, work.begin(), work.end(), less);
    stablePar += Seconds(t0);
#endif
  }
  double it = double(state.iterations());
  state.counters["threads"] = MergeSortTaskCount(int32_t(n));
  state.counters["ours_ms"] = ours / it * 1e3;
  state.counters["stable_sort_ms"] = stable / it * 1e3;
  state.counters["ratio_stable"] = stable / ours;
#ifdef QUELLBAR_WITH_TBB
  state.counters["par_sort_ms"] = par / it * 1e3;
  state.counters["stable_par_ms"] = stablePar / it * 1e3;
  state.counters["ratio"] = par / ours;
  state.counters["ratio_stable_par"] = stablePar / ours;
#else
  (void)par;
  (void)stablePar;
#endif
  SetMaxSortingThreads(0);
}

BENCHMARK(BM_MergeSortList)
    ->ArgsProduct({{1000000}, {1, 2, 4, 0}})
    ->ArgNames({"items", "threads"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_MergeSortList)
    ->ArgsProduct({{10000000}, {1, 0}})
    ->ArgNames({"items", "threads"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// ---- positional access -------------------------------------------------------------------------

// Positions drawn in advance, so every container sees the same sequence.
struct TOps {
  std::vector<uint32_t> Insert, Delete, Access;
  TOps(size_t n, size_t count, uint64_t seed) {
    std::mt19937_64 rng(seed);
    for (size_t i = 0; i < count; i++) {
      Insert.push_back(uint32_t(rng() % (n + 1)));
      Delete.push_back(uint32_t(rng() % (n + 1))); // after the insert there are n + 1 items
      Access.push_back(uint32_t(rng() % n));
    }
  }
};

void* Item(size_t i) {
  return reinterpret_cast<void*>((i + 1) * 16);
}

// Insert, delete and read at random positions; the size stays at n. Returns seconds per operation.
double RunSkipList(size_t n, const TOps& ops, benchmark::State& state) {
  TUnrolledSkipList l;
  for (size_t i = 0; i < n; i++)
    l.Add(Item(i));
  // spread the buckets as random inserts leave them
  std::mt19937 rng(7);
  for (size_t i = 0; i < n / 10; i++) {
    l.Insert(int32_t(rng() % uint32_t(l.Count() + 1)), Item(i));
    l.Delete(int32_t(rng() % uint32_t(l.Count())));
  }
  uintptr_t sum = 0;
  auto t0 = Clock::now();
  for (size_t k = 0; k < ops.Insert.size(); k++) {
    l.Insert(int32_t(ops.Insert[k]), Item(k));
    l.Delete(int32_t(ops.Delete[k]));
    sum += uintptr_t(l.Get(int32_t(ops.Access[k])));
  }
  double s = Seconds(t0);
  benchmark::DoNotOptimize(sum);
  state.counters["buckets"] = double(l.BucketCounts().size());
  state.counters["levels"] = l.LevelInUse();
  return s / double(ops.Insert.size() * 3);
}

double RunVector(size_t n, const TOps& ops, size_t count) {
  std::vector<void*> v;
  for (size_t i = 0; i < n; i++)
    v.push_back(Item(i));
  uintptr_t sum = 0;
  auto t0 = Clock::now();
  for (size_t k = 0; k < count; k++) {
    v.insert(v.begin() + ops.Insert[k], Item(k));
    v.erase(v.begin() + ops.Delete[k]);
    sum += uintptr_t(v[ops.Access[k]]);
  }
  double s = Seconds(t0);
  benchmark::DoNotOptimize(sum);
  return s / double(count * 3);
}

// The order-statistics tree holds a sequence through keys spaced out and split at each insert.
using TOrderTree = __gnu_pbds::tree<uint64_t, __gnu_pbds::null_type, std::less<uint64_t>,
                                    __gnu_pbds::rb_tree_tag, __gnu_pbds::tree_order_statistics_node_update>;

double RunOrderTree(size_t n, const TOps& ops) {
  TOrderTree t;
  const uint64_t gap = uint64_t(1) << 40;
  for (size_t i = 0; i < n; i++)
    t.insert(gap * (i + 1));
  uint64_t sum = 0;
  auto t0 = Clock::now();
  for (size_t k = 0; k < ops.Insert.size(); k++) {
    uint32_t at = ops.Insert[k];
    uint64_t lo = at == 0 ? 0 : *t.find_by_order(at - 1);
    uint64_t hi = at == t.size() ? lo + 2 * gap : *t.find_by_order(at);
    t.insert(lo + (hi - lo) / 2);
    t.erase(t.find_by_order(ops.Delete[k]));
    sum += *t.find_by_order(ops.Access[k]);
  }
  double s = Seconds(t0);
  benchmark::DoNotOptimize(sum);
  return s / double(ops.Insert.size() * 3);
}

void BM_SkipListPositional(benchmark::State& state) {
  size_t n = size_t(state.range(0));
  bool references = n <= 1000000;
  TOps ops(n, 200000, n);
  double ours = 0, vec = 0, tree = 0;
  for (auto _ : state) {
    double s = RunSkipList(n, ops, state);
    ours += s;
    state.SetIterationTime(s * double(ops.Insert.size() * 3));
    if (references) {
      // the vector moves half its items per insert or delete: fewer operations keep the run short
      vec += RunVector(n, ops, std::min<size_t>(ops.Insert.size(), size_t(2e9 / double(n))));
      tree += RunOrderTree(n, ops);
    }
  }
  double it = double(state.iterations());
  state.counters["ns_per_op"] = ours / it * 1e9;
  if (references) {
    state.counters["vector_ns_per_op"] = vec / it * 1e9;
    state.counters["pbds_ns_per_op"] = tree / it * 1e9;
    state.counters["ratio_vector"] = vec / ours;
    state.counters["ratio"] = tree / ours;
  }
}

BENCHMARK(BM_SkipListPositional)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->ArgName("items")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// ---- hashing -----------------------------------------------------------------------------------

void BM_PointerSet(benchmark::State& state) {
  size_t n = size_t(state.range(0));
  TRowSet& rows = Rows(n);
  const std::vector<void*>& keys = rows.Shuffled;
  std::vector<TBenchRow> others(n); // pointers that are never added: lookups that miss
  double ours = 0, ref = 0;
  for (auto _ : state) {
    size_t hits = 0;
    auto t0 = Clock::now();
    {
      TPointerSet s(0);
      for (void* p : keys)
        s.Append(p);
      for (void* p : keys)
        hits += s.Contains(p);
      for (auto& o : others)
        hits += s.Contains(&o);
      for (size_t i = 0; i < n; i += 2)
        s.Remove(keys[i]);
      for (void* p : keys)
        hits += s.Contains(p);
    }
    double s = Seconds(t0);
    ours += s;
    state.SetIterationTime(s);
    t0 = Clock::now();
    {
      std::unordered_set<void*> u;
      for (void* p : keys)
        u.insert(p);
      for (void* p : keys)
        hits -= u.count(p);
      for (auto& o : others)
        hits -= u.count(&o);
      for (size_t i = 0; i < n; i += 2)
        u.erase(keys[i]);
      for (void* p : keys)
        hits -= u.count(p);
    }
    ref += Seconds(t0);
    if (hits != 0) state.SkipWithError("pointer set and unordered_set disagree");
  }
  double it = double(state.iterations());
  state.counters["ours_ms"] = ours / it * 1e3;
  state.counters["unordered_set_ms"] = ref / it * 1e3;
  state.counters["ratio"] = ref / ours;
}

BENCHMARK(BM_PointerSet)
    ->Arg(100000)
    ->Arg(1000000)
    ->ArgName("items")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_CardinalHash(benchmark::State& state) {
  size_t n = size_t(state.range(0));
  std::vector<uint32_t> keys(n);
  std::mt19937 rng(3);
  for (size_t i = 0; i < n; i++)
    keys[i] = uint32_t(i * 2 + 1); // row identifiers, as a table hands them out
  std::shuffle(keys.begin(), keys.end(), rng);
  double ours = 0, ref = 0;
  for (auto _ : state) {
    uintptr_t sum = 0;
    auto t0 = Clock::now();
    {
      TCardinalHash h(65536);
      for (uint32_t k : keys)
        h.Put(k, Item(k));
      for (uint32_t k : keys)
        sum += uintptr_t(h.Get(k));
      for (uint32_t k : keys)
        sum += uintptr_t(h.Get(k + 1)); // misses
      for (size_t i = 0; i < n; i += 2)
        h.Remove(keys[i]);
      for (uint32_t k : keys)
        sum += uintptr_t(h.Get(k));
    }
    double s = Seconds(t0);
    ours += s;
    state.SetIterationTime(s);
    t0 = Clock::now();
    {
      std::unordered_map<uint32_t, void*> m;
      auto get = [&m](uint32_t k) -> void* {
        auto it = m.find(k);
        return it == m.end() ? nullptr : it->second;
      };
      for (uint32_t k : keys)
        m[k] = Item(k);
      for (uint32_t k : keys)
        sum -= uintptr_t(get(k));
      for (uint32_t k : keys)
        sum -= uintptr_t(get(k + 1));
      for (size_t i = 0; i < n; i += 2)
        m.erase(keys[i]);
      for (uint32_t k : keys)
        sum -= uintptr_t(get(k));
    }
    ref += Seconds(t0);
    if (sum != 0) state.SkipWithError("cardinal hash and unordered_map disagree");
  }
  double it = double(state.iterations());
  state.counters["ours_ms"] = ours / it * 1e3;
  state.counters["unordered_map_ms"] = ref / it * 1e3;
  state.counters["ratio"] = ref / ours;
}

BENCHMARK(BM_CardinalHash)
    ->Arg(100000)
    ->Arg(1000000)
    ->ArgName("items")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
