#pragma once
// Broadcasts of the main window to every data module and form that listens (IBroadcastListener), in
// registration order. A listener that raises is withdrawn; its failure reaches the main window as message
// 2018 with the exception (see TakeBroadcastFailure). The manager collects the listeners' action lists.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <QMetaObject>
#include <QObject>

#include "grid/action/VekContext.h"
#include "platform/rtl/Interfaces.h"
#include "platform/win/Messages.h"
#include "platform/xml/zrXML.h"

class TActionList;
class TStringList;
class TVekRecord;
class TVekParams;
class TVekContextAction;
class TVekCustomAction;
class TRelationsManager;
class TMasterPeer;

enum TBroadcastingReason {
  irUnknown,
  irFormCreate,
  irFormDestroy,
  irSetupSignals,
  irLoadSignalTables,
  irSetupOptions,
  irVornaSessionOpened,
  irVornaSessionClosed,
  irAfterSessionClosed,
  irPrepareDrawing,
  irInitializeDataHandlers,
  irGetOrderPackets,
  irRegisterRelations,
  irSettingsExecute,
  irSettingsChanged,
  irEnumOrderTypes,
  irVornaSessionTimer,
  irProfileValuesLoad,
  irProfileValuesSave,
  irVornaStoreCreated,
  irVornaStoreDestroyed,
  irVornaSessionOnline,
  irSessionUIDChange,
  irGrantActionPermissions,
  irProfileCreated,
  irExecuteAction,
  irActionEnabled
};
// "irFormCreate" ...; "irUnknown" for a value outside the list.
const char* BroadcastingReasonName(TBroadcastingReason Reason);

// Fields that hold objects do not own them; a broadcast owns its texts and counted references.
class TBroadcast {
public:
  explicit TBroadcast(TBroadcastingReason BroadcastingReason) : fReason(BroadcastingReason) {}
  virtual ~TBroadcast() = default;
  TBroadcastingReason Reason() const { return fReason; }

private:
  TBroadcastingReason fReason;
};

class TVornaSessionClosedBroadcast : public TBroadcast {
public:
  explicit TVornaSessionClosedBroadcast(bool AbnormalTermination)
      : TBroadcast(irVornaSessionClosed), fAbnormalTermination(AbnormalTermination) {}
  bool AbnormalTermination() const { return fAbnormalTermination; }

private:
  bool fAbnormalTermination;
};

class TSetupOptionsBroadcast : public TBroadcast {
public:
  explicit TSetupOptionsBroadcast(bool DisableSorting) : TBroadcast(irSetupOptions), fDisableSorting(DisableSorting) {}
  bool DisableSorting() const { return fDisableSorting; }

private:
  bool fDisableSorting;
};

class TRegisterRelationsBroadcast : public TBroadcast {
public:
  TRegisterRelationsBroadcast(TRelationsManager* RelationsManager, bool Admin, TMasterPeer* FirmMaster)
      : TBroadcast(irRegisterRelations), fRelationsManager(RelationsManager), fAdmin(Admin), fFirmMaster(FirmMaster) {}
  TRelationsManager* RelationsManager() const { return fRelationsManager; }
  bool Admin() const { return fAdmin; }
  TMasterPeer* FirmMaster() const { return fFirmMaster; }

private:
  TRelationsManager* fRelationsManager;
  bool fAdmin;
  TMasterPeer* fFirmMaster;
};

class TEnumOrderTypesBroadcast : public TBroadcast {
public:
  TEnumOrderTypesBroadcast(TStringList* List, TVekRecord* Row, IVekDisplay* Display)
      : TBroadcast(irEnumOrderTypes), fList(List), fRow(Row), fDisplay(Display) {}
  TStringList* List() const { return fList; }
  TVekRecord* Row() const { return fRow; }
  IVekDisplay* Display() const { return fDisplay.get(); }

private:
  TStringList* fList;
  TVekRecord* fRow;
  IRef<IVekDisplay> fDisplay;
};

enum TProfileValuesOpMode { pvSave, pvLoad };

class TOperateProfileValuesBroadcast : public TBroadcast {
public:
  TOperateProfileValuesBroadcast(IXmlNode* Node, TProfileValuesOpMode Mode)
      : TBroadcast(Mode == pvLoad ? irProfileValuesLoad : irProfileValuesSave), fNode(Node) {}
  IXmlNode* Node() const { return fNode.get(); }
  void SetNode(IXmlNode* Value) { fNode = IRef<IXmlNode>(Value); }

private:
  IRef<IXmlNode> fNode;
};

class TSetupSignalsBroadcast : public TBroadcast {
public:
  explicit TSetupSignalsBroadcast(bool AllowResignal) : TBroadcast(irSetupSignals), fAllowResignal(AllowResignal) {}
  bool AllowResignal() const { return fAllowResignal; }

private:
  bool fAllowResignal;
};

class TSessionUIDChangeBroadcast : public TBroadcast {
public:
  explicit TSessionUIDChangeBroadcast(QObject* Client) : TBroadcast(irSessionUIDChange), fClient(Client) {}
  QObject* Client() const { return fClient; }

private:
  QObject* fClient;
};

class TVornaSessionTimerBroadcast : public TBroadcast {
public:
  explicit TVornaSessionTimerBroadcast(bool Online) : TBroadcast(irVornaSessionTimer), fOnline(Online) {}
  bool Online() const { return fOnline; }

private:
  bool fOnline;
};

class TGrantActionPermissionsBroadcast : public TBroadcast {
public:
  explicit TGrantActionPermissionsBroadcast(bool Online) : TBroadcast(irGrantActionPermissions), fOnline(Online) {}
  bool Online() const { return fOnline; }

private:
  bool fOnline;
};

class TExecuteActionBroadcast : public TBroadcast {
public:
  TExecuteActionBroadcast(std::string Command, TVekParams* Params, TVekRecord* Row)
      : TBroadcast(irExecuteAction), fCommand(std::move(Command)), fParams(Params), fRow(Row) {}
  const std::string& Command() const { return fCommand; }
  TVekParams* Params() const { return fParams; }
  TVekRecord* Row() const { return fRow; }
  bool Handled = false;

private:
  std::string fCommand;
  TVekParams* fParams;
  TVekRecord* fRow;
};

class TActionEnabledBroadcast : public TBroadcast {
public:
  explicit TActionEnabledBroadcast(std::string Command) : TBroadcast(irActionEnabled), fCommand(std::move(Command)) {}
  const std::string& Command() const { return fCommand; }
  bool Handled = false;

private:
  std::string fCommand;
};

class IBroadcastListener : public virtual IInterface {
public:
  static constexpr const char* IID = "{1FEA04DC-CE7D-4B0A-8E3B-078E3EF45A2B}";
  virtual void HandleBroadcast(TBroadcast* Broadcast) = 0;
  // Names the listener in failure reports.
  virtual std::string ListenerInfo() = 0;
};

class IBroadcastManager : public virtual IInterface {
public:
  static constexpr const char* IID = "{404A4B1D-C759-4AC9-A4F5-B524E5688732}";
  virtual void RegisterListener(IBroadcastListener* Listener) = 0;
  virtual void WithdrawListener(IBroadcastListener* Listener) = 0;
};

// The main window's list of action lists (not owned by the manager).
using TActionLists = std::vector<TActionList*>;

class TBroardcastManager : public QObject, public TComponentInterface, public IBroadcastManager {
public:
  // With ActionLists, registers the screen's listening data modules, then its listening forms.
  TBroardcastManager(TActionLists* ActionLists, HWND MainFormHandle, UINT MainFormMessage, QObject* Owner = nullptr);
  // Sends irFormDestroy to the listeners left, then forgets them.
  ~TBroardcastManager() override;

  // Once per listener; a listener backed by a QObject is withdrawn when that object is destroyed, and its
  // action list joins ActionLists.
  void RegisterListener(IBroadcastListener* Listener) override;
  void WithdrawListener(IBroadcastListener* Listener) override;
  // Delivers to a snapshot of the listeners (one withdrawn meanwhile is skipped); frees the broadcast
  // afterwards when FreeOnExit.
  void Broadcast(TBroadcast* Broadcast, bool FreeOnExit);
  int ListenerCount() const { return int(fListeners.size()); }
  IBroadcastListener* Listeners(int Index) const;

  // Owner's own context action of that code, else the first actions module's.
  TVekContextAction* FindContextAction(QObject* Owner, const std::string& Code);
  // Owner's action of that name, else the first actions module's that has a component of that name.
  TVekCustomAction* FindAction(QObject* Owner, const std::string& aName);

  // The action list of a listener's component: a module's Actions, a form's child "Actions".
  static TActionList* ActionListOf(QObject* Component);

private:
  struct TEntry {
    IRef<IBroadcastListener> Listener; // counted only when no component backs it
    IBroadcastListener* Raw = nullptr;
    QObject* Component = nullptr;
    TActionList* Actions = nullptr;
    QMetaObject::Connection Destroyed;
    bool Withdrawn = false;
  };
  void Withdraw(std::vector<std::shared_ptr<TEntry>>::iterator it);
  void ComponentDestroyed(QObject* Component);
  void Post(std::exception_ptr Failure);

  std::vector<std::shared_ptr<TEntry>> fListeners;
  TActionLists* fActionLists;
  HWND fMainFormHandle;
  UINT fMainFormMessage;
};

// The message number of a broadcast failure.
constexpr UINT WM_BROADCAST_FAILED = 2018;
// Takes over the exception a failure message carries (its lParam) and frees the holder.
std::exception_ptr TakeBroadcastFailure(LPARAM lParam);
