/*
 * Sorts plain row lists and keeps a table's own rows in a skip list that is binary-searched by row
 * identifier. That search holds only while the rows stand in identifier order, so fOrder records
 * when an insert lands anywhere but the end, and the lookups check it first. Inserts and deletes
 * come back as notifications, where Notify runs the row's own prepare and confirm steps before
 * passing them on, then tells the swapper. Searches by key values go through the table's primary
 * index instead.
 */
#include "store/tables/VekData.RecordList.h"

#include <memory>

#include "store/containers/SortUtils.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Swapper.h"
#include "store/tables/VekData.Tables.h"
#include "store/values/VekErrors.h"

TVekRecord* TVekRecordList::Items(int32_t Index) const {
  return static_cast<TVekRecord*>(DoGetItem(Index));
}

// Sorts a scratch copy of the pointers and writes it back only once sorting is done, so a Comparer
// that throws leaves the list as it was.
void TVekRecordList::Sort(const TVekComparer& Comparer) {
  int32_t n = Count();
  if (n < 2) return;
  std::vector<void*> items(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    items[size_t(i)] = Items(i);
  QuickSortList(items.data(), 0, n - 1, [&](void* a, void* b) {
    return Comparer(static_cast<TVekRecord*>(a), static_cast<TVekRecord*>(b));
  });
  for (int32_t i = 0; i < n; ++i)
    fItems[size_t(i)] = static_cast<TVekRecord*>(items[size_t(i)]);
}

// ---- TVekTableRecordList

TVekTableRecordList::TVekTableRecordList(TVekTable* Table)
    : TVekRecordList(Table, true), fTable(Table), fSwapper(std::make_unique<TVekSwapper>(Table)) {}

// Emptied here because virtual calls still reach this class's overrides and fItems and fSwapper
// still exist; neither holds in the base destructor. An exception must not leave a destructor.
TVekTableRecordList::~TVekTableRecordList() {
  NotifyDestroy();
  try {
    TVekList::Clear();
  } catch (...) {
  }
}

TVekItem* TVekTableRecordList::DoGetItem(int32_t Index) const {
  return static_cast<TVekRecord*>(fItems.Get(Index));
}

void TVekTableRecordList::DoInsert(int32_t Index, TVekItem* Item) {
  CheckCapacity();
  fItems.Insert(Index, static_cast<TVekRecord*>(Item));
}

void TVekTableRecordList::DoDelete(int32_t Index) {
  fItems.Delete(Index);
}

TVekRecord* TVekTableRecordList::Add(TVekRecord* Row) {
  Append(Row);
  return Row;
}

TVekRecord* TVekTableRecordList::Add(const Variant* Values, int32_t Count) {
  std::unique_ptr<TVekRecord> row(fTable->NewRow(Values, Count, true));
  Append(row.get());
  return row.release();
}

// Overwrites the table's shared locator row with the key. With three key columns and Count 2, the
// third is set to null and only the first two are compared; values beyond the key columns are
// ignored.
TVekRecord* TVekTableRecordList::Find(const Variant* Values, int32_t Count) {
  TVekPrimaryIndex* index = fTable->PrimaryIndex();
  if (!index) return nullptr;
  TVekRecord* locator = fTable->Locator();
  const TVekOrderColumnList& keys = index->Columns();
  int32_t n = std::min(Count, keys.Count());
  for (int32_t i = 0; i < keys.Count(); ++i)
    if (i < n)
      locator->SetValueC(keys.Items(i), Values[i]);
    else
      locator->SetValueC(keys.Items(i), Null());
  return index->Find(locator, n);
}

int32_t TVekTableRecordList::IndexOf(TVekItem* Item) const {
  auto* row = dynamic_cast<TVekRecord*>(Item);
  if (!row) return -1;
  if (fOrder == rloMixed) throw EVekError("How could we fall into rloMixed mode?");
  if (row->RowID() == TVekRecord::NoRowID) return -1;
  uint32_t id = row->RowID();
  int32_t at;
  // Compared rather than subtracted: identifiers 3000000000 and 1 differ by more than an int32_t
  // holds, which would flip the sign.
  bool found = fItems.Find(nullptr, at, [id](void* stored, void*) -> int32_t {
    uint32_t s = static_cast<TVekRecord*>(stored)->RowID();
    return s < id ? -1 : s > id ? 1 : 0;
  });
  // A different row object may carry the same identifier, so the hit must be this very row.
  return found && fItems.Get(at) == row ? at : -1;
}

int32_t TVekTableRecordList::Locate(TVekItem* Item) const {
  if (fOrder == rloMixed)
    return fItems.IndexOf(Item ? static_cast<void*>(static_cast<TVekRecord*>(Item)) : nullptr);
  return IndexOf(Item);
}

TVekRecord* TVekTableRecordList::FindRowID(uint32_t RowID) {
  if (fOrder == rloMixed) throw EVekError("How could we fall into rloMixed mode?");
  if (RowID == TVekRecord::NoRowID) return nullptr;
  int32_t at;
  bool found = fItems.Find(nullptr, at, [RowID](void* stored, void*) -> int32_t {
    uint32_t s = static_cast<TVekRecord*>(stored)->RowID();
    return s < RowID ? -1 : s > RowID ? 1 : 0;
  });
  return found ? static_cast<TVekRecord*>(fItems.Get(at)) : nullptr;
}

void TVekTableRecordList::Delete(int32_t Index) {
  // Comes first, so that an exception here leaves the row in the list.
  Items(Index)->CheckDelete();
  TVekList::Delete(Index);
}

void TVekTableRecordList::Clear() {
  TVekList::Clear();
  fOrder = rloRowID;
  fSwapper->Clear();
}

IRef<IListEnumerator> TVekTableRecordList::GetEnumerator(TListEnumeratorDirection Direction) {
  return fItems.GetEnumerator(Direction);
}

void TVekTableRecordList::Notify(PNotification P) {
  if (P->Sender == this && P->Action == acConfirmDelete) {
    // the swapper forgets a removed row whatever the listeners do
    auto* row = static_cast<TVekRecord*>(P->Target);
    try {
      // At most one row is trivially in order, so identifier searches can resume.
      if (Count() <= 1) fOrder = rloRowID;
      row->ConfirmDelete();
      TVekRecordList::Notify(P);
    } catch (...) {
      if (row->IsSwapped()) fSwapper->CommitRemove(row);
      throw;
    }
    if (row->IsSwapped()) fSwapper->CommitRemove(row);
    return;
  }
  if (P->Sender == this) {
    auto* row = static_cast<TVekRecord*>(P->Target);
    switch (P->Action) {
    case acPrepareInsert:
      row->PrepareInsert();
      break;
    case acConfirmInsert:
      // An append to four rows gives index 4 and count 5; an insert at index 2 gives count 5
      // against 3, and the order becomes mixed.
      if (Count() != P->Index + 1) fOrder = rloMixed;
      row->ConfirmInsert();
      break;
    case acPrepareDelete:
      row->PrepareDelete();
      break;
    default:
      break;
    }
  }
  TVekRecordList::Notify(P);
  if (P->Sender == this && P->Action == acConfirmInsert && fSwapper->MaxRecordsInMemory() > 0)
    fSwapper->CommitAppend(static_cast<TVekRecord*>(P->Target));
}
