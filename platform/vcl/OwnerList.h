#pragma once
// An owner's explicit list of the objects it owns where owner and Qt parent differ, with the platform's
// free notification: the owner frees what it holds when it goes, forgets an object destroyed elsewhere,
// and tells OnFreeNotification about every watched object that is being destroyed.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

class TOwnerList {
public:
  TOwnerList();
  // Frees the owned objects, the last first.
  ~TOwnerList();
  TOwnerList(const TOwnerList&) = delete;
  TOwnerList& operator=(const TOwnerList&) = delete;

  // Takes ownership (and watches the object); a second insert does nothing.
  void Insert(QObject* object);
  // Gives ownership back without freeing (the object stays watched only if FreeNotification asked).
  void Remove(QObject* object);
  int Count() const { return int(fOwned.size()); }
  QObject* Component(int index) const { return fOwned.at(index); }
  bool Owns(const QObject* object) const;
  // The first owned object with this objectName (case-insensitive), or null.
  QObject* FindComponent(const std::string& name) const;
  // Frees every owned object, the last first.
  void DestroyComponents();

  // Watches an object that is not owned: OnFreeNotification runs when it is destroyed.
  void FreeNotification(QObject* object);
  void RemoveFreeNotification(QObject* object);

  // Called with an owned or watched object while it is being destroyed (its QObject part still valid,
  // its subclass already gone), after it has left the list.
  std::function<void(QObject*)> OnFreeNotification;

private:
  void Watch(QObject* object);
  void Unwatch(QObject* object);
  void Destroyed(QObject* object);
  std::unique_ptr<QObject> fContext; // the connections' receiver; they end with it
  std::vector<QObject*> fOwned;
  std::vector<QObject*> fWatched;
};
