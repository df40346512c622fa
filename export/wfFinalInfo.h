#pragma once
// The last page of the export wizard: the summary, auto start, start now and the start delay.
#include "base/Wizard.h"

class QCheckBox;
class QPlainTextEdit;
class TVornaNumberEdit;

class TFinalInfoFrame : public TWizardFrame {
public:
  explicit TFinalInfoFrame(TWizardProcess* Process);

  // The delay edit follows AutoStart; a user's check with no valid delay fills in 60.
  void AutoStartClick(bool BySender);

  QPlainTextEdit* Memo;
  QCheckBox* AutoStart;
  QCheckBox* StartNow;
  TVornaNumberEdit* edAutoDelay;

protected:
  void DoShow() override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
};
