// TfmBaseMain's desktop actions: the Window menu and window arrangement, sheets, desktop names,
// full-screen mode, the shortcut search and the states of these actions.
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QToolBar>

#include "base/ActnList.h"
#include "base/wdMenuUtils.h"
#include "grid/action/VekAction.h"
#include "grid/action/VekActionBase.h"
#include "grid/action/VekShortCut.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Application.h"
#include "terminal/foundation/wdProfile.h"
#include "platform/vcl/HelpSystem.h"
#include "base/ChmFile.h"
#include "terminal/shell/wdStartup.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/foundation/wdNamedDocuments.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/wdBaseMainForm.h"
#include "terminal/shell/wdDesktopNameDialog.h"
#include "terminal/shell/wdMDISetupSheetsDialog.h"
#include "terminal/shell/wdMDIWindowsRearrangeDialog.h"

// Connects handlers to actions that exist already and creates the rest. Action(name) is used here
// without a null test, so the actions named through it must have been added before this call.
void TfmBaseMain::BuildDesktopActions(QMenu* view, QMenu* window) {
  auto on = [this](const char* name, auto handler) {
    QAction* a = Action(name);
    QObject::connect(a, &QAction::triggered, this, handler);
    return a;
  };
  on("NewSheet", [this] {
    if (fMDIManager) fMDIManager->AppendLayer(fMDIManager->GetActiveBoard(), -1);
  });
  on("SetupSheets", [this] { SetupSheetsExecute(); });
  on("DesktopLoad", [this] { DesktopNameExecute(false); });
  on("DesktopSave", [this] { DesktopNameExecute(true); });
  // Toggles from fFullScreen and not from the check mark; SetFullScreenMode sets the mark again
  // afterwards.
  on("FullScreen", [this] { SetFullScreenMode(!fFullScreen); })->setCheckable(true);
  on("GoToWindow", [this] {
    if (fMDIManager) fMDIManager->SelectFrameClick(nullptr);
  });
  Action("AlwaysOnTop")->setCheckable(true);

  // sheets by direction: the tag is the direction
  QMenu* sheets = view->addMenu("Sheets");
  sheets->setObjectName("miSheets");
  struct TSheetAction {
    const char *Name, *Caption;
    int Key;
  };
  // The position in the list is the direction passed to ChooseLayer: 0 for NextSheet up to 4 for
  // BackSheet. UpdateWindowActions asks CanChooseLayer for 2 and 3 by the same numbers, so
  // reordering the entries changes what they do.
  int tag = 0;
  for (TSheetAction s : {TSheetAction{"NextSheet", "Next Sheet", Qt::Key_Right},
                         TSheetAction{"PrevSheet", "Previous Sheet", Qt::Key_Left},
                         TSheetAction{"FirstSheet", "First Sheet", Qt::Key_Home},
                         TSheetAction{"LastSheet", "Last Sheet", Qt::Key_End},
                         TSheetAction{"BackSheet", "Return to Sheet", Qt::Key_Backspace}}) {
    QAction* a = AddAction(sheets, s.Name, s.Caption);
    a->setShortcut(QKeySequence(Qt::ALT | Qt::Key(s.Key)));
    a->setProperty("Tag", tag);
    // The tag is captured by value; by reference, the handlers would share one variable that goes
    // on changing and is gone after this method.
    QObject::connect(a, &QAction::triggered, this, [this, tag] {
      if (fMDIManager) fMDIManager->ChooseLayer(tag);
    });
    ++tag;
  }
  sheets->addSeparator();
  sheets->addAction(Action("NewSheet"));
  sheets->addAction(Action("SetupSheets"));

  // "Go to Window..." ends the window list (PopulateLayerFramesMenu), not the fixed items
  window->addSeparator();
  for (auto [name, caption] : {std::pair{"TileWindows", "&Tile"}, std::pair{"CascadeWindows", "&Cascade"},
                               std::pair{"RearrangeWindows", "C&ustom..."}}) {
    QAction* a = AddAction(window, name, caption);
    // The three actions share one handler, which tells them apart by the action passed along.
    QObject::connect(a, &QAction::triggered, this, [this, a] { ArrangeWindowsExecute(a); });
  }
  // The window list is rebuilt at each opening, so it needs no upkeep while windows come and go.
  QObject::connect(window, &QMenu::aboutToShow, this, [this, window] { WinMenuPopup(window); });
  // the toolbars' toggles, listed as the menu opens, and the sheet tabs' toggle beside them
  QMenu* toolbars = view->addMenu("Toolbars");
  toolbars->setObjectName("miToolbars");
  QObject::connect(toolbars, &QMenu::aboutToShow, this, [this, toolbars] { ToolbarsMenuPopup(toolbars); });
  AddAction(nullptr, "SetupToolbars", "Customize..."); // the toolbar manager drives it
  QObject::connect(view, &QMenu::aboutToShow, this, [this] { ViewMenuPopup(); });

  FullScreenToolbar = new QToolBar("Full Screen", this);
  FullScreenToolbar->setObjectName("FullScreenToolbar");
  FullScreenToolbar->setMovable(false);
  QAction* minimize = AddAction(nullptr, "FullScreenMinimize", "Minimize");
  QAction* restore = AddAction(nullptr, "FullScreenRestore", "Restore");
  QAction* close = AddAction(nullptr, "FullScreenClose", "Close");
  for (QAction* a : {minimize, restore, close}) FullScreenToolbar->addAction(a);
  QObject::connect(minimize, &QAction::triggered, this, [this] { showMinimized(); });
  QObject::connect(restore, &QAction::triggered, this, [this] { SetFullScreenMode(!fFullScreen); });
  QObject::connect(close, &QAction::triggered, this, [this] { this->close(); });
  addToolBar(Qt::TopToolBarArea, FullScreenToolbar);
  FullScreenToolbar->hide();

  // states follow the focus between windows, and the clock (HalfSecondTimer) catches the rest
  QObject::connect(qApp, &QApplication::focusChanged, this, [this] { UpdateWindowActions(); });
  // the form dispatches shortcuts itself, in the order of its lists
  for (QAction* a : fActions) a->setShortcutContext(Qt::WidgetShortcut);
  // The filter sits on the application and sees the events of other windows too, which is why
  // eventFilter tests the receiver's window. With the widget context set above, Qt does not fire
  // these shortcuts from the form's child controls; FormShortCut does that work.
  qApp->installEventFilter(this);
}

void TfmBaseMain::BuildHelpActions(QMenu* help, QMenu* tools) {
  QAction* about = Action("About");
  QAction* contents = AddAction(nullptr, "HelpContents", "Contents");
  QAction* support = AddAction(nullptr, "HelpSupport", "Technical Support");
  // About is the anchor: contents, support and a separator go in front of it in this order.
  help->insertAction(about, contents);
  help->insertAction(about, support);
  help->insertSeparator(about);
  QObject::connect(contents, &QAction::triggered, this, [] { HelpSystem().ShowTableOfContents(); });
  // The login dialog takes the caption of this action for its footnote link.
  QObject::connect(support, &QAction::triggered, this, [] { Application().HelpContext(20000); });
  contents->setShortcut(QKeySequence(Qt::Key_F1)); // shown in the menu; F1 itself goes to HelpRequested
  contents->setShortcutContext(Qt::WidgetShortcut);
  // About... and Connection Info... show the dialogs of their own units
  QAction* vek = AddAction(tools, "ExploreVek", "VEK Explorer");
  vek->setVisible(StartupSwitches().Debug);
  // VekExplorerClass is tested at the click, so it may be set after the menu has been built.
  QObject::connect(vek, &QAction::triggered, this, [this] {
    if (VekExplorerClass) VekExplorerClass(this);
  });
}

void TfmBaseMain::ViewMenuPopup() {
  UpdateWindowActions();
  QMenu* toolbars = findChild<QMenu*>("miToolbars");
  if (!toolbars) return;
  toolbars->menuAction()->setVisible(Usable());
  // The sheet tabs' toggle is shown and hidden together with the Toolbars submenu.
  SheetsToolbar->toggleViewAction()->setVisible(toolbars->menuAction()->isVisible());
}

void TfmBaseMain::ToolbarsMenuPopup(QMenu* menu) {
  if (!ToolbarPopup) return;
  // toolbars made after the popup (by subclasses, at run time) get their toggles too
  for (QToolBar* bar : findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
    if (bar != FullScreenToolbar && bar != SheetsToolbar && !bar->objectName().isEmpty() &&
        !ToolbarPopup->actions().contains(bar->toggleViewAction())) {
      // The contains test above keeps a toolbar from being listed twice, since this runs at each
      // opening of the menu.
      fToolbarManager->InsertToggle(bar);
      fToolbarManager->SortToolMenu();
    }
  // ToolbarPopup is the source of the copy below; clearing it as the target would lose the
  // entries.
  if (menu == ToolbarPopup) return;
  // Clearing drops the toggles from this menu but does not delete them, because they belong to
  // their toolbars.
  menu->clear();
  // The toggles run up to the first separator. Within that part the security finder's toggle is
  // left out while ibSecFinderToolbar is not set; the entries after it are copied as they are.
  bool toggles = true;
  for (QAction* a : ToolbarPopup->actions()) {
    if (a->isSeparator()) toggles = false;
    if (toggles && SecFinderToolbar && a == SecFinderToolbar->toggleViewAction() && !ibSecFinderToolbar) continue;
    if (a->isSeparator())
      menu->addSeparator();
    else
      menu->addAction(a);
  }
}

QMenu* TfmBaseMain::createPopupMenu() {
  // the toolbar under the pointer is the one Customize... opens on
  QToolBar* bar = nullptr;
  // widgetAt gives the innermost widget, for example an edit inside a toolbar, so the walk goes up
  // until it meets a toolbar. The result stays null when the pointer is elsewhere.
  for (QWidget* w = QApplication::widgetAt(QCursor::pos()); w && !bar; w = w->parentWidget()) bar = qobject_cast<QToolBar*>(w);
  return ToolbarPopupFor(bar);
}

bool TfmBaseMain::ActionTreeMenuItemAdding(const std::string& menuName, bool treeEmpty, QAction* item,
                                           std::vector<QAction*>& added) {
  // Go to Window is added while the menu's tree is still empty, which keeps it from being added
  // again with each following item.
  if (menuName == "miWindow" && treeEmpty)
    if (QAction* go = Action("GoToWindow")) added.push_back(go); // its caption and hint come with it
  // A null item and the Login action are refused.
  bool allow = item && item != Action("Login");
  if (item) Logger().Send(LOG_LEVEL_TRACE, item->text().toStdString() + " AllowAdd" + (allow ? "" : " refused"));
  return allow;
}

void TfmBaseMain::SignalsToolbarDockChanged(Qt::ToolBarArea area, bool floating, QWidget* signalsMenu) {
  if (!signalsMenu) return;
  // Docked left or right, the signals menu gets a minimum height of 124 and no minimum width; at
  // the top, at the bottom or floating it is the other way round.
  bool side = !floating && (area == Qt::LeftToolBarArea || area == Qt::RightToolBarArea);
  signalsMenu->setMinimumSize(side ? 0 : 124, side ? 124 : 0);
}

void TfmBaseMain::ChartsToolbarVisibleChanged(QToolBar* charts, bool visible) {
  TNGProfile* profile = Settings().GetProfile();
  // The old value is read before the flag is set. Without a profile the toolbar counts as touched,
  // so it is not floated when there is nowhere to remember that.
  bool touched = profile ? profile->ChartsTouched : true;
  // Any change uses up the first time, a hiding too. As it is set before the toolbar is shown
  // below, a nested call during that showing returns at once.
  if (profile) profile->ChartsTouched = true;
  if (!charts || !visible || touched) return;
  // the first showing floats it: beside the active chart's top right corner, else near the desktop's corner
  QPoint at;
  QWidget* chart = dynamic_cast<QWidget*>(ActiveChart());
  TMDIFrame* frame = chart && fMDIManager ? fMDIManager->GetActiveFrame(false) : nullptr;
  // With a frame 800 wide and a toolbar of 200 by 30, the place is x 536 and y -38 in the frame:
  // 64 short of its right edge and 8 above its top.
  QSize size = charts->sizeHint();
  if (frame)
    at = frame->mapToGlobal(QPoint(frame->width() - size.width() - 64, -size.height() - 8));
  else
    at = (DefaultSheet ? DefaultSheet : static_cast<QWidget*>(this))->mapToGlobal(QPoint(24, 24));
  // Changing the window flags hides the widget, so the show at the end is needed even for a
  // toolbar that was visible.
  charts->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  charts->setAttribute(Qt::WA_ShowWithoutActivating); // the chart stays the active window
  charts->move(at);
  charts->show();
}

void TfmBaseMain::BuildSecFinder() {
  SecFinderToolbar = new QToolBar("Security Finder", this);
  SecFinderToolbar->setObjectName("SecFinderToolbar");
  eSecFinder = new QLineEdit(SecFinderToolbar);
  eSecFinder->setObjectName("eSecFinder");
  eSecFinder->setMaximumWidth(160);
  SecFinderToolbar->addWidget(eSecFinder);
  btSecFind = SecFinderToolbar->addAction("Find");
  btSecFind->setObjectName("btSecFind");
  // Starts disabled because the edit is empty; eSecFinderChange takes over from the first change
  // of text.
  btSecFind->setEnabled(false);
  QObject::connect(eSecFinder, &QLineEdit::textChanged, this, [this] { eSecFinderChange(); });
  QObject::connect(btSecFind, &QAction::triggered, this, [this] { btSecFindClick(); });
  // its keys reach eventFilter through the application's filter
  addToolBar(Qt::TopToolBarArea, SecFinderToolbar);
  SecFinderToolbar->hide();
}

void TfmBaseMain::SecuritySearchExecute() {
  // the finder tool window comes up with its text selected, ready for a code or a name
  if (!SecFinderToolbar || !eSecFinder) return;
  if (SecFinderToolbar->isHidden()) SecFinderToolbar->show();
  SecFinderToolbar->raise();
  // The window is activated before the edit gets the focus, since keys reach a focused control in
  // the active window.
  activateWindow();
  eSecFinder->setFocus(Qt::ShortcutFocusReason);
  eSecFinder->selectAll();
}

void TfmBaseMain::eSecFinderChange() {
  // Counted after trimming: " ab " gives 2 and leaves the button disabled, "abc" gives 3 and
  // enables it.
  btSecFind->setEnabled(Utf8Length(Trim(eSecFinder->text().toStdString())) > 2);
}

void TfmBaseMain::btSecFindClick() {
  std::string text = Trim(eSecFinder->text().toStdString());
  // The search and the dialog that shows its result are both pluggable, and nothing happens unless
  // both are set.
  if (text.empty() || !FindSecurities || !SecSearchDialog) return;
  SecSearchDialog(this, FindSecurities(text));
}

void TfmBaseMain::UpdateHelpActions() {
  const bool connected = fDataSource && fDataSource->ClientState() == vcsConnected;
  QAction* info = Action("ConnectionInfo");
  // Offline the item is visible but disabled, because enabling it needs a connection as well.
  info->setVisible(connected || fOfflineMode);
  // connected already implies a data source, so the test order keeps a null fDataSource from being
  // used.
  info->setEnabled(connected && fDataSource->ClientConnected() && fInitState == isInitialized);
  if (QAction* search = Action("SecuritySearch")) {
    search->setVisible(Usable());
    search->setEnabled(AllowedToOpenTables() && FindSecurities && SecSearchDialog);
  }
  if (QAction* setup = Action("SetupConn")) setup->setEnabled(PreferencesEnabled());
  // Used without a null test: BuildHelpActions, which adds this action, must have run before the
  // first update.
  QAction* vek = Action("ExploreVek");
  vek->setVisible(StartupSwitches().Debug);
  vek->setEnabled(VekExplorerClass && AllowedToOpenTables());
}

void TfmBaseMain::HelpRequested() {
  // the topic of the focused control or its window, when the help file has one; else the contents
  int context = 0;
  // The nearest non-zero context wins, and the walk ends after this form even if the form has a
  // parent of its own.
  for (QWidget* w = QApplication::focusWidget(); w && !context; w = w == this ? nullptr : w->parentWidget())
    context = w->property("HelpContext").toInt();
  // Zero and negative contexts go to the contents page, as does a topic that the help file lacks
  // or that fails to open.
  if (context > 0) {
    std::unique_ptr<TChmFile> file = TChmFile::Open(Application().HelpFile);
    if (file && !file->ContextTopic(uint32_t(context)).empty() && Application().HelpContext(context)) return;
  }
  if (QAction* contents = Action("HelpContents")) contents->trigger();
}

// Handles three cases in order: F1, Enter in the security finder, then the form's shortcuts.
// Returning true stops the key there; a key that nobody took goes on to its control as usual.
bool TfmBaseMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    auto* w = qobject_cast<QWidget*>(watched);
    // F1 once, at the key's first receiver in this window
    if (k->key() == Qt::Key_F1 && (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && w && w->window() == this &&
        w == (QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(this)) &&
        !QApplication::activePopupWidget()) {
      HelpRequested();
      return true;
    }
  }
  if (watched == eSecFinder && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    // Enter acts as the button, and goes no further, while the button may be pressed
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && btSecFind->isEnabled()) {
      // With the button disabled, Enter is not taken here and goes on to the shortcut search
      // below.
      btSecFind->trigger();
      return true;
    }
  }
  if (event->type() == QEvent::KeyPress) {
    auto* w = qobject_cast<QWidget*>(watched);
    // a key event travels up the parents: searched once, at its first receiver
    QWidget* first = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(this);
    // The window test leaves the keys of dialogs and other top-level windows alone, and an open
    // menu keeps its own keys.
    if (w && w == first && w->window() == this && !QApplication::activePopupWidget())
      if (TShortCut key = ShortCutFromKeyEvent(static_cast<QKeyEvent*>(event)); key && FormShortCut(key)) return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

// Tries the form's actions, then the action modules, then the sheet tabs, and stops at the first
// that takes the key. False means the key was not used and may be delivered normally.
bool TfmBaseMain::FormShortCut(uint16_t shortCut) {
  if (!shortCut) return false;
  QKeySequence key = ShortCutToKeySequence(shortCut);
  // the window's own list
  for (QAction* a : fActions) {
    if (!a->shortcuts().contains(key)) continue;
    // The states may be out of date since the last focus change or clock tick, so they are
    // refreshed once a key matches and before they are tested.
    UpdateWindowActions();
    // A hidden or disabled match does not use up the key; a later action with the same shortcut
    // still gets its chance.
    if (!a->isVisible() || !a->isEnabled()) continue;
    a->trigger();
    return true;
  }
  // the lists of the action modules
  if (fActionLists)
    for (size_t i = 1; i < fActionLists->size(); ++i) {
      // The loop starts at 1, so list 0 takes no part in this search, although
      // GrantActionPermissions does go through it.
      TActionList* list = (*fActionLists)[i];
      for (int k = 0; list && k < list->Count(); ++k) {
        TVekCustomAction* a = list->Actions(k);
        if (!a || !a->IsShortCut(shortCut)) continue;
        // The action works out its state here, just before the test, so the decision does not rest
        // on an old one.
        a->Update();
        if (!a->isVisible() || !a->isEnabled()) continue;
        if (a->Execute()) return true;
        // An action that was enabled but did not execute ends the search of its own list; the next
        // list is still tried.
        break;
      }
    }
  // the sheet tabs (Alt+1 .. Alt+9)
  if (fMDIManager)
    for (QAction* tab : fMDIManager->Tabs())
      if (tab->shortcut() == key && tab->isEnabled()) {
        tab->trigger();
        return true;
      }
  return false;
}

// Recomputes the visible and enabled states from the active sheet, window and child. Without an
// MDI manager it returns at once, so the context, help and charts updates at its end do not run
// either.
void TfmBaseMain::UpdateWindowActions() {
  if (!fMDIManager) return;
  const bool usable = Usable(), allowed = AllowedToOpenTables();
  TMDIBoard* board = fMDIManager->GetActiveBoard();
  TMDILayer* sheet = fMDIManager->GetActiveLayer();
  TMDIFrame* frame = fMDIManager->GetActiveFrame(false);
  TfrBaseChild* child = ChildByFrame(frame);
  // Item 0 of the board holds the always-on-top windows, so ordinary sheets count from 1. With
  // four items and sheet 1 active, NextSheet is enabled (1 < 3) and PrevSheet is not (1 > 1
  // fails); BackSheet needs more than two items, that is, at least two ordinary sheets.
  const int index = board ? board->Active() : 0, count = board ? board->Count() : 0;
  // A missing action is passed over, so a form without one of them can still be updated.
  auto set = [this](const char* name, bool visible, bool enabled) {
    if (QAction* a = Action(name)) {
      a->setVisible(visible);
      a->setEnabled(enabled);
    }
  };
  set("NextSheet", true, index < count - 1);
  set("PrevSheet", true, index > 1);
  set("FirstSheet", true, fMDIManager->CanChooseLayer(2));
  set("LastSheet", true, fMDIManager->CanChooseLayer(3));
  set("BackSheet", true, count > 2);
  set("CopyWindow", usable, allowed && child && child->ClassType().Behaviour().Contains(cbDuplicatable));
  set("CloseWindow", usable, frame && (frame->Header().Buttons() & HeaderButton(hbClose)));
  set("DesktopLoad", true, allowed);
  set("DesktopSave", true, usable);
  set("NewSheet", usable, usable);
  set("SetupSheets", usable, usable);
  set("Preferences", true, PreferencesEnabled());
  set("GoToWindow", usable, usable);
  // Arranging needs the regular window state and at least one window on the active sheet.
  const bool arrange = usable && fMDIManager->Status() == mdiRegular && sheet && sheet->Count() > 0;
  for (const char* name : {"TileWindows", "CascadeWindows", "RearrangeWindows"}) set(name, usable, arrange);
  set("AlwaysOnTop", usable, bool(frame));
  // Being on top is not stored separately: the mark is set when the active window lies in the
  // board's item 0.
  Action("AlwaysOnTop")->setChecked(frame && board && frame->Layer() == board->Items(0));
  Action("FullScreen")->setChecked(fFullScreen);
  if (QMenu* move = findChild<QMenu*>("miMoveToSheet")) {
    move->menuAction()->setVisible(usable);
    move->menuAction()->setEnabled(bool(frame));
    // Empties the submenu once the form is not usable, so it keeps no entries for sheets.
    if (!usable) move->clear();
  }
  if (!usable)
    if (QMenu* window = findChild<QMenu*>("miWindow")) ClearWindowList(window);
  UpdateContextActions();
  UpdateHelpActions();
  UpdateChartsModule(usable);
}

void TfmBaseMain::GrantActionPermissions() {
  const bool usable = Usable();
  if (fActionLists)
    for (TActionList* list : *fActionLists)
      for (int k = 0; list && k < list->Count(); ++k)
        if (TVekCustomAction* a = list->Actions(k); a && (dynamic_cast<TVekMultiAction*>(a) || dynamic_cast<TVekContextAction*>(a))) {
          // a role the permissions refuse never sees a context action; the action's own state and its
          // menu items' follow
          auto* c = dynamic_cast<TVekContextAction*>(a);
          // A multi-action depends on Usable alone; a context action must also pass
          // ActionAccessible.
          const bool visible = usable && (!c || ActionAccessible(c));
          a->SetVisible(visible);
          a->setVisible(visible);
        }
  // Runs after the loop, so that these updates and the submenu refresh below work with the new
  // visibility.
  UpdateWindowActions();
  for (const char* name : {"miTools", "miTable", "miData", "miWindow"})
    if (QMenu* menu = findChild<QMenu*>(name)) UpdateSubMenu(menu->menuAction());
}

// Removes the entries behind the miLastWindowMenuItem marker. With seven items and the marker at
// index 4, items 6 and 5 go.
void TfmBaseMain::ClearWindowList(QMenu* menu) {
  QList<QAction*> items = menu->actions();
  // Stays -1 when there is no marker, and then nothing is removed, which protects the fixed items.
  int last = -1;
  for (int i = 0; i < items.size(); ++i)
    if (items[i]->objectName() == "miLastWindowMenuItem") last = i;
  for (int i = int(items.size()) - 1; i > last && last >= 0; --i) {
    menu->removeAction(items[i]);
    // An entry is deleted if the menu owns it; an action that belongs elsewhere is just taken out
    // and lives on.
    if (items[i]->parent() == menu) delete items[i];
  }
}

void TfmBaseMain::WinMenuPopup(QMenu* menu) {
  UpdateWindowActions();
  // The old list goes first, or each opening would append the windows again.
  ClearWindowList(menu);
  if (fMDIManager && fMDIManager->Status() == mdiRegular && Usable()) fMDIManager->PopulateLayerFramesMenu(menu);
}

void TfmBaseMain::ArrangeWindowsExecute(QAction* sender) {
  if (!fMDIManager || !fMDIManager->GetActiveLayer()) return;
  TdlgWindowsRearrange dialog(nullptr);
  // The dialog object also does the work of Tile and Cascade, without being displayed. A sender
  // that is neither RearrangeWindows nor TileWindows is arranged as a cascade.
  if (sender == Action("RearrangeWindows"))
    dialog.Display(fMDIManager->GetActiveLayer());
  else
    dialog.ArrangeWithoutDialog(fMDIManager->GetActiveLayer(), sender == Action("TileWindows"));
}

void TfmBaseMain::SetupSheetsExecute() {
  if (!fMDIManager) return;
  // The dialog gets a plain pointer, and fMDIManager keeps the ownership.
  TdlgSetupSheets dialog(fMDIManager.get(), this);
  dialog.ShowModal();
}

void TfmBaseMain::DesktopNameExecute(bool save) {
  TdlgDesktopName dialog(nullptr);
  // The handlers are attached before ShowModal, because the dialog calls them while it is open.
  dialog.OnAppend = [this](TdlgBasePresets* s, const std::string& name) { SaveCustomLayout(s, name); };
  dialog.OnDelete = [this](TdlgBasePresets* s, const std::string& name) { DropCustomLayout(s, name); };
  dialog.OnSelect = [this](TdlgBasePresets* s, const std::string& name) {
    if (name.empty()) {
      // A selection without a name loads the session layout; if Find returns null, nothing is
      // loaded.
      if (IRef<IXmlNode> session = Settings().GetLayouts()->Find({}, false)) SecureLoadLayout(session);
    } else {
      LoadCustomLayout(s, name);
    }
  };
  dialog.fOnExport = [this](TdlgDesktopName* s) { ExportFileLayout(s); };
  dialog.fOnImport = [this](TdlgBasePresets* s, const std::string& folder) { ImportFileLayout(s, folder); };
  // One dialog serves both DesktopLoad and DesktopSave, and this flag tells it which.
  dialog.SaveMode = save;
  dialog.ShowModal();
}

void TfmBaseMain::SetFullScreenMode(bool on) {
  // A repeated call must stop here: entering twice would replace the saved placement with the
  // full-screen bounds.
  if (on == fFullScreen) return;
  // Changing the window flags hides the window and can cost the control its focus, so it is given
  // back at the end. The QPointer turns null if the control is destroyed meanwhile.
  QPointer<QWidget> focused = focusWidget();
  if (on) {
    // The placement and the maximised state are saved before the flags and the geometry change,
    // for the way back.
    fWindowPlacement = NormalBounds();
    fFullScreenWasMaximized = isMaximized();
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    QRect monitor = s ? s->geometry() : geometry();
    setWindowFlag(Qt::FramelessWindowHint, true);
    setGeometry(monitor);
    // setWindowFlag has hidden the window, so it must be shown again.
    show();
    raise();
    FullScreenToolbar->show();
  } else {
    FullScreenToolbar->hide();
    setWindowFlag(Qt::FramelessWindowHint, false);
    if (fFullScreenWasMaximized || isMaximized()) {
      // The normal bounds are set before maximising, so that a later restore from maximised has
      // them to return to.
      setGeometry(fWindowPlacement);
      showMaximized();
    } else {
      showNormal();
      // Here the bounds come after showNormal, so they apply to a window already in its normal
      // state.
      setGeometry(fWindowPlacement);
    }
    // the docked toolbars lay themselves out again
    for (QToolBar* bar : findChildren<QToolBar*>(Qt::FindDirectChildrenOnly)) {
      Qt::ToolBarArea area = toolBarArea(bar);
      // Hidden toolbars are skipped, or the hide and show below would make them appear.
      if (bar == FullScreenToolbar || area == Qt::BottomToolBarArea || bar->isHidden()) continue;
      bar->hide();
      bar->show();
    }
  }
  // Changed at the end, so code that runs during the switch still sees the previous mode.
  fFullScreen = on;
  if (QAction* a = Action("FullScreen")) a->setChecked(on);
  if (focused) focused->setFocus();
}

void TfmBaseMain::AdjustFullScreenToolbar() {
  if (!FullScreenToolbar || FullScreenToolbar->isHidden()) return;
  // row 0, at the far end of the row
  FullScreenToolbar->setProperty("DockRow", 0);
  // Kept as dynamic properties on the toolbar; together with row 0 they describe the wanted place,
  // and the call below does the actual docking.
  FullScreenToolbar->setProperty("DockPos", 32000);
  // Docked again just when it has left the top area or stands behind a toolbar break; addToolBar
  // then puts it at the end of the top area.
  if (toolBarArea(FullScreenToolbar) != Qt::TopToolBarArea || toolBarBreak(FullScreenToolbar))
    addToolBar(Qt::TopToolBarArea, FullScreenToolbar);
}

void TfmBaseMain::NotifySettingsChanged() {
  // Remembers the children reached through their frames, so the second pass over the application's
  // widgets does not tell them again.
  std::vector<QWidget*> told;
  if (fMDIManager)
    for (TMDIFrame* f : fMDIManager->Frames())
      if (TfrBaseChild* c = ChildByFrame(f)) {
        if (auto* o = dynamic_cast<ISettingsObserver*>(c)) o->SettingsChanged();
        // Recorded whether or not the child is an observer; for one that is not, the entry has no
        // effect.
        told.push_back(c);
      }
  for (QWidget* w : QApplication::allWidgets())
    if (auto* o = dynamic_cast<ISettingsObserver*>(w); o && std::find(told.begin(), told.end(), w) == told.end())
      o->SettingsChanged();
}
