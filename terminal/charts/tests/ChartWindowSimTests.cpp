// A candle chart window against the simulator's information service: the client's workers load the
// borders and candles, the window draws them, refreshes, keeps its view and switches steps.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include "platform/vcl/OffscreenHarness.h"
#include "streaming/tests/Peers.h"
#include "terminal/charts/tests/ChartSimRig.h"
#include "terminal/charts/tests/ChartWindowSupport.h"
#include "terminal/charts/wdBaseHLOCChartFrame.Volume.h"
#include "terminal/charts/wdBaseHLOCChartFrame.h"
#include "terminal/charts/wdTechIndicators.h"
#include "terminal/windows/wdAnimationModule.h"

namespace {

using namespace chartwin;

struct ChartWindowSim : ::testing::Test {
  static void SetUpTestSuite() {
    InitOffscreenApplication();
    InitializeIndicators();
    RegisterVolumeIndicator();
  }
  void SetUp() override {
    rig = TChartSimRig::Start();
    ASSERT_TRUE(rig->Ready()) << rig->Error();
    scope = std::make_unique<TSourcesScope>(rig->Sources());
    action = ChartAction(rig->MarketId, rig->BoardId, rig->SecCode, rig->Decimals, 0);
    ctx = action->CreateContext();
  }
  void TearDown() override {
    w.reset();
    ctx.reset();
    scope.reset();
    rig.reset();
  }
  // Opens the window as the desktop does: context, default layout, shown, displayed.
  void Open() {
    w = std::make_unique<TfrBaseHLOCChart>(nullptr);
    w->SetContext(ctx.get());
    w->SetDefaultLayout();
    w->resize(800, 480);
    w->show();
    w->Display();
  }
  // Qt's events and the message layer's (the workers' answers) both
  bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
      if (t.elapsed() > ms) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      PumpUntil(done, 5);
    }
    return true;
  }
  bool Settled() { return w->Resource() && w->Resource()->Refreshable() && w->Chart->ItemCount() > 0; }
  int Requests(const std::string& what) {
    int n = 0;
    for (auto& t : rig->Targets())
      n += t.find(what) != std::string::npos;
    return n;
  }
  QImage Grab() {
    w->Chart->InvalidateChart();
    return w->Chart->grab().toImage();
  }

  TAnimationModule spinners;
  std::unique_ptr<TChartSimRig> rig;
  std::unique_ptr<TSourcesScope> scope;
  std::unique_ptr<TVekChartAction> action;
  IRef<IVekContext> ctx;
  std::unique_ptr<TfrBaseHLOCChart> w;
};

TEST_F(ChartWindowSim, OpensDrawsRefreshesAndSwitches) {
  Open();
  // waiting: the text and the spinner
  EXPECT_EQ(w->Chart->EmptyText(), "Awaiting data...");
  Grab();
  ASSERT_NE(w->Spinner(), nullptr);
  EXPECT_TRUE(w->Spinner()->Spinning());

  // the borders give the steps (the client derives M5, M15 and M30 from the minutes), the candles come
  ASSERT_TRUE(WaitFor([&] { return Settled(); })) << ::testing::PrintToString(rig->Targets());
  EXPECT_EQ(w->ScaleRange(), AllTimeSteps);
  EXPECT_FALSE(w->IntervalError());
  EXPECT_TRUE(w->ScaleMenu->menuAction()->isVisible());
  EXPECT_EQ(Requests("/candleborders.json"), 1);
  EXPECT_GE(Requests("/candles.json?interval=24"), 1) << "the profile's D1 first";
  EXPECT_EQ(w->Chart->TimeStep(), tsD01);
  EXPECT_EQ(ctx->GetParams()->Get("TIMESTEP").AsInteger(), int(tsD01));
  // after the delayed mark of anonymous data
  EXPECT_NE(w->Caption().find("[D1] " + rig->SecCode + " - " + rig->BoardId + " - Chart"), std::string::npos)
      << w->Caption();

  // a rising body in its colour at its item's x, volume bars below
  QImage img = Grab();
  EXPECT_EQ(w->Spinner(), nullptr);
  TAggregator& a = w->GetAggregator();
  const int left = w->Chart->contentsRect().left(), top = w->Chart->contentsRect().top();
  TAxisLine* axis = w->Chart->Axes().Items(0);
  int rising = -1;
  for (int i = w->Chart->LastIndex(); i >= w->Chart->ViewIndex() && rising < 0; --i) {
    const THLOC& c = a.fHData[size_t(i)];
    const int y0 = w->Chart->MainBand()->ValueY(axis, c.Open),
              y1 = w->Chart->MainBand()->ValueY(axis, c.Close);
    if (c.Kind == htNormal && c.Close > c.Open && y0 - y1 >= 4) rising = i;
  }
  ASSERT_GE(rising, 0);
  const THLOC& up = a.fHData[size_t(rising)];
  const QColor body = img.pixelColor(w->Chart->ItemX(rising) + left,
                                     w->Chart->MainBand()->ValueY(axis, (up.Open + up.Close) / 2) + top);
  EXPECT_TRUE(Near(body, w->PaintColors().Rise)) << body.name().toStdString();
  ASSERT_EQ(w->Chart->Bands().Count(), 2);
  SaveArtifact(img, "ChartWindowSim");

  // the market moves; a refresh keeps the newest candle at the right edge
  rig->ClearLog();
  rig->Step(20);
  w->miRefresh->trigger();
  ASSERT_TRUE(WaitFor([&] { return Requests("/candles.json") > 0 && Settled(); }));
  EXPECT_EQ(w->Chart->ScrollPos(), 0);
  EXPECT_EQ(w->Chart->LastIndex(), w->Chart->ItemCount() - 1);

  // scrolled back, the same candles stay in view through a refresh
  w->Chart->SetItemSize(32);
  ASSERT_GT(w->Chart->ItemCount(), w->Chart->ViewCount() + 10);
  w->Chart->SetScrollPos(10);
  const TDateTime first = w->Chart->GetTimeItems(w->Chart->ViewIndex());
  rig->ClearLog();
  rig->Step(20);
  w->miRefresh->trigger();
  ASSERT_TRUE(WaitFor([&] { return Requests("/candles.json") > 0 && Settled(); }));
  EXPECT_EQ(w->Chart->GetTimeItems(w->Chart->ViewIndex()), first);
  // the service keeps all the daily candles: there are no earlier ones to load
  emit w->ContentMenu->aboutToShow();
  EXPECT_FALSE(w->miLoadBack->isEnabled());

  // H1 asks for the hourly candles and names the step in the caption
  rig->ClearLog();
  w->ScaleMenu->findChild<QAction*>("H1")->trigger();
  ASSERT_TRUE(WaitFor([&] { return Requests("/candles.json?interval=60") > 0 && Settled(); }));
  EXPECT_EQ(w->Chart->TimeStep(), tsH01);
  EXPECT_EQ(ctx->GetParams()->Get("TIMESTEP").AsInteger(), int(tsH01));
  EXPECT_NE(w->Caption().find("[H1] " + rig->SecCode), std::string::npos) << w->Caption();
  EXPECT_TRUE(w->DisplayingTime);
}

TEST_F(ChartWindowSim, ScreenshotWithVolumeAndTwoIndicators) {
  Open();
  auto bands = std::make_unique<TBollingerBands>(w->Chart);
  bands->SetEnabled(true);
  w->Indicators().push_back(std::move(bands));
  auto macd = std::make_unique<TMACD>(w->Chart);
  macd->SetEnabled(true);
  w->Indicators().push_back(std::move(macd));
  w->UpdateIndicators();
  ASSERT_TRUE(WaitFor([&] { return Settled(); }));
  // light text on the dark chart, as the main window's chart scheme gives it
  TFont font = w->Chart->Font();
  font.SetColor(clSilver);
  w->Chart->SetFont(font);
  w->Chart->SetItemSize(8);
  QImage img = Grab();
  EXPECT_EQ(w->Chart->Bands().Count(), 3) << "prices, volume, MACD";
  SaveArtifact(img, "ChartWindowIndicators");
}

TEST_F(ChartWindowSim, ForbiddenCandlesShowTheirText) {
  rig->Control("/info/fail", "{\"kind\":\"borders\",\"status\":403,\"count\":5}");
  Open();
  ASSERT_TRUE(WaitFor([&] { return w->Chart->EmptyText() != "Awaiting data..."; }, 20000))
      << w->Chart->EmptyText();
  EXPECT_EQ(w->Chart->EmptyText(), "Chart data acces forbidden.");
  EXPECT_EQ(w->ScaleRange(), 0);
  EXPECT_FALSE(w->ScaleMenu->menuAction()->isVisible());
}

} // namespace
