/*
 * Checks the export model without a real server: publishers, the datasets they share, their
 * settings and the XML they are stored in. A test publisher writes each call it gets into Log, so
 * the order of activation, commits, reloads and row writes can be compared as one string. Events
 * reach it either from changes to the test table, through the view and the dataset, or from a
 * hand-made TVekEvent passed straight to Process. Delayed starts run on the fake clock, which
 * moves only when a test calls Advance. The fixture has to set up the factory before a publisher
 * is created, since creation asks the manager for a dataset.
 */
#include <gtest/gtest.h>

#include "RtdFakes.h"
#include "RtdTestTable.h"
#include "export/RTDDE.h"
#include "export/RTDE.h"
#include "platform/dde/DDE.h"
#include "support/locale/LanguageResources.h"

namespace {

class TTestSettings : public TRtdSettings {
public:
  const char* ClassName() const override { return "TTestSettings"; }
  std::string Target;
  // Reports a change only when the value differs, so assigning equal settings does not restart a
  // publisher.
  void SetTarget(const std::string& v) {
    if (v == Target) return;
    Target = v;
    Change();
  }
  // Settings of another type go to the base class, which is where the EConvertError expected by
  // the settings test comes from. The freeze holds notifications back until Unlock, so one
  // assignment counts as one edit.
  void Assign(const TRtdSettings& Source) override {
    auto* s = dynamic_cast<const TTestSettings*>(&Source);
    if (!s) return TRtdSettings::Assign(Source);
    Freeze();
    SetTarget(s->Target + "");
    SetTarget(s->Target);
    Unlock();
  }
  void Load(const IXmlNode* n) override { SetTarget(n->GetAttr("target")); }
  void Save(IXmlNode* n) const override { n->SetAttr("target", Target); }
  std::string Describe() const override { return "target " + Target; }
};

class TTestPublisher : public TRtdPublisher {
public:
  explicit TTestPublisher(TRtdManager* m) : TRtdPublisher(m) {}
  // The getter is const but must return settings the caller can change, hence the cast.
  TRtdSettings* GetSettings() const override { return const_cast<TTestSettings*>(&Settings); }
  std::string PublisherName() const override { return "TEST"; }
  TTestSettings Settings;
  std::vector<std::string> Log;
  bool FailActivate = false, FailInsert = false;
  // Feeds an event in directly, past the dataset, and swallows what Process raises, so that a test
  // can read the row mark just after a failed write.
  int32_t MaxRowAt(PVekEvent e) {
    try {
      Process(e);
    } catch (...) {
    }
    return FMaxRow;
  }
  void SetMaxRow(int32_t v) { FMaxRow = v; }

protected:
  void DoActivate() override {
    // Logged before the failure is raised, so a failed attempt counts as an attempt.
    Log.push_back("activate");
    if (FailActivate) throw EDdeError("DDE Server transaction timeout ($04002)", 0x4002);
  }
  void DoShutdown() override { Log.push_back("shutdown"); }
  void DoInsertAll(int32_t& Count) override { Log.push_back("insertall " + std::to_string(Count)); }
  void DoDeleteAll() override { Log.push_back("deleteall"); }
  void DoInsertRow(int32_t i, TVekRecord*, bool imm) override {
    // Rows written outside the immediate mode are marked, for example "insert 3 bulk" instead of
    // "insert 3".
    Log.push_back("insert " + std::to_string(i) + (imm ? "" : " bulk"));
    if (FailInsert) throw Exception("write failed");
  }
  void DoUpdateRow(int32_t o, int32_t n, TVekRecord*, bool imm) override {
    Log.push_back("update " + std::to_string(o) + " " + std::to_string(n) + (imm ? "" : " bulk"));
  }
  void DoDeleteRow(int32_t i, TVekRecord*, bool) override { Log.push_back("delete " + std::to_string(i)); }
  void DoCommit() override { Log.push_back("commit"); }
};

struct RtdeModel : ::testing::Test {
  TFakeClock Clock;
  TRtdTestTable Table{{{"Price", dtDouble}}};
  // Needs Table.View, so Table has to be declared above it.
  TTestDatasetFactory* Factory = new TTestDatasetFactory("Quotes", Table.View);
  // Declared last and so destroyed first, while the clock, the table and its view still exist.
  TRtdManager Manager;
  RtdeModel() {
    InitializeRtde();
    Manager.DatasetFactory = IRef<IRtdDatasetFactory>(Factory);
    // Keys 0, 1 and 2 with prices 0, 1.5 and 3; a full load therefore logs "insertall 3" and ends
    // at row 2.
    for (int i = 0; i < 3; ++i)
      Table.Add({i, i * 1.5});
    // Runs again for every test, but the registry keeps the first entry. That entry works for
    // later fixtures too, because it captures nothing and takes the manager as a parameter.
    TRtdPublisherFactory::Instance().Register("TEST", [](TRtdManager* m, const std::string& b) {
      return static_cast<TRtdPublisher*>(TRtdPublisher::Create<TTestPublisher>(m, b));
    });
  }
  TTestPublisher* New(const std::string& binding = "Quotes") {
    return TRtdPublisher::Create<TTestPublisher>(&Manager, binding);
  }
  static std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (auto& x : v)
      s += (s.empty() ? "" : "|") + x;
    return s;
  }
};

} // namespace

TEST_F(RtdeModel, ADelayedStartWaitsOnTheTimerAndRechecksAutoStart) {
  TTestPublisher* p = New();
  EXPECT_EQ(p->AutoDelay, 0);
  EXPECT_TRUE(p->AutoStart());
  EXPECT_EQ(p->Status(), stClosed);
  p->AutoDelay = 5;
  p->Activate(false);
  EXPECT_TRUE(p->Timer()->Enabled());
  // A delay of 5 seconds is 5000 ms on the timer: at 4999 it is still waiting, and one more
  // millisecond fires it.
  Clock.Advance(4999);
  EXPECT_EQ(p->Status(), stClosed);
  Clock.Advance(1);
  EXPECT_EQ(p->Status(), stActive);
  EXPECT_EQ(p->Reason(), "Running");
  EXPECT_FALSE(p->Timer()->Enabled());
  // Starting ends in a full reload: pending output is committed, old rows are deleted and all
  // three are written anew.
  EXPECT_EQ(Join(p->Log), "activate|commit|deleteall|insertall 3");
  EXPECT_EQ(p->MaxRow(), 2);

  TTestPublisher* q = New();
  q->AutoDelay = 5;
  q->Activate(false);
  // Switched off while the start is pending: the delay runs out without activating anything, and
  // the timer does not stay armed.
  q->SetAutoStart(false);
  Clock.Advance(10000);
  EXPECT_EQ(q->Status(), stClosed);
  EXPECT_FALSE(q->Timer()->Enabled());
  EXPECT_TRUE(q->Log.empty());
}

TEST_F(RtdeModel, ActiveStaysActiveAndFailedActivatesAgain) {
  TTestPublisher* p = New();
  int changes = 0;
  p->OnChange = [&](TRtdPublisher*) { ++changes; };
  p->Activate(true);
  p->Activate(true);
  EXPECT_EQ(std::count(p->Log.begin(), p->Log.end(), "activate"), 1);
  p->Shutdown();
  EXPECT_EQ(p->Status(), stClosed);
  EXPECT_EQ(p->Reason(), "Closed");
  // -1 means that no row is out; 0 would already be the first row.
  EXPECT_EQ(p->MaxRow(), -1);

  p->FailActivate = true;
  p->Activate(true);
  EXPECT_EQ(p->Status(), stFailed);
  EXPECT_EQ(p->Reason(), "EDdeError: DDE Server transaction timeout ($04002)");
  p->Shutdown();
  EXPECT_EQ(p->Status(), stFailed); // a failed publisher keeps its failure
  p->FailActivate = false;
  p->Activate(true);
  EXPECT_EQ(p->Status(), stActive);
  // The repeated Activate and the Shutdown of the failed publisher change no status and so are not
  // reported.
  EXPECT_EQ(changes, 4); // running, closed, failed, running
  // The handler refers to a local variable, while the publisher lives on in the manager after the
  // test body ends.
  p->OnChange = nullptr;
}

TEST_F(RtdeModel, ANotActualSourceReloadsAtItsNextStatusEvent) {
  TRtdDataset* d = Manager.GetDataset("quotes");
  ASSERT_TRUE(d);
  // Takes the source away before the publisher exists. New finds this same dataset, as names are
  // case-blind, so activation has nothing to load and logs only "activate".
  d->SetSource(nullptr);
  TTestPublisher* p = New();
  p->Activate(true);
  EXPECT_EQ(p->Status(), stActive);
  EXPECT_EQ(Join(p->Log), "activate");
  d->SetSource(Table.View);
  // With controls frozen, the insert and the closing status event are delivered around one unlock.
  // The log shows a reload of four rows and no separate "insert 3", so the new row is not written
  // twice.
  Table.Table->FreezeControls();
  Table.Add({10, 1.0});
  Table.Table->UnlockControls();
  EXPECT_EQ(Join(p->Log), "activate|commit|deleteall|insertall 4"); // the row event waited for the reload
  EXPECT_EQ(p->MaxRow(), 3);
}

TEST_F(RtdeModel, StatusEventsCommitAndReloadOnlyWithoutRowEvents) {
  TTestPublisher* p = New();
  p->Activate(true);
  // Drops the entries of the start, leaving only what the two events cause.
  p->Log.clear();
  TVekEvent e;
  e.Reason = evStatusChange;
  // In a status event NewRow is not a position: a nonzero value means row events came before it,
  // so a commit is enough, while 0 asks for a reload as well.
  e.NewRow = 3;
  p->Process(&e);
  EXPECT_EQ(Join(p->Log), "commit");
  e.NewRow = 0;
  p->Process(&e);
  EXPECT_EQ(Join(p->Log), "commit|commit|deleteall|insertall 3");
}

TEST_F(RtdeModel, ARaisingInsertStillAdvancesMaxRowAndFails) {
  TTestPublisher* p = New();
  p->Activate(true);
  p->FailInsert = true;
  TVekEvent e;
  e.Reason = evRecordInsert;
  // A made-up event for a row after the last one: the table still has three rows, and the mark
  // moves from 2 to 3 although the write raises.
  e.OldRow = -1;
  e.NewRow = 3;
  EXPECT_EQ(p->MaxRowAt(&e), 3);
  EXPECT_EQ(p->Status(), stFailed);
  EXPECT_EQ(p->Reason(), "Exception: write failed");

  // through the dataset: the failing publisher is shut down, the others go on
  TTestPublisher* a = New();
  TTestPublisher* b = New();
  a->Activate(true);
  b->Activate(true);
  a->FailInsert = true;
  Table.Add({20, 2.0});
  EXPECT_EQ(a->Status(), stFailed);
  // Through the dataset the failing publisher is also shut down, which resets its mark to -1; the
  // direct call above left it at 3.
  EXPECT_EQ(a->MaxRow(), -1);
  EXPECT_EQ(b->Status(), stActive);
  EXPECT_EQ(b->MaxRow(), 3);
}

TEST_F(RtdeModel, APublisherFreedDuringAnEventIsSkipped) {
  TTestPublisher* a = New();
  TTestPublisher* b = New();
  a->Activate(true);
  b->Activate(true);
  // Frees b while the dataset is still handing out the event. The dataset must notice that and not
  // call the freed publisher.
  a->OnUpdate = [&](TRtdPublisher*) { TRtdPublisher::Free(b); };
  Table.Add({30, 3.0});
  EXPECT_EQ(Manager.Publishers().size(), 1u);
  EXPECT_EQ(a->Status(), stActive);
  a->OnUpdate = nullptr;
}

TEST_F(RtdeModel, DatasetsAreCountedAndFreeThemselves) {
  TRtdDataset* d = Manager.GetDataset("QUOTES");
  ASSERT_TRUE(d);
  EXPECT_EQ(Manager.GetDataset("quotes"), d); // case-blind
  EXPECT_EQ(Factory->Created, 1);
  // GetDataset alone does not count as a use. Acquire makes the count 1 and Release brings it back
  // to 0, which frees the dataset, so d must not be touched afterwards.
  d->Acquire();
  d->Release();
  EXPECT_TRUE(Manager.Datasets().empty());
  // The factory raises for this name and returns null for "Other"; the caller sees null in both
  // cases.
  EXPECT_EQ(Manager.GetDataset("Boom"), nullptr); // a failing factory gives nothing
  EXPECT_EQ(Manager.GetDataset("Other"), nullptr);
  EXPECT_THROW(New("Other"), Exception);
  try {
    New("Other");
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Unsupported binding: Other");
  }
  // Neither failed creation may leave a half-built publisher in the manager's list.
  EXPECT_TRUE(Manager.Publishers().empty());

  TTestPublisher* p = New();
  TRtdDataset* ds = p->DataSet();
  // The publisher is the only user, so freeing it below frees the dataset too.
  EXPECT_EQ(ds->Usage(), 1);
  TRtdPublisher::Free(p);
  EXPECT_TRUE(Manager.Datasets().empty());
  EXPECT_EQ(Manager.Find("x"), nullptr);
}

TEST_F(RtdeModel, OneEditOfFrozenSettingsReactivatesOnce) {
  TTestPublisher* p = New();
  p->Activate(true);
  TTestSettings s;
  s.Target = "there";
  p->SetSettings(s);
  // One activation from the start and one from the edit.
  EXPECT_EQ(std::count(p->Log.begin(), p->Log.end(), "activate"), 2);
  p->Shutdown();
  s.Target = "again";
  p->SetSettings(s); // a closed publisher stays closed
  EXPECT_EQ(std::count(p->Log.begin(), p->Log.end(), "activate"), 2);
  TRtdDdeSettings other;
  EXPECT_THROW(p->SetSettings(other), EConvertError);
}

TEST_F(RtdeModel, TheRegistryIsSortedCaseBlindAndKeepsTheFirst) {
  auto& r = TRtdPublisherFactory::Instance();
  bool second = false;
  // Equals the fixture's "TEST" apart from case, so it is ignored. This matters beyond the check:
  // the lambda refers to a local variable and must not stay in the registry.
  r.Register("test", [&](TRtdManager*, const std::string&) {
    second = true;
    return static_cast<TRtdPublisher*>(nullptr);
  });
  ASSERT_TRUE(r.GetClass("Test"));
  r.GetClass("tEsT")(&Manager, "Quotes");
  EXPECT_FALSE(second);
  auto names = r.Names();
  EXPECT_TRUE(
      std::is_sorted(names.begin(), names.end(), [](auto& a, auto& b) { return AnsiCompareText(a, b) < 0; }));
  EXPECT_NE(std::find(names.begin(), names.end(), "DDE"), names.end());
  EXPECT_FALSE(r.GetClass("ADO2"));
}

TEST_F(RtdeModel, StringListsInXml) {
  auto doc = CreateXmlDocument("RTDE");
  auto root = doc->DocumentElement();
  TStringList in;
  in.Add("A=alpha");
  in.Add("");
  in.Add("plain");
  in.Add("=novalue");
  SaveStrings(root.get(), in, "column");
  // Four strings but three elements, because the empty one is not saved.
  EXPECT_EQ(root->SelectChildren("column")->Count(), 3);
  root->AppendElement("column"); // no value: nothing
  TStringList out;
  out.Add("old");
  LoadStrings(root.get(), out, "column");
  // Loading replaces the old content and skips the element without a value. Strings with "=" come
  // back whole, even with nothing before the sign.
  EXPECT_EQ(out.Text(), "A=alpha\r\nplain\r\n=novalue\r\n");
}

TEST_F(RtdeModel, ConfigurationXmlGoldenAndDefaults) {
  TRtdDdePublisher* p = TRtdPublisher::Create<TRtdDdePublisher>(&Manager, "Quotes");
  EXPECT_EQ(p->Settings()->Headers(), hsCaption); // a new export has captions
  p->Code = "E1";
  p->AutoDelay = 5;
  p->SetAutoStart(false);
  TRtdDdeSettings s;
  s.SetService("Excel");
  s.SetTopic("Sheet1");
  s.SetSpacing(1);
  s.SetOffsetX(2);
  // A negative offset is not kept, and the expected XML below has no offsetY at all.
  s.SetOffsetY(-3);
  TStringList cols;
  cols.Add("No");
  cols.Add("Price");
  s.SetColumns(cols);
  s.SetFileName("book.xlsx");
  p->SetSettings(s);
  TTestPublisher* none = New();
  // An empty code is left out of the XML, as the second expected publisher shows.
  none->Code = "";
  auto doc = CreateXmlDocument("RTDE");
  auto root = doc->DocumentElement();
  Manager.Save(root.get());
  std::string xml = root->XML();
  // Two separate switches appear here: "enabled" is the publisher's own auto start, turned off
  // above, while "autostart" belongs to the DDE settings.
  EXPECT_NE(
      xml.find(R"(<publisher name="DDE" dataset="Quotes" code="E1" delay="5" enabled="0" service="Excel" )"
               R"(topic="Sheet1" headers="2" spacing="1" offsetX="2" timeout="10000" filename="book.xlsx" )"
               R"(autostart="1">)"),
      std::string::npos)
      << xml;
  EXPECT_NE(xml.find(R"(<column value="No")"), std::string::npos);
  EXPECT_NE(xml.find(R"(<publisher name="TEST" dataset="Quotes" delay="0" enabled="1" target="")"),
            std::string::npos)
      << xml;

  auto in = LoadXmlDocumentFromXML(R"(<RTDE>
    <publisher name="DDE" dataset="Quotes" service="QBSink" topic="T" filename="x.xls" autostart="1">
      <column value="Price"/></publisher>
    <publisher name="NoSuchKind" dataset="Quotes"/>
    <publisher name="DDE" dataset="Missing"/>
    <publisher name="DDE" dataset="Boom"/>
    <publisher name="dde" dataset="quotes" code="C2" delay="7" enabled="0" service="Excel" offset="4"
               offsetX="9" headers="1" filename="f.xls"/>
  </RTDE>)");
  Manager.Load(in->DocumentElement().get());
  // Three of the five entries cannot be built, for an unknown kind, a missing dataset and a
  // raising factory, and are skipped without stopping the load. The two publishers made earlier
  // are gone as well, so p and none no longer point to anything.
  ASSERT_EQ(Manager.Publishers().size(), 2u);
  auto* a = dynamic_cast<TRtdDdePublisher*>(Manager.Publishers()[0]);
  auto* b = dynamic_cast<TRtdDdePublisher*>(Manager.Publishers()[1]);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->AutoDelay, 60);
  EXPECT_TRUE(a->AutoStart());
  EXPECT_EQ(a->Settings()->Headers(), hsNone); // absent headers read as 0
  EXPECT_EQ(a->Settings()->FileName(), "");    // not Excel: no file, no start
  EXPECT_FALSE(a->Settings()->AutoStart());
  EXPECT_EQ(a->Settings()->Timeout(), 10000u);
  EXPECT_EQ(a->Settings()->Columns().Text(), "Price\r\n");
  EXPECT_EQ(b->Code, "C2");
  EXPECT_EQ(b->AutoDelay, 7);
  EXPECT_FALSE(b->AutoStart());
  // When "offset" is present it is read as the spacing and offsetX="9" is ignored. The headers="1"
  // in the input matters, since spacing is forced to 0 without headers.
  EXPECT_EQ(b->Settings()->Spacing(), 4); // the older form
  EXPECT_EQ(b->Settings()->OffsetX(), 0);
  EXPECT_EQ(b->Settings()->FileName(), "f.xls");
  EXPECT_FALSE(b->Settings()->AutoStart());
  EXPECT_EQ(Manager.Find("C2"), b);
}

TEST_F(RtdeModel, DdeSettingsRulesAndDescriptions) {
  TRtdDdeSettings s;
  int changes = 0;
  s.OnChange = [&](TRtdSettings*) { ++changes; };
  EXPECT_FALSE(s.Valid());
  s.SetService("QBSink");
  EXPECT_FALSE(s.Valid());
  TStringList cols;
  cols.Add("Price");
  s.SetColumns(cols);
  s.SetColumns(cols);
  // A service and at least one column are enough here; the topic is still empty.
  EXPECT_TRUE(s.Valid());
  s.SetSpacing(2);
  s.SetHeaders(hsNone);
  EXPECT_EQ(s.Spacing(), 0);
  s.SetOffsetX(-5);
  EXPECT_EQ(s.OffsetX(), 0);
  // Six setter calls after the handler was set, five notifications.
  EXPECT_EQ(changes, 5);
  s.SetTopic("T");
  EXPECT_EQ(s.Describe(), "Service: QBSink; Topic: T");
  s.SetService("excel");
  EXPECT_TRUE(s.IsExcel());
  EXPECT_EQ(s.Description("", ""), "Microsoft Excel; file: new; sheet: T");
  s.SetTopic("");
  // The arguments only fill gaps: the topic has just been emptied, so "Sheet2" is used, and
  // "Book3" stands in until a file name is set below.
  EXPECT_EQ(s.Description("Book3", "Sheet2"), "Microsoft Excel; file: Book3; sheet: Sheet2");
  s.SetFileName("/tmp/a.xlsx");
  EXPECT_EQ(s.Description("Book3", "Sheet2"), "Microsoft Excel; file: /tmp/a.xlsx; sheet: Sheet2");
}

TEST_F(RtdeModel, TheLanguageTextsAreRegistered) {
  TLanguageModule m = FindLanguageModule("wdRTDE");
  EXPECT_NE(LoadLanguageResource(m, "RUSSIAN_RTDE_LNG").find("Running=Работает"), std::string::npos);
  EXPECT_NE(LoadLanguageResource(m, "UKRAINIAN_RTDE_LNG").find("Running=Працює"), std::string::npos);
  EXPECT_NE(LoadLanguageResource(m, "ENGLISH_RTDE_LNG").find("BadConfig=Invalid configuration"),
            std::string::npos);
  // An unknown key gives back the fallback text.
  EXPECT_EQ(Translation("NoSuchKey", "fallback"), "fallback");
}

TEST_F(RtdeModel, ALoadedPublisherWithoutDelayStartsAfterAMinute) {
  EXPECT_EQ(RestartAfterTimeoutDelay, 15000);
  auto in = LoadXmlDocumentFromXML(R"(<RTDE><publisher name="TEST" dataset="Quotes" target="x"/></RTDE>)");
  Manager.Load(in->DocumentElement().get());
  ASSERT_EQ(Manager.Publishers().size(), 1u);
  TRtdPublisher* p = Manager.Publishers()[0];
  // A missing delay attribute is read as 60 seconds, whereas a publisher created in code starts
  // with 0.
  EXPECT_EQ(p->AutoDelay, 60);
  p->Activate(false);
  EXPECT_EQ(p->Timer()->Interval(), 60000u);
  Clock.Advance(59999);
  EXPECT_EQ(p->Status(), stClosed);
  Clock.Advance(1);
  EXPECT_EQ(p->Status(), stActive);
  EXPECT_EQ(p->Describe(true), "target x");
}
