#pragma once
// TfmBaseMain: the terminal's main window. It creates and owns every shell-level manager in a fixed
// order, hosts the desktop manager, and is the last-resort handler of errors on the GUI thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QPointer>

#include "platform/rtl/Exception.h"
#include "platform/vcl/ImgList.h"
#include "grid/action/VekContext.h"
#include "store/values/Progress.h"
#include "terminal/foundation/wdBroadcastMgr.h"
#include "terminal/shell/wdBaseChildFrame.h"
#include "terminal/shell/wdMDI.h"
#include "terminal/shell/wdSessionSource.h"
#include "terminal/shell/wdToolbarCustomize.h"
#include "terminal/shell/wdSignals.h"

class TBandChartScheme;
class TVornaCustomScheme;
class TdlgBaseSetup;
struct TSetupLinks;
class TVornaGridScheme;
class QAction;
class QLabel;
class QProgressBar;
class QToolBar;
struct TRTDEHostLinks;
class TAnimationModule;
class TObject;
class TVekStore;
class TStatusIndicator;
class TVekCustomAction;
class TKeyMapManager;
class TSecurityPropertyList;
class TVekTable;
class TAVKSecs;
class TShaderManager;
class TRelationsManager;
class TVekContextAction;

enum TInitializationState { isNone, isInitializing, isInitialized };

class TPrintHost;

class TfmBaseMain : public QMainWindow,
                    public IMDIManagerHost,
                    public IDesktopDockSite,
                    public IChildWindowHost,
                    public IVekHandler,
                    public IToolbarOwner,
                    public ISignalManagerHost,
                    public IProgressIndicator {
public:
  TfmBaseMain();
  ~TfmBaseMain() override;

  // The live main window, null before it is made and after it is freed.
  static TfmBaseMain* MainForm();

  // What creation made, in order, and what the last teardown freed, in order (diagnostics, tests).
  const std::vector<std::string>& CreationOrder() const { return fCreated; }
  static const std::vector<std::string>& LastTeardownOrder();

  TMDIManager* MDIManager() const { return fMDIManager.get(); }
  TPrintHost* PrintHost() const { return mdlPrintableReport.get(); }
  TStatusIndicator* StatusIndicator() const { return fStatusIndicator.get(); }
  TVekStore* MainStore() const { return fMainStore.get(); }
  TShaderManager* ShaderManager() const { return fShaderManager.get(); }
  TKeyMapManager* KeyMapManager() const { return fKeyMapManager.get(); }
  // Master-detail relations between the desktop's windows; cleared when a session closes.
  TRelationsManager* RelationsManager() const { return fRelationsManager.get(); }
  // Whether the role of the user may see and run a context action of the window or of an action module
  // (their host asks here); the base window refuses only a missing action.
  virtual bool ActionAccessible(TVekContextAction* Action);
  // IProgressIndicator: the status indicator's stages; the busy cursor follows them.
  void Start(const std::string& Status, int64_t Count, TIndicatorCounterStyle Style) override;
  void Range(int64_t Count) override;
  void Step(int64_t Delta) override;
  void Stop() override;
  // The hourglass with arrow over the window while a logon or logoff runs, a quit waits for the
  // disconnect or the desktop is loading or closing its windows.
  bool Busy();
  void UpdateBusyCursor();
  QAction* Action(const std::string& name) const;
  TInitializationState InitState() const { return fInitState; }
  // The export module (see wdRTDEBridge.h).
  QObject* RTDEModule() const { return mdlRTDE.get(); }

  // ---- desktop layouts
  virtual void SaveLayout(const IRef<IXmlNode>& node);
  virtual void LoadLayout(const IRef<IXmlNode>& node, bool flag = false);
  void LoadDefaultLayout();
  // Loads a "Layout" element; anything else, or a failure, puts the previous layout back (or the
  // default one), shows the error and returns false.
  bool SecureLoadLayout(const IRef<IXmlNode>& node);
  void SaveSessionLayout();
  void LoadSessionLayout(bool samplesAllowed);
  void SaveCustomLayout(QWidget* sender, const std::string& name);
  bool LoadCustomLayout(QWidget* sender, const std::string& name);
  void DropCustomLayout(QWidget* sender, const std::string& name);
  void ImportFileLayout(QWidget* sender, const std::string& folder);
  void ExportFileLayout(QWidget* sender);
  // Loads the sample desktop of "Layouts" beside the executable; true when one was loaded.
  bool LoadSampleLayout();
  // Clears the desktop; with ask, when open modal forms had to be cancelled, through message 2023 for
  // the current information-service client.
  void CloseAllWindows(bool ask);
  // The main window's hidden window of the message layer (2018: a failed broadcast listener, see
  // TakeBroadcastFailure; 2023: clear the desktop for the client in lParam).
  uintptr_t Handle() const { return fHandle; }
  static constexpr unsigned WM_CLOSE_ALL_WINDOWS = 2023;
  TBroardcastManager* BroadcastManager() const { return fBrdMgr.get(); }
  // Restores the interface defaults (the desktop colour; toolbars and schemes come with their managers).
  virtual void RestoreUIDefaults();
  bool LastUsedLayout = true;
  bool ImportAccepted() const { return fImportAccepted; }

  // ---- logon and session
  // The data manager (not owned); null: nothing to connect.
  IShellDataManager* DataManager() const { return fDataSource; }
  void SetDataManager(IShellDataManager* Value) { fDataSource = Value; }
  // Login: Sender null for the automatic logon.
  void ConnectExecute(QObject* Sender);
  void DisconnectExecute(QObject* Sender);
  // A close that asks nothing (a termination signal): the session ends and the window closes.
  void QuitWithoutQuestion() { fNoQuitQuestion = true; }
  // Enables Login and Logout.
  void UpdateSessionActions();
  // The information-service client's state event.
  void OnVornaStateChanged(TVornaClientState State, bool WithTask);
  // The data manager has become active.
  void InitializationDone();
  void CloseVornaSession(bool AbnormalTermination);
  void CloseOfflineMode();
  // ---- check marks of securities tables (kept in the profile's "Securities")
  // The session's marks put on the rows of a securities table the client has just filled.
  void LoadCheckMarks(TVekTable* Table);
  // A built securities table's marks recorded in the session's list (before its rows are reloaded).
  void SaveTableCheckMarks(TAVKSecs* Resource);
  // Mark With: the rows of "ENUM_CHECKMARK" as items of Menu (the last, "no mark", after a separator).
  void CheckMarkPopup(class QMenu* Menu);
  // A mark (Tag: a row of "ENUM_CHECKMARK", negative for none) on the active table window's selected
  // rows, or its current row.
  void CheckMarkClick(int Tag);
  // The session's list of marks; null outside a session.
  TSecurityPropertyList* SecurityConfig() const { return fSecurityConfig.get(); }
  bool AllowedToOpenTables();
  bool SessionOpened() const { return fSessionOpened; }
  bool OfflineMode() const { return fOfflineMode; }
  bool QuitPending() const { return fQuitPending; }
  bool LastUsedLayoutChosen() const { return LastUsedLayout; }
  // Whether closing may go on now (asks, and starts the disconnect of a quit).
  bool FormCloseQuery();

  // ---- clock, link state and options
  // The milliseconds of the shown time (0 when none is known).
  int ShowSystemTime();
  void UpdateTimerTimer();
  // The interval that ends on the next half second of a time with these milliseconds.
  static int NextClockInterval(int Milliseconds);
  // The locale's long date format as the clock's hint shows it ("/'" at the end becomes ".'").
  static std::string ClockDateFormat(std::string Format);
  // The server's time (given in the machine's zone) on the exchange's clock, UTC+3 all year, which its
  // data are stamped in; 0 stays 0.
  static TDateTime ExchangeTime(TDateTime MachineTime);
  static constexpr int ExchangeUtcOffsetMinutes = 180;
  void ColorizeSysTime();
  void UpdateTEState();
  QLabel* SysTimePanel() const { return SysTime; }
  int ClockInterval() const;
  int IntervalCounter() const { return fIntervalCounter; }
  bool ApplicationOutDated() const { return fApplicationOutDated; }
  void ModifyMainFormCaption(bool WithSession);
  bool LanguageChangeCausesRestart();
  // The first three letters of a language when they read "RUS", else "EN".
  static std::string LocaleOverrideFor(const std::string& Language);
  // Options... (wdBaseMainOptions.cpp): the dialog of fSetupClass, applied by OptionsChanged on OK.
  void PreferencesExecute();
  bool PreferencesEnabled();
  virtual void OptionsChanged(TdlgBaseSetup* Dialog);
  // What the options dialog reaches of this window.
  TSetupLinks SetupLinks();
  std::function<TdlgBaseSetup*(TfmBaseMain* Owner)> fSetupClass;
  static std::function<TdlgBaseSetup*(TfmBaseMain* Owner)> DefaultSetupClass();
  std::string fInterfaceLanguage;

  // ---- window, sheet and view actions (wdBaseMainActions.cpp)
  // Tables may be opened or offline mode is on.
  bool Usable() { return AllowedToOpenTables() || fOfflineMode; }
  // Visible, enabled and checked states of the desktop actions.
  void UpdateWindowActions();
  // Context actions and multi-actions visible exactly when usable; the Tools, Table, Data and Window menus
  // (and their submenus) visible only with a visible item that is not a separator.
  void GrantActionPermissions();
  // The form's shortcut search: its own actions, then the other registered lists, then the sheet tabs;
  // true when an action took the key.
  bool FormShortCut(uint16_t shortCut);
  void SetFullScreenMode(bool on);
  bool FullScreenMode() const { return fFullScreen; }
  void AdjustFullScreenToolbar();
  void WinMenuPopup(QMenu* menu);
  // Frees the window list after miLastWindowMenuItem.
  void ClearWindowList(QMenu* menu);
  void ArrangeWindowsExecute(QAction* sender);
  void SetupSheetsExecute();
  void DesktopNameExecute(bool save);
  // Every child window, then every other settings observer on the screen, hears SettingsChanged.
  void NotifySettingsChanged();
  QToolBar* FullScreenBar() const { return FullScreenToolbar; }
  // Opens the store explorer over the main store through the desktop manager; set by its unit, unset
  // the action stays disabled.
  static inline std::function<void(TfmBaseMain* main)> VekExplorerClass;
  // F1 over the window: the help topic of the focused control or of its window (a "HelpContext"
  // property up the parents) when the help file maps it, else Help > Contents.
  void HelpRequested();
  // The help and information actions' states (part of the update pass).
  void UpdateHelpActions();
  // The View menu as it opens: Toolbars when usable, the sheet tabs' toggle exactly with it.
  void ViewMenuPopup();
  // The toolbars' toggles and Customize... (the View menu's Toolbars and the toolbar popup).
  void ToolbarsMenuPopup(QMenu* menu);
  QMenu* createPopupMenu() override;
  // The user toolbars (wdBaseMainToolbars.cpp): the manager, the toolbar popup (the toggles up to its first
  // separator, then Customize...), a popup for a toolbar (Customize... opens on that toolbar).
  TToolbarManager* ToolbarManager() const { return fToolbarManager.get(); }
  QMenu* ToolbarPopup = nullptr;
  QMenu* ToolbarPopupFor(QToolBar* bar);
  void SetupToolbarsExecute();
  uint64_t AvailableOrderMethods(TVekMarketType) override { return 0; }
  QAction* FindAction(QObject* owner, const std::string& name) override;
  // The command tree of the toolbar manager: whether an item of a menu joins it. The Window menu's empty
  // node gets Go to Window first (added to `added`); Login never joins. Each decision is logged.
  bool ActionTreeMenuItemAdding(const std::string& menuName, bool treeEmpty, QAction* item, std::vector<QAction*>& added);
  // A signals toolbar docked at the left or right gives its menu a minimum height of 124, else a width.
  static void SignalsToolbarDockChanged(Qt::ToolBarArea area, bool floating, QWidget* signalsMenu);
  // The charts toolbar's visibility changed: marks the profile; the first showing while untouched makes it
  // float beside the active chart window's top right corner, else at 24, 24 of the desktop.
  void ChartsToolbarVisibleChanged(QToolBar* charts, bool visible);
  // The chart actions module over its host, the "Charts" toolbar and the Data menu's chart entries.
  void BuildChartsModule(const TRTDEHostLinks& Links);
  // The module's states for the active child (none when not usable), and the toolbar's split buttons.
  void UpdateChartsModule(bool Usable);
  // The security finder tool window: its edit, its button and the search they start.
  QToolBar* SecFinderToolbar = nullptr;
  // The interface behaviour that offers the finder among the toolbars.
  bool ibSecFinderToolbar = false;
  class QLineEdit* eSecFinder = nullptr;
  QAction* btSecFind = nullptr;
  // The information-service client's search (its identifier) and the security search dialog over it,
  // shown without waiting; set by their units.
  static inline std::function<int(const std::string& text)> FindSecurities;
  static inline std::function<void(QWidget* owner, int searchId)> SecSearchDialog;
  // Security Search...: the finder shown and its edit focused.
  void SecuritySearchExecute();
  void eSecFinderChange();
  void btSecFindClick();

  // ---- signals (wdBaseMainSignals.cpp)
  TSignalManager* SignalManager() const { return fSignalManager.get(); }
  QToolBar* SignalsToolbar = nullptr;
  QMenu* SignalsMenu = nullptr;
  // ISignalManagerHost
  TDateTime SystemDateTime() override;
  std::string SignalPrefixByAction(TVekCustomAction*) override { return std::string(); }
  TMDIManager* MDIManagerGetting() override { return fMDIManager.get(); }
  // "Application Update Available...": an entry while the session's program is outdated.
  TVekBrowseAction* UpdateReminderAction() const;
  // The clock's count: past 1200 ticks the reminder is signalled again.
  void UpdateReminderTick();

  // ---- table and chart actions (wdBaseMainContextActions.cpp)
  // The active child window as a display, a table window or a chart window; null when it is none.
  IVekDisplay* ActiveDisplay();
  IVekBrowser* ActiveBrowser();
  IVekChart* ActiveChart();
  // A context action's enabled state: false when hidden; else the extra check when it decides (it returns
  // true and sets the state), else tables allowed or, offline, a listed offline action. True when handled;
  // false for other actions and for a usable one with its own update or enabler.
  bool ContextActionUpdate(TVekCustomAction* action, const std::function<bool(bool&)>& extra = {});
  // The table and chart rows of the update pass and the own updates of the export, copy and style actions.
  void UpdateContextActions();
  // After the context actions' pass: what a subclass adds to their rules.
  virtual void ContextActionsUpdated() {}
  // The Refresh command of the active table window; the base window refreshes nothing.
  virtual void RefreshTableExecute() {}
  void ExportToFileExecute();
  void ExportTable(IVekBrowser* browser);
  void ExportChart(IVekChart* chart);
  // The update of the action modules' execute actions: enabled for the active display's code, with a
  // single-row operation allowed where the entry needs a row.
  void VekExecuteActionUpdate(QObject* sender);
  // Copies the whole content (true) or the current object of the active display.
  void CopyDisplay(bool whole);
  // Context actions that stay enabled offline (not owned).
  std::vector<TVekCustomAction*> fOfflineActions;
  // IVekHandler: the active display fills the parameters; a display context opens its window.
  void Prepare(IVekContext* context) override;
  void Execute(IVekContext* context) override;
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }

  // The application's error handler: one error box at a time; out of memory ends the process.
  void HandleErrors(const std::exception* e, const std::string& message);
  bool InException() const { return fInException; }

  // IMDIManagerHost
  TImageList* GetPageImages() override { return &PageImages; }
  TImageList* GetImages16() override { return &Images16; }
  QAction* GetGoToWindowAction() override { return Action("GoToWindow"); }
  int GetToolBarStartIndex() override;
  bool PrepareContext(const std::string& code, TVekMarketType market, IRef<IInterface>& context) override;
  IRef<IInterface> CopyContext(TfrBaseChild* child) override;
  IRef<IInterface> ChildContext(TfrBaseChild* child) override;
  void SetChildContext(TfrBaseChild* child, const IRef<IInterface>& context) override;
  bool EqualContext(const IRef<IInterface>& a, const IRef<IInterface>& b) override;
  IRef<IXmlNode> FindTemplate(const std::string& kind, const std::string& code) override;
  // IDesktopDockSite
  QWidget* DockSite() override { return this; }
  // IChildWindowHost
  TMDIManager* DesktopManager() override { return fMDIManager.get(); }
  TImageList* ChildImages16() override { return &Images16; }
  TImageList* ChildPageImages() override { return &PageImages; }
  QAction* ChildMenuAction(const std::string& name) override { return Action(name); }
  void PopulateMoveToSheet(QMenu* menu) override;

  TImageList Images16, Images24, PageImages;
  // The shared styles of table windows ("Tables") and charts ("Charts"); their windows' stylers follow them.
  std::unique_ptr<TVornaGridScheme> BrowseScheme;
  std::unique_ptr<TBandChartScheme> ChartScheme;
  void CreateSchemes();
  // The schemes by the names their "Scheme" layout elements carry ("Browse", "Charts").
  std::vector<std::pair<std::string, TVornaCustomScheme*>> RegisteredSchemes();
  // Every scheme back to its defaults, none changed.
  void RecallSchemes();
  // The changed schemes written into a layout's "Desktop", and read back from it.
  void SaveSchemes(const IRef<IXmlNode>& desktop);
  void LoadSchemes(const IRef<IXmlNode>& desktop);
  // The normal rectangle given, then maximised when asked (laid out at its final size on return).
  void PlaceMainWindow(const QRect& normal, bool maximized);
  // The rectangle the window has when not maximised: the layout's while it stays maximised.
  QRect NormalBounds() const;
  // A maximised window that does not cover its screen's work area (no window manager) is given it.
  void CheckMaximized();

  // Top-level windows hidden while the main window is minimised.
  int MinimizedWindowCount() const { return int(MinimizedWindows.size()); }

protected:
  void changeEvent(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;

  // Adds an action the window owns to those Action() finds; a context action joins the window's action
  // list, whose update and permissions govern it.
  void RegisterAction(QAction* Action);
  virtual void VornaSessionOpened();
  // The window's own signal entries rebuilt (Changed: after the options); none in the windows here.
  virtual void SetupSignals(bool) {}
  virtual void VornaSessionClosed(bool AbnormalTermination);
  virtual void LoadProfileValues();
  virtual void SaveProfileValues();
  void StartVornaSession();
  // The change shader's highlight time from the profile (session start, Options).
  void ApplyShaderSettings();
  // The status line's data-source state: the client's, with no text and no busy flag.
  void StatusIndicatorGetDataSourceState(bool& LongProcessing, int& State, std::string& Text);
  // A change of state moves the cursor at once.
  void SetInitState(TInitializationState Value);
  virtual void HalfSecondTimer(int Tick);
  virtual void TETimeChanged();
  virtual void PrepareDrawing();
  virtual void ReleaseDrawing() {}
  bool fChildrenUpdate = false, fApplicationOutDated = false;
  int fIntervalCounter = 0, fUpdateReminderCount = 0;
  // The session and logon flags of the main window.
  bool fSessionOpened = false, fOfflineMode = false, fQuitPending = false, fAppClosed = false;
  // A session was opened and its profile values are not saved yet.
  bool fSessionToSave = false;
  bool fNoQuitQuestion = false;
  double fLastRefreshErrorTime = 0;
  std::unique_ptr<TSecurityPropertyList> fSecurityConfig;

  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildDesktopActions(QMenu* view, QMenu* window);
  void BuildHelpActions(QMenu* help, QMenu* tools);
  void BuildSecFinder();
  void BuildSignals();
  void CreateSignalManager();
  void BuildContextActions(class QMenuBar* bar, QMenu* before);
  bool IsOfflineAction(TVekCustomAction* action) const;
  void ActionsUpdate(TVekCustomAction* action, bool& handled);
  uint64_t fLastUpdatePass = 0;
  bool fFullScreen = false, fFullScreenWasMaximized = false;
  QRect fWindowPlacement;
  QRect fLayoutNormal; // a restored layout's normal rectangle while the window stayed maximised
  QToolBar* FullScreenToolbar = nullptr;
  void BuildForm();
  void FormCreate();
  void FormDestroy();
  QAction* AddAction(QMenu* menu, const char* name, const char* caption);
  void Made(const std::string& name) { fCreated.push_back(name); }
  void LogMissing();

  bool AlreadyVisible = false;
  bool fInException = false;
  bool fImportAccepted = false;
  uintptr_t fHandle = 0;
  void WndProc(struct TMessage& message);
  TInitializationState fInitState = isNone;
  QWidget* DefaultSheet = nullptr;
  QToolBar* SheetsToolbar = nullptr;
  QToolBar* StatusToolbar = nullptr;
  QLabel* StatusText = nullptr;
  QLabel* SysTime = nullptr;
  class QTimer* UpdateTimer = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QAction* SheetSeparator = nullptr;
  std::vector<QAction*> fActions;
  std::vector<QPointer<QWidget>> MinimizedWindows;
  bool fFormsHidden = false;

  std::unique_ptr<TStatusIndicator> fStatusIndicator;
  std::unique_ptr<QObject> mdlCharts; // the chart actions module's host, which owns the module
  QToolBar* ChartsToolbar = nullptr;
  QAction* ChartsDataSeparator = nullptr;
  std::vector<std::pair<QMenu*, QAction*>> ChartsSplitButtons; // the toolbar's submenus and their buttons
  std::unique_ptr<QObject> mdlRTDE;
  std::unique_ptr<TPrintHost> mdlPrintableReport; // the printing module with what it needs of this window
  TActionList* Actions = nullptr; // the window's own action list, first of fActionLists
  std::unique_ptr<TActionLists> fActionLists;
  std::unique_ptr<TBroardcastManager> fBrdMgr;
  std::unique_ptr<TAnimationModule> AnimationModule;
  std::unique_ptr<TMDIManager> fMDIManager;
  std::unique_ptr<TVekStore> fMainStore;
  std::unique_ptr<TSignalManager> fSignalManager;
  std::unique_ptr<TRelationsManager> fRelationsManager;
  std::unique_ptr<class TShaderManager> fShaderManager;
  std::unique_ptr<TKeyMapManager> fKeyMapManager;
  std::unique_ptr<TToolbarManager> fToolbarManager;
  QPointer<QToolBar> fPopupToolbar;
  void CreateToolbarManager();
  std::vector<std::string> fCreated;
  IShellDataManager* fDataSource = nullptr;
  std::function<void(TObject*, const Exception&)> fPreviousErrorHandler;
};
