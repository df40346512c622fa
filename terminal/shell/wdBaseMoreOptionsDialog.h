#pragma once
// TdlgBaseMoreOptions: an OK/Cancel dialog whose options panel a button folds away and back; the form
// shrinks and grows by the panel's height, and everything below the panel moves with it.
#include <string>

#include <QToolButton>
#include <QWidget>

#include "base/wdBaseOkCancelDialog.h"

class TdlgBaseMoreOptions : public TdlgBaseOkCancel {
public:
  explicit TdlgBaseMoreOptions(QWidget* owner = nullptr);
  void Loaded() override;
  virtual void SetOptionsHidden(bool hidden);
  bool OptionsHidden() const { return fOptionsHidden; }
  // 0: the "show" image, 1: the "hide" image.
  int OptionsImageIndex() const { return fOptionsHidden ? 0 : 1; }
  QWidget* OptionsPanel;
  QToolButton* OptionsButton;

private:
  bool fOptionsHidden = false;
  bool fDPIRescaleCompensated = false;
  std::string fShowOptionsPrompt, fHideOptionsPrompt;
};
