/*
 * Stores the look of the grid's colours, header and columns and tells the model when a change
 * matters. Apart from the SetFont methods, the setters return early when nothing changes;
 * otherwise they ask for a repaint or, where sizes depend on the value, a new layout. Column
 * changes reach the model by two routes: Changed goes through the owning collection and its
 * OnUpdate, while width and position changes call ColumnResized and ColumnMoved directly. A column
 * also works without a grid, since Grid() may return null.
 */
#include "grid/VornaGridColumn.h"

#include <algorithm>

#include "grid/VornaGridModel.h"

// Colours

TVornaGridColors::TVornaGridColors(TVornaGridModel* grid) : fGrid(grid) {
  // Five of the 8 slots get a colour below, so slots 5 to 7 stay clNone.
  std::fill(std::begin(fColors), std::end(fColors), clNone);
  fColors[FixedCellBack] = clBtnFace;
  fColors[FocusCellBack] = clHighlight;
  fColors[FocusCellText] = clHighlightText;
  fColors[SelectionBack] = clInactiveCaption;
  fColors[SelectionText] = clWindowText;
}

// The index goes straight into the array, so it must lie in 0 to 7. With a null fGrid the colour
// is stored without a repaint.
void TVornaGridColors::SetColor(int index, TColor value) {
  if (fColors[index] == value)
    return;
  fColors[index] = value;
  if (fGrid)
    fGrid->InvalidateAll();
}

void TVornaGridColors::AssignTo(TVornaGridColors& dest) const {
  std::copy(std::begin(fColors), std::end(fColors), std::begin(dest.fColors));
}

// Combo button look

void TVornaGridCombo::SetImage(const TGraphic* value) {
  if (fImage == value)
    return;
  fImage = value;
  fGrid->InvalidateAll();
}

void TVornaGridCombo::SetStyle(TComboButtonStyle value) {
  if (fStyle == value)
    return;
  fStyle = value;
  fGrid->InvalidateAll();
}

void TVornaGridCombo::DrawImage(TCanvas& canvas, const TRect& r) const {
  if (IsImageValid())
    canvas.StretchDraw(r, *fImage);
}

void TVornaGridCombo::AssignTo(TVornaGridCombo& dest) const {
  dest.SetImage(fImage);
  dest.SetStyle(fStyle);
}

// Header

TVornaGridHeader::TVornaGridHeader(TVornaGridModel* grid) : fGrid(grid), fCombo(grid) {}

void TVornaGridHeader::SetColor(TColor value) {
  if (fColor == value)
    return;
  fColor = value;
  fGrid->InvalidateAll();
}

// Marks the font as the header's own, which stops FollowGridFont from overwriting it. The text
// height drives the header height, hence the relayout; a hidden header takes no space and needs
// none.
void TVornaGridHeader::SetFont(const TFont& value) {
  fFont.Assign(value);
  fOwnFont = true;
  if (Has(vhoVisible))
    fGrid->HeaderChanged(true);
}

void TVornaGridHeader::ResetFont() {
  // The flag must be cleared first, because FollowGridFont leaves an own font alone.
  fOwnFont = false;
  FollowGridFont(fGrid->Font());
  if (Has(vhoVisible))
    fGrid->HeaderChanged(true);
}

void TVornaGridHeader::FollowGridFont(const TFont& gridFont) {
  if (!fOwnFont)
    fFont.Assign(gridFont);
}

void TVornaGridHeader::SetOptions(TVornaHeaderOptions value) {
  if (fOptions == value)
    return;
  const TVornaHeaderOptions layout = HeaderOption(vhoVisible) | HeaderOption(vhoWordWrap) | HeaderOption(vhoTinySize);
  // XOR leaves the bits that differ. Switching vhoCombobox alone gives 8, which misses the mask of
  // 7, so the grid just repaints; vhoWordWrap gives 2 and forces a layout.
  const bool relayout = ((fOptions ^ value) & layout) != 0;
  fOptions = value;
  fGrid->HeaderChanged(relayout);
}

void TVornaGridHeader::AssignTo(TVornaGridHeader& dest) const {
  dest.SetColor(fColor);
  fCombo.AssignTo(dest.fCombo);
  // Without an own font the target goes back to following its own grid instead of freezing a copy
  // of this one.
  if (fOwnFont)
    dest.SetFont(fFont);
  else
    dest.ResetFont();
  dest.SetOptions(fOptions);
}

// Column

TVornaGridColumn::TVornaGridColumn(TCollection* collection) : TCollectionItem(collection) {
  if (auto* grid = Grid()) {
    DefaultWidth = grid->DefaultColWidth;
    fFont.Assign(grid->Font());
  }
  fPrecise = DefaultWidth;
}

TVornaGridModel* TVornaGridColumn::Grid() const {
  auto* c = dynamic_cast<TVornaGridColumns*>(Collection());
  return c ? c->Grid() : nullptr;
}

void TVornaGridColumn::SetAlignment(TColumnAlignment value) {
  if (fAlignment == value)
    return;
  fAlignment = value;
  Changed(false);
}

void TVornaGridColumn::SetCaption(const std::string& value) {
  // A caption equal to the default is stored as empty, so it keeps following DefaultCaption. With
  // the default "Name", setting "Name" stores "" and ActualCaption still returns "Name".
  const std::string stored = value == DefaultCaption ? std::string() : value;
  if (fCaption == stored)
    return;
  fCaption = stored;
  Changed(false);
}

void TVornaGridColumn::SetColor(TColor value) {
  if (fColor == value)
    return;
  fColor = value;
  Changed(false);
}

void TVornaGridColumn::SetFont(const TFont& value) {
  fFont.Assign(value);
  fOwnFont = true;
  if (Has(vcoVisible))
    Changed(true);
}

void TVornaGridColumn::FollowGridFont(const TFont& gridFont) {
  if (!fOwnFont)
    fFont.Assign(gridFont);
}

void TVornaGridColumn::SetHint(const std::string& value) {
  if (fHint == value)
    return;
  fHint = value;
  Changed(false);
}

void TVornaGridColumn::SetMinWidth(int value) {
  // The maximum is applied last and so wins over the lower limit of 10.
  value = std::min(std::max(value, 10), fMaxWidth);
  if (value == fMinWidth)
    return;
  fMinWidth = value;
  // A width of 0 is automatic and stays so. A set width of 40 becomes 50 when the minimum rises to
  // 50.
  if (fWidth > 0 && (fWidth < fMinWidth || fWidth > fMaxWidth))
    SetWidth(std::clamp(fWidth, fMinWidth, fMaxWidth));
}

void TVornaGridColumn::SetMaxWidth(int value) {
  value = std::max(value, fMinWidth);
  if (value == fMaxWidth)
    return;
  fMaxWidth = value;
  if (fWidth > 0 && (fWidth < fMinWidth || fWidth > fMaxWidth))
    SetWidth(std::clamp(fWidth, fMinWidth, fMaxWidth));
}

void TVornaGridColumn::SetOptions(TVornaColumnOptions value) {
  if (fOptions == value)
    return;
  // These two options change which columns are shown or frozen, so they need a full layout; the
  // others touch one column.
  const bool all = ((fOptions ^ value) & (ColumnOption(vcoVisible) | ColumnOption(vcoFixed))) != 0;
  fOptions = value;
  Changed(all);
}

void TVornaGridColumn::SetWidth(int value) {
  if (value == fWidth)
    return;
  if (value <= 0) {
    // Zero means automatic: ActualWidth then falls back to DefaultWidth.
    fWidth = 0;
    fPrecise = DefaultWidth;
  } else {
    value = std::min(std::max(value, fMinWidth), fMaxWidth);
    fWidth = value;
    fPrecise = value;
  }
  if (auto* grid = Grid())
    grid->ColumnResized(this);
}

int TVornaGridColumn::MeasureWidth() const {
  auto* grid = Grid();
  return grid ? grid->DefaultColWidth : 64;
}

int TVornaGridColumn::OptimalWidth(unsigned) const {
  return DefaultWidth;
}

TAlignment TVornaGridColumn::ActualAlignment() const {
  switch (fAlignment) {
  case caLeft: return taLeftJustify;
  case caRight: return taRightJustify;
  case caCenter: return taCenter;
  default: return DefaultAlignment;
  }
}

TColor TVornaGridColumn::ActualColor() const {
  if (fColor != clDefault)
    return fColor;
  auto* grid = Grid();
  return grid ? grid->Color() : clWindow;
}

void TVornaGridColumn::UpdateWidth() {
  DefaultWidth = MeasureWidth();
  if (fMinWidth > 0)
    DefaultWidth = std::max(DefaultWidth, fMinWidth);
  if (fMaxWidth > 0)
    DefaultWidth = std::min(DefaultWidth, fMaxWidth);
  // A value other than 0 is kept, so a fraction left by an earlier fit survives a new layout.
  if (fPrecise == 0)
    fPrecise = DefaultWidth;
}

void TVornaGridColumn::SetIndex(int value) {
  if (value == Index())
    return;
  // The move comes before the notice, because the grid rebuilds its visible list from the
  // collection's order.
  TCollectionItem::SetIndex(value);
  if (auto* grid = Grid())
    grid->ColumnMoved(this);
}

std::string TVornaGridColumn::GetDisplayName() const {
  const std::string& c = ActualCaption();
  return c.empty() ? "TVornaGridColumn" : c;
}

void TVornaGridColumn::AssignTo(TVornaGridColumn& dest) const {
  dest.SetAlignment(fAlignment);
  dest.SetCaption(fCaption);
  dest.SetColor(fColor);
  if (fOwnFont)
    dest.SetFont(fFont);
  dest.SetHint(fHint);
  dest.SetOptions(fOptions);
  dest.SetMinWidth(fMinWidth);
  dest.SetMaxWidth(fMaxWidth);
  dest.SetWidth(fWidth);
  dest.Tag = Tag;
}

// Collection

TVornaGridColumns::TVornaGridColumns(TVornaGridModel* grid, TItemFactory itemClass)
    : TOwnedCollection(grid, std::move(itemClass)) {}

void TVornaGridColumns::Update(TCollectionItem* item) {
  // A null item passes through unchanged; the model takes it as a change to the whole collection.
  if (OnUpdate)
    OnUpdate(static_cast<TVornaGridColumn*>(item));
}
