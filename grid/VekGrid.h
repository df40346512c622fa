#pragma once
// The grid bound to a live view of the table store: columns bound by name to the view's table, cell
// texts from the rows' display formatting, table-column renderers, hints for cut-off texts, the focus
// that follows its row, and the check list and selection kept as sets of rows.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "grid/VekBookmarks.h"
#include "grid/VornaGrid.h"
#include "store/export/VekExport.Text.h"
#include "store/tables/VekData.Views.h"

class TCustomVekGrid;
class TVekColumn;
class TVekRecord;
class TVekTable;

// What a table column's renderer supports for this grid.
class IVekRender : public virtual IInterface {
public:
  // may change an optimal width
  virtual void Adjust(int& Width) = 0;
  // sets brush, font and colours of a cell; the result becomes the grid's format result
  virtual bool Format(TCanvas& Canvas, TVekColumn* Column, TVekRecord* Row, TRect& Rect) = 0;
  // draws the cell; true: the default text is not drawn
  virtual bool Render(TCanvas& Canvas, TVekColumn* Column, TVekRecord* Row, TRect& Rect) = 0;
};

enum TVekGridOption : uint8_t { egoShowHiddenFields, egoSkipRendering };
using TVekGridOptions = uint8_t;
constexpr TVekGridOptions VekGridOption(TVekGridOption o) { return TVekGridOptions(1u << o); }

enum TVekSearchMode : uint8_t { vsmGrid, vsmView };
enum TTextShortenStyle : uint8_t { tsAuto, tsAsterisk, tsEllipsis };

class TVekGridColumn : public TVornaGridColumn {
public:
  explicit TVekGridColumn(TCollection* collection = nullptr) : TVornaGridColumn(collection) {}
  bool Created = false;
  const std::string& Mapping() const { return fMapping; }
  void SetMapping(const std::string& Value);
  TVekColumn* Binding() const { return fBinding; }
  TTextShortenStyle Shorten = tsAuto;

  TCustomVekGrid* VekGrid() const;
  std::string GetDisplayName() const { return fMapping.empty() ? TVornaGridColumn::GetDisplayName() : fMapping; }
  int GetSortMode() const override;
  int MeasureWidth() const override;
  int OptimalWidth(unsigned MaxMeasuringTime) const override;
  void UpdateDefaults();
  // Resolves Binding from the Mapping and the grid's view.
  void Rebind();

private:
  std::string fMapping;
  TVekColumn* fBinding = nullptr;
};

// The grid's columns, typed.
class TVekGridColumns {
public:
  explicit TVekGridColumns(TVornaGridColumns& Columns) : fColumns(Columns) {}
  int Count() const { return fColumns.Count(); }
  TVekGridColumn* GetItem(int Index) const { return static_cast<TVekGridColumn*>(fColumns.Items(Index)); }
  TVekGridColumn* operator[](int Index) const { return GetItem(Index); }
  TVekGridColumn* Add() { return static_cast<TVekGridColumn*>(fColumns.Add()); }
  // the first column whose Mapping equals Name without regard to case, or null
  TVekGridColumn* Find(std::string_view Name) const;

private:
  TVornaGridColumns& fColumns;
};

class TVekGridLink : public TVekViewLink {
public:
  // the grid unbinds it in its destructor; the base destructor detaches without an event
  explicit TVekGridLink(TCustomVekGrid* Grid) : fGrid(Grid) {}
  void HandleEvent(PVekEvent Event) override;

private:
  TCustomVekGrid* fGrid;
};

class TCustomVekGrid : public TCustomVornaGrid {
public:
  using TVekGridTextEvent =
      std::function<void(TCustomVekGrid* Sender, TVekGridColumn* Column, TVekRecord* Row, std::string& Text)>;
  using TVekGridSizeEvent = std::function<void(TCustomVekGrid* Sender, TVekGridColumn* Column, int& Size)>;

  explicit TCustomVekGrid(QWidget* parent = nullptr);
  ~TCustomVekGrid() override;

  TVekView* GetView() const { return fLink.View(); }
  TVekView* View() const { return GetView(); }
  // Binds the view (null unbinds); on error the grid is left unbound and the error propagates.
  void SetView(TVekView* Value);
  TVekTable* Table() const { return fTable; }
  TVekGridColumns& VekColumns() { return fVekColumns; }
  TVekGridColumn* ColumnByCell(int Index) const {
    return static_cast<TVekGridColumn*>(TVornaGridModel::ColumnByCell(Index));
  }
  TVekGridBookmarks* CheckList() const { return fCheckList.get(); }
  TVekGridBookmarks* Selection() const { return fSelection.get(); }
  TVekRecord* FocusedRow() const { return fFocusedRow; }
  TVekGridOptions OptionsEx() const { return fOptionsEx; }
  void SetOptionsEx(TVekGridOptions Value) { fOptionsEx = Value; }
  bool HasEx(TVekGridOption o) const { return (fOptionsEx & VekGridOption(o)) != 0; }
  TVekSearchMode SearchMode = vsmGrid;
  TVekGridTextEvent OnGetText;
  TVekGridSizeEvent OnOptimize;
  TVekGridLink& Link() { return fLink; }
  // the view's row at a position, or null outside an actual view
  TVekRecord* RowAt(int Index) const;

  // The keyboard's shift state at a header click; Qt's modifiers unless replaced.
  std::function<TShiftState()> ShiftState;

  std::string GetCellText(TPoint Cell);
  // The cell text formatted with these settings in place of the process-wide ones.
  std::string GetCellText(TPoint Cell, const TFormatSettings& Settings);
  void OptimizeColumns();
  int DesiredWidth();
  int GetDesiredHeight(int Count);
  int HandleSearch(TVornaGridColumn* Column, const std::string& Text) override;
  // Copies the focused cell, or with ExtendedContent a title line and every row, as UTF-8 text.
  void CopyToClipboard(bool ColumnNames, bool ExtendedContent);
  std::string GetCellHint(TPoint Cell) override;
  virtual void HandleEvent(PVekEvent Event);
  void DoFocusCell(TPoint Cell) override;
  // a header click sorts the view by the column
  void DoClickCell(TPoint Cell) override;
  void SubjectDestroyed(TVekItem* Subject);

protected:
  void CreateSelection() override;
  void DeleteSelection() override;
  void CreateCheckList() override;
  void DeleteCheckList() override;
  IVornaBookmarks* GetCheckList() const override { return fCheckList.get(); }
  IVornaBookmarks* GetSelection() const override { return fSelection.get(); }
  bool FormatCell(TCanvas& Canvas, TRect& Rect, TPoint Cell, TVornaDrawStates States) override;
  void RenderCell(TCanvas& Canvas, TRect& Rect, TPoint Cell, TVornaDrawStates States) override;
  std::unique_ptr<TVornaGridColumn> GetColumnClass() override;
  void keyPressEvent(QKeyEvent* e) override;
  void UpdateFocus() override;

private:
  class TForwarder;
  void SetTable(TVekTable* Value);
  void MakeAutomaticColumns();
  void RebindColumns();
  void ResetRows();
  void UpdateCall();
  void ApplyOrder(const std::string& OrderBy, int CellX);
  // runs Work inside one layout batch, closed also on error
  template <class F> void InLayout(F&& Work) {
    LaunchLayout();
    try {
      Work();
    } catch (...) {
      FinishLayout();
      throw;
    }
    FinishLayout();
  }
  // the renderer of a bound column when the grid uses it, else null
  IRef<IVekRender> RendererOf(TVekGridColumn* Column) const;
  uint32_t TextFlags(TVekGridColumn* Column) const;

  TVekRecord* fFocusedRow = nullptr;
  TVekGridOptions fOptionsEx = 0;
  TVekGridLink fLink{this};
  TVekTable* fTable = nullptr;
  TVekGridColumns fVekColumns;
  std::unique_ptr<TVekGridBookmarks> fCheckList;
  std::unique_ptr<TVekGridBookmarks> fSelection;
  IRef<TForwarder> fForwarder;
  bool fFreeing = false;
};

// The rows of the grid's view as delimited text: the bound visible columns in visible order, each
// value the grid's cell text.
class TVekGridTextExporter : public TVekTextExporter {
public:
  TVekGridTextExporter(TVekView* aSource, const TStrings* aNaming, TCustomVekGrid* aGrid)
      : TVekTextExporter(aSource, aNaming), Grid(aGrid) {}
  void BuildFields(const TStrings* aFields, const TStrings* aHidden) override;
  void WriteValue(TPoint Cell, TVekColumn* Column, TVekRecord* Row) override;

  TCustomVekGrid* const Grid;

private:
  // the visible position of each export column
  std::vector<int> fPositions;
  TFormatSettings fCellSettings;
};

class TVekGrid : public TCustomVekGrid {
public:
  explicit TVekGrid(QWidget* parent = nullptr);
};
