#include "terminal/shell/ngMainSources.h"

#include <cstdio>

#include "grid/action/VekContext.h"
#include "terminal/charts/ngChartSources.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/ngMainDisplaySources.h"
#include "terminal/shell/ngMainForm.h"
#include "terminal/shell/wdProgress.h"
#include "terminal/shell/wdStartup.h"
#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngAVKAdapter.h"
#include "terminal/sources/ngAVKResources.h"
#include "terminal/sources/ngCache.h"
#include "terminal/sources/ngJobKinds.h"
#include "terminal/shell/wdRTDEBridge.h"
#include "base/wdShader.h"
#include "terminal/sources/ngSearchJobs.h"
#include "terminal/sources/ngVersionJob.h"
#include "terminal/sources/ngCandlesJobs.h"
#include "terminal/sources/ngNewsJob.h"
#include "terminal/sources/ngMainStandIn.h"
#include "terminal/sources/ngQuery.h"
#include "terminal/sources/ngStorage.h"
#include "terminal/sources/ngTask.h"
#include "terminal/sources/ngResourceManager.h"
#include "terminal/sources/ngMarketsTree.h"
#include "store/tables/VekData.Stores.h"
#include "terminal/windows/ngAvkExplorer.h"

TMainSources::TMainSources(TfmMain& Main) : fMain(Main) {
  // the main window's part in the client: the query log and the go-online and sign-on questions
  fStandIn = std::make_unique<TMainStandIn>();
  fStandIn->OnLogout = [this](bool WithSender) { Disconnect(true, !WithSender, false); };
  if (StartupSwitches().Debug) {
    // the explorer's query log keeps the records; its open window shows them
    AVKQueryManager().MainStore = [] {
      TfmBaseMain* main = TfmBaseMain::MainForm();
      return main ? main->MainStore() : nullptr;
    };
    fStandIn->OnRecord = [](std::unique_ptr<TQueryRecord>& Record) {
      const bool kept = !AVKQueryManager().Locked(lmAll);
      AVKQueryManager().AppendRecord(Record);
      if (TfrAvkExplorer* explorer = TfrAvkExplorer::Singleton()) explorer->UpdateRecordsList(kept);
    };
  }

  // the information-service client over the disk cache and the store-table builder of the main store
  fCache = std::make_unique<TAvkDiskCache>();
  fBuilder = std::make_unique<TVornaIface>(Main.MainStore());
  fClient = std::make_unique<TAVKClient>(fStandIn->Handle(), *fCache, *this);
  fStandIn->SetClient(fClient.get());
  fClient->GetProfile = [](TAVKProfile& Profile) { return ProfileFromGlobals(*Settings().GetGlobals(), Profile); };
  fClient->MakeVersionJob = MakeCheckVersionJob;
  fClient->OnProblems = [this](TAVKClient*) { fMain.OnVornaProblems(); };
  fSearch = std::make_unique<TAVKSecSearch>(*fClient);

  // its resources, with what they ask of the main window
  fResources = std::make_unique<TAVKResources>(*fClient, Main.MainStore(), fBuilder.get());
  fResources->SecsContext = [this] { return fMain.SecsContext(); };
  fResources->LoadCheckMarks = [this](TVekTable* Table) { fMain.LoadCheckMarks(Table); };
  fResources->SaveTableCheckMarks = [this](TAVKSecs* Resource) { fMain.SaveTableCheckMarks(Resource); };
  fResources->CandleJobs = CandleJobKinds();
  fResources->DefTimestep = [] {
    try {
      if (TNGProfile* profile = Settings().GetProfile()) return int(profile->AvkConfig().DefTimestep);
    } catch (const std::exception&) {
      // the default while the profile cannot be read
    }
    return 2;
  };
  fResources->MakeNewsJob = NewsJobFactory(
      [this](std::string& Host, int32_t& Port) {
        Host = fClient->newsHost();
        Port = fClient->Port();
      },
      nullptr);

  // the adapter "AVK"; the main window closes the session when the disconnect task is done
  fAVK = std::make_unique<TAVKDataAdapter>(*fClient, fResources.get(), fBuilder.get());
  fAVK->OnTreeFailed = [this](int Status, const std::string& URI) { fMain.TreeFailed(Status, URI); };
  fAVK->OwnerClosesSession = true;
  auto adapterDone = fClient->OnTaskDone;
  fClient->OnTaskDone = [this, adapterDone](TTask* Task) {
    if (adapterDone) adapterDone(Task);
    if (Task && Task->TaskType() == ttDisconnect) fClosedByTask = true;
    fMain.OnVornaTaskDone(Task);
  };
  Logger().Send(LOG_LEVEL_INFO, "AVK prepare Events: OnTaskDone, OnJobDone, OnProblems");

  // the streaming adapter "ZLK": without it the order books come from the information service
  try {
    fZLK = std::make_unique<TZLKClient>(this);
    fZLK->OnProblems = [this](TObject*, const std::string& Problem) { fMain.OnVornaProblems(Problem); };
  } catch (const std::exception& e) {
    fZLK.reset();
    Logger().Send(LOG_LEVEL_WARNING, std::string("ZLK client N/A: ") + e.what());
  }

  // the data manager over both, AVK first
  fManager = std::make_unique<TNGDataManager>();
  fManager->RegisterDataAdapter(fAVK.get());
  if (fZLK) fManager->RegisterDataAdapter(fZLK.get());
  fManager->SetOnStateChanged([this] { ManagerStateChanged(); });

  // what the data windows and the charts read
  fDisplay = std::make_unique<TMainDisplaySources>(*fClient, *fResources, *fManager);
  fChart = std::make_unique<TAVKChartSources>(*fResources, Main.MainStore());
  SetChartSources(fChart.get());
}

TMainSources::~TMainSources() {
  // the manager first: it lets go of its adapters while they live
  if (fManager) fManager->SetOnStateChanged(nullptr);
  fDisplay.reset();
  fManager.reset();
  fZLK.reset();
  fAVK.reset();
  fSearch.reset();
  if (ChartSources() == fChart.get()) SetChartSources(nullptr);
  fChart.reset();
  fResources.reset();
  // the client's end may still end its session, which the builder hears
  fClient.reset();
  fBuilder.reset();
  fCache.reset();
}

bool TMainSources::CachingEnabled() {
  try {
    TNGProfile* profile = Settings().GetProfile();
    return profile && profile->AvkConfig().Caching;
  } catch (const std::exception&) {
    return false; // nothing is written while the profile cannot be read
  }
}

void TMainSources::SessionEnded() {
  if (fBuilder) fBuilder->Disconnected();
}

void TMainSources::SessionReset() {
  ResourceManager().UnregisterAll();
  DropMarketsTree();
  if (TVekStore* store = fMain.MainStore()) store->Reset();
}

void TMainSources::StatusText(const std::string& Text) {
  if (TStatusIndicator* s = fMain.StatusIndicator()) s->SetStatusText(Text);
}

void TMainSources::Highlight(TVekRecord* Row) {
  if (TShaderManager* shader = fMain.ShaderManager()) shader->Highlight(Row);
}

void TMainSources::AddRTDEDataSource(TAVKTableResource* Resource, const std::string&) {
  // the module names its source with the same title
  RTDEResourceBuilt(fMain.RTDEModule(), Resource);
}

void TMainSources::SetUseCacheData(bool Use) {
  UseCacheData = Use;
}

TVekStore* TMainSources::GetMainStore() {
  return fMain.MainStore();
}

bool TMainSources::Connect(const std::string& Login, const std::string& Password) {
  fLogin = Login;
  fClosedByTask = false;
  const bool started = fManager->Connect(Login, Password);
  std::printf("quellbar: %s\n", started ? "connecting" : "nothing to connect to (no usable connection profile)");
  std::fflush(stdout);
  return started;
}

void TMainSources::Disconnect(bool ClearPendingJobs, bool ShowLogon, bool CheckState) {
  fShowLogon = ShowLogon;
  fManager->Disconnect(ClearPendingJobs, ShowLogon, CheckState);
}

TShellDataState TMainSources::State() {
  switch (fManager->GetState()) {
  case dmsOpen: return sdsOpen;
  case dmsFail: return sdsFail;
  case dmsConnecting: return sdsConnecting;
  case dmsDisconnecting: return sdsDisconnecting;
  default: return sdsClose;
  }
}

TVornaClientState TMainSources::ClientState() {
  return fClient->State();
}

bool TMainSources::ClientConnected() {
  return fClient->ConnectedState();
}

std::string TMainSources::ServerAddress() {
  return fClient->ResolvedIp();
}

TDateTime TMainSources::SystemDateTime() {
  return fClient->SystemDateTime();
}

bool TMainSources::Stalled() {
  return fClient->Stalled();
}

void TMainSources::ManagerStateChanged() {
  const TShellDataState s = State();
  Logger().Send(LOG_LEVEL_SESSION, std::string("Data manager state: ") + DataManagerStateName(fManager->GetState()));
  if (s == sdsOpen) {
    std::printf("quellbar: logged on %s\n", fLogin.empty() ? "anonymously" : ("as " + fLogin).c_str());
    std::fflush(stdout);
    fMain.OnVornaStateChanged(vcsConnected, false);
  } else if (s == sdsClose || s == sdsFail) {
    std::printf("quellbar: %s\n", s == sdsFail ? "connection failed" : "disconnected");
    std::fflush(stdout);
    // a close without the disconnect task (nothing was connected) asks for the logon as Disconnect did
    if (!fClosedByTask) fMain.SetNeedShowLogonDialog(fShowLogon);
    fClosedByTask = false;
    fShowLogon = false;
    fMain.OnVornaStateChanged(vcsDisconnected, true);
  }
  fMain.DataManagerStateChanged(s);
}
