/*
 * Tests child windows at two levels: the class descriptors (TChildClass) that map layout names and
 * codes to a window class, and live windows placed in frames by a host's MDI manager. The registry
 * tests add to process-wide tables that outlive a test, so codes and layout names used there must
 * not clash with those of other tests. The remaining tests mostly open a window and check its
 * frame: caption, title bar, menu, bounds, and the layout saved to or loaded from XML.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/rtl/Exception.h"
#include "terminal/shell/tests/ShellFixture.h"

namespace {

class TPlainChild : public TfrBaseChild {
public:
  using TfrBaseChild::TfrBaseChild;
  // A function-local static gives one descriptor with a fixed address, which the tests compare by
  // pointer. Building it calls the parent's Class() first, so the parent is ready.
  static const TChildClass& Class() {
    static const TChildClass cls("TPlainChild", &TfrBaseChild::Class(), [](QWidget* o) { return new TPlainChild(o); });
    return cls;
  }
  const TChildClass& ClassType() const override { return Class(); }
};

class TNoIndexChild : public TTestChild {
public:
  using TTestChild::TTestChild;
  static const TChildClass& Class() {
    static const TChildClass cls("TNoIndexChild", &TTestChild::Class(), [](QWidget* o) { return new TNoIndexChild(o); },
                                 {.Behaviour = TChildBehaviour{cbNoInstanceIndex}});
    return cls;
  }
  const TChildClass& ClassType() const override { return Class(); }
};

const TChildClass& SecondFactory() {
  static const TChildClass cls("TSecondFactory", &TfrBaseChild::Class(), nullptr, {.LayoutName = std::string("testwin")});
  return cls;
}
// MappedA and MappedB build the same widget type and take their layout name and behaviour from
// TTestChild, so a lookup is told apart by the descriptor's address.
const TChildClass& MappedA() {
  static const TChildClass cls("TMappedA", &TTestChild::Class(), [](QWidget* o) { return new TTestChild(o); });
  return cls;
}
const TChildClass& MappedB() {
  static const TChildClass cls("TMappedB", &TTestChild::Class(), [](QWidget* o) { return new TTestChild(o); });
  return cls;
}

class ChildFrame : public ::testing::Test {
protected:
  // The application object must exist before a QWidget is created, and TTestChild must be
  // registered before codes can be mapped under its layout name.
  static void SetUpTestSuite() {
    InitOffscreenApplication();
    TfrBaseChild::RegisterFactory(&TTestChild::Class());
  }
};

TEST_F(ChildFrame, RegistryByLayoutNameAndCode) {
  TfrBaseChild::RegisterFactory(&SecondFactory()); // same name in another case: ignored
  TfrBaseChild::RegisterFactory(&TPlainChild::Class()); // empty layout name: ignored
  EXPECT_EQ(TfrBaseChild::GetChildFactory("TESTWIN"), &TTestChild::Class());
  EXPECT_EQ(TfrBaseChild::GetChildFactory(""), nullptr);

  TTestChild::Class().RegisterChild("RegA", &MappedA());
  TTestChild::Class().RegisterChild("rega", &MappedB()); // codes compare case-insensitively; first stays
  MappedB().RegisterChild("RegB", &MappedB());           // any class of the same layout name
  EXPECT_EQ(TTestChild::Class().GetChildClass("REGA"), &MappedA());
  EXPECT_EQ(TTestChild::Class().GetChildClass("RegB"), &MappedB());
  // An unmapped code gives back the class that was asked. TPlainChild has no layout name, so it
  // doesn't see RegA, mapped under TestWin, and answers with itself too.
  EXPECT_EQ(TTestChild::Class().GetChildClass("Unmapped"), &TTestChild::Class());
  EXPECT_EQ(TPlainChild::Class().GetChildClass("RegA"), &TPlainChild::Class());
  EXPECT_EQ(TfrBaseChild::FindChildClass("RegB"), &MappedB());
  EXPECT_EQ(TfrBaseChild::FindChildClass("Nowhere"), nullptr);
  EXPECT_TRUE(MappedB().InheritsFrom(&TfrBaseChild::Class()));
  EXPECT_FALSE(TPlainChild::Class().InheritsFrom(&TTestChild::Class()));
}

TEST_F(ChildFrame, UnregisteredFactoryIsAListError) {
  // Unlike TPlainChild, this class has a layout name but no registered factory, so lookups raise
  // an error instead of returning the class. With no creator, Create fails as well.
  static const TChildClass orphan("TOrphan", &TfrBaseChild::Class(), nullptr, {.LayoutName = std::string("Orphan")});
  try {
    orphan.GetChildClass("X");
    FAIL();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message, "Factory for Orphan not found");
  }
  EXPECT_THROW(orphan.RegisterChild("X", &orphan), EListError);
  EXPECT_THROW(orphan.Create(nullptr), Exception);
}

TEST_F(ChildFrame, BehaviourIsInherited) {
  EXPECT_TRUE(TfrBaseChild::Class().Behaviour().Empty());
  EXPECT_TRUE(MappedA().Behaviour().Contains(cbDuplicatable));
  EXPECT_EQ(MappedA().LayoutName(), "TestWin");
  // A behaviour given in the options replaces the inherited set: cbDuplicatable from TTestChild is
  // gone here, while MappedA, which gives none, keeps it.
  EXPECT_EQ(TNoIndexChild::Class().Behaviour(), TChildBehaviour{cbNoInstanceIndex});
}

TEST_F(ChildFrame, CaptionWithInstanceNumber) {
  TTestHost host;
  host.Manager->Empty();
  struct Case {
    const TChildClass* cls;
    int index;
    const char* caption;
  } cases[] = {{&TTestChild::Class(), 3, "Quotes: 3"}, {&TTestChild::Class(), 0, "Quotes"},
               {&TNoIndexChild::Class(), 3, "Quotes"}};
  for (const Case& c : cases) {
    TfrBaseChild* w = c.cls->Create(&host);
    w->SetCaption("Quotes");
    // Caption and index are set before there is a frame, so Append must carry them over. Index 0
    // adds no number, nor does a class with cbNoInstanceIndex.
    w->SetInstanceIndex(c.index);
    EXPECT_EQ(w->Frame(), nullptr);
    TMDIFrame* f = host.Manager->GetActiveLayer()->Append(IRef<IMDIChild>(static_cast<IMDIChild*>(w)));
    EXPECT_EQ(w->Frame(), f);
    EXPECT_EQ(f->Caption(), c.caption) << c.cls->ClassName();
    EXPECT_EQ(f->toolTip().toStdString(), c.caption);
    delete f;
  }
}

TEST_F(ChildFrame, FrameTakesDesignSizeAndCaptionMenu) {
  TTestHost host;
  host.Manager->Empty();
  TTestChild* w = host.Open("A");
  ASSERT_TRUE(w);
  TMDIFrame* f = w->Frame();
  EXPECT_EQ(f->ClientWidth(), 800);
  EXPECT_EQ(f->ClientHeight(), 416);
  EXPECT_EQ(f->Images(), &host.Images);
  QMenu* menu = w->CaptionMenu();
  ASSERT_TRUE(menu);
  QStringList names;
  for (QAction* a : menu->actions()) names << (a->isSeparator() ? "-" : a->objectName());
  EXPECT_EQ(names.join(","), "NewWindow,MoveToSheet,AlwaysOnTop,-,WinHeader,-,CaptionHide,CaptionTiny,-,TBXItem1");
  // left title, then tiny, then hidden
  auto* left = menu->findChild<QAction*>("CaptionLeft");
  // CaptionLeft isn't a top-level entry; findChild reaches it because it searches descendants
  // recursively.
  w->HeaderPositionClick(left);
  EXPECT_EQ(f->Header().Position(), hpLeft);
  w->HeaderPositionClick(menu->findChild<QAction*>("CaptionTiny"));
  EXPECT_TRUE(f->Header().TinySize());
  w->HeaderPositionClick(menu->findChild<QAction*>("CaptionHide"));
  EXPECT_FALSE(f->Header().Visible());
  // The popup handler refreshes the check marks. With the title hidden, CaptionHide is checked and
  // CaptionLeft isn't, though left was the last position chosen.
  w->CaptionMenuPopup();
  EXPECT_TRUE(menu->findChild<QAction*>("CaptionHide")->isChecked());
  EXPECT_FALSE(left->isChecked());
  // Picking a position also brings a hidden title back.
  w->HeaderPositionClick(menu->findChild<QAction*>("CaptionTop"));
  EXPECT_TRUE(f->Header().Visible());
  EXPECT_EQ(f->Header().Position(), hpTop);
}

TEST_F(ChildFrame, LayoutModes) {
  TTestHost host;
  host.Manager->Empty();
  TTestChild* w = host.Open("A");
  ASSERT_TRUE(w);
  host.Manager->Snapping().Switch(false);
  w->Frame()->SetBounds(10, 20, 300, 200);
  w->Frame()->Header().SetPosition(hpLeft);
  w->SetInstanceIndex(2);

  auto doc = CreateXmlDocument("TestWin");
  IRef<IXmlNode> node = doc->DocumentElement();
  node->SetAttr("Keep", "1");
  // A complete save replaces the node's former content, so Keep disappears. The template save
  // further down leaves that attribute alone but drops the Old child, and writes the size without
  // location or instance.
  w->SaveLayout(node, lmComplete);
  EXPECT_EQ(node->XML(), "<TestWin Code=\"CodeA\">\n  <Position x=\"10\" y=\"20\" w=\"300\" h=\"200\" align=\"left\" />\n"
                         "  <Instance value=\"2\" />\n</TestWin>\n");

  IRef<IXmlNode> tpl = CreateXmlDocument("TestWin")->DocumentElement();
  tpl->SetAttr("Keep", "1");
  tpl->AppendElement("Old");
  w->SaveLayout(tpl, lmTemplate);
  EXPECT_EQ(tpl->XML(), "<TestWin Keep=\"1\">\n  <Position w=\"300\" h=\"200\" />\n</TestWin>\n");

  // The shift is a global added to the last-used location, 10 + 16 = 26 here. It goes back to zero
  // at once so later saves aren't moved.
  LayoutShift = {16, 16};
  IRef<IXmlNode> shifted = CreateXmlDocument("TestWin")->DocumentElement();
  w->SaveLayout(shifted, lmLastUsed);
  LayoutShift = {0, 0};
  EXPECT_EQ(shifted->SelectChild("Position")->GetAttr("x"), "26");
  EXPECT_FALSE(shifted->SelectChild("Instance"));

  // a template changes the size only
  IRef<IXmlNode> t2 = LoadXmlDocumentFromXML("<T><Position x=\"300\" y=\"300\" w=\"250\" h=\"150\" align=\"left\" "
                                             "tiny=\"1\"/><Instance value=\"7\"/></T>")
                          ->DocumentElement();
  // Set to top so that the left alignment in the template would show if it were applied.
  w->Frame()->Header().SetPosition(hpTop);
  w->LoadLayout(t2, lmTemplate);
  EXPECT_EQ(w->Frame()->width(), 250);
  EXPECT_EQ(w->Frame()->height(), 150);
  EXPECT_EQ(w->Frame()->Header().Position(), hpTop);
  EXPECT_FALSE(w->Frame()->Header().TinySize());
  EXPECT_EQ(w->InstanceIndex(), 2);

  // a complete layout: location, title, state and the instance number
  w->LoadLayout(t2, lmComplete);
  EXPECT_EQ(w->Frame()->GetLocation(), (TPoint{300, 300}));
  EXPECT_EQ(w->Frame()->Header().Position(), hpLeft);
  EXPECT_TRUE(w->Frame()->Header().TinySize());
  EXPECT_EQ(w->InstanceIndex(), 7);
  EXPECT_EQ(w->Frame()->Caption(), "Window CodeA: 7");
}

TEST_F(ChildFrame, OutOfScreenAtAQuarter) {
  TTestHost host;
  host.Manager->Empty();
  TTestChild* w = host.Open("A");
  ASSERT_TRUE(w);
  TMDIFrame* f = w->Frame();
  QWidget* panel = f->parentWidget();
  ASSERT_TRUE(panel);
  // With a 400 by 400 panel and a 100 by 100 frame, the limit is a quarter of the frame's area: at
  // 350,350 there are 50 x 50 = 2500 of 10000 pixels inside, which still passes, while 351,350
  // leaves 49 x 50 = 2450 and is out.
  panel->resize(400, 400);
  host.Manager->Snapping().KeepInside = false;
  f->SetBounds(0, 0, 100, 100);
  struct Case {
    int x, y;
    bool out;
  } cases[] = {{0, 0, false}, {350, 350, false}, {351, 350, true}, {500, 0, true}, {-50, 0, false}};
  for (const Case& c : cases) {
    f->SetLocation(c.x, c.y);
    EXPECT_EQ(w->OutOfScreen(), c.out) << c.x << "," << c.y;
  }
  // KeepInside makes the rule strict: one column beyond the edge is enough.
  host.Manager->Snapping().KeepInside = true;
  f->SetLocation(-1, 0);
  EXPECT_TRUE(w->OutOfScreen());
  f->SetLocation(0, 0);
  EXPECT_FALSE(w->OutOfScreen());
}

} // namespace
