/*
 * Runs the metadata reader from JSON text to finished objects and back out through lookups. One
 * test parses a full structure and follows it from engine to enumerations, sources, fields and
 * params; another feeds it small broken documents and compares the exact error text. The last
 * covers caption fallback and the domain name conversions. The default language is state shared
 * between tests, so those that read captions set it first.
 */
#include "streaming/Zelkor.Meta.h"

#include <gtest/gtest.h>

namespace {

// Letter case varies: the KIND param refers to BOARDTYPE while the enumeration is declared as
// boardtype, and types and access values come in both cases. KORD stands before Alpha, so name
// order differs from document order.
const char* kStructure = R"({
  "KORD": {
    "enums": [
      {"name": "boardtype", "caption": {"en": "Board type", "ru": "Тип режима"},
       "values": [{"id": "T", "caption": {"en": "Trading"}}, {"id": "N", "caption": {"en": "Negotiated"}}]}
    ],
    "streams": [
      {"name": "orderbooks", "caption": {"en": "Order books"}, "description": {"en": "Best quotes"},
       "params": [{"name": "TICKER", "caption": {"en": "Ticker"}, "type": "string", "optional": false},
                  {"name": "KIND", "caption": {"en": "Kind"}, "type": "ENUM", "enum": "BOARDTYPE", "optional": true,
                   "default": "T"}],
       "output": [{"name": "SECID", "caption": {"en": "Code"}, "type": "STRING", "length": 12, "primary": true},
                  {"name": "PRICE", "caption": {"en": "Price"}, "type": "fixed", "scale": 2, "primary": true},
                  {"name": "QTY", "caption": {"en": "Quantity"}, "type": "INTEGER", "isHidden": true, "trendBy": "PRICE"},
                  {"name": "UPDATED", "caption": {"en": "Updated"}, "type": "DATETIME"},
                  {"name": "RATE", "caption": {"en": "Rate"}, "type": "FLOAT", "scale": 2}]},
      {"name": "trades", "caption": {"en": "Trades"}, "access": "stealth"}
    ],
    "queries": [{"name": "OrderBooks", "caption": {"en": "Snapshot"}, "access": "PRIVATE"}]
  },
  "Alpha": {}
})";

} // namespace

TEST(ZelkorMeta, ReadsTheStructure) {
  SetDefaultLanguage("en");
  auto json = SOParse(kStructure);
  auto s = TZelkorStructure::Parse(*json);
  ASSERT_EQ(s->Count(), 2);
  EXPECT_EQ(s->Items(0).Name(), "Alpha"); // name order
  const TZelkorEngine* kord = s->Find("kord");
  ASSERT_TRUE(kord);
  EXPECT_TRUE(s->Find("ALPHA")->Resources().IsEmpty());

  auto* e = kord->Enumerations().Find("boardtype");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Items().Count(), 2);
  EXPECT_EQ(e->Items().Items(1).ID(), "N");
  EXPECT_TRUE(e->Items().Find("t"));

  const auto& res = kord->Resources();
  // Two streams and one query share a single list, and names differing only in case are both kept.
  // The assert stops the test before Items(1) and Items(2) are read from a shorter list.
  ASSERT_EQ(res.Count(), 3);
  EXPECT_FALSE(res.Find("QUOTES"));
  const TZelkorSource* ob = res.Find("ORDERBOOKS"); // letter case ignored
  ASSERT_TRUE(ob);
  EXPECT_EQ(ob->Method(), zlkm_Stream); // the stream is indexed before the query of the same name
  EXPECT_EQ(ob->Engine(), kord);
  EXPECT_EQ(ob->Access(), zlka_General);
  EXPECT_EQ(ob->PrimaryKeyCount(), 2);
  EXPECT_EQ(ob->Description().Get(), "Best quotes");
  EXPECT_EQ(res.Items(1).Access(), zlka_Stealth);
  EXPECT_EQ(res.Items(1).Description().Get(), "Trades"); // no description: the caption
  EXPECT_EQ(res.Items(2).Method(), zlkm_Query);
  EXPECT_EQ(res.Items(2).Access(), zlka_Private);

  const auto& f = ob->Fields();
  EXPECT_EQ(f.Find("price")->Domain(), zlkd_Fixed);
  EXPECT_EQ(f.Find("price")->Scale(), 2);
  EXPECT_EQ(f.Find("RATE")->Scale(), 0); // only FIXED keeps a scale
  EXPECT_EQ(f.Find("SECID")->Length(), 12);
  // The JSON gives a length only for SECID; 16 and 19 are filled in from the types INTEGER and
  // DATETIME.
  EXPECT_EQ(f.Find("QTY")->Length(), 16);
  EXPECT_EQ(f.Find("UPDATED")->Length(), 19);
  EXPECT_TRUE(f.Find("QTY")->IsHidden());
  EXPECT_EQ(f.Find("QTY")->TrendBy(), "PRICE");
  const TZelkorParam* kind = ob->Params().Find("kind");
  ASSERT_TRUE(kind);
  // Compares pointers: the param must refer to the engine's own enumeration object, not to an
  // equal copy.
  EXPECT_EQ(kind->Enumeration(), e);
  EXPECT_TRUE(kind->Optional());
  EXPECT_EQ(kind->DefValue(), "T");
}

TEST(ZelkorMeta, ReadingErrors) {
  // In the second case k exists in engine A but is used in B, so enumerations resolve only within
  // their own engine. The first shows the type upper-cased before it is reported.
  struct Case {
    const char* Json;
    const char* Message;
  } cases[] = {
      {R"({"E":{"streams":[{"name":"s","caption":{},"output":[{"name":"F","caption":{},"type":"decimal"}]}]}})",
       "Unknown type: DECIMAL"},
      {R"({"A":{"enums":[{"name":"k","caption":{}}]},"B":{"streams":[{"name":"s","caption":{},
          "params":[{"name":"P","caption":{},"type":"ENUM","enum":"k"}]}]}})",
       "Unknown enumeration \"k\""},
      {R"({"E":{"streams":[{"name":"s"}]}})", "Missing caption of \"s\""},
      {R"({"E":{"streams":{"name":"s"}}})", "Member \"streams\" is not an array"},
      {R"({"E":{"streams":[5]}})", "Array element 0 is not an object"},
      {R"({"E":7})", "Engine \"E\" is not an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Json);
    auto json = SOParse(c.Json);
    try {
      TZelkorStructure::Parse(*json);
      // Reached only when Parse accepts the bad input; the failure is recorded and the loop goes
      // on to the next case.
      ADD_FAILURE() << "no error";
    } catch (const EParserError& e) {
      EXPECT_EQ(e.Message, c.Message);
    }
  }
}

TEST(ZelkorMeta, CaptionsFallBack) {
  SetDefaultLanguage("de");
  TCaption c;
  c.Put("en", "Price");
  c.Put("ru", "Цена");
  EXPECT_EQ(c.Get(), "Price"); // no de text: the first language stored
  EXPECT_EQ(c.Get("ru"), "Цена");
  // Neither fr nor the default de is stored, so the lookup falls through to en.
  EXPECT_EQ(c.Get("fr"), "Price");
  SetDefaultLanguage("ru");
  EXPECT_EQ(c.Get("fr"), "Цена"); // then the metadata language
  // Storing an empty text removes that language, taking the count from 2 to 1.
  c.Put("ru", "");
  EXPECT_EQ(c.Count(), 1);
  // A rejected code must leave the previous default in place, as the next check confirms.
  EXPECT_THROW(SetDefaultLanguage("xx"), EArgumentException);
  EXPECT_EQ(GetDefaultLanguage(), "ru");
  SetDefaultLanguage("");
  EXPECT_EQ(GetDefaultLanguage().size(), 2u); // read from the locale again
  SetDefaultLanguage("en");
  EXPECT_EQ(StrToDomain("DATETIME"), zlkd_DateTime);
  EXPECT_EQ(DomainToStr(zlkd_Enum), "ENUM");
  // The conversion itself is case-sensitive; lower-case types in JSON pass because the reader
  // upper-cases them first.
  EXPECT_THROW(StrToDomain("datetime"), EParserError);
}
