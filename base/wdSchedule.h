#pragma once
// The message schedule: timed messages kept in a store table ("FireTime", "Status" "A" armed / "L" fired,
// "LastDate", "LastTime", "Urgent", "Message") that fire once a day when the clock passes their time.
#include <functional>

#include <QObject>

#include "platform/rtl/DateTime.h"

class TVekTable;
class TVekColumn;
class TVekRecord;

class TScheduleManager : public QObject {
public:
  explicit TScheduleManager(QObject* Owner = nullptr);
  ~TScheduleManager() override;

  // Binding a table that was not bound re-arms the rows fired on an earlier day; a missing column raises
  // the store's name-not-found error (the table then stays unbound).
  void SetTable(TVekTable* Value);
  TVekTable* Table() const { return fTable; }
  // A new clock value fires every armed row whose time of day has come.
  void SetClock(TDateTime Value);
  TDateTime Clock() const { return fClock; }

  // Called with each fired row, after its post.
  std::function<void(TVekRecord* Row)> OnFired;

private:
  TDateTime fClock;
  TVekTable* fTable = nullptr;
  TVekColumn *fFireTime = nullptr, *fStatus = nullptr, *fLastDate = nullptr, *fLastTime = nullptr,
             *fUrgent = nullptr, *fMessage = nullptr;
};
