#pragma once
// The main window's export actions: the session's export manager, the registered export sources, the
// store tables SYS_RTDE (one row per export), SYS_RTDELOG (one row per state change) and
// SYS_RTDESOURCES, export codes, the wizard, and the configuration in the profile and in files.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "export/RTDE.h"
#include "terminal/foundation/wdBaseActionsModule.h"

class TVekActionEnabler;
class TVekActionGroup;
class TVekBrowseAction;
class TVekRecord;
class TVekSimpleAction;
class TVekTable;
class TVekView;
class TmdlRTDE;
class TRealTimeExportWizard;

// An exportable source: Name is the binding (its store table's name), Caption what users read.
class TRTDEDataSource {
public:
  TRTDEDataSource(std::string Name, std::string Caption);
  virtual ~TRTDEDataSource();
  TRTDEDataSource(const TRTDEDataSource&) = delete;
  TRTDEDataSource& operator=(const TRTDEDataSource&) = delete;

  const std::string& Name() const { return fName; }
  std::string Caption;
  // Whether an export may run on the source now.
  virtual bool GetEnabled() const = 0;
  virtual std::string GetCaption() const { return Caption; }

private:
  friend class TmdlRTDE;
  std::string fName;
  // The module holding the source in its list (told when the source is freed elsewhere).
  TmdlRTDE* fHolder = nullptr;
};

// The session's export manager with its code counter ("LastCode").
class TRtdVekManager : public TRtdManager {
public:
  explicit TRtdVekManager(TObject* Owner = nullptr) : TRtdManager(Owner) {}
  ~TRtdVekManager() override;

  // The next free code "%.3d" after the last one issued (wrapping past 999); raises "Too many export
  // items configured" when all 999 are taken.
  std::string GenerateCode();
  // Takes the code of the last GenerateCode back.
  void RecycleCode() { fNextCode = fPrevCode; }
  int32_t CountLoaded() const { return fCountLoaded; }
  int32_t CountActive() const;
  int32_t NextCode() const { return fNextCode; }
  void SetNextCode(int32_t Value) { fNextCode = fPrevCode = Value; }

protected:
  void DoLoad(const IXmlNode* Node) override;
  void DoSave(IXmlNode* Node) const override;

  int32_t fNextCode = 0;
  int32_t fPrevCode = 0;
  int32_t fCountLoaded = 0;
  bool fDestroying = false;
};

using TRTDEModuleClass = std::function<TmdlRTDE*(QObject* Owner)>;
using TRtdVekManagerClass = std::function<TRtdVekManager*(TObject* Owner)>;
using TRtdDatasetFactoryClass = std::function<IRef<IRtdDatasetFactory>()>;

// The class registry the terminal fills at start-up; an empty class leaves a slot as it is.
void RegisterRTDEModule(TRTDEModuleClass Class);
void RegisterVEKManager(TRtdVekManagerClass Class);
void RegisterDataSetFactory(TRtdDatasetFactoryClass Class);
// Makes the registered module (the base one when none is) over Owner, with its loading.
TmdlRTDE* CreateRTDEModule(QObject* Owner);
// Whether the export is used at all (the terminal's main window sets it).
extern bool UseRTDE;

class TmdlRTDE : public TmdlBaseActions {
public:
  explicit TmdlRTDE(QObject* Owner, std::string ClassName = "TmdlRTDE");
  ~TmdlRTDE() override;

  void HandleBroadcast(TBroadcast* Broadcast) override;
  virtual void Prepare();
  void Dismiss();
  // Fills SYS_RTDE from the manager and starts the exports that start by themselves.
  void Startup();
  // Takes ownership; raises "DataSource named \"%s\" alredy exists" (and frees Source) for a name
  // registered already.
  virtual void AddRTDEDataSource(TRTDEDataSource* Source);
  virtual TRTDEDataSource* GetCurrentDataSource();
  virtual bool IsPublisherAccessible(TRtdPublisher* Publisher);
  virtual void StateChanged(TRtdPublisher* Sender);
  void StateUpdated(TRtdPublisher* Sender);

  TRTDEDataSource* FindDataSourceByName(const std::string& Name) const;
  void StoreToSourcesTable(TRTDEDataSource* Source);
  TVekTable* SourcesTable();
  void DataSourcesClear();
  // Writes the publisher into Row, or into a new row when Row is null; a failure rolls the row back.
  void SavePublisher(TRtdPublisher* Publisher, TVekRecord* Row);
  TRtdPublisher* PublisherByRecord(TVekRecord* Row);
  TVekRecord* RecordByPublisher(TRtdPublisher* Publisher);
  // A source freed elsewhere leaves the list (nothing while the module goes).
  void Notification(TRTDEDataSource* Source);
  // Why an export cannot start now (its source table is not open, not built, delayed); empty when its
  // source is available.
  virtual std::string SourceProblem(TRtdPublisher* Publisher);
  // The comment shown for an export: a stopped one whose source is not available says why.
  std::string RowReason(TRtdPublisher* Publisher);
  // An export that starts by itself: started (after its delay) when its source is available, else as
  // soon as it becomes so.
  void StartWhenAvailable(TRtdPublisher* Publisher);
  // Run every second while a session is open: the comments follow the sources' availability, and the
  // exports waiting for their source start.
  void WatchSources();

  // Writes the configuration of every export to a file (root "RTDE").
  void ExportConfiguration(const std::string& FileName);
  // Adds the exports of a file as new stopped ones; raises "Invalid configuration file".
  void ImportConfiguration(const std::string& FileName);

  bool IsReady() const { return fIsReady; }
  TRtdVekManager* Manager() const { return fManager.get(); }
  const std::vector<std::unique_ptr<TRTDEDataSource>>& DataSources() const { return fDataSources; }
  TVekView* HandlerView() const;

  std::string ClearLogQuery = "Clear event log?";
  std::string DeleteQuery = "Delete %d export %[configuration;configurations]?";

  TVekSimpleAction *RTDECreate, *RTDEConfigure, *RTDEActivate, *RTDEShutdown, *RTDEDelete, *RTDEDisplay;
  TVekSimpleAction *RTDEConfigExport, *RTDEConfigImport;
  TVekCustomAction* RTDELogClear;
  TVekBrowseAction *RTDEManager, *RTDEEventLog;
  TVekActionGroup *ctxRTDEManager, *ctxRTDEEventLog;
  TVekActionEnabler *RTDEDeleteEnabler, *RTDEDisplayEnabler;
  // The file dialogs' titles and filter (translated from section "RTDE").
  std::string OpenDialogTitle = "Open Configuration", SaveDialogTitle = "Save Configuration";
  std::string OpenDialogFilter = "XML-files (*.xml)|*.xml", SaveDialogFilter = "XML-files (*.xml)|*.xml";

  // Action handlers.
  void RTDEConfigureExecute(QObject* Sender);
  void RTDEActivateExecute(QObject* Sender);
  void RTDEDeleteExecute();
  void RTDELogClearExecute();
  void RTDEDisplayExecute();
  void RTDEConfigExportExecute();
  void RTDEConfigImportExecute();
  void RTDEConfigureUpdate();
  void RTDEActivateUpdate(QObject* Sender);
  void RTDEDeleteUpdate();
  void RTDEConfigExportUpdate();
  // The browse action's cell format: highlighted rows in their status colour, unavailable ones greyed.
  void RTDEManagerFormat(class TCanvas& Canvas, TVekRecord* Row, uint32_t States);

  // The rows an action of the export manager applies to: its selected rows, else its current row.
  std::vector<TVekRecord*> ActionRows();
  // The active table window when it shows the export manager.
  IVekBrowser* ManagerBrowser();

  // Runs the wizard modally (tests replace it); true when finished.
  std::function<bool(TRealTimeExportWizard& Wizard)> ExecuteWizard;

protected:
  void Localize() override;
  void RegisterEventLogSignal();
  // The four main actions: market and enabled state follow readiness.
  void UpdateMainActions();
  // A publisher was freed by the module (its delete, the session's end); only its address is left.
  virtual void PublisherFreed(TRtdPublisher*) {}
  void HookPublisher(TRtdPublisher* Publisher);
  TVekTable* Table(const char* Name);

  std::unique_ptr<TRtdVekManager> fManager;
  bool fIsReady = false;
  bool fDestroying = false;

private:
  TVekSimpleAction* NewSimple(const char* Name, const char* Caption, int Image);
  std::vector<std::unique_ptr<TRTDEDataSource>> fDataSources; // sorted by Name (ordinal)
  std::set<std::string> fWaiting; // codes of the exports waiting for their source to start
  class QTimer* fWatch = nullptr;
  TVekViewHandler fHandler;
  std::unique_ptr<TVekView> fHandlerView;
};

// The letter of a status in SYS_RTDE and SYS_RTDELOG: "C", "A", "F".
const char* RtdeStatusLetter(TRtdStatus Status);
// Text with passwords of connection strings masked, cut to Column's length of Table (code points) and,
// with Clean, runs of characters 1 to 32 turned into one space.
std::string FitToColumn(TVekTable* Table, const char* Column, const std::string& Text, bool Clean);
