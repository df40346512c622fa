/*
 * Draws a caption through DrawText, wrapped or on a single line with an optional ellipsis.
 * DrawFlags turns the settings into flags for both sizeHint and paintEvent, so measuring and
 * drawing follow the same rules. Setters that affect the size also ask for a new layout; the
 * others only repaint.
 */
#include "controls/controls/VornaStaticText.h"

#include <QPainter>

#include "controls/controls/ControlFonts.h"
#include "platform/vcl/DrawText.h"

TVornaStaticText::TVornaStaticText(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::NoFrame);
}

void TVornaStaticText::SetCaption(const std::string& s) {
  if (s == fCaption) return;
  fCaption = s;
  updateGeometry();
  update();
}

void TVornaStaticText::SetWordWrap(bool v) {
  if (v == fWordWrap) return;
  fWordWrap = v;
  updateGeometry();
  update();
}

void TVornaStaticText::SetEllipsis(TStaticTextEllipsis v) {
  if (v == fEllipsis) return;
  fEllipsis = v;
  // No new layout is needed, because sizeHint strips the ellipsis bits.
  update();
}

void TVornaStaticText::SetAlignment(TAlignment a) {
  if (a == fAlignment) return;
  fAlignment = a;
  update();
}

uint32_t TVornaStaticText::DrawFlags() const {
  uint32_t align = fAlignment == taRightJustify ? DT_RIGHT : fAlignment == taCenter ? DT_CENTER : DT_LEFT;
  uint32_t f = DT_NOPREFIX | DT_EXPANDTABS;
  // Wrapping takes precedence: the ellipsis setting has no effect then.
  if (fWordWrap) return f | align | DT_WORDBREAK;
  // a single line; the static style's ellipsis bits
  f |= DT_SINGLELINE;
  switch (fEllipsis) {
  case ssNone:
    // Without an ellipsis a single line is drawn from the left, whatever the alignment.
    return f | DT_LEFT;
  case ssEndEllipsis:
    return f | align | DT_END_ELLIPSIS;
  case ssPathEllipsis:
    return f | align | DT_PATH_ELLIPSIS;
  case ssWordEllipsis:
    return f | align | DT_WORD_ELLIPSIS;
  }
  return f | align;
}

QSize TVornaStaticText::sizeHint() const {
  TCanvas c;
  AssignQFont(c.Font(), font());
  std::string s = fCaption;
  // Wrapped text is measured at the current width, so its height follows from that; a single line
  // gets ample room.
  TRect r = Rect(0, 0, fWordWrap ? std::max(width(), 1) : 10000, 0);
  // DT_CALCRECT only writes the needed size into r and draws nothing.
  DrawText(c, s, r, (DrawFlags() & ~(DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) | DT_CALCRECT);
  return QSize(r.Width() + 2 * frameWidth(), r.Height() + 2 * frameWidth());
}

void TVornaStaticText::paintEvent(QPaintEvent* e) {
  QFrame::paintEvent(e);
  QPainter p(this);
  TCanvas c(&p);
  AssignQFont(c.Font(), font());
  c.Font().SetColor(
      FromQColor(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText)));
  c.Brush().SetStyle(bsClear);
  std::string s = fCaption;
  QRect cr = contentsRect();
  // QRect's right and bottom are inclusive, TRect's are not: a width of 100 from 0 gives right()
  // 99, hence the + 1.
  TRect r = Rect(cr.left(), cr.top(), cr.right() + 1, cr.bottom() + 1);
  DrawText(c, s, r, DrawFlags());
}
