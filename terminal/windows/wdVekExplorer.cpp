/*
 * Lets a user look into live stores: one page has a structure tree beside a grid with the focused
 * node's content, the other a timed list of the views of the explored stores. Explore adds a
 * store, and each focus change runs through NodeFocused, which shows either a table's own view or
 * one of an info table filled on the spot. Tree nodes and fExplored hold bare addresses without
 * owning anything, so these are looked up among the living objects before use. NewInfo starts a
 * fresh info table each time, while ShowViewsInfo keeps one table and updates its rows by key. A
 * grid must drop its view before the table below it is destroyed.
 */
#include "terminal/windows/wdVekExplorer.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "controls/controls/MDI.h"
#include "grid/action/VekContext.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/ImgList.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.Dictionary.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "terminal/shell/wdMDI.h"

namespace {

// The one explorer at a time, null when there is none. It doesn't own the frame; the constructor
// sets it and the destructor clears it.
QPointer<TfrVekExplorer> gExplorer;

// Each tree node carries its kind and an address. The kind decides the type behind the address: a
// store for nkStore, nkTables and nkDictionaries, a table for nkTable, nkColumns and nkViews, a
// view for nkView.
constexpr int KindRole = Qt::UserRole, DataRole = Qt::UserRole + 1;

// Cuts blanks only; tabs and line ends stay. For "  ab " a is 2 and b is 3, so two characters from
// position 2 remain. A text of blanks alone gives an empty string, as a is then npos.
std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Null and empty values both become an empty text, so callers that must tell Null apart test for
// it first, as CellText does.
std::string Text(const Variant& v) {
  return v.IsNull() || v.IsEmpty() ? std::string() : v.AsString();
}

// The cast is unchecked: T must be the type that belongs to the node's kind. The result may point
// to an object that is gone, so compare it with living objects before following it. A null node
// gives null.
template <class T> T* DataOf(QTreeWidgetItem* i) {
  return i ? reinterpret_cast<T*>(i->data(0, DataRole).value<quintptr>()) : nullptr;
}

// A null node gives -1, which matches no kind.
int KindOf(QTreeWidgetItem* i) {
  return i ? i->data(0, KindRole).toInt() : -1;
}

// With a Parent the node is appended below it and Tree is ignored; without one it becomes a top
// node of Tree. Data must be passed as the exact type DataOf will later ask for, since it travels
// as a plain number.
QTreeWidgetItem* NewNode(QTreeWidgetItem* Parent, QTreeWidget* Tree, const std::string& Text, int Kind,
                         const void* Data) {
  auto* n = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(Tree);
  n->setText(0, QString::fromStdString(Text));
  n->setData(0, KindRole, Kind);
  n->setData(0, DataRole, QVariant::fromValue(quintptr(Data)));
  return n;
}

const char* ReasonName(TVekViewReason r) {
  return r == vrSelect ? "Select" : r == vrUnique ? "Unique" : "Custom";
}

// The frame's window shows that very view in its grid.
bool ShowsView(TMDIFrame* f, TVekView* View) {
  // A missing frame or one without a child gives an empty reference, and a child that is no
  // IVekBrowser ends up as null below, so both count as not showing the view.
  const IRef<IMDIChild>& child = f ? f->Child() : IRef<IMDIChild>();
  auto* browser = child ? dynamic_cast<IVekBrowser*>(child.get()) : nullptr;
  return browser && browser->GetGridView() == View;
}

// Our pictures of the structure tree: a closed and an open store, a table.
QIcon StoreIcon(bool Open) {
  // A new pixmap has undefined pixels, so it is filled with transparency before anything is drawn.
  QPixmap p(16, 16);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setPen(QColor(70, 70, 120));
  g.setBrush(Open ? QColor(150, 170, 230) : QColor(110, 130, 200));
  g.drawEllipse(2, 1, 11, 4);
  g.drawRect(2, 3, 11, 10);
  g.drawEllipse(2, 11, 11, 4);
  return QIcon(p);
}

QIcon TableIcon() {
  QPixmap p(16, 16);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setPen(QColor(90, 90, 90));
  g.setBrush(Qt::white);
  g.drawRect(1, 2, 13, 11);
  g.fillRect(2, 3, 12, 3, QColor(120, 150, 210));
  g.drawLine(1, 9, 14, 9);
  g.drawLine(6, 6, 6, 13);
  return QIcon(p);
}

} // namespace

// A view's rows in a list, every column of its table shown (hidden ones too); Null as "{null}" in red.
class TVekGridModel : public QAbstractTableModel {
public:
  // The event's kind is ignored: whatever the view reports, the whole model is reset. A reset also
  // drops the grid's current cell, which is why Refresh puts it back itself.
  explicit TVekGridModel(QObject* Parent) : QAbstractTableModel(Parent) {
    fLink.OnHandle = [this](TVekView*, const PVekEvent) { Reset(); };
  }
  // Unlinked first, so that no event can reach a half destroyed model.
  ~TVekGridModel() override { fLink.SetView(nullptr); }
  // Rows and columns may both change with the view, hence a full reset around the switch. Null
  // leaves an empty grid.
  void SetView(TVekView* View) {
    beginResetModel();
    fLink.SetView(View);
    endResetModel();
  }
  TVekView* View() const { return fLink.View(); }
  TVekTable* Table() const { return View() ? View()->Table() : nullptr; }
  // The list is flat, but it is shown in tree views, which ask for children of every row; a valid
  // parent must therefore report none.
  int rowCount(const QModelIndex& p) const override { return p.isValid() || !View() ? 0 : View()->Count(); }
  int columnCount(const QModelIndex& p) const override {
    return p.isValid() || !Table() ? 0 : Table()->Columns()->Count();
  }
  // Row counts in the view's order and Column in the table's column order, so a column's Index()
  // can be passed directly. Positions out of range give an empty Variant instead of reaching into
  // the records.
  Variant Value(int Row, int Column) const {
    if (!View() || Row < 0 || Row >= View()->Count() || Column < 0 || Column >= Table()->Columns()->Count())
      return Variant();
    return View()->Records().Items(Row)->ValueI(Column);
  }
  std::string CellText(int Row, int Column) const {
    const Variant v = Value(Row, Column);
    if (v.IsNull())
      return "{null}";
    return Text(v);
  }
  QVariant data(const QModelIndex& i, int Role) const override {
    if (!i.isValid())
      return {};
    if (Role == Qt::DisplayRole)
      return QString::fromStdString(CellText(i.row(), i.column()));
    // Asks the value and not the text, so a string that happens to read "{null}" keeps the normal
    // colour.
    if (Role == Qt::ForegroundRole && Value(i.row(), i.column()).IsNull())
      return QColor(Qt::red);
    return {};
  }
  QVariant headerData(int Section, Qt::Orientation o, int Role) const override {
    if (o != Qt::Horizontal || Role != Qt::DisplayRole || !Table() || Section >= Table()->Columns()->Count())
      return {};
    return QString::fromStdString(Table()->Columns()->Items(Section)->Name());
  }
  void Reset() {
    beginResetModel();
    endResetModel();
  }

private:
  TVekViewHandler fLink;
};

namespace {

// The views list's "Window" cell: the window's image at the left, the text after it.
class TWindowCellDelegate : public QStyledItemDelegate {
public:
  TWindowCellDelegate(TfrVekExplorer* Explorer, QObject* Parent) : QStyledItemDelegate(Parent), fExplorer(Explorer) {}
  // The model row equals the row in the views list, so ViewsFrame can find the window. It returns
  // null for a window that has left the desktop, and such a cell is drawn as plain text.
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    TMDIFrame* f = fExplorer->ViewsFrame(i.row());
    TImageList* images = f ? f->Images() : nullptr;
    const int image = f ? f->ImageIndex() : -1;
    if (!images || image < 0 || image >= images->Count()) {
      QStyledItemDelegate::paint(p, o, i);
      return;
    }
    QStyleOptionViewItem opt(o);
    initStyleOption(&opt, i);
    // Room for the image plus two pixels. With images 16 wide the picture covers offsets 1 to 16
    // and the text area starts at 18, leaving one free pixel on either side.
    opt.rect.setLeft(opt.rect.left() + images->Width() + 2);
    QStyledItemDelegate::paint(p, opt, i);
    TCanvas canvas(p);
    // Centred by height: in a row of 20 pixels an image of 16 starts 2 below the top.
    images->Draw(canvas, o.rect.left() + 1, o.rect.top() + (o.rect.height() - images->Height()) / 2, image);
  }

private:
  TfrVekExplorer* fExplorer;
};

} // namespace

// The factory hands out the existing explorer if there is one, ignoring the owner passed in, so
// creating it twice gives the same frame. The description is built once, on the first call.
const TChildClass& TfrVekExplorer::Class() {
  static const TChildClass cls("TfrVekExplorer", &TfrBaseChild::Class(),
                               [](QWidget* owner) -> TfrBaseChild* { return Singleton() ? Singleton() : new TfrVekExplorer(owner); },
                               {.LayoutName = "VEKExplorer",
                                .Behaviour = TChildBehaviour{cbAlwaysOnTop},
                                .Singleton = [] { return static_cast<TfrBaseChild*>(Singleton()); }});
  return cls;
}

TfrVekExplorer* TfrVekExplorer::Singleton() {
  return gExplorer.data();
}

TfrVekExplorer::TfrVekExplorer(QWidget* Owner) : TfrBaseChild(Owner) {
  AddClassName("TfrVekExplorer");
  setObjectName("frVekExplorer");
  gExplorer = this;
  SetCaption("VEK Explorer");
  // A replaceable function, asked anew at each use, so the list follows windows as they open and
  // close. Without a desktop it is empty.
  DesktopFrames = [this] { return Desktop() ? Desktop()->Frames() : std::vector<TMDIFrame*>(); };

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Pages = new QTabWidget(this);
  Pages->setObjectName("Pages");
  layout->addWidget(Pages);

  auto* split = new QSplitter(Qt::Horizontal, Pages);
  split->setObjectName("tsStructure");
  tvStructure = new QTreeWidget(split);
  tvStructure->setObjectName("tvStructure");
  tvStructure->setHeaderHidden(true);
  grContent = new QTreeView(split);
  grContent->setObjectName("grContent");
  grContent->setRootIsDecorated(false);
  grContent->setUniformRowHeights(true);
  grContent->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fContentModel = new TVekGridModel(this);
  grContent->setModel(fContentModel);
  split->setStretchFactor(1, 1);
  split->setSizes({220, 580});
  Pages->addTab(split, "Structure");
  // Focus drives the content grid, whether it is moved by mouse, keyboard or setCurrentItem. When
  // the last node goes the handler gets null, which hides the grid.
  QObject::connect(tvStructure, &QTreeWidget::currentItemChanged, this,
                   [this](QTreeWidgetItem* n) { NodeFocused(n); });
  // Only store nodes have an open and a closed picture; the other nodes share these signals and
  // are skipped by kind.
  QObject::connect(tvStructure, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem* n) {
    if (KindOf(n) == nkStore)
      n->setIcon(0, StoreIcon(true));
  });
  QObject::connect(tvStructure, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* n) {
    if (KindOf(n) == nkStore)
      n->setIcon(0, StoreIcon(false));
  });

  grViews = new QTreeView(Pages);
  grViews->setObjectName("grViews");
  grViews->setRootIsDecorated(false);
  grViews->setUniformRowHeights(true);
  grViews->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fViewsModel = new TVekGridModel(this);
  grViews->setModel(fViewsModel);
  Pages->addTab(grViews, "Views");
  QObject::connect(grViews, &QTreeView::doubleClicked, this, [this](const QModelIndex& i) { ViewsDoubleClick(i.row()); });

  // "&Refresh" (F5) in both pages' menus; the key itself reaches keyPressEvent
  acRefresh = new QAction("&Refresh\tF5", this);
  acRefresh->setObjectName("acRefresh");
  QObject::connect(acRefresh, &QAction::triggered, this, [this] { Refresh(); });
  // One action serves the three lists; Refresh looks at the current page to decide what to reload.
  for (QWidget* list : {static_cast<QWidget*>(tvStructure), static_cast<QWidget*>(grContent), static_cast<QWidget*>(grViews)}) {
    list->setContextMenuPolicy(Qt::ActionsContextMenu);
    list->addAction(acRefresh);
  }

  // The timer runs for the frame's whole life, but a tick does work only while the Views page is
  // in front and visible, since collecting the list walks every view of the explored stores.
  fViewsTimer = new QTimer(this);
  fViewsTimer->setInterval(ViewsInterval);
  QObject::connect(fViewsTimer, &QTimer::timeout, this, [this] {
    if (Pages->currentWidget() == grViews && isVisible())
      ShowViewsInfo();
  });
  fViewsTimer->start();
  // Fills the list at once on a page change rather than up to one interval later.
  QObject::connect(Pages, &QTabWidget::currentChanged, this, [this] {
    if (Pages->currentWidget() == grViews)
      ShowViewsInfo();
  });
}

// Gives up the singleton first, so Singleton() no longer returns a frame that is being taken down.
// The grids are deleted by hand here because the info tables are freed at the end of this body,
// before Qt would delete the child widgets.
TfrVekExplorer::~TfrVekExplorer() {
  if (gExplorer == this)
    gExplorer = nullptr;
  // the grids let go of their views before the tables go
  fContentModel->SetView(nullptr);
  fViewsModel->SetView(nullptr);
  delete grContent;
  delete grViews;
  // It points into fViewsInfo, so it is cleared before that table is freed.
  fViewsView = nullptr;
  fViewsInfo.reset();
  fInfo.reset();
}

// The picture belongs to the frame, so it can be set only once there is one; a null Frame means
// the explorer has none.
void TfrVekExplorer::SetFrame(TMDIFrame* Frame) {
  TfrBaseChild::SetFrame(Frame);
  if (Frame)
    Frame->SetImageIndex(2);
}

// Compares addresses with the global list and never follows Store, so it may be asked about a
// store that has already been destroyed. Null is not alive.
bool TfrVekExplorer::Alive(TVekStore* Store) const {
  for (int32_t i = 0; Store && i < Stores().Count(); ++i)
    if (Stores().Items(i) == Store)
      return true;
  return false;
}

// Searches the tree by address. The global FindStore, used for layouts, searches by name instead.
QTreeWidgetItem* TfrVekExplorer::FindStore(TVekStore* Store) const {
  for (int i = 0; i < tvStructure->topLevelItemCount(); ++i)
    if (DataOf<TVekStore>(tvStructure->topLevelItem(i)) == Store)
      return tvStructure->topLevelItem(i);
  return nullptr;
}

// Takes the top nodes out, sorts them and puts them back. The tree forgets which nodes were open
// when they are taken out, so all stores and their first child, "Tables", are expanded again
// afterwards, even those the user had closed.
void TfrVekExplorer::SortStores() {
  // by name without case
  std::vector<QTreeWidgetItem*> nodes;
  while (tvStructure->topLevelItemCount() > 0)
    nodes.push_back(tvStructure->takeTopLevelItem(0));
  std::stable_sort(nodes.begin(), nodes.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    return a->text(0).compare(b->text(0), Qt::CaseInsensitive) < 0;
  });
  for (QTreeWidgetItem* n : nodes)
    tvStructure->addTopLevelItem(n);
  for (QTreeWidgetItem* n : nodes) {
    n->setExpanded(true);
    if (n->childCount() > 0)
      n->child(0)->setExpanded(true);
  }
}

// A store already in the tree is only focused, not filled again; Refresh does that. A store that
// is null or gone is ignored.
void TfrVekExplorer::Explore(TVekStore* Store) {
  if (!Alive(Store))
    return;
  QTreeWidgetItem* node = FindStore(Store);
  if (!node) {
    node = NewNode(nullptr, tvStructure, Store->Name(), nkStore, Store);
    FillStore(node, Store);
    SortStores();
  }
  // Must happen before ShowViewsInfo, which lists only the stores in fExplored. The check keeps a
  // store from being entered twice.
  if (std::find(fExplored.begin(), fExplored.end(), Store) == fExplored.end())
    fExplored.push_back(Store);
  // This also fills the content grid, through the focus signal.
  tvStructure->setCurrentItem(node);
  ShowViewsInfo();
}

// Replaces the children but keeps the node itself, so pointers to the store's node stay good while
// those to nodes below it do not. Both new children carry the store, not a table.
void TfrVekExplorer::FillStore(QTreeWidgetItem* Node, TVekStore* Store) {
  qDeleteAll(Node->takeChildren());
  Node->setIcon(0, StoreIcon(Node->isExpanded()));
  QTreeWidgetItem* tables = NewNode(Node, nullptr, "Tables", nkTables, Store);
  NewNode(Node, nullptr, "Dictionaries", nkDictionaries, Store);
  FillTables(tables, Store);
}

// Builds one node per table, with "Columns" and "Views" below it that carry the table too. The
// individual views are listed, while the columns appear only in the grid.
void TfrVekExplorer::FillTables(QTreeWidgetItem* Node, TVekStore* Store) {
  qDeleteAll(Node->takeChildren());
  for (int32_t i = 0; i < Store->Tables()->Count(); ++i) {
    TVekTable* t = Store->Tables()->Items(i);
    QTreeWidgetItem* tn = NewNode(Node, nullptr, t->Name(), nkTable, t);
    tn->setIcon(0, TableIcon());
    NewNode(tn, nullptr, "Columns", nkColumns, t);
    QTreeWidgetItem* views = NewNode(tn, nullptr, "Views", nkViews, t);
    for (int32_t v = 0; v < t->Views()->Count(); ++v)
      NewNode(views, nullptr, t->Views()->Items(v)->Name(), nkView, t->Views()->Items(v));
  }
}

// Checks from the top down: first the store against the living ones, then the table against the
// store's tables, then the view against the table's views. Each address is followed only after the
// level above was confirmed, so stale nodes do no harm. A null node is not valid.
bool TfrVekExplorer::Valid(QTreeWidgetItem* Node) const {
  // a node's store, table or view may have gone since the tree was built
  QTreeWidgetItem* top = Node;
  while (top && top->parent())
    top = top->parent();
  TVekStore* store = DataOf<TVekStore>(top);
  if (!Node || !Alive(store))
    return false;
  const int kind = KindOf(Node);
  if (kind == nkStore || kind == nkTables || kind == nkDictionaries)
    return true;
  // "Columns", "Views" and view nodes climb to their table node; a table node stops at itself.
  QTreeWidgetItem* tableNode = Node;
  while (tableNode && KindOf(tableNode) != nkTable)
    tableNode = tableNode->parent();
  TVekTable* table = DataOf<TVekTable>(tableNode);
  bool found = false;
  for (int32_t i = 0; table && i < store->Tables()->Count(); ++i)
    found |= store->Tables()->Items(i) == table;
  if (!found)
    return false;
  if (kind != nkView)
    return true;
  for (int32_t i = 0; i < table->Views()->Count(); ++i)
    if (table->Views()->Items(i) == DataOf<TVekView>(Node))
      return true;
  return false;
}

// Valid must come first, because the cases below follow the node's address. A node whose object
// went hides the grid and stays in the tree until a refresh.
void TfrVekExplorer::NodeFocused(QTreeWidgetItem* Node) {
  if (!Valid(Node))
    return HideContents();
  switch (KindOf(Node)) {
  case nkStore:
  case nkTables:
    ShowTables(DataOf<TVekStore>(Node));
    break;
  case nkDictionaries:
    ShowDictionaries(DataOf<TVekStore>(Node));
    break;
  case nkTable:
    ShowContents(DataOf<TVekTable>(Node));
    break;
  case nkColumns:
    ShowContents(DataOf<TVekTable>(Node), 0);
    break;
  case nkViews:
    ShowContents(DataOf<TVekTable>(Node), 1);
    break;
  case nkView:
    ShowContents(DataOf<TVekView>(Node));
    break;
  default:
    HideContents();
  }
}

// The result belongs to fInfo and lasts until the next call, which destroys it. A length of 0
// leaves the column's length untouched, as for the number and boolean columns.
TVekTable* TfrVekExplorer::NewInfo(const std::vector<std::tuple<const char*, int, int>>& Columns) {
  // The grid may still show the old info table, so it must let go before that table is replaced.
  fContentModel->SetView(nullptr);
  fInfo = std::make_unique<TVekTable>("Info");
  for (const auto& [name, type, length] : Columns) {
    TVekColumn* c = fInfo->Columns()->Add(name, TVekDataType(type));
    if (length > 0)
      c->SetLength(length);
  }
  return fInfo.get();
}

// Without a view the grid is hidden altogether rather than shown empty.
void TfrVekExplorer::ShowView(TVekView* View) {
  fContentModel->SetView(View);
  grContent->setVisible(View != nullptr);
}

// One row per table and a closing row of totals. The sizes are computed from counts, not measured.
void TfrVekExplorer::ShowTables(TVekStore* Store) {
  if (!Alive(Store))
    return HideContents();
  TVekTable* info = NewInfo({{"Table", dtAnsiString, 64}, {"Caption", dtAnsiString, 64}, {"PrimaryKey", dtAnsiString, 64},
                             {"Rows", dtInt32, 0}, {"RowSize", dtInt32, 0}, {"TableSize", dtInt64, 0},
                             {"Views", dtInt32, 0}, {"ViewsSize", dtInt64, 0}});
  int64_t tablesTotal = 0, viewsTotal = 0, viewsSizeTotal = 0;
  const int32_t count = Store->Tables()->Count();
  for (int32_t i = 0; i < count; ++i) {
    TVekTable* t = Store->Tables()->Items(i);
    const int64_t rows = t->Records()->Count();
    // A table with 100 rows and a RecordSize of 40 counts (sizeof(TVekRecord) + 48) * 100 bytes.
    // The first operand is widened so that the product is formed in 64 bits.
    const int64_t size = (int64_t(sizeof(TVekRecord)) + t->RecordSize() + 8) * rows;
    int64_t viewsSize = 0;
    for (int32_t v = 0; v < t->Views()->Count(); ++v)
      viewsSize += 8 * int64_t(t->Views()->Items(v)->Count()) + int64_t(sizeof(TVekView));
    info->Insert({Variant(t->Name()), Variant(Trim(t->Caption())), Variant(Trim(t->PrimaryKey())), Variant(int32_t(rows)),
                  Variant(int32_t(t->RecordSize())), Variant(size), Variant(int32_t(t->Views()->Count())), Variant(viewsSize)});
    tablesTotal += size;
    viewsTotal += t->Views()->Count();
    viewsSizeTotal += viewsSize;
  }
  // Columns where a sum makes no sense get Null, which the grid shows as a red "{null}".
  info->Insert({Variant(Format("Total %d tables:", {int(count)})), Variant::MakeNull(), Variant::MakeNull(),
                Variant::MakeNull(), Variant::MakeNull(), Variant(tablesTotal), Variant(int32_t(viewsTotal)),
                Variant(viewsSizeTotal)});
  ShowView(info->DefaultView());
}

void TfrVekExplorer::ShowDictionaries(TVekStore* Store) {
  if (!Alive(Store))
    return HideContents();
  TVekTable* info = NewInfo({{"No", dtUInt16, 0}, {"Name", dtAnsiString, 64}, {"Elements", dtInt32, 0}, {"Memory", dtInt64, 0}});
  TVekStringManager* s = Store->Strings();
  int64_t elements = 0, memory = 0;
  // An empty slot still gets its row, with zeros, so that "No" remains the index in the string
  // manager. It starts at 0, unlike the column and view lists, which count from 1.
  for (int32_t i = 0; i < s->DictionaryCount(); ++i) {
    TVekDictionary* d = s->DictionaryList(i);
    const int32_t n = d ? d->Count() : 0;
    const int64_t m = d ? d->Memory() : 0;
    info->Insert({Variant(int32_t(i)), Variant(Trim(s->DictionaryName(i))), Variant(n), Variant(m)});
    elements += n;
    memory += m;
  }
  info->Insert({Variant::MakeNull(), Variant("Total:"), Variant(int32_t(elements)), Variant(memory)});
  ShowView(info->DefaultView());
}

void TfrVekExplorer::ShowContents(TVekTable* Table) {
  ShowView(Table ? Table->DefaultView() : nullptr);
}

void TfrVekExplorer::ShowContents(TVekView* View) {
  ShowView(View);
}

// Mode 0 lists the table's columns, any other value its views. Both go through a new info table,
// so the rows are a snapshot and change only when the node is shown again.
void TfrVekExplorer::ShowContents(TVekTable* Table, int Mode) {
  if (!Table)
    return HideContents();
  // Links such as the source or master field may be missing; they are passed as an empty text, not
  // as Null.
  auto name = [](TVekColumn* c) { return c ? Variant(c->Name()) : Variant(std::string()); };
  if (Mode == 0) {
    TVekTable* info = NewInfo({{"No", dtInt32, 0},          {"Key", dtBoolean, 0},        {"Name", dtAnsiString, 32},
                               {"Caption", dtAnsiString, 48}, {"Type", dtAnsiString, 17},  {"Length", dtInt32, 0},
                               {"Size", dtInt32, 0},          {"DataOffset", dtInt32, 0},   {"Visible", dtBoolean, 0},
                               {"CaseSens", dtBoolean, 0},    {"Decimals", dtInt32, 0},     {"Null", dtBoolean, 0},
                               {"AutoInc", dtBoolean, 0},     {"Description", dtAnsiString, 48},
                               {"Foreign", dtBoolean, 0},     {"Lookup", dtBoolean, 0},     {"Reference", dtBoolean, 0},
                               {"MasterTable", dtAnsiString, 24}, {"SourceField", dtAnsiString, 24},
                               {"MasterField", dtAnsiString, 24}, {"ResultField", dtAnsiString, 24},
                               {"Expression", dtAnsiString, 128}, {"Dictionary", dtAnsiString, 17}});
    // The values are matched to the columns by position, so a column added to the list above needs
    // its value at the same place here.
    for (int32_t i = 0; i < Table->Columns()->Count(); ++i) {
      TVekColumn* c = Table->Columns()->Items(i);
      info->Insert({Variant(int32_t(i + 1)), Variant(Table->IsPrimaryKeyColumn(c)), Variant(c->Name()),
                    Variant(c->DisplayLabel()), Variant(std::string(VekTypeNames[c->DataType()])),
                    Variant(int32_t(c->Length())), Variant(int32_t(c->DataSize())), Variant(int32_t(c->DataOffset())),
                    Variant(c->Visible()), Variant(c->CaseSensitive()), Variant(int32_t(c->Precision())),
                    Variant(c->AllowNull()), Variant(c->AutoIncrement()), Variant(c->Description()),
                    Variant(c->IsForeignKey()), Variant(c->IsLookupKey()), Variant(c->IsReference()),
                    c->MasterTable() ? Variant(c->MasterTable()->Name()) : Variant(std::string()), name(c->SourceField()),
                    name(c->MasterField()), name(c->TargetField()), Variant(c->Expression()), Variant(c->Dictionary())});
    }
    ShowView(info->DefaultView());
    return;
  }
  TVekTable* info = NewInfo({{"No", dtInt32, 0},          {"Name", dtAnsiString, 32}, {"Info", dtAnsiString, 32},
                             {"Reason", dtAnsiString, 10}, {"Actual", dtBoolean, 0},   {"Rows", dtInt32, 0},
                             {"Order", dtAnsiString, 48},  {"Filter", dtAnsiString, 48}, {"OnAccept", dtBoolean, 0},
                             {"OnCompare", dtBoolean, 0}});
  for (int32_t i = 0; i < Table->Views()->Count(); ++i) {
    TVekView* v = Table->Views()->Items(i);
    info->Insert({Variant(int32_t(i + 1)), Variant(v->Name()), Variant(std::to_string(v->Info)),
                  Variant(std::string(ReasonName(v->Reason()))), Variant(v->Actual()), Variant(int32_t(v->Count())),
                  Variant(v->OrderBy()), Variant(v->Filter()), Variant(bool(v->OnAccept())), Variant(bool(v->OnCompare()))});
  }
  ShowView(info->DefaultView());
}

void TfrVekExplorer::HideContents() {
  ShowView(nullptr);
}

TVekView* TfrVekExplorer::ContentView() const {
  return fContentModel->View();
}

int TfrVekExplorer::ContentRows() const {
  return fContentModel->rowCount({});
}

// An unknown column, or no view at all, gives "?". Null comes back as "{null}", just as the grid
// shows it.
std::string TfrVekExplorer::ContentText(int Row, const std::string& Column) const {
  TVekTable* t = fContentModel->Table();
  TVekColumn* c = t ? t->Columns()->Find(Column) : nullptr;
  return c ? fContentModel->CellText(Row, c->Index()) : std::string("?");
}

// The first call builds the table, its sorted view and the grid's setup; later calls only bring
// the rows up to date. Rows that lost their view go first, then each living view is updated or
// inserted. It runs from the timer, so it has to leave unchanged rows and column widths in place.
void TfrVekExplorer::ShowViewsInfo() {
  const bool first = !fViewsInfo;
  if (first) {
    fViewsInfo = std::make_unique<TVekTable>("ViewsInfo");
    auto* c = fViewsInfo->Columns();
    for (const char* n : {"Store", "Table", "View"})
      c->Add(n, dtAnsiString)->SetLength(32);
    c->Add("Rows", dtInt32);
    c->Add("TblRows", dtInt32);
    for (const char* n : {"LastFilter", "LastSort", "LastUpdate", "TotalUpdate"})
      c->Add(n, dtDouble)->SetPrecision(3);
    c->Add("UpdateCount", dtInt32);
    c->Add("Order", dtAnsiString)->SetLength(64);
    c->Add("Filter", dtAnsiString)->SetLength(64);
    c->Add("OnAccept", dtBoolean);
    c->Add("OnCompare", dtBoolean);
    c->Add("Window", dtAnsiString)->SetLength(64);
    c->Add("UpdateTime", dtDateTime);
    c->Add("CreateTime", dtDateTime);
    // These two serve the code, not the reader. The grid model shows hidden columns too, so their
    // sections are hidden in the header further down as well.
    c->Add("ImageIndex", dtInt32)->SetVisibility(viNothing);
    c->Add("Frame", dtInt64)->SetVisibility(viNothing);
    // The three names identify a view, which lets a later call find its row again with Find.
    fViewsInfo->SetPrimaryKey("Store,Table,View");
    fViewsView = fViewsInfo->Views()->Add("Ordered", "UpdateTime desc,LastUpdate desc");
    fViewsModel->SetView(fViewsView);
    grViews->setItemDelegateForColumn(c->Find("Window")->Index(), new TWindowCellDelegate(this, grViews));
    grViews->header()->setMinimumSectionSize(55);
    for (const char* n : {"ImageIndex", "Frame"})
      grViews->header()->setSectionHidden(c->Find(n)->Index(), true);
    grViews->header()->setSectionsClickable(true);
  }
  // Taken before any row changes, to tell the first filling from an ordinary update.
  const bool wasEmpty = fViewsInfo->Records()->Count() == 0;
  const std::vector<TMDIFrame*> frames = DesktopFrames ? DesktopFrames() : std::vector<TMDIFrame*>();
  // Nanoseconds to milliseconds: 2500000 becomes 2.5.
  auto ms = [](int64_t ns) { return double(ns) / 1e6; };
  TVekTable* t = fViewsInfo.get();
  // Every way out must undo this, hence the catch block that unlocks and throws on.
  t->FreezeControls();
  try {
    // rows of stores no longer explored, and of tables and views that went, go first
    for (int32_t i = t->Records()->Count() - 1; i >= 0; --i) {
      TVekRecord* r = t->Records()->Items(i);
      TVekStore* store = nullptr;
      for (TVekStore* s : fExplored)
        if (Alive(s) && s->Name() == Text(r->ValueN("Store")))
          store = s;
      TVekTable* table = store ? store->FindTable(Text(r->ValueN("Table"))) : nullptr;
      bool view = false;
      for (int32_t v = 0; table && v < table->Views()->Count(); ++v)
        view |= table->Views()->Items(v)->Name() == Text(r->ValueN("View"));
      if (!view)
        t->Records()->Delete(i);
    }
    for (TVekStore* s : fExplored) {
      if (!Alive(s))
        continue;
      for (int32_t ti = 0; ti < s->Tables()->Count(); ++ti) {
        TVekTable* table = s->Tables()->Items(ti);
        for (int32_t vi = 0; vi < table->Views()->Count(); ++vi) {
          TVekView* v = table->Views()->Items(vi);
          TMDIFrame* frame = nullptr;
          // With several windows on the same view, the last one in the list is named.
          for (TMDIFrame* f : frames)
            if (ShowsView(f, v))
              frame = f;
          const TVekViewStats& st = v->Stats();
          // The order must be exactly that of the columns added above, since SetValues and Insert
          // go by position. The first three values are also the key for Find.
          const Variant values[] = {Variant(s->Name()), Variant(table->Name()), Variant(v->Name()),
                                    Variant(int32_t(v->Count())), Variant(int32_t(table->Records()->Count())),
                                    Variant(ms(st.LastFilter)), Variant(ms(st.LastSort)), Variant(ms(st.LastUpdate)),
                                    Variant(ms(st.TotalUpdate)), Variant(int32_t(st.UpdateCount)), Variant(v->OrderBy()),
                                    Variant(v->Filter()), Variant(bool(v->OnAccept())), Variant(bool(v->OnCompare())),
                                    Variant(frame ? StripRecordCount(frame->Caption()) : std::string()),
                                    Variant::FromDate(st.UpdateTime), Variant::FromDate(st.CreateTime),
                                    Variant(int32_t(frame ? frame->ImageIndex() : -1)),
                                    Variant(int64_t(reinterpret_cast<intptr_t>(frame)))};
          // A known view is edited in place, so its record lives on from tick to tick; only a new
          // one is inserted.
          if (TVekRecord* r = t->Records()->Find({values[0], values[1], values[2]})) {
            r->Edit();
            r->SetValues(values, int32_t(std::size(values)));
            r->Post();
          } else
            t->Insert(values, int32_t(std::size(values)));
        }
      }
    }
  } catch (...) {
    t->UnlockControls();
    throw;
  }
  t->UnlockControls();
  fViewsModel->Reset();
  // Widths are fitted only when the list goes from empty to filled, so widths the user has set
  // survive the updates. The "Window" column gets at least 200 pixels: a fitted 120 becomes 200, a
  // fitted 260 stays.
  if (wasEmpty && t->Records()->Count() > 0)
    for (int c = 0; c < fViewsModel->columnCount({}); ++c) {
      grViews->resizeColumnToContents(c);
      if (c == t->Columns()->Find("Window")->Index())
        grViews->header()->resizeSection(c, std::max(200, grViews->header()->sectionSize(c)));
    }
}

std::string TfrVekExplorer::ViewsText(int Row, const std::string& Column) const {
  if (!fViewsView || Row < 0 || Row >= fViewsView->Count())
    return "?";
  return Text(fViewsView->Records().Items(Row)->ValueN(Column));
}

// The row holds the window's address as a number from the last update, and the window may have
// closed since. The address is therefore only compared with the frames now on the desktop and
// returned if found there. A Null or 0 gives null.
TMDIFrame* TfrVekExplorer::ViewsFrame(int Row) const {
  if (!fViewsView || Row < 0 || Row >= fViewsView->Count())
    return nullptr;
  const Variant v = fViewsView->Records().Items(Row)->ValueN("Frame");
  auto* frame = reinterpret_cast<TMDIFrame*>(intptr_t(v.IsNull() ? 0 : v.AsInt64()));
  // only a frame still on the desktop
  const std::vector<TMDIFrame*> frames = DesktopFrames ? DesktopFrames() : std::vector<TMDIFrame*>();
  return frame && std::find(frames.begin(), frames.end(), frame) != frames.end() ? frame : nullptr;
}

// Brings the window that shows the view to the front; a row without a window, or whose window has
// closed, does nothing.
void TfrVekExplorer::ViewsDoubleClick(int Row) {
  if (TMDIFrame* f = ViewsFrame(Row)) {
    f->raise();
    f->show();
    f->setFocus();
  }
}

// On the Views page it only updates the list. On the other page it rebuilds the part of the tree
// around the focus, then finds the same place again by node texts, as the old nodes are deleted on
// the way.
void TfrVekExplorer::Refresh() {
  if (Pages->currentWidget() == grViews) {
    ShowViewsInfo();
    return;
  }
  QTreeWidgetItem* focused = tvStructure->currentItem();
  if (!focused)
    return;
  // the path back to the focused node, by texts
  std::vector<QString> path;
  for (QTreeWidgetItem* n = focused; n; n = n->parent())
    path.insert(path.begin(), n->text(0));
  // The anchor is the node whose children get rebuilt. From V it climbs to "Tables", the level
  // just below the store, and stays there. From "Dictionaries" it moves on to the store, so the
  // whole store is filled again. Either way it carries a store.
  QTreeWidgetItem* anchor = focused;
  while (anchor->parent() && anchor->parent()->parent())
    anchor = anchor->parent();
  if (anchor->parent() && KindOf(anchor) != nkTables)
    anchor = anchor->parent();
  // Kept before the rebuild, as the model reset drops it; only its row and column are used later.
  const QModelIndex cell = grContent->currentIndex();
  if (!Alive(DataOf<TVekStore>(anchor))) {
    // a store that went takes its node along
    QTreeWidgetItem* top = anchor->parent() ? anchor->parent() : anchor;
    // The address is taken from the node before the node is deleted, and is used only for
    // comparison.
    std::erase(fExplored, DataOf<TVekStore>(top));
    delete top;
    NodeFocused(tvStructure->currentItem());
    return;
  }
  {
    // Deleting the focused node moves the focus, which would run NodeFocused on a half built tree;
    // the signals stay off until the nodes are complete.
    QSignalBlocker block(tvStructure);
    if (KindOf(anchor) == nkStore)
      FillStore(anchor, DataOf<TVekStore>(anchor));
    else
      FillTables(anchor, DataOf<TVekStore>(anchor));
    anchor->setExpanded(true);
  }
  QTreeWidgetItem* n = nullptr;
  for (int i = 0; i < tvStructure->topLevelItemCount(); ++i)
    if (tvStructure->topLevelItem(i)->text(0) == path[0])
      n = tvStructure->topLevelItem(i);
  // Goes down as far as the texts still match. If V was dropped, the focus lands on "Views"; if T
  // was dropped, on "Tables".
  for (size_t level = 1; n && level < path.size(); ++level) {
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < n->childCount() && !next; ++i)
      if (n->child(i)->text(0) == path[level])
        next = n->child(i);
    if (!next)
      break;
    n = next;
  }
  tvStructure->setCurrentItem(n);
  // Called directly as well, because setCurrentItem sends no signal when the node was current
  // already, and the content must be read anew in that case too.
  NodeFocused(n);
  // The content may have become shorter; the cell is restored only if its row still exists.
  if (cell.isValid() && cell.row() < fContentModel->rowCount({})) {
    grContent->setCurrentIndex(fContentModel->index(cell.row(), cell.column()));
    grContent->scrollTo(grContent->currentIndex(), QAbstractItemView::PositionAtCenter);
  }
}

// Only the bare F5 is taken; with a modifier it goes to the base class like other keys.
void TfrVekExplorer::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_F5 && Event->modifiers() == Qt::NoModifier) {
    Refresh();
    return;
  }
  TfrBaseChild::keyPressEvent(Event);
}

// Stores are saved by name, and a name with no store now is skipped. Each Explore moves the focus,
// so the last store found ends up focused.
void TfrVekExplorer::DoLoadLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) {
  TfrBaseChild::DoLoadLayout(Node, Mode);
  if (!Node || Mode != lmComplete)
    return;
  IRef<IXmlNodeList> stores = Node->SelectChildren("Store");
  for (int i = 0; stores && i < stores->Count(); ++i)
    if (TVekStore* s = ::FindStore(stores->Element(i)->Text()))
      Explore(s);
}

// Writes the node texts rather than asking the stores, so a node whose store has gone can still be
// saved without following its address.
void TfrVekExplorer::DoSaveLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) {
  TfrBaseChild::DoSaveLayout(Node, Mode);
  if (!Node || Mode != lmComplete)
    return;
  for (int i = 0; i < tvStructure->topLevelItemCount(); ++i)
    Node->AppendElement("Store")->SetText(tvStructure->topLevelItem(i)->text(0).toStdString());
}
