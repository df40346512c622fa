// The main window's shared style schemes and the hooks through which table and chart windows reach them.
#include "controls/charts/ChartStyles.h"
#include "grid/VornaGridStyle.h"
#include "terminal/charts/wdBaseChartFrame.h"
#include "terminal/shell/wdBaseMainForm.h"
#include "terminal/windows/wdBaseBrowseFrame.h"

void TfmBaseMain::CreateSchemes() {
  BrowseScheme = std::make_unique<TVornaGridScheme>();
  BrowseScheme->Name = "BrowseScheme";
  BrowseScheme->SetCaption("Tables");
  ChartScheme = std::make_unique<TBandChartScheme>();
  ChartScheme->Name = "ChartScheme";
  ChartScheme->SetCaption("Charts");
  // the styles as created are the defaults a reset returns to
  BrowseScheme->Backup();
  ChartScheme->Backup();
  // through the current main window only: windows freed after it find no scheme
  TfrBaseBrowse::BrowseScheme = [] {
    TfmBaseMain* main = TfmBaseMain::MainForm();
    return main ? static_cast<TVornaCustomScheme*>(main->BrowseScheme.get()) : nullptr;
  };
  TfrBaseChart::ChartScheme = [] {
    TfmBaseMain* main = TfmBaseMain::MainForm();
    return main ? static_cast<TVornaCustomScheme*>(main->ChartScheme.get()) : nullptr;
  };
}
