/*
 * Drives the status indicator through nested progress stages, throttled steps and its status
 * texts. The fixture gives it a label, a bar and a clock that moves only when a test changes it,
 * so the redraw interval can be tested without waiting. The connection state comes from a
 * callback, and the default text shown outside the stages follows from it.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QWidget>

#include "platform/vcl/OffscreenHarness.h"
#include "terminal/shell/wdProgress.h"

namespace {

class StatusIndicator : public ::testing::Test {
protected:
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  void SetUp() override {
    form.resize(400, 40);
    label = new QLabel(&form);
    bar = new QProgressBar(&form);
    bar->setGeometry(200, 5, 150, 20);
    indicator = std::make_unique<TStatusIndicator>(&form, label, bar,
                                                   [](bool&, int& state, std::string&) { state = 2; });
    // Time stands still unless a test adds to now.
    indicator->Ticks = [this] { return now; };
    form.show();
  }
  std::string Text() const { return indicator->GetStatusText(); }
  // Declared before the indicator and so destroyed after it; the form owns the label and the bar
  // as its children.
  QWidget form;
  QLabel* label;
  QProgressBar* bar;
  std::unique_ptr<TStatusIndicator> indicator;
  uint32_t now = 1000;
};

TEST_F(StatusIndicator, NestedStagesShowTheInnerBarThenTheOuterAgain) {
  EXPECT_TRUE(bar->isHidden());
  indicator->Start("Loading", 10, icsValue);
  EXPECT_FALSE(bar->isHidden());
  EXPECT_EQ(indicator->CurrentBar(), bar);
  EXPECT_EQ(Text(), "Loading (0)");
  now += 300;
  indicator->Step(4);
  EXPECT_EQ(bar->value(), 4);
  EXPECT_EQ(Text(), "Loading (4)");
  indicator->Start("Saving", 0, icsPercent);
  QProgressBar* inner = indicator->CurrentBar();
  ASSERT_NE(inner, bar);
  EXPECT_EQ(inner->property("Tag").toInt(), -1);
  EXPECT_EQ(inner->geometry(), bar->geometry());
  EXPECT_TRUE(inner->isVisible());
  EXPECT_EQ(Text(), "Connected"); // a percent stage without a range shows the default text
  indicator->Range(200);
  now += 300;
  indicator->Step(50);
  EXPECT_EQ(Text(), "Saving 25%");
  // The QPointer turns null when the bar is deleted, so this shows that Stop deletes the inner bar
  // at once.
  QPointer<QProgressBar> gone(inner);
  indicator->Stop();
  EXPECT_TRUE(gone.isNull());
  EXPECT_EQ(indicator->StageCount(), 1);
  EXPECT_EQ(Text(), "Loading (4)");
  indicator->Stop();
  EXPECT_TRUE(bar->isHidden());
  EXPECT_EQ(Text(), "Connected");
  indicator->Stop(); // unbalanced: only the default text again
  EXPECT_EQ(Text(), "Connected");
}

TEST_F(StatusIndicator, StepsRedrawAtMostEveryUpdateRate) {
  indicator->Start("Rows", 1000, icsValue);
  // Ten steps in 100 ms are counted but not drawn. The next one, 300 ms after the start, draws
  // them all: 10 + 1 = 11.
  for (int i = 0; i < 10; ++i) {
    now += 10;
    indicator->Step(1);
  }
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(Text(), "Rows (0)");
  now += 200;
  indicator->Step(1);
  EXPECT_EQ(bar->value(), 11);
  EXPECT_EQ(Text(), "Rows (11)");
  // the tick count wraps
  now = 0xFFFFFFF0u;
  indicator->Step(1);
  // Unsigned subtraction carries over the wrap: 0x100 - 0xFFFFFFF0 is 0x110, or 272 ms, enough for
  // a redraw.
  now = 0x100u;
  indicator->Step(1);
  EXPECT_EQ(bar->value(), 13);
}

TEST_F(StatusIndicator, StatusTexts) {
  // A given text wins over the state. State -1 shows the callback's own text, and an unknown state
  // shows nothing.
  struct Case {
    std::string given;
    int state;
    std::string stateText;
    std::string shown;
  } cases[] = {{"Ready", 2, "", "Ready"},
               {"", 0, "", "Disconnected"},
               {"", 1, "", "Connecting..."},
               {"", 3, "", "Disconnecting..."},
               {"", -1, "Own text", "Own text"},
               {"", 7, "ignored", ""}};
  for (const Case& c : cases) {
    indicator->OnGetDataSourceState = [&](bool&, int& state, std::string& text) {
      state = c.state;
      text = c.stateText;
    };
    indicator->SetStatusText(c.given);
    EXPECT_EQ(Text(), c.shown) << c.given << c.state;
  }
}

} // namespace
