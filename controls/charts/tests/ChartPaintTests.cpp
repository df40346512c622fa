/*
 * Paints a chart into a bitmap and reads single pixels back to check the empty text, band frames,
 * stripes, axis separators, time lines, day numbers and the fade-in. The fixture pins the font and
 * the 0 to 100 range so that text size and scale are known. Picture does the painting, and
 * PixelAt, CountColor and LongestRun examine the result. Bounds reported by the chart serve
 * directly as bitmap coordinates; only the comparison with the window's own picture needs an
 * offset.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFont>

#include <memory>

#include "ChartTestHelpers.h"
#include "controls/charts/BandedChart.h"
#include "controls/draw/zrDrawing.h"
#include "platform/vcl/OffscreenHarness.h"

namespace {

class ChartPaint : public ::testing::Test {
protected:
  void SetUp() override {
    chart = MakeTestChart();
    TFont f;
    PinFont(f);
    f.SetColor(clWhite);
    chart->SetFont(f);
    chart->show();
    FixedRange(*chart, 0, 100, 0);
  }

  // With a name the picture is also saved as a PNG under the build directory for a person to look
  // at; no test here reads it back.
  QImage Picture(const char* name = nullptr) {
    TBitmap b;
    chart->PaintToBitmap(b);
    QImage image = b.Image();
    if (name) {
      QDir().mkpath(QUELLBAR_BINARY_DIR "/test-artifacts");
      image.save(QString(QUELLBAR_BINARY_DIR "/test-artifacts/") + name + ".png");
    }
    return image;
  }

  static TTimePriceArray Days(int n, TDateTime from) { return DailyItems(n, from, 50); }

  // The longest run of the colour down column x between two rows.
  static int LongestRun(const QImage& im, int x, int top, int bottom, TColor c) {
    int best = 0, run = 0;
    for (int y = top; y < bottom; ++y) {
      // Any other colour resets the run, so a solid line yields its full height, a dashed one the
      // length of a dash and a dotted one 1. The bottom row is excluded.
      run = PixelAt(im, x, y) == c ? run + 1 : 0;
      best = std::max(best, run);
    }
    return best;
  }

  std::unique_ptr<TTimeBandChart> chart;
};

TEST_F(ChartPaint, EmptyChartShowsTheBackgroundAndTheEmptyText) {
  const QImage plain = Picture();
  const TRect c = chart->ClientRect();
  EXPECT_EQ(plain.width(), c.Width());
  EXPECT_EQ(plain.height(), c.Height() - 16);
  EXPECT_EQ(CountColor(plain, clBlack), plain.width() * plain.height()); // no frames, no grid
  chart->SetEmptyText("No data");
  const QImage text = Picture("chartEmpty");
  // The plain picture was entirely black, so whatever is not black now belongs to the text.
  const int ink = plain.width() * plain.height() - CountColor(text, clBlack);
  EXPECT_GT(ink, 20);
  const TRect middle = Rect(c.Width() / 2 - 60, c.Height() / 2 - 12, c.Width() / 2 + 60, c.Height() / 2 + 12);
  // The 120 by 24 rectangle around the centre has 2880 pixels. If the text has 200, exactly 2680
  // black ones must remain in here; a higher count would mean that some of the text lies outside
  // the centre.
  EXPECT_EQ(CountColor(text, clBlack, middle), middle.Width() * middle.Height() - ink);
}

TEST_F(ChartPaint, BandFramesAndStripes) {
  chart->SetTimeStep(tsD01);
  chart->Fill(Days(40, EncodeDate(2020, 1, 1)));
  chart->Bands().Add();
  const QImage im = Picture("chartBands");
  const TColor frame = chart->Colors().FrameColor();
  for (int k = 0; k < 2; ++k) {
    const TRect b = chart->Bands().Items(k)->Bounds();
    ASSERT_FALSE(b.IsEmpty());
    // A frame lies just outside the band: one pixel before Left and Top, and on Right and Bottom,
    // which are exclusive. Every seventh column is sampled.
    for (int x = b.Left - 1; x <= b.Right; x += 7) {
      EXPECT_EQ(PixelAt(im, x, b.Top - 1), frame) << k << " " << x;
      EXPECT_EQ(PixelAt(im, x, b.Bottom), frame) << k << " " << x;
    }
    EXPECT_EQ(PixelAt(im, b.Left - 1, (b.Top + b.Bottom) / 2), frame);
    EXPECT_EQ(PixelAt(im, b.Right, (b.Top + b.Bottom) / 2), frame);
  }
  const TColor stripe = Blend(chart->Colors().GridColor(), chart->Colors().BackColor());
  // Grid grey of 96 mixed evenly with the black background gives 48.
  EXPECT_EQ(stripe, RGB(48, 48, 48));
  EXPECT_GT(CountColor(im, stripe, chart->GridBounds), 1000);
  // SetOptions replaces the whole set, so naming just the grid turns the stripes off.
  chart->Axes().Items(0)->SetOptions(AxisOption(aoGrid));
  EXPECT_EQ(CountColor(Picture(), stripe, chart->GridBounds), 0);
}

TEST_F(ChartPaint, SecondRightAxisGetsASeparator) {
  chart->Fill(Days(40, EncodeDate(2020, 1, 1)));
  chart->Axes().Add();
  const QImage im = Picture("chartAxes");
  ASSERT_EQ(chart->AxesBounds.size(), 2u);
  const TRect a0 = chart->AxesBounds[0], a1 = chart->AxesBounds[1];
  // The axis added second lies to the left of the first, nearer the bands.
  ASSERT_LT(a1.Right, a0.Right);
  const TColor frame = chart->Colors().FrameColor();
  const int h = a1.Bottom - a1.Top;
  // The separator fills the column left of the second axis without a gap, so the run equals the
  // full height. Left of the first axis there may be short pieces in the frame colour but no such
  // line; two rows at each end are left out of that check.
  EXPECT_EQ(LongestRun(im, a1.Left - 1, a1.Top, a1.Bottom, frame), h);
  EXPECT_LT(LongestRun(im, a0.Left - 1, a0.Top + 2, a0.Bottom - 2, frame), h / 2);
}

TEST_F(ChartPaint, NoLabelsForABandLowerThanOneTextLine) {
  int formatted = 0;
  chart->OnFormatValue = [&](TCustomTimeBandChart*, TChartBand*, TAxisLine*, double, std::string& t) {
    ++formatted;
    t = "1";
  };
  chart->Fill(Days(10, EncodeDate(2020, 1, 1)));
  Picture();
  EXPECT_GT(formatted, 0);
  TChartBand* thin = chart->Bands().Add();
  thin->SetAlign(baFixedBelow);
  thin->SetHeight(chart->CharSize().cy - 1 + 3);
  // The rest of the test means something only if the inside of the band really is lower than a
  // text line.
  ASSERT_LT(thin->Bounds().Height(), chart->CharSize().cy);
  chart->MainBand()->SetVisible(true);
  int before = formatted;
  chart->OnDrawAxisLine = [&](TCustomTimeBandChart* c, TChartBand* b, TAxisLine* a, TZRCustomCanvas& cv,
                              const TRect& r) {
    // The counter is compared around the default drawing of one band, so labels formatted for the
    // main band in the same paint do not disturb the check.
    const int was = formatted;
    c->DefaultDrawAxisLine(b, a, cv, r);
    if (b == thin) {
      EXPECT_EQ(formatted, was);
    }
  };
  Picture();
  EXPECT_GT(formatted, before); // the main band still gets its labels
}

TEST_F(ChartPaint, TimeLinesDashedAndDottedByStep) {
  chart->Axes().Items(0)->SetOptions(0); // no band grid: only the time lines
  struct Case {
    TTimeStep step;
    double itemSize;
    // A dottedAt of 0 means the step has no dotted line to look for.
    TDateTime from, dashedAt, dottedAt, plainAt;
  } cases[] = {
      // daily kind: dotted at week starts, dashed at month starts
      {tsD01, 8, EncodeDate(2020, 1, 20), EncodeDate(2020, 2, 1), EncodeDate(2020, 1, 27), EncodeDate(2020, 1, 29)},
      // 4-hour items at ItemSize 4 follow the daily kind
      {tsH04, 4, EncodeDate(2020, 1, 24), EncodeDate(2020, 2, 1), EncodeDate(2020, 1, 27), EncodeDate(2020, 1, 29)},
      // months stay monthly: dashed at year starts only
      {tsMN1, 4, EncodeDate(2019, 6, 1), EncodeDate(2020, 1, 1), 0, EncodeDate(2020, 3, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.step));
    chart->SetTimeStep(c.step);
    chart->SetItemSize(c.itemSize);
    TTimePriceArray items;
    const TDateTimeAlign item = TimeStepInfo[c.step].Item;
    // Sixty items reach past the dates looked for: at four hours each they span ten days, from 24
    // January to the end of 2 February. ShiftDateTime steps by the item's own unit, which for
    // months has no fixed length.
    for (TDateTime t = c.from; items.size() < 60; t = ShiftDateTime(item, t, 1)) items.push_back({t, 50});
    chart->Fill(items);
    const QImage im = Picture();
    const TRect b = chart->MainBand()->Bounds();
    const TColor grid = chart->Colors().GridColor();
    // Finds an item's pixel column by its time. An ASSERT macro cannot be used in a lambda that
    // returns a value, so a missing item is recorded as a failure and column 0 is returned.
    auto column = [&](TDateTime t) {
      for (int i = 0; i < chart->ItemCount(); ++i)
        if (SameDateTime(chart->GetTimeItems(i), t)) return chart->ItemX(i);
      ADD_FAILURE() << "no item";
      return 0;
    };
    EXPECT_GE(LongestRun(im, column(c.dashedAt), b.Top, b.Bottom, grid), 3);
    if (c.dottedAt != 0) {
      const int x = column(c.dottedAt);
      EXPECT_EQ(LongestRun(im, x, b.Top, b.Bottom, grid), 1);
      // Runs of one pixel could also be a few stray dots; a dotted line must colour more than a
      // quarter of the column.
      EXPECT_GT(CountColor(im, grid, Rect(x, b.Top, x + 1, b.Bottom)), b.Height() / 4);
    }
    EXPECT_EQ(CountColor(im, grid, Rect(column(c.plainAt), b.Top, column(c.plainAt) + 1, b.Bottom)), 0);
  }
}

// Days of three H4 candles (a session of 10:00 to 18:40) at item size 8 are 24 pixels wide: their
// numbers, each with a character's room, go on every second day, not one against the next.
TEST_F(ChartPaint, DayNumbersOfShortSessionsKeepTheirRoom) {
  chart->SetTimeStep(tsH04);
  chart->SetItemSize(8);
  TTimePriceArray items;
  for (int d = 0; d < 12; ++d)
    for (int h : {8, 12, 16}) items.push_back({EncodeDate(2020, 3, 2) + d + h / 24.0, 50});
  chart->Fill(items);
  ASSERT_LT(chart->ItemCount(), chart->ViewCount()); // all in view
  const QImage im = Picture("ChartH4DayNumbers");
  const TRect t = chart->TimeBounds;
  // the columns of the lower line's text (the font is white, drawn smooth; the ticks are grid-grey)
  std::vector<int> inked;
  // A column counts as inked once one pixel in the text line is brighter than 150, which grid-grey
  // ticks of 96 do not reach.
  for (int x = t.Left; x < t.Right; ++x)
    for (int y = t.Top + 1; y < t.Top + 1 + chart->CharSize().cy; ++y)
      if (qGray(im.pixel(x, y)) > 150) {
        inked.push_back(x);
        break;
      }
  // labels: runs of columns with gaps under 9 pixels (the digits of "11" stand apart)
  std::vector<std::pair<int, int>> labels;
  // Columns up to 8 apart extend the last label, a wider gap opens a new one: 100 to 104 and 110
  // to 114 become one label from 100 to 114, while ink at 148 starts the next.
  for (int x : inked)
    if (labels.empty() || x - labels.back().second > 8) labels.push_back({x, x});
    else labels.back().second = x;
  std::string runs;
  for (auto [a, b] : labels) runs += std::to_string(a) + ".." + std::to_string(b) + " ";
  ASSERT_GE(labels.size(), 4u) << runs;
  for (size_t i = 1; i < labels.size(); ++i) {
    const int left = (labels[i - 1].first + labels[i - 1].second) / 2;
    const int right = (labels[i].first + labels[i].second) / 2;
    // Centres are compared because numbers differ in width. Two days of 24 pixels are 48, less 2
    // for uneven digit shapes, so 46 is the least distance.
    EXPECT_GE(right - left, 2 * 24 - 2) << "labels at " << left << " and " << right;
  }
}

TEST_F(ChartPaint, FadeInAdvancesPerPaintButShowsOnlyWhereItAnimates) {
  chart->Fill(Days(10, EncodeDate(2020, 1, 1)));
  chart->StartAnimation();
  EXPECT_EQ(chart->AnimationOpacity(), 0);
  EXPECT_FALSE(chart->Animating()); // the GDI back end does not animate
  // The fade takes twenty paints: after nineteen the opacity is still below 1, and the next one
  // completes it. Paints count even though nothing is shown fading.
  for (int i = 0; i < 19; ++i) Picture();
  EXPECT_LT(chart->AnimationOpacity(), 1);
  Picture();
  EXPECT_EQ(chart->AnimationOpacity(), 1);
  EXPECT_TRUE(chart->TimeOncePainted());
  EXPECT_TRUE(chart->AxesOncePainted());
}

TEST_F(ChartPaint, WindowPaintMatchesTheBitmap) {
  chart->Fill(Days(60, EncodeDate(2020, 1, 1)));
  const QImage bitmap = Picture();
  const QImage window = chart->grab().toImage();
  const TRect c = chart->ClientRectInWindow();
  int differ = 0;
  // Every third pixel in both directions is compared, with the client area's offset added on the
  // window's side.
  for (int y = 0; y < bitmap.height(); y += 3)
    for (int x = 0; x < bitmap.width(); x += 3)
      if (PixelAt(bitmap, x, y) != PixelAt(window, x + c.Left, y + c.Top)) ++differ;
  EXPECT_EQ(differ, 0);
}

} // namespace
