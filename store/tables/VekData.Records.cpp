/*
 * Carries a table row from creation through insert, edit, post or cancel, and delete. Original
 * holds the committed values, Proposed those of a detached row or an open edit, and FindBuffer
 * picks between them by state. ConfirmInsert and Post turn Proposed into Original, and
 * ConfirmDelete turns it back. The table functions underneath copy, shorten and free these buffers
 * and keep the reference counts of memo strings and interfaces in step. The Prepare methods check
 * and may throw, so they come before the Confirm methods, which change state, index and buffers.
 */
#include "store/tables/VekData.Records.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "store/tables/VekData.Swapper.h"
#include "store/tables/VekData.Tables.h"
#include "store/values/VekErrors.h"
#include "store/values/VekFast.h"

namespace {

// Restores both states when a transient state ends, also on failure.
struct StateGuard {
  TVekRecordState& Row;
  TVekRecordState& Old;
  TVekRecordState SavedRow, SavedOld;
  StateGuard(TVekRecordState& row, TVekRecordState& old, TVekRecordState enter)
      : Row(row), Old(old), SavedRow(row), SavedOld(old) {
    // The state being left goes into Old before Row changes, because FindBuffer looks at the old
    // state to choose the buffer while a transient state lasts.
    Old = Row;
    Row = enter;
  }
  ~StateGuard() {
    Row = SavedRow;
    Old = SavedOld;
  }
};

} // namespace

// ---- table buffer operations

uint8_t* TVekTable::InitBuffer() const {
  // At least one byte is allocated, so a table without columns still gets a buffer. Zeroed bytes
  // mean all null bits are clear, and a clear bit stands for null.
  size_t n = size_t(std::max(RecordSize(), 1));
  auto* p = static_cast<uint8_t*>(std::calloc(1, n));
  if (!p) throw std::bad_alloc();
  return p;
}

// Walks the columns from the last one back and cuts the size at the offset of each trailing null,
// stopping at the first column that must stay. With a record size of 24 and columns at 4, 8 and
// 16, the last two null, the size goes 24, 16, 8.
int32_t TVekTable::GetCompactRecordSize(const uint8_t* P) const {
  int32_t size = RecordSize();
  if (!fOptions.Contains(vtoStripNulls) || !P) return size;
  for (int32_t i = fColumns->Count() - 1; i >= 0; --i) {
    TVekColumn* c = fColumns->Items(i);
    // A delayed column stops the cut even when null, because a version stamp lies behind its data.
    if (c->Occurences().Contains(coDelayedCalc) || !c->AllowNull() || NullBitSet(P, c)) break;
    // a reference sharing its key's cell, or a cell that takes no space, keeps the size
    if (c->ActualSize() > 0 && c->DataOffset() < size) size = c->DataOffset();
  }
  // The null bytes themselves are kept, so a shortened buffer can still be asked which cells it
  // holds.
  return std::max(size, fColumns->NullBytes());
}

// P must be the start of a heap block, and it may move. When realloc fails the old block is still
// valid and simply stays longer than needed.
void TVekTable::CompactBuffer(uint8_t*& P) const {
  int32_t size = GetCompactRecordSize(P);
  if (size >= RecordSize()) return;
  auto* q = static_cast<uint8_t*>(std::realloc(P, size_t(std::max(size, 1))));
  if (q) P = q;
}

namespace {
bool HasPointerCells(const TVekTableColumnList* c) {
  return c->Occurences().Contains(coMemoString) || c->Occurences().Contains(coCustomData);
}
// Tells which cells own a counted pointer. CopyBuffer and ReleaseCells must use the same test, or
// references would be added and dropped unevenly.
bool IsPointerCell(const TVekColumn* c) {
  if (c->Occurences().Contains(coReference) || c->Occurences().Contains(coVirtualKey)) return false;
  if (c->CalculationNotStored()) return false;
  return c->DataType() == dtMemoString || c->DataType() == dtCustomData;
}
} // namespace

// Src may be shortened, but Dst needs room for a whole record: the missing tail is zeroed, which
// reads as null. Dst's former cells are overwritten without being released.
void TVekTable::CopyBuffer(const uint8_t* Src, uint8_t* Dst) const {
  int32_t size = GetCompactRecordSize(Src);
  std::memcpy(Dst, Src, size_t(size));
  if (size < RecordSize()) std::memset(Dst + size, 0, size_t(RecordSize() - size));
  if (!HasPointerCells(fColumns.get())) return;
  for (int32_t i = 0; i < fColumns->Count(); ++i) {
    TVekColumn* c = fColumns->Items(i);
    // A cell that doesn't lie wholly within the copied size is a trimmed null with no pointer to
    // count: one at offset 16 needs a size of at least 24.
    if (!IsPointerCell(c) || c->DataOffset() + 8 > size) continue;
    void* cell = Dst + c->DataOffset();
    if (c->DataType() == dtMemoString) {
      PVekSharedString s;
      std::memcpy(&s, cell, sizeof s);
      SharedStringAddRef(s);
    } else {
      IInterface* intf;
      std::memcpy(&intf, cell, sizeof intf);
      if (intf) intf->_AddRef();
    }
  }
}

void TVekTable::FreeBuffer(uint8_t*& P) const {
  if (!P) return;
  ReleaseCells(P);
  std::free(P);
  P = nullptr;
}

// Drops the references but keeps the block. The bytes of memo cells aren't cleared, so the buffer
// must be discarded or overwritten afterwards, as DropBuffer and Post do.
void TVekTable::ReleaseCells(uint8_t* P) const {
  if (!P) return;
  if (HasPointerCells(fColumns.get())) {
    int32_t size = GetCompactRecordSize(P);
    for (int32_t i = 0; i < fColumns->Count(); ++i) {
      TVekColumn* c = fColumns->Items(i);
      if (!IsPointerCell(c) || c->DataOffset() + 8 > size) continue;
      void* cell = P + c->DataOffset();
      if (c->DataType() == dtMemoString) {
        PVekSharedString s;
        std::memcpy(&s, cell, sizeof s);
        const_cast<TVekTable*>(this)->GetStrings()->ClearString(c, s);
      } else {
        IntfToBuffer(cell, nullptr);
      }
    }
  }
}

// ---- TVekRecord: states and editing

void* TVekRecord::operator new(size_t Size) {
  // a byte more, so that InlineBuffer() of a row made by new lies inside its own allocation
  void* p = std::malloc(Size + 1);
  if (!p) throw std::bad_alloc();
  return p;
}

// Serves a new expression whose constructor throws; the destroying form below is used by delete
// expressions.
void TVekRecord::operator delete(void* P) noexcept {
  std::free(P);
}

// The table is read before the destructor runs, since the row's fields are gone afterwards. The
// table must therefore outlive its rows.
void TVekRecord::operator delete(TVekRecord* P, std::destroying_delete_t) noexcept {
  TVekTable* table = P->fTable;
  P->~TVekRecord();
  if (table->fRowArena.Owns(P))
    table->fRowArena.Free(P);
  else
    std::free(P);
}

TVekRecord* TVekRecord::Make(TVekTable* Table, bool Defaults) {
  size_t size = size_t(std::max(Table->RecordSize(), 1));
  TVekRowArena& arena = Table->fRowArena;
  // The arena refuses a size that differs from the blocks in use, and such a row falls back to the
  // heap. Both sources give unspecified contents, hence the memset.
  void* p = arena.Allocate(sizeof(TVekRecord) + size);
  if (!p) p = std::malloc(sizeof(TVekRecord) + size);
  if (!p) throw std::bad_alloc();
  auto* buffer = static_cast<uint8_t*>(p) + sizeof(TVekRecord);
  std::memset(buffer, 0, size);
  // Placement new doesn't free the block when the constructor throws, so it is returned here to
  // wherever it came from.
  try {
    return ::new (p) TVekRecord(Table, Defaults, buffer);
  } catch (...) {
    if (arena.Owns(p))
      arena.Free(p);
    else
      std::free(p);
    throw;
  }
}

void TVekRecord::DropBuffer(uint8_t*& P) {
  if (P && P == InlineBuffer()) {
    fTable->ReleaseCells(P);
    P = nullptr;
  } else {
    fTable->FreeBuffer(P);
  }
}

void TVekRecord::CompactOriginal() {
  // The inline buffer lies in the middle of the row's block, so realloc must not be called on it.
  if (fBuffer.Original != InlineBuffer()) fTable->CompactBuffer(fBuffer.Original);
}

TVekRecord::TVekRecord(TVekTable* Table, bool Defaults) : TVekRecord(Table, Defaults, nullptr) {}

TVekRecord::TVekRecord(TVekTable* Table, bool Defaults, uint8_t* Buffer) : TVekItem(nullptr), fTable(Table) {
  fBuffer.Proposed = Buffer ? Buffer : Table->InitBuffer();
  // Counts the row as outside the table's list until ConfirmInsert or the destructor takes it off
  // again. A throwing constructor gets no destructor call, so the catch below undoes the count and
  // the buffer itself.
  ++Table->fOrphanRows;
  try {
    if (Defaults) AssignDefaults();
    if (Table->Columns()->Occurences().Contains(coDelayedCalc)) {
      for (int32_t i = 0; i < Table->Columns()->Count(); ++i) {
        TVekColumn* c = Table->Columns()->Items(i);
        if (!c->Occurences().Contains(coDelayedCalc)) continue;
        // The stamp behind the cell's data starts one below the table's version, so it differs
        // from the current one: version 7 gives 6.
        int32_t stamp = Table->Version() - 1;
        std::memcpy(fBuffer.Proposed + c->DataOffset() + c->DataSize(), &stamp, 4);
      }
    }
  } catch (...) {
    --Table->fOrphanRows;
    DropBuffer(fBuffer.Proposed);
    throw;
  }
}

TVekRecord::~TVekRecord() {
  NotifyDestroy();
  try {
    Cancel();
  } catch (...) {
  }
  // Both states are detached for a row that was never inserted. ConfirmDelete leaves the row's
  // former state in fOldState, so a removed row isn't counted down here.
  if (fRowState == rsDetached && fOldState == rsDetached) --fTable->fOrphanRows;
  fOldState = fRowState;
  fRowState = rsDestroy;
  try {
    fTable->NotifyDeacons(this);
  } catch (...) {
  }
  // The buffers go last, so the values are still in memory while the deacons are told.
  DropBuffer(fBuffer.Original);
  DropBuffer(fBuffer.Proposed);
}

uint8_t* TVekRecord::SwappedBuffer() const {
  return fTable->Records()->Swapper()->Load(const_cast<TVekRecord*>(this));
}

// Raises ErrorKey when membership in States differs from Expected: true demands one of the states,
// false forbids them all.
bool TVekRecord::CheckState(TVekRecordStates States, bool Expected, std::string_view ErrorKey) const {
  bool result = States.Contains(fRowState);
  if (result != Expected) VekError(ErrorKey);
  return result;
}

// Returns the buffer to write to. The state and read-only checks apply in regular and upload
// status; in other statuses the write goes straight through. A read-only column accepts writes
// just while defaults, calculation or a forced state are active.
uint8_t* TVekRecord::CheckWrite(TVekColumn* Column) {
  TVekTableStatus status = fTable->Status();
  if (status == vtsRegular || status == vtsUploads) {
    CheckState({rsDetached, rsEditing, rsDefaults, rsCalculate, rsForced}, true, "CannotModifyRecord");
    if (Column->ReadOnly() && fRowState != rsDefaults && fRowState != rsCalculate && fRowState != rsForced)
      VekError("ColumnReadonly", {Column->Name()});
  }
  return FindBuffer();
}

void TVekRecord::PrepareInsert() {
  CheckState({rsDetached}, true, "CannotInsertRecord");
  CheckConstraints(rsRegular);
}

void TVekRecord::ConfirmInsert() {
  // A row that already has an ID keeps it when it is inserted again.
  if (fRowID == NoRowID) fRowID = fTable->fLastRowID++;
  --fTable->fOrphanRows;
  // Must run before the buffers change hands: the row is still detached, so results go to the
  // full-sized Proposed buffer.
  if (fTable->Status() != vtsMassive) CalculateColumns(false);
  fBuffer.Original = fBuffer.Proposed;
  fBuffer.Proposed = nullptr;
  fOldState = rsDetached;
  fRowState = rsRegular;
  fTable->fModified = true;
  // Shortening may move the buffer, so it comes before the index takes the row in.
  CompactOriginal();
  if (TVekPrimaryIndex* index = fTable->PrimaryIndex()) index->Insert(this);
}

void TVekRecord::CheckDelete() const {
  CheckState({rsDetached, rsDefaults, rsCalculate, rsForced, rsOriginal}, false, "CannotDeleteRecord");
}

void TVekRecord::Delete() {
  CheckDelete();
  TVekTableRecordList* list = fTable->Records();
  int32_t i = list->Locate(this);
  if (i < 0) VekError("CannotDeleteRecord");
  list->Delete(i);
}

void TVekRecord::PrepareDelete() {
  // An open edit is dropped first, so a row being edited passes the check below as a regular one.
  Cancel();
  if (fTable->Status() != vtsDestroy) CheckState({rsRegular}, true, "CannotDeleteRecord");
}

void TVekRecord::ConfirmDelete() {
  // The row leaves the index while its committed key is still in place.
  if (TVekPrimaryIndex* index = fTable->PrimaryIndex()) index->Remove(this);
  DropBuffer(fBuffer.Proposed);
  if (IsSwapped() && !fBuffer.Original) {
    // a swapped-out row's values are loaded so that they stay readable while the removal is told
    // (not while the whole table is dropped)
    if (fTable->Status() != vtsDestroy) fBuffer.Proposed = fTable->Records()->Swapper()->Detach(this);
  } else {
    // A detached row is read through Proposed, so the committed values move there and stay
    // readable after removal.
    fBuffer.Proposed = fBuffer.Original;
    fBuffer.Original = nullptr;
  }
  fOldState = fRowState;
  fRowState = rsDetached;
  fTable->fModified = true;
}

void TVekRecord::Edit() {
  CheckState({rsRegular}, true, "RecordAlreadyEdits");
  // CopyBuffer below reads Original directly, so the swapper has its turn before the copy.
  if (IsSwapped()) fTable->Records()->Swapper()->BeforeUpdate(this);
  fTable->fEdited.push_back(this);
  try {
    // The edit gets a whole record even when Original is shortened, so a trimmed cell can be
    // written without growing the buffer. The state changes last, and a failure leaves the row
    // regular.
    uint8_t* p = fTable->InitBuffer();
    fTable->CopyBuffer(fBuffer.Original, p);
    fBuffer.Proposed = p;
  } catch (...) {
    fTable->fEdited.pop_back();
    throw;
  }
  fOldState = rsRegular;
  fRowState = rsEditing;
}

void TVekRecord::LeaveEdited() noexcept {
  std::vector<TVekRecord*>& edited = fTable->fEdited;
  auto it = std::find(edited.rbegin(), edited.rend(), this);
  // Turns the reverse iterator into a forward one for the same element. In A, B, C with B found,
  // it.base() points at C and next(it).base() at B.
  if (it != edited.rend()) edited.erase(std::next(it).base());
}

// Does nothing outside an edit. The edit wrote to Proposed alone, so dropping that buffer brings
// the committed values back.
void TVekRecord::Cancel() {
  if (fRowState != rsEditing) return;
  fRowState = rsRegular;
  LeaveEdited();
  DropBuffer(fBuffer.Proposed);
  if (IsSwapped()) fTable->Records()->Swapper()->CancelUpdate(this);
}

void TVekRecord::Post() {
  if (fRowState != rsEditing) return;
  // the post is underway until it returns, also while its listeners are told
  struct TUnderway {
    TVekTable* Table;
    TUnderway(TVekTable* T, TVekRecord* Row) : Table(T) {
      Table->fPosts.push_back({Row, ++Table->fPostSerial});
    }
    ~TUnderway() { Table->fPosts.pop_back(); }
  } underway(fTable, this);
  // Until the index is touched, a failure here or in a listener leaves the edit open with Original
  // unchanged.
  CheckConstraints(rsRegular);
  CalculateColumns(false);
  if (fTable->HasObservers()) Notify(acPrepareUpdate, nullptr, 0);
  TVekPrimaryIndex* index = fTable->PrimaryIndex();
  // The index is touched just when the key changes. The row is removed while Original still holds
  // the old key and inserted again once the new key is committed.
  bool rekey = index && !index->SameKey(fBuffer.Original, fBuffer.Proposed);
  if (rekey) index->Remove(this);
  // After the swap Proposed holds the old values, and they stay there while listeners of
  // acConfirmUpdate are told; finish then drops them.
  std::swap(fBuffer.Original, fBuffer.Proposed);
  fOldState = rsEditing;
  fRowState = rsRegular;
  LeaveEdited();
  fTable->fModified = true;
  if (rekey) index->Insert(this);
  auto finish = [&] {
    fOldState = rsRegular;
    if (fBuffer.Proposed && fBuffer.Proposed == InlineBuffer() && fBuffer.Original) {
      // the new values move into the row's own room (the edit's buffer is whole, not compacted);
      // their cells' references move with their bytes
      fTable->ReleaseCells(fBuffer.Proposed);
      std::memcpy(fBuffer.Proposed, fBuffer.Original, size_t(std::max(fTable->RecordSize(), 1)));
      // A plain free, since FreeBuffer would release the references that have just moved into the
      // inline room.
      std::free(fBuffer.Original);
      fBuffer.Original = fBuffer.Proposed;
      fBuffer.Proposed = nullptr;
      return;
    }
    DropBuffer(fBuffer.Proposed);
    CompactOriginal();
  };
  try {
    Notify(acConfirmUpdate, nullptr, 0);
  } catch (...) {
    // A listener's failure doesn't undo the post: the new values stand and the clean-up still
    // runs. A write-back error is swallowed so that the caller gets the listener's exception.
    finish();
    try {
      if (IsSwapped()) fTable->Records()->Swapper()->CommitUpdate(this);
    } catch (...) {
    }
    throw;
  }
  finish();
  // a swapped-out row writes its new values back; should that fail they stay in memory
  if (IsSwapped()) fTable->Records()->Swapper()->CommitUpdate(this);
}

void TVekRecord::CheckConstraints(TVekRecordState State) {
  if (State != rsRegular) return;
  uint8_t* b = FindBuffer();
  TVekTableColumnList* columns = fTable->Columns();
  for (int32_t i = 0; i < columns->Count(); ++i) {
    TVekColumn* c = columns->Items(i);
    if (!c->AllowNull() && !NullBitSet(b, c) && !c->CalculationNotStored())
      VekError("ColumnNotNull", {fTable->Name(), c->Name()});
  }
  TVekPrimaryIndex* index = fTable->PrimaryIndex();
  if (!index || fTable->Options().Contains(vtoSkipPKCheck)) return;
  // an edit that keeps a unique key keeps it unique
  if (fRowState == rsEditing && fBuffer.Original && index->KeysUnique() &&
      index->SameKey(fBuffer.Original, b))
    return;
  if (index->FindOther(this)) VekError("UniqueViolated", {index->Name()});
}

void TVekRecord::AssignDefaults() {
  TVekTableColumnList* columns = fTable->Columns();
  TVekOccurences o = columns->Occurences();
  if (!o.Contains(coAutoInc) && !o.Contains(coHasDefault) && !o.Contains(coExpression) &&
      !o.Contains(coReference))
    return;
  // Reference cells are only marked unresolved, so they don't call for a calculation. The inner
  // block ends the rsDefaults state first; otherwise CalculateColumns would record it as the old
  // state and hide the real one.
  bool written = false;
  {
    StateGuard guard(fRowState, fOldState, rsDefaults);
    uint8_t* b = FindBuffer();
    for (int32_t i = columns->Count() - 1; i >= 0; --i) {
      TVekColumn* c = columns->Items(i);
      if (c->IsReference()) {
        MarkAsUnresolved(c, b + c->DataOffset());
      } else if (c->Occurences().Contains(coAutoInc)) {
        SetValueC(c, Variant(int32_t(c->GetAutoIncValue())));
        written = true;
      } else if (c->Occurences().Contains(coHasDefault)) {
        SetValueC(c, c->DefaultValue());
        written = true;
      }
    }
  }
  if (written) CalculateColumns(true);
}

void TVekRecord::CalculateColumn(Variant& Value, TVekColumn* Column, bool Reset) {
  Value = Null();
  if (Column->Occurences().Contains(coExpression) && Column->Evaluator()) {
    IExpressionEvaluator* e = Column->Evaluator();
    // CalculateColumns passes false because it has reset all evaluators once before its loop. The
    // evaluator receives the row's address as its position, and OnGetValue runs afterwards with
    // the result so far.
    if (Reset) e->Position(0);
    e->Position(reinterpret_cast<intptr_t>(this));
    Value = e->Get_Value();
  }
  if (Column->OnGetValue()) Column->OnGetValue()(Column, this, Value);
}

bool TVekRecord::ChangedInEdit(TVekColumn* O) const {
  // Without an edit to compare against, the column counts as changed. Otherwise two nulls are
  // equal, a null and a value differ, and two values are compared by bytes.
  if (fOldState != rsEditing || !fBuffer.Original || !fBuffer.Proposed) return true;
  int32_t sa = 0, sb = 0;
  const void *a = nullptr, *b = nullptr;
  bool pa = StoredData(O, fBuffer.Original, fTable->GetCompactRecordSize(fBuffer.Original), a, sa);
  bool pb = StoredData(O, fBuffer.Proposed, fTable->RecordSize(), b, sb);
  if (pa != pb) return true;
  return pa && FastMemComp(a, b, sa, sb) != 0;
}

void TVekRecord::CalculateColumns(bool Force) {
  TVekTableColumnList* columns = fTable->Columns();
  if (!Force && !columns->Occurences().Contains(coCalculated)) return;
  StateGuard guard(fRowState, fOldState, rsCalculate);
  for (int32_t i = 0; i < columns->Count(); ++i)
    if (IExpressionEvaluator* e = columns->Items(i)->Evaluator()) e->Position(0);
  for (int32_t i = 0; i < columns->Count(); ++i) {
    TVekColumn* c = columns->Items(i);
    TVekOccurences o = c->Occurences();
    if (!o.Contains(coCalculated) || o.Contains(coDontStore) || o.Contains(coDelayedCalc)) continue;
    // A column bound to one source column keeps its stored result when the edit left that source
    // alone.
    if (c->ExpressionOrig && !ChangedInEdit(c->ExpressionOrig)) continue;
    // A failing calculation leaves the cell null instead of failing the insert or post.
    try {
      Variant v;
      CalculateColumn(v, c, false);
      SetValueC(c, v);
    } catch (...) {
      try {
        SetNullC(c);
      } catch (...) {
      }
    }
  }
}

void TVekRecord::SetRowFlags(TVekRecordFlags Flags) {
  // Callers can't change rfSwapped: it is carried over from the current flags. Passing an empty
  // set to a row that has just rfSwapped changes nothing and tells nobody.
  TVekRecordFlags next = Flags;
  if (fRowFlags.Contains(rfSwapped))
    next.Include(rfSwapped);
  else
    next.Exclude(rfSwapped);
  if (next == fRowFlags) return;
  fRowFlags = next;
  Notify(acStatusChanged);
  fTable->fModified = true;
}
