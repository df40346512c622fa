// Cell access of rows: raw value bytes, variants, nulls, original values, lookups, copies,
// comparisons and text forms.
#include <algorithm>
#include <cstring>

#include "platform/rtl/RtlString.h"
#include "store/tables/VekData.OrderBy.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "store/values/VekErrors.h"
#include "store/values/VekFast.h"

namespace {

// Value bytes of calculated columns that are not stored: two blocks used in turn, so the two most
// recent reads stay valid together.
struct Scratch {
  alignas(8) uint8_t Blocks[2][1024];
  IInterface* Held[2] = {nullptr, nullptr};
  int Next = 0;
  ~Scratch() {
    for (IInterface* i : Held)
      if (i) i->_Release();
  }
  // Hands out the block that was used longer ago and first releases the interface still held for
  // it, so a pointer read from that block earlier is no longer valid.
  uint8_t* Take() {
    int n = Next;
    Next ^= 1;
    if (Held[n]) {
      Held[n]->_Release();
      Held[n] = nullptr;
    }
    return Blocks[n];
  }
  // Takes over a reference the caller has already counted. It is given back when the block is
  // reused or the thread ends.
  void Hold(uint8_t* block, IInterface* intf) { Held[block == Blocks[0] ? 0 : 1] = intf; }
};
thread_local Scratch gScratch;

bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Cells of these two kinds are read as a link to a master row, not as a value of their own.
bool IsRefCell(TVekOccurences o) {
  return o.Contains(coReference) || o.Contains(coVirtualKey);
}

std::string AnsiOf(const Variant& v) {
  if (v.VType() == varString) return AnsiString::FromUtf8(v.StringRef()).Bytes();
  return AnsiString::FromUtf8(VarToStr(v)).Bytes();
}

// Brings both cell forms to one structure. A short cell has just a 16-bit row position, with 65535
// for unresolved, so its RowID is a filler that must not be compared with a row's.
TVekNormalLookup ReadLookup(const TVekColumn* c, const uint8_t* cell) {
  TVekNormalLookup l;
  if (c->Occurences().Contains(coShortLookup)) {
    uint16_t i;
    std::memcpy(&i, cell, 2);
    l.Index = i == 65535 ? -1 : int32_t(i);
    l.RowID = i == 65535 ? TVekRecord::NoRowID : 0;
  } else {
    std::memcpy(&l, cell, 8);
  }
  return l;
}

bool IsUnresolvedCell(const TVekColumn* c, const uint8_t* cell) {
  if (c->Occurences().Contains(coShortLookup)) {
    uint16_t i;
    std::memcpy(&i, cell, 2);
    return i == 65535;
  }
  TVekNormalLookup l;
  std::memcpy(&l, cell, 8);
  return l.Unresolved();
}

int32_t RefSize(const TVekColumn* c) {
  return c->Occurences().Contains(coShortLookup) ? 2 : 8;
}

} // namespace

// Points into the row buffer or a shared string and copies nothing. A set null bit means that the
// cell has a value. Size is in bytes, except for dtWideString, where it counts UTF-16 units.
bool TVekRecord::StoredData(TVekColumn* Column, const uint8_t* B, int32_t, const void*& Data, int32_t& Size) {
  Data = nullptr;
  Size = 0;
  if (!B || !NullBitSet(B, Column) || Column->CalculationNotStored()) return false;
  const uint8_t* cell = B + Column->DataOffset();
  switch (Column->DataType()) {
  case dtChar: {
    // A text that fills the whole cell has no closing zero; its size is then the column length.
    const void* z = std::memchr(cell, 0, size_t(Column->Length()));
    Data = cell;
    Size = z ? int32_t(static_cast<const uint8_t*>(z) - cell) : Column->Length();
    return true;
  }
  case dtAnsiString:
  case dtWideString: {
    uint16_t n;
    std::memcpy(&n, cell, 2);
    Data = cell + 2;
    Size = n;
    return true;
  }
  case dtMemoString: {
    PVekSharedString s;
    std::memcpy(&s, cell, sizeof s);
    // A null string pointer under a set null bit is an empty text, which is different from a null
    // cell.
    Data = s ? s->Data : nullptr;
    Size = s ? s->Length : 0;
    return true;
  }
  default:
    Data = cell;
    Size = Column->DataSize();
    return true;
  }
}

void TVekRecord::MarkAsUnresolved(TVekColumn* Column, uint8_t* Cell) {
  // All bits set reads back as 65535 in a short cell, the value IsUnresolvedCell tests for.
  std::memset(Cell, 0xFF, size_t(RefSize(Column)));
}

void TVekRecord::StoreLookup(TVekColumn* R, uint8_t* B, const TVekNormalLookup& L) {
  uint8_t* cell = B + R->DataOffset();
  if (R->Occurences().Contains(coShortLookup)) {
    // Position 65535 is taken by the unresolved mark, so a short link reaches rows 0 to 65534 and
    // a master row beyond that raises an error.
    if (L.Index > 65534) {
      TVekColumn* key = R->SourceField() ? R->SourceField() : R;
      VekError("StaticLookupLong", {R->MasterTable()->Name(), fTable->Name(), key->Name()});
    }
    uint16_t i = uint16_t(L.Index);
    std::memcpy(cell, &i, 2);
  } else {
    std::memcpy(cell, &L, 8);
  }
  SetNullBit(B, R, true);
}

// Finds the master row whose key equals Key and returns its position and RowID. The row found last
// is tried first, which makes runs of equal keys cheap; then comes the primary index for more than
// ten rows, or a plain scan.
bool TVekRecord::ResolveLookupKey(TVekColumn* S, const void* Key, int32_t KeySize, TVekNormalLookup& Lookup) {
  TVekTable* M = S->MasterTable();
  TVekColumn* K = S->MasterField();
  if (!M || !K) return false;
  TVekTableRecordList* rows = M->Records();
  int32_t count = rows->Count();
  auto matches = [&](TVekRecord* row) {
    const void* d;
    int32_t n;
    return row->GetDataP(K, d, n) && CompareData(K->DataType(), d, Key, n, KeySize, {}) == 0;
  };
  int32_t h = S->fLookupHint, found = -1;
  TVekRecord* hit = nullptr;
  if (h >= 0 && h < count && matches(rows->Items(h))) {
    found = h;
    hit = rows->Items(h);
  } else if (count > 10 && M->PrimaryIndex()) {
    TVekRecord* locator = M->Locator();
    // The search goes through the master table's own locator row, so its key cell is overwritten
    // by each such lookup.
    locator->SetDataP(K, Key, KeySize);
    hit = M->PrimaryIndex()->Find(locator, 1);
    if (hit) found = rows->IndexOf(hit);
  } else {
    for (int32_t i = 0; i < count; ++i) {
      // The hinted row has already been compared above and did not match.
      if (i == h) continue;
      if (matches(rows->Items(i))) {
        found = i;
        hit = rows->Items(i);
        break;
      }
    }
  }
  if (!hit || found < 0) return false;
  Lookup.Index = found;
  Lookup.RowID = hit->RowID();
  // The hint is just a first guess. It is checked against the row count and the key before use, so
  // it may go stale when master rows move.
  S->fLookupHint = found;
  return true;
}

// Tells whether the link in RefCell still leads to a row with this key, which saves a new search.
// The null bit is not looked at: a cleared cell reads as position 0, and the key comparison
// decides whether that row fits.
bool TVekRecord::IsValidReference(TVekColumn* R, const uint8_t* RefCell, const void* Key, int32_t KeySize) {
  TVekTable* M = R->MasterTable();
  TVekColumn* K = R->MasterField();
  if (!M || !K || IsUnresolvedCell(R, RefCell)) return false;
  TVekNormalLookup l = ReadLookup(R, RefCell);
  if (l.Index < 0 || l.Index >= M->Records()->Count()) return false;
  TVekRecord* row = M->Records()->Items(l.Index);
  const void* d;
  int32_t n;
  if (!row->GetDataP(K, d, n) || CompareData(K->DataType(), d, Key, n, KeySize, {}) != 0) return false;
  // The key matches, so whatever row is now at this position is the right one. Its RowID is
  // written back, although the cell comes in as const, because later reads compare it.
  if (!R->Occurences().Contains(coShortLookup)) {
    l.RowID = row->RowID();
    std::memcpy(const_cast<uint8_t*>(RefCell), &l, 8);
  }
  return true;
}

// Second half of a lazy lookup: SetDataP leaves the link marked as unresolved, and the first read
// finds the row through the key column and stores it. Reading can therefore change the row buffer.
bool TVekRecord::ResolveReference(TVekColumn* R, uint8_t* B) {
  uint8_t* cell = B + R->DataOffset();
  if (!IsUnresolvedCell(R, cell)) return true;
  TVekColumn* S = R->SourceField();
  const void* key;
  int32_t keySize;
  TVekNormalLookup l;
  if (S && GetDataP(S, key, keySize) && ResolveLookupKey(S, key, keySize, l)) {
    StoreLookup(R, B, l);
    return true;
  }
  // With the bit cleared, later reads see a null link and do not repeat the failed search until
  // the link is set again.
  SetNullBit(B, R, false);
  return false;
}

// Finds the current bytes of a cell, wherever they are: row buffer, shared string, master row or
// scratch block. False means no value, and a Size of -1 then tells a link to a vanished master row
// from a plain null. Callers should use the pointer at once, as it can point into memory that is
// reused.
bool TVekRecord::GetDataP(TVekColumn* Column, const void*& Data, int32_t& Size) {
  Data = nullptr;
  Size = 0;
  uint8_t* B = FindBuffer();
  if (!B) return false;
  TVekOccurences o = Column->Occurences();
  if (o.Contains(coCalculated) && o.Contains(coDontStore)) {
    Variant v;
    try {
      CalculateColumn(v, Column, true);
    } catch (...) {
      // A failed calculation reads as null here and does not reach the caller.
      return false;
    }
    if (v.IsNull() || v.IsEmpty()) return false;
    uint8_t* block = gScratch.Take();
    TVekDataType t = Column->DataType();
    try {
      if (IsAnsiStringType(t)) {
        std::string bytes = AnsiOf(v);
        Size = std::min(int32_t(bytes.size()), std::max(Column->Length(), 0));
        // Text is cut to fit the block, leaving one byte for the closing zero: a 1500-byte result
        // in a column of length 2000 arrives as 1023 bytes.
        Size = std::min(Size, 1023);
        std::memcpy(block, bytes.data(), size_t(Size));
        block[Size] = 0;
      } else if (t == dtWideString) {
        std::u16string w = Utf8ToUtf16(VarToStr(v));
        // 511 units take 1022 of the 1024 bytes.
        Size = std::min(int32_t(w.size()), std::min(std::max(Column->Length(), 0), 511));
        std::memcpy(block, w.data(), size_t(Size) * 2);
      } else if (t == dtCustomData) {
        IRef<IInterface> intf = v.AsInterface();
        if (!intf) return false;
        // The reference is detached so that the interface outlives this call; the scratch block
        // then owns it.
        IInterface* raw = intf.detach();
        std::memcpy(block, &raw, sizeof raw);
        gScratch.Hold(block, raw);
        Size = 8;
      } else {
        Size = Column->DataSize();
        VarToBuffer(t, v, block, Size);
      }
    } catch (...) {
      return false;
    }
    Data = block;
    return true;
  }
  if (o.Contains(coDelayedCalc)) {
    // The table version of the last calculation is stored right behind the cell's data. As long as
    // it equals the current version, the stored value is used.
    uint8_t* stampAt = B + Column->DataOffset() + Column->DataSize();
    int32_t stamp;
    std::memcpy(&stamp, stampAt, 4);
    if (stamp != fTable->Version()) {
      stamp = fTable->Version();
      // Stamping before the handler runs keeps a handler that reads this same column from starting
      // the calculation again.
      std::memcpy(stampAt, &stamp, 4);
      Variant v;
      EnterForced();
      try {
        if (Column->OnGetValue()) Column->OnGetValue()(Column, this, v);
        // A handler that sets nothing leaves the variant empty, which stores null.
        SetValueC(Column, v);
      } catch (...) {
        try {
          SetDataP(Column, nullptr, 0);
        } catch (...) {
        }
      }
      LeaveForced();
      // The write may have gone to another buffer, so the pointer from the start of the method is
      // fetched anew.
      B = FindBuffer();
    }
  }
  if (!NullBitSet(B, Column)) return false;
  if (IsRefCell(o)) {
    TVekTable* M = Column->MasterTable();
    if (!M) return false;
    bool reference = o.Contains(coReference);
    if (reference && !ResolveReference(Column, B)) return false;
    // A reference shows its target field and a virtual key shows the master's key field, both read
    // from the linked row.
    TVekColumn* field = reference ? Column->TargetField() : Column->MasterField();
    TVekColumn* key = reference ? Column->SourceField() : Column;
    const uint8_t* cell = B + Column->DataOffset();
    TVekNormalLookup l = ReadLookup(Column, cell);
    TVekTableRecordList* rows = M->Records();
    bool valid = l.Index >= 0 && l.Index < rows->Count();
    TVekRecord* row = valid ? rows->Items(l.Index) : nullptr;
    // Rows added or removed in the master shift positions, so the position may now hold another
    // row; the RowID reveals that. Short links carry no RowID and pass with the position check
    // alone.
    if (valid && !o.Contains(coShortLookup) && row->RowID() != l.RowID) valid = false;
    (void)key;
    if (!valid) {
      // Format turns this -1 into the message for an unresolved lookup.
      Size = -1;
      return false;
    }
    if (!field) {
      // Without a field to show, the master row itself is the value: Data is the record pointer,
      // not the address of a cell.
      Data = row;
      Size = 8;
      return true;
    }
    // The master's field can be a link too, so chains of lookups resolve step by step, and a -1
    // from further down is passed on.
    return row->GetDataP(field, Data, Size);
  }
  return StoredData(Column, B, 0, Data, Size);
}

// Stores one value in the layout StoredData reads. Null Data empties the cell and clears its null
// bit. For types other than strings, Size 0 stands for the column's own size, which lets callers
// pass fixed-size values without knowing it.
void TVekRecord::WriteValue(TVekColumn* Column, uint8_t* B, const void* Data, int32_t Size) {
  uint8_t* cell = B + Column->DataOffset();
  TVekDataType t = Column->DataType();
  if (IsStringType(t)) {
    if (Data && Size > Column->Length()) {
      // Too long a text is an error unless the column has caAutoTrim, in which case the rest is
      // dropped.
      if (!Column->Attributes().Contains(caAutoTrim))
        VekError("DataBufferOverflow", {fTable->Name(), Column->Name()});
      Size = Column->Length();
    }
  } else if (Data && Size != 0 && Size != Column->DataSize()) {
    VekError("DataBufferMismatch", {fTable->Name(), Column->Name()});
  }
  switch (t) {
  case dtUnknown:
  case dtExtended:
    VekError("DataTypeUnsupported");
  case dtChar:
    if (!Data) {
      cell[0] = 0;
    } else {
      std::memcpy(cell, Data, size_t(Size));
      // The closing zero is written if there is room; a text of full length goes without it.
      if (Size < Column->Length()) cell[Size] = 0;
    }
    break;
  case dtAnsiString: {
    uint16_t n = Data ? uint16_t(Size) : 0;
    std::memcpy(cell, &n, 2);
    if (Data) std::memcpy(cell + 2, Data, size_t(Size));
    cell[2 + n] = 0;
    break;
  }
  case dtWideString: {
    uint16_t n = Data ? uint16_t(Size) : 0;
    std::memcpy(cell, &n, 2);
    // Size counts units: three units put 3 in the first two bytes, six bytes of text at offset 2
    // and the closing zero at offset 8.
    if (Data) std::memcpy(cell + 2, Data, size_t(Size) * 2);
    std::memset(cell + 2 + 2 * n, 0, 2);
    break;
  }
  case dtMemoString: {
    PVekSharedString s;
    std::memcpy(&s, cell, sizeof s);
    TVekStringManager* strings = fTable->GetStrings();
    strings->ClearString(Column, s);
    // An empty text, or one that starts with a zero byte, takes no shared string; the pointer is
    // then whatever ClearString leaves.
    if (Data && Size > 0 && static_cast<const uint8_t*>(Data)[0] != 0)
      strings->ReferString(s, Column, Data, Size);
    std::memcpy(cell, &s, sizeof s);
    break;
  }
  case dtCustomData: {
    IInterface* intf = nullptr;
    if (Data) std::memcpy(&intf, Data, sizeof intf);
    IntfToBuffer(cell, intf);
    break;
  }
  default:
    if (Data)
      std::memcpy(cell, Data, size_t(Column->DataSize()));
    else
      std::memset(cell, 0, size_t(Column->DataSize()));
    break;
  }
  // The bit follows the pointer and not the size, so an empty text with non-null Data is a value.
  SetNullBit(B, Column, Data != nullptr);
}

// The one path by which cell bytes are written, for SetValueC too. For a lookup key it keeps the
// linked reference column in step: at once by a search, or with coLazyLookup by a mark that
// ResolveReference acts on later. If CheckWrite gives no buffer, nothing happens.
void TVekRecord::SetDataP(TVekColumn* Column, const void* Data, int32_t Size) {
  uint8_t* B = CheckWrite(Column);
  if (!B) return;
  TVekOccurences o = Column->Occurences();
  // For a reference, Data is the raw link of two or eight bytes, not a key; no check against the
  // master table takes place.
  if (o.Contains(coReference)) {
    uint8_t* cell = B + Column->DataOffset();
    if (Data)
      std::memcpy(cell, Data, size_t(RefSize(Column)));
    else
      std::memset(cell, 0, size_t(RefSize(Column)));
    SetNullBit(B, Column, Data != nullptr);
    return;
  }
  bool lookupKey = o.Contains(coLookupKey) && Column->TargetField();
  bool virtualKey = o.Contains(coVirtualKey);
  if (lookupKey && !o.Contains(coLazyLookup)) {
    TVekColumn* R = Column->TargetField();
    uint8_t* rcell = B + R->DataOffset();
    bool resolved = false;
    if (Data) {
      // WriteValue makes the same checks, but too late: raising here leaves the old link untouched
      // when the value is refused.
      if (IsStringType(Column->DataType()) && Size > Column->Length() &&
          !Column->Attributes().Contains(caAutoTrim))
        VekError("DataBufferOverflow", {fTable->Name(), Column->Name()});
      if (!IsStringType(Column->DataType()) && Size != 0 && Size != Column->DataSize())
        VekError("DataBufferMismatch", {fTable->Name(), Column->Name()});
      // The search must use the key as it will be stored, so trimming comes before it.
      if (IsStringType(Column->DataType())) Size = std::min(Size, Column->Length());
      if (Size == 0 && !IsStringType(Column->DataType())) Size = Column->DataSize();
      resolved = IsValidReference(R, rcell, Data, Size);
      TVekNormalLookup l;
      if (!resolved && ResolveLookupKey(Column, Data, Size, l)) {
        StoreLookup(R, B, l);
        resolved = true;
      }
    }
    if (!resolved) {
      std::memset(rcell, 0, size_t(RefSize(R)));
      SetNullBit(B, R, false);
    } else {
      SetNullBit(B, R, true);
    }
    // For an ordinary key WriteValue sets this bit again from Data, so a key without a master row
    // keeps its value. A virtual key is not written below, so it becomes null if no row was found.
    SetNullBit(B, Column, resolved);
  }
  if (!virtualKey && !Column->CalculationNotStored()) WriteValue(Column, B, Data, Size);
  if (o.Contains(coDelayedCalc)) {
    int32_t stamp = fTable->Version();
    // A direct write counts as calculated for the current table version, so the next read does not
    // replace it.
    std::memcpy(B + Column->DataOffset() + Column->DataSize(), &stamp, 4);
  }
  // This comes after WriteValue, so a refused value raises before the link is touched. In state
  // rsForced the link is left alone.
  if (lookupKey && o.Contains(coLazyLookup) && !virtualKey && fRowState != rsForced) {
    TVekColumn* R = Column->TargetField();
    uint8_t* rcell = B + R->DataOffset();
    if (Data) {
      int32_t keySize = Size;
      if (IsStringType(Column->DataType()))
        keySize = std::min(Size, Column->Length());
      else if (keySize == 0)
        keySize = Column->DataSize();
      // A link that still fits the new key is kept. Otherwise the null bit is set together with
      // the mark, because a read gives up on a null link before trying to resolve it.
      if (!IsValidReference(R, rcell, Data, keySize)) MarkAsUnresolved(R, rcell);
      SetNullBit(B, R, true);
    } else {
      std::memset(rcell, 0, size_t(RefSize(R)));
      SetNullBit(B, R, false);
    }
  }
}

// Converts the variant to the column's byte form and leaves storing to SetDataP. Null and empty
// both clear the cell, even in a reference column, which accepts no other variant. Conversion
// failures come out as CannotConvertValue.
void TVekRecord::SetValueC(TVekColumn* Column, const Variant& Value) {
  TVekDataType t = Column->DataType();
  if (t == dtUnknown || t == dtExtended) VekError("DataTypeUnsupported");
  if (Value.IsNull() || Value.IsEmpty()) {
    SetDataP(Column, nullptr, 0);
    return;
  }
  if (Column->IsReference()) VekError("CannotLookupVariant");
  try {
    if (IsAnsiStringType(t)) {
      if (Value.VType() == varString && IsAscii(Value.StringRef())) {
        // ASCII is the same in every 8-bit code page: no conversion, no copy
        const std::string& s = Value.StringRef();
        SetDataP(Column, s.data(), int32_t(s.size()));
        return;
      }
      std::string bytes = AnsiOf(Value);
      SetDataP(Column, bytes.data(), int32_t(bytes.size()));
    } else if (t == dtWideString) {
      std::u16string w = Utf8ToUtf16(VarToStr(Value));
      SetDataP(Column, w.data(), int32_t(w.size()));
    } else if (t == dtCustomData) {
      IRef<IInterface> intf = Value.AsInterface();
      if (!intf) {
        SetDataP(Column, nullptr, 0);
        return;
      }
      // The local reference keeps the object alive until SetDataP is done with the raw pointer.
      IInterface* raw = intf.get();
      SetDataP(Column, &raw, 0);
    } else {
      alignas(8) uint8_t local[16] = {};
      int32_t size = 0;
      VarToBuffer(t, Value, local, size);
      // Size 0 means the column's own size for these fixed-size types.
      SetDataP(Column, local, 0);
    }
  } catch (const EVariantTypeCastError&) {
    VekError("CannotConvertValue");
  } catch (const EConvertError&) {
    VekError("CannotConvertValue");
  }
}

Variant TVekRecord::ValueC(TVekColumn* Column) {
  // Unstored calculations return their variant directly, so long texts are not cut to a scratch
  // block as they would be in GetDataP.
  if (Column->CalculationNotStored()) {
    try {
      Variant v;
      CalculateColumn(v, Column, true);
      return v.IsEmpty() ? Null() : v;
    } catch (...) {
      return Null();
    }
  }
  const void* d;
  int32_t n;
  if (!GetDataP(Column, d, n)) return Null();
  return BufferToVar(Column->DataType(), d, n);
}

Variant TVekRecord::ValueI(int32_t Index) {
  return ValueC(fTable->Columns()->Items(Index));
}
Variant TVekRecord::ValueN(std::string_view Name) {
  return ValueC(fTable->Columns()->Names(Name));
}
void TVekRecord::SetValueI(int32_t Index, const Variant& Value) {
  SetValueC(fTable->Columns()->Items(Index), Value);
}
void TVekRecord::SetValueN(std::string_view Name, const Variant& Value) {
  SetValueC(fTable->Columns()->Names(Name), Value);
}

bool TVekRecord::IsNullC(TVekColumn* Column) {
  if (Column->CalculationNotStored()) {
    try {
      Variant v;
      CalculateColumn(v, Column, true);
      return v.IsNull() || v.IsEmpty();
    } catch (...) {
      return true;
    }
  }
  uint8_t* B = FindBuffer();
  // Stored columns are judged by the null bit alone. Links are not followed, so a reference whose
  // master row has gone counts as not null, although ValueC returns Null for it.
  return !B || !NullBitSet(B, Column);
}
bool TVekRecord::IsNullI(int32_t Index) {
  return IsNullC(fTable->Columns()->Items(Index));
}
bool TVekRecord::IsNullN(std::string_view Name) {
  return IsNullC(fTable->Columns()->Names(Name));
}
void TVekRecord::SetNullI(int32_t Index) {
  SetNullC(fTable->Columns()->Items(Index));
}
void TVekRecord::SetNullN(std::string_view Name) {
  SetNullC(fTable->Columns()->Names(Name));
}

Variant TVekRecord::OldC(TVekColumn* Column) {
  if (fRowState != rsEditing) VekError("RecordStateInvalid");
  // The row state is switched just for this read and restored on both ways out; otherwise an
  // exception would leave the row outside its edit.
  fRowState = rsOriginal;
  try {
    Variant v = ValueC(Column);
    fRowState = rsEditing;
    return v;
  } catch (...) {
    fRowState = rsEditing;
    throw;
  }
}
Variant TVekRecord::OldI(int32_t Index) {
  return OldC(fTable->Columns()->Items(Index));
}
Variant TVekRecord::OldN(std::string_view Name) {
  return OldC(fTable->Columns()->Names(Name));
}

// Returns the master row behind a lookup, for the key column as well as for the reference. Null
// covers a null link, a failed lookup and a row that is gone; a column without a link raises
// LookupReference.
TVekRecord* TVekRecord::AsRowC(TVekColumn* Column) {
  TVekColumn* R = Column;
  if (Column->IsLookupKey() && Column->TargetField()) R = Column->TargetField();
  if (!R->IsReference() && !R->Occurences().Contains(coVirtualKey)) VekError("LookupReference");
  uint8_t* B = FindBuffer();
  if (!B || !NullBitSet(B, R)) return nullptr;
  if (R->IsReference() && !ResolveReference(R, B)) return nullptr;
  TVekTable* M = R->MasterTable();
  if (!M) return nullptr;
  TVekNormalLookup l = ReadLookup(R, B + R->DataOffset());
  if (l.Index < 0 || l.Index >= M->Records()->Count()) return nullptr;
  TVekRecord* row = M->Records()->Items(l.Index);
  if (!R->Occurences().Contains(coShortLookup) && row->RowID() != l.RowID) return nullptr;
  return row;
}
TVekRecord* TVekRecord::AsRowI(int32_t Index) {
  return AsRowC(fTable->Columns()->Items(Index));
}
TVekRecord* TVekRecord::AsRowN(std::string_view Name) {
  return AsRowC(fTable->Columns()->Names(Name));
}

void TVekRecord::SetValues(const Variant* Values, int32_t Count) {
  TVekTableColumnList* columns = fTable->Columns();
  for (int32_t i = 0; i < Count && i < columns->Count(); ++i)
    if (!Values[i].IsEmpty()) SetValueC(columns->Items(i), Values[i]);
}

void TVekRecord::CopyValueC(TVekColumn* Target, TVekRecord* Source, TVekColumn* SourceColumn) {
  // Equal types copy bytes without a detour through variants. References are left out, because a
  // link is valid just for its own master table and cell size.
  if (Target->DataType() == SourceColumn->DataType() && !Target->IsReference() &&
      !SourceColumn->IsReference()) {
    const void* d;
    int32_t n;
    if (Source->GetDataP(SourceColumn, d, n)) {
      if (Target->DataType() == dtCustomData) {
        IInterface* raw;
        std::memcpy(&raw, d, sizeof raw);
        SetDataP(Target, &raw, 0);
      } else {
        // Strings need their real length; for the other types 0 selects the column's size.
        SetDataP(Target, d, IsStringType(Target->DataType()) ? n : 0);
      }
    } else {
      SetDataP(Target, nullptr, 0);
    }
    return;
  }
  SetValueC(Target, Source->ValueC(SourceColumn));
}

// Strict equality on bytes: case matters, unlike in a Compare with coNoCase, and two cells without
// a value are the same.
bool TVekRecord::SameValueC(TVekColumn* Target, TVekRecord* Source, TVekColumn* SourceColumn) {
  TVekDataType a = Target->DataType(), b = SourceColumn->DataType();
  if ((IsAnsiStringType(a) && IsAnsiStringType(b)) || a == b) {
    const void *x, *y;
    int32_t nx, ny;
    bool px = GetDataP(Target, x, nx), py = Source->GetDataP(SourceColumn, y, ny);
    if (!px || !py) return px == py;
    // Wide texts report units, so three units are compared as six bytes.
    int32_t bx = a == dtWideString ? 2 * nx : nx, by = b == dtWideString ? 2 * ny : ny;
    return FastMemComp(x, y, bx, by) == 0;
  }
  return VarSameValue(ValueC(Target), Source->ValueC(SourceColumn));
}

int TVekRecord::Compare(TVekColumn* Column, TVekRecord* Peer, TVekCompareOptions Options) {
  const void *a, *b;
  int32_t na, nb;
  bool pa = GetDataP(Column, a, na), pb = Peer->GetDataP(Column, b, nb);
  if (pa && pb)
    return CompareData(Column->DataType(), a, b, na, nb, Options * TVekCompareOptions{coNoCase, coPartial});
  // A missing value sorts after a present one: missing against present gives 1 - 0 = 1, and two
  // missing ones give 0.
  return int(!pa) - int(!pb);
}

int TVekRecord::Compare(const TVekOrderColumnList* Order, int32_t Count, TVekRecord* Peer,
                        TVekCompareOptions Options) {
  TVekColumnList* columns = Order ? static_cast<TVekColumnList*>(const_cast<TVekOrderColumnList*>(Order))
                                  : static_cast<TVekColumnList*>(fTable->Columns());
  // A negative Count compares all columns, and a larger one than exists is cut down. A small Count
  // compares by the leading columns alone.
  int32_t n = Count < 0 ? columns->Count() : std::min(Count, columns->Count());
  TVekCompareOptions base = Options * TVekCompareOptions{coNoCase, coPartial};
  for (int32_t i = 0; i < n; ++i) {
    TVekColumn* c = columns->Items(i);
    const void *a, *b;
    int32_t na, nb;
    bool pa = GetDataP(c, a, na), pb = Peer->GetDataP(c, b, nb);
    int r;
    if (pa && pb) {
      TVekCompareOptions o = base;
      // Caseless order columns add to the caller's options for this column alone, which is why o
      // is a fresh copy in each round.
      if (Order && Order->Caseless(i)) o.Include(coNoCase);
      r = CompareData(c->DataType(), a, b, na, nb, o);
      if (Order && Order->Descends(i)) r = -r;
    } else {
      // Descending order does not flip this branch, so rows without a value come last in both
      // directions.
      r = int(!pa) - int(!pb);
    }
    if (r != 0) return r;
  }
  return 0;
}

std::string TVekRecord::Format(TVekColumn* Column) {
  return Format(Column, FormatSettings());
}
std::string TVekRecord::Format(TVekColumn* Column, const TFormatSettings& Settings) {
  const void* d;
  int32_t n;
  Variant v;
  // Goes through ValueC to show the full text of unstored calculations.
  if (Column->CalculationNotStored()) {
    v = ValueC(Column);
  } else if (GetDataP(Column, d, n)) {
    v = BufferToVar(Column->DataType(), d, n);
  } else {
    // GetDataP has set n even though it failed: -1 is a broken link and gets a visible message,
    // while a plain null shows as an empty text.
    if (n == -1) return GetMessageText("UnresolvedLookup");
    return {};
  }
  if (v.IsNull()) return {};
  // A formatter attached to the column replaces the standard format completely; Settings does not
  // reach it.
  if (Column->Formatter) return Column->Formatter->Format(Column, this, v);
  return Column->FormatValue(v, this, Settings);
}
std::string TVekRecord::Format(int32_t Index) {
  return Format(fTable->Columns()->Items(Index));
}
std::string TVekRecord::Format(std::string_view Name) {
  return Format(fTable->Columns()->Names(Name));
}
