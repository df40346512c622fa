#pragma once
// TdlgLayerEdit ("Edit Sheet"): a sheet's name and icon, for a new sheet or an existing one; and
// LoadExternalPageIcon, which adds a picture to the sheet icons.
#include <string>

#include "base/wdBaseOkCancelDialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class IMDIManagerHost;
class TMDIBoard;
class TMDILayer;

// "res://NAME" is the compiled-in resource ":/NAME", "res://MODULE/NAME" the one under the prefix
// ":/MODULE" (no library is ever loaded for it); "file://PATH" or a plain path a picture file of any
// format Qt reads. The picture is stretched to the page images and appended; returns its index.
// Raises an Exception naming what is missing or unreadable.
int LoadExternalPageIcon(IMDIManagerHost* host, const std::string& fileName);
// The sheet icons shipped with the program, appended to the page images.
void LoadSheetIcons(class TImageList& pages);

class TdlgLayerEdit : public TdlgBaseOkCancel {
public:
  TdlgLayerEdit(QWidget* owner, IMDIManagerHost* host);
  // A new sheet at Index (negative: the end), made active; null when refused or cancelled.
  TMDILayer* MakeNew(TMDIBoard* board, int index);
  // True when the sheet was changed.
  bool Edit(TMDILayer* sheet);
  // The name and icon the dialog was confirmed with (for the manager's new-sheet hook).
  std::string SheetName() const;
  int LayerIcon() const;
  bool ExternalIcon() const { return fExternalIcon; }
  const std::string& ExternalFileName() const { return fExternalFileName; }
  // Loads a picture as the dialog's icon (what Browse does once a file is chosen).
  void LoadIcon(const std::string& fileName);
  void OKUpdate();

  QLineEdit* leSheetName;
  QComboBox* cbIcon;
  QToolButton* Browse;
  QLabel* NameHint;

protected:
  void FormShow() override;

private:
  void DisplayParams(const std::string& caption, int icon, const std::string& fileName, TMDILayer* sheet);
  void BrowseClick();
  int ItemOfIcon(int icon) const;
  IMDIManagerHost* fHost;
  std::string fInitialCaption;
  int fInitialIcon = -1;
  TMDIBoard* fBoard = nullptr;
  TMDILayer* fLayer = nullptr;
  bool fExternalIcon = false;
  int fExternalIndex = -1;
  std::string fExternalFileName;
};
