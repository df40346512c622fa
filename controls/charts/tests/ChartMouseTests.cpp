#include <gtest/gtest.h>

#include <QApplication>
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
  void TearDown() override {
    chart.reset();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(ScreenCursor(), crDefault);
  }

  void FillDays(int n) { chart->Fill(DailyItems(n)); }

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
    int key = c.key;
    chart->KeyDown(key, c.mods);
    EXPECT_EQ(key, 0) << c.key;
    EXPECT_EQ(chart->ScrollPos(), c.wantScrollPos) << c.key;
  }
  // through Qt: accepted
  QKeyEvent e(QEvent::KeyPress, Qt::Key_Left, Qt::ControlModifier);
  QApplication::sendEvent(chart.get(), &e);
  EXPECT_TRUE(e.isAccepted());
  EXPECT_EQ(chart->ScrollPos(), page);
}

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
  EXPECT_EQ(chart->ScrollPos(), 5);
  Wheel(120, Qt::ControlModifier);
  EXPECT_EQ(chart->ItemSize(), 16);
  for (int i = 0; i < 5; ++i) Wheel(120, Qt::ControlModifier);
  EXPECT_EQ(chart->ItemSize(), 64);
  Wheel(-240, Qt::ControlModifier);
  EXPECT_EQ(chart->ItemSize(), 16);
  chart->SetItemSize(8);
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
  chart->KeyDown(key, Qt::NoModifier);
  EXPECT_FALSE(chart->ScaleTouched());

  QTest::mousePress(chart.get(), Qt::LeftButton, Qt::NoModifier, InGrid());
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
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  chart.reset();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ChartMouse, NoDragWithNothingToScrollOrWhileEditing) {
  FillDays(5);
  QTest::mousePress(chart.get(), Qt::LeftButton, Qt::NoModifier, InGrid());
  EXPECT_EQ(chart->Dragging(), dNone);
  FillDays(500);
  chart->SetEditing(true);
  QTest::mousePress(chart.get(), Qt::LeftButton, Qt::NoModifier, InGrid());
  EXPECT_EQ(chart->Dragging(), dNone);
  int key = Qt::Key_Left;
  chart->KeyDown(key, Qt::NoModifier);
  EXPECT_EQ(key, Qt::Key_Left);
}

} // namespace
