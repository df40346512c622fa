/*
 * Takes the main window through logging on, losing the connection, logging out and quitting. A
 * fake data manager stands behind it: it records each connect and disconnect as a line of text and
 * moves through its states only as a test tells it. The window calls the fake, the test sets the
 * resulting state and reports it with OnVornaStateChanged, and the checks read the window's flags.
 * Fields of the fake have to be set before the report, so that both tell the same story.
 */
#include <gtest/gtest.h>

#include <QAction>

#include "controls/forms/ModalAnswer.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/ngLogonDialog.h"
#include "terminal/shell/tests/ShellFixture.h"
#include "terminal/shell/wdBaseMainForm.h"

namespace {

// The data manager as the main window sees it; records what it was asked.
class TFakeDataManager : public IShellDataManager {
public:
  // The call is recorded even when it is refused. With Accept off the states stay as they were, as
  // for a connection that never began.
  bool Connect(const std::string& Login, const std::string& Password) override {
    Calls.push_back("Connect " + Login + "/" + Password);
    if (!Accept) return false;
    State_ = sdsConnecting;
    Client = vcsConnecting;
    return true;
  }
  void Disconnect(bool Clear, bool ShowLogon, bool CheckState) override {
    // The three flags become digits in parameter order: "Disconnect 101" means Clear yes,
    // ShowLogon no, CheckState yes.
    Calls.push_back(std::string("Disconnect ") + (Clear ? "1" : "0") + (ShowLogon ? "1" : "0") + (CheckState ? "1" : "0"));
    // Client is left alone, so it still reads connected until a test changes it; that gap is what
    // a pending quit waits on.
    State_ = sdsDisconnecting;
  }
  TShellDataState State() override { return State_; }
  TVornaClientState ClientState() override { return Client; }
  bool ClientConnected() override { return Client == vcsConnected; }
  void SetUseCacheData(bool Use) override { UseCache = Use; }
  bool Accept = true, UseCache = true;
  TShellDataState State_ = sdsClose;
  TVornaClientState Client = vcsDisconnected;
  std::vector<std::string> Calls;
};

class MainSession : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    UseTemporaryXdgFolders();
    InitOffscreenApplication();
    InitializeNGLogonDialog();
  }
  void SetUp() override {
    // Profile and globals are shared by the whole process, and one test turns ConfirmQuit off, so
    // both are set anew here.
    Settings().GetProfile()->AuthMode = amAnonymous;
    Settings().GetGlobals()->ConfirmQuit = true;
    main = std::make_unique<TfmBaseMain>();
    main->SetDataManager(&dm);
  }
  void TearDown() override {
    SetModalAnswerHook({});
    FreeLogonDialog();
    main->SetDataManager(nullptr);
    main.reset();
  }
  // Opens the session the way the sources report it.
  void Open() {
    dm.State_ = sdsOpen;
    dm.Client = vcsConnected;
    main->OnVornaStateChanged(vcsConnected, true);
    main->InitializationDone();
  }
  // Outlives main, being declared first; the window refers to it by pointer.
  TFakeDataManager dm;
  std::unique_ptr<TfmBaseMain> main;
  std::vector<std::string> questions;
  void Answer(int result, bool tick = false) {
    // Result and tick are captured by value because the hook runs after Answer has returned. A
    // later call replaces the hook, but questions keeps growing until a test clears it.
    SetModalAnswerHook([this, result, tick](TModalQuestion& q) {
      questions.push_back(q.ObjectName + ":" + q.MainInstruction + q.Content);
      q.CheckBox = tick;
      return result;
    });
  }
};

TEST_F(MainSession, LogonChoicesReachTheDataManager) {
  struct Case {
    bool anonymous;
    std::string user, password, connect;
  } cases[] = {
      {true, "bob", "pw", "Connect /"},
      {false, "bob", "pw", "Connect bob/pw"},
  };
  for (const Case& c : cases) {
    dm.Calls.clear();
    // Creates the dialog ahead of time so that its fields can be filled; ConnectExecute then shows
    // this same one.
    TdlgNGLogon* d = NGLogonDialog(true);
    (c.anonymous ? d->rbAnonymous : d->rbManual)->click();
    d->cbUser->setEditText(QString::fromStdString(c.user));
    d->edPassword->setText(QString::fromStdString(c.password));
    d->NoCache->setChecked(true);
    d->NoLayout->setChecked(true);
    Answer(mrOk);
    main->ConnectExecute(main.get());
    // With the anonymous choice the typed name and password must not travel, hence "Connect /".
    // The name is still remembered as LastUser.
    EXPECT_EQ(dm.Calls, std::vector<std::string>{c.connect});
    EXPECT_FALSE(dm.UseCache);
    EXPECT_FALSE(main->LastUsedLayoutChosen());
    EXPECT_EQ(Settings().GetGlobals()->LastUser, c.user);
    EXPECT_EQ(main->InitState(), isInitializing);
    EXPECT_EQ(d->ModalResult(), mrNone);
    FreeLogonDialog();
    // The accepted connect left the fake connecting, so it is put back to closed for the next
    // case.
    dm.State_ = sdsClose;
    dm.Client = vcsDisconnected;
  }
}

TEST_F(MainSession, RefusedConnectSaysSoAndCancelledAutomaticLogonClosesOffline) {
  dm.Accept = false;
  Answer(mrOk);
  main->ConnectExecute(main.get());
  ASSERT_EQ(questions.size(), 2u); // the logon dialog, then the failure
  EXPECT_NE(questions[1].find("Failed to establish connection."), std::string::npos);
  questions.clear();
  dm.Calls.clear();
  Answer(mrCancel);
  // A null sender marks the automatic logon, in contrast to the window itself passed above for a
  // user's command.
  main->ConnectExecute(nullptr);
  EXPECT_TRUE(dm.Calls.empty());
  EXPECT_FALSE(main->SessionOpened());
}

TEST_F(MainSession, OpenOfflineAndLogout) {
  Answer(mrOk);
  main->ConnectExecute(main.get());
  Open();
  EXPECT_TRUE(main->SessionOpened());
  EXPECT_EQ(main->InitState(), isInitialized);
  EXPECT_EQ(LogonDialog(false), nullptr);
  EXPECT_TRUE(main->AllowedToOpenTables());
  EXPECT_TRUE(main->Action("Logout")->isEnabled());
  EXPECT_FALSE(main->Action("Login")->isEnabled());
  // the information service lost without a task: the session stays as offline mode
  dm.Client = vcsDisconnected;
  dm.State_ = sdsFail;
  main->OnVornaStateChanged(vcsDisconnected, false);
  EXPECT_TRUE(main->OfflineMode());
  EXPECT_FALSE(main->AllowedToOpenTables());
  EXPECT_TRUE(main->Action("Logout")->isEnabled());
  // With the client already gone there is no disconnect to wait for, so the session ends within
  // the call, without a further report.
  main->DisconnectExecute(main.get());
  EXPECT_FALSE(main->OfflineMode());
  EXPECT_FALSE(main->SessionOpened());
  EXPECT_TRUE(main->Action("Login")->isEnabled());
  // a second close finds the session closed
  main->CloseVornaSession(true);
  EXPECT_FALSE(main->SessionOpened());
}

TEST_F(MainSession, LogoutWhileOpenDisconnectsAndTheClientEndsTheSession) {
  Answer(mrOk);
  main->ConnectExecute(main.get());
  Open();
  dm.Calls.clear();
  main->DisconnectExecute(main.get());
  // A request only: the session is closed later, when the client reports that it has disconnected.
  EXPECT_EQ(dm.Calls, std::vector<std::string>{"Disconnect 100"});
  dm.Client = vcsDisconnected;
  main->OnVornaStateChanged(vcsDisconnected, true);
  EXPECT_FALSE(main->SessionOpened());
  EXPECT_FALSE(main->OfflineMode());
  EXPECT_EQ(main->InitState(), isNone);
}

TEST_F(MainSession, QuitWaitsForTheDisconnect) {
  Answer(mrOk);
  main->ConnectExecute(main.get());
  Open();
  questions.clear();
  // Answers No but ticks the box: the window stays open, yet the tick is stored, so the next
  // attempt asks nothing and goes straight to the disconnect.
  Answer(mrNo, true);
  EXPECT_FALSE(main->FormCloseQuery());
  EXPECT_FALSE(Settings().GetGlobals()->ConfirmQuit); // "Don't ask again" even with No
  EXPECT_EQ(questions.size(), 1u);
  dm.Calls.clear();
  EXPECT_FALSE(main->FormCloseQuery());
  EXPECT_TRUE(main->QuitPending());
  EXPECT_EQ(dm.Calls, std::vector<std::string>{"Disconnect 101"});
  EXPECT_FALSE(main->FormCloseQuery()); // still disconnecting
  dm.Client = vcsDisconnected;
  // The client state alone decides: the fake's own state is still sdsDisconnecting at this point.
  EXPECT_TRUE(main->FormCloseQuery());
}

TEST_F(MainSession, ClosedDataManagerQuitsAtOnce) {
  Answer(mrYes);
  EXPECT_TRUE(main->FormCloseQuery());
  EXPECT_FALSE(main->QuitPending());
}

} // namespace
