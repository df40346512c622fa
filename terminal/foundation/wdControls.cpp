/*
 * Adjusts Qt widgets in ways that depend on their content or kind: enabling whole subtrees, sizing
 * lists and drop-downs to their texts, setting row heights and assigning captions. Widths and
 * heights are measured from the widget's font at the moment of the call, so they need a new call
 * when items or font change. Row heights are applied through an item delegate shared by the list
 * box and combo box versions.
 */
#include "terminal/foundation/wdControls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QListWidget>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

#include "platform/vcl/SystemMetrics.h"

void EnableControl(QWidget* Control, bool Enabled) {
  if (!Control) return;
  Control->setEnabled(Enabled);
  // The search covers descendants at any depth. A child disabled explicitly stays disabled when
  // only its parent is enabled again, so re-enabling has to go through the children too; this also
  // enables those that were disabled on their own.
  for (QWidget* child : Control->findChildren<QWidget*>()) child->setEnabled(Enabled);
}

void UpdateListboxScrollWidth(QListWidget* ListBox) {
  if (!ListBox) return;
  const QFontMetrics fm(ListBox->font());
  int widest = 0;
  for (int i = 0; i < ListBox->count(); ++i) widest = std::max(widest, fm.horizontalAdvance(ListBox->item(i)->text()));
  ListBox->setHorizontalScrollBarPolicy(widest > ListBox->viewport()->width() ? Qt::ScrollBarAsNeeded
                                                                              : Qt::ScrollBarAlwaysOff);
}

void UpdateComboboxDropWidth(QComboBox* ComboBox) {
  if (!ComboBox) return;
  const QFontMetrics fm(ComboBox->font());
  int widest = 0;
  for (int i = 0; i < ComboBox->count(); ++i) widest = std::max(widest, fm.horizontalAdvance(ComboBox->itemText(i)));
  // Leaves room for a vertical scroll bar, which would otherwise cover the end of the widest text.
  widest += ComboBox->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  if (widest > ComboBox->width()) ComboBox->view()->setMinimumWidth(widest);
}

void SetupComboIndex(QComboBox* ComboBox, const QString& Text) {
  // A text that is not in the list gives -1, which clears the current selection.
  if (ComboBox) ComboBox->setCurrentIndex(ComboBox->findText(Text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

namespace {

// Items at least MinHeight high (fixed: exactly).
class TItemHeightDelegate : public QStyledItemDelegate {
public:
  TItemHeightDelegate(QObject* parent, int height, bool fixed)
      : QStyledItemDelegate(parent), fHeight(height), fFixed(fixed) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // With a height of 18 and a style height of 22, fixed rows get 18 and the others keep 22.
    s.setHeight(fFixed ? fHeight : std::max(s.height(), fHeight));
    return s;
  }

private:
  int fHeight;
  bool fFixed;
};

int TgHeight(const QWidget* w) {
  // A fixed sample with a capital and a descender makes the height depend on the font, not on the
  // items.
  return QFontMetrics(w->font()).boundingRect("Tg").height();
}

} // namespace

void AdjustItemHeight(QComboBox* ComboBox) {
  if (!ComboBox || ComboBox->isEditable() || ThemeServicesEnabled()) return;
  // The view does not take ownership of a delegate, so it is made the parent in order to delete
  // it.
  ComboBox->view()->setItemDelegate(new TItemHeightDelegate(ComboBox->view(), TgHeight(ComboBox) + 2, true));
}

void AdjustItemHeight(QListWidget* ListBox, int Margin) {
  if (!ListBox) return;
  ListBox->setItemDelegate(new TItemHeightDelegate(ListBox, TgHeight(ListBox) + Margin, false));
}

void LocalizeControlText(QWidget* Control, const QString& Text) {
  // A cast of a null Control gives null, so null falls through every branch to the last test and
  // nothing happens. Widgets of any other kind get the text as their window title.
  if (auto* label = qobject_cast<QLabel*>(Control))
    label->setText(Text);
  else if (auto* button = qobject_cast<QAbstractButton*>(Control))
    button->setText(Text);
  else if (auto* edit = qobject_cast<QLineEdit*>(Control))
    edit->setText(Text);
  else if (auto* group = qobject_cast<QGroupBox*>(Control))
    group->setTitle(Text);
  else if (Control)
    Control->setWindowTitle(Text);
}
