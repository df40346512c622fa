// Acquisition and updating against the simulator: the client's workers run the real queries.
#include <gtest/gtest.h>

#include <set>

#include "AvkSim.h"
#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "streaming/tests/Peers.h"
#include "terminal/sources/ngAVKResources.h"
#include "terminal/sources/ngCache.h"
#include "terminal/sources/ngCacheTasks.h"
#include "terminal/sources/ngJobKinds.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngStorage.h"
#include "terminal/sources/tests/ResourceTestSupport.h"

namespace {

using namespace resource_test;

std::string Get(int Port, const std::string& Target) {
  TWinInternet inet("test fetch");
  auto* s = inet.CreateSession("127.0.0.1", uint32_t(Port), false, false);
  auto r = s->CreateRequest(Target, "GET");
  // Asks for the body without content encoding, because the bytes are handed unchanged to the tree
  // builder or the JSON parser.
  r->AddHeader("Accept-Encoding", "identity");
  r->SendRequest();
  r->ReadData();
  return std::string(static_cast<const char*>(r->Data().Memory()), size_t(r->Data().Size()));
}

// Each test runs against its own simulator process with a signed-on client and a markets tree
// built from that simulator's index, so boards and market ids come from the same data the queries
// will hit. Tests acquire resources through Res, pump messages until they are loaded, then compare
// tables, states and the simulator's request log.
class ngAVKResourcesSim : public ::testing::Test {
protected:
  void SetUp() override {
    InitOffscreenApplication();
    FreshResources();
    ASSERT_TRUE(Sim.Started());
    Rig = std::make_unique<TAvkRig>(Sim.Profile());
    ASSERT_TRUE(Rig->Connect("trader", "secret"));
    CreateMarketsTree();
    // The index is fetched directly, not through the client, so the tree is complete before any
    // resource is acquired. 200 is passed as the HTTP status of that answer.
    TMarketsTreeBuild state;
    ASSERT_TRUE(BuildMarketsTree(Builder, 200, Get(Sim.Info, "/avk/index.xml?lang=ru&avk.meta=on"), state))
        << state.Error;
    Res = std::make_unique<TAVKResources>(*Rig->Client, &Store, &Builder);
    Res->SecsContext = [] { return BCtx({}); };
    // Forgets the requests made by the setup, such as the index fetch above, so that tests can
    // compare the exact number of targets.
    Sim.Control("/info/log/clear");
  }
  void TearDown() override {
    // Res was built on the client inside Rig, so it goes first; the resources are then
    // unregistered while the client still exists, and the manager is freed last of these.
    Res.reset();
    ResourceManager().UnregisterAll();
    Rig.reset();
    FreeResourceManager();
    DropMarketsTree();
  }
  // The first traded board of the shares market with a lone... any traded board: (market id, board).
  std::pair<int, std::string> TradedBoard() {
    TMarketEntity* root = MarketsTree()->Items();
    // Boards lie four levels below the root, hence the four nested loops: the market is matched by
    // name on the second level, its boards sit under the groups on the third.
    for (int e = 0; e < root->Count(); ++e)
      for (int m = 0; m < root->GetChildNode(e)->Count(); ++m) {
        TMarketEntity* mk = root->GetChildNode(e)->GetChildNode(m);
        if (mk->Name != "shares") continue;
        for (int g = 0; g < mk->Count(); ++g)
          for (int b = 0; b < mk->GetChildNode(g)->Count(); ++b)
            if (mk->GetChildNode(g)->GetChildNode(b)->IsTraded())
              return {mk->Id, mk->GetChildNode(g)->GetChildNode(b)->Name};
      }
    // Market 0 means that no traded board was found; callers can test for it before they build a
    // context.
    return {0, ""};
  }
  // The id is read once and looked up again on every poll, so a resource that goes away while
  // messages are pumped gives null instead of a stale pointer. Requiring brsUpdating to be gone
  // keeps a wait begun right after a refresh from ending on the earlier load.
  bool WaitLoaded(TAVKBaseResource* R, uint32_t Ms = 20000) {
    int32_t id = R->ResId();
    return PumpUntil(
        [&] {
          TAVKBaseResource* r = ResourceManager().ResourceById(id);
          return r && r->States().Contains(brsLoaded) && !r->States().Contains(brsUpdating);
        },
        Ms);
  }
  std::vector<std::string> Targets() {
    std::vector<std::string> out;
    for (auto& e : Sim.Log())
      out.push_back(e->S("target"));
    return out;
  }

  TAvkSim Sim;
  std::unique_ptr<TAvkRig> Rig;
  TVekStore Store{"AVK"};
  // Builder takes the address of Store, so Store must stay declared before it: it is then
  // constructed earlier and destroyed later.
  TVornaIface Builder{&Store};
  std::unique_ptr<TAVKResources> Res;
};

// Checks the loaded securities against a direct fetch of the same board, then has two windows ask
// for the same trades and reads the request log to see how many queries ran and in which order.
TEST_F(ngAVKResourcesSim, SecuritiesThenTradesOfABoard) {
  auto [market, board] = TradedBoard();
  ASSERT_GT(market, 0);
  TFakeConsumer secsWindow, w1, w2;
  TAVKSecs* secs =
      Res->AcquireSecs(&secsWindow, BCtx({{"MARKETID", market}, {"BOARDID", board}}).get(), nullptr);
  ASSERT_TRUE(WaitLoaded(secs));
  ASSERT_GT(secs->Table()->Records()->Count(), 0);
  // the table holds the simulator's securities of the board
  std::set<std::string> ours;
  for (int i = 0; i < secs->Table()->Records()->Count(); ++i)
    ours.insert(VarToStr(secs->Table()->Records()->Items(i)->ValueN("SECID")));
  IRef<IVornaMarketsTree> tree = MarketsTree();
  // The name is requested with false, the form that serves as a URL path here; the streaming
  // scopes use the simplified form, requested with true.
  ISuperObject direct = SO(Get(Sim.Info, "/avk/" + tree->MarketLongName(market, false) + "/boards/" + board +
                                             "/securities.json?avk.only=securities&avk.meta=on"));
  ASSERT_TRUE(direct);
  std::set<std::string> theirs;
  ISuperObject cols = direct->O("securities.columns");
  // Data rows are plain arrays without names, so the position of SECID has to be taken from the
  // column list first.
  int secIdAt = 0;
  for (int i = 0; i < cols->AsArray()->Length(); ++i)
    if (cols->AsArray()->GetS(i) == "SECID") secIdAt = i;
  for (const ISuperObject& row : *direct->O("securities.data")->AsArray())
    theirs.insert(row->AsArray()->GetS(secIdAt));
  EXPECT_EQ(ours, theirs);
  std::string code = *ours.begin();

  // Builds a new context on each call, so the two acquisitions can share a resource only because
  // their parameters are equal, not because they pass the same object.
  auto ctx = [&] { return BCtx({{"MARKETID", market}, {"BOARDID", board}, {"SECCODE", code}}); };
  TAVKTrades* t1 = Res->AcquireTrades(&w1, ctx().get());
  TAVKTrades* t2 = Res->AcquireTrades(&w2, ctx().get());
  EXPECT_EQ(t1, t2);
  ASSERT_TRUE(WaitLoaded(t1));
  // The trades are tied to the securities resource the first window already holds, not to a second
  // copy of the board.
  EXPECT_EQ(t1->Correspondent(), secs);
  std::vector<std::string> targets = Targets();
  // Gives the index of the first matching request, or -1. With the strict comparisons below a
  // missing request fails too: if the static query is at 0, an absent dynamic one gives -1, which
  // is not greater.
  auto find = [&](const std::string& what) {
    for (size_t i = 0; i < targets.size(); ++i)
      if (targets[i].find(what) != std::string::npos) return int(i);
    return -1;
  };
  int staticAt = find("avk.only=securities"), dynamicAt = find("avk.only=marketdata"),
      tradesAt = find("trades.json?tradeno=");
  EXPECT_GE(staticAt, 0);
  EXPECT_GT(dynamicAt, staticAt);
  EXPECT_GT(tradesAt, dynamicAt);
  EXPECT_NE(targets[size_t(dynamicAt)].find("seqnum="), std::string::npos);
  int trades = 0;
  for (auto& s : targets)
    trades += s.find("/trades.json") != std::string::npos;
  EXPECT_EQ(trades, 1) << "two windows, one job";
  // Compares the whole set, so a leftover brsUpdating or any other extra state fails as well.
  EXPECT_EQ(t1->States(), TResourceStates{brsLoaded});
}

// The session's end writes a trades resource to the disk cache only with caching on and the cache in
// use (the logon's choice); the next session's trades job reads it before it asks the service.
TEST_F(ngAVKResourcesSim, TheSessionsTradesAreCachedOnlyWithCachingOnAndTheCacheInUse) {
  auto [market, board] = TradedBoard();
  ASSERT_GT(market, 0);
  struct {
    bool UseCache, Caching, Written;
  } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("use cache ") + (c.UseCache ? "on" : "off") + ", caching " + (c.Caching ? "on" : "off"));
    // A new folder for each case keeps a file written by an earlier case from satisfying HasData
    // in a later one.
    TTempDir temp;
    TAvkDiskCache cache(temp.Path() + "/AVKData/");
    // Res and the registered resources must go before Rig is assigned, because that assignment
    // destroys the client they were working with.
    Res.reset();
    ResourceManager().UnregisterAll();
    Rig = std::make_unique<TAvkRig>(Sim.Profile(), &cache);
    ASSERT_TRUE(Rig->Connect("trader", "secret"));
    Res = std::make_unique<TAVKResources>(*Rig->Client, &Store, &Builder);
    Res->SecsContext = [] { return BCtx({}); };
    UseCacheData = c.UseCache;
    Rig->Owner.Caching = c.Caching;
    TFakeConsumer secsWindow, w;
    TAVKSecs* secs = Res->AcquireSecs(&secsWindow, BCtx({{"MARKETID", market}, {"BOARDID", board}}).get(), nullptr);
    ASSERT_TRUE(WaitLoaded(secs));
    const std::string code = VarToStr(secs->Table()->Records()->Items(0)->ValueN("SECID"));
    Sim.Control("/step", R"({"count":20})"); // the security has trades by now
    TAVKTrades* trades = Res->AcquireTrades(&w, BCtx({{"MARKETID", market}, {"BOARDID", board}, {"SECCODE", code}}).get());
    ASSERT_TRUE(WaitLoaded(trades));
    ASSERT_GT(trades->Table()->Records()->Count(), 0);
    // Taken while the resource is still held; the next session's table is measured against this
    // number.
    const int rows = trades->Table()->Records()->Count();
    trades->Release(&w);
    secs->Release(&secsWindow);
    Rig->Client->Disconnect(false, false, false);
    // Lets messages still queued after the disconnect be handled before the session data is
    // stored.
    PumpUntil([] { return !HasPendingMessages(); }, 2000);
    Rig->Client->StoreSessionData();
    // Rig is new in each case, so its owner counts from 0 and 1 means exactly one reset.
    EXPECT_EQ(Rig->Owner.Resets, 1);
    const std::string key = TradesCacheKey(market, board, code);
    EXPECT_EQ(cache.HasData(key), c.Written) << key;
    if (!c.Written) continue;
    // the next session: the trades come from the file first, then the service is asked for the rest
    Res.reset();
    // Without this the next acquisition could find the resource that is already loaded, and its
    // rows would prove nothing about the cache file. The client and its cache stay the same across
    // both sessions.
    ResourceManager().UnregisterAll();
    ASSERT_TRUE(Rig->Connect("trader", "secret"));
    Res = std::make_unique<TAVKResources>(*Rig->Client, &Store, &Builder);
    Res->SecsContext = [] { return BCtx({}); };
    TFakeConsumer again;
    TAVKTrades* next = Res->AcquireTrades(&again, BCtx({{"MARKETID", market}, {"BOARDID", board}, {"SECCODE", code}}).get());
    ASSERT_TRUE(next);
    ASSERT_TRUE(WaitLoaded(next));
    EXPECT_GE(next->Table()->Records()->Count(), rows) << "the cached rows and the newer ones";
    next->Release(&again);
  }
  // The flag outlives the fixture, so it is switched off again for the tests that follow.
  UseCacheData = false;
}

TEST_F(ngAVKResourcesSim, UntradedBoardAndTurnover) {
  // a board the tree does not know: pseudo, nothing asked
  TFakeConsumer w;
  TAVKSecs* pseudo = Res->AcquireSecs(&w, BCtx({{"MARKETID", 999}, {"BOARDID", "NONE"}}).get(), nullptr);
  EXPECT_TRUE(pseudo->Pseudo());
  EXPECT_EQ(pseudo->DataVersion(), 10);
  TAVKTurnover* turn = Res->AcquireTurnover(&w, BCtx({{"ENGID", -1}, {"MARKETID", 0}}).get());
  // The context asked for engine -1, and the resource is expected to hold it as 0.
  EXPECT_EQ(turn->EngId(), 0);
  ASSERT_TRUE(WaitLoaded(turn));
  EXPECT_GT(turn->Table()->Records()->Count(), 0);
  // the market's column descriptions first, then the turnovers
  std::vector<std::string> targets = Targets();
  // Exactly two requests, both for the turnovers, also shows that the pseudo securities acquired
  // above sent none.
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_NE(targets[0].find("turnovers/columns.json"), std::string::npos) << targets[0];
  EXPECT_NE(targets[1].find("turnovers.json?"), std::string::npos) << targets[1];
  EXPECT_FALSE(turn->DefaultFields().empty());
  // manual refresh: a data version of -1 does nothing; 7 is reset to 0 and queued, even when unused
  turn->Release(&w);
  turn->SetDataVersion(-1);
  Res->ManualRefresh(turn);
  EXPECT_FALSE(turn->States().Contains(brsUpdating));
  turn->SetDataVersion(7);
  Res->ManualRefresh(turn);
  EXPECT_EQ(turn->DataVersion(), 0);
  EXPECT_TRUE(turn->States().Contains(brsUpdating));
  ASSERT_TRUE(WaitLoaded(turn));
  // The two requests from before plus one for the refresh from version 7. Asking for the
  // descriptions again would make four, and so would a request sent for version -1.
  EXPECT_EQ(Targets().size(), 3u); // the descriptions are asked once
}

// Raises the board's data version in the simulator and updates only the securities; the trades
// must then follow to the newer version without an update call of their own.
TEST_F(ngAVKResourcesSim, RaisedDataVersionReloadsSecurities) {
  auto [market, board] = TradedBoard();
  TFakeConsumer w;
  TAVKSecs* secs = Res->AcquireSecs(&w, BCtx({{"MARKETID", market}, {"BOARDID", board}}).get(), nullptr);
  ASSERT_TRUE(WaitLoaded(secs));
  int32_t dv = secs->DataVersion();
  ASSERT_GE(dv, 0);
  std::string code = VarToStr(secs->Table()->Records()->Items(0)->ValueN("SECID"));
  TAVKTrades* t =
      Res->AcquireTrades(&w, BCtx({{"MARKETID", market}, {"BOARDID", board}, {"SECCODE", code}}).get());
  ASSERT_TRUE(WaitLoaded(t));
  Sim.Control("/info/dataversion", "{\"board\":\"" + board + "\"}");
  // Cleared after both first loads, so a securities or trades query found below can only come from
  // the reload.
  Sim.Control("/info/log/clear");
  Res->DoUpdateResource(secs, false);
  // Waits for both versions to pass the old one, since the trades catch up separately from the
  // securities, and for the trades to be refreshable again.
  ASSERT_TRUE(PumpUntil([&] { return secs->DataVersion() > dv && t->DataVersion() > dv && t->Refreshable(); },
                        20000));
  std::vector<std::string> targets = Targets();
  // Only the presence of each query is checked, not its position or how often it was sent.
  bool staticReload = false, tradesAgain = false;
  for (auto& s : targets) {
    staticReload = staticReload || s.find("avk.only=securities") != std::string::npos;
    tradesAgain = tradesAgain || s.find("/trades.json") != std::string::npos;
  }
  EXPECT_TRUE(staticReload);
  EXPECT_TRUE(tradesAgain);
}

} // namespace
