/*
 * Turns Qt events into calls on the inherited grid model and answers the model's requests for
 * measuring, invalidating and scrolling. A mouse press hit-tests the point and picks a Mode; moves
 * and the release then act on that Mode, ClickedCell and fPressed until CancelMode or the release
 * handler resets them. Model coordinates start inside the border, so points pass through
 * WidgetToClient on the way in and ClientToWidget on the way out. Painting goes through a shared
 * off-screen buffer and is held back while the model is batching. Column moving and sizing each
 * run as init, step, done and stop, with a timer repeating the step while the grid scrolls under a
 * still pointer.
 */
#include "grid/VornaGrid.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QToolTip>
#include <QWheelEvent>

#include "controls/draw/BufferCanvas.h"
#include "grid/VornaGridMover.h"
#include "platform/vcl/DrawText.h"
#include "platform/vcl/SystemMetrics.h"
#include "platform/rtl/ScopeGuard.h"

namespace {

TBufferKeeper* gKeeper = nullptr;

// Runs as a Qt post routine, when the application object is destroyed. Clearing the pointer
// matters: a later Keeper() call then builds a new keeper instead of returning a deleted one.
void FreeKeeper() {
  delete gKeeper;
  gKeeper = nullptr;
}

TShiftState ShiftOf(Qt::KeyboardModifiers m) {
  TShiftState s = 0;
  if (m & Qt::ShiftModifier)
    s |= ssShift;
  if (m & Qt::ControlModifier)
    s |= ssCtrl;
  if (m & Qt::AltModifier)
    s |= ssAlt;
  return s;
}

// Maps the keys the model navigates by; 0 means the key is no navigation key, and keyPressEvent
// goes on to treat it as text.
int VirtualKey(int key) {
  switch (key) {
  case Qt::Key_PageUp: return VK_PRIOR;
  case Qt::Key_PageDown: return VK_NEXT;
  case Qt::Key_End: return VK_END;
  case Qt::Key_Home: return VK_HOME;
  case Qt::Key_Left: return VK_LEFT;
  case Qt::Key_Up: return VK_UP;
  case Qt::Key_Right: return VK_RIGHT;
  case Qt::Key_Down: return VK_DOWN;
  case Qt::Key_Space: return VK_SPACE;
  default: return 0;
  }
}

// Runs for each grid that is constructed, so the check keeps the cursor from being loaded and
// registered again. 14, 15 is the hot spot inside the pixmap.
void RegisterRemover() {
  if (IsCursorRegistered(crRemover))
    return;
  const QPixmap pm(":/zrGrid/VORNAGRID_REMOVER");
  RegisterCursor(crRemover, QCursor(pm, 14, 15));
}

} // namespace

// Created on first use and shared by all grids in the process. Whoever draws through it must leave
// its state as found, as paintEvent does with the viewport origin.
TBufferKeeper& TCustomVornaGrid::Keeper() {
  if (!gKeeper) {
    gKeeper = new TBufferKeeper;
    qAddPostRoutine(FreeKeeper);
  }
  return *gKeeper;
}

TCustomVornaGrid::TCustomVornaGrid(QWidget* parent)
    : TCustomBorderedControl(parent), TVornaGridModel(static_cast<IVornaGridSurface*>(this)) {
  // Qt no longer erases the background before a paint, so paintEvent has to cover each exposed
  // pixel itself, frame and contents.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, Qt sends move events only while a button is down, and hover and the sizing
  // cursor would not follow the pointer.
  setMouseTracking(true);
  resize(200, 100);
  TFont f;
  f.SetName(QApplication::font().family().toStdString());
  // pixelSize() is -1 when the font was set in points; the height then falls back to 11. The minus
  // sign follows the VCL convention that a negative height measures the characters, not the whole
  // line cell.
  f.SetHeight(-(QApplication::font().pixelSize() > 0 ? QApplication::font().pixelSize() : 11));
  SetFont(f);
  RegisterRemover();
  // Fills in the default painter factory only if none is set, so a factory installed earlier stays
  // in force.
  if (!PainterClass())
    PainterClass() = [] { return std::make_shared<TVornaGridPainter>(); };
  fVBarCtl = new TVornaScrollBar(this);
  fVBarCtl->SetKind(TScrollBarKind::sbVertical);
  // A bar that took the focus on a click would trigger focusOutEvent, which cancels the current
  // mode.
  fVBarCtl->setFocusPolicy(Qt::NoFocus);
  fVBarCtl->hide();
  fHBarCtl = new TVornaScrollBar(this);
  fHBarCtl->setFocusPolicy(Qt::NoFocus);
  fHBarCtl->hide();
  // Only changes made by the user reach the model. While ScrollBarsChanged copies the model's
  // values into the bars, fSyncing is above zero and the callback does nothing.
  fVBarCtl->OnChange = [this](TVornaScrollBar* b) {
    if (!fSyncing)
      SetBarPosition(true, b->Position());
  };
  fHBarCtl->OnChange = [this](TVornaScrollBar* b) {
    if (!fSyncing)
      SetBarPosition(false, b->Position());
  };
  fScrollTimer.setInterval(50);
  QObject::connect(&fScrollTimer, &QTimer::timeout, this, [this] { ScrollTimerStep(); });
  // HasWindow() answers true from here on, so this comes after both bars, their callbacks and the
  // timer are in place.
  fCreated = true;
  WindowCreated();
}

TCustomVornaGrid::~TCustomVornaGrid() {
  // HasWindow() turns false first, so the model sees no window while its marks are being
  // destroyed.
  fCreated = false;
  fMover.reset();
  DestroyMarks();
}

// Surface

TSize TCustomVornaGrid::ClientSize() const {
  const QRect c = contentsRect();
  return {c.width(), c.height()};
}

TPoint TCustomVornaGrid::ClientToWidget(TPoint p) const {
  const QRect c = contentsRect();
  return {p.X + c.x(), p.Y + c.y()};
}

TPoint TCustomVornaGrid::WidgetToClient(TPoint p) const {
  const QRect c = contentsRect();
  return {p.X - c.x(), p.Y - c.y()};
}

TSize TCustomVornaGrid::TextExtent(const TFont& font, const std::string& text) {
  TCanvas c;
  c.SetFont(font);
  return c.TextExtent(text);
}

int TCustomVornaGrid::WrappedTextHeight(const TFont& font, const std::string& text, int width, uint32_t flags) {
  TCanvas c;
  c.SetFont(font);
  // The rectangle fixes only the width. DT_CALCRECT makes DrawText measure instead of draw, and
  // the height it writes back is the result.
  TRect r{0, 0, width, 0};
  std::string t = text;
  DrawText(c, t, r, flags | DT_CALCRECT);
  return r.Height();
}

int TCustomVornaGrid::ScrollBarMetric(bool vertical) {
  return GetSystemMetrics(vertical ? SM_CXVSCROLL : SM_CYHSCROLL);
}

TSize TCustomVornaGrid::CheckboxSize() {
  return ::CheckboxSize();
}

void TCustomVornaGrid::Invalidate(const TRect& r) {
  const TPoint o = ClientToWidget({r.Left, r.Top});
  update(QRect(o.X, o.Y, r.Width(), r.Height()));
}

// Moves pixels already on screen. The QWidget::scroll overload with a rectangle leaves child
// widgets where they are, so the two scroll bars do not travel with the contents.
void TCustomVornaGrid::ScrollRect(const TRect& r, int dx, int dy) {
  const TPoint o = ClientToWidget({r.Left, r.Top});
  scroll(dx, dy, QRect(o.X, o.Y, r.Width(), r.Height()));
}

// Replays as one update the regions that paintEvent gathered during the batch. Without it those
// areas would stay stale, since Qt already counts them as painted.
void TCustomVornaGrid::BatchEnded() {
  if (!fPending.isEmpty()) {
    const QRegion r = fPending;
    fPending = QRegion();
    update(r);
  }
}

void TCustomVornaGrid::ScrollBarsChanged() {
  // The model can report bar changes before the constructor has made the controls.
  if (!fVBarCtl)
    return;
  // A counter rather than a flag, so a nested call does not lift the block early. The guard lowers
  // it on each way out, exceptions included.
  ++fSyncing;
  auto done = Finally([this] { --fSyncing; });
  const TGridScrollBar& v = VScrollBar();
  const TGridScrollBar& h = HScrollBar();
  // The upper bound is raised to Min where needed, so the control never receives an inverted
  // range, and a negative page becomes 0.
  fVBarCtl->SetParams(v.Min, std::max(v.Max, v.Min), v.Step, std::max(v.Page, 0));
  fVBarCtl->SetPosition(v.Position);
  fHBarCtl->SetParams(h.Min, std::max(h.Max, h.Min), h.Step, std::max(h.Page, 0));
  fHBarCtl->SetPosition(h.Position);
  PlaceScrollBars();
}

// A hidden bar keeps its old geometry, since its area is read only when the bar is to be shown.
void TCustomVornaGrid::PlaceScrollBars() {
  auto place = [this](TVornaScrollBar* bar, bool visible, const TRect& r) {
    if (visible) {
      const TPoint o = ClientToWidget({r.Left, r.Top});
      bar->setGeometry(o.X, o.Y, r.Width(), r.Height());
    }
    bar->setVisible(visible);
  };
  place(fVBarCtl, VScrollBar().Visible, VScrollArea);
  place(fHBarCtl, HScrollBar().Visible, HScrollArea);
}

// Painting

void TCustomVornaGrid::paintEvent(QPaintEvent* e) {
  if (Batching()) {
    fPending += e->region(); // painted once when the batch ends
    return;
  }
  QPainter painter(this);
  TCanvas frame(&painter);
  // The frame is the widget minus its contents. It is painted only when the exposed region touches
  // it, so scrolling or hovering inside the cells does not redraw the border.
  const QRegion frameRgn = QRegion(rect()).subtracted(QRegion(contentsRect()));
  if (e->region().intersects(frameRgn))
    PaintFrame(frame);
  // The bounding rectangle of the exposed region is used, so two small distant areas cause
  // everything between them to be painted too.
  const QRect area = e->rect() & contentsRect();
  if (area.isEmpty())
    return;
  const TPoint o = WidgetToClient({area.x(), area.y()});
  const TRect clip{o.X, o.Y, o.X + area.width(), o.Y + area.height()};
  TBufferCanvas* buffer = Keeper().Acquire(clip.Width(), clip.Height());
  // Shifts the origin so PaintTo can draw in client coordinates. With a clip starting at (50, 20),
  // client point (50, 20) lands on buffer pixel (0, 0).
  buffer->SetViewportOrg(-clip.Left, -clip.Top);
  PaintTo(*buffer, clip);
  // The buffer is shared, so the shift must not leak into its next use. The copy below takes just
  // the clip's size from the buffer's corner.
  buffer->SetViewportOrg(0, 0);
  painter.drawImage(area.topLeft(), buffer->Image(), QRect(0, 0, clip.Width(), clip.Height()));
  // the sizing ribbons are drawn over the copy
  if (fRibbonPos >= 0 || fBorderPos >= 0) {
    // Drawing white with XOR inverts the pixels below, which keeps the dotted lines visible on
    // light and dark cells alike. A position of -1 means no line.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    QPen pen(Qt::white, 1, Qt::DotLine);
    painter.setPen(pen);
    for (int x : {fRibbonPos, fBorderPos})
      if (x >= 0) {
        const TPoint a = ClientToWidget({x, 0});
        painter.drawLine(a.X, a.Y, a.X, a.Y + AxisY.ClientSize - 1);
      }
  }
}

void TCustomVornaGrid::resizeEvent(QResizeEvent* e) {
  TCustomBorderedControl::resizeEvent(e);
  Realign();
  update();
}

void TCustomVornaGrid::showEvent(QShowEvent* e) {
  TCustomBorderedControl::showEvent(e);
  // Focus may have moved while the grid was hidden; the focused cell is brought into view once
  // there is a real size to scroll in.
  if (IsValidCell(FocusedCell))
    ScrollIntoView(FocusedCell);
}

void TCustomVornaGrid::hideEvent(QHideEvent* e) {
  // A press, column drag or sizing must not survive hiding, as its release event may never arrive
  // here.
  CancelMode();
  TCustomBorderedControl::hideEvent(e);
}

void TCustomVornaGrid::changeEvent(QEvent* e) {
  if (e->type() == QEvent::EnabledChange)
    update();
  else if (e->type() == QEvent::ActivationChange && !isActiveWindow())
    CancelMode();
  TCustomBorderedControl::changeEvent(e);
}

// Hover

void TCustomVornaGrid::RepaintHovered(TPoint cell, bool rowChanged) {
  if (cell.X == -2)
    return;
  if (cell.Y == -1)
    InvalidateCell(cell);
  else if (Has(vgoHoverRedrawRow) && rowChanged)
    InvalidateRow(cell.Y);
  else if (Has(vgoHoverRedrawCell))
    InvalidateCell(cell);
}

// Moves the hover state and fires leave before enter. OnMouseLeave still sees the old HoveredCell,
// while OnMouseEnter already sees the new one.
void TCustomVornaGrid::MoveHoverTo(TPoint cell) {
  if (cell == HoveredCell) {
    // Same cell but another part of it, such as going from a header's surface onto its combo
    // button; the cell may look different, so it is repainted without leave or enter events.
    if (HitPoint != fHoverHit)
      RepaintHovered(cell, false);
  } else {
    const TPoint old = HoveredCell;
    const bool rowChanged = old.Y != cell.Y;
    if (old.X != -2) {
      RepaintHovered(old, rowChanged);
      if (OnMouseLeave)
        OnMouseLeave(this, old);
    }
    HoveredCell = cell;
    if (cell.X != -2) {
      RepaintHovered(cell, rowChanged);
      if (OnMouseEnter)
        OnMouseEnter(this, cell);
    }
  }
  // Stored last, because the test above compares against the previous hit.
  fHoverHit = HitPoint;
}

void TCustomVornaGrid::leaveEvent(QEvent* e) {
  TCustomBorderedControl::leaveEvent(e);
  MoveHoverTo(INVALID_POINT);
}

// Tests against the checkbox of ClickedCell, not of the cell under p, so it is meaningful only
// while a press is remembered. Checkboxes sit in cell column 0 of data rows.
bool TCustomVornaGrid::InCheckbox(TPoint p) const {
  if (!Has(vgoCheckboxes) || ClickedCell.X != 0 || ClickedCell.Y < 0)
    return false;
  const TRect r = GetDataCellBounds(ClickedCell);
  const TSize cb = ::CheckboxSize();
  TRect box{r.Left, r.Top, r.Left + cb.cx, r.Top + cb.cy};
  if (r.Height() > cb.cy) {
    // Centres the box in a taller row: a row from 0 to 20 with a box 13 high gives a top of 3 and
    // a bottom of 16. In a lower row the box starts at the row's top.
    box.Top = (r.Top + r.Bottom - cb.cy) / 2;
    box.Bottom = box.Top + cb.cy;
  }
  return box.Contains(p);
}

// Mouse

void TCustomVornaGrid::RowDrag(TCursor cursor) {
  // Tells mouseReleaseEvent to leave fPressed and ClickedCell alone if a release arrives during
  // the drag; the check after the drag still needs both.
  fPendingDrag = true;
  fDragging = true;
  TPoint drop;
  if (StartRowDrag) {
    drop = StartRowDrag(this, cursor);
  } else {
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(VornaGridRowsMime, QByteArray::number(FocusedCell.Y));
    drag->setMimeData(mime);
    drag->setDragCursor(CursorFor(cursor).pixmap(), Qt::MoveAction);
    // Blocks in a nested event loop until the drop, so other handlers of this grid can run before
    // the next line does.
    drag->exec(Qt::MoveAction | Qt::CopyAction);
    const QPoint cur = mapFromGlobal(QCursor::pos());
    drop = WidgetToClient({cur.x(), cur.y()});
  }
  fPendingDrag = false;
  fDragging = false;
  // end of the drag: a press that did not drag narrows the selection to the row
  if (fPressed && IsValidCell(ClickedCell) && GetCellAtPoint(drop) == ClickedCell && Has(vgoDragRows) &&
      Has(vgoMultiSelect) && GetRowSelected(ClickedCell.Y))
    MoveFocusTo(ClickedCell, true, smNavigate);
  fPressed = false;
  ClickedCell = INVALID_POINT;
}

// Chooses the selection modes for a press on a data row. They depend on button, modifiers and
// whether the row is already selected, and the row drag starts after the focus has moved.
void TCustomVornaGrid::MouseDownCells(Qt::MouseButton button, Qt::KeyboardModifiers mods, TPoint cell) {
  fPressed = button == Qt::LeftButton;
  // The press hit a row but no column; the focused column is kept, or column 0 if there is none.
  if (cell.X == -1)
    cell.X = std::max(FocusedCell.X, 0);
  ClickedCell = cell;
  const bool shift = mods & Qt::ShiftModifier, ctrl = mods & Qt::ControlModifier;
  if (!Has(vgoMultiSelect)) {
    MoveFocusTo(cell, true, smNavigate);
    if (button == Qt::LeftButton && Has(vgoDragRows))
      RowDrag(crDrag);
    return;
  }
  if (button != Qt::LeftButton) {
    // A non-left press on a selected row passes no modes, so the whole selection stays for a
    // context menu. On an unselected row it selects like a plain click.
    MoveFocusTo(cell, true, GetRowSelected(cell.Y) ? 0 : smNavigate);
    return;
  }
  if (shift) {
    // Shift alone combines clearing with selecting, so the earlier marks go; Ctrl+Shift combines
    // appending with selecting, so they stay.
    MoveFocusTo(cell, true, ctrl ? SelMode(smAppend) | SelMode(smSelect) : SelMode(smClear) | SelMode(smSelect));
  } else if (ctrl) {
    MoveFocusTo(cell, true, SelMode(smAnchor) | SelMode(smToggle));
  } else if (GetRowSelected(cell.Y)) {
    TSelectionModes modes = smNavigate;
    // Mode 0 moves the focus but keeps a multiple selection, so all its rows can be dragged or a
    // checkbox clicked without losing it. RowDrag narrows the selection afterwards if nothing was
    // dragged.
    if (Has(vgoDragRows) || (Has(vgoCheckboxes) && cell.X == 0 && InCheckbox(fPressPos)))
      modes = 0;
    MoveFocusTo(cell, true, modes);
    if (Has(vgoDragRows)) {
      IVornaBookmarks* sel = GetSelection();
      RowDrag(sel && sel->Count() > 1 ? crMultiDrag : crDrag);
    }
  } else {
    MoveFocusTo(cell, true, smNavigate);
    if (Has(vgoDragRows))
      RowDrag(crDrag);
  }
}

void TCustomVornaGrid::mousePressEvent(QMouseEvent* e) {
  if (focusPolicy() != Qt::NoFocus && !hasFocus())
    setFocus(Qt::MouseFocusReason);
  const QPoint wp = e->position().toPoint();
  const TPoint p = WidgetToClient({wp.x(), wp.y()});
  // A right press during column pushing, moving or sizing aborts it and does nothing else.
  if (e->button() == Qt::RightButton && Mode != vgmRegular) {
    CancelMode();
    return;
  }
  fMousePos = fPressPos = p;
  TPoint cell;
  HitPoint = GetHitPoint(p, cell);
  const bool left = e->button() == Qt::LeftButton;
  switch (HitPoint) {
  case vhpOnCells:
  case vhpRowOver: MouseDownCells(e->button(), e->modifiers(), cell); break;
  case vhpColOver:
    if (left && (ColumnByCell(cell.X)->Has(vcoClickable) || ColumnByCell(cell.X)->Has(vcoDraggable))) {
      fPressed = true;
      // A header press starts only as a push. mouseMoveEvent turns it into a column move once the
      // pointer has travelled far enough; otherwise the release counts as a click.
      Mode = vgmColPush;
      ClickedCell = cell;
      InvalidateCell(cell);
    }
    break;
  case vhpColSize:
    if (left) {
      fPressed = true;
      Mode = vgmColSize;
      ClickedCell = cell;
      ColumnSizeInit();
    }
    break;
  case vhpOnCombo:
    if (left) {
      fPressed = true;
      Mode = vgmOnCombo;
      ClickedCell = cell;
      InvalidateCell(cell);
    }
    break;
  default: break;
  }
  UpdateCursor();
}

void TCustomVornaGrid::mouseDoubleClickEvent(QMouseEvent* e) {
  const QPoint wp = e->position().toPoint();
  const TPoint p = WidgetToClient({wp.x(), wp.y()});
  if (e->button() == Qt::LeftButton && Mode == vgmRegular) {
    TPoint cell;
    HitPoint = GetHitPoint(p, cell);
    if (HitPoint == vhpColSize) {
      Mode = vgmColSize;
      ClickedCell = cell;
      // The destructor runs on return, after the width is set, and also if OptimalWidth or
      // SetWidth throws, so the grid cannot stay stuck in sizing mode.
      struct TCancel {
        TCustomVornaGrid* g;
        ~TCancel() { g->CancelMode(); }
      } cancel{this};
      if (cell.X >= 0 && cell.X < ColCount()) {
        TVornaGridColumn* c = ColumnByCell(cell.X);
        c->SetWidth(c->OptimalWidth(0));
      }
      return;
    }
    if (HitPoint == vhpOnCells && OnDblClick)
      OnDblClick(this);
  }
  // a double press is no new single press: the first press already moved the focus
  if (focusPolicy() != Qt::NoFocus && !hasFocus())
    setFocus(Qt::MouseFocusReason);
}

void TCustomVornaGrid::mouseMoveEvent(QMouseEvent* e) {
  const QPoint wp = e->position().toPoint();
  const TPoint p = WidgetToClient({wp.x(), wp.y()});
  fMousePos = p;
  TPoint cell;
  HitPoint = GetHitPoint(p, cell);
  // With no press active, moves only update hover and cursor. The hover comes first because
  // UpdateCursor reads HoveredCell.
  if (!fPressed) {
    MoveHoverTo(cell);
    UpdateCursor();
    return;
  }
  switch (Mode) {
  case vgmRegular:
    if (Has(vgoMultiSelect)) {
      // Dragging past the top or bottom of the body extends the selection one Navigate step per
      // move event, as long as there is something left to scroll.
      if (p.Y < AxisY.BodyOffset && VScrollBar().Position > 0)
        Navigate(VK_UP, ssShift | ssCtrl);
      else if (p.Y > AxisY.ClientSize && VScrollBar().Position < VScrollBar().Limit())
        Navigate(VK_DOWN, ssShift | ssCtrl);
      else if ((HitPoint == vhpOnCells || HitPoint == vhpRowOver)) {
        if (cell.X == -1)
          cell.X = std::max(FocusedCell.X, 0);
        // ClickedCell follows the pointer here, so the selection is extended once per cell entered
        // and not on each pixel of movement.
        if (cell != ClickedCell) {
          MoveFocusTo(cell, true, SelMode(smAppend) | SelMode(smSelect));
          ClickedCell = cell;
        }
      }
    }
    break;
  case vgmColPush: {
    const int dx = std::abs(p.X - fPressPos.X), dy = std::abs(p.Y - fPressPos.Y);
    // The system drag distance must be exceeded on either axis, so a shaky click is not taken for
    // a drag. A single column has nowhere to go.
    if ((dx > GetSystemMetrics(SM_CXDRAG) || dy > GetSystemMetrics(SM_CYDRAG)) && ColCount() > 1 &&
        ClickedCell.X >= 0 && ClickedCell.X < ColCount() && ColumnByCell(ClickedCell.X)->Has(vcoDraggable)) {
      Mode = vgmColMove;
      InvalidateCell(ClickedCell);
      SetScreenCursor(crDrag);
      ColumnMoveInit();
    }
    break;
  }
  case vgmColMove:
    MoveHoverTo(cell);
    ColumnMoveStep();
    break;
  case vgmColSize:
    MoveHoverTo(cell);
    ColumnSizeStep();
    break;
  case vgmOnCombo:
    if (HitPoint != vhpOnCombo) {
      const TVornaGridColumn* c =
          ClickedCell.X >= 0 && ClickedCell.X < ColCount() ? ColumnByCell(ClickedCell.X) : nullptr;
      // Sliding off the combo button but staying on the same header cell turns the press into an
      // ordinary header push, if that column can be clicked or dragged. Anywhere else the mode
      // becomes regular.
      Mode = cell == ClickedCell && c && (c->Has(vcoClickable) || c->Has(vcoDraggable)) ? vgmColPush : vgmRegular;
      InvalidateCell(ClickedCell);
    }
    break;
  }
  UpdateCursor();
}

void TCustomVornaGrid::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint wp = e->position().toPoint();
  const TPoint p = WidgetToClient({wp.x(), wp.y()});
  // Covers the second release of a double click, whose press went to mouseDoubleClickEvent, and a
  // release after CancelMode.
  if (!fPressed)
    return;
  fMousePos = p;
  const bool left = e->button() == Qt::LeftButton;
  TPoint cell;
  HitPoint = GetHitPoint(p, cell);
  switch (Mode) {
  case vgmRegular:
    // Releasing another button does not end the left button's press.
    if (!left)
      return;
    if (IsValidCell(ClickedCell) && GetCellAtPoint(p) == ClickedCell) {
      const TPoint clicked = ClickedCell;
      DoClickCell(clicked);
      // Both the press and the release must lie inside the box, so sliding onto or off it does not
      // toggle the check.
      if (Has(vgoCheckboxes) && clicked.X == 0 && InCheckbox(fPressPos) && InCheckbox(p))
        CheckSelectedRows(clicked.Y, !GetRowChecked(clicked.Y));
    }
    if (!fPendingDrag) {
      fPressed = false;
      ClickedCell = INVALID_POINT;
    }
    return;
  case vgmColPush:
    if (!left)
      return;
    // the columns may have changed since the press
    if (cell == ClickedCell && cell.X < ColCount() && ColumnByCell(ClickedCell.X)->Has(vcoClickable))
      DoClickCell(ClickedCell);
    break;
  case vgmColMove:
    if (left)
      ColumnMoveDone();
    // The done step ends in CancelMode, which already resets the mode, the press and the cursor;
    // the shared tail below is not needed. Sizing returns for the same reason.
    return;
  case vgmColSize:
    if (left)
      ColumnSizeDone();
    return;
  case vgmOnCombo:
    if (!left)
      return;
    if (cell == ClickedCell && HitPoint == vhpOnCombo)
      DoColumnCombo(ClickedCell.X);
    break;
  }
  Mode = vgmRegular;
  InvalidateCell(ClickedCell);
  fPressed = false;
  ClickedCell = INVALID_POINT;
  UpdateCursor();
}

void TCustomVornaGrid::wheelEvent(QWheelEvent* e) {
  // Adds up partial turns, since fine-grained devices send less than a full notch of 120. Three
  // events of 50 make 150: one step is scrolled and 30 remain.
  fWheelDelta += e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
  bool horizontal = (e->modifiers() & Qt::ShiftModifier) || e->angleDelta().y() == 0;
  // Shift or a purely sideways turn asks for horizontal scrolling, but if the wanted bar is hidden
  // the other one is used.
  if (horizontal && !HScrollBar().Visible)
    horizontal = false;
  if (!horizontal && !VScrollBar().Visible)
    horizontal = true;
  if (!VScrollBar().Visible && !HScrollBar().Visible) {
    fWheelDelta = 0;
    // With no bar to move, the event is passed on so a parent can scroll.
    e->ignore();
    return;
  }
  e->accept();
  while (std::abs(fWheelDelta) >= 120) {
    // A negative delta is a turn toward the user, which raises the bar position. Each pass takes
    // 120 off the remainder in the direction of zero, so the loop ends.
    const bool towardUser = fWheelDelta < 0;
    fWheelDelta += towardUser ? 120 : -120;
    TGridScrollBar& bar = horizontal ? HScrollBar() : VScrollBar();
    SetBarPosition(!horizontal, bar.Position + (towardUser ? bar.Step : -bar.Step));
  }
}

// Cancelling and cursors

void TCustomVornaGrid::CancelMode() {
  ColumnMoveStop();
  ColumnSizeStop();
  Mode = vgmRegular;
  fPressed = false;
  ClearSearch();
  SetScreenCursor(crDefault);
  // Repainted before ClickedCell is reset, or a header drawn as pushed would keep that look.
  InvalidateCell(ClickedCell);
  InvalidateCell(HoveredCell);
  ClickedCell = INVALID_POINT;
  UpdateCursor();
}

// The running mode decides first; in regular mode the hit part does. A pushed header or combo
// button gets the default cursor.
void TCustomVornaGrid::UpdateCursor() {
  TCursor c = crDefault;
  if (Mode == vgmColMove)
    c = crDrag;
  else if (Mode == vgmColSize)
    c = crHSplit;
  else if (Mode == vgmRegular) {
    if (HitPoint == vhpColSize)
      c = crHSplit;
    else if (HitPoint == vhpColOver && !Has(vgoHideSort) && HoveredCell.X >= 0 && HoveredCell.X < ColCount() &&
             ColumnByCell(HoveredCell.X)->Has(vcoClickable))
      c = crHandPoint;
  }
  if (c == crDefault)
    unsetCursor();
  else
    setCursor(CursorFor(c));
}

// Keyboard

bool TCustomVornaGrid::TryHeaderShortcut(QKeyEvent* e) {
  if (!HeaderPopupMenu)
    return false;
  const QKeySequence seq(e->keyCombination());
  // Set only while actions are searched and triggered, so code run by an action can tell a
  // shortcut from a menu choice. The guard clears it even if the action throws.
  fIsShortCut = true;
  auto done = Finally([this] { fIsShortCut = false; });
  for (QAction* a : HeaderPopupMenu->actions())
    if (a->isEnabled() && a->shortcut() == seq) {
      a->trigger();
      return true;
    }
  return false;
}

bool TCustomVornaGrid::event(QEvent* e) {
  switch (e->type()) {
  // Qt sends this before it looks for shortcuts in the window. Accepting it keeps a window
  // shortcut with the same keys from firing as well.
  case QEvent::ShortcutOverride: {
    auto* k = static_cast<QKeyEvent*>(e);
    if (TryHeaderShortcut(k)) {
      e->accept();
      return true;
    }
    fPopupPos = INVALID_MOUSE;
    break;
  }
  case QEvent::KeyPress: {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
      CancelMode();
      return TCustomBorderedControl::event(e); // Tab goes on to the form
    }
    break;
  }
  case QEvent::ToolTip: {
    auto* h = static_cast<QHelpEvent*>(e);
    const TPoint p = WidgetToClient({h->pos().x(), h->pos().y()});
    TPoint cell;
    const TVornaHitPoint hit = GetHitPoint(p, cell);
    std::string text;
    if (hit == vhpOnCells)
      text = GetCellHint(cell);
    else if (hit == vhpColOver || hit == vhpOnCombo)
      text = ColumnByCell(cell.X)->ActualHint();
    // The handler gets the text by reference and may replace or empty it; an empty text shows no
    // tip.
    if (OnShowHint && hit != vhpNowhere)
      OnShowHint(this, cell, text);
    if (text.empty()) {
      QToolTip::hideText();
      e->ignore();
      return true;
    }
    const TRect b = GetDataCellBounds(cell);
    const TPoint o = ClientToWidget({b.Left, b.Top});
    // plain text: exchange texts are never read as rich text
    QString plain = QString::fromUtf8(text).toHtmlEscaped();
    // Must follow the escaping, or the inserted tags would be escaped and shown as text. The pre
    // style keeps runs of spaces.
    plain.replace('\n', "<br>");
    // Qt hides the tip when the pointer leaves the given rectangle, so the next cell can ask for
    // its own hint.
    QToolTip::showText(h->globalPos(), "<p style='white-space:pre'>" + plain + "</p>", this,
                       QRect(o.X, o.Y, b.Width(), b.Height()));
    return true;
  }
  default: break;
  }
  return TCustomBorderedControl::event(e);
}

void TCustomVornaGrid::keyPressEvent(QKeyEvent* e) {
  const TShiftState shift = ShiftOf(e->modifiers());
  const int key = e->key();
  if (key == Qt::Key_Escape) {
    CancelMode();
    ClearSearch();
    e->ignore(); // a dialog still closes on Esc
    return;
  }
  // Compares the whole modifier state, so Ctrl+Shift+A or Ctrl+Alt+A is not taken as select all.
  if (key == Qt::Key_A && shift == ssCtrl) {
    SelectAll();
    e->accept();
    return;
  }
  if (key == Qt::Key_Menu && IsValidCell(FocusedCell)) {
    // Scrolled first, so the bounds read next lie in the visible part and the menu opens at the
    // cell's left edge, halfway down.
    ScrollIntoView(FocusedCell);
    const TRect b = GetActualCellBounds(FocusedCell);
    const TPoint w = ClientToWidget({b.Left, (b.Top + b.Bottom) / 2});
    QContextMenuEvent ce(QContextMenuEvent::Keyboard, QPoint(w.X, w.Y), mapToGlobal(QPoint(w.X, w.Y)));
    QApplication::sendEvent(this, &ce);
    e->accept();
    return;
  }
  const int vk = VirtualKey(key);
  const bool alt = shift & ssAlt;
  // Alt with a navigation key is left to the surrounding window.
  if (vk && vk != VK_SPACE && alt) {
    e->ignore();
    return;
  }
  // Space navigates only together with Ctrl; a plain space goes on to the text handling below.
  if (vk && (vk != VK_SPACE || (shift & ssCtrl))) {
    // Without a focused cell the key is kept only if Navigate could use it, so an empty grid lets
    // arrows through to its parent.
    if (!IsValidCell(FocusedCell) && vk != VK_SPACE) {
      if (Navigate(vk, shift))
        e->accept();
      else
        e->ignore();
      return;
    }
    if (Navigate(vk, shift)) {
      e->accept();
      // hover and drag states follow the moved contents
      const QPoint cur = mapFromGlobal(QCursor::pos());
      if (rect().contains(cur)) {
        TPoint cell;
        // The contents may have scrolled under a still pointer, which brings no mouse event, so
        // the hit test is repeated here.
        HitPoint = GetHitPoint(WidgetToClient({cur.x(), cur.y()}), cell);
        if (!fPressed)
          MoveHoverTo(cell);
      }
      return;
    }
    if (vk != VK_SPACE) {
      e->accept(); // arrows stay with the grid
      return;
    }
  }
  const QString text = e->text();
  const bool wantChars = Has(vgoSearchable) || Has(vgoCheckboxes) || Has(vgoWantChars);
  if (!text.isEmpty() && wantChars && !(shift & ssAlt)) {
    // Converted to a full code point, so a character stored as a surrogate pair arrives whole.
    // Only the first one is passed on.
    const char32_t ch = text.toUcs4().value(0);
    if (KeyPress(ch, shift)) {
      e->accept();
      return;
    }
  }
  e->ignore();
}

void TCustomVornaGrid::focusInEvent(QFocusEvent* e) {
  TCustomBorderedControl::focusInEvent(e);
  // A grid entered without a focused cell gets cell 0, 0 so the keyboard has a starting point.
  // Mode 0 moves the focus without asking for a selection change.
  if (!IsValidCell(FocusedCell) && RowCount() > 0 && ColCount() > 0)
    MoveFocusTo({0, 0}, true, 0);
  else
    InvalidateFocus(FocusedCell);
}

void TCustomVornaGrid::focusOutEvent(QFocusEvent* e) {
  TCustomBorderedControl::focusOutEvent(e);
  CancelMode();
  InvalidateFocus(FocusedCell);
}

void TCustomVornaGrid::contextMenuEvent(QContextMenuEvent* e) {
  if (e->reason() == QContextMenuEvent::Keyboard) {
    // INVALID_MOUSE marks a menu opened from the keyboard; the menu position is then taken from
    // the focused cell.
    fPopupPos = INVALID_MOUSE;
  } else {
    const QPoint wp = e->pos();
    fPopupPos = WidgetToClient({wp.x(), wp.y()});
  }
  QPoint at = e->globalPos();
  TPoint cell;
  const TVornaHitPoint hit = fPopupPos == INVALID_MOUSE ? vhpNowhere : GetHitPoint(fPopupPos, cell);
  // Over a group header the event is used up and no menu appears.
  if (hit == vhpOnGroupHeader) {
    e->accept();
    return;
  }
  if (fPopupPos == INVALID_MOUSE && IsValidCell(FocusedCell)) {
    const TRect b = GetActualCellBounds(FocusedCell);
    const TPoint w = ClientToWidget({b.Left, (b.Top + b.Bottom) / 2});
    at = mapToGlobal(QPoint(w.X, w.Y));
  }
  QMenu* menu = (hit == vhpColOver || hit == vhpOnCombo) && HeaderPopupMenu ? HeaderPopupMenu.data() : PopupMenu.data();
  CancelMode();
  if (menu) {
    menu->popup(at);
    e->accept();
  } else {
    e->ignore();
  }
  fPopupPos = INVALID_MOUSE;
}

// Column moving

void TCustomVornaGrid::ColumnMoveInit() {
  fMover = std::make_unique<TVornaGridMover>(this);
  TRect r = GetActualCellBounds(ClickedCell);
  // Widens the dragged image by the grid line, so it covers the header cell with its right border.
  r.Right += AxisX.LineExtent;
  fMover->Column = ColumnByCell(ClickedCell.X);
  // Keeps the pointer at the same spot of the image: a press at x 130 in a header starting at 100
  // gives 30, so a pointer at 150 puts the window's left edge at 120.
  fMover->GrabOffset = {fPressPos.X - r.Left, fPressPos.Y - r.Top};
  fMover->resize(r.Width(), r.Height());
  const TPoint w = ClientToWidget({fMousePos.X - fMover->GrabOffset.X, fMousePos.Y - fMover->GrabOffset.Y});
  fMover->move(mapToGlobal(QPoint(w.X, w.Y)));
  fMover->Init(ClickedCell);
  fMover->show();
}

void TCustomVornaGrid::ColumnMoveStep() {
  if (!fMover)
    return;
  const TPoint w = ClientToWidget({fMousePos.X - fMover->GrabOffset.X, fMousePos.Y - fMover->GrabOffset.Y});
  fMover->move(mapToGlobal(QPoint(w.X, w.Y)));
  // Looked up on each step from the column itself, since its cell position can change during the
  // drag.
  const int dragged = CellByColumn(fMover->Column);
  bool dropPlace = false;
  TPoint cell;
  const TVornaHitPoint hit = GetHitPoint(fMousePos, cell);
  if (fMousePos.X < AxisX.BodyOffset || fMousePos.X > AxisX.ClientSize) {
    ScrollTimerInit();
  } else if ((hit == vhpColOver || hit == vhpColSize || hit == vhpOnCombo) && cell.Y == -1 && cell.X >= 0) {
    const TPoint hc = GetCellAtPoint(fMousePos);
    const TRect b = GetActualCellBounds(hc);
    // The drop index is an insertion point between visible cells: the left half of a header means
    // before it, the right half after it.
    const int drop = fMousePos.X < (b.Left + b.Right) / 2 ? hc.X : hc.X + 1;
    // Inserting just before or just after the dragged column would change nothing. With column 2
    // dragged, 2 and 3 are refused, while 1 and 4 are accepted.
    if (drop < dragged || drop > dragged + 1) {
      fDropIndex = drop;
      // An index equal to ColCount() means behind the last column, which has no cell of its own,
      // so its mark uses the last column's right edge plus the line.
      dropPlace = true;
      const int edge = drop < ColCount() ? GetActualColBounds(drop).Left
                                         : GetActualColBounds(ColCount() - 1).Right + AxisX.LineExtent;
      if (edge >= ContentArea.Left && edge <= ContentArea.Right) {
        const TPoint we = ClientToWidget({edge, 0});
        const QPoint g = mapToGlobal(QPoint(we.X, we.Y));
        fMover->ShowArrows({g.x(), g.y()});
      } else {
        // The drop stays valid; only the arrows are hidden, because the edge lies outside the
        // visible content.
        fMover->HideArrows();
      }
      SetScreenCursor(crDrag);
    }
    ScrollTimerInit();
  } else {
    ScrollTimerStop();
  }
  if (!dropPlace) {
    // -2 means no drop target. ColumnMoveDone also takes it as the condition for hiding a column
    // dragged out of the grid.
    fDropIndex = -2;
    fMover->HideArrows();
    const bool outside = !TRect{0, 0, ClientSize().cx, ClientSize().cy}.Contains(fMousePos);
    SetScreenCursor(outside && Has(vgoDragOutHide) ? crRemover : crNoDrop);
  }
}

void TCustomVornaGrid::ColumnMoveDone() {
  struct TCancel {
    TCustomVornaGrid* g;
    ~TCancel() { g->CancelMode(); }
  } cancel{this};
  if (!fMover)
    return;
  TVornaGridColumn* column = fMover->Column;
  const int dragged = CellByColumn(column);
  if (dragged < 0)
    return; // hidden meanwhile
  const int count = ColCount();
  if (fDropIndex >= 0 && fDropIndex < count) {
    int drop = fDropIndex;
    // Taking the column out shifts those behind it one to the left. In A B C D, moving B (1) to
    // insertion point 3 becomes 2, the place of C, and gives A C B D.
    if (dragged < drop)
      --drop;
    // Cell positions count visible columns, while SetIndex works on the full list, so the target
    // is translated through the column now shown there.
    column->SetIndex(ColumnByCell(drop)->Index());
  } else if (fDropIndex == count) {
    column->SetIndex(Columns().Count() - 1);
  } else if (fDropIndex == -2 && Has(vgoDragOutHide) && !ContentArea.Contains(fMousePos)) {
    column->SetOptions(column->Options() & ~(ColumnOption(vcoVisible) | ColumnOption(vcoFixed)));
    // Hiding the last visible column can leave the focus past the end; it moves back to the new
    // last cell, or to 0 if none are left.
    if (FocusedCell.X >= ColCount())
      FocusedCell.X = std::max(ColCount() - 1, 0);
    DoColumnMoved(-2);
  }
}

void TCustomVornaGrid::ColumnMoveStop() {
  ScrollTimerStop();
  fDropIndex = -2;
  fMover.reset();
}

// Auto-scroll

void TCustomVornaGrid::ScrollTimerInit() {
  if (fAutoScroll)
    return;
  const TGridScrollBar& h = HScrollBar();
  // Starts only within 24 pixels of an end or beyond it, and only if the bar can still move that
  // way.
  if ((fMousePos.X < AxisX.BodyOffset + 24 && h.Position > h.Min) ||
      (fMousePos.X > AxisX.ClientSize - 24 && h.Position < h.Limit())) {
    fScrollTimer.start();
    fAutoScroll = true;
  }
}

// Scrolls by 20 toward the side the pointer is on, and stops itself when the pointer has left the
// zone or the bar has reached its end.
void TCustomVornaGrid::ScrollTimerStep() {
  const TGridScrollBar& h = HScrollBar();
  if (fMousePos.X < AxisX.BodyOffset + 24 && h.Position > h.Min)
    SetBarPosition(false, h.Position - 20);
  else if (fMousePos.X > AxisX.ClientSize - 24 && h.Position < h.Limit())
    SetBarPosition(false, h.Position + 20);
  else {
    ScrollTimerStop();
    return;
  }
  TPoint cell;
  // The columns moved while the pointer stood still, so hit, hover and the running move or sizing
  // step are worked out again.
  HitPoint = GetHitPoint(fMousePos, cell);
  MoveHoverTo(cell);
  if (Mode == vgmColMove)
    ColumnMoveStep();
  else if (Mode == vgmColSize)
    ColumnSizeStep();
}

void TCustomVornaGrid::ScrollTimerStop() {
  if (!fAutoScroll)
    return;
  fScrollTimer.stop();
  fAutoScroll = false;
}

// Column sizing

void TCustomVornaGrid::ColumnSizeInit() {
  // Without the ribbon option no lines are drawn, and ColumnSizeStep changes the width directly as
  // the mouse moves.
  if (!Has(vgoColRibbon) || ClickedCell.X < 0 || ClickedCell.X >= ColCount())
    return;
  const TRect b = GetActualColBounds(ClickedCell.X);
  fRibbonPos = b.Right;
  fBorderPos = b.Left - 1;
  update();
}

// Works out two things from the pointer: whether the wanted width is allowed, used when sizing
// live, and the nearest allowed right edge, used for the ribbon.
void TCustomVornaGrid::ColumnSizeStep() {
  if (ClickedCell.X < 0 || ClickedCell.X >= ColCount())
    return;
  TVornaGridColumn* c = ColumnByCell(ClickedCell.X);
  const TRect b = GetActualColBounds(ClickedCell.X);
  int target = fMousePos.X;
  bool allowed = false;
  const int w = fMousePos.X - b.Left;
  if (fMousePos.X <= b.Left) {
    target = b.Left + c->MinWidth();
  } else if (Has(vgoFitWidth)) {
    const int actual = c->ActualWidth();
    if (w <= actual) {
      allowed = w >= c->MinWidth();
      if (!allowed)
        target = b.Left + c->MinWidth();
    } else {
      int s = 0;
      // In fit-width mode a column grows only by what the columns to its right can give up. At 100
      // wide, with neighbours of 80 and 60 and minimums of 50 and 40, 50 can be gained, so the
      // ribbon stops at 150.
      for (int i = ClickedCell.X + 1; i < ColCount(); ++i)
        s += ColumnByCell(i)->ActualWidth() - ColumnByCell(i)->MinWidth();
      allowed = s >= w - actual;
      if (!allowed)
        target = b.Left + actual + s;
    }
  } else {
    if (w > c->MaxWidth())
      target = b.Left + c->MaxWidth();
    else if (w < c->MinWidth())
      target = b.Left + c->MinWidth();
    allowed = w >= c->MinWidth() && w <= c->MaxWidth();
  }
  if (Has(vgoColRibbon)) {
    if (target != fRibbonPos) {
      const int old = fRibbonPos;
      fRibbonPos = target;
      // Repaints just the one-pixel strips at the old and new places; the paint restores the first
      // and draws the line over the second.
      for (int x : {old, target}) {
        const TPoint a = ClientToWidget({x, 0});
        update(QRect(a.X, a.Y, 1, AxisY.ClientSize));
      }
    }
  } else if (allowed) {
    c->SetWidth(w);
  }
}

void TCustomVornaGrid::ColumnSizeDone() {
  // Ends the sizing on each way out, and only after the ribbon position below has been read,
  // because CancelMode clears it.
  struct TCancel {
    TCustomVornaGrid* g;
    ~TCancel() { g->CancelMode(); }
  } cancel{this};
  if (Has(vgoColRibbon) && fRibbonPos >= 0 && ClickedCell.X >= 0 && ClickedCell.X < ColCount()) {
    TVornaGridColumn* c = ColumnByCell(ClickedCell.X);
    const int width = fRibbonPos - GetActualColBounds(ClickedCell.X).Left;
    if (width != c->Width()) {
      const TPoint clicked = ClickedCell;
      // Cleared before the width changes, so repaints caused by the new layout no longer draw the
      // lines.
      fRibbonPos = fBorderPos = -1;
      c->SetWidth(width);
      ScrollIntoView(clicked);
    }
  }
}

void TCustomVornaGrid::ColumnSizeStop() {
  ScrollTimerStop();
  // Repaints to remove lines still on screen; without a ribbon there is nothing to erase.
  if (fRibbonPos >= 0 || fBorderPos >= 0)
    update();
  fRibbonPos = fBorderPos = -1;
}
