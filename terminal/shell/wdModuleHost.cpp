/*
 * Tells the action modules whether an action is accessible, asking the nearest main form among the
 * owner and its parents, and whether it is enabled, asking the module's own function.
 */
#include "terminal/shell/wdModuleHost.h"

#include "grid/action/VekAction.h"
#include "terminal/shell/wdBaseMainForm.h"
#include "terminal/shell/wdToolbarCustomize.h"

bool MainActionAccessible(QObject* Owner, TVekContextAction* Action) {
  for (QObject* o = Owner; o; o = o->parent())
    if (auto* main = dynamic_cast<TfmBaseMain*>(o)) return main->ActionAccessible(Action);
  return Action && ToolbarActionAccessible(Action, mktAnything, 0);
}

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
  // Undecided leaves Handled false and the action's state untouched.
  if (!decided) return;
  a->SetEnabled(enabled);
  Handled = true;
}
