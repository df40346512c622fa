/*
 * Numbers tasks, describes them for the log and carries out cache writes. Connect and disconnect
 * tasks hold only their parameters and can be cloned. A cache task must have both its stream and
 * its root before HandleTask runs; with either missing it logs its caption and writes nothing.
 */
#include "terminal/sources/ngTask.h"

#include "terminal/foundation/ngLogging.h"
#include "terminal/sources/ngAVK.h"

TTask::TTask(TTaskType Type, TTaskDoneEvent aOnDone) : fType(Type), fOnDone(std::move(aOnDone)) {
  Logger().Send(LOG_LEVEL_TRACE, "TTask.Create");
  fTaskID = ++Sequence;
  uint32_t tasks = ++TaskCount;
  Logger().Write("Sequence", int32_t(fTaskID));
  Logger().Write("Task Count", int32_t(tasks));
}

std::string TTask::LogCaption() {
  return ClassName() + " ( " + std::to_string(fTaskID) + " )";
}

void TTask::LoggingData(TStrings& Lines) {
  Lines.Add("TypeName=" + ClassName());
  Lines.Add("ID=" + std::to_string(fTaskID));
  Lines.Add(std::string("OnDone Init=") + (fOnDone ? "True" : "False"));
}

std::string TSystemTask::LogCaption() {
  return "System Task - " + TTask::LogCaption();
}

TConnectTask::TConnectTask(const TConnectionParams& aCP, TTaskDoneEvent aOnDone)
    : TSystemTask(ttConnect, std::move(aOnDone)), fCP(aCP) {}

// The clone goes through the constructor, so it gets its own ID and raises the task count;
// parameters and callback are carried over.
std::unique_ptr<TSystemTask> TConnectTask::CloneTask() const {
  return std::make_unique<TConnectTask>(fCP, fOnDone);
}

// Both passwords pass through HidePassword; a secret added to the parameters must do the same
// before it is listed here.
void LogConnectionParams(TStrings& Lines, const TConnectionParams& CP) {
  Lines.Add("ConnectionParams=");
  Lines.Add("  Login=" + CP.Login);
  Lines.Add("  Pass=" + TCustomVornaLogger::HidePassword(CP.Pass));
  Lines.Add("  httpHost=" + CP.httpHost);
  Lines.Add("  newsHost=" + CP.newsHost);
  Lines.Add("  ProxyLogin=" + CP.ProxyLogin);
  Lines.Add("  ProxyPass=" + TCustomVornaLogger::HidePassword(CP.ProxyPass));
  Lines.Add("  Port=" + std::to_string(CP.Port));
}

void TConnectTask::LoggingData(TStrings& Lines) {
  TTask::LoggingData(Lines);
  LogConnectionParams(Lines, fCP);
}

TDisconnectTask::TDisconnectTask(TTaskDoneEvent aOnDone, bool ClearAllJobs, bool ShowLogon)
    : TSystemTask(ttDisconnect, std::move(aOnDone)), fClearAllJobs(ClearAllJobs), fLogonDialog(ShowLogon) {}

std::unique_ptr<TSystemTask> TDisconnectTask::CloneTask() const {
  return std::make_unique<TDisconnectTask>(fOnDone, fClearAllJobs, fLogonDialog);
}

void TDisconnectTask::LoggingData(TStrings& Lines) {
  TTask::LoggingData(Lines);
  Lines.Add(std::string("Clear All Jobs=") + (fClearAllJobs ? "True" : "False"));
  Lines.Add(std::string("Show Logon Dialog=") + (fLogonDialog ? "True" : "False"));
}

TCacheTask::TCacheTask(TTaskType Type, std::string aKey, TObject* aRes, TTaskDoneEvent aOnDone)
    : TTask(Type, std::move(aOnDone)), fRes(aRes), fKey(std::move(aKey)) {}

std::string TCacheTask::LogCaption() {
  return "Cache Task - " + TTask::LogCaption();
}

void TCacheTask::LoggingData(TStrings& Lines) {
  TTask::LoggingData(Lines);
  Lines.Add("Key=" + fKey);
}

void TCacheTask::HandleTask() {
  Logger().Send(LOG_LEVEL_TASK, "Cache Task \"" + LogCaption() + "\"");
  // Moving the stream out makes the write one-shot: a second call finds null and returns. The
  // local also frees the stream on every way out, including a missing root.
  std::unique_ptr<IAvkCacheStream> stream = std::move(fStream);
  if (!fRoot || !stream) return;
  try {
    if (stream->PrepareAndLock()) {
      // The inner try keeps a failed write from skipping the unlock: the exception is logged and
      // control goes on to UnPrepareAndUnLock. The outer catch is left with failures of locking
      // and unlocking.
      try {
        stream->WriteAll(fRoot->AsJSon(true, true));
      } catch (const Exception& e) {
        Logger().SendException(this, e);
      }
      stream->UnPrepareAndUnLock();
    }
  } catch (const Exception& e) {
    Logger().SendException(this, e);
  }
}
