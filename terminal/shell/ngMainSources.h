#pragma once
// The terminal's market-data sources, owned by its main window: the information-service client with
// its resources and adapter "AVK", the streaming adapter "ZLK", the data manager over both (AVK
// first), adapted to what the shell's logon and session read (IShellDataManager).
#include <memory>

#include "terminal/shell/wdSessionSource.h"
#include "terminal/sources/ngDataManager.h"
#include "terminal/sources/ngZLK.h"

class TAVKChartSources;
class TAVKDataAdapter;
class TAVKResources;
class TMainDisplaySources;
class TMainStandIn;
class TVekStore;
class TVornaIface;
class TfmMain;

class TAVKSecSearch;
class TMainSources : public TObject, public IShellDataManager, public IZLKOwnerHost {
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
  void SetUseCacheData(bool) override {}
  TDateTime SystemDateTime() override;
  bool Stalled() override;
  std::string Login() override { return fLogin; }
  std::string ServerAddress() override;
  // IZLKOwnerHost
  TVekStore* GetMainStore() override;

  TAVKClient& Client() { return *fClient; }
  TAVKResources& Resources() { return *fResources; }
  TAVKDataAdapter& AVK() { return *fAVK; }
  TZLKClient& ZLK() { return *fZLK; }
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
  std::unique_ptr<TAVKClient> fClient;
  std::unique_ptr<TVornaIface> fBuilder;
  std::unique_ptr<TAVKResources> fResources;
  std::unique_ptr<TMainDisplaySources> fDisplay;
  std::unique_ptr<TAVKChartSources> fChart;
  std::unique_ptr<TAVKDataAdapter> fAVK;
  std::unique_ptr<TZLKClient> fZLK;
  std::unique_ptr<TAVKSecSearch> fSearch;
  std::unique_ptr<TNGDataManager> fManager;
};
