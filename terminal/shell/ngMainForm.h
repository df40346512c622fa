#pragma once
// TfmMain: the terminal's main window over the base one: its browse and chart actions opening the data
// windows registered by action code, the markets toolbar built from the markets tree when the data
// manager first becomes active, the Tables toolbar, and the data manager's state handling.
#include <map>
#include <memory>
#include <string>

#include "terminal/shell/wdBaseMainForm.h"

class IVekBrowseContext;
class IVekContext;
class QToolBar;
class TMarketEntity;
class TMainSources;

class TfmMain : public TfmBaseMain {
public:
  TfmMain();
  ~TfmMain() override;
  // The application's main form as the terminal's window (null when none or another class).
  static TfmMain* MainForm();

  // The data manager's state changed.
  void DataManagerStateChanged(TShellDataState State);
  // The information-service client finished a task: a connect (a pending quit disconnects, the caption
  // names the session), or the disconnect that closes the session, asks for the logon dialog as the task
  // says and reports the adapter closed.
  void OnVornaTaskDone(class TTask* Task);
  // A finished disconnect task that asked for the logon dialog.
  void SetNeedShowLogonDialog(bool Value) { fNeedShowLogonDialog = Value; }
  // The markets tree failed to load: the problem shown (OK, or OK and Cancel when not authorised), then
  // logged off; the logon dialog follows unless Cancel was chosen.
  void TreeFailed(int HttpStatus, const std::string& URI);
  // The caption and text of a failed tree (Kind 0: authorised, 1: not authorised), the URI appended.
  static void PrepareProblemsInfo(int Kind, int HttpStatus, const std::string& Host, const std::string& URI,
                                  std::string& Caption, std::string& Text);
  // The information-service client's link changed (stalled or fine again): the "Link Error" signal.
  void OnVornaProblems();
  // The streaming adapter's problem: "ZLK" (fine again), "ZLKAutorization", "ZLKFail".
  void OnVornaProblems(const std::string& Problem);
  // The signal actions: a warning, then their own entry goes.
  void LinkErrorExecute();
  void LinkErrorZLKExecute();
  void AutorizationErrorZLKExecute();
  // The markets tree the toolbar is built from; the default is the shared tree.
  std::function<const TMarketEntity*()> GetMarketsTree;

  // Makes the market-data sources (the data manager with "AVK" and "ZLK") and hands them to the
  // session; the application's start does it, window tests without sources do not.
  void CreateSources();
  TMainSources* Sources() const { return fSources.get(); }

  // A fresh context of the "Secs" action (the resources' securities behind trades and books).
  IRef<IVekBrowseContext> SecsContext();
  // The preparation and execution handlers of the browse and chart actions.
  void MarketActionPrepare(QObject* Sender, IVekContext* Context);
  void SecCodedPrepare(QObject* Sender, IVekContext* Context);
  void UseActiveFrameResource(IVekContext* Context);
  void OpenResourceExecute(QObject* Sender, IVekContext* Context);
  // The exchange's whole turnover (the markets toolbar's "Exchange Turnover"): ENGID and MARKETID 0.
  void AllTurnoverPrepare(QObject* Sender, IVekContext* Context);
  void AllTurnoverExecute();
  // A turnover drill-down from a toolbar or menu item: the active window's engine or market.
  void TurnoverPrepare(QObject* Sender, IVekContext* Context);
  // Whether a security action (SecTrades, Chart, Quotes, HistByPeriod) can run for the active window:
  // its resource's market (no turnover, not a history by date) does not ignore it; of the first three a
  // listing offers only the chart; a chart window's need a traded security.
  bool SecurityActionEnabled(const std::string& Code);
  // Turnover from the active window: any but a table window; from a table window only when its current
  // row's "ID" names a drill-down target (an engine without the resource's engine, else a market).
  bool TurnoverEnabled();
  // The role's permissions for the action (the access manager, any market, no order methods).
  bool ActionAccessible(TVekContextAction* Action) override;
  // Clipboard: the base rule, and for a table window a built resource.
  void ContextActionsUpdated() override;
  // Refresh: the active table window's resource reloaded at once.
  void RefreshTableExecute() override;
  // Clear Table: the news table of the main store emptied.
  void ClearNewsExecute();
  // Open Site...: the link of the active news window's current row, when it has one.
  void OpenSiteExecute();

  // The desktop manager's events: a closed window's stored layout takes its full layout code; a
  // copied candle chart takes the borders and candles of the resource it shares.
  void DoStoreDataOnFrameClose(const IRef<IXmlNode>& Node, TfrBaseChild* Child);
  void DoAfterFrameCopy(TfrBaseChild* Child);

  QToolBar* MarketsToolbar = nullptr;
  QToolBar* TablesToolbar = nullptr;
  QAction* TablesToggle = nullptr;

protected:
  // The inherited opening, then the version check (unless "nocheckupdate").
  void VornaSessionOpened() override;
  void VornaSessionClosed(bool AbnormalTermination) override;
  bool PrepareContext(const std::string& code, TVekMarketType market, IRef<IInterface>& context) override;
  IRef<IInterface> ChildContext(TfrBaseChild* child) override;
  void SetChildContext(TfrBaseChild* child, const IRef<IInterface>& context) override;
  bool EqualContext(const IRef<IInterface>& a, const IRef<IInterface>& b) override;

private:
  void CreateActions();
  void BindDesktopEvents();
  void CreateContextGroups();
  void BindSignalActions();
  void SignalLinkProblem(const char* ActionName, bool Repeat);
  void ShowSignalWarning(const char* ActionName, const char* Key, const char* Text, const char* ExpKey, const char* Exp);
  bool fNeedShowLogonDialog = false;
  bool fToolbarFilled = false;
  std::unique_ptr<TMainSources> fSources;
  std::unique_ptr<class TMainSecSearchHost> fSecSearch;
};
