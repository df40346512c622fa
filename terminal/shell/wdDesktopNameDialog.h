#pragma once
// TdlgDesktopName: the named desktops of the layouts storage, for Load Desktop and Save Desktop. In load
// mode the previous session's desktop comes first, unsorted, and can neither be renamed, deleted nor
// overwritten; the dialog exports to and imports from files and the shipped samples.
#include <functional>
#include <string>

#include "terminal/windows/wdBasePresetDialog.h"

class TdlgDesktopName : public TdlgBasePresets {
public:
  explicit TdlgDesktopName(QWidget* owner = nullptr);
  bool HasSession = false;
  std::string fLastKnown;
  std::function<void(TdlgDesktopName* Sender)> fOnExport;
  TPresetSimpleEvent fOnImport;
  QPushButton *Export, *Import, *Samples;

protected:
  void EnumItems(TStrings& List) override;
  void SortItems(TStringList& List) override;
  bool CanDelete(int Index) override;
  bool CanRename(int Index) override;
  bool CanUpdate(int Index) override;
  void RunRename(const std::string& OldName, const std::string& NewName) override;
  void RunSelect(const std::string& Name) override;
  void DoPrepare() override;

private:
  std::string fDesignCaption;
};
