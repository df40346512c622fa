/*
 * Collects requesters that want attention and turns them into window alerts, and passes progress
 * and overlay icons to an optional shell. Prepare finds the window first for each of these.
 * SetFlasher only edits the list, so UpdateFlashing has to follow before anything shows.
 */
#include "controls/forms/Vorna.TaskBar.h"

#include <algorithm>

#include <QApplication>

#include "platform/vcl/Application.h"

TTaskBarButton::TTaskBarButton(std::shared_ptr<ITaskBarShell> shell, std::function<void(QWidget*)> alert)
    : fShellFactory(std::move(shell)), fAlert(std::move(alert)) {
  if (!fAlert)
    fAlert = [](QWidget* w) {
      if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::alert(w, 0);
    };
}

bool TTaskBarButton::Prepare() {
  // fWindow is a QPointer and turns null when its widget is destroyed, so the next call takes the
  // current main form.
  if (!fWindow) fWindow = Application().MainForm();
  if (!fWindow) return false;
  if (!fInitialized) {
    fTaskBarList = fShellFactory;
    fInitialized = true;
  }
  return true;
}

QWidget* TTaskBarButton::GetWindow() {
  Prepare();
  return fWindow;
}

void TTaskBarButton::SetWindow(QWidget* window) {
  fWindow = window;
}

void TTaskBarButton::SetFlasher(const void* requester, bool add) {
  if (!fFlashEnabled || !requester) return;
  auto it = std::find(fFlashers.begin(), fFlashers.end(), requester);
  if (add) {
    if (it == fFlashers.end()) fFlashers.push_back(requester);
  } else if (it != fFlashers.end()) {
    fFlashers.erase(it);
  }
}

void TTaskBarButton::UpdateFlashing() {
  if (!Prepare()) return;
  bool wanted = !fFlashers.empty();
  if (!fFlashEnabled) {
    fFlashing = false; // nothing to stop: the desktop drops the urgent hint on activation
    return;
  }
  if (!wanted && !fFlashing) return;
  if (wanted) fAlert(fWindow);
  fFlashing = wanted;
}

void TTaskBarButton::SetFlashEnabled(bool value) {
  if (value == fFlashEnabled) return;
  fFlashEnabled = value;
  // SetFlasher ignores removals while flashing is disabled, so a kept list could hold requesters
  // that have since gone.
  if (!value) fFlashers.clear();
}

bool TTaskBarButton::SetOverlayIcon(const QIcon& icon, const std::string& description) {
  if (!Prepare()) return false;
  if (fTaskBarList) fTaskBarList->SetOverlayIcon(fWindow, icon, description);
  return true;
}

bool TTaskBarButton::SetProgressState(TTaskBarProgressState state) {
  if (!Prepare()) return false;
  // Without a shell the stored state does not change either, so GetProgressState goes on returning
  // tbpsNone.
  if (fTaskBarList && state != fProgressState) {
    fProgressState = state;
    fTaskBarList->SetProgressState(fWindow, int(state));
  }
  return true;
}

bool TTaskBarButton::SetProgressValue(uint32_t completed, uint32_t total) {
  if (!Prepare()) return false;
  if (fTaskBarList) fTaskBarList->SetProgressValue(fWindow, completed, total);
  return true;
}

namespace {
std::shared_ptr<ITaskBarShell>& Shell() {
  static std::shared_ptr<ITaskBarShell> shell;
  return shell;
}
} // namespace

void SetTaskBarShell(std::shared_ptr<ITaskBarShell> shell) {
  Shell() = std::move(shell);
}

ITaskBarButton* TaskBarButton() {
  // The shell is copied from Shell() once, on the first call; a later SetTaskBarShell does not
  // reach this button.
  static IRef<ITaskBarButton> button(new TTaskBarButton(Shell()));
  return button.get();
}
