/*
 * Keeps the named layout templates of one window: the base dialog handles the names, and the Run
 * overrides here carry each action over to the store or the window. SetDisplay has to come before
 * the dialog is shown, because the window's layout name and layout code together pick its
 * templates; without a window the store is neither read nor written. Saving, renaming and deleting
 * write the store at once, so nothing waits for the dialog to close.
 */
#include "terminal/windows/wdDisplayTemplatesDialog.h"

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "controls/controls/MDI.h"
#include "grid/action/VekContext.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/zrXML.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/wdNamedDocuments.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/windows/wdBaseDisplayFrame.h"

TdlgDisplayTemplates::TdlgDisplayTemplates(QWidget* owner) : TdlgBasePresets(owner) {
  AddClassName("TdlgDisplayTemplates");
  setObjectName("dlgDisplayTemplates");
  fCaption = Translator().Translate("dlgDisplayTemplates", "Caption", "Templates");
  SetCaption(fCaption);
  SetHelpContext(20050);
  Prompt->setText(
      QString::fromUtf8(Translator().Translate("dlgDisplayTemplates", "Prompt.Caption", "Template name:")));
  fNamePrompt = Translator().Translate("dlgDisplayTemplates", "NamePrompt", "Template name:");
  fNameExists = Translator().Translate("dlgDisplayTemplates", "NameExists", "Template %s already exists");
  NeedHandlers = false;
  Select->setText("Apply");
  Select->setToolTip("Apply template settings to the current window");
  // the drop-down of "Apply": a small button beside it
  QRect s = Select->geometry();
  // Both buttons are placed from the rectangle taken before the shrink and meet without a gap.
  // QRect::right() is left + width - 1, so with left 100 and width 80 Select ends at 163 and the
  // arrow starts at 179 - 15 = 164.
  Select->setGeometry(s.left(), s.top(), s.width() - 16, s.height());
  DropDown = new QToolButton(this);
  DropDown->setObjectName("DropDown");
  DropDown->setArrowType(Qt::DownArrow);
  DropDown->setGeometry(s.right() - 15, s.top(), 16, s.height());
  ApplyMenu = new QMenu(this);
  ApplyMenu->setObjectName("ApplyMenu");
  LoadSheet = ApplyMenu->addAction("To current sheet");
  LoadSheet->setObjectName("LoadSheet");
  LoadSheet->setToolTip("Apply template settings to all similar windows on the current sheet");
  LoadAll = ApplyMenu->addAction("To all sheets");
  LoadAll->setObjectName("LoadAll");
  LoadAll->setToolTip("Apply template settings to all similar windows on all sheets");
  ApplyMenu->setToolTipsVisible(true);
  QObject::connect(LoadSheet, &QAction::triggered, this, [this] { LoadSheetExecute(); });
  QObject::connect(LoadAll, &QAction::triggered, this, [this] { LoadAllExecute(); });
  QObject::connect(DropDown, &QToolButton::clicked, this, [this] { DropDownClick(); });
}

TdlgDisplayTemplates::~TdlgDisplayTemplates() = default;

void TdlgDisplayTemplates::SetDisplay(TfrBaseDisplay* Display) {
  fDisplay = Display;
  fContext = Display ? Display->GetContext() : IRef<IVekContext>();
}

TVornaTemplates* TdlgDisplayTemplates::Store() { return Templates ? Templates : Settings().GetTemplates(); }

// Force goes on to the store: RunAppend passes true to get an element it can write into, the other
// callers pass false and have to cope with an empty result.
IRef<IXmlElement> TdlgDisplayTemplates::Find(const std::string& Name, bool Force) {
  if (!fDisplay) return {};
  return Store()->Find(fDisplay->ClassType().LayoutName(), fDisplay->LayoutCode(), Name, false, Force);
}

void TdlgDisplayTemplates::DoPrepare() {
  // Built from the designed caption, so preparing again does not add a second window name.
  if (fContext) SetCaption(Format("%s - %s", {fCaption, fContext->GetCaption()}));
  TdlgBasePresets::DoPrepare();
  // The constructor narrowed Select to make room for the arrow; with the arrow hidden, Select
  // takes the width of Rename instead.
  if (SaveMode || !Advanced) {
    DropDown->hide();
    QRect s = Select->geometry();
    Select->setGeometry(s.left(), s.top(), Rename->width(), s.height());
  }
}

void TdlgDisplayTemplates::EnumItems(TStrings& List) {
  if (fDisplay) Store()->Enum(fDisplay->ClassType().LayoutName(), fDisplay->LayoutCode(), List);
}

void TdlgDisplayTemplates::RunAppend(const std::string& Name) {
  // Find returns nothing without a window, so fDisplay is known to be set inside this branch.
  if (IRef<IXmlElement> e = Find(Name, true)) {
    fDisplay->SaveLayout(IRef<IXmlNode>(e.get()), lmTemplate);
    Store()->Save();
  }
  TdlgBasePresets::RunAppend(Name);
}

void TdlgDisplayTemplates::RunRename(const std::string& OldName, const std::string& NewName) {
  if (IRef<IXmlElement> e = Find(OldName, false)) {
    e->SetAttr("Name", NewName);
    Store()->Save();
  }
  TdlgBasePresets::RunRename(OldName, NewName);
}

void TdlgDisplayTemplates::RunDelete(const std::string& Name) {
  // the caller sees the template before it goes
  TdlgBasePresets::RunDelete(Name);
  if (fDisplay) {
    Store()->Drop(fDisplay->ClassType().LayoutName(), fDisplay->LayoutCode(), Name);
    Store()->Save();
  }
}

void TdlgDisplayTemplates::Apply(TfrBaseDisplay* Window, const IRef<IXmlElement>& Template) {
  if (Template)
    Window->LoadLayout(IRef<IXmlNode>(Template.get()), lmTemplate);
  else
    Window->SetDefaultLayout();
}

void TdlgDisplayTemplates::RunSelect(const std::string& Name) {
  // A template that is no longer found puts the window back to its default layout, see Apply.
  if (fDisplay) Apply(fDisplay, Find(Name, false));
  TdlgBasePresets::RunSelect(Name);
}

void TdlgDisplayTemplates::ApplyToSimilar(bool SameSheet) {
  int sel = Presets->currentRow();
  if (!fDisplay || !fContext || sel < 0) return;
  IRef<IXmlElement> t = Find(Presets->item(sel)->text().toStdString(), false);
  // Unlike in RunSelect, a missing template ends the action here; otherwise Apply would reset all
  // the similar windows to their default layout.
  if (!t) return;
  TMDILayer* sheet = fDisplay->Frame() ? fDisplay->Frame()->Layer() : nullptr;
  for (TfrBaseDisplay* w : TfrBaseDisplay::EnumerateFrames(fContext->GetCode())) {
    TMDILayer* its = w->Frame() ? w->Frame()->Layer() : nullptr;
    // Layers are compared as pointers, so if this window has no frame, the sheet variant reaches
    // just the windows that have no layer either.
    if (!SameSheet || its == sheet) Apply(w, t);
  }
}

void TdlgDisplayTemplates::LoadSheetExecute() {
  if (Select->isEnabled()) ApplyToSimilar(true);
}

void TdlgDisplayTemplates::LoadAllExecute() {
  if (Select->isEnabled()) ApplyToSimilar(false);
}

void TdlgDisplayTemplates::DropDownClick() {
  UpdateActions();
  ApplyMenu->popup(DropDown->mapToGlobal(QPoint(0, DropDown->height())));
}

void TdlgDisplayTemplates::UpdateActions() {
  // The base runs first, so that the two menu actions copy the state Select has afterwards.
  TdlgBasePresets::UpdateActions();
  LoadSheet->setEnabled(Select->isEnabled());
  LoadAll->setEnabled(Select->isEnabled());
}

// The window and both flags are set before ShowModal, because DoPrepare bases the caption and the
// drop-down on them.
bool SetupDisplayTemplates(TfrBaseDisplay* Display, bool SaveMode) {
  if (!Display) return false;
  TdlgDisplayTemplates dlg;
  dlg.Advanced = true;
  dlg.SaveMode = SaveMode;
  dlg.SetDisplay(Display);
  dlg.ShowModal();
  return dlg.Modified();
}
