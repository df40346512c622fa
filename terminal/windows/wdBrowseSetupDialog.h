#pragma once
// TdlgBrowseSetup: the setup dialog of every table window. Beside the title and the fonts and colours
// it sets the grid's table and header options over a live preview of a small demo table, chooses,
// orders and fixes the shown columns (page "Columns") and the default item of the context menu (page
// "ContextMenu").
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QTreeView>

#include "terminal/windows/wdDisplaySetupDialog.h"

class QLabel;
class QLineEdit;
class QStandardItemModel;
class TVekGrid;
class TVekGridColumn;
class TVekStore;
class TVekTable;
class TVekView;
class TVekCustomAction;
class TVekActionItem;
class TVornaGridStyler;
class TfrBaseBrowse;
class TdlgBrowseSetup;

// A list of the "Columns" page: drops go to the dialog.
class TColumnsTree : public QTreeView {
public:
  TColumnsTree(TdlgBrowseSetup* Dialog, QWidget* Parent);
  // the row under a point, the row count when none
  int RowAt(const QPoint& p) const;

protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

private:
  TdlgBrowseSetup* fDialog;
};

class TdlgBrowseSetup : public TdlgDisplaySetup {
public:
  explicit TdlgBrowseSetup(QWidget* owner = nullptr);
  ~TdlgBrowseSetup() override;
  static TdlgDisplaySetup* Create(QWidget* Owner) { return new TdlgBrowseSetup(Owner); }

  // one line of the two column lists: the caption (after the mark in the selection) and its column
  struct TColumnEntry {
    std::string Text;
    TVekGridColumn* Column;
  };

  // ---- page "Styles"
  QGroupBox *gbTable, *gbHeaders;
  QCheckBox *cbIndicator, *cbRowHilight, *cbRowLines, *cbColLines, *cbHiliteStep, *cbRendering;
  QLineEdit* edHiliteStep;
  QLabel* lbHiliteStep;
  QCheckBox *cbWordWrap, *cbShowHeaders, *cbCollapse, *cbFitWidth;
  TVekGrid* PreviewGrid;
  // ---- page "Columns"
  QWidget* Columns;
  QLabel *lbAvailable, *lbSelected, *lbFixed;
  TColumnsTree *tvAvailable, *tvSelection;
  QPushButton *btSelect, *btSelectAll, *btRemove, *btRemoveAll, *btUp, *btDown, *btTop, *btBottom, *btReset;
  // ---- page "ContextMenu"
  QWidget* ContextMenu;
  QLabel* lbContextMenu;
  QTreeView* tvMenu;
  QPushButton *btNoDefault, *btResetDefault, *btSetDefault;

  // the list state
  std::vector<TColumnEntry> slAvailable; // sorted without regard to case
  std::vector<TColumnEntry> slSelection; // "+" fixed or " " movable, then the caption
  int fFixedNo = 0;
  std::vector<TVekActionItem*> fContextMenu; // not owned; an item without action is a separator
  TVekCustomAction* fDefaultAction = nullptr;
  TVekCustomAction* fDesignDefault = nullptr;
  std::string fEmptyFieldsList;
  std::unique_ptr<TVekTable> PreviewData;
  std::unique_ptr<TVornaGridStyler> GridStyler;

  std::string GetLastPageName() override;
  void SetLastPageName(const std::string& Name) override;
  int GetLastStyleIndex() override;
  void SetLastStyleIndex(int Index) override;
  void AssignDisplay(TfrBaseDisplay* Display) override;
  TfrBaseBrowse* Browser() const { return fBrowser; }

  void SaveStyles(TVekGrid* Grid);
  void GetDefaultColumns(std::vector<TColumnEntry>& Available, std::vector<TColumnEntry>& Selected);
  void UpdateFixedItems();
  void MoveSelectionToAvailable();
  void MoveAvailableToSelection(int Position);
  void MoveSelectionToSelection(int Position);
  TVekActionItem* ContextMenuItem(int Index) const;

  // ---- commands and handlers (public for the tests)
  void SelectClick();
  void SelectAllClick();
  void RemoveClick();
  void RemoveAllClick();
  void UpClick();
  void DownClick();
  void TopClick();
  void BottomClick();
  void ResetExecute();
  void FixClick(int Row);
  void StyleClick(QWidget* Sender);
  void HiliteStepExit();
  // the default item chosen (null: none); counts a change when it differs
  void ChooseDefault(TVekCustomAction* Action);
  void SetAsDefaultClick();
  void NoDefaultClick();
  void ResetDefaultClick();
  // page change from the page at From: false keeps the page
  bool ClientChanging(int From);
  void ActionListUpdate();
  // a drop on List from Source at Row (the row count: the end)
  bool AcceptsDrop(TColumnsTree* List, QObject* Source) const;
  void DropOn(TColumnsTree* List, QObject* Source, int Row);
  // The main store the demo table copies "BOARDS" from; tests replace it.
  static std::function<TVekStore*()> MainStore;

protected:
  void ShowSetup() override;
  void SpecificSetup() override;
  void SpecificStore() override;
  void UpdateActions() override;
  bool eventFilter(QObject* Watched, QEvent* e) override;

private:
  void BuildDemoTable();
  void SetupTitle();
  void SetupTableStyles();
  void SetupStyleScheme();
  void SetupColumnLists();
  void SetupContextMenu();
  void RebuildAvailable();
  void RebuildSelection();
  void RebuildMenu();
  // selects rows First .. Last - 1 and focuses Focus (clamped to the rows)
  void SelectRows(QTreeView* Tree, int First, int Last, int Focus);
  // the selected rows, ascending
  static std::vector<int> SelectedRows(QTreeView* Tree);
  TfrBaseBrowse* fBrowser = nullptr;
  QStandardItemModel *fAvailableModel, *fSelectionModel, *fMenuModel;
  int fCurrentPage = 0;
  bool fRevertingPage = false;
  bool fContextPageRemoved = false;
  std::string fOldPreviewCaption;
};
