/*
 * Keeps a store's tables, their name index and the process-wide store list in step through
 * notifications. When a table enters or leaves, the list's Notify sets or clears its store, while
 * Handle updates the names used for lookup. A store passes structure notifications to its table
 * list and then to its own owner.
 */
#include "store/tables/VekData.Stores.h"

#include "store/tables/VekData.Tables.h"

// ---- TVekTableList

TVekTableList::TVekTableList(TVekStore* Store) : TVekNameList(Store, true, true), fStore(Store) {}

TVekTableList::~TVekTableList() {
  NotifyDestroy();
  try {
    // Cleared here because this class's overrides and name index are gone once the base destructor
    // runs.
    Clear();
  } catch (...) {
  }
}

TVekTable* TVekTableList::Items(int32_t Index) const {
  return static_cast<TVekTable*>(DoGetItem(Index));
}

TVekTable* TVekTableList::Tables(std::string_view Name) const {
  return static_cast<TVekTable*>(ItemByName(Name));
}

TVekTable* TVekTableList::Find(std::string_view Name) const {
  return static_cast<TVekTable*>(FindByName(Name));
}

TVekItem* TVekTableList::FindByName(std::string_view Name) const {
  int32_t i;
  if (!fNames.Find(Name, i)) return nullptr;
  return static_cast<TVekTable*>(fNames.Objects(i));
}

void TVekTableList::Add(TVekTable* Table) {
  Append(Table);
  Sort();
}

TVekTable* TVekTableList::Add(const std::string& Name) {
  auto* table = new TVekTable(Name);
  try {
    Add(table);
  } catch (...) {
    // Sorting can fail after the table has joined, so ownership decides between taking it out and
    // deleting it.
    if (table->Owner() == this)
      Remove(table);
    else
      delete table;
    throw;
  }
  return table;
}

void TVekTableList::Notify(PNotification P) {
  // The store is set or cleared before the base class passes the notification on.
  if (P->Sender == this && P->Target) {
    if (P->Action == acConfirmInsert)
      static_cast<TVekTable*>(P->Target)->SetStore(fStore);
    else if (P->Action == acConfirmDelete)
      static_cast<TVekTable*>(P->Target)->SetStore(nullptr);
  }
  TVekNameList::Notify(P);
}

void TVekTableList::Handle(PNotification P) {
  auto removeEntry = [&](TVekItem* table) {
    // Runs backwards so that deleting doesn't shift entries still to be checked. It matches the
    // object, which also finds a renamed table's entry under its old name.
    for (int32_t i = fNames.Count() - 1; i >= 0; --i)
      if (fNames.Objects(i) == table) fNames.Delete(i);
  };
  if (P->Sender == this && P->Target) {
    if (P->Action == acConfirmInsert) {
      auto* table = static_cast<TVekTable*>(P->Target);
      int32_t i;
      // A repeated insert notification doesn't add a second entry for the same name and table.
      if (!fNames.Find(table->Name(), i) || fNames.Objects(i) != table) fNames.Add(table->Name(), table);
    } else if (P->Action == acConfirmDelete) {
      removeEntry(P->Target);
    }
  } else if (P->Action == acObjectDestroy && P->Sender->Owner() == nullptr) {
    // a table of ours being freed has already left the list
    removeEntry(P->Sender);
  } else if (P->Action == acConfirmRename && P->Sender->Owner() == this) {
    removeEntry(P->Sender);
    fNames.Add(static_cast<TVekTable*>(P->Sender)->Name(), P->Sender);
  }
  TVekNameList::Handle(P);
}

// ---- TVekStore

TVekStore::TVekStore(const std::string& Name) : TVekName(nullptr, Name), fTables(this) {
  Stores().Append(this);
}

TVekStore::~TVekStore() {
  // leaves the store list first
  NotifyDestroy();
  // Tables go before the dictionaries, because freeing rows clears their memo strings. Member
  // destruction alone would take fStrings first, as it is declared last.
  fTables.Clear();
  fStrings.Clear();
}

void TVekStore::Notify(PNotification P) {
  // rows' notifications end at their tables
  if (P->Sender->Sphere() != spMeta) return;
  fTables.Handle(P);
  if (fOwner) fOwner->Notify(P);
}

void TVekStore::SetVisibility(TVekVisibility Value) {
  if (Value == fVisibility) return;
  fVisibility = Value;
  for (int32_t i = 0; i < fTables.Count(); ++i)
    fTables[i]->Notify(acStatusChanged);
}

void TVekStore::Clear() {
  for (int32_t i = 0; i < fTables.Count(); ++i)
    fTables[i]->Clear();
  fStrings.Clear();
}

void TVekStore::Reset() {
  fTables.Clear();
  fStrings.Clear();
}

// ---- the store list

TVekStoreList& Stores() {
  // never freed: stores owned elsewhere may outlive static destruction
  static TVekStoreList* list = new TVekStoreList;
  return *list;
}

TVekStore* FindStore(std::string_view Name) {
  return Stores().Find(Name);
}
