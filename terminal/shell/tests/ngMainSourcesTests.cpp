// The terminal's own sources against the simulator (both services, started here on free ports):
// an anonymous logon through the logon path reaches the open state and fills the markets toolbar.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QToolBar>
#include <chrono>
#include <set>

#include "controls/forms/ModalAnswer.h"
#include "streaming/tests/Peers.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/ngLogonDialog.h"
#include "terminal/shell/ngMainForm.h"
#include "terminal/shell/ngMainSources.h"
#include "terminal/shell/tests/ShellFixture.h"
#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngAVKAdapter.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/tests/AvkSim.h"

namespace {

class MainSourcesSim : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    UseTemporaryXdgFolders();
    InitOffscreenApplication();
    InitializeNGLogonDialog();
  }
  void SetUp() override {
    ASSERT_TRUE(Sim.Started());
    Sim.SetEnvironment();
    Settings().GetGlobals()->AutoLogon = false;
    main = std::make_unique<TfmMain>();
    main->CreateSources();
    ASSERT_TRUE(main->Sources());
    ASSERT_EQ(main->DataManager(), main->Sources());
    main->Sources()->Client().GetProfile = [this](TAVKProfile& p) {
      p = Sim.Profile();
      return true;
    };
    const int ws = Sim.Process->Number("ws");
    main->Sources()->ZLK().GetProfile = [ws](TZLKProfile& p) {
      p.EndPoint = "ws://127.0.0.1:" + std::to_string(ws) + "/";
      p.Domain = "DEMO";
      return true;
    };
  }
  void TearDown() override {
    SetModalAnswerHook({});
    if (main && main->Sources() && main->Sources()->Manager().GetState() != dmsClose) {
      main->Sources()->Disconnect(true, false, false);
      PumpUntil([&] { return main->Sources()->Manager().GetState() == dmsClose; }, 10000);
    }
    FreeLogonDialog();
    main.reset();
    DropMarketsTree();
  }
  // Logs on anonymously through the logon dialog's path (answered OK).
  void LogOnAnonymously() {
    TdlgNGLogon* dialog = NGLogonDialog(true);
    ASSERT_TRUE(dialog);
    dialog->rbAnonymous->setChecked(true);
    dialog->SetModalResult(mrOk);
    main->ConnectExecute(main->Action("Login"));
  }

  TAvkSim Sim;
  std::unique_ptr<TfmMain> main;
};

TEST_F(MainSourcesSim, AnonymousLogonOpensWithinTenSecondsAndListsTheMarkets) {
  TNGDataManager& dm = main->Sources()->Manager();
  const auto start = std::chrono::steady_clock::now();
  LogOnAnonymously();
  ASSERT_TRUE(PumpUntil([&] { return dm.GetState() == dmsOpen; }, 10000))
      << "state " << DataManagerStateName(dm.GetState()) << ", AVK "
      << DataAdapterStateName(main->Sources()->AVK().DataAdapterState()) << ", ZLK "
      << DataAdapterStateName(main->Sources()->ZLK().DataAdapterState());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(main->Sources()->AVK().DataAdapterState(), dasOpen);
  EXPECT_EQ(main->Sources()->Client().State(), vcsConnected);
  EXPECT_EQ(main->DataManager()->State(), sdsOpen);
  EXPECT_EQ(main->DataManager()->ServerAddress(), "127.0.0.1") << "the service host as the tree query resolved it";

  // every market on the toolbar is one of the simulator's
  IRef<IVornaMarketsTree> tree = MarketsTree();
  ASSERT_TRUE(tree);
  std::set<std::string> names, markets, items;
  TMarketEntity* root = tree->Items();
  for (int e = 0; e < root->Count(); ++e) {
    TMarketEntity* engine = root->GetChildNode(e);
    for (int m = 0; m < engine->Count(); ++m)
      markets.insert("tbxi_mkt" + std::to_string(engine->GetChildNode(m)->ResId));
  }
  auto collect = [&] {
    names.clear();
    items.clear();
    for (QAction* a : main->findChildren<QAction*>())
      names.insert(a->objectName().toStdString());
    for (const std::string& n : names)
      if (n.rfind("tbxi_mkt", 0) == 0) items.insert(n.substr(0, n.find('_', 5))); // "%s_%s" names its market
    return !items.empty();
  };
  PumpUntil(collect, 10000);
  std::string all;
  for (const std::string& n : names) all += n + " ";
  ASSERT_FALSE(items.empty()) << all;
  for (const std::string& n : items)
    EXPECT_TRUE(markets.count(n)) << n;
  EXPECT_FALSE(main->MarketsToolbar->isHidden());
  EXPECT_FALSE(main->MarketsToolbar->actions().isEmpty());

  // the markets tree was the first request of the session
  std::vector<ISuperObject> log = Sim.Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front()->S("target").rfind("/avk/index.xml", 0), 0u) << log.front()->S("target");
}

TEST_F(MainSourcesSim, LogoffClosesTheSessionAndClearsTheToolbar) {
  TNGDataManager& dm = main->Sources()->Manager();
  LogOnAnonymously();
  ASSERT_TRUE(PumpUntil([&] { return dm.GetState() == dmsOpen && !main->MarketsToolbar->isHidden(); }, 10000));
  main->DisconnectExecute(main->Action("Logout"));
  // the closed state is raised from the message loop
  ASSERT_TRUE(PumpUntil([&] { return dm.GetState() == dmsClose && main->MarketsToolbar->isHidden(); }, 10000));
  EXPECT_EQ(main->Sources()->AVK().DataAdapterState(), dasClose);
  EXPECT_TRUE(main->MarketsToolbar->actions().isEmpty());
  EXPECT_TRUE(main->MarketsToolbar->isHidden());
}

TEST_F(MainSourcesSim, AFailingTreeFailsTheAdapterWithTheQueryUri) {
  Sim.Control("/info/fail", R"({"kind":"tree","status":500,"count":1})");
  SetModalAnswerHook([](TModalQuestion&) { return int(mrOk); });
  TAVKDataAdapter& avk = main->Sources()->AVK();
  LogOnAnonymously();
  ASSERT_TRUE(PumpUntil([&] { return !avk.FailedURI().empty(); }, 10000));
  EXPECT_NE(avk.FailedURI().find("index.xml"), std::string::npos);
  EXPECT_NE(main->Sources()->Manager().GetState(), dmsOpen);
}

} // namespace
