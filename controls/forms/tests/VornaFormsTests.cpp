/*
 * Drives TVornaForm and its helpers through real Qt widgets: placement on simulated monitors,
 * modal waits, accelerators, default buttons and the idle monitor. ShowModal blocks, so a test
 * either installs an answer hook or queues a zero-delay timer that acts once the modal loop is
 * running. The hook and the main form are application-wide state, which the fixture resets after
 * each test. Placement tests work with frame rectangles, because the expected positions are those
 * of the outer window frame.
 */
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "FormsTestUtil.h"
#include "controls/forms/IdleMonitor.h"
#include "controls/forms/ModalAnswer.h"
#include "controls/forms/Vorna.TaskBar.h"
#include "controls/forms/VornaForms.h"
#include "platform/rtl/Threads.h"
#include "platform/vcl/Application.h"

namespace {

class FormsTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitFormsTestApp();
    InitializeVornaForms();
  }
  void TearDown() override {
    // Hooks capture locals of the test by reference, so none may stay installed once the test body
    // has returned.
    SetModalAnswerHook(nullptr);
    Application().SetMainForm(nullptr);
  }
};

// Two screens: the primary with a task bar at the bottom, the second with one at the top.
std::vector<TMonitorInfo> TwoScreens() {
  // Each entry gives the bounds, then the work area. The second work area is 800 by 570 with its
  // top at 30, which is where the odd offsets in the expected positions come from.
  return {Monitor(Rect(0, 0, 1000, 800), Rect(0, 0, 1000, 760), true),
          Monitor(Rect(1000, 0, 1800, 600), Rect(1000, 30, 1800, 600))};
}

// The platform's window frame, to give windows exact frame rectangles.
QMargins FrameMargins() {
  // The frame size is known only after the window has really been shown, so a probe is shown,
  // events are pumped, and the margins are the gaps between its outer and inner rectangles.
  QWidget probe;
  probe.setGeometry(300, 300, 100, 100);
  probe.show();
  Pump();
  QRect f = probe.frameGeometry(), g = probe.geometry();
  return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
}

// setGeometry takes the area inside the frame, so the margins come off first. With margins of 1,
// 20, 1 and 1, a 200 by 100 frame needs a 198 by 79 interior.
void SetFrame(QWidget& w, const QRect& frame) {
  w.setGeometry(frame.marginsRemoved(FrameMargins()));
}

// Expected points follow from centring and then clamping to the work area. In the clamped case the
// main form's centre is x = 900, a 300 wide dialog would start at 750 and end at 1050, so it is
// pulled back to 700. In the tall case (760 - 900) / 2 gives -70, and the top edge wins with 0.
TEST_F(FormsTest, CentringOnTheMainFormAndItsWorkArea) {
  TScreensScope screens(TwoScreens());
  struct TCase {
    const char* name;
    TPosition position;
    QRect main;     // main form's geometry
    bool minimized; // main form minimised
    QSize dialog;
    QPoint expected;
  } cases[] = {
      {"main form centre", poMainFormCenter, QRect(100, 100, 400, 300), false, QSize(200, 100),
       QPoint(200, 200)},
      {"clamped to the right of the work area", poMainFormCenter, QRect(800, 100, 200, 100), false,
       QSize(300, 50), QPoint(700, 125)},
      {"minimised main form: its monitor's work area", poMainFormCenter, QRect(1100, 100, 400, 300), true,
       QSize(200, 100), QPoint(1300, 265)},
      {"taller than the work area: at its top", poMainFormCenter, QRect(100, 100, 400, 300), true,
       QSize(200, 900), QPoint(400, 0)},
      {"desktop centre: the main form's monitor", poDesktopCenter, QRect(1200, 50, 100, 100), false,
       QSize(400, 200), QPoint(1200, 215)},
      {"designed: left alone", poDesigned, QRect(100, 100, 400, 300), false, QSize(200, 100), QPoint(33, 44)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget main;
    SetFrame(main, c.main);
    main.show();
    if (c.minimized) main.showMinimized();
    Application().SetMainForm(&main);
    TVornaForm form;
    form.SetPosition(c.position);
    // The start position 33, 44 matches no centred result, so a form that was not moved is easy to
    // tell from one that was.
    SetFrame(form, QRect(QPoint(33, 44), c.dialog));
    form.show();
    Pump();
    EXPECT_EQ(form.frameGeometry().topLeft(), c.expected);
    // Showing uses the position up: it falls back to poDesigned, which is what keeps a later show
    // from centring again.
    EXPECT_EQ(form.Position(), poDesigned);
    EXPECT_FALSE(form.LockRecreate);
    form.hide();
  }
}

TEST_F(FormsTest, ASecondShowDoesNotCentreAgain) {
  TScreensScope screens(TwoScreens());
  QWidget main;
  SetFrame(main, QRect(100, 100, 400, 300));
  main.show();
  Application().SetMainForm(&main);
  TVornaForm form;
  form.SetPosition(poMainFormCenter);
  SetFrame(form, QRect(0, 0, 200, 100));
  form.show();
  Pump();
  EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(200, 200));
  form.hide();
  // move places the frame, not the interior, so the point can be compared directly with
  // frameGeometry below.
  form.move(10, 20);
  form.show();
  Pump();
  EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(10, 20));
}

TEST_F(FormsTest, OwnerFormDecidesTheDesktopCentre) {
  TScreensScope screens(TwoScreens());
  QWidget main, owner;
  main.setGeometry(100, 100, 400, 300);
  owner.setGeometry(1100, 100, 200, 200);
  Application().SetMainForm(&main);
  TVornaForm form(&owner);
  form.SetPosition(poScreenCenter);
  TRect r;
  ASSERT_TRUE(form.GetCenterRect(r));
  // The owner lies on the second monitor and the main form on the first, so this work area can
  // only have come from the owner.
  EXPECT_EQ(r, Rect(1000, 30, 1800, 600));
  Application().SetMainForm(nullptr);
  TVornaForm orphan;
  orphan.SetPosition(poScreenCenter);
  // With neither an owner nor a main form there is nothing to centre on, and the call reports
  // false.
  EXPECT_FALSE(orphan.GetCenterRect(r));
  orphan.SetPosition(poOwnerFormCenter);
  EXPECT_FALSE(orphan.GetCenterRect(r));
}

// The caller owns the returned form. The buttons are its children and go with it, so they must not
// be deleted separately.
TVornaForm* MakeOkCancelForm(QPushButton*& ok, QPushButton*& cancel) {
  auto* form = new TVornaForm;
  form->setObjectName("TdlgSample");
  form->SetCaption("Sample");
  ok = new QPushButton("OK", form);
  cancel = new QPushButton("Cancel", form);
  cancel->move(80, 0);
  SetButtonModalResult(ok, mrOk);
  SetButtonModalResult(cancel, mrCancel);
  form->SetDefaultButton(ok);
  form->SetCancelButton(cancel);
  return form;
}

TEST_F(FormsTest, TheAnswerHookSeesTheFormAndClosesIt) {
  QPushButton *ok, *cancel;
  std::unique_ptr<TVornaForm> form(MakeOkCancelForm(ok, cancel));
  TModalQuestion seen;
  SetModalAnswerHook([&](TModalQuestion& q) {
    seen = q;
    return mrOk;
  });
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_EQ(seen.Form, form.get());
  EXPECT_EQ(seen.ObjectName, "TdlgSample");
  EXPECT_EQ(seen.Caption, "Sample");
  // The results are listed in the order in which the buttons were created.
  EXPECT_EQ(seen.Buttons, (std::vector<int>{mrOk, mrCancel}));
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->IsModal());
}

TEST_F(FormsTest, KeysAndButtonsEndTheModalWait) {
  struct TCase {
    const char* name;
    std::function<void(TVornaForm*, QPushButton*, QPushButton*)> act;
    int expected;
  } cases[] = {
      {"Enter: default button",
       [](TVornaForm* f, QPushButton*, QPushButton*) { QTest::keyClick(f, Qt::Key_Return); }, mrOk},
      {"Escape: cancel button",
       [](TVornaForm* f, QPushButton*, QPushButton*) { QTest::keyClick(f, Qt::Key_Escape); }, mrCancel},
      {"a click", [](TVornaForm*, QPushButton*, QPushButton* c) { c->click(); }, mrCancel},
      {"the close box", [](TVornaForm* f, QPushButton*, QPushButton*) { f->close(); }, mrCancel},
      {"session end", [](TVornaForm* f, QPushButton*, QPushButton*) { f->QueryEndSession(); }, mrCancel},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    QPushButton *ok, *cancel;
    std::unique_ptr<TVornaForm> form(MakeOkCancelForm(ok, cancel));
    // The timer fires only when ShowModal starts handling events. Capturing by reference is sound
    // because ShowModal does not return before the action has run.
    QTimer::singleShot(0, form.get(), [&] { c.act(form.get(), ok, cancel); });
    EXPECT_EQ(form->ShowModal(), c.expected);
  }
}

TEST_F(FormsTest, EscapeWithoutACancelButtonDoesNothing) {
  TVornaForm form;
  auto* ok = new QPushButton("OK", &form);
  SetButtonModalResult(ok, mrOk);
  QTimer::singleShot(0, &form, [&] {
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_TRUE(form.IsModal());
    EXPECT_EQ(form.ModalResult(), mrNone);
    // Escape has left the wait open, so this click is needed to end it; otherwise ShowModal would
    // not return.
    ok->click();
  });
  EXPECT_EQ(form.ShowModal(), mrOk);
}

TEST_F(FormsTest, SessionEndMarksEveryForm) {
  TVornaForm form;
  EXPECT_FALSE(form.WindowsShutdown());
  QTimer::singleShot(0, &form, [&] { form.QueryEndSession(); });
  EXPECT_EQ(form.ShowModal(), mrCancel);
  // The shutdown mark outlives the modal wait and is cleared only by EndSession(false), when the
  // session goes on after all.
  EXPECT_TRUE(form.WindowsShutdown());
  form.EndSession(false);
  EXPECT_FALSE(form.WindowsShutdown());
}

TEST_F(FormsTest, AModalWaitFlashesTheTaskBarButtonAndWaitsForARestore) {
  QWidget main;
  main.resize(300, 200);
  main.show();
  main.showMinimized();
  Application().SetMainForm(&main);
  auto* button = dynamic_cast<TTaskBarButton*>(TaskBarButton());
  ASSERT_NE(button, nullptr);
  button->SetFlashEnabled(true);
  // The restore is queued before ShowModal, which holds the question back until the main form is
  // no longer minimised.
  QTimer::singleShot(30, &main, [&] { main.showNormal(); });
  // Both variables start with the failing answer, so the test also fails if the hook is never
  // called.
  bool minimisedWhenAsked = true;
  int flashersWhenAsked = 0;
  SetModalAnswerHook([&](TModalQuestion&) {
    minimisedWhenAsked = main.isMinimized();
    flashersWhenAsked = button->FlasherCount();
    return mrOk;
  });
  TVornaForm form;
  EXPECT_EQ(form.ShowModal(), mrOk);
  EXPECT_FALSE(minimisedWhenAsked);
  EXPECT_EQ(flashersWhenAsked, 1);
  EXPECT_EQ(button->FlasherCount(), 0);
  // The button was not made by this test, so flashing is switched off again and does not carry
  // over.
  button->SetFlashEnabled(false);
}

// Exposes the accelerator handling.
class TAccelForm : public TVornaForm {
public:
  using TVornaForm::DialogChar;
};

TEST_F(FormsTest, CyrillicAcceleratorsWorkInEitherCase) {
  TAccelForm form;
  auto* button = new QPushButton(QString::fromUtf8("&\u0424\u0430\u0439\u043B"), &form); // "&Файл"
  auto* edit = new QPushButton("&Quit", &form);
  edit->move(0, 40);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  form.show();
  form.activateWindow();
  // Qt matches accelerators in the active window only, so the keys below would go unanswered
  // without this.
  QApplication::setActiveWindow(&form);
  Pump();
  ASSERT_EQ(QApplication::activeWindow(), &form);
  // Caps Lock on: the key comes as the lower-case letter while the accelerator is upper case.
  // (A button's accelerator clicks it after a short animation.)
  QTest::sendKeyEvent(QTest::Click, &form, Qt::Key(0x0444), QString::fromUtf8("\u0444"), Qt::AltModifier);
  // The click arrives after the button's animation, so the test waits for the count, for 2 seconds
  // at most.
  EXPECT_TRUE(PumpUntil([&] { return clicks == 1; }, 2000));
  QTest::sendKeyEvent(QTest::Click, &form, Qt::Key(0x0424), QString::fromUtf8("\u0424"), Qt::AltModifier);
  EXPECT_TRUE(PumpUntil([&] { return clicks == 2; }, 2000));
  // A Latin letter is not retried.
  QKeyEvent latin(QEvent::KeyPress, Qt::Key_Q, Qt::AltModifier, "q");
  // DialogChar is called directly because its return value, not a click, shows whether the key was
  // taken.
  EXPECT_FALSE(form.DialogChar(&latin));
  QKeyEvent digit(QEvent::KeyPress, Qt::Key_1, Qt::AltModifier, "1");
  EXPECT_FALSE(form.DialogChar(&digit));
}

TEST_F(FormsTest, TheDefaultButtonIsFoundAndThePointerLeftAloneOffscreen) {
  TVornaForm form;
  auto* panel = new QWidget(&form);
  auto* other = new QPushButton("Other", panel);
  auto* def = new QPushButton("Default", panel);
  def->move(100, 50);
  form.SetDefaultButton(def);
  // A default button counts only while it is visible, even though it has already been set.
  EXPECT_EQ(form.FindDefaultButton(), nullptr); // not showing
  form.show();
  Pump();
  EXPECT_EQ(form.FindDefaultButton(), def);
  (void)other;
  SetSnapToDefaultButtonEnabled(true);
  QPoint before = QCursor::pos();
  form.SnapToDefaultButton();
  EXPECT_EQ(QCursor::pos(), before);
  SetSnapToDefaultButtonEnabled(false);
}

TEST_F(FormsTest, TheIdleMonitorCountsInputButNotAMoveToTheSamePoint) {
  ASSERT_TRUE(TIdleMonitor::Installed());
  QWidget w;
  w.resize(100, 100);
  w.show();
  Pump();
  QTest::mouseMove(&w, QPoint(10, 10));
  Pump();
  uint64_t afterMove = TIdleMonitor::LastInputTime();
  EXPECT_GT(afterMove, 0u);
  QPoint at = TIdleMonitor::LastMousePos();
  // The pause lets the clock move on, so a wrongly counted event would show up as a later time.
  QThread::msleep(5);
  // The global point is the one the monitor last recorded, so this event carries no real movement.
  QMouseEvent same(QEvent::MouseMove, QPointF(10, 10), QPointF(at), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(&w, &same);
  EXPECT_EQ(TIdleMonitor::LastInputTime(), afterMove);
  QTest::keyClick(&w, Qt::Key_A);
  EXPECT_GT(TIdleMonitor::LastInputTime(), afterMove);
}

} // namespace
