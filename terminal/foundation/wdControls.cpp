#include "terminal/foundation/wdControls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

void EnableControl(QWidget* Control, bool Enabled) {
  if (!Control) return;
  Control->setEnabled(Enabled);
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
  widest += ComboBox->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  if (widest > ComboBox->width()) ComboBox->view()->setMinimumWidth(widest);
}

void SetupComboIndex(QComboBox* ComboBox, const QString& Text) {
  if (ComboBox) ComboBox->setCurrentIndex(ComboBox->findText(Text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}
