#pragma once
// TdlgNGLogon: the terminal's logon dialog: anonymous or named access, user, password, save password,
// and the command-line switch "LOGON" ("ANONYMOUS", or a user and an optional password).
#include <string>
#include <vector>

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

#include "terminal/shell/wdBaseLogonDialog.h"

class TdlgNGLogon : public TdlgBaseLogon {
public:
  explicit TdlgNGLogon(QWidget* owner = nullptr);
  bool Prepare() override;
  bool OkEnabled() override;
  uint32_t SupportInfoHlpCtx() override;
  void FormShow() override;
  // True (the dialog counts as accepted) when the arguments hold the switch "LOGON"; Args as the
  // process got them (the first is the program), empty: the application's.
  bool UpdateFromParamStr(std::vector<std::string> Args = {});

  QGroupBox* gbAuth;
  QRadioButton* rbAnonymous;
  QRadioButton* rbManual;
  QLabel* UserId;
  QComboBox* cbUser;
  QLabel* Password;
  QLineEdit* edPassword;
  QCheckBox* SavePassword;

private:
  void AuthClick(QRadioButton* button);
  void EnableUser();
};

void InitializeNGLogonDialog();
// The current instance as the terminal's dialog (null when none or another class).
TdlgNGLogon* NGLogonDialog(bool Create);
