#pragma once
// TdlgDisplayTemplates: the named templates of one window kind and code in "template.xml". It saves
// the window's layout as a template, applies one to the window, to the similar windows of its sheet or
// of all sheets, renames and deletes; every action works without events.
#include <string>

#include "platform/rtl/Interfaces.h"
#include "terminal/windows/wdBasePresetDialog.h"

class QMenu;
class QAction;
class QToolButton;
class IXmlElement;
class IVekContext;
class TfrBaseDisplay;
class TVornaTemplates;

class TdlgDisplayTemplates : public TdlgBasePresets {
public:
  explicit TdlgDisplayTemplates(QWidget* owner = nullptr);
  ~TdlgDisplayTemplates() override;

  QToolButton* DropDown;
  QMenu* ApplyMenu;
  QAction *LoadSheet, *LoadAll;
  // list mode offers applying to the other windows
  bool Advanced = false;
  // The templates document; the settings manager's when not set.
  TVornaTemplates* Templates = nullptr;

  void SetDisplay(TfrBaseDisplay* Display);
  TfrBaseDisplay* Display() const { return fDisplay; }
  void UpdateActions() override;
  void LoadSheetExecute();
  void LoadAllExecute();
  void DropDownClick();

protected:
  void EnumItems(TStrings& List) override;
  void RunAppend(const std::string& Name) override;
  void RunRename(const std::string& OldName, const std::string& NewName) override;
  void RunDelete(const std::string& Name) override;
  void RunSelect(const std::string& Name) override;
  void DoPrepare() override;

private:
  TVornaTemplates* Store();
  IRef<IXmlElement> Find(const std::string& Name, bool Force);
  // Applies the template to the window: its layout in template mode, or the default layout when the
  // template is gone.
  static void Apply(TfrBaseDisplay* Window, const IRef<IXmlElement>& Template);
  // The template applied to the windows of the context's code, on this window's sheet or on all.
  void ApplyToSimilar(bool SameSheet);
  TfrBaseDisplay* fDisplay = nullptr;
  IRef<IVekContext> fContext;
  std::string fCaption; // as designed
};

// The templates dialog for the window, modal; true when the template list changed.
bool SetupDisplayTemplates(TfrBaseDisplay* Display, bool SaveMode);
