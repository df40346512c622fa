/*
 * Fires timed rows of a bound table as the clock is moved forward and writes the firing back into
 * the row. SetTable looks up the columns and re-arms rows fired on an earlier day; SetClock turns
 * due rows from "A" to "L". SetClock never re-arms, so a fired row waits for the next binding.
 */
#include "base/wdSchedule.h"

#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"

namespace {
// Times compare by whole milliseconds of the day, so a stored time and the clock agree exactly.
int64_t MsOfDay(TDateTime t) {
  return DateTimeToTimeStamp(t).Time;
}
int DayNumber(TDateTime t) {
  return DateTimeToTimeStamp(t).Date;
}
} // namespace

TScheduleManager::TScheduleManager(QObject* Owner) : QObject(Owner), fClock(Now()) {}

TScheduleManager::~TScheduleManager() {
  SetTable(nullptr);
}

void TScheduleManager::SetTable(TVekTable* Value) {
  if (Value == fTable) return;
  fTable = nullptr;
  fFireTime = fStatus = fLastDate = fLastTime = fUrgent = fMessage = nullptr;
  if (!Value) return;
  // The columns are looked up into locals first: if Names raises, the fields are still null and no
  // table is bound.
  TVekTableColumnList* c = Value->Columns();
  TVekColumn* fire = c->Names("FireTime");
  TVekColumn* status = c->Names("Status");
  TVekColumn* lastDate = c->Names("LastDate");
  TVekColumn* lastTime = c->Names("LastTime");
  TVekColumn* urgent = c->Names("Urgent");
  TVekColumn* message = c->Names("Message");
  fTable = Value;
  fFireTime = fire;
  fStatus = status;
  fLastDate = lastDate;
  fLastTime = lastTime;
  fUrgent = urgent;
  fMessage = message;
  const int today = DayNumber(fClock);
  TVekTableRecordList* rows = fTable->Records();
  for (int32_t i = 0; i < rows->Count(); ++i) {
    TVekRecord* r = rows->Items(i);
    if (VarToStr(r->ValueC(fStatus)) != "L") continue;
    // A fired row without a date counts as day 0 and is therefore re-armed.
    const int last = r->IsNullC(fLastDate) ? 0 : DayNumber(r->ValueC(fLastDate).AsDate());
    if (last >= today) continue;
    r->Edit();
    try {
      r->SetValueC(fStatus, Variant("A"));
      r->SetValueC(fUrgent, Variant("N"));
      r->SetNullC(fLastDate);
      r->SetNullC(fLastTime);
      r->Post();
    } catch (...) {
      r->Cancel();
      throw;
    }
  }
}

void TScheduleManager::SetClock(TDateTime Value) {
  if (Value == fClock) return;
  fClock = Value;
  if (!fTable) return;
  const int64_t now = MsOfDay(fClock);
  TVekTableRecordList* rows = fTable->Records();
  for (int32_t i = 0; i < rows->Count(); ++i) {
    TVekRecord* r = rows->Items(i);
    if (VarToStr(r->ValueC(fStatus)) != "A" || !r->IsNullC(fLastDate) || r->IsNullC(fFireTime)) continue;
    // A time equal to the clock is due: a 09:00 row, 32400000 ms, fires when the clock reads
    // exactly 09:00.
    if (MsOfDay(r->ValueC(fFireTime).AsDate()) > now) continue;
    r->Edit();
    try {
      r->SetValueC(fStatus, Variant("L"));
      r->SetValueC(fLastDate, Variant::FromDate(fClock));
      r->SetValueC(fLastTime, Variant::FromDate(fClock));
      r->Post();
    } catch (...) {
      r->Cancel();
      throw;
    }
    // Runs after Post, so the handler sees the row already marked "L" and dated.
    if (OnFired) OnFired(r);
  }
}
