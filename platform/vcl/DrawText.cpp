/*
 * Lays text out in lines and then measures or paints them on a canvas. DrawText strips the prefix
 * marks, splits the text at line breaks, lets TLayout wrap and shorten the lines, and then either
 * writes the size into the rectangle or draws line by line. Every line remembers its offset in the
 * stripped text, which is how the underlined character is found again after wrapping. TLayout
 * measures with the canvas's own metrics by reference, so the canvas font must not change during a
 * call.
 */
#include "platform/vcl/DrawText.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "platform/vcl/Graphics.h"

namespace {

const QString kEllipsis = QStringLiteral("...");

struct TLine {
  QString Text;
  int Start = 0; // offset of Text in the processed string
  bool Modified = false;
};

class TLayout {
public:
  TLayout(const QFontMetricsF& m, uint32_t flags) : M(m), Flags(flags) {
    // Tab stops are eight average characters apart, so an average of 7 gives stops at 56, 112 and
    // so on. The fallback keeps the divisions by TabWidth away from zero.
    TabWidth = 8 * m.averageCharWidth();
    if (TabWidth <= 0) TabWidth = 8;
  }

  // Sums the pieces between tabs. After a piece the position moves to the next stop: with stops 56
  // apart, 60 goes to (1 + 1) * 56 = 112, and a piece ending exactly at 56 also goes to 112.
  double Width(const QString& s) const {
    if (!(Flags & DT_EXPANDTABS) || !s.contains(QLatin1Char('\t'))) return M.horizontalAdvance(s);
    double x = 0;
    qsizetype from = 0;
    for (;;) {
      qsizetype tab = s.indexOf(QLatin1Char('\t'), from);
      x += M.horizontalAdvance(s.mid(from, tab < 0 ? -1 : tab - from));
      if (tab < 0) return x;
      x = (std::floor(x / TabWidth) + 1) * TabWidth;
      from = tab + 1;
    }
  }

  // Steps through the tabs just as Width does; the two must change together or alignment and
  // underline drift from the drawn text. Stops count from the line's start x, not from the canvas
  // edge.
  void Draw(QPainter* p, double x, double baseline, const QString& s) const {
    if (!(Flags & DT_EXPANDTABS) || !s.contains(QLatin1Char('\t'))) {
      p->drawText(QPointF(x, baseline), s);
      return;
    }
    double cx = 0;
    qsizetype from = 0;
    for (;;) {
      qsizetype tab = s.indexOf(QLatin1Char('\t'), from);
      QString seg = s.mid(from, tab < 0 ? -1 : tab - from);
      p->drawText(QPointF(x + cx, baseline), seg);
      cx += M.horizontalAdvance(seg);
      if (tab < 0) return;
      cx = (std::floor(cx / TabWidth) + 1) * TabWidth;
      from = tab + 1;
    }
  }

  // Longest prefix (at least none) for which fits(prefix) holds; fits is monotone.
  template <class F> qsizetype Longest(qsizetype n, F fits) const {
    // Binary search. The middle is rounded up so that lo = mid makes progress when hi is lo + 1;
    // rounding down would loop forever.
    qsizetype lo = 0, hi = n;
    while (lo < hi) {
      qsizetype mid = (lo + hi + 1) / 2;
      if (fits(mid))
        lo = mid;
      else
        hi = mid - 1;
    }
    return lo;
  }

  // Cuts at any character. When not even one fits, the result is the bare ellipsis, which may
  // itself be wider than maxW.
  QString EndEllipsis(const QString& s, double maxW) const {
    qsizetype k = Longest(s.size(), [&](qsizetype n) { return Width(s.left(n) + kEllipsis) <= maxW; });
    return s.left(k) + kEllipsis;
  }

  // Cuts at the end of a word, so no space stands before the dots. If not even the first word
  // fits, it cuts inside the word through EndEllipsis.
  QString WordEllipsis(const QString& s, double maxW) const {
    qsizetype best = -1;
    for (qsizetype i = 1; i <= s.size(); ++i) {
      bool wordEnd = i == s.size() || s[i].isSpace();
      if (!wordEnd || s[i - 1].isSpace()) continue;
      if (Width(s.left(i) + kEllipsis) <= maxW)
        best = i;
      else
        break;
    }
    return best > 0 ? s.left(best) + kEllipsis : EndEllipsis(s, maxW);
  }

  // Shortens the directories and keeps the last part with its separator: "C:\docs\report.txt" may
  // become "C:\d...\report.txt". If the dots and the last part are already too wide, that
  // remainder is cut at its end instead.
  QString PathEllipsis(const QString& s, double maxW) const {
    qsizetype sep = std::max(s.lastIndexOf(QLatin1Char('\\')), s.lastIndexOf(QLatin1Char('/')));
    if (sep < 0) return EndEllipsis(s, maxW);
    QString head = s.left(sep), tail = s.mid(sep);
    if (Width(kEllipsis + tail) > maxW) return EndEllipsis(kEllipsis + tail, maxW);
    qsizetype k =
        Longest(head.size(), [&](qsizetype n) { return Width(head.left(n) + kEllipsis + tail) <= maxW; });
    return head.left(k) + kEllipsis + tail;
  }

  // Greedy word wrap of one paragraph.
  void Wrap(const QString& para, int start, double maxW, std::vector<TLine>& out) const {
    qsizetype pos = 0;
    const qsizetype n = para.size();
    // An empty paragraph still yields a line, so blank lines keep their height.
    if (n == 0) {
      out.push_back({QString(), start});
      return;
    }
    while (pos < n) {
      qsizetype end = pos, lastBreak = -1;
      while (end < n) {
        if (para[end].isSpace()) lastBreak = end;
        // A space never ends the scan, so spaces may hang over the right edge; they are trimmed
        // below. In "ab cd" with room for "ab c", the scan stops at d, lastBreak is 2, the line is
        // "ab" and the next one starts at 3.
        if (Width(para.mid(pos, end - pos + 1)) > maxW && !(para[end].isSpace())) break;
        ++end;
      }
      if (end >= n) {
        out.push_back({para.mid(pos), int(start + pos)});
        return;
      }
      qsizetype cut;
      if (lastBreak >= pos)
        cut = lastBreak;
      else if (Flags & DT_EDITCONTROL)
        cut = std::max(end, pos + 1);
      else {
        // a word longer than the line stays whole
        cut = end;
        while (cut < n && !para[cut].isSpace())
          ++cut;
      }
      QString line = para.mid(pos, cut - pos);
      while (line.size() && line.back().isSpace())
        line.chop(1);
      out.push_back({line, int(start + pos)});
      pos = cut;
      // Spaces at the break belong to neither line. Start is taken from pos after this skip, so it
      // still points at the first character shown.
      while (pos < n && para[pos].isSpace())
        ++pos;
    }
  }

  const QFontMetricsF& M;
  uint32_t Flags;
  double TabWidth;
};

} // namespace

// The index into map is the bit number of the tf constant, so the order of the table must follow
// those constants. Bit 23, tfComposited, lies beyond the loop and is dropped.
uint32_t TextFormatToDT(TTextFormat f) {
  static const uint32_t map[23] = {
      DT_BOTTOM,        DT_CALCRECT,   DT_CENTER,          DT_EDITCONTROL, DT_END_ELLIPSIS,
      DT_PATH_ELLIPSIS, DT_EXPANDTABS, DT_EXTERNALLEADING, DT_LEFT,        DT_MODIFYSTRING,
      DT_NOCLIP,        DT_NOPREFIX,   DT_RIGHT,           DT_RTLREADING,  DT_SINGLELINE,
      DT_TOP,           DT_VCENTER,    DT_WORDBREAK,       DT_HIDEPREFIX,  DT_NOFULLWIDTHCHARBREAK,
      DT_PREFIXONLY,    DT_TABSTOP,    DT_WORD_ELLIPSIS};
  uint32_t dt = 0;
  for (int i = 0; i < 23; ++i)
    if (f & (1u << i)) dt |= map[i];
  return dt;
}

int DrawText(TCanvas& canvas, std::string& text, TRect& rect, uint32_t flags) {
  const QFontMetricsF& m = canvas.Metrics();
  TLayout lay(m, flags);
  QString src = QString::fromUtf8(text);
  if (flags & DT_SINGLELINE) src.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));

  // prefix characters: "&x" underlines x, "&&" is one "&"
  QString s;
  // Index in s, not in src, of the character to underline; the last mark wins. "Save && &Exit"
  // becomes "Save & Exit" with hot 7. A lone "&" at the very end is dropped.
  qsizetype hot = -1;
  if (flags & DT_NOPREFIX)
    s = src;
  else {
    s.reserve(src.size());
    for (qsizetype i = 0; i < src.size(); ++i) {
      if (src[i] != QLatin1Char('&')) {
        s += src[i];
        continue;
      }
      if (i + 1 >= src.size()) break;
      if (src[i + 1] == QLatin1Char('&')) {
        s += QLatin1Char('&');
        ++i;
      } else
        hot = s.size();
    }
    if (flags & DT_HIDEPREFIX) hot = -1;
  }

  // Subtracting 0.01 before rounding up keeps a height such as 17.004 at 17 instead of 18.
  const int lineH =
      int(std::ceil(m.height() - 0.01)) + ((flags & DT_EXTERNALLEADING) ? int(std::lround(m.leading())) : 0);
  const double maxW = rect.Width();
  std::vector<TLine> lines;
  if (flags & DT_SINGLELINE)
    lines.push_back({s, 0});
  else {
    qsizetype from = 0;
    for (;;) {
      qsizetype br = from;
      while (br < s.size() && s[br] != QLatin1Char('\n') && s[br] != QLatin1Char('\r'))
        ++br;
      QString para = s.mid(from, br - from);
      if (flags & DT_WORDBREAK)
        lay.Wrap(para, int(from), maxW, lines);
      else
        lines.push_back({para, int(from)});
      if (br >= s.size()) break;
      from = br + 1;
      // CR LF counts as one break, a lone CR or LF as one too. Text that ends in a break gets an
      // empty last line.
      if (s[br] == QLatin1Char('\r') && from < s.size() && s[from] == QLatin1Char('\n')) ++from;
    }
  }

  const uint32_t ellipsis = flags & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS);
  if (ellipsis) {
    for (auto& l : lines) {
      if (lay.Width(l.Text) <= maxW) continue;
      l.Text = (flags & DT_PATH_ELLIPSIS)  ? lay.PathEllipsis(l.Text, maxW)
               : (flags & DT_END_ELLIPSIS) ? lay.EndEllipsis(l.Text, maxW)
                                           : lay.WordEllipsis(l.Text, maxW);
      l.Modified = true;
    }
    if ((flags & DT_MODIFYSTRING) && lines.size() == 1 && lines[0].Modified)
      text = lines[0].Text.toStdString();
  }

  if (s.isEmpty()) {
    if (flags & DT_CALCRECT) rect.Right = rect.Left, rect.Bottom = rect.Top;
    return 0;
  }
  const int totalH = int(lines.size()) * lineH;
  // Measuring returns before a painter is asked for, so it also works on a canvas without a
  // device.
  if (flags & DT_CALCRECT) {
    double w = 0;
    for (auto& l : lines)
      w = std::max(w, lay.Width(l.Text));
    rect.Right = rect.Left + int(std::ceil(w - 0.01));
    rect.Bottom = rect.Top + totalH;
    return totalH;
  }

  int y = rect.Top;
  if (flags & DT_SINGLELINE) {
    if (flags & DT_VCENTER)
      y = rect.Top + (rect.Height() - lineH) / 2;
    else if (flags & DT_BOTTOM)
      y = rect.Bottom - lineH;
  }
  const int result =
      (flags & DT_SINGLELINE) && (flags & (DT_VCENTER | DT_BOTTOM)) ? y - rect.Top + lineH : totalH;

  QPainter* p = canvas.PrepareText();
  if (!p) return result;
  const QRectF box(rect.Left, rect.Top, rect.Width(), rect.Height());
  bool clip = false;
  if (!(flags & DT_NOCLIP)) {
    double widest = 0;
    for (auto& l : lines)
      widest = std::max(widest, lay.Width(l.Text));
    // The clip is set just when something would stick out, which spares the save and restore for
    // text that fits.
    clip = widest > maxW || y < rect.Top || y + totalH > rect.Bottom;
  }
  if (clip) {
    p->save();
    p->setClipRect(box, Qt::IntersectClip);
  }
  if (flags & DT_RTLREADING) p->setLayoutDirection(Qt::RightToLeft);
  const QColor textColor = ToQColor(canvas.Font().Color());
  for (auto& l : lines) {
    double lw = lay.Width(l.Text);
    double x = rect.Left;
    if (flags & DT_CENTER)
      x = rect.Left + std::floor((maxW - lw) / 2);
    else if (flags & DT_RIGHT)
      x = rect.Right - lw;
    if (!(flags & DT_PREFIXONLY)) {
      canvas.FillOpaque(p, QRectF(x, y, lw, lineH));
      lay.Draw(p, x, y + m.ascent(), l.Text);
    }
    // In a shortened line the offsets may no longer match the characters, so it gets no underline.
    if (hot >= l.Start && hot < l.Start + l.Text.size() && !l.Modified) {
      qsizetype at = hot - l.Start;
      double ux = x + lay.Width(l.Text.left(at));
      double uw = m.horizontalAdvance(l.Text.mid(at, 1));
      double uy = std::floor(y + m.ascent() + m.underlinePos());
      p->fillRect(QRectF(ux, uy, uw, std::max(1.0, std::round(m.lineWidth()))), textColor);
    }
    y += lineH;
  }
  // The canvas keeps its painter between calls, so the direction has to be put back for later
  // text.
  if (flags & DT_RTLREADING) p->setLayoutDirection(Qt::LeftToRight);
  if (clip) p->restore();
  return result;
}
