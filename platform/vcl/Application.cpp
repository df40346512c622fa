/*
 * Holds the process-wide application state: one TApplication, built at the first call of
 * Application(), and a separate flag for the pointer setting. The main form is held through a
 * QPointer, so IsMinimized and Restore see null once that form is destroyed. What depends on Qt is
 * asked for after a check of the running application object.
 */
#include "platform/vcl/Application.h"

#include "platform/vcl/HelpSystem.h"

#include <QApplication>
#include <QCoreApplication>

std::string TApplication::Title() const {
  if (!fTitle.empty() || !QCoreApplication::instance()) return fTitle;
  return QCoreApplication::applicationName().toStdString();
}

void TApplication::SetTitle(std::string title) {
  fTitle = std::move(title);
}

bool TApplication::IsMinimized() const {
  return fMainForm && fMainForm->isMinimized();
}

void TApplication::Restore() {
  if (fMainForm && fMainForm->isMinimized()) fMainForm->showNormal();
}

bool TApplication::HelpContext(int context) {
  if (context == 0) return false;
  if (OnHelp && OnHelp(context)) return true;
  return HelpSystem().ShowContextHelp(context, HelpFile);
}

QWidget* TApplication::ActiveForm() const {
  // A plain QCoreApplication has no windows to ask; the cast then yields null.
  return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::activeWindow() : nullptr;
}

TApplication& Application() {
  static TApplication app;
  return app;
}

namespace {
bool gSnapToDefault = false;
}

bool SnapToDefaultButtonEnabled() {
  return gSnapToDefault;
}

void SetSnapToDefaultButtonEnabled(bool on) {
  gSnapToDefault = on;
}

std::string MessageFontName() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return "DejaVu Sans";
  return QApplication::font().family().toStdString();
}
