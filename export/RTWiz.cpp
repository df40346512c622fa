/*
 * Runs the wizard that creates or edits a real-time export. The pages form one list: the type
 * page, then the pages of each configurator, then the final page; StepNext and DoGoBack jump so
 * that only the chosen configurator's pages are visited. Settings are edited in the configurators'
 * own copies and reach fSettings in DoFinish. For a new export the wizard also holds a usage count
 * on the chosen dataset, taken when leaving the first page and given back on return to it or on
 * destruction.
 */
#include "export/RTWiz.h"

#include <QComboBox>
#include <QPlainTextEdit>

#include "controls/controls/VornaNumberEdit.h"
#include "controls/taskdialogs/TaskDialogs.h"
#include "export/RTADOWiz.h"
#include "export/RTDDEWiz.h"
#include "export/wfFinalInfo.h"
#include "export/wfSelectType.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"

// ---- configurators ------------------------------------------------------------------------------------

TRtdConfigurator::TRtdConfigurator(TRealTimeExportWizard* Wizard) : fWizard(Wizard) {
  // The qualified name calls this class's own version; the derived part does not exist yet at this
  // point.
  TRtdConfigurator::BuildFieldMap();
}

void TRtdConfigurator::BuildFieldMap() {
  fFieldMap.clear();
  TRtdDataset* ds = fWizard ? fWizard->DataSet() : nullptr;
  // Without a source the map stays empty. In a wizard for a new export, StepNext builds it again
  // once a source is chosen.
  if (!ds || !ds->Source()) return;
  TColumnMapOptions options;
  options.Include(cmShowLookupKey).Include(cmShowReference).Include(cmLookupKeySuffix);
  BuildColumnMap(ds->Source()->Table(), fFieldMap, nullptr, ds->Hidden(), ds->Naming(), options);
}

TRtdConfiguratorFactory& TRtdConfiguratorFactory::Instance() {
  static TRtdConfiguratorFactory* instance = new TRtdConfiguratorFactory();
  return *instance;
}

void TRtdConfiguratorFactory::Register(const std::string& Name, TRtdConfiguratorClass Class) {
  FItems.emplace(Name, std::move(Class));
}

TRtdConfiguratorClass TRtdConfiguratorFactory::GetClass(const std::string& Name) const {
  auto it = FItems.find(Name);
  return it == FItems.end() ? TRtdConfiguratorClass() : it->second;
}

// ---- sources ------------------------------------------------------------------------------------------

void TRtdSources::Add(const std::string& Text, const std::string& Binding) {
  int i = 0;
  // Finds the place that keeps the items sorted by text. Adding "B" to "A" and "C" stops at index
  // 1, and equal texts go after the existing ones.
  while (i < fCombo->count() && AnsiCompareText(fCombo->itemText(i).toStdString(), Text) <= 0)
    ++i;
  fCombo->insertItem(i, QString::fromStdString(Text), QString::fromStdString(Binding));
  // QComboBox selects the first item put into an empty box. This undoes it, so the user starts
  // with no source selected.
  if (fCombo->currentIndex() >= 0 && fCombo->count() == 1) fCombo->setCurrentIndex(-1);
}

void TRtdSources::Clear() {
  fCombo->clear();
}

int TRtdSources::Count() const {
  return fCombo->count();
}

std::string TRtdSources::Binding(int Index) const {
  return fCombo->itemData(Index).toString().toStdString();
}

// ---- the wizard ---------------------------------------------------------------------------------------

void ShowWizardError(QWidget* Owner, std::exception_ptr e) {
  std::string text;
  try {
    if (e) std::rethrow_exception(e);
  } catch (const EAbort&) {
    // EAbort is the silent exception: it cancels the step without a message.
    return;
  } catch (const Exception& x) {
    text = x.Message;
  } catch (const std::exception& x) {
    text = x.what();
  }
  MessageDlg(Owner, text, mtError, {mrClose});
}

TRealTimeExportWizard::TRealTimeExportWizard(TRtdManager* Manager, TRtdDataset* DataSet,
                                             TRtdPublisher* Publisher)
    : fManager(Manager), fIsNewDS(DataSet == nullptr) {
  SetDataSet(DataSet);
  UpdateCaption();
  TypeFrame = new TSelectTypeFrame(this);
  fSources = std::make_unique<TRtdSources>(TypeFrame->cbSource);
  Frames().Add(TypeFrame);
  fEditMode = Publisher != nullptr;
  if (fEditMode) {
    fSettings = Publisher->GetSettings()->NewInstance();
    // The copy is made before OnChange is set, so it does not count as a change of the settings.
    fSettings->Assign(*Publisher->GetSettings());
    fSettings->OnChange = [this](TRtdSettings*) { SettingsChanged(); };
    TypeFrame->SetSelected(Publisher->PublisherName());
  }
  for (const std::string& name : TRtdPublisherFactory::Instance().Names()) {
    TRtdConfiguratorClass make = TRtdConfiguratorFactory::Instance().GetClass(name);
    if (!make) continue;
    std::unique_ptr<TRtdConfigurator> c = make(this);
    // Each configurator remembers its range in the page list. With the type page at 0, a first
    // configurator with one page gets 1 for both indexes.
    c->IndexOfFirstFrame = Frames().Count();
    c->CreateFrames();
    c->IndexOfLastFrame = Frames().Count() - 1;
    // A configurator that added no page is freed here and cannot be chosen.
    if (c->IndexOfLastFrame < c->IndexOfFirstFrame) continue;
    if (fEditMode && AnsiSameText(name, Publisher->PublisherName()))
      c->GetSettings()->Assign(*Publisher->GetSettings());
    fConfigurators.emplace(name, std::move(c));
  }
  FinalInfo = new TFinalInfoFrame(this);
  LastIndex = Frames().Add(FinalInfo);
  if (fEditMode) {
    FinalInfo->AutoStart->setChecked(Publisher->AutoStart());
    FinalInfo->edAutoDelay->SetAsInteger(Publisher->AutoDelay);
    fAutoDelay = Publisher->AutoDelay; // kept when the edit holds no number
    FinalInfo->StartNow->setEnabled(Publisher->Status() != stActive);
    // Editing starts past the type page, and CanGoBack prevents a return to it, so the publisher
    // type stays fixed.
    GoNext();
  }
}

TRealTimeExportWizard::~TRealTimeExportWizard() {
  // Only a dataset chosen in the wizard carries a usage count to return; one passed in by the
  // caller is merely let go.
  if (fIsNewDS)
    GiveBackDataSet();
  else
    SetDataSet(nullptr);
  // This pointer refers to an object owned by the map, so it is cleared before the map.
  fConfigurator = nullptr;
  fConfigurators.clear();
  fSettings.reset();
}

void TRealTimeExportWizard::SetDataSet(TRtdDataset* DataSet) {
  // The old dataset must forget this wizard before the pointer changes, or it could later call a
  // handler of a destroyed wizard. The usage count is not touched here.
  if (fDataSet) fDataSet->RemoveFreeNotification(this);
  fDataSet = DataSet;
  if (fDataSet) fDataSet->FreeNotification(this, [this](TRtdDataset* d) { Notification(d); });
}

void TRealTimeExportWizard::Notification(TRtdDataset* DataSet) {
  if (DataSet == fDataSet) fDataSet = nullptr;
}

void TRealTimeExportWizard::GiveBackDataSet() {
  TRtdDataset* d = fDataSet;
  // The notification is removed first, because Release may delete the dataset.
  SetDataSet(nullptr);
  if (d) d->Release();
}

TRtdConfigurator* TRealTimeExportWizard::FindConfigurator(const std::string& Name) const {
  auto it = fConfigurators.find(Name);
  return it == fConfigurators.end() ? nullptr : it->second.get();
}

std::string TRealTimeExportWizard::GetBinding() const {
  if (!fIsNewDS && fDataSet) return fDataSet->Binding();
  return TypeFrame ? TypeFrame->GetBinding() : std::string();
}

void TRealTimeExportWizard::SetBinding(const std::string& Binding) {
  // A wizard opened on a given dataset keeps that dataset's binding.
  if (!fIsNewDS || Binding.empty()) return;
  for (int i = 0; i < fSources->Count(); ++i)
    if (fSources->Binding(i) == Binding) {
      TypeFrame->cbSource->setCurrentIndex(i);
      return;
    }
}

void TRealTimeExportWizard::SetCode(const std::string& Code) {
  if (Code == fCode) return;
  fCode = Code;
  UpdateCaption();
}

void TRealTimeExportWizard::UpdateCaption() {
  std::string base = Translation("Wizard", "Dynamic Export Wizard");
  bool hasSet = fDataSet != nullptr;
  std::string caption = hasSet ? fDataSet->Caption : std::string();
  if (!fCode.empty() && hasSet)
    SetCaption(Format("%s: #%s - %s", {base, fCode, caption}));
  else if (!fCode.empty())
    SetCaption(Format("%s: #%s", {base, fCode}));
  else if (hasSet)
    SetCaption(Format("%s: %s", {base, caption}));
  else
    SetCaption(base);
}

bool TRealTimeExportWizard::CanGoBack() {
  if (fEditMode && fConfigurator && Active() == fConfigurator->IndexOfFirstFrame) return false;
  return TWizardProcess::CanGoBack();
}

void TRealTimeExportWizard::DoLaunch() {
  TypeFrame->cbSource->setEnabled(fIsNewDS);
}

void TRealTimeExportWizard::DoGoNext() {
  // fStay holds the wizard on the current page for one call and then clears itself.
  if (fStay) {
    fStay = false;
    return;
  }
  try {
    StepNext();
  } catch (...) {
    ShowWizardError(Frames().Items(Active()));
  }
  UpdateCaption();
}

void TRealTimeExportWizard::StepNext() {
  if (Active() == 0) {
    if (fIsNewDS) {
      std::string binding = TypeFrame->GetBinding();
      TRtdDataset* d = fManager ? fManager->GetDataset(binding) : nullptr;
      // Thrown before any state changes, so the wizard stays on the type page and DoGoNext shows
      // the message.
      if (!d)
        throw Exception(Format(Translation("NoDataset", "The source %s cannot be exported."), {binding}));
      SetDataSet(d);
      // GetDataset does not count the caller as a user. This count keeps the dataset alive until
      // GiveBackDataSet releases it.
      d->Acquire();
      // The maps were built in the constructor without a dataset and are therefore still empty.
      for (auto& [name, c] : fConfigurators)
        c->BuildFieldMap();
    }
    std::string name = TypeFrame->GetSelected();
    TRtdConfigurator* c = FindConfigurator(name);
    if (!c) throw Exception(Format("Settings configurator not found for %s", {name}));
    fPublisher = name;
    fConfigurator = c;
    SetActive(c->IndexOfFirstFrame);
  } else if (fConfigurator && Active() == fConfigurator->IndexOfLastFrame) {
    TStringList lines;
    fConfigurator->GetSummary(lines);
    QPlainTextEdit* memo = FinalInfo->Memo;
    memo->setUpdatesEnabled(false);
    memo->clear();
    QStringList text;
    for (int i = 0; i < lines.Count(); ++i)
      text << QString::fromStdString(lines.Strings(i));
    memo->setPlainText(text.join('\n'));
    memo->setUpdatesEnabled(true);
    // Jumps over the pages of later configurators. With configurator pages at 1 and 2 and the
    // final page at 3, choosing the first goes from 1 straight to 3.
    SetActive(LastIndex);
  } else {
    TWizardProcess::DoGoNext();
  }
}

void TRealTimeExportWizard::DoGoBack() {
  if (fConfigurator) {
    if (Active() == LastIndex) {
      // The page just before the final one may belong to another configurator, so a plain step
      // back would be wrong.
      SetActive(fConfigurator->IndexOfLastFrame);
      return;
    }
    if (Active() == fConfigurator->IndexOfFirstFrame) {
      SetActive(0);
      // Back on the type page the choice is open again, and a dataset taken for a new export is
      // released, since StepNext will take one anew.
      fConfigurator = nullptr;
      if (fIsNewDS) GiveBackDataSet();
      UpdateCaption();
      return;
    }
  }
  TWizardProcess::DoGoBack();
}

void TRealTimeExportWizard::DoFinish() {
  TWizardProcess::DoFinish();
  // Without a chosen configurator there are no settings to take over.
  if (!fConfigurator) return;
  if (!fSettings) {
    fSettings = fConfigurator->GetSettings()->NewInstance();
    fSettings->OnChange = [this](TRtdSettings*) { SettingsChanged(); };
    // A new export counts as modified even if the copy below raises no change.
    fModified = true;
  }
  fSettings->Assign(*fConfigurator->GetSettings());
  fStartNow = FinalInfo->StartNow->isChecked();
  fAutoStart = FinalInfo->AutoStart->isChecked();
  // An invalid entry keeps the earlier delay, which in edit mode is the publisher's own.
  if (FinalInfo->edAutoDelay->Valid()) fAutoDelay = int32_t(FinalInfo->edAutoDelay->AsInteger());
}

void RegisterRtdeWizards() {
  RegisterDdeConfigurator();
  RegisterAdoConfigurator();
}
