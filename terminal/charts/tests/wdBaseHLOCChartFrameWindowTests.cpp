// The candle chart window over a candles resource the tests drive: binding, borders, switches, keys,
// painting, the no-data states, templates and the refresh items.
#include <gtest/gtest.h>

#include <functional>

#include <QMenu>
#include <QTest>

#include "controls/draw/zrDrawing.h"
#include "platform/rtl/DateTime.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/xml/zrXML.h"
#include "terminal/charts/tests/ChartWindowSupport.h"
#include "terminal/charts/wdBaseHLOCChartFrame.Volume.h"
#include "terminal/charts/wdBaseHLOCChartFrame.h"
#include "terminal/charts/wdTechIndicators.h"
#include "terminal/windows/wdAnimationModule.h"

namespace {

using namespace chartwin;

constexpr TDateTime Day0 = 46000; // a weekday

// N minute candles from 10:00, rising then falling in turn.
TTimedHLOCArray Minutes(int n, int from = 0) {
  TTimedHLOCArray out;
  for (int i = from; i < from + n; ++i) {
    TTimedHLOC c;
    c.Time = Day0 + (600 + i) / 1440.0;
    const bool up = i % 2 == 0;
    c.Open = up ? 100 : 110;
    c.Close = up ? 110 : 100;
    c.High = 115;
    c.Low = 95;
    c.Volume = 10 + i;
    c.Value = 1000 * (10 + i);
    out.push_back(c);
  }
  return out;
}

struct HLOCChartWindow : ::testing::Test {
  static void SetUpTestSuite() {
    InitOffscreenApplication();
    InitializeIndicators();
    RegisterVolumeIndicator();
  }
  TAnimationModule spinners;
  TFakeSources src;
  TSourcesScope scope{&src};
  std::unique_ptr<TVekChartAction> action = ChartAction(1, "TQBR", "SBER", 2, 5);
  IRef<IVekContext> ctx;
  std::unique_ptr<TfrBaseHLOCChart> w;

  void SetUp() override {
    ctx = action->CreateContext();
    w = std::make_unique<TfrBaseHLOCChart>(nullptr);
    w->SetContext(ctx.get());
    w->resize(640, 400);
    w->show();
  }
  void TearDown() override {
    w.reset();
    ctx.reset();
  }
  TVekParams* Params() { return ctx->GetParams(); }
  void Borders(std::vector<TChartInterval> intervals, TChartInterval current) {
    src.Res.Intervals = std::move(intervals);
    src.Res.Current = current;
    w->BordersLoaded();
  }
  // The resource loaded with Data at M1, as the client reports it.
  void LoadMinutes(const TTimedHLOCArray& data) {
    w->Display();
    Borders({ciMinutes, ciHours, ciDays}, ciMinutes);
    src.Res.Data = data;
    src.Res.IsLoaded = true;
    src.Res.IsUpdating = false;
    w->Display();
  }
  QImage Grab() {
    w->Chart->InvalidateChart();
    return w->Chart->grab().toImage();
  }
  void FollowSwitches() { src.FollowSteps = true; }
  void ResourceUpdated() { w->ResourceUpdated(true); }
  QAction* ScaleItem(const char* name) { return w->ScaleMenu->findChild<QAction*>(name); }
};

TEST_F(HLOCChartWindow, BindsOnFirstDisplayAndWaitsWithTheSpinner) {
  EXPECT_EQ(src.Acquired, 0);
  w->Display();
  w->Display();
  EXPECT_EQ(src.Acquired, 1);
  EXPECT_EQ(src.Window, static_cast<IChartWindow*>(w.get()));
  EXPECT_EQ(w->Resource(), &src.Res);
  EXPECT_EQ(w->Chart->EmptyText(), "Awaiting data...");
  Grab();
  ASSERT_NE(w->Spinner(), nullptr);
  EXPECT_TRUE(w->Spinner()->Spinning());
  // candles end the spinner
  LoadMinutes(Minutes(20));
  EXPECT_EQ(w->Chart->ItemCount(), 20);
  Grab();
  EXPECT_EQ(w->Spinner(), nullptr);
  w.reset();
  EXPECT_EQ(src.Released, 1);
}

TEST_F(HLOCChartWindow, ASharedResourceGivesItsStepsAtOnce) {
  LoadMinutes(Minutes(10));
  TfrBaseHLOCChart second(nullptr);
  IRef<IVekContext> c2 = action->CreateContext();
  c2->GetParams()->Put("TIMESTEP", Variant(int(tsM01)));
  second.SetContext(c2.get());
  second.Display();
  EXPECT_EQ(second.ScaleRange(),
            TimeStepBit(tsM01) | TimeStepBit(tsH01) | TimeStepBit(tsH04) | TimeStepBit(tsD01));
  EXPECT_EQ(second.Chart->TimeStep(), tsM01);
  EXPECT_EQ(second.Chart->ItemCount(), 10);
}

TEST_F(HLOCChartWindow, ABoardOrSecurityChangeOfTheParametersClearsTheCandles) {
  LoadMinutes(Minutes(10));
  ASSERT_EQ(w->GetAggregator().fCount, 10);
  // the step the borders store is no change of security
  Params()->Put("TIMESTEP", Variant(int(tsM01)));
  EXPECT_EQ(w->GetAggregator().fCount, 10);
  Params()->Put("SECCODE", Variant("GAZP"));
  EXPECT_EQ(w->GetAggregator().fCount, 0);
  // a window that let go of its context hears no more of it
  ResourceUpdated();
  ASSERT_EQ(w->GetAggregator().fCount, 10);
  IRef<IVekContext> other = action->CreateContext();
  w->SetContext(other.get());
  Params()->Put("BOARDID", Variant("EQBR"));
  EXPECT_EQ(w->GetAggregator().fCount, 10);
}

TEST_F(HLOCChartWindow, StepChosenWhenTheBordersArrive) {
  struct Case {
    const char* name;
    std::vector<TChartInterval> intervals;
    TChartInterval current;
    int timeStep, defStep;
    TTimeStep want;
    bool menuShown;
  };
  const std::vector<Case> cases = {
      {"daily only opens at D1 whatever DEFSTEP says", {ciDays}, ciDays, -1, tsM05, tsD01, false},
      {"DEFSTEP H4 on hourly candles", {ciHours, ciDays}, ciHours, -1, tsH04, tsH04, true},
      {"DEFSTEP M5 on hourly candles gives H1", {ciHours, ciDays}, ciHours, -1, tsM05, tsH01, true},
      {"a TIMESTEP that is no step takes the lowest matching",
       {ciMinutes, ciHours},
       ciMinutes,
       12,
       0,
       tsM01,
       true},
      {"no step for the interval keeps the step",
       {ciQuartal, ciDays, ciWeeks},
       ciQuartal,
       -1,
       tsM05,
       tsW01,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.reset();
    ctx = action->CreateContext();
    w = std::make_unique<TfrBaseHLOCChart>(nullptr);
    w->SetContext(ctx.get());
    w->Chart->SetTimeStep(tsW01);
    Params()->Put("TIMESTEP", Variant(c.timeStep));
    Params()->Put("DEFSTEP", Variant(c.defStep));
    src.Res.Intervals.clear(); // a new resource: no borders yet
    w->Display();
    Borders(c.intervals, c.current);
    EXPECT_EQ(w->Chart->TimeStep(), c.want);
    EXPECT_EQ(w->ScaleMenu->menuAction()->isVisible(), c.menuShown);
    EXPECT_EQ(src.Switched, 0) << "the borders' step is not the user's";
    EXPECT_EQ(w->ChartTag, 0);
  }
}

TEST_F(HLOCChartWindow, TheUsersSwitchMovesToTheStepsResource) {
  LoadMinutes(Minutes(30));
  ASSERT_EQ(w->Chart->TimeStep(), tsM01);
  EXPECT_TRUE(w->Caption().rfind("[M1] Sberbank - ", 0) == 0) << w->Caption();
  // only the allowed steps are offered: minutes, hours (H1, H4) and days
  EXPECT_TRUE(ScaleItem("M1")->isVisible());
  EXPECT_FALSE(ScaleItem("M5")->isVisible());
  EXPECT_TRUE(ScaleItem("H4")->isVisible());
  EXPECT_TRUE(ScaleItem("M1")->isChecked());
  FollowSwitches();
  ScaleItem("H1")->trigger();
  EXPECT_EQ(src.Switched, 1);
  EXPECT_EQ(src.SwitchedStep, 5);
  EXPECT_EQ(Params()->Get("TIMESTEP").AsInteger(), 5);
  EXPECT_EQ(w->Chart->TimeStep(), tsH01);
  EXPECT_EQ(w->ChartTag, 0);
  EXPECT_TRUE(w->Caption().rfind("[H1] ", 0) == 0) << w->Caption();
  EXPECT_TRUE(ScaleItem("H1")->isChecked());
  // the step shown already: nothing, and no mark is left behind
  ScaleItem("H1")->trigger();
  EXPECT_EQ(src.Switched, 1);
  EXPECT_EQ(w->ChartTag, 0);
}

TEST_F(HLOCChartWindow, Keys) {
  LoadMinutes(Minutes(30));
  FollowSwitches();
  QWidget* c = w->Chart;
  // the numeric pad's minus: the next coarser allowed step (M5 ... M30 are not offered)
  QTest::keyClick(c, Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_EQ(w->Chart->TimeStep(), tsH01);
  EXPECT_EQ(src.Switched, 1);
  QTest::keyClick(c, Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(w->Chart->TimeStep(), tsM01);
  EXPECT_EQ(src.Switched, 2);
  // at the finest allowed step plus does nothing
  QTest::keyClick(c, Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(w->Chart->TimeStep(), tsM01);
  EXPECT_EQ(src.Switched, 2);
  EXPECT_EQ(w->ChartTag, 0);
  // plus outside the numeric pad is no step key
  QTest::keyClick(c, Qt::Key_Minus);
  EXPECT_EQ(w->Chart->TimeStep(), tsM01);
  // Ctrl with the numeric pad and Ctrl+Right zoom the time axis
  QTest::keyClick(c, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
  EXPECT_EQ(w->Chart->ItemSize(), 16);
  QTest::keyClick(c, Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(w->Chart->ItemSize(), 8);
  w->ZoomIn();
  EXPECT_EQ(w->Chart->ItemSize(), 16);
  w->ZoomOut();
  EXPECT_EQ(w->Chart->ItemSize(), 8);
}

TEST_F(HLOCChartWindow, CandlesAndVolumeAreDrawn) {
  w->SetDefaultLayout();
  ASSERT_EQ(w->Indicators().size(), 1u);
  LoadMinutes(Minutes(40));
  w->Chart->SetItemSize(16);
  QImage img = Grab();
  SaveArtifact(img, "HLOCChartWindow");
  const TCandlePaintColors colors = w->PaintColors();
  EXPECT_EQ(colors.Rise, TColor(3201192)) << "the action's Rise entry";
  EXPECT_EQ(colors.Fall, TColor(3158256));
  // the newest candle (39, falling) and the one before it (rising) at the right edge
  const int last = w->Chart->LastIndex();
  ASSERT_EQ(last, 39);
  TAxisLine* axis = w->Chart->Axes().Items(0);
  const int top = w->Chart->contentsRect().top(), left = w->Chart->contentsRect().left();
  auto at = [&](int i, double v) {
    return img.pixelColor(w->Chart->ItemX(i) + left, w->Chart->MainBand()->ValueY(axis, v) + top);
  };
  EXPECT_TRUE(Near(at(38, 105), colors.Rise)) << at(38, 105).name().toStdString();
  EXPECT_TRUE(Near(at(39, 105), colors.Fall)) << at(39, 105).name().toStdString();
  // the volume band below the prices shows bars
  ASSERT_EQ(w->Chart->Bands().Count(), 2);
  TChartBand* vb = w->Chart->Bands().Items(1);
  ASSERT_TRUE(vb->Visible());
  const QColor back = img.pixelColor(left + 2, vb->Bounds().Top + top + 2);
  const int x = w->Chart->ItemX(39) + left;
  EXPECT_NE(img.pixelColor(x, vb->Bounds().Top + top + vb->Bounds().Height() * 2 / 3), back);
  // monochrome: black line, white candles
  w->Chart->SetMonochrome(true);
  EXPECT_EQ(w->PaintColors().Rise, clWhite);
  EXPECT_EQ(w->PaintColors().Line, clBlack);
}

TEST_F(HLOCChartWindow, NewCandlesKeepTheViewWhenScrolledBack) {
  LoadMinutes(Minutes(200));
  ASSERT_EQ(w->Chart->ScrollPos(), 0);
  ASSERT_EQ(w->Chart->LastIndex(), 199);
  src.Res.Data = Minutes(205);
  w->ResourceUpdated(false);
  EXPECT_EQ(w->Chart->ItemCount(), 205);
  EXPECT_EQ(w->Chart->LastIndex(), 204) << "the newest candle stays at the right edge";
  w->Chart->SetScrollPos(50);
  const int view = w->Chart->ViewIndex();
  const TDateTime first = w->Chart->GetTimeItems(view);
  src.Res.Data = Minutes(210);
  w->ResourceUpdated(false);
  EXPECT_EQ(w->Chart->ScrollPos(), 55);
  EXPECT_EQ(w->Chart->GetTimeItems(w->Chart->ViewIndex()), first) << "the same candles stay in view";
}

TEST_F(HLOCChartWindow, NoDataStates) {
  struct Case {
    TEmptyCandles reason;
    const char* text;
    bool stepsKept;
  };
  const Case cases[] = {
      {ecNoIntervals, "No chart data available for current security.", false},
      {ecNoIntData, "No chart data available for current security and selected interval.", true},
      {ecForbidden, "Chart data acces forbidden.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    w->SetScaleRange(AllTimeSteps);
    w->Display();
    Grab();
    w->CandlesEmpty(c.reason);
    EXPECT_EQ(w->Chart->EmptyText(), c.text);
    EXPECT_EQ(w->ScaleRange() == AllTimeSteps, c.stepsKept);
    EXPECT_EQ(w->ScaleMenu->menuAction()->isVisible(), c.stepsKept);
    ASSERT_NE(w->Spinner(), nullptr);
    EXPECT_FALSE(w->Spinner()->Spinning());
  }
  // forbidden data marks the caption and shows the text
  w->SetScaleRange(AllTimeSteps);
  src.Res.IsForbidden = true;
  w->Display();
  EXPECT_TRUE(w->Forbidden());
  EXPECT_EQ(w->Chart->EmptyText(), "Chart data acces forbidden.");
  EXPECT_EQ(w->ScaleRange(), 0);
}

TEST_F(HLOCChartWindow, ResourceSwitchedStartsOverWithTheFadeIn) {
  LoadMinutes(Minutes(10));
  ASSERT_EQ(w->Chart->ItemCount(), 10);
  // the new resource has nothing yet
  src.Res.IsLoaded = false;
  src.Res.Data.clear();
  w->ResourceSwitched();
  EXPECT_EQ(w->Chart->EmptyText(), "Awaiting data...");
  EXPECT_EQ(w->Chart->ItemCount(), 0);
  EXPECT_TRUE(w->TransformTimer->isActive());
  EXPECT_EQ(w->TransformTimer->interval(), 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w->TransformTimer->isActive(); }, 5000))
      << "stops when the fade-in ends";
  EXPECT_FALSE(w->Chart->Animating());
}

TEST_F(HLOCChartWindow, AHiddenChartsFadeInRestsUntilItShows) {
  InitGraphicsKind(gkDefault); // the back end that fades in
  struct TGdiAgain {
    ~TGdiAgain() { InitGraphicsKind(gkGDI); }
  } gdiAgain;
  LoadMinutes(Minutes(10));
  w->hide();
  src.Res.IsLoaded = false;
  src.Res.Data.clear();
  w->ResourceSwitched();
  src.Res.Data = Minutes(12);
  src.Res.IsLoaded = true;
  ResourceUpdated();
  ASSERT_EQ(w->Chart->ItemCount(), 12);
  ASSERT_TRUE(w->Chart->Animating());
  // a chart on another sheet or behind others paints nothing: no timer runs for it meanwhile
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w->TransformTimer->isActive(); }, 1000));
  EXPECT_TRUE(w->Chart->Animating());
  w->show();
  EXPECT_TRUE(w->TransformTimer->isActive());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w->Chart->Animating(); }, 5000))
      << "the fade-in ends once it shows";
  EXPECT_FALSE(w->TransformTimer->isActive());
}

TEST_F(HLOCChartWindow, RefreshItems) {
  LoadMinutes(Minutes(10));
  EXPECT_EQ(w->miRefresh->shortcut(), QKeySequence(Qt::Key_F5));
  w->miRefresh->trigger();
  EXPECT_EQ(src.Refreshed, 1);
  w->miLoadBack->trigger();
  EXPECT_EQ(src.Back, 1);
  // their state follows the resource when the menu opens
  src.Res.IsUpdating = true;
  emit w->ContentMenu->aboutToShow();
  EXPECT_FALSE(w->miRefresh->isEnabled());
  EXPECT_FALSE(w->miLoadBack->isEnabled());
  src.Res.IsUpdating = false;
  src.Res.Truncated = true;
  emit w->ContentMenu->aboutToShow();
  EXPECT_TRUE(w->miRefresh->isEnabled());
  EXPECT_TRUE(w->miLoadBack->isEnabled());
  // the style items
  w->miBars->trigger();
  EXPECT_EQ(w->ChartStyle(), csBars);
  w->ShowGrid->trigger();
  EXPECT_FALSE(w->Chart->HasOption(coShowGrid));
  w->ShowCross->trigger();
  EXPECT_FALSE(w->GetCursorEnabled());
  w->FixedScale->trigger();
  EXPECT_TRUE(w->GetFixedScale());
}

// Minute candles from 10:00 whose closes follow Close(i); High and Low one above and below.
TTimedHLOCArray MinutesOf(int n, const std::function<double(int)>& Close, int from = 0) {
  TTimedHLOCArray out;
  for (int i = 0; i < n; ++i) {
    TTimedHLOC c;
    c.Time = Day0 + (600 + from + i) / 1440.0;
    c.Open = i ? Close(i - 1) : Close(0);
    c.Close = Close(i);
    c.High = std::max(c.Open, c.Close) + 1;
    c.Low = std::min(c.Open, c.Close) - 1;
    c.Volume = 10 + i;
    c.Value = 1000 * (10 + i);
    out.push_back(c);
  }
  return out;
}

// The rows of Area (chart client coordinates) that hold a pixel near one of Colors; -1, -1 without any.
std::pair<int, int> RowsOf(const QImage& img, const TRect& Area, QPoint Origin, std::vector<TColor> Colors) {
  int lo = -1, hi = -1;
  for (int y = Area.Top; y < Area.Bottom; ++y)
    for (int x = Area.Left; x < Area.Right; ++x) {
      const QColor p = img.pixelColor(x + Origin.x(), y + Origin.y());
      bool hit = false;
      for (TColor c : Colors)
        hit = hit || Near(p, c, 24);
      if (!hit) continue;
      if (lo < 0) lo = y;
      hi = y;
      break;
    }
  return {lo, hi};
}

// After a switch to a coarser step few candles are left: they stand at the right edge of the plot, the
// newest last, with the empty slots on the left, as at any step.
TEST_F(HLOCChartWindow, FewCandlesAfterASwitchStandAtTheRightEdge) {
  struct Case {
    const char* item;
    TTimeStep step;
    int candles; // 10:00 to 14:59
  };
  for (const Case c : {Case{"H1", tsH01, 5}, Case{"H4", tsH04, 2}}) {
    SCOPED_TRACE(c.item);
    TearDown();
    SetUp();
    LoadMinutes(Minutes(300));
    ASSERT_EQ(w->Chart->LastIndex(), 299);
    FollowSwitches();
    ScaleItem(c.item)->trigger();
    ASSERT_EQ(w->Chart->TimeStep(), c.step);
    ASSERT_EQ(w->Chart->ItemCount(), c.candles);
    const QImage img = Grab();
    SaveArtifact(img, std::string("HLOCChartAfterSwitchTo") + c.item);
    const TRect grid = w->Chart->GridBounds;
    const int last = w->Chart->LastIndex(), size = int(w->Chart->ItemSize());
    ASSERT_EQ(last, c.candles - 1);
    EXPECT_GE(w->Chart->ItemX(last), grid.Right - size) << "the newest candle at the right edge";
    EXPECT_EQ(w->Chart->AlignX(w->Chart->ItemX(last)), last);
    EXPECT_LT(w->Chart->AlignX(grid.Left + size), 0) << "no candle in the first slots";
    // candle colours in the newest candle's column, none in the left half of the prices
    const TCandlePaintColors colors = w->PaintColors();
    TRect band = w->Chart->MainBand()->Bounds();
    const QPoint o = w->Chart->contentsRect().topLeft();
    const TRect column{w->Chart->ItemX(last) - 1, band.Top, w->Chart->ItemX(last) + 2, band.Bottom};
    EXPECT_GE(RowsOf(img, column, o, {colors.Rise, colors.Fall}).first, 0);
    const TRect left{band.Left + 2, band.Top, (band.Left + band.Right) / 2, band.Bottom};
    EXPECT_LT(RowsOf(img, left, o, {colors.Rise, colors.Fall}).first, 0);
  }
}

// An indicator in its own band gets the range of its own values: a ratio around 100 fills its band
// instead of lying flat at the top of 0..100, ADX spreads over its band.
TEST_F(HLOCChartWindow, IndicatorBandsTakeTheirOwnRange) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TStandaloneIndicator>(TCustomTimeBandChart*)> make;
    std::function<double(int)> close;
    std::vector<TColor> colors;
    int share; // of the band's value height (in tenths) the values span at least
  };
  const std::vector<Case> cases = {
      {"ROC of a price swinging 2% around 100",
       [](TCustomTimeBandChart* c) { return std::make_unique<TRateOfChange>(c); },
       [](int i) { return 100 + 2 * std::sin(i / 4.0); },
       {TColor(0xFFFF00)},
       8},
      {"ADX of a rising price that swings",
       [](TCustomTimeBandChart* c) { return std::make_unique<TAverageDirection>(c); },
       [](int i) { return 100 + 0.5 * i + 3 * std::sin(i); },
       {TColor(255), TColor(0x008000), TColor(0xFF0000)},
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    w->resize(640, 700); // bands tall enough for a fine scale
    auto made = c.make(w->Chart);
    TStandaloneIndicator* ind = made.get();
    ind->SetEnabled(true);
    w->Indicators().push_back(std::move(made));
    w->UpdateIndicators();
    LoadMinutes(MinutesOf(300, c.close));
    ASSERT_EQ(w->Chart->LastIndex(), 299);
    TChartBand* band = ind->Band();
    ASSERT_TRUE(band && band->Visible());
    double mn = 0, mx = 0;
    int decimals = 0;
    w->ChartGetBandRange(band, w->Chart->Axes().Items(0), w->Chart->ViewIndex(), w->Chart->LastIndex(), mn,
                         mx, decimals);
    EXPECT_GT(mn, 5) << "the range does not reach down to 0";
    EXPECT_LT(mn, mx);
    const QImage img = Grab();
    SaveArtifact(img, std::string("HLOCChartBand") + FamilyCode(ind->ClassType()));
    // the values span the band's value height (the band less one text line)
    TRect inner = band->Bounds();
    inner.Left += 2;
    inner.Right -= 2;
    const auto [top, bottom] = RowsOf(img, inner, w->Chart->contentsRect().topLeft(), c.colors);
    ASSERT_GE(top, 0) << "the indicator is drawn";
    const int valueHeight = band->Bounds().Height() - w->Chart->CharSize().cy;
    EXPECT_GE(bottom - top, valueHeight * c.share / 10)
        << "rows " << top << ".." << bottom << " of " << valueHeight;
  }
}

// A view of gap candles only (a pause in trading) keeps the scale at the price: the Bollinger Bands
// over the pause spread over the band instead of sitting at the top of 0..price.
TEST_F(HLOCChartWindow, AViewOfGapCandlesKeepsThePrice) {
  auto bb = std::make_unique<TBollingerBands>(w->Chart);
  bb->SetEnabled(true);
  w->Indicators().push_back(std::move(bb));
  w->UpdateIndicators();
  // trades from 10:00 to 10:59, nothing until 13:00, one candle then: two hours of gap candles
  TTimedHLOCArray data = MinutesOf(60, [](int i) { return 100 + (i % 5); });
  TTimedHLOCArray after = MinutesOf(
      1, [](int) { return 104; }, 180);
  data.push_back(after[0]);
  LoadMinutes(data);
  ASSERT_EQ(w->Chart->ItemCount(), 181);
  ASSERT_EQ(w->GetAggregator().fHData[100].Kind, htGap);
  // the view: gap candles 60..(60 + view) only
  w->Chart->SetScrollPos(w->Chart->ItemCount() - 60 - w->Chart->ViewCount());
  ASSERT_EQ(w->Chart->ViewIndex(), 60);
  ASSERT_LT(w->Chart->LastIndex(), 180);
  const QImage img = Grab();
  SaveArtifact(img, "HLOCChartGapView");
  TScale* scale = w->Chart->MainBand()->GetScale(w->Chart->Axes().Items(0));
  ASSERT_NE(scale, nullptr);
  EXPECT_GT(scale->MinValue(), 90) << "the scale stays at the price";
  EXPECT_LT(scale->MaxValue(), 115);
  TRect inner = w->Chart->MainBand()->Bounds();
  inner.Left += 2;
  inner.Right -= 2;
  const auto [top, bottom] = RowsOf(img, inner, w->Chart->contentsRect().topLeft(), {TColor(0xFFFF00)});
  ASSERT_GE(top, 0) << "the bands are drawn";
  const int valueHeight = w->Chart->MainBand()->Bounds().Height() - w->Chart->CharSize().cy;
  EXPECT_GE(bottom - top, valueHeight / 2) << "rows " << top << ".." << bottom << " of " << valueHeight;
}

// The volume's hint under the pointer: in its own band the date and time lines, then the volume; over
// the prices one volume line after the candle's lines.
TEST_F(HLOCChartWindow, VolumeHint) {
  struct Case {
    const char* name;
    bool overlay;
  };
  for (const Case c : {Case{"in its own band", false}, Case{"over the prices", true}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    w->SetDefaultLayout();
    auto* volume = dynamic_cast<TVolume*>(w->Indicators().at(0).get());
    ASSERT_NE(volume, nullptr);
    volume->SetMode(vmAmount);
    volume->SetOverlay(c.overlay);
    w->UpdateIndicators();
    LoadMinutes(Minutes(40));
    w->Chart->SetItemSize(16);
    Grab();
    const int i = 39; // 10:39, volume 49, falling from 110 to 100
    const int x = w->Chart->ItemX(i);
    TChartBand* band = c.overlay ? w->Chart->MainBand() : w->Chart->Bands().Items(1);
    TAxisLine* axis = w->Chart->Axes().Items(0);
    // low in the candle (95..115), where the overlaid bar is too
    const int y = c.overlay ? band->ValueY(axis, 96) : band->Bounds().Bottom - 2;
    std::string hint;
    TRect cursor;
    w->Chart->BandHint(TPoint{x, y}, hint, cursor);
    const std::string date = FormatDateTime(w->Chart->DateFormat, w->Chart->GetTimeItems(i));
    if (c.overlay) {
      EXPECT_EQ(hint.substr(hint.rfind('\r') + 1), "Volume: 49") << hint;
      EXPECT_EQ(hint.rfind("Date : " + date + "\rTime : 10:39\r", 0), 0u) << hint;
    } else {
      EXPECT_EQ(hint, "Date  : " + date + "\rTime  : 10:39\rVolume: 49");
    }
    // above the bar of its own band there is no hint
    if (!c.overlay) {
      w->Chart->BandHint(TPoint{x, band->Bounds().Top + 2}, hint, cursor);
      EXPECT_EQ(hint, "");
    }
  }
}

struct HLOCChartTemplates : HLOCChartWindow {
  IRef<IXmlDocument> doc = CreateXmlDocument("Template");
  std::string Saved(TfrBaseHLOCChart& window) {
    IRef<IXmlDocument> d = CreateXmlDocument("Template");
    window.SaveTemplate(d->DocumentElement());
    return d->DocumentElement()->XML();
  }
  IRef<IXmlNode> Node(const std::string& xml) {
    doc = LoadXmlDocumentFromXML(xml);
    return doc->DocumentElement();
  }
};

TEST_F(HLOCChartTemplates, Goldens) {
  // the form's defaults: empty options, no indicators
  std::string xml = Saved(*w);
  EXPECT_NE(xml.find("<Options />"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("Indicators"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Styles"), std::string::npos) << xml;
  // the grid off alone, and a style other than candles
  w->Chart->SetOptions(HLOCFormOptions & ~ChartOption(coShowGrid));
  w->SetChartStyle(csLines);
  xml = Saved(*w);
  EXPECT_NE(xml.find("<Options Grid=\"false\" Style=\"Lines\" />"), std::string::npos) << xml;
  // the legend flag is not the candle window's
  w->Chart->SetOptions(HLOCFormOptions | ChartOption(coCaption));
  w->SetChartStyle(csCandles);
  EXPECT_NE(Saved(*w).find("<Options />"), std::string::npos);
}

TEST_F(HLOCChartTemplates, RoundTrip) {
  w->SetDefaultLayout();
  auto rsi = std::make_unique<TRelativeStrengthIndex>(w->Chart);
  rsi->SetEnabled(true);
  w->Indicators().push_back(std::move(rsi));
  w->UpdateIndicators();
  w->Chart->SetItemSize(32);
  w->SetChartStyle(csBars);
  const std::string xml = Saved(*w);
  EXPECT_NE(xml.find("<Indicators>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("MainBandWeightK="), std::string::npos) << xml;

  TfrBaseHLOCChart other(nullptr);
  IRef<IVekContext> c2 = action->CreateContext();
  other.SetContext(c2.get());
  other.LoadTemplate(Node(xml));
  EXPECT_EQ(other.ChartStyle(), csBars);
  EXPECT_EQ(other.Chart->ItemSize(), 32);
  ASSERT_EQ(other.Indicators().size(), 2u);
  EXPECT_NE(dynamic_cast<TVolume*>(other.Indicators()[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<TRelativeStrengthIndex*>(other.Indicators()[1].get()), nullptr);
  EXPECT_EQ(Saved(other), xml);

  // no "Indicators": none; "Style" in any case
  other.LoadTemplate(Node("<Template><Options Style=\"lINes\" /></Template>"));
  EXPECT_TRUE(other.Indicators().empty());
  EXPECT_EQ(other.ChartStyle(), csLines);
  EXPECT_EQ(other.Chart->ItemSize(), 8) << "a missing size is the default";
  other.LoadTemplate(Node("<Template><Options Style=\"Renko\" /></Template>"));
  EXPECT_EQ(other.ChartStyle(), csCandles);
}

} // namespace

namespace {

TEST(ChartWindows, TheFactoryAndTheAction) {
  InitOffscreenApplication();
  RegisterChartWindows();
  RegisterChartWindows();
  TBaseChildClass factory = TfrBaseChild::GetChildFactory("Chart");
  ASSERT_EQ(factory, &TfrBaseChart::Class());
  EXPECT_EQ(factory->GetChildClass("Chart"), &TfrBaseHLOCChart::Class());
  EXPECT_TRUE(factory->Behaviour().Contains(cbContextRequired));
  EXPECT_TRUE(factory->Behaviour().Contains(cbDuplicatable));
  std::unique_ptr<TfrBaseChild> w(factory->GetChildClass("Chart")->Create(nullptr));
  EXPECT_NE(dynamic_cast<TfrBaseHLOCChart*>(w.get()), nullptr);

  TVekChartAction a;
  SetupChartAction(a);
  EXPECT_EQ(a.GetCode(), "Chart");
  EXPECT_EQ(a.ImageIndex(), 55);
  EXPECT_EQ(a.Params().Get("TIMESTEP").AsInteger(), -1);
  EXPECT_FALSE(a.Params().Find("TIMESTEP")->Visible());
  EXPECT_FALSE(a.Params().Find("TRADED")->Enabled());
  EXPECT_TRUE(a.Params().Find("BGROUPID")->Options().Contains(poCriteria));
  IRef<IVekContext> ctx = a.CreateContext();
  TfrBaseHLOCChart& chart = *static_cast<TfrBaseHLOCChart*>(w.get());
  chart.SetContext(ctx.get());
  EXPECT_EQ(chart.LayoutCode(), "Chart");
  EXPECT_EQ(chart.PaintColors().Line, clSilver);
}

} // namespace
