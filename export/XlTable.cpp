/*
 * Serialises view rows into a binary stream of typed blocks. The base exporter drives the virtual
 * Write methods; each cell method either grows the block opened last or starts a new one in
 * fBuffer. fHeader and fLastType describe that block and hold until FlushBuffer empties the
 * buffer, after which a new block must be started.
 */
#include "export/XlTable.h"

#include <cmath>
#include <cstring>

#include "platform/rtl/RtlString.h"
#include "platform/rtl/Streams.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Views.h"

namespace {

constexpr size_t MaxBlockData = 0xFFFF;

// Low byte first whatever the host's byte order: 0x0102 is stored as 02 01.
void PutWord(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

uint16_t GetWord(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}

} // namespace

TXlTableExporter::TXlTableExporter(TVekView* aSource, const TStrings* aNaming)
    : TVekExporter(aSource, aNaming), fBuffer(65536) {
  Options.Include(eoLookupSuffix);
}

TXlTableExporter::~TXlTableExporter() = default;

void TXlTableExporter::SetColumnNames(bool value) {
  if (value)
    Options.Include(eoColumnNames);
  else
    Options.Exclude(eoColumnNames);
}

int32_t TXlTableExporter::ColumnCount() const {
  return fFields ? fFields->Count() : 0;
}

void TXlTableExporter::SaveCaptions(TStream& aStream) {
  // The range 0..-1 holds no rows, so the row range check is off for this call. The former setting
  // comes back on both the normal and the throwing path.
  bool check = CheckRowRange();
  SetCheckRowRange(false);
  try {
    SaveToStream(aStream, 0, -1);
  } catch (...) {
    SetCheckRowRange(check);
    throw;
  }
  SetCheckRowRange(check);
}

void TXlTableExporter::StartBlock(uint16_t type, uint16_t size) {
  // Kept as an offset and resolved through Data() at each use, so it stays right if the buffer
  // moves while growing.
  fHeader = fBuffer.Size();
  uint8_t* p = fBuffer.Reserve(4);
  PutWord(p, type);
  PutWord(p + 2, size);
  fBuffer.Advance(4);
  fLastType = type;
}

void TXlTableExporter::Extend(uint16_t type, uint16_t size) {
  if (fLastType == type) {
    uint8_t* h = fBuffer.Data() + fHeader + 2;
    // Summed in size_t because uint16_t would wrap: 8191 floats fill 65528 bytes, and one more
    // would make 65536, so it opens a new block.
    size_t grown = size_t(GetWord(h)) + size;
    if (grown <= MaxBlockData) {
      PutWord(h, uint16_t(grown));
      return;
    }
  }
  StartBlock(type, size);
}

void TXlTableExporter::WritePrefix() {
  TVekExporter::WritePrefix();
  fBuffer.Clear();
  fLastType = 0;
  StartBlock(xlTable, 4);
  // The title row counts as a row: for SaveCaptions, -1 - 0 + 1 + 1 gives 1.
  int64_t rows = int64_t(fRowHi) - fRowLo + 1 + (ColumnNames() ? 1 : 0);
  uint8_t* p = fBuffer.Reserve(4);
  PutWord(p, uint16_t(rows < 0 ? 0 : rows));
  PutWord(p + 2, uint16_t(ColumnCount()));
  fBuffer.Advance(4);
  fLastType = 0; // cells never extend the table block
}

void TXlTableExporter::FlushBuffer() {
  if (fBuffer.Size() > 0 && fStream) fStream->WriteBuffer(fBuffer.Data(), int64_t(fBuffer.Size()));
  fBuffer.Clear();
  // The header has left the buffer, so the next cell must not try to patch it.
  fLastType = 0;
}

void TXlTableExporter::WriteSuffix() {
  TVekExporter::WriteSuffix();
  FlushBuffer();
}

void TXlTableExporter::RecordFlush(int32_t) {
  FlushBuffer();
}

void TXlTableExporter::WriteTitle(int32_t, TVekColumn* Column) {
  StringCell(PrettyNames() ? ColumnCaption(Column) : Column->Name());
}

void TXlTableExporter::BlankCell() {
  // A blank block's data is a cell count, not cells: three blanks in a row give one block of size
  // 2 with count 3.
  if (fLastType == xlBlank) {
    uint8_t* count = fBuffer.Data() + fHeader + 4;
    uint16_t n = GetWord(count);
    if (n < 0xFFFF) {
      PutWord(count, uint16_t(n + 1));
      return;
    }
  }
  StartBlock(xlBlank, 2);
  fBuffer.Append("\x01\x00", 2);
}

void TXlTableExporter::BooleanCell(bool value) {
  Extend(xlBoolean, 2);
  fBuffer.Append(value ? "\x01\x00" : "\x00\x00", 2);
}

void TXlTableExporter::FloatCell(double value) {
  Extend(xlFloat, 8);
  fBuffer.Append(&value, 8);
}

void TXlTableExporter::StringCell(const std::string& utf8) {
  // at most 255 bytes hold at most 255 characters: only longer texts need counting
  std::string bytes =
      Utf8ToAnsi(utf8.size() > 255 && Utf8Length(utf8) > 255 ? Utf8Copy(utf8, 0, 255) : utf8).Bytes();
  // The length prefix is one byte, and a multi-byte code page can turn 255 characters into more
  // than 255 bytes.
  if (bytes.size() > 255) bytes.resize(255);
  if (bytes.empty()) {
    BlankCell();
    return;
  }
  // One more than the text for the length byte: "abc" takes 4 bytes.
  Extend(xlString, uint16_t(bytes.size() + 1));
  fBuffer.Append(char(bytes.size()));
  fBuffer.Append(bytes);
}

void TXlTableExporter::WriteValue(TPoint, TVekColumn* Column, TVekRecord* Row) {
  const void* data;
  int32_t size;
  if (!Row->GetDataP(Column, data, size)) {
    BlankCell();
    return;
  }
  TVekDataType t = Column->DataType();
  if (t == dtDouble && size >= 8) { // the common case, read in place
    double v;
    std::memcpy(&v, data, 8);
    // With caZeroEmpty a zero is exported as a blank cell, here and for the other numeric types
    // below.
    if (v == 0 && Column->Attributes().Contains(caZeroEmpty)) BlankCell();
    else FloatCell(v);
    return;
  }
  if (t == dtBoolean) {
    BooleanCell(Row->ValueC(Column).AsBoolean());
    return;
  }
  if (IsNumericType(t)) {
    double v = Row->ValueC(Column).AsDouble();
    if (v == 0 && Column->Attributes().Contains(caZeroEmpty))
      BlankCell();
    else
      FloatCell(v);
    return;
  }
  StringCell(Row->Format(Column));
}
