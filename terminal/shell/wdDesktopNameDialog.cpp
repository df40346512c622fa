/*
 * Fills the preset dialog with the names from the layouts storage and, in load mode, adds an entry
 * for the session layout. EnumItems decides whether that entry exists and records it in
 * HasSession; sorting, the permission checks and RunSelect rely on that flag and on the entry
 * standing in row 0. DoPrepare chooses the caption and buttons from the mode and the handlers, so
 * both must be set before it runs.
 */
#include "terminal/shell/wdDesktopNameDialog.h"

#include <filesystem>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "base/wdBaseUtils.h"
#include "platform/rtl/StringList.h"
#include "terminal/foundation/wdNamedDocuments.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/foundation/wdUtils.h"

TdlgDesktopName::TdlgDesktopName(QWidget* owner) : TdlgBasePresets(owner) {
  AddClassName("TdlgDesktopName");
  setObjectName("dlgDesktopName");
  SetHelpContext(20480);
  fDesignCaption = "Load Desktop|Save Desktop";
  SetCaption(fDesignCaption);
  fLastKnown = "<Previous session>";
  Prompt->setText("Desktop name:");
  Append->setToolTip("Save current layout as a new desktop");
  Rename->setToolTip("Rename desktop layout");
  Remove->setToolTip("Remove saved desktop layout");
  Select->setToolTip("Load saved desktop layout");
  auto button = [this](const char* name, const char* text, const char* hint, int top) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setGeometry(276, top, 79, 25);
    b->hide();
    return b;
  };
  Export = button("Export", "Save to File...", "Save desktop layout to file", 154);
  // Shares its place with Export; DoPrepare shows one only in save mode and the other only in load
  // mode.
  Import = button("Import", "Load from File...", "Load desktop layout from file", 154);
  Samples = button("Samples", "Samples...", "Load sample desktop layout from file", 186);
  QObject::connect(Export, &QPushButton::clicked, this, [this] {
    if (fOnExport) fOnExport(this);
  });
  QObject::connect(Import, &QPushButton::clicked, this, [this] {
    if (fOnImport) fOnImport(this, {});
  });
  QObject::connect(Samples, &QPushButton::clicked, this, [this] {
    if (fOnImport) fOnImport(this, (std::filesystem::path(MainExecutablePath()) / "Layouts").string());
  });
}

void TdlgDesktopName::EnumItems(TStrings& List) {
  TVornaLayouts* layouts = Settings().GetLayouts();
  layouts->Enum(List);
  HasSession = false;
  // The session layout is the one found under an empty name.
  if (!SaveMode && layouts->Find({}, false)) {
    HasSession = true;
    List.Insert(0, fLastKnown);
  }
}

void TdlgDesktopName::SortItems(TStringList& List) {
  if (!HasSession || List.Count() == 0) return TdlgBasePresets::SortItems(List);
  // The session entry is held back while the base sorts the rest, then put in front again, because
  // the other methods know it by its index alone.
  std::string first = List[0];
  List.Delete(0);
  TdlgBasePresets::SortItems(List);
  List.Insert(0, first);
}

bool TdlgDesktopName::CanDelete(int Index) {
  return !(HasSession && Index == 0);
}

bool TdlgDesktopName::CanRename(int Index) {
  return !(HasSession && Index == 0);
}

bool TdlgDesktopName::CanUpdate(int Index) {
  return !(HasSession && Index == 0);
}

void TdlgDesktopName::RunRename(const std::string& OldName, const std::string& NewName) {
  TdlgBasePresets::RunRename(OldName, NewName);
  TVornaLayouts* layouts = Settings().GetLayouts();
  // A name that is not found leaves the storage unsaved.
  if (IRef<IXmlElement> e = layouts->Find(OldName, false)) {
    e->SetAttr("Name", NewName);
    layouts->Save();
  }
}

void TdlgDesktopName::RunSelect(const std::string& Name) {
  // The row decides, not the text, so a desktop saved under the same words as the session entry is
  // still selected by name. The session itself is passed on as an empty name, matching the lookup
  // in EnumItems.
  bool session = HasSession && Presets->currentRow() == 0;
  TdlgBasePresets::RunSelect(session ? std::string() : Name);
  SetModalResult(mrOk);
}

void TdlgDesktopName::DoPrepare() {
  TdlgBasePresets::DoPrepare();
  SetCaption(ExtractStrHalf(fDesignCaption, SaveMode));
  Export->setVisible(SaveMode && bool(fOnExport));
  Import->setVisible(!SaveMode && bool(fOnImport));
  Samples->setVisible(!SaveMode && bool(fOnImport));
  Rename->show();
  Remove->show();
  UpdateActions();
}
