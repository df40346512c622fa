#pragma once
// Pumps the calling thread's messages until a condition holds, with a bound.
#include <functional>

#include "platform/win/Messages.h"

inline bool PumpUntil(const std::function<bool()>& done, uint32_t limitMs = 5000) {
  uint64_t deadline = GetTickCount64() + limitMs;
  while (!done()) {
    uint64_t now = GetTickCount64();
    if (now >= deadline) return false;
    MsgWaitForMultipleObjects({}, uint32_t(deadline - now), true);
    MSG msg;
    while (!done() && PeekMessage(msg)) {
      if (msg.message == WM_QUIT) return done();
      DispatchMessage(msg);
    }
  }
  return true;
}
