#pragma once
// The terminal main window over the simulator in the shell's tests: its sources pointed at both
// services, and the first table window that came with rows.
#include <string>

#include "streaming/tests/Peers.h"
#include "terminal/shell/ngMainForm.h"
#include "terminal/shell/ngMainSources.h"
#include "terminal/shell/wdMDI.h"
#include "terminal/sources/tests/AvkSim.h"
#include "terminal/windows/ngBrowseTableFrame.h"

// The information service's profile and the streaming endpoint of the simulator (loopback ws://).
inline void PointSourcesAtSim(TfmMain& Main, TAvkSim& Sim) {
  Main.Sources()->Client().GetProfile = [&Sim](TAVKProfile& p) {
    p = Sim.Profile();
    return true;
  };
  const int ws = Sim.Process->Number("ws");
  Main.Sources()->ZLK().GetProfile = [ws](TZLKProfile& p) {
    p.EndPoint = "ws://127.0.0.1:" + std::to_string(ws) + "/";
    p.Domain = "DEMO";
    return true;
  };
}

// A table window of the desktop whose grid shows rows, once one is there; null after LimitMs.
inline TfrBrowseTable* FilledTableWindow(TfmMain& Main, uint32_t LimitMs = 15000) {
  TfrBrowseTable* window = nullptr;
  PumpUntil(
      [&] {
        for (TMDIFrame* f : Main.MDIManager()->Frames())
          if (auto* w = dynamic_cast<TfrBrowseTable*>(ChildByFrame(f)))
            if (w->Grid->GetView() && w->Grid->GetView()->Count() > 0) window = w;
        return window != nullptr;
      },
      LimitMs);
  return window;
}
