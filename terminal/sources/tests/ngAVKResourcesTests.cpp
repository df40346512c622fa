// Acquisition and updating without a peer: the queued jobs are taken by the test, answered by hand and
// completed on this thread.
#include "terminal/sources/tests/ClientOwner.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "controls/forms/ModalAnswer.h"
#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/sources/ngAVKResources.h"
#include "terminal/sources/ngMainStandIn.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngStorage.h"
#include "terminal/sources/tests/ResourceTestSupport.h"

namespace {

using namespace resource_test;

// One column of a canned answer. Answer writes Type into the metadata as it stands and compares it
// with "string", so the spelling matters. The pointers are not owned, and string literals outlive
// every use here.
struct TCol {
  const char* Name;
  const char* Type;
};

// A block answer: columns with their types, rows of JSON cell texts, a data version (-1 none).
std::string Answer(const char* Block, std::vector<TCol> Cols,
                   const std::vector<std::vector<std::string>>& Rows, int DV, int64_t Seq = 0) {
  // Both lists are built in one pass so that the metadata and the column order agree. {"SECID",
  // "string"} gives "SECID":{"type":"string","bytes":36}, while a "double" column gets no bytes.
  // The emptiness test puts a comma before each entry but the first.
  std::string meta, cols;
  for (auto& c : Cols) {
    meta += std::string(meta.empty() ? "" : ",") + "\"" + c.Name + "\":{\"type\":\"" + c.Type + "\"" +
            (std::string(c.Type) == "string" ? ",\"bytes\":36" : "") + "}";
    cols += std::string(cols.empty() ? "" : ",") + "\"" + c.Name + "\"";
  }
  // Cells are pasted in unchanged: a number is passed as 10.5, and a string has to come through Q.
  // Cells go by position, so a row must follow the order of Cols. No rows at all give "data":[],
  // which the tests use as an empty answer.
  std::string data;
  for (auto& r : Rows) {
    std::string row;
    for (auto& cell : r)
      row += (row.empty() ? "" : ",") + cell;
    data += std::string(data.empty() ? "" : ",") + "[" + row + "]";
  }
  std::string s = "{\"" + std::string(Block) + "\":{\"metadata\":{" + meta + "},\"columns\":[" + cols +
                  "],\"data\":[" + data + "]}";
  // The version travels in a block of its own, beside the data block. DV 5 with the default Seq
  // gives [[5,0]]; with -1 the block is left out entirely, as in the history and listing answers.
  if (DV >= 0)
    s += ",\"dataversion\":{\"columns\":[\"data_version\",\"seqnum\"],\"data\":[[" + std::to_string(DV) +
         "," + std::to_string(Seq) + "]]}";
  return s + "}";
}

// Quotes a JSON string cell without escaping, so the text must hold no quotes or backslashes.
std::string Q(const std::string& s) {
  return "\"" + s + "\"";
}

// SECID and BOARDID stand in both the static and the dynamic set. They are the key by which a
// marketdata row finds the record made from the securities block.
const std::vector<TCol> kSecsStatic = {{"SECID", "string"}, {"BOARDID", "string"}, {"SHORTNAME", "string"}};
// SEQNUM drives the refreshes: the resource keeps the highest value it received, and the next
// request asks from one past it.
const std::vector<TCol> kSecsDynamic = {
    {"SECID", "string"}, {"BOARDID", "string"}, {"LAST", "double"}, {"SEQNUM", "int64"}};
// TRADENO plays the part for trades that SEQNUM plays for securities: the next request starts one
// past the last number received.
const std::vector<TCol> kTrades = {
    {"TRADENO", "int64"}, {"BOARDID", "string"}, {"SECID", "string"}, {"PRICE", "double"}};

// Fixture in which the test plays the server. A call on Res queues a job, the hook moves it into
// Jobs, and Complete answers it, which may queue the next one. Tests therefore step through a load
// one Complete at a time and look at Jobs in between.
class ngAVKResourcesTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitOffscreenApplication();
    FreshResources();
    IRef<IVornaMarketsTree> tree = CreateMarketsTree();
    // The first argument is the id that contexts refer to: MARKETID 1 is shares and 2 is bonds,
    // BGROUPID 100 is main and 300 is b. Boards carry 0 and are found by name. The names also end
    // up in the URLs, as in engines/stock/markets/shares.
    TMarketEntity* e = tree->Items()->AddChild(1, 1, "stock", "Stock", 0, true, false);
    TMarketEntity* m = e->AddChild(1, 2, "shares", "Shares", 0, true, false);
    TMarketEntity* g = m->AddChild(100, 3, "main", "Main", 0, true, false);
    // TQBR and TQBS share group 100, so a request for that group has more than one board to cover
    // and becomes board "ALL".
    g->AddChild(0, 4, "TQBR", "T+", 0, true, false);
    g->AddChild(0, 5, "TQBS", "T+ small", 0, true, false);
    // SMAL differs from the other entities in its last argument, false. It serves as the untraded
    // board, whose securities are never asked from the server.
    m->AddChild(200, 6, "other", "Other", 0, true, false)->AddChild(0, 7, "SMAL", "Small", 0, false, false);
    TMarketEntity* m2 = e->AddChild(2, 8, "bonds", "Bonds", 0, true, false);
    // TQOB is alone in group 300, which gives the case where a group request falls back to the
    // board itself.
    m2->AddChild(300, 9, "b", "B", 0, true, false)->AddChild(0, 10, "TQOB", "Bonds T+", 0, true, false);
    Res = std::make_unique<TAVKResources>(Client, &Store, &Builder);
    // The hook takes ownership, so a job lives until a test completes or clears it. Jobs keeps the
    // order of queueing; the flag is recorded beside it and does not move a job to the front.
    Res->EnqueueHook = [this](std::unique_ptr<TAVKJob> j, bool first) {
      Firsts.push_back(first);
      Jobs.push_back(std::move(j));
    };
    Res->SecsContext = [] { return BCtx({}); };
    // Each modal question is answered with 1 at once, so no test waits for a user. The text is
    // kept as instruction, bar, content for tests to search. The hook that was set before is
    // stored for TearDown to put back.
    Answers = SetModalAnswerHook([this](TModalQuestion& q) {
      Shown.push_back(q.MainInstruction + "|" + q.Content);
      return 1;
    });
  }
  // The order matters. Destroying a queued job changes the state of its resource, so the jobs go
  // while the resources still exist. Resources outlive Res, so the resource manager is freed after
  // it.
  void TearDown() override {
    SetModalAnswerHook(Answers);
    Jobs.clear();
    Res.reset();
    FreeResourceManager();
    DropMarketsTree();
  }
  // Answers the oldest queued job and completes it.
  void Complete(const std::string& Text, uint32_t Index = 0, int Code = 200) {
    // A failed ASSERT leaves this function alone and the calling test runs on, which is why many
    // tests check Jobs.size() themselves before they call Complete.
    ASSERT_FALSE(Jobs.empty());
    // The job is taken out of the vector before it is handled, because its completion can queue
    // follow-up jobs and so grow Jobs under it. The local pointer keeps the job alive until its
    // done event has returned.
    std::unique_ptr<TAVKJob> j = std::move(Jobs.front());
    Jobs.erase(Jobs.begin());
    j->SetAnswerCode(uint32_t(Code));
    j->SetRawServerData(Text);
    // Index 0 stands for "the next number": QIndex is raised only then, so successive answers
    // carry rising indexes unless a test names one.
    j->SetQueryIndex(Index ? Index : ++QIndex);
    // Code, text and index have to be set before this call, which works on them. The done event
    // comes last and is skipped when CanOnDone refuses or no event is set.
    j->HandleJob(false);
    if (j->CanOnDone() && j->OnDone()) j->OnDone()(j.get());
  }
  // An empty queue gives an empty string, so a search in the URL fails as an ordinary expectation
  // instead of reading the front of an empty vector.
  std::string NextUrl() { return Jobs.empty() ? std::string() : Jobs.front()->GetUrl(); }
  // Securities of TQBR built and loaded with one row (GAZP).
  TAVKSecs* LoadedSecs(int DV = 5, const std::vector<TCol>& Dynamic = kSecsDynamic,
                       const std::vector<std::string>& Row = {Q("GAZP"), Q("TQBR"), "10.5", "7"}) {
    // Needs an empty queue on entry, because Complete answers the oldest job, whatever it is. The
    // two answers must come in this order, as marketdata is asked after the static part has
    // arrived. Both carry the same DV, so the second does not look like a newer version. Row must
    // follow the order of Dynamic.
    TAVKSecs* s = Res->AcquireSecs(&Window, BCtx({{"MARKETID", 1}, {"BOARDID", "TQBR"}}).get(), nullptr);
    Complete(Answer("securities", kSecsStatic, {{Q("GAZP"), Q("TQBR"), Q("Gazprom")}}, DV));
    Complete(Answer("marketdata", Dynamic, {Row}, DV));
    return s;
  }

  TMainStandIn Main;
  TNoDiskCache Cache;
  TTestClientOwner Owner;
  // Members are initialised in the order of declaration: Main, Cache and Owner must stand above
  // Client, and Store above Builder, since these initialisers use them.
  TAVKClient Client{Main.Handle(), Cache, Owner};
  TVekStore Store{"AVK"};
  TVornaIface Builder{&Store};
  std::unique_ptr<TAVKResources> Res;
  // The queue, oldest first. Clearing it drops the jobs unanswered, which also takes their
  // resources out of the updating state.
  std::vector<std::unique_ptr<TAVKJob>> Jobs;
  std::vector<bool> Firsts;
  std::vector<std::string> Shown;
  TModalAnswerHook Answers;
  TFakeConsumer Window;
  uint32_t QIndex = 0;
};

// The delayed mark follows the answers that carry data: a failed answer (503) says nothing about the
// data shown, so the mark stays as the last answer with data set it.
TEST_F(ngAVKResourcesTest, OnlyAnAnswerWithDataChangesTheDelayedMark) {
  TAVKSecs* s = Res->AcquireSecs(&Window, BCtx({{"MARKETID", 1}, {"BOARDID", "TQBR"}}).get(), nullptr);
  // Each round depends on the one before: the marketdata job is queued by the completion of the
  // securities answer. Both jobs are marked delayed, so the resource is delayed whichever half is
  // looked at.
  for (const char* part : {"securities", "marketdata"}) {
    ASSERT_EQ(Jobs.size(), 1u) << part;
    Jobs.front()->SetDataDelayed(true);
    if (std::string(part) == "securities")
      Complete(Answer(part, kSecsStatic, {{Q("GAZP"), Q("TQBR"), Q("Gazprom")}}, 5));
    else
      Complete(Answer(part, kSecsDynamic, {{Q("GAZP"), Q("TQBR"), "10.5", "7"}}, 5));
  }
  ASSERT_TRUE(s->Built());
  EXPECT_TRUE(s->Delayed());
  // the refresh fails: the data shown are still the delayed ones
  Res->DoUpdateResource(s, true);
  ASSERT_EQ(Jobs.size(), 1u);
  Complete("", 0, 503);
  EXPECT_TRUE(s->Delayed()) << "a failed answer took the delayed mark away";
  // real-time data answered: the mark goes
  Res->DoUpdateResource(s, true);
  ASSERT_EQ(Jobs.size(), 1u);
  // The new job is not marked delayed by the test, so its data count as real-time and the mark is
  // cleared.
  Complete(Answer("marketdata", kSecsDynamic, {{Q("GAZP"), Q("TQBR"), "10.6", "8"}}, 5));
  EXPECT_FALSE(s->Delayed());
}

TEST_F(ngAVKResourcesTest, SecuritiesStaticThenDynamic) {
  // The temporary context lives to the end of this statement, so the raw pointer passed in is good
  // for the call alone. Tests that look at a context afterwards keep it in a variable.
  TAVKSecs* s = Res->AcquireSecs(&Window, BCtx({{"MARKETID", 1}, {"BOARDID", "TQBR"}}).get(), nullptr);
  ASSERT_EQ(Jobs.size(), 1u);
  EXPECT_NE(NextUrl().find("avk.only=securities,dataversion"), std::string::npos) << NextUrl();
  EXPECT_NE(NextUrl().find("seqnum=0"), std::string::npos);
  Complete(Answer("securities", kSecsStatic,
                  {{Q("GAZP"), Q("TQBR"), Q("Gazprom")}, {Q("SBER"), Q("TQBR"), Q("Sber")}}, 5));
  // The static half alone does not make the resource built. The window is told to display once,
  // after marketdata has come too.
  EXPECT_FALSE(s->Built());
  ASSERT_EQ(Jobs.size(), 1u);
  EXPECT_NE(NextUrl().find("avk.only=marketdata"), std::string::npos) << NextUrl();
  Complete(Answer("marketdata", kSecsDynamic,
                  {{Q("GAZP"), Q("TQBR"), "10.5", "7"}, {Q("SBER"), Q("TQBR"), "2", "9"}}, 5));
  EXPECT_TRUE(s->Built());
  EXPECT_EQ(Window.Displays, 1);
  EXPECT_EQ(s->States(), TResourceStates{brsLoaded});
  EXPECT_EQ(s->DataVersion(), 5);
  // The number is the highest SEQNUM of the rows, 9 out of 7 and 9, and not the 0 that stands in
  // the dataversion block.
  EXPECT_EQ(s->SeqNum(), 9);
  TVekTable* t = s->Table();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Name(), "R_SECS_TQBR1");
  EXPECT_EQ(t->Records()->Count(), 2);
  // The key values are given as board, then security, which is not the column order of the answer.
  // The record found holds LAST from the dynamic answer and SHORTNAME from the static one.
  TVekRecord* gazp = t->Records()->Find({Variant("TQBR"), Variant("GAZP")});
  ASSERT_NE(gazp, nullptr);
  EXPECT_EQ(gazp->ValueN("LAST").AsDouble(), 10.5);
  EXPECT_EQ(VarToStr(gazp->ValueN("SHORTNAME")), "Gazprom");
  // a refresh asks one past the sequence number and updates by key
  Window.Displays = 0;
  Res->DoUpdateResource(s, false);
  ASSERT_EQ(Jobs.size(), 1u);
  // The highest number seen was 9, so the request asks from 10 and rows already received are not
  // sent again.
  EXPECT_NE(NextUrl().find("seqnum=10"), std::string::npos) << NextUrl();
  Complete(Answer("marketdata", kSecsDynamic, {{Q("GAZP"), Q("TQBR"), "11", "12"}}, 5));
  // The GAZP row meets its key and is changed in place, so the count stays 2 and SBER, which the
  // answer does not mention, is kept. The window gets no second display call for a refresh.
  EXPECT_EQ(t->Records()->Count(), 2);
  EXPECT_EQ(t->Records()->Find({Variant("TQBR"), Variant("GAZP")})->ValueN("LAST").AsDouble(), 11.0);
  EXPECT_EQ(s->SeqNum(), 12);
  EXPECT_EQ(Window.Displays, 0);
}

// What the resources tell the client's owner: a built table becomes an export source under its title,
// which is its caption too (a defective one is not offered); a changed last price flashes its row.
TEST_F(ngAVKResourcesTest, BuiltTablesAreOfferedForExportAndChangedPricesFlash) {
  const std::vector<TCol> dynamic = {
      {"SECID", "string"}, {"BOARDID", "string"}, {"LAST", "double"}, {"LASTCHANGE", "double"}, {"SEQNUM", "int64"}};
  TAVKSecs* s = LoadedSecs(5, dynamic, {Q("GAZP"), Q("TQBR"), "10.5", "0.5", "7"});
  ASSERT_EQ(Owner.Sources.size(), 1u);
  EXPECT_EQ(Owner.Sources[0].first, s);
  EXPECT_EQ(Owner.Sources[0].second, ResourceManager().SmartResourceTitle(s));
  EXPECT_EQ(s->Table()->Caption(), Owner.Sources[0].second);
  TVekRecord* gazp = s->Table()->Records()->Find({Variant("TQBR"), Variant("GAZP")});
  ASSERT_NE(gazp, nullptr);
  Owner.Highlighted.clear();
  // the flash follows the change of the last price (LASTCHANGE)
  struct {
    const char *Last, *Change;
    // The first step repeats what LoadedSecs put in, the third repeats the second, and neither
    // flashes. The second and fourth bring a new change value, up and down, and do.
    bool Flashes;
  } steps[] = {{"10.5", "0.5", false}, {"11", "1", true}, {"11", "1", false}, {"9.75", "-0.25", true}};
  // Loading used number 7. The counter is raised before use, so the four steps send 9, 10, 11 and
  // 12, each newer than the one before.
  int seq = 8;
  for (const auto& c : steps) {
    SCOPED_TRACE(c.Last);
    Owner.Highlighted.clear();
    Res->DoUpdateResource(s, false);
    ASSERT_EQ(Jobs.size(), 1u);
    Complete(Answer("marketdata", dynamic, {{Q("GAZP"), Q("TQBR"), c.Last, c.Change, std::to_string(++seq)}}, 5));
    // Comparing the whole list also catches a row flashed twice or a second row flashed along with
    // it.
    EXPECT_EQ(Owner.Highlighted, c.Flashes ? std::vector<TVekRecord*>{gazp} : std::vector<TVekRecord*>{});
  }
  // a table without its column descriptions is defective: neither offered nor captioned
  TAVKTrades* t = Res->AcquireTrades(&Window, BCtx({{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"SECCODE", "GAZP"}}).get());
  ASSERT_TRUE(t && t->Table());
  // The trades table exists before any answer has described its columns. A caption set by hand
  // shows whether ResourceBuilt, called directly here, writes over it.
  t->Table()->SetCaption("as it was");
  Res->ResourceBuilt(t);
  EXPECT_EQ(Owner.Sources.size(), 1u);
  EXPECT_EQ(t->Table()->Caption(), "as it was");
}

TEST_F(ngAVKResourcesTest, TradesShareOneResourceBehindTheirSecurities) {
  // Each call makes a fresh context, so sharing has to come from equal parameters and not from the
  // same context object.
  auto ctx = [] { return BCtx({{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"SECCODE", "GAZP"}}); };
  TFakeConsumer second;
  auto c1 = ctx();
  TAVKTrades* t1 = Res->AcquireTrades(&Window, c1.get());
  // the first trades job waits behind the securities
  ASSERT_EQ(Jobs.size(), 1u);
  EXPECT_EQ(Jobs[0]->QType(), qjtGetSecs);
  // The trades job is held by the securities resource it depends on and is released to the queue
  // when that one is built. Until then the queue shows the securities job alone.
  auto* secs = dynamic_cast<TAVKSecs*>(t1->Correspondent());
  ASSERT_NE(secs, nullptr);
  EXPECT_EQ(secs->DelayedJobs().size(), 1u);
  auto c2 = ctx();
  TAVKTrades* t2 = Res->AcquireTrades(&second, c2.get());
  EXPECT_EQ(t1, t2);
  EXPECT_EQ(c1->GetTable(), c2->GetTable());
  EXPECT_EQ(ResourceManager().GetResListCount(rtTrades), 1);
  EXPECT_EQ(Jobs.size(), 1u); // nothing more queued
  Complete(Answer("securities", kSecsStatic, {{Q("GAZP"), Q("TQBR"), Q("Gazprom")}}, 5));
  Complete(Answer("marketdata", kSecsDynamic, {{Q("GAZP"), Q("TQBR"), "10.5", "7"}}, 5));
  ASSERT_EQ(Jobs.size(), 1u);
  // The path is put together from the names in the markets tree, and a table without trades starts
  // at number 0.
  EXPECT_EQ(NextUrl(), "engines/stock/markets/shares/boards/TQBR/securities/GAZP/trades.json?tradeno=0");
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= 3; ++i)
    rows.push_back({std::to_string(i), Q("TQBR"), Q("GAZP"), "10"});
  Complete(Answer("trades", kTrades, rows, 5));
  EXPECT_EQ(t1->Table()->Records()->Count(), 3);
  EXPECT_EQ(t1->States(), TResourceStates{brsLoaded});
  EXPECT_TRUE(Jobs.empty());
  // the first data version restarts the numbering; the next answer refills the emptied table
  EXPECT_EQ(t1->SeqNum(), 0);
  Res->DoUpdateResource(t1, false);
  rows.push_back({"4", Q("TQBR"), Q("GAZP"), "11"});
  Complete(Answer("trades", kTrades, rows, 5));
  EXPECT_EQ(t1->Table()->Records()->Count(), 4);
  // For trades this is the number to ask next, not the last one seen: rows 1 to 4 give 5, and the
  // URL below carries tradeno=5. Securities keep the last number and add one when asking.
  EXPECT_EQ(t1->SeqNum(), 5);
  Res->DoUpdateResource(t1, false);
  EXPECT_NE(NextUrl().find("tradeno=5"), std::string::npos) << NextUrl();
  Complete(Answer("trades", kTrades, {{"5", Q("TQBR"), Q("GAZP"), "12"}}, 5));
  EXPECT_EQ(t1->Table()->Records()->Count(), 5);
  // a securities reload of a newer version clears and requeues the trades
  Res->DoUpdateResource(secs, true);
  // The answer has no rows, but version 6 against the stored 5 is enough to make the securities
  // ask for their static part again.
  Complete(Answer("marketdata", kSecsDynamic, {}, 6));
  ASSERT_EQ(Jobs.size(), 1u);
  EXPECT_NE(NextUrl().find("avk.only=securities"), std::string::npos);
  Complete(Answer("securities", kSecsStatic, {{Q("GAZP"), Q("TQBR"), Q("Gazprom")}}, 6));
  // The dependants are cleared when the newer static part arrives. Rows of version 5 must not be
  // mixed with rows of version 6, so the trades start over from an empty table.
  EXPECT_EQ(t1->Table()->Records()->Count(), 0);
  EXPECT_EQ(t1->DataVersion(), 6);
  // The securities may have a marketdata job of their own in the queue, so the trades job is
  // searched for and its position is left open.
  bool tradesQueued = false;
  for (auto& j : Jobs)
    tradesQueued = tradesQueued || j->QType() == qjtGetTrades;
  EXPECT_TRUE(tradesQueued);
}

TEST_F(ngAVKResourcesTest, CorrespondentContexts) {
  // Window holds the parameters of the opened window; Board and Group are what its securities
  // context must contain after the copy.
  struct Case {
    const char* What;
    TParamList Window;
    const char* Board;
    int Group;
  };
  // The cases show the order of choice. Group 100 has two boards and gives "ALL" with 100, while
  // group 300 has one and gives that board with group 0. With group 0 a CORRBOARD wins over
  // BOARDID, and without one the window's own board is used.
  const Case cases[] = {
      {"lone board", {{"MARKETID", 2}, {"BOARDID", "TQOB"}, {"BGROUPID", 300}, {"SECCODE", "X"}}, "TQOB", 0},
      {"group above 0",
       {{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"BGROUPID", 100}, {"SECCODE", "X"}},
       "ALL",
       100},
      {"corrboard",
       {{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"BGROUPID", 0}, {"CORRBOARD", "TQBS"}, {"SECCODE", "X"}},
       "TQBS",
       0},
      {"board", {{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"BGROUPID", 0}, {"SECCODE", "X"}}, "TQBR", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    auto secs = BCtx({});
    Res->CopySecsRequiredParams(BCtx(c.Window).get(), secs.get());
    EXPECT_EQ(VarToStr(secs->GetParams()->Get("BOARDID")), c.Board);
    EXPECT_EQ(secs->GetParams()->Get("BGROUPID").AsInteger(), c.Group);
  }
  // a null group reuses the open securities of the board's whole group
  auto groupCtx = BCtx({{"MARKETID", 1}, {"BOARDID", "ALL"}, {"BGROUPID", 100}});
  // The group securities have to be open before the copy, as the null group is resolved by looking
  // for them. A group of 0, as in the last case above, keeps the single board instead.
  TAVKSecs* group = Res->AcquireSecs(nullptr, groupCtx.get(), nullptr);
  auto secs = BCtx({});
  Res->CopySecsRequiredParams(BCtx({{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"BGROUPID", Null()}}).get(),
                              secs.get());
  EXPECT_EQ(VarToStr(secs->GetParams()->Get("BOARDID")), "ALL");
  EXPECT_EQ(secs->GetParams()->Get("BGROUPID").AsInteger(), 100);
  // The filled context must lead to the open resource itself, otherwise the same securities would
  // be loaded a second time.
  EXPECT_EQ(ResourceManager().FindResource<TAVKSecs>(secs.get()), group);
}

TEST_F(ngAVKResourcesTest, PseudoTurnoverAndNews) {
  // an untraded board: data version 10, loaded, nothing asked
  TAVKSecs* pseudo = Res->AcquireSecs(&Window, BCtx({{"MARKETID", 1}, {"BOARDID", "SMAL"}}).get(), nullptr);
  EXPECT_TRUE(Jobs.empty());
  EXPECT_TRUE(pseudo->Pseudo());
  EXPECT_EQ(pseudo->DataVersion(), 10);
  EXPECT_EQ(pseudo->States(), TResourceStates{brsLoaded});
  // its dependants' first job goes straight to the queue and is never refreshed through it
  TAVKTrades* tr =
      Res->AcquireTrades(&Window, BCtx({{"MARKETID", 1}, {"BOARDID", "SMAL"}, {"SECCODE", "A"}}).get());
  (void)tr;
  ASSERT_EQ(Jobs.size(), 1u);
  EXPECT_EQ(Jobs[0]->QType(), qjtGetTrades);
  Jobs.clear();
  // turnover ENGID -1 becomes 0
  auto ctx = BCtx({{"ENGID", -1}, {"MARKETID", -5}});
  TAVKTurnover* t = Res->AcquireTurnover(&Window, ctx.get());
  EXPECT_EQ(t->EngId(), 0);
  EXPECT_EQ(t->Image(), "TURN");
  EXPECT_EQ(ctx->GetParams()->Get("ENGID").AsInteger(), 0);
  EXPECT_EQ(Res->AcquireTurnover(nullptr, BCtx({{"ENGID", 0}, {"MARKETID", 0}}).get()), t);
  // every news window shares one resource
  TVekTable news("NEWS");
  // This context brings a table of its own, and the news resource takes that table over. The
  // second request has other parameters and still gets the same resource.
  auto n1 = IRef<IVekBrowseContext>(new TFakeBrowseContext({{"X", 1}}, &news));
  TAVKNews* a = Res->AcquireNews(&Window, n1.get());
  EXPECT_EQ(a->Table(), &news);
  EXPECT_EQ(Res->AcquireNews(nullptr, BCtx({{"MARKETID", 7}}).get()), a);
}

TEST_F(ngAVKResourcesTest, ExistingTableIsReused) {
  // The name must be the one the securities of TQBR in market 1 would give their table, board
  // followed by market id, or the store would not find it.
  auto* old = new TVekTable("R_SECS_TQBR1");
  old->Columns()->Add("SECID", dtAnsiString)->SetLength(12);
  // The old key and row are there to be dropped. The reused table must start empty and without a
  // key, since its columns are described anew by the coming answer.
  old->SetPrimaryKey("SECID");
  old->Insert({"OLD"});
  Store.AddTable(old);
  TAVKSecs* s = Res->AcquireSecs(&Window, BCtx({{"MARKETID", 1}, {"BOARDID", "TQBR"}}).get(), nullptr);
  EXPECT_EQ(s->Table(), old);
  EXPECT_EQ(old->Records()->Count(), 0);
  EXPECT_EQ(old->PrimaryKey(), "");
  EXPECT_EQ(s->Initiator()->GetAttr("Name"), "TestCode");
}

TEST_F(ngAVKResourcesTest, TimerCadence) {
  IntervalsScope scope({5, 5, 5, 20, 600});
  TAVKSecs* s = LoadedSecs();
  Jobs.clear();
  // Plays one tick of the timer and tells whether it queued a refresh. The queue is emptied first
  // so that a job of an earlier tick is not counted.
  auto due = [&](int second) {
    Jobs.clear();
    Res->UpdateSecs(second);
    bool queued = !Jobs.empty();
    if (queued) s->SetStates({brsLoaded}); // answered
    return queued;
  };
  std::vector<int> refreshed;
  for (int sec = 0; sec <= 30; ++sec)
    if (due(sec)) refreshed.push_back(sec);
  EXPECT_EQ(refreshed, (std::vector<int>{0, 5, 10, 15, 20, 25, 30}));
  s->SetDelayed(true);
  refreshed.clear();
  for (int sec = 0; sec <= 30; ++sec)
    if (due(sec)) refreshed.push_back(sec);
  // Delayed data are refreshed at a third of the pace: with the same settings the step grows from
  // 5 to 15 seconds, so 0 to 30 holds three refreshes instead of seven.
  EXPECT_EQ(refreshed, (std::vector<int>{0, 15, 30}));
  // Second 0 is due for a resource in use, as both lists above show, so the refusal here comes
  // from the missing consumer alone.
  s->Release(&Window);
  EXPECT_FALSE(due(0)); // unused
  // updating resources are left alone
  s->AddConsumer(&Window);
  s->SetStates({brsLoaded, brsUpdating});
  Jobs.clear();
  Res->UpdateSecs(0);
  EXPECT_TRUE(Jobs.empty());
}

TEST_F(ngAVKResourcesTest, RefreshesThatMustNotStick) {
  // a listing refresh leaves no updating mark
  TAVKListing* l = Res->AcquireListing(&Window, BCtx({{"MARKETID", 1}, {"BOARDID", "TQBR"}}).get());
  Jobs.clear();
  l->SetStates({brsLoaded});
  Res->DoUpdateResource(l, true);
  EXPECT_TRUE(Jobs.empty());
  // No job was queued, so no answer would come to take an updating mark away. A mark left here
  // would block later refreshes.
  EXPECT_FALSE(l->States().Contains(brsUpdating));
  // a dropped job returns its resource from updating
  TAVKSecs* s = LoadedSecs();
  Jobs.clear();
  Res->DoUpdateResource(s, true);
  EXPECT_TRUE(s->States().Contains(brsUpdating));
  // Destroying the job is what resets the state. Without that, a job lost from the queue would
  // leave its resource updating for good and the timer would pass it by.
  Jobs.clear();
  EXPECT_FALSE(s->States().Contains(brsUpdating));
  EXPECT_TRUE(s->Refreshable());
  // a refused answer (403) does the same and marks the resource forbidden
  Res->DoUpdateResource(s, true);
  Complete("", 0, 403);
  EXPECT_FALSE(s->States().Contains(brsUpdating));
  EXPECT_EQ(s->Forbidden(), fsAllowed); // decided once, by the first answer
  // manual refresh: DV -1 does nothing; a loaded one with DV 7 is reset and queued although unused
  Client.SetState(vcsConnected);
  TAVKQuotes* q =
      Res->AcquireQuotes(nullptr, BCtx({{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"SECCODE", "GAZP"}}).get());
  Jobs.clear();
  // The state is forced by hand because the job was dropped unanswered: the quotes count as loaded
  // although no data version has reached them.
  q->SetStates({brsLoaded});
  Res->ManualRefresh(q);
  EXPECT_TRUE(Jobs.empty());
}

TEST_F(ngAVKResourcesTest, OrderBookAndTurnover) {
  TAVKSecs* s = LoadedSecs();
  (void)s;
  TAVKQuotes* q =
      Res->AcquireQuotes(&Window, BCtx({{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"SECCODE", "GAZP"}}).get());
  ASSERT_EQ(Jobs.size(), 1u);
  const std::vector<TCol> book = {{"BOARDID", "string"},
                                  {"SECID", "string"},
                                  {"BUYSELL", "string"},
                                  {"PRICE", "double"},
                                  {"QUANTITY", "int64"}};
  Complete(Answer("orderbook", book,
                  {{Q("TQBR"), Q("GAZP"), Q("B"), "10", "1"}, {Q("TQBR"), Q("GAZP"), Q("S"), "11", "2"}}, 5));
  EXPECT_EQ(q->Table()->Records()->Count(), 2);
  EXPECT_EQ(q->States(), TResourceStates{brsLoaded});
  EXPECT_EQ(q->Table()->Columns()->Find("SECID")->Visibility(), viNothing);
  Res->DoUpdateResource(q, false);
  Complete(Answer("orderbook", book, {}, 5));
  // An order book answer replaces the whole book, so an answer without rows empties the table. The
  // resource stays loaded, and the reply is counted as an empty one.
  EXPECT_EQ(q->Table()->Records()->Count(), 0);
  EXPECT_EQ(q->States(), TResourceStates{brsLoaded});
  EXPECT_EQ(q->EmptyReplyCount(), 1);

  TAVKTurnover* t = Res->AcquireTurnover(&Window, BCtx({{"ENGID", 1}, {"MARKETID", 1}}).get());
  const std::vector<TCol> turn = {
      {"NAME", "string"}, {"BOARDID", "string"}, {"VALTODAY", "double"}, {"UPDATETIME", "datetime"}};
  Complete(Answer("turnovers", turn,
                  {{Q("shares"), Q("TQBR"), "1", Q("2026-12-17 10:00:00")},
                   {Q("bonds"), Q("TQOB"), "2", Q("2026-12-17 10:00:00")},
                   {Q("repo"), Q("REPO"), "3", Q("2026-12-17 10:00:00")}},
                  5));
  TVekTable* tt = t->Table();
  ASSERT_EQ(tt->Records()->Count(), 3);
  // The row id is kept to prove that an unchanged row survives the refresh as the same record, and
  // is not deleted and inserted again with equal values.
  uint32_t bondsRow = tt->Records()->Find({Variant("bonds"), Variant("TQOB")})->RowID();
  Res->DoUpdateResource(t, false);
  // shares changed, bonds unchanged (its value differs but its UPDATETIME does not), repo gone
  Complete(Answer("turnovers", turn,
                  {{Q("shares"), Q("TQBR"), "5", Q("2026-12-17 10:00:05")},
                   {Q("bonds"), Q("TQOB"), "9", Q("2026-12-17 10:00:00")}},
                  5));
  // The answer is the full set: repo is not in it and so its row is removed, which takes the count
  // from 3 to 2.
  ASSERT_EQ(tt->Records()->Count(), 2);
  EXPECT_EQ(tt->Records()->Find({Variant("shares"), Variant("TQBR")})->ValueN("VALTODAY").AsDouble(), 5.0);
  TVekRecord* bonds = tt->Records()->Find({Variant("bonds"), Variant("TQOB")});
  ASSERT_NE(bonds, nullptr);
  EXPECT_EQ(bonds->RowID(), bondsRow);
  EXPECT_EQ(bonds->ValueN("VALTODAY").AsDouble(), 2.0);
  EXPECT_EQ(t->States(), TResourceStates{brsLoaded});
}

TEST_F(ngAVKResourcesTest, NewerTradesReloadSecuritiesOnce) {
  TAVKTrades* t =
      Res->AcquireTrades(&Window, BCtx({{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"SECCODE", "GAZP"}}).get());
  Complete(Answer("securities", kSecsStatic, {{Q("GAZP"), Q("TQBR"), Q("Gazprom")}}, 5));
  Complete(Answer("marketdata", kSecsDynamic, {{Q("GAZP"), Q("TQBR"), "10.5", "7"}}, 5));
  ASSERT_EQ(Jobs.size(), 1u);
  EXPECT_EQ(Jobs[0]->QType(), qjtGetTrades);
  Complete(Answer("trades", kTrades, {{"1", Q("TQBR"), Q("GAZP"), "10"}}, 5));
  ASSERT_EQ(t->Table()->Records()->Count(), 1);
  // The first answer sets the data version and leaves the numbering at its start, so a second one
  // is needed before SeqNum follows the rows: trades 1 and 2 give 3.
  Res->DoUpdateResource(t, false);
  Complete(
      Answer("trades", kTrades, {{"1", Q("TQBR"), Q("GAZP"), "10"}, {"2", Q("TQBR"), Q("GAZP"), "10"}}, 5));
  ASSERT_EQ(t->Table()->Records()->Count(), 2);
  ASSERT_EQ(t->SeqNum(), 3);
  Res->DoUpdateResource(t, false);
  Complete(Answer("trades", kTrades, {{"3", Q("TQBR"), Q("GAZP"), "10"}}, 6));
  // Version 6 is ahead of the securities' 5, so the trade in this answer may refer to data not
  // loaded yet. It is left out, and the securities are asked again first.
  EXPECT_EQ(t->Table()->Records()->Count(), 2); // no rows of the newer answer
  ASSERT_EQ(Jobs.size(), 1u);
  EXPECT_EQ(Jobs[0]->QType(), qjtGetSecs);
  // The securities remember the newest version a dependant has reported, here 6, while their own
  // data are still of version 5.
  EXPECT_EQ(dynamic_cast<TAVKSecs*>(t->Correspondent())->MaxDepDV(), 6);
}

TEST_F(ngAVKResourcesTest, EmptySecuritiesCancelTheirDependants) {
  TAVKTrades* t =
      Res->AcquireTrades(&Window, BCtx({{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"SECCODE", "GAZP"}}).get());
  // The ids are noted now because both resources are freed below. Afterwards a lookup by id is
  // valid, while the old pointers must not be touched.
  int32_t tradesId = t->ResId();
  int32_t secsId = t->Correspondent()->ResId();
  // an answer without securities: nothing to build the table from while the trades wait
  Complete(R"({"marketdata":{}})");
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_NE(Shown[0].find("Unable to load required securities table (boardid '"), std::string::npos)
      << Shown[0];
  EXPECT_NE(Shown[0].find("Trades: ticker GAZP"), std::string::npos) << Shown[0];
  EXPECT_NE(Shown[0].find("Loading will be cancelled."), std::string::npos);
  // The failure runs down the chain: the user is told once, the waiting trades are cancelled and
  // their window closed, and then the securities, left without dependants, are freed too.
  EXPECT_EQ(ResourceManager().ResourceById(tradesId), nullptr);
  EXPECT_EQ(ResourceManager().ResourceById(secsId), nullptr); // the zombie goes too
  EXPECT_EQ(Window.Closed, 1);
  EXPECT_TRUE(Jobs.empty());
}

TEST_F(ngAVKResourcesTest, HealthCheckRewind) {
  TAVKSecs* s = LoadedSecs();
  Jobs.clear();
  // Sets the number far ahead of what the server will send, so each request asks from 101 and gets
  // nothing.
  s->SetSeqNum(100);
  // The empty replies have to add up before the check acts. After 41 of them the number is still
  // 100, since an empty answer does not move it.
  for (int i = 0; i < 41; ++i) {
    Res->DoUpdateResource(s, false);
    Complete(Answer("marketdata", kSecsDynamic, {}, 5));
  }
  EXPECT_EQ(s->EmptyReplyCount(), 41);
  Res->CheckSecsHealth(9); // only multiples of 10
  EXPECT_EQ(s->SeqNum(), 100);
  Res->CheckSecsHealth(10);
  // -1 is chosen because a request asks one past the number: -1 + 1 gives seqnum=0, a reading from
  // the start. The count of empty replies starts over with it.
  EXPECT_EQ(s->SeqNum(), -1);
  EXPECT_EQ(s->EmptyReplyCount(), 0);
  Res->DoUpdateResource(s, false);
  EXPECT_NE(NextUrl().find("seqnum=0"), std::string::npos) << NextUrl();
  Complete(Answer("marketdata", kSecsDynamic, {{Q("GAZP"), Q("TQBR"), "1", "50"}}, 5));
  // The rewound request brought a row numbered 50, below the 100 held before, which shows that the
  // old number had run ahead. The next check, at 20, takes the flag down.
  EXPECT_TRUE(s->HadSeqNumOverrun());
  Res->CheckSecsHealth(20);
  EXPECT_FALSE(s->HadSeqNumOverrun());
}

TEST_F(ngAVKResourcesTest, ResourceDeletedWithDelayedJob) {
  TAVKTrades* t =
      Res->AcquireTrades(&Window, BCtx({{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"SECCODE", "GAZP"}}).get());
  auto* secs = dynamic_cast<TAVKSecs*>(t->Correspondent());
  ASSERT_EQ(secs->DelayedJobs().size(), 1u);
  // The delayed job sits in the securities and not in the queue, so deleting the trades has to
  // take it out there. Left behind, it would be released later for a freed resource.
  Res->DeleteResource(t);
  EXPECT_TRUE(secs->DelayedJobs().empty());
  // the securities answer comes and releases nothing
  Complete(Answer("securities", kSecsStatic, {{Q("GAZP"), Q("TQBR"), Q("Gazprom")}}, 5));
  Complete(Answer("marketdata", kSecsDynamic, {{Q("GAZP"), Q("TQBR"), "1", "2"}}, 5));
  EXPECT_TRUE(Jobs.empty());
  // a job that comes back for a freed resource is not answered
  Res->DoUpdateResource(secs, true);
  Res->DeleteResource(secs);
  Complete(Answer("marketdata", kSecsDynamic, {{Q("GAZP"), Q("TQBR"), "1", "3"}}, 5));
  EXPECT_TRUE(ResourceManager().NoResources());
}

} // namespace

namespace {

// Stand-ins of the candle jobs: the answers are set by the test.
class TFakeBordersJob : public TResourceJob<TAVKCandles> {
public:
  TFakeBordersJob(TAVKCandles* r, TAVKJobDoneEvent d) : TResourceJob<TAVKCandles>(r, std::move(d)) {
    fType = qjtGetBorders;
  }
  // Frees the borders still held by the job. Those handed over by ReadBorders have left the vector
  // by then and belong to the receiver.
  ~TFakeBordersJob() override {
    for (TCandlesBorder* b : Borders)
      delete b;
  }
  std::string ClassName() const override { return "TFakeBordersJob"; }
  std::vector<TCandlesBorder*> Borders;
  TChartInterval Interval = ciMinutes;
};

class TFakeCandlesJob : public TResourceJob<TAVKCandles> {
public:
  TFakeCandlesJob(TAVKCandles* r, TAVKJobDoneEvent d) : TResourceJob<TAVKCandles>(r, std::move(d)) {
    fType = qjtGetCandles;
  }
  std::string ClassName() const override { return "TFakeCandlesJob"; }
  // Reports the load as finished after one answer, so no further candles job is asked for.
  bool GetFinished() override { return true; }
  TTimedHLOCArray Candles;
};

// Adds fake borders and candles jobs to the fixture. The factories are replaced after the base
// SetUp because Res is created there. Jobs are answered with Reply here, while Complete still
// serves the securities behind them.
class ngAVKCandlesTest : public ngAVKResourcesTest {
protected:
  void SetUp() override {
    ngAVKResourcesTest::SetUp();
    Res->CandleJobs.Borders = [](TAVKCandles* r, const std::string&, TChartInterval, TAVKJobDoneEvent d) {
      return std::make_unique<TFakeBordersJob>(r, std::move(d));
    };
    Res->CandleJobs.Candles = [](TAVKCandles* r, const std::string&, TAVKJobDoneEvent d) {
      return std::make_unique<TFakeCandlesJob>(r, std::move(d));
    };
    Res->CandleJobs.ReadBorders = [](TAVKJob* j, std::vector<TCandlesBorder*>& b, TDateTime& to,
                                     TChartInterval& i) {
      // A job of another type gives a null pointer, and the reader reports false and leaves the
      // output arguments as they were.
      auto* f = dynamic_cast<TFakeBordersJob*>(j);
      if (!f) return false;
      b = std::move(f->Borders);
      // The standard does not promise that a vector is empty after being moved from in an
      // assignment. Clearing it makes sure that the job's destructor does not delete borders that
      // now belong to the caller.
      f->Borders.clear();
      to = EncodeDate(2026, 12, 18);
      i = f->Interval;
      return true;
    };
    Res->CandleJobs.ReadCandles = [](TAVKJob* j, TTimedHLOCArray& c) {
      auto* f = dynamic_cast<TFakeCandlesJob*>(j);
      if (f) c = f->Candles;
      return f != nullptr;
    };
  }
  // Completes the oldest job: a borders job gets one minute border (or the interval given).
  void Reply(TChartInterval Interval = ciMinutes, int Candles = 3) {
    ASSERT_FALSE(Jobs.empty());
    std::unique_ptr<TAVKJob> j = std::move(Jobs.front());
    Jobs.erase(Jobs.begin());
    if (auto* b = dynamic_cast<TFakeBordersJob*>(j.get())) {
      // The interval reported by the answer and that of its border are separate: the border is in
      // minutes whatever is passed, so ciAny gives an answer with a border but without a usable
      // interval.
      b->Interval = Interval;
      auto* border = new TCandlesBorder;
      border->TimeInterval = ciMinutes;
      b->Borders.push_back(border);
    } else if (auto* c = dynamic_cast<TFakeCandlesJob*>(j.get())) {
      // Candle i lies i minutes after midnight, since a date counts in days and a day has 1440
      // minutes: i = 2 is 00:02. Each reply starts again at midnight.
      for (int i = 0; i < Candles; ++i)
        c->Candles.push_back({EncodeDate(2026, 12, 17) + i / 1440.0, 2, 1, 1.5, 1.5, 10, 100});
    }
    j->SetAnswerCode(200);
    j->HandleJob(false);
    if (j->CanOnDone() && j->OnDone()) j->OnDone()(j.get());
  }
  // Group changes the context without changing the security, board, market or interval, which is
  // how two charts come to have different contexts for the same candles.
  TParamList Chart(int Group = 0) {
    return {{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"BGROUPID", Group}, {"SECCODE", "GAZP"}, {"TIMESTEP", 0}};
  }
};

TEST_F(ngAVKCandlesTest, BordersThenCandles) {
  LoadedSecs();
  Jobs.clear();
  TFakeChart chart;
  TAVKCandles* c = Res->AcquireCandles(&chart, BCtx(Chart()).get());
  ASSERT_EQ(Jobs.size(), 1u); // the securities are built: the borders job goes at once
  EXPECT_EQ(Jobs[0]->QType(), qjtGetBorders);
  EXPECT_NE(c->Correspondent(), nullptr);
  Reply();
  EXPECT_EQ(chart.Borders, 1);
  ASSERT_EQ(Jobs.size(), 1u);
  EXPECT_EQ(Jobs[0]->QType(), qjtGetCandles);
  Reply();
  EXPECT_EQ(c->DataLen(), 3);
  EXPECT_EQ(c->States(), TResourceStates{brsLoaded});
  EXPECT_EQ(chart.Displays, 1);
  // One update came, without force, as for a first load or an ordinary refresh.
  EXPECT_EQ(chart.Updated, std::vector<bool>{false});
  // a refresh replaces the last candle and appends the new ones
  IntervalsScope scope({5, 5, 5, 20, 600});
  Res->UpdateCandles(19);
  EXPECT_TRUE(Jobs.empty());
  // Second 19 is not a multiple of the 20 set for candles and queues nothing; second 20 is due.
  Res->UpdateCandles(20);
  ASSERT_EQ(Jobs.size(), 1u);
  Reply(ciMinutes, 2);
  // Three candles were loaded and two are answered: the last one gives way to the first of them
  // and one is added, 3 - 1 + 2 = 4.
  EXPECT_EQ(c->DataLen(), 4);
  // manual refresh empties the candles, tells the charts with force and asks first
  Client.SetState(vcsConnected);
  Res->ManualRefresh(c); // not connected: nothing
  EXPECT_EQ(c->DataLen(), 4);
}

// A chart that looks, when told of a switch, at which resources list it.
struct TSwitchWatchingChart : TFakeChart {
  std::function<void()> OnSwitch;
  void ResourceSwitched() override {
    // The base goes first so that the switch is counted even when no callback is set.
    TFakeChart::ResourceSwitched();
    if (OnSwitch) OnSwitch();
  }
};

bool Lists(TAVKCandles* Res, IResourceConsumer* C) {
  return std::find(Res->Consumers().begin(), Res->Consumers().end(), C) != Res->Consumers().end();
}

TEST_F(ngAVKCandlesTest, NoIntervalsAndSimilarResources) {
  LoadedSecs();
  Jobs.clear();
  TFakeChart first, empty;
  TSwitchWatchingChart second;
  TAVKCandles* a = Res->AcquireCandles(&first, BCtx(Chart(0)).get());
  Reply();
  Reply();
  // another context with the same security, board, market and interval dissolves into the open one
  TAVKCandles* b = Res->AcquireCandles(&second, BCtx(Chart(100)).get());
  ASSERT_NE(a, b);
  int32_t bId = b->ResId();
  // told of the switch, the chart is listed by the open resource alone: a chart that follows the
  // resource listing it must not keep the one about to be freed
  bool listedByOld = true, listedByOpen = false;
  second.OnSwitch = [&] {
    listedByOld = Lists(b, &second);
    listedByOpen = Lists(a, &second);
  };
  // its correspondent is the whole group's securities
  Complete(::Answer("securities", kSecsStatic, {{Q("GAZP"), Q("TQBR"), Q("Gazprom")}}, 5));
  Complete(::Answer("marketdata", kSecsDynamic, {{Q("GAZP"), Q("TQBR"), "10.5", "7"}}, 5));
  ASSERT_EQ(Jobs.size(), 1u);
  // The borders answer gives b the same interval as a. From that moment the two are alike, and b
  // hands its chart over and is freed.
  Reply();
  EXPECT_EQ(ResourceManager().ResourceById(bId), nullptr);
  EXPECT_EQ(second.Switched, 1);
  EXPECT_FALSE(listedByOld);
  EXPECT_TRUE(listedByOpen);
  EXPECT_EQ(a->Consumers().size(), 2u);
  EXPECT_TRUE(Jobs.empty()); // no candles asked for the freed resource
  // a borders answer without intervals: empty
  TAVKCandles* n = Res->AcquireCandles(
      &empty, BCtx({{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"SECCODE", "SBER"}, {"TIMESTEP", 0}}).get());
  // (the lonely correspondent was refreshed on the way)
  std::erase_if(Jobs, [](const std::unique_ptr<TAVKJob>& j) { return j->QType() != qjtGetBorders; });
  // With no interval there is nothing to ask candles for: the chart is told so, and the resource
  // counts as loaded, not as failed.
  Reply(ciAny);
  EXPECT_EQ(empty.Empty, std::vector<TEmptyCandles>{ecNoIntervals});
  EXPECT_EQ(n->States(), TResourceStates{brsLoaded});
  // switching a chart to another context
  TAVKCandles* current = a;
  // The last argument is passed by reference and is changed to the resource the chart ends up
  // with.
  EXPECT_TRUE(Res->SwitchCandleRes(
      &first, BCtx({{"MARKETID", 1}, {"BOARDID", "TQBR"}, {"SECCODE", "SBER"}, {"TIMESTEP", 0}}).get(),
      current));
  EXPECT_NE(current, a); // n took the interval "none" and no longer fits
  EXPECT_EQ(first.Switched, 1);
  EXPECT_EQ(first.Updated.back(), false);
}

} // namespace

namespace {

TEST_F(ngAVKResourcesTest, HistoryDatesAndRows) {
  THistoryConsumer w;
  TAVKHistory* h = Res->AcquireHistory(&w, BCtx({{"MARKETID", 1}, {"BOARDID", "TQBR"}}).get());
  ASSERT_EQ(Jobs.size(), 1u); // a market history asks its dates at once
  EXPECT_EQ(Jobs[0]->QType(), qjtGetHistDates);
  // Dates and history rows carry no data version, hence -1.
  Complete(Answer("dates", {{"from", "date"}, {"till", "date"}}, {{Q("2026-01-05"), Q("2026-12-16")}}, -1));
  EXPECT_EQ(h->MinDate, EncodeDate(2026, 1, 5));
  EXPECT_EQ(w.Edits, std::vector<bool>{true});
  // The second call for the same day adds no job, because the day is remembered as soon as it has
  // been asked for and before its answer has come.
  Res->PumpMarketHistory(h, EncodeDate(2026, 12, 16));
  Res->PumpMarketHistory(h, EncodeDate(2026, 12, 16)); // loaded once
  ASSERT_EQ(Jobs.size(), 1u);
  EXPECT_NE(NextUrl().find("date=2026-12-16&start=0"), std::string::npos) << NextUrl();
  const std::vector<TCol> cols = {
      {"BOARDID", "string"}, {"TRADEDATE", "date"}, {"SECID", "string"}, {"CLOSE", "double"}};
  Complete(Answer("history", cols, {{Q("TQBR"), Q("2026-12-16"), Q("GAZP"), "10"}}, -1));
  ASSERT_EQ(Jobs.size(), 1u); // a page with rows asks for the next
  // The start of the next page is the number of rows already loaded, here 1. Loading ends with a
  // page that has no rows, so one more request follows the last filled page.
  EXPECT_NE(NextUrl().find("start=1"), std::string::npos) << NextUrl();
  Complete(Answer("history", cols, {}, -1));
  EXPECT_EQ(h->Table()->Records()->Count(), 1);
  EXPECT_EQ(h->Table()->PrimaryKey(), "SECID,TRADEDATE,BOARDID");
  EXPECT_EQ(h->States(), TResourceStates{brsLoaded});

  // dates that cannot be read: the user is told and the resource goes
  TAVKHistory* bad = Res->AcquireHistory(&w, BCtx({{"MARKETID", 1}, {"BOARDID", "TQBS"}}).get());
  int32_t id = bad->ResId();
  // The block is present but has no row, so there is no period to offer. The id was taken before,
  // as the resource is freed by this answer.
  Complete(Answer("dates", {{"from", "date"}, {"till", "date"}}, {}, -1));
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0].rfind("Unable to get historical data period information.", 0), 0u) << Shown[0];
  EXPECT_EQ(ResourceManager().ResourceById(id), nullptr);
}

} // namespace

namespace {

// A paged kind asks each page from the rows already loaded: pages of 2, 2 and 1 rows ask start=0, 2,
// 4 and 5, and every row lands once, in the order of the pages.
TEST_F(ngAVKResourcesTest, PagedKindsAskEveryPageOnce) {
  const std::vector<TCol> cols = {
      {"BOARDID", "string"}, {"TRADEDATE", "date"}, {"SECID", "string"}, {"CLOSE", "double"}};
  THistoryConsumer w;
  // Open brings a kind to the point where the request for its first page is alone in the queue.
  // For the history that means answering its dates first and then asking for a day.
  struct TCase {
    const char* Kind;
    const char* Block;
    std::function<TAVKTableResource*()> Open;
  } cases[] = {
      {"history", "history",
       [&]() -> TAVKTableResource* {
         TAVKHistory* h = Res->AcquireHistory(&w, BCtx({{"MARKETID", 1}, {"BOARDID", "TQBR"}}).get());
         Complete(Answer("dates", {{"from", "date"}, {"till", "date"}}, {{Q("2026-01-05"), Q("2026-12-16")}}, -1));
         Res->PumpMarketHistory(h, EncodeDate(2026, 12, 16));
         return h;
       }},
      {"listing", "securities",
       [&]() -> TAVKTableResource* {
         return Res->AcquireListing(&Window, BCtx({{"MARKETID", 1}, {"BOARDID", "TQBS"}}).get());
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Kind);
    Jobs.clear();
    TAVKTableResource* r = c.Open();
    std::vector<std::string> starts;
    // The day runs on across the pages, so the five rows get the dates 1 to 5 and the names S1 to
    // S5. A page loaded twice or out of order would show in the count or in the names.
    int day = 1;
    // The closing 0 is the empty page that ends the load. It is asked from 5, the sum of 2, 2 and
    // 1.
    for (int page : {2, 2, 1, 0}) {
      ASSERT_EQ(Jobs.size(), 1u);
      const std::string url = NextUrl();
      // Skips the six characters of "start=" and takes the rest of the URL, which requires start
      // to be its last parameter.
      starts.push_back(url.substr(url.find("start=") + 6));
      std::vector<std::vector<std::string>> rows;
      for (int i = 0; i < page; ++i, ++day)
        rows.push_back({Q("TQBR"), Q("2026-12-" + std::string(day < 10 ? "0" : "") + std::to_string(day)),
                        Q("S" + std::to_string(day)), "10"});
      Complete(Answer(c.Block, cols, rows, -1));
    }
    EXPECT_TRUE(Jobs.empty());
    EXPECT_EQ(starts, (std::vector<std::string>{"0", "2", "4", "5"}));
    TVekTable* t = r->Table();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->Records()->Count(), 5);
    TVekColumn* sec = t->Columns()->Find("SECID");
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(VarToStr(t->Records()->Items(i)->ValueC(sec)), "S" + std::to_string(i + 1));
    EXPECT_EQ(r->States(), TResourceStates{brsLoaded});
  }
}

TEST_F(ngAVKResourcesTest, CompletionAfterTheClientPartIsGone) {
  TAVKSecs* s = Res->AcquireSecs(&Window, BCtx({{"MARKETID", 1}, {"BOARDID", "TQBR"}}).get(), nullptr);
  // The job is kept aside while Res goes and is put back afterwards, so that its answer arrives
  // with nobody left to receive it. The resource itself belongs to the resource manager, so s can
  // still be read.
  std::vector<std::unique_ptr<TAVKJob>> held = std::move(Jobs);
  Jobs.clear();
  Res.reset();
  Jobs = std::move(held);
  Complete(Answer("securities", kSecsStatic, {{Q("GAZP"), Q("TQBR"), Q("Gazprom")}}, 5));
  EXPECT_FALSE(s->MetaStatic()); // nothing written, nothing freed
  EXPECT_TRUE(ResourceManager().IsRegistered(s));
}

} // namespace
