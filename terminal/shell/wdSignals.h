#pragma once
// TSignalManager: the main window's "Signals" submenu. Each kind of alert is one entry bound to a browse
// action, counting the rows signalled (the total) and those not yet acknowledged (the active ones).
// While any entry is active the submenu shows the count and blinks with its toolbar on the half-second
// clock, the task-bar button shows the latest entry's image and flashes, and a sound plays whenever the
// number of active entries grows. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QPointer>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Interfaces.h"
#include "grid/action/VekAction.Display.h"
#include "terminal/foundation/wdInterfaces.h"

class QMenu;
class QToolBar;
class TImageList;
class TMDIManager;
class TSignalItemSettings;
class TSignalSettings;
class TVekCustomAction;
class ITaskBarButton;

// What the signal manager needs of the form that owns its submenu.
class ISignalManagerHost : public virtual IInterface {
public:
  static constexpr const char* IID = "{1F5C8E0B-5A7D-4B0E-9A51-6B2F3E4D8C11}";
  // The server-synchronised time (the local clock without a server).
  virtual TDateTime SystemDateTime() = 0;
  // A text put before an entry's caption.
  virtual std::string SignalPrefixByAction(TVekCustomAction* Action) = 0;
  virtual TMDIManager* MDIManagerGetting() = 0;
};

enum TSignalState { ssOff, ssOnUp, ssOnDown };

// An ascending list of distinct 32-bit row identifiers.
class TSortedList {
public:
  // Whether Value is present; Index: where it is or would be inserted.
  bool Find(int32_t Value, int& Index) const;
  // Inserts unless present; the index either way.
  int Add(int32_t Value);
  int IndexOf(int32_t Value) const;
  // True when it was present.
  bool Remove(int32_t Value);
  int Count() const { return int(fItems.size()); }
  bool Empty() const { return fItems.empty(); }
  int32_t operator[](int Index) const { return fItems.at(size_t(Index)); }
  void Clear() { fItems.clear(); }

private:
  std::vector<int32_t> fItems;
};

// Where the signals' sounds go; tests put their own in place.
class ISignalSound {
public:
  virtual ~ISignalSound() = default;
  // Starts playing a WAV file without waiting; false when it cannot be played at all. A file that fails
  // later, while loading, is reported through Failed.
  virtual bool PlayFile(const std::string& FileName) = 0;
  // The desktop's warning beep.
  virtual void Beep() = 0;
  std::function<void(const std::string& FileName)> Failed;
};

// Qt Multimedia's QSoundEffect for files, QApplication::beep for the warning.
std::unique_ptr<ISignalSound> CreateSystemSignalSound();

class TSignalManager;

// One entry of the submenu.
class TSignalItem : public QAction {
public:
  TSignalItem(TSignalManager* Manager, TVekBrowseAction* Action, TCaptionStyle Style, TSignalItemSettings* Settings,
              bool AutoReset);
  ~TSignalItem() override;

  TVekBrowseAction* Action() const { return fAction; }
  // The action's code, the manager's key.
  const std::string& Code() const { return fCode; }
  TCaptionStyle Style() const { return fStyle; }
  TSignalItemSettings* Settings() const { return fSettings; }
  bool AutoReset() const { return fAutoReset; }
  int32_t Position = 0;
  std::string SaveCaption, ItemCaption;
  TSortedList EverSignalled, CurrentActive;
  TDateTime LastActivated = 0, ActiveDelayed = 0;
  // The separator placed with the entry (owned by it), or null.
  QAction* Separator = nullptr;

  bool Active();
  void SignalEvent(int32_t Row, bool Silent);
  void RemoveEvent(int32_t Row, bool Forget);
  // Acknowledgement (a click on an auto-reset entry, ResetEvents).
  void Reset();
  void Clear();
  // The caption from the action: prefix and the translation of "<action>.Signal".
  void ActionChanged();
  // Caption by style, visibility by role and access, then the menu (skipped inside BeginUpdate).
  void UpdateItem();
  // A click: acknowledgement, the market of a context action, then the action runs.
  void Click();

private:
  TSignalManager* fManager;
  QPointer<TVekBrowseAction> fAction;
  std::string fCode;
  bool fAutoReset;
  TCaptionStyle fStyle;
  TSignalItemSettings* fSettings;
  QMetaObject::Connection fChanged;
};

class TSignalManager : public QObject, public ISignalManager {
public:
  // The menu's owner chain must hold an ISignalManagerHost, else EInvalidCast
  // "Form MUST implement ISignalManagerOwner". Images: the submenu's image list (may be null).
  explicit TSignalManager(QMenu* Menu, TImageList* Images = nullptr);
  ~TSignalManager() override;

  // ISignalManager
  // True when the entry is new; an action that has one already keeps it as it is.
  bool AppendEvent(TVekBrowseAction* Action, TCaptionStyle Style, TSignalItemSettings* SignalSettings, int Position,
                   TSignalSeparator Separator, bool AutoReset) override;
  void DeleteEvent(TVekBrowseAction* Action) override;
  void SignalEvent(TVekBrowseAction* Action, TVekRecord* Row, bool Silent) override;
  void RemoveEvent(TVekBrowseAction* Action, TVekRecord* Row, bool Forget) override;
  void ClearEvents(TVekBrowseAction* Action) override;
  void ClearEvents() override;
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }

  // By row identifier (0: no row).
  void SignalRow(TVekBrowseAction* Action, int32_t Row, bool Silent);
  void RemoveRow(TVekBrowseAction* Action, int32_t Row, bool Forget);
  void ResetEvents(TVekBrowseAction* Action);
  void BeginUpdate() { ++fUpdateCounter; }
  void EndUpdate();
  int UpdateCounter() const { return fUpdateCounter; }
  void UpdateItems();
  // Changed false: a blink tick of the half-second clock; true: an entry changed.
  void UpdateMenu(bool Changed);
  QToolBar* GetToolbar() const;
  // A click on the submenu itself: the last activated entry's click, then the saved handler.
  void HandleMenuClick();

  QMenu* Menu() const { return fMenu; }
  ISignalManagerHost* Host() const { return fHost; }
  TImageList* Images() const { return fImages; }
  TSignalItem* Find(TVekBrowseAction* Action) const;
  // The entries in submenu order.
  std::vector<TSignalItem*> Items() const;
  TSignalState State() const { return fState; }
  TSignalItem* LastActiveItem() const { return fLastActiveItem; }
  int TotalActivated() const { return fTotalActivated; }
  uint64_t OrderMethods() const { return fOrderMethods; }

  // The submenu's own click, run after the manager's.
  std::function<void()> SavedClickHandler;
  // The profile's sound and flash settings; null: the defaults.
  std::function<TSignalSettings*()> SignalSettings;
  // The translator section of an action's entry caption: the owner's "TranslatorSection" property, else its
  // class name without prefix.
  static std::string CaptionSection(TVekCustomAction* Action);
  // The blinking colours ($00BBGGRR): font white, toolbar $052BFF.
  static constexpr uint32_t BlinkFontColor = 0xFFFFFF, BlinkToolbarColor = 0x052BFF;
  // Replaceable for tests; the process's button and the system sound by default.
  ITaskBarButton* TaskBar = nullptr;
  std::unique_ptr<ISignalSound> Sound;

private:
  friend class TSignalItem;
  void ApplyColors(bool Highlighted);
  void RestoreMenu();
  void PlaySignalSound();
  QIcon ImageOf(int Index) const;

  std::vector<TSignalItem*> fList; // sorted by code, case-insensitive; owned by the manager
  QPointer<QMenu> fMenu;
  std::string SavedMenuCaption;
  QIcon fDefaultImage;
  QString fSavedMenuStyle, fSavedToolbarStyle;
  int fUpdateCounter = 0;
  TSignalState fState = ssOff;
  uint64_t fOrderMethods = 0;
  ISignalManagerHost* fHost = nullptr;
  TImageList* fImages = nullptr;
  bool InternalUpdate = false;
  QPointer<TSignalItem> fLastActiveItem;
  int fTotalActivated = 0;
  QMetaObject::Connection fMenuClick;
};
