#pragma once
// The base of the terminal's action data modules: one action list ("Actions") that the main window hosts,
// broadcasts heard, translation after loading, and the host asked whether actions are enabled.
#include <string>

#include "base/WidgetPublished.h"
#include "base/wdScreen.h"
#include "terminal/foundation/wdBroadcastMgr.h"
#include "terminal/foundation/wdInterfaces.h"

class TActionList;
class TVekContextAction;
class TVekCustomAction;
class TVekStore;

class TmdlBaseActions : public TDataModule, public TWidgetPublished, public TComponentInterface,
                        public IBroadcastListener {
public:
  // Raises EInvalidCast "Owner MUST implement IActionsModuleHost" when AOwner does not. ClassName names the
  // derived class ("TmdlCharts"): the module's identifier, its translator section and its ListenerInfo.
  explicit TmdlBaseActions(QObject* AOwner, std::string ClassName = "TmdlBaseActions");
  ~TmdlBaseActions() override;

  // The inherited loading, then Localize; call once the derived module has made its components.
  virtual void Loaded();
  virtual void Localize();
  // Handled false and false: derived modules answer for their own actions.
  virtual bool ActionEnabled(TVekContextAction* Action, bool& Handled);
  virtual std::string GetModuleName() { return ModuleID(); }
  void HandleBroadcast(TBroadcast* Broadcast) override;
  std::string ListenerInfo() override { return fClassName; }

  // The class name without a leading "Tmdl" (any case).
  std::string ModuleID() const;
  const std::string& ClassName() const { return fClassName; }
  TActionList* Actions() const { return fActions; }
  IActionsModuleHost* Host() const { return fHost; }

  bool ActionAccessible(TVekContextAction* Action);
  bool IsAdministrator();
  TVekStore* GetMainStore();
  void VekExecuteActionUpdate(QObject* Sender);

protected:
  // The action list's update event.
  void ActionsUpdate(TVekCustomAction* Action, bool& Handled);

private:
  std::string fClassName;
  TActionList* fActions = nullptr;
  IActionsModuleHost* fHost = nullptr;
  bool fLoaded = false;
};

// Runs a made module's loading (what the platform's component streaming did); a failure frees it.
template <class T> T* LoadActionsModule(T* m) {
  try {
    m->Loaded();
  } catch (...) {
    delete m;
    throw;
  }
  return m;
}

// Makes a module and runs its loading.
template <class T, class... Args> T* CreateActionsModule(QObject* AOwner, Args&&... args) {
  return LoadActionsModule(new T(AOwner, std::forward<Args>(args)...));
}
