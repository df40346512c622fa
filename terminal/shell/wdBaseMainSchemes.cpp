// The main window's shared style schemes and the hooks through which table and chart windows reach them.
#include "base/wdXmlUtils.h"
#include "controls/charts/ChartStyles.h"
#include "platform/rtl/Exception.h"
#include "platform/xml/zrXML.h"
#include "terminal/foundation/wdLogging.h"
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

std::vector<std::pair<std::string, TVornaCustomScheme*>> TfmBaseMain::RegisteredSchemes() {
  // the names the layout's "Scheme" elements carry
  std::vector<std::pair<std::string, TVornaCustomScheme*>> out;
  if (BrowseScheme) out.emplace_back("Browse", BrowseScheme.get());
  if (ChartScheme) out.emplace_back("Charts", ChartScheme.get());
  return out;
}

void TfmBaseMain::RecallSchemes() {
  for (auto& [name, scheme] : RegisteredSchemes()) {
    scheme->Recall();
    scheme->SetModified(false);
  }
}

void TfmBaseMain::SaveSchemes(const IRef<IXmlNode>& desktop) {
  for (auto& [name, scheme] : RegisteredSchemes()) {
    if (!scheme->Modified()) continue;
    IRef<IXmlNode> e = desktop->AppendElement("Scheme");
    SaveStyles(e, &scheme->Styles());
    e->SetAttr("Name", name);
  }
}

void TfmBaseMain::LoadSchemes(const IRef<IXmlNode>& desktop) {
  IRef<IXmlNodeList> elements = desktop->SelectChildren("Scheme");
  for (auto& [name, scheme] : RegisteredSchemes()) {
    for (int i = 0; elements && i < elements->Count(); ++i) {
      IRef<IXmlElement> e = elements->Element(i);
      if (!e || e->GetAttr("Name") != name) continue;
      try {
        LoadStyles(e, &scheme->Styles());
      } catch (const Exception& error) {
        Logger().Send(LOG_LEVEL_WARNING, "Scheme " + name + " not loaded: " + error.Message);
      }
      // loaded styles are the user's: the next layout writes them again
      scheme->SetModified(true);
      break;
    }
  }
}
