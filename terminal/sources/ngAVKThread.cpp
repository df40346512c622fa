/*
 * Fetches the service's data on four worker threads fed from one queue and returns finished jobs
 * as window messages. EnqueueJob may preload a job from the disk cache before queueing it; a
 * worker then runs the query and the job's own handling, and posts a log record followed by the
 * job. Tasks skip the queue: EnqueueTask carries them out on the caller's thread and posts them
 * back. The workers share their owner's wake-up, stop and reset events, so connecting,
 * disconnecting and shutting down steer them all together.
 */
#include "terminal/sources/ngAVKThread.h"

#include <algorithm>

#include "base/FileSysInfo.h"
#include "terminal/foundation/ngLogging.h"
#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngQuery.h"

namespace {

constexpr uint32_t kTimeoutMs = 25000;

std::string ProductVersion() {
  try {
    std::string v = GetStringFileInfo(viProductVersion);
    if (!v.empty()) return v;
  } catch (...) {
  }
  return "1.0.0.0";
}

// The message carries ownership: the receiver frees the record, drop travels along as its deleter,
// and a failed post frees it here. The caller must not touch the pointer afterwards.
void PostOrFree(HWND Wnd, UINT Msg, TQueryRecord* Record) {
  auto drop = [](WPARAM, LPARAM l) { delete reinterpret_cast<TQueryRecord*>(l); };
  if (!PostMessage(Wnd, Msg, 0, reinterpret_cast<LPARAM>(Record), drop)) delete Record;
}

void PostOrFree(HWND Wnd, UINT Msg, TAVKJob* Job) {
  auto drop = [](WPARAM, LPARAM l) { delete reinterpret_cast<TAVKJob*>(l); };
  if (!PostMessage(Wnd, Msg, 0, reinterpret_cast<LPARAM>(Job), drop)) delete Job;
}

std::string MessageOf(const std::exception& e) {
  if (auto* x = dynamic_cast<const Exception*>(&e)) return x->Message;
  return e.what();
}

} // namespace

// ---- TAvkWorkingThread ---------------------------------------------------------------------------

TAvkWorkingThread::TAvkWorkingThread(TJobPreprocessor* aOwner, INGMessager* Messager)
    : fOwner(aOwner), fMessager(Messager), fhIss(Messager->GetHandle()), fIntranet(aOwner->Intranet()) {
  fInet = std::make_unique<TWinInternet>("Quellbar, " + ProductVersion());
  for (uint32_t option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                          INTERNET_OPTION_RECEIVE_TIMEOUT, 7u, 8u})
    fInet->SetOption(option, kTimeoutMs);
  // certificate questions on a worker are answered no
  fInet->OnErrorDialog = [](TWinInetRequest&, uintptr_t, uint32_t, uint32_t) { return WININET_DIALOG_CANCELLED; };
  SetName("AVK worker");
  Logger().Send(LOG_LEVEL_OBJ_CREATE, "Worker created");
}

TAvkWorkingThread::~TAvkWorkingThread() {
  TerminateAndWait();
}

TEvent& TAvkWorkingThread::ResetEvent() {
  return fOwner->ResetEvent();
}

void TAvkWorkingThread::Execute() {
  // Looked up once per thread, and here rather than in the constructor, so that a slow lookup does
  // not hold up the creator of the workers.
  fXRealIP = GetIpByName(GetHostName());
  while (!Terminated()) {
    int index = -1;
    TEvent::WaitForAny({&fOwner->fWakeupEvent, &fOwner->fStopEvent}, INFINITE, &index);
    Logger().Send(LOG_LEVEL_JOB, "Worker Signaled", index == 0);
    // Index 0 is the wake-up event; any other result goes back to the Terminated() test. The owner
    // calls Terminate before it sets the stop event, so a worker woken by that event leaves the
    // loop.
    if (index != 0 || Terminated()) continue;
    for (;;) {
      int left = 0;
      std::unique_ptr<TAVKJob> job = fOwner->TakeHead(left);
      if (!job) break;
      // a burst of jobs sets the auto-reset event only once: wake the next idle worker for the rest
      if (left > 0) fOwner->fWakeupEvent.SetEvent();
      // A job that is not ready circulates at about 200 ms per round. PutTail raises no event, so
      // this worker has to keep looping for the job to be picked up again; without the sleeps a
      // lone unready job would spin the thread.
      if (!job->GetReadyToLoad()) {
        TThread::Sleep(100);
        fOwner->PutTail(std::move(job));
        TThread::Sleep(100);
      } else {
        std::string caption = job->LogCaption();
        try {
          if (job->IsTableJob() && job->WantsMarketBook()) {
            std::unique_ptr<TAVKJob> book = job->CreateMarketBookJob();
            if (book) {
              // The book runs first on this same worker, so its completion message is posted ahead
              // of the table job's.
              book->SetOnDone(fOwner->OnNewMarketBook);
              DoHandleJob(book, left);
            }
          }
          DoHandleJob(job, left);
        } catch (const EDVRace&) {
          // Both race exceptions leave DoHandleJob before it posts, so the job is still owned here
          // and can be fetched again; that attempt's log record is discarded.
          job->Requeued();
          fOwner->PutTail(std::move(job));
          TThread::Sleep(100);
          Logger().Send(LOG_LEVEL_JOB, "Reput job \"" + caption + "\": recieved data with wrong Data Version");
        } catch (const EStaticDataRace&) {
          job->Requeued();
          fOwner->PutTail(std::move(job));
          TThread::Sleep(100);
          Logger().Send(LOG_LEVEL_JOB, "Reput job \"" + caption + "\": empty static data for secs");
        } catch (const std::exception& e) {
          // DoHandleJob posts every job it ran; this is a failure before it (making the market-book job)
          Logger().Send(LOG_LEVEL_ERROR, "Worker: job \"" + caption + "\" failed: " + MessageOf(e));
          GiveBack(job);
        } catch (...) {
          GiveBack(job);
        }
      }
      if (Terminated()) break;
    }
  }
}

void TAvkWorkingThread::GiveBack(std::unique_ptr<TAVKJob>& Job) {
  // Job is null when DoHandleJob has already posted it, and then nothing is left to return.
  if (!Job) return;
  Job->SetHandlingResult(hrBadData);
  PostOrFree(fhIss, WM_JOBDONE, Job.release());
}

void TAvkWorkingThread::TryAuthorize(TAVKJob& Job) {
  TLogonQuery logon(MainFormHandle(), fOwner, this, fInet.get(), fXRealIP, Job.JobID());
  int32_t code = logon.Exec();
  // Success leaves the tree answer untouched. Otherwise the sign-on's status, URI and index
  // replace the tree query's while the raw tree data stays in the job, so the completion is told
  // of the sign-on's failure.
  if (code == 200) return;
  Job.SetAnswerCode(uint32_t(code));
  Job.SetAnswerStatusText(logon.StatusText());
  Job.SetAnswerQueryURI(logon.GetURI());
  Job.SetQueryIndex(logon.Index());
}

void TAvkWorkingThread::DoHandleJob(std::unique_ptr<TAVKJob>& Job, int JobsLeft) {
  Logger().Send(LOG_LEVEL_JOB, "Worker Handle Job \"" + Job->LogCaption() + "\"");
  {
    std::vector<std::string> connectTo;
    std::string caFile;
    fOwner->GetNetSettings(connectTo, caFile);
    fInet->ConnectTo = std::move(connectTo);
    fInet->CAFile = std::move(caFile);
  }
  std::unique_ptr<TQueryRecord> record;
  std::unique_ptr<TAVKQuery> query;
  const bool preloaded = Job->CacheFlags().Contains(cfTryLoad);
  // Normally called before HandleJob(false), so a failure there still has its record. When the
  // cache pass throws, query is still null and the duration, size and lengths are recorded as 0.
  auto makeRecord = [&]() {
    record = std::make_unique<TQueryRecord>(Job->Params(), Job->QueryIndex());
    TVekParams& p = record->Params();
    p.Put("STATUS", Variant(int32_t(Job->AnswerCode())));
    p.Put("TIME", Variant(TAVKClient::LocalNow()));
    p.Put("DUR", Variant(int32_t(query ? query->GetDuration() : 0)));
    p.Put("URL", Variant(Job->GetUrl()));
    p.Put("URI", Variant(Job->AnswerQueryURI()));
    p.Put("SIZE", Variant(int32_t(query ? query->Size() : 0)));
    p.Put("QTYPE", Variant(std::string(QueryTypeShortName(Job->QType()))));
    p.Put("ANSWER", Variant(Job->RawServerData()));
    p.Put("DELAYED", Variant(Job->DataDelayed()));
    // The check for an empty fIntranet comes first because find reports an empty text at position
    // 0 of any address, which would mark each query as intranet.
    record->fIntranet = !fIntranet.empty() && fXRealIP.find(fIntranet) != std::string::npos;
    record->fCompressed = query ? query->LenCompressed() : 0;
    record->fUncompressed = query ? query->LenUncompressed() : 0;
    record->fJobsInQueue = JobsLeft;
    record->fHighPrio = Job->HighPrio();
  };
  try {
    // This pass works on what PreloadCache put into the job; the server's answer overwrites it
    // below.
    if (preloaded) Job->HandleJob(true);
    query = std::make_unique<TAVKQuery>(MainFormHandle(), fOwner, this, fInet.get(), fXRealIP, Job->JobID());
    const bool withMeta = !Job->Meta() || preloaded;
    Job->SetAnswerCode(uint32_t(
        query->Exec(Job->GetUrl(), withMeta, false, Job->QType() == qjtGetTree ? 1 : 3, Job->QType())));
    Job->SetAnswerStatusText(query->StatusText());
    Job->SetAnswerQueryURI(query->GetURI());
    Job->SetServerTime(query->ServerDateTime());
    Job->SetDataDelayed(query->Delayed());
    Job->SetRawServerData(std::move(query->Response()));
    Job->SetQueryIndex(query->Index());
    makeRecord();
    // the record keeps the tree query's own result; a failed sign-on changes the job's
    if (Job->QType() == qjtGetTree && Job->AnswerCode() == 200) TryAuthorize(*Job);
    Job->HandleJob(false);
  } catch (const EDVRace&) {
    throw;
  } catch (const EStaticDataRace&) {
    throw;
  } catch (const std::exception& e) {
    // the job still goes back, marked as unreadable, with its status kept
    Logger().Send(LOG_LEVEL_ERROR, "Worker: job \"" + Job->LogCaption() + "\" failed: " + MessageOf(e));
    Job->SetHandlingResult(hrBadData);
    if (Job->AnswerStatusText().empty()) Job->SetAnswerStatusText(MessageOf(e));
    if (!record) makeRecord();
  } catch (...) {
    Job->SetHandlingResult(hrBadData);
    if (!record) makeRecord();
  }
  record->Params().Put("HR", Variant(std::string(HandlingResultName(Job->HandlingResult()))));
  if (Job->IsTableJob()) record->Params().Put("DV", Variant(int32_t(Job->DataVersion())));
  PostOrFree(MainFormHandle(), WM_UPDATEAVKLOGS, record.release());
  Logger().Send(LOG_LEVEL_JOB, "Message \"WM_JOBDONE\" from Job \"" + Job->LogCaption() + "\"");
  // release leaves Job null, which is how GiveBack recognises a posted job. The caption is logged
  // before this because the receiver may delete the job at once.
  PostOrFree(fhIss, WM_JOBDONE, Job.release());
}

// ---- TJobPreprocessor ----------------------------------------------------------------------------

TJobPreprocessor::TJobPreprocessor(INGMessager* Messager, IAvkDiskCache* aCacheMan, std::string Intranet)
    : fCS(std::make_unique<TCookieStorage>()), fCacheMan(aCacheMan), fhIss(Messager->GetHandle()),
      fMessager(Messager), fIntranet(std::move(Intranet)) {
  fKordentConflictResolver = std::make_unique<TKordentConflictResolver>(Messager->MainFormHandle(), &fResetEvent);
  Logger().Send(LOG_LEVEL_OBJ_CREATE, "Job Preprocessor (Balancer) created");
  for (int i = 0; i < 4; ++i)
    fWorkers.push_back(std::make_unique<TAvkWorkingThread>(this, Messager));
  for (auto& w : fWorkers)
    w->Start();
  Logger().Write("Thread Count (MAX)", int32_t(fWorkers.size()));
  Logger().Write("Thread Count", int32_t(fWorkers.size()));
}

TJobPreprocessor::~TJobPreprocessor() {
  for (auto& w : fWorkers)
    w->Terminate();
  fStopEvent.SetEvent();
  // A worker may be inside a query, waiting on the reset event rather than the stop event, so both
  // are set before WaitFor. The queue is cleared only once no worker can take from it.
  fResetEvent.SetEvent();
  for (auto& w : fWorkers)
    w->WaitFor();
  fWorkers.clear();
  std::lock_guard<std::mutex> g(fQueueLock);
  fMainQueue.clear();
}

TConnectionParams TJobPreprocessor::GetCP() {
  std::lock_guard<TCriticalSection> g(fGuard);
  return fCP;
}

void TJobPreprocessor::SetCP(const TConnectionParams& CP) {
  std::lock_guard<TCriticalSection> g(fGuard);
  fCP = CP;
}

void TJobPreprocessor::SetNetSettings(std::vector<std::string> ConnectTo, std::string CAFile) {
  std::lock_guard<std::mutex> g(fNetLock);
  fConnectTo = std::move(ConnectTo);
  fCAFile = std::move(CAFile);
}

void TJobPreprocessor::GetNetSettings(std::vector<std::string>& ConnectTo, std::string& CAFile) {
  std::lock_guard<std::mutex> g(fNetLock);
  ConnectTo = fConnectTo;
  CAFile = fCAFile;
}

size_t TJobPreprocessor::QueueCount() {
  std::lock_guard<std::mutex> g(fQueueLock);
  return fMainQueue.size();
}

std::vector<uint32_t> TJobPreprocessor::QueuedJobIDs() {
  std::lock_guard<std::mutex> g(fQueueLock);
  std::vector<uint32_t> ids;
  for (auto& j : fMainQueue)
    ids.push_back(j->JobID());
  return ids;
}

std::unique_ptr<TAVKJob> TJobPreprocessor::TakeHead(int& Left) {
  std::lock_guard<std::mutex> g(fQueueLock);
  // Left is written only when a job is returned and counts the jobs behind it: with three queued,
  // the caller gets the first and Left is 2.
  if (fMainQueue.empty()) return nullptr;
  std::unique_ptr<TAVKJob> job = std::move(fMainQueue.front());
  fMainQueue.pop_front();
  Left = int(fMainQueue.size());
  return job;
}

void TJobPreprocessor::PutTail(std::unique_ptr<TAVKJob> Job) {
  std::lock_guard<std::mutex> g(fQueueLock);
  fMainQueue.push_back(std::move(Job));
}

void TJobPreprocessor::PreloadCache(TAVKJob& Job) {
  const std::string key = Job.GetKey();
  Logger().Send(LOG_LEVEL_CACHE, "Loading Cache for Job \"" + Job.LogCaption() + "\"");
  if (!fCacheMan) return;
  try {
    if (!fCacheMan->HasData(key)) return;
    std::unique_ptr<IAvkCacheStream> stream = fCacheMan->OpenForRead(key);
    if (stream && stream->PrepareAndLock()) {
      try {
        Job.SetRawServerData(stream->ReadAll());
        Logger().Send(LOG_LEVEL_CACHE, "Loaded Cache Data \"" + key + "\" by InternalName: ",
                      Job.RawServerData());
        // Set only after the whole read succeeded. A miss or a read error is not passed on to the
        // caller, and the job is still queued for the server.
        Job.SetAnswerCode(200);
      } catch (...) {
        stream->UnPrepareAndUnLock();
        throw;
      }
      stream->UnPrepareAndUnLock();
    }
  } catch (...) {
    Logger().Send(LOG_LEVEL_CACHE, "Error Cache Reading (" + key + ")");
  }
}

void TJobPreprocessor::EnqueueJob(std::unique_ptr<TAVKJob> aJob, bool PutFirst) {
  if (!aJob) return;
  Logger().Send(LOG_LEVEL_JOB, "Enqueue \"" + aJob->LogCaption() + "\"");
  // A job offered while this is false, as after a disconnect task, is destroyed here and no
  // WM_JOBDONE follows.
  if (!fAcceptJobs.load()) return;
  if (aJob->IsTableJob())
    aJob->SetWantsMarketBook(aJob->QType() != qjtGetNews && NeedsMarketBook && NeedsMarketBook(*aJob));
  // Must precede queueing: a worker may take a queued job at once and run its cache pass.
  if ((aJob->QType() == qjtGetTrades || aJob->QType() == qjtGetCandles) && aJob->CacheFlags().Contains(cfTryLoad))
    PreloadCache(*aJob);
  aJob->SetHighPrio(PutFirst || aJob->HighPrio());
  DoEnqueue(std::move(aJob));
}

void TJobPreprocessor::DoEnqueue(std::unique_ptr<TAVKJob> aJob) {
  {
    std::lock_guard<std::mutex> g(fQueueLock);
    // Above the limit one securities or order-book job, the one nearest the back, gives way and is
    // destroyed unposted. If there is none the queue still grows.
    if (fMainQueue.size() > SoftQueueLimit) {
      for (auto it = fMainQueue.rbegin(); it != fMainQueue.rend(); ++it) {
        TQueryAndJobType t = (*it)->QType();
        if (t == qjtGetSecs || t == qjtGetQuotes) {
          // A reverse iterator's base lies one element further on, hence next: for the last of
          // five jobs, it.base() is the end and next(it).base() is index 4. The erase invalidates
          // the iterator, so the loop must stop.
          fMainQueue.erase(std::next(it).base());
          break;
        }
      }
    }
    // High-priority jobs run last in, first out: with A and then B pushed to the front, B is taken
    // before A.
    if (aJob->HighPrio())
      fMainQueue.push_front(std::move(aJob));
    else
      fMainQueue.push_back(std::move(aJob));
    Logger().Write("Preproc MainQueue Count", int32_t(fMainQueue.size()));
  }
  fWakeupEvent.SetEvent();
}

void TJobPreprocessor::EnqueueTask(std::unique_ptr<TTask> aTask) {
  if (!aTask) return;
  Logger().Send(LOG_LEVEL_TASK, "Enqueue \"" + aTask->LogCaption() + "\"");
  fAcceptJobs.store(aTask->TaskType() == ttConnect);
  switch (aTask->TaskType()) {
  case ttConnect:
    SetCP(static_cast<TConnectTask&>(*aTask).ConnectionParams());
    fCS->Clear();
    // A disconnect leaves these events and the reset event signalled; uncleared, they could end
    // the new session's waits at once.
    for (auto& w : fWorkers)
      w->GoOnlineEvent().ResetEvent();
    fResetEvent.ResetEvent();
    break;
  case ttDisconnect:
    CancelAllJobs(static_cast<TDisconnectTask&>(*aTask).ClearAllJobs());
    // a go-online wait ends as if the user stayed offline; then every other wait for the user
    // ends too (the next connect clears the reset event)
    SetIEOnline(false);
    fResetEvent.SetEvent();
    break;
  case ttCacheTrades:
  case ttCacheCandles: {
    auto& task = static_cast<TCacheTask&>(*aTask);
    try {
      // Without a cache, or when creation throws, the task keeps the stream it came with and is
      // still posted, so its receiver must check.
      if (fCacheMan) task.Stream() = fCacheMan->CreateForWrite(task.Key());
    } catch (...) {
      Logger().Send(LOG_LEVEL_CACHE, "Cache Task: Error File Stream Creation (" + task.Key() + ")");
    }
    break;
  }
  default:
    Logger().Send(LOG_LEVEL_TASK, "Task was not enqueue \"" + aTask->LogCaption() + "\": Unknown type task");
  }
  Logger().Send(LOG_LEVEL_TASK, "Message \"WM_TASKDONE\" from Task \"" + aTask->LogCaption() + "\"");
  TTask* task = aTask.release();
  auto drop = [](WPARAM, LPARAM l) { delete reinterpret_cast<TTask*>(l); };
  if (!PostMessage(fhIss, WM_TASKDONE, 0, reinterpret_cast<LPARAM>(task), drop)) delete task;
}

// With Cancel false the jobs are only counted. Jobs a worker has already taken are not in the
// queue and stay untouched; cancelled ones are destroyed without a message.
void TJobPreprocessor::CancelAllJobs(bool Cancel) {
  std::lock_guard<std::mutex> g(fQueueLock);
  Logger().Send(LOG_LEVEL_JOB, "Jobs Count for Canceling: " + std::to_string(fMainQueue.size()));
  if (!Cancel) return;
  while (!fMainQueue.empty()) {
    Logger().Send(LOG_LEVEL_JOB, "Cancel - " + fMainQueue.back()->LogCaption());
    fMainQueue.pop_back();
  }
}

void TJobPreprocessor::SetIEOnline(bool AState) {
  for (auto& w : fWorkers) {
    // The flag is set before the event so that a woken worker reads the new answer.
    w->SetIEOffline(!AState);
    w->GoOnlineEvent().SetEvent();
  }
}

void TJobPreprocessor::SetResolvedKordentConflict(bool Halt) {
  fKordentConflictResolver->ConflictResolved(Halt ? raHalt : raCatch);
}
