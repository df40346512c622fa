#pragma once
// Multi-page wizards: a process owns its pages in order and decides which page is active and which of
// Cancel, Back, Next and Finish are allowed; TWizardDialog (WizDlg.h) shows it.
#include <memory>
#include <string>
#include <vector>

#include "base/wdBaseFrame.h"

class TWizardProcess;

// A page, designed 594 by 373, made without owner; its process's page list owns it.
class TWizardFrame : public TfrBase {
public:
  explicit TWizardFrame(TWizardProcess* process);
  TWizardProcess* Process() const { return fProcess; }

  virtual bool CanCancel() { return true; }
  virtual bool CanFinish() { return CanGoNext(); }
  virtual bool CanGoBack() { return true; }
  virtual bool CanGoNext() { return true; }
  virtual void UpdateActions() {}
  void Save() { DoSave(); }

protected:
  virtual void DoSave() {}
  // When the page becomes visible (localises it) and when it is hidden.
  virtual void DoShow();
  virtual void DoHide() {}
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  TWizardProcess* fProcess;
};

class TWizardFrames {
public:
  int Add(TWizardFrame* frame);
  TWizardFrame* Items(int index) const { return fItems.at(size_t(index)).get(); }
  int Count() const { return int(fItems.size()); }

private:
  std::vector<std::unique_ptr<TWizardFrame>> fItems;
};

class TWizardProcess {
public:
  TWizardProcess() = default;
  TWizardProcess(const TWizardProcess&) = delete;
  TWizardProcess& operator=(const TWizardProcess&) = delete;
  virtual ~TWizardProcess() = default;

  TWizardFrames& Frames() { return fFrames; }
  int Active() const { return fActive; }
  // Limited to 0 .. page count - 1.
  void SetActive(int index);
  const std::string& Caption() const { return fCaption; }
  void SetCaption(const std::string& caption) { fCaption = caption; }
  int HelpContext() const { return fHelpContext; }
  void SetHelpContext(int context) { fHelpContext = context; }

  virtual bool CanCancel() { return true; }
  virtual bool CanFinish() { return fActive == fFrames.Count() - 1; }
  virtual bool CanGoBack() { return fActive > 0; }
  virtual bool CanGoNext() { return fActive < fFrames.Count() - 1; }

  void Launch() { DoLaunch(); }
  void Cancel() { DoCancel(); }
  void Finish() { DoFinish(); }
  void GoBack() { DoGoBack(); }
  void GoNext() { DoGoNext(); }
  // Shows the wizard modally; true when it ended with Finish.
  bool Execute();

protected:
  virtual void DoCancel() {}
  virtual void DoFinish() {}
  virtual void DoLaunch() {}
  virtual void DoGoBack() { SetActive(fActive - 1); }
  virtual void DoGoNext() { SetActive(fActive + 1); }

private:
  TWizardFrames fFrames;
  int fActive = 0;
  std::string fCaption = "Wizard";
  int fHelpContext = 0;
};
