#pragma once
// Stores: named sets of tables with shared string dictionaries. A store's table list keeps its tables
// sorted and findable by name and carries structure notifications down to them; every store is in
// the process-wide store list, so qualified table names ("store:table") resolve from anywhere.
#include <string>
#include <string_view>

#include "store/tables/VekData.Dictionary.h"
#include "store/tables/VekData.Items.h"
#include "store/values/VekTypes.h"

class TVekStore;
class TVekTable;

// The tables of one store, owned by it; each table's Store is set while it is in the list.
class TVekTableList : public TVekNameList {
public:
  explicit TVekTableList(TVekStore* Store);
  ~TVekTableList() override;
  TVekTable* Items(int32_t Index) const;
  TVekTable* operator[](int32_t Index) const { return Items(Index); }
  // The table of that name; NameNotFound when there is none.
  TVekTable* Tables(std::string_view Name) const;
  TVekTable* Find(std::string_view Name) const;
  TVekItem* FindByName(std::string_view Name) const override;
  // The table joins the list (which then owns it) and the list is sorted by name.
  void Add(TVekTable* Table);
  // A new table of that name in the list.
  TVekTable* Add(const std::string& Name);
  TVekStore* Store() const noexcept { return fStore; }
  void Notify(PNotification P) override;
  void Handle(PNotification P) override;
  using TVekItem::Notify;

private:
  TVekStore* fStore;
  TVekStringList fNames;
};

class TVekStore : public TVekName {
public:
  explicit TVekStore(const std::string& Name);
  ~TVekStore() override;
  TVekTableList* Tables() noexcept { return &fTables; }
  TVekStringManager* Strings() noexcept { return &fStrings; }
  TVekVisibility Visibility() const noexcept { return fVisibility; }
  // Every table tells its views and their subscribers (acStatusChanged).
  void SetVisibility(TVekVisibility Value);
  // Every table loses its rows and keeps its columns; then the dictionaries are emptied.
  void Clear();
  // Every table is freed; then the dictionaries are emptied.
  void Reset();
  void Notify(PNotification P) override;
  void Handle(PNotification P) override { fTables.Handle(P); }
  using TVekItem::Notify;

  // Short forms kept for callers of the table list.
  TVekTable* FindTable(std::string_view Name) const { return fTables.Find(Name); }
  void AddTable(TVekTable* Table) { fTables.Add(Table); }

private:
  TVekTableList fTables;
  TVekStringManager fStrings;
  TVekVisibility fVisibility = viRegular;
};

// The stores of the process, by name (case-insensitive); a store joins on creation and leaves on
// destruction. The list lives as long as the process. Stores of one name may live side by side
// (each owner names its own); Find gives the one made first.
class TVekStoreList : public TVekNameList {
public:
  TVekStoreList() : TVekNameList(nullptr, true, false) {}
  void Notify(PNotification P) override { TVekList::Notify(P); }
  using TVekItem::Notify;
  TVekStore* Items(int32_t Index) const { return static_cast<TVekStore*>(DoGetItem(Index)); }
  TVekStore* operator[](int32_t Index) const { return Items(Index); }
  // The store of that name; NameNotFound when there is none.
  TVekStore* Stores(std::string_view Name) const { return static_cast<TVekStore*>(ItemByName(Name)); }
  TVekStore* Find(std::string_view Name) const { return static_cast<TVekStore*>(FindByName(Name)); }
};

TVekStoreList& Stores();
TVekStore* FindStore(std::string_view Name);
