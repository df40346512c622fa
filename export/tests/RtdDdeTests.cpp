/*
 * Runs DDE publishers against a test server and checks what arrives there, either as the final
 * grid or as the log of pokes, executes and automation calls. The fixture owns the server, a fake
 * clock, a table with a sorted view, and a manager whose dataset factory hands out that view. A
 * test creates a publisher, activates it, changes the table and then compares. Tests that look at
 * the log clear it after activation, so that the initial load does not count, except where the
 * load itself is under test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "RtdFakes.h"
#include "RtdDdeCells.h"
#include "RtdTestTable.h"
#include "export/RTDDE.h"
#include "platform/dde/tests/DdeTestServer.h"
#include "platform/rtl/Process.h"
#include "platform/rtl/SysUtils.h"

namespace {

const std::vector<std::pair<std::string, TVekDataType>> KindColumns = {
    {"Flag", dtBoolean},    {"Qty", dtInt64},       {"Price", dtDouble},   {"Money", dtCurrency},
    {"Fix", dtFixed},       {"Stamp", dtDateTime},  {"Day", dtDate},       {"Side", dtChar},
    {"Name", dtAnsiString}, {"Wide", dtWideString}, {"Memo", dtMemoString}};

// Manager is declared after Server, Clock and Table, so it is destroyed before them.
struct RtdDde : ::testing::Test {
  TDdeTestServer Server;
  TFakeClock Clock;
  TRtdTestTable Table{KindColumns};
  TVekView* ByQty = nullptr;
  TRtdManager Manager;
  // A fixed seed repeats the same changes on each run of a build, so a failing step can be
  // reproduced.
  std::mt19937 Rng{12345};
  int32_t NextNo = 0;

  RtdDde() {
    InitializeRtde();
    // Zero prices must show as empty cells; Fill produces zeros often enough to exercise this.
    Table.Column("Price")->SetAttributes(Table.Column("Price")->Attributes().Include(caZeroEmpty));
    Table.Column("Name")->SetDisplayLabel("Наименование");
    Table.Column("Fix")->Decimals = 2;
    ByQty = Table.Table->Views()->Add("ByQty");
    // Fill gives Qty just 20 values, so ties are common; No is unique and makes the order of the
    // view definite.
    ByQty->SetOrderBy("Qty,No");
    Manager.DatasetFactory = IRef<IRtdDatasetFactory>(new TTestDatasetFactory("Quotes", ByQty));
  }
  ~RtdDde() override {
    // Publishers go while the table, clock and server they work with still exist.
    Manager.ClearPublishers();
    // The delay is global and one test shortens it, so it is put back for the tests that follow.
    RestartAfterTimeoutDelay = 15000;
  }

  void AllColumns(TStringList& l) {
    l.Add("No");
    for (auto& c : KindColumns)
      l.Add(c.first);
  }

  // Sets random values in a record. With withKey the record also takes the next No; an update
  // passes false, so the record keeps its identity while a new Qty can move it within the view.
  void Fill(TVekRecord* r, bool withKey) {
    int no = withKey ? NextNo++ : 0;
    if (withKey) r->SetValueN("No", no);
    auto pick = [&](int n) { return int(Rng() % unsigned(n)); };
    auto maybe = [&](const char* name, const Variant& v) {
      // About one value in nine becomes null. Qty is set without this helper because it is a sort
      // key and should have a value.
      if (pick(9) == 0)
        r->SetNullN(name);
      else
        r->SetValueN(name, v);
    };
    maybe("Flag", pick(2) == 0);
    r->SetValueN("Qty", (long long)pick(20));
    // A quarter of the non-null prices are zero; the others run from -300 to 699.99.
    maybe("Price", pick(4) == 0 ? 0.0 : pick(100000) / 100.0 - 300);
    maybe("Money", pick(10000) / 4.0);
    maybe("Fix", std::to_string(pick(1000)) + ".05");
    maybe("Stamp", Variant::FromDate(45000.0 + pick(100) + pick(86400) / 86400.0));
    maybe("Day", Variant::FromDate(45000.0 + pick(100)));
    maybe("Side", pick(2) ? "B" : "S");
    maybe("Name", pick(3) == 0 ? std::string() : "Газпром " + std::to_string(pick(1000)));
    maybe("Wide", "Ωmega ñ " + std::to_string(pick(50)));
    // 300 characters exceed the 255 that ExpectedCells keeps, so the long case tests the cut.
    maybe("Memo", std::string(size_t(pick(2) ? 5 : 300), char('a' + pick(26))));
  }

  void Insert() {
    TVekRecord* r = Table.Table->NewRow(false);
    Fill(r, true);
    Table.Table->Records()->Add(r);
  }
  void Update() {
    // An empty view has no record to pick, and Rng() % 0 would be undefined; inserting instead
    // still makes the step change something. Delete does the same.
    if (ByQty->Count() == 0) return Insert();
    TVekRecord* r = ByQty->Records()[int32_t(Rng() % unsigned(ByQty->Count()))];
    r->Edit();
    Fill(r, false);
    r->Post();
  }
  void Delete() {
    if (ByQty->Count() == 0) return Insert();
    ByQty->Records()[int32_t(Rng() % unsigned(ByQty->Count()))]->Delete();
  }
  // Inserts and deletes are equally likely, at one in four each, so the row count drifts around
  // its start; the other half are updates.
  void Step() {
    switch (Rng() % 4) {
    case 0:
      Insert();
      break;
    case 1:
    case 2:
      Update();
      break;
    default:
      Delete();
      break;
    }
  }

  // Creates a publisher on "Quotes" with No and the eleven KindColumns, twelve columns in all. It
  // is returned inactive, so a test can still alter its settings before calling Activate.
  TRtdDdePublisher* Publisher(const std::string& service, const std::string& topic, TRtdHeaderStyle h,
                              int ox = 0, int oy = 0, int spacing = 0) {
    auto* p = TRtdPublisher::Create<TRtdDdePublisher>(&Manager, "Quotes");
    TRtdDdeSettings s;
    s.SetService(service);
    s.SetTopic(topic);
    s.SetHeaders(h);
    TStringList cols;
    AllColumns(cols);
    s.SetColumns(cols);
    s.SetOffsetX(ox);
    s.SetOffsetY(oy);
    s.SetSpacing(spacing);
    s.SetTimeout(10000);
    p->SetSettings(s);
    return p;
  }

  // Returns poke items and execute commands in the order of the log, so a test can check the
  // sequence of row deletions and writes together.
  std::vector<std::string> Pokes() {
    std::vector<std::string> r;
    ISuperObject all = Server.Log();
    auto log = all->AsArray();
    for (int i = 0; i < log->Length(); ++i) {
      auto& e = log->GetO(i);
      if (e->S("t") == "poke") r.push_back(e->S("item"));
      if (e->S("t") == "execute") r.push_back(e->S("cmd"));
    }
    return r;
  }
};

} // namespace

TEST_F(RtdDde, RandomChangesKeepTheSheetEqualToTheView) {
  struct Layout {
    bool Excel;
    TRtdHeaderStyle Headers;
    int OX, OY, Spacing;
  } layouts[] = {{false, hsNone, 0, 0, 0},   {false, hsName, 0, 0, 0}, {false, hsCaption, 2, 3, 1},
                 {true, hsCaption, 0, 0, 0}, {true, hsName, 2, 3, 1},  {true, hsNone, 2, 3, 0}};
  for (int i = 0; i < 25; ++i)
    Insert();
  int n = 0;
  for (auto& l : layouts) {
    SCOPED_TRACE(Format("layout %d", {n}));
    // The topic is also the server's grid key in generic mode. Excel layouts get an empty topic
    // and find their sheet by name below.
    std::string topic = Format("T%d", {n++});
    auto* p = Publisher(l.Excel ? "Excel" : "QBSink", l.Excel ? "" : topic, l.Headers, l.OX, l.OY, l.Spacing);
    p->Activate(true);
    ASSERT_EQ(p->Status(), stActive) << p->Reason();
    std::string sheet = topic;
    if (l.Excel) {
      ISuperObject list = Server.Command(R"({"cmd":"books"})")->O("books");
      auto books = list->AsArray();
      // The workbook of this layout is the newest, hence the last in the list; its grid key has
      // the form [book]sheet.
      auto last = books->GetO(books->Length() - 1);
      ISuperObject sheets = last->O("sheets");
      sheet = "[" + last->S("name") + "]" + sheets->AsArray()->GetS(0);
    }
    ASSERT_EQ(Diff(ExpectedCells(ByQty, *p->Settings()), ServerCells(Server, sheet)), "");
    for (int step = 0; step < 45; ++step) {
      // Two steps out of three make one change; the third makes eight inside a freeze. Over 45
      // steps that is 30 + 15 * 8 = 150 changes per layout.
      bool bulk = step % 3 == 2;
      if (bulk) Table.Table->FreezeControls();
      for (int k = 0, m = bulk ? 8 : 1; k < m; ++k)
        Step();
      // Rows held back during the freeze are sent here, so the sheet may be compared only after
      // this call.
      if (bulk) Table.Table->UnlockControls();
      ASSERT_EQ(p->Status(), stActive) << p->Reason();
      ASSERT_EQ(Diff(ExpectedCells(ByQty, *p->Settings()), ServerCells(Server, sheet)), "")
          << "step " << step;
    }
    // The table keeps its rows for the next layout, but this publisher must no longer react to
    // them.
    TRtdPublisher::Free(p);
  }
}

TEST_F(RtdDde, GeometryOfTitlesAndRows) {
  for (int i = 0; i < 3; ++i)
    Insert();
  auto* p = Publisher("QBSink", "G", hsCaption, 2, 3, 1);
  // Row -1 stands for the titles: OffsetY 3 + 1 = 4. The first record follows after the title row
  // and one spare row, at 4 + 1 + 1 = 6.
  EXPECT_EQ(p->GetOffset(-1).Y, 4);
  EXPECT_EQ(p->GetOffset(-1).X, 3);
  EXPECT_EQ(p->GetOffset(0).Y, 6);
  TRtdDdeSettings s;
  s.Assign(*p->Settings());
  s.SetHeaders(hsNone);
  p->SetSettings(s);
  // The copied settings still carried Spacing 1; without titles it must read 0, or the rows would
  // start one line too low.
  EXPECT_EQ(p->Settings()->Spacing(), 0);
  EXPECT_EQ(p->GetOffset(0).Y, 4); // OffsetY + 1
  p->Activate(true);
  Server.Command(R"({"cmd":"clearlog"})");
  ByQty->Records()[0]->Delete();
  Insert();
  // an immediate change pokes exactly its row; a delete of view row 0 executes DeleteRow(OffsetY + 1)
  auto pokes = Pokes();
  // The new record may land in the middle of the view and cause a further command, so only the
  // first and last entries are checked.
  ASSERT_GE(pokes.size(), 2u);
  EXPECT_EQ(pokes[0], "DeleteRow(4)");
  int y1 = 0, x1 = 0, y2 = 0, x2 = 0;
  ASSERT_EQ(sscanf(pokes.back().c_str(), "R%dC%d:R%dC%d", &y1, &x1, &y2, &x2), 4);
  EXPECT_EQ(y1, y2);
  EXPECT_EQ(x1, 3);
  // OffsetX 2 plus twelve columns ends at column 14.
  EXPECT_EQ(x2, 14);
}

TEST_F(RtdDde, ConsecutiveRowsOfABulkUpdateGoInOnePoke) {
  auto* p = Publisher("QBSink", "B", hsNone);
  for (int i = 0; i < 10; ++i) {
    TVekRecord* r = Table.Table->NewRow(false);
    r->SetValueN("No", NextNo++);
    // Rising Qty makes the view index equal i, and the later edits touch only Name, so no record
    // changes its place.
    r->SetValueN("Qty", (long long)i);
    Table.Table->Records()->Add(r);
  }
  p->Activate(true);
  Server.Command(R"({"cmd":"clearlog"})");
  Table.Table->FreezeControls();
  // Rows 5, 6 and 7 form a run. The edit of row 2 breaks it, which sends R6 to R8 while still
  // frozen; row 2 itself waits for UnlockControls and goes out as R3.
  for (int i : {5, 6, 7, 2}) {
    TVekRecord* r = ByQty->Records()[i];
    r->Edit();
    r->SetValueN("Name", "changed");
    r->Post();
  }
  auto during = Pokes();
  Table.Table->UnlockControls();
  auto after = Pokes();
  EXPECT_EQ(during, std::vector<std::string>({"R6C1:R8C12"}));
  EXPECT_EQ(after, std::vector<std::string>({"R6C1:R8C12", "R3C1:R3C12"}));
  // outside a bulk update a change pokes its row at once
  Server.Command(R"({"cmd":"clearlog"})");
  TVekRecord* r = ByQty->Records()[4];
  r->Edit();
  r->SetValueN("Name", "now");
  r->Post();
  EXPECT_EQ(Pokes(), std::vector<std::string>({"R5C1:R5C12"}));
}

TEST_F(RtdDde, ATableLargerThanTheSheetStopsAtTheRowLimit) {
  Server.Command(R"({"cmd":"rows","n":100})");
  for (int i = 0; i < 150; ++i)
    Insert();
  auto* p = Publisher("Excel", "", hsNone);
  p->Activate(true);
  ASSERT_EQ(p->Status(), stActive) << p->Reason();
  std::string sheet = "[Book1]Sheet1";
  TCells got = ServerCells(Server, sheet);
  TCells want = ExpectedCells(ByQty, *p->Settings());
  // Data may fill rows 1 to 99; the last of the 100 rows is taken by the message.
  for (auto it = want.begin(); it != want.end();)
    it = it->first.first > 99 ? want.erase(it) : std::next(it);
  want[{100, 1}] = "s:Excel row count limit exceeded, cannot export data any more...";
  EXPECT_EQ(Diff(want, got), "");
  Insert();
  Insert();
  EXPECT_EQ(p->Status(), stActive);
  // The log is not cleared in this test, so the count covers the load and both later inserts: the
  // message must not be written again.
  int messages = 0;
  ISuperObject all = Server.Log();
  auto log = all->AsArray();
  for (int i = 0; i < log->Length(); ++i)
    messages += log->GetO(i)->S("item") == "R100C1";
  EXPECT_EQ(messages, 1);
}

TEST_F(RtdDde, ATimeOutRestartsAnExcelExportAfterTheDelay) {
  RestartAfterTimeoutDelay = 500;
  std::string path = Server.Folder + "/Trade.xlsx";
  for (int i = 0; i < 5; ++i)
    Insert();
  auto* p = Publisher("Excel", "Quotes", hsName);
  TRtdDdeSettings s;
  s.Assign(*p->Settings());
  s.SetFileName(path);
  s.SetTimeout(300);
  p->SetSettings(s);
  p->Activate(true);
  ASSERT_EQ(p->Status(), stActive) << p->Reason();
  // From here the server leaves transactions unacknowledged, so the next insert runs into the 300
  // ms time-out and returns with the export already failed.
  Server.Command(R"({"cmd":"ackdelay","ms":-1})");
  Insert();
  EXPECT_EQ(p->Status(), stFailed);
  EXPECT_EQ(p->Reason(), "EDdeError: DDE Server transaction timeout ($04002)");
  EXPECT_TRUE(p->RestartTimer()->Enabled());
  EXPECT_EQ(p->RestartTimer()->Interval(), 500u);
  // Acknowledgement has to work again before the clock reaches the restart, which would otherwise
  // time out too.
  Server.Command(R"({"cmd":"ackdelay","ms":0})");
  Clock.Advance(499);
  EXPECT_EQ(p->Status(), stFailed);
  Clock.Advance(1);
  ASSERT_EQ(p->Status(), stActive) << p->Reason();
  EXPECT_FALSE(p->RestartTimer()->Enabled());
  // The restart loads the view anew, so the row whose insert timed out must be on the sheet as
  // well.
  EXPECT_EQ(Diff(ExpectedCells(ByQty, *p->Settings()), ServerCells(Server, "[Trade.xlsx]Quotes")), "");

  // generic mode does not restart
  auto* g = Publisher("QBSink", "T", hsNone);
  TRtdDdeSettings gs;
  gs.Assign(*g->Settings());
  gs.SetTimeout(300);
  g->SetSettings(gs);
  g->Activate(true);
  // Freed first, so that the insert below reaches the generic publisher alone.
  TRtdPublisher::Free(p);
  Server.Command(R"({"cmd":"ackdelay","ms":-1})");
  Insert();
  EXPECT_EQ(g->Status(), stFailed);
  EXPECT_FALSE(g->RestartTimer()->Enabled());
}

TEST_F(RtdDde, AServerThatGoesAwayFailsTheExport) {
  auto* p = Publisher("QBSink", "T", hsNone);
  Insert();
  p->Activate(true);
  ASSERT_EQ(p->Status(), stActive);
  Server.Command(R"({"cmd":"refuse","on":true})");
  Server.Command(R"({"cmd":"drop"})");
  // Unlike a time-out, a disconnect is noticed while messages are pumped, not inside a call of the
  // test.
  EXPECT_TRUE(DdePumpUntil([&] { return p->Status() == stFailed; }));
  EXPECT_EQ(p->Reason(), "DDE server disconnected");
  EXPECT_FALSE(p->Client()->Active());
  // a shutdown of our own ends closed
  Server.Command(R"({"cmd":"refuse","on":false})");
  p->Activate(true);
  ASSERT_EQ(p->Status(), stActive);
  p->Shutdown();
  EXPECT_EQ(p->Status(), stClosed);
}

TEST_F(RtdDde, ActivationFailures) {
  auto* p = Publisher("", "T", hsNone);
  p->Activate(true);
  EXPECT_EQ(p->Status(), stFailed);
  // An empty service is rejected as a configuration error, while an unknown one fails later, when
  // the conversation is attempted.
  EXPECT_EQ(p->Reason(), "Exception: Invalid configuration");
  auto* q = Publisher("NoServer", "T", hsNone);
  q->Activate(true);
  EXPECT_EQ(q->Status(), stFailed);
  EXPECT_EQ(q->Reason(), "EDdeError: DDE Error - conversation not established ($0400A)");
}

TEST_F(RtdDde, ExcelWorkbookAndSheetLookup) {
  std::string folder = Server.Folder;
  Server.Command("{\"cmd\":\"addbook\",\"name\":\"Trade.xlsx\",\"path\":\"" + folder +
                 "\",\"sheets\":[\"Sheet1\"]}");
  Insert();
  // a bare name without extension is looked for in the default folder, extensions aside
  auto* p = Publisher("Excel", "Quotes", hsCaption);
  TRtdDdeSettings s;
  s.Assign(*p->Settings());
  s.SetFileName("Trade");
  p->SetSettings(s);
  p->Activate(true);
  ASSERT_EQ(p->Status(), stActive) << p->Reason();
  ISuperObject list = Server.Command(R"({"cmd":"books"})")->O("books");
  auto books = list->AsArray();
  // Still one workbook: "Trade" matched the open Trade.xlsx, and the absent sheet Quotes was added
  // to it.
  ASSERT_EQ(books->Length(), 1);
  EXPECT_EQ(books->GetO(0)->O("sheets")->AsJSon(), R"(["Sheet1","Quotes"])");
  EXPECT_EQ(p->Describe(false), "Microsoft Excel; file: Trade; sheet: Quotes");
  EXPECT_EQ(Server.Command(R"({"cmd":"books"})")->I("calculation"), -4105); // restored after the reload
  p->Shutdown();                                                            // the changed workbook is saved
  EXPECT_TRUE(FileExists(folder + "/Trade.xlsx"));

  // nothing named: a new workbook and its first sheet, named in the description
  auto* q = Publisher("Excel", "", hsNone);
  EXPECT_EQ(q->Describe(true), "Microsoft Excel; file: new; sheet: new");
  q->Activate(true);
  ASSERT_EQ(q->Status(), stActive) << q->Reason();
  // Once active, both forms of the description give the real names; before that, the form asked
  // for above says "new".
  EXPECT_EQ(q->Describe(false), "Microsoft Excel; file: Book1; sheet: Sheet1");
  EXPECT_EQ(q->Describe(true), "Microsoft Excel; file: Book1; sheet: Sheet1");

  // a file that cannot be opened: a new workbook saved under the configured path
  auto* r = Publisher("Excel", "Data", hsNone);
  TRtdDdeSettings rs;
  rs.Assign(*r->Settings());
  // The path contains a step back, and the file is expected under its shortened form.
  rs.SetFileName(folder + "/sub/../New.xlsx");
  r->SetSettings(rs);
  r->Activate(true);
  ASSERT_EQ(r->Status(), stActive) << r->Reason();
  EXPECT_TRUE(FileExists(folder + "/New.xlsx"));
  EXPECT_TRUE(ExcelInstalled());
}

TEST_F(RtdDde, RowStructureCommandsOfBothModes) {
  for (int i = 0; i < 4; ++i) {
    TVekRecord* r = Table.Table->NewRow(false);
    r->SetValueN("No", NextNo++);
    r->SetValueN("Qty", (long long)i);
    Table.Table->Records()->Add(r);
  }
  // generic mode, no titles or offsets: deleting view row 0 executes DeleteRow(1)
  auto* g = Publisher("QBSink", "S", hsNone);
  g->Activate(true);
  Server.Command(R"({"cmd":"clearlog"})");
  ByQty->Records()[0]->Delete();
  EXPECT_EQ(Pokes(), std::vector<std::string>({"DeleteRow(1)"}));
  TRtdPublisher::Free(g);

  // Excel mode: the last written row is cleared, any other deleted with shift up
  auto* x = Publisher("Excel", "", hsNone);
  x->Activate(true);
  ASSERT_EQ(x->Status(), stActive) << x->Reason();
  Server.Command(R"({"cmd":"clearlog"})");
  // Three records are left here. Deleting the last clears its row; of the two remaining, the first
  // is not the last row and is deleted.
  ByQty->Records()[ByQty->Count() - 1]->Delete();
  ByQty->Records()[0]->Delete();
  std::vector<std::string> calls;
  ISuperObject all = Server.Log();
  auto log = all->AsArray();
  for (int i = 0; i < log->Length(); ++i)
    if (log->GetO(i)->S("t") == "auto") {
      std::string m = log->GetO(i)->S("m");
      if (m == "Clear" || m == "Delete" || m == "Insert") calls.push_back(m);
    }
  EXPECT_EQ(calls, std::vector<std::string>({"Clear", "Delete"}));
  EXPECT_EQ(Diff(ExpectedCells(ByQty, *x->Settings()), ServerCells(Server, "[Book1]Sheet1")), "");
}
