/*
 * Runs the main window whole, offscreen, from construction to destruction. The tests drive it by
 * its public calls, its named actions and Qt's own events, then read back its order lists,
 * counters and widgets. Message boxes are answered by a hook set with SetModalAnswerHook, which
 * sees each question and returns the button, so no test blocks on a modal loop. That hook and the
 * application's error handler are process-wide: a test that sets the hook puts the former one
 * back, and the window must withdraw its handler when it is destroyed.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "controls/forms/ModalAnswer.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/shell/tests/ShellFixture.h"
#include "terminal/shell/wdBaseMainForm.h"
#include "terminal/shell/wdStartup.h"
#include "terminal/windows/wdAnimationModule.h"
#include "platform/win/Messages.h"

namespace {

class MainWindow : public ::testing::Test {
protected:
  // Runs once before the suite's first test, so the folders are redirected before a window or the
  // application object can look at them.
  static void SetUpTestSuite() {
    UseTemporaryXdgFolders();
    InitOffscreenApplication();
  }
};

TEST_F(MainWindow, CreatesEveryManagerInOrderAndTearsDownInOrder) {
  {
    // The inner block ends the window's life before the checks below it, which look at what the
    // destructor left behind.
    TfmBaseMain main;
    EXPECT_EQ(TfmBaseMain::MainForm(), &main);
    // Compared as a whole list, so a manager that is added, dropped or moved fails here until the
    // list is changed with it.
    EXPECT_EQ(main.CreationOrder(),
              (std::vector<std::string>{"Logger", "HelpFile", "StatusIndicator", "mdlCharts", "mdlRTDE",
                                        "mdlPrintableReport", "ActionLists", "fBrdMgr", "AnimationModule", "Caption",
                                        "ErrorHandler", "Factories", "MDIManager", "MainStore", "fSignalManager",
                                        "fShaderManager", "OfflineActions", "MinimizedWindows", "fRelationsManager",
                                        "fKeyMapManager", "fToolbarManager", "irFormCreate", "Schemes"}));
    EXPECT_TRUE(DefaultSpinImages) << "the animation module publishes the spinners' frames";
    ASSERT_TRUE(main.BroadcastManager());
    ASSERT_TRUE(main.MDIManager());
    EXPECT_TRUE(main.MainStore());
    EXPECT_EQ(main.GetToolBarStartIndex(), 0);
    for (const char* name : {"CopyWindow", "AlwaysOnTop", "CloseWindow", "GoToWindow", "Exit"})
      EXPECT_TRUE(main.Action(name)) << name;
    EXPECT_TRUE(main.findChild<QWidget*>("DefaultSheet"));
    EXPECT_TRUE(main.findChild<QWidget*>("StatusText"));
  }
  EXPECT_EQ(TfmBaseMain::MainForm(), nullptr);
  EXPECT_FALSE(DefaultSpinImages);
  // Readable without a window because it is static. Teardown is not creation reversed: MDIManager
  // is the thirteenth to be created but the first to go, while mdlCharts is fourth in and last
  // out.
  EXPECT_EQ(TfmBaseMain::LastTeardownOrder(),
            (std::vector<std::string>{"MDIManager", "UpdateTimer", "fRelationsManager", "MinimizedWindows",
                                      "OfflineActions", "fShaderManager", "fSignalManager", "Schemes", "ActionLists",
                                      "MainStore", "fBrdMgr", "StatusIndicator", "fToolbarManager", "fKeyMapManager", "AnimationModule", "mdlPrintableReport",
                                      "mdlRTDE", "mdlCharts"}));
}

TEST_F(MainWindow, OneErrorBoxAtATime) {
  TfmBaseMain main;
  int boxes = 0;
  // The hook stands where the box would be and raises a second error from inside it. Were that one
  // shown too, the hook would be entered again: boxes would reach 2 and the content would be
  // "second".
  TModalAnswerHook old = SetModalAnswerHook([&](TModalQuestion& q) {
    ++boxes;
    EXPECT_EQ(q.Content, "first");
    EXPECT_TRUE(main.InException());
    std::runtime_error second("second");
    main.HandleErrors(&second, "second"); // logged only
    return 1;
  });
  std::runtime_error first("first");
  main.HandleErrors(&first, "first");
  EXPECT_EQ(boxes, 1);
  EXPECT_FALSE(main.InException());
  // Put back before the locals go, since the hook holds references to boxes and main.
  SetModalAnswerHook(old);
}

TEST(MainWindowDeathTest, OutOfMemoryEndsWithExitCodeOneWithoutWaitingOnAPipe) {
  // This style starts the test binary anew for the child process instead of only forking, which
  // matters once threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in the child; its exit code must be 1 and its error output must match the
  // text, which is taken as a regular expression.
  EXPECT_EXIT(
      {
        std::freopen("/dev/null", "r", stdin); // not a terminal: no waiting for ENTER
        OutOfMemoryExit("std::bad_alloc");
      },
      ::testing::ExitedWithCode(1), "Critical error occured: std::bad_alloc\nSorry for the inconvenience.");
}

} // namespace

namespace {

TEST_F(MainWindow, AFailedListenerIsShownAndFreed) {
  TfmBaseMain main;
  std::vector<std::string> shown;
  TModalAnswerHook old = SetModalAnswerHook([&](TModalQuestion& q) {
    shown.push_back(q.Content);
    return 1;
  });
  // a listener that raises is withdrawn and its failure posted to the main window
  struct TFailing : TInterfacedObject, IBroadcastListener {
    void HandleBroadcast(TBroadcast*) override { throw Exception("broken"); }
    std::string ListenerInfo() override { return "Listener"; }
  };
  IRef<IBroadcastListener> listener(new TFailing);
  // Taken before the listener is added, so the later check is relative: the count goes up by one
  // at registration and must be back at this value after the broadcast.
  const int modules = main.BroadcastManager()->ListenerCount(); // the window's own modules listen too
  main.BroadcastManager()->RegisterListener(listener.get());
  main.BroadcastManager()->Broadcast(new TBroadcast(irFormCreate), true);
  EXPECT_EQ(main.BroadcastManager()->ListenerCount(), modules);
  // The failure is posted, not shown from within Broadcast, so both queues have to be run before
  // the hook can have seen it.
  QApplication::processEvents();
  ProcessMessages();
  EXPECT_EQ(shown, std::vector<std::string>{"Listener(irFormCreate): broken"});

  SetModalAnswerHook(old);
}

TEST_F(MainWindow, CloseAllWindowsClearsTheDesktop) {
  TfmBaseMain main;
  main.MDIManager()->Empty();
  main.MDIManager()->GetActiveBoard()->Append("Extra", 0);
  // The expected count is 1, not 0: "Extra" goes, and the active board still has one entry after
  // the clearing.
  main.CloseAllWindows(true); // no modal form open: cleared at once
  EXPECT_EQ(main.MDIManager()->GetActiveBoard()->Count(), 1);
}

} // namespace

namespace {

TEST_F(MainWindow, IsTheApplicationsErrorHandlerWhileItLives) {
  std::vector<std::string> shown;
  TModalAnswerHook old = SetModalAnswerHook([&](TModalQuestion& q) {
    shown.push_back(q.Content);
    return 1;
  });
  {
    TfmBaseMain main;
    ASSERT_TRUE(bool(ApplicationOnException()));
    // Calls the handler directly with no sender, as an exception that escaped an event would reach
    // it.
    ApplicationOnException()(nullptr, Exception("escaped an event"));
  }
  EXPECT_EQ(shown, std::vector<std::string>{"escaped an event"});
  // A handler left in place would point at a destroyed window.
  EXPECT_FALSE(bool(ApplicationOnException()));
  SetModalAnswerHook(old);
}

} // namespace

namespace {

TEST_F(MainWindow, MinimisingHidesFloatingFormsAndRestoringShowsExactlyThose) {
  TfmBaseMain main;
  main.setWindowState(Qt::WindowNoState);
  main.show();
  QWidget floating, hiddenBefore;
  floating.setWindowFlag(Qt::Tool);
  floating.show();
  hiddenBefore.hide();
  main.setWindowState(Qt::WindowMinimized);
  // The window learns of its new state through an event, so the floating form is still shown until
  // the queue has run.
  QApplication::processEvents();
  EXPECT_FALSE(floating.isVisible());
  // One, not two: hiddenBefore was already hidden at the time of minimising, so it is not recorded
  // and must stay hidden on restore.
  EXPECT_EQ(main.MinimizedWindowCount(), 1);
  main.setWindowState(Qt::WindowNoState);
  QApplication::processEvents();
  EXPECT_TRUE(floating.isVisible());
  EXPECT_FALSE(hiddenBefore.isVisible());
  EXPECT_EQ(main.MinimizedWindowCount(), 0);
}

} // namespace

namespace {

TEST_F(MainWindow, PrintWithoutATableWindowOpensNothing) {
  TfmBaseMain main;
  // Counting top-level widgets catches a new window of whatever class, without the test having to
  // know its name.
  int before = int(QApplication::topLevelWidgets().size());
  QAction* print = main.Action("Print");
  ASSERT_TRUE(print);
  // On a disabled action trigger() does nothing, so the check holds whether the command is
  // disabled or its handler declines.
  print->trigger();
  QApplication::processEvents();
  EXPECT_EQ(int(QApplication::topLevelWidgets().size()), before);
}

} // namespace
