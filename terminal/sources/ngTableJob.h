#pragma once
// Jobs bound to a resource and the table jobs: the answer's data version, the store type and length of
// every column, answer rows into row packets, the highest sequence number, and the reconciliation of a
// cached trades answer with the service's. Created on the main thread; HandleJob runs on a worker and
// reads only what the job copied at creation.
#include <cstdint>
#include <memory>
#include <string>

#include "terminal/sources/ngJob.h"
#include "terminal/sources/ngResource.h"

// The resource of a job, looked up by its serial through the manager: a job that comes back after its
// resource was freed finds none.
class TResourceJobBase : public TAVKJob, public IResourceJob {
public:
  TResourceJobBase(TAVKBaseResource* aRes, TAVKJobDoneEvent aOnDone);
  // For jobs made on a worker: the resource is named, never read.
  TResourceJobBase(TAVKBaseResource* aRes, int32_t aResId, TAVKJobDoneEvent aOnDone);
  // A job freed unanswered (refused, dropped, failed) takes its resource out of "updating".
  ~TResourceJobBase() override;
  TAVKBaseResource* JobResource() const override;
  int32_t JobResId() const override { return fResId; }
  // Forbidden and delayed into the resource; updating taken off when the callback will not run.
  bool CanOnDone() override;
  std::string ClassName() const override { return "TResourceJob"; }

protected:
  // Part of CanOnDone: whether it also marks the resource when it is true.
  virtual bool MarksAllowed() const { return true; }
  TAVKBaseResource* fRes;
  int32_t fResId;
  bool fAnswered = false;
};

template <class T> class TResourceJob : public TResourceJobBase {
public:
  TResourceJob(T* aRes, TAVKJobDoneEvent aOnDone) : TResourceJobBase(aRes, std::move(aOnDone)) {}
  TResourceJob(T* aRes, int32_t aResId, TAVKJobDoneEvent aOnDone)
      : TResourceJobBase(aRes, aResId, std::move(aOnDone)) {}
  T* Resource() const { return dynamic_cast<T*>(JobResource()); }
};

enum TSeqNumState : uint8_t { snsInvalid, snsPrevDV, snsValid };
const char* SeqNumStateName(TSeqNumState State);

class TTableJob : public TResourceJob<TAVKTableResource> {
public:
  TTableJob(TAVKTableResource* aRes, int32_t aMktId, TAVKJobDoneEvent aOnDone, int32_t MinDV);
  std::string ClassName() const override { return "TTableJob"; }
  bool IsTableJob() const override { return true; }
  bool WantsMarketBook() const override { return fWantsMarketBook; }
  void SetWantsMarketBook(bool v) override { fWantsMarketBook = v; }
  // The market's column descriptions, asked first (on the worker, from what the job copied).
  std::unique_ptr<TAVKJob> CreateMarketBookJob() override;
  int32_t DataVersion() const override { return fVersion; }
  void HandleJob(bool IsCache) override;
  std::string LogCaption() override;
  void LoggingData(TStrings& Lines) override;

  // The answer's data version; raises EDVRace below the minimum.
  int32_t RetrieveDataVersion();
  std::string GetMarketName() const;
  virtual void ModifyRows(ISuperObject& Rows) { (void)Rows; }
  virtual void TestData() {}
  virtual bool LoadsStaticData() const { return false; }
  virtual int64_t InitialSeqNum() const { return -1; }
  // The column whose integer is the sequence number ("SEQNUM"; trades by their numbering).
  virtual std::string SeqColumn(const ISuperObject& Columns, bool Force);
  // The query log of the client (tests and the client set it).
  static void SetQueryLog(std::function<void(const std::string&)> Log);
  static void QueryLog(const std::string& Line);

  TTableDataContainer& TableData() { return *fTableData; }
  const ISuperObject& TableColumns() const { return fTableColumns; }
  int32_t MarketId() const { return fMarketId; }
  int64_t SeqNum() const { return fSeqNum; }
  void SetSeqNum(int64_t v) { fSeqNum = v; }
  TSeqNumState SeqNumState() const { return fSecNumState; }
  int32_t Version() const { return fVersion; }
  int32_t CacheDataVersion() const { return fCacheDataVersion; }
  int32_t MinVersion() const { return fMinVersion; }

protected:
  bool IsTradesJob() const { return fType == qjtGetTrades; }
  bool fWantsMarketBook = false;
  // the market-book table type and prefix of the resource's kind
  std::string fBookTableType, fBookPrefix;
  int32_t fMarketId;
  std::unique_ptr<TTableDataContainer> fTableData;
  ISuperObject fTableColumns;
  int64_t fSeqNum = 0;
  TSeqNumState fSecNumState = snsInvalid;
  int32_t fVersion = -1;
  int32_t fCacheDataVersion = -2;
  int32_t fMinVersion;
};
