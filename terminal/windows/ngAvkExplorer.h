#pragma once
// The information-service explorer's query log: the most recent 2500 query records of the service and,
// with the switch "avkerr", every failed query filed as a row of the store table "SYS_AVKERR".
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/DateTime.h"

class TQueryRecord;
class TVekStore;
class TVekTable;

enum TQMLockMode { lmAll, lmErrs };

class TAVKQueryManager {
public:
  static constexpr size_t Capacity = 2500;
  // ExtraErrLog: the switch "avkerr" (read once by the process's instance).
  explicit TAVKQueryManager(bool ExtraErrLog);
  ~TAVKQueryManager();
  TAVKQueryManager(const TAVKQueryManager&) = delete;
  TAVKQueryManager& operator=(const TAVKQueryManager&) = delete;

  // Takes the record: files its error row, then keeps it unless the log is locked (Record is then
  // freed and cleared); the oldest of 2500 goes first.
  void AppendRecord(std::unique_ptr<TQueryRecord>& Record);
  // lmAll empties the log, lmErrs the error table.
  void PartialClearing(bool Log, bool Errors);
  // "SYS_AVKERR" of the main store, or null.
  TVekTable* ErrTable() const;

  bool Locked(TQMLockMode Mode) const { return fLocked[Mode]; }
  void SetLocked(TQMLockMode Mode, bool Value) { fLocked[Mode] = Value; }
  bool ExtraErrLog() const { return fExtraErrLog; }
  int32_t JobsInQueue() const { return fJobsInQueue; }
  size_t Count() const { return fItems.size(); }
  TQueryRecord* Items(size_t Index) const { return fItems.at(Index).get(); }

  // The main store (the main window's; tests give their own).
  std::function<TVekStore*()> MainStore;
  // The board group's name of a market and group id ("" when the markets tree has none).
  std::function<std::string(int32_t MarketId, int32_t BGroupId)> BGroupName;

private:
  void FileErrorRow(TQueryRecord& Record);
  std::deque<std::unique_ptr<TQueryRecord>> fItems;
  bool fLocked[2] = {false, false};
  bool fExtraErrLog;
  int32_t fJobsInQueue = 0;
};

// The process's query log ("avkerr" read at its making).
TAVKQueryManager& AVKQueryManager();

// The application's start time (the main window sets it; the library's load otherwise).
extern TDateTime AppStartTime;
// The time since Start as "hh:mm:ss", from the first whole day on after " %d d." (section
// "AvkExplorerConst", key "Days") and a blank.
std::string WorkingTimeStr(TDateTime Now, TDateTime Start = AppStartTime);
