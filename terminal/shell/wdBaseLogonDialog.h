#pragma once
// TdlgBaseLogon: the shell's logon dialog (connection profile, skip the disk cache, skip the saved
// desktop, a support footnote) and the registry of the logon dialog class: one instance at a time.
#include <cstdint>
#include <functional>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QToolButton>

#include "terminal/shell/wdBaseMoreOptionsDialog.h"

class TNGConnection;

class TdlgBaseLogon : public TdlgBaseMoreOptions {
public:
  explicit TdlgBaseLogon(QWidget* owner = nullptr);
  ~TdlgBaseLogon() override;

  void SetOptionsHidden(bool hidden) override;
  virtual void UpdateConnectTo();
  // True: the dialog is accepted without being shown.
  virtual bool Prepare() { return false; }
  virtual bool OkEnabled() { return true; }
  virtual uint32_t SupportInfoHlpCtx() { return 0x80000001u; }
  void UpdateActions() override;

  // Runs once after construction (the registry calls it): bold label, images, Prepare.
  virtual void FormCreate();
  void InitProfileCombo();
  // The profile selected in the combo (null when none).
  TNGConnection* SelectedProfile() const;
  // Opens the support topic (the footnote's click).
  void ShowSupportInfo();

  QLabel* Image;
  QLabel* lbConnectTo;
  QLabel* ConnectTo;
  QComboBox* cbProfile;
  QToolButton* SetupConn;
  QCheckBox* NoCache;
  QCheckBox* NoLayout;
  QWidget* FootnoteLine;
  QToolButton* FootnoteIcon;
  QLabel* FootnoteText;

protected:
  // The y below the profile row where a subclass adds its controls; it grows the form by Height.
  int InsertBand(int height);

private:
  void ProfileChosen(int index);
  void SetupConnClick();
  int fBandTop;
};

// A nil class is ignored.
using TLogonDialogClass = std::function<TdlgBaseLogon*(QWidget* owner)>;
void RegisterLogonDialogClass(TLogonDialogClass aClass);
// With Create and no instance: one of the registered class, owned by the main form. The current
// instance, or null.
TdlgBaseLogon* LogonDialog(bool Create);
// Frees the current instance (the main window, when the initialisation is done).
void FreeLogonDialog();
