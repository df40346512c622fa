/*
 * Tests the helpers behind the chart windows: saving and loading options as XML, painting candles,
 * feeding the chart from an aggregator, the key table and copying to a bitmap. They run on a bare
 * TTimeBandChart prepared by SetupChartForm, without a chart window. The option tests compare the
 * exact XML or load it into a second chart, and the paint tests grab the widget and probe single
 * pixels. The others drive the helpers through callbacks that record what was called.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include "controls/charts/BandedChart.h"
#include "controls/charts/ChartColors.h"
#include "controls/charts/ChartScales.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/xml/zrXML.h"
#include "terminal/charts/wdBaseChartFrame.Keys.h"
#include "terminal/charts/wdBaseChartFrame.Options.h"
#include "terminal/charts/wdBaseHLOCChartFrame.Paint.h"
#include "terminal/charts/wdBaseHLOCChartFrame.Populate.h"
#include "platform/rtl/Exception.h"

namespace {

struct BaseChartOptions : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  TTimeBandChart chart;
  TChartDefaults defaults;
  IRef<IXmlDocument> doc = CreateXmlDocument("Template");
  void SetUp() override {
    SetupChartForm(chart);
    chart.SetOptions(HLOCFormOptions);
    chart.Axes().Add()->SetName("Second");
    // Taken last, so the form's options and both axes are the baseline: a test that changes
    // nothing saves an empty element.
    defaults = TakeChartDefaults(chart);
  }
  // Writes into the same Options element on every call, so later expectations also prove that
  // attributes from an earlier save are gone.
  std::string Saved() {
    IRef<IXmlElement> node = doc->DocumentElement()->EnsureChild("Options");
    SaveChartOptions(node, chart, defaults, BaseValidOptions);
    return node->XML();
  }
};

TEST_F(BaseChartOptions, FormDefaults) {
  EXPECT_EQ(chart.Axes().Items(0)->Name(), "Main");
  EXPECT_EQ(chart.MainBand()->Name(), "Main");
  EXPECT_EQ(chart.MainBand()->Align(), baMain);
  EXPECT_EQ(chart.EmptyText(), "Awaiting data...");
  EXPECT_EQ(chart.ItemSize(), 8);
  EXPECT_TRUE(defaults.Axes[0].Assigned && defaults.Axes[1].Assigned);
}

TEST_F(BaseChartOptions, DifferencesOnly) {
  EXPECT_EQ(Saved(), "<Options />\n");
  chart.SetOptions(HLOCFormOptions & ~ChartOption(coShowGrid));
  EXPECT_EQ(Saved(), "<Options Grid=\"false\" />\n");
  chart.SetOptions(HLOCFormOptions | ChartOption(coReserved0) | ChartOption(coSkipDate));
  EXPECT_EQ(Saved(), "<Options Date=\"true\" />\n"); // Reserved0 is never written
  chart.SetOptions(HLOCFormOptions);
  // The step is written as its number: H1 is 5, counting from M1 as 0.
  chart.SetTimeStep(tsH01);
  chart.SetItemSize(16);
  EXPECT_EQ(Saved(), "<Options Scale=\"5\" ItemSize=\"16\" />\n");
}

TEST_F(BaseChartOptions, AxisElements) {
  TAxisLine* a0 = chart.Axes().Items(0);
  ASSERT_TRUE(a0->AutoSize());
  a0->SetWidth(60); // auto-sized: the width is not written
  EXPECT_EQ(Saved(), "<Options />\n");
  a0->SetLayout(alLeft);
  // The XOR flips the stripes whatever their default is, so the attribute must differ and be
  // written; the expected text then takes the new value from the axis.
  a0->SetOptions(TAxisOptions(a0->Options() ^ AxisOption(aoStripes)));
  const bool stripes = a0->HasOption(aoStripes);
  EXPECT_EQ(Saved(), std::string("<Options>\n  <Axis Layout=\"Left\" Stripes=\"") + (stripes ? "true" : "false") +
                         "\" Index=\"0\" />\n</Options>\n");
  // With auto-sizing off the width counts, so both attributes appear, and Index tells which axis
  // the element belongs to.
  chart.Axes().Items(1)->SetAutoSize(false);
  chart.Axes().Items(1)->SetWidth(50);
  const std::string xml = Saved();
  EXPECT_NE(xml.find("<Axis AutoSize=\"false\" Width=\"50\" Index=\"1\" />\n"), std::string::npos) << xml;
}

TEST_F(BaseChartOptions, RoundTrip) {
  chart.SetOptions(HLOCFormOptions & ~ChartOption(coShowCross));
  chart.SetTimeStep(tsD01);
  chart.SetItemSize(32);
  chart.Axes().Items(0)->SetLayout(alLeft);
  chart.Axes().Items(1)->SetVisible(false);
  const std::string xml = Saved();

  TTimeBandChart other;
  SetupChartForm(other);
  other.SetOptions(HLOCFormOptions);
  // The second axis gets no name here; the saved elements identify an axis by Index alone.
  other.Axes().Add();
  LoadChartOptions(doc->DocumentElement()->SelectChild("Options"), other, defaults, BaseValidOptions, AllTimeSteps);
  EXPECT_EQ(other.Options(), chart.Options());
  EXPECT_EQ(other.TimeStep(), tsD01);
  EXPECT_EQ(other.ItemSize(), 32);
  EXPECT_EQ(other.Axes().Items(0)->Layout(), alLeft);
  EXPECT_FALSE(other.Axes().Items(1)->Visible());

  // a step not allowed stays; a missing node restores the defaults; sizes are clamped
  other.SetTimeStep(tsM01);
  // The saved step is D1 but only M1 is allowed, so the chart keeps the M1 it was just given.
  LoadChartOptions(doc->DocumentElement()->SelectChild("Options"), other, defaults, BaseValidOptions,
                   TimeStepBit(tsM01));
  EXPECT_EQ(other.TimeStep(), tsM01);
  LoadChartOptions({}, other, defaults, BaseValidOptions, AllTimeSteps);
  EXPECT_EQ(other.Options(), HLOCFormOptions);
  EXPECT_EQ(other.ItemSize(), 8);
  EXPECT_EQ(other.Axes().Items(0)->Layout(), defaults.Axes[0].Layout);
  IRef<IXmlElement> big = doc->DocumentElement()->AppendElement("Big");
  big->SetIntAttr("ItemSize", 1000);
  big->SetIntAttr("Scale", 42);
  LoadChartOptions(big, other, defaults, BaseValidOptions, AllTimeSteps);
  EXPECT_EQ(other.ItemSize(), other.MaxItemSize());
  EXPECT_EQ(other.TimeStep(), defaults.TimeStep); // no such step: kept
}

// Candles drawn through the chart's band event, probed on the grab.
struct HLOCChartPaint : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  // TColor keeps red in the low byte, so Rise is pure red, Fall pure blue and Line a half-bright
  // green, far enough apart for the probes.
  static constexpr TColor Rise = 0x0000FF, Fall = 0xFF0000, Line = 0x008000;
  TTimeBandChart chart;
  // Rows are high, low, open, close: {90, 10, 20, 80} has a body from 20 to 80 and wicks reaching
  // 10 and 90.
  THLOCArray data;
  THLOCChartStyle style = csCandles;
  void SetUp() override {
    SetupChartForm(chart);
    chart.SetOptions(0); // no grid, axis or time line under the probes
    chart.resize(400, 300);
    // rising, falling, single, gap, rising
    data = {{90, 10, 20, 80}, {90, 10, 80, 20}, {50, 50, 50, 50, 0, 0, 0, htSingle}, {}, {90, 10, 20, 80}};
    data[3].Kind = htGap;
    TTimePriceArray items;
    // Times are in days, so the items are one day apart.
    for (size_t i = 0; i < data.size(); ++i) items.push_back({45000.0 + double(i), data[i].Close});
    // A fixed range of 0 to 100 keeps the probe heights independent of the data: Y(50) is the
    // middle of the scale for every candle.
    chart.OnGetBandRange = [](TCustomTimeBandChart*, TChartBand*, TAxisLine*, int, int, double& mn, double& mx,
                              int& dec) {
      mn = 0;
      mx = 100;
      dec = 0;
    };
    chart.OnDrawBandBody = [this](TCustomTimeBandChart* c, TChartBand* band, TZRCustomCanvas& canvas, const TRect&) {
      TCandlePaintColors colors = CandleColors(*c, Line, Rise, Fall);
      // CandleColors gives 240 by default; full opacity keeps the background out of the probed
      // colours.
      colors.Opacity = 255;
      DrawHLOCBody(canvas, band, c->Axes().Items(0), data, style, colors, 0, int(data.size()) - 1);
    };
    chart.Fill(items);
    chart.show();
  }
  // The style belongs to the fixture, so the chart can't notice when a test changes it;
  // invalidating makes the grab draw the body afresh.
  QImage Grab(double itemSize) {
    chart.SetItemSize(itemSize);
    chart.InvalidateChart();
    return chart.grab().toImage();
  }
  // Widget coordinates of an item's centre and a value.
  int X(int i) { return chart.ItemX(i) + chart.contentsRect().left(); }
  int Y(double v) { return chart.MainBand()->ValueY(chart.Axes().Items(0), v) + chart.contentsRect().top(); }
  // Each channel may be off by up to 39, which lets slight blending pass but still separates the
  // three colours, whose channels differ by at least 127.
  static bool Is(const QImage& img, int x, int y, TColor c) {
    const QColor p = img.pixelColor(x, y);
    const QColor want(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
    return std::abs(p.red() - want.red()) < 40 && std::abs(p.green() - want.green()) < 40 &&
           std::abs(p.blue() - want.blue()) < 40;
  }
};

TEST_F(HLOCChartPaint, CandlesAtItemSizes) {
  // An odd width leaves equally many pixels on both sides of the centre: 11 is 5 + 1 + 5.
  EXPECT_EQ(CandleBodyWidth(2), 1);
  EXPECT_EQ(CandleBodyWidth(4), 3);
  EXPECT_EQ(CandleBodyWidth(16), 11);
  // item size 2: one line from low to high, nothing beside it
  QImage img = Grab(2);
  // Height 50 lies inside the body (20 to 80) and 85 in the upper wick (80 to 90), so the two
  // probes tell body and wick apart at every size.
  EXPECT_TRUE(Is(img, X(0), Y(50), Rise));
  EXPECT_TRUE(Is(img, X(0), Y(85), Rise));
  EXPECT_FALSE(Is(img, X(0) + 1, Y(50), Rise));
  // item size 4: a body three pixels wide, 1-pixel wicks
  img = Grab(4);
  EXPECT_TRUE(Is(img, X(0), Y(50), Rise));
  EXPECT_TRUE(Is(img, X(0), Y(85), Rise));
  EXPECT_FALSE(Is(img, X(0) + 1, Y(85), Rise));
  EXPECT_FALSE(Is(img, X(0) + 1, Y(85), Rise));
  // item size 16: a wide body, 2-pixel wicks; the falling one in its colour
  img = Grab(16);
  QDir().mkpath(QUELLBAR_BINARY_DIR "/test-artifacts");
  img.save(QUELLBAR_BINARY_DIR "/test-artifacts/HLOCChartCandles.png");
  EXPECT_TRUE(Is(img, X(0) - 3, Y(50), Rise));
  EXPECT_TRUE(Is(img, X(0) + 3, Y(50), Rise));
  EXPECT_TRUE(Is(img, X(0), Y(85), Rise));
  // Two pixels have no middle one, so the wick's second pixel may fall on either side of the
  // centre.
  EXPECT_TRUE(Is(img, X(0) - 1, Y(85), Rise) || Is(img, X(0) + 1, Y(85), Rise));
  EXPECT_FALSE(Is(img, X(0) + 3, Y(85), Rise));
  EXPECT_TRUE(Is(img, X(1), Y(50), Fall));
  // a single price is a tick in the line colour; a gap stays blank
  EXPECT_TRUE(Is(img, X(2) - 4, Y(50), Line));
  EXPECT_TRUE(Is(img, X(2) + 4, Y(50), Line));
  // These are the heights of the lower wick, the body and the upper wick of the neighbouring
  // candles, none of which may show in the gap.
  for (int v : {15, 50, 85}) {
    EXPECT_FALSE(Is(img, X(3), Y(v), Rise));
    EXPECT_FALSE(Is(img, X(3), Y(v), Fall));
    EXPECT_FALSE(Is(img, X(3), Y(v), Line));
  }
}

TEST_F(HLOCChartPaint, BarsAndLines) {
  style = csBars;
  QImage img = Grab(16);
  EXPECT_TRUE(Is(img, X(0), Y(50), Rise));          // the high-low line
  EXPECT_TRUE(Is(img, X(0) - 4, Y(20), Rise));      // open tick on the left
  EXPECT_TRUE(Is(img, X(0) + 4, Y(80), Rise));      // close tick on the right
  // The open tick must not cross to the right: at height 20 that side is blank.
  EXPECT_FALSE(Is(img, X(0) + 4, Y(20), Rise));
  img = Grab(2);
  EXPECT_TRUE(Is(img, X(0), Y(50), Rise));
  style = csLines;
  img = Grab(16);
  // The line passes through the closes, 80 for the first item and 20 for the second; highs and
  // lows are not drawn, so the middle of the first candle has no Rise colour.
  EXPECT_TRUE(Is(img, X(0), Y(80), Line));
  EXPECT_TRUE(Is(img, X(1), Y(20), Line));
  EXPECT_FALSE(Is(img, X(0), Y(50), Rise));
}

TEST_F(HLOCChartPaint, Monochrome) {
  // Monochrome overrides the colours passed in: black lines and white bodies for both directions.
  chart.SetMonochrome(true);
  const TCandlePaintColors c = CandleColors(chart, Line, Rise, Fall);
  EXPECT_EQ(c.Line, clBlack);
  EXPECT_EQ(c.Rise, clWhite);
  EXPECT_EQ(c.Fall, clWhite);
  chart.SetMonochrome(false);
  // clNone means "take the chart's own colour", while a real colour such as Fall is kept.
  const TCandlePaintColors d = CandleColors(chart, clNone, clNone, Fall);
  EXPECT_EQ(d.Line, chart.Colors().LineColor());
  EXPECT_EQ(d.Rise, chart.Colors().GetColor(ccBullCandle));
  EXPECT_EQ(d.Fall, Fall);
  EXPECT_EQ(d.Opacity, 240);
}

TEST(HLOCChartPopulate, FillFeedAndScrollKept) {
  InitOffscreenApplication();
  EXPECT_EQ(KeptScrollPos(0, 10, 12), 0);
  // Two new items push the view two further from the newest: 5 + (12 - 10) = 7. Position 0 stays 0
  // to follow the newest, and a shrinking list, 10 to 8, leaves 5 as it is.
  EXPECT_EQ(KeptScrollPos(5, 10, 12), 7);
  EXPECT_EQ(KeptScrollPos(5, 10, 10), 5);
  EXPECT_EQ(KeptScrollPos(5, 10, 8), 5);

  TTimeBandChart chart;
  SetupChartForm(chart);
  chart.resize(400, 300);
  chart.show();
  struct TSource : ICandleSource {
    TTimedHLOCArray Items;
    // Items stays empty in this test; the candles reach the aggregator through FillEx and FeedEx.
    const TTimedHLOCArray* LoadedCandles() const override { return &Items; }
  } source;
  TAggregator agg(&source);
  agg.SetStep(tsM01);
  // Starting at -2 keeps a callback that never ran from passing for the range 0 to 199.
  int first = 0, recalcLo = -2, recalcHi = -2;
  bool fail = false;
  // Connects the two halves: the aggregator reports the changed range and PopulateChart carries it
  // to the chart. The first callback is for the initial fill only, so its count stays 1 after a
  // feed, and the second can be made to throw like a broken indicator.
  agg.OnPopulate = [&](TAggregator* a, int lo, int hi) {
    PopulateChart(
        chart, *a, lo, hi, [&] { ++first; },
        [&](int l, int h) {
          recalcLo = l;
          recalcHi = h;
          if (fail) throw Exception("indicator broke");
        });
  };
  // A day is 1.0, so 10.0 / 24 is 10:00 and 1 / 1440 one minute. With the M1 step every candle
  // becomes its own item: 200 of them, from 10:00 to 13:19.
  const TDateTime t0 = EncodeDate(2026, 12, 1) + 10.0 / 24;
  TTimedHLOCArray candles;
  for (int i = 0; i < 200; ++i) candles.push_back({t0 + i / 1440.0, 11, 9, 10, 10.5, 100, 10});
  agg.FillEx(candles);
  EXPECT_EQ(chart.ItemCount(), 200);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(recalcLo, 0);
  EXPECT_EQ(recalcHi, 199);

  // scrolled back: the same candles stay in view as new ones arrive
  chart.SetScrollPos(30);
  // Read back instead of assuming 30, since the chart may limit the position.
  const int pos = chart.ScrollPos();
  ASSERT_GT(pos, 0);
  // The candle of 13:20 opens a new item, so the position must grow by one to keep the same
  // candles in view.
  agg.FeedEx({t0 + 200 / 1440.0, 12, 10, 10.5, 11, 50, 5});
  EXPECT_EQ(chart.ItemCount(), 201);
  EXPECT_EQ(chart.ScrollPos(), pos + 1);
  EXPECT_EQ(first, 1);

  // at 0 the newest stays at the right edge; a failure is logged and the bracket still closed
  chart.SetScrollPos(0);
  fail = true;
  agg.FeedEx({t0 + 201 / 1440.0, 12, 10, 10.5, 11, 50, 5});
  EXPECT_EQ(chart.ItemCount(), 202);
  EXPECT_EQ(chart.ScrollPos(), 0);
  fail = false;
  // Painting after the failure shows that the chart is still usable.
  chart.InvalidateChart();
  EXPECT_FALSE(chart.grab().isNull());
}

TEST(BaseChartKeys, KeyTable) {
  InitOffscreenApplication();
  TTimeBandChart chart;
  SetupChartForm(chart);
  chart.resize(400, 300);
  chart.show();
  chart.SetTimeStep(tsH01);
  std::vector<TTimeStep> switched;
  // The callback also sets the step on the chart, as a window would, so each key press starts from
  // the step the previous one chose.
  auto key = [&](int k, Qt::KeyboardModifiers m, TTimeSteps allowed = AllTimeSteps) {
    return ChartKeyDown(chart, k, m, allowed, [&](TTimeStep s) {
      switched.push_back(s);
      chart.SetTimeStep(s);
    });
  };
  const Qt::KeyboardModifiers pad = Qt::KeypadModifier, ctrl = Qt::ControlModifier;
  // Ctrl with the arrows doubles or halves the item size: 8 to 16 and back.
  EXPECT_TRUE(key(Qt::Key_Right, ctrl));
  EXPECT_EQ(chart.ItemSize(), 16);
  EXPECT_TRUE(key(Qt::Key_Left, ctrl));
  EXPECT_EQ(chart.ItemSize(), 8);
  EXPECT_FALSE(key(Qt::Key_Left, Qt::NoModifier));
  EXPECT_FALSE(key(Qt::Key_Right, ctrl | Qt::ShiftModifier));
  EXPECT_EQ(chart.ItemSize(), 8);
  EXPECT_FALSE(key(Qt::Key_Up, ctrl)); // never consumed
  EXPECT_FALSE(key(Qt::Key_Down, ctrl));
  EXPECT_FALSE(key(Qt::Key_Up, Qt::NoModifier));
  EXPECT_TRUE(key(Qt::Key_Plus, ctrl | pad)); // the pad's modifier is not "other"
  EXPECT_EQ(chart.ItemSize(), 16);
  EXPECT_TRUE(key(Qt::Key_Minus, ctrl | pad));
  EXPECT_EQ(chart.ItemSize(), 8);
  EXPECT_FALSE(key(Qt::Key_Plus, Qt::NoModifier)); // the main keyboard's plus
  EXPECT_FALSE(key(Qt::Key_Plus, pad | Qt::ShiftModifier));
  // The pad's plus goes to the next finer step, H1 to M30, and its minus to the next coarser one.
  EXPECT_TRUE(key(Qt::Key_Plus, pad));
  EXPECT_EQ(chart.TimeStep(), tsM30);
  // H1 and H4 lie between but are not allowed, so minus skips from M30 straight to D1.
  EXPECT_TRUE(key(Qt::Key_Minus, pad, TimeStepBit(tsM30) | TimeStepBit(tsD01)));
  EXPECT_EQ(chart.TimeStep(), tsD01);
  // at the end of the allowed range: consumed, nothing switched
  switched.clear();
  EXPECT_TRUE(key(Qt::Key_Minus, pad, TimeStepBit(tsM30) | TimeStepBit(tsD01)));
  // Month is the last step of all, so minus has nowhere to go even with every step allowed.
  chart.SetTimeStep(tsMN1);
  EXPECT_TRUE(key(Qt::Key_Minus, pad));
  EXPECT_TRUE(switched.empty());
  EXPECT_EQ(chart.TimeStep(), tsMN1);
}

TEST(BaseChartCopy, FlagSetWhilePaintingAndClearedOnFailure) {
  InitOffscreenApplication();
  TTimeBandChart chart;
  SetupChartForm(chart);
  chart.resize(300, 200);
  chart.show();
  bool flag = false, seen = false;
  // Samples the flag during the paint itself, since it is already cleared again when the helper
  // returns.
  chart.OnAfterPaint = [&](TCustomTimeBandChart*, TZRCustomCanvas&, const TRect&) { seen = flag; };
  // Starts with the wrong size and format, so the checks below prove that the helper sets both:
  // 300 pixels wide and 24 bits.
  TBitmap bitmap(10, 10, pf32bit);
  PaintChartToBitmap(chart, bitmap, flag);
  EXPECT_TRUE(seen);
  EXPECT_FALSE(flag);
  EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
  EXPECT_EQ(bitmap.Width(), 300);
  seen = false;
  CopyChartToClipboard(chart, flag);
  EXPECT_TRUE(seen);
  EXPECT_FALSE(flag);
  // The exception must reach the caller and the flag still be cleared; otherwise later paints
  // would be taken for a copy in progress.
  chart.OnAfterPaint = [](TCustomTimeBandChart*, TZRCustomCanvas&, const TRect&) { throw Exception("paint broke"); };
  EXPECT_THROW(PaintChartToBitmap(chart, bitmap, flag), Exception);
  EXPECT_FALSE(flag);
}

} // namespace
