/*
 * Renders shapes, images and text through the canvas's QPainter, using a pen, brush and font held
 * in the object. Shape calls that come through the base class set fAntialiased first, and G then
 * copies it to the painter; Rectangle, FrameRect, FillRect and the text calls are reached directly
 * and use the value as it stands. Outlines are shifted by half a pixel to run through pixel
 * centres, while plain fills and images stay on pixel corners. Choosing a font drops the brush, so
 * a fill colour has to be set after the font.
 */
#include "controls/draw/zrCanvasGDIPluse.h"
#include "controls/draw/zrCanvasShared.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVarLengthArray>

namespace {

std::unique_ptr<TZRCustomCanvas> Make(TCanvas* canvas, const TRect& r, bool mono) {
  return std::make_unique<TZRCanvasGDIPlus>(canvas, r, mono);
}
bool NotAnimatable() {
  return false;
}

// This back end's coordinates name pixel centres; Qt's name pixel corners.
QPointF C(double x, double y) {
  // Pixel (3, 4) becomes (3.5, 4.5), so a one-pixel pen covers that pixel instead of straddling
  // two.
  return {x + 0.5, y + 0.5};
}

// Normalised, and for outlines one pixel off the right and bottom: left, top, width, height.
QRectF Outline(const TRect& r, bool reduce) {
  // Swapped edges are accepted: {2, 3, 10, 8} and {10, 8, 2, 3} both give left 2, top 3, size 8 by
  // 5, or 7 by 4 when reduced.
  int l = std::min(r.Left, r.Right), rr = std::max(r.Left, r.Right);
  int t = std::min(r.Top, r.Bottom), b = std::max(r.Top, r.Bottom);
  if (reduce) --rr, --b;
  return QRectF(l, t, rr - l, b - t);
}

// Points are 1/72 inch, so at 96 pixels per inch 9 points give 12 pixels. The lower bound of 1 is
// there because Qt doesn't accept a pixel size of zero or less.
int PixelSize(int points) {
  return std::max(1, int(std::lround(points * double(PixelsPerInch) / 72.0)));
}

} // namespace

const TZRCanvasClassInfo TZRCanvasGDIPlus::ClassInfo = {"TZRCanvasGDIPlus", &Make, &NotAnimatable};

TZRCanvasGDIPlus::TZRCanvasGDIPlus(TCanvas* canvas, const TRect& targetRect, bool monochrome)
    : TZRCustomCanvas(canvas, targetRect, monochrome) {
  // Kept for SetFont, which takes no face name and returns to this one even after AssignFont has
  // chosen another.
  fParentFontName = canvas->Font().Name();
  InitPen(canvas->Pen().Color(), canvas->Pen().Width(), psSolid);
  InitBrush(canvas->Brush().Color());
  // Runs last and drops the brush through InitFont, so a new canvas fills nothing until
  // InitBrushAlpha is called.
  AssignFont(canvas->Font());
}

// Fetched anew for each drawing call, so the hint follows the current fAntialiased. The result can
// be null, and callers have to test it before drawing.
QPainter* TZRCanvasGDIPlus::G() {
  QPainter* p = fCanvas->Painter();
  if (p) {
    p->setRenderHint(QPainter::Antialiasing, fAntialiased);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  return p;
}

void TZRCanvasGDIPlus::InitPenAlpha(TColor color, uint8_t alpha, int width, TPenStyle style) {
  fPen = QPen(ToQColor(color, alpha));
  // Widths below 1 are raised to 1. Thin pens get square caps so that the end pixels are covered;
  // wider ones stop flat at the end point. A psClear pen comes out solid here, by the second
  // argument of ZRQtPenStyle.
  fPen.setWidthF(std::max(width, 1));
  fPen.setJoinStyle(Qt::SvgMiterJoin);
  fPen.setCapStyle(width <= 1 ? Qt::SquareCap : Qt::FlatCap);
  fPen.setStyle(ZRQtPenStyle(style, Qt::SolidLine));
}

void TZRCanvasGDIPlus::InitBrushAlpha(TColor color, uint8_t alpha) {
  fBrush = ToQColor(color, alpha);
  // Turns filling back on after DropBrush or a font change.
  fClearBrushStyle = false;
}

void TZRCanvasGDIPlus::FillAndOutline(const QPainterPath& path) {
  QPainter* p = G();
  if (!p) return;
  // The fill goes first so that the outline lies on top of it. A dropped brush skips the fill
  // only; the outline is still drawn.
  if (!fClearBrushStyle) p->fillPath(path, fBrush);
  p->strokePath(path, fPen);
}

void TZRCanvasGDIPlus::DoLineTo(int x, int y) {
  if (QPainter* p = G()) {
    p->setPen(fPen);
    p->drawLine(C(fPenPos.X, fPenPos.Y), C(x, y));
  }
  // Moves on even without a painter, so a chain of LineTo calls keeps its position.
  fPenPos = {x, y};
}

void TZRCanvasGDIPlus::DoPolyline(const TPoint* points, int high) {
  if (high < 1) return TZRCustomCanvas::DoPolyline(points, high);
  QPainter* p = G();
  if (!p) return;
  // Up to 64 points stay on the stack. The pen position isn't touched by a polyline.
  QVarLengthArray<QPointF, 64> pts(high + 1);
  for (int i = 0; i <= high; ++i)
    pts[i] = C(points[i].X, points[i].Y);
  p->setPen(fPen);
  p->drawPolyline(pts.data(), high + 1);
}

void TZRCanvasGDIPlus::DoPolygon(const TPoint* points, int high) {
  if (high < 1) return TZRCustomCanvas::DoPolygon(points, high);
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  path.moveTo(C(points[0].X, points[0].Y));
  for (int i = 1; i <= high; ++i)
    path.lineTo(C(points[i].X, points[i].Y));
  path.closeSubpath();
  FillAndOutline(path);
}

void TZRCanvasGDIPlus::DoCurve(const TPolyline& line) {
  // Count and the array size can differ, so the smaller one bounds the indexes used below.
  int count = std::min<int>(line.Count, int(line.Items.size()));
  if (line.Count < 2 || count < 2) return TZRCustomCanvas::DoCurve(line);
  QPainter* p = G();
  if (!p) return;
  // cardinal spline: each segment a cubic with control points a third of the tension along the
  // neighbours' chord
  const auto& pt = line.Items;
  // Clamping repeats the end points, which gives the first and last segments the neighbour they
  // lack.
  auto at = [&](int i) {
    i = std::clamp(i, 0, count - 1);
    return C(pt[size_t(i)].X, pt[size_t(i)].Y);
  };
  // With the tension of 0.5 this is 1/6. For (0, 0), (6, 0), (6, 6), leaving out the half-pixel
  // shift, the first segment has control points (1, 0) and (5, -1).
  const double t = fCurveTension / 3.0;
  QPainterPath path(at(0));
  for (int i = 0; i + 1 < count; ++i) {
    QPointF p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
    path.cubicTo(p1 + t * (p2 - p0), p2 - t * (p3 - p1), p2);
  }
  p->strokePath(path, fPen);
}

void TZRCanvasGDIPlus::DoCircle(int x, int y, int r) {
  QPainterPath path;
  // The right and bottom edges are exclusive: x = 10 and r = 5 run from 5.5 to 14.5, a width of 9
  // between pixel centres.
  path.addEllipse(QRectF(C(x - r, y - r), QSizeF(2 * r - 1, 2 * r - 1)));
  FillAndOutline(path);
}

void TZRCanvasGDIPlus::DoEllipse(const TRect& rect) {
  QPainterPath path;
  path.addEllipse(
      QRectF(C(rect.Left, rect.Top), QSizeF(rect.Right - 1 - rect.Left, rect.Bottom - 1 - rect.Top)));
  FillAndOutline(path);
}

void TZRCanvasGDIPlus::DoRoundRect(int x1, int y1, int x2, int y2, int x3, int y3) {
  QRectF r = Outline({x1, y1, x2, y2}, true);
  double left = r.left(), top = r.top(), right = r.right(), bottom = r.bottom();
  // x3 and y3 are the full width and height of the corner ellipse, so each radius is half of them.
  // They are held to the outline's size: {0, 0, 20, 10} with x3 = 30 gives w = 19, and the top and
  // bottom edges shrink to nothing.
  double w = std::min<double>(x3, r.width()), h = std::min<double>(y3, r.height());
  // arcs clockwise on screen, as the path is specified; Qt's angles run the other way
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  path.arcMoveTo(QRectF(left, top, w, h).translated(0.5, 0.5), -180);
  path.arcTo(QRectF(left, top, w, h).translated(0.5, 0.5), -180, -90);
  path.lineTo(C(right - w / 2, top));
  path.arcTo(QRectF(right - w, top, w, h).translated(0.5, 0.5), -270, -90);
  path.lineTo(C(right, bottom - h / 2));
  path.arcTo(QRectF(right - w, bottom - h, w, h).translated(0.5, 0.5), 0, -90);
  path.lineTo(C(left + w / 2, bottom));
  path.arcTo(QRectF(left, bottom - h, w, h).translated(0.5, 0.5), -90, -90);
  path.closeSubpath();
  FillAndOutline(path);
}

void TZRCanvasGDIPlus::Rectangle(const TRect& rect) {
  QPainter* p = G();
  if (!p) return;
  QRectF r = Outline(rect, true);
  double w = r.width(), h = r.height();
  if (w != 0 && h != 0) {
    // The fill isn't shifted: {0, 0, 10, 6} fills pixels 0 to 8 across, and a one-pixel outline
    // covers columns 0 and 9.
    if (!fClearBrushStyle) p->fillRect(r, fBrush);
    p->setPen(fPen);
    // Keeps drawRect from filling with a brush left on the painter.
    p->setBrush(Qt::NoBrush);
    p->drawRect(r.translated(0.5, 0.5));
    return;
  }
  // A rectangle one pixel wide or high is drawn as a line. One that is a single pixel both ways
  // would have no length, so it gets a short diagonal.
  if (w == 0 && h == 0) w = h = 1;
  p->setPen(fPen);
  p->drawLine(C(r.left(), r.top()), C(r.left() + w, r.top() + h));
}

void TZRCanvasGDIPlus::FrameRect(const TRect& rect) {
  QPainter* p = G();
  if (!p) return;
  // The frame takes the brush colour, not the pen's, and doesn't look at fClearBrushStyle, so it
  // is drawn after DropBrush too.
  QPen pen(fBrush);
  pen.setWidthF(1.0);
  pen.setCapStyle(Qt::SquareCap);
  pen.setJoinStyle(Qt::MiterJoin);
  p->setPen(pen);
  p->setBrush(Qt::NoBrush);
  QRectF r = Outline(rect, true);
  double w = r.width(), h = r.height();
  if (w != 0 && h != 0) {
    p->drawRect(r.translated(0.5, 0.5));
    return;
  }
  if (w == 0 && h == 0) w = h = 1;
  p->drawLine(C(r.left(), r.top()), C(r.left() + w, r.top() + h));
}

void TZRCanvasGDIPlus::FillRect(const TRect& rect) {
  if (fClearBrushStyle) return;
  // Not reduced, since there is no outline to cover the last row and column: {0, 0, 10, 6} fills
  // 10 by 6 pixels.
  if (QPainter* p = G()) p->fillRect(Outline(rect, false), fBrush);
}

void TZRCanvasGDIPlus::Draw(int x, int y, const TGraphic& graphic) {
  // The target has the graphic's own size, so StretchDraw leaves smoothing off and the pixels are
  // copied unscaled.
  StretchDraw({x, y, x + graphic.Width(), y + graphic.Height()}, graphic);
}

void TZRCanvasGDIPlus::DoStretchDraw(const TRect& rect, const TGraphic& graphic) {
  QPainter* p = G();
  if (!p || graphic.Empty()) return;
  p->setRenderHint(QPainter::SmoothPixmapTransform, fAntialiased);
  p->drawImage(QRectF(rect.Left, rect.Top, rect.Width(), rect.Height()), graphic.ToImage());
}

void TZRCanvasGDIPlus::InitFont(const std::string& face, int size, TColor color) {
  fFontBrush = ToQColor(color);
  fFont = QFont(QString::fromStdString(face));
  fFont.setPixelSize(PixelSize(size));
  fFont.setKerning(false);
  fFontSize = size;
  // Text is then drawn without a background unless a brush is set afterwards.
  DropBrush();
}

void TZRCanvasGDIPlus::AssignFont(const TFont& font) {
  InitFont(font.Name(), font.Size(), font.Color());
}

void TZRCanvasGDIPlus::SetFont(int size, TColor color) {
  InitFont(fParentFontName, size, color);
}

// Bits are taken from low to high, so where two flags set the same field the higher bit wins. Bits
// from 24 up are ignored.
TZRCanvasGDIPlus::TGPTextFormat TZRCanvasGDIPlus::ToGPTextFormat(TTextFormat tf) {
  int h = Qt::AlignLeft, v = Qt::AlignTop, flags = 0, hotkey = 0;
  TGPTextFormat f;
  for (int bit = 0; bit < 24; ++bit) {
    if (!(tf & (1u << bit))) continue;
    TTextFormat e = 1u << bit;
    if (e == tfBottom)
      v = Qt::AlignBottom;
    else if (e == tfCenter)
      h = Qt::AlignHCenter;
    else if (e == tfEndEllipsis)
      f.Trimming = 1;
    else if (e == tfPathEllipsis)
      f.Trimming = 3;
    else if (e == tfLeft)
      h = Qt::AlignLeft;
    else if (e == tfNoClip)
      flags |= Qt::TextDontClip;
    else if (e == tfNoPrefix)
      hotkey = 0;
    else if (e == tfRight)
      h = Qt::AlignRight;
    else if (e == tfSingleLine)
      f.NoWrap = true;
    else if (e == tfTop)
      v = Qt::AlignTop;
    else if (e == tfVerticalCenter) {
      // Vertical centring counts only for single-line text; otherwise v keeps its value.
      if (tf & tfSingleLine) v = Qt::AlignVCenter;
    } else if (e == tfWordBreak)
      f.Trimming = 2;
    else if (e == tfHidePrefix)
      hotkey = Qt::TextHideMnemonic;
    else if (e == tfPrefixOnly)
      hotkey = Qt::TextShowMnemonic;
    else if (e == tfWordEllipsis)
      f.Trimming = 4;
  }
  // Wrapping therefore remains only for tfWordBreak without tfSingleLine.
  if (!(tf & (tfWordBreak | tfSingleLine))) f.NoWrap = true;
  f.Flags = h | v | flags | hotkey | (f.NoWrap ? 0 : Qt::TextWordWrap);
  return f;
}

QString TZRCanvasGDIPlus::Shown(const std::string& text, const TGPTextFormat& f, double width) const {
  QString s = QString::fromUtf8(text);
  // Only unwrapped text with an ellipsis style is shortened. Style 3 loses its middle, as suits a
  // path; 1 and 4 lose the end. The caller's string stays as it was.
  if (!f.NoWrap || f.Trimming == 0 || f.Trimming == 2) return s;
  QFontMetricsF m(fFont);
  if (m.horizontalAdvance(s) <= width) return s;
  return m.elidedText(s, f.Trimming == 3 ? Qt::ElideMiddle : Qt::ElideRight, width);
}

void TZRCanvasGDIPlus::TextOut(int x, int y, const std::string& text) {
  QPainter* p = G();
  if (!p) return;
  QFontMetricsF m(fFont);
  p->setFont(fFont);
  p->setPen(fFontBrush);
  // y is the top of the text, but drawText wants the baseline, hence the ascent. The left padding
  // is a sixth of the pixel size: 2 pixels for a 12-pixel font.
  p->drawText(QPointF(x + fFont.pixelSize() / 6.0, y + m.ascent()), QString::fromUtf8(text));
}

void TZRCanvasGDIPlus::TextRect(TRect& rect, std::string& text, TTextFormat textFormat) {
  QPainter* p = G();
  if (!p) return;
  TGPTextFormat f = ToGPTextFormat(textFormat);
  QRectF layout(rect.Left, rect.Top, rect.Width(), rect.Height());
  const double dx = fFontSize / 4.5, dy = fFontSize / 6.0;
  // Shortened to the caller's width, before the layout is widened below.
  QString s = Shown(text, f, layout.width());
  QFontMetricsF m(fFont);
  if (!fClearBrushStyle) {
    // The background covers the measured text, not the whole rectangle, and is dy lower in height.
    QRectF box = m.boundingRect(layout, f.Flags, s);
    box.setHeight(box.height() - dy);
    p->fillRect(box, fBrush);
  }
  // setX keeps the right edge, so together with setWidth the layout grows by dx on both sides: at
  // 9 points dx is 2, and a width of 100 becomes 104.
  layout.setX(layout.x() - dx);
  layout.setWidth(layout.width() + dx);
  p->setFont(fFont);
  p->setPen(fFontBrush);
  // the library pads text by a sixth of the em on the left
  p->drawText(layout.translated(fFont.pixelSize() / 6.0, 0), f.Flags, s);
}

void TZRCanvasGDIPlus::TextRect(const TRect& rect, int x, int y, std::string& text) {
  FillRect(rect);
  QPainter* p = G();
  if (!p) return;
  QFontMetricsF m(fFont);
  // Keeps the narrower clip to this one text; restore brings back the painter's earlier clip, font
  // and pen.
  p->save();
  p->setClipRect(QRectF(rect.Left, rect.Top, rect.Width(), rect.Height()), Qt::IntersectClip);
  p->setFont(fFont);
  p->setPen(fFontBrush);
  // At 96 pixels per inch the two offsets cancel: 9 points give -2 and, from 12 pixels, +2.
  p->drawText(QPointF(x - fFontSize / 4.5 + fFont.pixelSize() / 6.0, y + m.ascent()),
              QString::fromUtf8(text));
  p->restore();
}

int TZRCanvasGDIPlus::TextWidth(const std::string& text) {
  return int(std::lround(QFontMetricsF(fFont).horizontalAdvance(QString::fromUtf8(text))));
}

TSize TZRCanvasGDIPlus::TextExtent(const std::string& text) {
  QFontMetricsF m(fFont);
  return {int(std::lround(m.horizontalAdvance(QString::fromUtf8(text)))), int(std::lround(m.height()))};
}

TSize TZRCanvasGDIPlus::TextMetrics(TRect& rect, std::string& text, TTextFormat textFormat) {
  TGPTextFormat f = ToGPTextFormat(textFormat);
  int width = rect.Width();
  // A negative width gives an empty size, and empty text keeps the width with height 0. Otherwise
  // the width returned is the rectangle's, not the text's.
  if (width < 0) return {0, 0};
  if (text.empty()) return {width, 0};
  QFontMetricsF m(fFont);
  int flags = f.Flags & ~(Qt::AlignVertical_Mask);
  // The height of 1e6 leaves wrapped text room to grow downwards, so the box shows its full
  // height. No painter is needed for measuring.
  QRectF box = m.boundingRect(QRectF(0, 0, width, 1e6), flags | Qt::AlignTop, Shown(text, f, width));
  return {width, int(std::lround(box.height()))};
}

void TZRCanvasGDIPlus::SetupRegion(const TRect& rect) {
  fRegion.Setup(*fCanvas, rect);
}

void TZRCanvasGDIPlus::ResetRgn() {
  fRegion.Reset(*fCanvas);
}

void TZRCanvasGDIPlus::IntersectClipRect(const TRect& rect) {
  fCanvas->IntersectClipRect(rect);
}

void TZRCanvasGDIPlus::SelectClipRgn() {
  fRegion.Select(*fCanvas);
}
