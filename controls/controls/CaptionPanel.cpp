/*
 * Implements a panel that behaves like a small window inside its parent: it can be moved, sized,
 * minimized, maximized, flashed and closed. Header, option and size changes end in
 * UpdateBoundaries, which splits the client area into header, icon, button and child rectangles;
 * mouse handling and painting read these instead of computing their own. The rectangles are in
 * client coordinates, while mouse events, child buttons and repaint requests use widget
 * coordinates, NonClientWidth pixels further out. Margins, minimum size and button count must
 * therefore be brought up to date before the layout runs.
 */
#include "controls/controls/CaptionPanel.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionTitleBar>

#include "controls/draw/BufferCanvas.h"
#include "platform/vcl/DrawText.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/SystemMetrics.h"

namespace {
TBufferKeeper& Keeper() {
  static TBufferKeeper k; // rotated titles of every panel
  return k;
}

// Both switches apply to the whole process, not to one panel. With immediate dragging the movement
// threshold is skipped; with fake timers Flash leaves the timer stopped and later steps have to
// come from direct TimerTick calls.
bool gDragImmediate = true;
bool gFakeTimers = false;

// Clears the flag at the end of the scope, also on an exception. It sets false instead of the
// earlier value, so two scopes must not nest on the same flag.
struct Flag {
  bool& f;
  explicit Flag(bool& flag) : f(flag) { f = true; }
  ~Flag() { f = false; }
};

QRect ToQRect(const TRect& r) {
  return QRect(r.Left, r.Top, r.Width(), r.Height());
}

TRect Offset(TRect r, int dx, int dy) {
  OffsetRect(r, dx, dy);
  return r;
}
} // namespace

void TCustomCaptionPanel::SetDragImmediate(bool on) {
  gDragImmediate = on;
}

void TCustomCaptionPanel::SetFakeTimers(bool on) {
  gFakeTimers = on;
}

// One font shared by the panels: callers copy it before changing its colour, as RenderHeader does
// with Assign.
TFont& TCustomCaptionPanel::CaptionFont() {
  static TFont* font = [] {
    auto* f = new TFont; // lives with the process, as the module's font
    QFont title = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    if (!title.family().isEmpty()) f->SetName(title.family().toStdString());
    // Two thirds of the small caption height in whole pixels, negated because a negative height
    // means the character height without internal leading: a metric of 17 gives -11.
    f->SetHeight(-(GetSystemMetrics(SM_CYSMCAPTION) * 2 / 3));
    return f;
  }();
  return *font;
}

TCustomCaptionPanel::TCustomCaptionPanel(QWidget* parent) : TCustomActiveControl(parent) {
  SetBorderStyle(TBorderStyle::bsNone);
  setFocusPolicy(Qt::ClickFocus);
  setMouseTracking(true);
  fHeader.OnChange = [this](TPanelHeader*) { HeaderChanged(); };
  fIconSize = {GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON)};
  fFlashTimer.setInterval(200);
  QObject::connect(&fFlashTimer, &QTimer::timeout, this, [this] { TimerTick(2); });
  for (THeaderButton k : {hbClose, hbMaximize, hbMinimize}) {
    // The panel is the Qt parent and so deletes the buttons. They must exist before HeaderChanged
    // below, since UpdateBoundaries uses all three without a null test.
    auto* b = new TCaptionButton(this, k);
    b->OnClick = [this](TCaptionButton* s) { ButtonClicked(s); };
    fButtons[k] = b;
  }
  RecreateWnd();
  HeaderChanged();
}

TCustomCaptionPanel::~TCustomCaptionPanel() {
  fFlashTimer.stop();
}

// The sizing or dialog frame comes on top of the style's border, which the constructor switches
// off. RecreateWnd turns the sum into margins, so a change of poSizeable has to go through it.
int TCustomCaptionPanel::NonClientWidth() const {
  bool sizeable = fOptions & PanelOption(poSizeable);
  return BorderThickness() + GetSystemMetricsForDpr(sizeable ? SM_CXFRAME : SM_CXDLGFRAME, 1);
}

// ---- geometry ------------------------------------------------------------------------------------------
TRect TCustomCaptionPanel::BoundsRect() const {
  return Bounds(x(), y(), width(), height());
}

void TCustomCaptionPanel::SetBounds(const TRect& r) {
  TRect b = r;
  // Compared before OnAdjust gets a say: a request for the current bounds does not reach the
  // handler at all. Otherwise the handler may rewrite the rectangle, and its result is what gets
  // applied.
  if (b == BoundsRect()) return; // neither moves nor sizes
  AdjustBounds(b);
  setGeometry(ToQRect(b));
}

// The size includes the header, which lies inside the client area. A panel 200 wide with 192 of
// client has 8 of frame, so a request for 100 makes it 108 wide.
void TCustomCaptionPanel::SetClientSize(int w, int h) {
  TRect b = BoundsRect();
  int fw = width() - ClientWidth(), fh = height() - ClientHeight();
  SetBounds(Bounds(b.Left, b.Top, w + fw, h + fh));
}

void TCustomCaptionPanel::AdjustBounds(TRect& bounds) {
  if (OnAdjust) OnAdjust(this, bounds);
}

void TCustomCaptionPanel::resizeEvent(QResizeEvent* e) {
  TCustomActiveControl::resizeEvent(e);
  UpdateBoundaries();
}

// Computes the new bounds from the old status and the wanted one. Position and size of the normal
// state are saved when leaving wsNormal and survive a direct switch between minimized and
// maximized, so a later restore still finds them.
void TCustomCaptionPanel::SetStatus(TWindowState value) {
  if (value == fStatus) return;
  Flag resizing(fResizing);
  TRect bounds = BoundsRect();
  TRect nr = bounds;
  TRect pr = Rect(0, 0, width(), height());
  if (QWidget* p = parentWidget()) {
    QRect c = p->contentsRect();
    pr = Bounds(c.x(), c.y(), c.width(), c.height());
  }
  int frameW = width() - ClientWidth(), frameH = height() - ClientHeight();
  TWindowState old = fStatus;
  // Set before the bounds change, so OnAdjust and the layout that follows already see the new
  // status.
  fStatus = value;
  bool top = fHeader.Position() == hpTop;
  // Resizes across the header to the given client size plus frame. With 8 of frame and a header of
  // 20 the height becomes 28. A panel whose far edge touches the parent's keeps that edge and
  // moves its near one; otherwise the top left corner stays.
  auto collapse = [&](int size) {
    if (top) {
      int h = std::max(frameH + size, 0);
      if (nr.Bottom == pr.Bottom)
        nr.Top = pr.Bottom - h; // docked at the bottom stays there
      else
        nr.Bottom = nr.Top + h;
    } else {
      int w = std::max(frameW + size, 0);
      if (nr.Right == pr.Right)
        nr.Left = pr.Right - w;
      else
        nr.Right = nr.Left + w;
    }
  };
  int hs = fHeader.HeaderSize();
  switch (old) {
  case wsNormal:
    fNormalRect = bounds;
    // Only the dimension that minimizing collapses is remembered, the height for a top header and
    // the width for a left one.
    fClientSize = top ? ClientHeight() : ClientWidth();
    if (value == wsMinimized)
      collapse(hs);
    else
      nr = pr;
    break;
  case wsMinimized:
    // Grows from the current place instead of returning to fNormalRect, so a panel moved while
    // minimized opens where it now is.
    if (value == wsNormal)
      collapse(fClientSize);
    else
      nr = pr;
    break;
  case wsMaximized:
    // Starts from the saved normal bounds even on the way to minimized, so the collapsed panel
    // appears at its normal position and not in the parent's corner.
    nr = fNormalRect;
    if (value == wsMinimized) collapse(hs);
    break;
  }
  SetBounds(nr);
  // The glyphs depend on the status, and SetBounds does nothing when the rectangle stays the same,
  // so the repaint is requested separately.
  for (auto* b : fButtons)
    b->update();
  InvalidateFrame(nullptr);
  update();
}

// The bounds the panel would have in the normal state, without changing anything. For a minimized
// panel they are built from its present corner and the remembered client size.
TRect TCustomCaptionPanel::NormalRect() const {
  TRect r = BoundsRect();
  switch (fStatus) {
  case wsNormal:
    return r;
  case wsMinimized:
    if (fHeader.Position() == hpTop)
      r.Bottom = r.Top + (height() - ClientHeight()) + fClientSize;
    else
      r.Right = r.Left + (width() - ClientWidth()) + fClientSize;
    return r;
  case wsMaximized:
    return fNormalRect;
  }
  return r;
}

// ---- layout --------------------------------------------------------------------------------------------
bool TCustomCaptionPanel::IsIconValid() const {
  return fImages && fImageIndex >= 0;
}

// Lays out header, icon, buttons and child area from the current client size. Needs valid margins,
// because both the client size and the offset of the buttons depend on them.
void TCustomCaptionPanel::UpdateBoundaries() {
  TRect r = Rect(0, 0, ClientWidth(), ClientHeight());
  int hs = fHeader.HeaderSize(), bs = fHeader.BtnSize();
  bool tiny = fHeader.TinySize();
  TRect slot;
  if (fHeader.Visible()) {
    int w = 0, h = 0, dx = 0, dy = 0;
    if (!tiny && IsIconValid()) {
      w = std::min(fIconSize.cx, fImages->Width());
      h = std::min(fIconSize.cy, fImages->Height());
      // Centres the icon in a square of the header's size: a header of 20 and an icon 16 wide
      // leave 2 on either side.
      dx = (hs - w) / 2;
      dy = (hs - h) / 2;
    }
    fIconBounds = Rect(0, 0, w, h);
    if (fHeader.Position() == hpTop) {
      fHeaderRect = Rect(r.Left, r.Top, r.Right, r.Top + hs);
      if (w > 0) OffsetRect(fIconBounds, fHeaderRect.Left + dx, fHeaderRect.Top + dy);
      slot = Rect(fHeaderRect.Right - bs, fHeaderRect.Top, fHeaderRect.Right, fHeaderRect.Top + bs);
      if (tiny) slot.Bottom = fHeaderRect.Bottom;
    } else {
      fHeaderRect = Rect(r.Left, r.Top, r.Left + hs, r.Bottom);
      // A left header reads from bottom to top, so the icon, first in the title, sits at the lower
      // end.
      if (w > 0) OffsetRect(fIconBounds, fHeaderRect.Left + dy, fHeaderRect.Bottom - dx - w);
      slot = Rect(fHeaderRect.Left, fHeaderRect.Top, fHeaderRect.Left + bs, fHeaderRect.Top + bs);
      if (tiny) slot.Right = fHeaderRect.Right;
    }
    if (w == 0) fIconBounds = {};
  } else {
    fHeaderRect = {};
    fIconBounds = {};
  }
  fChildsRect = r;
  if (fHeader.Visible()) {
    if (fHeader.Position() == hpTop)
      fChildsRect.Top = std::min(fHeaderRect.Bottom, r.Bottom);
    else
      fChildsRect.Left = std::min(fHeaderRect.Right, r.Right);
  }
  int nc = NonClientWidth();
  for (THeaderButton k : {hbClose, hbMaximize, hbMinimize}) {
    TCaptionButton* b = fButtons[k];
    if (fHeader.Visible() && (fHeader.Buttons() & HeaderButton(k))) {
      // The slot is in client coordinates, but the buttons are children of the widget and need the
      // frame added.
      b->setGeometry(ToQRect(Offset(slot, nc, nc)));
      b->show();
      if (fHeader.Position() == hpTop)
        OffsetRect(slot, -(bs - 1), 0);
      else
        OffsetRect(slot, 0, bs - 1);
    } else {
      b->setGeometry(0, 0, 0, 0);
      b->hide();
    }
  }
  AlignControls();
}

// Runs at the end of UpdateBoundaries, when the child rectangle is current; it does nothing here.
void TCustomCaptionPanel::AlignControls() {}

// Keeps room for the frame, the header and its buttons plus one small caption size. With 4 of
// frame, three buttons of 18, a caption size of 20 and a header of 20, a top header gives 82 by
// 28. Across the header this equals the minimized size, so collapsing is not blocked by the
// minimum.
void TCustomCaptionPanel::UpdateMinWinSize() {
  int nc = NonClientWidth();
  int w = 2 * nc, h = 2 * nc;
  if (fHeader.Visible()) {
    int along = fHeader.BtnSize() * fBtnCount + fHeader.SysSize();
    if (fHeader.Position() == hpTop)
      h += fHeader.HeaderSize(), w += along;
    else
      w += fHeader.HeaderSize(), h += along;
  }
  fMinWinSize = {w, h};
  setMinimumSize(w, h); // the minimum tracking size
}

// The buttons are counted first because the minimum size needs the number; RenderHeader later uses
// the same count to keep the title clear of them.
void TCustomCaptionPanel::HeaderChanged() {
  fBtnCount = 0;
  for (THeaderButton k : {hbClose, hbMaximize, hbMinimize})
    if (fHeader.Buttons() & HeaderButton(k)) ++fBtnCount;
  UpdateMinWinSize();
  UpdateBoundaries();
  InvalidateFrame(nullptr);
  update();
}

// ---- setters -------------------------------------------------------------------------------------------
void TCustomCaptionPanel::SetAlignment(TAlignment v) {
  if (v == fAlignment) return;
  fAlignment = v;
  InvalidateTitle();
}

void TCustomCaptionPanel::SetCaption(const std::string& v) {
  if (v == fCaption) return;
  fCaption = v;
  // The tiny header shows no text, so a new caption needs no repaint there.
  if (fHeader.Visible() && !fHeader.TinySize()) InvalidateTitle();
}

void TCustomCaptionPanel::SetImages(TImageList* v) {
  if (v == fImages) return;
  fImages = v;
  if (fHeader.Visible()) {
    // The icon's bounds follow the image size and whether the index is valid, so the layout runs
    // before the repaint.
    UpdateBoundaries();
    InvalidateTitle();
  }
}

void TCustomCaptionPanel::SetImageIndex(int v) {
  if (v == fImageIndex) return;
  fImageIndex = v;
  if (fHeader.Visible()) {
    UpdateBoundaries();
    InvalidateTitle();
  }
}

void TCustomCaptionPanel::ImagesChanged() {
  if (fHeader.Visible()) InvalidateTitle();
}

void TCustomCaptionPanel::SetOptions(TPanelOptions v) {
  if (v == fOptions) return;
  fOptions = v;
  // poSizeable changes the frame width. The margins go first, since the layout reads the client
  // size they produce.
  RecreateWnd();
  UpdateMinWinSize();
  UpdateBoundaries();
}

void TCustomCaptionPanel::SetRedFrame(bool v) {
  if (v == fRedFrame) return;
  fRedFrame = v;
  InvalidateFrame(nullptr);
}

void TCustomCaptionPanel::InvalidateTitle() {
  int nc = NonClientWidth();
  update(ToQRect(Offset(fHeaderRect, nc, nc)));
}

// ---- actions -------------------------------------------------------------------------------------------
void TCustomCaptionPanel::ButtonClicked(TCaptionButton* sender) {
  // The buttons refuse the focus, so the panel takes it for them. This happens even when the
  // header is disabled; just the action is skipped then.
  if (!hasFocus() && CanFocus(this)) setFocus(Qt::MouseFocusReason);
  if (!fHeader.Enabled()) return;
  switch (sender->Style()) {
  case hbClose:
    Close();
    break;
  case hbMaximize:
    if (fStatus == wsMaximized)
      Restore();
    else
      Maximize();
    break;
  case hbMinimize:
    if (fStatus == wsMinimized)
      Restore();
    else
      Minimize();
    break;
  }
}

// The handler receives the action by reference and may replace the default caFree, for instance
// with caNone to keep the panel open.
void TCustomCaptionPanel::DoClose(TCloseAction& action) {
  if (OnClose) OnClose(this, action);
}

void TCustomCaptionPanel::Close() {
  TCloseAction action = caFree;
  DoClose(action);
  switch (action) {
  case caHide:
    hide();
    break;
  case caFree:
    Release();
    break;
  case caMinimize:
    Minimize();
    break;
  case caNone:
    break;
  }
}

// Deferred to the event loop: Close can be reached from the mouse release handler of a child
// button, which must not be destroyed while it is still running.
void TCustomCaptionPanel::Release() {
  deleteLater();
}

void TCustomCaptionPanel::Flash(bool start) {
  fFlashTimer.stop();
  fTimerOn = false;
  if (start) {
    fTimerOn = true;
    if (!gFakeTimers) fFlashTimer.start();
    // The count starts even for an active title and odd for an inactive one. It runs down to 0,
    // where TitleActive shows the real activity again.
    fFlashCount = Activity() == acComplete ? 6 : 5;
    // Queued, so the caller returns before the first step. The panel is the context object, so Qt
    // drops the call if the panel is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { TimerTick(2); }, Qt::QueuedConnection); // the first at once
  } else if (fFlashCount > 0) {
    fFlashCount = 0;
    InvalidateFrame(nullptr);
    InvalidateTitle();
  }
}

void TCustomCaptionPanel::TimerTick(int id) {
  // A queued step that arrives after Flash(false) finds the count at 0 and does nothing.
  if (id != 2 || fFlashCount < 1) return;
  if (--fFlashCount == 0) {
    fFlashTimer.stop();
    fTimerOn = false;
  }
  // Frame and title are both repainted because both take their colours from TitleActive.
  InvalidateFrame(nullptr);
  InvalidateTitle();
}

// An odd count inverts the look. An active panel starts at 6; the first step makes it 5 and shows
// the title inactive, 4 shows it active, and so on to 0.
bool TCustomCaptionPanel::TitleActive() const {
  return (Activity() == acComplete) != (fFlashCount % 2 == 1);
}

// ---- hit testing and the mouse -------------------------------------------------------------------------
TPoint TCustomCaptionPanel::ToClient(const QPoint& p) const {
  int nc = NonClientWidth();
  return {p.x() - nc, p.y() - nc};
}

// Takes widget coordinates and answers with the platform's hit codes; mousePressEvent uses them to
// start a sizing, mouseMoveEvent to pick the cursor.
int TCustomCaptionPanel::HitTest(TPoint p) const {
  int w = width(), h = height(), nc = NonClientWidth();
  if (p.X < 0 || p.Y < 0 || p.X >= w || p.Y >= h) return HTNOWHERE;
  int result;
  if (contentsRect().contains(p.X, p.Y)) {
    result = HTCLIENT;
  } else if (!(fOptions & PanelOption(poSizeable))) {
    result = HTBORDER;
  } else {
    // the corners reach along the edges as far as the frame and a small caption
    int c = 2 * nc + fHeader.SysSize();
    // With 4 of frame and a small caption of 20 a corner reaches 28 pixels along the edge, which
    // makes diagonal sizing easier to catch: the point (10, 1) is top left, not top.
    bool nl = p.X < c, nr = p.X >= w - c, nt = p.Y < c, nb = p.Y >= h - c;
    if (p.Y < nc)
      result = nl ? HTTOPLEFT : nr ? HTTOPRIGHT : HTTOP;
    else if (p.Y >= h - nc)
      result = nl ? HTBOTTOMLEFT : nr ? HTBOTTOMRIGHT : HTBOTTOM;
    else if (p.X < nc)
      result = nt ? HTTOPLEFT : nb ? HTBOTTOMLEFT : HTLEFT;
    else
      result = nt ? HTTOPRIGHT : nb ? HTBOTTOMRIGHT : HTRIGHT;
  }
  TPoint cp{p.X - nc, p.Y - nc};
  if (fHeader.Visible() && !fChildsRect.Contains(cp)) {
    // The buttons handle their own mouse input, so a point on one keeps the plain result from
    // above.
    for (auto* b : fButtons)
      if (b->isVisible() && b->geometry().contains(p.X, p.Y)) return result;
    if (fStatus != wsNormal) return HTCLIENT; // no resizing from the title
    if (cp.Y >= fHeaderRect.Bottom) {
      if (result == HTTOP)
        result = HTBOTTOM;
      else if (result == HTTOPLEFT)
        result = HTBOTTOMLEFT;
      else if (result == HTTOPRIGHT)
        result = HTBOTTOMRIGHT;
    }
    if (cp.X >= fHeaderRect.Right) {
      if (result == HTLEFT)
        result = HTRIGHT;
      else if (result == HTTOPLEFT)
        result = HTTOPRIGHT;
      else if (result == HTBOTTOMLEFT)
        result = HTBOTTOMRIGHT;
    }
  }
  return result;
}

namespace {
Qt::CursorShape HitCursor(int hit) {
  switch (hit) {
  case HTLEFT:
  case HTRIGHT:
    return Qt::SizeHorCursor;
  case HTTOP:
  case HTBOTTOM:
    return Qt::SizeVerCursor;
  case HTTOPLEFT:
  case HTBOTTOMRIGHT:
    return Qt::SizeFDiagCursor;
  case HTTOPRIGHT:
  case HTBOTTOMLEFT:
    return Qt::SizeBDiagCursor;
  default:
    return Qt::ArrowCursor;
  }
}
// Relies on the eight edge and corner codes being consecutive on the platform; HTBORDER lies
// outside the range, so a fixed frame does not size.
bool IsSizingCode(int hit) {
  return hit >= HTLEFT && hit <= HTBOTTOMRIGHT;
}
} // namespace

// Keeps the start in global coordinates: sizing at the left or top moves the widget itself, and
// local positions would shift along with it.
void TCustomCaptionPanel::StartSizing(int hit, const QPoint& globalPos) {
  fSizing = hit;
  fSizeStart = globalPos;
  fSizeBounds = BoundsRect();
}

void TCustomCaptionPanel::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return TCustomActiveControl::mousePressEvent(e);
  QPoint wp = e->position().toPoint();
  int hit = HitTest({wp.x(), wp.y()});
  if (IsSizingCode(hit) && fStatus == wsNormal) {
    StartSizing(hit, e->globalPosition().toPoint());
    return;
  }
  // A maximized panel cannot be dragged, a minimized one can. The drag may begin anywhere in the
  // client area, not just in the header, except on the icon, which is left to clicks.
  if (fStatus != wsMaximized && (fOptions & PanelOption(poMoveable))) {
    TPoint cp = ToClient(wp);
    fDragOffset = cp;
    fIsDragging = Rect(0, 0, ClientWidth(), ClientHeight()).Contains(cp) && !fIconBounds.Contains(cp);
    QPoint g = e->globalPosition().toPoint();
    fPressedPos = {g.x(), g.y()};
  }
}

void TCustomCaptionPanel::mouseMoveEvent(QMouseEvent* e) {
  QPoint wp = e->position().toPoint();
  if (fSizing != HTNOWHERE) {
    QPoint d = e->globalPosition().toPoint() - fSizeStart;
    // Each move applies the whole distance to the starting bounds, so clamping and rounding do not
    // add up.
    TRect r = fSizeBounds;
    int mw = fMinWinSize.cx, mh = fMinWinSize.cy;
    // The opposite edge stays fixed and the minimum stops the moving one: with Left 100, Right
    // 300, a minimum of 82 and 150 pixels to the right, Left becomes 218 instead of 250.
    if (fSizing == HTLEFT || fSizing == HTTOPLEFT || fSizing == HTBOTTOMLEFT)
      r.Left = std::min(r.Left + d.x(), r.Right - mw);
    if (fSizing == HTRIGHT || fSizing == HTTOPRIGHT || fSizing == HTBOTTOMRIGHT)
      r.Right = std::max(r.Right + d.x(), r.Left + mw);
    if (fSizing == HTTOP || fSizing == HTTOPLEFT || fSizing == HTTOPRIGHT)
      r.Top = std::min(r.Top + d.y(), r.Bottom - mh);
    if (fSizing == HTBOTTOM || fSizing == HTBOTTOMLEFT || fSizing == HTBOTTOMRIGHT)
      r.Bottom = std::max(r.Bottom + d.y(), r.Top + mh);
    SetBounds(r);
    return;
  }
  if (fIsDragging && (e->buttons() & Qt::LeftButton)) {
    QWidget* p = parentWidget();
    if (p && !p->contentsRect().contains(mapToParent(wp))) return; // outside the parent: no move
    QPoint g = e->globalPosition().toPoint();
    // The drag waits until the pointer has gone far enough from the press point in at least one
    // direction.
    if (!gDragImmediate && std::abs(g.x() - fPressedPos.X) < GetSystemMetrics(SM_CXDRAG) &&
        std::abs(g.y() - fPressedPos.Y) < GetSystemMetrics(SM_CYDRAG))
      return;
    TPoint cp = ToClient(wp);
    // Moves by the difference that brings the grabbed point back under the pointer: at x 50,
    // grabbed at 30 and now at 37, the panel goes to 57. The next event is measured from there, so
    // fDragOffset stays as it was.
    SetBounds(Bounds(x() + cp.X - fDragOffset.X, y() + cp.Y - fDragOffset.Y, width(), height()));
    return;
  }
  if (!(e->buttons() & Qt::LeftButton)) setCursor(HitCursor(HitTest({wp.x(), wp.y()})));
}

void TCustomCaptionPanel::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return TCustomActiveControl::mouseReleaseEvent(e);
  // Both modes end before OnIconClick is called, so the handler finds no drag or sizing in
  // progress.
  fSizing = HTNOWHERE;
  fIsDragging = false;
  TPoint cp = ToClient(e->position().toPoint());
  if (fHeader.Visible() && fHeader.Enabled() && OnIconClick && fIconBounds.Contains(cp)) OnIconClick(this);
}

void TCustomCaptionPanel::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  TPoint cp = ToClient(e->position().toPoint());
  if (!fHeader.Visible() || !fHeader.Enabled() || !fHeaderRect.Contains(cp)) return;
  if (fIconBounds.Contains(cp)) {
    // With a handler assigned, the icon belongs to it and a double click does not close the panel.
    if (!OnIconClick) Close();
    return;
  }
  QPoint wp = e->position().toPoint();
  for (auto* b : fButtons)
    if (b->isVisible() && b->geometry().contains(wp)) return;
  // A fixed panel ignores the double click. A sizeable one restores from either other status, but
  // maximizes only if it has the maximize button.
  if (!(fOptions & PanelOption(poSizeable))) return;
  if (fStatus != wsNormal)
    Restore();
  else if (fHeader.Buttons() & HeaderButton(hbMaximize))
    Maximize();
}

void TCustomCaptionPanel::leaveEvent(QEvent* e) {
  // During a drag or sizing the pointer may run ahead of the panel, and the cursor should not
  // change then.
  if (fSizing == HTNOWHERE && !fIsDragging) unsetCursor();
  TCustomActiveControl::leaveEvent(e);
}

void TCustomCaptionPanel::CancelMode() {
  fIsDragging = false;
  fSizing = HTNOWHERE;
}

// Hiding, losing the mouse grab or deactivation of the window can end a drag without a release
// event. The mode is dropped here, or the next mouse move would continue it.
bool TCustomCaptionPanel::event(QEvent* e) {
  switch (e->type()) {
  case QEvent::Hide:
  case QEvent::UngrabMouse:
  case QEvent::WindowDeactivate:
    CancelMode();
    break;
  default:
    break;
  }
  return TCustomActiveControl::event(e);
}

// ---- painting ------------------------------------------------------------------------------------------
void TCustomCaptionPanel::RenderClient(TCanvas& canvas, const TRect& r) {
  canvas.Brush().SetColor(Color());
  canvas.FillRect(r);
}

// Draws for a top header in the whole window rectangle r and relies on the caller's clip.
// paintEvent runs it once for the frame without the title and once for the header with it; the
// same r in both passes makes the band line up where they meet.
void TCustomCaptionPanel::RenderHeader(TCanvas& canvas, const TRect& r, int border, bool drawTitle) {
  bool active = TitleActive();
  int headerH = border + fHeader.HeaderSize();
  bool themed = ThemeServicesEnabled();
  if (themed) {
    TRect band = Rect(r.Left, r.Top, r.Right, r.Top + headerH);
    // the style's rounded corners leave pixels out: the frame colour shows there
    canvas.Brush().SetColor(active ? clActiveBorder : clInactiveBorder);
    canvas.FillRect(band);
    if (QPainter* p = canvas.Painter()) {
      QStyleOptionTitleBar opt;
      opt.initFrom(this);
      opt.rect = ToQRect(band);
      // The style paints the empty bar; the caption follows below with the panel's own font and
      // alignment.
      opt.text.clear();
      opt.subControls = QStyle::SC_TitleBarLabel;
      opt.titleBarFlags = Qt::Tool | Qt::WindowTitleHint;
      opt.state = QStyle::State_None;
      if (isEnabled()) opt.state |= QStyle::State_Enabled;
      if (active) {
        opt.state |= QStyle::State_Active;
        opt.titleBarState = Qt::WindowActive;
        opt.palette.setCurrentColorGroup(QPalette::Active);
      } else {
        opt.titleBarState = Qt::WindowNoState;
        opt.palette.setCurrentColorGroup(QPalette::Inactive);
      }
      style()->drawComplexControl(QStyle::CC_TitleBar, &opt, p, this);
    }
    if (fHeader.Color() != clDefault) {
      canvas.Brush().SetColor(fHeader.Color());
      canvas.FillRect(Rect(band.Left + border, band.Top + border, band.Right - border, band.Bottom));
    }
    // The band covers the top of the frame; the remaining three sides are filled here in the frame
    // pass.
    if (!drawTitle) {
      canvas.Brush().SetColor(active ? clActiveBorder : clInactiveBorder);
      canvas.FillRect(Rect(r.Left, r.Top + headerH, r.Left + border, r.Bottom - border));
      canvas.FillRect(Rect(r.Right - border, r.Top + headerH, r.Right, r.Bottom - border));
      canvas.FillRect(Rect(r.Left, r.Bottom - border, r.Right, r.Bottom));
    }
  } else {
    TRect in = r;
    DrawRaisedEdge(canvas, in);
    int done = in.Left - r.Left;
    // Fills the frame from outside in until it is as thick as the margins. For a border of 4 that
    // is 2 pixels of raised edge, one ring in the border colour and one in the face colour.
    if (done < border) {
      canvas.Brush().SetColor(clActiveBorder);
      canvas.FrameRect(in);
      InflateRect(in, -1, -1);
      ++done;
    }
    canvas.Brush().SetColor(clBtnFace);
    for (; done < border; ++done) {
      canvas.FrameRect(in);
      InflateRect(in, -1, -1);
    }
    canvas.Brush().SetColor(fHeader.Color() != clDefault ? fHeader.Color()
                                                         : (active ? clActiveCaption : clInactiveCaption));
    canvas.FillRect(Rect(in.Left, in.Top, in.Right, r.Top + headerH));
  }
  if (fRedFrame && !(themed && drawTitle)) {
    canvas.Brush().SetColor(clRed);
    // The two outermost pixels stay untouched: a border of 4 gives red rings at insets 3 and 2, a
    // border of 2 none.
    for (int i = border - 1; i >= 2; --i) {
      TRect ring = r;
      InflateRect(ring, -i, -i);
      canvas.FrameRect(ring);
    }
  }
  if (drawTitle && fHeader.Visible()) {
    TRect title = Rect(r.Left + border, r.Top + border, r.Right - border, r.Top + headerH);
    // Leaves out the space of the buttons, so text and ellipsis end before them: three of 18 take
    // off 54.
    title.Right -= fHeader.BtnSize() * fBtnCount;
    if (!fHeader.TinySize()) {
      if (IsIconValid()) {
        int ih = std::min(fImages->Height(), title.Height());
        fImages->Draw(canvas, title.Left, title.Top + (title.Height() - ih) / 2, fImageIndex,
                      fHeader.Enabled());
        // The icon gets a square as wide as the title is high, whatever its own width.
        title.Left += title.Height();
      }
      canvas.Font().Assign(CaptionFont());
      canvas.Font().SetColor(active ? clCaptionText : clInactiveCaptionText);
      canvas.Brush().SetStyle(bsClear);
      uint32_t align = fAlignment == taLeftJustify    ? DT_LEFT
                       : fAlignment == taRightJustify ? DT_RIGHT
                                                      : DT_CENTER;
      std::string text = fCaption;
      if (!title.IsEmpty())
        DrawText(canvas, text, title, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX | align);
      canvas.Brush().SetStyle(bsSolid);
    }
  }
}

void TCustomCaptionPanel::PaintRotated(TCanvas& canvas, const TRect&, bool drawTitle) {
  int w = width(), h = height();
  // the title painted as a top header, then turned a quarter counter-clockwise: the buffer's top edge
  // becomes the left edge, its left end the bottom
  TBufferCanvas* buf = Keeper().Acquire(h, w);
  RenderHeader(*buf, Rect(0, 0, h, w), NonClientWidth(), drawTitle);
  const QImage& img = buf->Image();
  if (QPainter* p = canvas.Painter()) {
    p->save();
    // Buffer point (bx, by) lands at (by, h - bx). With h = 100 the buffer's left end goes to the
    // bottom, and its right end, kept free for the buttons, to the top, where UpdateBoundaries
    // places them.
    p->translate(0, h);
    p->rotate(-90);
    p->drawImage(QPoint(0, 0), img, QRect(0, 0, h, w));
    p->restore();
  }
}

void TCustomCaptionPanel::PaintFrame(TCanvas& canvas) {
  // The classic frame is made of even rings and needs no turning; the themed one has its title
  // band on one side and must be turned with it.
  if (fHeader.Position() == hpLeft && ThemeServicesEnabled())
    PaintRotated(canvas, Rect(0, 0, width(), height()), false);
  else
    RenderHeader(canvas, Rect(0, 0, width(), height()), NonClientWidth(), false);
}

void TCustomCaptionPanel::PaintClient(TCanvas& canvas, const TRect& clip) {
  RenderClient(canvas, clip);
}

// Paints frame, header and child area separately, each clipped to its part of the update region.
// The three must cover the widget together, since the background is not erased beforehand.
void TCustomCaptionPanel::paintEvent(QPaintEvent* e) {
  QPainter painter(this);
  TCanvas canvas(&painter);
  int nc = NonClientWidth();
  QRegion frame = QRegion(rect()).subtracted(QRegion(contentsRect()));
  QRegion todo = e->region();
  QRegion f = todo.intersected(frame);
  if (!f.isEmpty()) {
    canvas.SelectClipRgn(&f);
    PaintFrame(canvas);
  }
  TRect header = Offset(fHeaderRect, nc, nc);
  QRegion hr = todo.intersected(ToQRect(header));
  if (fHeader.Visible() && !hr.isEmpty()) {
    canvas.SelectClipRgn(&hr);
    if (fHeader.Position() == hpTop)
      RenderHeader(canvas, Rect(0, 0, width(), height()), nc, true);
    else
      PaintRotated(canvas, header, true);
  }
  QRegion cr = todo.intersected(ToQRect(Offset(fChildsRect, nc, nc)));
  if (!cr.isEmpty()) {
    canvas.SelectClipRgn(&cr);
    // The clip is set in widget coordinates first; then the origin moves, so RenderClient gets
    // client coordinates.
    canvas.SetViewportOrg(nc, nc);
    QRect b = cr.boundingRect().translated(-nc, -nc);
    RenderClient(canvas, Bounds(b.x(), b.y(), b.width(), b.height()));
    canvas.SetViewportOrg(0, 0);
  }
  canvas.SelectClipRgn(nullptr);
}
