// Live views over a 1M-row keyed table beside SQLite in memory (the same table, an index for each
// order, the same filter), both in the same run. Counters: rows (or operations) per second of each
// side and the ratio (SQLite time / ours, above 1: ours is faster).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRows = 1000000;
constexpr int kUpdates = 100000;
constexpr int kLocates = 100000;

struct Source {
  std::vector<std::string> Names;
  std::vector<int> Codes, Volumes;
  std::vector<double> Prices;
  Source() {
    std::mt19937 rng(11);
    const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int i = 0; i < kRows; ++i) {
      std::string s;
      for (int k = 0; k < 6; ++k)
        s += letters[rng() % 26];
      Names.push_back(s);
      Codes.push_back(i);
      Prices.push_back(double(rng() % 100000) / 100);
      Volumes.push_back(int(rng() % 1000));
    }
    std::shuffle(Codes.begin(), Codes.end(), rng);
  }
};

const Source& Data() {
  static Source s;
  return s;
}

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

struct Ours {
  std::unique_ptr<TVekTable> Table;
  std::unique_ptr<TVekViewList> Views;
  TVekView *Filtered = nullptr, *ByPrice = nullptr, *ByName = nullptr;
  Ours() {
    Table = std::make_unique<TVekTable>("Quotes");
    Table->Columns()->Add("Code", dtInt32)->SetAllowNull(false);
    Table->Columns()->Add("Name", dtAnsiString)->SetLength(8);
    Table->Columns()->Add("Price", dtDouble);
    Table->Columns()->Add("Volume", dtInt32);
    Table->SetPrimaryKey("Code");
    Views = std::make_unique<TVekViewList>(Table.get());
    Filtered = Views->Add("Filtered", "", "Volume > 500");
    ByPrice = Views->Add("ByPrice", "Price desc");
    ByName = Views->Add("ByName", "Name, Code");
  }
};

struct Lite {
  sqlite3* Db = nullptr;
  Lite() {
    Check(sqlite3_open(":memory:", &Db));
    Exec("CREATE TABLE t (code INTEGER PRIMARY KEY, name TEXT, price REAL, volume INTEGER)");
    Exec("CREATE INDEX t_price ON t (price DESC)");
    Exec("CREATE INDEX t_name ON t (name, code)");
    Exec("CREATE INDEX t_volume ON t (volume)");
  }
  ~Lite() { sqlite3_close(Db); }
  void Check(int rc) {
    if (rc != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(Db));
      std::abort();
    }
  }
  void Exec(const char* sql) { Check(sqlite3_exec(Db, sql, nullptr, nullptr, nullptr)); }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    Check(sqlite3_prepare_v2(Db, sql, -1, &s, nullptr));
    return s;
  }
  static void Step(sqlite3_stmt* s) {
    while (sqlite3_step(s) == SQLITE_ROW) {
    }
    sqlite3_reset(s);
  }
};

// Built once by the fill benchmark and used by the ones after it.
std::unique_ptr<Ours> gOurs;
std::unique_ptr<Lite> gLite;

void Report(benchmark::State& state, double ours, double lite, double count) {
  state.counters["ours_per_s"] = count / ours;
  state.counters["sqlite_per_s"] = count / lite;
  state.counters["ratio"] = lite / ours;
}

void BM_FillWithThreeViews(benchmark::State& state) {
  const Source& d = Data();
  for (auto _ : state) {
    gOurs = std::make_unique<Ours>();
    auto t0 = Clock::now();
    for (int i = 0; i < kRows; ++i)
      gOurs->Table->Insert(
          {d.Codes[size_t(i)], d.Names[size_t(i)], d.Prices[size_t(i)], d.Volumes[size_t(i)]});
    auto t1 = Clock::now();

    gLite = std::make_unique<Lite>();
    auto t2 = Clock::now();
    gLite->Exec("BEGIN");
    sqlite3_stmt* ins = gLite->Prepare("INSERT INTO t VALUES (?, ?, ?, ?)");
    for (int i = 0; i < kRows; ++i) {
      sqlite3_bind_int(ins, 1, d.Codes[size_t(i)]);
      sqlite3_bind_text(ins, 2, d.Names[size_t(i)].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_double(ins, 3, d.Prices[size_t(i)]);
      sqlite3_bind_int(ins, 4, d.Volumes[size_t(i)]);
      Lite::Step(ins);
    }
    sqlite3_finalize(ins);
    gLite->Exec("COMMIT");
    auto t3 = Clock::now();
    if (gOurs->ByPrice->Count() != kRows) state.SkipWithError("view lost rows");
    Report(state, Seconds(t0, t1), Seconds(t2, t3), kRows);
  }
}

void BM_UpdatesWithLiveViews(benchmark::State& state) {
  const Source& d = Data();
  for (auto _ : state) {
    std::mt19937 rng(5);
    std::vector<int> keys(kUpdates), volumes(kUpdates);
    std::vector<double> prices(kUpdates);
    for (int i = 0; i < kUpdates; ++i) {
      keys[size_t(i)] = int(rng() % kRows);
      prices[size_t(i)] = double(rng() % 100000) / 100;
      volumes[size_t(i)] = int(rng() % 1000);
    }
    TVekTableRecordList* rows = gOurs->Table->Records();
    TVekColumn* price = gOurs->Table->Columns()->Names("Price");
    TVekColumn* volume = gOurs->Table->Columns()->Names("Volume");
    auto t0 = Clock::now();
    for (int i = 0; i < kUpdates; ++i) {
      TVekRecord* r = rows->Find({keys[size_t(i)]});
      r->Edit();
      r->SetValueC(price, prices[size_t(i)]);
      r->SetValueC(volume, volumes[size_t(i)]);
      r->Post();
    }
    auto t1 = Clock::now();

    sqlite3_stmt* up = gLite->Prepare("UPDATE t SET price = ?, volume = ? WHERE code = ?");
    sqlite3_stmt* q[3] = {gLite->Prepare("SELECT * FROM t WHERE volume > 500 ORDER BY code LIMIT 50"),
                          gLite->Prepare("SELECT * FROM t ORDER BY price DESC LIMIT 50"),
                          gLite->Prepare("SELECT * FROM t ORDER BY name, code LIMIT 50")};
    auto t2 = Clock::now();
    gLite->Exec("BEGIN");
    for (int i = 0; i < kUpdates; ++i) {
      sqlite3_bind_double(up, 1, prices[size_t(i)]);
      sqlite3_bind_int(up, 2, volumes[size_t(i)]);
      sqlite3_bind_int(up, 3, keys[size_t(i)]);
      Lite::Step(up);
      if (i % 1000 == 999)
        for (sqlite3_stmt* s : q)
          Lite::Step(s);
    }
    gLite->Exec("COMMIT");
    auto t3 = Clock::now();
    sqlite3_finalize(up);
    for (sqlite3_stmt* s : q)
      sqlite3_finalize(s);
    (void)d;
    Report(state, Seconds(t0, t1), Seconds(t2, t3), kUpdates);
  }
}

void BM_ResortByNewOrder(benchmark::State& state) {
  for (auto _ : state) {
    auto t0 = Clock::now();
    gOurs->ByPrice->SetOrderBy("Volume, Code");
    auto t1 = Clock::now();
    auto t2 = Clock::now();
    gLite->Exec("CREATE INDEX t_volume_code ON t (volume, code)");
    auto t3 = Clock::now();
    if (gOurs->ByPrice->Count() != kRows) state.SkipWithError("view lost rows");
    Report(state, Seconds(t0, t1), Seconds(t2, t3), kRows);
  }
}

void BM_LocateByKey(benchmark::State& state) {
  const Source& d = Data();
  for (auto _ : state) {
    std::mt19937 rng(9);
    std::vector<int> at(kLocates);
    for (int i = 0; i < kLocates; ++i)
      at[size_t(i)] = int(rng() % kRows);
    int64_t hits = 0;
    auto t0 = Clock::now();
    for (int i = 0; i < kLocates; ++i) {
      size_t k = size_t(at[size_t(i)]);
      hits += gOurs->ByName->Find({d.Names[k], d.Codes[k]}) >= 0;
    }
    auto t1 = Clock::now();
    sqlite3_stmt* q = gLite->Prepare("SELECT code FROM t WHERE name = ? AND code = ?");
    auto t2 = Clock::now();
    for (int i = 0; i < kLocates; ++i) {
      size_t k = size_t(at[size_t(i)]);
      sqlite3_bind_text(q, 1, d.Names[k].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int(q, 2, d.Codes[k]);
      Lite::Step(q);
    }
    auto t3 = Clock::now();
    sqlite3_finalize(q);
    if (hits != kLocates) state.SkipWithError("a key was not found");
    Report(state, Seconds(t0, t1), Seconds(t2, t3), kLocates);
  }
}

// The same fill without views: what the table itself costs.
void BM_FillTableOnly(benchmark::State& state) {
  const Source& d = Data();
  for (auto _ : state) {
    Ours o;
    o.Views.reset();
    auto t0 = Clock::now();
    for (int i = 0; i < kRows; ++i)
      o.Table->Insert({d.Codes[size_t(i)], d.Names[size_t(i)], d.Prices[size_t(i)], d.Volumes[size_t(i)]});
    auto t1 = Clock::now();
    state.counters["ours_per_s"] = kRows / Seconds(t0, t1);
  }
}

BENCHMARK(BM_FillTableOnly)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillWithThreeViews)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdatesWithLiveViews)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResortByNewOrder)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocateByKey)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
