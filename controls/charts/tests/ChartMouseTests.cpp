/*
 * Drives a chart with keys, wheel and mouse, partly through KeyDown and partly through Qt events,
 * and checks scroll position, item size, drag state, cursor and band weights. ScrollPos counts
 * items back from the newest view, so 0 is the latest and moving left raises it. ChartMouse owns
 * the chart and, after each test, destroys it and checks that no override cursor is left behind.
 * BandSplitter adds a second band at known pixel heights for dragging the line between bands.
 * InGrid and At turn chart coordinates into widget coordinates by adding the contents rectangle's
 * corner.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWheelEvent>

#include <memory>

#include "ChartTestHelpers.h"
#include "controls/charts/BandedChart.h"
#include "controls/controls/ScrollBar.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/vcl/ScreenCursor.h"

namespace {

class ChartMouse : public ::testing::Test {
protected:
  void SetUp() override {
    chart = MakeTestChart();
    chart->show();
  }
  // The chart goes first so that the cursor checks cover its destructor too. A test may already
  // have reset it, as resetting an empty unique_ptr does nothing.
  void TearDown() override {
    chart.reset();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(ScreenCursor(), crDefault);
  }

  void FillDays(int n) { chart->Fill(DailyItems(n)); }

  // Qt reports one notch of a common wheel as a delta of 120, so 60 is half a notch. The event
  // must come back accepted even when the view cannot move any further or half a notch changes
  // nothing yet.
  void Wheel(int delta, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const QPointF p(100, 100);
    QWheelEvent e(p, chart->mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(chart.get(), &e);
    EXPECT_TRUE(e.isAccepted());
  }

  QPoint InGrid(int dx = 0) const {
    const TRect g = chart->GridBounds;
    const QRect c = chart->contentsRect();
    return QPoint(c.x() + (g.Left + g.Right) / 2 + dx, c.y() + (g.Top + g.Bottom) / 2);
  }

  std::unique_ptr<TTimeBandChart> chart;
};

TEST_F(ChartMouse, KeyTable) {
  FillDays(500);
  chart->SetItemSize(8);
  const int page = chart->ScrollBar()->PageSize();
  ASSERT_GT(page, 10);
  // The rows run in order on one chart, each starting where the row before it stopped: 0, then 1,
  // then 1 + page, back by one to page, and back by a page to 0. Reordering them changes the
  // expected positions.
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    int wantScrollPos;
  } cases[] = {
      {Qt::Key_Left, Qt::NoModifier, 1},
      {Qt::Key_Left, Qt::ControlModifier, 1 + page},
      {Qt::Key_Right, Qt::NoModifier, page},
      {Qt::Key_Right, Qt::ControlModifier, 0},
      {Qt::Key_Home, Qt::NoModifier, 500 - page},
      {Qt::Key_End, Qt::NoModifier, 0},
  };
  for (const auto& c : cases) {
    // KeyDown takes the key by reference and sets it to 0 once it has used it, so it gets a copy
    // and c.key stays good for the failure messages.
    int key = c.key;
    chart->KeyDown(key, c.mods);
    EXPECT_EQ(key, 0) << c.key;
    EXPECT_EQ(chart->ScrollPos(), c.wantScrollPos) << c.key;
  }
  // through Qt: accepted
  QKeyEvent e(QEvent::KeyPress, Qt::Key_Left, Qt::ControlModifier);
  QApplication::sendEvent(chart.get(), &e);
  EXPECT_TRUE(e.isAccepted());
  // The table ended with End at position 0, so one page to the left lands on exactly page.
  EXPECT_EQ(chart->ScrollPos(), page);
}

// Five items fit into the view. An unused key keeps its value and the event stays ignored, which
// is what makes Qt offer it to the parent widget.
TEST_F(ChartMouse, KeysGoOnToTheParentWithNothingToScroll) {
  FillDays(5);
  for (int k : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End}) {
    int key = k;
    chart->KeyDown(key, Qt::NoModifier);
    EXPECT_EQ(key, k);
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(chart.get(), &e);
    EXPECT_FALSE(e.isAccepted());
  }
  // the owner's handler runs first and can take a key
  chart->OnKeyDown = [](TCustomTimeBandChart*, int& key, Qt::KeyboardModifiers) {
    if (key == Qt::Key_Left) key = 0;
  };
  int key = Qt::Key_Left;
  chart->KeyDown(key, Qt::NoModifier);
  EXPECT_EQ(key, 0);
}

TEST_F(ChartMouse, Wheel) {
  FillDays(500);
  Wheel(120);
  EXPECT_EQ(chart->ScrollPos(), 5);
  Wheel(-120);
  EXPECT_EQ(chart->ScrollPos(), 0);
  Wheel(60); // half a notch: nothing yet
  EXPECT_EQ(chart->ScrollPos(), 0);
  Wheel(60);
  // The chart keeps the unused part of a delta: 60 + 60 makes one full notch, worth five items.
  EXPECT_EQ(chart->ScrollPos(), 5);
  // With Ctrl the wheel zooms, a notch doubling or halving the item size: 8 becomes 16, five more
  // notches stop at the upper limit of 64, and a single event of two notches back gives 16.
  Wheel(120, Qt::ControlModifier);
  EXPECT_EQ(chart->ItemSize(), 16);
  for (int i = 0; i < 5; ++i) Wheel(120, Qt::ControlModifier);
  EXPECT_EQ(chart->ItemSize(), 64);
  Wheel(-240, Qt::ControlModifier);
  EXPECT_EQ(chart->ItemSize(), 16);
  chart->SetItemSize(8);
  // 200 notches of five items ask for 1000, twice what the chart holds, so the view must stop at
  // its first item.
  for (int i = 0; i < 200; ++i) Wheel(120); // clamped at the oldest view
  EXPECT_EQ(chart->ViewIndex(), 0);
}

TEST_F(ChartMouse, DraggingMovesTheViewTwoItemsPerItemWidth) {
  FillDays(500);
  ASSERT_EQ(chart->ItemSize(), 8);
  const QPoint p = InGrid();
  QTest::mousePress(chart.get(), Qt::LeftButton, Qt::NoModifier, p);
  EXPECT_EQ(chart->Dragging(), dBand);
  EXPECT_EQ(ScreenCursor(), crSizeWE);
  QTest::mouseMove(chart.get(), InGrid(12));
  // 12 pixels are one and a half items of 8 pixels; at two items per item width the view moves 3
  // items back in time.
  EXPECT_EQ(chart->ScrollPos(), 3);
  QTest::mouseRelease(chart.get(), Qt::LeftButton, Qt::NoModifier, InGrid(12));
  EXPECT_EQ(chart->Dragging(), dNone);
  EXPECT_EQ(ScreenCursor(), crDefault);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ChartMouse, CancelModeEndsTheDrag) {
  FillDays(500);
  chart->SetScaleTouched(true);
  QTest::mousePress(chart.get(), Qt::LeftButton, Qt::NoModifier, InGrid());
  int key = Qt::Key_Escape; // during a drag Escape only ends the drag
  chart->KeyDown(key, Qt::NoModifier);
  EXPECT_EQ(chart->Dragging(), dNone);
  EXPECT_TRUE(chart->ScaleTouched());
  // With no drag left to end, the second Escape gives up the touched scale.
  chart->KeyDown(key, Qt::NoModifier);
  EXPECT_FALSE(chart->ScaleTouched());

  QTest::mousePress(chart.get(), Qt::LeftButton, Qt::NoModifier, InGrid());
  // Pressing the other button in the middle of a drag cancels it, and so does hiding the chart
  // below.
  QTest::mousePress(chart.get(), Qt::RightButton, Qt::NoModifier, InGrid());
  EXPECT_EQ(chart->Dragging(), dNone);
  QTest::mousePress(chart.get(), Qt::LeftButton, Qt::NoModifier, InGrid());
  chart->hide();
  EXPECT_EQ(chart->Dragging(), dNone);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ChartMouse, DestroyedWhileDraggingLeavesNoCursor) {
  FillDays(500);
  QTest::mousePress(chart.get(), Qt::LeftButton, Qt::NoModifier, InGrid());
  // Without a cursor set by the drag, the check after the reset would pass without proving
  // anything.
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  chart.reset();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ChartMouse, NoDragWithNothingToScrollOrWhileEditing) {
  FillDays(5);
  QTest::mousePress(chart.get(), Qt::LeftButton, Qt::NoModifier, InGrid());
  EXPECT_EQ(chart->Dragging(), dNone);
  FillDays(500);
  // There is now enough to scroll, so it is the editing state alone that blocks both the drag and
  // the arrow key.
  chart->SetEditing(true);
  QTest::mousePress(chart.get(), Qt::LeftButton, Qt::NoModifier, InGrid());
  EXPECT_EQ(chart->Dragging(), dNone);
  int key = Qt::Key_Left;
  chart->KeyDown(key, Qt::NoModifier);
  EXPECT_EQ(key, Qt::Key_Left);
}

} // namespace

namespace {

// A main band of weight 3 over an automatic band of weight 1 in a 402-pixel grid: 100 pixels a weight.
class BandSplitter : public ChartMouse {
protected:
  void SetUp() override {
    ChartMouse::SetUp();
    chart->SetOptions(ChartOption(coShowAxis) | ChartOption(coShowGrid));
    chart->resize(600, 500);
    // The first resize gives a real grid height to measure; the second corrects the window by the
    // difference. If the grid came out 440 high at 500, the window would become 462 and the grid
    // 402.
    chart->resize(600, 500 + 402 - chart->GridBounds.Height());
    lower = chart->Bands().Add();
    chart->MainBand()->SetWeightK(3);
    FixedRange(*chart, 0, 100, 0);
    FillDays(300);
    QApplication::processEvents(); // the window's own enter and leave come first
    // the window's corner; a bare QEvent would be read as a QEnterEvent's position
    QEnterEvent enter(QPointF(0, 0), QPointF(0, 0), QPointF(chart->mapToGlobal(QPoint(0, 0))));
    QApplication::sendEvent(chart.get(), &enter);
  }
  QPoint At(int x, int y) const {
    const QRect c = chart->contentsRect();
    return QPoint(c.x() + x, c.y() + y);
  }
  // Two pixels above the lower band lies within the splitter. The position is taken from the
  // band's current top, which moves during a resize, so the same dy means another point after each
  // move.
  QPoint AboveLower(int dy = 0) const { return At(100, lower->Bounds().Top - 2 + dy); }
  TChartBand* lower = nullptr;
};

TEST_F(BandSplitter, ShowsAboveABandWithItsCursor) {
  QTest::mouseMove(chart.get(), AboveLower());
  ASSERT_TRUE(chart->SplitterShown());
  EXPECT_EQ(chart->ResizingBand(), chart->MainBand());
  EXPECT_EQ(ScreenCursor(), crVSplit);
  const TRect s = chart->SplitterRect();
  // With the lower band's top at 300 the splitter covers rows 297 and 298, its bottom of 299 being
  // exclusive.
  EXPECT_EQ(s.Bottom, lower->Bounds().Top - 1);
  EXPECT_EQ(s.Height(), 2);
  // the pattern: alternating one-pixel columns
  const QImage img = chart->grab().toImage();
  const QPoint p0 = At(s.Left + 10, s.Top);
  EXPECT_NE(img.pixel(p0), img.pixel(p0 + QPoint(1, 0)));
  EXPECT_EQ(img.pixel(p0), img.pixel(p0 + QPoint(2, 0)));
  EXPECT_EQ(img.pixel(p0), img.pixel(p0 + QPoint(0, 1)));
  // away from it, the cursor is the one before and the picture is whole again
  QTest::mouseMove(chart.get(), At(100, lower->Bounds().Top + 30));
  EXPECT_FALSE(chart->SplitterShown());
  EXPECT_EQ(ScreenCursor(), crDefault);
  // the top band of the collection has none above it
  QTest::mouseMove(chart.get(), At(100, chart->MainBand()->Bounds().Top - 2));
  EXPECT_FALSE(chart->SplitterShown());
}

TEST_F(BandSplitter, ResizingMovesWeightAndKeepsFivePixels) {
  QTest::mouseMove(chart.get(), AboveLower());
  ASSERT_TRUE(chart->SplitterShown());
  QTest::mousePress(chart.get(), Qt::LeftButton, {}, AboveLower());
  ASSERT_TRUE(chart->Resizing());
  QTest::mouseMove(chart.get(), AboveLower(50));
  // 50 pixels at 100 pixels a weight are 0.5, taken from the lower band and given to the upper
  // one; the sum stays 4.
  EXPECT_DOUBLE_EQ(chart->MainBand()->WeightK(), 3.5);
  EXPECT_DOUBLE_EQ(lower->WeightK(), 0.5);
  EXPECT_EQ(ScreenCursor(), crVSplit);
  QTest::mouseMove(chart.get(), AboveLower(300)); // far below the grid
  EXPECT_GE(lower->Height(), 5);
  EXPECT_GT(chart->MainBand()->WeightK(), 3.5);
  QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, AboveLower(300));
  EXPECT_FALSE(chart->Resizing());
}

TEST_F(BandSplitter, BetweenTwoBandsAboveTheMainBandNothingMoves) {
  TChartBand* top = chart->Bands().Add();
  top->SetAlign(baAutoAbove);
  TChartBand* second = chart->Bands().Add();
  second->SetAlign(baAutoAbove);
  const QPoint at = At(100, second->Bounds().Top - 2);
  QTest::mouseMove(chart.get(), at);
  ASSERT_TRUE(chart->SplitterShown());
  EXPECT_EQ(chart->ResizingBand(), top);
  // The splitter shows here and names a band, yet a whole press, move and release must leave both
  // weights exactly as read now.
  const double w1 = top->WeightK(), w2 = second->WeightK();
  QTest::mousePress(chart.get(), Qt::LeftButton, {}, at);
  QTest::mouseMove(chart.get(), at + QPoint(0, 20));
  QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, at + QPoint(0, 20));
  EXPECT_EQ(top->WeightK(), w1);
  EXPECT_EQ(second->WeightK(), w2);
}

TEST_F(BandSplitter, DestroyedWhileTheSplitCursorShowsLeavesNoCursor) {
  QTest::mouseMove(chart.get(), AboveLower());
  ASSERT_EQ(ScreenCursor(), crVSplit);
  QTest::mousePress(chart.get(), Qt::LeftButton, {}, AboveLower());
  chart.reset(); // TearDown checks the cursor
}

TEST_F(ChartMouse, APopupCancelsTheDragAndAChildPressFocuses) {
  FillDays(300);
  QTest::mousePress(chart.get(), Qt::LeftButton, {}, InGrid());
  ASSERT_NE(chart->Dragging(), dNone);
  QMenu menu;
  menu.addAction("x");
  menu.popup(chart->mapToGlobal(InGrid()));
  // The popup's effect on the chart is only checked once the pending events have been handled.
  QApplication::processEvents();
  EXPECT_EQ(chart->Dragging(), dNone);
  menu.close();
  // a press on the scroll bar gives the chart the focus
  chart->activateWindow();
  // A widget can hold the keyboard focus only in an active window, so the test waits for
  // activation before it clears the focus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(chart.get()));
  chart->clearFocus();
  ASSERT_FALSE(chart->hasFocus());
  QTest::mousePress(chart->ScrollBar(), Qt::LeftButton, {}, QPoint(2, 2));
  QTest::mouseRelease(chart->ScrollBar(), Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_TRUE(chart->hasFocus());
}

} // namespace
