/*
 * Lists a board's windows in a two-column tree and lets the user pick one, narrowed by a caption
 * filter and a choice of sheet. Display fills the list and runs the dialog modally; after mrOk the
 * caller reads the choice with Selected. Rebuild creates the rows for the chosen sheet, Resort
 * puts them in order and ApplyFilter then hides those that do not match. Rows hold plain frame
 * addresses, so FrameGone drops a row as soon as its window is destroyed. Ok is enabled only while
 * a visible row is selected.
 */
#include "terminal/shell/wdMDIWindowListDialog.h"

#include <algorithm>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include "platform/rtl/RtlString.h"
#include "platform/vcl/ImgList.h"
#include "terminal/shell/wdMDI.h"

namespace {

// Data roles on column 0 of each row; pointers are stored as quintptr and must be read back as the
// same type.
constexpr int FrameRole = Qt::UserRole;
constexpr int OrderRole = Qt::UserRole + 1;
constexpr int SheetRole = Qt::UserRole + 2;

TMDIFrame* FrameOf(const QTreeWidgetItem* item) {
  return item ? reinterpret_cast<TMDIFrame*>(item->data(0, FrameRole).value<quintptr>()) : nullptr;
}

std::string SheetName(TMDILayer* sheet) {
  // The sheet on top of all others is known by this fixed caption, which is replaced by a
  // translated name for display.
  if (sheet->Caption() == "[AlwaysOnTop]") return TranslateSheetConst("AlwaysOnTopSheet", "[ On top of all sheets ]");
  return sheet->DisplayName();
}

} // namespace

TdlgWindowList::TdlgWindowList(QWidget* owner) : TdlgBaseOkCancel(owner) {
  AddClassName("TdlgWindowList");
  setObjectName("dlgWindowList");
  SetCaption("Go To Window");
  SetHelpContext(20470);
  resize(460, 400);
  auto* label = new QLabel("Go to window:", this);
  label->setObjectName("lFilter");
  label->setGeometry(8, 10, 100, 20);
  leFilter = new QLineEdit(this);
  leFilter->setObjectName("leFilter");
  leFilter->setGeometry(110, 8, 170, 22);
  cbSheet = new QComboBox(this);
  cbSheet->setObjectName("cbSheet");
  cbSheet->setGeometry(290, 8, 162, 22);
  WinList = new QTreeWidget(this);
  WinList->setObjectName("WinList");
  WinList->setGeometry(8, 38, 444, 316);
  WinList->setColumnCount(2);
  WinList->setHeaderLabels({"Window", "Sheet"});
  WinList->setRootIsDecorated(false);
  WinList->setSelectionBehavior(QAbstractItemView::SelectRows);
  WinList->setSelectionMode(QAbstractItemView::SingleSelection);
  WinList->header()->setSectionsClickable(true);
  WinList->setColumnWidth(0, 280);
  Ok->setGeometry(296, 364, 75, 25);
  Cancel->setGeometry(378, 364, 75, 25);
  QObject::connect(leFilter, &QLineEdit::textChanged, this, [this](const QString& t) {
    std::string f = Trim(t.toStdString());
    // A change in case or outer blanks alone leaves the result the same, so going from "eur" to "
    // EUR " does not filter again.
    if (AnsiUpperCase(f) == AnsiUpperCase(fCaptionFilter)) return;
    fCaptionFilter = f;
    ApplyFilter();
  });
  // activated is emitted for the user's choice only, so the setCurrentIndex calls in Fill and
  // ChooseSheet do not come back here.
  QObject::connect(cbSheet, &QComboBox::activated, this, [this](int i) { ChooseSheet(i); });
  QObject::connect(WinList->header(), &QHeaderView::sectionClicked, this, [this](int c) { HeaderClick(c); });
  QObject::connect(WinList, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateOk(); });
  QObject::connect(WinList, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (Ok->isEnabled()) Ok->click();
  });
  UpdateOk();
}

TdlgWindowList::~TdlgWindowList() {
  // Makes FrameGone return at once if a window is destroyed while the dialog itself is being torn
  // down.
  fDestroying = true;
}

// Returns mrCancel without showing the dialog if there is no sheet or it belongs to no board. The
// sheet serves only to find the board; it is not preselected.
int TdlgWindowList::Display(TMDILayer* sheet) {
  if (!sheet || !sheet->Owner()) return mrCancel;
  Fill(sheet);
  return ShowModal();
}

void TdlgWindowList::Fill(TMDILayer* sheet) {
  fBoard = sheet->Owner();
  if (TMDIManager* m = dynamic_cast<TMDIManager*>(fBoard->Owner())) {
    fImages = m->Host()->GetImages16();
    fLayersImages = m->Host()->GetPageImages();
  }
  cbSheet->clear();
  fAllLayers.clear();
  for (int i = 0; i < fBoard->Count(); ++i) fAllLayers.push_back(fBoard->Items(i));
  fTopmostLayer = fBoard->Items(0);
  // The first entry carries 0, which ChooseSheet turns into a null fActiveLayer, meaning all
  // sheets. A board with nothing but sheet 0 gets an empty box.
  if (fBoard->Count() > 1)
    cbSheet->addItem(QString::fromUtf8(TranslateSheetConst("ShowAllSheets", "[ Show all sheets ]")), QVariant(quintptr(0)));
  for (int i = 1; i < fBoard->Count(); ++i)
    cbSheet->addItem(ImageListIcon(fLayersImages, fBoard->Items(i)->Icon()), QString::fromUtf8(fBoard->Items(i)->DisplayName()),
                     QVariant::fromValue(quintptr(fBoard->Items(i))));
  cbSheet->setMaxVisibleItems(std::max(1, cbSheet->count()));
  // the list starts with every sheet's windows and no row selected
  fActiveLayer = nullptr;
  cbSheet->setCurrentIndex(0);
  Rebuild();
  WinList->clearSelection();
  WinList->setCurrentItem(nullptr);
  UpdateOk();
}

void TdlgWindowList::ChooseSheet(int item) {
  if (item < 0 || item >= cbSheet->count()) return;
  cbSheet->setCurrentIndex(item);
  fActiveLayer = reinterpret_cast<TMDILayer*>(cbSheet->itemData(item).value<quintptr>());
  Rebuild();
}

void TdlgWindowList::Rebuild() {
  TMDIFrame* keep = Selected();
  WinList->clear();
  std::vector<TMDILayer*> sheets;
  if (!fActiveLayer)
    sheets = fAllLayers;
  else
    sheets = {fTopmostLayer, fActiveLayer};
  // When one sheet is chosen, the windows on top of all sheets are listed before its own, since
  // they are visible there too.
  for (size_t s = 0; s < sheets.size(); ++s) {
    TMDILayer* l = sheets[s];
    // Counted among all sheets, not just the listed ones, so a row's order key does not depend on
    // the sheet choice.
    int sheetPos = int(std::find(fAllLayers.begin(), fAllLayers.end(), l) - fAllLayers.begin());
    for (int i = 0; i < l->Count(); ++i) {
      TMDIFrame* f = l->Items(i);
      auto* item = new QTreeWidgetItem(WinList);
      item->setText(0, QString::fromUtf8(StripRecordCount(f->Caption())));
      item->setText(1, QString::fromUtf8(SheetName(l)));
      item->setData(0, FrameRole, QVariant::fromValue(quintptr(f)));
      item->setData(0, OrderRole, CreationOrderIndex(sheetPos, i));
      item->setData(0, SheetRole, QVariant::fromValue(quintptr(l)));
      item->setIcon(0, ImageListIcon(fImages, f->ImageIndex()));
      item->setIcon(1, ImageListIcon(fLayersImages, l->Icon()));
      // Link colour for the sheet on top of all others, normal text for the active sheet, grey for
      // the rest.
      QColor sheetColor = l == fTopmostLayer ? palette().color(QPalette::Link)
                          : fBoard->Active() == fBoard->IndexOf(l) ? palette().color(QPalette::Text)
                                                                    : QColor(Qt::gray);
      item->setForeground(1, sheetColor);
      // Rebuild runs again at each sheet choice; the set keeps the same window from being
      // connected a second time.
      if (fWatched.insert(f).second)
        QObject::connect(f, &QObject::destroyed, this, [this](QObject* o) { FrameGone(o); });
      if (f == keep) item->setSelected(true);
    }
  }
  Resort();
  // Runs after Resort has put the rows back into the tree, and decides afresh for each row whether
  // it is hidden.
  ApplyFilter();
  UpdateOk();
}

void TdlgWindowList::ApplyFilter() {
  std::string f = AnsiUpperCase(fCaptionFilter);
  for (int i = 0; i < WinList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = WinList->topLevelItem(i);
    bool shown = f.empty() || AnsiUpperCase(item->text(0).toStdString()).find(f) != std::string::npos;
    item->setHidden(!shown);
    // A row that is filtered out loses its selection, so Ok cannot act on a window the user does
    // not see.
    if (!shown && item->isSelected()) item->setSelected(false);
  }
  UpdateOk();
}

// Clicks on one column cycle through ascending, descending and creation order: column 0 clicked
// three times gives 0 ascending, 0 descending, then -1. Another column starts at ascending.
void TdlgWindowList::HeaderClick(int column) {
  if (column != fSortColumn) {
    fSortColumn = column;
    fDescending = false;
  } else if (!fDescending) {
    fDescending = true;
  } else {
    fSortColumn = -1;
    fDescending = false;
  }
  WinList->header()->setSortIndicatorShown(fSortColumn >= 0);
  if (fSortColumn >= 0) WinList->header()->setSortIndicator(fSortColumn, fDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
  Resort();
}

void TdlgWindowList::Resort() {
  std::vector<QTreeWidgetItem*> items;
  while (WinList->topLevelItemCount() > 0) items.push_back(WinList->takeTopLevelItem(0));
  auto order = [](QTreeWidgetItem* i) { return i->data(0, OrderRole).toInt(); };
  if (fSortColumn < 0) {
    std::stable_sort(items.begin(), items.end(), [&](auto* a, auto* b) { return order(a) < order(b); });
  } else {
    int c = fSortColumn;
    std::stable_sort(items.begin(), items.end(), [&](auto* a, auto* b) {
      std::string x = AnsiUpperCase(a->text(c).toStdString()), y = AnsiUpperCase(b->text(c).toStdString());
      if (x != y) return fDescending ? x > y : x < y;
      // Equal texts stay in creation order, in descending sorts too.
      return order(a) < order(b);
    });
  }
  for (QTreeWidgetItem* i : items) {
    bool hidden = i->isHidden(), selected = i->isSelected();
    WinList->addTopLevelItem(i);
    i->setHidden(hidden);
    i->setSelected(selected);
  }
}

// The frame is already being destroyed when this arrives, so it is only compared by address. The
// loop runs backwards because removing a row shifts the ones after it.
void TdlgWindowList::FrameGone(QObject* frame) {
  if (fDestroying) return;
  for (int i = WinList->topLevelItemCount() - 1; i >= 0; --i)
    if (static_cast<QObject*>(FrameOf(WinList->topLevelItem(i))) == frame) delete WinList->takeTopLevelItem(i);
  UpdateOk();
}

// Null if nothing is selected or the selected row is hidden; UpdateOk relies on this.
TMDIFrame* TdlgWindowList::Selected() const {
  for (QTreeWidgetItem* i : WinList->selectedItems())
    if (!i->isHidden()) return FrameOf(i);
  return nullptr;
}

// The rows as shown, top to bottom, each as caption and sheet name joined by a bar, such as
// "Chart|Main".
std::vector<std::string> TdlgWindowList::VisibleRows() const {
  std::vector<std::string> out;
  for (int i = 0; i < WinList->topLevelItemCount(); ++i)
    if (QTreeWidgetItem* item = WinList->topLevelItem(i); !item->isHidden())
      out.push_back(item->text(0).toStdString() + "|" + item->text(1).toStdString());
  return out;
}

void TdlgWindowList::UpdateOk() {
  Ok->setEnabled(Selected() != nullptr);
}
