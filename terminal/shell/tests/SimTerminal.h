#pragma once
// The terminal main window over the simulator in the shell's tests: its sources pointed at both
// services, and the first table window that came with rows.
#include <memory>
#include <string>

#include "controls/forms/ModalAnswer.h"
#include "streaming/tests/Peers.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/ngLogonDialog.h"
#include "terminal/shell/ngMainForm.h"
#include "terminal/shell/ngMainSources.h"
#include "terminal/shell/wdMDI.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngResourceManager.h"
#include "terminal/sources/tests/AvkSim.h"
#include "terminal/windows/ngBrowseTableFrame.h"

// The information service's profile and the streaming endpoint of the simulator (loopback ws://).
inline void PointSourcesAtSim(TfmMain& Main, TAvkSim& Sim) {
  Main.Sources()->Client().GetProfile = [&Sim](TAVKProfile& p) {
    p = Sim.Profile();
    return true;
  };
  const int ws = Sim.Process->Number("ws");
  if (TZLKClient* zlk = Main.Sources()->ZLK())
    zlk->GetProfile = [ws](TZLKProfile& p) {
      p.EndPoint = "ws://127.0.0.1:" + std::to_string(ws) + "/";
      p.Domain = "DEMO";
      return true;
    };
}

// The terminal's main window as its start makes it (no automatic logon), its sources at the simulator.
inline std::unique_ptr<TfmMain> MakeSimTerminal(TAvkSim& Sim) {
  Sim.SetEnvironment();
  NoCheckUpdate = true; // the simulator's latest version is newer than ours: only its own test asks
  Settings().GetGlobals()->AutoLogon = false;
  auto main = std::make_unique<TfmMain>();
  main->CreateSources();
  if (main->Sources()) PointSourcesAtSim(*main, Sim);
  return main;
}

// Logs off (waiting for the close), frees the window and the session's resources and tree.
inline void FreeSimTerminal(std::unique_ptr<TfmMain>& Main) {
  SetModalAnswerHook({});
  if (Main && Main->Sources() && Main->Sources()->Manager().GetState() != dmsClose) {
    Main->Sources()->Disconnect(true, false, false);
    PumpUntil([&] { return Main->Sources()->Manager().GetState() == dmsClose; }, 10000);
  }
  FreeLogonDialog();
  Main.reset();
  // resources over the freed session's tables go with it
  ResourceManager().UnregisterAll();
  FreeResourceManager();
  DropMarketsTree();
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
