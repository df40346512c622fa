#pragma once
// TfrmLookupEditor: the criterion of a foreign key, either as a list of checked values from its master
// table (value-list mode, "=") or as text (contains, not contain, is null, not null). The value list
// shows each distinct sort text once, narrowed to the window's parameters.
#include <memory>
#include <string>
#include <unordered_set>

#include "grid/action/VekFilter.h"
#include "terminal/windows/wdFilterValueEditors.h"

class QToolButton;
class TfmLookupPopup;
class TRelationsManager;
class TVekRecord;
class TVekView;

class TfrmLookupEditor : public TfrmStringEditor {
public:
  explicit TfrmLookupEditor(QWidget* Owner = nullptr);
  ~TfrmLookupEditor() override;

  QToolButton* Choices;
  TVekTable* DataTable = nullptr;
  TVekColumn *DataField = nullptr, *ShowField = nullptr, *CodeField = nullptr, *SortField = nullptr;
  bool EnumTable = false;
  TfmLookupPopup* PopupForm = nullptr;
  std::string ValueText;
  bool WantsPopup() const { return fWantsPopup; }
  void SetWantsPopup(bool Value);
  // The relations of the windows, given by the shell; without it the list is narrowed by the window's
  // own parameters only.
  static inline TRelationsManager* Relations = nullptr;

  TVekRelations Limit() override;
  void Setup() override;
  void Store() override;
  bool Valid() override;
  std::string AsText() override;
  std::string OperatorText() override;
  void Popup(TPoint Desire, TPoint Anchor) override;
  // The popup closed with its result (the table of the criterion editors).
  void PopupHidden(int Result);
  // Checks the rows the criterion matches.
  void UpdatePopupForm();

protected:
  void PlaceInputs() override;
  // The shown column's width: the input holds the text the user sees, not the code.
  int InputLimit() override;

private:
  void InitColumns();
  void InitPopupForm();
  bool Accept(TVekRecord* Row);
  bool fWantsPopup = false, fPopupMade = false;
  std::unique_ptr<TParamsFilter> ViewFilter;
  std::unordered_set<std::string> fValues;
  std::unordered_set<TVekRecord*> fShownRecList, fHiddenRecList;
};
