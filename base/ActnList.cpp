/*
 * Ties actions to the list that holds them. Add stores the list in a dynamic property on the
 * action, ListOf reads it back, and ActionListUpdate follows it to that list's OnUpdate handler.
 * The list owns no action: it keeps guarded pointers, and the ones gone null are swept out
 * whenever the list is counted, indexed or changed.
 */
#include "base/ActnList.h"

#include <algorithm>

#include <QVariant>

#include "grid/action/VekActionBase.h"

namespace {
const char* const ListProperty = "quellbarActionList";
} // namespace

TActionList::TActionList(QObject* Owner) : QObject(Owner) {}

TActionList* TActionList::ListOf(TVekCustomAction* Action) {
  if (!Action) return nullptr;
  return dynamic_cast<TActionList*>(Action->property(ListProperty).value<QObject*>());
}

bool ActionListUpdate(TVekCustomAction* Action) {
  TActionList* list = TActionList::ListOf(Action);
  return list && list->UpdateAction(Action);
}

void TActionList::Prune() const {
  std::erase_if(fActions, [](const QPointer<TVekCustomAction>& p) { return p.isNull(); });
}

void TActionList::Add(TVekCustomAction* Action) {
  Prune();
  if (Action && std::find(fActions.begin(), fActions.end(), Action) == fActions.end()) {
    fActions.emplace_back(Action);
    // An action carries one such property, so adding it to a second list makes ListOf name the
    // second, although the first still holds it.
    Action->setProperty(ListProperty, QVariant::fromValue(static_cast<QObject*>(this)));
  }
}

void TActionList::Remove(TVekCustomAction* Action) {
  // Cleared only while it names this list, so that a later list's claim on the action survives.
  if (Action && ListOf(Action) == this) Action->setProperty(ListProperty, QVariant());
  std::erase_if(fActions, [&](const QPointer<TVekCustomAction>& p) { return p.isNull() || p.data() == Action; });
}

int TActionList::Count() const {
  Prune();
  return int(fActions.size());
}

TVekCustomAction* TActionList::Actions(int Index) const {
  Prune();
  // A negative index turns into a huge size_t, so at() throws std::out_of_range for it as it does
  // for one past the end.
  return fActions.at(size_t(Index)).data();
}

bool TActionList::UpdateAction(TVekCustomAction* Action) {
  bool handled = false;
  if (OnUpdate) OnUpdate(Action, handled);
  return handled;
}
