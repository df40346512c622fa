// The user guide the build compiles (build/bin/Quellbar.chm) and the main window's help commands over it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <set>

#include "base/ChmFile.h"
#include "base/wdHtmlHelp.h"
#include "base/wdHtmlHelpWindow.h"
#include "controls/forms/ModalAnswer.h"
#include "grid/action/VekAction.Display.h"
#include "platform/rtl/RtlString.h"
#include "platform/vcl/Application.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/ngLogonDialog.h"
#include "terminal/shell/ngMainForm.h"
#include "terminal/shell/tests/ShellFixture.h"
#include "terminal/windows/wdBaseBrowseFrame.h"

namespace {

// The guide in the build tree; a test stops in SetUp when the file cannot be opened.
const std::string GuideFile = std::string(QUELLBAR_BINARY_DIR) + "/bin/Quellbar.chm";

// The help contexts of the dialogs and windows that set their own (beside the main window's actions).
const int DialogContexts[] = {20000, 20010, 20020, 20030, 20040, 20050, 20060, 20470, 20480, 20550, 20710,
                              10570, 10580, 30010, 30020};

// Gives each test the guide in two ways: opened directly as guide, to check its contents, and
// named in Application().HelpFile, so that help commands open the same file. The help file name,
// the modal hook and the help windows are shared by the process, so TearDown resets them.
class UserGuide : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Comes before the rest, so that settings are not read from the user's own folders.
    UseTemporaryXdgFolders();
    InitOffscreenApplication();
    InitializeNGLogonDialog();
    InitializeHtmlHelp();
  }
  void SetUp() override {
    guide = TChmFile::Open(GuideFile);
    ASSERT_TRUE(guide) << GuideFile << " is not built";
    Settings().GetGlobals()->AutoLogon = false;
    Application().HelpFile = GuideFile;
  }
  // The hook goes first: a test's hook may write to that test's local variables, which no longer
  // exist here.
  void TearDown() override {
    SetModalAnswerHook({});
    HtmlHelp(nullptr, {}, HH_CLOSE_ALL, 0);
    QApplication::processEvents();
    Application().HelpFile.clear();
    FreeLogonDialog();
  }
  // The topic of the one help window open, "" when none is.
  static std::string ShownTopic() {
    // Two open windows also give "", so a test has to close the help window before it checks the
    // next command.
    std::vector<THtmlHelpWindow*> open = HtmlHelpWindows();
    return open.size() == 1 && open[0]->isVisible() ? open[0]->Browser()->CurrentTopic() : std::string();
  }
  std::unique_ptr<TChmFile> guide;
};

TEST_F(UserGuide, MapsEveryHelpContextOfTheTerminalToAPageOfItsOwn) {
  EXPECT_EQ(guide->Title(), "Quellbar user guide");
  EXPECT_EQ(guide->DefaultTopic(), "/index.htm");
  // A set, so a context used by a dialog and by an action is checked once.
  std::set<int> contexts(std::begin(DialogContexts), std::end(DialogContexts));
  TfmMain main;
  // An action without the property reads as 0 and is passed over.
  for (QAction* a : main.findChildren<QAction*>())
    if (int c = a->property("HelpContext").toInt(); c > 0) contexts.insert(c);
  // DialogContexts supplies 15, so at least five others must come from the actions; finding no
  // actions fails here.
  EXPECT_GE(contexts.size(), 20u);
  for (int c : contexts) {
    SCOPED_TRACE(c);
    const std::string topic = guide->ContextTopic(uint32_t(c));
    // Ends the test at the first context without a topic; the trace above names the context.
    ASSERT_FALSE(topic.empty());
    EXPECT_TRUE(guide->Exists(topic)) << topic;
  }
}

TEST_F(UserGuide, ListsEveryPageAndLinksOnlyToItsOwnPages) {
  // Contents entries without a page are left out. The others get a leading "/", the form in which
  // the guide's topics are read.
  std::set<std::string> listed;
  for (const TChmSitemapItem& i : guide->Contents())
    if (!i.Local.empty()) listed.insert("/" + i.Local);
  std::set<std::string> indexed;
  for (const TChmSitemapItem& i : guide->Index()) indexed.insert("/" + i.Local);
  // The capture stops at a quote or "#", so "support.htm#phone" is checked as "support.htm".
  const QRegularExpression href(QStringLiteral("href=\"([^\"#]*)"));
  int pages = 0;
  for (const std::string& topic : listed) {
    SCOPED_TRACE(topic);
    std::optional<std::string> html = guide->Read(topic);
    ASSERT_TRUE(html);
    ++pages;
    EXPECT_TRUE(indexed.count(topic)) << "no index keyword leads to it";
    EXPECT_NE(html->find("<h1>"), std::string::npos);
    for (auto m = href.globalMatch(QString::fromStdString(*html)); m.hasNext();) {
      const std::string target = m.next().captured(1).toStdString();
      if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0) continue;
      // Links are resolved from the guide's root, whichever page they stand on.
      EXPECT_TRUE(guide->Exists("/" + target)) << "a link to " << target;
    }
  }
  // Without this an empty table of contents would pass, as the loop would check nothing.
  EXPECT_GE(pages, 30);
}

TEST_F(UserGuide, HelpCommandsAndF1OpenItsPages) {
  TfmMain main;
  main.show();
  QApplication::setActiveWindow(&main);
  main.Action("HelpContents")->trigger();
  EXPECT_EQ(ShownTopic(), "/index.htm");
  if (std::vector<THtmlHelpWindow*> open = HtmlHelpWindows(); !open.empty()) {
    open[0]->resize(960, 640);
    QApplication::processEvents();
    const QString artifacts = QString(QUELLBAR_BINARY_DIR) + "/test-artifacts";
    QDir().mkpath(artifacts);
    // The picture is for looking at; no check depends on it.
    open[0]->grab().save(artifacts + "/userGuide.png");
  }
  HtmlHelp(nullptr, {}, HH_CLOSE_ALL, 0);
  main.Action("HelpSupport")->trigger();
  EXPECT_EQ(ShownTopic(), "/support.htm");
  HtmlHelp(nullptr, {}, HH_CLOSE_ALL, 0);
  QApplication::processEvents();

  // F1 over a table window: its kind's page; over a control without a topic: the contents
  auto* secs = dynamic_cast<TVekBrowseAction*>(main.Action("Secs"));
  IRef<IVekContext> context = secs->CreateContext();
  auto* frame = new TfrBaseBrowse(main.centralWidget());
  frame->SetContext(context.get());
  frame->show();
  QApplication::setActiveWindow(&main);
  frame->Grid->setFocus();
  QApplication::processEvents();
  // The key press below tests the grid's topic only while the grid has the focus, so a lost focus
  // stops the test here instead of showing up as a wrong page.
  ASSERT_EQ(QApplication::focusWidget(), frame->Grid);
  QTest::keyClick(frame->Grid, Qt::Key_F1);
  EXPECT_EQ(ShownTopic(), "/securities.htm");
  HtmlHelp(nullptr, {}, HH_CLOSE_ALL, 0);
  QApplication::processEvents();
  auto* plain = new QLineEdit(main.centralWidget());
  plain->show();
  QApplication::setActiveWindow(&main);
  plain->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), plain);
  QTest::keyClick(plain, Qt::Key_F1);
  EXPECT_EQ(ShownTopic(), "/index.htm");
  // The local context reference is released before main is destroyed; deleted here, the frame goes
  // before both.
  delete frame;
}

TEST_F(UserGuide, AMissingHelpFileSaysSo) {
  const std::string missing = std::string(QUELLBAR_BINARY_DIR) + "/bin/NoSuchGuide.chm";
  // Replaces the name SetUp gave, before the main window is built.
  Application().HelpFile = missing;
  TfmMain main;
  std::vector<std::string> said;
  // Records the text and answers OK, so no message box waits for a user.
  SetModalAnswerHook([&](TModalQuestion& q) {
    said.push_back(q.MainInstruction + ": " + q.Content);
    return mrOk;
  });
  for (const char* command : {"HelpContents", "HelpSupport"}) main.Action(command)->trigger();
  main.HelpRequested();
  // Two commands and one direct HelpRequested call, with one message each.
  ASSERT_EQ(said.size(), 3u);
  // the task dialog sets the text in type (a blank after a full stop): the file's name without it
  for (const std::string& s : said)
    EXPECT_EQ(StringReplace(s, ". chm", ".chm", rfReplaceAll),
              "Help is not available: The help file " + missing + " is missing or cannot be read.");
  EXPECT_TRUE(HtmlHelpWindows().empty());
}

} // namespace
