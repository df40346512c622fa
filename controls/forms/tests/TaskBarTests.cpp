/*
 * Checks how TTaskBarButton hands progress, overlays and flashing on to a shell object and an
 * alert callback. The tests build the button by hand and compare its return values with what a
 * recording shell or a counter received. The window it works on comes from the application's main
 * form or from SetWindow, so the fixture clears the main form before and after each test.
 */
#include <gtest/gtest.h>

#include "FormsTestUtil.h"
#include "controls/forms/Vorna.TaskBar.h"
#include "platform/vcl/Application.h"

namespace {

struct TRecordingShell : ITaskBarShell {
  std::vector<int> States;
  std::vector<std::pair<uint64_t, uint64_t>> Values;
  std::vector<std::string> Overlays;
  void SetProgressState(QWidget*, int flag) override { States.push_back(flag); }
  void SetProgressValue(QWidget*, uint64_t c, uint64_t t) override { Values.push_back({c, t}); }
  void SetOverlayIcon(QWidget*, const QIcon&, const std::string& d) override { Overlays.push_back(d); }
};

class TaskBarTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitFormsTestApp();
    Application().SetMainForm(nullptr);
  }
  void TearDown() override { Application().SetMainForm(nullptr); }
};

TEST_F(TaskBarTest, WithoutAWindowEveryOperationFails) {
  auto shell = std::make_shared<TRecordingShell>();
  IRef<ITaskBarButton> b(new TTaskBarButton(shell));
  EXPECT_EQ(b->GetWindow(), nullptr);
  EXPECT_FALSE(b->SetProgressState(tbpsNormal));
  EXPECT_FALSE(b->SetProgressValue(1, 2));
  EXPECT_FALSE(b->SetOverlayIcon(QIcon(), "x"));
  EXPECT_TRUE(shell->States.empty());
}

TEST_F(TaskBarTest, ProgressStateIsPassedOnOnlyWhenItChanges) {
  QWidget main;
  Application().SetMainForm(&main);
  auto shell = std::make_shared<TRecordingShell>();
  IRef<ITaskBarButton> b(new TTaskBarButton(shell));
  EXPECT_EQ(b->GetWindow(), &main);
  EXPECT_TRUE(b->SetProgressState(tbpsNormal));
  EXPECT_TRUE(b->SetProgressState(tbpsNormal));
  EXPECT_TRUE(b->SetProgressState(tbpsPaused));
  EXPECT_TRUE(b->SetProgressState(tbpsNone));
  // Four calls leave three records: the second tbpsNormal equals the state already held, so it
  // succeeds without reaching the shell.
  EXPECT_EQ(shell->States, (std::vector<int>{2, 8, 0}));
  EXPECT_EQ(b->GetProgressState(), tbpsNone);
  // Both numbers exceed 2147483647, so a signed 32-bit step on the way to the shell would spoil
  // them.
  EXPECT_TRUE(b->SetProgressValue(4000000000u, 4294967295u));
  ASSERT_EQ(shell->Values.size(), 1u);
  EXPECT_EQ(shell->Values[0], (std::pair<uint64_t, uint64_t>{4000000000u, 4294967295u}));
  EXPECT_TRUE(b->SetOverlayIcon(QIcon(), "3 signals"));
  EXPECT_EQ(shell->Overlays, std::vector<std::string>{"3 signals"});
}

TEST_F(TaskBarTest, WithoutAShellProgressAndOverlayDoNothingButSucceed) {
  QWidget main;
  IRef<ITaskBarButton> b(new TTaskBarButton(nullptr));
  b->SetWindow(&main);
  EXPECT_TRUE(b->SetProgressState(tbpsError));
  // With no shell the call returns true but the new state is not kept, so tbpsNone is still read
  // back.
  EXPECT_EQ(b->GetProgressState(), tbpsNone);
  EXPECT_TRUE(b->SetProgressValue(1, 2));
  EXPECT_TRUE(b->SetOverlayIcon(QIcon(), "x"));
}

TEST_F(TaskBarTest, FlashersAreKeptOnceAndFlashingFollowsThem) {
  QWidget main;
  Application().SetMainForm(&main);
  int alerts = 0;
  auto* raw = new TTaskBarButton(nullptr, [&](QWidget* w) {
    EXPECT_EQ(w, &main);
    ++alerts;
  });
  IRef<ITaskBarButton> b(raw);
  // Only the addresses are used, as keys for the flashers, so the values are never set.
  int a, c;
  b->SetFlasher(&a, true); // ignored while disabled
  EXPECT_EQ(raw->FlasherCount(), 0);
  b->SetFlashEnabled(true);
  b->SetFlasher(&a, true);
  b->SetFlasher(&a, true);
  b->SetFlasher(&c, false); // never added
  EXPECT_EQ(raw->FlasherCount(), 1);
  b->UpdateFlashing();
  b->UpdateFlashing(); // renewed on every call
  EXPECT_EQ(alerts, 2);
  EXPECT_TRUE(raw->Flashing());
  b->SetFlasher(&a, false);
  b->UpdateFlashing();
  // An empty flasher list raises no alert, so the count stays at 2 and flashing stops.
  EXPECT_EQ(alerts, 2);
  EXPECT_FALSE(raw->Flashing());
  b->SetFlasher(&a, true);
  b->SetFlasher(&c, true);
  // Disabling drops the two flashers just added, so the next update has nothing to flash for.
  b->SetFlashEnabled(false);
  EXPECT_EQ(raw->FlasherCount(), 0);
  b->UpdateFlashing();
  EXPECT_FALSE(raw->Flashing());
  EXPECT_EQ(alerts, 2);
}

} // namespace
