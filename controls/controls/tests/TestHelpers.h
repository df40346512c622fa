#pragma once
// Offscreen GUI tests: the application, event and message pumping.
#include <QApplication>
#include <QCoreApplication>

#include "platform/vcl/OffscreenHarness.h"
#include "platform/win/Messages.h"

// Qt's events and the GUI thread's message queue, until both are idle.
inline void Pump() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ProcessMessages();
  }
}

#include <filesystem>
#include <string>

#include <QMouseEvent>
#include <QWidget>

// build/test-artifacts/NAME, the folder made first: pictures a reviewer looks at.
inline QString ArtifactPath(const char* name) {
  std::filesystem::create_directories(QUELLBAR_BINARY_DIR "/test-artifacts");
  return QString(QUELLBAR_BINARY_DIR "/test-artifacts/") + name;
}

// Makes the window the active one and waits for it.
inline void Activate(QWidget& w) {
  w.activateWindow();
  QApplication::setActiveWindow(&w);
  Pump();
}

// A mouse event at a point of the widget, with the buttons held.
inline void SendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
                      Qt::MouseButtons held = Qt::LeftButton) {
  QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
