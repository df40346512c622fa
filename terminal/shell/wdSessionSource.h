#pragma once
// What the main window's logon and session need of the market-data sources: the data manager's
// connect, disconnect and state, and the information-service client's state. The terminal's data
// manager is adapted to it; without one, logon only logs that there is nothing to connect.
#include <string>

#include "terminal/sources/ngAVK.h"

enum TShellDataState : uint8_t { sdsOpen, sdsFail, sdsClose, sdsConnecting, sdsDisconnecting };

class IShellDataManager {
public:
  virtual ~IShellDataManager() = default;
  // True when the sources started connecting.
  virtual bool Connect(const std::string& Login, const std::string& Password) = 0;
  virtual void Disconnect(bool ClearPendingJobs, bool ShowLogon, bool CheckState) = 0;
  virtual TShellDataState State() = 0;
  // The information-service client.
  virtual TVornaClientState ClientState() = 0;
  virtual bool ClientConnected() = 0;
  // Whether the disk cache is read at the next connect.
  virtual void SetUseCacheData(bool Use) = 0;
  // The exchange's time (0 when unknown), the stalled flag, the logged-on user, the version state.
  virtual TDateTime SystemDateTime() { return 0; }
  virtual bool Stalled() { return false; }
  virtual std::string Login() { return {}; }
  // The information service's resolved address ("" while unknown).
  virtual std::string ServerAddress() { return {}; }
  virtual bool UpToDate() { return true; }
};
