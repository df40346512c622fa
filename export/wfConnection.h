#pragma once
// The database connection page of the export wizard: a data-link file or a connection string; leaving it
// forward opens the connection, and a failure keeps the wizard on the page.
#include <memory>
#include <string>

#include "base/Wizard.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TADOConnection;
class TRtdAdoSettings;

// The path after "FILE NAME=" (at most 260 characters), empty when the connection has no such prefix.
std::string ExtractFileName(const std::string& Connection);

class TConnectionFrame : public TWizardFrame {
public:
  TConnectionFrame(TWizardProcess* Process, TRtdAdoSettings* Settings);
  ~TConnectionFrame() override;

  TRtdAdoSettings* Settings() const { return fSettings; }
  TADOConnection* Connection() const { return fConnection.get(); }
  bool CanGoNext() override;
  void SourceButtonClick();
  void BrowseClick();
  void BuildClick();
  // The data-link file's text when it names a folder, else that name in the data-link folder.
  std::string ConstructFileName() const;

  QGroupBox* gbSource;
  QRadioButton* UseDataLinkFile;
  QComboBox* DataLinkFile;
  QPushButton* Browse;
  QRadioButton* UseConnectionString;
  QLineEdit* ConnectionString;
  QPushButton* Build;

protected:
  void DoShow() override;
  void DoSave() override;

private:
  bool WasInited = false;
  TRtdAdoSettings* fSettings;
  std::unique_ptr<TADOConnection> fConnection;
};
