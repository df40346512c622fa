// The main window's actions on the active table or chart window: their states by session and window,
// the context actions' enabling, the handler that opens windows for contexts, export and copies.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QApplication>
#include <QFileDialog>
#include <QMenu>

#include "controls/controls/CommonDialogs.h"
#include "grid/VekGrid.h"
#include "grid/action/VekAction.Display.h"
#include "grid/action/VekAction.h"
#include "grid/action/VekGroup.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/tests/ShellFixture.h"
#include "terminal/shell/wdBaseMainForm.h"
#include "terminal/windows/tests/WindowsFixture.h"
#include "terminal/windows/wdBaseBrowseFrame.h"
#include "tests/support/TestFiles.h"

namespace {

using TSource = TFakeDataManager;

// The table window that the fixture registers for the code "Secs". Class and ClassType must return
// the same descriptor, which links the type to its parent class and holds the function that
// creates it.
class TTestTable : public TfrBaseBrowse {
public:
  explicit TTestTable(QWidget* owner) : TfrBaseBrowse(owner) { AddClassName("TTestTable"); }
  static const TChildClass& Class() {
    static const TChildClass cls("TTestTable", &TfrBaseBrowse::Class(), [](QWidget* o) { return new TTestTable(o); });
    return cls;
  }
  const TChildClass& ClassType() const override { return Class(); }
};

// GetCode returns the same "SecChart" as TTestChart::LayoutCode and the chart action's name in the
// export test. GetParams points into the context itself, so the pointer is good only while the
// context lives.
class TTestChartContext : public TInterfacedObject, public IVekChartContext {
public:
  std::string GetCaption() override { return "Chart"; }
  TVekMarketType GetMarket() override { return TVekMarketType{}; }
  TVekParams* GetParams() override { return &Params; }
  std::string GetCode() override { return "SecChart"; }
  int GetHelpContext() override { return 0; }
  TVornaCustomStyler* GetStyler() override { return nullptr; }
  int GetImageIndex() override { return -1; }
  TVekParams Params;
};

// A display context of neither kind.
class TOtherContext : public TInterfacedObject, public IVekDisplayContext {
public:
  std::string GetCaption() override { return "Other"; }
  TVekMarketType GetMarket() override { return TVekMarketType{}; }
  TVekParams* GetParams() override { return nullptr; }
  std::string GetCode() override { return "Other"; }
  int GetHelpContext() override { return 0; }
  TVornaCustomStyler* GetStyler() override { return nullptr; }
};

// Implements the base context interface but not the display one, which is what makes Execute
// refuse it.
class TPlainContext : public TInterfacedObject, public IVekContext {
public:
  std::string GetCaption() override { return "Plain"; }
  TVekMarketType GetMarket() override { return TVekMarketType{}; }
  TVekParams* GetParams() override { return nullptr; }
  std::string GetCode() override { return "Plain"; }
  int GetHelpContext() override { return 0; }
};

// A chart window: a 320 x 200 picture and two candles as text.
class TTestChart : public TfrBaseChild, public virtual IVekChart {
public:
  // Records what the main window asks of it: Copies keeps the flag of each copy request in order,
  // and Fills counts the requests to fill parameters.
  explicit TTestChart(QWidget* owner) : TfrBaseChild(owner) {
    AddClassName("TTestChart");
    resize(320, 200);
  }
  static const TChildClass& Class() {
    static const TChildClass cls("TTestChart", &TfrBaseChild::Class(), [](QWidget* o) { return new TTestChart(o); },
                                 {.LayoutName = std::string("Chart")});
    return cls;
  }
  const TChildClass& ClassType() const override { return Class(); }
  void CopyToClipboard(bool whole) override { Copies.push_back(whole); }
  IRef<IVekContext> GetContext() override { return IRef<IVekContext>(Context.get()); }
  // A context that is not a chart context fails the cast and leaves Context empty.
  void SetContext(IVekContext* v) override { Context = IRef<IVekChartContext>(dynamic_cast<IVekChartContext*>(v)); }
  void CopyParams(TVekParams*) override {}
  void FillParams(TVekParams*) override { ++Fills; }
  uint64_t GetMethods() override { return 0; }
  std::string LayoutCode() override { return "SecChart"; }
  IRef<IVekChartContext> GetChartContext() override { return Context; }
  // The separator comes from the caller, so with ';' the text starts "DATE;CLOSE" and the first
  // candle reads "2026-12-16;250.5".
  std::string SaveToText(char s) override {
    return std::string("DATE") + s + "CLOSE\n2026-12-16" + s + "250.5\n2026-12-17" + s + "251\n";
  }
  IRef<IVekChartContext> Context;
  std::vector<bool> Copies;
  int Fills = 0;
};

class TMain : public TfmBaseMain {
public:
  // Sets the inherited flag directly and leaves the data manager as it is, so a test can combine
  // offline mode with or without a source.
  void SetOffline(bool on) { fOfflineMode = on; }
};

// Binary mode keeps the line ends as they were written. A file that cannot be opened gives an
// empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Answers the save dialog with a file and a filter entry (1-based); records its filters and name.
struct TSaveAnswer {
  std::string File;
  int Entry = 1;
  QStringList Filters;
  std::string Suggested, Suffix;
  TSaveAnswer() {
    // The hook captures this, so the object must stay where it is while the hook is installed. The
    // destructor removes the hook, which is why each answer in the tests has its own block.
    SetFileDialogHook([this](QFileDialog& d) {
      Filters = d.nameFilters();
      Suffix = d.defaultSuffix().toStdString();
      Suggested = d.selectedFiles().value(0).section('/', -1).toStdString();
      d.selectFile(QString::fromStdString(File));
      // Entry counts from 1 and the list from 0, so entry 5 picks Filters[4]. An entry past the
      // end gives an empty filter name instead of a failed access.
      d.selectNameFilter(Filters.value(Entry - 1));
      return int(QDialog::Accepted);
    });
  }
  ~TSaveAnswer() { SetFileDialogHook({}); }
};

// Builds a main window and a store with one filled and one empty table for each test. Windows are
// opened through main->Execute, as contexts are in the program, and then looked up as the active
// frame.
class MainContextActions : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    UseTemporaryXdgFolders();
    InitOffscreenApplication();
    TfrBaseChild::RegisterFactory(&TfrBaseBrowse::Class());
    // Ties the code "Secs" to TTestTable, so a browse context with that code opens the test's own
    // window class.
    TfrBaseChild::RegisterChild(&TfrBaseBrowse::Class(), "Secs", &TTestTable::Class());
    TfrBaseChild::RegisterFactory(&TTestChart::Class());
  }
  void SetUp() override {
    Settings().GetGlobals()->AutoLogon = false;
    store = std::make_unique<TVekStore>("ShellStore");
    secs = new TVekTable("SECS");
    empty = new TVekTable("EMPTY");
    store->AddTable(secs);
    store->AddTable(empty);
    for (TVekTable* t : {secs, empty}) {
      t->Columns()->Add("BOARDID", dtAnsiString)->SetLength(8);
      t->Columns()->Add("SECID", dtAnsiString)->SetLength(8);
      t->Columns()->Add("PRICE", dtDouble);
      // Hidden in the store itself, unlike BOARDID, which the export test hides through the
      // action. The export has to leave out both.
      t->Columns()->Add("NOTE", dtAnsiString)->SetVisibility(viNothing);
    }
    secs->Insert({"TQBR", "SBER", 250.5, "n1"});
    secs->Insert({"TQBR", "GAZP", 160.25, "n2"});
    main = std::make_unique<TMain>();
    m = main->MDIManager();
    m->Empty();
  }
  void TearDown() override {
    main->SetDataManager(nullptr);
    // The window goes before the store, because its open table windows still show the store's
    // tables.
    main.reset();
    store.reset();
  }
  // Takes the session to the state after a finished logon, then clears the desktop again, so that
  // a test counts only the windows it opens itself.
  void Online() {
    main->SetDataManager(&src);
    main->InitializationDone();
    m->Clear();
    m->Empty();
  }
  // Returns null when the active window is not a TTestTable, so callers assert the result before
  // they use it. The focus is moved into the table's frame, as it would be for a user working in
  // it.
  TTestTable* OpenTable(TVekTable* table, TVekBrowseOptions options = {}) {
    IRef<TTestBrowseContext> ctx(new TTestBrowseContext("Secs", table));
    ctx->Options = options;
    main->Execute(ctx.get());
    auto* t = dynamic_cast<TTestTable*>(ChildByFrame(m->GetActiveFrame(false)));
    if (t) t->Frame()->setFocus();
    return t;
  }
  TTestChart* OpenChart() {
    IRef<TTestChartContext> ctx(new TTestChartContext);
    // The chart export takes its suggested file name from this parameter.
    ctx->Params.Add("SECCODE", Variant(std::string("SBER")));
    main->Execute(ctx.get());
    return dynamic_cast<TTestChart*>(ChildByFrame(m->GetActiveFrame(false)));
  }
  // Gives "VE" for visible and enabled, "V-" for visible but disabled and "--" for hidden and
  // disabled.
  std::string State(const char* name) {
    QAction* a = main->Action(name);
    return std::string(a->isVisible() ? "V" : "-") + (a->isEnabled() ? "E" : "-");
  }
  TSourcesScope sources;
  TSource src;
  std::unique_ptr<TVekStore> store;
  TVekTable* secs = nullptr;
  TVekTable* empty = nullptr;
  std::unique_ptr<TMain> main;
  TMDIManager* m = nullptr;
};

// Runs each combination of session and window on a fresh main window and compares the seven
// actions with a row of expected states. Without a row in the table, finding, filtering by column
// and copying are disabled, while the filter builder, export and styles stay usable. A chart hides
// the filter and find actions.
TEST_F(MainContextActions, UpdatePassByStateAndWindow) {
  const std::vector<const char*> names = {"FilterBuilder", "FilterColumn", "TableFind", "ExportToFile",
                                          "CopyObject",    "CopyCell",     "SetupStyles"};
  struct TCase {
    const char* What;
    int Mode; // 0 closed, 1 online, 2 offline
    int Window; // 0 none, 1 table with rows, 2 empty table, 3 table without filters, 4 chart
    std::vector<const char*> States; // in the order of names
  };
  std::vector<TCase> cases = {
      {"closed", 0, 0, {"--", "--", "--", "--", "--", "--", "--"}},
      {"online, no window", 1, 0, {"V-", "V-", "V-", "V-", "V-", "V-", "V-"}},
      {"offline, no window", 2, 0, {"V-", "V-", "V-", "V-", "V-", "V-", "V-"}},
      {"online, table", 1, 1, {"VE", "VE", "VE", "VE", "VE", "VE", "VE"}},
      {"online, table without a row", 1, 2, {"VE", "V-", "V-", "VE", "V-", "V-", "VE"}},
      {"online, table without filters", 1, 3, {"VE", "V-", "VE", "VE", "VE", "VE", "VE"}},
      {"offline, table", 2, 1, {"VE", "VE", "VE", "VE", "VE", "VE", "VE"}},
      {"online, chart", 1, 4, {"--", "--", "--", "VE", "VE", "V-", "VE"}},
  };
  for (const TCase& c : cases) {
    // The fixture is rebuilt by hand for each case, so no window or session state carries over.
    // The framework's own SetUp comes before the first case and its TearDown after the last.
    TearDown();
    SetUp();
    if (c.Mode >= 1) Online();
    if (c.Window == 1) {
      ASSERT_TRUE(OpenTable(secs)) << c.What;
    }
    if (c.Window == 2) {
      ASSERT_TRUE(OpenTable(empty)) << c.What;
    }
    if (c.Window == 3) {
      ASSERT_TRUE(OpenTable(secs, TVekBrowseOptions{boNoFilters})) << c.What;
    }
    if (c.Window == 4) {
      ASSERT_TRUE(OpenChart()) << c.What;
    }
    // Set only after the window is open: an offline case first goes online to open its table and
    // then switches.
    if (c.Mode == 2) main->SetOffline(true);
    main->UpdateWindowActions();
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(State(names[i]), c.States[i]) << c.What << ": " << names[i];
    EXPECT_FALSE(main->findChild<QMenu*>("miMarkWith")->menuAction()->isVisible()) << c.What; // no check marks
  }
  // a table with check marks offers Mark With
  auto* marked = new TVekTable("MARKED");
  // The last case left the main window online, so this table can be opened at once. It goes into
  // the store which that case's SetUp created.
  store->AddTable(marked);
  marked->Columns()->Add("SECID", dtAnsiString)->SetLength(8);
  // This column is what makes the table one with check marks; the tables in the cases above lack
  // it, and there the menu stays hidden.
  marked->Columns()->Add("SYS_CHECKMARK", dtInt32);
  marked->Insert({"SBER", 0});
  ASSERT_TRUE(OpenTable(marked));
  main->UpdateWindowActions();
  QAction* marks = main->findChild<QMenu*>("miMarkWith")->menuAction();
  EXPECT_TRUE(marks->isVisible());
  EXPECT_TRUE(marks->isEnabled());
}

// ContextActionUpdate returns true when it has set the action's state, and false when it left the
// action alone. The optional check returns whether it decided, and passes its decision through the
// reference.
TEST_F(MainContextActions, ContextActionUpdateRules) {
  auto* listed = new TVekSimpleAction(main.get());
  auto* other = new TVekSimpleAction(main.get());
  main->fOfflineActions.push_back(listed);
  auto enabled = [&](TVekSimpleAction* a, const std::function<bool(bool&)>& extra = {}) {
    a->SetEnabled(!a->Enabled()); // a state the update must overwrite
    EXPECT_TRUE(main->ContextActionUpdate(a, extra));
    return a->Enabled();
  };
  EXPECT_FALSE(enabled(other)); // session closed
  Online();
  EXPECT_TRUE(enabled(other));
  // The comma expression sets v and then returns true, meaning the check has decided.
  EXPECT_FALSE(enabled(other, [](bool& v) { return v = false, true; })); // the caller's check decides
  EXPECT_TRUE(enabled(other, [](bool&) { return false; }));             // ... or leaves it to the rules
  other->SetVisible(false);
  EXPECT_FALSE(enabled(other, [](bool& v) { return v = true, true; })); // hidden: never asked
  main->SetOffline(true);
  main->SetDataManager(nullptr); // offline: tables are not allowed
  // Being in fOfflineActions is what keeps this action enabled here; the other one, once visible
  // again, is disabled under the same conditions.
  EXPECT_TRUE(enabled(listed));
  other->SetVisible(true);
  EXPECT_FALSE(enabled(other));
  // a usable action with its own update decides for itself
  listed->OnUpdate = [](QObject*) {};
  // Set to false beforehand: had the rules been applied, this listed action would have come out
  // enabled.
  listed->SetEnabled(false);
  EXPECT_FALSE(main->ContextActionUpdate(listed));
  EXPECT_FALSE(listed->Enabled());
  EXPECT_FALSE(main->ContextActionUpdate(nullptr));
}

// An execute action is enabled when one of its browse entries matches the active table's code and
// that entry's options are met. Here the entry is named "Secs" and requires a current record.
TEST_F(MainContextActions, ExecuteActionsFollowTheActiveTable) {
  Online();
  auto* browse = new TVekBrowseAction(main.get());
  browse->SetName("Secs");
  auto* execute = new TVekExecuteAction(main.get());
  execute->Browsers().Add(browse, TVekActionOptions{aoRequireRecord});
  auto enabled = [&] {
    // Flipped first, so an update that did nothing would show up as a wrong result.
    execute->SetEnabled(!execute->Enabled());
    main->VekExecuteActionUpdate(execute);
    return execute->Enabled();
  };
  EXPECT_FALSE(enabled()); // no window
  ASSERT_TRUE(OpenTable(empty));
  EXPECT_FALSE(enabled()); // the entry needs a row
  ASSERT_TRUE(OpenTable(secs));
  EXPECT_TRUE(enabled());
  browse->SetName("Other");
  EXPECT_FALSE(enabled()); // another code
}

TEST_F(MainContextActions, HandlerOpensWindowsByContextKind) {
  Online();
  TTestTable* t = OpenTable(secs);
  ASSERT_TRUE(t);
  // The window must show the very table the context carried, not one looked up by its code.
  EXPECT_EQ(t->GetDataSet()->Table(), secs);
  ASSERT_TRUE(OpenChart());
  EXPECT_EQ(m->Frames().size(), 2u);
  // a display context of another kind opens nothing; a plain one is refused
  IRef<TOtherContext> other(new TOtherContext);
  main->Execute(other.get());
  // The count is still two, the table and the chart, so the chart also remains the active window
  // for the Prepare check below.
  EXPECT_EQ(m->Frames().size(), 2u);
  IRef<TPlainContext> plain(new TPlainContext);
  try {
    main->Execute(plain.get());
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Context type unknown! It`s time to implement");
  }
  // Prepare lets the active display fill the parameters while the desktop is idle
  auto* chart = dynamic_cast<TTestChart*>(ChildByFrame(m->GetActiveFrame(false)));
  ASSERT_TRUE(chart);
  IRef<TTestChartContext> ctx(new TTestChartContext);
  main->Prepare(ctx.get());
  // Fills counts from the chart's creation, so this also shows that opening the chart did not ask
  // it for parameters.
  EXPECT_EQ(chart->Fills, 1);
}

// The browse action with the table's code supplies the export's caption and hidden fields, and the
// translator supplies the column title. Both files are read back: the CSV as text, the workbook
// through a script that turns it into JSON.
TEST_F(MainContextActions, TableExportToCsvAndXls) {
  Online();
  auto* action = new TVekBrowseAction(main.get());
  action->SetName("Secs");
  action->SetCaption("&Securities");
  action->HiddenFields().Add("BOARDID");
  Translator().Replace("Secs.Columns", "PRICE", "Last price");
  ASSERT_TRUE(OpenTable(secs));
  // Triggering a disabled QAction does nothing, so the states must be brought up to date before
  // the export is triggered.
  main->UpdateWindowActions();
  std::string dir = testfiles::MakeTempDir("quellbar-export");
  char saved = FormatSettings().ListSeparator;
  // The separator is a global setting, so it is fixed for a predictable header and put back after
  // the export.
  FormatSettings().ListSeparator = ';';
  {
    TSaveAnswer answer;
    answer.File = dir + "/secs.csv";
    main->Action("ExportToFile")->trigger();
    const char* entries[] = {"CSV (comma-separated) (*.csv)", "Text files (tab-separated) (*.txt)",
                             "XML files (*.xml)", "DBF (dBASE III) (*.dbf)", "Microsoft Excel workbook (*.xls)"};
    ASSERT_EQ(answer.Filters.size(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(answer.Filters[i].startsWith(entries[i])) << i;
    EXPECT_EQ(answer.Suffix, "txt");
    EXPECT_EQ(answer.Suggested, "Securities.txt"); // the caption, with the default extension
  }
  FormatSettings().ListSeparator = saved;
  std::string csv = ReadFile(dir + "/secs.csv");
  std::string header = csv.substr(0, csv.find_first_of("\r\n"));
  EXPECT_EQ(header, "SECID;Last price") << csv; // the hidden field and the store-hidden one are left out
  // Compared only up to the whole number, which leaves the decimal separator and the number of
  // decimals out of the check.
  EXPECT_NE(csv.find("SBER;250"), std::string::npos) << csv;
  {
    TSaveAnswer answer;
    answer.File = dir + "/secs.xls";
    answer.Entry = 5;
    main->Action("ExportToFile")->trigger();
  }
  std::string out = dir + "/sheet.json";
  // The paths are quoted for the shell, and the script's output goes to a file because std::system
  // returns only a status.
  std::string cmd = std::string("'") + QUELLBAR_NODE + "' '" + QUELLBAR_SOURCE_DIR +
                    "/store/export/tests/reader/readSheet.js' '" + dir + "/secs.xls' > '" + out + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::string sheet = ReadFile(out);
  // Three rows are the header and the two records. "TQBR" occurs only in BOARDID, so its absence
  // below shows that the hidden column was left out here too.
  EXPECT_NE(sheet.find("\"rows\":3"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("\"v\":\"Last price\""), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("\"v\":\"GAZP\""), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("TQBR"), std::string::npos) << sheet;
  // The translator is shared by the whole process, so the changed title is removed again for later
  // tests.
  Translator().Delete("Secs.Columns", "PRICE");
}

TEST_F(MainContextActions, ChartExportAndCopies) {
  Online();
  // Export looks for a chart action named like the chart's code; the end of the test deletes this
  // one to show that nothing is written without it.
  auto* action = new TVekChartAction(main.get());
  action->SetName("SecChart");
  TTestChart* chart = OpenChart();
  ASSERT_TRUE(chart);
  std::string dir = testfiles::MakeTempDir("quellbar-chart");
  {
    TSaveAnswer answer;
    answer.File = dir + "/chart.png";
    main->ExportToFileExecute();
    EXPECT_EQ(answer.Suggested, "SBER.txt");
    // A chart offers four file types where a table offers five. The default first entry writes the
    // picture.
    EXPECT_EQ(answer.Filters.size(), 4);
  }
  QImage picture(QString::fromStdString(dir + "/chart.png"));
  ASSERT_FALSE(picture.isNull());
  // Compared with the chart's present size, since its frame may have resized it from the initial
  // 320 x 200.
  EXPECT_EQ(picture.size(), chart->size());
  char saved = FormatSettings().ListSeparator;
  FormatSettings().ListSeparator = ';';
  {
    TSaveAnswer answer;
    answer.File = dir + "/chart.csv";
    answer.Entry = 3;
    main->ExportToFileExecute();
  }
  FormatSettings().ListSeparator = saved;
  // The header with its line end takes 11 characters, the date with its separator another 11 and
  // "250." the last 4, which makes 26.
  EXPECT_EQ(ReadFile(dir + "/chart.csv").substr(0, 26), "DATE;CLOSE\n2026-12-16;250.");
  // a chart whose code has no chart action exports nothing
  delete action;
  {
    TSaveAnswer answer;
    answer.File = dir + "/none.png";
    main->ExportToFileExecute();
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/none.png"));
  // Brings the copy actions up to date for the open chart; a disabled one would ignore the
  // trigger.
  main->UpdateWindowActions();
  for (const char* name : {"ExportToClipboard", "CopyObject"}) main->Action(name)->trigger();
  // The clipboard export asks for the whole chart and the object copy does not, in the order they
  // were triggered.
  EXPECT_EQ(chart->Copies, (std::vector<bool>{true, false}));
}

} // namespace
