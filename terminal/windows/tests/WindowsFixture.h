/*
 * Lets data windows run without a network by answering their interfaces from plain public fields.
 * A test sets the answers first, installs the sources through a scope object, and the window then
 * acquires a resource from them and reads its table, while parameters and sort order live in the
 * browse context. Calls worth checking are recorded in vectors and counters that the test reads
 * afterwards. Tables are held as raw pointers throughout, so the test must keep them alive for as
 * long as a window may use them.
 */
#pragma once
// Fixtures of the data-window tests: a browse context, a markets tree, sources and resources that
// record what the windows ask.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "grid/action/VekContext.h"
#include "grid/action/VekFilter.h"
#include "grid/action/VekParams.h"
#include "platform/rtl/StringList.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/windows/ngResourceConsumer.h"

// A browse context whose Params, Fields, Filter and Hidden are handed out by address, so those
// pointers are good only while the context lives. Store and action items are null, and code using
// this context has to cope with that.
class TTestBrowseContext : public TInterfacedObject, public IVekBrowseContext {
public:
  explicit TTestBrowseContext(std::string code = "Secs", TVekTable* table = nullptr) : Code(std::move(code)), Table(table) {}
  std::string GetCaption() override { return Caption; }
  TVekMarketType GetMarket() override { return TVekMarketType{}; }
  TVekParams* GetParams() override { return &Params; }
  std::string GetCode() override { return Code; }
  int GetHelpContext() override { return 0; }
  TVornaCustomStyler* GetStyler() override { return Styler; }
  TVekStore* GetStore() override { return nullptr; }
  TVekTable* GetTable() override { return Table; }
  TStringList* GetFields() override { return &Fields; }
  TVekFilter* GetFilter() override { return &Filter; }
  TVekActionItems* GetItems() override { return nullptr; }
  std::string GetOrder() override { return Order; }
  TVekBrowseOptions GetOptions() override { return Options; }
  int GetImageIndex() override { return -1; }
  TStringList* GetHiddenFields() override { return &Hidden; }
  // Lands in the public Order field, where a test can see what sort a window asked for.
  void SetOrder(const std::string& Value) override { Order = Value; }
  void SetTable(TVekTable* Value) override { Table = Value; }
  // Gives the same table as GetTable(), so one SetTable() changes both answers.
  TVekTable* GetTableToLoad() override { return Table; }

  std::string Code, Caption = "Securities", Order;
  TVekTable* Table;
  TVekParams Params;
  TStringList Fields, Hidden;
  TVekFilter Filter;
  TVekBrowseOptions Options;
  TVornaCustomStyler* Styler = nullptr;
};

// A small fixed tree: one engine, two markets, and below market 1 the group 7 with the board TQBR.
// Lookups know just these nodes and give null or an empty name otherwise.
class TTestMarketsTree : public TInterfacedObject, public IVornaMarketsTree {
public:
  // Root is built by its member initialiser before this body runs, so children can be added to it
  // here. Shares, Group and Bonds are plain pointers to nodes of that tree.
  TTestMarketsTree() {
    TMarketEntity* engine = Root.AddChild(1, 1, "stock", "Stocks", 0, true, true);
    Shares = engine->AddChild(1, 1, "shares", "Shares", 0, true, true);
    Group = Shares->AddChild(7, 7, "grp", "Main group", 0, true, true);
    Group->AddChild(0, 0, "TQBR", "T+ Shares", 0, true, true);
    // Bonds differs from Shares in the flags and in the last argument, so a test has a market of
    // each sort.
    Bonds = engine->AddChild(2, 2, "bonds", "Bonds", IgnoreBit(iaNoQuotes), true, false);
  }
  TMarketEntity* EngineById(int32_t) override { return nullptr; }
  TMarketEntity* MarketById(int32_t Id) override {
    // Id 2 finds Bonds, and id 3 matches neither and falls through to null.
    for (TMarketEntity* m : {Shares, Bonds})
      if (m->Id == Id) return m;
    return nullptr;
  }
  TMarketEntity* BGroupById(int32_t MarketId, int32_t Id) override {
    // Both ids must match: (1, 7) gives the group, (2, 7) gives null.
    return MarketId == 1 && Id == 7 ? Group : nullptr;
  }
  TMarketEntity* BGroupById_(const Variant&, const Variant&) override { return nullptr; }
  TMarketEntity* BoardById(int32_t MarketId, const std::string& BoardId) override {
    // Child 0 is TQBR, the one board the constructor adds to the group.
    return MarketId == 1 && BoardId == "TQBR" ? Group->GetChildNode(0) : nullptr;
  }
  TMarketEntity* BoardById_(int32_t, const Variant&) override { return nullptr; }
  std::string MarketLongName(int32_t MarketId, bool) override { return MarketId == 1 ? "Stock Shares" : ""; }
  std::string EngineLongName(int32_t) override { return {}; }
  TMarketEntity* Items() override { return &Root; }

  TMarketEntity Root{etRoot, nullptr};
  TMarketEntity* Shares;
  TMarketEntity* Group;
  TMarketEntity* Bonds;
};

// A table resource over a table the test makes.
class TTestResource : public TInterfacedObject, public ITableResource {
public:
  TTableResourceKind Kind() override { return ResKind; }
  bool Built() override { return IsBuilt; }
  bool Forbidden() override { return IsForbidden; }
  bool Delayed() override { return IsDelayed; }
  TVekTable* Table() override { return ResTable; }
  TVekTable* SecUniq() override { return Secs; }
  std::string DefaultFields() override { return Defaults; }
  int MarketId() override { return Market; }
  std::string BoardId() override { return Board; }
  std::string SecCode() override { return Sec; }
  bool RecordNumbered() override { return RecNo; }
  // Records the consumer and does nothing else; the resource stays usable, and a test can see who
  // let go of it and how often.
  void Release(IResourceConsumer* c) override { Released.push_back(c); }

  TTableResourceKind ResKind = trkSecs;
  // A resource starts as not built, so a test that wants data at once has to set IsBuilt.
  bool IsBuilt = false, IsForbidden = false, IsDelayed = false, RecNo = false;
  TVekTable* ResTable = nullptr;
  TVekTable* Secs = nullptr;
  std::string Defaults, Board = "TQBR", Sec;
  int Market = 1;
  std::vector<IResourceConsumer*> Released;
};

// Sources driven by two optional hooks, OnAcquire and OnSwitch; without them calls are still
// recorded.
class TTestSources : public IDisplaySources {
public:
  // Code and consumer are stored before the hook runs, so entry i of Acquired belongs to entry i
  // of Consumers even when the result is null. With no hook the result is a null reference.
  IRef<ITableResource> Acquire(const std::string& Code, IVekBrowseContext*, IResourceConsumer* c) override {
    Acquired.push_back(Code);
    Consumers.push_back(c);
    return OnAcquire ? OnAcquire(Code) : IRef<ITableResource>();
  }
  bool AllowEmptyStatics(ITableResource*) override { return EmptyStatics; }
  // The resource comes by reference, so OnSwitch may replace it. Without the hook it stays as it
  // was, but the switch is still counted.
  void SwitchTableRes(IVekBrowseContext* ctx, IRef<ITableResource>& r, IResourceConsumer*) override {
    ++Switches;
    if (OnSwitch) OnSwitch(ctx, r);
  }
  // Shares its counter with SwitchTableRes, so Switches is the sum of both kinds.
  void SwitchCandleRes(IResourceConsumer*) override { ++Switches; }
  IVornaMarketsTree* MarketsTree() override { return Tree.get(); }
  std::string TurnoverName(ITableResource*) override { return "All markets"; }
  std::string ServiceHost() override { return Host; }
  int ServicePort() override { return Port; }
  bool Connected() override { return true; }

  IRef<TTestMarketsTree> Tree{new TTestMarketsTree};
  std::function<IRef<ITableResource>(const std::string&)> OnAcquire;
  std::function<void(IVekBrowseContext*, IRef<ITableResource>&)> OnSwitch;
  std::vector<std::string> Acquired;
  std::vector<IResourceConsumer*> Consumers;
  bool EmptyStatics = false;
  int Switches = 0;
  std::string Host = "iss.example";
  int Port = 443;
};

// Installs sources for one test.
struct TSourcesScope {
  TTestSources Sources;
  // Registers the address of a member, so the scope has to outlive the windows that use the
  // sources. The destructor sets null rather than the previous sources, so scopes are not to be
  // nested.
  TSourcesScope() { SetDisplaySources(&Sources); }
  ~TSourcesScope() { SetDisplaySources(nullptr); }
};

// Sources whose every acquisition gives one built resource of that kind over Table.
struct TTableSourcesScope : TSourcesScope {
  IRef<TTestResource> Res{new TTestResource};
  TTableSourcesScope(TTableResourceKind Kind, TVekTable* Table) {
    Res->ResKind = Kind;
    Res->IsBuilt = true;
    Res->ResTable = Table;
    // Hands out the same object on each acquisition, so a change a test makes to Res is seen by
    // windows that already hold it. The lambda keeps this, so the scope must stay where it was
    // built.
    Sources.OnAcquire = [this](const std::string&) { return IRef<ITableResource>(Res.get()); };
  }
};
