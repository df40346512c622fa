/*
 * Makes the chart actions and keeps them in step with the active chart window. Each handler looks
 * the active chart up when it runs, so one action serves whichever chart is in front and does
 * nothing when there is none. The interval items are made later, on the irFormCreate broadcast,
 * from the menus the host hands out. State flows the other way through a static hook on
 * TfrBaseChart: the constructor installs it, it leads to UpdateChartActions, and the destructor
 * takes it away.
 */
#include "terminal/charts/wdChartsModule.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPalette>

#include "base/ActnList.h"
#include "grid/action/VekActionBase.h"
#include "support/locale/Translate.h"
#include "terminal/charts/wdBaseChartFrame.ScaleMenu.h"
#include "terminal/charts/wdBaseHLOCChartFrame.h"

TmdlCharts* mdlCharts = nullptr;
// While this is empty, AVK() gives null.
std::function<TAVKClient*(QObject*)> TmdlNGBaseActions::ClientOf;

namespace {

// Virtual-key codes of the shortcuts.
constexpr uint16_t VkAdd = 0x6B, VkSubtract = 0x6D, VkF5 = 0x74;

QPixmap StepPixmap(TTimeStep Step, const QColor& Color) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  QFont f("Arial");
  f.setPointSize(6);
  p.setFont(f);
  p.setPen(Color);
  p.drawText(pm.rect(), Qt::AlignCenter, QString::fromStdString(StepShortName(Step)));
  return pm;
}

} // namespace

// Both pixmaps are painted here with the application palette of the moment, so an icon already
// made keeps its colours if the palette changes later.
QIcon ScaleItemDrawImage(TTimeStep Step) {
  QIcon icon;
  const QPalette pal = QApplication::palette();
  icon.addPixmap(StepPixmap(Step, pal.color(QPalette::Active, QPalette::ButtonText)), QIcon::Normal);
  icon.addPixmap(StepPixmap(Step, pal.color(QPalette::Disabled, QPalette::ButtonText)), QIcon::Disabled);
  return icon;
}

TmdlCharts::TmdlCharts(QObject* AOwner) : TmdlNGBaseActions(AOwner, "TmdlCharts") {
  // An owner that is not a chart host leaves this null. ActiveChart() then finds nothing, and no
  // interval items are made.
  fChartsHost = dynamic_cast<IChartActionsHost*>(AOwner);
  ShowGrid = MakeAction("ShowGrid", "Show &Grid", 19, [this] {
    if (TfrBaseChart* c = ActiveChart()) {
      const TChartOptions o = c->Chart->Options();
      // The exclusive or flips the grid option and leaves the chart's other options as they were.
      c->Chart->SetOptions(TChartOptions(o ^ ChartOption(coShowGrid)));
    }
  });
  SwitchInterval = MakeAction("SwitchInterval", "&Interval...", -1, [this] { SwitchIntervalExecute(); });
  SwitchInterval->SetHint("Switch Interval");
  SwitchToLines = MakeAction("SwitchToLines", "&Lines", 23, [this] { SwitchToExecute(csLines); });
  SwitchToBars = MakeAction("SwitchToBars", "&Bars", 24, [this] { SwitchToExecute(csBars); });
  SwitchToCandles = MakeAction("SwitchToCandles", "&Candles", 25, [this] { SwitchToExecute(csCandles); });
  for (TVekCustomAction* a : {SwitchToLines, SwitchToBars, SwitchToCandles})
    a->SetGroupIndex(8);
  ShowCross = MakeAction("ShowCross", "Show &Cross", 20, [this] {
    if (TfrBaseChart* c = ActiveChart()) c->SetCursorEnabled(!c->GetCursorEnabled());
  });
  ChartProperties = MakeAction("ChartProperties", "&Properties...", 22, [this] {
    if (TfrBaseChart* c = ActiveChart()) c->Setup();
  });
  // This action has its own update handler because UpdateChartActions does not touch its state.
  ChartProperties->OnUpdate = [this](QObject*) { ChartProperties->SetEnabled(ActiveChart() != nullptr); };
  SwitchStyle = MakeAction("SwitchStyle", "Style...", -1, [this] { SwitchStyleExecute(); });
  SwitchStyle->SetHint("Switch Style");
  ZoomIn = MakeAction("ZoomIn", "Zoom &In", 26, [this] {
    if (TfrBaseChart* c = ActiveChart()) c->ZoomIn();
  });
  ZoomIn->SetShortCut(ShortCut(VkAdd, scCtrl));
  ZoomOut = MakeAction("ZoomOut", "Zoom &Out", 27, [this] {
    if (TfrBaseChart* c = ActiveChart()) c->ZoomOut();
  });
  ZoomOut->SetShortCut(ShortCut(VkSubtract, scCtrl));
  FixedScale = MakeAction("FixedScale", "&Fix Scale", 28, [this] {
    // The chart takes over the action's checked state, so this relies on the auto check below.
    // ShowGrid and ShowCross work the other way: they flip the chart's own state, and
    // UpdateChartActions copies it back to the action.
    if (TfrBaseChart* c = ActiveChart()) c->SetFixedScale(FixedScale->Checked());
  });
  FixedScale->SetAutoCheck(true);
  ManualRefresh = MakeAction("ManualRefresh", "&Refresh", 30, [this] {
    // Refreshing exists for candle charts; the cast gives null both for another kind of chart and
    // for no chart at all.
    if (auto* c = dynamic_cast<TfrBaseHLOCChart*>(ActiveChart())) c->ManualRefresh();
  });
  ManualRefresh->SetShortCut(ShortCut(VkF5, 0));
  RefreshBack = MakeAction("RefreshBack", "Load previous candles", 37, [this] {
    if (auto* c = dynamic_cast<TfrBaseHLOCChart*>(ActiveChart())) c->RefreshBack();
  });
  RefreshBack->SetShortCut(ShortCut(VkF5, scCtrl));
  MarksToolbar = MakeAction("MarksToolbar", "Marks Toolbar", 38, [this] {
    if (TfrBaseChart* c = ActiveChart()) c->tiBrowse->trigger();
  });
  MarksToolbar->SetAutoCheck(true);
  mdlCharts = this;
  // The hook goes through the global instead of capturing this module, so it reaches whichever
  // module is current and does nothing when there is none.
  TfrBaseChart::UpdateChartActions = [](TfrBaseChart* w) {
    if (mdlCharts) mdlCharts->UpdateChartActions(w);
  };
}

TmdlCharts::~TmdlCharts() {
  // If a newer module has taken over the global, the hook belongs to it as well and must stay.
  if (mdlCharts == this) {
    mdlCharts = nullptr;
    TfrBaseChart::UpdateChartActions = nullptr;
  }
}

TVekCustomAction* TmdlCharts::MakeAction(const char* Name, const char* Caption, int Image,
                                         std::function<void()> Execute) {
  auto* a = new TVekCustomAction(this);
  a->SetName(Name);
  // The translation key is built from the action's name, for example "ShowGrid.Caption" in
  // "Charts", so renaming an action also changes the key its caption is looked up by.
  a->SetCaption(Translator().Translate("Charts", std::string(Name) + ".Caption", Caption));
  a->SetImageIndex(Image);
  a->setProperty("Category", "Charts");
  a->OnExecute = [Execute](QObject*) { Execute(); };
  Actions()->Add(a);
  return a;
}

// Gives null when there is no host, no active child, or the active child is not a chart. Callers
// must test the result.
TfrBaseChart* TmdlCharts::ActiveChart() {
  return fChartsHost ? dynamic_cast<TfrBaseChart*>(fChartsHost->ActiveChild()) : nullptr;
}

void TmdlCharts::HandleBroadcast(TBroadcast* Broadcast) {
  if (Broadcast && Broadcast->Reason() == irFormCreate && fChartsHost) {
    if (QMenu* style = fChartsHost->ChartStyleMenu())
      style->setTitle(QString::fromUtf8(SwitchStyle->Caption()));
    QMenu* bar = fChartsHost->ChartSwitchIntervalMenu();
    QMenu* menu = fChartsHost->ChartIntervalMenu();
    for (int s = 0; s < TimeStepCount; ++s) {
      const TTimeStep step = TTimeStep(s);
      auto make = [&](QMenu* m) -> QAction* {
        // A menu the host does not have leaves null in its array, which UpdateChartActions skips.
        if (!m) return nullptr;
        QAction* a = m->addAction(ScaleItemDrawImage(step), QString::fromUtf8(ScaleItemCaption(step)));
        a->setObjectName(QString::fromStdString(StepShortName(step)));
        // ChartIntervalExecute reads this step number back when the item is clicked.
        a->setData(s);
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, a] { ChartIntervalExecute(a); });
        return a;
      };
      fIntervalActions[size_t(s)] = make(bar);
      fMainMenuIntervalActions[size_t(s)] = make(menu);
    }
    // The title and the style image below are starting values, shown until an update for a chart
    // replaces them.
    if (bar) bar->setTitle(QString::fromStdString(StepShortName(tsM10)));
    if (QMenu* styleBar = fChartsHost->ChartSwitchStyleMenu())
      styleBar->setProperty("ImageIndex", SwitchToCandles->ImageIndex());
  }
  TmdlNGBaseActions::HandleBroadcast(Broadcast);
}

// Copies the state of one chart window into the actions, the interval items and the two toolbar
// submenus. A null Child, or one that is not a chart, takes the last branch, which disables the
// chart actions and hides the interval and style choices.
void TmdlCharts::UpdateChartActions(TfrBaseChild* Child) {
  auto* chart = dynamic_cast<TfrBaseChart*>(Child);
  auto* hloc = dynamic_cast<TfrBaseHLOCChart*>(Child);
  QMenu* intervalBar = fChartsHost ? fChartsHost->ChartSwitchIntervalMenu() : nullptr;
  QMenu* styleBar = fChartsHost ? fChartsHost->ChartSwitchStyleMenu() : nullptr;
  // Calls f for each interval item that exists, in the toolbar's submenu and in the main menu
  // alike.
  auto items = [this](const std::function<void(QAction*, TTimeStep)>& f) {
    for (int s = 0; s < TimeStepCount; ++s)
      for (QAction* a : {fIntervalActions[size_t(s)], fMainMenuIntervalActions[size_t(s)]})
        if (a) f(a, TTimeStep(s));
  };
  if (chart) {
    // the toolbar shows itself for the first chart of a session, unless the user has dealt with it
    if (fChartsHost && !fChartsHost->ChartsToolbarVisible() && !fChartsHost->ChartsTouched() &&
        !fViewChartPosted) {
      // Set before the click is posted: the click toggles the toolbar, so a second one from an
      // update that comes before the first has taken effect would undo it.
      fViewChartPosted = true;
      fChartsHost->PostChartsToolbarClick();
    }
    TCustomTimeBandChart& c = *chart->Chart;
    ShowGrid->SetEnabled(true);
    ShowGrid->SetChecked(c.HasOption(coShowGrid));
    ShowCross->SetEnabled(true);
    ShowCross->SetChecked(c.HasOption(coShowCross));
    SwitchStyle->SetEnabled(hloc != nullptr);
    FixedScale->SetEnabled(c.ItemCount() > 0);
    FixedScale->SetChecked(chart->GetFixedScale());
    MarksToolbar->SetEnabled(true);
    MarksToolbar->SetChecked(chart->tiBrowse->isChecked());
    // Undoes the hiding done when the last update was not for a chart.
    for (TVekCustomAction* a : {SwitchToLines, SwitchToBars, SwitchToCandles})
      a->SetVisible(true);
    if (hloc) {
      // A style that is neither lines nor bars counts as candles, so one of the three is always
      // checked.
      TVekCustomAction* current = hloc->ChartStyle() == csLines  ? SwitchToLines
                                  : hloc->ChartStyle() == csBars ? SwitchToBars
                                                                 : SwitchToCandles;
      for (TVekCustomAction* a : {SwitchToLines, SwitchToBars, SwitchToCandles})
        a->SetChecked(a == current);
      if (styleBar) styleBar->setProperty("ImageIndex", current->ImageIndex());
      // The window may have no resource; both refresh actions are then disabled.
      IChartCandles* res = hloc->Resource();
      ManualRefresh->SetEnabled(res && res->Refreshable());
      RefreshBack->SetEnabled(res && res->HasTruncatedData());
    } else {
      ManualRefresh->SetEnabled(false);
      RefreshBack->SetEnabled(false);
    }
    // With an interval error there is no step to show or to zoom from, so the title becomes a
    // dash. The interval items are not updated here and keep the state of the last update.
    if (chart->IntervalError()) {
      if (intervalBar) intervalBar->setTitle(QString::fromUtf8("\u2014"));
      SwitchInterval->SetEnabled(false);
      ZoomIn->SetEnabled(false);
      ZoomOut->SetEnabled(false);
    } else {
      SwitchInterval->SetEnabled(true);
      if (intervalBar) intervalBar->setTitle(QString::fromStdString(StepShortName(c.TimeStep())));
      items([&](QAction* a, TTimeStep s) {
        // Steps outside the chart's range are hidden, and the current step is the one checked.
        a->setVisible(InSteps(chart->ScaleRange(), s));
        a->setChecked(s == c.TimeStep());
      });
      ZoomIn->SetEnabled(c.CanZoom(zdLarger));
      ZoomOut->SetEnabled(c.CanZoom(zdSmaller));
    }
  } else {
    for (TVekCustomAction* a : {ShowGrid, ShowCross, MarksToolbar}) {
      a->SetEnabled(false);
      a->SetChecked(false);
    }
    for (TVekCustomAction* a :
         {SwitchStyle, SwitchInterval, ZoomIn, ZoomOut, FixedScale, ManualRefresh, RefreshBack})
      a->SetEnabled(false);
    items([](QAction* a, TTimeStep) { a->setVisible(false); });
    for (TVekCustomAction* a : {SwitchToLines, SwitchToBars, SwitchToCandles})
      a->SetVisible(false);
  }
  // The submenus copy the enabled state of their actions, so this has to come after the branches
  // above have set it.
  if (styleBar) styleBar->setEnabled(SwitchStyle->Enabled());
  if (intervalBar) intervalBar->setEnabled(SwitchInterval->Enabled());
}

void TmdlCharts::ChartIntervalExecute(QAction* Item) {
  if (TfrBaseChart* c = ActiveChart()) c->SwitchScale(TTimeStep(Item->data().toInt()));
}

// Moves to the next longer position in the step order that the chart allows, and wraps round to
// the first. With steps 1 and 3 allowed, a chart at 1 goes to 3, and one at 3 finds nothing
// further and goes back to 1. The second loop includes the current step, so if that is the sole
// one allowed, SwitchScale is called with it again. With no step allowed nothing happens.
void TmdlCharts::SwitchIntervalExecute() {
  TfrBaseChart* c = ActiveChart();
  if (!c) return;
  const TTimeStep current = c->Chart->TimeStep();
  const TTimeSteps allowed = c->ScaleRange();
  for (int s = current + 1; s < TimeStepCount; ++s)
    if (InSteps(allowed, s)) return c->SwitchScale(TTimeStep(s));
  for (int s = 0; s <= current; ++s)
    if (InSteps(allowed, s)) return c->SwitchScale(TTimeStep(s));
}

void TmdlCharts::SwitchToExecute(THLOCChartStyle Style) {
  if (auto* c = dynamic_cast<TfrBaseHLOCChart*>(ActiveChart())) c->SetChartStyle(Style);
}

// Goes round from candles to bars to lines and back to candles. It runs the style's own action, so
// the change takes the same path as choosing that style directly.
void TmdlCharts::SwitchStyleExecute() {
  auto* c = dynamic_cast<TfrBaseHLOCChart*>(ActiveChart());
  if (!c) return;
  switch (c->ChartStyle()) {
  case csCandles:
    SwitchToBars->Execute();
    break;
  case csBars:
    SwitchToLines->Execute();
    break;
  case csLines:
    SwitchToCandles->Execute();
    break;
  }
}
