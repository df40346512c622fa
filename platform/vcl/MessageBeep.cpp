/*
 * Sends a beep to the hook if one is set, else to Qt, which gets no type.
 */
#include "platform/vcl/MessageBeep.h"

#include <QApplication>

namespace {
TMessageBeepHook& Hook() {
  static TMessageBeepHook h;
  return h;
}
} // namespace

bool MessageBeep(unsigned type) {
  if (Hook())
    Hook()(type);
  else
    QApplication::beep();
  return true;
}

void SetMessageBeepHook(TMessageBeepHook hook) {
  Hook() = std::move(hook);
}
