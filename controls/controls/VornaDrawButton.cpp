/*
 * Paints a push button entirely by itself into a shared off-screen buffer and copies the result to
 * the widget. Each paint derives one state from the widget's flags, and IsCustomButton decides
 * whether DrawBody or the standard look draws the background. The image then takes its share of
 * the content rectangle and the caption gets the rest. The setters repaint only on a real change,
 * and those that affect the outline also rebuild the widget mask through UpdateRegion.
 */
#include "controls/controls/VornaDrawButton.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>

#include "controls/controls/BorderControl.h"
#include "controls/controls/ControlFonts.h"
#include "controls/draw/BufferCanvas.h"
#include "controls/draw/zrDrawing.h"
#include "platform/vcl/DrawText.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/SystemMetrics.h"

namespace {
TBufferKeeper& Keeper() {
  static TBufferKeeper k; // one buffer for every drawn button
  return k;
}

QRect ToQRect(const TRect& r) {
  return QRect(r.Left, r.Top, r.Width(), r.Height());
}

// QRect::right() and bottom() name the last pixel inside, while TRect ends one past it: a QRect at
// 0 with width 10 has right() 9 and becomes Right 10.
TRect FromQRect(const QRect& r) {
  return Rect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
}

// System colours are resolved to RGB before the channels are scaled. The fraction must not exceed
// 1, or a channel could overflow its byte; 200 at 7/8 gives 175.
TColor Scaled(TColor c, int num, int den) {
  c = ColorToRGB(c);
  return RGB(uint8_t(GetRValue(c) * num / den), uint8_t(GetGValue(c) * num / den),
             uint8_t(GetBValue(c) * num / den));
}
} // namespace

TVornaDrawButton::TVornaDrawButton(QWidget* parent) : QPushButton(parent) {
  setAttribute(Qt::WA_Hover);
}

TVornaDrawButton::~TVornaDrawButton() = default;

int TVornaDrawButton::Scale(int v) const {
  return int(std::lround(v * devicePixelRatioF()));
}

// Setters for values that affect only painting. Those that change the mask or another field are
// written out below.
#define QB_SETTER(Name, Type, field)                                                                         \
  void TVornaDrawButton::Set##Name(Type v) {                                                                 \
    if (v == field) return;                                                                                  \
    field = v;                                                                                               \
    update();                                                                                                \
  }
QB_SETTER(Alignment, TAlignment, fAlignment)
QB_SETTER(Layout, TTextLayout, fLayout)
QB_SETTER(ShowFocusRect, bool, fShowFocusRect)
QB_SETTER(BorderColor, TColor, fBorderColor)
QB_SETTER(Color, TColor, fColor)
QB_SETTER(ColorHot, TColor, fColorHot)
QB_SETTER(ColorPressed, TColor, fColorPressed)
QB_SETTER(WordWrap, bool, fWordWrap)
#undef QB_SETTER

void TVornaDrawButton::SetCaption(const std::string& s) {
  setText(QString::fromStdString(s));
}

void TVornaDrawButton::SetShape(TVornaDrawButtonShape v) {
  if (v == fShape) return;
  fShape = v;
  // Going back to the default shape also discards the curvature and the shaped flag, so a later
  // shape starts without them.
  if (v == vshDefault) fCurvature = 0, fShaped = false;
  UpdateRegion();
  update();
}

void TVornaDrawButton::SetCurvature(int v) {
  // Negative values become 0, which makes GetCurvature derive the rounding from the size.
  v = std::max(v, 0);
  if (v == fCurvature) return;
  fCurvature = v;
  UpdateRegion();
  update();
}

void TVornaDrawButton::SetShaped(bool v) {
  if (v == fShaped) return;
  fShaped = v;
  UpdateRegion();
  update();
}

void TVornaDrawButton::SetStatic(bool v) {
  if (v == fStatic) return;
  fStatic = v;
  // Turning static off again does not bring the focus rectangle back.
  if (v) fShowFocusRect = false;
  update();
}

// Without an explicit curvature, a sixth of the shorter side is used: 5 for a button of 90 by 30.
int TVornaDrawButton::GetCurvature(const TRect& r) const {
  return fCurvature > 0 ? fCurvature : std::min(r.Width(), r.Height()) / 6;
}

// The mask limits both painting and mouse hits to the shape. It is cleared first, so each early
// return leaves a plain rectangle.
void TVornaDrawButton::UpdateRegion() {
  clearMask();
  if (fShape == vshDefault || (ThemeServicesEnabled() && !fShaped)) return;
  if (width() <= 0 || height() <= 0 || isHidden()) return;
  QRect r(0, 0, width() + 1, height() + 1); // grown by 1 at right and bottom, as the region calls count
  QRegion region;
  if (fShape == vshEllipse) {
    region = QRegion(r, QRegion::Ellipse);
  } else {
    int c = GetCurvature(Rect(0, 0, width(), height()));
    QPainterPath path;
    // addRoundedRect takes radii, and the curvature counts as a corner diameter, hence the halves.
    path.addRoundedRect(QRectF(r), c / 2.0, c / 2.0);
    region = QRegion(path.toFillPolygon().toPolygon());
  }
  setMask(region);
}

void TVornaDrawButton::resizeEvent(QResizeEvent* e) {
  QPushButton::resizeEvent(e);
  UpdateRegion();
}

void TVornaDrawButton::showEvent(QShowEvent* e) {
  QPushButton::showEvent(e);
  // UpdateRegion sets no mask while the button is hidden, so it has to run again here.
  UpdateRegion();
}

void TVornaDrawButton::changeEvent(QEvent* e) {
  QPushButton::changeEvent(e);
  if (e->type() == QEvent::EnabledChange || e->type() == QEvent::FontChange) update();
}

void TVornaDrawButton::enterEvent(QEnterEvent* e) {
  QPushButton::enterEvent(e);
  // Hovering is tracked only where it can change the look, which spares the plain unthemed button
  // a repaint.
  if ((IsCustomButton(vbsHot) || ThemeServicesEnabled()) && !fStatic) {
    fMouseInControl = true;
    update();
  }
}

void TVornaDrawButton::leaveEvent(QEvent* e) {
  QPushButton::leaveEvent(e);
  if ((IsCustomButton(vbsHot) || ThemeServicesEnabled()) && !fStatic) {
    fMouseInControl = false;
    update();
  }
}

// A shape, a changed border colour or the static flag makes all states custom. Otherwise only a
// state whose own colour was changed is: with just ColorHot set, DrawBody runs while hot and the
// standard look is used in the other states.
bool TVornaDrawButton::IsCustomButton(TVornaDrawButtonState state) const {
  if (fShape != vshDefault || fBorderColor != clBtnShadow || fStatic) return true;
  switch (state) {
  case vbsHot:
    return fColorHot != clGradientInactiveCaption;
  case vbsPressed:
    return fColorPressed != clGradientActiveCaption;
  case vbsNormal:
    return fColor != clBtnFace;
  default:
    return false;
  }
}

// The order of the tests is the priority: a pressed button under the mouse is pressed, not hot,
// and a hot one with focus is hot.
TVornaDrawButtonState TVornaDrawButton::State() const {
  if (!isEnabled()) return vbsDisabled;
  if (isDown()) return vbsPressed;
  if (fMouseInControl) return vbsHot;
  if (isDefault() || hasFocus()) return vbsDefault;
  return vbsNormal;
}

void TVornaDrawButton::paintEvent(QPaintEvent*) {
  int w = width(), h = height();
  if (w <= 0 || h <= 0) return;
  TBufferCanvas* buffer = Keeper().Acquire(w, h);
  // The buffer is shared by the buttons and DrawCaption may change its font colour, so font and
  // colour are set anew for each paint.
  AssignQFont(buffer->Font(), font());
  buffer->Font().SetColor(FromQColor(palette().color(QPalette::ButtonText)));
  fCanvas = buffer;
  DrawItem(*buffer);
  fCanvas = nullptr;
  QPainter p(this);
  // Only the w by h corner is copied, so a larger shared image does no harm.
  p.drawImage(QPoint(0, 0), buffer->Image(), QRect(0, 0, w, h));
}

void TVornaDrawButton::DrawBody(TCanvas& canvas, const TRect& rect, TVornaDrawButtonState state) {
  std::unique_ptr<TZRCustomCanvas> c = CreateZRCanvas(&canvas, rect, false);
  c->BeginDraw();
  TRect r = rect;
  TColor body = fColor;
  TColor pen = fBorderColor;
  int penWidth = 1;
  TColor brush = body;
  switch (state) {
  case vbsHot:
    // A static button keeps its normal colour when hot or pressed and gets no thick default
    // border; only disabling changes it.
    brush = fStatic ? body : fColorHot;
    break;
  case vbsPressed:
    brush = fStatic ? body : fColorPressed;
    break;
  case vbsDisabled:
    brush = Scaled(body, 7, 8);
    break;
  case vbsDefault:
    if (!fStatic) {
      // The inset makes room for the thicker pen, which is drawn in a darker border colour.
      InflateRect(r, -Scale(1), -Scale(1));
      pen = Scaled(fBorderColor, 2, 3);
      penWidth = Scale(2);
    }
    break;
  default:
    break;
  }
  c->InitPen(ColorToRGB(pen), penWidth, psSolid);
  c->InitBrush(ColorToRGB(brush));
  switch (fShape) {
  case vshDefault:
    c->Rectangle(r);
    break;
  case vshRoundRect: {
    int k = GetCurvature(r);
    c->RoundRect(r, k, k);
    break;
  }
  case vshEllipse:
    c->Ellipse(r);
    break;
  }
  c->EndDraw();
}

// Returns what is left of the content for the caption. With a gap of 2 and a 16 wide image at the
// left of a content starting at 0, the image sits at 2 and the caption area starts at 20.
TRect TVornaDrawButton::DrawImage(TCanvas& canvas, TRect content, TVornaDrawButtonState state) {
  if (!fImages || fImages->Count() == 0) return content;
  static const int index[] = {1, 1, 2, 3, 4};
  // The table is indexed by the numeric state, so it must follow the order of the enum. A shorter
  // list falls back to its last image: with two images, entry 3 becomes 1.
  int i = std::min(index[state], fImages->Count() - 1);
  int iw = fImages->Width(), ih = fImages->Height(), gap = Scale(2);
  int x = content.Left + (content.Width() - iw) / 2, y = content.Top + (content.Height() - ih) / 2;
  switch (fImageAlignment) {
  case iaLeft:
    x = content.Left + gap;
    content.Left = x + iw + gap;
    break;
  case iaRight:
    x = content.Right - gap - iw;
    content.Right = x - gap;
    break;
  case iaTop:
    y = content.Top + gap;
    content.Top = y + ih + gap;
    break;
  case iaBottom:
    y = content.Bottom - gap - ih;
    content.Bottom = y - gap;
    break;
  // A centred image takes no room, so the caption is drawn over it.
  case iaCenter:
    break;
  }
  fImages->Draw(canvas, x, y, i, state != vbsDisabled);
  return content;
}

void TVornaDrawButton::DrawCaption(TCanvas& canvas, TRect r, TVornaDrawButtonState state) {
  // A handler replaces the caption drawing completely and receives the area left by the image.
  if (OnDrawItem) {
    OnDrawItem(this, canvas, r, state);
    return;
  }
  std::string caption = Caption();
  if (caption.empty()) return;
  canvas.Brush().SetStyle(bsClear);
  if (state == vbsDisabled) canvas.Font().SetColor(clGrayText);
  uint32_t flags = DT_EXPANDTABS | (fAlignment == taLeftJustify    ? DT_LEFT
                                    : fAlignment == taRightJustify ? DT_RIGHT
                                                                   : DT_CENTER);
  if (fWordWrap) {
    flags |= DT_WORDBREAK;
    // DrawText aligns vertically only for single lines, so wrapped text is measured and its top
    // moved. In an area 40 high, text 26 high leaves 14 free and moves down by 7 when centred.
    if (fLayout != tlTop) {
      TRect m = r;
      std::string s = caption;
      DrawText(canvas, s, m, flags | DT_CALCRECT);
      int free = r.Height() - m.Height();
      r.Top += fLayout == tlBottom ? free : free / 2;
    }
  } else {
    flags |= DT_SINGLELINE | (fLayout == tlTop ? DT_TOP : fLayout == tlBottom ? DT_BOTTOM : DT_VCENTER);
  }
  DrawText(canvas, caption, r, flags);
}

void TVornaDrawButton::DrawItem(TCanvas& canvas) {
  TRect client = Rect(0, 0, width(), height());
  TVornaDrawButtonState state = State();
  bool custom = IsCustomButton(state);
  bool focused = isDefault() || hasFocus();
  TRect content = client;
  QStyleOptionButton opt;
  initStyleOption(&opt);
  // Caption and image are drawn separately below, so the style must not see them.
  opt.text.clear();
  opt.icon = QIcon();
  if (ThemeServicesEnabled()) {
    // the parent's background shows around a shaped body
    QWidget* back = parentWidget() ? parentWidget() : this;
    canvas.Brush().SetColor(FromQColor(back->palette().color(QPalette::Window)));
    canvas.FillRect(client);
    if (custom) {
      DrawBody(canvas, client, state);
    } else if (QPainter* p = canvas.Painter()) {
      // The hover and pressed flags are replaced by those of State(), so the themed bevel agrees
      // with the image and caption.
      opt.state &= ~(QStyle::State_Sunken | QStyle::State_MouseOver);
      if (state == vbsPressed) opt.state |= QStyle::State_Sunken;
      if (state == vbsHot) opt.state |= QStyle::State_MouseOver;
      style()->drawControl(QStyle::CE_PushButtonBevel, &opt, p, this);
    }
    content = FromQRect(style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this));
  } else if (custom) {
    DrawBody(canvas, client, state);
  } else {
    TRect r = client;
    if (focused) {
      canvas.Brush().SetColor(clWindowFrame);
      canvas.FrameRect(r);
      InflateRect(r, -1, -1);
    }
    if (state != vbsPressed) {
      DrawRaisedEdge(canvas, r);
      canvas.Brush().SetColor(clBtnFace);
      canvas.FillRect(r);
    } else {
      canvas.Brush().SetColor(clBtnShadow);
      canvas.FrameRect(r);
      InflateRect(r, -1, -1);
      canvas.Brush().SetColor(clBtnFace);
      canvas.FillRect(r);
    }
    if (isDefault()) {
      content = client;
      InflateRect(content, -1, -1);
      if (state == vbsPressed) OffsetRect(content, 1, 1);
    }
  }
  // Needs the default role, the focus and the option together. Themed, it is drawn around the
  // content before image and caption; unthemed, after them and 4 pixels inside the edge.
  bool focusRect = isDefault() && hasFocus() && fShowFocusRect;
  auto drawFocus = [&](const TRect& r) {
    if (QPainter* p = canvas.Painter()) {
      QStyleOptionFocusRect f;
      f.initFrom(this);
      f.rect = ToQRect(r);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &f, p, this);
    }
  };
  if (focusRect && ThemeServicesEnabled()) drawFocus(content);
  // The margins are taken off after the themed focus rectangle, so they narrow only the area of
  // the image and caption.
  QMargins pad = contentsMargins();
  content.Left += pad.left(), content.Top += pad.top(), content.Right -= pad.right(),
      content.Bottom -= pad.bottom();
  content = DrawImage(canvas, content, state);
  DrawCaption(canvas, content, state);
  if (focusRect && !ThemeServicesEnabled()) {
    TRect fr = client;
    InflateRect(fr, -4, -4);
    drawFocus(fr);
  }
}
