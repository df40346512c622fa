/*
 * Delivers broadcasts to registered listeners and keeps the shared set of action lists in step
 * with them. Registering a component also adds its action list; withdrawing it, or its
 * destruction, takes both away. Broadcast walks a copy of the listener list, so handlers may
 * register or withdraw while it runs. A listener that throws does not stop the others: its failure
 * is posted to the main window and it is withdrawn afterwards. The search functions look in a
 * given owner first and then in the action modules on the screen.
 */
#include "terminal/foundation/wdBroadcastMgr.h"

#include <algorithm>

#include <QWidget>

#include "base/ActnList.h"
#include "base/wdScreen.h"
#include "grid/action/VekAction.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "terminal/foundation/wdBaseActionsModule.h"
#include "terminal/foundation/wdLogging.h"

namespace {

// Indexed by the numeric value of the reason, so the order here has to match the enumeration.
const char* const ReasonNames[] = {
    "irUnknown",          "irFormCreate",          "irFormDestroy",          "irSetupSignals",
    "irLoadSignalTables", "irSetupOptions",        "irVornaSessionOpened",   "irVornaSessionClosed",
    "irAfterSessionClosed", "irPrepareDrawing",    "irInitializeDataHandlers", "irGetOrderPackets",
    "irRegisterRelations", "irSettingsExecute",    "irSettingsChanged",      "irEnumOrderTypes",
    "irVornaSessionTimer", "irProfileValuesLoad",  "irProfileValuesSave",    "irVornaStoreCreated",
    "irVornaStoreDestroyed", "irVornaSessionOnline", "irSessionUIDChange",   "irGrantActionPermissions",
    "irProfileCreated",   "irExecuteAction",       "irActionEnabled"};

// Post hands this to PostMessage as the cleanup for the exception holder whose address travels in
// lParam.
void DropFailure(WPARAM, LPARAM lParam) {
  delete reinterpret_cast<std::exception_ptr*>(lParam);
}

} // namespace

const char* BroadcastingReasonName(TBroadcastingReason Reason) {
  const int i = int(Reason);
  return i >= 0 && i < int(std::size(ReasonNames)) ? ReasonNames[i] : ReasonNames[0];
}

std::exception_ptr TakeBroadcastFailure(LPARAM lParam) {
  // Takes over the holder and frees it on return, so it may be called only once for a message. A
  // zero lParam gives an empty exception_ptr.
  std::unique_ptr<std::exception_ptr> holder(reinterpret_cast<std::exception_ptr*>(lParam));
  return holder ? *holder : std::exception_ptr();
}

TBroardcastManager::TBroardcastManager(TActionLists* ActionLists, HWND MainFormHandle, UINT MainFormMessage,
                                       QObject* Owner)
    : QObject(Owner), fActionLists(ActionLists), fMainFormHandle(MainFormHandle), fMainFormMessage(MainFormMessage) {
  Logger().Send(LOG_LEVEL_TRACE, std::string("Create"));
  // Without a set of action lists the modules and forms already on the screen are not registered;
  // listeners can still be added one by one.
  if (!ActionLists) return;
  TScreen& screen = Screen();
  for (int i = 0; i < screen.DataModuleCount(); ++i)
    if (auto* l = dynamic_cast<IBroadcastListener*>(screen.DataModules(i))) RegisterListener(l);
  for (int i = 0; i < screen.FormCount(); ++i)
    if (auto* l = dynamic_cast<IBroadcastListener*>(screen.Forms(i))) RegisterListener(l);
}

TBroardcastManager::~TBroardcastManager() {
  try {
    // Listeners hear of the shutdown while they are still registered. Nothing may escape a
    // destructor, hence the empty handler.
    Broadcast(new TBroadcast(irFormDestroy), true);
  } catch (...) {
  }
  for (auto& e : fListeners) {
    QObject::disconnect(e->Destroyed);
    // A broadcast still in progress holds its own references to the entries, and the mark tells it
    // to skip them.
    e->Withdrawn = true;
  }
  fListeners.clear();
}

IBroadcastListener* TBroardcastManager::Listeners(int Index) const {
  return fListeners.at(size_t(Index))->Raw;
}

TActionList* TBroardcastManager::ActionListOf(QObject* Component) {
  if (!Component) return nullptr;
  if (auto* m = dynamic_cast<TmdlBaseActions*>(Component)) return m->Actions();
  // For a form only direct children count, and the list must be named "Actions".
  if (Component->isWidgetType())
    for (QObject* c : Component->children())
      if (c->objectName() == "Actions")
        if (auto* list = dynamic_cast<TActionList*>(c)) return list;
  return nullptr;
}

void TBroardcastManager::RegisterListener(IBroadcastListener* Listener) {
  if (!Listener) return;
  // Registering twice has no effect, so a listener hears each broadcast once.
  for (auto& e : fListeners)
    if (e->Raw == Listener) return;
  auto e = std::make_shared<TEntry>();
  e->Component = dynamic_cast<QObject*>(Listener);
  // A component counts no references; its free notice withdraws it.
  e->Listener = e->Component ? IRef<IBroadcastListener>() : IRef<IBroadcastListener>(Listener);
  e->Raw = Listener;
  if (e->Component) {
    // The signal comes from the QObject destructor, when the derived parts are already gone, so
    // the handler only compares the pointer.
    e->Destroyed = connect(e->Component, &QObject::destroyed, this, [this](QObject* o) { ComponentDestroyed(o); });
    // The list is looked up once and remembered, so the same list can be removed later without
    // touching the component. A list made after registration is not noticed.
    e->Actions = ActionListOf(e->Component);
    if (e->Actions && fActionLists &&
        std::find(fActionLists->begin(), fActionLists->end(), e->Actions) == fActionLists->end())
      fActionLists->push_back(e->Actions);
  }
  fListeners.push_back(std::move(e));
}

void TBroardcastManager::Withdraw(std::vector<std::shared_ptr<TEntry>>::iterator it) {
  // This copy keeps the entry alive after the erase, which also ends the validity of the iterator.
  std::shared_ptr<TEntry> e = *it;
  fListeners.erase(it);
  e->Withdrawn = true;
  if (e->Component) {
    QObject::disconnect(e->Destroyed);
    if (e->Actions && fActionLists) std::erase(*fActionLists, e->Actions);
  }
}

void TBroardcastManager::WithdrawListener(IBroadcastListener* Listener) {
  for (auto it = fListeners.begin(); it != fListeners.end(); ++it)
    if ((*it)->Raw == Listener) {
      Withdraw(it);
      return;
    }
}

void TBroardcastManager::ComponentDestroyed(QObject* Component) {
  for (auto it = fListeners.begin(); it != fListeners.end(); ++it)
    if ((*it)->Component == Component) {
      Withdraw(it);
      return;
    }
}

void TBroardcastManager::Broadcast(TBroadcast* Broadcast, bool FreeOnExit) {
  // Takes ownership before anything else, so with FreeOnExit the broadcast is freed on every way
  // out.
  std::unique_ptr<TBroadcast> owned(FreeOnExit ? Broadcast : nullptr);
  if (!Broadcast) return;
  // Listeners registered by a handler are not in the copy and first hear the next broadcast. The
  // shared entries still show when one is withdrawn midway.
  const std::vector<std::shared_ptr<TEntry>> snapshot = fListeners;
  std::vector<std::shared_ptr<TEntry>> failed;
  for (const auto& e : snapshot) {
    if (e->Withdrawn) continue; // withdrawn or freed during this broadcast
    const char* reason = BroadcastingReasonName(Broadcast->Reason());
    try {
      e->Raw->HandleBroadcast(Broadcast);
    } catch (Exception& ex) {
      try {
        // The message is changed in the exception being handled, so the posted one keeps its type
        // and reads like "TmdlCharts(irFormCreate): text". A listener withdrawn in the meantime
        // may be gone, so it is not asked for its name and "?" is used.
        ex.Message = Format("%s(%s): %s", {e->Withdrawn ? std::string("?") : e->Raw->ListenerInfo(), reason, ex.Message});
        Post(std::current_exception());
      } catch (...) {
      }
      failed.push_back(e);
    } catch (const std::exception& ex) {
      try {
        // Other exceptions are wrapped in Exception, so the receiver gets the same kind of message
        // for them.
        Post(std::make_exception_ptr(Exception(Format(
            "%s(%s): %s", {e->Withdrawn ? std::string("?") : e->Raw->ListenerInfo(), reason, std::string(ex.what())}))));
      } catch (...) {
      }
      failed.push_back(e);
    } catch (...) {
      try {
        Post(std::make_exception_ptr(Exception(Format(
            "%s(%s): %s", {e->Withdrawn ? std::string("?") : e->Raw->ListenerInfo(), reason, "Unknown exception"}))));
      } catch (...) {
      }
      failed.push_back(e);
    }
  }
  // Withdrawal waits until all listeners have been served. One that a handler has already
  // withdrawn is passed over.
  for (const auto& e : failed)
    if (!e->Withdrawn) {
      auto it = std::find(fListeners.begin(), fListeners.end(), e);
      if (it != fListeners.end()) Withdraw(it);
    }
}

void TBroardcastManager::Post(std::exception_ptr Failure) {
  // A message carries only plain numbers, so the exception travels as a heap object. Once posted
  // it belongs to the message; if posting fails it is deleted here.
  auto* holder = new std::exception_ptr(std::move(Failure));
  if (!PostMessage(fMainFormHandle, fMainFormMessage, 0, reinterpret_cast<LPARAM>(holder), DropFailure))
    delete holder; // no window: nobody to tell
}

TVekContextAction* TBroardcastManager::FindContextAction(QObject* Owner, const std::string& Code) {
  // The leading :: selects the free function; without it the method would call itself.
  if (TVekContextAction* a = ::FindContextAction(Owner, Code)) return a;
  TScreen& screen = Screen();
  for (int i = 0; i < screen.DataModuleCount(); ++i)
    if (auto* m = dynamic_cast<TmdlBaseActions*>(screen.DataModules(i)))
      if (TVekContextAction* a = ::FindContextAction(m, Code)) return a;
  return nullptr;
}

namespace {
QObject* FindComponent(QObject* Owner, const std::string& Name) {
  if (!Owner) return nullptr;
  // Looks at direct children only, ignores case and returns the first match.
  for (QObject* c : Owner->children())
    if (SameText(c->objectName().toStdString(), Name)) return c;
  return nullptr;
}
} // namespace

TVekCustomAction* TBroardcastManager::FindAction(QObject* Owner, const std::string& aName) {
  QObject* c = FindComponent(Owner, aName);
  if (!c) {
    TScreen& screen = Screen();
    for (int i = 0; i < screen.DataModuleCount() && !c; ++i)
      if (auto* m = dynamic_cast<TmdlBaseActions*>(screen.DataModules(i))) c = FindComponent(m, aName);
  }
  // The cast comes last, so a component of Owner that has the name but is no action gives null,
  // and the modules are not searched.
  return dynamic_cast<TVekCustomAction*>(c);
}
