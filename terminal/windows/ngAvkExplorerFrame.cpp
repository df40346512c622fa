// The explorer window of unit ngAvkExplorer.
#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "grid/action/VekParams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "support/locale/Translate.h"
#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngQuery.h"
#include "terminal/sources/ngResource.h"
#include "terminal/sources/ngResourceManager.h"
#include "terminal/windows/ngAvkExplorer.h"

namespace {

// A QPointer turns null by itself when the window is destroyed, so Singleton does not return a
// dangling pointer.
QPointer<TfrAvkExplorer> gExplorer;

std::string Tr(const char* Key, const char* Default) {
  return Translator().Translate("AvkExplorerConst", Key, Default);
}

bool Missing(const Variant& v) {
  return v.IsNull() || v.IsEmpty();
}

// Lets exceptions through; QueryCellText catches them around its whole switch and shows a blank
// cell.
Variant Param(TQueryRecord& r, const char* Name) {
  return r.Params().Get(Name);
}

// Dates come out as the day alone. Columns that need the time of day format the value themselves
// instead of calling this.
std::string AsText(const Variant& v) {
  if (Missing(v))
    return {};
  if (v.VType() == varDate)
    return FormatDateTime("dd.mm.yyyy", v.AsDouble());
  return v.AsString();
}

// Indexed by the 0 to 3 of HandlingResultCode and by the digit stored in the error table, so the
// order must match both.
const char* const HandlingResults[] = {"Ok", "No Meta", "No Data", "Bad Data"};
// Indexed by the interval's number, with an empty text at 0. Both users check the upper bound
// before they index.
const char* const Intervals[] = {"", "M1", "M5", "M10", "M15", "M30", "H1", "D1", "W1", "MN", "Q1"};

// The order must follow TQueryColumn, because ColumnTitle uses the column number as the index.
const char* const QueryTitles[TfrAvkExplorer::qcCount] = {"ReqNum", "Time",    "Dur", "Bytes", "Code", "Type",
                                                          "Market", "BGroup",  "BoardId", "SecCode", "Start", "DV",
                                                          "HR",     "Int.",    "From", "To"};

// Shared by two lists: queries whose status is not 200, and resources that have no consumers.
const QColor FailedBack(255, 214, 255);
// The query list uses this colour for the text of delayed rows, the resource list as the
// background of the FS cell.
const QColor DelayedText(255, 128, 64);

// Our high-priority mark: a small red triangle.
QPixmap HighPriorityImage() {
  // A QPixmap needs a running GUI application, so the image is drawn when the model is constructed
  // and not as a constant at load time.
  QPixmap p(12, 12);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(Qt::NoPen);
  g.setBrush(QColor(210, 30, 30));
  const QPointF pts[] = {{6, 1}, {11, 10}, {1, 10}};
  g.drawPolygon(pts, 3);
  return p;
}

// A missing value and one that does not convert both give Default, so callers can pick a number
// that fails their own test.
int64_t IntOf(const Variant& v, int64_t Default) {
  try {
    return Missing(v) ? Default : v.AsInt64();
  } catch (const std::exception&) {
    return Default;
  }
}

} // namespace

// Painting and filtering share these texts: ApplyFilters compares them with the text stored in a
// filter. Changing a format here therefore changes what a filter matches as well as what is
// displayed.
std::string QueryCellText(TQueryRecord& r, int Column) {
  try {
    switch (Column) {
    case TfrAvkExplorer::qcReqNum:
      return std::to_string(r.Index());
    case TfrAvkExplorer::qcTime: {
      const Variant t = Param(r, "TIME");
      return Missing(t) ? std::string() : FormatDateTime("hh:nn:ss.zzz", t.AsDouble());
    }
    case TfrAvkExplorer::qcDur: {
      const Variant d = Param(r, "DUR");
      return Missing(d) ? std::string() : Format("%s ms", {d.AsString()});
    }
    case TfrAvkExplorer::qcBytes:
      return AsText(Param(r, "SIZE"));
    case TfrAvkExplorer::qcCode:
      return AsText(Param(r, "STATUS"));
    case TfrAvkExplorer::qcType:
      return AsText(Param(r, "QTYPE"));
    case TfrAvkExplorer::qcMarket:
      return AsText(Param(r, "MARKET"));
    case TfrAvkExplorer::qcBGroup: {
      const Variant m = Param(r, "MARKETID"), g = Param(r, "BGROUPID");
      if (Missing(m) || Missing(g) || !AVKQueryManager().BGroupName)
        return {};
      return AVKQueryManager().BGroupName(int32_t(IntOf(m, 0)), int32_t(IntOf(g, 0)));
    }
    case TfrAvkExplorer::qcBoardId:
      return AsText(Param(r, "BOARDID"));
    case TfrAvkExplorer::qcSecCode:
      return AsText(Param(r, "SECCODE"));
    case TfrAvkExplorer::qcStart:
      return AsText(Param(r, "START"));
    case TfrAvkExplorer::qcDV:
      return AsText(Param(r, "DV"));
    case TfrAvkExplorer::qcHR: {
      const Variant hr = Param(r, "HR");
      // A missing result must be caught first, since HandlingResultCode returns 0 for it and the
      // cell would read "Ok".
      if (Missing(hr))
        return {};
      const int code = HandlingResultCode(hr);
      return code >= 0 ? HandlingResults[code] : AsText(hr);
    }
    case TfrAvkExplorer::qcInt: {
      const Variant i = Param(r, "TIMEINTERVAL");
      // Code 7 shows "D1". A number outside 0 to 10 shows as it is, and a missing one becomes -1
      // here and ends as a blank through AsText.
      const int64_t code = IntOf(i, -1);
      return code >= 0 && code <= 10 ? Intervals[code] : AsText(i);
    }
    case TfrAvkExplorer::qcFrom:
      return AsText(Param(r, "FROM"));
    case TfrAvkExplorer::qcTo:
      return AsText(Param(r, "TO"));
    }
  } catch (const std::exception&) {
    // a value that does not convert shows nothing
  }
  return {};
}

// The query list: rows read from the log on paint.
class TAvkQueriesModel : public QAbstractTableModel {
public:
  // Shown is kept by reference, not copied. The window owns that vector and must change it between
  // the model's begin and end calls, or the view works with a stale row count.
  TAvkQueriesModel(TfrAvkExplorer* Owner, const std::vector<size_t>& Shown)
      : QAbstractTableModel(Owner), fShown(Shown), fImage(HighPriorityImage()) {}
  // A valid parent has no children, which tells the tree view that this is a flat list.
  int rowCount(const QModelIndex& p) const override { return p.isValid() ? 0 : int(fShown.size()); }
  int columnCount(const QModelIndex& p) const override { return p.isValid() ? 0 : TfrAvkExplorer::qcCount; }
  QVariant data(const QModelIndex& i, int Role) const override {
    // The second bound matters after the log has been cleared: until ApplyFilters runs, fShown
    // still holds indices beyond the log's end, and Items would throw for them.
    if (!i.isValid() || size_t(i.row()) >= fShown.size() || fShown[size_t(i.row())] >= AVKQueryManager().Count())
      return {};
    TQueryRecord& r = *AVKQueryManager().Items(fShown[size_t(i.row())]);
    switch (Role) {
    case Qt::DisplayRole:
      return QString::fromStdString(QueryCellText(r, i.column()));
    case Qt::DecorationRole:
      return i.column() == 0 && r.fHighPrio ? QVariant(fImage) : QVariant();
    case Qt::BackgroundRole:
      // A missing or unreadable status reads as 0 and so is painted as failed, in line with kind
      // 'A' in the error table.
      return IntOf(r.Params().Get("STATUS"), 0) != 200 ? QVariant(FailedBack) : QVariant();
    case Qt::ForegroundRole: {
      const Variant d = r.Params().Get("DELAYED");
      bool delayed = false;
      try {
        // A flag that does not convert leaves the row in its normal colour.
        delayed = !Missing(d) && d.AsBoolean();
      } catch (const std::exception&) {
      }
      return delayed ? QVariant(DelayedText) : QVariant();
    }
    }
    return {};
  }
  QVariant headerData(int Section, Qt::Orientation o, int Role) const override {
    if (o != Qt::Horizontal || Section < 0 || Section >= TfrAvkExplorer::qcCount)
      return {};
    if (Role == Qt::DisplayRole)
      return QString::fromStdString(TfrAvkExplorer::ColumnTitle(Section));
    if (Role == Qt::ToolTipRole && Section == TfrAvkExplorer::qcHR)
      return QString::fromStdString(Translator().Translate("AvkExplorer", "HR.Hint", "Handling result"));
    return {};
  }
  void Reset() {
    beginResetModel();
    endResetModel();
  }

private:
  // ApplyFilters needs the protected begin and end calls of the base model, because the row vector
  // it swaps belongs to the window.
  friend class TfrAvkExplorer;
  const std::vector<size_t>& fShown;
  QPixmap fImage;
};

// The error rows of "SYS_AVKERR".
class TAvkErrorsModel : public QAbstractTableModel {
public:
  using QAbstractTableModel::QAbstractTableModel;
  // Names the table's columns in display order. Titles, the 13 in the two methods below and the
  // positions 1, 11 and 12 tested in data must change together with this list.
  static constexpr const char* Columns[] = {"REQNUM", "TIME",    "DUR", "BYTES", "CODE", "TYPE", "MARKET",
                                            "BGROUP", "BOARDID", "SECCODE", "DV", "HR", "WTF"};
  static constexpr const char* Titles[] = {"ReqNum", "Time",    "Dur", "Bytes", "Code", "Type", "Market",
                                           "BGroup", "BoardId", "SecCode", "DV", "HR", "WTF"};
  // Read from the table at each call, so the count is 0 while no store or table is there.
  int rowCount(const QModelIndex& p) const override {
    TVekTable* t = AVKQueryManager().ErrTable();
    return p.isValid() || !t ? 0 : int(t->Records()->Count());
  }
  int columnCount(const QModelIndex& p) const override { return p.isValid() ? 0 : 13; }
  QVariant data(const QModelIndex& i, int Role) const override {
    if (Role != Qt::DisplayRole)
      return {};
    const Variant v = Value(i.row(), Columns[i.column()]);
    if (Missing(v))
      return QString();
    std::string s = v.AsString();
    // Three columns are not shown as stored: the time gets its milliseconds, a result digit such
    // as "2" becomes "No Data", and the letter written by FileErrorRow becomes its reason.
    if (i.column() == 1)
      s = FormatDateTime("hh:nn:ss.zzz", v.AsDouble());
    else if (i.column() == 11 && !s.empty() && s[0] >= '0' && s[0] <= '3')
      s = HandlingResults[s[0] - '0'];
    else if (i.column() == 12)
      s = s == "A" ? "Status code" : s == "B" ? "Denied in intranet" : s == "C" ? "Handling result" : "Other";
    return QString::fromStdString(s);
  }
  QVariant headerData(int Section, Qt::Orientation o, int Role) const override {
    if (o == Qt::Horizontal && Role == Qt::DisplayRole && Section >= 0 && Section < 13)
      return QString(Titles[Section]);
    return {};
  }
  // Static and keyed by column name so that ErrorFocused can fetch "URI", which the list does not
  // show. A row out of range or a failed lookup gives an empty Variant.
  static Variant Value(int Row, const char* Column) {
    TVekTable* t = AVKQueryManager().ErrTable();
    if (!t || Row < 0 || Row >= t->Records()->Count())
      return Variant();
    try {
      return t->Records()->Items(Row)->ValueN(Column);
    } catch (const std::exception&) {
      return Variant();
    }
  }
  // The log writes to the table without telling this model, so a reset is how the view learns of
  // new or removed rows. It also drops the view's current row.
  void Reset() {
    beginResetModel();
    endResetModel();
  }
};


// The resources of one type held by the resource manager, read on paint.
class TAvkResourcesModel : public QAbstractTableModel {
public:
  using QAbstractTableModel::QAbstractTableModel;
  // Titles and Hints are indexed by TResourceColumn, so a new column needs an entry at the same
  // position in both.
  static constexpr const char* Titles[TfrAvkExplorer::rcCount] = {
      "ResId", "Market", "BGroup", "BoardId", "SecCode", "Updated", "Cons", "Recs",
      "Table", "DV",     "FS",     "Int",     "From",    "To",      "Borders", "Seqnum"};
  static constexpr const char* Hints[TfrAvkExplorer::rcCount] = {
      "", "", "", "", "", "", "Number of content consumers", "Number of records (in container or table)",
      "For table resources: name of table with data", "", "Forbidden status", "For candles: AVK interval",
      "For candles: left border", "For candles: right border", "For candles: number of intervals", ""};
  // Selects the manager's list that the other methods read. A change must be followed by Reset, as
  // in ChooseResourceType, since the row count can change with it.
  TResourceType Type = rtHistory;
  // Must be set before the "Updated" column is read, because Text calls it without a check.
  std::function<TDateTime()> Clock;
  int rowCount(const QModelIndex& p) const override { return p.isValid() ? 0 : Count(); }
  int columnCount(const QModelIndex& p) const override { return p.isValid() ? 0 : TfrAvkExplorer::rcCount; }
  int Count() const {
    TResList* l = ResourceManager().GetResList(Type);
    return l ? l->Count() : 0;
  }
  // Looks the row up afresh at each call and gives null when the list is absent or has become
  // shorter, so no resource pointer is held between paints.
  TAVKBaseResource* Item(int Row) const {
    TResList* l = ResourceManager().GetResList(Type);
    return l && Row >= 0 && Row < l->Count() ? l->Items(Row) : nullptr;
  }
  QVariant data(const QModelIndex& i, int Role) const override {
    TAVKBaseResource* r = i.isValid() ? Item(i.row()) : nullptr;
    if (!r)
      return {};
    if (Role == Qt::DisplayRole)
      return QString::fromStdString(Text(r, i.column()));
    if (Role == Qt::BackgroundRole) {
      // Tested before the consumers, so the FS cell of a delayed resource keeps this colour even
      // when the rest of its row is tinted for having no consumers.
      if (i.column() == TfrAvkExplorer::rcFS && r->Delayed())
        return DelayedText;
      if (r->Consumers().empty())
        return FailedBack;
    }
    return {};
  }
  QVariant headerData(int Section, Qt::Orientation o, int Role) const override {
    if (o != Qt::Horizontal || Section < 0 || Section >= TfrAvkExplorer::rcCount)
      return {};
    if (Role == Qt::DisplayRole)
      return QString(Titles[Section]);
    if (Role == Qt::ToolTipRole && *Hints[Section])
      return QString(Hints[Section]);
    return {};
  }
  // The casts decide which columns apply. A resource that is neither a table nor candles leaves
  // the columns of those kinds blank, and the date columns also need current borders.
  std::string Text(TAVKBaseResource* r, int Column) const {
    auto* table = dynamic_cast<TAVKTableResource*>(r);
    auto* candles = dynamic_cast<TAVKCandles*>(r);
    TCandlesBorder* borders = candles ? candles->CurrentBorders() : nullptr;
    IRef<IVornaMarketsTree> tree = MarketsTree();
    switch (Column) {
    case TfrAvkExplorer::rcResId:
      return std::to_string(r->ResId());
    case TfrAvkExplorer::rcMarket:
      return tree ? tree->MarketLongName(r->MarketIdValue(), false) : std::string();
    case TfrAvkExplorer::rcBGroup: {
      TMarketEntity* g = tree ? tree->BGroupById(r->MarketIdValue(), r->BoardGroupIdValue()) : nullptr;
      return g ? g->Name : std::string();
    }
    case TfrAvkExplorer::rcBoardId:
      return r->BoardIdValue();
    case TfrAvkExplorer::rcSecCode:
      // The security code sits in different places for the two kinds; other kinds have none to
      // show here.
      return table ? table->SecCode() : candles ? candles->SecCode : std::string();
    case TfrAvkExplorer::rcUpdated:
      // Shows an age, not a time of day: a resource updated 90 seconds ago reads "00:01:30". One
      // with no update time is blank, and a clock behind the update counts as zero.
      return r->LastUpdated() > 0 ? FormatDateTime("hh:nn:ss", std::max(0.0, Clock() - r->LastUpdated())) : std::string();
    case TfrAvkExplorer::rcCons:
      return std::to_string(r->Consumers().size());
    case TfrAvkExplorer::rcRecs:
      // Candles report their own data length; the others count the rows of their table, if they
      // have one.
      if (candles)
        return std::to_string(candles->DataLen());
      return table && table->Table() ? std::to_string(table->Table()->Records()->Count()) : std::string();
    case TfrAvkExplorer::rcTable:
      return table && table->Table() ? table->Table()->Name() : std::string();
    case TfrAvkExplorer::rcDV:
      return table ? std::to_string(table->DataVersion()) : std::string();
    case TfrAvkExplorer::rcFS:
      // Any status other than allowed or forbidden is shown as a question mark.
      return r->Forbidden() == fsAllowed ? "+" : r->Forbidden() == fsForbidden ? "\u2013" : "?";
    case TfrAvkExplorer::rcInt:
      return candles && candles->TimeInterval <= ciQuartal ? Intervals[candles->TimeInterval] : std::string();
    case TfrAvkExplorer::rcFrom:
      return borders ? FormatDateTime("dd.mm.yyyy", borders->DateFrom) : std::string();
    case TfrAvkExplorer::rcTo:
      return borders ? FormatDateTime("dd.mm.yyyy", borders->DateTo) : std::string();
    case TfrAvkExplorer::rcBorders:
      return candles ? std::to_string(candles->Borders().size()) : std::string();
    case TfrAvkExplorer::rcSeqnum:
      return table ? std::to_string(table->SeqNum()) : std::string();
    }
    return {};
  }
  void Reset() {
    beginResetModel();
    endResetModel();
  }
};

// The factory hands back the open window if there is one, so asking for a second explorer does not
// build it.
const TChildClass& TfrAvkExplorer::Class() {
  static const TChildClass cls("TfrAvkExplorer", &TfrBaseChild::Class(),
                               [](QWidget* owner) -> TfrBaseChild* { return Singleton() ? Singleton() : new TfrAvkExplorer(owner); },
                               {.LayoutName = "AvkExplorer",
                                .Behaviour = TChildBehaviour{cbAlwaysOnTop},
                                .Singleton = [] { return static_cast<TfrBaseChild*>(Singleton()); }});
  return cls;
}

TfrAvkExplorer* TfrAvkExplorer::Singleton() {
  return gExplorer.data();
}

std::string TfrAvkExplorer::ColumnTitle(int Column) {
  return Column >= 0 && Column < qcCount ? QueryTitles[Column] : std::string();
}

// Builds the three pages, their menus, the status bar and the timer. Within each page the model is
// set before the selection signals are connected, because setModel is what creates the selection
// model.
TfrAvkExplorer::TfrAvkExplorer(QWidget* Owner) : TfrBaseChild(Owner), Clock([] { return Now(); }) {
  AddClassName("TfrAvkExplorer");
  setObjectName("frAvkExplorer");
  gExplorer = this;
  TAVKQueryManager& log = AVKQueryManager();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Pages = new QTabWidget(this);
  Pages->setObjectName("Pages");
  layout->addWidget(Pages, 1);

  // "Queries": the log above, the focused query's answer and address below
  auto* queries = new QWidget(Pages);
  queries->setObjectName("tsQueries");
  auto* ql = new QVBoxLayout(queries);
  ql->setContentsMargins(0, 0, 0, 0);
  spVertical = new QSplitter(Qt::Vertical, queries);
  spVertical->setObjectName("spVertical");
  ql->addWidget(spVertical);
  vtQueries = new QTreeView(spVertical);
  vtQueries->setObjectName("vtQueries");
  vtQueries->setRootIsDecorated(false);
  vtQueries->setUniformRowHeights(true);
  vtQueries->setSelectionBehavior(QAbstractItemView::SelectRows);
  vtQueries->setAllColumnsShowFocus(true);
  vtQueries->setEditTriggers(QAbstractItemView::NoEditTriggers);
  vtQueries->setContextMenuPolicy(Qt::CustomContextMenu);
  fQueries = new TAvkQueriesModel(this, fShown);
  vtQueries->setModel(fQueries);
  // Listed in the order of TQueryColumn; the array's size is tied to qcCount, so a new column
  // without a width here would get 0.
  static const int widths[qcCount] = {60, 90, 60, 60, 45, 110, 70, 70, 55, 70, 45, 45, 60, 40, 75, 75};
  for (int c = 0; c < qcCount; ++c)
    vtQueries->header()->resizeSection(c, widths[c]);
  // Mouse presses reach the viewport while key presses reach the view itself, so the filter is
  // installed on both.
  vtQueries->viewport()->installEventFilter(this);
  vtQueries->installEventFilter(this);
  auto* answer = new QWidget(spVertical);
  auto* al = new QVBoxLayout(answer);
  al->setContentsMargins(0, 0, 0, 0);
  mAnswer = new QPlainTextEdit(answer);
  mAnswer->setObjectName("mAnswer");
  mAnswer->setReadOnly(true);
  mAnswer->setContextMenuPolicy(Qt::NoContextMenu);
  eUri = new QLineEdit(answer);
  eUri->setObjectName("eUri");
  eUri->setReadOnly(true);
  al->addWidget(mAnswer, 1);
  al->addWidget(eUri);
  // Extra height goes to the list, while the answer pane keeps its size when the window grows.
  spVertical->setStretchFactor(0, 1);
  spVertical->setSizes({300, 100});
  Pages->addTab(queries, QString::fromStdString(Translator().Translate("AvkExplorer", "tsQueries.Caption", "Queries")));

  auto* menu = new QMenu(this);
  menu->setObjectName("pmQueries");
  acScrollLatest = menu->addAction("Scroll to the latest query");
  acScrollLatest->setCheckable(true);
  acScrollLatest->setChecked(true);
  acCopyQuery = menu->addAction("Copy query to clipboard");
  acLockList = menu->addAction("Lock list");
  acLockList->setCheckable(true);
  // The lock belongs to the process-wide log and outlives this window, so a reopened explorer must
  // start from its present state.
  acLockList->setChecked(log.Locked(lmAll));
  acClearList = menu->addAction("Clear list");
  QObject::connect(vtQueries, &QWidget::customContextMenuRequested, this,
                   [this, menu](const QPoint& p) { menu->popup(vtQueries->viewport()->mapToGlobal(p)); });
  QObject::connect(acCopyQuery, &QAction::triggered, this, [this] { CopyQuery(); });
  QObject::connect(acLockList, &QAction::toggled, this, [](bool on) { AVKQueryManager().SetLocked(lmAll, on); });
  // The log is emptied first; ApplyFilters then rebuilds fShown, whose indices would otherwise
  // point at records that are gone.
  QObject::connect(acClearList, &QAction::triggered, this, [this] {
    AVKQueryManager().PartialClearing(true, false);
    ApplyFilters();
    UpdateStatusBar();
  });
  QObject::connect(vtQueries->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { QueryFocused(); });
  QObject::connect(vtQueries, &QTreeView::doubleClicked, this, [this] { CopyQuery(); });

  // "AVK Errors": only with "avkerr"
  auto* errors = new QWidget(Pages);
  errors->setObjectName("tsErrors");
  auto* el = new QVBoxLayout(errors);
  el->setContentsMargins(0, 0, 0, 0);
  vtErrors = new QTreeView(errors);
  vtErrors->setObjectName("vtErrors");
  vtErrors->setRootIsDecorated(false);
  vtErrors->setAllColumnsShowFocus(true);
  vtErrors->setEditTriggers(QAbstractItemView::NoEditTriggers);
  vtErrors->setContextMenuPolicy(Qt::CustomContextMenu);
  fErrors = new TAvkErrorsModel(this);
  vtErrors->setModel(fErrors);
  eErrUri = new QLineEdit(errors);
  eErrUri->setObjectName("eErrUri");
  eErrUri->setReadOnly(true);
  el->addWidget(vtErrors, 1);
  el->addWidget(eErrUri);
  auto* errMenu = new QMenu(this);
  errMenu->setObjectName("pmErrors");
  acErrScrollLatest = errMenu->addAction("Scroll to the latest query");
  // Starts unchecked, unlike its counterpart for the queries, because following the errors moves
  // the current row and with it the address below.
  acErrScrollLatest->setCheckable(true);
  acErrCopy = errMenu->addAction("Copy query to clipboard");
  acErrLock = errMenu->addAction("Lock list");
  acErrLock->setCheckable(true);
  acErrLock->setChecked(log.Locked(lmErrs));
  acErrClear = errMenu->addAction("Clear list");
  QObject::connect(vtErrors, &QWidget::customContextMenuRequested, this,
                   [this, errMenu](const QPoint& p) { errMenu->popup(vtErrors->viewport()->mapToGlobal(p)); });
  QObject::connect(acErrLock, &QAction::toggled, this, [](bool on) { AVKQueryManager().SetLocked(lmErrs, on); });
  // The address line is cleared by hand, since a model reset does not announce a change of the
  // current row.
  QObject::connect(acErrClear, &QAction::triggered, this, [this] {
    AVKQueryManager().PartialClearing(false, true);
    fErrors->Reset();
    eErrUri->clear();
  });
  // Switching it on jumps to the last error at once instead of waiting for the next record.
  QObject::connect(acErrScrollLatest, &QAction::toggled, this, [this](bool on) {
    if (on && fErrors->rowCount({}) > 0)
      vtErrors->setCurrentIndex(fErrors->index(fErrors->rowCount({}) - 1, 0));
  });
  QObject::connect(acErrCopy, &QAction::triggered, this, [this] {
    QApplication::clipboard()->setText(eErrUri->text());
    activateWindow();
  });
  QObject::connect(vtErrors->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { ErrorFocused(); });
  // Without the switch the page is still built, just hidden and not added as a tab, so
  // UpdateRecordsList can use its model and view without checks.
  if (log.ExtraErrLog())
    Pages->addTab(errors, QString::fromStdString(Translator().Translate("AvkExplorer", "tsErrors.Caption", "AVK Errors")));
  else
    errors->hide();

  // "Resources": the list of the chosen type beside the markets tree
  auto* resources = new QWidget(Pages);
  resources->setObjectName("tsResources");
  auto* rl = new QVBoxLayout(resources);
  rl->setContentsMargins(0, 0, 0, 0);
  rl->setSpacing(0);
  tsResTypes = new QTabBar(resources);
  tsResTypes->setObjectName("tsResTypes");
  tsResTypes->setShape(QTabBar::RoundedNorth);
  tsResTypes->setDrawBase(false);
  // The tab carries its resource type as data, so the tabs can be reordered without touching
  // ChooseResourceType.
  const std::pair<const char*, TResourceType> types[] = {{"History", rtHistory}, {"Listing", rtListing},
                                                         {"Securities", rtSecs}, {"Trades", rtTrades},
                                                         {"Quotes", rtQuotes},   {"Turnover", rtTurnover},
                                                         {"Candles", rtCandles}};
  for (const auto& [name, type] : types)
    tsResTypes->setTabData(tsResTypes->addTab(name), int(type));
  rl->addWidget(tsResTypes);
  spHorizontal = new QSplitter(Qt::Horizontal, resources);
  spHorizontal->setObjectName("spHorizontal");
  rl->addWidget(spHorizontal, 1);
  vtResources = new QTreeView(spHorizontal);
  vtResources->setObjectName("vtResources");
  vtResources->setRootIsDecorated(false);
  vtResources->setAllColumnsShowFocus(true);
  vtResources->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fResources = new TAvkResourcesModel(this);
  // Goes through the window's Clock at each call, so a clock replaced after construction is also
  // used by the list.
  fResources->Clock = [this] { return Clock(); };
  vtResources->setModel(fResources);
  for (int c = 0; c < rcCount; ++c)
    vtResources->header()->resizeSection(c, c == rcTable ? 140 : c == rcMarket ? 110 : 60);
  tvMarkets = new QTreeWidget(spHorizontal);
  tvMarkets->setObjectName("tvMarkets");
  tvMarkets->setHeaderHidden(true);
  tvMarkets->setToolTip("Markets tree");
  tvMarkets->setContextMenuPolicy(Qt::CustomContextMenu);
  spHorizontal->setStretchFactor(0, 1);
  spHorizontal->setSizes({600, 200});
  auto* treeMenu = new QMenu(this);
  acExpandAll = treeMenu->addAction("Expand all");
  // The action's text is its state: it decides between expanding and collapsing, so both texts
  // must match the ones set here.
  QObject::connect(acExpandAll, &QAction::triggered, this, [this] {
    // the item offers the opposite afterwards
    if (acExpandAll->text() == "Expand all") {
      tvMarkets->expandAll();
      acExpandAll->setText("Collapse all");
    } else {
      tvMarkets->collapseAll();
      acExpandAll->setText("Expand all");
    }
  });
  QObject::connect(tvMarkets, &QWidget::customContextMenuRequested, this,
                   [this, treeMenu](const QPoint& p) { treeMenu->popup(tvMarkets->viewport()->mapToGlobal(p)); });
  // Connected after the tabs are added, so the signal for the first tab becoming current is
  // missed. The direct call further down sets up the first type instead.
  QObject::connect(tsResTypes, &QTabBar::currentChanged, this, [this](int tab) { ChooseResourceType(tab); });
  Pages->addTab(resources, QString::fromStdString(Translator().Translate("AvkExplorer", "tsResources.Caption", "Resources")));
  ChooseResourceType(tsResTypes->currentIndex());

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName("StatusBar");
  StatusBar->setSizeGripEnabled(false);
  for (QLabel*& p : Panels) {
    p = new QLabel(StatusBar);
    StatusBar->addWidget(p);
  }
  layout->addWidget(StatusBar);

  fTimer = new QTimer(this);
  fTimer->setInterval(1000);
  QObject::connect(fTimer, &QTimer::timeout, this, [this] { TimerTick(); });
  fTimer->start();
  SetCaption(Translator().Translate("AvkExplorer", "Caption", "AVK Explorer"));
}

// fShown is a member and is destroyed before the base class deletes the child widgets and models.
// The views are therefore deleted here, while what they read through still exists.
TfrAvkExplorer::~TfrAvkExplorer() {
  if (gExplorer == this)
    gExplorer = nullptr;
  // the lists read the log and the table through models that go with the base's children
  delete vtQueries;
  delete vtErrors;
  delete vtResources;
}

// The rows must be worked out before the focus is set, as FocusQuery checks against ShownCount.
// Row 0 is the oldest query shown.
void TfrAvkExplorer::Display() {
  ApplyFilters();
  if (ShownCount() > 0)
    FocusQuery(0);
  FillMarketsTree();
  TfrBaseChild::Display();
  RenewCaption();
  UpdateStatusBar();
}

// Turns a shown row into a record by way of the log index. Gives null for a row out of range,
// including the -1 of FocusedQuery, and for an index the log no longer has.
TQueryRecord* TfrAvkExplorer::ShownRecord(int Row) const {
  if (Row < 0 || size_t(Row) >= fShown.size() || fShown[size_t(Row)] >= AVKQueryManager().Count())
    return nullptr;
  return AVKQueryManager().Items(fShown[size_t(Row)]);
}

int TfrAvkExplorer::ShownCount() const {
  return int(fShown.size());
}

std::string TfrAvkExplorer::QueryText(int Row, int Column) const {
  TQueryRecord* r = ShownRecord(Row);
  return r ? QueryCellText(*r, Column) : std::string();
}

// Recomputes the shown rows from the whole log and tells the view with as small a change as it
// can. It must run after each change of the log or of the filters, because fShown holds plain log
// indices.
void TfrAvkExplorer::ApplyFilters() {
  TAVKQueryManager& log = AVKQueryManager();
  std::vector<size_t> shown;
  for (size_t i = 0; i < log.Count(); ++i) {
    bool keep = true;
    // Filters combine with "and": the first one that differs drops the record.
    for (const TFilter& f : fFilters)
      if (QueryCellText(*log.Items(i), f.Column) != f.Text) {
        keep = false;
        break;
      }
    if (keep)
      shown.push_back(i);
  }
  // without filters a new record adds one row; anything else shows the log anew, the focused query kept
  const size_t before = fShown.size();
  // With 7 rows shown and 8 records logged, row 7 is inserted. Once the log is full, a new record
  // evicts the oldest and the count stays at 2500, so the test fails and the list is reset, as it
  // must be because the indices have moved.
  const bool plainGrowth = fFilters.empty() && shown.size() == before + 1 && log.Count() == before + 1;
  if (plainGrowth) {
    // The vector has to change between these two calls, since the view may ask for the row count
    // in either.
    fQueries->beginInsertRows(QModelIndex(), int(before), int(before));
    fShown = std::move(shown);
    fQueries->endInsertRows();
  } else {
    // With these signals blocked, restoring the row does not run QueryFocused. The remembered
    // number and the answer pane survive the reset, even when a filter hides the focused query for
    // now.
    QSignalBlocker block(vtQueries->selectionModel());
    fQueries->beginResetModel();
    fShown = std::move(shown);
    fQueries->endResetModel();
    // Searches by query number because rows move: after an eviction the query at row 10 is at row
    // 9. A number of 0 means nothing was focused and skips the search.
    for (size_t row = 0; fFocusedNumber && row < fShown.size(); ++row)
      if (log.Items(fShown[row])->Index() == fFocusedNumber) {
        vtQueries->setCurrentIndex(fQueries->index(int(row), 0));
        break;
      }
  }
  RenewCaption();
}

// Called after AppendRecord has decided on the record. If the log did not take it and the row
// count equals the log's, a repaint is enough.
void TfrAvkExplorer::UpdateRecordsList(bool Kept) {
  if (Kept || fShown.size() != AVKQueryManager().Count())
    ApplyFilters();
  else
    vtQueries->viewport()->update();
  // Scrolls without moving the current row, so the answer being read stays in place.
  if (acScrollLatest->isChecked() && ShownCount() > 0)
    vtQueries->scrollToBottom();
  // Done even when the log refused the record, because an error row may have been filed all the
  // same. The reset loses the current row, which the next step sets again if following is on.
  fErrors->Reset();
  if (acErrScrollLatest->isChecked() && fErrors->rowCount({}) > 0)
    vtErrors->setCurrentIndex(fErrors->index(fErrors->rowCount({}) - 1, 0));
  UpdateStatusBar();
}

// A second filter on the same column is ignored, not swapped in; Esc must drop the first one. The
// text is taken now, and a blank cell is a valid choice that keeps the rows with a blank there.
void TfrAvkExplorer::AddFilter(int Row, int Column) {
  if (Column < qcCode || Column > qcFrom || !ShownRecord(Row))
    return;
  for (const TFilter& f : fFilters)
    if (f.Column == Column)
      return;
  fFilters.push_back({Column, QueryText(Row, Column)});
  ApplyFilters();
}

void TfrAvkExplorer::DropLastFilter() {
  if (!fFilters.empty())
    fFilters.pop_back();
  ApplyFilters();
}

// Reads "AVK Explorer [12]" without filters and "* AVK Explorer, 3 [12]  ('Code' = '404')" when
// one filter leaves 3 of 12 records.
void TfrAvkExplorer::RenewCaption() {
  const std::string caption = Translator().Translate("AvkExplorer", "Caption", "AVK Explorer");
  const int records = int(AVKQueryManager().Count());
  if (fFilters.empty()) {
    SetCaption(Format("%s [%d]", {caption, records}));
    return;
  }
  std::string list;
  for (const TFilter& f : fFilters) {
    if (!list.empty())
      list += ", ";
    list += Format("('%s' = '%s')", {ColumnTitle(f.Column), f.Text});
  }
  SetCaption(Format("* %s, %d [%d]  %s", {caption, ShownCount(), records, list}));
}

// A row out of range clears the focus. QueryFocused is called directly because setting the row
// that is already current sends no signal.
void TfrAvkExplorer::FocusQuery(int Row) {
  vtQueries->setCurrentIndex(Row >= 0 && Row < ShownCount() ? fQueries->index(Row, 0) : QModelIndex());
  QueryFocused();
}

int TfrAvkExplorer::FocusedQuery() const {
  return vtQueries->currentIndex().isValid() ? vtQueries->currentIndex().row() : -1;
}

// Remembers the query's number for ApplyFilters and fills the answer and address. With no row
// focused the number becomes 0 and both fields are emptied.
void TfrAvkExplorer::QueryFocused() {
  TQueryRecord* r = ShownRecord(FocusedQuery());
  fFocusedNumber = r ? r->Index() : 0;
  if (!r) {
    mAnswer->clear();
    eUri->clear();
    return;
  }
  std::string answer = AsText(r->Params().Get("ANSWER"));
  // CR LF is one break
  std::string plain;
  plain.reserve(answer.size());
  // Drops a CR just when an LF follows: "a\r\nb" becomes "a\nb", while a lone CR stays in the
  // text.
  for (size_t i = 0; i < answer.size(); ++i)
    if (!(answer[i] == '\r' && i + 1 < answer.size() && answer[i + 1] == '\n'))
      plain += answer[i];
  mAnswer->setPlainText(QString::fromStdString(plain));
  eUri->setText(QString::fromStdString(AsText(r->Params().Get("URI"))));
}

void TfrAvkExplorer::ErrorFocused() {
  const QModelIndex i = vtErrors->currentIndex();
  const Variant uri = i.isValid() ? TAvkErrorsModel::Value(i.row(), "URI") : Variant();
  eErrUri->setText(QString::fromStdString(Missing(uri) ? std::string() : uri.AsString()));
}

// With nothing focused the clipboard keeps its content, but the window is still brought to the
// front.
void TfrAvkExplorer::CopyQuery() {
  if (TQueryRecord* r = ShownRecord(FocusedQuery()))
    QApplication::clipboard()->setText(QString::fromStdString(AsText(r->Params().Get("URI"))));
  activateWindow();
}

// Sees events before the list does. Returning true keeps them from it, so a shift+click adds a
// filter without changing the selection, and Esc goes no further.
bool TfrAvkExplorer::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == vtQueries->viewport() && Event->type() == QEvent::MouseButtonPress) {
    auto* m = static_cast<QMouseEvent*>(Event);
    if (m->button() == Qt::LeftButton && (m->modifiers() & Qt::ShiftModifier)) {
      // The event comes from the viewport, so its position is already in the coordinates indexAt
      // expects.
      const QModelIndex i = vtQueries->indexAt(m->position().toPoint());
      if (i.isValid())
        AddFilter(i.row(), i.column());
      // Outside the if, so a shift+click on empty space is swallowed as well.
      return true;
    }
  }
  if (Watched == vtQueries && Event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape) {
    DropLastFilter();
    return true;
  }
  return TfrBaseChild::eventFilter(Watched, Event);
}

std::string TfrAvkExplorer::PanelText(int Panel) const {
  // Dates count in days, hence the 86400. A start time ahead of the clock counts as zero seconds.
  const double seconds = std::max(0.0, (Clock() - AppStartTime) * 86400.0);
  // The counters are read once per call, so the ratio's check for zero and its division use the
  // same value.
  const uint64_t compressed = BytesCompressed.load(), uncompressed = BytesUncompressed.load();
  switch (Panel) {
  case 0:
    return WorkingTimeStr(Clock(), AppStartTime);
  case 1: {
    const uint32_t count = AVKQueryCount.load();
    // Below one second the average is 0, which avoids dividing by nearly nothing. The default text
    // prints just the count; the average is there for a translation that asks for it.
    const int perSecond = seconds >= 1 ? int(count / seconds) : 0;
    return Format(Tr("Queries", "Queries: %d"), {int(count), perSecond});
  }
  case 2: {
    int64_t ratio = 0;
    // The share saved: 300 bytes compressed out of 1000 give 100 - 30 = 70. If compression made
    // the data larger, the negative result is shown as 0.
    if (uncompressed > 0)
      ratio = 100 - int64_t(compressed * 100 / uncompressed);
    return Format(Tr("Ratio", "Ratio: %d%%"), {int(std::max<int64_t>(0, ratio))});
  }
  case 3:
    return Format(Tr("Compressed", "Bytes compressed: %.0n"), {double(compressed)});
  case 4:
    return Format(Tr("Uncompressed", "Bytes uncompressed: %.0n"), {double(uncompressed)});
  case 5: {
    // Bytes to kilobits per second, averaged over the whole run: 1,000,000 bytes in 100 seconds
    // are 8,000,000 bits, or 80.
    const int64_t kbits = seconds >= 1 ? int64_t(std::floor(double(compressed) * 8 / (seconds * 1000))) : 0;
    return Format(Tr("Bandwidth", "Minimal bandwidth: %d Kbit/s"), {int(kbits)});
  }
  case 6:
    // The queue length was noted by the latest record given to AppendRecord, so it stands still
    // between records.
    return Format(Tr("JobsInQueue", "Jobs in queue: %d (%d)"), {int(AVKQueryManager().JobsInQueue()), 101});
  }
  return {};
}

void TfrAvkExplorer::UpdateStatusBar() {
  for (int i = 0; i < 7; ++i)
    Panels[i]->setText(QString::fromStdString(PanelText(i)));
}

// Uptime and bandwidth move with the clock even when no record arrives. The repaint of the
// resource list lets the ages in "Updated" advance too.
void TfrAvkExplorer::TimerTick() {
  Panels[0]->setText(QString::fromStdString(PanelText(0)));
  Panels[5]->setText(QString::fromStdString(PanelText(5)));
  RecountResources();
}

void TfrAvkExplorer::ChooseResourceType(int Tab) {
  // A tab bar with no current tab reports -1, which leaves the type as it was.
  if (Tab < 0)
    return;
  const auto type = TResourceType(tsResTypes->tabData(Tab).toInt());
  fResources->Type = type;
  QHeaderView* h = vtResources->header();
  // Starts from the same base each time, columns up to FS shown and the rest hidden, so nothing
  // set for the previous type lingers. The switch then lists just the differences; types without a
  // case keep the base.
  for (int c = 0; c < rcCount; ++c)
    h->setSectionHidden(c, c > rcFS);
  auto show = [h](std::initializer_list<int> cs, bool on) {
    for (int c : cs)
      h->setSectionHidden(c, !on);
  };
  switch (type) {
  case rtSecs:
    show({rcSecCode}, false);
    show({rcSeqnum}, true);
    break;
  case rtTrades:
    show({rcSeqnum}, true);
    break;
  case rtQuotes:
    show({rcBGroup}, false);
    show({rcSeqnum}, true);
    break;
  case rtTurnover:
    show({rcBGroup, rcSecCode, rcDV}, false);
    break;
  case rtCandles:
    show({rcBGroup, rcTable, rcDV}, false);
    show({rcInt, rcFrom, rcTo, rcBorders}, true);
    break;
  default:
    break;
  }
  // Comes after the type is set, so the view counts and reads the rows of the new list.
  fResources->Reset();
}

void TfrAvkExplorer::RecountResources() {
  if (fResources->rowCount({}) != fResources->Count())
    fResources->Reset();
  else
    vtResources->viewport()->update();
}

int TfrAvkExplorer::ResourceCount() const {
  return fResources->Count();
}

std::string TfrAvkExplorer::ResourceText(int Row, int Column) const {
  TAVKBaseResource* r = fResources->Item(Row);
  return r ? fResources->Text(r, Column) : std::string();
}

bool TfrAvkExplorer::ResourceColumnShown(int Column) const {
  return !vtResources->header()->isSectionHidden(Column);
}

void TfrAvkExplorer::FillMarketsTree() {
  // Display can run more than once, so the old items go first or the markets would appear twice.
  tvMarkets->clear();
  IRef<IVornaMarketsTree> tree = MarketsTree();
  TMarketEntity* root = tree ? tree->Items() : nullptr;
  // Walks the tree depth first and makes one item for each child. The root itself gets no item:
  // its children pass a null parent and land at the top level. It is a std::function because it
  // has to call itself.
  std::function<void(TMarketEntity*, QTreeWidgetItem*)> add = [&](TMarketEntity* e, QTreeWidgetItem* parent) {
    for (int i = 0; i < e->Count(); ++i) {
      TMarketEntity* c = e->GetChildNode(i);
      auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvMarkets);
      if (c->EType == etBoard) {
        // Boards show their name and title, the other levels just the title; boards that are not
        // traded are red.
        item->setText(0, QString::fromStdString(Format("[%s] %s", {c->Name, c->Title})));
        if (!c->BoardIsTraded())
          item->setForeground(0, QColor(Qt::red));
      } else
        item->setText(0, QString::fromStdString(c->Title));
      add(c, item);
    }
  };
  if (root)
    add(root, nullptr);
}

void TfrAvkExplorer::DoLoadLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) {
  TfrBaseChild::DoLoadLayout(Node, Mode);
  // The base class has already had its turn; a template layout leaves this window's splitters and
  // scrolling alone.
  if (!Node || Mode == lmTemplate)
    return;
  if (IRef<IXmlElement> s = Node->SelectChild("Splitters")) {
    const int horizontal = int(s->GetIntAttr("horizontal", 100));
    // A saved pane as wide as the window or wider is ignored, and the present sizes stay.
    if (horizontal < width()) {
      // A splitter on a page not yet laid out can report less than its later width, so the larger
      // of the two is used. With a total of 1000 and a saved 200 the panes become 800 and 200.
      const int total = std::max(spHorizontal->width(), width());
      spHorizontal->setSizes({std::max(0, total - horizontal), horizontal});
    }
    const int vertical = int(s->GetIntAttr("vertical", 100));
    if (vertical < height()) {
      const int total = std::max(spVertical->height(), height());
      spVertical->setSizes({std::max(0, total - vertical), vertical});
    }
  }
  if (IRef<IXmlElement> a = Node->SelectChild("AutoScrolling")) {
    // An attribute missing from this element switches following off; if the element itself is
    // missing, the settings from the constructor stay.
    acScrollLatest->setChecked(a->GetBoolAttr("all_queries", false));
    acErrScrollLatest->setChecked(a->GetBoolAttr("errors", false));
  }
}

void TfrAvkExplorer::DoSaveLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) {
  TfrBaseChild::DoSaveLayout(Node, Mode);
  if (!Node || Mode == lmTemplate)
    return;
  IRef<IXmlElement> s = Node->EnsureChild("Splitters");
  const QList<int> sizes = spVertical->sizes();
  // Stores the second pane, the answer below or the markets tree at the right, because
  // DoLoadLayout gives the first pane whatever remains. The fallback of 100 equals the default
  // used there.
  s->SetIntAttr("vertical", sizes.size() > 1 ? sizes[1] : 100);
  const QList<int> across = spHorizontal->sizes();
  s->SetIntAttr("horizontal", across.size() > 1 ? across[1] : 100);
  IRef<IXmlElement> a = Node->EnsureChild("AutoScrolling");
  a->SetAttr("all_queries", acScrollLatest->isChecked() ? "true" : "false");
  a->SetAttr("errors", acErrScrollLatest->isChecked() ? "true" : "false");
}
