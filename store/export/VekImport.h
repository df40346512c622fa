#pragma once
// Import of delimited text into a table: the first line names the columns, every further record is
// parsed (quoted values may span lines), checked against its column and added as a row. Bad rows and
// bad files are reported through virtual operations, injected callbacks and an optional loader.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Variant.h"
#include "store/values/VekTypes.h"

class IProgressIndicator;
class TVekColumn;
class TVekEncoding;
class TVekRecord;
class TVekTable;

enum TVekImportMode : uint8_t {
  imNormal,
  imVerboose, // every message names the file
  imSilent    // nothing is reported
};

enum TVekImportOption : uint8_t {
  ioRaiseErrors,        // a failure of the whole file reaches the caller as EImportFileError
  ioWrongTab,           // header errors carry the "wrong tab" hint
  ioIgnoreWrongColumns, // header names that are not columns are read and dropped
  ioIgnoreWrongContent  // bad records are skipped without a report
};
using TVekImportOptions = TVekSet<TVekImportOption, uint8_t>;

enum TVekImportResult : uint8_t {
  irFailed,  // the header was not read
  irPartial, // some records read were not loaded
  irSuccess  // every record read was loaded
};

// Answers of the record-error question, numbered as the platform's dialog results.
enum TVekDialogAnswer : int32_t {
  daNone = 0,
  daOk = 1,
  daCancel = 2,
  daAbort = 3,
  daRetry = 4,
  daIgnore = 5,
  daYes = 6,
  daNo = 7,
  daClose = 8,
  daHelp = 9,
  daTryAgain = 10,
  daContinue = 11,
  daAll = 12,
  daNoToAll = 13,
  daYesToAll = 14
};

QB_DECLARE_EXCEPTION(EImportFileError, Exception)
QB_DECLARE_EXCEPTION(EImportLineError, Exception)
QB_DECLARE_EXCEPTION(EImportColumnError, Exception)

// The file's lines: its text once, with where every line lies (line ends CR LF, CR or LF).
class TVekImportLines {
public:
  int32_t Count() const noexcept { return int32_t(fLines.size()); }
  std::string_view Strings(int32_t Index) const {
    const auto& l = fLines.at(size_t(Index));
    return std::string_view(fText).substr(l.first, l.second);
  }
  void Assign(std::string Text);
  void Clear() noexcept {
    fText.clear();
    fLines.clear();
  }

private:
  std::string fText;
  std::vector<std::pair<size_t, size_t>> fLines; // start, length
};

// The header list: every header name with its column (nullptr when the name was skipped).
class TVekImportColumns {
public:
  int32_t Count() const noexcept { return int32_t(fItems.size()); }
  const std::string& Names(int32_t Index) const { return fItems.at(size_t(Index)).Name; }
  TVekColumn* Columns(int32_t Index) const { return fItems.at(size_t(Index)).Column; }
  int32_t IndexOf(std::string_view Name) const;
  void Clear() noexcept { fItems.clear(); }
  void Add(std::string Name, TVekColumn* Column = nullptr) { fItems.push_back({std::move(Name), Column}); }
  void SetColumn(int32_t Index, TVekColumn* Column) { fItems.at(size_t(Index)).Column = Column; }

private:
  struct TItem {
    std::string Name;
    TVekColumn* Column;
  };
  std::vector<TItem> fItems;
};

// A loader that follows an import.
class IVekTextImporter : public virtual IInterface {
public:
  // Once, before the first record, with the header list.
  virtual void Prepare(const TVekImportColumns& Columns) = 0;
  // Not called by the importer; kept so that loaders keep their shape.
  virtual void Reserved() {}
  // Each complete row, just before it is added to the table.
  virtual void RowReady(TVekRecord* Row) = 0;
  // An empty foreign-key or reference value without a match: may it become null?
  virtual bool AllowNullReference(TVekColumn* Column) = 0;
};

// {1474967B-3942-4D22-B73C-2708535B1C28}
class IVekTextImporterEx : public virtual IVekTextImporter {
public:
  static constexpr const char* IID = "{1474967B-3942-4D22-B73C-2708535B1C28}";
  // At the end of every LoadFromFile.
  virtual void Finished(TVekImportMode ImportMode, bool RaiseErrors, TVekImportResult Result,
                        int32_t ReadCount, int32_t LoadCount) = 0;
  // Every value of a known column before conversion; Accept := false leaves the cell alone.
  virtual void FilterValue(TVekColumn* Column, Variant& Value, bool& Accept) = 0;
};

// Asked after a bad record with the message; the answer decides how the import goes on.
using TVekRecordLoadErrorEvent = std::function<TVekDialogAnswer(const std::string& Message)>;
// Told a failure of the whole file with the message.
using TVekFileLoadErrorEvent = std::function<void(const std::string& Message)>;

class TVekTextImporter {
public:
  enum TImportStrId : uint8_t {
    iidNoHeader,
    iidBadId,
    iidBadValue,
    iidContinue,
    iidErrorLn,
    iidErrorCol,
    iidFileOk,
    iidFileBad,
    iidStats,
    iidBadSecurity,
    iidBadSecMarket,
    iidImportDecimOvf,
    iidImportIntegerOvf,
    iidImportLengthOvf,
    iidWrongTab,
    iidImportProgress,
    iidUnbalancedQuote
  };

  // Progress may be nullptr; the importer keeps a reference.
  explicit TVekTextImporter(TVekTable* ATable, IProgressIndicator* Progress = nullptr);
  virtual ~TVekTextImporter();
  TVekTextImporter(const TVekTextImporter&) = delete;
  TVekTextImporter& operator=(const TVekTextImporter&) = delete;

  // The whole import; aEncoding nullptr reads the ANSI code page.
  TVekImportResult LoadFromFile(const std::string& aFileName, TVekImportMode aImportMode = imNormal,
                                TVekImportOptions aOptions = {}, IRef<IVekTextImporter> aLoader = nullptr,
                                const TVekEncoding* aEncoding = nullptr);

  static std::string TranslateStr(TImportStrId Id);

  TVekTable* Table() const noexcept { return FTable; }
  const std::string& FileName() const noexcept { return fFileName; }
  IVekTextImporter* Loader() const noexcept { return fLoader.get(); }
  int32_t ReadCount() const noexcept { return fReadCount; }
  int32_t LoadCount() const noexcept { return fLoadCount; }
  const TVekImportColumns& Columns() const noexcept { return *FColumns; }
  const TVekImportLines& Strings() const noexcept { return *FStrings; }
  int32_t CurrentLine() const noexcept { return FCurrentLine; }
  int32_t CurrentColumn() const noexcept { return FCurrentColumn; }
  char Delimiter() const noexcept { return FDelimiter; }
  const std::string& Record() const noexcept { return FRecord; }

  // Injected questions; the defaults show nothing: a bad record is answered Yes to All, a bad file
  // is dropped. Overrides of RecordLoadError and FileLoadError replace them.
  TVekRecordLoadErrorEvent OnRecordLoadError;
  TVekFileLoadErrorEvent OnFileLoadError;

  bool EndOfFile() const;
  TVekColumn* GetColumn(int32_t Index) const { return FColumns->Columns(Index); }
  // The next value of the current record: text, or null when blank or past the record's end.
  Variant GetNextValue();
  void NextRecord();
  void ReadHeader();

protected:
  virtual void CheckColumns(TVekImportOptions Options);
  virtual void BeforeRecordRead(TVekRecord* Row);
  virtual void AfterColumnRead(TVekRecord* Row, TVekColumn* Column);
  virtual void AfterRecordRead(TVekRecord* Row);
  virtual TVekDialogAnswer RecordLoadError(const std::string& Message);
  virtual void FileLoadError(const std::string& Message);
  virtual std::string GetHeader();
  virtual std::string GetLine();

  // Reads the file whole into FStrings, one item per line.
  void ReadFile(const std::string& aFileName, const TVekEncoding* aEncoding);
  void StoreValue(TVekRecord* Row, TVekColumn* Column, Variant Value);

  std::unique_ptr<TVekImportLines> FStrings;
  std::unique_ptr<TVekImportColumns> FColumns;
  int32_t FCurrentLine = -1;
  int32_t FCurrentColumn = 0;
  char FDelimiter = ',';
  std::string FRecord;
  size_t FStart = 0;
  TVekTable* FTable;
  bool fAllowNullRefs = true;
  IRef<IProgressIndicator> fProgress;
  std::string fFileName;
  IRef<IVekTextImporter> fLoader;
  int32_t fReadCount = -1;
  int32_t fLoadCount = 0;
  // The current record was cut at the end of its first line: its quote never closed.
  bool fUnbalanced = false;

private:
  void LoadRecords(TVekImportMode aImportMode, TVekImportOptions aOptions, IVekTextImporterEx* loaderEx);
  std::string Verbose(TVekImportMode aImportMode, const std::string& Message) const;
  TVekRecord* FindMaster(TVekColumn* KeyColumn, const Variant& Value) const;
  void ConvertValue(TVekRecord* Row, TVekColumn* Column, Variant Value);
  void StoreNumber(TVekRecord* Row, TVekColumn* Column, const Variant& Value);
};

// The class reference of importers: makes an importer of a class for a table.
using TImporterClass = std::function<std::unique_ptr<TVekTextImporter>(TVekTable*, IProgressIndicator*)>;
