/*
 * Keeps raw pointers in an owned and a watched list, with one destroyed connection per object
 * serving both. Watch must run before an object is added and Unwatch after it is erased, because
 * both read the lists to see whether the connection exists or is still needed.
 */
#include "platform/vcl/OwnerList.h"

#include <algorithm>

namespace {
bool Erase(std::vector<QObject*>& v, const QObject* o) {
  auto it = std::find(v.begin(), v.end(), o);
  if (it == v.end()) return false;
  v.erase(it);
  return true;
}
bool Holds(const std::vector<QObject*>& v, const QObject* o) {
  return std::find(v.begin(), v.end(), o) != v.end();
}
} // namespace

TOwnerList::TOwnerList() : fContext(std::make_unique<QObject>()) {}

TOwnerList::~TOwnerList() {
  // Cleared first, so objects dying during the teardown no longer reach the handler.
  OnFreeNotification = nullptr;
  DestroyComponents();
  // Ends the remaining connections, so watched objects that outlive the list do not call back into
  // it.
  fContext.reset();
}

void TOwnerList::Watch(QObject* o) {
  if (Holds(fOwned, o) || Holds(fWatched, o)) return;
  QObject::connect(o, &QObject::destroyed, fContext.get(), [this](QObject* d) { Destroyed(d); });
}

void TOwnerList::Unwatch(QObject* o) {
  if (!Holds(fOwned, o) && !Holds(fWatched, o)) QObject::disconnect(o, nullptr, fContext.get(), nullptr);
}

void TOwnerList::Insert(QObject* object) {
  if (!object || Holds(fOwned, object)) return;
  Watch(object);
  fOwned.push_back(object);
}

void TOwnerList::Remove(QObject* object) {
  if (Erase(fOwned, object)) Unwatch(object);
}

bool TOwnerList::Owns(const QObject* object) const {
  return Holds(fOwned, object);
}

QObject* TOwnerList::FindComponent(const std::string& name) const {
  QString n = QString::fromUtf8(name);
  for (QObject* o : fOwned)
    if (o->objectName().compare(n, Qt::CaseInsensitive) == 0) return o;
  return nullptr;
}

void TOwnerList::DestroyComponents() {
  while (!fOwned.empty()) {
    QObject* o = fOwned.back();
    // Taken off before the delete, and the list is read afresh on each pass, so a destructor that
    // frees other owned objects does not upset the loop.
    fOwned.pop_back();
    Unwatch(o);
    delete o;
  }
}

void TOwnerList::FreeNotification(QObject* object) {
  if (!object || Holds(fWatched, object)) return;
  Watch(object);
  fWatched.push_back(object);
}

void TOwnerList::RemoveFreeNotification(QObject* object) {
  if (Erase(fWatched, object)) Unwatch(object);
}

void TOwnerList::Destroyed(QObject* object) {
  bool known = Erase(fOwned, object);
  // Erase stands left of the || so that it also runs for an owned object; otherwise its pointer
  // would stay in fWatched.
  known = Erase(fWatched, object) || known;
  if (known && OnFreeNotification) OnFreeNotification(object);
}
