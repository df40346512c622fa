/*
 * Drives a real main window through logon, a securities table and logoff against the simulator,
 * running the window's own actions and then pumping events until the expected state shows.
 * PrepareProcess comes before the first TTerminal, because the constructor reads settings and
 * builds widgets. A wait that runs out does not throw: it comes back as false or null, so callers
 * have to check results.
 */
#include "terminal/shell/tests/RTDETerminalDriver.h"

#include <QAction>

#include "controls/forms/ModalAnswer.h"
#include "streaming/tests/Peers.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/ngLogonDialog.h"
#include "terminal/shell/ngMainDisplaySources.h"
#include "terminal/shell/ngMainForm.h"
#include "terminal/shell/ngMainSources.h"
#include "terminal/shell/tests/ShellFixture.h"
#include "terminal/shell/tests/SimTerminal.h"
#include "terminal/shell/wdMDI.h"
#include "terminal/sources/ngAVKResources.h"
#include "terminal/sources/tests/AvkSim.h"
#include "terminal/windows/ngBrowseTableFrame.h"

namespace rtde_test {

void TTerminal::PrepareProcess() {
  UseTemporaryXdgFolders();
  InitOffscreenApplication();
  NoCheckUpdate = true; // the simulator's latest version is newer than ours
}

TTerminal::TTerminal(TAvkSim& Sim) : fSim(Sim) {
  Settings().GetGlobals()->AutoLogon = false;
  fMain = std::make_unique<TfmMain>();
  fMain->CreateSources();
  PointSourcesAtSim(*fMain, fSim);
}

TTerminal::~TTerminal() {
  SetModalAnswerHook({});
  // Closes the session and waits for it while the window and its sources still exist, since LogOff
  // reads both.
  if (fMain->Sources() && fMain->Sources()->Manager().GetState() != dmsClose) LogOff();
  FreeLogonDialog();
  fMain.reset();
}

bool TTerminal::LogOn() {
  TdlgNGLogon* dialog = NGLogonDialog(true);
  if (!dialog) return false;
  // The answer is put into the dialog before the login action runs, so no user input is needed.
  dialog->rbAnonymous->setChecked(true);
  dialog->SetModalResult(mrOk);
  fMain->ConnectExecute(fMain->Action("Login"));
  return PumpUntil([&] { return fMain->Sources()->Manager().GetState() == dmsOpen; }, 10000);
}

bool TTerminal::LogOff() {
  fMain->DisconnectExecute(fMain->Action("Logout"));
  return PumpUntil([&] { return fMain->Sources()->Manager().GetState() == dmsClose; }, 10000);
}

TAVKTableResource* TTerminal::OpenSecurities() {
  QAction* item = nullptr;
  PumpUntil(
      [&] {
        for (QAction* a : fMain->findChildren<QAction*>())
          if (a->objectName().endsWith("_Secs") && a->isEnabled()) item = a;
        return item != nullptr;
      },
      10000);
  if (!item) return nullptr;
  // Has to be in place before trigger, which can raise the question before it returns.
  SetModalAnswerHook([](TModalQuestion&) { return int(mrOk); }); // the first board offered
  item->trigger();
  TfrBrowseTable* window = FilledTableWindow(*fMain);
  SetModalAnswerHook({});
  // Null covers a wait that ran out as well as a window whose resource is not a TResourceHandle.
  auto* handle = window ? dynamic_cast<TResourceHandle*>(window->Resource()) : nullptr;
  return handle ? handle->Resource() : nullptr;
}

std::vector<std::string> TTerminal::WindowCodes() {
  std::vector<std::string> codes;
  // Frames without a browser or a browse context are skipped, so there can be fewer codes than
  // frames.
  for (TMDIFrame* f : fMain->MDIManager()->Frames())
    if (auto* b = dynamic_cast<IVekBrowser*>(ChildByFrame(f)))
      if (IRef<IVekBrowseContext> c = b->GetBrowseContext()) codes.push_back(c->GetCode());
  return codes;
}

void TTerminal::CloseAllWindows() {
  fMain->CloseAllWindows(true);
  PumpUntil([&] { return fMain->MDIManager()->Frames().empty(); }, 2000);
}

QObject* TTerminal::Module() {
  return fMain->RTDEModule();
}

TVekStore* TTerminal::Store() {
  return fMain->MainStore();
}

TAVKResources& TTerminal::Resources() {
  return fMain->Sources()->Resources();
}

} // namespace rtde_test
