// The field mapping: loading the configuration, domain names and the column descriptors.
#include <gtest/gtest.h>

#include "platform/json/SuperObject.h"
#include "terminal/sources/ngFieldMapper.h"
#include "terminal/sources/ngStorage.h"

namespace {

IRef<IXmlElement> BuiltInMapping() {
  auto Doc = LoadConfiguration();
  return Doc->DocumentElement()->SelectChild("FieldMapping");
}

// Puts the given columns into a single stream, orderbooks, of the scope ZRSE. A caller has to look
// it up under these two names.
std::unique_ptr<TZelkorStructure> BookMeta(const char* Output) {
  auto Json =
      SOParse(std::string(R"({"ZRSE":{"streams":[{"name":"orderbooks","caption":{"en":"Book"},"output":[)") +
              Output + "]}]}}");
  return TZelkorStructure::Parse(*Json);
}

// An absent name gives an empty object, so a test that isn't sure of the field has to check before
// reading from it.
ISuperObject Descriptor(const ISuperObject& Meta, const std::string& Name) {
  for (const ISuperObject& D : *Meta->AsArray())
    if (D->S("name") == Name) return D;
  return {};
}

} // namespace

TEST(FieldMapper, BuiltInConfiguration) {
  auto Mapper = TNGFieldMapper::DoCreate("ZLK", BuiltInMapping());
  const TNGFieldMap* Map = Mapper->FieldsMap("Quotes");
  ASSERT_TRUE(Map);
  // The order is checked too: the fields come in the order of this list, not sorted by name.
  EXPECT_EQ(Map->Fields(), (std::vector<std::string>{"BOARDID", "SECID", "BUYSELL", "PRICE", "QUANTITY",
                                                     "SEQNUM", "UPDATETIME", "DECIMALS"}));
  EXPECT_FALSE(Map->ContainsField("boardid")) << "keys compare with case";
  auto Time = Map->MappedFieldByField("UPDATETIME");
  EXPECT_EQ(Time->GetAttr("Type"), "time");
  EXPECT_EQ(Time->GetAttr("Size"), "10");
  // The mapper keeps the title as a key with a leading dollar sign. It is translated only when
  // MetaConstructor builds the descriptors.
  EXPECT_EQ(Time->GetAttr("Title"), "$Quotes.UpdateTime.Long");
  EXPECT_EQ(Time->GetAttr("IsHidden"), "1");
  EXPECT_EQ(Time->TableCode(), "Quotes");
  EXPECT_EQ(Map->MappedFieldByField("SECID")->GetAttr("Size"), "36");
  const auto* Lines = Mapper->Structure("Quotes");
  ASSERT_TRUE(Lines);
  EXPECT_EQ(Lines->size(), 7u);
  // The structure pairs an attribute name of the configuration with the name it gets in a
  // descriptor, so Size is read back as bytes further down.
  EXPECT_EQ((*Lines)[2], (TStructureLine{"Size", "bytes"}));
  EXPECT_FALSE(Mapper->FieldsMap("Trades"));
  // An adapter without a mapping still gives a usable mapper; only the lookup of its table returns
  // null.
  EXPECT_FALSE(TNGFieldMapper::DoCreate("AVK", BuiltInMapping())->FieldsMap("Quotes"));
}

TEST(FieldMapper, IncompleteMappedDataFailsTheConstruction) {
  struct Case {
    const char* What;
    const char* Xml;
    bool Raises;
  };
  // The last two documents both lack a structure and differ only in MappedName. The missing
  // structure therefore raises an error only once an adapter field is really mapped; a field
  // without a mapped name is skipped before that point.
  const Case Cases[] = {
      {"table without code",
       R"(<FieldMapping><MappedData><Table><Structure><Item Name="Name" MappedName="name"/></Structure>
         <Fields><Field Name="A"/></Fields></Table></MappedData>
         <Adapter Name="ZLK"><Table Code="Quotes"><Fields><Field Name="A" MappedName="A"/></Fields></Table></Adapter></FieldMapping>)",
       true},
      {"table without structure",
       R"(<FieldMapping><MappedData><Table Code="Quotes"><Fields><Field Name="A"/></Fields></Table></MappedData>
         <Adapter Name="ZLK"><Table Code="Quotes"><Fields><Field Name="A" MappedName="A"/></Fields></Table></Adapter></FieldMapping>)",
       true},
      {"adapter field without mapped name",
       R"(<FieldMapping><MappedData><Table Code="Quotes"><Fields><Field Name="A"/></Fields></Table></MappedData>
         <Adapter Name="ZLK"><Table Code="Quotes"><Fields><Field Name="A"/></Fields></Table></Adapter></FieldMapping>)",
       false},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.What);
    auto Doc = LoadXmlDocumentFromXML(c.Xml);
    if (c.Raises)
      EXPECT_THROW(TNGFieldMapper::DoCreate("ZLK", Doc->DocumentElement()), Exception);
    else
      EXPECT_NO_THROW(TNGFieldMapper::DoCreate("ZLK", Doc->DocumentElement()));
  }
}

TEST(FieldMapper, DomainNames) {
  struct Case {
    TZelkorDomain Domain;
    const char* Name;
  };
  // Booleans and enumerations have no type name of their own here, and a value outside the
  // enumeration is answered with unknown as well and not with an error.
  for (const Case& c : {Case{zlkd_String, "string"}, Case{zlkd_Integer, "int64"}, Case{zlkd_Float, "number"},
                        Case{zlkd_Fixed, "fixed"}, Case{zlkd_Time, "time"}, Case{zlkd_Date, "date"},
                        Case{zlkd_DateTime, "datetime"}, Case{zlkd_Bool, "unknown"},
                        Case{zlkd_Enum, "unknown"}, Case{TZelkorDomain(99), "unknown"}})
    EXPECT_EQ(ZLKTypeToTypeName(c.Domain), c.Name);
}

TEST(FieldMapper, DescriptorsFromSourceAndConfiguration) {
  // Captions and descriptions are chosen by language, so it is fixed before the descriptors are
  // built.
  SetDefaultLanguage("en");
  auto Mapper = TNGFieldMapper::DoCreate("ZLK", BuiltInMapping());
  // The source leaves out SEQNUM and UPDATETIME on purpose, and PRICE comes without a scale, so
  // the values for these have to come from elsewhere.
  auto Meta = BookMeta(R"(
      {"name":"BOARDID","caption":{"en":"Board"},"type":"STRING","length":4},
      {"name":"SECID","caption":{"en":"Code"},"description":{"en":"Security code"},"type":"STRING"},
      {"name":"BUYSELL","caption":{"en":"B/S"},"type":"BOOL"},
      {"name":"PRICE","caption":{"en":"Price"},"type":"FIXED"},
      {"name":"QUANTITY","caption":{"en":"Qty"},"type":"INTEGER","is_hidden":true},
      {"name":"DECIMALS","caption":{"en":"Dec"},"type":"INTEGER","isHidden":true})");
  ISuperObject D =
      MetaConstructor(Mapper.get(), "Quotes", Meta->Find("ZRSE")->Resources().Find("orderbooks"));
  // The configured fields decide the number of descriptors: eight come out although the source
  // describes only six.
  ASSERT_EQ(D->AsArray()->Length(), 8);

  // no UPDATETIME in the source: the configuration's own values, titles translated (none in English)
  ISuperObject Time = Descriptor(D, "UPDATETIME");
  ASSERT_TRUE(Time);
  EXPECT_EQ(Time->S("type"), "time");
  EXPECT_EQ(Time->S("bytes"), "10");
  EXPECT_EQ(Time->S("is_hidden"), "1");
  EXPECT_EQ(Time->S("precision"), "0");
  EXPECT_FALSE(Time->AsObject()->Find("title"));
  EXPECT_FALSE(Time->AsObject()->Find("short_title"));

  ISuperObject Board = Descriptor(D, "BOARDID");
  EXPECT_EQ(Board->S("bytes"), "4") << "the source's length wins";
  // The source's caption becomes the short title and its description the full title, as SECID
  // shows below.
  EXPECT_EQ(Board->S("short_title"), "Board");
  EXPECT_EQ(Board->S("is_hidden"), "0");
  EXPECT_EQ(Descriptor(D, "SECID")->S("title"), "Security code");
  EXPECT_EQ(Descriptor(D, "BUYSELL")->S("type"), "string") << "a Boolean field takes the configured type";
  EXPECT_EQ(Descriptor(D, "PRICE")->S("type"), "fixed");
  EXPECT_EQ(Descriptor(D, "PRICE")->S("precision"), "-1") << "fixed of scale 0";
  EXPECT_EQ(Descriptor(D, "QUANTITY")->S("type"), "int64");
  // Without a source field the configured int32 stays, while the source's INTEGER makes QUANTITY
  // an int64.
  EXPECT_EQ(Descriptor(D, "SEQNUM")->S("type"), "int32") << "no source field";

  // A missing mapper or an unmapped table gives an empty array, not null, so the result can be
  // walked without a check.
  EXPECT_EQ(MetaConstructor(nullptr, "Quotes", nullptr)->AsArray()->Length(), 0);
  EXPECT_EQ(MetaConstructor(Mapper.get(), "Trades", nullptr)->AsArray()->Length(), 0);
}
