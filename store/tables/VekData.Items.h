/*
 * Gives items a parent pointer along which changes are reported, and builds lists on top of it. A
 * list separates Insert and Delete, which notify when it owns its items, from virtual Do methods,
 * which touch only the storage and can be replaced. Name and active lists hook in by overriding
 * Notify and then pass the message to their base class, which carries it to the owner. A class
 * that overrides Notify or Dismiss has to begin its shutdown in its own destructor, because base
 * destructors no longer reach the overrides.
 */
#pragma once
// Store items: the owner chain and its prepare/confirm notifications, lists that own or refer to
// items, named items with unique case-insensitive names, and items that activate within a group.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Interfaces.h"
#include "store/containers/SmartList.h"

class TVekItem;
class TVekTable;

// acPrepareRename arrives when the new name is already set, while acPrepareInsert and
// acPrepareDelete precede the change. Raising in one of the three calls the change off, except for
// an item already being destroyed.
enum TVekAction : uint8_t {
  acObjectDestroy,
  acPrepareInsert,
  acConfirmInsert,
  acPrepareDelete,
  acConfirmDelete,
  acPrepareRename,
  acConfirmRename,
  acPrepareUpdate,
  acConfirmUpdate,
  acStatusChanged
};

enum TVekSphere : uint8_t { spData, spMeta };

// Target is null when the message concerns the sender itself. Index is the position in the sending
// list, for acPrepareInsert the one the item is about to take.
struct TNotification {
  TVekItem* Sender = nullptr;
  TVekAction Action = acObjectDestroy;
  TVekItem* Target = nullptr;
  int32_t Index = 0;
};
using PNotification = TNotification*;

class TVekItem {
public:
  explicit TVekItem(TVekItem* Owner = nullptr) : fOwner(Owner) {}
  TVekItem(const TVekItem&) = delete;
  TVekItem& operator=(const TVekItem&) = delete;
  virtual ~TVekItem();

  virtual TVekSphere Sphere() const { return spData; }
  void Notify(TVekAction Action, TVekItem* Target = nullptr, int32_t Index = 0);
  virtual void Notify(PNotification P);
  virtual void Handle(PNotification) {}

  TVekItem* Owner() const noexcept { return fOwner; }
  // Sets the pointer only: no list is changed and nothing is sent.
  void SetOwner(TVekItem* Owner) noexcept { fOwner = Owner; }
  bool Destroying() const noexcept { return fDestroyNotified; }

protected:
  // Sends acObjectDestroy once; derived destructors call it first, while the object is whole.
  void NotifyDestroy() noexcept;
  TVekItem* fOwner;

private:
  bool fDestroyNotified = false;
};

class TVekList : public TVekItem {
public:
  TVekList(TVekItem* Owner, bool OwnsObjects, bool Broadcaster);
  ~TVekList() override;

  int32_t Count() const { return DoGetCount(); }
  TVekItem* Items(int32_t Index) const { return DoGetItem(Index); }
  TVekItem* operator[](int32_t Index) const { return DoGetItem(Index); }
  void Insert(int32_t Index, TVekItem* Item);
  void Append(TVekItem* Item) { Insert(Count(), Item); }
  virtual void Delete(int32_t Index);
  int32_t Remove(TVekItem* Item);
  void Move(int32_t FromIndex, int32_t ToIndex) { DoSwitch(FromIndex, ToIndex); }
  bool Contains(TVekItem* Item) const { return IndexOf(Item) >= 0; }
  virtual int32_t IndexOf(TVekItem* Item) const;
  // The position of an item by any means (never raises); -1 when absent.
  virtual int32_t Locate(TVekItem* Item) const { return IndexOf(Item); }
  virtual void Clear();

  int32_t MaximumCapacity() const noexcept { return fMaximumCapacity; }
  void SetMaximumCapacity(int32_t Value);
  int32_t Limit() const noexcept { return fLimit; }
  bool OwnsObjects() const noexcept { return fOwnsObjects; }
  bool Broadcaster() const noexcept { return fBroadcaster; }

  virtual IRef<IListEnumerator> GetEnumerator(TListEnumeratorDirection Direction = ledForward);

  void Notify(PNotification P) override;
  void Handle(PNotification P) override;
  using TVekItem::Notify;

protected:
  // Index is not checked; slots from fCount to fLimit - 1 hold nullptr.
  virtual TVekItem* DoGetItem(int32_t Index) const { return fItems[size_t(Index)]; }
  virtual int32_t DoGetCount() const { return fCount; }
  virtual void DoResize(int32_t NewLimit);
  virtual void DoInsert(int32_t Index, TVekItem* Item);
  virtual void DoDelete(int32_t Index);
  virtual void DoSwitch(int32_t FromIndex, int32_t ToIndex);
  virtual void DoClear();
  void CheckCapacity() const;

  // Its size is fLimit, not fCount, so loops over the items must stop at fCount.
  std::vector<TVekItem*> fItems;
  int32_t fCount = 0;
  int32_t fLimit = 0;
  bool fBroadcaster;
  // Also decides whether Insert and Delete send notifications at all.
  bool fOwnsObjects;
  // 0 means no maximum.
  int32_t fMaximumCapacity = 0;

private:
  void RemoveDestroyed(TVekItem* Item);
};

class TVekListEnumerator : public TInterfacedObject, public IListEnumerator {
public:
  TVekListEnumerator(TVekList* Items, TListEnumeratorDirection Order);
  // Valid only after MoveNext returned true, as fIndex starts at -1 or at Count().
  void* GetCurrent() override { return fItems->Items(fIndex); }
  bool MoveNext() override;

private:
  TVekList* fItems;
  int32_t fIndex;
  TListEnumeratorDirection fOrder;
};

class TVekName : public TVekItem {
public:
  TVekName(TVekItem* Owner, std::string Name) : TVekItem(Owner), fName(std::move(Name)) {}
  TVekSphere Sphere() const override { return spMeta; }
  const std::string& Name() const noexcept { return fName; }
  void SetName(const std::string& New);

protected:
  std::string fName;
};

class TVekNameList : public TVekList {
public:
  using TVekList::TVekList;
  TVekSphere Sphere() const override { return spMeta; }
  int32_t IndexOfName(std::string_view Name) const;
  // ItemByName goes through this, so an override changes it too; GenerateName and CheckUniqueName
  // scan the list and do not.
  virtual TVekItem* FindByName(std::string_view Name) const;
  TVekItem* ItemByName(std::string_view Name) const;
  virtual std::string QualifyName(std::string_view Name) const { return std::string(Name); }
  std::string GenerateName(std::string_view Base) const;
  void CheckUniqueName(TVekItem* Item) const;
  void Sort();
  void Notify(PNotification P) override;
  using TVekItem::Notify;
};

class TVekActiveItem;

class TVekActiveList : public TVekNameList {
public:
  // Owner is the table as an item (the table's own header is not needed here).
  TVekActiveList(TVekItem* Owner, TVekTable* Table);
  ~TVekActiveList() override;
  bool Active() const noexcept { return fActive; }
  void SetActive(bool Value);
  virtual bool Ready() const { return fActive && fTable != nullptr; }
  void Update();
  void Clear() override;
  TVekTable* Table() const noexcept { return fTable; }
  void Notify(PNotification P) override;
  using TVekItem::Notify;

protected:
  bool fActive = true;
  TVekTable* fTable;
};

class TVekActiveItem : public TVekName {
public:
  using TVekName::TVekName;
  ~TVekActiveItem() override;
  bool Active() const noexcept { return fActive; }
  void SetActive(bool Value);
  bool Actual() const noexcept { return fActual; }
  virtual bool Ready() const;
  void Update();
  void Refresh();
  TVekActiveList* Group() const noexcept { return fGroup; }
  TVekTable* Table() const noexcept { return fTable; }

protected:
  // The list sets fGroup and fTable when an item is inserted and clears them once it is deleted.
  friend class TVekActiveList;
  // Called by Update when the item becomes ready. Dismiss also runs after a Prepare that raised,
  // so it has to cope with work only partly done.
  virtual void Prepare() {}
  virtual void Dismiss() {}
  // Derived destructors call it while their Dismiss still works.
  void Deactivate() noexcept;
  // What the caller asked for; fActual is what holds now. With fActive true and the group off,
  // fActual is false, and switching the group on makes Update call Prepare.
  bool fActive = false;
  bool fActual = false;
  TVekActiveList* fGroup = nullptr;
  TVekTable* fTable = nullptr;
};
