/*
 * Lets the user rearrange the sheets and windows of the active board on a copy, and puts the
 * result on the real board with Apply or OK. The constructor copies FSource into FTarget; the
 * actions, drops and in-place editors change FTarget, refresh the two trees and call SetModified.
 * Tree rows carry raw pointers to the layers and frames of FTarget, so they must be refilled after
 * one is freed and before a row is read again. Apply checks the window limit and assigns FTarget
 * back to FSource. While the dialog is open, HandleEvent drops the copy of a window that was
 * closed on the real board.
 */
#include "terminal/shell/wdMDISetupSheetsDialog.h"

#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include "controls/taskdialogs/TaskDialogs.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/RtlString.h"
#include "platform/vcl/ImgList.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/wdMDI.h"
#include "terminal/shell/wdMDILayerEditDialog.h"

namespace {

// Column 0 of a row keeps the address of its object here: a TMDILayer in SheetList, a TMDIFrame in
// ChildList.
constexpr int PtrRole = Qt::UserRole;
// Set on column 1 of a window row: 0 for a window on top of all sheets, 1 for one on the selected
// sheet.
constexpr int IconRole = Qt::UserRole + 1;

// The cast is unchecked, so T must match the tree the item comes from. A null item gives null.
template <class T> T* PtrOf(const QTreeWidgetItem* item) {
  return item ? reinterpret_cast<T*>(item->data(0, PtrRole).value<quintptr>()) : nullptr;
}

// A window list that takes drops on sheet rows: rows of itself (a sheet) or of the window list.
class TSheetTree : public QTreeWidget {
public:
  TSheetTree(TdlgSetupSheets* dialog, QWidget* parent) : QTreeWidget(parent), fDialog(dialog) {}

protected:
  // Any drag may enter; dragMoveEvent and dropEvent decide which rows and sources count.
  void dragEnterEvent(QDragEnterEvent* e) override { e->acceptProposedAction(); }
  void dragMoveEvent(QDragMoveEvent* e) override {
    QTreeWidgetItem* at = itemAt(e->position().toPoint());
    // The current row is no target: it is the sheet being dragged, or the one whose windows are
    // already listed.
    if (at && at != currentItem())
      e->acceptProposedAction();
    else
      e->ignore();
  }
  void dropEvent(QDropEvent* e) override {
    QTreeWidgetItem* at = itemAt(e->position().toPoint());
    if (!at) return e->ignore();
    int row = indexOfTopLevelItem(at);
    if (e->source() == this)
      fDialog->DropSheet(indexOfTopLevelItem(currentItem()), row);
    else if (e->source() == fDialog->ChildList)
      fDialog->DropWindows(row);
    // The dialog has already moved the objects and refilled the trees. Reporting a move would make
    // Qt remove the dragged rows from the source view, which by now shows the new state.
    e->setDropAction(Qt::IgnoreAction);
    e->accept();
  }

private:
  TdlgSetupSheets* fDialog;
};

} // namespace

// In-place editors of the sheet list: a plain edit for the caption, an icon box for the icon.
class TSheetListDelegate : public QStyledItemDelegate {
public:
  TSheetListDelegate(TdlgSetupSheets* dialog) : QStyledItemDelegate(dialog), fDialog(dialog) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    // Returning no editor keeps the row from being edited while renaming is disabled.
    if (!fDialog->RenameSheet->isEnabled()) return nullptr;
    if (index.column() == 0) {
      auto* e = new QLineEdit(parent);
      e->setObjectName("TMiniEdit");
      // The same length LoadBoard cuts a sheet name to.
      e->setMaxLength(64);
      return e;
    }
    auto* box = new QComboBox(parent);
    box->setObjectName("TMiniComboBox");
    TImageList* pages = fDialog->fHost->GetPageImages();
    // One entry more than there are images, as the first stands for no icon. With three images the
    // box has four entries: -1, then the icons of indexes 0, 1 and 2.
    int count = fDialog->fHost->PageImagesCount() + 1;
    for (int i = 0; i < count; ++i)
      box->addItem(i == 0 ? QIcon() : ImageListIcon(pages, fDialog->fHost->IndexToIcon(i - 1)), QString(),
                   i == 0 ? -1 : fDialog->fHost->IndexToIcon(i - 1));
    // Picking an entry commits and closes at once, without waiting for the box to lose focus. The
    // cast is needed because createEditor is const and the signals are not.
    QObject::connect(box, &QComboBox::activated, box, [this, box] {
      auto* d = const_cast<TSheetListDelegate*>(this);
      emit d->commitData(box);
      emit d->closeEditor(box);
    });
    return box;
  }
  // The editor starts from Caption, while the row itself shows DisplayName. An icon missing from
  // the box makes findData return -1, which is raised to 0, the entry for no icon.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    TMDILayer* l = fDialog->SheetOfRow(index.row());
    if (!l) return;
    if (auto* e = qobject_cast<QLineEdit*>(editor)) e->setText(QString::fromUtf8(l->Caption()));
    if (auto* b = qobject_cast<QComboBox*>(editor)) b->setCurrentIndex(std::max(0, b->findData(l->Icon())));
  }
  // The tree's model is bypassed: EndEdit changes the sheet and then refreshes the row. The value
  // not being edited is passed as it stands.
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    TMDILayer* l = fDialog->SheetOfRow(index.row());
    if (!l) return;
    if (auto* e = qobject_cast<QLineEdit*>(editor))
      fDialog->EndEdit(index.row(), 0, e->text().toStdString(), l->Icon());
    if (auto* b = qobject_cast<QComboBox*>(editor))
      fDialog->EndEdit(index.row(), 1, l->Caption(), b->currentData().toInt());
  }

private:
  TdlgSetupSheets* fDialog;
};

TdlgSetupSheets::TdlgSetupSheets(TMDIManager* manager, QWidget* owner) : TdlgBaseOkCancel(owner), Manager(manager) {
  // A null manager ends in the same exception as a host without the interface, so the rest of the
  // constructor can rely on both.
  fHost = manager ? dynamic_cast<IMDIManagerHost*>(manager->Host()) : nullptr;
  if (!fHost) throw EInvalidCast("MDIManager Owner MUST implement IMDIManagerHost");
  AddClassName("TdlgSetupSheets");
  setObjectName("dlgSetupSheets");
  SetCaption("Setup Sheets");
  SetHelpContext(20020);
  setMinimumWidth(640);
  setMaximumWidth(1000);
  resize(660, 420);
  SheetList = new TSheetTree(this, this);
  SheetList->setObjectName("SheetList");
  SheetList->setGeometry(8, 26, 250, 300);
  SheetList->setColumnCount(2);
  SheetList->setHeaderHidden(true);
  SheetList->setRootIsDecorated(false);
  SheetList->setColumnWidth(0, 200);
  SheetList->setDragEnabled(true);
  SheetList->setAcceptDrops(true);
  SheetList->setDragDropMode(QAbstractItemView::DragDrop);
  // Double clicks are handled by the itemDoubleClicked connection below, so they are not an edit
  // trigger here.
  SheetList->setEditTriggers(QAbstractItemView::EditKeyPressed);
  // A view does not own its delegate; this one is freed with the dialog, its parent.
  SheetList->setItemDelegate(new TSheetListDelegate(this));
  ChildList = new QTreeWidget(this);
  ChildList->setObjectName("ChildList");
  ChildList->setGeometry(268, 26, 384, 300);
  ChildList->setColumnCount(2);
  ChildList->setHeaderHidden(true);
  ChildList->setRootIsDecorated(false);
  ChildList->header()->setStretchLastSection(false);
  ChildList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  ChildList->setColumnWidth(1, 24);
  ChildList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ChildList->setDragEnabled(true);
  ChildList->setDragDropMode(QAbstractItemView::DragOnly);
  auto* lSheets = new QLabel("Sheets:", this);
  lSheets->setGeometry(8, 6, 200, 18);
  lChildListHeader = new QLabel("Windows of %s:", this);
  lChildListHeader->setObjectName("lChildListHeader");
  lChildListHeader->setGeometry(268, 6, 384, 18);
  lWindowCount = new QLabel("( Windows per sheet: %d )", this);
  lWindowCount->setObjectName("lWindowCount");
  lWindowCount->setGeometry(268, 330, 200, 18);
  lOnTopCount = new QLabel("On top of all sheets (%d)", this);
  lOnTopCount->setObjectName("lOnTopCount");
  lOnTopCount->setGeometry(470, 330, 182, 18);
  cbShowLayersCaptions = new QCheckBox("Show sheet captions", this);
  cbShowLayersCaptions->setObjectName("cbShowLayersCaptions");
  cbShowLayersCaptions->setGeometry(8, 360, 250, 20);
  cbShowLayersPreviews = new QCheckBox("Show previews for sheets", this);
  cbShowLayersPreviews->setObjectName("cbShowLayersPreviews");
  cbShowLayersPreviews->setGeometry(8, 384, 250, 20);
  struct TButton {
    // A reference to the dialog's own member, so the assignment in the loop fills AddSheet,
    // DeleteSheet and the others.
    QAction*& Action;
    const char *Name, *Caption;
    int X, Y;
  };
  for (TButton b : {TButton{AddSheet, "AddSheet", "Add...", 8, 330}, TButton{DeleteSheet, "DeleteSheet", "Delete", 90, 330},
                    TButton{RenameSheet, "RenameSheet", "Modify...", 172, 330}, TButton{Apply_, "Apply", "Apply", 400, 388},
                    TButton{CloseWnd, "CloseWnd", "Close Window", 560, 356}}) {
    b.Action = new QAction(b.Caption, this);
    b.Action->setObjectName(b.Name);
    auto* button = new QPushButton(b.Caption, this);
    button->setObjectName(QString(b.Name) + "Button");
    button->setGeometry(b.X, b.Y, b.Action == CloseWnd ? 92 : 78, 25);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, b.Action, &QAction::trigger);
    // The button mirrors its action's enabled state, so UpdateActionsState only has to deal with
    // the actions.
    QObject::connect(b.Action, &QAction::changed, button, [button, a = b.Action] { button->setEnabled(a->isEnabled()); });
  }
  Ok->setGeometry(486, 388, 78, 25);
  Cancel->setGeometry(574, 388, 78, 25);
  // OK must not close the dialog by itself, because Apply may refuse; OkClick sets the result once
  // it succeeds.
  SetButtonModalResult(Ok, mrNone);
  QObject::connect(Ok, &QPushButton::clicked, this, [this] { OkClick(); });
  QObject::connect(AddSheet, &QAction::triggered, this, [this] { AddSheetExecute(); });
  QObject::connect(DeleteSheet, &QAction::triggered, this, [this] { DeleteSheetExecute(); });
  QObject::connect(RenameSheet, &QAction::triggered, this, [this] { RenameSheetExecute(); });
  QObject::connect(CloseWnd, &QAction::triggered, this, [this] { CloseWndExecute(); });
  QObject::connect(Apply_, &QAction::triggered, this, [this] { Apply(); });
  QObject::connect(SheetList, &QTreeWidget::currentItemChanged, this, [this] { FillWindows(); });
  // A double click on the icon edits it in place, while one on the name opens the full sheet
  // dialog.
  QObject::connect(SheetList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int column) {
    if (column == 1)
      SheetList->editItem(item, 1);
    else
      RenameSheetExecute();
  });
  QObject::connect(ChildList, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActionsState(); });
  QObject::connect(ChildList, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
    // Only a plain click on the marker column pins; with Ctrl or Shift held the click is there to
    // extend the selection.
    if (column == 1 && item == ChildList->currentItem() && QGuiApplication::keyboardModifiers() == Qt::NoModifier) Pin();
  });
  for (QCheckBox* c : {cbShowLayersCaptions, cbShowLayersPreviews})
    QObject::connect(c, &QCheckBox::toggled, this, [this] {
      // Ticking a box back to its first state does not take the modified mark away again.
      if (cbShowLayersCaptions->isChecked() != fInitialCaptions || cbShowLayersPreviews->isChecked() != fInitialPreviews)
        SetModified();
    });
  SheetList->installEventFilter(this);
  ChildList->installEventFilter(this);

  // The label texts are format templates and must be read before FillSheets below, since
  // FillWindows overwrites the labels with the formatted text.
  ChildListHeader = lChildListHeader->text().toStdString();
  fWindowCount = lWindowCount->text().toStdString();
  fOnTopCount = lOnTopCount->text().toStdString();
  FSource = manager->GetActiveBoard();
  if (!FSource) throw EInvalidOperation("No board to set up");
  FTarget = std::make_unique<TWDBoard>(*FSource);
  TNGProfile* profile = Settings().GetProfile();
  fInitialCaptions = profile ? profile->ShowLayerCaptions : Manager->ShowLayerCaptions;
  fInitialPreviews = profile ? profile->ShowLayerPreviews : true;
  cbShowLayersCaptions->setChecked(fInitialCaptions);
  cbShowLayersPreviews->setChecked(fInitialPreviews);
  SheetList->setIconSize(QSize(fHost->GetPageImages() ? fHost->GetPageImages()->Width() : 16, 16));
  // Layer 0 has no row in the sheet list, so only an active index from 1 up can be preselected.
  int a = FTarget->Active();
  FillSheets(a > 0 && a < FTarget->Count() ? FTarget->Items(a) : nullptr);
  // Setting the boxes above can raise the mark: with captions on, the first setChecked fires while
  // the previews box is still unticked and differs from its initial value. Nothing has been
  // changed by the user yet, so it is cleared.
  fModified = false;
  // Attached last, as HandleEvent uses FTarget and the trees.
  Manager->Attach(this);
  UpdateActionsState();
}

TdlgSetupSheets::~TdlgSetupSheets() {
  if (Manager) Manager->Detach(this);
}

// Row r shows layer r + 1 of FTarget, because the on-top layer is not listed. A row out of range
// gives null.
TMDILayer* TdlgSetupSheets::SheetOfRow(int row) const {
  return row >= 0 && row < SheetList->topLevelItemCount() ? PtrOf<TMDILayer>(SheetList->topLevelItem(row)) : nullptr;
}

TMDIFrame* TdlgSetupSheets::FrameOfRow(int row) const {
  return row >= 0 && row < ChildList->topLevelItemCount() ? PtrOf<TMDIFrame>(ChildList->topLevelItem(row)) : nullptr;
}

TMDILayer* TdlgSetupSheets::SelectedSheet() const {
  return PtrOf<TMDILayer>(SheetList->currentItem());
}

int TdlgSetupSheets::RowOfSheet(TMDILayer* sheet) const {
  for (int i = 0; i < SheetList->topLevelItemCount(); ++i)
    if (SheetOfRow(i) == sheet) return i;
  return -1;
}

// Does nothing for a row that doesn't exist. A change of the current row also refills the window
// list through currentItemChanged.
void TdlgSetupSheets::SelectSheet(int row) {
  if (QTreeWidgetItem* item = SheetList->topLevelItem(row)) {
    SheetList->setCurrentItem(item);
    item->setSelected(true);
  }
}

void TdlgSetupSheets::FillSheets(TMDILayer* select) {
  // Blocked so that FillWindows does not run from currentItemChanged while the rows are being
  // replaced.
  SheetList->blockSignals(true);
  SheetList->clear();
  TImageList* pages = fHost->GetPageImages();
  for (int i = 1; i < FTarget->Count(); ++i) {
    TMDILayer* l = FTarget->Items(i);
    auto* item = new QTreeWidgetItem(SheetList);
    item->setText(0, QString::fromUtf8(l->DisplayName()));
    item->setIcon(1, ImageListIcon(pages, l->Icon()));
    item->setData(0, PtrRole, QVariant::fromValue(quintptr(l)));
    item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
  }
  SheetList->blockSignals(false);
  int row = select ? RowOfSheet(select) : -1;
  // Without a sheet to select, or when it is not found, the first row is taken. Selecting a row
  // refills the windows by signal; an empty list sends none, hence the direct call below.
  if (row < 0 && SheetList->topLevelItemCount() > 0) row = 0;
  if (row >= 0)
    SelectSheet(row);
  else
    FillWindows();
}

// Lists the on-top windows first, shaded, then those of the selected sheet. The current row
// becomes the one of select if listed, else the first window of the sheet, else the first on-top
// window.
void TdlgSetupSheets::FillWindows(TMDIFrame* select) {
  ChildList->clear();
  TMDILayer* top = FTarget->Items(0);
  TMDILayer* sheet = SelectedSheet();
  TImageList* images = fHost->GetImages16();
  QColor darker = ChildList->palette().color(QPalette::Base).darker(110);
  QTreeWidgetItem* first = nullptr;
  auto add = [&](TMDILayer* l, bool onTop) {
    for (int i = 0; i < l->Count(); ++i) {
      TMDIFrame* f = l->Items(i);
      auto* item = new QTreeWidgetItem(ChildList);
      item->setText(0, QString::fromUtf8(StripRecordCount(f->Caption())));
      item->setIcon(0, ImageListIcon(images, f->ImageIndex()));
      item->setData(0, PtrRole, QVariant::fromValue(quintptr(f)));
      item->setData(1, IconRole, onTop ? 0 : 1);
      item->setText(1, onTop ? QStringLiteral("\u25C6") : QStringLiteral("\u25C7"));
      if (onTop)
        for (int c = 0; c < 2; ++c) item->setBackground(c, darker);
      if (!onTop && !first) first = item;
      if (f == select) first = item;
    }
  };
  add(top, true);
  FixedChildCount = top->Count();
  if (sheet) add(sheet, false);
  if (select)
    for (int i = 0; i < ChildList->topLevelItemCount(); ++i)
      if (FrameOfRow(i) == select) first = ChildList->topLevelItem(i);
  if (!first) first = ChildList->topLevelItem(0);
  if (first) {
    ChildList->setCurrentItem(first);
    first->setSelected(true);
  }
  std::string name = sheet ? sheet->DisplayName() : std::string();
  QFontMetrics fm(lChildListHeader->font());
  std::string text = Format(ChildListHeader, {TVarRec(name)});
  // shortened until it fits the label
  while (fm.horizontalAdvance(QString::fromUtf8(text)) > lChildListHeader->width() && !name.empty()) {
    // Cut as a QString, so that a character of several UTF-8 bytes is not split. The loop ends
    // when the text fits or no name is left.
    QString n = QString::fromUtf8(name);
    n.chop(1);
    name = n.toStdString();
    text = Format(ChildListHeader, {TVarRec(name + "...")});
  }
  lChildListHeader->setText(QString::fromUtf8(text));
  lWindowCount->setText(QString::fromUtf8(Format(fWindowCount, {TVarRec(sheet ? sheet->Count() : 0)})));
  lOnTopCount->setText(QString::fromUtf8(Format(fOnTopCount, {TVarRec(FixedChildCount)})));
  UpdateActionsState();
}

std::vector<std::string> TdlgSetupSheets::WindowRows() const {
  std::vector<std::string> out;
  for (int i = 0; i < ChildList->topLevelItemCount(); ++i) out.push_back(ChildList->topLevelItem(i)->text(0).toStdString());
  return out;
}

void TdlgSetupSheets::UpdateActionsState() {
  bool focused = SelectedSheet() != nullptr;
  // The on-top layer is in Count, so 3 means two sheets and allows deleting, while 2 means the
  // last sheet, which has to stay.
  DeleteSheet->setEnabled(focused && FTarget->Count() - 1 >= 2);
  RenameSheet->setEnabled(focused);
  CloseWnd->setEnabled(!ChildList->selectedItems().isEmpty());
  Apply_->setEnabled(fModified);
}

void TdlgSetupSheets::SetModified() {
  fModified = true;
  UpdateActionsState();
}

void TdlgSetupSheets::AddSheetExecute() {
  int row = SheetList->currentItem() ? SheetList->indexOfTopLevelItem(SheetList->currentItem()) : -1;
  TdlgLayerEdit dialog(this, fHost);
  // The new sheet goes right after the current one: row 0 is layer 1, so the index is 2. Without a
  // current row it becomes the first sheet, at 1.
  TMDILayer* l = dialog.MakeNew(FTarget.get(), row >= 0 ? row + 2 : 1);
  if (!l) return;
  FillSheets(l);
  SetModified();
}

void TdlgSetupSheets::DeleteSheetExecute() {
  if (!DeleteSheet->isEnabled()) return;
  TMDILayer* l = SelectedSheet();
  int row = RowOfSheet(l);
  std::string text = Format(TranslateSheetConst("DeleteSheet", "Delete sheet '%s' and close all windows on it?"),
                            {TVarRec(l->DisplayName())});
  if (MessageDlg(this, text, mtConfirmation, {mrYes, mrNo}, 0, mrNo) != mrYes) return;
  l->Clear(); // its placeholders first, as the manager deletes a sheet
  // From here until FillSheets the rows point to a freed sheet, so nothing may read them.
  FTarget->Delete(FTarget->IndexOf(l));
  // The tree still has the deleted row, hence the minus one. Deleting row 2 of three gives a count
  // of 2 and selects row 1; deleting row 0 selects the sheet that moved up.
  int count = SheetList->topLevelItemCount() - 1;
  FillSheets(nullptr);
  SelectSheet(std::min(row, count - 1));
  SetModified();
}

void TdlgSetupSheets::RenameSheetExecute() {
  TMDILayer* l = SelectedSheet();
  if (!l) return;
  TdlgLayerEdit dialog(this, fHost);
  if (!dialog.Edit(l)) return;
  QTreeWidgetItem* item = SheetList->currentItem();
  item->setText(0, QString::fromUtf8(l->DisplayName()));
  item->setIcon(1, ImageListIcon(fHost->GetPageImages(), l->Icon()));
  // The heading above the window list contains the sheet's name, so it has to be rebuilt too.
  FillWindows();
  SetModified();
}

void TdlgSetupSheets::CloseWndExecute() {
  std::vector<TMDIFrame*> doomed;
  for (int i = ChildList->topLevelItemCount() - 1; i >= 0; --i)
    if (ChildList->topLevelItem(i)->isSelected()) doomed.push_back(FrameOfRow(i));
  if (doomed.empty()) return;
  // The rows keep pointers to the deleted frames until FillWindows clears them. On-top windows can
  // be among them, since both kinds are selectable.
  for (TMDIFrame* f : doomed) delete f;
  FillWindows();
  SetModified();
}

// Switches the current window between the on-top layer and the selected sheet. One coming off the
// top goes to the front of the sheet selected now, whichever sheet it was on before.
void TdlgSetupSheets::Pin() {
  TMDIFrame* f = PtrOf<TMDIFrame>(ChildList->currentItem());
  TMDILayer* sheet = SelectedSheet();
  if (!f || !sheet) return;
  TMDILayer* top = FTarget->Items(0);
  if (f->Layer() == top) {
    top->RemoveFrame(f);
    sheet->InsertFrame(0, f);
  } else {
    f->SetLayer(top);
  }
  FillWindows(f);
  SetModified();
}

void TdlgSetupSheets::SelectAllWindows() {
  ChildList->selectAll();
}

void TdlgSetupSheets::DropSheet(int from, int row) {
  TMDILayer* moved = SheetOfRow(from);
  if (!moved || from == row || !SheetOfRow(row)) return;
  // The layer index is the row plus one: dropping row 0 on row 2 moves layer 1 to index 3.
  FTarget->MoveTo(FTarget->IndexOf(moved), row + 1);
  FillSheets(moved);
  SetModified();
}

void TdlgSetupSheets::DropWindows(int row) {
  TMDILayer* target = SheetOfRow(row);
  TMDILayer* sheet = SelectedSheet();
  if (!target || target == sheet) return;
  std::vector<TMDIFrame*> moving;
  for (int i = ChildList->topLevelItemCount() - 1; i >= 0; --i)
    if (ChildList->topLevelItem(i)->isSelected())
      if (TMDIFrame* f = FrameOfRow(i); f && f->Layer() == sheet) moving.push_back(f);
  if (moving.empty()) return;
  for (TMDIFrame* f : moving) f->SetLayer(target);
  FillWindows();
  SetModified();
}

void TdlgSetupSheets::EndEdit(int row, int column, const std::string& caption, int icon) {
  TMDILayer* l = SheetOfRow(row);
  if (!l) return;
  if (column == 1) {
    if (icon == l->Icon()) return;
    l->SetImage(icon);
    // Save writes a file name in preference to the icon index, so a name left here would make the
    // chosen icon disappear from the layout.
    l->FileName.clear();
  } else {
    std::string name = Trim(caption);
    // An empty or unchanged name is dropped silently and does not mark the dialog as modified.
    if (name.empty() || name == l->Caption()) return;
    // Checked against the copy, so sheets added or renamed here but not yet applied count as well.
    if (!CanSheetBeRenamed(FTarget.get(), l, name)) {
      MessageDlg(this, SheetCantBeRenamed(), mtWarning, {mrOk}, 0, mrOk);
      return;
    }
    l->SetCaption(name);
  }
  if (QTreeWidgetItem* item = SheetList->topLevelItem(row)) {
    item->setText(0, QString::fromUtf8(l->DisplayName()));
    item->setIcon(1, ImageListIcon(fHost->GetPageImages(), l->Icon()));
  }
  SetModified();
}

// Returns false only when a layer holds too many windows, which keeps the dialog open; with
// nothing to apply it returns true so that OK can close.
bool TdlgSetupSheets::Apply() {
  if (!fModified) return true;
  if (TNGProfile* profile = Settings().GetProfile()) {
    profile->ShowLayerCaptions = cbShowLayersCaptions->isChecked();
    profile->ShowLayerPreviews = cbShowLayersPreviews->isChecked();
  }
  for (int i = 0; i < FTarget->Count(); ++i) {
    TMDILayer* l = FTarget->Items(i);
    // Exactly WindowsPerSheet windows still pass. The loop starts at 0, so the on-top layer has
    // the same limit, but it has no row to select.
    if (l->Count() <= TMDIManager::WindowsPerSheet) continue;
    if (i > 0) SelectSheet(RowOfSheet(l));
    MessageDlg(this,
               Format(TranslateSheetConst("WindowLimit", "No more than %d windows can be on '%s' sheet"),
                      {TVarRec(TMDIManager::WindowsPerSheet), TVarRec(l->DisplayName())}),
               mtInformation, {mrClose}, 0, mrClose, nullptr,
               TranslateSheetConst("RearrangeWindows", "Move excessive windows to another sheets or close unnecessary."));
    return false;
  }
  Manager->ShowCurtain(mdiRegular, 0);
  try {
    // The real board takes over the arrangement of the copy. An exception here leaves fModified
    // set, so Apply can be tried again.
    FSource->Assign(*FTarget);
    for (int i = 0; i < FTarget->Count(); ++i)
      for (int k = 0; k < FTarget->Items(i)->Count(); ++k) {
        TMDIFrame* copy = FTarget->Items(i)->Items(k);
        // The dialog may stay open after Apply, so the copies take the captions the real windows
        // have now. The two are paired by their child window, as the frames are different objects.
        if (TMDIFrame* real = FSource->FindFrame(copy->Child())) copy->SetCaption(real->Caption());
      }
    Manager->ShowLayerCaptions = cbShowLayersCaptions->isChecked();
    Manager->UpdateTabsDisplay();
  } catch (...) {
    Manager->HideCurtain();
    throw;
  }
  Manager->HideCurtain();
  // The applied state becomes the new baseline for the toggled handler of the two boxes.
  fInitialCaptions = cbShowLayersCaptions->isChecked();
  fInitialPreviews = cbShowLayersPreviews->isChecked();
  fModified = false;
  UpdateActionsState();
  return true;
}

void TdlgSetupSheets::OkClick() {
  if (Apply()) SetModalResult(mrOk);
}

void TdlgSetupSheets::ApplyModalAnswer(TModalQuestion&, int result) {
  if (result == mrOk) Apply();
}

// Handles keys before the trees do, and returning true keeps them from the trees. Space and Ctrl+A
// act on the window list even when the sheet list has the focus.
bool TdlgSetupSheets::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == SheetList || watched == ChildList) && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Space && k->modifiers() == Qt::NoModifier) {
      Pin();
      return true;
    }
    if (k->key() == Qt::Key_A && k->modifiers() == Qt::ControlModifier) {
      SelectAllWindows();
      return true;
    }
    if (watched == SheetList && k->key() == Qt::Key_F2 && RenameSheet->isEnabled() && SheetList->currentItem()) {
      // Edits the column the cursor is in: the icon in column 1, otherwise the name.
      SheetList->editItem(SheetList->currentItem(), SheetList->currentColumn() == 1 ? 1 : 0);
      return true;
    }
  }
  return TdlgBaseOkCancel::eventFilter(watched, event);
}

void TdlgSetupSheets::HandleEvent(const TMDIEvent& event) {
  // The event carries plain indexes, so each is checked against the current counts before use.
  if (event.Event != mdiFrameClosed || !Manager || event.Board < 0 || event.Board >= Manager->Count()) return;
  TMDIBoard* b = Manager->Items(event.Board);
  if (b != FSource || event.Layer < 0 || event.Layer >= b->Count()) return;
  TMDILayer* l = b->Items(event.Layer);
  if (event.Frame < 0 || event.Frame >= l->Count()) return;
  // The frame must still be in its layer at this point, as its child is what finds the copy.
  TMDIFrame* copy = FTarget->FindFrame(l->Items(event.Frame)->Child());
  if (!copy) return;
  // Read before the delete, since the check below needs it afterwards.
  TMDILayer* copySheet = copy->Layer();
  delete copy;
  // Only windows on top or on the selected sheet have a row, so a refill is needed just for these,
  // to get rid of the pointer to the deleted frame.
  if (copySheet == FTarget->Items(0) || copySheet == SelectedSheet()) FillWindows();
}
