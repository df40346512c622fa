#include "export/RtdWizControls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

TBusyCursor::TBusyCursor() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

TBusyCursor::~TBusyCursor() {
  QApplication::restoreOverrideCursor();
}

void TDropDownComboBox::showPopup() {
  if (OnDropDown) OnDropDown();
  QComboBox::showPopup();
}

TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  fUp = new QToolButton(this);
  fUp->setObjectName("Up");
  fUp->setArrowType(Qt::UpArrow);
  fDown = new QToolButton(this);
  fDown->setObjectName("Down");
  fDown->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {fUp, fDown}) {
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    b->setFixedWidth(17);
    layout->addWidget(b);
  }
  QObject::connect(fUp, &QToolButton::clicked, this, [this] { Step(1); });
  QObject::connect(fDown, &QToolButton::clicked, this, [this] { Step(-1); });
  setFixedWidth(17);
}

void TUpDown::SetRange(int min, int max) {
  fMin = min;
  fMax = std::max(min, max);
  SetPosition(fPosition);
}

void TUpDown::SetPosition(int value) {
  fPosition = std::clamp(value, fMin, fMax);
  if (fEdit && fEdit->text() != QString::number(fPosition)) fEdit->setText(QString::number(fPosition));
}

void TUpDown::Step(int delta) {
  SetPosition(fPosition + delta);
}

void TGridLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);
  painter->save();
  painter->setPen(option.palette.color(QPalette::Mid));
  const QRect& r = option.rect;
  painter->drawLine(r.right(), r.top(), r.right(), r.bottom());
  painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
  painter->restore();
}

QSize TGridLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize s = QStyledItemDelegate::sizeHint(option, index);
  s.setHeight(std::max(s.height(), RowHeight));
  return s;
}

void DisconnectChildren(QObject* Receiver) {
  for (QObject* c : Receiver->findChildren<QObject*>())
    QObject::disconnect(c, nullptr, Receiver, nullptr);
}

namespace {

// One arrow pointing up within the box: a triangle head over a shaft; Double stacks a second head.
QPainterPath UpArrow(const QRectF& box, bool Double) {
  QPainterPath path;
  double cx = box.center().x(), w = box.width(), top = box.top(), h = box.height();
  double head = h * (Double ? 0.34 : 0.45);
  auto addHead = [&](double y) {
    QPolygonF tri;
    tri << QPointF(cx, y) << QPointF(cx + w * 0.42, y + head) << QPointF(cx - w * 0.42, y + head);
    path.addPolygon(tri);
    path.closeSubpath();
  };
  addHead(top);
  double shaftTop = top + head;
  if (Double) {
    addHead(top + head * 0.9);
    shaftTop = top + head * 1.9;
  }
  path.addRect(QRectF(cx - w * 0.13, shaftTop - 0.5, w * 0.26, box.bottom() - shaftTop + 0.5));
  path.setFillRule(Qt::WindingFill);
  return path;
}

} // namespace

QPixmap SymbolGlyphPixmap(uint8_t Code, int Size, const QColor& Color) {
  bool up, dbl;
  switch (Code) {
  case 0xAD:
    up = true, dbl = false;
    break;
  case 0xAF:
    up = false, dbl = false;
    break;
  case 0xDD:
    up = true, dbl = true;
    break;
  case 0xDF:
    up = false, dbl = true;
    break;
  default:
    return QPixmap();
  }
  QPixmap pm(Size, Size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Color);
  double m = Size * 0.12;
  QRectF box(m, m, Size - 2 * m, Size - 2 * m);
  if (!up) {
    p.translate(0, Size);
    p.scale(1, -1);
  }
  p.drawPath(UpArrow(box, dbl));
  return pm;
}

void SetSymbolGlyphIcon(QAbstractButton* Button, uint8_t Code) {
  int size = std::max(12, Button->fontMetrics().height());
  Button->setText(QString());
  Button->setIcon(QIcon(SymbolGlyphPixmap(Code, size, Button->palette().color(QPalette::ButtonText))));
  Button->setIconSize(QSize(size, size));
}
