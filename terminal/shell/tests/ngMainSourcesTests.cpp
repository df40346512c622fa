// The terminal's own sources against the simulator (both services, started here on free ports):
// an anonymous logon through the logon path reaches the open state and fills the markets toolbar.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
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
#include "terminal/charts/wdBaseHLOCChartFrame.h"
#include "controls/style/VornaStyle.h"
#include "grid/action/VekAction.Display.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Tables.h"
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

  // Logs on anonymously and opens the securities window of a market on the markets toolbar;
  // null when no window with rows came.
  TfrBrowseTable* OpenSecuritiesWindow() {
    TNGDataManager& dm = main->Sources()->Manager();
    LogOnAnonymously();
    if (!PumpUntil([&] { return dm.GetState() == dmsOpen && !main->MarketsToolbar->isHidden(); }, 10000)) return nullptr;
    QAction* item = nullptr;
    PumpUntil(
        [&] {
          for (QAction* a : main->findChildren<QAction*>())
            if (a->objectName().endsWith("_Secs") && a->isEnabled()) item = a;
          return item != nullptr;
        },
        10000);
    if (!item) {
      ADD_FAILURE() << "no securities item on the markets toolbar";
      return nullptr;
    }
    item->trigger();
    TfrBrowseTable* window = nullptr;
    PumpUntil(
        [&] {
          for (TMDIFrame* f : main->MDIManager()->Frames())
            if (auto* w = dynamic_cast<TfrBrowseTable*>(ChildByFrame(f)))
              if (w->Grid->GetView() && w->Grid->GetView()->Count() > 0) window = w;
          return window != nullptr;
        },
        15000);
    return window;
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
  std::vector<std::string> asked;
  // the board choice, where a group has several boards, takes what the dialog offers first
  SetModalAnswerHook([&](TModalQuestion& q) {
    asked.push_back(q.ObjectName + "|" + q.MainInstruction);
    return int(mrOk);
  });
  TfrBrowseTable* window = OpenSecuritiesWindow();
  ASSERT_TRUE(window) << "no securities rows; questions: " << asked.size();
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

TEST_F(MainSourcesSim, TheChartActionOpensACandleWindowOverTheClientsCandles) {
  SetModalAnswerHook([](TModalQuestion&) { return int(mrOk); });
  TfrBrowseTable* secs = OpenSecuritiesWindow();
  ASSERT_TRUE(secs && secs->Resource() && secs->Resource()->Table() && secs->Resource()->Table()->Records()->Count() > 0);
  // the security of the window's first row, as the action takes it from the active table
  TVekTable* table = secs->Resource()->Table();
  TVekRecord* row = table->Records()->First();
  auto* chart = dynamic_cast<TVekChartAction*>(main->Action("Chart"));
  ASSERT_TRUE(chart);
  IRef<IVekContext> context = chart->CreateContext();
  TVekParams* p = context->GetParams();
  p->Put("MARKETID", secs->Resource()->MarketId());
  p->Put("BOARDID", table->Columns()->Find("BOARDID") ? VarToStr(row->ValueN("BOARDID")) : secs->Resource()->BoardId());
  p->Put("SECCODE", VarToStr(row->ValueN("SECID")));
  p->Put("DEFSTEP", int(tsM05));
  main->OpenResourceExecute(nullptr, context.get());

  TfrBaseHLOCChart* window = nullptr;
  ASSERT_TRUE(PumpUntil(
      [&] {
        for (TMDIFrame* f : main->MDIManager()->Frames())
          if (auto* w = dynamic_cast<TfrBaseHLOCChart*>(ChildByFrame(f))) window = w;
        return window && window->Chart->ItemCount() > 0;
      },
      15000))
      << (window ? "no candles: " + window->Caption() : std::string("no chart window"));
  EXPECT_TRUE(window->Resource());
  EXPECT_EQ(window->Caption().rfind("[", 0), 0u) << window->Caption();
  EXPECT_EQ(window->Frame()->ImageIndex(), 55);
  EXPECT_EQ(window->LayoutCode(), "Chart");
  // the action's colour entries reach the window's styles
  TVornaCustomStyler* styler = window->GetChartContext()->GetStyler();
  ASSERT_TRUE(styler);
  EXPECT_TRUE(styler->Styles().Items().Find("Rise"));
  // the main window's chart scheme gives the axis labels a colour of their own on the chart's background
  window->Chart->InvalidateChart();
  const QImage chartShot = window->Chart->grab().toImage();
  const TColor back = window->Chart->Colors().BackColor();
  const QColor backColor(back & 0xFF, (back >> 8) & 0xFF, (back >> 16) & 0xFF);
  int inked = 0;
  for (int x = chartShot.width() - 45; x < chartShot.width() - 5; ++x)
    for (int y = 10; y < chartShot.height() / 2; ++y)
      if (QColor(chartShot.pixel(x, y)).rgb() != backColor.rgb()) ++inked;
  EXPECT_GT(inked, 30);

  // the terminal with its chart window, for a reviewer
  main->resize(1000, 700);
  main->show();
  QApplication::processEvents();
  const std::string dir = std::string(QUELLBAR_BINARY_DIR) + "/test-artifacts";
  QDir().mkpath(QString::fromStdString(dir));
  main->grab().save(QString::fromStdString(dir + "/TerminalChartWindow.png"));

  // after a logoff with the chart open, the window still closes cleanly, letting its resource go
  main->DisconnectExecute(main->Action("Logout"));
  ASSERT_TRUE(PumpUntil([&] { return main->Sources()->Manager().GetState() == dmsClose; }, 10000));
  auto chartFrame = [&]() -> TMDIFrame* {
    for (TMDIFrame* f : main->MDIManager()->Frames())
      if (dynamic_cast<TfrBaseHLOCChart*>(ChildByFrame(f))) return f;
    return nullptr;
  };
  ASSERT_TRUE(chartFrame());
  chartFrame()->Close();
  EXPECT_TRUE(PumpUntil([&] { return chartFrame() == nullptr; }, 5000));
}

} // namespace
