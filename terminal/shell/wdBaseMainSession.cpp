// The main window's logon, session, offline mode and quit.
#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QToolBar>

#include "controls/taskdialogs/TaskDialogs.h"
#include "platform/rtl/Exception.h"
#include "platform/vcl/Application.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/foundation/wdModalForms.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/ngLogonDialog.h"
#include "terminal/shell/wdBaseMainForm.h"
#include "terminal/foundation/wdRelations.h"
#include "terminal/shell/wdKeyMapEdit.h"
#include "terminal/shell/wdMDI.h"
#include "terminal/shell/wdProgress.h"
#include "terminal/sources/ngResource.h"
#include "terminal/sources/ngResourceManager.h"
#include "terminal/windows/ngAvkExplorer.h"
#include "base/wdShader.h"
#include "platform/rtl/ScopeGuard.h"

namespace {
void Trace(const std::string& text) {
  Logger().Send(LOG_LEVEL_TRACE, "TfmBaseMain." + text);
}
} // namespace

// Sender tells a user's request from a logon without one. With a null Sender the options are
// folded away, and a dialog that is not accepted ends in DisconnectExecute instead of leaving the
// state as it was.
void TfmBaseMain::ConnectExecute(QObject* Sender) {
  Logger().Category(vlcConnecting);
  Trace("ConnectExecute");
  // Leaves before any dialog is made, so a pending restart for a new language never starts a
  // connection.
  if (LanguageChangeCausesRestart()) return;
  TdlgNGLogon* dialog = NGLogonDialog(true);
  if (!dialog) return;
  if (Sender) {
    dialog->OptionsPanel->setFixedHeight(70);
  } else {
    // The click toggles, so it is sent only while the options are showing; an unconditional click
    // would unfold a panel that is already hidden.
    if (!dialog->OptionsHidden()) dialog->OptionsButton->click();
    dialog->OptionsPanel->setFixedHeight(0);
  }
  Logger().Send(LOG_LEVEL_INFO, "Logon Dialog Show");
  // The order matters: a result already set wins, then the program's parameters, and the dialog
  // appears only when neither has accepted. Each step is skipped once an earlier one is true.
  const bool accepted = dialog->ModalResult() == mrOk || dialog->UpdateFromParamStr() || dialog->ShowModal() == mrOk;
  if (accepted) {
    TNGGlobals* globals = Settings().GetGlobals();
    std::string password = dialog->edPassword->text().toStdString();
    std::string user = dialog->cbUser->currentText().toStdString();
    if (!user.empty()) globals->LastUser = user;
    if (!password.empty()) globals->LastPass = password;
    // The name and password are blanked after LastUser and LastPass were stored, so an anonymous
    // logon does not wipe the remembered ones.
    if (dialog->rbAnonymous->isChecked()) {
      user.clear();
      password.clear();
    }
    if (TNGConnection* profile = dialog->SelectedProfile()) globals->Connections().InitCurrent(profile);
    LastUsedLayout = !dialog->NoLayout->isChecked();
    globals->SavePass = dialog->SavePassword->isChecked();
    fLastRefreshErrorTime = 0;
    if (!fDataSource) {
      // a window without sources (a test's): the logon has nothing to connect
      Logger().Send(LOG_LEVEL_WARNING, "No data manager: nothing to connect");
    } else {
      fDataSource->SetUseCacheData(!dialog->NoCache->isChecked());
      // Success here only moves the window to isInitializing. The session itself opens later, when
      // InitializationDone runs.
      if (fDataSource->Connect(user, password)) {
        Logger().Category(vlcWorking);
        SetInitState(isInitializing);
      } else {
        MessageDlg(this, Translator().Translate("BaseMain", "ConnectFailed", "Failed to establish connection."), mtError, {mrOk});
      }
    }
    // Without this reset, a later call that gets the same dialog would find the old mrOk and
    // connect again without showing it.
    dialog->SetModalResult(mrNone);
  } else if (!Sender) {
    DisconnectExecute(nullptr);
  }
  ColorizeSysTime();
  UpdateSessionActions();
}

// For a source that is open or in transition this only asks for the disconnect; the window's own
// cleanup follows from OnVornaStateChanged. In other states the one thing left to end is offline
// mode. A missing source counts as sdsClose, which keeps the null pointer out of the first branch.
void TfmBaseMain::DisconnectExecute(QObject* Sender) {
  Logger().Category(vlcDisconnecting);
  Trace("DisconnectExecute");
  Logger().Send(LOG_LEVEL_INFO, "AVK Client befor Disconnect Was Connected",
                fDataSource && fDataSource->ClientConnected() ? "True" : "False");
  const TShellDataState state = fDataSource ? fDataSource->State() : sdsClose;
  if (state == sdsOpen || state == sdsConnecting || state == sdsDisconnecting)
    fDataSource->Disconnect(true, Sender == nullptr, false);
  else
    CloseOfflineMode();
  UpdateSessionActions();
}

// Logout stays enabled offline because DisconnectExecute is also the way out of offline mode,
// while Login waits until that mode is closed. vcsConnected implies a data source, hence the
// unchecked access in the Logout condition.
void TfmBaseMain::UpdateSessionActions() {
  const TVornaClientState client = fDataSource ? fDataSource->ClientState() : vcsDisconnected;
  if (QAction* login = Action("Login")) login->setEnabled(client == vcsDisconnected && !fOfflineMode);
  if (QAction* logout = Action("Logout"))
    logout->setEnabled((client == vcsConnected && fDataSource->ClientConnected() && fInitState == isInitialized) || fOfflineMode);
  GrantActionPermissions();
}

void TfmBaseMain::OnVornaStateChanged(TVornaClientState State, bool WithTask) {
  Trace("OnVornaStateChanged");
  UpdateTEState();
  switch (State) {
  case vcsDisconnected:
    if (fSignalManager) fSignalManager->ClearEvents();
    if (SignalsMenu) SignalsMenu->menuAction()->setEnabled(false);
    SetInitState(isNone);
    // An open session ends in one of two ways. With a task or a pending quit it is closed now;
    // otherwise its windows stay and the window goes offline until CloseOfflineMode. The flag is
    // cleared first, so a repeated vcsDisconnected does not come this way again.
    if (fSessionOpened) {
      fSessionOpened = false;
      if (WithTask || fQuitPending) {
        CloseVornaSession(!WithTask);
      } else {
        fOfflineMode = true;
        CancelModalForms(true, false);
      }
    } else if (fQuitPending) {
      fSecurityConfig.reset();
      fAppClosed = true;
    } else {
      fSecurityConfig.reset();
      CancelModalForms(false, true);
    }
    break;
  case vcsConnected:
    // A connection that completes after the user chose to quit is dropped at once; the resulting
    // vcsDisconnected then finishes the quit.
    if (fQuitPending && fDataSource) fDataSource->Disconnect(true, false, false);
    if (SignalsMenu) SignalsMenu->menuAction()->setEnabled(true);
    break;
  default:
    SetInitState(isInitializing);
  }
  UpdateSessionActions();
}

// Turns a finished initialization into an open session. The early return keeps a repeated call
// from opening it twice. If opening throws, the connection is dropped; EAbort does so silently,
// other exceptions are also shown.
void TfmBaseMain::InitializationDone() {
  if (fInitState == isInitialized) return;
  FreeLogonDialog();
  AppStartTime = Now();
  SetInitState(isInitialized);
  if (fStatusIndicator) fStatusIndicator->SetStatusText("");
  try {
    StartVornaSession();
  } catch (const std::exception& e) {
    // fSessionOpened is set last in StartVornaSession, so after a failure there the disconnect is
    // handled as one without a session, not as a switch to offline mode.
    DisconnectExecute(nullptr);
    const auto* rtl = dynamic_cast<const Exception*>(&e);
    if (!dynamic_cast<const EAbort*>(&e))
      TaskDialog(this, Application().Title(), e.what(), {mrClose}, {}, nullptr, nullptr,
                 "TESKSessionOpened() raised " + std::string(rtl ? rtl->ClassName() : "Exception") + " exception.", {},
                 TDialogIcon(mtError));
  }
  UpdateSessionActions();
}

void TfmBaseMain::StartVornaSession() {
  Trace("StartVornaSession");
  fBrdMgr->Broadcast(new TBroadcast(irInitializeDataHandlers), true);
  {
    // the entries are recomputed once, when the session's own have been added
    TSignalManager* held = fSignalManager.get();
    if (held) held->BeginUpdate();
    // The guard ends the update on an exception too; otherwise the signal manager would stay
    // locked after a failed opening.
    auto end = Finally([held] {
      if (held) held->EndUpdate();
    });
    VornaSessionOpened();
  }
  fBrdMgr->Broadcast(new TBroadcast(irVornaSessionOpened), true);
  // Both flags are set only when everything before them has succeeded. VornaSessionClosed
  // therefore never saves a half-opened session over the stored profile.
  fSessionOpened = true;
  fSessionToSave = true;
}

void TfmBaseMain::VornaSessionOpened() {
  ModifyMainFormCaption(true);
  SetupSignals(false);
  PrepareDrawing();
  if (SheetsToolbar) SheetsToolbar->show();
  if (fToolbarManager) fToolbarManager->UpdateDefaults();
  if (SignalsToolbar) SignalsToolbar->show();
  LoadProfileValues();
  if (fDataSource && !fDataSource->UpToDate()) {
    fApplicationOutDated = true;
    // UpdateReminderTick counts from here, so the signal raised below is not repeated until the
    // count passes 1200.
    fUpdateReminderCount = 0;
    if (fSignalManager && UpdateReminderAction())
      fSignalManager->AppendEvent(UpdateReminderAction(), csJustText, nullptr, -1, spNone, true);
  }
}

namespace {

// Null when there is no profile or no document; LoadSnapping and SaveSnapping accept that and do
// nothing.
IRef<IXmlElement> ProfileRoot() {
  TNGProfile* profile = Settings().GetProfile();
  IRef<IXmlDocument> doc = profile ? profile->Document() : IRef<IXmlDocument>();
  return doc ? doc->DocumentElement() : IRef<IXmlElement>();
}

// The desktop's window snapping as the attributes of "Snapping"; a missing element changes nothing.
void LoadSnapping(TSnapping& Snap, const IRef<IXmlElement>& Root) {
  IRef<IXmlElement> e = Root ? Root->SelectChild("Snapping") : IRef<IXmlElement>();
  if (!e) return;
  // Each attribute falls back to the current value, so an element with only some attributes
  // changes only those.
  Snap.SetEnabled(e->GetBoolAttr("Enabled", Snap.Enabled()));
  Snap.FriendSnap = e->GetBoolAttr("FriendSnap", Snap.FriendSnap);
  Snap.ParentSnap = e->GetBoolAttr("ParentSnap", Snap.ParentSnap);
  Snap.SnapToGrid = e->GetBoolAttr("SnapToGrid", Snap.SnapToGrid);
  Snap.KeepInside = e->GetBoolAttr("KeepInside", Snap.KeepInside);
  // Only the three low bits are kept: a stored 9 (binary 1001) becomes 1.
  Snap.SnapKeys = TSnapKeys(e->GetIntAttr("SnapKeys", Snap.SnapKeys) & 7);
  auto location = [&](TLocation& l, const char* x, const char* y) {
    // Stored sizes are forced into 1..128 before narrowing to 32 bits: 0 becomes 1 and 500 becomes
    // 128.
    l.SetX(int32_t(std::clamp<int64_t>(e->GetIntAttr(x, l.X()), 1, 128)));
    l.SetY(int32_t(std::clamp<int64_t>(e->GetIntAttr(y, l.Y()), 1, 128)));
  };
  location(Snap.GridSize(), "GridX", "GridY");
  location(Snap.SnapSize(), "SnapX", "SnapY");
}

// Old attributes are removed first, so the element holds exactly what is written here. The names
// must match those LoadSnapping reads, or a value silently falls back.
void SaveSnapping(const TSnapping& Snap, const IRef<IXmlElement>& Root) {
  if (!Root) return;
  IRef<IXmlElement> e = Root->EnsureChild("Snapping");
  e->RemoveAttributes();
  e->SetBoolAttr("Enabled", Snap.Enabled());
  e->SetBoolAttr("FriendSnap", Snap.FriendSnap);
  e->SetBoolAttr("ParentSnap", Snap.ParentSnap);
  e->SetBoolAttr("SnapToGrid", Snap.SnapToGrid);
  e->SetBoolAttr("KeepInside", Snap.KeepInside);
  e->SetIntAttr("SnapKeys", Snap.SnapKeys);
  e->SetIntAttr("GridX", Snap.GridSize().X());
  e->SetIntAttr("GridY", Snap.GridSize().Y());
  e->SetIntAttr("SnapX", Snap.SnapSize().X());
  e->SetIntAttr("SnapY", Snap.SnapSize().Y());
}

} // namespace

void TfmBaseMain::LoadProfileValues() {
  Trace("LoadProfileValues");
  IRef<IXmlElement> root = ProfileRoot();
  if (fMDIManager) LoadSnapping(fMDIManager->Snapping(), root);
  // The list must be filled before a layout is loaded: LoadCheckMarks does nothing while it is
  // null, so tables opened by the layout would come up without their marks.
  fSecurityConfig = std::make_unique<TSecurityPropertyList>();
  fSecurityConfig->Load(root);
  if (LastUsedLayout)
    LoadSessionLayout(true);
  else
    LoadDefaultLayout();
  IRef<IXmlDocument> doc = Settings().GetProfile()->Document();
  if (doc) fBrdMgr->Broadcast(new TOperateProfileValuesBroadcast(doc->DocumentElement().get(), pvLoad), true);
  ApplyShaderSettings();
  // without a "KeyMap" the defaults are applied, so no hot key of an earlier profile stays
  if (fKeyMapManager) fKeyMapManager->Load(doc && doc->DocumentElement() ? doc->DocumentElement()->SelectChild("KeyMap") : nullptr);
}

void TfmBaseMain::ApplyShaderSettings() {
  TNGProfile* profile = Settings().GetProfile();
  // A negative life time becomes 0; cast to unsigned directly, -1 would turn into more than four
  // billion.
  if (fShaderManager && profile) fShaderManager->LifeTime = uint32_t(std::max(0, profile->ShaderSettings().LifeTime));
}

void TfmBaseMain::StatusIndicatorGetDataSourceState(bool& LongProcessing, int& State, std::string& Text) {
  LongProcessing = false;
  Text.clear();
  State = int(fDataSource ? fDataSource->ClientState() : vcsDisconnected);
}

// Runs while the session's windows are still open, since both the layout and the check marks are
// taken from them.
void TfmBaseMain::SaveProfileValues() {
  Trace("SaveProfileValues");
  SaveSessionLayout();
  IRef<IXmlElement> root = ProfileRoot();
  if (fMDIManager) SaveSnapping(fMDIManager->Snapping(), root);
  if (root) {
    // the marks of every securities table still open join those of the closed ones
    IRef<IXmlElement> secs = root->EnsureChild("Securities");
    secs->RemoveChildren();
    secs->RemoveAttributes();
    if (fSecurityConfig) {
      ResourceManager().ForEachResource<TAVKSecs>([this](TAVKSecs* r) {
        if (!r->Pseudo()) SaveTableCheckMarks(r);
      });
      fSecurityConfig->Save(secs);
    }
  }
  // From here on SaveTableCheckMarks does nothing, so tables closed after the save cannot touch
  // the list.
  fSecurityConfig.reset();
  if (IRef<IXmlDocument> doc = Settings().GetProfile()->Document()) {
    if (fKeyMapManager && doc->DocumentElement()) fKeyMapManager->Save(doc->DocumentElement()->EnsureChild("KeyMap"));
    fBrdMgr->Broadcast(new TOperateProfileValuesBroadcast(doc->DocumentElement().get(), pvSave), true);
  }
}

void TfmBaseMain::CloseVornaSession(bool AbnormalTermination) {
  Trace("CloseVornaSession");
  Logger().Send(LOG_LEVEL_INFO, "Close vorna Session with AbnormalTermination", AbnormalTermination ? "True" : "False");
  VornaSessionClosed(AbnormalTermination);
  if (fRelationsManager) fRelationsManager->ClearRelations();
  if (AbnormalTermination) {
    // The user ID is cleared only after VornaSessionClosed, which still writes to the profile.
    Settings().SetUserID("");
    // Asks the window to close again. FormCloseQuery now sees fQuitPending and agrees once the
    // client is disconnected.
    if (fQuitPending) close();
  }
}

void TfmBaseMain::VornaSessionClosed(bool) {
  Trace("VornaSessionClosed");
  fApplicationOutDated = false;
  if (fSignalManager) fSignalManager->DeleteEvent(UpdateReminderAction());
  // Saving comes before the session counts as closed; a second close finds nothing to save.
  if (fSessionToSave) SaveProfileValues();
  fSessionToSave = false;
  // Windows go after the save above and before drawing is released below, so none is closed with
  // its drawing resources already gone.
  CloseAllWindows(true);
  ModifyMainFormCaption(false);
  ReleaseDrawing();
  RestoreUIDefaults();
  if (SheetsToolbar) SheetsToolbar->hide();
  if (SignalsToolbar) SignalsToolbar->hide();
  fSessionOpened = false;
  Logger().Send(LOG_LEVEL_INFO, "Vorna Session Closed");
}

void TfmBaseMain::CloseOfflineMode() {
  Trace("CloseOfflineMode");
  if (!fOfflineMode) {
    Logger().Send(LOG_LEVEL_WARNING, "CloseOfLineMode Error: It Was not OffLine mode");
    return;
  }
  // Cleared first, so a nested call finds no offline mode and returns with the warning.
  fOfflineMode = false;
  CloseVornaSession(true);
}

bool TfmBaseMain::AllowedToOpenTables() {
  return fDataSource && fDataSource->ClientState() == vcsConnected && fInitState == isInitialized;
}

// Quitting while connected takes two passes. The first asks the user, starts the disconnect and
// refuses the close; the second comes from close() in CloseVornaSession and is answered by the
// fQuitPending line without asking again.
bool TfmBaseMain::FormCloseQuery() {
  Trace("FormCloseQuery");
  if (fQuitPending) return !fDataSource || fDataSource->ClientState() == vcsDisconnected;
  TNGGlobals* globals = Settings().GetGlobals();
  if (globals->ConfirmQuit && !fNoQuitQuestion) {
    bool dontAsk = false;
    const int answer = MessageDlg(this, Translator().Translate("Consts", "ConfirmQuit", "Are you sure you want to quit?"),
                                  mtConfirmation, {mrYes, mrNo}, 0, mrNo, &dontAsk);
    globals->ConfirmQuit = !dontAsk;
    if (answer != mrYes) return false;
  }
  Logger().Category(vlcFinalizing);
  // fQuitPending is still false here, so CloseVornaSession does not call close() from inside this
  // query.
  if (fOfflineMode) CloseOfflineMode();
  const TShellDataState state = fDataSource ? fDataSource->State() : sdsClose;
  if (state == sdsClose || state == sdsFail) return true;
  // Set before Disconnect, because OnVornaStateChanged reads it to choose between quitting and
  // going offline.
  fQuitPending = true;
  UpdateBusyCursor();
  fDataSource->Disconnect(true, false, true);
  return false;
}

// Without a loaded security list, as outside a session, the table keeps the marks it has.
void TfmBaseMain::LoadCheckMarks(TVekTable* Table) {
  if (fSecurityConfig && Table) fSecurityConfig->SetupSecTable(Table);
}

void TfmBaseMain::SaveTableCheckMarks(TAVKSecs* Resource) {
  if (fSecurityConfig && Resource && Resource->Built() && Resource->Table()) fSecurityConfig->Modify(Resource->Table());
}
