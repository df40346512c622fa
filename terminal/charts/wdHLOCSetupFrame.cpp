/*
 * Shows a chart's indicators as a checkable list beside a panel for the focused one. LoadFrom
 * clones the chart's list into Indicators, the vector that the tree model and the stripe delegate
 * read directly, and SaveInto clones it back. Focus drives the panel: FocusChanged finds the
 * prototype of the current row, and SetTarget swaps its editors in and rebuilds the source combo
 * box. fTarget is a plain pointer into Indicators, so LoadFrom, MoveSelected and the destructor
 * call SetTarget(nullptr) before they touch the vector.
 */
#include "terminal/charts/wdHLOCSetupFrame.h"

#include <algorithm>
#include <set>

#include <QAbstractTableModel>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include "base/wdBaseFrame.h"
#include "base/wdTreeUtils.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/StringList.h"
#include "support/locale/Translate.h"
#include "terminal/charts/wdBaseHLOCChartFrame.Volume.h"
#include "terminal/charts/wdChartSources.h"

namespace {

std::string T(const char* Key, const char* Default) {
  return Translator().Translate("SetupHLOC", Key, Default);
}

// Colour properties of an indicator, in editor order.
std::vector<TColor> ColorsOf(TIndicator& I) {
  std::vector<TColor> out;
  for (const TPropInfo& p : I.PublishedProperties())
    if (p.TypeName == "TColor") out.push_back(TColor(p.Get(I).AsInt64()));
  return out;
}

// Matches the exact class, except that TSimpleVolume also matches objects derived from it.
// CheckMenuItems relies on this to find a singleton that is present in a derived form.
bool KindOf(const TIndicator& I, TIndicatorClass Class) {
  if (I.ClassType() == Class) return true;
  return Class == &TSimpleVolume::Class && dynamic_cast<const TSimpleVolume*>(&I) != nullptr;
}

} // namespace

// The prototypes as rows: the name with its family, a check box, the colours in column 1.
class TIndicatorListModel : public QAbstractTableModel {
public:
  TIndicatorListModel(TfrSetupHLOC* Owner) : QAbstractTableModel(Owner), fOwner(Owner) {}
  // The model keeps no rows of its own; the count comes straight from the owner's vector, so a
  // change made to the vector outside the model has to be followed by Reset or Appended.
  int rowCount(const QModelIndex& p) const override {
    return p.isValid() ? 0 : int(fOwner->Indicators.size());
  }
  int columnCount(const QModelIndex& p) const override { return p.isValid() ? 0 : 2; }
  Qt::ItemFlags flags(const QModelIndex& i) const override {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (i.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
  }
  QVariant data(const QModelIndex& i, int role) const override {
    if (!i.isValid() || i.row() >= int(fOwner->Indicators.size())) return {};
    TIndicator& ind = *fOwner->Indicators[size_t(i.row())];
    const std::string entity = ind.EntityName(), family = FamilyName(ind.ClassType());
    if (i.column() == 0 && role == Qt::DisplayRole)
      return QString::fromUtf8(Format("%s \u2014 %s", {entity, family}));
    if (role == Qt::ToolTipRole) return QString::fromUtf8(Format("%s (%s)", {entity, family}));
    if (i.column() == 0 && role == Qt::CheckStateRole) return ind.Enabled() ? Qt::Checked : Qt::Unchecked;
    return {};
  }
  bool setData(const QModelIndex& i, const QVariant& v, int role) override {
    if (role != Qt::CheckStateRole || i.column() != 0) return false;
    // The owner makes the change, so that the dialog hears of it too. A state other than Unchecked
    // counts as checked.
    fOwner->CheckChanged(i.row(), v.toInt() != Qt::Unchecked);
    emit dataChanged(i, i);
    return true;
  }
  // Erasing destroys the prototypes in the range, so none of them may still be the owner's target
  // at this point. A range that runs past the end is refused whole.
  bool removeRows(int row, int count, const QModelIndex& p) override {
    if (p.isValid() || row < 0 || row + count > int(fOwner->Indicators.size())) return false;
    beginRemoveRows(p, row, row + count - 1);
    fOwner->Indicators.erase(fOwner->Indicators.begin() + row, fOwner->Indicators.begin() + row + count);
    endRemoveRows();
    return true;
  }
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  void Appended() {
    const int n = int(fOwner->Indicators.size());
    beginInsertRows({}, n - 1, n - 1);
    endInsertRows();
  }

private:
  TfrSetupHLOC* fOwner;
};

namespace {

// Column 1: one horizontal stripe per colour property.
class TStripesDelegate : public QStyledItemDelegate {
public:
  TStripesDelegate(TfrSetupHLOC* Owner) : QStyledItemDelegate(Owner), fOwner(Owner) {}
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    QStyledItemDelegate::paint(p, o, i);
    if (i.column() != 1 || i.row() >= int(fOwner->Indicators.size())) return;
    const std::vector<TColor> colors = ColorsOf(*fOwner->Indicators[size_t(i.row())]);
    if (colors.empty()) return;
    const QRect r = o.rect.adjusted(1, 1, -1, -1);
    // Integer division leaves the remainder unpainted at the bottom: a cell 20 pixels high gives r
    // a height of 18, and four colours get 4 pixels each with 2 left over.
    const int h = r.height() / int(colors.size());
    for (size_t k = 0; k < colors.size(); ++k) {
      const TColor c = colors[k];
      // TColor holds red in its lowest byte, then green, then blue, so 0x112233 is painted with
      // red 0x33, green 0x22 and blue 0x11.
      p->fillRect(QRect(r.left(), r.top() + int(k) * h, r.width(), h),
                  QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    }
  }

private:
  TfrSetupHLOC* fOwner;
};

} // namespace

TfrSetupHLOC::TfrSetupHLOC(QWidget* Owner, TCustomTimeBandChart* Chart, IChartCandles* Resource,
                           IVornaPropertySheets* Sheets)
    : QWidget(Owner), fChart(Chart), fResource(Resource), fSheets(Sheets) {
  setObjectName("frSetupHLOC");
  auto* layout = new QGridLayout(this);
  vtIndicators = new QTreeView(this);
  vtIndicators->setObjectName("vtIndicators");
  vtIndicators->setRootIsDecorated(false);
  vtIndicators->setSelectionMode(QAbstractItemView::ExtendedSelection);
  vtIndicators->setSelectionBehavior(QAbstractItemView::SelectRows);
  vtIndicators->header()->hide();
  vtIndicators->setContextMenuPolicy(Qt::CustomContextMenu);
  // The tree has the keyboard focus while rows are worked on, so its keys are caught in
  // eventFilter before the tree handles them.
  vtIndicators->installEventFilter(this);
  fModel = new TIndicatorListModel(this);
  vtIndicators->setModel(fModel);
  vtIndicators->setItemDelegate(new TStripesDelegate(this));
  // Without this the last column would take the spare width; now column 0 stretches and the
  // stripes keep their 24 pixels.
  vtIndicators->header()->setStretchLastSection(false);
  vtIndicators->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  vtIndicators->header()->resizeSection(1, 24);
  layout->addWidget(vtIndicators, 0, 0, 3, 1);

  auto* buttons = new QVBoxLayout;
  // The name serves as the object name and, with ".Caption" added, as the translation key. Buttons
  // stack in the order of the calls.
  auto button = [&](const char* Name, const char* Caption) {
    auto* b = new QPushButton(QString::fromUtf8(T((std::string(Name) + ".Caption").c_str(), Caption)), this);
    b->setObjectName(Name);
    buttons->addWidget(b);
    return b;
  };
  btAddNew = button("btAddNew", "Add...");
  btDelete = button("btDelete", "Delete");
  Upper = button("Upper", "Up");
  Lower = button("Lower", "Down");
  buttons->addStretch();
  layout->addLayout(buttons, 0, 1);

  gbGeneral = new QGroupBox(QString::fromUtf8(T("gbGeneral.Caption", " General properties ")), this);
  gbGeneral->setObjectName("gbGeneral");
  auto* g = new QHBoxLayout(gbGeneral);
  lSource = new QLabel(QString::fromUtf8(T("lSource.Caption", "Source:")), gbGeneral);
  lSource->setObjectName("lSource");
  cbSource = new QComboBox(gbGeneral);
  cbSource->setObjectName("cbSource");
  // The order matters: SetTarget and SourceChanged convert between the position in this list and
  // THLOCBasis by a plain cast. A translated list must keep the same order.
  fInitialSourceStrings = "HIGH\r\nLOW\r\nOPEN\r\nCLOSE\r\nMedium\r\nTypical\r\nWeighted";
  g->addWidget(lSource);
  g->addWidget(cbSource, 1);
  layout->addWidget(gbGeneral, 1, 1);
  gbExtended = new QGroupBox(QString::fromUtf8(T("gbExtended.Caption", " Specific properties ")), this);
  gbExtended->setObjectName("gbExtended");
  gbExtended->setMinimumSize(240, 200);
  layout->addWidget(gbExtended, 2, 1);

  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName("PopupMenu");
  miAdd = PopupMenu->addMenu(QString::fromUtf8(T("miAdd.Caption", "Add")));
  miAdd->setObjectName("miAdd");
  miDelete = PopupMenu->addAction(QString::fromUtf8(T("miDelete.Caption", "Delete")));
  miDelete->setObjectName("miDelete");
  pmAll = new QMenu(this);
  pmAll->setObjectName("pmAll");
  // Fills miAdd and pmAll, so both menus must exist by now.
  BuildMenus();

  connect(btAddNew, &QPushButton::clicked, this, [this] {
    CheckMenuItems(pmAll);
    pmAll->popup(btAddNew->mapToGlobal(btAddNew->rect().topRight()));
  });
  connect(btDelete, &QPushButton::clicked, this, [this] { DeleteFocused(); });
  connect(miDelete, &QAction::triggered, this, [this] { DeleteFocused(); });
  connect(Upper, &QPushButton::clicked, this, [this] { MoveSelected(true); });
  connect(Lower, &QPushButton::clicked, this, [this] { MoveSelected(false); });
  connect(miAdd, &QMenu::aboutToShow, this, [this] { CheckMenuItems(miAdd); });
  connect(pmAll, &QMenu::aboutToShow, this, [this] { CheckMenuItems(pmAll); });
  connect(vtIndicators, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    miDelete->setEnabled(vtIndicators->selectionModel()->hasSelection());
    PopupMenu->popup(vtIndicators->viewport()->mapToGlobal(p));
  });
  // setModel gives the view a new selection model, so these two connections have to come after it.
  connect(vtIndicators->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { FocusChanged(); });
  connect(vtIndicators->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { UpdateButtons(); });
  // Qt emits activated for a choice by the user and not for changes from code, so SetTarget can
  // refill the combo box without triggering SourceChanged.
  connect(cbSource, qOverload<int>(&QComboBox::activated), this, [this](int i) { SourceChanged(i); });
  gbGeneral->setEnabled(false);
  gbExtended->hide();
  UpdateButtons();
}

// The target must release its editors while it and the widgets still exist. The child widgets go
// later, in the QWidget destructor, after the members are destroyed.
TfrSetupHLOC::~TfrSetupHLOC() {
  SetTarget(nullptr);
  Indicators.clear();
}

void TfrSetupHLOC::BuildMenus() {
  std::vector<TIndicatorClass> classes;
  EnumIndicators(classes);
  std::sort(classes.begin(), classes.end(), [](TIndicatorClass a, TIndicatorClass b) {
    return AnsiCompareText(FamilyName(a), FamilyName(b)) < 0;
  });
  std::set<std::string> names;
  std::vector<TIndicatorClass> unique;
  // Classes that share a family name get one menu item, and the first one after sorting wins. As
  // std::sort is not stable, the order among equal names is not fixed.
  for (TIndicatorClass c : classes)
    if (names.insert(FamilyName(c)).second) unique.push_back(c);
  bool any = false;
  // The first pass adds the important classes and the second the rest. The separator appears only
  // if the first pass added something, so a menu never starts with one.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && any) {
      miAdd->addSeparator();
      pmAll->addSeparator();
    }
    for (TIndicatorClass c : unique) {
      if (c->Important != (pass == 0)) continue;
      any = any || pass == 0;
      for (QMenu* m : {miAdd, pmAll}) {
        QAction* a = m->addAction(QString::fromUtf8(FamilyName(c)));
        a->setObjectName(QString::fromStdString(FamilyCode(c)));
        // CheckMenuItems reads the class pointer back from here; an action without data is left
        // alone there.
        a->setData(QVariant::fromValue(reinterpret_cast<quintptr>(c)));
        connect(a, &QAction::triggered, this, [this, c] { AddIndicator(c); });
      }
    }
  }
}

void TfrSetupHLOC::CheckMenuItems(QMenu* Menu) {
  for (QAction* a : Menu->actions()) {
    if (a->isSeparator() || !a->data().isValid()) continue;
    auto c = reinterpret_cast<TIndicatorClass>(a->data().value<quintptr>());
    bool present = false;
    for (auto& i : Indicators)
      present = present || KindOf(*i, c);
    a->setEnabled(!(c->Singleton && present));
  }
}

void TfrSetupHLOC::LoadFrom(const TIndicatorList& List) {
  // After SaveInto the page keeps its own prototypes, and a further load is ignored until
  // DontReload is cleared.
  if (DontReload) return;
  SetTarget(nullptr);
  Indicators.clear();
  for (auto& i : List) {
    // A prototype is created without a chart and is told through SetChartPrototype which chart it
    // refers to. If both sides are TVolume, the copy goes through AssignVolume instead of
    // AssignTo.
    std::unique_ptr<TIndicator> p = i->ClassType()->Create(nullptr);
    p->SetChartPrototype(fChart);
    if (auto* v = dynamic_cast<TVolume*>(i.get()); v && dynamic_cast<TVolume*>(p.get()))
      v->AssignVolume(*static_cast<TVolume*>(p.get()));
    else
      i->AssignTo(*p);
    Indicators.push_back(std::move(p));
  }
  fModel->Reset();
  if (!Indicators.empty()) {
    vtIndicators->setCurrentIndex(fModel->index(0, 0));
    SelectRange(vtIndicators, 0, 1);
  }
  // Needed for an empty list too, where no row becomes current and the panel has to end up without
  // a target.
  FocusChanged();
}

// The old contents of List are destroyed and replaced by new objects created for Chart, so
// pointers to the former indicators become invalid. The prototypes stay here, and List receives
// nothing that is shared with them.
void TfrSetupHLOC::SaveInto(TIndicatorList& List, TCustomTimeBandChart* Chart) {
  SetTarget(nullptr);
  List.clear();
  for (auto& p : Indicators) {
    std::unique_ptr<TIndicator> i = p->ClassType()->Create(Chart);
    if (auto* v = dynamic_cast<TVolume*>(p.get()); v && dynamic_cast<TVolume*>(i.get()))
      v->AssignVolume(*static_cast<TVolume*>(i.get()));
    else
      p->AssignTo(*i);
    List.push_back(std::move(i));
  }
  DontReload = true;
}

bool TfrSetupHLOC::IsVolume(TIndicator* I) const {
  return dynamic_cast<TVolume*>(I) != nullptr;
}

// Passing null empties and disables the panel. The old target releases its editors before the new
// one builds its own in the same group box, and Value must be null or point into Indicators.
void TfrSetupHLOC::SetTarget(TIndicator* Value) {
  if (fTarget) fTarget->ReleaseEditors();
  fTarget = Value;
  gbGeneral->setEnabled(fTarget != nullptr);
  cbSource->clear();
  cbSource->setEnabled(false);
  if (fTarget && fTarget->HasOption(ioAdjustsBasis)) {
    TStringList items;
    items.SetText(T("cbSource.Items.Strings", fInitialSourceStrings.c_str()));
    for (int k = 0; k < items.Count(); ++k)
      cbSource->addItem(QString::fromUtf8(items[k]));
    cbSource->setEnabled(true);
    cbSource->setCurrentIndex(int(fTarget->BasedOn()));
  } else if (fTarget && fTarget->HasOption(ioAdjustsVolumeBasis) && IsVolume(fTarget)) {
    auto* v = static_cast<TVolume*>(fTarget);
    TStringList items;
    items.SetText(T("cbSource.Items.StringsForVolume", "Lots\r\nAmount\r\nValue"));
    // The first entry, for vmQuantity, is not offered, so positions are one below the mode:
    // vmAmount (1) is at 0 and vmValue (2) at 1. A target in vmQuantity would give -1, which is
    // raised to 0 below.
    if (items.Count() > 0) items.Delete(0);
    for (int k = 0; k < items.Count(); ++k)
      cbSource->addItem(QString::fromUtf8(items[k]));
    cbSource->setEnabled(!v->FixedMode());
    cbSource->setCurrentIndex(std::max(0, int(v->Mode()) - 1));
  } else {
    cbSource->setCurrentIndex(-1);
  }
  if (fTarget) fTarget->PrepareEditors(gbExtended, this);
  gbExtended->setVisible(fTarget != nullptr);
  btDelete->setEnabled(fTarget != nullptr);
}

void TfrSetupHLOC::Changed() {
  if (fSheets) fSheets->CustomSheetChanged();
}

void TfrSetupHLOC::SourceChanged(int Index) {
  if (!fTarget || Index < 0) return;
  Changed();
  if (auto* v = dynamic_cast<TVolume*>(fTarget); v && fTarget->HasOption(ioAdjustsVolumeBasis)) {
    // Reverses the shift made in SetTarget: position 1 becomes mode 2, vmValue. The position is
    // then set again from Mode(), so the combo box shows what the indicator really holds.
    v->SetMode(TVolumeMode(Index + 1));
    cbSource->setCurrentIndex(int(v->Mode()) - 1);
  } else {
    fTarget->SetBasedOn(THLOCBasis(Index));
  }
  vtIndicators->viewport()->update();
}

// Runs on the view's signal and is also called directly after changes to the list. The row is
// checked against the vector, and a current row beyond its end gives no target.
void TfrSetupHLOC::FocusChanged() {
  const QModelIndex cur = vtIndicators->currentIndex();
  SetTarget(cur.isValid() && cur.row() < int(Indicators.size()) ? Indicators[size_t(cur.row())].get()
                                                                : nullptr);
  UpdateButtons();
}

void TfrSetupHLOC::CheckChanged(int Row, bool Checked) {
  if (Row < 0 || Row >= int(Indicators.size())) return;
  TIndicator& i = *Indicators[size_t(Row)];
  // Setting the state it already has must not mark the dialog as changed.
  if (Checked == i.Enabled()) return;
  Changed();
  i.SetEnabled(Checked);
}

// Called by the target's editors after an edit. The other editors are refreshed as well, and the
// repaint brings the stripes up to date with a changed colour.
void TfrSetupHLOC::PropertyChanged() {
  if (fTarget) fTarget->UpdateEditors();
  vtIndicators->viewport()->update();
  Changed();
}

void TfrSetupHLOC::AddIndicator(TIndicatorClass Class) {
  std::unique_ptr<TIndicator> p = Class->Create(nullptr);
  p->SetChartPrototype(fChart);
  // A new indicator takes its starting setup from the chart's resource; in LoadFrom the settings
  // are copied from the existing indicator instead.
  p->Configure(fResource);
  p->SetEnabled(true);
  Indicators.push_back(std::move(p));
  fModel->Appended();
  Changed();
  const int last = int(Indicators.size()) - 1;
  vtIndicators->setCurrentIndex(fModel->index(last, 0));
  // The range is half open: last and last + 1 select one row.
  SelectRange(vtIndicators, last, last + 1);
  vtIndicators->setFocus();
  FocusChanged();
}

void TfrSetupHLOC::DeleteFocused() {
  const QModelIndex cur = vtIndicators->currentIndex();
  if (!cur.isValid()) return;
  // The editors let go of the prototype before the row helpers run. FocusChanged at the end then
  // chooses the target from whatever row is current.
  SetTarget(nullptr);
  // Narrows a multiple selection to the focused row, so the other selected rows are not affected.
  SelectRange(vtIndicators, cur.row(), cur.row() + 1);
  ClearSelectionAndFocus(vtIndicators);
  Changed();
  vtIndicators->setFocus();
  FocusChanged();
}

// Moves the selected rows as one block and closes holes between them. With A to E and B, C
// selected, moving down starts at = 2 + 2 = 4; taking out rows 2 and 1 lowers it to 2, and
// inserting into A, D, E gives A, D, B, C, E.
void TfrSetupHLOC::MoveSelected(bool Up) {
  const int first = FirstSelected(vtIndicators);
  if (first < 0) return;
  const int count = int(Indicators.size());
  const int last = FinalSelected(vtIndicators);
  int at = std::clamp(Up ? first - 1 : last + 2, 0, count);
  std::vector<int> rows;
  for (const QModelIndex& i : vtIndicators->selectionModel()->selectedRows())
    rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  const QModelIndex cur = vtIndicators->currentIndex();
  // Moving a unique_ptr does not move the indicator itself, so this address still identifies the
  // focused one in the new order.
  TIndicator* focused = cur.isValid() ? Indicators[size_t(cur.row())].get() : nullptr;
  SetTarget(nullptr);
  TIndicatorList taken;
  // Going from the bottom up keeps the remaining row numbers valid, and inserting at the front of
  // taken restores the list order.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    taken.insert(taken.begin(), std::move(Indicators[size_t(*it)]));
    Indicators.erase(Indicators.begin() + *it);
    if (*it <= at) --at;
  }
  // With row 0 selected and moving up, at starts at 0 and drops to -1 when that row is taken out.
  at = std::max(at, 0);
  at = std::min(at, int(Indicators.size()));
  const int moved = int(taken.size());
  Indicators.insert(Indicators.begin() + at, std::make_move_iterator(taken.begin()),
                    std::make_move_iterator(taken.end()));
  // A model reset drops the view's current row and selection, so both are set again below.
  fModel->Reset();
  int focusRow = at;
  for (int k = 0; k < int(Indicators.size()); ++k)
    if (Indicators[size_t(k)].get() == focused) focusRow = k;
  vtIndicators->setCurrentIndex(fModel->index(focusRow, 0));
  SelectRange(vtIndicators, at, at + moved);
  Changed();
  FocusChanged();
}

void TfrSetupHLOC::UpdateButtons() {
  const int count = int(Indicators.size());
  const int first = FirstSelected(vtIndicators), last = FinalSelected(vtIndicators);
  const bool any = first >= 0;
  int selected = any ? int(vtIndicators->selectionModel()->selectedRows().size()) : 0;
  // Rows 1 and 3 span three rows but count two, so there is a hole. A move is then useful even at
  // the edge of the list, because it brings the rows together.
  const bool gap = any && last - first + 1 != selected;
  Upper->setEnabled(any && (first > 0 || gap));
  Lower->setEnabled(any && (last < count - 1 || gap));
  btDelete->setEnabled(fTarget != nullptr);
}

void TfrSetupHLOC::keyPressEvent(QKeyEvent* e) {
  QWidget::keyPressEvent(e);
}

bool TfrSetupHLOC::eventFilter(QObject* Watched, QEvent* e) {
  if (Watched == vtIndicators && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Arrow keys can arrive with the keypad modifier set, which would make the exact comparisons
    // below fail.
    const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
    if (k->key() == Qt::Key_Delete && mods == Qt::NoModifier) {
      DeleteFocused();
      // Returning true keeps the tree from acting on the same key as well.
      return true;
    }
    if ((k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) && mods == Qt::ControlModifier) {
      MoveSelected(k->key() == Qt::Key_Up);
      return true;
    }
  }
  return QWidget::eventFilter(Watched, e);
}
