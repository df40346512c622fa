#pragma once
// Client tasks: connect, disconnect and cache writes, handed to the job queue, acted on at once on the
// main thread and posted back to the client's window.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/json/SuperObject.h"
#include "platform/rtl/StringList.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/sources/ngCacheAccess.h"

// The session's credentials, hosts, proxy credentials and port; copied into every query.
struct TConnectionParams {
  std::string Login;
  std::string Pass;
  std::string httpHost;
  std::string httpsHost;
  std::string newsHost;
  std::string ProxyLogin;
  std::string ProxyPass;
  int32_t Port = 0;
};

// The parameters as "ConnectionParams=" and indented name=value lines, passwords hidden.
void LogConnectionParams(TStrings& Lines, const TConnectionParams& CP);

enum TTaskType : uint8_t { ttConnect, ttDisconnect, ttCacheTrades, ttCacheCandles };

class TTask;
using TTaskDoneEvent = std::function<void(TTask* Task)>;

class TTask : public TObject, public IVornaLoggingObject {
public:
  explicit TTask(TTaskType Type, TTaskDoneEvent aOnDone = {});
  ~TTask() override = default;
  TTask(const TTask&) = delete;
  TTask& operator=(const TTask&) = delete;

  uint32_t TaskID() const noexcept { return fTaskID; }
  TTaskType TaskType() const noexcept { return fType; }
  const TTaskDoneEvent& OnDone() const noexcept { return fOnDone; }
  void SetOnDone(TTaskDoneEvent v) { fOnDone = std::move(v); }

  void LoggingData(TStrings& Lines) override;
  std::string LogCaption() override;
  TVornaLogDataFormat DataFormat() override { return TVornaLogDataFormat(0); }
  int MsgType() override { return 0; }
  std::string TypeName() override { return ClassName(); }
  virtual std::string ClassName() const = 0;
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }

protected:
  uint32_t fTaskID;
  TTaskType fType;
  TTaskDoneEvent fOnDone;
};

class TSystemTask : public TTask {
public:
  using TTask::TTask;
  std::string LogCaption() override;
  virtual std::unique_ptr<TSystemTask> CloneTask() const = 0;
};

class TConnectTask : public TSystemTask {
public:
  TConnectTask(const TConnectionParams& aCP, TTaskDoneEvent aOnDone);
  const TConnectionParams& ConnectionParams() const noexcept { return fCP; }
  std::unique_ptr<TSystemTask> CloneTask() const override;
  void LoggingData(TStrings& Lines) override;
  std::string ClassName() const override { return "TConnectTask"; }

private:
  TConnectionParams fCP;
};

class TDisconnectTask : public TSystemTask {
public:
  TDisconnectTask(TTaskDoneEvent aOnDone, bool ClearAllJobs, bool ShowLogon);
  bool ClearAllJobs() const noexcept { return fClearAllJobs; }
  bool ShowLogonDialog() const noexcept { return fLogonDialog; }
  std::unique_ptr<TSystemTask> CloneTask() const override;
  void LoggingData(TStrings& Lines) override;
  std::string ClassName() const override { return "TDisconnectTask"; }

private:
  bool fClearAllJobs;
  bool fLogonDialog;
};

// A write of a resource's data to the disk cache under Key. The queue gives it its stream; the
// client's completion calls HandleTask, which writes Root (kinds build it first).
class TCacheTask : public TTask {
public:
  TCacheTask(TTaskType Type, std::string aKey, TObject* aRes, TTaskDoneEvent aOnDone);
  std::string LogCaption() override;
  void LoggingData(TStrings& Lines) override;
  virtual void HandleTask();
  const std::string& Key() const noexcept { return fKey; }
  std::unique_ptr<IAvkCacheStream>& Stream() noexcept { return fStream; }
  TObject* Resource() const noexcept { return fRes; }
  ISuperObject& Root() noexcept { return fRoot; }

protected:
  TObject* fRes;
  ISuperObject fRoot;
  std::unique_ptr<IAvkCacheStream> fStream;
  std::string fKey;
};
