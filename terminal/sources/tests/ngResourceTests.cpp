// Resources and their manager without a peer: names, contexts, intervals, states, sequence numbers,
// auctions, candle borders, reply containers, lists, titles and look-ups.
#include <gtest/gtest.h>

#include "controls/forms/ModalAnswer.h"
#include "grid/action/VekContext.h"
#include "grid/action/VekParams.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngResourceManager.h"
#include "terminal/sources/ngTableJob.h"
#include "terminal/sources/tests/ResourceTestSupport.h"

namespace {

using namespace resource_test;

TEST(ngResourceImage, Names) {
  struct Case {
    const char* What;
    std::function<std::unique_ptr<TAVKBaseResource>()> Make;
    const char* Image;
  };
  const Case cases[] = {
      {"securities",
       [] {
         return std::make_unique<TAVKSecs>(Ctx({{"MARKETID", 1}, {"BOARDID", "ABCD"}}).get(), nullptr);
       },
       "R_SECS_ABCD1"},
      {"group",
       [] {
         return std::make_unique<TAVKSecs>(Ctx({{"MARKETID", 1}, {"BOARDID", "ALL"}, {"BGROUPID", 7}}).get(),
                                           nullptr);
       },
       "R_SECS_ALL1_7"},
      {"point and minus",
       [] {
         return std::make_unique<TAVKTrades>(
             Ctx({{"MARKETID", 2}, {"BOARDID", "TQBR"}, {"SECCODE", "SU2.6-X"}}).get(), nullptr);
       },
       "R_TRDS_TQBR2_SU2_466_45X"},
      {"cyrillic kept",
       [] {
         return std::make_unique<TAVKQuotes>(
             Ctx({{"MARKETID", 2}, {"BOARDID", "TQBR"}, {"SECCODE", "Ж1 A"}}).get(), nullptr, false);
       },
       "R_QTS_TQBR2_Ж1_32A"},
      {"turnover",
       [] {
         return std::make_unique<TAVKTurnover>(Ctx({{"ENGID", 0}, {"MARKETID", 0}}).get(), nullptr);
       },
       "TURN"},
      {"turnover engine",
       [] {
         return std::make_unique<TAVKTurnover>(Ctx({{"ENGID", 3}, {"MARKETID", 0}}).get(), nullptr);
       },
       "TURN3"},
      {"turnover market",
       [] {
         return std::make_unique<TAVKTurnover>(Ctx({{"ENGID", 3}, {"MARKETID", 5}}).get(), nullptr);
       },
       "TURN3_5"},
      {"candles base rule",
       [] {
         return std::make_unique<TAVKCandles>(
             Ctx({{"MARKETID", 1}, {"BOARDID", "B"}, {"SECCODE", "X.Y"}, {"TIMESTEP", 0}}).get(), nullptr, 0);
       },
       "R_CANS_B1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(c.Make()->Image(), c.Image);
  }
  EXPECT_EQ(EscapeImageName("a_1-b"), "a_1_45b");
}

TEST(ngResourceConstants, CodesTitlesAndSerials) {
  const char* codes[] = {"News", "History", "Listing", "Secs", "Trades", "Quotes", "Turnover", "Candels", ""};
  const char* images[] = {"NEWS", "HIST", "NOTS", "SECS", "TRDS", "QTS", "TURN", "CANS", ""};
  for (int t = rtNews; t <= rtCustom; ++t) {
    EXPECT_EQ(ResourceCodes().Code(TResourceType(t)), codes[t]);
    EXPECT_EQ(ResourceCodes().ImageCode(TResourceType(t)), images[t]);
  }
  auto ctx = Ctx({{"MARKETID", 1}, {"BOARDID", "B"}});
  TAVKNews a(ctx.get(), nullptr), b(ctx.get(), nullptr);
  EXPECT_EQ(b.ResId(), a.ResId() + 1);
  EXPECT_GE(a.ResId(), 1);
  EXPECT_EQ(a.MyNameIs(), "Tesk Exchange News");
  EXPECT_EQ(TAVKCandles(ctx.get(), nullptr, 0).MyNameIs(), "Price Changing Chart");
}

TEST(ngResourceFits, Contexts) {
  auto res = Ctx({{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"BGROUPID", 7}, {"SECCODE", "GAZP"}});
  TAVKTrades trades(res.get(), nullptr);
  struct Case {
    const char* What;
    TParamList Params;
    bool Fits;
  };
  const Case cases[] = {
      {"group 7", {{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"BGROUPID", 7}, {"SECCODE", "GAZP"}}, true},
      {"group 0 fits any",
       {{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"BGROUPID", 0}, {"SECCODE", "GAZP"}},
       true},
      {"group Null fits any",
       {{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"BGROUPID", Null()}, {"SECCODE", "GAZP"}},
       true},
      {"no group", {{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"SECCODE", "GAZP"}}, true},
      {"other group", {{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"BGROUPID", 8}, {"SECCODE", "GAZP"}}, false},
      {"other code", {{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"SECCODE", "SBER"}}, false},
      {"no code", {{"MARKETID", 1}, {"BOARDID", "TQBR"}}, false},
      {"other board", {{"MARKETID", 1}, {"BOARDID", "TQBS"}, {"SECCODE", "GAZP"}}, false},
      {"other market", {{"MARKETID", 2}, {"BOARDID", "TQBR"}, {"SECCODE", "GAZP"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(trades.FitsContext(Ctx(c.Params).get()), c.Fits);
  }
  TAVKNews news(res.get(), nullptr);
  EXPECT_TRUE(news.FitsContext(Ctx({{"MARKETID", 99}}).get()));
  TAVKTurnover turn(Ctx({{"ENGID", 1}, {"MARKETID", 5}}).get(), nullptr);
  EXPECT_TRUE(
      turn.FitsContext(Ctx({{"ENGID", 1}, {"MARKETID", 5}, {"BOARDID", "X"}, {"BGROUPID", 3}}).get()));
  EXPECT_FALSE(turn.FitsContext(Ctx({{"ENGID", 2}, {"MARKETID", 5}}).get()));
  TAVKCandles candles(Ctx({{"MARKETID", 1}, {"BOARDID", "B"}, {"SECCODE", "S"}, {"TIMESTEP", 5}}).get(),
                      nullptr, 0);
  EXPECT_EQ(candles.TimeInterval, ciHours);
  EXPECT_TRUE(
      candles.FitsContext(Ctx({{"MARKETID", 1}, {"BOARDID", "B"}, {"SECCODE", "S"}, {"TIMESTEP", 6}}).get()));
  EXPECT_FALSE(
      candles.FitsContext(Ctx({{"MARKETID", 1}, {"BOARDID", "B"}, {"SECCODE", "S"}, {"TIMESTEP", 7}}).get()));
  EXPECT_FALSE(candles.FitsContext(
      Ctx({{"MARKETID", 1}, {"BOARDID", "B"}, {"SECCODE", "S"}, {"TIMESTEP", 10}}).get()));
}

TEST(ngResourceTimeToUpdate, Intervals) {
  IntervalsScope scope({5, 7, 3, 20, 600});
  auto ctx = Ctx({{"MARKETID", 1}, {"BOARDID", "B"}, {"SECCODE", "S"}});
  TAVKSecs secs(ctx.get(), nullptr);
  TAVKTrades trades(ctx.get(), nullptr);
  TAVKQuotes quotes(ctx.get(), nullptr, false);
  TAVKTurnover turn(ctx.get(), nullptr);
  TAVKNews news(ctx.get(), nullptr);
  TAVKHistory hist(ctx.get(), nullptr);
  TAVKListing listing(ctx.get(), nullptr);
  auto candles = [&](int step) {
    return std::make_unique<TAVKCandles>(Ctx({{"MARKETID", 1}, {"TIMESTEP", step}}).get(), nullptr, 0);
  };
  auto minute = candles(0), daily = candles(7);
  TAVKCandles any(Ctx({{"MARKETID", 1}}).get(), nullptr, 0);
  struct Case {
    const char* What;
    TAVKBaseResource* Res;
    bool Delayed;
    int Interval;
  };
  const Case cases[] = {
      {"securities", &secs, false, 5},
      {"securities delayed", &secs, true, 15},
      {"trades", &trades, false, 7},
      {"trades delayed", &trades, true, 15},
      {"quotes", &quotes, false, 3},
      {"quotes delayed", &quotes, true, 15},
      {"turnover", &turn, false, 5},
      {"turnover delayed", &turn, true, 15},
      {"news", &news, false, 60},
      {"history", &hist, false, 60},
      {"listing never", &listing, false, 0},
      {"minutes", minute.get(), false, 20},
      {"minutes delayed", minute.get(), true, 20},
      {"days", daily.get(), false, 600},
      {"days delayed", daily.get(), true, 600},
      {"any never", &any, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    c.Res->SetDelayed(c.Delayed);
    EXPECT_EQ(c.Res->UpdateInterval(), c.Interval);
    for (int s : {0, 1, 3, 5, 7, 14, 15, 20, 30, 60, 600, 601})
      EXPECT_EQ(c.Res->TimeToUpdate(s), c.Interval > 0 && s % c.Interval == 0) << s;
  }
  TAVKCandles quartal(Ctx({{"MARKETID", 1}}).get(), nullptr, 0);
  quartal.TimeInterval = ciQuartal;
  EXPECT_FALSE(quartal.TimeToUpdate(0));
  // a hand-edited 0 counts as one second instead of dividing by zero
  IntervalsScope zero({0, -3, 0, 0, 0});
  secs.SetDelayed(false);
  trades.SetDelayed(false);
  EXPECT_EQ(secs.UpdateInterval(), 1);
  EXPECT_EQ(trades.UpdateInterval(), 1);
  EXPECT_TRUE(secs.TimeToUpdate(13));
  minute->SetDelayed(false);
  EXPECT_EQ(minute->UpdateInterval(), 1);
}

TEST(ngResourceStates, ForbiddenBuiltDelayed) {
  auto ctx = Ctx({{"MARKETID", 1}, {"BOARDID", "B"}, {"%URGENT%", true}});
  TFakeConsumer a, b;
  TAVKSecs secs(ctx.get(), &a);
  secs.AddConsumer(&b);
  secs.AddConsumer(&b);
  secs.AddConsumer(nullptr);
  EXPECT_EQ(secs.Consumers().size(), 2u);
  EXPECT_TRUE(secs.Urgent());
  EXPECT_EQ(ctx->GetParams()->Find("%URGENT%"), nullptr);

  secs.SetForbidden(fsAllowed);
  secs.SetForbidden(fsForbidden);
  EXPECT_EQ(secs.Forbidden(), fsAllowed);
  EXPECT_EQ(a.Forbidden, std::vector<bool>{false});
  EXPECT_TRUE(secs.Urgent());

  int built = 0;
  secs.OnBuilt = [&](TAVKTableResource* r) {
    EXPECT_EQ(r, &secs);
    ++built;
  };
  secs.SetBuilt(true);
  secs.SetBuilt(true);
  EXPECT_EQ(built, 1);
  EXPECT_EQ(a.Displays, 1);
  EXPECT_EQ(b.Displays, 1);
  EXPECT_FALSE(secs.Urgent());

  secs.SetDelayed(true);
  secs.SetDelayed(true);
  EXPECT_EQ(a.Delayed, std::vector<bool>{true});
  TAVKHistory hist(ctx.get(), &a);
  TAVKQuotes quotes(ctx.get(), &a, false);
  hist.SetDelayed(true);
  quotes.SetDelayed(true);
  EXPECT_TRUE(hist.Delayed());
  EXPECT_TRUE(quotes.Delayed());
  EXPECT_EQ(a.Delayed.size(), 1u);

  TAVKTrades trades(ctx.get(), &a);
  trades.SetForbidden(fsForbidden);
  EXPECT_EQ(a.Forbidden.back(), true);
  trades.SetLastUrl("u");
  EXPECT_EQ(a.LastUrl, "u");
  trades.CloseConsumers();
  EXPECT_EQ(a.Closed, 1);
  trades.Release(&a);
  EXPECT_TRUE(trades.Lonely());
  TFakePublisher pub;
  trades.AddPub(&pub);
  EXPECT_FALSE(trades.Lonely());
  trades.ReleasePub(&pub);
  EXPECT_TRUE(trades.Lonely());
  // trades refresh while idle, loaded or not; other kinds only once loaded
  trades.SetStates({});
  EXPECT_TRUE(trades.Refreshable());
  secs.SetStates({});
  EXPECT_FALSE(secs.Refreshable());
  secs.SetStates({brsLoaded});
  EXPECT_TRUE(secs.Refreshable());
}

TEST(ngResourceStates, WrongConsumerKindRaises) {
  TFakeConsumer plain;
  TAVKHistory hist(Ctx({{"MARKETID", 1}}).get(), &plain);
  EXPECT_THROW(hist.BordersLoaded(true), EInvalidCast);
  TAVKCandles candles(Ctx({{"MARKETID", 1}}).get(), &plain, 0);
  EXPECT_THROW(candles.Empty(ecNoIntData), EInvalidCast);
  TFakeChart chart;
  TAVKCandles good(Ctx({{"MARKETID", 1}, {"TIMESTEP", 0}}).get(), &chart, 0);
  good.Empty(ecNoIntervals);
  EXPECT_EQ(chart.Empty, std::vector<TEmptyCandles>{ecNoIntervals});
  good.DataUpdated(true);
  EXPECT_EQ(chart.Updated, std::vector<bool>{true});
  EXPECT_EQ(chart.Cleared, 1);
  good.SetStates({});
  good.SetStates({brsLoaded});
  good.SetStates({brsLoaded});
  EXPECT_EQ(chart.Displays, 1);
  THistoryConsumer h;
  TAVKHistory hist2(Ctx({{"MARKETID", 1}}).get(), &h);
  hist2.BordersLoaded(true);
  EXPECT_EQ(h.Edits, std::vector<bool>{true});
}

TEST(ngResourceSequence, RepliesAndRewind) {
  auto ctx = Ctx({{"MARKETID", 1}, {"BOARDID", "B"}});
  TAVKSecs secs(ctx.get(), nullptr);
  struct Step {
    int Index;
    bool Wanted;
  };
  for (Step s : {Step{5, true}, Step{4, false}, Step{5, true}, Step{6, true}, Step{-1, true}}) {
    SCOPED_TRACE(s.Index);
    EXPECT_EQ(secs.NeedsReplyWithIndex(s.Index), s.Wanted);
  }
  struct Case {
    int64_t After;
    bool Overrun;
  };
  for (Case c : {Case{300, true}, Case{1500, false}}) {
    SCOPED_TRACE(c.After);
    TAVKSecs s(ctx.get(), nullptr);
    s.SetSeqNum(1200);
    s.SetEmptyReplyCount(41);
    s.TryRewindSeqNum();
    EXPECT_EQ(s.SeqNum(), -1);
    EXPECT_EQ(s.EmptyReplyCount(), 0);
    s.SetSeqNum(c.After);
    EXPECT_EQ(s.HadSeqNumOverrun(), c.Overrun);
    EXPECT_EQ(s.SeqNum(), c.After);
  }
  TAVKSecs fresh(ctx.get(), nullptr);
  EXPECT_EQ(fresh.SeqNum(), -1);
  fresh.TryRewindSeqNum(); // nothing to rewind
  fresh.SetSeqNum(5);
  EXPECT_FALSE(fresh.HadSeqNumOverrun());
  EXPECT_TRUE(fresh.TooOldFor(3));
  EXPECT_FALSE(fresh.TooOldFor(-1));
  EXPECT_EQ(TAVKTrades(ctx.get(), nullptr).InitialSeqNum(), 0);
  EXPECT_EQ(fresh.InitialSeqNum(), -1);
}

TEST(ngResourceCandles, Truncation) {
  TAVKCandles c(Ctx({{"MARKETID", 1}, {"TIMESTEP", 0}}).get(), nullptr, 0);
  EXPECT_EQ(c.DateFrom(), EncodeDate(2000, 1, 1));
  auto b = std::make_unique<TCandlesBorder>();
  b->DateFrom = EncodeDate(2026, 3, 1);
  b->DateTo = EncodeDate(2026, 3, 30);
  b->TimeInterval = ciMinutes;
  c.Borders().push_back(std::move(b));
  EXPECT_TRUE(c.CurrentBorders()->HasTruncatedData());
  EXPECT_EQ(c.DateFrom(), EncodeDate(2026, 3, 23));
  c.OverrideCandleTruncation();
  EXPECT_EQ(c.DateFrom(), EncodeDate(2026, 3, 16));
  c.OverrideCandleTruncation();
  c.OverrideCandleTruncation();
  c.OverrideCandleTruncation();
  EXPECT_FALSE(c.CurrentBorders()->HasTruncatedData());
  EXPECT_EQ(c.DateFrom(), EncodeDate(2026, 3, 1));
  c.TruncatedDateFrom = EncodeDate(2026, 2, 2);
  EXPECT_EQ(c.DateFrom(), EncodeDate(2026, 2, 2));
  const double windows[] = {0, 7, 31, 61, 91.5, 183, 365, 3650000, 3650000, 3650000, 3650000};
  for (int i = ciAny; i <= ciQuartal; ++i)
    EXPECT_EQ(TruncationWindow(TChartInterval(i)), windows[i]);
  EXPECT_EQ(c.PrepareTimeIntervalAVK(), ciMinutes); // the service has it
  c.CurrentBorders()->TimeIntervalAVK = ci5Minutes;
  EXPECT_EQ(c.PrepareTimeIntervalAVK(), ci5Minutes);
  c.SetDataLen(3);
  c.SetDataLen(-1);
  EXPECT_EQ(c.DataLen(), 3);
  EXPECT_TRUE(c.Cacheable());
}

TEST(ngResourceAuction, FindoutAuctionState) {
  auto secsTable = [](bool WithStatus, const char* Status) {
    auto t = std::make_unique<TVekTable>("R_SECS_TQBR1");
    for (const char* col : {"BOARDID", "SECID"})
      t->Columns()->Add(col, dtAnsiString)->SetLength(12);
    t->Columns()->Add("CLOSING_AUCTION_PRICE", dtDouble);
    t->Columns()->Add("CLOSING_AUCTION_VOLUME", dtDouble);
    if (WithStatus) t->Columns()->Add("TRADINGSTATUS", dtAnsiString)->SetLength(4);
    t->SetPrimaryKey("BOARDID,SECID");
    if (WithStatus)
      t->Insert({"TQBR", "GAZP", 101.5, 300.0, Status});
    else
      t->Insert({"TQBR", "GAZP", 101.5, 300.0});
    return t;
  };
  auto ctx = Ctx({{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"SECCODE", "GAZP"}});
  TAVKSecs secs(ctx.get(), nullptr);
  TAVKQuotes q(ctx.get(), nullptr, true);
  EXPECT_FALSE(q.FindoutAuctionState()); // no correspondent
  q.SetCorrespondent(&secs);
  auto missing = secsTable(false, "");
  secs.SetTable(missing.get());
  EXPECT_FALSE(q.FindoutAuctionState()); // TRADINGSTATUS missing
  EXPECT_TRUE(q.CAPrice().IsEmpty());
  auto auction = secsTable(true, "L");
  secs.SetTable(auction.get());
  EXPECT_TRUE(q.FindoutAuctionState());
  EXPECT_EQ(q.CAPrice().AsDouble(), 101.5);
  EXPECT_EQ(q.CAVolume().AsDouble(), 300.0);
  auto normal = secsTable(true, "N");
  secs.SetTable(normal.get());
  EXPECT_FALSE(q.FindoutAuctionState());
  q.SetCorrespondent(nullptr);
}

TEST(ngResourceContainer, ColumnStructure) {
  TVekTable t("T");
  auto ctx = Ctx({{"MARKETID", 1}, {"BOARDID", "B"}});
  TAVKTrades res(ctx.get(), nullptr);
  res.SetTable(&t);
  TTableDataContainer early;
  early.AssignColumnStructure(&res); // no columns yet: the resource is remembered
  EXPECT_EQ(early.ColumnStructure().Count(), 0);
  t.Columns()->Add("SECID", dtAnsiString)->SetLength(12);
  t.Columns()->Add("PRICE", dtDouble);
  EXPECT_EQ(early.TableTypeOf("SECID"), dtAnsiString); // built from the remembered resource
  EXPECT_EQ(early.LengthOf("SECID"), 12);
  TTableDataContainer c;
  res.SetBuilt(true);
  c.AssignColumnStructure(&res);
  EXPECT_TRUE(c.HasMetaOverride);
  ASSERT_EQ(c.ColumnStructure().Count(), 2);
  EXPECT_EQ(c.TableTypeOf("PRICE"), dtDouble);
  EXPECT_EQ(c.TableTypeOf("NONE"), dtUnknown);
  EXPECT_EQ(c.LengthOf("NONE"), INT32_MAX);
  EXPECT_EQ(c.LengthOf("SECID"), 12);
  TTableDataContainer none;
  EXPECT_EQ(none.LengthOf("SECID"), INT32_MAX);
}

TEST(ngResourceLogging, DiagnosticKeysInOrder) {
  TFakeConsumer a;
  TAVKSecs secs(Ctx({{"MARKETID", 1}, {"BOARDID", "B"}}).get(), &a);
  TStringList lines;
  secs.LoggingData(lines);
  const char* keys[] = {"Name=",
                        "Type Name=",
                        "Image=",
                        "Resource Type=",
                        "Resource Id=",
                        "Params=",
                        "  Board Id=",
                        "  Board Group Id=",
                        "  Market Id=",
                        "Meta Dinamic Init=",
                        "Last Update=",
                        "Diaplay Frames Count=",
                        "SecDisplayFrames(Consumers)=",
                        "  DiaplayFrame=",
                        "SecUniq Table Name=",
                        "SecResource(Correspondent)=",
                        "Sec Table Name=",
                        "Forbidden=",
                        "Delayed=",
                        "User opend=",
                        "Refreshable=",
                        "Has Truncated Data=",
                        "Lonely=",
                        "Cacheable=",
                        "Sec Code=",
                        "Table Name=",
                        "Built=",
                        "Pseudo=",
                        "Engine Id=",
                        "Default Fields=",
                        "HiddenFields=",
                        "Seq Num=",
                        "Data Version=",
                        "OnBuilt Init=",
                        "Initiator Init=",
                        "Empty Reply Count=",
                        "Max Dep Data Version=",
                        "Meta Static Init=",
                        "Delayed Jobs Count=",
                        "Dependencies Count=",
                        "HadSeqNumOverrun="};
  ASSERT_EQ(lines.Count(), int(std::size(keys)));
  for (int i = 0; i < lines.Count(); ++i)
    EXPECT_EQ(lines[i].rfind(keys[i], 0), 0u) << lines[i];
  EXPECT_EQ(lines[3], "Resource Type=rtSecs");
  EXPECT_EQ(lines[13], "  DiaplayFrame=fake");
}

// ---- manager
class ngResourceManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    FreeResourceManager();
    CreateResourceManager();
  }
  void TearDown() override {
    FreeResourceManager();
    DropMarketsTree();
  }
  TNGResourceManager& M() { return ResourceManager(); }
};

// A quotes resource of its own class (the streaming order book).
class TStreamQuotes : public TAVKQuotes {
public:
  using TAVKQuotes::TAVKQuotes;
  std::string ClassName() const override { return "TZLKQuotes"; }
};

TEST_F(ngResourceManagerTest, ListsMadeAndDropped) {
  auto ctx = Ctx({{"MARKETID", 1}, {"BOARDID", "B"}, {"SECCODE", "S"}});
  EXPECT_TRUE(M().NoResources());
  TAVKTrades* t1 = M().RegisterResource(std::make_unique<TAVKTrades>(ctx.get(), nullptr));
  TAVKTrades* t2 = M().RegisterResource(std::make_unique<TAVKTrades>(ctx.get(), nullptr));
  ASSERT_NE(M().GetResList(rtTrades), nullptr);
  EXPECT_EQ(M().GetResListCount(rtTrades), 2);
  EXPECT_EQ(M().FindResource<TAVKTrades>(ctx.get()), t1);
  delete t1; // freed by anyone: it leaves its list
  EXPECT_EQ(M().GetResListCount(rtTrades), 1);
  EXPECT_FALSE(M().IsRegistered(t1));
  M().UnregisterResource(t2);
  EXPECT_EQ(M().GetResList(rtTrades), nullptr);
  EXPECT_EQ(M().GetResListCount(rtTrades), 0);
  EXPECT_TRUE(M().NoResources());
  EXPECT_EQ(M().FindResource<TAVKTrades>(ctx.get()), nullptr);

  // two order-book lists; by kind the first made
  TAVKQuotes* q = M().RegisterResource(std::make_unique<TAVKQuotes>(ctx.get(), nullptr, false));
  TStreamQuotes* z = M().RegisterResource(std::make_unique<TStreamQuotes>(ctx.get(), nullptr, false));
  EXPECT_EQ(M().Lists().size(), 2u);
  EXPECT_EQ(M().GetResList(rtQuotes)->Items(0), q);
  M().UnregisterResource(z);
  EXPECT_EQ(M().Lists().size(), 1u);
  TStreamQuotes* z2 = M().RegisterResource(std::make_unique<TStreamQuotes>(ctx.get(), nullptr, false));
  M().UnregisterResource(q);
  EXPECT_EQ(M().GetResList(rtQuotes)->Items(0), z2);

  // a walk over a snapshot survives a resource freed by the procedure
  TAVKTrades* a = M().RegisterResource(std::make_unique<TAVKTrades>(ctx.get(), nullptr));
  TAVKTrades* b = M().RegisterResource(std::make_unique<TAVKTrades>(ctx.get(), nullptr));
  int seen = 0;
  M().ForEachResource<TAVKTrades>([&](TAVKTrades* r) {
    ++seen;
    if (r == a) M().UnregisterResource(b);
  });
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(M().NoResourceMatches<TAVKTrades>([](TAVKTrades* r) { return r->SecCode() == "X"; }));
  EXPECT_FALSE(M().NoResourceMatches<TAVKTrades>([](TAVKTrades* r) { return r->SecCode() == "S"; }));
  M().UnregisterAll();
  EXPECT_TRUE(M().NoResources());
}

TEST_F(ngResourceManagerTest, TitlesAndLookups) {
  IRef<IVornaMarketsTree> tree = CreateMarketsTree();
  TMarketEntity* e = tree->Items()->AddChild(1, 1, "stock", "Stock", 0, true, false);
  TMarketEntity* m = e->AddChild(10, 2, "shares", "Shares", 0, true, false);
  TMarketEntity* g = m->AddChild(7, 3, "main", "Main", 0, true, false);
  g->AddChild(0, 4, "TQBR", "T+ Shares", 0, true, false);
  TMarketEntity* m2 = e->AddChild(11, 5, "bonds", "Bonds", 0, true, false);
  m2->AddChild(8, 6, "g1", "Group one", 0, true, false)->AddChild(0, 7, "TQOB", "T+ Bonds", 0, true, false);
  m2->AddChild(9, 8, "g2", "Group two", 0, true, false);

  TVekTable uniq("SECUNIQ_STOCK");
  uniq.Columns()->Add("SECID", dtAnsiString)->SetLength(12);
  uniq.Columns()->Add("SHORTNAME", dtAnsiString)->SetLength(30);
  uniq.SetPrimaryKey("SECID");
  uniq.Insert({"GAZP", "Gazprom"});

  TAVKTrades* withCode = M().RegisterResource(std::make_unique<TAVKTrades>(
      Ctx({{"MARKETID", 10}, {"BOARDID", "TQBR"}, {"BGROUPID", 7}, {"SECCODE", "SBER"}}).get(), nullptr));
  withCode->SetSecUniq(&uniq);
  // the only group of its market gives the market's title
  EXPECT_EQ(M().SmartResourceTitle(withCode), "Trades \u2013 SBER (Shares)");
  withCode->SetSecCode("GAZP");
  EXPECT_EQ(M().SmartResourceTitle(withCode), "Gazprom \u2013 GAZP (Shares)");
  TAVKSecs* board = M().RegisterResource(
      std::make_unique<TAVKSecs>(Ctx({{"MARKETID", 11}, {"BOARDID", "TQOB"}}).get(), nullptr));
  EXPECT_EQ(M().SmartResourceTitle(board), "Securities \u2013 T+ Bonds");
  TAVKTrades* onBoard = M().RegisterResource(std::make_unique<TAVKTrades>(
      Ctx({{"MARKETID", 10}, {"BOARDID", "TQBR"}, {"SECCODE", "LKOH"}}).get(), nullptr));
  EXPECT_EQ(M().SmartResourceTitle(onBoard), "Trades \u2013 LKOH (T+ Shares)");
  TAVKSecs* group = M().RegisterResource(std::make_unique<TAVKSecs>(
      Ctx({{"MARKETID", 11}, {"BOARDID", "ALL"}, {"BGROUPID", 9}}).get(), nullptr));
  EXPECT_EQ(M().SmartResourceTitle(group), "Securities \u2013 Group two");
  TAVKSecs* unknown = M().RegisterResource(
      std::make_unique<TAVKSecs>(Ctx({{"MARKETID", 99}, {"BOARDID", "XX"}}).get(), nullptr));
  EXPECT_EQ(M().SmartResourceTitle(unknown), "Securities \u2013 XX");

  TAVKTurnover* turn = M().RegisterResource(
      std::make_unique<TAVKTurnover>(Ctx({{"ENGID", 1}, {"MARKETID", 10}}).get(), nullptr));
  EXPECT_EQ(M().TurnoverName(turn), "Shares");
  EXPECT_EQ(M().TurnoverPath(turn), "engines/stock/markets/shares");
  TAVKTurnover* engineOnly = M().RegisterResource(
      std::make_unique<TAVKTurnover>(Ctx({{"ENGID", 1}, {"MARKETID", 0}}).get(), nullptr));
  EXPECT_EQ(M().TurnoverName(engineOnly), "Stock");
  EXPECT_EQ(M().TurnoverPath(engineOnly), "engines/stock");
  TAVKTurnover* nowhere = M().RegisterResource(
      std::make_unique<TAVKTurnover>(Ctx({{"ENGID", 5}, {"MARKETID", 50}}).get(), nullptr));
  EXPECT_EQ(M().TurnoverName(nowhere), "Exchange");

  EXPECT_EQ(M().ResourceByImage(board->Image()), board);
  EXPECT_EQ(M().ResourceByImage("TURN1_10"), turn);
  EXPECT_EQ(M().ResourceByImage("turn1_10"), nullptr);
  TAVKNews* news = M().RegisterResource(
      std::make_unique<TAVKNews>(Ctx({{"MARKETID", 1}, {"BOARDID", "N"}}).get(), nullptr));
  TAVKHistory* hist = M().RegisterResource(
      std::make_unique<TAVKHistory>(Ctx({{"MARKETID", 1}, {"BOARDID", "H"}}).get(), nullptr));
  EXPECT_EQ(M().ResourceByImage(news->Image()), nullptr);
  EXPECT_EQ(M().ResourceByImage(hist->Image()), nullptr);

  EXPECT_FALSE(M().DravResource(board));
  TMarketEntity* drav = e->AddChild(12, 9, "Vallira", "V", 0, true, false);
  (void)drav;
  TAVKSecs* dr = M().RegisterResource(
      std::make_unique<TAVKSecs>(Ctx({{"MARKETID", 12}, {"BOARDID", "V"}}).get(), nullptr));
  EXPECT_TRUE(M().DravResource(dr));
  EXPECT_TRUE(dr->DravResource());
}

TEST_F(ngResourceManagerTest, ExportChecksAndDefects) {
  InitOffscreenApplication();
  auto ctx = Ctx({{"MARKETID", 1}, {"BOARDID", "B"}, {"SECCODE", "S"}});
  M().RegisterResource(std::make_unique<TAVKNews>(ctx.get(), nullptr));
  M().RegisterResource(std::make_unique<TAVKHistory>(ctx.get(), nullptr));
  M().RegisterResource(std::make_unique<TAVKCandles>(ctx.get(), nullptr, 0));
  EXPECT_FALSE(M().HasDataForRTDEExport());
  TAVKSecs* secs = M().RegisterResource(std::make_unique<TAVKSecs>(ctx.get(), nullptr));
  TAVKTrades* trades = M().RegisterResource(std::make_unique<TAVKTrades>(ctx.get(), nullptr));
  EXPECT_TRUE(M().HasDataForRTDEExport());
  secs->SetBuilt(true);
  secs->SetDelayed(true);
  EXPECT_FALSE(M().CanRTDEExport(secs));
  secs->SetDelayed(false);
  EXPECT_TRUE(M().CanRTDEExport(secs));
  EXPECT_FALSE(M().CanRTDEExport(trades));
  EXPECT_FALSE(M().CanRTDEExport(nullptr));

  std::vector<std::string> shown;
  auto previous = SetModalAnswerHook([&](TModalQuestion& q) {
    shown.push_back(q.MainInstruction + "|" + q.Content);
    return 1;
  });
  EXPECT_TRUE(M().IsDefectiveResource(trades, true));
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(M().IsDefectiveResource(trades, false));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("Unable to load table ", 0), 0u) << shown[0];
  EXPECT_NE(shown[0].find("Trades \u2013 S (B)"), std::string::npos) << shown[0];
  secs->SetMetaDynamic(SO());
  EXPECT_TRUE(M().IsDefectiveResource(secs, true)); // no static metadata
  secs->SetMetaStatic(SO());
  EXPECT_FALSE(M().IsDefectiveResource(secs, false));
  SetModalAnswerHook(previous);
}

TEST_F(ngResourceManagerTest, DependantsAndDelayedJobs) {
  auto ctx = Ctx({{"MARKETID", 1}, {"BOARDID", "B"}, {"SECCODE", "S"}});
  TAVKSecs* secs = M().RegisterResource(std::make_unique<TAVKSecs>(ctx.get(), nullptr));
  TAVKTrades* trades = M().RegisterResource(std::make_unique<TAVKTrades>(ctx.get(), nullptr));
  TAVKQuotes* quotes = M().RegisterResource(std::make_unique<TAVKQuotes>(ctx.get(), nullptr, true));
  for (TAVKTableResource* d :
       {static_cast<TAVKTableResource*>(trades), static_cast<TAVKTableResource*>(quotes)}) {
    secs->Dependencies().push_back(d);
    d->SetCorrespondent(secs);
  }
  secs->AddDelayedJob(std::make_unique<TTableJob>(trades, 1, nullptr, -1));
  secs->AddDelayedJob(std::make_unique<TTableJob>(quotes, 1, nullptr, -1));
  secs->AddDelayedJob(nullptr);
  EXPECT_EQ(secs->DelayedJobs().size(), 2u);
  // a used auction order book keeps its correspondent from being lonely
  EXPECT_TRUE(secs->Lonely());
  TFakeConsumer w;
  quotes->AddConsumer(&w);
  EXPECT_FALSE(secs->Lonely());
  // a dependant freed with its job waiting: the job goes with it
  M().UnregisterResource(trades);
  EXPECT_EQ(secs->DelayedJobs().size(), 1u);
  EXPECT_EQ(secs->Dependencies().size(), 1u);
  // the securities freed: every dependant forgets it
  M().UnregisterResource(secs);
  EXPECT_EQ(quotes->Correspondent(), nullptr);
  // a job of a freed resource finds none and is not answered
  TTableJob job(quotes, 1, nullptr, -1);
  EXPECT_EQ(job.JobResource(), quotes);
  M().UnregisterResource(quotes);
  EXPECT_EQ(job.JobResource(), nullptr);
  EXPECT_FALSE(job.CanOnDone());
}

} // namespace
