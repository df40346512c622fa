/*
 * Checks how a tree of market entities becomes the buttons and nested menus of a QToolBar, and
 * what clearing the bar undoes. The fixture builds a small tree under root, passes it with six
 * stub actions to PopulateMarketsToolbar, and reads the result back through object names.
 * Triggering a generated item runs one of the stubs, which notes its own name in ran and the item
 * that started it in component.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QPointer>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include "platform/vcl/OffscreenHarness.h"
#include "terminal/shell/ngMarketsToolbar.h"
#include "terminal/sources/ngMarketsTree.h"

namespace {

class MarketsToolbar : public ::testing::Test {
protected:
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  void SetUp() override {
    for (const char* name : {"Secs", "AllTrades", "HistByDate", "Listing", "AllTurnover", "News"}) {
      // The bar is only the parent, which settles who deletes the action. It does not put the
      // action on the bar, so TopNames lists just what was added to it.
      auto* a = new QAction(name, &bar);
      a->setObjectName(name);
      QObject::connect(a, &QAction::triggered, a, [this, a] {
        ran.push_back(a->objectName().toStdString());
        component = a->property("ActionComponent").value<QObject*>();
      });
      actions[name] = a;
    }
    acts.Secs = actions["Secs"];
    acts.AllTrades = actions["AllTrades"];
    acts.HistByDate = actions["HistByDate"];
    acts.Listing = actions["Listing"];
    acts.AllTurnover = actions["AllTurnover"];
    acts.News = actions["News"];
  }
  TMarketEntity* Engine(const char* name, int resId, const char* title = nullptr) {
    return root.AddChild(resId, resId, name, title ? title : name, 0, true, false);
  }
  // A market with groups of one board each; traded says which boards trade.
  TMarketEntity* Market(TMarketEntity* engine, int resId, const std::string& title, std::vector<bool> traded,
                        TIgnoreActions ignore = 0) {
    TMarketEntity* m = engine->AddChild(resId, resId, "m" + std::to_string(resId), title, ignore, true, false);
    int n = 0;
    for (bool t : traded) {
      ++n;
      // The second number becomes the ResId that item names end in: group 2 of market 12 gets 12 *
      // 10 + 2 = 122, hence tbxi_grp122. With eleven groups in a market the numbers would run into
      // the next one's, as 11 * 10 + 11 is also group 1 of market 12.
      TMarketEntity* g = m->AddChild(n, resId * 10 + n, "g", "Group " + std::to_string(n), 0, true, n == 1);
      g->AddChild(0, 0, "B" + std::to_string(n), "Board", 0, t, false);
    }
    return m;
  }
  std::vector<std::string> TopNames() {
    std::vector<std::string> names;
    for (QAction* a : bar.actions()) names.push_back(a->objectName().toStdString());
    return names;
  }
  // Searches the menus below the bar as well, and gives null for an unknown name, which most
  // callers dereference at once.
  QAction* Find(const char* name) { return bar.findChild<QAction*>(name); }
  std::vector<std::string> MenuNames(QAction* item) {
    std::vector<std::string> names;
    for (QAction* a : item->menu()->actions()) names.push_back(a->isSeparator() ? "-" : a->objectName().toStdString());
    return names;
  }

  QToolBar bar;
  TMarketEntity root{etRoot, nullptr};
  std::map<std::string, QAction*> actions;
  TMarketsToolbarActions acts;
  std::vector<std::string> ran;
  QObject* component = nullptr;
};

TEST_F(MarketsToolbar, EnginesInComparerOrderWithAnUnlistedOneLast) {
  // Added as 4, 9, 1, 3 and expected back as 1, 3, 4, 9, so insertion order cannot pass by chance.
  for (auto [name, id] : std::vector<std::pair<const char*, int>>{{"futures", 4}, {"otc", 9}, {"stock", 1}, {"currency", 3}}) {
    TMarketEntity* e = Engine(name, id);
    Market(e, id * 100 + 1, "A", {true});
    Market(e, id * 100 + 2, "B", {true});
  }
  PopulateMarketsToolbar(&bar, &root, acts, qbtVorna);
  EXPECT_EQ(TopNames(), (std::vector<std::string>{"tbxi_eng1", "tbxi_eng3", "tbxi_eng4", "tbxi_eng9", "miTurnover", "miNews"}));
  EXPECT_EQ(Find("tbxi_eng9")->property("ImageIndex").toInt(), 10);
  EXPECT_EQ(EngineImageIndex("nowhere"), -1);
  EXPECT_TRUE(bar.isVisibleTo(nullptr) || !bar.isHidden());
  // Children 1 and 3 are otc and currency as inserted; a result of 1 sorts otc behind currency.
  EXPECT_EQ(TEnginesComparer::Compare(root.GetChildNode(1), root.GetChildNode(3)), 1);
  EXPECT_EQ(TEnginesComparer::Compare(root.GetChildNode(1), root.GetChildNode(1)), 0);
}

TEST_F(MarketsToolbar, MarketShapes) {
  TMarketEntity* e = Engine("stock", 1, "Stock & Bonds");
  Market(e, 11, "One group", {true});
  // The third group's only board does not trade, so the menu is expected to stop at tbxi_grp122.
  Market(e, 12, "Two groups", {true, true, false});
  Market(e, 13, "Closed", {false});
  Market(e, 14, "No trades", {true}, IgnoreBit(iaNoTrades) | IgnoreBit(iaNoListing));
  actions["News"]->setVisible(false);
  PopulateMarketsToolbar(&bar, &root, acts, qbtVorna);
  EXPECT_EQ(TopNames(), (std::vector<std::string>{"tbxi_eng1", "miTurnover"}));
  QAction* engine = Find("tbxi_eng1");
  // Qt reads a single ampersand in an action's text as a shortcut mark, so the title's own one has
  // to be doubled.
  EXPECT_EQ(engine->text().toStdString(), "Stock && Bonds");
  EXPECT_EQ(MenuNames(engine), (std::vector<std::string>{"tbxi_mkt11", "tbxi_mkt12", "tbxi_mkt13", "tbxi_mkt14"}));
  // A market with one group skips the group level and holds the actions itself.
  EXPECT_EQ(MenuNames(Find("tbxi_mkt11")),
            (std::vector<std::string>{"tbxi_mkt11_Secs", "tbxi_mkt11_AllTrades", "-", "tbxi_mkt11_HistByDate", "tbxi_mkt11_Listing"}));
  EXPECT_TRUE(Find("tbxi_mkt11_Secs")->font().bold());
  EXPECT_EQ(MenuNames(Find("tbxi_mkt12")), (std::vector<std::string>{"tbxi_grp121", "tbxi_grp122"}));
  EXPECT_EQ(MenuNames(Find("tbxi_grp122")).front(), "tbxi_grp122_Secs");
  // A market without a trading board stays listed but cannot be opened.
  EXPECT_FALSE(Find("tbxi_mkt13")->isEnabled());
  EXPECT_EQ(MenuNames(Find("tbxi_mkt14")), (std::vector<std::string>{"tbxi_mkt14_Secs", "-", "tbxi_mkt14_HistByDate"}));
  // an item passes itself, carrying its node, to its action
  Find("tbxi_grp122_Secs")->trigger();
  EXPECT_EQ(ran, std::vector<std::string>{"Secs"});
  ASSERT_TRUE(ComponentNode(component));
  // The node is the group's, 122, not that of its market, 12.
  EXPECT_EQ(ComponentNode(component)->ResId, 122);
}

TEST_F(MarketsToolbar, OneEngineEitherEdition) {
  TMarketEntity* e = Engine("stock", 1);
  Market(e, 11, "Shares", {true});
  PopulateMarketsToolbar(&bar, &root, acts, qbtVorna);
  EXPECT_EQ(TopNames().front(), "tbxi_eng1");
  // the single market with its single group fills the engine item, a split button running Secs
  EXPECT_EQ(ComponentNode(Find("tbxi_eng1"))->EType, etBoards);
  auto* button = qobject_cast<QToolButton*>(bar.widgetForAction(Find("tbxi_eng1")));
  ASSERT_TRUE(button);
  // In this mode a click runs the default action and only the arrow opens the menu.
  EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);
  button->defaultAction()->trigger();
  EXPECT_EQ(ran, std::vector<std::string>{"Secs"});
  ClearMarketsToolbar(&bar);
  EXPECT_TRUE(bar.actions().isEmpty());
  EXPECT_TRUE(bar.isHidden());
  PopulateMarketsToolbar(&bar, &root, acts, qbtRuvo);
  EXPECT_EQ(TopNames().front(), "tbxi_mkt11");
}

TEST_F(MarketsToolbar, NoTreeLeavesTheToolbarAlone) {
  bar.addAction("keep");
  PopulateMarketsToolbar(&bar, nullptr, acts, qbtVorna);
  // The count of one also shows that no turnover or news item was added.
  EXPECT_EQ(bar.actions().size(), 1);
}

TEST_F(MarketsToolbar, ClearingKeepsTheBarsOwnToggleAction) {
  // a second session's clearing hid the bar through its toggle action deleted by the first
  Market(Engine("stock", 1), 11, "Shares", {true});
  // A QPointer turns null when its object is destroyed, so the test can ask about the action
  // without touching freed memory.
  QPointer<QAction> toggle = bar.toggleViewAction();
  PopulateMarketsToolbar(&bar, &root, acts, qbtVorna);
  ClearMarketsToolbar(&bar);
  // Objects given to deleteLater go only when this event is delivered, and no event loop runs here
  // to do it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(toggle.isNull());
  // Shown again so that the second clearing has something to hide.
  bar.show();
  ClearMarketsToolbar(&bar);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(toggle.isNull());
  EXPECT_FALSE(bar.toggleViewAction()->isChecked());
  EXPECT_TRUE(bar.actions().isEmpty());
}

} // namespace
