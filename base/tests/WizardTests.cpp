/*
 * Runs wizards of one to three pages and checks button states, page changes and the order of the
 * calls made on pages and process. Pages and process write into one shared log, so the order
 * between them can be compared as a single list. Most tests go through ShowWizard with a modal
 * answer hook that plays the user and returns the dialog result; the last one runs the real modal
 * loop instead.
 */
#include <gtest/gtest.h>

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "base/WizDlg.h"
#include "base/Wizard.h"
#include "controls/forms/ModalAnswer.h"
#include "controls/forms/VornaForms.h"
#include "controls/forms/tests/FormsTestUtil.h"

namespace {

struct TLog {
  std::vector<std::string> Calls;
};

// A page that logs its hooks with its name. Its log belongs to the process, and allowNext lets a
// test make the page refuse to be left forwards. DoShow calls the base first, so the entry is
// written after the base has done its work.
struct TPage : TWizardFrame {
  TPage(TWizardProcess* p, TLog& log, std::string name) : TWizardFrame(p), fLog(log), fName(std::move(name)) {
    edit = new QLineEdit(this);
  }
  bool CanGoNext() override { return allowNext; }
  void DoSave() override { fLog.Calls.push_back("save " + fName); }
  void DoShow() override {
    TWizardFrame::DoShow();
    fLog.Calls.push_back("show " + fName);
  }
  void DoHide() override { fLog.Calls.push_back("hide " + fName); }
  TLog& fLog;
  std::string fName;
  QLineEdit* edit;
  bool allowNext = true;
};

struct TProcess : TWizardProcess {
  explicit TProcess(int pages) {
    // The log is a member and therefore already constructed when the constructor body hands its
    // reference to the pages.
    for (int i = 0; i < pages; ++i) Frames().Add(new TPage(this, log, std::to_string(i)));
  }
  TPage* Page(int i) { return static_cast<TPage*>(Frames().Items(i)); }
  void DoLaunch() override { log.Calls.push_back("launch"); }
  void DoCancel() override { log.Calls.push_back("cancel"); }
  void DoFinish() override { log.Calls.push_back("finish"); }
  TLog log;
};

struct TWizardFixture : ::testing::Test {
  void SetUp() override { InitFormsTestApp(); }
  // The hook is global and may hold references to a finished test's locals, so it is taken away
  // after each test.
  void TearDown() override { SetModalAnswerHook(nullptr); }
  // Runs the wizard; the hook drives the shown dialog and answers with its result.
  int Run(TProcess& process, std::function<int(TWizardDialog&)> drive) {
    // The value returned here becomes the result of the modal call. Any form other than a wizard
    // is answered with cancel, so an unexpected dialog cannot block the run.
    SetModalAnswerHook([drive](TModalQuestion& q) {
      auto* dialog = dynamic_cast<TWizardDialog*>(q.Form);
      if (!dialog) return int(mrCancel);
      dialog->show();
      return drive(*dialog);
    });
    return ShowWizard(&process);
  }
  struct TState {
    bool cancel, back, next, finish;
    bool operator==(const TState&) const = default;
  };
  static TState States(TWizardDialog& d) {
    // The enabled states are worked out from the current page in UpdateActions, so it has to run
    // first or a changed allowNext would not show.
    d.UpdateActions();
    return {d.CancelButton()->isEnabled(), d.GoBackButton()->isEnabled(), d.GoNextButton()->isEnabled(),
            d.FinishButton()->isEnabled()};
  }
};

TEST_F(TWizardFixture, ActiveIsClamped) {
  TProcess p(3);
  EXPECT_EQ(p.Caption(), "Wizard");
  // With three pages the valid indexes are 0 to 2; values outside go to the nearest end instead of
  // raising.
  p.SetActive(10);
  EXPECT_EQ(p.Active(), 2);
  p.SetActive(-1);
  EXPECT_EQ(p.Active(), 0);
}

TEST_F(TWizardFixture, ButtonTextsPositionsAndOnePage) {
  TProcess p(1);
  int result = Run(p, [](TWizardDialog& d) {
    EXPECT_EQ(d.paBottom()->height(), 41);
    struct {
      QPushButton* b;
      const char* text;
      int x;
    } buttons[] = {{d.CancelButton(), "Cancel", 232}, {d.GoBackButton(), "< Back", 324},
                   {d.GoNextButton(), "Next >", 405}, {d.FinishButton(), "Finish", 496}};
    for (auto& b : buttons) {
      EXPECT_EQ(b.b->text().toStdString(), b.text);
      // The exact geometry is pinned: Back starts at 324 and is 75 wide, so it ends at 399, and
      // Next follows 6 pixels later at 405.
      EXPECT_EQ(b.b->geometry(), QRect(b.x, 6, 75, 25)) << b.text;
    }
    EXPECT_EQ(d.Caption(), "Wizard");
    // A single page is first and last at once, so neither Back nor Next is offered, but Finish is.
    EXPECT_EQ(States(d), (TState{true, false, false, true}));
    EXPECT_TRUE(d.Current() != nullptr);
    return int(mrCancel);
  });
  EXPECT_EQ(result, mrCancel);
  // The page is shown before the launch call and hidden before the cancel call. No save appears,
  // since cancelling must not store the page.
  EXPECT_EQ(p.log.Calls, std::vector<std::string>({"show 0", "launch", "hide 0", "cancel"}));
  // The pages outlive the dialog, without a parent.
  EXPECT_EQ(p.Page(0)->parent(), nullptr);
}

TEST_F(TWizardFixture, ThreePagesRefusalsAndFinishSavesTheLastPage) {
  TProcess p(3);
  int result = Run(p, [&p](TWizardDialog& d) {
    EXPECT_EQ(States(d), (TState{true, false, true, false}));
    QTest::mouseClick(d.GoNextButton(), Qt::LeftButton);
    EXPECT_EQ(d.Current(), p.Page(1));
    EXPECT_EQ(States(d), (TState{true, true, true, false}));
    p.Page(1)->allowNext = false;
    EXPECT_EQ(States(d), (TState{true, true, false, false}));
    p.Page(1)->allowNext = true;
    // The button was disabled by the refusal and stays so until the actions are updated; a click
    // on a disabled button would do nothing.
    d.UpdateActions();
    QTest::mouseClick(d.GoNextButton(), Qt::LeftButton);
    EXPECT_EQ(States(d), (TState{true, true, false, true}));
    // Qt gives keyboard focus only inside an active window, which the test platform may not grant,
    // so focus is required only if the dialog is active.
    EXPECT_TRUE(p.Page(2)->edit->hasFocus() || !d.isActiveWindow());
    // A last page refusing Next also refuses Finish.
    p.Page(2)->allowNext = false;
    EXPECT_EQ(States(d), (TState{true, true, false, false}));
    p.Page(2)->allowNext = true;
    QTest::mouseClick(d.GoBackButton(), Qt::LeftButton);
    EXPECT_EQ(d.Current(), p.Page(1));
    QTest::mouseClick(d.GoNextButton(), Qt::LeftButton);
    // Dropping the earlier entries leaves just the closing sequence to compare: hide, save of the
    // last page, then finish.
    p.log.Calls.clear();
    return int(mrOk);
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(p.log.Calls, std::vector<std::string>({"hide 2", "save 2", "finish"}));
}

TEST_F(TWizardFixture, EscapeAndCloseBoxCancel) {
  for (int way = 0; way < 2; ++way) {
    TProcess p(2);
    // Declared after the process so that it is destroyed first. No hook is installed, so ShowModal
    // below blocks in its own loop.
    TWizardDialog d(nullptr, &p);
    // The real modal loop, ended by Escape or the close box.
    QTimer::singleShot(0, &d, [&d, way] {
      // The zero-delay timer is queued before the loop starts and so fires inside it. Escape is
      // sent to the line edit, which shows that the key reaches the dialog from a focused child.
      if (way == 0) QTest::keyClick(static_cast<TPage*>(d.Current())->edit, Qt::Key_Escape);
      else d.close();
    });
    EXPECT_EQ(d.ShowModal(), mrCancel) << way;
    EXPECT_FALSE(d.isVisible()) << way;
    ASSERT_FALSE(p.log.Calls.empty()) << way;
    EXPECT_EQ(p.log.Calls.back(), "cancel") << way;
    EXPECT_EQ(std::count(p.log.Calls.begin(), p.log.Calls.end(), "finish"), 0) << way;
  }
}

} // namespace
