#pragma once
// Fakes of the export tests: a clock that drives the export's timers, and a dataset factory over a
// test view.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/RTDE.h"
#include "platform/rtl/RtlString.h"

class TFakeClock {
public:
  class TFakeTimer : public TRtdTimer {
  public:
    explicit TFakeTimer(TFakeClock* c) : Clock(c) { c->Timers.push_back(this); }
    ~TFakeTimer() override { std::erase(Clock->Timers, this); }
    TFakeClock* Clock;
    uint64_t Due = 0;

  protected:
    void Update() override { Due = Clock->Now + FInterval; }
  };

  TFakeClock() {
    SetRtdTimerFactory([this] { return std::unique_ptr<TRtdTimer>(new TFakeTimer(this)); });
  }
  ~TFakeClock() { SetRtdTimerFactory({}); }

  // Moves the clock on, firing every timer that falls due on the way (repeating ones again).
  void Advance(uint64_t ms) {
    uint64_t end = Now + ms;
    for (;;) {
      TFakeTimer* next = nullptr;
      for (TFakeTimer* t : Timers)
        if (t->Enabled() && t->Interval() > 0 && t->Due <= end && (!next || t->Due < next->Due)) next = t;
      if (!next) break;
      Now = next->Due;
      next->Due = Now + next->Interval();
      if (next->OnTimer) next->OnTimer();
    }
    Now = end;
  }

  uint64_t Now = 0;
  std::vector<TFakeTimer*> Timers;
};

// Datasets over one view for the bindings it knows (case-blind); "Boom" raises.
class TTestDatasetFactory : public TRtdDatasetFactory {
public:
  TTestDatasetFactory(std::string binding, TVekView* view) : Binding(std::move(binding)), View(view) {}
  TRtdDataset* CreateDataset(const std::string& binding) override {
    if (binding == "Boom") throw std::runtime_error("factory failure");
    if (!AnsiSameText(binding, Binding)) return nullptr;
    ++Created;
    auto* d = new TRtdDataset(binding);
    d->Caption = binding;
    d->SetSource(View);
    return d;
  }
  std::string Binding;
  TVekView* View;
  int Created = 0;
};
