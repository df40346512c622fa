/*
 * Lays out two buttons at fixed positions and leaves their behaviour to the base dialog, which is
 * given a modal result for each and told which is the default and which cancels.
 */
#include "base/wdBaseOkCancelDialog.h"

TdlgBaseOkCancel::TdlgBaseOkCancel(QWidget* owner, QWidget* popupParent) : TdlgBase(owner, popupParent) {
  AddClassName("TdlgBaseOkCancel");
  resize(335, 150);
  Ok = new QPushButton("OK", this);
  Ok->setObjectName("Ok");
  Ok->setGeometry(156, 112, 75, 25);
  Cancel = new QPushButton("Cancel", this);
  Cancel->setObjectName("Cancel");
  Cancel->setGeometry(244, 112, 75, 25);
  // Qt lets a focused auto-default button take over as the dialog's default; turning this off
  // keeps that role with OK.
  for (QPushButton* b : {Ok, Cancel})
    b->setAutoDefault(false);
  SetButtonModalResult(Ok, mrOk);
  SetButtonModalResult(Cancel, mrCancel);
  SetDefaultButton(Ok);
  SetCancelButton(Cancel);
}
