#pragma once
// The information-service client's resources: acquisition (a window's context becomes a fitting open
// resource or a new one with its store table and first job, behind the securities of its board where
// it depends on them) and updating (the completion handlers that write answers into the tables, the
// one-second refresh by kind, data versions, dependencies, delayed jobs and the health check). One
// object per client, on the main thread; it fills the client's timed-update hooks.
#include <functional>
#include <memory>
#include <string>

#include "grid/action/VekContext.h"
#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngJobKinds.h"
#include "terminal/sources/ngResourceManager.h"

class TVekStore;
class TVornaIface;

enum TPrepareTableResourceColumnsResult : uint8_t { prPreparedNow, prPreparedEarlier, prHalt };

// The candles resource's two jobs (their unit builds them) and what the candle handling reads of
// their answers.
struct TCandleJobs {
  std::function<std::unique_ptr<TAVKJob>(TAVKCandles*, const std::string& Market, TChartInterval Default,
                                         TAVKJobDoneEvent)>
      Borders;
  std::function<std::unique_ptr<TAVKJob>(TAVKCandles*, const std::string& Market, TAVKJobDoneEvent)> Candles;
  // A borders answer: its borders (the caller takes them), end date and chosen interval.
  std::function<bool(TAVKJob*, std::vector<TCandlesBorder*>& Borders, TDateTime& DateTo,
                     TChartInterval& Interval)>
      ReadBorders;
  // A candles answer: its candles.
  std::function<bool(TAVKJob*, TTimedHLOCArray& Candles)> ReadCandles;
};

// Binds a new table resource to its store table (the table of its image emptied without key, or a new
// one) and the context to the table; keeps the context's code and parameters in the initiator.
void InitiateTableResource(TVekStore* Store, TAVKTableResource* Res, IVekContext* Context);

class TAVKResources {
public:
  // Store: the main store; Builder: the client's store-table builder.
  TAVKResources(TAVKClient& Client, TVekStore* Store, TVornaIface* Builder);
  ~TAVKResources();
  TAVKResources(const TAVKResources&) = delete;
  TAVKResources& operator=(const TAVKResources&) = delete;

  // A fresh securities context (the main window's "Secs" action prepares it).
  std::function<IRef<IVekBrowseContext>()> SecsContext;
  // The news job of a news resource (its kind's unit builds it); without one news is not requested.
  std::function<std::unique_ptr<TTableJob>(TAVKNews*, TAVKJobDoneEvent)> MakeNewsJob;
  // The main window's check marks of a securities table kept across a reload.
  std::function<void(TAVKSecs*)> SaveTableCheckMarks;
  std::function<void(TVekTable*)> LoadCheckMarks;
  // Tests take the queued jobs here instead of the client's queue.
  std::function<void(std::unique_ptr<TAVKJob>, bool PutFirst)> EnqueueHook;

  TCandleJobs CandleJobs;
  // The profile's default chart time step (0..9).
  std::function<int()> DefTimestep;

  // ---- acquisition
  TAVKNews* AcquireNews(IResourceConsumer* Frame, IVekBrowseContext* Context);
  TAVKHistory* AcquireHistory(IResourceConsumer* Frame, IVekBrowseContext* Context);
  TAVKListing* AcquireListing(IResourceConsumer* Frame, IVekBrowseContext* Context);
  TAVKSecs* AcquireSecs(IResourceConsumer* Frame, IVekBrowseContext* Context,
                        std::unique_ptr<TAVKJob> Delayed);
  TAVKTrades* AcquireTrades(IResourceConsumer* Frame, IVekBrowseContext* Context);
  TAVKQuotes* AcquireQuotes(IResourceConsumer* Frame, IVekBrowseContext* Context);
  TAVKTurnover* AcquireTurnover(IResourceConsumer* Frame, IVekBrowseContext* Context);
  TAVKCandles* AcquireCandles(IChartConsumer* Frame, IVekContext* Context);
  // Moves a chart window to the candles resource of its new context (Current updated when switched);
  // the chart then re-reads the borders and the candles.
  bool SwitchCandleRes(IChartConsumer* Frame, IVekContext* Context, TAVKCandles*& Current);
  // Another open candles resource that can replace Res (the last such), or nil.
  TAVKCandles* FindSimilarCandle(TAVKCandles* Res);
  // Moves a history, trades or order-book window to the resource of its new context. Current is the
  // window's resource (updated when switched).
  bool SwitchTableRes(IResourceConsumer* Frame, IVekBrowseContext* Context, TAVKTableResource*& Current);
  void Initiate(TAVKTableResource* Res, IVekBrowseContext* Context);
  void FinishAcquiring(TAVKBaseResource* Res, IVekContext* Context, std::unique_ptr<TAVKJob> FirstJob);
  bool AllowEmptyStatics(TAVKSecs* Res);
  void CopySecsRequiredParams(IVekContext* Window, IVekContext* Secs);
  void Settle(TAVKBaseResource* Res, IResourceConsumer* Frame);
  bool IsDefectiveResource(TAVKTableResource* Res, bool Silent);
  // The built event of table resources: unless defective, an export source of the client's owner under
  // the resource's title, which becomes the table's caption too.
  void ResourceBuilt(TAVKTableResource* Res);
  void DeleteResource(TAVKBaseResource* Res);

  // ---- updating
  void UpdateNews(int Second);
  void UpdateHistory(int Second);
  void UpdateSecs(int Second);
  void UpdateTrades(int Second);
  void UpdateQuotes(int Second);
  void UpdateTornovers(int Second);
  void UpdateCandles(int Second);
  void DoUpdateResource(TAVKBaseResource* Res, bool Force);
  void UpdateResource(TAVKBaseResource* Res) { DoUpdateResource(Res, true); }
  void ManualRefresh(TAVKBaseResource* Res);
  void CheckSecsHealth(int Second);
  void UnDelayJobs(TAVKSecs* Res);
  void UpdateDependencies(TAVKSecs* Res);
  bool RebuildCorrespondent(TAVKTableResource* Res);
  bool DeleteDelayedResources(TAVKSecs* Res);
  void CheckTableJobSeqNum(TTableJob* Job, TAVKTableResource* Res);
  void TableDataToStorage(TAVKTableResource* Res, TTableJob* Job);
  TPrepareTableResourceColumnsResult PrepareTableResourceColumns(TAVKTableResource* Res, TTableJob* Job,
                                                                 const std::function<void()>& Proc);
  bool DataVersionChanged(TAVKTableResource* Res, TTableJob* Job);
  void PumpMarketHistory(TAVKHistory* Res, TDateTime Date);
  void PumpSecurityHistory(TAVKHistory* Res);

  void OnAvkNewsUpdating(TAVKJob* Job);
  void OnAvkHistoryUpdating(TAVKJob* Job);
  void OnAvkListingUpdating(TAVKJob* Job);
  void OnAvkSecsUpdating(TAVKJob* Job);
  void OnAvkTradesUpdating(TAVKJob* Job);
  void OnAvkQuotesUpdating(TAVKJob* Job);
  void OnAvkTurnoversUpdating(TAVKJob* Job);
  void OnAvkCandlesUpdating(TAVKJob* Job);
  // The market-book job's completion: the descriptions go to the builder's field options.
  void OnNewMarketBook(TAVKJob* Job);

  // The jobs each kind queues, with the kind's completion.
  std::unique_ptr<JGetSecs> SecsJob(TAVKSecs* Res, bool Static);
  std::unique_ptr<JGetTrades> TradesJob(TAVKTrades* Res);
  std::unique_ptr<JGetQuotes> QuotesJob(TAVKQuotes* Res);
  std::unique_ptr<JGetTurnover> TurnoverJob(TAVKTurnover* Res);
  std::unique_ptr<JGetHistDates> HistDatesJob(TAVKHistory* Res);
  std::unique_ptr<JGetHistory> HistoryJob(TAVKHistory* Res, TDateTime Date, int32_t Start);
  std::unique_ptr<JGetListing> ListingJob(TAVKListing* Res, int32_t Start);
  std::unique_ptr<TAVKJob> CandlesJob(TAVKCandles* Res);

  TAVKClient& Client() { return fClient; }

private:
  std::string MarketLongName(int32_t MarketId) const;
  void Enqueue(std::unique_ptr<TAVKJob> Job, bool PutFirst = false);
  void RegisterNewResource(TAVKTableResource* Res, IVekBrowseContext* Context, bool WithOnBuilt);
  template <class T> T* Bind(T* Res, IResourceConsumer* Frame, IVekBrowseContext* Context);
  template <class F> void WriteRows(TAVKTableResource* Res, TTableJob* Job, F Write);
  // The job's resource of class R when it is still registered, and the job as kind J.
  template <class R, class J> bool TakeJob(TAVKJob* Job, R*& Res, J*& Kind);
  // The operation's trace line, then an open resource of the class that fits the context, bound.
  template <class T>
  T* FindAndBind(const char* Operation, IResourceConsumer* Frame, IVekBrowseContext* Context);
  // A new resource of the class registered and initiated.
  template <class T, class... A>
  T* CreateResource(IResourceConsumer* Frame, IVekBrowseContext* Context, bool WithOnBuilt, A... Extra);
  void LogQuery(const std::string& Line) { fClient.LogQueryRecord(Line); }
  // The unique-securities table of a resource's market (its engine's), null for none.
  TVekTable* MarketSecUniq(const TAVKBaseResource* Res) const;
  // Completions and built events that do nothing once this object is gone (jobs and resources outlive it).
  TAVKJobDoneEvent Done(void (TAVKResources::*Handler)(TAVKJob*));
  TBuiltEvent Built();

  TAVKClient& fClient;
  TVekStore* fStore;
  TVornaIface* fBuilder;
  std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
};
