/*
 * Hands out table resources by code and wraps each one in a handle. TMainDisplaySources acquires
 * from fResources, or from fManager for quotes, and Handle chooses the wrapper. A handle stores
 * only the resource's id and looks it up on each call, so it falls back to neutral answers once
 * the resource is gone instead of holding a stale pointer. What a consumer acquires is given back
 * through Release, and SwitchTableRes does both when a window moves to another context.
 */
#include "terminal/shell/ngMainDisplaySources.h"

#include "platform/rtl/Exception.h"
#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngAVKResources.h"
#include "terminal/sources/ngDataManager.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngResourceManager.h"

// ---- TResourceHandle

TResourceHandle::TResourceHandle(TAVKTableResource* Res) : fResId(Res ? Res->ResId() : 0) {}

// Id 0 stands for no resource. The result is also null when the id is no longer known or belongs
// to something other than a table, so callers must test it every time.
TAVKTableResource* TResourceHandle::Resource() const {
  return fResId ? dynamic_cast<TAVKTableResource*>(ResourceManager().ResourceById(fResId)) : nullptr;
}

TTableResourceKind TResourceHandle::Kind() {
  TAVKTableResource* r = Resource();
  // A vanished resource and an unlisted type both give trkOther, so the kind alone does not tell
  // them apart.
  if (!r) return trkOther;
  switch (r->ResType()) {
  case rtSecs: return trkSecs;
  case rtTrades: return trkTrades;
  case rtQuotes: return trkQuotes;
  case rtHistory: return trkHistory;
  case rtListing: return trkListing;
  case rtTurnover: return trkTurnover;
  case rtNews: return trkNews;
  default: return trkOther;
  }
}

bool TResourceHandle::Built() {
  TAVKTableResource* r = Resource();
  return r && r->Built();
}

bool TResourceHandle::Forbidden() {
  TAVKTableResource* r = Resource();
  // Only fsForbidden counts; any other state, like a missing resource, gives false.
  return r && r->Forbidden() == fsForbidden;
}

bool TResourceHandle::Delayed() {
  TAVKTableResource* r = Resource();
  return r && r->Delayed();
}

TVekTable* TResourceHandle::Table() {
  // Looked up anew on each call; null means the resource is gone, so callers have to check before
  // using the table.
  TAVKTableResource* r = Resource();
  return r ? r->Table() : nullptr;
}

TVekTable* TResourceHandle::SecUniq() {
  TAVKTableResource* r = Resource();
  return r ? r->SecUniq() : nullptr;
}

std::string TResourceHandle::DefaultFields() {
  TAVKTableResource* r = Resource();
  return r ? r->DefaultFields() : std::string();
}

int TResourceHandle::MarketId() {
  TAVKTableResource* r = Resource();
  // 0 stands for a missing resource here.
  return r ? r->MarketId() : 0;
}

std::string TResourceHandle::BoardId() {
  TAVKTableResource* r = Resource();
  return r ? r->BoardId() : std::string();
}

std::string TResourceHandle::SecCode() {
  TAVKTableResource* r = Resource();
  return r ? r->SecCode() : std::string();
}

bool TResourceHandle::RecordNumbered() {
  // The cast covers two cases at once: a missing resource and one that is not a trades table both
  // end up null and give false.
  auto* t = dynamic_cast<TAVKTrades*>(Resource());
  return t && t->ReqNumKind == rnkRecNo;
}

void TResourceHandle::Release(IResourceConsumer* Consumer) {
  // Does nothing once the resource is gone. The id is kept, so the handle goes on answering for as
  // long as the lookup still finds the resource.
  if (TAVKTableResource* r = Resource()) r->Release(Consumer);
}

// ---- THistoryHandle

TAVKHistory* THistoryHandle::History() const {
  // Goes through the id lookup each time, so the history methods below have to allow for null just
  // as the base ones do.
  return dynamic_cast<TAVKHistory*>(Resource());
}

TDateTime THistoryHandle::MinDate() {
  TAVKHistory* h = History();
  // The zero date means that there is no history to ask.
  return h ? h->MinDate : 0;
}

TDateTime THistoryHandle::MaxDate() {
  TAVKHistory* h = History();
  return h ? h->MaxDate : 0;
}

void THistoryHandle::PumpMarketHistory(TDateTime Date) {
  if (TAVKHistory* h = History()) fResources.PumpMarketHistory(h, Date);
}

void THistoryHandle::PumpSecurityHistory() {
  if (TAVKHistory* h = History()) fResources.PumpSecurityHistory(h);
}

// ---- TMainDisplaySources

TMainDisplaySources::TMainDisplaySources(TAVKClient& Client, TAVKResources& Resources, TNGDataManager& Manager)
    : fClient(Client), fResources(Resources), fManager(Manager) {
  // The newest instance replaces any registered before it.
  SetDisplaySources(this);
}

TMainDisplaySources::~TMainDisplaySources() {
  // Unregisters only itself: if a later instance has taken the place, that one stays registered.
  if (DisplaySources() == this) SetDisplaySources(nullptr);
}

IRef<ITableResource> TMainDisplaySources::Acquire(const std::string& Code, IVekBrowseContext* Context,
                                                  IResourceConsumer* Consumer) {
  // Codes are matched exactly, letter case included. An unknown code leaves r null, and the caller
  // gets a null reference rather than an exception.
  TAVKTableResource* r = nullptr;
  if (Code == "Secs")
    r = fResources.AcquireSecs(Consumer, Context, nullptr);
  else if (Code == "AllTrades" || Code == "SecTrades")
    r = fResources.AcquireTrades(Consumer, Context);
  else if (Code == "Quotes")
    r = Quotes(Consumer, Context);
  else if (Code == "HistByDate" || Code == "HistByPeriod")
    r = fResources.AcquireHistory(Consumer, Context);
  else if (Code == "Listing")
    r = fResources.AcquireListing(Consumer, Context);
  else if (Code == "Turnover")
    r = fResources.AcquireTurnover(Consumer, Context);
  else if (Code == "News")
    r = fResources.AcquireNews(Consumer, Context);
  return Handle(r);
}

TAVKTableResource* TMainDisplaySources::Quotes(IResourceConsumer* Consumer, IVekBrowseContext* Context) {
  return fManager.AcquireQuotes(Consumer, Context);
}

IRef<ITableResource> TMainDisplaySources::Handle(TAVKTableResource* Res) {
  if (!Res) return nullptr;
  // Histories need their own wrapper because the pump calls require fResources; the plain handle
  // would offer no way to them.
  if (dynamic_cast<TAVKHistory*>(Res)) return IRef<ITableResource>(new THistoryHandle(Res, fResources));
  return IRef<ITableResource>(new TResourceHandle(Res));
}

bool TMainDisplaySources::AllowEmptyStatics(ITableResource* Resource) {
  auto* h = dynamic_cast<TResourceHandle*>(Resource);
  // A resource that is not one of these handles, a vanished one and one of another kind all give
  // false.
  auto* secs = h ? dynamic_cast<TAVKSecs*>(h->Resource()) : nullptr;
  return secs && fResources.AllowEmptyStatics(secs);
}

void TMainDisplaySources::SwitchTableRes(IVekBrowseContext* Context, IRef<ITableResource>& Resource,
                                         IResourceConsumer* Consumer) {
  auto* h = dynamic_cast<TResourceHandle*>(Resource.get());
  TAVKTableResource* current = h ? h->Resource() : nullptr;
  // With the old resource gone its kind is unknown, so there is nothing to choose the new one by.
  if (!current) throw Exception("The window's resource is gone");
  TAVKTableResource* next = nullptr;
  // The new resource is of the same kind as the current one, whatever the context. Only histories,
  // trades and quotes can switch; other kinds leave next null.
  if (dynamic_cast<TAVKHistory*>(current))
    next = fResources.AcquireHistory(Consumer, Context);
  else if (dynamic_cast<TAVKTrades*>(current))
    next = fResources.AcquireTrades(Consumer, Context);
  else if (dynamic_cast<TAVKQuotes*>(current))
    next = Quotes(Consumer, Context);
  // Thrown before anything is released, so after a failure the window still holds its old
  // resource.
  if (!next) throw Exception("Cannot switch the window to the new context");
  // The new context may lead to the same resource. Releasing it then would take away what the
  // window goes on using, and there is no switch to report.
  if (next == current) return;
  // the window holds its new resource before it hears of the switch
  current->Release(Consumer);
  // Replaces the caller's own reference, so ResourceSwitched already finds the new handle there.
  Resource = Handle(next);
  if (Consumer) Consumer->ResourceSwitched();
}

void TMainDisplaySources::SwitchCandleRes(IResourceConsumer*) {
  // the chart windows switch through the candles resource of their own context
}

IVornaMarketsTree* TMainDisplaySources::MarketsTree() {
  // The leading :: selects the global function; without it the name would mean this method. The
  // raw pointer passes no ownership to the caller.
  return ::MarketsTree().get();
}

std::string TMainDisplaySources::TurnoverName(ITableResource* Resource) {
  auto* h = dynamic_cast<TResourceHandle*>(Resource);
  auto* t = h ? dynamic_cast<TAVKTurnover*>(h->Resource()) : nullptr;
  // Anything but a living turnover resource gives an empty name.
  return t ? ResourceManager().TurnoverName(t) : std::string();
}

std::string TMainDisplaySources::ServiceHost() {
  // Host, port and connection state are asked of the client at each call, with no copy kept here.
  return fClient.httpHost();
}

int TMainDisplaySources::ServicePort() {
  return fClient.Port();
}

bool TMainDisplaySources::Connected() {
  return fClient.ConnectedState();
}
