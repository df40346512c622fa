// The event hook, the bordered control, the focus monitor and the activity of active controls.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include "TestHelpers.h"
#include "controls/controls/ActiveControl.h"
#include "controls/controls/BorderControl.h"
#include "controls/controls/WndProcHook.h"

namespace {

class Counter : public QWidget {
public:
  int presses = 0;

protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class GuiTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  void TearDown() override { Pump(); }
};

void Press(QWidget* w) {
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(1, 1));
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(1, 1));
}

TEST_F(GuiTest, HookSeesAndSwallows) {
  Counter target;
  TWndProcHook hook;
  std::vector<QEvent::Type> seen;
  bool swallow = true;
  // The hook sees other events of the target too, so only presses are logged. swallow is captured
  // by reference: changing it later changes what the next press meets.
  hook.OnHook = [&](QWidget* sender, QEvent* e, bool& handled) {
    EXPECT_EQ(sender, &target);
    if (e->type() == QEvent::MouseButtonPress) {
      seen.push_back(e->type());
      handled = swallow;
    }
  };
  hook.SetTarget(&target);
  Press(&target);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(target.presses, 0); // handled: the target never saw it
  swallow = false;
  Press(&target);
  EXPECT_EQ(target.presses, 1);
  hook.SetTarget(nullptr); // unhooked: the filter is gone
  Press(&target);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(target.presses, 2);
}

TEST_F(GuiTest, EitherSideFreedFirst) {
  auto* target = new Counter;
  {
    TWndProcHook hook;
    hook.OnHook = [](QWidget*, QEvent*, bool& h) { h = true; };
    hook.SetTarget(target);
    // The hook still points at the target here; it must forget it on its own, so that its
    // destructor has nothing stale to unhook.
    delete target;
    EXPECT_EQ(hook.Target(), nullptr);
    EXPECT_FALSE(hook.Hooked());
  }
  Counter kept;
  {
    TWndProcHook hook;
    hook.OnHook = [](QWidget*, QEvent*, bool& h) { h = true; };
    hook.SetTarget(&kept);
  }
  // Had the filter outlived its hook, h = true would still swallow this press and the count would
  // stay 0.
  Press(&kept);
  EXPECT_EQ(kept.presses, 1);
  TWndProcHook designing;
  designing.SetDesigning(true);
  designing.OnHook = [](QWidget*, QEvent*, bool& h) { h = true; };
  designing.SetTarget(&kept);
  EXPECT_EQ(designing.Target(), &kept);
  Press(&kept);
  EXPECT_EQ(kept.presses, 2); // remembered, never hooked
}

TEST_F(GuiTest, BorderMarginsAndPixels) {
  // Outer is the pixel at (0, 0), Inner the one at (1, 1). The 3D border is two rings of one
  // pixel, so both lie on the border; the flat one is a single ring, so (1, 1) is window already.
  struct Case {
    TBorderStyle Style;
    bool Ctl3D;
    int Margin;
    TColor Outer, Inner;
  } cases[] = {{TBorderStyle::bsSingle, true, 2, clBtnShadow, cl3DDkShadow},
               {TBorderStyle::bsSingle, false, 1, clWindowFrame, clWindow},
               {TBorderStyle::bsNone, true, 0, clWindow, clWindow}};
  for (auto& c : cases) {
    TCustomBorderedControl w;
    w.resize(40, 30);
    w.SetCtl3D(c.Ctl3D);
    w.SetBorderStyle(c.Style);
    EXPECT_EQ(w.contentsMargins(), QMargins(c.Margin, c.Margin, c.Margin, c.Margin));
    QImage img = w.grab().toImage();
    EXPECT_EQ(PixelAt(img, 0, 0), ColorToRGB(c.Outer));
    EXPECT_EQ(PixelAt(img, 1, 1), ColorToRGB(c.Inner));
    EXPECT_EQ(PixelAt(img, 20, 15), ColorToRGB(clWindow));
  }
  TCustomBorderedControl w;
  int n = w.RecreateCount();
  w.SetBorderStyle(TBorderStyle::bsSingle); // the same value: not recreated
  EXPECT_EQ(w.RecreateCount(), n);
  w.SetCtl3D(false);
  EXPECT_EQ(w.RecreateCount(), n + 1);
}

class Panel : public TCustomActiveControl {
public:
  using TCustomActiveControl::TCustomActiveControl;
  std::vector<TActivity> log;
  int activates = 0, deactivates = 0;

protected:
  void ActiveChanged() override {
    log.push_back(Activity());
    TCustomActiveControl::ActiveChanged();
  }
  void Activated() override { ++activates; }
  void Deactivated() override { ++deactivates; }
};

// A window whose sibling covers all of it, with the panel lowered beneath. Point (150, 100) lies
// in both and clear of the edits, so childAt can return the panel only after activation has raised
// it.
struct Form {
  QWidget window;
  Panel* panel;
  QWidget* sibling;
  QLineEdit *edit1, *edit2;
  explicit Form(int x) {
    window.setGeometry(x, 0, 300, 200);
    sibling = new QWidget(&window);
    sibling->setGeometry(0, 0, 300, 200);
    panel = new Panel(&window);
    panel->setGeometry(10, 10, 200, 150);
    panel->setFocusPolicy(Qt::ClickFocus);
    edit1 = new QLineEdit(panel);
    edit1->setGeometry(10, 10, 80, 20);
    edit2 = new QLineEdit(panel);
    edit2->setGeometry(10, 40, 80, 20);
    panel->lower();
    window.show();
  }
};

TEST_F(GuiTest, ActivityAcrossTwoForms) {
  EXPECT_FALSE(TFocusMonitor::Exists());
  {
    Form a(0), b(400);
    EXPECT_TRUE(TFocusMonitor::Exists());
    Activate(a.window);
    // Everything below depends on the window really being active, so the test stops here if it is
    // not.
    ASSERT_EQ(QApplication::activeWindow(), &a.window);
    a.edit1->setFocus();
    Pump();
    EXPECT_EQ(a.panel->Activity(), acComplete);
    b.edit2->setFocus(); // b's focus widget, b not active: Qt reports no focus change
    Pump();
    Activate(b.window);
    EXPECT_EQ(b.panel->Activity(), acComplete);
    EXPECT_EQ(b.panel->Activator()->Selected(), b.edit2);
    EXPECT_EQ(a.panel->Activity(), acSelected); // focus inside, its form not active
    // acComplete brought the panel in front of its sibling
    EXPECT_EQ(b.window.childAt(150, 100), b.panel);
    // Earlier steps may have counted deactivations, so only the difference is checked.
    int before = a.panel->deactivates;
    Activate(a.window);
    EXPECT_EQ(a.panel->Activity(), acComplete);
    EXPECT_EQ(b.panel->Activity(), acSelected);
    // The form stays active and the focus leaves the panel, hence acInactive where switching forms
    // gave acSelected.
    a.sibling->setFocus();
    Pump();
    EXPECT_EQ(a.panel->Activity(), acInactive);
    EXPECT_EQ(a.panel->deactivates, before + 1);
  }
  Pump();
  EXPECT_FALSE(TFocusMonitor::Exists()); // the last listener went
}

TEST_F(GuiTest, FocusGoesBackToTheRememberedChildThenTheLastTabStop) {
  Form f(0);
  Activate(f.window);
  f.edit1->setFocus();
  Pump();
  f.sibling->setFocus();
  Pump();
  // The point is right of both edits, which end at x = 90, so the click lands on the panel itself.
  // The panel then hands the focus on: to the child remembered, else to the last tab-stop child,
  // else it keeps it.
  QTest::mouseClick(f.panel, Qt::LeftButton, {}, QPoint(150, 120)); // empty surface
  Pump();
  EXPECT_EQ(QApplication::focusWidget(), f.edit1);
  delete f.edit1; // freed: nothing dangles
  f.edit1 = nullptr;
  EXPECT_EQ(f.panel->Activator()->Selected(), nullptr);
  f.sibling->setFocus();
  QTest::mouseClick(f.panel, Qt::LeftButton, {}, QPoint(150, 120));
  Pump();
  EXPECT_EQ(QApplication::focusWidget(), f.edit2); // the last tab-stop child
  delete f.edit2;
  f.sibling->setFocus();
  QTest::mouseClick(f.panel, Qt::LeftButton, {}, QPoint(150, 120));
  Pump();
  EXPECT_EQ(QApplication::focusWidget(), f.panel); // the control itself
}

TEST_F(GuiTest, MonitorHandsOverWeakReferences) {
  struct Listener : IFocusListener {
    std::vector<std::pair<QWidget*, QWidget*>> calls;
    void FocusChanged(QWidget* g, QWidget* l) override { calls.push_back({g, l}); }
  } listener;
  QWidget win;
  auto* e1 = new QLineEdit(&win);
  auto* e2 = new QLineEdit(&win);
  win.show();
  Activate(win);
  e1->setFocus();
  Pump();
  // Registered after e1's focus has been handled, so the first recorded call is the move from e1
  // to e2.
  TFocusMonitor::RegisterFocusListener(&listener);
  e2->setFocus();
  delete e1; // destroyed before the posted message is handled
  Pump();
  // The listener is a local, so it must be withdrawn before it goes; it is also the last one,
  // which ends the monitor.
  TFocusMonitor::WithdrawFocusListener(&listener);
  ASSERT_FALSE(listener.calls.empty());
  EXPECT_EQ(listener.calls[0].first, e2);
  EXPECT_EQ(listener.calls[0].second, nullptr); // reads as nil
  EXPECT_FALSE(TFocusMonitor::Exists());
}

} // namespace

namespace {

class RegionLog : public TCustomBorderedControl {
public:
  QRegion painted;

protected:
  void paintEvent(QPaintEvent* e) override {
    // Adds up the regions, as one invalidation may reach the widget in several paint events.
    painted += e->region();
    TCustomBorderedControl::paintEvent(e);
  }
};

TEST_F(GuiTest, InvalidateFrameRepaintsOnlyTheStrips) {
  RegionLog w;
  w.resize(60, 40);
  w.show();
  Pump();
  // Forgets the full paint from show, which would hide what the next call repaints.
  w.painted = QRegion();
  w.InvalidateFrame();
  Pump();
  // The inner 56 by 36 at (2, 2) is left out, so a frame two pixels wide remains, the margin of
  // the default border.
  EXPECT_EQ(w.painted, QRegion(0, 0, 60, 40).subtracted(QRegion(2, 2, 56, 36)));
  w.painted = QRegion();
  w.InvalidateFrame(Rect(0, 0, 10, 40)); // the left part: the left strip and the strips' ends
  Pump();
  // Removed are columns 2 to 9 of rows 2 to 37: what stays is the left strip and ten columns of
  // the top and bottom strips.
  EXPECT_EQ(w.painted, QRegion(0, 0, 10, 40).subtracted(QRegion(2, 2, 8, 36)));
}

} // namespace
