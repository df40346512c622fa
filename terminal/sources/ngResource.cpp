/*
 * Keeps the in-memory market data resources, one object per data set that frames show, and the
 * small tables they depend on. Each resource takes its identity from the parameters of a context,
 * tells by FitsContext whether it can serve another context, and builds a text Image from the same
 * values. Consumers register with it and are called back when its state, delay or permission
 * changes; it does not own them. Dependent resources point at a TAVKSecs through their
 * correspondent link, and both sides cut that link on destruction. Update intervals come from a
 * source function installed from outside, with minimums applied for delayed data.
 */
#include "terminal/sources/ngResource.h"

#include <QChar>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>

#include "grid/action/VekContext.h"
#include "grid/action/VekParams.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "support/locale/Translate.h"
#include "terminal/sources/ngMarketsTree.h"

namespace {

// Incremented before use, so the first resource gets id 1; being atomic, it gives no id twice even
// when resources are created on several threads.
std::atomic<int32_t> gResIdCounter{0};
std::function<TUpdateIntervals()> gIntervals;
std::function<void(TAVKBaseResource*)> gFreeNotification;
TResourceCodes* gCodes = nullptr;

struct TTypeConst {
  const char* Code;
  const char* Title;
  const char* ImageCode;
};
// The rows must stay in TResourceType order, because TResourceCodes indexes them by the enum
// value. The blank last row serves rtCustom and values beyond it.
const TTypeConst cTypes[] = {
    {"News", "Tesk Exchange News", "NEWS"},
    {"History", "Securities History", "HIST"},
    {"Listing", "Non-traded Securities", "NOTS"},
    {"Secs", "Securities", "SECS"},
    {"Trades", "Trades", "TRDS"},
    {"Quotes", "Quotes", "QTS"},
    {"Turnover", "Turnover", "TURN"},
    {"Candels", "Price Changing Chart", "CANS"},
    {"", "", ""},
};

TVekParams* ParamsOf(IVekContext* Context) {
  return Context ? Context->GetParams() : nullptr;
}

// A missing context, parameter list or parameter gives Null, so callers need no checks of their
// own before IntOf or TextOf.
Variant Param(IVekContext* Context, const char* Name) {
  TVekParams* p = ParamsOf(Context);
  return p ? p->Get(Name) : Null();
}

// Unlike Param, this tells an absent parameter from one that is present with a null value.
bool Has(IVekContext* Context, const char* Name) {
  TVekParams* p = ParamsOf(Context);
  return p && p->Find(Name) != nullptr;
}

int32_t IntOf(const Variant& v) {
  return VarIsEmptyOrNull(v) ? 0 : v.AsInteger();
}
std::string TextOf(const Variant& v) {
  return VarIsEmptyOrNull(v) ? std::string() : VarToStr(v);
}

// Variant equality that never raises (a code compared with a number is simply different).
bool SameVar(const Variant& a, const Variant& b) {
  try {
    return a == b;
  } catch (const Exception&) {
    return false;
  }
}

// Interval raised to the delayed minimum; a hand-edited value below 1 counts as 1 s.
int32_t Interval(int32_t Value, bool Delayed, int32_t DelayedMin) {
  // With a delayed minimum of 15, a setting of 5 gives 15 for delayed data and 5 otherwise; a
  // setting of 0 becomes 1 first.
  if (Value < 1) Value = 1;
  return Delayed ? std::max(Value, DelayedMin) : Value;
}

// Erases the pointer from the list without deleting the object; an item that is not in the list
// changes nothing.
template <class T> void Remove(std::vector<T*>& List, T* Item) {
  List.erase(std::remove(List.begin(), List.end(), Item), List.end());
}

std::string Bool(bool v) {
  return TCustomVornaLogger::BoolToStr(v);
}
std::string Int(int64_t v) {
  return std::to_string(v);
}

} // namespace

const char* ResourceTypeName(TResourceType Type) {
  static const char* const n[] = {"rtNews",   "rtHistory",  "rtListing", "rtSecs",  "rtTrades",
                                  "rtQuotes", "rtTurnover", "rtCandles", "rtCustom"};
  return Type <= rtCustom ? n[Type] : "";
}

const char* ForbiddenStateName(TForbiddenState State) {
  static const char* const n[] = {"fsUndefined", "fsAllowed", "fsForbidden"};
  return State <= fsForbidden ? n[State] : "";
}

const char* ChartIntervalName(TChartInterval Interval) {
  static const char* const n[] = {"ciAny",       "ciMinutes",   "ci5Minutes", "ci10Minutes",
                                  "ci15Minutes", "ci30Minutes", "ciHours",    "ciDays",
                                  "ciWeeks",     "ciMonthes",   "ciQuartal"};
  return Interval <= ciQuartal ? n[Interval] : "";
}

// Steps 5 and 6 both mean ciHours, so the mapping cannot be reversed. Step 7 gives ciDays, and a
// step outside 0..9 gives ciAny.
TChartInterval cAVKInterval(int TimeStep) {
  static const TChartInterval m[] = {ciMinutes, ci5Minutes, ci10Minutes, ci15Minutes, ci30Minutes,
                                     ciHours,   ciHours,    ciDays,      ciWeeks,     ciMonthes};
  return TimeStep >= 0 && TimeStep <= 9 ? m[TimeStep] : ciAny;
}

// The longest span, in days as TDateTime counts them, that is shown before candles are cut. The
// default is so long that daily and coarser candles are in practice not cut.
double TruncationWindow(TChartInterval Interval) {
  switch (Interval) {
  case ciAny:
    return 0;
  case ciMinutes:
    return 7;
  case ci5Minutes:
    return 31;
  case ci10Minutes:
    return 61;
  case ci15Minutes:
    return 91.5;
  case ci30Minutes:
    return 183;
  case ciHours:
    return 365;
  default:
    return 3650000;
  }
}

void SetUpdateIntervalsSource(std::function<TUpdateIntervals()> Source) {
  gIntervals = std::move(Source);
}
// Until a source is installed, callers get a default-constructed set of intervals.
TUpdateIntervals UpdateIntervals() {
  return gIntervals ? gIntervals() : TUpdateIntervals{};
}

// The three lists are filled in step, so one index addresses the code, image code and title of the
// same type.
TResourceCodes::TResourceCodes() {
  for (auto& t : cTypes) {
    fCodes.push_back(t.Code);
    fImages.push_back(t.ImageCode);
    fTitles.push_back(t.Title);
  }
}

const std::string& TResourceCodes::Code(TResourceType Type) const {
  // The index is clamped to rtCustom, so an out-of-range type reads the blank last entry instead
  // of running past the list.
  return fCodes[std::min<size_t>(Type, rtCustom)];
}
const std::string& TResourceCodes::ImageCode(TResourceType Type) const {
  return fImages[std::min<size_t>(Type, rtCustom)];
}
const std::string& TResourceCodes::DefaultTitle(TResourceType Type) const {
  return fTitles[std::min<size_t>(Type, rtCustom)];
}

void CreateResourceCodes() {
  if (!gCodes) gCodes = new TResourceCodes;
}
// References obtained from ResourceCodes before this call are dangling after it; the next
// ResourceCodes call builds a new object.
void FreeResourceCodes() {
  delete gCodes;
  gCodes = nullptr;
}
TResourceCodes& ResourceCodes() {
  CreateResourceCodes();
  return *gCodes;
}

// Letters, digits and underscores stay; any other character becomes an underscore and its decimal
// code point. "A.B" turns into "A_46B", since a dot is 46.
std::string EscapeImageName(const std::string& Name) {
  std::string out;
  size_t pos = 0;
  while (pos < Name.size()) {
    size_t start = pos;
    // Moves pos past the whole UTF-8 character, so the bytes from start to pos can be copied
    // unchanged when it is kept.
    char32_t cp = Utf8Next(Name, pos);
    // QChar holds a single UTF-16 unit, so its digit test is asked only for code points below
    // 0x10000.
    bool keep = cp == U'_' || (cp >= U'0' && cp <= U'9') || IsUnicodeLetter(cp) ||
                (cp < 0x10000 && QChar(char16_t(cp)).isDigit());
    if (keep)
      out.append(Name, start, pos - start);
    else
      out += "_" + std::to_string(uint32_t(cp));
  }
  return out;
}

// ---- containers
void TDataContainer::Clear() {
  // Packets are deleted only when the container owns them; the list is emptied in either case.
  if (fOwnsItems)
    for (TRowPacket* p : fItems)
      delete p;
  fItems.clear();
}

// Moves the packet pointers, not the packets. Other must be emptied, or its Clear could delete
// packets that this container now holds. The ownership flags of both stay as they were.
void TDataContainer::TakeFrom(TDataContainer& Other) {
  fItems.insert(fItems.end(), Other.fItems.begin(), Other.fItems.end());
  Other.fItems.clear();
}

// Takes a snapshot of the column names, lengths and types of the resource's table. When the table
// has no columns yet, only the resource is remembered, and TableTypeOf tries again later. A null
// resource or one without a table changes nothing.
void TTableDataContainer::AssignColumnStructure(TAVKTableResource* Res) {
  if (!Res || !Res->Table()) return;
  TVekColumnList* cols = Res->Table()->Columns();
  if (cols->Count() == 0) {
    fRes = Res;
    return;
  }
  HasMetaOverride = Res->Built();
  fColumnStructure.Clear();
  fPacked.clear();
  for (int32_t i = 0; i < cols->Count(); ++i) {
    TVekColumn* c = cols->Items(i);
    uint32_t len = c->Length() < 1 ? 0u : uint32_t(c->Length());
    fColumnStructure.Add(c->Name());
    // The length goes above the low 8 bits and the type into them: length 12 with type 3 is stored
    // as 12 * 256 + 3 = 3075. LengthOf and TableTypeOf unpack it the same way.
    fPacked.push_back((len << 8) | c->DataType());
  }
  // The snapshot is complete, so the resource is no longer needed for a later retry.
  fRes = nullptr;
  Logger().Send(LOG_LEVEL_FILL_DATA, "Table Data Container Assign Column from Resource \"" + Res->Image());
}

// Searches in order and relies on fPacked running parallel to fColumnStructure. Packed is left
// untouched when the column is not found.
bool TTableDataContainer::Lookup(const std::string& Column, uint32_t& Packed) {
  for (int i = 0; i < fColumnStructure.Count(); ++i)
    if (fColumnStructure[i] == Column) {
      Packed = fPacked[size_t(i)];
      return true;
    }
  return false;
}

// INT32_MAX stands for "no known limit", both without a snapshot and for an unknown column. A
// known column whose length was below 1 gives 0. No retry through fRes happens here.
int32_t TTableDataContainer::LengthOf(const std::string& Column) {
  uint32_t p = 0;
  if (fColumnStructure.Count() == 0 || !Lookup(Column, p)) return INT32_MAX;
  return int32_t(p >> 8);
}

// The low byte of the packed value is the type. With an empty snapshot and a remembered resource,
// the snapshot is taken now, as the table may have received its columns meanwhile.
TVekDataType TTableDataContainer::TableTypeOf(const std::string& Column) {
  if (fColumnStructure.Count() == 0 && fRes) {
    // Kept in a local because AssignColumnStructure itself changes fRes.
    TAVKTableResource* r = fRes;
    AssignColumnStructure(r);
    uint32_t p = 0;
    TVekDataType t = Lookup(Column, p) ? TVekDataType(p & 0xFF) : dtUnknown;
    // A failed lookup drops the resource, even if AssignColumnStructure has just remembered it
    // again, so the retry is not repeated until the next assignment.
    if (t == dtUnknown) fRes = nullptr;
    return t;
  }
  uint32_t p = 0;
  return Lookup(Column, p) ? TVekDataType(p & 0xFF) : dtUnknown;
}

// ---- candle borders
bool TCandlesBorder::HasTruncatedData() const {
  // OverrideDelta widens the window. For ci10Minutes the window is 61 days, so a span of 100 days
  // is truncated; with a delta of 61 the limit is 122 and it no longer is.
  return TimeInterval != ciAny && DateTo - DateFrom > TruncationWindow(TimeInterval) + OverrideDelta;
}

TDateTime TCandlesBorder::GetTruncatedDateFrom() const {
  if (!HasTruncatedData()) return DateFrom;
  // Rounding down moves the start to midnight. For ci10Minutes without a delta, 45000.5 - 61 =
  // 44939.5 gives 44939.
  return std::floor(DateTo - TruncationWindow(TimeInterval) - OverrideDelta);
}

// ---- base resource
TAVKBaseResource::TAVKBaseResource(IVekContext* Context, IResourceConsumer* Cons) {
  Logger().Send(LOG_LEVEL_TRACE, "TAVKBaseResource.Create");
  // A new resource counts as being updated, so Refreshable stays false until it has been loaded
  // and the updating state is gone.
  fStates = {brsUpdating};
  fResId = ++gResIdCounter;
  AddConsumer(Cons);
  if (TVekParams* p = ParamsOf(Context); p && p->Find("%URGENT%")) {
    fStates.Include(brsUrgent);
    // The marker works once: it is taken out of the caller's parameters, so another resource
    // created from the same context does not become urgent too.
    p->Delete("%URGENT%");
  }
}

TAVKBaseResource::~TAVKBaseResource() {
  // out of the manager first, so that jobs freed below find their resource gone
  if (gFreeNotification) gFreeNotification(this);
  // The correspondent must forget this resource, or its dependency list and delayed jobs would go
  // on referring to a destroyed object.
  if (auto* secs = dynamic_cast<TAVKSecs*>(fCorrespondent)) secs->RemoveDependency(this);
}

void TAVKBaseResource::SetFreeNotification(std::function<void(TAVKBaseResource*)> Handler) {
  gFreeNotification = std::move(Handler);
}

std::string TAVKBaseResource::Code() const {
  return ResourceCodes().Code(ResType());
}

void TAVKBaseResource::SetStates(TResourceStates Value) {
  fStates = Value;
}

// The first decision is final: once the state has left fsUndefined, later calls are ignored.
// Consumers get true for fsForbidden and false for fsAllowed.
void TAVKBaseResource::SetForbidden(TForbiddenState Value) {
  if (fForbidden != fsUndefined || Value == fForbidden) return;
  fForbidden = Value;
  // The loop runs over a copy, because a consumer may add or release itself during the call and so
  // change fConsumers. The other notification loops do the same.
  for (IResourceConsumer* c : std::vector<IResourceConsumer*>(fConsumers))
    c->SetForbidden(Value == fsForbidden);
  if (Value == fsForbidden) fStates.Exclude(brsUrgent);
}

// Consumers hear only of a real change. TAVKHistory and TAVKQuotes have versions of their own that
// store the flag and notify nobody.
void TAVKBaseResource::SetDelayed(bool Value) {
  if (fDelayed == Value) return;
  fDelayed = Value;
  for (IResourceConsumer* c : std::vector<IResourceConsumer*>(fConsumers))
    c->SetDelayed(Value);
}

bool TAVKBaseResource::Refreshable() const {
  return fStates.Contains(brsLoaded) && !fStates.Contains(brsUpdating);
}

bool TAVKBaseResource::Lonely() const {
  return fConsumers.empty();
}

std::string TAVKBaseResource::MyNameIs() const {
  return Translator().Translate("AvkConst", ClassName(), ResourceCodes().DefaultTitle(ResType()));
}

// With an interval of 15 this is true at seconds 0, 15, 30 and so on. An interval of 0 switches
// periodic updating off and also keeps the remainder from dividing by zero.
bool TAVKBaseResource::TimeToUpdate(int Second) const {
  int32_t i = UpdateInterval();
  return i > 0 && Second % i == 0;
}

// Market and board must match. The board group is compared only when the context gives a positive
// one, so a context without a group fits a resource of any group.
bool TAVKBaseResource::BaseFits(IVekContext* Context) const {
  if (!SameVar(Param(Context, "MARKETID"), Variant(fMarketId)) ||
      !SameVar(Param(Context, "BOARDID"), Variant(fBoardId)))
    return false;
  if (Has(Context, "BGROUPID")) {
    Variant g = Param(Context, "BGROUPID");
    try {
      if (!VarIsEmptyOrNull(g) && g.AsInteger() > 0 && !SameVar(g, Variant(fBoardGroupId))) return false;
    } catch (const Exception&) {
      // A group that cannot be read as a number means no match, not an error for the caller.
      return false;
    }
  }
  return true;
}

bool TAVKBaseResource::FitsContext(IVekContext* Context) const {
  return BaseFits(Context);
}

// For image code SECS, board "ABC", market 5 and group 7 the result is "R_SECS_ABC5_7"; without a
// positive group the last part is left out.
std::string TAVKBaseResource::Image() const {
  std::string s = Format("R_%s_%s%d", {ResourceCodes().ImageCode(ResType()), fBoardId, fMarketId});
  if (fBoardGroupId > 0) s += "_" + std::to_string(fBoardGroupId);
  return s;
}

// Null and repeated registrations are ignored, so a single Release is enough however often a frame
// was added.
void TAVKBaseResource::AddConsumer(IResourceConsumer* Frame) {
  if (Frame && std::find(fConsumers.begin(), fConsumers.end(), Frame) == fConsumers.end())
    fConsumers.push_back(Frame);
}

void TAVKBaseResource::Release(IResourceConsumer* Frame) {
  Remove(fConsumers, Frame);
}

// Goes from the newest consumer to the oldest, over a copy, since a closing consumer may release
// itself from the list.
void TAVKBaseResource::CloseConsumers() {
  std::vector<IResourceConsumer*> list(fConsumers);
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    (*it)->ClosedByResource();
}

void TAVKBaseResource::SetLastUrl(const std::string& Url) {
  for (IResourceConsumer* c : std::vector<IResourceConsumer*>(fConsumers))
    c->SetLastUrl(Url);
}

std::string TAVKBaseResource::LogCaption() {
  return Format("%s (%s)", {MyNameIs(), Image()});
}

void TAVKBaseResource::LoggingData(TStrings& L) {
  L.Add("Name=" + MyNameIs());
  L.Add("Type Name=" + ClassName());
  L.Add("Image=" + Image());
  L.Add(std::string("Resource Type=") + ResourceTypeName(ResType()));
  L.Add("Resource Id=" + Int(fResId));
  L.Add("Params=");
  L.Add("  Board Id=" + fBoardId);
  L.Add("  Board Group Id=" + Int(fBoardGroupId));
  L.Add("  Market Id=" + Int(fMarketId));
  L.Add("Meta Dinamic Init=" + Bool(bool(fDynamic)));
  L.Add("Last Update=" + TCustomVornaLogger::DateTimeToStr(fLastUpdated));
  L.Add("Diaplay Frames Count=" + Int(int64_t(fConsumers.size())));
  L.Add("SecDisplayFrames(Consumers)=");
  for (IResourceConsumer* c : fConsumers)
    L.Add("  DiaplayFrame=" + c->ConsumerCaption());
  L.Add(std::string("SecUniq Table Name=") + (fSecUniq ? fSecUniq->Name() : std::string()));
  L.Add("SecResource(Correspondent)=");
  // The cast gives null for a missing correspondent and for one that is not a TAVKSecs; both are
  // logged with an empty table name.
  auto* secs = dynamic_cast<TAVKSecs*>(fCorrespondent);
  if (!secs) {
    L.Add("Sec Table Name=");
  } else {
    L.Add("  SecResource=" + secs->TAVKBaseResource::LogCaption());
    L.Add(std::string("  SecTableName=") + (secs->Table() ? secs->Table()->Name() : std::string()));
  }
  L.Add(std::string("Forbidden=") + ForbiddenStateName(fForbidden));
  L.Add("Delayed=" + Bool(fDelayed));
  L.Add("User opend=" + Bool(Urgent()));
  L.Add("Refreshable=" + Bool(Refreshable()));
  L.Add("Has Truncated Data=" + Bool(HasTruncatedData()));
  L.Add("Lonely=" + Bool(Lonely()));
  L.Add("Cacheable=" + Bool(Cacheable()));
}

// ---- table resource
TAVKTableResource::TAVKTableResource(IVekContext* Context, IResourceConsumer* Cons)
    : TAVKBaseResource(Context, Cons), fInitiator(CreateXmlElement("Initiator")) {}

TAVKTableResource::~TAVKTableResource() = default;

std::string TAVKTableResource::LogCaption() const {
  // The base method is not const, hence the cast; it only calls the const MyNameIs and Image, so
  // the object is not changed.
  return const_cast<TAVKTableResource*>(this)->TAVKBaseResource::LogCaption();
}

// Publishers keep a table resource in use just as consumers do.
bool TAVKTableResource::Lonely() const {
  return TAVKBaseResource::Lonely() && fPublishers.empty();
}

std::string TAVKTableResource::Image() const {
  std::string s = TAVKBaseResource::Image();
  if (fSecCode.empty()) return s;
  // The whole name is escaped, not only the security code: "R_TRDS_ABC5_X-1" becomes
  // "R_TRDS_ABC5_X_451", as a hyphen is 45. Without a security code the base name is returned
  // unescaped.
  return EscapeImageName(s + "_" + fSecCode);
}

bool TAVKTableResource::FitsContext(IVekContext* Context) const {
  // An absent SECCODE reads as empty text, so such a context fits only a resource that has no
  // security code.
  return BaseFits(Context) && TextOf(Param(Context, "SECCODE")) == fSecCode;
}

void TAVKTableResource::AddPub(IResourcePublisher* Publisher) {
  if (Publisher && std::find(fPublishers.begin(), fPublishers.end(), Publisher) == fPublishers.end())
    fPublishers.push_back(Publisher);
}

void TAVKTableResource::ReleasePub(IResourcePublisher* Publisher) {
  Remove(fPublishers, Publisher);
}

// Only the step from false to true has effects; setting true again does nothing more. Setting
// false first arms it for another round.
void TAVKTableResource::SetBuilt(bool Value) {
  bool first = Value && !fBuilt;
  fBuilt = Value;
  if (!first) return;
  fStates.Exclude(brsUrgent);
  // The handler runs before the consumers display, so whatever it prepares is in place when they
  // draw.
  if (OnBuilt) OnBuilt(this);
  for (IResourceConsumer* c : std::vector<IResourceConsumer*>(fConsumers))
    c->Display();
}

// Not a plain question: an accepted index is remembered. After 7, a reply with 6 is refused and
// another 7 is accepted. A negative index is accepted when the last one was positive, and then
// resets the mark, so after -1 a reply with 3 passes.
bool TAVKTableResource::NeedsReplyWithIndex(int32_t Index) {
  bool wanted = Index >= fLastProcessedQIndex || (Index < 0 && fLastProcessedQIndex > 0);
  if (wanted) fLastProcessedQIndex = Index;
  return wanted;
}

TVekTable* TAVKTableResource::CorrTable() const {
  auto* t = dynamic_cast<TAVKTableResource*>(fCorrespondent);
  return t ? t->Table() : nullptr;
}

bool TAVKTableResource::DravResource() const {
  return IsDravMarket(fMarketId);
}

// Decided by the market's name in the tree, in any letter case. Without a tree, or for an unknown
// market id, the answer is false.
bool IsDravMarket(int32_t MarketId) {
  IRef<IVornaMarketsTree> tree = MarketsTree();
  TMarketEntity* m = tree ? tree->MarketById(MarketId) : nullptr;
  if (!m) return false;
  std::string n = LowerCase(m->Name);
  return n == "vallira" || n == "standard" || n == "options" || n == "skelt";
}

void TAVKTableResource::LoggingData(TStrings& L) {
  TAVKBaseResource::LoggingData(L);
  L.Add("Sec Code=" + fSecCode);
  L.Add(std::string("Table Name=") + (fTable ? fTable->Name() : std::string()));
  L.Add("Built=" + Bool(fBuilt));
  L.Add("Pseudo=" + Bool(fPseudo));
  L.Add("Engine Id=" + Int(fEngId));
  L.Add("Default Fields=" + fDefaultFields);
  L.Add("HiddenFields=");
  for (int i = 0; i < fHiddenFields.Count(); ++i)
    L.Add("  =" + fHiddenFields[i]);
  L.Add("Seq Num=" + Int(fSeqNum));
  L.Add("Data Version=" + Int(fDataVersion));
  L.Add("OnBuilt Init=" + Bool(bool(OnBuilt)));
  L.Add("Initiator Init=" + Bool(bool(fInitiator)));
  L.Add("Empty Reply Count=" + Int(fEmptyReplyCount));
}

// ---- kinds
TAVKNews::TAVKNews(IVekContext* Context, IResourceConsumer* Cons) : TAVKTableResource(Context, Cons) {}

TAVKHistory::TAVKHistory(IVekContext* Context, IResourceConsumer* Cons) : TAVKTableResource(Context, Cons) {
  fMarketId = IntOf(Param(Context, "MARKETID"));
  fSecCode = TextOf(Param(Context, "SECCODE"));
  fBoardId = TextOf(Param(Context, "BOARDID"));
  // A null or absent group leaves the member's initial value in place.
  if (Variant g = Param(Context, "BGROUPID"); !VarIsEmptyOrNull(g)) fBoardGroupId = g.AsInteger();
}

void TAVKHistory::SetDelayed(bool Value) {
  fDelayed = Value;
}

// Two uses in one: with Add the date is appended without a check for duplicates; otherwise the
// stored dates are searched by day, so 45000.25 matches 45000.75.
bool TAVKHistory::HasDate(TDateTime Date, bool Add) {
  if (Add) {
    fDates.push_back(Date);
    return true;
  }
  return std::any_of(fDates.begin(), fDates.end(), [&](TDateTime d) { return DateOf(d) == DateOf(Date); });
}

// Each consumer of a history must implement IHistoryConsumer. The first that does not raises an
// exception, and those after it are not updated.
void TAVKHistory::BordersLoaded(bool DatesChanged) {
  for (IResourceConsumer* c : std::vector<IResourceConsumer*>(fConsumers)) {
    auto* h = dynamic_cast<IHistoryConsumer*>(c);
    if (!h) throw EInvalidCast("Invalid class typecast");
    h->UpdateEdits(DatesChanged);
  }
}

void TAVKHistory::LoggingData(TStrings& L) {
  TAVKTableResource::LoggingData(L);
  L.Add("Min Date=" + TCustomVornaLogger::DateTimeToStr(MinDate));
  L.Add("Max Date=" + TCustomVornaLogger::DateTimeToStr(MaxDate));
  L.Add("Target Date=" + TCustomVornaLogger::DateTimeToStr(TargetDate));
}

namespace {
void BoardAndGroup(TAVKBaseResource& r, IVekContext* Context) {
  r.SetMarketId(IntOf(Param(Context, "MARKETID")));
  r.SetBoardId(TextOf(Param(Context, "BOARDID")));
  if (Variant g = Param(Context, "BGROUPID"); !VarIsEmptyOrNull(g)) r.SetBoardGroupId(g.AsInteger());
}
} // namespace

TAVKListing::TAVKListing(IVekContext* Context, IResourceConsumer* Cons) : TAVKTableResource(Context, Cons) {
  BoardAndGroup(*this, Context);
}

TAVKSecs::TAVKSecs(IVekContext* Context, IResourceConsumer* Cons) : TAVKTableResource(Context, Cons) {
  BoardAndGroup(*this, Context);
  fSeqNum = -1;
}

// The delayed jobs go first, while the dependency list is still whole. A dependant is unlinked
// only if it still points here, so one that was given another correspondent keeps it.
TAVKSecs::~TAVKSecs() {
  fDelayedJobs.clear();
  // every dependant forgets us, even when one of them fails
  for (TAVKBaseResource* d : std::vector<TAVKBaseResource*>(fDependencies))
    if (d && d->Correspondent() == this) d->SetCorrespondent(nullptr);
  fDependencies.clear();
}

int32_t TAVKSecs::UpdateInterval() const {
  return Interval(UpdateIntervals().SecsUpdate, fDelayed, DelayedTimeoutConstraints[0]);
}

// An auction-capable quotes resource reads its closing auction values from this table, so the
// table counts as used as long as such a dependant has users, even with no frame of its own.
bool TAVKSecs::Lonely() const {
  if (!TAVKTableResource::Lonely()) return false;
  for (TAVKBaseResource* d : fDependencies) {
    auto* q = dynamic_cast<TAVKQuotes*>(d);
    if (q && q->CouldBeAuction() && !q->Lonely()) return false;
  }
  return true;
}

// Detects that numbering started anew after a rewind. If TryRewindSeqNum saved 500 and the next
// number is 20, the overrun flag is set and the saved value cleared; with 510 the flag is left
// alone.
void TAVKSecs::SetSeqNum(int64_t Value) {
  if (Value == fSeqNum) return;
  if (fSeqNumBeforeRewind > 0 && Value < fSeqNumBeforeRewind) {
    fHadSeqNumOverrun = true;
    fSeqNumBeforeRewind = 0;
  }
  fSeqNum = Value;
}

// Sets the number back to the initial -1 and remembers where it stood. The empty reply count
// restarts even when there is nothing to rewind.
void TAVKSecs::TryRewindSeqNum() {
  fEmptyReplyCount = 0;
  if (fSeqNum > 0) {
    fSeqNumBeforeRewind = fSeqNum;
    // Written directly: SetSeqNum would compare -1 with the value just saved and report an overrun
    // at once.
    fSeqNum = -1;
  }
}

// The list owns the jobs, so cancelling or dropping them destroys them.
void TAVKSecs::AddDelayedJob(std::unique_ptr<TAVKJob> Job) {
  if (Job) fDelayedJobs.push_back(std::move(Job));
}

void TAVKSecs::CancelDelayedJobs() {
  fDelayedJobs.clear();
}

// Jobs are matched by resource id, and those that do not implement IResourceJob stay. Res must not
// be null.
void TAVKSecs::DropDelayedJobsOf(TAVKBaseResource* Res) {
  std::erase_if(fDelayedJobs, [&](const std::unique_ptr<TAVKJob>& j) {
    auto* rj = dynamic_cast<IResourceJob*>(j.get());
    return rj && rj->JobResId() == Res->ResId();
  });
}

// Also called from the base destructor, when the derived part of Res is already gone, so only its
// base data, such as the id, may be used here.
void TAVKSecs::RemoveDependency(TAVKBaseResource* Res) {
  DropDelayedJobsOf(Res);
  Remove(fDependencies, Res);
}

void TAVKSecs::LoggingData(TStrings& L) {
  TAVKTableResource::LoggingData(L);
  L.Add("Max Dep Data Version=" + Int(fMaxDepDV));
  L.Add("Meta Static Init=" + Bool(bool(fStatic)));
  L.Add("Delayed Jobs Count=" + Int(int64_t(fDelayedJobs.size())));
  L.Add("Dependencies Count=" + Int(int64_t(fDependencies.size())));
  L.Add("HadSeqNumOverrun=" + Bool(fHadSeqNumOverrun));
}

TAVKTrades::TAVKTrades(IVekContext* Context, IResourceConsumer* Cons) : TAVKTableResource(Context, Cons) {
  fSeqNum = 0;
  fMarketId = IntOf(Param(Context, "MARKETID"));
  fBoardId = TextOf(Param(Context, "BOARDID"));
  fSecCode = TextOf(Param(Context, "SECCODE"));
  fBoardGroupId = IntOf(Param(Context, "BGROUPID"));
  // The default request kind remains unless the context names one.
  if (Has(Context, "$REQ_NUM_KIND")) ReqNumKind = TReqNumKind(IntOf(Param(Context, "$REQ_NUM_KIND")));
}

int32_t TAVKTrades::UpdateInterval() const {
  return Interval(UpdateIntervals().TradesUpdate, fDelayed, DelayedTimeoutConstraints[1]);
}

// Worth keeping only when built and holding at least one record.
bool TAVKTrades::Cacheable() const {
  return fBuilt && fTable && fTable->Records()->Count() > 0;
}

TAVKQuotes::TAVKQuotes(IVekContext* Context, IResourceConsumer* Cons, bool CouldBeAuction)
    : TAVKTableResource(Context, Cons), fCouldBeAuction(CouldBeAuction) {
  fSeqNum = -1;
  fMarketId = IntOf(Param(Context, "MARKETID"));
  fBoardId = TextOf(Param(Context, "BOARDID"));
  fSecCode = TextOf(Param(Context, "SECCODE"));
}

int32_t TAVKQuotes::UpdateInterval() const {
  return Interval(UpdateIntervals().QuotesUpdate, fDelayed, DelayedTimeoutConstraints[2]);
}

void TAVKQuotes::SetDelayed(bool Value) {
  fDelayed = Value;
}

// Looks up this security's row in the correspondent's table, stores the closing auction price and
// volume, and reports an auction when the trading status begins with "L". If the table, a column
// or the row is missing, the result is false and the values stored earlier stay.
bool TAVKQuotes::FindoutAuctionState() {
  Logger().Send(LOG_LEVEL_TRACE, "Has Auction \"" + Image() + "\"");
  TVekTable* t = CorrTable();
  if (!t) return false;
  try {
    TVekColumn* price = t->Columns()->Find("CLOSING_AUCTION_PRICE");
    TVekColumn* volume = t->Columns()->Find("CLOSING_AUCTION_VOLUME");
    TVekColumn* status = t->Columns()->Find("TRADINGSTATUS");
    // The row is searched by key below, so a table without a primary key is ruled out first.
    if (!price || !volume || !status || t->PrimaryKey().empty()) return false;
    TVekRecord* row = t->Records()->Find({Variant(fBoardId), Variant(fSecCode)});
    if (!row) return false;
    fCAPrice = row->ValueC(price);
    fCAVolume = row->ValueC(volume);
    std::string s = TextOf(row->ValueC(status));
    fHasAuction = !s.empty() && s[0] == 'L';
    return fHasAuction;
  } catch (const Exception&) {
    return false;
  }
}

void TAVKQuotes::LoggingData(TStrings& L) {
  TAVKTableResource::LoggingData(L);
  L.Add("Could Be Auction=" + Bool(fCouldBeAuction));
  L.Add("CAPrice=" + VarToStrDef(fCAPrice, ""));
  L.Add("CAVolume=" + VarToStrDef(fCAVolume, ""));
}

TAVKTurnover::TAVKTurnover(IVekContext* Context, IResourceConsumer* Cons) : TAVKTableResource(Context, Cons) {
  fSeqNum = 0;
  fEngId = IntOf(Param(Context, "ENGID"));
  fMarketId = IntOf(Param(Context, "MARKETID"));
}

int32_t TAVKTurnover::UpdateInterval() const {
  return Interval(UpdateIntervals().SecsUpdate, fDelayed, DelayedTimeoutConstraints[0]);
}

// Engine 1 with market 5 gives "TURN1_5". A part that is not positive is left out, so without both
// the name is just "TURN".
std::string TAVKTurnover::Image() const {
  std::string s = "TURN";
  if (fEngId > 0) s += std::to_string(fEngId);
  if (fMarketId > 0) s += "_" + std::to_string(fMarketId);
  return s;
}

// Board, group and security play no part: turnover is identified by engine and market alone.
bool TAVKTurnover::FitsContext(IVekContext* Context) const {
  return SameVar(Param(Context, "ENGID"), Variant(fEngId)) &&
         SameVar(Param(Context, "MARKETID"), Variant(fMarketId));
}

// ---- candles
TAVKCandles::TAVKCandles(IVekContext* Context, IResourceConsumer* Cons, TDateTime Till)
    : TAVKBaseResource(Context, Cons) {
  SecCode = TextOf(Param(Context, "SECCODE"));
  fBoardId = TextOf(Param(Context, "BOARDID"));
  fMarketId = IntOf(Param(Context, "MARKETID"));
  fBoardGroupId = IntOf(Param(Context, "BGROUPID"));
  if (Variant d = Param(Context, "DECIMALS"); !VarIsEmptyOrNull(d)) Decimals = d.AsInteger();
  Variant ts = Param(Context, "TIMESTEP");
  // No time step gives ciAny, for which no periodic update and no truncation take place.
  TimeInterval = VarIsEmptyOrNull(ts) ? ciAny : cAVKInterval(ts.AsInteger());
  fTimeIntervalAVK = TimeInterval;
  DateTo = Till;
  Variant traded = Param(Context, "TRADED");
  TradedSec = !VarIsEmptyOrNull(traded) && traded.AsBoolean();
}

// The range checks depend on the order of TChartInterval, from minutes up to months. The delayed
// minimum for daily and longer candles is multiplied by 60, the intraday one is used as it is.
int32_t TAVKCandles::UpdateInterval() const {
  TUpdateIntervals p = UpdateIntervals();
  if (TimeInterval >= ciMinutes && TimeInterval <= ciHours)
    return Interval(p.IntradayUpdate, fDelayed, DelayedTimeoutConstraints[3]);
  if (TimeInterval >= ciDays && TimeInterval <= ciMonthes)
    return Interval(p.OffdayUpdate, fDelayed, DelayedTimeoutConstraints[4] * 60);
  // Reached for ciAny and ciQuartal; TimeToUpdate then stays false.
  return 0;
}

// Consumers display once, when the loaded state first appears. The new states are stored before
// that, so consumers asking in the callback see them.
void TAVKCandles::SetStates(TResourceStates Value) {
  bool newlyLoaded = Value.Contains(brsLoaded) && !fStates.Contains(brsLoaded);
  fStates = Value;
  if (newlyLoaded)
    for (IResourceConsumer* c : std::vector<IResourceConsumer*>(fConsumers))
      c->Display();
}

bool TAVKCandles::FitsContext(IVekContext* Context) const {
  if (!BaseFits(Context) || TextOf(Param(Context, "SECCODE")) != SecCode) return false;
  Variant ts = Param(Context, "TIMESTEP");
  if (VarIsEmptyOrNull(ts)) return false;
  int step = ts.AsInteger();
  // The range is checked first because cAVKInterval turns a bad step into ciAny, which would
  // otherwise match a resource without an interval. Steps 5 and 6 both fit an hourly resource.
  return step >= 0 && step <= 9 && cAVKInterval(step) == TimeInterval;
}

// The pointer belongs to fBorders, so callers must not delete it; null means no borders are held
// for the current interval.
TCandlesBorder* TAVKCandles::CurrentBorders() const {
  for (auto& b : fBorders)
    if (b->TimeInterval == TimeInterval) return b.get();
  return nullptr;
}

bool TAVKCandles::HasInterval(TChartInterval Interval) const {
  return std::any_of(fBorders.begin(), fBorders.end(), [&](auto& b) { return b->TimeInterval == Interval; });
}

bool TAVKCandles::HasTruncatedData() const {
  TCandlesBorder* b = CurrentBorders();
  return Refreshable() && b && b->HasTruncatedData();
}

// Picks the interval to ask the service for: the chosen one if its borders say it exists there,
// otherwise the substitute kept in the borders. Without borders it returns ciAny and leaves the
// stored interval alone.
TChartInterval TAVKCandles::PrepareTimeIntervalAVK() {
  TCandlesBorder* b = CurrentBorders();
  if (!b) return ciAny;
  fTimeIntervalAVK = b->IsExistingInAvk() ? TimeInterval : b->TimeIntervalAVK;
  return fTimeIntervalAVK;
}

namespace {
// Calls f for each consumer, over a copy of the list. One that is not an IChartConsumer raises an
// exception, and the rest are skipped.
template <class F> void ForCharts(const std::vector<IResourceConsumer*>& Consumers, F f) {
  for (IResourceConsumer* c : std::vector<IResourceConsumer*>(Consumers)) {
    auto* chart = dynamic_cast<IChartConsumer*>(c);
    if (!chart) throw EInvalidCast("Invalid class typecast");
    f(*chart);
  }
}
} // namespace

void TAVKCandles::BordersLoaded() {
  // Must come before the callbacks, so that charts reading the service interval get the one that
  // follows from the new borders.
  PrepareTimeIntervalAVK();
  ForCharts(fConsumers, [](IChartConsumer& c) { c.BordersLoaded(); });
}

void TAVKCandles::DataUpdated(bool Force) {
  ForCharts(fConsumers, [&](IChartConsumer& c) { c.ResourceUpdated(Force); });
  // A separate pass: clearing begins only after all charts have been told of the forced update.
  if (Force) ForCharts(fConsumers, [](IChartConsumer& c) { c.ClearChartData(); });
}

void TAVKCandles::Empty(TEmptyCandles Reason) {
  // Assigned directly, not through SetStates, so the charts get CandlesEmpty and no Display. It
  // also ends the updating state, which makes the resource refreshable.
  fStates = {brsLoaded};
  ForCharts(fConsumers, [&](IChartConsumer& c) { c.CandlesEmpty(Reason); });
}

// Each call widens the limit by one more window: for ci10Minutes it goes from 61 to 122 and then
// 183 days. Without current borders nothing happens.
void TAVKCandles::OverrideCandleTruncation() {
  if (TCandlesBorder* b = CurrentBorders()) b->OverrideDelta += TruncationWindow(TimeInterval);
}

// An explicitly set start wins, then the start cut to the window, and without borders 1 January
// 2000.
TDateTime TAVKCandles::DateFrom() const {
  if (TruncatedDateFrom > 0) return TruncatedDateFrom;
  if (TCandlesBorder* b = CurrentBorders()) return b->GetTruncatedDateFrom();
  return EncodeDate(2000, 1, 1);
}

void TAVKCandles::SetDataLen(int Value) {
  // A negative length is ignored. Shrinking drops the candles at the end, growing appends default
  // ones.
  if (Value >= 0) fHLOCs.resize(size_t(Value));
}

void TAVKCandles::LoggingData(TStrings& L) {
  TAVKBaseResource::LoggingData(L);
  L.Add("Sec Code=" + SecCode);
  L.Add(std::string("Time Interval=") + ChartIntervalName(TimeInterval));
  L.Add("DateTo=" + TCustomVornaLogger::DateTimeToStr(DateTo));
  L.Add("TruncatedDateFrom=" + TCustomVornaLogger::DateTimeToStr(TruncatedDateFrom));
  L.Add("DateFrom=" + TCustomVornaLogger::DateTimeToStr(DateFrom()));
  L.Add("Decimals=" + Int(Decimals));
  L.Add("HLOCs Init=" + Bool(!fHLOCs.empty()));
  L.Add("DataLen=" + Int(DataLen()));
  L.Add("Borders Count=" + Int(int64_t(fBorders.size())));
  L.Add("TradedSec=" + Bool(TradedSec));
  L.Add("Has Truncated Data=" + Bool(HasTruncatedData()));
}
