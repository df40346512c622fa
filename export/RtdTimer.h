#pragma once
// The export's timers: message-layer timers (WM_TIMER of a hidden window of the main thread) behind a
// small interface, so tests can put a fake clock in their place (SetRtdTimerFactory).
#include <cstdint>
#include <functional>
#include <memory>

class TRtdTimer {
public:
  virtual ~TRtdTimer() = default;
  bool Enabled() const { return FEnabled; }
  uint32_t Interval() const { return FInterval; }
  void SetEnabled(bool value);
  void SetInterval(uint32_t value);
  std::function<void()> OnTimer;

protected:
  // Starts, restarts or stops the timer after a change of Enabled or Interval.
  virtual void Update() = 0;
  bool FEnabled = false;
  uint32_t FInterval = 1000;
};

using TRtdTimerFactory = std::function<std::unique_ptr<TRtdTimer>()>;
// A new disabled timer: the factory's, else a message-layer timer.
std::unique_ptr<TRtdTimer> NewRtdTimer();
// Replaces the factory (empty: message-layer timers again).
void SetRtdTimerFactory(TRtdTimerFactory factory);
