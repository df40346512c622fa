/*
 * Splits a table into pages and paints them onto a QPainter or paged device. Prepare must run
 * first: it turns Table, Scale and Page into the list fPages, which DrawPage, Print and FindPage
 * only read. Each entry holds row and column ranges plus its own copy of the page setup, so pages
 * of one report may differ in paper or margins. Prepare and DrawPage compute column widths and row
 * steps with the same formulas, and a change to one must be made in the other or cells leave their
 * page.
 */
#include "terminal/shell/wdPrintReport.h"

#include <algorithm>
#include <cmath>

#include <QPagedPaintDevice>
#include <QPainter>

#include "platform/rtl/RtlString.h"

namespace {

// An inch is 25.4 mm and 96 units, so a 10 mm margin takes about 37.8 units.
constexpr double UnitsPerMm = 96.0 / 25.4;

Qt::Alignment HorizontalAlignment(TAlignment a) {
  switch (a) {
  case taRightJustify:
    return Qt::AlignRight;
  case taCenter:
    return Qt::AlignHCenter;
  default:
    return Qt::AlignLeft;
  }
}

// A font at a size in points as report units (96 dpi pixels), whatever the device's resolution.
QFont UnitFont(QFont f, int points) {
  // 8 points give lround(10.67) = 11 pixels. The lower bound of 1 is there because Qt does not
  // accept a pixel size of 0.
  f.setPixelSize(std::max(1, int(std::lround(points * 96.0 / 72.0))));
  return f;
}

// Red sits in the lowest byte, the reverse of the usual RGB order: 12547840 becomes red 0, green
// 119, blue 191.
QColor ColorOf(unsigned bgr) {
  return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

} // namespace

double MmToUnits(double mm) {
  return mm * UnitsPerMm;
}

QPageLayout TPrintPage::Layout() const {
  QPageSize size = Paper == QPageSize::Custom ? QPageSize(QSizeF(PaperWidth, PaperHeight), QPageSize::Millimeter)
                                              : QPageSize(Paper);
  // The size is passed in portrait form and QPageLayout turns it, so width and height must not be
  // swapped beforehand.
  return QPageLayout(size, Orientation, Margins, QPageLayout::Millimeter, QMarginsF(0, 0, 0, 0));
}

double TPrintPage::ClientWidth() const {
  // Only the paper turns; the left and right margins are taken off whichever side lies across. A4
  // portrait leaves 210 - 20 = 190 mm, about 718 units.
  const double w = Orientation == QPageLayout::Portrait ? PaperWidth : PaperHeight;
  return MmToUnits(w - Margins.left() - Margins.right());
}

double TPrintPage::ClientHeight() const {
  const double h = Orientation == QPageLayout::Portrait ? PaperHeight : PaperWidth;
  return MmToUnits(h - Margins.top() - Margins.bottom());
}

int ScaledFontSize(int size, double scale) {
  // trunc reaches 0 at small scales, which would print in the default size
  return std::max(1, int(std::trunc(size * scale)));
}

void TTableReport::Prepare() {
  fPages.clear();
  const double cw = Page.ClientWidth(), ch = Page.ClientHeight();
  const double gl = Table.GridLinesWidth;
  // column groups: a column that does not fit starts the next page across
  std::vector<std::pair<int, int>> across;
  int start = 0;
  double total = 0;
  const int columns = int(Table.Columns.size());
  for (int c = 0; c < columns; ++c) {
    // A column wider than the page is cut to the page width, so it can always be placed somewhere.
    const double w = std::min(Table.Columns[c].Width * Scale, cw) + gl;
    // The test c > start lets a page take its first column even if the grid line pushes it past
    // the edge; otherwise an empty group would be made. With 718 units and columns of 300 plus a
    // line of 1, two fit (602) and the third starts a new group.
    if (total + w > cw && c > start) {
      across.emplace_back(start, c);
      start = c;
      total = 0;
    }
    total += w;
  }
  // Closes the last group. A table without columns still gets the group {0, 0}, and so a page.
  across.emplace_back(start, columns);
  // row groups: the first page also carries the title
  const double header = std::round(Table.HeaderHeight100 * Scale), row = Table.RowHeight * Scale + gl;
  int first = 0;
  bool firstGroup = true;
  // The body runs at least once, so a table without rows still prints its title, header and
  // footer.
  do {
    const double room = ch - PrintBands::FooterHeight - (firstGroup ? PrintBands::TitleHeight : 0);
    int end = first;
    double y = header;
    // The test end == first puts at least one row on a page even when it is too high; without it
    // the outer loop would never advance. On A4 portrait with a header of 30, rows of 20 and no
    // grid lines, the first page holds 44 rows and later ones 49.
    while (end < Table.RowCount && (end == first || y + row <= room)) {
      y += row;
      ++end;
    }
    // Pages across share one row range. Only the very first page finds fPages empty and gets the
    // title.
    for (auto [c0, c1] : across)
      fPages.push_back({first, end, c0, c1, fPages.empty(), Page});
    first = end;
    firstGroup = false;
  } while (first < Table.RowCount);
}

void TTableReport::DrawPage(QPainter& p, int index) const {
  const TReportPage& page = fPages.at(index);
  const double cw = page.Setup.ClientWidth(), ch = page.Setup.ClientHeight();
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  // Width 0 is a cosmetic pen: one device pixel wide however the painter is scaled.
  const QPen frame(Qt::black, 0);
  if (page.Title) {
    if (!Table.Logo.isNull()) {
      QSizeF s = QSizeF(Table.Logo.size()).scaled(QSizeF(PrintBands::LogoWidth, PrintBands::LogoHeight), Qt::KeepAspectRatio);
      p.drawImage(QRectF(QPointF(0, 0), s), Table.Logo);
    }
    const QRectF name(0, PrintBands::NameTop, cw, PrintBands::NameHeight);
    p.fillRect(name, ColorOf(PrintBands::NameColor));
    p.setPen(QPen(Qt::white, 0));
    p.drawRect(name);
    QFont f("Arial");
    f.setBold(true);
    f.setPixelSize(PrintBands::NamePixelHeight);
    p.setFont(f);
    p.drawText(name, Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(Table.Title));
  }
  // Tests the row, not page.Title: the pages across from the first one leave the title's room
  // blank, so their rows line up with it and match the room Prepare reserved.
  const double top = page.FirstRow == 0 ? PrintBands::TitleHeight : 0;
  const double header = std::round(Table.HeaderHeight100 * Scale), row = Table.RowHeight * Scale;
  const double gap = PrintBands::CellGap * Scale;
  std::vector<std::pair<double, double>> xs; // left and width of each column of the page
  double x = 0;
  for (int c = page.FirstColumn; c < page.EndColumn; ++c) {
    const double w = std::min(Table.Columns[c].Width * Scale, cw);
    xs.emplace_back(x, w);
    x += w + Table.GridLinesWidth;
  }
  const double width = xs.empty() ? 0 : xs.back().first + xs.back().second;
  // the header
  p.setFont(UnitFont(Table.HeaderFont, ScaledFontSize(Table.HeaderFontSize, Scale)));
  p.fillRect(QRectF(0, top, width, header), Table.HeaderColor);
  p.setPen(Qt::black);
  const int headerFlags = Qt::AlignHCenter | Qt::AlignVCenter | (Table.HeaderWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
  for (int c = page.FirstColumn; c < page.EndColumn; ++c) {
    const auto [left, w] = xs[c - page.FirstColumn];
    p.drawText(QRectF(left, top, w, header).adjusted(gap, gap, -gap, -gap), headerFlags,
               QString::fromStdString(Table.Columns[c].Caption));
  }
  // the cells: highlighted rows filled across the page, then the texts
  p.setFont(UnitFont(Table.CellFont, ScaledFontSize(Table.CellFontSize, Scale)));
  const double step = row + Table.GridLinesWidth;
  double y = top + header;
  for (int r = page.FirstRow; r < page.EndRow; ++r, y += step) {
    // The row number is the table's, so the pattern runs on over page breaks. A step of 2
    // highlights rows 2, 5, 8, counted from 0.
    if (Table.HiliteStep > 0 && r % (Table.HiliteStep + 1) == Table.HiliteStep)
      p.fillRect(QRectF(0, y, width, row), Table.HiliteColor);
    for (int c = page.FirstColumn; c < page.EndColumn; ++c) {
      const auto [left, w] = xs[c - page.FirstColumn];
      // Calling an empty std::function would throw, so a table without Text prints blank cells.
      const QString text = QString::fromStdString(Table.Text ? Table.Text(r, c) : std::string());
      p.drawText(QRectF(left, y, w, row).adjusted(gap, 0, -gap, 0),
                 HorizontalAlignment(Table.Columns[c].Alignment) | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
  }
  // the frames: one line per row and per column edge
  p.setPen(frame);
  const double bottom = top + header + (page.EndRow - page.FirstRow) * step;
  std::vector<QLineF> lines;
  lines.emplace_back(0, top, width, top);
  for (int i = 0; i <= page.EndRow - page.FirstRow; ++i) {
    const double ly = top + header + i * step;
    lines.emplace_back(0, ly, width, ly);
  }
  for (const auto& [left, w] : xs)
    lines.emplace_back(left, top, left, bottom);
  lines.emplace_back(width, top, width, bottom);
  p.drawLines(lines.data(), int(lines.size()));
  // the footer
  QFont f("Arial");
  // The footer keeps its size whatever Scale is, since its band is fixed too.
  f.setPixelSize(13);
  p.setFont(f);
  p.setPen(Qt::black);
  const QRectF footer(0, ch - PrintBands::FooterHeight, cw, PrintBands::FooterHeight);
  p.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(Table.TimeStamp));
  p.drawText(footer, Qt::AlignRight | Qt::AlignVCenter, QString::number(index + 1));
  p.restore();
}

void TTableReport::Print(QPagedPaintDevice& device, int first, int last) const {
  if (fPages.empty()) return;
  // Turns the 1-based bounds into indexes: 2 and 3 print fPages[1] and fPages[2]. Zero or less
  // means no bound, and a last page past the end is cut to the page count.
  const int from = first > 0 ? first - 1 : 0;
  const int to = last > 0 ? std::min(last, PageCount()) - 1 : PageCount() - 1;
  // The first layout has to be set before the painter begins on the device.
  device.setPageLayout(fPages[from].Setup.Layout());
  QPainter p(&device);
  for (int i = from; i <= to; ++i) {
    if (i > from) {
      // A new layout takes effect with the page that newPage starts, so it must be set before that
      // call.
      if (!(fPages[i].Setup == fPages[i - 1].Setup)) device.setPageLayout(fPages[i].Setup.Layout());
      device.newPage();
    }
    p.resetTransform();
    // Brings report units to device dots: at 600 dpi one unit is 6.25 dots. The transform is reset
    // first so that the scale does not multiply from page to page.
    const double k = device.logicalDpiX() / 96.0;
    p.scale(k, k);
    DrawPage(p, i);
  }
}

int TTableReport::FindPage(const std::string& text, int from) const {
  // QString::contains finds an empty string everywhere, so without this every page would match.
  if (text.empty()) return -1;
  const QString needle = QString::fromStdString(text);
  auto has = [&needle](const std::string& s) { return QString::fromStdString(s).contains(needle, Qt::CaseInsensitive); };
  for (int i = std::max(0, from); i < PageCount(); ++i) {
    const TReportPage& page = fPages[i];
    // The time stamp stands on every page, so text found in it matches the starting page at once.
    if (has(Table.TimeStamp) || (page.Title && has(Table.Title))) return i;
    for (int c = page.FirstColumn; c < page.EndColumn; ++c)
      if (has(Table.Columns[c].Caption)) return i;
    if (Table.Text)
      for (int r = page.FirstRow; r < page.EndRow; ++r)
        for (int c = page.FirstColumn; c < page.EndColumn; ++c)
          if (has(Table.Text(r, c))) return i;
  }
  return -1;
}
