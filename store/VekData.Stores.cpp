/*
 * Keeps a process-wide list of stores, which a store joins on construction and leaves first on
 * destruction, so that FindStore returns none that is being torn down.
 */
#include "store/VekData.Stores.h"

#include <algorithm>
#include <vector>

#include "platform/rtl/RtlString.h"
#include "store/VekData.Tables.h"

namespace {
std::vector<TVekStore*>& StoreList() {
  static std::vector<TVekStore*> list;
  return list;
}
} // namespace

TVekStore::TVekStore(const std::string& Name) : TVekName(nullptr, Name), fTables(this, true, true) {
  StoreList().push_back(this);
}

TVekStore::~TVekStore() {
  auto& list = StoreList();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // Tables go before the dictionaries they share; member destruction alone would run the other
  // way, since fStrings is declared after fTables.
  fTables.Clear();
  fStrings.Clear();
}

TVekTable* TVekStore::FindTable(std::string_view Name) const {
  return static_cast<TVekTable*>(fTables.FindByName(Name));
}

void TVekStore::AddTable(TVekTable* Table) {
  fTables.Append(Table);
  Table->SetStore(this);
}

void TVekStore::SetVisibility(TVekVisibility Value) {
  if (Value == fVisibility) return;
  fVisibility = Value;
  for (int32_t i = 0; i < fTables.Count(); ++i)
    fTables[i]->Notify(acStatusChanged);
}

TVekStore* FindStore(std::string_view Name) {
  // Of stores with equal names, the one created first wins.
  for (TVekStore* s : StoreList())
    if (AnsiSameText(s->Name(), Name)) return s;
  return nullptr;
}
