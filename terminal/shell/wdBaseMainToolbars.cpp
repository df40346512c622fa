// TfmBaseMain's user toolbars: the toolbar manager over the menu bar, the toolbar popup and the top dock,
// the popup's Customize... on the toolbar it was opened for, and the action search of the manager.
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "grid/action/VekActionBase.h"
#include "terminal/shell/wdBaseMainForm.h"
#include "terminal/shell/wdToolbarCustomize.h"

void TfmBaseMain::CreateToolbarManager() {
  fToolbarManager = std::make_unique<TToolbarManager>(this);
  ToolbarPopup = new QMenu(this);
  ToolbarPopup->setObjectName("ToolbarPopup");
  for (QToolBar* bar : findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
    if (bar != FullScreenToolbar && bar != SheetsToolbar) ToolbarPopup->addAction(bar->toggleViewAction());
  ToolbarPopup->addSeparator();
  QAction* customize = Action("SetupToolbars");
  ToolbarPopup->addAction(customize);
  customize->setEnabled(true);
  QObject::connect(customize, &QAction::triggered, this, [this] { SetupToolbarsExecute(); });

  TToolbarManager* m = fToolbarManager.get();
  m->fMainMenu = menuBar();
  m->fToolMenu = ToolbarPopup;
  m->fToolDock = Qt::TopToolBarArea;
  if (Images24.Count() == 0) Images24.SetSize(24, 24); // the large list was left at the small size
  m->SetImageList(false, &Images16);
  m->SetImageList(true, &Images24);
  m->fOnTreeItemAdding = [this](TActionTree* tree, QAction* menu, QAction* item, bool& allow) {
    std::vector<QAction*> added;
    const std::string name = menu && menu->menu() ? menu->menu()->objectName().toStdString() : std::string();
    allow = ActionTreeMenuItemAdding(name, tree->Count() == 0, item, added);
    for (QAction* a : added) tree->Add(a, a->text().toStdString(), a->statusTip().toStdString());
  };
  m->fOnTreeItemFinish = [](TActionTree*, QAction*) {};
  m->DontSave(FullScreenToolbar);
  // the base window's own toolbars, as its behaviour offers them
  if (ChartsToolbar) m->Register(ChartsToolbar, false, false);
  if (ibSecFinderToolbar && SecFinderToolbar) m->Register(SecFinderToolbar, false, true);
  m->SortToolMenu();
}

QAction* TfmBaseMain::FindAction(QObject* owner, const std::string& name) {
  if (name.empty()) return nullptr;
  if (!owner || owner == this)
    if (QAction* a = Action(name)) return a;
  return fBrdMgr ? fBrdMgr->FindAction(owner ? owner : this, name) : nullptr;
}

QMenu* TfmBaseMain::ToolbarPopupFor(QToolBar* bar) {
  fPopupToolbar = bar;
  auto* popup = new QMenu(this);
  ToolbarsMenuPopup(popup);
  return popup;
}

void TfmBaseMain::SetupToolbarsExecute() {
  QToolBar* source = fPopupToolbar;
  fPopupToolbar = nullptr;
  // the customised toolbars are on disk once the dialog is confirmed
  if (fToolbarManager && fToolbarManager->Customize(mktAnything, source) && fSessionToSave) SaveSessionLayout();
}
