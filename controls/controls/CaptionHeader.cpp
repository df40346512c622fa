// The caption panel's header settings and its title buttons.
#include <optional>

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>

#include "controls/controls/CaptionPanel.h"
#include "controls/controls/ControlTexts.h"
#include "platform/vcl/SystemMetrics.h"

// ---- TPanelHeader ------------------------------------------------------------------------------------
TPanelHeader::TPanelHeader()
    : fBtnSize(GetSystemMetrics(SM_CYSMSIZE)), fSysSize(GetSystemMetrics(SM_CYSMCAPTION)) {}

// Like the other setters below, this one stays silent while the header is hidden. The value is
// stored all the same, and the notification from SetVisible makes the listener read it later.
void TPanelHeader::SetButtons(THeaderButtons v) {
  if (v == fButtons) return;
  fButtons = v;
  if (fVisible) Changed();
}

void TPanelHeader::SetColor(TColor v) {
  if (v == fColor) return;
  fColor = v;
  if (fVisible) Changed();
}

void TPanelHeader::SetEnabled(bool v) {
  if (v == fEnabled) return;
  fEnabled = v;
  if (fVisible) Changed();
}

void TPanelHeader::SetPosition(THeaderPosition v) {
  if (v == fPosition) return;
  fPosition = v;
  if (fVisible) Changed();
}

void TPanelHeader::SetTinySize(bool v) {
  if (v == fTinySize) return;
  fTinySize = v;
  if (fVisible) Changed();
}

void TPanelHeader::SetVisible(bool v) {
  if (v == fVisible) return;
  fVisible = v;
  // Not tied to fVisible as in the other setters: when hiding, the flag is already false here and
  // the listener would never hear of it.
  Changed();
}

// While frozen, a change is merely counted. The counter is cleared before OnChange runs, so
// changes made before the lock do not trigger a second call on a later Unlock.
void TPanelHeader::Changed() {
  if (fIsLocked > 0) {
    ++fChangeNo;
    return;
  }
  fChangeNo = 0;
  if (OnChange) OnChange(this);
}

// Calls nest; each needs its own Unlock, and the held-back notification waits for the outermost
// one.
void TPanelHeader::Freeze() {
  ++fIsLocked;
}

void TPanelHeader::Unlock() {
  // An Unlock without a matching Freeze is ignored, which keeps the counter from going negative
  // and swallowing a later Freeze.
  if (fIsLocked <= 0) return;
  // However many changes were counted, one notification goes out: three setters called between
  // Freeze and Unlock give a single OnChange.
  if (--fIsLocked == 0 && fChangeNo > 0) Changed();
}

// Copies through the setters under a lock, so the destination's listener lays out once instead of
// after each value. The exception path releases the lock too; otherwise the destination would stay
// mute for good.
void TPanelHeader::AssignTo(TPanelHeader& dest) const {
  if (&dest == this) return;
  dest.Freeze();
  try {
    dest.SetButtons(fButtons);
    dest.SetEnabled(fEnabled);
    dest.SetPosition(fPosition);
    dest.SetTinySize(fTinySize);
    dest.SetVisible(fVisible);
  } catch (...) {
    dest.Unlock();
    throw;
  }
  dest.Unlock();
}

// ---- TCaptionButton ----------------------------------------------------------------------------------
namespace {
// The optional tells "not loaded yet" from loaded texts, so ResetHintTexts can force a new lookup,
// for example after the texts have changed.
std::optional<std::array<std::string, 5>>& Hints() {
  static std::optional<std::array<std::string, 5>> h;
  return h;
}

void LoadHints() {
  if (Hints()) return;
  static const char* const keys[5][2] = {{"Close", "Close"},
                                         {"Maximize", "Maximize"},
                                         {"Minimize", "Minimize"},
                                         {"RestoreDown", "Restore Down"},
                                         {"RestoreUp", "Restore Up"}};
  std::array<std::string, 5> t;
  for (int i = 0; i < 5; ++i)
    t[i] = ControlText("CaptionPanel", keys[i][0], keys[i][1]);
  Hints() = t;
}

void Line(TCanvas& c, int x1, int y1, int x2, int y2) {
  c.MoveTo(x1, y1);
  c.LineTo(x2, y2);
}
} // namespace

// The returned reference points into the shared cache and ends with ResetHintTexts; HintText hands
// out a copy instead.
const std::array<std::string, 5>& TCaptionButton::HintTexts() {
  LoadHints();
  return *Hints();
}

void TCaptionButton::ResetHintTexts() {
  Hints().reset();
}

TCaptionButton::TCaptionButton(TCustomCaptionPanel* panel, THeaderButton kind)
    : QWidget(panel), fPanel(panel), fStyle(kind) {
  LoadHints();
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
  // A click must not move the focus to the button; the panel takes it itself in ButtonClicked.
  setFocusPolicy(Qt::NoFocus);
}

// The index follows the key order in LoadHints. A button whose state is already in force offers
// the way back: 3 for a maximized panel, 4 for a minimized one.
std::string TCaptionButton::HintText() const {
  int i = 0;
  switch (fStyle) {
  case hbClose:
    i = 0;
    break;
  case hbMaximize:
    i = fPanel->Status() == wsMaximized ? 3 : 1;
    break;
  case hbMinimize:
    i = fPanel->Status() == wsMinimized ? 4 : 2;
    break;
  }
  return HintTexts()[i];
}

void TCaptionButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    bool p = rect().contains(e->position().toPoint()) && isEnabled();
    if (p != fIsPressed) {
      fIsPressed = p;
      repaint();
    }
  }
  // Accepted whatever the button, so that the press does not travel on to the parent panel, which
  // would start a drag or a sizing with it.
  e->accept();
}

void TCaptionButton::mouseMoveEvent(QMouseEvent* e) {
  if (fIsPressed && !rect().contains(e->position().toPoint())) {
    fIsPressed = false; // once left, coming back does not press it again
    repaint();
  }
  e->accept();
}

void TCaptionButton::mouseReleaseEvent(QMouseEvent* e) {
  // Judged by the release position alone, not by fIsPressed: a pointer that left and came back
  // still clicks, although the button is then drawn unpressed.
  bool click = e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
  if (fIsPressed) {
    fIsPressed = false;
    repaint();
  }
  e->accept();
  if (click && OnClick) OnClick(this); // released inside, as the platform clicks
}

void TCaptionButton::enterEvent(QEnterEvent*) {
  fMouseOver = isEnabled();
  update();
}

void TCaptionButton::leaveEvent(QEvent*) {
  fMouseOver = false;
  update();
}

void TCaptionButton::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::EnabledChange) {
    // A disabled button must not keep its hot or pressed look. Enabling it again does not bring
    // the hover back until the pointer enters anew.
    if (!isEnabled()) fIsPressed = fMouseOver = false;
    update();
  }
}

bool TCaptionButton::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* he = static_cast<QHelpEvent*>(e);
    // Looked up when the tip is about to show, so it fits the panel's current status without
    // anyone updating a tooltip property.
    std::string t = HintText();
    if (t.empty())
      QToolTip::hideText();
    else
      QToolTip::showText(he->globalPos(), QString::fromUtf8(t), this);
    return true;
  }
  return QWidget::event(e);
}

void TCaptionButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  TCanvas canvas(&painter);
  Render(canvas, Rect(0, 0, width(), height()));
}

void TCaptionButton::Render(TCanvas& canvas, const TRect& client) {
  // 0 normal, 1 hot, 2 pressed, 3 disabled. The order of the tests sets the precedence: disabled
  // beats pressed, pressed beats hot. The tiny form ignores the state.
  int state = !isEnabled() ? 3 : fIsPressed ? 2 : fMouseOver ? 1 : 0;
  bool restore = (fStyle == hbMaximize && fPanel->Status() == wsMaximized) ||
                 (fStyle == hbMinimize && fPanel->Status() == wsMinimized);
  if (fPanel->Header().TinySize()) {
    RenderTiny(canvas, client, restore);
    return;
  }
  TRect r = client;
  InflateRect(r, -2, -2);
  if (ThemeServicesEnabled())
    RenderThemed(canvas, r, restore, state);
  else
    RenderClassic(canvas, r, restore, state);
}

// The 2 pixels come off along the header's direction, so neighbouring buttons show a gap while the
// colour fills the header's thickness. With a client width of 18 the fill spans 2 to 16 and the
// glyph centres on x 9.
void TCaptionButton::RenderTiny(TCanvas& c, const TRect& client, bool restore) {
  TRect r = client;
  if (fPanel->Header().Position() == hpTop)
    r.Left += 2, r.Right -= 2;
  else
    r.Top += 2, r.Bottom -= 2;
  int cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
  TColor fill = fStyle == hbClose ? clRed : fStyle == hbMaximize ? clGreen : clBlue;
  c.Brush().SetColor(fill);
  c.FillRect(r);
  c.Pen().SetColor(clWhite);
  c.Pen().SetWidth(1);
  c.Pen().SetStyle(psSolid);
  switch (fStyle) {
  case hbClose:
    Line(c, cx - 2, cy - 2, cx + 3, cy + 3);
    Line(c, cx - 2, cy + 2, cx + 3, cy - 3);
    break;
  case hbMaximize:
  case hbMinimize:
    if (restore) {
      c.Rectangle(cx - 2, cy - 1, cx + 2, cy + 3);
      c.MoveTo(cx - 1, cy - 2);
      c.LineTo(cx + 2, cy - 2);
      c.LineTo(cx + 2, cy + 2);
    } else if (fStyle == hbMaximize) {
      c.Rectangle(cx - 2, cy - 2, cx + 3, cy + 3);
      Line(c, cx - 2, cy - 1, cx + 3, cy - 1);
    } else {
      c.Rectangle(cx - 2, cy + 1, cx + 3, cy + 3);
    }
    break;
  }
}

void TCaptionButton::RenderClassic(TCanvas& c, const TRect& face, bool restore, int state) {
  // the caption frame control: a raised (pushed: sunken) button face with a glyph
  TRect r = face;
  if (r.IsEmpty()) return;
  c.Brush().SetColor(clBtnFace);
  c.FillRect(r);
  TRect inner = r;
  if (state == 2)
    DrawSunkenEdge(c, inner);
  else
    DrawRaisedEdge(c, inner);
  // A pushed face moves its glyph one pixel right and down.
  int d = state == 2 ? 1 : 0;
  int w = r.Width(), h = r.Height();
  // A 14x14 face gives s = 7 and an inset of 3; the lower bound of 3 keeps a glyph visible on very
  // small faces.
  int s = std::max(3, std::min(w, h) / 2); // glyph size
  int gx = r.Left + (w - s) / 2 + d, gy = r.Top + (h - s) / 2 + d;
  auto glyph = [&](TColor color, int ox, int oy) {
    c.Pen().SetColor(color);
    c.Brush().SetColor(color);
    int x = gx + ox, y = gy + oy;
    switch (fStyle) {
    case hbClose:
      // Two passes one pixel apart thicken the strokes of the cross.
      for (int i = 0; i < 2; ++i) {
        Line(c, x + i, y, x + s + i - 1, y + s);
        Line(c, x + i, y + s - 1, x + s + i - 1, y - 1);
      }
      break;
    case hbMaximize:
    case hbMinimize:
      if (restore) {
        // Each of the two overlapping windows takes three quarters of the glyph: s = 7 gives q =
        // 5, the rear one at x + 2, y and the front one at x, y + 2.
        int q = std::max(2, s * 3 / 4);
        c.FrameRect(Rect(x + s - q, y, x + s, y + q));
        c.FillRect(Rect(x + s - q, y, x + s, y + 2));
        // The front window is first filled with the face colour to hide the part of the rear one
        // it covers, then outlined.
        c.Brush().SetColor(clBtnFace);
        c.FillRect(Rect(x, y + s - q, x + q, y + s));
        c.Brush().SetColor(color);
        c.FrameRect(Rect(x, y + s - q, x + q, y + s));
        c.FillRect(Rect(x, y + s - q, x + q, y + s - q + 2));
      } else if (fStyle == hbMaximize) {
        c.FrameRect(Rect(x, y, x + s, y + s));
        c.FillRect(Rect(x, y, x + s, y + 2));
      } else {
        c.FillRect(Rect(x, y + s - 2, x + s - 1, y + s));
      }
      break;
    }
  };
  if (state == 3) {
    // The highlight copy goes first, one pixel off, and the shadow copy over it; together they
    // give the etched look of a disabled glyph.
    glyph(clBtnHighlight, 1, 1);
    glyph(clBtnShadow, 0, 0);
  } else {
    glyph(clBtnText, 0, 0);
  }
}

void TCaptionButton::RenderThemed(TCanvas& c, const TRect& r, bool restore, int state) {
  QPainter* p = c.Painter();
  if (!p || r.IsEmpty()) return;
  QStyle* st = style();
  QRect qr(r.Left, r.Top, r.Width(), r.Height());
  QStyleOption opt;
  opt.initFrom(this);
  opt.rect = qr;
  opt.state = QStyle::State_AutoRaise;
  if (state != 3) opt.state |= QStyle::State_Enabled;
  if (state == 1) opt.state |= QStyle::State_MouseOver | QStyle::State_Raised;
  if (state == 2) opt.state |= QStyle::State_Sunken;
  // The button panel appears just for the hot and pressed states; otherwise the icon sits directly
  // on the title.
  if (state == 1 || state == 2) st->drawPrimitive(QStyle::PE_PanelButtonTool, &opt, p, this);
  // Restore is tested before the maximize kind, so both a maximized and a minimized panel show the
  // same restore icon.
  QStyle::StandardPixmap sp = fStyle == hbClose      ? QStyle::SP_TitleBarCloseButton
                              : restore              ? QStyle::SP_TitleBarNormalButton
                              : fStyle == hbMaximize ? QStyle::SP_TitleBarMaxButton
                                                     : QStyle::SP_TitleBarMinButton;
  QIcon icon = st->standardIcon(sp, &opt, this);
  QIcon::Mode mode = state == 3 ? QIcon::Disabled : state == 1 ? QIcon::Active : QIcon::Normal;
  icon.paint(p, qr.translated(state == 2 ? 1 : 0, state == 2 ? 1 : 0), Qt::AlignCenter, mode);
}
