#pragma once
// The information-service client: the session with the service, the job queue it owns, the hidden
// window that completes jobs and tasks on the main thread, the one-second timer, the server clock,
// the link inspector, the version check and the query log.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/win/Messages.h"
#include "terminal/sources/ngAVKThread.h"
#include "terminal/sources/ngCacheAccess.h"
#include "terminal/sources/ngJob.h"
#include "terminal/sources/ngTask.h"

enum TVornaClientState : uint8_t { vcsDisconnected, vcsConnecting, vcsConnected, vcsDisconnecting };

// Counters of unit ngAVK (atomic; zeroed by StoreSessionData).
extern std::atomic<uint32_t> SessNo;
extern std::atomic<uint32_t> SearchID;
extern bool NoCheckUpdate;
extern std::atomic<uint32_t> AVKQueryCount;
extern std::atomic<uint32_t> Sequence;
extern std::atomic<uint32_t> JobCount;
extern std::atomic<uint32_t> TaskCount;
extern std::atomic<uint32_t> QueryCount;
extern std::atomic<uint64_t> BytesCompressed;
extern std::atomic<uint64_t> BytesUncompressed;

enum TLinkInspectorNotification : uint8_t { linGoodQuery, linBadQuery, linEmptyQuery };

// Link health counters, judged every 30th tick.
class TLinkInspector {
public:
  void Notify(TLinkInspectorNotification Kind);
  // One tick; on every 30th with anything counted, Stalled is set (through the callback) and the
  // counters start again. Returns whether it judged.
  bool Check(const std::function<void(bool)>& SetStalled);
  void Reset();
  uint32_t fGoodQueryCount = 0;
  uint32_t fBadQueryCount = 0;
  uint32_t fEmptyQueryCount = 0;
  uint32_t fTickCount = 0;
};

// The clock the client reads: tick count and local "now". Tests replace both.
struct TAVKClock {
  std::function<uint32_t()> Ticks;
  std::function<TDateTime()> Now;
};

// Connection profile values the client reads at Connect (the settings give them; tests set them).
struct TAVKProfile {
  std::string httpHost, httpsHost, newsHost, httpAppUpdateHost;
  int32_t Port = 80;
  std::string ProxyUser, ProxyPass;
  std::string Intranet;
};

// What a finished version-check job tells the client (the job's kind builds it).
class IVersionAnswer {
public:
  virtual ~IVersionAnswer() = default;
  virtual bool HasNewVersion() const = 0;
  virtual std::string LatestVersion() const = 0;
  // The download path on the program-update host.
  virtual std::string DownloadPath() const = 0;
};

class TNGGlobals;
// The current profile of the settings' global options; false without one.
bool ProfileFromGlobals(TNGGlobals& Globals, TAVKProfile& Profile);

class TAVKTableResource;
class TVekRecord;
class TAVKClient;

// Where a built table resource becomes a source of the real-time export, under its title.
class IRTDESourceHost {
public:
  virtual ~IRTDESourceHost() = default;
  virtual void AddRTDEDataSource(TAVKTableResource* Resource, const std::string& Title) = 0;
};

// What the client and its resources need of the terminal that owns them (the main window's sources);
// given at construction, so none of it can be left unset.
class IAVKClientOwner : public virtual IRTDESourceHost {
public:
  // "Use cache for AVK data" of the profile: the session's trades and candles go to the disk cache.
  virtual bool CachingEnabled() = 0;
  // Disconnect: the store-table builder forgets the session's market-book columns.
  virtual void SessionEnded() = 0;
  // The last step of StoreSessionData: the tree dropped, the resources unregistered, the store reset.
  virtual void SessionReset() = 0;
  // The owner's status line.
  virtual void StatusText(const std::string& Text) = 0;
  // A row whose last price changed, flashed by the change shader.
  virtual void Highlight(TVekRecord* Row) = 0;
};

class TAVKClient : public INGMessager {
public:
  // MainWindow: the window that receives 1326 to 1328; Cache: the disk cache (TNoDiskCache for none).
  TAVKClient(HWND MainWindow, IAvkDiskCache& Cache, IAVKClientOwner& Owner);
  ~TAVKClient() override;
  TAVKClient(const TAVKClient&) = delete;
  TAVKClient& operator=(const TAVKClient&) = delete;

  // The current connection profile; none makes Connect return false. The default reads the settings.
  std::function<bool(TAVKProfile&)> GetProfile;

  bool Connect(const std::string& Login, const std::string& Password);
  bool Reconnect() { return Connect(fLogin, fPass); }
  void Disconnect(bool ClearPendingJobs, bool ShowLogon, bool CheckState);
  std::string DataAdapterCode() const { return "AVK"; }

  // Queue a job of this session.
  void EnqueueJob(std::unique_ptr<TAVKJob> Job, bool PutFirst);
  // The session's end: with caching on and the cache in use, the trades (below MaxCachedTradesRows)
  // and candles resources are written to the disk cache first, then the session is reset.
  void StoreSessionData();
  // A cache task of the session's end: kept in the caching list until its completion has written it.
  void EnqueueCacheTask(std::unique_ptr<TCacheTask> Task);
  bool BusyCaching();

  TDateTime SystemDateTime();
  void UpdateSystemTime(const TAVKJob& Job);
  void SetIEOnline(bool State);
  void SetResolvedKordentConflict(bool Halt);
  void SetStalled(bool Value);
  // The query log (only while LoggingMode is not 0).
  void LogQueryRecord(const std::string& Line);
  void CheckForNewVersion();
  // The version job's completion: with status 200 and a newer version, offers the download page.
  void OnAvkReadyCheckVersion(TAVKJob* Job);
  // Opens an https address (the desktop's URL opener unless a test replaces it).
  std::function<void(const std::string&)> OnOpenUrl;
  // The system proxy from http_proxy, then https_proxy.
  static bool ProxyEnabled(std::string& Host, std::string& Port);
  static bool ProxyEnabledFrom(const std::string& ProxyServer, std::string& Host, std::string& Port);

  // The one-second timer's work (tests call it with their clock).
  void OnOneSecTimer();
  bool TimerEnabled() const { return fTimerEnabled; }

  // INGMessager
  HWND GetHandle() override { return fHandle; }
  HWND MainFormHandle() override { return fMainWindow; }

  TVornaClientState State() const { return fState; }
  bool ConnectedState() const { return fConnectedState; }
  bool Stalled() const { return fStalled; }
  const std::string& Login() const { return fLogin; }
  const std::string& httpHost() const { return fhttpHost; }
  const std::string& httpsHost() const { return fhttpsHost; }
  int32_t Port() const { return fPort; }
  const std::string& newsHost() const { return fnewsHost; }
  const std::string& ResolvedIp() const { return fResolvedIp; }
  void SetResolvedIp(std::string v) { fResolvedIp = std::move(v); }
  void SetState(TVornaClientState v) { fState = v; }
  TJobPreprocessor& Preproc() { return *fPreproc; }
  TLinkInspector& Inspector() { return fInspector; }
  uint32_t SystemDate() const { return fSystemDate; }
  uint32_t SystemTimeOffset() const { return fSystemTimeOffset; }
  const std::string& LogFileName() const { return fLogFileName; }

  std::function<void(TAVKJob*)> OnJobDone;
  std::function<void(TTask*)> OnTaskDone;
  std::function<void(TAVKClient*)> OnProblems;
  // The markets-tree job of a first connect (the tree's Part builds it); without one nothing is queued.
  std::function<std::unique_ptr<TAVKJob>(TAVKClient&)> MakeTreeJob;
  // The version-check job (its kind's Part builds it).
  std::function<std::unique_ptr<TAVKJob>(TAVKClient&)> MakeVersionJob;
  // The timed updates of step 3 of the timer, in their order (news, history, securities, health
  // check, trades, order books, turnovers, candles), each called with the second of the day.
  std::vector<std::function<void(int)>> TimedUpdates;
  // The hourly clean-up after the old query logs (default: the logger's old files).
  std::function<void()> OnHourly;
  IAVKClientOwner& Owner() { return fOwner; }
  IAvkDiskCache& Cache() { return *fCacheManager; }

  // The test clock; the default is the monotonic tick count and the local clock.
  static void SetClock(TAVKClock Clock);
  static uint32_t Ticks();
  static TDateTime LocalNow();

private:
  void WndProc(TMessage& Msg);
  void TaskDone(TTask* Task);
  void JobDone(TAVKJob* Job);
  void OnTaskConnected(TTask* Task);
  void OnTaskDisconnected(TTask* Task);
  void OnTaskCaching(TTask* Task);
  void UpdateStatusText(const std::string& Text);
  void QueueCacheTasks();

  IAvkDiskCache* fCacheManager;
  IAVKClientOwner& fOwner;
  std::unique_ptr<TJobPreprocessor> fPreproc;
  HWND fHandle = 0;
  HWND fMainWindow;
  UINT_PTR fTimerId = 0;
  bool fTimerEnabled = false;
  TVornaClientState fState = vcsDisconnected;
  bool fConnectedState = false;
  std::string fhttpHost, fhttpsHost, fnewsHost, fLogin, fPass, fhttpAppUpdateHost, fResolvedIp;
  int32_t fPort = 0;
  std::vector<TTask*> fCachingList;
  TDateTime fServerNow = 0;
  uint32_t fSystemDate = 0;
  uint32_t fSystemTimeOffset = 0;
  TLinkInspector fInspector;
  bool fStalled = false;
  std::string fLogFileName;
};
