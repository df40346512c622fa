/*
 * Edits one connection profile in a modal dialog through a frame found by its interface. Each run
 * loads the frame once, whichever of FormShow and PrepareModal comes first, with fLoaded as the
 * guard. ShowModal then repeats the dialog while a confirmed name is refused, and saves the frame
 * into fCurrentItem after the name has passed; a cancelled run returns before that save.
 */
#include "terminal/shell/wdBaseConnectionDialog.h"

#include <QString>

#include "controls/taskdialogs/TaskDialogs.h"
#include "platform/rtl/RtlString.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/shell/wdBaseConnectionFrame.h"

TdlgBaseConnection::TdlgBaseConnection(QWidget* owner, TNGConnections* Connections, TNGConnection* Current)
    : TdlgBaseOkCancel(owner), fConnections(Connections), fCurrentItem(Current) {
  AddClassName("TdlgBaseConnection");
  setObjectName("dlgBaseConnection");
  SetCaption("Connection Profile");
  fNotUnique = Translator().Translate("BaseConnection", "NotUnique", "Profile should have a unique name");
  // OK validates before it closes: a refused name keeps the dialog open
  QObject::disconnect(Ok, &QPushButton::clicked, nullptr, nullptr);
  QObject::connect(Ok, &QPushButton::clicked, this, [this] {
    if (ValidateName()) SetModalResult(mrOk);
  });
}

IBaseConnectionFrame* TdlgBaseConnection::Frame() {
  // The interface is not a QObject type, so the search walks the whole child tree and tests by
  // dynamic_cast.
  for (QObject* child : findChildren<QObject*>())
    if (auto* f = dynamic_cast<IBaseConnectionFrame*>(child)) return f;
  return nullptr;
}

void TdlgBaseConnection::LoadFrame() {
  if (fLoaded) return;
  fLoaded = true;
  if (IBaseConnectionFrame* f = Frame()) f->Load(fCurrentItem);
}

void TdlgBaseConnection::FormShow() {
  TdlgBaseOkCancel::FormShow();
  LoadFrame();
}

void TdlgBaseConnection::PrepareModal() {
  TdlgBaseOkCancel::PrepareModal();
  LoadFrame();
}

void TdlgBaseConnection::UpdateActions() {
  TdlgBaseOkCancel::UpdateActions();
  IBaseConnectionFrame* f = Frame();
  Ok->setEnabled(f && !Trim(f->GetProfileName()).empty());
}

bool TdlgBaseConnection::ValidateName() {
  IBaseConnectionFrame* f = Frame();
  if (!f) return false;
  const std::string name = Trim(f->GetProfileName());
  f->SetProfileName(name);
  if (name.empty()) return false;
  const QString wanted = QString::fromStdString(name);
  bool unique = true;
  for (int i = 0; fConnections && i < fConnections->Count(); ++i) {
    TNGConnection* c = fConnections->Items(i);
    // The edited profile is skipped by pointer, so it may keep its own name, while "MAIN" is
    // refused when another profile is "Main".
    if (c != fCurrentItem && QString::fromStdString(c->Name).compare(wanted, Qt::CaseInsensitive) == 0) unique = false;
  }
  if (!unique) MessageDlg(this, fNotUnique, mtError, {mrClose}, 0, mrClose);
  return unique;
}

int TdlgBaseConnection::ShowModal() {
  fLoaded = false;
  int result = mrNone;
  // a hook that keeps confirming a refused name would ask for ever: it gets a bounded number of rounds
  for (int round = 0;; ++round) {
    // Rounds 0 to 19 show the dialog; after the twentieth refusal the run ends as a cancel and
    // nothing is saved.
    if (round == 20) return mrCancel;
    result = TdlgBaseOkCancel::ShowModal();
    if (result != mrOk && result != mrYes) return result;
    // the answer hook closes without clicking OK: the name is checked here as well (quietly when valid)
    IBaseConnectionFrame* f = Frame();
    if (f && !Trim(f->GetProfileName()).empty() && ValidateName()) break;
  }
  if (IBaseConnectionFrame* f = Frame()) f->Save(fCurrentItem);
  return result;
}
