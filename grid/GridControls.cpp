/*
 * Implements the small input widgets of the grid: a top-most window, an edit that reports
 * hovering, a button, and an edit that joins the last two for a drop-down list. A completed click
 * on the button runs OnClick, which leads to ButtonClicked and from there to DropDown or CloseUp.
 * Both do nothing here; a descendant supplies the list and records its state through SetDropped.
 * That state decides what Enter, Esc, presses elsewhere and loss of focus do.
 */
#include "grid/GridControls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "controls/controls/BorderControl.h"
#include "platform/vcl/SystemMetrics.h"

// Floating control

TCustomFloatControl::TCustomFloatControl(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Qt fills no background with these two attributes, so a pixel the descendant leaves out keeps
  // stale content.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
}

// Edit with mouse enter and leave

TCustomVornaEdit::TCustomVornaEdit(QWidget* parent) : QLineEdit(parent) {}

int TCustomVornaEdit::GetTextHeight() const {
  return fontMetrics().height();
}

void TCustomVornaEdit::enterEvent(QEnterEvent* e) {
  // The flag changes before the handlers run, so a handler that asks MouseInside already gets the
  // new state.
  fMouseInside = true;
  QLineEdit::enterEvent(e);
  DoMouseEnter();
}

void TCustomVornaEdit::leaveEvent(QEvent* e) {
  fMouseInside = false;
  QLineEdit::leaveEvent(e);
  DoMouseLeave();
}

void TCustomVornaEdit::DoMouseEnter() {
  if (OnMouseEnter)
    OnMouseEnter(this);
}

void TCustomVornaEdit::DoMouseLeave() {
  if (OnMouseLeave)
    OnMouseLeave(this);
}

// Drop-down button

TVornaComboButton::TVornaComboButton(QWidget* parent) : QWidget(parent) {
  // The button must not take the focus from the edit, whose loss of focus closes the list. The
  // arrow cursor replaces the text cursor inherited from the edit.
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
  setCursor(Qt::ArrowCursor);
}

void TVornaComboButton::SetFlat(bool value) {
  if (fFlat == value)
    return;
  fFlat = value;
  update();
}

void TVornaComboButton::SetPressed(bool value) {
  if (fPressed == value)
    return;
  fPressed = value;
  // Painting at once, not through the event queue, shows the new state even when a long click
  // handler follows.
  repaint();
}

void TVornaComboButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStyleOptionComboBox opt;
  opt.initFrom(this);
  opt.rect = rect();
  opt.subControls = QStyle::SC_ComboBoxArrow;
  const bool hot = fMouseOver || (parentWidget() && parentWidget()->underMouse());
  if (!isEnabled())
    opt.state &= ~QStyle::State_Enabled;
  if (fPressed)
    opt.state |= QStyle::State_Sunken, opt.activeSubControls = QStyle::SC_ComboBoxArrow;
  else if (hot && ThemeServicesEnabled())
    opt.state |= QStyle::State_MouseOver;
  p.fillRect(rect(), palette().button());
  TCanvas canvas(&p);
  TRect r{0, 0, width(), height()};
  if (!fFlat) {
    if (fPressed)
      DrawSunkenEdge(canvas, r);
    else
      DrawRaisedEdge(canvas, r);
  }
  // the arrow
  const int cx = width() / 2 + (fPressed ? 1 : 0), cy = height() / 2 - 1 + (fPressed ? 1 : 0);
  p.setPen(isEnabled() ? palette().color(QPalette::ButtonText) : palette().color(QPalette::Disabled, QPalette::ButtonText));
  // Four rows, each one pixel shorter at both ends, form the arrow: with cx = 8 they run 5..11,
  // 6..10, 7..9 and 8..8.
  for (int i = 0; i < 4; ++i)
    p.drawLine(cx - 3 + i, cy + i, cx + 3 - i, cy + i);
}

void TVornaComboButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton)
    SetPressed(rect().contains(e->position().toPoint()));
}

void TVornaComboButton::mouseMoveEvent(QMouseEvent* e) {
  // Qt keeps sending moves to the pressed widget outside its bounds, so the button rises when the
  // pointer leaves and sinks when it returns.
  if (e->buttons() & Qt::LeftButton)
    SetPressed(rect().contains(e->position().toPoint()));
}

void TVornaComboButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton)
    return;
  // Read before SetPressed clears the flag. Releasing outside the button cancels the click.
  const bool click = fPressed && rect().contains(e->position().toPoint());
  SetPressed(false);
  if (click && OnClick)
    OnClick();
}

void TVornaComboButton::enterEvent(QEnterEvent*) {
  fMouseOver = true;
  if (ThemeServicesEnabled())
    update();
}

void TVornaComboButton::leaveEvent(QEvent*) {
  fMouseOver = false;
  if (ThemeServicesEnabled())
    update();
}

void TVornaComboButton::changeEvent(QEvent* e) {
  if (e->type() == QEvent::EnabledChange)
    update();
  QWidget::changeEvent(e);
}

// Combo edit

TCustomVornaComboEdit::TCustomVornaComboEdit(QWidget* parent) : TCustomVornaEdit(parent) {
  fButton = new TVornaComboButton(this);
  fButton->setObjectName("Button");
  fButton->OnClick = [this] { ButtonClicked(); };
  // Any edit of the text asks ListAvailable again. During this constructor the call reaches only
  // this class's version, so a descendant with its own answer has to update the button after its
  // construction.
  connect(this, &QLineEdit::textChanged, this, [this] { UpdateButtonStatus(); });
  // The filter sits on the application because presses on other widgets must close the list too.
  qApp->installEventFilter(this);
  UpdateButtonBounds();
  UpdateEditorBounds();
  UpdateButtonStatus();
}

TCustomVornaComboEdit::~TCustomVornaComboEdit() {
  qApp->removeEventFilter(this);
}

void TCustomVornaComboEdit::SetAlignment(TAlignment value) {
  if (fAlignment == value)
    return;
  fAlignment = value;
  setAlignment(value == taRightJustify ? Qt::AlignRight : value == taCenter ? Qt::AlignHCenter : Qt::AlignLeft);
  UpdateButtonBounds();
  UpdateEditorBounds();
}

// The button hangs one pixel over the outer edges: width 100, height 20 and a 17 pixel scroll bar
// give {84, -1, 101, 21}, while the text area ends at 83. Right-to-left layout mirrors it.
TRect TCustomVornaComboEdit::CalcDropRect() const {
  const int bw = GetSystemMetrics(SM_CXVSCROLL), w = width(), h = height();
  if (layoutDirection() == Qt::RightToLeft)
    return {-1, -1, bw, h + 1};
  return {w - bw + 1, -1, w + 1, h + 1};
}

TRect TCustomVornaComboEdit::CalcEditRect() const {
  const int bw = GetSystemMetrics(SM_CXVSCROLL), w = width(), h = height();
  if (layoutDirection() == Qt::RightToLeft)
    return {bw, 0, w, h};
  return {0, 0, w - bw, h};
}

void TCustomVornaComboEdit::UpdateButtonBounds() {
  const TRect r = CalcDropRect();
  fButton->setGeometry(r.Left, r.Top, r.Width(), r.Height());
}

void TCustomVornaComboEdit::UpdateEditorBounds() {
  const TRect r = CalcEditRect();
  // The edit rectangle becomes text margins: in the 100 pixel example the right margin is 100 - 83
  // = 17, so text never runs under the button.
  setTextMargins(r.Left, 0, width() - r.Right, 0);
  // keep the caret in view
  setCursorPosition(cursorPosition());
}

void TCustomVornaComboEdit::UpdateButtonStatus() {
  fButton->setEnabled(isEnabled() && ListAvailable());
}

void TCustomVornaComboEdit::ButtonClicked() {
  // The button takes no focus itself, so the edit does; without it no focus loss would later close
  // the list.
  setFocus(Qt::OtherFocusReason);
  if (fIsDropped)
    CloseUp(false);
  else
    DropDown();
}

bool TCustomVornaComboEdit::event(QEvent* e) {
  // Accepting the override makes Qt deliver the key as an ordinary key press instead of firing a
  // shortcut bound to it, such as a dialog's Esc.
  if (e->type() == QEvent::ShortcutOverride && fIsDropped) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Escape || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      e->accept(); // the list takes Enter and Esc while dropped
      return true;
    }
  }
  return TCustomVornaEdit::event(e);
}

bool TCustomVornaComboEdit::eventFilter(QObject* watched, QEvent* e) {
  // The edit and its children are excepted. If a press on the button closed the list here, the
  // click that follows would open it again.
  if (fIsDropped && e->type() == QEvent::MouseButtonPress) {
    auto* w = qobject_cast<QWidget*>(watched);
    // presses in other windows (the list's own popup) are the list's
    if (w && w->window() == window() && w != this && !isAncestorOf(w))
      CloseUp(false);
  }
  // The filter only watches; returning true would swallow events of the whole application.
  return false;
}

void TCustomVornaComboEdit::keyPressEvent(QKeyEvent* e) {
  const int key = e->key();
  // The keypad flag is masked out because some platforms set it on the arrow keys.
  const bool altOnly = (e->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier;
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (!WantReturns || (e->modifiers() & Qt::ControlModifier)) {
      e->ignore(); // a carriage return, and the line feed of Ctrl+Enter, insert nothing
      return;
    }
  }
  if (key == Qt::Key_Tab && !WantTabs) {
    e->ignore();
    return;
  }
  // The base class handles the key first; Alt+Up and Alt+Down then toggle the list and are
  // accepted, so the parent doesn't act on them as well.
  TCustomVornaEdit::keyPressEvent(e);
  if (altOnly && (key == Qt::Key_Up || key == Qt::Key_Down)) {
    if (fIsDropped)
      CloseUp(false);
    else
      DropDown();
    e->accept();
  }
}

void TCustomVornaComboEdit::focusInEvent(QFocusEvent* e) {
  TCustomVornaEdit::focusInEvent(e);
  fIsFocused = true;
  update();
}

void TCustomVornaComboEdit::focusOutEvent(QFocusEvent* e) {
  TCustomVornaEdit::focusOutEvent(e);
  // The list closes without accepting, and before fIsFocused is cleared, so a CloseUp override
  // still sees the edit as focused.
  if (fIsDropped)
    CloseUp(false);
  fIsFocused = false;
  update();
}

void TCustomVornaComboEdit::resizeEvent(QResizeEvent* e) {
  TCustomVornaEdit::resizeEvent(e);
  UpdateButtonBounds();
  UpdateEditorBounds();
}

void TCustomVornaComboEdit::changeEvent(QEvent* e) {
  TCustomVornaEdit::changeEvent(e);
  if (e->type() == QEvent::EnabledChange) {
    UpdateButtonStatus();
    update();
  } else if (e->type() == QEvent::FontChange || e->type() == QEvent::LayoutDirectionChange) {
    // The button's side depends on the layout direction, so both rectangles are laid out again.
    UpdateButtonBounds();
    UpdateEditorBounds();
  }
}

void TCustomVornaComboEdit::DoMouseEnter() {
  TCustomVornaEdit::DoMouseEnter();
  if (ThemeServicesEnabled())
    fButton->update();
}

void TCustomVornaComboEdit::DoMouseLeave() {
  TCustomVornaEdit::DoMouseLeave();
  if (ThemeServicesEnabled())
    fButton->update();
}
