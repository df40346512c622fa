/*
 * Cancels open dialogs in two passes. Visible Qt dialogs are asked to reject first; then the
 * application's own forms are walked from last to first and cancelled or closed as the two flags
 * allow.
 */
#include "terminal/foundation/wdModalForms.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <cstring>
#include <vector>

#include "base/wdBaseDialog.h"
#include "controls/forms/VornaForms.h"

namespace {

// A dialog class of Qt itself (QFileDialog, QColorDialog ...), not one of ours.
bool IsStandardDialog(QWidget* w) {
  auto* d = qobject_cast<QDialog*>(w);
  return d && d->isVisible() && std::strncmp(d->metaObject()->className(), "Q", 1) == 0;
}

} // namespace

int CancelModalForms(bool IncludeMessages, bool IncludeOffline) {
  int count = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (IsStandardDialog(w)) {
      // Queued, so reject runs from the event loop and not inside this walk; the processEvents
      // call below gives it the chance.
      QMetaObject::invokeMethod(static_cast<QDialog*>(w), "reject", Qt::QueuedConnection);
      ++count;
    }
  if (count) QCoreApplication::processEvents();

  // A QPointer turns null when its widget is destroyed, so a form that goes away while another
  // closes is skipped.
  std::vector<QPointer<QWidget>> forms;
  for (QWidget* w : QApplication::topLevelWidgets()) forms.emplace_back(w);
  for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
    QWidget* w = *it;
    if (!w || !w->isVisible()) continue;
    auto* form = dynamic_cast<TVornaForm*>(w);
    if (!form) continue;
    auto* dialog = dynamic_cast<TdlgBase*>(w);
    if (!form->IsModal() && !dialog) continue;
    const QString name = w->objectName();
    if ((name == "TMessageForm" || name == "TTaskDialog") && !IncludeMessages) continue;
    if (dialog && dialog->CanWorkOffline() && !IncludeOffline) continue;
    if (form->IsModal())
      form->SetModalResult(mrCancel);
    else
      w->close();
    ++count;
  }
  return count;
}
