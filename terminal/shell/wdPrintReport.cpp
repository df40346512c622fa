#include "terminal/shell/wdPrintReport.h"

#include <algorithm>
#include <cmath>

#include <QPagedPaintDevice>
#include <QPainter>

#include "platform/rtl/RtlString.h"

namespace {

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
  f.setPixelSize(std::max(1, int(std::lround(points * 96.0 / 72.0))));
  return f;
}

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
  return QPageLayout(size, Orientation, Margins, QPageLayout::Millimeter, QMarginsF(0, 0, 0, 0));
}

double TPrintPage::ClientWidth() const {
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
    const double w = std::min(Table.Columns[c].Width * Scale, cw) + gl;
    if (total + w > cw && c > start) {
      across.emplace_back(start, c);
      start = c;
      total = 0;
    }
    total += w;
  }
  across.emplace_back(start, columns);
  // row groups: the first page also carries the title
  const double header = std::round(Table.HeaderHeight100 * Scale), row = Table.RowHeight * Scale + gl;
  int first = 0;
  bool firstGroup = true;
  do {
    const double room = ch - PrintBands::FooterHeight - (firstGroup ? PrintBands::TitleHeight : 0);
    int end = first;
    double y = header;
    while (end < Table.RowCount && (end == first || y + row <= room)) {
      y += row;
      ++end;
    }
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
  // the header
  p.setFont(UnitFont(Table.HeaderFont, ScaledFontSize(Table.HeaderFontSize, Scale)));
  for (int c = page.FirstColumn; c < page.EndColumn; ++c) {
    const auto [left, w] = xs[c - page.FirstColumn];
    const QRectF r(left, top, w, header);
    p.fillRect(r, Table.HeaderColor);
    p.setPen(frame);
    p.drawRect(r);
    const int flags = Qt::AlignHCenter | Qt::AlignVCenter | (Table.HeaderWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
    p.drawText(r.adjusted(gap, gap, -gap, -gap), flags, QString::fromStdString(Table.Columns[c].Caption));
  }
  // the cells
  p.setFont(UnitFont(Table.CellFont, ScaledFontSize(Table.CellFontSize, Scale)));
  double y = top + header;
  for (int r = page.FirstRow; r < page.EndRow; ++r, y += row + Table.GridLinesWidth) {
    const bool hilite = Table.HiliteStep > 0 && r % (Table.HiliteStep + 1) == Table.HiliteStep;
    for (int c = page.FirstColumn; c < page.EndColumn; ++c) {
      const auto [left, w] = xs[c - page.FirstColumn];
      const QRectF cell(left, y, w, row);
      if (hilite) p.fillRect(cell, Table.HiliteColor);
      p.setPen(frame);
      p.drawRect(cell);
      const QString text = QString::fromStdString(Table.Text ? Table.Text(r, c) : std::string());
      p.drawText(cell.adjusted(gap, 0, -gap, 0),
                 HorizontalAlignment(Table.Columns[c].Alignment) | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
  }
  // the footer
  QFont f("Arial");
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
  const int from = first > 0 ? first - 1 : 0;
  const int to = last > 0 ? std::min(last, PageCount()) - 1 : PageCount() - 1;
  device.setPageLayout(fPages[from].Setup.Layout());
  QPainter p(&device);
  for (int i = from; i <= to; ++i) {
    if (i > from) {
      if (!(fPages[i].Setup == fPages[i - 1].Setup)) device.setPageLayout(fPages[i].Setup.Layout());
      device.newPage();
    }
    p.resetTransform();
    const double k = device.logicalDpiX() / 96.0;
    p.scale(k, k);
    DrawPage(p, i);
  }
}

int TTableReport::FindPage(const std::string& text, int from) const {
  if (text.empty()) return -1;
  const QString needle = QString::fromStdString(text);
  auto has = [&needle](const std::string& s) { return QString::fromStdString(s).contains(needle, Qt::CaseInsensitive); };
  for (int i = std::max(0, from); i < PageCount(); ++i) {
    const TReportPage& page = fPages[i];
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
