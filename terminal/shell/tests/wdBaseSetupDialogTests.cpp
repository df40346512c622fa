// The options dialog: pages, limits, profiles edited in a copy, what OK writes and what Cancel leaves,
// and the main window's Options command. Screenshot: build/test-artifacts/optionsDialog.png (Xvfb).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "base/wdColorBoxFrame.h"
#include "controls/controls/VornaNumberEdit.h"
#include "controls/forms/ModalAnswer.h"
#include "controls/forms/VornaForms.h"
#include "grid/VornaGridStyle.h"
#include "platform/vcl/OffscreenHarness.h"
#include "terminal/foundation/EditionDefaults.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/ngConnectionDialog.h"
#include "terminal/shell/ngConnectionFrame.h"
#include "terminal/shell/tests/ShellFixture.h"
#include "terminal/shell/wdBaseMainForm.h"
#include "terminal/shell/wdBaseSetupDialog.h"
#include "terminal/shell/wdKeyMapEdit.h"
#include "terminal/shell/wdKeyMapEditor.h"
#include "tests/support/XvfbChild.h"

namespace {

std::string ReadAll(const std::string& path) {
  // Binary mode keeps line ends as they are, so texts compare byte for byte. A file that cannot be
  // opened gives an empty string, which is why existence is checked separately where it matters.
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

// A file's existence, text and modification time together. The time is included so that rewriting
// a file with the very same text still counts as a change.
struct TFileState {
  bool Exists = false;
  std::string Text;
  timespec Modified{};
  bool operator==(const TFileState& o) const {
    return Exists == o.Exists && Text == o.Text && Modified.tv_sec == o.Modified.tv_sec &&
           Modified.tv_nsec == o.Modified.tv_nsec;
  }
};

TFileState StateOf(const std::string& path) {
  TFileState s;
  struct stat st{};
  // A missing file gives the default state, so two missing files compare equal; callers that need
  // the file assert Exists.
  if (stat(path.c_str(), &st) != 0) return s;
  s.Exists = true;
  s.Text = ReadAll(path);
  s.Modified = st.st_mtim;
  return s;
}

// The shown tabs' captions, in order.
std::vector<std::string> ShownPages(TdlgBaseSetup& d) {
  std::vector<std::string> pages;
  // Goes through all tabs and asks the tab bar, because a hidden page stays in the widget and is
  // still counted.
  for (int i = 0; i < d.PageControl->count(); ++i)
    if (d.PageControl->tabBar()->isTabVisible(i)) pages.push_back(d.PageControl->tabText(i).toStdString());
  return pages;
}

std::vector<std::string> ListRows(QListWidget* list) {
  std::vector<std::string> rows;
  for (int i = 0; i < list->count(); ++i) rows.push_back(list->item(i)->text().toStdString());
  return rows;
}

// Types into a number edit as the user does (its change handler runs on each key).
void TypeNumber(TVornaNumberEdit* e, const char* text) {
  e->setFocus();
  e->selectAll();
  // Deletes the selected text with a key of its own, so the edit passes through the empty state
  // before the first digit, as it does for a user.
  QTest::keyClick(e, Qt::Key_Delete);
  QTest::keyClicks(e, text);
}


// A menu bar with two commands and the key map manager over it: what the hot-key page edits.
struct TKeyMenu {
  QMainWindow Window;
  QMenuBar* Bar;
  QAction *Open, *Save;
  // Declared after the window, so it is destroyed before the menu bar it was given.
  TKeyMapManager Manager;
  TKeyMenu() {
    Bar = Window.menuBar();
    QMenu* file = Bar->addMenu("File");
    Open = Add(file, "Open", "&Open...", "Ctrl+O");
    Save = Add(file, "Save", "&Save", "Ctrl+S");
    // Called once both commands are in the menu with their shortcuts, so the manager finds them
    // complete.
    Manager.SetMainMenu(Bar);
  }
  QAction* Add(QMenu* menu, const char* name, const char* caption, const char* keys) {
    // Owned by the window; the menu only lists it, so it goes when Window does.
    auto* a = new QAction(QString::fromUtf8(caption), &Window);
    a->setObjectName(name);
    SetActionShortCut(a, TextToShortCut(keys));
    menu->addAction(a);
    return a;
  }
  // Gives Save the hot key Ctrl+O in the dialog's editor (a conflict with Open once assigned).
  static void AssignConflict(TdlgBaseSetup& d) {
    auto* editor = dynamic_cast<TfrKeyMapEditor*>(d.KeyMapEditor()->Widget());
    // A fatal check in a helper leaves just the helper, not the calling test; callers therefore
    // check the result themselves.
    ASSERT_TRUE(editor);
    // The group must be chosen before looking for the node, since "Save" belongs to the "File"
    // commands.
    editor->cbCommands->setCurrentText("File");
    QTreeWidgetItem* node = editor->FindNode("Save");
    ASSERT_TRUE(node);
    editor->vtCommands->setCurrentItem(node);
    // The combination is typed as a real key press into the focused edit. Nothing is assigned
    // until the Assign button is clicked.
    editor->edCombination->setFocus();
    QTest::keyClick(editor->edCombination, Qt::Key_O, Qt::ControlModifier);
    editor->Assign->click();
  }
};

// Opens the options dialog by way of the modal hook with settings reset to known values before
// each test. Links supplies a test desktop, one grid scheme, a proxy answer and a cache counter;
// Run shows the dialog and hands it to the test's function, whose return value is the button
// pressed.
class wdBaseSetupDialog : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    UseTemporaryXdgFolders();
    InitOffscreenApplication();
  }
  void SetUp() override {
    // The last page and the last list positions are static and outlive a dialog, so without this
    // one test would decide the page another starts on.
    TdlgBaseSetup::InitialSetupPage.clear();
    TdlgBaseSetup::LastSchemeIndex = TdlgBaseSetup::LastStyleIndex = 0;
    TfrmNGConnection::DebugMode = [] { return false; };
    host = std::make_unique<TTestHost>();
    scheme = std::make_unique<TVornaGridScheme>();
    scheme->Name = "BrowseScheme";
    scheme->SetCaption("Tables");
    // a known starting point, on disk and in memory
    TNGGlobals* g = Settings().GetGlobals();
    // Files go as well as values: leftovers of an earlier test could otherwise be read back on a
    // reload.
    std::filesystem::remove(g->FullFileName());
    std::filesystem::remove(Settings().GetProfile()->FullFileName());
    g->Connections().Clear();
    TNGConnection* main = g->Connections().Add();
    main->Name = "Main";
    main->httpHost = "avk.example.com";
    main->httpsHost = "kordent.example.com";
    main->newsHost = "example.com";
    main->ZLKConnection().EndPoint = DefEndPoint();
    g->Connections().SetActive(0);
    g->Language = "English";
    g->ConfirmQuit = g->AutoLogon = true;
    g->LinkErrorRepeat = g->ProxyAuth = false;
    g->ProxyUser.clear();
    g->ProxyPass = std::string();
    g->Connections().Flush();
    TNGProfile* p = Settings().GetProfile();
    p->AvkConfig() = TAVKConfig();
    p->ShaderSettings().Reset();
    p->AppTitleConstants().SetDefaults();
    p->SignalSettings().Reset();
    p->ShowUrgentMessages = true;
    p->PrettyColumnNames = true;
    // No host means no proxy; a test sets one before Run if it wants the proxy controls in use.
    proxyHost.clear();
  }
  void TearDown() override { SetModalAnswerHook({}); }

  TSetupLinks Links() {
    TSetupLinks l;
    l.Desktop = host->Manager.get();
    l.Schemes = {scheme.get()};
    // Reads proxyHost when called, not when the links are made, so a value set at any time before
    // the dialog asks is the one it gets.
    l.ProxyEnabled = [this](std::string& h, std::string& p) {
      h = proxyHost;
      p = proxyHost.empty() ? "" : "3128";
      return !proxyHost.empty();
    };
    l.ClearCache = [this] { ++cleared; };
    return l;
  }
  // Runs a dialog through the hook: Act sees it ready and gives the answer.
  int Run(bool userOptions, const std::function<int(TdlgBaseSetup&)>& act) {
    TdlgBaseSetup dialog(nullptr, Links());
    // Has to be set between construction and ShowModal, as it decides which pages and captions are
    // shown.
    dialog.FShowUserOptions = userOptions;
    // Several forms may ask through this one hook. The options dialog goes to act; others, such as
    // the profile dialog, go to profileAnswer, or are cancelled when none is set.
    SetModalAnswerHook([&](TModalQuestion& q) {
      if (auto* d = dynamic_cast<TdlgBaseSetup*>(q.Form)) return act(*d);
      return profileAnswer ? profileAnswer(q) : int(mrCancel);
    });
    int r = dialog.ShowModal();
    // Cleared before the dialog and act go out of scope, since the hook refers to both.
    SetModalAnswerHook({});
    return r;
  }

  std::unique_ptr<TTestHost> host;
  std::unique_ptr<TVornaGridScheme> scheme;
  std::string proxyHost;
  int cleared = 0;
  std::function<int(TModalQuestion&)> profileAnswer;
};

TEST_F(wdBaseSetupDialog, PagesByTagAndTheUnregisteredCaptionList) {
  Run(false, [](TdlgBaseSetup& d) {
    // Without user options just two pages and a single caption are offered, and the caption group
    // is disabled as there is nothing to arrange.
    EXPECT_EQ(ShownPages(d), (std::vector<std::string>{"Connection", "Tools"}));
    EXPECT_EQ(ListRows(d.vtTitleConsts), std::vector<std::string>{"User not registered"});
    EXPECT_FALSE(d.gbTitle->isEnabled());
    return int(mrCancel);
  });
  Run(true, [](TdlgBaseSetup& d) {
    EXPECT_EQ(ShownPages(d), (std::vector<std::string>{"Connection", "Tools", "View", "Data", "Hot Keys"}))
        << "the Signals page is never shown";
    EXPECT_EQ(d.vtTitleConsts->count(), Settings().GetProfile()->AppTitleConstants().Count());
    EXPECT_TRUE(d.gbTitle->isEnabled());
    EXPECT_FALSE(d.frmConnection->GetEditable()) << "no name row on the page";
    return int(mrCancel);
  });
}

TEST_F(wdBaseSetupDialog, IntervalsAreHeldToTheirMinimumsWhileTyping) {
  // shown: while typing; left: once the edit has lost the focus
  struct Case {
    // A pointer to member lets the table name an edit before a dialog exists; it is applied to the
    // open dialog in the loop.
    TVornaNumberEdit* TdlgBaseSetup::*edit;
    const char *typed, *shown, *left;
  } cases[] = {
      {&TdlgBaseSetup::neSecsUpdate, "0", "1", "1"},        // at once: no digit can follow a 0
      {&TdlgBaseSetup::neTradesUpdate, "0", "1", "1"},
      {&TdlgBaseSetup::neQuotesUpdate, "7", "7", "7"},
      {&TdlgBaseSetup::neIntradayUpdate, "45", "45", "45"}, // "4" may still become 45
      {&TdlgBaseSetup::neIntradayUpdate, "5", "5", "10"},
      {&TdlgBaseSetup::neOffdayUpdate, "3", "3", "5"},      // 3 minutes become 5
      {&TdlgBaseSetup::neOffdayUpdate, "30", "30", "30"},
      {&TdlgBaseSetup::neSecsLifeTime, "0", "0", "0"},
  };
  Run(true, [&](TdlgBaseSetup& d) {
    d.show(); // typing needs a visible edit
    d.PageControl->setCurrentWidget(d.DataPage);
    for (const Case& c : cases) {
      TVornaNumberEdit* e = d.*c.edit;
      SCOPED_TRACE(e->objectName().toStdString() + " " + c.typed);
      TypeNumber(e, c.typed);
      EXPECT_EQ(e->Text(), c.shown);
      // Sent by hand so that the correction on leaving runs at a known point: "5" in the intraday
      // edit stands while typing and becomes "10" here.
      QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
      QApplication::sendEvent(e, &out);
      EXPECT_EQ(e->Text(), c.left);
    }
    TypeNumber(d.neOffdayUpdate, "3"); // confirmed without leaving the edit: still at least 5
    TypeNumber(d.neSecsUpdate, "0");
    TypeNumber(d.neIntradayUpdate, "45");
    d.hide();
    return int(mrOk);
  });
  // The quotes interval was last typed in the loop and is kept as 7, and the life time may be 0,
  // so its edit has no minimum of 1 like the others.
  const TAVKConfig& avk = Settings().GetProfile()->AvkConfig();
  EXPECT_EQ(avk.SecsUpdate, 1);
  EXPECT_EQ(avk.IntradayUpdate, 45);
  EXPECT_EQ(avk.OffdayUpdate, 300) << "5 minutes kept in seconds";
  EXPECT_EQ(avk.QuotesUpdate, 7);
  EXPECT_EQ(Settings().GetProfile()->ShaderSettings().LifeTime, 0);
}

TEST_F(wdBaseSetupDialog, ReopeningShowsTheLastPageWhenItIsShown) {
  Run(true, [](TdlgBaseSetup& d) {
    EXPECT_EQ(d.PageControl->currentWidget(), d.GeneralPage);
    d.PageControl->setCurrentWidget(d.DataPage);
    return int(mrCancel);
  });
  // The page is remembered under its object name, and on Cancel as well as on OK.
  EXPECT_EQ(TdlgBaseSetup::InitialSetupPage, "DataPage");
  Run(true, [](TdlgBaseSetup& d) {
    EXPECT_EQ(d.PageControl->currentWidget(), d.DataPage);
    return int(mrCancel);
  });
  Run(false, [](TdlgBaseSetup& d) {
    // The remembered page is hidden in this mode, so the dialog falls back to the general page
    // instead of opening on a tab that cannot be seen.
    EXPECT_EQ(d.PageControl->currentWidget(), d.GeneralPage) << "the data page is not shown without a session";
    return int(mrCancel);
  });
  TdlgBaseSetup::InitialSetupPage = "toolspage"; // any letter case
  Run(false, [](TdlgBaseSetup& d) {
    EXPECT_EQ(d.PageControl->currentWidget(), d.ToolsPage);
    return int(mrCancel);
  });
}

TEST_F(wdBaseSetupDialog, CancelChangesNoFileAndNoSetting) {
  TNGGlobals* g = Settings().GetGlobals();
  // SetUp removed both files, so they are written first; otherwise the comparison would be of two
  // missing files and prove little.
  g->Save();
  Settings().GetProfile()->Save();
  const std::string config = g->FullFileName(), profile = Settings().GetProfile()->FullFileName();
  const TFileState configBefore = StateOf(config), profileBefore = StateOf(profile);
  ASSERT_TRUE(configBefore.Exists);
  ASSERT_TRUE(profileBefore.Exists);
  profileAnswer = [](TModalQuestion& q) {
    // Answers the dialog that Add opens. Without this the hook would cancel it, and no profile
    // would be added for the test to delete.
    if (auto* p = dynamic_cast<TdlgNGConnection*>(q.Form)) {
      p->frmConnection->edName->setText("Office");
      return int(mrOk);
    }
    return int(mrCancel);
  };
  proxyHost = "proxy.local";
  Run(true, [&](TdlgBaseSetup& d) {
    d.ConfirmQuit->setChecked(false);
    d.cbLERepeat->setChecked(true);
    d.frmConnection->edHost->setText("avk.changed.net");
    d.AddProfileClick();
    EXPECT_EQ(d.cbProfile->currentText(), "Office");
    // Removes the profile just added, so the working copy has been both extended and cut by the
    // time of the Cancel.
    d.DeleteProfileClick();
    d.neSecsUpdate->SetText("30");
    d.SetDefTimestep(5);
    d.cbProxyAuth->setChecked(true);
    d.edProxyUser->setText("alice");
    d.edProxyPass->setText("secret");
    d.btClearCache->click();
    return int(mrCancel);
  });
  EXPECT_EQ(cleared, 1) << "Erase Cache acts at once, OK or not";
  EXPECT_TRUE(StateOf(config) == configBefore) << "config.xml untouched";
  EXPECT_TRUE(StateOf(profile) == profileBefore) << "profile.xml untouched";
  EXPECT_TRUE(g->ConfirmQuit);
  EXPECT_FALSE(g->LinkErrorRepeat);
  EXPECT_EQ(g->ProxyUser, "");
  ASSERT_EQ(g->Connections().Count(), 1);
  EXPECT_EQ(g->Connections().Items(0)->httpHost, "avk.example.com");
  // The edit held 30 when the dialog was cancelled, and the profile still has the 5 it started
  // with.
  EXPECT_EQ(Settings().GetProfile()->AvkConfig().SecsUpdate, 5);
}

// config.xml and profile.xml as OK leaves them (after the main window's save), with the values that vary
// from run to run masked.
std::string Masked(std::string xml) {
  // Identifiers in braces, 36 characters of capital hex digits and hyphens, differ from run to
  // run; a fixed word takes their place so the text can be compared with a stored file.
  xml = std::regex_replace(xml, std::regex("\\{[0-9A-F-]{36}\\}"), "{GUID}");
  // Stored passwords are recognised by their "p1:" prefix and replaced up to the first character
  // outside the listed set, such as the end of the attribute or element.
  xml = std::regex_replace(xml, std::regex("p1:[A-Za-z0-9+/=:_-]+"), "p1:PROTECTED");
  return xml;
}

TEST_F(wdBaseSetupDialog, OkWritesWhatTheControlsHold) {
  // Set before Run, so the dialog opens with the proxy in use and offers the fields for its user
  // name and password.
  proxyHost = "proxy.local";
  profileAnswer = [](TModalQuestion& q) {
    if (auto* p = dynamic_cast<TdlgNGConnection*>(q.Form)) {
      p->frmConnection->edName->setText("Office");
      p->frmConnection->edHost->setText("avk.beta.office.org");
      return int(mrOk);
    }
    return int(mrCancel);
  };
  Run(true, [&](TdlgBaseSetup& d) {
    EXPECT_TRUE(d.cbUseProxy->isChecked());
    EXPECT_EQ(d.edProxyHost->text(), "proxy.local");
    EXPECT_FALSE(d.edProxyUser->isEnabled()) << "until authorization is ticked";
    d.cbProxyAuth->setChecked(true);
    EXPECT_TRUE(d.edProxyUser->isEnabled());
    d.edProxyUser->setText("alice");
    d.edProxyPass->setText("s3cret-Pass");
    d.ConfirmQuit->setChecked(false);
    d.AutoLogon->setChecked(false);
    d.cbLERepeat->setChecked(true);
    // Edited before the Add, while the first profile is still the current one; the Add then makes
    // "Office" current, and a later edit would go there.
    d.frmConnection->edHost->setText("avk.main.example.net");
    d.AddProfileClick();
    d.neSecsUpdate->SetText("12");
    d.neTradesUpdate->SetText("3");
    d.neQuotesUpdate->SetText("4");
    d.neIntradayUpdate->SetText("30");
    d.neOffdayUpdate->SetText("15");
    d.neSecsLifeTime->SetText("4");
    d.SetDefTimestep(7);
    d.cbUseCaching->setChecked(false);
    d.PrettyColumnNames->setChecked(false);
    d.vtTitleConsts->item(1)->setSelected(true);
    // Puts the selected second caption on top, so row 1 is now the former first one, and that is
    // the one unticked on the next line.
    d.MoveTitleItems(0);
    d.vtTitleConsts->item(1)->setCheckState(Qt::Unchecked);
    return int(mrOk);
  });
  // what the main window does after OK
  TNGGlobals* g = Settings().GetGlobals();
  // OK has updated the settings in memory; the two saves bring both files up to date before they
  // are read.
  g->Save();
  Settings().GetProfile()->Save();
  const std::string config = ReadAll(g->FullFileName()), profile = ReadAll(Settings().GetProfile()->FullFileName());
  EXPECT_EQ(config.find("s3cret"), std::string::npos) << "no password in the clear";
  EXPECT_NE(config.find("p1:"), std::string::npos) << "the password is stored protected";
  EXPECT_EQ(std::string(g->ProxyPass.Plain()), "s3cret-Pass");
  ASSERT_EQ(g->Connections().Count(), 2);
  EXPECT_EQ(g->Connections().Current()->Name, "Office");
  EXPECT_EQ(g->Connections().Items(0)->httpHost, "avk.main.example.net");
  // The second host follows the edited one: from "avk.main.example.net" it keeps the rest and
  // takes "kordent" as its first label.
  EXPECT_EQ(g->Connections().Items(0)->httpsHost, "kordent.main.example.net");
  const std::string dir = std::string(QUELLBAR_SOURCE_DIR) + "/terminal/shell/tests/golden/";
  for (auto [name, text] : {std::pair{"options-config.xml", Masked(config)}, std::pair{"options-profile.xml", Masked(profile)}}) {
    SCOPED_TRACE(name);
    // With the variable set the stored file is overwritten just before it is read, so the
    // comparison then always agrees. It tests something only in a run without the variable, and a
    // rewritten file needs reading by eye.
    if (std::getenv("QUELLBAR_UPDATE_GOLDEN")) WriteAll(dir + name, text);
    EXPECT_EQ(text, ReadAll(dir + name));
  }
}

TEST_F(wdBaseSetupDialog, WithoutAProxyOkClearsTheProxyCredentials) {
  TNGGlobals* g = Settings().GetGlobals();
  // Old credentials are planted while proxyHost is empty, so the dialog finds no proxy in use, and
  // OK has to remove them.
  g->ProxyAuth = true;
  g->ProxyUser = "bob";
  g->ProxyPass = std::string("old");
  Run(false, [](TdlgBaseSetup& d) {
    EXPECT_FALSE(d.cbUseProxy->isChecked());
    EXPECT_FALSE(d.cbProxyAuth->isEnabled());
    EXPECT_FALSE(d.cbProxyAuth->isChecked());
    EXPECT_EQ(d.edProxyUser->text(), "") << "the edits are filled only while a proxy is in use";
    return int(mrOk);
  });
  EXPECT_FALSE(g->ProxyAuth);
  EXPECT_EQ(g->ProxyUser, "");
  EXPECT_EQ(std::string(g->ProxyPass.Plain()), "");
}

TEST_F(wdBaseSetupDialog, ProfilesAreEditedInTheCopyUntilOk) {
  TNGGlobals* g = Settings().GetGlobals();
  std::vector<std::string> captions;
  int round = 0;
  // Counts the profile dialogs as they come: the first is an Add accepted as "Office", the second
  // an Add cancelled, the third a Modify that renames to "Home".
  profileAnswer = [&](TModalQuestion& q) {
    auto* p = dynamic_cast<TdlgNGConnection*>(q.Form);
    if (!p) return int(mrClose);
    captions.push_back(q.Caption);
    ++round;
    if (round == 1) {
      EXPECT_EQ(p->frmConnection->edName->text(), "<new>");
      // An Add starts from a copy of the current profile's settings; only the name is a
      // placeholder.
      EXPECT_EQ(p->frmConnection->edHost->text(), "avk.example.com") << "the current profile's settings";
      p->frmConnection->edName->setText("Office");
      return int(mrOk);
    }
    if (round == 2) return int(mrCancel); // a second Add given up
    p->frmConnection->edName->setText("Home");
    return int(mrOk); // Modify
  };
  Run(true, [&](TdlgBaseSetup& d) {
    d.UpdateActions();
    EXPECT_FALSE(d.btDeleteProfile->isEnabled()) << "one profile";
    d.AddProfileClick();
    EXPECT_EQ(d.cbProfile->count(), 2);
    EXPECT_EQ(d.cbProfile->currentText(), "Office");
    EXPECT_EQ(g->Connections().Count(), 1) << "nothing reaches the global list before OK";
    d.AddProfileClick();
    EXPECT_EQ(d.ConnectionsCopy().Count(), 2) << "a cancelled Add leaves the copy as before";
    EXPECT_EQ(d.cbProfile->currentText(), "Office");
    d.cbProfile->setCurrentIndex(0);
    // Setting the index from code is not a user's choice to the combo box, so the handler is
    // called directly to make the first profile current before Modify.
    d.ProfileChange(0);
    d.ModifyProfileClick();
    std::vector<std::string> names;
    for (int i = 0; i < d.cbProfile->count(); ++i) names.push_back(d.cbProfile->itemText(i).toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"Office", "Home"})) << "the renamed item goes to the end";
    EXPECT_EQ(d.cbProfile->currentText(), "Home");
    d.UpdateActions();
    EXPECT_TRUE(d.btDeleteProfile->isEnabled());
    // Removes "Home", which was "Main" before the rename, so the list that OK writes holds
    // "Office" alone.
    d.DeleteProfileClick(); // the last one: the previous one is selected
    EXPECT_EQ(d.cbProfile->count(), 1);
    EXPECT_EQ(d.cbProfile->currentText(), "Office");
    return int(mrOk);
  });
  EXPECT_EQ(captions, (std::vector<std::string>{"New Connection Profile", "New Connection Profile", "Edit Connection Profile"}));
  ASSERT_EQ(g->Connections().Count(), 1);
  EXPECT_EQ(g->Connections().Current()->Name, "Office");
  // written to the file at once, and read back the same
  g->Connections().Reload();
  EXPECT_EQ(g->Connections().Current()->Name, "Office");
  EXPECT_NE(ReadAll(g->FullFileName()).find("Office"), std::string::npos);
}

TEST_F(wdBaseSetupDialog, CaptionItemsMoveAsABlock) {
  // The order lists old row numbers in their new places. Unselected rows above the position come
  // first, then the selected ones as a block, then the rest: with {1, 3} moved to 5, rows 0, 2, 4
  // stay ahead, 1 and 3 follow, and 5 ends the list.
  struct Case {
    int count;
    std::vector<int> selected;
    int position;
    std::vector<int> order;
  } cases[] = {
      {6, {1, 3, 4}, 0, {1, 3, 4, 0, 2, 5}},  // up from row 1: first selected - 1 clamps to the top
      {6, {3, 4}, 2, {0, 1, 3, 4, 2, 5}},     // up by one
      {6, {1, 3}, 5, {0, 2, 4, 1, 3, 5}},     // down: last selected + 2
      {6, {0, 5}, 6, {1, 2, 3, 4, 0, 5}},     // to the end
      {4, {2}, 2, {0, 1, 2, 3}},              // dropped on itself: stays
      {4, {1}, 99, {0, 2, 3, 1}},             // past the end
      {3, {}, 0, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.selected) + " to " + std::to_string(c.position));
    EXPECT_EQ(RepositionedRows(c.count, c.selected, c.position), c.order);
  }
  // up: something selected, and not one block from row 0; down likewise towards the end
  EXPECT_FALSE(CanMoveRowsUp(4, {}));
  // Rows 0 and 1 already fill the top. With {0, 2} there is a gap at row 1 to close, so the move
  // is still possible.
  EXPECT_FALSE(CanMoveRowsUp(4, {0, 1}));
  EXPECT_TRUE(CanMoveRowsUp(4, {0, 2}));
  EXPECT_TRUE(CanMoveRowsUp(4, {1}));
  EXPECT_FALSE(CanMoveRowsDown(4, {2, 3}));
  EXPECT_TRUE(CanMoveRowsDown(4, {1, 3}));
  EXPECT_TRUE(CanMoveRowsDown(4, {0}));

  TAppTitleConstants& items = Settings().GetProfile()->AppTitleConstants();
  ASSERT_GE(items.Count(), 2);
  // Copies of the keys, not positions: the rows swap below, and the keys tell which caption ended
  // up where.
  const std::string first = items.Items(0)->Key(), second = items.Items(1)->Key();
  Run(true, [&](TdlgBaseSetup& d) {
    d.vtTitleConsts->item(1)->setSelected(true);
    // Buttons are enabled by this call, not by the selection itself, and click() on a disabled
    // button does nothing.
    d.UpdateActions();
    EXPECT_TRUE(d.btUp->isEnabled());
    // Holds only when row 1 is the last row, so the check relies on a caption list of exactly two.
    EXPECT_FALSE(d.btDown->isEnabled());
    d.btUp->click();
    EXPECT_TRUE(d.vtTitleConsts->item(0)->isSelected()) << "the moved block stays selected";
    d.UpdateActions();
    EXPECT_FALSE(d.btUp->isEnabled());
    return int(mrCancel);
  });
  EXPECT_EQ(items.Items(0)->Key(), first) << "Cancel keeps the order";
  Run(true, [&](TdlgBaseSetup& d) {
    d.vtTitleConsts->item(0)->setSelected(true);
    d.UpdateActions(); // what the idle pass does
    d.btDown->click();
    return int(mrOk);
  });
  EXPECT_EQ(items.Items(0)->Key(), second);
  EXPECT_EQ(items.Items(1)->Key(), first);
}

TEST_F(wdBaseSetupDialog, DefaultIntervalButtonCyclesThroughTheTenSteps) {
  // Starts at 8 so that two clicks cover both a plain step, to 9, and the wrap from the last index
  // to 0.
  Settings().GetProfile()->AvkConfig().DefTimestep = 8;
  Run(true, [](TdlgBaseSetup& d) {
    QMenu* menu = d.DefTimestep->menu();
    EXPECT_EQ(menu->actions().size(), 10);
    EXPECT_TRUE(menu->actions()[8]->isChecked());
    EXPECT_EQ(d.DefTimestep->text(), menu->actions()[8]->text());
    EXPECT_FALSE(menu->actions()[0]->icon().isNull()) << "the scale image";
    d.DefTimestepClick();
    EXPECT_EQ(d.DefTimestepIndex(), 9);
    d.DefTimestepClick();
    EXPECT_EQ(d.DefTimestepIndex(), 0) << "after the tenth the first";
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    // Choosing from the menu jumps straight to index 3, and this is the value that OK stores.
    menu->actions()[3]->trigger();
    EXPECT_EQ(d.DefTimestepIndex(), 3);
    EXPECT_EQ(d.DefTimestep->text(), menu->actions()[3]->text());
    return int(mrOk);
  });
  EXPECT_EQ(Settings().GetProfile()->AvkConfig().DefTimestep, 3);
}

TEST_F(wdBaseSetupDialog, SignalSettingsPassThroughUnchanged) {
  TNGProfile* p = Settings().GetProfile();
  TSignalSettings& s = p->SignalSettings();
  s.SoundOn = false;
  s.SoundWav = "/usr/share/sounds/alert.wav";
  s.FlashOn = false;
  s.Replay = true;
  p->ShowUrgentMessages = false;
  // OK with no edits: each value goes from the profile to the controls and back, so one that is
  // loaded or stored wrongly shows up as changed.
  Run(true, [](TdlgBaseSetup&) { return int(mrOk); });
  EXPECT_FALSE(s.SoundOn);
  EXPECT_EQ(s.SoundWav, "/usr/share/sounds/alert.wav");
  EXPECT_FALSE(s.FlashOn);
  EXPECT_TRUE(s.Replay);
  EXPECT_FALSE(p->ShowUrgentMessages);
  // With no file set the edit shows a label instead of a path; OK must turn that label back into
  // an empty value and not store it as a file name.
  s.SoundWav.clear();
  Run(true, [](TdlgBaseSetup& d) {
    EXPECT_EQ(d.edSoundFile->text(), "< Standard >");
    return int(mrOk);
  });
  EXPECT_EQ(s.SoundWav, "") << "the standard sound is stored as none";
}

TEST_F(wdBaseSetupDialog, LanguagesAreFilteredBySupportedLanguages) {
  // Static, so it is kept and put back at the end; the tests that follow expect "English" to be on
  // offer.
  const std::string saved = TdlgBaseSetup::SupportedLanguages;
  Run(false, [](TdlgBaseSetup& d) {
    EXPECT_GE(d.cbLang->findText("English"), 0);
    EXPECT_EQ(d.cbLang->currentText(), "English");
    return int(mrCancel);
  });
  TdlgBaseSetup::SupportedLanguages = "Russian,Ukrainian";
  Run(false, [](TdlgBaseSetup& d) {
    EXPECT_EQ(d.cbLang->findText("English"), -1);
    // OK while the language in force is not in the list: having nothing chosen must not overwrite
    // the setting.
    return int(mrOk);
  });
  TdlgBaseSetup::SupportedLanguages = saved;
  EXPECT_EQ(Settings().GetGlobals()->Language, "English") << "no language chosen: the setting stays";
}

TEST_F(wdBaseSetupDialog, DesktopSettingsTakeEffectOnOk) {
  TSnapping& s = host->Manager->Snapping();
  // Both values are the opposite of what the dialog will set, so the checks after OK cannot pass
  // by accident.
  s.SnapToGrid = false;
  s.KeepInside = true;
  Run(true, [&](TdlgBaseSetup& d) {
    EXPECT_FALSE(d.neGridX->isEnabled()) << "grid edits follow Snap to grid";
    d.SnapToGridCb->setChecked(true);
    EXPECT_TRUE(d.neGridX->isEnabled());
    d.KeepInsideCb->setChecked(false);
    d.neGridX->SetText("500");
    // Compared with the range's own maximum instead of a number, so the check stays right if the
    // limit is changed.
    EXPECT_EQ(d.neGridX->AsInteger(), s.GridSize().RangeX().Max) << "held to the grid's range";
    d.neGridY->SetText("12");
    d.clDesktop->SetSelected(0x00336699);
    EXPECT_EQ(d.cbSchemes->currentText(), "Tables");
    return int(mrOk);
  });
  EXPECT_TRUE(s.SnapToGrid);
  EXPECT_FALSE(s.KeepInside);
  EXPECT_EQ(s.GridSize().Y(), 12);
  EXPECT_EQ(host->Manager->GetColor(), TColor(0x00336699));
}

// The main window's Options command opens the dialog; OK writes config.xml and tells the settings' observers.
TEST_F(wdBaseSetupDialog, MainWindowOptionsCommand) {
  using TMain = TTestContexts<TfmBaseMain>;
  // Turned off before the window is built, so that no automatic logon comes between it and the
  // command.
  Settings().GetGlobals()->AutoLogon = false;
  TMain main;
  QAction* options = main.Action("Preferences");
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->text(), "&Options...");
  QMenu* tools = main.findChild<QMenu*>("miTools");
  ASSERT_NE(tools, nullptr);
  EXPECT_TRUE(tools->actions().contains(options));
  EXPECT_TRUE(main.PreferencesEnabled());
  std::vector<std::string> pages;
  // Set directly instead of through Run, because here the window creates the dialog itself when
  // the command is triggered.
  SetModalAnswerHook([&](TModalQuestion& q) {
    if (auto* d = dynamic_cast<TdlgBaseSetup*>(q.Form)) {
      pages = ShownPages(*d);
      d->ConfirmQuit->setChecked(false);
      return int(mrOk);
    }
    return int(mrClose);
  });
  options->trigger();
  SetModalAnswerHook({});
  EXPECT_EQ(pages, (std::vector<std::string>{"Connection", "Tools"})) << "no session";
  EXPECT_FALSE(Settings().GetGlobals()->ConfirmQuit);
  // Looks for the element in the file: the command has to save the settings, not merely change
  // them in memory.
  EXPECT_NE(ReadAll(Settings().GetGlobals()->FullFileName()).find("<ConfirmQuit"), std::string::npos);
}


TEST_F(wdBaseSetupDialog, HotKeysReachTheActionsOnlyOnOk) {
  TKeyMenu menu;
  // Both runs work on the same menu, so the shortcut is checked after the Cancel and before the
  // second run changes it.
  auto run = [&](int answer) {
    // The fixture's links have no key map editor, so they are extended here and a dialog is built
    // without Run.
    TSetupLinks l = Links();
    l.MakeKeyMapEditor = [&](QWidget* page) { return MakeKeyMapPage(&menu.Manager, page); };
    TdlgBaseSetup dialog(nullptr, l);
    dialog.FShowUserOptions = true;
    SetModalAnswerHook([&](TModalQuestion& q) {
      // Forms other than the options dialog are cancelled, so a question raised on the way cannot
      // reach the checks meant for it.
      if (q.Form != &dialog) return int(mrCancel);
      EXPECT_TRUE(dialog.KeyboardPage->isAncestorOf(dialog.KeyMapEditor()->Widget()));
      // Shown for the typing, as focus and key presses need a visible editor, and hidden again
      // before the answer is returned.
      dialog.show();
      dialog.PageControl->setCurrentWidget(dialog.KeyboardPage);
      TKeyMenu::AssignConflict(dialog);
      EXPECT_TRUE(dialog.KeyMapEditor()->Changed());
      dialog.hide();
      return answer;
    });
    dialog.ShowModal();
    SetModalAnswerHook({});
  };
  run(mrCancel);
  EXPECT_EQ(menu.Save->shortcut(), QKeySequence("Ctrl+S")) << "Cancel leaves the actions";
  run(mrOk);
  // Save takes Ctrl+O although Open had it, so the conflict does not stop OK.
  EXPECT_EQ(menu.Save->shortcut(), QKeySequence("Ctrl+O"));
  EXPECT_TRUE(menu.Manager.Customized()) << "the manager reloaded its current map from the menu";
}

void ShootOptionsDialog() {
  InitOffscreenApplication();
  // The picture is of use only from a real X display, so the test ends here if Qt came up on
  // another platform.
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  const std::string out = QUELLBAR_BINARY_DIR "/test-artifacts/";
  std::filesystem::create_directories(out);
  TTestHost host;
  TVornaGridScheme scheme;
  scheme.SetCaption("Tables");
  TSetupLinks links;
  links.Desktop = host.Manager.get();
  links.Schemes = {&scheme};
  links.ProxyEnabled = [](std::string& h, std::string& p) {
    h = "proxy.local";
    p = "3128";
    return true;
  };
  TKeyMenu menu;
  links.MakeKeyMapEditor = [&](QWidget* page) { return MakeKeyMapPage(&menu.Manager, page); };
  TdlgBaseSetup dialog(nullptr, links);
  dialog.FShowUserOptions = true;
  TdlgBaseSetup::InitialSetupPage = "KeyboardPage";
  // Stays false when the hook never runs, the window is not exposed in time or the file cannot be
  // saved, so the one check at the end covers all three.
  bool shot = false;
  SetModalAnswerHook([&](TModalQuestion& q) {
    if (q.Form != &dialog) return int(mrCancel);
    dialog.show();
    EXPECT_EQ(dialog.PageControl->currentWidget(), dialog.KeyboardPage);
    TKeyMenu::AssignConflict(dialog); // both rows marked
    if (QTest::qWaitForWindowExposed(&dialog)) {
      // Exposed does not yet mean fully painted; the short wait lets pending paint events run
      // before the picture is taken.
      QTest::qWait(200);
      shot = dialog.grab().save(QString::fromStdString(out + "optionsDialog.png"));
    }
    dialog.hide();
    return int(mrCancel);
  });
  dialog.ShowModal();
  SetModalAnswerHook({});
  EXPECT_TRUE(shot);
}

} // namespace

TEST(wdBaseSetupDialogScreenshot, OptionsDialogUnderXvfb) {
  // The same test plays two parts. Without the variable it launches the test program again under
  // Xvfb, filtered to this suite; with it, it is that child and takes the picture. The early
  // return keeps the child from starting another.
  if (std::getenv("QUELLBAR_OPTIONS_SHOT_CHILD")) {
    UseTemporaryXdgFolders();
    ShootOptionsDialog();
    return;
  }
  // An empty string means success; otherwise the text says what went wrong, and the comparison
  // below prints it.
  const std::string error =
      testfiles::RunUnderXvfb("QUELLBAR_OPTIONS_SHOT_CHILD", "wdInfoTests", "wdBaseSetupDialogScreenshot.*");
  EXPECT_EQ(error, "") << "the screenshot on the X display";
}
