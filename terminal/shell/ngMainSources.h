#pragma once
// The terminal's market-data sources, owned by its main window: the information-service client with
// its disk cache, resources and adapter "AVK", the streaming adapter "ZLK", the data manager over both
// (AVK first), adapted to what the shell's logon and session read (IShellDataManager). It is the
// owner both sources are made with: the session's end, the status line, the change shader and the
// real-time export reach the main window through it.
#include <memory>

#include "terminal/shell/wdSessionSource.h"
#include "terminal/sources/ngDataManager.h"
#include "terminal/sources/ngZLK.h"

class TAVKChartSources;
class TAVKDataAdapter;
class TAvkDiskCache;
class TAVKResources;
class TMainDisplaySources;
class TMainStandIn;
class TVekStore;
class TVornaIface;
class TfmMain;

class TAVKSecSearch;
class TMainSources : public TObject, public IShellDataManager, public IAVKClientOwner, public IZLKOwnerHost {
public:
  explicit TMainSources(TfmMain& Main);
  ~TMainSources() override;
  TMainSources(const TMainSources&) = delete;
  TMainSources& operator=(const TMainSources&) = delete;

  // IShellDataManager
  bool Connect(const std::string& Login, const std::string& Password) override;
  void Disconnect(bool ClearPendingJobs, bool ShowLogon, bool CheckState) override;
  TShellDataState State() override;
  TVornaClientState ClientState() override;
  bool ClientConnected() override;
  void SetUseCacheData(bool Use) override;
  TDateTime SystemDateTime() override;
  bool Stalled() override;
  std::string Login() override { return fLogin; }
  std::string ServerAddress() override;
  // IAVKClientOwner
  bool CachingEnabled() override;
  void SessionEnded() override;
  void SessionReset() override;
  void StatusText(const std::string& Text) override;
  void Highlight(TVekRecord* Row) override;
  // IRTDESourceHost (both sources): the export module's registration of a built table
  void AddRTDEDataSource(TAVKTableResource* Resource, const std::string& Title) override;
  // IZLKOwnerHost
  TVekStore* GetMainStore() override;

  TAVKClient& Client() { return *fClient; }
  TAvkDiskCache& Cache() { return *fCache; }
  TAVKResources& Resources() { return *fResources; }
  TAVKDataAdapter& AVK() { return *fAVK; }
  // The streaming adapter; null when it could not be made.
  TZLKClient* ZLK() { return fZLK.get(); }
  TVornaIface& Builder() { return *fBuilder; }
  // The client's security searches (the finder's dialog).
  TAVKSecSearch& Search() { return *fSearch; }
  TNGDataManager& Manager() { return *fManager; }
  TMainStandIn& MessageWindow() { return *fStandIn; }

private:
  void ManagerStateChanged();

  TfmMain& fMain;
  std::string fLogin;
  bool fShowLogon = false;
  bool fClosedByTask = false; // the close came with the disconnect task, which said whether to log on
  std::unique_ptr<TMainStandIn> fStandIn;
  std::unique_ptr<TAvkDiskCache> fCache;
  std::unique_ptr<TVornaIface> fBuilder;
  std::unique_ptr<TAVKClient> fClient;
  std::unique_ptr<TAVKResources> fResources;
  std::unique_ptr<TMainDisplaySources> fDisplay;
  std::unique_ptr<TAVKChartSources> fChart;
  std::unique_ptr<TAVKDataAdapter> fAVK;
  std::unique_ptr<TZLKClient> fZLK;
  std::unique_ptr<TAVKSecSearch> fSearch;
  std::unique_ptr<TNGDataManager> fManager;
};
