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
  // Xvfb on a display number it picks itself.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t xvfb = fork();
  if (xvfb == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string display;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n')
    display += c;
  close(fds[0]);
  ASSERT_FALSE(display.empty()) << "Xvfb did not start (is the xvfb package installed?)";

  pid_t child = fork();
  if (child == 0) {
    setenv("QUELLBAR_SNAP_CHILD", "1", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("DISPLAY", (":" + display).c_str(), 1);
    execl("/proc/self/exe", "zrFormsTests", "--gtest_filter=PointerSnap.*", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  for (int i = 0; i < 300 && waitpid(child, &status, WNOHANG) == 0; ++i)
    usleep(100000);
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    ADD_FAILURE() << "the child on the X display did not finish";
  }
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the check on the X display failed";
}

} // namespace
