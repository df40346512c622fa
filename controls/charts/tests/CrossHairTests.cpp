#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <memory>

#include "ChartTestHelpers.h"
#include "controls/charts/BandedChart.h"
#include "controls/draw/zrDrawing.h"
#include "platform/vcl/OffscreenHarness.h"

namespace {

class CrossHair : public ::testing::Test {
protected:
  void SetUp() override {
    chart = MakeTestChart();
    chart->SetOptions(chart->Options() | ChartOption(coShowCross));
    FixedRange(*chart, 0, 100, 0);
    chart->OnDrawBandBody = [this](TCustomTimeBandChart*, TChartBand*, TZRCustomCanvas& c, const TRect& r) {
      ++draws;
      c.InitBrush(RGB(0, 90, 160));
      c.FillRect(Rect(r.Left + 10, r.Top + 10, r.Left + 200, r.Top + 80));
    };
    chart->Fill(DailyItems(300));
    chart->show();
    QApplication::processEvents();
  }

  QImage Window() {
    QApplication::processEvents();
    return chart->grab().toImage();
  }

  QPoint W(TPoint p) const {
    const QRect c = chart->contentsRect();
    return QPoint(c.x() + p.X, c.y() + p.Y);
  }

  std::unique_ptr<TTimeBandChart> chart;
  int draws = 0;
};

TEST_F(CrossHair, MovingInAcrossAndOutRestoresThePicture) {
  QEvent out(QEvent::Leave); // the offscreen platform may have put the pointer inside
  QApplication::sendEvent(chart.get(), &out);
  ASSERT_FALSE(chart->CrossShown());
  const QImage before = Window();
  const TRect b = chart->MainBand()->Bounds();
  draws = 0;
  QTest::mouseMove(chart.get(), W({b.Left + 5, b.Top + 5}));
  QEnterEvent enter(W({b.Left + 5, b.Top + 5}), W({b.Left + 5, b.Top + 5}), chart->mapToGlobal(W({b.Left + 5, b.Top + 5})));
  QApplication::sendEvent(chart.get(), &enter);
  ASSERT_TRUE(chart->CrossShown());
  for (int i = 0; i < 50; ++i) {
    QTest::mouseMove(chart.get(), W({b.Left + 20 + i * 7, b.Top + 10 + i * 2}));
    QApplication::processEvents();
  }
  EXPECT_TRUE(chart->CrossShown());
  const TPoint cp = chart->CrossPoint();
  const QImage with = Window();
  EXPECT_EQ(draws, 0) << "the owner drew during mouse moves";
  // the lines invert the picture: XOR with white
  const QPoint v = W({cp.X, (b.Top + b.Bottom) / 2 + 13});
  EXPECT_EQ(with.pixel(v) & 0xFFFFFF, ~before.pixel(v) & 0xFFFFFF);
  const QPoint h = W({b.Left + 3, cp.Y});
  EXPECT_EQ(with.pixel(h) & 0xFFFFFF, ~before.pixel(h) & 0xFFFFFF);
  EXPECT_EQ(chart->ItemX(chart->AlignX(cp.X)), cp.X); // snapped to an item's centre

  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(chart.get(), &leave);
  EXPECT_FALSE(chart->CrossShown());
  const QImage after = Window();
  ASSERT_EQ(after.size(), before.size());
  int differ = 0;
  QPoint at;
  for (int y = 0; y < after.height(); ++y)
    for (int x = 0; x < after.width(); ++x)
      if (after.pixel(x, y) != before.pixel(x, y)) ++differ, at = QPoint(x, y);
  EXPECT_EQ(differ, 0) << at.x() << "," << at.y();
  EXPECT_EQ(draws, 0);
}

TEST_F(CrossHair, NoCrossHairWithoutTheOptionOrWhileDragging) {
  const TRect b = chart->MainBand()->Bounds();
  QEnterEvent enter(W({b.Left + 5, b.Top + 5}), W({b.Left + 5, b.Top + 5}), chart->mapToGlobal(W({b.Left + 5, b.Top + 5})));
  QApplication::sendEvent(chart.get(), &enter);
  QTest::mouseMove(chart.get(), W({b.Left + 50, b.Top + 50}));
  ASSERT_TRUE(chart->CrossShown());
  QTest::mousePress(chart.get(), Qt::LeftButton, Qt::NoModifier, W({b.Left + 50, b.Top + 50}));
  EXPECT_FALSE(chart->CrossShown());
  QTest::mouseRelease(chart.get(), Qt::LeftButton, Qt::NoModifier, W({b.Left + 50, b.Top + 50}));
  EXPECT_TRUE(chart->CrossShown());
  chart->SetOptions(chart->Options() & ~ChartOption(coShowCross));
  QTest::mouseMove(chart.get(), W({b.Left + 60, b.Top + 50}));
  EXPECT_FALSE(chart->CrossShown());
}

} // namespace
