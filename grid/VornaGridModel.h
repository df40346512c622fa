/*
 * Holds the state and declares the operations of a grid that has no window of its own: it asks an
 * IVornaGridSurface for sizes and focus and leaves the drawing to a shared IVornaPainter. Cells
 * are addressed as (visible column, row), and the painter reads -1 as the indicator column or the
 * header row. The two axes call back into the model for the extent of an item. Launch and Finish
 * calls bracket batches that are counted and so must be paired. Descendants supply bookmark sets
 * and cell drawing by overriding virtuals, and listeners attach through std::function events.
 */
#pragma once
// The grid without its window: columns, axes, layout, scrolling, bounds, hit tests, row operations,
// focus, selection and navigation. It paints and measures through IVornaGridSurface and IVornaPainter.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "controls/controls/ShiftState.h"
#include "controls/controls/Location.h"
#include "grid/VornaBookmarks.h"
#include "grid/VornaGridColumn.h"
#include "grid/VornaPaint.h"

// The position of a name is its bit number, so inserting or reordering names changes the meaning
// of DefaultGridOptions and of option sets kept as numbers. Append new options at the end; bits 0
// to 19 are taken out of 32.
enum TVornaGridOption {
  vgoIndicator, vgoColLines, vgoRowLines, vgoVarHeight, vgoHideFocus, vgoHideSort, vgoSearchable, vgoCheckboxes,
  vgoFitWidth, vgoRowHilight, vgoKeepOnLast, vgoMultiSelect, vgoDragOutHide, vgoColRibbon, vgoDragRows,
  vgoWantChars, vgoGraySpace, vgoHoverRedrawCell, vgoHoverRedrawRow, vgoLastOnTop
};
using TVornaGridOptions = uint32_t; // bit n = option n
// Turns an option into its mask, for example vgoCheckboxes at position 7 into 1 << 7 = 128.
// Combine masks with |, not the enumerators themselves.
constexpr TVornaGridOptions GridOption(TVornaGridOption o) {
  return 1u << o;
}
// 4119 = 1 + 2 + 4 + 16 + 4096, which is bits 0, 1, 2, 4 and 12: vgoIndicator, vgoColLines,
// vgoRowLines, vgoHideFocus and vgoDragOutHide.
constexpr TVornaGridOptions DefaultGridOptions = 4119;

enum TSelectionMode { smAnchor, smAppend, smClear, smToggle, smSelect };
using TSelectionModes = uint8_t;
// The cast narrows the shifted value to the byte that holds a set, so modes past bit 7 would be
// lost. The present five use bits 0 to 4.
constexpr TSelectionModes SelMode(TSelectionMode m) {
  return TSelectionModes(1u << m);
}
// Bits 0, 2 and 4, so the value is 1 + 4 + 16 = 21.
constexpr TSelectionModes smNavigate = SelMode(smAnchor) | SelMode(smClear) | SelMode(smSelect);

// What the user is doing with the mouse. The painter reads it too: while the mode is vgmOnCombo, a
// header combo button is drawn pressed.
enum TVornaGridMode { vgmRegular, vgmColPush, vgmColMove, vgmColSize, vgmOnCombo };
// What lies under a point. The painter draws the combo button of a hot header as hovered while the
// model's HitPoint is vhpOnCombo.
enum TVornaHitPoint { vhpNowhere, vhpOnCells, vhpColOver, vhpColSize, vhpOnCombo, vhpRowOver, vhpOnGroupHeader };
enum TVornaGroupHeaderPart { vgpIndicator, vgpFixedCells, vgpGridCells };

// The virtual keys of navigation (the shift state bits are the controls').
constexpr int VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
              VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
              VK_RIGHT = 0x27, VK_DOWN = 0x28;

// Uses -2 because -1 is already a real index: the painter takes X = -1 as the indicator column and
// Y = -1 as the header row.
constexpr TPoint INVALID_POINT{-2, -2};
// Grid lines of the themed look.
constexpr TColor ThemedLineColor = 0xE2DED9;
constexpr TPoint INVALID_MOUSE{-9000, -9000};

// What the model needs of its window.
class IVornaGridSurface {
public:
  virtual ~IVornaGridSurface() = default;
  virtual bool HasWindow() const = 0;
  virtual TSize ClientSize() const = 0;
  virtual TSize TextExtent(const TFont& font, const std::string& text) = 0;
  // Height of a word-wrapped text in a rectangle of the width.
  virtual int WrappedTextHeight(const TFont& font, const std::string& text, int width, uint32_t dtFlags) = 0;
  // System width of a vertical bar (vertical) or height of a horizontal one.
  virtual int ScrollBarMetric(bool vertical) = 0;
  virtual TSize CheckboxSize() = 0;
  virtual void Invalidate(const TRect& r) = 0;
  // Moves the pixels inside r by (dx, dy) and invalidates what is uncovered.
  virtual void ScrollRect(const TRect& r, int dx, int dy) = 0;
  // The bars' visibility, parameters or positions changed.
  virtual void ScrollBarsChanged() {}
  // A surface that leaves these three alone counts as unfocused, focusable and enabled. The
  // model's Focused and Enabled forward here, and the painter greys texts and check marks by the
  // answer.
  virtual bool Focused() const { return false; }
  virtual bool CanFocus() const { return true; }
  virtual bool Enabled() const { return true; }
  // The last invalidation of a batch was flushed.
  virtual void BatchEnded() {}
};

struct TGridScrollBar {
  bool Visible = false;
  int Min = 0, Max = 0, Step = 0, Page = 0, Position = 0;
  // Highest position at which a full page still fits. With Max = 99 and Page = 20 it is 99 - 19 =
  // 80; a Page of 0 or 1 gives Max itself. It falls below Min when the page is larger than the
  // range: Max = 9 and Page = 20 give -10.
  int Limit() const { return Max - std::max(Page - 1, 0); }
};

class TVornaGridModel;

// Measurements of one direction, columns or rows. Layout code can treat both alike because the
// extent of an item comes through a bound member function of the model instead of a test for the
// direction.
struct TVornaGridAxis {
  int LineExtent = 0, BodyOffset = 0, FixedBound = 0, FixedCount = 0, FullExtent = 0, TotalCount = 0,
      ClientSize = 0, ViewOffset = 0, FirstIndex = 0, FinalIndex = 0;
  // Calls through both bound pointers without testing them, so Bind has to come first.
  int ItemExtent(int index) const { return (fOwner->*fExtent)(index); }
  void Bind(const TVornaGridModel* owner, int (TVornaGridModel::*extent)(int) const) {
    fOwner = owner;
    fExtent = extent;
  }
  // Clears the measurements but carries the binding over to the fresh value. A plain assignment of
  // an empty axis would also null the owner and the function, and the next ItemExtent would call
  // through null.
  void Zero() {
    TVornaGridAxis z;
    z.Bind(fOwner, fExtent);
    *this = z;
  }

private:
  const TVornaGridModel* fOwner = nullptr;
  int (TVornaGridModel::*fExtent)(int) const = nullptr;
};

class EVornaGridError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Central class of the grid. Its axes keep a pointer to the model they are bound to, so a copied
// model would hold axes that measure the items of the other one; copying is deleted.
class TVornaGridModel {
public:
  using TNotifyEvent = std::function<void(TVornaGridModel* sender)>;
  using TIndexEvent = std::function<void(TVornaGridModel* sender, int index)>;
  using TMarkedEvent = std::function<void(TVornaGridModel* sender, int index, bool& allow)>;
  using TCellEvent = std::function<void(TVornaGridModel* sender, TPoint cell)>;
  using TRowHeightEvent = std::function<void(TVornaGridModel* sender, int& rowHeight)>;
  using TMeasureRowEvent = std::function<void(TVornaGridModel* sender, int index, int& rowHeight)>;
  using TCellRenderEvent =
      std::function<void(TVornaGridModel* sender, TCanvas& canvas, TRect& rect, TPoint cell, TVornaDrawStates states)>;
  using TRenderGroupHeaderEvent = std::function<void(TVornaGridModel* sender, TCanvas& canvas, TRect& rect,
                                                     const TRect& clip, int index, TVornaGroupHeaderPart part,
                                                     bool& defaultDraw)>;
  using TAfterPaintEvent = std::function<void(TVornaGridModel* sender, TCanvas& canvas, const TRect& rect)>;
  using TPainterFactory = std::function<std::shared_ptr<IVornaPainter>()>;

  // Pass a surface that is not null and stays alive as long as the model is used: Enabled and
  // Focused call through the pointer without a test.
  explicit TVornaGridModel(IVornaGridSurface* surface);
  TVornaGridModel(const TVornaGridModel&) = delete;
  TVornaGridModel& operator=(const TVornaGridModel&) = delete;
  // By the time this runs, the descendant's part is already destroyed and virtual calls reach only
  // the base versions. The base DeleteSelection and DeleteCheckList are empty, which is why
  // descendants have to drop their bookmark sets earlier.
  virtual ~TVornaGridModel();
  // Descendants that make bookmark sets call this first in their destructor.
  void DestroyMarks();

  // Properties
  TColor Color() const { return fColor; }
  void SetColor(TColor value);
  TVornaGridColors& Colors() { return fColors; }
  TVornaGridColumns& Columns() { return *fColumns; }
  TVornaGridHeader& Header() { return fHeader; }
  const TFont& Font() const { return fFont; }
  void SetFont(const TFont& value);
  int HiliteStep() const { return fHiliteStep; }
  void SetHiliteStep(int value);
  int LineWidth() const { return fLineWidth; }
  void SetLineWidth(int value);
  TVornaGridOptions Options() const { return fOptions; }
  void SetOptions(TVornaGridOptions value);
  // Tests the grid's own options and ignores the temporary paint overrides. Drawing code that must
  // follow those asks PaintOptions instead.
  bool Has(TVornaGridOption o) const { return (fOptions & GridOption(o)) != 0; }
  TLocation& ScrollSize() { return fScrollSize; }
  // Counts visible columns only, so a cell's X runs from 0 to ColCount() - 1 and can differ from
  // the column's place in Columns().
  int ColCount() const { return int(fVisible.size()); }
  int RowCount() const { return fRowCount; }
  // Returns a share, so a caller that keeps the result holds the painter alive even if SetPainter
  // replaces it meanwhile. Test it for null before drawing, as the mover does.
  std::shared_ptr<IVornaPainter> Painter();
  void SetPainter(std::shared_ptr<IVornaPainter> value);
  TPoint ScrollPos() const { return {AxisX.ViewOffset, AxisY.ViewOffset}; }
  void SetScrollPos(TPoint p);
  TPoint FullExtent() const { return {AxisX.FullExtent, AxisY.FullExtent}; }
  bool IsShortCut() const { return fIsShortCut; }
  bool Enabled() const { return fSurface->Enabled(); }
  bool Focused() const { return fSurface->Focused(); }

  // Columns
  TVornaGridColumn* ColumnByCell(int index) const { return fVisible.at(index); }
  int CellByColumn(const TVornaGridColumn* column) const;
  int SortedCount() const { return fSortedCount; }

  // Focus and marks
  TPoint Current() const;
  void MoveFocusTo(TPoint cell, bool show, TSelectionModes modes);
  virtual void UpdateFocus();
  bool GetRowChecked(int index) const;
  void SetRowChecked(int index, bool value);
  bool GetRowSelected(int index) const;
  void SetRowSelected(int index, bool value);
  void ToggleSelected(int index);
  void CheckSelectedRows(int index, bool value);
  void SelectAll();
  // True for data cells only. The header row and the indicator column fail because of their -1,
  // and in a grid without rows or columns even {0, 0} fails, which is the initial FocusedCell.
  bool IsValidCell(TPoint c) const { return c.X >= 0 && c.X < ColCount() && c.Y >= 0 && c.Y < fRowCount; }
  bool IsHoveredCell(TPoint c) const { return c == HoveredCell; }
  // Compares the row alone, so any hovered column will do. With INVALID_POINT the row is -2, which
  // matches no data row.
  bool IsHoveredRow(int index) const { return index == HoveredCell.Y; }

  // Rows
  void ClearRows();
  void SetupRows(int count, bool updateBookmarks);
  void InsertRow(int index);
  void DeleteRow(int index);
  void UpdateRow(int index);
  void ChangeRow(int oldIndex, int newIndex);

  // Batches and layout
  void LaunchUpdate();
  void FinishUpdate();
  void LaunchLayout();
  void FinishLayout();
  void UpdateLayout();
  int UpdateCount() const { return fUpdateCount; }
  int LayoutCount() const { return fLayoutCount; }
  // True while either kind of batch is open. The two are counted separately, so finishing an
  // update does not end a layout batch that is still open.
  bool Batching() const { return fUpdateCount > 0 || fLayoutCount > 0; }
  // The window was made, resized, or the bars' sizes changed.
  void WindowCreated() { UpdateLayout(); }
  void Realign();

  // Bounds and hit tests
  TRect GetVirtualColBounds(int index) const;
  TRect GetVirtualRowBounds(int index) const;
  TRect GetVirtualCellBounds(TPoint cell) const;
  TRect GetActualColBounds(int index) const;
  TRect GetActualRowBounds(int index) const;
  TRect GetActualCellBounds(TPoint cell) const;
  bool RowHasGroupHeader(int index, int& height) const;
  TRect GetDataRowBounds(int index) const;
  TRect GetDataCellBounds(TPoint cell) const;
  TRect GetHeaderComboBounds(const TRect& r) const;
  int GetColAtPoint(int x) const;
  int GetRowAtPoint(int y) const;
  TPoint GetCellAtPoint(TPoint p) const { return {GetColAtPoint(p.X), GetRowAtPoint(p.Y)}; }
  void GetColRange(const TRect& r, int& first, int& last) const;
  void GetRowRange(const TRect& r, int& first, int& last) const;
  void GetCellRange(const TRect& r, TPoint& first, TPoint& last) const;
  TVornaHitPoint GetHitPoint(TPoint p, TPoint& cell);

  // Invalidation and scrolling
  void InvalidateAll();
  void InvalidateCell(TPoint cell);
  void InvalidateCol(int index);
  void InvalidateRow(int index, bool propagate = false);
  void InvalidateFocus(TPoint cell);
  void InvalidateData();
  void ScrollIntoView(TPoint cell);
  void CenterIntoView(TPoint cell);
  TGridScrollBar& HScrollBar() { return fHBar; }
  TGridScrollBar& VScrollBar() { return fVBar; }
  // The bar moved (by the user or the model): the view follows.
  void SetBarPosition(bool vertical, int position);
  int VBarWidth();
  int HBarHeight();

  // Navigation: true when the focus, the scroll positions or the selection changed.
  bool Navigate(int key, TShiftState shift);
  // A typed character of the incremental search or the check box space; true when consumed.
  bool KeyPress(char32_t ch, TShiftState shift);
  // Drops only the collected characters; the time stamp in fSearchTick stays as it was.
  void ClearSearch() { fSearchText.clear(); }
  const std::string& SearchText() const { return fSearchText; }
  // A replacement must hold a callable, since calling an empty std::function throws
  // std::bad_function_call.
  std::function<uint64_t()> TickCount; // milliseconds; a steady clock unless replaced

  // Painting
  void PaintTo(TCanvas& canvas, const TRect& clip);
  TColor GetLineColor() const;
  // Flags the painter of the mover's image uses in place of the grid's own.
  TVornaGridOptions PaintOptions() const { return fOptions | fPaintExtra; }
  // Works the other way round from PaintOptions: the override bits are taken out of the header's
  // options, not added. With an override of 0 the options come through unchanged.
  TVornaHeaderOptions PaintHeaderOptions() const { return fHeader.Options() & ~fPaintHeaderLess; }
  // The new values replace the former ones, so overrides do not nest. Pass 0, 0 when the special
  // drawing is done, or later paints of the grid itself would use them too.
  void SetPaintOverrides(TVornaGridOptions extra, TVornaHeaderOptions headerLess) {
    fPaintExtra = extra;
    fPaintHeaderLess = headerLess;
  }
  bool ThemesActive() const;

  // Virtual operations of descendants
  virtual std::string GetCellHint(TPoint) { return {}; }
  // The base keeps no bookmark sets: these four do nothing and the two getters after them return
  // null. A descendant that creates a set should override the matching create, delete and get
  // methods together, and callers of the getters must expect null.
  virtual void CreateSelection() {}
  virtual void DeleteSelection() {}
  virtual void CreateCheckList() {}
  virtual void DeleteCheckList() {}
  virtual IVornaBookmarks* GetCheckList() const { return nullptr; }
  virtual IVornaBookmarks* GetSelection() const { return nullptr; }
  virtual bool FormatCell(TCanvas& canvas, TRect& rect, TPoint cell, TVornaDrawStates states);
  virtual void RenderCell(TCanvas& canvas, TRect& rect, TPoint cell, TVornaDrawStates states);
  virtual int HandleSearch(TVornaGridColumn* column, const std::string& text);
  virtual std::unique_ptr<TVornaGridColumn> GetColumnClass();
  virtual void HandleLayout();
  virtual bool IsColumnCombo(int index);
  // Like the Do methods after it, this raises its event only if a handler is assigned. An override
  // that does not call the inherited version silences the event.
  virtual void DoColumnCombo(int index) { if (OnColumnCombo) OnColumnCombo(this, index); }
  virtual void DoColumnMoved(int index) { if (OnColumnMoved) OnColumnMoved(this, index); }
  virtual void DoColumnSized(int index) { if (OnColumnSized) OnColumnSized(this, index); }
  virtual void DoClickCell(TPoint cell) { if (OnClickCell) OnClickCell(this, cell); }
  virtual void DoFocusCell(TPoint cell) { if (OnFocusCell) OnFocusCell(this, cell); }
  virtual void DoRowNoChange() { if (OnRowNoChange) OnRowNoChange(this); }

  // Notices from the columns and the header
  void ColumnsChanged(TVornaGridColumn* item);
  void ColumnResized(TVornaGridColumn* column);
  void ColumnMoved(TVornaGridColumn* column);
  void HeaderChanged(bool relayout);
  // True during destruction as well as loading, so a single test covers both times when the model
  // is not fully usable.
  bool Loading() const { return fLoading || fDestroying; }

  // Events
  TMarkedEvent OnRowChecking, OnRowSelecting, OnCanColCombo;
  TIndexEvent OnRowChecked, OnRowSelected, OnColumnCombo, OnColumnMoved, OnColumnSized;
  TNotifyEvent OnSelectionChanged, OnChecksChanged, OnScroll, OnRowNoChange;
  TRowHeightEvent OnDefaultRowHeight;
  TMeasureRowEvent OnMeasureRowHeight, OnMeasureGroupHeader;
  TRenderGroupHeaderEvent OnRenderGroupHeader;
  TAfterPaintEvent OnAfterPaint;
  TCellEvent OnClickCell, OnFocusCell, OnMouseEnter, OnMouseLeave;
  TCellRenderEvent OnFormatCell, OnRenderCell;

  // Public state of descendants and painters
  TVornaGridAxis AxisX, AxisY;
  int DefaultColWidth = 64;
  int DefaultRowHeight = 20;
  int LayoutRowCount = 0;
  TRect ContentArea, HScrollArea, VScrollArea;
  TVornaGridMode Mode = vgmRegular;
  TVornaHitPoint HitPoint = vhpNowhere;
  // Starts at the first cell even though the grid is still empty, so check it with IsValidCell
  // before using it as an index.
  TPoint FocusedCell{0, 0};
  TPoint HoveredCell = INVALID_POINT;
  TPoint ClickedCell = INVALID_POINT;
  TPoint RangeAnchor{0, 0};
  int SelectionChanges = 0;

  // Static and returned by reference: assigning to the result replaces the factory for the whole
  // program, not for one grid.
  static TPainterFactory& PainterClass();
  // Largest full extent a row operation may make.
  static constexpr int64_t MaxExtent = (int64_t(1) << 31) - 1;

protected:
  IVornaGridSurface* Surface() const { return fSurface; }
  int MeasureRowHeight(int index);
  void UpdateRowHeight(int index);
  int MeasureHeader();
  void ComputeExtentsX();
  void UpdateScrollRange();
  void ComputeAreas();
  void UpdateAxisActuals();
  void FitColumnWidths(bool reserveBar);
  void UpdateColumnFit();
  int RowHeight(int index) const { return ItemExtentY(index); }
  bool fIsShortCut = false;
  bool fLoading = false;
  bool fDestroying = false;

private:
  int ItemExtentX(int index) const;
  int ItemExtentY(int index) const;
  // Adds in 64 bits because the sum can exceed an int: 107,374,183 rows of 20 pixels make
  // 2,147,483,660, just above MaxExtent.
  int64_t RowsExtent(int count) const;
  void ScrollBarScrolled();
  void SetBarParams(TGridScrollBar& bar, int mn, int mx, int step, int page);
  void ScrollStrip(const TRect& r, int dy);
  void GrowHeights(int count);
  void DrawGridLines(TCanvas& canvas, const TRect& r);
  void DrawCells(TCanvas& canvas, const TRect& r);
  void DrawPlace(TCanvas& canvas, TVornaDrawPlace place, TPoint index, TVornaDrawStates states, const TRect& r);
  bool NavigateTo(TPoint cell, TSelectionModes modes);

  // A plain pointer that is not deleted through this member's type on its own; the surface's
  // lifetime is managed outside the model.
  IVornaGridSurface* fSurface;
  TColor fColor = clWindow;
  TVornaGridColors fColors;
  std::unique_ptr<TVornaGridColumns> fColumns;
  TVornaGridHeader fHeader;
  TFont fFont;
  int fHiliteStep = 0;
  int fLineWidth = 1;
  TVornaGridOptions fOptions = DefaultGridOptions;
  // Both overrides are 0 outside special drawing, and then PaintOptions and PaintHeaderOptions
  // equal the stored options.
  TVornaGridOptions fPaintExtra = 0;
  TVornaHeaderOptions fPaintHeaderLess = 0;
  TLocation fScrollSize;
  int fRowCount = 0;
  std::vector<int> fHeights;
  int fSortedCount = 0;
  // Visible columns in cell order, as plain pointers that own nothing, so the list must be renewed
  // before a listed column is destroyed. ColumnByCell reads it with at(), which throws
  // std::out_of_range for a bad index, -1 included.
  std::vector<TVornaGridColumn*> fVisible;
  std::shared_ptr<IVornaPainter> fPainter;
  // Nesting depths held in one byte, so keep batches under 256 levels; one more would wrap the
  // count to 0 and Batching would report false.
  uint8_t fUpdateCount = 0;
  uint8_t fLayoutCount = 0;
  TGridScrollBar fHBar, fVBar;
  std::string fSearchText;
  uint64_t fSearchTick = 0;
  bool fMarksDeleted = false;
};
