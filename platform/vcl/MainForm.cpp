#include "platform/vcl/MainForm.h"

#include "platform/vcl/Application.h"

// One slot: the application object's main form.
QWidget* MainForm() {
  return Application().MainForm();
}

void SetMainForm(QWidget* form) {
  Application().SetMainForm(form);
}
