#pragma once
// One row of a table: states, buffers laid out by the table's column list, edit/post/cancel/delete
// with constraints, defaults and calculated columns; and the row's cell access (raw bytes and
// variants), lookups, copies, comparisons and text forms.
#include <cstdint>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Variant.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.Items.h"
#include "store/values/VekTypes.h"

class TVekTable;
class TVekOrderColumnList;

struct TVekBuffer {
  uint8_t* Original = nullptr;
  uint8_t* Proposed = nullptr;
  // where the row's image starts in its table's row cache file while the row is swapped out
  int64_t FileOffs = -1;
};

class TVekRecord : public TVekItem {
public:
  static constexpr uint32_t NoRowID = 4294967295u;

  TVekRecord(TVekTable* Table, bool Defaults);
  ~TVekRecord() override;
  // A row made in one block with room for its first buffer right after it (the row and its
  // values share cache lines); freed by delete as any row.
  // Its block comes from the table's row arena (else from the heap).
  static TVekRecord* Make(TVekTable* Table, bool Defaults);
  static void* operator new(size_t Size);
  static void operator delete(void* P) noexcept;
  // delete of a row: its block goes back where it came from
  static void operator delete(TVekRecord* P, std::destroying_delete_t) noexcept;

  // states and editing
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  void PrepareInsert();
  void ConfirmInsert();
  void PrepareDelete();
  void ConfirmDelete();
  void CheckDelete() const;
  void CheckConstraints(TVekRecordState State);
  void AssignDefaults();
  void CalculateColumns(bool Force);
  void CalculateColumn(Variant& Value, TVekColumn* Column, bool Reset);
  bool CheckState(TVekRecordStates States, bool Expected, std::string_view ErrorKey) const;
  void SwitchState(TVekRecordState State) noexcept {
    fOldState = fRowState;
    fRowState = State;
  }
  void EnterForced() noexcept { SwitchState(rsForced); }
  void LeaveForced() noexcept { fRowState = fOldState; }
  uint8_t* FindBuffer() const {
    TVekRecordState s = fRowState >= rsDefaults ? fOldState : fRowState;
    return s == rsRegular ? CommittedBuffer() : fBuffer.Proposed;
  }
  // The committed values; a swapped-out row's are loaded from the cache file (and stay valid until
  // the swapper has loaded TVekSwapper::LoadedCopies other rows).
  uint8_t* CommittedBuffer() const {
    if (!IsSwapped()) [[likely]]
      return fBuffer.Original;
    return SwappedBuffer();
  }
  uint8_t* CheckWrite(TVekColumn* Column);
  bool IsSwapped() const noexcept { return fRowFlags.Contains(rfSwapped); }

  uint32_t RowID() const noexcept { return fRowID; }
  TVekRecordState State() const noexcept { return fRowState; }
  TVekRecordState OldState() const noexcept { return fOldState; }
  TVekTable* Table() const noexcept { return fTable; }
  int8_t Decimals() const noexcept { return fDecimals; }
  void SetDecimals(int8_t Value) noexcept { fDecimals = Value; }
  TVekRecordFlags RowFlags() const noexcept { return fRowFlags; }
  void SetRowFlags(TVekRecordFlags Flags);
  const TVekBuffer& Buffer() const noexcept { return fBuffer; }

  // cells
  bool GetDataP(TVekColumn* Column, const void*& Data, int32_t& Size);
  void SetDataP(TVekColumn* Column, const void* Data, int32_t Size);
  Variant ValueC(TVekColumn* Column);
  Variant ValueI(int32_t Index);
  Variant ValueN(std::string_view Name);
  void SetValueC(TVekColumn* Column, const Variant& Value);
  void SetValueI(int32_t Index, const Variant& Value);
  void SetValueN(std::string_view Name, const Variant& Value);
  bool IsNullC(TVekColumn* Column);
  bool IsNullI(int32_t Index);
  bool IsNullN(std::string_view Name);
  void SetNullC(TVekColumn* Column) { SetDataP(Column, nullptr, 0); }
  void SetNullI(int32_t Index);
  void SetNullN(std::string_view Name);
  Variant OldC(TVekColumn* Column);
  Variant OldI(int32_t Index);
  Variant OldN(std::string_view Name);
  TVekRecord* AsRowC(TVekColumn* Column);
  TVekRecord* AsRowI(int32_t Index);
  TVekRecord* AsRowN(std::string_view Name);
  void SetValues(const Variant* Values, int32_t Count);
  void SetValues(std::initializer_list<Variant> Values) { SetValues(Values.begin(), int32_t(Values.size())); }
  void CopyValueC(TVekColumn* TargetColumn, TVekRecord* SourceRow, TVekColumn* SourceColumn);
  bool SameValueC(TVekColumn* TargetColumn, TVekRecord* SourceRow, TVekColumn* SourceColumn);
  int Compare(TVekColumn* Column, TVekRecord* Peer, TVekCompareOptions Options);
  int Compare(const TVekOrderColumnList* Order, int32_t Count, TVekRecord* Peer, TVekCompareOptions Options);
  int Compare(TVekRecord* Peer, TVekCompareOptions Options) { return Compare(nullptr, -1, Peer, Options); }
  std::string Format(TVekColumn* Column);
  // The display text with these settings (a column formatter still formats by its own rules).
  std::string Format(TVekColumn* Column, const TFormatSettings& Settings);
  std::string Format(int32_t Index);
  std::string Format(std::string_view Name);

  bool ResolveLookupKey(TVekColumn* KeyColumn, const void* Key, int32_t KeySize, TVekNormalLookup& Lookup);
  bool IsValidReference(TVekColumn* ReferenceColumn, const uint8_t* RefCell, const void* Key,
                        int32_t KeySize);
  static void MarkAsUnresolved(TVekColumn* Column, uint8_t* Cell);

  // the row's cell bytes in buffer B, reading stored cells only (no calculation or lookup)
  static bool StoredData(TVekColumn* Column, const uint8_t* B, int32_t BufferSize, const void*& Data,
                         int32_t& Size);

private:
  friend class TVekTable;
  friend class TVekTableRecordList;
  friend class TVekSwapper;
  // Takes the row off its table's list of rows edited.
  void LeaveEdited() noexcept;
  // Buffer: the row's first buffer, zeroed, when it comes with the row's block (Make).
  TVekRecord(TVekTable* Table, bool Defaults, uint8_t* Buffer);
  // Where a buffer made with the row lies. No other buffer lies there: a row made by new alone
  // ends inside its own allocation, and buffers are allocated by themselves.
  uint8_t* InlineBuffer() const noexcept {
    return const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(this)) + sizeof(TVekRecord);
  }
  // FreeBuffer of one of the row's buffers; the one made with the row only drops its cells'
  // references (its room goes with the row).
  void DropBuffer(uint8_t*& P);
  // CompactBuffer, except of the buffer made with the row.
  void CompactOriginal();
  uint8_t* SwappedBuffer() const;
  void ExchangeOnPost();
  bool ChangedInEdit(TVekColumn* Column) const;
  void WriteValue(TVekColumn* Column, uint8_t* B, const void* Data, int32_t Size);
  bool ResolveReference(TVekColumn* Reference, uint8_t* B);
  void StoreLookup(TVekColumn* Reference, uint8_t* B, const TVekNormalLookup& Lookup);

  TVekRecordState fRowState = rsDetached;
  TVekRecordState fOldState = rsDetached;
  int8_t fDecimals = -1;
  TVekRecordFlags fRowFlags;
  uint32_t fRowID = NoRowID;
  TVekTable* fTable;
  TVekBuffer fBuffer;
};

// Null bits are read and written bytewise: column i is bit i mod 8 of byte i div 8.
inline bool NullBitSet(const uint8_t* B, const TVekColumn* C) noexcept {
  int32_t i = C->Index();
  return (B[i >> 3] & uint8_t(1u << (i & 7))) != 0;
}
inline void SetNullBit(uint8_t* B, const TVekColumn* C, bool Present) noexcept {
  int32_t i = C->Index();
  if (Present)
    B[i >> 3] |= uint8_t(1u << (i & 7));
  else
    B[i >> 3] &= uint8_t(~(1u << (i & 7)));
}
