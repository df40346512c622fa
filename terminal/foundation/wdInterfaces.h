#pragma once
// What the main window offers to the action modules and the rest of the terminal. The desktop shell's
// main window implements these; methods keep their declared order.
#include <functional>
#include <string>

#include "grid/action/VekContext.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Interfaces.h"
#include "terminal/foundation/wdSignalStyle.h"

class QObject;
class QScreen;
class QWidget;
class TVekCustomAction;
class TVekContextAction;
class TVekBrowseAction;
class TVekRecord;
class TVekStore;
class TBroardcastManager;
class IShaderManager;
class TSignalItemSettings;

// Asked first by the main window: whether the module decides about Action (Handled) and its answer.
using TActionEnabledFunc = std::function<bool(TVekContextAction* Action, bool& Handled)>;

class ISignalManager : public virtual IInterface {
public:
  static constexpr const char* IID = "{A3FF03DF-76DE-4A20-9E22-341A7694E4E2}";
  // True when the action had no entry yet.
  virtual bool AppendEvent(TVekBrowseAction* Action, TCaptionStyle Style, TSignalItemSettings* SignalSettings,
                           int Position, TSignalSeparator Separator, bool AutoReset) = 0;
  virtual void DeleteEvent(TVekBrowseAction* Action) = 0;
  virtual void SignalEvent(TVekBrowseAction* Action, TVekRecord* Row, bool Silent) = 0;
  virtual void RemoveEvent(TVekBrowseAction* Action, TVekRecord* Row, bool Forget) = 0;
  virtual void ClearEvents(TVekBrowseAction* Action) = 0;
  virtual void ClearEvents() = 0;
};

class IActionsModuleHost : public virtual IInterface {
public:
  static constexpr const char* IID = "{7509CA9C-FBD5-40DA-A06D-D3D1E97449D5}";
  virtual void ContextActionUpdate(TVekCustomAction* Action, TActionEnabledFunc Func, bool& Handled) = 0;
  virtual bool IsAdministrator() = 0;
  virtual void VekExecuteActionUpdate(QObject* Sender) = 0;
  virtual bool ActionAccessible(TVekContextAction* Action) = 0;
  virtual IVekBrowser* GetActiveBrowser() = 0;
  virtual ISignalManager* GetSignalManager() = 0;
  virtual IShaderManager* GetShaderManager() = 0;
  virtual TBroardcastManager* GetBroadcastManager() = 0;
  virtual TVekStore* GetMainStore() = 0;
  virtual void UpdateStatusText(const std::string& Text) = 0;
  virtual void SignalManagerBeginUpdate() = 0;
  virtual void NotifySettingsChanged() = 0;
};

// The main window's toolbar docks and its monitor.
class IHostLayout : public virtual IInterface {
public:
  static constexpr const char* IID = "{338276EC-775D-40D2-8949-C3A1EDC33DC2}";
  virtual QWidget* GetTopDock() = 0;
  virtual QWidget* GetBottomDock() = 0;
  virtual QWidget* GetLeftDock() = 0;
  virtual QWidget* GetRightDock() = 0;
  virtual QScreen* GetMonitor() = 0;
};

class ISystemInfo : public virtual IInterface {
public:
  static constexpr const char* IID = "{A8717165-BE2C-41BE-9363-87B3E23E9323}";
  // The server-synchronised current time.
  virtual TDateTime SystemDateTime() = 0;
};

// Declared for other builds; nothing here implements or calls it.
class ISwapYieldConverter : public virtual IInterface {
public:
  static constexpr const char* IID = "{74196845-A9F1-4030-B23A-FD58E0B239FD}";
};
