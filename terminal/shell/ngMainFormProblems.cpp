// TfmMain's handling of a markets tree that failed to load.
#include "controls/taskdialogs/TaskDialogs.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/shell/ngMainForm.h"
#include "terminal/shell/ngMainSources.h"
#include "terminal/sources/ngAVK.h"

namespace {

std::string MainConst(const char* key, const char* text) { return Translator().Translate("MainConst", key, text); }

const char* ReasonPhrase(int status) {
  switch (status) {
  case 401: return "Unauthorized";
  case 403: return "Forbidden";
  case 407: return "Proxy Authentication Required";
  default: return "";
  }
}

} // namespace

void TfmMain::PrepareProblemsInfo(int Kind, int HttpStatus, const std::string& Host, const std::string& URI,
                                  std::string& Caption, std::string& Text) {
  if (Kind == 0) {
    Caption = MainConst("ConnectionFailed", "Unable to establish connection with selected server.");
    if (HttpStatus == 200) {
      Text = MainConst("NoTree", "Failed to load resource tree. Try another host or connect later.");
    } else {
      Text = MainConst("HostNA", "Server is currently unavailable. Try another host or connect later.");
      // a translation may name the host
      if (size_t at = Text.find("%s"); at != std::string::npos) Text.replace(at, 2, Host);
    }
  } else {
    Caption = std::to_string(HttpStatus) + " " + ReasonPhrase(HttpStatus);
    while (!Caption.empty() && Caption.back() == ' ') Caption.pop_back();
    Text = MainConst("Relogon", "Failed to load resource tree. Try another host or connect later.");
  }
  Text += "\r\n\r\n(" + URI + ")";
  Logger().Send(LOG_LEVEL_INFO, Text);
}

void TfmMain::TreeFailed(int HttpStatus, const std::string& URI) {
  const bool authorised = HttpStatus != 401 && HttpStatus != 403 && HttpStatus != 407;
  const std::string host = Sources() ? Sources()->Client().httpHost() : std::string();
  std::string caption, text;
  PrepareProblemsInfo(authorised ? 0 : 1, HttpStatus, host, URI, caption, text);
  Logger().Send(LOG_LEVEL_WARNING, caption + ": " + text);
  bool logon = true;
  if (authorised) {
    MessageDlg(this, caption, mtError, {mrOk}, 0, 0, nullptr, text);
  } else {
    logon = MessageDlg(this, caption, mtError, {mrOk, mrCancel}, 0, 0, nullptr, text) != mrCancel;
    Logger().Send(LOG_LEVEL_WARNING, caption + ": " + text, logon ? "True" : "False");
  }
  // the failed adapter may have closed the manager already: then the logon follows from here
  if (!DataManager() || DataManager()->State() == sdsClose) {
    UpdateSessionActions();
    if (logon) ConnectExecute(nullptr);
    return;
  }
  SetNeedShowLogonDialog(logon);
  DisconnectExecute(logon ? nullptr : this);
}
