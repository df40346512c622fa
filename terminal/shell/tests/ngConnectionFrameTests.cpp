// The connection frame's derived hosts, port and end point, and the profile dialog's name rule.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "controls/controls/VornaNumberEdit.h"
#include "controls/forms/ModalAnswer.h"
#include "controls/forms/VornaForms.h"
#include "platform/vcl/OffscreenHarness.h"
#include "terminal/foundation/EditionDefaults.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/shell/ngConnectionDialog.h"
#include "terminal/shell/ngConnectionFrame.h"
#include "terminal/shell/tests/ShellFixture.h"

namespace {

// Answers the modal dialogs in turn; records each question's object name and content.
struct TAnswers {
  std::vector<std::function<int(TModalQuestion&)>> Steps;
  std::vector<std::string> Asked;
  // Index of the step for the next question. Once the steps run out, questions get mrCancel, so an
  // unexpected dialog closes instead of blocking the test.
  size_t Next = 0;
  TModalAnswerHook Old;
  TAnswers() {
    // The hook captures this, so the object must stay in place while installed; the destructor
    // puts the previous hook back.
    Old = SetModalAnswerHook([this](TModalQuestion& q) {
      Asked.push_back(q.ObjectName + ": " + q.MainInstruction);
      if (Next >= Steps.size()) return int(mrCancel);
      // Next moves on before the step's body runs, so a question raised from inside a step would
      // get the following one.
      return Steps[Next++](q);
    });
  }
  ~TAnswers() { SetModalAnswerHook(Old); }
};

class ngConnectionFrame : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    UseTemporaryXdgFolders();
    InitOffscreenApplication();
  }
  // DebugMode is static and outlives a test, so it is put back to false for the next one.
  void TearDown() override { TfrmNGConnection::DebugMode = [] { return false; }; }
};

TEST_F(ngConnectionFrame, HostRuleDerivesSignOnAndNewsHosts) {
  struct Case {
    const char* host;
    bool changes;
    const char *signOn, *news;
  } cases[] = {
      {"avk.example.com", true, "kordent.example.com", "example.com"},
      {"AVK.Example.com", true, "kordent.Example.com", "Example.com"},
      {"www.beta.example.com", true, "kordent.beta.example.com", "example.com"},
      {"WWW.example.org", true, "kordent.example.org", "example.org"},
      {"avk.beta.example.com", true, "kordent.beta.example.com", "example.com"},
      {"beta.example.com", true, "kordent.beta.example.com", "example.com"},
      {"info.BETA.example.com", true, "kordent.info.BETA.example.com", "info.example.com"},
      {"x.avk.y.net", true, "kordent.x.y.net", "x.y.net"}, // the first "avk." wherever it stands
      {"10.0.0.1", false, "", ""},
      {"avk.127.0.0.1", false, "", ""}, // digits before the dot once "avk." is gone
      {"localhost", false, "", ""},
      {"avk.localhost", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    // Non-empty starting values show that a refused host leaves both outputs untouched rather than
    // clearing them.
    std::string signOn = "old-signon", news = "old-news";
    EXPECT_EQ(DeriveConnectionHosts(c.host, signOn, news), c.changes);
    EXPECT_EQ(signOn, c.changes ? c.signOn : "old-signon");
    EXPECT_EQ(news, c.changes ? c.news : "old-news");
  }
}

// Both ends of the range, 1 and 65535, are kept, and their neighbours 0 and 65536 fall back to 80,
// as does text that is no number. Blanks around a number are ignored.
TEST_F(ngConnectionFrame, PortOutsideTheRangeBecomes80) {
  struct Case {
    const char* text;
    int port;
  } cases[] = {{"443", 443}, {"1", 1}, {"65535", 65535}, {"0", 80}, {"65536", 80}, {"99999", 80},
               {"", 80},     {"abc", 80}, {"-5", 80},   {" 8080 ", 8080}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ValidConnectionPort(c.text), c.port);
  }
  // leaving the edit applies the rule, and Save never stores a port outside it
  TfrmNGConnection::DebugMode = [] { return true; };
  TNGConnection profile;
  profile.Name = "Main";
  TfrmNGConnection frame;
  frame.Load(&profile);
  frame.nePort->SetText("0");
  frame.PortExit();
  EXPECT_EQ(frame.nePort->Text(), "80");
  // PortExit is left out on purpose here: Save alone has to turn 70000 into 80.
  frame.nePort->SetText("70000");
  frame.Save(&profile);
  EXPECT_EQ(profile.Port, 80);
}

// Runs the same edits in both modes, because the derived hosts must be filled and saved even when
// their edits are hidden.
TEST_F(ngConnectionFrame, TypedHostFillsTheDerivedEditsAndLabels) {
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "debug" : "release");
    TfrmNGConnection::DebugMode = [debug] { return debug; };
    TNGConnection profile;
    profile.Name = "Main";
    profile.httpHost = "avk.old.net";
    profile.httpsHost = "kordent.old.net";
    profile.newsHost = "old.net";
    profile.Port = 8443;
    TfrmNGConnection frame;
    frame.Load(&profile);
    EXPECT_EQ(frame.lKordent->text(), "kordent.old.net");
    EXPECT_EQ(frame.nePort->Text(), "8443");
    // only debug mode edits the port and the derived hosts; otherwise they are read-only labels
    EXPECT_EQ(!frame.nePort->isHidden(), debug);
    // The frame is never shown, so isVisible would be false for its children in either mode;
    // isHidden tells what was hidden explicitly.
    EXPECT_EQ(!frame.edKordent->isHidden(), debug);
    EXPECT_EQ(!frame.lKordent->isHidden(), !debug);
    EXPECT_EQ(!frame.lNews->isHidden(), !debug);
    QTest::keyClicks(frame.edHost, "x"); // "avk.old.netx"
    frame.edHost->setText("www.beta.quotes.org");
    EXPECT_EQ(frame.edKordent->text(), "kordent.beta.quotes.org");
    EXPECT_EQ(frame.lKordent->text(), "kordent.beta.quotes.org");
    EXPECT_EQ(frame.edNews->text(), "quotes.org");
    EXPECT_EQ(frame.lNews->text(), "quotes.org");
    // a numeric address leaves them as they were
    frame.edHost->setText("192.168.1.5");
    EXPECT_EQ(frame.edKordent->text(), "kordent.beta.quotes.org");
    // An empty profile as the target proves that the checked values come from the frame. Port 8443
    // has to survive in release mode too, where its edit is hidden.
    TNGConnection saved;
    frame.Save(&saved);
    EXPECT_EQ(saved.Name, "Main");
    EXPECT_EQ(saved.httpHost, "192.168.1.5");
    EXPECT_EQ(saved.httpsHost, "kordent.beta.quotes.org");
    EXPECT_EQ(saved.newsHost, "quotes.org");
    EXPECT_EQ(saved.Port, 8443);
  }
}

TEST_F(ngConnectionFrame, EndPointFollowsTheHostOnlyForNewOrDefaultProfiles) {
  // With equal end points the checks below would pass even if the frame never switched.
  ASSERT_NE(DefEndPoint(), DefEndPointBeta()) << "the edition's two end points must differ for this test";
  // a new profile follows the host's beta state
  TNGConnection fresh;
  fresh.Name = "<new>";
  // A custom end point does not protect a new profile: the first host change replaces it.
  fresh.ZLKConnection().EndPoint = "tcp://custom:1";
  TfrmNGConnection frame;
  frame.Load(&fresh);
  EXPECT_TRUE(frame.IsNewConnection());
  frame.edHost->setText("avk.beta.example.com");
  EXPECT_EQ(frame.edEndPoint->text().toStdString(), DefEndPointBeta());
  frame.edHost->setText("avk.example.com");
  EXPECT_EQ(frame.edEndPoint->text().toStdString(), DefEndPoint());

  // an existing profile marked as using the default end point follows it too
  TNGConnection byDefault;
  byDefault.Name = "Default";
  ASSERT_TRUE(byDefault.ZLKConnection().IsEndPointByDefault());
  byDefault.ZLKConnection().EndPoint = DefEndPoint();
  // The same frame is loaded again, so Load also has to replace the new-profile state left by the
  // previous one.
  frame.Load(&byDefault);
  EXPECT_FALSE(frame.IsNewConnection());
  frame.edHost->setText("avk.beta.example.com");
  EXPECT_EQ(frame.edEndPoint->text().toStdString(), DefEndPointBeta());

  // a stored end point of its own stays put
  TNGConnection own;
  own.Name = "Own";
  IRef<IXmlDocument> doc = CreateXmlDocument("connection");
  // The end point comes in through Load, as from a stored profile, and the assert below makes sure
  // the default mark is off before the frame sees it.
  IRef<IXmlNode> node = doc->DocumentElement()->AppendElement("adapter");
  node->SetAttr("endpoint", "tcp://mine:7000");
  own.ZLKConnection().Load(node);
  ASSERT_FALSE(own.ZLKConnection().IsEndPointByDefault());
  frame.Load(&own);
  frame.edHost->setText("avk.beta.example.com");
  EXPECT_EQ(frame.edEndPoint->text(), "tcp://mine:7000");
}

TEST_F(ngConnectionFrame, NameRowShowsAndHides) {
  TfrmNGConnection frame;
  EXPECT_TRUE(frame.GetEditable());
  frame.SetEditable(false);
  EXPECT_FALSE(frame.GetEditable());
  // The name can be set and read back while the row is not editable.
  frame.SetProfileName("Alpha");
  EXPECT_EQ(frame.GetProfileName(), "Alpha");
  EXPECT_EQ(frame.edName->maxLength(), 30);
}

// Inherits the suite setup and the DebugMode reset, and gives each test the same three names at
// indexes 0 to 2. Tests keep pointers from Items, so the list has to outlive their dialogs, which
// it does as a fixture member.
class ngConnectionDialog : public ngConnectionFrame {
protected:
  void SetUp() override {
    list.Clear();
    list.Add()->Name = "Main";
    list.Add()->Name = "Backup";
    list.Add()->Name = "Test";
  }
  TNGConnections list;
};

// Three questions are expected in order: the dialog, the message about the name, and the dialog
// again. "  bACKUP " is trimmed to "bACKUP", which clashes with "Backup" when case is ignored.
TEST_F(ngConnectionDialog, DuplicateNameInOtherCaseIsRefusedAndTheDialogStays) {
  TNGConnection* edited = list.Items(2);
  TAnswers answers;
  answers.Steps = {
      [](TModalQuestion& q) {
        static_cast<TdlgNGConnection*>(q.Form)->frmConnection->edName->setText("  bACKUP ");
        return int(mrOk);
      },
      [](TModalQuestion&) { return int(mrClose); }, // the message
      [](TModalQuestion& q) {
        auto* d = static_cast<TdlgNGConnection*>(q.Form);
        EXPECT_EQ(d->frmConnection->edName->text(), "bACKUP") << "the trimmed name is written back";
        d->frmConnection->edName->setText(" Spare ");
        return int(mrOk);
      },
  };
  TdlgNGConnection dialog(nullptr, &list, edited);
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  // A fourth question would mean that "Spare" was refused too. The assert also guards the index
  // into Asked below.
  ASSERT_EQ(answers.Asked.size(), 3u);
  EXPECT_EQ(answers.Asked[1], "TTaskDialog: Profile should have a unique name");
  EXPECT_EQ(edited->Name, "Spare");
  EXPECT_EQ(list.Items(1)->Name, "Backup");
}

// The duplicate check has to leave out the edited profile itself, or changing just the case of its
// name would be impossible.
TEST_F(ngConnectionDialog, OwnNameIsKeptAndEmptyNameDisablesOk) {
  TNGConnection* edited = list.Items(0);
  TAnswers answers;
  answers.Steps = {[](TModalQuestion& q) {
    auto* d = static_cast<TdlgNGConnection*>(q.Form);
    EXPECT_EQ(d->frmConnection->edName->text(), "Main");
    d->frmConnection->edName->setText("   ");
    // Called directly so that the state of Ok matches the new text before it is checked.
    d->UpdateActions();
    EXPECT_FALSE(d->Ok->isEnabled());
    d->frmConnection->edName->setText("MAIN"); // its own name in other case is no duplicate
    d->UpdateActions();
    EXPECT_TRUE(d->Ok->isEnabled());
    return int(mrOk);
  }};
  TdlgNGConnection dialog(nullptr, &list, edited);
  // The dialog is not on screen yet; isVisibleTo tells whether the group would show once the
  // dialog does.
  EXPECT_FALSE(dialog.frmConnection->gbZLK->isVisibleTo(&dialog));
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  // A single question means that no message about the name came up.
  EXPECT_EQ(answers.Asked.size(), 1u);
  EXPECT_EQ(edited->Name, "MAIN");
}

// Edits stay in the frame's controls until the dialog is accepted, so the host typed here must not
// reach the profile.
TEST_F(ngConnectionDialog, CancelLeavesTheProfileAlone) {
  TNGConnection* edited = list.Items(1);
  edited->httpHost = "avk.example.com";
  TAnswers answers;
  answers.Steps = {[](TModalQuestion& q) {
    static_cast<TdlgNGConnection*>(q.Form)->frmConnection->edHost->setText("avk.other.net");
    return int(mrCancel);
  }};
  TdlgNGConnection dialog(nullptr, &list, edited);
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  EXPECT_EQ(edited->httpHost, "avk.example.com");
}

// Unlike the tests above, this one runs the dialog for real and clicks Ok, which covers the
// button's own path to the name check.
TEST_F(ngConnectionDialog, ClickingOkWithADuplicateKeepsTheDialogOpen) {
  TNGConnection* edited = list.Items(2);
  TdlgNGConnection dialog(nullptr, &list, edited);
  std::vector<std::string> messages;
  TModalAnswerHook old = SetModalAnswerHook([&](TModalQuestion& q) {
    if (q.ObjectName == "TTaskDialog") {
      messages.push_back(q.MainInstruction);
      return int(mrClose);
    }
    // With 0 the hook gives no answer.
    return 0; // the profile dialog itself shows
  });
  int result = -1;
  // Queued before ShowModal, which blocks; the clicks then run inside the dialog's own event loop.
  QTimer::singleShot(0, &dialog, [&] {
    dialog.frmConnection->edName->setText("main");
    // The click returns after the message has been answered by the hook, so visibility can be
    // checked right away.
    dialog.Ok->click();
    EXPECT_TRUE(dialog.isVisible()) << "refused: still open";
    dialog.frmConnection->edName->setText("Third");
    dialog.Ok->click();
  });
  result = dialog.ShowModal();
  // The hook refers to the local messages, so it has to be replaced before the test returns.
  SetModalAnswerHook(old);
  EXPECT_EQ(result, mrOk);
  // Exactly one message: "main" clashes with "Main", while "Third" is accepted.
  EXPECT_EQ(messages, std::vector<std::string>{"Profile should have a unique name"});
  EXPECT_EQ(edited->Name, "Third");
}

} // namespace
