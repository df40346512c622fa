/*
 * Implements the common base of the action modules, which owns an action list and leaves the
 * decisions about actions to its host. The constructor requires an owner that is such a host and
 * wires the list's update event to ActionsUpdate. From there the host gets the action together
 * with a callback into the module's own ActionEnabled. Loaded translates the module once its
 * components exist.
 */
#include "terminal/foundation/wdBaseActionsModule.h"

#include "base/ActnList.h"
#include "base/wdBaseForm.h"
#include "grid/action/VekAction.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "terminal/foundation/wdLogging.h"

namespace {
// Called in the initializer ahead of the TDataModule base, so a wrong owner raises before any part
// of the module is built. A null owner raises too, because the cast then gives null.
IActionsModuleHost* HostOf(QObject* owner) {
  Logger().Send(LOG_LEVEL_TRACE, std::string("Create"));
  auto* host = dynamic_cast<IActionsModuleHost*>(owner);
  if (!host) throw EInvalidCast("Owner MUST implement IActionsModuleHost");
  return host;
}
} // namespace

TmdlBaseActions::TmdlBaseActions(QObject* AOwner, std::string ClassName)
    : TDataModule((HostOf(AOwner), AOwner)),
      TWidgetPublished(this, {"TObject", "TPersistent", "TComponent", "TDataModule", "TmdlBaseActions"}),
      fClassName(std::move(ClassName)), fHost(dynamic_cast<IActionsModuleHost*>(AOwner)) {
  if (fClassName != "TmdlBaseActions") AddClassName(fClassName);
  setObjectName(QString::fromStdString(ModuleID()));
  fActions = new TActionList(this);
  fActions->setObjectName("Actions");
  fActions->OnUpdate = [this](TVekCustomAction* a, bool& handled) { ActionsUpdate(a, handled); };
}

TmdlBaseActions::~TmdlBaseActions() = default;

void TmdlBaseActions::Loaded() {
  // The flag is set before Localize runs, so a repeated or nested call does nothing.
  if (fLoaded) return;
  fLoaded = true;
  Localize();
}

void TmdlBaseActions::Localize() {
  LocalizeContainer(*this, "TDataModule");
}

bool TmdlBaseActions::ActionEnabled(TVekContextAction*, bool& Handled) {
  Handled = false;
  return false;
}

void TmdlBaseActions::HandleBroadcast(TBroadcast*) {}

std::string TmdlBaseActions::ModuleID() const {
  // "TmdlCharts" gives "Charts". A name without the prefix is returned whole.
  if (fClassName.size() >= 4 && SameText(fClassName.substr(0, 4), "Tmdl")) return fClassName.substr(4);
  return fClassName;
}

void TmdlBaseActions::ActionsUpdate(TVekCustomAction* Action, bool& Handled) {
  // ActionEnabled is virtual, so the callback reaches the answer of the derived module, and the
  // host decides when to ask for it.
  fHost->ContextActionUpdate(
      Action, [this](TVekContextAction* a, bool& h) { return ActionEnabled(a, h); }, Handled);
}

bool TmdlBaseActions::ActionAccessible(TVekContextAction* Action) {
  return fHost->ActionAccessible(Action);
}

bool TmdlBaseActions::IsAdministrator() {
  return fHost->IsAdministrator();
}

TVekStore* TmdlBaseActions::GetMainStore() {
  return fHost->GetMainStore();
}

void TmdlBaseActions::VekExecuteActionUpdate(QObject* Sender) {
  fHost->VekExecuteActionUpdate(Sender);
}
