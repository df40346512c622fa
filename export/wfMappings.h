#pragma once
// The column mapping page of the export wizard: the destination table or view, clearing it before the
// export, and the destination column bound to each source column, edited in place by a drop-down.
#include <memory>
#include <string>
#include <vector>

#include <QComboBox>

#include "base/Wizard.h"
#include "store/export/VekExport.h"

class QCheckBox;
class QTreeView;
class TADOConnection;
class TADODataSet;
class TAdoFeatures;
class TDropDownComboBox;
class TMappingsModel;
class TRtdAdoSettings;
class TVekColumn;

// The type text of a source column and of a destination column's schema values.
std::string SourceTypeText(const TVekColumn* Column);
std::string DestinationTypeText(int32_t DataType, int64_t Length, int32_t Precision, int32_t Scale);

// The in-place editor: freed later through the event loop, so that it may go from its own handlers.
class TFieldComboBox : public QComboBox {
public:
  using QComboBox::QComboBox;
  void Release();
};

class TMappingsFrame;

// Edits one binding cell: candidates by name, shown by their display texts; line 0 (empty) unbinds.
class TFieldEditLink : public QObject {
public:
  TFieldEditLink(TMappingsFrame* Frame, std::vector<std::string> Fields, std::vector<std::string> Labels);
  ~TFieldEditLink() override;
  bool PrepareEdit(QTreeView* Tree, int Node, int Column);
  bool BeginEdit();
  bool EndEdit();
  bool CancelEdit();
  QRect GetBounds() const;
  void SetBounds(const QRect& R);
  TFieldComboBox* Editor() const { return fEditor; }
  bool Editing() const { return fEditing; }
  const std::vector<std::string>& Fields() const { return fFields; }
  int Node() const { return fNode; }

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void StopEditing();
  TMappingsFrame* fFrame;
  QTreeView* fTree = nullptr;
  std::vector<std::string> fFields, fLabels;
  int fColumn = -1, fNode = -1;
  bool fEditing = false;
  int OldIndex = -1;
  TFieldComboBox* fEditor;
};

class TMappingsFrame : public TWizardFrame {
public:
  TMappingsFrame(TWizardProcess* Process, TADOConnection* Connection, TColumnMap* FieldMap,
                 TRtdAdoSettings* Settings);
  ~TMappingsFrame() override;

  void SetFieldMap(TColumnMap* FieldMap);
  TColumnMap* FieldMap() const { return fFieldMap; }
  bool CanGoNext() override;
  void EnumTables();
  void BindFields();
  bool IsSourcePrimary(int Index) const;
  void cbDestinationChange();
  // Starts editing the binding of a row (as a click on its cell, Space or Enter do after 50 ms).
  void EditBinding(int Node);
  // The editor of a row, or nothing (with the message when no column is left).
  std::unique_ptr<TFieldEditLink> vtColumnsCreateEditor(int Node);
  // Stores an edited binding.
  void vtColumnsNewText(int Node, const std::string& Text);
  const std::vector<std::string>& Bindings() const { return fBindings; }
  bool ColumnsRead() const { return fTableFields != nullptr; }
  bool TablesListed() const { return fTablesListed; }
  TFieldEditLink* EditLink() const { return fEditLink.get(); }
  TAdoFeatures* Features() const { return fFeatures.get(); }

  TDropDownComboBox* cbDestination;
  QCheckBox* ClearBeforeExport;
  QTreeView* vtColumns;
  std::string NoFieldsToBind = "No destination column is left that can be bound to %s.";

protected:
  void DoShow() override;
  void DoSave() override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  friend class TMappingsModel;
  friend class TFieldEditLink;
  void EndEditLink();
  // The rows of the destination's columns (of that table only).
  void SelectRow(int Row) const;

  TADOConnection* fConnection;
  std::unique_ptr<TAdoFeatures> fFeatures;
  std::unique_ptr<TADODataSet> fTableFields;
  TColumnMap* fFieldMap;
  std::vector<std::string> fBindings;
  TRtdAdoSettings* fSettings;
  bool fTablesListed = false;
  bool fChangeLocked = false;
  std::string fTableChosen;
  TMappingsModel* fModel;
  std::unique_ptr<TFieldEditLink> fEditLink;
};
