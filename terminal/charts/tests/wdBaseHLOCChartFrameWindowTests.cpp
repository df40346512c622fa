// The candle chart window over a candles resource the tests drive: binding, borders, switches, keys,
// painting, the no-data states, templates and the refresh items.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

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
