#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "platform/rtl/RtlString.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngStorage.h"

namespace {

std::string LongTitle() {
  std::string s;
  for (int i = 0; i < 200; ++i)
    s += "Ж";
  return s;
}

std::string FixtureTree(const std::string& extraBoards = {}) {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<document>
<data id="markets"><rows>
<row trade_engine_id="1" trade_engine_name="stock" trade_engine_title="Stocks" market_id="1" market_name="shares" market_title="Shares"/>
<row trade_engine_id="1" trade_engine_name="stock" trade_engine_title="Stocks" market_id="8" market_name="ccp" market_title="CCP" has_orderbook="0"/>
<row trade_engine_id="1" trade_engine_name="stock" trade_engine_title="Stocks" market_id="6" market_name="deposit" market_title="Deposit"/>
<row trade_engine_id="1" trade_engine_name="stock" trade_engine_title="Stocks" market_id="5" market_name="index" market_title="Index" has_trades="False"/>
<row trade_engine_id="1" trade_engine_name="stock" trade_engine_title="Stocks" market_id="99" market_name="nogroups" market_title="Empty"/>
<row trade_engine_id="3" trade_engine_name="currency" trade_engine_title="Currency" market_id="20" market_name="pindo" market_title="Pindo"/>
</rows></data>
<data id="boardgroups"><rows>
<row market_id="1" board_group_id="100" name="main" title="Main" is_default="1"/>
<row market_id="1" board_group_id="101" name="odd" title="Odd lots"/>
<row market_id="8" board_group_id="800" name="ccp" title="CCP"/>
<row market_id="6" board_group_id="600" name="dep" title="Deposits"/>
<row market_id="5" board_group_id="500" name="idx" title="Indices"/>
<row market_id="20" board_group_id="2000" name="cur" title="Currency"/>
<row market_id="12345" board_group_id="1" name="lost" title="Unknown market"/>
</rows></data>
<data id="boards"><rows>
<row market_id="1" board_group_id="100" boardid="TQBR" board_title="T+ shares"/>
<row market_id="1" board_group_id="100" boardid="TQBS" board_title=")" +
         LongTitle() + R"("/>
<row market_id="1" board_group_id="100" boardid="SMAL" board_title="Small" is_traded="0"/>
<row market_id="8" board_group_id="800" boardid="EQCC" board_title="CCP shares"/>
<row market_id="6" board_group_id="600" boardid="ADEP" board_title="Deposits"/>
<row market_id="20" board_group_id="2000" boardid="PSAU" board_title="Pindo"/>
<row market_id="1" board_group_id="7" boardid="LOST" board_title="No such group"/>
)" + extraBoards +
         R"(</rows></data>
</document>)";
}

class MarketsTreeBuild : public ::testing::Test {
protected:
  void SetUp() override {
    DropMarketsTree();
    Builder = std::make_unique<TVornaIface>(&Store);
  }
  void TearDown() override { DropMarketsTree(); }
  bool Build(int status, const std::string& text) { return BuildMarketsTree(*Builder, status, text, State); }
  IVornaMarketsTree* Tree() { return MarketsTree().get(); }
  TVekStore Store{"AVK"};
  std::unique_ptr<TVornaIface> Builder;
  TMarketsTreeBuild State;
};

} // namespace

TEST_F(MarketsTreeBuild, IdsResIdsAndPruning) {
  ASSERT_TRUE(Build(200, FixtureTree()));
  ASSERT_TRUE(State.fTree);
  EXPECT_TRUE(State.fSysTablesOk);
  TMarketEntity* root = Tree()->Items();
  EXPECT_EQ(root, State.fTree);
  EXPECT_EQ(root->ResId, 1);
  ASSERT_EQ(root->Count(), 2); // the repeated engine rows made one engine
  struct Case {
    int Market;
    const char* Name;
    int ResId;
  } markets[] = {{1, "shares", 4}, {8, "ccp", 5}, {6, "deposit", 6}, {5, "index", 7}, {20, "pindo", 9}};
  EXPECT_EQ(Tree()->EngineById(1)->ResId, 2);
  EXPECT_EQ(Tree()->EngineById(3)->ResId, 3);
  for (const Case& c : markets) {
    TMarketEntity* m = Tree()->MarketById(c.Market);
    ASSERT_TRUE(m) << c.Name;
    EXPECT_EQ(m->Name, c.Name);
    EXPECT_EQ(m->ResId, c.ResId) << c.Name;
    EXPECT_EQ(m->EType, etMarket);
  }
  // the market without groups is gone and its number stays used (8)
  EXPECT_FALSE(Tree()->MarketById(99));
  EXPECT_EQ(Tree()->EngineById(1)->Count(), 4);
  struct GroupCase {
    int Market, Group, ResId;
    bool Default;
  } groups[] = {{1, 100, 10, true}, {1, 101, 11, false}, {8, 800, 12, false}, {6, 600, 13, false},
                {5, 500, 14, false}, {20, 2000, 15, false}};
  for (const GroupCase& g : groups) {
    TMarketEntity* e = Tree()->BGroupById(g.Market, g.Group);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ResId, g.ResId);
    EXPECT_EQ(e->IsDefault(), g.Default);
  }
  struct BoardCase {
    int Market;
    const char* Code;
    int ResId;
  } boards[] = {{1, "TQBR", 16}, {1, "TQBS", 17}, {1, "SMAL", 18}, {8, "EQCC", 19}, {6, "ADEP", 20}, {20, "PSAU", 21}};
  for (const BoardCase& b : boards) {
    TMarketEntity* e = Tree()->BoardById(b.Market, b.Code);
    ASSERT_TRUE(e) << b.Code;
    EXPECT_EQ(e->ResId, b.ResId) << b.Code;
    EXPECT_EQ(e->Id, 0);
  }
  EXPECT_FALSE(Tree()->BoardById(1, "LOST"));
}

TEST_F(MarketsTreeBuild, StoreTablesOfTheBoards) {
  ASSERT_TRUE(Build(200, FixtureTree()));
  TVekTable* stock = Store.FindTable("BOARDS_STOCK");
  ASSERT_TRUE(stock);
  EXPECT_TRUE(Store.FindTable("BOARDS_CURRENCY"));
  EXPECT_TRUE(stock->Options().Contains(vtoStaticData));
  EXPECT_EQ(stock->PrimaryKey(), "BOARDID");
  TVekColumn* id = stock->Columns()->Find("BOARDID");
  EXPECT_EQ(id->DataType(), dtAnsiString);
  EXPECT_EQ(id->Length(), 4);
  EXPECT_EQ(id->DisplayLabel(), "Board Id");
  EXPECT_EQ(stock->Columns()->Find("BGROUPID")->DataType(), dtInt32);
  EXPECT_EQ(stock->Columns()->Find("BGROUPID")->DisplayLabel(), "Board Group");
  TVekColumn* name = stock->Columns()->Find("BOARDNAME");
  EXPECT_EQ(name->DataType(), dtChar);
  EXPECT_EQ(name->Length(), 150);
  EXPECT_EQ(name->DisplayLabel(), Store.FindTable("BOARDS")->Columns()->Find("TITLE")->DisplayLabel());
  EXPECT_EQ(stock->Records()->Count(), 5);
  TVekRecord* tqbs = stock->Records()->Find({Variant("TQBS")});
  ASSERT_TRUE(tqbs);
  EXPECT_EQ(Utf8Length(tqbs->ValueN("BOARDNAME").AsString()), 150u); // the long title cut
  EXPECT_EQ(tqbs->ValueN("BGROUPID").AsInteger(), 100);
  EXPECT_EQ(BoardsLookupTable(&Store, 20), Store.FindTable("BOARDS_CURRENCY"));
  EXPECT_EQ(BoardsLookupTable(&Store, 12345), nullptr);

  TVekTable* all = Store.FindTable("BOARDS");
  ASSERT_EQ(all->Records()->Count(), 6);
  TVekRecord* eqcc = all->Records()->Items(3);
  EXPECT_EQ(eqcc->ValueN("ID").AsString(), "EQCC");
  EXPECT_EQ(eqcc->ValueN("MARKETID").AsInteger(), 800); // the group's id
  EXPECT_EQ(eqcc->ValueN("MARKET").AsString(), "CCP");
  EXPECT_EQ(eqcc->ValueN("TITLE").AsString(), "CCP shares");
  EXPECT_EQ(Utf8Length(all->Records()->Items(1)->ValueN("TITLE").AsString()), 150u);

  for (const char* t : {"SECUNIQ_STOCK", "SECUNIQ_CURRENCY"}) {
    TVekTable* u = Store.FindTable(t);
    ASSERT_TRUE(u) << t;
    EXPECT_EQ(u->PrimaryKey(), "SECID");
    EXPECT_EQ(u->Columns()->Count(), 4);
  }
  EXPECT_FALSE(Store.FindTable("SECUNIQ"));
  EXPECT_EQ(SecUniqTable(&Store, 1), Store.FindTable("SECUNIQ_STOCK"));
}

TEST_F(MarketsTreeBuild, ConfigurationSwitches) {
  ASSERT_TRUE(Build(200, FixtureTree()));
  struct Case {
    int Market;
    TIgnoreActions Ignore;
    bool Index;
  } cases[] = {
      {1, 0, false},
      {8, IgnoreBit(iaNoQuotes), false}, // ccp's NoQuotes 0 never takes back the service's switch
      {6, TIgnoreActions(IgnoreBit(iaNoQuotes) | IgnoreBit(iaNoListing)), false},
      {5, TIgnoreActions(IgnoreBit(iaNoTrades) | IgnoreBit(iaNoQuotes)), true},
      {20, 0, false}};
  for (const Case& c : cases) {
    TMarketEntity* m = Tree()->MarketById(c.Market);
    EXPECT_EQ(m->IgnoreActions(), c.Ignore) << m->Name;
    EXPECT_EQ(m->IsIndex(), c.Index) << m->Name;
  }
  TMarketEntity* adep = Tree()->BoardById(6, "ADEP");
  EXPECT_FALSE(adep->BoardIsTraded());
  EXPECT_EQ(adep->TradedCount(), 0);
  EXPECT_EQ(Tree()->BGroupById(6, 600)->TradedCount(), 0);
  EXPECT_EQ(Tree()->BGroupById(1, 100)->TradedCount(), 2); // SMAL is not traded
  EXPECT_EQ(Tree()->MarketById(1)->TradedCount(), 1);      // the odd-lot group has no boards
  EXPECT_EQ(Tree()->EngineById(1)->TradedCount(), 2); // shares and ccp; deposit and index have none
}

TEST_F(MarketsTreeBuild, FailuresDropTheTree) {
  struct Case {
    const char* What;
    int Status;
    std::string Text;
    bool Result;
    const char* Error;
  } cases[] = {
      {"status", 404, FixtureTree(), false, "Server error: 404"},
      {"not xml", 200, "<<<", false, "Bad tree xml."},
      {"empty", 200, "", false, "Bad tree xml."},
      // a board code met twice in one engine fails its BOARDS_<ENGINE> row after the markets block
      {"duplicate board", 200,
       FixtureTree(R"(<row market_id="8" board_group_id="800" boardid="TQBR" board_title="again"/>)"), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Store.Reset();
    Builder = std::make_unique<TVornaIface>(&Store);
    IRef<IVornaMarketsTree> held = CreateMarketsTree();
    EXPECT_EQ(Build(c.Status, c.Text), c.Result);
    EXPECT_FALSE(State.fTree);
    EXPECT_FALSE(MarketsTree());
    if (*c.Error) {
      EXPECT_EQ(State.Error, c.Error);
    } else {
      EXPECT_FALSE(State.Error.empty());
    }
  }
}

TEST(MarketsTree, Lookups) {
  IRef<IVornaMarketsTree> tree(new TMarketsTree);
  TMarketEntity* root = tree->Items();
  TMarketEntity* e1 = root->AddChild(1, 2, "stock", "S", 0, true, false);
  TMarketEntity* e1b = root->AddChild(1, 3, "stock2", "S2", 0, true, false);
  TMarketEntity* m = e1->AddChild(10, 4, "shares", "Sh", 0, true, false);
  TMarketEntity* m2 = e1b->AddChild(10, 5, "shares2", "Sh2", 0, true, false);
  TMarketEntity* g1 = m2->AddChild(7, 6, "g", "G", 0, true, false);
  TMarketEntity* g2 = m2->AddChild(7, 7, "g2", "G2", 0, true, false);
  TMarketEntity* b1 = g1->AddChild(0, 8, "TQBR", "B1", 0, true, false);
  TMarketEntity* b2 = g2->AddChild(0, 9, "TQBR", "B2", 0, false, false);
  EXPECT_EQ(b1->AddChild(0, 10, "x", "x", 0, true, false), nullptr); // boards have no children
  EXPECT_EQ(tree->EngineById(1), e1b);  // the last
  EXPECT_EQ(tree->MarketById(10), m2);  // the last
  EXPECT_EQ(tree->BGroupById(10, 7), g1); // the first
  EXPECT_EQ(tree->BoardById(10, "TQBR"), b2); // the last
  EXPECT_EQ(tree->BoardById(10, "tqbr"), nullptr); // case matters
  EXPECT_EQ(tree->BGroupById_(Null(), Variant(7)), nullptr);
  EXPECT_EQ(tree->BGroupById_(Variant(10), Null()), nullptr);
  EXPECT_EQ(tree->BGroupById_(Variant(10), Variant("7")), g1);
  EXPECT_EQ(tree->BoardById_(10, Null()), nullptr);
  EXPECT_EQ(tree->BoardById_(10, Variant("TQBR")), b2);
  EXPECT_EQ(tree->MarketLongName(10, false), "engines/stock2/markets/shares2");
  EXPECT_EQ(tree->MarketLongName(10, true), "stock2/shares2");
  EXPECT_EQ(tree->MarketLongName(11, true), "");
  EXPECT_EQ(tree->EngineLongName(1), "engines/stock2");
  EXPECT_EQ(tree->EngineLongName(2), "");
  (void)m;
  EXPECT_EQ(root->SiblingCount(), -1);
  EXPECT_EQ(e1->SiblingCount(), 1);
  EXPECT_EQ(b1->SiblingCount(), 0);
  EXPECT_EQ(g2->TradedCount(), 0);
  EXPECT_EQ(m2->TradedCount(), 1);
  EXPECT_EQ(root->GetChildNode(2), nullptr);
  EXPECT_EQ(root->GetChildNode(-1), nullptr);
}

TEST(MarketsTree, SharedInstanceOutlivesItsDrop) {
  DropMarketsTree();
  EXPECT_FALSE(MarketsTree());
  IRef<IVornaMarketsTree> held = CreateMarketsTree();
  EXPECT_EQ(CreateMarketsTree().get(), held.get());
  held->Items()->AddChild(1, 2, "stock", "S", 0, true, false);
  DropMarketsTree();
  EXPECT_FALSE(MarketsTree());
  EXPECT_EQ(held->EngineById(1)->Name, "stock"); // the holder keeps it alive
  EXPECT_NE(CreateMarketsTree().get(), held.get());
  DropMarketsTree();
}

TEST_F(MarketsTreeBuild, SimulatorTree) {
  std::string cmd = "cd '" QUELLBAR_SOURCE_DIR "/sim' && node -e \"const {createUniverse}=require('./lib/universe');"
                    "const {treeXml}=require('./info/tree');process.stdout.write(treeXml(createUniverse({})))\"";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    text.append(buf, n);
  ASSERT_EQ(pclose(p), 0);
  ASSERT_GT(text.size(), 1000u);
  ASSERT_TRUE(Build(200, text));
  TMarketEntity* root = Tree()->Items();
  std::set<int> resIds{root->ResId};
  int previous = root->ResId, boards = 0;
  for (int e = 0; e < root->Count(); ++e) {
    TMarketEntity* eng = root->GetChildNode(e);
    EXPECT_TRUE(resIds.insert(eng->ResId).second);
    EXPECT_TRUE(Store.FindTable("BOARDS_" + UpperCase(eng->Name))) << eng->Name;
    EXPECT_TRUE(Store.FindTable("SECUNIQ_" + UpperCase(eng->Name))) << eng->Name;
    for (int m = 0; m < eng->Count(); ++m) {
      TMarketEntity* mk = eng->GetChildNode(m);
      EXPECT_GT(mk->Count(), 0) << mk->Name; // pruned otherwise
      EXPECT_GT(mk->ResId, eng->ResId);
      for (int g = 0; g < mk->Count(); ++g) {
        TMarketEntity* grp = mk->GetChildNode(g);
        EXPECT_GT(grp->ResId, mk->ResId);
        for (int b = 0; b < grp->Count(); ++b, ++boards)
          EXPECT_GT(grp->GetChildNode(b)->ResId, grp->ResId);
      }
    }
    (void)previous;
  }
  EXPECT_EQ(Store.FindTable("BOARDS")->Records()->Count(), boards);
  EXPECT_EQ(Tree()->MarketLongName(1, false), "engines/stock/markets/shares");
  EXPECT_EQ(Tree()->MarketLongName(1, true), "stock/shares");
  TMarketEntity* adep = nullptr;
  for (int id = 1; id < 50 && !adep; ++id)
    adep = Tree()->BoardById(id, "ADEP");
  ASSERT_TRUE(adep);
  EXPECT_FALSE(adep->IsTraded());
}
