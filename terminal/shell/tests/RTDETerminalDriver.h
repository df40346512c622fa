#pragma once
// The terminal's main window against the simulator, for the export tests: its headers (the desktop's)
// and the export module's do not meet in one unit, so the window is driven from RTDETerminalDriver.cpp.
#include <memory>
#include <string>
#include <vector>

class QObject;
class TAVKResources;
class TAVKTableResource;
class TAvkSim;
class TVekStore;
class TfmMain;

namespace rtde_test {

class TTerminal {
public:
  // Private settings folders and the offscreen application, once per process.
  static void PrepareProcess();
  explicit TTerminal(TAvkSim& Sim);
  ~TTerminal();
  // An anonymous logon through the logon dialog's path; true once the data manager is open.
  bool LogOn();
  // Opens the first securities window of the markets toolbar; its resource once it shows rows.
  TAVKTableResource* OpenSecurities();
  // The browse codes of the open windows.
  std::vector<std::string> WindowCodes();
  void CloseAllWindows();
  // Logs off; true once the data manager is closed.
  bool LogOff();
  QObject* Module();
  TVekStore* Store();
  TAVKResources& Resources();

private:
  TAvkSim& fSim;
  std::unique_ptr<TfmMain> fMain;
};

} // namespace rtde_test
