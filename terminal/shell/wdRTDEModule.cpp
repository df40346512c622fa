/*
 * Runs the real-time exports of a session and mirrors them in tables: SYS_RTDE has a row per
 * publisher, SYS_RTDELOG an entry per reported state change. Prepare makes the manager, a profile
 * load fills it, Startup writes the rows, hooks the publishers and starts those set to start by
 * themselves, and Dismiss takes everything down. Rows and publishers find each other by the code
 * in NUMBER, never by stored pointers. The data sources are a list sorted by name, and whether a
 * publisher can run depends on finding its source there, enabled.
 */
#include "terminal/shell/wdRTDEModule.h"

#include <algorithm>

#include <QApplication>
#include <QCursor>
#include <QTimer>

#include "base/ActnList.h"
#include "base/wdShader.h"
#include "controls/controls/CommonDialogs.h"
#include "controls/forms/VornaForms.h"
#include "controls/style/VornaStyle.h"
#include "controls/taskdialogs/TaskDialogs.h"
#include "export/RTADO.h"
#include "export/RTWiz.h"
#include "grid/VekBookmarks.h"
#include "grid/VekGrid.h"
#include "grid/VornaPaint.h"
#include "grid/action/VekAction.Display.h"
#include "grid/action/VekAction.Enabler.h"
#include "grid/action/VekAction.h"
#include "grid/action/VekGroup.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/foundation/wdConsts.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/foundation/wdRecordOps.h"
#include "terminal/foundation/wdSignalStyle.h"
#include "terminal/shell/wdViewRTDEDialog.h"
#include "terminal/windows/wdVekFormat.h"

bool UseRTDE = false;

namespace {

// Empty until registered. The module and the manager then use the classes of this unit, while an
// empty factory class leaves the manager's DatasetFactory as it is.
TRTDEModuleClass gModuleClass;
TRtdVekManagerClass gManagerClass;
TRtdDatasetFactoryClass gFactoryClass;

// The hourglass for a block of work, restored however it ends.
struct TBusyCursor {
  // Qt stacks override cursors, so each set needs exactly one restore; this is why copying is
  // forbidden.
  TBusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// A TDateTime counts days, so its fraction is the time: 45000.75 gives 0.75, which is 18:00.
TDateTime TimeOfDay() {
  TDateTime n = Now();
  return n - int64_t(n);
}

} // namespace

void RegisterRTDEModule(TRTDEModuleClass Class) {
  // An empty class is ignored and the earlier registration stays.
  if (Class) gModuleClass = std::move(Class);
}

void RegisterVEKManager(TRtdVekManagerClass Class) {
  if (Class) gManagerClass = std::move(Class);
}

void RegisterDataSetFactory(TRtdDatasetFactoryClass Class) {
  if (Class) gFactoryClass = std::move(Class);
}

TmdlRTDE* CreateRTDEModule(QObject* Owner) {
  return LoadActionsModule(gModuleClass ? gModuleClass(Owner) : new TmdlRTDE(Owner));
}

// These letters are stored in STATUS and read back by RTDEActivateUpdate ("A") and
// RTDEManagerFormat ("CAF"), so they must change together.
const char* RtdeStatusLetter(TRtdStatus Status) {
  switch (Status) {
  case stActive:
    return "A";
  case stFailed:
    return "F";
  default:
    return "C";
  }
}

// Prepares a text for a table column by masking, cutting and then, if asked, cleaning it. Masking
// comes before the cut, so MaskPasswords sees the whole connection string.
std::string FitToColumn(TVekTable* Table, const char* Column, const std::string& Text, bool Clean) {
  // connection strings are never shown with their passwords
  std::string s = Text.find('=') == std::string::npos ? Text : MaskPasswords(Text);
  // A column of length 5 turns "Orders2024" into "Order". Without a table, a column or a positive
  // length the text stays whole.
  if (TVekColumn* c = Table ? Table->Columns()->Find(Column) : nullptr)
    if (c->Length() > 0 && Utf8Length(s) > size_t(c->Length())) s = Utf8Copy(s, 0, size_t(c->Length()));
  return Clean ? RemoveUnreadableChars(s) : s;
}

// ---- sources -------------------------------------------------------------------------------------------

TRTDEDataSource::TRTDEDataSource(std::string Name, std::string Caption)
    : Caption(std::move(Caption)), fName(std::move(Name)) {}

TRTDEDataSource::~TRTDEDataSource() {
  // A source deleted from outside leaves its module's list here. Whoever frees sources through the
  // list sets fHolder to null first, so this call does not come back into a list being emptied.
  if (fHolder) fHolder->Notification(this);
}

// ---- manager -------------------------------------------------------------------------------------------

TRtdVekManager::~TRtdVekManager() {
  // Set before the publishers go, so that CountActive answers 0 and does not walk a list that is
  // being cleared.
  fDestroying = true;
  ClearPublishers();
}

// Hands out the next free code from "001" to "999", going round: after 999 the counter becomes
// 1000 and is set back to 1. A deleted export's code is therefore not reused at once, but only
// when the counter reaches it again.
std::string TRtdVekManager::GenerateCode() {
  fPrevCode = fNextCode;
  const int32_t start = fNextCode;
  for (int tried = 0; tried < 999; ++tried) {
    if (++fNextCode >= 1000) fNextCode = 1;
    std::string candidate = Format("%.3d", {fNextCode});
    if (!Find(candidate)) return candidate;
    // Back at the starting number all codes have been tried. From a counter of 0, which never
    // recurs, the limit of 999 tries ends the loop.
    if (fNextCode == start) break;
  }
  // A failed search leaves the counter where it was.
  fNextCode = fPrevCode;
  throw Exception("Too many export items configured");
}

int32_t TRtdVekManager::CountActive() const {
  if (fDestroying) return 0;
  return int32_t(std::count_if(Publishers().begin(), Publishers().end(),
                               [](TRtdPublisher* p) { return p->Status() == stActive; }));
}

void TRtdVekManager::DoLoad(const IXmlNode* Node) {
  // The counter must be restored first, because the loop below continues from it for publishers
  // saved without a code.
  fNextCode = int32_t(Node->GetIntAttr("LastCode", 0));
  TRtdManager::DoLoad(Node);
  fCountLoaded = int32_t(Publishers().size());
  // Codes are filled in after the base class has loaded all publishers, so Find sees the codes
  // already taken and none is given twice.
  for (TRtdPublisher* p : Publishers())
    if (p->Code.empty()) p->Code = GenerateCode();
  fPrevCode = fNextCode;
}

void TRtdVekManager::DoSave(IXmlNode* Node) const {
  // While the counter is still 0 nothing is written, neither LastCode nor the publishers.
  if (fNextCode <= 0) return;
  Node->SetIntAttr("LastCode", fNextCode);
  TRtdManager::DoSave(Node);
}

// ---- module --------------------------------------------------------------------------------------------

TVekSimpleAction* TmdlRTDE::NewSimple(const char* Name, const char* Caption, int Image) {
  auto* a = new TVekSimpleAction(this);
  a->SetName(Name);
  a->SetCaption(Caption);
  a->SetImageIndex(Image);
  Actions()->Add(a);
  return a;
}

TmdlRTDE::TmdlRTDE(QObject* Owner, std::string ClassName) : TmdlBaseActions(Owner, std::move(ClassName)) {
  // the log's signal caption is "RTDEEventLog.Signal" of "RTDE", whatever the module's class
  setProperty("TranslatorSection", "RTDE");
  fWatch = new QTimer(this);
  // The timer is only set up here; Startup starts it and Dismiss stops it.
  fWatch->setInterval(1000);
  QObject::connect(fWatch, &QTimer::timeout, this, [this] {
    // An exception must not leave a slot called by Qt's event loop. It is logged, and the next
    // tick tries again.
    try {
      WatchSources();
    } catch (...) {
      Logger().Send(LOG_LEVEL_WARNING, "RTDE: the sources' watch failed: " + ExceptionReason());
    }
  });
  RTDECreate = NewSimple("RTDECreate", "&New Export...", 34);
  RTDEConfigure = NewSimple("RTDEConfigure", "&Configure...", -1);
  RTDEManager = new TVekBrowseAction(this);
  RTDEManager->SetName("RTDEManager");
  RTDEManager->SetCaption("Export &Manager");
  RTDEManager->SetStore("TE");
  RTDEManager->SetTable("SYS_RTDE");
  RTDEManager->Options = TVekBrowseOptions{boRowHilight, boMultiSelect};
  RTDEManager->SetHelpContext(10570);
  RTDEManager->SetImageIndex(34);
  // The order Closed, Active, Failed is fixed: RTDEManagerFormat uses a letter's place in "CAF" as
  // the index into these colours.
  const struct {
    const char *Name, *Caption;
    TColor Back;
  } colours[] = {{"Closed", "Highlight: Closed", clOlive},
                 {"Active", "Highlight: Active", clLime},
                 {"Failed", "Highlight: Failed", clRed}};
  for (const auto& c : colours) {
    TVornaColors* e = RTDEManager->Colors().Add();
    e->SetName(c.Name);
    e->SetCaption(c.Caption);
    // Both colours are available for each state, but only the background is specified at the
    // start.
    e->SetAvailable(TVornaColorValues((1u << vcvBackColor) | (1u << vcvForeColor)));
    e->SetSpecified(TVornaColorValues(1u << vcvBackColor));
    e->SetBackColor(c.Back);
  }
  Actions()->Add(RTDEManager);
  RTDEEventLog = new TVekBrowseAction(this);
  RTDEEventLog->SetName("RTDEEventLog");
  RTDEEventLog->SetCaption("Export &Log");
  RTDEEventLog->SetStore("TE");
  RTDEEventLog->SetTable("SYS_RTDELOG");
  RTDEEventLog->SetOrder("TIME");
  RTDEEventLog->Options = TVekBrowseOptions{boKeepOnLast, boRowHilight};
  RTDEEventLog->SetHelpContext(10580);
  RTDEEventLog->SetImageIndex(35);
  Actions()->Add(RTDEEventLog);
  RTDEActivate = NewSimple("RTDEActivate", "&Start", 40);
  RTDEShutdown = NewSimple("RTDEShutdown", "&Pause", 41);
  RTDEDelete = NewSimple("RTDEDelete", "&Delete...", -1);
  RTDEDelete->SetShortCut(ShortCut(0x2E, scNone)); // VK_DELETE
  RTDELogClear = new TVekCustomAction(this);
  RTDELogClear->SetName("RTDELogClear");
  RTDELogClear->SetCaption("C&lear...");
  Actions()->Add(RTDELogClear);
  RTDEDisplay = NewSimple("RTDEDisplay", "D&isplay...", -1);
  RTDEConfigExport = NewSimple("RTDEConfigExport", "Export configuration...", -1);
  RTDEConfigImport = NewSimple("RTDEConfigImport", "Import configuration...", -1);
  // Runs after the last Add, so that none of the actions made above misses its category.
  for (int i = 0; i < Actions()->Count(); ++i)
    Actions()->Actions(i)->setProperty("Category", "RTDE");

  ctxRTDEManager = new TVekActionGroup(this);
  ctxRTDEManager->setObjectName("ctxRTDEManager");
  auto& m = ctxRTDEManager->Items();
  m.Add(RTDECreate);
  m.Add(RTDEConfigure, TVekActionOptions{aoRequireRecord, aoDefault});
  m.Add(RTDEActivate, TVekActionOptions{aoRequireRecord});
  m.Add(RTDEShutdown, TVekActionOptions{aoRequireRecord});
  m.Add(RTDEDelete, TVekActionOptions{aoRequireRecord});
  m.Add();
  m.Add(RTDEEventLog);
  m.Add();
  m.Add(RTDEConfigExport);
  m.Add(RTDEConfigImport);
  RTDEManager->SetActions(ctxRTDEManager);
  ctxRTDEEventLog = new TVekActionGroup(this);
  ctxRTDEEventLog->setObjectName("ctxRTDEEventLog");
  ctxRTDEEventLog->Items().Add(RTDEDisplay, TVekActionOptions{aoRequireRecord, aoDefault});
  ctxRTDEEventLog->Items().Add(RTDELogClear, TVekActionOptions{aoRequireRecord});
  RTDEEventLog->SetActions(ctxRTDEEventLog);

  // The enabler refers to its browse action by name, so SetName must have run on the action before
  // this is called.
  auto enabler = [this](const char* Name, TVekBrowseAction* Source) {
    auto* e = new TVekActionEnabler(this);
    e->setObjectName(Name);
    TVekEnablerItem* item = e->Items().Add();
    item->Sources().Add(Source->Name());
    item->Options = TActivatorOptions{aoCurrentRecord, aoSingleRecord};
    return e;
  };
  RTDEDeleteEnabler = enabler("RTDEDeleteEnabler", RTDEManager);
  RTDEDisplayEnabler = enabler("RTDEDisplayEnabler", RTDEEventLog);
  RTDEDisplay->SetActivator(RTDEDisplayEnabler);

  // Create and configure share one method, as do start and pause; the action passed along tells it
  // which was chosen.
  RTDECreate->OnExecute = [this](QObject*, IVekContext*) { RTDEConfigureExecute(RTDECreate); };
  RTDEConfigure->OnExecute = [this](QObject*, IVekContext*) { RTDEConfigureExecute(RTDEConfigure); };
  RTDEConfigure->OnUpdate = [this](QObject*) { RTDEConfigureUpdate(); };
  RTDEActivate->OnExecute = [this](QObject*, IVekContext*) { RTDEActivateExecute(RTDEActivate); };
  RTDEShutdown->OnExecute = [this](QObject*, IVekContext*) { RTDEActivateExecute(RTDEShutdown); };
  RTDEActivate->OnUpdate = [this](QObject*) { RTDEActivateUpdate(RTDEActivate); };
  RTDEShutdown->OnUpdate = [this](QObject*) { RTDEActivateUpdate(RTDEShutdown); };
  RTDEDelete->OnExecute = [this](QObject*, IVekContext*) { RTDEDeleteExecute(); };
  RTDEDelete->OnUpdate = [this](QObject*) { RTDEDeleteUpdate(); };
  RTDELogClear->OnExecute = [this](QObject*) { RTDELogClearExecute(); };
  RTDEDisplay->OnExecute = [this](QObject*, IVekContext*) { RTDEDisplayExecute(); };
  RTDEConfigExport->OnExecute = [this](QObject*, IVekContext*) { RTDEConfigExportExecute(); };
  RTDEConfigExport->OnUpdate = [this](QObject*) { RTDEConfigExportUpdate(); };
  RTDEConfigImport->OnExecute = [this](QObject*, IVekContext*) { RTDEConfigImportExecute(); };
  RTDEManager->OnFormat = [this](TCustomVekGrid* Grid, TVornaGridStyles*, TCanvas& Canvas, TRect&,
                                 TPoint Cell, TVornaDrawStates States) {
    if (Grid) RTDEManagerFormat(Canvas, Grid->RowAt(Cell.Y), States);
  };
  // The wizard runs through a replaceable function, so RTDEConfigureExecute can be driven without
  // showing it.
  ExecuteWizard = [](TRealTimeExportWizard& Wizard) { return Wizard.Execute(); };
  // The handler is wanted for its view, in which rows are looked up by code; its events need no
  // work.
  fHandler.OnHandle = [](TVekView*, PVekEvent) {};
  UpdateMainActions(); // not ready before the session's data handlers: the main actions start disabled
}

TmdlRTDE::~TmdlRTDE() {
  // From here on Notification returns at once. The manager goes before the view, because a
  // publisher shutting down can still report to StateChanged, which looks for its row in that
  // view.
  fDestroying = true;
  fManager.reset();
  fHandler.SetView(nullptr);
  fHandlerView.reset();
  for (auto& s : fDataSources)
    s->fHolder = nullptr;
  fDataSources.clear();
}

// Each text passes its present value as the default, so a missing translation leaves the caption
// as it was. Action keys are built from names, such as "RTDECreate.Caption".
void TmdlRTDE::Localize() {
  TmdlBaseActions::Localize();
  ClearLogQuery = Translation("ClearLogQuery", ClearLogQuery);
  DeleteQuery = Translation("DeleteQuery", DeleteQuery);
  for (int i = 0; i < Actions()->Count(); ++i) {
    TVekCustomAction* a = Actions()->Actions(i);
    a->SetCaption(Translation(a->Name() + ".Caption", a->Caption()));
  }
  for (int i = 0; i < RTDEManager->Colors().Count(); ++i) {
    TVornaColors* c = RTDEManager->Colors().Items(i);
    c->SetCaption(Translation("RTDEManager.Colors." + c->Name() + ".Caption", c->Caption()));
  }
  OpenDialogTitle = Translation("OpenDialog.Title", OpenDialogTitle);
  OpenDialogFilter = Translation("OpenDialog.Filter", OpenDialogFilter);
  SaveDialogTitle = Translation("SaveDialog.Title", SaveDialogTitle);
  SaveDialogFilter = Translation("SaveDialog.Filter", SaveDialogFilter);
}

// Raises without a main store, so it serves only while a session has one; DataSourcesClear asks
// for the store itself because it must also work after that.
TVekTable* TmdlRTDE::Table(const char* Name) {
  TVekStore* store = GetMainStore();
  if (!store) throw Exception(Format("Table %s: no main store", {Name}));
  return store->Tables()->Tables(Name);
}

TVekTable* TmdlRTDE::SourcesTable() {
  return Table("SYS_RTDESOURCES");
}

TVekView* TmdlRTDE::HandlerView() const {
  return fHandlerView.get();
}

void TmdlRTDE::HandleBroadcast(TBroadcast* Broadcast) {
  // Only a profile broadcast carries a node; for another kind this gives null, and loading or
  // saving is skipped.
  auto node = [Broadcast]() -> IXmlNode* {
    auto* b = dynamic_cast<TOperateProfileValuesBroadcast*>(Broadcast);
    return b ? b->Node() : nullptr;
  };
  switch (Broadcast->Reason()) {
  // Handled without work, which also keeps it from the base class; the set-up waits for
  // irInitializeDataHandlers.
  case irVornaSessionOpened:
    break;
  case irVornaSessionClosed:
    Dismiss();
    break;
  case irInitializeDataHandlers:
    Prepare();
    break;
  case irProfileValuesLoad:
    // fIsReady implies a manager, so profile values that arrive before Prepare are passed over.
    if (fIsReady && node())
      if (IRef<IXmlElement> e = node()->SelectChild("RTDE")) fManager->Load(e.get());
    break;
  case irProfileValuesSave:
    if (fIsReady && node()) {
      // one element after a save, also when the root was not cleared first
      while (IRef<IXmlElement> old = node()->SelectChild("RTDE"))
        node()->RemoveChild(IRef<IXmlNode>(old.get()));
      fManager->Save(node()->AppendElement("RTDE").get());
    }
    break;
  default:
    TmdlBaseActions::HandleBroadcast(Broadcast);
  }
}

void TmdlRTDE::Prepare() {
  // With UseRTDE off nothing is made and the main actions stay disabled. A second call changes
  // nothing, since fIsReady is already set.
  if (UseRTDE && !fIsReady) {
    fManager.reset(gManagerClass ? gManagerClass(nullptr) : new TRtdVekManager());
    // The factory is set before a profile load can bring in publishers that need it.
    if (gFactoryClass) fManager->DatasetFactory = gFactoryClass();
    fIsReady = true;
    // Sources added before this point were only kept in the list, so their rows are written now.
    for (auto& s : fDataSources)
      StoreToSourcesTable(s.get());
  }
  UpdateMainActions();
}

void TmdlRTDE::UpdateMainActions() {
  for (TVekContextAction* a :
       {static_cast<TVekContextAction*>(RTDECreate), static_cast<TVekContextAction*>(RTDEConfigure),
        static_cast<TVekContextAction*>(RTDEManager), static_cast<TVekContextAction*>(RTDEEventLog)}) {
    a->Market = fIsReady ? mktAnything : mktNone;
    a->SetEnabled(fIsReady);
  }
}

// Ends the session in a fixed order: the flag and the timer first so nothing new starts, then the
// manager with its publishers, then the view they report into, and last the sources. The actions
// are updated at the end and so become disabled.
void TmdlRTDE::Dismiss() {
  fIsReady = false;
  fWatch->stop();
  fWaiting.clear();
  // told after the manager freed them: a publisher shutting down reports its state on the way
  const std::vector<TRtdPublisher*> gone = fManager ? fManager->Publishers() : std::vector<TRtdPublisher*>();
  fManager.reset();
  // These pointers no longer lead to objects; they may serve only to identify a publisher and must
  // not be dereferenced.
  for (TRtdPublisher* p : gone) PublisherFreed(p);
  fHandler.SetView(nullptr);
  fHandlerView.reset();
  DataSourcesClear();
  UpdateMainActions();
}

void TmdlRTDE::RegisterEventLogSignal() {
  if (ISignalManager* s = Host()->GetSignalManager())
    s->AppendEvent(RTDEEventLog, csTotalEventsOnly, nullptr, 17, spNone, true);
}

// Hooking is a separate step, so that loading, checking and first saving a publisher can happen
// before its events reach the tables.
void TmdlRTDE::HookPublisher(TRtdPublisher* Publisher) {
  Publisher->OnChange = [this](TRtdPublisher* p) { StateChanged(p); };
  Publisher->OnUpdate = [this](TRtdPublisher* p) { StateUpdated(p); };
}

void TmdlRTDE::Startup() {
  if (!fWatch->isActive()) fWatch->start();
  TVekTable* t = Table("SYS_RTDE");
  // The rows are rebuilt from the manager's publishers, so those of an earlier run must go.
  t->Clear();
  // The handler lets go of the old view before reset frees it, and gets the new one afterwards.
  fHandler.SetView(nullptr);
  fHandlerView.reset(t->Select(""));
  fHandler.SetView(fHandlerView.get());
  if (!fManager) return;
  if (fManager->CountLoaded() > 0) RegisterEventLogSignal();
  // All rows are written before the first start: StateChanged ignores a publisher without a row,
  // and its first state would be lost.
  for (TRtdPublisher* p : fManager->Publishers())
    SavePublisher(p, nullptr);
  if (fManager->Publishers().empty()) return;
  // The destructor clears the status text on each way out, including an exception from a start.
  struct TStatus {
    IActionsModuleHost* Host;
    ~TStatus() { Host->UpdateStatusText(""); }
  };
  Host()->UpdateStatusText(Translation("StartStatus", "Launching Dynamic Export..."));
  TStatus status{Host()};
  TBusyCursor busy;
  // Works on a copy, because starting a publisher may change the manager's list.
  const std::vector<TRtdPublisher*> list = fManager->Publishers();
  for (TRtdPublisher* p : list) {
    HookPublisher(p);
    if (p->AutoStart()) StartWhenAvailable(p);
  }
}

// Gives an empty text when the publisher can run; otherwise it tells a source that is not
// registered from one that is registered but disabled.
std::string TmdlRTDE::SourceProblem(TRtdPublisher* Publisher) {
  if (IsPublisherAccessible(Publisher)) return {};
  if (!Publisher->DataSet() || !FindDataSourceByName(Publisher->DataSet()->Binding()))
    return Translation("SourceNotOpen", "Not started: its source table is not open");
  return Translation("SourceUnavailable", "Not started: its source table cannot be exported now");
}

// Only a closed publisher shows a source problem. An active or failed one keeps its own reason,
// which would otherwise be hidden.
std::string TmdlRTDE::RowReason(TRtdPublisher* Publisher) {
  if (Publisher->Status() != stClosed) return Publisher->Reason();
  const std::string problem = SourceProblem(Publisher);
  return problem.empty() ? Publisher->Reason() : problem;
}

void TmdlRTDE::StartWhenAvailable(TRtdPublisher* Publisher) {
  if (IsPublisherAccessible(Publisher)) {
    // fWaiting keeps codes and not pointers, so a freed publisher leaves nothing dangling. The
    // code is erased before the start, so the watch does not start the same export again.
    fWaiting.erase(Publisher->Code);
    Publisher->Activate(false);
  } else {
    fWaiting.insert(Publisher->Code);
  }
}

void TmdlRTDE::WatchSources() {
  if (!fManager || !fHandler.View()) return;
  TVekTable* t = Table("SYS_RTDE");
  const std::vector<TRtdPublisher*> list = fManager->Publishers();
  for (TRtdPublisher* p : list) {
    // A waiting export starts once its source is available, unless it was started by hand or its
    // automatic start was switched off meanwhile. Once started its code is gone, so a source that
    // closes and returns later does not restart it.
    if (fWaiting.count(p->Code) && p->AutoStart() && p->Status() != stActive && IsPublisherAccessible(p)) {
      fWaiting.erase(p->Code);
      p->Activate(false);
    }
    TVekRecord* row = RecordByPublisher(p);
    if (!row) continue;
    const std::string reason = FitToColumn(t, "REASON", RowReason(p), true);
    // The new reason is cut to the column before comparing; otherwise a long text would differ
    // from its stored form and the row would be written each second.
    if (VarToStrDef(row->ValueN("REASON"), "") == reason) continue;
    row->Edit();
    try {
      row->SetValueN("REASON", reason);
      row->Post();
    } catch (...) {
      row->Cancel();
      throw;
    }
  }
  // a code whose export went is forgotten
  for (auto it = fWaiting.begin(); it != fWaiting.end();)
    it = fManager->Find(*it) ? std::next(it) : fWaiting.erase(it);
}

// Writes a publisher's settings and state into its row, or into a new one when Row is null. A new
// row must come before the publisher starts, since the event handlers only update rows that exist.
void TmdlRTDE::SavePublisher(TRtdPublisher* Publisher, TVekRecord* Row) {
  TVekTable* t = Table("SYS_RTDE");
  const bool fresh = !Row;
  if (Row)
    Row->Edit();
  else
    Row = t->NewRow(true);
  try {
    Row->SetValueN("NUMBER", Publisher->Code);
    Row->SetValueN("ENABLED", Publisher->AutoStart() ? "Y" : "N");
    // AutoDelay is in seconds and DELAY in days: 90 seconds become 90 / 86400, shown as 00:01:30.
    // Without automatic start the delay is null and not zero.
    if (Publisher->AutoStart())
      Row->SetValueN("DELAY", Variant::FromDate(TDateTime(double(Publisher->AutoDelay) / 86400.0)));
    else
      Row->SetNullN("DELAY");
    Row->SetValueN("STATUS", RtdeStatusLetter(Publisher->Status()));
    Row->SetValueN("TYPE", Publisher->PublisherName());
    Row->SetValueN("SOURCE", FitToColumn(t, "SOURCE",
                                         Publisher->DataSet() ? Publisher->DataSet()->Binding() : "", false));
    Row->SetValueN("TARGET", FitToColumn(t, "TARGET", Publisher->GetSettings()->Describe(), false));
    Row->SetValueN("REASON", FitToColumn(t, "REASON", RowReason(Publisher), true));
    // Zero stands until the publisher reports; StateChanged and StateUpdated then put the time of
    // day here.
    Row->SetValueN("LAST", Variant::FromDate(TDateTime(0)));
    if (fresh)
      t->Records()->Add(Row);
    else
      Row->Post();
  } catch (...) {
    // A new row that never reached the table still belongs to this method and is deleted, while an
    // existing one only drops its edit.
    if (fresh)
      delete Row;
    else
      Row->Cancel();
    throw;
  }
}

TRtdPublisher* TmdlRTDE::PublisherByRecord(TVekRecord* Row) {
  // No row, no manager or an unknown code all give null, so callers need only one test.
  if (!Row || !fManager) return nullptr;
  return fManager->Find(VarToStrDef(Row->ValueN("NUMBER"), ""));
}

TVekRecord* TmdlRTDE::RecordByPublisher(TRtdPublisher* Publisher) {
  TVekView* v = fHandler.View();
  // Before Startup there is no view, and events then find no row.
  if (!v || !Publisher) return nullptr;
  int32_t i = v->Find({Variant(Publisher->Code)});
  return i >= 0 ? v->Records()[i] : nullptr;
}

// Records a reported state in three steps: the publisher's row, a new log entry and, for a
// failure, a signal on that entry. Without a row it does none of them. Each write is undone on an
// exception, which then goes on to the caller.
void TmdlRTDE::StateChanged(TRtdPublisher* Sender) {
  TVekRecord* row = RecordByPublisher(Sender);
  if (!row) return;
  TVekTable* t = row->Table();
  row->Edit();
  try {
    row->SetValueN("ENABLED", Sender->AutoStart() ? "Y" : "N");
    if (Sender->AutoStart())
      row->SetValueN("DELAY", Variant::FromDate(TDateTime(double(Sender->AutoDelay) / 86400.0)));
    else
      row->SetNullN("DELAY");
    row->SetValueN("STATUS", RtdeStatusLetter(Sender->Status()));
    row->SetValueN("TARGET", FitToColumn(t, "TARGET", Sender->Describe(true), false));
    row->SetValueN("REASON", FitToColumn(t, "REASON", RowReason(Sender), true));
    row->SetValueN("LAST", Variant::FromDate(TimeOfDay()));
    row->Post();
  } catch (...) {
    row->Cancel();
    throw;
  }
  // The row is highlighted only after Post, when it holds the new state.
  if (IShaderManager* s = Host()->GetShaderManager()) s->Highlight(row);
  TVekTable* log = Table("SYS_RTDELOG");
  // by name: the lookup columns sit between the stored ones
  TVekRecord* entry = log->NewRow(true);
  try {
    entry->SetValueN("NUMBER", Sender->Code);
    entry->SetValueN("TIME", Variant::FromDate(Now()));
    entry->SetValueN("STATUS", RtdeStatusLetter(Sender->Status()));
    // The log takes the publisher's own reason and not RowReason, so it keeps what was reported
    // and not what the source looks like now.
    entry->SetValueN("REASON", FitToColumn(log, "REASON", Sender->Reason(), true));
    log->Records()->Add(entry);
  } catch (...) {
    delete entry;
    throw;
  }
  if (Sender->Status() == stFailed) {
    Host()->SignalManagerBeginUpdate();
    if (ISignalManager* s = Host()->GetSignalManager()) s->SignalEvent(RTDEEventLog, entry, false);
  }
}

// Refreshes only the time of the last update; unlike StateChanged it adds no log entry and no
// highlight.
void TmdlRTDE::StateUpdated(TRtdPublisher* Sender) {
  TVekRecord* row = RecordByPublisher(Sender);
  if (!row) return;
  row->Edit();
  try {
    row->SetValueN("LAST", Variant::FromDate(TimeOfDay()));
    row->Post();
  } catch (...) {
    row->Cancel();
    throw;
  }
}

// ---- sources -------------------------------------------------------------------------------------------

void TmdlRTDE::AddRTDEDataSource(TRTDEDataSource* Source) {
  if (!Source) return;
  auto less = [](const std::unique_ptr<TRTDEDataSource>& a, const std::string& b) { return a->Name() < b; };
  // Keeps the list sorted by name, which the binary search in FindDataSourceByName relies on. The
  // found place is either the duplicate or the point of insertion.
  auto it = std::lower_bound(fDataSources.begin(), fDataSources.end(), Source->Name(), less);
  if (it != fDataSources.end() && (*it)->Name() == Source->Name()) {
    // The list takes ownership, and a rejected duplicate is deleted too, so the caller must not
    // use the pointer after an exception. The name is copied first because the message needs it.
    std::string name = Source->Name();
    delete Source;
    throw Exception(Format("DataSource named \"%s\" alredy exists", {name}));
  }
  Source->fHolder = this;
  fDataSources.insert(it, std::unique_ptr<TRTDEDataSource>(Source));
}

// Called from a source's destructor. The entry is released before it is erased, as erasing it
// alone would delete the source a second time.
void TmdlRTDE::Notification(TRTDEDataSource* Source) {
  if (fDestroying) return;
  auto it =
      std::find_if(fDataSources.begin(), fDataSources.end(), [&](auto& p) { return p.get() == Source; });
  if (it == fDataSources.end()) return;
  it->release(); // being freed by its owner
  fDataSources.erase(it);
}

// Names are compared exactly, including case, with the same order as in AddRTDEDataSource.
TRTDEDataSource* TmdlRTDE::FindDataSourceByName(const std::string& Name) const {
  auto less = [](const std::unique_ptr<TRTDEDataSource>& a, const std::string& b) { return a->Name() < b; };
  auto it = std::lower_bound(fDataSources.begin(), fDataSources.end(), Name, less);
  return it != fDataSources.end() && (*it)->Name() == Name ? it->get() : nullptr;
}

void TmdlRTDE::StoreToSourcesTable(TRTDEDataSource* Source) {
  TVekTable* t = SourcesTable();
  TVekRecord* r = t->NewRow(true);
  try {
    r->SetValueN("SOURCE", Source->Name());
    r->SetValueN("CAPTION", FitToColumn(t, "CAPTION", Source->GetCaption(), false));
    t->Records()->Add(r);
  } catch (...) {
    // The record is ours until Records takes it, so it is freed when a value or the insertion
    // fails.
    delete r;
    throw;
  }
}

void TmdlRTDE::DataSourcesClear() {
  // A missing store or table is accepted here, because Dismiss must get through when the session
  // is already closing.
  if (TVekStore* store = GetMainStore())
    if (TVekTable* t = store->FindTable("SYS_RTDESOURCES")) t->Clear();
  // The list is moved out first, so the member is already empty while the sources die at the end
  // of this method. Without a holder they do not call Notification.
  auto list = std::move(fDataSources);
  fDataSources.clear();
  for (auto& s : list)
    s->fHolder = nullptr;
}

// Matches the active window to a source by its browse context's code; the new-export wizard uses
// it to preselect that table.
TRTDEDataSource* TmdlRTDE::GetCurrentDataSource() {
  IVekBrowser* b = Host()->GetActiveBrowser();
  if (!b) return nullptr;
  IRef<IVekBrowseContext> c = b->GetBrowseContext();
  return c ? FindDataSourceByName(c->GetCode()) : nullptr;
}

// The one test of whether an export can run now: it has a data set, its binding names a registered
// source, and that source is enabled.
bool TmdlRTDE::IsPublisherAccessible(TRtdPublisher* Publisher) {
  if (!Publisher || !Publisher->DataSet()) return false;
  TRTDEDataSource* s = FindDataSourceByName(Publisher->DataSet()->Binding());
  return s && s->GetEnabled();
}

// ---- actions -------------------------------------------------------------------------------------------

IVekBrowser* TmdlRTDE::ManagerBrowser() {
  IVekBrowser* b = Host()->GetActiveBrowser();
  if (!b) return nullptr;
  IRef<IVekBrowseContext> c = b->GetBrowseContext();
  // The manager window is recognised by its context code equalling the action's name, so renaming
  // RTDEManager affects this test.
  return c && c->GetCode() == RTDEManager->Name() ? b : nullptr;
}

// Gives the rows an action works on: the selection if there is one, otherwise the current row.
// With three rows selected and the cursor on a fourth, only the three are returned.
std::vector<TVekRecord*> TmdlRTDE::ActionRows() {
  std::vector<TVekRecord*> rows;
  IVekBrowser* b = Host()->GetActiveBrowser();
  if (!b) return rows;
  if (TVekGridBookmarks* sel = b->GetSelection(); sel && sel->Count() > 0) {
    for (int i = 0; i < sel->Count(); ++i)
      if (TVekRecord* r = sel->GetItem(i)) rows.push_back(r);
    // in view order, so questions and work follow the window
    if (TVekView* v = b->GetDataSet())
      std::stable_sort(rows.begin(), rows.end(),
                       [v](TVekRecord* a, TVekRecord* c) { return v->IndexOf(a) < v->IndexOf(c); });
  } else if (TVekRecord* r = b->GetCurrent()) {
    rows.push_back(r);
  }
  return rows;
}

// Creates an export or changes the current one through the wizard. When creating, a code is taken
// up front and given back with RecycleCode if no publisher comes of it. A cancelled wizard leaves
// an existing export's settings untouched.
void TmdlRTDE::RTDEConfigureExecute(QObject* Sender) {
  if (!fManager) return;
  // Must be read before GenerateCode moves the counter. It is true only while no export was ever
  // made, and then both export windows are opened at the end.
  const bool first = fManager->Publishers().empty() && fManager->NextCode() == 0;
  const bool create = Sender == RTDECreate;
  std::string binding, code;
  TRtdPublisher* publisher = nullptr;
  TVekRecord* row = nullptr;
  TRtdDataset* dataset = nullptr;
  if (create) {
    if (TRTDEDataSource* s = GetCurrentDataSource()) binding = s->Name();
    code = fManager->GenerateCode();
  } else {
    IVekBrowser* b = ManagerBrowser();
    if (!b) return;
    row = b->GetCurrent();
    publisher = PublisherByRecord(row);
    if (!publisher) return;
    code = publisher->Code;
    dataset = publisher->DataSet();
  }
  std::unique_ptr<TRealTimeExportWizard> wizard;
  bool timerWasOn = false;
  try {
    wizard = std::make_unique<TRealTimeExportWizard>(fManager.get(), dataset, publisher);
  } catch (...) {
    if (create) fManager->RecycleCode();
    throw;
  }
  // The publisher's timer rests while its settings are being edited, and gets its old state back
  // if the wizard is cancelled or raises.
  if (publisher && publisher->Timer()) {
    timerWasOn = publisher->Timer()->Enabled();
    publisher->Timer()->SetEnabled(false);
  }
  wizard->Sources().Clear();
  // Only sources that can be exported now are offered.
  for (auto& s : fDataSources)
    if (s->GetEnabled()) wizard->Sources().Add(s->GetCaption(), s->Name());
  wizard->SetHelpContext(20710);
  wizard->SetCode(code);
  // A new export takes the active window's source, or an empty binding when that window has none;
  // an existing export keeps its own.
  wizard->SetBinding(binding.empty() && dataset ? dataset->Binding() : binding);
  bool done = false;
  try {
    done = ExecuteWizard(*wizard);
  } catch (...) {
    if (create)
      fManager->RecycleCode();
    else if (publisher->Timer())
      publisher->Timer()->SetEnabled(timerWasOn);
    throw;
  }
  if (!done) {
    if (create)
      fManager->RecycleCode();
    else if (publisher->Timer())
      publisher->Timer()->SetEnabled(timerWasOn);
    return;
  }
  if (wizard->Modified()) {
    if (create) {
      TRtdPublisherClass cls = TRtdPublisherFactory::Instance().GetClass(wizard->Publisher());
      if (!cls) {
        fManager->RecycleCode();
        throw Exception(Format("Unknown export type: %s", {wizard->Publisher()}));
      }
      try {
        publisher = cls(fManager.get(), wizard->GetBinding());
      } catch (...) {
        fManager->RecycleCode();
        throw;
      }
      // The code is the row's key, so it must be set before SavePublisher writes NUMBER.
      publisher->Code = code;
      HookPublisher(publisher);
    } else {
      // A running export is stopped before new settings are put in; StartNow decides below whether
      // it runs again.
      publisher->Shutdown();
    }
    if (wizard->Settings()) publisher->SetSettings(*wizard->Settings());
    publisher->SetAutoStart(wizard->AutoStart());
    publisher->AutoDelay = wizard->AutoDelay();
    // Saved before Activate, so that the start finds a row to report into.
    SavePublisher(publisher, row);
    if (first) RTDEManager->Execute();
    if (wizard->StartNow()) publisher->Activate(true);
    RegisterEventLogSignal();
    if (first) RTDEEventLog->Execute();
  } else if (publisher) {
    publisher->SetAutoStart(wizard->AutoStart());
    publisher->AutoDelay = wizard->AutoDelay();
    SavePublisher(publisher, row);
    const bool running = publisher->Status() == stActive;
    // With unchanged settings the export is touched only if its state differs from the wish:
    // running with StartNow off stops it, running with StartNow on goes on undisturbed.
    if (running != wizard->StartNow()) {
      if (running)
        publisher->Shutdown();
      else
        publisher->Activate(true);
    }
  } else if (create) {
    fManager->RecycleCode(); // nothing was made of the code
  }
}

void TmdlRTDE::RTDEActivateExecute(QObject* Sender) {
  TBusyCursor busy;
  // The rows are collected once before the loop, and one whose publisher is gone is passed over.
  for (TVekRecord* r : ActionRows())
    if (TRtdPublisher* p = PublisherByRecord(r)) {
      if (Sender == RTDEActivate)
        p->Activate(true);
      else
        p->Shutdown();
    }
}

void TmdlRTDE::RTDEDeleteExecute() {
  std::vector<TVekRecord*> rows = ActionRows();
  if (rows.empty()) return;
  const int n = int(rows.size());
  const std::string text = Format(Pluralize(DeleteQuery, n), {n});
  // No is the default button, so a careless Enter deletes nothing.
  if (MessageDlg(nullptr, text, mtConfirmation, {mrYes, mrNo}, 0, mrNo) != mrYes) return;
  TBusyCursor busy;
  // rows can go with their publishers' state changes: work on codes
  std::vector<std::string> codes;
  for (TVekRecord* r : rows)
    codes.push_back(VarToStrDef(r->ValueN("NUMBER"), ""));
  for (const std::string& code : codes) {
    if (fManager)
      if (TRtdPublisher* p = fManager->Find(code)) {
        TRtdPublisher::Free(p);
        // After Free the pointer serves only to tell which publisher went.
        PublisherFreed(p);
      }
    // The row is looked up afresh, as earlier deletions may have moved it. It is removed even when
    // no publisher had its code.
    if (TVekView* v = fHandler.View()) {
      int32_t i = v->Find({Variant(code)});
      if (i >= 0) v->Records()[i]->Delete();
    }
  }
}

void TmdlRTDE::RTDELogClearExecute() {
  if (MessageDlg(nullptr, ClearLogQuery, mtConfirmation, {mrYes, mrNo}, 0, mrNo) != mrYes) return;
  Table("SYS_RTDELOG")->Clear();
  // The signals refer to log entries, so they are cleared together with the log.
  if (ISignalManager* s = Host()->GetSignalManager()) s->ClearEvents(RTDEEventLog);
}

void TmdlRTDE::RTDEDisplayExecute() {
  IVekBrowser* b = Host()->GetActiveBrowser();
  if (!b) return;
  if (TVekRecord* r = b->GetCurrent()) TdlgViewRTDE::Instance()->Display(r, true);
}

void TmdlRTDE::ExportConfiguration(const std::string& FileName) {
  IRef<IXmlDocument> doc = CreateXmlDocument("RTDE", "1.0");
  // Writes the same content as the profile's "RTDE" element. Without a manager the file still gets
  // its root, and importing it adds nothing.
  if (fManager) fManager->Save(doc->DocumentElement().get());
  doc->Save(FileName);
}

// Adds the file's exports to the present ones and replaces none. An export of unknown type is
// skipped, and one that fails is freed while the rest go on, so a partly usable file still brings
// in what it can.
void TmdlRTDE::ImportConfiguration(const std::string& FileName) {
  IRef<IXmlDocument> doc = LoadXmlDocument(FileName);
  IRef<IXmlElement> root = doc ? doc->DocumentElement() : IRef<IXmlElement>();
  if (!root || root->NodeName() != "RTDE")
    throw Exception(Translation("InvalidImport", "Invalid configuration file"));
  IRef<IXmlNodeList> items = root->SelectChildren("publisher");
  if (!items || items->Count() == 0 || !fManager) return;
  if (fManager->Publishers().empty()) RegisterEventLogSignal();
  for (int i = 0, n = items->Count(); i < n; ++i) {
    IRef<IXmlElement> e = items->Element(i);
    if (!e) continue;
    TRtdPublisherClass cls = TRtdPublisherFactory::Instance().GetClass(e->GetAttr("name"));
    if (!cls) continue;
    TRtdPublisher* p = nullptr;
    try {
      p = cls(fManager.get(), e->GetAttr("dataset"));
      p->Load(e.get());
      // An imported export does not begin to run by its timer.
      p->Timer()->SetEnabled(false);
      // The code from the file is dropped for a new one, since an existing export may already use
      // it.
      p->Code = fManager->GenerateCode();
      // Checked before hooking and saving, so invalid settings leave neither a row nor a log
      // entry.
      if (!p->GetSettings()->Valid()) throw Exception("Invalid export settings");
      HookPublisher(p);
      SavePublisher(p, nullptr);
    } catch (...) {
      TRtdPublisher::Free(p);
      PublisherFreed(p);
    }
  }
}

void TmdlRTDE::RTDEConfigExportExecute() {
  TVornaSaveDialog d;
  d.Title = SaveDialogTitle;
  d.Filter = SaveDialogFilter;
  d.DefaultExt = "xml";
  if (d.Execute()) ExportConfiguration(d.FileName);
}

void TmdlRTDE::RTDEConfigImportExecute() {
  TVornaOpenDialog d;
  d.Title = OpenDialogTitle;
  d.Filter = OpenDialogFilter;
  d.DefaultExt = "xml";
  d.Options = OpenOption(ofHideReadOnly) | OpenOption(ofPathMustExist) | OpenOption(ofFileMustExist) |
              OpenOption(ofEnableSizing);
  if (d.Execute()) ImportConfiguration(d.FileName);
}

void TmdlRTDE::RTDEConfigureUpdate() {
  // The source must be available as well, because the wizard lists only enabled sources and could
  // not offer this export's own.
  IVekBrowser* b = fIsReady ? ManagerBrowser() : nullptr;
  RTDEConfigure->SetEnabled(b && SingleRecOpEnabled(b, true) &&
                            IsPublisherAccessible(PublisherByRecord(b->GetCurrent())));
}

// Start is offered only if none of the chosen rows is active, and pause only if all are. One
// unavailable source disables either action.
void TmdlRTDE::RTDEActivateUpdate(QObject* Sender) {
  auto* action = static_cast<TVekSimpleAction*>(Sender);
  bool enable = false;
  if (IVekBrowser* b = ManagerBrowser(); b && b->GetCurrent()) {
    std::vector<TVekRecord*> rows = ActionRows();
    enable = !rows.empty();
    for (TVekRecord* r : rows) {
      TRtdPublisher* p = PublisherByRecord(r);
      const bool active = VarToStrDef(r->ValueN("STATUS"), "") == "A";
      // For pause the right side is true, so a failed row (active false) differs and disables it;
      // for start an active row does the same. A mixed selection disables both.
      if (!p || !IsPublisherAccessible(p) || active != (action == RTDEShutdown)) {
        enable = false;
        break;
      }
    }
  }
  action->SetEnabled(enable);
}

void TmdlRTDE::RTDEDeleteUpdate() {
  IVekBrowser* b = ManagerBrowser();
  // Unlike start and configure this does not ask for the source, so an export whose table is gone
  // can still be deleted.
  RTDEDelete->SetEnabled(b && MultiRecOpEnabled(b, true));
}

void TmdlRTDE::RTDEConfigExportUpdate() {
  RTDEConfigExport->SetEnabled(fIsReady && fManager && !fManager->Publishers().empty());
}

void TmdlRTDE::RTDEManagerFormat(TCanvas& Canvas, TVekRecord* Row, uint32_t States) {
  if (!Row) return;
  const auto has = [States](TVornaDrawState s) { return (States & (1u << s)) != 0; };
  // The state colours go only to rows flagged for highlighting.
  if (Row->RowFlags().Contains(rfHighlight)) {
    const std::string status = VarToStrDef(Row->ValueN("STATUS"), "");
    // "F" is at place 2 in "CAF" and picks the third colour, Failed. An empty or unknown status
    // picks none.
    const size_t i = status.empty() ? std::string::npos : std::string("CAF").find(status[0]);
    if (i != std::string::npos && int(i) < RTDEManager->Colors().Count())
      ApplyColors(Canvas, *RTDEManager->Colors().Items(int(i)));
  }
  // Rows whose export cannot run now get another font colour; disabled and focused rows keep
  // theirs.
  if (!has(vekDisable) && !has(vekFocused) && !IsPublisherAccessible(PublisherByRecord(Row)))
    Canvas.Font().SetColor(Emphasize(Canvas.Font().Color(), TColor(8421504)));
}
