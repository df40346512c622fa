// Context actions: display captions, older stream properties, the order of execution, enablers and
// multi-actions.
#include <memory>

#include <QCoreApplication>
#include <QMenu>
#include <QTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

#include "ActionTestSupport.h"
#include "grid/action/VekAction.Enabler.h"
#include "grid/action/VekAction.h"
#include "platform/vcl/OffscreenHarness.h"

namespace {

// gtest calls this once per test suite, and both ActionFixture and EnablerFixture use it, so the
// initialisation must bear being called again in one process.
struct ActionFixture : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
};

TEST(VekActionCaption, DisplayCaption) {
  // A closing "..." is cut, but two dots stay. Of the ampersands only the first is removed and
  // pairs are not otherwise decoded: "&Save && &Close" becomes "Save && &Close", and "Tom &&
  // Jerry..." becomes "Tom & Jerry".
  struct { const char* caption; const char* shown; } cases[] = {
      {"Print...", "Print"}, {"&Copy Cell", "Copy Cell"}, {"&Save && &Close", "Save && &Close"},
      {"Wait..", "Wait.."}, {"...", ""}, {"", ""}, {"Tom && Jerry...", "Tom & Jerry"}};
  for (auto& c : cases) EXPECT_EQ(DisplayCaptionOf(c.caption), c.shown) << c.caption;
}

// Throws with the property's name when it is missing, so the test fails with a readable reason.
// The result refers into props, which must outlive it.
const TPublishedProperty& Prop(std::vector<TPublishedProperty>& props, const char* name) {
  const TPublishedProperty* p = FindPublishedProperty(props, name);
  if (!p) throw std::runtime_error(name);
  return *p;
}

TEST_F(ActionFixture, OlderStreamPropertiesAreReadNeverWritten) {
  TVekContextAction a;
  auto props = a.Properties();
  Prop(props, "Markets").SetValue(Variant("[mktGko]"));
  EXPECT_EQ(a.Market, mktGko);
  // An action has a single Market, so an older set with two members cannot be kept and widens to
  // mktAnything.
  Prop(props, "Markets").SetValue(Variant("[mktGko,mktFO]"));
  EXPECT_EQ(a.Market, mktAnything);
  // The older set may also come as a number, where bit n stands for the market with enum value n.
  Prop(props, "Markets").SetValue(Variant(int32_t(1 << mktDeposits)));
  EXPECT_EQ(a.Market, mktDeposits);
  Prop(props, "Markets").SetValue(Variant(""));
  EXPECT_EQ(a.Market, mktAnything);
  Prop(props, "ActionID").SetValue(Variant("{123}"));
  EXPECT_FALSE(Prop(props, "ActionID").Stored());
  EXPECT_FALSE(Prop(props, "Markets").Stored());
  // Market is back at mktAnything, its default, so there is nothing to write. After "MKTFO" is
  // read it becomes stored, and is written with the enum's own spelling.
  EXPECT_FALSE(Prop(props, "Market").Stored());
  Prop(props, "Market").SetValue(Variant("MKTFO"));
  EXPECT_EQ(a.Market, mktFO);
  EXPECT_TRUE(Prop(props, "Market").Stored());
  EXPECT_EQ(Prop(props, "Market").GetValue().AsString(), "mktFO");
  Prop(props, "ShortCut").SetValue(Variant("Ctrl+Shift+F5"));
  EXPECT_EQ(a.ShortCut(), TShortCut(scCtrl | scShift | 0x74));
  // Modifiers are written in a fixed order, so the text can differ from what was read:
  // "Ctrl+Shift+F5" comes back as "Shift+Ctrl+F5".
  EXPECT_EQ(Prop(props, "ShortCut").GetValue().AsString(), "Shift+Ctrl+F5");
}

// Execute first lets the handler prepare the context, then runs OnPrepare, and then executes. The
// recorded calls fix this order, so OnPrepare can still see and change what the execution gets.
TEST_F(ActionFixture, ExecutionOrder) {
  TRecordingHandler handler;
  auto* a = new TVekContextAction(&handler);
  a->SetName("actTrades");
  a->Params().Add("SECID", Variant("SBER"));
  a->OnPrepare = [&](QObject*, IVekContext* c) {
    handler.Calls.push_back("onprepare:" + c->GetParams()->Get("SECID").AsString());
  };
  EXPECT_TRUE(a->Execute());
  EXPECT_EQ(handler.Calls, (std::vector<std::string>{"prepare:actTrades", "onprepare:SBER", "execute:actTrades"}));

  handler.Calls.clear();
  a->SetEnabled(false);
  EXPECT_FALSE(a->Execute());
  EXPECT_TRUE(handler.Calls.empty()) << "a disabled action neither prepares nor executes";

  a->SetEnabled(true);
  bool ran = false;
  // An assigned OnExecute takes the place of the handler's execute step; preparation still runs,
  // so the record ends with "onprepare:SBER".
  a->OnExecute = [&](QObject*, IVekContext* c) { ran = c->GetCode() == "actTrades"; };
  EXPECT_TRUE(a->Execute());
  EXPECT_TRUE(ran);
  EXPECT_EQ(handler.Calls, (std::vector<std::string>{"prepare:actTrades", "onprepare:SBER"}));

  TVekContextAction lone;
  EXPECT_FALSE(lone.Execute()) << "no handler, no OnExecute";

  // the firing component's owners are searched first
  TRecordingHandler other;
  // Declared after its parent, so it is destroyed first and detaches itself. In the opposite order
  // the parent would delete an object that lives on the stack.
  QObject button(&other);
  handler.Calls.clear();
  // With OnExecute still set, the execution would not reach a handler at all.
  a->OnExecute = nullptr;
  a->Fire(&button);
  // The OnPrepare lambda writes into the first handler whoever does the work, so one entry here is
  // right. The prepare and execute calls went to the button's owner, which accounts for its two
  // entries.
  EXPECT_EQ(handler.Calls, std::vector<std::string>{"onprepare:SBER"});
  EXPECT_EQ(other.Calls.size(), 2u);
  // The firing component is known only while Fire runs and is cleared afterwards.
  EXPECT_EQ(a->ActionComponent(), nullptr);
}

// Parameters are copied when the context is created, so the later change to "CETS" does not reach
// it. The caption is read through the action while that lives; when the action is destroyed, the
// context keeps the last values.
TEST_F(ActionFixture, ContextCopiesParamsAndOutlivesAction) {
  IRef<IVekContext> c;
  {
    TVekContextAction a;
    a.SetName("actQuotes");
    a.SetCaption("&Quotes...");
    a.Market = mktCurrency;
    a.SetHelpContext(77);
    a.Params().Add("BOARD", Variant("TQBR"));
    c = a.CreateContext();
    a.Params().Put("BOARD", Variant("CETS"));
    EXPECT_EQ(c->GetParams()->Get("BOARD").AsString(), "TQBR");
    a.SetCaption("Other");
    EXPECT_EQ(c->GetCaption(), "Other") << "read from the action while it lives";
    // This is the caption in force when the action dies. The context then returns its display
    // form, "Quotes", without the ampersand and the dots.
    a.SetCaption("&Quotes...");
  }
  EXPECT_EQ(c->GetCaption(), "Quotes");
  EXPECT_EQ(c->GetCode(), "actQuotes");
  EXPECT_EQ(c->GetMarket(), mktCurrency);
  EXPECT_EQ(c->GetHelpContext(), 77);
}

TEST_F(ActionFixture, FindContextActionIgnoresCase) {
  QObject module;
  auto* simple = new TVekSimpleAction(&module);
  simple->SetName("actExport");
  // A child that is not an action; the search has to step over it.
  new QObject(&module);
  EXPECT_EQ(FindContextAction(&module, "ACTEXPORT"), simple);
  EXPECT_EQ(FindContextAction(&module, "actImport"), nullptr);
  EXPECT_EQ(FindContextAction(nullptr, "actExport"), nullptr);
}

// A window owning an enabler and an action, as a table window does.
struct EnablerFixture : ActionFixture {
  // Members are destroyed in reverse order, so the browser goes before the store, and the enabler
  // and action it owns go before the table they look at.
  TVekStore store{"EnablerStore"};
  TVekTable* table = nullptr;
  std::unique_ptr<TFakeBrowser> browser;
  TVekActionEnabler* enabler = nullptr;
  TVekContextAction* action = nullptr;
  std::vector<TVekRecord*> rows;
  void SetUp() override {
    table = new TVekTable("Trades");
    store.AddTable(table);
    table->Columns()->Add("Qty", dtInt32);
    // The tests pick rows by position: rows[0] has Qty 1, rows[1] 5, rows[2] 10 and rows[3] 50.
    // The pointers are valid as long as the table and its records are.
    for (int q : {1, 5, 10, 50}) rows.push_back(table->Insert({q}));
    browser = std::make_unique<TFakeBrowser>("actTrades", table);
    enabler = new TVekActionEnabler(browser.get());
    action = new TVekContextAction(browser.get());
    action->SetActivator(enabler);
  }
  TVekEnablerItem* Item(std::initializer_list<const char*> sources) {
    TVekEnablerItem* i = enabler->Items().Add();
    for (auto s : sources) i->Sources().Add(s);
    return i;
  }
};

// Items are tried in order and the index of the first that holds goes into Enabler. The browser is
// "actTrades", so item 0 fails and item 1 holds, ignoring case; -1 means that none did.
TEST_F(EnablerFixture, FirstHoldingItemIsRecordedAndOnUpdateRunsLast) {
  Item({"actQuotes"});
  Item({"ACTTRADES", "actOrders"});
  action->Update();
  EXPECT_TRUE(action->Enabled());
  EXPECT_EQ(action->Enabler, 1);
  // The action's OnUpdate runs after the enabler has decided, so it can switch the action off
  // while Enabler still names item 1.
  action->TVekCustomAction::OnUpdate = [&](QObject*) { action->SetEnabled(false); };
  action->Update();
  EXPECT_FALSE(action->Enabled()) << "the action's own OnUpdate has the last word";
  EXPECT_EQ(action->Enabler, 1);
  action->TVekCustomAction::OnUpdate = nullptr;
  enabler->Items().Items(1)->Sources().Clear();
  // Clearing alone would not do: an item without Sources holds for any browser. A name that does
  // not match makes it fail.
  enabler->Items().Items(1)->Sources().Add("actOther");
  action->Update();
  EXPECT_FALSE(action->Enabled());
  EXPECT_EQ(action->Enabler, -1);
}

TEST_F(EnablerFixture, NoSourcesHoldsUnlessOnCheckSays) {
  TVekEnablerItem* i = Item({});
  i->Methods = 1; // not asked without Sources
  action->Update();
  EXPECT_TRUE(action->Enabled());
  EXPECT_EQ(action->Enabler, 0);
  // OnCheck gets the answer so far by reference and may overturn it.
  i->OnCheck = [](void*, TVekContextAction*, bool& e) { e = false; };
  action->Update();
  EXPECT_FALSE(action->Enabled());
  i->OnCheck = nullptr;
  // The enabler's own check also receives the answer so far. The item holds, so e arrives as true
  // and the flip disables the action; had it arrived as false, the action would end up enabled.
  enabler->OnCheck = [](void*, TVekContextAction*, bool& e) { e = !e; };
  action->Update();
  EXPECT_FALSE(action->Enabled());
}

// The masks of the item and the browser must share a bit: 0110 and 1001 have none, while 0110 and
// 0100 share one.
TEST_F(EnablerFixture, MethodsNeedACommonBit) {
  TVekEnablerItem* i = Item({"actTrades"});
  i->Methods = 0b0110;
  browser->Methods = 0b1001;
  action->Update();
  EXPECT_FALSE(action->Enabled());
  browser->Methods = 0b0100;
  action->Update();
  EXPECT_TRUE(action->Enabled());
}

TEST_F(EnablerFixture, WithoutDisplayNothingHolds) {
  // This enabler has no owner, so there is no browser to compare the item's Sources with and the
  // item cannot hold.
  TVekActionEnabler lone;
  TVekContextAction a;
  a.SetActivator(&lone);
  TVekEnablerItem* i = lone.Items().Add();
  i->Sources().Add("actTrades");
  a.Update();
  EXPECT_FALSE(a.Enabled());
}

TEST_F(EnablerFixture, RecordOptionsBySelection) {
  TVekEnablerItem* i = Item({"actTrades"});
  // aoCurrentRecord asks just for a current row and ignores the selection. aoSingleRecord accepts
  // an empty selection or the current row selected alone. aoMultiRecords accepts any number, but a
  // selection that is not empty must include the current row. Without a current row no option
  // holds.
  struct { TActivatorOption option; int selected; bool focusedSelected; bool current; bool want; } cases[] = {
      {aoCurrentRecord, 0, false, false, false}, {aoCurrentRecord, 0, false, true, true},
      {aoCurrentRecord, 3, false, true, true},   {aoSingleRecord, 0, false, true, true},
      {aoSingleRecord, 1, true, true, true},     {aoSingleRecord, 1, false, true, false},
      {aoSingleRecord, 3, true, true, false},    {aoMultiRecords, 0, false, true, true},
      {aoMultiRecords, 1, true, true, true},     {aoMultiRecords, 3, true, true, true},
      {aoMultiRecords, 3, false, true, false},   {aoMultiRecords, 3, true, false, false}};
  for (auto& c : cases) {
    i->Options = TActivatorOptions{c.option};
    browser->Selection.Clear();
    browser->Current = c.current ? rows[0] : nullptr;
    int added = 0;
    if (c.focusedSelected) {
      browser->Selection.Append(rows[0]);
      ++added;
    }
    // Fills up from rows[1], so rows[0], the current row, is in the selection only when
    // focusedSelected put it there. With four rows, three selected is the most this loop can
    // supply without it.
    for (int r = 1; added < c.selected; ++r, ++added) browser->Selection.Append(rows[r]);
    action->Update();
    EXPECT_EQ(action->Enabled(), c.want) << int(c.option) << " with " << c.selected << " selected";
  }
  // The last case left three rows in Selection, which aoSingleRecord would refuse. With
  // HasSelection off they are not looked at, and the current row is enough.
  browser->HasSelection = false;
  i->Options = TActivatorOptions{aoSingleRecord};
  browser->Current = rows[0];
  action->Update();
  EXPECT_TRUE(action->Enabled()) << "no selection at all counts as empty";
}

TEST_F(EnablerFixture, FiltersTestCurrentOrSelectedRows) {
  TVekEnablerItem* i = Item({"actTrades"});
  i->Filters().SetEnabled(true);
  TVekParam* p = i->Filters().Add("Qty", Variant(5));
  p->SetRelation(prGE);
  browser->Current = rows[0]; // Qty 1
  action->Update();
  EXPECT_FALSE(action->Enabled());
  browser->Current = rows[2];
  action->Update();
  EXPECT_TRUE(action->Enabled());
  // The filter is compiled when an update first needs it and then kept, one for each table.
  EXPECT_EQ(i->Matchers().Count(), 1);

  i->Options = TActivatorOptions{aoMultiRecords};
  browser->Selection.Append(rows[2]);
  browser->Selection.Append(rows[3]);
  action->Update();
  EXPECT_TRUE(action->Enabled());
  // Its Qty of 1 fails the rule "at least 5", although the other two selected rows pass.
  browser->Selection.Append(rows[0]);
  action->Update();
  EXPECT_FALSE(action->Enabled()) << "every selected row must match";
  // the cached answer follows a row change
  rows[0]->Edit();
  // Column 0 is Qty. With 7 in it the selected rows hold 10, 50 and 7, so all pass and a
  // remembered refusal would be wrong.
  rows[0]->SetValueI(0, Variant(7));
  rows[0]->Post();
  action->Update();
  EXPECT_TRUE(action->Enabled());
  // and a swap of one selected row for another of the same count
  browser->Selection.Remove(rows[3]);
  browser->Selection.Append(rows[1]); // Qty 5 still matches
  action->Update();
  EXPECT_TRUE(action->Enabled());
  // a change of Filters drops the compiled filter
  p->SetValue(Variant(8));
  EXPECT_EQ(i->Matchers().Count(), 0);
  action->Update();
  EXPECT_FALSE(action->Enabled());
}

// The selection read afresh on each update, also within one update pass: a selected row swapped for
// one that fails the rule disables the action at the next update (as an execute runs it).
TEST_F(EnablerFixture, SelectionChangedWithinOnePassIsSeen) {
  TVekEnablerItem* i = Item({"actTrades"});
  i->Filters().SetEnabled(true);
  i->Filters().Add("Qty", Variant(5))->SetRelation(prGE);
  i->Options = TActivatorOptions{aoMultiRecords};
  // rows[2] stays both current and selected throughout, so the aoMultiRecords rule keeps holding
  // and the filter on the swapped row alone decides.
  browser->Current = rows[2];
  browser->Selection.Append(rows[2]);
  browser->Selection.Append(rows[3]);
  TVekActionUpdater::Instance().UpdateActions(); // a pass begins
  action->Update();
  EXPECT_TRUE(action->Enabled());
  browser->Selection.Remove(rows[3]);
  browser->Selection.Append(rows[0]); // Qty 1, same count
  action->Update();
  EXPECT_FALSE(action->Enabled()) << "an answer for the selection before the swap";
  browser->Selection.Remove(rows[0]);
  browser->Selection.Append(rows[3]);
  action->Update();
  EXPECT_TRUE(action->Enabled());
}

TEST_F(EnablerFixture, FilterThatFailsStaysDisabledAndLogsOnce) {
  std::vector<std::string> log;
  // The hook is shared by all enablers, and the replacement writes into a local vector. It has to
  // be put back before the test ends, or later log lines would go to a destroyed object.
  auto saved = TVekActionEnabler::LogHook();
  TVekActionEnabler::LogHook() = [&](const std::string& s) { log.push_back(s); };
  TVekEnablerItem* i = Item({"actTrades"});
  i->Filters().SetEnabled(true);
  i->Filters().Add("NoSuchColumn", Variant(1));
  browser->Current = rows[0];
  EXPECT_NO_THROW(action->Update());
  EXPECT_FALSE(action->Enabled());
  // A second update of the same broken filter must neither throw nor log again; otherwise each
  // idle pass would add a line.
  EXPECT_NO_THROW(TVekActionUpdater::Instance().UpdateActions());
  EXPECT_FALSE(action->Enabled());
  EXPECT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("NoSuchColumn"), std::string::npos) << log[0];
  // The column is still missing, but the change drops the remembered failure, so compiling is
  // tried and logged once more.
  i->Filters().Put("NoSuchColumn", Variant(2));
  action->Update();
  EXPECT_EQ(log.size(), 2u) << "one line per change of Filters";
  TVekActionEnabler::LogHook() = saved;
}

TEST_F(EnablerFixture, BrowserWithoutTableSkipsFilters) {
  browser->Context->SetTable(nullptr);
  TVekEnablerItem* i = Item({"actTrades"});
  i->Filters().SetEnabled(true);
  i->Filters().Add("Qty", Variant(5));
  // This row has Qty 1 and would fail "Qty = 5", so the enabled action shows that the condition
  // was skipped and not tested.
  browser->Current = rows[0];
  EXPECT_NO_THROW(action->Update());
  EXPECT_TRUE(action->Enabled());
}

TEST_F(EnablerFixture, DestroyedTableDropsItsFilter) {
  TVekEnablerItem* i = Item({"actTrades"});
  i->Filters().SetEnabled(true);
  i->Filters().Add("Qty", Variant(5));
  browser->Current = rows[1];
  action->Update();
  EXPECT_EQ(i->Matchers().Count(), 1);
  // The browser must let go of the table and the current row before the delete, or it would keep
  // pointers to freed objects. After it, the fixture's table and rows are dangling too and must
  // not be used.
  browser->Context->SetTable(nullptr);
  browser->Current = nullptr;
  delete table;
  // The filter disappears with its table, without waiting for an update. A later table has to get
  // a filter of its own, even one allocated at the same address.
  EXPECT_EQ(i->Matchers().Count(), 0);
  auto* other = new TVekTable("Other");
  store.AddTable(other);
  other->Columns()->Add("Qty", dtInt32);
  browser->Current = other->Insert({5});
  browser->Context->SetTable(other);
  action->Update();
  EXPECT_TRUE(action->Enabled());
  EXPECT_EQ(i->Matchers().Find(other) != nullptr, true);
}

TEST_F(EnablerFixture, ItemOutsideAnEnablerIsRefused) {
  TVekParams foreign;
  // An item may be created only inside an enabler's collection. The constructor throws, and the
  // count of 0 shows that no half-built item stays behind in the foreign one.
  EXPECT_THROW(TVekEnablerItem item(&foreign), EInvalidCast);
  EXPECT_EQ(foreign.Count(), 0);
  TVekEnablerItem* i = Item({"a", "b"});
  EXPECT_EQ(i->DisplayName(), "a,b");
  // Without Sources the name falls back to the class name.
  EXPECT_EQ(Item({})->DisplayName(), "TVekEnablerItem");
}

// The multi-action takes the first entry that is visible and enabled, then the default action, and
// then a visible but disabled entry. With none of these it has no active action, is disabled and
// refuses to execute.
TEST_F(ActionFixture, MultiActionBorrows) {
  QObject owner;
  auto* a = new TVekCustomAction(&owner);
  auto* b = new TVekCustomAction(&owner);
  auto* d = new TVekCustomAction(&owner);
  a->SetCaption("First");
  b->SetCaption("Second");
  b->SetHint("second hint");
  b->SetImageIndex(4);
  d->SetCaption("Default");
  TVekMultiAction m(&owner);
  m.SetCaption("Multi");
  m.Items().Add(a);
  m.Items().Add(b);
  m.SetDefaultAction(d);
  a->SetEnabled(false);
  m.Update();
  EXPECT_EQ(m.ActiveAction(), b);
  EXPECT_EQ(m.Caption(), "Second");
  EXPECT_EQ(m.Hint(), "second hint");
  // The image is not borrowed unless maBorrowImage is set, unlike the caption and the hint.
  EXPECT_EQ(m.ImageIndex(), -1);
  m.Options = TMultiActionOptions{maCaption, maBorrowImage};
  // The earlier update replaced the caption with "Second", so it is set again; maCaption then
  // makes the multi-action keep its own.
  m.SetCaption("Multi");
  m.Update();
  EXPECT_EQ(m.Caption(), "Multi");
  EXPECT_EQ(m.ImageIndex(), 4);
  b->SetEnabled(false);
  m.Update();
  EXPECT_EQ(m.ActiveAction(), d) << "the default action before a disabled entry";
  d->SetVisible(false);
  m.Update();
  EXPECT_EQ(m.ActiveAction(), a);
  EXPECT_FALSE(m.Enabled());
  a->SetVisible(false);
  b->SetVisible(false);
  m.Update();
  EXPECT_EQ(m.ActiveAction(), nullptr);
  EXPECT_FALSE(m.Enabled()) << "all entries and the default invisible";
  EXPECT_FALSE(m.Execute());
  // execution goes to the borrowed entry with the multi-action's component
  b->SetVisible(true);
  b->SetEnabled(true);
  QObject* seen = nullptr;
  b->OnExecute = [&](QObject* s) { seen = static_cast<TVekCustomAction*>(s)->ActionComponent(); };
  QObject button;
  m.SetActionComponent(&button);
  // The last Update found no active entry and b became usable after it, so Execute has to choose
  // the entry afresh.
  EXPECT_TRUE(m.Execute());
  EXPECT_EQ(seen, &button);
  delete d;
  // The multi-action does not own its default action and must forget it when it is deleted.
  EXPECT_EQ(m.DefaultAction(), nullptr);
}

TEST_F(ActionFixture, PropertyTablesOfStandardAndMultiActions) {
  QObject module;
  auto* target = new TVekCustomAction(&module);
  target->SetName("actPrint");
  auto* m = new TVekMultiAction(&module);
  auto props = m->Properties();
  std::vector<std::string> names;
  for (auto& p : props) names.push_back(p.Name);
  // The order is checked as well as the names: the properties common to actions come first, then
  // the two that belong to the multi-action.
  EXPECT_EQ(names, (std::vector<std::string>{"AutoCheck", "Caption", "Checked", "Enabled", "GroupIndex", "HelpContext",
                                             "HelpKeyword", "HelpType", "Hint", "ImageIndex", "ShortCut",
                                             "SecondaryShortCuts", "Visible", "Options", "DefaultAction"}));
  // One shortcut per line; a line that cannot be read is dropped without an error. 0x7B is the key
  // code of F12.
  Prop(props, "SecondaryShortCuts").Set("Ctrl+P\r\nShift+F12\r\nnonsense\r\n");
  EXPECT_EQ(m->SecondaryShortCuts, (TShortCutList{TShortCut(scCtrl | 'P'), TShortCut(scShift | 0x7B)}));
  EXPECT_EQ(Prop(props, "SecondaryShortCuts").Get(), "Ctrl+P\r\nShift+F12\r\n");
  EXPECT_TRUE(m->IsShortCut(TShortCut(scShift | 0x7B)));
  // Zero means "no shortcut" and must not match, or an action without one could fire on it.
  EXPECT_FALSE(m->IsShortCut(0));
  Prop(props, "DefaultAction").SetValue(Variant("ACTPRINT"));
  EXPECT_EQ(m->DefaultAction(), target);
  EXPECT_EQ(Prop(props, "DefaultAction").GetValue().AsString(), "actPrint");
  EXPECT_FALSE(Prop(props, "Enabled").Stored());
  Prop(props, "Enabled").SetValue(Variant(false));
  EXPECT_TRUE(Prop(props, "Enabled").Stored());
  EXPECT_FALSE(m->Enabled());
  EXPECT_FALSE(m->isEnabled()) << "the QAction follows";
}

TEST_F(ActionFixture, MenuIsTheFiringComponentAndFreedReferencesClear) {
  TRecordingHandler handler;
  auto* menu = new QMenu();
  // The menu is the context object of this connection. If it is deleted first, as at the end of
  // this test, Qt removes the connection and the menu is not deleted twice.
  QObject::connect(&handler, &QObject::destroyed, menu, [menu] { delete menu; });
  auto* a = new TVekContextAction(&handler);
  a->SetName("actNews");
  a->SetCaption("&News");
  a->SetShortCut(TShortCut(scCtrl | 'N'));
  EXPECT_EQ(a->text().toStdString(), "&News\tCtrl+N");
  EXPECT_TRUE(a->shortcut().isEmpty()) << "Qt never matches our shortcuts";
  menu->addAction(a);
  QObject* seen = nullptr;
  a->OnExecute = [&](QObject*, IVekContext*) { seen = a->ActionComponent(); };
  // The menu counts as the firing component once the action is its active one, so this has to come
  // before trigger.
  menu->setActiveAction(a);
  a->trigger();
  EXPECT_EQ(seen, menu);
  a->OnExecute = [](QObject*, IVekContext*) { throw Exception("no window"); };
  std::string error;
  auto saved = TVekCustomAction::ErrorHandler();
  // An exception must not travel out through Qt's signal dispatch, so trigger hands it to this
  // handler. The handler is shared and writes to a local string, so the saved one is put back
  // below.
  TVekCustomAction::ErrorHandler() = [&](TVekCustomAction*, const Exception& e) { error = e.Message; };
  EXPECT_NO_THROW(a->trigger());
  EXPECT_EQ(error, "no window");
  TVekCustomAction::ErrorHandler() = saved;

  auto* enabler = new TVekActionEnabler();
  a->SetActivator(enabler);
  delete enabler;
  EXPECT_EQ(a->Activator(), nullptr);
  delete menu;
}

TEST_F(ActionFixture, UpdatePassRunsWhenTheLoopIdles) {
  TVekCustomAction a;
  int updates = 0;
  a.OnUpdate = [&](QObject*) { ++updates; };
  TVekActionUpdater::Instance().UpdateActions();
  EXPECT_EQ(updates, 1);
  // the loop blocks at least once within half a second; passes stay at most every 100 ms
  updates = 0;
  QEventLoop loop;
  QTimer::singleShot(450, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_GE(updates, 1);
  // Over 450 ms with at least 100 ms between passes there is room for about five, at 0, 100, 200,
  // 300 and 400; the limit of 6 leaves one to spare.
  EXPECT_LE(updates, 6);
}

} // namespace
