/*
 * Loads delimited text into a table, one record per logical line, with the first non-empty line
 * naming the columns. LoadFromFile reads the whole file into UTF-8 lines, matches the header to
 * table columns, then lets LoadRecords build and add the rows. A shared cursor (current line,
 * record text, position in it, current column) links these steps: NextRecord sets it on a record
 * and GetNextValue moves it one field at a time. StoreValue converts each field to its column's
 * type and resolves references to other tables. A bad record is dropped and loading can go on,
 * while a bad header or file ends the load.
 */
#include "store/export/VekImport.h"

#include <algorithm>
#include <array>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Process.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "store/values/Fixed.h"
#include "store/values/FixedVariant.h"
#include "store/values/Progress.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "store/values/VekErrors.h"
#include "store/export/VekExport.h"
#include "support/locale/Translate.h"

namespace {

struct TText {
  std::string_view Key;
  std::string_view Default;
};

// Indexed by TImportStrId, so the entries must stand in the enum's order. The size comes from the
// last id; a forgotten entry would still compile and leave an empty one at the end.
constexpr std::array<TText, TVekTextImporter::iidUnbalancedQuote + 1> kTexts{{
    {"ImportNoHeader", "No column headers in input file"},
    {"ImportBadId", "invalid identifier"},
    {"ImportBadValue", "invalid value"},
    {"ImportContinue", "Continue loading %s?"},
    {"ImportErrorLn", "Error in line #%d:\r\n%s."},
    {"ImportErrorCol", "Error in line #%d, column \"%s\":\r\n%s."},
    {"ImportFileOk", "File \"%s\" loaded"},
    {"ImportFileBad", "Error loading %s"},
    {"ImportStats", "%d %[record;records] read, %d %[record;records] loaded."},
    {"ImportBadSec", "invalid security"},
    {"ImportBadSecMkt", "security is not trading on given market"},
    {"ImportDecimOvf", "too many digits after decimal separator"},
    {"ImportIntegerOvf", "too many digits in integer part of a number"},
    {"ImportLengthOvf", "allowed length exceeded"},
    {"ImportWrongTab", ". Perhaps, the selected tab does not correspond to the file being loaded."},
    {"ImportProgress", "Loading packet \"%s\"..."},
    {"ImportUnbalancedQuote", "a double quote is not closed before the end of the file"},
}};

// The translated text formatted; a translation whose placeholders do not fit falls back to English.
std::string FormatText(TVekTextImporter::TImportStrId Id, std::initializer_list<TVarRec> Args) {
  std::string text = TVekTextImporter::TranslateStr(Id);
  try {
    return Format(text, Args);
  } catch (const EConvertError&) {
    return Format(kTexts[Id].Default, Args);
  }
}

[[noreturn]] void ColumnError(TVekTextImporter::TImportStrId Id) {
  throw EImportColumnError(TVekTextImporter::TranslateStr(Id));
}

// Tells errors of a single value from errors of the whole record; LoadRecords names the column
// only for the former.
bool IsConversionError(const std::exception& E) {
  return dynamic_cast<const EImportColumnError*>(&E) || dynamic_cast<const EConvertError*>(&E) ||
         dynamic_cast<const EVariantError*>(&E);
}

std::string MessageOf(const std::exception& E) {
  if (auto* e = dynamic_cast<const Exception*>(&E)) return e->Message;
  return E.what();
}

// Only the parity matters to GetLine: a doubled quote adds two and leaves it unchanged, so an odd
// count means that a quoted value is still open.
size_t CountQuotes(std::string_view Line) {
  return size_t(std::count(Line.begin(), Line.end(), '"'));
}

// A value enclosed in quotes whose inner quotes all come in pairs, without its quotes and with the
// pairs made single; any other text as it stands.
std::string Dequote(std::string_view Text) {
  if (Text.size() < 2 || Text.front() != '"' || Text.back() != '"') return std::string(Text);
  std::string out;
  out.reserve(Text.size() - 2);
  for (size_t i = 1; i + 1 < Text.size(); ++i) {
    if (Text[i] == '"') {
      // The first test keeps the closing quote from serving as the second half of a pair. So
      // "a""b" becomes a"b, while "a"b" and "a"" come back unchanged, outer quotes included.
      if (i + 2 >= Text.size() || Text[i + 1] != '"') return std::string(Text);
      ++i;
    }
    out += Text[i];
  }
  return out;
}

// Only spaces count as blank, and an empty text does too. GetNextValue relies on that before it
// looks at the first character.
bool IsBlankValue(std::string_view Text) {
  return std::all_of(Text.begin(), Text.end(), [](char c) { return c == ' '; });
}

bool IsFloatOrDate(const Variant& V) {
  TVarType t = V.VType();
  return t == varDouble || t == varSingle || t == varDate;
}

// The text of a number under D >= 0 decimals, with the locale's decimal separator.
std::string NumberText(const Variant& V, const TFormatSettings& FS) {
  if (IsFloatOrDate(V)) return FloatToStrF(V.AsDouble(), ffGeneral, 18, 0, FS);
  if (VarIsFixed(V)) return VarToFixed(V).ToString(); // the locale's separator already
  // Accepts either a point or a comma from the file: where the locale uses a comma, 12.5 becomes
  // 12,5. Only the first occurrence is replaced.
  char other = FS.DecimalSeparator == '.' ? ',' : '.';
  std::string t = VarToStr(V);
  size_t p = t.find(other);
  if (p != std::string::npos) t[p] = FS.DecimalSeparator;
  return t;
}

} // namespace

int32_t TVekImportColumns::IndexOf(std::string_view Name) const {
  for (size_t i = 0; i < fItems.size(); ++i)
    if (AnsiSameText(fItems[i].Name, Name)) return int32_t(i);
  return -1;
}

// CR, LF and CR LF each end one line, and lines are kept as start and length within fText. Empty
// lines are kept too, so indexes match the file: "a", CR LF, LF, "b" gives three lines, the second
// empty. A line end at the very end adds no further line.
void TVekImportLines::Assign(std::string Text) {
  fText = std::move(Text);
  fLines.clear();
  size_t start = 0;
  const size_t n = fText.size();
  for (size_t i = 0; i < n; ++i) {
    char c = fText[i];
    if (c != '\r' && c != '\n') continue;
    fLines.emplace_back(start, i - start);
    if (c == '\r' && i + 1 < n && fText[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < n) fLines.emplace_back(start, n - start);
}

TVekTextImporter::TVekTextImporter(TVekTable* ATable, IProgressIndicator* Progress)
    : FStrings(std::make_unique<TVekImportLines>()), FColumns(std::make_unique<TVekImportColumns>()),
      FTable(ATable), fProgress(Progress) {}

TVekTextImporter::~TVekTextImporter() = default;

// GetLine sets the current line to the line count when it finds no more records, which makes this
// true.
bool TVekTextImporter::EndOfFile() const {
  return FCurrentLine >= FStrings->Count();
}

std::string TVekTextImporter::TranslateStr(TImportStrId Id) {
  return Translator().Translate("Vek.Import", kTexts[Id].Key, kTexts[Id].Default);
}

void TVekTextImporter::ReadFile(const std::string& aFileName, const TVekEncoding* aEncoding) {
  std::string bytes;
  {
    TFileStream stream(aFileName, fmOpenRead | fmShareDenyWrite);
    bytes.resize(size_t(std::max<int64_t>(stream.Size(), 0)));
    size_t got = 0;
    // A read may return fewer bytes than asked for, so it is repeated until the buffer is full or
    // nothing more comes; the buffer is then cut to what arrived.
    while (got < bytes.size()) {
      int64_t n = stream.Read(bytes.data() + got, int64_t(bytes.size() - got));
      if (n <= 0) break;
      got += size_t(n);
    }
    bytes.resize(got);
  }
  std::string text;
  if (aEncoding && aEncoding->IsUTF8()) {
    // A byte order mark left in place would become part of the first column's name, and that
    // column would not be found.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    text = IsValidUtf8(bytes) ? std::move(bytes) : Utf8Sanitize(bytes);
  } else {
    // A null encoding is read as ANSI. Both branches leave UTF-8 text, which the rest of the
    // importer works on.
    text = CodePageToUtf8(bytes, GetAnsiCodePage());
  }
  FStrings->Assign(std::move(text));
}

std::string TVekTextImporter::GetLine() {
  fUnbalanced = false;
  const int32_t count = FStrings->Count();
  int32_t i = FCurrentLine + 1;
  std::string_view line;
  while (i < count && (line = FStrings->Strings(i)).empty())
    ++i;
  if (i >= count) {
    // An empty result alone is no sign of the end; callers ask EndOfFile, which this assignment
    // makes true.
    FCurrentLine = count;
    return {};
  }
  FCurrentLine = i;
  size_t quotes = CountQuotes(line);
  if (quotes % 2 == 0) return std::string(line);
  std::string record(line);
  for (int32_t j = i + 1; j < count; ++j) {
    std::string_view next = FStrings->Strings(j);
    record += "\r\n";
    record += next;
    quotes += CountQuotes(next);
    if (quotes % 2 == 0) {
      FCurrentLine = j;
      return record;
    }
  }
  // The quote never closes: rather than swallow the rest of the file, the record is its first line
  // and is reported as bad; reading goes on with the next line.
  fUnbalanced = true;
  return std::string(line);
}

// The record and its cursor must change together, otherwise GetNextValue would start in the middle
// of the new record.
void TVekTextImporter::NextRecord() {
  FRecord = GetLine();
  FCurrentColumn = 0;
  FStart = 0;
}

std::string TVekTextImporter::GetHeader() {
  NextRecord();
  return FRecord;
}

void TVekTextImporter::ReadHeader() {
  std::string header = GetHeader();
  if (EndOfFile()) throw EImportLineError(TranslateStr(iidNoHeader));
  // A tab anywhere in the header makes the file tab-delimited; otherwise the locale's list
  // separator applies. GetNextValue uses the same choice for all records.
  FDelimiter = header.find('\t') != std::string::npos ? '\t' : ::FormatSettings().ListSeparator;
  TStringList names;
  names.SetDelimiter(FDelimiter);
  names.SetQuoteChar('"');
  names.SetStrictDelimiter(false);
  names.SetDelimitedText(header);
  FColumns->Clear();
  for (int i = 0; i < names.Count(); ++i)
    FColumns->Add(names.Get(i));
  // Leaves the first data record ready, since LoadRecords fetches the next one only at the end of
  // each pass.
  NextRecord();
}

void TVekTextImporter::CheckColumns(TVekImportOptions Options) {
  // Empty references are tolerated unless a recognised column has SECCODE or SECBOARD in its name.
  // ConvertValue reads this flag, so the check must come before any record is loaded.
  fAllowNullRefs = true;
  try {
    bool any = false;
    for (int32_t i = 0; i < FColumns->Count(); ++i) {
      std::string name = AnsiUpperCase(FColumns->Names(i));
      TVekColumn* column = FTable->Columns()->Find(name);
      // An unknown column is kept as null under ioIgnoreWrongColumns, so its values are still read
      // and then discarded, and later fields stay lined up with their names.
      FColumns->SetColumn(i, column);
      if (!column) {
        if (!Options.Contains(ioIgnoreWrongColumns)) VekError("NameNotFound", {name});
        continue;
      }
      any = true;
      if (name.find("SECCODE") != std::string::npos || name.find("SECBOARD") != std::string::npos)
        fAllowNullRefs = false;
    }
    if (!any) throw EImportLineError(TranslateStr(iidNoHeader));
  } catch (const EVekError& e) {
    if (Options.Contains(ioWrongTab)) throw EVekError(e.Message + TranslateStr(iidWrongTab));
    throw;
  }
}

Variant TVekTextImporter::GetNextValue() {
  const size_t n = FRecord.size();
  // FStart equal to n is still a field, the empty one after a final delimiter. For "a;" the first
  // call returns a and sets FStart to 2, the second returns null and sets it to 3, and further
  // calls return null at once. Short records are thus filled up with nulls.
  if (FStart > n) return Null();
  size_t i = FStart;
  const size_t begin = i;
  // Only a field that begins with a quote may contain the delimiter. A quote further inside an
  // unquoted field is an ordinary character.
  if (i < n && FRecord[i] == '"') {
    bool quoted = true;
    ++i;
    while (i < n) {
      char c = FRecord[i];
      if (quoted) {
        if (c == '"') {
          // A doubled quote is stepped over as a pair, so it does not end the quoted part.
          if (i + 1 < n && FRecord[i + 1] == '"')
            ++i;
          else
            quoted = false;
        }
      } else if (c == FDelimiter) {
        break;
      }
      ++i;
    }
  } else {
    size_t d = FRecord.find(FDelimiter, i);
    i = d == std::string::npos ? n : d;
  }
  std::string_view text(FRecord.data() + begin, i - begin);
  FStart = i + 1;
  if (IsBlankValue(text)) return Null();
  if (text.front() == '"') return Variant(Dequote(text));
  return Variant(text);
}

void TVekTextImporter::BeforeRecordRead(TVekRecord*) {}
void TVekTextImporter::AfterColumnRead(TVekRecord*, TVekColumn*) {}
void TVekTextImporter::AfterRecordRead(TVekRecord*) {}

TVekDialogAnswer TVekTextImporter::RecordLoadError(const std::string& Message) {
  // With no handler the answer is daYesToAll: loading goes on and later bad records are dropped
  // without building a message.
  return OnRecordLoadError ? OnRecordLoadError(Message) : daYesToAll;
}

void TVekTextImporter::FileLoadError(const std::string& Message) {
  if (OnFileLoadError) OnFileLoadError(Message);
}

TVekRecord* TVekTextImporter::FindMaster(TVekColumn* KeyColumn, const Variant& Value) const {
  TVekTable* master = KeyColumn->Table();
  TVekView* view = master ? master->DefaultView() : nullptr;
  if (!view) return nullptr;
  // by the view's own key when the master's primary key is exactly this column
  bool ownKey = master->PrimaryIndex() && master->PrimaryIndex()->Columns().Count() == 1 &&
                master->PrimaryIndex()->Contains(KeyColumn) && view->Columns()->Count() > 0 &&
                view->Columns()->Items(0) == KeyColumn;
  int32_t i = ownKey ? view->Find(&Value, 0) : view->Find(&Value, 0, KeyColumn->Name());
  return i >= 0 ? view->Records()[i] : nullptr;
}

void TVekTextImporter::StoreNumber(TVekRecord* Row, TVekColumn* Column, const Variant& Value) {
  const TFormatSettings& fs = ::FormatSettings();
  int32_t d = Column->Attributes().Contains(caRowDecimals) ? Row->Decimals() : Column->Decimals;
  // Negative decimals mean that no fixed number of places applies, so the value is stored without
  // the digit checks below.
  if (d < 0) {
    if (Column->DataType() == dtFixed)
      Row->SetValueC(Column, FixedToVar(VarToFixed(Value)));
    else
      Row->SetValueC(Column, IsFloatOrDate(Value) ? Variant(Value.AsDouble())
                                                  : Variant(StrToFloat(VarToStr(Value), fs)));
    return;
  }
  std::string t = NumberText(Value, fs);
  size_t sep = t.find(fs.DecimalSeparator);
  size_t p; // 1-based position of the separator, or where it would stand
  if (sep != std::string::npos) {
    p = sep + 1;
    // Counts characters after the separator, trailing zeros included: with d = 2, 12.34 passes,
    // but 12.345 and 1.500 are refused.
    if (t.size() - p > size_t(d)) ColumnError(iidImportDecimOvf);
  } else {
    p = t.size() + 1;
  }
  // Length 0 (the default of numeric columns) sets no limit on the integer part
  if (Column->Length() > 0 && int64_t(p) > int64_t(Column->Length()) - d + 1)
    ColumnError(iidImportIntegerOvf);
  // Fixed values are parsed from the text itself, as going through a double could lose digits.
  if (Column->DataType() == dtFixed)
    Row->SetValueC(Column, FixedToVar(StrToFixed(t, fs)));
  else
    Row->SetValueC(Column, Variant(StrToFloat(t, fs)));
}

void TVekTextImporter::StoreValue(TVekRecord* Row, TVekColumn* Column, Variant Value) {
  try {
    ConvertValue(Row, Column, std::move(Value));
  } catch (const EVekError& e) {
    // the store's own refusal of a value (conversion, overflow, read-only) is an error of the column
    throw EImportColumnError(e.Message);
  }
}

void TVekTextImporter::ConvertValue(TVekRecord* Row, TVekColumn* Column, Variant Value) {
  const bool wasNull = Value.IsNull();
  // Only a field that was empty in the file can pass as a missing reference; a non-empty key that
  // is not found is an error whatever the settings.
  auto allowNull = [&] {
    return wasNull && (fAllowNullRefs || (fLoader && fLoader->AllowNullReference(Column)));
  };
  if (Column->IsForeignKey() && Column->MasterField()) {
    Variant key = Value;
    // An empty text key is looked up as a single space, and that space is also what gets stored
    // when a master row has it.
    if (wasNull && IsStringType(Column->DataType())) key = Variant(" ");
    if (!FindMaster(Column->MasterField(), key)) {
      if (!allowNull()) ColumnError(iidBadId);
      return; // nothing stored: the column keeps its default
    }
    Value = key;
  } else if (Column->IsReference() && Column->TargetField() && Column->SourceField()) {
    TVekRecord* master = FindMaster(Column->TargetField(), Value);
    TVekColumn* source = Column->SourceField();
    if (master) {
      // The file gives a value of the target field, while the row stores the master's key. From
      // here on Column is the source field, so the key is converted by that field's type.
      Value = Column->MasterField() ? master->ValueC(Column->MasterField()) : Null();
    } else {
      if (!allowNull()) ColumnError(iidBadValue);
      Value = Null();
    }
    Column = source;
    if (Value.IsNull()) {
      // A missing reference is written as null explicitly, unlike the plain empty value below,
      // which leaves the column as the new row had it.
      Row->SetNullC(Column);
      return;
    }
  }
  if (Value.IsNull()) return;

  const TFormatSettings& fs = ::FormatSettings();
  switch (Column->DataType()) {
  case dtBoolean:
    // For text, exactly "Y" is true and anything else, such as "y" or "1", is false.
    Row->SetValueC(Column, Variant(Value.VType() == varBoolean ? Value.AsBoolean() : VarToStr(Value) == "Y"));
    return;
  case dtDouble:
  case dtCurrency:
  case dtFixed:
    StoreNumber(Row, Column, Value);
    return;
  case dtDateTime:
  case dtDate:
  case dtTime:
    Row->SetValueC(Column,
                   Value.VType() == varDate ? Value : Variant::FromDate(StrToDateTime(VarToStr(Value), fs)));
    return;
  case dtCustomData:
    if (IVekCustomData* handler = Column->CustomData())
      Row->SetValueC(Column, Variant(handler->Parse(Value)));
    return;
  default:
    // integer columns take any number of digits: their Length is not a text length
    if (!IsIntegerType(Column->DataType()) &&
        Utf8Length(VarToStr(Value)) > size_t(std::max(Column->Length(), 0)))
      ColumnError(iidImportLengthOvf);
    if (Column->DataType() == dtUInt64 && VarIsStr(Value)) {
      // the variant's text conversion goes through Int64, which would refuse 2^63 and above
      uint64_t u;
      if (TryStrToUInt64(Value.StringRef(), u)) Value = Variant((unsigned long long)u);
    }
    Row->SetValueC(Column, Value);
  }
}

TVekImportResult TVekTextImporter::LoadFromFile(const std::string& aFileName, TVekImportMode aImportMode,
                                                TVekImportOptions aOptions, IRef<IVekTextImporter> aLoader,
                                                const TVekEncoding* aEncoding) {
  fFileName = aFileName;
  // Stays -1 until the header has been accepted, so a file that cannot be read or has no usable
  // header ends as irFailed.
  fReadCount = -1;
  fLoadCount = 0;
  fLoader = aLoader;
  IRef<IVekTextImporterEx> loaderEx = Supports<IVekTextImporterEx>(aLoader);
  FCurrentLine = -1;
  FCurrentColumn = 0;
  FRecord.clear();
  FStart = 0;
  fUnbalanced = false;

  auto finish = [&] {
    // Ten records read and nine loaded give irPartial; a file with only a valid header gives
    // irSuccess, with both counts 0.
    TVekImportResult result = fReadCount < 0 ? irFailed : fReadCount == fLoadCount ? irSuccess : irPartial;
    if (loaderEx)
      loaderEx->Finished(aImportMode, aOptions.Contains(ioRaiseErrors), result, fReadCount, fLoadCount);
    fLoader = nullptr;
    return result;
  };

  try {
    ReadFile(aFileName, aEncoding);
    ReadHeader();
    CheckColumns(aOptions);
    fReadCount = 0;
    if (fProgress)
      fProgress->Start(FormatText(iidImportProgress, {AnsiLowerCase(ExtractFileName(aFileName))}),
                       FStrings->Count(), icsPercent);
    FTable->FreezeControls();
    // Undoes the freeze and the progress start, and runs on both the normal and the failing path
    // so that the table's controls do not stay frozen.
    auto thaw = [&] {
      if (fProgress) fProgress->Stop();
      FTable->UnlockControls();
    };
    try {
      LoadRecords(aImportMode, aOptions, loaderEx.get());
    } catch (...) {
      thaw();
      throw;
    }
    thaw();
  } catch (const std::exception& e) {
    // In silent mode the error is neither shown nor raised, even under ioRaiseErrors; the caller
    // learns of it from the result alone.
    if (aImportMode != imSilent) {
      if (aOptions.Contains(ioRaiseErrors)) {
        EImportFileError error(MessageOf(e));
        // The loader has to hear Finished before the exception leaves, because the call at the end
        // of the method is then not reached.
        finish();
        throw error;
      }
      FileLoadError(Verbose(aImportMode, MessageOf(e)));
    }
  }
  return finish();
}

std::string TVekTextImporter::Verbose(TVekImportMode aImportMode, const std::string& Message) const {
  return aImportMode == imVerboose ? Format("%s\r\r(%s)", {Message, fFileName}) : Message;
}

void TVekTextImporter::LoadRecords(TVekImportMode aImportMode, TVekImportOptions aOptions,
                                   IVekTextImporterEx* loaderEx) {
  if (fLoader) fLoader->Prepare(*FColumns);
  TVekDialogAnswer answer = daNone;
  while (!EndOfFile()) {
    ++fReadCount;
    // The row belongs to this pointer until the table has taken it. An exception at any earlier
    // step, a loader's refusal in RowReady included, frees the row in the handler.
    std::unique_ptr<TVekRecord> row(FTable->NewRow(true));
    try {
      if (fUnbalanced) throw EImportLineError(TranslateStr(iidUnbalancedQuote));
      BeforeRecordRead(row.get());
      // The column counter is a member so that the handler below can tell which column failed.
      for (FCurrentColumn = 0; FCurrentColumn < FColumns->Count();) {
        TVekColumn* column = GetColumn(FCurrentColumn);
        // Read even when the column is unknown, to keep the cursor in step with the header.
        Variant value = GetNextValue();
        bool accept = column != nullptr;
        if (accept && loaderEx) loaderEx->FilterValue(column, value, accept);
        if (accept) StoreValue(row.get(), column, std::move(value));
        ++FCurrentColumn;
        if (column) AfterColumnRead(row.get(), column);
      }
      AfterRecordRead(row.get());
      if (fLoader) fLoader->RowReady(row.get());
      FTable->Records()->Add(row.get());
      row.release();
      ++fLoadCount;
    } catch (const std::exception& e) {
      row.reset();
      // After "yes to all", in silent mode or under ioIgnoreWrongContent, the bad record is
      // dropped without a message, yet it stays in the read count.
      if (answer != daYesToAll && aImportMode != imSilent && !aOptions.Contains(ioIgnoreWrongContent)) {
        std::string message;
        // The range test is needed because an error may also come after the last column, when the
        // counter has passed the end of the list.
        if (IsConversionError(e) && FCurrentColumn >= 0 && FCurrentColumn < FColumns->Count() &&
            GetColumn(FCurrentColumn))
          message = FormatText(iidErrorCol,
                               {FCurrentLine, GetColumn(FCurrentColumn)->DisplayLabel(), MessageOf(e)});
        else
          message = FormatText(iidErrorLn, {FCurrentLine, MessageOf(e)});
        answer = RecordLoadError(Verbose(aImportMode, message));
        // Stopping here keeps the rows already added. The bad record was counted as read but not
        // as loaded, so the result is irPartial.
        if (answer == daNo) break;
      }
    }
    NextRecord();
    if (fProgress) fProgress->Step(1);
  }
}
