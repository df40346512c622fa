/*
 * Runs the main window offscreen against a stub data manager and a small hand-built markets tree.
 * The tests call the window's state handlers themselves, then read its actions, toolbars and init
 * state. The stub reports whatever state a test puts in its fields, so a test changes the field
 * before it notifies the window. The tree and the stub must outlive the window, which is detached
 * from the stub before it is destroyed.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QToolBar>

#include "controls/forms/ModalAnswer.h"
#include "store/tables/VekData.Stores.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/ngLogonDialog.h"
#include "terminal/shell/ngMainForm.h"
#include "terminal/shell/tests/ShellFixture.h"
#include "terminal/sources/ngMarketsTree.h"

namespace {

class TStateSource : public IShellDataManager {
public:
  // Succeeds at once and counts the call, which is how a test sees that a login was attempted.
  bool Connect(const std::string&, const std::string&) override {
    ++Connects;
    return true;
  }
  void Disconnect(bool, bool, bool) override {}
  TShellDataState State() override { return State_; }
  TVornaClientState ClientState() override { return Client; }
  bool ClientConnected() override { return Client == vcsConnected; }
  void SetUseCacheData(bool) override {}
  TShellDataState State_ = sdsOpen;
  TVornaClientState Client = vcsConnected;
  int Connects = 0;
};

class TerminalMainWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    UseTemporaryXdgFolders();
    InitOffscreenApplication();
    InitializeNGLogonDialog();
  }
  void SetUp() override {
    Settings().GetGlobals()->AutoLogon = false; // the automatic logon would show the dialog
    // One branch, from a stock node through shares and a group to a single board, is enough for
    // the markets toolbar to get an action.
    TMarketEntity* e = root.AddChild(1, 1, "stock", "Stock", 0, true, false);
    TMarketEntity* m = e->AddChild(11, 11, "shares", "Shares", 0, true, false);
    m->AddChild(1, 111, "g", "Main", 0, true, true)->AddChild(0, 0, "KBMN", "Board", 0, true, false);
    main = std::make_unique<TfmMain>();
    main->GetMarketsTree = [this] { return &root; };
    main->SetDataManager(&src);
  }
  // The hook and the dialog go first, then the stub is detached while the window still exists. The
  // tree and the stub are declared before the window, so they are destroyed after it.
  void TearDown() override {
    SetModalAnswerHook({});
    FreeLogonDialog();
    main->SetDataManager(nullptr);
    main.reset();
  }
  TMarketEntity root{etRoot, nullptr};
  TStateSource src;
  std::unique_ptr<TfmMain> main;
};

TEST_F(TerminalMainWindow, ActionsAsTheTableGivesThem) {
  const char* names[] = {"Secs",    "AllTrades", "SecTrades", "Chart",    "ExploreAVK", "Quotes",
                         "News",    "HistByDate", "HistByPeriod", "LinkError", "Listing", "OpenSite",
                         "ClearNews", "AllTurnover", "Turnover", "AutorizationErrorZLK", "LinkErrorZLK"};
  // Checks that each name has an action; the streams below check the text, help context and state
  // of a few.
  for (const char* n : names) EXPECT_TRUE(main->Action(n)) << n;
  EXPECT_EQ(main->Action("Secs")->text().toStdString(), "Securities");
  EXPECT_EQ(main->Action("Secs")->property("HelpContext").toInt(), 10010);
  EXPECT_FALSE(main->Action("ClearNews")->isVisible());
  EXPECT_FALSE(main->Action("AllTurnover")->isEnabled());
  EXPECT_EQ(main->TablesToggle->text().toStdString(), "Tables");
  EXPECT_EQ(TfmMain::MainForm(), main.get());
}

TEST_F(TerminalMainWindow, OpenFillsTheMarketsToolbarOnceAndCloseClearsIt) {
  main->show();
  // The stub sends no notifications, so the test reports the open state to the window itself.
  main->DataManagerStateChanged(sdsOpen);
  EXPECT_EQ(main->InitState(), isInitialized);
  EXPECT_TRUE(main->SessionOpened());
  ASSERT_FALSE(main->MarketsToolbar->actions().isEmpty());
  EXPECT_EQ(main->MarketsToolbar->actions().front()->objectName().toStdString(), "tbxi_eng1");
  EXPECT_FALSE(main->MarketsToolbar->isHidden());
  EXPECT_FALSE(main->TablesToolbar->isHidden());
  // the window as a reviewer sees it: markets toolbar, the clock green on a live link
  main->resize(1000, 600);
  // Colours the clock right before the grab, so the picture does not depend on when the window
  // would next do so.
  main->ColorizeSysTime();
  QApplication::processEvents();
  const QImage shot = main->grab().toImage();
  const std::string dir = std::string(QUELLBAR_BINARY_DIR) + "/test-artifacts";
  QDir().mkpath(QString::fromStdString(dir));
  shot.save(QString::fromStdString(dir + "/mainWindowFixture.png"));
  QLabel* clock = main->SysTimePanel();
  // The probe lies 2 pixels inside the clock's left edge at half its height, mapped to window
  // coordinates because the picture covers the whole window.
  const QPoint probe = clock->mapTo(main.get(), QPoint(2, clock->height() / 2));
  EXPECT_EQ(QColor(shot.pixel(probe)).rgb(), QColor(0, 251, 158).rgb());
  // The stub's own state changes before the notice, so a window that asks ClientState while
  // handling it gets the same answer.
  src.Client = vcsDisconnected;
  main->OnVornaStateChanged(vcsDisconnected, true);
  EXPECT_FALSE(main->SessionOpened());
  EXPECT_TRUE(main->MarketsToolbar->actions().isEmpty());
  EXPECT_TRUE(main->MarketsToolbar->isHidden());
  EXPECT_TRUE(main->TablesToolbar->isHidden());
}

// The request to log on again serves one close: the first sdsClose connects and the count becomes
// 1, the second leaves it at 1.
TEST_F(TerminalMainWindow, ClosedStateRunsLoginAgainWhenTheDisconnectAskedForIt) {
  // Answers modal questions with OK, since nobody is there to close a dialog.
  SetModalAnswerHook([](TModalQuestion&) { return int(mrOk); });
  main->SetNeedShowLogonDialog(true);
  main->DataManagerStateChanged(sdsClose);
  EXPECT_EQ(src.Connects, 1);
  main->DataManagerStateChanged(sdsClose);
  EXPECT_EQ(src.Connects, 1);
  EXPECT_EQ(main->InitState(), isNone);
}

} // namespace
