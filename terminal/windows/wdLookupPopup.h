#pragma once
// TfmLookupPopup: the value list of a lookup criterion, a borderless popup with a checkable grid of the
// distinct values. Its buttons close it with their results: OK 1, Cancel 2, "Turn off column filter" 3,
// "Filter by matching substring" 4, "Open the complex filter dialog" 6.
#include <functional>
#include <string>

#include "base/wdBaseForm.h"

class QCheckBox;
class QPushButton;
class TVekGrid;
class TVekView;

class TfmLookupPopup : public TfmBase {
public:
  explicit TfmLookupPopup(QWidget* owner = nullptr);
  ~TfmLookupPopup() override;

  TVekGrid* Grid;
  QCheckBox* Selected;
  QWidget* ButtonPanel;
  QPushButton *Ok, *Cancel, *TurnOff, *Substring, *Complex;
  // The view shown; the popup frees it.
  void SetView(TVekView* View);
  TVekView* View() const;
  int CheckedCount() const;
  // Checked when the popup was shown.
  int InitialCount = 0;
  // The row focused on show (-1: the first checked one).
  int StartRow = -1;
  static constexpr int MaxChecked = 10000;
  void CloseWith(int Result);
  void UpdateActions() override;
  void UpdateCounter();
  // Fits the grid to its rows (a third of the work area when all would take more than half of it).
  void Fit(int WorkAreaHeight);
  std::function<void(TfmLookupPopup* Sender)> OnHide;

protected:
  void FormShow() override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  std::string fSelectedCaption;
};
