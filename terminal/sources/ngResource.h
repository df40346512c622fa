/*
 * Declares the tree of live data sets that windows share: a base with context ids, state flags and
 * a consumer list, a table layer with a store table, sequence number and publishers, and leaves
 * that override kind, interval and matching rules. Windows join through AddConsumer and leave
 * through Release, and a resource talks back to them through the consumer interfaces. Rows travel
 * in TDataContainer objects, which may own their packets. Consumers, publishers, tables and
 * correspondents are plain pointers, so nothing here keeps them alive. The end of a resource is
 * announced through the handler given to SetFreeNotification.
 */
#pragma once
// Resources: the data sets the information service keeps for its windows (securities of a board,
// trades, order books, history, listings, turnover, news, candles), their states, the contexts they
// serve, their refresh intervals, store-table names, consumers and export publishers, candle borders
// and the containers that table jobs fill. Main thread only, except the column structure of a reply
// container, which its worker reads.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/json/SuperObject.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "platform/xml/zrXML.h"
#include "store/values/VekTypes.h"
#include "terminal/charts/wdCandleSource.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/sources/ngJob.h"
#include "terminal/sources/ngResourceInfo.h"

class IVekContext;
class TAVKBaseResource;
class TVekTable;
class TVekParams;

// rtCustom is the base class's answer and also what the manager's lists report while empty, so a
// search by kind has to look at the count first.
enum TResourceType : uint8_t {
  rtNews,
  rtHistory,
  rtListing,
  rtSecs,
  rtTrades,
  rtQuotes,
  rtTurnover,
  rtCandles,
  rtCustom
};
const char* ResourceTypeName(TResourceType Type);

// These are members of a set, not alternatives: a resource can be loaded and updating at the same
// time.
enum TResourceState : uint8_t { brsLoaded, brsUpdating, brsUrgent };
using TResourceStates = TVekSet<TResourceState, uint8_t>;

// Three values, so that "not known yet" stays apart from a definite permission. A new resource
// starts as fsUndefined.
enum TForbiddenState : uint8_t { fsUndefined, fsAllowed, fsForbidden };
const char* ForbiddenStateName(TForbiddenState State);

const char* ChartIntervalName(TChartInterval Interval);
// TIMESTEP 0..9 of a chart window; ciAny for any other value.
TChartInterval cAVKInterval(int TimeStep);
// Days of candle history one request covers.
double TruncationWindow(TChartInterval Interval);

enum TReqNumKind : uint8_t { rnkUnknown, rnkTradeNo, rnkRecNo };

// A window that shows a resource (the data windows implement it; tests use fakes).
class IResourceConsumer {
public:
  virtual ~IResourceConsumer() = default;
  virtual std::string ConsumerCaption() = 0;
  virtual void Display() = 0;
  virtual void SetDelayed(bool Value) = 0;
  virtual void SetForbidden(bool Value) = 0;
  virtual void SetLastUrl(const std::string& Url) = 0;
  virtual void ResourceSwitched() = 0;
  virtual void ClosedByResource() = 0;
};

// History windows.
class IHistoryConsumer : public virtual IResourceConsumer {
public:
  virtual void UpdateEdits(bool DatesChanged) = 0;
};

// Chart windows.
class IChartConsumer : public virtual IResourceConsumer {
public:
  virtual void CandlesEmpty(TEmptyCandles Reason) = 0;
  virtual void BordersLoaded() = 0;
  virtual void ResourceUpdated(bool Force) = 0;
  // The chart control's data replaced by an empty series.
  virtual void ClearChartData() = 0;
};

// What a real-time export publisher is to a resource: only its identity.
class IResourcePublisher {
public:
  virtual ~IResourcePublisher() = default;
};

// A job that belongs to a resource (the table, candle and history jobs).
class IResourceJob {
public:
  virtual ~IResourceJob() = default;
  // A plain pointer that must not be followed once the resource may have been freed. In that case
  // look up JobResId with the manager's ResourceById, which gives null when the resource is gone.
  virtual TAVKBaseResource* JobResource() const = 0;
  // The serial of the job's resource (also after the resource was freed).
  virtual int32_t JobResId() const = 0;
};

// ---- profile intervals
// The information-service intervals of the user's profile, in seconds (off-day too).
struct TUpdateIntervals {
  // All five are seconds, so the off-day default of 600 is ten minutes. The last entry of
  // DelayedTimeoutConstraints is in minutes, and its 10 has to be multiplied by 60 before it is
  // compared with OffdayUpdate.
  int32_t SecsUpdate = 5, TradesUpdate = 5, QuotesUpdate = 5, IntradayUpdate = 20, OffdayUpdate = 600;
};
// Minimums for delayed data: seconds, off-day in minutes.
constexpr int32_t DelayedTimeoutConstraints[5] = {15, 15, 15, 20, 10};
// The profile's intervals; tests and the shell replace the source.
void SetUpdateIntervalsSource(std::function<TUpdateIntervals()> Source);
TUpdateIntervals UpdateIntervals();

// ---- per-type constants
class TResourceCodes {
public:
  TResourceCodes();
  const std::string& Code(TResourceType Type) const;
  const std::string& ImageCode(TResourceType Type) const;
  const std::string& DefaultTitle(TResourceType Type) const;

private:
  std::vector<std::string> fCodes, fImages, fTitles;
};
// Created by wdInfo's initialisation, freed at its finalisation.
TResourceCodes& ResourceCodes();
void CreateResourceCodes();
// FreeResourceManager calls this after deleting the manager, so the codes still exist while the
// last resources are destroyed.
void FreeResourceCodes();

// ---- data containers
class TDataContainer {
public:
  explicit TDataContainer(bool OwnsItems) : fOwnsItems(OwnsItems) {}
  // Clear frees the packets only while the container owns them; otherwise another holder has to
  // free them.
  virtual ~TDataContainer() { Clear(); }
  // Two owning containers with the same pointers would free each packet twice, so copying is ruled
  // out and TakeFrom moves the items instead.
  TDataContainer(const TDataContainer&) = delete;
  TDataContainer& operator=(const TDataContainer&) = delete;
  int Count() const { return int(fItems.size()); }
  // The index is not checked and must lie in 0..Count() - 1; a negative one would turn into a huge
  // size_t.
  TRowPacket* Items(int Index) const { return fItems[size_t(Index)]; }
  // Stores the pointer itself. An owning container will free it, so a packet must not be added
  // twice or sit in two owning containers.
  void Add(TRowPacket* Item) { fItems.push_back(Item); }
  // Frees the items when owned.
  void Clear();
  // Takes the items of Other (which no longer holds them).
  void TakeFrom(TDataContainer& Other);
  bool OwnsItems() const { return fOwnsItems; }
  // The flag covers every item held, also those added before the change. Turning it off leaves
  // their release to someone else.
  void SetOwnsItems(bool v) { fOwnsItems = v; }

private:
  bool fOwnsItems;
  std::vector<TRowPacket*> fItems;
};

class TAVKTableResource;

class TTableDataContainer : public TDataContainer {
public:
  // Reply rows belong to the container from the start, so a reply that is dropped takes its rows
  // with it.
  TTableDataContainer() : TDataContainer(true) {}
  // The table's columns, name to (length << 8 | type); only the resource is kept while it has none.
  void AssignColumnStructure(TAVKTableResource* Res);
  int32_t LengthOf(const std::string& Column);
  TVekDataType TableTypeOf(const std::string& Column);
  bool HasMetaOverride = false;
  int32_t RecsUpdated = 0;
  TDateTime LastUpdate = 0;
  const TStringList& ColumnStructure() const { return fColumnStructure; }

private:
  bool Lookup(const std::string& Column, uint32_t& Packed);
  TStringList fColumnStructure;
  // The low 8 bits of a word hold the type and the bits above them the length. Length 12 with type
  // 3 gives 12 * 256 + 3 = 3075; 3075 >> 8 is 12 again and 3075 & 255 is 3. A type code must
  // therefore stay below 256.
  std::vector<uint32_t> fPacked;
  // Does not keep the resource alive, so while the column structure is still to be taken from it
  // the resource must outlast the container.
  TAVKTableResource* fRes = nullptr;
};

// ---- candles
// TTimedHLOC, the candle record, is the charts' (wdCandleSource.h).

class TCandlesBorder {
public:
  TDateTime DateFrom = 0, DateTo = 0;
  TDateTime OverrideDelta = 0;
  TChartInterval TimeInterval = ciAny;
  TChartInterval TimeIntervalAVK = ciAny;
  bool HasTruncatedData() const;
  TDateTime GetTruncatedDateFrom() const;
  // True as long as TimeIntervalAVK keeps its initial ciAny; storing any concrete interval there
  // makes the border count as not existing.
  bool IsExistingInAvk() const { return TimeIntervalAVK == ciAny; }
};

// ---- resources
class TAVKBaseResource : public IVornaLoggingObject {
public:
  TAVKBaseResource(IVekContext* Context, IResourceConsumer* Cons);
  // When this base destructor runs, the derived parts are already gone: virtual calls reach the
  // base versions and ResType() answers rtCustom. A handler called from here can use the pointer
  // as an identity, but not to find out what kind of resource it was.
  ~TAVKBaseResource() override;
  // The manager and other resources refer to a resource by its address, so a copy would be a
  // stranger to them.
  TAVKBaseResource(const TAVKBaseResource&) = delete;
  TAVKBaseResource& operator=(const TAVKBaseResource&) = delete;

  virtual TResourceType ResType() const { return rtCustom; }
  virtual std::string ClassName() const { return "TAVKBaseResource"; }
  virtual void SetStates(TResourceStates Value);
  virtual void SetForbidden(TForbiddenState Value);
  virtual void SetDelayed(bool Value);
  virtual bool Refreshable() const;
  virtual bool HasTruncatedData() const { return false; }
  virtual bool Lonely() const;
  virtual bool Cacheable() const { return false; }
  virtual std::string MyNameIs() const;
  virtual bool TimeToUpdate(int Second) const;
  virtual bool FitsContext(IVekContext* Context) const;
  virtual std::string Image() const;
  std::string Code() const;

  void AddConsumer(IResourceConsumer* Frame);
  // The list holds plain pointers, so a window has to be released before it is destroyed, or later
  // notices would go to a dead object.
  void Release(IResourceConsumer* Frame);
  void CloseConsumers();
  const std::vector<IResourceConsumer*>& Consumers() const { return fConsumers; }
  void SetLastUrl(const std::string& Url);

  // IVornaLoggingObject
  std::string LogCaption() override;
  void LoggingData(TStrings& Lines) override;
  TVornaLogDataFormat DataFormat() override { return vldfProperties; }
  int MsgType() override { return 0; }
  std::string TypeName() override { return ClassName(); }
  // Reference counting is switched off: with both results fixed at -1, an interface reference
  // neither keeps the resource alive nor frees it. For a registered resource the lifetime belongs
  // to the manager's unique_ptr, so references must be dropped before the resource is deleted.
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }

  TResourceStates States() const { return fStates; }
  bool Urgent() const { return fStates.Contains(brsUrgent); }
  const ISuperObject& MetaDynamic() const { return fDynamic; }
  void SetMetaDynamic(ISuperObject v) { fDynamic = std::move(v); }
  int32_t ResId() const { return fResId; }
  const std::string& BoardIdValue() const { return fBoardId; }
  int32_t BoardGroupIdValue() const { return fBoardGroupId; }
  int32_t MarketIdValue() const { return fMarketId; }
  void SetBoardId(std::string v) { fBoardId = std::move(v); }
  void SetBoardGroupId(int32_t v) { fBoardGroupId = v; }
  void SetMarketId(int32_t v) { fMarketId = v; }
  TDateTime LastUpdated() const { return fLastUpdated; }
  void SetLastUpdated(TDateTime v) { fLastUpdated = v; }
  TAVKBaseResource* Correspondent() const { return fCorrespondent; }
  void SetCorrespondent(TAVKBaseResource* v) { fCorrespondent = v; }
  TVekTable* SecUniq() const { return fSecUniq; }
  void SetSecUniq(TVekTable* v) { fSecUniq = v; }
  TForbiddenState Forbidden() const { return fForbidden; }
  bool Delayed() const { return fDelayed; }
  // The interval in seconds for TimeToUpdate; 0 never.
  virtual int32_t UpdateInterval() const { return 0; }

  // Told by the destructor (the manager takes the resource out of its list).
  static void SetFreeNotification(std::function<void(TAVKBaseResource*)> Handler);

protected:
  bool BaseFits(IVekContext* Context) const;
  TResourceStates fStates;
  // Null until a description has been set. The manager's IsDefectiveResource reports a table
  // resource as defective in that state.
  ISuperObject fDynamic;
  std::vector<IResourceConsumer*> fConsumers;
  // Safer than the address for finding a resource again later, because memory freed by one
  // resource can be reused by the next.
  int32_t fResId = 0;
  std::string fBoardId;
  int32_t fBoardGroupId = 0;
  int32_t fMarketId = 0;
  // Starts at -1.0, below any present-day date, so in a plain comparison a resource without an
  // update ranks as the oldest.
  TDateTime fLastUpdated = -1.0;
  // Not owned, so it has to be cleared or replaced when the other resource goes away.
  TAVKBaseResource* fCorrespondent = nullptr;
  // Optional. When it is set, the manager's SmartResourceTitle looks the security code up in it to
  // show a readable name.
  TVekTable* fSecUniq = nullptr;
  TForbiddenState fForbidden = fsUndefined;
  bool fDelayed = false;
};

using TBuiltEvent = std::function<void(TAVKTableResource*)>;

// Joins two bases: the resource side with its consumers and states, and the narrow read interface
// that table builders and cache tasks use. Several getters below exist just to answer that
// interface from the fields of the base.
class TAVKTableResource : public TAVKBaseResource, public IVornaTableResource {
public:
  TAVKTableResource(IVekContext* Context, IResourceConsumer* Cons);
  ~TAVKTableResource() override;
  std::string ClassName() const override { return "TAVKTableResource"; }
  bool Lonely() const override;
  std::string Image() const override;
  bool FitsContext(IVekContext* Context) const override;
  void LoggingData(TStrings& Lines) override;

  void AddPub(IResourcePublisher* Publisher);
  void ReleasePub(IResourcePublisher* Publisher);
  const std::vector<IResourcePublisher*>& Publishers() const { return fPublishers; }
  virtual void SetSeqNum(int64_t Value) { fSeqNum = Value; }
  virtual int64_t InitialSeqNum() const { return -1; }
  int64_t SeqNum() const { return fSeqNum; }
  // The manager's CanRTDEExport refuses the resource until this is true.
  bool Built() const { return fBuilt; }
  void SetBuilt(bool Value);
  // A negative DataVersion means no demand and gives false. Otherwise the resource is too old when
  // its own version is lower: 5 against a demanded 7 is true, 7 against 7 is false. A new resource
  // holds -1, so even a demand for 0 finds it too old.
  bool TooOldFor(int32_t DataVersion) const { return DataVersion >= 0 && fDataVersion < DataVersion; }
  bool NeedsReplyWithIndex(int32_t Index);
  int32_t LastProcessedQIndex() const { return fLastProcessedQIndex; }

  // IVornaTableResource
  using TAVKBaseResource::LogCaption;
  // The two bases each ask for a LogCaption, one const and one not. This is the const one; the
  // using declaration keeps the other visible, which would otherwise be hidden by this name.
  std::string LogCaption() const override;
  // The class name in front is needed: a bare Code() would call this same override again without
  // end.
  std::string Code() const override { return TAVKBaseResource::Code(); }
  int EngId() const override { return fEngId; }
  int MarketId() const override { return fMarketId; }
  int BoardGroupId() const override { return fBoardGroupId; }
  std::string BoardId() const override { return fBoardId; }
  std::string SecCode() const override { return fSecCode; }
  TVekTable* Table() const override { return fTable; }
  std::string DefaultFields() const override { return fDefaultFields; }
  void SetDefaultFields(const std::string& Value) override { fDefaultFields = Value; }
  TVekTable* CorrTable() const override;
  bool DravResource() const override;

  void SetSecCode(std::string v) { fSecCode = std::move(v); }
  void SetEngId(int32_t v) { fEngId = v; }
  void SetTable(TVekTable* v) { fTable = v; }
  int32_t DataVersion() const { return fDataVersion; }
  void SetDataVersion(int32_t v) { fDataVersion = v; }
  // Optional. Calling an empty std::function throws, so it has to be tested before the call.
  TBuiltEvent OnBuilt;
  TStringList& HiddenFields() { return fHiddenFields; }
  const IRef<IXmlNode>& Initiator() const { return fInitiator; }
  int32_t EmptyReplyCount() const { return fEmptyReplyCount; }
  void SetEmptyReplyCount(int32_t v) { fEmptyReplyCount = v; }
  bool Pseudo() const { return fPseudo; }
  void SetPseudo(bool v) { fPseudo = v; }

protected:
  std::vector<IResourcePublisher*> fPublishers;
  std::string fSecCode;
  int32_t fEngId = 0;
  int64_t fSeqNum = 0;
  bool fBuilt = false;
  TVekTable* fTable = nullptr;
  std::string fDefaultFields;
  int32_t fDataVersion = -1;
  TStringList fHiddenFields;
  IRef<IXmlNode> fInitiator;
  int32_t fLastProcessedQIndex = -1;
  int32_t fEmptyReplyCount = 0;
  bool fPseudo = false;
};

class TAVKNews : public TAVKTableResource {
public:
  TAVKNews(IVekContext* Context, IResourceConsumer* Cons);
  TResourceType ResType() const override { return rtNews; }
  std::string ClassName() const override { return "TAVKNews"; }
  // The argument is not looked at, so one news resource serves windows of every market and board.
  bool FitsContext(IVekContext*) const override { return true; }
  // A fixed minute, as the profile's TUpdateIntervals has no entry for news.
  int32_t UpdateInterval() const override { return 60; }
};

class TAVKHistory : public TAVKTableResource {
public:
  TAVKHistory(IVekContext* Context, IResourceConsumer* Cons);
  TResourceType ResType() const override { return rtHistory; }
  std::string ClassName() const override { return "TAVKHistory"; }
  int32_t UpdateInterval() const override { return 60; }
  void SetDelayed(bool Value) override;
  void LoggingData(TStrings& Lines) override;
  int DatesNum() const { return int(fDates.size()); }
  bool HasDate(TDateTime Date, bool Add);
  void ClearDates() { fDates.clear(); }
  void BordersLoaded(bool DatesChanged);
  // TargetDate starts at -1.0 but the two borders at 0, so each has to be tested against its own
  // unset value.
  TDateTime MinDate = 0, MaxDate = 0, TargetDate = -1.0;

private:
  std::vector<TDateTime> fDates;
};

// Leaves UpdateInterval at the inherited 0, so a listing is not refreshed by the timer.
class TAVKListing : public TAVKTableResource {
public:
  TAVKListing(IVekContext* Context, IResourceConsumer* Cons);
  TResourceType ResType() const override { return rtListing; }
  std::string ClassName() const override { return "TAVKListing"; }
};

// Other resources lean on this one: it holds postponed jobs and lists its dependants. Its
// description comes in two halves, static here and dynamic in the base, and the manager calls it
// defective while either is missing.
class TAVKSecs : public TAVKTableResource {
public:
  TAVKSecs(IVekContext* Context, IResourceConsumer* Cons);
  ~TAVKSecs() override;
  TResourceType ResType() const override { return rtSecs; }
  std::string ClassName() const override { return "TAVKSecs"; }
  int32_t UpdateInterval() const override;
  bool Lonely() const override;
  void SetSeqNum(int64_t Value) override;
  void LoggingData(TStrings& Lines) override;

  // Takes the job over: the caller's pointer is empty afterwards.
  void AddDelayedJob(std::unique_ptr<TAVKJob> Job);
  // The held jobs are freed.
  void CancelDelayedJobs();
  // Frees the held jobs of a resource being freed.
  void DropDelayedJobsOf(TAVKBaseResource* Res);
  // Open to changes, so jobs can be moved out to be run. A moved-from entry stays behind as an
  // empty pointer and must be erased or skipped.
  std::vector<std::unique_ptr<TAVKJob>>& DelayedJobs() { return fDelayedJobs; }
  // Plain pointers. A dependant that is being freed must be taken out with RemoveDependency, or
  // the list would keep a dead address.
  std::vector<TAVKBaseResource*>& Dependencies() { return fDependencies; }
  void RemoveDependency(TAVKBaseResource* Res);
  const ISuperObject& GetIndexedMeta(bool Static) const { return Static ? fStatic : fDynamic; }
  const ISuperObject& MetaStatic() const { return fStatic; }
  void SetMetaStatic(ISuperObject v) { fStatic = std::move(v); }
  void TryRewindSeqNum();
  bool HadSeqNumOverrun() const { return fHadSeqNumOverrun; }
  void SetHadSeqNumOverrun(bool v) { fHadSeqNumOverrun = v; }
  int64_t SeqNumBeforeRewind() const { return fSeqNumBeforeRewind; }
  int32_t MaxDepDV() const { return fMaxDepDV; }
  void SetMaxDepDV(int32_t v) { fMaxDepDV = v; }
  TTableDataContainer& TempTDC() { return fTempTDC; }
  // The "columns" of the static answer whose rows wait in TempTDC.
  ISuperObject TempStaticColumns;

private:
  int32_t fMaxDepDV = -1;
  ISuperObject fStatic;
  // Part of the resource and owner of its packets by default, so rows nobody took are freed
  // together with the resource.
  TTableDataContainer fTempTDC;
  std::vector<std::unique_ptr<TAVKJob>> fDelayedJobs;
  std::vector<TAVKBaseResource*> fDependencies;
  int64_t fSeqNumBeforeRewind = 0;
  bool fHadSeqNumOverrun = false;
};

class TAVKTrades : public TAVKTableResource {
public:
  TAVKTrades(IVekContext* Context, IResourceConsumer* Cons);
  TResourceType ResType() const override { return rtTrades; }
  std::string ClassName() const override { return "TAVKTrades"; }
  int32_t UpdateInterval() const override;
  // Just a running update blocks a refresh; being loaded or urgent does not.
  bool Refreshable() const override { return !fStates.Contains(brsUpdating); }
  bool Cacheable() const override;
  // Trades give 0 where the table layer gives -1, so code that resets a sequence number has to ask
  // the resource instead of using one constant.
  int64_t InitialSeqNum() const override { return 0; }
  TReqNumKind ReqNumKind = rnkUnknown;
};

class TAVKQuotes : public TAVKTableResource {
public:
  TAVKQuotes(IVekContext* Context, IResourceConsumer* Cons, bool CouldBeAuction);
  TResourceType ResType() const override { return rtQuotes; }
  std::string ClassName() const override { return "TAVKQuotes"; }
  int32_t UpdateInterval() const override;
  void SetDelayed(bool Value) override;
  void LoggingData(TStrings& Lines) override;
  bool FindoutAuctionState();
  bool CouldBeAuction() const { return fCouldBeAuction; }
  bool HasAuction() const { return fHasAuction; }
  const Variant& CAPrice() const { return fCAPrice; }
  const Variant& CAVolume() const { return fCAVolume; }

private:
  // Has no setter: whether an auction is possible at all is settled at construction, while
  // fHasAuction starts as false and can change later.
  bool fCouldBeAuction;
  bool fHasAuction = false;
  Variant fCAPrice, fCAVolume;
};

// Belongs to a market or a whole engine, not to a board: the manager's TurnoverName asks for the
// market first and falls back on the engine.
class TAVKTurnover : public TAVKTableResource {
public:
  TAVKTurnover(IVekContext* Context, IResourceConsumer* Cons);
  TResourceType ResType() const override { return rtTurnover; }
  std::string ClassName() const override { return "TAVKTurnover"; }
  int32_t UpdateInterval() const override;
  std::string Image() const override;
  bool FitsContext(IVekContext* Context) const override;
};

// Derives from the base and not from the table layer, so candles have no store table, sequence
// number or publishers. Their data lies in fHLOCs, and a cast to TAVKTableResource gives null.
class TAVKCandles : public TAVKBaseResource {
public:
  TAVKCandles(IVekContext* Context, IResourceConsumer* Cons, TDateTime Till);
  TResourceType ResType() const override { return rtCandles; }
  std::string ClassName() const override { return "TAVKCandles"; }
  int32_t UpdateInterval() const override;
  void SetStates(TResourceStates Value) override;
  bool FitsContext(IVekContext* Context) const override;
  // Both conditions count: 200 candles with TimeInterval still ciAny are not cacheable, nor is a
  // known interval without candles.
  bool Cacheable() const override { return !fHLOCs.empty() && TimeInterval != ciAny; }
  bool HasTruncatedData() const override;
  void LoggingData(TStrings& Lines) override;

  TCandlesBorder* CurrentBorders() const;
  bool HasInterval(TChartInterval Interval) const;
  TChartInterval PrepareTimeIntervalAVK();
  void BordersLoaded();
  void DataUpdated(bool Force);
  void Empty(TEmptyCandles Reason);
  void OverrideCandleTruncation();
  TDateTime DateFrom() const;
  int DataLen() const { return int(fHLOCs.size()); }
  void SetDataLen(int Value);
  std::vector<std::unique_ptr<TCandlesBorder>>& Borders() { return fBorders; }
  TTimedHLOCArray& HLOCs() { return fHLOCs; }
  TChartInterval TimeIntervalAVK() const { return fTimeIntervalAVK; }

  std::string SecCode;
  TChartInterval TimeInterval = ciAny;
  TDateTime DateTo = 0;
  TDateTime TruncatedDateFrom = -1.0;
  // Starts at -1, because 0 is a genuine number of decimals.
  int32_t Decimals = -1;
  bool TradedSec = false;

private:
  // Each border has its own allocation, so a pointer to one stays good when the list grows, but
  // not after its entry is erased.
  std::vector<std::unique_ptr<TCandlesBorder>> fBorders;
  TTimedHLOCArray fHLOCs;
  TChartInterval fTimeIntervalAVK = ciAny;
};

// A market of the other exchange ("vallira", "standard", "options", "skelt").
bool IsDravMarket(int32_t MarketId);
// The security-code part of an image: letters, digits and "_" kept, anything else "_" and its code.
std::string EscapeImageName(const std::string& Name);
