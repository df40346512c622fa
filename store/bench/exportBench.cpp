// Exports a 1M-row view of market columns (code, Cyrillic name, prices, volumes, a date-time, a
// Boolean) to a file under $TMPDIR in each format. Counter rows_per_s: view rows walked per second;
// written_rows and written_rows_per_s: rows that reached the file (Excel stops at 65,535 data rows;
// the rest are walked and dropped, so compare its written_rows_per_s with the others' rows_per_s).
// The delimited text also runs beside SQLite writing the same rows as the sqlite3 shell's ".mode csv"
// does (an in-memory copy, every value read as text, quoted where it must be, buffered writes):
// "ratio" = SQLite's time / ours, above 1: ours is faster. The copy keeps its date-times as ready
// text, so SQLite formats no dates.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Variant.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "store/export/VekExport.DBase.h"
#include "store/export/VekExport.Excel.h"
#include "store/export/VekExport.Text.h"
#include "store/export/VekExport.Xml.h"
#include "tests/support/SqliteReference.h"

namespace {

// The fill loop, the SQLite copy and the rate counters all use this count, and Run skips its
// benchmark unless the view holds exactly this many rows.
constexpr int32_t kRows = 1000000;

// One data set shared by all the benchmarks: the constructor fills the table, makes a view over it
// and creates the output folder, and the destructor undoes this. The store holds the table, so
// Table and View are plain pointers that are valid only while Store (and OwnViews, if set) lives.
struct Market {
  std::unique_ptr<TVekStore> Store;
  TVekTable* Table = nullptr;
  TVekView* View = nullptr;
  // Stays null when the table type has a view list of its own; see MakeView.
  std::unique_ptr<TVekViewList> OwnViews;
  // Empty when the folder could not be created, which Run tests before it exports.
  std::string Dir;

  Market() {
    Store = std::make_unique<TVekStore>("ExportBench");
    Table = new TVekTable("Securities");
    Store->AddTable(Table);
    Table->SetCaption("Инструменты");
    Table->Columns()->Add("SECID", dtAnsiString)->SetLength(12);
    Table->Columns()->Add("SHORTNAME", dtAnsiString)->SetLength(30);
    TVekColumn* c = Table->Columns()->Add("LAST", dtDouble);
    c->Decimals = 2;
    c = Table->Columns()->Add("WAPRICE", dtDouble);
    c->Decimals = 4;
    c = Table->Columns()->Add("PREVPRICE", dtCurrency);
    c->Decimals = 2;
    Table->Columns()->Add("VOLTODAY", dtInt64);
    Table->Columns()->Add("VALTODAY", dtDouble);
    Table->Columns()->Add("NUMTRADES", dtInt32);
    Table->Columns()->Add("UPDATETIME", dtDateTime);
    Table->Columns()->Add("ACTIVE", dtBoolean);
    const char* names[] = {"Сурабанк ао", "Горнгаз", "ЛАДОЙЛ", "Нордметал", "Ясофта", "МКС-ао"};
    for (int32_t i = 0; i < kRows; ++i) {
      // The unique_ptr frees the record if setting a value throws. It lets go only after Add has
      // put the record into the table, so the record never has two owners.
      TVekRecord* r = Table->NewRow(false);
      std::unique_ptr<TVekRecord> hold(r);
      r->SetValueN("SECID", "SEC" + std::to_string(i));
      r->SetValueN("SHORTNAME", std::string(names[i % 6]) + " " + std::to_string(i % 1000));
      // Prices cycle with the row number and fit the column's two decimals: row 12345 gives 100 +
      // 2345 * 0.01 = 123.45.
      r->SetValueN("LAST", 100.0 + (i % 10000) * 0.01);
      r->SetValueN("WAPRICE", 100.0 + (i % 77777) * 0.0001);
      r->SetValueN("PREVPRICE", 99.5 + (i % 500) * 0.05);
      r->SetValueN("VOLTODAY", (long long)(i)*1000 + 7);
      r->SetValueN("VALTODAY", i * 1234.5);
      r->SetValueN("NUMTRADES", i % 100000);
      // The whole part is the day and the fraction the time, one second per row: row 43200 gives
      // 46000.5, which is noon. After 86,400 rows the times start again on the same day.
      r->SetValueN("UPDATETIME", Variant::FromDate(46000.0 + (i % 86400) / 86400.0));
      r->SetValueN("ACTIVE", i % 3 != 0);
      Table->Records()->Add(r);
      hold.release();
    }
    View = MakeView(Table);
    std::string tmpl = (std::filesystem::temp_directory_path() / "quellbar-exportbench-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated copy
    // of the template.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (mkdtemp(buf.data())) Dir = buf.data();
  }
  ~Market() {
    std::error_code ec;
    // The error_code overload reports a failed delete in ec instead of throwing out of the
    // destructor.
    if (!Dir.empty()) std::filesystem::remove_all(Dir, ec);
    // The view list was built on a table that the store holds, so it goes first.
    OwnViews.reset();
    Store.reset();
  }
  // The same rows in SQLite, for the delimited-text reference.
  void FillSqlite(TSqliteReference& lite) {
    lite.Exec("CREATE TABLE t (SECID TEXT, SHORTNAME TEXT, LAST REAL, WAPRICE REAL, PREVPRICE REAL, "
              "VOLTODAY INTEGER, VALTODAY REAL, NUMTRADES INTEGER, UPDATETIME TEXT, ACTIVE INTEGER)");
    // One transaction spans all the inserts; otherwise SQLite would commit each row separately.
    lite.Exec("BEGIN");
    sqlite3_stmt* ins = lite.Prepare("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int32_t i = 0; i < kRows; ++i) {
      TVekRecord* r = View->Records().Items(i);
      // The column order here must match both the constructor and CREATE TABLE, since the switch
      // below goes by position. SQLite numbers parameters from 1, hence c + 1.
      for (int c = 0; c < 10; ++c) {
        TVekColumn* col = Table->Columns()->Items(c);
        Variant v = r->ValueC(col);
        switch (c) {
        case 2: case 3: case 4: case 6:
          sqlite3_bind_double(ins, c + 1, v.AsDouble());
          break;
        case 5: case 7: case 9:
          sqlite3_bind_int64(ins, c + 1, v.AsInt64());
          break;
        // Columns 0, 1 and 8 (SECID, SHORTNAME, UPDATETIME) are stored as formatted text.
        default: {
          std::string text = r->Format(col);
          // SQLITE_TRANSIENT makes SQLite take its own copy, because text is destroyed before the
          // statement is stepped.
          sqlite3_bind_text(ins, c + 1, text.data(), int(text.size()), SQLITE_TRANSIENT);
        }
        }
      }
      if (sqlite3_step(ins) != SQLITE_DONE) TSqliteReference::Fail("insert");
      // A stepped statement must be reset before it can be bound again. The old bindings survive
      // the reset, but the next row overwrites all ten.
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    lite.Exec("COMMIT");
  }
  // The choice is made at compile time: a table type with Views() gets the view from that list,
  // any other gets a separate list kept in OwnViews. It has to be a template so that the branch
  // not taken is never compiled for T.
  template <class T> TVekView* MakeView(T* t) {
    if constexpr (requires { t->Views(); }) {
      return t->Views()->Add("All");
    } else {
      OwnViews = std::make_unique<TVekViewList>(t);
      TVekView* v = OwnViews->Add("All");
      OwnViews->StatusChanged();
      return v;
    }
  }
};

Market& Data() {
  // Built on the first call and destroyed at program exit. The benchmarks call Data() before their
  // loops, so the fill is not timed.
  static Market m;
  return m;
}

// Times SaveToFile alone, with one exporter and one path for all iterations. Written is the
// caller's figure for rows that reach the file; it is not measured here.
template <class T> void Run(benchmark::State& state, const char* File, int32_t Written) {
  Market& m = Data();
  if (m.Dir.empty() || m.View->Count() != kRows) {
    state.SkipWithError("no temporary folder or the view is short");
    return;
  }
  auto e = TVekExporter::Create<T>(m.View);
  std::string path = m.Dir + "/" + File;
  for (auto _ : state)
    e->SaveToFile(path);
  // kIsRate divides by the elapsed time of the whole run, so the value must be a total: 3
  // iterations give 3,000,000 rows.
  state.counters["rows_per_s"] =
      benchmark::Counter(double(kRows) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["written_rows"] = Written;
  state.counters["written_rows_per_s"] =
      benchmark::Counter(double(Written) * double(state.iterations()), benchmark::Counter::kIsRate);
  std::error_code ec;
  state.counters["file_MB"] = double(std::filesystem::file_size(path, ec)) / 1e6;
}

// What the sqlite3 shell's ".mode csv" with ".headers on" writes: names, then every value as text,
// quoted when it holds the separator, a quote or a line break.
double SqliteCsvSeconds(TSqliteReference& lite, const std::string& path) {
  // The clock runs from before fopen until after fclose, so the final flush of the stdio buffer
  // counts too.
  auto start = std::chrono::steady_clock::now();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) TSqliteReference::Fail("csv file");
  std::string out;
  out.reserve(1 << 16);
  // Appends one field to out. The scan stops at the first character that forces quoting; inside
  // quotes each quote is doubled, so a"b becomes "a""b".
  auto put = [&](const char* z, int n) {
    bool quote = false;
    for (int i = 0; i < n && !quote; ++i)
      quote = z[i] == ',' || z[i] == '"' || z[i] == '\n' || z[i] == '\r';
    if (!quote) {
      out.append(z, size_t(n));
      return;
    }
    out += '"';
    for (int i = 0; i < n; ++i) {
      if (z[i] == '"') out += '"';
      out += z[i];
    }
    out += '"';
  };
  sqlite3_stmt* q = lite.Prepare("SELECT * FROM t");
  const int cols = sqlite3_column_count(q);
  for (int c = 0; c < cols; ++c) {
    if (c) out += ',';
    const char* name = sqlite3_column_name(q, c);
    put(name, int(std::strlen(name)));
  }
  out += "\r\n";
  while (sqlite3_step(q) == SQLITE_ROW) {
    for (int c = 0; c < cols; ++c) {
      if (c) out += ',';
      const char* z = reinterpret_cast<const char*>(sqlite3_column_text(q, c));
      // A NULL value yields a null pointer and leaves the field empty. The byte count is asked for
      // after the text, since the conversion to text determines it.
      if (z) put(z, sqlite3_column_bytes(q, c));
    }
    out += "\r\n";
    // Flushes above 65,536 - 512 = 65,024 bytes, so a last row of up to 512 bytes still fits the
    // reserved buffer; a longer one merely makes the string grow.
    if (out.size() > (1 << 16) - 512) {
      std::fwrite(out.data(), 1, out.size(), f);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), f);
  sqlite3_finalize(q);
  std::fclose(f);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration runs both writers, so the framework's own time covers the two together. The
// function therefore keeps separate sums and computes the rates from them instead of using
// kIsRate.
void BM_ExportText(benchmark::State& state) {
  Market& m = Data();
  TSqliteReference lite;
  m.FillSqlite(lite);
  auto e = TVekExporter::Create<TVekTextExporter>(m.View);
  const std::string path = m.Dir + "/quotes.csv", reference = m.Dir + "/sqlite.csv";
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    e->SaveToFile(path);
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    theirs += SqliteCsvSeconds(lite, reference);
  }
  state.counters["rows_per_s"] = double(kRows) * double(state.iterations()) / ours;
  state.counters["sqlite_rows_per_s"] = double(kRows) * double(state.iterations()) / theirs;
  // If SQLite takes 3 s in total and the exporter 1.5 s, the ratio is 2.
  state.counters["ratio"] = theirs / ours;
  std::error_code ec;
  state.counters["file_MB"] = double(std::filesystem::file_size(path, ec)) / 1e6;
  state.counters["sqlite_file_MB"] = double(std::filesystem::file_size(reference, ec)) / 1e6;
}
void BM_ExportXml(benchmark::State& state) {
  Run<TVekXmlExporter>(state, "quotes.xml", kRows);
}
void BM_ExportDBase(benchmark::State& state) {
  Run<TVekDBaseExporter>(state, "quotes.dbf", kRows);
}
void BM_ExportExcel(benchmark::State& state) {
  state.SetLabel("Excel stops at 65,535 data rows");
  Run<TVekExcelExporter>(state, "quotes.xls", TVekExcelExporter::MaxDataRows);
}

// UseRealTime bases the kIsRate counters on wall time, so waiting for the disk counts, not just
// CPU time.
BENCHMARK(BM_ExportText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportXml)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportDBase)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportExcel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
