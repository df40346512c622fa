/*
 * Keeps a block of cells in a DDE server in step with a dataset's view, and stores the settings
 * for it. Activation builds the exporter, in Excel mode lets OpenExcel find the workbook and sheet
 * whose names form the DDE topic, and then connects. Row events pass through the inner insert,
 * update and delete methods, which gather neighbouring rows in a batch that goes out through
 * ExportRange and ExportRows. A pending batch has to be written before sheet rows shift, because
 * its indices refer to the rows as they stood. A time-out in Excel mode can arm a timer that
 * activates a failed export again.
 */
#include "export/RTDDE.h"

#include <algorithm>

#include "platform/rtl/Process.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "support/locale/Translate.h"
#include "platform/rtl/ScopeGuard.h"

int32_t RestartAfterTimeoutDelay = 15000;

namespace {

constexpr int32_t xlShiftDown = -4121;
constexpr int32_t xlShiftUp = -4162;
constexpr int32_t xlCalculationManual = -4135;
constexpr int32_t RightEdge = 255;
constexpr int32_t ChunkRows = 8192;
constexpr int TimeoutCode = 16386;

// A DDE time-out arms the restart before the error goes on.
template <class F> void WatchTimeout(F body, const std::function<void()>& onTimeout) {
  try {
    body();
  } catch (const EDdeError& e) {
    if (e.Code == TimeoutCode) onTimeout();
    throw;
  }
}

bool NameMatches(const std::string& name, const std::string& wanted, bool dropExt) {
  // With dropExt a wanted "Prices" matches an open "prices.xlsx", since both extensions are cut
  // and case is ignored.
  if (dropExt) return AnsiSameText(ChangeFileExt(name, ""), ChangeFileExt(wanted, ""));
  return AnsiSameText(name, wanted);
}

} // namespace

// ---- settings -----------------------------------------------------------------------------------------

TRtdDdeSettings::TRtdDdeSettings() = default;

void TRtdDdeSettings::SetService(const std::string& v) {
  if (v == FService) return;
  FService = v;
  Change();
}

void TRtdDdeSettings::SetTopic(const std::string& v) {
  if (v == FTopic) return;
  FTopic = v;
  Change();
}

void TRtdDdeSettings::SetHeaders(TRtdHeaderStyle v) {
  if (v == FHeaders) return;
  FHeaders = v;
  // Written to the field directly, so one call of SetHeaders gives one Change. Callers that set
  // both values set the headers first, or hsNone would wipe the spacing.
  if (v == hsNone) FSpacing = 0;
  Change();
}

void TRtdDdeSettings::SetColumns(const TStrings& v) {
  if (v.Text() == FColumns.Text() && v.Count() == FColumns.Count()) return;
  FColumns.Assign(v);
  Change();
}

void TRtdDdeSettings::SetFileName(const std::string& v) {
  if (v == FFileName) return;
  FFileName = v;
  Change();
}

void TRtdDdeSettings::SetAutoStart(bool v) {
  if (v == FAutoStart) return;
  FAutoStart = v;
  Change();
}

void TRtdDdeSettings::SetTimeout(uint32_t v) {
  if (v == FTimeout) return;
  FTimeout = v;
  Change();
}

void TRtdDdeSettings::SetSpacing(int32_t v) {
  if (v == FSpacing) return;
  FSpacing = v;
  Change();
}

void TRtdDdeSettings::SetOffsetX(int32_t v) {
  if (v == FOffsetX) return;
  FOffsetX = std::max(v, 0);
  Change();
}

void TRtdDdeSettings::SetOffsetY(int32_t v) {
  if (v == FOffsetY) return;
  FOffsetY = std::max(v, 0);
  Change();
}

bool TRtdDdeSettings::IsExcel() const {
  return AnsiSameText(FService, "Excel");
}

bool TRtdDdeSettings::Valid() const {
  return !FService.empty() && FColumns.Count() > 0;
}

void TRtdDdeSettings::Assign(const TRtdSettings& Source) {
  auto* s = dynamic_cast<const TRtdDdeSettings*>(&Source);
  if (!s) return TRtdSettings::Assign(Source);
  Frozen([&] {
    SetService(s->FService);
    SetTopic(s->FTopic);
    SetHeaders(s->FHeaders);
    SetColumns(s->FColumns);
    SetFileName(s->FFileName);
    SetAutoStart(s->FAutoStart);
    SetTimeout(s->FTimeout);
    SetOffsetX(s->FOffsetX);
    SetOffsetY(s->FOffsetY);
    SetSpacing(s->FSpacing);
  });
}

void TRtdDdeSettings::Load(const IXmlNode* Source) {
  if (!Source) return;
  Frozen([&] {
    SetService(Source->GetAttr("service"));
    SetTopic(Source->GetAttr("topic"));
    int64_t h = Source->GetIntAttr("headers", 0);
    // A number other than 1 or 2 falls back to hsNone, which also zeroes the spacing, so the
    // spacing is read after this.
    SetHeaders(h == 1 ? hsName : h == 2 ? hsCaption : hsNone);
    if (Source->HasAttribute("offset")) { // the older form: one spacing, no offsets
      SetSpacing(int32_t(Source->GetIntAttr("offset", 0)));
      SetOffsetX(0);
      SetOffsetY(0);
    } else {
      SetSpacing(int32_t(Source->GetIntAttr("spacing", 0)));
      SetOffsetX(int32_t(Source->GetIntAttr("offsetX", 0)));
      SetOffsetY(int32_t(Source->GetIntAttr("offsetY", 0)));
    }
    SetTimeout(uint32_t(Source->GetIntAttr("timeout", 10000)));
    TStringList columns;
    LoadStrings(Source, columns, "column");
    SetColumns(columns);
    if (IsExcel()) {
      SetFileName(Source->GetAttr("filename"));
      // Save writes this attribute only when it is true, so a missing one has to read as false,
      // although a new settings object starts with true.
      SetAutoStart(Source->GetBoolAttr("autostart", false));
    } else {
      SetFileName("");
      SetAutoStart(false);
    }
  });
}

void TRtdDdeSettings::Save(IXmlNode* Target) const {
  if (!Target) return;
  Target->SetAttr("service", FService);
  Target->SetAttr("topic", FTopic);
  Target->SetIntAttr("headers", int(FHeaders));
  if (FSpacing > 0) Target->SetIntAttr("spacing", FSpacing);
  if (FOffsetX > 0) Target->SetIntAttr("offsetX", FOffsetX);
  if (FOffsetY > 0) Target->SetIntAttr("offsetY", FOffsetY);
  Target->SetIntAttr("timeout", FTimeout);
  SaveStrings(Target, FColumns, "column");
  if (IsExcel()) {
    Target->SetAttr("filename", FFileName);
    if (FAutoStart) Target->SetBoolAttr("autostart", true);
  }
}

std::string TRtdDdeSettings::Description(const std::string& BookName, const std::string& SheetName) const {
  if (!IsExcel()) return Format(Translation("DdeInfo", "Service: %s; Topic: %s"), {FService, FTopic});
  std::string newObject = Translation("NewObject", "new");
  std::string file = Format(Translation("ExcelFile", "file: %s"), {!FFileName.empty()  ? FFileName
                                                                   : !BookName.empty() ? BookName
                                                                                       : newObject});
  std::string sheet = Format(Translation("ExcelSheet", "sheet: %s"), {!FTopic.empty()      ? FTopic
                                                                      : !SheetName.empty() ? SheetName
                                                                                           : newObject});
  return "Microsoft Excel; " + Format("%s; %s", {file, sheet});
}

// ---- publisher ----------------------------------------------------------------------------------------

TRtdDdePublisher::TRtdDdePublisher(TRtdManager* Manager) : TRtdPublisher(Manager) {
  FSettings = std::make_unique<TRtdDdeSettings>();
  FClient = std::make_unique<TDdeClient>();
  FClient->OnDisconnected = [this](TDdeClient*) { DdeDisconnected(); };
  FRestartTimer = NewRtdTimer();
  FRestartTimer->SetEnabled(false);
  FRestartTimer->OnTimer = [this] { RestartNow(); };
}

TRtdDdePublisher::~TRtdDdePublisher() {
  // The client is destroyed after this body has run; a disconnect raised then would otherwise call
  // into a publisher that is already being torn down.
  FClient->OnDisconnected = nullptr;
}

std::string TRtdDdePublisher::Describe(bool Actual) const {
  if (Actual && Status() != stActive) return FSettings->Describe();
  return FSettings->Description(FNewBook, FNewSheet);
}

TPoint TRtdDdePublisher::GetOffset(int32_t Index) const {
  TPoint p;
  p.X = FSettings->OffsetX() + 1;
  p.Y = FSettings->OffsetY() + 1;
  // With no offsets, titles on and a spacing of 1, index -1 gives row 1 and index 0 gives row 3;
  // row 2 stays blank. Without titles index 0 gives row 1, the spacing being ignored.
  if (Index >= 0) p.Y += Index + (FSettings->Headers() != hsNone ? 1 + FSettings->Spacing() : 0);
  return p;
}

void TRtdDdePublisher::DoActivate() {
  FFormat = RegisterClipboardFormat("XlTable");
  FRestartTimer->SetEnabled(false);
  FExceeded = false;
  ClearBatch();
  FRowCount = 0;
  FNewBook.clear();
  FNewSheet.clear();
  if (!FSettings->Valid() || !DataSet() || !DataSet()->Source())
    throw Exception(Translation("BadConfig", "Invalid configuration"));
  try {
    FExporter = TVekExporter::Create<TXlTableExporter>(DataSet()->Source(), &FSettings->Columns(),
                                                       DataSet()->Hidden(), DataSet()->Naming());
    FExcel = FSettings->IsExcel();
    // OpenExcel has to run before Connect, as it makes sure that Excel is up and returns the topic
    // of the chosen sheet.
    std::string topic = FExcel ? OpenExcel() : FSettings->Topic();
    FClient->Connect(FSettings->Service(), topic);
    FClient->Timeout = FSettings->Timeout();
  } catch (...) {
    FExporter.reset();
    throw;
  }
}

std::string TRtdDdePublisher::FullPath(const TAutoObject& App) const {
  const std::string& name = FSettings->FileName();
  if (name.find('/') != std::string::npos) return ExpandFileName(name);
  return IncludeTrailingPathDelimiter(App.Get("DefaultFilePath").AsString()) + name;
}

void TRtdDdePublisher::NewWorkbook() {
  FWorkbook = FApp.GetObject("Workbooks").CallObject("Add");
  FNewBook = FWorkbook.Get("Name").AsString();
  if (!FSettings->Topic().empty()) {
    FindOrAddSheet();
    return;
  }
  FSheet = FWorkbook.GetObject("Sheets").CallObject("Item", {1});
  FNewSheet = FSheet.Get("Name").AsString();
}

void TRtdDdePublisher::FindOrAddSheet() {
  TAutoObject sheets = FWorkbook.GetObject("Sheets");
  const std::string& topic = FSettings->Topic();
  FSheet = TAutoObject();
  if (!topic.empty()) {
    int32_t n = sheets.Get("Count").AsInteger();
    for (int32_t i = 1; i <= n && FSheet.Empty(); ++i) {
      try {
        TAutoObject s = sheets.CallObject("Item", {i});
        if (s.Get("Name").AsString() == topic) FSheet = s;
      } catch (const Exception&) {
      }
    }
  }
  if (!FSheet.Empty()) return;
  FSheet = sheets.CallObject("Add");
  if (!topic.empty())
    FSheet.Put("Name", topic);
  else
    FNewSheet = FSheet.Get("Name").AsString();
}

std::string TRtdDdePublisher::OpenExcel() {
  try {
    FApp = GetActiveOleObject("Excel.Application");
  } catch (const EOleSysError&) {
    if (!FSettings->AutoStart()) throw;
    FApp = CreateOleObject("Excel.Application");
    FApp.Put("Visible", true);
    // Hands the instance to the user, so Excel stays open after the publisher has released its
    // references.
    FApp.Put("UserControl", true);
  }
  const std::string& fileName = FSettings->FileName();
  if (fileName.empty()) {
    NewWorkbook();
  } else {
    std::string full = FullPath(FApp);
    std::string shortName = ExtractFileName(fileName);
    bool dropExt = ExtractFileExt(fileName).empty();
    TAutoObject books = FApp.GetObject("Workbooks");
    FWorkbook = TAutoObject();
    int32_t n = books.Get("Count").AsInteger();
    for (int32_t i = 1; i <= n && FWorkbook.Empty(); ++i) {
      try {
        TAutoObject b = books.CallObject("Item", {i});
        // The full name must match as well, so a book of the same name from another folder is not
        // taken.
        if (NameMatches(b.Get("Name").AsString(), shortName, dropExt) &&
            NameMatches(b.Get("FullName").AsString(), full, dropExt))
          FWorkbook = b;
      } catch (const Exception&) {
      }
    }
    if (!FWorkbook.Empty()) {
      FindOrAddSheet();
    } else {
      try {
        FWorkbook = books.CallObject("Open", {full});
        FindOrAddSheet();
      } catch (const Exception&) {
        NewWorkbook();
      }
    }
    try {
      // An empty Path means the book has never been saved. A failing save is ignored: the export
      // runs on in the unsaved book, and SaveWorkbook tries again at shutdown.
      if (FWorkbook.Get("Path").AsString().empty()) FWorkbook.Call("SaveAs", {full});
    } catch (const Exception&) {
    }
  }
  // Gives, for example, "[Prices.xlsx]Sheet1". The name is read only now because SaveAs may have
  // changed it.
  return "[" + FWorkbook.Get("Name").AsString() + "]" + FSheet.Get("Name").AsString();
}

void TRtdDdePublisher::SaveWorkbook() {
  if (!FExcel || FWorkbook.Empty()) return;
  try {
    std::string path = FWorkbook.Get("Path").AsString();
    std::string target = path.empty() ? FullPath(FWorkbook.GetObject("Application")) : path;
    std::string folder = path.empty() ? ExtractFileDir(target) : path;
    if (FSettings->FileName().empty() || !DirectoryExists(folder)) return;
    if (path.empty())
      FWorkbook.Call("SaveAs", {target});
    else if (!FWorkbook.Get("Saved").AsBoolean())
      FWorkbook.Call("Save");
  } catch (const Exception&) {
  }
}

void TRtdDdePublisher::DoShutdown() {
  // A disconnect reported while this runs comes to DdeDisconnected, where the flag keeps it from
  // starting a second Shutdown inside this one.
  FShuttingDown = true;
  auto reset = Finally([this] { FShuttingDown = false; });
  if (FClient->Active()) {
    SaveWorkbook();
  }
  FClient->Disconnect();
  FSheet = TAutoObject();
  FWorkbook = TAutoObject();
  FApp = TAutoObject();
  FExporter.reset();
  FExceeded = false;
  ClearBatch();
}

int32_t TRtdDdePublisher::MaxExcelRow() {
  if (FRowCount == 0) FRowCount = FSheet.GetObject("Rows").Get("Count").AsInteger();
  // The last sheet row is kept free for the notice of SayExceed: of 65536 rows, 65535 can hold
  // titles and data.
  return FRowCount - 1;
}

bool TRtdDdePublisher::Overflows(TPoint P) {
  return FExcel && P.Y > MaxExcelRow();
}

void TRtdDdePublisher::ExportRows(int32_t First, int32_t Last, TPoint Position, bool Captions) {
  if (!FClient->Active() || !FExporter) return;
  FStream.SetPosition(0);
  if (Captions)
    FExporter->SaveCaptions(FStream);
  else
    FExporter->SaveToStream(FStream, First, Last);
  // The stream is reused without being cut, so the position after writing, not the stream's size,
  // tells how many bytes belong to this poke.
  int64_t size = FStream.Position();
  FStream.SetPosition(0);
  if (size <= 0) return;
  // Ten rows of four columns at X 1, Y 3 become "R3C1:R12C4". For captions First equals Last,
  // which gives one row.
  std::string item = Format("R%dC%d:R%dC%d", {Position.Y, Position.X, Position.Y + Last - First,
                                              Position.X + FExporter->ColumnCount() - 1});
  FClient->Poke(item, FStream.Memory(), uint32_t(size), FFormat);
}

int32_t TRtdDdePublisher::ExportRange(int32_t First, int32_t Last, IProgressIndicator* Indicator,
                                      int32_t SheetFirst) {
  if (SheetFirst < 0) SheetFirst = First;
  bool exceeded = false;
  if (FExcel) {
    // Highest index that fits, the reverse of GetOffset. With 65536 rows, no offset, titles and no
    // spacing it is 65535 - 0 - 1 - 1 = 65533, and GetOffset(65533) gives row 65535.
    int32_t bound = MaxExcelRow() - FSettings->OffsetY() - 1;
    if (FSettings->Headers() != hsNone) bound -= 1 + FSettings->Spacing();
    if (SheetFirst + (Last - First) > bound) {
      // Last may drop below First when nothing fits; the loop then does not run and the result is
      // 0.
      Last = First + (bound - SheetFirst);
      exceeded = true;
    }
  }
  if (Indicator) {
    std::string text = Translator().Translate("Vek.Errors", "VekExportProgress", "Exporting \"%s\"...");
    Indicator->Start(Format(text, {FExporter ? FExporter->DisplayName() : std::string()}),
                     std::max<int64_t>(int64_t(Last) - First + 1, 0), icsPercent);
  }
  for (int32_t i = First; i <= Last; i += ChunkRows) {
    int32_t j = std::min(Last, i + ChunkRows - 1);
    // The rows read and the rows written may differ: a batch can take view row 7 and put it at
    // sheet index 6.
    ExportRows(i, j, GetOffset(SheetFirst + (i - First)), false);
    if (Indicator) Indicator->Step(j - i + 1);
  }
  if (exceeded) SayExceed();
  return std::max(0, Last - First + 1);
}

void TRtdDdePublisher::SayExceed() {
  if (FExceeded || !FClient->Active()) return;
  // Set before the poke, so the notice is tried once until a reload, a shutdown or a new
  // activation resets the flag, even if the poke fails.
  FExceeded = true;
  std::string text =
      Utf8ToAnsi(Translation("ExcelLimit", "Excel row count limit exceeded, cannot export data any more..."))
          .Bytes();
  text.push_back('\0');
  try {
    FClient->Poke(Format("R%dC1", {MaxExcelRow() + 1}), text.data(), uint32_t(text.size()), CF_TEXT);
  } catch (const EDdeError&) {
  }
}

void TRtdDdePublisher::DoInsertAll(int32_t& Count) {
  Count = 0;
  IRef<IProgressIndicator> indicator = FindProgress(Manager());
  try {
    // Titles go out only at the start of an empty export; a later call continues below the rows
    // already there. With MaxRow() at 99 and 150 source rows it sends 100 to 149.
    if (MaxRow() < 0 && FSettings->Headers() != hsNone && FExporter) {
      FExporter->SetColumnNames(true);
      FExporter->SetPrettyNames(FSettings->Headers() == hsCaption);
      ExportRows(0, 0, GetOffset(-1), true);
    }
    if (FExporter) {
      FExporter->SetColumnNames(false);
      FExporter->SetPrettyNames(false);
    }
    int32_t rows = DataSet() && DataSet()->Source() ? DataSet()->Source()->Count() : 0;
    Count = ExportRange(MaxRow() + 1, rows - 1, indicator.get());
  } catch (...) {
    if (indicator) indicator->Stop();
    throw;
  }
  if (indicator) indicator->Stop();
}

TAutoObject TRtdDdePublisher::RowRange(TPoint P) {
  if (P.X < 2) return FSheet.CallObject("Rows", {P.Y});
  // Limits the change to the cells from the offset column up to RightEdge, so that what stands to
  // the left of the block does not move.
  return FSheet.CallObject(
      "Range", {FSheet.CallObject("Cells", {P.Y, P.X}), FSheet.CallObject("Cells", {P.Y, RightEdge})});
}

void TRtdDdePublisher::DoDeleteAll() {
  if (!FExcel) {
    FClient->Execute("DeleteAll");
    return;
  }
  if (FSettings->OffsetX() > 0 || FSettings->OffsetY() > 0) {
    TPoint p = GetOffset(-1);
    FSheet
        .CallObject("Range", {FSheet.CallObject("Cells", {p.Y, p.X}),
                              FSheet.CallObject("Cells", {MaxExcelRow(), RightEdge})})
        .Call("Clear");
  } else {
    FSheet.GetObject("Rows").Call("Clear");
  }
}

void TRtdDdePublisher::DoReloadAll() {
  FExceeded = false;
  ClearBatch();
  Variant calculation;
  bool switched = false;
  if (FExcel) {
    try {
      calculation = FApp.Get("Calculation");
      // Keeps Excel from recalculating after each block; the former mode is put back on success
      // and on error.
      FApp.Put("Calculation", xlCalculationManual);
      switched = true;
    } catch (const Exception&) {
    }
  }
  auto restore = [&] {
    if (!switched) return;
    try {
      FApp.Put("Calculation", calculation);
    } catch (const Exception&) {
    }
  };
  try {
    WatchTimeout([&] { TRtdPublisher::DoReloadAll(); }, [this] { GotTimeOut(); });
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

// The batch is one gapless, rising run. After 5 and 6 it takes 7, but refuses 4, 9 or a second 6
// and stays as it is; the caller then has to commit and try again.
bool TRtdDdePublisher::AddToBatch(int32_t Index) {
  if (FBatchCount == 0) {
    FBatchStart = FBatchEnd = Index;
    FBatchCount = 1;
    return true;
  }
  if (FBatchEnd == Index - 1) {
    FBatchEnd = Index;
    ++FBatchCount;
    return true;
  }
  return false;
}

// With an insert at 3, 2 stays 2 and 3 becomes 4. With a delete at 3, 3 gives -1 and 5 becomes 4.
// With a move from 2 to 5, 2 gives -1, 3 becomes 2, 5 becomes 4 and 6 stays 6, since To counts
// after the removal.
int32_t TRtdDdePublisher::CurrentIndex(int32_t i) const {
  switch (FShift.Kind) {
  case skInsert:
    return i >= FShift.At ? i + 1 : i;
  case skDelete:
    return i == FShift.At ? -1 : i > FShift.At ? i - 1 : i;
  case skMove: {
    if (i == FShift.At) return -1;
    int32_t j = i > FShift.At ? i - 1 : i;
    return j >= FShift.To ? j + 1 : j;
  }
  default:
    return i;
  }
}

void TRtdDdePublisher::CommitShifted(TShift Shift) {
  // The shift applies only while this batch is written and is cleared on error too, or a later
  // batch would be translated by a change long since done.
  FShift = Shift;
  try {
    CommitBatch();
  } catch (...) {
    FShift = {};
    throw;
  }
  FShift = {};
}

// The batch holds sheet rows as the view had them at their events; the view may have moved rows since
// (the event being handled), so each run of rows is read from where the view holds it now.
void TRtdDdePublisher::CommitBatch() {
  if (FBatchCount == 0) return;
  int32_t first = FBatchStart, last = FBatchEnd;
  // Emptied before the writing, so a failed poke does not leave rows behind that a later commit
  // would send at outdated indices.
  ClearBatch();
  for (int32_t p = first; p <= last;) {
    int32_t q = CurrentIndex(p);
    if (q < 0) {
      ++p;
      continue;
    }
    int32_t end = p;
    // Extends the run while the view rows stay adjacent. Batch 4..7 with an insert at 6 splits
    // into view 4..5 written at 4 and view 7..8 written at 6; the sheet insert that follows then
    // moves the second part down to its place.
    while (end < last && CurrentIndex(end + 1) == q + (end + 1 - p))
      ++end;
    ExportRange(q, q + (end - p), nullptr, p);
    p = end + 1;
  }
}

void TRtdDdePublisher::UpdateRowInner(int32_t OldIndex, int32_t NewIndex, TVekRecord* Row, bool Immediate) {
  if (OldIndex != NewIndex) {
    // The delete step needs the whole move, not a plain delete: for a move from 2 to 5 a batched
    // row 6 is still view row 6, where a delete alone would give 5.
    FShift = {skMove, OldIndex, NewIndex};
    DeleteRowInner(OldIndex, Row, Immediate);
    // the sheet now lacks the moved row where the view holds it
    FShift = {skInsert, NewIndex, 0};
    InsertRowInner(NewIndex, Row, Immediate);
    return;
  }
  if (!Immediate && AddToBatch(NewIndex)) return;
  CommitBatch();
  // The batch is empty by now, so this second try succeeds. With Immediate set, the row is written
  // below, after the older rows have gone out.
  if (!Immediate && AddToBatch(NewIndex)) return;
  TPoint p = GetOffset(NewIndex);
  if (Overflows(p))
    SayExceed();
  else
    ExportRows(NewIndex, NewIndex, p, false);
}

void TRtdDdePublisher::InsertRowInner(int32_t Index, TVekRecord* Row, bool Immediate) {
  TShift shift = FShift.Kind == skNone ? TShift{skInsert, Index, 0} : FShift;
  FShift = {};
  // A row past the end needs no shift on the sheet and leaves the batch open, so appended rows
  // 100, 101 and 102 can go out in one poke.
  if (Index <= MaxRow()) {
    CommitShifted(shift);
    TPoint p = GetOffset(Index);
    if (Overflows(p))
      SayExceed();
    else if (FExcel)
      RowRange(p).Call("Insert", {xlShiftDown});
    else
      FClient->Execute(Format("InsertRow(%d)", {p.Y}));
  }
  UpdateRowInner(Index, Index, Row, Immediate);
}

void TRtdDdePublisher::DeleteRowInner(int32_t Index, TVekRecord*, bool) {
  TShift shift = FShift.Kind == skNone ? TShift{skDelete, Index, 0} : FShift;
  FShift = {};
  if (Index > MaxRow()) return;
  CommitShifted(shift);
  TPoint p = GetOffset(Index);
  if (Overflows(p)) return;
  // In Excel the last row is only cleared, since no exported row below it has to move up.
  if (!FExcel)
    FClient->Execute(Format("DeleteRow(%d)", {p.Y}));
  else if (Index == MaxRow())
    RowRange(p).Call("Clear");
  else
    RowRange(p).Call("Delete", {xlShiftUp});
}

void TRtdDdePublisher::DoInsertRow(int32_t Index, TVekRecord* Row, bool Immediate) {
  WatchTimeout([&] { InsertRowInner(Index, Row, Immediate); }, [this] { GotTimeOut(); });
}

void TRtdDdePublisher::DoUpdateRow(int32_t OldIndex, int32_t NewIndex, TVekRecord* Row, bool Immediate) {
  WatchTimeout([&] { UpdateRowInner(OldIndex, NewIndex, Row, Immediate); }, [this] { GotTimeOut(); });
}

void TRtdDdePublisher::DoDeleteRow(int32_t Index, TVekRecord* Row, bool Immediate) {
  WatchTimeout([&] { DeleteRowInner(Index, Row, Immediate); }, [this] { GotTimeOut(); });
}

void TRtdDdePublisher::DoCommit() {
  WatchTimeout([&] { CommitBatch(); }, [this] { GotTimeOut(); });
}

void TRtdDdePublisher::GotTimeOut() {
  // A restart needs both names: with either one empty, activation would make another new book or
  // sheet instead of returning to the same cells.
  if (FClient->Active() && FExcel && RestartAfterTimeoutDelay > 0 && !FSettings->FileName().empty() &&
      !FSettings->Topic().empty()) {
    FRestartTimer->SetInterval(uint32_t(RestartAfterTimeoutDelay));
    FRestartTimer->SetEnabled(true);
  }
}

void TRtdDdePublisher::RestartNow() {
  // The export may have been stopped or restarted by hand during the delay; only a failed one is
  // started again.
  if (Status() == stFailed) Reactivate();
}

void TRtdDdePublisher::DdeDisconnected() {
  if (FShuttingDown) return;
  if (FClient->Active()) SetStatus(stFailed, Translation("DdeDisconnect", "DDE server disconnected"));
  Shutdown();
}

bool ExcelInstalled() {
  return AutomationServerRegistered("Excel.Application");
}

void RegisterDdePublisher() {
  TRtdPublisherFactory::Instance().Register(TRtdDdePublisher::Name, [](TRtdManager* m, const std::string& b) {
    return static_cast<TRtdPublisher*>(TRtdPublisher::Create<TRtdDdePublisher>(m, b));
  });
}
