// Keys, wheel and view dragging of the time-band chart.
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "controls/charts/BandedChart.h"
#include "controls/controls/ScrollBar.h"
#include "platform/vcl/ScreenCursor.h"

TPoint TCustomTimeBandChart::ClientPoint(const QPointF& p) const {
  const QRect c = contentsRect();
  return {int(p.x()) - c.x(), int(p.y()) - c.y()};
}

void TCustomTimeBandChart::KeyDown(int& key, Qt::KeyboardModifiers shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
  if (fEditing || key == 0) return;
  const bool ctrl = shift & Qt::ControlModifier;
  TVornaScrollBar* bar = fScrollBar;
  const bool enabled = ScrollInUse();
  auto move = [&](int position) {
    if (!enabled) return;
    bar->SetPosition(position);
    key = 0;
  };
  switch (key) {
  case Qt::Key_Escape:
    if (IsDragging == dNone && fScaleTouched) SetScaleTouched(false);
    CancelMode();
    break;
  case Qt::Key_End: move(bar->Max()); break;
  case Qt::Key_Home: move(bar->Min()); break;
  case Qt::Key_Left: move(bar->Position() - (ctrl ? bar->PageSize() : bar->StepSize())); break;
  case Qt::Key_Right: move(bar->Position() + (ctrl ? bar->PageSize() : bar->StepSize())); break;
  case Qt::Key_Insert:
  case Qt::Key_C:
    if (ctrl) CopyToClipboard();
    break;
  default: break;
  }
}

void TCustomTimeBandChart::keyPressEvent(QKeyEvent* e) {
  int key = e->key();
  KeyDown(key, e->modifiers());
  if (key == 0) e->accept();
  else e->ignore(); // on to the parent
}

void TCustomTimeBandChart::wheelEvent(QWheelEvent* e) {
  e->accept();
  if (fEditing) return;
  // one step per notch of 120; finer wheels and touchpads add up
  fWheelRest += e->angleDelta().y();
  while (fWheelRest >= 120 || fWheelRest <= -120) {
    const bool forward = fWheelRest > 0;
    fWheelRest += forward ? -120 : 120;
    if (e->modifiers() & Qt::ControlModifier) Zoom(forward ? zdLarger : zdSmaller);
    else SetScrollPos(ScrollPos() + (forward ? 5 : -5));
  }
}

void TCustomTimeBandChart::FocusChart() {
  if (hasFocus()) return;
  if (focusPolicy() != Qt::NoFocus || !window()) setFocus(Qt::MouseFocusReason);
}

void TCustomTimeBandChart::mousePressEvent(QMouseEvent* e) {
  FocusChart();
  TCustomBorderedControl::mousePressEvent(e);
  if (fEditing) return;
  fMousePos = ClientPoint(e->position());
  if (e->button() == Qt::LeftButton) DragInit();
  else if (e->button() == Qt::RightButton) CancelMode();
}

void TCustomTimeBandChart::mouseDoubleClickEvent(QMouseEvent* e) {
  FocusChart();
  TCustomBorderedControl::mouseDoubleClickEvent(e);
  if (!fEditing) fMousePos = ClientPoint(e->position());
}

void TCustomTimeBandChart::mouseMoveEvent(QMouseEvent* e) {
  const TPoint p = ClientPoint(e->position());
  if (!(p == fMousePos)) UpdateDynamicElements(p, false);
  TCustomBorderedControl::mouseMoveEvent(e);
  if (fEditing) return;
  fMousePos = p;
  if (IsDragging != dNone) DragMove();
}

void TCustomTimeBandChart::mouseReleaseEvent(QMouseEvent* e) {
  TCustomBorderedControl::mouseReleaseEvent(e);
  if (fEditing) return;
  fMousePos = ClientPoint(e->position());
  if (e->button() == Qt::LeftButton) DragStop();
}

void TCustomTimeBandChart::enterEvent(QEnterEvent* e) {
  fMouseInside = true;
  UpdateDynamicElements(ClientPoint(e->position()), false);
  TCustomBorderedControl::enterEvent(e);
}

void TCustomTimeBandChart::leaveEvent(QEvent* e) {
  fMouseInside = false;
  UpdateDynamicElements({-1, -1}, true);
  TCustomBorderedControl::leaveEvent(e);
}

void TCustomTimeBandChart::InvalidateCross() {
  if (!fCrossShown) return;
  const QRect c = contentsRect();
  update(c.x() + fCrossPoint.X, c.y() + BodyBounds.Top, 1, BodyBounds.Height());
  update(c.x() + BodyBounds.Left, c.y() + fCrossPoint.Y, BodyBounds.Width(), 1);
}

void TCustomTimeBandChart::UpdateDynamicElements(TPoint point, bool leaving) {
  // the cross-hair leaves its old place
  InvalidateCross();
  fCrossShown = false;
  fCrossPoint = {-1, -1};
  if (leaving || !fMouseInside || IsDragging != dNone || fItemCount == 0 || !BodyBounds.Contains(point)) return;
  for (int k = 0; k < fBands->Count(); ++k) {
    const TChartBand* b = fBands->Items(k);
    if (!b->Ready()) continue;
    const TRect& r = b->fBounds;
    if (point.X < r.Left || point.X >= r.Right || point.Y >= r.Bottom || point.Y < r.Top) continue;
    if (HasOption(coShowCross) && !fEditing) {
      fCrossPoint = {ItemX(AlignX(point.X)), point.Y};
      fCrossShown = true;
      InvalidateCross();
    }
    return;
  }
}

void TCustomTimeBandChart::hideEvent(QHideEvent* e) {
  CancelMode();
  TCustomBorderedControl::hideEvent(e);
}

void TCustomTimeBandChart::CancelMode() { DragStop(); }

void TCustomTimeBandChart::DragInit() {
  IsDragging = dNone;
  const bool possible = fScrollBarVisible ? ScrollInUse() : fItemCount > 0;
  if (!possible) return;
  if (GridBounds.Contains(fMousePos)) IsDragging = dBand;
  else if (ScrlBounds.Contains(fMousePos)) IsDragging = fRuller->DragInit(fMousePos);
  if (IsDragging == dNone) return;
  // a bound drag shows the split cursor, the others the sizing one; the cursor found first is kept
  const TCursor want = IsDragging == dRullerLeftBound || IsDragging == dRullerRightBound ? crHSplit : crSizeWE;
  const TCursor other = want == crHSplit ? crSizeWE : crHSplit;
  const TCursor now = ScreenCursor();
  if (now != want) {
    if (now != other) SaveCursor = now;
    SetScreenCursor(want);
  }
  fClickPos = fMousePos;
  fDragFrom = ScrollPos();
  UpdateDynamicElements(fMousePos, false); // no cross-hair while dragging
  if (!fScrollBarVisible) InvalidateChart();
}

void TCustomTimeBandChart::DragMove() {
  const int dx = fMousePos.X - fClickPos.X;
  if (IsDragging == dBand) SetScrollPos(SaturatedRound(dx / fItemHalf) + fDragFrom);
  else fRuller->DragMove(IsDragging, dx);
}

void TCustomTimeBandChart::DragStop() {
  if (IsDragging == dNone) return;
  IsDragging = dNone;
  SetScreenCursor(SaveCursor);
  UpdateDynamicElements(fMousePos, false);
  if (!fScrollBarVisible) InvalidateChart();
}
