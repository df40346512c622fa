#pragma once
// The information-service explorer: its query log (the most recent 2500 query records of the service
// and, with the switch "avkerr", every failed query filed as a row of the store table "SYS_AVKERR")
// and its window.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "terminal/shell/wdBaseChildFrame.h"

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

// A record's handling result ("HR": the result's name, as the workers write it, or its number) as
// 0 to 3; 0 when missing, -1 when unknown.
int HandlingResultCode(const Variant& HR);

// The process's query log ("avkerr" read at its making).
TAVKQueryManager& AVKQueryManager();

// The application's start time (the main window sets it; the library's load otherwise).
extern TDateTime AppStartTime;
// The time since Start as "hh:mm:ss", from the first whole day on after " %d d." (section
// "AvkExplorerConst", key "Days") and a blank.
std::string WorkingTimeStr(TDateTime Now, TDateTime Start = AppStartTime);

// ---- the explorer window

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTimer;
class QTreeView;
class TAvkQueriesModel;
class TAvkErrorsModel;
class TAvkResourcesModel;
class QTabBar;
class QTreeWidget;
class TAVKBaseResource;

// The explorer: the query log with the focused query's answer, the error rows (with "avkerr") and the
// traffic figures of the status bar. One at a time.
class TfrAvkExplorer : public TfrBaseChild {
public:
  // The query list's columns.
  enum TQueryColumn {
    qcReqNum, qcTime, qcDur, qcBytes, qcCode, qcType, qcMarket, qcBGroup, qcBoardId, qcSecCode, qcStart,
    qcDV, qcHR, qcInt, qcFrom, qcTo, qcCount
  };
  struct TFilter {
    int Column;
    std::string Text;
  };

  explicit TfrAvkExplorer(QWidget* Owner);
  ~TfrAvkExplorer() override;
  static const TChildClass& Class();
  const TChildClass& ClassType() const override { return Class(); }
  // The open window, or null.
  static TfrAvkExplorer* Singleton();

  void Display() override;
  // A record arrived (Kept: the log took it): the list, the filters and the status bar follow.
  void UpdateRecordsList(bool Kept);
  // The shown rows (after the filters) and their cell texts.
  int ShownCount() const;
  std::string QueryText(int Row, int Column) const;
  static std::string ColumnTitle(int Column);
  // Shift+click: keeps only rows with that cell's text in its column ("Code" to "From"; one per column).
  void AddFilter(int Row, int Column);
  // Esc: the filter added last goes.
  void DropLastFilter();
  const std::vector<TFilter>& Filters() const { return fFilters; }
  void FocusQuery(int Row);
  int FocusedQuery() const;
  void CopyQuery();
  // The window's one-second timer step (panels 0 and 5); tests call it.
  void TimerTick();
  void UpdateStatusBar();
  std::string PanelText(int Panel) const;
  // The explorer's clock (tests inject one).
  std::function<TDateTime()> Clock;

  QTabWidget* Pages = nullptr;
  QTreeView* vtQueries = nullptr;
  QPlainTextEdit* mAnswer = nullptr;
  QLineEdit* eUri = nullptr;
  QTreeView* vtErrors = nullptr;
  QLineEdit* eErrUri = nullptr;
  QSplitter* spVertical = nullptr;
  // "Resources": the type tabs (tag: the resource type), the list of that type, the markets tree
  QTabBar* tsResTypes = nullptr;
  QTreeView* vtResources = nullptr;
  QTreeWidget* tvMarkets = nullptr;
  QSplitter* spHorizontal = nullptr;
  QAction* acExpandAll = nullptr;
  // The resource list's columns.
  enum TResourceColumn {
    rcResId, rcMarket, rcBGroup, rcBoardId, rcSecCode, rcUpdated, rcCons, rcRecs, rcTable, rcDV, rcFS, rcInt,
    rcFrom, rcTo, rcBorders, rcSeqnum, rcCount
  };
  // Shows the resources of the tab's type with that type's columns.
  void ChooseResourceType(int Tab);
  int ResourceCount() const;
  std::string ResourceText(int Row, int Column) const;
  bool ResourceColumnShown(int Column) const;
  // Fills the markets tree from the information-service client's tree.
  void FillMarketsTree();
  QStatusBar* StatusBar = nullptr;
  QLabel* Panels[7] = {};
  QAction* acScrollLatest = nullptr;
  QAction* acCopyQuery = nullptr;
  QAction* acLockList = nullptr;
  QAction* acClearList = nullptr;
  QAction* acErrScrollLatest = nullptr;
  QAction* acErrCopy = nullptr;
  QAction* acErrLock = nullptr;
  QAction* acErrClear = nullptr;

protected:
  void DoLoadLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) override;
  void DoSaveLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void ApplyFilters();
  void RenewCaption();
  void RecountResources();
  void QueryFocused();
  void ErrorFocused();
  TQueryRecord* ShownRecord(int Row) const;
  std::vector<size_t> fShown; // shown row -> log index
  std::vector<TFilter> fFilters;
  uint32_t fFocusedNumber = 0; // the focused query's number, kept across rebuilds of the list
  TAvkQueriesModel* fQueries = nullptr;
  TAvkErrorsModel* fErrors = nullptr;
  TAvkResourcesModel* fResources = nullptr;
  QTimer* fTimer = nullptr;
};

// A query's cell text as the explorer shows it.
std::string QueryCellText(TQueryRecord& Record, int Column);
