#pragma once
// Time of the last keyboard or mouse input of the GUI thread (an application event filter). A mouse move
// to the point of the last counted move is not input. Nothing reads it yet.
#include <cstdint>

#include <QPoint>

class TIdleMonitor {
public:
  // Installs the filter on the QApplication (once); Remove takes it off again.
  static void Install();
  static void Remove();
  static bool Installed();
  // Monotonic milliseconds (GetTickCount64) of the last counted input; 0 before any.
  static uint64_t LastInputTime();
  static QPoint LastMousePos();
};
