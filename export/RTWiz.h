#pragma once
// The export wizard: page 0 (source and type), the pages of the chosen publisher type's configurator and
// the final page. The caller gives the manager (and, to edit an export, its dataset and publisher), fills
// Sources and reads the results after Execute returned true.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/Wizard.h"
#include "export/RTDE.h"
#include "store/export/VekExport.h"

class TRealTimeExportWizard;
class TSelectTypeFrame;
class TFinalInfoFrame;
class QComboBox;

// The pages of one publisher type in one wizard, and the settings object they edit.
class TRtdConfigurator {
public:
  explicit TRtdConfigurator(TRealTimeExportWizard* Wizard);
  virtual ~TRtdConfigurator() = default;
  TRtdConfigurator(const TRtdConfigurator&) = delete;
  TRtdConfigurator& operator=(const TRtdConfigurator&) = delete;

  // The export columns of the wizard's dataset (empty without one).
  virtual void BuildFieldMap();
  virtual TRtdSettings* GetSettings() = 0;
  virtual void CreateFrames() = 0;
  virtual void GetSummary(TStrings& Lines) = 0;

  TRealTimeExportWizard* Wizard() const { return fWizard; }
  TColumnMap& FieldMap() { return fFieldMap; }
  int IndexOfFirstFrame = -1;
  int IndexOfLastFrame = -1;

protected:
  TColumnMap fFieldMap;
  TRealTimeExportWizard* fWizard;
};

using TRtdConfiguratorClass = std::function<std::unique_ptr<TRtdConfigurator>(TRealTimeExportWizard*)>;

class TRtdConfiguratorFactory {
public:
  static TRtdConfiguratorFactory& Instance();
  // Keeps the first class registered under a name (case-blind).
  void Register(const std::string& Name, TRtdConfiguratorClass Class);
  TRtdConfiguratorClass GetClass(const std::string& Name) const;

private:
  std::map<std::string, TRtdConfiguratorClass, TRtdNameLess> FItems;
};

// The source combo box of page 0: display texts, each with its binding; kept sorted by text.
class TRtdSources {
public:
  explicit TRtdSources(QComboBox* Combo) : fCombo(Combo) {}
  void Add(const std::string& Text, const std::string& Binding);
  void Clear();
  int Count() const;
  std::string Binding(int Index) const;
  QComboBox* Combo() const { return fCombo; }

private:
  QComboBox* fCombo;
};

class TRealTimeExportWizard : public TWizardProcess {
public:
  TRealTimeExportWizard(TRtdManager* Manager, TRtdDataset* DataSet = nullptr,
                        TRtdPublisher* Publisher = nullptr);
  ~TRealTimeExportWizard() override;

  TRtdManager* Manager() const { return fManager; }
  TRtdDataset* DataSet() const { return fDataSet; }
  const std::string& Publisher() const { return fPublisher; }
  std::string GetBinding() const;
  void SetBinding(const std::string& Binding);
  TRtdSources& Sources() { return *fSources; }
  const std::string& Code() const { return fCode; }
  void SetCode(const std::string& Code);
  void UpdateCaption();
  TRtdSettings* Settings() const { return fSettings.get(); }
  bool AutoStart() const { return fAutoStart; }
  int32_t AutoDelay() const { return fAutoDelay; }
  bool StartNow() const { return fStartNow; }
  bool Modified() const { return fModified; }
  bool EditMode() const { return fEditMode; }
  TRtdConfigurator* Configurator() const { return fConfigurator; }
  TRtdConfigurator* FindConfigurator(const std::string& Name) const;

  TSelectTypeFrame* TypeFrame = nullptr;
  TFinalInfoFrame* FinalInfo = nullptr;
  int LastIndex = -1;

  // A page whose saving failed keeps the wizard on it at the next step forward.
  void StayOnPage() { fStay = true; }

  bool CanCancel() override { return true; }
  bool CanFinish() override { return Active() == LastIndex; }
  bool CanGoBack() override;
  bool CanGoNext() override { return TWizardProcess::CanGoNext(); }

protected:
  void DoGoBack() override;
  void DoGoNext() override;
  void DoCancel() override {}
  void DoFinish() override;
  void DoLaunch() override;

private:
  void StepNext();
  void SettingsChanged() { fModified = true; }
  void SetDataSet(TRtdDataset* DataSet);
  void Notification(TRtdDataset* DataSet);
  void GiveBackDataSet();

  std::unique_ptr<TRtdSources> fSources;
  std::string fPublisher;
  TRtdConfigurator* fConfigurator = nullptr;
  std::map<std::string, std::unique_ptr<TRtdConfigurator>, TRtdNameLess> fConfigurators;
  std::string fCode;
  TRtdDataset* fDataSet = nullptr;
  bool fAutoStart = true;
  int32_t fAutoDelay = 60;
  bool fStartNow = true;
  TRtdManager* fManager;
  bool fIsNewDS;
  std::unique_ptr<TRtdSettings> fSettings;
  bool fEditMode = false;
  bool fModified = false;
  bool fStay = false;
};

// Shows an exception (or the current one) to the user as an error message over the widget.
void ShowWizardError(QWidget* Owner, std::exception_ptr e = std::current_exception());

// Registers the "DDE" and "ADO" configurators (the library's start-up).
void RegisterRtdeWizards();
