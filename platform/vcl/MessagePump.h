#pragma once
// The GUI thread's message queue pumped by the Qt event loop: a socket notifier watches the queue's
// descriptor and dispatches what is waiting, so hidden windows of the GUI thread get their messages and
// timers while Qt runs. WM_QUIT ends the Qt loop with its exit code.
#include <exception>
#include <functional>

using TPumpErrorHandler = std::function<void(const std::exception_ptr&)>;

// On the GUI thread, once a QCoreApplication exists. Exceptions from window procedures go to onError
// (logged to Qt's warning channel without one). Installing twice replaces the handler.
void InstallMessagePump(TPumpErrorHandler onError = {});
void RemoveMessagePump();
bool MessagePumpInstalled();
