/*
 * Shows a chosen colour in a read-only combo and lets the user change it from a popup menu or Qt's
 * colour dialog. The combo holds no colour itself: it opens the frame's menu and reads the frame's
 * selected colour whenever it paints. Menu entries, the dialog and SetSelected all end in
 * ColorPaletteChange, which stores the colour, repaints the combo and calls OnChange. The frame
 * owns both menu and combo, and the combo needs the frame for as long as it lives.
 */
#include "base/wdColorBoxFrame.h"

#include <QColorDialog>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionFocusRect>

TColorCombobox::TColorCombobox(TfrmColorBox* frame) : TCustomVornaComboEdit(frame), fFrame(frame) {
  setObjectName("ColorCombo");
  setReadOnly(true);
  setCursorMoveStyle(Qt::LogicalMoveStyle);
  setContextMenuPolicy(Qt::NoContextMenu);
}

void TColorCombobox::DropDown() {
  TCustomVornaComboEdit::DropDown();
  SetDropped(true);
  // exec blocks until the menu closes. Its result only tells whether something was picked; the
  // colour itself is set by the action's triggered handler.
  QAction* chosen = fFrame->ColorMenu()->exec(mapToGlobal(QPoint(0, height())));
  CloseUp(chosen != nullptr);
}

void TColorCombobox::CloseUp(bool accept) {
  TCustomVornaComboEdit::CloseUp(accept);
  SetDropped(false);
}

void TColorCombobox::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    setFocus(Qt::MouseFocusReason);
    // A press while the menu is down closes it without accepting, instead of opening it again.
    if (IsDropped()) {
      fFrame->ColorMenu()->close();
      CloseUp(false);
    } else {
      DropDown();
    }
    e->accept();
    return;
  }
  TCustomVornaComboEdit::mousePressEvent(e);
}

// Accepted without acting, so the second press of a quick pair does not reach the base edit.
void TColorCombobox::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }

void TColorCombobox::paintEvent(QPaintEvent* e) {
  TCustomVornaComboEdit::paintEvent(e);
  TRect er = CalcEditRect();
  // The width comes from the edit area, while the height leaves one pixel free at top and bottom:
  // a combo 21 high is painted from y = 1 for 19 pixels.
  QRect r(er.Left, 1, er.Width(), height() - 2);
  if (r.width() <= 0 || r.height() <= 0) return;
  QPainter p(this);
  TColor color = fFrame->Selected();
  if (color == clNone) {
    // No colour is shown as a checkerboard: two diagonal pixels of a 2 x 2 tile are in the shadow
    // colour, the others in the button face colour.
    QPixmap dither(2, 2);
    dither.fill(ToQColor(clBtnFace));
    QPainter d(&dither);
    d.setPen(ToQColor(clBtnShadow));
    d.drawPoint(0, 0);
    d.drawPoint(1, 1);
    // Painting on the pixmap has to end before it is used as a brush.
    d.end();
    // Starts the tiling at the rectangle's corner rather than the widget's, so the pattern does
    // not shift with the edit area's position.
    p.setBrushOrigin(r.topLeft());
    p.fillRect(r, QBrush(dither));
    return;
  }
  TColor rgb = ColorToRGB(color);
  QColor c = ToQColor(rgb);
  if (!hasFocus()) {
    int sum = GetRValue(rgb) + GetGValue(rgb) + GetBValue(rgb);
    // Only lighter colours get a visible border. RGB(128, 128, 128) sums to 384 and is framed in
    // itself; RGB(153, 153, 153) sums to 459 and gets a button face frame.
    QColor frame = sum <= 384 ? c : ToQColor(clBtnFace);
    p.fillRect(r, frame);
    p.fillRect(r.adjusted(1, 1, -1, -1), c);
  } else {
    p.fillRect(r, c);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = r;
    option.backgroundColor = c;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
  }
}

const std::vector<TColor>& TfrmColorBox::PaletteColors() {
  static const std::vector<TColor> colors = {
      RGB(0, 0, 0),       RGB(153, 51, 0),    RGB(51, 51, 0),     RGB(0, 51, 0),      RGB(0, 51, 102),
      RGB(0, 0, 128),     RGB(51, 51, 153),   RGB(51, 51, 51),    RGB(128, 0, 0),     RGB(255, 102, 0),
      RGB(128, 128, 0),   RGB(0, 128, 0),     RGB(0, 128, 128),   RGB(0, 0, 255),     RGB(102, 102, 153),
      RGB(128, 128, 128), RGB(255, 0, 0),     RGB(255, 153, 0),   RGB(153, 204, 0),   RGB(51, 153, 102),
      RGB(51, 204, 204),  RGB(51, 102, 255),  RGB(128, 0, 128),   RGB(153, 153, 153), RGB(255, 0, 255),
      RGB(255, 204, 0),   RGB(255, 255, 0),   RGB(0, 255, 0),     RGB(0, 255, 255),   RGB(0, 204, 255),
      RGB(153, 51, 102),  RGB(192, 192, 192), RGB(255, 153, 204), RGB(255, 204, 153), RGB(255, 255, 153),
      RGB(204, 255, 204), RGB(204, 255, 255), RGB(153, 204, 255), RGB(204, 153, 255), RGB(255, 255, 255)};
  return colors;
}

TfrmColorBox::TfrmColorBox(QWidget* parent) : TfrBase(parent) {
  AddClassName("TfrmColorBox");
  setObjectName("frmColorBox");
  resize(115, 21);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, ToQColor(clWindow));
  setPalette(pal);
  fMenu = new QMenu(this);
  fMenu->setObjectName("ColorMenu");
  for (TColor c : PaletteColors()) {
    QPixmap swatch(12, 12);
    swatch.fill(ToQColor(c));
    QAction* a = fMenu->addAction(QIcon(swatch), QString());
    a->setData(qlonglong(c));
    // The colour is captured by value, because the loop variable is gone by the time an entry is
    // clicked.
    QObject::connect(a, &QAction::triggered, this, [this, c] { ColorPaletteChange(c); });
  }
  fMenu->addSeparator();
  fCustom = fMenu->addAction(QString::fromUtf8("&Custom Color..."));
  fCustom->setObjectName("CustomColor");
  QObject::connect(fCustom, &QAction::triggered, this, [this] { CustomColorClick(); });
  fCombo = new TColorCombobox(this);
  fCombo->setGeometry(rect());
}

void TfrmColorBox::resizeEvent(QResizeEvent* e) {
  TfrBase::resizeEvent(e);
  if (fCombo) fCombo->setGeometry(rect()); // aligned to the client
}

TfrmColorBox::~TfrmColorBox() {
  // The combo goes while the frame is still whole, since it uses the frame through a plain
  // pointer; left to Qt, it would be deleted only after this class's part was destroyed. The null
  // keeps the guarded handlers from touching it afterwards.
  delete fCombo;
  fCombo = nullptr;
}

void TfrmColorBox::SetSelected(TColor color) {
  // clNone is kept apart because it means no colour and must not be resolved to one. The
  // comparison uses the resolved value, so a system colour that resolves to the current RGB raises
  // no OnChange.
  TColor rgb = color == clNone ? clNone : ColorToRGB(color);
  if (rgb == fColor) return;
  ColorPaletteChange(rgb);
}

// Makes no test for equality: picking the current colour again from the menu still calls OnChange.
void TfrmColorBox::ColorPaletteChange(TColor color) {
  fColor = color;
  if (fCombo) fCombo->update();
  if (OnChange) OnChange(this);
}

void TfrmColorBox::CustomColorClick() {
  QColorDialog dialog(this);
  dialog.setObjectName("ColorDialog");
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  // With no colour selected the dialog starts at black. Cancelling it leaves the selection
  // untouched.
  dialog.setCurrentColor(ToQColor(fColor == clNone ? RGB(0, 0, 0) : fColor));
  if (dialog.exec() != QDialog::Accepted) return;
  QColor c = dialog.selectedColor();
  if (!c.isValid()) return;
  ColorPaletteChange(RGB(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())));
}

void TfrmColorBox::changeEvent(QEvent* e) {
  if (e->type() == QEvent::EnabledChange && fCombo) fCombo->setEnabled(isEnabled());
  TfrBase::changeEvent(e);
}
