// Live views over a 1M-row keyed table beside SQLite in memory doing the same work in the same run:
// the same six columns, an index for each view's order (a partial index for each filtered view),
// the same batches and the same reads (after every batch 50 rows of each view, every cell as text).
// Each phase reports ours_per_s, sqlite_per_s and ratio (SQLite time / ours over all iterations;
// above 1: ours is faster).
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

// Both sides use the row number as the key, so the keys run from 0 to 999999 without gaps and a
// key drawn below kRows is present after a fill.
constexpr int kRows = 1000000;
// Has to divide kRows exactly: the fill loops run each batch to b + kFillBatch without checking
// the end of the data. Here that makes 100 batches, each followed by a read of the views.
constexpr int kFillBatch = 10000;
constexpr int kUpdates = 100000;
// Has to divide kUpdates for the same reason; 100000 / 1000 gives 100 batches of updates.
constexpr int kUpdateBatch = 1000;
// The SQLite queries spell this number out as LIMIT 50, so the two have to change together or the
// sides read different amounts.
constexpr int kReadRows = 50;
constexpr int kLocates = 10000;
constexpr int kColumns = 6;
constexpr double kBaseTime = 46000.0; // a day in 2025, as a date-time

// The rows as parallel arrays indexed by row number. SecID and Board hold positions in SecIDs and
// Boards, not the texts. The seed is fixed and one generator serves every column, so reordering
// the draws changes the data of every run.
struct Source {
  std::vector<std::string> SecIDs, Boards;
  std::vector<int> SecID, Board, Volume;
  std::vector<double> Price, Time;
  Source() {
    std::mt19937 rng(11);
    const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int i = 0; i < 2000; ++i) {
      std::string s;
      for (int k = 0; k < 4; ++k)
        s += letters[rng() % 26];
      // The number makes each name unique even when the four letters repeat, and keeps it to at
      // most 8 characters, within the column's length of 12.
      SecIDs.push_back(s + std::to_string(i));
    }
    for (int i = 1; i <= 5; ++i)
      Boards.push_back("B" + std::to_string(i));
    for (int i = 0; i < kRows; ++i) {
      SecID.push_back(int(rng() % 2000));
      Board.push_back(int(rng() % 5));
      // Gives 50.00 to 150.00 in steps of 0.01, so "Price > 100" holds for about half of the rows.
      Price.push_back(50 + double(rng() % 10001) / 100);
      // Gives 1 to 1000. "Volume > 500" keeps half of them and one board in five, so the view with
      // both conditions holds about a tenth of the table, some 100000 rows.
      Volume.push_back(1 + int(rng() % 1000));
      // Adds a whole number of milliseconds as a fraction below 1, so every time falls within the
      // same day.
      Time.push_back(kBaseTime + double(rng() % 86400000) / 86400000.0);
    }
  }
};

const Source& Data() {
  // Built on the first call and shared by both fill benchmarks, which call this before their timed
  // loops so that generating the data is not measured.
  static Source s;
  return s;
}

// The updates, drawn once: a random id, a new price and a new volume.
struct Changes {
  // An id can be drawn more than once, and then its last change wins; both sides apply them in the
  // same order. A new price or volume can move a row into or out of the filtered views, while
  // SecID and Time stay as they are.
  std::vector<int> Id, Volume;
  std::vector<double> Price;
  Changes() {
    std::mt19937 rng(5);
    for (int i = 0; i < kUpdates; ++i) {
      Id.push_back(int(rng() % kRows));
      Price.push_back(50 + double(rng() % 10001) / 100);
      Volume.push_back(1 + int(rng() % 1000));
    }
  }
};

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The table's side. Without views the three pointers stay null, so ReadAll is only for an object
// made with WithViews true.
struct Ours {
  std::unique_ptr<TVekTable> Table;
  TVekView* Views[3] = {};
  size_t TextBytes = 0;
  explicit Ours(bool WithViews) {
    Table = std::make_unique<TVekTable>("Quotes");
    Table->Columns()->Add("ID", dtInt32)->SetAllowNull(false);
    Table->Columns()->Add("SecID", dtAnsiString)->SetLength(12);
    Table->Columns()->Add("Board", dtAnsiString)->SetLength(4);
    Table->Columns()->Add("Price", dtDouble);
    Table->Columns()->Add("Volume", dtInt32);
    Table->Columns()->Add("Time", dtDateTime);
    Table->SetPrimaryKey("ID");
    if (!WithViews) return;
    // The views are added while the table is still empty, so the cost of keeping them up to date
    // falls within the fill. Their order here has to match Lite::Reads and the where array in
    // BM_FillWithThreeViews.
    Views[0] = Table->Views()->Add("Expensive", "Price desc", "Price > 100");
    Views[1] = Table->Views()->Add("BySecurity", "SecID, Time desc");
    Views[2] = Table->Views()->Add("Busy", "", "(Board = 'B1') and (Volume > 500)");
  }
  void Insert(const Source& d, int i) {
    // The values follow the order in which the constructor added the columns.
    Table->Insert({i, d.SecIDs[size_t(d.SecID[size_t(i)])], d.Boards[size_t(d.Board[size_t(i)])],
                   d.Price[size_t(i)], d.Volume[size_t(i)], Variant::FromDate(d.Time[size_t(i)])});
  }
  void Read(TVekView* View) {
    // The first batches may leave a filtered view with fewer than 50 rows.
    int32_t n = std::min(View->Count(), kReadRows);
    for (int32_t r = 0; r < n; ++r) {
      TVekRecord* row = View->Records()[r];
      for (int32_t c = 0; c < kColumns; ++c)
        TextBytes += row->Format(c).size();
    }
  }
  void ReadAll() {
    for (TVekView* v : Views)
      Read(v);
  }
};

// SQLite's side, owning the connection and the three read statements. Each statement is prepared
// once and reset after use, so parsing SQL is not part of the repeated reads.
struct Lite {
  sqlite3* Db = nullptr;
  sqlite3_stmt* Reads[3] = {};
  size_t TextBytes = 0;
  explicit Lite(bool WithViews) {
    Check(sqlite3_open(":memory:", &Db));
    Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, secid TEXT, board TEXT, price REAL, volume INTEGER, "
         "time REAL)");
    if (!WithViews) return;
    // SQLite uses a partial index only when the query's WHERE implies the index's own, so this
    // condition has to stay in step with the one in Reads[0]; the same goes for t_busy and
    // Reads[2].
    Exec("CREATE INDEX t_dear ON t (price DESC) WHERE price > 100");
    Exec("CREATE INDEX t_security ON t (secid, time DESC)");
    Exec("CREATE INDEX t_busy ON t (id) WHERE board = 'B1' AND volume > 500");
    Reads[0] = Prepare("SELECT * FROM t WHERE price > 100 ORDER BY price DESC LIMIT 50");
    Reads[1] = Prepare("SELECT * FROM t ORDER BY secid, time DESC LIMIT 50");
    Reads[2] = Prepare("SELECT * FROM t WHERE board = 'B1' AND volume > 500 ORDER BY id LIMIT 50");
  }
  ~Lite() {
    // Statements go before the connection, because sqlite3_close refuses to close while one is
    // still open. Finalizing a null pointer does nothing, which covers an object made without
    // views.
    for (sqlite3_stmt* s : Reads)
      sqlite3_finalize(s);
    sqlite3_close(Db);
  }
  // Ends the whole program on an error, so a failed statement passed through here cannot turn into
  // a good-looking time.
  void Check(int rc) {
    if (rc != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(Db));
      std::abort();
    }
  }
  void Exec(const char* sql) { Check(sqlite3_exec(Db, sql, nullptr, nullptr, nullptr)); }
  // The caller finalizes the result, and has to do so before this object is destroyed.
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    Check(sqlite3_prepare_v2(Db, sql, -1, &s, nullptr));
    return s;
  }
  static void Step(sqlite3_stmt* s) {
    while (sqlite3_step(s) == SQLITE_ROW) {
    }
    // A statement has to be reset before it can be bound and run again.
    sqlite3_reset(s);
  }
  // every cell of every row as text, as a grid shows them
  void Read(sqlite3_stmt* s) {
    while (sqlite3_step(s) == SQLITE_ROW)
      for (int c = 0; c < kColumns; ++c) {
        // Asking for the text first converts numbers to text, so the byte count on the next line
        // is the length of that text.
        sqlite3_column_text(s, c);
        TextBytes += size_t(sqlite3_column_bytes(s, c));
      }
    sqlite3_reset(s);
  }
  void ReadAll() {
    for (sqlite3_stmt* s : Reads)
      Read(s);
  }
  int64_t Count(const char* Where) {
    std::string sql = std::string("SELECT count(*) FROM t WHERE ") + Where;
    sqlite3_stmt* s = Prepare(sql.c_str());
    // The -1 of a failed query equals no view's row count, so the comparison in the fill benchmark
    // reports it.
    int64_t n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    return n;
  }
  // The parameter Reads hides the member of that name here; ReadAll still uses the member, so pass
  // true only for an object made with views.
  void Fill(const Source& d, bool Reads) {
    sqlite3_stmt* ins = Prepare("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)");
    for (int b = 0; b < kRows; b += kFillBatch) {
      // One transaction per batch, so SQLite does not pay for a commit on every row.
      Exec("BEGIN");
      for (int i = b; i < b + kFillBatch; ++i) {
        const std::string& secid = d.SecIDs[size_t(d.SecID[size_t(i)])];
        const std::string& board = d.Boards[size_t(d.Board[size_t(i)])];
        sqlite3_bind_int(ins, 1, i);
        // SQLITE_STATIC makes SQLite keep the pointer instead of copying. That holds because the
        // strings belong to Source and outlive the step.
        sqlite3_bind_text(ins, 2, secid.data(), int(secid.size()), SQLITE_STATIC);
        sqlite3_bind_text(ins, 3, board.data(), int(board.size()), SQLITE_STATIC);
        sqlite3_bind_double(ins, 4, d.Price[size_t(i)]);
        sqlite3_bind_int(ins, 5, d.Volume[size_t(i)]);
        sqlite3_bind_double(ins, 6, d.Time[size_t(i)]);
        Step(ins);
      }
      Exec("COMMIT");
      if (Reads) ReadAll();
    }
    sqlite3_finalize(ins);
  }
};

// Built by the fill benchmark and used by the ones after it.
std::unique_ptr<Ours> gOurs;
std::unique_ptr<Lite> gLite;

// Times summed over every iteration of a phase.
struct Totals {
  // Seconds. Inside this struct the names mean these fields, not the types Ours and Lite.
  double Ours = 0, Lite = 0;
};

// The ratio does not depend on the count: 2 s for ours and 6 s for SQLite give 3 whatever the
// phase counts.
void Report(benchmark::State& state, const Totals& t, double countPerIteration) {
  double count = countPerIteration * double(state.iterations());
  state.counters["ours_per_s"] = count / t.Ours;
  state.counters["sqlite_per_s"] = count / t.Lite;
  state.counters["ratio"] = t.Lite / t.Ours;
}

void BM_FillWithThreeViews(benchmark::State& state) {
  const Source& d = Data();
  Totals t;
  for (auto _ : state) {
    // Both old databases are freed before the first clock reading, so neither side's time includes
    // the teardown.
    gOurs.reset();
    gLite.reset();
    auto t0 = Clock::now();
    gOurs = std::make_unique<Ours>(true);
    for (int b = 0; b < kRows; b += kFillBatch) {
      for (int i = b; i < b + kFillBatch; ++i)
        gOurs->Insert(d, i);
      gOurs->ReadAll();
    }
    auto t1 = Clock::now();
    gLite = std::make_unique<Lite>(true);
    gLite->Fill(d, true);
    auto t2 = Clock::now();
    t.Ours += Seconds(t0, t1);
    t.Lite += Seconds(t1, t2);
    // Checked after t2, so the check costs neither side anything.
    if (gOurs->Table->PrimaryView()->Count() != kRows) state.SkipWithError("the table lost rows");
  }
  // both sides select the same rows
  const char* where[3] = {"price > 100", "1", "board = 'B1' AND volume > 500"};
  for (int v = 0; v < 3; ++v)
    if (gOurs->Views[v]->Count() != gLite->Count(where[v])) state.SkipWithError("a view holds other rows");
  Report(state, t, kRows);
}

void BM_UpdatesWithLiveViews(benchmark::State& state) {
  // Drawn before the loop starts, outside the measured time.
  static const Changes c;
  // Columns are looked up by name once, leaving only the key search and the edit inside the loop.
  TVekColumn* price = gOurs->Table->Columns()->Names("Price");
  TVekColumn* volume = gOurs->Table->Columns()->Names("Volume");
  TVekTableRecordList* rows = gOurs->Table->Records();
  sqlite3_stmt* up = gLite->Prepare("UPDATE t SET price = ?, volume = ? WHERE id = ?");
  Totals t;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int b = 0; b < kUpdates; b += kUpdateBatch) {
      for (int i = b; i < b + kUpdateBatch; ++i) {
        // Every id is below kRows and no phase deletes rows, so the record is there.
        TVekRecord* r = rows->Find({c.Id[size_t(i)]});
        // Both values are set between one Edit and one Post, as a single UPDATE sets both columns.
        r->Edit();
        r->SetValueC(price, c.Price[size_t(i)]);
        r->SetValueC(volume, c.Volume[size_t(i)]);
        r->Post();
      }
      gOurs->ReadAll();
    }
    auto t1 = Clock::now();
    for (int b = 0; b < kUpdates; b += kUpdateBatch) {
      gLite->Exec("BEGIN");
      for (int i = b; i < b + kUpdateBatch; ++i) {
        sqlite3_bind_double(up, 1, c.Price[size_t(i)]);
        sqlite3_bind_int(up, 2, c.Volume[size_t(i)]);
        sqlite3_bind_int(up, 3, c.Id[size_t(i)]);
        Lite::Step(up);
      }
      gLite->Exec("COMMIT");
      gLite->ReadAll();
    }
    auto t2 = Clock::now();
    t.Ours += Seconds(t0, t1);
    t.Lite += Seconds(t1, t2);
  }
  sqlite3_finalize(up);
  Report(state, t, kUpdates);
}

// Times an order that neither side has yet: a new view against a new index, each followed by
// reading the first 50 rows. With about 1000 rows to each volume the sides may show different rows
// among equals, so only the view's count is checked.
void BM_ResortAsNewView(benchmark::State& state) {
  Totals t;
  for (auto _ : state) {
    auto t0 = Clock::now();
    TVekView* v = gOurs->Table->Views()->Add("ByVolume", "Volume desc");
    gOurs->Read(v);
    auto t1 = Clock::now();
    gLite->Exec("CREATE INDEX t_volume ON t (volume DESC)");
    sqlite3_stmt* q = gLite->Prepare("SELECT * FROM t ORDER BY volume DESC LIMIT 50");
    gLite->Read(q);
    sqlite3_finalize(q);
    auto t2 = Clock::now();
    t.Ours += Seconds(t0, t1);
    t.Lite += Seconds(t1, t2);
    if (v->Count() != kRows) state.SkipWithError("the view lost rows");
    // Assigned rather than summed, so with several iterations this and the two counters below keep
    // the last one.
    state.counters["ours_s"] = Seconds(t0, t1);
    // the view's own split: taking the rows, then sorting them
    state.counters["take_s"] = double(v->Stats().LastFilter) / 1e9;
    state.counters["sort_s"] = double(v->Stats().LastSort) / 1e9;
    state.PauseTiming();
    // Removed again so that the next iteration can add the same names and build from nothing.
    gOurs->Table->Views()->Remove(v);
    gLite->Exec("DROP INDEX t_volume");
    state.ResumeTiming();
  }
  Report(state, t, kRows);
}

void BM_LocateByKey(benchmark::State& state) {
  std::mt19937 rng(9);
  std::vector<int> at(kLocates);
  for (int i = 0; i < kLocates; ++i)
    at[size_t(i)] = int(rng() % kRows);
  TVekView* primary = gOurs->Table->PrimaryView();
  sqlite3_stmt* q = gLite->Prepare("SELECT * FROM t WHERE id = ?");
  Totals t;
  for (auto _ : state) {
    int64_t hits = 0, liteHits = 0;
    auto t0 = Clock::now();
    for (int i = 0; i < kLocates; ++i) {
      int32_t p = primary->Find({at[size_t(i)]});
      // Fetches the record as well as its position, since the SQLite side also steps onto the row.
      if (p >= 0 && primary->Records()[p]) ++hits;
    }
    auto t1 = Clock::now();
    for (int i = 0; i < kLocates; ++i) {
      sqlite3_bind_int(q, 1, at[size_t(i)]);
      while (sqlite3_step(q) == SQLITE_ROW)
        ++liteHits;
      sqlite3_reset(q);
    }
    auto t2 = Clock::now();
    t.Ours += Seconds(t0, t1);
    t.Lite += Seconds(t1, t2);
    if (hits != kLocates || liteHits != kLocates) state.SkipWithError("a key was not found");
  }
  sqlite3_finalize(q);
  Report(state, t, kLocates);
  // the reads of every phase, so that neither side's text is optimised away
  state.counters["text_MB"] = double(gOurs->TextBytes + gLite->TextBytes) / 1e6;
}

// The same fill without views or reads beside SQLite with only its primary key: what the table
// itself costs.
void BM_FillTableOnly(benchmark::State& state) {
  const Source& d = Data();
  Totals t;
  for (auto _ : state) {
    auto t0 = Clock::now();
    {
      // The block ends the table's life before SQLite starts. Its time is taken before the closing
      // brace, and the benchmark's own timer is paused there too, so destruction is left out.
      Ours o(false);
      for (int i = 0; i < kRows; ++i)
        o.Insert(d, i);
      t.Ours += Seconds(t0, Clock::now());
      state.PauseTiming();
    }
    state.ResumeTiming();
    auto t1 = Clock::now();
    // Opening the database and creating its table count, as building the table does on the other
    // side.
    Lite l(false);
    l.Fill(d, false);
    t.Lite += Seconds(t1, Clock::now());
  }
  Report(state, t, kRows);
}

BENCHMARK(BM_FillTableOnly)->Iterations(1)->Unit(benchmark::kMillisecond);
// Has to run before the three benchmarks below, which use the filled pair; benchmarks run in the
// order they are registered, and a filter that selects any of those three has to select this one
// too.
BENCHMARK(BM_FillWithThreeViews)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdatesWithLiveViews)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResortAsNewView)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocateByKey)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
