#include "terminal/shell/wdModuleHost.h"

#include "grid/action/VekAction.h"

TMainModuleHost::TMainModuleHost(QObject* Parent, TRTDEHostLinks Links)
    : QObject(Parent), fLinks(std::move(Links)) {
  setObjectName("ModuleHost");
}

void TMainModuleHost::ContextActionUpdate(TVekCustomAction* Action, TActionEnabledFunc Func, bool& Handled) {
  Handled = false;
  auto* a = dynamic_cast<TVekContextAction*>(Action);
  if (!a || !Func) return;
  bool decided = false;
  const bool enabled = Func(a, decided);
  if (!decided) return;
  a->SetEnabled(enabled);
  Handled = true;
}
