// The combo edit: button placement, its enabled state, pressing, leaving and re-entering, and the keys
// that insert nothing.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "grid/GridControls.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/vcl/SystemMetrics.h"

namespace {

// Opening and closing just count the call and flip the dropped state, so the tests follow the
// edit's own logic without a real list.
class TTestCombo : public TCustomVornaComboEdit {
public:
  bool Available = true;
  int Drops = 0, Closes = 0;
  bool ListAvailable() override { return Available; }
  void DropDown() override {
    ++Drops;
    SetDropped(true);
  }
  void CloseUp(bool) override {
    ++Closes;
    SetDropped(false);
  }
};

struct ComboFixture : ::testing::Test {
  // Runs before the fixture object is built: combo is a widget member and needs the application to
  // exist first.
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  TTestCombo combo;
  void SetUp() override {
    combo.resize(150, 22);
    combo.show();
    QApplication::processEvents();
  }
};

TEST_F(ComboFixture, ButtonStandsLeftForRightToLeft) {
  const int bw = GetSystemMetrics(SM_CXVSCROLL);
  // The button overhangs the edit by a pixel at the top, bottom and right: height 24 is 22 + 2,
  // and with a bw of 17 it starts at 134 and ends at 151, one past the width of 150.
  EXPECT_EQ(combo.Button()->geometry(), QRect(150 - bw + 1, -1, bw, 24));
  EXPECT_EQ(combo.textMargins().right(), bw);
  combo.setLayoutDirection(Qt::RightToLeft);
  QApplication::processEvents();
  // Mirrored, it starts at -1 and is one pixel wider, so it ends exactly at bw, where the edit
  // rectangle begins.
  EXPECT_EQ(combo.Button()->geometry(), QRect(-1, -1, bw + 1, 24));
  EXPECT_EQ(combo.CalcEditRect(), (TRect{bw, 0, 150, 22}));
}

TEST_F(ComboFixture, ButtonEnabledOnlyWithAList) {
  EXPECT_TRUE(combo.Button()->isEnabled());
  combo.Available = false;
  combo.setText("x"); // every text change updates the button
  EXPECT_FALSE(combo.Button()->isEnabled());
  // A plain flag, so setting it updates nothing. The button was switched off above, and the last
  // check holds only if an enabled change makes the combo ask ListAvailable again.
  combo.Available = true;
  combo.setEnabled(false);
  EXPECT_FALSE(combo.Button()->isEnabled());
  combo.setEnabled(true);
  EXPECT_TRUE(combo.Button()->isEnabled());
}

TEST_F(ComboFixture, PressLeaveAndReenter) {
  TVornaComboButton* b = combo.Button();
  const QPoint mid(b->width() / 2, b->height() / 2);
  QTest::mousePress(b, Qt::LeftButton, {}, mid);
  EXPECT_TRUE(b->IsPressed());
  // A move event has no button of its own; the held left button goes in the buttons argument,
  // which marks this as a drag out of the pressed button.
  QMouseEvent out(QEvent::MouseMove, QPointF(-20, mid.y()), b->mapToGlobal(QPointF(-20, mid.y())), Qt::NoButton,
                  Qt::LeftButton, {});
  QApplication::sendEvent(b, &out);
  EXPECT_FALSE(b->IsPressed());
  QMouseEvent back(QEvent::MouseMove, QPointF(mid), b->mapToGlobal(QPointF(mid)), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(b, &back);
  EXPECT_TRUE(b->IsPressed());
  QTest::mouseRelease(b, Qt::LeftButton, {}, mid);
  EXPECT_FALSE(b->IsPressed());
  EXPECT_EQ(combo.Drops, 1);
  EXPECT_TRUE(combo.IsDropped());
  // The list is open by now, so the same click that would open it has to close it.
  combo.ButtonClicked();
  EXPECT_EQ(combo.Closes, 1);
}

TEST_F(ComboFixture, KeysThatInsertNothingAndAltArrows) {
  combo.setFocus();
  combo.setText("ab");
  combo.setCursorPosition(2);
  QTest::keyClick(&combo, Qt::Key_Return, Qt::ControlModifier);
  QTest::keyClick(&combo, Qt::Key_Return);
  EXPECT_EQ(combo.text(), "ab");
  QTest::keyClick(&combo, Qt::Key_Down, Qt::AltModifier);
  EXPECT_TRUE(combo.IsDropped());
  QTest::keyClick(&combo, Qt::Key_Up, Qt::AltModifier);
  EXPECT_FALSE(combo.IsDropped());
  EXPECT_EQ(combo.Drops, 1);
  EXPECT_EQ(combo.Closes, 1);
}

TEST_F(ComboFixture, FocusLossClosesWithoutAccepting) {
  QWidget other;
  other.show();
  combo.activateWindow();
  combo.setFocus();
  combo.DropDown();
  // Sent by hand, the event reaches the combo's handler without depending on the window system to
  // move the focus.
  QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
  QApplication::sendEvent(&combo, &out);
  EXPECT_FALSE(combo.IsDropped());
  EXPECT_FALSE(combo.IsFocused());
}

} // namespace
