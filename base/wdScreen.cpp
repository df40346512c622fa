/*
 * Keeps process-wide lists of living data modules and forms. The lists hold QPointers, which Qt
 * sets to null when the object dies, and Prune drops those before a list is counted, indexed or
 * extended.
 */
#include "base/wdScreen.h"

#include <algorithm>

#include <QWidget>

void TScreen::Prune() const {
  std::erase_if(fDataModules, [](const QPointer<QObject>& p) { return p.isNull(); });
  std::erase_if(fForms, [](const QPointer<QWidget>& p) { return p.isNull(); });
}

void TScreen::AddDataModule(QObject* Module) {
  Prune();
  // A module already listed keeps its first place, so the order stays that of registration.
  if (Module && std::find(fDataModules.begin(), fDataModules.end(), Module) == fDataModules.end())
    fDataModules.emplace_back(Module);
}

void TScreen::RemoveDataModule(QObject* Module) {
  std::erase_if(fDataModules, [&](const QPointer<QObject>& p) { return p.isNull() || p.data() == Module; });
}

void TScreen::AddForm(QWidget* Form) {
  Prune();
  if (Form && std::find(fForms.begin(), fForms.end(), Form) == fForms.end()) fForms.emplace_back(Form);
}

void TScreen::RemoveForm(QWidget* Form) {
  std::erase_if(fForms, [&](const QPointer<QWidget>& p) { return p.isNull() || p.data() == Form; });
}

int TScreen::DataModuleCount() const {
  Prune();
  return int(fDataModules.size());
}

QObject* TScreen::DataModules(int Index) const {
  Prune();
  // An index is good only until an object dies, since later entries move down; at() throws for one
  // out of range, negative ones included.
  return fDataModules.at(size_t(Index)).data();
}

int TScreen::FormCount() const {
  Prune();
  return int(fForms.size());
}

QWidget* TScreen::Forms(int Index) const {
  Prune();
  return fForms.at(size_t(Index)).data();
}

TScreen& Screen() {
  static TScreen screen;
  return screen;
}

TDataModule::TDataModule(QObject* Owner) : QObject(Owner) {
  Screen().AddDataModule(this);
}

TDataModule::~TDataModule() {
  // The QObject part is still alive here, so the QPointer is not null yet and the entry must be
  // removed by address.
  Screen().RemoveDataModule(this);
}
