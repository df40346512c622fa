// Action groups (separators left by freed actions), the owner-chain search, context comparison and the
// shortcut texts.
#include <memory>

#include <QKeyEvent>
#include <gtest/gtest.h>

#include "grid/action/VekActionBase.h"
#include "grid/action/VekContext.h"
#include "grid/action/VekGroup.h"
#include "platform/vcl/OffscreenHarness.h"

namespace {

// Checks the plumbing between actions and the objects that hold them. Groups watch the actions
// they list and turn an entry into a separator when its action is freed; the handler search climbs
// owners and parents from any object. The remaining tests compare contexts by code and parameters,
// and convert shortcuts between key codes, texts and Qt key events.
struct GroupFixture : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
};

TEST_F(GroupFixture, FreedActionLeavesSeparator) {
  TVekActionGroup group;
  auto* a = new TVekCustomAction();
  a->SetName("actCopy");
  auto* b = new TVekCustomAction();
  int updates = 0;
  group.Items().OnUpdate = [&](TVekActionItem*) { ++updates; };
  group.Items().Add(a, {aoDefault});
  group.Items().Add(b);
  group.Items().Add(a); // watched twice
  group.Items().Add();
  EXPECT_EQ(group.Items().Items(0)->DisplayName(), "actCopy");
  // An unnamed action is shown by its class name, an entry without an action as a dash.
  EXPECT_EQ(group.Items().Items(1)->DisplayName(), "TVekCustomAction");
  EXPECT_EQ(group.Items().Items(3)->DisplayName(), "-");
  EXPECT_EQ(group.Items().IndexOf(b), 1);
  EXPECT_EQ(group.Items().FindItem(nullptr), group.Items().Items(3));
  // Two entries share this action. Clearing one must not end the watch, or the other would keep a
  // dangling pointer after the delete below.
  group.Items().Items(2)->SetAction(nullptr);
  EXPECT_TRUE(group.Items().Notifier().Watches(a)); // the first entry still refers to it
  updates = 0;
  // The entry stays as a separator instead of being removed, so the count remains 4, later entries
  // keep their index and its options survive. One update is sent, because one entry still referred
  // to the action.
  delete a;
  EXPECT_EQ(group.Items().Count(), 4);
  EXPECT_EQ(group.Items().Items(0)->Action(), nullptr);
  EXPECT_EQ(group.Items().Items(0)->DisplayName(), "-");
  EXPECT_TRUE(group.Items().Items(0)->Options().Contains(aoDefault));
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(group.Items().IndexOf(b), 1);
  // a copy watches on its own
  TVekActionItems copy;
  copy.Assign(group.Items());
  // Clearing the original ends its watch on the second action. The copy must still notice the
  // delete that follows, which it can do only through its own watch.
  group.Items().Clear();
  EXPECT_FALSE(group.Items().Notifier().Watches(b));
  delete b;
  EXPECT_EQ(copy.Items(1)->Action(), nullptr);
}

// Its methods do nothing, since the tests care only about whether the search finds it.
struct THandlerWidget : QObject, IVekHandler, TComponentInterface {
  void Prepare(IVekContext*) override {}
  void Execute(IVekContext*) override {}
};

TEST_F(GroupFixture, FindSupportFollowsOwnersThenParents) {
  THandlerWidget handler;
  QObject module;            // owned by the handler, parented nowhere
  // Declared after its parent so that it is destroyed first. In the opposite order the parent
  // would delete an object that lives on the stack.
  QObject child(&module);    // parent chain leads to module
  SetComponentOwner(&module, &handler);
  // The path is child, its parent module, then the module's owner, so both kinds of link are
  // needed to arrive.
  EXPECT_EQ(FindSupport<IVekHandler>(&child), &handler);
  EXPECT_EQ(FindSupport<IVekHandler>(&handler), &handler);
  // The walk ends with null when nothing on the way offers the interface.
  EXPECT_EQ(FindSupport<IVekDisplay>(&child), nullptr);
  EXPECT_EQ(FindSupport<IVekHandler>(nullptr), nullptr);
  QObject lone;
  EXPECT_EQ(FindSupport<IVekHandler>(&lone), nullptr);
  {
    auto owner = std::make_unique<THandlerWidget>();
    // An object without a parent can still be reached through its owner. When the owner dies at
    // the end of the block, the link must be cleared too.
    SetComponentOwner(&lone, owner.get());
    EXPECT_EQ(FindSupport<IVekHandler>(&lone), owner.get());
  }
  EXPECT_EQ(ComponentOwner(&lone), nullptr); // a freed owner is forgotten
}

// The smallest context that can be compared: the code is fixed at construction and the parameters
// are open to the test, while the other getters return constants.
class TTestContext : public TInterfacedObject, public IVekContext {
public:
  explicit TTestContext(std::string code) : fCode(std::move(code)) {}
  std::string GetCaption() override { return {}; }
  TVekMarketType GetMarket() override { return mktAnything; }
  TVekParams* GetParams() override { return &Params; }
  std::string GetCode() override { return fCode; }
  int GetHelpContext() override { return 0; }
  TVekParams Params;

private:
  std::string fCode;
};

TEST(VekContextCompare, EqualContext) {
  IRef<TTestContext> a(new TTestContext("actQuotes")), b(new TTestContext("actQuotes")),
      c(new TTestContext("ACTQUOTES"));
  a->Params.Add("SECID", Variant("SBER"));
  b->Params.Add("SECID", Variant("SBER"));
  c->Params.Add("SECID", Variant("SBER"));
  EXPECT_TRUE(EqualContext(a.get(), b.get()));
  EXPECT_FALSE(EqualContext(a.get(), c.get())); // codes compare case-sensitively
  // Values 1 and 2 make the contexts differ, until the option set on both parameters takes them
  // out of the comparison.
  TVekParam* p = a->Params.Add("SESSION", Variant(1));
  TVekParam* q = b->Params.Add("SESSION", Variant(2));
  EXPECT_FALSE(EqualContext(a.get(), b.get()));
  TVekParamOptions o;
  o.Include(poNoCompare);
  p->SetOptions(o);
  q->SetOptions(o);
  EXPECT_TRUE(EqualContext(a.get(), b.get()));
  // Both are hidden before their options are cleared, so from here on invisibility alone keeps the
  // differing values out.
  q->SetVisible(false);
  p->SetVisible(false);
  p->SetOptions({});
  q->SetOptions({});
  EXPECT_TRUE(EqualContext(a.get(), b.get())) << "invisible parameters are not compared";
  EXPECT_FALSE(EqualContext(a.get(), nullptr));
}

TEST(VekShortCutText, BothWays) {
  // Each pair is checked in both directions. The modifiers are or-ed onto the key code, and the
  // keypad's 1 (0x61) has a text of its own, distinct from the digit key in Alt+1.
  struct { TShortCut key; const char* text; } cases[] = {
      {TShortCut(scCtrl | scShift | 0x74), "Shift+Ctrl+F5"},
      {TShortCut(scAlt | '1'), "Alt+1"},
      {TShortCut(scCtrl | 'C'), "Ctrl+C"},
      {TShortCut(0x2E), "Del"},
      {TShortCut(scCtrl | 0x0D), "Ctrl+Enter"},
      {TShortCut(0x61), "Num 1"},
      {TShortCut(scShift | 0xBD), "Shift+-"}};
  for (auto& c : cases) {
    EXPECT_EQ(ShortCutToText(c.key), c.text);
    EXPECT_EQ(TextToShortCut(c.text), c.key) << c.text;
  }
  // Reading accepts the modifiers in either order and in any case, although writing puts Shift
  // before Ctrl.
  EXPECT_EQ(TextToShortCut("Ctrl+Shift+F5"), TShortCut(scCtrl | scShift | 0x74));
  EXPECT_EQ(TextToShortCut("ctrl+shift+f5"), TShortCut(scCtrl | scShift | 0x74));
  // A text without a key and one with an unknown modifier both give 0, the value that stands for
  // no shortcut.
  EXPECT_EQ(TextToShortCut("Ctrl+"), 0);
  EXPECT_EQ(TextToShortCut("Hyper+X"), 0);
  EXPECT_EQ(ShortCutToText(0), "");
  EXPECT_EQ(ShortCutToKeySequence(TShortCut(scCtrl | scShift | 0x74)),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F5));
}

TEST(VekShortCutText, FromKeyEvents) {
  // The keypad flag selects a different key code and adds no modifier of its own. A modifier
  // pressed alone is not a shortcut and gives 0.
  struct { int key; Qt::KeyboardModifiers mods; TShortCut want; } cases[] = {
      {Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier, TShortCut(scCtrl | scShift | 0x74)},
      {Qt::Key_1, Qt::AltModifier, TShortCut(scAlt | '1')},
      {Qt::Key_1, Qt::KeypadModifier, TShortCut(0x61)},
      {Qt::Key_Exclam, Qt::ShiftModifier, 0}, // a character without a key of its own
      {Qt::Key_Delete, Qt::NoModifier, TShortCut(0x2E)},
      {Qt::Key_Control, Qt::ControlModifier, 0}};
  for (auto& c : cases) {
    QKeyEvent e(QEvent::KeyPress, c.key, c.mods);
    EXPECT_EQ(ShortCutFromKeyEvent(&e), c.want) << c.key;
  }
}

} // namespace
