// A compiled row filter of four conditions (an Int32 range, a text contains, a value list, a Fixed bound)
// over a million rows, beside the same predicate through the store's expression filter of a view and
// through SQLite's SELECT count(*) on an in-memory copy. Counters: rows per second of each side and the
// ratios (their time / ours, above 1 is faster). Then one enabler update pass over 50 actions with
// 100,000 selected rows, first (filters compiled, every row tested) and repeated (answers kept).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "tests/support/SqliteReference.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "grid/action/VekAction.Enabler.h"
#include "grid/action/VekFilter.h"
#include "grid/action/tests/ActionTestSupport.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "store/values/FixedVariant.h"

namespace {

// The enabler benchmark picks rows up to index 699,993, so this must stay above that number.
constexpr int kRows = 1000000;
// The predicate exists three times: here, in kQuery and as the parameters built in Data. Change
// all three together, or the counts differ and BM_CompiledFilter stops with an error. Pos takes
// the searched text first, while SQLite's instr takes it second.
constexpr const char* kExpression = "(QTY >= 100) and (QTY <= 5000) and (Pos('OIL', NAME) > 0) and "
                                    "((BOARD = 'TQBR') or (BOARD = 'SMAL') or (BOARD = 'EQOB')) and (PRICE < 500)";
constexpr const char* kQuery = "SELECT count(*) FROM t WHERE QTY BETWEEN 100 AND 5000 AND instr(NAME, 'OIL') > 0 "
                               "AND BOARD IN ('TQBR', 'SMAL', 'EQOB') AND PRICE < 500";

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Holds the same rows twice, in the table and in SQLite, with the three forms of the predicate
// ready to run. Members are destroyed in reverse order, so the filter goes before the table it was
// built on.
struct Data {
  std::unique_ptr<TVekTable> table = std::make_unique<TVekTable>("Trades");
  std::vector<TVekRecord*> rows;
  TVekParams params;
  std::unique_ptr<TParamsFilter> filter;
  TVekView* view = nullptr;
  TSqliteReference lite;
  // Initialized from lite, so it must be declared after it.
  sqlite3* db = lite.Db;

  Data() {
    table->Columns()->Add("QTY", dtInt32);
    table->Columns()->Add("NAME", dtAnsiString)->SetLength(24);
    table->Columns()->Add("BOARD", dtAnsiString)->SetLength(4);
    table->Columns()->Add("PRICE", dtFixed);
    const char* boards[] = {"TQBR", "SMAL", "EQOB", "TQTF", "FQBR", "TQIF"};
    const char* words[] = {"OIL", "GAS", "BANK", "METAL", "POWER", "TELECOM", "RETAIL", "COAL"};
    // A fixed seed repeats the same number sequence on every run, so timings of different runs are
    // comparable.
    std::mt19937_64 rng(11);
    Exec("CREATE TABLE t (QTY INTEGER, NAME TEXT, BOARD TEXT, PRICE REAL)");
    // One transaction around all inserts spares SQLite a commit for each row.
    Exec("BEGIN");
    sqlite3_stmt* ins = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?)", -1, &ins, nullptr));
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
      // Quantities run from 0 to 9999, so about 49% lie in the range. About 23% of the names
      // contain OIL, half of the boards are listed and half of the prices are below 500, which
      // leaves roughly 28,700 matching rows.
      const int qty = int(rng() % 10000);
      // The longest name, such as "TELECOM TELECOM 99", has 18 characters and fits the column
      // length of 24.
      const std::string name = std::string(words[rng() % 8]) + " " + words[rng() % 8] + " " + std::to_string(rng() % 100);
      const char* board = boards[rng() % 6];
      const int64_t cents = int64_t(rng() % 100000);
      rows.push_back(table->Insert({qty, name, board, FixedToVar(TFixed(cents, 2))}));
      sqlite3_bind_int(ins, 1, qty);
      // SQLITE_TRANSIENT makes SQLite copy the name, which lives for one pass of the loop only.
      // The board is a string literal, so SQLITE_STATIC can skip the copy.
      sqlite3_bind_text(ins, 2, name.data(), int(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 3, board, -1, SQLITE_STATIC);
      // SQLite holds the price as a double. The limit stays exact: 50000 cents become 500.0, which
      // fails "< 500" just as the Fixed value does.
      sqlite3_bind_double(ins, 4, double(cents) / 100.0);
      if (sqlite3_step(ins) != SQLITE_DONE) TSqliteReference::Fail("insert");
      // A stepped statement must be reset before new values can be bound to it.
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    Exec("COMMIT");

    // The value is the lower bound of "between" and the addon the upper one.
    TVekParam* qty = params.Add("QTY", Variant(100));
    qty->SetRelation(prBW);
    qty->SetAddon(Variant(5000));
    params.Add("NAME", Variant("OIL"))->SetRelation(prCS);
    // The entries are added after the parameter has its value, because setting a value empties the
    // list.
    TVekParam* board = params.Add("BOARD", Variant());
    for (const char* b : {"TQBR", "SMAL", "EQOB"}) board->Items().Add()->SetValue(Variant(b));
    // 50000 with two decimals is 500.00.
    params.Add("PRICE", FixedToVar(TFixed(50000, 2)))->SetRelation(prLT);
    filter = std::make_unique<TParamsFilter>(table.get());
    filter->Setup(&params);
    view = table->Views()->Add("Filtered", "", kExpression);
  }
  void Check(int rc) { lite.Check(rc); }
  void Exec(const char* sql) { lite.Exec(sql); }

  // Walks the same vector in the same order as CountExpression, so the two timings differ only in
  // the test applied to each record.
  int64_t CountFilter() {
    int64_t n = 0;
    for (TVekRecord* r : rows) n += filter->Match(r);
    return n;
  }
  int64_t CountExpression() {
    int64_t n = 0;
    for (TVekRecord* r : rows) n += view->Accept(r);
    return n;
  }
  int64_t CountSQLite() { return lite.Count(kQuery); }
};

// Built on the first call and shared by both benchmarks. They call it before their timed loop, so
// filling a million rows is not measured.
Data& TheData() {
  static Data data;
  return data;
}

void BM_CompiledFilter(benchmark::State& state) {
  Data& d = TheData();
  double ours = 0, expr = 0, lite = 0;
  int64_t matched = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const int64_t a = d.CountFilter();
    auto t1 = std::chrono::steady_clock::now();
    const int64_t b = d.CountExpression();
    auto t2 = std::chrono::steady_clock::now();
    const int64_t c = d.CountSQLite();
    auto t3 = std::chrono::steady_clock::now();
    // Ratios mean nothing unless all sides do the same work, so a differing count ends the
    // benchmark.
    if (a != b || a != c) {
      std::fprintf(stderr, "filter %lld, expression %lld, sqlite %lld\n", (long long)a, (long long)b, (long long)c);
      state.SkipWithError("the three sides count different rows");
      return;
    }
    matched = a;
    ours += Seconds(t1 - t0);
    expr += Seconds(t2 - t1);
    lite += Seconds(t3 - t2);
  }
  // Times are summed over all iterations, so the row count is multiplied by them too. If ours
  // takes 0.02 s and the expression 0.1 s, ratio_expression is 5.
  const double rows = double(kRows) * double(state.iterations());
  state.counters["rows_per_s"] = rows / ours;
  state.counters["expression_rows_per_s"] = rows / expr;
  state.counters["sqlite_rows_per_s"] = rows / lite;
  state.counters["ratio_expression"] = expr / ours;
  state.counters["ratio_sqlite"] = lite / ours;
  state.counters["matched"] = double(matched);
}
BENCHMARK(BM_CompiledFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

// 50 actions enabled by rules on a browser with 100,000 selected rows.
void BM_EnablerPass(benchmark::State& state) {
  Data& d = TheData();
  TFakeBrowser browser("actTrades", d.table.get());
  // Takes every seventh row, so the selection is spread over the table and not one block at its
  // start.
  for (int i = 0; i < 100000; ++i) browser.Selection.Append(d.rows[size_t(i) * 7]);
  browser.Current = d.rows[0];
  std::vector<TVekContextAction*> actions;
  for (int i = 0; i < 50; ++i) {
    auto* enabler = new TVekActionEnabler(&browser);
    TVekEnablerItem* item = enabler->Items().Add();
    // The source has the same code as the fake browser above.
    item->Sources().Add("actTrades");
    item->Options = TActivatorOptions{aoMultiRecords};
    item->Filters().SetEnabled(true);
    item->Filters().Add("QTY", Variant(-1 - i))->SetRelation(prGT); // every row matches: all are tested
    auto* a = new TVekContextAction(&browser);
    a->SetActivator(enabler);
    actions.push_back(a);
  }
  double first = 0, repeated = 0;
  int n = 0;
  for (auto _ : state) {
    // All actions get the bound -1 in the first round, -2 in the second and so on. The changed
    // bound calls for new answers, while every quantity, being at least 0, still matches. This
    // happens before t0 and is not timed.
    for (TVekContextAction* a : actions) a->Activator()->Items().Items(0)->Filters().Items(0)->SetValue(Variant(-1 - n));
    auto t0 = std::chrono::steady_clock::now();
    TVekActionUpdater::Instance().UpdateActions();
    auto t1 = std::chrono::steady_clock::now();
    // Nothing changes between the two calls, so this one measures the kept answers.
    TVekActionUpdater::Instance().UpdateActions();
    auto t2 = std::chrono::steady_clock::now();
    for (TVekContextAction* a : actions)
      if (!a->Enabled()) {
        state.SkipWithError("an action stayed disabled");
        return;
      }
    first += Seconds(t1 - t0);
    repeated += Seconds(t2 - t1);
    ++n;
  }
  // Averages per round, converted from seconds to milliseconds.
  state.counters["first_pass_ms"] = first * 1000 / n;
  state.counters["repeated_pass_ms"] = repeated * 1000 / n;
  state.counters["memo_speedup"] = first / repeated; // the kept answers against a first pass, not a reference
}
// With five fixed iterations the bounds run from -1 to -5.
BENCHMARK(BM_EnablerPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
  // Must be set before QApplication is constructed, which picks the platform plugin. "offscreen"
  // lets the benchmark run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
