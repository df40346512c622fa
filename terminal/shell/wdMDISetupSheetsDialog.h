#pragma once
// TdlgSetupSheets ("Setup Sheets"): edits a working copy of the active board (sheets added, deleted,
// renamed, reordered; windows moved between sheets, pinned on top of all sheets, closed) and merges it into
// the real board on Apply. Real windows that close meanwhile leave the copy too.
#include <memory>
#include <string>
#include <vector>

#include "base/wdBaseOkCancelDialog.h"
#include "controls/controls/MDI.h"

class QAction;
class QCheckBox;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class IMDIManagerHost;
class TMDIManager;
class TWDBoard;

class TdlgSetupSheets : public TdlgBaseOkCancel, public IMDIObserver {
public:
  // The manager's owner must be an IMDIManagerHost (EInvalidCast otherwise).
  explicit TdlgSetupSheets(TMDIManager* manager, QWidget* owner = nullptr);
  ~TdlgSetupSheets() override;

  TWDBoard* Target() const { return FTarget.get(); }
  bool Modified() const { return fModified; }
  // The copy's sheet of a sheet row and the placeholder frame of a window row.
  TMDILayer* SheetOfRow(int row) const;
  TMDIFrame* FrameOfRow(int row) const;
  TMDILayer* SelectedSheet() const;
  void SelectSheet(int row);
  // Window rows: sheet 0's first, then the selected sheet's.
  std::vector<std::string> WindowRows() const;

  // The commands (what the buttons, keys and drops run).
  void AddSheetExecute();
  void DeleteSheetExecute();
  void RenameSheetExecute();
  void CloseWndExecute();
  void Pin();
  void SelectAllWindows();
  // A drop on sheet row `row`: of the sheet row `from`, or of the selected window rows.
  void DropSheet(int from, int row);
  void DropWindows(int row);
  // Ends an in-place edit of a sheet row: column 0 the caption, column 1 the icon.
  void EndEdit(int row, int column, const std::string& caption, int icon);
  // Merges the copy into the real board; false (dialog stays open) when a sheet holds too many windows.
  bool Apply();
  void OkClick();
  void UpdateActionsState();

  QTreeWidget* SheetList;
  QTreeWidget* ChildList;
  QCheckBox* cbShowLayersCaptions;
  QCheckBox* cbShowLayersPreviews;
  QLabel *lChildListHeader, *lWindowCount, *lOnTopCount;
  QAction *AddSheet, *DeleteSheet, *RenameSheet, *Apply_, *CloseWnd;

  void HandleEvent(const TMDIEvent& event) override;

protected:
  void ApplyModalAnswer(TModalQuestion& question, int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FillSheets(TMDILayer* select);
  void FillWindows(TMDIFrame* select = nullptr);
  void SetModified();
  int RowOfSheet(TMDILayer* sheet) const;
  TMDIManager* Manager;
  IMDIManagerHost* fHost;
  TMDIBoard* FSource;
  std::unique_ptr<TWDBoard> FTarget;
  bool fModified = false;
  int FixedChildCount = 0;
  std::string ChildListHeader, fWindowCount, fOnTopCount;
  bool fInitialCaptions = true, fInitialPreviews = true;
  friend class TSheetListDelegate;
};
