#include "store/tables/VekData.Views.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "store/expressions/Parser.h"
#include "store/values/VekErrors.h"

namespace {

int64_t Ticks() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TVekViewOptions Widen(TVekViewOptions o) {
  if (o.Contains(voUnique) || o.Contains(voPrimary)) o = o + TVekViewOptions{voUnique, voPrimary};
  return o;
}

bool OptionsMatch(TVekViewOptions Own, TVekViewOptions Include, TVekViewOptions Exclude) {
  Own = Widen(Own);
  Include = Widen(Include);
  Exclude = Widen(Exclude);
  return (Own * Include) == Include && (Own * Exclude).Empty();
}

TVekCompareOptions CompareOptionsOf(TVekLocateOptions o) {
  TVekCompareOptions r;
  if (o.Contains(loNoCase)) r.Include(coNoCase);
  if (o.Contains(loPartial)) r.Include(coPartial);
  if (o.Contains(loUseRowID)) r.Include(coUseRowID);
  return r;
}

// Makes a row's FindBuffer give the values views place it by while it is edited (the committed
// ones) or amid a post the view was not told of yet (the previous ones), until the guard ends.
class TPlacedValues {
public:
  explicit TPlacedValues(TVekRecord* Row) : fRow(Row) {
    if (Row->State() == rsEditing) {
      Row->SwitchState(rsRegular);
      fBack = rsEditing;
    } else if (Row->State() == rsRegular && Row->OldState() == rsEditing && Row->Buffer().Proposed) {
      Row->SwitchState(rsEditing);
      fBack = rsRegular;
    }
  }
  ~TPlacedValues() {
    if (fBack != rsDetached) fRow->SwitchState(fBack);
  }
  TPlacedValues(const TPlacedValues&) = delete;
  TPlacedValues& operator=(const TPlacedValues&) = delete;
  TVekRecord* Row() const noexcept { return fRow; }

private:
  TVekRecord* fRow;
  TVekRecordState fBack = rsDetached;
};

// Restores a value on leaving a scope.
template <class T> class TRestore {
public:
  explicit TRestore(T& Ref) : fRef(Ref), fOld(Ref) {}
  ~TRestore() { fRef = fOld; }

private:
  T& fRef;
  T fOld;
};

} // namespace

// ---- links

TVekViewLink::~TVekViewLink() {
  if (fView) fView->RemoveLink(this);
}

void TVekViewLink::SetCall(TVekCallTime Value) {
  if (Value == fCall) return;
  if (fView) fView->fAlwaysCount += Value == ctAlways ? 1 : -1;
  fCall = Value;
}

void TVekViewLink::SetView(TVekView* Value) {
  if (Value == fView) return;
  if (fView) fView->RemoveLink(this);
  fView = Value;
  TVekEvent e{evSourceChange, 0, 0, nullptr, ctNormal};
  HandleEvent(&e);
  if (fView) fView->AppendLink(this);
}

// ---- TVekView

TVekView::TVekView(TVekTable* Table, const std::string& Name)
    : TVekActiveItem(nullptr, Name), fColumns(std::make_unique<TVekOrderColumnList>()),
      fCompareColumnList(nullptr), fHome(Table) {
  // the storage comes from the table's storage factory
  if (Table && Table->Views()) fStorage = Table->StorageFactory()->CreateStorage(Table, this);
  if (!fStorage) fStorage = std::make_unique<TVekViewStorageSkip>(this);
  fCompareColumnList = fColumns.get();
  fStats.CreateTime = Now();
}

TVekView::~TVekView() {
  NotifyDestroy();
  while (!fLinks.empty())
    fLinks.back()->SetView(nullptr);
  Deactivate();
}

void TVekView::SetStorage(std::unique_ptr<TVekViewStorage> Storage) {
  if (!Storage) return;
  Flush();
  fStorage = std::move(Storage);
  if (fActual) TVekActiveItem::Refresh();
}

bool TVekView::IsDefaultView() const {
  auto* list = dynamic_cast<TVekViewList*>(fGroup);
  return list && list->DefaultView() == this;
}

bool TVekView::IsPrimaryView() const {
  return fHome && fHome->PrimaryView() == this;
}

// Without links nobody needs a position per insert: the view takes the rows it accepts and places
// them when next read, all at once. The primary view then takes them in bulk from the key index,
// which holds the same rows in the same order.
bool TVekView::HoldsBackInserts() const {
  if (!fLinks.empty() || fOnCompare) return false;
  if (!IsPrimaryView()) return fStorage->PlacesLater();
  TVekPrimaryIndex* index = fHome->PrimaryIndex();
  return index && index->OrderBy() == fOrderBy;
}

void TVekView::NotePost(TVekRecord* Row) {
  const std::vector<TVekTable::TPostUnderway>& posts = fHome->PostsUnderway();
  if (posts.empty() || posts.back().Row != Row) return;
  // only posts still underway count
  std::erase_if(fPostsTold, [&](uint64_t Serial) {
    return std::none_of(posts.begin(), posts.end(),
                        [&](const TVekTable::TPostUnderway& U) { return U.Serial == Serial; });
  });
  fPostsTold.push_back(posts.back().Serial);
}

void TVekView::PlaceTaken(TVekRecord* Row) {
  int32_t p = fStorage->Count();
  if (fSorting != omRowID || fOnCompare) {
    bool found;
    SearchPlaced(Row, nullptr, -1, {loLastRow, loNearest, loUseRowID}, p, found);
  }
  fStorage->Insert(p, Row);
}

void TVekView::ClearPending() {
  fPending.clear();
  fPendingSet.Clear();
  fPendingIndexed = false;
}

TPointerSet& TVekView::PendingSet() {
  // made on first need: a fill that is only read never asks which rows wait
  if (!fPendingIndexed) {
    fPendingSet.Clear();
    for (TVekRecord* row : fPending)
      fPendingSet.Append(row);
    fPendingIndexed = true;
  }
  return fPendingSet;
}

namespace {

// The rows of Arrivals still in Waiting, each once, where it came last (an address met twice is a row
// freed and another made in its room), in arrival order; they leave Waiting.
std::vector<TVekRecord*> TakeLastOfEach(const std::vector<TVekRecord*>& Arrivals, TPointerSet& Waiting) {
  std::vector<TVekRecord*> rows;
  rows.reserve(size_t(Waiting.Count()));
  for (auto it = Arrivals.rbegin(); it != Arrivals.rend(); ++it)
    if (Waiting.Remove(*it)) rows.push_back(*it);
  std::reverse(rows.begin(), rows.end());
  return rows;
}

} // namespace

void TVekView::CompactPending() {
  if (fPending.size() < 4096 || fPending.size() < 2 * size_t(PendingCount())) return;
  TPointerSet& waiting = PendingSet();
  std::vector<TVekRecord*> kept = TakeLastOfEach(fPending, waiting);
  for (TVekRecord* row : kept)
    waiting.Append(row);
  fPending.swap(kept);
}

void TVekView::FlushPending() {
  // a post underway that this view was not told of yet leaves its row where it stood before
  const std::vector<TVekTable::TPostUnderway>& posts = fHome->PostsUnderway();
  bool untold = std::any_of(posts.begin(), posts.end(),
                            [&](const TVekTable::TPostUnderway& U) { return !Told(U.Serial); });
  TVekPrimaryIndex* index = fHome->PrimaryIndex();
  int32_t n = fStorage->Count(), k = PendingCount();
  bool bulk =
      !untold && IsPrimaryView() && HoldsBackInserts() && index->Count() == n + k && int64_t(k) * 16 > n;
  // without a set no row left while waiting (deletes and updates of waiting rows make it): every
  // address came once and stands for its row
  bool indexed = fPendingIndexed;
  std::vector<TVekRecord*> pending;
  pending.swap(fPending);
  try {
    if (bulk) {
      // every row the view stands for, in the view's order
      ClearPending();
      fStorage->Clear();
      // the rows take their search keys on the way in
      fStorage->Prepared();
      for (int32_t i = 0, m = index->Count(); i < m; ++i)
        fStorage->Append(index->Items(i));
      fStorage->SetSearchHint(0);
      fStorage->Prepared();
      return;
    }
    // a row deleted meanwhile has left the set
    std::vector<TVekRecord*> rows;
    if (indexed)
      rows = TakeLastOfEach(pending, fPendingSet);
    else
      rows.swap(pending);
    fPendingIndexed = !fPending.empty();
    // rows being edited, and rows amid a post this view was not told of, are placed and compared by
    // the values they stand by
    std::vector<std::unique_ptr<TPlacedValues>> placed;
    auto stand = [&](TVekRecord* Row) {
      for (const auto& g : placed)
        if (g->Row() == Row) return;
      placed.push_back(std::make_unique<TPlacedValues>(Row));
    };
    for (const TVekTable::TPostUnderway& u : posts)
      if (!Told(u.Serial)) stand(u.Row);
    for (TVekRecord* row : fHome->RowsEdited())
      stand(row);
    if ((fSorting != omRowID || fOnCompare) && fStorage->InsertSorted(rows)) return;
    for (TVekRecord* row : rows)
      PlaceTaken(row);
  } catch (...) {
    fPendingSet.Clear();
    fPendingIndexed = false;
    throw;
  }
}

void TVekView::CheckDefinitionChange(bool Allowed) const {
  if (Allowed) return;
  if (IsPrimaryView()) VekError("PrimaryViewChange");
  VekError("DefaultViewChange");
}

void TVekView::RefreshLocked(TVekViewLock Lock) {
  TRestore<TVekViewLocking> restore(fLocking);
  fLocking.Include(Lock);
  bool was = fActual;
  try {
    TVekActiveItem::Refresh();
  } catch (...) {
    // the rows are gone: subscribers must hear of it
    if (was && !fActual) try {
        Notify(acStatusChanged);
      } catch (...) {
      }
    throw;
  }
}

void TVekView::SetFilter(const std::string& Value) {
  if (Value == fFilter) return;
  CheckDefinitionChange(Value.empty() || (!IsPrimaryView() && !IsDefaultView()));
  fFilter = Value;
  RefreshLocked(vlOrderBy);
}

void TVekView::SetOrderBy(const std::string& Value) {
  std::string text = NormalizeOrderBy(Value);
  if (text == fOrderBy) return;
  if (IsPrimaryView()) {
    if (fHome->Records()->Count() > 0) VekError("PrimaryViewChange");
  } else if (IsDefaultView() && fHome->Views() == fGroup) {
    // the table's default view is ordered by the primary key (or not at all without one)
    TVekView* primary = fHome->PrimaryView();
    if (primary ? text != primary->OrderBy() : !text.empty()) VekError("DefaultViewChange");
  }
  std::string old = fOrderBy;
  fOrderBy = text;
  try {
    RefreshLocked(vlFilters);
  } catch (...) {
    // the view goes back to the order it had
    fOrderBy = old;
    try {
      TRestore<TVekViewLocking> restore(fLocking);
      fLocking.Include(vlFilters);
      Update();
    } catch (...) {
    }
    throw;
  }
}

void TVekView::SetOnAccept(TVekAcceptRecordEvent Value) {
  CheckDefinitionChange(!Value || (!IsPrimaryView() && !IsDefaultView()));
  fOnAccept = std::move(Value);
  RefreshLocked(vlOrderBy);
}

void TVekView::SetOnCompare(TVekComparer Value) {
  CheckDefinitionChange(!Value || (!IsPrimaryView() && !IsDefaultView()));
  TVekComparer old = std::move(fOnCompare);
  fOnCompare = std::move(Value);
  try {
    RefreshLocked(vlFilters);
  } catch (...) {
    // a failed sort leaves the view as it was
    fOnCompare = std::move(old);
    try {
      TRestore<TVekViewLocking> restore(fLocking);
      fLocking.Include(vlFilters);
      Update();
    } catch (...) {
    }
    throw;
  }
}

void TVekView::Refresh() {
  if (fLocking.Empty())
    RefreshLocked(vlOrderBy);
  else
    TVekActiveItem::Refresh();
}

bool TVekView::Accept(TVekRecord* Row) {
  // the primary view holds every row: the table's filters are for the other views
  bool result = IsPrimaryView() || fHome->ApplyFilters(this, Row);
  if (result && fEvaluator) {
    const int compiled = fCompiledFilter.Compiled() && Row && Row->Table() == fHome
                             ? fCompiledFilter.Evaluate(Row->FindBuffer())
                             : -1;
    if (compiled >= 0) {
      result = compiled == 1;
      if (result && fOnAccept) fOnAccept(this, Row, result);
      return result;
    }
    try {
      fEvaluator->Position(reinterpret_cast<intptr_t>(Row));
      Variant v = fEvaluator->Get_Value();
      result = !v.IsNull() && !v.IsEmpty() && v.AsBoolean();
    } catch (...) {
      result = false;
    }
  }
  if (result && fOnAccept) fOnAccept(this, Row, result);
  return result;
}

int32_t TVekView::CompareWith(TVekRecord* Row1, TVekRecord* Row2, const TVekOrderColumnList* List,
                              int32_t Count, TVekCompareOptions Options) {
  if (Row1 == Row2) return 0;
  if (fOnCompare) {
    int32_t r = fOnCompare(Row1, Row2);
    if (r != 0) return r;
  }
  if (fSorting == omOrder) {
    int32_t r = Row1->Compare(List, Count, Row2, Options);
    if (r != 0) return r;
    if (!Options.Contains(coUseRowID)) return 0;
  }
  uint32_t a = Row1->RowID(), b = Row2->RowID();
  return a < b ? -1 : a > b ? 1 : 0;
}

int32_t TVekView::Compare(TVekRecord* Row1, TVekRecord* Row2) {
  return CompareWith(Row1, Row2, fCompareColumnList, fCompareColumnCount, fCompareOptions);
}

bool TVekView::CompileComparer(const TVekOrderColumnList* List, int32_t Count, TVekCompareOptions Options,
                               TVekKeyComparer& Key, bool& ByRowID) const {
  // what CompareWith does, where the cells are read from their stored cells and no event compares
  if (fOnCompare || !fHome) return false;
  ByRowID = fSorting != omOrder || Options.Contains(coUseRowID);
  if (fSorting != omOrder) return Key.Compile(fHome->Columns(), nullptr, 0, Options, false);
  const TVekColumnList* columns =
      List ? static_cast<const TVekColumnList*>(List) : static_cast<const TVekColumnList*>(fHome->Columns());
  return Key.Compile(columns, List, Count, Options, false);
}

TVekComparer TVekView::GetComparer(TVekCompareOptions Options) {
  fCompareOptions = Options;
  const TVekOrderColumnList* list = fCompareColumnList;
  int32_t count = fCompareColumnCount;
  auto fast = std::make_shared<TVekCompiledCompare>();
  if (CompileComparer(list, count, Options, fast->Key, fast->ByRowID))
    return [fast](TVekRecord* a, TVekRecord* b) { return (*fast)(a, b); };
  return [this, list, count, Options](TVekRecord* a, TVekRecord* b) {
    return CompareWith(a, b, list, count, Options);
  };
}

int32_t TVekView::SortMode(const TVekColumn* Column) const {
  if (fSorting != omOrder) return 0;
  for (int32_t i = 0; i < fColumns->Count(); ++i)
    if (fColumns->Items(i) == Column) return fColumns->Descends(i) ? ~i : i + 1;
  return 0;
}

bool TVekView::Suites(std::string_view OrderBy, TVekViewOptions Include, TVekViewOptions Exclude) {
  std::string text = NormalizeOrderBy(OrderBy);
  // column names compare without case
  if (text.empty() || text.size() > fOrderBy.size() || !SameText(fOrderBy.substr(0, text.size()), text))
    return false;
  if (fOrderBy.size() != text.size() && fOrderBy[text.size()] != ',') return false;
  if (!OptionsMatch(fOptions, Include, Exclude)) return false;
  TVekOrderColumnList columns;
  try {
    columns.Parse(fHome, text);
  } catch (const EVekError&) {
    return false;
  }
  return Suites(&columns, columns.Count(), Include, Exclude);
}

bool TVekView::Suites(const TVekOrderColumnList* Columns, int32_t Count, TVekViewOptions Include,
                      TVekViewOptions Exclude) const {
  if (fSorting != omOrder || !Columns || !OptionsMatch(fOptions, Include, Exclude)) return false;
  if (Count < 0) Count = Columns->Count();
  if (Count > fColumns->Count() || Count > Columns->Count()) return false;
  for (int32_t i = 0; i < Count; ++i)
    if (Columns->Items(i) != fColumns->Items(i) || Columns->Caseless(i) != fColumns->Caseless(i) ||
        Columns->Descends(i) != fColumns->Descends(i))
      return false;
  return true;
}

void TVekView::Prepare() {
  int64_t t0 = Ticks();
  if (!fFilter.empty()) {
    fProvider = IRef<TVekProvider>(new TVekProvider(fHome->Columns()));
    fEvaluator = ParseExpression(fFilter, IRef<IExpressionProvider>(fProvider.get()));
    fCompiledFilter.Compile(fEvaluator.get(), fProvider.get(), fHome->Columns());
  } else {
    fEvaluator = {};
    fProvider = {};
    fCompiledFilter.Clear();
  }
  if (!fLocking.Contains(vlOrderBy)) {
    if (!fOrderBy.empty()) {
      fColumns->Parse(fHome, fOrderBy);
      fSorting = omOrder;
    } else {
      fColumns->Clear();
      fSorting = omRowID;
    }
    if (fOptions.Contains(voUnique) || fOptions.Contains(voPrimary)) {
      if (fColumns->Count() == 0) VekError("InvalidUniqueKey");
      for (int32_t i = 0; i < fColumns->Count(); ++i)
        if (!fColumns->Items(i)->Occurences().Contains(coAutoInc)) fColumns->Items(i)->SetAllowNull(false);
    }
  }
  fCompareColumnList = fColumns.get();
  fCompareColumnCount = -1;

  auto* list = dynamic_cast<TVekViewList*>(fGroup);
  TVekView* d = list ? list->DefaultView() : nullptr;
  if (d == this) d = nullptr;
  if (d) d->Update();
  // D serves only when it holds every row this view may take, ordered by its columns alone: not
  // when it selects rows itself (a filter, an accept or compare event in a list beside the table),
  // nor for the primary view when D applies the table's filters
  bool covers = d && d->fFilter.empty() && !d->fOnAccept && !d->fOnCompare &&
                (d->IsPrimaryView() || !IsPrimaryView() || !fHome->HasFilters());
  TVekIndexMatch match = imNothing;
  if (fSorting == omOrder && covers && d->Actual() && d->fSorting == omOrder)
    match = d->fColumns->Match(fColumns.get());
  bool deriving = match != imNothing;
  bool needSort = deriving ? (fColumns->Count() != d->fColumns->Count() || bool(fOnCompare))
                           : (fSorting == omOrder || bool(fOnCompare));
  bool stay = fLocking.Contains(vlFilters) && !deriving && fSorting == omOrder;
  int64_t t1;
  {
    TRestore<bool> rebuilding(fRebuilds);
    fRebuilds = true;
    if (!stay) {
      fStorage->Clear();
      fStorage->Filling(needSort);
      if (deriving) {
        const TVekViewRecords& rows = d->Records();
        int32_t n = rows.Count(), at = 0;
        for (int32_t k = 0; k < n; ++k) {
          TVekRecord* r = rows[match == imDirect ? k : n - 1 - k];
          if (Accept(r)) fStorage->Insert(at++, r);
        }
        // rows of equal keys walked backwards stand in falling identifier order
        if (!needSort && match == imReverse)
          for (int32_t k = 1; k < at && !needSort; ++k)
            needSort =
                CompareWith(fStorage->Get(k - 1), fStorage->Get(k), fColumns.get(), -1, {coUseRowID}) > 0;
      } else {
        TVekTableRecordList* rows = fHome->Records();
        int32_t n = rows->Count();
        for (int32_t k = 0; k < n; ++k) {
          TVekRecord* r = rows->Items(k);
          if (Accept(r)) fStorage->Append(r);
        }
      }
    }
    t1 = Ticks();
    // rows taken from the default view were not placed by key on the way in
    if (needSort && fStorage->Count() > 1) fStorage->Sort({coUseRowID}, stay || deriving);
    // also when the rows came in order from the default view; a table that skips key checks keeps
    // rows of equal keys in its primary view
    if (Unique() && fStorage->Count() > 1 && !(IsPrimaryView() && fHome->Options().Contains(vtoSkipPKCheck))) {
      TVekComparer c = GetComparer({});
      for (int32_t k = 1; k < fStorage->Count(); ++k)
        if (c(fStorage->Get(k - 1), fStorage->Get(k)) == 0) VekError("DuplicateRecords", {fName});
    }
  }
  fStorage->SetSearchHint(0);
  fStorage->Prepared();
  int64_t t2 = Ticks();
  fStats.UpdateTime = Now();
  ++fStats.UpdateCount;
  fStats.LastFilter = t1 - t0;
  fStats.LastSort = t2 - t1;
  fStats.LastUpdate = t2 - t0;
  fStats.TotalUpdate += fStats.LastUpdate;
}

void TVekView::Dismiss() {
  // rows that stay must include those held back
  if (fLocking.Contains(vlFilters))
    Flush();
  else
    ClearPending();
  fEvaluator = {};
  fProvider = {};
  fCompiledFilter.Clear();
  if (!fLocking.Contains(vlOrderBy)) {
    fColumns->Clear();
    fSorting = omRowID;
  }
  if (!fLocking.Contains(vlFilters)) fStorage->Clear();
}

// ---- events

void TVekView::AppendLink(TVekViewLink* Link) {
  if (!Link || std::find(fLinks.begin(), fLinks.end(), Link) != fLinks.end()) return;
  Flush();
  fLinks.push_back(Link);
  if (Link->Call() == ctAlways) ++fAlwaysCount;
}

void TVekView::RemoveLink(TVekViewLink* Link) {
  auto it = std::find(fLinks.begin(), fLinks.end(), Link);
  if (it == fLinks.end()) return;
  fLinks.erase(it);
  if (Link->Call() == ctAlways) --fAlwaysCount;
}

void TVekView::RaiseEvent(TVekEventReason Reason, int32_t OldRow, int32_t NewRow, TVekRecord* Origin) {
  if (fLinks.empty()) return;
  TVekEvent e{Reason, OldRow, NewRow, Origin, ctNormal};
  bool regular = !fHome || fHome->Status() == vtsRegular;
  if (!regular) {
    ++fChangeCount;
    if (fAlwaysCount == 0) return;
    e.Moment = ctAlways;
  } else {
    fChangeCount = 0;
  }
  // a pending structure event stays: the status event follows it
  if (fEventPending && fRaisedEvent.Reason == evFieldsChange && Reason == evStatusChange) {
    fFollowing = e;
    fFollowingPending = true;
    return;
  }
  fRaisedEvent = e;
  fEventPending = true;
  fFollowingPending = false;
}

void TVekView::FireEvents() {
  if (!fEventPending) return;
  TVekEvent events[2] = {fRaisedEvent, fFollowing};
  int n = fFollowingPending ? 2 : 1;
  fEventPending = fFollowingPending = false;
  std::vector<TVekViewLink*> links = fLinks;
  for (int i = 0; i < n; ++i)
    for (TVekViewLink* link : links) {
      if (std::find(fLinks.begin(), fLinks.end(), link) == fLinks.end()) continue;
      if (events[i].Moment == ctNormal || link->Call() == ctAlways) {
        TVekEvent copy = events[i];
        link->HandleEvent(&copy);
      }
    }
}

// ---- maintenance

bool TVekView::OrderValuesChanged(TVekRecord* Row) const {
  // after a post the committed values are the new ones and the proposed buffer holds the old
  const TVekBuffer& b = Row->Buffer();
  const uint8_t* committed = Row->CommittedBuffer();
  if (!b.Proposed || !committed || Row->OldState() != rsEditing) return true;
  int32_t size = fHome->RecordSize();
  for (int32_t i = 0; i < fColumns->Count(); ++i) {
    TVekColumn* c = fColumns->Items(i);
    if (c->CalculationNotStored()) return true;
    const void *d1, *d2;
    int32_t n1, n2;
    bool p1 = TVekRecord::StoredData(c, committed, size, d1, n1);
    bool p2 = TVekRecord::StoredData(c, b.Proposed, size, d2, n2);
    if (p1 != p2) return true;
    // an empty value may come without bytes: memcmp takes no null pointer, even for no bytes
    if (p1 && (n1 != n2 || (n1 > 0 && std::memcmp(d1, d2, size_t(n1)) != 0))) return true;
  }
  return false;
}

// A view that takes every row, holds them all and tells nobody keeps a row whose order values
// stayed: its place need not be looked up.
bool TVekView::KeepsUpdatedRow(TVekRecord* Row) const {
  return fLinks.empty() && !fOnCompare && !fEvaluator && !fOnAccept && (IsPrimaryView() || !fHome->HasFilters()) &&
         fStorage->Count() + PendingCount() == fHome->Records()->Count() &&
         (fSorting == omRowID || !OrderValuesChanged(Row));
}

TVekView::TPlaceResult TVekView::Place(TVekRecord* Row, TPlaceMode Mode, int32_t& O, int32_t& P) {
  P = -1;
  if (Mode == pmDelete) {
    O = fStorage->Find(Row);
    if (O < 0) return prUnchanged;
    fStorage->Delete(O);
    return prRemoved;
  }
  if (Mode == pmUpdate && KeepsUpdatedRow(Row)) {
    O = -1;
    return prUnchanged;
  }
  O = Mode == pmUpdate ? fStorage->Find(Row) : -1;
  if (!Accept(Row)) {
    if (O >= 0) fStorage->Delete(O);
    return prRemoved;
  }
  // a compare event orders even an identifier-ordered view, so its rows are placed by search
  if (fSorting == omRowID && Mode == pmUpdate && O >= 0 && !fOnCompare) {
    P = O;
    return prUnchanged;
  }
  if (fSorting == omRowID && Mode == pmInsert && !fOnCompare) {
    P = fStorage->Count();
  } else if (Mode == pmUpdate && O >= 0 && !fOnCompare && !OrderValuesChanged(Row)) {
    P = O;
  } else {
    // the row leaves its old place first, so the search never meets it
    if (O >= 0) fStorage->Delete(O);
    bool found;
    try {
      SearchPlaced(Row, nullptr, -1, {loLastRow, loNearest, loUseRowID}, P, found);
    } catch (...) {
      if (O >= 0) fStorage->Insert(O, Row);
      throw;
    }
    if (O >= 0) {
      fStorage->Insert(P, Row);
      return prPlaced;
    }
  }
  if (O == P) return prPlaced;
  if (O < 0) {
    fStorage->Insert(P, Row);
  } else {
    if (O < P) --P;
    if (P != O) fStorage->Switch(O, P);
  }
  return prPlaced;
}

void TVekView::Handle(PNotification P) {
  if (!fHome) return;
  if (P->Sender->Sphere() == spData) {
    if (!fActual) return;
    TVekTableRecordList* rows = fHome->Records();
    int32_t o, p;
    if (P->Action == acConfirmUpdate && P->Sender != rows && P->Sender->Owner() == rows)
      NotePost(static_cast<TVekRecord*>(P->Sender));
    if (HoldsBackInserts()) {
      auto* row = static_cast<TVekRecord*>(P->Sender == rows ? P->Target : P->Sender);
      if (P->Sender == rows && P->Action == acConfirmInsert) {
        // taken now, placed when the view is next read
        if (Accept(row)) {
          fPending.push_back(row);
          if (fPendingIndexed) fPendingSet.Append(row);
        }
        return;
      }
      // an update that leaves the row where it is needs nothing, waiting or placed
      if (P->Action == acConfirmUpdate && P->Sender != rows && P->Sender->Owner() == rows &&
          KeepsUpdatedRow(static_cast<TVekRecord*>(P->Sender)))
        return;
      // a row not placed yet is placed by its values at the next read; others are kept as usual
      if (PendingCount() > 0 && P->Action != acPrepareUpdate && P->Action != acPrepareDelete &&
          P->Action != acPrepareInsert) {
        TPointerSet& waiting = PendingSet();
        if (P->Action == acConfirmDelete) {
          if (waiting.Remove(row)) {
            CompactPending();
            return;
          }
        } else if (waiting.Contains(row)) {
          // an update of a waiting row: the view takes it or leaves it again
          if (P->Action == acConfirmUpdate && !Accept(row)) {
            waiting.Remove(row);
            CompactPending();
          }
          return;
        }
      }
      // a row the filter takes anew goes by its identifier among all, those waiting too
      if (fSorting == omRowID && PendingCount() > 0 && P->Action == acConfirmUpdate && P->Sender != rows &&
          P->Sender->Owner() == rows && fStorage->Find(row) < 0)
        Flush();
    } else {
      Flush();
    }
    if (P->Sender == rows) {
      auto* row = static_cast<TVekRecord*>(P->Target);
      if (P->Action == acConfirmInsert) {
        if (Place(row, pmInsert, o, p) == prPlaced) RaiseEvent(evRecordInsert, -1, p, row);
      } else if (P->Action == acConfirmDelete) {
        if (Place(row, pmDelete, o, p) == prRemoved) RaiseEvent(evRecordDelete, o, -1, row);
      }
    } else if (P->Sender->Owner() == rows) {
      auto* row = static_cast<TVekRecord*>(P->Sender);
      if (P->Action == acConfirmUpdate) {
        switch (Place(row, pmUpdate, o, p)) {
        case prUnchanged:
          if (o >= 0) RaiseEvent(evRecordUpdate, o, o, row);
          break;
        case prPlaced:
          if (o < 0)
            RaiseEvent(evRecordInsert, -1, p, row);
          else
            RaiseEvent(evRecordUpdate, o, p, row);
          break;
        case prRemoved:
          if (o >= 0) RaiseEvent(evRecordDelete, o, -1, row);
          break;
        }
      } else if (P->Action == acStatusChanged) {
        int32_t at = fStorage->Find(row);
        if (at >= 0) RaiseEvent(evRecordSignal, at, at, row);
      }
    }
    return;
  }
  if (P->Sender == fHome->Columns()) {
    fStorage->LayoutChanged();
    switch (P->Action) {
    case acConfirmInsert:
      RaiseEvent(evFieldsChange, 0, 0, nullptr);
      break;
    case acConfirmDelete:
    case acConfirmRename:
    case acConfirmUpdate:
      RaiseEvent(evFieldsChange, 0, 0, nullptr);
      if (fSorting == omOrder && P->Target && fColumns->IndexOf(P->Target) >= 0) SetActive(false);
      break;
    default:
      break;
    }
    return;
  }
  if (P->Action == acStatusChanged && (P->Sender == this || (P->Sender == fHome && fChangeCount > 0)))
    RaiseEvent(evStatusChange, 0, fChangeCount, nullptr);
}

// ---- search

void TVekView::Search(TVekRecord* KeyRow, const TVekOrderColumnList* Columns, int32_t Count,
                      TVekLocateOptions Options, int32_t& Index, bool& Found) {
  Flush();
  SearchPlaced(KeyRow, Columns, Count, Options, Index, Found);
}

void TVekView::SearchPlaced(TVekRecord* KeyRow, const TVekOrderColumnList* Columns, int32_t Count,
                            TVekLocateOptions Options, int32_t& Index, bool& Found) {
  Index = Options.Contains(loNearest) ? 0 : -1;
  Found = false;
  if (fStorage->Count() == 0) return;
  TRestore<const TVekOrderColumnList*> list(fCompareColumnList);
  TRestore<int32_t> count(fCompareColumnCount);
  fCompareColumnList = Columns ? Columns : fColumns.get();
  fCompareColumnCount = Count;
  // one captured reference keeps the comparer inside std::function's own buffer (no allocation)
  struct TContext {
    TVekView* View;
    const TVekOrderColumnList* List;
    int32_t Count;
    TVekCompareOptions Options;
  } context{this, fCompareColumnList, fCompareColumnCount, CompareOptionsOf(Options)};
  fCompareOptions = context.Options;
  TVekCompiledCompare fast;
  if (CompileComparer(context.List, context.Count, context.Options, fast.Key, fast.ByRowID)) {
    TVekComparer c = std::cref(fast);
    fStorage->SearchCompiled(KeyRow, Options, fast.Key, fast.ByRowID, c, Index, Found);
    return;
  }
  TVekComparer c = [&context](TVekRecord* a, TVekRecord* b) {
    return context.View->CompareWith(a, b, context.List, context.Count, context.Options);
  };
  fStorage->Search(KeyRow, Options, c, Index, Found);
}

void TVekView::Locate(TVekRecord* KeyRow, const TVekOrderColumnList* Columns, int32_t Count,
                      TVekLocateOptions Options, int32_t& Index, bool& Found) {
  Flush();
  Index = -1;
  Found = false;
  if (fSorting == omOrder) {
    bool suits = !Columns || Suites(Columns, Count);
    bool reverse = false;
    if (!suits && Columns) {
      // the same columns in exactly the opposite directions: the view's own list serves
      int32_t n = Count < 0 ? Columns->Count() : std::min(Count, Columns->Count());
      reverse = n > 0 && n <= fColumns->Count();
      for (int32_t i = 0; reverse && i < n; ++i)
        reverse = Columns->Items(i) == fColumns->Items(i) && Columns->Caseless(i) == fColumns->Caseless(i) &&
                  Columns->Descends(i) != fColumns->Descends(i);
      if (reverse) Count = n;
    }
    if (suits || reverse) {
      Search(KeyRow, reverse ? fColumns.get() : Columns, Count, Options, Index, Found);
      return;
    }
  }
  if (KeyRow->Table() == fHome && KeyRow->State() != rsDetached && KeyRow->RowID() != TVekRecord::NoRowID &&
      fHome->Records()->Locate(KeyRow) >= 0) {
    Index = IndexOf(KeyRow);
    Found = Index >= 0;
  } else {
    TVekCompareOptions o = CompareOptionsOf(Options) - TVekCompareOptions{coUseRowID};
    int32_t n = fStorage->Count();
    for (int32_t i = 0; i < n; ++i) {
      TVekRecord* r = fStorage->Get(i);
      bool match = r == KeyRow ? !Options.Contains(loNoKeyRow) : r->Compare(Columns, Count, KeyRow, o) == 0;
      if (match) {
        Index = i;
        Found = true;
        break;
      }
    }
  }
  if (!Found && Options.Contains(loNearest)) Index = fStorage->Count();
}

int32_t TVekView::IndexOf(TVekRecord* Row) {
  if (!Row || Row->Table() != fHome) return -1;
  Flush();
  if (Row->RowID() != TVekRecord::NoRowID && Row->State() != rsDetached) return fStorage->Find(Row);
  if (Unique()) {
    int32_t index;
    bool found;
    Search(Row, nullptr, -1, {}, index, found);
    return found ? index : -1;
  }
  return -1;
}

int32_t TVekView::Find(TVekRecord* Row, TVekLocateOptions Options) {
  if (!fActual || !Row) return -1;
  int32_t index;
  bool found;
  try {
    Locate(Row, nullptr, -1, Options, index, found);
  } catch (const Exception&) {
    return -1;
  }
  return found ? index : -1;
}

int32_t TVekView::FindKey(
    const std::function<void(TVekRecord* Locator, const TVekOrderColumnList* Keys, int32_t n)>& Fill,
    const TVekOrderColumnList* Keys, int32_t n, TVekLocateOptions Options) {
  TVekRecord* locator = fHome->Locator();
  locator->EnterForced();
  int32_t result = -1;
  try {
    Fill(locator, Keys, n);
    int32_t index;
    bool found;
    if (Keys == fColumns.get() && n == fColumns->Count())
      Locate(locator, nullptr, -1, Options, index, found);
    else
      Locate(locator, Keys, n, Options, index, found);
    // with loNearest a miss gives the place the key would take
    if (found || Options.Contains(loNearest)) result = index;
  } catch (const Exception&) {
    result = -1;
  }
  locator->LeaveForced();
  return result;
}

int32_t TVekView::Find(const Variant* Values, int32_t High, TVekLocateOptions Options) {
  if (!fActual || fColumns->Count() == 0) return -1;
  int32_t n = std::min(High + 1, fColumns->Count());
  if (n <= 0) return -1;
  return FindKey(
      [&](TVekRecord* L, const TVekOrderColumnList* K, int32_t m) {
        for (int32_t i = 0; i < m; ++i)
          L->SetValueC(K->Items(i), Values[i]);
      },
      fColumns.get(), n, Options);
}

int32_t TVekView::Find(const Variant* Values, int32_t High, std::string_view Columns,
                       TVekLocateOptions Options) {
  if (!fActual) return -1;
  TVekOrderColumnList keys;
  try {
    keys.Parse(fHome, Columns);
  } catch (const Exception&) {
    return -1;
  }
  int32_t n = std::min(High + 1, keys.Count());
  if (n <= 0) return -1;
  return FindKey(
      [&](TVekRecord* L, const TVekOrderColumnList* K, int32_t m) {
        for (int32_t i = 0; i < m; ++i)
          L->SetValueC(K->Items(i), Values[i]);
      },
      &keys, n, Options);
}

int32_t TVekView::FindRow(TVekRecord* Row, TVekColumn* const* Columns, int32_t High,
                          TVekLocateOptions Options) {
  if (!fActual || !Row || fColumns->Count() == 0) return -1;
  int32_t n = std::min(High + 1, fColumns->Count());
  if (n <= 0) return -1;
  return FindKey(
      [&](TVekRecord* L, const TVekOrderColumnList* K, int32_t m) {
        for (int32_t i = 0; i < m; ++i) {
          const void* d;
          int32_t size;
          if (Row->GetDataP(Columns[i], d, size))
            L->SetDataP(K->Items(i), d, size);
          else
            L->SetNullC(K->Items(i));
        }
      },
      fColumns.get(), n, Options);
}

// ---- TVekViewList

class TVekViewList::TObserver : public TInterfacedObject, public IVekObserver, public IVekSexton {
public:
  explicit TObserver(TVekViewList* List) : fList(List) {}
  void Notify(PNotification P) override {
    if (!fList) return;
    if (fList->fTable->Status() != fList->fSeenStatus) {
      // the writer of the row is not to fail for a view that cannot be rebuilt
      try {
        fList->StatusChanged();
      } catch (const Exception&) {
      }
    }
    fList->Handle(P);
  }
  void SubjectDestroyed(TVekItem* Subject) override {
    if (!fList || Subject != fList->fTable) return;
    // the views go with their table
    TVekViewList* list = fList;
    fList = nullptr;
    list->fTableGone = true;
    list->fDefault = nullptr;
    try {
      list->TVekActiveList::Clear();
    } catch (...) {
    }
  }
  TVekViewList* fList;
};

TVekViewList::TVekViewList(TVekTable* Table, TOwned)
    : TVekActiveList(Table, Table), fFactory(new TVekStorageFactory), fOwned(true) {}

TVekViewList::TVekViewList(TVekTable* Table)
    : TVekActiveList(nullptr, Table), fFactory(new TVekStorageFactory) {
  auto* observer = new TObserver(this);
  fObserver = IRef<IVekObserver>(observer);
  Table->AppendObserver(fObserver);
  Table->AppendSexton(IRef<IVekSexton>(observer));
}

TVekViewList::~TVekViewList() {
  auto* observer = static_cast<TObserver*>(fObserver.get());
  if (observer && !fTableGone) {
    observer->fList = nullptr;
    fTable->RemoveObserver(fObserver.get());
    fTable->RemoveSexton(observer);
  }
  fDefault = nullptr;
  NotifyDestroy();
  try {
    TVekActiveList::Clear();
  } catch (...) {
  }
}

void TVekViewList::SetStorageFactory(IRef<IVekStorageFactory> Value) {
  fFactory = Value ? std::move(Value) : IRef<IVekStorageFactory>(new TVekStorageFactory);
}

TVekView* TVekViewList::Add(const std::string& Name, const std::string& OrderBy, const std::string& Filter) {
  auto* view = new TVekView(fTable, Name);
  try {
    // the table's own list uses the table's factory, which made the storage already
    if (!fOwned) view->SetStorage(fFactory->CreateStorage(fTable, view));
    view->fOrderBy = NormalizeOrderBy(OrderBy);
    view->fFilter = Filter;
    Append(view);
    view->SetActive(true);
  } catch (...) {
    if (view->Owner() == this)
      Remove(view);
    else
      delete view;
    throw;
  }
  return view;
}

void TVekViewList::Notify(PNotification P) {
  if (P->Sender == this && P->Action == acConfirmDelete && P->Target == fDefault) fDefault = nullptr;
  TVekActiveList::Notify(P);
}

void TVekViewList::Handle(PNotification P) {
  int32_t n = Count();
  for (int32_t i = 0; i < n; ++i)
    Items(i)->Handle(P);
  for (int32_t i = 0; i < Count(); ++i)
    Items(i)->FireEvents();
}

void TVekViewList::StatusChanged() {
  TVekTableStatus status = fTable->Status();
  fSeenStatus = status;
  if (status == vtsMassive || status == vtsDestroy) {
    SetActive(false);
    return;
  }
  if (status == vtsRegular && !fActive) {
    SetActive(true);
    return;
  }
  TNotification n{fTable, acStatusChanged, nullptr, 0};
  Handle(&n);
}

TVekView* TVekViewList::FindIndex(std::string_view OrderBy, TVekViewOptions Include,
                                  TVekViewOptions Exclude) {
  for (int32_t i = 0; i < Count(); ++i) {
    TVekView* v = Items(i);
    if (v->Actual() && v->Sorting() == omOrder && v->Filter().empty() && !v->OnAccept() &&
        v->Suites(OrderBy, Include, Exclude))
      return v;
  }
  return nullptr;
}

TVekView* TVekViewList::MakeIndex(const std::string& OrderBy, TVekViewOptions Options) {
  auto* view = new TVekView(fTable, GenerateName("UV_" + fTable->Name()));
  try {
    // the table's own list uses the table's factory, which made the storage already
    if (!fOwned) view->SetStorage(fFactory->CreateStorage(fTable, view));
    view->fReason = vrUnique;
    view->fOptions = Options;
    view->fOrderBy = NormalizeOrderBy(OrderBy);
    Append(view);
  } catch (...) {
    if (view->Owner() == this)
      Remove(view);
    else
      delete view;
    throw;
  }
  return view;
}
