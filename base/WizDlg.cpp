/*
 * Runs a wizard process in a modal window that borrows one page at a time from it. Showing the
 * dialog puts the active page in place before launching the process; Back and Next let the process
 * move its index, then swap pages. Hiding ends the run as a finish or a cancel, depending on the
 * modal result. A page must leave the widget tree before the dialog is destroyed, because the
 * process's page list owns it.
 */
#include "base/WizDlg.h"

#include <QFrame>
#include <QHideEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/Wizard.h"
#include "controls/forms/VornaForms.h"
#include "platform/vcl/Application.h"

namespace {

QPushButton* Button(QWidget* parent, const char* name, const char* text, int x) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(name);
  b->setGeometry(x, 6, 75, 25);
  return b;
}

} // namespace

TWizardDialog::TWizardDialog(QWidget* owner, TWizardProcess* process) : TdlgBase(owner), fProcess(process) {
  AddClassName("TWizardDialog");
  setObjectName("WizardDialog");
  SetCaption(process->Caption());
  SetHelpContext(process->HelpContext());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  fClient = new QFrame(this);
  fClient->setObjectName("paClient");
  auto* clientLayout = new QVBoxLayout(fClient);
  clientLayout->setContentsMargins(0, 0, 0, 0);
  fBottom = new QFrame(this);
  fBottom->setObjectName("paBottom");
  fBottom->setFixedHeight(41);
  layout->addWidget(fClient, 1);
  layout->addWidget(fBottom);
  fCancel = Button(fBottom, "Cancel", "Cancel", 232);
  fGoBack = Button(fBottom, "GoBack", "< Back", 324);
  fGoNext = Button(fBottom, "GoNext", "Next >", 405);
  fFinish = Button(fBottom, "Finish", "Finish", 496);
  SetButtonModalResult(fCancel, mrCancel);
  SetCancelButton(fCancel);
  SetButtonModalResult(fFinish, mrOk);
  SetDefaultButton(fFinish);
  QObject::connect(fGoBack, &QPushButton::clicked, this, [this] { GoBackClick(); });
  QObject::connect(fGoNext, &QPushButton::clicked, this, [this] { GoNextClick(); });
  resize(594, 414);
}

TWizardDialog::~TWizardDialog() { ReleaseCurrent(); }

void TWizardDialog::ReleaseCurrent() {
  if (!fCurrent) return;
  fCurrent->hide();
  // Detaching stops Qt from deleting the page with its parent, which the process's unique_ptr
  // would then delete a second time.
  fCurrent->setParent(nullptr);
  fCurrent = nullptr;
}

void TWizardDialog::DoShow() {
  fShowing = true;
  fGoBack->setEnabled(false);
  fGoNext->setEnabled(false);
  fFinish->setEnabled(false);
  ChangeFrame();
  fProcess->Launch();
  TdlgBase::DoShow();
  UpdateActions();
}

void TWizardDialog::hideEvent(QHideEvent* event) {
  TdlgBase::hideEvent(event);
  // A spontaneous hide comes from the window system and does not end the wizard; fShowing keeps
  // one showing from ending twice.
  if (event->spontaneous() || !fShowing) return;
  fShowing = false;
  // Kept because ReleaseCurrent clears fCurrent, while the page still has to save before the
  // process finishes.
  TWizardFrame* page = fCurrent;
  ReleaseCurrent();
  if (ModalResult() == mrOk) {
    if (page) page->Save();
    fProcess->Finish();
  } else {
    fProcess->Cancel();
  }
}

void TWizardDialog::ChangeFrame() {
  ReleaseCurrent();
  int active = fProcess->Active();
  if (active >= 0 && active < fProcess->Frames().Count()) {
    fCurrent = fProcess->Frames().Items(active);
    fClient->layout()->addWidget(fCurrent);
    fCurrent->show();
    // The first control of the page takes the focus.
    QWidget* first = fCurrent;
    // The walk stops where the chain leaves the page; if no child accepts Tab, the page itself
    // gets the focus.
    for (QWidget* w = fCurrent->nextInFocusChain(); w && w != fCurrent && fCurrent->isAncestorOf(w);
         w = w->nextInFocusChain())
      if (w->focusPolicy() & Qt::TabFocus) {
        first = w;
        break;
      }
    first->setFocus();
  }
  SetCaption(fProcess->Caption());
  UpdateActions();
}

void TWizardDialog::GoBackClick() {
  fProcess->GoBack();
  ChangeFrame();
}

void TWizardDialog::GoNextClick() {
  // Saving first lets the process's step forward work from what this page holds; Back swaps pages
  // without saving.
  if (fCurrent) fCurrent->Save();
  fProcess->GoNext();
  ChangeFrame();
}

void TWizardDialog::UpdateActions() {
  TdlgBase::UpdateActions();
  TWizardFrame* p = fCurrent;
  // The process and the page must both agree. With three pages and index 1, the default process
  // rules allow Back (1 > 0) and Next (1 < 2) but not Finish (1 is not 2).
  fCancel->setEnabled(p && fProcess->CanCancel() && p->CanCancel());
  fGoBack->setEnabled(p && fProcess->CanGoBack() && p->CanGoBack());
  fGoNext->setEnabled(p && fProcess->CanGoNext() && p->CanGoNext());
  fFinish->setEnabled(p && fProcess->CanFinish() && p->CanFinish());
  if (p) p->UpdateActions();
}

int ShowWizard(TWizardProcess* process) {
  TWizardDialog dialog(Application().MainForm(), process);
  return dialog.ShowModal();
}
