/*
 * Keeps items in order, owned through unique pointers, and reports changes through the virtual
 * Update. Item and collection point at each other, so an item can be freed from either end: its
 * destructor detaches it, and Delete and Clear just delete the item and rely on that. Changes
 * between BeginUpdate and EndUpdate collapse into one Update(nullptr). The extended collection
 * passes an update on to its registered handlers first and to OnUpdate last.
 */
#include "controls/controls/Collection.h"

#include <algorithm>

#include "platform/rtl/Exception.h"

TCollectionItem::TCollectionItem(TCollection* collection) {
  if (collection) collection->InsertItem(this, collection->Count());
}

TCollectionItem::~TCollectionItem() {
  if (fCollection) fCollection->DetachItem(this);
}

int TCollectionItem::Index() const {
  return fCollection ? fCollection->IndexOf(this) : -1;
}

void TCollectionItem::SetIndex(int value) {
  if (fCollection) fCollection->Move(Index(), value);
}

void TCollectionItem::Changed(bool allItems) {
  if (fCollection && fCollection->fUpdateCount == 0) fCollection->Update(allItems ? nullptr : this);
}

TCollection::TCollection(TItemFactory itemClass) : fItemClass(std::move(itemClass)) {}

TCollection::~TCollection() {
  fDestroying = true;
  while (!fItems.empty()) {
    auto item = std::move(fItems.back());
    fItems.pop_back();
    // With the link cut first, the item's destructor does not call DetachItem on a collection that
    // is going away.
    item->fCollection = nullptr;
  }
}

// Takes ownership, so the item must come from new and belong to no other collection. The index is
// clamped: with 3 items, 9 appends and -1 puts the item first. IDs count up from 0 and stay with
// the item when it moves.
void TCollection::InsertItem(TCollectionItem* item, int index) {
  index = std::clamp(index, 0, Count());
  item->fCollection = this;
  item->fID = fNextID++;
  fItems.insert(fItems.begin() + index, std::unique_ptr<TCollectionItem>(item));
  Changed();
}

void TCollection::DetachItem(TCollectionItem* item) {
  item->fCollection = nullptr;
  auto it = std::find_if(fItems.begin(), fItems.end(), [&](auto& p) { return p.get() == item; });
  if (it == fItems.end()) return;
  it->release(); // the item is already being destroyed
  fItems.erase(it);
  if (!fDestroying) Changed();
}

TCollectionItem* TCollection::Add() {
  return Insert(Count());
}

TCollectionItem* TCollection::Insert(int index) {
  std::unique_ptr<TCollectionItem> item = fItemClass ? fItemClass() : std::make_unique<TCollectionItem>();
  TCollectionItem* raw = item.release();
  InsertItem(raw, index);
  return raw;
}

void TCollection::Delete(int index) {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  delete fItems[index].get(); // the item's destructor detaches it
}

void TCollection::Clear() {
  if (fItems.empty()) return;
  BeginUpdate();
  try {
    // The loop ends because each deleted item removes itself from fItems through DetachItem.
    while (!fItems.empty())
      delete fItems.back().get();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::BeginUpdate() {
  ++fUpdateCount;
}

void TCollection::EndUpdate() {
  if (fUpdateCount > 0 && --fUpdateCount == 0) Changed();
}

// The target is the index after removal: in A B C D, moving 0 to 2 gives B C A D. An invalid
// source is ignored, while the target is clamped.
void TCollection::Move(int from, int to) {
  if (from < 0 || from >= Count()) return;
  to = std::clamp(to, 0, Count() - 1);
  if (from == to) return;
  auto item = std::move(fItems[from]);
  fItems.erase(fItems.begin() + from);
  fItems.insert(fItems.begin() + to, std::move(item));
  Changed();
}

int TCollection::IndexOf(const TCollectionItem* item) const {
  for (int i = 0; i < Count(); ++i)
    if (fItems[i].get() == item) return i;
  return -1;
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Changed() {
  if (fUpdateCount == 0) Update(nullptr);
}

TExtendedCollection::~TExtendedCollection() {
  fHandlers.reset();
  OnUpdate = nullptr;
}

void TExtendedCollection::AppendHandler(const void* owner, TCollectionEvent handler) {
  if (!fHandlers) fHandlers = std::make_unique<std::vector<THandler>>();
  for (auto& h : *fHandlers)
    if (h.Owner == owner) return;
  fHandlers->push_back({owner, std::move(handler)});
}

void TExtendedCollection::RemoveHandler(const void* owner) {
  if (!fHandlers) return;
  auto& v = *fHandlers;
  v.erase(std::remove_if(v.begin(), v.end(), [&](auto& h) { return h.Owner == owner; }), v.end());
  if (v.empty()) fHandlers.reset();
}

void TExtendedCollection::Update(TCollectionItem* item) {
  TOwnedCollection::Update(item);
  if (fHandlers) {
    int n = int(fHandlers->size()); // taken once, as handlers may be added meanwhile
    for (int i = 0; i < n && fHandlers && i < int(fHandlers->size()); ++i) {
      // The copy keeps the running function alive if the handler removes itself, which can free
      // the whole list; hence also the repeated test of fHandlers.
      TCollectionEvent e = (*fHandlers)[i].Event;
      e(this, item);
    }
  }
  if (OnUpdate) OnUpdate(this, item);
}
