/*
 * Tests the module that manages real-time exports: how codes are given out, how exports start,
 * fail and are logged, what the actions do with the selected rows, and how configurations are
 * saved and imported. The shared bench supplies the module with a fake host that records status
 * texts, signals and highlighted rows. Most tests call Ready, add sources and exports, and then
 * Startup, which writes the table rows the later checks and actions work on. Dialogs are replaced
 * by hooks or preset answers, and the last tests check the colours painted in a grid.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QImage>

#include "grid/VekGrid.h"
#include "platform/vcl/Graphics.h"
#include "terminal/windows/wdVekFormat.h"

#include "controls/controls/CommonDialogs.h"
#include "grid/action/VekAction.h"
#include "platform/xml/zrXML.h"
#include "terminal/foundation/wdBroadcastMgr.h"
#include "terminal/shell/tests/RTDEModuleFixture.h"
#include "tests/support/TestFiles.h"
#include "tests/support/XvfbChild.h"

using namespace rtde_test;

namespace {

// ---- export codes

class RTDECodes : public RTDEBench {};

// The manager keeps the number given last, and the search begins one above it. With 5 as the last
// and 006 and 007 taken, the result is 008; after 999 it goes on at 1.
TEST_F(RTDECodes, NextFreeCodeAfterTheLastWrappingPastTheEnd) {
  Ready();
  TRtdVekManager* m = Module->Manager();
  struct Case {
    int Last;
    std::vector<std::string> Taken;
    std::string Expected;
  } cases[] = {
      {0, {}, "001"},
      {998, {"001", "500", "998"}, "999"},
      {999, {"001", "002"}, "003"}, // past 999 back to 1, skipping codes in use
      {5, {"006", "007"}, "008"},
  };
  for (const Case& c : cases) {
    // Exports stay with the manager between the cases, so the codes of the last case have to go
    // first.
    m->ClearPublishers();
    for (const std::string& code : c.Taken)
      TRtdPublisher::Create<TTestPublisher>(m, "SECS")->Code = code;
    m->SetNextCode(c.Last);
    EXPECT_EQ(m->GenerateCode(), c.Expected) << c.Last;
  }
}

// A search that goes all the way round must end with an error, not loop, and must leave the
// counter as it was.
TEST_F(RTDECodes, AllTakenRaisesAndKeepsTheCounter) {
  Ready();
  TRtdVekManager* m = Module->Manager();
  // The format pads to three digits, as codes are compared as texts: 7 has to be stored as 007.
  for (int i = 1; i <= 999; ++i)
    TRtdPublisher::Create<TTestPublisher>(m, "SECS")->Code = Format("%.3d", {i});
  m->SetNextCode(998);
  try {
    m->GenerateCode();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Too many export items configured");
  }
  EXPECT_EQ(m->NextCode(), 998);
  // and the wizard never opens
  bool opened = false;
  Module->ExecuteWizard = [&](TRealTimeExportWizard&) { return opened = true; };
  // The code is drawn before the wizard is shown, so with none free the error comes first and the
  // user fills in nothing in vain.
  EXPECT_THROW(Module->RTDEConfigureExecute(Module->RTDECreate), Exception);
  EXPECT_FALSE(opened);
}

// A new export has its code while the wizard is still open. Cancelling removes the export and sets
// the counter back, so the second attempt is offered 001 again and no gap is left.
TEST_F(RTDECodes, CancelledNewExportGivesItsCodeBack) {
  Ready();
  Source("SECS", "Securities");
  std::vector<std::string> codes;
  Module->ExecuteWizard = [&](TRealTimeExportWizard& w) {
    codes.push_back(w.Code());
    return false;
  };
  Module->RTDEConfigureExecute(Module->RTDECreate);
  Module->RTDEConfigureExecute(Module->RTDECreate);
  EXPECT_EQ(codes, (std::vector<std::string>{"001", "001"}));
  EXPECT_EQ(Module->Manager()->NextCode(), 0);
  EXPECT_TRUE(Module->Manager()->Publishers().empty());
}

// ---- readiness, rows and state changes

class RTDEModule : public RTDEBench {};

TEST_F(RTDEModule, WithoutTheExportTheMainActionsStayOffAndTheProfileIsLeftAlone) {
  // The flag is set before the module is made again, so that the new module never sees the export
  // as present.
  UseRTDE = false;
  Module.reset(CreateRTDEModule(Host.get()));
  Module->HandleBroadcast(std::make_unique<TBroadcast>(irInitializeDataHandlers).get());
  EXPECT_FALSE(Module->IsReady());
  EXPECT_EQ(Module->Manager(), nullptr);
  for (TVekContextAction* a : {static_cast<TVekContextAction*>(Module->RTDECreate),
                               static_cast<TVekContextAction*>(Module->RTDEConfigure),
                               static_cast<TVekContextAction*>(Module->RTDEManager),
                               static_cast<TVekContextAction*>(Module->RTDEEventLog)}) {
    EXPECT_FALSE(a->Enabled()) << a->Name();
    EXPECT_EQ(a->Market, mktNone) << a->Name();
  }
  // A profile saved while the export is absent must keep the settings of an earlier session: the
  // element stays single and its LastCode stays 7.
  IRef<IXmlDocument> doc = CreateXmlDocument("Profile");
  doc->DocumentElement()->AppendElement("RTDE")->SetIntAttr("LastCode", 7);
  TOperateProfileValuesBroadcast save(doc->DocumentElement().get(), pvSave);
  Module->HandleBroadcast(&save);
  EXPECT_EQ(doc->DocumentElement()->SelectChildren("RTDE")->Count(), 1);
  EXPECT_EQ(doc->DocumentElement()->SelectChild("RTDE")->GetAttr("LastCode"), "7");
}

// Three exports cover the three outcomes: an automatic one with a source at hand starts, an
// automatic one whose source is unavailable stays closed, and a manual one is only listed.
TEST_F(RTDEModule, StartupWritesEveryExportAndStartsTheAccessibleAutomaticOnes) {
  Ready();
  Source("SECS", "Securities");
  Source("TRADES", "All trades", false);
  TRtdPublisher* secs = NewExport("SECS", true);
  TRtdPublisher* trades = NewExport("TRADES", true);
  TRtdPublisher* manual = NewExport("SECS", false);
  // Without a delay the export starts inside Startup, so its status can be checked right after the
  // call.
  secs->AutoDelay = 0;
  Module->Startup();
  ASSERT_EQ(Table("SYS_RTDE")->Records()->Count(), 3);
  EXPECT_EQ(secs->Status(), stActive);   // accessible, no delay
  EXPECT_EQ(trades->Status(), stClosed); // its source is not available
  EXPECT_EQ(manual->Status(), stClosed);
  // The launch message is set and then cleared, which leaves an empty text as the second entry.
  EXPECT_EQ(Host->Status, (std::vector<std::string>{"Launching Dynamic Export...", ""}));
  EXPECT_EQ(Cell("SYS_RTDE", 0, "NUMBER"), "001");
  EXPECT_EQ(Cell("SYS_RTDE", 0, "STATUS"), "A");
  EXPECT_EQ(Cell("SYS_RTDE", 0, "STATUS.TEXT"),
            Table("ENUM_RTDESTATUS")->Records()->Find({Variant("A")})->Format("TEXT"));
  EXPECT_EQ(Cell("SYS_RTDE", 0, "TYPE"), "TEST");
  EXPECT_EQ(Cell("SYS_RTDE", 0, "SOURCE"), "SECS");
  EXPECT_EQ(Cell("SYS_RTDE", 0, "SOURCE.TEXT"), "Securities");
  EXPECT_EQ(Cell("SYS_RTDE", 0, "TARGET"), "Target=sink;Password=***");
  EXPECT_EQ(Cell("SYS_RTDE", 0, "ENABLED"), "Y");
  EXPECT_EQ(Cell("SYS_RTDE", 2, "ENABLED"), "N");
  // A delay has a meaning for automatic starts only, so the manual export has a null there and not
  // a zero.
  EXPECT_TRUE(Table("SYS_RTDE")->GetDefaultView(1)->Records()[2]->IsNullN("DELAY"));
  EXPECT_EQ(Cell("SYS_RTDE", 1, "STATUS"), "C");
  // the delayed start follows once the delay passed
  EXPECT_TRUE(trades->Timer() && !trades->Timer()->Enabled());
}

// The target "down" makes the test export fail. One failure has to reach four places: the row of
// the export, the highlighting of that row, the event log and the signal for the log.
TEST_F(RTDEModule, AFailureUpdatesTheRowLogsItCleanedAndSignalsTheLog) {
  Ready();
  Source("SECS", "Securities");
  TRtdPublisher* p = NewExport("SECS", false, "down");
  p->SetAutoStart(false);
  Module->Startup();
  p->Activate(true);
  EXPECT_EQ(p->Status(), stFailed);
  EXPECT_EQ(Cell("SYS_RTDE", 0, "STATUS"), "F");
  EXPECT_EQ(Cell("SYS_RTDE", 0, "REASON"), "Exception: target gone for good");
  EXPECT_NE(Cell("SYS_RTDE", 0, "LAST"), "");
  EXPECT_EQ(Host->Shader.Rows, (std::vector<std::string>{"001"}));
  ASSERT_EQ(Table("SYS_RTDELOG")->Records()->Count(), 1);
  EXPECT_EQ(Cell("SYS_RTDELOG", 0, "NUMBER"), "001");
  EXPECT_EQ(Cell("SYS_RTDELOG", 0, "STATUS"), "F");
  EXPECT_EQ(Cell("SYS_RTDELOG", 0, "REASON"), "Exception: target gone for good");
  EXPECT_EQ(Host->Signals.Log, (std::vector<std::string>{"signal RTDEEventLog F"}));
  // an export without a row changes state without a log entry
  TRtdPublisher* unlisted = NewExport("SECS");
  unlisted->Activate(true);
  EXPECT_EQ(Table("SYS_RTDELOG")->Records()->Count(), 1);
}

// Texts are cut to the width of the column before they are stored: 2000 characters become 1024 in
// TARGET, and 150 become 100 in CAPTION.
TEST_F(RTDEModule, LongTextsAreCutToTheirColumns) {
  Ready();
  TRtdPublisher* p = NewExport("SECS", false, std::string(2000, 'x'));
  Module->Startup();
  EXPECT_EQ(Cell("SYS_RTDE", 0, "TARGET").size(), 1024u);
  TRTDEDataSource* s = new TTestSource("SECS", std::string(150, 'c'));
  Module->AddRTDEDataSource(s);
  Module->StoreToSourcesTable(s);
  EXPECT_EQ(Cell("SYS_RTDESOURCES", 0, "CAPTION").size(), 100u);
  (void)p;
}

TEST_F(RTDEModule, LoadedExportsRegisterTheLogSignalAndTheProfileKeepsOneElement) {
  Ready();
  IRef<IXmlDocument> doc = CreateXmlDocument("Profile");
  IRef<IXmlElement> rtde = doc->DocumentElement()->AppendElement("RTDE");
  // With 41 as the last number, the export stored without a code is given 042, and 42 is what the
  // profile holds after saving.
  rtde->SetIntAttr("LastCode", 41);
  IRef<IXmlElement> pub = rtde->AppendElement("publisher");
  pub->SetAttr("name", "TEST");
  pub->SetAttr("dataset", "SECS");
  pub->SetAttr("code", "");
  TOperateProfileValuesBroadcast load(doc->DocumentElement().get(), pvLoad);
  Module->HandleBroadcast(&load);
  ASSERT_EQ(Module->Manager()->Publishers().size(), 1u);
  EXPECT_EQ(Module->Manager()->CountLoaded(), 1);
  EXPECT_EQ(Module->Manager()->Publishers()[0]->Code, "042"); // an empty code gets a new one
  Module->Startup();
  EXPECT_EQ(Host->Signals.Log, (std::vector<std::string>{"append RTDEEventLog 1 17 0 auto"}));
  TOperateProfileValuesBroadcast save(doc->DocumentElement().get(), pvSave);
  // Saved twice on purpose: the second save must replace what the first wrote and not add another
  // RTDE or publisher element.
  Module->HandleBroadcast(&save);
  Module->HandleBroadcast(&save);
  ASSERT_EQ(doc->DocumentElement()->SelectChildren("RTDE")->Count(), 1);
  EXPECT_EQ(doc->DocumentElement()->SelectChild("RTDE")->GetAttr("LastCode"), "42");
  EXPECT_EQ(doc->DocumentElement()->SelectChild("RTDE")->SelectChildren("publisher")->Count(), 1);
}

TEST_F(RTDEModule, CellTextsMaskPasswordsCutAndClean) {
  TVekTable* t = Table("SYS_RTDE");
  // Password values are replaced by as many stars as they have characters, with or without
  // cleaning. Cleaning turns a run of white space or control characters into a single space. The
  // cut counts code points, not bytes: the two-byte letter and 1023 more characters make the 1024
  // that REASON holds, though they take 1025 bytes. The split literal keeps the letter c from
  // being read as part of the hex escape before it.
  struct Case {
    const char* Column;
    std::string Text;
    bool Clean;
    std::string Expected;
  } cases[] = {
      {"REASON", "EOleError: login failed for DSN=pg;UID=u;PWD=secret;", true,
       "EOleError: login failed for DSN=pg;UID=u;PWD=******;"},
      {"TARGET", "Driver=PostgreSQL;Password=abc", false, "Driver=PostgreSQL;Password=***"},
      {"REASON",
       "a\t\r\n  b\x01"
       "c",
       true, "a b c"},
      {"NUMBER", "12345", false, "123"},
      {"REASON", "\xD0\x96" + std::string(1100, 'x'), false,
       "\xD0\x96" + std::string(1023, 'x')}, // code points
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitToColumn(t, c.Column, c.Text, c.Clean), c.Expected) << c.Text.substr(0, 40);
}

// ---- sources

TEST_F(RTDEModule, SourcesSortedByNameAndRegisteredOnce) {
  Ready();
  // Names are ordered by character code, so the capital C, 67, comes before a, 97.
  for (const char* n : {"b", "C", "a"})
    Module->AddRTDEDataSource(new TTestSource(n, n));
  std::vector<std::string> names;
  for (auto& s : Module->DataSources())
    names.push_back(s->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"C", "a", "b"})); // ordinal
  try {
    // A name can be registered once only, as exports look their source up by name.
    Source("a", "again");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "DataSource named \"a\" alredy exists");
  }
  EXPECT_EQ(Module->FindDataSourceByName("a")->Caption, "a");
  // a source freed elsewhere leaves the list
  TRTDEDataSource* b = Module->FindDataSourceByName("b");
  delete b;
  EXPECT_EQ(Module->FindDataSourceByName("b"), nullptr);
  EXPECT_EQ(Module->DataSources().size(), 2u);
}

// ---- Start, Pause, Delete, Clear

class RTDEActions : public RTDEBench {
protected:
  // Gives rows 0 to 2 an available source and row 3 an unavailable one, with the codes 001 to 004.
  // Startup has to run before the browser is used, as it writes the rows that Row returns.
  void Open() {
    Ready();
    Source("SECS", "Securities");
    Source("TRADES", "Trades", false);
    for (const char* b : {"SECS", "SECS", "SECS", "TRADES"})
      NewExport(b);
    Module->Startup();
    Browser = std::make_unique<TFakeBrowser>("RTDEManager", Module->HandlerView());
    Host->Browser = Browser.get();
  }
  TVekRecord* Row(int i) { return Module->HandlerView()->Records()[i]; }
  // Replaces the whole selection; an empty list clears it, and the actions then fall back on the
  // current row.
  void Select(std::initializer_list<int> rows) {
    Browser->Selection.Clear();
    for (int i : rows)
      Browser->Selection.Append(Row(i));
  }
  // The state is computed by Update, so reading Enabled alone would give the answer for an earlier
  // selection.
  bool Enabled(TVekSimpleAction* a) {
    a->Update();
    return a->Enabled();
  }
  std::unique_ptr<TFakeBrowser> Browser;
};

// Start is offered when a row it would apply to can be started, and Pause when one is running. The
// selection counts before the current row. A row with an unavailable source that is not running
// offers neither.
TEST_F(RTDEActions, StartAndPauseFollowTheRowsTheyWouldApplyTo) {
  Open();
  Browser->Current = Row(0);
  EXPECT_TRUE(Enabled(Module->RTDEActivate));
  EXPECT_FALSE(Enabled(Module->RTDEShutdown));
  Select({0, 1, 2});
  ASSERT_TRUE(Enabled(Module->RTDEActivate));
  Module->RTDEActivateExecute(Module->RTDEActivate);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Module->Manager()->Publishers()[size_t(i)]->Status(), stActive);
  EXPECT_FALSE(Enabled(Module->RTDEActivate)); // all active now
  EXPECT_TRUE(Enabled(Module->RTDEShutdown));
  Select({});
  Browser->Current = Row(3); // its source is not available
  EXPECT_FALSE(Enabled(Module->RTDEActivate));
  EXPECT_FALSE(Enabled(Module->RTDEShutdown));
  Browser->Current = Row(1);
  // Start and Pause share this handler and the action passed in decides which is done, hence the
  // shutdown action as the argument.
  Module->RTDEActivateExecute(Module->RTDEShutdown); // the current row without a selection
  EXPECT_EQ(Module->Manager()->Publishers()[1]->Status(), stClosed);
  EXPECT_EQ(Module->Manager()->Publishers()[0]->Status(), stActive);
  // another window: nothing applies
  TFakeBrowser other("Secs", Module->HandlerView());
  other.Current = Row(0);
  // The rows are the same, but the window is not the export manager, so the actions must stay off.
  Host->Browser = &other;
  EXPECT_FALSE(Enabled(Module->RTDEActivate));
  EXPECT_FALSE(Enabled(Module->RTDEDelete));
}

// Rows 1 and 2 are selected, codes 002 and 003. Refusing must leave all four rows; agreeing
// removes the two from the table and from the manager, with one question for both.
TEST_F(RTDEActions, DeletingTwoRowsAsksOnceInThePlural) {
  Open();
  Browser->Current = Row(1);
  Select({1, 2});
  EXPECT_TRUE(Enabled(Module->RTDEDelete));
  Answer = 7; // No
  Module->RTDEDeleteExecute();
  EXPECT_EQ(Table("SYS_RTDE")->Records()->Count(), 4);
  Answer = 6;
  Module->RTDEDeleteExecute();
  EXPECT_EQ(Questions,
            (std::vector<std::string>{"Delete 2 export configurations?", "Delete 2 export configurations?"}));
  EXPECT_EQ(Table("SYS_RTDE")->Records()->Count(), 2);
  std::vector<std::string> left;
  for (TRtdPublisher* p : Module->Manager()->Publishers())
    left.push_back(p->Code);
  EXPECT_EQ(left, (std::vector<std::string>{"001", "004"}));
  Select({});
  // With no selection the current row is deleted, and the question changes to the singular. The
  // preset answer is still 6, so it is accepted.
  Browser->Current = Row(0);
  Module->RTDEDeleteExecute();
  EXPECT_EQ(Questions.back(), "Delete 1 export configuration?");
  // numbers are not given again before the counter wraps
  EXPECT_EQ(Module->Manager()->GenerateCode(), "005");
}

// Refusing leaves the log untouched. Agreeing empties the table and also clears the signal, which
// would otherwise still point to events that are gone.
TEST_F(RTDEActions, ClearEmptiesTheLogAndItsSignal) {
  Open();
  Module->Manager()->Publishers()[0]->Activate(true);
  ASSERT_GT(Table("SYS_RTDELOG")->Records()->Count(), 0);
  Answer = 7;
  Module->RTDELogClearExecute();
  EXPECT_GT(Table("SYS_RTDELOG")->Records()->Count(), 0);
  Answer = 6;
  Module->RTDELogClearExecute();
  EXPECT_EQ(Questions.back(), "Clear event log?");
  EXPECT_EQ(Table("SYS_RTDELOG")->Records()->Count(), 0);
  EXPECT_EQ(Host->Signals.Log.back(), "clear RTDEEventLog");
}

// ---- the wizard's outcome

TEST_F(RTDEActions, FinishingAnExistingExportWithoutChangesOnlyTogglesRunning) {
  Open();
  // The current row tells the configure action which export to open; row 0 is the first one of the
  // manager.
  Browser->Current = Row(0);
  TRtdPublisher* p = Module->Manager()->Publishers()[0];
  // A running timer stands for a delayed start still to come, which opening and cancelling the
  // wizard must not lose.
  p->Timer()->SetEnabled(true);
  Module->ExecuteWizard = [](TRealTimeExportWizard&) { return false; };
  Module->RTDEConfigureExecute(Module->RTDEConfigure);
  EXPECT_TRUE(p->Timer()->Enabled());                                  // cancelled: the start timer as it was
  Module->ExecuteWizard = [](TRealTimeExportWizard&) { return true; }; // start now, nothing modified
  Module->RTDEConfigureExecute(Module->RTDEConfigure);
  EXPECT_EQ(p->Status(), stActive);
  EXPECT_EQ(Module->Manager()->Publishers().size(), 4u);
}

// ---- configuration files

class RTDEConfigFiles : public RTDEBench {
protected:
  std::string Dir = testfiles::MakeTempDir("rtde-config");
  // The stream is a temporary and closes at the end of its statement, so the text is on disk
  // before the path is returned.
  std::string File(const std::string& Name, const std::string& Text) {
    std::string path = Dir + "/" + Name;
    std::ofstream(path) << Text;
    return path;
  }
};

// Both ways of being wrong are covered: well-formed XML with a foreign root gives the module's own
// message, and text that cannot be parsed raises as well.
TEST_F(RTDEConfigFiles, ImportRefusesAnotherRoot) {
  Ready();
  try {
    Module->ImportConfiguration(File("bad.xml", "<Layout/>"));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Invalid configuration file");
  }
  EXPECT_THROW(Module->ImportConfiguration(File("broken.xml", "<RTDE")), Exception);
}

TEST_F(RTDEConfigFiles, ImportMakesNewStoppedExportsAndSkipsUnknownKinds) {
  Ready();
  Source("SECS", "Securities");
  Module->Startup();
  NewExport("SECS")->Code = "001"; // taken already
  // The counter is set back so that the import has to step over a code in use: 001 is taken, and
  // the imported export gets 002.
  Module->Manager()->SetNextCode(0);
  std::string path = File("two.xml", R"(<RTDE LastCode="900">
    <publisher name="TEST" dataset="SECS" code="001" enabled="1" delay="5" target="a"/>
    <publisher name="NOSUCH" dataset="SECS" code="002"/>
    <publisher name="TEST" dataset="NOWHERE" code="003"/>
  </RTDE>)");
  Module->ImportConfiguration(path);
  // Of the three elements one is taken over. The unknown kind and the unknown dataset are skipped
  // without an error, which leaves the existing export and one new one.
  ASSERT_EQ(Module->Manager()->Publishers().size(), 2u);
  TRtdPublisher* p = Module->Manager()->Publishers()[1];
  EXPECT_EQ(p->Code, "002"); // a new code; the file's "LastCode" is not read
  // The file says enabled with a delay, but an import never starts anything by itself: the export
  // is closed and its timer is off.
  EXPECT_EQ(p->Status(), stClosed);
  EXPECT_FALSE(p->Timer()->Enabled());
  EXPECT_EQ(static_cast<TTestSettings*>(p->GetSettings())->Target, "a");
  EXPECT_NE(Module->RecordByPublisher(p), nullptr);
  EXPECT_EQ(Host->Signals.Log.size(), 0u); // the manager held an export already
}

TEST_F(RTDEConfigFiles, ExportWritesLastCodeAndEveryExportAndReadsBack) {
  Ready();
  std::string empty = Dir + "/empty.xml";
  Module->ExportConfiguration(empty);
  IRef<IXmlDocument> doc = LoadXmlDocument(empty);
  EXPECT_EQ(doc->DocumentElement()->NodeName(), "RTDE");
  // With no exports the file is a bare root element, without even the counter.
  EXPECT_FALSE(doc->DocumentElement()->HasAttribute("LastCode"));
  EXPECT_FALSE(doc->DocumentElement()->HasChildNodes());

  NewExport("SECS", true, "first");
  NewExport("TRADES", false, "second");
  std::string full = Dir + "/full.xml";
  Module->RTDEConfigExport->Update();
  EXPECT_TRUE(Module->RTDEConfigExport->Enabled());
  Module->ExportConfiguration(full);
  doc = LoadXmlDocument(full);
  EXPECT_EQ(doc->DocumentElement()->GetAttr("LastCode"), "2");
  EXPECT_EQ(doc->DocumentElement()->SelectChildren("publisher")->Count(), 2);

  // Clearing the exports does not reset the counter, which stays at 2, so the import reads the
  // same two back as 003 and 004.
  Module->Manager()->ClearPublishers();
  Module->Startup();
  Module->ImportConfiguration(full);
  ASSERT_EQ(Module->Manager()->Publishers().size(), 2u);
  EXPECT_EQ(Module->Manager()->Publishers()[0]->Code, "003");
  EXPECT_TRUE(Module->Manager()->Publishers()[0]->AutoStart());
  EXPECT_EQ(static_cast<TTestSettings*>(Module->Manager()->Publishers()[1]->GetSettings())->Target, "second");
  // The signal for the log is added once, by the import, because the manager was empty before it.
  EXPECT_EQ(Host->Signals.Log, (std::vector<std::string>{"append RTDEEventLog 1 17 0 auto"}));
}

TEST_F(RTDEConfigFiles, TheActionsGoThroughTheFileDialogs) {
  Ready();
  NewExport("SECS");
  std::string path = Dir + "/dialog.xml";
  std::vector<std::string> titles;
  // The same path answers both dialogs, so the import reads what the export has just written: one
  // export plus its copy makes two.
  SetFileDialogHook([&](QFileDialog& d) {
    titles.push_back(d.windowTitle().toStdString());
    d.selectFile(QString::fromStdString(path));
    return int(QDialog::Accepted);
  });
  Module->RTDEConfigExportExecute();
  EXPECT_TRUE(std::filesystem::exists(path));
  Module->RTDEConfigImportExecute();
  // The hook refers to locals of this test and must be taken out before they go.
  SetFileDialogHook({});
  EXPECT_EQ(Module->Manager()->Publishers().size(), 2u);
  EXPECT_EQ(titles, (std::vector<std::string>{"Save Configuration", "Open Configuration"}));
}

// ---- the manager window's colours

TEST_F(RTDEActions, ManagerRowsInTheirStatusColoursAndUnavailableOnesGreyed) {
  Open();
  TRtdPublisher* closed = Module->Manager()->Publishers()[0];
  TRtdPublisher* active = Module->Manager()->Publishers()[1];
  TRtdPublisher* failed = Module->Manager()->Publishers()[2];
  active->Activate(true);
  // The target is changed before activation, as it is what makes the start fail.
  static_cast<TTestSettings*>(failed->GetSettings())->Target = "down";
  failed->Activate(true);
  closed->Activate(true);
  closed->Shutdown(); // each changed recently: highlighted
  ASSERT_EQ(failed->Status(), stFailed);
  TVekGrid grid;
  grid.resize(700, 160);
  grid.SetView(Module->HandlerView());
  TVekBrowseStyler styler(Module->RTDEManager);
  styler.SetTarget(&grid);
  grid.show();
  QApplication::processEvents();
  const QImage img = grid.grab().toImage();
  // the reviewer's picture comes from the run on the X display
  if (std::getenv("QUELLBAR_RTDE_SHOTS_CHILD")) {
    const QString dir = QString(QUELLBAR_BINARY_DIR) + "/test-artifacts";
    QDir().mkpath(dir);
    img.save(dir + "/exportManager.png");
  }
  // Counts the pixels of exactly this colour inside the STATUS cell, leaving out one pixel at each
  // edge for the grid lines. TColor holds red in the lowest byte, then green, then blue, so the
  // bytes are taken apart in that order.
  auto count = [&](int row, TColor colour) {
    TRect b = grid.GetActualCellBounds({2, row}); // STATUS: away from the focused first cell
    const TPoint o = grid.ClientToWidget({b.Left, b.Top});
    const QColor want(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    int n = 0;
    for (int y = o.Y + 1; y < o.Y + (b.Bottom - b.Top) - 1; ++y)
      for (int x = o.X + 1; x < o.X + (b.Right - b.Left) - 1; ++x)
        n += img.pixelColor(x, y) == want;
    return n;
  };
  EXPECT_GT(count(0, clOlive), 50) << "closed";
  EXPECT_GT(count(1, clLime), 50) << "active";
  EXPECT_GT(count(2, clRed), 50) << "failed";
  // Row 3 was never started or stopped, so none of the three status colours may appear in it.
  EXPECT_EQ(count(3, clRed) + count(3, clLime) + count(3, clOlive), 0) << "not changed";
  styler.SetTarget(nullptr);

  // the greyed font of a row whose source is unavailable, unless focused
  TCanvas canvas;
  canvas.Font().SetColor(clBlack);
  Module->RTDEManagerFormat(canvas, Row(3), 0);
  EXPECT_EQ(canvas.Font().Color(), Emphasize(clBlack, TColor(8421504)));
  // The call before changed the font, so it is set back to black; otherwise the focused case would
  // start from the greyed colour.
  canvas.Font().SetColor(clBlack);
  // The state is a set of bits and vekFocused is the position of one, hence the shift.
  Module->RTDEManagerFormat(canvas, Row(3), 1u << vekFocused);
  EXPECT_EQ(canvas.Font().Color(), clBlack);
  Module->RTDEManagerFormat(canvas, Row(0), 0);
  EXPECT_EQ(canvas.Font().Color(), clBlack); // available
}

// Runs the colour test above again in a child process on a virtual X display. The variable named
// first is what that test looks for before it saves its picture, and the last argument has to
// follow any renaming of the test. A failure comes back as text, which the comparison prints.
TEST(RTDEManagerUnderXvfb, StatusColoursOnTheXDisplay) {
  const std::string error =
      testfiles::RunUnderXvfb("QUELLBAR_RTDE_SHOTS_CHILD", "wdInfoTests",
                              "RTDEActions.ManagerRowsInTheirStatusColoursAndUnavailableOnesGreyed");
  EXPECT_EQ(error, "");
}

} // namespace
