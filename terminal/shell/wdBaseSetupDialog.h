#pragma once
// TdlgBaseSetup ("Options"): the global options (config.xml), the user's profile options (profile.xml)
// and the desktop's colour, snapping and style schemes. Everything is edited in copies and controls and
// written only when the dialog closes with OK; Cancel leaves settings and files as they were.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/wdBaseOkCancelDialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QToolButton;
class TAppTitleConstants;
class TMDIManager;
class TNGConnection;
class TNGConnections;
class TVornaCustomScheme;
class TVornaNumberEdit;
class TfrStyleScheme;
class TfrmColorBox;
class TfrmNGConnection;

// The hot-key page's editor, made by whoever owns the key map (the dialog only places and asks it).
class ISetupKeyMapEditor {
public:
  virtual ~ISetupKeyMapEditor() = default;
  virtual QWidget* Widget() = 0;
  // Loads the default map and the current one from the menu.
  virtual void Init() = 0;
  virtual bool Changed() = 0;
  // Writes the edited map into the actions and lets the owner reload its current map.
  virtual void Apply() = 0;
};

// What the dialog reaches of the main window and the sources.
struct TSetupLinks {
  TMDIManager* Desktop = nullptr;
  std::vector<TVornaCustomScheme*> Schemes;
  // The system proxy; TAVKClient::ProxyEnabled unless set.
  std::function<bool(std::string& Host, std::string& Port)> ProxyEnabled;
  // "Erase Cache".
  std::function<void()> ClearCache;
  // The "Hot Keys" page's editor; without it the page says the editor is missing.
  std::function<std::unique_ptr<ISetupKeyMapEditor>(QWidget* Page)> MakeKeyMapEditor;
};

class TdlgBaseSetup : public TdlgBaseOkCancel {
public:
  TdlgBaseSetup(QWidget* owner, TSetupLinks links);
  ~TdlgBaseSetup() override;

  // Name of the page last active (process-wide); the logon dialog sets "GeneralPage".
  static std::string InitialSetupPage;
  static int LastSchemeIndex, LastStyleIndex;
  // Languages offered (a substring test on each language's name).
  static std::string SupportedLanguages;

  bool FShowUserOptions = false;

  void UpdateActions() override;
  // Profile buttons (what their clicks run).
  void AddProfileClick();
  void ModifyProfileClick();
  void DeleteProfileClick();
  void ProfileChange(int index);
  // Caption items: "&Up", "&Down" and a drop before Row (the row count for the end).
  void MoveTitleItems(int Row);
  void DefTimestepClick();
  void SetDefTimestep(int Step);
  int DefTimestepIndex() const { return fDefTimestep; }
  TNGConnections& ConnectionsCopy() { return *fConnectionsCopy; }
  ISetupKeyMapEditor* KeyMapEditor() const { return fKeyMapEditor.get(); }

  QTabWidget* PageControl;
  QWidget *GeneralPage, *ToolsPage, *ViewPage, *DataPage, *SignalsPage, *KeyboardPage;
  // Connection
  QComboBox* cbProfile;
  QPushButton *btAddProfile, *btModifyProfile, *btDeleteProfile;
  TfrmNGConnection* frmConnection;
  QCheckBox* cbLERepeat;
  QGroupBox* gbProxy;
  QCheckBox *cbUseProxy, *cbProxyAuth;
  QLineEdit *edProxyHost, *edProxyPort, *edProxyUser, *edProxyPass;
  // Tools
  QComboBox* cbLang;
  QCheckBox *ConfirmQuit, *AutoLogon;
  QGroupBox* gbTitle;
  QListWidget* vtTitleConsts;
  QPushButton *btUp, *btDown;
  // View
  QComboBox *cbSchemes, *cbSkins;
  TfrStyleScheme* frmStyles;
  TfrmColorBox* clDesktop;
  QCheckBox *KeepInsideCb, *SnapToGridCb, *SnapToParent, *SnapToChild;
  TVornaNumberEdit *neGridX, *neGridY, *neSnapX, *neSnapY;
  // Data
  QLabel* lCacheVersion;
  QCheckBox *cbUseCaching, *PrettyColumnNames;
  QPushButton* btClearCache;
  TVornaNumberEdit *neIntradayUpdate, *neOffdayUpdate, *neSecsUpdate, *neTradesUpdate, *neQuotesUpdate, *neSecsLifeTime;
  QToolButton* DefTimestep;
  // Signals (never shown: its values pass through)
  QCheckBox *SignalSoundOn, *ShowUrgentMessages, *SignalTaskButton, *RepeatSignalsOnReconnect;
  QLineEdit* edSoundFile;

protected:
  void FormShow() override;
  void PrepareModal() override;
  void FormClose() override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void BuildGeneralPage();
  void BuildToolsPage();
  void BuildViewPage();
  void BuildDataPage();
  void BuildSignalsPage();
  void BuildKeyboardPage();
  // Init once per showing, before the dialog is seen or the answer hook is asked.
  void Prepare();
  void Init();
  void Save();
  void SchemesChange();
  void UpdateSnapEdits();
  void FillTitleList();
  void UpdateProxyControls();
  // Opens the profile dialog over the copy; true on OK.
  bool EditProfile(TNGConnection* Connection, const std::string& Caption);
  void FillProfileCombo(TNGConnection* Selected);
  TNGConnection* SelectedProfile() const;
  // Interval edits: a number below its minimum becomes the minimum (see the .cpp for when).
  void IntervalChange(TVornaNumberEdit* Edit, int Minimum, bool Leaving);
  void RangeChange(TVornaNumberEdit* Edit, int Minimum, int Maximum);

  TSetupLinks fLinks;
  std::unique_ptr<TNGConnections> fConnectionsCopy;
  std::unique_ptr<TAppTitleConstants> fAppTitleConstsCopy;
  std::unique_ptr<ISetupKeyMapEditor> fKeyMapEditor;
  std::string fStandardSoundStr;
  TNGConnection* fFrameConnection = nullptr; // the profile the frame shows
  int fDefTimestep = -1;
  bool fSaved = false;
  bool fPrepared = false;
};

class TKeyMapManager;
// The hot-key page over the key-map editor frame of Manager (the main window's links use it).
std::unique_ptr<ISetupKeyMapEditor> MakeKeyMapPage(TKeyMapManager* Manager, QWidget* Page);

// The caption items' moves (the toolbar customise dialog's rules): the new order of Count rows after
// the selected ones are moved before Position, keeping their order; and when up and down are possible.
std::vector<int> RepositionedRows(int Count, const std::vector<int>& Selected, int Position);
bool CanMoveRowsUp(int Count, const std::vector<int>& Selected);
bool CanMoveRowsDown(int Count, const std::vector<int>& Selected);

// The smallest intervals the data page accepts, by TTimeoutConstraintsKind (seconds; the last minutes).
extern const int SetupMinimumIntervals[5];
