#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "platform/rtl/DateTime.h"
#include "platform/xml/XmlResources.h"
#include "platform/xml/zrXML.h"

namespace {

std::string TempDir() {
  char tmpl[] = "/tmp/xmltestXXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? std::string(d) + "/" : std::string();
}

std::string ReadFile(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

IRef<IXmlElement> Root(const char* text) {
  return LoadXmlDocumentFromXML(text)->DocumentElement();
}

} // namespace

TEST(XmlDocument, CreatesAndSavesIndentedUtf8) {
  auto doc = CreateXmlDocument("Config");
  auto root = doc->DocumentElement();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->NodeName(), "Config");
  auto a = root->AppendElement("Options");
  a->SetAttr("Language", "Русский");
  a->SetBoolAttr("Caching", true);
  a->SetBoolAttr("Intranet", false);
  a->SetIntAttr("Port", -443);
  a->SetChildText("Host", "a<b&c");
  root->AppendElement("Empty");
  EXPECT_EQ(doc->XML(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<Config>\n"
                        "  <Options Language=\"Русский\" Caching=\"1\" Intranet=\"0\" Port=\"-443\">\n"
                        "    <Host>a&lt;b&amp;c</Host>\n"
                        "  </Options>\n"
                        "  <Empty />\n"
                        "</Config>\n");

  std::string dir = TempDir();
  doc->Save(dir + "c.xml");
  EXPECT_EQ(ReadFile(dir + "c.xml"), doc->XML());
  auto again = LoadXmlDocument(dir + "c.xml");
  EXPECT_EQ(again->XML(), doc->XML());
  auto o = again->DocumentElement()->SelectChild("Options");
  EXPECT_EQ(o->GetAttr("Language"), "Русский");
  EXPECT_TRUE(o->GetBoolAttr("Caching", false));
  EXPECT_EQ(o->ChildText("Host"), "a<b&c");
}

TEST(XmlDocument, IndentFollowsDefaultIndentText) {
  std::string saved = DefaultIndentText;
  DefaultIndentText = "\t";
  auto doc = CreateXmlDocument("r");
  doc->DocumentElement()->AppendElement("c");
  EXPECT_NE(doc->XML().find("\n\t<c />"), std::string::npos);
  DefaultIndentText = saved;
}

TEST(XmlDocument, DecodesByDeclaration) {
  struct Case {
    const char* Name;
    std::string Bytes;
    std::string Text;
  } cases[] = {
      {"utf-8 without declaration", "<a>\xD0\xAF</a>", "Я"},
      {"utf-8 with BOM", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xD0\xAF</a>", "Я"},
      {"windows-1251", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>\xCF\xF0\xE8\xE2\xE5\xF2</a>",
       "Привет"},
      {"single quotes, lower case", "<?xml version='1.0' encoding='windows-1251'?><a>\xDF</a>", "Я"},
      {"koi8-r", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?><a>\xF1</a>", "Я"},
      {"utf-16le with BOM", std::string("\xFF\xFE<\0a\0>\0/\x04<\0/\0a\0>\0", 18), "Я"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto root = LoadXmlDocumentFromXML(c.Bytes)->DocumentElement();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Text(), c.Text);
  }
}

TEST(XmlDocument, LoadErrorsNameSourceAndLine) {
  struct Case {
    const char* Name;
    std::string Bytes;
    int Line;
    const char* Part;
  } cases[] = {
      {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-no-such\"?>\n<a/>", 1, "x-no-such"},
      {"unclosed element", "<a>\n<b>\n</a>", 3, "line 3"},
      {"empty", "", 1, "text"},
      {"bad 1251 for utf-16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", 1, "text"},
      {"text only", "just words", 1, "text"},
      {"two document elements", "<a/>\n<b/>", 2, "More than one document element"},
      {"duplicate attribute", "<r>\n<a x='1' x='2'/></r>", 2, "Duplicate attribute"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      LoadXmlDocumentFromXML(c.Bytes);
      ADD_FAILURE() << "no error";
    } catch (const EXmlParseError& e) {
      EXPECT_EQ(e.Source, "text");
      EXPECT_EQ(e.Line, c.Line);
      EXPECT_NE(e.Message.find(c.Part), std::string::npos) << e.Message;
    }
  }
  std::string dir = TempDir();
  std::ofstream(dir + "bad.xml") << "<a>\n\n<b></a>";
  try {
    LoadXmlDocument(dir + "bad.xml");
    ADD_FAILURE() << "no error";
  } catch (const EXmlParseError& e) {
    EXPECT_EQ(e.Source, dir + "bad.xml");
    EXPECT_EQ(e.Line, 3);
  }
  EXPECT_THROW(LoadXmlDocument(dir + "missing.xml"), EXmlError);
}

TEST(XmlDocument, NoEntityExpansionFromDoctype) {
  std::string dir = TempDir();
  std::ofstream(dir + "secret.txt") << "SECRET";
  std::string text = "<!DOCTYPE a [<!ENTITY x \"boom\"><!ENTITY f SYSTEM \"file://" + dir +
                     "secret.txt\">]><a>&x;&f;&amp;&#65;</a>";
  auto root = LoadXmlDocumentFromXML(text)->DocumentElement();
  ASSERT_TRUE(root);
  std::string t = root->Text();
  EXPECT_EQ(t.find("boom"), std::string::npos);
  EXPECT_EQ(t.find("SECRET"), std::string::npos);
  EXPECT_NE(t.find("&A"), std::string::npos);
}

TEST(XmlNode, ChildSelection) {
  auto root = Root(
      "<r><Item Name=\"a\">1</Item><item Name=\"b\"/><Item Name=\"b\">2</Item><X/>text<Item>3</Item></r>");
  EXPECT_EQ(root->SelectChild("Item")->Text(), "1");
  EXPECT_FALSE(root->SelectChild("ITEM"));
  EXPECT_EQ(root->SelectChild("Item", "Name", "b")->Text(), "2");
  EXPECT_FALSE(root->SelectChild("Item", "Name", "B"));
  EXPECT_FALSE(root->SelectChild("Item", "name", "b"));
  auto items = root->SelectChildren("Item");
  ASSERT_EQ(items->Count(), 3);
  EXPECT_EQ(items->Element(0)->Text(), "1");
  EXPECT_EQ(items->Element(2)->Text(), "3");
  EXPECT_FALSE(items->Element(3));
  auto all = root->ChildNodes();
  ASSERT_EQ(all->Count(), 6);
  EXPECT_EQ(all->Item(4)->NodeType(), ntText);
  EXPECT_EQ(all->Item(4)->Text(), "text");
  EXPECT_FALSE(all->Element(4));
  EXPECT_EQ(root->ChildText("X", "def"), "");
  EXPECT_EQ(root->ChildText("Missing", "def"), "def");
  EXPECT_TRUE(root->SelectChild("X")->ParentNode()->SameNode(root));
  EXPECT_FALSE(root->ParentNode());
}

TEST(XmlNode, EnsureAppendRemove) {
  auto doc = CreateXmlDocument("r");
  auto root = doc->DocumentElement();
  auto a = root->EnsureChild("A");
  EXPECT_TRUE(root->EnsureChild("A")->SameNode(a));
  auto b = root->AppendElement("B");
  root->AppendElement("B");
  EXPECT_EQ(root->SelectChildren("B")->Count(), 2);
  // moving within the document
  a->AppendChild(b);
  EXPECT_TRUE(b->ParentNode()->SameNode(a));
  EXPECT_EQ(root->SelectChildren("B")->Count(), 1);
  EXPECT_THROW(b->AppendChild(a), EXmlError);
  EXPECT_THROW(a->AppendChild(a), EXmlError);
  root->RemoveChild(a);
  EXPECT_FALSE(root->SelectChild("A"));
  // a removed node stays usable and can come back
  EXPECT_FALSE(a->ParentNode());
  EXPECT_TRUE(a->SelectChild("B"));
  root->AppendChild(a);
  EXPECT_EQ(doc->XML(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n  <B />\n  <A>\n    <B />\n  </A>\n</r>\n");
  root->RemoveChildren();
  EXPECT_FALSE(root->HasChildNodes());
  EXPECT_EQ(doc->XML(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r />\n");
  EXPECT_EQ(a->SelectChildren("B")->Count(), 1);
  // not a child: nothing happens
  root->RemoveChild(b);
  EXPECT_TRUE(b->ParentNode()->SameNode(a));
  EXPECT_THROW(root->AppendElement("bad name"), EXmlError);
  EXPECT_THROW(root->AppendElement("1x"), EXmlError);
  EXPECT_THROW(root->SetAttr("a b", "x"), EXmlError);
}

TEST(XmlNode, NodesOfAnotherDocumentAreCopied) {
  auto el = CreateXmlElement("Initiator");
  el->SetAttr("Kind", "trades");
  el->AppendElement("P")->SetText("x");
  EXPECT_FALSE(el->ParentNode());
  EXPECT_EQ(el->XML(), "<Initiator Kind=\"trades\">\n  <P>x</P>\n</Initiator>\n");
  auto doc = CreateXmlDocument("r");
  auto copy = doc->DocumentElement()->AppendChild(el);
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy->SameNode(el));
  EXPECT_EQ(doc->DocumentElement()->SelectChild("Initiator")->ChildText("P"), "x");
  el->SetAttr("Kind", "other");
  EXPECT_EQ(doc->DocumentElement()->SelectChild("Initiator")->GetAttr("Kind"), "trades");
}

TEST(XmlNode, CloneWithoutChildrenAndNodeXml) {
  auto root = Root("<r><E a=\"1\" b=\"2\"><C/>t</E></r>");
  auto e = root->SelectChild("E");
  auto shallow = e->CloneNode(false);
  EXPECT_EQ(shallow->XML(), "<E a=\"1\" b=\"2\" />\n");
  auto deep = e->CloneNode(true);
  EXPECT_EQ(deep->XML(), "<E a=\"1\" b=\"2\">\n  <C />t</E>\n");
  EXPECT_FALSE(deep->ParentNode());
  EXPECT_EQ(root->ChildNodes()->Count(), 1);
}

TEST(XmlNode, Attributes) {
  auto e =
      Root("<e s=\"x\" t1=\"True\" t2=\"false\" t3=\"TRUE\" b1=\"1\" b0=\"0\" bx=\"yes\" bm=\"-1\" be=\"\""
           " i=\"42\" n=\"-7\" ix=\"4x\" ih=\"$10\" ib=\" 5\" d=\"2026-12-17T10:30:15\" dx=\"soon\"/>");
  EXPECT_TRUE(e->HasAttribute("s"));
  EXPECT_FALSE(e->HasAttribute("S"));
  EXPECT_EQ(e->GetAttr("s", "d"), "x");
  EXPECT_EQ(e->GetAttr("S", "d"), "d");
  EXPECT_EQ(e->GetRequiredAttr("s"), "x");
  try {
    e->GetRequiredAttr("Name");
    ADD_FAILURE();
  } catch (const EXmlError& ex) {
    EXPECT_EQ(ex.Message, "Element \"e\" has no attribute \"Name\"");
  }
  struct BoolCase {
    const char* Name;
    bool Default;
    bool Expected;
  } bools[] = {{"t1", false, true}, {"t2", true, false},  {"t3", false, true},   {"b1", false, true},
               {"b0", true, false}, {"bx", true, true},   {"bx", false, false},  {"bm", false, false},
               {"be", true, true},  {"none", true, true}, {"none", false, false}};
  for (const auto& c : bools) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(e->GetBoolAttr(c.Name, c.Default), c.Expected);
  }
  struct IntCase {
    const char* Name;
    int64_t Expected;
  } ints[] = {{"i", 42}, {"n", -7}, {"ix", 99}, {"ih", 99}, {"ib", 99}, {"be", 99}, {"none", 99}};
  for (const auto& c : ints) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(e->GetIntAttr(c.Name, 99), c.Expected);
  }
  EXPECT_TRUE(SameDateTime(e->GetDateTimeAttr("d", 0), EncodeDateTime(2026, 12, 17, 10, 30, 15, 0)));
  EXPECT_EQ(e->GetDateTimeAttr("dx", 5.5), 5.5);
  EXPECT_EQ(e->GetDateTimeAttr("none", 5.5), 5.5);

  auto w = CreateXmlElement("w");
  TDateTime dt = EncodeDateTime(2026, 1, 2, 3, 4, 5, 678);
  w->SetDateTimeAttr("d", dt);
  w->SetBoolAttr("b", true);
  w->SetAttr("b", "0");
  EXPECT_TRUE(SameDateTime(w->GetDateTimeAttr("d", 0), dt));
  EXPECT_EQ(w->Attributes().size(), 2u);
  EXPECT_EQ(w->GetAttr("b"), "0");
  w->RemoveAttribute("b");
  EXPECT_FALSE(w->HasAttribute("b"));
  w->SetAttr("x", "1");
  w->RemoveAttributes();
  EXPECT_TRUE(w->Attributes().empty());
}

TEST(XmlNode, TextAndValue) {
  auto root = Root("<r><a>one<b>two</b><![CDATA[<3>]]></a></r>");
  auto a = root->SelectChild("a");
  EXPECT_EQ(a->Text(), "onetwo<3>");
  EXPECT_EQ(VarToStr(a->NodeValue()), "onetwo<3>");
  a->SetNodeValue(Variant(12));
  EXPECT_EQ(a->Text(), "12");
  EXPECT_FALSE(a->SelectChild("b"));
  a->SetText("");
  EXPECT_FALSE(a->HasChildNodes());
  root->SetChildText("new", "v");
  EXPECT_EQ(root->ChildText("new"), "v");
}

TEST(XmlResources, LoadsRegisteredDocuments) {
  ClearXmlResources();
  EXPECT_EQ(FindXmlResourceModule("main"), 0u);
  auto m =
      RegisterXmlResource("CONFIG", "\xEF\xBB\xBF<?xml version=\"1.0\"?><config><x a=\"True\"/></config>");
  EXPECT_EQ(FindXmlResourceModule("MAIN"), m);
  auto doc = LoadXmlDocument(m, "config");
  EXPECT_TRUE(doc->DocumentElement()->SelectChild("x")->GetBoolAttr("a", false));
  EXPECT_THROW(LoadXmlDocument(m, "other"), EXmlError);
  EXPECT_THROW(LoadXmlDocument(m + 1, "CONFIG"), EXmlError);
  auto m2 = RegisterXmlResource("CONFIG", "<broken", "second");
  EXPECT_NE(m2, m);
  EXPECT_THROW(LoadXmlDocument(m2, "CONFIG"), EXmlParseError);
  ClearXmlResources();
}

TEST(XmlNode, NodeObjectsOutliveRemovalAndTheirDocument) {
  IRef<IXmlElement> grandchild, kept;
  IRef<IXmlNode> text;
  {
    auto doc = LoadXmlDocumentFromXML("<r><a><b k=\"v\">t</b></a><c/><d>words</d></r>");
    auto root = doc->DocumentElement();
    grandchild = root->SelectChild("a")->SelectChild("b");
    text = root->SelectChild("d")->ChildNodes()->Item(0);
    kept = root->SelectChild("c");
    root->RemoveChildren();
    EXPECT_EQ(doc->XML(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r />\n");
    // removed subtrees stay usable, the unreferenced one is gone
    EXPECT_EQ(grandchild->GetAttr("k"), "v");
    EXPECT_EQ(grandchild->ParentNode()->NodeName(), "a");
    EXPECT_FALSE(grandchild->ParentNode()->ParentNode());
    EXPECT_EQ(text->Text(), "words");
    root->AppendChild(kept);
    kept->AppendChild(grandchild);
    EXPECT_EQ(doc->XML(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n  <c>\n    <b k=\"v\">t</b>\n  </c>\n</r>\n");
    for (int i = 0; i < 1000; ++i)
      root->AppendElement("x")->CloneNode(true); // clones freed as they go
    root->RemoveChildren();
  }
  // the document object is gone; its nodes keep the tree alive
  EXPECT_EQ(kept->XML(), "<c>\n  <b k=\"v\">t</b>\n</c>\n");
  EXPECT_EQ(kept->OwnerDocument()->XML(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r />\n");
  grandchild->SetText("changed");
  EXPECT_EQ(kept->ChildText("b"), "changed");
  text = nullptr;
  kept = nullptr;
  EXPECT_EQ(grandchild->Text(), "changed");
}

namespace {

std::string Nested(int depth, const std::string& attr = {}) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<e" + attr + ">\n";
  for (int i = 0; i < depth; ++i) s += "</e>";
  return s;
}

// Restores a limit the test changed.
template <class T> struct TKeep {
  T& Ref;
  T Old;
  explicit TKeep(T& ref) : Ref(ref), Old(ref) {}
  ~TKeep() { Ref = Old; }
};

} // namespace

TEST(XmlDocument, RefusesDocumentsPastTheDepthAndSizeLimits) {
  ASSERT_EQ(XmlMaxDepth, 256);
  struct Case {
    const char* Name;
    std::string Text;
    const char* Part; // empty: the document loads
    int Line;
  } cases[] = {
      {"at the depth limit", Nested(256), "", 0},
      {"text in the deepest element", [] {
         std::string s;
         for (int i = 0; i < 256; ++i) s += "<e>";
         s += "text<!-- and a comment -->";
         for (int i = 0; i < 256; ++i) s += "</e>";
         return s;
       }(), "", 0},
      {"one level past it", Nested(257), "Elements nested deeper than 256 levels", 257},
      {"far past it", Nested(20000, " a='1'"), "Elements nested deeper than 256 levels", 257},
      {"deep in a later branch", "<r><a/>" + Nested(300) + "</r>", "nested deeper", 256},
      {"wide but shallow", "<r>" + std::string(50000, ' ') + [] {
         std::string s;
         for (int i = 0; i < 20000; ++i) s += "<c/>";
         return s;
       }() + "</r>", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!*c.Part) {
      EXPECT_TRUE(LoadXmlDocumentFromXML(c.Text)->DocumentElement());
      continue;
    }
    try {
      LoadXmlDocumentFromXML(c.Text);
      ADD_FAILURE() << "no error";
    } catch (const EXmlParseError& e) {
      EXPECT_NE(e.Message.find(c.Part), std::string::npos) << e.Message;
      EXPECT_EQ(e.Line, c.Line) << e.Message;
    }
  }

  // a file past the limits takes the same path, named by the file
  std::string dir = TempDir();
  { std::ofstream(dir + "deep.xml") << Nested(5000); }
  try {
    LoadXmlDocument(dir + "deep.xml");
    ADD_FAILURE() << "no error";
  } catch (const EXmlParseError& e) {
    EXPECT_EQ(e.Source, dir + "deep.xml");
    EXPECT_NE(e.Message.find("nested deeper than 256 levels"), std::string::npos) << e.Message;
  }
  {
    TKeep<size_t> keep(XmlMaxDocumentBytes);
    XmlMaxDocumentBytes = 1000;
    std::string big = "<r>" + std::string(1000, 'x') + "</r>";
    { std::ofstream(dir + "big.xml") << big; }
    for (auto load : {+[](const std::string& t, const std::string&) { LoadXmlDocumentFromXML(t); },
                      +[](const std::string&, const std::string& f) { LoadXmlDocument(f); }}) {
      try {
        load(big, dir + "big.xml");
        ADD_FAILURE() << "no error";
      } catch (const EXmlParseError& e) {
        EXPECT_NE(e.Message.find("larger than 1000 bytes"), std::string::npos) << e.Message;
      }
    }
    // UTF-16 doubles on the way in and out: the decoded text counts too
    std::string wide = "\xFF\xFE";
    for (char ch : std::string("<r>") + std::string(300, 'x') + "</r>") wide += std::string{ch, '\0'};
    EXPECT_NO_THROW(LoadXmlDocumentFromXML(wide));
  }
}

TEST(XmlDocument, ADocumentPastTheDepthLimitIsNeverWritten) {
  auto doc = CreateXmlDocument("r");
  IRef<IXmlNode> n = doc->DocumentElement();
  for (int i = 1; i < 256; ++i) n = n->AppendElement("e");
  EXPECT_EQ(XmlElementDepth(doc->DocumentElement()), 256);
  std::string dir = TempDir();
  doc->Save(dir + "ok.xml");
  EXPECT_TRUE(LoadXmlDocument(dir + "ok.xml")->DocumentElement());

  n->AppendElement("e")->SetText("deepest");
  EXPECT_EQ(XmlElementDepth(doc->DocumentElement()), 257);
  try {
    doc->Save(dir + "ok.xml");
    ADD_FAILURE() << "no error";
  } catch (const EXmlError& e) {
    EXPECT_NE(e.Message.find("nested deeper than 256 levels"), std::string::npos) << e.Message;
  }
  EXPECT_THROW(doc->XML(), EXmlError);
  // the file written before is as it was
  EXPECT_EQ(XmlElementDepth(LoadXmlDocument(dir + "ok.xml")->DocumentElement()), 256);
}

// The depth scan before parsing counts start tags only: markup inside comments, CDATA sections,
// processing instructions, the DOCTYPE and attribute values does not nest.
TEST(XmlDocument, TheDepthBoundCountsOnlyElements) {
  TKeep<int> keep(XmlMaxDepth);
  XmlMaxDepth = 3;
  struct Case {
    const char* Text;
    bool Loads;
  } cases[] = {
      {"<a><b><c/></b></a>", true},
      {"<a><b><c><d/></c></b></a>", false},
      {"<a><b/><b><c/></b><b><c></c></b></a>", true},
      {"<a><b><c><!-- <d><e> --><![CDATA[<d><e>]]><?pi <d><e>?></c></b></a>", true},
      {"<a><b y='>' z=\"<d>\"><c x='/'/></b></a>", true},
      {"<!DOCTYPE a [<!ENTITY e \"x\"><!-- <d> -->]><a><b><c/></b></a>", true},
      {"<a><b><c><d x='/>'></d></c></b></a>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    if (c.Loads)
      EXPECT_NO_THROW(LoadXmlDocumentFromXML(c.Text));
    else
      EXPECT_THROW(LoadXmlDocumentFromXML(c.Text), EXmlParseError);
  }
}
