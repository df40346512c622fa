/*
 * Drives the logon dialog offscreen through its widgets and the shared settings, with no server
 * and no modal loop. The dialog is one shared instance: it is created on request, returned again
 * by later requests and gone after FreeLogonDialog, so each test starts without one. Profile and
 * global settings outlive the dialog, so the fixture resets the stored mode, user and password
 * before a test. Tests that need other stored values set them before creating the dialog, because
 * its state is checked right after creation.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "platform/vcl/OffscreenHarness.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/ngLogonDialog.h"
#include "terminal/shell/tests/ShellFixture.h"

namespace {

class LogonDialog_ : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    UseTemporaryXdgFolders();
    InitOffscreenApplication();
    InitializeNGLogonDialog();
  }
  // The settings are process-wide, so what one test stores would otherwise be picked up by the
  // next dialog.
  void SetUp() override {
    Settings().GetProfile()->AuthMode = amAnonymous;
    Settings().GetGlobals()->LastUser.clear();
    Settings().GetGlobals()->LastPass.clear();
  }
  // Frees the shared instance even when a test stopped early, so the next Make builds a new
  // dialog.
  void TearDown() override { FreeLogonDialog(); }
  TdlgNGLogon* Make() { return NGLogonDialog(true); }
};

// The argument decides whether a missing dialog is created: false returns null when there is none,
// and true returns the existing one on a second call.
TEST_F(LogonDialog_, RegistryKeepsOneInstanceUntilFreed) {
  EXPECT_EQ(LogonDialog(false), nullptr);
  TdlgBaseLogon* first = LogonDialog(true);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(LogonDialog(true), first);
  EXPECT_NE(NGLogonDialog(false), nullptr);
  FreeLogonDialog();
  EXPECT_EQ(LogonDialog(false), nullptr);
}

// The switch needs a leading slash or dash and a following name, and its case does not matter,
// while the user's case is kept. The first switch wins: "/LOGON ann 1 /LOGON anonymous" gives user
// ann with password 1. Rejected lines leave the anonymous choice in place.
TEST_F(LogonDialog_, LogonSwitchFromTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    bool accepted, anonymous;
    std::string user, password;
  } cases[] = {
      {{"quellbar", "/logon", "anonymous"}, true, true, "", ""},
      {{"quellbar", "-nocheckupdate", "-LOGON"}, false, true, "", ""},
      {{"quellbar", "/LOGON", "bob"}, true, false, "bob", ""},
      {{"quellbar", "-Logon", "Bob", "secret", "-x"}, true, false, "Bob", "secret"},
      {{"quellbar", "", "logon", "bob"}, false, true, "", ""},
      {{"quellbar", "/LOGON", "ann", "1", "/LOGON", "anonymous"}, true, false, "ann", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    TdlgNGLogon* d = Make();
    // A leftover password shows that "/LOGON bob" empties the field when no password follows the
    // name.
    d->edPassword->setText("old");
    if (!c.accepted) d->edPassword->clear();
    EXPECT_EQ(d->UpdateFromParamStr(c.args), c.accepted);
    EXPECT_EQ(d->rbAnonymous->isChecked(), c.anonymous);
    if (!c.anonymous) {
      EXPECT_EQ(d->cbUser->currentText().toStdString(), c.user);
      EXPECT_EQ(d->edPassword->text().toStdString(), c.password);
      EXPECT_TRUE(d->cbUser->isEnabled());
    }
    FreeLogonDialog();
  }
}

TEST_F(LogonDialog_, NamedAccessNeedsAUser) {
  TdlgNGLogon* d = Make();
  EXPECT_TRUE(d->OkEnabled());
  EXPECT_FALSE(d->cbUser->isEnabled());
  d->rbManual->click();
  EXPECT_TRUE(d->cbUser->isEnabled());
  EXPECT_FALSE(d->Ok->isEnabled());
  // The mode is stored as soon as the radio button is clicked, without waiting for OK.
  EXPECT_EQ(Settings().GetProfile()->AuthMode, amManual);
  d->cbUser->setEditText("bob");
  EXPECT_TRUE(d->Ok->isEnabled());
  d->rbAnonymous->click();
  EXPECT_EQ(Settings().GetProfile()->AuthMode, amAnonymous);
}

TEST_F(LogonDialog_, PrepareTakesTheStoredChoices) {
  Settings().GetProfile()->AuthMode = amManual;
  Settings().GetGlobals()->LastUser = "carol";
  Settings().GetGlobals()->LastPass = "pw";
  TdlgNGLogon* d = Make();
  EXPECT_EQ(d->ModalResult(), mrNone);
  EXPECT_TRUE(d->rbManual->isChecked());
  EXPECT_EQ(d->cbUser->currentText().toStdString(), "carol");
  EXPECT_EQ(d->edPassword->text().toStdString(), "pw");
  EXPECT_TRUE(d->OptionsHidden());
}

TEST_F(LogonDialog_, AnonymousAutomaticIsAcceptedWithoutShowing) {
  Settings().GetProfile()->AuthMode = amAnonymousAutomatic;
  TdlgNGLogon* d = Make();
  // ModalResult is already mrOk when Make returns, and the stored mode has become plain
  // amAnonymous.
  EXPECT_EQ(d->ModalResult(), mrOk);
  EXPECT_TRUE(d->rbAnonymous->isChecked());
  EXPECT_EQ(Settings().GetProfile()->AuthMode, amAnonymous);
}

TEST_F(LogonDialog_, OptionsFoldAndUnfold) {
  TdlgNGLogon* d = Make();
  ASSERT_TRUE(d->OptionsHidden());
  EXPECT_EQ(d->OptionsImageIndex(), 0);
  EXPECT_FALSE(d->cbProfile->isVisibleTo(d));
  EXPECT_TRUE(d->lbConnectTo->isVisibleTo(d));
  // Positions are compared with these starting values, so the test does not depend on the font.
  // With a panel of 80, a dialog of height 300 must grow to 380 and the footnote move down by 80,
  // while OK stays put.
  const int height = d->height(), footnote = d->FootnoteText->y(), ok = d->Ok->y();
  const int panel = d->OptionsPanel->height();
  d->OptionsButton->click();
  EXPECT_FALSE(d->OptionsHidden());
  EXPECT_EQ(d->OptionsImageIndex(), 1);
  EXPECT_EQ(d->height(), height + panel);
  EXPECT_EQ(d->FootnoteText->y(), footnote + panel);
  EXPECT_EQ(d->Ok->y(), ok);
  EXPECT_TRUE(d->cbProfile->isVisibleTo(d));
  EXPECT_FALSE(d->lbConnectTo->isVisibleTo(d));
  EXPECT_EQ(d->OptionsButton->text().toStdString(), "Hide &Options");
  d->OptionsButton->click();
  EXPECT_EQ(d->height(), height);
  EXPECT_EQ(d->OptionsButton->text().toStdString(), "Show &Options");
}

TEST_F(LogonDialog_, ChosenProfileBecomesCurrent) {
  TNGConnections& list = Settings().GetGlobals()->Connections();
  TNGConnection* extra = list.Find("Simulator");
  // The connection list belongs to the global settings, so an entry that is already there is
  // reused instead of added twice.
  if (!extra) {
    extra = list.Add();
    extra->Name = "Simulator";
  }
  TdlgNGLogon* d = Make();
  d->InitProfileCombo();
  const int index = d->cbProfile->findText("Simulator");
  ASSERT_GE(index, 0);
  d->cbProfile->setCurrentIndex(index);
  // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the signal is
  // sent by hand.
  emit d->cbProfile->activated(index);
  EXPECT_EQ(list.Current(), extra);
  EXPECT_EQ(d->SelectedProfile(), extra);
  EXPECT_EQ(d->lbConnectTo->text().toStdString(), "Simulator");
}

} // namespace
