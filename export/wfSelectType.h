#pragma once
// Page 0 of the export wizard: the source table and the publisher type.
#include <string>

#include "base/Wizard.h"

class QComboBox;
class QLabel;
class TRealTimeExportWizard;

class TSelectTypeFrame : public TWizardFrame {
public:
  explicit TSelectTypeFrame(TRealTimeExportWizard* Process);

  bool CanGoNext() override;
  // The binding of the selected source (empty when none).
  std::string GetBinding() const;
  // The selected publisher type's name, empty when none.
  std::string GetSelected() const;
  void SetSelected(const std::string& PublisherName);
  void UpdateInformation();

  QComboBox* cbSource;
  QComboBox* cbConfigurator;
  QLabel* Information;

protected:
  void DoShow() override;
  void DoSave() override;

private:
  void cbConfiguratorChange();
};

// Process-wide: the index of the type chosen last and of the default type ("DDE"), -1 when none.
int& SelectTypeLastIndex();
int& SelectTypeDefaultIndex();
