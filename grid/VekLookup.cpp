/*
 * Drives an edit with a drop-down grid in which a key chooses a row of a table view and the edit
 * shows that row's text. Typing, arrow keys, the wheel and the list lead to ChooseKey, or for free
 * text to UpdateRowIndex; the key is resolved to a row there and UpdateEditText writes the text. A
 * caller that already knows the row sets RowIndexHint first, and the next UpdateRowIndex consumes
 * it. Changes raised inside InChanges are counted and leave as one, at once or through the delay
 * timer. List events either rebuild the columns and the choice or let the chosen row keep its
 * place.
 */
#include "grid/VekLookup.h"

#include <algorithm>

#include <QCoreApplication>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QWheelEvent>

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/MessageBeep.h"
#include "platform/vcl/Screens.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "store/values/ExtVars.h"
#include "store/values/VekTypes.h"
#include "store/values/VekUtils.h"

namespace {

// For these types an empty text is no value, so UpdateRowIndex and LocateStr search for null in
// its place.
bool IsKeySearchedAsNull(TVekDataType t) {
  return IsNumericType(t) || t == dtDateTime || t == dtDate || t == dtTime;
}

// The empty check is needed for the loop to end: an empty pattern is found at every position and
// erasing it removes nothing. The search resumes at the place of the erasure, so a match formed by
// the joined halves is found if it starts there or later.
void RemoveAll(std::string& Text, const std::string& What) {
  if (What.empty())
    return;
  for (size_t p = Text.find(What); p != std::string::npos; p = Text.find(What, p))
    Text.erase(p, What.size());
}

} // namespace

// Tries the full list below the combo, then the full list above, then a shortened list below, and
// last as many rows as fit above. Alignment comes first: a combo from 100 to 300 with Width 260
// and daRight gives left = 100 + (200 - 260) = 40, so the right edges meet at 300.
TDropDownPlace PlaceDropDown(const TRect& Combo, int Width, TDropDownAlign Align, const TRect& WorkArea, int Count,
                             const std::function<int(int)>& HeightOf) {
  TDropDownPlace p;
  int left = Combo.Left;
  if (Align == daRight)
    left += Combo.Width() - Width;
  else if (Align == daCenter)
    left += (Combo.Width() - Width) / 2;
  if (left + Width > WorkArea.Right)
    left = WorkArea.Right - Width;
  // The left edge wins over the right one: a list wider than the work area starts at its left
  // border and is then narrowed to end at the right border.
  if (left < WorkArea.Left)
    left = WorkArea.Left;
  if (left + Width > WorkArea.Right)
    Width = WorkArea.Right - left;
  auto below = [&](int n) { return TRect{left, Combo.Bottom, left + Width, Combo.Bottom + HeightOf(n)}; };
  auto above = [&](int n) { return TRect{left, Combo.Top - HeightOf(n), left + Width, Combo.Top}; };
  p.Count = Count;
  p.Bounds = below(Count);
  if (p.Bounds.Bottom <= WorkArea.Bottom)
    return p;
  p.Bounds = above(Count);
  p.DroppedUp = true;
  if (p.Bounds.Top >= WorkArea.Top)
    return p;
  // Shortening below stops at a third of the rows. With Count 9 it tries 9 down to 3; if even 3
  // rows do not fit, the list goes above. With Count 2 the limit is 0, so a list without rows can
  // be the result.
  for (int n = Count; n >= Count / 3; --n) {
    TRect r = below(n);
    if (r.Bottom <= WorkArea.Bottom) {
      p = {r, n, false};
      return p;
    }
  }
  int n = Count;
  // Zero rows is accepted without a test, which ends the loop even where the height without rows
  // does not fit above the combo.
  while (n > 0 && above(n).Top < WorkArea.Top)
    --n;
  p = {above(n), n, true};
  return p;
}

void TVekLookupLink::HandleEvent(PVekEvent Event) {
  fCombo->HandleListEvent(Event);
}

// Drop-down grid

TVekPopupGrid::TVekPopupGrid(TCustomVekLookupCombo* Combo) : TCustomVekGrid(nullptr), ComboBox(Combo) {
  // The grid is a window of its own that does not take the focus, so keys keep arriving at the
  // combo, which passes the navigation keys and the wheel on to it.
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  SetOptions(GridOption(vgoColLines) | GridOption(vgoRowLines) | GridOption(vgoHideSort) |
             GridOption(vgoSearchable));
  Header().SetOptions(HeaderOption(vhoVisible) | HeaderOption(vhoWordWrap));
  hide();
}

// Replaces the columns by one for each list column, in the same order, so that index i also finds
// the label. An empty label leaves the column's own caption. The batch is closed on error too, or
// the grid would stay locked in its layout.
void TVekPopupGrid::RebuildColumns() {
  LaunchLayout();
  try {
    Columns().Clear();
    const auto& list = ComboBox->ColumnList();
    // The sort option decides for new columns, which keeps them in line with what SetSortable did
    // to the earlier ones.
    bool clickable = (Options() & GridOption(vgoHideSort)) == 0;
    for (size_t i = 0; i < list.size(); ++i) {
      TVekGridColumn* c = VekColumns().Add();
      c->SetMapping(list[i]->Name());
      c->SetOptions(ColumnOption(vcoVisible) | (clickable ? ColumnOption(vcoClickable) : 0));
      std::string caption = ComboBox->LabelAt(int(i));
      if (!caption.empty())
        c->SetCaption(caption);
    }
  } catch (...) {
    FinishLayout();
    throw;
  }
  FinishLayout();
}

// Scrolls so that the row lies at the edge next to the combo. With rows of 20 and a page of 100,
// row 9 gives 180 when dropped down, putting it at the top, and 10 * 20 - 100 = 100 when dropped
// up, putting it at the bottom. An index outside the rows is ignored. DroppedUp and the grid's
// size must be set before the call.
void TVekPopupGrid::FocusRow(int Index) {
  if (Index < 0 || Index >= RowCount())
    return;
  MoveFocusTo({std::max(FocusedCell.X, 0), Index}, false, smNavigate);
  int rh = std::max(1, RowHeight(Index));
  int page = std::max(0, ContentArea.Bottom - ContentArea.Top);
  int y = DroppedUp ? (Index + 1) * rh - page : Index * rh;
  SetScrollPos({ScrollPos().X, std::max(0, y)});
}

// Combo

TCustomVekLookupCombo::TCustomVekLookupCombo(QWidget* parent)
    : TCustomVornaComboEdit(parent), fPopupGrid(std::make_unique<TVekPopupGrid>(this)) {
  fChangeTimer.setSingleShot(true);
  QObject::connect(&fChangeTimer, &QTimer::timeout, [this] { DeliverChange(); });
  // textChanged also comes from texts set by the code, textEdited from the user's edits alone. The
  // first therefore reports a change, while the second starts a search for the row.
  QObject::connect(this, &QLineEdit::textChanged, [this] { Change(); });
  QObject::connect(this, &QLineEdit::textEdited, [this] { TextEdited(); });
  fPopupGrid->OnClickCell = [this](TVornaGridModel*, TPoint Cell) {
    // With check boxes a click marks rows, so the list stays open; a click on the header has a
    // negative Y and does not close it either.
    if (Cell.Y >= 0 && !CheckBoxes())
      CloseUp(true);
  };
  UpdateButtonStatus();
}

TCustomVekLookupCombo::~TCustomVekLookupCombo() {
  // Set first, so that nothing below reaches the OnChange handler. The link is unbound while the
  // popup grid still exists, because HandleListEvent works on that grid.
  fDestroying = true;
  fChangeTimer.stop();
  fListLink.SetView(nullptr);
  fPopupGrid.reset();
}

void TCustomVekLookupCombo::SetListSource(TVekView* View) {
  if (View == fListLink.View())
    return;
  try {
    fListLink.SetView(View);
    fPopupGrid->SetView(View);
    UpdateListInfo();
  } catch (...) {
    fListLink.SetView(nullptr);
    // After a failure both the link and the grid end up unbound. An error during this second step
    // is swallowed so that the first one reaches the caller.
    try {
      fPopupGrid->SetView(nullptr);
      UpdateListInfo();
    } catch (...) {
    }
    throw;
  }
}

void TCustomVekLookupCombo::HandleListEvent(PVekEvent Event) {
  switch (Event->Reason) {
  case evSourceChange:
    // The grid must have the new view before UpdateListInfo, which rebuilds the grid's columns by
    // name.
    fPopupGrid->SetView(fListLink.View());
    UpdateListInfo();
    update();
    break;
  case evStatusChange:
  case evFieldsChange:
    UpdateListInfo();
    update();
    break;
  case evRecordInsert:
  case evRecordDelete:
  case evRecordUpdate:
    FollowChosenRow();
    break;
  default:
    break;
  }
}

std::string TCustomVekLookupCombo::LabelAt(int Index) const {
  return Index >= 0 && Index < fLabelsList.Count() ? fLabelsList[Index] : std::string();
}

// Resolves the field names into columns and makes the list active if the view is actual and a key
// field is set. Without list fields the key field is the one shown. FinishListInfo runs on success
// and on error, so the grid's columns and the edit's text match the new state before an error
// propagates.
void TCustomVekLookupCombo::UpdateListInfo() {
  fListActive = false;
  fKeyColumn = fListColumn = nullptr;
  fColumnList.clear();
  fLabelsList.Clear();
  TVekView* v = fListLink.View();
  try {
    if (v && v->Actual() && !fKeyField.empty()) {
      auto* cols = v->Table()->Columns();
      fKeyColumn = cols->Names(fKeyField);
      TStringList names;
      Split(fListFields, names, ";");
      if (names.Count() == 0)
        names.Add(fKeyField);
      for (int i = 0; i < names.Count(); ++i)
        fColumnList.push_back(cols->Names(names[i]));
      // An index outside the list falls back to the first column. A negative index does so too,
      // but RowText then joins the texts of the columns and uses fListColumn just for the search
      // and the alignment.
      fListColumn = fListIndex >= 0 && fListIndex < int(fColumnList.size()) ? fColumnList[fListIndex] : fColumnList[0];
      Split(fListLabels, fLabelsList, ";");
      fListActive = true;
    }
  } catch (...) {
    // a name the table does not have: inactive, no row chosen
    fKeyColumn = fListColumn = nullptr;
    fColumnList.clear();
    fListActive = false;
    FinishListInfo();
    throw;
  }
  FinishListInfo();
}

// Brings the grid, the alignment and the choice in line with the resolved columns, then restores
// the modified flag that UpdateKeyValue sets, since a refreshed list is no edit by the user.
void TCustomVekLookupCombo::FinishListInfo() {
  TVekView* v = fListLink.View();
  if (fAutoDropDownCount)
    fDropDownCount = std::max(fDefaultDropDownCount, fListActive ? v->Count() : 0);
  fPopupGrid->RebuildColumns();
  UpdateAlignment();
  UpdateButtonStatus();
  bool modified = isModified();
  InChanges([&] {
    fUpdating = true;
    // Free text that matched no row stays free text: without LocateKeys it is not looked up among
    // the keys just because the list was refreshed.
    fKeyUnassigned = fStyle == lcsDropDown && !LocateKeys && fRowIndex < 0;
    try {
      UpdateKeyValue();
    } catch (...) {
      fUpdating = fKeyUnassigned = false;
      throw;
    }
    fUpdating = fKeyUnassigned = false;
  });
  setModified(modified);
  update();
}

void TCustomVekLookupCombo::UpdateAlignment() {
  if (!fAutoAlignment)
    return;
  TAlignment a = taLeftJustify;
  // Several columns joined into one text stay left-aligned, whatever the type of the first.
  if (fListColumn && !(fListIndex < 0 && fColumnList.size() > 1)) {
    TVekDataType t = fListColumn->DataType();
    if (IsNumericType(t))
      a = taRightJustify;
    else if (t == dtBoolean)
      a = taCenter;
  }
  SetAlignment(a);
}

void TCustomVekLookupCombo::UpdateKeyValue() {
  setModified(true);
  InChanges([&] {
    UpdateRowIndex();
    UpdateEditText();
  });
}

// Finds the row of fKeyValue and keeps its index and its record together. A key without a row is
// dropped in the list style but kept in the drop-down style, where it is the free text. Errors of
// the search count as no row. RowIndexHint is used up here, so it has to be set anew before each
// call that needs it.
void TCustomVekLookupCombo::UpdateRowIndex() {
  int oldIndex = fRowIndex;
  Variant oldKey = fKeyValue;
  TVekView* v = fListLink.View();
  if (!fListActive || fKeyValue.IsEmpty() || fKeyUnassigned) {
    fRowIndex = -1;
    if (CheckBoxes()) {
      CheckList()->Clear();
      if (IsDropped())
        fPopupGrid->update();
    }
  } else {
    try {
      // An empty text as the key of a numeric or date column is turned into null, which Find can
      // match with rows that have no value.
      if (IsKeySearchedAsNull(fKeyColumn->DataType()) && !fKeyValue.IsNull() && VarToStr(fKeyValue).empty())
        fKeyValue = Null();
      int n = v->Count();
      // The hint counts if its row really has the key, so an outdated hint does no harm. It saves
      // the search and picks the intended row where several share a key: with the same key in rows
      // 2 and 5, a hint of 5 keeps row 5.
      if (RowIndexHint >= 0 && RowIndexHint < n &&
          VarEqual(v->Records().Items(RowIndexHint)->ValueN(fKeyField), fKeyValue))
        fRowIndex = RowIndexHint;
      else
        fRowIndex = v->Find(&fKeyValue, 0, fKeyField);
      if (fRowIndex >= n)
        fRowIndex = -1;
    } catch (...) {
      fRowIndex = -1;
    }
  }
  fChosenRow = fRowIndex >= 0 ? v->Records().Items(fRowIndex) : nullptr;
  if (fRowIndex < 0 && fStyle == lcsDropDownList)
    fKeyValue = Unassigned();
  else if (fRowIndex >= 0 && IsDropped() && fSelecting)
    fPopupGrid->FocusRow(fRowIndex);
  if (!CheckBoxes()) {
    // After a list refresh the row may have moved with the same key, so the keys are compared;
    // otherwise the index tells whether another row was chosen. A change still waiting in the
    // timer has its delay started anew.
    bool changed = fUpdating ? !VarEqual(oldKey, fKeyValue) || oldKey.IsEmpty() != fKeyValue.IsEmpty()
                             : fRowIndex != oldIndex;
    if (changed)
      Change();
    else if (fChangeTimer.isActive())
      fChangeTimer.start(int(ChangeDelay));
  }
  RowIndexHint = -1;
}

// Inserts, deletes and updates can shift positions, so the index is looked up again from the
// remembered record. As long as the record is in the view, no change is raised.
void TCustomVekLookupCombo::FollowChosenRow() {
  if (!fChosenRow)
    return;
  TVekView* v = fListLink.View();
  int index = v && v->Actual() ? v->IndexOf(fChosenRow) : -1;
  if (index >= 0) {
    fRowIndex = index;
    return;
  }
  // the chosen row left the view: a key that no row has
  fChosenRow = nullptr;
  fRowIndex = -1;
  InChanges([&] {
    // In the list style the key is cleared and the text becomes empty. The drop-down style keeps
    // the key, and UpdateEditText shows it as plain text.
    if (fStyle == lcsDropDownList)
      fKeyValue = Unassigned();
    Change();
    UpdateEditText();
  });
}

TVekRecord* TCustomVekLookupCombo::GetCurrentRow() const {
  return fRowIndex >= 0 ? fChosenRow : nullptr;
}

// Needs a resolved list column unless the index is negative. Without fThousands a numeric text
// loses its group separators: with a comma as separator, "1,234" becomes "1234".
std::string TCustomVekLookupCombo::RowText(TVekRecord* Row) {
  if (fListIndex < 0) {
    std::string s;
    for (size_t i = 0; i < fColumnList.size(); ++i) {
      if (i)
        s += ' ';
      s += Row->Format(fColumnList[i]);
    }
    return s;
  }
  std::string s = Row->Format(fListColumn);
  if (IsNumericType(fListColumn->DataType()) && !fThousands)
    RemoveAll(s, FormatSettings().ThousandSeparator);
  return s;
}

// Shows the chosen row's text, or the key itself in the drop-down style if no row has it. With
// check boxes the text is built from the marked rows.
void TCustomVekLookupCombo::UpdateEditText() {
  std::string text;
  if (!CheckBoxes()) {
    if (fRowIndex < 0)
      text = fStyle == lcsDropDownList && fKeyValue.IsEmpty() ? std::string() : VarToStr(fKeyValue);
    else if (fListColumn)
      text = RowText(fChosenRow);
  } else if (fListColumn) {
    TVekGridBookmarks* marks = CheckList();
    int count = marks->Count();
    // The format takes the count and applies from two rows on: three marks with a format give one
    // text with the number 3, while a single mark shows its row's text. Without a format the texts
    // are joined.
    if (count > 1 && !fMultiSelectFmt.empty())
      text = Format(fMultiSelectFmt, {count});
    else if (count > 0) {
      TVekView* v = fListLink.View();
      const char sep[2] = {FormatSettings().ListSeparator, 0};
      bool first = true;
      // Walks the view and not the marks, so the texts appear in the order of the rows.
      for (int i = 0, n = v->Count(); i < n; ++i) {
        TVekRecord* r = v->Records().Items(i);
        if (!marks->Contains(r))
          continue;
        if (!first)
          text += sep;
        first = false;
        text += RowText(r);
      }
    }
  }
  InChanges([&] { SetText(text); });
}

void TCustomVekLookupCombo::SetText(const std::string& Text) {
  QString s = QString::fromStdString(Text);
  // QLineEdit::setText drops the selection and the undo history and moves the caret, so an equal
  // text is left alone.
  if (s != text())
    QLineEdit::setText(s);
}

// Exact makes Change skip the delay. The flag is restored after the batch has closed, because the
// change is raised at the end of the batch and must still see it. The earlier value is put back,
// which lets calls nest.
void TCustomVekLookupCombo::ChooseKey(const Variant& Value, bool Exact) {
  const bool was = fExactRow;
  fExactRow = Exact;
  try {
    InChanges([&] {
      fKeyValue = Value;
      UpdateKeyValue();
    });
  } catch (...) {
    fExactRow = was;
    throw;
  }
  fExactRow = was;
}

void TCustomVekLookupCombo::SetKeyValue(const Variant& Value) {
  ChooseKey(Value, true);
  if (isVisible())
    SelectAll();
}

// Gives no key for free text; GetValue returns the text itself in that case.
Variant TCustomVekLookupCombo::GetKeyValue() const {
  return fRowIndex >= 0 ? fKeyValue : Unassigned();
}

Variant TCustomVekLookupCombo::GetValue() const {
  if (fRowIndex >= 0)
    return fKeyValue;
  if (fStyle == lcsDropDownList)
    return Variant::FromString("");
  return Variant::FromString(text().toStdString());
}

// Marks the choice as one made by typing or keys, which lets UpdateRowIndex move the open list's
// focus to the row. The current exactness is passed on, so a change made by keys can wait for the
// delay.
void TCustomVekLookupCombo::SelectValue(const Variant& Value) {
  const bool was = fSelecting;
  fSelecting = true;
  try {
    ChooseKey(Value, fExactRow);
  } catch (...) {
    fSelecting = was;
    throw;
  }
  fSelecting = was;
}

void TCustomVekLookupCombo::TextEdited() {
  // While a key is handled, keyPressEvent does the search itself afterwards, and inside a batch
  // the text comes from the code. What remains are edits such as a drop or an input method.
  if (fInKey || fChangeLock > 0)
    return;
  if (fStyle == lcsDropDown) {
    LocateStr(text().toStdString(), false, true);
    return;
  }
  // One delayed check serves several edits of the same operation; later ones find it pending.
  if (CheckBoxes() || fEditPending)
    return;
  // list style, once the edit operation (a drop replaces, then inserts) is complete: only a row's text
  // may stand; anything else beeps and the chosen row's text returns
  fEditPending = true;
  QTimer::singleShot(0, this, [this] {
    fEditPending = false;
    ListStyleEdited();
  });
}

void TCustomVekLookupCombo::ListStyleEdited() {
  // The style or the check boxes may have changed before the delayed call arrives, so both are
  // tested again.
  if (fStyle != lcsDropDownList || CheckBoxes())
    return;
  const std::string now = text().toStdString();
  if (now.empty()) {
    ChooseKey(Unassigned(), false);
    return;
  }
  if (!LocateStr(now, true, false)) {
    MessageBeep(MB_OK);
    InChanges([&] { UpdateEditText(); });
    SelectAll();
  }
}

// Searches the list column for the text and chooses the row found; the result tells whether a row
// is chosen. Partial accepts the beginning of a row's text. KeepCaret leaves the caret's place as
// the start of the selection, otherwise the selection starts after the searched text.
bool TCustomVekLookupCombo::LocateStr(const std::string& Text, bool Partial, bool KeepCaret) {
  if (!fListActive || !fListColumn || CheckBoxes())
    return false;
  const int caret = cursorPosition();
  TVekView* v = fListLink.View();
  // without loNearest: a miss must not choose the neighbouring row
  TVekLocateOptions o{loNoCase};
  if (Partial)
    o.Include(loPartial);
  Variant key = IsKeySearchedAsNull(fListColumn->DataType()) && Text.empty() ? Null() : Variant::FromString(Text);
  int index = -1;
  try {
    index = v->Find(&key, 0, fListColumn->Name(), o);
  } catch (...) {
    index = -1;
  }
  if (index >= 0 && index < v->Count()) {
    // Tells UpdateRowIndex which row was found, as its key alone could lead to another row with
    // the same key.
    RowIndexHint = index;
    SelectValue(v->Records().Items(index)->ValueC(fKeyColumn));
    const int length = int(text().size());
    // Lengths are taken from the QString, since the caret counts UTF-16 units and not UTF-8 bytes.
    // For "ber" completed to "Berlin", from is 3 and "lin" gets selected, so the next character
    // typed replaces it.
    const int from = std::min(length, KeepCaret ? caret : int(QString::fromStdString(Text).size()));
    // the caret at the end, the completed part selected
    setCursorPosition(from);
    cursorForward(true, length - from);
    return true;
  }
  if (fStyle != lcsDropDown)
    return false;
  // free text: the text is the key, looked up among the keys with LocateKeys
  fSelecting = true;
  // Without LocateKeys the text is kept as the key and UpdateRowIndex leaves the row at -1. With
  // it, a text equal to a key chooses that row and the row's text is shown.
  fKeyUnassigned = !LocateKeys;
  try {
    InChanges([&] {
      fKeyValue = Text.empty() ? Unassigned() : Variant::FromString(Text);
      UpdateRowIndex();
      if (fRowIndex >= 0)
        UpdateEditText();
    });
  } catch (...) {
    fSelecting = fKeyUnassigned = false;
    throw;
  }
  fSelecting = fKeyUnassigned = false;
  return fRowIndex >= 0;
}

// Edits the text of the list style as a search prefix: what stands before the selection or the
// caret is kept, the input is appended and the rest is dropped. "Ber" before the selected "lin"
// plus "l" searches for "Berl". A backspace comes as "\b", a delete as "\x0c". False means that
// typed text matched no row, and the callers beep.
bool TCustomVekLookupCombo::HandleStr(const std::string& Str) {
  const QString t = text();
  const bool selected = hasSelectedText();
  int start = selected ? selectionStart() : cursorPosition();
  const int selLength = selected ? int(selectedText().size()) : 0;
  if (Str == "\b" || Str == "\x0c") {
    // A fully selected text, or a backspace that would leave no prefix, clears the choice.
    if ((selected && selLength == t.size()) || (Str == "\b" && start <= 1)) {
      ChooseKey(Unassigned(), false);
      InChanges([&] { SetText(""); });
      SelectAll();
      return true;
    }
    if (Str == "\b") {
      // For "Berlin" with "lin" selected, start goes from 3 to 2 and "rlin" is selected; then "Be"
      // is searched. The selection is set before the search so that the next backspace goes on
      // from 2 even if nothing was found.
      start = std::max(0, start - 1);
      setSelection(int(t.size()), start - int(t.size()));
    }
    LocateStr(t.left(start).toStdString(), true, false);
    return true;
  }
  return LocateStr((t.left(start) + QString::fromStdString(Str)).toStdString(), true, false);
}

void TCustomVekLookupCombo::LeaveChanges() {
  // The lock must be down to 0 before Change is called, or the call would be counted again and not
  // delivered.
  if (--fChangeLock == 0 && fChangeCount > 0) {
    fChangeCount = 0;
    Change();
  }
}

void TCustomVekLookupCombo::Change() {
  if (fChangeLock > 0) {
    ++fChangeCount;
    return;
  }
  if (fDestroying)
    return;
  // An exact choice, a delay of 0 or a hidden combo reports at once. Otherwise starting the timer
  // again postpones the report until no further change has come for the length of the delay.
  if (fExactRow || ChangeDelay == 0 || !isVisible())
    DeliverChange();
  else
    fChangeTimer.start(int(ChangeDelay));
}

void TCustomVekLookupCombo::DeliverChange() {
  // A delivery made directly also covers a pending one, which would otherwise fire a second time.
  fChangeTimer.stop();
  if (!fDestroying && OnChange)
    OnChange(this);
}

void TCustomVekLookupCombo::SetStyle(TVekLookupComboStyle Value) {
  if (Value == fStyle)
    return;
  fStyle = Value;
  // Check boxes exist in the list style alone. SetCheckBoxes(true) calls back here with that style
  // and this branch is then skipped, so the two do not call each other without end.
  if (fStyle != lcsDropDownList)
    SetCheckBoxes(false);
  UpdateKeyValue();
}

void TCustomVekLookupCombo::SetKeyField(const std::string& Value) {
  if (Value == fKeyField)
    return;
  fKeyField = Value;
  UpdateListInfo();
}

void TCustomVekLookupCombo::SetListFields(const std::string& Value) {
  if (Value == fListFields)
    return;
  fListFields = Value;
  UpdateListInfo();
}

void TCustomVekLookupCombo::SetListLabels(const std::string& Value) {
  if (Value == fListLabels)
    return;
  fListLabels = Value;
  UpdateListInfo();
}

void TCustomVekLookupCombo::SetListIndex(int Value) {
  if (Value == fListIndex)
    return;
  fListIndex = Value;
  UpdateListInfo();
}

bool TCustomVekLookupCombo::CheckBoxes() const {
  return (fPopupGrid->Options() & GridOption(vgoCheckboxes)) != 0;
}

void TCustomVekLookupCombo::SetCheckBoxes(bool Value) {
  TVornaGridOptions both = GridOption(vgoCheckboxes) | GridOption(vgoMultiSelect);
  TVornaGridOptions o = fPopupGrid->Options();
  fPopupGrid->SetOptions(Value ? o | both : o & ~both);
  if (Value)
    SetStyle(lcsDropDownList);
}

void TCustomVekLookupCombo::SetSortable(bool Value) {
  fSortable = Value;
  // The grid's option and the columns' clickable flags must agree. The columns present now are
  // changed here, later ones get the flag in RebuildColumns.
  TVornaGridOptions o = fPopupGrid->Options();
  fPopupGrid->SetOptions(Value ? o & ~GridOption(vgoHideSort) : o | GridOption(vgoHideSort));
  for (int i = 0; i < fPopupGrid->VekColumns().Count(); ++i) {
    TVekGridColumn* c = fPopupGrid->VekColumns()[i];
    c->SetOptions(Value ? c->Options() | ColumnOption(vcoClickable) : c->Options() & ~ColumnOption(vcoClickable));
  }
}

bool TCustomVekLookupCombo::ColumnsHeader() const {
  return fPopupGrid->Header().Has(vhoVisible);
}

void TCustomVekLookupCombo::SetColumnsHeader(bool Value) {
  TVornaHeaderOptions o = fPopupGrid->Header().Options();
  fPopupGrid->Header().SetOptions(Value ? o | HeaderOption(vhoVisible) : o & ~HeaderOption(vhoVisible));
}

void TCustomVekLookupCombo::SetEmptyText(const std::string& Value) {
  fEmptyText = Value;
  update();
}

void TCustomVekLookupCombo::SetAlwaysShowTextHint(bool Value) {
  if (Value == fAlwaysShowTextHint)
    return;
  fAlwaysShowTextHint = Value;
  update();
}

void TCustomVekLookupCombo::SetAutoAlignment(bool Value) {
  fAutoAlignment = Value;
  UpdateAlignment();
}

void TCustomVekLookupCombo::SetDropDownCount(int Value) {
  fDropDownCount = fDefaultDropDownCount = std::max(1, Value);
}

void TCustomVekLookupCombo::SetAutoDropDownCount(bool Value) {
  if (Value == fAutoDropDownCount)
    return;
  fAutoDropDownCount = Value;
  fDefaultDropDownCount = fDropDownCount;
  if (Value) {
    TVekView* v = fListLink.View();
    // The set count is the lower limit: with 8 and a view of 20 rows the list opens with up to 20,
    // with a view of 5 it stays at 8.
    fDropDownCount = std::max(fDefaultDropDownCount, v && v->Actual() && !fKeyField.empty() ? v->Count() : 0);
  }
}

void TCustomVekLookupCombo::SetMultiSelectFmt(const std::string& Value) {
  if (Value == fMultiSelectFmt)
    return;
  fMultiSelectFmt = Value;
  InChanges([&] { UpdateEditText(); });
}

void TCustomVekLookupCombo::SetThousands(bool Value) {
  if (Value == fThousands)
    return;
  fThousands = Value;
  InChanges([&] { UpdateEditText(); });
}

// Measures and places the list, shows it and moves its focus to the chosen row. Nothing happens
// for an inactive list, a read-only edit or a list already open. OnDropDown runs before the
// measuring, so width and count settings made by the handler still take effect.
void TCustomVekLookupCombo::DropDown() {
  if (!fListActive || isReadOnly() || IsDropped())
    return;
  if (!hasFocus())
    setFocus(Qt::PopupFocusReason);
  if (!fDestroying && OnDropDown)
    OnDropDown(this);
  TVekPopupGrid* g = fPopupGrid.get();
  // Fitting is off and the widths are reset while DesiredWidth measures, so that the width does
  // not depend on the last opening. Fitting is turned on again before the grid gets its final
  // bounds.
  g->SetOptions(g->Options() & ~GridOption(vgoFitWidth));
  for (int i = 0; i < g->Columns().Count(); ++i)
    g->Columns().Items(i)->SetWidth(0);
  g->setFont(font());
  // A negative DropDownWidth takes the wider of combo and content, 0 the combo's width, and a
  // positive one is used as it is.
  int width = DropDownWidth < 0 ? std::max(this->width(), g->DesiredWidth())
                                : DropDownWidth == 0 ? this->width() : DropDownWidth;
  QPoint tl = mapToGlobal(QPoint(0, 0));
  TRect combo{tl.x(), tl.y(), tl.x() + this->width(), tl.y() + height()};
  TRect work = MonitorFromPoint({combo.Right, combo.Bottom}).WorkareaRect;
  int header = g->GetDesiredHeight(0);
  int step = g->DefaultRowHeight + g->LineWidth();
  // Limits the rows to what the work area can hold: a height of 1040 less a header of 20, with
  // steps of 21, leaves 48 rows even if the count is 60. PlaceDropDown then deals with the combo's
  // position.
  int count = std::min(fDropDownCount, std::max(0, (work.Height() - header) / std::max(1, step)));
  TDropDownPlace p = PlaceDropDown(combo, width, DropDownAlign, work, count, [g](int n) { return g->GetDesiredHeight(n); });
  g->DroppedUp = p.DroppedUp;
  g->SetOptions(g->Options() | GridOption(vgoFitWidth));
  g->setGeometry(p.Bounds.Left, p.Bounds.Top, p.Bounds.Width(), p.Bounds.Height());
  g->show();
  int row = fRowIndex;
  // With check boxes no single row is chosen, so the first marked one gets the focus. Failing
  // that, the hint is used, and its resting value of -1 is clamped to row 0.
  if (row < 0 && CheckBoxes()) {
    TVekView* v = fListLink.View();
    for (int i = 0, n = v->Count(); i < n && row < 0; ++i)
      if (CheckList()->Contains(v->Records().Items(i)))
        row = i;
  }
  if (row < 0)
    row = std::clamp(RowIndexHint, 0, std::max(0, g->RowCount() - 1));
  g->FocusRow(row);
  SetDropped(true);
  update();
}

void TCustomVekLookupCombo::CloseUp(bool Accept) {
  if (!IsDropped())
    return;
  TVekPopupGrid* g = fPopupGrid.get();
  g->hide();
  // The list counts as closed before the key is chosen, so UpdateRowIndex does not try to focus a
  // row in the hidden grid.
  SetDropped(false);
  update();
  if (CheckBoxes()) {
    InChanges([&] { UpdateEditText(); });
    SelectAll();
  } else if (Accept) {
    TVekRecord* r = g->RowAt(g->FocusedCell.Y);
    if (r) {
      // Forgetting the index makes UpdateRowIndex see a change even if the same row is picked
      // again, so OnChange is raised for that too. The hint holds on to the clicked row among
      // equal keys.
      fRowIndex = -1;
      RowIndexHint = g->FocusedCell.Y;
      fSelecting = true;
      try {
        ChooseKey(r->ValueC(fKeyColumn), true);
      } catch (...) {
        fSelecting = false;
        throw;
      }
      fSelecting = false;
      SelectAll();
    }
  }
  if (!fDestroying && OnCloseUp)
    OnCloseUp(this, Accept);
}

void TCustomVekLookupCombo::keyPressEvent(QKeyEvent* e) {
  if (IsDropped() && e == QKeySequence::Copy) {
    // the list's focused cell, not the edit's selection
    fPopupGrid->CopyToClipboard(false, false);
    e->accept();
    return;
  }
  if (IsDropped()) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Without a focused row Enter closes the list like Escape, with nothing accepted.
      CloseUp(fPopupGrid->RowAt(fPopupGrid->FocusedCell.Y) != nullptr);
      e->accept();
      return;
    case Qt::Key_Escape:
      CloseUp(false);
      e->accept();
      return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      // With Alt the arrows do not move through the open list but go on to the handling below.
      if (!(e->modifiers() & Qt::AltModifier)) {
        QCoreApplication::sendEvent(fPopupGrid.get(), e);
        e->accept();
        return;
      }
      break;
    default:
      break;
    }
  }
  const bool writable = fListActive && !isReadOnly();
  // The keypad flag is removed, since it would make the exact comparison with Shift fail for keys
  // of the numeric keypad.
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  const int key = e->key();
  if (writable && !IsDropped() && !CheckBoxes() && (key == Qt::Key_Up || key == Qt::Key_Down) && !(mods & Qt::AltModifier)) {
    TVekView* v = fListLink.View();
    int n = v->Count();
    if (n > 0) {
      // The first arrow key without a choice takes row 0; after that the index moves by one and
      // stops at both ends. From row 0, Up gives -1, which is clamped to 0.
      int row = fRowIndex < 0 ? 0 : std::clamp(fRowIndex + (key == Qt::Key_Up ? -1 : 1), 0, n - 1);
      RowIndexHint = row;
      SelectValue(v->Records().Items(row)->ValueC(fKeyColumn));
      SelectAll();
    }
    e->accept();
    return;
  }
  if (fStyle == lcsDropDownList) {
    // The caret marks the end of the search prefix in the list style, so plain caret movement is
    // swallowed. With a row chosen, Shift and a caret key still reach the edit to change the
    // selection.
    if (key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Up || key == Qt::Key_Down ||
        ((key == Qt::Key_End || key == Qt::Key_Home || key == Qt::Key_Left || key == Qt::Key_Right) &&
         !(mods == Qt::ShiftModifier && fRowIndex >= 0))) {
      e->accept();
      return;
    }
    if (writable) {
      std::string str;
      if (key == Qt::Key_Backspace)
        str = "\b";
      else if (key == Qt::Key_Delete && mods != Qt::ShiftModifier)
        str = "\x0c";
      else if (e == QKeySequence::Paste || e == QKeySequence::Cut) {
        if (!CheckBoxes()) {
          if (e == QKeySequence::Paste)
            ListStylePaste();
          else
            ListStyleCut(true);
        }
        e->accept();
        return;
      } else if (!e->text().isEmpty() && e->text()[0].isPrint() && !(mods & (Qt::ControlModifier | Qt::AltModifier)))
        str = e->text().toStdString();
      if (!str.empty()) {
        // With check boxes typed text is accepted without effect, as the text is made from the
        // marks.
        if (!CheckBoxes() && !HandleStr(str))
          MessageBeep(MB_OK);
        e->accept();
        return;
      }
    }
    if (writable && e == QKeySequence::Undo) {
      TCustomVornaComboEdit::keyPressEvent(e);
      if (!CheckBoxes())
        LocateStr(text().toStdString(), false, true);
      return;
    }
    TCustomVornaComboEdit::keyPressEvent(e);
    return;
  }
  // drop-down style: the edit's own handling, then the text is located
  fInKey = true;
  const QString before = text();
  // A completed rest that is still selected ends at the text's end, so typing on through a
  // completion counts as typing at the end.
  const bool atEnd = (hasSelectedText() ? selectionEnd() : cursorPosition()) == before.size();
  try {
    TCustomVornaComboEdit::keyPressEvent(e);
  } catch (...) {
    fInKey = false;
    throw;
  }
  fInKey = false;
  if (!writable || text() == before)
    return;
  const QString typed = e->text();
  const bool printable = !typed.isEmpty() && typed[0].isPrint() && key != Qt::Key_Backspace;
  // Completion is limited to characters typed at the end. After a deletion or an edit in the
  // middle the whole text must match, or the completion would put back what was just removed.
  if (printable && atEnd)
    LocateStr(text().left(cursorPosition()).toStdString(), true, false);
  else
    LocateStr(text().toStdString(), false, true);
}

bool TCustomVekLookupCombo::eventFilter(QObject* watched, QEvent* e) {
  // The list is a separate window at screen coordinates and would stay behind when the combo's
  // window moves.
  if (IsDropped() && watched == window() && (e->type() == QEvent::Move || e->type() == QEvent::WindowDeactivate))
    CloseUp(false);
  return TCustomVornaComboEdit::eventFilter(watched, e);
}

void TCustomVekLookupCombo::paintEvent(QPaintEvent* e) {
  TCustomVornaComboEdit::paintEvent(e);
  // A focused edit hides the hint unless it is set to stay.
  if (!isEnabled() || !text().isEmpty() || fEmptyText.empty() || (hasFocus() && !fAlwaysShowTextHint))
    return;
  // the hint is ours: grey, 1 pixel in, the button left out
  QPainter p(this);
  const TRect r = CalcEditRect();
  const QRect client(r.Left + 1, r.Top + 1, r.Width() - 1, r.Height() - 1);
  p.setClipRect(client);
  p.fillRect(client, palette().base());
  p.setFont(font());
  p.setPen(palette().color(QPalette::Disabled, QPalette::Text));
  p.drawText(client, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromStdString(fEmptyText));
}

void TCustomVekLookupCombo::wheelEvent(QWheelEvent* e) {
  if (!hasFocus() || e->angleDelta().y() == 0) {
    TCustomVornaComboEdit::wheelEvent(e);
    return;
  }
  if (IsDropped()) {
    QCoreApplication::sendEvent(fPopupGrid.get(), e);
    return;
  }
  // With the list closed a wheel event acts as one arrow key, so it moves by one row whatever the
  // size of the turn.
  QKeyEvent key(QEvent::KeyPress, e->angleDelta().y() > 0 ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier);
  keyPressEvent(&key);
  e->accept();
}

// Tells whether the combo keeps a left or middle button event from the edit, which would move the
// caret and undo the selection made on focus. In the list style such events are kept even with the
// focus, as the caret there belongs to the search.
bool TCustomVekLookupCombo::MouseKept(QMouseEvent* e, bool Press) {
  if (e->button() != Qt::LeftButton && e->button() != Qt::MiddleButton)
    return false;
  if (Press && fPressFocused) {
    fPressFocused = false;
    return true;
  }
  if (!hasFocus()) {
    if (!Press)
      return true;
    setFocus(Qt::MouseFocusReason);
    // setFocus has run focusInEvent, which set the flag for this very press. Left set, it would
    // swallow the next press too.
    fPressFocused = false;
    // a combo that cannot take the focus lets the edit have the event
    return hasFocus();
  }
  return fStyle == lcsDropDownList;
}

void TCustomVekLookupCombo::mousePressEvent(QMouseEvent* e) {
  if (MouseKept(e, true))
    e->accept();
  else
    TCustomVornaComboEdit::mousePressEvent(e);
  // In the list style the whole edit works as the button: a press closes an open list, or opens it
  // with AutoDropDown.
  if (fStyle == lcsDropDownList && e->button() == Qt::LeftButton) {
    if (IsDropped())
      CloseUp(false);
    else if (AutoDropDown)
      DropDown();
  }
}

void TCustomVekLookupCombo::mouseReleaseEvent(QMouseEvent* e) {
  if (MouseKept(e, false))
    e->accept();
  else
    TCustomVornaComboEdit::mouseReleaseEvent(e);
}

void TCustomVekLookupCombo::mouseDoubleClickEvent(QMouseEvent* e) {
  if (MouseKept(e, true))
    e->accept();
  else
    TCustomVornaComboEdit::mouseDoubleClickEvent(e);
}

void TCustomVekLookupCombo::ListStyleCut(bool ToClipboard) {
  // Read before HandleStr, which changes text and selection. The clipboard is filled after the
  // deletion has succeeded.
  const QString cut = selectedText();
  if (!HandleStr("\x0c"))
    MessageBeep(MB_OK);
  else if (ToClipboard && !cut.isEmpty())
    QApplication::clipboard()->setText(cut);
}

// The clipboard's text is treated like typed characters, so the prefix together with it must begin
// a row's text.
void TCustomVekLookupCombo::ListStylePaste() {
  const QString str = QApplication::clipboard()->text();
  if (!str.isEmpty() && !HandleStr(str.toStdString()))
    MessageBeep(MB_OK);
}

// The caller owns the menu. In the list style the actions for cut, delete and paste are led to the
// combo's own rules, because the edit's own would change the text without regard to the rows.
QMenu* TCustomVekLookupCombo::CreateEditMenu() {
  QMenu* menu = createStandardContextMenu();
  // Qt's items carry no names: they are known by their texts, translated as Qt translates them
  const struct {
    const char* text;
    const char* name;
  } items[] = {{"Cu&t", "edit-cut"}, {"&Paste", "edit-paste"}, {"Delete", "edit-delete"}};
  for (QAction* a : menu->actions())
    for (const auto& item : items) {
      const QString text = QCoreApplication::translate("QLineEdit", item.text);
      // Qt may append the shortcut to the text after a tab, so both forms are compared.
      if (a->text() == text || a->text().startsWith(text + QLatin1Char('\t')))
        a->setObjectName(QLatin1String(item.name));
    }
  if (fStyle != lcsDropDownList || CheckBoxes())
    return menu;
  for (QAction* a : menu->actions()) {
    const QString name = a->objectName();
    std::function<void()> rule;
    if (name == QLatin1String("edit-cut"))
      rule = [this] { ListStyleCut(true); };
    else if (name == QLatin1String("edit-delete"))
      rule = [this] { ListStyleCut(false); };
    else if (name == QLatin1String("edit-paste"))
      rule = [this] { ListStylePaste(); };
    if (!rule)
      continue;
    // Removes the edit's own slot first; with both connected, the edit would change the text in
    // addition to the rule.
    QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
    QObject::connect(a, &QAction::triggered, this, rule);
  }
  return menu;
}

void TCustomVekLookupCombo::contextMenuEvent(QContextMenuEvent* e) {
  std::unique_ptr<QMenu> menu(CreateEditMenu());
  menu->exec(e->globalPos());
  e->accept();
}

void TCustomVekLookupCombo::SelectAll() {
  // Selecting backwards leaves the caret at 0, which shows the beginning of a long text and makes
  // the next character typed start a new search.
  setSelection(int(text().size()), -int(text().size()));
}

void TCustomVekLookupCombo::focusInEvent(QFocusEvent* e) {
  TCustomVornaComboEdit::focusInEvent(e);
  SelectAll();
  if (e->reason() == Qt::MouseFocusReason) {
    // the application focuses before it delivers the press: that press found the combo unfocused
    fPressFocused = true;
    // If no press follows, as when the focus came without one being delivered, the flag is taken
    // back once the event loop runs again, and a later click is not lost.
    QTimer::singleShot(0, this, [this] { fPressFocused = false; });
  }
}

void TCustomVekLookupCombo::focusOutEvent(QFocusEvent* e) {
  TCustomVornaComboEdit::focusOutEvent(e);
  SelectAll();
}
