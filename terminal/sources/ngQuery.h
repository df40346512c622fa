#pragma once
// The HTTP query of the information service: URL forming, headers, attempts, proxy authentication,
// sign-on conflicts, the go-online question, un-gzip, the delayed marker and the server time; the
// sign-on query; and the record of a finished query that goes to the query log.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/win/Messages.h"
#include "support/wininet/VornaWinInet.h"
#include "terminal/sources/ngJob.h"
#include "terminal/sources/ngTask.h"

class TJobPreprocessor;
class TAvkWorkingThread;

// The service answered 503 ("503-я ошибка").
class T503Ex : public Exception {
public:
  T503Ex();
  const char* ClassName() const noexcept override { return "T503Ex"; }
};
// The user chose to stay offline.
QB_DECLARE_EXCEPTION(TAutonomEx, Exception)

enum TQueryResponseFormat : uint8_t { qrfXML, qrfText, qrfEmpty };

// Largest 409 body read for the conflict key.
constexpr size_t ConflictBodyLimit = 64 * 1024;

class TQuery : public IVornaLoggingObject {
public:
  TQuery(HWND hMain, TJobPreprocessor* Balancer, TAvkWorkingThread* Thread, TWinInternet* Inet,
         std::string RealIP, uint32_t JobID);
  virtual ~TQuery();
  TQuery(const TQuery&) = delete;
  TQuery& operator=(const TQuery&) = delete;

  virtual std::string GetURI();
  // Whole milliseconds spent in sends and body reads.
  int64_t GetDuration() const { return fDurationUs / 1000; }

  int32_t Code() const { return fCode; }
  const std::string& StatusText() const { return fStatusText; }
  uint32_t Index() const { return fIndex; }
  const std::string& Url() const { return fUrl; }
  int32_t LenCompressed() const { return fLenCompressed; }
  int32_t LenUncompressed() const { return fLenUncompressed; }
  int32_t AttemptCount() const { return fAttemptCount; }
  const TConnectionParams& CP() const { return fCP; }
  // How many sends the last Execute made (retries and resends included).
  int SendCount() const { return fSendCount; }

  void LoggingData(TStrings& Lines) override;
  std::string LogCaption() override;
  TVornaLogDataFormat DataFormat() override { return TVornaLogDataFormat(0); }
  int MsgType() override { return 0; }
  std::string TypeName() override { return ClassName(); }
  virtual std::string ClassName() const { return "TQuery"; }
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }

  // The request target with every byte that a target may not hold percent-escaped.
  static std::string EscapeTarget(const std::string& Target);

protected:
  virtual TWinInetSession* CreateSession() = 0;
  virtual std::string PrepareUrl() = 0;
  virtual void PrepareHeaderRequest();
  virtual TQueryResponseFormat ResponseFormat() = 0;
  virtual bool CheckResponse();
  virtual void GoToOnline(bool& Stop);
  virtual void ProcessResponse() = 0;

  void CreateRequest();
  void SendRequest();
  void AttemptDone() { --fAttemptCount; }
  int32_t Execute();
  // The answer body of fRequest, inflated when it is gzip (lengths in fLenCompressed/Uncompressed).
  std::string UnGzipResponse();
  bool ResolveKordentConflict(); // true: halt

  uint32_t fQueryID;
  uint32_t fJobID;
  HWND fhMain;
  TJobPreprocessor* fBalancer;
  TAvkWorkingThread* fThread;
  std::string fUrl;
  std::string fRealIP;
  int32_t fCode = 0;
  std::string fStatusText;
  TWinInternet* fInet;
  TCookieStorage* fCS;
  TConnectionParams fCP;
  uint32_t fIndex = 0;
  int32_t fLenCompressed = 0;
  int32_t fLenUncompressed = 0;
  TWinInetSession* fSession = nullptr;
  bool fOwnSession = false;
  std::unique_ptr<TWinInetRequest> fRequest;
  int64_t fDurationUs = 0;
  int32_t fAttemptCount = 1;
  bool fProxyOptionsInit = false;
  int fSendCount = 0;
  TDateTime fSentAt = 0; // local time of the last send
};

class TAVKQuery : public TQuery {
public:
  using TQuery::TQuery;
  // The result code: the HTTP status, or the error code when no answer came.
  int32_t Exec(const std::string& QueryTxt, bool WithMeta, bool Debug, int Attempts, TQueryAndJobType JobType);

  const std::string& Response() const { return fResponse; }
  std::string& Response() { return fResponse; }
  int32_t Size() const { return fSize; }
  TDateTime ServerDateTime() const { return fSDT; }
  bool Delayed() const { return fDelayed; }

  void LoggingData(TStrings& Lines) override;
  std::string LogCaption() override;
  std::string ClassName() const override { return "TAVKQuery"; }

protected:
  TWinInetSession* CreateSession() override;
  std::string PrepareUrl() override;
  void PrepareHeaderRequest() override;
  TQueryResponseFormat ResponseFormat() override;
  void GoToOnline(bool& Stop) override;
  void ProcessResponse() override;

  std::string fResponse;
  int32_t fSize = 0;
  TDateTime fSDT = 0;
  bool fDelayed = false;
  std::string fQueryTxt;
  TQueryAndJobType fJobType = qjtGetTree;
  bool fDoQueryWithMeta = false;
};

class TLogonQuery : public TQuery {
public:
  using TQuery::TQuery;
  // 200 at once for anonymous access; otherwise the status of the sign-on.
  int32_t Exec();
  std::string GetURI() override;
  std::string LogCaption() override;
  std::string ClassName() const override { return "TLogonQuery"; }

protected:
  TWinInetSession* CreateSession() override;
  std::string PrepareUrl() override { return "/authenticate"; }
  TQueryResponseFormat ResponseFormat() override { return qrfEmpty; }
  bool CheckResponse() override;
  void ProcessResponse() override {}
};

// The summary of one finished data query, posted to the main window.
class TQueryRecord {
public:
  TQueryRecord(const TVekParams& JobParams, uint32_t QueryIndex);
  // "[%5d %s %4dms %5db %7s%s] Ret=%s\t%s%s"; in full logging 80 "*", CR LF, the line, CR LF, the answer.
  std::string AsString() const;
  std::string AsString(bool Full) const;
  TVekParams& Params() { return fParams; }
  uint32_t Index() const { return fIndex; }

  int32_t fJobsInQueue = 0;
  int32_t fCompressed = 0;
  int32_t fUncompressed = 0;
  bool fIntranet = false;
  bool fHighPrio = false;

private:
  TVekParams fParams;
  uint32_t fIndex;
};

// A gzip answer inflated in 61,440-byte blocks (data without the gzip signature as it is); false with
// the decoded part in Out and the reason in Error when the data is damaged or past Cap bytes.
bool UnGzipAnswer(const void* Data, size_t Size, int64_t Cap, std::string& Out, std::string& Error);

// The computer's host name, and the first IPv4 address of a name (a dotted name, or a failure, gives
// the name itself).
std::string GetHostName();
std::string GetIpByName(const std::string& Name);
