// The chart's hints: the time and the value under the mouse, or the owner's text.
#include <QHelpEvent>
#include <QToolTip>

#include <cmath>

#include "controls/charts/BandedChart.h"

std::string ChartHintFontName = "Courier New";

std::string TCustomTimeBandChart::GetTimeHint(int index) const {
  // An index outside the items or an item without a time gives an empty string, so callers need no
  // check of their own.
  if (index < 0 || index >= fItemCount || fTimeItems[index].Time == 0) return {};
  const TDateTime t = fTimeItems[index].Time;
  const TFormatSettings& fs = FormatSettingsLng();
  switch (TimeStepInfo[fTimeStep].Kind) {
  case u'D':
  case u'W': return FormatDateTime(DateFormat, t, fs); // weekly items: their date
  case u'M': return FormatDateTime("mm/yy", t, fs);
  default:
    if ((fTimePoints[index] & tpDay) && !HasOption(coSkipDate))
      return FormatDateTime(DateFormat, t, fs) + "\r" + FormatDateTime(TimeFormat, t, fs);
    return FormatDateTime(TimeFormat, t, fs);
  }
}

bool TCustomTimeBandChart::BandHint(TPoint p, std::string& text, TRect& cursorRect) {
  text.clear();
  TChartBand* band = FindBandByY(p.Y);
  if (!band) return false;
  const int index = AlignX(p.X);
  double value = 0;
  // Without a cross axis the value stays 0, and only an owner's handler can then supply a text.
  if (fCrossAxis) band->AlignY(fCrossAxis, p.Y, value);
  if (OnGetBandHint) OnGetBandHint(this, band, fCrossAxis, p, index, value, text);
  else if (fCrossAxis && index >= 0 && index < fItemCount)
    text = GetTimeHint(index) + "\r" + FormatValue(band, fCrossAxis, value);
  if (text.empty()) return false;
  const bool isItem = index >= 0 && index < fItemCount;
  // With fItemHalf 4 and fItemSize 8, an item at x 100 gets the columns 96 to 104.
  const int right = (isItem ? ItemX(index) : p.X) + SaturatedRound(fItemHalf);
  double h = fItemHalf;
  // h is half the height of one unit in the last shown decimal: Scale 400 with 2 decimals gives
  // 400 / (100 * 2) = 2. Negative decimals take half of Scale itself.
  if (const TScale* s = fCrossAxis ? band->GetScale(fCrossAxis) : nullptr)
    h = s->Decimals < 0 ? s->Scale / 2 : s->Scale / (Power10(std::clamp(s->Decimals, 0, 15)) * 2);
  const int top = p.Y - SaturatedRound(h);
  int bottom = p.Y + SaturatedRound(2 * h);
  // A small h rounds to 0 and would leave an empty rectangle, which does not bind the tooltip to
  // an area.
  if (bottom == top) ++bottom;
  cursorRect = Rect(right - SaturatedRound(fItemSize), top, right, bottom);
  return true;
}

namespace {

// Plain text as the tooltip's markup: nothing of the owner's is read as markup; CR breaks the line.
QString HintMarkup(const std::string& text, int pointSize) {
  // Escaping comes before the breaks go in, or the <br> tags would be escaped too.
  QString t = QString::fromUtf8(text).toHtmlEscaped();
  // The pair goes first; replaced singly, CR and LF would make two breaks.
  t.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
  t.replace(QChar('\r'), QStringLiteral("<br>"));
  t.replace(QChar('\n'), QStringLiteral("<br>"));
  // The text is filled in last, so that a "%2" inside it is not taken for a placeholder.
  return QStringLiteral("<span style=\"font-family:'%1',monospace; font-size:%2pt; white-space:pre\">%3</span>")
      .arg(QString::fromStdString(ChartHintFontName).toHtmlEscaped())
      .arg(std::max(pointSize, 1))
      .arg(t);
}

} // namespace

bool TCustomTimeBandChart::HintEvent(QHelpEvent* e) {
  const QRect c = contentsRect();
  const TPoint p{e->pos().x() - c.x(), e->pos().y() - c.y()};
  std::string text;
  TRect r;
  if (!ShowHint || fEditing || !BandHint(p, text, r)) {
    QToolTip::hideText();
    e->ignore();
    return true;
  }
  // BandHint works from the contents rectangle's corner, so its area is shifted back to widget
  // coordinates.
  QToolTip::showText(e->globalPos(), HintMarkup(text, fFont.Size()), this,
                     QRect(r.Left + c.x(), r.Top + c.y(), r.Width(), r.Height()), 10000);
  return true;
}
