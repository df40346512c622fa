#include "platform/vcl/MainForm.h"

#include <QPointer>
#include <QWidget>

namespace {
QPointer<QWidget>& Slot() {
  static QPointer<QWidget> w;
  return w;
}
} // namespace

QWidget* MainForm() {
  return Slot().data();
}

void SetMainForm(QWidget* form) {
  Slot() = form;
}
