#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/rtl/RtlString.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/sources/ngMarketbook.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngResourceInfo.h"
#include "terminal/sources/ngStorage.h"
#include "terminal/sources/wdVekRegistry.h"

namespace {

std::string ConfigText() {
  std::ifstream f(QUELLBAR_SOURCE_DIR "/terminal/sources/config/AVKConfiguration10.xml", std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A table resource of the tests: its own table in the store, the kind and place it is told.
class TFakeResource : public IVornaTableResource {
public:
  TFakeResource(TVekStore& store, std::string code, int marketId, std::string cls = "TAVKTableResource")
      : fCode(std::move(code)), fClass(std::move(cls)), fMarketId(marketId) {
    fTable = store.Tables()->Add("RES_" + fCode + "_" + std::to_string(marketId) + "_" + std::to_string(++Serial));
  }
  std::string ClassName() const override { return fClass; }
  std::string Image() const override { return fTable->Name(); }
  std::string LogCaption() const override { return fTable->Name(); }
  std::string Code() const override { return fCode; }
  int EngId() const override { return 1; }
  int MarketId() const override { return fMarketId; }
  int BoardGroupId() const override { return 0; }
  std::string BoardId() const override { return "TQBR"; }
  std::string SecCode() const override { return {}; }
  TVekTable* Table() const override { return fTable; }
  std::string DefaultFields() const override { return fDefault; }
  void SetDefaultFields(const std::string& v) override { fDefault = v; }
  TVekTable* CorrTable() const override { return Corr; }
  bool DravResource() const override { return false; }

  TVekTable* Corr = nullptr;
  std::string fDefault;
  static inline int Serial = 0;

private:
  std::string fCode, fClass;
  int fMarketId;
  TVekTable* fTable;
};

// A small tree: stock (1) with shares (10) and repo (11), currency (2) with basket (20), futures (3)
// with forts (30); one board group each.
const char* kTree = R"(<?xml version="1.0" encoding="utf-8"?>
<document>
<data id="markets"><rows>
<row trade_engine_id="1" trade_engine_name="stock" trade_engine_title="Stocks" market_id="10" market_name="shares" market_title="Shares"/>
<row trade_engine_id="1" trade_engine_name="stock" trade_engine_title="Stocks" market_id="11" market_name="repo" market_title="Repo"/>
<row trade_engine_id="2" trade_engine_name="currency" trade_engine_title="Currency" market_id="20" market_name="basket" market_title="Basket"/>
<row trade_engine_id="3" trade_engine_name="futures" trade_engine_title="Futures" market_id="30" market_name="forts" market_title="Forts"/>
</rows></data>
<data id="boardgroups"><rows>
<row market_id="10" board_group_id="100" name="main" title="Main"/>
<row market_id="11" board_group_id="110" name="repo" title="Repo"/>
<row market_id="20" board_group_id="200" name="b" title="B"/>
<row market_id="30" board_group_id="300" name="f" title="F"/>
</rows></data>
<data id="boards"><rows>
<row market_id="10" board_group_id="100" boardid="TQBR" board_title="T+ shares"/>
</rows></data>
</document>)";

class StoreTableBuilder : public ::testing::Test {
protected:
  void SetUp() override {
    ClearVekInterfaces();
    RegisterPlainTextRenderers();
    Builder = std::make_unique<TVornaIface>(&Store);
  }
  void TearDown() override {
    DropMarketsTree();
    SetConfigurationSource({});
  }
  void BuildTree() {
    TMarketsTreeBuild st;
    ASSERT_TRUE(BuildMarketsTree(*Builder, 200, kTree, st));
  }
  TVekStore Store{"AVK"};
  std::unique_ptr<TVornaIface> Builder;
};

} // namespace

TEST(BuiltInConfiguration, DocumentIsUtf8WithBomAndDeclaration) {
  std::string text = ConfigText();
  ASSERT_GT(text.size(), 100u);
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(text.substr(3, 38), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  EXPECT_TRUE(IsValidUtf8(text));
  IRef<IXmlDocument> doc = LoadConfiguration();
  ASSERT_TRUE(doc);
  IRef<IXmlElement> root = doc->DocumentElement();
  EXPECT_EQ(root->NodeName(), "AVK");
  EXPECT_EQ(root->GetAttr("xsi:noNamespaceSchemaLocation"), "config.xsd");
  EXPECT_EQ(root->GetAttr("xmlns:xsi"), "http://www.w3.org/2001/XMLSchema-instance");
  // every load is a document of its own
  EXPECT_FALSE(LoadConfiguration()->DocumentElement()->SameNode(root));
}

TEST(BuiltInConfiguration, MissingResourceRaises) {
  SetConfigurationFolder(":/nowhere");
  try {
    LoadConfiguration();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "AVKConfiguration (config.xml) resource not found");
  }
  SetConfigurationFolder(":/wdInfo/config");
  EXPECT_TRUE(LoadConfiguration());
}

TEST(BuiltInConfiguration, StreamingScopesAndFieldMapping) {
  IRef<IXmlElement> root = LoadConfiguration()->DocumentElement();
  IRef<IXmlElement> scopes = root->SelectChild("ZLKScopes");
  ASSERT_TRUE(scopes);
  // the mended spelling: the market's long name is currency/pindo
  EXPECT_EQ(scopes->SelectChild("Item", "Market", "currency/pindo")->GetAttr("Scope"), "ZRCX");
  EXPECT_FALSE(scopes->SelectChild("Item", "Market", "curency/pindo"));
  EXPECT_EQ(scopes->SelectChildren("Item")->Count(), 9);
  EXPECT_EQ(scopes->SelectChild("Item", "Market", "stock/index")->GetAttr("Scope"), "INDICES");
  IRef<IXmlElement> quotes = root->SelectChild("FieldMapping")->SelectChild("MappedData")->SelectChild("Table", "Code", "Quotes");
  ASSERT_TRUE(quotes);
  EXPECT_EQ(quotes->SelectChild("Structure")->SelectChildren("Item")->Count(), 7);
  IRef<IXmlElement> ut = quotes->SelectChild("Fields")->SelectChild("Field", "Name", "UPDATETIME");
  EXPECT_EQ(ut->GetAttr("IsHidden"), "1");
  EXPECT_EQ(ut->GetAttr("Title"), "$Quotes.UpdateTime.Long");
  IRef<IXmlElement> zlk = root->SelectChild("FieldMapping")->SelectChild("Adapter", "Name", "ZLK");
  EXPECT_EQ(zlk->SelectChild("Table", "Code", "Quotes")->SelectChild("Fields")->SelectChildren("Field")->Count(), 8);
  IRef<IXmlElement> tree = root->SelectChild("ModifyTree");
  EXPECT_EQ(tree->SelectChildren("Market")->Count(), 16);
  EXPECT_EQ(tree->SelectChild("Board", "Name", "stock/ADEP")->GetAttr("IsTraded"), "0");
}

TEST(BuiltInConfiguration, CurrencyBasketDefaultListKeepsItsRepeat) {
  IRef<IXmlElement> secs =
      LoadConfiguration()->DocumentElement()->SelectChild("ModifyTables")->SelectChild("Table", "Code", "Secs");
  std::string list = secs->SelectChild("Engine", "Name", "currency")->SelectChild("Market", "Name", "basket")->ChildText("Fields");
  EXPECT_EQ(list, "ShortName,BoardId,SecId,Open,High,Low,Last,LastChange,LastChangePrcnt,PrevPrice,Change,"
                  "LastToPrevPrice,UpdateTime,LastToPrevPrice");
}

TEST_F(StoreTableBuilder, EnumerationsAndSystemTables) {
  ASSERT_EQ(Builder->EnumList().Count(), 17);
  Builder->BuildSystemTables();
  Builder->PopulateEnumTables();
  struct Case {
    const char* Table;
    int Rows;
    int IdLength;
    bool Index;
  } cases[] = {{"ENUM_QUOTEBASIS", 3, 1, false}, {"ENUM_STATUS", 3, 1, false},   {"ENUM_TRADINGSTATUS", 16, 1, false},
               {"ENUM_SECTYPE", 12, 1, false},   {"ENUM_PERIOD", 9, 1, false},   {"ENUM_TRADETYPE", 15, 1, false},
               {"ENUM_AUCTIONTYPE", 5, 1, false}, {"ENUM_DRAVOPTIONTYPE", 2, 1, false},
               {"ENUM_DRAVUNDERLYINGTYPE", 2, 1, false}, {"ENUM_SESSIONSTATE", 6, 1, false},
               {"ENUM_RTDESTATUS", 3, 1, true},  {"ENUM_YESNO", 2, 1, false},    {"ENUM_ALERTFIREMODE", 2, 1, false},
               {"ENUM_CHECKMARK", 10, 1, true},  {"ENUM_RELATION", 11, 2, true}, {"ENUM_WTF", 4, 1, false},
               {"ENUM_HR", 4, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Table);
    TVekTable* t = Store.FindTable(c.Table);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Records()->Count(), c.Rows);
    EXPECT_TRUE(t->Options().Contains(vtoStaticData));
    EXPECT_EQ(t->Columns()->Find("ID")->DataType(), dtChar);
    EXPECT_EQ(t->Columns()->Find("ID")->Length(), c.IdLength);
    EXPECT_EQ(t->Columns()->Find("DESCRIPTION")->DataType(), dtAnsiString);
    EXPECT_EQ(bool(t->Columns()->Find("INDEX")), c.Index);
    EXPECT_EQ(t->PrimaryKey(), "ID");
  }
  // the empty check mark is a row with an empty identifier and index 9
  TVekTable* cm = Store.FindTable("ENUM_CHECKMARK");
  TVekRecord* last = cm->Records()->Items(9);
  EXPECT_EQ(last->ValueN("ID").AsString(), "");
  EXPECT_EQ(last->ValueN("INDEX").AsInteger(), 9);
  // the CheckMark renderer reaches the TEXT column
  EXPECT_TRUE(cm->Columns()->Find("TEXT")->Renderer);
  EXPECT_EQ(cm->Columns()->Find("TEXT")->Renderer.get(), FindVekInterface("CheckMark").get());
  // TRelation's short names as written
  EXPECT_EQ(Store.FindTable("ENUM_RELATION")->Records()->Items(1)->ValueN("TEXT").AsString(), "<>");

  struct TableCase {
    const char* Table;
    std::vector<const char*> Columns;
    const char* Key;
  } tables[] = {
      {"BOARDS", {"ID", "MARKETID", "MARKET", "TITLE"}, ""},
      {"NEWS", {"GUID", "PUBDATE", "TITLE", "TEXT", "SOURCE", "URL", "FORMEMBERS", "URLCAPTION"}, "GUID"},
      {"SYS_RTDE", {"NUMBER", "ENABLED", "DELAY", "STATUS", "STATUS.TEXT", "TYPE", "SOURCE", "TARGET", "REASON",
                    "LAST", "SOURCE.TEXT"}, "NUMBER"},
      {"SYS_RTDESOURCES", {"SOURCE", "CAPTION"}, "SOURCE"},
      {"SYS_RTDELOG", {"NUMBER", "TIME", "STATUS", "STATUS.TEXT", "REASON"}, ""},
      {"SYS_AVKERR", {"REQNUM", "TIME", "DUR", "BYTES", "CODE", "TYPE", "MARKET", "BGROUP", "BOARDID", "SECCODE",
                      "DV", "HR", "HR.TEXT", "WTF", "WTF.TEXT", "URI"}, ""}};
  for (const TableCase& c : tables) {
    SCOPED_TRACE(c.Table);
    TVekTable* t = Store.FindTable(c.Table);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->Columns()->Count(), int(c.Columns.size()));
    for (size_t i = 0; i < c.Columns.size(); ++i)
      EXPECT_EQ(t->Columns()->Items(int(i))->Name(), c.Columns[i]);
    EXPECT_EQ(t->PrimaryKey(), c.Key);
  }
  EXPECT_TRUE(Store.FindTable("BOARDS")->Options().Contains(vtoStaticData));
  EXPECT_EQ(Store.FindTable("BOARDS")->Columns()->Find("TITLE")->Length(), 150);
  EXPECT_EQ(Store.FindTable("NEWS")->Columns()->Find("URLCAPTION")->DisplayLabel(), "Заголовок URL-а");
  EXPECT_EQ(Store.FindTable("NEWS")->Columns()->Find("PUBDATE")->DisplayMask(), "dd.mm.yyyy hh:nn");
  EXPECT_TRUE(Store.FindTable("NEWS")->Columns()->Find("TITLE")->Attributes().Contains(caAutoTrim));
  // a hidden field gets no lookup: ENABLED is hidden before its enumeration is read
  EXPECT_EQ(Store.FindTable("SYS_RTDE")->Columns()->Find("ENABLED")->Visibility(), viNothing);
  EXPECT_FALSE(Store.FindTable("SYS_RTDE")->Columns()->Find("ENABLED.TEXT"));
  EXPECT_EQ(Store.FindTable("SYS_RTDE")->Columns()->Find("STATUS")->Visibility(), viNothing);
  EXPECT_EQ(Store.FindTable("SYS_RTDE")->Columns()->Find("STATUS.TEXT")->VirtualKey(), true);
  EXPECT_EQ(Store.FindTable("SYS_RTDELOG")->Columns()->Find("TIME")->DisplayMask(), "hh:mm:ss");
  // SECUNIQ is built only under an engine's name
  EXPECT_FALSE(Store.FindTable("SECUNIQ"));
  // a second build of the enumeration tables fails on the tables still there
  EXPECT_ANY_THROW(Builder->BuildSystemTables());
}

TEST_F(StoreTableBuilder, SimpleNamesAndCaptions) {
  struct Case {
    const char* Name;
    const char* Simple;
    const char* Vek;
  } cases[] = {{"TYesNo", "YesNo", "ENUM_YESNO"}, {"Tx", "Tx", "ENUM_TX"}, {"T", "T", "ENUM_T"},
               {"TQuoteBasis", "QuoteBasis", "ENUM_QUOTEBASIS"}, {"Yes", "Yes", "ENUM_YES"}};
  for (const Case& c : cases) {
    TVornaEnumType t;
    t.fName = c.Name;
    EXPECT_EQ(t.SimpleName(), c.Simple);
    EXPECT_EQ(t.VekName(), c.Vek);
  }
  TVornaObject o;
  o.SetCaption(std::string("Short\0Long", 10));
  EXPECT_EQ(o.fCaption, "Short");
  EXPECT_EQ(o.fDescription, "Long");
  o.SetCaption("Plain");
  EXPECT_EQ(o.fDescription, "");
  EXPECT_EQ(ConfigTypeByName("Integer"), dtInt32);
  EXPECT_EQ(ConfigTypeByName("Cardinal"), dtUInt32);
  EXPECT_EQ(ConfigTypeByName("integer"), dtUnknown);
  EXPECT_EQ(ConfigTypeByName("Int32"), dtUnknown);
  EXPECT_EQ(ConfigCaption("plain", "x"), "plain");
  EXPECT_EQ(ConfigCaption("$No.Such.Key", "fallback"), "fallback");
}

TEST_F(StoreTableBuilder, RenamedRootYieldsNothing) {
  std::string text = ConfigText();
  text = StringReplace(text, "<AVK ", "<AVX ", rfReplaceAll);
  text = StringReplace(text, "</AVK>", "</AVX>", rfReplaceAll);
  SetConfigurationSource([text] { return LoadXmlDocumentFromXML(text); });
  TVornaIface b(&Store);
  EXPECT_EQ(b.EnumList().Count(), 0);
  EXPECT_NO_THROW(b.BuildSystemTables());
  EXPECT_EQ(Store.Tables()->Count(), 0);
}

TEST_F(StoreTableBuilder, DroppedAndRepeatedEnumerationTypes) {
  SetConfigurationSource([] {
    return LoadXmlDocumentFromXML(R"(<AVK><CreateEnums>
      <EnumType Name="TOne"><Enum Const="A"/></EnumType>
      <EnumType Name="tone"><Enum Const="B"/></EnumType>
      <EnumType Name="TBad"><Enum ShortName="no const"/></EnumType>
      <EnumType Name="TTwo" Size="3"><Enum Const="XYZ" ShortName="Long caption" LongName="Описание"/></EnumType>
    </CreateEnums></AVK>)");
  });
  TVornaIface b(&Store);
  ASSERT_EQ(b.EnumList().Count(), 2);
  EXPECT_EQ(b.EnumList().GetEnumType(0)->GetConst(0).fId, "A");
  TVornaEnumType* two = b.EnumList().GetEnumType(1);
  EXPECT_EQ(two->fSize, 3);
  EXPECT_EQ(two->MaxCaptionLength(), 12);
  EXPECT_EQ(two->MaxDescriptionLength(), 8); // code points, not bytes
}
