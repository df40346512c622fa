/*
 * Exercises the ADO layer against real databases: a SQLite file and a PostgreSQL server, both
 * supplied by the fixtures of DbServers.h. Several tests run one body over both drivers and keep
 * the differing expectations in a table or a flag. The helpers below turn schema rowsets into
 * plain containers, and stored data is read back through the fixtures' own Sql and Psql calls, not
 * through the layer under test. The tests of parameter and connection string parsing need no
 * database.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "DbServers.h"
#include "platform/ado/ADODB.h"
#include "platform/rtl/DateTime.h"

using namespace dbtest;

namespace {

// The length stays a Variant because it is null for columns that are not text.
struct Column {
  int32_t type;
  Variant length;
  bool nullable;
};

// Maps column name to its description for one table. The check on TABLE_NAME in each row catches a
// lookup that also returns columns of another table. An empty schema restricts nothing, and
// columns of the same name from several schemas would then share one entry.
std::map<std::string, Column> Columns(TADOConnection& c, const std::string& schema,
                                      const std::string& table) {
  std::map<std::string, Column> out;
  auto rs = c.OpenSchema(siColumns, {Variant::MakeNull(), Variant(schema), Variant(table)});
  for (rs->First(); !rs->Eof(); rs->Next()) {
    EXPECT_EQ(rs->FieldByName("TABLE_NAME").AsString(), table);
    out[rs->FieldByName("COLUMN_NAME").AsString()] = {rs->FieldByName("DATA_TYPE").AsInteger(),
                                                      rs->FieldByName("CHARACTER_MAXIMUM_LENGTH"),
                                                      rs->FieldByName("IS_NULLABLE").AsBoolean()};
  }
  return out;
}

std::vector<std::string> Tables(TADOConnection& c, const std::string& schema, const std::string& table) {
  std::vector<std::string> out;
  auto rs = c.OpenSchema(siTables, {Variant::MakeNull(),
                                    schema.empty() ? Variant::MakeNull() : Variant(schema), Variant(table)});
  for (rs->First(); !rs->Eof(); rs->Next())
    out.push_back(rs->FieldByName("TABLE_NAME").AsString());
  return out;
}

// Returns "?" when the rowset has no QUOTE row, so that the caller's comparison fails visibly.
std::string Quote(TADOConnection& c) {
  auto rs = c.OpenSchema(siDBInfoLiterals);
  for (rs->First(); !rs->Eof(); rs->Next())
    if (rs->FieldByName("LITERALNAME").AsString() == "QUOTE")
      return rs->FieldByName("LITERALVALUE").AsString();
  return "?";
}

} // namespace

// Runs the same checks on both drivers; simple and quoted are the values expected for the two case
// sensitivity properties, which differ between the databases.
TEST(AdoConnection, FeaturesOfBothDrivers) {
  SqliteFile lite;
  struct Case {
    std::string cs;
    int32_t simple, quoted;
    std::string dbms;
  } cases[] = {{lite.ConnectionString(), 8, 8, "SQLite"}, {Pg().ConnectionString(), 2, 4, "PostgreSQL"}};
  for (auto& k : cases) {
    SCOPED_TRACE(k.dbms);
    TADOConnection c;
    c.ConnectionString = k.cs;
    c.Open();
    ASSERT_TRUE(c.Connected());
    EXPECT_GT(c.Properties("Transaction DDL").AsInteger(), 0);
    EXPECT_EQ(c.Properties("Identifier Case Sensitivity").AsInteger(), k.simple);
    EXPECT_EQ(c.Properties("Quoted Identifier Sensitivity").AsInteger(), k.quoted);
    EXPECT_EQ(c.Properties("DBMS Name").AsString(), k.dbms);
    EXPECT_THROW(c.Properties("No Such Property"), EADOError);
    EXPECT_EQ(Quote(c), "\"");
    c.Close();
    EXPECT_FALSE(c.Connected());
    // A name that worked while the connection was open must raise the same error once it is
    // closed.
    EXPECT_THROW(c.Properties("DBMS Name"), EADOError);
  }
  EXPECT_TRUE(AdoAvailable());
}

// The two table names differ, apart from case, only where one has "_" and the other "X". Taken as
// a catalog pattern, "Sec_Trades" would let "_" stand for any character and could match both.
TEST(AdoConnection, CatalogNamesAreExactNotPatterns) {
  SqliteFile lite;
  for (std::string cs : {lite.ConnectionString(), Pg().ConnectionString()}) {
    SCOPED_TRACE(cs);
    TADOConnection c;
    c.ConnectionString = cs;
    c.Open();
    c.Execute("DROP TABLE IF EXISTS \"Sec_Trades\"");
    c.Execute("DROP TABLE IF EXISTS \"SECXTRADES\"");
    c.Execute("CREATE TABLE \"Sec_Trades\" (\"A\" INTEGER, \"B\" INTEGER)");
    c.Execute("CREATE TABLE \"SECXTRADES\" (\"X\" INTEGER)");
    EXPECT_EQ(Tables(c, "", "Sec_Trades"), std::vector<std::string>{"Sec_Trades"});
    auto cols = Columns(c, "", "Sec_Trades");
    // Two columns, A and B; a match on the second table as well would bring in X and make three.
    EXPECT_EQ(cols.size(), 2u);
    EXPECT_TRUE(cols.count("A") && cols.count("B"));
    // letter case is the caller's to judge: SQLite finds the table, psqlODBC does not
    auto other = Tables(c, "", "sec_trades");
    EXPECT_EQ(other, cs.find("SQLite") != std::string::npos ? std::vector<std::string>{"Sec_Trades"}
                                                            : std::vector<std::string>{});
  }
}

// The two tables named qt have one column and two columns, all with different names. If the schema
// were ignored, both lookups would collect a, b and c and return three, so the sizes 1 and 2 show
// that each stays in its schema.
TEST(AdoConnection, SchemaQualifiedTablesStayInTheirSchema) {
  TADOConnection c;
  c.ConnectionString = Pg().ConnectionString();
  c.Open();
  c.Execute("CREATE SCHEMA IF NOT EXISTS s1");
  c.Execute("DROP TABLE IF EXISTS s1.qt; DROP TABLE IF EXISTS public.qt");
  c.Execute("CREATE TABLE s1.qt (a integer)");
  c.Execute("CREATE TABLE public.qt (b integer, c integer)");
  EXPECT_EQ(Columns(c, "s1", "qt").size(), 1u);
  EXPECT_EQ(Columns(c, "public", "qt").size(), 2u);
  EXPECT_EQ(Tables(c, "s1", "qt").size(), 1u);
  // Without a schema the number of matches is left open; the table only has to be found.
  EXPECT_FALSE(Tables(c, "", "qt").empty());
}

// The SQLite driver reports NUMERIC as DOUBLE; SQLite's integers of any declared size are 64-bit; the
// ANSI catalog call gives psqlODBC's texts as VARCHAR.
TEST(AdoConnection, ColumnTypeCodesAndLengths) {
  SqliteFile lite;
  // One row per column, with the declared type and the expected code and length for each driver. A
  // length of -1 means that the rowset must give null.
  struct Case {
    const char* column;
    const char* liteType;
    int32_t liteCode;
    int64_t liteLen;
    const char* pgType;
    int32_t pgCode;
    int64_t pgLen;
  } cases[] = {
      {"c_small", "SMALLINT", DBTYPE_I8, -1, "smallint", DBTYPE_I2, -1},
      {"c_int", "INTEGER", DBTYPE_I8, -1, "integer", DBTYPE_I4, -1},
      {"c_big", "BIGINT", DBTYPE_I8, -1, "bigint", DBTYPE_I8, -1},
      {"c_real", "REAL", DBTYPE_R8, -1, "real", DBTYPE_R4, -1},
      {"c_dbl", "DOUBLE", DBTYPE_R8, -1, "double precision", DBTYPE_R8, -1},
      {"c_num", "NUMERIC(20,0)", DBTYPE_R8, -1, "numeric(20,0)", DBTYPE_NUMERIC, -1},
      {"c_vc", "VARCHAR(10)", DBTYPE_STR, 10, "varchar(10)", DBTYPE_STR, 10},
      {"c_text", "TEXT", DBTYPE_STR, AdoUnlimitedLength, "text", DBTYPE_STR, AdoUnlimitedLength},
      {"c_date", "DATE", DBTYPE_DBDATE, -1, "date", DBTYPE_DBDATE, -1},
      {"c_time", "TIME", DBTYPE_DBTIME, -1, "time", DBTYPE_DBTIME, -1},
      {"c_ts", "TIMESTAMP", DBTYPE_DBTIMESTAMP, -1, "timestamp", DBTYPE_DBTIMESTAMP, -1},
      {"c_bytes", "BLOB", DBTYPE_BYTES, -1, "bytea", DBTYPE_BYTES, -1},
  };
  for (int pg = 0; pg < 2; ++pg) {
    TADOConnection c;
    c.ConnectionString = pg ? Pg().ConnectionString() : lite.ConnectionString();
    c.Open();
    std::string ddl = "CREATE TABLE typed (";
    for (auto& k : cases)
      ddl += std::string(k.column) + " " + (pg ? k.pgType : k.liteType) + ", ";
    // Each case ends in a comma, so this column also closes the list. It is the one declared NOT
    // NULL, against which the nullable columns are checked.
    ddl += "c_nn INTEGER NOT NULL)";
    c.Execute("DROP TABLE IF EXISTS typed");
    c.Execute(ddl);
    auto cols = Columns(c, "", "typed");
    for (auto& k : cases) {
      SCOPED_TRACE(std::string(pg ? "pg " : "sqlite ") + k.column);
      // Has to stop the test here, because cols[...] below would insert a default entry for a
      // missing column.
      ASSERT_TRUE(cols.count(k.column));
      EXPECT_EQ(cols[k.column].type, pg ? k.pgCode : k.liteCode);
      int64_t len = pg ? k.pgLen : k.liteLen;
      if (len < 0)
        EXPECT_TRUE(cols[k.column].length.IsNull());
      else
        EXPECT_EQ(cols[k.column].length.AsInt64(), len);
      EXPECT_TRUE(cols[k.column].nullable);
    }
    EXPECT_FALSE(cols["c_nn"].nullable);
  }
}

// The same boolean column is reported as text by default and as a boolean once BoolsAsChar=0 is
// added to the connection string.
TEST(AdoConnection, PostgresBooleansFollowBoolsAsChar) {
  for (auto [extra, code] :
       {std::pair<std::string, int32_t>{"", DBTYPE_STR}, {"BoolsAsChar=0", DBTYPE_BOOL}}) {
    TADOConnection c;
    c.ConnectionString = Pg().ConnectionString(extra);
    c.Open();
    c.Execute("DROP TABLE IF EXISTS flags");
    c.Execute("CREATE TABLE flags (f boolean)");
    EXPECT_EQ(Columns(c, "", "flags")["f"].type, code) << extra;
  }
}

// Setting the text only parses it, so a null connection is enough. The name p occurs twice outside
// quotes and r_1 once, which gives three "?" but two parameters. The quoted name, both literals,
// the "::" cast and the trailing comment must come through unchanged.
TEST(AdoQuery, ParametersOutsideQuotesOnly) {
  TADOQuery q(nullptr);
  q.SetSQL("INSERT INTO \"a:p\" (x, 'y:q') VALUES (:p, ':q', :r_1, :p, a::text) -- [z:w]");
  EXPECT_EQ(q.DriverSQL(), "INSERT INTO \"a:p\" (x, 'y:q') VALUES (?, ':q', ?, ?, a::text) -- [z:w]");
  ASSERT_EQ(q.Parameters().size(), 2u);
  EXPECT_EQ(q.Parameters()[0].Name, "p");
  EXPECT_EQ(q.Parameters()[1].Name, "r_1");
  // A doubled quote does not end a literal or a quoted name, so :x and :y are still inside and
  // only :z is replaced.
  q.SetSQL("SELECT 'it''s :x' , \"q\"\":y\" , :z");
  EXPECT_EQ(q.DriverSQL(), "SELECT 'it''s :x' , \"q\"\":y\" , ?");
}

// Prepares one INSERT and executes it twice with new values, so the second row shows that changed
// values and a null reach the driver without another Prepare. The numbers are chosen for their
// range: 4000000000 does not fit 32 signed bits, and 18446744073709551615, the largest unsigned
// 64-bit value, does not fit a signed one.
TEST(AdoQuery, TypedParametersRoundTrip) {
  SqliteFile lite;
  for (int pg = 0; pg < 2; ++pg) {
    SCOPED_TRACE(pg ? "pg" : "sqlite");
    TADOConnection c;
    c.ConnectionString = pg ? Pg().ConnectionString() : lite.ConnectionString();
    c.Open();
    c.Execute("DROP TABLE IF EXISTS rt");
    c.Execute(
        std::string("CREATE TABLE rt (k INTEGER PRIMARY KEY, s VARCHAR(40), b BIGINT, d DOUBLE PRECISION, ") +
        "ts TIMESTAMP, tm TIME, u NUMERIC(20,0))");
    TADOQuery q(&c);
    q.SetSQL("INSERT INTO rt (k, s, b, d, ts, tm, u) VALUES (:k, :s, :b, :d, :ts, :tm, :u)");
    // The ASSERT leaves only this lambda, not the test; it keeps a missing parameter from being
    // dereferenced.
    auto set = [&](const char* n, int32_t t, Variant v) {
      auto* p = q.FindParam(n);
      ASSERT_TRUE(p);
      p->DataType = t;
      p->Value = v;
    };
    q.Prepare();
    for (int i = 1; i <= 2; ++i) {
      set("k", adInteger, Variant(int32_t(i)));
      set("s", adVarChar, i == 1 ? Variant("Привет 'x'") : Variant::MakeNull());
      set("b", adBigInt, Variant(int64_t(4000000000LL * i)));
      set("d", adDouble, Variant(1.25 * i));
      set("ts", adDate, Variant::FromDate(EncodeDateTime(2026, 12, 17, 10, 30, 15, 0)));
      set("tm", adDBTime, Variant::FromDate(EncodeTime(9, 5, 7, 0)));
      set("u", adUnsignedBigInt, Variant(uint64_t(18446744073709551615ULL)));
      EXPECT_EQ(q.ExecSQL(), 1);
    }
    // Executes without an explicit Prepare and with DataType left at adEmpty. No row has the key
    // 7, so the count must be 0.
    TADOQuery del(&c);
    del.SetSQL("DELETE FROM rt WHERE k = :k");
    del.FindParam("k")->Value = Variant(int32_t(7));
    EXPECT_EQ(del.ExecSQL(), 0);
    // Both forms cut the timestamp to whole seconds, which is 19 characters, so that fractions
    // stored by a driver do not matter.
    std::string sql = pg ? "SELECT k, s, b, d, to_char(ts, 'YYYY-MM-DD HH24:MI:SS'), tm, u FROM rt ORDER BY k"
                         : "SELECT k, s, b, d, substr(ts,1,19), tm, u FROM rt ORDER BY k";
    std::string out = pg ? Pg().Psql(sql) : lite.Sql(sql);
    // PostgreSQL returns the 20-digit number exactly. SQLite holds it as a floating-point value,
    // hence the rounded form expected for it; there only the first row is compared.
    if (pg)
      EXPECT_EQ(out, "1|Привет 'x'|4000000000|1.25|2026-12-17 10:30:15|09:05:07|18446744073709551615\n"
                     "2||8000000000|2.5|2026-12-17 10:30:15|09:05:07|18446744073709551615\n");
    else
      EXPECT_EQ(out.substr(0, out.find('\n')), "1|Привет 'x'|4000000000|1.25|2026-12-17 10:30:15|09:05:07|"
                                               "1.84467440737096e+19");
  }
}

// Inserts 1 and commits, inserts 2 and rolls back, then inserts 3 and closes with the transaction
// still open. Only 1 may remain, which proves both the rollback and that Close does not commit.
TEST(AdoConnection, TransactionsCommitRollbackAndCloseRollsBack) {
  SqliteFile lite;
  TADOConnection c;
  c.ConnectionString = lite.ConnectionString();
  c.Open();
  c.Execute("CREATE TABLE t (a INTEGER)");
  c.BeginTrans();
  c.Execute("INSERT INTO t VALUES (1)");
  c.CommitTrans();
  c.BeginTrans();
  c.Execute("INSERT INTO t VALUES (2)");
  c.RollbackTrans();
  c.BeginTrans();
  c.Execute("INSERT INTO t VALUES (3)");
  c.Close();
  // Read after Close, so the result is what actually reached the file.
  EXPECT_EQ(lite.Sql("SELECT group_concat(a) FROM t"), "1\n");
  EXPECT_THROW(c.Execute("SELECT 1"), EADOError);
}

TEST(AdoConnection, DriverPathsAreRefusedBeforeLoading) {
  // A library that leaves a marker file when loaded.
  std::string dir = TempDir();
  std::string marker = dir + "/loaded";
  // The constructor attribute makes the function run as soon as the library is loaded, before any
  // driver entry point is called, so the marker file records a mere load. The temporary stream is
  // closed at the end of the statement, and the source is complete when cc reads it.
  std::ofstream(dir + "/m.c")
      << "#include <stdio.h>\n__attribute__((constructor)) static void m(void) { FILE* f = "
         "fopen(\""
      << marker << "\", \"w\"); if (f) fclose(f); }\n";
  dbtest::Run("cc -shared -fPIC -o " + dir + "/libmarker.so " + dir + "/m.c");
  std::ofstream(dir + "/link.dsn") << "[ODBC]\nDRIVER=" << dir << "/libmarker.so\nDatabase=x\n";
  std::ofstream(dir + "/ext.dsn") << "[ODBC]\nDRIVER=SQLite3\nDatabase=" << dir << "/y.db\nloadext=" << dir
                                  << "/libmarker.so\n";
  std::ofstream(dir + "/good.dsn") << "[ODBC]\nDRIVER=SQLite3\nDatabase=" << dir << "/good.db\n";
  // The library is named in each way a string can bring it in: as DRIVER, plain and braced,
  // through a file DSN given by either keyword, and as LoadExt beside a registered driver, both in
  // the string and in a file.
  for (std::string cs : {"DRIVER=" + dir + "/libmarker.so;Database=x", "DRIVER={" + dir + "/libmarker.so}",
                         "FILE NAME=" + dir + "/link.dsn", "FILEDSN=" + dir + "/link.dsn",
                         "DRIVER=SQLite3;Database=" + dir + "/x.db;LoadExt=" + dir + "/libmarker.so",
                         "FILE NAME=" + dir + "/ext.dsn"}) {
    TADOConnection c;
    c.ConnectionString = cs;
    EXPECT_THROW(c.Open(), EADOError) << cs;
    // Checked after each case, since an error from Open alone could also come after the library
    // was loaded.
    EXPECT_FALSE(std::filesystem::exists(marker)) << cs;
  }
  // The counterpart to the refusals: a file DSN that names a registered driver must still open.
  TADOConnection good;
  good.ConnectionString = "FILE NAME=" + dir + "/good.dsn";
  good.Open();
  EXPECT_EQ(good.Properties("DBMS Name").AsString(), "SQLite");
  good.Close();
  std::filesystem::remove_all(dir);
}

// A ";" inside braces does not split and "}}" there stands for one "}", so {a;b}}c} reads as
// a;b}c. Blanks around an unbraced key and value are dropped, and a word without "=" still yields
// an item with that key.
TEST(AdoConnection, ParseConnectionString) {
  auto items = ParseConnectionString("DRIVER={PostgreSQL Unicode};PWD={a;b}}c}; UID = x ;Flag");
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0], (std::pair<std::string, std::string>{"DRIVER", "PostgreSQL Unicode"}));
  EXPECT_EQ(items[1].second, "a;b}c");
  EXPECT_EQ(items[2], (std::pair<std::string, std::string>{"UID", "x"}));
  EXPECT_EQ(items[3].first, "Flag");
}
