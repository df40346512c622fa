// The main window's desktop actions: their states, the shortcut search, full-screen mode and a desktop
// built through the menus, saved and loaded by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>

#include "controls/forms/ModalAnswer.h"
#include "grid/action/VekShortCut.h"
#include "platform/vcl/Application.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdNamedDocuments.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/tests/ShellFixture.h"
#include "terminal/shell/wdBaseMainForm.h"
#include "terminal/shell/wdDesktopNameDialog.h"
#include "terminal/shell/wdMDILayerEditDialog.h"

namespace {

using TSource = TFakeDataManager;

using TMain = TTestContexts<TfmBaseMain>;

constexpr uint16_t VK_BACK = 0x08, VK_HOME = 0x24, VK_LEFT = 0x25, VK_RIGHT = 0x27;

// Fixture with a main window rebuilt for every test, over settings shared by the whole process.
// The tests work without a running event loop: they trigger actions, call popup handlers and the
// update pass themselves, and answer modal dialogs through a hook.
class MainWindowActions : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The folders are redirected before the application starts, so settings are read and written
    // in temporary places and not in the user's own.
    UseTemporaryXdgFolders();
    InitOffscreenApplication();
    TfrBaseChild::RegisterFactory(&TTestChild::Class());
  }
  void SetUp() override {
    // Switched off before the window is built, so that it doesn't start a logon by itself.
    Settings().GetGlobals()->AutoLogon = false;
    main = std::make_unique<TMain>();
    m = main->MDIManager();
    m->Empty();
    m->Snapping().Switch(false);
  }
  // The order matters: the layouts file is deleted and then loaded again, so that the shared list
  // in memory forgets its desktops too, and the data manager is detached while the window still
  // exists.
  void TearDown() override {
    // no stored desktop outlives the test
    std::filesystem::remove(Settings().GetLayouts()->FullFileName());
    Settings().GetLayouts()->Load();
    SetModalAnswerHook({});
    main->SetDataManager(nullptr);
    main.reset();
  }
  // The session opens on the sample desktop of a first start: each test starts from an empty one.
  void Online() {
    main->SetDataManager(&src);
    main->InitializationDone();
    m->Clear();
    m->Empty();
  }
  // Key A becomes code CodeA and leads to the caption Window CodeA. The result is null if the
  // manager creates no window.
  TTestChild* Open(const std::string& key) {
    IRef<IInterface> ctx(new TTestContext("Code" + key, key));
    auto* c = static_cast<TTestChild*>(m->AppendChild(&TTestChild::Class(), ctx, nullptr, true));
    if (c) c->Display();
    return c;
  }
  // Packs the state as V or dash for visible, E or dash for enabled, and C just when checked. So
  // VE also claims that the action isn't checked, and V- means visible but disabled.
  std::string State(const char* name) {
    QAction* a = main->Action(name);
    return std::string(a->isVisible() ? "V" : "-") + (a->isEnabled() ? "E" : "-") + (a->isChecked() ? "C" : "");
  }
  TMDIBoard* Board() { return m->GetActiveBoard(); }
  // Counting starts at 1 because item 0 holds the windows that stay on top of all sheets and isn't
  // one of the named sheets.
  std::vector<std::string> Sheets() {
    std::vector<std::string> out;
    for (int i = 1; i < Board()->Count(); ++i) out.push_back(Board()->Items(i)->Caption());
    return out;
  }
  // Declared before main, so it is destroyed after the window that uses it.
  TSource src;
  std::unique_ptr<TMain> main;
  TMDIManager* m = nullptr;
};

TEST_F(MainWindowActions, UpdatePassByState) {
  struct TCase {
    const char* What;
    int Mode; // 0 closed, 1 online, 2 offline
    bool Window;
    std::vector<std::pair<const char*, const char*>> States;
  };
  std::vector<TCase> cases = {
      {"closed, no window", 0, false,
       {{"CopyWindow", "--"}, {"CloseWindow", "--"}, {"TileWindows", "--"}, {"NewSheet", "--"}, {"DesktopLoad", "V-"},
        {"AlwaysOnTop", "--"}, {"PrevSheet", "V-"}, {"BackSheet", "V-"}}},
      {"online, no window", 1, false,
       {{"CopyWindow", "V-"}, {"CloseWindow", "V-"}, {"TileWindows", "V-"}, {"NewSheet", "VE"}, {"DesktopLoad", "VE"}}},
      {"online, a window", 1, true,
       {{"CopyWindow", "VE"}, {"CloseWindow", "VE"}, {"TileWindows", "VE"}, {"RearrangeWindows", "VE"},
        {"AlwaysOnTop", "VE"}}},
  };
  for (const TCase& c : cases) {
    // The fixture has already built a window before the first row. TearDown has to come first: the
    // assignment in SetUp would otherwise construct the new window while the old one is still
    // alive.
    TearDown(); // one main window at a time
    SetUp();
    if (c.Mode == 1) Online();
    if (c.Window) Open("A")->Frame()->setFocus();
    main->UpdateWindowActions();
    for (auto [name, state] : c.States) EXPECT_EQ(State(name), state) << c.What << ": " << name;
  }
  // on top of all sheets is checked for a window on sheet 0
  TTestChild* a = static_cast<TTestChild*>(ChildByFrame(m->Frames()[0]));
  // This part goes on with the window left open by the last row, so the row that opens one must
  // stay last.
  main->Action("AlwaysOnTop")->trigger();
  a->Frame()->setFocus();
  main->UpdateWindowActions();
  EXPECT_EQ(State("AlwaysOnTop"), "VEC");
  // a window without the close button cannot be closed
  a->Frame()->Header().SetButtons(HeaderButton(hbMaximize));
  main->UpdateWindowActions();
  EXPECT_EQ(State("CloseWindow"), "V-");
}

TEST_F(MainWindowActions, AMenuLeftWithSeparatorsOnlyIsHidden) {
  QMenu* window = main->findChild<QMenu*>("miWindow");
  QMenu* tools = main->findChild<QMenu*>("miTools");
  ASSERT_TRUE(window && tools);
  main->GrantActionPermissions();
  EXPECT_FALSE(window->menuAction()->isVisible()); // session closed: only separators and hidden items
  EXPECT_TRUE(tools->menuAction()->isVisible());    // Load Desktop... stays
  Online();
  EXPECT_TRUE(window->menuAction()->isVisible());
  main->SetDataManager(nullptr);
  main->UpdateSessionActions();
  EXPECT_FALSE(window->menuAction()->isVisible());
}

TEST_F(MainWindowActions, HelpInformationAndViewMenu) {
  main->UpdateWindowActions();
  EXPECT_EQ(State("ConnectionInfo"), "--"); // no session
  EXPECT_EQ(State("ExploreVek"), "--");     // only with the "debug" switch
  QMenu* toolbars = main->findChild<QMenu*>("miToolbars");
  QAction* sheetsToggle = main->findChild<QAction*>("SheetsToggle");
  ASSERT_TRUE(toolbars && sheetsToggle);
  main->ViewMenuPopup();
  EXPECT_FALSE(toolbars->menuAction()->isVisible());
  EXPECT_FALSE(sheetsToggle->isVisible());
  Online();
  main->UpdateWindowActions();
  EXPECT_EQ(State("ConnectionInfo"), "VE");
  // The data manager is still attached here: the connection state by itself takes ConnectionInfo
  // away.
  src.Client = vcsDisconnected;
  main->UpdateWindowActions();
  EXPECT_EQ(State("ConnectionInfo"), "--");
  src.Client = vcsConnected;
  main->ViewMenuPopup();
  EXPECT_TRUE(toolbars->menuAction()->isVisible());
  EXPECT_TRUE(sheetsToggle->isVisible());
  main->ToolbarsMenuPopup(toolbars);
  QStringList names;
  for (QAction* a : toolbars->actions()) names << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(names.join(","), "Charts,Signals,Standard,Status Bar,-,Customize...");
  // Technical Support is help context 20000
  int asked = 0;
  // The comma expression stores the context and returns true. The handler refers to the local
  // variable asked, so it is removed before the test ends.
  Application().OnHelp = [&](int context) { return asked = context, true; };
  main->Action("HelpSupport")->trigger();
  Application().OnHelp = nullptr;
  EXPECT_EQ(asked, 20000);
}

TEST_F(MainWindowActions, SecurityFinder) {
  std::vector<std::string> searches;
  // Both hooks are static members holding references to locals, hence the reset at the end. The 7
  // returned here is the id that must arrive in the dialog hook.
  TfmBaseMain::FindSecurities = [&](const std::string& text) { return searches.push_back(text), 7; };
  int shownId = 0;
  TfmBaseMain::SecSearchDialog = [&](QWidget*, int id) { shownId = id; };
  struct TCase {
    const char* Text;
    bool Enabled;
  };
  // The button needs three characters after trimming: two letters padded to six characters leave
  // it disabled, and three Cyrillic letters enable it as Latin ones do.
  for (TCase c : {TCase{"SB", false}, TCase{"  SB  ", false}, TCase{" SBE ", true}, TCase{"\u0421\u0411\u0415", true}}) {
    main->eSecFinder->setText(QString::fromUtf8(c.Text));
    EXPECT_EQ(main->btSecFind->isEnabled(), c.Enabled) << c.Text;
  }
  main->eSecFinder->setText("SB");
  QTest::keyClick(main->eSecFinder, Qt::Key_Return); // the button is off: nothing starts
  EXPECT_TRUE(searches.empty());
  int returns = 0;
  QObject::connect(main->eSecFinder, &QLineEdit::returnPressed, [&] { ++returns; });
  main->eSecFinder->setText(" SBER ");
  QTest::keyClick(main->eSecFinder, Qt::Key_Return);
  EXPECT_EQ(returns, 0); // swallowed
  EXPECT_EQ(searches, std::vector<std::string>{"SBER"});
  EXPECT_EQ(shownId, 7);
  TfmBaseMain::FindSecurities = nullptr;
  TfmBaseMain::SecSearchDialog = nullptr;
}

TEST_F(MainWindowActions, ToolbarRules) {
  // the signals menu's minimum by dock side
  QWidget menu;
  struct TCase {
    Qt::ToolBarArea Area;
    bool Floating;
    QSize Min;
  };
  for (TCase c : {TCase{Qt::LeftToolBarArea, false, {0, 124}}, TCase{Qt::RightToolBarArea, false, {0, 124}},
                  TCase{Qt::TopToolBarArea, false, {124, 0}}, TCase{Qt::LeftToolBarArea, true, {124, 0}}}) {
    // The same widget serves every row, so the dimension not in use must go back to 0. A floating
    // toolbar counts as horizontal: the last row names the left area yet gets width 124.
    TfmBaseMain::SignalsToolbarDockChanged(c.Area, c.Floating, &menu);
    EXPECT_EQ(menu.minimumSize(), c.Min) << int(c.Area) << c.Floating;
  }
  // the charts toolbar floats once, at its first showing while untouched
  TNGProfile* profile = Settings().GetProfile();
  ASSERT_TRUE(profile);
  profile->ChartsTouched = false;
  auto* charts = new QToolBar("Charts", main.get());
  charts->addAction("Candles");
  main->addToolBar(charts);
  // At this first showing the toolbar leaves its dock, becomes a window of its own at 24,24 inside
  // the central widget, and ChartsTouched is set. The second call finds the flag set and leaves
  // the moved toolbar where it is.
  main->ChartsToolbarVisibleChanged(charts, true);
  EXPECT_TRUE(profile->ChartsTouched);
  EXPECT_TRUE(charts->isWindow());
  QPoint corner = main->centralWidget()->mapToGlobal(QPoint(24, 24));
  EXPECT_EQ(charts->pos(), corner);
  charts->move(corner + QPoint(50, 50));
  main->ChartsToolbarVisibleChanged(charts, true);
  EXPECT_EQ(charts->pos(), corner + QPoint(50, 50));
  // the command tree: Go to Window first in an empty Window node, never Login
  std::vector<QAction*> added;
  // The second argument says whether the node is still empty. GoToWindow is added for true; the
  // later call with false adds nothing, so the size stays 1.
  EXPECT_TRUE(main->ActionTreeMenuItemAdding("miWindow", true, main->Action("CopyWindow"), added));
  EXPECT_EQ(added, std::vector<QAction*>{main->Action("GoToWindow")});
  EXPECT_TRUE(main->ActionTreeMenuItemAdding("miWindow", false, main->Action("CloseWindow"), added));
  EXPECT_EQ(added.size(), 1u);
  EXPECT_FALSE(main->ActionTreeMenuItemAdding("miSession", false, main->Action("Login"), added));
}

TEST_F(MainWindowActions, SheetShortcutsGoThroughTheShortcutSearch) {
  Online();
  Board()->Append("Two", 0);
  Board()->Append("Three", 0);
  Board()->SetActive(1);
  // a single step back to sheet 1 is not possible: Alt+Left is passed over
  EXPECT_FALSE(main->FormShortCut(ShortCut(VK_LEFT, scAlt)));
  // True means the key was used. Sheet 1 was there already, Two is 2 and Three is 3, so a step
  // right from 1 lands on 2.
  EXPECT_TRUE(main->FormShortCut(ShortCut(VK_RIGHT, scAlt)));
  EXPECT_EQ(Board()->Active(), 2);
  EXPECT_TRUE(main->FormShortCut(ShortCut('3', scAlt))); // the tab of sheet 3
  EXPECT_EQ(Board()->Active(), 3);
  // Alt+Backspace returns to the sheet that was active before, 2 in the run 1, 2, 3, whereas
  // Alt+Home goes to the first.
  EXPECT_TRUE(main->FormShortCut(ShortCut(VK_BACK, scAlt)));
  EXPECT_EQ(Board()->Active(), 2);
  EXPECT_TRUE(main->FormShortCut(ShortCut(VK_HOME, scAlt)));
  EXPECT_EQ(Board()->Active(), 1);
  EXPECT_FALSE(main->FormShortCut(ShortCut('9', scAlt)));
  EXPECT_FALSE(main->FormShortCut(0));
}

TEST_F(MainWindowActions, FullScreenAndBack) {
  // Starting maximized gives the way back something to prove: leaving full screen must restore
  // that state. Window state changes can arrive through events, so these are processed before the
  // checks.
  main->showMaximized();
  QApplication::processEvents();
  ASSERT_TRUE(main->isMaximized());
  main->Action("FullScreen")->trigger();
  EXPECT_TRUE(main->FullScreenMode());
  EXPECT_TRUE(main->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(main->geometry().size(), main->screen()->geometry().size());
  EXPECT_FALSE(main->FullScreenBar()->isHidden());
  main->AdjustFullScreenToolbar();
  EXPECT_EQ(main->toolBarArea(main->FullScreenBar()), Qt::TopToolBarArea);
  EXPECT_EQ(main->FullScreenBar()->property("DockPos").toInt(), 32000);
  main->Action("FullScreenRestore")->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(main->FullScreenMode());
  EXPECT_FALSE(main->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(main->isMaximized());
  EXPECT_TRUE(main->FullScreenBar()->isHidden());
}

TEST_F(MainWindowActions, WindowMenuListsTheWindowsAfterItsLastFixedItem) {
  Online();
  Open("A");
  Open("B");
  QMenu* window = main->findChild<QMenu*>("miWindow");
  ASSERT_TRUE(window);
  // The second round shows that the popup replaces its earlier window list: 3 items follow the
  // fixed one both times.
  for (int round = 0; round < 2; ++round) {
    main->WinMenuPopup(window);
    QList<QAction*> items = window->actions();
    int last = -1;
    for (int i = 0; i < items.size(); ++i)
      if (items[i]->objectName() == "miLastWindowMenuItem") last = i;
    ASSERT_GE(last, 0);
    ASSERT_EQ(items.size() - last - 1, 3) << round; // two windows and the go-to item, not piled up
    EXPECT_EQ(items[last + 1]->text().toStdString(), "&1. Window CodeA");
    EXPECT_EQ(items.back()->text().toStdString(), "Go to Window...");
    int goTo = 0;
    for (QAction* a : items) goTo += a->text().remove('&') == "Go to Window...";
    EXPECT_EQ(goTo, 1) << "the list's last item only";
  }
}

TEST_F(MainWindowActions, ADesktopThroughTheMenusSavedAndLoadedByName) {
  Online();
  TTestChild* a = Open("SBER");
  a->Frame()->setFocus();
  main->UpdateWindowActions(); // the pass the event loop runs
  // A disabled QAction ignores trigger(), so the pass above has to enable CopyWindow first. The
  // two windows with the same code are then told apart by the numbers 1 and 2.
  main->Action("CopyWindow")->trigger();
  ASSERT_EQ(m->Frames().size(), 2u);
  EXPECT_EQ(m->Frames()[0]->Caption(), "Window CodeSBER: 1");
  EXPECT_EQ(m->Frames()[1]->Caption(), "Window CodeSBER: 2");
  // New Sheet... named "Deals" with an icon
  QImage blue(16, 16, QImage::Format_ARGB32);
  blue.fill(Qt::blue);
  TBitmap b;
  b.Assign(blue);
  // Added last, so it must also be the last entry of the dialog's icon list; the sheet's icon
  // index is compared with it after the dialog closes.
  main->PageImages.Add(b);
  // Answers the modal dialog from code: it fills in the form and returns the result. A form of
  // another type is cancelled, so the checks that follow fail.
  SetModalAnswerHook([](TModalQuestion& q) {
    auto* d = dynamic_cast<TdlgLayerEdit*>(q.Form);
    if (!d) return int(mrCancel);
    d->leSheetName->setText("Deals");
    d->cbIcon->setCurrentIndex(d->cbIcon->count() - 1);
    return int(mrOk);
  });
  main->Action("NewSheet")->trigger();
  ASSERT_EQ(Sheets(), (std::vector<std::string>{"Default", "Deals"}));
  EXPECT_EQ(Board()->Active(), 2);
  EXPECT_EQ(Board()->Items(2)->Icon(), main->PageImages.Count() - 1);
  // Move to Sheet "Deals"
  Board()->SetActive(1);
  a->Frame()->setFocus();
  QMenu* move = main->findChild<QMenu*>("miMoveToSheet");
  main->PopulateMoveToSheet(move);
  for (QAction* item : move->actions())
    if (item->text() == "Deals") item->trigger();
  EXPECT_EQ(a->Frame()->Layer(), Board()->Items(2));
  // Alt+1, Alt+Left, Alt+Backspace through the shortcut search
  EXPECT_TRUE(main->FormShortCut(ShortCut('2', scAlt)));
  // Sheet 2 was active just before, which gives Alt+Backspace below a place to return to.
  EXPECT_TRUE(main->FormShortCut(ShortCut('1', scAlt)));
  EXPECT_EQ(Board()->Active(), 1);
  EXPECT_FALSE(main->FormShortCut(ShortCut(VK_LEFT, scAlt)));
  EXPECT_TRUE(main->FormShortCut(ShortCut(VK_BACK, scAlt)));
  EXPECT_EQ(Board()->Active(), 2);

  // Save Desktop... as "t1"
  main->SaveSessionLayout();
  SetModalAnswerHook([](TModalQuestion& q) {
    auto* d = dynamic_cast<TdlgDesktopName*>(q.Form);
    if (!d) return int(mrCancel);
    EXPECT_EQ(d->Caption(), "Save Desktop");
    EXPECT_TRUE(d->Names().empty()); // no previous session in the save dialog
    EXPECT_FALSE(d->Export->isHidden());
    d->Preset->setText("t1");
    d->AppendExecute();
    return d->ModalResult();
  });
  main->Action("DesktopSave")->trigger();
  ASSERT_TRUE(Settings().GetLayouts()->Find("t1", false));

  // Load Desktop... lists the previous session first; it cannot be renamed; "t1" becomes "T2"
  m->DeleteLayer(Board()->Items(2));
  // This hook is entered again while it runs: RenameExecute raises its own question during the
  // Load Desktop dialog. HasEdit picks out that inner question, and the text put into Edit becomes
  // the new name.
  SetModalAnswerHook([](TModalQuestion& q) {
    if (q.HasEdit) {
      q.Edit = "T2";
      return int(mrOk);
    }
    auto* d = dynamic_cast<TdlgDesktopName*>(q.Form);
    if (!d) return int(mrCancel);
    EXPECT_EQ(d->Caption(), "Load Desktop");
    EXPECT_EQ(d->Names(), (std::vector<std::string>{"<Previous session>", "t1"}));
    EXPECT_FALSE(d->Samples->isHidden());
    d->Presets->setCurrentRow(0);
    // The buttons are refreshed by hand after each change of row, since their enabled state
    // depends on the selected entry.
    d->UpdateActions();
    EXPECT_FALSE(d->Rename->isEnabled());
    EXPECT_FALSE(d->Remove->isEnabled());
    d->Presets->setCurrentRow(1);
    d->UpdateActions();
    d->RenameExecute();
    EXPECT_EQ(d->Names(), (std::vector<std::string>{"<Previous session>", "T2"}));
    d->SelectExecute();
    return d->ModalResult();
  });
  main->Action("DesktopLoad")->trigger();
  // Deals was deleted before the dialog opened, so finding it proves that the desktop was loaded
  // under its new name.
  EXPECT_EQ(Sheets(), (std::vector<std::string>{"Default", "Deals"}));
  std::ifstream file(Settings().GetLayouts()->FullFileName());
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("Name=\"T2\""), std::string::npos);
  EXPECT_EQ(text.str().find("Name=\"t1\""), std::string::npos);

  // selecting the previous session loads the session desktop
  SetModalAnswerHook([](TModalQuestion& q) {
    auto* d = dynamic_cast<TdlgDesktopName*>(q.Form);
    if (!d) return int(mrCancel);
    d->Presets->setCurrentRow(0);
    d->SelectExecute();
    return d->ModalResult();
  });
  // Deals is removed once more, so its return must come from the session desktop saved earlier.
  m->DeleteLayer(Board()->Items(2));
  main->Action("DesktopLoad")->trigger();
  EXPECT_EQ(Sheets(), (std::vector<std::string>{"Default", "Deals"}));
}

} // namespace
