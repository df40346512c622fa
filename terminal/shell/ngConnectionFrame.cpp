/*
 * Fills a form from a connection profile, keeps the dependent fields in step with the host as it
 * is typed, and writes the form back. Load sets the fields under fLoading, which silences
 * HostChange; later host edits go through DeriveConnectionHosts to the sign-on and news hosts. The
 * port text passes through ValidConnectionPort when its edit loses focus and again in Save.
 * fConnection is held from Load to Save, so the profile must live that long: HostChange asks it
 * whether its end point is a default one.
 */
#include "terminal/shell/ngConnectionFrame.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "base/wdBaseUtils.h"
#include "controls/controls/VornaNumberEdit.h"
#include "platform/rtl/RtlString.h"
#include "terminal/foundation/TNGGlobals.h"

namespace {

// The text without the first occurrence of Part, letters compared case-blind.
std::string RemoveFirstText(const std::string& Text, const std::string& Part) {
  // The position found in the upper-cased copy is used on the original, so this relies on
  // UpperCase keeping the length. "a.AVK.b" without "avk." becomes "a.b".
  size_t at = UpperCase(Text).find(UpperCase(Part));
  if (at == std::string::npos) return Text;
  return Text.substr(0, at) + Text.substr(at + Part.size());
}

// An empty string counts as all digits, which callers have to allow for.
bool AllDigits(const std::string& s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

QLabel* Label(QWidget* parent, const char* name, const char* caption) {
  auto* l = new QLabel(QString::fromUtf8(caption), parent);
  l->setObjectName(name);
  return l;
}

QLineEdit* Edit(QWidget* parent, const char* name, int maxLength) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setMaxLength(maxLength);
  return e;
}

} // namespace

bool DeriveConnectionHosts(const std::string& Host, std::string& SignOnHost, std::string& NewsHost) {
  // "avk.test.example" shrinks to "test.example" first, giving the sign-on host
  // "kordent.test.example" and the news host "test.example".
  const std::string h = RemoveFirstText(Host, "avk.");
  const size_t dot = h.find('.');
  // A first label such as "10" marks a numeric address. A leading dot is refused too, because the
  // empty label passes AllDigits.
  if (dot == std::string::npos || AllDigits(h.substr(0, dot))) return false;
  if (LowerCase(h.substr(0, dot)) == "www") {
    const std::string rest = h.substr(dot);
    SignOnHost = "kordent" + rest;
    NewsHost = RemoveFirstText(rest.substr(1), "beta.");
  } else {
    SignOnHost = "kordent." + h;
    NewsHost = RemoveFirstText(h, "beta.");
  }
  return true;
}

int ValidConnectionPort(const std::string& Text) {
  const std::string t = Trim(Text);
  // The limit of five characters also keeps std::stoi from overflowing. "99999" gets past this
  // line and falls back to 80 at the range check; a sign fails the digit test.
  if (t.empty() || t.size() > 5 || !AllDigits(t)) return 80;
  const int port = std::stoi(t);
  return port >= 1 && port <= 65535 ? port : 80;
}

TfrmNGConnection::TfrmNGConnection(QWidget* parent) : TfrBase(parent) {
  AddClassName("TfrmNGConnection");
  setObjectName("frmNGConnection");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  paName = new QWidget(this);
  paName->setObjectName("paName");
  auto* nameRow = new QHBoxLayout(paName);
  nameRow->setContentsMargins(0, 0, 0, 0);
  lName = Label(paName, "lName", "Profile name:");
  edName = Edit(paName, "edName", 30);
  lName->setMinimumWidth(90);
  nameRow->addWidget(lName);
  nameRow->addWidget(edName, 1);
  layout->addWidget(paName);

  gbAVK = new QGroupBox(" AVK server settings ", this);
  gbAVK->setObjectName("gbAVK");
  lHost = Label(gbAVK, "lHost", "Host:");
  edHost = Edit(gbAVK, "edHost", 255);
  lPort = Label(gbAVK, "lPort", "Port:");
  nePort = new TVornaNumberEdit(gbAVK);
  nePort->setObjectName("nePort");
  nePort->SetFormat(nefInteger);
  nePort->SetOptions(NumberEditOption(neoNoSpin));
  nePort->SetMaxLength(5);
  nePort->setMaximumWidth(80);
  lKordentCaption = Label(gbAVK, "lKordentCaption", "Kordent:");
  edKordent = Edit(gbAVK, "edKordent", 255);
  lKordent = Label(gbAVK, "lKordent", "");
  lNewsCaption = Label(gbAVK, "lNewsCaption", "News:");
  edNews = Edit(gbAVK, "edNews", 255);
  lNews = Label(gbAVK, "lNews", "");
  auto* grid = new QGridLayout(gbAVK);
  grid->setColumnMinimumWidth(0, 80);
  grid->setColumnStretch(1, 1);
  layout->addWidget(gbAVK);

  gbZLK = new QGroupBox("ZLK server settings", this);
  gbZLK->setObjectName("gbZLK");
  auto* zlk = new QGridLayout(gbZLK);
  zlk->setColumnMinimumWidth(0, 80);
  lEndPoint = Label(gbZLK, "lEndPoint", "End point:");
  edEndPoint = Edit(gbZLK, "edEndPoint", 255);
  lDomain = Label(gbZLK, "lDomain", "Domain:");
  edDomain = Edit(gbZLK, "edDomain", 255);
  zlk->addWidget(lEndPoint, 0, 0);
  zlk->addWidget(edEndPoint, 0, 1);
  zlk->addWidget(lDomain, 1, 0);
  zlk->addWidget(edDomain, 1, 1);
  lDomain->hide();
  edDomain->hide();
  layout->addWidget(gbZLK);
  layout->addStretch(1);

  // textChanged also fires when code sets the text, not just on typing; Load has to guard against
  // that.
  QObject::connect(edHost, &QLineEdit::textChanged, this, [this] { HostChange(); });
  nePort->installEventFilter(this);
  // The widgets of gbAVK have no place in its grid until this call.
  Arrange();
}

bool TfrmNGConnection::eventFilter(QObject* Watched, QEvent* Event) {
  // The event is only observed: it goes on to the base class, so the edit still handles its own
  // loss of focus.
  if (Watched == nePort && Event->type() == QEvent::FocusOut) PortExit();
  return TfrBase::eventFilter(Watched, Event);
}

// Arrange accepts an empty function as well and then treats debug mode as off.
std::function<bool()> TfrmNGConnection::DebugMode = [] { return IsDebugMode(); };

void TfrmNGConnection::Arrange() {
  // debug mode edits the port and the derived hosts; otherwise the derived hosts are read-only labels and
  // the "News:" row takes the port's place
  const bool debug = DebugMode && DebugMode();
  // The cast holds because the constructor gives gbAVK a QGridLayout.
  auto* grid = static_cast<QGridLayout*>(gbAVK->layout());
  // Arrange runs on each Load, so all cells are emptied first; otherwise a change of mode would
  // leave widgets in their former rows. Removing a widget neither deletes nor hides it, hence the
  // setVisible calls below.
  for (QWidget* w : {static_cast<QWidget*>(lHost), static_cast<QWidget*>(edHost), static_cast<QWidget*>(lPort),
                     static_cast<QWidget*>(nePort), static_cast<QWidget*>(lKordentCaption),
                     static_cast<QWidget*>(edKordent), static_cast<QWidget*>(lKordent),
                     static_cast<QWidget*>(lNewsCaption), static_cast<QWidget*>(edNews), static_cast<QWidget*>(lNews)})
    grid->removeWidget(w);
  grid->addWidget(lHost, 0, 0);
  grid->addWidget(edHost, 0, 1);
  // In debug mode the port takes row 1, Kordent row 2 and News row 3; otherwise Kordent takes row
  // 1 and News row 2.
  int row = 1;
  if (debug) {
    grid->addWidget(lPort, row, 0);
    grid->addWidget(nePort, row++, 1, Qt::AlignLeft);
  }
  grid->addWidget(lKordentCaption, row, 0);
  grid->addWidget(debug ? static_cast<QWidget*>(edKordent) : lKordent, row++, 1);
  grid->addWidget(lNewsCaption, row, 0);
  grid->addWidget(debug ? static_cast<QWidget*>(edNews) : lNews, row++, 1);
  lPort->setVisible(debug);
  nePort->setVisible(debug);
  const bool derived = ShowDerivedHosts;
  lKordentCaption->setVisible(derived);
  lNewsCaption->setVisible(derived);
  edKordent->setVisible(derived && debug);
  edNews->setVisible(derived && debug);
  lKordent->setVisible(derived && !debug);
  lNews->setVisible(derived && !debug);
}

bool TfrmNGConnection::GetEditable() const {
  // isHidden reports the widget's own flag, so the answer is right even before the window is
  // shown.
  return !paName->isHidden();
}

void TfrmNGConnection::SetEditable(bool Value) {
  paName->setVisible(Value);
}

std::string TfrmNGConnection::GetProfileName() {
  return edName->text().toStdString();
}

void TfrmNGConnection::SetProfileName(const std::string& Name) {
  // An equal name is not set again, which spares the cursor position and a change signal.
  if (edName->text().toStdString() != Name) edName->setText(QString::fromStdString(Name));
}

// A null Connection still rearranges the rows and drops the former profile, but leaves the texts
// and fIsNewConnection as they were.
void TfrmNGConnection::Load(TNGConnection* Connection) {
  fConnection = Connection;
  Arrange();
  if (!Connection) return;
  // Setting edHost runs HostChange at once. The flag stops it from deriving values while the form
  // is half filled and fIsNewConnection still belongs to the former profile.
  fLoading = true;
  edName->setText(QString::fromStdString(Connection->Name));
  edHost->setText(QString::fromStdString(Connection->httpHost));
  edKordent->setText(QString::fromStdString(Connection->httpsHost));
  lKordent->setText(edKordent->text());
  edNews->setText(QString::fromStdString(Connection->newsHost));
  lNews->setText(edNews->text());
  nePort->SetText(std::to_string(Connection->Port));
  edEndPoint->setText(QString::fromStdString(Connection->ZLKConnection().EndPoint));
  edDomain->setText(QString::fromStdString(Connection->ZLKConnection().Domain));
  // The stored name alone marks a new profile; renaming it in edName does not clear the flag.
  fIsNewConnection = Connection->Name == "<new>";
  fLoading = false;
}

void TfrmNGConnection::PortExit() {
  const std::string text = nePort->Text();
  const int port = ValidConnectionPort(text);
  // Rewrites the text only when it differs from the accepted port: "0443" becomes "443", and an
  // empty edit becomes "80".
  if (text != std::to_string(port)) nePort->SetText(std::to_string(port));
}

void TfrmNGConnection::Save(TNGConnection* Connection) {
  // From here until the next Load, HostChange no longer adjusts the end point of an existing
  // profile.
  fConnection = nullptr;
  if (!Connection) return;
  PortExit(); // a port typed without leaving the edit still obeys the rule
  Connection->Name = edName->text().toStdString();
  Connection->httpHost = edHost->text().toStdString();
  // The edits carry the derived hosts even while hidden; the labels only mirror them.
  Connection->httpsHost = edKordent->text().toStdString();
  Connection->newsHost = edNews->text().toStdString();
  Connection->Port = ValidConnectionPort(nePort->Text());
  Connection->ZLKConnection().EndPoint = edEndPoint->text().toStdString();
  Connection->ZLKConnection().Domain = edDomain->text().toStdString();
}

void TfrmNGConnection::HostChange() {
  if (fLoading) return;
  const std::string host = edHost->text().toStdString();
  const bool beta = IsBetaURL(host);
  // A new profile takes the default end point for its kind of host, replacing what was typed. An
  // existing one follows only if its stored end point is a default, so a custom one survives. This
  // comes before the hosts are derived and so also applies to numeric addresses.
  if (fIsNewConnection)
    edEndPoint->setText(QString::fromStdString(TNGConnectionZLK::GetDefEndPoint(beta)));
  else if (fConnection && fConnection->ZLKConnection().IsEndPointByDefault())
    edEndPoint->setText(QString::fromStdString(
        fConnection->ZLKConnection().GetDefEndPoint(beta, edEndPoint->text().toStdString())));
  std::string signOn, news;
  // A host that yields nothing leaves the former sign-on and news hosts standing.
  if (!DeriveConnectionHosts(host, signOn, news)) return;
  edKordent->setText(QString::fromStdString(signOn));
  lKordent->setText(edKordent->text());
  edNews->setText(QString::fromStdString(news));
  lNews->setText(edNews->text());
}
