/*
 * Keeps trees of owned items and announces their changes. An owning list brackets an insertion or
 * deletion with a prepare and a confirm notification; these climb the fOwner chain to the item
 * without an owner, whose Handle receives them and, in a broadcasting list, passes them down. An
 * exception in the prepare stage of Insert or Delete leaves the list as it was. Lists override
 * Notify to act on the way: they drop dying items, check names, and switch items on and off with
 * their group.
 */
#include "store/tables/VekData.Items.h"

#include <algorithm>

#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "store/containers/SortUtils.h"
#include "store/values/VekErrors.h"

// ---- TVekItem

TVekItem::~TVekItem() {
  // By now only the TVekItem part is left, so overrides of Notify no longer run; a message sent
  // earlier makes this a no-op.
  NotifyDestroy();
}

void TVekItem::NotifyDestroy() noexcept {
  if (fDestroyNotified) return;
  // Set before sending, so a nested call returns at once and Destroying() is already true for the
  // lists that test it.
  fDestroyNotified = true;
  try {
    Notify(acObjectDestroy);
  } catch (...) {
    // a destructor cannot be vetoed
  }
}

void TVekItem::Notify(TVekAction Action, TVekItem* Target, int32_t Index) {
  TNotification n{this, Action, Target, Index};
  Notify(&n);
}

void TVekItem::Notify(PNotification P) {
  if (fOwner)
    fOwner->Notify(P);
  else
    Handle(P);
}

// ---- TVekList

TVekList::TVekList(TVekItem* Owner, bool OwnsObjects, bool Broadcaster)
    : TVekItem(Owner), fBroadcaster(Broadcaster), fOwnsObjects(OwnsObjects) {}

TVekList::~TVekList() {
  NotifyDestroy();
  try {
    TVekList::Clear();
  } catch (...) {
  }
}

void TVekList::CheckCapacity() const {
  if (fMaximumCapacity > 0 && Count() >= fMaximumCapacity) VekError("MaximumCapacity");
}

void TVekList::Insert(int32_t Index, TVekItem* Item) {
  CheckCapacity();
  // Raising here keeps the item out of the list and with its old owner. A list that does not own
  // its items sends nothing and leaves their owner alone.
  if (fOwnsObjects) Notify(acPrepareInsert, Item, Index);
  DoInsert(Index, Item);
  if (fOwnsObjects) {
    Item->SetOwner(this);
    Notify(acConfirmInsert, Item, Index);
  }
}

void TVekList::Delete(int32_t Index) {
  TVekItem* item = DoGetItem(Index);
  if (fOwnsObjects) Notify(acPrepareDelete, item, Index);
  DoDelete(Index);
  if (!fOwnsObjects) return;
  auto release = [&] {
    // A handler of acConfirmDelete can keep the item by giving it another owner. Otherwise the
    // owner is cleared first, so that the item's destroy message does not climb back into this
    // list.
    if (item->Owner() == this) {
      item->SetOwner(nullptr);
      delete item;
    }
  };
  try {
    Notify(acConfirmDelete, item, Index);
  } catch (...) {
    // The item has left the list already and would leak if the exception went straight out.
    release();
    throw;
  }
  release();
}

int32_t TVekList::Remove(TVekItem* Item) {
  int32_t i = IndexOf(Item);
  if (i >= 0) Delete(i);
  return i;
}

int32_t TVekList::IndexOf(TVekItem* Item) const {
  for (int32_t i = 0, n = Count(); i < n; ++i)
    if (DoGetItem(i) == Item) return i;
  return -1;
}

void TVekList::Clear() {
  for (int32_t i = Count() - 1; i >= 0; --i)
    Delete(std::min(i, Count() - 1));
  DoClear();
}

void TVekList::SetMaximumCapacity(int32_t Value) {
  if (Value == fMaximumCapacity) return;
  if ((fMaximumCapacity == 0 || Value < fMaximumCapacity) && Value < Count())
    throw EVekError("Current capacity exceeds Maximum");
  fMaximumCapacity = Value;
  if (Value > 0 && Value < fLimit) DoResize(Value);
}

void TVekList::DoResize(int32_t NewLimit) {
  fItems.resize(size_t(NewLimit));
  fItems.shrink_to_fit();
  fLimit = NewLimit;
}

void TVekList::DoInsert(int32_t Index, TVekItem* Item) {
  if (fCount == fLimit) {
    if (fMaximumCapacity > 0 && fLimit >= fMaximumCapacity) VekError("MaximumCapacity");
    // Storage grows to 16, 32, 48, 64, 80, then by a quarter to 100 and 125. A maximum caps it.
    int32_t limit = fLimit <= 64 ? fLimit + 16 : fLimit + fLimit / 4;
    if (fMaximumCapacity > 0 && limit > fMaximumCapacity) limit = fMaximumCapacity;
    DoResize(limit);
  }
  std::move_backward(fItems.begin() + Index, fItems.begin() + fCount, fItems.begin() + fCount + 1);
  fItems[size_t(Index)] = Item;
  ++fCount;
}

void TVekList::DoDelete(int32_t Index) {
  std::move(fItems.begin() + Index + 1, fItems.begin() + fCount, fItems.begin() + Index);
  fItems[size_t(--fCount)] = nullptr;
}

// ToIndex counts in the list after the removal: moving 0 to 2 in A B C D gives B C A D. The
// removal frees the slot that the insertion needs, so storage never grows here.
void TVekList::DoSwitch(int32_t FromIndex, int32_t ToIndex) {
  if (FromIndex == ToIndex) return;
  TVekItem* item = fItems[size_t(FromIndex)];
  DoDelete(FromIndex);
  std::move_backward(fItems.begin() + ToIndex, fItems.begin() + fCount, fItems.begin() + fCount + 1);
  fItems[size_t(ToIndex)] = item;
  ++fCount;
}

void TVekList::DoClear() {
  fItems.clear();
  fItems.shrink_to_fit();
  fCount = fLimit = 0;
}

IRef<IListEnumerator> TVekList::GetEnumerator(TListEnumeratorDirection Direction) {
  return IRef<IListEnumerator>(new TVekListEnumerator(this, Direction));
}

void TVekList::RemoveDestroyed(TVekItem* Item) {
  int32_t i = Locate(Item);
  if (i < 0) return;
  // an item that is being freed leaves the list whatever a handler says
  if (fOwnsObjects) try {
      Notify(acPrepareDelete, Item, i);
    } catch (...) {
    }
  // The item is only taken out, not deleted, because its destructor is already running.
  DoDelete(i);
  if (fOwnsObjects) try {
      Notify(acConfirmDelete, Item, i);
    } catch (...) {
    }
}

void TVekList::Notify(PNotification P) {
  if (P->Action == acObjectDestroy && P->Sender != this && P->Sender->Destroying()) {
    TVekItem* item = P->Sender;
    if (item->Owner() == this) {
      // With the owner cleared, whatever the dying item still sends ends at its own Handle.
      item->SetOwner(nullptr);
      RemoveDestroyed(item);
      // the item has left: the notification climbs on from here
      if (fOwner)
        fOwner->Notify(P);
      else
        Handle(P);
      return;
    }
    RemoveDestroyed(item);
  }
  TVekItem::Notify(P);
}

void TVekList::Handle(PNotification P) {
  if (!fBroadcaster) return;
  for (int32_t i = 0; i < Count(); ++i)
    if (TVekItem* item = DoGetItem(i)) item->Handle(P);
}

// ---- TVekListEnumerator

TVekListEnumerator::TVekListEnumerator(TVekList* Items, TListEnumeratorDirection Order)
    : fItems(Items), fIndex(Order == ledForward ? -1 : Items->Count()), fOrder(Order) {}

bool TVekListEnumerator::MoveNext() {
  if (fOrder == ledForward) {
    if (fIndex >= fItems->Count() - 1) return false;
    ++fIndex;
    return true;
  }
  // The list may have shrunk since the last step: with fIndex 5 and three items left, the next one
  // returned is item 2.
  if (fIndex > fItems->Count()) fIndex = fItems->Count();
  if (fIndex <= 0) return false;
  --fIndex;
  return true;
}

// ---- TVekName

void TVekName::SetName(const std::string& New) {
  if (New == fName) return;
  std::string old = std::exchange(fName, New);
  try {
    // The new name is in place before the message, so the owning list can compare it with the
    // others; an exception there puts the old one back.
    Notify(acPrepareRename);
  } catch (...) {
    fName = std::move(old);
    throw;
  }
  Notify(acConfirmRename);
}

// ---- TVekNameList

namespace {
const std::string* NameOf(const TVekItem* item) {
  auto* named = dynamic_cast<const TVekName*>(item);
  return named ? &named->Name() : nullptr;
}
} // namespace

int32_t TVekNameList::IndexOfName(std::string_view Name) const {
  for (int32_t i = 0, n = Count(); i < n; ++i) {
    const std::string* name = NameOf(DoGetItem(i));
    if (name && AnsiSameText(*name, Name)) return i;
  }
  return -1;
}

TVekItem* TVekNameList::FindByName(std::string_view Name) const {
  int32_t i = IndexOfName(Name);
  return i >= 0 ? DoGetItem(i) : nullptr;
}

TVekItem* TVekNameList::ItemByName(std::string_view Name) const {
  TVekItem* item = FindByName(Name);
  if (!item) VekError("NameNotFound", {QualifyName(Name)});
  return item;
}

std::string TVekNameList::GenerateName(std::string_view Base) const {
  if (IndexOfName(Base) < 0) return std::string(Base);
  for (int i = 0;; ++i) {
    std::string name = Format("%s_%d", {Base, i});
    if (IndexOfName(name) < 0) return name;
  }
}

void TVekNameList::CheckUniqueName(TVekItem* Item) const {
  const std::string* name = NameOf(Item);
  if (!name) return;
  for (int32_t i = 0, n = Count(); i < n; ++i) {
    TVekItem* other = DoGetItem(i);
    // Skipping the item itself lets a rename change only the case, from abc to ABC.
    if (!other || other == Item) continue;
    const std::string* otherName = NameOf(other);
    if (otherName && AnsiSameText(*otherName, *name)) VekError("DuplicateName", {*name});
  }
}

void TVekNameList::Sort() {
  if (Count() < 2) return;
  std::vector<void*> items;
  for (int32_t i = 0; i < Count(); ++i)
    items.push_back(DoGetItem(i));
  // Works on a copy of the pointers, written back straight into fItems without notifications;
  // nameless items sort as empty texts.
  QuickSortList(items.data(), 0, int32_t(items.size()) - 1, [](void* a, void* b) {
    const std::string* x = NameOf(static_cast<TVekItem*>(a));
    const std::string* y = NameOf(static_cast<TVekItem*>(b));
    return int32_t(AnsiCompareText(x ? *x : std::string(), y ? *y : std::string()));
  });
  for (int32_t i = 0; i < Count(); ++i)
    fItems[size_t(i)] = static_cast<TVekItem*>(items[size_t(i)]);
}

void TVekNameList::Notify(PNotification P) {
  // The check comes before the message climbs. Only an owning list sends acPrepareInsert, so
  // others get no name check on insertion.
  if (P->Action == acPrepareInsert && P->Sender == this)
    CheckUniqueName(P->Target);
  else if (P->Action == acPrepareRename && P->Sender->Owner() == this)
    CheckUniqueName(P->Sender);
  TVekList::Notify(P);
}

// ---- TVekActiveList

TVekActiveList::TVekActiveList(TVekItem* Owner, TVekTable* Table)
    : TVekNameList(Owner, true, true), fTable(Table) {}

TVekActiveList::~TVekActiveList() {
  NotifyDestroy();
  try {
    // Done here while the Notify of this class still runs; in the base destructor the items would
    // leave without being deactivated by the list.
    TVekActiveList::Clear();
  } catch (...) {
  }
}

void TVekActiveList::SetActive(bool Value) {
  if (Value == fActive) return;
  fActive = Value;
  Update();
}

void TVekActiveList::Update() {
  for (int32_t i = 0; i < Count(); ++i)
    if (auto* item = dynamic_cast<TVekActiveItem*>(DoGetItem(i))) item->Update();
}

void TVekActiveList::Clear() {
  for (int32_t i = 0; i < Count(); ++i)
    if (auto* item = dynamic_cast<TVekActiveItem*>(DoGetItem(i))) item->SetActive(false);
  TVekNameList::Clear();
}

void TVekActiveList::Notify(PNotification P) {
  if (P->Sender == this) {
    auto* item = dynamic_cast<TVekActiveItem*>(P->Target);
    if (item) switch (P->Action) {
      case acConfirmInsert:
        // Ready() reads fGroup, so both links are set before Update; on deletion the item is
        // switched off before they are cleared.
        item->fGroup = this;
        item->fTable = fTable;
        item->Update();
        break;
      case acPrepareDelete:
        item->SetActive(false);
        break;
      case acConfirmDelete:
        item->fGroup = nullptr;
        item->fTable = nullptr;
        break;
      default:
        break;
      }
  }
  TVekNameList::Notify(P);
}

// ---- TVekActiveItem

TVekActiveItem::~TVekActiveItem() {
  // Dismiss resolves to the empty base version here, so a derived class has to call Deactivate in
  // its own destructor to undo its work.
  Deactivate();
}

void TVekActiveItem::Deactivate() noexcept {
  try {
    SetActive(false);
  } catch (...) {
  }
}

bool TVekActiveItem::Ready() const {
  return fActive && fGroup && fGroup->Active();
}

void TVekActiveItem::SetActive(bool Value) {
  if (Value == fActive) return;
  fActive = Value;
  Update();
}

void TVekActiveItem::Update() {
  bool ready = Ready();
  if (ready == fActual) return;
  try {
    if (fActual) Dismiss();
    // Set before Prepare, so that a failure in it makes the handler below call Dismiss on the
    // half-done work. A Dismiss that raised while switching off is called a second time. fActive
    // is untouched, so after a failed Prepare a later Update tries again.
    fActual = ready;
    if (fActual) Prepare();
  } catch (...) {
    if (fActual) {
      fActual = false;
      try {
        Dismiss();
      } catch (...) {
      }
    }
    throw;
  }
  Notify(acStatusChanged);
}

void TVekActiveItem::Refresh() {
  if (!fActual) return;
  // With fActual false, Update prepares again if the item is still ready; if not, it returns early
  // and no acStatusChanged goes out.
  Dismiss();
  fActual = false;
  Update();
}
