#pragma once
// The lookup combo: a combo edit that chooses a row of a live view. The rows are listed in a drop-down
// grid over the same view; the edit shows the chosen row's text and the combo's value is its key.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QTimer>

class QMenu;

#include "grid/GridControls.h"
#include "grid/VekGrid.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"

class TCustomVekLookupCombo;

enum TDropDownAlign { daLeft, daRight, daCenter };

// Where an opened list goes: its screen rectangle, its rows and whether it stands above the combo.
struct TDropDownPlace {
  TRect Bounds;
  int Count = 0;
  bool DroppedUp = false;
};
// Places a list of Width pixels and up to Count rows (HeightOf gives the height of n rows) for a combo
// at Combo (screen coordinates) inside WorkArea: below; else above; else below with fewer rows down to
// Count div 3; else above with the height cut row by row.
TDropDownPlace PlaceDropDown(const TRect& Combo, int Width, TDropDownAlign Align, const TRect& WorkArea, int Count,
                             const std::function<int(int)>& HeightOf);

enum TVekLookupComboStyle { lcsDropDown, lcsDropDownList };
class TVekLookupLink : public TVekViewLink {
public:
  explicit TVekLookupLink(TCustomVekLookupCombo* Combo) : fCombo(Combo) {}
  void HandleEvent(PVekEvent Event) override;

private:
  TCustomVekLookupCombo* fCombo;
};

// The drop-down list: a view-bound grid that never takes the focus.
class TVekPopupGrid : public TCustomVekGrid {
public:
  explicit TVekPopupGrid(TCustomVekLookupCombo* Combo);
  TCustomVekLookupCombo* const ComboBox;
  bool DroppedUp = false;
  // one column per listed column of the combo, inside one layout batch
  void RebuildColumns();
  // focuses the row at Index, under the header or at the bottom when the list stands above
  void FocusRow(int Index);
};

class TCustomVekLookupCombo : public TCustomVornaComboEdit {
public:
  using TCloseUpEvent = std::function<void(QObject* Sender, bool Accept)>;
  using TNotifyEvent = std::function<void(QObject* Sender)>;

  explicit TCustomVekLookupCombo(QWidget* parent = nullptr);
  ~TCustomVekLookupCombo() override;

  // Binds the list view; when binding fails the combo is left unbound and the error propagates.
  void SetListSource(TVekView* View);
  TVekView* GetListSource() const { return fListLink.View(); }
  void SetKeyValue(const Variant& Value);
  Variant GetKeyValue() const;
  Variant GetValue() const;
  void SetValue(const Variant& Value) { SetKeyValue(Value); }
  void SelectValue(const Variant& Value);
  void BeginChanges() { ++fChangeLock; }
  void LeaveChanges();
  TVekRecord* GetCurrentRow() const;
  TVekRecord* CurrentRow() const { return GetCurrentRow(); }

  TVekLookupComboStyle Style() const { return fStyle; }
  void SetStyle(TVekLookupComboStyle Value);
  const std::string& KeyField() const { return fKeyField; }
  void SetKeyField(const std::string& Value);
  const std::string& ListFields() const { return fListFields; }
  void SetListFields(const std::string& Value);
  const std::string& ListLabels() const { return fListLabels; }
  void SetListLabels(const std::string& Value);
  int ListIndex() const { return fListIndex; }
  void SetListIndex(int Value);
  bool CheckBoxes() const;
  void SetCheckBoxes(bool Value);
  TVekGridBookmarks* CheckList() const { return fPopupGrid->CheckList(); }
  bool Sortable() const { return fSortable; }
  void SetSortable(bool Value);
  bool ColumnsHeader() const;
  void SetColumnsHeader(bool Value);
  const std::string& EmptyText() const { return fEmptyText; }
  void SetEmptyText(const std::string& Value);
  bool AlwaysShowTextHint() const { return fAlwaysShowTextHint; }
  void SetAlwaysShowTextHint(bool Value);
  bool AutoAlignment() const { return fAutoAlignment; }
  void SetAutoAlignment(bool Value);
  int DropDownCount() const { return fDropDownCount; }
  void SetDropDownCount(int Value);
  bool AutoDropDownCount() const { return fAutoDropDownCount; }
  void SetAutoDropDownCount(bool Value);
  const std::string& MultiSelectFmt() const { return fMultiSelectFmt; }
  void SetMultiSelectFmt(const std::string& Value);
  bool Thousands() const { return fThousands; }
  void SetThousands(bool Value);
  unsigned ChangeDelay = 0;
  bool AutoDropDown = true;
  TDropDownAlign DropDownAlign = daLeft;
  int DropDownWidth = -1;
  bool LocateKeys = true;

  bool ExactRow() const { return fExactRow; }
  int RowIndex() const { return fRowIndex; }
  bool Selecting() const { return fSelecting; }
  bool ListActive() const { return fListActive; }
  TVekColumn* KeyColumn() const { return fKeyColumn; }
  TVekColumn* ListColumn() const { return fListColumn; }
  const std::vector<TVekColumn*>& ColumnList() const { return fColumnList; }
  // a row position to try first when the key is located
  int RowIndexHint = -1;
  bool ChangeTimer() const { return fChangeTimer.isActive(); }
  TVekPopupGrid* PopupGrid() const { return fPopupGrid.get(); }
  // the caption of the listed column at Index, or empty
  std::string LabelAt(int Index) const;

  TNotifyEvent OnChange, OnDropDown;
  TCloseUpEvent OnCloseUp;

  bool ListAvailable() override { return fListActive; }
  void DropDown() override;
  void CloseUp(bool Accept) override;
  void SelectAll() override;

  // list link events
  void HandleListEvent(PVekEvent Event);
  // Chooses the row whose ListColumn text is Text (its start with Partial), completing the edit text.
  bool LocateStr(const std::string& Text, bool Partial, bool KeepCaret);
  // One typed string: "\b" (backspace), "\x0c" (delete the selection) or text replacing the selection.
  bool HandleStr(const std::string& Str);
  void UpdateListInfo();
  // The edit's context menu; in the list style its Cut, Delete and Paste go through the row rules.
  QMenu* CreateEditMenu();

protected:
  // counts the change inside a batch, else delivers it at once or after ChangeDelay
  virtual void Change();
  void focusInEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  // the list closes without accepting when the combo's window moves or is deactivated
  bool eventFilter(QObject* watched, QEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  // Left and middle buttons: an unfocused combo takes the focus instead of passing the event on; a
  // focused one passes it to the edit, except in the list style.
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

private:
  void DeliverChange();
  // the user changed the text outside the keys (menu, middle-click paste, drops)
  void TextEdited();
  void ListStyleEdited();
  // list style: the selection removed with the delete code (and put on the clipboard), the clipboard
  // text typed; a beep when no row takes it
  void ListStyleCut(bool ToClipboard);
  void ListStylePaste();
  // whether a mouse event of the left or middle button is kept from the edit
  bool MouseKept(QMouseEvent* e, bool Press);
  void ChooseKey(const Variant& Value, bool Exact);
  // the rebuild's steps after the columns are resolved
  void FinishListInfo();
  void UpdateKeyValue();
  void UpdateRowIndex();
  void UpdateEditText();
  void UpdateAlignment();
  // the display text of a row: the ListColumn's, or every listed column's joined by " "
  std::string RowText(TVekRecord* Row);
  void SetText(const std::string& Text);
  // re-derives RowIndex from the chosen row after the view moved its rows
  void FollowChosenRow();
  template <class F> void InChanges(F&& Work) {
    BeginChanges();
    try {
      Work();
    } catch (...) {
      LeaveChanges();
      throw;
    }
    LeaveChanges();
  }

  TVekLookupLink fListLink{this};
  std::unique_ptr<TVekPopupGrid> fPopupGrid;
  QTimer fChangeTimer;
  std::vector<TVekColumn*> fColumnList;
  TStringList fLabelsList;
  TVekColumn* fKeyColumn = nullptr;
  TVekColumn* fListColumn = nullptr;
  TVekRecord* fChosenRow = nullptr;
  Variant fKeyValue;
  std::string fKeyField, fListFields, fListLabels, fEmptyText, fMultiSelectFmt;
  TVekLookupComboStyle fStyle = lcsDropDown;
  int fListIndex = 0;
  int fRowIndex = -1;
  int fChangeLock = 0;
  int fChangeCount = 0;
  int fDropDownCount = 8;
  int fDefaultDropDownCount = 8;
  bool fListActive = false;
  bool fAutoDropDownCount = false;
  bool fSortable = false;
  bool fAlwaysShowTextHint = false;
  bool fAutoAlignment = true;
  bool fThousands = false;
  bool fExactRow = false;
  bool fSelecting = false;
  bool fUpdating = false;
  bool fKeyUnassigned = false;
  bool fDestroying = false;
  bool fInKey = false;
  bool fEditPending = false;
  bool fPressFocused = false;
};

class TVekLookupCombo : public TCustomVekLookupCombo {
public:
  explicit TVekLookupCombo(QWidget* parent = nullptr) : TCustomVekLookupCombo(parent) {}
};
