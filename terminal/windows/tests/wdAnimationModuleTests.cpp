/*
 * Drives spinners offscreen by calling the manager's Timer() by hand, so no test waits for real
 * time. One test has a TAnimationManager of its own. The others use the shared AnimationManager(),
 * so each stops the spinner it started before it ends, and the unique_ptrs free the objects.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <memory>

#include "platform/vcl/Graphics.h"
#include "platform/vcl/OffscreenHarness.h"
#include "terminal/windows/wdAnimationModule.h"

namespace {

// Paints one red bitmap of frames x 16 pixels, which a 16 x 16 list cuts into frames: 8 frames
// make 128 x 16 pixels and a Count() of 8.
void AddStrip(TImageList& list, int frames) {
  TBitmap b(16 * frames, 16, pf32bit);
  b.Canvas().Brush().SetColor(clRed);
  b.Canvas().FillRect(TRect{0, 0, 16 * frames, 16});
  list.Add(b);
}

// The suite's set-up runs before a fixture object exists, so the QApplication is there when the
// control member, a QWidget, is constructed.
struct Spinners : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  std::unique_ptr<TAnimationModule> module = std::make_unique<TAnimationModule>();
  QWidget control;
  void SetUp() override { control.resize(100, 60); }
};

TEST_F(Spinners, FrameCounterModulusAndSharing) {
  TImageList eight(16, 16), twelve(16, 16);
  AddStrip(eight, 8);
  AddStrip(twelve, 12);
  ASSERT_EQ(eight.Count(), 8);
  TAnimationManager m;
  QWidget a, b;
  // Declared after the manager and the widgets, the spinners are destroyed before both.
  std::unique_ptr<TOverlayedAnimation> s1(m.GetAnimationFor(&a, &eight));
  std::unique_ptr<TOverlayedAnimation> s2(m.GetAnimationFor(&b, &twelve));
  EXPECT_EQ(m.ModBase(), 96); // 8, then 8 x 12 since 8 is no multiple of 12
  std::unique_ptr<TOverlayedAnimation> s3(m.GetAnimationFor(&b, &eight));
  EXPECT_EQ(m.ModBase(), 96);
  // The counter wraps at ModBase: 97 ticks modulo 96 leave 1.
  for (int i = 0; i < 97; ++i) m.Timer();
  EXPECT_EQ(m.SpinState(), 1);
}

TEST_F(Spinners, ARunningSpinnerIsSharedAnIdleOneIsNew) {
  TAnimationManager& m = AnimationManager();
  std::unique_ptr<TOverlayedAnimation> idle(m.GetAnimationItem(&control));
  ASSERT_NE(idle, nullptr);
  std::unique_ptr<TOverlayedAnimation> other(m.GetAnimationItem(&control));
  EXPECT_NE(idle.get(), other.get()); // idle: a new one each time
  idle->StartSpinning(-1);
  EXPECT_EQ(m.GetAnimationItem(&control), idle.get());
  other.reset(); // freeing an idle spinner of the same control leaves the running one alone
  EXPECT_EQ(m.AlreadyGot(&control), idle.get());
  idle->StopSpinning(false);
  EXPECT_EQ(m.AlreadyGot(&control), nullptr);
  EXPECT_FALSE(m.TimerEnabled());
  // no images, no spinner
  module.reset();
  // Destroying the module clears the default images.
  EXPECT_EQ(DefaultSpinImages, nullptr);
  EXPECT_EQ(m.GetAnimationItem(&control), nullptr);
}

TEST_F(Spinners, TimeLimitCountsMilliseconds) {
  TAnimationManager& m = AnimationManager();
  std::unique_ptr<TOverlayedAnimation> s(m.GetAnimationItem(&control));
  s->StartSpinning(1); // one second: twenty ticks of 50 ms
  int ticks = 0;
  // The cap of 100 ends the loop even if the limit never takes effect.
  while (s->Spinning() && ticks < 100) {
    m.Timer();
    ++ticks;
  }
  EXPECT_EQ(ticks, 20);
  EXPECT_EQ(m.AlreadyGot(&control), nullptr);
  s->StartSpinning(-1); // no limit
  for (int i = 0; i < 100; ++i) m.Timer();
  EXPECT_TRUE(s->Spinning());
  s->SetTimeout(0.1); // a limit never shortens a running spinner's
  EXPECT_EQ(s->LimitMs(), 100);
  s->StopSpinning(true);
}

TEST_F(Spinners, CentredAndPaintedOnlyWhereItMeets) {
  TAnimationManager& m = AnimationManager();
  std::unique_ptr<TOverlayedAnimation> s(m.GetAnimationItem(&control));
  s->UpdateSpinningRect();
  // A 24 x 24 square in the middle of the control: (100 - 24) / 2 = 38 and (60 - 24) / 2 = 18.
  EXPECT_EQ(s->SpinRect(), (TRect{38, 18, 62, 42}));
  TBitmap canvas(100, 60, pf32bit);
  auto clear = [&] {
    canvas.Canvas().Brush().SetColor(clWhite);
    canvas.Canvas().FillRect(TRect{0, 0, 100, 60});
  };
  // Counts the pixels of the spinner's square that are no longer white; the mask leaves alpha out.
  auto painted = [&] {
    const QImage img = canvas.Image();
    int n = 0;
    for (int y = 18; y < 42; ++y)
      for (int x = 38; x < 62; ++x) n += (img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    return n;
  };
  clear();
  s->Paint(canvas.Canvas(), TRect{0, 0, 100, 60});
  EXPECT_EQ(painted(), 0) << "idle spinners draw nothing";
  s->StartSpinning(-1);
  s->Paint(canvas.Canvas(), TRect{0, 0, 100, 60});
  EXPECT_GT(painted(), 10);
  clear();
  s->Paint(canvas.Canvas(), TRect{62, 42, 90, 50}); // corners touch: closed intervals meet
  EXPECT_GT(painted(), 10);
  clear();
  // Left 63 lies one past the spinner's right edge of 62, so nothing is drawn.
  s->Paint(canvas.Canvas(), TRect{63, 0, 90, 60});
  EXPECT_EQ(painted(), 0);
  s->StopSpinning(true);
}

} // namespace
