#pragma once
// TfrBaseBrowse: the data window that shows one store table in a grid, driven by a browse context:
// columns from the table or the context, a live view under the window's row filters, a valid ORDER BY,
// the caption with the row count, context and header menus, the default action, hints, check marks and
// the display template.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "grid/VekGrid.h"
#include "grid/VornaGridPainter.h"
#include "platform/win/Messages.h"
#include "terminal/windows/wdBaseDisplayFrame.h"
#include "terminal/windows/wdDisplayLayout.h"

class QMenu;
class QAction;
class TVekCustomAction;
class TfrBaseBrowse;
class TVornaCustomScheme;
class TfmSearch;

class TImageList;

// The header painter over the grid's previous painter: it draws the header cells of the grid's columns
// (a filtered column's header is darker and shows the combo button; a column with hidden decimals, Tag 1,
// shows image 36 of the main window's 16-pixel images by the combo box) and hands every other cell to the
// previous painter, so a browse action's cell formatting keeps running. Without one it draws them itself.
class TBrowseGridPainter : public TVornaGridPainter {
public:
  TBrowseGridPainter(TfrBaseBrowse* Frame, std::shared_ptr<IVornaPainter> Previous)
      : fFrame(Frame), fPrevious(std::move(Previous)) {}
  const std::shared_ptr<IVornaPainter>& Previous() const { return fPrevious; }
  void Draw(const TVornaDrawInfo& info, const TRect& rect) override;
  void DrawHeaderBack(const TRect& r, TVornaGridColumn* column) override;
  void DrawHeaderCell(TRect r, int index) override;
  void DrawHeaderText(const TRect& r, TVornaGridColumn* column, const std::string& caption) override;
  // The main window's 16-pixel images, given by the shell; null until then.
  static inline std::function<TImageList*()> MainImages;
  // Where image 36 goes in a header cell: by the combo box, left of it when the combo shows; false
  // when that lies left of the cell.
  static bool HiddenDecimalsImageAt(const TRect& Cell, const TRect& ComboBox, bool ComboShown, TPoint& At);

private:
  TfrBaseBrowse* fFrame;
  std::shared_ptr<IVornaPainter> fPrevious;
  int fTextRight = -1; // the title's right edge while a filtered cell keeps its combo clear, else -1
};

class TfrBaseBrowse : public TfrBaseDisplay, public IVekBrowser {
public:
  explicit TfrBaseBrowse(QWidget* owner);
  ~TfrBaseBrowse() override;
  static const TChildClass& Class();
  const TChildClass& ClassType() const override { return Class(); }

  // ---- form
  TVekGrid* Grid;
  QMenu* HeaderMenu;
  QAction *BrowseSeparator, *miCopy, *miClipboard, *miPrint, *FindMenu, *miCtxSep0, *FilterBuilder, *FilterColumn,
      *FilterActive, *RefreshTable, *StylesSetup;
  QMenu* CheckMarkMenu;
  // Fills Mark With as it opens (the main window's marks); unset it stays empty.
  static inline std::function<void(QMenu*)> CheckMarkPopupHook;
  // The main window's master-detail relations, set by the main window; a master's rows can be dragged.
  static inline std::function<class TRelationsManager*()> Relations;
  QMenu* FiltersMenu;
  QAction *FilterSep1, *FilterSep2, *FilterSep3, *FilterSave, *FilterList;
  QAction *SortAscending, *SortDescending, *SortNothing, *HeaderColumnFilter, *SortingSeparator, *ColumnRemove,
      *ColumnAdjust, *ColumnSeparator, *ColumnsFitAll, *HeaderWrap, *HeaderCollapse, *SetupSeparator, *EditColumns;

  // kept for the setup dialog
  const std::string fCantSwitchSheet;
  TVekGridColumn* TargetColumn = nullptr;
  bool FixColumns = true;
  TVornaGridOptions DefaultGridOptions = 0;
  TVornaHeaderOptions DefaultHeaderOptions = 0;
  TVornaColumnOptions DefaultColumnOptions = 0;
  TVekGridOptions DefaultGridOptionsEx = 0;

  // ---- virtual operations
  virtual std::string PrepareCaptionTemplate(bool Rebuild);
  virtual bool CanBePrinted();
  virtual void BuildColumns(TVekTable* Table);
  virtual void DoLoadExtra(const IRef<IXmlNode>&) {}
  virtual void DoSaveExtra(const IRef<IXmlNode>&) {}
  virtual bool DefaultActionCustomizable() { return true; }
  TDisplaySetupClass GetSetupClass() override;
  std::string LayoutCode() override;
  void FrameSetup() override;
  void Display() override;
  void RequestUpdate() override;
  void SettingsChanged() override;
  void UpdatePopupMenu(TPopupParts Parts) override;
  void LoadTemplate(const IRef<IXmlNode>& Node) override;
  void SaveTemplate(const IRef<IXmlNode>& Node) override;
  IRef<IVekContext> GetContext() override;
  void SetContext(IVekContext* Value) override;
  void FixUserFilter() override;
  void UpdateFilter(bool Rebuild) override;
  std::string FormatCaption(bool Rebuild) override;
  int GetViewID() override;
  void SetViewID(int Value) override;

  // ---- replaceable operations
  void CopyToClipboard(bool Extended) override;
  void CopyParams(TVekParams* Target) override;
  void FillParams(TVekParams* Target) override;
  TVekRecord* GetCurrent() override;
  virtual int GetCurrentRow();
  virtual bool HasCustomParams() { return false; }
  virtual void BindSourceLinks() {}
  virtual void ProvideGridView();
  virtual void SetupBrowseMode() { fModeStarted = true; }
  virtual void CloseBrowseMode() { fModeStarted = false; }
  virtual void SetupColumns(TStrings* Fields, int FixedNo);
  virtual void Prepare();
  virtual void Dismiss() {}

  // ---- IVekBrowser
  IRef<IVekBrowseContext> GetBrowseContext() override { return fContext; }
  TVekView* GetDataSet() override { return SourceView(); }
  bool CanFilter(TVekColumn* Column) override;
  TVekView* GetGridView() override { return Grid->GetView(); }
  TPoint GetFocused() override { return Grid->Current(); }
  TVekGridBookmarks* GetSelection() override { return Grid->Selection(); }
  void SetFocused(TPoint Cell) override;

  // ---- operations
  void SetBrowseContext(IVekBrowseContext* Context);
  TVekView* SourceView() const { return fSourceLink.View(); }
  // The frame owns the view from now on.
  void SetSourceView(TVekView* View);
  const std::string& BrowseMode() const { return fBrowseMode; }
  void SetBrowseMode(const std::string& Mode);
  void CheckBrowseMode();
  void CheckColumns();
  void ResetColumns() { fHasColumns = false; }
  bool HasColumns() const { return fHasColumns; }
  std::string ValidateOrder(const std::string& Order);
  void SwitchOrderBy(const std::string& Order);
  // row filters (the rest of the filters is the filters' own)
  void ParamsChanged();
  void FilterChanged();
  void LinkParamsChanged();
  bool IsColumnFiltered(TVekGridColumn* Column);
  // Reads the context's user filter from Node (Force: switched on), then drops the conditions on
  // columns the table lacks or that cannot be filtered.
  void LoadAndCheckFilter(const IRef<IXmlNode>& Node, std::string_view Container, bool Force);
  // Saved filters of the window's LayoutCode: load one by name; "Save..." (Save) and "Setup...".
  void FilterSwitch(const std::string& Name);
  void FilterListClick(bool Save);
  // The names in the "Filters" submenu, in menu order.
  std::vector<std::string> FilterMenuNames() const;
  TVekParams& LinkParams() { return *fLinkParams; }
  // The incremental search of the focused column: typed characters and ColumnSearch start it.
  virtual void LaunchSearch(const std::string& Char);
  void HandleSearch(TfmSearch* Sender, bool& Found);
  void FinishSearch();
  TfmSearch* Searcher() const { return fSearcher; }
  // The filter builder; its ".FilterBuilder" message opens it (the column popup's hand-over).
  virtual void ShowTableFilter();
  void PostFilterBuilder();
  // The column filter popup of a cell's column (row -1: the header); a column that cannot be filtered
  // gets the warning "Cannot filter by %s".
  void ShowFieldFilter(TPoint Cell);
  void FieldFilterDone(int Result);
  void GridColumnCombo(int Index);
  // The main window's table style scheme ("Browse"), given by the shell; null until then.
  static inline std::function<TVornaCustomScheme*()> BrowseScheme;
  static UINT FilterBuilderMessage() { return fFilterBuilderMessage; }
  void ColumnSearch();
  QAction* GetDefaultAction();
  void SetDefaultAction(QAction* Action);
  void SetDefaultActionByName(const std::string& Name);
  QAction* DesignDefaultAction() const { return fDesignDefaultAction; }
  void ShowCheckMarkColumn();
  std::string PrintableCaption() { return fCaptionTemplate; }
  // The column description of the debug copy.
  std::string ColumnDescription();

  static bool IsFieldVisible(IVekBrowseContext* Context, TVekColumn* Column);
  // name=label lines of section "<code>.Columns"; empty when no column has a label
  static std::vector<std::pair<std::string, std::string>> GetColumnNameMapping(TVekTable* Table,
                                                                               IVekBrowseContext* Context);
  static std::string ShowGridHint(TCustomVekGrid* Grid, TPoint Cell);

  // ---- handlers (public for tests and the shell)
  void GridDblClick();
  bool GridKeyDown(QKeyEvent* e);
  bool GridKeyPress(QKeyEvent* e);
  virtual void GridColumnMoved(int Index);
  void GridClickCell(TPoint Cell);
  void GridOptimize(TVekGridColumn* Column, int& Size);
  void GridRowNoChange();
  void ContentMenuPopup();
  virtual void HeaderMenuPopup(TPoint Cell);
  void SortHeaderClick(QAction* Sender);
  void HeaderOptionClick(QAction* Sender);

protected:
  void DoLoadLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) override;
  void DoSaveLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) override;
  bool eventFilter(QObject* Watched, QEvent* e) override;
  TVekTable* ContextTable() const;
  std::unique_ptr<TParamsFilter> fMainFilter, fUserFilter, fLinkFilter;
  int fUpdateLock = 0;
  bool fFilterLock = false;
  std::string fCaptionTemplate;
  std::string fBrowseMode;
  bool fModeStarted = false;
  bool fHasColumns = false;
  bool fDontResolveOrderBy = false;
  IRef<IVekBrowseContext> fContext;
  int fViewID = 0;

private:
  static inline UINT fFilterBuilderMessage = 0;
  std::vector<QAction*> fFilterItems;
  TfmSearch* fSearcher = nullptr;
  bool fSearchHideFocus = false;
  TPoint fSearchStartedAt{-1, -1};
  HWND fHandle = 0;
  void ReleaseSourceView();
  void DropContextItems();
  TVekViewHandler fSourceLink;
  std::unique_ptr<TVekParams> fLinkParams;
  QAction* fDesignDefaultAction = nullptr;
  QAction* fFirstCtxMenuItem = nullptr;
  // the menu entries of the context's actions, in menu order, with their items' options
  struct TCtxItem {
    QAction* Item;
    TVekCustomAction* Action;
    bool RequireRecord;
  };
  std::vector<TCtxItem> fCtxItems;
};
