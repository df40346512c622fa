/*
 * Small widget helpers for wizard pages, each working on its own: a scoped wait cursor, a combo
 * box hook, an up-down pair, a grid-line delegate and a signal cutter.
 */
#include "export/RtdWizControls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

TBusyCursor::TBusyCursor() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

TBusyCursor::~TBusyCursor() {
  QApplication::restoreOverrideCursor();
}

void TDropDownComboBox::showPopup() {
  // Runs before the base class opens the list, so items the handler adds already show in this
  // popup.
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
  // std::clamp needs min <= max, so a reversed range collapses: SetRange(5, 2) gives 5..5. The
  // position is then clamped again and the edit follows.
  fMax = std::max(min, max);
  SetPosition(fPosition);
}

void TUpDown::SetPosition(int value) {
  fPosition = std::clamp(value, fMin, fMax);
  // Equal text is left alone, which spares the edit a needless textChanged and keeps its cursor
  // where it is.
  if (fEdit && fEdit->text() != QString::number(fPosition)) fEdit->setText(QString::number(fPosition));
}

void TUpDown::Step(int delta) {
  SetPosition(fPosition + delta);
}

void TGridLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);
  // The view paints its cells with one painter, so the pen must not leak into the next cell.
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
  // findChildren descends through all levels. Lambdas connected with Receiver as their context
  // object are cut too; connections to other receivers stay.
  for (QObject* c : Receiver->findChildren<QObject*>())
    QObject::disconnect(c, nullptr, Receiver, nullptr);
}

