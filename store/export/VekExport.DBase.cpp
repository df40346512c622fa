/*
 * Writes the rows of a table view as a dBase file. BuildFields turns each column into a field
 * descriptor and adds up the header and record lengths, so it has to run before WritePrefix, which
 * sends the header and lays out one record buffer. For each row, RecordStart blanks that buffer,
 * WriteValue places the cells at their fixed offsets and RecordFlush sends it. WriteSuffix closes
 * the file and corrects the record count if fewer rows were written than announced.
 */
#include "store/export/VekExport.DBase.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Views.h"
#include "store/values/VekErrors.h"
#include "support/locale/Translate.h"

namespace {

// Stores the low byte first whatever the byte order of the machine: 0x0521 becomes 21 05.
void PutUInt16(uint8_t* Out, uint16_t V) {
  Out[0] = uint8_t(V);
  Out[1] = uint8_t(V >> 8);
}

void PutUInt32(uint8_t* Out, uint32_t V) {
  for (int i = 0; i < 4; ++i)
    Out[i] = uint8_t(V >> (8 * i));
}

int DigitCount(int N) {
  int d = 1;
  while (N >= 10) {
    N /= 10;
    ++d;
  }
  return d;
}

// Looks at the characters only. An exponent, a plus sign, NAN or INF makes it false, and
// WriteField then fills the field with stars.
bool PlainNumber(const uint8_t* Text, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i)
    if (!((Text[i] >= '0' && Text[i] <= '9') || Text[i] == '.' || Text[i] == '-')) return false;
  return true;
}

// Swaps the short date format in for the span of one 'D' value, back out in every case.
class TDateFormatSwap {
public:
  // Holds references, so both strings must outlive the object. The destructor swaps back even when
  // the formatting in between raises.
  TDateFormatSwap(std::string& A, std::string& B) : a(A), b(B) { std::swap(a, b); }
  ~TDateFormatSwap() { std::swap(a, b); }
  TDateFormatSwap(const TDateFormatSwap&) = delete;
  TDateFormatSwap& operator=(const TDateFormatSwap&) = delete;

private:
  std::string& a;
  std::string& b;
};

} // namespace

// Out must have room for 32 bytes. Each member goes to a fixed offset instead of copying the
// struct, whose padding and byte order could differ. WriteSuffix relies on the record count being
// at offset 4.
void TDbfHeader::Bytes(uint8_t* Out) const {
  std::memset(Out, 0, 32);
  Out[0] = version;
  Out[1] = year;
  Out[2] = month;
  Out[3] = day;
  PutUInt32(Out + 4, uint32_t(numRecs));
  PutUInt16(Out + 8, headLen);
  PutUInt16(Out + 10, recLen);
  PutUInt16(Out + 12, Reserved2);
  Out[14] = transaction;
  Out[15] = encrypted;
  std::memcpy(Out + 16, Reserved12, 12);
  Out[28] = mdxfile;
  Out[29] = LangDrv;
  PutUInt16(Out + 30, labeled);
}

void TDbfField::Bytes(uint8_t* Out) const {
  std::memset(Out, 0, 32);
  std::memcpy(Out, name, 11);
  Out[11] = uint8_t(what);
  PutUInt32(Out + 12, data);
  Out[16] = len;
  Out[17] = places;
  Out[18] = uint8_t(idxtyp);
  Out[19] = uint8_t(idxsrt);
  Out[20] = dfIdent;
  std::memcpy(Out + 21, idx, 11);
}

// The length is bounded because a name may fill its array without a closing zero. The view points
// into this field and is valid only as long as the field stays where it is.
std::string_view TDbfField::Name() const noexcept {
  return std::string_view(name, strnlen(name, sizeof name));
}

TVekDBaseExporter::TVekDBaseExporter(TVekView* aSource, const TStrings* aNaming)
    : TVekExporter(aSource, aNaming) {
  const TVekViewRecords& rows = aSource->Records();
  int32_t count = rows.Count();
  int32_t decimals = 0;
  for (int32_t i = 0; i < count; ++i)
    decimals = std::max<int32_t>(decimals, rows[i]->Decimals());
  // Used by StructureDB for columns that set no decimals of their own.
  fDecimals = decimals;

  int y = 0, m = 0, d = 0;
  DecodeDate(Date(), y, m, d);
  fDbfHeader.version = 3;
  // Kept as years since 1900 in one byte, so 2024 is stored as 124.
  fDbfHeader.year = uint8_t(y - 1900);
  fDbfHeader.month = uint8_t(m);
  fDbfHeader.day = uint8_t(d);
  fDbfHeader.numRecs = count;
  // Starts with the 32 header bytes and the one byte that ends the descriptors; the record length
  // starts with the one byte of the deletion mark. AddDBFField adds each field to both.
  fDbfHeader.headLen = 33;
  fDbfHeader.recLen = 1;
  fDbfHeader.LangDrv = DbfLanguageDriver866;
}

TVekDBaseExporter::~TVekDBaseExporter() = default;

// The text follows the language mark in the header, so a reader that goes by the mark decodes it
// with the right code page.
unsigned TVekDBaseExporter::TextCodePage() const {
  return fDbfHeader.LangDrv == DbfLanguageDriver866 ? CP_866 : GetAnsiCodePage();
}

std::string TVekDBaseExporter::CharactersReplacedText(unsigned CodePage) {
  std::string text = Translator().Translate(
      "Vek.Errors", "DBaseCharactersReplaced",
      "Some names or texts hold characters that code page %d cannot show; they are written as \"?\".");
  try {
    // A translation may carry a wrong placeholder; the message is then shown unformatted instead
    // of failing the export.
    return Format(text, {int(CodePage)});
  } catch (const EConvertError&) {
    return text;
  }
}

// Converts before cutting, because the limit counts bytes of the file. Ten bytes leave the last of
// the eleven in the descriptor for the closing zero.
std::string TVekDBaseExporter::NameBytes(const std::string& Name, size_t* Replaced) const {
  std::string b = Utf8ToCodePage(Name, TextCodePage(), '?', Replaced);
  if (b.size() > 10) b.resize(10);
  return b;
}

// Warns once per export, as WritePrefix resets the flag. The message names fCodePage, so that must
// be set first.
void TVekDBaseExporter::Replaced() {
  if (fWarned) return;
  fWarned = true;
  if (OnCharactersReplaced)
    OnCharactersReplaced(fOwner, CharactersReplacedText(fCodePage),
                         Translator().Translate("Vek.Errors", "VekExportError", "Table Export Error"));
}

void TVekDBaseExporter::BuildFields(const TStrings* aFields, const TStrings* aHidden) {
  TVekExporter::BuildFields(aFields, aHidden);
  StructureDB();
}

void TVekDBaseExporter::SetupFormat() {
  FormatSettings.ShortDateFormat = "yyyy/mm/dd";
  FormatSettings.DateSeparator = '.';
  FormatSettings.LongTimeFormat = "hh:mm:ss";
  FormatSettings.TimeSeparator = ':';
  // PlainNumber accepts only a point here; with another separator, numbers with decimals would
  // come out as stars.
  FormatSettings.DecimalSeparator = '.';
  FormatSettings.ListSeparator = 0;
  QuoteCharacter = 0;
}

void TVekDBaseExporter::StructureDB() {
  for (int32_t i = 0; i < fFields->Count(); ++i) {
    TVekColumn* C = fFields->Items(i);
    TDbfField f;
    int32_t len = 0;
    switch (C->DataType()) {
    case dtBoolean:
      f.what = 'L';
      len = 1;
      break;
    case dtInt8:
    case dtInt16:
    case dtInt32:
    case dtInt64:
    case dtUInt8:
    case dtUInt16:
    case dtUInt32:
    case dtUInt64:
      f.what = 'N';
      len = C->DisplayWidth();
      break;
    case dtDouble:
    case dtCurrency:
    case dtFixed:
      f.what = 'N';
      len = C->DisplayWidth();
      f.places = uint8_t(std::clamp(C->Decimals > 0 ? C->Decimals : fDecimals, 0, 255));
      break;
    case dtDateTime:
      f.what = 'C';
      // Ten characters of date, a space and eight of time.
      len = 19;
      break;
    case dtDate:
      f.what = 'D';
      len = 8;
      break;
    case dtTime:
      f.what = 'C';
      len = 8;
      break;
    case dtChar:
    case dtAnsiString:
    case dtWideString:
    case dtMemoString:
      f.what = 'C';
      len = std::min(255, C->Length());
      break;
    case dtCustomData:
      // the cell holds a reference, so the column often has no length: the widest text field then
      f.what = 'C';
      len = C->Length() > 0 ? std::min(255, C->Length()) : 255;
      break;
    default:
      VekError("DataTypeUnsupported");
    }
    // The length is a single byte in the file: without the clamp a width of 300 would wrap to 44.
    f.len = uint8_t(std::clamp(len, 0, 255));
    size_t replaced = 0;
    // The name is compared with the fields added so far, so it must be found before AddDBFField
    // stores this one.
    std::string name = NameBytes(UniqueDbfFieldName(C->Name()), &replaced);
    if (replaced) fNamesReplaced = true;
    std::memcpy(f.name, name.data(), name.size());
    AddDBFField(f);
  }
}

void TVekDBaseExporter::AddDBFField(const TDbfField& Field) {
  // the header keeps both lengths in 16 bits: a wider file would be written corrupt
  if (Field.what != 0 && (fDbfHeader.headLen + 32 > 65535 || fDbfHeader.recLen + Field.len > 65535))
    throw EVekError(Translator().Translate(
        "Vek.Errors", "DBaseTooWide",
        "The columns do not fit in a dBase record (more than 65535 bytes or 2046 fields)"));
  // Reached only when the field fits, so the list and both lengths change together. With 33 bytes
  // at the start and 32 for each field, 2046 fields make 65505, and one more would pass 65535.
  fDbfFields.push_back(Field);
  if (Field.what != 0) {
    fDbfHeader.headLen = uint16_t(fDbfHeader.headLen + 32);
    fDbfHeader.recLen = uint16_t(fDbfHeader.recLen + Field.len);
  }
}

std::string TVekDBaseExporter::UniqueDbfFieldName(const std::string& Name) const {
  std::string cut = Copy(Name, 1, 10);
  auto taken = [this](const std::string& Candidate) {
    // Compares the bytes as they will stand in the file, because two different characters may both
    // turn into a question mark there.
    std::string bytes = NameBytes(Candidate);
    for (const TDbfField& f : fDbfFields)
      if (f.Name() == bytes) return true;
    return false;
  };
  if (Length(cut) != 10 || !taken(cut)) return cut;
  for (int n = 2;; ++n) {
    // The number replaces the end of the name so that it stays within ten: a second CUSTOMERNAME
    // becomes CUSTOMERN2, and the tenth CUSTOMER10.
    std::string candidate = Copy(cut, 1, 10 - DigitCount(n)) + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

void TVekDBaseExporter::WritePrefix() {
  fWritten = 0;
  fHeaderAt = -1;
  try {
    // The table need not begin at the start of the stream, so its position is kept for
    // WriteSuffix. It stays -1 when the stream cannot tell.
    fHeaderAt = fStream->Position();
  } catch (const EStreamError&) {
  }
  // the count of the rows in the range; WriteSuffix corrects it when rows were rejected
  fDbfHeader.numRecs = std::max(0, fRowHi - fRowLo + 1);

  // descriptors are part of the file's structure, so they are written whatever the title option
  std::vector<uint8_t> head(size_t(32) * (1 + fDbfFields.size()) + 1);
  fDbfHeader.Bytes(head.data());
  size_t at = 32;
  // A field without a type keeps -1, so WriteValue skips its column while the indexes of the
  // others still match.
  fOffsets.assign(fDbfFields.size(), -1);
  // Byte 0 of a record is the deletion mark. Fields of 8 and 19 bytes start at 1 and 9, and a
  // third would start at 28.
  int32_t offset = 1;
  for (size_t i = 0; i < fDbfFields.size(); ++i) {
    const TDbfField& f = fDbfFields[i];
    if (f.what == 0) continue;
    f.Bytes(head.data() + at);
    at += 32;
    fOffsets[i] = offset;
    offset += f.len;
  }
  head[at++] = 0x0D;
  WriteBufferNoLock(*fStream, head.data(), int64_t(at));

  fBuffer.assign(fDbfHeader.recLen, ' ');
  BuffPtr = fBuffer.data() + 1;

  // text goes into the file's code page: from UTF-8 in a UTF-8 run, else from the ANSI code page
  fCodePage = TextCodePage();
  unsigned ansi = GetAnsiCodePage();
  // A table is needed only for ANSI text whose code page differs from that of the file; UTF-8 text
  // is converted in WriteField.
  fToOem = !fEncoding->IsUTF8() && fCodePage != ansi;
  if (fToOem)
    for (int b = 0; b < 256; ++b)
      fOem[b] = int16_t(b < 0x80 ? b : UnicodeToCodePage(CodePageToUnicode(uint8_t(b), ansi), fCodePage));
  // Reset before the names are reported, or a warning from an earlier export would swallow this
  // one.
  fWarned = false;
  if (fNamesReplaced) Replaced();
}

void TVekDBaseExporter::WriteTitle(int32_t, TVekColumn*) {
  // the descriptors went out with the header
}

void TVekDBaseExporter::RecordStart(int32_t) {
  // Cells that are null or left out write nothing, so without this they would show the text of the
  // row before. The blank in byte 0 marks the record as not deleted.
  std::fill(fBuffer.begin(), fBuffer.end(), uint8_t(' '));
  BuffPtr = fBuffer.data() + 1;
}

void TVekDBaseExporter::WriteValue(TPoint Cell, TVekColumn* Column, TVekRecord* Row) {
  // The place comes from the column index and not from the order of calls, so a skipped cell does
  // not shift the ones after it.
  if (Cell.X < 0 || size_t(Cell.X) >= fDbfFields.size() || fOffsets[size_t(Cell.X)] < 0) return;
  const TDbfField& D = fDbfFields[size_t(Cell.X)];
  BuffPtr = fBuffer.data() + fOffsets[size_t(Cell.X)];
  WriteField(D, BuffPtr, Column, Row);
  BuffPtr += D.len;
}

void TVekDBaseExporter::WriteField(const TDbfField& D, uint8_t* Field, TVekColumn* Column, TVekRecord* Row) {
  const void* Data = nullptr;
  int32_t Size = 0;
  if (!Row->GetDataP(Column, Data, Size) || !Data) return;
  if (!fShowZeroes && SuppressedZero(Column, Data, Size)) return;
  TVekDataType t = Column->DataType();
  int32_t len = D.len;
  fScratch.Clear();

  if (D.what == 'N' || D.what == 'F' || D.what == 'M') {
    // Numbers are set to the right: a text of 5 characters in a field of 8 starts at offset 3 and
    // keeps the blanks before it.
    int32_t n = FormatBuffer(fScratch, Data, Size, t, Places(len, D.places));
    // a number that does not fit in fixed notation (wider than the field, or given with an
    // exponent or as NAN/INF) is marked, never cut into a text that reads as another value
    if (n > len || !PlainNumber(fScratch.Data(), n))
      std::memset(Field, '*', size_t(len));
    else
      std::memcpy(Field + (len - n), fScratch.Data(), size_t(n));
    return;
  }

  if (IsAnsiStringType(t) && Size > len) Size = len;
  int32_t n;
  if (D.what == 'D') {
    // Only this one call sees the other date format; date and time columns keep the usual one.
    TDateFormatSwap swap(FormatSettings.ShortDateFormat, fDateFormat);
    n = FormatBuffer(fScratch, Data, Size, t, Places(len, 0));
  } else {
    n = FormatBuffer(fScratch, Data, Size, t, Places(len, 0));
  }
  if (n <= 0) return;
  const uint8_t* text = fScratch.Data();
  if (fEncoding->IsUTF8()) {
    size_t replaced = 0;
    // Converted before it is cut, because lengths differ: a Cyrillic letter takes two bytes in
    // UTF-8 but one in code page 866.
    std::string bytes = Utf8ToCodePage(fScratch.View(), fCodePage, '?', &replaced);
    if (replaced) Replaced();
    n = int32_t(std::min<size_t>(bytes.size(), size_t(len)));
    std::memcpy(Field, bytes.data(), size_t(n));
    return;
  }
  n = std::min(n, len);
  std::memcpy(Field, text, size_t(n));
  if (fToOem)
    for (int32_t i = 0; i < n; ++i) {
      // Each byte maps to one byte, so the text is converted in place and keeps its length. A
      // negative entry has no counterpart in the file's code page.
      int16_t o = fOem[Field[i]];
      if (o < 0) Replaced();
      Field[i] = uint8_t(o < 0 ? '?' : o);
    }
}

void TVekDBaseExporter::RecordFlush(int32_t) {
  WriteBufferNoLock(*fStream, fBuffer.data(), int64_t(fBuffer.size()));
  // Counts the rows really sent, which may be fewer than the range announced in the header.
  ++fWritten;
}

void TVekDBaseExporter::WriteSuffix() {
  const uint8_t eof = 0x1A;
  WriteBufferNoLock(*fStream, &eof, 1);
  if (fWritten == fDbfHeader.numRecs || fHeaderAt < 0) return;
  int64_t end;
  try {
    // The end is noted before seeking back, since the stream has to return there after the count
    // is patched.
    end = fStream->Position();
    fStream->Seek(fHeaderAt + 4, soBeginning);
  } catch (const EStreamError&) {
    return; // a stream that cannot seek keeps the count of the range
  }
  uint8_t count[4];
  PutUInt32(count, uint32_t(fWritten));
  WriteBufferNoLock(*fStream, count, 4);
  // Without this, whatever is written to the stream next would overwrite the header behind the
  // count.
  fStream->Seek(end, soBeginning);
  fDbfHeader.numRecs = fWritten;
}
