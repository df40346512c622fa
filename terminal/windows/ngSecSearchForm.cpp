/*
 * Shows the securities found by a pattern search beside the boards of the focused one. A search
 * answer fills fSecs, and fSecOrder maps displayed rows to it; a focus change asks the host for
 * boards, whose answer fills fBoards and fBoardData. Answers are checked against the expected
 * search id or the security last asked for, and others are refused. While it lives, the dialog
 * replaces handlers of some main-window actions so that they act on its focused security and
 * board; the destructor puts the saved handlers back.
 */
#include "terminal/windows/ngSecSearchForm.h"

#include <algorithm>
#include <cmath>

#include <QAbstractTableModel>
#include <QApplication>
#include <QDateTime>
#include <QDrag>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>

#include "grid/action/VekAction.Display.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Screens.h"
#include "support/locale/Translate.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/windows/wdAnimationModule.h"

namespace {

// Becomes null by itself when the dialog is destroyed; closeEvent clears it earlier, because a
// closed dialog is deleted only later.
QPointer<TdlgSecSearch> gDialog;

std::string Tr(const char* Key, const char* Default) {
  return Translator().Translate("SecSearch", Key, Default);
}

// Null and empty values become an empty text, so cells and sort keys need no check of their own.
std::string Text(const Variant& v) {
  return v.IsNull() || v.IsEmpty() ? std::string() : v.AsString();
}

// Any non-zero number is true. A text that does not convert counts only when it is exactly "1" or
// "true".
bool Flag(const Variant& v) {
  if (v.IsNull() || v.IsEmpty())
    return false;
  try {
    return v.AsInteger() != 0;
  } catch (const Exception&) {
    return v.AsString() == "1" || v.AsString() == "true";
  }
}

// A value that is missing or does not convert gives 0, so one bad cell does not break a whole
// answer.
int Int(const Variant& v) {
  if (v.IsNull() || v.IsEmpty())
    return 0;
  try {
    return int(v.AsInteger());
  } catch (const Exception&) {
    return 0;
  }
}

TDateTime Date(const Variant& v) {
  if (v.IsNull() || v.IsEmpty())
    return 0;
  try {
    return v.AsDouble();
  } catch (const Exception&) {
    return 0;
  }
}

// Our two pictures of the traded flag: a filled green disc, a hollow grey ring.
QPixmap TradedImage(bool Traded) {
  QPixmap p(16, 16);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  if (Traded) {
    g.setPen(QColor(0, 110, 0));
    g.setBrush(QColor(40, 180, 40));
    g.drawEllipse(QRectF(3, 3, 10, 10));
  } else {
    g.setPen(QPen(QColor(150, 150, 150), 2));
    g.setBrush(Qt::NoBrush);
    g.drawEllipse(QRectF(4, 4, 8, 8));
  }
  return p;
}

// Upper-cased code points of a text.
std::u32string Upper(const QString& s) {
  // Whole code points keep a surrogate pair together when IncrementalKey cuts both texts to a
  // common length.
  return s.toUpper().toStdU32String();
}

} // namespace

// The lists' model: the dialog answers for each cell.
class TSecSearchModel : public QAbstractTableModel {
public:
  using TData = std::function<QVariant(int Row, int Column, int Role)>;
  TSecSearchModel(QObject* Parent, std::vector<QString> Headers, std::function<int()> Rows, TData Data)
      : QAbstractTableModel(Parent), fHeaders(std::move(Headers)), fRows(std::move(Rows)), fData(std::move(Data)) {}
  // The lists are flat: a valid parent is a row, and rows have no children.
  int rowCount(const QModelIndex& p) const override { return p.isValid() ? 0 : fRows(); }
  int columnCount(const QModelIndex& p) const override { return p.isValid() ? 0 : int(fHeaders.size()); }
  QVariant data(const QModelIndex& i, int Role) const override {
    return i.isValid() ? fData(i.row(), i.column(), Role) : QVariant();
  }
  QVariant headerData(int Section, Qt::Orientation o, int Role) const override {
    if (o == Qt::Horizontal && Role == Qt::DisplayRole && Section < int(fHeaders.size()))
      return fHeaders[size_t(Section)];
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex& i) const override {
    return i.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
  }
  // The rows live in the dialog's vectors, so the views learn of a change only through this call.
  // A reset also drops the current row, which callers must set again if it should stay.
  void Reset() {
    beginResetModel();
    endResetModel();
  }

private:
  std::vector<QString> fHeaders;
  std::function<int()> fRows;
  TData fData;
};

TSecSearchList::TSecSearchList(TdlgSecSearch* Dialog, QWidget* Parent) : QTreeView(Parent), fDialog(Dialog) {
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAllColumnsShowFocus(true);
  setItemsExpandable(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

int TSecSearchList::Focused() const {
  return currentIndex().isValid() ? currentIndex().row() : -1;
}

void TSecSearchList::paintEvent(QPaintEvent* e) {
  QTreeView::paintEvent(e);
  // Runs after the base has drawn the rows, so the animation and the "nothing found" text lie on
  // top of them.
  fDialog->TreesAfterPaint(this, true);
}

void TSecSearchList::keyPressEvent(QKeyEvent* e) {
  // Printable keys without Ctrl or Alt go to the dialog's own search instead of the view's
  // built-in one. Arrows and other keys without printable text still reach the view.
  if (this == fDialog->vtSecs && !e->text().isEmpty() && e->text()[0].isPrint() &&
      !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    fDialog->IncrementalKey(e->text(), QDateTime::currentMSecsSinceEpoch());
    return;
  }
  QTreeView::keyPressEvent(e);
}

void TSecSearchList::mousePressEvent(QMouseEvent* e) {
  // a right click selects too
  if (e->button() == Qt::RightButton) {
    QModelIndex i = indexAt(e->position().toPoint());
    if (i.isValid())
      setCurrentIndex(i);
  }
  QTreeView::mousePressEvent(e);
}

void TSecSearchList::startDrag(Qt::DropActions) {
  // Replaces the view's standard drag, so the data come from the dialog's focused security and
  // board, not from the model.
  if (this == fDialog->vtBoards)
    fDialog->StartBoardsDrag();
}

void TSecSearchList::focusInEvent(QFocusEvent* e) {
  QTreeView::focusInEvent(e);
  // The delegate colours the current row by whether the list has the focus, so a focus change has
  // to repaint the rows.
  viewport()->update();
}

void TSecSearchList::focusOutEvent(QFocusEvent* e) {
  QTreeView::focusOutEvent(e);
  viewport()->update();
}

// Tips are shown here so that one is tied to its cell's rectangle and disappears when the mouse
// leaves it; an empty tip hides the one still open.
bool TSecSearchList::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::ToolTip && this == fDialog->vtSecs) {
    auto* he = static_cast<QHelpEvent*>(e);
    QModelIndex i = indexAt(he->pos());
    QString tip = i.isValid() ? model()->data(i, Qt::ToolTipRole).toString() : QString();
    if (tip.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(he->globalPos(), tip, viewport(), visualRect(i));
    return true;
  }
  return QTreeView::viewportEvent(e);
}

namespace {

// The traded images centred in "Open"; the focused row of the focused list in white, other rows in
// their own colour also when selected.
class TSecSearchDelegate : public QStyledItemDelegate {
public:
  // An ImageColumn of -1 matches no column, which turns the centred picture off.
  TSecSearchDelegate(QTreeView* View, int ImageColumn) : QStyledItemDelegate(View), fView(View), fImageColumn(ImageColumn) {}
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    QStyleOptionViewItem opt(o);
    initStyleOption(&opt, i);
    QVariant fg = i.data(Qt::ForegroundRole);
    QColor text = fg.isValid() ? fg.value<QColor>() : QColor(Qt::black);
    opt.palette.setColor(QPalette::Text, text);
    const bool focusedRow = fView->hasFocus() && fView->currentIndex().row() == i.row();
    // Styles draw selected text in HighlightedText, so that colour is set too; otherwise a
    // selected row in a list without focus would lose its own colour.
    opt.palette.setColor(QPalette::HighlightedText, focusedRow ? QColor(Qt::white) : text);
    // Clearing the selected state keeps the style from painting its highlight, and the light grey
    // background marks the row instead.
    if (!focusedRow && (opt.state & QStyle::State_Selected)) {
      opt.state &= ~QStyle::State_Selected;
      opt.backgroundBrush = QColor(225, 225, 225);
    }
    QPixmap image;
    // Icon and text are taken from the option so that the style draws only the background; the
    // picture is then drawn in the middle of the cell.
    if (i.column() == fImageColumn) {
      image = i.data(Qt::DecorationRole).value<QPixmap>();
      opt.icon = QIcon();
      opt.features &= ~QStyleOptionViewItem::HasDecoration;
      opt.text.clear();
    }
    QStyle* s = fView->style();
    s->drawControl(QStyle::CE_ItemViewItem, &opt, p, fView);
    if (!image.isNull())
      p->drawPixmap(opt.rect.left() + (opt.rect.width() - image.width()) / 2,
                    opt.rect.top() + (opt.rect.height() - image.height()) / 2, image);
  }

private:
  QTreeView* fView;
  int fImageColumn;
};

void AddUrgencyParam(IVekContext* Context) {
  if (TVekParams* p = Context ? Context->GetParams() : nullptr)
    p->Put("%URGENT%", true)->SetVisible(false);
}

} // namespace

// Puts the dialog beside a toolbar docked left or right, and below it in the other cases, floating
// included. Along the toolbar the position is shifted into the work area W; across it the dialog
// flips to the other side when it does not fit.
TPoint SecSearchPlacement(TSecFinderDock Dock, TPoint P0, TPoint P, QSize Toolbar, QSize Dialog, const TRect& W) {
  int x, y;
  if (Dock == sfdLeft || Dock == sfdRight) {
    // With W from 0,0 to 1920,1040 and a dialog of 886 by 198, a toolbar 30 wide at x 1890 gives x
    // = 1920, which does not fit, so x becomes 1890 - 886 = 1004. A P.Y of 900 would end at 1098,
    // so y becomes 1040 - 198 = 842.
    x = P0.X + Toolbar.width();
    y = P.Y;
    if (y < W.Top)
      y = W.Top;
    else if (y + Dialog.height() > W.Bottom)
      y = W.Bottom - Dialog.height();
    if (x < W.Left || x + Dialog.width() > W.Right)
      x = P0.X - Dialog.width();
  } else {
    // In the same work area a toolbar 30 high at y 1010 gives y = 1040; the dialog would end below
    // the area, so it goes above the toolbar, at 1010 - 198 = 812.
    y = P0.Y + Toolbar.height();
    x = P.X;
    if (x < W.Left)
      x = W.Left;
    else if (x + Dialog.width() > W.Right)
      x = W.Right - Dialog.width();
    if (y < W.Top || y + Dialog.height() > W.Bottom)
      y = P0.Y - Dialog.height();
  }
  return {x, y};
}

TdlgSecSearch::TdlgSecSearch(QWidget* Owner, ISecSearchHost* Host) : TdlgBase(Owner, Owner), fHost(Host) {
  AddClassName("TdlgSecSearch");
  setObjectName("dlgSecSearch");
  // Closing frees the dialog, so it must be created with new, and nobody may keep a plain pointer
  // to it past the close.
  setAttribute(Qt::WA_DeleteOnClose);
  SetBorderStyle(bsNone);
  SetPosition(poDefault);
  KeyPreview = true;
  // The caption is a format: PlaceAtFinder copies it, and the group box title gets the count in
  // place of %d.
  SetCaption(Tr("Caption", "Securities pattern search: found %d"));
  resize(886, 198);
  // Index 0 is the traded picture and 1 the other; SecData picks by the same rule.
  fTradedImages[0] = TradedImage(true);
  fTradedImages[1] = TradedImage(false);

  auto* pn = new QFrame(this);
  pn->setObjectName("pn");
  pn->setFrameShape(QFrame::Panel);
  pn->setFrameShadow(QFrame::Raised);
  pn->setLineWidth(2);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(pn);
  auto* pnLayout = new QHBoxLayout(pn);
  pnLayout->setContentsMargins(2, 2, 2, 2);
  gbSecSearch = new QGroupBox(pn);
  gbSecSearch->setObjectName("gbSecSearch");
  pnLayout->addWidget(gbSecSearch);
  auto* gb = new QHBoxLayout(gbSecSearch);
  gb->setContentsMargins(4, 4, 4, 4);

  // Builds the translation key from list and column, for example
  // "vtSecs.Header.Columns.Name.Text".
  auto header = [](const char* List, const char* Column, const char* Default) {
    return QString::fromStdString(
        Tr((std::string(List) + ".Header.Columns." + Column + ".Text").c_str(), Default));
  };
  vtSecs = new TSecSearchList(this, gbSecSearch);
  vtSecs->setObjectName("vtSecs");
  // The list owns its model, while the callbacks read the dialog's vectors; the list must
  // therefore go before those vectors do.
  fSecsModel = new TSecSearchModel(
      vtSecs,
      {header("vtSecs", "Name", "Name"), header("vtSecs", "SecCode", "Security Code"),
       header("vtSecs", "Title", "Full Title"), header("vtSecs", "Open", "Open")},
      [this] { return int(fSecOrder.size()); }, [this](int r, int c, int role) { return SecData(r, c, role); });
  vtSecs->setModel(fSecsModel);
  vtSecs->setItemDelegate(new TSecSearchDelegate(vtSecs, 3));
  vtSecs->header()->setSectionsMovable(true);
  vtSecs->header()->setSectionsClickable(true);
  vtSecs->header()->setSortIndicatorShown(true);
  vtSecs->header()->setSortIndicator(fSortColumn, Qt::DescendingOrder);
  vtSecs->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  vtSecs->header()->resizeSection(0, 85);
  vtSecs->header()->resizeSection(1, 100);
  vtSecs->header()->resizeSection(2, 206);
  vtSecs->header()->resizeSection(3, 50);
  // room for every column beside the boards
  vtSecs->setMinimumWidth(85 + 100 + 206 + 50 + 2 * vtSecs->frameWidth() + 2);
  vtSecs->header()->setStretchLastSection(false);
  QObject::connect(vtSecs->header(), &QHeaderView::sectionClicked, this, [this](int c) { SecsHeaderClick(c); });
  // The selection model comes into being with setModel, so this connection has to follow it.
  QObject::connect(vtSecs->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                   [this] { SecFocusChanged(); });
  gb->addWidget(vtSecs, 0);

  vtBoards = new TSecSearchList(this, gbSecSearch);
  vtBoards->setObjectName("vtBoards");
  fBoardsModel = new TSecSearchModel(
      vtBoards,
      {header("vtBoards", "BoardName", "Board Name"), header("vtBoards", "From", "From"),
       header("vtBoards", "Till", "Till")},
      [this] { return int(fBoards.size()); }, [this](int r, int c, int role) { return BoardData(r, c, role); });
  vtBoards->setModel(fBoardsModel);
  vtBoards->setItemDelegate(new TSecSearchDelegate(vtBoards, -1));
  vtBoards->header()->setStretchLastSection(false);
  vtBoards->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  vtBoards->header()->resizeSection(1, 70);
  vtBoards->header()->resizeSection(2, 70);
  vtBoards->setDragEnabled(true);
  vtBoards->setContextMenuPolicy(Qt::CustomContextMenu);
  // Only the boards list stretches, so extra width goes to the board names.
  gb->addWidget(vtBoards, 1);

  Toolbar = new QToolBar(gbSecSearch);
  Toolbar->setObjectName("Toolbar");
  Toolbar->setOrientation(Qt::Vertical);
  Toolbar->setFloatable(false);
  Toolbar->setMovable(false);
  Toolbar->setIconSize(QSize(16, 16));
  Toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  gb->addWidget(Toolbar);
  ActionsMenu = new QMenu(this);
  ActionsMenu->setObjectName("ActionsMenu");
  QObject::connect(vtBoards, &QWidget::customContextMenuRequested, this,
                   [this](const QPoint& p) { ActionsMenu->popup(vtBoards->viewport()->mapToGlobal(p)); });

  BoardSecs = new TVekCustomAction(this);
  BoardSecs->SetName("BoardSecs");
  BoardSecs->setProperty("Category", "Tables");
  BoardSecs->SetCaption(Tr("BoardSecs.Caption", "Securities at Board"));
  BoardSecs->SetHint(Tr("BoardSecs.Hint", "Securities at Board"));
  BoardSecs->SetImageIndex(51);
  BoardSecs->OnExecute = [this](QObject*) { BoardSecsExecute(); };
  BoardSecs->OnUpdate = [this](QObject* s) { ActionsUpdate(s); };

  // Resets both models, so it can run only after they exist.
  Init();
  // Without the spin images both pointers stay null, and TreesAfterPaint then leaves the animation
  // out.
  if (DefaultSpinImages) {
    fSecsSpin.reset(AnimationManager().GetAnimationItem(vtSecs->viewport()));
    fBoardsSpin.reset(AnimationManager().GetAnimationItem(vtBoards->viewport()));
  }

  // the main window's window actions follow this dialog's focused board while it lives
  for (const char* name : {"Chart", "SecTrades", "Quotes", "HistByPeriod"}) {
    TVekContextAction* a = fHost ? fHost->MainAction(name) : nullptr;
    if (!a)
      continue;
    // The old handlers are stored before they are replaced, not called from the new ones; an
    // action the host does not have is skipped.
    fHooked.push_back({a, a->OnPrepare, a->OnUpdate});
    a->OnPrepare = [this](QObject* s, IVekContext* c) { ActionsPrepare(s, c); };
    a->OnUpdate = [this](QObject* s) { ActionsUpdate(s); };
    // Toolbar and context menu share the same action objects, so one update enables or disables
    // both entries.
    Toolbar->addAction(a);
    ActionsMenu->addAction(a);
  }
  Toolbar->addSeparator();
  Toolbar->addAction(BoardSecs);
  // Registers the dialog itself, which is why SecSearchDialog does not keep the result of new.
  gDialog = this;
}

TdlgSecSearch::~TdlgSecSearch() {
  // After a close another dialog may have registered already; its entry must stay.
  if (gDialog == this)
    gDialog = nullptr;
  for (THooked& h : fHooked)
    if (h.Action) {
      h.Action->OnPrepare = h.Prepare;
      h.Action->OnUpdate = h.Update;
    }
  // freeing stops without repainting a list that goes too
  if (fSecsSpin)
    fSecsSpin->StopSpinning(true);
  if (fBoardsSpin)
    fBoardsSpin->StopSpinning(true);
  // the lists read the rows, which go before the base frees its children
  delete vtSecs;
  delete vtBoards;
  vtSecs = vtBoards = nullptr;
}

// Returns the open dialog if there is one and then ignores Owner and Host. Without one the result
// is null unless Create is set.
TdlgSecSearch* SecSearchDialog(QWidget* Owner, bool Create, ISecSearchHost* Host) {
  if (!gDialog && Create)
    new TdlgSecSearch(Owner, Host);
  return gDialog.data();
}

// Empties both lists. The securities count as not loaded, which makes their animation run until an
// answer arrives; the boards count as loaded, since nothing has been asked for yet.
void TdlgSecSearch::Init() {
  fNoSecsFound = false;
  fSecsLoaded = false;
  fBoardsLoaded = true;
  fSecs.clear();
  fSecOrder.clear();
  fBoards.clear();
  fBoardData.clear();
  fSecsModel->Reset();
  fBoardsModel->Reset();
}

IVornaMarketsTree* TdlgSecSearch::Tree() const {
  return fHost ? fHost->MarketsTree() : nullptr;
}

// Takes a search answer only if its id is the expected one, so a slow answer to an earlier search
// cannot overwrite a newer one. Returns whether the rows were taken.
bool TdlgSecSearch::SetSecuritiesdList(TSearchRows Rows, int SearchId) {
  if (SearchId != fExpectedSID)
    return false;
  Init();
  fSecs = std::move(Rows);
  // Cells 0 to 3 are read without a bounds check when rows are sorted and displayed, so short rows
  // are padded with empty values.
  for (TSearchPacket& p : fSecs)
    p.resize(std::max<size_t>(p.size(), 4));
  fNoSecsFound = fSecs.empty();
  // fSecOrder starts as 0, 1, 2 and so on, in the answer's order; sorting moves these numbers and
  // leaves fSecs in place.
  fSecOrder.resize(fSecs.size());
  for (size_t i = 0; i < fSecs.size(); ++i)
    fSecOrder[i] = int(i);
  SortSecs();
  fSecsModel->Reset();
  fSecsLoaded = true;
  // With the default caption and three rows the title reads "Securities pattern search: found 3".
  gbSecSearch->setTitle(QString::fromStdString(Format(fCaptionFormat, {int(fSecs.size())})));
  vtSecs->viewport()->update();
  return true;
}

bool TdlgSecSearch::SetBoardList(TSearchRows Rows, const std::string& SecCode) {
  // a late answer for a security no longer focused must not fill its list
  if (fAskedSec.empty() || SecCode != fAskedSec)
    return false;
  fBoards.clear();
  fBoardData.clear();
  IVornaMarketsTree* tree = Tree();
  for (TSearchPacket& p : Rows) {
    // Six cells are read below, so a short row is padded first.
    p.resize(std::max<size_t>(p.size(), 6));
    TMarketEntity* board = tree ? tree->BoardById(Int(p[0]), Text(p[1])) : nullptr;
    // A board the markets tree does not know is left out of both vectors. They are always filled
    // together, so one row index fits either; without a tree the list ends up empty but loaded.
    if (!board)
      continue;
    fBoardData.push_back({board, Int(p[0]), Int(p[2]), Flag(p[3]), Date(p[4]), Date(p[5])});
    fBoards.push_back(std::move(p));
  }
  fBoardsModel->Reset();
  fBoardsLoaded = true;
  vtBoards->viewport()->update();
  return true;
}

// The sort is stable and starts from the current order, so equal keys keep their places: sorting
// by name and then by "Open" leaves the names ordered within each group. Descending order flips
// the comparison, not the result, and so keeps ties in place as well.
void TdlgSecSearch::SortSecs() {
  const int col = fSortColumn;
  const bool desc = fSortDescending;
  auto key = [&](int i, int c) { return Text(fSecs[size_t(i)][size_t(c)]); };
  std::stable_sort(fSecOrder.begin(), fSecOrder.end(), [&](int a, int b) {
    int r;
    // The flag compares as 1 or 0, so descending order puts traded securities first.
    if (col == 3)
      r = int(Flag(fSecs[size_t(a)][3])) - int(Flag(fSecs[size_t(b)][3]));
    else
      r = key(a, col).compare(key(b, col)); // ordinal
    return desc ? r > 0 : r < 0;
  });
}

// A click on the sorted column reverses the direction; a click on another column keeps the
// direction and changes only the key.
void TdlgSecSearch::SecsHeaderClick(int Column) {
  if (Column < 0 || Column > 3)
    return;
  if (Column == fSortColumn)
    fSortDescending = !fSortDescending;
  fSortColumn = Column;
  // the focused security stays focused
  const int focused = FocusedSec();
  // Remembers the index into fSecs, which sorting does not change, and not the displayed row,
  // which it does.
  const int source = focused >= 0 ? fSecOrder[size_t(focused)] : -1;
  SortSecs();
  vtSecs->header()->setSortIndicator(fSortColumn, fSortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
  // The reset and the restored focus would otherwise reach SecFocusChanged, which empties the
  // boards and asks the host again although the security is the same.
  QSignalBlocker block(vtSecs->selectionModel());
  fSecsModel->Reset();
  if (source >= 0) {
    int row = int(std::find(fSecOrder.begin(), fSecOrder.end(), source) - fSecOrder.begin());
    vtSecs->setCurrentIndex(fSecsModel->index(row, 0));
  }
}

// Keys that follow within IncrementalTimeout extend the search text; the first key, a longer pause
// or a clock that went back starts a new one.
void TdlgSecSearch::IncrementalKey(const QString& Typed, qint64 NowMs) {
  if (fLastKeyMs < 0 || NowMs < fLastKeyMs || NowMs - fLastKeyMs > IncrementalTimeout)
    fSearchText.clear();
  fLastKeyMs = NowMs;
  fSearchText += Typed;
  const std::u32string typed = Upper(fSearchText);
  for (size_t row = 0; row < fSecOrder.size(); ++row) {
    const std::u32string name = Upper(QString::fromStdString(Text(fSecs[size_t(fSecOrder[row])][0])));
    // Only the common length is compared, so typed "ABCD" finds "ABCDE" and also the shorter
    // "ABC". The first match from the top in displayed order gets the focus; without a match it
    // stays where it is.
    const size_t n = std::min(typed.size(), name.size());
    if (typed.compare(0, n, name, 0, n) == 0) {
      FocusSec(int(row));
      return;
    }
  }
}

QVariant TdlgSecSearch::SecData(int Row, int Column, int Role) const {
  if (Row < 0 || Row >= int(fSecOrder.size()))
    return {};
  // The displayed row goes through fSecOrder to reach its data.
  const TSearchPacket& p = fSecs[size_t(fSecOrder[size_t(Row)])];
  const bool traded = Flag(p[3]);
  switch (Role) {
  case Qt::DisplayRole:
    // Column 3 has no text; its state shows as a picture and in the tip.
    return Column < 3 ? QString::fromStdString(Text(p[size_t(Column)])) : QVariant();
  case Qt::DecorationRole:
    return Column == 3 ? QVariant(fTradedImages[traded ? 0 : 1]) : QVariant();
  case Qt::ForegroundRole:
    return QColor(Qt::black);
  case Qt::ToolTipRole: {
    if (Column == 3)
      return QString::fromStdString(traded ? Tr("TradeOn", "Is traded") : Tr("TradeOff", "Is not traded"));
    // the whole text when the column cuts it
    const QString t = QString::fromStdString(Text(p[size_t(Column)]));
    const int right = vtSecs->header()->sectionViewportPosition(Column) + vtSecs->header()->sectionSize(Column);
    return vtSecs->fontMetrics().horizontalAdvance(t) >= right ? t : QString();
  }
  case Qt::TextAlignmentRole:
    return Column == 3 ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
  }
  return {};
}

QVariant TdlgSecSearch::BoardData(int Row, int Column, int Role) const {
  if (Row < 0 || Row >= int(fBoardData.size()))
    return {};
  const TBoardNodeData& d = fBoardData[size_t(Row)];
  // Boards that are no longer current are shown in grey.
  if (Role == Qt::ForegroundRole)
    return d.Current ? QColor(Qt::black) : ToQColor(clGrayText);
  if (Role != Qt::DisplayRole || !d.Board)
    return {};
  switch (Column) {
  case 0:
    return QString::fromStdString(d.Board->Title);
  case 1:
    return QString::fromStdString(FormatDateTime("dd.mm.yy", d.ListedFrom));
  case 2:
    // A current board has no end date to show, so a fixed text takes its place.
    return QString::fromStdString(d.Current ? Tr("UpToDate", "up to date") : FormatDateTime("dd.mm.yy", d.ListedTill));
  }
  return {};
}

// Empties the boards at once, so that those of the previous security never stand beside the new
// one, and then asks for the new list.
void TdlgSecSearch::SecFocusChanged() {
  fBoards.clear();
  fBoardData.clear();
  fBoardsModel->Reset();
  fAskedSec.clear();
  if (const TSearchPacket* p = FocusedSecPacket()) {
    // The code and the loaded flag must be set before the host is called: SetBoardList refuses any
    // other code, and the host may answer within the call. With no security focused the code stays
    // empty and every answer is refused.
    fAskedSec = Text((*p)[1]);
    fBoardsLoaded = false;
    if (fHost)
      fHost->GetSecBoards(fAskedSec);
  }
  // Starts the waiting animation now instead of at the next paint.
  TreesAfterPaint(vtBoards, false);
  vtBoards->viewport()->update();
}

// Brings the animation in line with the loading state and, when called from a paint event, draws
// it and the "nothing found" text over the list.
void TdlgSecSearch::TreesAfterPaint(TSecSearchList* List, bool Painting) {
  const bool secs = List == vtSecs;
  const bool loaded = secs ? (fSecsLoaded || fNoSecsFound) : fBoardsLoaded;
  TOverlayedAnimation* spin = secs ? fSecsSpin.get() : fBoardsSpin.get();
  if (spin) {
    // only a change of state repaints, so a paint never asks for another
    if (loaded) {
      if (spin->Spinning())
        spin->StopSpinning(false);
    } else if (!spin->Spinning()) {
      spin->UpdateSpinningRect();
      spin->StartSpinning(-1);
    }
  }
  // Qt lets a widget be painted only during its paint event, so other callers stop here.
  if (!Painting)
    return;
  TCanvas canvas(List->viewport());
  if (spin) {
    spin->UpdateSpinningRect();
    spin->Paint(canvas, TRect{0, 0, List->viewport()->width(), List->viewport()->height()});
  }
  if (secs && fNoSecsFound) {
    QPainter* p = canvas.Painter();
    const TPoint at = NoSecsTextPos();
    p->setPen(Qt::black);
    p->setFont(List->font());
    p->drawText(at.X, at.Y + List->fontMetrics().ascent(),
                QString::fromStdString(Tr("NoSecsFound", "No template-like securities found.")));
  }
}

// Centres the text across and places it a little above the middle, since two line heights are
// subtracted. A viewport of 441 by 150, a text 200 wide and a line height of 16 give x = 120.5,
// rounded up to 121, and y = (150 - 32) / 2 = 59.
TPoint TdlgSecSearch::NoSecsTextPos() const {
  const QString text = QString::fromStdString(Tr("NoSecsFound", "No template-like securities found."));
  const QFontMetrics fm = vtSecs->fontMetrics();
  const int w = vtSecs->viewport()->width(), h = vtSecs->viewport()->height();
  return {int(std::ceil((w - fm.horizontalAdvance(text)) / 2.0)), int(std::ceil((h - 2 * fm.height()) / 2.0))};
}

int TdlgSecSearch::SecCount() const {
  return int(fSecOrder.size());
}
int TdlgSecSearch::BoardCount() const {
  return int(fBoards.size());
}
std::string TdlgSecSearch::SecText(int Row, int Column) const {
  return SecData(Row, Column, Qt::DisplayRole).toString().toStdString();
}
std::string TdlgSecSearch::BoardText(int Row, int Column) const {
  return BoardData(Row, Column, Qt::DisplayRole).toString().toStdString();
}
bool TdlgSecSearch::SecTraded(int Row) const {
  return Row >= 0 && Row < int(fSecOrder.size()) && Flag(fSecs[size_t(fSecOrder[size_t(Row)])][3]);
}
// A negative row clears the focus, as an index outside the model does.
void TdlgSecSearch::FocusSec(int Row) {
  vtSecs->setCurrentIndex(Row >= 0 ? fSecsModel->index(Row, 0) : QModelIndex());
}
void TdlgSecSearch::FocusBoard(int Row) {
  vtBoards->setCurrentIndex(Row >= 0 ? fBoardsModel->index(Row, 0) : QModelIndex());
}
int TdlgSecSearch::FocusedSec() const {
  return vtSecs->Focused();
}
int TdlgSecSearch::FocusedBoard() const {
  return vtBoards->Focused();
}

// The pointer leads into fSecs and holds only until the next Init or search answer; it is null
// when nothing is focused.
const TSearchPacket* TdlgSecSearch::FocusedSecPacket() const {
  const int r = FocusedSec();
  return r >= 0 && r < int(fSecOrder.size()) ? &fSecs[size_t(fSecOrder[size_t(r)])] : nullptr;
}

// Points into fBoardData, which each change of the focused security clears, so the result must not
// be kept.
const TdlgSecSearch::TBoardNodeData* TdlgSecSearch::FocusedBoardData() const {
  const int r = FocusedBoard();
  return r >= 0 && r < int(fBoardData.size()) ? &fBoardData[size_t(r)] : nullptr;
}

// Disables the action first, so each early return leaves it off. It is enabled only for a focused
// board whose market is in the tree, and for trades, quotes and history only if that market does
// not ignore them.
void TdlgSecSearch::ActionsUpdate(QObject* Sender) {
  auto* a = dynamic_cast<TVekCustomAction*>(Sender);
  if (!a)
    return;
  a->SetEnabled(false);
  const TBoardNodeData* d = FocusedBoardData();
  TMarketEntity* market = d && Tree() ? Tree()->MarketById(d->MarketId) : nullptr;
  if (!market)
    return;
  const std::string name = a->Name();
  if (name == "SecTrades")
    a->SetEnabled(!market->Ignores(iaNoTrades));
  else if (name == "Quotes")
    a->SetEnabled(!market->Ignores(iaNoQuotes));
  else if (name == "HistByPeriod")
    a->SetEnabled(!market->Ignores(iaNoHistory));
  else
    a->SetEnabled(true);
}

void TdlgSecSearch::ActionsPrepare(QObject* Sender, IVekContext* Context) {
  const TSearchPacket* sec = FocusedSecPacket();
  const TBoardNodeData* d = FocusedBoardData();
  TVekParams* params = Context ? Context->GetParams() : nullptr;
  // Without a focused security and board the context stays as it came.
  if (!sec || !d || !d->Board || !params)
    return;
  AddUrgencyParam(Context);
  params->Put("MARKETID", d->MarketId);
  params->Put("SECCODE", Text((*sec)[1]));
  params->Put("BOARDID", d->Board->Name);
  if (dynamic_cast<TVekChartAction*>(Sender)) {
    params->Put("DECIMALS", d->Decimals);
    params->Put("DEFSTEP", fHost ? fHost->DefaultTimeStep() : 0);
    // Changes the parameter only where the action has one, and only for a board that is no longer
    // current.
    if (params->Find("TRADED") && !d->Current)
      params->Put("TRADED", false);
  }
  // the last current board of the same group is the correlated one
  std::string corr = d->Board->Name;
  IVornaMarketsTree* tree = Tree();
  TMarketEntity* board = tree ? tree->BoardById(d->MarketId, d->Board->Name) : nullptr;
  if (TMarketEntity* group = board ? board->Parent : nullptr)
    for (const TBoardNodeData& row : fBoardData)
      if (row.Current && row.Board && row.Board->Parent == group)
        corr = row.Board->Name;
  TVekParam* p = params->Add("CORRBOARD", corr);
  p->SetVisible(false);
  p->SetOptions(TVekParamOptions::FromBits(0));
}

// Borrows the main window's "Secs" action to build a context, then sets market and board but no
// security, so the table is opened for the board as a whole.
void TdlgSecSearch::BoardSecsExecute() {
  const TBoardNodeData* d = FocusedBoardData();
  TVekContextAction* secs = fHost ? fHost->MainAction("Secs") : nullptr;
  if (!d || !d->Board || !secs)
    return;
  secs->SetActionComponent(nullptr);
  IRef<IVekContext> ctx = secs->Prepare();
  // Prepare may yield no context; then nothing is opened.
  if (!ctx)
    return;
  AddUrgencyParam(ctx.get());
  ctx->GetParams()->Put("MARKETID", d->MarketId);
  ctx->GetParams()->Put("BOARDID", d->Board->Name);
  fHost->OpenResource(secs, ctx.get());
}

std::optional<TDragSecurity> TdlgSecSearch::DragSecurity() const {
  const TSearchPacket* sec = FocusedSecPacket();
  const TBoardNodeData* d = FocusedBoardData();
  if (!sec || !d || !d->Board)
    return std::nullopt;
  return TDragSecurity{d->MarketId, d->Board->Name, Text((*sec)[1])};
}

// Does nothing unless both a security and a board are focused.
void TdlgSecSearch::StartBoardsDrag() {
  std::optional<TDragSecurity> s = DragSecurity();
  if (!s)
    return;
  // Qt deletes the drag object after use, and the drag owns its mime data, so neither is freed
  // here.
  auto* drag = new QDrag(vtBoards);
  drag->setMimeData(MakeSecurityMime(*s));
  drag->exec(Qt::CopyAction);
}

// Moves the dialog next to the finder's toolbar. Without a toolbar it stays where it is, but the
// title format is still prepared.
void TdlgSecSearch::PlaceAtFinder() {
  QToolBar* tb = fHost ? fHost->SecFinderToolbar() : nullptr;
  if (tb) {
    // A toolbar that does not float and whose parent is no main window is treated as docked at the
    // top.
    TSecFinderDock dock = sfdTop;
    if (tb->isFloating())
      dock = sfdFloating;
    else if (auto* main = qobject_cast<QMainWindow*>(tb->parentWidget()))
      switch (main->toolBarArea(tb)) {
      case Qt::LeftToolBarArea: dock = sfdLeft; break;
      case Qt::RightToolBarArea: dock = sfdRight; break;
      case Qt::BottomToolBarArea: dock = sfdBottom; break;
      default: dock = sfdTop; break;
      }
    const QPoint p0 = tb->mapToGlobal(QPoint(0, 0));
    const QPoint p = tb->mapToGlobal(tb->pos());
    TRect work = MonitorFromPoint({p0.x(), p0.y()}).WorkareaRect;
    // A monitor that reports no work area falls back to the general one.
    if (work.IsEmpty())
      work = WorkAreaRect();
    const TPoint at = SecSearchPlacement(dock, {p0.x(), p0.y()}, {p.x(), p.y()}, tb->size(), size(), work);
    move(at.X, at.Y);
  }
  // Keeps the caption with its %d for later answers; until the first one the title shows a count
  // of 0.
  fCaptionFormat = Caption();
  gbSecSearch->setTitle(QString::fromStdString(Format(fCaptionFormat, {0})));
}

void TdlgSecSearch::FormShow() {
  PlaceAtFinder();
}

void TdlgSecSearch::keyReleaseEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape) {
    // the focus goes back to the owner, which ends the dialog
    if (QWidget* o = Owner()) {
      o->activateWindow();
      o->setFocus();
    }
    close();
    return;
  }
  TdlgBase::keyReleaseEvent(Event);
}

void TdlgSecSearch::changeEvent(QEvent* Event) {
  TdlgBase::changeEvent(Event);
  // Closes the dialog when it loses activation, but only after it has been active once; otherwise
  // an event during its opening could close it at once.
  if (Event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow() && !fClosing &&
      property("wasActive").toBool())
    QMetaObject::invokeMethod(this, [self = QPointer<TdlgSecSearch>(this)] {
      // Queued and checked again, so a brief loss of activation does not close the dialog. The
      // guarded pointer covers a dialog deleted before the call runs.
      if (self && !self->isActiveWindow())
        self->close();
    }, Qt::QueuedConnection);
  if (Event->type() == QEvent::ActivationChange && isActiveWindow())
    setProperty("wasActive", true);
}

void TdlgSecSearch::closeEvent(QCloseEvent* Event) {
  TdlgBase::closeEvent(Event);
  // A refused close leaves the lists and the registration as they are.
  if (!Event->isAccepted())
    return;
  // Keeps the activation change caused by closing from asking for another close.
  fClosing = true;
  // Frees the place now, so that SecSearchDialog can create a new dialog before this one is
  // deleted.
  if (gDialog == this)
    gDialog = nullptr;
  // Emptying the lists must not reach SecFocusChanged while the dialog is going away.
  QSignalBlocker block(vtSecs->selectionModel());
  Init();
}
