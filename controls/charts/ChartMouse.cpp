// Keys, wheel and view dragging of the time-band chart.
#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>
#include <vector>

#include "controls/charts/BandedChart.h"
#include "controls/controls/ScrollBar.h"
#include "platform/vcl/ScreenCursor.h"

// Gives the point relative to the contents rectangle, the system in which BodyBounds, GridBounds
// and the cross point are kept.
TPoint TCustomTimeBandChart::ClientPoint(const QPointF& p) const {
  const QRect c = contentsRect();
  return {int(p.x()) - c.x(), int(p.y()) - c.y()};
}

void TCustomTimeBandChart::KeyDown(int& key, Qt::KeyboardModifiers shift) {
  // The owner sees the key first and can swallow it by setting it to 0.
  if (OnKeyDown) OnKeyDown(this, key, shift);
  if (fEditing || key == 0) return;
  const bool ctrl = shift & Qt::ControlModifier;
  TVornaScrollBar* bar = fScrollBar;
  const bool enabled = ScrollInUse();
  // A zeroed key tells keyPressEvent that the key was used. When the scroll bar is not in use the
  // key stays as it is and goes on to the parent.
  auto move = [&](int position) {
    if (!enabled) return;
    bar->SetPosition(position);
    key = 0;
  };
  switch (key) {
  case Qt::Key_Escape:
    // Tested before CancelMode, which resets IsDragging: an Escape during a drag ends just the
    // drag, and a touched scale is given up only when no drag is on.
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
  // Accepted even while editing, so that the wheel does not scroll a parent instead.
  e->accept();
  if (fEditing) return;
  // one step per notch of 120; finer wheels and touchpads add up
  fWheelRest += e->angleDelta().y();
  // Three deltas of 50 make 150: one step is taken and 30 is kept for the next event. A delta of
  // -250 gives two steps back and leaves -10.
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
  if (e->button() == Qt::LeftButton) {
    // The last mouse move has decided this already: UpdateDynamicElements sets fSplitterShown when
    // the point lies on a gap between bands.
    if (fSplitterShown) ResizeInit();
    else DragInit();
  } else if (e->button() == Qt::RightButton) {
    CancelMode();
  }
}

void TCustomTimeBandChart::mouseDoubleClickEvent(QMouseEvent* e) {
  FocusChart();
  TCustomBorderedControl::mouseDoubleClickEvent(e);
  if (!fEditing) fMousePos = ClientPoint(e->position());
}

void TCustomTimeBandChart::mouseMoveEvent(QMouseEvent* e) {
  const TPoint p = ClientPoint(e->position());
  // Compared with the old fMousePos before that is overwritten; a move within the same pixel
  // rebuilds nothing.
  if (!(p == fMousePos)) UpdateDynamicElements(p, false);
  TCustomBorderedControl::mouseMoveEvent(e);
  if (fEditing) return;
  // Set before the calls below, since ResizeMove and DragMove read the position from this field.
  fMousePos = p;
  if (IsResizing) ResizeMove();
  else if (IsDragging != dNone) DragMove();
  else CheckCursor();
}

void TCustomTimeBandChart::mouseReleaseEvent(QMouseEvent* e) {
  TCustomBorderedControl::mouseReleaseEvent(e);
  if (fEditing) return;
  fMousePos = ClientPoint(e->position());
  if (e->button() != Qt::LeftButton) return;
  if (IsResizing) ResizeStop();
  else DragStop();
}

void TCustomTimeBandChart::enterEvent(QEnterEvent* e) {
  // Set before the update, which shows neither cross nor splitter while the mouse counts as
  // outside.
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
  // Works from the present cross point and marker frames. It is therefore called once before they
  // are cleared, for the old place, and once after they are set, for the new one.
  if (!fCrossShown) return;
  const QRect c = contentsRect();
  update(c.x() + fCrossPoint.X, c.y() + BodyBounds.Top, 1, BodyBounds.Height());
  update(c.x() + BodyBounds.Left, c.y() + fCrossPoint.Y, BodyBounds.Width(), 1);
  for (const ChartMarkers::TCrossMarker* m : {fAxisMarker.get(), fTimeMarker.get()})
    if (!m->Empty()) update(c.x() + m->Frame().Left, c.y() + m->Frame().Top, m->Frame().Width(), m->Frame().Height());
}

void TCustomTimeBandChart::InvalidateSplitter() {
  if (!fSplitterShown) return;
  const QRect c = contentsRect();
  update(c.x() + fSplitterRect.Left, c.y() + fSplitterRect.Top, fSplitterRect.Width(), fSplitterRect.Height());
}

void TCustomTimeBandChart::UpdateDynamicElements(TPoint point, bool leaving) {
  // the elements leave their old places: the kept picture shows there again
  InvalidateCross();
  fCrossShown = false;
  fCrossPoint = {-1, -1};
  fAxisMarker->Clear();
  fTimeMarker->Clear();
  if (fSplitterShown) {
    InvalidateSplitter();
    fSplitterShown = false;
    CheckCursor();
  }
  // The ruler's handles light up only when the scroll bar is hidden, and never for a mouse that
  // leaves.
  fRLDraggerHL = !leaving && !fScrollBarVisible &&
                 (fRuller->LeftHandleRect().Contains(point) || fRuller->RightHandleRect().Contains(point));
  // The old elements are gone by now, so these cases end with a chart that shows none.
  if (leaving || !fMouseInside || IsDragging != dNone || fItemCount == 0) return;
  if (!IsResizing && !BodyBounds.Contains(point)) return;
  for (int k = 0; k < fBands->Count(); ++k) {
    TChartBand* b = fBands->Items(k);
    if (!b->Ready()) continue;
    // While resizing, the splitter stays visible wherever the mouse is, with fSplitterRect as it
    // stands.
    if (IsResizing) {
      fSplitterShown = true;
      InvalidateSplitter();
      return;
    }
    const TRect& r = b->fBounds;
    if (point.X < r.Left || point.X >= r.Right || point.Y >= r.Bottom) continue;
    if (point.Y < r.Top) {
      // The three rows above a band belong to the splitter: with Top 200 these are 197 to 199. The
      // first band has nothing above it to resize.
      if (point.Y < r.Top - 3 || k == 0) continue;
      TChartBand* above = nullptr;
      for (int j = k - 1; j >= 0 && !above; --j)
        if (fBands->Items(j)->Visible()) above = fBands->Items(j);
      if (!above) return;
      fSplitterRect = Rect(r.Left, r.Top - 3, r.Right, r.Top - 1);
      fResizingBand = above;
      fSplitterShown = true;
      InvalidateSplitter();
      CheckCursor();
      return;
    }
    if (HasOption(coShowCross) && !fEditing) {
      // X snaps to the item's own column while Y follows the mouse. The point has to be set before
      // Init, as the markers take it from the chart, and InvalidateCross comes last because it
      // needs their new frames.
      fCrossPoint = {ItemX(AlignX(point.X)), point.Y};
      fCrossShown = true;
      fAxisMarker->Init(fPicture);
      fTimeMarker->Init(fPicture);
      InvalidateCross();
    }
    return;
  }
}

void TCustomTimeBandChart::CheckCursor() {
  const TCursor want = fSplitterShown || IsResizing ? crVSplit : fRLDraggerHL ? crHSplit : crDefault;
  const TCursor now = ScreenCursor();
  if (want != crDefault) {
    // Saved only on a real change; a repeated call would otherwise store the split cursor itself
    // and later restore that.
    if (now != want) {
      SaveCursor = now;
      SetScreenCursor(want);
    }
  } else if (now == crVSplit || now == crHSplit) {
    SetScreenCursor(SaveCursor);
  }
}

void TCustomTimeBandChart::hideEvent(QHideEvent* e) {
  CancelMode();
  UpdateDynamicElements({-1, -1}, true);
  TCustomBorderedControl::hideEvent(e);
}

void TCustomTimeBandChart::CancelMode() {
  // Both calls return at once when their mode is off, so this may be called at any time.
  DragStop();
  ResizeStop();
}

bool TCustomTimeBandChart::eventFilter(QObject* watched, QEvent* e) {
  // Presses on other watched objects focus the chart too; the event itself goes on as usual.
  if (watched != this && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick))
    FocusChart();
  return TCustomBorderedControl::eventFilter(watched, e);
}

namespace {

// A popup or a modal dialog coming up cancels the modes of every chart, as the platform's
// cancel-mode message does; tool tips do not.
class TPopupWatcher : public QObject {
public:
  std::vector<QPointer<TCustomTimeBandChart>> Charts;
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Show && watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      if (w->isWindow() && (w->windowType() == Qt::Popup || w->isModal())) {
        // A destroyed chart leaves a null pointer behind, which is dropped here, so charts need
        // not sign off.
        std::erase_if(Charts, [](const QPointer<TCustomTimeBandChart>& c) { return c.isNull(); });
        // The loop runs over a copy, so that a chart registered during a CancelMode cannot
        // invalidate it.
        const auto charts = Charts;
        for (const auto& c : charts)
          if (c && !c->isAncestorOf(w)) c->CancelMode();
      }
    }
    return false;
  }
};

} // namespace

void WatchPopups(TCustomTimeBandChart* chart) {
  // The application owns the watcher and deletes it; the pointer then turns null, and a later
  // application gets a new one.
  static QPointer<TPopupWatcher> watcher;
  if (!QCoreApplication::instance()) return;
  if (!watcher) {
    watcher = new TPopupWatcher;
    watcher->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watcher);
  }
  watcher->Charts.push_back(chart);
}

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
    // The other drag cursor may be there from hovering over a handle, where CheckCursor has
    // already saved the real one.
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
  // Measured from the click and not from the last move, so rounding does not add up: with
  // fItemHalf 4, a dx of 21 gives 5 positions from fDragFrom.
  if (IsDragging == dBand) SetScrollPos(SaturatedRound(dx / fItemHalf) + fDragFrom);
  else fRuller->DragMove(IsDragging, dx);
}

void TCustomTimeBandChart::DragStop() {
  // Without this test a plain release or CancelMode would set an old SaveCursor although no drag
  // had changed the cursor.
  if (IsDragging == dNone) return;
  // Reset before the update, which shows no cross-hair as long as a drag is on.
  IsDragging = dNone;
  SetScreenCursor(SaveCursor);
  UpdateDynamicElements(fMousePos, false);
  if (!fScrollBarVisible) InvalidateChart();
}

void TCustomTimeBandChart::ResizeInit() {
  if (IsResizing) return;
  // Set before the update, so that it takes its resizing branch and keeps the splitter.
  IsResizing = true;
  fClickPos = fMousePos;
  fDragFrom = ScrollPos();
  UpdateDynamicElements(fMousePos, false);
}

namespace {

// Moves weight between the bands above (U) and below (L) the splitter; every band keeps 5 pixels.
void Redistribute(std::vector<TChartBand*> U, std::vector<TChartBand*> L, int delta, double singleH, double weightSum) {
  auto sum = [](const std::vector<TChartBand*>& list) {
    double w = 0;
    for (const TChartBand* b : list) w += b->WeightK();
    return w;
  };
  // Summed before room runs, because room removes bands from the lists.
  const double WU = sum(U), WL = sum(L);
  // Pixels a side can give away. Bands below 7 pixels drop out and keep their weight; the others
  // give all but 5. Heights of 40 and 6 offer 35.
  auto room = [&](std::vector<TChartBand*>& list) {
    int r = 0;
    for (int i = int(list.size()) - 1; i >= 0; --i) {
      const int h = SaturatedRound(list[size_t(i)]->WeightK() * singleH);
      if (h < 7) list.erase(list.begin() + i);
      else r += h - 5;
    }
    return r;
  };
  // Moving up takes height from U, moving down from L, and neither side gives more than its room.
  if (delta < 0) delta = std::max(delta, -room(U));
  else delta = std::min(delta, room(L));
  // With singleH 2 and a delta of 10, a WL of 50 becomes 45, and U gets the rest of weightSum.
  const double WL2 = WL - delta / singleH, WU2 = weightSum - WL2;
  // Adds x to each band's weight. A band that would end below 6 pixels is left out and its share
  // is split among the rest: with x = -4 and one of three bands refused, the other two lose 2 more
  // each. Every further round has fewer bands, so the loop ends.
  auto spread = [&](std::vector<TChartBand*> list, double x) {
    while (!list.empty()) {
      double s = 0;
      for (int i = int(list.size()) - 1; i >= 0; --i) {
        TChartBand* b = list[size_t(i)];
        if (SaturatedRound((b->WeightK() + x) * singleH) < 6) {
          list.erase(list.begin() + i);
          s += x;
        } else {
          b->SetWeightK(b->WeightK() + x);
        }
      }
      if (s == 0 || list.empty()) return;
      x = s / double(list.size());
    }
  };
  if (!U.empty()) spread(U, (WU2 - WU) / double(U.size()));
  if (!L.empty()) spread(L, (WL2 - WL) / double(L.size()));
}

} // namespace

void TCustomTimeBandChart::ResizeMove() {
  if (!IsResizing) return;
  CheckCursor();
  const int delta = fMousePos.Y - fClickPos.Y;
  if (delta == 0) return;
  // Moved along with the mouse, so the next call sees only the pixels since this one.
  fClickPos.Y = fMousePos.Y;
  // the bands as their heights sort them
  std::vector<TChartBand*> above, below;
  double weightSum = 0;
  int fixed = 0, visible = 0;
  bool anyAuto = false;
  for (int i = 0; i < fBands->Count(); ++i) {
    TChartBand* b = fBands->Items(i);
    if (!b->Visible()) continue;
    ++visible;
    switch (b->Align()) {
    case baMain: break;
    case baAutoAbove: above.push_back(b); break;
    case baAutoBelow: below.push_back(b); break;
    case baFixedAbove:
    case baFixedBelow: fixed += b->Height(); break;
    }
    if (b->Align() == baMain || b->Align() == baAutoAbove || b->Align() == baAutoBelow) {
      anyAuto = true;
      weightSum += b->WeightK();
    }
  }
  // Pixels for one unit of weight. A grid of 406 with 100 fixed and four visible bands has 6
  // pixels of gaps, which leaves 300; a weightSum of 3 makes that 100 each.
  const double singleH =
      anyAuto && weightSum != 0 ? (GridBounds.Height() - fixed - (visible - 1) * 2) / weightSum : 0;
  TChartBand* band = fResizingBand;
  if (singleH == 0 || !band || band->Height() + delta < 5) return;
  std::vector<TChartBand*> U = above, L = below;
  // With L = {b1, b2, b3} and b2 resizing, U gains the main band, b2 and b1, and only b3 remains
  // in L.
  const auto at = std::find(L.begin(), L.end(), band);
  if (at != L.end()) {
    if (fMainBand) U.push_back(fMainBand);
    // the splitter lies below the resizing band: it and the bands between it and the main band go up
    for (auto it = at;; --it) {
      U.push_back(*it);
      if (it == L.begin()) break;
    }
    L.erase(L.begin(), at + 1);
    // With nothing below the splitter no band could take or give the height.
    if (L.empty()) return;
  } else if (band == fMainBand) {
    if (L.empty()) return;
    U.push_back(fMainBand);
  } else {
    return; // above the main band, or a fixed band: nothing moves
  }
  Redistribute(U, L, delta, singleH, weightSum);
  ComputeView();
}

void TCustomTimeBandChart::ResizeStop() {
  if (!IsResizing) return;
  IsResizing = false;
  SetScreenCursor(SaveCursor);
  UpdateDynamicElements(fMousePos, false);
}
