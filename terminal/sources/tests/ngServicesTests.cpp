// What the client relies on of the JSON and XML services.
#include <gtest/gtest.h>

#include "platform/json/SuperObject.h"
#include "platform/xml/zrXML.h"
#include "terminal/sources/ngCommon.h"

TEST(ngServices, JsonReadsWithTheDefaultsTheJobsExpect) {
  ISuperObject o = SO(R"({"a":{"n":"42","i":0,"j":7,"s":"text","arr":[1,2]},"d":1.5})");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->I("a.n"), 42) << "a string holding a decimal integer";
  EXPECT_TRUE(o->B("a.j")) << "a non-zero integer reads as true";
  EXPECT_FALSE(o->B("a.i"));
  EXPECT_EQ(o->I("a.missing"), 0);
  EXPECT_EQ(o->S("a.missing"), "");
  EXPECT_EQ(o->D("missing"), 0.0);
  EXPECT_FALSE(o->B("missing"));
  EXPECT_FALSE(o->O("missing"));
  EXPECT_EQ(o->A("a.arr")->Length(), 2);
  ISuperObject copy = Clone(o);
  copy->SetS("a.s", "changed");
  EXPECT_EQ(o->S("a.s"), "text") << "a deep copy";
  EXPECT_FALSE(Clone(ISuperObject()));
  EXPECT_NE(o->AsJSon(true).find("\n"), std::string::npos) << "indented text";
  EXPECT_FALSE(SO("{not json"));
}

TEST(ngServices, XmlTranscodesWindows1251AndReadsBooleanAttributes) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><rss a=\"True\" b=\"0\" c=\"1\" d=\"False\">"
                    "<t>\xCD\xEE\xE2\xEE\xF1\xF2\xE8</t></rss>";
  IRef<IXmlDocument> x = LoadXmlDocumentFromXML(doc);
  ASSERT_TRUE(x);
  IRef<IXmlElement> root = x->DocumentElement();
  EXPECT_TRUE(root->GetBoolAttr("a", false));
  EXPECT_FALSE(root->GetBoolAttr("b", true));
  EXPECT_TRUE(root->GetBoolAttr("c", false));
  EXPECT_FALSE(root->GetBoolAttr("d", true));
  EXPECT_TRUE(root->GetBoolAttr("missing", true));
  EXPECT_NE(root->XML().find("Новости"), std::string::npos) << root->XML();
}
