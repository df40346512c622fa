/*
 * Maps a timer's enabled state and interval onto WM_TIMER of a hidden window, unless an installed
 * factory supplies another timer.
 */
#include "export/RtdTimer.h"

#include "platform/win/Messages.h"

namespace {

TRtdTimerFactory gFactory;

class TWindowTimer : public TRtdTimer {
public:
  TWindowTimer() {
    FWnd = AllocateHWnd([this](TMessage& m) {
      if (m.Msg == WM_TIMER && FEnabled && OnTimer) OnTimer();
    });
  }
  ~TWindowTimer() override { DeallocateHWnd(FWnd); }

protected:
  void Update() override {
    // An interval of 0 stops the timer while Enabled stays true; a later nonzero interval starts
    // it again.
    if (FEnabled && FInterval > 0)
      SetTimer(FWnd, 1, FInterval);
    else
      KillTimer(FWnd, 1);
  }

private:
  HWND FWnd = 0;
};

} // namespace

void TRtdTimer::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  Update();
}

void TRtdTimer::SetInterval(uint32_t value) {
  if (value == FInterval) return;
  FInterval = value;
  // A disabled timer just stores the interval; SetEnabled(true) applies it.
  if (FEnabled) Update();
}

std::unique_ptr<TRtdTimer> NewRtdTimer() {
  if (gFactory) return gFactory();
  return std::make_unique<TWindowTimer>();
}

void SetRtdTimerFactory(TRtdTimerFactory factory) {
  gFactory = std::move(factory);
}
