#pragma once
// The export wizard's configurator of the "DDE" publisher type: one settings page and the summary.
#include <memory>

#include "export/RTDDE.h"
#include "export/RTWiz.h"

class TDdeSettingsFrame;

class TRtdDdeConfigurator : public TRtdConfigurator {
public:
  explicit TRtdDdeConfigurator(TRealTimeExportWizard* Wizard);
  TRtdSettings* GetSettings() override { return fSettings.get(); }
  TRtdDdeSettings* Settings() const { return fSettings.get(); }
  void CreateFrames() override;
  void GetSummary(TStrings& Lines) override;
  TDdeSettingsFrame* Frame() const { return fFrame; }

private:
  std::unique_ptr<TRtdDdeSettings> fSettings;
  TDdeSettingsFrame* fFrame = nullptr;
};

// Adds a title and a line of "=" as long as it.
void AddSummaryTitle(TStrings& Lines, const std::string& Title);
// Registers "DDE" in the configurator registry.
void RegisterDdeConfigurator();
