/*
 * Drives the real-time export module without a terminal session, over a local store and table
 * resources registered by hand. ResourceBuilt turns a resource into a data source; a publisher
 * made for the same image name is bound to that source and started directly or through its timer.
 * The results are read from the SYS_RTDE, SYS_RTDELOG and SYS_RTDESOURCES tables, and broadcasts
 * play saving, loading and the change of session. The resource manager is shared between tests, so
 * the fixture renews it before and after each one.
 */
#include <gtest/gtest.h>

#include "export/RTADO.h"
#include "export/RTDDE.h"
#include "export/tests/RtdDdeCells.h"
#include "platform/ado/tests/DbServers.h"
#include "platform/dde/tests/DdeTestServer.h"
#include "terminal/shell/ngRTDEModule.h"
#include "terminal/shell/tests/RTDEModuleFixture.h"
#include "terminal/sources/ngResourceManager.h"

using namespace rtde_test;
using resource_test::Ctx;

namespace {

// Module owns the export module and NG is a typed pointer to the same object, valid until TearDown
// resets Module. The links to the terminal are replaced by lambdas over the fixture's fields, so a
// test sets ActiveResource and ActiveIsTable to choose the active window and reads Updated to see
// which refreshes were asked for.
class RTDETerminalSources : public RTDEBench {
protected:
  void SetUp() override {
    RTDEBench::SetUp();
    resource_test::FreshResources();
    InitializeNGRTDE();
    NG = dynamic_cast<TmdlNGRTDE*>(CreateRTDEModule(Host.get()));
    ASSERT_TRUE(NG);
    Module.reset(NG);
    NG->Links.UpdateResource = [this](TAVKTableResource* r) { Updated.push_back(r->Image()); };
    NG->HasData = [] { return ResourceManager().HasDataForRTDEExport(); };
    // The result says whether a table window is active and the reference gives its resource. They
    // are set apart because a table window may have no resource.
    NG->ActiveTableWindow = [this](TAVKTableResource*& r) {
      r = ActiveResource;
      return ActiveIsTable;
    };
    NG->Prepare();
    // Set after Prepare, since it goes to the manager. Tests that start a second session set it
    // once more after irInitializeDataHandlers. The factory asks for the store through the lambda
    // instead of keeping a pointer to it.
    NG->Manager()->DatasetFactory =
        IRef<IRtdDatasetFactory>(new TNGRtdVekDatasetFactory([this] { return Store.get(); }));
  }
  void TearDown() override {
    // The module goes first, while the resources and the bench's store it works with still exist.
    Module.reset();
    resource_test::FreshResources();
    RTDEBench::TearDown();
  }
  // A built securities resource over a store table of its image.
  template <class T> T* Resource(const std::string& Board, bool Built = true) {
    // The resource manager takes ownership and hands back a plain pointer, which dangles once the
    // resource is unregistered or the manager is renewed.
    T* r = ResourceManager().RegisterResource(
        std::make_unique<T>(Ctx({{"MARKETID", 1}, {"BOARDID", Board}}).get(), nullptr));
    // The table is found by image name and reused, so a resource that is freed and made again
    // comes back over the same columns and records.
    TVekTable* t = Store->FindTable(r->Image());
    if (!t) {
      t = Store->Tables()->Add(r->Image());
      t->Columns()->Add("SECID", dtAnsiString);
      t->Columns()->Add("PRICE", dtDouble)->SetDisplayLabel("Price");
      t->SetPrimaryKey("SECID");
    }
    r->SetTable(t);
    r->SetBuilt(Built);
    r->HiddenFields().Add("PRICE");
    // The initiator records how the table was opened. It is saved with an export and lets a later
    // session open the table again.
    r->Initiator()->SetAttr("Name", "Secs");
    r->Initiator()->EnsureChild("Params")->AppendElement("Param")->SetAttr("Name", "BOARDID");
    return r;
  }
  // Makes an export on the resource's image name, with the next free code, and leaves it stopped.
  // The delay of 2 is in seconds: the timer's interval is later expected to be 2000.
  TRtdPublisher* Export(TAVKTableResource* r, bool AutoStart) {
    TRtdPublisher* p = TRtdPublisher::Create<TTestPublisher>(NG->Manager(), r->Image());
    p->Code = NG->Manager()->GenerateCode();
    p->SetAutoStart(AutoStart);
    p->AutoDelay = 2;
    return p;
  }
  TmdlNGRTDE* NG = nullptr;
  std::vector<std::string> Updated;
  TAVKTableResource* ActiveResource = nullptr;
  bool ActiveIsTable = false;
};

TEST_F(RTDETerminalSources, DatasetsOverTableResourcesOnly) {
  TAVKSecs* secs = Resource<TAVKSecs>("TQBR");
  auto* news =
      ResourceManager().RegisterResource(std::make_unique<TAVKNews>(Ctx({{"MARKETID", 1}}).get(), nullptr));
  TNGRtdVekDatasetFactory f([this] { return Store.get(); });
  // A resource that is no table and a name nobody registered both give null, not an exception.
  EXPECT_EQ(f.CreateDataset(news->Image()), nullptr);
  EXPECT_EQ(f.CreateDataset("NO_SUCH"), nullptr);
  std::unique_ptr<TRtdDataset> d(f.CreateDataset(secs->Image()));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Binding(), secs->Image());
  EXPECT_EQ(d->Caption, ResourceManager().SmartResourceTitle(secs));
  ASSERT_TRUE(d->Hidden());
  EXPECT_EQ(d->Hidden()->Strings(0), "PRICE");
  ASSERT_TRUE(d->Naming());
  // Entries have the form column=label. SECID has no label of its own, and the first entry is
  // already PRICE.
  EXPECT_EQ(d->Naming()->Strings(0), "PRICE=Price");
  ASSERT_TRUE(d->Source());
  EXPECT_EQ(d->Source()->OrderBy(), "SECID");
  // Added as B, then A, so that reading A first can only come from the view's sorting.
  secs->Table()->Records()->Add({Variant("B"), Variant(1.0)});
  secs->Table()->Records()->Add({Variant("A"), Variant(2.0)});
  EXPECT_EQ(VarToStrDef(d->Source()->Records()[0]->ValueN("SECID"), ""), "A"); // primary-key order
  // a news table is a source as well, but the wizard gets no dataset for it
  EXPECT_EQ(NG->Manager()->GetDataset(news->Image()), nullptr);
}

TEST_F(RTDETerminalSources, BuiltResourcesBecomeSourcesOnceAndBindTheirWaitingExports) {
  TAVKSecs* secs = Resource<TAVKSecs>("TQBR");
  // The export exists before its source does, so Startup has nothing to bind it to and it stays
  // inaccessible until ResourceBuilt.
  TRtdPublisher* p = Export(secs, true);
  NG->Startup();
  EXPECT_FALSE(NG->IsPublisherAccessible(p));
  NG->ResourceBuilt(secs);
  NG->ResourceBuilt(secs); // once per name
  ASSERT_EQ(NG->DataSources().size(), 1u);
  EXPECT_EQ(Cell("SYS_RTDESOURCES", 0, "CAPTION"), ResourceManager().SmartResourceTitle(secs));
  EXPECT_TRUE(secs->Built());
  EXPECT_FALSE(secs->Delayed());
  EXPECT_TRUE(NG->DataSources()[0]->GetEnabled());
  EXPECT_EQ(p->DataSet()->Binding(), NG->DataSources()[0]->Name());
  EXPECT_TRUE(NG->IsPublisherAccessible(p));
  EXPECT_TRUE(p->Timer()->Enabled()); // its own delay before it starts
  // Being accessible is not settled once at binding: a source that becomes delayed later shuts its
  // export out again.
  secs->SetDelayed(true);
  EXPECT_FALSE(NG->IsPublisherAccessible(p));
}

TEST_F(RTDETerminalSources, AFreedResourceTakesItsSourceAlongAndMayComeBack) {
  TAVKSecs* secs = Resource<TAVKSecs>("TQBR");
  // Copied because the resource is gone after UnregisterResource and its image can no longer be
  // asked for.
  const std::string image = secs->Image();
  NG->ResourceBuilt(secs);
  TRtdPublisher* p = Export(secs, false);
  NG->Startup();
  p->Activate(true);
  ASSERT_EQ(p->Status(), stActive);
  ResourceManager().UnregisterResource(secs);
  EXPECT_EQ(NG->FindDataSourceByName(image), nullptr);
  EXPECT_FALSE(NG->IsPublisherAccessible(p));
  EXPECT_EQ(NG->GetCurrentDataSource(), nullptr);
  EXPECT_EQ(Table("SYS_RTDESOURCES")->Records()->Count(), 1); // the row stays for the manager's captions
  p->Shutdown();
  EXPECT_EQ(Cell("SYS_RTDE", 0, "STATUS"), "C");
  // The same board gives the same image name, which is what lets the old export find the new
  // resource. The source's row is taken up again too, so the count stays at one.
  TAVKSecs* again = Resource<TAVKSecs>("TQBR");
  EXPECT_NO_THROW(NG->ResourceBuilt(again));
  EXPECT_TRUE(NG->IsPublisherAccessible(p));
  EXPECT_EQ(Table("SYS_RTDESOURCES")->Records()->Count(), 1);
}

TEST_F(RTDETerminalSources, AutomaticExportsPinTheirResource) {
  TAVKSecs* secs = Resource<TAVKSecs>("TQBR");
  NG->ResourceBuilt(secs);
  TRtdPublisher* p = Export(secs, true);
  NG->Startup();
  // Starting up alone does not pin the resource; the automatic export takes hold of it when it is
  // activated.
  ASSERT_TRUE(secs->Lonely());
  p->Activate(true);
  EXPECT_FALSE(secs->Lonely());
  EXPECT_EQ(Updated, (std::vector<std::string>{secs->Image()})); // it had nobody: refreshed once
  p->Shutdown();
  EXPECT_EQ(Updated.size(), 1u);
  // The pin follows the start option and not the running state: an automatic export keeps its
  // resource while it is stopped, and stopping asks for no further refresh.
  EXPECT_EQ(secs->Publishers().size(), 1u);
  p->SetAutoStart(false);
  // With the option off, the next change of state releases the resource even though the export is
  // now running.
  p->Activate(true);
  EXPECT_TRUE(secs->Lonely());
  // a deleted export lets go of its resource
  p->SetAutoStart(true);
  // Switching the option back on needs a change of state as well before the pin returns, hence the
  // shutdown.
  p->Shutdown();
  ASSERT_FALSE(secs->Lonely());
  TFakeBrowser manager("RTDEManager", NG->HandlerView());
  manager.Current = NG->HandlerView()->Records()[0];
  Host->Browser = &manager;
  NG->RTDEDeleteExecute();
  EXPECT_TRUE(secs->Lonely());
}

// An export whose source cannot be exported says why in the manager, whatever its start option, and
// one that starts by itself starts (after its delay) once its source can be exported: delayed data at a
// session's start, a table not read yet, a table no longer open.
TEST_F(RTDETerminalSources, ExportsWaitingForTheirSourceSayWhyAndStartWhenItIsThere) {
  TAVKSecs* secs = Resource<TAVKSecs>("TQBR");
  secs->SetDelayed(true);
  NG->ResourceBuilt(secs);
  // Creation order decides the rows read below: the automatic export is row 0 and the manual one
  // row 1.
  TRtdPublisher* automatic = Export(secs, true);
  TRtdPublisher* manual = Export(secs, false);
  NG->Startup();
  const std::string delayed = "Not started: the data of its source table are delayed, and delayed data are not exported";
  for (int row : {0, 1}) {
    EXPECT_EQ(Cell("SYS_RTDE", row, "STATUS"), "C");
    EXPECT_EQ(Cell("SYS_RTDE", row, "REASON"), delayed);
  }
  EXPECT_FALSE(automatic->Timer()->Enabled());
  // A round of watching must not start the timer while the data are still delayed.
  NG->WatchSources();
  EXPECT_FALSE(automatic->Timer()->Enabled());
  secs->SetDelayed(false);
  NG->WatchSources();
  EXPECT_TRUE(automatic->Timer()->Enabled());
  // Only the automatic export is started by a source that becomes ready; the manual one merely
  // loses its comment.
  EXPECT_FALSE(manual->Timer()->Enabled());
  EXPECT_EQ(Cell("SYS_RTDE", 1, "REASON"), "");
  // The reasons are told apart step by step: first the table is open but not read, then it is not
  // open at all.
  secs->SetBuilt(false);
  NG->WatchSources();
  EXPECT_EQ(Cell("SYS_RTDE", 1, "REASON"), "Waiting for the data of its source table");
  ResourceManager().UnregisterResource(secs);
  NG->WatchSources();
  EXPECT_EQ(Cell("SYS_RTDE", 1, "REASON"), "Not started: its source table is not open");
  // a running export keeps its own comment
  manual->Activate(true);
  EXPECT_EQ(Cell("SYS_RTDE", 1, "STATUS"), "A");
  EXPECT_EQ(Cell("SYS_RTDE", 1, "REASON"), "Running");
}

// A running export reports its state as it shuts down on its way out; that report must not pin the
// resource again for a publisher that is gone.
TEST_F(RTDETerminalSources, RunningExportsLetGoOfTheirResourceWhenDeletedOrAtTheSessionsEnd) {
  TAVKSecs* secs = Resource<TAVKSecs>("TQBR");
  NG->ResourceBuilt(secs);
  TRtdPublisher* deleted = Export(secs, true);
  TRtdPublisher* kept = Export(secs, true);
  NG->Startup();
  deleted->Activate(true);
  kept->Activate(true);
  ASSERT_EQ(secs->Publishers().size(), 2u);
  TFakeBrowser manager("RTDEManager", NG->HandlerView());
  const TVekViewRecords& rows = NG->HandlerView()->Records();
  // The row is looked up by code, so the test does not depend on how the view orders the two
  // exports.
  for (int32_t i = 0; i < rows.Count(); ++i)
    if (VarToStrDef(rows[i]->ValueN("NUMBER"), "") == deleted->Code) manager.Current = rows[i];
  ASSERT_TRUE(manager.Current);
  Host->Browser = &manager;
  NG->RTDEDeleteExecute();
  // The browser is a local object, so the host lets go of it before the module is dismissed.
  Host->Browser = nullptr;
  EXPECT_EQ(secs->Publishers().size(), 1u);
  // The remaining export is still running here, so this covers the release at the session's end as
  // the deletion above covers the other way out.
  NG->Dismiss();
  EXPECT_TRUE(secs->Publishers().empty());
  EXPECT_TRUE(secs->Lonely());
}

TEST_F(RTDETerminalSources, ProfileKeepsTheInitiatorAndALoadRecreatesTheResourceFirst) {
  TAVKSecs* secs = Resource<TAVKSecs>("TQBR");
  const std::string image = secs->Image();
  NG->ResourceBuilt(secs);
  TRtdPublisher* p = Export(secs, true);
  // A setting of the publisher's own kind, to see that the profile carries more than the common
  // attributes.
  static_cast<TTestSettings*>(p->GetSettings())->Target = "book";
  IRef<IXmlDocument> doc = CreateXmlDocument("Profile");
  TOperateProfileValuesBroadcast save(doc->DocumentElement().get(), pvSave);
  NG->HandleBroadcast(&save);
  IRef<IXmlElement> pub = doc->DocumentElement()->SelectChild("RTDE")->SelectChild("publisher");
  ASSERT_TRUE(pub);
  EXPECT_EQ(pub->GetAttr("dataset"), image);
  ASSERT_TRUE(pub->SelectChild("Initiator"));
  EXPECT_EQ(pub->SelectChild("Initiator")->GetAttr("Name"), "Secs");

  // the next session: the resource comes from the initiator before any window opens
  NG->HandleBroadcast(std::make_unique<TVornaSessionClosedBroadcast>(false).get());
  ResourceManager().UnregisterResource(secs);
  NG->HandleBroadcast(std::make_unique<TBroadcast>(irInitializeDataHandlers).get());
  NG->Manager()->DatasetFactory =
      IRef<IRtdDatasetFactory>(new TNGRtdVekDatasetFactory([this] { return Store.get(); }));
  std::vector<std::string> asked;
  TAVKSecs* restored = nullptr;
  // Stands for the terminal opening a table from its saved initiator. The resource it returns is
  // not built yet, so loading alone must not start the export.
  NG->Links.Acquire = [&](const std::string& Code, const IRef<IXmlElement>& Initiator) -> TAVKTableResource* {
    asked.push_back(Code + ":" + Initiator->SelectChild("Params")->SelectChild("Param")->GetAttr("Name"));
    return restored = Resource<TAVKSecs>("TQBR", false);
  };
  TOperateProfileValuesBroadcast load(doc->DocumentElement().get(), pvLoad);
  NG->HandleBroadcast(&load);
  EXPECT_EQ(asked, (std::vector<std::string>{"Secs:BOARDID"}));
  ASSERT_EQ(NG->Manager()->Publishers().size(), 1u);
  TRtdPublisher* back = NG->Manager()->Publishers()[0];
  EXPECT_EQ(back->Code, "001");
  EXPECT_EQ(static_cast<TTestSettings*>(back->GetSettings())->Target, "book");
  EXPECT_FALSE(back->Timer()->Enabled());
  EXPECT_TRUE(NG->DataSources().empty()); // the temporary source is gone and never counted
  // The row outlives the temporary source.
  EXPECT_EQ(Table("SYS_RTDESOURCES")->Records()->Count(), 1);
  NG->HandleBroadcast(std::make_unique<TBroadcast>(irVornaSessionOpened).get());
  EXPECT_EQ(back->Status(), stClosed); // not accessible before its table is built
  EXPECT_FALSE(back->Timer()->Enabled());
  // Opening the session was not enough: the timer starts only now that the table is built and
  // announced.
  restored->SetBuilt(true);
  NG->ResourceBuilt(restored);
  EXPECT_TRUE(back->Timer()->Enabled()); // starts after its delay
  // The saved delay of 2 seconds, in milliseconds.
  EXPECT_EQ(back->Timer()->Interval(), 2000u);
}

TEST_F(RTDETerminalSources, ExportWithoutInitiatorOrResourceIsDropped) {
  IRef<IXmlDocument> doc = CreateXmlDocument("Profile");
  IRef<IXmlElement> rtde = doc->DocumentElement()->AppendElement("RTDE");
  rtde->SetIntAttr("LastCode", 3);
  for (const char* code : {"001", "002"}) {
    IRef<IXmlElement> e = rtde->AppendElement("publisher");
    e->SetAttr("name", "TEST");
    e->SetAttr("dataset", "X");
    e->SetAttr("code", code);
  }
  // Element counts from zero, so this is export 002. Export 001 keeps no initiator at all, while
  // 002 has one for which Acquire finds no resource; both ways must end in a drop.
  rtde->SelectChildren("publisher")->Element(1)->AppendElement("Initiator")->SetAttr("Name", "Unknown");
  NG->Links.Acquire = [](const std::string&, const IRef<IXmlElement>&) -> TAVKTableResource* {
    return nullptr;
  };
  TOperateProfileValuesBroadcast load(doc->DocumentElement().get(), pvLoad);
  NG->HandleBroadcast(&load);
  EXPECT_TRUE(NG->Manager()->Publishers().empty());
  // Counts the entries read from the profile, including the two that were dropped.
  EXPECT_EQ(NG->Manager()->CountLoaded(), 2);
  // The saved LastCode of 3 is taken over although no export survived.
  EXPECT_EQ(NG->Manager()->NextCode(), 3);
}

TEST_F(RTDETerminalSources, NewExportAndExportTableEnabling) {
  NG->RTDECreate->Update();
  EXPECT_FALSE(NG->RTDECreate->Enabled()); // nothing open
  // Creating a new export needs only an open table, even one that is not built; exporting the
  // current table asks for more, as the cases below show.
  TAVKSecs* secs = Resource<TAVKSecs>("TQBR", false);
  NG->RTDECreate->Update();
  EXPECT_TRUE(NG->RTDECreate->Enabled());
  struct Case {
    bool IsTable;
    TAVKTableResource* Res;
    bool Built, Registered, Expected;
  } cases[] = {
      {false, nullptr, true, true, false}, // a chart window or none
      {true, nullptr, true, true, false},  // a table window without resource
      {true, secs, false, true, false},    // not built
      {true, secs, true, false, false},    // no source for it
      {true, secs, true, true, true},
  };
  // The cases build on each other. The first registers the source, the third only switches Built
  // off, the fourth removes the source and the last adds it again. Reordering them changes what
  // they test.
  for (const Case& c : cases) {
    ActiveIsTable = c.IsTable;
    ActiveResource = c.Res;
    secs->SetBuilt(c.Built);
    if (c.Registered && !NG->FindDataSourceByName(secs->Image())) NG->ResourceBuilt(secs);
    // Deleting a source also takes it out of the module, so the lookup in the next case finds
    // nothing and registers it afresh.
    if (!c.Registered)
      if (TRTDEDataSource* s = NG->FindDataSourceByName(secs->Image())) delete s;
    NG->RTDECreateCurrent->Update();
    EXPECT_EQ(NG->RTDECreateCurrent->Enabled(), c.Expected) << c.IsTable << c.Built << c.Registered;
  }
  // executed, the wizard opens with the active table preselected
  std::string binding;
  // Returning false plays a cancelled wizard, so only the preselection is tested. It relies on the
  // last case leaving the built table active with its source in place.
  NG->ExecuteWizard = [&](TRealTimeExportWizard& w) {
    binding = w.GetBinding();
    return false;
  };
  NG->RTDECreateCurrent->Execute();
  EXPECT_EQ(binding, secs->Image());
}

// An export of a securities table to the DDE test server through the module: rows, log, failure, profile.
TEST_F(RTDETerminalSources, SecuritiesToTheDdeTestServerAndBackFromTheProfile) {
  TDdeTestServer server;
  TAVKSecs* secs = Resource<TAVKSecs>("TQBR");
  for (const char* id : {"GAZP", "SBER", "LKOH"})
    secs->Table()->Records()->Add({Variant(id), Variant(10.5)});
  NG->ResourceBuilt(secs);
  NG->Startup();
  TRtdPublisherClass dde = TRtdPublisherFactory::Instance().GetClass("DDE");
  ASSERT_TRUE(dde);
  TRtdPublisher* p = dde(NG->Manager(), secs->Image());
  p->Code = NG->Manager()->GenerateCode();
  TRtdDdeSettings s;
  s.SetService("QBSink");
  s.SetTopic("Secs");
  s.SetHeaders(hsName);
  TStringList cols;
  cols.Add("SECID");
  cols.Add("PRICE");
  s.SetColumns(cols);
  s.SetTimeout(5000);
  p->SetSettings(s);
  p->SetAutoStart(true);
  p->AutoDelay = 2;
  // This publisher is made after Startup, so the test connects its events to the module and saves
  // it by hand. The status rows and the log checked below are written through these calls.
  p->OnChange = [this](TRtdPublisher* x) { NG->StateChanged(x); };
  p->OnUpdate = [this](TRtdPublisher* x) { NG->StateUpdated(x); };
  NG->SavePublisher(p, nullptr);
  p->Activate(true);
  ASSERT_EQ(p->Status(), stActive) << p->Reason();
  EXPECT_EQ(Cell("SYS_RTDE", 0, "NUMBER"), "001");
  EXPECT_EQ(Cell("SYS_RTDE", 0, "STATUS"), "A");
  EXPECT_EQ(Cell("SYS_RTDE", 0, "TYPE"), "DDE");
  EXPECT_EQ(Cell("SYS_RTDE", 0, "SOURCE"), secs->Image());
  EXPECT_NE(Cell("SYS_RTDE", 0, "TARGET").find("QBSink"), std::string::npos);
  auto* settings = static_cast<TRtdDdeSettings*>(p->GetSettings());
  // Diff lists the cells that differ, so an empty text means the server holds just what the view
  // and the settings call for.
  EXPECT_EQ(Diff(ExpectedCells(p->DataSet()->Source(), *settings), ServerCells(server, "Secs")), "");
  EXPECT_EQ(Cell("SYS_RTDELOG", 0, "STATUS"), "A");

  // the server goes: the next change fails the export, logged, red when highlighted, signalled
  server.Stop();
  // A stopped server is noticed only when there is something to send, so a new row is needed to
  // make the export fail.
  secs->Table()->Records()->Add({Variant("ROSN"), Variant(1.0)});
  DdePumpUntil([&] { return p->Status() == stFailed; }, 10000);
  ASSERT_EQ(p->Status(), stFailed);
  EXPECT_EQ(Cell("SYS_RTDE", 0, "STATUS"), "F");
  const int logRows = Table("SYS_RTDELOG")->Records()->Count();
  EXPECT_EQ(Cell("SYS_RTDELOG", logRows - 1, "STATUS"), "F");
  EXPECT_EQ(Host->Signals.Log.back(), "signal RTDEEventLog F");

  // the profile keeps the export with its initiator; a second session gets it back
  IRef<IXmlDocument> doc = CreateXmlDocument("Profile");
  TOperateProfileValuesBroadcast save(doc->DocumentElement().get(), pvSave);
  NG->HandleBroadcast(&save);
  IRef<IXmlElement> rtde = doc->DocumentElement()->SelectChild("RTDE");
  EXPECT_EQ(rtde->GetAttr("LastCode"), "1");
  IRef<IXmlElement> pub = rtde->SelectChild("publisher");
  ASSERT_TRUE(pub);
  EXPECT_EQ(pub->GetAttr("name"), "DDE");
  ASSERT_TRUE(pub->SelectChild("Initiator"));
  EXPECT_EQ(pub->SelectChild("Initiator")->GetAttr("Name"), "Secs");
  NG->HandleBroadcast(std::make_unique<TVornaSessionClosedBroadcast>(false).get());
  NG->HandleBroadcast(std::make_unique<TBroadcast>(irInitializeDataHandlers).get());
  NG->Manager()->DatasetFactory =
      IRef<IRtdDatasetFactory>(new TNGRtdVekDatasetFactory([this] { return Store.get(); }));
  // The first session's resource is still registered and serves the second one too.
  NG->Links.Acquire = [&](const std::string&, const IRef<IXmlElement>&) -> TAVKTableResource* {
    return secs;
  };
  TOperateProfileValuesBroadcast load(doc->DocumentElement().get(), pvLoad);
  NG->HandleBroadcast(&load);
  NG->HandleBroadcast(std::make_unique<TBroadcast>(irVornaSessionOpened).get());
  ASSERT_EQ(NG->Manager()->Publishers().size(), 1u);
  TRtdPublisher* back = NG->Manager()->Publishers()[0];
  EXPECT_EQ(back->PublisherName(), "DDE");
  EXPECT_EQ(Cell("SYS_RTDESOURCES", 0, "CAPTION"), ResourceManager().SmartResourceTitle(secs));
  // The export was loaded but is still waiting; announcing the table binds it and starts its
  // timer.
  NG->ResourceBuilt(secs);
  ASSERT_TRUE(back->Timer()->Enabled()); // starts 2 s after its source was built
  // A new server has to be listening before the export starts, as the first one was stopped.
  TDdeTestServer again;
  // Fired by hand, which saves the test the wait of 2 seconds.
  back->Timer()->OnTimer();
  ASSERT_EQ(back->Status(), stActive) << back->Reason();
  EXPECT_EQ(
      Diff(ExpectedCells(back->DataSet()->Source(), *static_cast<TRtdDdeSettings*>(back->GetSettings())),
           ServerCells(again, "Secs")),
      "");
}

// All trades into PostgreSQL through ODBC as a user with a password: the rows arrive, and the export
// manager never shows the password.
TEST_F(RTDETerminalSources, AllTradesIntoPostgresWithTheirPasswordMasked) {
  dbtest::PgServer& pg = dbtest::Pg();
  // The table may be left from an earlier run, and creating it again would then fail.
  pg.Psql("DROP TABLE IF EXISTS alltrades");
  // PostgreSQL folds unquoted names to lower case. The quotes keep SECID and PRICE as the export
  // names them, and the query below has to quote them too.
  pg.Psql("CREATE TABLE alltrades (\"SECID\" TEXT PRIMARY KEY, \"PRICE\" DOUBLE PRECISION)");
  TAVKTrades* trades = Resource<TAVKTrades>("ALL");
  // The fixture hides PRICE, a column this export sends.
  trades->HiddenFields().Clear();
  trades->Table()->Records()->Add({Variant("GAZP"), Variant(161.5)});
  NG->ResourceBuilt(trades);
  NG->Startup();
  TRtdPublisherClass ado = TRtdPublisherFactory::Instance().GetClass("ADO");
  ASSERT_TRUE(ado);
  TRtdPublisher* p = ado(NG->Manager(), trades->Image());
  p->Code = NG->Manager()->GenerateCode();
  TRtdAdoSettings s;
  s.SetConnection(pg.ConnectionString());
  s.SetTableName("alltrades");
  s.SetClearBefore(true);
  TStringList cols;
  cols.Add("SECID");
  cols.Add("PRICE");
  s.SetColumnMap(cols);
  p->SetSettings(s);
  p->OnChange = [this](TRtdPublisher* x) { NG->StateChanged(x); };
  p->OnUpdate = [this](TRtdPublisher* x) { NG->StateUpdated(x); };
  NG->SavePublisher(p, nullptr);
  p->Activate(true);
  ASSERT_EQ(p->Status(), stActive) << p->Reason();
  // Added while the export runs, so the query covers both the rows sent at the start and a later
  // change.
  trades->Table()->Records()->Add({Variant("SBER"), Variant(270.25)});
  EXPECT_EQ(pg.Psql("SELECT \"SECID\", \"PRICE\" FROM alltrades ORDER BY 1"), "GAZP|161.5\nSBER|270.25\n");
  const std::string target = Cell("SYS_RTDE", 0, "TARGET");
  EXPECT_EQ(target.find(pg.Password), std::string::npos) << target;
  // The mask has one asterisk for each character: a password of six would show as PWD=******.
  EXPECT_NE(target.find("PWD=" + std::string(pg.Password.size(), '*')), std::string::npos) << target;
  EXPECT_EQ(Cell("SYS_RTDE", 0, "TYPE"), "ADO");
  // The password must not get out through the reasons in the log either.
  for (int i = 0; i < Table("SYS_RTDELOG")->Records()->Count(); ++i)
    EXPECT_EQ(Cell("SYS_RTDELOG", i, "REASON").find(pg.Password), std::string::npos);
}

} // namespace
