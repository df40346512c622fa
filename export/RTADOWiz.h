#pragma once
// The export wizard's configurator of the "ADO" publisher type: the connection and mapping pages and the
// summary (passwords masked).
#include <memory>

#include "export/RTADO.h"
#include "export/RTWiz.h"

class TConnectionFrame;
class TMappingsFrame;

class TRtdAdoConfigurator : public TRtdConfigurator {
public:
  explicit TRtdAdoConfigurator(TRealTimeExportWizard* Wizard);
  ~TRtdAdoConfigurator() override;
  TRtdSettings* GetSettings() override { return fSettings.get(); }
  TRtdAdoSettings* Settings() const { return fSettings.get(); }
  void BuildFieldMap() override;
  void CreateFrames() override;
  void GetSummary(TStrings& Lines) override;

  TConnectionFrame* ConnectionFrame = nullptr;
  TMappingsFrame* MappingsFrame = nullptr;

private:
  std::unique_ptr<TRtdAdoSettings> fSettings;
};

// Registers "ADO" in the configurator registry.
void RegisterAdoConfigurator();
