/*
 * Implements a custom canvas's drawing calls with QPainter. The constructor copies pen, brush,
 * font and pen position from the platform canvas, and drawing then works from those copies.
 * Painting methods get their target from G(), which is the open layer's painter or else the
 * canvas's own, and skip painting when it is null. Clips go to the platform canvas through Clip(),
 * which remembers the rectangle so that the next one can narrow it. PushLayer() redirects painting
 * into an image until the matching PopLayer() blends it back.
 */
#include "controls/draw/zrCanvasD2D.h"
#include "controls/draw/zrCanvasShared.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVarLengthArray>

#include "platform/rtl/Exception.h"

namespace {

std::unique_ptr<TZRCustomCanvas> Make(TCanvas* canvas, const TRect& r, bool mono) {
  return std::make_unique<TZRCanvasD2D>(canvas, r, mono);
}
bool IsAnimatable() {
  return true;
}

// Corners may come in either order: (10, 8)-(2, 3) gives left 2, top 3, width 8, height 5.
QRectF Box(int x1, int y1, int x2, int y2) {
  return QRectF(std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1));
}

// A one-pixel stroke inside the box, so outlines cover the same pixels as the platform's.
QRectF StrokeBox(const QRectF& r) {
  // With a one-pixel pen, a box from 0 to 10 is stroked along 0.5 to 9.5, so the ink covers pixels
  // 0 to 9 and stays inside.
  return r.adjusted(0.5, 0.5, -0.5, -0.5);
}

// Vertical alignment counts only for single-line text; other text starts at the top. Single line
// also wins over word break when both are given.
int QtTextFlags(TTextFormat f) {
  int flags = 0;
  flags |= (f & tfCenter) ? Qt::AlignHCenter : (f & tfRight) ? Qt::AlignRight : Qt::AlignLeft;
  if (f & tfSingleLine)
    flags |= (f & tfVerticalCenter) ? Qt::AlignVCenter : (f & tfBottom) ? Qt::AlignBottom : Qt::AlignTop;
  else
    flags |= Qt::AlignTop;
  if ((f & tfWordBreak) && !(f & tfSingleLine)) flags |= Qt::TextWordWrap;
  if (f & tfSingleLine) flags |= Qt::TextSingleLine;
  if (f & tfNoClip) flags |= Qt::TextDontClip;
  if (f & tfExpandTabs) flags |= Qt::TextExpandTabs;
  // Prefix handling is on unless tfNoPrefix is set, so by default "&" underlines the next letter
  // instead of being printed.
  if (!(f & tfNoPrefix)) flags |= (f & tfHidePrefix) ? Qt::TextHideMnemonic : Qt::TextShowMnemonic;
  return flags;
}

// The text without prefix characters; hot is the position of the letter after a single "&" (-1: none).
QString DisplayText(const QString& s, qsizetype& hot) {
  QString out;
  hot = -1;
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i] != QLatin1Char('&')) {
      out += s[i];
      continue;
    }
    // A lone "&" at the end is dropped. Otherwise "&File" gives "File" with hot 0, while "A&&B"
    // gives "A&B" and leaves hot at -1.
    if (i + 1 >= s.size()) break;
    // The position is taken before the letter is appended, so it indexes the output and not the
    // input. With several prefixes the last one wins.
    if (s[i + 1] != QLatin1Char('&')) hot = out.size();
    out += s[++i];
  }
  return out;
}

} // namespace

const TZRCanvasClassInfo TZRCanvasD2D::ClassInfo = {"TZRCanvasD2D", &Make, &IsAnimatable};

TZRCanvasD2D::TZRCanvasD2D(TCanvas* canvas, const TRect& targetRect, bool monochrome)
    : TZRCustomCanvas(canvas, targetRect, monochrome) {
  fPen = QPen(ToQColor(canvas->Pen().Color()));
  // Qt treats width 0 as a cosmetic pen that ignores scaling, so the width is kept at 1 or more.
  fPen.setWidth(std::max(canvas->Pen().Width(), 1));
  fBrush = ToQColor(canvas->Brush().Color());
  fBrushClear = canvas->Brush().Style() == bsClear;
  fFont = canvas->Font().ToQFont();
  fFontColor = ToQColor(monochrome ? clBlack : canvas->Font().Color());
  fPenPos = canvas->PenPos();
}

// A layer still open is blended onto the canvas here. The skipped count is zeroed first, because
// PopLayer() would otherwise only decrement it and the layer's content would be lost.
TZRCanvasD2D::~TZRCanvasD2D() {
  if (fLayer) {
    fSkippedLayers = 0;
    PopLayer();
  }
}

// Fetch the painter anew for each operation: the target changes with PushLayer() and PopLayer(),
// and the hint and composition mode are set again on each fetch. The result can be null.
QPainter* TZRCanvasD2D::G() {
  QPainter* p = fLayer ? fLayer->Painter.get() : fCanvas->Painter();
  if (p) {
    p->setRenderHint(QPainter::Antialiasing, fAntialiased);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  return p;
}

void TZRCanvasD2D::BeginDraw() {
  TZRCustomCanvas::BeginDraw();
}

void TZRCanvasD2D::EndDraw() {
  TZRCustomCanvas::EndDraw();
}

void TZRCanvasD2D::InitPenAlpha(TColor color, uint8_t alpha, int width, TPenStyle style) {
  fPen = QPen(ToQColor(color, alpha));
  fPen.setWidth(std::max(width, 1));
  // Flat caps end a wide line exactly at its end points; Qt's default square cap would extend it
  // by half the pen width.
  fPen.setCapStyle(Qt::FlatCap);
  fPen.setStyle(ZRQtPenStyle(style, Qt::NoPen));
}

void TZRCanvasD2D::InitBrushAlpha(TColor color, uint8_t alpha) {
  fBrush = ToQColor(color, alpha);
  fBrushClear = false;
}

// Fills before stroking so that the outline stays on top of the fill. A cleared brush leaves just
// the outline.
void TZRCanvasD2D::Shape(const QPainterPath& path, bool fill) {
  QPainter* p = G();
  if (!p) return;
  if (fill && !fBrushClear) p->fillPath(path, fBrush);
  p->strokePath(path, fPen);
}

void TZRCanvasD2D::DoLineTo(int x, int y) {
  if (QPainter* p = G()) {
    p->setPen(fPen);
    // Integer coordinates name pixels, so half a pixel is added to run the line through their
    // centres: x = 3 becomes 3.5.
    p->drawLine(QPointF(fPenPos.X + 0.5, fPenPos.Y + 0.5), QPointF(x + 0.5, y + 0.5));
  }
  // The position moves even without a painter, so a following line still starts at the right
  // point.
  fPenPos = {x, y};
}

void TZRCanvasD2D::DoPolyline(const TPoint* points, int high) {
  // high is the index of the last point, not the count, so a line needs at least 1. Smaller values
  // go to the base class.
  if (high < 1) return TZRCustomCanvas::DoPolyline(points, high);
  QPainter* p = G();
  if (!p) return;
  QVarLengthArray<QPointF, 64> pts(high + 1);
  for (int i = 0; i <= high; ++i)
    pts[i] = QPointF(points[i].X + 0.5, points[i].Y + 0.5);
  p->setPen(fPen);
  p->drawPolyline(pts.data(), high + 1);
}

void TZRCanvasD2D::DoPolygon(const TPoint* points, int high) {
  if (high < 1) return TZRCustomCanvas::DoPolygon(points, high);
  QPainterPath path;
  path.moveTo(points[0].X + 0.5, points[0].Y + 0.5);
  for (int i = 1; i <= high; ++i)
    path.lineTo(points[i].X + 0.5, points[i].Y + 0.5);
  path.closeSubpath();
  Shape(path, true);
}

void TZRCanvasD2D::DoCircle(int x, int y, int r) {
  QPainterPath path;
  path.addEllipse(StrokeBox(Box(x - r, y - r, x + r, y + r)));
  Shape(path, true);
}

void TZRCanvasD2D::DoEllipse(const TRect& rect) {
  QPainterPath path;
  path.addEllipse(StrokeBox(Box(rect.Left, rect.Top, rect.Right, rect.Bottom)));
  Shape(path, true);
}

void TZRCanvasD2D::DoRoundRect(int x1, int y1, int x2, int y2, int x3, int y3) {
  QRectF r = StrokeBox(Box(x1, y1, x2, y2));
  QPainterPath path;
  // x3 and y3 are full corner diameters, hence the halving, and each radius is limited to half the
  // stroked box. For a box 20 wide, x3 = 30 asks for 15 but gets 9.5, half of 19.
  path.addRoundedRect(r, std::min(std::abs(x3) / 2.0, r.width() / 2),
                      std::min(std::abs(y3) / 2.0, r.height() / 2));
  Shape(path, true);
}

void TZRCanvasD2D::Rectangle(const TRect& rect) {
  QPainter* p = G();
  if (!p) return;
  QRectF r = Box(rect.Left, rect.Top, rect.Right, rect.Bottom);
  if (r.isEmpty()) return;
  if (!fBrushClear) p->fillRect(r, fBrush);
  p->setPen(fPen);
  p->setBrush(Qt::NoBrush);
  p->drawRect(StrokeBox(r));
}

// The frame takes the brush colour, not the pen's, and is drawn one pixel wide even when the brush
// is cleared.
void TZRCanvasD2D::FrameRect(const TRect& rect) {
  QPainter* p = G();
  if (!p) return;
  QRectF r = Box(rect.Left, rect.Top, rect.Right, rect.Bottom);
  if (r.isEmpty()) return;
  QPen pen(fBrush);
  pen.setWidth(1);
  p->setPen(pen);
  p->setBrush(Qt::NoBrush);
  p->drawRect(StrokeBox(r));
}

void TZRCanvasD2D::FillRect(const TRect& rect) {
  if (fBrushClear) return;
  if (QPainter* p = G()) p->fillRect(Box(rect.Left, rect.Top, rect.Right, rect.Bottom), fBrush);
}

void TZRCanvasD2D::Draw(int x, int y, const TGraphic& graphic) {
  if (QPainter* p = G()) p->drawImage(QPoint(x, y), graphic.ToImage());
}

void TZRCanvasD2D::DoStretchDraw(const TRect& rect, const TGraphic& graphic) {
  QPainter* p = G();
  if (!p || graphic.Empty()) return;
  // Smooth scaling follows the antialiasing setting; without it Qt picks nearest pixels.
  p->setRenderHint(QPainter::SmoothPixmapTransform, fAntialiased);
  p->drawImage(Box(rect.Left, rect.Top, rect.Right, rect.Bottom), graphic.ToImage());
}

void TZRCanvasD2D::AssignFont(const TFont& font) {
  fFontColor = ToQColor(fMonochrome ? clBlack : font.Color());
  // face and size only: the style stays the canvas's own
  QFont f(QString::fromStdString(font.Name()));
  f.setPixelSize(font.ToQFont().pixelSize());
  f.setKerning(false);
  // The QFont is built from Qt's defaults, with just face, pixel size and kerning set, and
  // replaces the former font entirely.
  fFont = f;
}

void TZRCanvasD2D::SetFont(int size, TColor color) {
  // Converts points to pixels: size 9 at 96 pixels per inch gives 12. The minimum of 1 is needed
  // because Qt rejects a pixel size of 0 or less.
  fFont.setPixelSize(std::max(1, int(std::lround(size * double(PixelsPerInch) / 72.0))));
  fFontColor = ToQColor(fMonochrome ? clBlack : color);
  // Text drawn after this call gets no background until InitBrushAlpha() sets a brush again.
  fBrushClear = true;
}

void TZRCanvasD2D::TextOut(int x, int y, const std::string& text) {
  QPainter* p = G();
  if (!p) return;
  QFontMetricsF m(fFont);
  QString s = QString::fromUtf8(text);
  if (!fBrushClear) p->fillRect(QRectF(x, y, m.horizontalAdvance(s), m.height()), fBrush);
  p->setFont(fFont);
  p->setPen(fFontColor);
  // Qt places text by its baseline, while y is the top of the line, so the ascent is added.
  p->drawText(QPointF(x, y + m.ascent()), s);
}

void TZRCanvasD2D::TextRect(TRect& rect, std::string& text, TTextFormat textFormat) {
  QFontMetricsF m(fFont);
  int flags = QtTextFlags(textFormat);
  QString s = QString::fromUtf8(text);
  QRectF box(rect.Left, rect.Top, rect.Width(), rect.Height());
  // Shortening happens before measuring, so tfCalcRect reports the size of the shortened text. The
  // caller's string changes only if tfModifyString is set and the text was too wide.
  if ((textFormat & (tfEndEllipsis | tfPathEllipsis | tfWordEllipsis)) && !(flags & Qt::TextWordWrap) &&
      m.horizontalAdvance(s) > box.width()) {
    s = m.elidedText(s, (textFormat & tfPathEllipsis) ? Qt::ElideMiddle : Qt::ElideRight, box.width(), flags);
    if (textFormat & tfModifyString) text = s.toStdString();
  }
  // Measuring needs no painter. Left, top and the wrapping width come from rect, and only Right
  // and Bottom are rewritten.
  if (textFormat & tfCalcRect) {
    QRectF b =
        m.boundingRect(QRectF(box.left(), box.top(), box.width(), 1e6), flags & ~Qt::AlignVertical_Mask, s);
    // The 0.01 absorbs rounding noise: a width of 12.005 stays 12, while 12.3 becomes 13.
    rect.Right = rect.Left + int(std::ceil(b.width() - 0.01));
    rect.Bottom = rect.Top + int(std::ceil(b.height() - 0.01));
    return;
  }
  QPainter* p = G();
  if (!p) return;
  if (!fBrushClear) p->fillRect(m.boundingRect(box, flags, s).intersected(box), fBrush);
  p->setFont(fFont);
  p->setPen(fFontColor);
  p->drawText(box, flags, s);
}

void TZRCanvasD2D::TextRect(const TRect& rect, int x, int y, std::string& text) {
  QPainter* p = G();
  if (!p) return;
  QRectF box(rect.Left, rect.Top, rect.Width(), rect.Height());
  if (!fBrushClear) p->fillRect(box, fBrush);
  QFontMetricsF m(fFont);
  // Save and restore keep the narrowed clip, font and pen from leaking into later drawing.
  p->save();
  p->setClipRect(box, Qt::IntersectClip);
  p->setFont(fFont);
  p->setPen(fFontColor);
  p->drawText(QPointF(x, y + m.ascent()), QString::fromUtf8(text));
  p->restore();
}

int TZRCanvasD2D::TextWidth(const std::string& text) {
  return int(std::ceil(QFontMetricsF(fFont).horizontalAdvance(QString::fromUtf8(text)) - 0.01));
}

TSize TZRCanvasD2D::TextExtent(const std::string& text) {
  QFontMetricsF m(fFont);
  return {TextWidth(text), int(std::ceil(m.height() - 0.01))};
}

// Only the height is measured; the returned width is the rectangle's own. Empty text has height 0.
TSize TZRCanvasD2D::TextMetrics(TRect& rect, std::string& text, TTextFormat textFormat) {
  if (text.empty()) return {rect.Width(), 0};
  QString s = QString::fromUtf8(text);
  qsizetype hot = -1;
  QString shown = (textFormat & tfNoPrefix) ? s : DisplayText(s, hot);
  double left = rect.Left, right = std::max(rect.Left, rect.Right);
  double maxW = right - left;
  QFont f = fFont;
  int flags = (textFormat & tfCenter)  ? Qt::AlignHCenter
              : (textFormat & tfRight) ? Qt::AlignRight
                                       : Qt::AlignLeft;
  if ((textFormat & tfWordBreak) && !(textFormat & tfSingleLine)) flags |= Qt::TextWordWrap;
  QFontMetricsF m(f);
  // line heights add up whatever the rectangle's height
  QRectF b = m.boundingRect(QRectF(0, 0, maxW, 1e6), flags | Qt::AlignTop, shown);
  return {rect.Width(), int(std::lround(b.height()))};
}

// Replaces the current clip instead of adding to it. With force, even an empty rect is installed
// and hides everything; without force, an empty rect means no clip.
void TZRCanvasD2D::Clip(const TRect& rect, bool force) {
  fClipCount = 0;
  fIntersectClipped = false;
  fCanvas->SelectClipRgn(nullptr);
  if (force || !rect.IsEmpty()) {
    TRect r = rect;
    TPoint org = fCanvas->ViewportOrg();
    // The platform clip is offset by the viewport origin, while fIntersectClip keeps the caller's
    // coordinates so that later intersections compare like with like.
    OffsetRect(r, org.X, org.Y);
    fCanvas->SelectClipRect(r);
    ++fClipCount;
    fIntersectClip = rect;
    fIntersectClipped = true;
  }
}

void TZRCanvasD2D::SetupRegion(const TRect& rect) {
  fCurrentClip = rect;
  fCurrentClipped = true;
  Clip(rect, true);
}

void TZRCanvasD2D::ResetRgn() {
  fCurrentClip = {};
  fCurrentClipped = false;
  Clip({}, false);
}

// Successive calls keep narrowing, since Clip() stores each result: 0-100, then 20-150, then 10-50
// leaves 20-50. SelectClipRgn() goes back to the region from SetupRegion().
void TZRCanvasD2D::IntersectClipRect(const TRect& rect) {
  TRect r = rect;
  if (fIntersectClipped)
    IntersectRect(r, rect, fIntersectClip);
  else if (fCurrentClipped)
    IntersectRect(r, rect, fCurrentClip);
  Clip(r, true);
}

void TZRCanvasD2D::SelectClipRgn() {
  Clip(fCurrentClip, fCurrentClipped);
}

void TZRCanvasD2D::PushLayer(const TRect& rect, double opacity) {
  if (fLayer) {
    ++fSkippedLayers;
    return;
  }
  auto layer = std::make_unique<TLayer>();
  // One spare pixel on each side keeps antialiased edges: left 10 and width 20 give an image
  // starting at 9, 22 wide.
  layer->Bounds = QRect(rect.Left - 1, rect.Top - 1, rect.Width() + 2, rect.Height() + 2);
  layer->Opacity = opacity;
  layer->Image = QImage(std::max(layer->Bounds.width(), 1), std::max(layer->Bounds.height(), 1),
                        QImage::Format_ARGB32_Premultiplied);
  layer->Image.fill(Qt::transparent);
  layer->Painter = std::make_unique<QPainter>(&layer->Image);
  // Shifts the origin so that callers draw in the same coordinates as on the canvas.
  layer->Painter->translate(-layer->Bounds.left(), -layer->Bounds.top());
  fLayer = std::move(layer);
}

void TZRCanvasD2D::PopLayer() {
  // Skipped pushes are paid off first, so the real layer closes only at the pop matching its own
  // push.
  if (fSkippedLayers > 0) {
    --fSkippedLayers;
    return;
  }
  if (!fLayer) return;
  // Emptying fLayer before calling G() makes it return the canvas's painter; otherwise the layer
  // would be drawn into itself.
  std::unique_ptr<TLayer> layer = std::move(fLayer);
  layer->Painter->end();
  if (QPainter* p = G()) {
    p->setOpacity(layer->Opacity);
    p->drawImage(layer->Bounds.topLeft(), layer->Image);
    p->setOpacity(1.0);
  }
}
