// The main window's signals: the "Signals" toolbar with its submenu and the signal manager over it.
#include <QGuiApplication>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include "controls/forms/Vorna.TaskBar.h"
#include "controls/taskdialogs/TaskDialogs.h"
#include "grid/action/VekAction.Display.h"
#include "platform/rtl/DateTime.h"
#include "terminal/shell/wdBaseMainForm.h"

void TfmBaseMain::BuildSignals() {
  SignalsToolbar = new QToolBar("Signals", this);
  SignalsToolbar->setObjectName("SignalsToolbar");
  SignalsToolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  SignalsMenu = new QMenu("Signals", this);
  SignalsMenu->setObjectName("SignalsMenu");
  SignalsMenu->menuAction()->setObjectName("SignalsMenuItem");
  SignalsToolbar->addAction(SignalsMenu->menuAction());
  if (auto* button = qobject_cast<QToolButton*>(SignalsToolbar->widgetForAction(SignalsMenu->menuAction()))) {
    button->setObjectName("SignalsButton");
    // the button clicks the latest entry, its arrow opens the entries
    button->setPopupMode(QToolButton::MenuButtonPopup);
  }
  addToolBar(Qt::BottomToolBarArea, SignalsToolbar);
  SignalsToolbar->hide(); // shown while a session is open
  // the orientation tells the side: the toolbar's new area is not known yet while it changes
  auto docked = [this] {
    const bool side = SignalsToolbar->orientation() == Qt::Vertical;
    SignalsToolbarDockChanged(side ? Qt::LeftToolBarArea : Qt::BottomToolBarArea, SignalsToolbar->isFloating(),
                              SignalsToolbar->widgetForAction(SignalsMenu->menuAction()));
  };
  QObject::connect(SignalsToolbar, &QToolBar::orientationChanged, this, docked);
  QObject::connect(SignalsToolbar, &QToolBar::topLevelChanged, this, docked);
  docked();

  // the signal of an outdated program, raised by the clock about every ten minutes
  auto* reminder = new TVekBrowseAction(this);
  reminder->SetName("UpdateReminder");
  reminder->SetCaption("Application Update Available...");
  reminder->SetStore("AVK"); // its context is made over the main store, as the other signal actions'
  reminder->SetVisible(false);
  reminder->OnExecute = [this](QObject*, IVekContext*) {
    MessageDlg(this, "Здесь будет мессага об обновлении.", mtCustom, {mrOk});
  };
  RegisterAction(reminder);
}

TVekBrowseAction* TfmBaseMain::UpdateReminderAction() const {
  return dynamic_cast<TVekBrowseAction*>(Action("UpdateReminder"));
}

void TfmBaseMain::UpdateReminderTick() {
  TVekBrowseAction* reminder = UpdateReminderAction();
  if (!reminder) return;
  reminder->SetVisible(fApplicationOutDated && AllowedToOpenTables());
  reminder->SetEnabled(reminder->Visible());
  if (!fApplicationOutDated || ++fUpdateReminderCount <= 1200) return;
  fUpdateReminderCount = 0;
  if (fSignalManager) {
    fSignalManager->RemoveRow(reminder, 0, true);
    fSignalManager->SignalRow(reminder, 0, false);
  }
}

void TfmBaseMain::CreateSignalManager() {
  fSignalManager = std::make_unique<TSignalManager>(SignalsMenu, &Images16);
  // the task-bar button flashes for the signals only while the application is in the background
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    QObject::connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (fSignalManager && fSignalManager->TaskBar) fSignalManager->TaskBar->SetFlashEnabled(state != Qt::ApplicationActive);
    });
}

TDateTime TfmBaseMain::SystemDateTime() {
  const TDateTime t = fDataSource ? fDataSource->SystemDateTime() : TDateTime(0);
  return t != 0 ? t : Now();
}
