#pragma once
// TdlgFilterBuilder: the complex filter dialog of a table window. A scrollable stack of criterion
// editors, one per filtered column, over a working copy of the window's user filter that OK or Apply
// hands back in one change; "Save..." and "Load..." keep named filters of the window's layout code.
#include <string>
#include <utility>
#include <vector>

#include "base/wdBaseDialog.h"
#include "grid/action/VekFilter.h"
#include "platform/win/Messages.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QScrollBar;
class IVekBrowser;
class TVekColumn;
class TfrmFilterEditor;

class TdlgFilterBuilder : public TdlgBase {
public:
  explicit TdlgFilterBuilder(QWidget* owner = nullptr);
  ~TdlgFilterBuilder() override;
  // Shows the dialog for the window; true when its saved filters were changed.
  static bool Execute(IVekBrowser* Browser);

  QPushButton *AppendButton, *ClearButton, *SaveButton, *LoadButton, *Ok, *Cancel, *Apply;
  QMenu* ColumnMenu;
  QWidget* Criteria;
  QScrollBar* ScrollBar;
  QLabel* EmptyHint;

  void Prepare(IVekBrowser* Browser);
  TVekFilter& Subject() { return fSubject; }
  int Changes() const { return fChanges; }
  bool Modified() const { return fModified; }
  const std::vector<TfrmFilterEditor*>& Editors() const { return fEditors; }
  // The offered columns: label and column, sorted by label.
  const std::vector<std::pair<std::string, TVekColumn*>>& Columns() const { return fColumns; }
  // Appends the column's criterion from the column menu.
  void AppendColumn(TVekColumn* Column);
  void DropEditor(TfrmFilterEditor* Editor);
  void ScrollInView(TfrmFilterEditor* Editor);
  void Confirm();
  void ClearFilter();
  void FilterListClick(bool Save);
  void UpdateActions() override;
  QAction* MenuItemOf(TVekColumn* Column) const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool PreviewKey(QKeyEvent* event) override;

private:
  TfrmFilterEditor* MakeEditor(TVekColumn* Column);
  void CreateEditors();
  void RemoveAllEditors();
  void EditorChanged(TfrmFilterEditor* Editor);
  void SetRange();
  void MoveBelow(int Top, int Delta);
  std::string DisplayLabel(TVekColumn* Column) const;
  bool Offered(const std::string& Name) const;

  IVekBrowser* fBrowser = nullptr;
  std::string fCaption, fEmptyFilterHint;
  std::vector<std::pair<std::string, TVekColumn*>> fColumns;
  std::vector<std::pair<std::string, std::string>> fMapping;
  std::vector<std::pair<TVekColumn*, QAction*>> fMenuItems;
  TVekFilter fSubject;
  int fChanges = 0;
  bool fModified = false;
  std::vector<TfrmFilterEditor*> fEditors;
  int NextTop = 0, Heights = 0, SavePos = 0;
  bool SizeLock = false;
  std::vector<std::string> Filters;
  HWND fHandle = 0;
};
