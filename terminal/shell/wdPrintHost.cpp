/*
 * Hosts the printing module and ties a menu command to its print action. TImpl is the host object
 * the module is created on; it answers the module's questions through the links, and a link that
 * is not set yields null or a default. BindCommand copies the action's enabled state to the
 * command and runs the action when the command is triggered.
 */
#include "terminal/shell/wdPrintHost.h"
#include "terminal/shell/wdModuleHost.h"

#include <algorithm>

#include <QAction>
#include <QKeySequence>
#include <QObject>

#include "controls/controls/MDI.h"
#include "grid/action/VekAction.h"
#include "platform/rtl/Exception.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/foundation/wdInterfaces.h"
#include "terminal/shell/wdPrintableReportModule.h"

class TPrintHost::TImpl : public QObject,
                          public TComponentInterface,
                          public IActionsModuleHost,
                          public ISystemInfo,
                          public IOfflineActionsHost {
public:
  TImpl(QObject* owner, TPrintHostLinks links) : QObject(owner), Links(std::move(links)) {
    setObjectName("PrintHost");
  }

  // IActionsModuleHost: the module answers for its own action
  void ContextActionUpdate(TVekCustomAction*, TActionEnabledFunc, bool& Handled) override { Handled = false; }
  bool IsAdministrator() override { return false; }
  void VekExecuteActionUpdate(QObject*) override {}
  bool ActionAccessible(TVekContextAction* Action) override { return MainActionAccessible(parent(), Action); }
  IVekBrowser* GetActiveBrowser() override { return Links.ActiveBrowser ? Links.ActiveBrowser() : nullptr; }
  ISignalManager* GetSignalManager() override { return nullptr; }
  IShaderManager* GetShaderManager() override { return nullptr; }
  TBroardcastManager* GetBroadcastManager() override {
    return Links.BroadcastManager ? Links.BroadcastManager() : nullptr;
  }
  TVekStore* GetMainStore() override { return Links.MainStore ? Links.MainStore() : nullptr; }
  void UpdateStatusText(const std::string&) override {}
  void SignalManagerBeginUpdate() override {}
  void NotifySettingsChanged() override {}
  // A missing link and an unknown time both come out as 0 and fall back to the local clock.
  TDateTime SystemDateTime() override {
    const TDateTime t = Links.SystemDateTime ? Links.SystemDateTime() : 0;
    return t > 0 ? t : Now();
  }
  // Repeated requests for the same action are kept once, in the order of first arrival.
  void AddOfflineAction(TVekCustomAction* action) override {
    if (std::find(Offline.begin(), Offline.end(), action) == Offline.end()) Offline.push_back(action);
  }

  TPrintHostLinks Links;
  TmdlPrintableReport* Module = nullptr; // a child
  std::vector<TVekCustomAction*> Offline;
};

// When the constructor throws, the destructor does not run, so fImpl is deleted here by hand;
// otherwise it would stay behind as a child of the owner.
TPrintHost::TPrintHost(QObject* owner, TPrintHostLinks links) : fImpl(new TImpl(owner, std::move(links))) {
  try {
    fImpl->Module = CreateActionsModule<TmdlPrintableReport>(fImpl);
  } catch (...) {
    delete fImpl;
    throw;
  }
}

TPrintHost::~TPrintHost() {
  // The owner would delete fImpl as its child, so this object has to be destroyed before the
  // owner.
  delete fImpl; // and the module with it
}

TmdlPrintableReport* TPrintHost::Module() const {
  return fImpl->Module;
}

TVekCustomAction* TPrintHost::PrintAction() const {
  return fImpl->Module->PrintTable;
}

const std::vector<TVekCustomAction*>& TPrintHost::OfflineActions() const {
  return fImpl->Offline;
}

void TPrintHost::BindCommand(QAction* command) {
  if (!command) return;
  TVekCustomAction* print = fImpl->Module->PrintTable;
  command->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  // Brings the action's state up to date before it is copied, since the connection below reports
  // later changes only.
  print->Update();
  command->setEnabled(print->isEnabled());
  // the module's action is updated on idle; the command shows its state
  QObject::connect(print, &QAction::changed, command, [command, print] { command->setEnabled(print->isEnabled()); });
  // a failure (no logo, a file that cannot be written) goes to the application's error handler
  QObject::connect(command, &QAction::triggered, print, [print] {
    try {
      print->Execute();
    } catch (const EAbort&) {
    } catch (const Exception& e) {
      if (auto& handler = ApplicationOnException()) handler(nullptr, e);
    } catch (const std::exception& e) {
      if (auto& handler = ApplicationOnException()) handler(nullptr, Exception(e.what()));
    }
  });
}
