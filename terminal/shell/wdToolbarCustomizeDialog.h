#pragma once
// TdlgToolbarCustomize ("Customize Toolbars"): edits a working copy of the toolbar manager's mappings
// (toolbars listed with their visibility, the current toolbar's entries against the tree of commands) and
// hands it to the manager on OK when something changed.
#include <string>
#include <vector>

#include "base/wdBaseOkCancelDialog.h"
#include "terminal/shell/wdToolbarCustomize.h"

class QAction;
class QCheckBox;
class QLabel;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

class TdlgToolbarCustomize : public TdlgBaseOkCancel {
public:
  TdlgToolbarCustomize(QWidget* owner, TVekMarketType market, QToolBar* source);
  ~TdlgToolbarCustomize() override;

  void SetManager(TToolbarManager* manager);
  // Shows the dialog; on OK with changes the copy is applied. True when closed with OK.
  bool Execute();

  TToolbarMappings Mappings;
  TToolbarMapping* Current() const { return fCurrent; }
  bool Modified() const;
  void Store();

  // The commands (buttons, keys, double clicks and drops run them).
  void BarAppendExecute();
  void BarRenameExecute();
  void BarDeleteExecute();
  void BarResetExecute();
  void UseSelExecute();
  void DelSelExecute();
  void AddSepExecute();
  void MoveExecute(QAction* sender);
  void AppendFromAvailable(int position);
  void RepositionSelection(int position);
  void UpdateActions() override;
  // Selects rows first .. last - 1 of the entry list (tests, drops).
  void SelectRows(const std::vector<int>& rows);
  std::vector<int> SelectedRows() const;
  // Focuses the command node whose caption path ("View/Toolbars") is given; false when none.
  bool FocusCommand(const std::string& path);
  // A drop at a row of the entry list (-1: the end) from the command tree or from the list itself.
  void DropOnSelection(QWidget* source, int row);

  QTreeWidget* lvToolbars;
  QTreeWidget* vtAvailable;
  QTreeWidget* vtSelection;
  QCheckBox* LargeImages;
  QLabel* lToolbar;
  QLabel* lSeparator;
  QAction *BarAppend, *BarDelete, *BarRename, *BarReset, *MoveUp, *MoveDn, *MoveTop, *MoveBtm, *UseSel, *DelSel,
      *AddSep;

  std::string fNamePrompt, fNameExists, fCustom, fReadOnly, fBuiltin;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Setup();
  void FillToolbarList();
  void UpdateCurrent(bool force);
  void FillSelection(int focus);
  bool ValidCaption(const std::string& caption, QTreeWidgetItem* item);
  void AddToolbarItem(TToolbarMapping* m);
  TToolbarMapping* MappingOf(QTreeWidgetItem* item) const;
  void RowText(QAction* action, std::string& caption, std::string& hint) const;
  void SetRowSelection(int first, int last, int focus);
  std::string AskName(const std::string& value, bool& ok);

  TToolbarManager* fManager = nullptr;
  TToolbarMapping* fCurrent = nullptr;
  TVekMarketType fMarket;
  bool fReady = false;
  QPointer<QToolBar> fSource;
};
