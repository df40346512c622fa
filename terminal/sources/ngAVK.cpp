/*
 * Runs one user session against the server. Connect copies the current profile and queues a
 * connect task on the preprocessor; finished tasks and jobs come back as window messages to
 * WndProc, where TaskDone and JobDone take ownership, call the handlers and free them. Once
 * connected, a one-second timer drives the timed updates and the link check. Answers to jobs feed
 * both the link counters and the estimate of server time. Disconnect queues the closing task, and
 * StoreSessionData, meant to follow it, writes trades and candles to the cache, waits for that and
 * clears the session's counters.
 */
#include "terminal/sources/ngAVK.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include "controls/taskdialogs/TaskDialogs.h"
#include "platform/rtl/RtlString.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/ngLogging.h"
#include "terminal/sources/ngCacheTasks.h"
#include "terminal/sources/ngCandlesJobs.h"
#include "terminal/sources/ngCommon.h"
#include "terminal/sources/ngJobKinds.h"
#include "terminal/sources/ngResource.h"
#include "terminal/sources/ngResourceManager.h"
#include "store/tables/VekData.Tables.h"

// Raised by Connect and compared in JobDone with the number a job carries. StoreSessionData leaves
// it alone while it clears the counters below, so a late job cannot match a newer session.
std::atomic<uint32_t> SessNo{0};
std::atomic<uint32_t> SearchID{0};
bool NoCheckUpdate = false;
std::atomic<uint32_t> AVKQueryCount{0};
std::atomic<uint32_t> Sequence{0};
std::atomic<uint32_t> JobCount{0};
std::atomic<uint32_t> TaskCount{0};
std::atomic<uint32_t> QueryCount{0};
std::atomic<uint64_t> BytesCompressed{0};
std::atomic<uint64_t> BytesUncompressed{0};

namespace {

constexpr UINT_PTR kTimerId = 1;

// Guards gClock. The replacement functions are called with this lock held, so they must not call
// SetClock, Ticks or LocalNow themselves.
std::mutex gClockLock;
TAVKClock gClock;
// The query log's lock: lines come from the main thread and from workers.
std::mutex gQueryLogLock;

// Splits at commas, trims and drops blank items: "a, ,b," gives a and b, and an empty text gives
// an empty list. A trailing comma leaves pos equal to the size, where substr still returns an
// empty string.
std::vector<std::string> SplitList(const std::string& Text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= Text.size()) {
    size_t comma = Text.find(',', pos);
    std::string item = Trim(Text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (!item.empty()) out.push_back(item);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return out;
}

} // namespace

// ---- TLinkInspector ------------------------------------------------------------------------------

void TLinkInspector::Notify(TLinkInspectorNotification Kind) {
  switch (Kind) {
  case linGoodQuery:
    ++fGoodQueryCount;
    break;
  case linBadQuery:
    ++fBadQueryCount;
    break;
  case linEmptyQuery:
    ++fEmptyQueryCount;
    break;
  }
}

// Called once a second by the timer and judges the link on each 30th call, returning true only
// then. Reset also clears the tick count, so each window starts from nothing.
bool TLinkInspector::Check(const std::function<void(bool)>& SetStalled) {
  ++fTickCount;
  if (fTickCount % 30 != 0) return false;
  // Empty answers weigh a tenth of bad ones: 2 bad, 30 empty and 4 good give 2 + 3 > 4, which is
  // stalled. A window without queries reports nothing, so the previous verdict stands.
  if (fGoodQueryCount + fBadQueryCount + fEmptyQueryCount != 0 && SetStalled)
    SetStalled(fBadQueryCount + fEmptyQueryCount / 10 > fGoodQueryCount);
  Reset();
  return true;
}

void TLinkInspector::Reset() {
  fGoodQueryCount = fBadQueryCount = fEmptyQueryCount = fTickCount = 0;
}

// ---- clock -----------------------------------------------------------------------------------------

void TAVKClient::SetClock(TAVKClock Clock) {
  std::lock_guard<std::mutex> g(gClockLock);
  gClock = std::move(Clock);
}

// Milliseconds in 32 bits, which wrap after about 49.7 days; the server time code relies on
// unsigned arithmetic to carry its sums across the wrap.
uint32_t TAVKClient::Ticks() {
  {
    std::lock_guard<std::mutex> g(gClockLock);
    if (gClock.Ticks) return gClock.Ticks();
  }
  return uint32_t(GetTickCount64());
}

TDateTime TAVKClient::LocalNow() {
  {
    std::lock_guard<std::mutex> g(gClockLock);
    if (gClock.Now) return gClock.Now();
  }
  // microseconds kept: the conflict resolver orders a resend and an answer of the same millisecond
  int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  TDateTime utc = UnixDateDelta + double(us) / (86400.0 * 1e6);
  // The two clock calls happen at slightly different moments, so their difference is rounded to
  // whole minutes: three hours ahead gives 180, added as 180 / 1440 = 0.125 of a day.
  double offsetMinutes = std::round((Now() - NowUTC()) * MinsPerDay);
  return utc + offsetMinutes / MinsPerDay;
}

// ---- TAVKClient ------------------------------------------------------------------------------------

TAVKClient::TAVKClient(HWND MainWindow, IAvkDiskCache& Cache, IAVKClientOwner& Owner)
    : fCacheManager(&Cache), fOwner(Owner), fMainWindow(MainWindow) {
  fHandle = AllocateHWnd([this](TMessage& m) { WndProc(m); });
  fPreproc = std::make_unique<TJobPreprocessor>(this, fCacheManager);
}

TAVKClient::~TAVKClient() {
  // The timer is stopped first, so that no tick runs updates during the teardown. Disconnect is
  // called with its state check on and does nothing unless the session is connected.
  if (fTimerEnabled) KillTimer(fHandle, kTimerId);
  fTimerEnabled = false;
  Disconnect(true, false, true);
  fPreproc.reset();
  // what is still queued for the window (tasks, jobs) is freed with it
  DeallocateHWnd(fHandle);
}

void TAVKClient::WndProc(TMessage& Msg) {
  switch (Msg.Msg) {
  case WM_TASKDONE:
    // The message carries a bare pointer whose ownership passes to the handler here, so a task or
    // job must be posted once only.
    TaskDone(reinterpret_cast<TTask*>(Msg.LParam));
    break;
  case WM_JOBDONE:
    JobDone(reinterpret_cast<TAVKJob*>(Msg.LParam));
    break;
  case WM_TIMER:
    // A tick that was already queued when the timer stopped is ignored through fTimerEnabled.
    if (Msg.WParam == kTimerId && fTimerEnabled) OnOneSecTimer();
    break;
  default:
    Msg.Result = DefWindowProc(fHandle, Msg.Msg, Msg.WParam, Msg.LParam);
  }
}

void TAVKClient::UpdateStatusText(const std::string& Text) {
  fOwner.StatusText(Text);
}

bool TAVKClient::Connect(const std::string& Login, const std::string& Password) {
  TAVKProfile profile;
  if (!GetProfile || !GetProfile(profile)) return false;
  ++SessNo;
  fInspector.Reset();
  fConnectedState = true;
  // A login or password needs the https host as well; an anonymous session needs only the http
  // host.
  const bool named = !Login.empty() || !Password.empty();
  if (profile.httpHost.empty() || (named && profile.httpsHost.empty())) return false;
  fhttpHost = profile.httpHost;
  fhttpAppUpdateHost = profile.httpAppUpdateHost;
  fhttpsHost = profile.httpsHost;
  fnewsHost = profile.newsHost;
  fPort = profile.Port;
  fLogin = Login;
  fPass = Password;
  // Connecting again while already connected keeps the state, and OnTaskConnected then does not
  // load the tree a second time.
  if (fState != vcsConnected) {
    fState = vcsConnecting;
    UpdateStatusText(Translator().Translate("AvkConst", "TreeLoading", "Loading resource tree..."));
  }
  fCacheManager->SetHost(fhttpHost);
  TConnectionParams cp;
  cp.Login = fLogin;
  cp.Pass = fPass;
  cp.httpHost = fhttpHost;
  cp.httpsHost = fhttpsHost;
  cp.newsHost = fnewsHost;
  cp.Port = fPort;
  cp.ProxyLogin = profile.ProxyUser;
  cp.ProxyPass = profile.ProxyPass;
  Logger().Send(LOG_LEVEL_SESSION, "ConnectionParams: \n  Login: " + cp.Login + "\n  Pass: " +
                                       TCustomVornaLogger::HidePassword(cp.Pass) + "\n  httpHost: " + cp.httpHost +
                                       "\n  httpsHost: " + cp.httpsHost + "\n  newsHost: " + cp.newsHost +
                                       "\n  Port: " + std::to_string(cp.Port) + "\n  ProxyLogin: " + cp.ProxyLogin +
                                       "\n  ProxyPass: " + TCustomVornaLogger::HidePassword(cp.ProxyPass));
  const char* connectTo = std::getenv("QUELLBAR_CONNECT_TO");
  const char* caFile = std::getenv("QUELLBAR_CA_FILE");
  std::string connectText = connectTo ? connectTo : "";
  std::string caText = caFile ? caFile : "";
  if (!connectText.empty() || !caText.empty())
    Logger().Send(LOG_LEVEL_SESSION, "Connect-to: " + connectText + "; CA file: " + caText);
  // Set before the connect task is queued, so the settings are in place when it runs.
  fPreproc->SetNetSettings(SplitList(connectText), caText);
  fPreproc->EnqueueTask(std::make_unique<TConnectTask>(cp, [this](TTask* t) { OnTaskConnected(t); }));
  return true;
}

void TAVKClient::OnTaskConnected(TTask*) {
  // May run again after a reconnect, so the timer is started only if it is not running. The tree
  // job goes to the front of the queue because the session is not yet fully connected without it.
  if (!fTimerEnabled) {
    fTimerEnabled = true;
    SetTimer(fHandle, kTimerId, 1000);
  }
  if (fState != vcsConnected && MakeTreeJob) {
    std::unique_ptr<TAVKJob> tree = MakeTreeJob(*this);
    if (tree) EnqueueJob(std::move(tree), true);
  }
}

void TAVKClient::Disconnect(bool ClearPendingJobs, bool ShowLogon, bool CheckState) {
  Logger().Send(LOG_LEVEL_SESSION, std::string("Disconnect: clear pending jobs ") +
                                       (ClearPendingJobs ? "True" : "False") + ", without relogon " +
                                       (!ShowLogon ? "True" : "False") + ", check state " +
                                       (CheckState ? "True" : "False"));
  // With CheckState set, a session still connecting is left alone; without it, such a session is
  // closed too. The next test makes a repeated call harmless, since the first one clears
  // fConnectedState.
  if (CheckState && fState != vcsConnected) return;
  if (!fConnectedState) return;
  // Zero marks the server time as unknown, so SystemDateTime returns 0 until another answer sets
  // it. Clearing fConnectedState makes JobDone discard jobs that finish from now on.
  fSystemDate = 0;
  fConnectedState = false;
  fState = vcsDisconnecting;
  fLogin.clear();
  fPass.clear();
  fOwner.SessionEnded();
  fCacheManager->CleanToc();
  fPreproc->EnqueueTask(std::make_unique<TDisconnectTask>([this](TTask* t) { OnTaskDisconnected(t); },
                                                          ClearPendingJobs, ShowLogon));
}

void TAVKClient::OnTaskDisconnected(TTask*) {
  // The timer runs on until the closing task is done, but in between OnOneSecTimer skips the
  // updates because fConnectedState is already false.
  if (fTimerEnabled) KillTimer(fHandle, kTimerId);
  fTimerEnabled = false;
}

void TAVKClient::EnqueueJob(std::unique_ptr<TAVKJob> Job, bool PutFirst) {
  fPreproc->EnqueueJob(std::move(Job), PutFirst);
}

void TAVKClient::EnqueueCacheTask(std::unique_ptr<TCacheTask> Task) {
  // The task's own handler is kept and called first, then OnTaskCaching takes the task off the
  // list. The pointer is listed before the task is queued, because ownership moves away with the
  // call.
  TTaskDoneEvent own = Task->OnDone();
  Task->SetOnDone([this, own](TTask* t) {
    if (own) own(t);
    OnTaskCaching(t);
  });
  fCachingList.push_back(Task.get());
  fPreproc->EnqueueTask(std::move(Task));
}

void TAVKClient::OnTaskCaching(TTask* Task) {
  if (auto* c = dynamic_cast<TCacheTask*>(Task)) c->HandleTask();
  // Only the address is compared. TaskDone still owns the task here and frees it after the
  // handlers return.
  fCachingList.erase(std::remove(fCachingList.begin(), fCachingList.end(), Task), fCachingList.end());
  Logger().Send(LOG_LEVEL_CACHE, "Caching tasks left: " + std::to_string(fCachingList.size()));
}

bool TAVKClient::BusyCaching() {
  // Counts as busy only while disconnecting, so caching tasks in any other state do not hold up
  // StoreSessionData.
  bool busy = fState == vcsDisconnecting && !fCachingList.empty();
  Logger().Send(LOG_LEVEL_CACHE, "BusyCaching", busy);
  return busy;
}

namespace {

// What a cache task reads of a trades or candles resource; the task owns it (the resources stay
// registered until the session is reset, after the tasks are done).
class TTradesCacheSource : public IVornaTradesCacheSource {
public:
  explicit TTradesCacheSource(TAVKTrades& Res) : fRes(Res) {}
  int MarketId() const override { return fRes.MarketId(); }
  std::string BoardId() const override { return fRes.BoardId(); }
  std::string SecCode() const override { return fRes.SecCode(); }
  TVekTable* Table() const override { return fRes.Table(); }
  ISuperObject MetaDynamic() const override { return fRes.MetaDynamic(); }
  std::string DataVersion() const override { return std::to_string(fRes.DataVersion()); }

private:
  TAVKTrades& fRes;
};

// Reads straight from the live resource and copies nothing up front, so the resource must outlive
// the task. Candle does not check its index; callers stay below CandleCount.
class TCandlesCacheSource : public IVornaCandlesCacheSource {
public:
  explicit TCandlesCacheSource(TAVKCandles& Res) : fRes(Res) {}
  int MarketId() const override { return fRes.MarketIdValue(); }
  std::string BoardId() const override { return fRes.BoardIdValue(); }
  std::string SecCode() const override { return fRes.SecCode; }
  std::string ServiceInterval() const override { return CandleIntervalNames()[fRes.TimeIntervalAVK()]; }
  ISuperObject MetaDynamic() const override { return fRes.MetaDynamic(); }
  int CandleCount() const override { return fRes.DataLen(); }
  TCacheCandle Candle(int Index) const override {
    const TTimedHLOC& h = fRes.HLOCs()[size_t(Index)];
    TCacheCandle c;
    c.Begin = h.Time;
    c.Open = h.Open;
    c.Close = h.Close;
    c.High = h.High;
    c.Low = h.Low;
    c.Value = h.Value;
    c.Volume = h.Volume;
    return c;
  }

private:
  TAVKCandles& fRes;
};

// Base classes are built in the order they are listed, so holding the source in a first base makes
// it exist before the task base takes a reference to it, which a plain member could not do.
template <class TSource> struct TSourceHolder {
  std::unique_ptr<TSource> fHeld;
};

// The source is made before the task that keeps a reference to it, and goes with the task.
template <class TSource, class TTaskBase, class TRes>
class TResourceCacheTask : private TSourceHolder<TSource>, public TTaskBase {
public:
  explicit TResourceCacheTask(TRes& Res)
      : TSourceHolder<TSource>{std::make_unique<TSource>(Res)}, TTaskBase(*this->fHeld, nullptr) {}
};

} // namespace

void TAVKClient::QueueCacheTasks() {
  if (!UseCacheData || !fOwner.CachingEnabled()) return;
  UpdateStatusText(Translator().Translate("AvkConst", "Caching", "Caching data..."));
  // Trades are cached only below the row limit MaxCachedTradesRows; candles below have no such
  // limit. Each task gets its own source object.
  ResourceManager().ForEachResource<TAVKTrades>([this](TAVKTrades* r) {
    if (r->Cacheable() && r->Table()->Records()->Count() < MaxCachedTradesRows)
      EnqueueCacheTask(std::make_unique<TResourceCacheTask<TTradesCacheSource, TCacheTradesTask, TAVKTrades>>(*r));
  });
  ResourceManager().ForEachResource<TAVKCandles>([this](TAVKCandles* r) {
    if (r->Cacheable())
      EnqueueCacheTask(std::make_unique<TResourceCacheTask<TCandlesCacheSource, TCacheCandlesTask, TAVKCandles>>(*r));
  });
}

void TAVKClient::StoreSessionData() {
  QueueCacheTasks();
  // Caching tasks finish through window messages, so the loop has to keep processing them or the
  // list would never empty. It sleeps 1 ms only when there was nothing to process.
  while (BusyCaching())
    if (!ProcessMessages()) TThread::Sleep(1);
  fState = vcsDisconnected;
  BytesUncompressed.exchange(0);
  BytesCompressed.exchange(0);
  AVKQueryCount.exchange(0);
  Sequence.exchange(0);
  JobCount.exchange(0);
  TaskCount.exchange(0);
  QueryCount.exchange(0);
  fOwner.SessionReset();
}

void TAVKClient::TaskDone(TTask* Task) {
  // Takes ownership before anything else, so the task is freed on each way out, also when a
  // handler throws. Handlers must not keep the pointer.
  std::unique_ptr<TTask> own(Task);
  if (!Task) return;
  Logger().Send(LOG_LEVEL_TASK, "Task done \"" + Task->LogCaption() + "\"");
  if (Task->OnDone()) Task->OnDone()(Task);
  if (OnTaskDone) OnTaskDone(Task);
}

void TAVKClient::JobDone(TAVKJob* Job) {
  std::unique_ptr<TAVKJob> own(Job);
  if (!Job) return;
  Logger().Send(LOG_LEVEL_JOB, "Job done \"" + Job->LogCaption() + "\"");
  // An answer from a closed or earlier session is dropped here, before it can reach a handler, the
  // link counters or the server time.
  if (!fConnectedState || Job->JobSession() != SessNo.load()) return;
  // The job tried the cache and found the entry unsuitable, so the entry is removed. A failure to
  // remove it is swallowed so that the job's handler still runs.
  if (Job->CacheFlags().Contains(cfTryLoad) && Job->CacheFlags().Contains(cfInappropriate)) {
    try {
      fCacheManager->Remove(Job->GetKey());
    } catch (...) {
    }
  }
  if (Job->CanOnDone()) {
    // An exception from the handler stops here, so OnJobDone and the link counters below still get
    // their turn.
    try {
      if (Job->OnDone()) Job->OnDone()(Job);
    } catch (const Exception& e) {
      Logger().SendException(nullptr, e);
    } catch (...) {
    }
    if (OnJobDone) OnJobDone(Job);
  }
  // Only code 200 can count as good or empty; any other code is a bad query, whatever the handling
  // result.
  if (Job->AnswerCode() == 200) {
    switch (Job->HandlingResult()) {
    case hrOk:
      fInspector.Notify(linGoodQuery);
      break;
    case hrNoData:
      fInspector.Notify(linEmptyQuery);
      break;
    default:
      fInspector.Notify(linBadQuery);
    }
    if (fState == vcsConnected) UpdateSystemTime(*Job);
  } else {
    fInspector.Notify(linBadQuery);
  }
}

void TAVKClient::UpdateSystemTime(const TAVKJob& Job) {
  const TDateTime t = Job.ServerTime();
  // Answers can arrive out of order, so only a later server time than the last one is used. The
  // negated test also turns away a time that is not a number.
  if (!(t > fServerNow)) return;
  fServerNow = t;
  try {
    if (!(t >= MinDateTime && t <= MaxDateTime)) throw EConvertError("server time out of range");
    TTimeStamp ts = DateTimeToTimeStamp(t);
    // The offset is server time of day minus local ticks, modulo 2^32. With 36000000 (10:00) and
    // ticks at 50000000 it wraps, and adding ticks of 50001000 later wraps back to 36001000.
    uint32_t candidate = uint32_t(ts.Time) - Ticks();
    if (uint32_t(ts.Date) != fSystemDate) {
      fSystemDate = uint32_t(ts.Date);
      fSystemTimeOffset = candidate;
    } else {
      // Within the same day an answer shifts the offset by at most 25 ms, so one delayed answer
      // cannot make the clock jump: 5000 with a candidate of 5400 becomes 5025. A new date takes
      // the candidate at once.
      uint32_t old = fSystemTimeOffset;
      if (candidate > old + 25u)
        fSystemTimeOffset = old + 25u;
      else if (candidate < old - 25u)
        fSystemTimeOffset = old - 25u;
      else
        fSystemTimeOffset = candidate;
    }
  } catch (...) {
    fSystemDate = 0;
  }
}

TDateTime TAVKClient::SystemDateTime() {
  if (fSystemDate == 0) return 0;
  try {
    uint32_t t = Ticks() + fSystemTimeOffset;
    TTimeStamp ts;
    // The sum may pass midnight before an answer brings the new date: 86401000 gives one day more
    // and 1000 ms.
    ts.Date = int(fSystemDate + t / 86400000u);
    ts.Time = int(t % 86400000u);
    TDateTime v = TimeStampToDateTime(ts);
    return v >= MinDateTime && v <= MaxDateTime ? v : 0;
  } catch (...) {
    return 0;
  }
}

void TAVKClient::SetIEOnline(bool State) {
  fPreproc->SetIEOnline(State);
}

void TAVKClient::SetResolvedKordentConflict(bool Halt) {
  fPreproc->SetResolvedKordentConflict(Halt);
}

void TAVKClient::SetStalled(bool Value) {
  fStalled = Value;
  // Called on each verdict, also when the value has not changed.
  if (OnProblems) OnProblems(this);
}

void TAVKClient::OnOneSecTimer() {
  TDateTime now = LocalNow();
  double frac = now - std::floor(now);
  // Rounded to the nearest second, so a tick a moment before 10:00:00 still counts as 36000, and
  // 36000 % 3600 = 0 starts the hourly clean-up.
  int s = int(std::lround(frac * SecsPerDay));
  if (s % 3600 == 0) {
    DeleteOldLogs();
    if (OnHourly)
      OnHourly();
    else
      RemoveOldLogs(Logger().LogFolder(), Logger().LogFileExtention());
  }
  // The log clean-up above does not depend on a connection; updates and the link check do.
  if (!fConnectedState) return;
  for (auto& update : TimedUpdates)
    if (update) update(s);
  fInspector.Check([this](bool v) { SetStalled(v); });
}

void TAVKClient::LogQueryRecord(const std::string& Line) {
  if (LoggingMode == 0) return;
  std::lock_guard<std::mutex> g(gQueryLogLock);
  try {
    std::string line = Line + "\r\n";
    std::string f = GetAvkLogFile(LocalNow());
    // A changed file name means that the log has moved on to a new file, which is when old ones
    // are cleared. fLogFileName is read and written under the lock.
    if (f != fLogFileName) DeleteOldLogs();
    fLogFileName = f;
    bool created = false;
    int fd = ::open(f.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      // O_EXCL lets exactly one writer create the file and so add the byte order mark. Whoever
      // loses that race opens the existing file and appends without a mark.
      fd = ::open(f.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      created = fd >= 0;
      if (fd < 0) fd = ::open(f.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0) return;
    if (created) line.insert(0, "\xEF\xBB\xBF");
    size_t done = 0;
    // write may take only part of the line, so the rest is sent until all is out or a call makes
    // no progress.
    while (done < line.size()) {
      ssize_t n = ::write(fd, line.data() + done, line.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    ::close(fd);
  } catch (...) {
  }
}

void TAVKClient::CheckForNewVersion() {
  if (NoCheckUpdate || !MakeVersionJob) return;
  std::unique_ptr<TAVKJob> job = MakeVersionJob(*this);
  if (!job) return;
  // A handler the job already has is left in place. The job is queued behind the others, as
  // nothing waits for it.
  if (!job->OnDone()) job->SetOnDone([this](TAVKJob* j) { OnAvkReadyCheckVersion(j); });
  EnqueueJob(std::move(job), false);
}

void TAVKClient::OnAvkReadyCheckVersion(TAVKJob* Job) {
  auto* answer = dynamic_cast<IVersionAnswer*>(Job);
  // The answer interface is reached by a cast across from the job; a null job or one without that
  // interface ends here.
  if (!Job || !answer || Job->AnswerCode() != 200 || !answer->HasNewVersion()) return;
  // Leading slashes go because the address adds its own: "//a/b" becomes "a/b".
  std::string path = answer->DownloadPath();
  while (!path.empty() && path.front() == '/')
    path.erase(0, 1);
  const std::string url = "https://" + fhttpAppUpdateHost + "/" + path;
  QApplication::beep();
  const std::string body = Format(Translator().Translate("AvkConst", "UpdateBody",
                                                         "A new distributive of Quellbar %s is available on official site."),
                                  {GetVersionDisplayStr(answer->LatestVersion())});
  int result = TaskDialog(nullptr, TaskDialogDefaultCaption, body, {1, mrClose},
                          {Translator().Translate("AvkConst", "GoSite", "Go to site"), ""}, nullptr, nullptr,
                          Translator().Translate("AvkConst", "UpdateTitle",
                                                 "The software installed on your computer is out of date"),
                          {}, TDialogIcon(mtWarning));
  // 1 is the code given to the button that goes to the site; closing the dialog returns something
  // else and opens nothing.
  if (result != 1) return;
  if (OnOpenUrl)
    OnOpenUrl(url);
  else
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

// Accepts a per-protocol list as well as the environment's form.
// "http=proxy:3128;https=other:3129" yields proxy and 3128; Port stays empty if none is given, and
// both outputs are empty when the result is false.
bool TAVKClient::ProxyEnabledFrom(const std::string& ProxyServer, std::string& Host, std::string& Port) {
  Host.clear();
  Port.clear();
  std::string s = LowerCase(ProxyServer);
  if (s.empty()) return false;
  size_t p = s.find("http=");
  if (p != std::string::npos) s.erase(0, p + 5);
  p = s.find(';');
  if (p != std::string::npos) s.erase(p);
  // An equals sign left at this point means that the list names only other protocols, such as
  // "https=other:3129", so there is no http proxy.
  if (s.find('=') != std::string::npos) return false;
  // the environment's form carries a scheme and may end with a path
  p = s.find("://");
  if (p != std::string::npos) s.erase(0, p + 3);
  p = s.find(',');
  if (p != std::string::npos) s.erase(p);
  s = Trim(s);
  p = s.find('/');
  if (p != std::string::npos) s.erase(p);
  // The login part goes before the search for a colon, because it may hold one itself:
  // "u:p@proxy:3128" must give proxy, not u.
  p = s.find('@');
  if (p != std::string::npos) s.erase(0, p + 1);
  if (s.empty()) return false;
  p = s.find(':');
  Host = s.substr(0, p);
  if (p != std::string::npos) Port = s.substr(p + 1);
  return true;
}

bool TAVKClient::ProxyEnabled(std::string& Host, std::string& Port) {
  for (const char* name : {"http_proxy", "https_proxy"}) {
    const char* v = std::getenv(name);
    // The first variable that is not empty decides; if its text is rejected, the second one is not
    // tried.
    if (v && *v) return ProxyEnabledFrom(v, Host, Port);
  }
  Host.clear();
  Port.clear();
  return false;
}

// Fills a profile from the connection currently selected; the proxy login comes from the global
// settings, not from the connection. Without a selected connection it returns false and leaves
// Profile untouched.
bool ProfileFromGlobals(TNGGlobals& Globals, TAVKProfile& Profile) {
  TNGConnection* c = Globals.Connections().Current();
  if (!c) return false;
  Profile.httpHost = c->httpHost;
  Profile.httpsHost = c->httpsHost;
  Profile.newsHost = c->newsHost;
  Profile.httpAppUpdateHost = c->httpAppUpdateHost();
  Profile.Port = c->Port;
  Profile.ProxyUser = Globals.ProxyUser;
  Profile.ProxyPass = Globals.ProxyPass;
  return true;
}
