#pragma once
// The platform's owned collection (items made by an item factory, an opaque owner, batched updates) and
// TExtendedCollection, which tells any number of listeners about every change.
#include <functional>
#include <memory>
#include <vector>

class TCollection;

class TCollectionItem {
public:
  explicit TCollectionItem(TCollection* collection = nullptr);
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;
  // Leaves its collection (which is told, as for Delete).
  virtual ~TCollectionItem();
  TCollection* Collection() const { return fCollection; }
  int Index() const;
  void SetIndex(int value);
  int ID() const { return fID; }

protected:
  // The item changed: Update(this), or Update(nullptr) with allItems; not while the collection is locked.
  void Changed(bool allItems);

private:
  friend class TCollection;
  TCollection* fCollection = nullptr;
  int fID = 0;
};

class TCollection {
public:
  using TItemFactory = std::function<std::unique_ptr<TCollectionItem>()>;
  explicit TCollection(TItemFactory itemClass);
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;
  virtual ~TCollection();

  int Count() const { return int(fItems.size()); }
  TCollectionItem* Items(int index) const { return fItems.at(index).get(); }
  // A new item of the item class, appended (Insert: placed at index).
  TCollectionItem* Add();
  TCollectionItem* Insert(int index);
  void Delete(int index);
  void Clear();
  // Calls to Update are held back until the matching EndUpdate, which sends one Update(nullptr).
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return fUpdateCount; }
  void Move(int from, int to);
  int IndexOf(const TCollectionItem* item) const;

protected:
  // Called after an item was added, deleted or changed (with the item, or null for the whole collection).
  virtual void Update(TCollectionItem* item);
  void Changed();

private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item, int index);
  void DetachItem(TCollectionItem* item); // the item is being freed by someone else
  TItemFactory fItemClass;
  std::vector<std::unique_ptr<TCollectionItem>> fItems;
  int fUpdateCount = 0;
  int fNextID = 0;
  bool fDestroying = false;
};

// A collection with an owner (not freed by the collection; the persistent's owner for paths and names).
class TOwnedCollection : public TCollection {
public:
  TOwnedCollection(void* owner, TItemFactory itemClass) : TCollection(std::move(itemClass)), fOwner(owner) {}
  void* GetOwner() const { return fOwner; }

private:
  void* fOwner;
};

using TCollectionEvent = std::function<void(TCollection* sender, TCollectionItem* item)>;

class TExtendedCollection : public TOwnedCollection {
public:
  using TOwnedCollection::TOwnedCollection;
  ~TExtendedCollection() override;
  // Handlers are keyed by their owner object: a second handler of the same owner is not added.
  void AppendHandler(const void* owner, TCollectionEvent handler);
  void RemoveHandler(const void* owner);
  int HandlerCount() const { return fHandlers ? int(fHandlers->size()) : 0; }
  bool HasHandlerList() const { return bool(fHandlers); }

  TCollectionEvent OnUpdate;

protected:
  void Update(TCollectionItem* item) override;

private:
  struct THandler {
    const void* Owner;
    TCollectionEvent Event;
  };
  std::unique_ptr<std::vector<THandler>> fHandlers; // absent while empty
};
