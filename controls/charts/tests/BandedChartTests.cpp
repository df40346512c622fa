/*
 * These tests drive a real chart widget offscreen and read back its item storage, view position,
 * band layout, scales and options. Each test gets a fresh, shown chart from the fixture, because
 * the layout depends on resize events and font metrics. Expected pixels are mostly derived from
 * the chart's own bounds and character size. Where a test needs an exact grid height, it first
 * measures the grid and then resizes the widget by the difference. Range handlers supply fixed
 * limits, so that the scale results do not depend on the items.
 */
#include <gtest/gtest.h>

#include <QFont>

#include <climits>
#include <memory>

#include "ChartTestHelpers.h"
#include "controls/charts/BandedChart.h"
#include "controls/controls/ScrollBar.h"
#include "platform/vcl/OffscreenHarness.h"

namespace {

class BandedChart : public ::testing::Test {
protected:
  // The font is fixed because the heights of the time axis, the header and the scale margins are
  // computed from the character size.
  void SetUp() override {
    chart = MakeTestChart();
    QFont f("DejaVu Sans");
    f.setPointSize(8);
    chart->setFont(f);
    chart->show(); // hidden widgets get their resize events only when shown
  }

  // Prices rise from 100 by one per day, so they can't be mistaken for the marker price -1 that
  // the merge test uses.
  static TTimePriceArray Days(int n, TDateTime from = EncodeDate(2020, 1, 1)) {
    TTimePriceArray a = DailyItems(n, from);
    for (int i = 0; i < n; ++i) a[i].Price = 100.0 + i;
    return a;
  }

  std::unique_ptr<TTimeBandChart> chart;
};

TEST_F(BandedChart, ConstructionDefaults) {
  EXPECT_TRUE(chart->testAttribute(Qt::WA_OpaquePaintEvent));
  EXPECT_TRUE(chart->hasMouseTracking());
  EXPECT_EQ(chart->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(chart->ItemSize(), 8);
  EXPECT_EQ(chart->ItemHalf(), 4);
  EXPECT_EQ(chart->TimeStep(), tsM05);
  ASSERT_EQ(chart->Axes().Count(), 1);
  EXPECT_EQ(chart->Axes().Items(0)->Name(), "Main");
  EXPECT_EQ(chart->CrossAxis(), chart->Axes().Items(0));
  ASSERT_EQ(chart->Bands().Count(), 1);
  EXPECT_EQ(chart->MainBand(), chart->Bands().Items(0));
  EXPECT_EQ(chart->MainBand()->Align(), baMain);
  EXPECT_EQ(chart->MainBand()->WeightK(), 3.0);
  // isEnabledTo asks about the scroll bar relative to the chart, so the state of the chart itself
  // does not affect the answer. With no items there is nothing to scroll.
  EXPECT_FALSE(chart->ScrollBar()->isEnabledTo(chart.get()));
  EXPECT_EQ(chart->Color(), chart->Colors().BackColor());
  EXPECT_GT(chart->CharSize().cx, 0);
}

// A negative start counts as 0, a count of -1 takes the rest, and a count that is too large is
// cut: 4 items from index 1 leave 3. Storage goes in blocks of 16 with room for at least one more
// item, so 3 items take 16 places, 16 take 32 and 32 take 48.
TEST_F(BandedChart, FillClampsAndSizesStorage) {
  struct Case {
    int size, start, count;
    int wantCount, wantFirst, wantStorage;
  } cases[] = {
      {3, 5, -1, 3, 0, 16},  {4, 1, 10, 3, 1, 16}, {16, 0, -1, 16, 0, 32},
      {0, 0, -1, 0, 0, 16},  {20, -2, 4, 4, 0, 16}, {40, 8, 32, 32, 8, 48},
  };
  for (const auto& c : cases) {
    const auto data = Days(c.size);
    chart->Fill(data, c.start, c.count);
    EXPECT_EQ(chart->ItemCount(), c.wantCount) << c.size << " " << c.start << " " << c.count;
    EXPECT_EQ(chart->StorageSize(), c.wantStorage);
    if (c.wantCount > 0) {
      EXPECT_EQ(chart->GetTimeItems(0), data[c.wantFirst].Time);
    }
    EXPECT_EQ(int(chart->TimePoints().size()), c.wantCount);
  }
}

TEST_F(BandedChart, FeedReplacesTheSameMomentAndAppendsOthers) {
  chart->Feed(EncodeDate(2020, 1, 1), 10);
  EXPECT_EQ(chart->ItemCount(), 1);
  EXPECT_EQ(chart->StorageSize(), 16);
  chart->Feed(EncodeDate(2020, 1, 1) + 0.4 / MSecsPerDay, 11); // within a millisecond
  EXPECT_EQ(chart->ItemCount(), 1);
  EXPECT_EQ(chart->Item(0).Price, 11);
  // Fifteen more days fill the 16 places exactly. Unlike Fill, Feed grows the storage when an item
  // no longer fits, so it still stands at 16 here and goes to 32 with the seventeenth.
  for (int i = 1; i < 16; ++i) chart->Feed(EncodeDate(2020, 1, 1) + i, i);
  EXPECT_EQ(chart->StorageSize(), 16);
  chart->Feed(EncodeDate(2019, 1, 1), 1); // earlier: appended all the same
  EXPECT_EQ(chart->ItemCount(), 17);
  EXPECT_EQ(chart->StorageSize(), 32);
}

// The stored days are 1 to 5 January. The first fed time alone picks the index where writing
// starts; from there the items overwrite by position. Four items from 3 January replace indexes 2
// to 4 and append one, which makes 6, while two items from December overwrite indexes 0 and 1 and
// leave the count at 5.
TEST_F(BandedChart, FeedArrayMergePoints) {
  struct Case {
    TDateTime first;
    int items;
    int wantFrom, wantCount;
  } cases[] = {
      {EncodeDate(2019, 12, 1), 2, 0, 5}, // before all stored items: from index 0
      {EncodeDate(2020, 1, 3), 4, 2, 6},  // the third stored time: from index 2, one appended
      {EncodeDate(2020, 1, 3) + 0.5, 1, 3, 5}, // between the third and the fourth
      {EncodeDate(2020, 2, 1), 2, 5, 7},  // after all: appended
  };
  for (const auto& c : cases) {
    chart->Fill(Days(5));
    const auto add = Days(c.items, c.first);
    TTimePriceArray marked = add;
    // The price -1 marks fed items, so the loop below can tell for each index whether it was
    // overwritten or kept.
    for (auto& m : marked) m.Price = -1;
    chart->Feed(marked);
    EXPECT_EQ(chart->ItemCount(), c.wantCount);
    for (int i = 0; i < chart->ItemCount(); ++i)
      EXPECT_EQ(chart->Item(i).Price == -1, i >= c.wantFrom && i < c.wantFrom + c.items) << i;
  }
  chart->Fill(Days(5));
  chart->Feed(Days(3), 7, 0); // start outside: 0; count 0: nothing
  EXPECT_EQ(chart->ItemCount(), 5);
  chart->Fill({});
  // Starting at index 1, the remaining two of the three days are taken.
  chart->Feed(Days(3), 1, -1); // with no items it is Fill
  EXPECT_EQ(chart->ItemCount(), 2);
}

// ScrollPos is the distance of the last visible item from the newest one. At 0 the view follows
// new items; at 10 it keeps ten items behind them, so with 201 items the last index is 190, and
// after two more it is 192.
TEST_F(BandedChart, ViewFollowsTheNewestItemOrKeepsItsDistance) {
  chart->Fill(Days(200));
  ASSERT_TRUE(chart->ScrollBar()->isEnabledTo(chart.get()));
  ASSERT_LT(chart->ViewCount(), 200);
  EXPECT_EQ(chart->ScrollPos(), 0);
  EXPECT_EQ(chart->LastIndex(), 199);
  EXPECT_EQ(chart->ViewIndex(), 200 - chart->ViewCount());
  chart->Feed(EncodeDate(2021, 1, 1), 1);
  EXPECT_EQ(chart->ScrollPos(), 0);
  EXPECT_EQ(chart->LastIndex(), 200);

  chart->SetScrollPos(10);
  EXPECT_EQ(chart->LastIndex(), 190);
  chart->Feed(EncodeDate(2021, 1, 2), 1);
  chart->Feed(EncodeDate(2021, 1, 3), 1);
  EXPECT_EQ(chart->ScrollPos(), 10);
  EXPECT_EQ(chart->LastIndex(), 202 - 10);

  // ItemX and AlignX are inverse at item centres
  const int v = chart->ViewIndex();
  // The first visible item is centred half an item, 4 of 8 pixels, after a margin of one pixel.
  EXPECT_EQ(chart->ItemX(v), chart->BodyBounds.Left + 1 + 4);
  EXPECT_EQ(chart->AlignX(chart->ItemX(v + 7)), v + 7);
}

// With fewer items than slots, the newest item takes the last slot and LeadSlots counts the empty
// ones before the first item. AlignX answers negative indexes there, down to -lead in the first
// slot, so a caller has to check its result before using it as an item index.
TEST_F(BandedChart, FewItemsNeedNoScrolling) {
  chart->Fill(Days(5));
  EXPECT_FALSE(chart->ScrollBar()->isEnabledTo(chart.get()));
  EXPECT_EQ(chart->ViewIndex(), 0);
  EXPECT_EQ(chart->LastIndex(), 4);
  EXPECT_EQ(chart->ScrollPos(), 0);
  // they stand at the right edge, the first slots empty
  const int lead = chart->ViewCount() - 5;
  ASSERT_GT(lead, 0);
  EXPECT_EQ(chart->LeadSlots(), lead);
  EXPECT_EQ(chart->ItemX(4), chart->BodyBounds.Left + 1 + 4 + (chart->ViewCount() - 1) * 8);
  EXPECT_EQ(chart->AlignX(chart->ItemX(0)), 0);
  EXPECT_EQ(chart->AlignX(chart->BodyBounds.Left + 1 + 4), -lead);
  // enough items to scroll: none empty
  chart->Fill(Days(200));
  EXPECT_EQ(chart->LeadSlots(), 0);
  chart->Fill({});
  EXPECT_EQ(chart->LeadSlots(), 0);
}

TEST_F(BandedChart, BandsShareA402PixelGrid) {
  chart->SetOptions(ChartOption(coShowAxis) | ChartOption(coShowGrid));
  chart->resize(600, 500);
  // The first resize shows how much height the parts around the grid take; the second corrects the
  // widget so that the grid gets exactly 402 rows.
  chart->resize(600, 500 + 402 - chart->GridBounds.Height());
  ASSERT_EQ(chart->GridBounds.Height(), 402);
  TChartBand* lower = chart->Bands().Add();
  ASSERT_EQ(lower->Align(), baAutoBelow);
  const TRect g = chart->GridBounds;
  // The 402 rows split into 301 for the main band, one between the bands and 100 for the lower
  // one. The lower band's Bounds begin three rows further down, so they are 97 high although
  // Height is 100.
  EXPECT_EQ(lower->Height(), 100);
  EXPECT_EQ(lower->Bounds(), Rect(g.Left, g.Bottom - 100 + 3, g.Right, g.Bottom));
  TChartBand* main = chart->MainBand();
  EXPECT_EQ(main->Bounds(), Rect(g.Left, g.Top, g.Right, g.Bottom - 101));
  EXPECT_EQ(main->Height(), 301);

  // a fixed band above takes its own height; a hidden band gets nothing
  TChartBand* top = chart->Bands().Add();
  top->SetAlign(baFixedAbove);
  top->SetHeight(50);
  // The same three rows come off the side that faces the main band: 50 gives Bounds 47 high. The
  // main band starts after the full 50 rows and the one between, at 51.
  EXPECT_EQ(top->Bounds(), Rect(g.Left, g.Top, g.Right, g.Top + 47));
  EXPECT_EQ(main->Bounds().Top, g.Top + 51);
  top->SetVisible(false);
  EXPECT_TRUE(top->Bounds().IsEmpty());
  EXPECT_EQ(main->Bounds().Top, g.Top);
}

TEST_F(BandedChart, BandAlignAndHeightRules) {
  TChartBand* first = chart->MainBand();
  TChartBand* b = chart->Bands().Add();
  // Kept to show later that returning to an auto align restores the same height and forgets the
  // fixed 40.
  const int laidOut = b->Height(); // auto bands get their height from the layout
  b->SetHeight(40);                // ignored
  EXPECT_EQ(b->Height(), laidOut);
  b->SetAlign(baFixedBelow);
  b->SetHeight(-5);
  EXPECT_EQ(b->Height(), 0);
  b->SetHeight(40);
  EXPECT_EQ(b->Height(), 40);
  b->SetAlign(baAutoAbove); // an auto align drops the fixed height for the layout's
  EXPECT_EQ(b->Height(), laidOut);

  // Hidden first, to show that becoming the main band makes a band visible. The former main band
  // becomes an automatic one below, so a single main band remains.
  b->SetVisible(false);
  b->SetAlign(baMain);
  EXPECT_EQ(chart->MainBand(), b);
  EXPECT_TRUE(b->Visible());
  EXPECT_EQ(b->WeightK(), 3.0);
  EXPECT_EQ(first->Align(), baAutoBelow);
  b->SetVisible(false); // the main band stays visible
  EXPECT_TRUE(b->Visible());

  b->SetName("Price");
  b->SetCaption("Close");
  EXPECT_EQ(b->Caption(), "Close");
  b->SetCaption("Price"); // equal to Name: cleared
  EXPECT_FALSE(b->IsCaptionStored());
  EXPECT_EQ(b->Caption(), "Price");
}

TEST_F(BandedChart, OneViewComputationPerBracket) {
  // The handler runs once per band and axis in a view computation, so this count shows how often
  // the view was computed.
  int calls = 0;
  chart->OnGetBandRange = [&](TCustomTimeBandChart*, TChartBand*, TAxisLine*, int, int, double& lo,
                              double& hi, int& dec) {
    ++calls;
    lo = 10;
    hi = 20;
    dec = 1;
  };
  chart->Fill(Days(50));
  EXPECT_EQ(calls, 1);
  calls = 0;
  chart->BeginUpdate();
  chart->Fill(Days(60));
  chart->SetItemSize(4);
  chart->Axes().Add();
  chart->BeginUpdate();
  chart->SetTimeStep(tsD01);
  // This closes just the inner bracket. The Feed after it is still held back, and the count stays
  // 0 until the outer EndUpdate.
  chart->EndUpdate();
  chart->Feed(EncodeDate(2022, 1, 1), 5);
  EXPECT_EQ(calls, 0);
  chart->EndUpdate();
  EXPECT_EQ(calls, 2); // one band, two axes, once
  EXPECT_EQ(chart->ItemCount(), 61);
  // The scale of an added axis takes the scale of the first axis as its master.
  EXPECT_EQ(chart->MainBand()->Scales(1)->Master(), chart->MainBand()->Scales(0));
}

TEST_F(BandedChart, RangesValuesAndPixels) {
  chart->SetOptions(ChartOption(coShowAxis) | ChartOption(coShowGrid));
  chart->OnGetBandRange = [](TCustomTimeBandChart*, TChartBand*, TAxisLine*, int, int, double& lo,
                             double& hi, int& dec) {
    lo = 0;
    hi = 100;
    dec = 20; // clamped
  };
  chart->resize(600, 500);
  // The extra character height covers the margins in which the scale keeps its end labels, half a
  // character of it above the highest value. That leaves 200 rows for the values.
  chart->resize(600, 500 + 200 + chart->CharSize().cy - chart->GridBounds.Height());
  chart->Fill(Days(5));
  TChartBand* main = chart->MainBand();
  TAxisLine* axis = chart->Axes().Items(0);
  const TScale* s = main->GetScale(axis);
  ASSERT_NE(s, nullptr);
  // The handler's 20 decimals are limited to 15.
  EXPECT_EQ(s->Decimals, 15);
  const int top = main->Bounds().Top + chart->CharSize().cy / 2;
  EXPECT_EQ(main->ValueY(axis, s->MaxValue()), top);
  // Pixels grow downwards, so a huge value ends near INT_MIN and a hugely negative one at INT_MAX.
  // The tolerance of 1000 leaves room for an offset added after the limit.
  EXPECT_LT(main->ValueY(axis, 1e300), INT_MIN + 1000); // saturated, never undefined
  EXPECT_EQ(main->ValueY(axis, -1e300), INT_MAX);
  double v = -1;
  EXPECT_TRUE(main->AlignY(axis, top, v));
  EXPECT_EQ(v, s->MaxValue());
  // The -1 shows that AlignY leaves its output alone when the pixel lies outside the band.
  v = -1;
  EXPECT_FALSE(main->AlignY(axis, main->Bounds().Top - 1, v));
  EXPECT_EQ(v, -1);
  EXPECT_EQ(chart->FindBandByY(main->Bounds().Top), main);
  EXPECT_EQ(chart->FindBandByY(main->Bounds().Bottom + 1), nullptr);
  // The text has 15 decimals here, so just its first eight characters are compared.
  EXPECT_EQ(chart->FormatValue(main, axis, 1234.5).substr(0, 8), "1,234.50");
  chart->OnFormatValue = [](TCustomTimeBandChart*, TChartBand*, TAxisLine*, double, std::string& t) {
    t = "x";
  };
  EXPECT_EQ(chart->FormatValue(main, axis, 1), "x");
}

// An axis from another collection is refused with an exception, while null is accepted and means
// no cross axis. Deleting the current cross axis falls back to the first axis, so the chart keeps
// no pointer to a deleted one.
TEST_F(BandedChart, CrossAxisMustExist) {
  TAxisLines other(nullptr);
  EXPECT_THROW(chart->SetCrossAxis(other.Add()), Exception);
  TAxisLine* second = chart->Axes().Add();
  chart->SetCrossAxis(second);
  EXPECT_EQ(chart->CrossAxis(), second);
  chart->Axes().Delete(1);
  EXPECT_EQ(chart->CrossAxis(), chart->Axes().Items(0));
  chart->SetCrossAxis(nullptr);
  EXPECT_EQ(chart->CrossAxis(), nullptr);
}

TEST_F(BandedChart, ZoomAndScaleTouching) {
  chart->OnGetBandRange = [](TCustomTimeBandChart*, TChartBand*, TAxisLine*, int, int, double& lo,
                             double& hi, int& dec) {
    lo = 0;
    hi = 100;
    dec = 0;
  };
  chart->Fill(Days(50));
  // The pointer is read again after zooms and step changes, so the test relies on the chart
  // updating this scale object in place.
  const TScale* s = chart->MainBand()->Scales(0);
  const double shift = s->Shift;
  chart->MoveY(1);
  EXPECT_TRUE(chart->ScaleTouched());
  // The range starts at 0, so moving by one step puts the minimum at exactly one Shift.
  EXPECT_EQ(s->MinValue(), shift);
  chart->SetItemSize(64);
  // Set by hand so that the two zooms below can be told apart: the one stopped at size 64 keeps
  // the mark, the one that halves the size to 32 clears it.
  chart->SetScaleTouched(true);
  chart->Zoom(zdLarger); // at MaxItemSize: nothing, still touched
  EXPECT_TRUE(chart->ScaleTouched());
  chart->Zoom(zdSmaller);
  EXPECT_EQ(chart->ItemSize(), 32);
  EXPECT_FALSE(chart->ScaleTouched());
  EXPECT_TRUE(chart->CanZoom(zdLarger));
  // A size below the minimum is raised to 2, where zooming out is no longer possible.
  chart->SetItemSize(1);
  EXPECT_EQ(chart->ItemSize(), 2);
  EXPECT_FALSE(chart->CanZoom(zdSmaller));

  // zooming in with the step already at one unit changes nothing but touches the scales
  chart->OnGetBandRange = [](TCustomTimeBandChart*, TChartBand*, TAxisLine*, int, int, double& lo,
                             double& hi, int& dec) {
    lo = 0;
    hi = 2;
    dec = 0;
  };
  // The changed step makes the chart compute its view with the new range of 0 to 2, which the
  // expected Shift of 1 depends on.
  chart->SetTimeStep(tsD01);
  ASSERT_EQ(s->Shift, 1);
  const double min = s->MinValue(), max = s->MaxValue();
  chart->ZoomY(zdSmaller);
  EXPECT_TRUE(chart->ScaleTouched());
  EXPECT_EQ(s->MinValue(), min);
  EXPECT_EQ(s->MaxValue(), max);
}

TEST_F(BandedChart, TimeMarksAndLayoutFollowOptions) {
  chart->SetTimeStep(tsD01);
  // The items begin on 30 January, so index 2 is the first one in a new month: its day number 1 is
  // below the 31 before it.
  chart->Fill(Days(10, EncodeDate(2020, 1, 30)));
  ASSERT_EQ(chart->TimePoints().size(), 10u);
  EXPECT_TRUE(chart->TimePoints()[2] & tpMonth); // 1 February
  const int withTime = chart->TimeBounds.Height();
  // Two text lines, time and date, plus two pixels. Skipping the date removes one line, and the
  // caption header uses the same rule of one line plus two pixels.
  EXPECT_EQ(withTime, 2 * chart->CharSize().cy + 2);
  chart->SetOptions(chart->Options() | ChartOption(coSkipDate) | ChartOption(coCaption));
  EXPECT_EQ(chart->TimeBounds.Height(), chart->CharSize().cy + 2);
  EXPECT_EQ(chart->HeaderRect.Height(), chart->CharSize().cy + 2);
  EXPECT_EQ(chart->AxesBounds.size(), 1u);
  EXPECT_EQ(chart->AxesBounds[0].Right, chart->ClientRect().Right - 1);
  chart->SetScrollBarVisible(false);
  // With the scroll bar hidden, its area is 32 pixels high and holds the time ruler.
  EXPECT_EQ(chart->ScrlBounds.Height(), 32);
}

} // namespace
