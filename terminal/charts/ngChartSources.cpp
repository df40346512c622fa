/*
 * Connects chart windows to shared candle resources through one link object per acquisition. The
 * link is registered with the resource as a consumer and returned to the window as its handle, so
 * notices flow to the window and questions to the resource. A resource can move a link to another
 * one, so the link looks up its current resource when that may have happened. Closed links stay in
 * the list until the next acquire or release sweeps them out. Handles are matched by address, and
 * one that is not in the list is ignored.
 */
#include "terminal/charts/ngChartSources.h"

#include <algorithm>

#include "platform/rtl/Exception.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/sources/ngAVKResources.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngResource.h"
#include "terminal/sources/ngResourceManager.h"

// One window's consumer of candles resources and its handle of the current one.
struct TAVKChartSources::TLink : public IChartConsumer, public IChartCandles {
  TLink(IChartWindow* aWindow) : Window(aWindow) {}
  // Null once the window has released the handle or the resource has closed it; every notice
  // checks this first.
  IChartWindow* Window;
  // Not owned. While it is null, the questions below get neutral answers.
  TAVKCandles* Res = nullptr;
  bool Closed = false;

  // The resource that lists this link: after a dissolve the link was settled on another one.
  void Follow() {
    // The usual case ends here. Otherwise all candle resources are searched for this link, and Res
    // becomes null if none lists it.
    if (Res && std::find(Res->Consumers().begin(), Res->Consumers().end(), this) != Res->Consumers().end())
      return;
    TAVKCandles* found = nullptr;
    ResourceManager().ForEachResource<TAVKCandles>([&](TAVKCandles* c) {
      if (std::find(c->Consumers().begin(), c->Consumers().end(), this) != c->Consumers().end()) found = c;
    });
    Res = found;
  }

  // IResourceConsumer, IChartConsumer
  std::string ConsumerCaption() override { return Window ? Window->ConsumerCaption() : std::string(); }
  void Display() override {
    if (Window) Window->Display();
  }
  void SetDelayed(bool Value) override {
    if (Window) Window->SetDelayed(Value);
  }
  void SetForbidden(bool Value) override {
    if (Window) Window->SetForbidden(Value);
  }
  void SetLastUrl(const std::string& Url) override {
    if (Window) Window->SetLastUrl(Url);
  }
  void ResourceSwitched() override {
    // Must come first, because the window may question the handle while it handles the notice.
    Follow();
    if (Window) Window->ResourceSwitched();
  }
  void ClosedByResource() override {
    // The link is put into its final state before the window hears of it. The window may release
    // the handle in that call, which destroys this link, so no member is touched afterwards.
    Res = nullptr;
    Closed = true;
    if (IChartWindow* w = Window) {
      Window = nullptr;
      w->ClosedByResource();
    }
  }
  void CandlesEmpty(TEmptyCandles Reason) override {
    if (Window) Window->CandlesEmpty(Reason);
  }
  void BordersLoaded() override {
    if (Window) Window->BordersLoaded();
  }
  void ResourceUpdated(bool Force) override {
    if (Window) Window->ResourceUpdated(Force);
  }
  void ClearChartData() override {
    if (Window) Window->ClearChartData();
  }

  // IChartCandles
  bool Loaded() override { return Res && Res->States().Contains(brsLoaded); }
  bool Updating() override { return Res && Res->States().Contains(brsUpdating); }
  bool Forbidden() override { return Res && Res->Forbidden() == fsForbidden; }
  bool Delayed() override { return Res && Res->Delayed(); }
  // -1 tells an unknown number of decimals from a real 0.
  int Decimals() override { return Res ? Res->Decimals : -1; }
  bool TradedSec() override { return Res && Res->TradedSec; }
  int MarketId() override { return Res ? Res->MarketIdValue() : 0; }
  bool HasBorders() override { return Res && !Res->Borders().empty(); }
  bool HasInterval(TChartInterval Interval) override { return Res && Res->HasInterval(Interval); }
  TChartInterval TimeInterval() override { return Res ? Res->TimeInterval : ciAny; }
  const TTimedHLOCArray& Candles() override {
    // The result is a reference, so the empty array has to outlive the call.
    static const TTimedHLOCArray none;
    return Res ? Res->HLOCs() : none;
  }
  bool Refreshable() override { return Res && Res->Refreshable(); }
  bool HasTruncatedData() override { return Res && Res->HasTruncatedData(); }
};

namespace {
void MarkUrgent(TAVKCandles* Res) {
  // The states are changed on a copy and set as a whole, which keeps the other flags.
  TResourceStates s = Res->States();
  s.Include(brsUrgent);
  Res->SetStates(s);
}
} // namespace

TAVKChartSources::TAVKChartSources(TAVKResources& Resources, TVekStore* Store)
    : fResources(Resources), fStore(Store) {}

TAVKChartSources::~TAVKChartSources() {
  // Resources hold pointers to the links as consumers, so each link is withdrawn before the list
  // frees it.
  for (auto& l : fLinks)
    if (l->Res) l->Res->Release(l.get());
}

TAVKChartSources::TLink* TAVKChartSources::LinkOf(IChartCandles* Res) const {
  // The link has two base classes, so the cast is needed to compare the address of the right one.
  // A null handle matches nothing.
  for (auto& l : fLinks)
    if (static_cast<IChartCandles*>(l.get()) == Res) return l.get();
  return nullptr;
}

void TAVKChartSources::Sweep() {
  // Erasing destroys the links, so pointers to closed ones are invalid from here on.
  fLinks.erase(std::remove_if(fLinks.begin(), fLinks.end(), [](auto& l) { return l->Closed; }), fLinks.end());
}

IChartCandles* TAVKChartSources::AcquireCandles(IChartWindow* Window, IVekContext* Context) {
  Sweep();
  auto link = std::make_unique<TLink>(Window);
  TLink* l = link.get();
  // Stored before the resource is asked for, so the list already owns the link if the call
  // notifies it. The pointer l survives growth of the list because the link lives on the heap.
  fLinks.push_back(std::move(link));
  l->Res = fResources.AcquireCandles(l, Context);
  l->Follow();
  return l;
}

void TAVKChartSources::SwitchCandleRes(IChartWindow*, IVekContext* Context, IChartCandles* Res) {
  TLink* l = LinkOf(Res);
  if (!l) return;
  // The link itself stays, so the window keeps using the same handle after the switch.
  fResources.SwitchCandleRes(l, Context, l->Res);
}

void TAVKChartSources::Release(IChartCandles* Res, IChartWindow*) {
  TLink* l = LinkOf(Res);
  if (!l) return;
  // Cleared first, so that notices sent during the release no longer reach the window. Follow then
  // makes sure that the resource which actually lists the link is the one released.
  l->Window = nullptr;
  l->Follow();
  if (l->Res) l->Res->Release(l);
  l->Res = nullptr;
  l->Closed = true;
  Sweep();
}

void TAVKChartSources::ManualRefresh(IChartCandles* Res) {
  TLink* l = LinkOf(Res);
  if (!l || !l->Res || !fResources.Client().ConnectedState()) return;
  // The urgent mark must be set before the update is requested. Without a connection neither
  // happens.
  MarkUrgent(l->Res);
  fResources.DoUpdateResource(l->Res, true);
}

void TAVKChartSources::RefreshBack(IChartCandles* Res) {
  TLink* l = LinkOf(Res);
  // Beyond the conditions of a manual refresh, this needs data that was cut off; otherwise there
  // is nothing further back to load.
  if (!l || !l->Res || !fResources.Client().ConnectedState() || !l->Res->HasTruncatedData()) return;
  // one window further back, loaded from its start again
  l->Res->OverrideCandleTruncation();
  l->Res->HLOCs().clear();
  MarkUrgent(l->Res);
  fResources.DoUpdateResource(l->Res, true);
}

bool TAVKChartSources::MarketOf(IChartCandles* Res, std::string& Market, std::string& Parent) {
  TLink* l = LinkOf(Res);
  IRef<IVornaMarketsTree> tree = MarketsTree();
  // On failure Market and Parent are left as they were; on success a market at the top level gets
  // an empty Parent.
  if (!l || !l->Res || !tree) return false;
  TMarketEntity* m = tree->MarketById(l->Res->MarketIdValue());
  if (!m) return false;
  Market = m->Name;
  Parent = m->Parent ? m->Parent->Name : std::string();
  return true;
}

std::string TAVKChartSources::SecName(IChartCandles* Res, const std::string& Code) {
  TLink* l = LinkOf(Res);
  // Each failure along the way, exceptions included, falls back to the code itself, so the caller
  // always has something to show.
  if (!l || !l->Res || !fStore || Code.empty()) return Code;
  try {
    TVekTable* secs = SecUniqTable(fStore, l->Res->MarketIdValue());
    Variant key(Code);
    TVekRecord* row = secs ? secs->Records()->Find(&key, 1) : nullptr;
    if (!row) return Code;
    // The first of these columns that the table has decides, even if its value in this row is
    // empty.
    for (const char* c : {"SHORTNAME", "SECNAME", "NAME"})
      if (secs->Columns()->Find(c)) return VarToStr(row->ValueN(c));
  } catch (const Exception&) {
  }
  return Code;
}
