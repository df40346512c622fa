/*
 * Owns a table's columns, rows, optional primary index and string dictionaries, and keeps them
 * consistent while they change. Column events arrive through Handle and reach the columns first,
 * then the key; data events leave through Notify to the observers. Clear brackets its work with
 * EnterLoad and LeaveLoad, and fStatus tells other code that the table is being emptied. Filters,
 * observers, sextons and deacons are held by reference and called from copies of their lists, so a
 * callback may change the registrations.
 */
#include "store/VekData.Tables.h"

#include <algorithm>

#include "store/VekErrors.h"

TVekTable::TVekTable(const std::string& Name) : TVekName(nullptr, Name) {
  fColumns = std::make_unique<TVekTableColumnList>(this);
  fRecords = std::make_unique<TVekTableRecordList>(this);
}

TVekTable::~TVekTable() {
  NotifyDestroy();
  try {
    Reset();
  } catch (...) {
  }
  // Reset leaves vtsRegular behind, so the status is set again; it keeps Handle off the key while
  // the parts are freed.
  fStatus = vtsDestroy;
  fPrimary.reset();
  fRecords.reset();
  fColumns.reset();
  fStrings.reset();
  try {
    // Columns and rows are gone by now, so a sexton must not reach for them through the pointer.
    NotifySextons();
  } catch (...) {
  }
}

void TVekTable::Notify(PNotification P) {
  if (P->Sender->Sphere() == spData) {
    NotifyObservers(P);
    return;
  }
  TVekItem::Notify(P);
}

void TVekTable::Handle(PNotification P) {
  // reset() nulls fColumns before deleting the list, so events raised by dying columns stop here.
  if (P->Sender->Sphere() != spMeta || !fColumns) return;
  fColumns->Handle(P);
  if (!fPrimary || fStatus == vtsDestroy) return;
  // the key follows its columns: a renamed column renames the key, a removed one ends it
  if (P->Action == acConfirmDelete && P->Sender == fColumns.get() &&
      fPrimary->Contains(static_cast<TVekColumn*>(P->Target)))
    fPrimary.reset();
  else if (P->Action == acConfirmRename && P->Sender->Owner() == fColumns.get() &&
           fPrimary->Contains(static_cast<TVekColumn*>(P->Sender)))
    fPrimary->UpdateOrderBy();
}

std::string TVekTable::FullName() const {
  return fStore ? fStore->Name() + "." + fName : fName;
}

TVekRecord* TVekTable::Locator() {
  if (!fLocator) {
    fLocator = new TVekRecord(this, false);
    // the locator is the table's own scratch row, not an orphan waiting for insertion
    --fOrphanRows;
    fLocator->fOldState = rsDetached;
    fLocator->fRowState = rsDetached;
  }
  return fLocator;
}

void TVekTable::FreeLocator() {
  if (!fLocator) return;
  // Gives back the count that Locator() took, ahead of the record's destruction; exchange clears
  // the field before the delete runs.
  ++fOrphanRows;
  delete std::exchange(fLocator, nullptr);
}

TVekStringManager* TVekTable::GetStrings() {
  if (fStore) return fStore->Strings();
  if (!fStrings) fStrings = std::make_unique<TVekStringManager>();
  return fStrings.get();
}

bool TVekTable::IsPlatformDependent() const {
  for (int32_t i = 0; i < fColumns->Count(); ++i) {
    TVekDataType t = fColumns->Items(i)->DataType();
    if (t == dtMemoString || t == dtCustomData) return true;
  }
  return false;
}

// Runs before the table's own dictionaries are cleared, so no column keeps a link into them.
void TVekTable::DropVocabularies() {
  if (!fColumns) return;
  for (int32_t i = 0; i < fColumns->Count(); ++i)
    fColumns->Items(i)->fVocabulary = nullptr;
}

void TVekTable::CheckRestructure() {
  FreeLocator();
  if (fRecords->Count() > 0 || fOrphanRows > 0) VekError("CannotRestructure", {fName});
}

TVekRecord* TVekTable::NewRow(bool Defaults) {
  return new TVekRecord(this, Defaults);
}

TVekRecord* TVekTable::NewRow(const Variant* Values, int32_t Count, bool Defaults) {
  std::unique_ptr<TVekRecord> row(NewRow(Defaults));
  row->SetValues(Values, Count);
  return row.release();
}

TVekRecord* TVekTable::Insert(const Variant* Values, int32_t Count) {
  std::unique_ptr<TVekRecord> row(NewRow(Values, Count, true));
  // The row is released only after Add has returned, so an error raised there frees it.
  fRecords->Add(row.get());
  return row.release();
}

TVekRecord* TVekTable::Upsert(const Variant* Values, int32_t Count) {
  TVekRecord* row = fRecords->Find(Values, Count);
  if (!row) return Insert(Values, Count);
  // Ends an edit already under way, so its pending values are not posted with these.
  row->Cancel();
  row->Edit();
  try {
    row->SetValues(Values, Count);
    row->Post();
  } catch (...) {
    row->Cancel();
    throw;
  }
  return row;
}

bool TVekTable::Delete(const Variant* Values, int32_t Count) {
  TVekRecord* row = fRecords->Find(Values, Count);
  if (!row) return false;
  row->Delete();
  return true;
}

void TVekTable::Clear() {
  FreeLocator();
  if (fStatus == vtsDestroy || fRecords->Count() == 0) return;
  EnterLoad(vtsDestroy);
  try {
    // The index is emptied before the rows it refers to.
    if (fPrimary) fPrimary->Clear();
    fRecords->Clear();
    DropVocabularies();
    if (fStrings) fStrings->Clear();
    fLastRowID = 0;
    fOrphanRows = 0;
    fVersion = 0;
  } catch (...) {
    LeaveLoad();
    throw;
  }
  LeaveLoad();
}

// Goes further than Clear: the key and the columns go too, in the order index, rows, columns,
// since each rests on the next. The status is set directly, without the load count or
// acStatusChanged.
void TVekTable::Reset() {
  FreeLocator();
  bool wasDestroying = fStatus == vtsDestroy;
  TVekTableStatus old = fStatus;
  fStatus = vtsDestroy;
  try {
    fPrimary.reset();
    fRecords->Clear();
    DropVocabularies();
    if (fStrings) fStrings->Clear();
    // The qualified name runs the base class's Clear, bypassing any override in the column list.
    fColumns->TVekList::Clear();
    fLastRowID = 0;
    fOrphanRows = 0;
    fVersion = 0;
  } catch (...) {
    if (!wasDestroying) fStatus = old == vtsDestroy ? vtsRegular : old;
    throw;
  }
  if (!wasDestroying) fStatus = vtsRegular;
}

// A first key may be set on a filled table, and an empty text drops the key at any time; replacing
// one key by another needs an empty table. The new index is built before fPrimary changes, so a
// failing Build leaves the old key.
void TVekTable::SetPrimaryKey(const std::string& Text) {
  std::string normal = NormalizeOrderBy(Text);
  if (normal == PrimaryKey()) return;
  if (normal.empty()) {
    fPrimary.reset();
    return;
  }
  if (fPrimary && (fRecords->Count() > 0)) VekError("PrimaryViewChange");
  auto index = std::make_unique<TVekPrimaryIndex>(this, normal);
  index->Build(!fOptions.Contains(vtoSkipPKCheck));
  // Held until the loop ends, so an error there can put the old index back.
  std::unique_ptr<TVekPrimaryIndex> old = std::move(fPrimary);
  fPrimary = std::move(index);
  try {
    for (int32_t i = 0; i < fColumns->Count(); ++i) {
      TVekColumn* c = fColumns->Items(i);
      if (c->IsForeignKey() && fPrimary->Contains(c) && c->TargetField())
        c->TargetField()->SetVirtualKey(false);
    }
  } catch (...) {
    fPrimary = std::move(old);
    throw;
  }
}

void TVekTable::Dirty() {
  if (fColumns->Occurences().Contains(coDelayedCalc)) ++fVersion;
}

void TVekTable::EnterLoad(TVekTableStatus Status) {
  // Only the outermost call sets the status and notifies. When Clear runs inside another load, the
  // outer status stays: the count goes 1, 2, 1, 0 and acStatusChanged is raised twice.
  if (fLoadLocks++ > 0) return;
  fLoadStatus = Status;
  fStatus = Status;
  Notify(acStatusChanged);
}

void TVekTable::LeaveLoad() {
  if (fLoadLocks <= 0 || --fLoadLocks > 0) return;
  fStatus = vtsRegular;
  Notify(acStatusChanged);
}

void TVekTable::AppendFilter(IRef<IVekAccept> Filter) {
  if (!Filter) return;
  for (const auto& f : fFilters)
    if (f.get() == Filter.get()) return;
  fFilters.push_back(std::move(Filter));
}

void TVekTable::RemoveFilter(IVekAccept* Filter) {
  auto it = std::find_if(fFilters.begin(), fFilters.end(), [&](const auto& f) { return f.get() == Filter; });
  if (it == fFilters.end()) return;
  IRef<IVekAccept> hold = *it; // the filter may be freed with its last reference
  fFilters.erase(it);
}

bool TVekTable::ApplyFilters(TVekView* View, TVekRecord* Row) const {
  // The copy holds references, so a filter may remove itself while being asked. The first refusal
  // decides; without filters the row passes.
  for (const auto& f : std::vector<IRef<IVekAccept>>(fFilters))
    if (!f->Accept(View, Row)) return false;
  return true;
}

namespace {
template <class T> void RemoveRef(std::vector<IRef<T>>& list, T* item) {
  // Searches from the end and removes one entry, so an item registered twice stays registered
  // once.
  for (auto it = list.end(); it != list.begin();) {
    --it;
    if (it->get() == item) {
      IRef<T> hold = *it;
      list.erase(it);
      return;
    }
  }
}
} // namespace

void TVekTable::RemoveObserver(IVekObserver* Observer) {
  RemoveRef(fObservers, Observer);
}
void TVekTable::RemoveSexton(IVekSexton* Sexton) {
  RemoveRef(fSextons, Sexton);
}
void TVekTable::RemoveDeacon(IVekSexton* Deacon) {
  RemoveRef(fDeacons, Deacon);
}

void TVekTable::NotifyObservers(PNotification Notification) {
  if (fObservers.empty()) return;
  auto snapshot = fObservers;
  for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it)
    (*it)->Notify(Notification);
}

void TVekTable::NotifySextons() {
  auto snapshot = fSextons;
  for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it)
    (*it)->SubjectDestroyed(this);
}

void TVekTable::NotifyDeacons(TVekRecord* Row) {
  if (fDeacons.empty()) return;
  auto snapshot = fDeacons;
  for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it)
    (*it)->SubjectDestroyed(Row);
}

// ---- TVekAccept

TVekAccept::~TVekAccept() = default;

bool TVekAccept::Accept(TVekView* View, TVekRecord* Row) {
  // A filter disabled while ApplyFilters works through its copy still gets asked, and then refuses
  // the row.
  if (!fEnabled || !fTable) return false;
  bool accept = true;
  if (OnAccept) OnAccept(View, Row, accept);
  return accept;
}

void TVekAccept::Register(bool On) {
  // Does nothing while disabled or without a table, so the setters can call it off before a change
  // and on after it.
  if (!fTable || !fEnabled) return;
  if (On)
    fTable->AppendFilter(IRef<IVekAccept>(this));
  else
    fTable->RemoveFilter(this);
}

void TVekAccept::SetEnabled(bool Value) {
  if (Value == fEnabled) return;
  // The table's reference may be the last one, and Register(false) drops it; hold keeps this
  // object alive until the end.
  IRef<IVekAccept> hold(this);
  Register(false);
  fEnabled = Value;
  Register(true);
}

void TVekAccept::SetTable(TVekTable* Value) {
  if (Value == fTable) return;
  IRef<IVekAccept> hold(this);
  Register(false);
  fTable = Value;
  Register(true);
}

void TVekAccept::Detach() {
  SetTable(nullptr);
}
