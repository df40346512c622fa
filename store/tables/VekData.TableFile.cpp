/*
 * Writes a table's rows to a stream or file in a compact binary form and loads them back with
 * every length checked. The stream has a format number, a flag for the optional structure, that
 * structure, the row count and the rows. WriteRow and ReadRow are mirror images: both walk the
 * lists of TColumnLists in the same order, so a change to one needs the same change in the other.
 * SaveToFile and LoadFromFile put block buffering around the stream functions, and SaveToFile also
 * replaces the old file in one step.
 */
#include "store/tables/VekData.TableFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/Process.h"
#include "platform/rtl/RtlString.h"
#include "store/values/Progress.h"
#include "store/values/VekBlockStream.h"
#include "store/tables/VekData.Swapper.h"
#include "store/tables/VekData.Tables.h"
#include "store/values/VekErrors.h"

namespace {

// One byte in front of a value tells its form. The writers here use the integer tags, tagWString
// and tagUtf8String; tagString and tagLString are only read.
enum : uint8_t {
  tagInt8 = 2,
  tagInt16 = 3,
  tagInt32 = 4,
  tagString = 6,
  tagLString = 12,
  tagWString = 18,
  tagUtf8String = 20
};

[[noreturn]] void Corrupt() {
  VekError("StreamReadError");
}

// Bytes left in the stream; every length read is checked against it before anything is allocated.
int64_t Remaining(TStream* S) {
  int64_t left = S->Size() - S->Position();
  return left < 0 ? 0 : left;
}

// Raises the stream error instead of returning a short count, so callers can use the buffer
// without a test.
void ReadExact(TStream* S, void* Buffer, int64_t Count) {
  if (Count < 0 || Count > Remaining(S)) Corrupt();
  if (Count > 0 && S->Read(Buffer, Count) != Count) Corrupt();
}

uint8_t ReadByte(TStream* S) {
  uint8_t b;
  ReadExact(S, &b, 1);
  return b;
}

int32_t ReadInt32LE(TStream* S) {
  uint8_t b[4];
  ReadExact(S, b, 4);
  return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

void WriteInt32LE(TStream* S, int32_t V) {
  uint32_t u = uint32_t(V);
  uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
  S->WriteBuffer(b, 4);
}

// A length read from the stream: not negative and not beyond its end (each unit Unit bytes).
int32_t ReadLength(TStream* S, int64_t Unit) {
  int32_t n = ReadInt32LE(S);
  // The product is taken in 64 bits, so a huge count of two-byte units cannot wrap round and pass.
  if (n < 0 || int64_t(n) * Unit > Remaining(S)) Corrupt();
  return n;
}

bool IsMemoColumn(const TVekColumn* C) {
  TVekOccurences o = C->Occurences();
  return C->DataType() == dtMemoString && !o.Contains(coReference) && !o.Contains(coVirtualKey) &&
         !C->CalculationNotStored();
}

bool IsVirtualKeyColumn(const TVekColumn* C) {
  return C->Occurences().Contains(coVirtualKey);
}

bool IsCustomColumn(const TVekColumn* C) {
  return C->DataType() == dtCustomData && !C->Occurences().Contains(coReference) && !IsVirtualKeyColumn(C) &&
         !C->CalculationNotStored();
}

// Cells whose bytes are addresses or lookup positions: meaningless in a file.
bool IsAddressCell(const TVekColumn* C) {
  TVekOccurences o = C->Occurences();
  return IsMemoColumn(C) || IsCustomColumn(C) || o.Contains(coReference) || o.Contains(coVirtualKey);
}

int32_t CellBytes(const TVekColumn* C) {
  return std::max(C->DataSize(), 0);
}

// The bytes a cell takes in the row buffer (a reference: its lookup place only).
int32_t StoredBytes(const TVekColumn* C) {
  return std::max(C->ActualSize(), 0);
}

// Sorts the columns by how their values travel, in table order within each list. A column can be
// in several: a memo lookup key is in Memo, Lookup and Address. The pointers belong to the table,
// so the lists are good only while its columns stay unchanged.
struct TColumnLists {
  std::vector<TVekColumn*> Memo, Virtual, Custom, Lookup, Address;
  explicit TColumnLists(TVekTable* T) {
    TVekTableColumnList* cols = T->Columns();
    for (int32_t i = 0; i < cols->Count(); ++i) {
      TVekColumn* c = cols->Items(i);
      if (IsVirtualKeyColumn(c))
        Virtual.push_back(c);
      else if (IsMemoColumn(c))
        Memo.push_back(c);
      else if (IsCustomColumn(c) && c->CustomData())
        Custom.push_back(c);
      // Custom columns without a handler are listed too: WriteRow writes no value for them, and
      // ReadRow sets them to null.
      if (IsCustomColumn(c) && !c->CustomData()) Custom.push_back(c);
      if (c->IsLookupKey() && c->TargetField() && !IsVirtualKeyColumn(c)) Lookup.push_back(c);
      if (IsAddressCell(c)) Address.push_back(c);
    }
    Custom.erase(std::unique(Custom.begin(), Custom.end()), Custom.end());
  }
};

// vtoOnceLoaded is left out so that it plays no part when CheckStructure compares options.
uint8_t OptionsByte(TVekTable* T) {
  return T->Options().Exclude(vtoOnceLoaded).ToBits();
}

// The order of these items is the format; CheckStructure reads them back one by one in the same
// order.
void WriteStructure(TVekTable* T, TStream* S) {
  WriteTaggedString(S, T->Name());
  WriteTaggedInteger(S, T->Tag);
  uint8_t options = OptionsByte(T);
  S->WriteBuffer(&options, 1);
  TVekTableColumnList* cols = T->Columns();
  WriteTaggedInteger(S, cols->RecordSize());
  WriteTaggedInteger(S, cols->Count());
  for (int32_t i = 0; i < cols->Count(); ++i) {
    TVekColumn* c = cols->Items(i);
    WriteTaggedInteger(S, int32_t(c->DataType()));
    WriteTaggedString(S, c->Name());
    WriteTaggedInteger(S, c->DataSize());
    WriteTaggedInteger(S, c->Length());
  }
}

// Compares and changes nothing in the table: the first difference in name, tag, options, sizes or
// columns rejects the stream.
void CheckStructure(TVekTable* T, TStream* S) {
  if (ReadTaggedString(S) != T->Name()) Corrupt();
  if (ReadTaggedInteger(S) != T->Tag) Corrupt();
  if (ReadByte(S) != OptionsByte(T)) Corrupt();
  TVekTableColumnList* cols = T->Columns();
  if (ReadTaggedInteger(S) != cols->RecordSize()) Corrupt();
  if (ReadTaggedInteger(S) != cols->Count()) Corrupt();
  for (int32_t i = 0; i < cols->Count(); ++i) {
    TVekColumn* c = cols->Items(i);
    if (ReadTaggedInteger(S) != int32_t(c->DataType())) Corrupt();
    if (ReadTaggedString(S) != c->Name()) Corrupt();
    if (ReadTaggedInteger(S) != c->DataSize()) Corrupt();
    if (ReadTaggedInteger(S) != c->Length()) Corrupt();
  }
}

void WriteRow(TVekTable* T, TVekRecord* Row, TStream* S, const TColumnLists& L,
              std::vector<uint8_t>& Scratch) {
  // the values stay put while lookups read other rows
  TVekHeldValues values(T, Row);
  // A regular row is saved with its committed values; a row in another state with what its current
  // buffer has.
  const uint8_t* B = Row->State() == rsRegular ? values.Get() : Row->FindBuffer();
  bool strip = T->Options().Contains(vtoStripNulls);
  int32_t size = strip ? T->GetCompactRecordSize(B) : T->RecordSize();
  WriteTaggedInteger(S, Row->Decimals());
  // Whether a row is swapped out says where its buffer is in this process, which means nothing to
  // a reader of the file.
  uint8_t flags = Row->RowFlags().Exclude(rfSwapped).ToBits();
  S->WriteBuffer(&flags, 1);
  if (strip) WriteTaggedInteger(S, size);
  // address cells are written as zeros: no heap address reaches the file
  std::vector<uint8_t> image(B, B + size);
  // Only the cells are cleared, not their null bits: ReadRow learns from those bits which cells
  // had a value.
  for (TVekColumn* c : L.Address) {
    int32_t from = c->DataOffset(), to = std::min(size, from + StoredBytes(c));
    if (from < to) std::memset(image.data() + from, 0, size_t(to - from));
  }
  S->WriteBuffer(image.data(), size);
  for (TVekColumn* c : L.Memo) {
    // The one case where a memo cell writes nothing. A null one inside the image still writes a
    // length of 0, and ReadRow counts on that.
    if (c->DataOffset() >= size) continue;
    const void* data = nullptr;
    int32_t n = 0;
    if (!Row->GetDataP(c, data, n) || !data) n = 0;
    WriteInt32LE(S, n);
    if (n > 0) S->WriteBuffer(data, n);
  }
  // The buffer has no key bytes for these columns, so the value is fetched through the row. Unlike
  // memo cells, null ones leave no trace here beyond their null bit.
  for (TVekColumn* c : L.Virtual) {
    if (c->DataOffset() >= size || !NullBitSet(B, c)) continue;
    const void* data = nullptr;
    int32_t n = 0;
    bool has = Row->GetDataP(c, data, n) && data;
    if (c->DataType() == dtMemoString) {
      if (!has) n = 0;
      WriteInt32LE(S, n);
      if (n > 0) S->WriteBuffer(data, n);
    } else {
      int32_t full = CellBytes(c);
      std::fill(Scratch.begin(), Scratch.end(), 0);
      if (has) {
        // Wide strings count in two-byte units: a key of 2 characters in a 20-byte cell gives 4
        // bytes of text and 16 zeros.
        int32_t bytes = c->DataType() == dtWideString ? n * 2 : n;
        // A length of zero from a column that is not a string stands for the whole fixed-size
        // value.
        if (bytes == 0 && !IsStringType(c->DataType())) bytes = full;
        std::memcpy(Scratch.data(), data, size_t(std::clamp(bytes, 0, full)));
      }
      S->WriteBuffer(Scratch.data(), full);
    }
  }
  // The values are gathered in memory first, because their total length goes in front of them.
  // With any custom column in the table the length is written for each row, even when it is 0.
  if (!L.Custom.empty()) {
    TMemoryStream custom;
    for (TVekColumn* c : L.Custom) {
      if (c->DataOffset() >= size || !NullBitSet(B, c) || !c->CustomData()) continue;
      IInterface* intf = nullptr;
      std::memcpy(&intf, B + c->DataOffset(), sizeof intf);
      if (intf) c->CustomData()->Write(&custom, c, Row, intf);
    }
    WriteInt32LE(S, int32_t(custom.Size()));
    if (custom.Size() > 0) S->WriteBuffer(custom.Memory(), custom.Size());
  }
}

// The key bytes of a fixed-size key cell as a value: strings end at their first zero.
int32_t KeyLength(const TVekColumn* C, const uint8_t* Bytes, int32_t Full) {
  // Undoes the zero padding of WriteRow and returns the length in the units SetDataP gets: bytes
  // for narrow strings, two-byte units for wide ones, the full size otherwise.
  TVekDataType t = C->DataType();
  if (t == dtChar || IsAnsiStringType(t)) {
    auto* z = static_cast<const uint8_t*>(std::memchr(Bytes, 0, size_t(Full)));
    return z ? int32_t(z - Bytes) : Full;
  }
  if (t == dtWideString) {
    int32_t units = Full / 2;
    // Both bytes of a unit must be zero: a plain letter such as 41 00 has a zero byte without
    // ending the text.
    for (int32_t i = 0; i < units; ++i)
      if (Bytes[2 * i] == 0 && Bytes[2 * i + 1] == 0) return i;
    return units;
  }
  return Full;
}

// Reads one row record into a detached row; the row is freed when anything fails.
std::unique_ptr<TVekRecord> ReadRow(TVekTable* T, TStream* S, const TColumnLists& L,
                                    std::vector<uint8_t>& Scratch) {
  std::unique_ptr<TVekRecord> row(T->NewRow(false));
  int32_t decimals = ReadTaggedInteger(S);
  // Decimals are kept in a signed byte, so a larger number would change its value in the cast
  // below.
  if (decimals < -128 || decimals > 127) Corrupt();
  row->SetDecimals(int8_t(decimals));
  // A loaded row has its buffer in memory, so the bit is masked out whatever the stream says.
  row->SetRowFlags(TVekRecordFlags::FromBits(uint8_t(ReadByte(S) & ~(1u << rfSwapped))));
  int32_t recordSize = T->RecordSize();
  int32_t size = recordSize;
  if (T->Options().Contains(vtoStripNulls)) {
    size = ReadTaggedInteger(S);
    // The null bits must be there in full, and the image must not exceed the record.
    if (size < T->Columns()->NullBytes() || size > recordSize) Corrupt();
  }
  // Always a full record: bytes that a stripped image does not have stay zero.
  std::vector<uint8_t> image(size_t(std::max(recordSize, 1)), 0);
  ReadExact(S, image.data(), size);
  // address cells start empty; values outside the buffer are set below
  std::vector<std::pair<TVekColumn*, bool>> present;
  for (TVekColumn* c : L.Address) {
    int32_t from = c->DataOffset(), to = std::min(recordSize, from + StoredBytes(c));
    // The saved null bit is noted before it is cleared below; wasPresent answers from these notes
    // when the values are read.
    present.emplace_back(c, from < size && NullBitSet(image.data(), c));
    if (from < to) std::memset(image.data() + from, 0, size_t(to - from));
    SetNullBit(image.data(), c, false);
  }
  for (int32_t i = 0; i < T->Columns()->Count(); ++i) {
    TVekColumn* c = T->Columns()->Items(i);
    // Cells that begin beyond a shortened image had no value when saved.
    if (c->DataOffset() >= size && c->ActualSize() > 0) SetNullBit(image.data(), c, false);
    if (IsAddressCell(c) || !NullBitSet(image.data(), c)) continue;
    TVekDataType t = c->DataType();
    if (t == dtAnsiString || t == dtWideString) {
      // a text cell holds its length first: it must fit the cell
      if (c->DataOffset() + 2 > recordSize) Corrupt();
      uint16_t n;
      std::memcpy(&n, image.data() + c->DataOffset(), 2);
      // A wide text of 3 characters needs 2 + 6 = 8 bytes, and these must fit both the cell and
      // the record.
      int64_t bytes = int64_t(n) * (t == dtWideString ? 2 : 1);
      if (n > c->Length() || c->DataOffset() + 2 + bytes > recordSize || 2 + bytes > CellBytes(c)) Corrupt();
    }
  }
  uint8_t* B = row->FindBuffer();
  if (!B) Corrupt();
  // The row receives the bytes only now, after the sizes and text lengths passed, so it never has
  // an unchecked length.
  std::memcpy(B, image.data(), size_t(recordSize));
  auto wasPresent = [&](TVekColumn* c) {
    for (auto& p : present)
      if (p.first == c) return p.second;
    return false;
  };
  for (TVekColumn* c : L.Memo) {
    // Skips just the cells for which WriteRow wrote no length. A length of 0 leaves the cell null,
    // as it was set above.
    if (c->DataOffset() >= size) continue;
    int32_t n = ReadLength(S, 1);
    if (n > 0) {
      std::string text(size_t(n), '\0');
      ReadExact(S, text.data(), n);
      row->SetDataP(c, text.data(), n);
    }
  }
  for (TVekColumn* c : L.Virtual) {
    if (c->DataOffset() >= size) continue;
    // WriteRow wrote nothing for a null key, so nothing may be read here or all later values would
    // shift.
    if (!wasPresent(c)) {
      row->SetDataP(c, nullptr, 0);
      continue;
    }
    if (c->DataType() == dtMemoString) {
      int32_t n = ReadLength(S, 1);
      std::string key(size_t(n), '\0');
      ReadExact(S, key.data(), n);
      row->SetDataP(c, n > 0 ? key.data() : nullptr, n);
    } else {
      int32_t full = CellBytes(c);
      // Scratch is sized by LoadFromStream for the largest cell of the table; this keeps the read
      // below inside it.
      if (full > int32_t(Scratch.size())) Corrupt();
      ReadExact(S, Scratch.data(), full);
      row->SetDataP(c, Scratch.data(), KeyLength(c, Scratch.data(), full));
    }
  }
  // Runs after the memo and virtual key values are in place, since a lookup key can itself be a
  // memo column whose text was set above.
  for (TVekColumn* k : L.Lookup) {
    const void* data = nullptr;
    int32_t n = 0;
    B = row->FindBuffer();
    if (!TVekRecord::StoredData(k, B, recordSize, data, n) || !data) {
      row->SetDataP(k, nullptr, 0);
      continue;
    }
    // setting the key again tests (or resolves) its lookup reference
    int32_t bytes = k->DataType() == dtWideString ? n * 2 : (n == 0 ? CellBytes(k) : n);
    // The key is copied first because data can point into the very cell that SetDataP is about to
    // change.
    std::vector<uint8_t> key(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
    row->SetDataP(k, key.data(), n);
  }
  if (!L.Custom.empty()) {
    // The whole block is taken from the stream before a handler sees it, so a handler that reads
    // too much cannot run into the next row.
    int32_t n = ReadLength(S, 1);
    TMemoryStream custom;
    if (n > 0) {
      custom.SetSize(n);
      ReadExact(S, custom.Memory(), n);
    }
    custom.SetPosition(0);
    for (TVekColumn* c : L.Custom) {
      // The handlers share one position in the block, so each must read exactly what its Write
      // produced.
      if (c->DataOffset() >= size || !wasPresent(c)) continue;
      if (!c->CustomData()) {
        row->SetDataP(c, nullptr, 0);
        continue;
      }
      IRef<IInterface> value;
      try {
        // A handler's stream error is turned into the same error as other damage in the file.
        value = c->CustomData()->Read(&custom, c, row.get());
      } catch (const EStreamError&) {
        Corrupt();
      }
      IInterface* raw = value.get();
      if (raw)
        row->SetDataP(c, &raw, 0);
      else
        row->SetDataP(c, nullptr, 0);
    }
  }
  return row;
}

} // namespace

// Uses the shortest form that fits: 127 becomes 02 7F, 128 becomes 03 80 00, and 40000 becomes 04
// 40 9C 00 00.
void WriteTaggedInteger(TStream* S, int32_t V) {
  if (V >= -128 && V <= 127) {
    uint8_t b[2] = {tagInt8, uint8_t(int8_t(V))};
    S->WriteBuffer(b, 2);
  } else if (V >= -32768 && V <= 32767) {
    uint16_t u = uint16_t(int16_t(V));
    uint8_t b[3] = {tagInt16, uint8_t(u), uint8_t(u >> 8)};
    S->WriteBuffer(b, 3);
  } else {
    uint8_t tag = tagInt32;
    S->WriteBuffer(&tag, 1);
    WriteInt32LE(S, V);
  }
}

int32_t ReadTaggedInteger(TStream* S) {
  switch (ReadByte(S)) {
  case tagInt8:
    // The cast to a signed type brings negative numbers back: FF becomes -1.
    return int8_t(ReadByte(S));
  case tagInt16: {
    uint8_t b[2];
    ReadExact(S, b, 2);
    return int16_t(uint16_t(b[0] | b[1] << 8));
  }
  case tagInt32:
    return ReadInt32LE(S);
  default:
    Corrupt();
  }
}

void WriteTaggedString(TStream* S, const std::string& Utf8) {
  std::u16string wide = Utf8ToUtf16(Utf8);
  // Takes the smaller encoding. "Name" needs 4 bytes in UTF-8 against 8 in UTF-16, so it goes as
  // UTF-8; a tie, including the empty string, goes as UTF-16.
  if (Utf8.size() < wide.size() * 2) {
    uint8_t tag = tagUtf8String;
    S->WriteBuffer(&tag, 1);
    WriteInt32LE(S, int32_t(Utf8.size()));
    S->WriteBuffer(Utf8.data(), int64_t(Utf8.size()));
  } else {
    uint8_t tag = tagWString;
    S->WriteBuffer(&tag, 1);
    // The count is in two-byte units, not bytes, which is why the reader passes 2 to ReadLength.
    WriteInt32LE(S, int32_t(wide.size()));
    std::string bytes;
    for (char16_t u : wide) {
      bytes.push_back(char(u & 0xFF));
      bytes.push_back(char(u >> 8));
    }
    S->WriteBuffer(bytes.data(), int64_t(bytes.size()));
  }
}

std::string ReadTaggedString(TStream* S) {
  switch (ReadByte(S)) {
  case tagString: {
    // The length is a single byte, so at most 255 bytes are set aside before ReadExact checks that
    // they exist.
    std::string bytes(ReadByte(S), '\0');
    ReadExact(S, bytes.data(), int64_t(bytes.size()));
    return AnsiString::FromBytes(bytes).ToUtf8();
  }
  case tagLString: {
    std::string bytes(size_t(ReadLength(S, 1)), '\0');
    ReadExact(S, bytes.data(), int64_t(bytes.size()));
    return AnsiString::FromBytes(bytes).ToUtf8();
  }
  case tagUtf8String: {
    std::string bytes(size_t(ReadLength(S, 1)), '\0');
    ReadExact(S, bytes.data(), int64_t(bytes.size()));
    return bytes;
  }
  case tagWString: {
    int32_t n = ReadLength(S, 2);
    std::string bytes(size_t(n) * 2, '\0');
    ReadExact(S, bytes.data(), int64_t(bytes.size()));
    std::u16string wide(size_t(n), u'\0');
    for (int32_t i = 0; i < n; ++i)
      wide[size_t(i)] = char16_t(uint8_t(bytes[size_t(2 * i)]) | uint8_t(bytes[size_t(2 * i + 1)]) << 8);
    return Utf16ToUtf8(wide);
  }
  default:
    Corrupt();
  }
}

// Writes from the stream's current position and leaves it after the last row. Progress may be
// null.
void SaveToStream(TVekTable* Table, TStream* Stream, bool SaveStructure, IProgressIndicator* Progress) {
  WriteTaggedInteger(Stream, VekTableFileFormat);
  WriteTaggedInteger(Stream, SaveStructure ? 1 : 0);
  if (SaveStructure) WriteStructure(Table, Stream);
  TColumnLists lists(Table);
  int32_t largest = 0;
  for (int32_t i = 0; i < Table->Columns()->Count(); ++i) {
    TVekColumn* c = Table->Columns()->Items(i);
    largest = std::max(largest, c->DataType() == dtMemoString ? c->Length() : c->DataSize());
  }
  // One buffer shared by all rows for padding fixed-size virtual keys; at least one byte, so its
  // address is usable even for a table without columns.
  std::vector<uint8_t> scratch(size_t(std::max(largest, 1)));
  TVekTableRecordList* rows = Table->Records();
  int32_t count = rows->Count();
  WriteTaggedInteger(Stream, count);
  if (Progress) Progress->Start(std::string(), count, icsPercent);
  for (int32_t i = 0; i < count; ++i) {
    WriteRow(Table, rows->Items(i), Stream, lists, scratch);
    if (Progress) Progress->Step(1);
  }
  if (Progress) Progress->Stop();
}

void LoadFromStream(TVekTable* Table, TStream* Stream, const TVekFilterRecordEvent& OnFilter,
                    IProgressIndicator* Progress) {
  // Kept so that a failed load puts the stream back where the caller had it.
  int64_t start = Stream->Position();
  // The header is checked before the table is touched: a wrong format or structure leaves the
  // present rows alone.
  try {
    if (ReadTaggedInteger(Stream) != VekTableFileFormat) Corrupt();
    int32_t flags = ReadTaggedInteger(Stream);
    // Only bit 0 has a meaning: 0 and 1 pass, while 2 or 3 is rejected as damage.
    if (flags & ~1) Corrupt();
    if (flags & 1) CheckStructure(Table, Stream);
  } catch (...) {
    Stream->SetPosition(start);
    throw;
  }
  // Must be matched by LeaveLoad on both ways out, which is why the catch block below repeats it.
  Table->EnterLoad(vtsMassive);
  try {
    // From here the old rows are gone. A failure further on leaves the rows added up to then in
    // the table.
    Table->Clear();
    TColumnLists lists(Table);
    int32_t largest = 0;
    for (int32_t i = 0; i < Table->Columns()->Count(); ++i)
      largest = std::max(largest, CellBytes(Table->Columns()->Items(i)));
    std::vector<uint8_t> scratch(size_t(std::max(largest, 1)));
    int32_t count = ReadTaggedInteger(Stream);
    // every row takes at least two bytes (decimals tag and value are three, the flags one)
    if (count < 0 || int64_t(count) > Remaining(Stream)) Corrupt();
    if (Progress) Progress->Start(std::string(), count, icsPercent);
    for (int32_t i = 0; i < count; ++i) {
      std::unique_ptr<TVekRecord> row = ReadRow(Table, Stream, lists, scratch);
      bool accept = true;
      // The filter sees a complete row that is not yet in the table. A refused row is freed at the
      // end of this turn.
      if (OnFilter) OnFilter(Table, row.get(), accept);
      if (accept) {
        Table->Records()->Add(row.get());
        // Given up only after Add has returned, so a row is still freed when Add throws.
        row.release();
      }
      if (Progress) Progress->Step(1);
    }
    if (Progress) Progress->Stop();
  } catch (...) {
    if (Progress) Progress->Stop();
    Table->LeaveLoad();
    Table->SetModified(false);
    Stream->SetPosition(start);
    throw;
  }
  Table->LeaveLoad();
  Table->SetModified(false);
}

namespace {

// sizeof counts the closing zero, hence the "- 1" wherever the mark's length is used.
constexpr char kTempMark[] = ".tmp-";
constexpr size_t kTempDigits = 8;

// Whether Name is a temporary file of a save of Base: Base, the mark and eight hex digits.
bool IsTemporaryOf(const std::string& Name, const std::string& Base) {
  // For a base "report.dat" the prefix is 10 + 5 = 15 characters, so only names of exactly 23 can
  // match, such as "report.dat.tmp-0012abcd".
  const size_t prefix = Base.size() + sizeof kTempMark - 1;
  if (Name.size() != prefix + kTempDigits || Name.compare(0, Base.size(), Base) != 0 ||
      Name.compare(Base.size(), sizeof kTempMark - 1, kTempMark) != 0)
    return false;
  // Lower case only, because the %08x in SaveToFile writes no capitals.
  return std::all_of(Name.begin() + ptrdiff_t(prefix), Name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Deletes the temporary files that earlier saves of FileName left behind (a save that was killed).
// A save holds a lock on its temporary file while it writes, so a file that can be locked has no
// save behind it any more.
void RemoveStaleTemporaries(const std::string& Folder, const std::string& Base) {
  DIR* d = opendir(Folder.c_str());
  // Cleaning up is optional: a folder or file that cannot be opened is passed over without an
  // error, and the save goes on.
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (!IsTemporaryOf(name, Base)) continue;
    std::string path = Folder + name;
    // With O_NOFOLLOW a symbolic link of that name fails to open and is left alone.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // LOCK_NB makes the call fail at once when a running save has the lock, instead of waiting for
    // it. Closing the descriptor gives the lock back.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(path.c_str());
    close(fd);
  }
  closedir(d);
}

// Writes the folder's entries to the disk, so that a rename in it survives a power loss.
void SyncFolder(const std::string& Folder) {
  int fd = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) RaiseLastOSError();
  int rc = fsync(fd);
  // Kept aside because close can overwrite errno.
  int error = errno;
  close(fd);
  // file systems that cannot sync a folder say so with EINVAL; their rename is as durable as it gets
  if (rc != 0 && error != EINVAL) {
    errno = error;
    RaiseLastOSError();
  }
}

} // namespace

void SaveToFile(TVekTable* Table, const std::string& FileName, bool SaveStructure) {
  // The rows go to a new file beside the old one, which it replaces only when complete and on the
  // disk: a save that fails or is killed leaves the old file as it was.
  std::string folder = ExtractFilePath(FileName);
  // A bare file name has no path, and the folder functions need one they can open.
  if (folder.empty()) folder = "./";
  const std::string base = ExtractFileName(FileName);
  RemoveStaleTemporaries(folder, base);

  // The temporary file's stream holds an exclusive lock on it until the rename; a cleaner that got
  // in between making the name and taking the lock leaves it without a name, and another is made.
  std::string temp;
  std::unique_ptr<TFileStream> file;
  std::random_device random;
  for (int attempt = 0; !file; ++attempt) {
    char suffix[24];
    // Padded to eight digits, as IsTemporaryOf expects: 12abcd becomes 0012abcd.
    snprintf(suffix, sizeof suffix, "%s%08x", kTempMark, unsigned(random()));
    temp = FileName + suffix;
    // O_EXCL refuses a name that exists, so this never opens the temporary file of another save.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      // A taken name leads to another try, up to 17 in all; any other error is raised at once.
      if (errno != EEXIST || attempt == 16) RaiseLastOSError();
      continue;
    }
    close(fd);
    try {
      file = std::make_unique<TFileStream>(temp, fmCreate);
    } catch (const EFCreateError&) {
      if (attempt == 16) throw;
      continue;
    }
    struct stat st {};
    // A link count of 0 means the name was deleted after the file was opened. Resetting the stream
    // makes the loop pick a new name.
    if (fstat(file->Handle(), &st) != 0 || st.st_nlink == 0) {
      file.reset();
      if (attempt == 16) RaiseLastOSError();
    }
  }
  struct stat old {};
  // The new file takes over the permission bits of the one it replaces; if there is none, it keeps
  // those it was created with.
  if (stat(FileName.c_str(), &old) == 0) fchmod(file->Handle(), old.st_mode & 07777);
  try {
    {
      TVekBlockWriter writer(*file);
      SaveToStream(Table, &writer, SaveStructure, nullptr);
      // Hands the writer's last partial block to the file, and must come before the file's own
      // flush.
      writer.Flush();
    }
    // The contents must be down before the rename, or a power loss could leave the new name on an
    // incomplete file.
    file->Flush();
    if (!RenameFile(temp, FileName)) RaiseLastOSError();
  } catch (...) {
    // The stream is closed before its file is deleted, and the caller then gets the original
    // error.
    file.reset();
    DeleteFile(temp);
    throw;
  }
  file.reset();
  // An error here is raised although the new file already has its final name.
  SyncFolder(folder);
}

void LoadFromFile(TVekTable* Table, const std::string& FileName) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  TVekBlockReader reader(file);
  // Called without a filter or progress, so each row read is added.
  LoadFromStream(Table, &reader);
}
