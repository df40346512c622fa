/*
 * Binds a grid to a view of a record store: columns find their table column by mapping name, and
 * cells fetch and format their record on demand. View events arrive through the link in
 * HandleEvent, which rebuilds columns or adjusts rows, while the table announces destroyed objects
 * through a forwarder. Focus and marks are held as record pointers, so they survive sorting but
 * must be dropped when a record dies. Header clicks turn into an order text for the view, and
 * GetCellText supplies the text for drawing, hints, text search and copying.
 */
#include "grid/VekGrid.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/vcl/DrawText.h"
#include "platform/vcl/ScreenCursor.h"
#include "store/values/VekUtils.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"

namespace {

bool IsDateTimeType(TVekDataType t) { return t == dtDateTime || t == dtDate || t == dtTime; }

// Counts UTF-8 characters by skipping continuation bytes (binary 10xxxxxx): the two bytes C3 A9
// count as one.
int CodePoints(const std::string& s) {
  int n = 0;
  for (unsigned char c : s)
    n += (c & 0xC0) != 0x80;
  return n;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: tolower is undefined for negative values other than EOF, which
           // plain char can yield for bytes above 127.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Cell text as the search compares it: numbers without group spaces, no-break spaces as spaces.
std::string Normalized(const std::string& s, bool numeric) {
  static const std::string nbsp = "\xC2\xA0";
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const bool nb = s.compare(i, 2, nbsp) == 0;
    // A no-break space takes two bytes; one is skipped here and the other by the loop. A numeric
    // "1 234" becomes "1234" with either kind of space.
    if (numeric && (nb || s[i] == ' ')) {
      i += nb;
      continue;
    }
    if (nb) {
      r += ' ';
      ++i;
    } else
      r += s[i];
  }
  return r;
}

TShiftState QtShiftState() {
  // Asks for the modifier state at this moment, not the one recorded with the last event.
  const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
  return TShiftState((m & Qt::ShiftModifier ? ssShift : 0) | (m & Qt::AltModifier ? ssAlt : 0) |
                     (m & Qt::ControlModifier ? ssCtrl : 0));
}

} // namespace

// The table holds its listeners as counted references: it holds this, never the widget, so the grid
// keeps the lifetime Qt's parent gives it.
class TCustomVekGrid::TForwarder : public TInterfacedObject, public IVekSexton {
public:
  explicit TForwarder(TCustomVekGrid* Grid) : fGrid(Grid) {}
  void SubjectDestroyed(TVekItem* Subject) override {
    if (fGrid)
      fGrid->SubjectDestroyed(Subject);
  }
  // The table may hold its reference longer than the grid lives; after this a late notification
  // ends here.
  void Detach() { fGrid = nullptr; }

private:
  TCustomVekGrid* fGrid;
};

// ---- TVekGridColumn

TCustomVekGrid* TVekGridColumn::VekGrid() const { return dynamic_cast<TCustomVekGrid*>(Grid()); }

void TVekGridColumn::SetMapping(const std::string& Value) {
  if (Value == fMapping)
    return;
  fMapping = Value;
  Rebind();
}

// The binding is null when the mapping is empty or unknown, or when grid, view or table is absent.
// An unchanged binding returns early and leaves the defaults alone.
void TVekGridColumn::Rebind() {
  TCustomVekGrid* g = VekGrid();
  TVekColumn* b = nullptr;
  if (!fMapping.empty() && g && g->GetView() && g->GetView()->Table())
    b = g->GetView()->Table()->Columns()->Find(fMapping);
  if (b == fBinding)
    return;
  fBinding = b;
  UpdateDefaults();
}

// Derives alignment, caption and hint from the bound column: numbers go right, booleans and dates
// to the centre, the rest left. Without a binding they fall back to neutral values.
void TVekGridColumn::UpdateDefaults() {
  TCustomVekGrid* g = VekGrid();
  if (fBinding && g) {
    const TVekDataType t = fBinding->DataType();
    if (IsNumericType(t))
      DefaultAlignment = taRightJustify;
    else if (t == dtBoolean || IsDateTimeType(t))
      DefaultAlignment = taCenter;
    else
      DefaultAlignment = taLeftJustify;
    DefaultCaption = fBinding->DisplayLabel();
    DefaultHint = fBinding->Description().empty() ? DefaultCaption : fBinding->Description();
  } else {
    DefaultAlignment = taLeftJustify;
    DefaultCaption.clear();
    DefaultHint.clear();
    DefaultWidth = g ? g->DefaultColWidth : 64;
  }
  UpdateWidth();
  Changed(true);
}

// The sign gives the direction, positive for ascending, and the absolute value the place in the
// order counted from 1; 0 means unsorted.
int TVekGridColumn::GetSortMode() const {
  TCustomVekGrid* g = VekGrid();
  if (!fBinding || !g || !g->GetView())
    return 0;
  return g->GetView()->SortMode(fBinding);
}

int TVekGridColumn::MeasureWidth() const {
  TCustomVekGrid* g = VekGrid();
  if (!fBinding || !g)
    return TVornaGridColumn::MeasureWidth();
  const TVekDataType t = fBinding->DataType();
  // Short string columns, up to length 12, are measured with a letter, others with a digit. A
  // display width of 10 at 7 pixels a character gives 10 * 7 + 8 = 78.
  const char* sample = IsStringType(t) && fBinding->Length() <= 12 ? "O" : "0";
  int w = fBinding->DisplayWidth() * g->TextExtent(Font(), sample).cx + 8;
  if (g->Has(vgoCheckboxes) && g->ColCount() > 0 && g->TVornaGridModel::ColumnByCell(0) == this)
    w += g->CheckboxSize().cx + 2;
  if (g->Header().Has(vhoVisible)) {
    const int cw = g->TextExtent(g->Header().Font(), ActualCaption()).cx + 8;
    // The caption can widen a narrow column only up to 100: w = 40 and a caption of 150 give 100,
    // while w = 120 stays 120.
    w = std::max(w, std::min(cw, std::max(100, w)));
  }
  return w;
}

// Measures the rows in sight without a time limit, then the rows below and above them while the
// budget lasts. The renderer and OnOptimize may then change the result before the width limits
// apply.
int TVekGridColumn::OptimalWidth(unsigned MaxMeasuringTime) const {
  TCustomVekGrid* g = VekGrid();
  if (!fBinding || !g)
    return TVornaGridColumn::OptimalWidth(MaxMeasuringTime);
  const int x = g->CellByColumn(this);
  int result = MinWidth();
  // A time of zero stands for the default budget of 32.
  const uint64_t budget = MaxMeasuringTime ? MaxMeasuringTime : 32;
  const uint64_t start = g->TickCount();
  // A column that has no cell position skips the measuring and starts from its minimum width.
  if (x >= 0) {
    const int extra = 8 + (g->Has(vgoCheckboxes) && x == 0 ? g->CheckboxSize().cx : 0);
    auto measure = [&](int row) {
      result = std::max(result, g->TextExtent(Font(), g->GetCellText({x, row})).cx + extra);
    };
    const int n = g->RowCount();
    int first = 0, last = -1;
    if (n > 0)
      g->GetRowRange(g->ContentArea, first, last);
    // With no rows this leaves first = 0 and last = -1, so none of the loops below runs.
    first = std::clamp(first, 0, std::max(n - 1, 0));
    last = std::min(last, n - 1);
    for (int i = first; i <= last; ++i)
      measure(i);
    // the budget is checked after rows 1..63, 128..191, ... of each pass
    int k = 0;
    for (int i = last + 1; i < n; ++i) {
      measure(i);
      if ((++k & 64) == 0 && g->TickCount() - start > budget)
        break;
    }
    // The start time is kept: if the pass below used up the budget, this one stops after its first
    // row.
    k = 0;
    for (int i = std::min(first, last + 1) - 1; i >= 0; --i) {
      measure(i);
      if ((++k & 64) == 0 && g->TickCount() - start > budget)
        break;
    }
  }
  if (fBinding->Renderer && (fBinding->Attributes().Contains(caAlwaysRender) || !g->HasEx(egoSkipRendering)))
    if (IRef<IVekRender> r = Supports<IVekRender>(fBinding->Renderer))
      r->Adjust(result);
  if (g->OnOptimize)
    g->OnOptimize(g, const_cast<TVekGridColumn*>(this), result);
  // The limits come last so that neither the renderer nor the handler can exceed them; zero means
  // no limit. If the two conflict, the maximum wins.
  if (MinWidth() > 0)
    result = std::max(result, MinWidth());
  if (MaxWidth() > 0)
    result = std::min(result, MaxWidth());
  return result;
}

// Returns the first column whose mapping matches, ignoring case, or null.
TVekGridColumn* TVekGridColumns::Find(std::string_view Name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameTextAscii(GetItem(i)->Mapping(), Name))
      return GetItem(i);
  return nullptr;
}

void TVekGridLink::HandleEvent(PVekEvent Event) { fGrid->HandleEvent(Event); }

// ---- TCustomVekGrid

TCustomVekGrid::TCustomVekGrid(QWidget* parent)
    : TCustomVornaGrid(parent), fVekColumns(Columns()), fForwarder(new TForwarder(this)) {}

// The order matters: fFreeing is set before the table and view are released, so an event raised by
// that can't rebuild the columns of a dying grid. The forwarder is detached because the table may
// still hold it.
TCustomVekGrid::~TCustomVekGrid() {
  DestroyMarks();
  fFreeing = true;
  SetTable(nullptr);
  fForwarder->Detach();
  fLink.SetView(nullptr);
}

std::unique_ptr<TVornaGridColumn> TCustomVekGrid::GetColumnClass() { return std::make_unique<TVekGridColumn>(); }

void TCustomVekGrid::SetView(TVekView* Value) {
  try {
    fLink.SetView(Value);
  } catch (...) {
    // the link took the view before the grid refused it: leave it unbound, never half-bound
    fLink.SetView(nullptr);
    throw;
  }
}

// Null for a position outside the view and while the view isn't actual, so callers can pass header
// or stale positions.
TVekRecord* TCustomVekGrid::RowAt(int Index) const {
  TVekView* v = GetView();
  if (!v || !v->Actual() || Index < 0 || Index >= v->Count())
    return nullptr;
  return v->Records().Items(Index);
}

// Moves the forwarder's registration from the old table to the new one. The marks are cleared with
// the old table, since they point to its records.
void TCustomVekGrid::SetTable(TVekTable* Value) {
  if (Value == fTable)
    return;
  if (fTable) {
    fTable->RemoveDeacon(fForwarder.get());
    fTable->RemoveSexton(fForwarder.get());
    fTable = nullptr;
    if (fCheckList)
      fCheckList->Clear();
    if (fSelection)
      fSelection->Clear();
  }
  if (!Value)
    return;
  for (int i = 0; i < Value->Columns()->Count(); ++i) {
    TVekColumn* c = Value->Columns()->Items(i);
    // The renderers are checked before fTable is set and anything is registered, so a refused
    // table leaves the grid without a table and no listener behind.
    if (c->Renderer && !Supports<IVekRender>(c->Renderer))
      throw Exception(Format("%s.%s renderer does not support IVekRender interface", {Value->Name(), c->Name()}));
  }
  fTable = Value;
  fTable->AppendSexton(IRef<IVekSexton>(fForwarder.get()));
  fTable->AppendDeacon(IRef<IVekSexton>(fForwarder.get()));
}

void TCustomVekGrid::MakeAutomaticColumns() {
  TVekTable* t = GetView() ? GetView()->Table() : nullptr;
  if (!t)
    return;
  for (int i = 0; i < t->Columns()->Count(); ++i) {
    TVekColumn* c = t->Columns()->Items(i);
    if (!c->Visible() && !HasEx(egoShowHiddenFields))
      continue;
    TVekGridColumn* g = fVekColumns.Add();
    // Created tells these columns from those set up by hand; a change of source deletes only the
    // former.
    g->Created = true;
    g->SetOptions(ColumnOption(vcoVisible) | ColumnOption(vcoResizable) | ColumnOption(vcoDraggable));
    // Setting the mapping binds the column and fills its defaults, so the name goes in after the
    // column has joined the grid, where Rebind can find the view.
    g->SetMapping(c->Name());
  }
}

void TCustomVekGrid::RebindColumns() {
  for (int i = fVekColumns.Count() - 1; i >= 0; --i)
    fVekColumns[i]->Rebind();
}

void TCustomVekGrid::ResetRows() {
  TVekView* v = GetView();
  if (v && v->Actual())
    SetupRows(v->Count(), v->Locking() == TVekViewLocking{vlOrderBy});
  else
    ClearRows();
}

// The layout follows only events of the normal moment, and not while the grid is loading or being
// freed. The removal of marks at the end lies outside that test, so it also sees the other
// moments.
void TCustomVekGrid::HandleEvent(PVekEvent Event) {
  if (!fFreeing && !Loading() && Event->Moment == ctNormal) {
    TVekView* v = GetView();
    switch (Event->Reason) {
      case evSourceChange: {
        // SetTable may throw over a renderer, so it runs before any column is touched.
        SetTable(v ? v->Table() : nullptr);
        InLayout([&] {
          // Counts down because a deletion shifts the columns after it. If none is left, no column
          // was set up by hand and automatic ones are made.
          for (int i = fVekColumns.Count() - 1; i >= 0; --i)
            if (fVekColumns[i]->Created)
              Columns().Delete(i);
          if (v && fVekColumns.Count() == 0)
            MakeAutomaticColumns();
          else
            RebindColumns();
          LayoutRowCount = v && v->Actual() ? v->Count() : 0;
        });
        ResetRows();
        break;
      }
      case evStatusChange:
        ResetRows();
        break;
      case evFieldsChange:
        if (v && fVekColumns.Count() == 0)
          MakeAutomaticColumns();
        else
          RebindColumns();
        break;
      case evRecordInsert:
        InsertRow(Event->NewRow);
        break;
      case evRecordDelete:
        DeleteRow(Event->OldRow);
        break;
      case evRecordUpdate:
      case evRecordSignal:
        ChangeRow(Event->OldRow, Event->NewRow);
        break;
    }
  }
  // The sets hold bare pointers, so a deleted record must leave them whatever the moment of the
  // event.
  if (Event->Reason == evRecordDelete && Event->Origin) {
    if (fCheckList)
      fCheckList->Remove(Event->Origin);
    if (fSelection)
      fSelection->Remove(Event->Origin);
  }
}

void TCustomVekGrid::SubjectDestroyed(TVekItem* Subject) {
  // The table is itself going away, so it is forgotten without being asked to remove the
  // listeners.
  if (Subject == fTable) {
    fTable = nullptr;
    return;
  }
  // For another object only its address is compared; focus and marks let go of it, so that later
  // lookups don't use a dead pointer.
  if (Subject == fFocusedRow)
    fFocusedRow = nullptr;
  if (fCheckList)
    fCheckList->Remove(Subject);
  if (fSelection)
    fSelection->Remove(Subject);
}

// While a mark set exists the link asks for events of every moment, which HandleEvent needs to
// drop deleted records. Each creation or deletion of a set must therefore end with this call.
void TCustomVekGrid::UpdateCall() { fLink.SetCall(fCheckList || fSelection ? ctAlways : ctNormal); }

void TCustomVekGrid::CreateSelection() {
  fSelection = std::make_unique<TVekGridBookmarks>(&fLink);
  UpdateCall();
}
void TCustomVekGrid::DeleteSelection() {
  fSelection.reset();
  UpdateCall();
}
void TCustomVekGrid::CreateCheckList() {
  fCheckList = std::make_unique<TVekGridBookmarks>(&fLink);
  UpdateCall();
}
void TCustomVekGrid::DeleteCheckList() {
  fCheckList.reset();
  UpdateCall();
}

std::string TCustomVekGrid::GetCellText(TPoint Cell) { return GetCellText(Cell, FormatSettings()); }

// Empty without a view, binding or record. OnGetText may replace the formatted text, and hints,
// search and copying then see the replacement as well.
std::string TCustomVekGrid::GetCellText(TPoint Cell, const TFormatSettings& Settings) {
  if (!GetView() || Cell.X < 0 || Cell.X >= ColCount())
    return {};
  TVekGridColumn* c = ColumnByCell(Cell.X);
  TVekRecord* r = c->Binding() ? RowAt(Cell.Y) : nullptr;
  if (!r)
    return {};
  std::string text = r->Format(c->Binding(), Settings);
  if (OnGetText)
    OnGetText(this, c, r, text);
  return text;
}

// egoSkipRendering turns renderers off, except for columns marked caAlwaysRender. An empty result
// makes the caller use plain text.
IRef<IVekRender> TCustomVekGrid::RendererOf(TVekGridColumn* Column) const {
  TVekColumn* b = Column ? Column->Binding() : nullptr;
  if (!b || !b->Renderer || (HasEx(egoSkipRendering) && !b->Attributes().Contains(caAlwaysRender)))
    return {};
  return Supports<IVekRender>(b->Renderer);
}

uint32_t TCustomVekGrid::TextFlags(TVekGridColumn* Column) const {
  // DT_NOPREFIX keeps an ampersand in the data from being taken as an underline mark.
  uint32_t f = DT_NOPREFIX | DT_VCENTER;
  switch (Column->ActualAlignment()) {
    case taRightJustify: f |= DT_RIGHT; break;
    case taCenter: f |= DT_CENTER; break;
    default: f |= DT_LEFT; break;
  }
  if (!Column->Has(vcoMultiLine))
    f |= DT_SINGLELINE;
  else
    f |= DT_WORDBREAK;
  return f;
}

// The renderer is asked only when the inherited method agrees; its answer then replaces the
// result.
bool TCustomVekGrid::FormatCell(TCanvas& Canvas, TRect& Rect, TPoint Cell, TVornaDrawStates States) {
  bool result = TCustomVornaGrid::FormatCell(Canvas, Rect, Cell, States);
  if (result && GetView() && Cell.X >= 0 && Cell.X < ColCount()) {
    TVekGridColumn* c = ColumnByCell(Cell.X);
    if (IRef<IVekRender> r = RendererOf(c))
      if (TVekRecord* row = RowAt(Cell.Y))
        result = r->Format(Canvas, c->Binding(), row, Rect);
  }
  return result;
}

// The inherited drawing comes first. A renderer that returns true has drawn the cell; otherwise
// the text is drawn here.
void TCustomVekGrid::RenderCell(TCanvas& Canvas, TRect& Rect, TPoint Cell, TVornaDrawStates States) {
  TCustomVornaGrid::RenderCell(Canvas, Rect, Cell, States);
  if (!GetView() || Cell.X < 0 || Cell.X >= ColCount())
    return;
  TVekGridColumn* c = ColumnByCell(Cell.X);
  TVekRecord* row = c->Binding() ? RowAt(Cell.Y) : nullptr;
  if (!row)
    return;
  if (IRef<IVekRender> r = RendererOf(c))
    if (r->Render(Canvas, c->Binding(), row, Rect))
      return;
  std::string text = GetCellText(Cell);
  if (text.empty())
    return;
  TRect box{Rect.Left + 2, Rect.Top + 1, Rect.Right - 2, Rect.Bottom - 1};
  uint32_t flags = TextFlags(c);
  TRect m = box;
  // Measuring works on copies of text and box, as DT_CALCRECT writes its result into the
  // rectangle.
  std::string probe = text;
  DrawText(Canvas, probe, m, flags | DT_CALCRECT);
  if (m.Right - m.Left > box.Right - box.Left) {
    const TVekDataType t = c->Binding()->DataType();
    // A cut number or date could be read as another value, so in automatic mode it becomes
    // asterisks, one per character: "12345" turns into "*****". Other text ends in an ellipsis.
    if (c->Shorten == tsAsterisk || (c->Shorten == tsAuto && (IsNumericType(t) || IsDateTimeType(t))))
      text.assign(size_t(CodePoints(text)), '*');
    else
      flags |= DT_END_ELLIPSIS;
  }
  Canvas.Brush().SetStyle(bsClear);
  DrawText(Canvas, text, box, flags);
}

std::string TCustomVekGrid::GetCellHint(TPoint Cell) {
  if (!IsValidCell(Cell))
    return {};
  std::string text = GetCellText(Cell);
  if (text.empty())
    return {};
  TRect b = GetActualCellBounds(Cell);
  // The 4 pixels are the margins of 2 that RenderCell leaves on each side; the hint appears only
  // for text wider than the rest.
  const int width = b.Right - b.Left - 4;
  TVekGridColumn* c = ColumnByCell(Cell.X);
  return TextExtent(c->Font(), text).cx > width ? text : std::string();
}

void TCustomVekGrid::DoFocusCell(TPoint Cell) {
  // The record is remembered, not its position, so that UpdateFocus can find it again after
  // sorting.
  fFocusedRow = IsValidCell(Cell) ? RowAt(Cell.Y) : nullptr;
  TCustomVornaGrid::DoFocusCell(Cell);
}

void TCustomVekGrid::UpdateFocus() {
  TVekView* v = GetView();
  if (fFocusedRow && v && v->Actual()) {
    const int i = v->IndexOf(fFocusedRow);
    if (i >= 0) {
      // A record that moved from row 3 to row 10 takes the focus with it. If it has left the view,
      // the inherited method decides.
      MoveFocusTo({std::max(FocusedCell.X, 0), i}, false, 0);
      return;
    }
  }
  TCustomVornaGrid::UpdateFocus();
}

// A click on a header cell, whose Y is negative, steps its column from unsorted to ascending, then
// descending, then unsorted again.
void TCustomVekGrid::DoClickCell(TPoint Cell) {
  TVekView* v = GetView();
  if (!Has(vgoHideSort) && v && Cell.Y < 0 && Cell.X >= 0 && Cell.X < ColCount()) {
    const TShiftState shift = ShiftState ? ShiftState() : QtShiftState();
    TVekGridColumn* c = ColumnByCell(Cell.X);
    const int mode = c->GetSortMode();
    std::string term = mode == 0 ? c->Mapping() : mode > 0 ? c->Mapping() + " desc" : std::string();
    std::string order;
    if (shift & ssCtrl) {
      TStringList list;
      Split(v->OrderBy(), list, ",");
      // With Ctrl only this column's term changes: for the order "A,B" a click on B has mode 2, so
      // entry 1 becomes "B desc" and A stays. An unsorted column is appended.
      const int at = std::abs(mode) - 1;
      if (mode != 0 && at < list.Count())
        list.Put(at, term);
      else if (mode == 0)
        list.Add(term);
      order = Unite(list, ",");
    } else {
      int sorted = 0;
      for (int i = 0; i < ColCount(); ++i)
        sorted += ColumnByCell(i)->GetSortMode() != 0;
      // When several columns are sorted, a plain click reduces the order to this column,
      // ascending, instead of moving on in the cycle.
      order = sorted > 1 ? c->Mapping() : term;
    }
    ApplyOrder(order, Cell.X);
  }
  TCustomVornaGrid::DoClickCell(Cell);
}

// Sorts the view with the focus kept on its record. Errors are held back until layout, handler and
// cursor are restored; the first one is then thrown again.
void TCustomVekGrid::ApplyOrder(const std::string& OrderBy, int CellX) {
  const TCursor cursor = ScreenCursor();
  SetScreenCursor(crAppStart);
  // The handler is taken off so that the focus moves below don't call it, and put back whether or
  // not the sort succeeds.
  TNotifyEvent rowNoChange = std::move(OnRowNoChange);
  OnRowNoChange = nullptr;
  std::exception_ptr error;
  LaunchLayout();
  try {
    if (IsValidCell({CellX, FocusedCell.Y}))
      MoveFocusTo({CellX, FocusedCell.Y}, true, 0);
    GetView()->SetOrderBy(OrderBy);
  } catch (...) {
    error = std::current_exception();
  }
  try {
    // Has to follow LaunchLayout even after a failed sort, which is why it has its own try block.
    FinishLayout();
    UpdateFocus();
    if (IsValidCell(FocusedCell))
      ScrollIntoView(FocusedCell);
  } catch (...) {
    if (!error)
      error = std::current_exception();
  }
  OnRowNoChange = std::move(rowNoChange);
  SetScreenCursor(cursor);
  if (error)
    std::rethrow_exception(error);
}

// Returns the row found or -1. In view mode the view searches string columns itself; otherwise the
// displayed texts are compared by their beginnings.
int TCustomVekGrid::HandleSearch(TVornaGridColumn* Column, const std::string& Text) {
  TVekView* v = GetView();
  auto* c = dynamic_cast<TVekGridColumn*>(Column);
  if (!v || !v->Actual() || !c || !c->Binding())
    return -1;
  const TVekDataType t = c->Binding()->DataType();
  if (SearchMode == vsmView) {
    if (c->Binding()->IsReference() || !IsStringType(t))
      return -1;
    const Variant value(Text);
    return v->Find(&value, 0, c->Mapping(), {loNoCase, loPartial});
  }
  const int n = v->Count();
  const int x = CellByColumn(c);
  if (n == 0 || x < 0)
    return -1;
  // Without a focused row the position can be negative, so it is brought into range.
  const int start = std::clamp(FocusedCell.Y, 0, n - 1);
  const bool numeric = IsNumericType(t);
  try {
    // The search includes the focused row, so a match stays put while more letters are typed. With
    // 5 rows and start 3 it visits 3, 4, 0, 1, 2.
    int i = start;
    do {
      const std::string s = Normalized(GetCellText({x, i}), numeric);
      if (!s.empty() && StartsText(Text, s))
        return i;
      i = i + 1 < n ? i + 1 : 0;
    } while (i != start);
  } catch (...) {
  }
  return -1;
}

void TCustomVekGrid::OptimizeColumns() {
  SetOptions(Options() & ~GridOption(vgoFitWidth));
  int visible = 0;
  for (int i = 0; i < fVekColumns.Count(); ++i)
    visible += fVekColumns[i]->Has(vcoVisible);
  // The visible columns share a budget of 500: four get 125 each. At least 1 is passed because
  // OptimalWidth takes zero as its default of 32.
  const unsigned budget = visible ? unsigned(std::max(1, 500 / visible)) : 500u;
  InLayout([&] {
    for (int i = 0; i < fVekColumns.Count(); ++i) {
      TVekGridColumn* c = fVekColumns[i];
      if (!c->Has(vcoVisible))
        continue;
      if (c->Binding())
        c->SetWidth(c->OptimalWidth(budget));
      else
        c->ResetWidth();
    }
  });
}

int TCustomVekGrid::DesiredWidth() {
  // Brings the extents up to date before they are read.
  UpdateLayout();
  return AxisX.FullExtent + (VScrollBar().Visible ? VBarWidth() : 0) + 2 * BorderThickness();
}

int TCustomVekGrid::GetDesiredHeight(int Count) {
  UpdateLayout();
  // Each row counts with its grid line: a fixed part of 20, ten rows of 18 with a line of 1, and a
  // border of 1 give 20 + 190 + 2 = 212.
  return AxisY.FixedBound + Count * (LineWidth() + DefaultRowHeight) + 2 * BorderThickness();
}

void TCustomVekGrid::keyPressEvent(QKeyEvent* e) {
  TCustomVornaGrid::keyPressEvent(e);
  const Qt::KeyboardModifiers m = e->modifiers();
  if ((m & Qt::ControlModifier) && (e->key() == Qt::Key_C || e->key() == Qt::Key_Insert)) {
    // Ctrl+C and Ctrl+Insert copy the focused cell; with Shift they copy the rows of the view with
    // a title.
    CopyToClipboard(true, (m & Qt::ShiftModifier) != 0);
    e->accept();
  }
}

// The extended form exports the view as tab-separated text; the short form takes the focused cell,
// and there ColumnNames has no effect.
void TCustomVekGrid::CopyToClipboard(bool ColumnNames, bool ExtendedContent) {
  TVekView* v = GetView();
  if (!v || !v->Actual() || ColCount() == 0)
    return;
  std::string text;
  if (ExtendedContent) {
    auto e = TVekExporter::Create<TVekGridTextExporter>(v, nullptr, nullptr, nullptr, this);
    e->SetPrettyNames(ColumnNames);
    e->SetDelimiter(u'\t');
    TStringStream stream;
    // The encoding must stay UTF-8, since the text is read back as UTF-8 for the clipboard below.
    e->SaveToStream(stream, 0, -1, TVekEncoding::UTF8());
    text = stream.DataString();
  } else {
    if (!IsValidCell(FocusedCell))
      return;
    TFormatSettings fs = FormatSettings();
    // Group separators are dropped so that a copied number can be read as a number elsewhere.
    fs.ThousandSeparator.clear();
    text = GetCellText(FocusedCell, fs);
  }
  QGuiApplication::clipboard()->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

void TVekGridTextExporter::BuildFields(const TStrings*, const TStrings*) {
  // one list for the title and the rows: a visible column without a binding would shift the values
  fPositions.clear();
  for (int i = 0; i < Grid->ColCount(); ++i)
    if (TVekColumn* b = Grid->ColumnByCell(i)->Binding()) {
      fFields->Add(b);
      // Entry k holds the grid position of exported field k: if the second of three columns has no
      // binding, the entries are 0 and 2.
      fPositions.push_back(i);
    }
  fCellSettings = ::FormatSettings();
  fCellSettings.ThousandSeparator.clear();
}

void TVekGridTextExporter::WriteValue(TPoint Cell, TVekColumn* Column, TVekRecord*) {
  // Cell.X counts exported fields, so it is mapped back to a grid position. Taking the text from
  // the grid keeps changes made by OnGetText.
  const std::string text = Grid->GetCellText({fPositions.at(size_t(Cell.X)), Cell.Y}, fCellSettings);
  if (IsStringType(Column->DataType())) {
    // quoted where it must be, in the run's encoding
    const std::string ansi = TVekEncoding::ANSI()->FromUtf8(text);
    FormatBuffer(fBuffer, ansi.data(), int32_t(ansi.size()), dtAnsiString, Places(0, 0));
  } else {
    fBuffer.Append(text);
  }
}

TVekGrid::TVekGrid(QWidget* parent) : TCustomVekGrid(parent) {
  SetOptions(4119);
  // The grid takes the focus by a click but not by the Tab key.
  setFocusPolicy(Qt::ClickFocus);
}
