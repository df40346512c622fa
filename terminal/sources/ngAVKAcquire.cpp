// Acquisition: a window's context becomes a fitting open resource or a new one.
#include <algorithm>

#include "grid/action/VekParams.h"
#include "platform/rtl/RtlString.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/sources/ngAVKResources.h"
#include "terminal/sources/ngMarketbook.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngStorage.h"

namespace {

// Reads one parameter by name. A null context or one without a parameter list gives Null, so
// callers need no checks of their own before passing the result to Int or Text.
Variant P(IVekContext* C, const char* Name) {
  return C && C->GetParams() ? C->GetParams()->Get(Name) : Null();
}

std::string Text(const Variant& v) {
  return VarIsEmptyOrNull(v) ? std::string() : VarToStr(v);
}

// Null, Empty and values whose conversion throws an Exception all come back as 0, so a caller
// cannot tell a missing id from a real 0. The acquisition code treats 0 as "no id".
int32_t Int(const Variant& v) {
  try {
    return VarIsEmptyOrNull(v) ? 0 : v.AsInteger();
  } catch (const Exception&) {
    return 0;
  }
}

// Whether the market has exactly one traded group and the group exactly one traded board.
bool LoneBoard(TMarketEntity* Group) {
  // A null group or a group without a parent market gives false. Both counts must be exactly 1: a
  // market with one traded group that holds two traded boards does not qualify.
  TMarketEntity* market = Group ? Group->Parent : nullptr;
  return market && market->TradedCount() == 1 && Group->TradedCount() == 1;
}

} // namespace

TAVKResources::TAVKResources(TAVKClient& Client, TVekStore* Store, TVornaIface* Builder)
    : fClient(Client), fStore(Store), fBuilder(Builder) {
  CreateResourceManager();
  // The list is positional: the client calls the entries in this order. Each lambda holds a raw
  // this, which is why the destructor clears the list.
  fClient.TimedUpdates = {[this](int s) { UpdateNews(s); },      [this](int s) { UpdateHistory(s); },
                          [this](int s) { UpdateSecs(s); },      [this](int s) { CheckSecsHealth(s); },
                          [this](int s) { UpdateTrades(s); },    [this](int s) { UpdateQuotes(s); },
                          [this](int s) { UpdateTornovers(s); }, [this](int s) { UpdateCandles(s); }};
  // The query log hook is static, shared by the table jobs of the whole process, so the latest
  // TAVKResources constructed supplies it and the destructor resets it.
  TTableJob::SetQueryLog([this](const std::string& l) { LogQuery(l); });
  // the market-book step of the queue: a table job of a market without column descriptions asks for them
  fClient.Preproc().NeedsMarketBook = [this](TAVKJob& Job) {
    // Jobs that are not resource jobs, or whose resource is not a table resource, leave r null and
    // never wait for a market book. Without a builder there is nowhere to keep the columns, so the
    // answer is false as well.
    auto* rj = dynamic_cast<IResourceJob*>(&Job);
    auto* r = rj ? dynamic_cast<TAVKTableResource*>(rj->JobResource()) : nullptr;
    return fBuilder && r && !fBuilder->MBS().GetFieldMap(*r);
  };
  fClient.Preproc().OnNewMarketBook = Done(&TAVKResources::OnNewMarketBook);
}

void TAVKResources::OnNewMarketBook(TAVKJob* Job) {
  auto* book = dynamic_cast<JGetMarketBook*>(Job);
  TAVKTableResource* r = book ? book->Resource() : nullptr;
  if (!r || !fBuilder) return;
  TResourceFieldMap* map = fBuilder->MBS().EnsureFieldMap(*r);
  map->AppendGroup(book->GroupArray());
  // The defaults are filled in only while the resource has none, so a list set earlier survives
  // the arrival of a market book.
  if (r->DefaultFields().empty()) r->SetDefaultFields(map->DefaultListText());
}

// Wraps a member handler as a job completion that may outlive this object. The lambda keeps only a
// weak reference to fAlive and tests it before touching this, so a late completion does nothing.
// The test does not keep the object alive during the call; it relies on completion and destruction
// happening on the same thread.
TAVKJobDoneEvent TAVKResources::Done(void (TAVKResources::*Handler)(TAVKJob*)) {
  std::weak_ptr<bool> alive = fAlive;
  return [this, alive, Handler](TAVKJob* j) {
    if (!alive.expired()) (this->*Handler)(j);
  };
}

// The same guard as in Done, for the event a table resource raises when it has been built.
TBuiltEvent TAVKResources::Built() {
  std::weak_ptr<bool> alive = fAlive;
  return [this, alive](TAVKTableResource* r) {
    if (!alive.expired()) ResourceBuilt(r);
  };
}

void TAVKResources::ResourceBuilt(TAVKTableResource* Res) {
  Logger().Send(LOG_LEVEL_TRACE, "Resource Built \"" + Res->MyNameIs() + "\"");
  // A defective resource is neither offered to the real-time export nor given a new caption.
  if (IsDefectiveResource(Res, true)) return;
  const std::string title = ResourceManager().SmartResourceTitle(Res);
  fClient.Owner().AddRTDEDataSource(Res, title);
  if (Res->Table()) Res->Table()->SetCaption(title);
}

TAVKResources::~TAVKResources() {
  // These callbacks capture this without the fAlive guard, or are held by the client, which can
  // outlive this object, so they are taken back here. Jobs still under way are covered by the
  // guard in Done.
  fClient.TimedUpdates.clear();
  fClient.Preproc().NeedsMarketBook = {};
  fClient.Preproc().OnNewMarketBook = {};
  TTableJob::SetQueryLog({});
}

std::string TAVKResources::MarketLongName(int32_t MarketId) const {
  IRef<IVornaMarketsTree> tree = MarketsTree();
  return tree ? tree->MarketLongName(MarketId, false) : std::string();
}

void TAVKResources::Enqueue(std::unique_ptr<TAVKJob> Job, bool PutFirst) {
  // A null job is accepted and dropped, so job factories such as CandlesJob may return nothing and
  // their callers need not check.
  if (!Job) return;
  // A set hook replaces the client's queue entirely; the job then does not reach EnqueueJob from
  // here.
  if (EnqueueHook)
    EnqueueHook(std::move(Job), PutFirst);
  else
    fClient.EnqueueJob(std::move(Job), PutFirst);
}

template <class T> T* TAVKResources::Bind(T* Res, IResourceConsumer* Frame, IVekBrowseContext* Context) {
  // The window's context gets the table before the window joins as a consumer, so an update caused
  // by Settle finds the context already pointing at the right table.
  if (Context) Context->SetTable(Res->Table());
  Settle(Res, Frame);
  return Res;
}

void TAVKResources::Settle(TAVKBaseResource* Res, IResourceConsumer* Frame) {
  // Lonely must be asked before AddConsumer, because the answer has to describe the resource as it
  // was before this window joined. A lonely resource is brought up to date first.
  if (Res->Lonely()) DoUpdateResource(Res, true);
  Res->AddConsumer(Frame);
}

bool TAVKResources::IsDefectiveResource(TAVKTableResource* Res, bool Silent) {
  return ResourceManager().IsDefectiveResource(Res, Silent);
}

void TAVKResources::DeleteResource(TAVKBaseResource* Res) {
  // A pointer the manager does not know is ignored, so a second delete of the same resource has no
  // effect.
  if (!Res || !ResourceManager().IsRegistered(Res)) return;
  Res->CloseConsumers();
  if (auto* s = dynamic_cast<TAVKSecs*>(Res)) s->CancelDelayedJobs();
  // Unregistering comes last because the manager took ownership in RegisterResource; Res must not
  // be used after this call.
  ResourceManager().UnregisterResource(Res);
}

void TAVKResources::Initiate(TAVKTableResource* Res, IVekBrowseContext* Context) {
  InitiateTableResource(fStore, Res, Context);
}

// Gives the resource its store table and records the context in the resource's Initiator element.
// Context may be null, in which case only the table is set; hidden fields and the context's own
// table are handled only for a browse context.
void InitiateTableResource(TVekStore* Store, TAVKTableResource* Res, IVekContext* Context) {
  auto* browse = dynamic_cast<IVekBrowseContext*>(Context);
  if (TStringList* hidden = browse ? browse->GetHiddenFields() : nullptr) Res->HiddenFields().Assign(*hidden);
  std::string name = Res->Image();
  TVekTable* t = Store ? Store->FindTable(name) : nullptr;
  // Tables are found by the resource's Image, so a table left under the same name is reused. Its
  // primary key and rows are dropped so that nothing from the former resource shows; its caption
  // stays until ResourceBuilt sets it.
  if (t) {
    t->SetPrimaryKey("");
    t->Clear();
  } else if (Store) {
    t = new TVekTable(name);
    Store->AddTable(t);
    t->SetCaption(ResourceManager().SmartResourceTitle(Res));
  }
  Res->SetTable(t);
  if (browse) browse->SetTable(t);
  if (!Context) return;
  Res->Initiator()->SetAttr("Name", Context->GetCode());
  IRef<IXmlElement> params = Res->Initiator()->EnsureChild("Params");
  // Params is emptied before it is filled, so a repeated call replaces the entries instead of
  // doubling them. A MARKETID of 1 becomes one Param element with Name MARKETID and Value 1; a
  // null value is written as an empty string.
  params->RemoveChildren();
  if (TVekParams* p = Context->GetParams())
    for (int i = 0; i < p->Count(); ++i) {
      IRef<IXmlElement> e = params->AppendElement("Param");
      e->SetAttr("Name", p->Items(i)->Name());
      e->SetAttr("Value", VarToStrDef(p->Items(i)->Value(), ""));
    }
}

template <class T>
T* TAVKResources::FindAndBind(const char* Operation, IResourceConsumer* Frame, IVekBrowseContext* Context) {
  Logger().Send(LOG_LEVEL_TRACE, Operation);
  T* r = ResourceManager().FindResource<T>(Context);
  return r ? Bind(r, Frame, Context) : nullptr;
}

template <class T, class... A>
T* TAVKResources::CreateResource(IResourceConsumer* Frame, IVekBrowseContext* Context, bool WithOnBuilt,
                                 A... Extra) {
  // Extra arguments go to the resource's constructor after the context and the frame. The frame is
  // handed over there, so unlike Bind this path makes no AddConsumer call.
  T* r = ResourceManager().RegisterResource(std::make_unique<T>(Context, Frame, Extra...));
  RegisterNewResource(r, Context, WithOnBuilt);
  return r;
}

void TAVKResources::RegisterNewResource(TAVKTableResource* Res, IVekBrowseContext* Context,
                                        bool WithOnBuilt) {
  // The event is attached before the caller queues a job, so the resource cannot be built without
  // it being raised.
  if (WithOnBuilt) Res->OnBuilt = Built();
  Initiate(Res, Context);
  Logger().Send(LOG_LEVEL_TRACE, "Create new resource \"" + Res->MyNameIs() + "\"");
}

TAVKNews* TAVKResources::AcquireNews(IResourceConsumer* Frame, IVekBrowseContext* Context) {
  if (TAVKNews* found = FindAndBind<TAVKNews>("AcquireNews", Frame, Context)) return found;
  TAVKNews* r = ResourceManager().RegisterResource(std::make_unique<TAVKNews>(Context, Frame));
  r->OnBuilt = Built();
  if (TStringList* hidden = Context->GetHiddenFields()) r->HiddenFields().Assign(*hidden);
  // News shows in the table the context already has, so Initiate, with its lookup in the store, is
  // not used here. Context must not be null.
  r->SetTable(Context->GetTable());
  r->Initiator()->SetAttr("Name", Context->GetCode());
  Logger().Send(LOG_LEVEL_TRACE, "Create new resource \"" + r->MyNameIs() + "\"");
  if (MakeNewsJob) Enqueue(MakeNewsJob(r, Done(&TAVKResources::OnAvkNewsUpdating)));
  return r;
}

TAVKHistory* TAVKResources::AcquireHistory(IResourceConsumer* Frame, IVekBrowseContext* Context) {
  if (TAVKHistory* found = FindAndBind<TAVKHistory>("AcquireHistory", Frame, Context)) return found;
  TAVKHistory* r = CreateResource<TAVKHistory>(Frame, Context, false);
  // Without a security code the dates job needs no securities list and is queued at once. With a
  // code it goes through FinishAcquiring and is held until the securities resource is built.
  if (r->SecCode().empty())
    Enqueue(HistDatesJob(r));
  else
    FinishAcquiring(r, Context, HistDatesJob(r));
  return r;
}

TAVKListing* TAVKResources::AcquireListing(IResourceConsumer* Frame, IVekBrowseContext* Context) {
  if (TAVKListing* found = FindAndBind<TAVKListing>("AcquireListing", Frame, Context)) return found;
  TAVKListing* r = CreateResource<TAVKListing>(Frame, Context, false);
  Enqueue(ListingJob(r, 0));
  return r;
}

// Finds or creates the securities resource and leaves Delayed with it. The job is released at once
// if the resource is already built or turns out to be pseudo; otherwise it stays with the resource
// while the securities request runs.
TAVKSecs* TAVKResources::AcquireSecs(IResourceConsumer* Frame, IVekBrowseContext* Context,
                                     std::unique_ptr<TAVKJob> Delayed) {
  if (TAVKSecs* r = FindAndBind<TAVKSecs>("AcquireSecs", Frame, Context)) {
    r->AddDelayedJob(std::move(Delayed));
    if (r->Built()) UnDelayJobs(r);
    return r;
  }
  TAVKSecs* r = CreateResource<TAVKSecs>(Frame, Context, true);
  // The priority has to be read before Delayed is moved away below. It lets the securities request
  // go to the front of the queue when the job waiting for it is urgent.
  bool highPrio = Delayed && Delayed->HighPrio();
  if (Delayed) {
    Logger().Send(LOG_LEVEL_TRACE, "Request Job: " + Delayed->LogCaption());
    r->AddDelayedJob(std::move(Delayed));
  }
  // With no traded board or group behind it, the resource is marked built and loaded without any
  // request, and the waiting job is released immediately.
  if (AllowEmptyStatics(r)) {
    Logger().Send(LOG_LEVEL_TRACE, "Resource \"" + r->TAVKBaseResource::LogCaption() + "\" is pseudo");
    r->SetDataVersion(10);
    r->SetBuilt(true);
    r->SetPseudo(true);
    UnDelayJobs(r);
    r->SetStates({brsLoaded});
    return r;
  }
  Enqueue(SecsJob(r, true), highPrio);
  return r;
}

TAVKTrades* TAVKResources::AcquireTrades(IResourceConsumer* Frame, IVekBrowseContext* Context) {
  if (TAVKTrades* found = FindAndBind<TAVKTrades>("AcquireTrades", Frame, Context)) return found;
  TAVKTrades* r = CreateResource<TAVKTrades>(Frame, Context, true);
  FinishAcquiring(r, Context, TradesJob(r));
  return r;
}

TAVKQuotes* TAVKResources::AcquireQuotes(IResourceConsumer* Frame, IVekBrowseContext* Context) {
  if (TAVKQuotes* found = FindAndBind<TAVKQuotes>("AcquireQuotes", Frame, Context)) return found;
  IRef<IVornaMarketsTree> tree = MarketsTree();
  // A missing MARKETID is looked up as 0. Only a market named "shares", in any letter case,
  // creates the order book with the auction flag set.
  TMarketEntity* m = tree ? tree->MarketById(Int(P(Context, "MARKETID"))) : nullptr;
  bool couldBeAuction = m && LowerCase(m->Name) == "shares";
  TAVKQuotes* r = CreateResource<TAVKQuotes>(Frame, Context, true, couldBeAuction);
  FinishAcquiring(r, Context, QuotesJob(r));
  return r;
}

TAVKTurnover* TAVKResources::AcquireTurnover(IResourceConsumer* Frame, IVekBrowseContext* Context) {
  // Normalised in the window's own parameters before the search, so that equivalent requests find
  // the same resource: a missing ENGID and a MARKETID of -1 both become 0.
  if (TVekParams* p = Context->GetParams())
    for (const char* name : {"ENGID", "MARKETID"})
      p->Put(name, Variant(std::max(0, Int(p->Get(name)))));
  if (TAVKTurnover* found = FindAndBind<TAVKTurnover>("AcquireTurnover", Frame, Context)) return found;
  TAVKTurnover* r = CreateResource<TAVKTurnover>(Frame, Context, true);
  Enqueue(TurnoverJob(r));
  return r;
}

bool TAVKResources::SwitchTableRes(IResourceConsumer* Frame, IVekBrowseContext* Context,
                                   TAVKTableResource*& Current) {
  TAVKTableResource* next = nullptr;
  // The kind of the current resource decides what is acquired. Any other kind, or a null Current,
  // leaves next null and the call returns false with nothing changed.
  if (dynamic_cast<TAVKHistory*>(Current))
    next = AcquireHistory(Frame, Context);
  else if (dynamic_cast<TAVKTrades*>(Current))
    next = AcquireTrades(Frame, Context);
  else if (dynamic_cast<TAVKQuotes*>(Current))
    next = AcquireQuotes(Frame, Context);
  if (!next || next == Current) return false;
  // The old resource is released only once the new one is in hand, and Current is replaced before
  // the window is told, so the window sees the new resource in ResourceSwitched.
  Current->Release(Frame);
  Current = next;
  if (Frame) Frame->ResourceSwitched();
  return true;
}

TAVKCandles* TAVKResources::AcquireCandles(IChartConsumer* Frame, IVekContext* Context) {
  Logger().Send(LOG_LEVEL_TRACE, "AcquireCandles");
  if (TAVKCandles* r = ResourceManager().FindResource<TAVKCandles>(Context)) {
    Settle(r, Frame);
    return r;
  }
  // The end of the range is one day past the later of the server and local clocks. With the server
  // at 18:40 and the local clock at 18:45 on the 10th, it is 18:45 on the 11th.
  TDateTime till = std::max(fClient.SystemDateTime(), TAVKClient::LocalNow()) + 1;
  TAVKCandles* r = ResourceManager().RegisterResource(std::make_unique<TAVKCandles>(Context, Frame, till));
  TChartInterval def = cAVKInterval(DefTimestep ? DefTimestep() : 0);
  // Without a Borders factory the resource is still registered and returned, but no request is
  // made for it.
  if (CandleJobs.Borders) {
    FinishAcquiring(r, Context,
                    CandleJobs.Borders(r, MarketLongName(r->MarketIdValue()), def,
                                       Done(&TAVKResources::OnAvkCandlesUpdating)));
  }
  return r;
}

bool TAVKResources::SwitchCandleRes(IChartConsumer* Frame, IVekContext* Context, TAVKCandles*& Current) {
  TAVKCandles* next = AcquireCandles(Frame, Context);
  bool switched = next != Current;
  if (switched) {
    if (Current) Current->Release(Frame);
    Current = next;
    if (Frame) Frame->ResourceSwitched();
  }
  // The chart is notified even when the resource did not change, because a resource found open may
  // already hold its data and raise no event of its own.
  if (Frame) {
    Frame->BordersLoaded();
    Frame->ResourceUpdated(false);
  }
  return switched;
}

bool TAVKResources::AllowEmptyStatics(TAVKSecs* Res) {
  bool allow = true;
  IRef<IVornaMarketsTree> tree = MarketsTree();
  // Allowed unless the tree proves otherwise: a missing tree, an unknown market or an unknown
  // board all give true. A board group id above 0 is looked up in preference to the board, and
  // only a node that is traded gives false.
  if (tree && tree->MarketById(Res->MarketId())) {
    TMarketEntity* node = Res->BoardGroupId() > 0 ? tree->BGroupById(Res->MarketId(), Res->BoardGroupId())
                                                  : tree->BoardById(Res->MarketId(), Res->BoardId());
    allow = !(node && node->IsTraded());
  }
  Logger().Send(LOG_LEVEL_TRACE, "Calc AllowEmptyStatics for resource \"" +
                                     Res->TAVKBaseResource::LogCaption() +
                                     "\": " + TCustomVornaLogger::BoolToStr(allow));
  return allow;
}

void TAVKResources::FinishAcquiring(TAVKBaseResource* Res, IVekContext* Context,
                                    std::unique_ptr<TAVKJob> FirstJob) {
  Logger().Send(LOG_LEVEL_TRACE, "FinishAcquiring");
  IRef<IVekBrowseContext> secsCtx = SecsContext ? SecsContext() : IRef<IVekBrowseContext>();
  if (!secsCtx) {
    // without the securities action the job goes straight to the queue
    Enqueue(std::move(FirstJob));
    return;
  }
  // The parameters must be complete before AcquireSecs, since they decide which open securities
  // resource matches.
  CopySecsRequiredParams(Context, secsCtx.get());
  // Taken while Res is certainly valid. Releasing the first job may lead to the resource's
  // removal, so it is looked up by id afterwards and the old pointer is not touched until that
  // succeeds.
  int32_t resId = Res->ResId();
  TAVKSecs* secs = AcquireSecs(nullptr, secsCtx.get(), std::move(FirstJob));
  // a pseudo securities resource has released the job at once; the resource stays registered
  if (!ResourceManager().ResourceById(resId)) return;
  // An existing securities resource may already list this one, so it is added only once.
  if (std::find(secs->Dependencies().begin(), secs->Dependencies().end(), Res) == secs->Dependencies().end())
    secs->Dependencies().push_back(Res);
  Res->SetSecUniq(MarketSecUniq(secs));
  Res->SetCorrespondent(secs);
}

TVekTable* TAVKResources::MarketSecUniq(const TAVKBaseResource* Res) const {
  return Res ? SecUniqTable(fStore, Res->MarketIdValue()) : nullptr;
}

// Chooses the market, group and board of the securities list a window depends on. A lone board is
// asked for by board with group 0; a group above 0 asks for board ALL; otherwise the board is
// used, unless its group's list is already open.
void TAVKResources::CopySecsRequiredParams(IVekContext* Window, IVekContext* Secs) {
  TVekParams* s = Secs->GetParams();
  IRef<IVornaMarketsTree> tree = MarketsTree();
  Variant market = P(Window, "MARKETID");
  Variant group = P(Window, "BGROUPID");
  Variant board = P(Window, "BOARDID");
  int32_t marketId = Int(market);
  // the lone-board test
  bool lone = false;
  if (tree) {
    TMarketEntity* g = tree->BGroupById_(market, group);
    if (g) {
      lone = LoneBoard(g);
    } else if (TMarketEntity* b = tree->BoardById_(marketId, board)) {
      lone = LoneBoard(b->Parent);
    }
  }
  if (lone) {
    s->Put("MARKETID", market);
    s->Put("BOARDID", board);
    s->Put("BGROUPID", Variant(0));
    return;
  }
  s->Put("MARKETID", market);
  s->Put("BGROUPID", group);
  // Example: market 1, no group, and a board whose parent group is 57. If a securities resource
  // for market 1 and group 57 is open, the parameters become group 57 and board ALL, so that list
  // is shared and no second one is loaded.
  if (VarIsNull(group) || VarIsEmpty(group)) {
    TMarketEntity* b = tree ? tree->BoardById(marketId, Text(board)) : nullptr;
    if (b && b->Parent) {
      int32_t gid = b->Parent->Id;
      TAVKSecs* found = nullptr;
      // Used as a search: the result of the call is ignored and the match is kept in found.
      ResourceManager().NoResourceMatches<TAVKSecs>([&](TAVKSecs* r) {
        if (r->MarketId() == marketId && r->BoardGroupId() == gid) {
          found = r;
          return true;
        }
        return false;
      });
      if (found) {
        s->Put("BGROUPID", Variant(gid));
        s->Put("BOARDID", Variant("ALL"));
        return;
      }
    }
  } else if (Int(group) > 0) {
    s->Put("BOARDID", Variant("ALL"));
    return;
  }
  // Reached with no shared group list, or with a group that reads as 0 or less. A non-empty
  // CORRBOARD takes the place of the window's own board.
  std::string corr = Text(P(Window, "CORRBOARD"));
  s->Put("BOARDID", corr.empty() ? board : Variant(corr));
}

// ---- jobs of the kinds
std::unique_ptr<JGetSecs> TAVKResources::SecsJob(TAVKSecs* Res, bool Static) {
  return std::make_unique<JGetSecs>(Res, MarketLongName(Res->MarketId()),
                                    Done(&TAVKResources::OnAvkSecsUpdating), Static);
}
std::unique_ptr<JGetTrades> TAVKResources::TradesJob(TAVKTrades* Res) {
  return std::make_unique<JGetTrades>(Res, MarketLongName(Res->MarketId()),
                                      Done(&TAVKResources::OnAvkTradesUpdating));
}
std::unique_ptr<JGetQuotes> TAVKResources::QuotesJob(TAVKQuotes* Res) {
  return std::make_unique<JGetQuotes>(Res, MarketLongName(Res->MarketId()),
                                      Done(&TAVKResources::OnAvkQuotesUpdating));
}
std::unique_ptr<JGetTurnover> TAVKResources::TurnoverJob(TAVKTurnover* Res) {
  return std::make_unique<JGetTurnover>(Res, ResourceManager().TurnoverPath(Res),
                                        Done(&TAVKResources::OnAvkTurnoversUpdating));
}
std::unique_ptr<JGetHistDates> TAVKResources::HistDatesJob(TAVKHistory* Res) {
  // Date and history jobs complete in the same handler, so OnAvkHistoryUpdating must cope with
  // both kinds.
  return std::make_unique<JGetHistDates>(Res, MarketLongName(Res->MarketId()),
                                         Done(&TAVKResources::OnAvkHistoryUpdating));
}
std::unique_ptr<JGetHistory> TAVKResources::HistoryJob(TAVKHistory* Res, TDateTime Date, int32_t Start) {
  return std::make_unique<JGetHistory>(Res, MarketLongName(Res->MarketId()),
                                       Done(&TAVKResources::OnAvkHistoryUpdating), Date, Start);
}
std::unique_ptr<TAVKJob> TAVKResources::CandlesJob(TAVKCandles* Res) {
  // A null result is legitimate here; Enqueue drops it.
  if (!CandleJobs.Candles) return nullptr;
  return CandleJobs.Candles(Res, MarketLongName(Res->MarketIdValue()),
                            Done(&TAVKResources::OnAvkCandlesUpdating));
}

std::unique_ptr<JGetListing> TAVKResources::ListingJob(TAVKListing* Res, int32_t Start) {
  return std::make_unique<JGetListing>(Res, MarketLongName(Res->MarketId()),
                                       Done(&TAVKResources::OnAvkListingUpdating), Start);
}
