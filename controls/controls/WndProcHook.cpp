/*
 * Watches one widget at a time through an event filter: SetTarget moves the filter and the
 * destroyed connection together, and eventFilter passes the target's events through HookMsg to
 * OnHook.
 */
#include "controls/controls/WndProcHook.h"

TWndProcHook::TWndProcHook(QObject* owner) : QObject(owner) {}

TWndProcHook::~TWndProcHook() {
  // Our own SetTarget: a subclass's override is gone by now.
  Unhook();
  fTarget = nullptr;
}

void TWndProcHook::Unhook() {
  if (fDestroyed) QObject::disconnect(fDestroyed);
  fDestroyed = {};
  if (fTarget && fHooked) fTarget->removeEventFilter(this);
  fHooked = false;
}

void TWndProcHook::SetTarget(QWidget* value) {
  if (value == fTarget) return;
  // Must run while fTarget still names the old widget, or the filter would stay installed there.
  Unhook();
  fTarget = value;
  if (value && !fDesigning) {
    fDestroyed = connect(value, &QObject::destroyed, this, [this] {
      TargetDestroyed();
      SetTarget(nullptr);
    });
    value->installEventFilter(this);
    fHooked = true;
  }
}

void TWndProcHook::HookMsg(QEvent* event, bool& handled) {
  if (OnHook && fTarget) OnHook(fTarget, event, handled);
}

bool TWndProcHook::eventFilter(QObject* watched, QEvent* event) {
  if (!fHooked || watched != fTarget.data()) return false;
  bool handled = false;
  HookMsg(event, handled);
  return handled;
}
