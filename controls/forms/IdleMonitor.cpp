/*
 * Stamps the time of user input from an event filter on the application object, which sees events
 * before their receivers do. Install and Remove manage that filter, and the two readers return
 * what it last stored.
 */
#include "controls/forms/IdleMonitor.h"

#include <memory>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "platform/rtl/Threads.h"

namespace {

// Atomic, so other threads may read the time while the filter writes it.
std::atomic<uint64_t> gLastInputTime{0};
QPoint gLastMousePos{-1, -1};

class TIdleFilter : public QObject {
public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
      gLastInputTime = GetTickCount64();
      break;
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseMove: {
      QPoint p = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
      // Example: after a counted move to (10, 20), another event there changes nothing, while (11,
      // 20) updates both values. Positions are rounded first, so tiny fractional movements do not
      // count.
      if (p != gLastMousePos) {
        gLastMousePos = p;
        gLastInputTime = GetTickCount64();
      }
      break;
    }
    default:
      break;
    }
    // The base returns false, so the event still reaches its receiver.
    return QObject::eventFilter(watched, event);
  }
};

std::unique_ptr<TIdleFilter> gFilter;

} // namespace

void TIdleMonitor::Install() {
  if (gFilter || !QCoreApplication::instance()) return;
  gFilter = std::make_unique<TIdleFilter>();
  QCoreApplication::instance()->installEventFilter(gFilter.get());
}

void TIdleMonitor::Remove() {
  if (!gFilter) return;
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(gFilter.get());
  gFilter.reset();
}

bool TIdleMonitor::Installed() {
  return bool(gFilter);
}

uint64_t TIdleMonitor::LastInputTime() {
  return gLastInputTime;
}

QPoint TIdleMonitor::LastMousePos() {
  return gLastMousePos;
}
