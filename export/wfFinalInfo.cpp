/*
 * Builds the wizard's closing page and keeps the delay edit enabled only while auto start is
 * checked. The constructor gives the controls their defaults; each showing and each click on the
 * box then bring the edit into line through AutoStartClick. An event filter on the memo passes a
 * plain Escape on to the window.
 */
#include "export/wfFinalInfo.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>

#include "controls/controls/VornaNumberEdit.h"

TFinalInfoFrame::TFinalInfoFrame(TWizardProcess* Process) : TWizardFrame(Process) {
  AddClassName("TFinalInfoFrame");
  setObjectName("FinalInfoFrame");
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName("Memo");
  Memo->setReadOnly(true);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->installEventFilter(this);
  AutoStart = new QCheckBox("Auto start export", this);
  AutoStart->setObjectName("AutoStart");
  AutoStart->setToolTip("Auto start export when connection to TS is etablished");
  AutoStart->setChecked(true);
  StartNow = new QCheckBox("Start export now", this);
  StartNow->setObjectName("StartNow");
  StartNow->setToolTip("Start export now");
  StartNow->setChecked(true);
  auto* label = new QLabel("Start delay, sec", this);
  label->setObjectName("lbAutoDelay");
  edAutoDelay = new TVornaNumberEdit(this);
  edAutoDelay->setObjectName("edAutoDelay");
  edAutoDelay->setToolTip("Delay starting export after connection to TS is established");
  edAutoDelay->SetFormat(nefInteger);
  edAutoDelay->SetIncrement(10);
  edAutoDelay->SetMaxLength(3);
  edAutoDelay->setFixedWidth(64);
  label->setBuddy(edAutoDelay);
  layout->addWidget(Memo, 0, 0, 1, 4);
  layout->addWidget(AutoStart, 1, 0);
  layout->addWidget(label, 1, 2, Qt::AlignRight);
  layout->addWidget(edAutoDelay, 1, 3);
  layout->addWidget(StartNow, 2, 0);
  layout->setColumnStretch(1, 1);
  layout->setRowStretch(0, 1);
  edAutoDelay->SetAsInteger(60);
  // Connected to clicked, which setChecked does not emit, so code that sets the box never fills in
  // a delay; DoShow catches up with such changes.
  QObject::connect(AutoStart, &QCheckBox::clicked, this, [this] { AutoStartClick(true); });
}

void TFinalInfoFrame::DoShow() {
  TWizardFrame::DoShow();
  // Passing false updates only the enabled state and leaves an empty or invalid delay as it is.
  AutoStartClick(false);
}

void TFinalInfoFrame::AutoStartClick(bool BySender) {
  bool on = AutoStart->isChecked();
  edAutoDelay->setEnabled(on);
  if (BySender && on && !edAutoDelay->Valid()) edAutoDelay->SetAsInteger(60);
}

bool TFinalInfoFrame::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == Memo && Event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(Event);
    // Escape with a modifier stays with the memo. The copy is posted to the window, not the memo,
    // so it does not come back through this branch, and the event queue owns and deletes it.
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
      // The memo would swallow it; the dialog's Cancel must still react.
      QCoreApplication::postEvent(window(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
      return true;
    }
  }
  return TWizardFrame::eventFilter(Watched, Event);
}
