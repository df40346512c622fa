#pragma once
// Information-service jobs: the base job with its identifiers, parameters, answer fields, handling
// result, completion and readiness rules; the readers of the answer's blocks; the row packet in which
// one answer row travels to a store table; request parameters with their escaping; and the two
// exceptions that make a worker put a job back into the queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "grid/action/VekParams.h"
#include "platform/json/SuperObject.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "store/values/VekTypes.h"
#include "terminal/foundation/wdLogging.h"

// Kinds of request, in the service's order.
enum TQueryAndJobType : uint8_t {
  qjtGetTree,
  qjtCheckVersion,
  qjtFindSec,
  qjtGetSecBoards,
  qjtGetBorders,
  qjtGetMarketBook,
  qjtGetNews,
  qjtGetHistDates,
  qjtGetHistory,
  qjtGetListing,
  qjtGetSecs,
  qjtGetTrades,
  qjtGetQuotes,
  qjtGetTurnover,
  qjtGetCandles,
};
constexpr int QueryAndJobTypeCount = qjtGetCandles + 1;
// "qjtGetTree" ...
const char* QueryAndJobTypeName(TQueryAndJobType Type);
// The short names of the query record ("дерево" ...), not translated.
const char* QueryTypeShortName(TQueryAndJobType Type);

enum THandlingResult : uint8_t { hrOk, hrNoMeta, hrNoData, hrBadData };
const char* HandlingResultName(THandlingResult Result);

enum TCacheFlag : uint8_t { cfTryLoad, cfInappropriate };
using TCacheFlags = TVekSet<TCacheFlag, uint8_t>;

// The answer's data version is older than the job requires.
QB_DECLARE_EXCEPTION(EDVRace, Exception)
// A securities answer without static rows.
QB_DECLARE_EXCEPTION(EStaticDataRace, Exception)

// Request parameters; values of security codes go into query texts through GetEscapedValue.
class TWebVekParams : public TVekParams {
public:
  explicit TWebVekParams(void* owner = nullptr) : TVekParams(owner) {}
  // The value as text: unchanged when it is all [0-9A-Za-z_], else every windows-1251 byte as %XX.
  std::string GetEscapedValue(const std::string& Name) const;
  static std::string EscapeValue(const std::string& Text);
};

// One answer row on its way to a store table: one slot per column, each a buffer in the store's cell
// form (texts windows-1251 with a terminating zero) or empty.
class TRowPacket {
public:
  explicit TRowPacket(int Count);
  virtual ~TRowPacket() = default;
  int Count() const noexcept { return int(fSlots.size()); }
  bool EmptyAtIndex(int Index) const;
  void SetNotEmptyAtIndex(int Index);
  void SetEmptyAtIndex(int Index);
  // The slot's bytes; nullptr when the column is empty.
  const std::string* Buffer(int Index) const;
  std::string BoardId;
  std::string SecId;

protected:
  std::string& Slot(int Index);

private:
  struct TSlot {
    bool Set = false;
    std::string Bytes;
  };
  std::vector<TSlot> fSlots;
};

class TRowPacketFromJSON : public TRowPacket {
public:
  using TRowPacket::TRowPacket;
  // Writes the cell as a value of DataType; false for an index outside, a null cell (the column
  // becomes empty) or a type that is not read from the service.
  bool ValueTo(int Index, const ISuperObject& Cell, TVekDataType DataType, int ColMaxLen);
};

class TRowPacketFromVariant : public TRowPacket {
public:
  using TRowPacket::TRowPacket;
  bool ValueTo(int Index, const Variant& Value, TVekDataType DataType, int ColMaxLen);
};

class TAVKJob;
using TAVKJobDoneEvent = std::function<void(TAVKJob* Job)>;

// One request to the information service. Created on the main thread, run and parsed by one worker,
// completed and freed on the main thread.
class TAVKJob : public TObject, public IVornaLoggingObject {
public:
  explicit TAVKJob(TAVKJobDoneEvent aOnDone = {});
  ~TAVKJob() override;
  TAVKJob(const TAVKJob&) = delete;
  TAVKJob& operator=(const TAVKJob&) = delete;

  // The query text under the service's root ("engines/stock/…/securities.json?…"), and the cache key.
  virtual std::string GetUrl();
  virtual std::string GetKey();
  virtual bool GetFinished();
  virtual bool GetReadyToLoad();
  virtual bool CanOnDone();
  // Parses fRawData (IsCache: it came from the disk cache).
  virtual void HandleJob(bool IsCache);
  virtual void LoggingData(TStrings& Lines) override;
  virtual std::string LogCaption() override;

  // Hooks of table jobs used by the worker: whether the job is one, whether it needs the market book
  // first (and that job), and its data version for the query record.
  virtual bool IsTableJob() const { return false; }
  virtual bool WantsMarketBook() const { return false; }
  virtual void SetWantsMarketBook(bool) {}
  virtual std::unique_ptr<TAVKJob> CreateMarketBookJob() { return nullptr; }
  virtual int32_t DataVersion() const { return -1; }
  // The block the readers use without a name.
  virtual std::string DefaultBlock() const;
  // The logging interface.
  TVornaLogDataFormat DataFormat() override { return TVornaLogDataFormat(0); }
  int MsgType() override { return 0; }
  std::string TypeName() override { return ClassName(); }
  virtual std::string ClassName() const { return "TAVKJob"; }
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }

  // Start in 5000 ms.
  void Requeued();
  // fRawData parsed (null reference when it is no JSON); parsed once until the raw data changes.
  ISuperObject AsSuperObject() const;
  ISuperObject RetrieveColumns(const std::string& BlockName = {});
  ISuperObject RetrieveMeta(const std::string& BlockName = {});
  ISuperObject RetrieveData(const ISuperObject& Meta = {}, const std::string& BlockName = {});

  uint32_t JobID() const noexcept { return fJobID; }
  uint32_t QueryIndex() const noexcept { return fQueryIndex; }
  void SetQueryIndex(uint32_t v) noexcept { fQueryIndex = v; }
  const TAVKJobDoneEvent& OnDone() const noexcept { return fOnDone; }
  void SetOnDone(TAVKJobDoneEvent v) { fOnDone = std::move(v); }
  TQueryAndJobType QType() const noexcept { return fType; }
  uint32_t AnswerCode() const noexcept { return fAnswerCode; }
  void SetAnswerCode(uint32_t v) noexcept { fAnswerCode = v; }
  const std::string& AnswerStatusText() const noexcept { return fAnswerStatusText; }
  void SetAnswerStatusText(std::string v) { fAnswerStatusText = std::move(v); }
  const std::string& AnswerQueryURI() const noexcept { return fAnswerQueryURI; }
  void SetAnswerQueryURI(std::string v) { fAnswerQueryURI = std::move(v); }
  const ISuperObject& Meta() const noexcept { return fMeta; }
  void SetMeta(ISuperObject v) { fMeta = std::move(v); }
  // The answer body as received (UTF-8 bytes).
  const std::string& RawServerData() const noexcept { return fRawData; }
  void SetRawServerData(std::string v) {
    fRawData = std::move(v);
    fParsed = {};
    fParsedDone = false;
  }
  TWebVekParams& Params() noexcept { return *fParams; }
  const TWebVekParams& Params() const noexcept { return *fParams; }
  THandlingResult HandlingResult() const noexcept { return fResult; }
  void SetHandlingResult(THandlingResult v) noexcept { fResult = v; }
  TDateTime ServerTime() const noexcept { return fServerDT; }
  void SetServerTime(TDateTime v) noexcept { fServerDT = v; }
  TCacheFlags& CacheFlags() noexcept { return fCacheFlags; }
  uint32_t JobSession() const noexcept { return fSessNo; }
  void SetJobSession(uint32_t v) noexcept { fSessNo = v; }
  bool DataDelayed() const noexcept { return fDelayed; }
  void SetDataDelayed(bool v) noexcept { fDelayed = v; }
  bool HighPrio() const noexcept { return fHighPrio; }
  void SetHighPrio(bool v) noexcept { fHighPrio = v; }
  uint32_t StartAfter() const noexcept { return fStartAfter; }
  void SetStartAfter(uint32_t v) noexcept { fStartAfter = v; }
  bool Finished() { return GetFinished(); }
  bool Ready() { return GetReadyToLoad(); }

protected:
  // The block member of the parsed answer (null reference when absent or the answer is no JSON).
  ISuperObject Block(const std::string& BlockName, ISuperObject* Root = nullptr);

  uint32_t fJobID = 0;
  uint32_t fQueryIndex = 0;
  TAVKJobDoneEvent fOnDone;
  TQueryAndJobType fType = qjtGetTree;
  uint32_t fAnswerCode = 0;
  std::string fAnswerStatusText;
  std::string fAnswerQueryURI;
  ISuperObject fMeta;
  std::string fRawData;
  // fRawData parsed once for the three block readers
  mutable ISuperObject fParsed;
  mutable bool fParsedDone = false;
  std::unique_ptr<TWebVekParams> fParams;
  bool fFinished = false;
  THandlingResult fResult = hrOk;
  TDateTime fServerDT = 0;
  TCacheFlags fCacheFlags;
  uint32_t fSessNo = 0;
  bool fDelayed = false;
  bool fHighPrio = false;
  uint32_t fStartAfter = 0;
};

// The tick source of readiness and requeueing (the 64-bit monotonic clock cut to 32 bits); tests
// replace it.
using TTickSource = uint32_t (*)();
void SetJobTickSource(TTickSource Source);
uint32_t JobTickCount();
