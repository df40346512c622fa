/*
 * Runs the ADO publisher against SQLite and PostgreSQL and compares the target table with the view
 * it exports. A test changes records in an in-memory table, the view passes the changes to the
 * active publisher, and the publisher writes them before the call returns, so the table can be
 * read back at once. Rows and Expected print both sides in the same text form for the comparison.
 * Settings must be given before Activate, and a publisher is freed before its source table is
 * cleared for the next database. The settings tests need no database and cover saving, loading and
 * masking of passwords.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "RtdFakes.h"
#include "RtdTestTable.h"
#include "export/RTADO.h"
#include "platform/ado/tests/DbServers.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/zrXML.h"

namespace {

// The key column No is not listed, because the test table adds it by itself as the first column.
// Flag is a boolean here but VARCHAR(1) in the target, so exporting it also exercises the
// conversion to Y and N.
const std::vector<std::pair<std::string, TVekDataType>> Columns = {
    {"Qty", dtInt64}, {"Price", dtDouble}, {"Name", dtAnsiString}, {"Flag", dtBoolean}};

// One target database: SQLite file or the test server's PostgreSQL.
struct TTarget {
  bool Pg;
  // Null for PostgreSQL. A SQLite target owns a database file of its own, while the PostgreSQL
  // database is shared by the tests, which is why tables are dropped before they are created.
  std::unique_ptr<dbtest::SqliteFile> Lite;
  explicit TTarget(bool pg) : Pg(pg) {
    if (!pg) Lite = std::make_unique<dbtest::SqliteFile>();
  }
  std::string Connection() const { return Pg ? dbtest::Pg().ConnectionString() : Lite->ConnectionString(); }
  // Returns the result as text with | between the values and a line break after each row.
  std::string Sql(const std::string& sql) const { return Pg ? dbtest::Pg().Psql(sql) : Lite->Sql(sql); }
  const char* Name() const { return Pg ? "PostgreSQL" : "SQLite"; }
  // A fresh keyed target table T (and a rejecting trigger when Reject).
  void MakeTable(const std::string& t, bool key = true, bool reject = false) {
    // The table name goes into the SQL without quotes, so it may carry a schema, and PostgreSQL
    // folds it to lower case. The column names are quoted and keep their case on both databases.
    Sql("DROP TABLE IF EXISTS " + t);
    Sql("CREATE TABLE " + t + " (\"No\" INTEGER" + (key ? " PRIMARY KEY" : "") +
        ", \"Qty\" BIGINT, \"Price\" DOUBLE PRECISION, \"Name\" VARCHAR(400), \"Flag\" VARCHAR(1))");
    if (!reject) return;
    if (Pg) {
      // Dropping the table also drops its trigger but not this function, so the function is
      // created with OR REPLACE to survive repeated calls.
      Sql("CREATE OR REPLACE FUNCTION rej() RETURNS trigger AS $$ BEGIN IF NEW.\"Qty\" = 666 THEN RAISE "
          "EXCEPTION 'rejected'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
      Sql("CREATE TRIGGER rej BEFORE INSERT OR UPDATE ON " + t + " FOR EACH ROW EXECUTE FUNCTION rej()");
    } else {
      // A SQLite trigger handles one kind of statement, so insert and update need one each. ABORT
      // undoes the failing statement and passes the text on as the error message.
      for (const char* op : {"INSERT", "UPDATE"})
        Sql(std::string("CREATE TRIGGER rej_") + op + " BEFORE " + op + " ON " + t +
            " WHEN NEW.\"Qty\" = 666 BEGIN SELECT RAISE(ABORT, 'rejected'); END");
    }
  }
  // The rows of T as "No|Qty|Price|Name|Flag" lines in key order.
  std::string Rows(const std::string& t) const {
    // SQLite would print a whole price as 5.0 where PostgreSQL prints 5, so it is formatted with
    // %g, as RowText does. The null test comes first because printf would turn a null into 0.
    std::string price =
        Pg ? "\"Price\"" : "CASE WHEN \"Price\" IS NULL THEN '' ELSE printf('%g', \"Price\") END";
    return Sql("SELECT \"No\", \"Qty\", " + price + ", \"Name\", \"Flag\" FROM " + t + " ORDER BY \"No\"");
  }
};

struct RtdAdo : ::testing::Test {
  TFakeClock Clock;
  TRtdTestTable Table{Columns};
  TRtdManager Manager;
  // A fixed seed makes each run repeat the same sequence of changes, so a failing step can be
  // reproduced.
  std::mt19937 Rng{4242};
  // Increases for new rows and key changes alike and is not set back when the table is cleared, so
  // a key is not used twice within a test.
  int32_t NextNo = 0;

  RtdAdo() {
    InitializeRtde();
    Manager.DatasetFactory = IRef<IRtdDatasetFactory>(new TTestDatasetFactory("Quotes", Table.View));
  }
  // A failed ASSERT leaves the test body before its own Free, so publishers may still be there.
  // They are removed here, while the table and the view they listen to still exist.
  ~RtdAdo() override { Manager.ClearPublishers(); }

  int Pick(int n) { return int(Rng() % unsigned(n)); }
  // Mixes in null prices and flags, empty names and non-ASCII text. Quantities stay below 50, so
  // the value 666 refused by the trigger comes up only when a test asks for it. Prices are
  // quarters up to 999.75, at most five digits, which %g prints without loss.
  void Fill(TVekRecord* r) {
    r->SetValueN("Qty", (long long)Pick(50));
    if (Pick(6) == 0)
      r->SetNullN("Price");
    else
      r->SetValueN("Price", Pick(4000) / 4.0);
    r->SetValueN("Name", Pick(5) == 0 ? std::string() : "Газпром " + std::to_string(Pick(1000)));
    if (Pick(6) == 0)
      r->SetNullN("Flag");
    else
      r->SetValueN("Flag", Pick(2) == 0);
  }
  // The record is filled before it is added, so the view sees one insertion with complete values.
  // A negative qty keeps the random quantity, and 0 or more replaces it.
  TVekRecord* Insert(int64_t qty = -1) {
    TVekRecord* r = Table.Table->NewRow(false);
    r->SetValueN("No", NextNo++);
    Fill(r);
    if (qty >= 0) r->SetValueN("Qty", (long long)qty);
    Table.Table->Records()->Add(r);
    return r;
  }
  // The view must not be empty, or the remainder would be a division by zero. Step checks this
  // before it calls here.
  TVekRecord* Any() { return Table.View->Records()[int32_t(Rng() % unsigned(Table.View->Count()))]; }
  void Step() {
    if (Table.View->Count() == 0) {
      Insert();
      return;
    }
    // Of five equally likely outcomes two edit the values, one inserts, one changes the key and
    // one deletes. Inserts and deletes balance, so the table neither grows steadily nor runs empty
    // for long.
    switch (Pick(5)) {
    case 0:
      Insert();
      break;
    case 1:
    case 2: {
      TVekRecord* r = Any();
      r->Edit();
      Fill(r);
      r->Post();
      break;
    }
    case 3: { // a key change
      // The target still holds the row under its former key, so the publisher has to find it by
      // the old value and write the new one.
      TVekRecord* r = Any();
      r->Edit();
      r->SetValueN("No", NextNo++);
      r->Post();
      break;
    }
    default:
      Any()->Delete();
      break;
    }
  }
  // What the target should hold: the view's rows in key order.
  // A row as the target holds it.
  static std::string RowText(TVekRecord* r) {
    // Must match Rows character for character: %g for the price, Y or N for the flag and an empty
    // text for a null.
    char price[40] = "";
    if (!r->IsNullN("Price")) snprintf(price, sizeof price, "%g", r->ValueN("Price").AsDouble());
    std::string flag = r->IsNullN("Flag") ? "" : r->ValueN("Flag").AsBoolean() ? "Y" : "N";
    return Format("%d|%d|%s|%s|%s", {r->ValueN("No").AsInteger(), r->ValueN("Qty").AsInt64(), std::string(price),
                                     r->ValueN("Name").AsString(), flag});
  }
  // The view's rows (the fixture's view when none is given) and Also's, in key order.
  std::string Expected(TVekView* View = nullptr, std::map<int32_t, std::string> Also = {}) {
    if (!View) View = Table.View;
    // A view row replaces an entry of Also with the same key, because the view is the newer state.
    // The map sorts by number, as ORDER BY does on the integer key.
    for (int32_t i = 0; i < View->Count(); ++i)
      Also[View->Records()[i]->ValueN("No").AsInteger()] = RowText(View->Records()[i]);
    std::string out;
    for (auto& [k, v] : Also)
      out += v + "\n";
    return out;
  }
  // A map entry is a source column, optionally followed by = and the target column. "Qty=qty"
  // differs from the table's column in case: it must still be found, and the SQL then uses the
  // table's own spelling "Qty". The publisher is returned inactive, so the caller activates it and
  // later releases it with Free or through the manager.
  TRtdAdoPublisher* Publisher(const TTarget& db, const std::string& table, bool clear = true,
                              std::vector<std::string> map = {"No", "Qty=qty", "Price", "Name", "Flag"}) {
    auto* p = TRtdPublisher::Create<TRtdAdoPublisher>(&Manager, "Quotes");
    TRtdAdoSettings s;
    s.SetConnection(db.Connection());
    s.SetTableName(table);
    s.SetClearBefore(clear);
    TStringList cols;
    for (auto& c : map)
      cols.Add(c);
    s.SetColumnMap(cols);
    p->SetSettings(s);
    return p;
  }
};

} // namespace

TEST_F(RtdAdo, RandomChangesKeepTheTableEqualToTheView) {
  for (bool pg : {false, true}) {
    TTarget db(pg);
    SCOPED_TRACE(db.Name());
    db.MakeTable("tgt");
    db.Sql("INSERT INTO tgt (\"No\") VALUES (100000)"); // cleared by the first reload
    for (int i = 0; i < 20; ++i)
      Insert();
    auto* p = Publisher(db, "tgt");
    p->Activate(true);
    ASSERT_EQ(p->Status(), stActive) << p->Reason();
    ASSERT_EQ(db.Rows("tgt"), Expected());
    // Parameters are named after the source columns, while the quoted names are those of the
    // target.
    EXPECT_EQ(p->InsertQuery().SQL(),
              "insert into " + p->FullSqlName() +
                  " (\"No\", \"Qty\", \"Price\", \"Name\", \"Flag\") values (:No, :Qty, :Price, :Name, "
                  ":Flag)");
    EXPECT_EQ(p->FullSqlName(), pg ? "\"public\".\"tgt\"" : "\"tgt\"");
    // The key is set along with the other columns and searched by its old value. A change of No
    // from 3 to 20 thus runs as set "No"=20 where "No"=3 and moves the row in place.
    EXPECT_EQ(p->UpdateQuery().SQL(), "update " + p->FullSqlName() +
                                          " set \"No\"=:No, \"Qty\"=:Qty, \"Price\"=:Price, "
                                          "\"Name\"=:Name, \"Flag\"=:Flag where (\"No\"=:old_No)");
    for (int step = 0; step < 40; ++step) {
      // Each third step makes six changes while notifications are held back, and the publisher
      // gets them together on UnlockControls. One row may be inserted, edited and deleted within
      // such a batch, and the net result must still be right.
      bool bulk = step % 3 == 2;
      if (bulk) Table.Table->FreezeControls();
      for (int k = 0, m = bulk ? 6 : 1; k < m; ++k)
        Step();
      if (bulk) Table.Table->UnlockControls();
      ASSERT_EQ(p->Status(), stActive) << p->Reason();
      ASSERT_EQ(db.Rows("tgt"), Expected()) << "step " << step;
    }
    // Freed before the clear, so that emptying the source is not exported as well.
    TRtdPublisher::Free(p);
    Table.Table->Clear();
  }
}

// The three ways of writing treat a refused row differently. A single change is undone, a bulk
// update keeps the rows written before the failure, and a full reload is undone as a whole. In
// each case the publisher ends as failed.
TEST_F(RtdAdo, RejectedValuesFollowTheTransactionRules) {
  for (bool pg : {false, true}) {
    TTarget db(pg);
    SCOPED_TRACE(db.Name());
    db.MakeTable("tgt", true, true);
    for (int i = 0; i < 5; ++i)
      Insert(1);
    auto* p = Publisher(db, "tgt");
    p->Activate(true);
    ASSERT_EQ(p->Status(), stActive) << p->Reason();
    std::string before = db.Rows("tgt");
    // an immediate change is rolled back
    Insert(666);
    EXPECT_EQ(p->Status(), stFailed);
    // The reason must carry the database's own message, here the text raised by the trigger.
    EXPECT_NE(p->Reason().find("rejected"), std::string::npos) << p->Reason();
    EXPECT_EQ(db.Rows("tgt"), before);
    // The refused row has to leave the view before the next start, since a reload writes the whole
    // view and would be refused again.
    Table.Table->Clear();
    for (int i = 0; i < 5; ++i)
      Insert(1);
    p->Activate(true);
    ASSERT_EQ(p->Status(), stActive) << p->Reason();
    // a bulk update keeps what it wrote before the rejected row
    Table.Table->FreezeControls();
    // Added before the row with 666, so it is written first and must still be in the target after
    // the failure.
    TVekRecord* kept = Insert(2);
    Insert(666);
    Table.Table->UnlockControls();
    EXPECT_EQ(p->Status(), stFailed);
    std::string rows = db.Rows("tgt");
    EXPECT_NE(rows.find(std::to_string(kept->ValueN("No").AsInteger()) + "|2|"), std::string::npos) << rows;
    EXPECT_EQ(rows.find("|666|"), std::string::npos);
    // a failed reload leaves the old content
    before = db.Rows("tgt");
    // The view still contains the refused row, so this reload fails on it after the table was to
    // be cleared. The clearing has to be undone too, or the earlier rows would be lost.
    p->Activate(true);
    EXPECT_EQ(p->Status(), stFailed);
    EXPECT_EQ(db.Rows("tgt"), before);
    TRtdPublisher::Free(p);
    Table.Table->Clear();
  }
}

TEST_F(RtdAdo, AMissingTargetRowFailsTheExport) {
  for (bool pg : {false, true}) {
    TTarget db(pg);
    SCOPED_TRACE(db.Name());
    db.MakeTable("tgt");
    TVekRecord* r = Insert();
    auto* p = Publisher(db, "tgt");
    p->Activate(true);
    ASSERT_EQ(p->Status(), stActive) << p->Reason();
    // The row is removed behind the publisher's back, so the update that follows matches nothing.
    // The database does not report that as an error, so the publisher has to notice it and fail
    // rather than go on with a target that differs from the view.
    db.Sql("DELETE FROM tgt");
    r->Edit();
    r->SetValueN("Qty", 7LL);
    r->Post();
    EXPECT_EQ(p->Status(), stFailed);
    EXPECT_NE(p->Reason().find("has the key of the row to update"), std::string::npos) << p->Reason();
    TRtdPublisher::Free(p);
    Table.Table->Clear();
  }
}

// Without clearing, every full reload (a start after a pause, a settings change, the next session) and
// every inserted row write the view row over the target's row with its key: keyed or keyless, the
// target holds each view row once. Its other rows stay (the table is not cleared): one that was never a view row, one
// deleted from the view while the export was paused; rows an earlier faulty run doubled become one.
TEST_F(RtdAdo, ReloadsWithoutClearingHoldEachViewRowOnce) {
  for (bool pg : {false, true})
    for (bool keyed : {true, false}) {
      TTarget db(pg);
      SCOPED_TRACE(std::string(db.Name()) + (keyed ? " keyed" : " keyless"));
      db.MakeTable("tgt", keyed);
      for (int i = 0; i < 6; ++i)
        Insert();
      db.Sql("INSERT INTO tgt (\"No\", \"Qty\") VALUES (100000, 5)");
      // Without a primary key the table accepts the same No twice. The first start must replace
      // both copies with one row that holds the view's values.
      if (!keyed) { // a view row an earlier run wrote twice
        const std::string no = std::to_string(Table.View->Records()[2]->ValueN("No").AsInteger());
        db.Sql("INSERT INTO tgt (\"No\", \"Qty\") VALUES (" + no + ", 1), (" + no + ", 1)");
      }
      // Rows the target must hold in addition to the view, by key. It is passed to Expected as
      // Also and grows when a row leaves the view during a pause.
      std::map<int32_t, std::string> kept = {{100000, "100000|5|||"}};
      auto* p = Publisher(db, "tgt", false);
      p->Activate(true);
      ASSERT_EQ(p->Status(), stActive) << p->Reason();
      EXPECT_EQ(db.Rows("tgt"), Expected(nullptr, kept)) << "first start";
      // paused while rows come, change and go (the target keeps a gone row as it last had it); started
      // again
      TVekRecord* gone = Table.View->Records()[1];
      // The text is taken before the shutdown because the loop below may pick this very row and
      // change it. The target does not see such a change, so it keeps the earlier values.
      kept[gone->ValueN("No").AsInteger()] = RowText(gone);
      p->Shutdown();
      for (int i = 0; i < 3; ++i) {
        Insert();
        TVekRecord* r = Any();
        r->Edit();
        Fill(r);
        r->Post();
      }
      // Deleted while the publisher is shut down, so no delete reaches the target, and the next
      // start does not remove the row either.
      gone->Delete();
      p->Activate(true);
      ASSERT_EQ(p->Status(), stActive) << p->Reason();
      EXPECT_EQ(db.Rows("tgt"), Expected(nullptr, kept)) << "started again";
      // a settings change restarts it
      TRtdAdoSettings changed;
      changed.Assign(*p->Settings());
      TStringList map;
      // The same column pairs in another order: the settings differ, but the content of the table
      // must not.
      for (const char* c : {"Flag", "No", "Qty=qty", "Price", "Name"})
        map.Add(c);
      changed.SetColumnMap(map);
      // SetSettings on an active publisher starts it again by itself, so no Activate follows.
      p->SetSettings(changed);
      ASSERT_EQ(p->Status(), stActive) << p->Reason();
      EXPECT_EQ(db.Rows("tgt"), Expected(nullptr, kept)) << "settings changed";
      // the next session: the saved export over a new table that is read again, its first rows before
      // the start, the others (rows the target holds already) and a new one after it
      auto doc = CreateXmlDocument("RTDE");
      Manager.Save(doc->DocumentElement().get());
      // The first publisher goes away before the new session starts, so that just one of them
      // writes to the table.
      TRtdPublisher::Free(p);
      TRtdTestTable next{Columns};
      // Values are copied by column index, which works because both tables are built from the same
      // Columns. The key is copied too, so the new records match rows the target already holds.
      auto copy = [&](int32_t from, int32_t to) {
        for (int32_t i = from; i < to; ++i) {
          TVekRecord* r = next.Table->NewRow(false);
          for (int32_t c = 0; c < next.Table->Columns()->Count(); ++c)
            r->SetValueI(c, Table.View->Records()[i]->ValueI(c));
          next.Table->Records()->Add(r);
        }
      };
      const int32_t half = Table.View->Count() / 2;
      copy(0, half);
      TRtdManager session;
      session.DatasetFactory = IRef<IRtdDatasetFactory>(new TTestDatasetFactory("Quotes", next.View));
      session.Load(doc->DocumentElement().get());
      ASSERT_EQ(session.Publishers().size(), 1u);
      auto* again = session.Publishers()[0];
      again->Activate(true);
      ASSERT_EQ(again->Status(), stActive) << again->Reason();
      // These rows arrive as insertions after the start although the target already has them. Each
      // must overwrite its row: a plain insert would break the primary key or, without one, leave
      // a second copy.
      copy(half, Table.View->Count());
      TVekRecord* added = next.Table->NewRow(false);
      added->SetValueN("No", NextNo++);
      Fill(added);
      next.Table->Records()->Add(added);
      ASSERT_EQ(again->Status(), stActive) << again->Reason();
      EXPECT_EQ(db.Rows("tgt"), Expected(next.View, kept)) << "next session";
      // and it follows the view as before: an update and a delete find their one row
      TVekRecord* first = next.View->Records()[0];
      first->Edit();
      first->SetValueN("Qty", 77LL);
      first->Post();
      // Unlike the row deleted during the pause, this one goes while the publisher is active, so
      // it must vanish from the target and is not added to kept.
      next.View->Records()[1]->Delete();
      ASSERT_EQ(again->Status(), stActive) << again->Reason();
      EXPECT_EQ(db.Rows("tgt"), Expected(next.View, kept)) << "changes after the next session";
      session.ClearPublishers();
      Table.Table->Clear();
    }
}

// The cases are an unknown target column, a key column left out of the map, a missing table, an
// empty table name and an unknown source column.
TEST_F(RtdAdo, ActivationFailures) {
  TTarget db(false);
  db.MakeTable("tgt");
  Insert();
  struct Case {
    std::string table;
    std::vector<std::string> map;
    std::string reason;
  } cases[] = {
      {"tgt", {"No", "Qty=Nope"}, "Field Nope not found in table tgt"},
      {"tgt", {"Qty", "Price"}, "Column No of the primary key is not mapped to a column of table tgt"},
      {"nosuch", {"No"}, "Target table nosuch not found"},
      {"", {"No"}, "Invalid configuration"},
      {"tgt", {"No", "Nope=Qty"}, "Nope"},
  };
  for (auto& k : cases) {
    auto* p = Publisher(db, k.table, true, k.map);
    p->Activate(true);
    EXPECT_EQ(p->Status(), stFailed) << k.reason;
    EXPECT_NE(p->Reason().find(k.reason), std::string::npos) << p->Reason();
    // A failed start must not leave the connection open.
    EXPECT_FALSE(p->AdoConnection()->Connected());
    TRtdPublisher::Free(p);
  }
}

TEST_F(RtdAdo, SchemaQualifiedNamesStayInTheirSchema) {
  TTarget db(true);
  db.Sql("CREATE SCHEMA IF NOT EXISTS s2");
  // This table exists in public but not in s2, so a search that ignored the schema would find it
  // and wrongly succeed.
  db.MakeTable("public.onlypub");
  db.MakeTable("public.both");
  db.MakeTable("s2.both");
  Insert();
  auto* p = Publisher(db, "s2.onlypub");
  p->Activate(true);
  EXPECT_EQ(p->Status(), stFailed);
  EXPECT_NE(p->Reason().find("Target table s2.onlypub not found"), std::string::npos) << p->Reason();
  TRtdPublisher::Free(p);
  p = Publisher(db, "s2.both");
  p->Activate(true);
  ASSERT_EQ(p->Status(), stActive) << p->Reason();
  EXPECT_EQ(p->FullSqlName(), "\"s2\".\"both\"");
  EXPECT_EQ(db.Rows("s2.both"), Expected());
  // The table of the same name in public must stay empty, which shows that the rows went to the
  // named schema.
  EXPECT_EQ(db.Sql("SELECT count(*) FROM public.both"), "0\n");
  TRtdPublisher::Free(p);
  // a table whose name differs only in case is another table: its columns are not the target's
  db.Sql("CREATE TABLE s2.\"BOTH\" (x integer)");
  // Column x belongs to "BOTH" and not to both. A column lookup that ignored the case of the table
  // name would accept it.
  p = Publisher(db, "s2.both", true, {"No", "Qty=x"});
  p->Activate(true);
  EXPECT_EQ(p->Status(), stFailed);
  EXPECT_NE(p->Reason().find("Field x not found in table s2.both"), std::string::npos) << p->Reason();
  TRtdPublisher::Free(p);
}

TEST_F(RtdAdo, WideIntegersBooleansAndDatesAreWrittenExactly) {
  TRtdTestTable t({{"U32", dtUInt32}, {"U64", dtUInt64}, {"B", dtBoolean}, {"D", dtDate}});
  // Replaces the fixture's factory before a publisher is created, so that "Quotes" now means this
  // table's view.
  Manager.DatasetFactory = IRef<IRtdDatasetFactory>(new TTestDatasetFactory("Quotes", t.View));
  // 4000000000 does not fit a signed 32-bit integer, and 18446744073709551615 is the largest
  // unsigned 64-bit value, too big for BIGINT. PostgreSQL therefore stores the latter in
  // NUMERIC(20), and the SQLite table leaves the column out.
  t.Add({Variant(int32_t(1)), Variant(uint32_t(4000000000u)), Variant(uint64_t(18446744073709551615ull)),
         Variant(true), Variant::FromDate(EncodeDate(2026, 12, 17))});
  t.Add({Variant(int32_t(2)), Variant(uint32_t(2147483648u)), Variant(uint64_t(1)), Variant(false),
         Variant::FromDate(EncodeDate(2026, 12, 18))});
  for (bool pg : {false, true}) {
    TTarget db(pg);
    SCOPED_TRACE(db.Name());
    db.Sql("DROP TABLE IF EXISTS wide");
    // Column d is a TIME while its source is a date. A date has no time of day to give, so the
    // expected value is 00:00:00.
    db.Sql(std::string("CREATE TABLE wide (\"No\" INTEGER PRIMARY KEY, u32 BIGINT, ") +
           (pg ? "u64 NUMERIC(20), " : "") + "b VARCHAR(1), d TIME)");
    std::vector<std::string> map = {"No", "U32=u32", "B=b", "D=d"};
    if (pg) map.push_back("U64=u64");
    auto* p = Publisher(db, "wide", true, map);
    p->Activate(true);
    ASSERT_EQ(p->Status(), stActive) << p->Reason();
    EXPECT_EQ(db.Sql(std::string("SELECT \"No\", u32, ") + (pg ? "u64, " : "") + "b, d FROM wide ORDER BY 1"),
              pg ? "1|4000000000|18446744073709551615|Y|00:00:00\n2|2147483648|1|N|00:00:00\n"
                 : "1|4000000000|Y|00:00:00\n2|2147483648|N|00:00:00\n");
    TRtdPublisher::Free(p);
  }
}

TEST(RtdAdoSettings, ProtectedPasswordInTheSettingsXml) {
  std::string mine = dbtest::TempDir(), other = dbtest::TempDir();
  // The folder is a static setting that decides whether a saved password can be read again. Two
  // folders are used to show a load with the same one and a load with a different one.
  TRtdAdoSettings::ProtectFolder = mine;
  TRtdAdoSettings s;
  s.SetConnection("DRIVER=SQLite3;Database=/tmp/x.db;PWD=s3cret;UID=u;Password={a;b}");
  s.SetTableName("T");
  TStringList cols;
  cols.Add("No");
  s.SetColumnMap(cols);
  auto doc = CreateXmlDocument("RTDE");
  auto root = doc->DocumentElement();
  s.Save(root.get());
  std::string xml = root->XML();
  // Neither password may appear in the XML as written, the braced one included. The protected form
  // is recognised by its p1: prefix.
  EXPECT_EQ(xml.find("s3cret"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("a;b"), std::string::npos) << xml;
  EXPECT_NE(xml.find("PWD=p1:"), std::string::npos) << xml;
  auto reloaded = LoadXmlDocumentFromXML(xml);
  TRtdAdoSettings back;
  back.Load(reloaded->DocumentElement().get());
  EXPECT_EQ(back.Connection(), s.Connection());
  EXPECT_EQ(back.TableName(), "T");
  // A new settings object starts with ClearBefore off, and that value is saved and comes back. An
  // XML without the attribute means on, as checked further down.
  EXPECT_FALSE(back.ClearBefore());
  TRtdAdoSettings::ProtectFolder = other;
  TRtdAdoSettings stranger;
  stranger.Load(reloaded->DocumentElement().get());
  // With another folder the passwords cannot be recovered and load as empty. The rest of the
  // connection string stays intact, and loading does not fail.
  EXPECT_EQ(stranger.Connection(), "DRIVER=SQLite3;Database=/tmp/x.db;PWD=;UID=u;Password=");
  // a plain password written earlier is accepted; "clear" missing means true
  auto plain =
      LoadXmlDocumentFromXML(R"(<p connection="DRIVER=SQLite3;PWD=old" table="T"><column value="No"/></p>)");
  TRtdAdoSettings older;
  older.Load(plain->DocumentElement().get());
  EXPECT_EQ(older.Connection(), "DRIVER=SQLite3;PWD=old");
  EXPECT_TRUE(older.ClearBefore());
  // The folder is static and would carry over into later tests, so it is reset before the
  // directories are removed.
  TRtdAdoSettings::ProtectFolder.clear();
  std::filesystem::remove_all(mine);
  std::filesystem::remove_all(other);
}

TEST(RtdAdoSettings, DescribeMasksPasswords) {
  struct Case {
    const char* connection;
    const char* shown;
  } cases[] = {
      {"DRIVER=SQLite3;Password=secret;Database=x",
       "Table: T; Connection: DRIVER=SQLite3;Password=******;Database=x"},
      {"DSN=db;pwd={x;y}", "Table: T; Connection: DSN=db;pwd=*****"},
      {"DSN=db", "Table: T; Connection: DSN=db"},
  };
  // This test has no fixture, so it makes the call that the RtdAdo constructor makes for the
  // others.
  InitializeRtde();
  for (auto& k : cases) {
    TRtdAdoSettings s;
    s.SetConnection(k.connection);
    s.SetTableName("T");
    EXPECT_EQ(s.Describe(), k.shown);
  }
}

namespace {

// Records start and stop as text, so that their order and arguments can be compared in one string.
// Steps are just added up, which leaves the publisher free to report progress in portions of
// whatever size.
class TProgressLog : public TObject, public TInterfacedObject, public IProgressIndicator {
public:
  void Start(const std::string& status, int64_t count, TIndicatorCounterStyle style) override {
    Log += Format("start %s %d %d;", {status, count, int(style)});
  }
  void Range(int64_t) override {}
  void Step(int64_t delta) override { Steps += delta; }
  void Stop() override { Log += "stop;"; }
  std::string Log;
  int64_t Steps = 0;
};

} // namespace

TEST_F(RtdAdo, FullExportReportsProgressAndIsRegistered) {
  EXPECT_TRUE(TRtdPublisherFactory::Instance().GetClass("ADO"));
  IRef<TProgressLog> progress(new TProgressLog());
  // The indicator is handed over in the manager's constructor, so this test needs a manager of its
  // own instead of the fixture's.
  TRtdManager owned(progress.get());
  owned.DatasetFactory = IRef<IRtdDatasetFactory>(new TTestDatasetFactory("Quotes", Table.View));
  TTarget db(false);
  db.MakeTable("tgt");
  for (int i = 0; i < 3; ++i)
    Insert();
  auto* p = TRtdPublisher::Create<TRtdAdoPublisher>(&owned, "Quotes");
  TRtdAdoSettings s;
  s.SetConnection(db.Connection());
  s.SetTableName("tgt");
  TStringList cols;
  cols.Add("No");
  s.SetColumnMap(cols);
  p->SetSettings(s);
  p->Activate(true);
  ASSERT_EQ(p->Status(), stActive) << p->Reason();
  // The title shows the quoted table name, followed by the row count 3 and the counter style as a
  // number. Start and stop each occur once, and the steps must add up to the announced count.
  EXPECT_EQ(progress->Log, "start Complete export to \"tgt\" 3 2;stop;");
  EXPECT_EQ(progress->Steps, 3);
  // Locals are destroyed in reverse order, so db would go before the manager. The publishers are
  // cleared here while the database file still exists.
  owned.ClearPublishers();
}

TEST_F(RtdAdo, PostgresBooleanColumnsTakeBooleans) {
  TTarget db(true);
  db.Sql("DROP TABLE IF EXISTS flags");
  db.Sql("CREATE TABLE flags (\"No\" integer PRIMARY KEY, f boolean)");
  TVekRecord* r = Insert();
  r->Edit();
  r->SetValueN("Flag", true);
  r->Post();
  auto* p = Publisher(db, "flags", true, {"No", "Flag=f"});
  TRtdAdoSettings s;
  s.Assign(*p->Settings());
  // With BoolsAsChar=0 the PostgreSQL ODBC driver reports boolean columns as booleans and not as
  // characters, so the flag must be bound as a boolean instead of the text Y or N.
  s.SetConnection(dbtest::Pg().ConnectionString("BoolsAsChar=0"));
  p->SetSettings(s);
  p->Activate(true);
  ASSERT_EQ(p->Status(), stActive) << p->Reason();
  r->Edit();
  r->SetValueN("Flag", false);
  r->Post();
  // Covers the insertion of a null flag into the boolean column, next to the update from true to
  // false above and the insert followed by an edit below.
  TVekRecord* n = Table.Table->NewRow(false);
  n->SetValueN("No", NextNo++);
  n->SetValueN("Qty", 1LL);
  n->SetNullN("Flag");
  Table.Table->Records()->Add(n);
  TVekRecord* t = Insert();
  t->Edit();
  t->SetValueN("Flag", true);
  t->Post();
  ASSERT_EQ(p->Status(), stActive) << p->Reason();
  // The keys are 0, 1 and 2 because NextNo starts at 0 in a new fixture. The null flag prints as
  // an empty value.
  EXPECT_EQ(db.Sql("SELECT \"No\", f FROM flags ORDER BY 1"), "0|f\n1|\n2|t\n");
  TRtdPublisher::Free(p);
}
