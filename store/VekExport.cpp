// StringList.h and the views' BinaryTree.h both declare TDuplicates: rename the string lists' one here.
#define TDuplicates TStringListDuplicates
// The enumerators are renamed with their type because unscoped ones would clash in the enclosing
// scope; the #undef lines free the names again before VekData.Views.h comes in.
#define dupIgnore slDupIgnore
#define dupAccept slDupAccept
#define dupError slDupError
#include "platform/rtl/StringList.h"
#include "store/Progress.h"
#undef TDuplicates
#undef dupIgnore
#undef dupAccept
#undef dupError

#include "store/VekExport.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/rtl/RtlString.h"
#include "platform/rtl/Streams.h"
#include "store/VekData.Records.h"
#include "store/VekData.Tables.h"
#include "store/VekData.Views.h"
#include "store/VekErrors.h"

const TVekEncoding* TVekEncoding::ANSI() {
  // One shared object per encoding, built on first use; callers get a pointer they must not
  // delete.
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
  // Bytes already in the ANSI code page pass through unchanged; FromUtf8 mirrors this and converts
  // only for ANSI.
  return fUTF8 ? CodePageToUtf8(Bytes, GetAnsiCodePage()) : std::string(Bytes);
}
std::string TVekEncoding::FromUtf8(std::string_view Text) const {
  return fUTF8 ? std::string(Text) : Utf8ToCodePage(Text, GetAnsiCodePage());
}

void TVekExportBuffer::Grow(size_t Needed) {
  // Doubling keeps repeated small appends cheap, and Needed wins when it is larger, as with an
  // empty buffer: from 100 bytes, a need of 150 gives 200 and a need of 500 gives 500.
  size_t n = fData.size() * 2;
  if (n < Needed) n = Needed;
  fData.resize(n);
}

TVekExporter::TVekExporter(TVekView* aSource, const TStrings* aNaming)
    : fFields(std::make_unique<TVekExportColumns>()), fNaming(aNaming), fSource(aSource) {
  // A null view is allowed; the display name then keeps its default.
  if (fSource && fSource->Table()) fDisplayName = fSource->Table()->Caption();
  // A private copy, so Initialize can change it without touching the process settings; the :: is
  // needed because the member hides the function.
  FormatSettings = ::FormatSettings();
}

TVekExporter::~TVekExporter() = default;

void TVekExporter::SetIndicator(IProgressIndicator* Value) {
  fIndicator = Value;
}

void TVekExporter::Initialize(const TStrings* aFields, const TStrings* aHidden) {
  fInitialized = true;
  QuoteCharacter = 0;
  // Runs after the quote is cleared, so it may choose one, but before the separator and currency
  // settings, which override its own. BuildFields then sees the final settings.
  SetupFormat();
  FormatSettings.ThousandSeparator.clear();
  FormatSettings.CurrencyFormat = 1;
  FormatSettings.NegCurrFormat = 5;
  BuildFields(aFields, aHidden);
  fCheckRowRange = true;
}

void TVekExporter::SaveToFile(const std::string&, HWND, int32_t, int32_t, const TVekEncoding*) {}
void TVekExporter::SaveToStream(TStream&, int32_t, int32_t, const TVekEncoding*) {}
std::string TVekExporter::ColumnCaption(TVekColumn* Column) const {
  return Column->DisplayLabel();
}
bool TVekExporter::NeedFormatting(TVekRecord*, TVekColumn*) const {
  return false;
}
void TVekExporter::FormatValue(TVekRecord*, TVekColumn*, const void*&, int32_t&) {}
const TVekEncoding* TVekExporter::GetDefaultEncoding() {
  return TVekEncoding::ANSI();
}
void TVekExporter::BuildFields(const TStrings*, const TStrings*) {}
void TVekExporter::SetupFormat() {}
void TVekExporter::WritePrefix() {}
void TVekExporter::WriteSuffix() {}
void TVekExporter::RecordStart(int32_t) {}
void TVekExporter::RecordFlush(int32_t) {}
void TVekExporter::WriteDelimiter() {}
int32_t TVekExporter::FormatBuffer(TVekExportBuffer&, const void*, int32_t, TVekDataType, TPlaces) {
  return 0;
}
int32_t TVekExporter::ExpandRatio() {
  return 2;
}
bool TVekExporter::RecordAccepted(TVekRecord*) {
  return true;
}
TPlaces TVekExporter::CellPlaces(TVekRecord*, TVekColumn*) {
  return {};
}
bool TVekExporter::SuppressedZero(TVekColumn*, const void*, int32_t) {
  return false;
}
void TVekExporter::WriteText(std::string_view) {}

void BuildColumnMap(TVekTable*, TColumnMap& Map, const TStrings*, const TStrings*, const TStrings*,
                    TColumnMapOptions) {
  Map.clear();
}
TPlaces Places(int32_t Precision, int32_t Decimals) {
  // The casts keep eight bits: a Precision of 300 becomes 44. Decimals is signed, so small
  // negative values survive.
  return {uint8_t(Precision), int8_t(Decimals)};
}
void WriteBufferNoLock(TStream& Stream, const void* Buffer, int64_t Count) {
  // A zero or negative count leaves the stream and Buffer untouched, so Buffer may be null then.
  if (Count > 0) Stream.WriteBuffer(Buffer, Count);
}
void SetWriteRetryPause(int32_t) {}
