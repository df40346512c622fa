/*
 * Supplies the wizard's pages and closing summary for an export through ADO. The configurator owns
 * one settings object and lends it to both pages it creates, so GetSummary reads what they work
 * on. The field map is likewise passed on by address, not copied, and must live as long as the
 * mapping page uses it.
 */
#include "export/RTADOWiz.h"

#include "export/RTDDEWiz.h"
#include "export/wfConnection.h"
#include "export/wfMappings.h"
#include "platform/rtl/SysUtils.h"

TRtdAdoConfigurator::TRtdAdoConfigurator(TRealTimeExportWizard* Wizard)
    : TRtdConfigurator(Wizard), fSettings(std::make_unique<TRtdAdoSettings>()) {}

TRtdAdoConfigurator::~TRtdAdoConfigurator() = default;

void TRtdAdoConfigurator::BuildFieldMap() {
  TRtdConfigurator::BuildFieldMap();
  // The map may be built before CreateFrames has run, when there is no page to tell yet.
  if (MappingsFrame) MappingsFrame->SetFieldMap(&fFieldMap);
}

void TRtdAdoConfigurator::CreateFrames() {
  ConnectionFrame = new TConnectionFrame(fWizard, fSettings.get());
  // Needs the connection page first, since it takes that page's Connection().
  MappingsFrame = new TMappingsFrame(fWizard, ConnectionFrame->Connection(), &fFieldMap, fSettings.get());
  fWizard->Frames().Add(ConnectionFrame);
  fWizard->Frames().Add(MappingsFrame);
}

void TRtdAdoConfigurator::GetSummary(TStrings& Lines) {
  const TRtdAdoSettings& s = *fSettings;
  AddSummaryTitle(Lines, Translation("AdoSummary", "ADO (Active Data Objects) Export:"));
  std::string file = ExtractFileName(s.Connection());
  if (!file.empty())
    Lines.Add(Format(Translation("DataLinkFile", "Data Link File: \"%s\""), {file}));
  else
    Lines.Add(Format(Translation("ConnectionString", "Connection String: \"%s\""),
                     {MaskPasswords(s.Connection())}));
  Lines.Add(Format(Translation("AdoDestination", "Destination: %s"), {s.TableName()}));
  Lines.Add(Translation("Columns", "Columns:"));
  for (int i = 0; i < s.ColumnMap().Count(); ++i)
    Lines.Add("  " + s.ColumnMap().Names(i) + " => " + s.ColumnMap().ValueFromIndex(i));
  // Index 1 counts from the start of Lines, so the closing line depends on what the list held on
  // entry.
  Lines.Add(Lines.Strings(1));
}

void RegisterAdoConfigurator() {
  TRtdConfiguratorFactory::Instance().Register(TRtdAdoPublisher::Name, [](TRealTimeExportWizard* w) {
    return std::unique_ptr<TRtdConfigurator>(new TRtdAdoConfigurator(w));
  });
}
