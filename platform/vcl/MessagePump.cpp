/*
 * Lets Qt's event loop drive the message queue: a read notifier on the queue's descriptor calls
 * Drain, which dispatches a batch and returns. All functions share the one TPump, so they belong
 * on the GUI thread.
 */
#include "platform/vcl/MessagePump.h"

#include <memory>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QtDebug>

#include "platform/win/Messages.h"

namespace {

// Messages handled per wake-up before Qt gets its turn again (the notifier fires again if more wait).
constexpr int kBatch = 256;

struct TPump {
  std::unique_ptr<QSocketNotifier> Notifier;
  TPumpErrorHandler OnError;
};

TPump& Pump() {
  static TPump pump;
  return pump;
}

void Drain() {
  TPump& pump = Pump();
  if (!pump.Notifier) return;
  // Off while dispatching, so a window procedure that runs a nested Qt loop does not re-enter
  // Drain through this notifier.
  pump.Notifier->setEnabled(false);
  MSG msg;
  for (int n = 0; n < kBatch; ++n) {
    // The try sits inside the loop, so a message that throws does not cost the rest of the batch.
    try {
      if (!PeekMessage(msg)) break;
      if (msg.message == WM_QUIT) {
        QCoreApplication::exit(int(msg.wParam));
        break;
      }
      DispatchMessage(msg);
    } catch (...) {
      if (pump.OnError)
        pump.OnError(std::current_exception());
      else {
        try {
          throw;
        } catch (const std::exception& e) {
          qWarning("Unhandled exception in a window procedure: %s", e.what());
        } catch (...) {
          qWarning("Unhandled exception in a window procedure");
        }
      }
    }
  }
  // A window procedure or the error handler may have called RemoveMessagePump, so the notifier is
  // tested again.
  if (pump.Notifier) pump.Notifier->setEnabled(true);
}

} // namespace

void InstallMessagePump(TPumpErrorHandler onError) {
  TPump& pump = Pump();
  pump.OnError = std::move(onError);
  if (pump.Notifier) return;
  pump.Notifier = std::make_unique<QSocketNotifier>(GetMessageQueueHandle(), QSocketNotifier::Read);
  QObject::connect(pump.Notifier.get(), &QSocketNotifier::activated, [] { Drain(); });
  // what was queued before the notifier existed
  QMetaObject::invokeMethod(
      pump.Notifier.get(), [] { Drain(); }, Qt::QueuedConnection);
}

void RemoveMessagePump() {
  TPump& pump = Pump();
  // A Drain still queued has the notifier as its context and is dropped with it.
  pump.Notifier.reset();
  pump.OnError = nullptr;
}

bool MessagePumpInstalled() {
  return Pump().Notifier != nullptr;
}
