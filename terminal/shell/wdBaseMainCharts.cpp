// The main window's chart actions: the module TmdlCharts over its host, the "Charts" toolbar and the
// Data menu's chart entries.
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include "grid/action/VekActionBase.h"
#include "terminal/shell/wdBaseMainForm.h"
#include "terminal/shell/wdChartsHost.h"
#include "terminal/shell/wdMDI.h"

// Needs the Data menu from BuildContextActions; without it style and interval stay null and the
// chart entries exist on the toolbar only. The menus are made before the host because the host
// receives them through TChartsHostLinks, and the actions are wired last because they come from
// the host's module.
void TfmBaseMain::BuildChartsModule(const TRTDEHostLinks& Links) {
  ChartsToolbar = new QToolBar("Charts", this);
  ChartsToolbar->setObjectName("ChartsToolbar");
  auto* switchInterval = new QMenu(QString::fromUtf8(StepShortName(tsM10)), ChartsToolbar);
  switchInterval->setObjectName("smiChartSwitchInterval");
  auto* switchStyle = new QMenu("Style", ChartsToolbar);
  switchStyle->setObjectName("smiChartSwitchStyle");
  QMenu* data = menuBar() ? menuBar()->findChild<QMenu*>("miData") : nullptr;
  QMenu *style = nullptr, *interval = nullptr;
  if (data) {
    QAction* first = data->actions().isEmpty() ? nullptr : data->actions().front();
    style = new QMenu("Style", data);
    style->setObjectName("miChartStyle");
    interval = new QMenu("Interval", data);
    interval->setObjectName("miChartInterval");
    // Both menus and the separator are inserted before the same old first entry, so they end up in
    // call order: Style, Interval, separator, then the former content. With an empty menu first is
    // null and Qt appends instead.
    data->insertMenu(first, style);
    data->insertMenu(first, interval);
    ChartsDataSeparator = data->insertSeparator(first);
  }
  TChartsHostLinks charts;
  // The MDI manager is created later in FormCreate, so the link looks it up at each call and gives
  // null until then.
  charts.ActiveChild = [this] { return fMDIManager ? fMDIManager->GetActiveChild() : nullptr; };
  charts.Toolbar = ChartsToolbar;
  charts.SwitchIntervalMenu = switchInterval;
  charts.IntervalMenu = interval;
  charts.SwitchStyleMenu = switchStyle;
  charts.StyleMenu = style;
  auto* host = new TChartsModuleHost(this, Links, charts);
  mdlCharts.reset(host);
  TmdlCharts* m = host->Module();
  auto icon = [this](TVekCustomAction* a) {
    // A negative index means the action has no picture, and an icon already set is kept.
    if (a->ImageIndex() >= 0 && a->icon().isNull()) a->setIcon(ImageListIcon(&Images16, a->ImageIndex()));
    return a;
  };
  for (TVekCustomAction* a : {m->SwitchToCandles, m->SwitchToBars, m->SwitchToLines}) {
    switchStyle->addAction(icon(a));
    if (style) style->addAction(a);
  }
  // the submenus as split buttons: the button cycles, its arrow lists
  auto splitButton = [this](QMenu* menu, TVekCustomAction* cycle) {
    QAction* item = ChartsToolbar->addAction(menu->title());
    // UpdateChartsModule walks these pairs to copy each menu's state to its toolbar item.
    ChartsSplitButtons.push_back({menu, item});
    item->setMenu(menu);
    item->setObjectName(menu->objectName() + "Item");
    // With the cycle action as context object, Qt drops the connection when that action is
    // destroyed.
    QObject::connect(item, &QAction::triggered, cycle, [cycle] { cycle->Execute(); });
    if (auto* b = qobject_cast<QToolButton*>(ChartsToolbar->widgetForAction(item)))
      b->setPopupMode(QToolButton::MenuButtonPopup);
  };
  splitButton(switchInterval, m->SwitchInterval);
  splitButton(switchStyle, m->SwitchStyle);
  ChartsToolbar->addSeparator();
  for (TVekCustomAction* a : {m->ShowGrid, m->ShowCross, m->FixedScale}) ChartsToolbar->addAction(icon(a));
  ChartsToolbar->addSeparator();
  for (TVekCustomAction* a : {m->ZoomIn, m->ZoomOut}) {
    ChartsToolbar->addAction(icon(a));
    // Inserting before the separator puts the zoom entries after Interval and keeps them in the
    // chart block.
    if (data) data->insertAction(ChartsDataSeparator, a);
  }
  ChartsToolbar->addSeparator();
  for (TVekCustomAction* a : {m->ManualRefresh, m->RefreshBack, m->ChartProperties, m->MarksToolbar})
    ChartsToolbar->addAction(icon(a));
  addToolBar(Qt::TopToolBarArea, ChartsToolbar);
  ChartsToolbar->hide();
  new TChartsToolbarKeeper(this, ChartsToolbar);
  QAction* toggle = ChartsToolbar->toggleViewAction();
  toggle->setObjectName("ChartsTBMenu");
  toggle->setText("Charts");
  QObject::connect(ChartsToolbar, &QToolBar::visibilityChanged, this,
                   [this](bool visible) { ChartsToolbarVisibleChanged(ChartsToolbar, visible); });
}

// Does nothing until the module and toolbar exist. When the window is unusable the module is given
// a null child, just as when no window is active.
void TfmBaseMain::UpdateChartsModule(bool Usable) {
  TmdlCharts* m = ::mdlCharts;
  if (!m || !ChartsToolbar) return;
  m->UpdateChartActions(Usable && fMDIManager ? fMDIManager->GetActiveChild() : nullptr);
  if (ChartsDataSeparator) ChartsDataSeparator->setVisible(Usable);
  // the split buttons show their menus' caption, picture and enabling as the module set them
  for (auto [menu, item] : ChartsSplitButtons) {
    item->setText(menu->title());
    item->setEnabled(menu->isEnabled());
    bool ok = false;
    // An unset property also converts to 0, which is a valid image index; ok tells the two apart,
    // and the item keeps its present icon when nothing was set.
    const int image = menu->property("ImageIndex").toInt(&ok);
    if (ok && image >= 0) item->setIcon(ImageListIcon(&Images16, image));
  }
}
