#pragma once
// TfrmFilterEditor: a frame that edits one criterion (a TVekParam of a user filter) on one store column:
// the column label, the relation box, the criterion as one line of text, "Edit criteria" and "Remove
// criteria". Descendants put the value inputs into InputBox. CreateFor picks the editor of a column.
// The delayed criterion is the one a column popup hands over to the next filter builder.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/wdBaseFrame.h"
#include "grid/action/VekParams.h"
#include "platform/vcl/Types.h"
#include "platform/win/Messages.h"
#include "store/values/VekTypes.h"

class QComboBox;
class QLabel;
class QToolButton;
class IVekBrowser;
class TVekColumn;
class TVekFilter;
class TVekTable;

// A set of relations, bit per TVekRelation.
using TVekRelations = uint16_t;
constexpr TVekRelations RelationBit(TVekRelation r) {
  return TVekRelations(1u << r);
}
TVekRelations Relations(std::initializer_list<TVekRelation> list);

class TfrmFilterEditor;
using TFilterEditorFactory = std::function<TfrmFilterEditor*(QWidget* Owner)>;

class TfrmFilterEditor : public TfrBase {
public:
  explicit TfrmFilterEditor(QWidget* Owner = nullptr);
  ~TfrmFilterEditor() override;

  // The editor of the column, bound to the browser; raises "Cannot filter field "%s" of type %s".
  static TfrmFilterEditor* CreateFor(QWidget* Owner, IVekBrowser* Browser, TVekColumn* Column,
                                     const std::string& Label);

  // controls
  QWidget *FieldBox, *Condition, *EditorPlace, *InputBox, *ButtonBox;
  QComboBox* cOperator;
  QToolButton *Modify, *Remove;

  TVekColumn* Field() const { return fField; }
  TVekTable* Table() const { return fTable; }
  TVekParam* Param() const { return fParam; }
  void SetParam(TVekParam* Param);
  bool Bound() const { return fBound; }
  bool Alone() const { return fAlone; }
  void SetAlone(bool Alone);
  const Variant& Default() const { return fDefault; }
  void SetDefault(const Variant& Value) { fDefault = Value; }
  const std::string& Label() const { return fLabel; }
  TVekRelation Relation() const { return fRelation; }
  void SetRelation(TVekRelation R);
  bool Enlarged() const { return fEnlarged; }
  bool Reheight() const { return fReheight; }
  int BandSize() const { return fBandSize; }
  int EditResult() const { return fEditResult; }
  // The criterion as shown ("<relation> <value>", "<?>" for a value that is missing).
  const std::string& Description() const { return fDescription; }
  // The relation texts of the twelve relations.
  const std::string& OperatorName(TVekRelation R) const { return Operators[R]; }

  // ---- the editor's slots
  virtual std::string AsText() { return {}; }
  virtual TVekRelations Limit();
  virtual void Setup();
  virtual void Store();
  virtual std::string OperatorText();
  virtual void UpdateDescription();
  virtual void UpdateRelation();
  virtual void Popup(TPoint Desire, TPoint Anchor);
  virtual bool Valid();

  // Puts the frame into its parent and sets it up from the criterion (errors are swallowed).
  void Place(QWidget* Parent);
  // The value area (or the relation box when the value area is hidden) takes the focus.
  void FocusInput();
  void SetEnlarged(bool Value);
  // After a stored edit: the dialog follows (actions, height).
  std::function<void(TfrmFilterEditor* Sender)> OnChanged;
  // When a popup edit ends (fEditResult tells how).
  std::function<void(TfrmFilterEditor* Sender)> OnFinished;
  // The window "Remove criteria" posts "FilterEditor.CloseFrame" to, with the editor in LParam.
  HWND OwnerHandle = 0;
  static UINT CloseFrameMessage();

  // A new criterion's defaults: a text column that is no foreign key starts with "contains", a
  // DateTime one compares days.
  static void ApplyTypeDefaults(TVekParam* Param, TVekColumn* Column);

  // Registry of editors by "<table>.<column>"; an entry wins over every rule.
  static bool RegColumnFilterEditorClass(TVekColumn* Column, TFilterEditorFactory Factory);
  static void UnregColumnFilterEditorClass(TVekColumn* Column);
  static TFilterEditorFactory FindEditorClass(TVekColumn* Column);

protected:
  void Changed();
  void Finish(int Result);
  void paintEvent(QPaintEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void RemoveClick();
  // Alone, the two inputs of a range span the value area, the upper bound below the value.
  void PlaceRangeAlone(QWidget* Input, QWidget* Addon);
  // The data type that chooses the inputs: the custom handler's ordinal type, else the column's own.
  TVekDataType FieldType() const;

  IVekBrowser* fBrowser = nullptr;
  TVekTable* fTable = nullptr;
  TVekColumn* fField = nullptr;
  std::string fLabel;
  TVekParam* fParam = nullptr;
  Variant fDefault;
  bool fBound = false;
  TVekRelation fRelation = prEQ;
  TVekRelations ListLimit = 0;
  std::array<std::string, 12> Operators;
  bool fAlone = false;
  int fBandSize = 0;
  bool fEnlarged = false, fReheight = false;
  int fEditResult = 0;
  // While loading the controls, their events store nothing.
  bool Locked = false;
  std::string fDescription;
  TRect FieldRect;

private:
  void Check();
  std::vector<TVekRelation> fShown; // the relation box's entries
};

// The delayed criterion: a copy of Param (null empties the slot).
void SaveDelayedParam(const TVekParam* Param);
// Moves the delayed criterion into the filter's parameter of its name; true when there was one.
bool LoadDelayedParam(TVekFilter* Filter);
bool HasDelayedParam();
