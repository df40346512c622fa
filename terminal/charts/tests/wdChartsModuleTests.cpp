// The chart actions: their states for a chart window, another window and none, the interval and style
// cycles, the interval items of the main window and the charts toolbar shown once.
#include <gtest/gtest.h>

#include <QMenu>

#include "base/ActnList.h"
#include "grid/action/VekActionBase.h"
#include "platform/vcl/OffscreenHarness.h"
#include "terminal/charts/tests/ChartWindowSupport.h"
#include "terminal/charts/wdBaseHLOCChartFrame.Volume.h"
#include "terminal/charts/wdBaseHLOCChartFrame.h"
#include "terminal/charts/wdChartsModule.h"

namespace {

using namespace chartwin;

// The main window as the chart actions see it.
class TChartsHost : public QObject,
                    public TComponentInterface,
                    public IActionsModuleHost,
                    public IChartActionsHost {
public:
  // The overrides down to NotifySettingsChanged do nothing or give a fixed answer.
  // ActionAccessible says yes, so access rights are not what disables an action in these tests.
  void ContextActionUpdate(TVekCustomAction*, TActionEnabledFunc, bool&) override {}
  bool IsAdministrator() override { return false; }
  void VekExecuteActionUpdate(QObject*) override {}
  bool ActionAccessible(TVekContextAction*) override { return true; }
  IVekBrowser* GetActiveBrowser() override { return nullptr; }
  ISignalManager* GetSignalManager() override { return nullptr; }
  IShaderManager* GetShaderManager() override { return nullptr; }
  TBroardcastManager* GetBroadcastManager() override { return nullptr; }
  TVekStore* GetMainStore() override { return nullptr; }
  void UpdateStatusText(const std::string&) override {}
  void SignalManagerBeginUpdate() override {}
  void NotifySettingsChanged() override {}

  // The window the actions work on; the tests choose it through Active.
  TfrBaseChild* ActiveChild() override { return Active; }
  QMenu* ChartSwitchIntervalMenu() override { return &IntervalBar; }
  QMenu* ChartIntervalMenu() override { return &IntervalMenu; }
  QMenu* ChartSwitchStyleMenu() override { return &StyleBar; }
  QMenu* ChartStyleMenu() override { return &StyleMenu; }
  bool ChartsToolbarVisible() override { return ToolbarVisible; }
  // Counts the request and shows the toolbar at once, as though the posted click had already been
  // handled.
  void PostChartsToolbarClick() override {
    ++Posted;
    ToolbarVisible = true;
  }
  bool ChartsTouched() override { return Touched; }

  // Not owned: it points at the fixture's window and has to be cleared before that window is
  // destroyed.
  TfrBaseChild* Active = nullptr;
  QMenu IntervalBar, IntervalMenu, StyleBar, StyleMenu;
  bool ToolbarVisible = false, Touched = false;
  // How often the module asked for the toolbar.
  int Posted = 0;
};

// Sets up the actions module on a fake main window, with one daily candle chart as the active
// window. Tests execute actions or call UpdateChartActions, then read the result from the actions,
// the host's menus, the window and the counters of the fake source.
struct ChartActions : ::testing::Test {
  static void SetUpTestSuite() {
    InitOffscreenApplication();
    InitializeIndicators();
    RegisterVolumeIndicator();
  }
  TChartsHost host;
  // Deleted by hand in TearDown. The host is declared first and so outlives the module that uses
  // it.
  TmdlCharts* m = CreateActionsModule<TmdlCharts>(&host);
  TFakeSources src;
  TSourcesScope scope{&src};
  std::unique_ptr<TVekChartAction> action = ChartAction(1, "TQBR", "SBER", 2, 0);
  IRef<IVekContext> ctx = action->CreateContext();
  std::unique_ptr<TfrBaseHLOCChart> w;

  void SetUp() override {
    // The module fills the host's interval menus on this broadcast, so it goes out before a window
    // exists.
    TBroadcast created(irFormCreate);
    m->HandleBroadcast(&created);
    w = std::make_unique<TfrBaseHLOCChart>(nullptr);
    w->SetContext(ctx.get());
    w->Display();
    // Days and weeks allow just the steps D1 and W1, the pair the visibility and cycle tests rely
    // on.
    src.Res.Intervals = {ciDays, ciWeeks};
    src.Res.Current = ciDays;
    src.Res.Data = {{46000, 11, 9, 10, 10.5, 100, 10}, {46001, 12, 10, 11, 11.5, 100, 10}};
    src.Res.IsLoaded = true;
    src.Res.IsUpdating = false;
    w->BordersLoaded();
    w->Display();
    // Until here the host reports no active window, so the menus keep their initial titles while
    // the chart loads.
    host.Active = w.get();
    src.FollowSteps = true;
  }
  // The active pointer goes before the window it points at, and the window before the module,
  // since a chart window asks the module for updates by itself.
  void TearDown() override {
    host.Active = nullptr;
    w.reset();
    delete m;
  }
  std::vector<TVekCustomAction*> All() {
    return {m->ShowGrid,      m->SwitchInterval, m->SwitchToLines, m->SwitchToBars, m->SwitchToCandles,
            m->ShowCross,     m->SwitchStyle,    m->ZoomIn,        m->ZoomOut,      m->FixedScale,
            m->ManualRefresh, m->RefreshBack,    m->MarksToolbar};
  }
};

TEST_F(ChartActions, Declarations) {
  struct Row {
    TVekCustomAction* a;
    const char* caption;
    int image;
    TShortCut key;
  };
  const Row rows[] = {{m->ZoomIn, "Zoom &In", 26, ShortCut(0x6B, scCtrl)},
                      {m->ZoomOut, "Zoom &Out", 27, ShortCut(0x6D, scCtrl)},
                      {m->ManualRefresh, "&Refresh", 30, ShortCut(0x74, 0)},
                      {m->RefreshBack, "Load previous candles", 37, ShortCut(0x74, scCtrl)},
                      {m->SwitchToCandles, "&Candles", 25, 0},
                      {m->ShowGrid, "Show &Grid", 19, 0}};
  for (const Row& r : rows) {
    EXPECT_EQ(r.a->Caption(), r.caption);
    EXPECT_EQ(r.a->ImageIndex(), r.image) << r.caption;
    EXPECT_EQ(r.a->ShortCut(), r.key) << r.caption;
  }
  for (TVekCustomAction* a : {m->SwitchToLines, m->SwitchToBars, m->SwitchToCandles})
    EXPECT_EQ(a->GroupIndex(), 8);
  // The thirteen actions listed by All() and ChartProperties.
  EXPECT_EQ(m->Actions()->Count(), 14);
  // Creating a module also sets this global pointer to it.
  EXPECT_EQ(mdlCharts, m);
  // the interval items of the toolbar and the menu, made when the main window was created
  ASSERT_EQ(host.IntervalBar.actions().size(), TimeStepCount);
  ASSERT_EQ(host.IntervalMenu.actions().size(), TimeStepCount);
  // The title before any chart has been passed to UpdateChartActions; with this daily chart it
  // becomes D1.
  EXPECT_EQ(host.IntervalBar.title(), "M10");
  EXPECT_EQ(host.IntervalMenu.actions()[7]->text(), "Day");
  EXPECT_FALSE(host.IntervalMenu.actions()[7]->icon().isNull());
  EXPECT_EQ(host.StyleMenu.title(), "Style...");
}

TEST_F(ChartActions, StatesForAChartAnotherWindowAndNone) {
  m->UpdateChartActions(w.get());
  EXPECT_TRUE(m->ShowGrid->Enabled());
  EXPECT_TRUE(m->ShowGrid->Checked());
  EXPECT_TRUE(m->ShowCross->Checked());
  EXPECT_TRUE(m->SwitchStyle->Enabled());
  EXPECT_TRUE(m->SwitchToCandles->Checked());
  EXPECT_FALSE(m->SwitchToBars->Checked());
  EXPECT_TRUE(m->FixedScale->Enabled());
  EXPECT_TRUE(m->ManualRefresh->Enabled());
  EXPECT_FALSE(m->RefreshBack->Enabled());
  EXPECT_TRUE(m->SwitchInterval->Enabled());
  EXPECT_EQ(host.IntervalBar.title(), "D1");
  for (int s = 0; s < TimeStepCount; ++s) {
    // The item lists are indexed by time step. Allowed steps are visible, and the current one
    // alone is checked.
    EXPECT_EQ(m->IntervalActions()[size_t(s)]->isVisible(), s == tsD01 || s == tsW01) << s;
    EXPECT_EQ(m->MainMenuIntervalActions()[size_t(s)]->isChecked(), s == tsD01) << s;
  }
  EXPECT_TRUE(host.StyleBar.isEnabled());

  // a window that is no chart, and none: all off, the interval and style items hidden
  TfrBaseChild table(nullptr);
  // The casts give both entries one type, which the braced list needs when one of them is a null
  // pointer.
  for (TfrBaseChild* other : {static_cast<TfrBaseChild*>(&table), static_cast<TfrBaseChild*>(nullptr)}) {
    // Goes back to the chart first in each round, so that the actions are switched off from an
    // enabled state and not merely left off by the round before.
    m->UpdateChartActions(w.get());
    m->UpdateChartActions(other);
    for (TVekCustomAction* a : {m->ShowGrid, m->ShowCross, m->MarksToolbar, m->SwitchStyle, m->SwitchInterval,
                                m->ZoomIn, m->ZoomOut, m->FixedScale, m->ManualRefresh, m->RefreshBack})
      EXPECT_FALSE(a->Enabled()) << a->Name();
    EXPECT_FALSE(m->ShowGrid->Checked());
    for (QAction* a : m->IntervalActions())
      EXPECT_FALSE(a->isVisible());
    for (TVekCustomAction* a : {m->SwitchToLines, m->SwitchToBars, m->SwitchToCandles})
      EXPECT_FALSE(a->Visible());
    EXPECT_FALSE(host.StyleBar.isEnabled());
    EXPECT_FALSE(host.IntervalBar.isEnabled());
  }

  // no intervals: the dash, no zooming; the window asks for the update itself
  src.Res.Intervals.clear();
  w->BordersLoaded();
  w->CandlesEmpty(ecNoIntervals);
  EXPECT_EQ(host.IntervalBar.title().toStdString(), "\u2014");
  EXPECT_FALSE(m->SwitchInterval->Enabled());
  EXPECT_FALSE(m->ZoomIn->Enabled());
  EXPECT_FALSE(m->ZoomOut->Enabled());
}

TEST_F(ChartActions, IntervalAndStyleCycles) {
  // D1 and W1 allowed: from W1 on to D1, from D1 to W1
  w->Chart->SetTimeStep(tsW01);
  m->SwitchInterval->Execute();
  EXPECT_EQ(w->Chart->TimeStep(), tsD01);
  EXPECT_EQ(src.Switched, 1) << "the user's switch";
  // From D1 the cycle moves on to W1, so two executions have gone once round both allowed steps.
  m->SwitchInterval->Execute();
  EXPECT_EQ(w->Chart->TimeStep(), tsW01);
  // D1 alone: it stays
  src.Res.Intervals = {ciDays};
  src.Res.Current = ciDays;
  w->BordersLoaded();
  ASSERT_EQ(w->Chart->TimeStep(), tsD01);
  // Kept for comparison: with D1 as the sole allowed step, the next one is D1 itself and the
  // source must not be asked again.
  const int switched = src.Switched;
  m->SwitchInterval->Execute();
  EXPECT_EQ(w->Chart->TimeStep(), tsD01);
  EXPECT_EQ(src.Switched, switched);
  EXPECT_EQ(w->ChartTag, 0);

  std::vector<THLOCChartStyle> seen;
  for (int i = 0; i < 4; ++i) {
    m->SwitchStyle->Execute();
    seen.push_back(w->ChartStyle());
  }
  // The window starts with candles, so bars come first; the fourth entry shows the cycle starting
  // over.
  EXPECT_EQ(seen, (std::vector<THLOCChartStyle>{csBars, csLines, csCandles, csBars}));
  // an interval item of the main window is the user's switch
  const int before = src.Switched;
  // The index is the time step, so this item asks for M1. Comparing with the count taken before it
  // leaves out the earlier switches.
  m->MainMenuIntervalActions()[tsM01]->trigger();
  EXPECT_EQ(src.Switched, before + 1);
  EXPECT_EQ(src.SwitchedStep, int(tsM01));
}

TEST_F(ChartActions, ToggleActions) {
  // Grid and cross are on in a new window, so one execution turns each off.
  m->ShowGrid->Execute();
  EXPECT_FALSE(w->Chart->HasOption(coShowGrid));
  m->ShowCross->Execute();
  EXPECT_FALSE(w->GetCursorEnabled());
  m->ZoomIn->Execute();
  // One step in doubles the item size from 8 to 16, and one step out halves it again.
  EXPECT_EQ(w->Chart->ItemSize(), 16);
  m->ZoomOut->Execute();
  EXPECT_EQ(w->Chart->ItemSize(), 8);
  // it checks itself and the window follows its state
  m->FixedScale->Execute();
  EXPECT_TRUE(m->FixedScale->Checked());
  EXPECT_TRUE(w->GetFixedScale());
  m->FixedScale->Execute();
  EXPECT_FALSE(w->GetFixedScale());
  m->ManualRefresh->Execute();
  EXPECT_EQ(src.Refreshed, 1);
  m->RefreshBack->Execute();
  EXPECT_EQ(src.Back, 1);
  m->MarksToolbar->Execute();
  EXPECT_TRUE(w->tiBrowse->isChecked());
  // This action works out its state in its own Update from the host's active window, so Update has
  // to be called again after Active changes.
  m->ChartProperties->Update();
  EXPECT_TRUE(m->ChartProperties->Enabled());
  host.Active = nullptr;
  m->ChartProperties->Update();
  EXPECT_FALSE(m->ChartProperties->Enabled());
}

TEST_F(ChartActions, ChartsToolbarShownOncePerSession) {
  // The toolbar is hidden and the host does not report it as touched, so this first chart makes
  // the module post once.
  m->UpdateChartActions(w.get());
  EXPECT_EQ(host.Posted, 1);
  EXPECT_TRUE(m->ViewChartPosted());
  host.ToolbarVisible = false; // the user hid it again
  // The module remembers that it has posted, so a toolbar hidden since then stays hidden.
  m->UpdateChartActions(w.get());
  EXPECT_EQ(host.Posted, 1);

  // a profile that records the toolbar as dealt with never posts
  TChartsHost other;
  other.Touched = true;
  // The second module takes over the global mdlCharts pointer, and deleting it leaves that pointer
  // null.
  TmdlCharts* n = CreateActionsModule<TmdlCharts>(&other);
  other.Active = w.get();
  n->UpdateChartActions(w.get());
  EXPECT_EQ(other.Posted, 0);
  delete n;
  EXPECT_EQ(mdlCharts, nullptr);
  // Points the global back at the fixture's module, which is still in use until TearDown has
  // destroyed the window.
  mdlCharts = m;
}

} // namespace
