/*
 * Implements a table as the hub between its columns, rows, key index and views. Data notifications
 * go out through Notify to observers and then views, while column and view-list changes arrive
 * through Handle, which also keeps the key in step with its columns. The shared fStatus gates this
 * traffic: data notifications reach the views only in vtsRegular and vtsUploads, and EnterLoad and
 * LeaveLoad switch it around bulk work. fPrimary is the key's index and fPrimaryView the view over
 * it, so code that ends a key has to clear both.
 */
#include "store/tables/VekData.Tables.h"

#include <algorithm>
#include <exception>

#include "store/tables/VekData.Swapper.h"
#include "store/tables/VekData.Views.h"
#include "store/values/VekErrors.h"

TVekTable::TVekTable(const std::string& Name) : TVekName(nullptr, Name) {
  fColumns = std::make_unique<TVekTableColumnList>(this);
  fRecords = std::make_unique<TVekTableRecordList>(this);
  fViews = std::make_unique<TVekViewList>(this, TVekViewList::TOwned{});
}

// Listeners hear of the destruction while columns, rows and views still exist. Exceptions are
// swallowed because one leaving a destructor would end the program.
TVekTable::~TVekTable() {
  NotifyDestroy();
  try {
    Reset();
  } catch (...) {
  }
  // Reset may have ended in vtsRegular, so the status is set again to keep notifications sent
  // during the teardown away from the views.
  fStatus = vtsDestroy;
  fPrimaryView = nullptr;
  // The order is explicit because reverse declaration order would free fStrings before the rows
  // and columns; here the string manager goes last.
  fViews.reset();
  fPrimary.reset();
  fRecords.reset();
  fColumns.reset();
  fStrings.reset();
  // Sextons are told last, so the table they receive has no columns, rows or views left.
  try {
    NotifySextons();
  } catch (...) {
  }
}

void TVekTable::Notify(PNotification P) {
  if (P->Sender->Sphere() == spData) {
    NotifyObservers(P);
    // fViews is tested because the destructor empties the pointer before the list itself is
    // destroyed, and notifications can still arrive then.
    if (fViews && (fStatus == vtsRegular || fStatus == vtsUploads)) fViews->Handle(P);
    return;
  }
  TVekItem::Notify(P);
}

// Columns see the change first, then the views, then the key. During vtsDestroy only the columns
// are told.
void TVekTable::Handle(PNotification P) {
  if (P->Sender->Sphere() != spMeta || !fColumns) return;
  fColumns->Handle(P);
  if (fStatus == vtsDestroy || !fViews) return;
  if (P->Sender == fViews.get() && P->Action == acConfirmDelete && P->Target == fPrimaryView &&
      fPrimaryView) {
    // the key ends with its view
    fPrimaryView = nullptr;
    fPrimary.reset();
  }
  fViews->Handle(P);
  FollowKeyColumns(P);
}

void TVekTable::FollowKeyColumns(PNotification P) {
  if (!fPrimary) return;
  // the key follows its columns: a renamed column renames the key, a removed one ends it
  if (P->Action == acConfirmDelete && P->Sender == fColumns.get() &&
      fPrimary->Contains(static_cast<TVekColumn*>(P->Target))) {
    FreePrimaryView();
  } else if (P->Action == acConfirmRename && P->Sender->Owner() == fColumns.get() &&
             fPrimary->Contains(static_cast<TVekColumn*>(P->Sender))) {
    // The old text is taken before the update so that a default view sorted by the key can be
    // recognised: if column A becomes B, a default view ordered by A now says B, while one ordered
    // by C is left alone. The text is written directly, as a new name does not change the row
    // order.
    std::string old = fPrimary->OrderBy();
    fPrimary->UpdateOrderBy();
    TVekView* d = fViews->DefaultView();
    if (d && d != fPrimaryView && d->fOrderBy == old) d->fOrderBy = fPrimary->OrderBy();
    if (fPrimaryView) fPrimaryView->fOrderBy = fPrimary->OrderBy();
  }
}

void TVekTable::FreePrimaryView() {
  // Both members are cleared before the view is removed, so the acConfirmDelete this may send back
  // to Handle no longer matches fPrimaryView.
  TVekView* view = std::exchange(fPrimaryView, nullptr);
  fPrimary.reset();
  if (view) fViews->Remove(view);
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
  // Puts back the one that Locator took off, so the row counts as an ordinary orphan again when it
  // is deleted.
  ++fOrphanRows;
  delete std::exchange(fLocator, nullptr);
}

// A table in a store shares the store's manager; only a table without one makes its own, on first
// use.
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

void TVekTable::DropVocabularies() {
  if (!fColumns) return;
  for (int32_t i = 0; i < fColumns->Count(); ++i)
    fColumns->Items(i)->fVocabulary = nullptr;
}

void TVekTable::CheckRestructure() {
  // The locator has to go first: it is a row of the current layout but is left out of fOrphanRows,
  // so the test below would not notice it.
  FreeLocator();
  if (fRecords->Count() > 0 || fOrphanRows > 0) VekError("CannotRestructure", {fName});
}

TVekRecord* TVekTable::NewRow(bool Defaults) {
  // a row that may be swapped out keeps no room for its values of its own
  if (fRecords->Swapper()->MaxRecordsInMemory() > 0) return new TVekRecord(this, Defaults);
  return TVekRecord::Make(this, Defaults);
}

TVekRecord* TVekTable::NewRow(const Variant* Values, int32_t Count, bool Defaults) {
  std::unique_ptr<TVekRecord> row(NewRow(Defaults));
  row->SetValues(Values, Count);
  return row.release();
}

TVekRecord* TVekTable::Insert(const Variant* Values, int32_t Count) {
  // The row stays owned here until Add has returned, so a failure frees it instead of leaking it.
  std::unique_ptr<TVekRecord> row(NewRow(Values, Count, true));
  fRecords->Add(row.get());
  return row.release();
}

TVekRecord* TVekTable::Upsert(const Variant* Values, int32_t Count) {
  TVekRecord* row = fRecords->Find(Values, Count);
  if (!row) return Insert(Values, Count);
  // An edit already underway is dropped first, so the new values start from the committed row. If
  // setting or posting them fails, the second Cancel closes this edit too.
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

// Removes the rows but keeps columns, key and views, unlike Reset. The vtsDestroy bracket switches
// the views off, so they do not follow each row as it goes, and LeaveLoad switches them on again.
void TVekTable::Clear() {
  FreeLocator();
  if (fStatus == vtsDestroy) return;
  if (fRecords->Count() == 0) {
    // nothing to tell anyone, but identifiers start again as after any other clear
    fLastRowID = 0;
    fVersion = 0;
    return;
  }
  EnterLoad(vtsDestroy);
  try {
    if (fPrimary) fPrimary->Clear();
    fRecords->Clear();
    DropVocabularies();
    // Only the table's own strings are cleared; a store's manager is not touched here.
    if (fStrings) fStrings->Clear();
    // rows made and not inserted are still alive and still count
    fLastRowID = 0;
    fVersion = 0;
  } catch (...) {
    LeaveLoad();
    throw;
  }
  LeaveLoad();
}

void TVekTable::Reset() {
  FreeLocator();
  // A caller already in vtsDestroy, such as Clear's bracket or a second teardown, keeps that
  // status afterwards.
  bool wasDestroying = fStatus == vtsDestroy;
  TVekTableStatus old = fStatus;
  fStatus = vtsDestroy;
  try {
    fPrimaryView = nullptr;
    fViews->Clear();
    fPrimary.reset();
    fRecords->Clear();
    DropVocabularies();
    if (fStrings) fStrings->Clear();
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

void TVekTable::SetPrimaryKey(const std::string& Text) {
  std::string normal = NormalizeOrderBy(Text);
  if (normal == PrimaryKey()) return;
  if (normal.empty()) {
    FreePrimaryView();
    // with filters the default view stays, in identifier order; without, it goes
    if (TVekView* d = fViews->DefaultView()) {
      if (HasFilters())
        d->SetOrderBy("");
      else
        fViews->Remove(d);
    }
    return;
  }
  // A table with rows can gain a key or lose it, but not swap one for another directly; setting an
  // empty key first makes the change possible.
  if (fPrimary && fRecords->Count() > 0) VekError("PrimaryViewChange");
  auto index = std::make_unique<TVekPrimaryIndex>(this, normal);
  // The index is built before any member changes, so an exception here leaves the old state in
  // place. vtoSkipPKCheck turns the check argument to false.
  index->Build(!fOptions.Contains(vtoSkipPKCheck));
  // Reads fPrimary, so it may only be called once the new index has been moved there.
  auto clearVirtualKeys = [&] {
    for (int32_t i = 0; i < fColumns->Count(); ++i) {
      TVekColumn* c = fColumns->Items(i);
      if (c->IsForeignKey() && fPrimary->Contains(c) && c->TargetField())
        c->TargetField()->SetVirtualKey(false);
    }
  };
  TVekView* d = fViews->DefaultView();
  if (fPrimaryView) {
    // an empty table: its primary and default views take the new order
    fPrimaryView->SetOrderBy(normal);
    if (d && d != fPrimaryView) d->SetOrderBy(normal);
    fPrimary = std::move(index);
    clearVirtualKeys();
    return;
  }
  fPrimary = std::move(index);
  try {
    fPrimaryView = fViews->MakeIndex(normal, {voUnique, voPrimary});
    fPrimaryView->SetActive(true);
    clearVirtualKeys();
  } catch (...) {
    FreePrimaryView();
    throw;
  }
  // The former default view goes only after the primary view is active. With filters no default is
  // set, and GetDefaultView makes one on demand.
  if (d) fViews->Remove(d);
  if (!HasFilters()) fViews->SetDefaultView(fPrimaryView);
}

TVekView* TVekTable::GetDefaultView(int32_t Create) {
  TVekView* d = fViews->DefaultView();
  if (d) {
    if (d->Active())
      d->Update();
    else
      d->SetActive(true);
    return d;
  }
  // Without filters the primary view can serve as the default, so no second view with the same
  // order is made.
  if (!HasFilters() && fPrimary) {
    d = fViews->FindIndex(PrimaryKey(), {voPrimary});
    if (d) {
      fViews->SetDefaultView(d);
      d->SetActive(true);
      return d;
    }
  }
  if (Create <= 0) return nullptr;
  d = fViews->Add(fViews->GenerateName("DV_" + fName), PrimaryKey());
  fViews->SetDefaultView(d);
  return d;
}

IRef<IVekStorageFactory> TVekTable::StorageFactory() const {
  return fViews->StorageFactory();
}

void TVekTable::SetStorageFactory(IRef<IVekStorageFactory> Value) {
  fViews->SetStorageFactory(std::move(Value));
}

TVekView* TVekTable::Select(const std::string& OrderBy, const std::string& Filter,
                            TVekAcceptRecordEvent OnAccept, bool Natural) {
  return SelectEx(OrderBy, {}, Filter, std::move(OnAccept), Natural, nullptr);
}

TVekView* TVekTable::SelectEx(const std::string& OrderBy, TVekComparer Compare, const std::string& Filter,
                              TVekAcceptRecordEvent OnAccept, bool Natural, IVekViewFactory* Factory) {
  std::string name = fViews->GenerateName("VW_" + fName);
  TVekView* view = Factory ? Factory->CreateView(this, name) : new TVekView(this, name);
  if (!view) VekError("InvalidUniqueKey");
  try {
    // Storage, filter, order and callbacks are all set before activation, which is when the view
    // is first filled.
    view->SetStorage(fViews->StorageFactory()->CreateStorage(this, view));
    view->fReason = vrSelect;
    view->fFilter = Filter;
    view->fOrderBy = NormalizeOrderBy(!OrderBy.empty() || Natural ? OrderBy : PrimaryKey());
    view->fOnAccept = std::move(OnAccept);
    view->fOnCompare = std::move(Compare);
    fViews->Append(view);
    view->SetActive(true);
  } catch (...) {
    // Once appended, the view belongs to the list and must leave through it; before that, it is
    // deleted directly.
    if (view->Owner() == fViews.get())
      fViews->Remove(view);
    else
      delete view;
    throw;
  }
  return view;
}

void TVekTable::RebuildViews(bool Full) {
  // The primary view is refreshed first and only on a full rebuild; a filter change does not
  // concern it.
  if (Full && fPrimaryView) fPrimaryView->Refresh();
  for (int32_t i = 0; i < fViews->Count(); ++i)
    if (TVekView* v = fViews->Items(i); v != fPrimaryView) v->Refresh();
}

void TVekTable::Dirty() {
  if (!fColumns->Occurences().Contains(coDelayedCalc)) return;
  ++fVersion;
  RebuildViews(true);
}

namespace {
// vtsUploads is not among these, so views stay active and keep receiving data notifications during
// such a load.
bool DropsViews(TVekTableStatus Status) {
  return Status == vtsDestroy || Status == vtsMassive;
}
} // namespace

void TVekTable::EnterLoad(TVekTableStatus Status) {
  // Only the outermost call sets the status. EnterLoad(vtsUploads) followed by
  // EnterLoad(vtsMassive) leaves vtsUploads in force with two locks, and the second LeaveLoad ends
  // it.
  if (fLoadLocks++ > 0) return;
  fLoadStatus = Status;
  if (DropsViews(Status)) fViews->SetActive(false);
  fStatus = Status;
  Notify(acStatusChanged);
}

void TVekTable::LeaveLoad() {
  // A call without a matching EnterLoad is ignored, so the count never goes below zero here.
  if (fLoadLocks <= 0 || --fLoadLocks > 0) return;
  fStatus = vtsRegular;
  if (DropsViews(fLoadStatus)) {
    try {
      fViews->SetActive(true);
    } catch (...) {
      // a view that cannot be rebuilt does not keep the others empty
      std::exception_ptr error = std::current_exception();
      for (int32_t i = 0; i < fViews->Count(); ++i)
        try {
          fViews->Items(i)->Update();
        } catch (...) {
        }
      Notify(acStatusChanged);
      std::rethrow_exception(error);
    }
  }
  Notify(acStatusChanged);
}

void TVekTable::AppendFilter(IRef<IVekAccept> Filter) {
  if (!Filter) return;
  for (const auto& f : fFilters)
    if (f.get() == Filter.get()) return;
  // the primary view holds every row: a filtered default view is made on demand
  if (fFilters.empty() && fPrimaryView && fViews->DefaultView() == fPrimaryView)
    fViews->SetDefaultView(nullptr);
  fFilters.push_back(std::move(Filter));
  RebuildViews(false);
}

void TVekTable::RemoveFilter(IVekAccept* Filter) {
  auto it = std::find_if(fFilters.begin(), fFilters.end(), [&](const auto& f) { return f.get() == Filter; });
  if (it == fFilters.end()) return;
  IRef<IVekAccept> hold = *it; // the filter may be freed with its last reference
  fFilters.erase(it);
  // With the last filter gone, the separate default view is dropped and the primary view takes
  // over; without a key the default becomes null until it is asked for.
  if (fFilters.empty()) {
    TVekView* d = fViews->DefaultView();
    if (d && d != fPrimaryView) fViews->Remove(d);
    fViews->SetDefaultView(fPrimaryView);
  }
  RebuildViews(false);
}

bool TVekTable::ApplyFilters(TVekView* View, TVekRecord* Row) const {
  // Walks a copy, so a filter may add or remove filters while it is being asked. The first refusal
  // settles the row.
  for (const auto& f : std::vector<IRef<IVekAccept>>(fFilters))
    if (!f->Accept(View, Row)) return false;
  return true;
}

namespace {
// Drops only the latest registration: removing A from A, B, A leaves A, B. The held reference
// keeps the item alive until the list is consistent again.
template <class T> void RemoveRef(std::vector<IRef<T>>& list, T* item) {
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
  // The copy lets observers register or leave during the walk; one removed meanwhile is still told
  // this time.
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
  if (!fEnabled || !fTable) return false;
  // Starts as true, so a filter without a handler accepts the row and a handler need only act to
  // refuse it.
  bool accept = true;
  if (OnAccept) OnAccept(View, Row, accept);
  return accept;
}

void TVekAccept::Register(bool On) {
  if (!fTable || !fEnabled) return;
  if (On)
    fTable->AppendFilter(IRef<IVekAccept>(this));
  else
    fTable->RemoveFilter(this);
}

void TVekAccept::SetEnabled(bool Value) {
  if (Value == fEnabled) return;
  // The table may hold the last other reference, so without this one RemoveFilter could free the
  // object in mid-call.
  IRef<IVekAccept> hold(this);
  // Register does nothing unless enabled and attached, so it must leave under the old value and
  // join under the new one. Going from true to false, the first call removes the filter and the
  // second returns at once.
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
  // The table's reference may have been the last, so the object must not be used after this unless
  // the caller holds its own.
  SetTable(nullptr);
}
