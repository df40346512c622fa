/*
 * Checks the helpers that switch a whole panel on or off, select a combo box item by its text, and
 * fit drop-down and scroll widths to the longest item. The widgets get small fixed sizes, so the
 * long texts are sure to exceed them.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include "platform/vcl/OffscreenHarness.h"
#include "terminal/foundation/wdControls.h"

TEST(wdControls, EnableRecursivelyAndComboHelpers) {
  InitOffscreenApplication();
  QWidget panel;
  auto* inner = new QWidget(&panel);
  auto* edit = new QLineEdit(inner);
  EnableControl(&panel, false);
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_FALSE(inner->isEnabled());
  EnableControl(&panel, true);
  EXPECT_TRUE(edit->isEnabled());

  QComboBox combo;
  combo.addItems({"SECS", "secs", "A very long board name that does not fit into the box"});
  combo.resize(60, 20);
  // The match respects case: "secs" skips "SECS" at index 0 and selects index 1. A missing text
  // clears the selection.
  SetupComboIndex(&combo, "secs");
  EXPECT_EQ(1, combo.currentIndex());
  SetupComboIndex(&combo, "Missing");
  EXPECT_EQ(-1, combo.currentIndex());
  UpdateComboboxDropWidth(&combo);
  EXPECT_GT(combo.view()->minimumWidth(), 60);

  QListWidget list;
  list.resize(80, 80);
  list.addItem("short");
  list.show();
  UpdateListboxScrollWidth(&list);
  EXPECT_EQ(Qt::ScrollBarAlwaysOff, list.horizontalScrollBarPolicy());
  list.addItem("A very long list line that needs horizontal scrolling room");
  // The scroll bar policy is worked out inside the call, so the helper has to run again after the
  // items change.
  UpdateListboxScrollWidth(&list);
  EXPECT_EQ(Qt::ScrollBarAsNeeded, list.horizontalScrollBarPolicy());
}
