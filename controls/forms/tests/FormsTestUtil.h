#pragma once
// Offscreen form tests: the application with the pinned font, event pumping, injected screens.
#include <functional>

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>

#include "platform/vcl/OffscreenHarness.h"
#include "platform/vcl/Screens.h"

inline void InitFormsTestApp() {
  InitOffscreenApplication();
  QApplication::setFont(QFont("DejaVu Sans", 8));
}

inline void Pump(int rounds = 5) {
  for (int i = 0; i < rounds; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Pumps until Done holds or TimeoutMs passes; returns Done's last value.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Screens with work areas for the duration of a test.
struct TScreensScope {
  explicit TScreensScope(std::vector<TMonitorInfo> monitors) {
    SetScreenProvider([monitors] { return monitors; });
  }
  ~TScreensScope() { SetScreenProvider(nullptr); }
};

inline TMonitorInfo Monitor(TRect bounds, TRect work, bool primary = false) {
  TMonitorInfo m;
  m.BoundsRect = bounds;
  m.WorkareaRect = work;
  m.Primary = primary;
  return m;
}
