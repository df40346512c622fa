/*
 * Adds the authorization group to the base logon dialog and fills it from stored settings or the
 * command line. Prepare loads the stored mode, user and password, while UpdateFromParamStr takes
 * them from a LOGON switch. The radio buttons govern the rest: EnableUser opens or greys the login
 * fields, AuthClick stores the chosen mode in the profile, and OkEnabled decides whether the input
 * is enough. Code that checks a button itself must call EnableUser afterwards.
 */
#include "terminal/shell/ngLogonDialog.h"

#include <QCoreApplication>

#include "platform/rtl/RtlString.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/wdStartup.h"

namespace {
constexpr uint32_t SupportInfoHelpContext = 20011;

std::vector<std::string> ApplicationArguments() {
  std::vector<std::string> args;
  for (const QString& a : QCoreApplication::arguments()) args.push_back(a.toStdString());
  return args;
}
} // namespace

TdlgNGLogon::TdlgNGLogon(QWidget* owner) : TdlgBaseLogon(owner) {
  AddClassName("TdlgNGLogon");
  const int top = InsertBand(128);
  gbAuth = new QGroupBox("Authorization", this);
  gbAuth->setObjectName("gbAuth");
  gbAuth->setGeometry(12, top, 336, 120);
  rbAnonymous = new QRadioButton("Anonymous access", gbAuth);
  rbAnonymous->setObjectName("rbAnonymous");
  // The tag holds the button's TAuthMode, which AuthClick reads back, so one handler serves both
  // buttons.
  rbAnonymous->setProperty("Tag", int(amAnonymous));
  rbAnonymous->setGeometry(10, 20, 316, 20);
  rbAnonymous->setChecked(true);
  rbManual = new QRadioButton("Enter login and password", gbAuth);
  rbManual->setObjectName("rbManual");
  rbManual->setProperty("Tag", int(amManual));
  rbManual->setGeometry(10, 42, 316, 20);
  UserId = new QLabel("Login:", gbAuth);
  UserId->setObjectName("UserId");
  UserId->setGeometry(28, 66, 80, 21);
  cbUser = new QComboBox(gbAuth);
  cbUser->setObjectName("cbUser");
  cbUser->setEditable(true);
  cbUser->setMaxVisibleItems(50);
  cbUser->setGeometry(110, 66, 214, 22);
  Password = new QLabel("Password:", gbAuth);
  Password->setObjectName("Password");
  Password->setGeometry(28, 92, 80, 21);
  edPassword = new QLineEdit(gbAuth);
  edPassword->setObjectName("edPassword");
  edPassword->setEchoMode(QLineEdit::Password);
  edPassword->setGeometry(110, 92, 214, 22);
  UserId->setBuddy(cbUser);
  Password->setBuddy(edPassword);
  SavePassword = new QCheckBox("Save password", OptionsPanel);
  SavePassword->setObjectName("SavePassword");
  SavePassword->setGeometry(12, 48, 336, 20);
  EnableUser();
  // clicked fires for the user's action but not for setChecked, so Prepare and UpdateFromParamStr
  // can switch the buttons without writing AuthMode to the profile.
  QObject::connect(rbAnonymous, &QRadioButton::clicked, this, [this] { AuthClick(rbAnonymous); });
  QObject::connect(rbManual, &QRadioButton::clicked, this, [this] { AuthClick(rbManual); });
  // Ok depends on the login text in manual mode, so each edit has it checked again.
  QObject::connect(cbUser, &QComboBox::editTextChanged, this, [this] { UpdateActions(); });
}

void TdlgNGLogon::EnableUser() {
  const bool manual = rbManual->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{cbUser, edPassword, UserId, Password}) w->setEnabled(manual);
}

void TdlgNGLogon::AuthClick(QRadioButton* button) {
  EnableUser();
  // The mode reaches the profile at the click, without waiting for Ok.
  Settings().GetProfile()->AuthMode = TAuthMode(button->property("Tag").toInt());
  UpdateActions();
}

bool TdlgNGLogon::Prepare() {
  TNGProfile* profile = Settings().GetProfile();
  TNGGlobals* globals = Settings().GetGlobals();
  // Anonymous is the fallback: any mode other than amManual, the automatic one included, shows as
  // anonymous.
  rbAnonymous->setChecked(true);
  if (profile->AuthMode == amManual) rbManual->setChecked(true);
  EnableUser();
  const QString last = QString::fromStdString(globals->LastUser);
  // The lookup avoids a second entry when Prepare runs again, and an empty last user adds none.
  if (!last.isEmpty() && cbUser->findText(last) < 0) cbUser->addItem(last);
  NoCache->setChecked(FindSwitch(ApplicationArguments(), "noloadcache"));
  SavePassword->setChecked(globals->SavePass);
  cbUser->setEditText(last);
  // With no stored password the edit keeps what it holds.
  if (!globals->LastPass.empty()) edPassword->setText(QString::fromStdString(globals->LastPass.Plain()));
  cbUser->setCurrentIndex(cbUser->findText(last));
  SetOptionsHidden(true);
  // The automatic mode works once: it is set back to amAnonymous and the base Prepare is skipped,
  // so the next call takes the ordinary path.
  if (profile->AuthMode == amAnonymousAutomatic) {
    InitProfileCombo();
    profile->AuthMode = amAnonymous;
    return true;
  }
  return TdlgBaseLogon::Prepare();
}

// Manual access needs a login only; an empty password does not disable Ok.
bool TdlgNGLogon::OkEnabled() {
  if (rbAnonymous->isChecked()) return true;
  if (rbManual->isChecked()) return !cbUser->currentText().isEmpty();
  return false;
}

uint32_t TdlgNGLogon::SupportInfoHlpCtx() {
  return SupportInfoHelpContext;
}

void TdlgNGLogon::FormShow() {
  TdlgBaseLogon::FormShow();
  InitProfileCombo();
  TNGGlobals* globals = Settings().GetGlobals();
  if (!globals->LastPass.empty()) edPassword->setText(QString::fromStdString(globals->LastPass.Plain()));
  // isVisibleTo asks whether the widget would show once its window does, so the test also works
  // while the window is still hidden.
  auto usable = [](QWidget* w) { return w->isEnabled() && w->isVisibleTo(w->window()); };
  // Focus goes where input is missing: to the password when a login is present, to the login when
  // it is empty, and to Ok when the login fields are disabled for anonymous access.
  if (usable(cbUser) && !cbUser->currentText().isEmpty() && usable(edPassword))
    edPassword->setFocus();
  else if (usable(cbUser) && cbUser->currentText().isEmpty())
    cbUser->setFocus();
  else if (usable(Ok))
    Ok->setFocus();
}

bool TdlgNGLogon::UpdateFromParamStr(std::vector<std::string> Args) {
  InitProfileCombo();
  if (Args.empty()) Args = ApplicationArguments();
  // The last argument is never taken as a switch.
  for (size_t i = 1; i + 1 < Args.size(); ++i) {
    // The loop bound guarantees that Args[i + 1] exists. {"app", "-LOGON", "ann", "pw"} matches at
    // i = 1 with user "ann" and password "pw"; {"app", "-LOGON"} never enters the loop and gives
    // false.
    const std::string& a = Args[i];
    if (a.empty() || (a[0] != '-' && a[0] != '/') || !SameText(std::string_view(a).substr(1), "LOGON")) continue;
    const std::string& user = Args[i + 1];
    if (SameText(user, "ANONYMOUS")) {
      rbAnonymous->setChecked(true);
    } else {
      rbManual->setChecked(true);
      cbUser->setEditText(QString::fromStdString(user));
      // Without a third value the password is cleared, so one loaded earlier is not paired with
      // this user.
      edPassword->setText(i + 2 < Args.size() ? QString::fromStdString(Args[i + 2]) : QString());
    }
    // Setting the buttons in code does not run AuthClick, so its two display steps are repeated
    // here. The first match ends the search.
    EnableUser();
    UpdateActions();
    return true;
  }
  return false;
}

void InitializeNGLogonDialog() {
  // Registers a factory, so no dialog is built by this call; the dialog made later gets owner as
  // its parent.
  RegisterLogonDialogClass([](QWidget* owner) -> TdlgBaseLogon* { return new TdlgNGLogon(owner); });
}

TdlgNGLogon* NGLogonDialog(bool Create) {
  return dynamic_cast<TdlgNGLogon*>(LogonDialog(Create));
}
