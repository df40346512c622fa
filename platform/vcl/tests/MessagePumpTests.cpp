/*
 * Checks that window messages, timers and quit requests are served while Qt's own event loop runs.
 * Each test creates a window whose handler records what arrives, then runs the loop through
 * RunQtUntil until the expected state is reached or five seconds pass. The pump is installed once
 * for the suite, after the application exists.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <QCoreApplication>
#include <QTimer>

#include "platform/vcl/MessagePump.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/win/Messages.h"

namespace {

// Runs the Qt loop until done holds or the bound passes; true when done.
bool RunQtUntil(const std::function<bool()>& done, int limitMs = 5000) {
  QTimer poll, limit;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done()) QCoreApplication::exit(0);
  });
  QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  poll.start(5);
  limit.setSingleShot(true);
  limit.start(limitMs);
  // Skips the loop when there is nothing to wait for.
  if (done()) return true;
  QCoreApplication::exec();
  // Asks again instead of using the exit code, so a condition met just at the time limit still
  // counts.
  return done();
}

class MessagePump : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    InitOffscreenApplication();
    InstallMessagePump();
  }
};

TEST_F(MessagePump, PostsFromAWorkerReachAGuiWindow) {
  std::vector<UINT> got;
  HWND wnd = AllocateHWnd([&](TMessage& m) { got.push_back(m.Msg); });
  std::thread worker([wnd] {
    for (UINT i = 0; i < 50; ++i)
      PostMessage(wnd, WM_USER + i, 0, 0);
  });
  // Posting only queues, so the worker can finish before the loop runs. The 50 messages must then
  // arrive in the order posted.
  worker.join();
  ASSERT_TRUE(RunQtUntil([&] { return got.size() == 50; }));
  for (UINT i = 0; i < 50; ++i)
    EXPECT_EQ(got[i], WM_USER + i);
  DeallocateHWnd(wnd);
}

TEST_F(MessagePump, SendMessageFromAWorkerIsAnswered) {
  HWND wnd = AllocateHWnd([](TMessage& m) { m.Result = LRESULT(m.WParam * 2); });
  std::atomic<LRESULT> answer{0};
  std::thread worker([&] { answer = SendMessage(wnd, WM_USER, 21, 0); });
  // SendMessage blocks the worker until this thread handles the message, so the loop must run
  // before the join; the other way round both would wait for ever.
  bool ok = RunQtUntil([&] { return answer.load() != 0; });
  worker.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(answer.load(), 42);
  DeallocateHWnd(wnd);
}

TEST_F(MessagePump, TimersTickWhileQtRuns) {
  int ticks = 0;
  HWND wnd = AllocateHWnd([&](TMessage& m) {
    if (m.Msg == WM_TIMER && m.WParam == 7) ++ticks;
  });
  ASSERT_EQ(SetTimer(wnd, 7, 10), 7u);
  EXPECT_TRUE(RunQtUntil([&] { return ticks >= 3; }));
  KillTimer(wnd, 7);
  DeallocateHWnd(wnd);
}

// A handler that throws must not end the loop: the error goes to the installed function, and the
// second message is still delivered.
TEST_F(MessagePump, ErrorsGoToTheHandlerAndTheLoopGoesOn) {
  std::vector<std::string> errors;
  InstallMessagePump([&](const std::exception_ptr& e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      errors.push_back(x.what());
    }
  });
  int after = 0;
  HWND wnd = AllocateHWnd([&](TMessage& m) {
    if (m.Msg == WM_USER) throw std::runtime_error("boom");
    ++after;
  });
  PostMessage(wnd, WM_USER, 0, 0);
  PostMessage(wnd, WM_USER + 1, 0, 0);
  EXPECT_TRUE(RunQtUntil([&] { return after == 1; }));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "boom");
  // Replaces the error function, which refers to a local of this test.
  InstallMessagePump();
  DeallocateHWnd(wnd);
}

TEST_F(MessagePump, QuitEndsTheQtLoopWithItsCode) {
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
  limit.start(5000);
  // Posted before the loop starts, so the request must wait and end the loop with 5; the time
  // limit would give -1.
  PostQuitMessage(5);
  EXPECT_EQ(QCoreApplication::exec(), 5);
  EXPECT_TRUE(MessagePumpInstalled());
}

} // namespace
