/*
 * Builds the two cross-hair labels as finished images that can be copied onto the chart at little
 * cost. Init drops the old state, asks the owning chart for the cross point, bounds, formats and
 * font, and settles fFrame. Prepare then sizes the picture from that frame and keeps the pixels
 * underneath, so it has to run after the frame is final and before anything is drawn. An early
 * return leaves the marker empty, and Show and Hide then do nothing.
 */
#include "controls/charts/ChartMarkers.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QToolTip>

#include "controls/charts/BandedChart.h"

namespace ChartMarkers {

namespace {

QPalette TipPalette() {
  return QToolTip::palette();
}

QRect ToQRect(const TRect& r) {
  return QRect(r.Left, r.Top, r.Width(), r.Height());
}

} // namespace

void TCrossMarker::Clear() {
  fPicture = QImage();
  fSaver = QImage();
  fValidSaver = false;
  fFrame = TRect{};
  fText.clear();
  fSecondText.clear();
}

void TCrossMarker::Show(QPainter& buffer) const {
  if (!Empty())
    buffer.drawImage(QPoint(fFrame.Left, fFrame.Top), fPicture);
}

void TCrossMarker::Hide(QPainter& buffer) const {
  if (!Empty() && fValidSaver)
    buffer.drawImage(QPoint(fFrame.Left, fFrame.Top), fSaver);
}

void TCrossMarker::Prepare(const QImage& buffer, bool valid) {
  // An inverted frame counts as size 0, which makes a null image that Empty reports.
  const int w = std::max(0, fFrame.Width()), h = std::max(0, fFrame.Height());
  fPicture = QImage(w, h, QImage::Format_RGB32);
  fValidSaver = valid && w > 0 && h > 0;
  fSaver = fValidSaver ? buffer.copy(ToQRect(fFrame)) : QImage();
}

void TCrossMarker::DrawBox(QPainter& p) const {
  const QPalette tip = TipPalette();
  p.setPen(QPen(tip.color(QPalette::ToolTipText), 1));
  p.setBrush(tip.color(QPalette::ToolTipBase));
  // The one-pixel outline adds a column and a row: a 50 x 20 picture takes a 49 x 19 rectangle to
  // end on its last pixels.
  p.drawRect(0, 0, fPicture.width() - 1, fPicture.height() - 1);
}

void TAxisMarker::Init(const QImage& buffer) {
  Clear();
  TCustomTimeBandChart& c = *fOwner;
  const TPoint at = c.CrossPoint();
  TChartBand* band = c.FindBandByY(at.Y);
  TAxisLine* axis = c.CrossAxis();
  if (!band || !axis || !axis->Visible() || axis->Index() >= int(c.AxesBounds.size()))
    return;
  double value = 0;
  band->AlignY(axis, at.Y, value);
  const std::string text = c.FormatValue(band, axis, value);
  const int cy = c.CharSize().cy;
  TRect f = c.AxesBounds[size_t(axis->Index())];
  if (f.IsEmpty())
    return;
  // With cy 14 and the cross at 100 the text takes 93 to 107, and the extra pixel on both sides
  // makes 92 to 108.
  f.Top = at.Y - cy / 2;
  f.Bottom = f.Top + cy;
  f.Left += 2;
  f.Right -= 2;
  f.Top -= 1;
  f.Bottom += 1;
  fFrame = f;
  fText = text;
  Prepare(buffer, c.AxesOncePainted());
  if (Empty())
    return;
  QPainter p(&fPicture);
  DrawBox(p);
  p.setFont(c.Font().ToQFont());
  p.setPen(TipPalette().color(QPalette::ToolTipText));
  const QRect inner = QRect(0, 0, fPicture.width(), fPicture.height()).adjusted(2, 1, -2, -1);
  const int align = (axis->Layout() == alLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
  p.drawText(inner, align | Qt::TextSingleLine, QString::fromStdString(text));
}

void TTimeMarker::Init(const QImage& buffer) {
  Clear();
  TCustomTimeBandChart& c = *fOwner;
  const TPoint at = c.CrossPoint();
  const int index = c.AlignX(at.X);
  if (index < 0 || index >= c.ItemCount() || c.TimeBounds.IsEmpty())
    return;
  const TDateTime t = c.GetTimeItems(index);
  const char16_t kind = TimeStepInfo[c.TimeStep()].Kind;
  const TFormatSettings& fs = FormatSettingsLng();
  std::string text, second;
  switch (kind) {
  case u'D':
  case u'W':
    text = FormatDateTime(c.DateFormat, t, fs);
    break;
  case u'M':
    text = FormatDateTime("mmmm yy", t, fs);
    break;
  default:
    text = FormatDateTime(c.TimeFormat, t, fs);
    break;
  }
  // Steps of kind T get the date below the time, D and W the year; M has its year in the first
  // line already.
  if ((kind == u'D' || kind == u'T' || kind == u'W') && !c.HasOption(coSkipDate))
    second = FormatDateTime(kind == u'T' ? c.DateFormat : std::string("yyyy"), t, fs);
  const QFont font = c.Font().ToQFont();
  const int w = QFontMetrics(font).horizontalAdvance(QString::fromStdString(text));
  TRect f{at.X - w / 2, c.TimeBounds.Top, at.X - w / 2 + w, c.TimeBounds.Bottom};
  f.Left -= 2;
  f.Right += 2;
  // A label sticking out on the left is moved, not cut: -12 to 32 becomes 0 to 44.
  if (f.Left < 0) {
    f.Right -= f.Left;
    f.Left = 0;
  }
  fFrame = f;
  fText = text;
  fSecondText = second;
  Prepare(buffer, c.TimeOncePainted());
  if (Empty())
    return;
  QPainter p(&fPicture);
  DrawBox(p);
  const QRect r = QRect(0, 0, fPicture.width(), fPicture.height()).adjusted(1, 1, -1, -1);
  p.setPen(TipPalette().color(QPalette::ToolTipText));
  p.setFont(font);
  p.drawText(QRect(r.left(), r.top(), r.width(), c.CharSize().cy), Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine,
             QString::fromStdString(text));
  if (!second.empty()) {
    QFont small = font;
    // A font sized in pixels reports a point size of -1 and must not be made smaller here.
    if (small.pointSizeF() > 1)
      small.setPointSizeF(small.pointSizeF() - 1);
    p.setFont(small);
    p.drawText(r, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine, QString::fromStdString(second));
  }
}

} // namespace ChartMarkers
