/*
 * Tests the ruler that takes the scroll bar's strip under a chart: its price profile, the cache
 * behind it, dragging its window and the time sections. Items are filled first, then a paint to a
 * bitmap builds the points and sections that the tests read. Mouse tests press, move and release
 * on the strip and check the scroll position, item size and cursor. The fixture hides the scroll
 * bar so that the window itself shows the ruler.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>

#include <memory>

#include "controls/charts/BandedChart.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/vcl/ScreenCursor.h"

namespace {

class TimeRuller : public ::testing::Test {
protected:
  void SetUp() override {
    InitOffscreenApplication();
    chart = std::make_unique<TTimeBandChart>();
    chart->resize(600, 300);
    chart->show();
    chart->SetScrollBarVisible(false);
    chart->SetTimeStep(tsD01);
  }
  void TearDown() override {
    // The chart goes first, so the cursor check also covers what its destruction leaves behind.
    chart.reset();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }

  // Adds what the frame takes to the wanted client width: if a widget of 600 has a client width of
  // 596, asking for 500 resizes it to 504.
  void SetClientWidth(int w) { chart->resize(w + chart->width() - chart->ClientRect().Width(), 300); }

  void FillDays(int n, bool flat = false) {
    TTimePriceArray a;
    // Prices climb from 10 to 46 and start again every 37 items; flat keeps them all at 10.
    for (int i = 0; i < n; ++i) a.push_back({EncodeDate(2020, 1, 1) + i, flat ? 10.0 : 10.0 + i % 37});
    chart->Fill(a);
  }

  void Paint() {
    TBitmap b;
    chart->PaintToBitmap(b);
  }

  QPoint At(int x, int y) const {
    const QRect c = chart->contentsRect();
    return QPoint(c.x() + x, c.y() + y);
  }

  std::unique_ptr<TTimeBandChart> chart;
};

TEST_F(TimeRuller, ProfileHasOnePointPerPixelColumnPlusThree) {
  SetClientWidth(500);
  ASSERT_EQ(chart->ScrlBounds.Width(), 500);
  ASSERT_EQ(chart->ScrlBounds.Height(), 32);
  FillDays(1000);
  Paint();
  const auto& p = chart->Ruller().PricePoints();
  // 1000 items on 500 columns give one point a column, and three more points follow.
  ASSERT_EQ(p.size(), 503u);
  const TRect r = chart->ScrlBounds;
  double lo = 1e9, hi = -1e9;
  for (int i = 0; i < 1000; ++i) lo = std::min(lo, chart->Item(i).Price), hi = std::max(hi, chart->Item(i).Price);
  // The profile is 30 pixels high. With prices from 10 to 46 the scale is 30 / 36, so the highest
  // price lies 31 pixels above the bottom and the lowest 1 pixel above it.
  const double k = 30 / (hi - lo);
  for (int i = 0; i < 500; i += 37) {
    EXPECT_EQ(p[i].X, r.Left + i);
    // Two items share a column, so column i shows item 2 * i.
    EXPECT_EQ(p[i].Y, r.Bottom - 31 + SaturatedRound((hi - chart->Item(2 * i).Price) * k)) << i;
  }
  EXPECT_EQ(p[502].X, r.Left);
  EXPECT_EQ(p[502].Y, r.Bottom);
}

TEST_F(TimeRuller, FlatPricesGiveALine31PixelsAboveTheBottom) {
  FillDays(50, true);
  Paint();
  const auto& p = chart->Ruller().PricePoints();
  // With fewer items than columns the count follows the items: 50 + 3.
  ASSERT_EQ(p.size(), 53u);
  // Equal prices leave no range to scale by, so the line must stay at the top of the profile. The
  // last two points are not checked; the closing one belongs to the bottom edge.
  for (size_t i = 0; i < 51; ++i) EXPECT_EQ(p[i].Y, chart->ScrlBounds.Bottom - 31);
}

TEST_F(TimeRuller, CacheRebuildsOnlyWhenCountWidthOrTopChange) {
  FillDays(100);
  Paint();
  Paint();
  EXPECT_EQ(chart->Ruller().Rebuilds(), 1);
  chart->Feed(chart->GetTimeItems(99), 99); // a price change of the last item
  Paint();
  EXPECT_EQ(chart->Ruller().Rebuilds(), 1);
  // A later time appends an item, so the count goes from 100 to 101 and the cache no longer fits.
  // The feed above kept the last item's time and left the count alone.
  chart->Feed(chart->GetTimeItems(99) + 1, 99);
  Paint();
  EXPECT_EQ(chart->Ruller().Rebuilds(), 2);
  SetClientWidth(400);
  Paint();
  EXPECT_EQ(chart->Ruller().Rebuilds(), 3);
  chart->Ruller().Reset();
  Paint();
  EXPECT_EQ(chart->Ruller().Rebuilds(), 4);
}

TEST_F(TimeRuller, ClickOutsideTheWindowJumpsThere) {
  SetClientWidth(500);
  FillDays(400);
  // Keeps the click outside the window: with the view at the newest items, it starts at 400 -
  // ViewCount, which is then beyond item 100.
  ASSERT_LT(chart->ViewCount(), 300);
  const int w = chart->ScrlBounds.Width();
  QTest::mousePress(chart.get(), Qt::LeftButton, Qt::NoModifier, At(w / 4, chart->ScrlBounds.Top + 10));
  EXPECT_EQ(chart->Dragging(), dNone);
  // A quarter of the strip is item 125 * 400 / 500 = 100. ScrollPos counts from the newest end, so
  // it is 400 - 100 - ViewCount.
  EXPECT_EQ(chart->ScrollPos(), 300 - chart->ViewCount());
  EXPECT_EQ(chart->ViewIndex(), 100);
  QTest::mouseRelease(chart.get(), Qt::LeftButton, Qt::NoModifier, At(w / 4, chart->ScrlBounds.Top + 10));
}

TEST_F(TimeRuller, HandlesAndBody) {
  FillDays(400);
  TTimeRuller& r = chart->Ruller();
  const int y = chart->ScrlBounds.Top + 10;
  // the body follows the mouse at the ruler's scale
  const int mid = (r.LeftHandle() + r.RightHandle()) / 2;
  QTest::mousePress(chart.get(), Qt::LeftButton, Qt::NoModifier, At(mid, y));
  EXPECT_EQ(chart->Dragging(), dRullerBody);
  EXPECT_EQ(ScreenCursor(), crSizeWE);
  QTest::mouseMove(chart.get(), At(mid - 30, y));
  // Thirty pixels to the left scroll back by the items they cover: on a strip 600 wide, 30 * 400 /
  // 600 = 20.
  EXPECT_EQ(chart->ScrollPos(), SaturatedRound(30.0 * 400 / chart->ScrlBounds.Width()));
  QTest::mouseRelease(chart.get(), Qt::LeftButton, Qt::NoModifier, At(mid - 30, y));
  EXPECT_EQ(ScreenCursor(), crDefault);

  // the left handle dragged far right stops at MaxItemSize or 10 pixels before the right handle
  const int left = r.LeftHandle();
  QTest::mousePress(chart.get(), Qt::LeftButton, Qt::NoModifier, At(left, y));
  EXPECT_EQ(chart->Dragging(), dRullerLeftBound);
  EXPECT_EQ(ScreenCursor(), crHSplit);
  QTest::mouseMove(chart.get(), At(left + 2000, y));
  EXPECT_LE(chart->ItemSize(), chart->MaxItemSize());
  EXPECT_GE(r.RightHandle() - r.LeftHandle(), 9);
  QTest::mouseRelease(chart.get(), Qt::LeftButton, Qt::NoModifier, At(left + 2000, y));
  EXPECT_EQ(ScreenCursor(), crDefault);

  // the right handle dragged left makes the items wider; the left edge stays
  chart->SetItemSize(4);
  const int first = chart->ViewIndex();
  const int right = r.RightHandle();
  QTest::mousePress(chart.get(), Qt::LeftButton, Qt::NoModifier, At(right - 1, y));
  EXPECT_EQ(chart->Dragging(), dRullerRightBound);
  QTest::mouseMove(chart.get(), At(right - 40, y));
  EXPECT_GT(chart->ItemSize(), 4);
  EXPECT_EQ(chart->ViewIndex(), first);
  QTest::mouseRelease(chart.get(), Qt::LeftButton, Qt::NoModifier, At(right - 40, y));
}

TEST_F(TimeRuller, NoItemSpanChangesNothing) {
  FillDays(400);
  chart->SetMinItemSize(5000); // wider than the grid: no item fits
  // Read after the minimum is set, so that the check covers only the drag.
  const double size = chart->ItemSize();
  TTimeRuller& r = chart->Ruller();
  const int y = chart->ScrlBounds.Top + 10;
  QTest::mousePress(chart.get(), Qt::LeftButton, Qt::NoModifier, At(r.RightHandle() - 1, y));
  ASSERT_EQ(chart->Dragging(), dRullerRightBound);
  QTest::mouseMove(chart.get(), At(r.RightHandle() - 40, y));
  EXPECT_EQ(chart->ItemSize(), size);
  QTest::mouseRelease(chart.get(), Qt::LeftButton, Qt::NoModifier, At(r.RightHandle() - 40, y));
}

TEST_F(TimeRuller, Sections) {
  chart->Fill({{EncodeDate(2020, 5, 5), 1}});
  Paint();
  ASSERT_EQ(chart->Ruller().TimeSections().size(), 1u);
  EXPECT_EQ(chart->Ruller().TimeSections()[0].lbl, "2020");
  EXPECT_EQ(chart->Ruller().TimeSections()[0].x, chart->ScrlBounds.Left);

  chart->SetTimeStep(tsH01); // hourly items over 41.6 days: months
  TTimePriceArray a;
  // 1000 hours from 20 January 2020 end on 1 March at 15:00, as February has 29 days; hence three
  // sections.
  for (int i = 0; i < 1000; ++i) a.push_back({EncodeDate(2020, 1, 20) + i / 24.0, 1});
  chart->Fill(a);
  Paint();
  const auto& s = chart->Ruller().TimeSections();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].lbl, "January 20");
  EXPECT_EQ(s[1].lbl, "February 20");
  EXPECT_EQ(s[2].lbl, "March 20");
  // February starts 12 days, or 288 items, after the first one. On a strip 600 wide that is 288 *
  // 600 / 1000 = 172.8, rounded to 173.
  EXPECT_EQ(s[1].x, chart->ScrlBounds.Left + SaturatedRound(12 * 24 * chart->ScrlBounds.Width() / 1000.0));

  QImage im;
  {
    TBitmap b;
    chart->PaintToBitmap(b);
    im = b.Image();
  }
  // the window shows the ruler in the strip a visible scroll bar would take
  const QImage window = chart->grab().toImage();
  const TRect strip = chart->ScrlBounds;
  const QRect cr = chart->contentsRect();
  const TRect inWindow = Rect(strip.Left + cr.x(), strip.Top + cr.y(), strip.Right + cr.x(), strip.Bottom + cr.y());
  // If the strip were left empty, background would fill it; the ruler must cover more than half.
  EXPECT_LT(CountColor(window, chart->Colors().BackColor(), inWindow), inWindow.Width() * inWindow.Height() / 2);
  QDir().mkpath(QUELLBAR_BINARY_DIR "/test-artifacts");
  im.save(QUELLBAR_BINARY_DIR "/test-artifacts/chartRuller.png");
}

} // namespace
