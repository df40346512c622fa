#include "terminal/shell/ngMainForm.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "store/tables/VekData.Stores.h"
#include "terminal/foundation/EditionDefaults.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/shell/ngMainSources.h"
#include "terminal/shell/ngMarketsToolbar.h"
#include "terminal/shell/wdRTDEBridge.h"
#include "terminal/shell/wdProgress.h"
#include "terminal/sources/ngMarketsTree.h"

namespace {
// name, category, caption, help context, image; the order of the actions table
struct TActionRow {
  const char *Name, *Category, *Caption;
  int Help, Image;
};
const TActionRow kActions[] = {
    {"Secs", "Tables", "Securities", 10010, 51},
    {"AllTrades", "Tables", "All Trades", 10080, 52},
    {"SecTrades", "Tables", "Trades by Security", 10090, 53},
    {"Chart", "Chart", "Chart", 0, 55},
    {"ExploreAVK", "Tools", "AVK Explorer", 0, 56},
    {"Quotes", "Tables", "Quotes", 10040, 54},
    {"News", "Tables", "TESK News", 10710, 62},
    {"HistByDate", "Tables", "History by Market", 10800, 58},
    {"HistByPeriod", "Tables", "History by Security", 10810, 59},
    {"LinkError", "Tools", "Link Error", 0, 60},
    {"Listing", "Tables", "Non-traded Securities", 10820, 61},
    {"OpenSite", "Tools", "Open Site...", 0, 62},
    {"ClearNews", "Tools", "Clear Table", 0, -1},
    {"AllTurnover", "Tables", "Exchange Turnover", 10280, 57},
    {"Turnover", "Tables", "Exchange Turnover", 10280, 57},
    {"AutorizationErrorZLK", "Tools", "ZLK Autorization Error", 0, 60},
    {"LinkErrorZLK", "Tools", "ZLK Link Error", 0, 60},
};
} // namespace

TfmMain::TfmMain() {
  setObjectName("fmMain");
  for (const TActionRow& r : kActions) MakeAction(r.Name, r.Category, r.Caption, r.Help, r.Image);
  Action("ClearNews")->setVisible(false);
  Action("AllTurnover")->setEnabled(false);
  Action("AllTurnover")->setVisible(false);
  Action("ExploreAVK")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F2));

  MarketsToolbar = new QToolBar("Markets", this);
  MarketsToolbar->setObjectName("MarketsToolbar");
  MarketsToolbar->setMovable(true);
  addToolBar(Qt::TopToolBarArea, MarketsToolbar);
  MarketsToolbar->hide();

  TablesToolbar = new QToolBar("Tables", this);
  TablesToolbar->setObjectName("TablesToolbar");
  for (const char* name : {"Chart", "SecTrades", "Quotes", "", "HistByPeriod"}) {
    if (!*name)
      TablesToolbar->addSeparator();
    else
      TablesToolbar->addAction(Action(name));
  }
  TablesToolbar->setProperty("DockPos", 9000);
  addToolBar(Qt::TopToolBarArea, TablesToolbar);
  TablesToolbar->hide();
  TablesToggle = TablesToolbar->toggleViewAction();
  TablesToggle->setObjectName("TablesToggle");
  TablesToggle->setText("Tables");

  if (QMenuBar* bar = menuBar()) {
    // the Table menu goes before Window, the explorer first into the base window's Tools menu
    QAction* windowMenu = nullptr;
    for (QAction* a : bar->actions())
      if (a->text() == "&Window") windowMenu = a;
    auto* table = new QMenu("&Table", bar);
    bar->insertMenu(windowMenu, table);
    table->setObjectName("miTable");
    for (const char* name : {"Chart", "SecTrades", "Quotes", "", "HistByPeriod"}) {
      if (!*name)
        table->addSeparator();
      else
        table->addAction(Action(name));
    }
    QMenu* tools = bar->findChild<QMenu*>("miTools");
    if (!tools) tools = bar->addMenu("&Tools");
    QAction* explore = new QAction(Action("ExploreAVK")->text(), tools);
    tools->insertAction(tools->actions().isEmpty() ? nullptr : tools->actions().front(), explore);
    explore->setObjectName("miExploreAVK");
    QObject::connect(explore, &QAction::triggered, Action("ExploreAVK"), &QAction::trigger);
  }
  GetMarketsTree = [] {
    IRef<IVornaMarketsTree> tree = MarketsTree();
    return tree ? static_cast<const TMarketEntity*>(tree->Items()) : nullptr;
  };
  Logger().Send(LOG_LEVEL_INFO, "Application Main Form Created");
}

TfmMain::~TfmMain() {
  SetDataManager(nullptr);
  fSources.reset();
}

void TfmMain::CreateSources() {
  if (fSources) return;
  fSources = std::make_unique<TMainSources>(*this);
  SetDataManager(fSources.get());
  ConnectMainRTDE(*this, *fSources);
}

TfmMain* TfmMain::MainForm() {
  return dynamic_cast<TfmMain*>(TfmBaseMain::MainForm());
}

QAction* TfmMain::MakeAction(const char* name, const char* category, const char* caption, int help, int image) {
  auto* a = new QAction(caption, this);
  a->setObjectName(name);
  a->setProperty("Category", category);
  a->setProperty("HelpContext", help);
  a->setProperty("ImageIndex", image);
  RegisterAction(a);
  return a;
}

void TfmMain::DataManagerStateChanged(TShellDataState State) {
  Logger().Send(LOG_LEVEL_TRACE, std::string("TfmMain.DataManagerStateChanged ") + char('0' + State));
  switch (State) {
  case sdsOpen:
    if (StatusIndicator()) StatusIndicator()->SetStatusText("");
    if (!fToolbarFilled) {
      TMarketsToolbarActions a;
      a.Secs = Action("Secs");
      a.AllTrades = Action("AllTrades");
      a.HistByDate = Action("HistByDate");
      a.Listing = Action("Listing");
      a.AllTurnover = Action("AllTurnover");
      a.News = Action("News");
      a.Images16 = &Images16;
      PopulateMarketsToolbar(MarketsToolbar, GetMarketsTree ? GetMarketsTree() : nullptr, a, QuellbarType);
      fToolbarFilled = true;
    }
    InitializationDone();
    if (TablesToolbar) TablesToolbar->show();
    break;
  case sdsClose:
    SetInitState(isNone);
    if (fQuitPending) {
      close();
    } else if (fNeedShowLogonDialog) {
      fNeedShowLogonDialog = false;
      ConnectExecute(nullptr);
    }
    break;
  default:
    break;
  }
}

void TfmMain::VornaSessionClosed(bool AbnormalTermination) {
  struct TFinally {
    TfmMain* self;
    ~TFinally() {
      ClearMarketsToolbar(self->MarketsToolbar);
      self->fToolbarFilled = false;
      self->TablesToolbar->hide();
      if (self->MainStore()) self->MainStore()->Clear();
    }
  } finally{this};
  TfmBaseMain::VornaSessionClosed(AbnormalTermination);
}
