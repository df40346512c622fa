#pragma once
// The DDE publisher ("DDE"): mirrors a dataset's view into a block of cells of a DDE server with XlTable
// pokes to "R%dC%d:R%dC%d" items. Excel mode (service "Excel") finds or starts Excel through
// automation, opens or makes the workbook and sheet, and changes rows, calculation and saving through
// the object model; generic mode uses the execute commands "InsertRow(%d)", "DeleteRow(%d)", "DeleteAll".
#include <cstdint>
#include <memory>
#include <string>

#include "export/RTDE.h"
#include "export/XlTable.h"
#include "platform/dde/Automation.h"
#include "platform/dde/DDE.h"
#include "platform/rtl/Streams.h"
#include "platform/vcl/Types.h"

enum TRtdHeaderStyle : uint8_t { hsNone = 0, hsName = 1, hsCaption = 2 };

class TRtdDdeSettings : public TRtdSettings {
public:
  TRtdDdeSettings();
  const char* ClassName() const override { return "TRtdDdeSettings"; }

  const std::string& Service() const { return FService; }
  const std::string& Topic() const { return FTopic; }
  TRtdHeaderStyle Headers() const { return FHeaders; }
  const TStringList& Columns() const { return FColumns; }
  const std::string& FileName() const { return FFileName; }
  bool AutoStart() const { return FAutoStart; }
  uint32_t Timeout() const { return FTimeout; }
  int32_t Spacing() const { return FSpacing; }
  int32_t OffsetX() const { return FOffsetX; }
  int32_t OffsetY() const { return FOffsetY; }
  void SetService(const std::string& v);
  void SetTopic(const std::string& v);
  // hsNone also sets Spacing to 0.
  void SetHeaders(TRtdHeaderStyle v);
  void SetColumns(const TStrings& v);
  void SetFileName(const std::string& v);
  void SetAutoStart(bool v);
  void SetTimeout(uint32_t v);
  void SetSpacing(int32_t v);
  // Stored clamped to 0 or more.
  void SetOffsetX(int32_t v);
  void SetOffsetY(int32_t v);

  bool IsExcel() const;
  bool Valid() const override;
  void Assign(const TRtdSettings& Source) override;
  std::unique_ptr<TRtdSettings> NewInstance() const override { return std::make_unique<TRtdDdeSettings>(); }
  void Load(const IXmlNode* Source) override;
  void Save(IXmlNode* Target) const override;
  std::string Describe() const override { return Description("", ""); }
  std::string Description(const std::string& BookName, const std::string& SheetName) const;

private:
  std::string FService, FTopic, FFileName;
  TRtdHeaderStyle FHeaders = hsCaption;
  TStringList FColumns;
  bool FAutoStart = true;
  uint32_t FTimeout = 10000;
  int32_t FSpacing = 0, FOffsetX = 0, FOffsetY = 0;
};

// Milliseconds after a DDE time-out in Excel mode before a failed export restarts (0 or below: never).
extern int32_t RestartAfterTimeoutDelay;

class TRtdDdePublisher : public TRtdPublisher {
public:
  static constexpr const char* Name = "DDE";
  explicit TRtdDdePublisher(TRtdManager* Manager);
  ~TRtdDdePublisher() override;

  TRtdDdeSettings* Settings() const { return FSettings.get(); }
  TRtdSettings* GetSettings() const override { return FSettings.get(); }
  std::string PublisherName() const override { return Name; }
  std::string Describe(bool Actual) const override;
  TDdeClient* Client() const { return FClient.get(); }
  TRtdTimer* RestartTimer() const { return FRestartTimer.get(); }

  // Sheet cell (1-based column X, row Y) of a view index; -1 is the title row.
  TPoint GetOffset(int32_t Index) const;

protected:
  void DoActivate() override;
  void DoShutdown() override;
  void DoInsertAll(int32_t& Count) override;
  void DoDeleteAll() override;
  void DoReloadAll() override;
  void DoInsertRow(int32_t Index, TVekRecord* Row, bool Immediate) override;
  void DoUpdateRow(int32_t OldIndex, int32_t NewIndex, TVekRecord* Row, bool Immediate) override;
  void DoDeleteRow(int32_t Index, TVekRecord* Row, bool Immediate) override;
  void DoCommit() override;

private:
  std::string OpenExcel();
  void NewWorkbook();
  void FindOrAddSheet();
  std::string FullPath(const TAutoObject& App) const;
  void SaveWorkbook();
  int32_t MaxExcelRow();
  bool Overflows(TPoint P);
  void ExportRows(int32_t First, int32_t Last, TPoint Position, bool Captions);
  // View rows First..Last to the sheet rows of index SheetFirst on (SheetFirst < 0: First).
  int32_t ExportRange(int32_t First, int32_t Last, IProgressIndicator* Indicator, int32_t SheetFirst = -1);
  void SayExceed();
  bool AddToBatch(int32_t Index);
  void CommitBatch();
  void ClearBatch() { FBatchCount = 0; }
  // The sheet's row Y from column X on (the whole row when X < 2).
  TAutoObject RowRange(TPoint P);
  void GotTimeOut();
  void RestartNow();
  void DdeDisconnected();
  void UpdateRowInner(int32_t OldIndex, int32_t NewIndex, TVekRecord* Row, bool Immediate);
  void InsertRowInner(int32_t Index, TVekRecord* Row, bool Immediate);
  void DeleteRowInner(int32_t Index, TVekRecord* Row, bool Immediate);
  // The view index that a batched sheet index shows now (-1: the row left its place).
  int32_t CurrentIndex(int32_t SheetIndex) const;

  // A change of the view's rows that the sheet has not followed yet when a batch is written.
  enum TShiftKind : uint8_t { skNone, skInsert, skDelete, skMove };
  struct TShift {
    TShiftKind Kind = skNone;
    int32_t At = 0, To = 0;
  };
  // Writes the batch while the view has made Shift that the sheet has not.
  void CommitShifted(TShift Shift);

  std::unique_ptr<TRtdDdeSettings> FSettings;
  std::unique_ptr<TDdeClient> FClient;
  std::unique_ptr<TXlTableExporter> FExporter;
  std::unique_ptr<TRtdTimer> FRestartTimer;
  TMemoryStream FStream;
  UINT FFormat = 0;
  bool FExcel = false;
  bool FExceeded = false;
  bool FShuttingDown = false;
  TAutoObject FApp, FWorkbook, FSheet;
  int32_t FRowCount = 0;
  std::string FNewBook, FNewSheet;
  int32_t FBatchCount = 0, FBatchStart = 0, FBatchEnd = 0;
  TShift FShift;
};

// Whether an automation server for "Excel.Application" is registered.
bool ExcelInstalled();
// Registers "DDE" in the publisher registry (the library's start-up).
void RegisterDdePublisher();
