// The user toolbars: mappings and their positions, the "Bars" element of a desktop layout (golden files),
// toolbars made at run time, the command tree, and the customise dialog driven as a user drives it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include "base/wdSymbolGlyphs.h"
#include "controls/forms/ModalAnswer.h"
#include "grid/action/VekAction.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdNamedDocuments.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/tests/ShellFixture.h"
#include "terminal/shell/wdBaseMainForm.h"
#include "terminal/shell/wdToolbarCustomize.h"
#include "terminal/shell/wdToolbarCustomizeDialog.h"
#include "tests/support/TestFiles.h"
#include "tests/support/XvfbChild.h"

namespace {

using TMain = TTestContexts<TfmBaseMain>;

// Entries as text: action names, "-" for a separator.
std::string Names(const TToolbarEntries& entries) {
  // A null entry becomes "-", so a list of a, null, b reads "a,-,b" and an empty list reads "".
  // The comma is added once the text is no longer empty, which works because the actions compared
  // here have object names.
  std::string s;
  for (QAction* a : entries) s += (s.empty() ? "" : ",") + (a ? a->objectName().toStdString() : std::string("-"));
  return s;
}

// A toolbar holds its separators as real QAction objects, while an entry list holds them as null.
// Turning each separator into null here lets a built toolbar and an entry list be compared as the
// same kind of text.
std::string BarNames(QToolBar* bar) {
  TToolbarEntries e;
  for (QAction* a : bar->actions()) e.push_back(a->isSeparator() ? nullptr : a);
  return Names(e);
}

// Actions by letter; "x" is one the access rules refuse (a context action of no market).
class TActions {
public:
  TActions() {
    // The text carries the "&" marker and the object name is the bare letter. Names() prints
    // object names, so expected lists are written with the letters alone.
    for (const char* n : {"a", "b", "c", "d", "e"}) {
      auto* a = new QAction(QString("&") + n, &fOwner);
      a->setObjectName(n);
      fMap[n] = a;
    }
    auto* x = new TVekContextAction(&fOwner);
    x->setObjectName("x");
    x->Market = mktNone;
    fMap["x"] = x;
  }
  // "a,-,b" as entries.
  TToolbarEntries Entries(const std::string& text) {
    TToolbarEntries e;
    // The lookup uses at(), which throws for a letter that has no action. A null from operator[]
    // would silently read as a separator and change the meaning of the test.
    for (const std::string& n : SplitString(text, ',')) e.push_back(n == "-" ? nullptr : fMap.at(n));
    return e;
  }
  QAction* operator[](const std::string& n) { return fMap.at(n); }

  // Empty text gives an empty list and not one empty piece, which Entries() would fail to look up.
  // That is what lets "" stand for a toolbar without entries.
  static std::vector<std::string> SplitString(const std::string& s, char sep) {
    std::vector<std::string> r;
    if (s.empty()) return r;
    size_t start = 0;
    // The loop runs one step past the last character so that the final piece is pushed too. For
    // "a,-,b" the pieces end at positions 1, 3 and 5, the last one being the end of the text.
    for (size_t i = 0; i <= s.size(); ++i)
      if (i == s.size() || s[i] == sep) {
        r.push_back(s.substr(start, i - start));
        start = i + 1;
      }
    return r;
  }

private:
  // The QObject parent of the actions made above, so they are deleted with it. The map holds plain
  // pointers and owns nothing.
  QObject fOwner;
  std::map<std::string, QAction*> fMap;
};

// Tests of the mappings alone, without a main window. The application is made once for the suite
// because widgets such as QToolBar need one, and each test gets a fresh set of actions.
class ToolbarCustomizeMappings : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    UseTemporaryXdgFolders();
    InitOffscreenApplication();
  }
  TActions act;
};

TEST_F(ToolbarCustomizeMappings, ResetTrimsLeadingDoubledAndTrailingSeparators) {
  struct TCase {
    const char *Builtin, *Default;
  };
  // Refused entries are gone before the separators are judged. In "a,-,x,-,b" dropping x leaves
  // two separators side by side, which become one; in "x,-,a" the separator ends up in front and
  // goes as well, leaving "a". A list of nothing but separators or refused entries comes out
  // empty.
  for (TCase c : {TCase{"a,b", "a,b"}, TCase{"-,a,b", "a,b"}, TCase{"a,-,-,b", "a,-,b"}, TCase{"a,b,-", "a,b"},
                  TCase{"-,-,a,-,-,b,-,-", "a,-,b"}, TCase{"a,-,x,-,b", "a,-,b"}, TCase{"x,-,a", "a"},
                  TCase{"a,-,x", "a"}, TCase{"-", ""}, TCase{"x", ""}, TCase{"", ""}}) {
    TToolbarMappings mappings;
    TToolbarMapping* m = mappings.Add();
    m->fBuiltin = act.Entries(c.Builtin);
    // A list unlike any expected result, so that a reset that left the current entries alone would
    // be noticed.
    m->fCurrent = act.Entries("e");
    // The reset also works without a toolbar: it then only computes the default list from the
    // built-in one and copies it to the current list.
    m->ResetBar(nullptr);
    EXPECT_EQ(Names(m->fDefault), c.Default) << c.Builtin;
    EXPECT_EQ(Names(m->fCurrent), c.Default) << c.Builtin;
    EXPECT_FALSE(m->Modified()) << c.Builtin;
  }
}

TEST_F(ToolbarCustomizeMappings, BuiltinListComesFromTheToolbarsItems) {
  QToolBar bar("Tools");
  bar.setObjectName("ToolsBar");
  bar.addAction(act["a"]);
  bar.addSeparator();
  bar.addAction(act["b"]);
  TToolbarMappings mappings;
  // Add() reads the items, object name and title at the moment of the call, so the toolbar must be
  // filled before it is registered.
  TToolbarMapping* m = mappings.Add(&bar);
  EXPECT_EQ(Names(m->fBuiltin), "a,-,b");
  EXPECT_EQ(m->fName, "ToolsBar");
  EXPECT_EQ(m->fCaption, "Tools");
  // a toolbar holding widgets is a tool window: no entries of its own, never rebuilt
  QToolBar tool("Finder");
  tool.addAction(act["a"]);
  // One widget is enough to change how the whole toolbar is treated: the plain action added before
  // it is not taken into the built-in list either.
  tool.addWidget(new QLabel("find"));
  TToolbarMapping* t = mappings.Add(&tool);
  EXPECT_TRUE(t->fBuiltin.empty());
  // Gives BuildBar() something it could build, so that its refusal comes from the toolbar's kind
  // and not from an empty list. The toolbar still has its two items afterwards: the action and the
  // one that wraps the label.
  t->fCurrent = act.Entries("b");
  EXPECT_FALSE(t->BuildBar(&tool));
  EXPECT_EQ(tool.actions().size(), 2);
  // a built one shows its entries in order
  m->fCurrent = act.Entries("c,-,a");
  EXPECT_TRUE(m->BuildBar(&bar));
  EXPECT_EQ(BarNames(&bar), "c,-,a");
  // A read-only mapping may carry a different current list, but BuildBar() returns false and the
  // toolbar keeps what it showed before.
  m->ReadOnly = true;
  m->fCurrent = act.Entries("d");
  EXPECT_FALSE(m->BuildBar(&bar));
  EXPECT_EQ(BarNames(&bar), "c,-,a");
}

TEST_F(ToolbarCustomizeMappings, StatusRules) {
  struct TCase {
    TMappingStatus From, To, Result;
  };
  // An update is weaker than an insert or a delete and never replaces them, since the mapping
  // still has to be created or removed as a whole. The other changes in the table take effect as
  // asked. Insert followed by delete is missing here because it removes the mapping, and m could
  // not be read afterwards; it is checked on its own below.
  for (TCase c : {TCase{msNormal, msUpdate, msUpdate}, TCase{msInsert, msUpdate, msInsert},
                  TCase{msDelete, msUpdate, msDelete}, TCase{msUpdate, msDelete, msDelete},
                  TCase{msNormal, msDelete, msDelete}, TCase{msUpdate, msNormal, msNormal},
                  TCase{msDelete, msInsert, msInsert}, TCase{msUpdate, msUpdate, msUpdate}}) {
    TToolbarMappings mappings;
    TToolbarMapping* m = mappings.Add();
    m->fStatus = c.From;
    m->SetStatus(c.To);
    EXPECT_EQ(m->fStatus, c.Result) << int(c.From) << "->" << int(c.To);
  }
  // an inserted mapping that is deleted leaves its collection at once
  TToolbarMappings mappings;
  mappings.Add()->fName = "kept";
  TToolbarMapping* fresh = mappings.Add();
  // Set directly and not through SetStatus(), so that the starting state does not depend on the
  // rules under test.
  fresh->fStatus = msInsert;
  fresh->SetStatus(msDelete);
  ASSERT_EQ(mappings.Count(), 1);
  EXPECT_EQ(mappings.GetItem(0)->fName, "kept");
}

TEST_F(ToolbarCustomizeMappings, PositionsCountAdmittedEntriesOnly) {
  TToolbarMappings mappings;
  TToolbarMapping* m = mappings.Add();
  // The refused x entries stay in the list but have no position. The indexes are x 0, a 1, x 2, b
  // 3, separator 4, c 5, so positions 0 to 3 stand for indexes 1, 3, 4 and 5. Callers that work
  // with rows must go through AdjustIndex() and not index fCurrent themselves.
  m->fCurrent = act.Entries("x,a,x,b,-,c");
  EXPECT_EQ(m->Count(), 4); // a, b, -, c (the market does not matter: one rule)
  m->fMarket = mktEquities;
  EXPECT_EQ(m->Count(), 4);
  struct TCase {
    int Position, Index;
  };
  for (TCase c : {TCase{0, 1}, TCase{1, 3}, TCase{2, 4}, TCase{3, 5}})
    EXPECT_EQ(m->AdjustIndex(c.Position), c.Index) << c.Position;
  EXPECT_EQ(m->GetAction(1), act["b"]);
  // Null is how a separator is returned, so a null result does not by itself mean that the
  // position is out of range.
  EXPECT_EQ(m->GetAction(2), nullptr);
  m->Insert(1, act["d"]); // before b, after the refused one that precedes it
  EXPECT_EQ(Names(m->fCurrent), "x,a,x,d,b,-,c");
  // A position equal to Count() is allowed and appends. Count() is 5 at this point, while the list
  // itself already has seven entries.
  m->Insert(m->Count(), act["e"]);
  EXPECT_EQ(Names(m->fCurrent), "x,a,x,d,b,-,c,e");
  // Position 0 is a, at index 1. Only that entry goes; the refused ones around it stay and now
  // stand next to each other.
  m->Delete(0);
  EXPECT_EQ(Names(m->fCurrent), "x,x,d,b,-,c,e");
  m->Delete(99); // past the end: nothing
  EXPECT_EQ(m->Count(), 5);
}

TEST_F(ToolbarCustomizeMappings, ActionTreeHintsAndCaptions) {
  struct TCase {
    const char *Caption, *Plain;
  };
  // A doubled marker stands for one literal "&", and a single marker at the very end is dropped.
  // The last case puts the marker between two letters outside ASCII, which must come through
  // whole.
  for (TCase c : {TCase{"&File", "File"}, TCase{"Save && Quit", "Save & Quit"}, TCase{"E&xit&", "Exit"},
                  TCase{"", ""}, TCase{"\u0424&\u0430\u0439\u043b", "\u0424\u0430\u0439\u043b"}})
    EXPECT_EQ(StripHotKeyMarker(c.Caption), c.Plain) << c.Caption;
  TActionTree root;
  TActionTree* tools = root.Add(nullptr, "&Tools", "");
  // The hint differs from the caption on purpose. The paths below contain "Desktop" and not
  // "Desktops": ancestors contribute their captions, and only the node asked uses its own hint,
  // falling back to its caption when the hint is empty. The root adds nothing to the path.
  TActionTree* sub = tools->Add(nullptr, "&Desktop", "Desktops");
  TActionTree* load = sub->Add(act["a"], "&Load Desktop...", "");
  TActionTree* save = sub->Add(act["b"], "Save Desktop...", "Save the desktop");
  EXPECT_EQ(load->fCaption, "Load Desktop...");
  EXPECT_EQ(load->FullHint(), "Tools/Desktop/Load Desktop...");
  EXPECT_EQ(save->FullHint(), "Tools/Desktop/Save the desktop");
  EXPECT_EQ(tools->FullHint(), "Tools");
  EXPECT_EQ(root.Find(act["b"]), save);
  EXPECT_EQ(root.Find(act["c"]), nullptr);
  root.Clear();
  EXPECT_EQ(root.Count(), 0);
}

// ---- the main window's toolbars

// The "Bars" element without the dock places, and without the toolbars that keep only those: what the
// mappings themselves write.
std::string BarsContent(const IRef<IXmlNode>& bars) {
  // A deep copy is trimmed, so the caller's document keeps its dock places and can still be loaded
  // afterwards, as the test of the empty custom toolbar does.
  IRef<IXmlNode> copy = bars->CloneNode(true);
  IRef<IXmlNodeList> list = copy->SelectChildren("Bar");
  std::vector<IRef<IXmlNode>> drop;
  for (int i = 0; i < list->Count(); ++i) {
    IRef<IXmlElement> bar = list->Element(i);
    for (const char* n : {"Dock", "DockRow", "DockPos", "Floating", "FloatLeft", "FloatTop", "Visible"})
      while (IRef<IXmlElement> c = bar->SelectChild(n)) bar->RemoveChild(c);
    // A Bar left with one attribute and no children only told where the toolbar was docked. One
    // that also carries Custom or empty has more attributes and stays. The nodes are gathered here
    // and removed after the walk, so that the indexes of the list cannot shift under the loop.
    if (!bar->HasChildNodes() && bar->Attributes().size() == 1) drop.push_back(IRef<IXmlNode>(bar.get()));
  }
  for (auto& d : drop) copy->RemoveChild(d);
  return copy->XML();
}

void ExpectGolden(const std::string& name, const std::string& xml) {
  const std::string golden = std::string(QUELLBAR_SOURCE_DIR) + "/terminal/shell/tests/golden/" + name;
  // With the variable set the file is rewritten from the current output first, so the comparison
  // that follows passes by itself. Only a run without the variable checks anything.
  if (std::getenv("QUELLBAR_UPDATE_GOLDEN")) testfiles::WriteFile(golden, xml);
  EXPECT_EQ(xml, testfiles::ReadFile(golden)) << name;
}

// Tests on a whole main window with one extra toolbar, "TestBar", registered the way the window's
// own toolbars are. Each test gets a new window that has just been reset to the defaults.
class ToolbarCustomizeBars : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    UseTemporaryXdgFolders();
    InitOffscreenApplication();
    TfrBaseChild::RegisterFactory(&TTestChild::Class());
  }
  void SetUp() override {
    // Set before the window is made, so that the window already finds it off while it is being
    // constructed.
    Settings().GetGlobals()->AutoLogon = false;
    main = std::make_unique<TMain>();
    // The window is the parent and frees the toolbar, so bar must not be used once the window is
    // gone.
    bar = new QToolBar("Test", main.get());
    bar->setObjectName("TestBar");
    // The empty name stands for a separator. The result, "Login,Logout,-,NewSheet", is the
    // built-in list that later tests expect again after each reset.
    for (const char* n : {"Login", "Logout", "", "NewSheet"}) {
      if (*n)
        bar->addAction(main->Action(n));
      else
        bar->addSeparator();
    }
    main->addToolBar(Qt::TopToolBarArea, bar);
    // Registered only after the items are in, because the built-in list is taken from them. A
    // false second argument makes a toolbar read-only, and a false third one hides it by default,
    // as the tests with "FixedBar" show.
    Manager()->Register(bar, true, true);
    Manager()->InsertToggle(bar);
    Manager()->ResetToDefault(mktAnything);
  }
  void TearDown() override {
    // The hook may refer to local variables of the test that has just ended, so it goes first. The
    // data manager is then taken from the window before the window is destroyed.
    SetModalAnswerHook({});
    main->SetDataManager(nullptr);
    main.reset();
  }
  TToolbarManager* Manager() { return main->ToolbarManager(); }
  IRef<IXmlDocument> SaveBars() {
    IRef<IXmlDocument> doc = CreateXmlDocument("Bars", "1.0");
    Manager()->Save(doc->DocumentElement());
    return doc;
  }
  IRef<IXmlDocument> Parse(const std::string& xml) { return LoadXmlDocumentFromXML(xml); }
  std::vector<std::string> Toggles() {
    std::vector<std::string> r;
    for (QAction* a : main->ToolbarPopup->actions()) {
      // The toggles stand before the first separator of the popup; whatever follows it is not a
      // toggle and is left out.
      if (a->isSeparator()) break;
      r.push_back(a->text().toStdString());
    }
    return r;
  }
  TFakeDataManager src; // outlives the window
  std::unique_ptr<TMain> main;
  QToolBar* bar = nullptr;
};

TEST_F(ToolbarCustomizeBars, SaveRightAfterResetWritesNoLists) {
  IRef<IXmlDocument> doc = SaveBars();
  IRef<IXmlNode> root = doc->DocumentElement();
  EXPECT_FALSE(root->HasAttribute("Large"));
  // After a reset the current entries equal the default ones, and such a list is not written. A
  // layout therefore does not freeze the built-in entries of toolbars that the user never changed.
  ExpectGolden("barsAfterReset.xml", BarsContent(root));
  // the dock places are there for every toolbar but the full-screen one
  IRef<IXmlElement> test = root->SelectChild("Bar", "Name", "TestBar");
  ASSERT_TRUE(test);
  EXPECT_EQ(test->ChildText("Dock"), "Top");
  EXPECT_FALSE(test->SelectChild("item"));
  EXPECT_FALSE(root->SelectChild("Bar", "Name", "FullScreenToolbar"));
  EXPECT_TRUE(root->SelectChild("Bar", "Name", "StandardToolbar"));
}

TEST_F(ToolbarCustomizeBars, LargeIconsSwitchTheToolbarsOfTheCurrentSize) {
  auto* other = new QToolBar("Other", main.get());
  other->setObjectName("OtherBar");
  other->addAction(main->Action("Exit"));
  main->addToolBar(other);
  Manager()->Register(other, true, true);
  other->setIconSize(QSize(20, 20)); // chosen by other code: kept
  EXPECT_EQ(bar->iconSize(), QSize(16, 16));
  // The switch changes toolbars that have the icon size in force, here 16, and passes over the
  // others. The test toolbar goes from 16 to 24, while the one set to 20 matches neither size and
  // keeps it.
  Manager()->SetLargeIcons(true);
  EXPECT_EQ(bar->iconSize(), QSize(24, 24));
  EXPECT_EQ(other->iconSize(), QSize(20, 20));
  IRef<IXmlDocument> doc = SaveBars();
  EXPECT_TRUE(doc->DocumentElement()->GetBoolAttr("Large", false));
  // The reset puts the small icons back, so that the large ones seen after the load can only come
  // from the saved attribute.
  Manager()->ResetToDefault(mktAnything);
  EXPECT_FALSE(Manager()->LargeIcons());
  EXPECT_EQ(bar->iconSize(), QSize(16, 16));
  Manager()->Load(doc->DocumentElement());
  EXPECT_TRUE(Manager()->LargeIcons());
  EXPECT_EQ(bar->iconSize(), QSize(24, 24));
}

TEST_F(ToolbarCustomizeBars, CustomEmptyToolbarReloadsEmpty) {
  // The "empty" attribute is what tells a toolbar without entries from one whose entries are not
  // stated. Without it a Bar that has no items says nothing about them.
  Manager()->Load(Parse("<Bars><Bar Name=\"MyBar\" Custom=\"1\" Caption=\"Mine\" empty=\"1\"/></Bars>")->DocumentElement());
  QToolBar* mine = main->findChild<QToolBar*>("MyBar");
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->windowTitle(), "Mine");
  EXPECT_TRUE(mine->actions().isEmpty());
  IRef<IXmlDocument> doc = SaveBars();
  ExpectGolden("barsCustomEmpty.xml", BarsContent(doc->DocumentElement()));
  // the reset frees it; the saved layout brings it back empty, not with anyone's built-in entries
  Manager()->ResetToDefault(mktAnything);
  EXPECT_FALSE(main->findChild<QToolBar*>("MyBar"));
  EXPECT_EQ(Manager()->Mappings().Find("MyBar"), nullptr);
  Manager()->Load(doc->DocumentElement());
  // Looked up again, because the reset freed the toolbar that the old pointer named.
  mine = main->findChild<QToolBar*>("MyBar");
  ASSERT_TRUE(mine);
  EXPECT_TRUE(mine->actions().isEmpty());
}

TEST_F(ToolbarCustomizeBars, ModifiedBuiltinToolbarDropsUnknownActions) {
  Manager()->Load(Parse("<Bars><Bar Name=\"TestBar\"><item name=\"Logout\"/><item name=\"NoSuchAction\"/>"
                        "<item separator=\"1\"/><item name=\"Exit\"/></Bar>"
                        "<Bar Name=\"NoSuchBar\"><item name=\"Exit\"/></Bar></Bars>")
                      ->DocumentElement());
  // The unknown name is skipped without disturbing its neighbours. Exit is accepted although it is
  // not among the built-in entries: items are looked up among the window's actions, not in the
  // toolbar's own list.
  EXPECT_EQ(BarNames(bar), "Logout,-,Exit");
  EXPECT_FALSE(main->findChild<QToolBar*>("NoSuchBar")); // not custom: ignored
  // What is saved is the list after loading, so the unknown action is not written back.
  ExpectGolden("barsModified.xml", BarsContent(SaveBars()->DocumentElement()));
  // a Bar without items or "empty" leaves the entries alone
  Manager()->Load(Parse("<Bars><Bar Name=\"TestBar\"/></Bars>")->DocumentElement());
  EXPECT_EQ(BarNames(bar), "Logout,-,Exit");
  Manager()->ResetToDefault(mktAnything);
  EXPECT_EQ(BarNames(bar), "Login,Logout,-,NewSheet");
}

TEST_F(ToolbarCustomizeBars, ACustomToolbarNamedLikeAnotherToolbarGetsItsOwnName) {
  QToolBar* standard = main->findChild<QToolBar*>("StandardToolbar");
  ASSERT_TRUE(standard);
  Manager()->Load(Parse("<Bars><Bar Name=\"StandardToolbar\" Custom=\"1\" Caption=\"Copy\"><item name=\"Exit\"/></Bar>"
                        "<Bar Name=\"Not a name\" Custom=\"1\" Caption=\"Odd\" empty=\"1\"/></Bars>")
                      ->DocumentElement());
  // The existing toolbar keeps its own entries: the layout's custom one is made beside it under
  // the name with "0" appended, and the item goes there.
  EXPECT_EQ(BarNames(standard), "Login,Logout");
  QToolBar* copy = main->findChild<QToolBar*>("StandardToolbar0");
  ASSERT_TRUE(copy);
  EXPECT_EQ(BarNames(copy), "Exit");
  EXPECT_EQ(copy->windowTitle(), "Copy");
  ASSERT_TRUE(Manager()->Mappings().Find("StandardToolbar0"));
  EXPECT_TRUE(main->findChild<QToolBar*>("CustomBar")); // a name that is no identifier
  Manager()->ResetToDefault(mktAnything);
  EXPECT_FALSE(main->findChild<QToolBar*>("StandardToolbar0"));
  // The reset frees the custom toolbars only; the window's own is still the same object.
  EXPECT_EQ(standard, main->findChild<QToolBar*>("StandardToolbar"));
}

TEST_F(ToolbarCustomizeBars, ReadOnlyAndSkippedToolbarsKeepTheirItems) {
  auto* ro = new QToolBar("Fixed", main.get());
  ro->setObjectName("FixedBar");
  ro->addAction(main->Action("Exit"));
  main->addToolBar(ro);
  Manager()->Register(ro, false, false);
  Manager()->ResetToDefault(mktAnything);
  EXPECT_TRUE(ro->isHidden()); // hidden by default
  // The layout names an item that the toolbar does not have. Since it was registered as read-only,
  // the item list is ignored and Exit stays.
  Manager()->Load(Parse("<Bars><Bar Name=\"FixedBar\"><item name=\"Login\"/></Bar></Bars>")->DocumentElement());
  EXPECT_EQ(BarNames(ro), "Exit");
  // a disabled toolbar leaves the layout
  ro->setEnabled(false);
  IRef<IXmlDocument> doc = SaveBars();
  EXPECT_FALSE(doc->DocumentElement()->SelectChild("Bar", "Name", "FixedBar"));
}

TEST_F(ToolbarCustomizeBars, UnnamedToolbarsAreNamedCustomBarThenCustomBar0) {
  TToolbarMappings work;
  // Changes are made on a copy of the manager's mappings and take effect in ApplyChanges(). The
  // dialog relies on the same path.
  work.Assign(Manager()->Mappings());
  for (const char* caption : {"First", "second"}) {
    TToolbarMapping* m = work.Add();
    m->fCaption = caption;
    m->IsCustom = true;
    // The insert status makes ApplyChanges() create a toolbar for the mapping. The name is left
    // empty here and is given at that point: the first gets "CustomBar", and the second finds that
    // taken and gets "CustomBar0".
    m->fStatus = msInsert;
  }
  work.GetItem(work.Count() - 1)->fCurrent = {main->Action("Exit")};
  Manager()->ApplyChanges(work);
  ASSERT_TRUE(Manager()->Mappings().Find("CustomBar"));
  ASSERT_TRUE(Manager()->Mappings().Find("CustomBar0"));
  EXPECT_EQ(Manager()->Mappings().Find("CustomBar")->fCaption, "First");
  QToolBar* second = main->findChild<QToolBar*>("CustomBar0");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->windowTitle(), "second");
  EXPECT_EQ(BarNames(second), "Exit");
  // Once applied, the manager's mapping counts as unchanged, no longer as one still to be
  // inserted.
  EXPECT_EQ(Manager()->Mappings().Find("CustomBar0")->fStatus, msNormal);
  // their toggles sit among the others, sorted without regard to case, before the popup's separator
  Manager()->SortToolMenu();
  // "second" stands before "Security Finder" because the letters are compared without case and "o"
  // comes before "u". By character code it would come after "Test".
  EXPECT_EQ(Toggles(), (std::vector<std::string>{"Charts", "First", "second", "Security Finder", "Signals", "Standard", "Status Bar", "Test"}));
  // the popup of a toolbar lists the toggles, then Customize...
  std::unique_ptr<QMenu> popup(main->ToolbarPopupFor(second));
  QStringList names;
  for (QAction* a : popup->actions()) names << (a->isSeparator() ? "-" : a->text());
  // This menu is shorter than the window's own list of toggles: it has no "Security Finder".
  EXPECT_EQ(names.join(","), "Charts,First,second,Signals,Standard,Status Bar,Test,-,Customize...");
  // deleting goes through the working copy too
  TToolbarMappings del;
  // Copied afresh, so that the two new mappings are found under the names and with the normal
  // status that the first ApplyChanges() gave them.
  del.Assign(Manager()->Mappings());
  del.Find("CustomBar")->SetStatus(msDelete);
  Manager()->ApplyChanges(del);
  EXPECT_FALSE(main->findChild<QToolBar*>("CustomBar"));
  EXPECT_FALSE(Manager()->Mappings().Find("CustomBar"));
  EXPECT_EQ(Toggles(), (std::vector<std::string>{"Charts", "second", "Security Finder", "Signals", "Standard", "Status Bar", "Test"}));
}

TEST_F(ToolbarCustomizeBars, DockPlacesAndVisibilityRoundTrip) {
  main->addToolBar(Qt::LeftToolBarArea, bar);
  bar->hide();
  IRef<IXmlDocument> doc = SaveBars();
  Manager()->ResetToDefault(mktAnything);
  EXPECT_EQ(main->toolBarArea(bar), Qt::TopToolBarArea);
  // isHidden() tells the toolbar's own state. isVisible() would also be false simply because the
  // window around it is not shown.
  EXPECT_FALSE(bar->isHidden());
  Manager()->Load(doc->DocumentElement());
  EXPECT_EQ(main->toolBarArea(bar), Qt::LeftToolBarArea);
  EXPECT_TRUE(bar->isHidden());
  EXPECT_FALSE(Manager()->Mappings().Find("TestBar")->fVisible);
  // no "Bars" element: defaults, and nothing fails
  Manager()->ResetToDefault(mktAnything);
  Manager()->Load(nullptr);
  EXPECT_EQ(BarNames(bar), "Login,Logout,-,NewSheet");
}

TEST_F(ToolbarCustomizeBars, CommandTreeFollowsTheMenusAndTheWindowsRules) {
  // online: the Window menu's commands are usable
  main->SetDataManager(&src);
  main->InitializationDone();
  // The tree is built from the menus as they are at the time of the call, so the window has to be
  // online before this. A later change to an action shows only after another build.
  Manager()->BuildActionTree(mktAnything);
  // A reference to the manager's own tree, so it can be read again after the second build below.
  // Pointers to nodes inside it are looked up anew after a build.
  TActionTree& root = Manager()->ItemTree();
  std::vector<std::string> top;
  const TActionTree* session = nullptr;
  const TActionTree* window = nullptr;
  for (int i = 0; i < root.Count(); ++i) {
    top.push_back(root.GetItems(i)->fCaption);
    if (root.GetItems(i)->fCaption == "Session") session = root.GetItems(i);
    if (root.GetItems(i)->fCaption == "Window") window = root.GetItems(i);
  }
  // Stops the test here if either menu is missing, since the window node is dereferenced further
  // down.
  ASSERT_TRUE(session && window);
  EXPECT_EQ(top.front(), "Session");
  EXPECT_EQ(root.Find(main->Action("Login")), nullptr); // never offered
  const TActionTree* logout = root.Find(main->Action("Logout"));
  ASSERT_TRUE(logout);
  EXPECT_EQ(logout->FullHint(), "Session/Logout");
  ASSERT_GT(window->Count(), 0);
  EXPECT_EQ(window->GetItems(0)->fAction, main->Action("GoToWindow"));
  // hidden menu items are not offered
  main->Action("Exit")->setVisible(false);
  Manager()->BuildActionTree(mktAnything);
  EXPECT_EQ(root.Find(main->Action("Exit")), nullptr);
}

// ---- the dialog

// Answers the dialog's questions: names for InputQuery in turn, the messages' contents recorded, and the
// dialog itself through Drive.
struct TAnswers {
  // Used up from the front, one for each question with an edit field. An extra or missing question
  // shifts the names that all later ones receive.
  std::vector<std::string> Names;
  std::vector<std::string> Messages;
  std::function<int(TdlgToolbarCustomize&)> Drive;
  int operator()(TModalQuestion& q) {
    // The dialog itself arrives through the same hook as its questions and is told apart by its
    // type. Without a Drive function it is cancelled.
    if (auto* d = dynamic_cast<TdlgToolbarCustomize*>(q.Form)) return Drive ? Drive(*d) : int(mrCancel);
    if (q.HasEdit) {
      // Out of names counts as Cancel, so an unexpected question ends at once and does not wait
      // for input.
      if (Names.empty()) return int(mrCancel);
      q.Edit = Names.front();
      Names.erase(Names.begin());
      return int(mrOk);
    }
    // The two parts are joined with "|" so that a test can search one text for words from either.
    Messages.push_back(q.MainInstruction + "|" + q.Content);
    return int(mrClose);
  }
};

class ToolbarCustomizeDialog : public ToolbarCustomizeBars {
protected:
  // Opens the dialog from the test toolbar's popup, as the user does.
  bool Run(TAnswers& answers) {
    // The lambda passes each question on to the caller's object. Handing answers over directly
    // would store a copy, and the test would not see its Messages grow.
    SetModalAnswerHook([&answers](TModalQuestion& q) { return answers(q); });
    std::unique_ptr<QMenu> popup(main->ToolbarPopupFor(bar));
    QAction* customize = nullptr;
    for (QAction* a : popup->actions())
      if (a->objectName() == "SetupToolbars") customize = a;
    EXPECT_TRUE(customize);
    bool ok = false;
    // Wraps the test's function to note whether the dialog ended with OK. The old function is
    // copied into the wrapper before being replaced. The wrapper refers to the local ok, so an
    // answers object serves for one Run() only.
    answers.Drive = [d = answers.Drive, &ok](TdlgToolbarCustomize& dlg) {
      int r = d ? d(dlg) : int(mrCancel);
      ok = r == mrOk;
      return r;
    };
    if (customize) customize->trigger();
    return ok;
  }
  static std::vector<std::string> Rows(TdlgToolbarCustomize& d) {
    std::vector<std::string> r;
    for (int i = 0; i < d.vtSelection->topLevelItemCount(); ++i) r.push_back(d.vtSelection->topLevelItem(i)->text(0).toStdString());
    return r;
  }
  // One digit for each button in the order top, up, down, bottom, delete: "00111" means that the
  // rows cannot go further up. UpdateActions() is called first because the states are read
  // straight from the actions.
  static std::string Enabled(TdlgToolbarCustomize& d) {
    d.UpdateActions();
    std::string s;
    for (QAction* a : {d.MoveTop, d.MoveUp, d.MoveDn, d.MoveBtm, d.DelSel}) s += a->isEnabled() ? "1" : "0";
    return s;
  }
};

TEST_F(ToolbarCustomizeDialog, OpensOnThePopupsToolbarWithItsRows) {
  auto* ro = new QToolBar("Fixed", main.get());
  ro->setObjectName("FixedBar");
  ro->addAction(main->Action("Exit"));
  main->addToolBar(ro);
  Manager()->Register(ro, false, true);
  auto* off = new QToolBar("Disabled", main.get());
  off->setObjectName("OffBar");
  main->addToolBar(off);
  Manager()->Register(off, true, true);
  off->setEnabled(false);
  TAnswers answers;
  answers.Drive = [&](TdlgToolbarCustomize& d) {
    EXPECT_EQ(d.windowTitle(), "Customize Toolbars");
    // A missing current toolbar gives "" and fails the comparison, where using the null pointer
    // would end the whole test program.
    EXPECT_EQ(d.Current() ? d.Current()->fName : "", "TestBar");
    EXPECT_EQ(d.lToolbar->text(), "\"Test\":");
    std::vector<std::string> kinds;
    for (int i = 0; i < d.lvToolbars->topLevelItemCount(); ++i)
      kinds.push_back(d.lvToolbars->topLevelItem(i)->text(0).toStdString() + " " + d.lvToolbars->topLevelItem(i)->text(1).toStdString());
    // the Charts toolbar is the window's own, read-only; the disabled one is not listed
    EXPECT_EQ(kinds, (std::vector<std::string>{"Charts (read-only)", "Test (built-in)", "Fixed (read-only)"}));
    // The rows show captions, not object names, with the separator drawn as a line of text. The
    // "..." is part of the caption and stays.
    EXPECT_EQ(Rows(d), (std::vector<std::string>{"Login...", "Logout", SeparatorText(18), "New Sheet..."}));
    QTreeWidgetItem* sep = d.vtSelection->topLevelItem(2);
    EXPECT_EQ(sep->sizeHint(0).height(), SeparatorRowHeight);
    EXPECT_EQ(sep->toolTip(0), "Separator");
    EXPECT_EQ(d.vtSelection->topLevelItem(1)->toolTip(0), "Session/Logout");
    // a command not in the tree (Login is never offered) shows its menu path
    EXPECT_EQ(d.vtSelection->topLevelItem(0)->toolTip(0), "Session/Login...");
    // the move buttons' arrows
    for (auto [name, glyph] : {std::pair{"MoveTopButton", 0xDD}, std::pair{"MoveUpButton", 0xAD},
                               std::pair{"MoveDnButton", 0xAF}, std::pair{"MoveBtmButton", 0xDF}}) {
      auto* b = d.findChild<QPushButton*>(name);
      EXPECT_TRUE(b && b->text().toStdString() == SymbolGlyph(uint8_t(glyph))) << name;
    }
    // a read-only toolbar is shown or hidden, never edited
    d.lvToolbars->setCurrentItem(d.lvToolbars->topLevelItem(2));
    d.UpdateActions();
    EXPECT_EQ(d.Current()->fName, "FixedBar");
    EXPECT_FALSE(d.vtSelection->isEnabled());
    EXPECT_FALSE(d.AddSep->isEnabled());
    EXPECT_FALSE(d.UseSel->isEnabled());
    // The check box stands for the toolbar's visibility. Clearing it marks the mapping as updated
    // even though it is read-only, because only its entries are protected.
    d.lvToolbars->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(d.Current()->fStatus, msUpdate);
    EXPECT_FALSE(d.Current()->fVisible);
    EXPECT_TRUE(d.Modified());
    return int(mrOk);
  };
  EXPECT_TRUE(Run(answers));
  EXPECT_TRUE(ro->isHidden());
  // Applying the dialog hid the toolbar but did not rebuild it.
  EXPECT_EQ(BarNames(ro), "Exit");
}

TEST_F(ToolbarCustomizeDialog, TheContextMenuOfAToolbarOpensTheDialogOnIt) {
  auto* other = new QToolBar("Other", main.get());
  other->setObjectName("OtherBar");
  other->addAction(main->Action("Exit"));
  main->addToolBar(Qt::BottomToolBarArea, other);
  Manager()->Register(other, true, true);
  main->show();
  // The window must really be on the display before the toolbar's place on the screen means
  // anything. The popup is then asked for without naming a toolbar, so the cursor, set over the
  // toolbar's middle, has to tell which one is meant.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  QCursor::setPos(other->mapToGlobal(other->rect().center()));
  std::unique_ptr<QMenu> popup(main->createPopupMenu());
  ASSERT_TRUE(popup);
  QAction* customize = nullptr;
  for (QAction* a : popup->actions())
    if (a->objectName() == "SetupToolbars") customize = a;
  ASSERT_TRUE(customize);
  std::string opened;
  SetModalAnswerHook([&](TModalQuestion& q) {
    // A "-" marks a dialog that opened with no current toolbar, so that it is not confused with a
    // dialog that never opened.
    if (auto* d = dynamic_cast<TdlgToolbarCustomize*>(q.Form)) opened = d->Current() ? d->Current()->fName : "-";
    return int(mrCancel);
  });
  customize->trigger();
  EXPECT_EQ(opened, "OtherBar");
  // from the View menu there is no source: the first toolbar (the window's own Charts)
  opened.clear();
  main->SetupToolbarsExecute();
  EXPECT_EQ(opened, "ChartsToolbar");
}

TEST_F(ToolbarCustomizeDialog, RowsAreCutTo63And127Characters) {
  // The letter takes two bytes in UTF-8, so a cut by bytes would leave about half as many letters
  // as the 63 expected below. The limit counts characters.
  auto* longOne = new QAction(QString(80, QChar(0x0416)), main.get());
  longOne->setObjectName("LongOne");
  longOne->setStatusTip(QString(200, 'h'));
  TToolbarMapping* m = Manager()->Mappings().Find("TestBar");
  // Puts the action straight into the manager's mapping and builds the toolbar from it, so that it
  // becomes row 0 of the dialog without a layout being loaded.
  m->fCurrent.insert(m->fCurrent.begin(), longOne);
  m->BuildBar(bar);
  TAnswers answers;
  answers.Drive = [&](TdlgToolbarCustomize& d) {
    QTreeWidgetItem* row = d.vtSelection->topLevelItem(0);
    EXPECT_EQ(row->text(0), QString(63, QChar(0x0416)));
    EXPECT_EQ(row->toolTip(0), QString(127, 'h'));
    return int(mrCancel);
  };
  EXPECT_FALSE(Run(answers));
}

TEST_F(ToolbarCustomizeDialog, CreateAddMoveToTopSaveAndReload) {
  TAnswers answers;
  answers.Names = {"Mine"};
  answers.Drive = [&](TdlgToolbarCustomize& d) {
    // Triggering the action asks for a name, which the hook answers with "Mine". The new toolbar
    // becomes the current one, so the commands chosen below go into it.
    d.BarAppend->trigger();
    EXPECT_EQ(d.Current() ? d.Current()->fCaption : "", "Mine");
    EXPECT_EQ(d.lvToolbars->currentItem()->text(1), "(custom)");
    EXPECT_EQ(d.lToolbar->text(), "\"Mine\":");
    // The paths are made of captions joined by "/", as in FullHint(). Each command used lands
    // after the previous one, so the rows come out in the order of this list.
    for (const char* path : {"Session/Logout", "View/Full Screen Mode", "Session/Exit", "Tools/Load Desktop..."}) {
      EXPECT_TRUE(d.FocusCommand(path)) << path;
      d.UpdateActions();
      EXPECT_TRUE(d.UseSel->isEnabled()) << path;
      d.UseSel->trigger();
    }
    d.AddSep->trigger();
    EXPECT_EQ(Rows(d), (std::vector<std::string>{"Logout", "Full Screen Mode", "Exit", "Load Desktop...", SeparatorText(18)}));
    // a submenu node adds nothing
    EXPECT_TRUE(d.FocusCommand("View"));
    d.UpdateActions();
    EXPECT_FALSE(d.UseSel->isEnabled());
    // a scattered selection goes to the top as one block in its old order
    d.SelectRows({1, 3});
    EXPECT_EQ(Enabled(d), "11111");
    // Rows 1 and 3 become rows 0 and 1, and the three others follow in their old order. The
    // selection moves with the rows, so another move would act on the same commands.
    d.MoveTop->trigger();
    EXPECT_EQ(Rows(d), (std::vector<std::string>{"Full Screen Mode", "Load Desktop...", "Logout", "Exit", SeparatorText(18)}));
    EXPECT_EQ(d.SelectedRows(), (std::vector<int>{0, 1}));
    EXPECT_EQ(Enabled(d), "00111"); // one block at the top
    d.SelectRows({4});
    // NoUpdate moves the focus to the last row without touching the selection. With row 4 deleted
    // four rows are left, so the focus has to fall back to row 3.
    d.vtSelection->setCurrentItem(d.vtSelection->topLevelItem(4), 0, QItemSelectionModel::NoUpdate);
    d.DelSel->trigger();
    EXPECT_EQ(d.SelectedRows(), (std::vector<int>{3})); // the last row takes the focus
    return int(mrOk);
  };
  EXPECT_TRUE(Run(answers));
  // The typed text is only the caption. The object name is given when the dialog is applied, and
  // for the first unnamed toolbar that is "CustomBar".
  QToolBar* mine = main->findChild<QToolBar*>("CustomBar");
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->windowTitle(), "Mine");
  EXPECT_FALSE(mine->isHidden());
  EXPECT_EQ(BarNames(mine), "FullScreen,DesktopLoad,Logout,Exit");
  // the desktop saved and loaded again gives the same toolbar
  IRef<IXmlDocument> layout = CreateXmlDocument("Layout", "1.0");
  main->SaveLayout(layout->DocumentElement());
  // The default layout removes the custom toolbar first, so that the one found after LoadLayout()
  // can only come from the saved document.
  main->LoadDefaultLayout();
  EXPECT_FALSE(main->findChild<QToolBar*>("CustomBar"));
  main->LoadLayout(layout->DocumentElement());
  mine = main->findChild<QToolBar*>("CustomBar");
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->windowTitle(), "Mine");
  EXPECT_EQ(BarNames(mine), "FullScreen,DesktopLoad,Logout,Exit");
  EXPECT_EQ(BarNames(bar), "Login,Logout,-,NewSheet");
}

TEST_F(ToolbarCustomizeDialog, NamesAreUniqueAndAnInsertedThenDeletedToolbarLeavesNothing) {
  TAnswers answers;
  // In order: a refused new toolbar, two accepted ones, then three renames of "Other": to its own
  // name, to a taken one and to a free one.
  answers.Names = {"test", "Temp", "Other", "Other", "Temp", "Other2"};
  answers.Drive = [&](TdlgToolbarCustomize& d) {
    const int count = d.Mappings.Count();
    d.BarAppend->trigger(); // "test": the built-in "Test" exists, whatever the case
    EXPECT_EQ(d.Mappings.Count(), count);
    EXPECT_EQ(answers.Messages.size(), 1u);
    // A fatal gtest assertion cannot be used in a function that returns a value, so the lambda
    // leaves by hand before reading an element that is not there.
    if (answers.Messages.empty()) return int(mrCancel);
    EXPECT_NE(answers.Messages[0].find("test"), std::string::npos) << answers.Messages[0];
    EXPECT_NE(answers.Messages[0].find("already exists"), std::string::npos) << answers.Messages[0];
    d.BarAppend->trigger(); // "Temp"
    d.BarAppend->trigger(); // "Other"
    EXPECT_EQ(d.Mappings.Count(), count + 2);
    if (d.Mappings.Count() != count + 2) return int(mrCancel);
    // renaming to its own caption changes nothing; to another listed caption is refused
    d.BarRename->trigger(); // "Other"
    // Still an insert: a later change does not turn a mapping that has yet to be created into an
    // update.
    EXPECT_EQ(d.Current()->fStatus, msInsert);
    EXPECT_EQ(answers.Messages.size(), 1u);
    d.BarRename->trigger(); // "Temp"
    EXPECT_EQ(answers.Messages.size(), 2u);
    EXPECT_EQ(d.Current()->fCaption, "Other");
    d.BarRename->trigger(); // "Other2"
    EXPECT_EQ(d.Current()->fCaption, "Other2");
    EXPECT_EQ(d.lvToolbars->currentItem()->text(0), "Other2");
    // both deleted again: no trace, nothing to apply
    d.BarDelete->trigger();
    EXPECT_EQ(d.Current()->fCaption, "Temp");
    d.BarDelete->trigger();
    // Both mappings were new, so deleting them took them out of the collection at once instead of
    // marking them as deleted. That is why nothing counts as modified.
    EXPECT_EQ(d.Mappings.Count(), count);
    EXPECT_FALSE(d.Modified());
    // built-in toolbars cannot be renamed or deleted
    d.UpdateActions();
    EXPECT_EQ(d.Current()->fName, "TestBar");
    EXPECT_FALSE(d.BarDelete->isEnabled());
    EXPECT_FALSE(d.BarRename->isEnabled());
    return int(mrOk);
  };
  EXPECT_TRUE(Run(answers));
  EXPECT_EQ(Manager()->Mappings().Count(), 2); // the Charts toolbar and the test toolbar, as registered
}

TEST_F(ToolbarCustomizeDialog, KeysDropsAndResetOfABuiltinToolbar) {
  TAnswers answers;
  answers.Drive = [&](TdlgToolbarCustomize& d) {
    // There is nothing to reset while the current entries equal the default ones.
    EXPECT_FALSE(d.BarReset->isEnabled());
    // Ctrl+Down moves the selected row, Ctrl+Up back
    d.SelectRows({0});
    QTest::keyClick(d.vtSelection, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(Rows(d).at(1), "Login...");
    // The selection follows the moved row, which is why the next key press brings the same row
    // back.
    EXPECT_EQ(d.SelectedRows(), std::vector<int>{1});
    QTest::keyClick(d.vtSelection, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(Rows(d).at(0), "Login...");
    // Delete removes; a drop from the command tree inserts at the row, one from the list moves there
    d.SelectRows({1});
    QTest::keyClick(d.vtSelection, Qt::Key_Delete);
    EXPECT_EQ(Rows(d), (std::vector<std::string>{"Login...", SeparatorText(18), "New Sheet..."}));
    EXPECT_TRUE(d.FocusCommand("Session/Exit"));
    // The second argument is the row before which the command is put: with 1, Exit lands between
    // "Login..." and the separator.
    d.DropOnSelection(d.vtAvailable, 1);
    EXPECT_EQ(Rows(d), (std::vector<std::string>{"Login...", "Exit", SeparatorText(18), "New Sheet..."}));
    d.SelectRows({0});
    // A row of -1 means below the last one. The source is the list itself, so row 0 is moved to
    // the end and not copied.
    d.DropOnSelection(d.vtSelection, -1);
    EXPECT_EQ(Rows(d), (std::vector<std::string>{"Exit", SeparatorText(18), "New Sheet...", "Login..."}));
    d.UpdateActions();
    EXPECT_TRUE(d.BarReset->isEnabled());
    d.BarReset->trigger();
    EXPECT_EQ(Rows(d), (std::vector<std::string>{"Login...", "Logout", SeparatorText(18), "New Sheet..."}));
    // A reset counts as a change like any other: the status stays at update although the entries
    // are the default ones again.
    EXPECT_EQ(d.Current()->fStatus, msUpdate);
    d.UpdateActions();
    EXPECT_FALSE(d.BarReset->isEnabled());
    // After the reset the first row is the selected one, so this removes Login, as the toolbar's
    // entries show once the dialog has been applied.
    d.DelSel->trigger();
    d.LargeImages->setChecked(true);
    return int(mrOk);
  };
  EXPECT_TRUE(Run(answers));
  EXPECT_EQ(BarNames(bar), "Logout,-,NewSheet");
  EXPECT_TRUE(Manager()->LargeIcons());
}

TEST_F(ToolbarCustomizeDialog, CancelChangesNothing) {
  TAnswers answers;
  answers.Names = {"Gone"};
  answers.Drive = [&](TdlgToolbarCustomize& d) {
    d.BarAppend->trigger();
    d.lvToolbars->setCurrentItem(d.lvToolbars->topLevelItem(0));
    d.SelectRows({0, 1});
    d.DelSel->trigger();
    return int(mrCancel);
  };
  EXPECT_FALSE(Run(answers));
  EXPECT_EQ(BarNames(bar), "Login,Logout,-,NewSheet");
  // The new toolbar existed only in the dialog's own mappings, which are not applied on Cancel.
  EXPECT_FALSE(main->findChild<QToolBar*>("CustomBar"));
}

// ---- the dialog on an X display

void ShootInChild() {
  // This runs in a process of its own and outside the fixtures, so it repeats their preparation:
  // folders, application, child factory and settings, all before the window is made.
  UseTemporaryXdgFolders();
  InitOffscreenApplication();
  // The picture is only worth taking on the X display, so any other platform ends the run here as
  // a failure.
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  TfrBaseChild::RegisterFactory(&TTestChild::Class());
  Settings().GetGlobals()->AutoLogon = false;
  auto main = std::make_unique<TMain>();
  auto* bar = new QToolBar("Quotes", main.get());
  bar->setObjectName("QuotesBar");
  for (const char* n : {"Login", "Logout", "", "NewSheet", "SetupSheets", "", "TileWindows", "CascadeWindows"}) {
    if (*n)
      bar->addAction(main->Action(n));
    else
      bar->addSeparator();
  }
  main->addToolBar(bar);
  main->ToolbarManager()->Register(bar, true, true);
  main->ToolbarManager()->ResetToDefault(mktAnything);
  const std::string out = QUELLBAR_BINARY_DIR "/test-artifacts/";
  std::filesystem::create_directories(out);
  bool shot = false;
  SetModalAnswerHook([&](TModalQuestion& q) {
    auto* d = dynamic_cast<TdlgToolbarCustomize*>(q.Form);
    if (!d) return int(mrCancel);
    d->SelectRows({1, 3});
    // The hook shows the dialog itself. It waits until the window is exposed and then 200 ms more,
    // so that painting has settled before the picture is taken, and hides it again before
    // answering.
    d->show();
    if (QTest::qWaitForWindowExposed(d)) {
      QTest::qWait(200);
      shot = d->grab().save(QString::fromStdString(out + "customizeToolbars.png"));
    }
    d->hide();
    return int(mrCancel);
  });
  std::unique_ptr<QMenu> popup(main->ToolbarPopupFor(bar));
  main->SetupToolbarsExecute();
  // The hook refers to the local variables out and shot, so it is removed before they go out of
  // scope.
  SetModalAnswerHook({});
  EXPECT_TRUE(shot);
}

} // namespace

TEST(ToolbarCustomizeUnderXvfb, CustomizeToolbarsScreenshot) {
  // The test runs twice. The first process starts a second one on an X display with this variable
  // set, and that one takes the picture. The check must come first, or the child would start a
  // child of its own.
  if (std::getenv("QUELLBAR_TBSHOT_CHILD")) {
    ShootInChild();
    return;
  }
  // The filter has to match this suite's name, or the child would not run the test that takes the
  // picture. An empty text means success; anything else is shown as the reason for the failure.
  const std::string error = testfiles::RunUnderXvfb("QUELLBAR_TBSHOT_CHILD", "wdInfoTests", "ToolbarCustomizeUnderXvfb.*");
  EXPECT_EQ(error, "") << "the screenshot on the X display";
}
