/*
 * Shows the rows of a browse context's table in a grid, with sorting, filters, search, menus and
 * saved templates. Prepare turns the context's options into grid options, painter and menus;
 * Display then hooks the change handlers and selects a view, and SetSourceView starts the browse
 * mode, builds the columns and hands the view to the grid, in that order. Context parameters, the
 * user's filter and link parameters each feed a row filter of their own. The sort order lives in
 * the context and passes through ValidateOrder, which depends on the visible columns, so code that
 * changes columns applies the order again afterwards.
 */
#include "terminal/windows/wdBaseBrowseFrame.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

#include "base/wdBaseUtils.h"
#include "base/wdXmlUtils.h"
#include "controls/style/VornaStyle.h"
#include "controls/taskdialogs/TaskDialogs.h"
#include "grid/action/VekActionBase.h"
#include "grid/action/VekGroup.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/StringList.h"
#include "platform/vcl/ImgList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/ScreenCursor.h"
#include "store/tables/VekData.OrderBy.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/wdNamedDocuments.h"
#include "terminal/foundation/wdRelations.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/windows/ngBrowseFiltersDialog.h"
#include "terminal/windows/wdFilterBuilder.h"
#include "terminal/windows/wdFilterColumn.h"
#include "terminal/windows/wdSearcher.h"
#include "terminal/windows/wdBrowseSetupDialog.h"
#include "terminal/windows/wdVekFormat.h"

namespace {

QAction* MenuItem(QMenu* Menu, const char* Name, const char* Caption) {
  QAction* a = Menu->addAction(QString::fromUtf8(Caption));
  a->setObjectName(Name);
  return a;
}

QAction* Separator(QMenu* Menu, const char* Name) {
  QAction* a = Menu->addSeparator();
  a->setObjectName(Name);
  return a;
}

// Splits at commas, trims the items and drops empty ones: "a, ,b desc" gives "a" and "b desc".
// When no further comma is found, start ends up one past the text's size, which ends the loop; an
// empty text passes through once and yields nothing.
std::vector<std::string> SplitList(const std::string& Text) {
  std::vector<std::string> r;
  size_t start = 0;
  while (start <= Text.size()) {
    size_t end = Text.find(',', start);
    if (end == std::string::npos)
      end = Text.size();
    std::string item = Trim(std::string_view(Text).substr(start, end - start));
    if (!item.empty())
      r.push_back(item);
    start = end + 1;
  }
  return r;
}

// the header's hourglass while the grid works
struct THourglass {
  // Qt stacks override cursors, so nested hourglasses are fine as long as each push has its pop;
  // the destructor provides it on exceptions and early returns too.
  THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~THourglass() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// ---- painter

void TBrowseGridPainter::Draw(const TVornaDrawInfo& info, const TRect& rect) {
  // Index.Y of -1 is the header row. Header cells of existing columns are drawn here, while other
  // parts go to the painter that was in the grid before, or to the base class when there was none.
  const bool header = info.Place == vdpIndex && info.Index.Y == -1 && info.Index.X >= 0 && info.Target &&
                      info.Index.X < info.Target->ColCount();
  if (header || !fPrevious)
    TVornaGridPainter::Draw(info, rect);
  else
    fPrevious->Draw(info, rect);
}

void TBrowseGridPainter::DrawHeaderBack(const TRect& r, TVornaGridColumn* column) {
  // The base must fill first: the multiply below darkens the pixels already there, so a white one
  // becomes 230.
  TVornaGridPainter::DrawHeaderBack(r, column);
  auto* c = dynamic_cast<TVekGridColumn*>(column);
  if (!c || !fFrame->IsColumnFiltered(c) || !Canvas())
    return;
  if (QPainter* p = Canvas()->Painter()) {
    // every pixel but the two rightmost columns times 0.9
    p->save();
    p->setCompositionMode(QPainter::CompositionMode_Multiply);
    p->fillRect(QRect(r.Left, r.Top, std::max(0, r.Right - r.Left - 2), r.Bottom - r.Top), QColor(230, 230, 230));
    p->restore();
  }
}

void TBrowseGridPainter::DrawHeaderCell(TRect r, int index) {
  auto* c = dynamic_cast<TVekGridColumn*>(fGrid->ColumnByCell(index));
  const TVornaHeaderOptions ho = fGrid->PaintHeaderOptions();
  TRect inner{r.Left + 2, r.Top + 1, r.Right - 2, r.Bottom - 3};
  TRect box = fGrid->GetHeaderComboBounds(inner);
  bool filtered = c && fFrame->IsColumnFiltered(c);
  // the title of a filtered column ends left of its combo
  fTextRight = filtered && !box.IsEmpty() ? box.Left - 2 : -1;
  // fTextRight carries the title's limit into DrawHeaderText while the base class draws the cell:
  // with a combo starting at 90 the text ends at 88. It goes back to -1, meaning no limit, right
  // after, so that the next cell is not clipped by this one's combo.
  TVornaGridPainter::DrawHeaderCell(r, index);
  fTextRight = -1;
  if (!c || (ho & HeaderOption(vhoTinySize)))
    return;
  bool hot = (ho & HeaderOption(vhoCombobox)) && HasState(fInfo.States, vekHotOver) && fGrid->IsColumnCombo(index);
  // the base drew the combo of the hot cell; a filtered column always shows it
  if (filtered && !hot)
    DrawTitleCombo(box, 0);
  TPoint at;
  if (c->Tag == 1 && MainImages && !box.IsEmpty())
    if (TImageList* images = MainImages(); images && images->Count() > 36)
      if (HiddenDecimalsImageAt(r, box, filtered || hot, at))
        images->Draw(*Canvas(), at.X, at.Y, 36);
}

void TBrowseGridPainter::DrawHeaderText(const TRect& r, TVornaGridColumn* column, const std::string& caption) {
  TRect t = r;
  if (fTextRight >= 0)
    t.Right = std::min(t.Right, fTextRight);
  // A combo wide enough to leave no room suppresses the title altogether.
  if (t.Right > t.Left)
    TVornaGridPainter::DrawHeaderText(t, column, caption);
}

bool TBrowseGridPainter::HiddenDecimalsImageAt(const TRect& Cell, const TRect& ComboBox, bool ComboShown,
                                               TPoint& At) {
  // With a combo box at left 100 and top 4 the picture goes to 82, 5 beside a shown combo and to
  // 101, 7 in the place of a hidden one. In a cell that starts at 90 the first position is
  // refused, because the picture would stick out into the neighbour column.
  At = ComboShown ? TPoint{ComboBox.Left - 18, ComboBox.Top + 1} : TPoint{ComboBox.Left + 1, ComboBox.Top + 3};
  return At.X >= Cell.Left;
}

// ---- construction

const TChildClass& TfrBaseBrowse::Class() {
  static const TChildClass cls("TfrBaseBrowse", &TfrBaseDisplay::Class(), nullptr,
                               {.LayoutName = std::string("Table"),
                                .Behaviour = TChildBehaviour{cbContextRequired, cbDuplicatable}});
  return cls;
}

TfrBaseBrowse::TfrBaseBrowse(QWidget* owner)
    : TfrBaseDisplay(owner),
      fCantSwitchSheet(Translator().Translate("BaseBrowse", "CantSwitchSheet",
                                              "You must Apply your changes before you can switch to another tab\n"
                                              "Apply changes?")) {
  AddClassName("TfrBaseBrowse");
  Grid = new TVekGrid(this);
  Grid->setObjectName("Grid");
  // Relies on the base class having installed a QVBoxLayout. The grid becomes its first item and
  // takes the stretch.
  static_cast<QVBoxLayout*>(layout())->insertWidget(0, Grid, 1);
  Grid->installEventFilter(this);
  Grid->setContextMenuPolicy(Qt::CustomContextMenu);
  // The menu states are refreshed before the popup, since they depend on the cell and the record
  // at that moment. Cells with a negative row belong to the header, but without a visible header
  // the content menu is shown instead.
  QObject::connect(Grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    TPoint cell = Grid->GetCellAtPoint({p.x(), p.y()});
    if (cell.Y < 0 && Grid->Header().Has(vhoVisible)) {
      HeaderMenuPopup(cell);
      HeaderMenu->popup(Grid->mapToGlobal(p));
    } else {
      ContentMenuPopup();
      ContentMenu->popup(Grid->mapToGlobal(p));
    }
  });

  BrowseSeparator = Separator(ContentMenu, "BrowseSeparator");
  miCopy = MenuItem(ContentMenu, "miCopy", "Copy");
  QObject::connect(miCopy, &QAction::triggered, this, [this] { CopyToClipboard(false); });
  miClipboard = MenuItem(ContentMenu, "miClipboard", "Copy Table");
  QObject::connect(miClipboard, &QAction::triggered, this, [this] { CopyToClipboard(true); });
  miPrint = MenuItem(ContentMenu, "miPrint", "Print...");
  ContentMenu->addSeparator();
  FindMenu = MenuItem(ContentMenu, "FindMenu", "Find...");
  QObject::connect(FindMenu, &QAction::triggered, this, [this] { ColumnSearch(); });
  CheckMarkMenu = ContentMenu->addMenu("Mark With");
  CheckMarkMenu->setObjectName("CheckMarkMenu");
  CheckMarkMenu->menuAction()->setObjectName("CheckMarkMenu");
  // The hook is looked up when the submenu opens, so it can be set or changed after this window
  // was made.
  QObject::connect(CheckMarkMenu, &QMenu::aboutToShow, this, [this] {
    if (CheckMarkPopupHook) CheckMarkPopupHook(CheckMarkMenu);
  });
  miCtxSep0 = Separator(ContentMenu, "miCtxSep0");
  FilterBuilder = MenuItem(ContentMenu, "FilterBuilder", "Filter...");
  FilterColumn = MenuItem(ContentMenu, "FilterColumn", "Column Filter...");
  FilterActive = MenuItem(ContentMenu, "FilterActive", "Filter On");
  ContentMenu->addSeparator();
  FiltersMenu = ContentMenu->addMenu("Filters");
  FiltersMenu->setObjectName("FiltersMenu");
  FiltersMenu->menuAction()->setObjectName("FiltersMenu");
  FilterSep1 = Separator(FiltersMenu, "FilterSep1");
  FilterSep2 = Separator(FiltersMenu, "FilterSep2");
  FilterSep3 = Separator(FiltersMenu, "FilterSep3");
  FilterSave = MenuItem(FiltersMenu, "FilterSave", "Save...");
  FilterList = MenuItem(FiltersMenu, "FilterList", "Setup...");
  QObject::connect(FilterSave, &QAction::triggered, this, [this] { FilterListClick(true); });
  QObject::connect(FilterList, &QAction::triggered, this, [this] { FilterListClick(false); });
  FilterSep1->setVisible(false);
  ContentMenu->addSeparator();
  RefreshTable = MenuItem(ContentMenu, "RefreshTable", "Refresh");
  RefreshTable->setVisible(false);
  StylesSetup = MenuItem(ContentMenu, "StylesSetup", "Properties...");
  QObject::connect(StylesSetup, &QAction::triggered, this, [this] { SetupDisplay(this, "Styles"); });

  HeaderMenu = new QMenu(this);
  HeaderMenu->setObjectName("HeaderMenu");
  SortAscending = MenuItem(HeaderMenu, "SortAscending", "Sort &Ascending");
  SortDescending = MenuItem(HeaderMenu, "SortDescending", "Sort &Descending");
  SortNothing = MenuItem(HeaderMenu, "SortNothing", "Do not Sort");
  for (QAction* a : {SortAscending, SortDescending})
    a->setCheckable(true);
  for (QAction* a : {SortAscending, SortDescending, SortNothing})
    QObject::connect(a, &QAction::triggered, this, [this, a] { SortHeaderClick(a); });
  HeaderColumnFilter = MenuItem(HeaderMenu, "HeaderColumnFilter", "Column Filter...");
  QObject::connect(FilterBuilder, &QAction::triggered, this, [this] { ShowTableFilter(); });
  QObject::connect(FilterColumn, &QAction::triggered, this, [this] { ShowFieldFilter(Grid->Current()); });
  // TargetColumn is the column HeaderMenuPopup found under the mouse. Row -1 tells ShowFieldFilter
  // that there is no record to take a starting value from.
  QObject::connect(HeaderColumnFilter, &QAction::triggered, this, [this] {
    if (TargetColumn)
      ShowFieldFilter({Grid->CellByColumn(TargetColumn), -1});
  });
  SortingSeparator = Separator(HeaderMenu, "SortingSeparator");
  ColumnRemove = MenuItem(HeaderMenu, "ColumnRemove", "Hide Column");
  // Hiding clears the visible flag and keeps the column, so a template or SetupColumns can bring
  // it back.
  QObject::connect(ColumnRemove, &QAction::triggered, this, [this] {
    if (TargetColumn)
      TargetColumn->SetOptions(TargetColumn->Options() & ~ColumnOption(vcoVisible));
  });
  ColumnAdjust = MenuItem(HeaderMenu, "ColumnAdjust", "Adjust Columns");
  QObject::connect(ColumnAdjust, &QAction::triggered, this, [this] {
    THourglass wait;
    Grid->OptimizeColumns();
  });
  ColumnSeparator = Separator(HeaderMenu, "ColumnSeparator");
  ColumnsFitAll = MenuItem(HeaderMenu, "ColumnsFitAll", "Fit All Columns");
  HeaderWrap = MenuItem(HeaderMenu, "HeaderWrap", "Wrap Words");
  HeaderCollapse = MenuItem(HeaderMenu, "HeaderCollapse", "Collapse Header");
  for (QAction* a : {ColumnsFitAll, HeaderWrap, HeaderCollapse}) {
    a->setCheckable(true);
    QObject::connect(a, &QAction::triggered, this, [this, a] { HeaderOptionClick(a); });
  }
  SetupSeparator = Separator(HeaderMenu, "SetupSeparator");
  EditColumns = MenuItem(HeaderMenu, "EditColumns", "Setup Columns...");
  QObject::connect(EditColumns, &QAction::triggered, this, [this] { SetupDisplay(this, "Columns"); });

  Grid->OnDblClick = [this](TCustomVornaGrid*) { GridDblClick(); };
  Grid->OnColumnMoved = [this](TVornaGridModel*, int i) { GridColumnMoved(i); };
  Grid->OnClickCell = [this](TVornaGridModel*, TPoint c) { GridClickCell(c); };
  Grid->OnRowNoChange = [this](TVornaGridModel*) { GridRowNoChange(); };
  Grid->OnOptimize = [this](TCustomVekGrid*, TVekGridColumn* c, int& s) { GridOptimize(c, s); };
  // The hint passed in is replaced only by a text that is not empty.
  Grid->OnShowHint = [](TCustomVornaGrid* g, TPoint cell, std::string& hint) {
    std::string h = ShowGridHint(static_cast<TCustomVekGrid*>(g), cell);
    if (!h.empty())
      hint = h;
  };
  Grid->OnColumnCombo = [this](TVornaGridModel*, int i) { GridColumnCombo(i); };
  Grid->OnCanColCombo = [this](TVornaGridModel*, int i, bool& allow) {
    auto* c = i >= 0 && i < Grid->Columns().Count() ? static_cast<TVekGridColumn*>(Grid->Columns().Items(i)) : nullptr;
    allow = c && CanFilter(c->Binding());
  };

  // These defaults are the baseline for the rest of the window's life: Prepare adds the context's
  // options to them, and templates are saved and loaded relative to them. They must be read before
  // anything changes the grid's options.
  DefaultGridOptions = Grid->Options();
  DefaultHeaderOptions = Grid->Header().Options();
  DefaultGridOptionsEx = Grid->OptionsEx();
  DefaultColumnOptions = ColumnOption(vcoResizable) | ColumnOption(vcoClickable) | ColumnOption(vcoDraggable);
  fLinkParams = std::make_unique<TVekParams>();
  fLinkParams->AppendHandler(this, [this](TCollection*, TCollectionItem*) { LinkParamsChanged(); });
  // Context actions are inserted above this entry by UpdatePopupMenu. It is taken now, while the
  // menu holds just the built-in entries; later the first entry could be a context action, which
  // DropContextItems deletes.
  fFirstCtxMenuItem = ContentMenu->actions().value(0);
  // Windows returns the same number for the same name throughout the session, and it does not
  // clash with the standard messages the hidden window may get.
  fFilterBuilderMessage = RegisterWindowMessage("TfrBaseBrowse.FilterBuilder");
  fHandle = AllocateHWnd([this](TMessage& m) {
    if (m.Msg == fFilterBuilderMessage) {
      ShowTableFilter();
      m.Result = 1;
    }
  });
}

// Posting lets the caller return first: FieldFilterDone runs inside the column filter's callback,
// and the builder opens from the message loop after that.
void TfrBaseBrowse::PostFilterBuilder() { PostMessage(fHandle, fFilterBuilderMessage, 0, 0); }

void TfrBaseBrowse::ShowTableFilter() {
  // After an accepted dialog the saved filters may have changed, so the filter menus of the
  // windows with this layout code are rebuilt.
  if (fContext && TdlgFilterBuilder::Execute(this))
    UpdateAllPopups(LayoutCode(), PopupPart(ppFilters));
}

void TfrBaseBrowse::ShowFieldFilter(TPoint Cell) {
  if (Cell.X < 0 || Cell.X >= Grid->ColCount())
    return;
  TVekGridColumn* g = Grid->ColumnByCell(Cell.X);
  TVekColumn* c = g->Binding();
  if (!c)
    return;
  if (!CanFilter(c)) {
    MessageDlg(this, Format(Translator().Translate("BaseBrowse", "CantFilter", "Cannot filter by %s"), {c->DisplayLabel()}),
               mtWarning, {mrOk});
    return;
  }
  // The dialog is placed by the header cell, whichever row was asked for, and wants screen
  // coordinates.
  TRect h = Grid->GetActualCellBounds({Cell.X, -1});
  QPoint tl = Grid->mapToGlobal(QPoint(h.Left, h.Top)), br = Grid->mapToGlobal(QPoint(h.Right, h.Bottom));
  Variant value;
  // For a column that shows a value looked up through a key, the starting value is the key itself
  // and not the looked-up text. Without a record the value stays empty.
  if (TVekRecord* row = Cell.Y >= 0 ? Grid->RowAt(Cell.Y) : nullptr)
    value = row->ValueC(c->IsReference() && c->SourceField() ? c->SourceField() : c);
  // The dialog reports back through a callback, by which time this window may be gone; the guarded
  // pointer then reads null and the result is dropped.
  QPointer<TfrBaseBrowse> self(this);
  TdlgColumnFilter::Execute(this, c, {tl.x(), tl.y(), br.x(), br.y()}, value, [self](TdlgColumnFilter* d) {
    if (self)
      self->FieldFilterDone(d->ModalResult());
  });
}

void TfrBaseBrowse::FieldFilterDone(int Result) {
  // Redrawing the header row updates the tint and the combo of filtered columns. The Yes result
  // asks for the full filter builder instead.
  if (Result == mrOk || Result == mrAbort)
    Grid->InvalidateRow(-1);
  else if (Result == mrYes)
    PostFilterBuilder();
}

void TfrBaseBrowse::GridColumnCombo(int Index) {
  TPoint cur = Grid->Current();
  // The clicked column gets the focus first. A focus row of -1 is raised to 0, and the row is read
  // back after the move, so the filter starts from the record that really has the focus.
  Grid->MoveFocusTo({Index, std::max(cur.Y, 0)}, false, smNavigate);
  ShowFieldFilter({Index, Grid->Current().Y});
}

TfrBaseBrowse::~TfrBaseBrowse() {
  // OnHide is cleared first; otherwise hiding the search window during its deletion would call
  // FinishSearch on a window that is being destroyed.
  if (fSearcher) {
    fSearcher->OnHide = nullptr;
    delete fSearcher;
  }
  DeallocateHWnd(fHandle);
  // The context can outlive this window, so the handlers that capture this must go. The order
  // below matters as well: the grid lets go of the view before ReleaseSourceView deletes it, and
  // the row filters, which the view's callback works with, are freed after the view.
  if (fContext) {
    fContext->GetParams()->RemoveHandler(this);
    fContext->GetFilter()->OnChange = nullptr;
  }
  CloseBrowseMode();
  Grid->SetView(nullptr);
  ReleaseSourceView();
  fMainFilter.reset();
  fUserFilter.reset();
  fLinkFilter.reset();
  fFilters.clear();
}

std::string TfrBaseBrowse::LayoutCode() { return fContext ? fContext->GetCode() : std::string(); }

TVekTable* TfrBaseBrowse::ContextTable() const { return fContext ? fContext->GetTable() : nullptr; }

IRef<IVekContext> TfrBaseBrowse::GetContext() { return IRef<IVekContext>(fContext.get()); }

void TfrBaseBrowse::SetContext(IVekContext* Value) {
  // Null or a context of another kind leaves the present one in place, so this call cannot clear
  // the context.
  if (auto* b = dynamic_cast<IVekBrowseContext*>(Value))
    SetBrowseContext(b);
}

void TfrBaseBrowse::SetBrowseContext(IVekBrowseContext* Context) {
  if (Context == fContext.get())
    return;
  // The old context is dismissed while fContext still points to it, and Prepare runs after the new
  // one is stored because it reads fContext throughout.
  if (fContext)
    Dismiss();
  fContext = Context;
  if (fContext)
    Prepare();
}

int TfrBaseBrowse::GetViewID() { return SourceView() ? int(SourceView()->Info) : fViewID; }

// The number is kept even without a view, and SetSourceView stamps it on the next one.
void TfrBaseBrowse::SetViewID(int Value) {
  fViewID = Value;
  if (SourceView())
    SourceView()->Info = Value;
}

void TfrBaseBrowse::Prepare() {
  // The options go into the Default fields and not just into the grid, because LoadTemplate sets
  // the grid's options from those fields again. When a context asks for both multiple selection
  // and row highlighting, multiple selection wins.
  TVekBrowseOptions o = fContext->GetOptions();
  if (o.Contains(boKeepOnLast))
    DefaultGridOptions |= GridOption(vgoKeepOnLast);
  if (o.Contains(boNoSorting))
    DefaultGridOptions |= GridOption(vgoHideSort);
  if (o.Contains(boMultiSelect))
    DefaultGridOptions |= GridOption(vgoMultiSelect);
  else if (o.Contains(boRowHilight))
    DefaultGridOptions |= GridOption(vgoRowHilight);
  if (o.Contains(boNoFilters))
    DefaultHeaderOptions &= ~HeaderOption(vhoCombobox);
  RefreshTable->setVisible(o.Contains(boRefreshable));
  // Relations is a hook that may be unset. A context that is the master of a relation lets its
  // rows be dragged.
  if (TRelationsManager* relations = Relations ? Relations() : nullptr; relations && relations->FindMaster(fContext.get()))
    DefaultGridOptions |= GridOption(vgoDragRows);
  Grid->SetOptions(DefaultGridOptions);
  Grid->Header().SetOptions(DefaultHeaderOptions);
  if (TVornaCustomStyler* styler = fContext->GetStyler()) {
    // The scheme is set before the styler gets its target, so the grid is styled with the right
    // colours from the start.
    if (BrowseScheme)
      if (TVornaCustomScheme* scheme = BrowseScheme())
        styler->SetScheme(scheme);
    styler->SetTarget(Grid);
  }
  // over the painter the styler just put in; ours from an earlier context is not stacked again
  std::shared_ptr<IVornaPainter> previous = Grid->Painter();
  if (auto* own = dynamic_cast<TBrowseGridPainter*>(previous.get()))
    previous = own->Previous();
  Grid->SetPainter(std::make_shared<TBrowseGridPainter>(this, std::move(previous)));
  UpdatePopupMenu(PopupPart(ppActions) | PopupPart(ppTemplates) | PopupPart(ppFilters));
  // F1 over the window opens its topic (the main window reads the property up from the focus)
  setProperty("HelpContext", fContext->GetHelpContext());
}

TDisplaySetupClass TfrBaseBrowse::GetSetupClass() { return &TdlgBrowseSetup::Create; }

void TfrBaseBrowse::FrameSetup() {
  TfrBaseDisplay::FrameSetup();
  if (Frame() && fContext) {
    if (fContext->GetOptions().Contains(boMaxHeaderSpace))
      Frame()->Header().SetButtons(Frame()->Header().Buttons() & ~HeaderButton(hbMaximize));
    Frame()->SetImageIndex(fContext->GetImageIndex());
  }
}

// ---- display and the source view

void TfrBaseBrowse::Display() {
  TfrBaseDisplay::Display();
  if (!fContext)
    return;
  // The change handler is not attached yet, so a filter that was already active on arrival is
  // applied by hand. This comes before Select, whose callback judges the rows.
  if (fContext->GetFilter()->Active())
    FilterChanged();
  // Display may run again for the same context; removing first keeps the handler from being
  // registered twice.
  fContext->GetParams()->RemoveHandler(this);
  fContext->GetParams()->AppendHandler(this, [this](TCollection*, TCollectionItem*) { ParamsChanged(); });
  fContext->GetFilter()->OnChange = [this](TVekFilter*) { FilterChanged(); };
  UpdateCaption(true);
  // On the first display no columns exist yet, so this pass drops unknown names and resolves
  // lookup keys but cannot test visibility.
  fContext->SetOrder(ValidateOrder(fContext->GetOrder()));
  if (TVekTable* t = ContextTable()) {
    THourglass wait;
    // The view keeps this callback and calls into the window, so it must not live longer than the
    // window. SetSourceView takes ownership.
    TVekView* v = t->Select(fContext->GetOrder(), {},
                            [this](TVekView* view, TVekRecord* row, bool& accept) { ApplyFilter(view, row, accept); });
    SetSourceView(v);
    // The order is read back, so that the context holds what the view really sorts by.
    fContext->SetOrder(v->OrderBy());
  }
}

void TfrBaseBrowse::ReleaseSourceView() {
  // The link is detached before the view is deleted and so is not left pointing to freed memory.
  // Without a view both steps do nothing.
  TVekView* v = fSourceLink.View();
  fSourceLink.SetView(nullptr);
  delete v;
}

void TfrBaseBrowse::SetSourceView(TVekView* View) {
  // Setting the same view again must stop here, since the code below would delete it and then go
  // on using it.
  if (View == SourceView())
    return;
  if (SourceView()) {
    CloseBrowseMode();
    Grid->SetView(nullptr);
    ReleaseSourceView();
  }
  fSourceLink.SetView(View);
  if (!View)
    return;
  View->Info = fViewID;
  // The mode comes first because it may influence the columns, and the grid receives the view
  // last, when its columns are ready to bind.
  CheckBrowseMode();
  BindSourceLinks();
  CheckColumns();
  ProvideGridView();
}

void TfrBaseBrowse::ProvideGridView() { Grid->SetView(SourceView()); }

// Without a view just the name is stored, and the mode starts once SetSourceView brings one. With
// a view the old mode is closed under its old name before the new one is set up.
void TfrBaseBrowse::SetBrowseMode(const std::string& Mode) {
  if (Mode == fBrowseMode)
    return;
  if (SourceView())
    CloseBrowseMode();
  fBrowseMode = Mode;
  if (SourceView()) {
    CheckBrowseMode();
    CheckColumns();
    ProvideGridView();
  }
}

void TfrBaseBrowse::CheckBrowseMode() {
  if (!fModeStarted)
    SetupBrowseMode();
}

void TfrBaseBrowse::CheckColumns() {
  CheckBrowseMode();
  // Columns are built once per window; later changes of view or mode keep the user's arrangement.
  if (fHasColumns || !fContext)
    return;
  BuildColumns(ContextTable());
  SetupColumns(fContext->GetFields(), 0);
}

// ---- columns

std::vector<std::pair<std::string, std::string>> TfrBaseBrowse::GetColumnNameMapping(TVekTable* Table,
                                                                                     IVekBrowseContext* Context) {
  std::vector<std::pair<std::string, std::string>> r;
  if (!Table)
    return r;
  std::string section = Context ? Context->GetCode() + ".Columns" : std::string();
  auto has = [&r](const std::string& n) {
    for (auto& [k, v] : r)
      if (k == n)
        return true;
    return false;
  };
  for (int i = 0; i < Table->Columns()->Count(); ++i) {
    TVekColumn* c = Table->Columns()->Items(i);
    // Pairs a field name with its translated label and skips columns without a translation. The
    // label of a lookup is given to its key column too, unless a pair for the key exists: a lookup
    // ACCOUNT.NAME over ACCOUNT_ID labelled "Account" yields pairs for both names. If the key
    // brings its own label later, two pairs remain and BuildColumns takes the first.
    std::string label = Translator().Translate(section, c->Name(), "");
    if (label.empty())
      continue;
    if (c->SourceField() && !has(c->SourceField()->Name()))
      r.emplace_back(c->SourceField()->Name(), label);
    r.emplace_back(c->Name(), label);
  }
  return r;
}

bool TfrBaseBrowse::IsFieldVisible(IVekBrowseContext* Context, TVekColumn* Column) {
  if (!Column || !Column->Visible())
    return false;
  TStringList* hidden = Context ? Context->GetHiddenFields() : nullptr;
  auto isHidden = [hidden](const std::string& n) { return hidden && hidden->IndexOf(n) >= 0; };
  if (isHidden(Column->Name()))
    return false;
  // When the key behind a lookup is invisible in the table, the lookup stands in for it, so naming
  // the key in the hidden list hides the lookup too. A key that is visible itself is judged apart
  // from its lookup.
  if (Column->IsReference() && Column->SourceField() && !Column->SourceField()->Visible())
    return !isHidden(Column->SourceField()->Name());
  return true;
}

void TfrBaseBrowse::BuildColumns(TVekTable* Table) {
  // LaunchLayout and FinishLayout must pair up, or the grid stays locked; hence the catch that
  // finishes and throws on. fHasColumns is set after success, so a failed build is tried again
  // next time.
  Grid->LaunchLayout();
  try {
    Grid->Columns().Clear();
    if (Table) {
      auto mapping = GetColumnNameMapping(Table, fContext.get());
      for (int i = 0; i < Table->Columns()->Count(); ++i) {
        TVekColumn* c = Table->Columns()->Items(i);
        if (!IsFieldVisible(fContext.get(), c))
          continue;
        TVekGridColumn* g = Grid->VekColumns().Add();
        g->SetMapping(c->Name());
        g->SetOptions(DefaultColumnOptions | ColumnOption(vcoVisible));
        for (auto& [k, v] : mapping)
          if (k == c->Name()) {
            g->SetCaption(v);
            g->SetHint(v);
            break;
          }
      }
    }
  } catch (...) {
    Grid->FinishLayout();
    throw;
  }
  Grid->FinishLayout();
  fHasColumns = true;
}

void TfrBaseBrowse::SetupColumns(TStrings* Fields, int FixedNo) {
  // An empty list shows all columns in table order. Otherwise the columns are hidden first and the
  // named ones shown in the list's order: "B, A" over A, B, C gives B, A with C hidden. Names that
  // match no column are passed over without using up a position.
  bool all = !Fields || Fields->Count() == 0;
  TVornaColumnOptions opts = DefaultColumnOptions | (all ? ColumnOption(vcoVisible) : 0);
  Grid->LaunchLayout();
  try {
    for (int i = 0; i < Grid->Columns().Count(); ++i)
      Grid->Columns().Items(i)->SetOptions(opts);
    int pos = 0;
    TVekTable* table = ContextTable();
    for (int i = 0; Fields && i < Fields->Count(); ++i) {
      std::string name = Trim(Fields->Get(i));
      TVekGridColumn* g = Grid->VekColumns().Find(name);
      // A list may name the key of a lookup; if the grid has no column for the key, the column
      // showing the looked-up text is taken instead.
      if (!g && table)
        if (TVekColumn* c = table->Columns()->Find(name); c && c->IsLookupKey() && c->TargetField())
          g = Grid->VekColumns().Find(c->TargetField()->Name());
      if (!g)
        continue;
      g->SetOptions(g->Options() | ColumnOption(vcoVisible));
      g->SetIndex(pos++);
    }
    // Hidden columns do not count, so FixedNo is the number of fixed columns the user sees.
    int fixed = 0;
    for (int i = 0; i < Grid->Columns().Count() && fixed < FixedNo; ++i) {
      TVornaGridColumn* c = Grid->Columns().Items(i);
      if (c->Has(vcoVisible)) {
        c->SetOptions(c->Options() | ColumnOption(vcoFixed));
        ++fixed;
      }
    }
  } catch (...) {
    Grid->FinishLayout();
    throw;
  }
  Grid->FinishLayout();
  // Columns may have become hidden, and ValidateOrder drops sort items without a visible column.
  // It needs the final visibility, so it runs after the layout is finished.
  if (fContext)
    SwitchOrderBy(fContext->GetOrder());
}

void TfrBaseBrowse::GridColumnMoved(int Index) {
  if (!FixColumns || Index < 0 || Index >= Grid->Columns().Count())
    return;
  TVornaGridColumn* moved = Grid->Columns().Items(Index);
  // With two other fixed columns, a free column dropped at index 1 becomes fixed, and a fixed one
  // dropped at index 3 is released; index 2 is the border and leaves either kind as it is.
  int otherFixed = 0;
  for (int i = 0; i < Grid->Columns().Count(); ++i)
    if (i != Index && Grid->Columns().Items(i)->Has(vcoFixed))
      ++otherFixed;
  // fixed columns stay together at the left
  if (moved->Has(vcoFixed) && Index > otherFixed)
    moved->SetOptions(moved->Options() & ~ColumnOption(vcoFixed));
  else if (!moved->Has(vcoFixed) && Index < otherFixed)
    moved->SetOptions(moved->Options() | ColumnOption(vcoFixed));
  if (fContext)
    SwitchOrderBy(fContext->GetOrder());
}

void TfrBaseBrowse::GridOptimize(TVekGridColumn* Column, int& Size) {
  if (!Column)
    return;
  // Keeps a recognisable start of the title visible when columns are fitted. The title is cut at
  // the first character that is no letter from the third on, then to six: "Quantity" is measured
  // as "Quanti" and "Price, USD" as "Price". Working on code points keeps the cut from splitting a
  // UTF-8 sequence.
  std::u32string label = Utf8ToUtf32(Column->ActualCaption().empty() ? Column->Mapping() : Column->ActualCaption());
  if (label.size() > 2) {
    for (size_t i = 2; i < label.size(); ++i)
      if (!QChar::isLetter(label[i])) {
        label.resize(i);
        break;
      }
  }
  if (label.size() > 6)
    label.resize(6);
  TCanvas measure;
  measure.SetFont(Grid->Header().Font());
  int width = measure.TextWidth(Utf32ToUtf8(label));
  // A sorted column needs 18 extra pixels for its sort mark, others 8 for the margins. The result
  // can widen the column but not narrow it.
  bool marks = !(Grid->Options() & GridOption(vgoHideSort)) && Column->GetSortMode() != 0;
  width += marks ? 18 : 8;
  Size = std::max(Size, width);
}

// ---- ORDER BY

std::string TfrBaseBrowse::ValidateOrder(const std::string& Order) {
  TVekTable* table = ContextTable();
  std::vector<std::string> items = SplitList(Order), kept;
  bool sorting = !fContext || !fContext->GetOptions().Contains(boNoSorting);
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    size_t blank = it->find(' ');
    std::string name = it->substr(0, blank);
    // The suffix keeps its leading blank, so the name can be swapped and the two joined again
    // unchanged.
    std::string suffixes = blank == std::string::npos ? std::string() : it->substr(blank);
    TVekSortOptions options;
    AnalyzeOptions(*it, options);
    TVekColumn* c = table ? table->Columns()->Find(name) : nullptr;
    if (!c)
      continue;
    if (!fDontResolveOrderBy && !options.Contains(soNoLookup) && c->IsLookupKey() && c->TargetField())
      name = c->TargetField()->Name();
    if (fHasColumns && sorting) {
      TVekGridColumn* g = Grid->VekColumns().Find(name);
      // a lookup key kept unresolved is shown through its lookup's column
      if ((!g || !g->Has(vcoVisible)) && name == c->Name() && c->IsLookupKey() && c->TargetField())
        g = Grid->VekColumns().Find(c->TargetField()->Name());
      if (!g || !g->Has(vcoVisible))
        continue;
    }
    kept.insert(kept.begin(), name + suffixes);
  }
  // Keys are resolved just once, for the order the context came with. Orders chosen later, by the
  // user or a template, keep the columns they name.
  fDontResolveOrderBy = true;
  std::string r;
  for (const std::string& k : kept)
    r += (r.empty() ? "" : ",") + k;
  return r;
}

void TfrBaseBrowse::SwitchOrderBy(const std::string& Order) {
  // Set before ValidateOrder, so a lookup key passed in here stays a key. Without a view the
  // context still remembers the order for the next Display; with one, the header is redrawn for
  // its sort marks.
  fDontResolveOrderBy = true;
  if (!fContext)
    return;
  fContext->SetOrder(ValidateOrder(Order));
  if (TVekView* v = Grid->GetView()) {
    v->SetOrderBy(fContext->GetOrder());
    Grid->InvalidateRow(-1);
  }
}

void TfrBaseBrowse::SortHeaderClick(QAction* Sender) {
  if (!TargetColumn)
    return;
  // The chosen column replaces the whole previous order, including one of several columns; the
  // empty text removes sorting.
  if (Sender == SortAscending)
    SwitchOrderBy(TargetColumn->Mapping());
  else if (Sender == SortDescending)
    SwitchOrderBy(TargetColumn->Mapping() + " desc");
  else
    SwitchOrderBy("");
}

void TfrBaseBrowse::GridClickCell(TPoint Cell) {
  // A header click sorts the view inside the grid, and the context has to follow, because
  // templates and later views take the order from it.
  if (Cell.Y < 0 && fContext && Grid->GetView())
    fContext->SetOrder(Grid->GetView()->OrderBy());
}

// ---- caption

std::string TfrBaseBrowse::PrepareCaptionTemplate(bool Rebuild) {
  // The parts with parameters are costly compared with the row count, so the text is cached and
  // rebuilt on request. Without a context the cached text is returned as it is.
  if (Rebuild && fContext)
    fCaptionTemplate = DisplayParams(ContextTable(), fContext->GetParams()) +
                       DisplayParams(ContextTable(), fLinkParams.get()) + fContext->GetCaption();
  return fCaptionTemplate;
}

std::string TfrBaseBrowse::FormatCaption(bool Rebuild) {
  if (Rebuild)
    PrepareCaptionTemplate(true);
  std::string body = fCaptionTemplate;
  // 12 rows of "Orders" give "12 - Orders", and with an active filter that has parameters "* 12 -
  // Orders". What the base class produces stands in front of that.
  if (!fContext || !fContext->GetOptions().Contains(boNoRowCount)) {
    int rows = Grid->GetView() ? Grid->GetView()->Count() : 0;
    body = Format("%d - %s", {rows, fCaptionTemplate});
  }
  if (fContext && fContext->GetFilter()->Active() && fContext->GetFilter()->Params().Count() > 0)
    body = "* " + body;
  return TfrBaseDisplay::FormatCaption(Rebuild) + body;
}

void TfrBaseBrowse::GridRowNoChange() {
  // The row count is the part that depends on the rows, so windows without it need no new caption;
  // the cached template is enough.
  if (fContext && !fContext->GetOptions().Contains(boNoRowCount))
    UpdateCaption(false);
}

void TfrBaseBrowse::RequestUpdate() {
  TfrBaseChild::RequestUpdate();
  // Visible parameters are part of the caption template, so it is rebuilt only when there are
  // some.
  if ((fContext && fContext->GetParams()->VisibleCount() > 0) || fLinkParams->VisibleCount() > 0)
    UpdateCaption(true);
}

void TfrBaseBrowse::SettingsChanged() { Grid->InvalidateData(); }

// ---- row filters

void TfrBaseBrowse::ParamsChanged() {
  if (fContext)
    ModifyFilter(fMainFilter, ContextTable(), fContext->GetParams(), true);
}

void TfrBaseBrowse::FilterChanged() {
  // Rebuilding the row filter may set off another change of the same filter; the lock turns such a
  // nested call into nothing. The catch releases it, otherwise one failure would block later
  // filter changes.
  if (fFilterLock || !fContext)
    return;
  fFilterLock = true;
  try {
    TVekFilter* f = fContext->GetFilter();
    ModifyFilter(fUserFilter, ContextTable(), &f->Params(), f->Active());
  } catch (...) {
    fFilterLock = false;
    throw;
  }
  fFilterLock = false;
}

void TfrBaseBrowse::LinkParamsChanged() { ModifyFilter(fLinkFilter, ContextTable(), fLinkParams.get(), true); }

// Removes the user's conditions on columns that the link filter already restricts. CanFilter
// refuses such columns, so the user could not take these conditions away.
void TfrBaseBrowse::FixUserFilter() {
  if (!fContext || !fLinkFilter)
    return;
  TVekFilter* f = fContext->GetFilter();
  TVekTable* t = ContextTable();
  // While the lock is up UpdateFilter returns at once. It is lowered after LeaveChanges, so a
  // notice sent from there does not refresh the view either.
  ++fUpdateLock;
  f->EnterChanges();
  try {
    // Deleting an item takes it out of the collection, so the walk goes backwards to keep the
    // remaining indexes valid.
    for (int i = f->Params().Count() - 1; i >= 0; --i) {
      TVekColumn* c = t ? t->Columns()->Find(f->Params().Items(i)->Name()) : nullptr;
      if (c && fLinkFilter->Contains(c))
        delete f->Params().Items(i);
    }
  } catch (...) {
    f->LeaveChanges();
    --fUpdateLock;
    throw;
  }
  f->LeaveChanges();
  --fUpdateLock;
}

void TfrBaseBrowse::UpdateFilter(bool Rebuild) {
  if (fUpdateLock > 0)
    return;
  if (TVekView* v = SourceView()) {
    THourglass wait;
    // The focused row can end up elsewhere after the refresh, so it is scrolled back into sight,
    // and the header is redrawn because the filtered columns may differ.
    v->Refresh();
    Grid->ScrollIntoView(Grid->Current());
    Grid->InvalidateRow(-1);
  }
  TfrBaseDisplay::UpdateFilter(Rebuild);
}

// Asks the built user filter and not the parameters, so a column is marked while the filter is
// active and really works on it.
bool TfrBaseBrowse::IsColumnFiltered(TVekGridColumn* Column) {
  return Column && Column->Binding() && fUserFilter && fContext && fContext->GetFilter()->Active() &&
         fUserFilter->Contains(Column->Binding());
}

bool TfrBaseBrowse::CanFilter(TVekColumn* Column) {
  // Null stands for the column of the focused cell.
  if (!Column) {
    TPoint c = Grid->Current();
    TVekGridColumn* g = c.X >= 0 && c.X < Grid->ColCount() ? Grid->ColumnByCell(c.X) : nullptr;
    Column = g ? g->Binding() : nullptr;
  }
  if (!Column)
    return false;
  auto shown = [this](TVekColumn* c) {
    TVekGridColumn* g = c ? Grid->VekColumns().Find(c->Name()) : nullptr;
    return c && g && g->Has(vcoVisible) && IsFieldVisible(fContext.get(), c);
  };
  // Key and lookup count as a pair: a hidden key can be filtered when its lookup is on screen, and
  // the other way round. Columns held by the link filter are refused, as are those longer than
  // 256.
  TVekColumn* related = Column->IsReference() ? Column->SourceField() : Column->TargetField();
  if (!shown(Column) && !shown(related))
    return false;
  if (fLinkFilter && fLinkFilter->Contains(Column))
    return false;
  return Column->Length() <= 256;
}

// ---- menus and the default action

void TfrBaseBrowse::DropContextItems() {
  for (TCtxItem& i : fCtxItems) {
    ContentMenu->removeAction(i.Item);
    delete i.Item;
  }
  fCtxItems.clear();
  // The design default was one of the entries just deleted, so the pointer must be cleared with
  // them.
  fDesignDefaultAction = nullptr;
}

void TfrBaseBrowse::UpdatePopupMenu(TPopupParts Parts) {
  TfrBaseDisplay::UpdatePopupMenu(Parts);
  if ((Parts & PopupPart(ppActions)) && fContext && fContext->GetItems()) {
    DropContextItems();
    TVekActionItems* items = fContext->GetItems();
    QAction* before = fFirstCtxMenuItem;
    // Built from the last item up: each new entry goes in front of the one made before, and the
    // list is filled at its front, so menu and list both end up in the order of the context's
    // items. Items without an action become separators; actions that are not to be shown are left
    // out.
    for (int i = items->Count() - 1; i >= 0; --i) {
      TVekActionItem* it = items->Items(i);
      QAction* entry = nullptr;
      if (!it->Action()) {
        entry = new QAction(ContentMenu);
        entry->setSeparator(true);
      } else if (CtxActionShown(it->Action())) {
        TVekCustomAction* action = it->Action();
        entry = new QAction(QString::fromUtf8(action->Caption()), ContentMenu);
        entry->setObjectName(QString::fromUtf8("ctx" + action->Name()));
        if (!it->Options().Contains(aoNoImage))
          entry->setIcon(action->icon());
        // SetDefaultAction and SaveTemplate read the action back from this pointer; the cast there
        // relies on the data holding nothing else.
        entry->setData(QVariant::fromValue<void*>(action));
        QObject::connect(entry, &QAction::triggered, this, [action, entry] { action->Fire(entry); });
      }
      if (!entry)
        continue;
      ContentMenu->insertAction(before, entry);
      before = entry;
      fCtxItems.insert(fCtxItems.begin(),
                       TCtxItem{entry, it->Action(), it->Options().Contains(aoRequireRecord)});
    }
    // the first default in menu order is bold and the design default
    for (int i = 0; i < items->Count() && !fDesignDefaultAction; ++i)
      if (items->Items(i)->Action() && items->Items(i)->Options().Contains(aoDefault))
        for (TCtxItem& c : fCtxItems)
          if (c.Action == items->Items(i)->Action()) {
            QFont f = c.Item->font();
            f.setBold(true);
            c.Item->setFont(f);
            fDesignDefaultAction = c.Item;
            break;
          }
  }
  if (Parts & PopupPart(ppFilters)) {
    for (QAction* a : fFilterItems) {
      FiltersMenu->removeAction(a);
      delete a;
    }
    fFilterItems.clear();
    TStringList names;
    // If the saved filters cannot be read, the menu is built with the names collected so far and
    // the window stays usable.
    try {
      if (fContext)
        Settings().GetFilters()->Enum(LayoutCode(), names);
    } catch (const Exception&) {
    }
    for (int i = 0; i < names.Count(); ++i) {
      std::string name = names[i];
      auto* item = new QAction(QString::fromUtf8(ItemDisplayName(name)), FiltersMenu);
      item->setData(QString::fromUtf8(name));
      QObject::connect(item, &QAction::triggered, this, [this, name] { FilterSwitch(name); });
      // Inserting in front of the same separator keeps the names in the order they were listed.
      FiltersMenu->insertAction(FilterSep2, item);
      fFilterItems.push_back(item);
    }
    FilterSep1->setVisible(names.Count() > 0);
    FilterList->setEnabled(names.Count() > 0);
  }
  if (Parts & PopupPart(ppActions)) {
    TVekTable* t = ContextTable();
    // The Mark With submenu makes sense just for tables that have the check mark column.
    bool marks = t && t->Columns()->Find("SYS_CHECKMARK");
    CheckMarkMenu->menuAction()->setVisible(marks);
    CheckMarkMenu->menuAction()->setEnabled(marks);
  }
}

void TfrBaseBrowse::ContentMenuPopup() {
  bool row = GetCurrent() != nullptr;
  // Separators and actions that work without a record are skipped here; GridDblClick updates the
  // latter itself when needed.
  for (TCtxItem& c : fCtxItems) {
    if (!c.Action || !c.RequireRecord)
      continue;
    c.Action->Update();
    c.Item->setEnabled(c.Action->Enabled() && c.Action->Visible() && row);
  }
  FilterSave->setEnabled(fContext && fContext->GetFilter()->Params().Count() > 0);
  FindMenu->setEnabled(row);
  if (CheckMarkMenu->menuAction()->isVisible())
    CheckMarkMenu->menuAction()->setEnabled(row);
}

void TfrBaseBrowse::HeaderMenuPopup(TPoint Cell) {
  TargetColumn = Cell.X >= 0 && Cell.X < Grid->ColCount() ? Grid->ColumnByCell(Cell.X) : nullptr;
  bool sortable = !(Grid->Options() & GridOption(vgoHideSort));
  // Switched off first, because a click beside the columns leaves no target for these commands.
  for (QAction* a : {SortAscending, SortDescending, SortNothing, ColumnRemove})
    a->setEnabled(false);
  SortAscending->setChecked(false);
  SortDescending->setChecked(false);
  if (TargetColumn) {
    int mode = TargetColumn->GetSortMode();
    // The sort mode is positive for ascending, negative for descending and 0 for a column that
    // does not take part, where "Do not Sort" has nothing to do.
    SortAscending->setChecked(mode > 0);
    SortDescending->setChecked(mode < 0);
    SortAscending->setEnabled(sortable);
    SortDescending->setEnabled(sortable);
    SortNothing->setEnabled(sortable && mode != 0);
    // The last visible column cannot be hidden, or there would be no column left to open this menu
    // on.
    ColumnRemove->setEnabled(Grid->ColCount() > 1);
    HeaderColumnFilter->setEnabled(CanFilter(TargetColumn->Binding()));
  }
  ColumnsFitAll->setChecked(Grid->Options() & GridOption(vgoFitWidth));
  HeaderWrap->setChecked(Grid->Header().Has(vhoWordWrap));
  HeaderCollapse->setChecked(Grid->Header().Has(vhoTinySize));
}

void TfrBaseBrowse::HeaderOptionClick(QAction* Sender) {
  // The flag is flipped in the grid's present options. The check marks are read from there again
  // at the next popup, so the action's own checked state does not decide.
  if (Sender == ColumnsFitAll)
    Grid->SetOptions(Grid->Options() ^ GridOption(vgoFitWidth));
  else if (Sender == HeaderWrap)
    Grid->Header().SetOptions(Grid->Header().Options() ^ HeaderOption(vhoWordWrap));
  else if (Sender == HeaderCollapse)
    Grid->Header().SetOptions(Grid->Header().Options() ^ HeaderOption(vhoTinySize));
}

QAction* TfrBaseBrowse::GetDefaultAction() {
  // The bold font is the record of which entry is the default; no separate field holds it. Code
  // that touches the fonts of these entries changes what a double click does.
  for (TCtxItem& c : fCtxItems)
    if (c.Item->font().bold())
      return c.Item;
  return nullptr;
}

void TfrBaseBrowse::SetDefaultAction(QAction* Action) {
  if (!DefaultActionCustomizable())
    return;
  // The caller may pass a menu entry of this window or another one that carries the same action in
  // its data; both match. Null takes the bold font from every entry, which leaves no default.
  auto* target = Action ? static_cast<TVekCustomAction*>(Action->data().value<void*>()) : nullptr;
  for (TCtxItem& c : fCtxItems) {
    QFont f = c.Item->font();
    f.setBold(Action && (c.Item == Action || (target && c.Action == target)));
    c.Item->setFont(f);
  }
}

void TfrBaseBrowse::SetDefaultActionByName(const std::string& Name) {
  QAction* found = nullptr;
  if (!Name.empty())
    for (TCtxItem& c : fCtxItems)
      if (c.Action && CompareText(c.Action->Name(), Name) == 0) {
        found = c.Item;
        break;
      }
  // An empty or unknown name arrives here as null and clears the default. Names are compared
  // without regard to case.
  SetDefaultAction(found);
}

void TfrBaseBrowse::GridDblClick() {
  // Brings the enabled states of the entries that need a record up to date, as if the menu had
  // been opened; they are relied on below.
  ContentMenuPopup();
  for (TCtxItem& c : fCtxItems) {
    if (!c.Item->font().bold() || !c.Action)
      continue;
    // Entries that need a record were just updated, so their menu state counts. The others are
    // updated now and asked directly. A default that cannot run is passed over, and then nothing
    // happens.
    bool can = c.RequireRecord ? c.Item->isEnabled() : (c.Action->Update(), c.Action->Enabled() && c.Action->Visible());
    if (can) {
      c.Action->Fire(this); // the window is the component, as a click on its menu item
      return;
    }
  }
}

// ---- keys, search, copies

bool TfrBaseBrowse::GridKeyDown(QKeyEvent* e) {
  if (FrameKeyDown(e))
    return true;
  // The mask leaves out modifiers such as the keypad flag, so they do not spoil the comparison.
  Qt::KeyboardModifiers all = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier;
  if (e->key() == Qt::Key_F2 && (e->modifiers() & all) == all && IsDebugMode()) {
    QApplication::clipboard()->setText(QString::fromUtf8(ColumnDescription()));
    return true;
  }
  return false;
}

bool TfrBaseBrowse::GridKeyPress(QKeyEvent* e) {
  // Shortcuts with Ctrl or Alt go on to the grid. Enter acts like a double click, and a printable
  // character over a focused cell opens the search with that character already typed.
  if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
    return false;
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    GridDblClick();
    return true;
  }
  QString t = e->text();
  if (t.isEmpty() || !t[0].isPrint() || Grid->Current().X < 0 || Grid->Current().Y < 0)
    return false;
  LaunchSearch(t.toStdString());
  return true;
}

void TfrBaseBrowse::ColumnSearch() { LaunchSearch(std::string()); }

// ---- incremental search

void TfrBaseBrowse::LaunchSearch(const std::string& Char) {
  TPoint cur = Grid->Current();
  if (cur.X < 0 || cur.X >= Grid->ColCount())
    return;
  // A search already open is reused. The focus option is saved only when the search window is
  // created: on a second call it is already off, and saving it again would lose the user's setting
  // that FinishSearch restores.
  if (!fSearcher) {
    fSearcher = new TfmSearch(this);
    fSearcher->OnSearch = [this](TfmSearch* s, bool& found) { HandleSearch(s, found); };
    fSearcher->OnHide = [this](TfmSearch*) { FinishSearch(); };
    fSearchHideFocus = Grid->Has(vgoHideFocus);
    if (fSearchHideFocus)
      Grid->SetOptions(Grid->Options() & ~GridOption(vgoHideFocus));
  }
  fSearchStartedAt = cur;
  TRect cell = Grid->GetActualCellBounds({cur.X, -1});
  QPoint at = Grid->mapToGlobal(QPoint(cell.Left, 0));
  Grid->ScrollIntoView(cur);
  Grid->InvalidateCell({cur.X, -1});
  fSearcher->SetPropmt(Grid->ColumnByCell(cur.X)->ActualCaption());
  fSearcher->Popup(at.x(), at.y());
  // Set last, once the handlers are attached and the window is up, so a search started by this
  // text finds everything in place.
  fSearcher->SetSearchText(Char);
}

namespace {

constexpr char32_t NoBreakSpace = 0xA0;

// What a cell or a typed text is compared as: numbers without blanks and no-break spaces, other texts
// with no-break spaces as blanks; upper case. Into Out, whose storage is reused.
void SearchForm(std::string_view text, bool numeric, std::u32string& out) {
  // For a numeric column "1 250" becomes "1250", so digits can be typed with or without group
  // blanks.
  out.clear();
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = Utf8Next(text, pos);
    if (c == NoBreakSpace)
      c = ' ';
    if (numeric && c == ' ')
      continue;
    out.push_back(UnicodeUpper(c));
  }
}

// Whether the cell starts with the (search-formed) text, decoding only as far as needed.
bool StartsWithForm(std::string_view cell, bool numeric, std::u32string_view text) {
  size_t i = 0;
  // For the numeric cell "1 250.00" and the text "125" the blank is skipped and the loop ends
  // after "5", before the rest is decoded. A cell that runs out first leaves i short of the text's
  // size and does not match.
  for (size_t pos = 0; pos < cell.size() && i < text.size();) {
    char32_t c = Utf8Next(cell, pos);
    if (c == NoBreakSpace)
      c = ' ';
    if (numeric && c == ' ')
      continue;
    if (UnicodeUpper(c) != text[i++])
      return false;
  }
  return i == text.size();
}

} // namespace

void TfrBaseBrowse::HandleSearch(TfmSearch* Sender, bool& Found) {
  TVekView* view = Grid->GetView();
  TPoint cur = Grid->Current();
  if (!view || cur.X < 0 || cur.X >= Grid->ColCount() || !Grid->ColumnByCell(cur.X)->Binding())
    return;
  const int n = Grid->RowCount();
  if (n == 0)
    return;
  const bool numeric = IsNumericType(Grid->ColumnByCell(cur.X)->Binding()->DataType());
  std::u32string text, cell;
  SearchForm(Sender->GetSearchText(), numeric, text);
  // A text of nothing but blanks is empty for a numeric column and finds nothing; Found then keeps
  // the caller's value.
  if (text.empty())
    return;
  const bool prefix = Sender->IsStartsWith();
  const int dir = Sender->Backward() ? -1 : 1;
  // The focus may be on the header or past the end, so it is brought into the range of rows first.
  const int from = std::clamp(cur.Y, 0, n - 1);
  int row = Sender->FromNext() ? from + dir : from;
  // every row once, the focused one last when looking for the next match
  for (int k = 0; k < n; ++k, row += dir) {
    // Wraps in both directions: with 10 rows, 10 becomes 0 and -1 becomes (-1 + 10) % 10 = 9.
    // Adding n is needed because % keeps the sign in C++.
    row = (row % n + n) % n;
    std::string shown = Grid->GetCellText({cur.X, row});
    bool hit;
    // The prefix test stops at the first difference, while the search inside the text needs the
    // whole cell converted; the buffer is shared by the rows to save allocations.
    if (prefix) {
      hit = StartsWithForm(shown, numeric, text);
    } else {
      SearchForm(shown, numeric, cell);
      hit = cell.find(text) != std::u32string::npos;
    }
    if (!hit)
      continue;
    Grid->MoveFocusTo({cur.X, row}, false, smNavigate);
    // Puts the found row at the top, counting the rows above at the default height plus their
    // line: at 17 + 1 pixels row 5 scrolls to 90.
    int step = Grid->DefaultRowHeight + (Grid->Has(vgoRowLines) ? Grid->LineWidth() : 0);
    Grid->SetScrollPos({Grid->ScrollPos().X, row * step});
    Found = true;
    return;
  }
}

void TfrBaseBrowse::FinishSearch() {
  if (!fSearcher)
    return;
  // Only an option that LaunchSearch took away is given back.
  if (fSearchHideFocus)
    Grid->SetOptions(Grid->Options() | GridOption(vgoHideFocus));
  fSearchHideFocus = false;
  TPoint cur = Grid->Current();
  if (cur.X >= 0)
    Grid->InvalidateCell({cur.X, -1});
  fSearcher->OnHide = nullptr;
  fSearcher->OnSearch = nullptr;
  // This method runs from the search window's own OnHide, so the object is still in use up the
  // call stack and is deleted later from the event loop. Clearing the pointer makes the next
  // search create a new window.
  fSearcher->deleteLater();
  fSearcher = nullptr;
}

bool TfrBaseBrowse::eventFilter(QObject* Watched, QEvent* e) {
  if (Watched == Grid && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // GridKeyDown has the first say, so frame shortcuts win over the search. Returning true keeps
    // the key from the grid.
    if (GridKeyDown(k) || GridKeyPress(k))
      return true;
  }
  return TfrBaseDisplay::eventFilter(Watched, e);
}

std::string TfrBaseBrowse::ColumnDescription() {
  auto entry = [](const std::string& text) {
    std::string r = "<entry>";
    size_t start = 0;
    // Text is split into paragraphs at carriage returns, and Trim removes a line feed that follows
    // one. The loop body runs at least once, so an empty text still gives an entry with one empty
    // paragraph.
    do {
      size_t end = text.find('\r', start);
      std::string line = Trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      r += "<para>" + line + "</para>";
      start = end == std::string::npos ? end : end + 1;
    } while (start != std::string::npos && start < text.size());
    return r + "</entry>";
  };
  // Produces one table row per grid column with its caption and hint; hidden columns are marked
  // with a star. GridKeyDown puts the result on the clipboard.
  std::vector<std::string> lines;
  for (int i = 0; i < Grid->Columns().Count(); ++i) {
    auto* c = static_cast<TVekGridColumn*>(Grid->Columns().Items(i));
    std::string caption = c->ActualCaption().empty() ? c->Mapping() : c->ActualCaption();
    if (!c->Has(vcoVisible))
      caption += "*";
    lines.push_back("<row>");
    lines.push_back(entry(caption));
    lines.push_back(entry(c->ActualHint()));
    lines.push_back("</row>");
  }
  std::string r;
  for (const std::string& l : lines)
    r += (r.empty() ? "" : "\r\n") + l;
  return r;
}

void TfrBaseBrowse::CopyToClipboard(bool Extended) { Grid->CopyToClipboard(true, Extended); }

// ---- hints and check marks

std::string TfrBaseBrowse::ShowGridHint(TCustomVekGrid* Grid, TPoint Cell) {
  if (!Grid || Cell.X < 0 || Cell.X >= Grid->ColCount() || Cell.Y < 0)
    return {};
  TVekGridColumn* g = Grid->ColumnByCell(Cell.X);
  TVekColumn* c = g ? g->Binding() : nullptr;
  TVekRecord* row = Grid->RowAt(Cell.Y);
  if (!c || !row)
    return {};
  std::string hint;
  // The sources are asked in turn until one gives a text: the formatter, the renderer, and finally
  // the key behind a lookup column.
  if (IRef<IHintProvider> h = Supports<IHintProvider>(IRef<IInterface>(c->Formatter.get())))
    hint = h->GetHint(c, row);
  if (hint.empty())
    if (IRef<IHintProvider> h = Supports<IHintProvider>(c->Renderer))
      hint = h->GetHint(c, row);
  if (hint.empty() && c->IsReference() && c->SourceField()) {
    Variant key = row->ValueC(c->SourceField());
    TVekTable* master = c->MasterTable();
    // For master tables whose name starts with ENUM_ the description of the master record is
    // shown. If that record is not found, or for other masters, the hint is the key itself.
    if (master && master->Name().rfind("ENUM_", 0) == 0 && master->Columns()->Find("DESCRIPTION")) {
      TVekRecord* m = key.IsNull() ? nullptr : master->Records()->Find(&key, 1);
      hint = m ? ParamText(m->ValueN("DESCRIPTION")) : ParamText(key);
    } else
      hint = ParamText(key);
  }
  return hint;
}

void TfrBaseBrowse::ShowCheckMarkColumn() {
  TVekGridColumn* g = Grid->VekColumns().Find("SYS_CHECKMARK.TEXT");
  // A column already on screen is left where the user put it; otherwise it becomes the first
  // column and fixed.
  if (!g || g->Has(vcoVisible))
    return;
  Grid->LaunchLayout();
  g->SetWidth(50);
  g->SetIndex(0);
  g->SetOptions(g->Options() | ColumnOption(vcoVisible) | ColumnOption(vcoFixed));
  Grid->FinishLayout();
}

bool TfrBaseBrowse::CanBePrinted() {
  return Grid->GetView() && Grid->ColCount() > 0 && Grid->GetView()->Count() > 0;
}

// ---- parameters

TVekRecord* TfrBaseBrowse::GetCurrent() { return Grid->FocusedRow(); }

int TfrBaseBrowse::GetCurrentRow() { return Grid->Current().Y; }

void TfrBaseBrowse::SetFocused(TPoint Cell) {
  Grid->MoveFocusTo(Cell, true, smNavigate);
  Grid->CenterIntoView(Cell);
}

void TfrBaseBrowse::CopyParams(TVekParams* Target) {
  if (!Target)
    return;
  // The link parameters follow those of the base class within the same update, so Target is filled
  // as one change.
  InParamsUpdate(Target, [&] {
    TfrBaseDisplay::CopyParams(Target);
    AppendEnabled(fLinkParams.get(), Target);
  });
}

void TfrBaseBrowse::FillParams(TVekParams* Target) {
  if (!Target)
    return;
  // The copy remembers which parameters existed, since setting values below and the handlers this
  // may call can change the collection.
  TVekParams before;
  before.Assign(*Target);
  if (TVekRecord* row = GetCurrent())
    for (int i = 0; i < Target->Count(); ++i) {
      TVekParam* p = Target->Items(i);
      std::string v = ParamText(p->Value());
      // A value such as "%PRICE" is replaced by the PRICE of the focused record. A lone "%" and
      // names the table does not know stay as they are, and without a record the values go
      // unchanged to the base class.
      if (v.size() > 1 && v[0] == '%')
        if (TVekColumn* c = row->Table()->Columns()->Find(v.substr(1)))
          p->SetValue(row->ValueC(c));
    }
  // Parameters of the copy that are missing from Target by now are added again, with their old
  // values.
  for (int i = 0; i < before.Count(); ++i)
    if (!Target->Find(before.Items(i)->Name()))
      before.Items(i)->AssignTo(*Target->Add());
  TfrBaseDisplay::FillParams(Target);
}

// ---- templates and layouts

void TfrBaseBrowse::SaveTemplate(const IRef<IXmlNode>& Node) {
  if (!Node)
    return;
  SaveTemplateMode(Node, fBrowseMode);
  std::vector<TTemplateColumn> cols;
  // Hidden columns are left out, and the order of the entries is the order on screen; LoadTemplate
  // relies on both. A width is stored only when the user set one, so other columns can follow the
  // default.
  for (int i = 0; i < Grid->Columns().Count(); ++i) {
    auto* c = static_cast<TVekGridColumn*>(Grid->Columns().Items(i));
    if (!c->Has(vcoVisible))
      continue;
    TTemplateColumn t{c->Mapping(), c->Has(vcoFixed), std::nullopt};
    if (c->CustomWidth())
      t.Width = c->Width();
    cols.push_back(t);
  }
  SaveTemplateColumns(Node, cols);
  IRef<IXmlNode> styles(Node->EnsureChild("Styles").get());
  if (TVornaCustomStyler* styler = fContext ? fContext->GetStyler() : nullptr)
    SaveStyles(styles, &styler->Styles());
  SaveHiliteStep(styles, Grid->HiliteStep());
  // The defaults go along for comparison; they include what Prepare added for the context.
  SaveTemplateOptions(Node, {Grid->Header().Options(), Grid->Options(), Grid->OptionsEx()},
                      {DefaultHeaderOptions, DefaultGridOptions, DefaultGridOptionsEx});
  if (fContext && !fContext->GetOptions().Contains(boNoSorting))
    SaveTemplateOrder(Node, fContext->GetOrder());
  if (DefaultActionCustomizable()) {
    QAction* now = GetDefaultAction();
    auto name = [](QAction* a) {
      auto* action = a ? static_cast<TVekCustomAction*>(a->data().value<void*>()) : nullptr;
      return action ? action->Name() : std::string();
    };
    // When the user turned the default off, now is null and an empty name is written;
    // SetDefaultActionByName turns that into no default on loading.
    if (now != fDesignDefaultAction)
      Node->EnsureChild("ContextMenu")->SetAttr("DefaultAction", name(now));
    else
      SaveTemplateDefaultAction(Node, "", "");
  }
  DoSaveExtra(Node);
}

void TfrBaseBrowse::LoadTemplate(const IRef<IXmlNode>& Node) {
  if (!Node || !ContextTable())
    return;
  // The mode comes before the columns, since switching it can start another mode and build
  // columns, which the settings below then arrange.
  SetBrowseMode(LoadTemplateMode(Node));
  Grid->LaunchLayout();
  try {
    if (auto cols = LoadTemplateColumns(Node, 4, 4000)) {
      if (!fHasColumns)
        BuildColumns(ContextTable());
      // Everything is hidden first, then the listed columns are shown, numbered and fixed in their
      // stored order. Names that no longer exist are skipped without leaving a gap in the
      // positions.
      for (int i = 0; i < Grid->Columns().Count(); ++i)
        Grid->Columns().Items(i)->SetOptions(DefaultColumnOptions);
      int pos = 0;
      for (const TTemplateColumn& t : *cols) {
        TVekGridColumn* g = Grid->VekColumns().Find(t.Name);
        if (!g)
          continue;
        g->SetIndex(pos++);
        g->SetOptions(DefaultColumnOptions | ColumnOption(vcoVisible) | (t.Fixed ? ColumnOption(vcoFixed) : 0));
        // Without a stored width a custom one from an earlier template must be undone.
        if (t.Width)
          g->SetWidth(*t.Width);
        else
          g->ResetWidth();
      }
    }
    if (IRef<IXmlElement> styles = Node->SelectChild("Styles")) {
      if (TVornaCustomStyler* styler = fContext->GetStyler()) {
        // Styles of the previous template are cleared, because loading sets just those present in
        // the node.
        styler->Styles().Reset();
        LoadStyles(IRef<IXmlNode>(styles.get()), &styler->Styles());
      }
      Grid->SetHiliteStep(LoadHiliteStep(IRef<IXmlNode>(styles.get())));
    }
    TTemplateOptions o = LoadTemplateOptions(Node, {DefaultHeaderOptions, DefaultGridOptions, DefaultGridOptionsEx});
    Grid->Header().SetOptions(o.Header);
    Grid->SetOptions(o.Grid);
    Grid->SetOptionsEx(o.GridEx);
  } catch (...) {
    Grid->FinishLayout();
    throw;
  }
  Grid->FinishLayout();
  // The order waits until the columns are shown, because ValidateOrder drops items on hidden ones.
  // A template without an order keeps the context's present one, checked against the new columns.
  if (fContext && !fContext->GetOptions().Contains(boNoSorting))
    SwitchOrderBy(LoadTemplateOrder(Node).value_or(fContext->GetOrder()));
  if (DefaultActionCustomizable()) {
    // A template that says nothing about the default action returns to the one the context marks.
    if (auto name = LoadTemplateDefaultAction(Node))
      SetDefaultActionByName(*name);
    else
      SetDefaultAction(fDesignDefaultAction);
  }
  DoLoadExtra(Node);
}

void TfrBaseBrowse::DoLoadLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) {
  TfrBaseDisplay::DoLoadLayout(Node, Mode);
  // Filters belong to complete and last-used layouts; the other modes leave the present filter
  // alone. DoSaveLayout uses the same test.
  if ((Mode == lmComplete || Mode == lmLastUsed) && fContext)
    if (IRef<IXmlElement> f = Node ? Node->SelectChild("Filter") : nullptr)
      LoadAndCheckFilter(IRef<IXmlNode>(f.get()), {}, false);
}

// ---- saved filters

void TfrBaseBrowse::LoadAndCheckFilter(const IRef<IXmlNode>& Node, std::string_view Container, bool Force) {
  if (!fContext)
    return;
  TVekFilter* filter = fContext->GetFilter();
  // Loading and the check below share one bracket of changes, and the catch closes it too, so the
  // filter is not left in its changing state.
  filter->EnterChanges();
  try {
    LoadFilter(Node, Container, filter, Force);
    TVekTable* t = ContextTable();
    TVekParams* p = &filter->Params();
    for (int i = p->Count() - 1; t && i >= 0; --i) {
      TVekColumn* c = t->Columns()->Find(p->Items(i)->Name());
      // Conditions on fields the table no longer has are removed. Whether a column may be filtered
      // can be tested only once columns exist, because CanFilter looks for them in the grid.
      if (!c || (fHasColumns && !CanFilter(c)))
        delete p->Items(i);
    }
  } catch (...) {
    filter->LeaveChanges();
    throw;
  }
  filter->LeaveChanges();
}

std::vector<std::string> TfrBaseBrowse::FilterMenuNames() const {
  std::vector<std::string> r;
  for (QAction* a : fFilterItems)
    r.push_back(a->data().toString().toStdString());
  return r;
}

void TfrBaseBrowse::FilterSwitch(const std::string& Name) {
  // The filter is looked up at the click, so one deleted since the menu was built does nothing.
  if (IRef<IXmlElement> e = Settings().GetFilters()->Find(LayoutCode(), Name, false))
    LoadAndCheckFilter(IRef<IXmlNode>(e.get()), {}, true);
}

void TfrBaseBrowse::FilterListClick(bool Save) {
  if (!fContext)
    return;
  TVornaFilters* store = Settings().GetFilters();
  const std::string code = LayoutCode();
  TdlgBrowseFiltersNG dlg(this);
  dlg.Filters = store;
  dlg.SetContext(fContext.get());
  dlg.BrowserCode = code;
  dlg.SaveMode = Save;
  // The filter stored under the new name is the context's at the moment of saving. The handlers
  // hold the code by value.
  dlg.OnAppend = [this, store, code](TdlgBasePresets*, const std::string& name) {
    TdlgBrowseFilters::WriteFilter(store, code, name, fContext->GetFilter());
  };
  dlg.OnDelete = [store, code](TdlgBasePresets*, const std::string& name) {
    store->Drop(code, name);
    store->Save();
  };
  dlg.OnSelect = [this, store, code](TdlgBasePresets* d, const std::string& name) {
    if (IRef<IXmlElement> e = store->Find(code, name, false))
      LoadAndCheckFilter(IRef<IXmlNode>(e.get()), {}, true);
    // The dialog closes even if the name is no longer in the store.
    d->SetModalResult(mrOk);
  };
  dlg.ShowModal();
  // Other open windows with the same layout code show the same list of saved filters, so their
  // menus are rebuilt as well.
  if (dlg.Modified())
    UpdateAllPopups(code, PopupPart(ppFilters));
}

void TfrBaseBrowse::DoSaveLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) {
  TfrBaseDisplay::DoSaveLayout(Node, Mode);
  // The filter is written after the base class has saved its part, into the Filter child that
  // DoLoadLayout looks for.
  if ((Mode == lmComplete || Mode == lmLastUsed) && fContext && Node)
    SaveFilter(IRef<IXmlNode>(Node->EnsureChild("Filter").get()), {}, fContext->GetFilter(), true);
}
