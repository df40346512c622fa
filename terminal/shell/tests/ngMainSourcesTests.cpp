// The terminal's own sources against the simulator (both services, started here on free ports):
// an anonymous logon through the logon path reaches the open state and fills the markets toolbar.
#include <gtest/gtest.h>

#include <QAction>
#include <QDateEdit>
#include <QMenu>
#include <QPointer>
#include <QApplication>
#include <QToolBar>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "controls/forms/ModalAnswer.h"
#include "streaming/tests/Peers.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/shell/ngLogonDialog.h"
#include "terminal/shell/ngMainForm.h"
#include "terminal/shell/ngMainSources.h"
#include "terminal/shell/tests/ShellFixture.h"
#include "terminal/shell/tests/SimTerminal.h"
#include "terminal/shell/wdMDI.h"
#include "terminal/shell/wdProgress.h"
#include "terminal/shell/ngOpenSite.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.RecordList.h"
#include "controls/style/VornaStyle.h"
#include "terminal/sources/ngQuery.h"
#include "terminal/windows/wdVekExplorer.h"
#include "terminal/windows/ngAvkExplorer.h"
#include "terminal/shell/wdStartup.h"
#include "terminal/shell/wdPrintHost.h"
#include "terminal/shell/wdPrintPreview.h"
#include "grid/action/VekAction.h"
#include "tests/support/TestFiles.h"
#include "terminal/charts/wdChartsModule.h"
#include "terminal/windows/ngBrowseNewsFrame.h"
#include "terminal/windows/ngSecSearchForm.h"
#include "terminal/windows/ngBrowseTableFrame.h"
#include "terminal/windows/wdHistBrowseFrame.h"
#include "terminal/windows/wdHistPeriodBrowseFrame.h"
#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngAVKAdapter.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngResourceManager.h"
#include "terminal/shell/ngMainDisplaySources.h"
#include "terminal/sources/ngAVKResources.h"
#include "terminal/sources/tests/AvkSim.h"
#include "grid/action/VekAction.Display.h"
#include "terminal/windows/tests/QuotesBook.h"
#include "tests/support/LoopbackHttp.h"
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include "terminal/charts/wdBaseHLOCChartFrame.h"
#include "terminal/windows/wdBrowseQuotesFrame.h"
#include "tests/support/XvfbChild.h"
#include "base/wdXmlUtils.h"

namespace {

class MainSourcesSim : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    UseTemporaryXdgFolders();
    InitOffscreenApplication();
    InitializeNGLogonDialog();
  }
  static void TearDownTestSuite() { NoCheckUpdate = false; }
  void SetUp() override {
    ASSERT_TRUE(Sim.Started());
    main = MakeSimTerminal(Sim);
    ASSERT_TRUE(main->Sources());
    ASSERT_EQ(main->DataManager(), main->Sources());
  }
  void TearDown() override { FreeSimTerminal(main); }
  // Logs on anonymously through the logon dialog's path (answered OK).
  void LogOnAnonymously() {
    TdlgNGLogon* dialog = NGLogonDialog(true);
    ASSERT_TRUE(dialog);
    dialog->rbAnonymous->setChecked(true);
    dialog->SetModalResult(mrOk);
    main->ConnectExecute(main->Action("Login"));
  }

  // The main window's action Code opened for a security of a market, as a security action does.
  void OpenForSecurity(const char* Code, const std::string& Engine, const std::string& Market, const std::string& Board,
                       const std::string& Sec) {
    int id = -1;
    TMarketEntity* root = MarketsTree()->Items();
    for (int e = 0; e < root->Count(); ++e)
      for (int m = 0; m < root->GetChildNode(e)->Count(); ++m) {
        TMarketEntity* market = root->GetChildNode(e)->GetChildNode(m);
        if (root->GetChildNode(e)->Name == Engine && market->Name == Market) id = market->Id;
      }
    ASSERT_GE(id, 0) << Engine << "/" << Market;
    auto* action = dynamic_cast<TVekBrowseAction*>(main->Action(Code));
    ASSERT_TRUE(action);
    IRef<IVekContext> ctx = action->CreateContext();
    ctx->GetParams()->Put("MARKETID", id);
    ctx->GetParams()->Put("BOARDID", Board);
    ctx->GetParams()->Put("SECCODE", Sec);
    main->OpenResourceExecute(nullptr, ctx.get());
  }
  // A GET of the simulator's information service.
  std::string InfoGet(const std::string& Path) {
    return LoopbackHttp(Sim.Info, "GET " + Path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
  }
  // An enabled item of the markets toolbar whose name ends in Suffix, once there.
  QAction* ToolbarItem(const char* Suffix) {
    QAction* item = nullptr;
    PumpUntil(
        [&] {
          for (QAction* a : main->findChildren<QAction*>())
            if (a->objectName().endsWith(Suffix) && a->isEnabled()) item = a;
          return item != nullptr;
        },
        10000);
    return item;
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
      << DataAdapterStateName(main->Sources()->ZLK()->DataAdapterState());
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

// The securities item of the markets toolbar once the session is open; null when none came.
QAction* SecuritiesItem(TfmMain& Main) {
  QAction* item = nullptr;
  PumpUntil(
      [&] {
        for (QAction* a : Main.findChildren<QAction*>())
          if (!item && a->objectName().endsWith("_Secs") && a->isEnabled()) item = a;
        return item != nullptr;
      },
      10000);
  return item;
}

// With "debug" the explorer's action shows, the query log keeps the session's queries and the open
// explorer follows them; without it the action is hidden and nothing is kept.
class MainSourcesSimDebug : public MainSourcesSim {
protected:
  void SetUp() override {
    InitializeShellUnit({"quellbar", "-debug"});
    MainSourcesSim::SetUp();
  }
  void TearDown() override {
    MainSourcesSim::TearDown();
    InitializeShellUnit({"quellbar"});
  }
};

TEST_F(MainSourcesSimDebug, TheExplorerOpensOnceAndFollowsTheQueryLog) {
  QAction* explore = main->Action("ExploreAVK");
  ASSERT_TRUE(explore);
  EXPECT_TRUE(explore->isVisible());
  ASSERT_TRUE(main->findChild<QAction*>("miExploreAVK"));
  EXPECT_TRUE(main->findChild<QAction*>("miExploreAVK")->isVisible());
  EXPECT_EQ(TfrBaseChild::GetChildFactory("AvkExplorer"), &TfrAvkExplorer::Class()) << "restored by layouts";
  TAVKQueryManager& log = AVKQueryManager();
  log.PartialClearing(true, false);
  SetModalAnswerHook([](TModalQuestion&) { return int(mrOk); });
  LogOnAnonymously();
  TNGDataManager& dm = main->Sources()->Manager();
  // the session's desktop is loaded once the session opens: the explorer comes after
  ASSERT_TRUE(PumpUntil([&] { return dm.GetState() == dmsOpen && !main->MarketsToolbar->isHidden(); }, 10000));
  QAction* item = SecuritiesItem(*main);
  ASSERT_TRUE(item);
  ASSERT_GT(log.Count(), 0u);
  bool tree = false;
  for (size_t i = 0; i < log.Count(); ++i)
    tree = tree || log.Items(i)->Params().Get("URI").AsString().find("/avk/index.xml") != std::string::npos;
  EXPECT_TRUE(tree) << "the markets tree's query in the log";

  explore->trigger();
  QPointer<TfrAvkExplorer> w(TfrAvkExplorer::Singleton());
  ASSERT_TRUE(w);
  EXPECT_EQ(w->ShownCount(), int(log.Count()));
  explore->trigger();
  EXPECT_EQ(TfrAvkExplorer::Singleton(), w.data());
  int explorers = 0;
  for (TMDIFrame* f : main->MDIManager()->Frames())
    explorers += dynamic_cast<TfrAvkExplorer*>(ChildByFrame(f)) != nullptr;
  EXPECT_EQ(explorers, 1);

  // a window's queries reach the open explorer
  const int shown = w->ShownCount();
  item->trigger();
  ASSERT_TRUE(PumpUntil([&] { return w && w->ShownCount() > shown; }, 15000));
  EXPECT_EQ(w->ShownCount(), int(log.Count()));

  // the store explorer shows the main store once, whatever the number of openings
  QAction* exploreVek = main->Action("ExploreVek");
  ASSERT_TRUE(exploreVek);
  EXPECT_TRUE(exploreVek->isVisible());
  int vekItems = 0;
  for (QAction* a : main->findChild<QMenu*>("miTools")->actions()) vekItems += a->text() == "VEK Explorer";
  EXPECT_EQ(vekItems, 1) << "one store explorer item on the Tools menu";
  ASSERT_TRUE(PumpUntil([&] { return exploreVek->isEnabled(); }, 5000));
  exploreVek->trigger();
  exploreVek->trigger();
  TfrVekExplorer* stores = TfrVekExplorer::Singleton();
  ASSERT_TRUE(stores);
  EXPECT_EQ(stores->ExploredStores(), std::vector<TVekStore*>{main->MainStore()});
  EXPECT_TRUE(stores->FindStore(main->MainStore()));
  int storeExplorers = 0;
  for (TMDIFrame* f : main->MDIManager()->Frames())
    storeExplorers += dynamic_cast<TfrVekExplorer*>(ChildByFrame(f)) != nullptr;
  EXPECT_EQ(storeExplorers, 1);

  // logging off empties the query log
  main->Sources()->Disconnect(true, false, false);
  ASSERT_TRUE(PumpUntil([&] { return dm.GetState() == dmsClose && !main->SessionOpened(); }, 10000));
  EXPECT_EQ(log.Count(), 0u);
}

TEST_F(MainSourcesSim, WithoutDebugTheExplorerIsHiddenAndNoQueryIsKept) {
  EXPECT_FALSE(main->Action("ExploreAVK")->isVisible());
  EXPECT_FALSE(main->findChild<QAction*>("miExploreAVK")->isVisible());
  EXPECT_FALSE(main->Action("ExploreVek")->isVisible());
  AVKQueryManager().PartialClearing(true, false);
  LogOnAnonymously();
  TNGDataManager& dm = main->Sources()->Manager();
  ASSERT_TRUE(PumpUntil([&] { return dm.GetState() == dmsOpen; }, 10000));
  EXPECT_EQ(AVKQueryManager().Count(), 0u);
  main->Action("ExploreAVK")->trigger();
  EXPECT_FALSE(TfrAvkExplorer::Singleton());
  main->Action("ExploreVek")->trigger();
  EXPECT_FALSE(TfrVekExplorer::Singleton());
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

// A failed tree is shown; a server error leads back to the logon dialog, a refused logon asks whether to.
TEST_F(MainSourcesSim, AFailedTreeIsShownAndTheLogonDialogFollowsUnlessCancelled) {
  struct {
    int Status;
    const char* Caption;
    std::vector<int> Buttons;
    int Answer;
    bool LogonAgain;
  } cases[] = {{500, "Unable to establish connection with selected server.", {mrOk}, mrOk, true},
               {401, "401 Unauthorized", {mrOk, mrCancel}, mrOk, true},
               {401, "401 Unauthorized", {mrOk, mrCancel}, mrCancel, false}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Status) + (c.Answer == mrCancel ? " cancelled" : ""));
    Sim.Control("/info/fail", "{\"kind\":\"tree\",\"status\":" + std::to_string(c.Status) + ",\"count\":1}");
    std::vector<TModalQuestion> asked;
    SetModalAnswerHook([&](TModalQuestion& q) {
      asked.push_back(q);
      q.Form = nullptr;
      // the problem is answered as the case says, a second logon dialog is cancelled
      return q.ObjectName == "TTaskDialog" ? c.Answer : int(mrCancel);
    });
    LogOnAnonymously();
    ASSERT_TRUE(PumpUntil([&] { return !asked.empty(); }, 10000)) << "the problem was not shown";
    PumpUntil([&] { return asked.size() > 1; }, 1000);
    EXPECT_EQ(asked[0].ObjectName, "TTaskDialog");
    EXPECT_EQ(asked[0].MainInstruction, c.Caption);
    EXPECT_NE(asked[0].Content.find("index.xml"), std::string::npos) << asked[0].Content;
    EXPECT_EQ(asked[0].Buttons, c.Buttons);
    EXPECT_EQ(asked.size() > 1 && asked[1].ObjectName != "TTaskDialog", c.LogonAgain) << asked.size();
    EXPECT_TRUE(PumpUntil([&] { return main->Sources()->Manager().GetState() == dmsClose; }, 10000));
    EXPECT_FALSE(main->SessionOpened());
    FreeLogonDialog();
    SetModalAnswerHook({});
  }
}

// Logs on, runs the first enabled securities item of the markets toolbar and waits for its rows.
TfrBrowseTable* OpenSecuritiesFromTheToolbar(TfmMain* main, std::vector<std::string>& asked) {
  TNGDataManager& dm = main->Sources()->Manager();
  // the board choice, where a group has several boards, takes what the dialog offers first
  SetModalAnswerHook([&asked](TModalQuestion& q) {
    asked.push_back(q.ObjectName + "|" + q.MainInstruction);
    return int(mrOk);
  });
  if (!PumpUntil([&] { return dm.GetState() == dmsOpen && !main->MarketsToolbar->isHidden(); }, 10000)) return nullptr;
  QAction* item = SecuritiesItem(*main);
  if (!item) return nullptr;
  item->trigger();
  return FilledTableWindow(*main);
}

// The grid's empty space below its rows has the window colour of the table style, never black.
bool GridBackgroundIsTheWindowColour(TfrBrowseTable* w, const QImage& shot, const QPoint& at) {
  const QColor c(shot.pixel(at));
  return c.lightness() > 200 && c.rgb() == ToQColor(ColorToRGB(clWindow)).rgb() && w->Grid->Color() != clDefault;
}

template <class T> T* FindChild(TfmMain* main) {
  for (TMDIFrame* f : main->MDIManager()->Frames())
    if (auto* w = dynamic_cast<T*>(ChildByFrame(f))) return w;
  return nullptr;
}

TEST_F(MainSourcesSim, ASecuritiesWindowOpensFromTheMarketsToolbarAndFollowsPrices) {
  std::vector<std::string> asked;
  LogOnAnonymously();
  TfrBrowseTable* window = OpenSecuritiesFromTheToolbar(main.get(), asked);
  ASSERT_TRUE(window) << "no securities rows; questions: " << asked.size();
  EXPECT_EQ(window->GetBrowseContext()->GetCode(), "Secs");
  EXPECT_NE(window->Caption().find("Securities"), std::string::npos) << window->Caption();
  EXPECT_TRUE(window->Resource() && window->Resource()->Kind() == trkSecs);
  window->Grid->resize(600, 400);
  const QImage grid = window->Grid->grab().toImage();
  EXPECT_TRUE(GridBackgroundIsTheWindowColour(window, grid, QPoint(300, 300)))
      << std::hex << grid.pixel(300, 300);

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
    // Refresh on the active table window fetches them at once
    main->show();
    window->Grid->setFocus();
    QApplication::processEvents();
    main->UpdateContextActions();
    ASSERT_TRUE(main->Action("RefreshTable") && main->Action("RefreshTable")->isEnabled());
    main->Action("RefreshTable")->trigger();
    changed = PumpUntil([&] { return snapshot() != before; }, 2000);
  }
  EXPECT_TRUE(changed) << "no price changed";
}

// The main window's history and news actions open their windows over the session's own resources.
TEST_F(MainSourcesSim, HistoryAndNewsWindowsOpenFromTheMainWindowOverTheSessionsResources) {
  TNGDataManager& dm = main->Sources()->Manager();
  SetModalAnswerHook([](TModalQuestion&) { return int(mrOk); });
  LogOnAnonymously();
  ASSERT_TRUE(PumpUntil(
      [&] { return dm.GetState() == dmsOpen && main->SessionOpened() && !main->MarketsToolbar->isHidden(); }, 10000));
  QAction* item = ToolbarItem("_HistByDate");
  ASSERT_TRUE(item) << "no history item on the markets toolbar";
  item->trigger();
  auto windows = [&]<class T>(T*) {
    std::vector<T*> out;
    for (TMDIFrame* f : main->MDIManager()->Frames())
      if (auto* w = dynamic_cast<T*>(ChildByFrame(f))) out.push_back(w);
    return out;
  };
  TfrHistBrowse* hist = nullptr;
  // the borders fill the picker with the latest date, whose rows then arrive
  ASSERT_TRUE(PumpUntil(
      [&] {
        for (TfrHistBrowse* w : windows(static_cast<TfrHistBrowse*>(nullptr)))
          if (w->Grid->GetView() && w->Grid->GetView()->Count() > 0) hist = w;
        return hist != nullptr;
      },
      15000));
  ASSERT_TRUE(dynamic_cast<IHistoryResource*>(hist->Resource()));
  EXPECT_EQ(hist->dFrom->date(), hist->dFrom->maximumDate());
  const std::string day = hist->dFrom->date().toString("yyyy-MM-dd").toStdString();
  int forDate = 0;
  for (const ISuperObject& e : Sim.Log())
    forDate += e->S("target").find("date=" + day) != std::string::npos;
  EXPECT_GE(forDate, 1) << day;
  EXPECT_NE(hist->Caption().find(hist->dFrom->date().toString("dd.MM.yyyy").toStdString()), std::string::npos)
      << hist->Caption();

  main->Action("News")->trigger();
  TfrBrowseNews* news = nullptr;
  ASSERT_TRUE(PumpUntil(
      [&] {
        std::vector<TfrBrowseNews*> all = windows(static_cast<TfrBrowseNews*>(nullptr));
        news = all.size() == 1 && all[0]->Grid->GetView() && all[0]->Grid->GetView()->Count() > 0 ? all[0] : nullptr;
        return news != nullptr;
      },
      15000));
  // a second request shows the same window
  main->Action("News")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(windows(static_cast<TfrBrowseNews*>(nullptr)).size(), 1u);

  // Open Site... opens the focused item's link (an http or https one) through the URL opener
  std::vector<std::string> opened;
  OpenSiteOpener() = [&](const QUrl& url) { opened.push_back(url.toString().toStdString()); };
  main->show();
  news->Grid->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(news->GetCurrent());
  main->Action("OpenSite")->trigger();
  OpenSiteOpener() = nullptr;
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], VarToStr(news->GetCurrent()->ValueN("URL")));
  // Clear Table empties the news table
  main->Action("ClearNews")->trigger();
  TVekTable* table = main->MainStore()->FindTable("NEWS");
  ASSERT_TRUE(table);
  EXPECT_EQ(table->Records()->Count(), 0);
}

// Order books opened by the main window over the session's own resources, on a share board and on a
// futures board, equal the service's book after every step of the market. The streaming service
// refuses the log-on, so both books are the information service's.
TEST_F(MainSourcesSim, OrderBooksOverTheSessionsResourcesFollowTheServicesBook) {
  TNGDataManager& dm = main->Sources()->Manager();
  SetModalAnswerHook([](TModalQuestion&) { return int(mrOk); });
  Sim.Control("/refuse-logons", R"({"on":true})");
  LogOnAnonymously();
  // the session's layout, loaded when it opens, replaces the windows open before
  ASSERT_TRUE(PumpUntil([&] { return dm.GetState() == dmsOpen && main->SessionOpened(); }, 10000));
  ISuperObject futs = SO(InfoGet("/avk/engines/futures/markets/main/boards/FUTK/securities.json"));
  ASSERT_TRUE(futs && futs->A("securities.data") && futs->A("securities.data")->Length() > 0);
  const std::string future = futs->A("securities.data")->GetO(0)->AsArray()->GetS(0);
  struct {
    std::string engine, market, board, sec;
  } cases[] = {{"stock", "shares", "KBMN", "NORE"}, {"futures", "main", "FUTK", future}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.board);
    OpenForSecurity("Quotes", c.engine, c.market, c.board, c.sec);
    QPointer<TfrBrowseQuotes> book;
    for (TMDIFrame* f : main->MDIManager()->Frames())
      if (auto* w = dynamic_cast<TfrBrowseQuotes*>(ChildByFrame(f)))
        if (w->Resource() && w->Resource()->SecCode() == c.sec) book = w;
    ASSERT_TRUE(book);
    const std::string path = "/avk/engines/" + c.engine + "/markets/" + c.market + "/boards/" + c.board +
                             "/securities/" + c.sec + "/orderbook.json";
    auto* handle = dynamic_cast<TResourceHandle*>(book->Resource());
    ASSERT_TRUE(handle && handle->Resource());
    const std::multiset<std::string> first = AnswerBook(InfoGet(path));
    std::multiset<std::string> expected = first;
    ASSERT_FALSE(expected.empty());
    ASSERT_TRUE(PumpUntil([&] { return !book || WindowBook(*book) == expected; }, 10000));
    ASSERT_TRUE(book) << "the window closed";
    // the caption names the security by its short name from the market's securities
    std::string shortName;
    if (ISuperObject secs = SO(InfoGet("/avk/engines/" + c.engine + "/markets/" + c.market + "/boards/" + c.board +
                                       "/securities.json"))) {
      TSuperArray* cols = secs->A("securities.columns");
      TSuperArray* rows = secs->A("securities.data");
      int at = -1;
      for (int i = 0; cols && i < cols->Length(); ++i)
        if (cols->GetS(i) == "SHORTNAME") at = i;
      for (int r = 0; rows && at >= 0 && r < rows->Length(); ++r)
        if (rows->GetO(r)->AsArray()->GetS(0) == c.sec) shortName = rows->GetO(r)->AsArray()->GetS(at);
    }
    ASSERT_FALSE(shortName.empty());
    EXPECT_NE(book->Caption().find(shortName), std::string::npos) << book->Caption();
    for (int step = 0; step < 2; ++step) {
      Sim.Control("/step", R"({"count":1})");
      expected = AnswerBook(InfoGet(path));
      // anonymous data are delayed: a manual refresh fetches the new book
      main->Sources()->Resources().ManualRefresh(handle->Resource());
      EXPECT_TRUE(PumpUntil([&] { return WindowBook(*book) == expected; }, 5000)) << "step " << step;
    }
    EXPECT_NE(expected, first) << "the market moved the book";
  }
}

// A security's history over the session's resources: the pickers span the service's dates and the whole
// history is asked once.
TEST_F(MainSourcesSim, AHistoryByPeriodOverTheSessionsResourcesSpansTheServicesDates) {
  TNGDataManager& dm = main->Sources()->Manager();
  SetModalAnswerHook([](TModalQuestion&) { return int(mrOk); });
  LogOnAnonymously();
  ASSERT_TRUE(PumpUntil([&] { return dm.GetState() == dmsOpen && main->SessionOpened(); }, 10000));
  OpenForSecurity("HistByPeriod", "stock", "shares", "KBMN", "NORE");
  QPointer<TfrPeriodHistBrowse> hist;
  for (TMDIFrame* f : main->MDIManager()->Frames())
    if (auto* w = dynamic_cast<TfrPeriodHistBrowse*>(ChildByFrame(f))) hist = w;
  ASSERT_TRUE(hist);
  ASSERT_TRUE(PumpUntil([&] { return !hist || (hist->Grid->GetView() && hist->Grid->GetView()->Count() > 100); }, 15000));
  ASSERT_TRUE(hist);
  const std::string path = "/avk/history/engines/stock/markets/shares/boards/KBMN/securities/NORE/dates.json";
  ISuperObject dates = SO(InfoGet(path));
  ASSERT_TRUE(dates && dates->A("dates.data"));
  TSuperArray* span = dates->A("dates.data")->GetO(0)->AsArray();
  EXPECT_EQ(hist->dFrom->date().toString("yyyy-MM-dd").toStdString(), span->GetS(0));
  EXPECT_EQ(hist->dTill->date().toString("yyyy-MM-dd").toStdString(), span->GetS(1));
  int whole = 0;
  for (const ISuperObject& e : Sim.Log()) {
    const std::string t = e->S("target");
    whole += t.find("/securities/NORE.json") != std::string::npos && t.find("start=0") != std::string::npos;
  }
  EXPECT_EQ(whole, 1);
}

// A history the service refuses (403) disables the pickers.
TEST_F(MainSourcesSim, AForbiddenHistoryOverTheSessionsResourcesDisablesThePickers) {
  TNGDataManager& dm = main->Sources()->Manager();
  SetModalAnswerHook([](TModalQuestion&) { return int(mrOk); });
  LogOnAnonymously();
  ASSERT_TRUE(PumpUntil([&] { return dm.GetState() == dmsOpen && main->SessionOpened(); }, 10000));
  Sim.Control("/info/fail", R"({"kind":"dates","status":403,"count":1})");
  OpenForSecurity("HistByPeriod", "stock", "shares", "KBMN", "NORE");
  QPointer<TfrPeriodHistBrowse> hist;
  for (TMDIFrame* f : main->MDIManager()->Frames())
    if (auto* w = dynamic_cast<TfrPeriodHistBrowse*>(ChildByFrame(f))) hist = w;
  ASSERT_TRUE(hist);
  EXPECT_TRUE(PumpUntil([&] { return !hist || !hist->dFrom->isEnabled(); }, 10000));
  ASSERT_TRUE(hist);
  EXPECT_FALSE(hist->dFrom->isEnabled());
  EXPECT_FALSE(hist->dTill->isEnabled());
  EXPECT_TRUE(hist->Resource() && hist->Resource()->Forbidden());
}

TEST_F(MainSourcesSim, PrintPrintsTheActiveSecuritiesWindow) {
  QAction* print = main->Action("Print");
  ASSERT_TRUE(print);
  ASSERT_TRUE(main->PrintHost() && main->PrintHost()->PrintAction());
  TVekCustomAction* printTable = main->PrintHost()->PrintAction();
  // the form-create broadcast reached the module: printing stays available offline
  const auto& offline = main->PrintHost()->OfflineActions();
  EXPECT_NE(std::find(offline.begin(), offline.end(), printTable), offline.end());
  EXPECT_EQ(print->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
  // the module's action is updated on idle; the command follows it
  printTable->Update();
  EXPECT_FALSE(print->isEnabled()) << "no table window yet";

  std::vector<std::string> asked;
  LogOnAnonymously();
  TfrBrowseTable* window = OpenSecuritiesFromTheToolbar(main.get(), asked);
  ASSERT_TRUE(window) << "no securities rows; questions: " << asked.size();
  printTable->Update();
  ASSERT_TRUE(print->isEnabled()) << "a table window is active";
  const std::string pdf = testfiles::MakeTempDir() + "/secs.pdf";
  int previews = 0;
  SetModalAnswerHook([&](TModalQuestion& q) {
    if (auto* p = dynamic_cast<TfmPrintPreview*>(q.Form)) {
      ++previews;
      p->PrintToPdf(pdf);
    }
    return int(mrCancel);
  });
  print->trigger();
  EXPECT_EQ(previews, 1);
  ASSERT_TRUE(std::filesystem::exists(pdf));
  std::string text;
  if (FILE* f = popen(("pdftotext -layout '" + pdf + "' -").c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
      text.append(buf, n);
    pclose(f);
  }
  EXPECT_NE(text.find(window->PrintableCaption()), std::string::npos) << text.substr(0, 1500);
  // the first printed cell: the first shown column that is no check-mark column
  std::string first;
  for (int c = 0; c < window->Grid->ColCount() && first.empty(); ++c)
    if (window->Grid->ColumnByCell(c)->Mapping().find("SYS_CHECKMARK") == std::string::npos)
      first = window->Grid->GetCellText({c, 0});
  EXPECT_FALSE(first.empty());
  EXPECT_NE(text.find(first), std::string::npos) << first;
  std::filesystem::remove_all(std::filesystem::path(pdf).parent_path());

  // a PDF that cannot be written is shown as an error, not passed over
  std::vector<std::string> errors;
  SetModalAnswerHook([&](TModalQuestion& q) {
    if (auto* p = dynamic_cast<TfmPrintPreview*>(q.Form))
      p->PrintToPdf("/nonexistent-folder/secs.pdf");
    else
      errors.push_back(q.MainInstruction + "|" + q.Content);
    return int(mrCancel);
  });
  print->trigger();
  PumpUntil([&] { return !errors.empty(); }, 3000);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Cannot write"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("/nonexistent-folder/secs.pdf"), std::string::npos) << errors[0];
}

TEST_F(MainSourcesSim, TheChartActionOpensACandleWindowOverTheClientsCandles) {
  SetModalAnswerHook([](TModalQuestion&) { return int(mrOk); });
  std::vector<std::string> asked;
  LogOnAnonymously();
  TfrBrowseTable* secs = OpenSecuritiesFromTheToolbar(main.get(), asked);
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

  // the chart actions follow the active chart: the Charts toolbar shows once by itself, its interval
  // button names the chart's step, checked in the Data menu's interval list
  ASSERT_TRUE(mdlCharts);
  auto* chartsBar = main->findChild<QToolBar*>("ChartsToolbar");
  ASSERT_TRUE(chartsBar);
  EXPECT_TRUE(PumpUntil(
      [&] {
        QApplication::processEvents(); // the toolbar's click is posted
        return chartsBar->isVisible();
      },
      3000))
      << "shown with the first chart";
  EXPECT_TRUE(Settings().GetProfile()->ChartsTouched);
  EXPECT_EQ(main->MDIManager()->GetActiveChild(), window);
  PumpUntil([] { return false; }, 300); // an update pass
  EXPECT_TRUE(mdlCharts->ShowGrid->isEnabled());
  EXPECT_TRUE(mdlCharts->ManualRefresh->isEnabled());
  QAction* intervalItem = chartsBar->findChild<QAction*>("smiChartSwitchIntervalItem");
  ASSERT_TRUE(intervalItem);
  std::string checked;
  for (QAction* a : mdlCharts->MainMenuIntervalActions())
    if (a && a->isChecked() && a->isVisible()) checked = a->objectName().toStdString();
  EXPECT_FALSE(checked.empty());
  EXPECT_EQ(intervalItem->text().toStdString(), checked);
  ASSERT_TRUE(main->findChild<QMenu*>("miChartInterval"));
  EXPECT_TRUE(main->findChild<QMenu*>("miChartInterval")->actions().contains(mdlCharts->MainMenuIntervalActions()[0]));

  // the chart's menu shows the main window's own actions, which keep their names
  EXPECT_TRUE(main->Action("Quotes") && main->Action("SecTrades") && main->Action("HistByPeriod"));
  EXPECT_TRUE(window->ContentMenu->actions().contains(main->Action("Quotes")));

  // a logoff with the chart open closes the window cleanly with the session, letting its resource go
  ASSERT_GT(ResourceManager().GetResListCount(rtCandles), 0);
  main->DisconnectExecute(main->Action("Logout"));
  ASSERT_TRUE(PumpUntil([&] { return main->Sources()->Manager().GetState() == dmsClose; }, 10000));
  auto chartFrame = [&]() -> TMDIFrame* {
    for (TMDIFrame* f : main->MDIManager()->Frames())
      if (dynamic_cast<TfrBaseHLOCChart*>(ChildByFrame(f))) return f;
    return nullptr;
  };
  EXPECT_TRUE(PumpUntil([&] { return chartFrame() == nullptr; }, 5000));
  EXPECT_EQ(ResourceManager().GetResListCount(rtCandles), 0);
}

// The session's desktop comes back with the next logon; "skip desktop" gives the empty default one.
TEST_F(MainSourcesSim, TheSessionDesktopComesBackWithTheNextLogonUnlessSkipped) {
  std::vector<std::string> asked;
  TNGDataManager& dm = main->Sources()->Manager();
  auto logoff = [&] {
    main->Sources()->Disconnect(true, false, false);
    return PumpUntil([&] { return dm.GetState() == dmsClose && !main->SessionOpened(); }, 10000);
  };
  auto secsWindows = [&] {
    int n = 0;
    for (TMDIFrame* f : main->MDIManager()->Frames())
      if (auto* w = dynamic_cast<TfrBrowseTable*>(ChildByFrame(f)))
        n += w->GetBrowseContext() && w->GetBrowseContext()->GetCode() == "Secs";
    return n;
  };
  LogOnAnonymously();
  TfrBrowseTable* secs = OpenSecuritiesFromTheToolbar(main.get(), asked);
  ASSERT_TRUE(secs);
  ASSERT_TRUE(logoff());
  EXPECT_TRUE(main->MDIManager()->Frames().empty());

  LogOnAnonymously();
  ASSERT_TRUE(PumpUntil([&] { return main->SessionOpened(); }, 10000));
  EXPECT_TRUE(PumpUntil([&] { return secsWindows() == 1; }, 10000)) << "restored with the session";
  // and it fills from the new session's own resource
  EXPECT_TRUE(PumpUntil(
      [&] {
        for (TMDIFrame* f : main->MDIManager()->Frames())
          if (auto* w = dynamic_cast<TfrBrowseTable*>(ChildByFrame(f)))
            if (w->Grid->GetView() && w->Grid->GetView()->Count() > 0) return true;
        return false;
      },
      15000))
      << "the restored window stays empty";
  ASSERT_TRUE(logoff());

  TdlgNGLogon* dialog = NGLogonDialog(true);
  ASSERT_TRUE(dialog);
  dialog->NoLayout->setChecked(true);
  LogOnAnonymously();
  ASSERT_TRUE(PumpUntil([&] { return main->SessionOpened(); }, 10000));
  PumpUntil([] { return false; }, 500);
  EXPECT_EQ(secsWindows(), 0) << "the desktop was skipped";
  EXPECT_TRUE(main->MDIManager()->Frames().empty());
}

// A named user's wrong password: the service refuses the sign-on, the refusal is shown and the logon
// dialog comes again; the right one opens the session.
TEST_F(MainSourcesSim, AWrongPasswordShowsTheRefusalAndTheLogonDialogAgain) {
  std::vector<TModalQuestion> asked;
  int logons = 0;
  SetModalAnswerHook([&](TModalQuestion& q) {
    asked.push_back(q);
    asked.back().Form = nullptr; // gone once answered
    if (auto* d = dynamic_cast<TdlgNGLogon*>(q.Form)) {
      ++logons;
      d->rbManual->setChecked(true);
      d->cbUser->setCurrentText("trader");
      d->edPassword->setText(logons == 1 ? "wrong" : "secret");
      return int(mrOk);
    }
    return int(mrOk); // the refusal: OK leads back to the dialog
  });
  main->ConnectExecute(main->Action("Login"));
  TNGDataManager& dm = main->Sources()->Manager();
  ASSERT_TRUE(PumpUntil([&] { return dm.GetState() == dmsOpen && main->SessionOpened(); }, 20000))
      << "asked " << asked.size();
  EXPECT_EQ(logons, 2);
  auto refusal = std::find_if(asked.begin(), asked.end(), [](const TModalQuestion& q) { return q.ObjectName == "TTaskDialog"; });
  ASSERT_NE(refusal, asked.end());
  EXPECT_EQ(refusal->MainInstruction, "401 Unauthorized");
  EXPECT_EQ(refusal->Buttons, (std::vector<int>{mrOk, mrCancel}));
  EXPECT_EQ(main->Sources()->Login(), "trader");
}

// The finder's "Find": the client searches the service page by page and the dialog shows what it found;
// the focused security's boards follow.
TEST_F(MainSourcesSim, TheFindersSearchReachesTheDialogAndTheBoardsFollow) {
  SetModalAnswerHook([](TModalQuestion&) { return int(mrOk); });
  LogOnAnonymously();
  TNGDataManager& dm = main->Sources()->Manager();
  ASSERT_TRUE(PumpUntil([&] { return dm.GetState() == dmsOpen && main->SessionOpened(); }, 10000));
  main->show();
  main->SecFinderToolbar->show();
  main->eSecFinder->setText("  nor ");
  ASSERT_TRUE(main->btSecFind->isEnabled());
  main->btSecFind->trigger();
  TdlgSecSearch* d = nullptr;
  ASSERT_TRUE(PumpUntil(
      [&] {
        QApplication::processEvents();
        d = SecSearchDialog(main.get(), false);
        return d && d->SecsLoaded();
      },
      10000));
  ASSERT_GT(d->SecCount(), 0) << "found nothing";
  int queries = 0;
  for (const ISuperObject& e : Sim.Log())
    queries += e->S("target").find("/avk/securities.json?q=%6E%6F%72&start=") == 0; // every byte encoded
  EXPECT_GE(queries, 1);
  bool matches = true;
  for (int r = 0; r < d->SecCount(); ++r) {
    std::string all;
    for (int c = 0; c < 3; ++c) all += d->SecText(r, c) + " ";
    matches = matches && QString::fromStdString(all).contains("nor", Qt::CaseInsensitive);
  }
  EXPECT_TRUE(matches) << "every row names the pattern";
  d->FocusSec(0);
  ASSERT_TRUE(PumpUntil(
      [&] {
        QApplication::processEvents();
        d = SecSearchDialog(main.get(), false);
        return d && d->BoardsLoaded() && d->BoardCount() > 0;
      },
      10000))
      << "no boards";
  int boards = 0;
  for (const ISuperObject& e : Sim.Log()) boards += e->S("target").find("/avk/securities/") == 0;
  EXPECT_GE(boards, 1);
}

// The profile keeps the desktop's window snapping; the next session gives it back.
TEST_F(MainSourcesSim, SnappingIsKeptInTheProfileAcrossSessions) {
  TNGDataManager& dm = main->Sources()->Manager();
  LogOnAnonymously();
  ASSERT_TRUE(PumpUntil([&] { return main->SessionOpened(); }, 10000));
  TSnapping& snap = main->MDIManager()->Snapping();
  snap.SnapToGrid = false;
  snap.SnapKeys = SnapKey(skCtrl);
  snap.GridSize().SetX(24);
  snap.SnapSize().SetY(12);
  main->Sources()->Disconnect(true, false, false);
  ASSERT_TRUE(PumpUntil([&] { return dm.GetState() == dmsClose && !main->SessionOpened(); }, 10000));
  IRef<IXmlElement> saved = Settings().GetProfile()->Document()->DocumentElement()->SelectChild("Snapping");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->GetIntAttr("GridX", 0), 24);
  EXPECT_FALSE(saved->GetBoolAttr("SnapToGrid", true));

  snap.SnapToGrid = true;
  snap.SnapKeys = 0;
  snap.GridSize().SetX(8);
  snap.SnapSize().SetY(8);
  LogOnAnonymously();
  ASSERT_TRUE(PumpUntil([&] { return main->SessionOpened(); }, 10000));
  EXPECT_FALSE(snap.SnapToGrid);
  EXPECT_EQ(snap.SnapKeys, SnapKey(skCtrl));
  EXPECT_EQ(snap.GridSize().X(), 24);
  EXPECT_EQ(snap.SnapSize().Y(), 12);
}

// The finished disconnect task closes the session before the adapter reports closed: the session's
// windows, resources and tables are gone, the link problem and the user are forgotten, the status line
// is empty, and the logon dialog follows exactly when the disconnect asked for it.
TEST_F(MainSourcesSim, TheDisconnectTaskClosesTheSessionThenLogsOnAgainAsItSays) {
  for (bool showLogon : {false, true}) {
    SCOPED_TRACE(showLogon ? "logon asked" : "no logon");
    TNGDataManager& dm = main->Sources()->Manager();
    std::vector<std::string> asked;
    LogOnAnonymously();
    ASSERT_TRUE(OpenSecuritiesFromTheToolbar(main.get(), asked));
    ASSERT_TRUE(main->SessionOpened());
    main->Sources()->Client().SetStalled(true); // "Server connection problems..." and its signal
    ASSERT_FALSE(main->StatusIndicator()->GetStatusText().empty());
    int logons = 0;
    bool sessionOpenAtClose = true, resourcesAtClose = true;
    SetModalAnswerHook([&](TModalQuestion& q) {
      if (dynamic_cast<TdlgNGLogon*>(q.Form)) ++logons;
      return int(mrCancel);
    });
    // what the data manager's close finds
    bool closedSeen = false;
    auto probe = [&] {
      if (!closedSeen && dm.GetState() == dmsClose) {
        closedSeen = true;
        sessionOpenAtClose = main->SessionOpened();
        resourcesAtClose = ResourceManager().GetResListCount(rtSecs) > 0 || main->MainStore()->Tables()->Count() > 0;
      }
      return closedSeen;
    };
    main->Sources()->Disconnect(true, showLogon, false);
    ASSERT_TRUE(PumpUntil(probe, 10000));
    PumpUntil([&] { return logons > 0; }, showLogon ? 5000 : 500);
    EXPECT_FALSE(sessionOpenAtClose);
    EXPECT_FALSE(resourcesAtClose) << "the session's data stayed past its close";
    EXPECT_EQ(logons, showLogon ? 1 : 0);
    EXPECT_FALSE(main->Sources()->Client().Stalled());
    EXPECT_EQ(main->StatusIndicator()->GetStatusText().find("Server connection problems"), std::string::npos)
        << main->StatusIndicator()->GetStatusText();
    EXPECT_EQ(Settings().UserID(), "");
    EXPECT_TRUE(main->MDIManager()->Frames().empty());
    EXPECT_EQ(main->Sources()->Client().State(), vcsDisconnected);
    SetModalAnswerHook({});
    FreeLogonDialog();
  }
}

// Check marks on securities rows outlive the session: saved into the profile's "Securities" as the session
// closes and put back on the rows of the next session of the same process, whose Mark With lists the marks
// again (the closed session's tables went with it, so the next one builds and fills its own).
TEST_F(MainSourcesSim, CheckMarksAreKeptAcrossSessionsOfOneProcess) {
  TNGDataManager& dm = main->Sources()->Manager();
  auto logoff = [&] {
    main->Sources()->Disconnect(true, false, false);
    return PumpUntil([&] { return dm.GetState() == dmsClose && !main->SessionOpened(); }, 10000);
  };
  auto savedMarks = [] {
    std::map<std::string, std::string> marks;
    IRef<IXmlElement> secs = Settings().GetProfile()->Document()->DocumentElement()->SelectChild("Securities");
    if (!secs) return marks;
    IRef<IXmlNodeList> list = secs->SelectChildren("Security");
    for (int i = 0; i < list->Count(); ++i) marks[list->Element(i)->GetAttr("Code")] = list->Element(i)->GetAttr("Mark");
    return marks;
  };
  auto keyOf = [](TfrBrowseTable* w, TVekRecord* r) {
    return TSecurityPropertyList::GetCode(w->Resource()->Table()->Name(), VarToStr(r->ValueN("BOARDID")),
                                          VarToStr(r->ValueN("SECID")));
  };
  auto rowOf = [](TfrBrowseTable* w, const std::string& board, const std::string& sec) -> TVekRecord* {
    TVekTable* t = w->Resource() ? w->Resource()->Table() : nullptr;
    if (!t) return nullptr;
    for (int i = 0; i < t->Records()->Count(); ++i) {
      TVekRecord* r = t->Records()->Items(i);
      if (VarToStr(r->ValueN("BOARDID")) == board && VarToStr(r->ValueN("SECID")) == sec) return r;
    }
    return nullptr;
  };
  // Mark With as the menu opens: the nine marks, a separator, then "no mark"
  auto markItems = [&] {
    QMenu menu;
    main->CheckMarkPopup(&menu);
    std::vector<int> tags;
    for (QAction* a : menu.actions())
      if (!a->isSeparator()) tags.push_back(a->data().toInt());
    return tags;
  };
  const std::vector<int> allMarks{0, 1, 2, 3, 4, 5, 6, 7, 8, -100};
  // marks the window's row Row with the mark of Tag, as a click in Mark With does
  auto markRow = [&](TfrBrowseTable* w, int Row, int Tag) {
    w->SetFocused(TPoint{w->GetFocused().X, Row});
    TVekRecord* r = w->GetCurrent();
    if (r) main->CheckMarkClick(Tag);
    return r;
  };

  std::vector<std::string> asked;
  LogOnAnonymously();
  TfrBrowseTable* secs = OpenSecuritiesFromTheToolbar(main.get(), asked);
  ASSERT_TRUE(secs && secs->Resource() && secs->Resource()->Table());
  ASSERT_EQ(main->ActiveBrowser(), static_cast<IVekBrowser*>(secs));
  EXPECT_EQ(markItems(), allMarks);
  TVekRecord* first = markRow(secs, 0, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(VarToStr(first->ValueN("SYS_CHECKMARK")), "A");
  const std::string firstKey = keyOf(secs, first), firstBoard = VarToStr(first->ValueN("BOARDID")),
                    firstSec = VarToStr(first->ValueN("SECID"));
  ASSERT_TRUE(logoff());
  EXPECT_EQ(savedMarks(), (std::map<std::string, std::string>{{firstKey, "A"}}));
  EXPECT_EQ(main->MainStore()->Tables()->Count(), 0) << "the closed session's tables stay";

  // the next session: the restored window's row carries its mark, and new marks take
  LogOnAnonymously();
  ASSERT_TRUE(PumpUntil([&] { return main->SessionOpened(); }, 10000));
  secs = FilledTableWindow(*main);
  ASSERT_TRUE(secs && secs->Resource() && secs->Resource()->Table());
  TVekRecord* again = nullptr;
  EXPECT_TRUE(PumpUntil(
      [&] {
        again = rowOf(secs, firstBoard, firstSec);
        return again && VarToStr(again->ValueN("SYS_CHECKMARK")) == "A";
      },
      10000))
      << "the first session's mark is not back";
  EXPECT_EQ(markItems(), allMarks) << "the second session lists the marks";
  TVekRecord* second = nullptr;
  for (int r = 0; r < secs->Grid->GetView()->Count() && !second; ++r) {
    secs->SetFocused(TPoint{secs->GetFocused().X, r});
    if (secs->GetCurrent() != again) second = markRow(secs, r, 2);
  }
  ASSERT_TRUE(second);
  EXPECT_EQ(VarToStr(second->ValueN("SYS_CHECKMARK")), "C") << "the second session refused the mark";
  const std::string secondKey = keyOf(secs, second);
  ASSERT_NE(secondKey, firstKey);
  // the last item takes a mark away
  again = rowOf(secs, firstBoard, firstSec);
  ASSERT_TRUE(again);
  for (int r = 0; r < secs->Grid->GetView()->Count(); ++r) {
    secs->SetFocused(TPoint{secs->GetFocused().X, r});
    if (secs->GetCurrent() == again) break;
  }
  ASSERT_EQ(secs->GetCurrent(), again);
  main->CheckMarkClick(-100);
  EXPECT_TRUE(again->IsNullN("SYS_CHECKMARK"));
  ASSERT_TRUE(logoff());
  EXPECT_EQ(savedMarks(), (std::map<std::string, std::string>{{secondKey, "C"}}));
}

// The version check at session open: the simulator's newer version is told once, with the download
// page offered; with "nocheckupdate" nothing is asked of the service.
TEST_F(MainSourcesSim, ANewerVersionIsToldAtSessionOpenUnlessNoCheckUpdate) {
  for (bool skip : {true, false}) {
    NoCheckUpdate = skip;
    std::vector<std::string> asked;
    std::vector<std::string> opened;
    main->Sources()->Client().OnOpenUrl = [&](const std::string& u) { opened.push_back(u); };
    SetModalAnswerHook([&](TModalQuestion& q) {
      asked.push_back(q.MainInstruction);
      return q.MainInstruction.find("out of date") != std::string::npos ? 1 : int(mrOk);
    });
    LogOnAnonymously();
    TNGDataManager& dm = main->Sources()->Manager();
    ASSERT_TRUE(PumpUntil([&] { return dm.GetState() == dmsOpen && main->SessionOpened(); }, 10000));
    auto versionQueries = [&] {
      int n = 0;
      for (const ISuperObject& e : Sim.Log()) n += e->S("target").find("/download/quellbar/info/version.xml") == 0;
      return n;
    };
    if (skip) {
      PumpUntil([] { return false; }, 500);
      EXPECT_EQ(versionQueries(), 0);
      EXPECT_TRUE(asked.empty()) << asked.front();
      main->Sources()->Disconnect(true, false, false);
      ASSERT_TRUE(PumpUntil([&] { return dm.GetState() == dmsClose && !main->SessionOpened(); }, 10000));
      continue;
    }
    ASSERT_TRUE(PumpUntil([&] { return !opened.empty(); }, 10000)) << "asked " << asked.size();
    EXPECT_EQ(versionQueries(), 1);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "The software installed on your computer is out of date"), 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("/download/quellbar/quellbar-1.0.0.0-x64.tar.gz"), std::string::npos) << opened[0];
    EXPECT_EQ(opened[0].rfind("https://", 0), 0u) << opened[0];
  }
}

int64_t IntParam(IVekContext* Context, const char* Name) {
  TVekParam* p = Context && Context->GetParams() ? Context->GetParams()->Find(Name) : nullptr;
  return p && !p->Value().IsNull() && !p->Value().IsEmpty() ? p->Value().AsInt64() : -1;
}

// The active window fills a new context: the turnover drill-down takes the current row's market under
// the window's engine; a chart keeps the board's group only when it is the market's default group.
TEST_F(MainSourcesSim, TheActiveWindowFillsTheTurnoverDrillDownAndTheChartsBoardGroup) {
  SetModalAnswerHook([](TModalQuestion&) { return int(mrOk); });
  LogOnAnonymously();
  TNGDataManager& dm = main->Sources()->Manager();
  ASSERT_TRUE(PumpUntil([&] { return dm.GetState() == dmsOpen && main->SessionOpened(); }, 10000));
  auto* turnover = dynamic_cast<TVekBrowseAction*>(main->Action("Turnover"));
  ASSERT_TRUE(turnover);
  auto enabled = [&](TVekCustomAction* a) {
    a->Update();
    return a->isEnabled();
  };
  EXPECT_TRUE(enabled(turnover)) << "no table window: the exchange's turnover";
  IRef<IVekContext> open = turnover->CreateContext();
  open->GetParams()->Put("ENGID", 1); // the stock engine's markets
  open->GetParams()->Put("MARKETID", 0);
  main->OpenResourceExecute(nullptr, open.get());
  TfrBrowseTable* w = nullptr;
  ASSERT_TRUE(PumpUntil(
      [&] {
        w = dynamic_cast<TfrBrowseTable*>(main->MDIManager()->GetActiveChild());
        return w && w->Resource() && w->Resource()->Kind() == trkTurnover && w->Grid->GetView() &&
               w->Grid->GetView()->Count() > 1;
      },
      15000));
  for (int row = 0; row < w->Grid->GetView()->Count(); ++row) {
    w->SetFocused(TPoint{w->GetFocused().X, row});
    TVekRecord* current = w->GetCurrent();
    ASSERT_TRUE(current);
    IRef<IVekContext> next = turnover->CreateContext();
    main->UseActiveFrameResource(next.get());
    EXPECT_EQ(IntParam(next.get(), "ENGID"), 1) << row;
    EXPECT_EQ(IntParam(next.get(), "MARKETID"), current->ValueN("ID").AsInt64()) << row;
    EXPECT_TRUE(enabled(turnover)) << "a market under the window's engine: " << row;
  }
  // the clipboard copies a built table window
  main->UpdateContextActions();
  EXPECT_TRUE(main->Action("ExportToClipboard")->isEnabled());

  std::vector<std::string> asked;
  OpenForSecurity("Secs", "stock", "shares", "KBMN", "");
  ASSERT_TRUE(PumpUntil(
      [&] {
        auto* t = dynamic_cast<TfrBrowseTable*>(main->MDIManager()->GetActiveChild());
        return t && t != w && t->Resource();
      },
      10000));
  EXPECT_FALSE(enabled(turnover)) << "a securities row names no turnover";
  auto* chart = dynamic_cast<TVekChartAction*>(main->Action("Chart"));
  ASSERT_TRUE(chart);
  struct {
    const char* board;
    int group;
  } cases[] = {{"KBMN", 7}, {"KBOD", 7}, {"KBNL", 0}, {"NONE", 0}};
  for (auto& c : cases) {
    IRef<IVekContext> ctx = chart->CreateContext();
    ctx->GetParams()->Put("BOARDID", c.board);
    main->UseActiveFrameResource(ctx.get());
    EXPECT_EQ(IntParam(ctx.get(), "MARKETID"), 1) << c.board;
    EXPECT_EQ(IntParam(ctx.get(), "BGROUPID"), c.group) << c.board;
  }
}

// The security actions follow the active window: its resource's market and what the market lacks, a
// listing offering only its chart among the three (the history by period follows the market alone), a
// history by date and the turnover none.
TEST_F(MainSourcesSim, TheSecurityActionsFollowTheActiveWindowsMarket) {
  SetModalAnswerHook([](TModalQuestion&) { return int(mrOk); });
  LogOnAnonymously();
  TNGDataManager& dm = main->Sources()->Manager();
  ASSERT_TRUE(PumpUntil([&] { return dm.GetState() == dmsOpen && main->SessionOpened(); }, 10000));
  const char* names[] = {"SecTrades", "Quotes", "Chart", "HistByPeriod"};
  auto states = [&] {
    std::string out;
    for (const char* n : names) {
      auto* a = dynamic_cast<TVekCustomAction*>(main->Action(n));
      if (!a) return std::string("no ") + n;
      a->Update();
      out += a->isEnabled() ? '1' : '0';
    }
    return out;
  };
  EXPECT_EQ(states(), "0000") << "no active window";
  struct Case {
    const char *code, *engine, *market, *board, *expected;
  } cases[] = {
      {"Secs", "stock", "shares", "KBMN", "1111"},
      {"Secs", "stock", "index", "KIDX", "0011"},  // an index has no trades and no order book
      {"Listing", "stock", "shares", "KBMN", "0011"}, // a listing: its chart, and the history by period
      {"HistByDate", "stock", "shares", "KBMN", "0000"},
      {"AllTrades", "stock", "shares", "KBMN", "1111"},
      {"Turnover", "stock", "shares", "KBMN", "0000"},
  };
  for (const Case& c : cases) {
    TfrBaseChild* before = main->MDIManager()->GetActiveChild();
    OpenForSecurity(c.code, c.engine, c.market, c.board, "");
    TfrBaseChild* active = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
          active = main->MDIManager()->GetActiveChild();
          auto* t = dynamic_cast<TfrBrowseTable*>(active);
          return active && active != before && t && t->Resource();
        },
        10000))
        << c.code << " " << c.market;
    EXPECT_EQ(states(), c.expected) << c.code << " " << c.market;
    // a chart from here shows its security as not traded only from the listing
    auto* chart = dynamic_cast<TVekChartAction*>(main->Action("Chart"));
    ASSERT_TRUE(chart);
    IRef<IVekContext> ctx = chart->CreateContext();
    main->UseActiveFrameResource(ctx.get());
    ASSERT_TRUE(ctx->GetParams()->Find("TRADED"));
    EXPECT_EQ(ctx->GetParams()->Get("TRADED").AsBoolean(), std::string(c.code) != "Listing") << c.code << " " << c.market;
  }
}

// The order book and the chart of the security focused in the active securities window.
TEST_F(MainSourcesSim, TheFocusedSecuritysOrderBookAndChartOpenFromTheSecuritiesWindow) {
  std::vector<std::string> asked;
  LogOnAnonymously();
  TfrBrowseTable* secs = OpenSecuritiesFromTheToolbar(main.get(), asked);
  ASSERT_TRUE(secs);
  main->show();
  secs->Grid->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(main->MDIManager()->GetActiveChild(), secs);
  std::set<std::string> codes;
  TVekGridColumn* secid = secs->Grid->VekColumns().Find("SECID");
  ASSERT_TRUE(secid);
  for (int r = 0; r < secs->Grid->GetView()->Count(); ++r) codes.insert(secs->Grid->GetCellText({secid->Index(), r}));
  asked.clear();
  main->Action("Quotes")->trigger();
  TfrBrowseQuotes* book = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (book = FindChild<TfrBrowseQuotes>(main.get())) != nullptr; }, 10000))
      << "no order book; questions: " << (asked.empty() ? "" : asked[0]);
  ASSERT_TRUE(book->Resource());
  EXPECT_TRUE(codes.count(book->Resource()->SecCode())) << book->Resource()->SecCode();

  secs->Grid->setFocus();
  QApplication::processEvents();
  // the Tables toolbar's button: the action runs with its component, so the active window's market counts
  QWidget* button = main->TablesToolbar->widgetForAction(main->Action("Chart"));
  ASSERT_TRUE(button);
  QTest::mouseMove(button);
  const QPointF middle(button->rect().center()); // the pointer over the button, as the user's is
  QEnterEvent enter(middle, middle, QPointF(button->mapToGlobal(button->rect().center())));
  QApplication::sendEvent(button, &enter);
  QTest::mouseClick(button, Qt::LeftButton);
  TfrBaseHLOCChart* chart = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (chart = FindChild<TfrBaseHLOCChart>(main.get())) != nullptr; }, 10000))
      << "no chart; questions: " << (asked.empty() ? "" : asked[0]);
  EXPECT_TRUE(PumpUntil([&] { return chart->Chart->ItemCount() > 0; }, 15000)) << "no candles: " << chart->Caption() << " " << ParamsToStr(chart->GetChartContext()->GetParams());
  const IRef<IVekChartContext> cc = chart->GetChartContext();
  ASSERT_TRUE(cc);
  EXPECT_TRUE(codes.count(ParamText(cc->GetParams()->Find("SECCODE")->Value()))) << "the focused security's chart";
  EXPECT_GT(cc->GetParams()->Find("BGROUPID")->Value().AsInt64(), 0) << "the board's group";
}

// The main window on an X display after an anonymous logon, with a live securities window: the
// picture a reviewer looks at (scripts/screenshot copies it into the README's folder).
TEST_F(MainSourcesSim, ScreenshotUnderXvfb) {
  if (!std::getenv("QUELLBAR_MAIN_SHOT_CHILD")) {
    const std::string error =
        testfiles::RunUnderXvfb("QUELLBAR_MAIN_SHOT_CHILD", "wdInfoTests", "MainSourcesSim.ScreenshotUnderXvfb", 90);
    EXPECT_EQ(error, "") << "the main window on the X display";
    return;
  }
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  main->resize(1180, 720);
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  std::vector<std::string> asked;
  LogOnAnonymously();
  TfrBrowseTable* secs = OpenSecuritiesFromTheToolbar(main.get(), asked);
  ASSERT_TRUE(secs);
  if (TMDIFrame* frame = secs->Frame()) frame->setGeometry(8, 8, 1000, 420);
  main->ColorizeSysTime();
  QTest::qWait(500);
  const QImage shot = main->screen()->grabWindow(main->winId()).toImage();
  const std::string dir = std::string(QUELLBAR_BINARY_DIR) + "/test-artifacts";
  QDir().mkpath(QString::fromStdString(dir));
  EXPECT_TRUE(shot.save(QString::fromStdString(dir + "/mainWindow.png")));
  QLabel* clock = main->SysTimePanel();
  const QPoint probe = clock->mapTo(main.get(), QPoint(2, clock->height() / 2));
  EXPECT_EQ(QColor(shot.pixel(probe * shot.devicePixelRatio())).rgb(), QColor(0, 251, 158).rgb());
  const QPoint empty = secs->Grid->mapTo(main.get(), QPoint(secs->Grid->width() / 2, secs->Grid->height() - 30));
  EXPECT_TRUE(GridBackgroundIsTheWindowColour(secs, shot, empty * shot.devicePixelRatio()));
}

} // namespace
