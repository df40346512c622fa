/*
 * Checks that UpdateScaleMenu fills a menu with ten step items once, then only changes which are
 * visible and checked, and hides the whole submenu when fewer than two steps are allowed. One menu
 * goes through all the calls, so each block starts from the state the previous one left.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "platform/vcl/OffscreenHarness.h"
#include "terminal/charts/wdBaseChartFrame.ScaleMenu.h"

namespace {

TEST(BaseChartScaleMenu, ItemsVisibilityAndClicks) {
  InitOffscreenApplication();
  QMenu menu("Interval");
  std::vector<TTimeStep> clicked;
  auto update = [&](TTimeSteps allowed, TTimeStep current) {
    UpdateScaleMenu(menu, allowed, current, [&](TTimeStep s) { clicked.push_back(s); });
  };
  update(AllTimeSteps, tsH01);
  ASSERT_EQ(menu.actions().size(), 10);
  EXPECT_EQ(menu.actions()[0]->text(), "1 Minute");
  EXPECT_EQ(menu.actions()[0]->objectName(), "M1");
  EXPECT_EQ(menu.actions()[9]->text(), "Month");
  EXPECT_EQ(menu.actions()[9]->objectName(), "MN");
  EXPECT_TRUE(menu.actions()[5]->isChecked());
  EXPECT_FALSE(menu.actions()[4]->isChecked());
  EXPECT_TRUE(menu.menuAction()->isVisible());

  update(TimeStepBit(tsH01) | TimeStepBit(tsD01), tsD01); // built once, narrowed
  ASSERT_EQ(menu.actions().size(), 10);
  EXPECT_FALSE(menu.actions()[0]->isVisible());
  EXPECT_TRUE(menu.actions()[7]->isVisible() && menu.actions()[7]->isChecked());
  EXPECT_TRUE(menu.menuAction()->isVisible());
  menu.actions()[5]->trigger();
  // Exactly one entry after two updates shows that the second update did not connect a second
  // handler to the item.
  EXPECT_EQ(clicked, std::vector<TTimeStep>{tsH01});

  update(TimeStepBit(tsD01), tsD01); // one step: the submenu hides
  EXPECT_FALSE(menu.menuAction()->isVisible());
  update(0, tsD01);
  EXPECT_FALSE(menu.menuAction()->isVisible());
}

} // namespace
