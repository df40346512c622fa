/*
 * Writes rows as XML elements named after their columns. WritePrefix declares the encoding and
 * opens the root, RecordStart opens a record directly on the stream, WriteValue collects elements
 * in fBuffer, and RecordFlush writes them with the closing tag. The encoding is fEncoding, or
 * UTF-8 when that is null, and any other encoding is treated as windows-1251. Names and text must
 * therefore be converted to whichever of the two was declared, which ElementName and FormatBuffer
 * do.
 */
#include "store/export/VekExport.Xml.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/rtl/RtlString.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"

namespace {

constexpr unsigned kXmlAnsiCodePage = CP_1251; // what the ANSI declaration names

// The name counts twice because it stands in both tags: a 4-byte name with length 10 adds 8 + 10 +
// 15 = 33.
size_t RecordCapacity(TVekView* View) {
  size_t n = 4096;
  if (View && View->Table()) {
    TVekColumnList* columns = View->Table()->Columns();
    for (int32_t i = 0, c = columns->Count(); i < c; ++i) {
      TVekColumn* col = columns->Items(i);
      n += 2 * col->Name().size() + size_t(std::max(col->Length(), 0)) + 15;
    }
  }
  return n;
}

// Appends 8-bit text with the four entities; control characters that XML 1.0 forbids are left out.
void AppendEscaped(TVekExportBuffer& B, std::string_view s) {
  // Six bytes is the longest entity, &quot;, so this is room for the worst case, and the loop can
  // write without checks. Only the bytes used are kept at the end: a<b reserves 18 and advances 6.
  uint8_t* p = B.Reserve(s.size() * 6);
  uint8_t* start = p;
  for (char ch : s) {
    const char* entity = nullptr;
    switch (ch) {
    case '"':
      entity = "&quot;";
      break;
    case '&':
      entity = "&amp;";
      break;
    case '<':
      entity = "&lt;";
      break;
    case '>':
      entity = "&gt;";
      break;
    default:
      break;
    }
    // The cast to uint8_t matters: where char is signed, bytes from 0x80 up would be negative and
    // be dropped as control characters.
    if (entity) {
      size_t n = std::strlen(entity);
      std::memcpy(p, entity, n);
      p += n;
    } else if (uint8_t(ch) >= 0x20 || ch == '\t' || ch == '\r' || ch == '\n') {
      *p++ = uint8_t(ch);
    }
  }
  B.Advance(size_t(p - start));
}

bool HasHighBytes(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return uint8_t(c) >= 0x80; });
}

// The 8-bit text written since Start, moved from the process's code page into the declared one.
void RecodeTail(TVekExportBuffer& B, size_t Start, const TVekEncoding* Encoding) {
  std::string_view tail = B.View().substr(Start);
  // Pure ASCII reads the same in UTF-8 and windows-1251, so it needs no conversion.
  if (!HasHighBytes(tail)) return;
  unsigned ansi = GetAnsiCodePage();
  if (!Encoding->IsUTF8() && ansi == kXmlAnsiCodePage) return;
  // The tail is a view into B, so the converted copy must be made before Truncate. In a UTF-8 run
  // on a 1251 system, byte C0 becomes D0 90.
  std::string utf8 = CodePageToUtf8(tail, ansi);
  std::string out = Encoding->IsUTF8() ? utf8 : Utf8ToCodePage(utf8, kXmlAnsiCodePage);
  B.Truncate(Start);
  B.Append(out);
}

} // namespace

TVekXmlExporter::TVekXmlExporter(TVekView* aSource, const TStrings* aNaming)
    : TVekExporter(aSource, aNaming), fBuffer(RecordCapacity(aSource)) {}

TVekXmlExporter::~TVekXmlExporter() = default;

const TVekEncoding* TVekXmlExporter::GetDefaultEncoding() {
  return TVekEncoding::UTF8();
}

// In a date format '/' stands for DateSeparator, so 5 March 2024 comes out as 2024-03-05. The
// fixed separators keep the output independent of the user's locale.
void TVekXmlExporter::SetupFormat() {
  FormatSettings.ShortDateFormat = "yyyy/mm/dd";
  FormatSettings.DateSeparator = '-';
  FormatSettings.LongTimeFormat = "hh:mm:ss";
  FormatSettings.TimeSeparator = ':';
  FormatSettings.DecimalSeparator = '.';
  FormatSettings.ListSeparator = 0;
  QuoteCharacter = 0;
}

int32_t TVekXmlExporter::ExpandRatio() {
  return 3;
}

void TVekXmlExporter::WritePrefix() {
  if (fEncoding && !fEncoding->IsUTF8())
    WriteText("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<records>\r\n");
  else
    WriteText("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<records>\r\n");
}

void TVekXmlExporter::WriteSuffix() {
  WriteText("</records>\r\n");
}

// Column names appear in the element tags of each record, so there is no title line to write.
void TVekXmlExporter::WriteTitle(int32_t, TVekColumn*) {}

void TVekXmlExporter::RecordStart(int32_t) {
  WriteText("  <record>\r\n    ");
  fBuffer.Clear();
}

// The names are converted in one pass and kept, so later cells only look them up. The reference
// returned must be used before the next call, which may refill the list or overwrite the fallback
// string.
const std::string& TVekXmlExporter::ElementName(TPoint Cell, TVekColumn* Column) {
  const TVekEncoding* enc = fEncoding ? fEncoding : GetDefaultEncoding();
  if (fNamesEncoding != enc || fNames.size() != size_t(fFields->Count())) {
    fNames.assign(size_t(fFields->Count()), std::string());
    fNamesEncoding = enc;
    for (size_t i = 0; i < fNames.size(); ++i) {
      const std::string& name = fFields->Items(int32_t(i))->Name();
      fNames[i] = enc->IsUTF8() ? name : Utf8ToCodePage(name, kXmlAnsiCodePage);
    }
  }
  static thread_local std::string other;
  // Cell.X is trusted only if the column at that position is the one asked for; otherwise the name
  // is converted afresh into the per-thread string.
  if (Cell.X >= 0 && size_t(Cell.X) < fNames.size() && fFields->Items(Cell.X) == Column)
    return fNames[size_t(Cell.X)];
  other = enc->IsUTF8() ? Column->Name() : Utf8ToCodePage(Column->Name(), kXmlAnsiCodePage);
  return other;
}

void TVekXmlExporter::WriteValue(TPoint Cell, TVekColumn* Column, TVekRecord* Row) {
  const std::string& name = ElementName(Cell, Column);
  const size_t open = fBuffer.Size();
  fBuffer.Append('<');
  fBuffer.Append(name);
  fBuffer.Append('>');
  const size_t valueStart = fBuffer.Size();
  const void* data;
  int32_t size;
  if (Row->GetDataP(Column, data, size) && !SuppressedZero(Column, data, size)) {
    TPlaces places = CellPlaces(Row, Column);
    FormatValue(Row, Column, data, size);
    FormatBuffer(fBuffer, data, size, Column->DataType(), places);
  }
  // The opening tag is already in the buffer, so an absent, suppressed or empty value is undone by
  // cutting back to where the tag began. Text made only of forbidden control characters ends here
  // too.
  if (fBuffer.Size() == valueStart) {
    fBuffer.Truncate(open);
    return;
  }
  fBuffer.Append("</");
  fBuffer.Append(name);
  fBuffer.Append('>');
}

void TVekXmlExporter::RecordFlush(int32_t) {
  fBuffer.Append("\r\n  </record>\r\n");
  WriteBufferNoLock(*fStream, fBuffer.Data(), int64_t(fBuffer.Size()));
}

// Returns the number of bytes added. Types not handled here go to the base class, which adds no
// entities.
int32_t TVekXmlExporter::FormatBuffer(TVekExportBuffer& Buffer, const void* Data, int32_t Size,
                                      TVekDataType DataType, TPlaces Places) {
  const TVekEncoding* enc = fEncoding ? fEncoding : GetDefaultEncoding();
  const size_t start = Buffer.Size();
  switch (DataType) {
  case dtChar:
  case dtAnsiString:
  case dtMemoString: {
    std::string_view s;
    if (Data && Size > 0) {
      const char* p = static_cast<const char*>(Data);
      // Text ends at the first zero byte, if there is one: "ab" padded with zeros to 4 bytes gives
      // 2.
      const void* z = std::memchr(p, 0, size_t(Size));
      s = {p, z ? size_t(static_cast<const char*>(z) - p) : size_t(Size)};
    }
    AppendEscaped(Buffer, s);
    // Recoding starts at this value, because the tag before it is already in the run's encoding
    // and would be garbled by a second conversion.
    RecodeTail(Buffer, start, enc);
    break;
  }
  case dtWideString: {
    // UTF-16 code units: escaped as UTF-8, then written in the run's encoding
    std::u16string_view w(static_cast<const char16_t*>(Data), Data && Size > 0 ? size_t(Size) : 0);
    std::string utf8 = Utf16ToUtf8(w);
    std::string bytes = enc->IsUTF8() ? utf8 : Utf8ToCodePage(utf8, kXmlAnsiCodePage);
    AppendEscaped(Buffer, bytes);
    break;
  }
  case dtCustomData: {
    IInterface* intf = nullptr;
    if (Data) std::memcpy(&intf, Data, sizeof intf);
    auto exportable = intf ? dynamic_cast<IVekExportable*>(intf) : nullptr;
    // Nothing is added for a null or non-exportable object, so WriteValue drops the element.
    if (!exportable) break;
    std::string utf8 = exportable->AsString();
    AppendEscaped(Buffer, enc->IsUTF8() ? utf8 : Utf8ToCodePage(utf8, kXmlAnsiCodePage));
    break;
  }
  default:
    return TVekExporter::FormatBuffer(Buffer, Data, Size, DataType, Places);
  }
  return int32_t(Buffer.Size() - start);
}
