#pragma once
// TmdlCharts: the chart actions of the main window's "Charts" toolbar, its "Data" menu and the chart
// windows' menus. Every action works on the desktop's active chart window; UpdateChartActions keeps
// their states in step with it. The module also makes the interval items of the toolbar and the menu
// and paints the step names as their images.
#include <array>
#include <functional>
#include <string>

#include <QIcon>

#include "terminal/charts/wdBaseChartFrame.h"
#include "terminal/foundation/wdBaseActionsModule.h"

class QMenu;
class TAVKClient;
class TVekCustomAction;
class TfrBaseChild;

// The base of the information client's action modules: the main window and its client.
class TmdlNGBaseActions : public TmdlBaseActions {
public:
  using TmdlBaseActions::TmdlBaseActions;
  // The main window: the module's owner.
  QObject* BaseMainForm() const { return parent(); }
  TAVKClient* AVK() const { return ClientOf ? ClientOf(BaseMainForm()) : nullptr; }
  // The main window's information-service client; set by the shell.
  static std::function<TAVKClient*(QObject* MainForm)> ClientOf;
};

// What the chart actions need of the main window besides the action-module host.
class IChartActionsHost {
public:
  // The desktop manager's active child, or null.
  virtual TfrBaseChild* ActiveChild() = 0;
  // The "Charts" toolbar's interval and style submenus and the "Data" menu's interval and style menus.
  virtual QMenu* ChartSwitchIntervalMenu() = 0; // smiChartSwitchInterval
  virtual QMenu* ChartIntervalMenu() = 0;       // miChartInterval
  virtual QMenu* ChartSwitchStyleMenu() = 0;    // smiChartSwitchStyle
  virtual QMenu* ChartStyleMenu() = 0;          // miChartStyle
  virtual bool ChartsToolbarVisible() = 0;
  // Posts a click on the toolbar's toggle item (ChartsTBMenu).
  virtual void PostChartsToolbarClick() = 0;
  // The profile's flag: the user has dealt with the charts toolbar.
  virtual bool ChartsTouched() = 0;

protected:
  virtual ~IChartActionsHost() = default;
};

// The step's short name centred in Arial 6 on a transparent 16 x 16 image, grey when disabled.
QIcon ScaleItemDrawImage(TTimeStep Step);

class TmdlCharts : public TmdlNGBaseActions {
public:
  explicit TmdlCharts(QObject* AOwner);
  ~TmdlCharts() override;

  TVekCustomAction *ShowGrid, *SwitchInterval, *SwitchToLines, *SwitchToBars, *SwitchToCandles, *ShowCross,
      *ChartProperties, *SwitchStyle, *ZoomIn, *ZoomOut, *FixedScale, *ManualRefresh, *RefreshBack,
      *MarksToolbar;

  void HandleBroadcast(TBroadcast* Broadcast) override;
  void UpdateChartActions(TfrBaseChild* Child);
  // A click of an interval item (its data: the step).
  void ChartIntervalExecute(QAction* Item);
  const std::array<QAction*, TimeStepCount>& IntervalActions() const { return fIntervalActions; }
  const std::array<QAction*, TimeStepCount>& MainMenuIntervalActions() const {
    return fMainMenuIntervalActions;
  }
  bool ViewChartPosted() const { return fViewChartPosted; }

private:
  TVekCustomAction* MakeAction(const char* Name, const char* Caption, int Image,
                               std::function<void()> Execute);
  TfrBaseChart* ActiveChart();
  IChartActionsHost* ChartsHost() const { return fChartsHost; }
  void SwitchIntervalExecute();
  void SwitchStyleExecute();
  void SwitchToExecute(THLOCChartStyle Style);

  IChartActionsHost* fChartsHost = nullptr;
  std::array<QAction*, TimeStepCount> fIntervalActions{}, fMainMenuIntervalActions{};
  bool fViewChartPosted = false;
};

// The main window's module; null until it is made.
extern TmdlCharts* mdlCharts;
