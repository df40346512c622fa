/*
 * Checks the helpers that decide whether a menu has anything to offer. UpdateSubMenu walks down a
 * menu, lets the MenuActionUpdate hook refresh the commands and then shows or hides submenu items
 * by what is left; the counting functions look at the present state. The hook is global, so the
 * test that sets it clears it again.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "base/wdMenuUtils.h"
#include "controls/forms/tests/FormsTestUtil.h"

namespace {

TEST(MenuUtils, SeparatorsOnlySubmenuBecomesInvisible) {
  InitFormsTestApp();
  QMenu root, sub;
  sub.addSeparator();
  sub.addSeparator();
  QAction* hidden = sub.addAction("hidden");
  hidden->setVisible(false);
  QAction* subItem = root.addMenu(&sub);
  root.addSeparator();
  QAction* rootItem = root.menuAction();
  EXPECT_FALSE(UpdateSubMenu(subItem));
  EXPECT_FALSE(subItem->isVisible());
  // Root now holds a submenu item that was just hidden and a separator, and neither counts.
  EXPECT_FALSE(UpdateSubMenu(rootItem));

  // The update hook runs on the commands, last to first, before they count.
  std::vector<QString> order;
  MenuActionUpdate() = [&order](QAction* a) {
    order.push_back(a->text());
    if (a->text() == "hidden") a->setVisible(true);
  };
  sub.addAction("last");
  EXPECT_TRUE(UpdateSubMenu(rootItem));
  EXPECT_TRUE(subItem->isVisible());
  // The hook sees the two commands but neither the separators nor the submenu's own item. It makes
  // "hidden" visible before the count, so the submenu comes back.
  EXPECT_EQ(order, std::vector<QString>({"last", "hidden"}));
  // The hook refers to the local vector order and must not outlive it.
  MenuActionUpdate() = nullptr;
}

TEST(MenuUtils, CountsAndActiveItemByIndex) {
  InitFormsTestApp();
  QMenu menu;
  QAction* a = menu.addAction("a");
  QAction* b = menu.addAction("b");
  QAction* c = menu.addAction("c");
  menu.addSeparator();
  a->setVisible(false);
  QAction* item = menu.menuAction();
  EXPECT_EQ(CountVisibleItems(item), 3); // b, c and the separator
  EXPECT_EQ(CountActiveItems(item), 2);
  EXPECT_EQ(CountActiveItems(nullptr), 0);
  // The index counts active items alone: a is hidden, so 0 is b. Anything outside 0 to 1 gives
  // null.
  EXPECT_EQ(ActiveItemByIndex(item, 0), b);
  EXPECT_EQ(ActiveItemByIndex(item, 1), c);
  EXPECT_EQ(ActiveItemByIndex(item, 2), nullptr);
  EXPECT_EQ(ActiveItemByIndex(item, -1), nullptr);
  EXPECT_FALSE(IsItemActive(a));

  QMenu empty;
  QAction* emptyItem = menu.addMenu(&empty);
  EXPECT_FALSE(IsItemActive(emptyItem)); // a submenu with nothing active under it
  empty.addAction("x");
  EXPECT_TRUE(IsItemActive(emptyItem));
  // b, c and the submenu item, which became active with its first command.
  EXPECT_EQ(CountActiveItems(item), 3);
}

} // namespace
