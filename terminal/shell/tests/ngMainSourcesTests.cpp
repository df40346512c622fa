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
#include "terminal/shell/wdMDI.h"
#include "terminal/windows/ngBrowseTableFrame.h"
#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngAVKAdapter.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/shell/ngMainDisplaySources.h"
#include "terminal/sources/ngAVKResources.h"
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

TEST_F(MainSourcesSim, ASecuritiesWindowOpensFromTheMarketsToolbarAndFollowsPrices) {
  TNGDataManager& dm = main->Sources()->Manager();
  std::vector<std::string> asked;
  // the board choice, where a group has several boards, takes what the dialog offers first
  SetModalAnswerHook([&](TModalQuestion& q) {
    asked.push_back(q.ObjectName + "|" + q.MainInstruction);
    return int(mrOk);
  });
  LogOnAnonymously();
  ASSERT_TRUE(PumpUntil([&] { return dm.GetState() == dmsOpen && !main->MarketsToolbar->isHidden(); }, 10000));
  QAction* item = nullptr;
  PumpUntil(
      [&] {
        for (QAction* a : main->findChildren<QAction*>())
          if (a->objectName().endsWith("_Secs") && a->isEnabled()) item = a;
        return item != nullptr;
      },
      10000);
  ASSERT_TRUE(item) << "no securities item on the markets toolbar";
  item->trigger();
  TfrBrowseTable* window = nullptr;
  ASSERT_TRUE(PumpUntil(
      [&] {
        for (TMDIFrame* f : main->MDIManager()->Frames())
          if (auto* w = dynamic_cast<TfrBrowseTable*>(ChildByFrame(f)))
            if (w->Grid->GetView() && w->Grid->GetView()->Count() > 0) window = w;
        return window != nullptr;
      },
      15000))
      << "no securities rows; questions: " << asked.size();
  EXPECT_EQ(window->GetBrowseContext()->GetCode(), "Secs");
  EXPECT_NE(window->Caption().find("Securities"), std::string::npos) << window->Caption();
  EXPECT_TRUE(window->Resource() && window->Resource()->Kind() == trkSecs);

  // the market moves; anonymous data are delayed (a refresh every 15 s), so a manual refresh fetches them
  TVekGridColumn* last = window->Grid->VekColumns().Find("LAST");
  ASSERT_TRUE(last);
  auto snapshot = [&] {
    std::string all;
    for (int r = 0; r < window->Grid->GetView()->Count(); ++r) all += window->Grid->GetCellText({last->Index(), r}) + ";";
    return all;
  };
  const std::string before = snapshot();
  auto* handle = dynamic_cast<TResourceHandle*>(window->Resource());
  ASSERT_TRUE(handle && handle->Resource());
  bool changed = false;
  for (int i = 0; i < 10 && !changed; ++i) {
    Sim.Control("/step", R"({"count":20})");
    main->Sources()->Resources().ManualRefresh(handle->Resource());
    changed = PumpUntil([&] { return snapshot() != before; }, 2000);
  }
  EXPECT_TRUE(changed) << "no price changed";
}

} // namespace
