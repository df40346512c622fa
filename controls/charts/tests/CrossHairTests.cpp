/*
 * Drives the cross hair with synthetic enter, move, press and leave events on an offscreen chart,
 * then compares window pictures and marker texts. The owner's drawing handler counts its calls,
 * which shows whether the cross is drawn over the finished picture or the bands are painted again.
 * Tests must send an enter event themselves and convert chart coordinates with W before they reach
 * the widget. Expected marker texts are worked out from the item under the cross, not from the raw
 * mouse position.
 */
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
    // Gives the picture an area that is not plain background and counts each call in draws, so
    // that a repaint of the band by the owner can be noticed.
    chart->OnDrawBandBody = [this](TCustomTimeBandChart*, TChartBand*, TZRCustomCanvas& c, const TRect& r) {
      ++draws;
      c.InitBrush(RGB(0, 90, 160));
      c.FillRect(Rect(r.Left + 10, r.Top + 10, r.Left + 200, r.Top + 80));
    };
    chart->Fill(DailyItems(300));
    chart->show();
    // Lets the first paint happen here, before a test starts to count.
    QApplication::processEvents();
  }

  // Pending events run first, so the picture includes what the last mouse event asked for.
  QImage Window() {
    QApplication::processEvents();
    return chart->grab().toImage();
  }

  // Mouse events and grabbed pictures use widget coordinates, while the chart's bounds start
  // inside its frame. The origin of contentsRect is the difference: with a frame of 2 pixels, (5,
  // 5) becomes (7, 7).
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
  // Reset after the picture was taken, so that only drawing caused by the mouse counts.
  draws = 0;
  QTest::mouseMove(chart.get(), W({b.Left + 5, b.Top + 5}));
  QEnterEvent enter(W({b.Left + 5, b.Top + 5}), W({b.Left + 5, b.Top + 5}), chart->mapToGlobal(W({b.Left + 5, b.Top + 5})));
  QApplication::sendEvent(chart.get(), &enter);
  ASSERT_TRUE(chart->CrossShown());
  // The last step, i = 49, lies 363 pixels right of and 108 below the band's corner.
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
  // The mask drops the alpha byte, which the inversion leaves alone. The handler's blue 0x005AA0,
  // for example, would turn into 0xFFA55F.
  EXPECT_EQ(with.pixel(v) & 0xFFFFFF, ~before.pixel(v) & 0xFFFFFF);
  // Three pixels from the left edge is far from the vertical line; where the lines cross, a pixel
  // could be inverted twice.
  const QPoint h = W({b.Left + 3, cp.Y});
  EXPECT_EQ(with.pixel(h) & 0xFFFFFF, ~before.pixel(h) & 0xFFFFFF);
  EXPECT_EQ(chart->ItemX(chart->AlignX(cp.X)), cp.X); // snapped to an item's centre

  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(chart.get(), &leave);
  EXPECT_FALSE(chart->CrossShown());
  const QImage after = Window();
  ASSERT_EQ(after.size(), before.size());
  // Counts the pixels that the cross failed to restore and keeps the last one's position for the
  // failure message.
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
  // A press starts a drag and hides the cross. The release at the same point brings it back
  // without another move.
  QTest::mousePress(chart.get(), Qt::LeftButton, Qt::NoModifier, W({b.Left + 50, b.Top + 50}));
  EXPECT_FALSE(chart->CrossShown());
  QTest::mouseRelease(chart.get(), Qt::LeftButton, Qt::NoModifier, W({b.Left + 50, b.Top + 50}));
  EXPECT_TRUE(chart->CrossShown());
  // Clearing the option takes effect by the next mouse move at the latest.
  chart->SetOptions(chart->Options() & ~ChartOption(coShowCross));
  QTest::mouseMove(chart.get(), W({b.Left + 60, b.Top + 50}));
  EXPECT_FALSE(chart->CrossShown());
}

} // namespace

namespace {

TEST_F(CrossHair, MarkersFollowTheCross) {
  chart->SetTimeStep(tsD01);
  TAxisLine* axis = chart->Axes().Add();
  chart->SetCrossAxis(axis);
  QApplication::processEvents();
  const TRect b = chart->MainBand()->Bounds();
  QEnterEvent enter(W({b.Left + 40, b.Top + 40}), W({b.Left + 40, b.Top + 40}), chart->mapToGlobal(W({b.Left + 40, b.Top + 40})));
  QApplication::sendEvent(chart.get(), &enter);
  QTest::mouseMove(chart.get(), W({b.Left + 40, b.Top + 40}));
  ASSERT_TRUE(chart->CrossShown());
  EXPECT_FALSE(chart->AxisMarker().Empty());
  EXPECT_FALSE(chart->AxisMarker().Text().empty());
  EXPECT_FALSE(chart->TimeMarker().Empty());
  EXPECT_EQ(chart->TimeMarker().Frame().Top, chart->TimeBounds.Top);
  // daily items: the date, and the year on the lower line
  const int index = chart->AlignX(chart->CrossPoint().X);
  // The time comes from the item the cross snapped to, so the expected texts hold wherever the
  // mouse stood within that item.
  const TDateTime t = chart->GetTimeItems(index);
  EXPECT_EQ(chart->TimeMarker().Text(), FormatDateTime(chart->DateFormat, t, FormatSettingsLng()));
  EXPECT_EQ(chart->TimeMarker().SecondText(), FormatDateTime("yyyy", t, FormatSettingsLng()));
  // the marker's picture is on the window
  QImage img = Window();
  const TRect f = chart->TimeMarker().Frame();
  // QImage comparison also compares the pixel format, hence the conversion. The copied area starts
  // at W of the frame's corner because the window picture includes the chart's border.
  EXPECT_EQ(img.copy(W({f.Left, f.Top}).x(), W({f.Left, f.Top}).y(), f.Width(), f.Height()),
            chart->TimeMarker().Picture().convertToFormat(img.format()));

  // near the left edge the time marker starts at 0
  QTest::mouseMove(chart.get(), W({b.Left + 1, b.Top + 40}));
  EXPECT_GE(chart->TimeMarker().Frame().Left, 0);
  // with the cross axis hidden only the time marker shows
  axis->SetVisible(false);
  QTest::mouseMove(chart.get(), W({b.Left + 60, b.Top + 50}));
  EXPECT_TRUE(chart->AxisMarker().Empty());
  EXPECT_FALSE(chart->TimeMarker().Empty());
}

TEST_F(CrossHair, TimeMarkerTextsByStep) {
  TTimePriceArray items;
  // Items five minutes apart from 9:00: the one with i = 5 is at 540 + 25 = 565 minutes, which is
  // 9:25.
  for (int i = 0; i < 50; ++i) items.push_back({EncodeDate(2024, 3, 1) + (9 * 60 + 5 * i) / 1440.0, 1});
  // The second field switches coSkipDate, the third tells whether a lower line is expected.
  // Five-minute items have one unless the date is skipped; monthly items have none even with the
  // option off.
  struct Case {
    TTimeStep step;
    bool skipDate;
    bool second;
  } cases[] = {{tsM05, false, true}, {tsM05, true, false}, {tsMN1, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.step));
    chart->SetTimeStep(c.step);
    chart->SetOptions(c.skipDate ? chart->Options() | ChartOption(coSkipDate) : chart->Options() & ~ChartOption(coSkipDate));
    chart->Fill(items);
    QApplication::processEvents();
    const TRect b = chart->MainBand()->Bounds();
    // over the sixth item (the items stand at the right edge: the view has room for more)
    const int x = chart->ItemX(5);
    QEnterEvent enter(W({x, b.Top + 30}), W({x, b.Top + 30}), chart->mapToGlobal(W({x, b.Top + 30})));
    QApplication::sendEvent(chart.get(), &enter);
    // Moves up to two pixels off the item's centre, depending on the step. The expected time is
    // read through CrossPoint, so it follows the snapping.
    QTest::mouseMove(chart.get(), W({x + int(c.step) % 3, b.Top + 30}));
    ASSERT_TRUE(chart->CrossShown());
    const TDateTime t = chart->GetTimeItems(chart->AlignX(chart->CrossPoint().X));
    const std::string want = c.step == tsMN1 ? FormatDateTime("mmmm yy", t, FormatSettingsLng())
                                             : FormatDateTime(chart->TimeFormat, t, FormatSettingsLng());
    EXPECT_EQ(chart->TimeMarker().Text(), want);
    EXPECT_EQ(!chart->TimeMarker().SecondText().empty(), c.second);
    // Ends the pass with the pointer outside, so that the next case enters anew with its own step
    // and items.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(chart.get(), &leave);
  }
}

} // namespace
