/*
 * Prints the active table window by copying its grid's layout into a report, choosing a scale and
 * showing a modal preview. PrintTableExecute drives the run: CreateReport gathers columns, fonts
 * and texts, CalcScale asks TScaleCalculator for the scale, and PageSettings may later redo the
 * scale from inside the preview. ScaleSettings belongs to the module, so a choice made in one
 * preview carries over to the next. The report reads its cell texts through a pointer to the grid,
 * so the window must outlive it.
 */
#include "terminal/shell/wdPrintableReportModule.h"

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QFile>
#include <QXmlStreamReader>

#include "base/ActnList.h"
#include "grid/VekGrid.h"
#include "grid/action/VekAction.h"
#include "grid/action/VekShortCut.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Graphics.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/wdBroadcastMgr.h"
#include "terminal/foundation/wdInterfaces.h"
#include "terminal/foundation/wdUtils.h"
#include "terminal/shell/wdPrintPreview.h"
#include "terminal/shell/wdPrintablePreviewPageSettings.h"
#include "terminal/windows/wdBaseBrowseFrame.h"

TmdlPrintableReport* mdlPrintableReport = nullptr;

namespace {

// The grid's own header measure (the grid keeps it to its descendants).
struct THeaderMeasure : TVornaGridModel {
  // Naming the member through the derived struct satisfies the access check, while the pointer's
  // type still belongs to TVornaGridModel, so the call works on a plain grid without a cast.
  static int Of(TVornaGridModel& grid) { return (grid.*&THeaderMeasure::MeasureHeader)(); }
};

QColor ColorOf(TColor c) {
  return ToQColor(ColorToRGB(c));
}

// Family and style of a grid font; the size is given in points apart.
QFont FontOf(const TFont& font) {
  QFont f = font.ToQFont();
  // The pixel size is fixed here; CreateReport passes the real sizes on in CellFontSize and
  // HeaderFontSize.
  f.setPixelSize(12);
  return f;
}

} // namespace

// ---- scale -----------------------------------------------------------------------------------------

double TScaleCalculator::LaidOutWidth(double scale) const {
  const double gl = fTable.GridLinesWidth;
  double total = 0;
  int pages = 0;
  for (const TPrintColumn& c : fTable.Columns) {
    total += c.Width * scale + gl;
    // A column that would cross the page edge moves whole to the next page, and the gap it leaves
    // counts as used. With a page of 100, lines of 1 and two columns of 60, the second makes 122,
    // so the result is 62 + 100 = 162.
    if (total > fPageWidth) {
      ++pages;
      total = c.Width * scale + 2 * gl;
    }
  }
  return total + pages * fPageWidth;
}

double TScaleCalculator::LaidOutHeight(double scale) const {
  // The header is rounded to whole units at each scale but the rows are not. It is counted again
  // on each new page, because the page break below restarts the total with it.
  const double gl = fTable.GridLinesWidth, header = std::round(fTable.HeaderHeight100 * scale),
               row = fTable.RowHeight * scale;
  double total = header;
  int pages = 0;
  for (int r = 0; r < fTable.RowCount; ++r) {
    total += row + gl;
    if (total > fPageHeight) {
      ++pages;
      total = header + row + 2 * gl;
    }
  }
  return total + pages * fPageHeight;
}

// Bisects for a scale whose extent meets the target, and never enlarges: a table that fits at 1
// stays at 1. The interval of 0.9 needs at most 14 halvings to get below Accuracy. If even
// MinScale is too large, hi sinks towards lo and MinScale comes back, so the table then takes more
// sheets than asked.
template <class F> double TScaleCalculator::Fit(double target, F laidOut) const {
  if (laidOut(1.0) <= target + CompareAccuracy) return 1;
  double lo = MinScale, hi = 1;
  while (hi - lo > Accuracy) {
    const double mid = (lo + hi) / 2, v = laidOut(mid);
    if (std::fabs(v - target) <= CompareAccuracy) return mid;
    if (v < target)
      lo = mid;
    else
      hi = mid;
  }
  return lo; // the largest scale known to fit
}

double TScaleCalculator::WidthScale(int32_t sheets) const {
  const double target = sheets * fPageWidth;
  // An undefined sheet count or a zero extent sets no limit in this direction, and 1 leaves the
  // decision to the other one.
  if (sheets == TScaleSettingsStorage::UndefinedValue || target == 0) return 1;
  return Fit(target, [this](double x) { return LaidOutWidth(x); });
}

double TScaleCalculator::HeightScale(int32_t sheets) const {
  const double target = sheets * fPageHeight;
  if (sheets == TScaleSettingsStorage::UndefinedValue || target == 0) return 1;
  return Fit(target, [this](double x) { return LaidOutHeight(x); });
}

double TScaleCalculator::Calc(const TScaleSettingsStorage& s) const {
  // A percentage of 75 gives 0.75; the bounds used by Fit do not apply to it.
  if (s.UsePercentsScale) return s.PercentsScale == TScaleSettingsStorage::UndefinedValue ? 1 : s.PercentsScale / 100;
  // The smaller scale keeps both limits: a width fit of 0.8 with an undefined height (1) gives
  // 0.8.
  return std::min(WidthScale(s.SheetsWidthScale), HeightScale(s.SheetsHeightScale));
}

// ---- resources -------------------------------------------------------------------------------------

QByteArray PrintResource(const std::string& name) {
  QFile f(":/wdInfo/print/" + QString::fromStdString(name));
  // The callers test for empty bytes, so a resource that exists but is empty also sends them to
  // their fallback.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

QImage LoadLogo(const std::string& code, const std::string& language) {
  QByteArray bytes = PrintResource(code + language);
  if (bytes.isEmpty()) bytes = PrintResource(code);
  if (bytes.isEmpty()) throw Exception(Format("Resource \"%s\" not found", {code}));
  QImage logo;
  logo.loadFromData(bytes);
  return logo;
}

void InitLanguage(const std::string& language) {
  std::string name = language + "_FastReport_lng";
  QByteArray bytes = PrintResource(name);
  if (bytes.isEmpty()) {
    name = "English_FastReport_lng";
    bytes = PrintResource(name);
  }
  if (bytes.isEmpty()) throw Exception(Format("Resource \"%s\" not found", {name}));
  // The old texts are cleared only once a resource has been found, so a failed language change
  // leaves the preview's texts as they were.
  auto& texts = PreviewTexts();
  texts.clear();
  QXmlStreamReader xml(bytes);
  // The reader also reports its end on malformed XML, so the texts read up to that point stay. A
  // repeated Name overwrites the earlier text.
  while (!xml.atEnd())
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("Str"))
      texts[xml.attributes().value("Name").toString().toStdString()] =
          xml.attributes().value("Text").toString().toStdString();
}

// ---- the module ------------------------------------------------------------------------------------

TmdlPrintableReport::TmdlPrintableReport(QObject* owner) : TmdlBaseActions(owner, "TmdlPrintableReport") {
  // The owner is checked before any action exists, since CreateReport later uses fSystemInfo
  // without a test.
  fSystemInfo = dynamic_cast<ISystemInfo*>(owner);
  if (!fSystemInfo) throw EInvalidCast("Owner MUST implement ISystemInfo");
  AppTitle = Application().Title();
  InitLanguage(Translator().Language());
  PrintTable = new TVekSimpleAction(this);
  PrintTable->SetName("PrintTable");
  PrintTable->SetCaption(Translator().Translate("PrintableReport", "PrintTable.Caption", "Print..."));
  PrintTable->SetImageIndex(47);
  PrintTable->SetShortCut(TShortCut(scCtrl | 'P'));
  PrintTable->TVekCustomAction::OnUpdate = [this](QObject*) { PrintTableUpdate(); };
  PrintTable->OnExecute = [this](QObject*, IVekContext*) { PrintTableExecute(); };
  Actions()->Add(PrintTable);
  // The first module made becomes the global one; a later one leaves it alone, and the destructor
  // clears it only for the module it points to.
  if (!mdlPrintableReport) mdlPrintableReport = this;
}

TmdlPrintableReport::~TmdlPrintableReport() {
  if (mdlPrintableReport == this) mdlPrintableReport = nullptr;
}

void TmdlPrintableReport::HandleBroadcast(TBroadcast* broadcast) {
  TmdlBaseActions::HandleBroadcast(broadcast);
  // printing stays available offline
  if (broadcast->Reason() == irFormCreate)
    if (auto* host = dynamic_cast<IOfflineActionsHost*>(parent())) host->AddOfflineAction(PrintTable);
}

void TmdlPrintableReport::PrintTableUpdate() {
  auto* frame = Host() ? dynamic_cast<TfrBaseBrowse*>(Host()->GetActiveBrowser()) : nullptr;
  PrintTable->SetEnabled(frame && frame->CanBePrinted());
}

std::unique_ptr<TTableReport> TmdlPrintableReport::CreateReport(TfrBaseBrowse* frame) {
  TVekGrid* grid = frame->Grid;
  auto report = std::make_unique<TTableReport>();
  TPrintTable& t = report->Table;
  t.Title = frame->PrintableCaption();
  TFormatSettings fs = FormatSettings();
  // The time stamp comes from the session's ISystemInfo and not from the local clock.
  t.TimeStamp = Format("%s, %s", {AppTitle, FormatDateTime("ddddd tt", fSystemInfo->SystemDateTime(), fs)});
  const bool wrap = grid->Header().Has(vhoWordWrap);
  t.HeaderWrap = wrap;
  t.HeaderHeight100 = THeaderMeasure::Of(*grid) - (wrap ? 0 : 3);
  t.RowHeight = grid->DefaultRowHeight;
  t.CellFont = FontOf(grid->Font());
  t.CellFontSize = grid->Font().Size();
  t.HeaderFont = FontOf(grid->Header().Font());
  t.HeaderFontSize = grid->Header().Font().Size();
  t.HeaderColor = ColorOf(grid->Header().Color());
  t.HiliteColor = ColorOf(MixColors(ColorToRGB(grid->Color()), ColorToRGB(grid->Colors().GetColor(0))));
  t.HiliteStep = grid->HiliteStep();
  // Maps report columns to grid cells and grows in step with t.Columns. If grid cells 0 and 2 are
  // kept, report column 1 reads cell 2.
  std::vector<int> cells;
  TVornaGridColumns& columns = grid->Columns();
  for (int i = 0; i < columns.Count(); ++i) {
    auto* c = static_cast<TVekGridColumn*>(columns.Items(i));
    const int cell = grid->CellByColumn(c);
    if (cell < 0 || c->Mapping().find("SYS_CHECKMARK") != std::string::npos) continue;
    // equal captions print as "Price", "Price 1", "Price 2"
    int d = 0;
    // All earlier grid columns are compared, including those left out of the report, so a hidden
    // "Price" in front makes the first printed one "Price 1".
    for (int j = 0; j < i; ++j)
      if (columns.Items(j)->ActualCaption() == c->ActualCaption()) ++d;
    t.Columns.push_back({d > 0 ? c->ActualCaption() + " " + std::to_string(d) : c->ActualCaption(),
                         double(c->ActualWidth()), c->ActualAlignment()});
    cells.push_back(cell);
  }
  t.RowCount = grid->RowCount();
  // The cell list is captured by value because the local vector ends with this method. The row
  // count is fixed above, but each text is read from the grid when asked for.
  t.Text = [grid, cells](int row, int column) { return grid->GetCellText(TPoint{cells.at(column), row}); };
  t.Logo = LoadLogo(LogoCode, Translator().Language());
  report->Scale = 1;
  return report;
}

double TmdlPrintableReport::CalcScale(TTableReport& report) {
  // The title and footer heights are taken off once here, and the calculator then uses this
  // reduced height for each page.
  const double height = report.Page.ClientHeight() - PrintBands::TitleHeight - PrintBands::FooterHeight;
  TScaleCalculator calc(report.Table, report.Page.ClientWidth(), height);
  const double scale = calc.Calc(ScaleSettings);
  // the page settings then show the effective percentage
  if (!ScaleSettings.UsePercentsScale) ScaleSettings.PercentsScale = scale * 100;
  return scale;
}

void TmdlPrintableReport::PrintTableExecute() {
  auto* frame = Host() ? dynamic_cast<TfrBaseBrowse*>(Host()->GetActiveBrowser()) : nullptr;
  if (!frame) throw EInvalidCast("The active window is no table window");
  std::unique_ptr<TTableReport> report = CreateReport(frame);
  NeedRecalcScale = false;
  // CalcScale needs only the table and the page, so the scale can be set before Prepare runs.
  report->Scale = CalcScale(*report);
  report->Prepare();
  // The preview borrows the report. Being declared after it, the preview is destroyed first, which
  // also keeps the reference captured below valid.
  TfmPrintPreview preview(dynamic_cast<QWidget*>(parent()), report.get());
  preview.SetBorderIcons(biSystemMenu | biMaximize);
  preview.OnPageSettings = [this, &report](TfmPrintPreview* p) { PageSettings(p, *report); };
  preview.Refresh();
  preview.ShowModal();
  NeedRecalcScale = !ScaleSettings.UsePercentsScale;
}

void TmdlPrintableReport::PageSettings(TfmPrintPreview* preview, TTableReport& report) {
  // CurrentPage counts from 1; without a page to show there is no setup to edit.
  const int shown = preview->CurrentPage() - 1;
  if (shown < 0 || shown >= report.PageCount()) return;
  TfmPrintablePreviewPageSettings dlg(preview, report.Pages()[shown].Setup, ScaleSettings);
  if (dlg.ShowModal() != mrOk) return;
  ScaleSettings.Assign(dlg.ScaleSettings());
  if (dlg.NeedRebuild()) {
    // A rebuild applies the chosen page to the whole report. Both the page and ScaleSettings must
    // be set before CalcScale, which reads them.
    report.Page = dlg.Page();
    report.Scale = CalcScale(report);
    preview->Rebuild();
  } else {
    // Without a rebuild only the shown page gets the new setup, and the scale stays.
    report.Pages()[shown].Setup = dlg.Page();
    preview->Refresh();
  }
}
