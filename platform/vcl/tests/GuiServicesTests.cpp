/*
 * Checks the process-wide GUI services: metrics, themes flag, monitors, cursors and owner lists.
 * Metrics and monitors are tested both with the built-in source and with a provider that supplies
 * made-up values, so the expected numbers don't depend on the machine. As the state outlives a
 * test, the fixture puts the providers and the screen cursor back after each one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include "platform/vcl/OffscreenHarness.h"
#include "platform/vcl/OwnerList.h"
#include "platform/vcl/ScreenCursor.h"
#include "platform/vcl/Screens.h"
#include "platform/vcl/SystemMetrics.h"

namespace {

class GuiServices : public ::testing::Test {
protected:
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  // Empty functions bring back the built-in sources. This also runs when an ASSERT ends a test
  // early.
  void TearDown() override {
    SetSystemMetricsProvider({});
    SetScreenProvider({});
    SetScreenCursor(crDefault);
  }
};

// At 1.25 the cases cover each way of rounding: 15 gives 18.75, so 19; 17 gives 21.25, so 21; and
// 2 gives the tie 2.5, which goes to the even 2. The unknown index stays 0 at every ratio.
TEST_F(GuiServices, MetricsAt96DpiAndScaled) {
  struct Case {
    int Index, At1, At2, At125;
  } cases[] = {
      {SM_CXVSCROLL, 17, 34, 21},   {SM_CYHSCROLL, 17, 34, 21},
      {SM_CYSMCAPTION, 17, 34, 21}, {SM_CYSMSIZE, 15, 30, 19},
      {SM_CXSMICON, 16, 32, 20},    {SM_CYFRAME, 4, 8, 5},
      {SM_CXBORDER, 1, 2, 1},       {SM_CXEDGE, 2, 4, 2},
      {SM_CXDRAG, 4, 8, 5},         {9999, 0, 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Index);
    EXPECT_EQ(GetSystemMetricsForDpr(c.Index, 1.0), c.At1);
    EXPECT_EQ(GetSystemMetricsForDpr(c.Index, 2.0), c.At2);
    EXPECT_EQ(GetSystemMetricsForDpr(c.Index, 1.25), c.At125);
  }
  EXPECT_EQ(GetSystemMetrics(SM_CYHSCROLL), 17); // offscreen: ratio 1
}

TEST_F(GuiServices, MetricsProviderReplacesTheTable) {
  // The provider's answer is used as it is, without scaling or a look at the table.
  SetSystemMetricsProvider([](int index, double) { return index == SM_CYSMCAPTION ? 30 : 1; });
  EXPECT_EQ(GetSystemMetrics(SM_CYSMCAPTION), 30);
  EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 1);
  SetSystemMetricsProvider({});
  EXPECT_EQ(GetSystemMetrics(SM_CYSMCAPTION), 17);
}

TEST_F(GuiServices, ThemesFlag) {
  EXPECT_TRUE(ThemeServicesEnabled());
  SetThemeServicesEnabled(false);
  EXPECT_FALSE(ThemeServicesEnabled());
  // TearDown does not touch this flag, so the test turns it back on itself.
  SetThemeServicesEnabled(true);
}

TEST_F(GuiServices, OffscreenHasOneScreen) {
  auto list = Monitors();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].Primary);
  QRect g = QGuiApplication::primaryScreen()->geometry(); // Qt 6.4's offscreen screen is 800x800
  EXPECT_EQ(list[0].BoundsRect, Bounds(g.x(), g.y(), g.width(), g.height()));
  EXPECT_EQ(list[0].BoundsRect.Width(), 800);
  EXPECT_EQ(WorkAreaRect(), list[0].WorkareaRect);
}

TEST_F(GuiServices, ReplacedScreensAndPlacement) {
  // Two screens side by side: the first keeps a 40-pixel strip at the bottom out of its work area,
  // the second a 30-pixel strip at the top.
  SetScreenProvider([] {
    return std::vector<TMonitorInfo>{{{0, 0, 1000, 800}, {0, 0, 1000, 760}, true, 1.0},
                                     {{1000, 0, 1800, 600}, {1000, 30, 1800, 600}, false, 2.0}};
  });
  EXPECT_EQ(WorkAreaRect(), Rect(0, 0, 1000, 760));
  // The desktop is the box around both screens, so it is 800 high although the second screen is
  // only 600.
  EXPECT_EQ(DesktopRect(), Rect(0, 0, 1800, 800));
  EXPECT_FALSE(MonitorFromPoint({1500, 10}).Primary);
  EXPECT_FALSE(MonitorFromPoint({5000, 10}).Primary);            // nearest
  // The rectangle has 100 columns on the first screen and 50 on the second.
  EXPECT_TRUE(MonitorFromRect(Rect(900, 0, 1050, 100)).Primary); // larger share
  // A rectangle is moved just far enough to fit and keeps its size unless it is larger than the
  // work area. The second case is 40 too low, so its top goes from 700 to 660.
  struct Case {
    TRect In, Out;
  } cases[] = {
      {Rect(100, 100, 300, 200), Rect(100, 100, 300, 200)},   // inside stays
      {Rect(900, 700, 1000, 800), Rect(900, 660, 1000, 760)}, // below the work area: up
      {Rect(-50, -20, 50, 80), Rect(0, 0, 100, 100)},         // left of and above
      {Rect(1100, 0, 1300, 100), Rect(1100, 30, 1300, 130)},  // second screen's panel
      {Rect(0, 0, 1200, 900), Rect(0, 0, 1000, 760)},         // too large: shrunk
  };
  for (auto& c : cases)
    EXPECT_EQ(FitIntoWorkArea(c.In), c.Out);
}

// The default cursor, an unknown number and a number whose registration was removed all give the
// arrow.
TEST_F(GuiServices, CursorNumbers) {
  struct Case {
    TCursor Number;
    Qt::CursorShape Shape;
  } cases[] = {{crDrag, Qt::DragMoveCursor}, {crNoDrop, Qt::ForbiddenCursor},
               {crHSplit, Qt::SplitHCursor}, {crMultiDrag, Qt::DragCopyCursor},
               {crAppStart, Qt::BusyCursor}, {crHandPoint, Qt::PointingHandCursor},
               {crDefault, Qt::ArrowCursor}, {12345, Qt::ArrowCursor}};
  for (auto& c : cases)
    EXPECT_EQ(CursorFor(c.Number).shape(), c.Shape) << c.Number;
  RegisterCursor(200, QCursor(Qt::SizeAllCursor));
  EXPECT_TRUE(IsCursorRegistered(200));
  EXPECT_EQ(CursorFor(200).shape(), Qt::SizeAllCursor);
  UnregisterCursor(200);
  EXPECT_EQ(CursorFor(200).shape(), Qt::ArrowCursor);
}

// Qt keeps override cursors on a stack. Changing or repeating the cursor must replace the one
// entry, or a single return to crDefault would leave older ones behind.
TEST_F(GuiServices, ScreenCursorHoldsOneOverrideEntry) {
  ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
  SetScreenCursor(crHourGlass);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  SetScreenCursor(crDrag);
  SetScreenCursor(crDrag);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::DragMoveCursor);
  EXPECT_EQ(ScreenCursor(), crDrag);
  SetScreenCursor(crDefault);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr); // one restore empties the stack
  SetScreenCursor(crDefault);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(GuiServices, OwnerListFreesForgetsAndNotifies) {
  std::vector<QObject*> notified;
  QPointer<QObject> a = new QObject, b = new QObject;
  a->setObjectName("Alpha");
  QObject watched;
  {
    TOwnerList owner;
    owner.OnFreeNotification = [&](QObject* o) { notified.push_back(o); };
    owner.Insert(a);
    owner.Insert(b);
    // Inserting the same object twice has no effect; the count stays at 2.
    owner.Insert(a);
    EXPECT_EQ(owner.Count(), 2);
    // The lookup ignores case: the object's name is "Alpha".
    EXPECT_EQ(owner.FindComponent("alpha"), a.data());
    EXPECT_EQ(owner.FindComponent("beta"), nullptr);
    // The QPointer turns null on deletion, so the raw address is kept for the comparison.
    QObject* braw = b.data();
    delete b.data(); // freed elsewhere: leaves the list, notified
    EXPECT_EQ(owner.Count(), 1);
    ASSERT_EQ(notified.size(), 1u);
    EXPECT_EQ(notified[0], braw);

    auto* other = new QObject;
    // Reports the deletion of an object that the list does not own.
    owner.FreeNotification(other);
    delete other;
    EXPECT_EQ(notified.size(), 2u);

    owner.FreeNotification(&watched);
    // After this the owner no longer watches the object, which outlives it.
    owner.RemoveFreeNotification(&watched);
  }
  EXPECT_TRUE(a.isNull());        // the owner freed it
  EXPECT_EQ(notified.size(), 2u); // nothing reported while the owner goes
}

TEST_F(GuiServices, OwnerListRemoveGivesOwnershipBack) {
  QObject* o = new QObject;
  {
    TOwnerList owner;
    owner.Insert(o);
    owner.Remove(o);
    EXPECT_FALSE(owner.Owns(o));
  }
  // If the owner had freed it as well, this would be a second delete.
  delete o; // still alive: not freed by the owner
}

} // namespace
