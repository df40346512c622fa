/*
 * Keeps ordered lists of actions that outlive the actions themselves. An entry registers its
 * action with the list's notifier, which listens to the object's destroyed signal and counts the
 * watches per object, so entries sharing an action share one connection. When an action dies, the
 * notifier forgets it and calls OnRemove, and the list turns the entries that used it into
 * separators. Unless the object dies first, a Watch is paired with one Release, so entries have to
 * go before the notifier does.
 */
#include "grid/action/VekGroup.h"

#include "grid/action/VekActionBase.h"

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

TRemoveNotifier::TRemoveNotifier() = default;

TRemoveNotifier::~TRemoveNotifier() {
  // The connected lambdas capture this, so a connection left behind would call into a freed
  // notifier.
  for (auto& [object, w] : fWatched) QObject::disconnect(w.Connection);
}

void TRemoveNotifier::Watch(QObject* object) {
  if (!object) return;
  TWatch& w = fWatched[object];
  // Only the first watch connects. With two entries on one action the count reaches 2; the first
  // Release leaves 1 and the connection stays.
  if (w.Count++ == 0)
    w.Connection = QObject::connect(object, &QObject::destroyed, [this, object] {
      auto it = fWatched.find(object);
      if (it == fWatched.end()) return;
      // Erased before the callback, so a Release made from within OnRemove finds no entry and
      // returns.
      fWatched.erase(it);
      if (OnRemove) OnRemove(object);
    });
}

void TRemoveNotifier::Release(QObject* object) {
  auto it = fWatched.find(object);
  if (it == fWatched.end()) return;
  if (--it->second.Count > 0) return;
  QObject::disconnect(it->second.Connection);
  fWatched.erase(it);
}

TVekActionItem::TVekActionItem(TCollection* collection) : TCollectionItem(collection) {}

TVekActionItem::~TVekActionItem() {
  // no change signal from an entry being freed
  if (TVekActionItems* items = Items(); items && fAction) items->Notifier().Release(fAction);
}

TVekActionItems* TVekActionItem::Items() const { return static_cast<TVekActionItems*>(Collection()); }

void TVekActionItem::SetAction(TVekCustomAction* value) {
  if (value == fAction) return;
  TVekActionItems* items = Items();
  if (items && fAction) items->Notifier().Release(fAction);
  fAction = value;
  if (items && fAction) items->Notifier().Watch(fAction);
  Changed(false);
}

void TVekActionItem::SetOptions(TVekActionOptions value) {
  if (value == fOptions) return;
  fOptions = value;
  Changed(false);
}

void TVekActionItem::AssignTo(TVekActionItem& target) const {
  target.SetAction(fAction);
  target.SetOptions(fOptions);
}

std::string TVekActionItem::DisplayName() const {
  if (!fAction) return "-";
  std::string name = fAction->Name();
  if (!name.empty()) return name;
  // the class name, as the platform's ClassName gives it
  int status = 0;
  // The demangled text is allocated with malloc and belongs to the caller. On failure the raw type
  // name is used, and free accepts the null pointer.
  char* d = abi::__cxa_demangle(typeid(*fAction).name(), nullptr, nullptr, &status);
  std::string r = status == 0 && d ? d : typeid(*fAction).name();
  std::free(d);
  return r;
}

TVekActionItems::TVekActionItems(void* owner)
    : TOwnedCollection(owner, [] { return std::make_unique<TVekActionItem>(); }),
      fNotifier(std::make_unique<TRemoveNotifier>()) {
  fNotifier->OnRemove = [this](QObject* o) { HandleRemove(o); };
}

TVekActionItems::~TVekActionItems() {
  // the entries let go of their actions while the notifier still exists
  fNotifier->OnRemove = nullptr;
  Clear();
}

TVekActionItem* TVekActionItems::Add(TVekCustomAction* action, TVekActionOptions options) {
  TVekActionItem* item = Add();
  item->SetAction(action);
  item->SetOptions(options);
  return item;
}

// A null action finds the first separator.
int TVekActionItems::IndexOf(const TVekCustomAction* action) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->Action() == action) return i;
  return -1;
}

TVekActionItem* TVekActionItems::FindItem(const TVekCustomAction* action) const {
  const int i = IndexOf(action);
  return i < 0 ? nullptr : Items(i);
}

void TVekActionItems::HandleRemove(QObject* object) {
  for (int i = 0; i < Count(); ++i) {
    TVekActionItem* item = Items(i);
    // The action's own destructor has already run here, so its pointer is only compared. The loop
    // goes on after a hit because several entries may hold the same action.
    if (static_cast<QObject*>(item->fAction) == object) {
      // the notifier has dropped the object already
      item->fAction = nullptr;
      Update(item);
    }
  }
}

void TVekActionItems::UpdateActions() {
  for (int i = 0; i < Count(); ++i)
    if (TVekCustomAction* a = Items(i)->Action()) a->Update();
}

void TVekActionItems::Assign(const TVekActionItems& source) {
  // Clear would otherwise empty the source before it is copied.
  if (&source == this) return;
  BeginUpdate();
  try {
    Clear();
    for (int i = 0; i < source.Count(); ++i) source.Items(i)->AssignTo(*Add());
  } catch (...) {
    // A failed copy keeps the entries added so far, but the update lock must still be released.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TVekActionItems::Update(TCollectionItem* item) {
  TOwnedCollection::Update(item);
  if (OnUpdate) OnUpdate(static_cast<TVekActionItem*>(item));
}

TVekActionGroup::TVekActionGroup(QObject* owner) : QObject(owner), fItems(std::make_unique<TVekActionItems>(this)) {}

TVekActionGroup::~TVekActionGroup() = default;
