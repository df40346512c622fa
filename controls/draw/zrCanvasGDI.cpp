/*
 * Draws by changing and calling the platform canvas itself, so pen, brush, font and pen position
 * live there and not in this object. BeginDraw sets the clip and then copies those settings;
 * EndDraw drops the clip and puts them back, so the two must be paired around the drawing. The
 * base class's public calls settle fAntialiased before they reach the Do methods here, of which
 * only DoStretchDraw passes it on.
 */
#include "controls/draw/zrCanvasGDI.h"
#include "controls/draw/zrCanvasShared.h"

#include <cstring>

namespace {
std::unique_ptr<TZRCustomCanvas> Make(TCanvas* canvas, const TRect& r, bool mono) {
  return std::make_unique<TZRCanvasGDI>(canvas, r, mono);
}
bool NotAnimatable() {
  return false;
}
} // namespace

const TZRCanvasClassInfo TZRCanvasGDI::ClassInfo = {"TZRCanvasGDI", &Make, &NotAnimatable};

TZRCanvasGDI::TZRCanvasGDI(TCanvas* canvas, const TRect& targetRect, bool monochrome)
    : TZRCustomCanvas(canvas, targetRect, monochrome) {}

TPoint TZRCanvasGDI::GetPenPos() {
  return fCanvas->PenPos();
}
void TZRCanvasGDI::SetPenPos(TPoint value) {
  fCanvas->SetPenPos(value);
}

void TZRCanvasGDI::BeginDraw() {
  TZRCustomCanvas::BeginDraw();
  fRawBrush.Assign(fCanvas->Brush());
  fRawFont.Assign(fCanvas->Font());
  fRawPen.Assign(fCanvas->Pen());
  fRawPenPos = fCanvas->PenPos();
}

void TZRCanvasGDI::EndDraw() {
  TZRCustomCanvas::EndDraw();
  fCanvas->Brush().Assign(fRawBrush);
  fCanvas->Font().Assign(fRawFont);
  fCanvas->Pen().Assign(fRawPen);
  fCanvas->SetPenPos(fRawPenPos);
}

// Alpha is ignored, and in monochrome mode the pen is white whatever colour is asked for. Setting
// pmCopy keeps a pen mode left on the canvas from affecting the next line.
void TZRCanvasGDI::InitPenAlpha(TColor color, uint8_t, int width, TPenStyle style) {
  TPen& pen = fCanvas->Pen();
  pen.SetColor(fMonochrome ? clWhite : color);
  pen.SetStyle(style);
  pen.SetWidth(width);
  pen.SetMode(pmCopy);
}

void TZRCanvasGDI::InitBrushAlpha(TColor color, uint8_t) {
  fCanvas->Brush().SetColor(color);
  fCanvas->Brush().SetStyle(bsSolid);
}

void TZRCanvasGDI::DropBrush() {
  fCanvas->Brush().SetStyle(bsClear);
}

void TZRCanvasGDI::MoveTo(int x, int y) {
  fCanvas->MoveTo(x, y);
}

// Keeps colour and style in a single slot, then clears the brush for a line call. Pairs can't be
// nested: a second call before RestoreBrush would store bsClear and lose the real style.
void TZRCanvasGDI::SaveBrush() {
  fSavedBrush = {fCanvas->Brush().Color(), fCanvas->Brush().Style()};
  fCanvas->Brush().SetStyle(bsClear);
}

void TZRCanvasGDI::RestoreBrush() {
  TBrush b;
  b.SetColor(fSavedBrush.Color);
  b.SetStyle(fSavedBrush.Style);
  fCanvas->Brush().Assign(b);
}

void TZRCanvasGDI::DoLineTo(int x, int y) {
  SaveBrush();
  try {
    fCanvas->LineTo(x, y);
  } catch (...) {
    RestoreBrush();
    throw;
  }
  RestoreBrush();
}

void TZRCanvasGDI::DoPolyline(const TPoint* points, int high) {
  // high is the last index, not a count: four points arrive as 3 and go out as 3 + 1. Below 1
  // there is no segment, so the base class draws a dot for one point and nothing for none.
  if (high < 1) return TZRCustomCanvas::DoPolyline(points, high);
  SaveBrush();
  try {
    fCanvas->Polyline(points, high + 1);
  } catch (...) {
    RestoreBrush();
    throw;
  }
  RestoreBrush();
}

void TZRCanvasGDI::DoPolygon(const TPoint* points, int high) {
  if (high < 1) return TZRCustomCanvas::DoPolygon(points, high);
  fCanvas->Polygon(points, high + 1);
}

void TZRCanvasGDI::DoCircle(int x, int y, int r) {
  fCanvas->Ellipse(x - r, y - r, x + r, y + r);
}
void TZRCanvasGDI::DoEllipse(const TRect& rect) {
  fCanvas->Ellipse(rect);
}
void TZRCanvasGDI::DoRoundRect(int x1, int y1, int x2, int y2, int x3, int y3) {
  fCanvas->RoundRect(x1, y1, x2, y2, x3, y3);
}
void TZRCanvasGDI::Rectangle(const TRect& rect) {
  fCanvas->Rectangle(rect);
}
void TZRCanvasGDI::FillRect(const TRect& rect) {
  fCanvas->FillRect(rect);
}
void TZRCanvasGDI::FrameRect(const TRect& rect) {
  fCanvas->FrameRect(rect);
}
void TZRCanvasGDI::Draw(int x, int y, const TGraphic& graphic) {
  fCanvas->Draw(x, y, graphic);
}
void TZRCanvasGDI::DoStretchDraw(const TRect& rect, const TGraphic& graphic) {
  fCanvas->StretchDraw(rect, graphic, fAntialiased);
}

void TZRCanvasGDI::AssignFont(const TFont& font) {
  fCanvas->Font().Assign(font);
}

// Leaves the brush clear, so a caller that wants a filled shape afterwards has to set the brush
// again.
void TZRCanvasGDI::SetFont(int size, TColor color) {
  fCanvas->Font().SetSize(size);
  fCanvas->Font().SetColor(color);
  fCanvas->Brush().SetStyle(bsClear);
}

void TZRCanvasGDI::TextOut(int x, int y, const std::string& text) {
  fCanvas->TextOut(x, y, text);
}
void TZRCanvasGDI::TextRect(TRect& rect, std::string& text, TTextFormat textFormat) {
  fCanvas->TextRect(rect, text, textFormat);
}
void TZRCanvasGDI::TextRect(const TRect& rect, int x, int y, std::string& text) {
  fCanvas->TextRect(rect, x, y, text);
}
int TZRCanvasGDI::TextWidth(const std::string& text) {
  return fCanvas->TextWidth(text);
}
TSize TZRCanvasGDI::TextExtent(const std::string& text) {
  return fCanvas->TextExtent(text);
}

TSize TZRCanvasGDI::TextMetrics(TRect& rect, std::string& text, TTextFormat textFormat) {
  if (textFormat & tfComposited) TextRect(rect, text, textFormat);
  // Taken before DrawText, so the result carries this width even if DrawText changes rect; the
  // height is DrawText's return value.
  int width = rect.Width();
  int height = DrawText(*fCanvas, text, rect, TextFormatToDT(textFormat));
  if (textFormat & tfModifyString) {
    // The text may come back shortened and ended by a null while the std::string keeps its old
    // length: ten characters cut to "Abc" and a null are resized to 3 here.
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
  }
  return {width, height};
}

void TZRCanvasGDI::SetupRegion(const TRect& rect) {
  fRegion.Setup(*fCanvas, rect);
}

void TZRCanvasGDI::ResetRgn() {
  fRegion.Reset(*fCanvas);
}

void TZRCanvasGDI::IntersectClipRect(const TRect& rect) {
  fCanvas->IntersectClipRect(rect);
}

void TZRCanvasGDI::SelectClipRgn() {
  fRegion.Select(*fCanvas);
}
