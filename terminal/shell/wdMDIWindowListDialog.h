#pragma once
// TdlgWindowList ("Go To Window"): the open windows of a board, filtered by a part of the caption,
// listed for one sheet (with the always-on-top sheet) or all sheets, sortable by either column.
#include <set>
#include <string>
#include <vector>

#include "base/wdBaseOkCancelDialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class TImageList;
class TMDIBoard;
class TMDIFrame;
class TMDILayer;

class TdlgWindowList : public TdlgBaseOkCancel {
public:
  explicit TdlgWindowList(QWidget* owner);
  ~TdlgWindowList() override;
  // Fills the dialog for the board of Sheet and shows it modally.
  int Display(TMDILayer* sheet);
  // The frame of the first selected row, null when none.
  TMDIFrame* Selected() const;

  // A header click: ascending, then descending, then none.
  void HeaderClick(int column);
  int SortColumn() const { return fSortColumn; }
  bool SortDescending() const { return fDescending; }
  // Sheet box item: 0 is "[ Show all sheets ]" when the board has more than one sheet.
  void ChooseSheet(int item);
  // The visible rows' captions and sheet names in their order.
  std::vector<std::string> VisibleRows() const;
  static int CreationOrderIndex(int sheetPosition, int framePosition) { return sheetPosition * 65536 + framePosition; }

  QLineEdit* leFilter;
  QTreeWidget* WinList;
  QComboBox* cbSheet;

private:
  void Fill(TMDILayer* sheet);
  void Rebuild();
  void ApplyFilter();
  void Resort();
  void FrameGone(QObject* frame);
  void UpdateOk();
  TImageList* fImages = nullptr;
  TImageList* fLayersImages = nullptr;
  std::string fCaptionFilter;
  TMDIBoard* fBoard = nullptr;
  TMDILayer* fActiveLayer = nullptr;
  TMDILayer* fTopmostLayer = nullptr;
  std::vector<TMDILayer*> fAllLayers;
  int fSortColumn = -1;
  bool fDescending = false;
  std::set<TMDIFrame*> fWatched;
  bool fDestroying = false;
};
