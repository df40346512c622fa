/*
 * Lets the user set up a browse window: table and header options with a live preview, the choice
 * and order of columns, and the default item of the context menu. SpecificSetup reads the
 * browser's state into the controls and into slAvailable, slSelection and fContextMenu. Clicks,
 * keys and drops change those lists first, and the item models are then rebuilt from them, so a
 * row number in a view is also an index into its list. SpecificStore writes the result back to the
 * browser. AssignDisplay sets fBrowser, which the rest depends on, so it has to run before the
 * setup.
 */
#include "terminal/windows/wdBrowseSetupDialog.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QVBoxLayout>

#include "base/wdSymbolGlyphs.h"
#include "base/wdTreeUtils.h"
#include "controls/controls/CaptionPanel.h"
#include "controls/taskdialogs/TaskDialogs.h"
#include "grid/VekGrid.h"
#include "grid/VornaGridStyle.h"
#include "grid/action/VekActionBase.h"
#include "grid/action/VekGroup.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/MainForm.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/wdInterfaces.h"
#include "terminal/windows/wdBaseBrowseFrame.h"
#include "terminal/windows/wdStyleFrame.h"

namespace {

// kept for the whole process, shared by every instance
std::string LastPageName;
int LastStyleIndex = 0;

constexpr int SeparatorDashes = 28;
// These two roles carry flags from RebuildMenu to TMenuDelegate: one marks a separator row, the
// other the row of the chosen default action.
constexpr int MenuSeparatorRole = Qt::UserRole + 1;
constexpr int MenuDefaultRole = Qt::UserRole + 2;

QCheckBox* Check(QWidget* parent, const char* name, const char* text) {
  auto* c = new QCheckBox(QString::fromUtf8(text), parent);
  c->setObjectName(name);
  return c;
}

// Falls back to the mapping when the caption is empty, so a column without a caption still gets a
// readable row.
std::string ColumnCaption(TVekGridColumn* c) {
  std::string s = c->ActualCaption();
  return s.empty() ? c->Mapping() : s;
}

// Changes one bit in place and leaves the others as they were, so grid options that have no
// checkbox here survive a save.
void SetOption(TVornaGridOptions& o, TVornaGridOption bit, bool on) {
  o = on ? o | GridOption(bit) : o & ~GridOption(bit);
}

void SetHeaderOption(TVornaHeaderOptions& o, TVornaHeaderOption bit, bool on) {
  o = on ? o | HeaderOption(bit) : o & ~HeaderOption(bit);
}

// Needs a list that is already in CompareText order. upper_bound puts an entry behind those with
// an equal caption, so columns with the same caption stay in the order they were inserted.
void InsertSorted(std::vector<TdlgBrowseSetup::TColumnEntry>& list, TdlgBrowseSetup::TColumnEntry e) {
  auto at = std::upper_bound(list.begin(), list.end(), e, [](const auto& a, const auto& b) {
    return CompareText(a.Text, b.Text) < 0;
  });
  list.insert(at, std::move(e));
}

// The fixed, movable and placeholder marks of the lists (ours to draw).
QIcon MarkImage(int index) {
  QPixmap p(16, 16);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  switch (index) {
  case 0: // fixed: a filled pin
    g.setBrush(QColor(0x30, 0x60, 0xC0));
    g.setPen(Qt::NoPen);
    g.drawEllipse(QRectF(4, 2, 8, 8));
    g.fillRect(QRectF(7, 9, 2, 6), QColor(0x30, 0x60, 0xC0));
    break;
  case 1: // movable: a hollow ring
    g.setPen(QPen(QColor(0xA0, 0xA0, 0xA0), 1.5));
    g.drawEllipse(QRectF(4, 4, 8, 8));
    break;
  default: // an action without image
    g.setPen(QPen(QColor(0xB0, 0xB0, 0xB0), 1));
    g.drawRect(QRectF(3.5, 3.5, 9, 9));
    break;
  }
  return QIcon(p);
}

// Separator rows are 8 pixels high; the chosen default is bold.
class TMenuDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Reads the flag that RebuildMenu sets for rows without an action; other rows keep the height Qt
  // works out.
  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    QSize s = QStyledItemDelegate::sizeHint(o, i);
    if (i.data(MenuSeparatorRole).toBool()) s.setHeight(SeparatorRowHeight);
    return s;
  }
  // The base call fills the option from the model, font and icon included, so the changes have to
  // come after it. A separator's font is cut to the row height so that its dashes fit into the low
  // row, and its icon space is dropped.
  void initStyleOption(QStyleOptionViewItem* o, const QModelIndex& i) const override {
    QStyledItemDelegate::initStyleOption(o, i);
    if (i.data(MenuDefaultRole).toBool()) o->font.setBold(true);
    if (i.data(MenuSeparatorRole).toBool()) {
      o->font.setPixelSize(SeparatorRowHeight);
      o->icon = QIcon();
      o->decorationSize = QSize(0, 0);
    }
  }
};

} // namespace

// Kept as a replaceable function, so the source of the demo data can be swapped. It gives null
// when the main form is not an IActionsModuleHost, and BuildDemoTable then leaves the preview
// without rows.
std::function<TVekStore*()> TdlgBrowseSetup::MainStore = []() -> TVekStore* {
  auto* host = dynamic_cast<IActionsModuleHost*>(MainForm());
  return host ? host->GetMainStore() : nullptr;
};

// ---- the lists of the "Columns" page

TColumnsTree::TColumnsTree(TdlgBrowseSetup* Dialog, QWidget* Parent) : QTreeView(Parent), fDialog(Dialog) {
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  // After a drag that ends as a move, Qt's item views delete the dragged rows from the source. A
  // copy action keeps the view from touching rows that the dialog manages itself.
  setDefaultDropAction(Qt::CopyAction);
  header()->hide();
}

// A point below the last row gives the row count, which the move methods take as "append". With 5
// rows, a drop into the empty space gives 5.
int TColumnsTree::RowAt(const QPoint& p) const {
  QModelIndex i = indexAt(p);
  return i.isValid() ? i.row() : model()->rowCount();
}

// Acceptance depends on the source widget, not on the dragged data. A drag from another
// application has no source object and is therefore refused.
void TColumnsTree::dragEnterEvent(QDragEnterEvent* e) {
  if (fDialog->AcceptsDrop(this, e->source()))
    e->acceptProposedAction();
  else
    e->ignore();
}

void TColumnsTree::dragMoveEvent(QDragMoveEvent* e) {
  if (fDialog->AcceptsDrop(this, e->source()))
    e->acceptProposedAction();
  else
    e->ignore();
}

void TColumnsTree::dropEvent(QDropEvent* e) {
  if (!fDialog->AcceptsDrop(this, e->source())) {
    e->ignore();
    return;
  }
  // the lists are rebuilt by the dialog; the model must not move rows itself
  e->setDropAction(Qt::IgnoreAction);
  e->accept();
  // The row is passed on as it was before the drop; MoveSelectionToSelection corrects it for rows
  // taken from above it.
  fDialog->DropOn(this, e->source(), RowAt(e->position().toPoint()));
}

// ---- the dialog

TdlgBrowseSetup::TdlgBrowseSetup(QWidget* owner) : TdlgDisplaySetup(owner) {
  // The base constructor has already made Styles, OptionsColumn, TopRow, Client, PreviewPane and
  // StyleFrame; the code below adds to them.
  AddClassName("TdlgBrowseSetup");
  setObjectName("dlgBrowseSetup");
  SetHelpContext(20040);

  // page "Styles": the table and header groups beside the title
  gbTable = new QGroupBox(" Table ", Styles);
  gbTable->setObjectName("gbTable");
  cbIndicator = Check(gbTable, "cbIndicator", "Indicator column");
  cbRowHilight = Check(gbTable, "cbRowHilight", "Highlight focused row");
  cbRowLines = Check(gbTable, "cbRowLines", "Horizontal grid");
  cbColLines = Check(gbTable, "cbColLines", "Vertical grid");
  cbHiliteStep = Check(gbTable, "cbHiliteStep", "Highlight every");
  edHiliteStep = new QLineEdit(gbTable);
  edHiliteStep->setObjectName("edHiliteStep");
  edHiliteStep->setMaxLength(1);
  // one digit; an empty edit is left to the exit, which puts 1 back
  edHiliteStep->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]?"), edHiliteStep));
  edHiliteStep->setFixedWidth(24);
  edHiliteStep->setText("1");
  lbHiliteStep = new QLabel("row(s)", gbTable);
  lbHiliteStep->setObjectName("lbHiliteStep");
  cbRendering = Check(gbTable, "cbRendering", "Icons and colors in cells");
  auto* step = new QHBoxLayout;
  step->addWidget(cbHiliteStep);
  step->addWidget(edHiliteStep);
  step->addWidget(lbHiliteStep);
  step->addStretch(1);
  auto* table = new QVBoxLayout(gbTable);
  table->setSpacing(2);
  table->setContentsMargins(6, 4, 6, 4);
  for (QWidget* w : {cbIndicator, cbRowHilight, cbRowLines, cbColLines})
    table->addWidget(w);
  table->addLayout(step);
  table->addWidget(cbRendering);
  gbHeaders = new QGroupBox(" Column headers ", Styles);
  gbHeaders->setObjectName("gbHeaders");
  cbWordWrap = Check(gbHeaders, "cbWordWrap", "Word wrap");
  cbShowHeaders = Check(gbHeaders, "cbShowHeaders", "Show headers");
  cbCollapse = Check(gbHeaders, "cbCollapse", "Collapse");
  cbFitWidth = Check(gbHeaders, "cbFitWidth", "Fit columns to width");
  auto* headers = new QVBoxLayout(gbHeaders);
  headers->setSpacing(2);
  headers->setContentsMargins(6, 4, 6, 4);
  for (QWidget* w : {cbWordWrap, cbShowHeaders, cbCollapse, cbFitWidth})
    headers->addWidget(w);
  OptionsColumn->insertWidget(1, gbHeaders);
  auto* tableColumn = new QVBoxLayout;
  tableColumn->addWidget(gbTable);
  tableColumn->addStretch(1);
  TopRow->addLayout(tableColumn);
  // The clicked signal comes from the user only, not from setChecked, so filling the boxes in
  // SetupTableStyles does not count as a change.
  for (QCheckBox* c : {cbIndicator, cbRowHilight, cbRowLines, cbColLines, cbHiliteStep, cbRendering, cbWordWrap,
                       cbShowHeaders, cbCollapse, cbFitWidth})
    QObject::connect(c, &QCheckBox::clicked, this, [this, c] { StyleClick(c); });
  // The validator also accepts an empty text, so editingFinished is still sent for an empty edit
  // and HiliteStepExit can repair it.
  QObject::connect(edHiliteStep, &QLineEdit::editingFinished, this, [this] { HiliteStepExit(); });
  // textEdited is not sent for setText, so only typing reaches StyleClick and marks the styles as
  // changed.
  QObject::connect(edHiliteStep, &QLineEdit::textEdited, this, [this] { StyleClick(edHiliteStep); });

  PreviewPane->SetCaption("Demo Table");
  PreviewGrid = new TVekGrid(PreviewPane);
  PreviewGrid->setObjectName("PreviewGrid");
  SetPreviewContent(PreviewGrid);

  // page "Columns"
  Columns = new QWidget;
  Columns->setObjectName("Columns");
  Client->addTab(Columns, "Columns");
  lbAvailable = new QLabel("Available:", Columns);
  lbAvailable->setObjectName("lbAvailable");
  lbSelected = new QLabel("Selected:", Columns);
  lbSelected->setObjectName("lbSelected");
  lbFixed = new QLabel("Fixed", Columns);
  lbFixed->setObjectName("lbFixed");
  tvAvailable = new TColumnsTree(this, Columns);
  tvAvailable->setObjectName("tvAvailable");
  tvSelection = new TColumnsTree(this, Columns);
  tvSelection->setObjectName("tvSelection");
  // One column here, two for the selection: the second holds the fixed or movable mark and can be
  // hidden without touching the captions.
  fAvailableModel = new QStandardItemModel(0, 1, this);
  fSelectionModel = new QStandardItemModel(0, 2, this);
  tvAvailable->setModel(fAvailableModel);
  tvSelection->setModel(fSelectionModel);
  // Without this the last section, the narrow mark column, would take the spare width that belongs
  // to the captions.
  tvSelection->header()->setStretchLastSection(false);
  tvSelection->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  tvSelection->header()->setSectionResizeMode(1, QHeaderView::Fixed);
  tvSelection->header()->resizeSection(1, 24);
  btSelect = NewButton(Columns, "btSelect", "Select ->");
  btSelectAll = NewButton(Columns, "btSelectAll", "Select All");
  btRemove = NewButton(Columns, "btRemove", "<- Remove");
  btRemoveAll = NewButton(Columns, "btRemoveAll", "Remove All");
  // The four move buttons get no text because SetSymbolGlyph gives them their face in the loop
  // below.
  btUp = NewButton(Columns, "btUp", "");
  btDown = NewButton(Columns, "btDown", "");
  btTop = NewButton(Columns, "btTop", "");
  btBottom = NewButton(Columns, "btBottom", "");
  struct {
    QPushButton* Button;
    uint8_t Glyph;
    const char* Hint;
  } moves[] = {{btUp, 0xAD, "Up"}, {btDown, 0xAF, "Down"}, {btTop, 0xDD, "Top"}, {btBottom, 0xDF, "Bottom"}};
  for (auto& m : moves) {
    SetSymbolGlyph(m.Button, m.Glyph);
    m.Button->setToolTip(QString::fromUtf8(m.Hint));
    m.Button->setFixedWidth(32);
  }
  btReset = NewButton(Columns, "btReset", "Reset");
  auto* middle = new QVBoxLayout;
  middle->addStretch(1);
  for (QWidget* w : {btSelect, btSelectAll, btRemove, btRemoveAll})
    middle->addWidget(w);
  middle->addStretch(1);
  auto* right = new QVBoxLayout;
  right->addStretch(1);
  for (QWidget* w : {btTop, btUp, btDown, btBottom})
    right->addWidget(w);
  right->addStretch(1);
  auto* grid = new QGridLayout(Columns);
  grid->addWidget(lbAvailable, 0, 0);
  auto* selectedLabels = new QHBoxLayout;
  selectedLabels->addWidget(lbSelected);
  selectedLabels->addStretch(1);
  selectedLabels->addWidget(lbFixed);
  grid->addLayout(selectedLabels, 0, 2);
  grid->addWidget(tvAvailable, 1, 0);
  grid->addLayout(middle, 1, 1);
  grid->addWidget(tvSelection, 1, 2);
  grid->addLayout(right, 1, 3);
  grid->addWidget(btReset, 2, 2, Qt::AlignRight);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(2, 1);

  QObject::connect(btSelect, &QPushButton::clicked, this, [this] { SelectClick(); });
  QObject::connect(btSelectAll, &QPushButton::clicked, this, [this] { SelectAllClick(); });
  QObject::connect(btRemove, &QPushButton::clicked, this, [this] { RemoveClick(); });
  QObject::connect(btRemoveAll, &QPushButton::clicked, this, [this] { RemoveAllClick(); });
  QObject::connect(btUp, &QPushButton::clicked, this, [this] { UpClick(); });
  QObject::connect(btDown, &QPushButton::clicked, this, [this] { DownClick(); });
  QObject::connect(btTop, &QPushButton::clicked, this, [this] { TopClick(); });
  QObject::connect(btBottom, &QPushButton::clicked, this, [this] { BottomClick(); });
  QObject::connect(btReset, &QPushButton::clicked, this, [this] { ResetExecute(); });
  QObject::connect(tvAvailable, &QTreeView::doubleClicked, this, [this](const QModelIndex&) { SelectClick(); });
  // Only the caption column removes a row on a double click; a click in the mark column belongs to
  // FixClick.
  QObject::connect(tvSelection, &QTreeView::doubleClicked, this, [this](const QModelIndex& i) {
    if (i.column() == 0) RemoveClick();
  });
  // Clicks with Ctrl or Shift extend the selection and must not change a mark, so they are left
  // out here.
  QObject::connect(tvSelection, &QTreeView::clicked, this, [this](const QModelIndex& i) {
    if (i.column() == 1 && QApplication::keyboardModifiers() == Qt::NoModifier &&
        i.row() == tvSelection->currentIndex().row())
      FixClick(i.row());
  });
  // Lets eventFilter see the Delete and Ctrl+Up/Down keys before the tree handles them itself.
  tvSelection->installEventFilter(this);

  // page "ContextMenu"
  ContextMenu = new QWidget;
  ContextMenu->setObjectName("ContextMenu");
  Client->addTab(ContextMenu, "Context Menu");
  lbContextMenu = new QLabel("Choose default context menu item:", ContextMenu);
  lbContextMenu->setObjectName("lbContextMenu");
  tvMenu = new QTreeView(ContextMenu);
  tvMenu->setObjectName("tvMenu");
  tvMenu->setRootIsDecorated(false);
  tvMenu->header()->hide();
  tvMenu->setItemDelegate(new TMenuDelegate(tvMenu));
  fMenuModel = new QStandardItemModel(0, 1, this);
  tvMenu->setModel(fMenuModel);
  btNoDefault = NewButton(ContextMenu, "btNoDefault", "No Default Item");
  btResetDefault = NewButton(ContextMenu, "btResetDefault", "Reset to Initial State");
  btSetDefault = NewButton(ContextMenu, "btSetDefault", "Set as Default");
  auto* menuButtons = new QVBoxLayout;
  for (QWidget* w : {btSetDefault, btNoDefault, btResetDefault})
    menuButtons->addWidget(w);
  menuButtons->addStretch(1);
  auto* menuRow = new QHBoxLayout;
  menuRow->addWidget(tvMenu, 1);
  menuRow->addLayout(menuButtons);
  auto* menuPage = new QVBoxLayout(ContextMenu);
  menuPage->addWidget(lbContextMenu);
  menuPage->addLayout(menuRow, 1);
  QObject::connect(btSetDefault, &QPushButton::clicked, this, [this] { SetAsDefaultClick(); });
  QObject::connect(btNoDefault, &QPushButton::clicked, this, [this] { NoDefaultClick(); });
  QObject::connect(btResetDefault, &QPushButton::clicked, this, [this] { ResetDefaultClick(); });
  QObject::connect(tvMenu, &QTreeView::doubleClicked, this, [this](const QModelIndex&) { SetAsDefaultClick(); });

  // Qt sends currentChanged after the page has switched, so a refused change is undone by
  // switching back to fCurrentPage. That switch sends the signal again, and fRevertingPage keeps
  // the nested call from asking a second time.
  QObject::connect(Client, &QTabWidget::currentChanged, this, [this](int to) {
    if (fRevertingPage) return;
    if (to != fCurrentPage && !ClientChanging(fCurrentPage)) {
      fRevertingPage = true;
      Client->setCurrentIndex(fCurrentPage);
      fRevertingPage = false;
      return;
    }
    fCurrentPage = Client->currentIndex();
  });

  // The line break separates the headline from the detail text; ClientChanging splits the message
  // there.
  fEmptyFieldsList = Translator().Translate("BrowseSetup", "EmptyFieldsList",
                                            "Cannot proceed with empty field list.\nSelect fields to show");

  // the preview: the styler paints it with the frame's edited styles
  GridStyler = std::make_unique<TVornaGridStyler>();
  StyleFrame->SetPreview(true);
  // Each edit in the style frame is copied into the preview's own styler. When the frame has no
  // styles, the preview keeps the ones it has.
  StyleFrame->OnChange = [this](TfrStyleScheme* f) {
    if (TVornaCustomStyles* s = f->GetStyles()) GridStyler->Styles().Assign(*s);
  };
  PreviewPane->Header().SetEnabled(false);
  BuildDemoTable();
}

TdlgBrowseSetup::~TdlgBrowseSetup() {
  // StyleFrame and PreviewGrid are widgets that the base class destroys later than the members of
  // this class. The callback captures this and uses GridStyler, so it is removed before the styler
  // goes.
  StyleFrame->OnChange = nullptr;
  GridStyler.reset();
  // PreviewData, which owns the shown view, is destroyed as a member before the grid is, so the
  // grid has to let go of the view here.
  PreviewGrid->SetView(nullptr);
}

// Fills a private table with a few rows of BOARDS, so the preview shows familiar data without
// being tied to the real table. With no store or no such table, only the three empty columns
// remain.
void TdlgBrowseSetup::BuildDemoTable() {
  PreviewData = std::make_unique<TVekTable>("Demo");
  TVekColumn* id = PreviewData->Columns()->Add("Id", dtAnsiString);
  TVekColumn* market = PreviewData->Columns()->Add("Market", dtAnsiString);
  TVekColumn* name = PreviewData->Columns()->Add("Name", dtAnsiString);
  TVekStore* store = MainStore ? MainStore() : nullptr;
  if (TVekTable* boards = store ? store->FindTable("BOARDS") : nullptr) {
    TVekColumn* bId = boards->Columns()->Find("ID");
    TVekColumn* bMarket = boards->Columns()->Find("MARKET");
    TVekColumn* bTitle = boards->Columns()->Find("TITLE");
    id->SetLength(4);
    if (bId) id->SetDisplayLabel(bId->DisplayLabel());
    // Takes over width and label for the market and title columns where BOARDS has them; a column
    // that is not found keeps its plain settings.
    for (auto [own, theirs] : {std::pair{market, bMarket}, std::pair{name, bTitle}})
      if (theirs) {
        own->SetLength(theirs->Length());
        own->SetDisplayLabel(theirs->DisplayLabel());
      }
    TVekView* v = boards->DefaultView();
    // At most five rows are copied, fewer when the view holds fewer.
    for (int i = 0; i < v->Count() && i < 5; ++i) {
      TVekRecord* r = v->Records()[i];
      // The values are copied as text because the demo columns are strings; a column that BOARDS
      // lacks gives an empty value.
      auto text = [r](TVekColumn* c) { return c ? Variant(r->ValueC(c).AsString()) : Variant(); };
      PreviewData->Insert({text(bId), text(bMarket), text(bTitle)});
    }
  }
  PreviewGrid->SetView(PreviewData->DefaultView());
  // The plain caption is saved before the row count is put in front of it. With five rows, "Demo
  // Table" becomes "5 - Demo Table".
  fOldPreviewCaption = PreviewPane->Caption();
  PreviewPane->SetCaption(Format("%d - %s", {PreviewData->DefaultView()->Count(), fOldPreviewCaption}));
}

std::string TdlgBrowseSetup::GetLastPageName() { return LastPageName; }
void TdlgBrowseSetup::SetLastPageName(const std::string& Name) { LastPageName = Name; }
int TdlgBrowseSetup::GetLastStyleIndex() { return LastStyleIndex; }
void TdlgBrowseSetup::SetLastStyleIndex(int Index) { LastStyleIndex = Index; }

void TdlgBrowseSetup::AssignDisplay(TfrBaseDisplay* Display) {
  TdlgDisplaySetup::AssignDisplay(Display);
  // The cast gives null for any other kind of display, which is why the methods below test
  // fBrowser before they use it.
  fBrowser = dynamic_cast<TfrBaseBrowse*>(Display);
  std::string caption = fBrowser && fBrowser->GetBrowseContext() ? fBrowser->GetBrowseContext()->GetCaption() : "";
  SetCaption(Format("%s - %s", {Caption(), caption}));
}

void TdlgBrowseSetup::ShowSetup() {
  TdlgDisplaySetup::ShowSetup();
  PaintPreviewInBoardColor();
  Setup();
  // ClientChanging is asked about the page in fCurrentPage, so it has to match the tab that is
  // showing once the setup is done.
  fCurrentPage = Client->currentIndex();
  UpdateActions();
}

// The list steps clear their data and read the browser afresh, so this can run again on an open
// dialog and then drops column and menu choices that were not stored.
void TdlgBrowseSetup::SpecificSetup() {
  SetupTitle();
  SetupTableStyles();
  SetupStyleScheme();
  SetupColumnLists();
  SetupContextMenu();
  UpdateLoadAction();
}

void TdlgBrowseSetup::SetupTitle() {
  if (fBrowser && fBrowser->Frame()) LoadHeader(fBrowser->Frame()->Header());
}

void TdlgBrowseSetup::SetupTableStyles() {
  if (!fBrowser) return;
  TVekGrid* g = fBrowser->Grid;
  const TVornaHeaderOptions h = g->Header().Options();
  cbWordWrap->setChecked(h & HeaderOption(vhoWordWrap));
  cbShowHeaders->setChecked(h & HeaderOption(vhoVisible));
  cbCollapse->setChecked(h & HeaderOption(vhoTinySize));
  // Collapse has no meaning without headers, so it follows the state of that box, here and in
  // StyleClick.
  cbCollapse->setEnabled(cbShowHeaders->isChecked());
  cbRowLines->setChecked(g->Has(vgoRowLines));
  cbColLines->setChecked(g->Has(vgoColLines));
  cbIndicator->setChecked(g->Has(vgoIndicator));
  cbFitWidth->setChecked(g->Has(vgoFitWidth));
  // Multiple selection needs the highlighted row. The box is then shown checked and locked, and
  // SaveStyles forces the option on as well.
  cbRowHilight->setChecked(g->Has(vgoRowHilight) || g->Has(vgoMultiSelect));
  cbRowHilight->setEnabled(!g->Has(vgoMultiSelect));
  // A step of 0 means no striping. The edit still shows at least 1, so switching the box on gives
  // a usable value.
  cbHiliteStep->setChecked(g->HiliteStep() > 0);
  edHiliteStep->setEnabled(cbHiliteStep->isChecked());
  edHiliteStep->setText(QString::number(std::max(1, g->HiliteStep())));
  // The option in the grid is the negative one: a checked box means that egoSkipRendering is not
  // set.
  cbRendering->setChecked(!g->HasEx(egoSkipRendering));
  // Looks for the first column whose data column has a renderer. When there is none, the setting
  // would change nothing and its box is disabled.
  bool renderers = false;
  for (int i = 0; i < g->VekColumns().Count() && !renderers; ++i)
    if (TVekColumn* b = g->VekColumns()[i]->Binding()) renderers = bool(b->Renderer);
  cbRendering->setEnabled(renderers);
  // Brings the preview in line with the controls just loaded.
  SaveStyles(PreviewGrid);
}

// The scheme from BrowseScheme comes first, then the one of the window's styler. When neither
// exists, the preview and the style frame are left as they are.
void TdlgBrowseSetup::SetupStyleScheme() {
  TVornaCustomScheme* scheme = TfrBaseBrowse::BrowseScheme ? TfrBaseBrowse::BrowseScheme() : nullptr;
  TVornaCustomStyler* styler =
      fBrowser && fBrowser->GetBrowseContext() ? fBrowser->GetBrowseContext()->GetStyler() : nullptr;
  if (!scheme && styler) scheme = styler->Scheme();
  if (!scheme) return;
  GridStyler->SetScheme(dynamic_cast<TVornaGridScheme*>(scheme));
  GridStyler->SetTarget(PreviewGrid);
  // a template just applied changed the window's styles: the copy starts again from them
  StyleFrame->Init(scheme, styler ? &styler->Styles() : &scheme->Styles(), ReloadStyles);
  // The reload request holds for one setup only; later runs must not throw away the edited copy.
  ReloadStyles = false;
  // Gives the preview its starting styles; later edits arrive through the OnChange callback.
  if (TVornaCustomStyles* s = StyleFrame->GetStyles()) GridStyler->Styles().Assign(*s);
}

// Writes the state of the controls to any grid. It serves the preview after each click and the
// real grid when storing, so both get the same settings.
void TdlgBrowseSetup::SaveStyles(TVekGrid* Grid) {
  if (!Grid) return;
  TVornaHeaderOptions h = Grid->Header().Options();
  SetHeaderOption(h, vhoWordWrap, cbWordWrap->isChecked());
  SetHeaderOption(h, vhoVisible, cbShowHeaders->isChecked());
  SetHeaderOption(h, vhoTinySize, cbCollapse->isChecked());
  Grid->Header().SetOptions(h);
  TVornaGridOptions o = Grid->Options();
  SetOption(o, vgoRowLines, cbRowLines->isChecked());
  SetOption(o, vgoColLines, cbColLines->isChecked());
  SetOption(o, vgoIndicator, cbIndicator->isChecked());
  SetOption(o, vgoFitWidth, cbFitWidth->isChecked());
  // Asks the browser's grid and not the one being written, because the preview grid need not have
  // the multi-select option itself.
  const bool multi = fBrowser && fBrowser->Grid->Has(vgoMultiSelect);
  SetOption(o, vgoRowHilight, multi || cbRowHilight->isChecked());
  Grid->SetOptions(o);
  bool ok = false;
  // An empty edit fails to convert and gives step 0, that is no striping, until HiliteStepExit
  // puts 1 back.
  int step = edHiliteStep->text().toInt(&ok);
  Grid->SetHiliteStep(cbHiliteStep->isChecked() && ok ? step : 0);
  // The extended options are compared first, so the grid's data is invalidated only when the
  // rendering choice really changed.
  TVekGridOptions ex = Grid->OptionsEx();
  TVekGridOptions nowEx = cbRendering->isChecked() ? ex & ~VekGridOption(egoSkipRendering)
                                                   : ex | VekGridOption(egoSkipRendering);
  if (nowEx != ex) {
    Grid->SetOptionsEx(nowEx);
    Grid->InvalidateData();
  }
}

// Adjusts the boxes that depend on the sender, then refreshes the preview. The change is counted
// only while the dialog is not locked.
void TdlgBrowseSetup::StyleClick(QWidget* Sender) {
  if (Sender == cbHiliteStep) edHiliteStep->setEnabled(cbHiliteStep->isChecked());
  if (Sender == cbShowHeaders) cbCollapse->setEnabled(cbShowHeaders->isChecked());
  SaveStyles(PreviewGrid);
  if (!Locked()) Changed(dscTableStyles);
}

// Replaces an empty edit or "0" with 1. Since setText does not send textEdited, the preview has to
// be updated by hand.
void TdlgBrowseSetup::HiliteStepExit() {
  bool ok = false;
  int n = edHiliteStep->text().toInt(&ok);
  if (!ok || n < 1) {
    edHiliteStep->setText("1");
    SaveStyles(PreviewGrid);
  }
}

// ---- columns

void TdlgBrowseSetup::SetupColumnLists() {
  // Splits the grid's columns: hidden ones go to slAvailable, sorted by caption, visible ones to
  // slSelection in grid order. The first character of a selected entry is its mark, '+' for fixed
  // and a space for movable.
  slAvailable.clear();
  slSelection.clear();
  fFixedNo = 0;
  if (fBrowser) {
    bool fixing = fBrowser->FixColumns;
    TVekGridColumns& cols = fBrowser->Grid->VekColumns();
    for (int i = 0; i < cols.Count(); ++i) {
      TVekGridColumn* c = cols[i];
      if (!c->Has(vcoVisible))
        InsertSorted(slAvailable, {ColumnCaption(c), c});
      else if (fixing && c->Has(vcoFixed)) {
        ++fFixedNo;
        slSelection.push_back({"+" + ColumnCaption(c), c});
      } else {
        // The first visible movable column ends the fixed run, and a fixed flag further on is
        // ignored. Visible columns flagged fixed, fixed, movable, fixed give two '+' entries, then
        // two plain ones, with fFixedNo at 2. Hidden columns do not end the run.
        fixing = false;
        slSelection.push_back({" " + ColumnCaption(c), c});
      }
    }
  }
  const bool fixes = fBrowser && fBrowser->FixColumns;
  tvSelection->setColumnHidden(1, !fixes);
  lbFixed->setVisible(fixes);
  RebuildAvailable();
  RebuildSelection();
}

// Adds the rows in list order, because SelectedRows results are used directly as indexes into
// slAvailable.
void TdlgBrowseSetup::RebuildAvailable() {
  fAvailableModel->removeRows(0, fAvailableModel->rowCount());
  for (const TColumnEntry& e : slAvailable) {
    auto* item = new QStandardItem(QString::fromUtf8(e.Text));
    item->setEditable(false);
    fAvailableModel->appendRow(item);
  }
}

void TdlgBrowseSetup::RebuildSelection() {
  fSelectionModel->removeRows(0, fSelectionModel->rowCount());
  for (const TColumnEntry& e : slSelection) {
    // Drops the mark character from the caption. Each entry of slSelection must therefore have
    // one; an entry without it would lose its first letter.
    auto* caption = new QStandardItem(QString::fromUtf8(e.Text.substr(1)));
    caption->setEditable(false);
    auto* mark = new QStandardItem(MarkImage(e.Text[0] == '+' ? 0 : 1), QString());
    mark->setEditable(false);
    mark->setData(QString(QChar(e.Text[0])), Qt::UserRole);
    fSelectionModel->appendRow({caption, mark});
  }
}

std::vector<int> TdlgBrowseSetup::SelectedRows(QTreeView* Tree) {
  std::vector<int> rows;
  for (const QModelIndex& i : Tree->selectionModel()->selectedRows(0))
    rows.push_back(i.row());
  // The selection model gives rows in no fixed order. The callers rely on ascending rows: they
  // erase from the back and take front() as the topmost one.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Callers pass Last as one past the final row. Focus is clamped into the list, so the -1 they
// compute for an emptied list does no harm, and NoUpdate moves the current row without changing
// the selection.
void TdlgBrowseSetup::SelectRows(QTreeView* Tree, int First, int Last, int Focus) {
  SelectRange(Tree, First, Last);
  const int n = Tree->model()->rowCount();
  if (n > 0)
    Tree->selectionModel()->setCurrentIndex(Tree->model()->index(std::clamp(Focus, 0, n - 1), 0),
                                            QItemSelectionModel::NoUpdate);
}

// Restores the rule that the '+' entries form one run at the top and that fFixedNo is its length.
// Marks of '+', ' ', '+' give fFixedNo 1, and the third entry becomes movable.
void TdlgBrowseSetup::UpdateFixedItems() {
  fFixedNo = 0;
  const bool fixes = fBrowser && fBrowser->FixColumns;
  if (fixes)
    while (fFixedNo < int(slSelection.size()) && slSelection[fFixedNo].Text[0] == '+')
      ++fFixedNo;
  for (size_t i = fFixedNo; i < slSelection.size(); ++i)
    slSelection[i].Text[0] = ' ';
}

void TdlgBrowseSetup::MoveAvailableToSelection(int Position) {
  std::vector<int> rows = SelectedRows(tvAvailable);
  if (rows.empty()) return;
  const int pos = std::clamp(Position, 0, int(slSelection.size()));
  // A place inside the fixed run makes the new columns fixed. A place right behind it, where pos
  // equals fFixedNo, leaves them movable.
  const char mark = pos < fFixedNo ? '+' : ' ';
  // Going from the back keeps the remaining row numbers valid while entries are erased. Inserting
  // each one at the same place also restores their order: for rows 1 and 3, row 3 goes in first
  // and row 1 then lands in front of it.
  for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
    TColumnEntry e = slAvailable[*r];
    e.Text = std::string(1, mark) + e.Text;
    slSelection.insert(slSelection.begin() + pos, e);
    slAvailable.erase(slAvailable.begin() + *r);
  }
  UpdateFixedItems();
  RebuildAvailable();
  RebuildSelection();
  // Selects the row that moved up into the gap, or the last one when the tail was taken. If rows 3
  // and 4 of 5 leave, row 2 is selected, so repeated clicks can go on from there.
  const int first = rows.front();
  const int focus = first < int(slAvailable.size()) ? first : int(slAvailable.size()) - 1;
  SelectRows(tvAvailable, focus, focus + 1, focus);
  SelectRows(tvSelection, pos, pos + int(rows.size()), pos);
  Changed(dscColumns);
}

void TdlgBrowseSetup::MoveSelectionToAvailable() {
  std::vector<int> rows = SelectedRows(tvSelection);
  if (rows.empty()) return;
  for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
    TColumnEntry e = slSelection[*r];
    // Entries of slAvailable carry no mark, and leaving it on would also upset the sort order.
    e.Text.erase(0, 1);
    InsertSorted(slAvailable, e);
    slSelection.erase(slSelection.begin() + *r);
  }
  UpdateFixedItems();
  RebuildAvailable();
  RebuildSelection();
  const int first = rows.front();
  const int focus = first < int(slSelection.size()) ? first : int(slSelection.size()) - 1;
  SelectRows(tvSelection, focus, focus + 1, focus);
  Changed(dscColumns);
}

// Position refers to the list before anything is taken out and means "in front of this row".
// Selected rows that lie apart are gathered into one block there.
void TdlgBrowseSetup::MoveSelectionToSelection(int Position) {
  std::vector<int> rows = SelectedRows(tvSelection);
  if (rows.empty()) return;
  int pos = std::clamp(Position, 0, int(slSelection.size()));
  // The focused entry is remembered by its column, since its row number changes with the move.
  TVekGridColumn* focused = nullptr;
  if (int f = tvSelection->currentIndex().row(); f >= 0 && f < int(slSelection.size()))
    focused = slSelection[f].Column;
  std::vector<TColumnEntry> taken;
  // For A B C D E with B and C selected and Position 4, taking C lowers pos to 3 and taking B
  // lowers it to 2. The block goes into A D E at 2, which gives A D B C E.
  for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
    taken.insert(taken.begin(), slSelection[*r]);
    slSelection.erase(slSelection.begin() + *r);
    // a row taken from before the place moves the place back; the row at the place itself does not,
    // so a drop onto the selection leaves it where it is
    if (*r < pos) pos = std::max(0, pos - 1);
  }
  slSelection.insert(slSelection.begin() + pos, taken.begin(), taken.end());
  // Moved entries keep their marks, so a movable one placed inside the fixed run ends the run at
  // that place.
  UpdateFixedItems();
  RebuildSelection();
  int focus = pos;
  for (size_t i = 0; i < slSelection.size(); ++i)
    if (slSelection[i].Column == focused) focus = int(i);
  SelectRows(tvSelection, pos, pos + int(taken.size()), focus);
  Changed(dscColumns);
}

// Toggles the fixed mark of a row while keeping the fixed rows together at the top. At the edge of
// the run only the mark changes; elsewhere the row has to move as well.
void TdlgBrowseSetup::FixClick(int Row) {
  if (!fBrowser || !fBrowser->FixColumns || Row < 0 || Row >= int(slSelection.size())) return;
  // The first movable row: the run simply grows over it.
  if (Row == fFixedNo) {
    slSelection[Row].Text[0] = '+';
    ++fFixedNo;
  } else if (Row == fFixedNo - 1) {
    // The last fixed row: the run shrinks by one and nothing has to move.
    slSelection[Row].Text[0] = ' ';
    --fFixedNo;
  } else {
    // With two fixed rows, a click on row 4 marks it '+' and moves it to row 2, and the run grows
    // to three. With three fixed rows, a click on row 0 clears its mark and moves it behind the
    // other two.
    slSelection[Row].Text[0] = slSelection[Row].Text[0] == '+' ? ' ' : '+';
    // joins the row to the boundary of the fixed run
    if (!tvSelection->selectionModel()->isRowSelected(Row, QModelIndex()))
      SelectRows(tvSelection, Row, Row + 1, Row);
    // fFixedNo still has its old value here and serves as the target place; UpdateFixedItems
    // recounts it after the move. If the clicked row is part of a larger selection, the whole
    // selection moves.
    MoveSelectionToSelection(fFixedNo);
    return;
  }
  // Rebuilding the model drops the selection, so the rows are noted first and selected again
  // afterwards.
  std::vector<int> rows = SelectedRows(tvSelection);
  RebuildSelection();
  for (int r : rows)
    tvSelection->selectionModel()->select(fSelectionModel->index(r, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
  tvSelection->selectionModel()->setCurrentIndex(fSelectionModel->index(Row, 0), QItemSelectionModel::NoUpdate);
  Changed(dscColumns);
}

void TdlgBrowseSetup::SelectClick() {
  // New columns go right behind the last selected row: with row 2 as the last one, they are
  // inserted at 3.
  int last = FinalSelected(tvSelection);
  MoveAvailableToSelection(last >= int(slSelection.size()) ? int(slSelection.size()) : last + 1);
}

void TdlgBrowseSetup::SelectAllClick() {
  tvAvailable->selectAll();
  SelectClick();
}

void TdlgBrowseSetup::RemoveClick() { MoveSelectionToAvailable(); }

void TdlgBrowseSetup::RemoveAllClick() {
  tvSelection->selectAll();
  MoveSelectionToAvailable();
}

// At row 0 this asks for -1, which the move clamps to 0, so a scattered selection that starts at
// the top is still drawn together.
void TdlgBrowseSetup::UpClick() { MoveSelectionToSelection(FirstSelected(tvSelection) - 1); }
// The place counts the list before removal, so stepping over the next row takes 2. For row 1 of A
// B C D the place is 3, which gives A C B D.
void TdlgBrowseSetup::DownClick() { MoveSelectionToSelection(FinalSelected(tvSelection) + 2); }
void TdlgBrowseSetup::TopClick() { MoveSelectionToSelection(0); }
void TdlgBrowseSetup::BottomClick() { MoveSelectionToSelection(int(slSelection.size())); }

// Works out the initial layout from the field list of the browse context and changes only the two
// lists passed in. Columns not named there go to Available, and none of the selected ones is
// fixed.
void TdlgBrowseSetup::GetDefaultColumns(std::vector<TColumnEntry>& Available, std::vector<TColumnEntry>& Selected) {
  Available.clear();
  Selected.clear();
  if (!fBrowser) return;
  TVekGridColumns& cols = fBrowser->Grid->VekColumns();
  std::vector<TVekGridColumn*> left;
  for (int i = 0; i < cols.Count(); ++i)
    left.push_back(cols[i]);
  IVekBrowseContext* ctx = fBrowser->GetBrowseContext().get();
  TVekTable* table = ctx ? ctx->GetTable() : nullptr;
  TStrings* fields = ctx ? ctx->GetFields() : nullptr;
  for (int i = 0; fields && i < fields->Count(); ++i) {
    std::string name = Trim(fields->Get(i));
    TVekGridColumn* g = cols.Find(name);
    // A field may be a lookup key that has no grid column of its own; the column of its target
    // field is then taken instead.
    if (!g && table)
      if (TVekColumn* c = table->Columns()->Find(name); c && c->IsLookupKey() && c->TargetField())
        g = cols.Find(c->TargetField()->Name());
    // Only columns still in left are taken, so a field that is listed twice, or that leads to the
    // same column as another, is used once.
    auto at = std::find(left.begin(), left.end(), g);
    if (!g || at == left.end()) continue;
    Selected.push_back({" " + ColumnCaption(g), g});
    left.erase(at);
  }
  for (TVekGridColumn* c : left)
    InsertSorted(Available, {ColumnCaption(c), c});
}

void TdlgBrowseSetup::ResetExecute() {
  GetDefaultColumns(slAvailable, slSelection);
  // The default entries all carry the movable mark, so the length of the fixed run has to go back
  // to 0 with them.
  fFixedNo = 0;
  RebuildAvailable();
  RebuildSelection();
  Changed(dscColumns);
}

// The available list is sorted by caption, so rows cannot be rearranged within it; the selection
// takes rows from both lists.
bool TdlgBrowseSetup::AcceptsDrop(TColumnsTree* List, QObject* Source) const {
  if (List == tvAvailable) return Source == tvSelection;
  return List == tvSelection && (Source == tvAvailable || Source == tvSelection);
}

// The row counts only for drops on the selection. Columns going back to the available list find
// their place by caption.
void TdlgBrowseSetup::DropOn(TColumnsTree* List, QObject* Source, int Row) {
  if (List == tvSelection && Source == tvAvailable)
    MoveAvailableToSelection(Row);
  else if (List == tvSelection && Source == tvSelection)
    MoveSelectionToSelection(Row);
  else if (List == tvAvailable && Source == tvSelection)
    MoveSelectionToAvailable();
}

// Returning true keeps the key from the tree, which would otherwise move its current row on
// Ctrl+Up or Ctrl+Down. These keys are consumed even when the matching button is disabled.
bool TdlgBrowseSetup::eventFilter(QObject* Watched, QEvent* e) {
  if (Watched == tvSelection && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Delete && k->modifiers() == Qt::NoModifier) {
      RemoveClick();
      return true;
    }
    if ((k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) && k->modifiers() == Qt::ControlModifier) {
      if (k->key() == Qt::Key_Up && btUp->isEnabled()) UpClick();
      if (k->key() == Qt::Key_Down && btDown->isEnabled()) DownClick();
      return true;
    }
  }
  return TdlgDisplaySetup::eventFilter(Watched, e);
}

// ---- context menu

TVekActionItem* TdlgBrowseSetup::ContextMenuItem(int Index) const {
  // The range test lets callers pass the row of an invalid index, which is -1, and get null back.
  return Index >= 0 && Index < int(fContextMenu.size()) ? fContextMenu[Index] : nullptr;
}

void TdlgBrowseSetup::SetupContextMenu() {
  fContextMenu.clear();
  fDefaultAction = nullptr;
  fDesignDefault = nullptr;
  // The page is taken out once and not put back by a later setup, so fContextPageRemoved guards
  // the other uses of it. Past the next check, fBrowser is known to be set.
  if (!fContextPageRemoved && (!fBrowser || !fBrowser->DefaultActionCustomizable())) {
    Client->removeTab(Client->indexOf(ContextMenu));
    fContextPageRemoved = true;
  }
  if (fContextPageRemoved) return;
  // Each menu entry carries a pointer to its action as data, and SpecificStore uses the same link
  // in the other direction.
  if (QAction* d = fBrowser->GetDefaultAction())
    fDefaultAction = static_cast<TVekCustomAction*>(d->data().value<void*>());
  IVekBrowseContext* ctx = fBrowser->GetBrowseContext().get();
  TVekActionItems* items = ctx ? ctx->GetItems() : nullptr;
  // Items without an action are separators and are kept only behind an action, so hidden actions
  // leave no leading or doubled ones. Separator, hidden item, separator, B, separator first
  // becomes B, separator, and the trailing one is removed after the loop.
  for (int i = 0; items && i < items->Count(); ++i) {
    TVekActionItem* it = items->Items(i);
    if (TVekCustomAction* a = it->Action()) {
      // Brings the action's state up to date before its visibility is tested.
      a->Update();
      if (a->Visible() && fBrowser->CtxActionShown(a)) {
        fContextMenu.push_back(it);
        if (it->Options().Contains(aoDefault)) fDesignDefault = a;
      }
    } else if (!fContextMenu.empty() && ContextMenuItem(int(fContextMenu.size()) - 1)->Action())
      fContextMenu.push_back(it);
  }
  if (!fContextMenu.empty() && !ContextMenuItem(int(fContextMenu.size()) - 1)->Action()) fContextMenu.pop_back();
  // With no item to choose from the page has no use and is removed, just as for a browser without
  // a customizable default.
  if (fContextMenu.empty()) {
    Client->removeTab(Client->indexOf(ContextMenu));
    fContextPageRemoved = true;
    return;
  }
  RebuildMenu();
}

void TdlgBrowseSetup::RebuildMenu() {
  // Clearing the model loses the current row, so it is noted first and restored at the end.
  // fContextMenu does not change in between, which keeps the number valid.
  int current = tvMenu->currentIndex().row();
  fMenuModel->removeRows(0, fMenuModel->rowCount());
  for (size_t i = 0; i < fContextMenu.size(); ++i) {
    TVekCustomAction* a = ContextMenuItem(int(i))->Action();
    auto* item = new QStandardItem;
    item->setEditable(false);
    if (!a) {
      item->setText(QString::fromUtf8(SeparatorText(SeparatorDashes)));
      item->setData(true, MenuSeparatorRole);
    } else {
      // Takes out the accelerator signs, since the list would show them as plain text: "&Open"
      // becomes "Open".
      item->setText(QString::fromUtf8(StringReplace(a->Caption(), "&", "", rfReplaceAll)));
      const bool image = a->ImageIndex() >= 0 && !ContextMenuItem(int(i))->Options().Contains(aoNoImage) &&
                         !a->icon().isNull();
      // Actions without a usable image get the placeholder mark, so the captions stay aligned.
      item->setIcon(image ? a->icon() : MarkImage(2));
      item->setData(a == fDefaultAction, MenuDefaultRole);
    }
    fMenuModel->appendRow(item);
  }
  if (current >= 0 && current < fMenuModel->rowCount()) tvMenu->setCurrentIndex(fMenuModel->index(current, 0));
}

// Accepts null for "no default item". Choosing the current default again returns early and does
// not count as a change.
void TdlgBrowseSetup::ChooseDefault(TVekCustomAction* Action) {
  if (Action == fDefaultAction) return;
  fDefaultAction = Action;
  RebuildMenu();
  Changed(dscContextMenu);
}

void TdlgBrowseSetup::SetAsDefaultClick() {
  TVekActionItem* it = ContextMenuItem(tvMenu->currentIndex().row());
  // A separator or an empty selection yields no action and is ignored.
  if (it && it->Action()) ChooseDefault(it->Action());
}

void TdlgBrowseSetup::NoDefaultClick() { ChooseDefault(nullptr); }

// fDesignDefault is null when no shown item has the aoDefault option, and the reset then means no
// default.
void TdlgBrowseSetup::ResetDefaultClick() { ChooseDefault(fDesignDefault); }

// ---- pages, actions, store

bool TdlgBrowseSetup::ClientChanging(int From) {
  QWidget* page = Client->widget(From);
  // An empty selection may not be left, as there would be no column to show. If there are no
  // available columns either, the user could not fix it and is let through.
  if (page == Columns && slSelection.empty() && !slAvailable.empty()) {
    const size_t br = fEmptyFieldsList.find('\n');
    MessageDlg(this, fEmptyFieldsList.substr(0, br), mtWarning, {mrClose}, 0, 0, nullptr,
               br == std::string::npos ? std::string() : fEmptyFieldsList.substr(br + 1));
    return false;
  }
  // The browser itself can object to leaving a page. Yes applies the pending settings and goes on;
  // any other answer keeps the page.
  if (fBrowser && page && !fBrowser->CanSwitchFromSheet(SheetControl(page))) {
    const std::string& text = fBrowser->fCantSwitchSheet;
    const size_t br = text.find('\n');
    // In this text the part before the line break is the detail and the part after it the message,
    // the reverse of the split above.
    const std::string detail = text.substr(0, br);
    const std::string message = br == std::string::npos ? text : text.substr(br + 1);
    if (MessageDlg(this, message, mtConfirmation, {mrYes, mrNo}, 0, mrYes, nullptr, detail) != mrYes) return false;
    ApplyClick();
  }
  return true;
}

void TdlgBrowseSetup::ActionListUpdate() {
  const int count = int(slSelection.size());
  const int nSel = int(SelectedRows(tvSelection).size());
  const int first = FirstSelected(tvSelection), last = FinalSelected(tvSelection);
  btSelect->setEnabled(FirstSelected(tvAvailable) >= 0);
  btSelectAll->setEnabled(!slAvailable.empty());
  const bool remove = nSel > 0;
  btRemove->setEnabled(remove);
  btRemoveAll->setEnabled(count > 0);
  // A selection that starts at row 0 can still move up if it has gaps. Rows 0 and 2 give last 2
  // and nSel 2, so the buttons are on; rows 0 and 1 give last 1 and they are off.
  const bool up = remove && (first > 0 || (first == 0 && last >= nSel));
  // The same test for the lower end. With 5 rows, selecting 2 and 4 gives 4 - 2 >= 2 and Down is
  // on; selecting 3 and 4 gives 2 >= 3, which fails.
  const bool down = remove && (last < count - 1 || (last == count - 1 && last - nSel >= first));
  btUp->setEnabled(up);
  btTop->setEnabled(up);
  btDown->setEnabled(down);
  btBottom->setEnabled(down);
  TVekActionItem* menu = ContextMenuItem(tvMenu->currentIndex().row());
  btNoDefault->setEnabled(!fContextPageRemoved && fDefaultAction);
  btSetDefault->setEnabled(menu && menu->Action() && menu->Action() != fDefaultAction);
  btResetDefault->setEnabled(fDesignDefault != fDefaultAction);
  // Edits in the style frame are counted there and not in fChangeNo, so both counters have to be
  // checked.
  const bool changed = fChangeNo > 0 || StyleFrame->fChanges > 0;
  btApply->setEnabled(count > 0 && changed);
  // A template can be saved only when no change is waiting to be applied.
  btSaveTemplate->setEnabled(!changed);
  btOk->setEnabled(count > 0);
}

void TdlgBrowseSetup::UpdateActions() {
  TdlgDisplaySetup::UpdateActions();
  ActionListUpdate();
}

void TdlgBrowseSetup::SpecificStore() {
  if (!fBrowser) return;
  SaveStyles(fBrowser->Grid);
  // The order of the names is the new column order, and the first fFixedNo of them are the fixed
  // columns; UpdateFixedItems keeps the list in that shape.
  TStringList fields;
  for (const TColumnEntry& e : slSelection)
    fields.Add(e.Column->Mapping());
  fBrowser->SetupColumns(&fields, fFixedNo);
  // Finds the menu entry whose data points to the chosen action. It stays null when no default was
  // chosen or no entry matches.
  QAction* entry = nullptr;
  if (fDefaultAction)
    for (QAction* a : fBrowser->ContentMenu->actions())
      if (a->data().value<void*>() == fDefaultAction) entry = a;
  // When the page was removed, the user had no say in the default, so the browser keeps the one it
  // has.
  if (!fContextPageRemoved) fBrowser->SetDefaultAction(entry);
}
