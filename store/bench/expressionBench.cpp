// A filter over a million rows beside SQLite running the same predicate over the same rows in an
// in-memory table (SELECT count(*) ... WHERE): BM_FilterBesideSQLite evaluates the expression tree over
// rows of variants, BM_ViewFilterBesideSQLite a table view's filter over the table's rows (the way a
// live view tests each row). Counters: rows per second of each side and the ratio (ours / SQLite,
// above 1 is faster). The expression language has no LIKE, so the prefix test is written with Pos.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "tests/support/SqliteReference.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "store/expressions/Parser.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"

namespace {

constexpr size_t kRows = 1000000;
constexpr const char* kFilter = "(PRICE > 100) and (Pos('S', SECID) = 1) and (VOLUME * PRICE > 1e6)";
constexpr const char* kQuery = "SELECT count(*) FROM t WHERE (PRICE > 100) AND (SECID LIKE 'S%') AND "
                               "(VOLUME * PRICE > 1e6)";

using Row = std::array<Variant, 3>; // PRICE, SECID, VOLUME

class TRowsProvider : public TInterfacedObject, public IExpressionProvider {
public:
  explicit TRowsProvider(const std::vector<Row>& rows) : fRows(rows) {}
  bool Contains(std::string_view name, int32_t& index) override {
    static constexpr std::string_view names[] = {"PRICE", "SECID", "VOLUME"};
    for (int32_t i = 0; i < 3; ++i)
      if (name == names[i]) {
        index = i;
        return true;
      }
    return false;
  }
  Variant Evaluate(int32_t index) override { return fCurrent ? (*fCurrent)[index] : Null(); }
  void Position(intptr_t value) override {
    fCurrent = value ? &fRows[static_cast<size_t>(value - 1)] : nullptr;
  }

private:
  const std::vector<Row>& fRows;
  const Row* fCurrent = nullptr;
};

struct Data {
  std::vector<Row> rows;
  TSqliteReference lite;
  sqlite3* db = lite.Db;
  IRef<IExpressionEvaluator> filter;

  Data() {
    std::mt19937_64 rng(7);
    std::vector<std::string> secids;
    const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int i = 0; i < 400; ++i) {
      std::string s;
      for (int k = 0; k < 4; ++k)
        s += letters[rng() % 26];
      if (i % 4 == 0) s[0] = 'S';
      secids.push_back(s);
    }
    std::vector<Variant> secidValues(secids.begin(), secids.end());
    std::uniform_real_distribution<double> price(1, 1000);
    std::uniform_int_distribution<int32_t> volume(0, 50000);
    rows.reserve(kRows);
    for (size_t i = 0; i < kRows; ++i) {
      Row r;
      r[0] = i % 50 == 0 ? Null() : Variant(price(rng));
      r[1] = secidValues[rng() % secidValues.size()];
      r[2] = Variant(volume(rng));
      rows.push_back(std::move(r));
    }

    filter = ParseExpression(kFilter, IRef<IExpressionProvider>(new TRowsProvider(rows)));

    Exec("CREATE TABLE t (PRICE REAL, SECID TEXT, VOLUME INTEGER)");
    Exec("BEGIN");
    sqlite3_stmt* ins = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?)", -1, &ins, nullptr));
    for (const Row& r : rows) {
      if (r[0].IsNull())
        sqlite3_bind_null(ins, 1);
      else
        sqlite3_bind_double(ins, 1, r[0].AsDouble());
      const std::string& s = r[1].StringRef();
      sqlite3_bind_text(ins, 2, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
      sqlite3_bind_int64(ins, 3, r[2].AsInt64());
      if (sqlite3_step(ins) != SQLITE_DONE) TSqliteReference::Fail("insert");
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    Exec("COMMIT");
  }

  void Check(int rc) { lite.Check(rc); }
  void Exec(const char* sql) { lite.Exec(sql); }

  // the same rows in a table, and a view filtering them
  std::unique_ptr<TVekTable> table;
  std::vector<TVekRecord*> records;
  TVekView* view = nullptr;

  void MakeTable() {
    if (table) return;
    table = std::make_unique<TVekTable>("Prices");
    table->Columns()->Add("PRICE", dtDouble);
    table->Columns()->Add("SECID", dtAnsiString)->SetLength(8);
    table->Columns()->Add("VOLUME", dtInt32);
    records.reserve(rows.size());
    for (const Row& r : rows)
      records.push_back(table->Insert(r.data(), 3));
    view = table->Views()->Add("Filtered", "", kFilter);
  }

  int64_t CountView() {
    int64_t n = 0;
    for (TVekRecord* r : records)
      n += view->Accept(r);
    return n;
  }

  int64_t CountOurs() {
    int64_t n = 0;
    IExpressionEvaluator* e = filter.get();
    for (size_t i = 0; i < rows.size(); ++i) {
      // positioned once, as a view positions the tree for each row it evaluates
      e->Position(static_cast<intptr_t>(i + 1));
      const Variant v = e->Get_Value();
      if (v.VType() == varBoolean && v.Data().VBoolean) ++n;
    }
    return n;
  }

  int64_t CountSQLite() { return lite.Count(kQuery); }
};

Data& TheData() {
  static Data data;
  return data;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Times Count (ours) and SQLite's count over the same rows in every iteration; both must agree.
template <class F> void BesideSQLite(benchmark::State& state, F&& Count) {
  Data& d = TheData();
  double ours = 0, theirs = 0;
  int64_t matched = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const int64_t a = Count(d);
    auto t1 = std::chrono::steady_clock::now();
    const int64_t b = d.CountSQLite();
    auto t2 = std::chrono::steady_clock::now();
    if (a != b) {
      state.SkipWithError("the two sides count different rows");
      return;
    }
    matched = a;
    ours += Seconds(t1 - t0);
    theirs += Seconds(t2 - t1);
  }
  const double rows = static_cast<double>(kRows) * static_cast<double>(state.iterations());
  state.counters["rows_per_s"] = rows / ours;
  state.counters["sqlite_rows_per_s"] = rows / theirs;
  state.counters["ratio"] = theirs / ours;
  state.counters["matched"] = static_cast<double>(matched);
}

void BM_FilterBesideSQLite(benchmark::State& state) {
  BesideSQLite(state, [](Data& d) { return d.CountOurs(); });
}
BENCHMARK(BM_FilterBesideSQLite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ViewFilterBesideSQLite(benchmark::State& state) {
  TheData().MakeTable();
  // the view took the same rows when it was made
  if (TheData().view->Count() != TheData().CountSQLite()) {
    state.SkipWithError("the view holds other rows than SQLite counts");
    return;
  }
  BesideSQLite(state, [](Data& d) { return d.CountView(); });
}
BENCHMARK(BM_ViewFilterBesideSQLite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseFilter(benchmark::State& state) {
  IRef<IExpressionProvider> provider(new TRowsProvider(TheData().rows));
  for (auto _ : state)
    benchmark::DoNotOptimize(ParseExpression(kFilter, provider));
}
BENCHMARK(BM_ParseFilter);

} // namespace

BENCHMARK_MAIN();
