/*
 * Checks how parameter lists and filters are written to XML and read back. Fill builds a list with
 * the special cases, which is compared with a stored golden file and loaded again; the other tests
 * feed small hand-written elements to the loader for older forms, bad codes, loading modes and the
 * accept callback. Saving and loading differ on empty input: saving an empty list leaves the
 * target alone, while reading bad text empties the list.
 */
#include <gtest/gtest.h>

#include "Golden.h"
#include "base/wdXmlUtils.h"
#include "grid/action/VekFilter.h"
#include "grid/action/VekParams.h"
#include "platform/rtl/DateTime.h"

namespace {

// The document reference ends with the statement; the caller holds the root element alone.
IRef<IXmlElement> Element(const char* xml) {
  return LoadXmlDocumentFromXML(xml)->DocumentElement();
}

// A list with every part of the shape: plain, hidden and disabled, alias, list with a hidden entry,
// between with addon, not contain, options, Null and a non-storable parameter.
void Fill(TVekParams& params) {
  params.Put("SECID", Variant("SBER"));
  auto* p = params.Put("BOARDID", Variant("TQBR"));
  p->SetAlias("Board");
  p->SetVisible(false);
  // SetOptions replaces the whole set, so poStorable has to be listed again. SESSION below leaves
  // it out and is therefore not saved.
  p->SetOptions({poStorable, poNoLookup, poFirmId});
  p = params.Add("PRICE", Variant(10.5));
  p->SetRelation(prBW);
  p->SetAddon(Variant(int32_t(20)));
  p = params.Add("SHORTNAME", Variant("bank"));
  p->SetRelation(prNS);
  p->SetEnabled(false);
  // The parameter's own value stays unassigned; its values are the entries of Items.
  p = params.Add("MARKET", Unassigned());
  p->SetOptions({poStorable, poPartial, poAuxiliary});
  p->Items().Add()->SetValue(Variant("shares"));
  auto* hidden = p->Items().Add();
  hidden->SetValue(Variant("bonds"));
  hidden->SetVisible(false);
  params.Put("NULLVALUE", Null());
  p = params.Put("SESSION", Variant(int32_t(1)));
  p->SetOptions({poNoCompare});
}

} // namespace

TEST(ParamsShape, GoldenAndRoundTrip) {
  TVekParams params;
  Fill(params);
  auto doc = CreateXmlDocument("Shapes");
  SaveParams(doc->DocumentElement(), "Params", &params);
  ExpectGolden("params.xml", doc->XML());

  TVekParams back;
  // Reads from the text, not from the tree just built, so escaping and parsing are covered as
  // well. back starts empty, so plAllListed is used to take names it does not know.
  LoadParams(LoadXmlDocumentFromXML(doc->XML())->DocumentElement(), "Params", &back, plAllListed);
  ASSERT_EQ(back.Count(), 6); // SESSION is not storable
  EXPECT_EQ(back.Find("SESSION"), nullptr);
  auto* board = back.Find("BOARDID");
  EXPECT_EQ(board->Alias(), "Board");
  EXPECT_FALSE(board->Visible());
  EXPECT_TRUE(board->Options().Contains(poNoLookup));
  EXPECT_TRUE(board->Options().Contains(poFirmId));
  auto* price = back.Find("PRICE");
  EXPECT_EQ(price->Relation(), prBW);
  EXPECT_TRUE(VarSameValue(price->Value(), Variant(10.5)));
  EXPECT_TRUE(VarSameValue(price->Addon(), Variant(int32_t(20))));
  auto* name = back.Find("SHORTNAME");
  EXPECT_EQ(name->Relation(), prNS);
  EXPECT_FALSE(name->Enabled());
  auto* market = back.Find("MARKET");
  ASSERT_EQ(market->Items().Count(), 2);
  EXPECT_EQ(VarToStr(market->Items().Items(1)->Value()), "bonds");
  EXPECT_FALSE(market->Items().Items(1)->Visible());
  EXPECT_TRUE(market->Items().Items(0)->Visible());
  EXPECT_TRUE(market->Options().Contains(poPartial));
  EXPECT_TRUE(market->Options().Contains(poAuxiliary));
  // Null must come back as Null, not as an empty value or an empty text.
  EXPECT_TRUE(VarIsNull(back.Find("NULLVALUE")->Value()));
  EXPECT_TRUE(back.Enabled());
}

TEST(ParamsShape, RelationCodes) {
  // The codes are written out as numbers, so a changed order of the relations that shifts a code
  // fails here. Files already saved depend on these numbers.
  struct Case {
    TVekRelation Relation;
    int Code;
  } cases[] = {{prEQ, 0}, {prNE, 1}, {prGT, 2}, {prGE, 3}, {prLT, 4},  {prLE, 5},
               {prCS, 6}, {prEN, 7}, {prNN, 8}, {prEE, 9}, {prBW, 10}, {prNS, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Code);
    EXPECT_EQ(RelationToCode(c.Relation), c.Code);
    EXPECT_EQ(CodeToRelation(c.Code), c.Relation);
  }
  for (int64_t bad : {-1, 12, 1000})
    EXPECT_EQ(CodeToRelation(bad), prNN);

  TVekParams params;
  // 12 is one above the highest code and "junk" is no number; both end as prNN, and the parameter
  // itself is still loaded.
  LoadParams(Element("<P><Param Name=\"A\" text=\"x\"><Relate>12</Relate></Param>"
                     "<Param Name=\"B\" text=\"y\"><Relate>junk</Relate></Param></P>"),
             "", &params);
  EXPECT_EQ(params.Find("A")->Relation(), prNN);
  EXPECT_EQ(params.Find("B")->Relation(), prNN);
}

TEST(ParamsShape, OlderValueChildAndAddonOnlyForBetween) {
  TVekParams params;
  LoadParams(
      Element("<P>"
              "<Param Name=\"Old\"><Value value=\"7\"/></Param>"
              "<Param Name=\"ListWins\"><Value text=\"no\"/><Items><Item text=\"yes\"/></Items></Param>"
              "<Param Name=\"NotBetween\" value=\"1\"><Addon value=\"9\"/></Param>"
              "<Param Name=\"\" text=\"skipped\"/>"
              "</P>"),
      "", &params);
  // Four elements give three parameters, as the one with an empty name is skipped. A Value child
  // is read when there is no list, Items win over it, and an Addon is dropped unless the relation
  // is prBW.
  ASSERT_EQ(params.Count(), 3);
  EXPECT_EQ(params.Find("Old")->Value().AsInteger(), 7);
  auto* list = params.Find("ListWins");
  ASSERT_EQ(list->Items().Count(), 1);
  EXPECT_EQ(VarToStr(list->Items().Items(0)->Value()), "yes");
  EXPECT_TRUE(VarIsEmpty(params.Find("NotBetween")->Addon()));
}

TEST(ParamsShape, LoadingModesAndTheCallback) {
  const char* xml = "<P><Param Name=\"secid\" text=\"GAZP\"/><Param Name=\"New\" text=\"n\"/></P>";
  {
    TVekParams params;
    params.Put("SECID", Variant("SBER"));
    LoadParams(Element(xml), "", &params, plOnlyKnown);
    // Names match regardless of case, so "secid" updates SECID in place. "New" is not in the list
    // and is dropped.
    ASSERT_EQ(params.Count(), 1);
    EXPECT_EQ(VarToStr(params.Get("SECID")), "GAZP");
  }
  {
    TVekParams params;
    params.Put("SECID", Variant("SBER"));
    LoadParams(Element(xml), "", &params, plAllListed);
    EXPECT_EQ(params.Count(), 2);
  }
  {
    TVekParams params;
    std::vector<std::string> asked;
    // The list is empty, so both names are unknown and the callback is asked about each. Its
    // answer overrides plOnlyKnown: "New" gets in, "secid" does not.
    LoadParams(Element(xml), "", &params, plOnlyKnown, [&](TVekParam* p, bool& accept) {
      asked.push_back(p->Name());
      accept = p->Name() == "New";
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"secid", "New"}));
    ASSERT_EQ(params.Count(), 1);
    EXPECT_EQ(params.Items(0)->Name(), "New");
  }
  {
    // plAllListed offers new names already accepted; the callback may still refuse one
    TVekParams params;
    params.Put("SECID", Variant("SBER"));
    std::vector<std::string> asked;
    LoadParams(Element(xml), "", &params, plAllListed, [&](TVekParam* p, bool& accept) {
      asked.push_back(p->Name());
      EXPECT_TRUE(accept);
      accept = false;
    });
    EXPECT_EQ(asked, std::vector<std::string>{"New"}); // SECID was in the list before
    ASSERT_EQ(params.Count(), 1);
    // A parameter already in the list is updated without asking, so the refusal affects "New"
    // alone.
    EXPECT_EQ(VarToStr(params.Get("SECID")), "GAZP");
  }
}

TEST(ParamsShape, ContainerRulesAndEnabled) {
  // An empty list leaves the container as it was.
  auto root = Element("<R><Params><Param Name=\"Keep\" text=\"k\"/></Params></R>");
  TVekParams empty;
  SaveParams(root, "Params", &empty);
  EXPECT_NE(root->SelectChild("Params")->SelectChild("Param"), nullptr);

  // A switched-off list (no parameter on) writes Enabled="0" and reads back off; no "Param" leaves the
  // list alone.
  TVekParams params;
  // Switching off the one parameter makes the list as a whole read as disabled.
  params.Put("A", Variant("a"))->SetEnabled(false);
  ASSERT_FALSE(params.Enabled());
  auto node = Element("<R keep=\"1\"><Old/></R>");
  // An empty name means the node itself is the container. Its child elements are replaced, so Old
  // disappears, but other attributes such as keep stay.
  SaveParams(node, "", &params);
  EXPECT_EQ(node->GetAttr("keep"), "1");
  EXPECT_EQ(node->SelectChild("Old"), nullptr);
  EXPECT_EQ(node->GetAttr("Enabled"), "0");
  TVekParams back;
  LoadParams(node, "", &back);
  EXPECT_FALSE(back.Enabled());
  // Without a Param child the Enabled attribute is not read either: the list keeps its parameter
  // and stays off.
  LoadParams(Element("<R Enabled=\"1\"/>"), "", &back);
  EXPECT_EQ(back.Count(), 1);
  EXPECT_FALSE(back.Enabled());
  LoadParams(Element("<R/>"), "Missing", &back);
  EXPECT_EQ(back.Count(), 1);
  // A null node has to be accepted by both functions; the test asks no more than that they return.
  LoadParams(nullptr, "", &back);
  SaveParams(nullptr, "", &back);
}

TEST(ParamsShape, TextFormNeverRaises) {
  TVekParams params;
  Fill(params);
  const std::string text = ParamsToStr(&params);
  EXPECT_NE(text.find("<Params"), std::string::npos);
  TVekParams back;
  StrToParams(text, &back);
  EXPECT_EQ(back.Count(), 6);
  EXPECT_TRUE(back.Enabled());
  for (const char* bad : {"", "<Params", "<Other><X/></Other>", "no xml at all"}) {
    SCOPED_TRACE(bad);
    // Text that cannot be used gives an empty, disabled list and no exception, whether it is
    // empty, cut short, has another root or is no XML.
    StrToParams(bad, &back);
    EXPECT_EQ(back.Count(), 0);
    EXPECT_FALSE(back.Enabled());
    // Puts a parameter back so that the next round proves the list was emptied again, not just
    // left empty.
    back.Put("X", Variant("x"));
  }
}

TEST(FilterShape, ActiveAndEmptyFilter) {
  TVekFilter filter;
  auto node = Element("<R><Filter Active=\"1\"><Param Name=\"Keep\" text=\"k\"/></Filter></R>");
  SaveFilter(node, "Filter", &filter, true); // no parameters: nothing written, not even Active
  EXPECT_NE(node->SelectChild("Filter")->SelectChild("Param"), nullptr);

  filter.Params().Put("SECID", Variant("SBER"));
  filter.SetActive(false);
  auto doc = CreateXmlDocument("Shapes");
  SaveFilter(doc->DocumentElement(), "Filter", &filter, true);
  // The last argument decides whether Active is written, so this element has none.
  SaveFilter(doc->DocumentElement(), "NoActive", &filter, false);
  ExpectGolden("filter.xml", doc->XML());

  TVekFilter back;
  back.Params().Put("Stale", Variant("s"));
  int changes = 0;
  back.OnChange = [&](TVekFilter*) { ++changes; };
  LoadFilter(doc->DocumentElement(), "Filter", &back, false);
  EXPECT_EQ(back.Params().Count(), 1);
  EXPECT_EQ(VarToStr(back.Params().Get("SECID")), "SBER");
  EXPECT_FALSE(back.Active());
  // Replacing the parameters and the Active state may cause one notice at most, not one per step.
  EXPECT_LE(changes, 1);
  // With true as the last argument the filter ends up active although the element was saved from
  // an inactive one.
  LoadFilter(doc->DocumentElement(), "Filter", &back, true);
  EXPECT_TRUE(back.Active());
  LoadFilter(doc->DocumentElement(), "NoActive", &back, false); // read default true
  EXPECT_TRUE(back.Active());
  // An element that does not exist leaves the filter as it was, with its one parameter.
  LoadFilter(doc->DocumentElement(), "Missing", &back, false);
  EXPECT_EQ(back.Params().Count(), 1);
}
