#pragma once
// The main window as its action modules see it (IActionsModuleHost): the modules' owner, reading the
// window through links. Signal and shader managers set here take the place of the window's.
#include <QObject>

#include "controls/controls/MDI.h"
#include "terminal/foundation/wdInterfaces.h"
#include "terminal/shell/wdRTDEBridge.h"

// Whether the user's role may see and run a module's context action: the verdict of the main window the
// module's host belongs to (Owner or one of its parents), else of the access manager itself.
bool MainActionAccessible(QObject* Owner, TVekContextAction* Action);

class TMainModuleHost : public QObject,
                        public TComponentInterface,
                        public IActionsModuleHost,
                        public IVekHandler {
public:
  TMainModuleHost(QObject* Parent, TRTDEHostLinks Links);

  // Asks the module (Func); what it does not decide is left to the action's own update.
  void ContextActionUpdate(TVekCustomAction* Action, TActionEnabledFunc Func, bool& Handled) override;
  bool IsAdministrator() override { return false; }
  void VekExecuteActionUpdate(QObject*) override {}
  bool ActionAccessible(TVekContextAction* Action) override { return MainActionAccessible(parent(), Action); }
  IVekBrowser* GetActiveBrowser() override { return fLinks.ActiveBrowser ? fLinks.ActiveBrowser() : nullptr; }
  ISignalManager* GetSignalManager() override {
    return SignalManager ? SignalManager : fLinks.SignalManager ? fLinks.SignalManager() : nullptr;
  }
  IShaderManager* GetShaderManager() override {
    return ShaderManager ? ShaderManager : fLinks.ShaderManager ? fLinks.ShaderManager() : nullptr;
  }
  TBroardcastManager* GetBroadcastManager() override {
    return fLinks.BroadcastManager ? fLinks.BroadcastManager() : nullptr;
  }
  TVekStore* GetMainStore() override { return fLinks.MainStore ? fLinks.MainStore() : nullptr; }
  void UpdateStatusText(const std::string& Text) override {
    if (fLinks.StatusText) fLinks.StatusText(Text);
  }
  void SignalManagerBeginUpdate() override {}
  void NotifySettingsChanged() override {}
  // IVekHandler: the modules' browse actions open their windows on the desktop.
  void Prepare(IVekContext*) override {}
  void Execute(IVekContext* Context) override {
    if (fLinks.OpenWindow) fLinks.OpenWindow(Context);
  }

  const TRTDEHostLinks& Links() const { return fLinks; }
  ISignalManager* SignalManager = nullptr;
  IShaderManager* ShaderManager = nullptr;

private:
  TRTDEHostLinks fLinks;
};
