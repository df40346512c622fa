#pragma once
// TdlgBasePresets: one dialog for every flat list of named settings (saved filters, display templates,
// desktop names). It lists the names a descendant enumerates, and saves, renames, deletes or loads an
// entry through events; the caller stores. Names are trimmed and compared without regard to case.
#include <functional>
#include <string>
#include <vector>

#include "base/wdBaseDialog.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TStrings;
class TStringList;

class TdlgBasePresets;
using TPresetSimpleEvent = std::function<void(TdlgBasePresets* Sender, const std::string& Name)>;
using TPresetRenameEvent =
    std::function<void(TdlgBasePresets* Sender, const std::string& OldName, const std::string& NewName)>;

class TdlgBasePresets : public TdlgBase {
public:
  explicit TdlgBasePresets(QWidget* owner = nullptr);
  ~TdlgBasePresets() override;

  QLabel* Prompt;
  QListWidget* Presets;
  QLineEdit* Preset;
  QPushButton *Append, *Rename, *Remove, *Select, *Close;

  TPresetSimpleEvent OnAppend, OnDelete, OnSelect;
  TPresetRenameEvent OnRename;
  bool SaveMode = false;
  // The list was changed here (saved, renamed or deleted); read after the dialog closed.
  bool Modified() const { return fModified; }

  // The names shown, in list order.
  std::vector<std::string> Names() const;
  // The trimmed name edit text.
  std::string EditName() const;
  // An empty name, or one equal (case ignored) to an entry other than Skip, is not valid; with Skip a
  // position, a collision shows the name-exists error.
  bool ValidName(const std::string& Name, int Skip);

  // The actions (the buttons run them).
  void AppendExecute();
  void RenameExecute();
  void RemoveExecute();
  void SelectExecute();
  void UpdateActions() override;

protected:
  virtual bool CanUpdate(int Index);
  virtual bool CanRename(int Index);
  virtual bool CanDelete(int Index);
  virtual bool CanSelect(int Index);
  virtual void EnumItems(TStrings& List) = 0;
  virtual void SortItems(TStringList& List);
  virtual void RunAppend(const std::string& Name);
  virtual void RunRename(const std::string& OldName, const std::string& NewName);
  virtual void RunDelete(const std::string& Name);
  virtual void RunSelect(const std::string& Name);
  // Lists the names and sets the mode up; once, at the first show or before the answer hook.
  virtual void DoPrepare();
  void FormShow() override;
  void PrepareModal() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  // While true an action without its event is disabled.
  bool NeedHandlers = true;
  bool fModified = false;
  std::string fNamePrompt, fNameExists;

private:
  bool fPrepared = false;
  void Fill(const std::vector<std::string>& names, const std::string& select);
  int IndexOfName(const std::string& Name, int Skip) const;
  int Selected() const;
  void ListClick();
  void ListDblClick();
};
