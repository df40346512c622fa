#pragma once
// The screen's registry of data modules and forms in creation order (the platform's Screen object), and
// the data module: a QObject container of non-visual components that registers itself there.
#include <vector>

#include <QObject>
#include <QPointer>

class QWidget;

class TScreen {
public:
  // A registered object leaves the registry when it is destroyed.
  void AddDataModule(QObject* Module);
  void RemoveDataModule(QObject* Module);
  void AddForm(QWidget* Form);
  void RemoveForm(QWidget* Form);
  int DataModuleCount() const;
  QObject* DataModules(int Index) const;
  int FormCount() const;
  QWidget* Forms(int Index) const;

private:
  void Prune() const;
  mutable std::vector<QPointer<QObject>> fDataModules;
  mutable std::vector<QPointer<QWidget>> fForms;
};

// The screen of the process (main thread only).
TScreen& Screen();

class TDataModule : public QObject {
public:
  explicit TDataModule(QObject* Owner = nullptr);
  ~TDataModule() override;
};
