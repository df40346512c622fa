#pragma once
// TfmMain: the terminal's main window over the base one: its actions (plain actions until the browse
// actions and their windows come), the markets toolbar built from the markets tree when the data
// manager first becomes active, the Tables toolbar, and the data manager's state handling.
#include <map>
#include <memory>
#include <string>

#include "terminal/shell/wdBaseMainForm.h"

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
  // A finished disconnect task that asked for the logon dialog.
  void SetNeedShowLogonDialog(bool Value) { fNeedShowLogonDialog = Value; }
  // The markets tree the toolbar is built from; the default is the shared tree.
  std::function<const TMarketEntity*()> GetMarketsTree;

  // Makes the market-data sources (the data manager with "AVK" and "ZLK") and hands them to the
  // session; the application's start does it, window tests without sources do not.
  void CreateSources();
  TMainSources* Sources() const { return fSources.get(); }

  QToolBar* MarketsToolbar = nullptr;
  QToolBar* TablesToolbar = nullptr;
  QAction* TablesToggle = nullptr;

protected:
  void VornaSessionClosed(bool AbnormalTermination) override;

private:
  QAction* MakeAction(const char* name, const char* category, const char* caption, int help, int image);
  bool fNeedShowLogonDialog = false;
  bool fToolbarFilled = false;
  std::unique_ptr<TMainSources> fSources;
};
