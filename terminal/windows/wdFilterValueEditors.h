#pragma once
// The criterion editors of the value kinds: text, number, date and time, yes/no. CreateValueEditor picks
// one by the column's data type; foreign keys get the lookup editor (wdLookupEditor.h).
#include "terminal/windows/wdFilterEditor.h"

class QDateTimeEdit;
class QLineEdit;
class QRadioButton;
class TVornaNumberEdit;

class TfrmStringEditor : public TfrmFilterEditor {
public:
  explicit TfrmStringEditor(QWidget* Owner = nullptr);
  QLineEdit* Input;
  std::string AsText() override;
  TVekRelations Limit() override;
  void Setup() override;
  void Store() override;
  bool Valid() override;

protected:
  void PlaceInputs() override;
  void InputChanged();
  // The input's length limit: the column's display width (0: none).
  virtual int InputLimit();
};

class TfrmNumberEditor : public TfrmFilterEditor {
public:
  explicit TfrmNumberEditor(QWidget* Owner = nullptr);
  TVornaNumberEdit *Input, *Addon;
  std::string AsText() override;
  TVekRelations Limit() override;
  void Setup() override;
  void Store() override;
  bool Valid() override;
  void UpdateRelation() override;

protected:
  void PlaceInputs() override;

private:
  Variant Read(TVornaNumberEdit* Edit);
  void Show(TVornaNumberEdit* Edit, const Variant& Value);
  void InputChanged();
};

class TfrmDateTimeEditor : public TfrmFilterEditor {
public:
  explicit TfrmDateTimeEditor(QWidget* Owner = nullptr);
  QDateTimeEdit *Input, *Addon;
  std::string AsText() override;
  TVekRelations Limit() override;
  void Setup() override;
  void Store() override;
  bool Valid() override;
  void UpdateRelation() override;

protected:
  void PlaceInputs() override;

private:
  bool TimePickers() const;
  double Picked(QDateTimeEdit* Edit) const;
  void Show(QDateTimeEdit* Edit, const Variant& Value);
  std::string Text(QDateTimeEdit* Edit) const;
  void PickerChanged();
  bool fMade = false;
};

class TfrmBooleanEditor : public TfrmFilterEditor {
public:
  explicit TfrmBooleanEditor(QWidget* Owner = nullptr);
  QRadioButton *InputY, *InputN;
  std::string AsText() override;
  TVekRelations Limit() override;
  void Setup() override;
  void Store() override;
  bool Valid() override;
};

// The editor for a value kind; null for a type without one (Unknown, Extended, CustomData).
TfrmFilterEditor* CreateValueEditor(QWidget* Owner, bool ForeignKey, TVekDataType Type);
