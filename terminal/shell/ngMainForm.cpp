/*
 * Builds the main window from its named actions: the Markets and Tables toolbars, the Table menu
 * and an explorer item, then follows a data session through state changes and finished client
 * tasks. CreateSources makes the market-data sources apart from the constructor, so the handlers
 * test fSources before using it. The open state fills the markets toolbar once for a session, with
 * fToolbarFilled as the guard, and closing the session empties it and clears the guard. A finished
 * disconnect closes the session and records whether the logon dialog is wanted; the close state
 * reads that flag, unless a quit is pending.
 */
#include "terminal/shell/ngSecSearchHost.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/sources/ngResourceManager.h"
#include "terminal/sources/ngResource.h"
#include "terminal/shell/wdKeyMapEdit.h"
#include "terminal/shell/ngMainForm.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "controls/charts/ChartStyles.h"
#include "platform/rtl/ScopeGuard.h"
#include "store/tables/VekData.Stores.h"
#include "terminal/foundation/EditionDefaults.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/shell/ngMainSources.h"
#include "terminal/shell/ngMarketsToolbar.h"
#include "terminal/shell/wdRTDEBridge.h"
#include "terminal/shell/wdProgress.h"
#include "terminal/shell/wdAccessManager.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngAVKAdapter.h"
#include "terminal/sources/ngTask.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/wdSignals.h"
#include "terminal/shell/wdToolbarCustomize.h"
#include "grid/action/VekAction.h"
#include "terminal/windows/ngAvkExplorer.h"


TfmMain::TfmMain() {
  setObjectName("fmMain");
  ibSecFinderToolbar = true;
  setProperty("TranslatorSection", "Main"); // its actions' signal captions
  LoadBuiltInUserRoles(); // role "Unknown": every action by its own market and order methods
  // the charts' frame line, part of the scheme's defaults
  ChartStyles::TChartColors& frame = ChartScheme->Styles().Frame();
  frame.SetForeColor(TColor(11585201));
  // The fore colour's bit is added to those already set, so the frame's other specified values
  // stay as they were.
  frame.SetSpecified(TVornaColorValues(frame.Specified() | Bit(vcvForeColor)));
  ChartScheme->Backup();
  // The toolbars and menus below look actions up by name and use the results at once, so the
  // actions have to exist first.
  CreateActions();
  BindSignalActions();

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
  // This is Qt's own toggle for the toolbar, so its check mark follows the toolbar's visibility
  // without further code.
  TablesToggle = TablesToolbar->toggleViewAction();
  TablesToggle->setObjectName("TablesToggle");
  TablesToggle->setText("Tables");
  if (TToolbarManager* m = ToolbarManager()) {
    m->Register(TablesToolbar, true, true);
    m->InsertToggle(TablesToolbar);
    m->SortToolMenu();
  }

  if (QMenuBar* bar = menuBar()) {
    // the Table menu goes before Window, the explorer first into the base window's Tools menu
    QAction* windowMenu = nullptr;
    for (QAction* a : bar->actions())
      if (a->text() == "&Window") windowMenu = a;
    auto* table = new QMenu("&Table", bar);
    // Without a Window menu the pointer is still null, and Qt then appends the Table menu at the
    // end of the bar.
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
    // The menu item is a separate action that triggers the registered one. Its text and visibility
    // are copied once here and do not follow later changes.
    QAction* explore = new QAction(Action("ExploreAVK")->text(), tools);
    // A null position makes Qt append, which covers a Tools menu that has no items yet.
    tools->insertAction(tools->actions().isEmpty() ? nullptr : tools->actions().front(), explore);
    explore->setObjectName("miExploreAVK");
    explore->setVisible(Action("ExploreAVK")->isVisible());
    QObject::connect(explore, &QAction::triggered, Action("ExploreAVK"), &QAction::trigger);
  }
  if (KeyMapManager()) KeyMapManager()->TakeDefaults(); // the Table menu's hot keys are defaults too
  GetMarketsTree = [] {
    IRef<IVornaMarketsTree> tree = MarketsTree();
    return tree ? static_cast<const TMarketEntity*>(tree->Items()) : nullptr;
  };
  BindDesktopEvents();
  Logger().Send(LOG_LEVEL_INFO, "Application Main Form Created");
}

TfmMain::~TfmMain() {
  // Teardown runs against the order of CreateSources: the data manager is withdrawn while fSources
  // still exists, and the search host goes before the sources whose search it was given.
  SetDataManager(nullptr);
  if (fSecSearch) {
    // Both callbacks dereference fSecSearch, so they are emptied before it is reset.
    FindSecurities = nullptr;
    SecSearchDialog = nullptr;
  }
  fSecSearch.reset();
  fSources.reset();
}

void TfmMain::CreateSources() {
  // A second call changes nothing: the sources and the search host are made once and last until
  // the destructor.
  if (fSources) return;
  fSources = std::make_unique<TMainSources>(*this);
  SetDataManager(fSources.get());
  ConnectMainRTDE(*this, *fSources);
  // the finder's "Find": the client's search and the dialog waiting for it
  fSecSearch = std::make_unique<TMainSecSearchHost>(*this, fSources->Search());
  FindSecurities = [this](const std::string& Text) { return fSecSearch->Find(Text); };
  SecSearchDialog = [this](QWidget* Owner, int SearchId) { fSecSearch->ShowDialog(Owner, SearchId); };
}

TfmMain* TfmMain::MainForm() {
  return dynamic_cast<TfmMain*>(TfmBaseMain::MainForm());
}


void TfmMain::DataManagerStateChanged(TShellDataState State) {
  Logger().Send(LOG_LEVEL_TRACE, std::string("TfmMain.DataManagerStateChanged ") + char('0' + State));
  switch (State) {
  case sdsOpen:
    if (StatusIndicator()) StatusIndicator()->SetStatusText("");
    // A further open state in the same session skips the filling, so no buttons are added twice.
    if (!fToolbarFilled) {
      TMarketsToolbarActions a;
      a.Secs = Action("Secs");
      a.AllTrades = Action("AllTrades");
      a.HistByDate = Action("HistByDate");
      a.Listing = Action("Listing");
      a.AllTurnover = Action("AllTurnover");
      // the news button is there when the role may read news; the action itself is hidden until the
      // session grants permissions, right after this
      auto* news = dynamic_cast<TVekContextAction*>(Action("News"));
      a.News = news && ActionAccessible(news) ? news : nullptr;
      if (a.News) a.News->setVisible(true);
      a.Images16 = &Images16;
      PopulateMarketsToolbar(MarketsToolbar, GetMarketsTree ? GetMarketsTree() : nullptr, a, QuellbarType);
      fToolbarFilled = true;
    }
    InitializationDone();
    if (TablesToolbar) TablesToolbar->show();
    break;
  case sdsClose:
    SetInitState(isNone);
    // A pending quit wins over the logon dialog: the window closes and the dialog's flag is not
    // looked at.
    if (fQuitPending) {
      close();
    } else if (fNeedShowLogonDialog) {
      // Cleared before the call, so another close state arriving while ConnectExecute runs does
      // not ask for the dialog again.
      fNeedShowLogonDialog = false;
      ConnectExecute(nullptr);
    }
    break;
  default:
    break;
  }
}

void TfmMain::OnVornaTaskDone(TTask* Task) {
  if (!Task) return;
  Logger().Send(LOG_LEVEL_TRACE, "TfmMain.OnVornaTaskDone " + Task->LogCaption());
  switch (Task->TaskType()) {
  case ttConnect:
    // The connect finished after the user had already asked to quit, so the new connection is
    // given up at once.
    if (fQuitPending && fSources) fSources->Disconnect(true, false, false);
    // A window that is already initialized is not put back to the initializing state by another
    // connect.
    if (InitState() != isInitialized) SetInitState(isInitializing);
    ModifyMainFormCaption(true);
    break;
  case ttDisconnect: {
    // The guard runs when this case is left, also through an exception, and so after
    // DataAdapterStateChanged below.
    auto finally = Finally([this] {
      if (StatusIndicator()) StatusIndicator()->SetStatusText("");
      UpdateTEState();
    });
    AVKQueryManager().PartialClearing(true, true);
    if (SignalManager()) SignalManager()->ClearEvents();
    if (fSources) fSources->Client().SetStalled(false);
    Settings().SetUserID("");
    CloseVornaSession(false);
    Logger().Send(LOG_LEVEL_INFO, "Disconnect");
    auto* disconnect = dynamic_cast<TDisconnectTask*>(Task);
    // Set before the adapter's change is reported, because the sdsClose case of
    // DataManagerStateChanged reads it. A task of another class leaves it false.
    fNeedShowLogonDialog = disconnect && disconnect->ShowLogonDialog();
    if (fSources) fSources->AVK().DataAdapterStateChanged();
    break;
  }
  default:
    break;
  }
}

bool TfmMain::ActionAccessible(TVekContextAction* Action) {
  // The base rule is asked first and its refusal ends the test. Otherwise the access check gets
  // any market, with the order methods available for the action's own market.
  return TfmBaseMain::ActionAccessible(Action) &&
         ToolbarActionAccessible(Action, mktAnything, AvailableOrderMethods(Action->Market));
}

void TfmMain::VornaSessionOpened() {
  TfmBaseMain::VornaSessionOpened();
  if (fSources) fSources->Client().CheckForNewVersion();
}

void TfmMain::VornaSessionClosed(bool AbnormalTermination) {
  // The cleanup sits in a guard so that it runs after the base closing, even if that throws.
  // Resources and tables must not go while the base class is still closing the windows that show
  // them.
  auto finally = Finally([this, AbnormalTermination] {
    if (TBroardcastManager* b = BroadcastManager()) b->Broadcast(new TVornaSessionClosedBroadcast(AbnormalTermination), true);
    ClearMarketsToolbar(MarketsToolbar);
    // the session's queries and their errors go with it
    AVKQueryManager().PartialClearing(true, true);
    fToolbarFilled = false;
    TablesToolbar->hide();
    // the session's data: its resources and markets tree go (their windows are closed), then every
    // table of the main store, so the next session builds its own
    if (fSources && !fSources->Client().ConnectedState()) {
      fSources->Client().StoreSessionData();
    } else if (fSources) {
      // closed under a client still connected: its jobs may still fill the tables
      ResourceManager().UnregisterAll();
      if (MainStore()) MainStore()->Clear();
    } else if (MainStore()) {
      MainStore()->Reset();
    }
  });
  TfmBaseMain::VornaSessionClosed(AbnormalTermination);
}
