// The main window's own managers and duties joined up: relations, header images, permissions, the busy
// cursor and the desktop's progress, the Session and Tools commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolBar>

#include "base/ActnList.h"
#include "controls/forms/ModalAnswer.h"
#include "grid/action/VekAction.Display.h"
#include "terminal/foundation/wdRelations.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/ngLogonDialog.h"
#include "terminal/shell/ngMainForm.h"
#include "terminal/shell/tests/ShellFixture.h"
#include "terminal/shell/wdAccessManager.h"
#include "terminal/shell/wdBaseSetupDialog.h"
#include "terminal/shell/wdModuleHost.h"
#include "terminal/shell/wdProgress.h"
#include "terminal/windows/wdBaseBrowseFrame.h"

namespace {

// Gives each test a fresh TfmMain connected to a fake data manager. Settings, user roles and the
// modal hook outlive the window, so SetUp and TearDown bring those the tests touch back to a known
// state.
class MainWindowJoins : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    UseTemporaryXdgFolders();
    InitOffscreenApplication();
    InitializeNGLogonDialog();
    TfrBaseChild::RegisterFactory(&TTestChild::Class());
    // an action's own list updates it first, as the terminal's start sets it
    TVekCustomAction::UpdateHook() = [](TVekCustomAction* a) { return ActionListUpdate(a); };
  }
  void SetUp() override {
    // Set before the window is built, so that a logon starts only when a test asks for one.
    Settings().GetGlobals()->AutoLogon = false;
    main = std::make_unique<TfmMain>();
    main->SetDataManager(&data);
  }
  void TearDown() override {
    // The hook goes first because it may hold references to locals of a test that has already
    // returned. The data manager is detached while the window still exists, and the built-in roles
    // are reloaded because a test may have replaced the shared ones.
    SetModalAnswerHook({});
    FreeLogonDialog();
    main->SetDataManager(nullptr);
    main.reset();
    LoadBuiltInUserRoles();
  }
  // A session as the data manager's first open state makes it.
  void OpenSession() {
    // Goes straight to the window's notification and leaves the fake's own fields alone; a test
    // that needs a client state sets data.Client itself.
    main->DataManagerStateChanged(sdsOpen);
    ASSERT_TRUE(main->SessionOpened());
  }
  // Declared before main, so it is destroyed after it: the window is handed a plain pointer to
  // this object.
  TFakeDataManager data;
  std::unique_ptr<TfmMain> main;
};

TEST_F(MainWindowJoins, RelationsMakeAMastersRowsDraggableAndGoAtSessionClose) {
  TRelationsManager* relations = main->RelationsManager();
  ASSERT_TRUE(relations);
  auto* secs = dynamic_cast<TVekBrowseAction*>(main->Action("Secs"));
  auto* trades = dynamic_cast<TVekContextAction*>(main->Action("SecTrades"));
  // A missing action and one of another class both come out of dynamic_cast as null, so this one
  // check covers both before the pointers are used.
  ASSERT_TRUE(secs && trades);
  OpenSession();
  // Ties SECID of the "Secs" table to SECCODE of "SecTrades", which makes "Secs" the master.
  // "AllTrades" is left out of the relation and serves as the counter-example below.
  relations->RegisterRelation(secs, "SECID", trades, "SECCODE", rkImplicit, {});

  // a securities window is a master: its rows can be dragged; a window of another kind is none
  struct TCase {
    const char* Action;
    bool Drags;
    int Help;
  };
  for (TCase c : {TCase{"Secs", true, 10010}, TCase{"AllTrades", false, 10080}}) {
    SCOPED_TRACE(c.Action);
    auto* action = dynamic_cast<TVekBrowseAction*>(main->Action(c.Action));
    IRef<IVekContext> context = action->CreateContext();
    // A new frame for each case, so drag options set for the first action cannot show up in the
    // second.
    TfrBaseBrowse frame(main.get());
    frame.SetContext(context.get());
    // The option is one bit of a set; bool() turns the masked bit into a value that can be
    // compared with the case.
    EXPECT_EQ(bool(frame.Grid->Options() & GridOption(vgoDragRows)), c.Drags);
    EXPECT_EQ(frame.property("HelpContext").toInt(), c.Help) << "F1 over the window opens its topic";
  }

  // Closing empties the manager but keeps the object: the count drops to 0 while the pointer taken
  // at the start still equals the window's.
  main->CloseVornaSession(false);
  EXPECT_EQ(relations->Count(), 0) << "a session's relations end with it";
  EXPECT_EQ(main->RelationsManager(), relations);
}

TEST_F(MainWindowJoins, NewWindowCopiesTheWindowsContextIntoAFreshOne) {
  auto* trades = dynamic_cast<TVekBrowseAction*>(main->Action("SecTrades"));
  ASSERT_TRUE(trades);
  IRef<IVekContext> context = trades->CreateContext();
  TVekParam* code = context->GetParams()->Find("SECCODE");
  ASSERT_TRUE(code);
  // Written through the pointer Find returned, so it changes the context's own parameter before
  // the frame is given that context.
  code->SetValue(Variant(std::string("SBER"))); // the window's security
  TfrBaseBrowse frame(main.get());
  frame.SetContext(context.get());

  IMDIManagerHost& host = *main; // New Window asks the desktop's host
  // The IRef keeps the copy alive; the plain pointer cast from it on the next line is valid only
  // as long as this variable is.
  IRef<IInterface> copied = host.CopyContext(&frame);
  auto* copy = dynamic_cast<IVekContext*>(copied.get());
  ASSERT_TRUE(copy) << "a table window's copy needs a context";
  EXPECT_NE(copy, context.get()) << "the copy has a context of its own";
  EXPECT_EQ(copy->GetCode(), context->GetCode());
  ASSERT_TRUE(copy->GetParams()->Find("SECCODE"));
  EXPECT_EQ(VarToStr(copy->GetParams()->Find("SECCODE")->Value()), "SBER");
  // Has to come before the write below: the two contexts are equal by code and parameters although
  // they are different objects, and they stop being equal once one holds "GAZP".
  EXPECT_TRUE(host.EqualContext(copied, IRef<IInterface>(context.get())));
  // Changing the copy and reading the original shows that the parameters were duplicated too, not
  // merely the object holding them.
  copy->GetParams()->Find("SECCODE")->SetValue(Variant(std::string("GAZP")));
  EXPECT_EQ(VarToStr(context->GetParams()->Find("SECCODE")->Value()), "SBER") << "the window's own stays";

  TfrBaseBrowse none(main.get());
  EXPECT_FALSE(host.CopyContext(&none)) << "a window without a context copies none";
}

TEST_F(MainWindowJoins, HiddenDecimalsMarkComesFromTheMainWindowsImages) {
  ASSERT_TRUE(TBrowseGridPainter::MainImages);
  TImageList* images = TBrowseGridPainter::MainImages();
  ASSERT_EQ(images, &main->Images16);
  // Index 36 exists only if the list holds at least 37 images.
  ASSERT_GT(images->Count(), 36);
  const QImage mark = images->Image(36);
  // Counts pixels whose alpha is above 128, about half. An empty or fully transparent image would
  // give 0 and fail the limit of 10 below.
  int opaque = 0;
  for (int y = 0; y < mark.height(); ++y)
    for (int x = 0; x < mark.width(); ++x) opaque += qAlpha(mark.pixel(x, y)) > 128;
  EXPECT_GT(opaque, 10) << "image 36 draws the mark";
}

// A role file that refuses "Secs" and the printing module's "PrintTable" to the role of the terminal.
const char* const DenyingRoles = R"(<?xml version="1.0" encoding="UTF-8"?>
<RolePerms>
  <Roles><Role Id="Unknown" Enabled="True"/><Role Id="Trader"/></Roles>
  <Groups/>
  <Actions>
    <Action Id="Secs"><Role Id="Trader"/></Action>
    <Action Id="PrintTable"><Role Id="Trader"/></Action>
  </Actions>
</RolePerms>)";

TEST_F(MainWindowJoins, ActionsTheRoleRefusesAreHiddenAndDisabled) {
  OpenSession();
  QAction* print = nullptr;
  // The name alone may match several actions under the window, so the one that is a
  // TVekContextAction is picked; if more than one is, the last found is used.
  for (QAction* a : main->findChildren<QAction*>("PrintTable"))
    if (dynamic_cast<TVekContextAction*>(a)) print = a;
  ASSERT_TRUE(print);
  auto* secs = dynamic_cast<TVekContextAction*>(main->Action("Secs"));
  auto* trades = dynamic_cast<TVekContextAction*>(main->Action("AllTrades"));
  ASSERT_TRUE(secs && trades);
  // First applies the roles in force before any change, to show that both actions start out
  // visible and that the later hiding comes from the role file.
  main->GrantActionPermissions();
  EXPECT_TRUE(secs->isVisible());
  EXPECT_TRUE(print->isVisible());

  // The file names "Trader" alone for "Secs" and "PrintTable", and the role set up here is
  // "Unknown", so both are refused. "AllTrades" has no entry in the file and stays accessible.
  AccessManager().LoadFromStream(DenyingRoles);
  AccessManager().SetupUserRole(0, 0, "Unknown");
  // The answer follows the new roles at once, while the actions themselves change only when
  // GrantActionPermissions is called further down.
  EXPECT_FALSE(main->ActionAccessible(secs));
  EXPECT_TRUE(main->ActionAccessible(trades));
  // the action modules' hosts ask the main window, not answer yes
  EXPECT_FALSE(MainActionAccessible(main.get(), dynamic_cast<TVekContextAction*>(print)));
  // Both module hosts have to give the window's answer; a host that always said yes would let a
  // module offer a refused action.
  for (QObject* host : {main->findChild<QObject*>("ModuleHost"), main->findChild<QObject*>("ChartsModuleHost")}) {
    auto* h = dynamic_cast<TMainModuleHost*>(host);
    ASSERT_TRUE(h);
    EXPECT_FALSE(h->ActionAccessible(secs));
    EXPECT_TRUE(h->ActionAccessible(trades));
  }
  main->GrantActionPermissions();
  for (TVekCustomAction* a : {static_cast<TVekCustomAction*>(secs), dynamic_cast<TVekCustomAction*>(print)}) {
    SCOPED_TRACE(a->Name());
    // Update runs the action's usual enabling logic. The refusal must survive it, otherwise the
    // next idle pass would bring the action back.
    a->Update();
    EXPECT_FALSE(a->isVisible());
    EXPECT_FALSE(a->isEnabled());
  }
  trades->Update();
  EXPECT_TRUE(trades->isVisible());
  EXPECT_TRUE(trades->isEnabled());

  // Reloading the roles is not enough by itself: the permissions are granted again and the action
  // updated before it is checked.
  LoadBuiltInUserRoles();
  main->GrantActionPermissions();
  secs->Update();
  EXPECT_TRUE(secs->isVisible() && secs->isEnabled()) << "the shipped roles refuse nothing";
}

TEST_F(MainWindowJoins, TheWholeTurnoverOpensFromItsToolbarItemOnlyInASession) {
  auto* all = dynamic_cast<TVekCustomAction*>(main->Action("AllTurnover"));
  ASSERT_TRUE(all);
  // The enabled state is worked out in Update, so it is called again after the session opens and
  // before each check.
  all->Update();
  EXPECT_FALSE(all->isEnabled()) << "no session";
  OpenSession();
  all->Update();
  EXPECT_TRUE(all->isEnabled());
  // its preparation asks for the whole exchange whatever the active window
  auto* turnover = dynamic_cast<TVekBrowseAction*>(main->Action("Turnover"));
  QAction item;
  // Lends the action a component that lives on this test's stack; it is taken back at the end
  // because the action outlives it.
  all->SetActionComponent(&item);
  IRef<IVekContext> context = turnover->CreateContext();
  // A value the preparation must overwrite: ENGID goes from 5 to 0. MARKETID is not set here, and
  // must be 0 as well afterwards.
  context->GetParams()->Put("ENGID", 5);
  main->AllTurnoverPrepare(all, context.get());
  EXPECT_EQ(context->GetParams()->Get("ENGID").AsInteger(), 0);
  EXPECT_EQ(context->GetParams()->Get("MARKETID").AsInteger(), 0);
  EXPECT_TRUE(context->GetParams()->Find("%URGENT%"));
  all->SetActionComponent(nullptr);
}

// Records the cursor each progress stage sees.
class TProgressMain : public TfmBaseMain {
public:
  // The base runs first, so the cursor is read as the window has set it for the stage, not as it
  // was before.
  void Start(const std::string& Status, int64_t Count, TIndicatorCounterStyle Style) override {
    TfmBaseMain::Start(Status, Count, Style);
    Started.push_back(Count);
    BusyAtStart = cursor().shape() == Qt::BusyCursor;
  }
  std::vector<int64_t> Started;
  bool BusyAtStart = false;
};

// Uses its own window class instead of the fixture's, so it repeats the suite's preparation
// itself.
TEST(MainWindowDuties, TheDesktopReportsItsProgressThroughTheMainWindowUnderTheBusyCursor) {
  UseTemporaryXdgFolders();
  InitOffscreenApplication();
  TfrBaseChild::RegisterFactory(&TTestChild::Class());
  TProgressMain main;
  TMDIManager* m = main.MDIManager();
  // Clears whatever the window opened with, so the three children added below are all the desktop
  // holds.
  m->Empty();
  for (const char* code : {"A", "B", "C"}) {
    TfrBaseChild* child = m->AppendChild(&TTestChild::Class(), IRef<IInterface>(new TTestContext(code, code)), nullptr, true);
    ASSERT_TRUE(child);
    child->Display();
  }
  QApplication::processEvents();
  ASSERT_EQ(m->Frames().size(), 3u);
  main.CloseAllWindows(false);
  // One stage of 3 is expected. Closing that reported window by window would give {1, 1, 1}
  // instead.
  EXPECT_EQ(main.Started, std::vector<int64_t>{3}) << "closing the desktop's three windows";
  EXPECT_TRUE(main.BusyAtStart);
  EXPECT_NE(main.cursor().shape(), Qt::BusyCursor);
  // No stage may be left open; one that was would keep the indicator showing work that has ended.
  EXPECT_EQ(main.StatusIndicator()->StageCount(), 0);
}

TEST_F(MainWindowJoins, TheBusyCursorFollowsLogonLogoffAndAPendingQuit) {
  auto busy = [&] { return main->cursor().shape() == Qt::BusyCursor; };
  // The fake's client state is changed before each notification, so that a window which asks back
  // gets the state it was just told about.
  data.Client = vcsConnecting;
  main->OnVornaStateChanged(vcsConnecting, false);
  EXPECT_EQ(main->InitState(), isInitializing);
  EXPECT_TRUE(busy()) << "logging on";
  data.Client = vcsConnected;
  OpenSession();
  EXPECT_FALSE(busy()) << "session running";
  data.Client = vcsDisconnecting;
  main->OnVornaStateChanged(vcsDisconnecting, false);
  EXPECT_TRUE(busy()) << "logging off";
  data.Client = vcsDisconnected;
  main->OnVornaStateChanged(vcsDisconnected, true);
  EXPECT_EQ(main->InitState(), isNone);
  EXPECT_FALSE(busy());
  // a quit with a session open waits for the disconnect
  data.Client = vcsConnected;
  OpenSession();
  // Without the confirmation no question is put, so the refusal below can only come from waiting
  // for the disconnect.
  Settings().GetGlobals()->ConfirmQuit = false;
  EXPECT_FALSE(main->FormCloseQuery());
  ASSERT_TRUE(main->QuitPending());
  EXPECT_TRUE(busy()) << "quit pending";
}

TEST_F(MainWindowJoins, SessionAndToolsCommandsOpenWhatTheyName) {
  EXPECT_FALSE(main->Action("AvkExplorer")) << "the explorer is Tools' AVK Explorer, with \"debug\" only";
  EXPECT_FALSE(main->Action("ExploreAVK")->isVisible());

  // Connection Setup...: the options dialog on its General page, whichever page was last shown
  OpenSession();
  std::string page;
  // Notes the object name of the page in front each time a form with tabs is about to be shown,
  // then cancels it, so the dialog changes nothing.
  SetModalAnswerHook([&](TModalQuestion& q) {
    if (auto* tabs = q.Form ? q.Form->findChild<QTabWidget*>() : nullptr; tabs && tabs->currentWidget())
      page = tabs->currentWidget()->objectName().toStdString();
    return mrCancel;
  });
  // Brings the enabled states up to date first, since triggering a disabled action does nothing.
  main->UpdateWindowActions();
  // Set again before each of the two commands: "Preferences" must respect it, while "SetupConn"
  // must show "GeneralPage" in spite of it.
  TdlgBaseSetup::InitialSetupPage = "ViewPage";
  main->Action("Preferences")->trigger();
  EXPECT_EQ(page, "ViewPage");
  ASSERT_TRUE(main->Action("SetupConn")->isEnabled());
  TdlgBaseSetup::InitialSetupPage = "ViewPage";
  main->Action("SetupConn")->trigger();
  EXPECT_EQ(page, "GeneralPage");
  main->DataManagerStateChanged(sdsClose);
  main->CloseVornaSession(false);

  // Security Search...: the finder up, its edit focused, only where tables can be opened
  main->show();
  main->UpdateWindowActions();
  EXPECT_FALSE(main->Action("SecuritySearch")->isEnabled());
  OpenSession();
  TfmBaseMain::FindSecurities = [](const std::string&) { return 1; };
  TfmBaseMain::SecSearchDialog = [](QWidget*, int) {};
  main->UpdateWindowActions();
  ASSERT_TRUE(main->Action("SecuritySearch")->isEnabled());
  main->eSecFinder->setText("SBER");
  main->Action("SecuritySearch")->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(main->SecFinderToolbar->isVisible());
  EXPECT_TRUE(main->eSecFinder->hasFocus() || QApplication::focusWidget() == main->eSecFinder);
  // Opening the finder selects the old text, so the next key typed replaces "SBER" instead of
  // adding to it.
  EXPECT_EQ(main->eSecFinder->selectedText().toStdString(), "SBER");
  TfmBaseMain::FindSecurities = nullptr;
  TfmBaseMain::SecSearchDialog = nullptr;
}

} // namespace
