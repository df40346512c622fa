#pragma once
// The sign-on conflict question: "Switch to active" (6), "Data with delay" (7, also Esc) or "Logout"
// (2, also closing the window).
#include "terminal/sources/ngTaskDialogForm.h"

class TdlgKordentConflict : public TdlgTaskForm {
public:
  explicit TdlgKordentConflict(QWidget* owner = nullptr);
  QPushButton* btnSwitch;
  QPushButton* btnCancel;
  QPushButton* btnLogout;

protected:
  void showEvent(QShowEvent* Event) override;
};

// Shows the dialog modally and returns its result; 0 at once while it is open already.
int KordentConflictDialog(QWidget* Owner);
