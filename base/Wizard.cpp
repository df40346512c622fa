/*
 * Ties page visibility to localisation and keeps the active index within the page list.
 */
#include "base/Wizard.h"

#include <QShowEvent>
#include <algorithm>

#include "base/WizDlg.h"
#include "controls/forms/VornaForms.h"

TWizardFrame::TWizardFrame(TWizardProcess* process) : TfrBase(nullptr), fProcess(process) {
  AddClassName("TWizardFrame");
  resize(594, 373);
}

void TWizardFrame::DoShow() { Localize(); }

void TWizardFrame::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) DoShow();
  TfrBase::showEvent(event);
}

void TWizardFrame::hideEvent(QHideEvent* event) {
  if (!event->spontaneous()) DoHide();
  TfrBase::hideEvent(event);
}

int TWizardFrames::Add(TWizardFrame* frame) {
  fItems.emplace_back(frame);
  return Count() - 1;
}

void TWizardProcess::SetActive(int index) {
  if (index == fActive) return;
  // With three pages, 5 becomes 2 and -1 becomes 0; with no pages the inner min gives -1 and the
  // outer max lifts it to 0.
  fActive = std::max(0, std::min(index, fFrames.Count() - 1));
}

bool TWizardProcess::Execute() { return ShowWizard(this) == mrOk; }
