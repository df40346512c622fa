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
