/*
 * Builds the three-button conflict question on the shared task form and shows it through
 * ShowQuestionOnce, with gOpen as the record of the dialog on screen.
 */
#include "terminal/sources/ngKordentConflictDialog.h"

#include <QPointer>
#include <QStyle>

#include "controls/taskdialogs/TaskDialogs.h"

namespace {
// QPointer becomes null by itself when the dialog is destroyed, so no stale pointer stays here.
QPointer<TdlgKordentConflict> gOpen;
}

TdlgKordentConflict::TdlgKordentConflict(QWidget* owner) : TdlgTaskForm(owner) {
  AddClassName("TdlgKordentConflict");
  setObjectName("dlgKordentConflict");
  SetCaption("Resolve kordent conflict");
  MainInstruction->setText("Autorization error");
  ContentText->setText("User id is alredy in used");
  btnSwitch = AddButton("btnSwitch", "Switch to active", mrYes);
  btnCancel = AddButton("btnCancel", "Data with delay", mrNo);
  btnLogout = AddButton("btnLogout", "Logout", mrCancel);
  SetDefaultButton(btnSwitch);
  SetCancelButton(btnCancel);
}

void TdlgKordentConflict::showEvent(QShowEvent* Event) {
  MainIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  // A non-empty default caption replaces the constructor's caption at show time.
  if (!TaskDialogDefaultCaption.empty()) SetCaption(TaskDialogDefaultCaption);
  TdlgTaskForm::showEvent(Event);
}

int KordentConflictDialog(QWidget* Owner) {
  return ShowQuestionOnce(gOpen, Owner);
}
