/*
 * Checks how texts reach the published properties of an object tree. A test builds the form from
 * MakeForm, loads a small text through Load, calls Localize, ExpandClassVars or SetPublishedPath,
 * and reads the node fields back. The nodes describe themselves through property lists whose
 * getters and setters work on those fields, so a changed field proves that a path was followed.
 * The class prefixes and the text fallback outlive a test, so the fixture sets the prefixes before
 * it and resets both after it.
 */
#include <memory>

#include <gtest/gtest.h>

#include "MemoryTranslator.h"
#include "support/locale/Published.h"

namespace {

// A plain object tree with published properties: components own components, collections own items.
class TNode : public IPublished {
public:
  TNode(std::vector<std::string> chain, std::string name = {}, bool component = true)
      : Chain(std::move(chain)), Name(std::move(name)), Component(component) {}

  std::vector<std::string> Chain;
  std::string Name;
  bool Component;
  std::string Caption, Hint, Text, Display;
  std::string Lines; // a string list's whole text
  int Tag = 0;
  // Properties reads these flags anew on each call, so a test may set them after the node is
  // built. HasText swaps Caption for Text, and ThrowingCaption then has no effect.
  bool HasText = false, HasLines = false, ReadOnlyHint = false, ThrowingCaption = false;
  std::unique_ptr<TNode> Font;               // a class-type property
  std::unique_ptr<TNode> Items;              // a collection property
  std::vector<std::unique_ptr<TNode>> Owned; // owned components, or the items of a collection

  std::vector<std::string> ClassChain() const override { return Chain; }
  std::vector<TPublishedProperty> Properties() override {
    std::vector<TPublishedProperty> p;
    // The accessors hold a reference to the field, so a property list must not outlive its node. A
    // property without a setter is read-only.
    auto text = [&p](const char* name, std::string& field, bool readOnly = false) {
      TPublishedProperty prop{name, TPublishedKind::pkString, [&field] { return field; }, nullptr, nullptr};
      if (!readOnly) prop.Set = [&field](const std::string& v) { field = v; };
      p.push_back(std::move(prop));
    };
    text("Name", Name);
    if (HasText) {
      text("Text", Text);
    } else {
      text("Caption", Caption);
      if (ThrowingCaption) p.back().Set = [](const std::string&) { throw EConvertError("bad"); };
    }
    text("Hint", Hint, ReadOnlyHint);
    // Tag has neither a setter nor a nested object, so a path can neither write it nor pass
    // through it.
    p.push_back({"Tag", TPublishedKind::pkOther, [this] { return std::to_string(Tag); }, nullptr, nullptr});
    if (HasLines)
      p.push_back({"Lines", TPublishedKind::pkStrings, [this] { return Lines; },
                   [this](const std::string& v) { Lines = v; }, nullptr});
    if (Font)
      p.push_back({"Font", TPublishedKind::pkObject, nullptr, nullptr, [this] { return Font.get(); }});
    if (Items)
      p.push_back({"Items", TPublishedKind::pkObject, nullptr, nullptr, [this] { return Items.get(); }});
    return p;
  }
  bool IsComponent() const override { return Component; }
  std::string ComponentName() const override { return Name; }
  IPublished* FindComponent(std::string_view name) override {
    for (auto& c : Owned)
      if (SameTextAscii(c->Name, name)) return c.get();
    return nullptr;
  }
  // The last class name decides, so Chain must not be empty. Other nodes report no items even when
  // they own components.
  bool IsCollection() const override { return Chain.back() == "TCollection"; }
  int ItemCount() const override { return IsCollection() ? static_cast<int>(Owned.size()) : 0; }
  // A negative index turns into a huge size_t, so at() throws std::out_of_range for it as it does
  // for one past the end.
  IPublished* Item(int index) override { return Owned.at(static_cast<size_t>(index)).get(); }
  std::string DisplayName() const override { return Display.empty() ? IPublished::DisplayName() : Display; }

  // The returned pointer stays valid while Owned grows, because the vector moves the unique_ptrs
  // and not the nodes.
  TNode* Add(std::unique_ptr<TNode> child) {
    Owned.push_back(std::move(child));
    return Owned.back().get();
  }
};

const std::vector<std::string> kFormChain = {"TObject", "TComponent", "TForm", "TfmBase", "TfmPrint"};

// Owned holds Label1 at 0, Grid at 1 and Edit1 at 2, and the tests rely on these positions. Font
// and the collection have no name and are not in Owned, so only a property leads to them.
std::unique_ptr<TNode> MakeForm() {
  auto form = std::make_unique<TNode>(kFormChain, "fmPrint");
  form->HasLines = true;
  form->Font = std::make_unique<TNode>(std::vector<std::string>{"TObject", "TFont"}, "", false);
  form->Add(std::make_unique<TNode>(std::vector<std::string>{"TObject", "TLabel"}, "Label1"));
  TNode* grid = form->Add(std::make_unique<TNode>(std::vector<std::string>{"TObject", "TGrid"}, "Grid"));
  grid->Items = std::make_unique<TNode>(std::vector<std::string>{"TObject", "TCollection"}, "", false);
  for (const char* display : {"Name", "Price", "Total 1", "Total 2"}) {
    TNode* item =
        grid->Items->Add(std::make_unique<TNode>(std::vector<std::string>{"TObject", "TColumn"}, "", false));
    item->Display = display;
  }
  auto* edit = form->Add(std::make_unique<TNode>(std::vector<std::string>{"TObject", "TEdit"}, "Edit1"));
  edit->HasText = true;
  return form;
}

class LocalizeTest : public ::testing::Test {
protected:
  void SetUp() override {
    TVornaTranslator::Prefixes().Clear();
    for (const char* p : {"Tfm", "Tdlg", "Tfrm", "Tfr", "Tmdl"})
      TVornaTranslator::Prefixes().Add(p);
  }
  void TearDown() override {
    TVornaTranslator::Prefixes().Clear();
    SetLocalizeTextFallback(false);
  }
  std::unique_ptr<TMemoryTranslator> Load(const std::string& text) {
    // The given text follows the [Variables] section, so lines ahead of its first header would
    // become variables. nil exists with an empty value, unlike a name that is missing.
    auto t = std::make_unique<TMemoryTranslator>(std::vector<std::pair<std::string, std::string>>{
        {"English.Core", "[Variables]\nfirm=broker\nnil=\n" + text}});
    t->SetLanguage("English");
    return t;
  }
};

TEST_F(LocalizeTest, PathsReachComponentsObjectsCollectionsAndLists) {
  // TfmPrint loses its prefix Tfm and so reads section [Print]. Grid.Items.2 counts from zero and
  // means the third column, Total2 finds the fourth by its display name without the blank, and 9
  // and -1 hit nothing. The lines that cannot be applied must not stop the others.
  auto t = Load("[Print]\n"
                "Caption=Print ${Firm}\n"
                "Hint=Line1\\nLine2\n"
                "Label1.Caption=&Copies:\n"
                "label1.hint=case-blind\n"
                "Font.Caption=font\n"
                "Grid.Items.2.Caption=third\n"
                "Grid.Items.Total2.Caption=by name\n"
                "Grid.Items.9.Caption=out of range\n"
                "Grid.Items.-1.Caption=negative\n"
                "Grid.Items.Hint=on the collection\n"
                "Lines.Anything=one\\ntwo\n"
                "Edit1.Caption=no caption here\n"
                "Nothing.Caption=absent\n"
                "Tag=5\n"
                "Bad=${missing}\n"
                "=empty path\n");
  auto form = MakeForm();
  t->Localize(form.get(), "TForm");
  EXPECT_EQ(form->Caption, "Print Broker");
  EXPECT_EQ(form->Hint, "Line1\nLine2");
  EXPECT_EQ(form->Owned[0]->Caption, "&Copies:");
  EXPECT_EQ(form->Owned[0]->Hint, "case-blind");
  EXPECT_EQ(form->Font->Caption, "font");
  const auto& items = form->Owned[1]->Items->Owned;
  EXPECT_EQ(items[0]->Caption, "");
  EXPECT_EQ(items[1]->Caption, "");
  EXPECT_EQ(items[2]->Caption, "third");
  EXPECT_EQ(items[3]->Caption, "by name");
  EXPECT_EQ(form->Owned[1]->Items->Hint, "on the collection");
  EXPECT_EQ(form->Lines, "one\ntwo");
  // Edit1 publishes Text and no Caption, and the fallback is off, so its caption line changes
  // nothing.
  EXPECT_EQ(form->Owned[2]->Text, "");
  EXPECT_EQ(form->Tag, 0);
}

TEST_F(LocalizeTest, DisplayNameIsReducedBeforeComparing) {
  auto t = Load("[Print]\nGrid.Items.Total1.Caption=first total\n");
  auto form = MakeForm();
  t->Localize(form.get());
  EXPECT_EQ(form->Owned[1]->Items->Owned[2]->Caption, "first total");
}

TEST_F(LocalizeTest, DerivedClassSectionsApplyOverAncestors) {
  // Sections apply from ancestor to descendant, whatever their order in the text. Over the whole
  // chain Hint becomes "component", then "form hint", and Caption becomes "form", "base", "print".
  // The last class names the highest ancestor that still counts, so TfmPrint leaves only [Print],
  // which has no Hint.
  auto t = Load("[TForm]\nCaption=form\nHint=form hint\n"
                "[Base]\nCaption=base\nLabel1.Caption=base label\n"
                "[Print]\nCaption=print\n"
                "[TComponent]\nHint=component\n");
  const struct {
    const char* LastClass;
    const char* Caption;
    const char* Hint;
  } cases[] = {
      {"TForm", "print", "form hint"},
      {"TfmPrint", "print", ""},
      {"", "print", "form hint"},             // from the root class
      {"TNoSuchClass", "print", "form hint"}, // not an ancestor: the whole chain
  };
  for (const auto& c : cases) {
    auto form = MakeForm();
    t->Localize(form.get(), c.LastClass);
    EXPECT_EQ(form->Caption, c.Caption) << c.LastClass;
    EXPECT_EQ(form->Hint, c.Hint) << c.LastClass;
  }
  auto form = MakeForm();
  // [Print] says nothing about Label1, so the value from [Base] remains.
  t->Localize(form.get(), "TfmBase");
  EXPECT_EQ(form->Owned[0]->Caption, "base label");
}

TEST_F(LocalizeTest, FailingValuesAreSkippedOneByOne) {
  auto t = Load("[Print]\nLabel1.Caption=c\nLabel1.Hint=h\nHint=form\n");
  auto form = MakeForm();
  // Both label properties refuse their value, one by throwing and one for want of a setter.
  // Localize must pass over this and still set the hint of the form.
  form->Owned[0]->ThrowingCaption = true;
  form->Owned[0]->ReadOnlyHint = true;
  t->Localize(form.get());
  EXPECT_EQ(form->Owned[0]->Caption, "");
  EXPECT_EQ(form->Owned[0]->Hint, "");
  EXPECT_EQ(form->Hint, "form");
}

TEST_F(LocalizeTest, CaptionFallsBackToTextOnlyWhenEnabled) {
  auto t = Load("[Print]\nEdit1.Caption=typed\n");
  auto form = MakeForm();
  t->Localize(form.get());
  EXPECT_EQ(form->Owned[2]->Text, "");
  SetLocalizeTextFallback(true);
  t->Localize(form.get());
  EXPECT_EQ(form->Owned[2]->Text, "typed");
}

TEST_F(LocalizeTest, NullContainerAndPathAreIgnored) {
  auto t = Load("[Print]\nCaption=x\n");
  t->Localize(nullptr);
  EXPECT_FALSE(SetPublishedPath(nullptr, "Caption", "x"));
  auto form = MakeForm();
  EXPECT_FALSE(SetPublishedPath(form.get(), "", "x"));
  EXPECT_FALSE(SetPublishedPath(form.get(), "Tag", "x"));
  EXPECT_FALSE(SetPublishedPath(form.get(), "Tag.X", "x"));
  // An index may carry a plus sign: +1 is the second column.
  EXPECT_TRUE(SetPublishedPath(form.get(), "Grid.Items.+1.Caption", "x"));
  EXPECT_EQ(form->Owned[1]->Items->Owned[1]->Caption, "x");
}

TEST_F(LocalizeTest, ExpandClassVarsCoversStringsListsAndCollectionItems) {
  auto t = Load("");
  auto form = MakeForm();
  form->Name = "${firm}";
  form->Caption = "${Firm} \\n terminal";
  form->Hint = "${missing}";
  // nil is empty and takes one neighbouring blank with it, so the two blanks around it become one.
  form->Lines = "a ${nil} b\nc";
  auto* grid = form->Owned[1].get();
  grid->Items->Owned[0]->Caption = "${FIRM}";
  grid->Items->Owned[1]->Hint = "plain";
  t->ExpandClassVars(form.get());
  EXPECT_EQ(form->Name, "${firm}");                // Name is never touched
  EXPECT_EQ(form->Caption, "Broker \\n terminal"); // escapes stay
  EXPECT_EQ(form->Hint, "${missing}");
  EXPECT_EQ(form->Lines, "a b\nc");
  // Owned components are the caller's business; collections of the instance are its own.
  t->ExpandClassVars(grid);
  EXPECT_EQ(grid->Items->Owned[0]->Caption, "BROKER");
  EXPECT_EQ(grid->Items->Owned[1]->Hint, "plain");
}

} // namespace
