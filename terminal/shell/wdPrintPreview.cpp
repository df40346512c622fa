/*
 * Shows a table report page by page and sends it to a printer or a PDF file. The preview widget
 * holds no pages of its own: whenever it needs them it emits paintRequested, and the report prints
 * itself onto the given printer. Paper output and PDF go through the same Print call with a
 * printer of their own, so fPrinter serves the preview alone. After a change to the report,
 * Rebuild prepares it again and then refreshes the view.
 */
#include "terminal/shell/wdPrintPreview.h"

#include <QAction>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QToolBar>
#include <QVBoxLayout>

#include "controls/controls/CommonDialogs.h"
#include "support/locale/Translate.h"
#include "terminal/shell/wdPrintReport.h"

// The map is created on first use and handed out by reference, so callers can fill it; its entries
// take precedence over the translator in PreviewText.
std::map<std::string, std::string>& PreviewTexts() {
  static std::map<std::string, std::string> texts;
  return texts;
}

std::string PreviewText(const char* key, const char* english) {
  auto& texts = PreviewTexts();
  if (auto it = texts.find(key); it != texts.end()) return it->second;
  return Translator().Translate("PrintPreview", key, english);
}

namespace {

std::string T(const char* key, const char* text) {
  return PreviewText(key, text);
}

} // namespace

// The report must not be null: its page layout is read at once, before the preview widget is
// created on the printer.
TfmPrintPreview::TfmPrintPreview(QWidget* owner, TTableReport* report)
    : TVornaForm(owner, nullptr), fReport(report), fPrinter(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
  setObjectName("fmPrintPreview");
  SetCaption(T("Caption", "Preview"));
  SetPosition(poMainFormCenter);
  resize(800, 600);
  fPrinter->setPageLayout(report->Page.Layout());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  ToolBar = new QToolBar(this);
  ToolBar->setObjectName("ToolBar");
  layout->addWidget(ToolBar);
  fPreview = new QPrintPreviewWidget(fPrinter.get(), this);
  fPreview->setObjectName("Preview");
  layout->addWidget(fPreview, 1);
  connect(fPreview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* printer) { fReport->Print(*printer); });

  // Adds a button whose object name is fixed while its caption is looked up by key, so code can
  // find the button in any language.
  auto add = [this](const char* name, const char* key, const char* text, auto handler) {
    QAction* a = ToolBar->addAction(QString::fromStdString(T(key, text)));
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, handler);
    return a;
  };
  add("PrintB", "PrintB", "Print", [this] { PrintDialog(); });
  add("PdfB", "PdfB", "PDF...", [this] { ExportPdf(); });
  ToolBar->addSeparator();
  add("ZoomInB", "ZoomInB", "Zoom In", [this] { fPreview->zoomIn(); });
  add("ZoomOutB", "ZoomOutB", "Zoom Out", [this] { fPreview->zoomOut(); });
  add("WholePageB", "WholePageB", "Whole Page", [this] { fPreview->fitInView(); });
  add("PageWidthB", "PageWidthB", "Page Width", [this] { fPreview->fitToWidth(); });
  ToolBar->addSeparator();
  // The four page buttons rely on SetCurrentPage to clamp, so Prior on the first page and Next on
  // the last stay where they are.
  add("FirstB", "FirstB", "First", [this] { SetCurrentPage(1); });
  add("PriorB", "PriorB", "Prior", [this] { SetCurrentPage(CurrentPage() - 1); });
  add("NextB", "NextB", "Next", [this] { SetCurrentPage(CurrentPage() + 1); });
  add("LastB", "LastB", "Last", [this] { SetCurrentPage(PageCount()); });
  ToolBar->addSeparator();
  edFind = new QLineEdit(this);
  edFind->setObjectName("edFind");
  edFind->setPlaceholderText(QString::fromStdString(T("edFind", "Find")));
  edFind->setMaximumWidth(140);
  ToolBar->addWidget(edFind);
  add("FindB", "FindB", "Find", [this] { Find(edFind->text().toStdString()); });
  connect(edFind, &QLineEdit::returnPressed, this, [this] { Find(edFind->text().toStdString()); });
  ToolBar->addSeparator();
  add("PageSettingsB", "PageSettingsB", "Page Settings", [this] {
    if (OnPageSettings) OnPageSettings(this);
  });
  add("CloseB", "CloseB", "Close", [this] { close(); });
  fPreview->setZoomMode(QPrintPreviewWidget::FitInView);
}

TfmPrintPreview::~TfmPrintPreview() = default;

// Prepare comes first because Refresh takes the layout from the report's first page.
void TfmPrintPreview::Rebuild() {
  fReport->Prepare();
  Refresh();
}

void TfmPrintPreview::Refresh() {
  // Without pages the printer keeps its former layout.
  if (!fReport->Pages().empty()) fPrinter->setPageLayout(fReport->Pages().front().Setup.Layout());
  fPreview->updatePreview();
}

int TfmPrintPreview::CurrentPage() const {
  return fPreview->currentPage();
}

void TfmPrintPreview::SetCurrentPage(int page) {
  // The upper bound is raised to 1 because std::clamp needs it no lower than the lower one; an
  // empty report gives page 1.
  fPreview->setCurrentPage(std::clamp(page, 1, std::max(1, PageCount())));
}

int TfmPrintPreview::PageCount() const {
  return fReport->PageCount();
}

void TfmPrintPreview::PrintToPdf(const std::string& fileName) {
  QPrinter pdf(QPrinter::HighResolution);
  pdf.setOutputFormat(QPrinter::PdfFormat);
  pdf.setOutputFileName(QString::fromStdString(fileName));
  pdf.setDocName(QString::fromStdString(fReport->Table.Title));
  pdf.setCreator("Quellbar");
  fReport->Print(pdf);
}

void TfmPrintPreview::PrintDialog() {
  QPrinter printer(QPrinter::HighResolution);
  // Starts the dialog with the paper and margins the preview is using.
  printer.setPageLayout(fPrinter->pageLayout());
  QPrintDialog dialog(&printer, this);
  dialog.setMinMax(1, std::max(1, PageCount()));
  if (dialog.exec() != QDialog::Accepted) return;
  const bool range = printer.printRange() == QPrinter::PageRange;
  // Zeros for both ends are passed when the user chose no page range.
  fReport->Print(printer, range ? printer.fromPage() : 0, range ? printer.toPage() : 0);
}

void TfmPrintPreview::ExportPdf() {
  TVornaSaveDialog dialog;
  dialog.Title = T("PdfTitle", "Export to PDF");
  dialog.Filter = T("PdfFilter", "PDF files (*.pdf)|*.pdf");
  dialog.DefaultExt = "pdf";
  if (!dialog.Execute()) return;
  PrintToPdf(dialog.FileName);
}

// Pages count from 1 here but from 0 in FindPage, so passing CurrentPage() starts the search on
// the following page, and repeated calls move on. From page 2 the search starts at index 2, and a
// hit at index 4 shows page 5.
bool TfmPrintPreview::Find(const std::string& text) {
  int page = fReport->FindPage(text, CurrentPage());
  // Nothing further on, so the search wraps to the start, which also covers the current page.
  if (page < 0) page = fReport->FindPage(text, 0);
  if (page < 0) return false;
  SetCurrentPage(page + 1);
  return true;
}
