/*
 * Builds a worksheet as a run of BIFF records, gathered in fBuffer and passed to the stream in
 * blocks. WritePrefix has to come first: it empties the buffer and sets fWide, which picks 8-bit
 * or Unicode labels for the whole run. WriteTitle and WriteValue set XlsRow and XlsCol, which
 * CellHeader then reads, so the position must be set before a cell is written. Numbers end as RK
 * or NUMBER records, other values in one of the label writers. Flush empties the buffer at record
 * boundaries, and WriteSuffix adds the closing record and flushes the rest.
 */
#include "store/export/VekExport.Excel.h"

#include <cstring>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"
#include "store/values/Fixed.h"
#include "store/tables/VekData.Records.h"
#include "support/locale/Translate.h"

namespace {

constexpr size_t MaxLabel = 255;

// Stores the low byte first whatever the host's byte order, as BIFF requires: 0x0204 becomes 04
// 02.
inline void Put16(uint8_t* p, uint16_t v) noexcept {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// The cell's integer; UInt64 values above the signed range come back in Unsigned.
int64_t RawInteger(TVekDataType t, const void* d, bool& Unsigned, uint64_t& UValue) noexcept {
  // The values below are copied with memcpy, so the cell data need not be aligned for its type.
  // UValue is set only when Unsigned comes back true.
  Unsigned = false;
  switch (t) {
  case dtInt8: {
    int8_t v;
    std::memcpy(&v, d, 1);
    return v;
  }
  case dtInt16: {
    int16_t v;
    std::memcpy(&v, d, 2);
    return v;
  }
  case dtInt32: {
    int32_t v;
    std::memcpy(&v, d, 4);
    return v;
  }
  case dtInt64: {
    int64_t v;
    std::memcpy(&v, d, 8);
    return v;
  }
  case dtUInt8:
    return *static_cast<const uint8_t*>(d);
  case dtUInt16: {
    uint16_t v;
    std::memcpy(&v, d, 2);
    return v;
  }
  case dtUInt32: {
    uint32_t v;
    std::memcpy(&v, d, 4);
    return v;
  }
  default: {
    uint64_t v;
    std::memcpy(&v, d, 8);
    if (v > uint64_t(INT64_MAX)) {
      Unsigned = true;
      UValue = v;
      return 0;
    }
    return int64_t(v);
  }
  }
}

// Currency is a count of ten-thousandths, so a stored 12345 gives 1.2345. Whatever is neither
// double nor currency is read as a TFixed, so callers must pass no other type.
double RawFloat(TVekDataType t, const void* d) {
  switch (t) {
  case dtDouble: {
    double v;
    std::memcpy(&v, d, 8);
    return v;
  }
  case dtCurrency: {
    int64_t v;
    std::memcpy(&v, d, 8);
    return double(v) / 10000.0;
  }
  default: {
    TFixed f;
    std::memcpy(&f, d, sizeof f);
    return FixedToDouble(f);
  }
  }
}

} // namespace

TVekExcelExporter::TVekExcelExporter(TVekView* aSource, const TStrings* aNaming)
    : TVekExporter(aSource, aNaming), fBuffer(4096), fScratch(1024) {}

TVekExcelExporter::~TVekExcelExporter() = default;

std::string TVekExcelExporter::TooManyRowsText() {
  std::string text = Translator().Translate(
      "Vek.Errors", "TooHugeExcelFile",
      "Excel document cannot contain more than %d rows.\rThe rest of the document will be truncated.");
  // A translated text may hold a placeholder that Format rejects; the unformatted text is then
  // returned instead of letting the exception out. The number filled in is 65536, the data rows
  // plus the title row.
  try {
    return Format(text, {MaxDataRows + 1});
  } catch (const EConvertError&) {
    return text;
  }
}

std::string TVekExcelExporter::TooManyRowsCaption() {
  return Translator().Translate("Vek.Errors", "VekExportError", "Table Export Error");
}

// Length counts what follows the first four bytes: the 6 bytes of row, column and format index
// written here, plus the caller's payload. The caller must append exactly Length - 6 bytes, or
// readers lose the start of the next record; WriteFormattedLabel passes 0 and fills the length in
// later.
void TVekExcelExporter::CellHeader(uint16_t Id, uint16_t Length) {
  uint8_t* p = fBuffer.Reserve(10);
  Put16(p, Id);
  Put16(p + 2, Length);
  Put16(p + 4, uint16_t(XlsRow));
  Put16(p + 6, uint16_t(XlsCol));
  Put16(p + 8, 0);
  fBuffer.Advance(10);
}

void TVekExcelExporter::Flush() {
  if (fBuffer.Size() == 0 || !fStream) return;
  WriteBufferNoLock(*fStream, fBuffer.Data(), int64_t(fBuffer.Size()));
  fBuffer.Clear();
}

void TVekExcelExporter::WritePrefix() {
  fWarned = false;
  fBuffer.Clear();
  fWide = fEncoding && fEncoding->IsUTF8();
  if (fWide) {
    // readers ignore a CODEPAGE of 65001 and read 8-bit labels in a code page of their own: texts
    // that need not fit one go out as the BIFF8 worksheet's Unicode labels
    uint8_t b[26] = {};
    Put16(b, xlBOF);
    Put16(b + 2, 16);
    Put16(b + 4, 0x0600);
    Put16(b + 6, 0x0010);
    b[16] = 0x06; // lowest version that can read the file: BIFF8
    Put16(b + 20, xlCodePage);
    Put16(b + 22, 2);
    Put16(b + 24, CodePageUnicode);
    fBuffer.Append(b, sizeof b);
    return;
  }
  // BOF takes 4 + 8 bytes and CODEPAGE 4 + 2, 18 in all; the wide form's BOF body is 16 bytes
  // long, hence its 26.
  uint8_t b[18];
  Put16(b, xlBOF);
  Put16(b + 2, 8);
  Put16(b + 4, 0x0000);
  Put16(b + 6, 0x0010);
  Put16(b + 8, 0);
  Put16(b + 10, 0);
  // Without it readers take the 8-bit texts in their own default code page.
  Put16(b + 12, xlCodePage);
  Put16(b + 14, 2);
  Put16(b + 16, uint16_t(GetAnsiCodePage()));
  fBuffer.Append(b, sizeof b);
}

void TVekExcelExporter::WriteSuffix() {
  uint8_t b[4];
  Put16(b, xlEOF);
  Put16(b + 2, 0);
  fBuffer.Append(b, sizeof b);
  Flush();
}

void TVekExcelExporter::RecordStart(int32_t) {
  Flush(); // the prefix and titles
}

void TVekExcelExporter::RecordFlush(int32_t) {
  Flush();
}

// Titles take sheet row 0, which is why WriteValue moves data rows down by one. The null column
// makes WriteString skip the raw-cell formatting.
void TVekExcelExporter::WriteTitle(int32_t Index, TVekColumn* Column) {
  XlsCol = Index;
  XlsRow = 0;
  WriteString(nullptr, PrettyNames() ? ColumnCaption(Column) : Column->Name());
}

void TVekExcelExporter::WriteLabel(std::string_view Bytes) {
  if (fWide) {
    WriteWideLabel(Bytes);
    return;
  }
  size_t n = Bytes.size();
  if (n == 0) return;
  if (n > MaxLabel) n = MaxLabel;
  CellHeader(xlLabel, uint16_t(8 + n));
  uint8_t* p = fBuffer.Reserve(2 + n);
  Put16(p, uint16_t(n));
  std::memcpy(p + 2, Bytes.data(), n);
  fBuffer.Advance(2 + n);
}

void TVekExcelExporter::WriteWideLabel(std::string_view Utf8) {
  std::u16string text = Utf8ToUtf16(Utf8);
  size_t n = text.size();
  if (n == 0) return;
  if (n > MaxLabel) {
    n = MaxLabel;
    if (text[n - 1] >= 0xD800 && text[n - 1] < 0xDC00) --n; // no half of a pair
  }
  bool compressed = true;
  // Only the characters that are kept decide the form, so a wide one behind the cut does not
  // double the size. Three Latin letters give a record length of 9 + 3 = 12, three Cyrillic ones 9
  // + 6 = 15.
  for (size_t i = 0; i < n && compressed; ++i)
    compressed = text[i] < 0x100;
  size_t bytes = compressed ? n : 2 * n;
  CellHeader(xlLabel, uint16_t(9 + bytes));
  uint8_t* p = fBuffer.Reserve(3 + bytes);
  Put16(p, uint16_t(n));
  p[2] = compressed ? 0 : 1; // 1: two bytes a character
  p += 3;
  for (size_t i = 0; i < n; ++i)
    if (compressed) {
      *p++ = uint8_t(text[i]);
    } else {
      Put16(p, text[i]);
      p += 2;
    }
  fBuffer.Advance(3 + bytes);
}

// In an 8-bit run the text is formatted straight into fBuffer, behind a header whose lengths are
// filled in once the size is known. In a UTF-8 run it goes through fScratch, because
// WriteWideLabel needs the whole text to choose its form.
void TVekExcelExporter::WriteFormattedLabel(TVekColumn* Column, const void* Data, int32_t Size) {
  if (Size <= 0) return;
  if (fWide) {
    fScratch.Clear();
    FormatBuffer(fScratch, Data, Size, Column->DataType(), Places(0, 0));
    WriteWideLabel(fScratch.View());
    return;
  }
  size_t start = fBuffer.Size();
  CellHeader(xlLabel, 0);
  fBuffer.Append("\0\0", 2);
  size_t textAt = fBuffer.Size();
  size_t n = size_t(FormatBuffer(fBuffer, Data, Size, Column->DataType(), Places(0, 0)));
  if (n == 0) {
    // Takes back the header as well, so a value that formats to nothing leaves no cell.
    fBuffer.Truncate(start);
    return;
  }
  if (n > MaxLabel) {
    n = MaxLabel;
    fBuffer.Truncate(textAt + n);
  }
  // The record length sits at start + 2 and the character count just before the text: 3 bytes of
  // text give 11 and 3.
  Put16(fBuffer.Data() + start + 2, uint16_t(8 + n));
  Put16(fBuffer.Data() + textAt - 2, uint16_t(n));
}

void TVekExcelExporter::WriteString(TVekColumn* Column, std::string_view Text) {
  if (Text.empty()) return;
  if (Column && (Column->DataType() == dtChar || Column->DataType() == dtAnsiString)) {
    if (fWide) {
      // the raw-cell rule on the text itself, which need not fit the ANSI code page
      char list = FormatSettings.ListSeparator;
      if (Text.find_first_of("\r\n") != std::string_view::npos ||
          (list && Text.find(list) != std::string_view::npos)) {
        std::string kept(Text);
        std::erase(kept, '\r');
        WriteWideLabel(kept);
      } else {
        WriteWideLabel(Text);
      }
      return;
    }
    std::string ansi = Utf8ToCodePage(Text, GetAnsiCodePage());
    WriteFormattedLabel(Column, ansi.data(), int32_t(ansi.size()));
    return;
  }
  const TVekEncoding* e = fEncoding ? fEncoding : TVekEncoding::ANSI();
  WriteLabel(e->FromUtf8(Text));
}

void TVekExcelExporter::WriteNumber(double Value) {
  CellHeader(xlNumber, 14);
  uint8_t* p = fBuffer.Reserve(8);
  uint64_t bits;
  std::memcpy(&bits, &Value, 8);
  for (int i = 0; i < 8; ++i)
    p[i] = uint8_t(bits >> (8 * i));
  fBuffer.Advance(8);
}

// The two low bits of an RK number are flags, and bit 1 marks an integer held in the upper 30
// bits: 5 becomes 20 | 2 = 22. A larger value would lose its top bits in the shift, so
// WriteInteger checks the range first.
void TVekExcelExporter::WriteRK(int32_t Value) {
  CellHeader(xlRK, 10);
  uint32_t rk = (uint32_t(Value) << 2) | 2u;
  uint8_t* p = fBuffer.Reserve(4);
  for (int i = 0; i < 4; ++i)
    p[i] = uint8_t(rk >> (8 * i));
  fBuffer.Advance(4);
}

void TVekExcelExporter::WriteInteger(int64_t Value) {
  if (Value > MaxRKInteger || Value < -MaxRKInteger)
    WriteNumber(double(Value));
  else
    WriteRK(int32_t(Value));
}

void TVekExcelExporter::WriteValue(TPoint Cell, TVekColumn* Column, TVekRecord* Row) {
  // Y counts from 0, so 65534 is the last row kept; it lands on sheet row 65535, the highest the
  // 16-bit row field can hold.
  if (Cell.Y >= MaxDataRows) {
    // Warned at the first dropped row, also when a run starts past the limit.
    if (!fWarned) {
      fWarned = true;
      if (OnTooManyRows) OnTooManyRows(fOwner, TooManyRowsText(), TooManyRowsCaption());
    }
    return;
  }
  XlsCol = Cell.X;
  XlsRow = Cell.Y + 1;
  const void* data;
  int32_t size;
  if (!Row->GetDataP(Column, data, size)) return;
  TVekDataType t = Column->DataType();
  bool zeroEmpty = Column->Attributes().Contains(caZeroEmpty);
  if (IsIntegerType(t)) {
    bool big;
    uint64_t u = 0;
    int64_t v = RawInteger(t, data, big, u);
    // A value above the signed range cannot be 0, so the zero test is not needed here.
    if (big) {
      WriteNumber(double(u));
      return;
    }
    if (zeroEmpty && v == 0) return;
    WriteInteger(v);
    return;
  }
  switch (t) {
  case dtDouble:
  case dtCurrency:
  case dtFixed: {
    double v = RawFloat(t, data);
    if (zeroEmpty && v == 0) return;
    WriteNumber(v);
    return;
  }
  case dtCustomData: {
    IInterface* intf = nullptr;
    // The cell holds an interface pointer. If the data is too short, the pointer null or the
    // interface not supported, text stays empty and WriteString writes no cell.
    if (size >= int32_t(sizeof intf)) std::memcpy(&intf, data, sizeof intf);
    IRef<IVekExportable> exportable;
    std::string text;
    if (intf && Supports(intf, exportable)) text = exportable->AsString();
    WriteString(Column, text);
    return;
  }
  default:
    break;
  }
  // Numeric and custom cells have returned by now, so a number stays a number cell even in a
  // column that asks for formatting.
  if (NeedFormatting(Row, Column)) {
    WriteString(Column, Row->Format(Column));
    return;
  }
  switch (t) {
  case dtDateTime:
  case dtDate:
  case dtTime: {
    // the locale's short date and long time; a time cell is its time alone, not a day of 1899
    const char* format = t == dtDateTime ? "c" : t == dtDate ? "ddddd" : "tt";
    WriteString(Column, FormatDateTime(format, Row->ValueC(Column).AsDate(), FormatSettings));
    return;
  }
  case dtBoolean:
    // the variant's text of a Boolean, without building the variant
    WriteLabel(*static_cast<const uint8_t*>(data) ? std::string_view("True") : std::string_view("False"));
    return;
  case dtChar:
  case dtAnsiString:
    // the cell's own 8-bit text, as its variant would give it back
    WriteFormattedLabel(Column, data, size);
    return;
  case dtMemoString: {
    // Memo text bypasses FormatBuffer, so its line breaks reach the label unchanged. A UTF-8 run
    // needs the conversion because WriteLabel then decodes its input as UTF-8.
    std::string_view bytes(static_cast<const char*>(data), size_t(size));
    if (fEncoding && fEncoding->IsUTF8())
      WriteLabel(fEncoding->FromAnsi(bytes));
    else
      WriteLabel(bytes);
    return;
  }
  default:
    WriteString(Column, VarToStr(Row->ValueC(Column)));
    return;
  }
}
