// The data manager's state machine over fake adapters, the adapter choice and the scopes map.
#include <gtest/gtest.h>

#include <memory>

#include "grid/action/VekContext.h"
#include "grid/action/VekMarketType.h"
#include "grid/action/VekParams.h"
#include "platform/win/Messages.h"
#include "terminal/sources/ngDataManager.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngResource.h"
#include "terminal/sources/ngZLKScopes.h"

namespace {

// Stands in for an adapter whose answers the test controls. Accepting a connection only moves it
// to dasStarting, and Disconnect only counts; the later states come from Report, as they would
// from a real link that opens or closes in its own time.
class TFakeAdapter : public TObject, public INGDataAdapter {
public:
  TFakeAdapter(std::string aCode, bool aAccept) : Code(std::move(aCode)), Accept(aAccept) {}
  bool Connect(const std::string&, const std::string&) override {
    ++Connects;
    if (Accept) State = dasStarting;
    return Accept;
  }
  void Disconnect(bool, bool, bool) override { ++Disconnects; }
  std::string DataAdapterCode() override { return Code; }
  TVornaDataAdapterStateChange GetDataAdapterStateChanged() override { return Callback; }
  void SetDataAdapterStateChanged(TVornaDataAdapterStateChange Value) override {
    Callback = std::move(Value);
  }
  TAVKQuotes* AcquireQuotes(IResourceConsumer*, IVekContext*) override {
    // No quotes are needed here: the counter alone shows which adapter the manager picked.
    ++Acquired;
    return nullptr;
  }
  TNGDataAdapterState DataAdapterState() override { return State; }
  void UpdateResource(TAVKBaseResource*) override { ++Updated; }
  void Report(TNGDataAdapterState S) {
    // The state must be stored before the callback runs, since the callback carries no state and
    // the manager has to ask the adapter for it. An adapter that isn't registered has no callback
    // and just keeps the state.
    State = S;
    if (Callback) Callback(this, nullptr);
  }
  std::string Code;
  bool Accept;
  TNGDataAdapterState State = dasClose;
  TVornaDataAdapterStateChange Callback;
  int Connects = 0, Disconnects = 0, Acquired = 0, Updated = 0;
};

class TNotAnAdapter : public TObject {};

class TTestContext : public TInterfacedObject, public IVekContext {
public:
  TTestContext(std::string aCode, const Variant& MarketId) : fCode(std::move(aCode)) {
    // An empty market leaves the parameter out altogether, which is how a context without a market
    // looks to the manager.
    if (!VarIsEmpty(MarketId)) fParams.Add("MarketID", MarketId);
  }
  std::string GetCaption() override { return fCode; }
  TVekMarketType GetMarket() override { return mktAnything; }
  TVekParams* GetParams() override { return &fParams; }
  std::string GetCode() override { return fCode; }
  int GetHelpContext() override { return 0; }

private:
  std::string fCode;
  TVekParams fParams;
};

// Delivers the state events the manager has queued. Without it a test sees the new state but not
// yet the event.
void Pump() {
  ProcessMessages();
}

class DataManagerStates : public ::testing::Test {
protected:
  void SetUp() override {
    Manager = std::make_unique<TNGDataManager>();
    // Stores the state as it is when the event arrives, which can be later than the change itself.
    Manager->SetOnStateChanged([this] { Events.push_back(Manager->GetState()); });
  }
  void Register(TFakeAdapter& A) { Manager->RegisterDataAdapter(&A); }
  std::unique_ptr<TNGDataManager> Manager;
  std::vector<TNGDataManagerState> Events;
  TFakeAdapter Avk{"AVK", true}, Zlk{"ZLK", true};
};

} // namespace

TEST_F(DataManagerStates, RegistrationChecksTheInterfaceAndTheCode) {
  TNotAnAdapter Other;
  // Caught by hand because the message text is checked as well as the type.
  try {
    Manager->RegisterDataAdapter(&Other);
    FAIL() << "no error";
  } catch (const EInvalidCast& E) {
    EXPECT_EQ(E.Message, "Instance MUST implement INGDataAdapter");
  }
  TFakeAdapter Nameless{"", true};
  Manager->RegisterDataAdapter(&Nameless);
  // An adapter with an empty code is passed over without an error, and the missing callback shows
  // that it was not taken.
  EXPECT_FALSE(Nameless.Callback);
  Register(Avk);
  TFakeAdapter Again{"AVK", true};
  // A second adapter with the same code raises an error, and the first one stays registered with
  // its callback.
  EXPECT_THROW(Manager->RegisterDataAdapter(&Again), Exception);
  EXPECT_TRUE(Avk.Callback);
  // Tells the manager that the adapter is gone. With no AVK adapter left, the next Connect has to
  // fail.
  Manager->Notification(&Avk);
  EXPECT_FALSE(Manager->Connect("", ""));
}

TEST_F(DataManagerStates, InformationServiceAloneOpensOnItsReport) {
  Register(Avk);
  Zlk.Accept = false;
  Register(Zlk);
  EXPECT_TRUE(Manager->Connect("u", "p"));
  EXPECT_EQ(Events, std::vector{dmsConnecting}); // directly
  // Only adapters that accepted the connection are counted, so the manager waits for a single
  // report.
  EXPECT_EQ(Manager->HotDataAdaptersCount(), 1);
  Avk.Report(dasOpen);
  // The state changes inside the report; the event for it is queued and comes with the next pump.
  // Only the connecting event is raised directly.
  EXPECT_EQ(Manager->GetState(), dmsOpen);
  EXPECT_EQ(Events.size(), 1u) << "the event waits for the message loop";
  Pump();
  EXPECT_EQ(Events, (std::vector{dmsConnecting, dmsOpen}));
  EXPECT_TRUE(Manager->Active());
}

TEST_F(DataManagerStates, BothAdaptersOpenOnlyWhenTheStreamingAdapterReported) {
  struct Case {
    const char* What;
    TNGDataAdapterState Zlk;
  };
  // Any final state of the streaming adapter completes the opening, even a failure, because the
  // information service alone is enough to work with. What matters is that it has reported.
  for (const Case& c : {Case{"online", dasOpen}, Case{"failed", dasFail}, Case{"closed", dasClose}}) {
    SCOPED_TRACE(c.What);
    TFakeAdapter A{"AVK", true}, Z{"ZLK", true};
    TNGDataManager M;
    std::vector<TNGDataManagerState> Seen;
    M.SetOnStateChanged([&] { Seen.push_back(M.GetState()); });
    M.RegisterDataAdapter(&A);
    M.RegisterDataAdapter(&Z);
    EXPECT_TRUE(M.Connect("", ""));
    EXPECT_EQ(M.HotDataAdaptersCount(), 2);
    A.Report(dasOpen);
    Pump();
    EXPECT_EQ(M.GetState(), dmsConnecting);
    Z.Report(dasStarting); // not a final state: not recorded
    EXPECT_EQ(M.ReportedCount(), 1);
    Z.Report(c.Zlk);
    Pump();
    EXPECT_EQ(M.GetState(), dmsOpen);
    EXPECT_EQ(Seen, (std::vector{dmsConnecting, dmsOpen}));
    // reports while open change nothing
    Z.Report(dasFail);
    Pump();
    EXPECT_EQ(Seen.size(), 2u);
  }
}

// The AVK adapter is required: if it refuses or isn't registered, the state is dmsFail and the
// streaming adapter isn't even asked. Callers learn of it from the result of Connect, as no event
// follows the connecting one.
TEST_F(DataManagerStates, RefusalFailsWithoutAFurtherEvent) {
  Avk.Accept = false;
  Register(Avk);
  Register(Zlk);
  EXPECT_FALSE(Manager->Connect("", ""));
  EXPECT_EQ(Manager->GetState(), dmsFail);
  EXPECT_EQ(Zlk.Connects, 0);
  Pump();
  EXPECT_EQ(Events, std::vector{dmsConnecting});

  TNGDataManager WithoutAvk;
  WithoutAvk.RegisterDataAdapter(&Zlk);
  EXPECT_FALSE(WithoutAvk.Connect("", ""));
  EXPECT_EQ(WithoutAvk.GetState(), dmsFail);
  EXPECT_EQ(Zlk.Connects, 0);
}

TEST_F(DataManagerStates, ConnectTwiceCountsAgain) {
  Register(Avk);
  Register(Zlk);
  Manager->Connect("", "");
  Avk.Report(dasOpen);
  EXPECT_EQ(Manager->ReportedCount(), 1);
  Manager->Connect("", "");
  // A new Connect starts the count from nothing, so the earlier report of the AVK adapter no
  // longer helps and both have to report again. The hot count is rebuilt too and stays at 2, not
  // 4.
  EXPECT_EQ(Manager->ReportedCount(), 0);
  EXPECT_EQ(Manager->HotDataAdaptersCount(), 2);
  EXPECT_EQ(Avk.Connects, 2);
  Avk.Report(dasOpen);
  Zlk.Report(dasOpen);
  Pump();
  EXPECT_EQ(Manager->GetState(), dmsOpen);
}

TEST_F(DataManagerStates, DisconnectReachesClosedEvenWithTheStreamingAdapterFailed) {
  Register(Avk);
  Register(Zlk);
  Manager->Connect("", "");
  Avk.Report(dasOpen);
  Zlk.Report(dasOpen);
  Pump();
  // The manager stays open here, but the failed state matters later: an adapter already in dasFail
  // is not waited for when disconnecting.
  Zlk.Report(dasFail); // link lost while open: no state change
  Events.clear();
  Manager->Disconnect(true, false, true);
  EXPECT_EQ(Events, std::vector{dmsDisconnecting});
  EXPECT_EQ(Avk.Disconnects, 1);
  EXPECT_EQ(Zlk.Disconnects, 1);
  Avk.Report(dasClose); // the failed adapter never reports closed
  Pump();
  EXPECT_EQ(Manager->GetState(), dmsClose);
  EXPECT_EQ(Events, (std::vector{dmsDisconnecting, dmsClose}));
}

TEST_F(DataManagerStates, DisconnectWaitsForAnOpenStreamingAdapter) {
  Register(Avk);
  Register(Zlk);
  Manager->Connect("", "");
  Avk.Report(dasOpen);
  Zlk.Report(dasOpen);
  Manager->Disconnect(true, false, true);
  Avk.Report(dasClose);
  // Here the streaming adapter is still open, so its own closing report is needed as well. The
  // last line needs no pump because the state, unlike the event, changes at once.
  EXPECT_EQ(Manager->GetState(), dmsDisconnecting);
  Zlk.Report(dasClose);
  EXPECT_EQ(Manager->GetState(), dmsClose);
}

namespace {

// A tree with engine "stock" (markets shares 1, index 2, nope 3) and "currency" (pindo 4, curency typo 5).
IRef<IVornaMarketsTree> ScopesTree() {
  // The markets tree is shared by the whole program, so one left by an earlier test is dropped
  // before this one is built.
  DropMarketsTree();
  auto Tree = CreateMarketsTree();
  TMarketEntity* Stock = Tree->Items()->AddChild(1, 1, "stock", "Stock", 0, true, true);
  Stock->AddChild(1, 2, "shares", "Shares", 0, true, true);
  Stock->AddChild(2, 3, "index", "Index", 0, true, false);
  Stock->AddChild(3, 4, "nope", "No scope", 0, true, false);
  TMarketEntity* Currency = Tree->Items()->AddChild(2, 5, "currency", "Currency", 0, true, false);
  Currency->AddChild(4, 6, "pindo", "Pindo", 0, true, true);
  return Tree;
}

} // namespace

TEST(ZLKScopes, BuiltInConfigurationAndLoadRules) {
  auto Tree = ScopesTree();
  ASSERT_TRUE(LoadScopesConfiguration());
  struct Case {
    int32_t Market;
    const char* Scope;
  };
  // Market 3 is in the tree but has no scope, and 99 is not in the tree at all; both give empty
  // text and not an error.
  for (const Case& c : {Case{1, "ZRSE"}, Case{2, "INDICES"}, Case{3, ""}, Case{4, "ZRCX"}, Case{99, ""}}) {
    SCOPED_TRACE(c.Market);
    EXPECT_EQ(ZLKScopes().MarketScope(c.Market), c.Scope);
  }
  auto Doc = LoadXmlDocumentFromXML(
      R"(<S><Item Market="stock/shares" Scope="A"/><Item Market="stock/shares" Scope="B"/>
      <Item Market="stock/index" Scope=""/><Item Market="" Scope="C"/><Item Market="Stock/Shares" Scope="D"/></S>)");
  TZLKScopes Scopes;
  Scopes.Load(Doc->DocumentElement());
  // Of five items two keys remain. The repeated stock/shares keeps its last scope, B; items with
  // an empty market or scope are skipped; Stock/Shares counts as a separate key because case
  // matters.
  EXPECT_EQ(Scopes.Count(), 2);
  EXPECT_EQ(Scopes.ScopeOf("stock/shares"), "B");
  EXPECT_EQ(Scopes.ScopeOf("stock/index"), "");
  // Each load replaces the whole map, so loading an empty element clears it.
  Scopes.Load({});
  EXPECT_EQ(Scopes.Count(), 0);
  DropMarketsTree();
}

TEST(DataManagerChoice, OrderBooksStreamWhileTheStreamingAdapterIsOpen) {
  auto Tree = ScopesTree();
  ASSERT_TRUE(LoadScopesConfiguration());
  TNGDataManager Manager;
  TFakeAdapter Avk{"AVK", true}, Zlk{"ZLK", true};
  Manager.RegisterDataAdapter(&Avk);
  Manager.RegisterDataAdapter(&Zlk);
  struct Case {
    const char* Code;
    Variant Market;
    TNGDataAdapterState ZlkState;
    TFakeAdapter* Expected;
  };
  // The streaming adapter is picked only if three things hold together: the code is Quotes, the
  // market has a scope, and the adapter is open. Each row that expects the AVK adapter breaks just
  // one of them, such as market 3, which has no scope.
  const Case Cases[] = {
      {"Quotes", Variant(1), dasOpen, &Zlk},     {"Quotes", Variant(1), dasFail, &Avk},
      {"Quotes", Variant(1), dasStarting, &Avk}, {"Trades", Variant(1), dasOpen, &Avk},
      {"Quotes", Variant(3), dasOpen, &Avk},     {"Quotes", Variant(), dasOpen, &Avk},
      {"Quotes", Variant(4), dasOpen, &Zlk},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(std::string(c.Code) + " " + VarToStr(c.Market) + " " + DataAdapterStateName(c.ZlkState));
    // The state is set without a report, so the right choice proves that the manager asks the
    // adapter at each call.
    Zlk.State = c.ZlkState;
    IRef<IVekContext> Context(new TTestContext(c.Code, c.Market));
    // The counters run on through all cases, so each case looks at the difference.
    int ZlkBefore = Zlk.Acquired, AvkBefore = Avk.Acquired;
    Manager.AcquireQuotes(nullptr, Context.get());
    EXPECT_EQ(Zlk.Acquired - ZlkBefore, c.Expected == &Zlk ? 1 : 0);
    EXPECT_EQ(Avk.Acquired - AvkBefore, c.Expected == &Avk ? 1 : 0);
  }
  DropMarketsTree();
}
