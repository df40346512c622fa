/*
 * Checks how chart indicators paint themselves, using a canvas that paints nothing and logs the
 * shapes instead. The pen and brush setters just store the current style, and a recorded shape
 * takes a copy of it, so a test can ask what was drawn, in what order and in which colours. The
 * fixture fills an 800 by 500 chart from the sample candles and fixes the band's value range, so
 * the vertical scale does not follow the data. An indicator must be calculated before its body is
 * drawn; the fixture's Draw does both, while some tests call the two steps themselves to choose
 * the candles.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChartsTestHelpers.h"
#include "controls/charts/BandedChart.h"
#include "controls/draw/zrDrawing.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/OffscreenHarness.h"
#include "terminal/charts/wdTechIndicators.h"
#include "terminal/charts/wdVolumeIndicator.h"
#include "terminal/foundation/wdUtils.h"

namespace {

// What was drawn, with the pen and brush in force at the time.
struct TOp {
  // The canvas also records the kinds frame, ellipse, curve and roundrect. Tests compare these
  // strings exactly, so a renamed kind makes Count return 0.
  std::string Kind; // polyline, polygon, circle, line, fill, rect, text
  TColor Pen = 0;
  uint8_t PenAlpha = 0;
  int PenWidth = 0;
  TPenStyle PenStyle = psSolid;
  TColor Brush = 0;
  uint8_t BrushAlpha = 0;
  // A count, not a last index. It stays 0 for shapes other than polylines, polygons and curves.
  int Points = 0;
  // For a line this holds the start point and the end point, not an ordered box, so Right may be
  // less than Left. Polylines and polygons leave it at its default.
  TRect Box;
  std::string Text;
};

// Ops grows in drawing order and is not cleared between drawings, so a test takes a new canvas
// whenever it wants to count from zero.
class TRecordingCanvas : public TZRCustomCanvas {
public:
  using TZRCustomCanvas::TZRCustomCanvas;
  std::vector<TOp> Ops;
  // Changing the pen logs nothing; the new style shows up in the shapes recorded after it.
  void InitPenAlpha(TColor c, uint8_t a, int w, TPenStyle s) override {
    fPen = c, fPenAlpha = a, fPenWidth = w, fPenStyle = s;
  }
  void InitBrushAlpha(TColor c, uint8_t a) override { fBrush = c, fBrushAlpha = a; }
  void MoveTo(int x, int y) override { fAt = {x, y}; }
  void FillRect(const TRect& r) override { Add("fill").Box = r; }
  void Rectangle(const TRect& r) override { Add("rect").Box = r; }
  void TextRect(TRect& r, std::string& text, TTextFormat) override {
    TOp& op = Add("text");
    op.Box = r;
    op.Text = text;
  }
  // the rest does nothing here
  TPoint GetPenPos() override { return fAt; }
  void SetPenPos(TPoint v) override { fAt = v; }
  void BeginDraw() override {}
  void EndDraw() override {}
  void DropBrush() override {}
  void FrameRect(const TRect& r) override { Add("frame").Box = r; }
  // Logged under the same kind as DoLineTo, so Count("line") covers both ways of drawing a stick.
  // The pen position is left alone.
  void VLine(int x, int t, int b) override { Add("line").Box = Rect(x, t, x, b); }
  void AssignFont(const TFont&) override {}
  void SetFont(int, TColor) override {}
  void TextOut(int x, int y, const std::string& text) override {
    TOp& op = Add("text");
    op.Box = Rect(x, y, x, y);
    op.Text = text;
  }
  void TextRect(const TRect& r, int, int, std::string& text) override {
    TOp& op = Add("text");
    op.Box = r;
    op.Text = text;
  }
  // Fixed at 7 pixels a character, and 13 pixels high below, so text measured here does not vary
  // with the installed fonts: "50%" is 21 pixels wide.
  int TextWidth(const std::string& text) override { return int(text.size()) * 7; }
  TSize TextExtent(const std::string& text) override { return {int(text.size()) * 7, 13}; }
  TSize TextMetrics(TRect&, std::string& text, TTextFormat) override { return TextExtent(text); }
  void SetupRegion(const TRect&) override {}
  void ResetRgn() override {}
  void IntersectClipRect(const TRect&) override {}
  void SelectClipRgn() override {}
  void Draw(int, int, const TGraphic&) override {}
  void PushLayer(const TRect&, double) override {}
  void PopLayer() override {}
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const TOp& o : Ops)
      if (o.Kind == "text") out.push_back(o.Text);
    return out;
  }
  int Count(const std::string& kind) const {
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const TOp& o : Ops) n += o.Kind == kind;
    return n;
  }

protected:
  void DoSetAntialiased(bool) override {}
  void DoEllipse(const TRect& r) override { Add("ellipse").Box = r; }
  void DoCurve(const TPolyline& line) override { Add("curve").Points = line.Count; }
  void DoRoundRect(int, int, int, int, int, int) override { Add("roundrect"); }
  void DoStretchDraw(const TRect&, const TGraphic&) override {}
  // The argument is the index of the last point, so 500 points arrive as 499.
  void DoPolyline(const TPoint*, int high) override { Add("polyline").Points = high + 1; }
  void DoPolygon(const TPoint*, int high) override { Add("polygon").Points = high + 1; }
  // The box is the square around the circle, so its width is twice the radius.
  void DoCircle(int x, int y, int r) override { Add("circle").Box = Rect(x - r, y - r, x + r, y + r); }
  // The box needs the old pen position, so the shape is logged before fAt moves on to the end
  // point.
  void DoLineTo(int x, int y) override {
    Add("line").Box = Rect(fAt.X, fAt.Y, x, y);
    fAt = {x, y};
  }

private:
  // The values follow the field order of TOp, so a field added or moved there must be matched
  // here. The returned reference lets the caller fill in Box, Text or Points at once; the next
  // push_back may invalidate it.
  TOp& Add(const char* kind) {
    Ops.push_back({kind, fPen, fPenAlpha, fPenWidth, fPenStyle, fBrush, fBrushAlpha, 0, {}, {}});
    return Ops.back();
  }
  TColor fPen = 0, fBrush = 0;
  uint8_t fPenAlpha = 0, fBrushAlpha = 0;
  int fPenWidth = 0;
  TPenStyle fPenStyle = psSolid;
  TPoint fAt{0, 0};
};

// A new chart, candle array and bitmap are made for each test, so a range handler or the
// monochrome flag set in one test does not reach the next.
struct IndicatorDrawing : ::testing::Test {
  // Runs once, before the first fixture object and its chart member are constructed, so the
  // application already exists when the chart is built.
  static void SetUpTestSuite() {
    InitOffscreenApplication();
    InitializeIndicators();
  }
  TTimeBandChart chart;
  THLOCArray candles = chartstest::Candles500();
  TBitmap bitmap;
  void SetUp() override {
    chart.resize(800, 500);
    TTimePriceArray items;
    // Dates count in days, so adding i puts the candles one day apart, starting on 1 January 2020.
    // The chart gets just the closes; the full candles go to the indicators.
    for (size_t i = 0; i < candles.size(); ++i) items.push_back({EncodeDate(2020, 1, 1) + double(i), candles[i].Close});
    chart.OnGetBandRange = [](TCustomTimeBandChart*, TChartBand*, TAxisLine*, int, int, double& mn, double& mx,
                              int& dec) {
      mn = -200;
      mx = 400;
      dec = 2;
    };
    chart.Fill(items);
    bitmap.SetSize(800, 500);
    chart.show(); // a hidden chart takes its size when shown
  }
  std::unique_ptr<TRecordingCanvas> Canvas() {
    return std::make_unique<TRecordingCanvas>(&bitmap.Canvas(), Rect(0, 0, 800, 500), false);
  }
  // Reuses the first axis and adds one only when the chart has none, so repeated calls do not pile
  // up axes.
  TAxisLine* Axis() { return chart.Axes().Count() ? chart.Axes().Items(0) : chart.Axes().Add(); }
  // A negative hi stands for the last candle. The calculation covers all candles whatever range is
  // drawn, so values near lo do not depend on where the drawing starts.
  void Draw(TIndicator& ind, TRecordingCanvas& c, int lo = 0, int hi = -1) {
    ind.Calculate(candles, 0, int(candles.size()) - 1);
    ind.DrawBody(c, chart.MainBand(), Axis(), chart.MainBand()->Bounds(), lo, hi < 0 ? int(candles.size()) - 1 : hi);
  }
};

// Each block uses a new indicator and a new canvas, so indexes into Ops start at the first shape
// of that indicator. Since the order is checked too, a change in what is painted over what fails
// here.
TEST_F(IndicatorDrawing, PensBrushesAndShapes) {
  struct Expect {
    std::string kind;
    TColor pen;
    uint8_t alpha;
    int width;
    TPenStyle style;
  };
  {
    TBollingerBands bb(&chart);
    auto c = Canvas();
    Draw(bb, *c);
    ASSERT_EQ(c->Ops.size(), 2u);
    EXPECT_EQ(c->Ops[0].Kind, "polygon");
    // The fill is half as opaque as the outline, by integer division: an alpha of 240 would give
    // 120.
    EXPECT_EQ(c->Ops[0].BrushAlpha, bb.Transparency() / 2);
    EXPECT_EQ(c->Ops[0].PenAlpha, bb.Transparency());
    EXPECT_EQ(c->Ops[1].Kind, "polyline");
    // The outline runs along one bound and back along the other, and the first candle with a value
    // is Period - 1. With a period of 20 and 500 candles that is 2 * (500 - 19) = 962 points.
    EXPECT_EQ(c->Ops[0].Points, 2 * (int(candles.size()) - (bb.Period - 1)));
  }
  {
    TMovingAverage ma(&chart);
    auto c = Canvas();
    Draw(ma, *c);
    ASSERT_EQ(c->Ops.size(), 1u);
    EXPECT_EQ(c->Ops[0].PenWidth, 1);
    EXPECT_EQ(c->Ops[0].PenAlpha, ma.Transparency());
    EXPECT_EQ(c->Ops[0].Pen, ma.Color());
  }
  {
    TEnvelope env(&chart);
    auto c = Canvas();
    Draw(env, *c);
    EXPECT_EQ(c->Count("polyline"), 2); // the two bounds, not the average
  }
  {
    TMACD macd(&chart);
    auto c = Canvas();
    Draw(macd, *c);
    // Three shapes are the least that can hold the dashed line first, the sticks between and the
    // solid line last, so the sticks lie over the first line and under the second.
    ASSERT_GE(c->Ops.size(), 3u);
    EXPECT_EQ(c->Ops[0].Kind, "polyline");
    EXPECT_EQ(c->Ops[0].PenStyle, psDash);
    EXPECT_EQ(c->Ops[0].PenWidth, 1);
    EXPECT_GT(c->Count("line"), 100); // a stick per candle
    EXPECT_EQ(c->Ops.back().Kind, "polyline");
    EXPECT_EQ(c->Ops.back().PenWidth, 2);
    EXPECT_EQ(c->Ops.back().PenStyle, psSolid);
  }
  {
    TParabolicSAR sar(&chart);
    auto c = Canvas();
    Draw(sar, *c);
    // There is no warm-up here: the first candle gets a circle as well.
    EXPECT_EQ(c->Count("circle"), int(candles.size()));
    EXPECT_EQ(c->Ops[0].Box.Width(), 4); // radius 2
    EXPECT_EQ(c->Ops[0].BrushAlpha, sar.Transparency());
  }
  {
    TStochasticOscillator st(&chart);
    auto c = Canvas();
    Draw(st, *c);
    ASSERT_EQ(c->Ops.size(), 2u);
    EXPECT_EQ(c->Ops[0].PenWidth, 2);
    EXPECT_EQ(c->Ops[1].Pen, st.MoaColor);
    EXPECT_EQ(c->Ops[1].PenStyle, psDash);
  }
  {
    TAverageDirection adx(&chart);
    auto c = Canvas();
    Draw(adx, *c);
    ASSERT_EQ(c->Ops.size(), 3u);
    // The line in the indicator's own colour comes last and so lies over the two directional ones.
    EXPECT_EQ(c->Ops[0].Pen, adx.PositiveColor);
    EXPECT_EQ(c->Ops[1].Pen, adx.NegativeColor);
    EXPECT_EQ(c->Ops[2].Pen, adx.Color());
  }
  // These classes share one look: a single shape, 2 pixels wide, in the indicator's own colour.
  // The list holds bare pointers, and own takes over each one when its turn comes.
  for (TIndicator* ind : std::initializer_list<TIndicator*>{new TCommodityChannel(&chart), new TMomentum(&chart),
                                                            new TRateOfChange(&chart), new TRelativeStrengthIndex(&chart),
                                                            new TStandardDeviation(&chart), new TWilliamsPercentRange(&chart),
                                                            new TDeMarker(&chart)}) {
    std::unique_ptr<TIndicator> own(ind);
    // The same checks run for seven classes, so the class name is added to a failure message to
    // tell which one broke.
    SCOPED_TRACE(ind->ClassName());
    auto c = Canvas();
    Draw(*ind, *c);
    ASSERT_EQ(c->Ops.size(), 1u);
    EXPECT_EQ(c->Ops[0].PenWidth, 2);
    EXPECT_EQ(c->Ops[0].Pen, ind->Color());
  }
  // one candle: nothing
  TMovingAverage one(&chart);
  auto c = Canvas();
  one.Calculate(candles, 0, int(candles.size()) - 1);
  // Candle 100 lies well past the warm-up of the default period, so the empty result comes from
  // the range being a single candle and not from missing values.
  one.DrawBody(*c, chart.MainBand(), Axis(), chart.MainBand()->Bounds(), 100, 100);
  EXPECT_TRUE(c->Ops.empty());
}

TEST_F(IndicatorDrawing, AxisLabelsByBandHeight) {
  struct Case {
    int height;
    std::vector<std::string> rsi, stochastic, williams, demarker;
  };
  // a rectangle lower than one text line gets no labels
  const int h = chart.CharSize().cy;
  // The first case below uses a band of h - 1 pixels, so the text height must be known and
  // positive.
  ASSERT_GT(h, 0);
  // Gives the band an exact height and value range, draws the axis into a strip 40 pixels wide and
  // returns the label texts in drawing order. The expected lists therefore check the order of
  // drawing as well as the texts.
  auto labels = [&](TStandaloneIndicator& ind, int height, double lo, double hi, int decimals = 0) {
    TChartBand* band = chart.MainBand();
    // Captured by value because the chart keeps the handler after this call returns, when lo, hi
    // and decimals no longer exist.
    chart.OnGetBandRange = [=](TCustomTimeBandChart*, TChartBand*, TAxisLine*, int, int, double& mn, double& mx,
                               int& dec) {
      mn = lo;
      mx = hi;
      dec = decimals;
    };
    // Back to 500 first, so the band height read in the next line has a known starting point. If
    // the band then took 450 pixels, a wanted height of 200 would need a chart of 500 + 200 - 450
    // = 250.
    chart.resize(800, 500);
    chart.resize(800, 500 + height - band->Bounds().Height());
    chart.RefreshView();
    auto c = Canvas();
    ind.DrawAxis(*c, band, Axis(), Rect(0, band->Bounds().Top, 40, band->Bounds().Bottom));
    // The sizing assumes that the rest of the chart keeps its height; this check shows when that
    // does not hold.
    EXPECT_EQ(band->Bounds().Height(), height);
    return c->Texts();
  };
  TRelativeStrengthIndex rsi(&chart);
  TStochasticOscillator st(&chart);
  TWilliamsPercentRange wr(&chart);
  TDeMarker dm(&chart);
  EXPECT_TRUE(labels(rsi, h - 1, 0, 100).empty());
  // The outer levels are drawn before the middle one, which is why 50% comes last.
  EXPECT_EQ(labels(rsi, 200, 0, 100), (std::vector<std::string>{"30%", "70%", "50%"}));
  EXPECT_EQ(labels(rsi, 60, 0, 100), (std::vector<std::string>{"30%", "70%"})); // the middle would crowd them
  EXPECT_EQ(labels(st, 200, 0, 100), (std::vector<std::string>{"75%", "25%", "50%"}));
  EXPECT_EQ(labels(wr, 200, -100, 0), (std::vector<std::string>{"-75%", "-25%", "-50%"}));
  EXPECT_EQ(labels(dm, 200, 0, 1, 1), (std::vector<std::string>{"0.0", "1.0", "0.3", "0.7"}));
  // small bands keep the middle alone, or one label
  const auto rsi20 = labels(rsi, 20, 0, 100), st20 = labels(st, 20, 0, 100), dm20 = labels(dm, 20, 0, 1, 1);
  EXPECT_EQ(rsi20, (std::vector<std::string>{"50%"}));
  EXPECT_EQ(st20, (std::vector<std::string>{"50%"}));
  EXPECT_EQ(dm20, (std::vector<std::string>{"0.0"}));
}

TEST_F(IndicatorDrawing, SpectrumRowsAndColours) {
  TSpectre sp(&chart);
  sp.Period = 3; // 8 closes, rows 0..3 per candle
  chart.OnGetBandRange = [](TCustomTimeBandChart*, TChartBand*, TAxisLine*, int, int, double& mn, double& mx,
                            int& dec) {
    // The range matches the rows of period 3, so each row has its own height in the band.
    mn = 0;
    mx = 3;
    dec = 0;
  };
  chart.RefreshView();
  auto c = Canvas();
  Draw(sp, *c, 100, 140);
  ASSERT_GT(c->Ops.size(), 0u);
  // The pixel of row 0, against which the top of every shape is compared.
  const int y0 = chart.MainBand()->ValueY(Axis(), 0);
  for (const TOp& o : c->Ops) {
    // A filled cell carries its colour in the brush, other shapes carry it in the pen.
    const TColor color = o.Kind == "fill" ? o.Brush : o.Pen;
    // Colours 0 and 1 must not reach the canvas, so cells that weak are left out.
    EXPECT_GT(color, TColor(1));
    EXPECT_LE(color, TColor(0xFFFFFF));
    EXPECT_NE(o.Box.Top, y0) << "row 0 is never drawn";
  }
  // Values below 256 are used directly as the colour. From 256 on, the excess is shifted left by 7
  // and the low byte stays full: 266 gives 10 << 7 = 0x500, and with 0xFF that is 0x5FF. Large
  // values stop at white.
  EXPECT_EQ(TSpectre::SpectrumColor(200), TColor(200));
  EXPECT_EQ(TSpectre::SpectrumColor(256), TColor(0xFF));
  EXPECT_EQ(TSpectre::SpectrumColor(256 + 10), TColor((10 << 7) | 0xFF));
  EXPECT_EQ(TSpectre::SpectrumColor(100000), TColor(0xFFFFFF));
}

TEST_F(IndicatorDrawing, VolumeBars) {
  TSimpleVolume vol(&chart);
  auto c = Canvas();
  vol.Calculate(candles, 0, int(candles.size()) - 1);
  chart.SetItemSize(8);
  // Read after the slot width is set, and used for both drawings so that they cover the same
  // candles.
  const int lo = chart.ViewIndex(), hi = chart.LastIndex();
  vol.DrawBody(*c, chart.MainBand(), Axis(), chart.MainBand()->Bounds(), lo, hi);
  ASSERT_GT(c->Count("rect"), 0);
  // 8 / 3 * 2 is 5.33, which rounds to 5.
  const int w = SaturatedRound(8.0 / 3 * 2); // 5, below the 8-pixel slot
  int checked = 0;
  for (const TOp& o : c->Ops) {
    if (o.Kind != "rect") continue;
    EXPECT_EQ(o.Box.Width(), w);
    EXPECT_TRUE(o.Brush == TColor(0xFFC840) || o.Brush == TColor(0xF8D858));
    EXPECT_EQ(o.Pen, Darker(o.Brush, 0.7)); // wider than 2 pixels: a darker outline
    EXPECT_EQ(o.BrushAlpha, vol.Transparency());
    ++checked;
  }
  // Without this, a drawing with hardly any bars would pass the loop above almost unchecked.
  EXPECT_GT(checked, 10);
  // monochrome: white bars
  chart.SetMonochrome(true);
  // The values from the first Calculate are used again, since the flag changes the colours and not
  // the data.
  auto m = Canvas();
  vol.DrawBody(*m, chart.MainBand(), Axis(), chart.MainBand()->Bounds(), lo, hi);
  for (const TOp& o : m->Ops)
    if (o.Kind == "rect") {
      EXPECT_EQ(o.Brush, TColor(0xFFFFFF));
    }
}

} // namespace
