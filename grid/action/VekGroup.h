#pragma once
// Lists of actions with per-entry options: a table window's context menu, a multi-action's entries,
// an execute action's browsers. An entry without action is a separator; a freed action leaves one.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QObject>

#include "controls/controls/Collection.h"
#include "store/values/VekTypes.h"

class TVekCustomAction;

enum TVekActionOption : uint8_t { aoRequireRecord, aoDefault, aoNoImage, aoBuySell, aoCanBeHidden };

using TVekActionOptions = TVekSet<TVekActionOption, uint8_t>;

// Watches objects for their destruction; OnRemove runs with each one that goes (its QObject part still
// valid). An object watched n times stays watched until it was released n times.
class TRemoveNotifier {
public:
  TRemoveNotifier();
  ~TRemoveNotifier();
  TRemoveNotifier(const TRemoveNotifier&) = delete;
  TRemoveNotifier& operator=(const TRemoveNotifier&) = delete;
  void Watch(QObject* object);
  void Release(QObject* object);
  bool Watches(const QObject* object) const { return fWatched.count(const_cast<QObject*>(object)) > 0; }
  std::function<void(QObject*)> OnRemove;

private:
  struct TWatch {
    int Count = 0;
    QMetaObject::Connection Connection;
  };
  std::map<QObject*, TWatch> fWatched;
};

class TVekActionItems;

class TVekActionItem : public TCollectionItem {
public:
  explicit TVekActionItem(TCollection* collection = nullptr);
  ~TVekActionItem() override;
  TVekCustomAction* Action() const { return fAction; }
  void SetAction(TVekCustomAction* value);
  TVekActionOptions Options() const { return fOptions; }
  void SetOptions(TVekActionOptions value);
  void AssignTo(TVekActionItem& target) const;
  // The action's name, its class name when unnamed, "-" for a separator.
  std::string DisplayName() const;

private:
  friend class TVekActionItems;
  TVekActionItems* Items() const;
  TVekCustomAction* fAction = nullptr;
  TVekActionOptions fOptions;
};

class TVekActionItems : public TOwnedCollection {
public:
  explicit TVekActionItems(void* owner = nullptr);
  ~TVekActionItems() override;
  TVekActionItem* Items(int index) const { return static_cast<TVekActionItem*>(TOwnedCollection::Items(index)); }
  TVekActionItem* Add() { return static_cast<TVekActionItem*>(TOwnedCollection::Add()); }
  TVekActionItem* Add(TVekCustomAction* action, TVekActionOptions options = {});
  int IndexOf(const TVekCustomAction* action) const;
  TVekActionItem* FindItem(const TVekCustomAction* action) const;
  // Every entry that refers to the removed action becomes a separator.
  void HandleRemove(QObject* object);
  // Every entry's action runs its update.
  void UpdateActions();
  void Assign(const TVekActionItems& source);
  TRemoveNotifier& Notifier() { return *fNotifier; }
  // After every change, with the changed entry (null for the whole list).
  std::function<void(TVekActionItem*)> OnUpdate;

protected:
  void Update(TCollectionItem* item) override;

private:
  std::unique_ptr<TRemoveNotifier> fNotifier;
};

class TVekActionGroup : public QObject {
public:
  explicit TVekActionGroup(QObject* owner = nullptr);
  ~TVekActionGroup() override;
  TVekActionItems& Items() { return *fItems; }
  const TVekActionItems& Items() const { return *fItems; }
  void SetItems(const TVekActionItems& value) { fItems->Assign(value); }

private:
  std::unique_ptr<TVekActionItems> fItems;
};
