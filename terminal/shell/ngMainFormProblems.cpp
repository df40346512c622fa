// TfmMain's handling of a markets tree that failed to load, and of link problems, which become signals.
#include "controls/taskdialogs/TaskDialogs.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/shell/ngMainForm.h"
#include "terminal/shell/ngMainSources.h"
#include "terminal/sources/ngAVK.h"
#include "grid/action/VekAction.Display.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/wdProgress.h"
#include "terminal/shell/wdSignals.h"

namespace {

std::string MainConst(const char* key, const char* text) { return Translator().Translate("MainConst", key, text); }

// These are the three statuses TreeFailed treats as a refused sign-on. A status added there
// without a phrase here would be captioned by its bare number.
const char* ReasonPhrase(int status) {
  switch (status) {
  case 401: return "Unauthorized";
  case 403: return "Forbidden";
  case 407: return "Proxy Authentication Required";
  default: return "";
  }
}

} // namespace

// Kind 0 means the tree failed without a refusal, any other Kind that the sign-on was refused.
// Caption and Text are pure outputs, overwritten on each path; Host is used only by the
// unavailable-server text.
void TfmMain::PrepareProblemsInfo(int Kind, int HttpStatus, const std::string& Host, const std::string& URI,
                                  std::string& Caption, std::string& Text) {
  if (Kind == 0) {
    Caption = MainConst("ConnectionFailed", "Unable to establish connection with selected server.");
    // A 200 means the server did answer, so the text blames the tree and not the host.
    if (HttpStatus == 200) {
      Text = MainConst("NoTree", "Failed to load resource tree. Try another host or connect later.");
    } else {
      Text = MainConst("HostNA", "Server is currently unavailable. Try another host or connect later.");
      // a translation may name the host
      if (size_t at = Text.find("%s"); at != std::string::npos) Text.replace(at, 2, Host);
    }
  } else {
    // 403 gives "403 Forbidden"; a status without a phrase leaves a trailing blank, which the loop
    // below strips.
    Caption = std::to_string(HttpStatus) + " " + ReasonPhrase(HttpStatus);
    while (!Caption.empty() && Caption.back() == ' ') Caption.pop_back();
    // a refused sign-on is the user's name or password, not the server
    Text = HttpStatus == 401
               ? MainConst("LogonRefused", "The user name or password was refused. Check them and log on again.")
               : MainConst("Relogon", "Failed to load resource tree. Try another host or connect later.");
  }
  Text += "\r\n\r\n(" + URI + ")";
  Logger().Send(LOG_LEVEL_INFO, Text);
}

// Builds the texts, lets the user answer the dialog, and only then looks at the data manager's
// state, since that decides who starts the next logon.
void TfmMain::TreeFailed(int HttpStatus, const std::string& URI) {
  // "Authorised" only means not refused: a 500 or a 200 with no tree counts too, and leads to Kind
  // 0.
  const bool authorised = HttpStatus != 401 && HttpStatus != 403 && HttpStatus != 407;
  const std::string host = Sources() ? Sources()->Client().httpHost() : std::string();
  std::string caption, text;
  PrepareProblemsInfo(authorised ? 0 : 1, HttpStatus, host, URI, caption, text);
  Logger().Send(LOG_LEVEL_WARNING, caption + ": " + text);
  bool logon = true;
  if (authorised) {
    MessageDlg(this, caption, mtError, {mrOk}, 0, 0, nullptr, text);
  } else {
    // Only Cancel declines a new logon. The branch above offers no choice, so there logon stays
    // true.
    logon = MessageDlg(this, caption, mtError, {mrOk, mrCancel}, 0, 0, nullptr, text) != mrCancel;
    Logger().Send(LOG_LEVEL_WARNING, caption + ": " + text, logon ? "True" : "False");
  }
  // the failed adapter may have closed the manager already: then the logon follows from here
  if (!DataManager() || DataManager()->State() == sdsClose) {
    // With no session left to close, no disconnect will run to bring up the logon, so it is
    // started directly, or left out after Cancel.
    UpdateSessionActions();
    if (logon) ConnectExecute(nullptr);
    return;
  }
  // The wish is stored before the disconnect starts, and the sender repeats it: null when a logon
  // should follow, this window when not.
  SetNeedShowLogonDialog(logon);
  DisconnectExecute(logon ? nullptr : this);
}

// ---- link problems as signals

void TfmMain::BindSignalActions() {
  // A name without a browse action is skipped silently. The handler is captured by value because
  // it must outlive this call.
  auto bind = [this](const char* name, void (TfmMain::*handler)()) {
    if (auto* a = dynamic_cast<TVekBrowseAction*>(Action(name)))
      a->OnExecute = [this, handler](QObject*, IVekContext*) { (this->*handler)(); };
  };
  bind("LinkError", &TfmMain::LinkErrorExecute);
  bind("LinkErrorZLK", &TfmMain::LinkErrorZLKExecute);
  bind("AutorizationErrorZLK", &TfmMain::AutorizationErrorZLKExecute);
}

// A plain entry at position 17, acknowledged only by its own action; signalled when new, or again when
// Repeat says so.
void TfmMain::SignalLinkProblem(const char* ActionName, bool Repeat) {
  auto* action = dynamic_cast<TVekBrowseAction*>(Action(ActionName));
  TSignalManager* sigs = SignalManager();
  if (!action || !sigs) return;
  sigs->ClearEvents(action);
  // AppendEvent must stay left of the ||: with Repeat first, a true Repeat would skip it and the
  // entry would never be added. With Repeat false, a second report while the entry still stands
  // signals nothing.
  if (sigs->AppendEvent(action, csJustText, nullptr, 17, spNone, false) || Repeat)
    sigs->SignalEvent(action, nullptr, false);
}

// Serves both the start and the end of a stall: it asks the data manager for the present state,
// and no data manager counts as not stalled.
void TfmMain::OnVornaProblems() {
  Logger().Send(LOG_LEVEL_TRACE, "TfmMain.OnVornaProblems");
  auto* action = dynamic_cast<TVekBrowseAction*>(Action("LinkError"));
  TSignalManager* sigs = SignalManager();
  if (sigs && action) sigs->ClearEvents(action);
  std::string text;
  if (DataManager() && DataManager()->Stalled()) {
    SignalLinkProblem("LinkError", Settings().GetGlobals()->LinkErrorRepeat);
    text = Translator().Translate("AvkConst", "Stalled", "Server connection problems...");
  } else if (sigs && action) {
    sigs->DeleteEvent(action);
  }
  // Without a stall the text is still empty here, which wipes an earlier stall message from the
  // indicator.
  if (StatusIndicator()) StatusIndicator()->SetStatusText(text);
  ColorizeSysTime();
}

void TfmMain::OnVornaProblems(const std::string& Problem) {
  Logger().Send(LOG_LEVEL_TRACE, "TfmMain.OnVornaProblems " + Problem);
  TSignalManager* sigs = SignalManager();
  if (!sigs) return;
  // "ZLK" withdraws both entries, while each failure adds its own and leaves the other standing.
  // Any other value is only logged.
  if (Problem == "ZLK") {
    for (const char* name : {"AutorizationErrorZLK", "LinkErrorZLK"})
      sigs->DeleteEvent(dynamic_cast<TVekBrowseAction*>(Action(name)));
  } else if (Problem == "ZLKAutorization") {
    SignalLinkProblem("AutorizationErrorZLK", false);
  } else if (Problem == "ZLKFail") {
    SignalLinkProblem("LinkErrorZLK", false);
  }
}

// ActionName picks the entry to remove, Key and ExpKey the translations of headline and
// explanation. The entry goes only after the dialog has returned, and the signal manager is
// fetched at that point rather than held across it.
void TfmMain::ShowSignalWarning(const char* ActionName, const char* Key, const char* Text, const char* ExpKey,
                                const char* Exp) {
  MessageDlg(this, MainConst(Key, Text), mtWarning, {mrOk}, 0, 0, nullptr, MainConst(ExpKey, Exp));
  if (TSignalManager* sigs = SignalManager())
    sigs->DeleteEvent(dynamic_cast<TVekBrowseAction*>(Action(ActionName)));
}

void TfmMain::LinkErrorExecute() {
  ShowSignalWarning("LinkError", "LinkError", "Unstable link with Tesk Exchange information server.", "LinkErrorExp",
                    "Most of queries queued during last minute failed. Table data may be out of date. Check internet "
                    "connection.");
}

void TfmMain::LinkErrorZLKExecute() {
  ShowSignalWarning("LinkErrorZLK", "LinkErrorZLK", "Link error with Tesk Exchange ZLK server.", "LinkErrorExpZLK",
                    "Connection with Tesk Exchange ZLK server failed. Check internet connection.");
}

// Runs when the user executes the action bound in BindSignalActions. Since the entry is then
// deleted, the next "ZLKAutorization" report counts as new and signals again, although it passes
// Repeat as false.
void TfmMain::AutorizationErrorZLKExecute() {
  ShowSignalWarning("AutorizationErrorZLK", "AutorizationErrorZLK", "Link error with Tesk Exchange ZLK server.",
                    "AutorizationErrorExpZLK", "Unable to establish connection with selected server.");
}
