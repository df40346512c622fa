#pragma once
// TfrHistBrowse: the history of a market's securities on one trading date, chosen in a date picker
// above the grid. The date is the context parameter TRADEDATE; rows of every board pass.
#include <string>

#include "terminal/windows/ngBrowseTableFrame.h"

class QDateEdit;
class QLabel;
class QDate;
class TVekParam;

// A picker's date as a TDateTime, and back.
TDateTime DateOfEdit(const QDateEdit* Edit);
void SetEditDate(QDateEdit* Edit, TDateTime Value);
// The display form of the format settings, the calendar, a typed date taken when complete.
void PrepareDateEdit(QDateEdit* Edit);
// The picker's range; nothing while the borders are not known (0) or reversed.
void SetEditRange(QDateEdit* Edit, TDateTime Low, TDateTime High);
// Null, empty, 0 or no date.
bool DateIsBlank(const Variant& Value);

class TfrHistBrowse : public TfrBrowseTable, public IHistoryConsumer {
public:
  explicit TfrHistBrowse(QWidget* owner);
  static const TChildClass& Class();
  const TChildClass& ClassType() const override { return Class(); }

  QWidget* Controls;
  QLabel* lDateFrom;
  QDateEdit* dFrom;

  void Display() override;
  void SetForbidden(bool Value) override;
  std::string FormatCaption(bool Rebuild) override;
  // The pickers from the resource's borders and the parameters; DatesChanged when the borders changed.
  void UpdateEdits(bool DatesChanged) override;
  // BySender: the picker's own change (the same date again does nothing).
  virtual void dFromChange(bool BySender);
  void ControlsClick();

  IHistoryResource* History() const;
  TVekParam* TradeDate() const;

protected:
  // The pickers and the parameter from the borders (failures are ignored by UpdateEdits).
  virtual void FillEdits(IHistoryResource* History, TVekParam* Date, bool DatesChanged);
  void DoSaveLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) override;
  void BindParamsChange();
  // the caption's "%d - %s" and the user filter's "* ", without the delayed and denied marks
  std::string RowsCaption() const;
  bool fEditsLock = false;
};
