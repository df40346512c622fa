#pragma once
// The main window as the chart actions module sees it: the action modules' host, with the desktop's
// active child, the "Charts" toolbar and the toolbar's and the Data menu's interval and style menus.
#include <functional>

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QToolBar>

#include "terminal/charts/wdChartsModule.h"
#include "terminal/shell/wdModuleHost.h"

struct TChartsHostLinks {
  std::function<TfrBaseChild*()> ActiveChild;
  QToolBar* Toolbar = nullptr;            // ChartsToolbar
  QMenu* SwitchIntervalMenu = nullptr;    // smiChartSwitchInterval (the toolbar's)
  QMenu* IntervalMenu = nullptr;          // miChartInterval (the Data menu's)
  QMenu* SwitchStyleMenu = nullptr;       // smiChartSwitchStyle
  QMenu* StyleMenu = nullptr;             // miChartStyle
};

class TChartsModuleHost : public TMainModuleHost, public IChartActionsHost {
public:
  // Makes the module, owned by this host (its owner must be the actions host).
  TChartsModuleHost(QObject* Parent, TRTDEHostLinks Links, TChartsHostLinks Charts);
  // The module goes first: it still reads the host while it is freed.
  ~TChartsModuleHost() override;

  TmdlCharts* Module() const { return fModule; }

  TfrBaseChild* ActiveChild() override { return fCharts.ActiveChild ? fCharts.ActiveChild() : nullptr; }
  QMenu* ChartSwitchIntervalMenu() override { return fCharts.SwitchIntervalMenu; }
  QMenu* ChartIntervalMenu() override { return fCharts.IntervalMenu; }
  QMenu* ChartSwitchStyleMenu() override { return fCharts.SwitchStyleMenu; }
  QMenu* ChartStyleMenu() override { return fCharts.StyleMenu; }
  bool ChartsToolbarVisible() override;
  // The toolbar's toggle (ChartsTBMenu) clicked once the event loop runs again.
  void PostChartsToolbarClick() override;
  bool ChartsTouched() override;

private:
  TChartsHostLinks fCharts;
  QPointer<TmdlCharts> fModule;
};

// Keeps the "Charts" toolbar usable while it floats: a tool window of the main window with a frame to
// drag it by, placed on the main window's screen and clear of its title, menu and tool bars whenever it
// comes up floating (its first showing, a restored layout, a drag out of its dock). A double click on the
// floating bar docks it at the top, its last dock.
class TChartsToolbarKeeper : public QObject {
public:
  TChartsToolbarKeeper(QMainWindow* Main, QToolBar* Bar);
  // Where a floating bar wanted at Wanted goes: below Forbidden when it would cover it, then inside
  // WorkArea (the left and top edges win when it is larger).
  static QPoint FloatingPlace(const QRect& Wanted, const QRect& WorkArea, const QRect& Forbidden);
  // The floating bar framed and placed now (nothing while a mouse button is down: a drag goes on).
  void Settle();
  void DockAtTop();

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void SettleLater(int Ms = 0);
  QPointer<QMainWindow> fMain;
  QPointer<QToolBar> fBar;
  bool fPending = false;
};
