#pragma once
// The table report: the title band (logo, the title on a coloured bar), the table's cells in pages
// across before down with its header repeated on every page, and the page footer (time stamp on the
// left, page number on the right). Report units are pixels at 96 dpi, as the grid measures; the page is
// A4 portrait with 10 mm margins unless the page settings say otherwise.
#include <functional>
#include <string>
#include <vector>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>

#include "platform/vcl/ControlTypes.h"

class QPainter;
class QPagedPaintDevice;

// A printed column: the caption as printed ("Price 1"), its width at 100 % and its alignment.
struct TPrintColumn {
  std::string Caption;
  double Width = 0;
  TAlignment Alignment = taLeftJustify;
};

// What is printed, taken from the grid when printing starts.
struct TPrintTable {
  std::string Title, TimeStamp;
  std::vector<TPrintColumn> Columns;
  int RowCount = 0;
  // The displayed text of a cell (row, index into Columns).
  std::function<std::string(int row, int column)> Text;
  double HeaderHeight100 = 0; // the header's height at 100 %
  double RowHeight = 20;
  double GridLinesWidth = 0;
  QFont CellFont, HeaderFont;   // at 100 %; point sizes
  int CellFontSize = 8, HeaderFontSize = 8;
  QColor HeaderColor = QColor(240, 240, 240), HiliteColor = Qt::white;
  int HiliteStep = 0; // every (N + 1)-th row highlighted when above 0
  bool HeaderWrap = false;
  QImage Logo;
};

// The report's fixed bands, in report units.
namespace PrintBands {
constexpr double TitleHeight = 104;
constexpr double LogoWidth = 158.57483, LogoHeight = 36.22047;
constexpr double NameTop = 50, NameHeight = 30.24;
constexpr unsigned NameColor = 12547840; // $00BF7600
constexpr int NamePixelHeight = 19;
constexpr double FooterHeight = 20;
constexpr double CellGap = 2; // the cells' horizontal gap at 100 %
} // namespace PrintBands

// Millimetres to report units.
double MmToUnits(double mm);

// The page as the page settings give it: paper, orientation, margins (millimetres).
struct TPrintPage {
  QPageSize::PageSizeId Paper = QPageSize::A4;
  double PaperWidth = 210, PaperHeight = 297; // of the portrait paper
  QPageLayout::Orientation Orientation = QPageLayout::Portrait;
  QMarginsF Margins{10, 10, 10, 10};
  QPageLayout Layout() const;
  // The printable area in report units.
  double ClientWidth() const;
  double ClientHeight() const;
  bool operator==(const TPrintPage&) const = default;
};

// One printed page: the rows and columns it holds (half-open ranges) and whether it carries the title.
struct TReportPage {
  int FirstRow = 0, EndRow = 0, FirstColumn = 0, EndColumn = 0;
  bool Title = false;
  TPrintPage Setup;
};

// A font of Size points at the scale: trunc(size x scale), never below 1.
int ScaledFontSize(int size, double scale);

class TTableReport {
public:
  TPrintTable Table;
  double Scale = 1;
  TPrintPage Page;

  // Lays the table out on pages (across before down); the pages keep their own setup afterwards.
  void Prepare();
  const std::vector<TReportPage>& Pages() const { return fPages; }
  std::vector<TReportPage>& Pages() { return fPages; }
  int PageCount() const { return int(fPages.size()); }

  // Draws page Index on a painter whose unit is one report unit and whose origin is the page's
  // printable area.
  void DrawPage(QPainter& p, int index) const;
  // Prints every page (or the pages First..Last, 1-based) onto the device (a printer or a PDF writer).
  void Print(QPagedPaintDevice& device, int first = 0, int last = 0) const;
  // The first page (from From, 0-based) whose cells or bands hold the text (case-blind); -1 when none.
  int FindPage(const std::string& text, int from = 0) const;

private:
  std::vector<TReportPage> fPages;
};
