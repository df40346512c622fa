#include "grid/VekGrid.h"

#include <algorithm>

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/DrawText.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"

namespace {

bool IsDateTimeType(TVekDataType t) { return t == dtDateTime || t == dtDate || t == dtTime; }

int CodePoints(const std::string& s) {
  int n = 0;
  for (unsigned char c : s)
    n += (c & 0xC0) != 0x80;
  return n;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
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

int TVekGridColumn::GetSortMode() const {
  TCustomVekGrid* g = VekGrid();
  if (!fBinding || !g || !g->GetView())
    return 0;
  return g->GetView()->SortMode(fBinding);
}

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

TVekRecord* TCustomVekGrid::RowAt(int Index) const {
  TVekView* v = GetView();
  if (!v || !v->Actual() || Index < 0 || Index >= v->Count())
    return nullptr;
  return v->Records().Items(Index);
}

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
    g->Created = true;
    g->SetOptions(ColumnOption(vcoVisible) | ColumnOption(vcoResizable) | ColumnOption(vcoDraggable));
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

void TCustomVekGrid::HandleEvent(PVekEvent Event) {
  if (!fFreeing && !Loading() && Event->Moment == ctNormal) {
    TVekView* v = GetView();
    switch (Event->Reason) {
      case evSourceChange: {
        SetTable(v ? v->Table() : nullptr);
        LaunchLayout();
        try {
          for (int i = fVekColumns.Count() - 1; i >= 0; --i)
            if (fVekColumns[i]->Created)
              Columns().Delete(i);
          if (v && fVekColumns.Count() == 0)
            MakeAutomaticColumns();
          else
            RebindColumns();
          LayoutRowCount = v && v->Actual() ? v->Count() : 0;
        } catch (...) {
          FinishLayout();
          throw;
        }
        FinishLayout();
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
  if (Event->Reason == evRecordDelete && Event->Origin) {
    if (fCheckList)
      fCheckList->Remove(Event->Origin);
    if (fSelection)
      fSelection->Remove(Event->Origin);
  }
}

void TCustomVekGrid::SubjectDestroyed(TVekItem* Subject) {
  if (Subject == fTable) {
    fTable = nullptr;
    return;
  }
  if (Subject == fFocusedRow)
    fFocusedRow = nullptr;
  if (fCheckList)
    fCheckList->Remove(Subject);
  if (fSelection)
    fSelection->Remove(Subject);
}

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

std::string TCustomVekGrid::GetCellText(TPoint Cell) {
  if (!GetView() || Cell.X < 0 || Cell.X >= ColCount())
    return {};
  TVekGridColumn* c = ColumnByCell(Cell.X);
  TVekRecord* r = c->Binding() ? RowAt(Cell.Y) : nullptr;
  if (!r)
    return {};
  std::string text = r->Format(c->Binding());
  if (OnGetText)
    OnGetText(this, c, r, text);
  return text;
}

IRef<IVekRender> TCustomVekGrid::RendererOf(TVekGridColumn* Column) const {
  TVekColumn* b = Column ? Column->Binding() : nullptr;
  if (!b || !b->Renderer || (HasEx(egoSkipRendering) && !b->Attributes().Contains(caAlwaysRender)))
    return {};
  return Supports<IVekRender>(b->Renderer);
}

uint32_t TCustomVekGrid::TextFlags(TVekGridColumn* Column) const {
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
  std::string probe = text;
  DrawText(Canvas, probe, m, flags | DT_CALCRECT);
  if (m.Right - m.Left > box.Right - box.Left) {
    const TVekDataType t = c->Binding()->DataType();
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
  const int width = b.Right - b.Left - 4;
  TVekGridColumn* c = ColumnByCell(Cell.X);
  return TextExtent(c->Font(), text).cx > width ? text : std::string();
}

void TCustomVekGrid::DoFocusCell(TPoint Cell) {
  fFocusedRow = IsValidCell(Cell) ? RowAt(Cell.Y) : nullptr;
  TCustomVornaGrid::DoFocusCell(Cell);
}

void TCustomVekGrid::UpdateFocus() {
  TVekView* v = GetView();
  if (fFocusedRow && v && v->Actual()) {
    const int i = v->IndexOf(fFocusedRow);
    if (i >= 0) {
      MoveFocusTo({std::max(FocusedCell.X, 0), i}, false, 0);
      return;
    }
  }
  TCustomVornaGrid::UpdateFocus();
}

TVekGrid::TVekGrid(QWidget* parent) : TCustomVekGrid(parent) {
  SetOptions(4119);
  setFocusPolicy(Qt::ClickFocus);
}
