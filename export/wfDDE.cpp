/*
 * Lets the user choose a DDE target, Excel or another server, and the columns to send, with their
 * order. DoShow loads the controls from the settings and InitFields sorts the field map to match
 * the saved columns; DoSave writes everything back. The order lives in the field map, which is
 * edited in place, while the check marks are held twice: by name in the frame's fSelected and by
 * row in the model's fChecked. Buttons, keys and drops all end in SwapNodes or MoveLine, which
 * keep the map and the marks in step.
 */
#include "base/wdSymbolGlyphs.h"
#include "export/wfDDE.h"
#include "platform/rtl/RtlString.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>

#include "controls/controls/CommonDialogs.h"
#include "controls/controls/VornaNumberEdit.h"
#include "export/RTDDE.h"
#include "export/RTWiz.h"
#include "export/RtdWizControls.h"
#include "platform/dde/Automation.h"

namespace {
// The format marks a drag as a column line. Its data is the row number, but the drop moves the
// focused line and does not read it.
constexpr const char* RowMime = "application/x-quellbar-rtde-column";
}

// The field map's lines: name (with its check box) and caption.
class TDdeColumnsModel : public QAbstractTableModel {
public:
  explicit TDdeColumnsModel(TDdeSettingsFrame* frame) : QAbstractTableModel(frame), fFrame(frame) {}
  // The count comes from fChecked and not from the map, so a change in the map's size stays unseen
  // until Reset.
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : int(fChecked.size()); // the map's lines as of the last reset
  }
  int columnCount(const QModelIndex&) const override { return 2; }
  QVariant data(const QModelIndex& index, int role) const override {
    const TColumnMapItem& item = (*fFrame->fFieldMap)[size_t(index.row())];
    if (role == Qt::DisplayRole)
      return QString::fromStdString(index.column() == 0 ? item.Name : item.Caption);
    if (role == Qt::CheckStateRole && index.column() == 0)
      return fChecked[size_t(index.row())] ? Qt::Checked : Qt::Unchecked;
    return {};
  }
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::CheckStateRole || index.column() != 0) return false;
    bool on = value.toInt() == Qt::Checked;
    // Both copies of the mark must change together: fChecked is what the view shows and DoSave
    // reads, and fSelected is what the next Reset rebuilds fChecked from.
    fChecked[size_t(index.row())] = on;
    fFrame->vtColumnsChecked(index.row(), on);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section < int(fTitles.size()) ? fTitles[size_t(section)] : QVariant();
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f =
        Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
  }
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
  // Check states follow the frame's selection (a node initialises from it).
  void Reset() {
    // A reset clears the view's current index without a currentChanged signal, so callers must
    // refresh the move buttons or set the focus again themselves, as InitFields and MoveLine do.
    beginResetModel();
    fChecked.assign(fFrame->fFieldMap->size(), false);
    for (size_t i = 0; i < fChecked.size(); ++i)
      fChecked[i] = fFrame->fSelected.count((*fFrame->fFieldMap)[i].Name) > 0;
    endResetModel();
  }
  // Exchanges two lines without a reset. The marks travel with their lines, and fSelected needs no
  // change because it goes by name.
  void Swap(int a, int b) {
    std::swap((*fFrame->fFieldMap)[size_t(a)], (*fFrame->fFieldMap)[size_t(b)]);
    // The elements of a vector<bool> are proxies and not real bool references, so they are
    // exchanged by hand instead of with std::swap.
    bool t = fChecked[size_t(a)];
    fChecked[size_t(a)] = fChecked[size_t(b)];
    fChecked[size_t(b)] = t;
    // The signal needs the upper-left corner first, and a move up passes the larger row as a: rows
    // 3 and 2 are reported as 2 to 3.
    emit dataChanged(index(std::min(a, b), 0), index(std::max(a, b), 1));
  }
  void SetTitles(QString a, QString b) {
    fTitles = {a, b};
    emit headerDataChanged(Qt::Horizontal, 0, 1);
  }
  // Runs parallel to the field map: entry i belongs to line i. Any reordering of the map must go
  // through Swap or be followed by Reset.
  std::vector<bool> fChecked;

private:
  TDdeSettingsFrame* fFrame;
  std::vector<QString> fTitles{"ID", "Caption"};
};

namespace {

// The column tree: our own drag of the focused line, drops and the move keys go to the frame.
class TColumnsTree : public QTreeView {
public:
  using QTreeView::QTreeView;
  // Returns true when it has dealt with the key, which then does not reach the tree's own
  // handling.
  std::function<bool(int, Qt::KeyboardModifiers)> OnKeyDown;
  std::function<void(int)> OnDrop;

protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (OnKeyDown && OnKeyDown(e->key(), e->modifiers())) return;
    QTreeView::keyPressEvent(e);
  }
  // Replaces Qt's own drag, which would pack the model's items and remove the source rows after a
  // move. The line is moved by the drop handler instead.
  void startDrag(Qt::DropActions) override {
    if (!currentIndex().isValid()) return;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(RowMime, QByteArray::number(currentIndex().row()));
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
  }
  // Takes only a drag that began in this same tree, since the drop handler works on the tree's
  // focused line.
  bool Accepts(QDropEvent* e) const {
    return e->source() == this && e->mimeData()->hasFormat(RowMime) && currentIndex().isValid();
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (Accepts(e))
      e->acceptProposedAction();
    else
      e->ignore();
  }
  // The base class would test for the model's own MIME types, which do not include RowMime, so
  // both drag events are answered here.
  void dragMoveEvent(QDragMoveEvent* e) override {
    if (Accepts(e))
      e->acceptProposedAction();
    else
      e->ignore();
  }
  void dropEvent(QDropEvent* e) override {
    if (!Accepts(e)) {
      e->ignore();
      return;
    }
    QModelIndex at = indexAt(e->position().toPoint());
    // A drop on the empty area below the lines yields the row count, meaning after the last line.
    int target = at.isValid() ? at.row() : model()->rowCount();
    // Copy, so that the view does not remove what it dragged.
    e->setDropAction(Qt::CopyAction);
    e->accept();
    if (OnDrop) OnDrop(target);
  }
};

QLabel* Label(const char* name, const char* text, QWidget* parent, QWidget* buddy) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setBuddy(buddy);
  return l;
}

template <class T> T* Named(T* w, const char* name) {
  w->setObjectName(name);
  return w;
}

// Enables the panel and everything inside it.
void EnableAll(QWidget* panel, bool on) {
  panel->setEnabled(on);
  // A child that was disabled on its own stays so when its parent is enabled again, so each one is
  // set explicitly. This overwrites any separate state a child had.
  for (QWidget* w : panel->findChildren<QWidget*>())
    w->setEnabled(on);
}

} // namespace

// Only builds and connects the controls; their values arrive in DoShow. FieldMap and Settings are
// kept as plain pointers and must outlive the frame's use of them, and the map is reordered in
// place.
TDdeSettingsFrame::TDdeSettingsFrame(TWizardProcess* Process, TColumnMap* FieldMap, TRtdDdeSettings* Settings)
    : TWizardFrame(Process), fFieldMap(FieldMap), fSettings(Settings) {
  AddClassName("TDdeSettingsFrame");
  setObjectName("DdeSettingsFrame");
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(8, 8, 8, 8);

  rbExcel = Named(new QRadioButton("Microsoft Excel", this), "rbExcel");
  paExcel = Named(new QFrame(this), "paExcel");
  AutoStart = Named(new QCheckBox("Auto start Microsoft Excel", paExcel), "AutoStart");
  edFileName = Named(new QLineEdit(paExcel), "edFileName");
  Browse = Named(new QPushButton("Browse...", paExcel), "Browse");
  cbSheet = Named(new TDropDownComboBox(paExcel), "cbSheet");
  cbSheet->setEditable(true);
  edOffsetX = Named(new TVornaNumberEdit(paExcel), "edOffsetX");
  edOffsetY = Named(new TVornaNumberEdit(paExcel), "edOffsetY");
  for (TVornaNumberEdit* e : {edOffsetX, edOffsetY}) {
    e->SetFormat(nefInteger);
    e->SetMaxLength(1);
    e->setFixedWidth(40);
  }
  auto* ex = new QGridLayout(paExcel);
  ex->setContentsMargins(20, 0, 0, 0);
  ex->addWidget(AutoStart, 0, 0, 1, 4);
  ex->addWidget(Label("lbFileName", "File name:", paExcel, edFileName), 1, 0);
  ex->addWidget(edFileName, 1, 1, 1, 2);
  ex->addWidget(Browse, 1, 3);
  ex->addWidget(Label("lbSheet", "Sheet:", paExcel, cbSheet), 2, 0);
  ex->addWidget(cbSheet, 2, 1, 1, 3);
  auto* offsets = new QHBoxLayout;
  offsets->addWidget(Label("lbOffsetX", "X offset:", paExcel, edOffsetX));
  offsets->addWidget(edOffsetX);
  offsets->addWidget(Label("lbOffsetY", "Y offset:", paExcel, edOffsetY));
  offsets->addWidget(edOffsetY);
  offsets->addStretch(1);
  ex->addLayout(offsets, 3, 1, 1, 3);
  ex->setColumnStretch(1, 1);

  rbOther = Named(new QRadioButton("Other DDE server", this), "rbOther");
  paOther = Named(new QFrame(this), "paOther");
  edService = Named(new QLineEdit(paOther), "edService");
  edTopic = Named(new QLineEdit(paOther), "edTopic");
  auto* ot = new QGridLayout(paOther);
  ot->setContentsMargins(20, 0, 0, 0);
  ot->addWidget(Label("lbService", "Service:", paOther, edService), 0, 0);
  ot->addWidget(edService, 0, 1);
  ot->addWidget(Label("lbTopic", "Topic:", paOther, edTopic), 1, 0);
  ot->addWidget(edTopic, 1, 1);

  cbCaptions = Named(new QComboBox(this), "cbCaptions");
  cbCaptions->addItems({"None", "IDs", "Captions"});
  AddSpareRow = Named(new QCheckBox("Add empty row", this), "AddSpareRow");
  edTimeout = Named(new QLineEdit(this), "edTimeout");
  edTimeout->setFixedWidth(40);
  udTimeout = Named(new TUpDown(this), "udTimeout");
  udTimeout->Associate(edTimeout);
  udTimeout->setFixedHeight(edTimeout->sizeHint().height());
  // The control counts whole seconds from 1 to 99, while the settings hold milliseconds; DoShow
  // and DoSave convert between them.
  udTimeout->SetRange(1, 99);
  udTimeout->SetPosition(10);
  auto* options = new QHBoxLayout;
  options->addWidget(Label("lbCaptions", "Export captions:", this, cbCaptions));
  options->addWidget(cbCaptions);
  options->addWidget(AddSpareRow);
  options->addStretch(1);
  options->addWidget(Label("lbTimeout", "Timeout, sec:", this, edTimeout));
  options->addWidget(edTimeout);
  options->addWidget(udTimeout);

  auto* tree = new TColumnsTree(this);
  vtColumns = Named(tree, "vtColumns");
  fModel = new TDdeColumnsModel(this);
  vtColumns->setModel(fModel);
  vtColumns->setRootIsDecorated(false);
  vtColumns->setItemsExpandable(false);
  vtColumns->setUniformRowHeights(true);
  vtColumns->setSelectionBehavior(QAbstractItemView::SelectRows);
  vtColumns->setSelectionMode(QAbstractItemView::SingleSelection);
  vtColumns->setDragEnabled(true);
  vtColumns->setAcceptDrops(true);
  vtColumns->viewport()->setAcceptDrops(true);
  vtColumns->setDropIndicatorShown(true);
  vtColumns->setDragDropMode(QAbstractItemView::DragDrop);
  vtColumns->setItemDelegate(new TGridLineDelegate(vtColumns));
  vtColumns->header()->setStretchLastSection(true);
  vtColumns->setColumnWidth(0, 212);
  vtColumns->setColumnWidth(1, 328);
  tree->OnKeyDown = [this](int key, Qt::KeyboardModifiers m) { return vtColumnsKeyDown(key, m); };
  tree->OnDrop = [this](int target) { vtColumnsDragDrop(target); };
  ColumnName = Named(new QLabel("ID", this), "ColumnName");
  ColumnCaption = Named(new QLabel("Caption", this), "ColumnCaption");
  // These two labels are never laid out; they only hold the texts that DoShow passes on as the
  // column titles.
  ColumnName->hide();
  ColumnCaption->hide();

  MoveTop = Named(new QPushButton(this), "MoveTop");
  MoveUp = Named(new QPushButton(this), "MoveUp");
  MoveDn = Named(new QPushButton(this), "MoveDn");
  MoveBtm = Named(new QPushButton(this), "MoveBtm");
  auto* moves = new QVBoxLayout;
  for (QPushButton* b : {MoveTop, MoveUp, MoveDn, MoveBtm}) {
    b->setFixedSize(25, 25);
    // Without this a click would take the focus away from the column tree, and the keyboard moves
    // would stop working.
    b->setFocusPolicy(Qt::NoFocus);
    moves->addWidget(b);
  }
  moves->addStretch(1);

  grid->addWidget(rbExcel, 0, 0);
  grid->addWidget(paExcel, 1, 0);
  grid->addWidget(rbOther, 0, 1);
  grid->addWidget(paOther, 1, 1, Qt::AlignTop);
  grid->addLayout(options, 2, 0, 1, 2);
  auto* cols = new QHBoxLayout;
  cols->addWidget(vtColumns, 1);
  cols->addLayout(moves);
  grid->addLayout(cols, 3, 0, 1, 2);
  grid->setRowStretch(3, 1);

  QObject::connect(rbExcel, &QRadioButton::clicked, this, [this] { SwitchType(true); });
  QObject::connect(rbOther, &QRadioButton::clicked, this, [this] { SwitchType(true); });
  // Fires for setText as well as for typing, so any change of file name makes the sheet list
  // stale.
  QObject::connect(edFileName, &QLineEdit::textChanged, this, [this] { fSheetsListed = false; });
  QObject::connect(Browse, &QPushButton::clicked, this, [this] { BrowseClick(); });
  // Lists the sheets only when the box is opened, as this starts Excel. Errors end here, so a
  // failure shows a message and does not leave the event handler as an exception.
  cbSheet->OnDropDown = [this] {
    if (fSheetsListed) return;
    try {
      EnumSheets();
    } catch (...) {
      ShowWizardError(this);
    }
  };
  QObject::connect(cbCaptions, &QComboBox::currentIndexChanged, this, [this] { cbCaptionsChange(); });
  // Unlike textChanged, textEdited ignores setText, so the handler can correct the text without
  // calling itself.
  QObject::connect(edTimeout, &QLineEdit::textEdited, this, [this] { edTimeoutChange(); });
  QObject::connect(MoveTop, &QPushButton::clicked, this, [this] { MoveTopClick(); });
  QObject::connect(MoveUp, &QPushButton::clicked, this, [this] { MoveUpClick(); });
  QObject::connect(MoveDn, &QPushButton::clicked, this, [this] { MoveDnClick(); });
  QObject::connect(MoveBtm, &QPushButton::clicked, this, [this] { MoveBtmClick(); });
  // Connected only after setModel, which gives the view a new selection model.
  QObject::connect(vtColumns->selectionModel(), &QItemSelectionModel::currentChanged, this,
                   [this] { UpdateActions(); });
}

TDdeSettingsFrame::~TDdeSettingsFrame() {
  DisconnectChildren(this);
}

// Has no first-show guard: each show reloads the controls from the settings.
void TDdeSettingsFrame::DoShow() {
  TWizardFrame::DoShow();
  SetSymbolGlyph(MoveTop, 0xDD);
  SetSymbolGlyph(MoveUp, 0xAD);
  SetSymbolGlyph(MoveDn, 0xAF);
  SetSymbolGlyph(MoveBtm, 0xDF);
  fModel->SetTitles(ColumnName->text(), ColumnCaption->text());
  bool excel = ExcelInstalled();
  rbExcel->setEnabled(excel);
  // An empty service counts as Excel, so blank settings start there. When Excel is not installed,
  // even a saved service of Excel is shown on the other side, as plain service and topic.
  bool isExcel = excel && (fSettings->Service().empty() || AnsiSameText(fSettings->Service(), "Excel"));
  rbExcel->setChecked(isExcel);
  rbOther->setChecked(!isExcel);
  if (isExcel) {
    edFileName->setText(QString::fromStdString(fSettings->FileName()));
    AutoStart->setChecked(fSettings->AutoStart());
    cbSheet->setEditText(QString::fromStdString(fSettings->Topic()));
    edOffsetX->SetAsInteger(fSettings->OffsetX());
    edOffsetY->SetAsInteger(fSettings->OffsetY());
  } else {
    edService->setText(QString::fromStdString(fSettings->Service()));
    edTopic->setText(QString::fromStdString(fSettings->Topic()));
    edOffsetX->SetAsInteger(0);
    edOffsetY->SetAsInteger(0);
  }
  // The list index doubles as the TRtdHeaderStyle value, so the items None, IDs and Captions must
  // keep that order.
  cbCaptions->setCurrentIndex(int(fSettings->Headers()));
  // Set here as well as in cbCaptionsChange, because no signal comes when the index was already
  // the right one.
  AddSpareRow->setEnabled(fSettings->Headers() != hsNone);
  AddSpareRow->setChecked(fSettings->Spacing() > 0);
  // Integer division drops the fraction: 2500 ms is shown as 2 seconds, and saving then stores
  // 2000.
  udTimeout->SetPosition(int(fSettings->Timeout() / 1000));
  SwitchType(false);
  InitFields();
}

void TDdeSettingsFrame::SwitchType(bool Focus) {
  bool excel = rbExcel->isEnabled() && rbExcel->isChecked();
  bool other = rbOther->isEnabled() && rbOther->isChecked();
  EnableAll(paExcel, excel);
  EnableAll(paOther, other);
  if (!Focus) return;
  QWidget* panel = excel ? paExcel : other ? paOther : nullptr;
  if (!panel) return;
  // Follows the tab order from the panel to its first enabled control that Tab can reach. The
  // chain is a ring, so coming back to the panel means there is none.
  for (QWidget* w = panel->nextInFocusChain(); w && w != panel; w = w->nextInFocusChain())
    if (panel->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled()) {
      w->setFocus();
      break;
    }
}

// Brings the saved columns to the front of the map in their saved order and leaves the others
// behind them in their old order. With the map A, B, C, D and C, A saved, C moves to 0 and then A
// is found at 1, giving C, A, B, D.
void TDdeSettingsFrame::InitFields() {
  const TStringList& saved = fSettings->Columns();
  fSelected.clear();
  // With nothing saved, every column starts checked.
  if (saved.Count() > 0)
    for (int i = 0; i < saved.Count(); ++i)
      fSelected.insert(saved.Strings(i));
  else
    for (const TColumnMapItem& item : *fFieldMap)
      fSelected.insert(item.Name);
  size_t at = 0;
  for (int k = 0; k < saved.Count(); ++k) {
    std::string name = saved.Strings(k);
    // The search starts behind the lines already placed, so a name saved twice is not moved again.
    // A saved name that the map lacks is skipped and takes no position.
    for (size_t j = at; j < fFieldMap->size(); ++j)
      if (AnsiSameText((*fFieldMap)[j].Name, name)) {
        TColumnMapItem item = (*fFieldMap)[j];
        fFieldMap->erase(fFieldMap->begin() + ptrdiff_t(j));
        fFieldMap->insert(fFieldMap->begin() + ptrdiff_t(at), item);
        ++at;
        break;
      }
  }
  // Must follow both the selection and the sorting, as it rebuilds the marks by row from the two.
  fModel->Reset();
  UpdateActions();
}

void TDdeSettingsFrame::vtColumnsChecked(int Node, bool On) {
  const std::string& name = (*fFieldMap)[size_t(Node)].Name;
  if (On)
    fSelected.insert(name);
  else
    fSelected.erase(name);
}

bool TDdeSettingsFrame::Checked(int Node) const {
  // The at call throws std::out_of_range for a row that does not exist.
  return fModel->fChecked.at(size_t(Node));
}

void TDdeSettingsFrame::SetChecked(int Node, bool On) {
  // Goes through setData, the same path as a click on the check box, so that both copies of the
  // mark and the view are updated.
  fModel->setData(fModel->index(Node, 0), On ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

int TDdeSettingsFrame::FocusedNode() const {
  QModelIndex i = vtColumns->currentIndex();
  return i.isValid() ? i.row() : -1;
}

void TDdeSettingsFrame::FocusNode(int Node) {
  vtColumns->clearSelection();
  // An invalid row only clears the selection and leaves the focus as it was.
  if (Node < 0 || Node >= fModel->rowCount({})) return;
  QModelIndex i = fModel->index(Node, 0);
  vtColumns->setCurrentIndex(i);
  vtColumns->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  vtColumns->scrollTo(i);
  vtColumns->setFocus();
  // Called directly because currentChanged stays silent when the line was already current.
  UpdateActions();
}

void TDdeSettingsFrame::SwapNodes(int A, int B) {
  fModel->Swap(A, B);
  // The line that was at A is now at B, so the focus follows it and repeated moves carry the same
  // line on.
  FocusNode(B);
}

// To is the line's final position, counted after its removal: moving 0 to 2 in A, B, C, D gives B,
// C, A, D. A From of -1, meaning no focused line, is ignored, and that check also ensures a
// non-empty map for the clamp.
void TDdeSettingsFrame::MoveLine(int From, int To) {
  if (From < 0 || From >= int(fFieldMap->size())) return;
  To = std::clamp(To, 0, int(fFieldMap->size()) - 1);
  // A copy is needed, since erase destroys or overwrites the element in place.
  TColumnMapItem item = (*fFieldMap)[size_t(From)];
  fFieldMap->erase(fFieldMap->begin() + From);
  fFieldMap->insert(fFieldMap->begin() + To, item);
  // The rows have shifted under fChecked, so the marks are taken again from the names in
  // fSelected.
  fModel->Reset();
  vtColumns->viewport()->update();
  FocusNode(To);
}

void TDdeSettingsFrame::MoveTopClick() {
  MoveLine(FocusedNode(), 0);
}

void TDdeSettingsFrame::MoveBtmClick() {
  MoveLine(FocusedNode(), int(fFieldMap->size()) - 1);
}

void TDdeSettingsFrame::MoveUpClick() {
  int n = FocusedNode();
  if (n > 0) SwapNodes(n, n - 1);
}

void TDdeSettingsFrame::MoveDnClick() {
  int n = FocusedNode();
  if (n >= 0 && n + 1 < int(fFieldMap->size())) SwapNodes(n, n + 1);
}

void TDdeSettingsFrame::vtColumnsDragDrop(int Target) {
  int b = FocusedNode();
  if (b < 0) return;
  // Target counts rows with the dragged line still in place, so a move down loses one. Dragging
  // row 1 onto row 3 in A, B, C, D calls MoveLine(1, 2) and gives A, C, B, D, with the line
  // landing just before D.
  MoveLine(b, b < Target ? Target - 1 : Target);
}

bool TDdeSettingsFrame::vtColumnsKeyDown(int Key, Qt::KeyboardModifiers Modifiers) {
  // Ctrl must be the only modifier, apart from the keypad flag that Qt sets for keys on the
  // numeric pad.
  if ((Modifiers & ~Qt::KeypadModifier) != Qt::ControlModifier) return false;
  UpdateActions();
  QPushButton* button = Key == Qt::Key_PageUp     ? MoveTop
                        : Key == Qt::Key_PageDown ? MoveBtm
                        : Key == Qt::Key_Up       ? MoveUp
                        : Key == Qt::Key_Down     ? MoveDn
                                                  : nullptr;
  // Returning false hands the key to the tree, so Ctrl+Up on the first line gets Qt's usual
  // treatment.
  if (!button || !button->isEnabled()) return false;
  button->click();
  return true;
}

// A move is offered only when there is room for it; with a single line, or without a focused one,
// all four buttons are off.
void TDdeSettingsFrame::UpdateActions() {
  int n = FocusedNode(), count = int(fFieldMap->size());
  MoveUp->setEnabled(n > 0);
  MoveTop->setEnabled(n > 0);
  MoveDn->setEnabled(n >= 0 && n < count - 1);
  MoveBtm->setEnabled(n >= 0 && n < count - 1);
}

void TDdeSettingsFrame::cbCaptionsChange() {
  AddSpareRow->setEnabled(cbCaptions->currentIndex() > 0);
}

// Text that is no number becomes -1 and ends at the minimum: an empty field gives 1, and 150 gives
// 99. The text is rewritten only when it differs, as with 07 becoming 7, because setText would
// move the cursor.
void TDdeSettingsFrame::edTimeoutChange() {
  bool ok = false;
  int v = edTimeout->text().trimmed().toInt(&ok);
  if (!ok) v = -1;
  int clamped = std::clamp(v, udTimeout->Min(), udTimeout->Max());
  udTimeout->SetPosition(clamped);
  if (v != clamped || edTimeout->text() != QString::number(clamped))
    edTimeout->setText(QString::number(clamped));
}

void TDdeSettingsFrame::BrowseClick() {
  TVornaOpenDialog dialog;
  dialog.Filter = Translation("ExcelFiles", "Excel files") + "|*.xls;*.xlsx;*.xlsm";
  dialog.DefaultExt = ".xls";
  dialog.Options = OpenOption(ofHideReadOnly) | OpenOption(ofFileMustExist) | OpenOption(ofEnableSizing);
  dialog.FileName = edFileName->text().toStdString();
  dialog.SetPopupParent(this);
  if (!dialog.Execute()) return;
  edFileName->setText(QString::fromStdString(dialog.FileName));
  // Choosing the same file again emits no textChanged, so the flag is cleared here to have the
  // sheets read afresh.
  fSheetsListed = false;
}

void TDdeSettingsFrame::EnumSheets() {
  // Set before the work, so a failed attempt is not repeated each time the box opens, only after
  // the file name changes or a file is chosen again.
  fSheetsListed = true;
  std::string file = edFileName->text().toStdString();
  if (file.empty() || !QFileInfo(QString::fromStdString(file)).isFile()) {
    cbSheet->clear();
    return;
  }
  // Created outside the try block: if this fails, there is no Excel to quit.
  TAutoObject app = CreateOleObject("Excel.Application");
  // Clearing the box also empties its edit field, so the text is kept here and put back after the
  // list is filled.
  QString text = cbSheet->currentText();
  try {
    app.Put("Interactive", false);
    TAutoObject book = app.GetObject("Workbooks").CallObject("Open", {file});
    TAutoObject sheets = book.GetObject("Sheets");
    int count = sheets.Get("Count").AsInteger();
    cbSheet->setUpdatesEnabled(false);
    cbSheet->clear();
    // Excel's collections count from 1.
    for (int i = 1; i <= count; ++i)
      cbSheet->addItem(QString::fromStdString(sheets.GetObject("Item", {i}).Get("Name").AsString()));
    cbSheet->setEditText(text);
    cbSheet->setUpdatesEnabled(true);
  } catch (...) {
    cbSheet->setUpdatesEnabled(true);
    // A failing Quit is swallowed so that the throw below passes on the first error, not this one.
    try {
      app.Call("Quit");
    } catch (...) {
    }
    throw;
  }
  app.Call("Quit");
}

// Excel can go on without a file or sheet, while another server needs both service and topic.
// Either way at least one column must be checked, since InitFields reads an empty saved list as
// all columns.
bool TDdeSettingsFrame::CanGoNext() {
  bool target = (rbExcel->isEnabled() && rbExcel->isChecked()) ||
                (rbOther->isChecked() && !edService->text().isEmpty() && !edTopic->text().isEmpty());
  if (!target) return false;
  for (bool on : fModel->fChecked)
    if (on) return true;
  return false;
}

void TDdeSettingsFrame::DoSave() {
  fSettings->Frozen([this] {
    if (rbExcel->isEnabled() && rbExcel->isChecked()) {
      fSettings->SetService("Excel");
      fSettings->SetFileName(edFileName->text().toStdString());
      fSettings->SetAutoStart(AutoStart->isChecked());
      fSettings->SetTopic(cbSheet->currentText().toStdString());
      fSettings->SetOffsetX(int32_t(edOffsetX->Valid() ? edOffsetX->AsInteger() : 0));
      fSettings->SetOffsetY(int32_t(edOffsetY->Valid() ? edOffsetY->AsInteger() : 0));
    } else {
      fSettings->SetService(edService->text().toStdString());
      fSettings->SetTopic(edTopic->text().toStdString());
      fSettings->SetOffsetX(0);
      fSettings->SetOffsetY(0);
    }
    auto headers = TRtdHeaderStyle(std::clamp(cbCaptions->currentIndex(), 0, 2));
    fSettings->SetHeaders(headers);
    // The box keeps its mark while disabled, so the header style is tested too: no headers means
    // no spare row.
    fSettings->SetSpacing(headers != hsNone && AddSpareRow->isChecked() ? 1 : 0);
    fSettings->SetTimeout(uint32_t(udTimeout->Position()) * 1000);
    TStringList columns;
    // Saves the checked names in map order, which InitFields later restores: C, A, B, D with C and
    // B checked is stored as C, B.
    for (size_t i = 0; i < fFieldMap->size(); ++i)
      if (fModel->fChecked[i]) columns.Add((*fFieldMap)[i].Name);
    fSettings->SetColumns(columns);
  });
}
