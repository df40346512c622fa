// Table jobs and the request kinds without a peer: data versions, paging ends, column types, sequence
// numbers, cache reconciliation, query texts, versions, search texts and the auction row.
#include <gtest/gtest.h>

#include "platform/rtl/DateTime.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/sources/ngCommon.h"
#include "terminal/sources/ngJobKinds.h"
#include "terminal/sources/ngResourceManager.h"
#include "terminal/sources/tests/ResourceTestSupport.h"

namespace {

using namespace resource_test;

// A "trades" answer: Rows rows numbered from First, with an optional data version.
std::string TradesAnswer(int Rows, int First = 1, int DV = 11, const char* PriceType = "double") {
  // Builds the reply by hand so that each case controls only row count, first trade number, data
  // version and the declared price type. SECID claims 36 bytes here, wider than the 12 some tests
  // give the store column.
  std::string s =
      R"({"trades":{"metadata":{"TRADENO":{"type":"int64"},"BOARDID":{"type":"string","bytes":12},)"
      R"("SECID":{"type":"string","bytes":36},"PRICE":{"type":")" +
      std::string(PriceType) + R"("}},"columns":["TRADENO","BOARDID","SECID","PRICE"],"data":[)";
  // Trade numbers and prices rise together: with First = 40 and two rows, the trades are 40 and 41
  // at prices 100 and 101.
  for (int i = 0; i < Rows; ++i)
    s += (i ? "," : "") + std::string("[") + std::to_string(First + i) + R"(,"TQBR","GAZP",)" +
         std::to_string(100 + i) + "]";
  s += "]}";
  // A negative DV leaves the dataversion block out altogether, which is how the tests get an
  // answer without a version.
  if (DV >= 0)
    s += R"(,"dataversion":{"columns":["data_version","seqnum"],"data":[[)" + std::to_string(DV) + ",1]]}";
  return s + "}";
}

// Gives each test a fresh global resource manager. Reg hands ownership to that manager and returns
// a plain pointer, so resources live until TearDown and must not be deleted by a test.
class ngTableJobTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Drops any manager left from earlier code before a new one is created, so no registered
    // resource carries over.
    FreeResourceManager();
    CreateResourceManager();
  }
  void TearDown() override { FreeResourceManager(); }
  template <class T> T* Reg(std::unique_ptr<T> R) { return ResourceManager().RegisterResource(std::move(R)); }
  TAVKTrades* Trades(const TParamList& P = {{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"SECCODE", "GAZP"}}) {
    return Reg(std::make_unique<TAVKTrades>(Ctx(P).get(), nullptr));
  }
  // Stands in for the network: it puts a status code and body into the job, and the test then
  // calls HandleJob itself.
  static void Answer(TAVKJob& Job, const std::string& Text, int Code = 200) {
    Job.SetAnswerCode(Code);
    Job.SetRawServerData(Text);
  }
};

// An answer is rejected only when it carries a version below the resource's minimum. A minimum of
// 0 or -1 accepts version 3, and an answer with no version passes even against 12.
TEST_F(ngTableJobTest, DataVersions) {
  struct Case {
    const char* What;
    int MinDV;
    int AnswerDV;
    bool Race;
    int Version;
  };
  const Case cases[] = {
      {"11 below 12", 12, 11, true, 11}, {"12 passes", 12, 12, false, 12},
      {"13 passes", 12, 13, false, 13},  {"any with -1", -1, 3, false, 3},
      {"any with 0", 0, 3, false, 3},    {"no dataversion never rejected", 12, -1, false, -1},
  };
  TAVKTrades* res = Trades();
  std::vector<std::string> log;
  // The callback writes into the local log by reference, so it may stay installed only while this
  // function runs.
  TTableJob::SetQueryLog([&](const std::string& l) { log.push_back(l); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    res->SetDataVersion(c.MinDV);
    JGetTrades job(res, "engines/stock/markets/shares", nullptr);
    EXPECT_EQ(job.MinVersion(), c.MinDV);
    Answer(job, TradesAnswer(3, 1, c.AnswerDV));
    if (c.Race) {
      EXPECT_THROW(job.HandleJob(false), EDVRace);
      ASSERT_FALSE(log.empty());
      // rfind with position 0 can match only at the start, so this checks the prefix and leaves
      // the rest of the message free.
      EXPECT_EQ(log.back().rfind("Rejected by wrong DV for ", 0), 0u);
    } else {
      job.HandleJob(false);
      EXPECT_EQ(job.Version(), c.Version);
      EXPECT_EQ(job.TableData().Count(), 3);
    }
  }
  TTableJob::SetQueryLog({});
}

// Two end-of-paging rules. Trades finish on a short page, so 49 rows end the download and 50 ask
// for more; a listing finishes only on an empty page, so even one row means another request.
TEST_F(ngTableJobTest, PagingEnds) {
  struct Case {
    const char* What;
    bool Trades;
    int Rows;
    bool Finished;
  };
  const Case cases[] = {
      {"trades 49", true, 49, true}, {"trades 50", true, 50, false}, {"trades 0", true, 0, true},
      {"other 1", false, 1, false},  {"other 0", false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::unique_ptr<TTableJob> job;
    if (c.Trades) {
      job = std::make_unique<JGetTrades>(Trades(), "m", nullptr);
      Answer(*job, TradesAnswer(c.Rows));
    } else {
      TAVKListing* l =
          Reg(std::make_unique<TAVKListing>(Ctx({{"MARKETID", 1}, {"BOARDID", "TQBR"}}).get(), nullptr));
      job = std::make_unique<JGetListing>(l, "m", nullptr, 0);
      std::string a = TradesAnswer(c.Rows);
      // The 8 characters replaced are the block name with its quotes. The first match is the block
      // key at the head of the answer, so the rest of the JSON stays as it was.
      a.replace(a.find("\"trades\""), 8, "\"securities\"");
      Answer(*job, a);
    }
    job->HandleJob(false);
    EXPECT_EQ(job->Finished(), c.Finished);
    // An empty page is reported as hrNoData, yet it still counts as finished for both kinds of
    // job.
    EXPECT_EQ(job->HandlingResult(), c.Rows ? hrOk : hrNoData);
  }
}

TEST_F(ngTableJobTest, ColumnTypesAndSequence) {
  // a built store column decides type and length: an int32 answer into AnsiString(12) is text
  TVekTable t("R_TRDS_TQBR1_GAZP");
  t.Columns()->Add("TRADENO", dtInt64);
  t.Columns()->Add("BOARDID", dtAnsiString)->SetLength(12);
  t.Columns()->Add("SECID", dtAnsiString)->SetLength(12);
  t.Columns()->Add("PRICE", dtAnsiString)->SetLength(12);
  TAVKTrades* res = Trades();
  res->SetTable(&t);
  res->SetBuilt(true);
  res->SetSeqNum(100);
  JGetTrades job(res, "m", nullptr);
  // The override is in place as soon as the job is constructed, before an answer arrives, so the
  // resource needs its table and built flag set first.
  EXPECT_TRUE(job.TableData().HasMetaOverride);
  // Six rows from 100 give trades 100 to 105. The last one becomes the job's sequence number
  // below, and it is valid because it lies above the resource's 100.
  Answer(job, TradesAnswer(6, 100, 11, "int32"));
  job.HandleJob(false);
  ASSERT_EQ(job.TableData().Count(), 6);
  const std::string* price = job.TableData().Items(0)->Buffer(3);
  ASSERT_NE(price, nullptr);
  // The length alone proves nothing, as an int32 is 4 bytes too. The bytes must be the digits of
  // 100 followed by a terminating zero.
  EXPECT_EQ(*price, std::string("100\0", 4)); // text, not a 4-byte integer
  EXPECT_EQ(job.TableData().Items(0)->SecId, "GAZP");
  EXPECT_EQ(job.TableData().Items(0)->BoardId, "TQBR");
  EXPECT_EQ(job.SeqNum(), 105);
  EXPECT_EQ(job.SeqNumState(), snsValid);

  JGetTrades stale(res, "m", nullptr);
  // The job already stands at 200 while the answer ends at trade 100. The number must not move
  // backwards, so it stays at 200 and the state turns invalid.
  stale.SetSeqNum(200);
  Answer(stale, TradesAnswer(3, 98));
  stale.HandleJob(false);
  EXPECT_EQ(stale.SeqNum(), 200);
  EXPECT_EQ(stale.SeqNumState(), snsInvalid);

  // a malformed row alone is dropped
  JGetTrades bad(res, "m", nullptr);
  std::string a = TradesAnswer(3);
  // Puts a bare 7 between the first and second rows. The data array then has four elements, of
  // which the three real rows survive.
  a.replace(a.find("[2,"), 3, "7,[2,");
  Answer(bad, a);
  bad.HandleJob(false);
  EXPECT_EQ(bad.HandlingResult(), hrOk);
  EXPECT_EQ(bad.TableData().Count(), 3);

  // no metadata
  JGetTrades nometa(res, "m", nullptr);
  // The block does hold a row, but without column types it cannot be read, so the result is
  // hrNoMeta and not hrNoData.
  Answer(nometa, R"({"trades":{"columns":["A"],"data":[[1]]}})");
  nometa.HandleJob(false);
  EXPECT_EQ(nometa.HandlingResult(), hrNoMeta);
}

// HandleJob(true) takes the cached answer and HandleJob(false) the live one that follows. The live
// data version decides whether the cached rows are kept or thrown away.
TEST_F(ngTableJobTest, CachedTradesOfAnotherVersion) {
  TAVKTrades* res = Trades();
  JGetTrades job(res, "m", nullptr);
  job.CacheFlags().Include(cfTryLoad);
  Answer(job, TradesAnswer(5, 1, 9));
  job.HandleJob(true);
  EXPECT_EQ(job.CacheDataVersion(), 9);
  EXPECT_EQ(job.TableData().Count(), 5);
  EXPECT_EQ(job.SeqNum(), 6); // trade numbers: one past the last
  EXPECT_EQ(job.Params().Get("START").AsInteger(), 5);
  // Version 11 differs from the cached 9, so the five cached rows go and only trades 40 and 41
  // remain.
  Answer(job, TradesAnswer(2, 40, 11));
  job.HandleJob(false);
  EXPECT_EQ(job.TableData().Count(), 2); // cached rows dropped
  EXPECT_EQ(job.SeqNum(), 41);           // restarted at 0, then the answer's

  JGetTrades same(res, "m", nullptr);
  same.CacheFlags().Include(cfTryLoad);
  Answer(same, TradesAnswer(5, 1, 11));
  same.HandleJob(true);
  // Both answers carry version 11, so live trades 6 and 7 are added to the cached 1 to 5, giving
  // seven rows.
  Answer(same, TradesAnswer(2, 6, 11));
  same.HandleJob(false);
  EXPECT_EQ(same.TableData().Count(), 7);

  // a cached answer without a data version is dropped
  JGetTrades nodv(res, "m", nullptr);
  nodv.CacheFlags().Include(cfTryLoad);
  Answer(nodv, TradesAnswer(5, 1, -1));
  nodv.HandleJob(true);
  EXPECT_EQ(nodv.TableData().Count(), 0);
}

// Pins the exact request text of each job kind. A non-zero BGROUPID selects the boardgroups path,
// otherwise the board is used, and the security segment appears only when there is a code.
TEST_F(ngTableJobTest, QueryTexts) {
  auto sp = [](const char* Board, const Variant& Group, const char* Code) {
    return TParamList{{"MARKETID", 1}, {"BOARDID", Board}, {"BGROUPID", Group}, {"SECCODE", Code}};
  };
  const std::string m = "engines/stock/markets/shares";
  const std::string lang = GetLangCode();
  TAVKSecs* secs = Reg(std::make_unique<TAVKSecs>(Ctx(sp("TQBR", 0, "")).get(), nullptr));
  // Securities ask for the number after the last one held, so 41 becomes seqnum=42. Trades below
  // send their stored number unchanged.
  secs->SetSeqNum(41);
  EXPECT_EQ(JGetSecs(secs, m, nullptr, true).GetUrl(),
            m + "/boards/TQBR/securities.json?avk.only=securities,dataversion&lang=" + lang + "&seqnum=42");
  TAVKSecs* group = Reg(std::make_unique<TAVKSecs>(Ctx(sp("ALL", 7, "")).get(), nullptr));
  EXPECT_EQ(JGetSecs(group, m, nullptr, false).GetUrl(),
            m + "/boardgroups/7/securities.json?avk.only=marketdata,dataversion&lang=" + lang + "&seqnum=0");
  TAVKTrades* tr = Trades();
  tr->SetSeqNum(77);
  EXPECT_EQ(JGetTrades(tr, m, nullptr).GetUrl(), m + "/boards/TQBR/securities/GAZP/trades.json?tradeno=77");
  // The same stored 77 is now sent as a record number instead of a trade number, with next_trade=1
  // added.
  tr->ReqNumKind = rnkRecNo;
  EXPECT_EQ(JGetTrades(tr, m, nullptr).GetUrl(),
            m + "/boards/TQBR/securities/GAZP/trades.json?recno=77&next_trade=1");
  EXPECT_EQ(JGetTrades(tr, m, nullptr).GetKey(), "TRADES_1_TQBR_GAZP");
  TAVKTrades* boardTrades = Trades({{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"BGROUPID", 3}});
  EXPECT_EQ(JGetTrades(boardTrades, m, nullptr).GetUrl(), m + "/boardgroups/3/trades.json?tradeno=0");
  // Every byte of this code is percent-encoded in the URL, digits and dot included: S is %53 and
  // the dot is %2E. The job key keeps the readable form.
  TAVKQuotes* q = Reg(std::make_unique<TAVKQuotes>(Ctx(sp("TQBR", 0, "SU2.6")).get(), nullptr, false));
  JGetQuotes qj(q, m, nullptr);
  EXPECT_EQ(qj.GetUrl(), m + "/boards/TQBR/securities/%53%55%32%2E%36/orderbook.json");
  EXPECT_EQ(qj.GetKey(), "GET_QUOTES (SU2.6 @ TQBR)");
  TAVKTurnover* turn =
      Reg(std::make_unique<TAVKTurnover>(Ctx({{"ENGID", 1}, {"MARKETID", 0}}).get(), nullptr));
  EXPECT_EQ(JGetTurnover(turn, "engines/stock", nullptr).GetUrl(),
            "engines/stock/turnovers.json?lang=" + lang);
  // With an empty market path the separator must go too, or the URL would begin with a slash.
  EXPECT_EQ(JGetTurnover(turn, "", nullptr).GetUrl(), "turnovers.json?lang=" + lang);
  TAVKListing* l = Reg(std::make_unique<TAVKListing>(Ctx(sp("TQBR", 0, "")).get(), nullptr));
  EXPECT_EQ(JGetListing(l, m, nullptr, 300).GetUrl(),
            "history/" + m + "/boards/TQBR/listing.json?status=nottraded&start=300");
  TAVKHistory* h = Reg(std::make_unique<TAVKHistory>(Ctx(sp("TQBR", 0, "GAZP")).get(), nullptr));
  h->MinDate = EncodeDate(2026, 1, 5);
  h->MaxDate = EncodeDate(2026, 2, 6);
  EXPECT_EQ(JGetHistDates(h, m, nullptr).GetUrl(),
            "history/" + m + "/boards/TQBR/securities/GAZP/dates.json");
  // A zero date requests the whole MinDate to MaxDate range. The next check passes a real date,
  // which replaces from and till with a single date parameter.
  EXPECT_EQ(JGetHistory(h, m, nullptr, 0, 0).GetUrl(),
            "history/" + m + "/boards/TQBR/securities/GAZP.json?from=2026-01-05&till=2026-02-06&start=0");
  EXPECT_EQ(JGetHistory(h, m, nullptr, EncodeDate(2026, 3, 2), 100).GetUrl(),
            "history/" + m + "/boards/TQBR/securities/GAZP.json?date=2026-03-02&start=100");
  TAVKHistory* mh = Reg(std::make_unique<TAVKHistory>(
      Ctx({{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"BGROUPID", 4}}).get(), nullptr));
  EXPECT_EQ(JGetHistDates(mh, m, nullptr).GetUrl(), "history/" + m + "/boardgroups/4/dates.json");
  // the resource's minimum data version: securities take their dependants' too
  secs->SetDataVersion(5);
  // The larger of the two versions wins: 5 for the securities themselves and 8 for their
  // dependants give a minimum of 8.
  secs->SetMaxDepDV(8);
  EXPECT_EQ(JGetSecs(secs, m, nullptr, false).MinVersion(), 8);
}

TEST_F(ngTableJobTest, VersionsAndSearchTexts) {
  struct V {
    const char* Latest;
    const char* Current;
    bool Newer;
  };
  for (V v : {V{"3.1.10.0", "3.1.9.7", true}, V{"3.1.9.7", "3.1.10.0", false}, V{"3.1.9.7", "3.1.9.7", false},
              V{"3.1", "3.0.0.0", false}, V{"3.1.0.0", "3.1", false}, V{"4.0.0.x", "3.0.0.0", false},
              V{"4.0.0.0", "3.9.9.9", true}}) {
    SCOPED_TRACE(std::string(v.Latest) + " vs " + v.Current);
    EXPECT_EQ(IsNewerVersion(v.Latest, v.Current), v.Newer);
  }
  // Outer spaces are trimmed and the inner one is kept as %20. Encoding works on UTF-8 bytes, so
  // the single letter Ж becomes two groups, %D0%96.
  EXPECT_EQ(EncodeSearchTpl("  gaz Ж "), "%67%61%7A%20%D0%96");
  EXPECT_EQ(DecodeSearchTpl(EncodeSearchTpl("gaz Ж")), "gaz Ж");
  EXPECT_TRUE(SearchFinished(30, 80 + 30));
  EXPECT_FALSE(SearchFinished(30, 40 + 30));
  EXPECT_TRUE(SearchFinished(0, 10));
}

// The order book gains one row taken from the securities table, reached through the correspondent
// resource. Board and code of the quotes match the row inserted here.
TEST_F(ngTableJobTest, AuctionRow) {
  TVekTable secsTable("R_SECS_TQBR1");
  for (const char* col : {"BOARDID", "SECID", "TRADINGSTATUS"})
    secsTable.Columns()->Add(col, dtAnsiString)->SetLength(12);
  secsTable.Columns()->Add("CLOSING_AUCTION_PRICE", dtDouble);
  secsTable.Columns()->Add("CLOSING_AUCTION_VOLUME", dtDouble);
  secsTable.SetPrimaryKey("BOARDID,SECID");
  // Values follow the order in which the columns were added: the auction price is null and the
  // volume is the double 500.0.
  secsTable.Insert({"TQBR", "GAZP", "L", Null(), 500.0});
  TAVKSecs* secs =
      Reg(std::make_unique<TAVKSecs>(Ctx({{"MARKETID", 1}, {"BOARDID", "TQBR"}}).get(), nullptr));
  secs->SetTable(&secsTable);
  TAVKQuotes* q = Reg(std::make_unique<TAVKQuotes>(
      Ctx({{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"SECCODE", "GAZP"}}).get(), nullptr, true));
  q->SetCorrespondent(secs);
  JGetQuotes job(q, "m", nullptr);
  EXPECT_TRUE(job.HasAuction());
  Answer(
      job,
      R"({"orderbook":{"metadata":{"BOARDID":{"type":"string","bytes":12},"BUYSELL":{"type":"string","bytes":3},)"
      R"("PRICE":{"type":"double"},"QUANTITY":{"type":"int64"}},"columns":["BOARDID","BUYSELL","PRICE","QUANTITY"],)"
      R"("data":[["TQBR","B",10.5,3],["TQBR","S",10.6,4]]}})");
  job.HandleJob(false);
  ASSERT_EQ(job.TableData().Count(), 3);
  // The two received rows keep their places and the auction row comes last, at index 2.
  TRowPacket* extra = job.TableData().Items(2);
  EXPECT_TRUE(extra->EmptyAtIndex(2)); // null price
  ASSERT_NE(extra->Buffer(1), nullptr);
  // The auction row belongs to neither side, so BUYSELL holds a space plus the terminating zero
  // instead of B or S.
  EXPECT_EQ(*extra->Buffer(1), std::string(" \0", 2));
  ASSERT_NE(extra->Buffer(3), nullptr);
  int64_t volume = 0;
  // The buffer holds raw bytes in the type the answer declares for QUANTITY, so the double from
  // the securities table must already have been converted to int64.
  memcpy(&volume, extra->Buffer(3)->data(), 8);
  EXPECT_EQ(volume, 500);
  EXPECT_EQ(extra->BoardId, "TQBR");
  // the shared parse is left as received
  EXPECT_EQ(job.RetrieveData()->AsArray()->Length(), 2);
  // Breaks the link between the two resources before TearDown frees the manager that owns them
  // both.
  q->SetCorrespondent(nullptr);
}

// A table job can produce the job that fetches column descriptions for its own market. The URL
// keeps the table's name and, for a listing, the history prefix.
TEST_F(ngTableJobTest, MarketBookOfATableJob) {
  TAVKListing* l =
      Reg(std::make_unique<TAVKListing>(Ctx({{"MARKETID", 1}, {"BOARDID", "TQBR"}}).get(), nullptr));
  JGetListing listing(l, "engines/stock/markets/shares", nullptr, 0);
  std::unique_ptr<TAVKJob> book = listing.CreateMarketBookJob();
  ASSERT_TRUE(book);
  EXPECT_EQ(book->QType(), qjtGetMarketBook);
  EXPECT_EQ(book->GetUrl(),
            "history/engines/stock/markets/shares/listing/columns.json?lang=" + GetLangCode());
  TAVKTrades* t = Trades();
  // The trades job is a temporary that dies at the end of this statement, so the returned job must
  // not depend on the one that made it.
  std::unique_ptr<TAVKJob> tradesBook =
      JGetTrades(t, "engines/stock/markets/shares", nullptr).CreateMarketBookJob();
  EXPECT_EQ(tradesBook->GetUrl(), "engines/stock/markets/shares/trades/columns.json?lang=" + GetLangCode());
  const char* descr =
      R"({"metadata":{"name":{"type":"string","bytes":90},"title":{"type":"string","bytes":300}},)"
      R"("columns":["name","title"],"data":[["SECID","Code"],["PRICE","Price"]]})";
  book->SetAnswerCode(200);
  // The same two-row description is sent under two block names. The book joins all blocks into one
  // array, hence the four rows expected below.
  book->SetRawServerData(std::string("{\"securities\":") + descr + ",\"trades\":" + descr + "}");
  book->HandleJob(false);
  auto* mb = dynamic_cast<JGetMarketBook*>(book.get());
  ASSERT_EQ(mb->GroupArray()->AsArray()->Length(), 4);
  EXPECT_EQ(mb->GroupArray()->AsArray()->GetO(1)->S("title"), "Price");
  EXPECT_EQ(mb->JobResource(), l);
}

} // namespace
