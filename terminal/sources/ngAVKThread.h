#pragma once
// The job queue of the information-service client and its four worker threads.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rtl/Threads.h"
#include "platform/win/Messages.h"
#include "support/wininet/VornaWinInet.h"
#include "terminal/sources/ngCacheAccess.h"
#include "terminal/sources/ngJob.h"
#include "terminal/sources/ngKordentConflict.h"
#include "terminal/sources/ngTask.h"

// To the client's hidden window: a finished task, a finished job (WParam 0, ownership with the message).
constexpr UINT WM_TASKDONE = WM_USER + 300; // 1324
constexpr UINT WM_JOBDONE = WM_USER + 301;  // 1325
// To the main window: a query record (before its job's 1325), the go-online and conflict questions.
constexpr UINT WM_UPDATEAVKLOGS = WM_USER + 302; // 1326
constexpr UINT WM_GOONLINE = WM_USER + 303;      // 1327
constexpr UINT WM_KORDENTCONFLICT = WM_USER + 304; // 1328

// Of the client: its hidden window and the main window.
class INGMessager {
public:
  virtual ~INGMessager() = default;
  virtual HWND GetHandle() = 0;
  virtual HWND MainFormHandle() = 0;
};

class TJobPreprocessor;
class TQueryRecord;

class TAvkWorkingThread : public TThread {
public:
  TAvkWorkingThread(TJobPreprocessor* aOwner, INGMessager* Messager);
  ~TAvkWorkingThread() override;
  HWND MainFormHandle() { return fMessager->MainFormHandle(); }
  // Runs the job's query and its parsing, then posts the record (1326) and the job (1325).
  void DoHandleJob(std::unique_ptr<TAVKJob>& Job, int JobsLeft);

  bool IEOffline() const { return fIEOffline.load(); }
  void SetIEOffline(bool v) { fIEOffline.store(v); }
  TEvent& GoOnlineEvent() { return fGoOnlineEvent; }
  TEvent& ResetEvent();
  TWinInternet& Inet() { return *fInet; }
  const std::string& XRealIP() const { return fXRealIP; }
  TJobPreprocessor* Owner() const { return fOwner; }
  // The sign-on after a markets-tree answer of 200; a failure replaces the job's answer fields.
  void TryAuthorize(TAVKJob& Job);

protected:
  void Execute() override;

private:
  // A job that failed outside DoHandleJob goes back unreadable.
  void GiveBack(std::unique_ptr<TAVKJob>& Job);
  TJobPreprocessor* fOwner;
  std::unique_ptr<TWinInternet> fInet;
  INGMessager* fMessager;
  HWND fhIss;
  TEvent fGoOnlineEvent{false, false};
  std::atomic<bool> fIEOffline{false};
  std::string fXRealIP;
  std::string fIntranet;
};

class TJobPreprocessor {
public:
  // Intranet: the profile's intranet prefix (the query record's flag).
  TJobPreprocessor(INGMessager* Messager, IAvkDiskCache* aCacheMan, std::string Intranet = {});
  ~TJobPreprocessor();
  TJobPreprocessor(const TJobPreprocessor&) = delete;
  TJobPreprocessor& operator=(const TJobPreprocessor&) = delete;

  // Queues the job, or frees it while jobs are not accepted.
  void EnqueueJob(std::unique_ptr<TAVKJob> aJob, bool PutFirst);
  // Acts on the task at once and posts it back (1324).
  void EnqueueTask(std::unique_ptr<TTask> aTask);
  void CancelAllJobs(bool Cancel);
  void SetIEOnline(bool AState);
  void SetResolvedKordentConflict(bool Halt);

  TConnectionParams GetCP();
  void SetCP(const TConnectionParams& CP);
  void Lock() { fGuard.Enter(); }
  void Unlock() { fGuard.Leave(); }
  TCriticalSection& Guard() { return fGuard; }
  TCookieStorage& CookieStorage() { return *fCS; }
  TKordentConflictResolver& KordentConflictResolver() { return *fKordentConflictResolver; }
  TEvent& WakeupEvent() { return fWakeupEvent; }
  TEvent& ResetEvent() { return fResetEvent; }
  const std::string& Intranet() const { return fIntranet; }
  bool AcceptJobs() const { return fAcceptJobs.load(); }
  int WorkerCount() const { return int(fWorkers.size()); }
  TAvkWorkingThread* GetWorker(int Index) { return fWorkers[size_t(Index)].get(); }
  size_t QueueCount();
  // A snapshot of the queued jobs' identifiers, head first (tests and diagnostics).
  std::vector<uint32_t> QueuedJobIDs();

  // The worker's side of the queue: the head job (or none) and the number left.
  std::unique_ptr<TAVKJob> TakeHead(int& Left);
  void PutTail(std::unique_ptr<TAVKJob> Job);

  // The market-book step of table jobs: set by the client. OnNewMarketBook is the completion of the
  // market-book jobs that workers make; NeedsMarketBook decides fWantsMarketBook at EnqueueJob.
  std::function<void(TAVKJob*)> OnNewMarketBook;
  std::function<bool(TAVKJob&)> NeedsMarketBook;
  // Connect-to entries and the CA file every worker's internet handle takes before its next job.
  void SetNetSettings(std::vector<std::string> ConnectTo, std::string CAFile);
  void GetNetSettings(std::vector<std::string>& ConnectTo, std::string& CAFile);

  static constexpr size_t SoftQueueLimit = 100;

private:
  friend class TAvkWorkingThread;
  void DoEnqueue(std::unique_ptr<TAVKJob> aJob);
  void PreloadCache(TAVKJob& Job);

  TCriticalSection fGuard;
  TConnectionParams fCP;
  std::unique_ptr<TCookieStorage> fCS;
  IAvkDiskCache* fCacheMan;
  HWND fhIss;
  std::atomic<bool> fAcceptJobs{false};
  std::mutex fQueueLock;
  std::deque<std::unique_ptr<TAVKJob>> fMainQueue;
  TEvent fWakeupEvent{false, false};
  TEvent fResetEvent{true, false};
  std::unique_ptr<TKordentConflictResolver> fKordentConflictResolver;
  TEvent fStopEvent{true, false}; // set only when the workers end
  std::vector<std::unique_ptr<TAvkWorkingThread>> fWorkers;
  INGMessager* fMessager;
  std::mutex fNetLock; // its own lock: fGuard may be held across a sign-on resend
  std::vector<std::string> fConnectTo;
  std::string fCAFile;
  std::string fIntranet;
};
