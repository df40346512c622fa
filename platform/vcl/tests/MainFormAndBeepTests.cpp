// The main-form slot and the beep hook.
#include <gtest/gtest.h>

#include <memory>

#include <QWidget>

#include "platform/vcl/MainForm.h"
#include "platform/vcl/MessageBeep.h"
#include "platform/vcl/OffscreenHarness.h"

namespace {

TEST(MainFormSlot, WeakAndSettable) {
  InitOffscreenApplication();
  EXPECT_EQ(MainForm(), nullptr);
  auto form = std::make_unique<QWidget>();
  SetMainForm(form.get());
  EXPECT_EQ(MainForm(), form.get());
  // The slot does not own the form, and it must turn null on its own rather than keep a dangling
  // pointer.
  form.reset();
  EXPECT_EQ(MainForm(), nullptr) << "a destroyed main form is forgotten";
  SetMainForm(nullptr);
}

TEST(MessageBeepHook, CountsAndRestores) {
  InitOffscreenApplication();
  int beeps = 0;
  // Starts at a value that neither call passes, so the later check proves the hook received the
  // kind.
  unsigned kind = 99;
  SetMessageBeepHook([&](unsigned t) { ++beeps, kind = t; });
  EXPECT_TRUE(MessageBeep(MB_OK));
  // Without an argument the kind is MB_OK.
  EXPECT_TRUE(MessageBeep());
  EXPECT_EQ(beeps, 2);
  EXPECT_EQ(kind, MB_OK);
  // An empty hook removes the test's own, which captures locals; the count then stays at 2.
  SetMessageBeepHook({});
  EXPECT_TRUE(MessageBeep()) << "the system's beep again";
  EXPECT_EQ(beeps, 2);
}

} // namespace
