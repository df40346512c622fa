// The program's answers to the settings files' questions (InstallSettingsHooks): what a user sees
// when a file was set aside and when a save fails.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QWidget>

#include "controls/forms/ModalAnswer.h"
#include "controls/forms/VornaForms.h"
#include "controls/taskdialogs/TaskDialogs.h"
#include "platform/vcl/OffscreenHarness.h"
#include "terminal/foundation/wdSettings.h"

namespace {

// Installs the program's hooks for each test and answers modal questions itself, so no dialog
// waits for a user. Asked collects the questions in order, and Answer is the result handed back
// for them.
class SettingsHooksOfTheProgram : public ::testing::Test {
protected:
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  void SetUp() override {
    // The hooks are global, so they are kept before InstallSettingsHooks replaces them and are put
    // back in TearDown.
    Saved = SettingsHooks();
    InitializeVornaForms();
    InitializeTaskDialogs();
    InstallSettingsHooks();
    // The lambda holds this fixture's address, so the old hook must be back before the fixture is
    // destroyed.
    Old = SetModalAnswerHook([this](TModalQuestion& q) {
      Asked.push_back(q);
      // Only the first question is drawn, as the picture is named after the test and a second one
      // would overwrite it. Events are processed between show and grab so that the form can be
      // laid out and painted.
      if (q.Form && Asked.size() == 1) {
        q.Form->show();
        QCoreApplication::processEvents();
        QDir().mkpath(QUELLBAR_BINARY_DIR "/test-artifacts");
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        q.Form->grab().toImage().save(
            QString::fromStdString(std::string(QUELLBAR_BINARY_DIR "/test-artifacts/SettingsHooks.") + name + ".png"));
      }
      return Answer;
    });
  }
  void TearDown() override {
    SetModalAnswerHook(Old);
    SettingsHooks() = Saved;
  }
  TSettingsHooks Saved;
  TModalAnswerHook Old;
  // After a test step, use the texts and buttons of these copies rather than Form, which belongs
  // to the dialog that asked.
  std::vector<TModalQuestion> Asked;
  int Answer = mrClose;
};

TEST_F(SettingsHooksOfTheProgram, FilesSetAsideAreNamedOnceEachFromTheEventLoop) {
  const std::string folder = "/home/u/.config/VORNA/Quellbar";
  SettingsHooks().FileSetAside(folder + "/layout.xml", folder + "/layout.xml.bak",
                               "Error in XML " + folder + "/layout.xml, line 3: Elements nested deeper than 256 levels");
  // config.xml is read twice when it is damaged: told once
  SettingsHooks().FileSetAside(folder + "/config.xml", folder + "/config.xml.bak", "bad");
  SettingsHooks().FileSetAside(folder + "/config.xml", folder + "/config.xml.bak", "bad");
  EXPECT_TRUE(Asked.empty()) << "a dialog opened inside the load";
  // The calls above merely queue the notices; this turn of the event loop shows them. Three calls
  // lead to two questions because the config.xml pair is merged.
  QCoreApplication::processEvents();
  ASSERT_EQ(Asked.size(), 2u);
  EXPECT_EQ(Asked[0].MainInstruction,
            "The settings file “layout.xml” could not be read and was set aside as “layout.xml.bak”");
  // quoted, so that the dialog's typography leaves the folder as it is
  EXPECT_NE(Asked[0].Content.find("“" + folder + "”"), std::string::npos) << Asked[0].Content;
  EXPECT_NE(Asked[0].Content.find("nested deeper than 256 levels"), std::string::npos) << Asked[0].Content;
  EXPECT_EQ(Asked[0].Buttons, std::vector<int>{mrClose});
  EXPECT_EQ(Asked[1].MainInstruction,
            "The settings file “config.xml” could not be read and was set aside as “config.xml.bak”");
  // A further turn shows that the repeated notice was dropped and not just delayed.
  QCoreApplication::processEvents();
  EXPECT_EQ(Asked.size(), 2u);
}

TEST_F(SettingsHooksOfTheProgram, AFailedSaveAsksRetryOrCloseUntilTheManagerIsFreed) {
  Answer = mrRetry;
  // Unlike the notices, this question is asked inside the call, since the caller needs the answer
  // at once: the mrRetry set above comes straight back.
  EXPECT_EQ(SettingsHooks().AskSaveFailure("Error saving application settings into file", "Cannot create file"), mrRetry);
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0].MainInstruction, "Error saving application settings into file");
  EXPECT_EQ(Asked[0].Content, "Cannot create file");
  EXPECT_EQ(Asked[0].Buttons, (std::vector<int>{mrRetry, mrClose}));
  EXPECT_FALSE(SettingsHooks().ApplicationTerminated());
}

} // namespace
