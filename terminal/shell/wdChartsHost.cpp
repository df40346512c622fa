#include "terminal/shell/wdChartsHost.h"

#include <QAction>

#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"

TChartsModuleHost::TChartsModuleHost(QObject* Parent, TRTDEHostLinks Links, TChartsHostLinks Charts)
    : TMainModuleHost(Parent, std::move(Links)), fCharts(std::move(Charts)) {
  setObjectName("ChartsModuleHost");
  fModule = new TmdlCharts(this);
}

TChartsModuleHost::~TChartsModuleHost() {
  delete fModule.data();
}

bool TChartsModuleHost::ChartsToolbarVisible() {
  return fCharts.Toolbar && fCharts.Toolbar->isVisible();
}

void TChartsModuleHost::PostChartsToolbarClick() {
  QPointer<QToolBar> bar = fCharts.Toolbar;
  QMetaObject::invokeMethod(
      this,
      [bar] {
        if (bar && bar->isHidden()) bar->toggleViewAction()->trigger();
      },
      Qt::QueuedConnection);
}

bool TChartsModuleHost::ChartsTouched() {
  TNGProfile* profile = Settings().GetProfile();
  return profile ? profile->ChartsTouched : false;
}
