#pragma once
// TfrPeriodHistBrowse: the history of one security over a period: TRADEDATE's value is the first and
// its addon the last date, each in its own picker.
#include "terminal/windows/wdHistBrowseFrame.h"

class TfrPeriodHistBrowse : public TfrHistBrowse {
public:
  explicit TfrPeriodHistBrowse(QWidget* owner);
  static const TChildClass& Class();
  const TChildClass& ClassType() const override { return Class(); }

  QLabel* lDateTill;
  QDateEdit* dTill;

  void SetForbidden(bool Value) override;
  std::string FormatCaption(bool Rebuild) override;
  void dFromChange(bool BySender) override;
  void dTillChange();

protected:
  void FillEdits(IHistoryResource* History, TVekParam* Date, bool DatesChanged) override;
};
