#pragma once
// The modal wizard dialog: the active page above, Cancel, "< Back", "Next >" and Finish below.
#include "base/wdBaseDialog.h"

class QFrame;
class QPushButton;
class TWizardFrame;
class TWizardProcess;

class TWizardDialog : public TdlgBase {
public:
  TWizardDialog(QWidget* owner, TWizardProcess* process);
  ~TWizardDialog() override;

  TWizardFrame* Current() const { return fCurrent; }
  QFrame* paClient() const { return fClient; }
  QFrame* paBottom() const { return fBottom; }
  QPushButton* CancelButton() const { return fCancel; }
  QPushButton* GoBackButton() const { return fGoBack; }
  QPushButton* GoNextButton() const { return fGoNext; }
  QPushButton* FinishButton() const { return fFinish; }

  // Each button enabled only when the process and the current page allow it; all off without a page.
  void UpdateActions() override;

protected:
  void DoShow() override;
  void hideEvent(QHideEvent* event) override;

private:
  void ChangeFrame();
  void GoBackClick();
  void GoNextClick();
  // Hands the page back to its process (the pages outlive the dialog).
  void ReleaseCurrent();

  TWizardProcess* fProcess;
  TWizardFrame* fCurrent = nullptr;
  QFrame* fClient;
  QFrame* fBottom;
  QPushButton *fCancel, *fGoBack, *fGoNext, *fFinish;
  bool fShowing = false;
};

// Shows a wizard dialog owned by the main form for the process; returns the modal result.
int ShowWizard(TWizardProcess* process);
