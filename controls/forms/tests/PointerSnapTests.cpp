// Pointer snapping moves the real pointer, which the offscreen platform cannot: the check runs in a child
// process of this test binary on the xcb platform against an Xvfb server that the test starts.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <QCursor>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "FormsTestUtil.h"
#include "controls/forms/VornaForms.h"
#include "platform/vcl/Application.h"
#include "tests/support/XvfbChild.h"

namespace {

// In the child: a modal dialog with snapping on puts the pointer on its default button's centre.
void CheckInChild() {
  InitFormsTestApp();
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  InitializeVornaForms();
  SetSnapToDefaultButtonEnabled(true);
  QCursor::setPos(5, 5);
  TVornaForm form;
  form.setGeometry(200, 150, 300, 200);
  auto* other = new QPushButton("Other", &form);
  other->setGeometry(10, 150, 80, 25);
  auto* ok = new QPushButton("OK", &form);
  ok->setGeometry(101, 150, 81, 25);
  SetButtonModalResult(ok, mrOk);
  form.SetDefaultButton(ok);
  QPoint expected, seen;
  QTimer::singleShot(0, &form, [&] {
    PumpUntil([&] { return QCursor::pos() != QPoint(5, 5); }, 5000);
    QRect r(ok->mapToGlobal(QPoint(0, 0)), ok->size());
    expected = QPoint((r.left() + r.left() + r.width()) / 2, (r.top() + r.top() + r.height()) / 2);
    seen = QCursor::pos();
    form.SetModalResult(mrOk);
  });
  EXPECT_EQ(form.ShowModal(), mrOk);
  EXPECT_EQ(seen, expected);
  EXPECT_NE(seen, QPoint(5, 5));
}

TEST(PointerSnap, AModalDialogPutsThePointerOnItsDefaultButton) {
  if (std::getenv("QUELLBAR_SNAP_CHILD")) {
    CheckInChild();
    return;
  }
  const std::string error = testfiles::RunUnderXvfb("QUELLBAR_SNAP_CHILD", "zrFormsTests", "PointerSnap.*", 30);
  EXPECT_EQ(error, "");
}

} // namespace
