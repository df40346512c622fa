/*
 * Writes a range of a view's rows to a stream as text, leaving the layout to hooks that derived
 * formats override. Initialize settles the number settings and the column list first, and
 * SaveToStream runs it if nobody has. A run fixes encoding and row bounds, then calls prefix,
 * titles, records and suffix in that order. FormatBuffer turns one raw cell into text and appends
 * it to a buffer, which a format can collect and send out itself. BuildColumnMap picks the
 * columns, either from a caller's list or from the table's visible ones.
 */
#include "store/export/VekExport.h"

#include <algorithm>
#include <cstdio>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "store/values/Fixed.h"
#include "store/values/Progress.h"
#include "store/values/VekBlockStream.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "store/values/VekErrors.h"
#include "support/locale/Translate.h"

const TVekEncoding* TVekEncoding::ANSI() {
  static const TVekEncoding e(false);
  return &e;
}
const TVekEncoding* TVekEncoding::UTF8() {
  static const TVekEncoding e(true);
  return &e;
}
unsigned TVekEncoding::CodePage() const {
  return fUTF8 ? 65001u : GetAnsiCodePage();
}
std::string TVekEncoding::FromAnsi(std::string_view Bytes) const {
  return fUTF8 ? CodePageToUtf8(Bytes, GetAnsiCodePage()) : std::string(Bytes);
}
std::string TVekEncoding::FromUtf8(std::string_view Text) const {
  return fUTF8 ? std::string(Text) : Utf8ToCodePage(Text, GetAnsiCodePage());
}

// Doubling keeps many small appends cheap, while one large request gets exactly what it needs:
// from 4096 bytes, a need of 10000 gives 10000, not 8192. The resize may move the bytes, so a
// pointer from an earlier Reserve is stale afterwards.
void TVekExportBuffer::Grow(size_t Needed) {
  size_t n = fData.size() * 2;
  if (n < Needed) n = Needed;
  fData.resize(n);
}

namespace {

// With the default text, a key column labelled "Broker" is titled "Broker (ID)".
std::string LookupSuffix() {
  return Translator().Translate("Vek.Consts", "LookupKeySuffix", "(ID)");
}

std::string CaptionOf(TVekColumn* Column, const TStrings* Naming, bool Suffix) {
  if (Naming) {
    std::string v = Naming->Values(Column->Name());
    // An override with an empty value counts as no override, so the column falls back to its
    // display label. The suffix is added only to that label, not to an override.
    if (!v.empty()) return v;
  }
  std::string c = Column->DisplayLabel();
  if (Suffix && Column->IsLookupKey()) c += " " + LookupSuffix();
  return c;
}

bool InList(const TStrings* List, const std::string& Name) {
  return List && List->IndexOf(Name) >= 0;
}

struct TMapBuilder {
  TColumnMap& Map;
  const TStrings* Hidden;
  const TStrings* Naming;
  TColumnMapOptions Options;

  // Keeps the map free of duplicates, since a column can be reached twice: by being visible itself
  // and as the source field of a reference.
  bool Contains(TVekColumn* C) const {
    for (const auto& m : Map)
      if (m.Column == C) return true;
    return false;
  }
  void Add(TVekColumn* C) {
    // Names that the table does not know arrive here as null and are dropped without an error.
    if (!C || Contains(C)) return;
    Map.push_back({C->Name(), CaptionOf(C, Naming, Options.Contains(cmLookupKeySuffix)), C});
  }
  // Hiding a source field also hides the references built on it; otherwise AddVisible would bring
  // the hidden field back through the reference.
  bool IsHidden(TVekColumn* C) const {
    if (InList(Hidden, C->Name())) return true;
    return C->IsReference() && C->SourceField() && InList(Hidden, C->SourceField()->Name());
  }
  void AddVisible(TVekColumn* C) {
    if (!C || Contains(C) || IsHidden(C)) return;
    // A reference stands for a key held in its source field, so that field is mapped first and the
    // reference itself only under cmShowReference. An invisible source goes through AddVisible
    // again, because it may be a reference in its turn; a plain one is still added.
    if (C->IsReference()) {
      TVekColumn* S = C->SourceField();
      if (S) {
        if (S->Visible() || Options.Contains(cmShowLookupKey))
          Add(S);
        else
          AddVisible(S);
      }
      if (!Options.Contains(cmShowReference)) return;
    }
    Add(C);
  }
};

// Appends src (8-bit text) with the quoting rule of text cells: quoted when it holds the list
// separator, the quote character, CR or LF; inside quotes the quote is doubled and CR dropped.
void AppendQuoted(TVekExportBuffer& B, std::string_view src, char List, char Quote, bool CheckCrLf) {
  bool quote = false;
  for (char c : src)
    if ((List && c == List) || (Quote && c == Quote) || (CheckCrLf && (c == '\r' || c == '\n'))) {
      quote = true;
      break;
    }
  if (!quote) {
    B.Append(src);
    return;
  }
  // Worst case: each byte is a quote and gets doubled, plus the two enclosing quotes. For a;"b" (5
  // bytes) 12 bytes are reserved and 9 are used: "a;""b""". Advance then counts only what was
  // written.
  uint8_t* p = B.Reserve(src.size() * 2 + 2);
  uint8_t* start = p;
  // With no quote character the text is copied without enclosing quotes or doubling, though CR is
  // still dropped under CheckCrLf.
  if (Quote) *p++ = uint8_t(Quote);
  for (char c : src) {
    if (c == '\r' && CheckCrLf) continue;
    *p++ = uint8_t(c);
    if (Quote && c == Quote) *p++ = uint8_t(c);
  }
  if (Quote) *p++ = uint8_t(Quote);
  B.Advance(size_t(p - start));
}

// Re-encodes the 8-bit text written from Start to the end of the buffer as UTF-8.
void RecodeTail(TVekExportBuffer& B, size_t Start) {
  std::string_view tail = B.View().substr(Start);
  bool ascii = true;
  for (char c : tail)
    if (uint8_t(c) >= 0x80) {
      ascii = false;
      break;
    }
  // Plain ASCII has the same bytes in UTF-8, so the common case skips the conversion and the copy.
  if (ascii) return;
  // The converted text must be a separate string: tail points into the buffer, and the Append
  // below may move or overwrite those bytes.
  std::string u = CodePageToUtf8(tail, GetAnsiCodePage());
  B.Truncate(Start);
  B.Append(u);
}

// A text cell ends at its first zero byte, or fills its whole size when it has none: the four
// bytes A, B, 0, 0 give "AB". A null or empty cell gives an empty text.
std::string_view UpToZero(const void* Data, int32_t Size) {
  if (!Data || Size <= 0) return {};
  const char* p = static_cast<const char*>(Data);
  const void* z = std::memchr(p, 0, size_t(Size));
  return {p, z ? size_t(static_cast<const char*>(z) - p) : size_t(Size)};
}

// Copies the bytes because a raw cell need not be aligned for T. Data must point to at least
// sizeof(T) readable bytes.
template <class T> T Load(const void* Data) {
  T v;
  std::memcpy(&v, Data, sizeof v);
  return v;
}

} // namespace

TVekExporter::TVekExporter(TVekView* aSource, const TStrings* aNaming)
    : fFields(std::make_unique<TVekExportColumns>()), fNaming(aNaming), fSource(aSource) {
  Options = TVekExportOptions{eoColumnNames};
  if (fSource && fSource->Table()) fDisplayName = fSource->Table()->Caption();
  // A copy of the process-wide settings, so later changes there do not reach this exporter. The
  // hooks are left to Initialize, since a virtual call from this constructor would not reach the
  // derived format's override.
  FormatSettings = ::FormatSettings();
  QuoteCharacter = 0;
}

TVekExporter::~TVekExporter() = default;

void TVekExporter::SetIndicator(IProgressIndicator* Value) {
  fIndicator = Value;
}

void TVekExporter::Initialize(const TStrings* aFields, const TStrings* aHidden) {
  fInitialized = true;
  // Runs before the lines below, so a format cannot keep its own value for the thousand separator
  // or the two currency layouts. The separator has to go because ffNumber would put it inside
  // numbers: 1234567.5 with two decimals must come out as 1234567.50 (with a point as decimal
  // separator).
  SetupFormat();
  FormatSettings.ThousandSeparator.clear();
  FormatSettings.CurrencyFormat = 1;
  FormatSettings.NegCurrFormat = 5;
  fFields->Clear();
  BuildFields(aFields, aHidden);
  // Turns range checking back on, so SetCheckRowRange(false) has an effect only after Initialize.
  fCheckRowRange = true;
}

void TVekExporter::SaveToFile(const std::string& aFileName, HWND aOwner, int32_t aFromIndex, int32_t aToIndex,
                              const TVekEncoding* aEncoding) {
  TFileStream file(aFileName, fmCreate);
  fOwner = aOwner;
  TVekBlockWriter stream(file);
  SaveToStream(stream, aFromIndex, aToIndex, aEncoding);
  stream.Flush();
}

void TVekExporter::SaveToStream(TStream& aStream, int32_t aFromIndex, int32_t aToIndex,
                                const TVekEncoding* aEncoding) {
  if (!fInitialized) Initialize(nullptr, nullptr);
  // Clears the stream and encoding however the run ends, including by exception. Outside a run
  // WriteText therefore writes nothing and FormatBuffer uses the default encoding.
  struct TRunGuard {
    TVekExporter* e;
    ~TRunGuard() {
      e->fStream = nullptr;
      e->fEncoding = nullptr;
    }
  } guard{this};
  fEncoding = aEncoding ? aEncoding : GetDefaultEncoding();
  fStream = &aStream;
  const int32_t count = fSource ? fSource->Count() : 0;
  fRowLo = aFromIndex;
  // With 10 rows, the default range 0 to -1 becomes 0 to 9, and 5 to 50 becomes 5 to 9. An empty
  // view gives 0 to -1, so the row loop does not run. With checking off the bounds are used as
  // given, and -1 no longer means the last row.
  if (fCheckRowRange) {
    if (fRowLo >= count) fRowLo = count - 1;
    if (fRowLo < 0) fRowLo = 0;
  }
  fRowHi = aToIndex;
  if (fCheckRowRange && (fRowHi < 0 || fRowHi >= count)) fRowHi = count - 1;

  WritePrefix();
  // No WriteDelimiter call comes between titles, unlike between values; a format has to separate
  // them itself, using the index.
  if (Options.Contains(eoColumnNames))
    for (int32_t i = 0, n = fFields->Count(); i < n; ++i)
      WriteTitle(i, fFields->Items(i));
  IProgressIndicator* indicator = fIndicator.get();
  if (indicator) {
    std::string text = Translator().Translate("Vek.Errors", "VekExportProgress", "Saving \"%s\" table...");
    indicator->Start(Format(text, {fDisplayName}), std::max<int64_t>(int64_t(fRowHi) - fRowLo + 1, 0),
                     icsPercent);
  }
  try {
    const int32_t columns = fFields->Count();
    const TVekViewRecords& rows = fSource->Records();
    for (int32_t i = fRowLo; i <= fRowHi; ++i) {
      TVekRecord* row = rows[i];
      // A rejected row gets no hook calls at all but still counts as a progress step, because the
      // total was taken from the row range.
      if (RecordAccepted(row)) {
        RecordStart(i);
        for (int32_t j = 0; j < columns; ++j) {
          if (j > 0) WriteDelimiter();
          WriteValue(TPoint{j, i}, fFields->Items(j), row);
        }
        RecordFlush(i);
      }
      if (indicator) indicator->Step(1);
    }
  } catch (...) {
    // Start and Stop must stay paired even when a hook or the stream throws, hence the catch
    // before passing the error on.
    if (indicator) indicator->Stop();
    throw;
  }
  if (indicator) indicator->Stop();
  WriteSuffix();
}

std::string TVekExporter::ColumnCaption(TVekColumn* Column) const {
  return CaptionOf(Column, fNaming, Options.Contains(eoLookupSuffix));
}

bool TVekExporter::NeedFormatting(TVekRecord*, TVekColumn* Column) const {
  return Column->DataType() == dtChar && Column->Length() == 1 && Column->Formatter;
}

void TVekExporter::FormatValue(TVekRecord* Row, TVekColumn* Column, const void*& Data, int32_t& Size) {
  if (!NeedFormatting(Row, Column)) return;
  // The text goes to the ANSI code page because FormatBuffer takes character cells to be in it and
  // recodes them for UTF-8 runs; UTF-8 text here would be encoded twice. Data then points into
  // fFormattedValue and holds only until the next formatted value.
  fFormattedValue = Utf8ToCodePage(Row->Format(Column), GetAnsiCodePage());
  Data = fFormattedValue.data();
  Size = int32_t(fFormattedValue.size());
}

const TVekEncoding* TVekExporter::GetDefaultEncoding() {
  return TVekEncoding::ANSI();
}

void TVekExporter::BuildFields(const TStrings* aFields, const TStrings* aHidden) {
  if (!fSource || !fSource->Table()) return;
  TColumnMap map;
  // The empty options mean that a reference column is exported as its source field and not as
  // itself.
  BuildColumnMap(fSource->Table(), map, aFields, aHidden, fNaming, {});
  for (const auto& m : map)
    fFields->Add(m.Column);
}

// The optional hooks do nothing by default, so a format overrides just those it needs; WriteTitle
// and WriteValue are the ones it must supply.
void TVekExporter::SetupFormat() {}
void TVekExporter::WritePrefix() {}
void TVekExporter::WriteSuffix() {}
void TVekExporter::RecordStart(int32_t) {}
void TVekExporter::RecordFlush(int32_t) {}
void TVekExporter::WriteDelimiter() {}

int32_t TVekExporter::FormatBuffer(TVekExportBuffer& Buffer, const void* Data, int32_t Size,
                                   TVekDataType DataType, TPlaces Places) {
  // Remembered so that only this cell's bytes are recoded and counted, whatever the buffer already
  // holds. For the fixed-size types Data must not be null, as Load reads from it unchecked.
  const size_t start = Buffer.Size();
  const TVekEncoding* enc = fEncoding ? fEncoding : GetDefaultEncoding();
  const TFormatSettings& fs = FormatSettings;
  // Precision 0 means unspecified; 15 is the number of decimal digits a double can carry reliably.
  const int precision = Places.Precision ? Places.Precision : 15;
  auto text = [&](const std::string& s) { Buffer.Append(s); };
  // dates and times are UTF-8 from the formatter: only non-ASCII text needs the code page
  auto local = [&](const std::string& s) {
    if (enc->IsUTF8() || std::all_of(s.begin(), s.end(), [](char c) { return uint8_t(c) < 0x80; }))
      Buffer.Append(s);
    else
      Buffer.Append(enc->FromUtf8(s));
  };
  auto integer = [&](const char* fmt, auto v) {
    // The longest 64-bit values take 20 characters, so 32 bytes also leave room for the closing
    // zero of snprintf. That zero is not counted by Advance, and the next append overwrites it.
    char* p = reinterpret_cast<char*>(Buffer.Reserve(32));
    Buffer.Advance(size_t(std::snprintf(p, 32, fmt, v)));
  };
  switch (DataType) {
  case dtBoolean:
    Buffer.Append(Load<uint8_t>(Data) ? 'Y' : 'N');
    break;
  case dtInt8:
    integer("%d", int(Load<int8_t>(Data)));
    break;
  case dtInt16:
    integer("%d", int(Load<int16_t>(Data)));
    break;
  case dtInt32:
    integer("%d", int(Load<int32_t>(Data)));
    break;
  case dtInt64:
    integer("%lld", (long long)Load<int64_t>(Data));
    break;
  case dtUInt8:
    integer("%u", unsigned(Load<uint8_t>(Data)));
    break;
  case dtUInt16:
    integer("%u", unsigned(Load<uint16_t>(Data)));
    break;
  case dtUInt32:
    integer("%u", unsigned(Load<uint32_t>(Data)));
    break;
  case dtUInt64:
    integer("%llu", (unsigned long long)Load<uint64_t>(Data));
    break;
  case dtDouble: {
    double v = Load<double>(Data);
    if (Places.Decimals < 0)
      text(FloatToStrF(v, ffGeneral, precision, 0, fs));
    else
      text(FloatToStrF(v, ffNumber, precision, Places.Decimals, fs));
    break;
  }
  case dtCurrency: {
    Currency c = Currency::FromRaw(Load<int64_t>(Data));
    text(CurrToStrF(c, ffNumber, Places.Decimals < 0 ? fs.CurrencyDecimals : Places.Decimals, fs));
    break;
  }
  case dtFixed: {
    // formatted from the exact value: a double would lose digits of long prices
    TFixed f = Load<TFixed>(Data);
    // Without fixed places a value of scale 4 shows four decimals; a negative scale shows none.
    int decimals = Places.Decimals < 0 ? std::max<int>(f.Scale, 0) : Places.Decimals;
    text(FixedToStr(f, fs, false, decimals));
    break;
  }
  case dtDateTime:
    local(FormatDateTime("c", Load<double>(Data), fs));
    break;
  case dtDate:
    // a date cell counts days from 0001-01-01 (the time stamp form)
    local(FormatDateTime("ddddd", double(Load<int32_t>(Data)) - DateDelta, fs));
    break;
  case dtTime:
    // The cell counts milliseconds since midnight and the formatter wants a fraction of a day:
    // 43200000 / 86400000 is 0.5, which is noon.
    local(FormatDateTime("tt", Load<int32_t>(Data) / 86400000.0, fs));
    break;
  case dtChar:
  case dtAnsiString:
  case dtMemoString: {
    // Quoting comes first, on the ANSI bytes, and the finished cell is recoded afterwards.
    AppendQuoted(Buffer, UpToZero(Data, Size), fs.ListSeparator, char(QuoteCharacter), true);
    if (enc->IsUTF8()) RecodeTail(Buffer, start);
    break;
  }
  case dtCustomData: {
    IInterface* intf = Data ? Load<IInterface*>(Data) : nullptr;
    auto exportable = intf ? dynamic_cast<IVekExportable*>(intf) : nullptr;
    if (!exportable) break;
    // This text starts as UTF-8 and is put into the run's encoding before quoting, so it needs no
    // RecodeTail. Line breaks alone do not cause quoting here. A null or non-exportable object
    // adds nothing.
    std::string s = enc->FromUtf8(exportable->AsString());
    AppendQuoted(Buffer, s, fs.ListSeparator, char(QuoteCharacter), false);
    break;
  }
  default:
    VekError("DataTypeUnsupported");
  }
  return int32_t(Buffer.Size() - start);
}

int32_t TVekExporter::ExpandRatio() {
  return 2;
}

bool TVekExporter::RecordAccepted(TVekRecord*) {
  return true;
}

TPlaces TVekExporter::CellPlaces(TVekRecord* Row, TVekColumn* Column) {
  int32_t decimals = Column->Attributes().Contains(caRowDecimals) ? Row->Decimals() : Column->Decimals;
  return Places(Column->Precision(), decimals);
}

// The test is on bytes, not on the number, so a double holding -0.0 has its sign bit set and is
// not suppressed.
bool TVekExporter::SuppressedZero(TVekColumn* Column, const void* Data, int32_t Size) {
  if (!IsNumericType(Column->DataType()) || !Column->Attributes().Contains(caZeroEmpty)) return false;
  const uint8_t* p = static_cast<const uint8_t*>(Data);
  for (int32_t i = 0; i < Size; ++i)
    if (p[i]) return false;
  return true;
}

void TVekExporter::WriteText(std::string_view Bytes) {
  // Goes straight to the stream, past any record buffer, so a format must send out buffered text
  // first to keep the order.
  if (fStream) WriteBufferNoLock(*fStream, Bytes.data(), int64_t(Bytes.size()));
}

void BuildColumnMap(TVekTable* Table, TColumnMap& Map, const TStrings* Fields, const TStrings* Hidden,
                    const TStrings* Naming, TColumnMapOptions Options) {
  Map.clear();
  if (!Table) return;
  TMapBuilder b{Map, Hidden, Naming, Options};
  TVekColumnList* columns = Table->Columns();
  // Blank lines and lines starting with ';' are ignored. A list made up only of such lines counts
  // as no list, and the visible columns are used.
  auto listed = [](const std::string& line) { return !Trim(line).empty() && line[0] != ';'; };
  bool useFields = false;
  if (Fields)
    for (int i = 0, n = Fields->Count(); i < n && !useFields; ++i)
      useFields = listed(Fields->Strings(i));
  if (useFields) {
    for (int i = 0, n = Fields->Count(); i < n; ++i) {
      const std::string line = Fields->Strings(i);
      if (!listed(line)) continue;
      // An explicit list keeps the caller's order and ignores both visibility and Hidden; a
      // reference named here is mapped as itself.
      b.Add(columns->Find(line));
    }
    return;
  }
  for (int32_t i = 0, n = columns->Count(); i < n; ++i) {
    TVekColumn* c = columns->Items(i);
    if (c->Visible()) b.AddVisible(c);
  }
  // Source fields were appended where their reference stood; sorting moves them to their own
  // original position in the table.
  std::stable_sort(Map.begin(), Map.end(), [](const TColumnMapItem& a, const TColumnMapItem& b) {
    return a.Column->IndexOrig() < b.Column->IndexOrig();
  });
}

TPlaces Places(int32_t Precision, int32_t Decimals) {
  TPlaces p;
  // Clamping comes before narrowing because a plain cast would wrap: 200 decimals would turn into
  // -56 and read as "not fixed". Each negative count becomes -1.
  p.Precision = uint8_t(std::clamp(Precision, 0, 255));
  p.Decimals = int8_t(std::clamp(Decimals, -1, 127));
  return p;
}
