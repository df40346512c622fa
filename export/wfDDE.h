#pragma once
// The DDE settings page of the export wizard: Excel workbook or another DDE server, header row, time-out,
// and which columns go out in which order (a checked list, reordered by buttons, keys and drag and drop).
#include <set>
#include <string>

#include "base/Wizard.h"
#include "export/RTDE.h"
#include "store/export/VekExport.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeView;
class TDdeColumnsModel;
class TDropDownComboBox;
class TRtdDdeSettings;
class TUpDown;
class TVornaNumberEdit;

class TDdeSettingsFrame : public TWizardFrame {
public:
  TDdeSettingsFrame(TWizardProcess* Process, TColumnMap* FieldMap, TRtdDdeSettings* Settings);
  ~TDdeSettingsFrame() override;

  bool CanGoNext() override;
  void UpdateActions() override;

  void SwitchType(bool Focus);
  void InitFields();
  // Reads the sheet names of the workbook once per file name; Excel automation errors propagate.
  void EnumSheets();
  void FocusNode(int Node);
  void SwapNodes(int A, int B);
  void MoveTopClick();
  void MoveUpClick();
  void MoveDnClick();
  void MoveBtmClick();
  // A drop onto line Target (the line count: empty space) of the focused line.
  void vtColumnsDragDrop(int Target);
  void BrowseClick();
  // The focused line, -1 when none.
  int FocusedNode() const;
  bool Checked(int Node) const;
  void SetChecked(int Node, bool On);
  const std::set<std::string, TRtdNameLess>& Selected() const { return fSelected; }
  bool SheetsListed() const { return fSheetsListed; }

  QRadioButton* rbExcel;
  QFrame* paExcel;
  QCheckBox* AutoStart;
  QLineEdit* edFileName;
  QPushButton* Browse;
  TDropDownComboBox* cbSheet;
  TVornaNumberEdit* edOffsetX;
  TVornaNumberEdit* edOffsetY;
  QRadioButton* rbOther;
  QFrame* paOther;
  QLineEdit* edService;
  QLineEdit* edTopic;
  QComboBox* cbCaptions;
  QCheckBox* AddSpareRow;
  QLineEdit* edTimeout;
  TUpDown* udTimeout;
  QTreeView* vtColumns;
  QLabel* ColumnName;
  QLabel* ColumnCaption;
  QPushButton* MoveTop;
  QPushButton* MoveUp;
  QPushButton* MoveDn;
  QPushButton* MoveBtm;

protected:
  void DoShow() override;
  void DoSave() override;

private:
  friend class TDdeColumnsModel;
  void vtColumnsChecked(int Node, bool On);
  bool vtColumnsKeyDown(int Key, Qt::KeyboardModifiers Modifiers);
  void MoveLine(int From, int To);
  void edTimeoutChange();
  void cbCaptionsChange();

  TColumnMap* fFieldMap;
  std::set<std::string, TRtdNameLess> fSelected;
  TRtdDdeSettings* fSettings;
  bool fSheetsListed = false;
  TDdeColumnsModel* fModel;
};
