/*
 * Pins how values, bounds, anchors, string lists, styles, toolbars, published objects, enumeration
 * names and dialog positions look in XML, and what comes back when they are read. Most groups save
 * into a fresh document, hand its text to ExpectGolden and load it again, then feed in
 * hand-written elements for missing, malformed or extreme input. A recurring rule is the
 * difference between an absent node, which often keeps the caller's value, and a present but empty
 * one, which often resets it. Only the dialog positions are held in state shared between calls.
 */
#include <gtest/gtest.h>

#include "Golden.h"
#include "base/wdBaseDialog.h"
#include "base/wdXmlUtils.h"
#include "controls/style/VornaStyle.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "support/locale/Published.h"

namespace {

// Parses a snippet and hands out its root; the local reference to the document ends with the call,
// so callers hold the element alone.
IRef<IXmlElement> Element(const char* xml) {
  return LoadXmlDocumentFromXML(xml)->DocumentElement();
}

IRef<IXmlDocument> Doc(const char* root = "Shapes") {
  return CreateXmlDocument(root);
}

} // namespace

// ---- values

TEST(ValueShape, WritesAndReadsBack) {
  TDateTime date = EncodeDate(2026, 12, 17);
  TDateTime stamp = EncodeDateTime(2026, 12, 17, 10, 30, 5, 0);
  // Value is what gets written and Read what must come back, which differs for booleans: the XML
  // does not keep their type, so true returns as the integer 1 and false as 0.
  struct Case {
    const char* Name;
    Variant Value;
    Variant Read; // Empty: nothing written, the default comes back
  } cases[] = {
      {"Unassigned", Unassigned(), Unassigned()},
      {"Null", Null(), Null()},
      {"EmptyString", Variant(""), Variant("")},
      {"String", Variant("abc \"q\" <x>"), Variant("abc \"q\" <x>")},
      {"Integer", Variant(int32_t(-42)), Variant(int32_t(-42))},
      {"Double", Variant(1.5), Variant(1.5)},
      {"BooleanTrue", Variant(true), Variant(int32_t(1))},
      {"BooleanFalse", Variant(false), Variant(int32_t(0))},
      {"Date", Variant::FromDate(date), Variant::FromDate(date)},
      {"DateTime", Variant::FromDate(stamp), Variant::FromDate(stamp)},
  };
  auto doc = Doc();
  for (const auto& c : cases)
    SaveValue(doc->DocumentElement()->AppendElement(c.Name), c.Value);
  ExpectGolden("values.xml", doc->XML());

  // Parsing the text again makes sure the values survive as XML, not merely as nodes still in
  // memory.
  auto back = LoadXmlDocumentFromXML(doc->XML())->DocumentElement();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Variant v = LoadValue(back->SelectChild(c.Name), Variant("default"));
    if (VarIsEmpty(c.Read)) {
      EXPECT_EQ(VarToStr(v), "default");
      continue;
    }
    EXPECT_EQ(VarType(v), VarType(c.Read));
    EXPECT_TRUE(VarSameValue(v, c.Read));
  }
  // Each default is the opposite of the expected answer, so a read that fell back to it would
  // fail.
  EXPECT_TRUE(LoadBoolean(back->SelectChild("BooleanTrue"), false));
  EXPECT_FALSE(LoadBoolean(back->SelectChild("BooleanFalse"), true));
}

TEST(ValueShape, ReadOrderAndOlderForms) {
  // The rows fix the order of precedence: a null mark other than "0" wins, then the text
  // attribute, then value, then the element's own text. So null="0" with text "t" and value "5"
  // gives "t", and value "5" beats the body "old". Text inside a child element does not count, and
  // an empty body gives the default even with type="string".
  struct Case {
    const char* Xml;
    const char* Expected; // "<null>" for Null
  } cases[] = {
      {"<V null=\"1\" text=\"t\" value=\"5\"/>", "<null>"},
      {"<V null=\"0\" text=\"t\" value=\"5\"/>", "t"},
      {"<V value=\"5\">old</V>", "5"},
      {"<V>abc</V>", "abc"},
      {"<V type=\"null\">abc</V>", "<null>"},
      {"<V type=\"string\"></V>", "default"},
      {"<V/>", "default"},
      {"<V>42<Child>9</Child></V>", "42"},
      {"<V><Child>9</Child></V>", "default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Xml);
    Variant v = LoadValue(Element(c.Xml), Variant("default"));
    EXPECT_EQ(VarIsNull(v) ? std::string("<null>") : VarToStr(v), c.Expected);
  }
  // Plain body text that looks like a number comes back as an integer, not as a string.
  EXPECT_EQ(VarType(LoadValue(Element("<V>42</V>"))), varInteger);
  EXPECT_TRUE(VarIsEmpty(LoadValue(Element("<V/>"))));
  EXPECT_EQ(VarToStr(LoadValue(nullptr, Variant("d"))), "d");
}

TEST(ValueShape, RewritingANodeDropsTheEarlierValue) {
  auto e = CreateXmlElement("V");
  // The same element is written several times. If the null mark of the first save were left
  // behind, it would win over the later text on reading, so each save has to remove the earlier
  // form.
  SaveValue(e, Null());
  SaveValue(e, Variant("now text"));
  EXPECT_EQ(VarToStr(LoadValue(e)), "now text");
  SaveValue(e, Variant(int32_t(7)));
  EXPECT_EQ(LoadValue(e).AsInteger(), 7);
  SaveValue(e, Unassigned());
  // Saving an unassigned value leaves a bare element with no trace of the 7 written before.
  EXPECT_EQ(e->XML(), "<V />\n");
}

TEST(ValueShape, IntegerAndBooleanNeverRaise) {
  // Int is read with default -5 and Bool with default true. 99999999999 does not fit 32 bits, so
  // both fall back to their defaults, as they do for "abc" and for null. The word True reads as -1
  // for an integer and False as 0.
  struct Case {
    const char* Xml;
    int Int;
    bool Bool;
  } cases[] = {
      {"<V value=\"12\"/>", 12, true},          {"<V value=\"0\"/>", 0, false},
      {"<V text=\"abc\"/>", -5, true},          {"<V null=\"1\"/>", -5, true},
      {"<V value=\"99999999999\"/>", -5, true}, {"<V>True</V>", -1, true},
      {"<V text=\"False\"/>", 0, false},        {"<V/>", -5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Xml);
    EXPECT_EQ(LoadInteger(Element(c.Xml), -5), c.Int);
    EXPECT_EQ(LoadBoolean(Element(c.Xml), true), c.Bool);
  }
  EXPECT_EQ(LoadInteger(nullptr, 3), 3);
}

// ---- geometry

TEST(BoundsShape, SaveAndSnap) {
  auto doc = Doc();
  SaveBounds(doc->DocumentElement()->AppendElement("WithOrigin"), Rect(10, 20, 410, 320), true);
  SaveBounds(doc->DocumentElement()->AppendElement("SizeOnly"), Rect(10, 20, 410, 320), false);
  ExpectGolden("bounds.xml", doc->XML());

  // Snapping moves the right or bottom edge to the parent's edge and keeps the origin: x 100 and w
  // 400 in a 900 wide parent end at 900 instead of 500. It happens only if the room left is more
  // than a quarter of the stored size. A parent of 200 leaves exactly 100, a quarter of 400, so
  // the edge stays at 500. Without a parent the snap marks have no effect.
  struct Case {
    const char* Name;
    const char* Xml;
    bool WithOrigin;
    TRect Parent;
    bool UseParent;
    TRect Expected;
  } cases[] = {
      {"origin read",
       "<B x=\"100\" y=\"50\" w=\"400\" h=\"300\"/>",
       true,
       {},
       false,
       Rect(100, 50, 500, 350)},
      {"origin ignored",
       "<B x=\"100\" y=\"50\" w=\"400\" h=\"300\"/>",
       false,
       {},
       false,
       Rect(1, 2, 401, 302)},
      {"defaults", "<B/>", true, {}, false, Rect(1, 2, 11, 22)},
      {"snapright to 900", "<B x=\"100\" w=\"400\" snapright=\"1\"/>", true, Rect(0, 0, 900, 700), true,
       Rect(100, 2, 900, 22)},
      {"snapright too near", "<B x=\"100\" w=\"400\" snapright=\"1\"/>", true, Rect(0, 0, 190, 700), true,
       Rect(100, 2, 500, 22)},
      {"snapright exactly a quarter", "<B x=\"100\" w=\"400\" snapright=\"1\"/>", true, Rect(0, 0, 200, 700),
       true, Rect(100, 2, 500, 22)},
      {"snapright without parent",
       "<B x=\"100\" w=\"400\" snapright=\"1\"/>",
       true,
       {},
       false,
       Rect(100, 2, 500, 22)},
      {"snapbottom", "<B y=\"100\" h=\"40\" snapbottom=\"True\"/>", true, Rect(0, 0, 900, 700), true,
       Rect(1, 100, 11, 700)},
      // damaged or hostile layouts: clamped, sizes stay positive, no int overflow
      {"extremes", "<B x=\"2147483647\" y=\"-2147483648\" w=\"-5\" h=\"99999999999\"/>", true, {}, false,
       Rect(32000, -32000, 32010, 0)},
      {"zero size", "<B w=\"0\" h=\"-2147483648\"/>", true, {}, false, Rect(1, 2, 11, 22)},
      {"not numbers", "<B x=\"abc\" y=\"1e400\" w=\"NaN\" h=\"0x10\"/>", true, {}, false, Rect(1, 2, 11, 22)},
      {"extremes snapped", "<B x=\"-2147483648\" w=\"2147483647\" snapright=\"1\"/>", true,
       Rect(0, 0, 900, 700), true, Rect(-32000, 2, 900, 22)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Whatever the XML lacks or garbles is taken from this rectangle: origin 1, 2 and size 10 by
    // 20. Coordinates are clamped to 32000 either way, and sizes to at most 32000; a size of zero
    // or less counts as missing. In "extremes", x 32000 plus the kept width 10 gives 32010, and y
    // -32000 plus the clamped height 32000 gives 0.
    TRect r = Rect(1, 2, 11, 22);
    LoadBounds(Element(c.Xml), r, c.WithOrigin, c.UseParent ? &c.Parent : nullptr);
    EXPECT_EQ(r, c.Expected);
  }
  // A null node is not the same as an empty element, yet here too the rectangle keeps its values.
  TRect untouched = Rect(1, 2, 3, 4);
  LoadBounds(nullptr, untouched, true);
  EXPECT_EQ(untouched, Rect(1, 2, 3, 4));
}

TEST(AnchorsShape, OnlySetAnchorsAreWritten) {
  auto doc = Doc();
  SaveAnchors(doc->DocumentElement()->AppendElement("LeftTop"), Anchor(akLeft) | Anchor(akTop));
  SaveAnchors(doc->DocumentElement()->AppendElement("RightBottom"), Anchor(akRight) | Anchor(akBottom));
  SaveAnchors(doc->DocumentElement()->AppendElement("None"), 0);
  ExpectGolden("anchors.xml", doc->XML());
  // Starts with an anchor the element does not have, to show that loading replaces the set instead
  // of adding to it.
  TAnchors a = Anchor(akRight);
  LoadAnchors(doc->DocumentElement()->SelectChild("LeftTop"), a);
  EXPECT_EQ(a, Anchor(akLeft) | Anchor(akTop));
  // An element without anchor attributes means "no anchors" and clears the set, whereas the null
  // node below leaves it alone.
  LoadAnchors(doc->DocumentElement()->SelectChild("None"), a);
  EXPECT_EQ(a, 0);
  a = Anchor(akTop);
  LoadAnchors(nullptr, a);
  EXPECT_EQ(a, Anchor(akTop));
}

// ---- string lists

namespace {

// A list with one published property, as the enabled-string list stores "Enabled".
class TEnabledList : public TStringList, public IPublished {
public:
  bool Enabled = true;
  // The chain runs from the root class down to the class itself, the last name being its own.
  std::vector<std::string> ClassChain() const override {
    return {"TObject", "TStrings", "TStringList", "TEnabledList"};
  }
  std::vector<TPublishedProperty> Properties() override {
    // For this kind the string accessors and the object getter stay null and the value travels as
    // a Variant through GetValue and SetValue. Both closures capture this, so the property must
    // not be used after the list is gone.
    TPublishedProperty p{"Enabled", TPublishedKind::pkOther, nullptr, nullptr, nullptr};
    p.GetValue = [this] { return Variant(Enabled); };
    p.SetValue = [this](const Variant& v) { Enabled = v.AsBoolean(); };
    return {p};
  }
};

} // namespace

TEST(StringsShape, ContainerWithObjectShapeAndItems) {
  auto doc = Doc();
  auto root = doc->DocumentElement();
  TStringList plain;
  plain.Add("one");
  plain.Add("");
  // Non-ASCII letters and characters that XML must escape, to be read back unchanged below.
  plain.Add("три & <4>");
  SaveStrings(root, &plain, "Plain", "Line");
  TEnabledList enabled;
  // The default is true, so the false read back further down must have come from the XML.
  enabled.Enabled = false;
  enabled.Add("x");
  SaveStrings(root, &enabled, "Enabled", "Item");
  ExpectGolden("strings.xml", doc->XML());

  TStringList back;
  // Loading has to replace the content: if it appended, the count would be 4 instead of 3.
  back.Add("stale");
  LoadStrings(root, &back, "Plain", "Line");
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(back.Strings(2), "три & <4>");
  TEnabledList enabledBack;
  LoadStrings(root, &enabledBack, "Enabled", "Item");
  EXPECT_FALSE(enabledBack.Enabled);
  EXPECT_EQ(enabledBack.Count(), 1);

  // an empty list drops the container; a null node still empties the list
  TStringList empty;
  // The container "Plain" still holds three lines from the first save, so an empty list must
  // remove it; otherwise the old lines would return on the next load.
  SaveStrings(root, &empty, "Plain", "Line");
  EXPECT_FALSE(root->SelectChild("Plain"));
  LoadStrings(nullptr, &back, "Plain", "Line");
  EXPECT_EQ(back.Count(), 0);
  // Put back so that the next load, which finds no container of that name, has something to empty.
  back.Add("kept?");
  LoadStrings(root, &back, "Missing", "Line");
  EXPECT_EQ(back.Count(), 0);
}

// ---- styles

namespace {

// Styles with two named colour sets. ColorsProperties pairs each name with a pointer to a member,
// and those names are what the Item elements under Extent are matched with. The pointers are good
// only as long as the styles object lives.
class TExtentStyles : public TVornaCustomStyles {
public:
  explicit TExtentStyles(TVornaComponent* owner)
      : TVornaCustomStyles(owner), Header(nullptr), Selection(nullptr) {
    // Just the back and fore colours are made available in both sets.
    for (TVornaCustomColors* c : {&Header, &Selection})
      c->SetAvailable(Bit(vcvBackColor) | Bit(vcvForeColor));
  }
  std::vector<TColorsProperty> ColorsProperties() override {
    return {{"Header", &Header}, {"Selection", &Selection}};
  }
  TVornaColors Header, Selection;
};

TVornaColors* AddEntry(TVornaCustomStyles& s, const std::string& name, TColor back, TColor fore) {
  TVornaColors* e = s.Items().Add();
  e->SetName(name);
  e->SetAvailable(Bit(vcvBackColor) | Bit(vcvForeColor));
  e->SetValue(vcvBackColor, back);
  e->SetValue(vcvForeColor, fore);
  return e;
}

// Styles with a font, a window colour, one header colour and three entries, plus a counter of
// change notifications. The owner is declared before the styles because they are constructed with
// its address.
struct TStylesFixture {
  TVornaComponent owner;
  TExtentStyles styles{&owner};
  int changes = 0;
  TStylesFixture() {
    styles.SetColor(clWindow);
    TFont f;
    f.SetName("DejaVu Sans");
    f.SetSize(9);
    f.SetStyle(FontStyle(fsBold) | FontStyle(fsStrikeOut));
    f.SetColor(clRed);
    styles.SetFont(f);
    styles.Header.SetValue(vcvBackColor, clSilver);
    AddEntry(styles, "Up", clGreen, clDefault);
    AddEntry(styles, "Down", clDefault, TColor(0x123456));
    AddEntry(styles, "Plain", clDefault, clDefault);
    // Attached last, so the setup above is not counted and each test starts from zero changes.
    styles.OnChange = [this] { ++changes; };
  }
};

} // namespace

TEST(StylesShape, Golden) {
  TStylesFixture f;
  auto doc = Doc("Styles");
  SaveStyles(doc->DocumentElement(), &f.styles);
  ExpectGolden("styles.xml", doc->XML());

  TVornaComponent owner;
  TExtentStyles back(&owner);
  // The entries are created in advance with default colours, and the load then fills them by name;
  // the colours checked below can only come from the XML.
  AddEntry(back, "Up", clDefault, clDefault);
  AddEntry(back, "Down", clDefault, clDefault);
  LoadStyles(LoadXmlDocumentFromXML(doc->XML())->DocumentElement(), &back);
  EXPECT_EQ(back.Color(), clWindow);
  EXPECT_TRUE(back.HasColor());
  EXPECT_TRUE(back.HasFont());
  EXPECT_EQ(back.Font().Name(), "DejaVu Sans");
  EXPECT_EQ(back.Font().Size(), 9);
  EXPECT_EQ(back.Font().Style(), FontStyle(fsBold) | FontStyle(fsStrikeOut));
  EXPECT_EQ(back.Font().Color(), clRed);
  EXPECT_EQ(back.Header.GetValue(vcvBackColor), clSilver);
  EXPECT_EQ(back.Items().Find("Up")->GetValue(vcvBackColor), clGreen);
  EXPECT_EQ(back.Items().Find("Down")->GetValue(vcvForeColor), TColor(0x123456));
}

// Without an Extent element the header keeps the silver set by the fixture. Once Extent is
// present, even if empty, sets and colours it does not mention go back to clDefault. An unreadable
// colour in here also gives clDefault and does not raise, unlike the Color and Font elements
// tested further down.
TEST(StylesShape, ExtentAbsentVersusEmpty) {
  struct Case {
    const char* Name;
    const char* Xml;
    TColor HeaderBack;
  } cases[] = {
      {"absent", "<S/>", clSilver},
      {"empty", "<S><Extent/></S>", clDefault},
      {"item without colours", "<S><Extent><Item Name=\"Header\"/></Extent></S>", clDefault},
      {"bad colour text", "<S><Extent><Item Name=\"Header\"><BackColor>nope</BackColor></Item></Extent></S>",
       clDefault},
      {"set", "<S><Extent><Item Name=\"Header\"><BackColor>clBlack</BackColor></Item></Extent></S>", clBlack},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TStylesFixture f;
    // Gives the second set a colour that no case mentions, so that its reset can be seen.
    f.styles.Selection.SetValue(vcvForeColor, clRed);
    LoadStyles(Element(c.Xml), &f.styles);
    EXPECT_EQ(f.styles.Header.GetValue(vcvBackColor), c.HeaderBack);
    if (std::string(c.Name) != "absent") {
      EXPECT_EQ(f.styles.Selection.GetValue(vcvForeColor), clDefault);
    }
    // no Color and no Font element: the styles stop owning them
    EXPECT_FALSE(f.styles.HasColor());
    EXPECT_FALSE(f.styles.HasFont());
    // However many settings a load touches, it is bracketed into one notification.
    EXPECT_EQ(f.changes, 1);
  }
}

TEST(StylesShape, FontStyleLettersAndItems) {
  TStylesFixture f;
  LoadStyles(
      Element("<S><Font Name=\"X\"/><Items><Item Name=\"Up\"><ForeColor>clBlack</ForeColor></Item>"
              "<Item Name=\"up\"><BackColor>clRed</BackColor></Item><Item Name=\"Nobody\"/></Items></S>"),
      &f.styles);
  EXPECT_EQ(f.styles.Font().Style(), 0); // no "Style": no style, though it was bold
  EXPECT_EQ(f.styles.Font().Name(), "X");
  // The Font element names no size, so the earlier 9 is kept, while a missing style clears the
  // style.
  EXPECT_EQ(f.styles.Font().Size(), 9);
  EXPECT_EQ(f.styles.Items().Find("Up")->GetValue(vcvForeColor), clBlack);
  // Names are matched by case: had the item "up" counted, this would be red. The item "Up" has no
  // BackColor, so the fixture's green is reset to the default.
  EXPECT_EQ(f.styles.Items().Find("Up")->GetValue(vcvBackColor), clDefault);
  EXPECT_EQ(f.styles.Items().Find("Down")->GetValue(vcvForeColor), TColor(0x123456)); // no Item: left alone
  // Only the capital letters I, U and S take effect; the small b and the unknown x are skipped
  // without an error.
  LoadStyles(Element("<S><Font Style=\"bIUxS\"/></S>"), &f.styles);
  EXPECT_EQ(f.styles.Font().Style(), FontStyle(fsItalic) | FontStyle(fsUnderline) | FontStyle(fsStrikeOut));
}

TEST(StylesShape, BadColorRaisesWithTheBracketClosed) {
  for (const char* xml : {"<S><Color>notacolour</Color></S>", "<S><Font Color=\"zz\"/></S>"}) {
    SCOPED_TRACE(xml);
    TStylesFixture f;
    // The exception must still end the update bracket, which sends the one notification counted
    // next. Were it left open, the later SetColor would not raise the count to 2.
    EXPECT_THROW(LoadStyles(Element(xml), &f.styles), EConvertError);
    EXPECT_EQ(f.changes, 1);
    f.styles.SetColor(clBlack); // the bracket is closed: a change notifies at once
    EXPECT_EQ(f.changes, 2);
  }
}

// ---- toolbars

TEST(ToolbarShape, BarsAndValues) {
  auto doc = Doc("Toolbars");
  // The positions object is lent to the callback, which writes bar by bar. DockRow of MainBar is
  // written twice, and the second value replaces the first instead of adding another entry.
  SaveToolbarPositions(doc->DocumentElement(), [](TXmlToolbarPositions& p) {
    p.WriteInt("MainBar", "DockRow", 1);
    p.WriteString("MainBar", "Dock", "TopDock");
    p.WriteInt("ToolsBar", "DockPos", 120);
    p.WriteInt("MainBar", "DockRow", 2);
  });
  ExpectGolden("toolbars.xml", doc->XML());
  // The caller's default applies only when the bar exists but the value is missing or is no
  // number, such as "TopDock" read as an integer. For an unknown bar the result is 0 or an empty
  // text, whatever default was passed.
  LoadToolbarPositions(doc->DocumentElement(), [](TXmlToolbarPositions& p) {
    EXPECT_EQ(p.ReadInt("MainBar", "DockRow", -1), 2);
    EXPECT_EQ(p.ReadInt("MainBar", "Missing", -1), -1);
    EXPECT_EQ(p.ReadInt("NoBar", "DockRow", -1), 0);
    EXPECT_EQ(p.ReadInt("MainBar", "Dock", -1), -1);
    EXPECT_EQ(p.ReadString("MainBar", "Dock", "d"), "TopDock");
    EXPECT_EQ(p.ReadString("MainBar", "Missing", "d"), "d");
    EXPECT_EQ(p.ReadString("NoBar", "Dock", "d"), "");
  });
}

// ---- objects

namespace {

// The nested object of the sample below. It has one property of the string kind, which uses the
// plain string accessors, and one of the other kind, which goes through Variant accessors.
class TFontInfo : public IPublished {
public:
  std::string Face = "Sans";
  int Size = 8;
  std::vector<std::string> ClassChain() const override { return {"TObject", "TFontInfo"}; }
  std::vector<TPublishedProperty> Properties() override {
    TPublishedProperty face{"Face", TPublishedKind::pkString, [this] { return Face; },
                            [this](const std::string& v) { Face = v; }, nullptr};
    TPublishedProperty size{"Size", TPublishedKind::pkOther, nullptr, nullptr, nullptr};
    size.GetValue = [this] { return Variant(int32_t(Size)); };
    size.SetValue = [this](const Variant& v) { Size = v.AsInteger(); };
    return {face, size};
  }
};

// Inherited properties first: Name, Tag, Caption; then its own.
class TSample : public IPublished {
public:
  std::string Name = "Sample1", Caption = "Cap";
  int Tag = 3;
  double Ratio = 0.25;
  std::string Kind = "skWide"; // an enumeration, by name
  bool Visible = true;
  TFontInfo Font;
  std::vector<std::string> ClassChain() const override { return {"TObject", "TComponent", "TSample"}; }
  // Builds a new list on each call, in the order the properties are to be stored. The closures and
  // the pointer to Font all refer to this object, so the list must not outlive it.
  std::vector<TPublishedProperty> Properties() override {
    std::vector<TPublishedProperty> v;
    v.push_back({"Name", TPublishedKind::pkString, [this] { return Name; },
                 [this](const std::string& s) { Name = s; }, nullptr});
    v.push_back(Other(
        "Tag", [this] { return Variant(int32_t(Tag)); }, [this](const Variant& x) { Tag = x.AsInteger(); }));
    v.push_back({"Caption", TPublishedKind::pkString, [this] { return Caption; },
                 [this](const std::string& s) { Caption = s; }, nullptr});
    v.push_back(Other(
        "Ratio", [this] { return Variant(Ratio); }, [this](const Variant& x) { Ratio = x.AsDouble(); }));
    v.push_back(Other(
        "Kind", [this] { return Variant(Kind); }, [this](const Variant& x) { Kind = VarToStr(x); }));
    v.push_back(Other(
        "Visible", [this] { return Variant(Visible); },
        [this](const Variant& x) { Visible = x.AsBoolean(); }));
    v.push_back({"Font", TPublishedKind::pkObject, nullptr, nullptr,
                 [this] { return static_cast<IPublished*>(&Font); }});
    v.push_back({"OnClick", TPublishedKind::pkOther, nullptr, nullptr, nullptr}); // a method: not stored
    return v;
  }
  // Builds a property that carries its value as a Variant: the string accessors and the object
  // getter stay null and the two closures are moved in.
  static TPublishedProperty Other(const char* name, std::function<Variant()> get,
                                  std::function<void(const Variant&)> set) {
    TPublishedProperty p{name, TPublishedKind::pkOther, nullptr, nullptr, nullptr};
    p.GetValue = std::move(get);
    p.SetValue = std::move(set);
    return p;
  }
};

} // namespace

TEST(ObjectShape, AllPropertiesAndNamedOnes) {
  auto doc = Doc("Objects");
  TSample s;
  auto all = doc->DocumentElement()->AppendElement("All");
  // Leftovers from an earlier save: SaveObject has to clear the element before writing, or they
  // would appear in the compared XML.
  all->SetAttr("stale", "x");
  all->AppendElement("Stale");
  SaveObject(all, &s);
  // The name list holds a space after a comma, an unknown name and "name" in small letters. Spaces
  // and case do not matter, as "Name" is loaded from this element below, and the unknown name does
  // not raise.
  SaveObject(doc->DocumentElement()->AppendElement("Named"), &s, "Visible, Missing,Caption,name");
  ExpectGolden("objects.xml", doc->XML());

  TSample back;
  // These fields are wiped so that the values checked later must have been loaded and are not just
  // the defaults of a new sample.
  back.Caption = back.Name = back.Kind = "";
  back.Ratio = 0;
  back.Visible = false;
  back.Font.Size = 0;
  auto named = doc->DocumentElement()->SelectChild("Named");
  // The element also holds Name and Visible, but the name list limits the load to Caption, so Name
  // stays empty until the next call.
  LoadObject(named, &back, "Caption");
  EXPECT_EQ(back.Caption, "Cap");
  EXPECT_EQ(back.Name, "");
  LoadObject(named, &back); // every property with an element, "Name" included
  EXPECT_EQ(back.Name, "Sample1");
  EXPECT_TRUE(back.Visible);
  LoadObject(doc->DocumentElement()->SelectChild("All"), &back);
  EXPECT_EQ(back.Ratio, 0.25);
  EXPECT_EQ(back.Kind, "skWide");
  EXPECT_EQ(back.Font.Size, 8);
  EXPECT_EQ(back.Font.Face, "Sans");
  EXPECT_EQ(back.Tag, 3);
  // an element without a value leaves the property as it is
  back.Caption = "kept";
  // The element is there but carries no value, which must not be taken for an empty text.
  LoadObject(Element("<O><Caption/></O>"), &back);
  EXPECT_EQ(back.Caption, "kept");
}

// ---- enumerations by name (the market shape)

TEST(EnumNameShape, MarketNames) {
  auto e = CreateXmlElement("Action");
  // The name is written without its "mkt" prefix, so mktFO is stored as "FO".
  SaveMarket(e, mktFO);
  EXPECT_EQ(e->GetAttr("Market"), "FO");
  SaveMarket(e, mktGko);
  EXPECT_EQ(e->GetAttr("Market"), "Gko");
  // Reading ignores case but expects the short form: "fo" is found, while "mktFO" with the prefix
  // is not and gives the default, as do empty and unknown texts.
  struct Case {
    const char* Text;
    TVekMarketType Expected;
  } cases[] = {{"FO", mktFO},        {"fo", mktFO},   {"GKO", mktGko}, {"Anything", mktAnything},
               {"mktFO", mktNone},   {"", mktNone},   {"Bonds", mktNone}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    e->SetAttr("Market", c.Text);
    EXPECT_EQ(LoadMarket(e, mktNone), c.Expected);
  }
  // A missing attribute and a null node both return the default passed in.
  EXPECT_EQ(LoadMarket(CreateXmlElement("A"), mktEquities), mktEquities);
  EXPECT_EQ(LoadMarket(nullptr, mktClearing), mktClearing);
  const std::vector<std::string_view> markets = {MarketTypeNames.begin(), MarketTypeNames.end()};
  EXPECT_EQ(LoadEnumName(CreateXmlElement("A"), "Market", markets, "mkt", 2), 2);
  // The prefix is taken off first, which leaves 40 letters, and the stored value is then cut to
  // 32.
  const std::string forty = "mkt" + std::string(40, 'Z');
  const std::vector<std::string_view> longName = {forty};
  SaveEnumName(e, "Market", longName, 0, "mkt");
  EXPECT_EQ(e->GetAttr("Market").size(), 32u);
}

// ---- node helpers

TEST(NodeHelpers, ClearDropCopyClone) {
  auto root = Element("<R a=\"1\"><A x=\"1\">t<B/></A><A/><C>text</C></R>");
  auto target = CreateXmlDocument("T")->DocumentElement();
  // Only the children are copied: the attribute a="1" of the source does not reach the target,
  // whose root stays bare. The copy is deep, with text and nested elements in their order.
  CopyChildren(root, target);
  EXPECT_EQ(target->XML(), "<T>\n  <A x=\"1\">t<B />\n  </A>\n  <A />\n  <C>text</C>\n</T>\n");
  auto clone = CloneNode(root->SelectChild("C"));
  EXPECT_EQ(clone->XML(), "<C>text</C>\n");
  // The clone is detached, so it can be put elsewhere without touching the source tree.
  EXPECT_FALSE(clone->ParentNode());
  // Only the first child of that name goes. Of the two A elements the one with x="1" is removed
  // and the bare one remains.
  DropChild(root, "A");
  EXPECT_EQ(root->SelectChildren("A")->Count(), 1);
  EXPECT_FALSE(root->SelectChild("A")->HasAttribute("x"));
  DropChild(root, "Missing");
  // Removes attributes as well as children; the a="1" is gone from the text below.
  ClearNode(root);
  EXPECT_EQ(root->XML(), "<R />\n");
  // null nodes are no-ops
  ClearNode(nullptr);
  DropChild(nullptr, "A");
  CopyChildren(nullptr, target);
  CopyChildren(target, nullptr);
  EXPECT_FALSE(CloneNode(nullptr));
  SaveValue(nullptr, Variant(1));
  SaveBounds(nullptr, Rect(0, 0, 1, 1), true);
}

// ---- dialog positions

TEST(DialogsShape, LoadHoldSave) {
  // The first dialog is complete, the second has a malformed x and a width too large for 32 bits,
  // and the third element is not a Dialog and must be skipped, so two entries are expected.
  auto layoutDoc = LoadXmlDocumentFromXML(
      "<Layout><Dialogs><Dialog Name=\"TdlgFind\" x=\"10\" y=\"-20\" w=\"300\" h=\"200\" mainX=\"640\" "
      "mainY=\"400\"/>"
      "<Dialog Name=\"TdlgSetup\" x=\"bad\" w=\"99999999999\"/><Other/></Dialogs></Layout>");
  // The positions go into a shared holder, which HeldDialogs reads and SaveDialogs writes out. It
  // stays filled from one call to the next, until another load replaces it.
  LoadDialogs(layoutDoc->DocumentElement());
  ASSERT_TRUE(HeldDialogs());
  ASSERT_EQ(HeldDialogs()->Dialogs.size(), 2u);
  // A reference into the held list: it is valid only until the next LoadDialogs, so all checks on
  // it come before that.
  const TDialogPosition& find = HeldDialogs()->Dialogs[0];
  EXPECT_EQ(find.Name, "TdlgFind");
  EXPECT_EQ(find.GetX(), 10);
  EXPECT_EQ(find.GetY(), -20);
  EXPECT_EQ(find.W, 300);
  EXPECT_EQ(find.H, 200);
  EXPECT_EQ(find.GetMainX(), 640);
  EXPECT_EQ(find.GetMainY(), 400);
  const TDialogPosition& setup = HeldDialogs()->Dialogs[1];
  EXPECT_EQ(setup.GetX(), TDialogPosition::Missing); // malformed reads as missing
  EXPECT_EQ(setup.GetY(), TDialogPosition::Missing);
  // An unusable size is left unset, whereas an unusable coordinate is reported through the Missing
  // value.
  EXPECT_FALSE(setup.W);
  EXPECT_FALSE(setup.H);

  // saved into another layout, replacing what its "Dialogs" held
  auto out = Doc("Layout");
  // The old content of Dialogs must be dropped, or this child would turn up in the compared XML.
  out->DocumentElement()->AppendElement("Dialogs")->AppendElement("Stale");
  SaveDialogs(out->DocumentElement());
  ExpectGolden("dialogs.xml", out->XML());

  // nothing held: no "Dialogs" is made
  LoadDialogs(Element("<Layout/>"));
  EXPECT_FALSE(HeldDialogs());
  auto empty = Doc("Layout");
  SaveDialogs(empty->DocumentElement());
  EXPECT_FALSE(empty->DocumentElement()->SelectChild("Dialogs"));
  // The null calls must neither raise nor bring anything back, and the test ends with the shared
  // holder empty.
  LoadDialogs(IRef<IXmlNode>());
  EXPECT_FALSE(HeldDialogs());
  SaveDialogs(IRef<IXmlNode>());
}
