// The database publisher on a 20-column view, into PostgreSQL (a private server started here, as the
// tests do) and SQLite: a full reload of 100,000 rows and 100 bulk updates of 1,000 rows; beside them the
// floor: the same rows through the same driver as one prepared INSERT with parameter arrays of 1,000
// rows in one transaction. Ratios are publisher rows per second / floor rows per second.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "export/RTADO.h"
#include "platform/ado/tests/DbServers.h"
#include "platform/rtl/RtlString.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"

namespace {

// Rows must stay a multiple of Batch, since the floor sends full arrays only. Bulks * Batch equals
// Rows, so the bulk updates touch each row exactly once.
constexpr int32_t Rows = 100000, Batch = 1000, Bulks = 100;
// With the key column "No" this makes 1 + 9 + 5 + 5 = 20 columns.
constexpr int Ints = 9, Doubles = 5, Texts = 5;
using TClock = std::chrono::steady_clock;

double Seconds(TClock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The column order and names must match those of TSource: the floor inserts by position, the
// publisher is given the source's names. The names are quoted because PostgreSQL folds unquoted
// ones to lower case.
std::string Ddl(const std::string& table) {
  std::string s = "CREATE TABLE " + table + " (\"No\" INTEGER PRIMARY KEY";
  for (int i = 0; i < Ints; ++i)
    s += ", \"I" + std::to_string(i) + "\" BIGINT";
  for (int i = 0; i < Doubles; ++i)
    s += ", \"D" + std::to_string(i) + "\" DOUBLE PRECISION";
  for (int i = 0; i < Texts; ++i)
    s += ", \"S" + std::to_string(i) + "\" VARCHAR(20)";
  return s + ")";
}

// Stays well inside the 20 characters of the text columns: the largest call here, row 99,999 with
// column 4 + 100, gives "t700097".
std::string Text(int32_t row, int col) {
  return "t" + std::to_string(row * 7 + col);
}

class TDatasets : public TRtdDatasetFactory {
public:
  explicit TDatasets(TVekView* v) : View(v) {}
  // Every binding leads to the same view; the string just labels the dataset.
  TRtdDataset* CreateDataset(const std::string& b) override {
    auto* d = new TRtdDataset(b);
    d->SetSource(View);
    return d;
  }
  TVekView* View;
};

struct TSource {
  std::unique_ptr<TVekStore> Store = std::make_unique<TVekStore>("DbBench");
  TVekTable* Table = new TVekTable("Wide");
  TVekView* View;
  TSource() {
    SetAnsiCodePage(1251);
    Store->AddTable(Table);
    // "No" comes first and takes index 0; Fill relies on it by writing the other columns from
    // index 1 on.
    Table->Columns()->Add("No", dtInt32)->SetAllowNull(false);
    for (int i = 0; i < Ints; ++i)
      Table->Columns()->Add("I" + std::to_string(i), dtInt64);
    for (int i = 0; i < Doubles; ++i)
      Table->Columns()->Add("D" + std::to_string(i), dtDouble);
    for (int i = 0; i < Texts; ++i)
      Table->Columns()->Add("S" + std::to_string(i), dtAnsiString)->SetLength(20);
    Table->SetPrimaryKey("No");
    View = Table->Views()->Add("All");
    for (int32_t r = 0; r < Rows; ++r) {
      TVekRecord* rec = Table->NewRow(false);
      Fill(rec, r, 0);
      rec->SetValueN("No", r);
      Table->Records()->Add(rec);
    }
  }
  // Writes all columns but the key. A different salt changes every one of these values, so an
  // update with a new salt leaves no column as it was. Row 2 with salt 0 has I0 = 62, D0 = 0.5 and
  // S0 = "t14"; with salt 1 it has 63, 1.5 and "t15".
  static void Fill(TVekRecord* rec, int32_t r, int salt) {
    for (int i = 0; i < Ints; ++i)
      rec->SetValueI(1 + i, (long long)(r * 31LL + i + salt));
    for (int i = 0; i < Doubles; ++i)
      rec->SetValueI(1 + Ints + i, r / 4.0 + i + salt);
    for (int i = 0; i < Texts; ++i)
      rec->SetValueI(1 + Ints + Doubles + i, Text(r, i + salt));
  }
};

// The floor: parameter arrays of Batch rows, column-wise, one transaction.
double FloorSeconds(const std::string& connection, const std::string& table) {
  SQLHENV env;
  SQLHDBC dbc;
  SQLHSTMT st;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connection.c_str(), SQL_NTS, nullptr, 0,
                                      nullptr, SQL_DRIVER_NOPROMPT)))
    throw std::runtime_error("floor: cannot connect");
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
  std::string sql = "INSERT INTO " + table + " VALUES (?";
  for (int i = 1; i < 1 + Ints + Doubles + Texts; ++i)
    sql += ", ?";
  sql += ")";
  std::vector<SQLINTEGER> no(Batch);
  std::vector<std::vector<SQLBIGINT>> ints(Ints, std::vector<SQLBIGINT>(Batch));
  std::vector<std::vector<double>> dbls(Doubles, std::vector<double>(Batch));
  // 21 bytes per text: 20 characters and the terminating zero. The same 21 is the buffer length
  // given at binding, by which the driver steps from row to row.
  std::vector<std::vector<char>> texts(Texts, std::vector<char>(Batch * 21));
  // SQL_NTS tells the driver to find each text's end by its terminating zero.
  std::vector<std::vector<SQLLEN>> lens(Texts, std::vector<SQLLEN>(Batch, SQL_NTS));
  auto start = TClock::now();
  SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
  SQLPrepare(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
  SQLSetStmtAttr(st, SQL_ATTR_PARAM_BIND_TYPE, (SQLPOINTER)SQL_PARAM_BIND_BY_COLUMN, 0);
  // One SQLExecute now takes Batch rows from the bound arrays, so the 100,000 rows need 100 calls.
  SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)(intptr_t)Batch, 0);
  SQLUSMALLINT p = 1;
  // The driver keeps these addresses and reads them at each execute. The vectors must therefore
  // not be resized from here on; the loop below refills them in place.
  SQLBindParameter(st, p++, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, no.data(), 0, nullptr);
  for (auto& v : ints)
    SQLBindParameter(st, p++, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, v.data(), 0, nullptr);
  for (auto& v : dbls)
    SQLBindParameter(st, p++, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, v.data(), 0, nullptr);
  for (int i = 0; i < Texts; ++i)
    SQLBindParameter(st, p++, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, texts[i].data(), 21,
                     lens[i].data());
  for (int32_t base = 0; base < Rows; base += Batch) {
    for (int32_t k = 0; k < Batch; ++k) {
      int32_t r = base + k;
      no[k] = r;
      for (int i = 0; i < Ints; ++i)
        ints[i][k] = r * 31LL + i;
      for (int i = 0; i < Doubles; ++i)
        dbls[i][k] = r / 4.0 + i;
      for (int i = 0; i < Texts; ++i)
        snprintf(&texts[i][size_t(k) * 21], 21, "%s", Text(r, i).c_str());
    }
    if (!SQL_SUCCEEDED(SQLExecute(st))) throw std::runtime_error("floor: insert failed");
  }
  // The commit belongs to the timed part, as autocommit is off and the inserts are not durable
  // before it.
  SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);
  double s = Seconds(TClock::now() - start);
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return s;
}

// Measures one database: argument 1 takes PostgreSQL, 0 a SQLite file that lives as long as this
// call.
void Publish(benchmark::State& state) {
  bool pg = state.range(0) == 1;
  std::unique_ptr<dbtest::SqliteFile> lite;
  if (!pg) lite = std::make_unique<dbtest::SqliteFile>();
  std::string connection = pg ? dbtest::Pg().ConnectionString() : lite->ConnectionString();
  auto sql = [&](const std::string& s) { return pg ? dbtest::Pg().Psql(s) : lite->Sql(s); };
  InitializeRtde();
  // Declared before the manager and so destroyed after it: the factory's datasets point to this
  // source's view.
  TSource source;
  TRtdManager manager;
  manager.DatasetFactory = IRef<IRtdDatasetFactory>(new TDatasets(source.View));
  for (auto _ : state) {
    // Fresh, empty tables for both sides; the time for this is not counted.
    sql("DROP TABLE IF EXISTS wide; DROP TABLE IF EXISTS floor");
    sql(Ddl("wide"));
    sql(Ddl("floor"));
    auto* p = TRtdPublisher::Create<TRtdAdoPublisher>(&manager, "Wide");
    TRtdAdoSettings s;
    s.SetConnection(connection);
    s.SetTableName("wide");
    s.SetClearBefore(true);
    TStringList cols;
    for (int32_t i = 0; i < source.Table->Columns()->Count(); ++i)
      cols.Add(source.Table->Columns()->Items(i)->Name());
    s.SetColumnMap(cols);
    p->SetSettings(s);
    // The settings are complete by now, so the clock covers Activate alone.
    auto t0 = TClock::now();
    p->Activate(true);
    double reload = Seconds(TClock::now() - t0);
    // The status tells whether the load worked. After SkipWithError the loop must be left, or the
    // rates would be computed from a failed run.
    if (p->Status() != stActive) {
      state.SkipWithError(p->Reason().c_str());
      break;
    }
    t0 = TClock::now();
    for (int b = 0; b < Bulks; ++b) {
      source.Table->FreezeControls();
      // Bulk 0 starts at row 0 and bulk 99 at row 99,000. As Rows is a multiple of Batch, first +
      // Batch never passes the end.
      int32_t first = (b * Batch) % Rows;
      for (int32_t r = first; r < first + Batch; ++r) {
        TVekRecord* rec = source.View->Records()[r];
        rec->Edit();
        // The salt starts at 1, as 0 would write back the loaded values.
        TSource::Fill(rec, r, b + 1);
        rec->Post();
      }
      source.Table->UnlockControls();
    }
    double bulk = Seconds(TClock::now() - t0);
    if (p->Status() != stActive) {
      state.SkipWithError(p->Reason().c_str());
      break;
    }
    TRtdPublisher::Free(p);
    // Runs after the publisher is freed and on a connection of its own, into a table of its own.
    double floor = FloorSeconds(connection, "floor");
    // The reported time is the sum of the three measured spans; the counters below tell them
    // apart.
    state.SetIterationTime(reload + bulk + floor);
    double floorRate = Rows / floor;
    state.counters["reload_rows_per_s"] = Rows / reload;
    state.counters["bulk_rows_per_s"] = Bulks * Batch / bulk;
    state.counters["floor_rows_per_s"] = floorRate;
    // A reload of 2 s is 50,000 rows per second; against a floor of 1 s, or 100,000 rows per
    // second, the ratio is 0.5.
    state.counters["reload_ratio"] = (Rows / reload) / floorRate;
    state.counters["bulk_ratio"] = (Bulks * Batch / bulk) / floorRate;
  }
  state.SetLabel(pg ? "PostgreSQL" : "SQLite");
}

} // namespace

// UseManualTime makes the benchmark take the time from SetIterationTime instead of its own clock.
BENCHMARK(Publish)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
