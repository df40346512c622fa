#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "SourcesTestFiles.h"
#include "platform/rtl/RtlString.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/sources/ngJob.h"
#include "terminal/sources/ngMarketbook.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngResourceInfo.h"
#include "terminal/sources/ngStorage.h"
#include "terminal/sources/wdVekRegistry.h"

namespace {

std::string ConfigText() {
  return ReadTextFile(QUELLBAR_SOURCE_DIR "/terminal/sources/config/AVKConfiguration10.xml");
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

namespace {
ISuperObject Meta(const char* json) {
  return SOParse(json);
}
} // namespace

TEST_F(StoreTableBuilder, ColumnsFromMetadata) {
  BuildTree();
  struct Case {
    const char* What;
    int Market;
    const char* Entry;
    TVekDataType Type;
    int Length;
    bool ZeroEmpty;
    bool RowDecimals;
  } cases[] = {
      {"36 bytes", 10, R"({"name":"s","type":"string","bytes":36})", dtChar, 12, false, false},
      {"93 bytes", 10, R"({"name":"s","type":"string","bytes":93})", dtAnsiString, 31, false, false},
      {"100 bytes", 10, R"({"name":"s","type":"string","bytes":100})", dtChar, 1, false, false},
      {"0 bytes", 10, R"({"name":"s","type":"string","bytes":0})", dtChar, 1, false, false},
      {"int32", 10, R"({"name":"s","type":"int32"})", dtInt32, 10, true, false},
      {"int64", 10, R"({"name":"s","type":"int64"})", dtInt64, 19, true, false},
      {"double shares", 10, R"({"name":"s","type":"double"})", dtDouble, 16, true, true},
      {"double repo", 11, R"({"name":"price","type":"double"})", dtDouble, 16, false, true},
      {"number basket", 20, R"({"name":"s","type":"number"})", dtDouble, 16, false, true},
      {"fixed", 10, R"({"name":"s","type":"fixed"})", dtFixed, 16, true, false},
      {"time", 10, R"({"name":"s","type":"time"})", dtTime, -1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TFakeResource res(Store, "Quotes", c.Market);
    Builder->BuildTableStructure(res, Meta((std::string("[") + c.Entry + "]").c_str()));
    ASSERT_EQ(res.Table()->Columns()->Count(), 1);
    TVekColumn* col = res.Table()->Columns()->Items(0);
    EXPECT_EQ(col->Name(), UpperCase(SOParse(c.Entry)->S("name")));
    EXPECT_EQ(col->DataType(), c.Type);
    if (c.Length >= 0) {
      EXPECT_EQ(col->Length(), c.Length);
    }
    EXPECT_EQ(col->Attributes().Contains(caZeroEmpty), c.ZeroEmpty);
    EXPECT_EQ(col->Attributes().Contains(caRowDecimals), c.RowDecimals);
    if (IsNumericType(c.Type)) {
      EXPECT_EQ(col->DefaultValue().AsInteger(), 0);
    }
  }
  // unknown types make no column; an existing column is left as it is
  TFakeResource res(Store, "Quotes", 10);
  TVekColumn* price = res.Table()->Columns()->Add("PRICE", dtInt32);
  Builder->BuildTableStructure(res, Meta(R"([{"name":"price","type":"double"},{"name":"x","type":"blob"}])"));
  EXPECT_EQ(res.Table()->Columns()->Count(), 1);
  EXPECT_EQ(price->DataType(), dtInt32);
}

TEST_F(StoreTableBuilder, FieldOptionsSetLabelsAndDecimals) {
  BuildTree();
  TFakeResource res(Store, "Quotes", 10);
  TResourceFieldMap* map = Builder->MBS().EnsureFieldMap(res);
  map->AppendGroup(SOParse(R"([{"name":"PRICE","short_title":"Price","title":"Last price","precision":3},
                                {"name":"NOTE","short_title":"Note","type":"string"},
                                {"name":"QTY","short_title":"Qty","type":"int32","precision":-1}])"));
  Builder->BuildTableStructure(res, Meta(R"([{"name":"price","type":"double"},{"name":"note","type":"unknown"},
                                             {"name":"qty","type":"mystery"},{"name":"bare","type":"double"}])"));
  TVekColumn* price = res.Table()->Columns()->Find("PRICE");
  ASSERT_TRUE(price);
  EXPECT_EQ(price->DisplayLabel(), "Price");
  EXPECT_EQ(price->Description(), "Last price");
  EXPECT_EQ(price->Decimals, 3);
  EXPECT_FALSE(price->Attributes().Contains(caRowDecimals));
  TVekColumn* note = res.Table()->Columns()->Find("NOTE");
  ASSERT_TRUE(note);
  EXPECT_EQ(note->DataType(), dtAnsiString); // the possible type decides
  TVekColumn* qty = res.Table()->Columns()->Find("QTY");
  ASSERT_TRUE(qty);
  EXPECT_EQ(qty->DataType(), dtInt32);
  TVekColumn* bare = res.Table()->Columns()->Find("BARE");
  EXPECT_TRUE(bare->Attributes().Contains(caRowDecimals)); // no options: left as made
  // another kind of resource on the same market has no options
  TFakeResource other(Store, "Quotes", 10, "TOtherResource");
  Builder->BuildTableStructure(other, Meta(R"([{"name":"price","type":"double"}])"));
  EXPECT_EQ(other.Table()->Columns()->Find("PRICE")->DisplayLabel(), "PRICE");
}

TEST_F(StoreTableBuilder, ResourceModificationsByLevel) {
  BuildTree();
  // securities of stock/shares: all tables, Code, Engine and Market levels
  TFakeResource secs(Store, "Secs", 10);
  Builder->BuildTableStructure(secs, Meta(R"([{"name":"BOARDID","type":"string","bytes":12},
      {"name":"SECID","type":"string","bytes":36},{"name":"SHORTNAME","type":"string","bytes":30},
      {"name":"STATUS","type":"string","bytes":3},{"name":"LAST","type":"double"},{"name":"CHANGE","type":"double"},
      {"name":"VALUE","type":"double"},{"name":"LASTTOPREVPRICE","type":"double"},{"name":"SECNAME","type":"string","bytes":90},
      {"name":"BOARDNAME","type":"string","bytes":90}])"));
  TVekTable* t = secs.Table();
  EXPECT_EQ(t->PrimaryKey(), "BOARDID,SECID");
  EXPECT_TRUE(t->Columns()->Find("SYS_CHECKMARK"));
  TVekColumn* mark = t->Columns()->Find("SYS_CHECKMARK.TEXT");
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->Renderer.get(), FindVekInterface("CheckMark").get());
  EXPECT_TRUE(mark->Attributes().Contains(caAlwaysRender));
  EXPECT_TRUE(t->Columns()->Find("BOARDID.TEXT"));
  EXPECT_EQ(t->Columns()->Find("BOARDID")->Visibility(), viNothing);
  EXPECT_EQ(t->Columns()->Find("BOARDNAME")->Visibility(), viNothing);
  EXPECT_TRUE(t->Columns()->Find("STATUS.TEXT"));
  EXPECT_FALSE(t->Columns()->Find("SECNAME")->CaseSensitive());
  EXPECT_EQ(t->Columns()->Find("VALUE")->Decimals, 2);
  EXPECT_FALSE(t->Columns()->Find("VALUE")->Attributes().Contains(caRowDecimals));
  TVekColumn* ltp = t->Columns()->Find("LASTTOPREVPRICE");
  EXPECT_TRUE(ltp->Attributes().Contains(caShowSign));
  EXPECT_EQ(ltp->Renderer.get(), FindVekInterface("PlusMinus").get());
  EXPECT_EQ(ltp->Decimals, 2);
  EXPECT_TRUE(t->Columns()->Find("LAST")->Renderer); // PriceUpDown(CHANGE)
  EXPECT_TRUE(StartsStr("ShortName,BoardId,Status,TradingStatus,Bid,", secs.DefaultFields()));

  // the first Fields list met wins: Listing of futures takes the table-level list
  TFakeResource listing(Store, "Listing", 30);
  Builder->ModifyResourceTable(listing);
  EXPECT_EQ(listing.DefaultFields(), "BoardId,SecId,ShortName,History_From,History_Till");
  // a list the resource already has stays
  TFakeResource given(Store, "Listing", 30);
  given.SetDefaultFields("A,B");
  Builder->ModifyResourceTable(given);
  EXPECT_EQ(given.DefaultFields(), "A,B");
  // a second resource of the same code, engine and market gets the same changes
  TFakeResource secs2(Store, "Secs", 10);
  Builder->BuildTableStructure(secs2, Meta(R"([{"name":"BOARDID","type":"string","bytes":12},
      {"name":"SECID","type":"string","bytes":36},{"name":"LAST","type":"double"},{"name":"CHANGE","type":"double"}])"));
  EXPECT_EQ(secs2.Table()->PrimaryKey(), "BOARDID,SECID");
  EXPECT_EQ(secs2.DefaultFields(), secs.DefaultFields());
}

TEST_F(StoreTableBuilder, PrimaryKeyAlternativesAndRenderers) {
  BuildTree();
  struct Case {
    const char* What;
    const char* Code;
    int Market;
    const char* Meta;
    const char* Key;
  } cases[] = {
      {"trades with RECNO", "Trades", 10, R"([{"name":"TRADENO","type":"int64"},{"name":"RECNO","type":"int64"}])", "RECNO"},
      {"trades with TRADENO", "Trades", 10, R"([{"name":"TRADENO","type":"int64"}])", "TRADENO"},
      {"turnover", "Turnover", 10, R"([{"name":"NAME","type":"string","bytes":30},{"name":"BOARDID","type":"string","bytes":12}])",
       "NAME,BOARDID"},
      {"turnover without NAME", "Turnover", 10, R"([{"name":"BOARDID","type":"string","bytes":12}])", "BOARDID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TFakeResource res(Store, c.Code, c.Market);
    Builder->BuildTableStructure(res, Meta(c.Meta));
    EXPECT_EQ(res.Table()->PrimaryKey(), c.Key);
  }
  // SecCode needs the correspondent's securities: without one the rest of that field is skipped
  for (bool corr : {false, true}) {
    SCOPED_TRACE(corr ? "with securities" : "without securities");
    TFakeResource trades(Store, "Trades", 10);
    TFakeResource secs(Store, "Secs", 10);
    if (corr)
      trades.Corr = secs.Table();
    Builder->BuildTableStructure(trades, Meta(R"([{"name":"TRADENO","type":"int64"},{"name":"BOARDID","type":"string","bytes":12},
        {"name":"SECID","type":"string","bytes":36},{"name":"PERIOD","type":"string","bytes":3}])"));
    TVekColumn* code = trades.Table()->Columns()->Find("SECID.TEXT");
    ASSERT_TRUE(code);
    EXPECT_EQ(bool(code->Renderer), corr);
    EXPECT_TRUE(trades.Table()->Columns()->Find("PERIOD.TEXT"));
  }
  // futures LAST asks PriceUpDown of a column the table lacks: the renderer is cleared
  TFakeResource fut(Store, "Secs", 30);
  Builder->BuildTableStructure(fut, Meta(R"([{"name":"LAST","type":"double"},{"name":"CHANGE","type":"double"}])"));
  EXPECT_FALSE(fut.Table()->Columns()->Find("LAST")->Renderer);
  // a renderer replaced in the registry is what later tables get
  struct TMine : TPlainTextRenderer {
    TMine() : TPlainTextRenderer("mine") {}
  };
  IRef<IInterface> mine(new TMine);
  RegisterVekInterface("plusminus", mine);
  TFakeResource hist(Store, "History", 10);
  Builder->BuildTableStructure(hist, Meta(R"([{"name":"TRENDCLSPR","type":"double"}])"));
  EXPECT_EQ(hist.Table()->Columns()->Find("TRENDCLSPR")->Renderer.get(), mine.get());
}

TEST_F(StoreTableBuilder, FillRecordWithData) {
  TVekTable* t = Store.Tables()->Add("T");
  TVekColumn* id = t->Columns()->Add("ID", dtInt32);
  TVekColumn* seq = t->Columns()->Add("SEQNUM", dtInt64);
  TVekColumn* price = t->Columns()->Add("LASTCHANGE", dtDouble);
  TVekColumn* dec = t->Columns()->Add("DECIMALS", dtInt32);
  TVekColumn* name = t->Columns()->Add("NAME", dtChar);
  name->SetLength(10);
  t->SetPrimaryKey("ID");
  std::vector<TVekColumn*> cols{id, seq, price, dec, nullptr, name};
  auto packet = [](int idv, Variant seqv, double p, int d, const char* nm) {
    TRowPacketFromVariant r(6);
    r.ValueTo(0, Variant(idv), dtInt32, 0);
    r.ValueTo(1, seqv, dtInt64, 0);
    r.ValueTo(2, Variant(p), dtDouble, 0);
    r.ValueTo(3, Variant(d), dtInt32, 0);
    r.ValueTo(4, Variant("ignored"), dtChar, 10);
    r.ValueTo(5, nm ? Variant(nm) : Null(), dtChar, 10);
    return r;
  };
  TFillRecordWithDataResult res;
  TVornaIface::FillRecordWithData(res, t, packet(1, Variant(int64_t(5)), 1.5, 2, "abc"), cols, nullptr, 1);
  ASSERT_TRUE(res.Rec);
  EXPECT_FALSE(res.NeedHighlight);
  EXPECT_EQ(t->Records()->Count(), 1);
  TVekRecord* row = res.Rec;
  EXPECT_EQ(row->ValueN("NAME").AsString(), "abc");
  EXPECT_EQ(row->Decimals(), 2);
  struct Case {
    const char* What;
    Variant Seq;
    double Last;
    int64_t Stored;
    bool Highlight;
  } cases[] = {{"older", Variant(int64_t(4)), 9.0, 5, false},
               {"same", Variant(int64_t(5)), 9.0, 5, false},
               {"empty order value", Null(), 9.0, 5, false},
               {"newer, same change", Variant(int64_t(6)), 1.5, 6, false},
               {"newer, new change", Variant(int64_t(7)), 2.5, 7, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TFillRecordWithDataResult r;
    TVornaIface::FillRecordWithData(r, t, packet(1, c.Seq, c.Last, 2, nullptr), cols, row, 1);
    EXPECT_EQ(r.Rec, row);
    EXPECT_EQ(r.NeedHighlight, c.Highlight);
    EXPECT_EQ(row->ValueN("SEQNUM").AsInt64(), c.Stored);
    bool written = c.Stored != 5;
    EXPECT_EQ(row->ValueN("LASTCHANGE").AsDouble(), written ? c.Last : 1.5);
    EXPECT_EQ(row->IsNullN("NAME"), written); // an empty cell stores Null
  }
  // without Ind every packet is written
  TFillRecordWithDataResult r;
  TVornaIface::FillRecordWithData(r, t, packet(1, Variant(int64_t(1)), 3.0, 0, "z"), cols, row, -1);
  EXPECT_EQ(row->ValueN("SEQNUM").AsInt64(), 1);
  EXPECT_EQ(row->Decimals(), 0);
  // nothing without columns
  TVornaIface::FillRecordWithData(r, t, packet(2, Variant(int64_t(1)), 3.0, 0, "z"), {}, nullptr, -1);
  EXPECT_EQ(r.Rec, nullptr);
  EXPECT_EQ(t->Records()->Count(), 1);
}

TEST_F(StoreTableBuilder, ColumnsByMetaAndRailsKeepPositions) {
  TVekTable* t = Store.Tables()->Add("T");
  t->Columns()->Add("A", dtInt32);
  t->Columns()->Add("C", dtInt32);
  auto m = TVornaIface::ColumnsByMeta(t, SOParse(R"([{"name":"A"},{"name":"B"},{"name":"C"}])"));
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0]->Name(), "A");
  EXPECT_EQ(m[1], nullptr);
  EXPECT_EQ(m[2]->Name(), "C");
  auto r = TVornaIface::ColumnsByRails(t, SOParse(R"(["X","C"])"));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], nullptr);
  EXPECT_EQ(r[1]->Name(), "C");
}

TEST_F(StoreTableBuilder, FillSecUniqCutsNames) {
  BuildTree();
  TVekTable* secs = Store.Tables()->Add("SECS");
  secs->Columns()->Add("SECID", dtAnsiString)->SetLength(20);
  secs->Columns()->Add("SHORTNAME", dtAnsiString)->SetLength(60);
  std::string longName(40, 'x');
  secs->Insert({Variant("SBER"), Variant(longName)});
  secs->Insert({Null(), Variant("no id")});
  TVekTable* u = SecUniqTable(&Store, 10);
  ASSERT_TRUE(u);
  TVornaIface::FillSecUniq(secs, u);
  ASSERT_EQ(u->Records()->Count(), 1);
  TVekRecord* row = u->Records()->Items(0);
  EXPECT_EQ(row->ValueN("SHORTNAME").AsString(), std::string(30, 'x'));
  EXPECT_TRUE(row->IsNullN("SECNAME"));
  // again: the row is updated, not added
  TVornaIface::FillSecUniq(secs, u);
  EXPECT_EQ(u->Records()->Count(), 1);
}
