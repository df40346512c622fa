/*
 * Builds the login form and keeps the current instance in gInstance, which the constructor sets
 * and the destructor clears. LogonDialog makes the form through the registered factory and then
 * calls FormCreate, where Prepare may accept the login before it is shown. A profile picked in the
 * combo goes straight into the global settings' connection list, and the label is refreshed from
 * that list's current profile. Subclasses make room for their own controls with InsertBand.
 */
#include "terminal/shell/wdBaseLogonDialog.h"
#include "terminal/shell/wdBaseSetupDialog.h"

#include <QAction>
#include <QFont>
#include <QIcon>
#include <QPixmap>

#include <algorithm>

#include "platform/vcl/Application.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/wdBaseMainForm.h"

namespace {
// Empty until a class is registered; until then LogonDialog(true) creates nothing.
TLogonDialogClass gClass;
TdlgBaseLogon* gInstance = nullptr;
} // namespace

TdlgBaseLogon::TdlgBaseLogon(QWidget* owner) : TdlgBaseMoreOptions(owner) {
  AddClassName("TdlgBaseLogon");
  setWindowTitle("Login");
  SetHelpContext(20010);
  resize(360, 0);
  Image = new QLabel(this);
  Image->setObjectName("Image");
  Image->setAlignment(Qt::AlignCenter);
  Image->setGeometry(0, 0, 360, 48);
  QFont title = Image->font();
  title.setPointSize(title.pointSize() + 6);
  title.setBold(true);
  Image->setFont(title);
  Image->setText(QString::fromStdString(Application().Title().empty() ? std::string("Quellbar") : Application().Title()));

  ConnectTo = new QLabel("&Connect to:", this);
  ConnectTo->setObjectName("ConnectTo");
  ConnectTo->setGeometry(12, 60, 90, 21);
  lbConnectTo = new QLabel(this);
  lbConnectTo->setObjectName("lbConnectTo");
  // The label and the combo share the place at 104, 60; SetOptionsHidden shows one and hides the
  // other.
  lbConnectTo->setGeometry(104, 60, 244, 21);
  cbProfile = new QComboBox(this);
  cbProfile->setObjectName("cbProfile");
  cbProfile->setMaxVisibleItems(50);
  cbProfile->setGeometry(104, 60, 216, 22);
  ConnectTo->setBuddy(cbProfile);
  SetupConn = new QToolButton(this);
  SetupConn->setObjectName("SetupConn");
  SetupConn->setAutoRaise(true);
  SetupConn->setToolTip("Setup connection options");
  SetupConn->setText("...");
  SetupConn->setGeometry(324, 60, 24, 22);
  // The controls below the profile row are placed relative to this y, which is also where
  // InsertBand opens its gap.
  fBandTop = 92;

  // Buttons row, options panel, footnote.
  OptionsButton->setGeometry(8, fBandTop + 4, 130, 25);
  Ok->move(186, fBandTop + 4);
  Cancel->move(272, fBandTop + 4);
  OptionsPanel->setGeometry(0, fBandTop + 36, 360, 70);
  NoCache = new QCheckBox(" Do not &load cached tables", OptionsPanel);
  NoCache->setObjectName("NoCache");
  NoCache->setGeometry(12, 4, 336, 20);
  NoLayout = new QCheckBox(" Do not restore last used &desktop settings", OptionsPanel);
  NoLayout->setObjectName("NoLayout");
  NoLayout->setGeometry(12, 26, 336, 20);
  FootnoteLine = new QWidget(this);
  FootnoteLine->setObjectName("FootnoteLine");
  FootnoteLine->setGeometry(0, fBandTop + 108, 360, 1);
  FootnoteLine->setStyleSheet("background: palette(mid)");
  FootnoteIcon = new QToolButton(this);
  FootnoteIcon->setObjectName("FootnoteIcon");
  FootnoteIcon->setAutoRaise(true);
  FootnoteIcon->setCursor(Qt::PointingHandCursor);
  FootnoteIcon->setText("?");
  FootnoteIcon->setGeometry(10, fBandTop + 114, 18, 18);
  FootnoteText = new QLabel("<a href=\"support\">Technical Support</a>", this);
  FootnoteText->setObjectName("FootnoteText");
  FootnoteText->setCursor(Qt::PointingHandCursor);
  FootnoteText->setGeometry(32, fBandTop + 114, 316, 18);
  resize(360, fBandTop + 140);
  setFixedHeight(fBandTop + 140);

  // activated comes from a user's choice and not from setCurrentIndex, so filling the combo does
  // not write a profile back to the settings.
  QObject::connect(cbProfile, &QComboBox::activated, this, [this](int i) { ProfileChosen(i); });
  QObject::connect(SetupConn, &QToolButton::clicked, this, [this] { SetupConnClick(); });
  QObject::connect(FootnoteIcon, &QToolButton::clicked, this, [this] { ShowSupportInfo(); });
  QObject::connect(FootnoteText, &QLabel::linkActivated, this, [this](const QString&) { ShowSupportInfo(); });
  gInstance = this;
}

TdlgBaseLogon::~TdlgBaseLogon() {
  if (gInstance == this) gInstance = nullptr;
}

// Opens a gap below the profile row and returns its top. With fBandTop at 92, InsertBand(30)
// returns 92, moves the buttons from y 96 to 126, leaves fBandTop at 122 and makes the form 30
// higher. A second call therefore stacks its band under the first. Create the band's controls
// after the call, or they are moved down too.
int TdlgBaseLogon::InsertBand(int height) {
  const int top = fBandTop;
  // Direct children are enough: the two check boxes travel with OptionsPanel, their parent.
  for (QObject* o : children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (w && !w->isWindow() && w->y() >= top) w->move(w->x(), w->y() + height);
  }
  fBandTop += height;
  setFixedHeight(this->height() + height);
  return top;
}

void TdlgBaseLogon::FormCreate() {
  QFont bold = lbConnectTo->font();
  bold.setBold(true);
  lbConnectTo->setFont(bold);
  if (TfmBaseMain* main = TfmBaseMain::MainForm()) {
    // A null image leaves the button with the text set in the constructor.
    if (QImage i = main->Images16.Image(5); !i.isNull()) SetupConn->setIcon(QIcon(QPixmap::fromImage(i)));
    if (QImage i = main->Images16.Image(14); !i.isNull()) FootnoteIcon->setIcon(QIcon(QPixmap::fromImage(i)));
    if (QAction* support = main->Action("HelpSupport"))
      FootnoteText->setText("<a href=\"support\">" + support->text().remove('&').toHtmlEscaped() + "</a>");
  }
  // Prepare is virtual, so it runs here and not in the constructor, where a subclass's override
  // would not be reached.
  if (Prepare()) {
    SetModalResult(mrOk);
  } else {
    SetOptionsHidden(true);
  }
  UpdateActions();
}

void TdlgBaseLogon::SetOptionsHidden(bool hidden) {
  // Compared before the base call, so the profile row is switched just when the state really
  // changes; the base call follows in either case.
  if (hidden != OptionsHidden()) {
    cbProfile->setVisible(!hidden);
    SetupConn->setVisible(!hidden);
    lbConnectTo->setVisible(hidden);
  }
  TdlgBaseMoreOptions::SetOptionsHidden(hidden);
}

void TdlgBaseLogon::InitProfileCombo() {
  if (WindowsShutdown()) return;
  TNGConnections& list = Settings().GetGlobals()->Connections();
  cbProfile->clear();
  std::vector<TNGConnection*> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list.Items(i));
  // Sorts a list of pointers by name, letter case aside; the order in the settings stays as it is.
  std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return QString::fromStdString(a->Name).compare(QString::fromStdString(b->Name), Qt::CaseInsensitive) < 0; });
  // Each item carries a plain pointer to its profile, so the combo has to be refilled once the
  // list may have changed, as SetupConnClick does.
  for (TNGConnection* c : items) cbProfile->addItem(QString::fromStdString(c->Name), QVariant::fromValue(static_cast<void*>(c)));
  // A name that is not found gives index -1, and SelectedProfile then returns null.
  if (TNGConnection* current = list.Current()) cbProfile->setCurrentIndex(cbProfile->findText(QString::fromStdString(current->Name)));
  UpdateConnectTo();
}

TNGConnection* TdlgBaseLogon::SelectedProfile() const {
  if (cbProfile->currentIndex() < 0) return nullptr;
  return static_cast<TNGConnection*>(cbProfile->currentData().value<void*>());
}

void TdlgBaseLogon::UpdateConnectTo() {
  TNGConnection* current = Settings().GetGlobals()->Connections().Current();
  lbConnectTo->setText(current ? QString::fromStdString(current->Name) : QString());
}

void TdlgBaseLogon::ProfileChosen(int index) {
  if (index < 0) return;
  Settings().GetGlobals()->Connections().InitCurrent(static_cast<TNGConnection*>(cbProfile->itemData(index).value<void*>()));
  UpdateConnectTo();
}

void TdlgBaseLogon::SetupConnClick() {
  TfmBaseMain* main = TfmBaseMain::MainForm();
  QAction* preferences = main ? main->Action("Preferences") : nullptr;
  if (!preferences) return;
  // Set before the trigger, so that the page is already chosen when the action's handler runs.
  TdlgBaseSetup::InitialSetupPage = "GeneralPage";
  preferences->trigger();
  InitProfileCombo();
  const std::string& language = Settings().GetGlobals()->Language;
  // A chosen language that differs from the translator's closes the login as cancelled.
  if (!language.empty() && language != Translator().Language()) SetModalResult(mrCancel);
}

void TdlgBaseLogon::UpdateActions() {
  TdlgBaseMoreOptions::UpdateActions();
  Ok->setEnabled(OkEnabled());
}

void TdlgBaseLogon::ShowSupportInfo() {
  // The default context 0x80000001 has its top bit set, so it arrives as the negative int
  // -2147483647.
  Application().HelpContext(int(SupportInfoHlpCtx()));
}

void RegisterLogonDialogClass(TLogonDialogClass aClass) {
  if (aClass) gClass = std::move(aClass);
}

TdlgBaseLogon* LogonDialog(bool Create) {
  if (Create && !gInstance && gClass) {
    TdlgBaseLogon* d = gClass(TfmBaseMain::MainForm());
    // Called after the factory has returned, when the object is complete and its overrides are in
    // force.
    d->FormCreate();
  }
  return gInstance;
}

void FreeLogonDialog() {
  // Deleting null does nothing, and the destructor resets gInstance, so a later LogonDialog(true)
  // can build a new form.
  delete gInstance;
}
