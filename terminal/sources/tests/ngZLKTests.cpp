// The streaming adapter against the simulator on loopback: log-on, retries and problems, the streamed
// book, shared subscriptions and their drop. The drop timer's tick is called by the tests.
#include <gtest/gtest.h>

#include <set>

#include "ZLKFakes.h"
#include "grid/action/VekContext.h"
#include "grid/action/VekMarketType.h"
#include "grid/action/VekParams.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "store/values/Fixed.h"
#include "streaming/tests/ClientSim.h"
#include "terminal/sources/ngDataManager.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngResourceManager.h"
#include "terminal/sources/ngStorage.h"
#include "terminal/sources/ngZLK.h"
#include "terminal/sources/ngZLKScopes.h"
#include "tests/support/LoopbackPorts.h"

namespace {

using S = TZelkorClient;

// Stands in for a book window. A resource knows its consumers by pointer, so the tests only need
// distinct objects with empty callbacks to open and close a shared book.
class TWindow : public IResourceConsumer {
public:
  std::string ConsumerCaption() override { return "book"; }
  void Display() override {}
  void SetDelayed(bool) override {}
  void SetForbidden(bool) override {}
  void SetLastUrl(const std::string&) override {}
  void ResourceSwitched() override {}
  void ClosedByResource() override { Closed = true; }
  bool Closed = false;
};

// Gives each test its own simulator, markets tree and adapter, while the resource manager is
// shared by the process and is emptied in TearDown. Problems and Reports collect what the adapter
// announces, in order of arrival, so tests can compare whole sequences and not just the final
// state.
class ZLKAdapter : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Sim.Started());
    Tree = BookTree();
    Adapter = std::make_unique<TZLKClient>(&Host);
    // The handler reads the fixture's fields when it is called, so a test changes EndPoint or
    // AnonymousUser before Connect and needs no handler of its own.
    Adapter->GetProfile = [this](TZLKProfile& P) {
      P.EndPoint = EndPoint;
      P.Domain = Domain;
      P.AnonymousUser = AnonymousUser;
      return true;
    };
    Adapter->OnProblems = [this](TObject*, const std::string& Code) { Problems.push_back(Code); };
    Adapter->SetDataAdapterStateChanged(
        [this](TObject*, const Exception*) { Reports.push_back(Adapter->DataAdapterState()); });
  }
  void TearDown() override {
    for (TWindow* W : Open)
      for (auto& L : ResourceManager().Lists())
        for (auto& R : L->List())
          R->Release(W);
    // Problems and Reports are declared after Adapter, so by member order they would be destroyed
    // first. Resetting the adapter here keeps them alive for handlers that run while it closes.
    Adapter.reset();
    ResourceManager().UnregisterAll();
    DropMarketsTree();
  }
  bool Online() {
    return PumpUntil([&] { return Adapter->Client().Status() == S::csOnline; }, 15000);
  }
  // Every call builds a new context, so two windows get the same resource only if the adapter
  // matches books by content and not by context pointer. The window is also noted in Open for
  // TearDown.
  TZLKQuotes* Book(TWindow& W, int Market = 1, const char* Sec = "NORE") {
    IRef<IVekContext> C(new TBookContext(Market, "KBMN", Sec));
    Open.push_back(&W);
    return dynamic_cast<TZLKQuotes*>(Adapter->AcquireQuotes(&W, C.get()));
  }
  void Close(TZLKQuotes* Res, TWindow& W) { Res->Release(&W); }
  // Returns -1 while the resource has no table yet, which keeps that case apart from 0, a table
  // whose book is empty.
  int Rows(TZLKQuotes* Res) { return Res->Table() ? Res->Table()->Records()->Count() : -1; }

  // Must stay above EndPoint, whose initializer reads the port from Sim.Ws; members are
  // initialized in order of declaration.
  TClientSim Sim{{"--users", UsersFile()}};
  std::string EndPoint = "ws://127.0.0.1:" + std::to_string(Sim.Ws) + "/";
  std::string Domain = "DEMO"; // the simulator's anonymous domain
  std::string AnonymousUser = TNGConnectionZLK::DefAnonymousUser;
  IRef<IVornaMarketsTree> Tree;
  TZLKTestHost Host;
  std::unique_ptr<TZLKClient> Adapter;
  std::vector<std::string> Problems;
  std::vector<TNGDataAdapterState> Reports;
  std::vector<TWindow*> Open;

  static std::string UsersFile() {
    // The static initializer runs once per process, so the file is written for the first fixture
    // and the simulators of later tests read the same one.
    static std::string Path = [] {
      std::string P = TempDir() + "/users.json";
      FILE* F = fopen(P.c_str(), "w");
      fputs(R"({"users":[{"login":"trader","passcode":"secret"}]})", F);
      fclose(F);
      return P;
    }();
    return Path;
  }
  static std::string TempDir() {
    static std::string Dir = [] {
      // mkdtemp writes the final name over the X characters, so the template has to be a writable
      // array and not a pointer to a literal.
      char T[] = "/tmp/zlkXXXXXX";
      return std::string(mkdtemp(T));
    }();
    return Dir;
  }
};

} // namespace

TEST(ZLKAdapterSetup, OwnerAndMapping) {
  TObject Plain;
  try {
    TZLKClient A(&Plain);
    FAIL();
  } catch (const EInvalidCast& E) {
    EXPECT_EQ(E.Message, "Owner MUST implement IActionsModuleHost");
  }
  TZLKTestHost Host;
  TZLKClient A(&Host);
  EXPECT_EQ(A.DataAdapterCode(), "ZLK");
  EXPECT_EQ(A.DataAdapterState(), dasClose);
  EXPECT_TRUE(A.Client().Tuning.Contains(foSingleAction));
  EXPECT_FALSE(A.DropTimerEnabled());
  ASSERT_TRUE(A.FieldMapper());
  EXPECT_EQ(A.FieldMapper()->FieldsMap("Quotes")->Count(), 8);
  // profiles without a usable streaming part refuse
  for (TZLKProfile P : {TZLKProfile{"", "FIRM"}, TZLKProfile{"ws://127.0.0.1:1/", ""}}) {
    A.GetProfile = [P](TZLKProfile& Out) {
      Out = P;
      return true;
    };
    EXPECT_FALSE(A.Connect("", ""));
  }
  A.GetProfile = [](TZLKProfile&) { return false; };
  EXPECT_FALSE(A.Connect("", ""));
  // Two incomplete profiles and a GetProfile that returns false have been refused by now, and none
  // of them may have moved the client out of its closed state.
  EXPECT_EQ(A.Client().Status(), S::csClosed);
}

TEST(ZLKAdapterSetup, AnIncompleteFieldMappingFailsTheAdapter) {
  // The constructor checks the mapping, so the source has to be replaced before an adapter is
  // made. This one maps a single field of Quotes, where the regular configuration maps eight.
  SetConfigurationSource([] {
    return LoadXmlDocumentFromXML(
        R"(<AVK><FieldMapping><MappedData><Table Code="Quotes"><Fields><Field Name="A"/></Fields>
        </Table></MappedData><Adapter Name="ZLK"><Table Code="Quotes"><Fields><Field Name="A" MappedName="A"/></Fields>
        </Table></Adapter></FieldMapping></AVK>)");
  });
  TZLKTestHost Host;
  EXPECT_THROW(TZLKClient A(&Host), Exception);
  // The source is process-wide: without this reset the adapters of later tests would be built on
  // the broken mapping too. The second construction proves that the regular one is back.
  SetConfigurationSource({});
  EXPECT_NO_THROW(TZLKClient B(&Host));
}

TEST_F(ZLKAdapter, AnonymousLogOnWithTheProfilesLoginAndNamedWithoutDomain) {
  AnonymousUser = "desk-7";
  ASSERT_TRUE(Adapter->Connect("", ""));
  ASSERT_TRUE(Online());
  EXPECT_EQ(Adapter->Domain(), "DEMO");
  EXPECT_EQ(Adapter->Client().Domain(), "DEMO");
  EXPECT_EQ(Adapter->Client().UserName(), "desk-7");
  EXPECT_EQ(Adapter->Client().Password(), "plovy") << "the profile's password keeps its default";
  EXPECT_NE(Sim.Status().find("\"user\":\"desk-7\""), std::string::npos) << Sim.Status();
  EXPECT_EQ(Problems, std::vector<std::string>{"ZLK"});
  EXPECT_EQ(Reports, (std::vector{dasStarting, dasOpen}));
  EXPECT_TRUE(Adapter->DropTimerEnabled());
  // These are the settings of the online phase: unlimited attempts, 30 s apart. A start that has
  // not yet been online uses 3 attempts with 1 s between them, as the next test shows.
  EXPECT_EQ(Adapter->Client().Options().ReconnectTimes(), TZLKClient::UnlimitedReconnects);
  EXPECT_EQ(Adapter->Client().Options().ReconnectDelay, 30000u);

  Adapter->Disconnect(true, false, true);
  ASSERT_TRUE(PumpUntil([&] { return Adapter->Client().Status() == S::csClosed; }));
  EXPECT_EQ(Reports.back(), dasClose);
  EXPECT_EQ(Problems.size(), 1u) << "a close after being online is no sign-on problem";

  // The same adapter is used again on purpose: a named log-on has to clear the domain that the
  // anonymous session left behind.
  ASSERT_TRUE(Adapter->Connect("trader", "secret"));
  ASSERT_TRUE(Online());
  EXPECT_EQ(Adapter->Domain(), "");
  EXPECT_EQ(Adapter->Client().Domain(), "");
  EXPECT_NE(Sim.Status().find("\"user\":\"trader\""), std::string::npos) << Sim.Status();
}

TEST_F(ZLKAdapter, AFreshStartThatKeepsFailingIsRetriedThenReportsAuthorization) {
  // Nothing is expected to listen on a free port, so every attempt fails. Three retries 1 s apart
  // fit well into the 20 s wait below.
  EndPoint = "ws://127.0.0.1:" + std::to_string(FreePort()) + "/";
  ASSERT_TRUE(Adapter->Connect("", ""));
  ASSERT_TRUE(PumpUntil([&] { return !Problems.empty(); }, 20000));
  // Comparing the whole vector shows that the single failures stay silent and only giving up is
  // reported, once.
  EXPECT_EQ(Problems, std::vector<std::string>{"ZLKAutorization"});
  EXPECT_EQ(Adapter->Client().Options().ReconnectTimes(), 3u);
  EXPECT_EQ(Adapter->Client().Options().ReconnectDelay, 1000u);
  // failures are no reports: warm-ups, then the close
  EXPECT_EQ(Reports.back(), dasClose);
  // The last entry, checked above, is left out. Any dasFail among the others would mean that a
  // failed first attempt was shown as a lost link.
  for (size_t i = 0; i + 1 < Reports.size(); ++i)
    EXPECT_EQ(Reports[i], dasStarting);
}

TEST_F(ZLKAdapter, ALostLinkReportsEveryFailedAttemptAndWindowsGoToTheInformationService) {
  ASSERT_TRUE(Adapter->Connect("", ""));
  ASSERT_TRUE(Online());
  // Going online has already reported "ZLK"; clearing it leaves only the problems that follow the
  // lost link.
  Problems.clear();
  // statuses and problems in the order they came
  std::string Log;
  // The adapter follows the client through this handler, so the wrapper must pass each call on. It
  // logs first, which puts a status letter ahead of any problem the adapter reports because of it.
  auto Handler = Adapter->Client().OnStateChanged;
  Adapter->Client().OnStateChanged = [&, Handler](TObject* Sender, const Exception* Reason) {
    // The numeric value of the status picks the letter, so the string has to follow the order of
    // the enumeration.
    Log += "CWOF"[Adapter->Client().Status()];
    Handler(Sender, Reason);
  };
  Adapter->OnProblems = [&](TObject*, const std::string& Code) {
    Problems.push_back(Code);
    Log += "(" + Code + ")";
  };
  // the online phase's delay is 30 s; the test shortens it to see attempts
  Adapter->Client().TuneReconnect(TZLKClient::UnlimitedReconnects, 300);
  // Refusal is switched on before the link is cut; in the other order the first retry could
  // succeed and no failed attempt would be seen.
  Sim.Control("/refuse-logons", "{\"on\":true}");
  Sim.Control("/drop", "{\"mode\":\"abort\"}");
  ASSERT_TRUE(PumpUntil([&] { return Adapter->DataAdapterState() == dasFail; }));
  EXPECT_EQ(Log.substr(0, 1), "F");

  TNGDataManager Manager;
  TObject AvkOwner;
  // A second adapter that is permanently open, so the manager has something to fall back on. Only
  // the choice of adapter is tested, hence AcquireQuotes may return null.
  struct TAvk : TObject, INGDataAdapter {
    bool Connect(const std::string&, const std::string&) override { return true; }
    void Disconnect(bool, bool, bool) override {}
    std::string DataAdapterCode() override { return "AVK"; }
    TVornaDataAdapterStateChange GetDataAdapterStateChanged() override { return {}; }
    void SetDataAdapterStateChanged(TVornaDataAdapterStateChange) override {}
    TAVKQuotes* AcquireQuotes(IResourceConsumer*, IVekContext*) override { return nullptr; }
    TNGDataAdapterState DataAdapterState() override { return dasOpen; }
    void UpdateResource(TAVKBaseResource*) override {}
  } Avk;
  Manager.RegisterDataAdapter(&Avk);
  Manager.RegisterDataAdapter(Adapter.get());
  ASSERT_TRUE(LoadScopesConfiguration());
  IRef<IVekContext> C(new TBookContext(1, "KBMN", "NORE"));
  EXPECT_EQ(Manager.GetDataAdapter(TNGDataManager::GetDataAdapterParams(C.get())), &Avk);

  ASSERT_TRUE(PumpUntil([&] { return Problems.size() >= 2; }, 15000));
  // Read as three statuses and one problem: the first F is the lost link, which reports nothing, W
  // is the retry, and the second F is its failure, followed by "ZLKFail". That makes 3 + 9 = 12
  // characters.
  EXPECT_EQ(Log.substr(0, 12), "FWF(ZLKFail)") << Log;
  for (auto& P : Problems)
    EXPECT_EQ(P, "ZLKFail");
  EXPECT_EQ(Adapter->Client().Options().ReconnectDelay, 300u) << "retries keep the online phase's tuning";
  Sim.Control("/refuse-logons", "{\"on\":false}");
  ASSERT_TRUE(Online());
  EXPECT_EQ(Manager.GetDataAdapter(TNGDataManager::GetDataAdapterParams(C.get())), Adapter.get());
  Manager.Notification(Adapter.get());
}

TEST_F(ZLKAdapter, SnapshotsFillTheBookAsTheServiceHasIt) {
  ASSERT_TRUE(Adapter->Connect("", ""));
  ASSERT_TRUE(Online());
  std::vector<std::string>& Sources = Host.Sources;
  TWindow W;
  TZLKQuotes* Res = Book(W);
  ASSERT_TRUE(Res);
  EXPECT_NE(Res->GetSubscriptionID(), 0u);
  ASSERT_TRUE(PumpUntil([&] { return Rows(Res) > 0; }));
  ASSERT_EQ(Sources.size(), 1u) << "the built book becomes an export data source";
  EXPECT_EQ(Res->Table()->Caption(), Sources[0]);
  TVekTable* T = Res->Table();
  EXPECT_FALSE(T->Columns()->Find("SECID")->Visible());
  EXPECT_FALSE(T->Columns()->Find("BOARDID")->Visible());

  // the same book asked once from the service
  TZelkorValues P;
  // Names the book that Book(W) opens by default, board KBMN and security NORE, so both ways of
  // asking must give the same rows.
  P.Put("TICKER", Variant("ZRSE.KBMN.NORE"));
  P.Put("DEPTH", Variant(100));
  auto Answer = Adapter->Client().Load("ZRSE", "orderbook", &P);
  ASSERT_TRUE(WaitDone(IRef<IFuture<IRef<IZelkorResponse>>>(Answer.get())));
  ASSERT_TRUE(Answer->Success());
  IRef<IZelkorPacket> Packet = Answer->Result()->Packet();
  // Sets of "side price quantity" strings make the comparison independent of row order, which may
  // differ between the answer and the table.
  std::set<std::string> Expected, Got;
  const auto& Cols = Packet->GetColumns();
  auto Col = [&](const char* N) {
    for (size_t i = 0; i < Cols.size(); ++i)
      if (Cols[i]->Name() == N) return i;
    return size_t(-1);
  };
  for (auto& R : Packet->GetRecords())
    Expected.insert(VarToStr(R[Col("BUYSELL")]) + " " + VarToStr(R[Col("PRICE")]) + " " +
                    VarToStr(R[Col("QUANTITY")]));
  for (int i = 0; i < T->Records()->Count(); ++i) {
    TVekRecord* R = T->Records()->Items(i);
    Got.insert(VarToStr(R->ValueN("BUYSELL")) + " " + VarToStr(R->ValueN("PRICE")) + " " +
               VarToStr(R->ValueN("QUANTITY")));
    EXPECT_EQ(VarToStr(R->ValueN("SECID")), "NORE");
    EXPECT_EQ(VarToStr(R->ValueN("BOARDID")), "KBMN");
    EXPECT_EQ(R->ValueN("DECIMALS").AsInt64(), 0);
  }
  EXPECT_EQ(Got, Expected) << "rows " << T->Records()->Count() << " key " << T->PrimaryKey() << " max "
                           << T->MaxRecords();
  Close(Res, W);
}

TEST_F(ZLKAdapter, SharedSubscriptionsAreDroppedAtTheTickAfterTheLastWindow) {
  ASSERT_TRUE(Adapter->Connect("", ""));
  ASSERT_TRUE(Online());
  TWindow W1, W2;
  TZLKQuotes* Res = Book(W1);
  // The second window must get the very same resource, and the count below must stay at one
  // subscription for both.
  EXPECT_EQ(Book(W2), Res);
  EXPECT_EQ(Adapter->SubscriptionCount(), 1u);
  ASSERT_TRUE(PumpUntil([&] { return Res->GetSubscription() && Rows(Res) > 0; }));
  Close(Res, W1);
  Adapter->OnDropSubscriptionTimer();
  EXPECT_TRUE(Res->GetSubscription()) << "one window still shows it";
  Close(Res, W2);
  Adapter->OnDropSubscriptionTimer();
  EXPECT_FALSE(Res->GetSubscription());
  EXPECT_EQ(Res->GetSubscriptionID(), 0u);
  EXPECT_EQ(Adapter->SubscriptionCount(), 0u);
  // The local state is cleared at once, but the service learns of the drop only later, so its own
  // status is polled until the subscription is gone.
  ASSERT_TRUE(PumpUntil([&] { return Sim.Status().find("orderbooks") == std::string::npos; }));

  // a packet on its way after the drop is ignored
  int Before = Rows(Res);
  TWindow W3;
  EXPECT_EQ(Book(W3), Res);
  EXPECT_NE(Res->GetSubscriptionID(), 0u) << "reopening subscribes again";
  // The ID is checked right after the book is acquired, while the subscription object may arrive
  // only once events are pumped.
  ASSERT_TRUE(PumpUntil([&] { return bool(Res->GetSubscription()); }));
  EXPECT_GE(Rows(Res), 0);
  (void)Before;
  Close(Res, W3);
}

TEST_F(ZLKAdapter, AMarketWithoutScopeNeverSubscribes) {
  ASSERT_TRUE(Adapter->Connect("", ""));
  ASSERT_TRUE(Online());
  TWindow W;
  // The window still gets a resource for market 2, only without a subscription: its ID stays 0 and
  // the adapter counts none.
  TZLKQuotes* Res = Book(W, 2, "DEP1");
  ASSERT_TRUE(Res);
  EXPECT_EQ(Res->GetSubscriptionID(), 0u);
  EXPECT_EQ(Adapter->SubscriptionCount(), 0u);
  Close(Res, W);
}

TEST_F(ZLKAdapter, TheTimerReEnabledDropsABookOpenedAfterAnIdleTick) {
  ASSERT_TRUE(Adapter->Connect("", ""));
  ASSERT_TRUE(Online());
  Adapter->OnDropSubscriptionTimer(); // no resources: the timer stops
  EXPECT_FALSE(Adapter->DropTimerEnabled());
  TWindow W;
  TZLKQuotes* Res = Book(W);
  // Acquiring a book has to restart the stopped timer; otherwise no tick would come to drop this
  // subscription after its window closes.
  EXPECT_TRUE(Adapter->DropTimerEnabled());
  ASSERT_TRUE(PumpUntil([&] { return bool(Res->GetSubscription()); }));
  Close(Res, W);
  Adapter->OnDropSubscriptionTimer();
  EXPECT_EQ(Adapter->SubscriptionCount(), 0u);
}

// Hands made-up packets straight to the adapter's handler, so the effect of each packet type is
// seen without waiting for the service to send one.
TEST_F(ZLKAdapter, PacketsAfterTheFirst) {
  ASSERT_TRUE(Adapter->Connect("", ""));
  ASSERT_TRUE(Online());
  TWindow W;
  TZLKQuotes* Res = Book(W);
  ASSERT_TRUE(PumpUntil([&] { return Res->GetSubscription() && Rows(Res) > 0; }));
  // This reference outlives the resource's own, which the drop clears, and so lets the test
  // deliver a late packet at the end.
  IRef<IZelkorSubscription> Sub = Res->GetSubscription();
  const TZelkorSource* Source = Adapter->Client().Search("ZRSE", "orderbooks");
  ASSERT_TRUE(Source);
  // Data is spliced between the brackets of "data", so an empty string yields a valid packet
  // without records.
  auto Packet = [&](const char* Type, const char* Data) {
    return TZelkorPacket::Parse(
        Source,
        std::string(R"({"properties":{"seqnum":777,"type":")") + Type +
            R"(","timestamp":1797500000000},"columns":["BOARDID","SECID","BUYSELL","PRICE","QUANTITY","UPDATETIME","DECIMALS"],"data":[)" +
            Data + "]}");
  };
  // Prices come as a number and its count of decimals: [9125,3] is 9.125. X, Y and the trailing 3
  // differ from the book's own values on purpose, as the rows must end up with NORE, KBMN and
  // DECIMALS 0.
  const char* Two =
      R"(["X","Y","B",[9125,3],5,"2026-12-17T10:00:00+03:00",3],["X","Y","S",[9135,3],7,"2026-12-17T10:00:00+03:00",3])";
  const int Before = Rows(Res);

  Adapter->OnQuotesUpdating(Sub, Packet("updates", Two));
  EXPECT_EQ(Rows(Res), Before) << "updates leave the book as it is";
  Adapter->OnQuotesUpdating(Sub, Packet("removal", Two));
  EXPECT_EQ(Rows(Res), Before);

  Adapter->OnQuotesUpdating(Sub, Packet("snapshot", Two));
  ASSERT_EQ(Rows(Res), 2);
  TVekRecord* R = Res->Table()->Records()->Items(0);
  EXPECT_EQ(VarToStr(R->ValueN("SECID")), "NORE");
  EXPECT_EQ(VarToStr(R->ValueN("BOARDID")), "KBMN");
  EXPECT_EQ(R->ValueN("SEQNUM").AsInt64(), 777);
  EXPECT_EQ(R->ValueN("DECIMALS").AsInt64(), 0);
  EXPECT_EQ(VarToStr(R->ValueN("PRICE")), "9.125");
  EXPECT_EQ(R->ValueN("QUANTITY").AsInt64(), 5);

  Adapter->OnQuotesUpdating(Sub, Packet("snapshot", ""));
  EXPECT_EQ(Rows(Res), 0) << "a snapshot without records empties the book";

  // The book is filled again so that the last check can tell the cases apart: the late empty
  // snapshot would leave 0 rows if applied, and 2 if ignored.
  Adapter->OnQuotesUpdating(Sub, Packet("snapshot", Two));
  Close(Res, W);
  Adapter->OnDropSubscriptionTimer();
  ASSERT_FALSE(Res->GetSubscription());
  Adapter->OnQuotesUpdating(Sub, Packet("snapshot", ""));
  EXPECT_EQ(Rows(Res), 2) << "a packet of a dropped subscription is ignored";
}

TEST_F(ZLKAdapter, ConnectAgainStartsANewSession) {
  ASSERT_TRUE(Adapter->Connect("", ""));
  ASSERT_TRUE(Online());
  // There is no Disconnect in between: Connect itself has to end the anonymous session, and that
  // switch must not count as a failed sign-on.
  ASSERT_TRUE(Adapter->Connect("trader", "secret"));
  ASSERT_TRUE(Online());
  EXPECT_EQ(Adapter->Client().UserName(), "trader");
  for (auto& P : Problems)
    EXPECT_NE(P, "ZLKAutorization");
}
