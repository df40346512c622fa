/*
 * Checks how display layouts are written to XML and read back: template options, columns, order,
 * default action, hilite step, window position, closed state, hidden decimals and splitter. The
 * tests mostly save into an empty element, compare its text through a normalising helper, then
 * load from the same element to prove the round trip. Elements for loading come from short XML
 * literals, so missing nodes and malformed numbers can be fed in directly. A recurring rule is
 * that a value equal to its default leaves no trace in the XML, so saving and loading must use the
 * same defaults.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/xml/zrXML.h"
#include "terminal/windows/wdDisplayLayout.h"

namespace {

// The element's XML without blanks between tags, so expectations stay on one line.
std::string Xml(const IRef<IXmlNode>& n) {
  // Copies character by character and decides from the tag state and the last kept character what
  // is layout and what is content.
  std::string s = n->XML(), r;
  bool inTag = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '<')
      inTag = true;
    if (c == '>')
      inTag = false;
    // A space goes only at the start or right after a tag. Dropped line breaks never reach r, so
    // the indentation after "\n" still sees '>' as the last character. The space inside "PRICE
    // desc,SECID" follows a letter and stays.
    if (!inTag && (c == '\n' || c == '\r' || (c == ' ' && (r.empty() || r.back() == '>'))))
      continue;
    r += c;
  }
  // Empty elements may be printed as "<Options />"; removing that space gives "<Options/>",
  // whichever form the writer uses.
  for (size_t p; (p = r.find(" />")) != std::string::npos;)
    r.erase(p, 1);
  return r;
}

IRef<IXmlNode> Node(std::string_view name = "Template") { return IRef<IXmlNode>(CreateXmlElement(name).get()); }

// Expects well-formed XML with a root element, as neither the document nor the root is checked
// here. The returned node is used after the local document reference has gone.
IRef<IXmlNode> Parse(std::string_view xml) {
  IRef<IXmlDocument> d = LoadXmlDocumentFromXML(xml);
  return IRef<IXmlNode>(d->DocumentElement().get());
}

// Baseline for the comparisons below: a visible header with combos, and both kinds of grid lines.
// Cases start from a copy, so each expected attribute comes from a flag the case changed.
const TTemplateOptions Defaults{HeaderOption(vhoVisible) | HeaderOption(vhoCombobox),
                                GridOption(vgoColLines) | GridOption(vgoRowLines), 0};

TEST(DisplayLayoutTemplate, OptionsAreWrittenOnlyWhereTheyDiffer) {
  TTemplateOptions multi = Defaults;
  multi.Grid |= GridOption(vgoMultiSelect) | GridOption(vgoRowHilight);
  TTemplateOptions hilite = Defaults;
  hilite.Grid |= GridOption(vgoRowHilight);
  TTemplateOptions most = Defaults;
  // Assigned rather than or-ed, so vhoVisible and both line flags disappear. That yields
  // Hidden="true", ColLines="false" and RowLines="false", while the combobox flag is kept and
  // writes nothing.
  most.Header = HeaderOption(vhoWordWrap) | HeaderOption(vhoTinySize) | HeaderOption(vhoCombobox);
  most.Grid = GridOption(vgoIndicator) | GridOption(vgoFitWidth);
  TTemplateOptions skip = Defaults;
  skip.GridEx = VekGridOption(egoSkipRendering);
  struct Case {
    const char* Name;
    TTemplateOptions Options;
    const char* Xml;
  } cases[] = {
      {"defaults", Defaults, "<Template><Options/></Template>"},
      {"row hilight", hilite, "<Template><Options><Global RowHilight=\"true\"/></Options></Template>"},
      {"multi-select", multi, "<Template><Options><Global/></Options></Template>"},
      {"most", most,
       "<Template><Options><Header Hidden=\"true\" WordWrap=\"true\" Tiny=\"true\"/><Global ColLines=\"false\" "
       "RowLines=\"false\" Indicator=\"true\" FitWidth=\"true\"/></Options></Template>"},
      {"skip rendering", skip, "<Template><Options><Global SkipRendering=\"true\"/></Options></Template>"},
  };
  for (const Case& c : cases) {
    IRef<IXmlNode> t = Node();
    // Always saved against the plain defaults, even for the multi-select case, whose two extra
    // flags leave just an empty "Global". Loading therefore needs the multi-select base to get
    // them back.
    SaveTemplateOptions(t, c.Options, Defaults);
    EXPECT_EQ(Xml(t), c.Xml) << c.Name;
    // a multi-select grid has multi-select among its defaults
    TTemplateOptions base = c.Options.Grid & GridOption(vgoMultiSelect) ? multi : Defaults;
    EXPECT_EQ(LoadTemplateOptions(t, base), c.Options) << c.Name;
  }
  // "RowHilight" read into a multi-select grid is ignored; a missing "Options" gives the defaults
  TTemplateOptions multiDefaults = Defaults;
  multiDefaults.Grid |= GridOption(vgoMultiSelect);
  EXPECT_EQ(LoadTemplateOptions(Parse("<T><Options><Global RowHilight=\"true\"/></Options></T>"), multiDefaults),
            multiDefaults);
  EXPECT_EQ(LoadTemplateOptions(Parse("<T/>"), Defaults), Defaults);
  // the old files' "1" reads as true
  EXPECT_EQ(LoadTemplateOptions(Parse("<T><Options><Global Indicator=\"1\"/></Options></T>"), Defaults).Grid,
            Defaults.Grid | GridOption(vgoIndicator));
}

TEST(DisplayLayoutTemplate, ColumnsModeOrderAndDefaultAction) {
  IRef<IXmlNode> t = Node();
  SaveTemplateMode(t, "Mirror");
  // One column is fixed without a width, the other has a width and is not fixed. The expected XML
  // shows that a false "Fixed" and an absent width are both left out.
  SaveTemplateColumns(t, {{"SECID", true, std::nullopt}, {"PRICE", false, 80}});
  SaveTemplateOrder(t, "PRICE desc,SECID");
  SaveTemplateDefaultAction(t, "Quotes", "Chart");
  EXPECT_EQ(Xml(t), "<Template><Mode>Mirror</Mode><Columns><Column Name=\"SECID\" Fixed=\"true\"/><Column "
                    "Name=\"PRICE\" Width=\"80\"/></Columns><Order>PRICE desc,SECID</Order><ContextMenu "
                    "DefaultAction=\"Quotes\"/></Template>");
  EXPECT_EQ(LoadTemplateMode(t), "Mirror");
  auto cols = LoadTemplateColumns(t);
  ASSERT_TRUE(cols);
  EXPECT_EQ(*cols, (std::vector<TTemplateColumn>{{"SECID", true, std::nullopt}, {"PRICE", false, 80}}));
  EXPECT_EQ(LoadTemplateOrder(t), "PRICE desc,SECID");
  EXPECT_EQ(LoadTemplateDefaultAction(t), "Quotes");

  // the design default writes no "ContextMenu", an empty mode no "Mode"
  SaveTemplateDefaultAction(t, "chart", "Chart");
  SaveTemplateMode(t, "");
  // "chart" matches the design's "Chart" regardless of case, so the earlier "Quotes" entry is
  // removed, not merely left unwritten.
  EXPECT_EQ(LoadTemplateDefaultAction(t), std::nullopt);
  EXPECT_EQ(Xml(t).find("ContextMenu"), std::string::npos);
  EXPECT_EQ(Xml(t).find("Mode"), std::string::npos);
  // no default at all, where the design has one, is written as an empty name
  SaveTemplateDefaultAction(t, "", "Chart");
  // An empty string differs from nullopt: nullopt means nothing was stored and the design decides,
  // "" means the user chose to have no default action.
  EXPECT_EQ(LoadTemplateDefaultAction(t), "");
}

TEST(DisplayLayoutTemplate, ColumnsWithoutEntriesOrWithBadWidths) {
  EXPECT_EQ(LoadTemplateColumns(Parse("<T/>")), std::nullopt);
  // An empty "Columns" element counts as no column list at all, the same as a missing one, so a
  // caller never receives an empty list from it.
  EXPECT_EQ(LoadTemplateColumns(Parse("<T><Columns/></T>")), std::nullopt);
  // With the limits 8 and 2000, "wide" is no number, -5 is too small and 99999999 too large, while
  // 40 passes. A bad width costs the column its width but not its place in the list.
  auto cols = LoadTemplateColumns(
      Parse("<T><Columns><Column Name=\"A\" Width=\"wide\"/><Column Name=\"B\" Width=\"-5\"/><Column Name=\"C\" "
            "Width=\"99999999\"/><Column Name=\"D\" Width=\"40\"/></Columns></T>"),
      8, 2000);
  ASSERT_TRUE(cols);
  ASSERT_EQ(cols->size(), 4u);
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE((*cols)[size_t(i)].Width) << (*cols)[size_t(i)].Name << " keeps its default width";
  EXPECT_EQ((*cols)[3].Width, 40);
}

TEST(DisplayLayoutTemplate, HiliteStepAndTemplateNode) {
  IRef<IXmlNode> s = Node("Styles");
  SaveHiliteStep(s, 0);
  // Step 0 is expressed by the attribute's absence.
  EXPECT_FALSE(s->HasAttribute("HiliteStep"));
  SaveHiliteStep(s, 3);
  EXPECT_EQ(LoadHiliteStep(s), 3);

  IRef<IXmlNode> layout = Node("Window");
  // The last argument decides whether a missing "Template" child is created; with false the result
  // is null.
  EXPECT_FALSE(TemplateNode(layout, lmComplete, false));
  IRef<IXmlNode> t = TemplateNode(layout, lmLastUsed, true);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->NodeName(), "Template");
  // In lmTemplate mode the layout node is itself the template, so no child is looked up or
  // created.
  EXPECT_TRUE(TemplateNode(layout, lmTemplate, false)->SameNode(layout));
}

TEST(DisplayLayoutWindow, UnbuiltWindowKeepsItsLoadedLayout) {
  const char* loaded = "<W><Position x=\"1\" y=\"2\" w=\"300\" h=\"200\"/><Filter Active=\"true\"><Param "
                       "Name=\"SECID\"/></Filter><Template><Order>PRICE</Order></Template></W>";
  // The loaded layout has position 1,2 and size 300 by 200, the current one 9,9 and 50 by 60.
  // Last-used mode mixes them: current position, loaded size. Complete mode takes all four loaded
  // numbers when connected and keeps all four current ones when not.
  struct Case {
    TLayoutMode Mode;
    bool Connected;
    const char* Position;
  } cases[] = {
      {lmLastUsed, true, "<Position x=\"9\" y=\"9\" w=\"300\" h=\"200\"/>"},
      {lmComplete, true, "<Position x=\"1\" y=\"2\" w=\"300\" h=\"200\"/>"},
      {lmComplete, false, "<Position x=\"9\" y=\"9\" w=\"50\" h=\"60\"/>"},
  };
  for (const Case& c : cases) {
    IRef<IXmlNode> now = Parse("<W><Position x=\"9\" y=\"9\" w=\"50\" h=\"60\"/><Template><Order>SECID</Order>"
                               "</Template></W>");
    KeepUnbuiltLayout(now, Parse(loaded), c.Mode, c.Connected);
    std::string xml = Xml(now);
    EXPECT_NE(xml.find(c.Position), std::string::npos) << xml;
    EXPECT_NE(xml.find("<Order>PRICE</Order>"), std::string::npos) << xml;
    // The loaded template must replace the current one; finding both orders would mean it had been
    // added beside it.
    EXPECT_EQ(xml.find("<Order>SECID</Order>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<Filter Active=\"true\"><Param Name=\"SECID\"/></Filter>"), std::string::npos) << xml;
  }
}

TEST(DisplayLayoutWindow, ClosedHiddenDecimalsAndSplitter) {
  IRef<IXmlNode> w = Node("W");
  SaveClosed(w, true);
  EXPECT_EQ(w->GetAttr("Closed"), "true");
  EXPECT_TRUE(LoadClosed(w));
  SaveClosed(w, false);
  // Saving false has to remove the attribute left by the earlier save.
  EXPECT_FALSE(w->HasAttribute("Closed"));

  EXPECT_EQ(LoadHideDecDigits(w), std::nullopt);
  SaveHideDecDigits(w, {"PRICE", "LAST"});
  EXPECT_EQ(w->ChildText("HideDecDigits"), "PRICE,LAST");
  EXPECT_EQ(LoadHideDecDigits(w), (std::vector<std::string>{"PRICE", "LAST"}));
  // An empty list is still stored, so it loads as an empty vector and not as nullopt, which stands
  // for never saved.
  SaveHideDecDigits(w, {});
  EXPECT_EQ(LoadHideDecDigits(w), std::vector<std::string>{});

  EXPECT_EQ(LoadSplitter(w, 120), 120);
  SaveSplitter(w, 77);
  EXPECT_EQ(LoadSplitter(w, 120), 77);
  // Text that is no number falls back to the caller's default, like a missing attribute.
  EXPECT_EQ(LoadSplitter(Parse("<W Splitter=\"tall\"/>"), 5), 5);
}

} // namespace
