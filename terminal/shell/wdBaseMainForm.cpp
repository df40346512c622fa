/*
 * Builds the main window, carries it through showing, minimising, closing and errors, and takes it
 * apart in a fixed order. The constructor publishes the window in a global, sets the hooks that
 * read it, allocates a message handle, then runs BuildForm for the widgets and FormCreate for the
 * managers; the destructor runs FormDestroy before it frees the handle. Commands are shared by
 * name through fActions. Since the menus exist before the managers do, their handlers look the
 * managers up when triggered and accept null.
 */
#include "terminal/foundation/wdProfile.h"
#include "terminal/shell/wdBaseMainForm.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <new>

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QShowEvent>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "controls/charts/ChartStyles.h"
#include "grid/VornaGridStyle.h"
#include "controls/taskdialogs/TaskDialogs.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Process.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/MainForm.h"
#include "base/ActnList.h"
#include "platform/win/Messages.h"
#include "grid/action/VekAction.h"
#include "grid/action/VekContext.h"
#include "store/tables/VekData.Stores.h"
#include "terminal/foundation/wdModalForms.h"
#include "terminal/foundation/wdRelations.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/foundation/wdNamedDocuments.h"
#include "terminal/foundation/wdSettings.h"
#include "base/FileSysInfo.h"
#include "grid/action/VekContext.h"
#include "terminal/shell/ngServerInfo.h"
#include "terminal/sources/ngCommon.h"
#include "terminal/shell/wdAboutDialog.h"
#include "terminal/shell/wdBaseSetupDialog.h"
#include "terminal/shell/wdPrintHost.h"
#include "terminal/shell/wdProgress.h"
#include "terminal/shell/wdRTDEBridge.h"
#include "base/wdShader.h"
#include "terminal/sources/ngCommon.h"
#include "terminal/shell/wdStartup.h"
#include "terminal/windows/wdAnimationModule.h"
#include "terminal/windows/ngBrowseTableFrame.h"
#include "terminal/shell/wdBrowseStoreTable.h"
#include "terminal/shell/wdKeyMapEdit.h"
#include "terminal/shell/wdMDILayerEditDialog.h"

namespace {

// Set first in the constructor, because the static hooks find the window through it. The
// destructor clears it only if it still points to the same object, so a newer window is not
// unregistered.
TfmBaseMain* gMainForm = nullptr;
// Kept outside the object so that the order of the last teardown can still be read after the
// window is gone.
std::vector<std::string> gTeardown;

// Image 36 of the 16-pixel images marks a column whose decimals are hidden: "0.0" struck through. The
// images before it stay empty until the list has icons of its own.
void AddHiddenDecimalsImage(TImageList& Images) {
  constexpr int kHiddenDecimals = 36;
  // Does nothing if the list already reaches past index 36, so icons already there are not
  // displaced.
  if (Images.Count() > kHiddenDecimals) return;
  // The strip is as wide as all the cells needed to reach index 36. With 10 images present it has
  // 37 - 10 = 27 cells, or 432 pixels, and the drawing in its last cell lands on index 36.
  QImage strip((kHiddenDecimals + 1 - Images.Count()) * 16, 16, QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  const int x = strip.width() - 16;
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(9);
  f.setBold(true);
  p.setFont(f);
  p.setPen(QColor(0, 0, 128));
  p.drawText(QRect(x, 0, 16, 16), Qt::AlignCenter, QStringLiteral(".00"));
  p.setPen(QPen(QColor(192, 0, 0), 1.5));
  p.drawLine(x + 1, 13, x + 15, 3);
  // Painting must be finished before the strip is handed to the bitmap.
  p.end();
  TBitmap bitmap;
  bitmap.Assign(strip);
  Images.Add(bitmap);
}

} // namespace

// ---- placeholders


// ---- main window

TfmBaseMain* TfmBaseMain::MainForm() {
  return gMainForm;
}

const std::vector<std::string>& TfmBaseMain::LastTeardownOrder() {
  return gTeardown;
}

TfmBaseMain::TfmBaseMain() {
  gMainForm = this;
  setObjectName("fmBaseMain");
  // Closing the window must not delete it; its lifetime belongs to whoever created it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  resize(1024, 700);
  // form initialisation and Loaded: the logger first (with the client's log settings), then the form's
  // own parts
  Logger().Initialize(LogSettings(Application().Title()));
  Made("Logger");
  CreateSchemes();
  // a table window's Mark With lists the current main window's marks
  TfrBaseBrowse::CheckMarkPopupHook = [](QMenu* Menu) {
    // The hook is static and can outlive a window, so it captures nothing and asks for the current
    // window at each call.
    if (TfmBaseMain* main = TfmBaseMain::MainForm()) main->CheckMarkPopup(Menu);
  };
  // and its header marks and master-detail relations are the current main window's too
  AddHiddenDecimalsImage(Images16);
  TBrowseGridPainter::MainImages = []() -> TImageList* {
    TfmBaseMain* main = TfmBaseMain::MainForm();
    return main ? &main->Images16 : nullptr;
  };
  TfrBaseBrowse::Relations = []() -> TRelationsManager* {
    TfmBaseMain* main = TfmBaseMain::MainForm();
    return main ? main->RelationsManager() : nullptr;
  };
  // The handle must exist before FormCreate, which gives it to the broadcast manager as the target
  // for failures.
  fHandle = AllocateHWnd([this](TMessage& m) { WndProc(m); });
  BuildForm();
  FormCreate();
}

TfmBaseMain::~TfmBaseMain() {
  // The managers go while the handle they may post to is still valid.
  FormDestroy();
  DeallocateHWnd(fHandle); // pending failures are freed by their drop functions
  if (gMainForm == this) gMainForm = nullptr;
}

// The window becomes the action's parent, and the name makes it reachable through Action. With a
// null menu the action is registered without an entry, as GoToWindow is.
QAction* TfmBaseMain::AddAction(QMenu* menu, const char* name, const char* caption) {
  auto* a = new QAction(QString::fromUtf8(caption), this);
  a->setObjectName(name);
  fActions.push_back(a);
  if (menu) menu->addAction(a);
  return a;
}

void TfmBaseMain::RegisterAction(QAction* Action) {
  fActions.push_back(Action);
  // A context action joins the action list only once FormCreate has made that list; before that it
  // is registered by name alone.
  if (auto* context = dynamic_cast<TVekContextAction*>(Action); context && Actions) Actions->Add(context);
}

QAction* TfmBaseMain::Action(const std::string& name) const {
  // The first match wins, so a second action registered under the same name cannot be reached this
  // way. An unknown name gives null.
  for (QAction* a : fActions)
    if (a->objectName().toStdString() == name) return a;
  return nullptr;
}

// Creates widgets and actions only and runs before FormCreate, so no manager exists yet. Window is
// built before BuildContextActions because the Data menu is placed in front of it.
void TfmBaseMain::BuildForm() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("MainMenu");
  QMenu* session = bar->addMenu("&Session");
  session->setObjectName("miSession");
  QAction* login = AddAction(session, "Login", "Login...");
  QObject::connect(login, &QAction::triggered, this, [this] { ConnectExecute(this); });
  QAction* info = AddAction(session, "ConnectionInfo", "Connection Info...");
  QObject::connect(info, &QAction::triggered, this,
                   [this] { ServerInfoDialog(this, fDataSource ? fDataSource->ServerAddress() : std::string()); });
  QAction* logout = AddAction(session, "Logout", "Logout");
  QObject::connect(logout, &QAction::triggered, this, [this] { DisconnectExecute(this); });
  // the connection profiles: the options dialog on its general page, as the logon dialog's button opens it
  QAction* setupConn = AddAction(session, "SetupConn", "Connection Setup...");
  QObject::connect(setupConn, &QAction::triggered, this, [this] {
    // The start page is a static setting and must be in place before the dialog opens.
    TdlgBaseSetup::InitialSetupPage = "GeneralPage";
    PreferencesExecute();
  });
  session->addSeparator();
  QAction* exit = AddAction(session, "Exit", "Exit");
  QObject::connect(exit, &QAction::triggered, this, [this] { close(); });
  QMenu* view = bar->addMenu("&View");
  view->setObjectName("miView");
  AddAction(view, "NewSheet", "&New Sheet...");
  AddAction(view, "FullScreen", "Full Screen Mode");
  QMenu* tools = bar->addMenu("&Tools");
  tools->setObjectName("miTools");
  QObject::connect(AddAction(tools, "SecuritySearch", "Security Search..."), &QAction::triggered, this,
                   [this] { SecuritySearchExecute(); });
  AddAction(tools, "DesktopLoad", "Load Desktop...");
  AddAction(tools, "DesktopSave", "Save Desktop...");
  AddAction(tools, "SetupSheets", "&Setup Sheets...");
  AddAction(tools, "Print", "Print..."); // the printing module drives it (FormCreate)
  QObject::connect(AddAction(tools, "Preferences", "&Options..."), &QAction::triggered, this, [this] { PreferencesExecute(); });
  fSetupClass = DefaultSetupClass();
  QMenu* window = bar->addMenu("&Window");
  window->setObjectName("miWindow");
  QAction* copy = AddAction(window, "CopyWindow", "New Window");
  QMenu* move = window->addMenu("Move to Sheet");
  move->setObjectName("miMoveToSheet");
  // The sheets change while the program runs, so the list is filled each time the submenu opens.
  QObject::connect(move, &QMenu::aboutToShow, this, [this, move] { PopulateMoveToSheet(move); });
  QAction* onTop = AddAction(window, "AlwaysOnTop", "On Top of All Sheets");
  QAction* closeWin = AddAction(window, "CloseWindow", "Close");
  AddAction(nullptr, "GoToWindow", "Go to Window...");
  BuildDesktopActions(view, window);
  BuildContextActions(bar, window);
  window->addSeparator()->setObjectName("miLastWindowMenuItem");
  QObject::connect(copy, &QAction::triggered, this, [this] {
    if (fMDIManager) fMDIManager->CopyChild();
  });
  QObject::connect(onTop, &QAction::triggered, this, [this] {
    // "On Top of All Sheets" moves the active frame to the first layer of the active board.
    if (fMDIManager && fMDIManager->GetActiveBoard())
      fMDIManager->MoveToLayer(fMDIManager->GetActiveFrame(false), fMDIManager->GetActiveBoard()->Items(0));
  });
  QObject::connect(closeWin, &QAction::triggered, this, [this] {
    if (!fMDIManager) return;
    if (TMDIFrame* f = fMDIManager->GetActiveFrame(false)) f->Close();
  });
  QMenu* help = bar->addMenu("&Help");
  help->setObjectName("miHelp");
  QAction* about = AddAction(help, "About", "About...");
  QObject::connect(about, &QAction::triggered, this, [this] {
    TdlgAbout::Display(this, GetVersionDisplayStr(GetStringFileInfo(viFileVersion)),
                       fDataSource ? fDataSource->Login() : std::string());
  });
  BuildHelpActions(help, tools);
  BuildSecFinder();
  BuildSignals();

  auto* standard = addToolBar("Standard");
  standard->setObjectName("StandardToolbar");
  standard->addAction(Action("Login"));
  standard->addAction(Action("Logout"));

  SheetsToolbar = new QToolBar("Sheets", this);
  SheetsToolbar->setObjectName("SheetsToolbar");
  // GetToolBarStartIndex uses the position of this separator.
  SheetSeparator = SheetsToolbar->addSeparator();
  SheetSeparator->setObjectName("SheetSeparator");
  addToolBar(Qt::BottomToolBarArea, SheetsToolbar);
  QAction* sheetsToggle = SheetsToolbar->toggleViewAction();
  sheetsToggle->setObjectName("SheetsToggle");
  sheetsToggle->setText("Sheets");
  view->addAction(sheetsToggle);

  StatusToolbar = new QToolBar("Status Bar", this);
  StatusToolbar->setObjectName("StatusToolbar");
  auto* panel = new QWidget(StatusToolbar);
  panel->setObjectName("StatusPanel");
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(4, 0, 4, 0);
  StatusText = new QLabel(panel);
  StatusText->setObjectName("StatusText");
  ProgressBar = new QProgressBar(panel);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setMaximumWidth(200);
  // The stretch factor gives the text all spare width; the progress bar and the clock keep to
  // their own sizes.
  layout->addWidget(StatusText, 1);
  layout->addWidget(ProgressBar);
  SysTime = new QLabel(panel);
  SysTime->setObjectName("SysTime");
  SysTime->setAlignment(Qt::AlignCenter);
  SysTime->setMinimumWidth(70);
  // A label does not fill its background by default; ColorizeSysTime needs it filled to show the
  // state's colour.
  SysTime->setAutoFillBackground(true);
  layout->addWidget(SysTime);
  StatusToolbar->addWidget(panel);
  // The break puts the status bar on a row of its own instead of beside the sheets.
  addToolBarBreak(Qt::BottomToolBarArea);
  addToolBar(Qt::BottomToolBarArea, StatusToolbar);

  DefaultSheet = new QWidget(this);
  DefaultSheet->setObjectName("DefaultSheet");
  setCentralWidget(DefaultSheet);
  UpdateTimer = new QTimer(this);
  UpdateTimer->setObjectName("UpdateTimer");
  // Only the starting period: the timer is started by the first showEvent, and UpdateTimerTimer
  // adjusts the interval on each tick.
  UpdateTimer->setInterval(500);
  QObject::connect(UpdateTimer, &QTimer::timeout, this, [this] { UpdateTimerTimer(); });
}

// Creates the managers in dependency order and reports each to Made. The handle from the
// constructor and the actions from BuildForm must exist. If a step throws, the parts that do not
// exist are logged and the exception goes on to the caller.
void TfmBaseMain::FormCreate() {
  Logger().Send(LOG_LEVEL_TRACE, "TfmBaseMain( " + objectName().toStdString() + " ).FormCreate");
  try {
    ResolveHelpFile();
    Made("HelpFile");
    fStatusIndicator = std::make_unique<TStatusIndicator>(
        this, StatusText, ProgressBar,
        [this](bool& busy, int& state, std::string& text) { StatusIndicatorGetDataSourceState(busy, state, text); });
    fStatusIndicator->Desktop = [this] { return fMDIManager.get(); };
    Made("StatusIndicator");
    TRTDEHostLinks links;
    // The links are functions and not pointers because the store, the broadcast manager and others
    // are created further down; each call sees the present object or null.
    links.MainStore = [this] { return fMainStore.get(); };
    links.ActiveBrowser = [this]() -> IVekBrowser* {
      return fMDIManager ? dynamic_cast<IVekBrowser*>(fMDIManager->GetActiveChild()) : nullptr;
    };
    links.ActiveTable = [this](std::string& Table) {
      auto* w = fMDIManager ? dynamic_cast<TfrBrowseTable*>(fMDIManager->GetActiveChild()) : nullptr;
      // False means that no table window is active; true with an empty name means that there is
      // one without a table.
      if (!w) return false;
      Table = w->Resource() && w->Resource()->Table() ? w->Resource()->Table()->Name() : std::string();
      return true;
    };
    links.BroadcastManager = [this] { return fBrdMgr.get(); };
    links.StatusText = [this](const std::string& t) {
      if (fStatusIndicator) fStatusIndicator->SetStatusText(t);
    };
    links.ShaderManager = [this]() -> IShaderManager* { return fShaderManager.get(); };
    links.SignalManager = [this]() -> ISignalManager* { return fSignalManager.get(); };
    // the export manager and log: table windows over their system tables
    TfrBaseChild::RegisterFactory(&TfrBaseBrowse::Class());
    for (const char* code : {"RTDEManager", "RTDEEventLog"})
      TfrBaseChild::RegisterChild(&TfrBaseBrowse::Class(), code, &TfrBrowseStoreTable::Class());
    links.OpenWindow = [this](IVekContext* Context) {
      // Opens nothing for a null context or a code without a registered child class.
      TBaseChildClass cls = Context ? TfrBaseChild::FindChildClass(Context->GetCode()) : nullptr;
      if (!cls || !fMDIManager) return;
      if (TfrBaseChild* child = fMDIManager->AppendChild(cls, IRef<IInterface>(Context), nullptr, false))
        child->Display();
    };
    // Must come before the RTDE module is made, since the links are moved away there.
    BuildChartsModule(links);
    Made("mdlCharts");
    mdlRTDE.reset(CreateMainRTDEModule(this, std::move(links)));
    Made("mdlRTDE");
    // the Data menu's Dynamic Export items
    if (QMenuBar* bar = menuBar()) {
      QMenu* data = bar->findChild<QMenu*>("miData");
      // BuildContextActions normally made this menu; one is created here only if it cannot be
      // found, in front of Window if that exists.
      if (!data) {
        data = new QMenu("&Data", bar);
        data->setObjectName("miData");
        QAction* window = bar->findChild<QMenu*>("miWindow") ? bar->findChild<QMenu*>("miWindow")->menuAction() : nullptr;
        bar->insertMenu(window, data);
      }
      QMenu* rtde = data->addMenu("Dynamic Export");
      rtde->setObjectName("miRTDE");
      for (const char* name : {"RTDECreate", "RTDECreateCurrent", "", "RTDEManager", "RTDEEventLog", "", "RTDEConfigExport",
                               "RTDEConfigImport"}) {
        if (!*name)
          rtde->addSeparator();
        else if (auto* a = mdlRTDE->findChild<QAction*>(name))
          rtde->addAction(a);
      }
    }
    mdlPrintableReport = std::make_unique<TPrintHost>(
        this, TPrintHostLinks{[this] { return fMDIManager ? dynamic_cast<IVekBrowser*>(fMDIManager->GetActiveChild()) : nullptr; },
                              [this] { return fDataSource ? fDataSource->SystemDateTime() : TDateTime(0); },
                              [this] { return fMainStore.get(); }, [this] { return fBrdMgr.get(); }});
    // BuildForm made the Print action without a handler; this is where it gets one.
    mdlPrintableReport->BindCommand(Action("Print"));
    Made("mdlPrintableReport");
    Actions = new TActionList(this);
    Actions->setObjectName("Actions");
    Actions->OnUpdate = [this](TVekCustomAction* a, bool& handled) { ActionsUpdate(a, handled); };
    // The broadcast manager receives this list by plain pointer, so it is made first.
    fActionLists = std::make_unique<TActionLists>(TActionLists{Actions});
    Made("ActionLists");
    // Failures in a broadcast are sent to the handle as WM_BROADCAST_FAILED, and WndProc turns
    // them back into exceptions.
    fBrdMgr = std::make_unique<TBroardcastManager>(fActionLists.get(), HWND(fHandle), WM_BROADCAST_FAILED);
    Made("fBrdMgr");
    AnimationModule = std::make_unique<TAnimationModule>(); // the spinners' frames
    Made("AnimationModule");
    TaskDialogDefaultCaption = Application().Title();
    setWindowTitle(QString::fromUtf8(Application().Title()));
    Made("Caption");
    // Saved so that FormDestroy can put it back; the new handler captures this window and must not
    // stay installed after it.
    fPreviousErrorHandler = ApplicationOnException();
    ApplicationOnException() = [this](TObject*, const Exception& e) { HandleErrors(&e, e.Message); };
    Made("ErrorHandler");
    // the window classes register here as they come: TfrVekExplorer, TfrBaseBrowse, TfrBaseChart
    Made("Factories");
    if (!StartupSwitches().NoMaximize) setWindowState(windowState() | Qt::WindowMaximized);
    // The icons are loaded before the MDI manager is made, and only if the list is still empty.
    if (PageImages.Count() == 0) LoadSheetIcons(PageImages);
    fMDIManager = std::make_unique<TMDIManager>(this, DefaultSheet, SheetsToolbar);
    Made("MDIManager");
    fMainStore = std::make_unique<TVekStore>("AVK");
    Made("MainStore");
    CreateSignalManager();
    Made("fSignalManager");
    fShaderManager = std::make_unique<TShaderManager>();
    Made("fShaderManager");
    Made("OfflineActions");
    Made("MinimizedWindows");
    fRelationsManager = std::make_unique<TRelationsManager>();
    // The relations manager stays attached until FormDestroy detaches it, before either of the two
    // is freed.
    fMDIManager->Attach(fRelationsManager.get());
    Made("fRelationsManager");
    fKeyMapManager = std::make_unique<TKeyMapManager>();
    // Runs after BuildForm and the Dynamic Export items, so the key map manager gets a menu bar
    // that already holds them.
    fKeyMapManager->SetMainMenu(menuBar());
    RegisterMainWindowReservedShortCuts();
    Made("fKeyMapManager");
    CreateToolbarManager();
    Made("fToolbarManager");
    // the sources (the client, the streaming adapter and the data manager) are the terminal window's:
    // TfmMain::CreateSources makes them
    fBrdMgr->Broadcast(new TBroadcast(irFormCreate), true);
    Made("irFormCreate");
    Made("Schemes");
  } catch (...) {
    // Logged before the rethrow, so the log shows how far creation got.
    LogMissing();
    throw;
  }
  LogMissing();
  UpdateTEState();
  GrantActionPermissions();
}

void TfmBaseMain::LogMissing() {
  auto check = [](bool exists, const char* name) {
    if (!exists) Logger().Send(LOG_LEVEL_ERROR, std::string(name) + ": N/A");
  };
  check(bool(fMDIManager), "MDIManager");
  check(bool(mdlCharts), "mdlCharts");
  check(bool(mdlRTDE), "mdlRTDE");
  check(bool(fBrdMgr), "fBrdMgr");
  check(bool(AnimationModule), "AnimationModule");
  check(bool(fSignalManager), "fSignalManager");
  check(bool(fShaderManager), "fShaderManager");
  check(bool(fRelationsManager), "fRelationsManager");
  check(bool(fKeyMapManager), "fKeyMapManager");
  check(bool(fToolbarManager), "fToolbarManager");
}

void TfmBaseMain::FormDestroy() {
  // Done first, because the installed handler captures this window and must not be called while
  // its parts are going away.
  ApplicationOnException() = fPreviousErrorHandler;
  gTeardown.clear();
  DismissRTDEModule(mdlRTDE.get()); // the exports' views go while the store lives
  // Frees a part and records its name, in this order. A part that was never made is left out, so
  // the list holds what was really released, apart from the names pushed directly.
  auto drop = [](auto& p, const char* name) {
    if (!p) return;
    p.reset();
    gTeardown.push_back(name);
  };
  // Detached while both objects are alive, so the MDI manager does not keep a pointer to a freed
  // one.
  if (fMDIManager && fRelationsManager) fMDIManager->Detach(fRelationsManager.get());
  // The child windows go first, while the store and the managers they work with still exist.
  drop(fMDIManager, "MDIManager");
  // The tick uses the broadcast manager without testing it, so the timer must be stopped before
  // that manager is dropped.
  if (UpdateTimer) UpdateTimer->stop();
  gTeardown.push_back("UpdateTimer");
  drop(fRelationsManager, "fRelationsManager");
  gTeardown.push_back("MinimizedWindows");
  gTeardown.push_back("OfflineActions");
  drop(fShaderManager, "fShaderManager");
  drop(fSignalManager, "fSignalManager");
  gTeardown.push_back("Schemes");
  drop(fActionLists, "ActionLists");
  drop(fMainStore, "MainStore");
  drop(fBrdMgr, "fBrdMgr");
  drop(fStatusIndicator, "StatusIndicator");
  // owned components
  drop(fToolbarManager, "fToolbarManager");
  drop(fKeyMapManager, "fKeyMapManager");
  drop(AnimationModule, "AnimationModule");
  drop(mdlPrintableReport, "mdlPrintableReport");
  drop(mdlRTDE, "mdlRTDE");
  drop(mdlCharts, "mdlCharts");
  Logger().Send(LOG_LEVEL_TRACE, "TfmBaseMain.FormDestroy");
}

void TfmBaseMain::WndProc(TMessage& m) {
  switch (m.Msg) {
  case WM_BROADCAST_FAILED:
    // LParam identifies the stored failure. If there is none left for it, the message is ignored.
    if (std::exception_ptr failure = TakeBroadcastFailure(m.LParam)) {
      try {
        // Throwing it again recovers the real type, which HandleErrors needs to tell an Exception
        // from a lack of memory. Anything not derived from std::exception is reported with a fixed
        // text.
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        HandleErrors(&e, e.what());
      } catch (...) {
        HandleErrors(nullptr, "Unknown exception");
      }
    }
    break;
  case WM_CLOSE_ALL_WINDOWS:
    // The message carries the data source it was sent for; if the window has another one by now,
    // its windows are left alone.
    if (m.LParam == LPARAM(fDataSource) && fMDIManager) fMDIManager->Clear();
    break;
  default:
    m.Result = DefWindowProc(fHandle, m.Msg, m.WParam, m.LParam);
  }
}

// Clears all child windows. If ask is set and modal forms had to be cancelled, the clearing goes
// through WM_CLOSE_ALL_WINDOWS and WndProc; otherwise it happens directly.
void TfmBaseMain::CloseAllWindows(bool ask) {
  // An open popup menu may belong to a window about to go, so it is closed first.
  if (QMenu* active = qobject_cast<QMenu*>(QApplication::activePopupWidget())) active->close();
  if (ask && CancelModalForms(true, false) > 0) {
    SendMessage(fHandle, WM_CLOSE_ALL_WINDOWS, 0, LPARAM(fDataSource));
    return;
  }
  if (fMDIManager) fMDIManager->Clear();
}

void TfmBaseMain::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // Qt sends a show event each time the window reappears; the clock's start and the automatic
  // logon belong to the first one only.
  if (!AlreadyVisible) {
    AlreadyVisible = true;
    if (UpdateTimer) UpdateTimer->start();
    Logger().Send(LOG_LEVEL_TRACE, "TfmBaseMain( " + objectName().toStdString() + " ).CMShowingChanged");
    // a window shown maximised without a window manager takes the work area itself
    if (isMaximized()) QTimer::singleShot(1000, this, [this] { CheckMaximized(); });
    // the automatic logon, once the window is on screen; without a data manager there is nothing to log on to
    if (fDataSource && Settings().GetGlobals()->AutoLogon && !StartupSwitches().NoLogon)
      QTimer::singleShot(0, this, [this] { ConnectExecute(nullptr); });
  }
}

void TfmBaseMain::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  if (e->type() != QEvent::WindowStateChange) return;
  auto* change = static_cast<QWindowStateChangeEvent*>(e);
  // leaving the maximised state the layout restored: its normal rectangle, not the window's first one
  if ((change->oldState() & Qt::WindowMaximized) && !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)) &&
      fLayoutNormal.isValid()) {
    // Deferred until Qt has finished the state change. The conditions are tested again because the
    // window may have been maximised or gone full screen meanwhile, and the rectangle is cleared
    // so that it is applied just once.
    QTimer::singleShot(0, this, [this] {
      if (isMaximized() || fFullScreen || !fLayoutNormal.isValid()) return;
      setGeometry(fLayoutNormal);
      fLayoutNormal = QRect();
    });
  }
  const bool was = change->oldState() & Qt::WindowMinimized, is = windowState() & Qt::WindowMinimized;
  // Qt may report the same change twice: the forms are hidden once per minimising
  if (is && !was && !fFormsHidden) {
    // floating forms go with the main window and come back with it
    fFormsHidden = true;
    MinimizedWindows.clear();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // Leaves out this window, forms already hidden, popups and tooltips. Only forms hidden here
      // enter the list, so restoring does not show a form that was closed before.
      if (w == this || !w->isVisible() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip) continue;
      MinimizedWindows.emplace_back(w);
      w->hide();
    }
  } else if (!is && fFormsHidden) {
    fFormsHidden = false;
    // Shown in the reverse of the order they were hidden; an entry that has become null is
    // skipped.
    for (auto it = MinimizedWindows.rbegin(); it != MinimizedWindows.rend(); ++it)
      if (QWidget* w = *it) {
        // Without this each returning form would take the focus from the main window.
        w->setAttribute(Qt::WA_ShowWithoutActivating);
        w->show();
      }
    MinimizedWindows.clear();
  }
}

void TfmBaseMain::closeEvent(QCloseEvent* e) {
  // The question is asked only when there is a data source. A refusal ignores the event, which
  // keeps the window open with its child windows untouched.
  if (fDataSource && !FormCloseQuery()) {
    e->ignore();
    return;
  }
  // Busy counts a pending quit as a reason for the busy cursor, so it ends here.
  fQuitPending = false;
  Logger().Send(LOG_LEVEL_INFO, "Application Main Form Closed");
  // The child windows are closed here, before FormDestroy, while all the managers are still in
  // place.
  if (fMDIManager) fMDIManager->Clear();
  QMainWindow::closeEvent(e);
}

int TfmBaseMain::GetToolBarStartIndex() {
  // The index of the separator among the toolbar's actions, or 0 before BuildForm has made the
  // toolbar.
  return SheetsToolbar ? int(SheetsToolbar->actions().indexOf(SheetSeparator)) : 0;
}

bool TfmBaseMain::PrepareContext(const std::string& code, TVekMarketType, IRef<IInterface>&) {
  // context actions are not registered in the base window
  Logger().Send(LOG_LEVEL_TRACE, "PrepareContext: no action for code " + code);
  return false;
}

IRef<IInterface> TfmBaseMain::CopyContext(TfrBaseChild* child) {
  // New Window: a fresh context of the window's own action (the one that made its context, else the
  // registered or main window's action of its code), with the window's parameters
  auto* d = dynamic_cast<IVekDisplay*>(child);
  IRef<IVekContext> source = d ? d->GetContext() : nullptr;
  if (!source) return nullptr;
  auto* made = dynamic_cast<TVekContext*>(source.get());
  // A context of another class than TVekContext does not tell its action, so the lookups by code
  // below take over.
  TVekContextAction* action = made ? made->Action() : nullptr;
  if (!action && fBrdMgr) action = fBrdMgr->FindContextAction(this, source->GetCode());
  if (!action) action = dynamic_cast<TVekContextAction*>(Action(source->GetCode()));
  IRef<IVekContext> copy = action ? action->CreateContext() : nullptr;
  if (!copy) return nullptr;
  // Without parameters on both sides nothing is copied, and the new context keeps what its action
  // gave it.
  if (copy->GetParams() && source->GetParams()) copy->GetParams()->Assign(*source->GetParams());
  return IRef<IInterface>(copy.get());
}

IRef<IInterface> TfmBaseMain::ChildContext(TfrBaseChild* child) {
  auto* d = dynamic_cast<IVekDisplay*>(child);
  // A child that is not a display has no context, so the result is null.
  return d ? IRef<IInterface>(d->GetContext().get()) : nullptr;
}

void TfmBaseMain::SetChildContext(TfrBaseChild* child, const IRef<IInterface>& context) {
  // a display window takes the context it was opened for
  if (auto* d = dynamic_cast<IVekDisplay*>(child))
    if (auto* c = dynamic_cast<IVekContext*>(context.get())) d->SetContext(c);
}

bool TfmBaseMain::EqualContext(const IRef<IInterface>& a, const IRef<IInterface>& b) {
  // Contexts are equal only if they are the same object; equal parameters do not count, and two
  // null contexts are not equal.
  return a && a == b;
}

IRef<IXmlNode> TfmBaseMain::FindTemplate(const std::string& kind, const std::string& code) {
  try {
    TVornaTemplates* templates = Settings().GetTemplates();
    IRef<IXmlElement> t = templates ? templates->Find(kind, code, "", true, false) : nullptr;
    return t ? IRef<IXmlNode>(t.get()) : nullptr;
  } catch (const Exception&) {
    return nullptr; // an unreadable template file: the window's own default layout
  }
}

void TfmBaseMain::PopulateMoveToSheet(QMenu* menu) {
  if (fMDIManager) fMDIManager->PopulateMoveToLayerMenu(menu);
}

bool TfmBaseMain::ActionAccessible(TVekContextAction* Action) {
  // The base window restricts nothing: whatever action exists is accessible.
  return Action != nullptr;
}

void TfmBaseMain::Start(const std::string& Status, int64_t Count, TIndicatorCounterStyle Style) {
  // The indicator exists only between FormCreate and FormDestroy, so progress reported outside
  // that time is dropped, here as in Range, Step and Stop.
  if (fStatusIndicator) fStatusIndicator->Start(Status, Count, Style);
  UpdateBusyCursor();
}

void TfmBaseMain::Range(int64_t Count) {
  if (fStatusIndicator) fStatusIndicator->Range(Count);
}

void TfmBaseMain::Step(int64_t Delta) {
  if (fStatusIndicator) fStatusIndicator->Step(Delta);
}

void TfmBaseMain::Stop() {
  if (fStatusIndicator) fStatusIndicator->Stop();
  UpdateBusyCursor();
}

void TfmBaseMain::SetInitState(TInitializationState Value) {
  // Setting the same state again changes nothing, so the cursor is not evaluated.
  if (Value == fInitState) return;
  fInitState = Value;
  UpdateBusyCursor();
}

// Busy for one of three reasons: initialising with a client that is not disconnected, a pending
// quit, or an MDI manager outside its regular state. Initialising while disconnected does not
// count, so a lost link cannot leave the busy cursor behind.
bool TfmBaseMain::Busy() {
  const bool clientActive = fDataSource && fDataSource->ClientState() != vcsDisconnected;
  return (fInitState == isInitializing && clientActive) || fQuitPending || (fMDIManager && fMDIManager->Status() != mdiRegular);
}

void TfmBaseMain::UpdateBusyCursor() {
  const bool busy = Busy();
  // Compares the wanted state with the cursor the window really has. WA_SetCursor tells a cursor
  // of its own from an inherited one, and nothing is set when both agree.
  if (busy == (testAttribute(Qt::WA_SetCursor) && cursor().shape() == Qt::BusyCursor)) return;
  if (busy)
    setCursor(Qt::BusyCursor);
  else
    unsetCursor();
}

void TfmBaseMain::HandleErrors(const std::exception* e, const std::string& message) {
  // As the last stop for errors, this must not throw itself: a failure in logging or in the dialog
  // is swallowed here.
  try {
    // Tested first, because logging and the dialog below need memory themselves.
    if (dynamic_cast<const std::bad_alloc*>(e)) OutOfMemoryExit(message);
    // A null e is allowed and fails both casts, so the message alone is wrapped in an Exception;
    // the logger thus gets an Exception in either case.
    if (const auto* rtl = dynamic_cast<const Exception*>(e))
      Logger().HandleException(nullptr, *rtl);
    else
      Logger().HandleException(nullptr, Exception(message));
    // An error raised while the dialog is open has been logged above but opens no second dialog,
    // so a repeating failure, for example on each timer tick, cannot stack them.
    if (fInException) return;
    fInException = true;
    // Resets the flag even if the dialog throws; otherwise later errors would never be shown.
    auto reset = Finally([this] { fInException = false; });
    TaskDialog(this, Application().Title(), message, {mrOk}, {}, nullptr, nullptr, {}, {}, TDialogIcon(mtError));
  } catch (...) {
  }
}
