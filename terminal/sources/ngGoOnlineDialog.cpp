/*
 * Builds the question dialog with its two answers and shows it through ShowQuestionOnce, which is
 * handed the pointer kept here to the open dialog.
 */
#include "terminal/sources/ngGoOnlineDialog.h"

#include <QPointer>
#include <QStyle>

namespace {
// A QPointer turns null by itself when the dialog is destroyed, so it can't be left dangling.
QPointer<TdlgGoOnline> gOpen;
}

TdlgGoOnline::TdlgGoOnline(QWidget* owner) : TdlgTaskForm(owner) {
  AddClassName("TdlgGoOnline");
  setObjectName("dlgGoOnline");
  SetCaption("Online mode switching");
  MainIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
  MainInstruction->setText("Switch to online mode?");
  ContentText->setText("The system's work-offline setting is on. Current market data can be received only in "
                       "online mode.");
  btnSwitch = AddButton("btnSwitch", "Switch to online", mrOk);
  btnCancel = AddButton("btnCancel", "Continue autonomous", mrCancel);
  SetDefaultButton(btnSwitch);
  SetCancelButton(btnCancel);
}

int GoOnlineDialog(QWidget* Owner) {
  return ShowQuestionOnce(gOpen, Owner);
}
