/*
 * Draws a control's border inside its own contents margins and leaves the rest to PaintClient. A
 * border change goes through RecreateWnd, which turns NonClientWidth into margins; paintEvent then
 * takes the frame as the widget rectangle minus contentsRect, so layout and painting follow the
 * same numbers. The two edge functions shrink the caller's rectangle by 2 pixels a side, leaving
 * it at the interior.
 */
#include "controls/controls/BorderControl.h"

#include <QPaintEvent>
#include <QPainter>

#include "platform/vcl/SystemMetrics.h"

namespace {
// The bottom and right strips run the full length and own the shared corners: in a 4x4 ring the
// top strip covers x 0 to 2, and pixel (3, 0) takes bottomRight.
void Ring(TCanvas& c, const TRect& r, TColor topLeft, TColor bottomRight) {
  c.Brush().SetColor(topLeft);
  c.FillRect(Rect(r.Left, r.Top, r.Right - 1, r.Top + 1));
  c.FillRect(Rect(r.Left, r.Top, r.Left + 1, r.Bottom - 1));
  c.Brush().SetColor(bottomRight);
  c.FillRect(Rect(r.Left, r.Bottom - 1, r.Right, r.Bottom));
  c.FillRect(Rect(r.Right - 1, r.Top, r.Right, r.Bottom));
}
} // namespace

void DrawSunkenEdge(TCanvas& canvas, TRect& r) {
  Ring(canvas, r, clBtnShadow, clBtnHighlight);
  InflateRect(r, -1, -1);
  Ring(canvas, r, cl3DDkShadow, cl3DLight);
  InflateRect(r, -1, -1);
}

void DrawRaisedEdge(TCanvas& canvas, TRect& r) {
  Ring(canvas, r, cl3DLight, cl3DDkShadow);
  InflateRect(r, -1, -1);
  Ring(canvas, r, clBtnHighlight, clBtnShadow);
  InflateRect(r, -1, -1);
}

TCustomBorderedControl::TCustomBorderedControl(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  RecreateWnd();
  // The first margin setup is not counted. NonClientWidth resolves to this class's version during
  // this constructor, so a subclass with a thicker frame must apply its margins again.
  fRecreateCount = 0;
}

int TCustomBorderedControl::BorderThickness() const {
  if (fBorderStyle == TBorderStyle::bsNone) return 0;
  return fCtl3D ? GetSystemMetricsForDpr(SM_CXEDGE, 1) : GetSystemMetricsForDpr(SM_CXBORDER, 1);
}

void TCustomBorderedControl::SetBorderStyle(TBorderStyle value) {
  if (value == fBorderStyle) return;
  fBorderStyle = value;
  RecreateWnd();
}

void TCustomBorderedControl::SetCtl3D(bool value) {
  if (value == fCtl3D) return;
  fCtl3D = value;
  // Without a border the thickness is 0 either way, so the margins stay valid.
  if (fBorderStyle != TBorderStyle::bsNone) RecreateWnd();
}

void TCustomBorderedControl::SetColor(TColor value) {
  if (value == fColor) return;
  fColor = value;
  update();
}

void TCustomBorderedControl::RecreateWnd() {
  ++fRecreateCount;
  int b = NonClientWidth();
  setContentsMargins(b, b, b, b);
  update();
}

TRect TCustomBorderedControl::ClientRectInWindow() const {
  QRect c = contentsRect();
  return Bounds(c.x(), c.y(), c.width(), c.height());
}

void TCustomBorderedControl::InvalidateFrame(const TRect* r) {
  QRegion frame = QRegion(rect()).subtracted(QRegion(contentsRect()));
  if (r) frame = frame.intersected(QRect(r->Left, r->Top, r->Width(), r->Height()));
  if (!frame.isEmpty()) update(frame);
}

void TCustomBorderedControl::PaintFrame(TCanvas& canvas) {
  TRect r = Rect(0, 0, width(), height());
  if (fBorderStyle == TBorderStyle::bsNone) return;
  if (fCtl3D) {
    DrawSunkenEdge(canvas, r);
  } else {
    canvas.Brush().SetColor(clWindowFrame);
    canvas.FrameRect(r);
  }
}

void TCustomBorderedControl::PaintClient(TCanvas& canvas, const TRect& clip) {
  canvas.Brush().SetColor(fColor);
  canvas.FillRect(clip);
}

void TCustomBorderedControl::paintEvent(QPaintEvent* e) {
  QPainter painter(this);
  TCanvas canvas(&painter);
  QRegion frame = QRegion(rect()).subtracted(QRegion(contentsRect()));
  if (e->region().intersects(frame)) PaintFrame(canvas);
  QRect c = contentsRect() & e->rect();
  if (!c.isEmpty()) {
    TRect client = ClientRectInWindow();
    // The clip is set before the origin moves, so it is in window coordinates, while PaintClient
    // gets the same area in client coordinates: with margins of 2, x 10 becomes 8.
    canvas.SelectClipRect(Bounds(c.x(), c.y(), c.width(), c.height()));
    canvas.SetViewportOrg(client.Left, client.Top);
    PaintClient(canvas, Bounds(c.x() - client.Left, c.y() - client.Top, c.width(), c.height()));
    canvas.SetViewportOrg(0, 0);
    canvas.SelectClipRgn(nullptr);
  }
}
