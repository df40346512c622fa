/*
 * Tests how broadcasts reach their listeners, what happens to a listener that throws or is freed,
 * and how action modules work with their host. A manager given action lists picks up the modules
 * and forms that already exist and adds their lists; one given nullptr starts empty and is filled
 * through RegisterListener. TTestModule logs each broadcast and then runs the hook a test has set.
 * If the hook throws, the manager withdraws the module and posts the failure to a window, where
 * TFailureWindow collects it once Pump has run the message queue.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QWidget>

#include "base/ActnList.h"
#include "base/wdBaseForm.h"
#include "base/wdScreen.h"
#include "grid/action/VekAction.h"
#include "platform/rtl/Exception.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/win/Messages.h"
#include "terminal/foundation/ngBroadcastMgr.h"
#include "terminal/foundation/wdBaseActionsModule.h"
#include "terminal/foundation/wdBroadcastMgr.h"

namespace {

// The main window as the modules see it.
class THost : public QObject, public TComponentInterface, public IActionsModuleHost {
public:
  // Calls the module's own enable function and passes its verdict back through Handled. The flag
  // starts as true, so a module has to clear it to say that it did not decide. An action of
  // another class counts as handled and disabled.
  void ContextActionUpdate(TVekCustomAction* Action, TActionEnabledFunc Func, bool& Handled) override {
    ++Updates;
    auto* a = dynamic_cast<TVekContextAction*>(Action);
    bool moduleHandled = true;
    bool enabled = a ? Func(a, moduleHandled) : false;
    Handled = moduleHandled;
    LastEnabled = enabled;
  }
  bool IsAdministrator() override { return true; }
  void VekExecuteActionUpdate(QObject*) override {}
  // The answer differs from IsAdministrator, so a test that asks the module both questions can
  // tell that each one reaches the host.
  bool ActionAccessible(TVekContextAction*) override { return false; }
  IVekBrowser* GetActiveBrowser() override { return nullptr; }
  ISignalManager* GetSignalManager() override { return nullptr; }
  IShaderManager* GetShaderManager() override { return nullptr; }
  TBroardcastManager* GetBroadcastManager() override { return nullptr; }
  TVekStore* GetMainStore() override { return nullptr; }
  void UpdateStatusText(const std::string&) override {}
  void SignalManagerBeginUpdate() override {}
  void NotifySettingsChanged() override {}
  int Updates = 0;
  // Starts as true, so a false seen later must have been written by an update.
  bool LastEnabled = true;
};

// A module that does what the test asks when it hears a broadcast.
class TTestModule : public TmdlBaseActions {
public:
  // The log is borrowed and has to outlive the module; with nullptr the module hears broadcasts
  // without logging them.
  TTestModule(QObject* owner, std::string name, std::vector<std::string>* log)
      : TmdlBaseActions(owner, std::move(name)), fLog(log) {}
  // The entry is written before the hook runs, so a hook that throws still leaves its trace in the
  // log. The exception itself goes on to the manager.
  void HandleBroadcast(TBroadcast* b) override {
    if (fLog) fLog->push_back(ListenerInfo() + ":" + BroadcastingReasonName(b->Reason()));
    if (OnHear) OnHear(b);
  }
  void Localize() override {
    ++Localized;
    TmdlBaseActions::Localize();
  }
  std::function<void(TBroadcast*)> OnHear;
  int Localized = 0;

private:
  std::vector<std::string>* fLog;
};

// A listener that is no component: counted.
class TCountedListener : public TInterfacedObject, public IBroadcastListener {
public:
  // The log is borrowed here as well, but it must not be null, because HandleBroadcast writes to
  // it unchecked.
  explicit TCountedListener(std::vector<std::string>* log) : fLog(log) {}
  void HandleBroadcast(TBroadcast* b) override { fLog->push_back(std::string("counted:") + BroadcastingReasonName(b->Reason())); }
  std::string ListenerInfo() override { return "counted"; }

private:
  std::vector<std::string>* fLog;
};

// A window of the message layer that keeps the failures it receives.
struct TFailureWindow {
  HWND Wnd = 0;
  std::vector<std::string> Texts;
  std::vector<std::string> Classes;
  TFailureWindow() {
    // The handler captures this, so the object has to stay where it was built for as long as the
    // window exists.
    Wnd = AllocateHWnd([this](TMessage& m) {
      if (m.Msg != WM_BROADCAST_FAILED) return;
      EXPECT_EQ(0u, m.WParam);
      try {
        // LParam identifies the failure, and TakeBroadcastFailure hands it over as an exception
        // pointer. Rethrowing it restores the thrown type, so ClassName can report EConvertError
        // and not just the base class.
        std::rethrow_exception(TakeBroadcastFailure(m.LParam));
      } catch (const Exception& e) {
        Texts.push_back(e.Message);
        Classes.push_back(e.ClassName());
      }
    });
  }
  ~TFailureWindow() {
    if (Wnd) DeallocateHWnd(Wnd);
  }
  // Failures are posted, not sent, so Texts and Classes stay empty until the queue has been run.
  void Pump() { ProcessMessages(); }
};

class wdBroadcastMgrTest : public ::testing::Test {
protected:
  void SetUp() override { InitOffscreenApplication(); }
  // Members are destroyed in reverse order, so log is gone before host. Modules write to log,
  // which is why a test deletes them itself before it ends.
  THost host;
  std::vector<std::string> log;
  TFailureWindow window;
};

} // namespace

TEST_F(wdBroadcastMgrTest, AFailingListenerIsWithdrawnAndItsFailureReachesTheMainWindow) {
  auto* a = new TTestModule(&host, "TmdlFirst", &log);
  auto* t = new TTestModule(&host, "TmdlTest", &log);
  auto* c = new TTestModule(&host, "TmdlLast", &log);
  // The throwing module sits between two others, so the log shows that the one after it is still
  // served in the same broadcast.
  t->OnHear = [](TBroadcast*) { throw EConvertError("boom"); };
  TActionLists lists;
  // The modules have to be created before the manager, because its constructor collects those that
  // exist at that moment.
  TBroardcastManager m(&lists, window.Wnd, WM_BROADCAST_FAILED);
  EXPECT_EQ(3, m.ListenerCount()); // the screen's modules, in creation order
  EXPECT_EQ((TActionLists{a->Actions(), t->Actions(), c->Actions()}), lists);
  m.Broadcast(new TBroadcast(irFormCreate), true);
  EXPECT_EQ((std::vector<std::string>{"TmdlFirst:irFormCreate", "TmdlTest:irFormCreate", "TmdlLast:irFormCreate"}), log);
  window.Pump();
  ASSERT_EQ(1u, window.Texts.size());
  // The manager puts the listener's name and the reason in front of the original message.
  EXPECT_EQ("TmdlTest(irFormCreate): boom", window.Texts[0]);
  EXPECT_EQ("EConvertError", window.Classes[0]); // the exception itself, not a copy of its text
  EXPECT_EQ(2, m.ListenerCount());
  EXPECT_EQ((TActionLists{a->Actions(), c->Actions()}), lists); // its action list went with it
  log.clear();
  // The failed module is still alive here; it stays silent because it is no longer registered.
  m.Broadcast(new TVornaSessionTimerBroadcast(true), true);
  EXPECT_EQ((std::vector<std::string>{"TmdlFirst:irVornaSessionTimer", "TmdlLast:irVornaSessionTimer"}), log);
  delete a;
  delete t;
  delete c;
}

TEST_F(wdBroadcastMgrTest, ForeignExceptionsAreWrapped) {
  auto* t = new TTestModule(&host, "TmdlStd", nullptr);
  // std::runtime_error is not derived from Exception, so it arrives as a plain Exception that
  // carries its what() text behind the usual prefix.
  t->OnHear = [](TBroadcast*) { throw std::runtime_error("bad alloc somewhere"); };
  TBroardcastManager m(nullptr, window.Wnd, WM_BROADCAST_FAILED);
  EXPECT_EQ(0, m.ListenerCount()); // without action lists nobody is registered at construction
  m.RegisterListener(t);
  m.Broadcast(new TVornaSessionClosedBroadcast(false), true);
  window.Pump();
  ASSERT_EQ(1u, window.Texts.size());
  EXPECT_EQ("TmdlStd(irVornaSessionClosed): bad alloc somewhere", window.Texts[0]);
  EXPECT_EQ("Exception", window.Classes[0]);
  delete t;
}

TEST_F(wdBroadcastMgrTest, AListenerFreedDuringABroadcastIsNotCalled) {
  auto* a = new TTestModule(&host, "TmdlA", &log);
  auto* b = new TTestModule(&host, "TmdlB", &log);
  TBroardcastManager m(nullptr, window.Wnd, WM_BROADCAST_FAILED);
  m.RegisterListener(a);
  m.RegisterListener(b);
  // The first listener deletes the second while the manager is still going through its listeners,
  // so a pointer noted before the broadcast must not be called any more.
  a->OnHear = [&](TBroadcast*) { delete b; };
  m.Broadcast(new TBroadcast(irPrepareDrawing), true);
  EXPECT_EQ((std::vector<std::string>{"TmdlA:irPrepareDrawing"}), log);
  EXPECT_EQ(1, m.ListenerCount());
  // The hook would delete b a second time if another broadcast came, so it is removed first.
  a->OnHear = nullptr;
  delete a; // freed outside a broadcast: withdrawn at once
  EXPECT_EQ(0, m.ListenerCount());
}

TEST_F(wdBroadcastMgrTest, RegisteringTwiceKeepsOneEntryAndOneActionList) {
  auto* a = new TTestModule(&host, "TmdlA", &log);
  TActionLists lists;
  TBroardcastManager m(&lists, window.Wnd, WM_BROADCAST_FAILED);
  // The constructor has already taken the module from the screen, so these calls are its second
  // and third registration.
  m.RegisterListener(a);
  m.RegisterListener(a);
  EXPECT_EQ(1, m.ListenerCount());
  EXPECT_EQ(1u, lists.size());
  m.WithdrawListener(a);
  EXPECT_TRUE(lists.empty());
  m.WithdrawListener(a); // not registered: nothing
  delete a;
}

TEST_F(wdBroadcastMgrTest, FormsListenAfterDataModulesAndDestroyingSendsFormDestroy) {
  struct TListeningForm : TfmBase, TComponentInterface, IBroadcastListener {
    std::vector<std::string>* Log;
    explicit TListeningForm(std::vector<std::string>* log) : Log(log) {
      auto* list = new TActionList(this);
      list->setObjectName("Actions");
    }
    void HandleBroadcast(TBroadcast* b) override { Log->push_back(std::string("form:") + BroadcastingReasonName(b->Reason())); }
    std::string ListenerInfo() override { return "TfmListening"; }
  };
  // The form is made before the module on purpose: sorting by creation alone would put it first.
  auto form = std::make_unique<TListeningForm>(&log);
  auto* module = new TTestModule(&host, "TmdlA", &log);
  // This reference keeps the listener alive past the end of the manager, whose destructor still
  // calls it.
  IRef<TCountedListener> counted(new TCountedListener(&log));
  TActionLists lists;
  {
    // The inner scope ends the manager while all three listeners are alive, so the irFormDestroy
    // from its destructor can be logged.
    TBroardcastManager m(&lists, window.Wnd, WM_BROADCAST_FAILED);
    ASSERT_EQ(2, m.ListenerCount());
    EXPECT_EQ(module, dynamic_cast<TTestModule*>(m.Listeners(0))); // modules first, though made later
    EXPECT_EQ(2u, lists.size());
    // This listener is neither module nor form, so it has to be registered by hand and comes last.
    m.RegisterListener(counted.get());
    m.Broadcast(new TBroadcast(irVornaSessionOpened), true);
  }
  EXPECT_EQ((std::vector<std::string>{"TmdlA:irVornaSessionOpened", "form:irVornaSessionOpened",
                                      "counted:irVornaSessionOpened", "TmdlA:irFormDestroy", "form:irFormDestroy",
                                      "counted:irFormDestroy"}),
            log);
  delete module;
}

TEST_F(wdBroadcastMgrTest, AFailureForAGoneWindowIsFreed) {
  // Static, because a local class cannot use the automatic variables of the function around it. It
  // is reset below so that a repeated run in the same process starts from zero.
  static int freed = 0;
  struct TCounted : Exception {
    using Exception::Exception;
    // A copy that is destroyed on the way would raise the counter as well, so the expected 0 and 1
    // also rule that out.
    TCounted(const TCounted& o) : Exception(o) {}
    ~TCounted() override { ++freed; }
  };
  freed = 0;
  auto* t = new TTestModule(&host, "TmdlT", nullptr);
  t->OnHear = [](TBroadcast*) { throw TCounted("x"); };
  // The handler ignores its messages and the queue is not run, so nobody takes the failure before
  // the window goes.
  HWND wnd = AllocateHWnd([](TMessage&) {});
  {
    TBroardcastManager m(nullptr, wnd, WM_BROADCAST_FAILED);
    m.RegisterListener(t);
    m.Broadcast(new TBroadcast(irFormCreate), true);
    EXPECT_EQ(0, freed); // posted, not yet delivered
    DeallocateHWnd(wnd);  // the drop function frees it
  }
  // The count stays at 1 after the manager's end: the module was withdrawn when it failed, so
  // irFormDestroy does not make it throw again.
  EXPECT_EQ(1, freed);
  delete t;
}

TEST_F(wdBroadcastMgrTest, ActionsAreFoundInTheOwnerThenInTheFirstModule) {
  QObject owner;
  auto* own = new TVekContextAction(&owner);
  own->SetName("Quotes");
  auto* module = new TTestModule(&host, "TmdlCharts", nullptr);
  auto* inModule = new TVekContextAction(module);
  inModule->SetName("Chart");
  auto* notAnAction = new QObject(module);
  notAnAction->setObjectName("Plain");
  // The manager starts without listeners and still finds "Chart", so the search for actions does
  // not depend on registration.
  TBroardcastManager m(nullptr, window.Wnd, WM_BROADCAST_FAILED);
  // Names compare without case: "quotes" finds the action named "Quotes".
  EXPECT_EQ(own, m.FindContextAction(&owner, "quotes"));
  EXPECT_EQ(inModule, m.FindContextAction(&owner, "Chart"));
  EXPECT_EQ(nullptr, m.FindContextAction(&owner, "None"));
  EXPECT_EQ(own, m.FindAction(&owner, "Quotes"));
  // Without an owner the search goes straight on to the modules.
  EXPECT_EQ(inModule, m.FindAction(nullptr, "Chart"));
  EXPECT_EQ(nullptr, m.FindAction(&owner, "Plain")); // a component, but no action
  delete module;
}

TEST_F(wdBroadcastMgrTest, BroadcastClassesCarryTheirReasonsAndData) {
  TInitializeDataHandlersBroadcast init(nullptr, nullptr);
  EXPECT_EQ(irInitializeDataHandlers, init.Reason());
  // One class serves both directions; the operation passed in picks the reason.
  TOperateProfileValuesBroadcast load(nullptr, pvLoad), save(nullptr, pvSave);
  EXPECT_EQ(irProfileValuesLoad, load.Reason());
  EXPECT_EQ(irProfileValuesSave, save.Reason());
  TExecuteActionBroadcast exec("Refresh", nullptr, nullptr);
  EXPECT_EQ("Refresh", exec.Command());
  EXPECT_FALSE(exec.Handled);
  EXPECT_EQ(irEnumOrderTypes, TEnumOrderTypesBroadcast(nullptr, nullptr, nullptr).Reason());
  EXPECT_EQ(irRegisterRelations, TRegisterRelationsBroadcast(nullptr, true, nullptr).Reason());
  EXPECT_STREQ("irActionEnabled", BroadcastingReasonName(irActionEnabled));
  // A value outside the known reasons gets a fixed text, so logging it does no harm.
  EXPECT_STREQ("irUnknown", BroadcastingReasonName(TBroadcastingReason(99)));
}

TEST_F(wdBroadcastMgrTest, ModulesNeedAHostAndAskItAboutTheirActions) {
  QObject plain;
  try {
    // The constructor throws, so the destructor of bad never runs, and any entry on the screen
    // must be undone by the base parts. The count of 0 below also needs earlier tests to have
    // deleted their modules.
    TTestModule bad(&plain, "TmdlBad", nullptr);
    ADD_FAILURE();
  } catch (const EInvalidCast& e) {
    EXPECT_EQ("Owner MUST implement IActionsModuleHost", e.Message);
  }
  EXPECT_EQ(0, Screen().DataModuleCount()); // nothing stays registered
  struct {
    const char* name;
    const char* id;
  } ids[] = {{"TmdlCharts", "Charts"}, {"TMDLPrint", "Print"}, {"TCharts", "TCharts"}, {"Tmd", "Tmd"}};
  // A leading "Tmdl" is dropped whatever its case, so "TMDLPrint" gives "Print". Names without the
  // full prefix, such as "Tmd", stay whole.
  for (const auto& c : ids) {
    TTestModule m(&host, c.name, nullptr);
    EXPECT_EQ(c.id, m.ModuleID()) << c.name;
    EXPECT_EQ(c.id, m.GetModuleName());
  }
  // A virtual call from the base constructor could not reach the override in TTestModule, so the
  // count of 1 shows that Localize is called once the object is complete.
  auto* m = CreateActionsModule<TTestModule>(&host, std::string("TmdlA"), nullptr);
  EXPECT_EQ(1, m->Localized); // after loading
  auto* action = new TVekContextAction(m);
  action->SetName("Act");
  m->Actions()->Add(action);
  EXPECT_EQ(m->Actions(), TActionList::ListOf(action));
  // The update goes from the action's list to the module and on to the host, which calls the
  // module's enable function. That function clears the flag, and the result comes back as false.
  EXPECT_TRUE(ActionListUpdate(action) == false); // the module does not decide: Handled false
  EXPECT_EQ(1, host.Updates);
  EXPECT_FALSE(host.LastEnabled);
  // Starts as true so that the false below can only come from ActionEnabled.
  bool handled = true;
  EXPECT_FALSE(m->ActionEnabled(action, handled));
  EXPECT_FALSE(handled);
  EXPECT_TRUE(m->IsAdministrator());
  EXPECT_FALSE(m->ActionAccessible(action));
  delete m;
}
