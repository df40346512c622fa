#pragma once
// The question whether to leave the system's work-offline state: "Switch to online" (1) or "Continue
// autonomous" (2).
#include "terminal/sources/ngTaskDialogForm.h"

class TdlgGoOnline : public TdlgTaskForm {
public:
  explicit TdlgGoOnline(QWidget* owner = nullptr);
  QPushButton* btnSwitch;
  QPushButton* btnCancel;
};

// Shows the dialog modally and returns its result; 0 at once while it is open already.
int GoOnlineDialog(QWidget* Owner);
