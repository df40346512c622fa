/*
 * Gives the canvas back ends their common front and picks the one in use. Public shape calls set
 * antialiasing for their own duration and then call a virtual Do method, which a back end
 * overrides; operations without a fallback raise EAbstractError. BeginDraw and EndDraw put the
 * clip on and take it off through virtual calls. InitializeZRDrawing settles the back end in
 * gClass, and CreateZRCanvas reads it for each new canvas.
 */
#include "controls/draw/zrDrawing.h"

#include "controls/draw/zrCanvasD2D.h"
#include "controls/draw/zrCanvasGDI.h"
#include "controls/draw/zrCanvasGDIPluse.h"
#include "platform/rtl/Process.h"
#include "platform/rtl/RtlString.h"

namespace {

// Being noreturn, it lets the stubs with a result type end without a return statement.
[[noreturn]] void Abstract() {
  throw EAbstractError("Abstract Error");
}

// Turns antialiasing off when the drawing call leaves, also by an exception.
class TAntialiasGuard {
public:
  TAntialiasGuard(TZRCustomCanvas& c, bool on) : fCanvas(c) { fCanvas.SetAntialiased(on); }
  // Sets false rather than the earlier value, so after a nested call, such as DoPolyline to
  // Circle, the outer call goes on unsmoothed.
  ~TAntialiasGuard() { fCanvas.SetAntialiased(false); }

private:
  TZRCustomCanvas& fCanvas;
};

// Plain GDI serves until InitGraphicsKind is called. Class and caption have to change together, as
// callers read them separately.
TZRCanvasClass gClass = &TZRCanvasGDI::ClassInfo;
std::string gCaption = "GDI";
bool gD2DSupported = true;

} // namespace

TZRCustomCanvas::TZRCustomCanvas(TCanvas* canvas, const TRect& targetRect, bool monochrome)
    : fTargetRect(targetRect), fMonochrome(monochrome), fCanvas(canvas) {}

void TZRCustomCanvas::DoSetAntialiased(bool) {}
void TZRCustomCanvas::DoCircle(int, int, int) {}
void TZRCustomCanvas::DoEllipse(const TRect&) {}
// Back ends without splines get straight segments through the same points.
void TZRCustomCanvas::DoCurve(const TPolyline& line) {
  Polyline(line);
}
void TZRCustomCanvas::DoLineTo(int, int) {}
void TZRCustomCanvas::DoPolyline(const TPoint* points, int high) {
  // One point has no segment and becomes a circle of radius 1. An empty list arrives as -1 and
  // draws nothing, so points isn't read.
  if (high == 0) Circle(points[0].X, points[0].Y, 1);
}
void TZRCustomCanvas::DoPolygon(const TPoint* points, int high) {
  if (high == 0) Circle(points[0].X, points[0].Y, 1);
}
void TZRCustomCanvas::DoRoundRect(int, int, int, int, int, int) {}
void TZRCustomCanvas::DoStretchDraw(const TRect&, const TGraphic&) {}

TPoint TZRCustomCanvas::GetPenPos() {
  Abstract();
}
void TZRCustomCanvas::SetPenPos(TPoint) {
  Abstract();
}
void TZRCustomCanvas::BeginDraw() {
  SetupRegion(fTargetRect);
}
void TZRCustomCanvas::EndDraw() {
  ResetRgn();
}
void TZRCustomCanvas::InitPenAlpha(TColor, uint8_t, int, TPenStyle) {
  Abstract();
}
void TZRCustomCanvas::InitBrushAlpha(TColor, uint8_t) {
  Abstract();
}
void TZRCustomCanvas::DropBrush() {
  Abstract();
}
void TZRCustomCanvas::MoveTo(int, int) {
  Abstract();
}
void TZRCustomCanvas::Rectangle(const TRect&) {
  Abstract();
}
void TZRCustomCanvas::FrameRect(const TRect&) {
  Abstract();
}
void TZRCustomCanvas::FillRect(const TRect&) {
  Abstract();
}
void TZRCustomCanvas::VLine(int x, int t, int b) {
  Line(x, t, x, b);
}
void TZRCustomCanvas::AssignFont(const TFont&) {
  Abstract();
}
void TZRCustomCanvas::SetFont(int, TColor) {
  Abstract();
}
void TZRCustomCanvas::TextOut(int, int, const std::string&) {
  Abstract();
}
void TZRCustomCanvas::TextRect(TRect&, std::string&, TTextFormat) {
  Abstract();
}
void TZRCustomCanvas::TextRect(const TRect&, int, int, std::string&) {
  Abstract();
}
int TZRCustomCanvas::TextWidth(const std::string&) {
  Abstract();
}
TSize TZRCustomCanvas::TextExtent(const std::string&) {
  Abstract();
}
TSize TZRCustomCanvas::TextMetrics(TRect&, std::string&, TTextFormat) {
  Abstract();
}
void TZRCustomCanvas::SetupRegion(const TRect&) {
  Abstract();
}
void TZRCustomCanvas::ResetRgn() {
  Abstract();
}
void TZRCustomCanvas::IntersectClipRect(const TRect&) {
  Abstract();
}
void TZRCustomCanvas::SelectClipRgn() {
  Abstract();
}
void TZRCustomCanvas::Draw(int, int, const TGraphic&) {
  Abstract();
}
// Layers are optional: a back end without them accepts the pair of calls and draws as usual.
void TZRCustomCanvas::PushLayer(const TRect&, double) {}
void TZRCustomCanvas::PopLayer() {}

void TZRCustomCanvas::SetAntialiased(bool value) {
  // DoSetAntialiased hears of real changes only, so repeated calls with the same value cost
  // nothing there.
  if (value == fAntialiased) return;
  fAntialiased = value;
  DoSetAntialiased(value);
}

void TZRCustomCanvas::Line(int x1, int y1, int x2, int y2) {
  MoveTo(x1, y1);
  LineTo(x2, y2);
}

void TZRCustomCanvas::LineTo(int x, int y) {
  TPoint p = GetPenPos();
  // Only slanted lines are smoothed, as level and upright ones would blur: from (2, 5) to (9, 5)
  // it stays off, to (9, 8) it goes on. The pen position has to be right beforehand, which Line
  // sees to with MoveTo.
  TAntialiasGuard g(*this, x != p.X && y != p.Y);
  DoLineTo(x, y);
}

void TZRCustomCanvas::Circle(int x, int y, int r) {
  TAntialiasGuard g(*this, true);
  DoCircle(x, y, r);
}

void TZRCustomCanvas::Ellipse(const TRect& rect) {
  TAntialiasGuard g(*this, true);
  DoEllipse(rect);
}

void TZRCustomCanvas::Polyline(const TPoint* points, int high) {
  TAntialiasGuard g(*this, true);
  DoPolyline(points, high);
}

void TZRCustomCanvas::Polyline(const TPolyline& line) {
  // Passes the last index, so an empty list gives -1.
  Polyline(line.Items.data(), int(line.Items.size()) - 1);
}

void TZRCustomCanvas::Polygon(const TPoint* points, int high) {
  TAntialiasGuard g(*this, true);
  DoPolygon(points, high);
}

void TZRCustomCanvas::Polygon(const TPolyline& line) {
  Polygon(line.Items.data(), int(line.Items.size()) - 1);
}

void TZRCustomCanvas::Curve(const TPolyline& line) {
  TAntialiasGuard g(*this, true);
  DoCurve(line);
}

void TZRCustomCanvas::RoundRect(int x1, int y1, int x2, int y2, int x3, int y3) {
  TAntialiasGuard g(*this, true);
  DoRoundRect(x1, y1, x2, y2, x3, y3);
}

void TZRCustomCanvas::StretchDraw(const TRect& rect, const TGraphic& graphic) {
  // Smoothing is for scaling only: a 16 by 16 image is copied as it is into a 16 by 16 rectangle,
  // but smoothed into one of 32 by 32.
  TAntialiasGuard g(*this, rect.Width() != graphic.Width() || rect.Height() != graphic.Height());
  DoStretchDraw(rect, graphic);
}

// ---- back-end choice ----

TZRCanvasClass ZRCanvasClass() {
  return gClass;
}

std::string ZRCanvasClassCaption() {
  return gCaption;
}

bool Direct2DSupported() {
  return gD2DSupported;
}

// Affects later InitGraphicsKind calls only; a back end already chosen stays.
void SetDirect2DSupported(bool value) {
  gD2DSupported = value;
}

// gkDefault takes Direct2D if supported and GDI Plus otherwise. An explicit gkD2D without support
// matches no branch and, like gkUnknown, leaves the earlier choice in place.
void InitGraphicsKind(TGraphicsKind kind) {
  if (kind == gkUnknown) return;
  if ((kind == gkDefault || kind == gkD2D) && Direct2DSupported()) {
    gClass = &TZRCanvasD2D::ClassInfo;
    gCaption = "DirectX 2D";
  } else if (kind == gkDefault || kind == gkGDIPlus) {
    gClass = &TZRCanvasGDIPlus::ClassInfo;
    gCaption = "GDI Plus";
  } else if (kind == gkGDI) {
    gClass = &TZRCanvasGDI::ClassInfo;
    gCaption = "GDI";
  }
}

// Case doesn't matter, but the rest must match exactly: "gdi+" gives gkGDIPlus, while other text
// gives gkUnknown, which InitGraphicsKind ignores.
TGraphicsKind GraphicsKindFromSwitch(const std::string& value) {
  std::string v = UpperCase(value);
  if (v == "DIRECTX") return gkD2D;
  if (v == "GDI+") return gkGDIPlus;
  if (v == "GDI") return gkGDI;
  return gkUnknown;
}

void InitializeZRDrawing() {
  // The default is set before the switch is read, so a missing, empty or unknown value still
  // leaves a usable back end.
  InitGraphicsKind(gkDefault);
  std::string value;
  if (FindCmdLineSwitch("Graphics", value, true) && !value.empty())
    InitGraphicsKind(GraphicsKindFromSwitch(value));
}

std::unique_ptr<TZRCustomCanvas> CreateZRCanvas(TCanvas* canvas, const TRect& targetRect, bool monochrome) {
  // The choice is read at each call, so changing the kind later doesn't alter canvases that
  // already exist.
  return ZRCanvasClass()->Create(canvas, targetRect, monochrome);
}
