/*
 * Lets the user edit a private copy of the manager's toolbar mappings and hands that copy back
 * only when the dialog is closed with OK and something changed. SetManager starts it: the command
 * tree is built, the mappings are copied and the toolbar list is filled. Picking a toolbar sets
 * fCurrent, whose entries fill the right-hand list; each edit changes the mapping, marks its
 * status, rebuilds that list and refreshes the actions. Buttons, double clicks, keys and drops end
 * in the same few edit methods. fReady is false while code changes the toolbar list, which keeps
 * its signal handlers quiet.
 */
#include "terminal/shell/wdToolbarCustomizeDialog.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "base/wdSymbolGlyphs.h"
#include "controls/taskdialogs/TaskDialogs.h"
#include "grid/action/VekActionBase.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/ImgList.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/wdTextFit.h"

namespace {

// Both roles hold raw pointers wrapped as void*: a mapping of the working copy in the toolbar
// list, a node of the manager's command tree in the command list. The rows own neither, so the
// objects must outlive them.
constexpr int MappingRole = Qt::UserRole + 1;
constexpr int NodeRole = Qt::UserRole + 2;

// The limit counts code points, not bytes, so a multi-byte character is not split in the middle.
std::string Cut(const std::string& s, size_t codePoints) {
  return Utf8Length(s) <= codePoints ? s : Utf8Copy(s, 0, codePoints);
}

// An image from the manager's small image list wins when the action has an index inside that list;
// otherwise the action's own icon is used. A null action, such as a separator, gives an empty
// icon.
QIcon SmallIcon(TToolbarManager* manager, QAction* action) {
  if (!action) return {};
  if (auto* v = dynamic_cast<TVekCustomAction*>(action))
    if (TImageList* list = manager ? manager->GetImageList(false) : nullptr)
      if (v->ImageIndex() >= 0 && v->ImageIndex() < list->Count()) return QIcon(QPixmap::fromImage(list->Image(v->ImageIndex())));
  return action->icon();
}

// The path of menu captions down to the first visible leaf of the menu bar bound to the action.
bool MenuPath(const QList<QAction*>& items, QAction* action, std::string& path) {
  // Searches depth first and writes the path only on success, adding each submenu caption on the
  // way back up: "Open" found inside "File" becomes "File/Open". A hidden submenu hides everything
  // below it, and an item that opens a submenu is searched but not matched itself.
  for (QAction* item : items) {
    if (!item->isVisible() || item->isSeparator()) continue;
    std::string caption = StripHotKeyMarker(item->text().toStdString());
    if (item->menu()) {
      std::string sub;
      if (MenuPath(item->menu()->actions(), action, sub)) {
        path = caption + "/" + sub;
        return true;
      }
    } else if (item == action) {
      path = caption;
      return true;
    }
  }
  return false;
}

// The list's drops go to the dialog; the command tree drags its nodes.
class TSelectionTree : public QTreeWidget {
public:
  TSelectionTree(QWidget* parent, TdlgToolbarCustomize* dialog) : QTreeWidget(parent), fDialog(dialog) {}

protected:
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (e->source() == this || e->source() == fDialog->vtAvailable)
      e->acceptProposedAction();
    else
      e->ignore();
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    // The base class runs first for its own drag tracking. It may reject the position, so the
    // acceptance has to be set after it.
    QTreeWidget::dragMoveEvent(e);
    if (e->source() == this || e->source() == fDialog->vtAvailable) e->acceptProposedAction();
  }
  void dropEvent(QDropEvent* e) override {
    // The base handler is not called: the dialog changes the mapping and the rows follow from it.
    // Empty space below the rows gives -1, which the dialog takes as "append".
    QTreeWidgetItem* at = itemAt(e->position().toPoint());
    fDialog->DropOnSelection(qobject_cast<QWidget*>(e->source()), at ? indexOfTopLevelItem(at) : -1);
    e->setDropAction(Qt::CopyAction); // the list rebuilt itself; Qt must not remove rows
    e->accept();
  }

private:
  TdlgToolbarCustomize* fDialog;
};

// A drop of entry rows on the command tree removes them.
class TAvailableTree : public QTreeWidget {
public:
  TAvailableTree(QWidget* parent, TdlgToolbarCustomize* dialog) : QTreeWidget(parent), fDialog(dialog) {}

protected:
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (e->source() == fDialog->vtSelection)
      e->acceptProposedAction();
    else
      e->ignore();
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    if (e->source() == fDialog->vtSelection) e->acceptProposedAction();
  }
  void dropEvent(QDropEvent* e) override {
    // The dragged data is not read; the rows still selected in the entry list are the ones
    // removed.
    if (e->source() == fDialog->vtSelection) fDialog->DelSelExecute();
    // Reporting a move would let Qt delete the selected rows of the source list, which has just
    // been rebuilt from the mapping.
    e->setDropAction(Qt::CopyAction);
    e->accept();
  }

private:
  TdlgToolbarCustomize* fDialog;
};

} // namespace

// Builds the widgets and connections only; the lists stay empty until SetManager supplies a
// manager. The source toolbar decides which row is selected first.
TdlgToolbarCustomize::TdlgToolbarCustomize(QWidget* owner, TVekMarketType market, QToolBar* source)
    : TdlgBaseOkCancel(owner), fMarket(market), fSource(source) {
  AddClassName("TdlgToolbarCustomize");
  setObjectName("dlgToolbarCustomize");
  SetCaption("Customize Toolbars");
  const TVornaTranslator& t = Translator();
  fNamePrompt = t.Translate("ToolbarCustomize", "NamePrompt", "Name:");
  fNameExists = t.Translate("ToolbarCustomize", "NameExists", "\"%s\" already exists");
  fCustom = t.Translate("ToolbarCustomize", "Custom", "(custom)");
  fReadOnly = t.Translate("ToolbarCustomize", "ReadOnly", "(read-only)");
  fBuiltin = t.Translate("ToolbarCustomize", "Builtin", "(built-in)");
  resize(790, 420);
  setMinimumSize(790, 420);

  auto label = [this](const char* name, const char* text, int x, int y, int w) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setObjectName(name);
    l->setGeometry(x, y, w, 18);
    return l;
  };
  label("lToolbars", "Toolbars:", 8, 6, 200);
  label("lCommands", "Commands:", 224, 6, 190);
  lToolbar = label("Toolbar", "", 540, 6, 200);
  // Stays hidden; its text serves as the tooltip of the separator rows.
  lSeparator = label("Separator", "Separator", 0, 0, 10);
  lSeparator->hide();

  lvToolbars = new QTreeWidget(this);
  lvToolbars->setObjectName("lvToolbars");
  lvToolbars->setGeometry(8, 24, 208, 256);
  lvToolbars->setColumnCount(2);
  lvToolbars->setHeaderHidden(true);
  lvToolbars->setRootIsDecorated(false);
  lvToolbars->setColumnWidth(0, 110);
  lvToolbars->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  vtAvailable = new TAvailableTree(this, this);
  vtAvailable->setObjectName("vtAvailable");
  vtAvailable->setGeometry(224, 24, 190, 340);
  vtAvailable->setHeaderHidden(true);
  vtAvailable->setDragEnabled(true);
  vtAvailable->setAcceptDrops(true);
  vtAvailable->setDragDropMode(QAbstractItemView::DragDrop);
  vtAvailable->setDefaultDropAction(Qt::CopyAction);

  vtSelection = new TSelectionTree(this, this);
  vtSelection->setObjectName("vtSelection");
  vtSelection->setGeometry(540, 24, 200, 340);
  vtSelection->setTextElideMode(Qt::ElideNone); // separator rows are wider than the list
  vtSelection->setHeaderHidden(true);
  vtSelection->setRootIsDecorated(false);
  vtSelection->setUniformRowHeights(false);
  vtSelection->setSelectionMode(QAbstractItemView::ExtendedSelection);
  vtSelection->setDragEnabled(true);
  vtSelection->setAcceptDrops(true);
  vtSelection->setDragDropMode(QAbstractItemView::DragDrop);
  vtSelection->setDefaultDropAction(Qt::CopyAction);
  // The filter sees the list's key presses before the list does, which is how Ctrl+Up, Ctrl+Down
  // and Delete are taken over.
  vtSelection->installEventFilter(this);

  LargeImages = new QCheckBox("Large images", this);
  LargeImages->setObjectName("LargeImages");
  LargeImages->setGeometry(8, 348, 208, 20);

  struct TButton {
    // A reference to the dialog's member, so creating the action in the loop below fills
    // BarAppend, BarRename and the rest, even though each TButton is itself copied.
    QAction*& Action;
    const char *Name, *Caption, *Hint;
    QRect Place;
    uint8_t Glyph;
  };
  for (TButton b : {TButton{BarAppend, "BarAppend", "Create...", "Create new toolbar", {8, 288, 100, 25}, 0},
                    TButton{BarRename, "BarRename", "Rename...", "", {116, 288, 100, 25}, 0},
                    TButton{BarDelete, "BarDelete", "Delete", "", {8, 318, 100, 25}, 0},
                    TButton{BarReset, "BarReset", "Reset", "Restore predefined toolbar settings", {116, 318, 100, 25}, 0},
                    TButton{UseSel, "UseSel", "Select ->", "", {422, 120, 110, 25}, 0},
                    TButton{DelSel, "DelSel", "<- Remove", "", {422, 152, 110, 25}, 0},
                    TButton{AddSep, "AddSep", "Insert Separator", "", {422, 200, 110, 25}, 0},
                    TButton{MoveTop, "MoveTop", "", "Top", {748, 120, 28, 25}, 0xDD},
                    TButton{MoveUp, "MoveUp", "", "Up", {748, 150, 28, 25}, 0xAD},
                    TButton{MoveDn, "MoveDn", "", "Down", {748, 180, 28, 25}, 0xAF},
                    TButton{MoveBtm, "MoveBtm", "", "Bottom", {748, 210, 28, 25}, 0xDF}}) {
    b.Action = new QAction(QString::fromUtf8(b.Caption), this);
    b.Action->setObjectName(b.Name);
    b.Action->setToolTip(QString::fromUtf8(*b.Hint ? b.Hint : b.Caption));
    auto* button = new QPushButton(QString::fromUtf8(b.Caption), this);
    button->setObjectName(QString(b.Name) + "Button");
    button->setGeometry(b.Place);
    // Otherwise Enter could press one of these buttons instead of the dialog's default one.
    button->setAutoDefault(false);
    button->setToolTip(b.Action->toolTip());
    // Zero marks a plain text button. Other values are also kept in the "Glyph" property, by which
    // Execute finds these buttons again.
    if (b.Glyph) {
      button->setProperty("Glyph", int(b.Glyph));
      SetSymbolGlyph(button, b.Glyph);
    }
    QObject::connect(button, &QPushButton::clicked, b.Action, &QAction::trigger);
    // QAction::changed carries the enabled state over to the button, so UpdateActions needs to
    // deal with the actions alone.
    QObject::connect(b.Action, &QAction::changed, button, [button, a = b.Action] { button->setEnabled(a->isEnabled()); });
  }
  Ok->setGeometry(610, 386, 78, 25);
  Cancel->setGeometry(698, 386, 78, 25);

  QObject::connect(BarAppend, &QAction::triggered, this, [this] { BarAppendExecute(); });
  QObject::connect(BarRename, &QAction::triggered, this, [this] { BarRenameExecute(); });
  QObject::connect(BarDelete, &QAction::triggered, this, [this] { BarDeleteExecute(); });
  QObject::connect(BarReset, &QAction::triggered, this, [this] { BarResetExecute(); });
  QObject::connect(UseSel, &QAction::triggered, this, [this] { UseSelExecute(); });
  QObject::connect(DelSel, &QAction::triggered, this, [this] { DelSelExecute(); });
  QObject::connect(AddSep, &QAction::triggered, this, [this] { AddSepExecute(); });
  for (QAction* a : {MoveUp, MoveDn, MoveTop, MoveBtm})
    QObject::connect(a, &QAction::triggered, this, [this, a] { MoveExecute(a); });
  QObject::connect(lvToolbars, &QTreeWidget::currentItemChanged, this, [this] {
    if (fReady) UpdateCurrent(false);
  });
  // This signal also fires for text and colour changes, hence the comparison with the stored
  // visibility: without it a change that leaves the check box alone would mark the mapping as
  // updated.
  QObject::connect(lvToolbars, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    if (!fReady || column != 0) return;
    if (TToolbarMapping* m = MappingOf(item)) {
      bool checked = item->checkState(0) == Qt::Checked;
      if (checked == m->fVisible) return;
      m->fVisible = checked;
      m->SetStatus(msUpdate);
    }
  });
  QObject::connect(vtAvailable, &QTreeWidget::itemDoubleClicked, this, [this] { UseSelExecute(); });
  QObject::connect(vtSelection, &QTreeWidget::itemDoubleClicked, this, [this] { DelSelExecute(); });
  QObject::connect(vtSelection, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
  QObject::connect(vtAvailable, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });
}

TdlgToolbarCustomize::~TdlgToolbarCustomize() {
  // the lists go after the working copy: nothing of theirs may reach it any more
  fReady = false;
  fCurrent = nullptr;
  vtSelection->removeEventFilter(this);
  for (QObject* list : {static_cast<QObject*>(lvToolbars), static_cast<QObject*>(vtAvailable), static_cast<QObject*>(vtSelection)})
    list->disconnect(this);
}

// Setting the same manager again is ignored, so edits already made in the working copy are not
// overwritten by a second Setup.
void TdlgToolbarCustomize::SetManager(TToolbarManager* manager) {
  if (manager == fManager) return;
  fManager = manager;
  if (fManager) Setup();
}

// The result tells whether OK was pressed, not whether anything changed: OK without edits returns
// true but skips Store, so the real toolbars are left alone.
bool TdlgToolbarCustomize::Execute() {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->property("Glyph").isValid()) SetSymbolGlyph(b, uint8_t(b->property("Glyph").toInt()));
  UpdateActions();
  if (ShowModal() != mrOk) return false;
  if (Modified()) Store();
  return true;
}

void TdlgToolbarCustomize::Setup() {
  // Must come before the rows are made, since each row keeps a pointer to a node of this tree.
  fManager->BuildActionTree(fMarket);
  LargeImages->setChecked(fManager->LargeIcons());
  vtAvailable->clear();
  // one node per command; submenus start expanded at the top level
  std::function<void(const TActionTree*, QTreeWidgetItem*)> add = [&](const TActionTree* node, QTreeWidgetItem* parent) {
    for (const auto& c : node->fItems) {
      auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(vtAvailable);
      item->setText(0, QString::fromStdString(c->fCaption));
      item->setToolTip(0, QString::fromStdString(c->fHint));
      item->setData(0, NodeRole, QVariant::fromValue<void*>(c.get()));
      item->setIcon(0, SmallIcon(fManager, c->fAction));
      // Nodes with children cannot be dragged, matching UseSelExecute, which refuses them as well:
      // they stand for submenus, not for single commands.
      if (c->Count() > 0) item->setFlags(item->flags() & ~Qt::ItemIsDragEnabled);
      add(c.get(), item);
      if (!parent && c->Count() > 0) item->setExpanded(true);
    }
  };
  add(&fManager->ItemTree(), nullptr);
  if (vtAvailable->topLevelItemCount() > 0) {
    vtAvailable->setCurrentItem(vtAvailable->topLevelItem(0));
    vtAvailable->topLevelItem(0)->setSelected(true);
  }
  // From here on edits touch this copy alone, so Cancel needs no undo. The copy also takes over
  // the owner, through which the mappings reach the main window.
  Mappings.Assign(fManager->Mappings());
  FillToolbarList();
}

// Both callers clear fReady first, because setting the text, flags and check state of a row
// already in the list emits itemChanged. In the second column read-only takes precedence over
// custom, and custom over built-in.
void TdlgToolbarCustomize::AddToolbarItem(TToolbarMapping* m) {
  auto* item = new QTreeWidgetItem(lvToolbars);
  item->setText(0, QString::fromStdString(StripHotKeyMarker(m->fCaption)));
  item->setText(1, QString::fromStdString(m->ReadOnly ? fReadOnly : m->IsCustom ? fCustom : fBuiltin));
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(0, m->fVisible ? Qt::Checked : Qt::Unchecked);
  item->setData(0, MappingRole, QVariant::fromValue<void*>(m));
  // Grey is just a colour here: the row can still be selected and its check box still changes the
  // toolbar's visibility.
  if (!m->Customizable()) {
    const QBrush grey = palette().brush(QPalette::Disabled, QPalette::Text);
    item->setForeground(0, grey);
    item->setForeground(1, grey);
  }
}

void TdlgToolbarCustomize::FillToolbarList() {
  fReady = false;
  lvToolbars->clear();
  QTreeWidgetItem* select = nullptr;
  for (int i = 0; i < Mappings.Count(); ++i) {
    TToolbarMapping* m = Mappings.GetItem(i);
    // Set before the Enabled test, so mappings that get no row carry the dialog's market too.
    m->fMarket = fMarket;
    if (!m->Enabled) continue;
    AddToolbarItem(m);
    // The source toolbar is matched by its object name. If it has no row here, the first row is
    // selected instead.
    if (fSource && m->fName == fSource->objectName().toStdString()) select = lvToolbars->topLevelItem(lvToolbars->topLevelItemCount() - 1);
  }
  fReady = true;
  if (!select && lvToolbars->topLevelItemCount() > 0) select = lvToolbars->topLevelItem(0);
  if (select) lvToolbars->setCurrentItem(select);
  // Forced, because selecting a row may not have triggered an update: the list can be empty, or
  // the mapping can equal the one shown before, while the entry list and the actions still need
  // filling.
  UpdateCurrent(true);
}

// A null item gives a null mapping, which UpdateCurrent relies on when the list has no current
// row.
TToolbarMapping* TdlgToolbarCustomize::MappingOf(QTreeWidgetItem* item) const {
  return item ? static_cast<TToolbarMapping*>(item->data(0, MappingRole).value<void*>()) : nullptr;
}

void TdlgToolbarCustomize::UpdateCurrent(bool force) {
  TToolbarMapping* m = MappingOf(lvToolbars->currentItem());
  if (m == fCurrent && !force) return;
  // FillSelection and UpdateActions both read fCurrent, so it has to change before either is
  // called.
  fCurrent = m;
  FillSelection(0);
  if (!fCurrent) {
    lToolbar->setText("");
  } else {
    QRect r = lToolbar->rect();
    // The caption is shortened to the label's width less 16 pixels, 184 of 200, before the quotes
    // and the colon are added around it.
    r.setWidth(std::max(0, r.width() - 16));
    QString caption = QString::fromStdString(StripHotKeyMarker(fCurrent->fCaption));
    lToolbar->setText("\"" + ModifyStringWithEndEllipses(caption, lToolbar->fontMetrics(), r, false) + "\":");
  }
  UpdateActions();
}

// Needs a real action; separators are handled by the caller. Commands in the tree use the node's
// caption and full hint. For others the hint falls back step by step: the action's own hint, its
// path in the main menu, then the caption.
void TdlgToolbarCustomize::RowText(QAction* action, std::string& caption, std::string& hint) const {
  if (const TActionTree* node = fManager ? fManager->ItemTree().Find(action) : nullptr) {
    caption = node->fCaption;
    hint = node->FullHint();
  } else {
    caption = StripHotKeyMarker(action->text().toStdString());
    // A temporary node outside the tree, made just to read the hint its constructor derives from
    // the action.
    TActionTree own(action);
    hint = own.fHint;
    std::string path;
    if (hint.empty() && fManager && fManager->fMainMenu && MenuPath(fManager->fMainMenu->actions(), action, path)) hint = path;
    if (hint.empty()) hint = caption;
  }
  caption = Cut(caption, 63);
  hint = Cut(hint, 127);
}

// Row i shows position i of the mapping's admitted entries, so the other methods can pass row
// numbers straight to Insert, Delete and GetAction. Rebuilding drops the old selection; callers
// that want more than the focus row selected set it again afterwards.
void TdlgToolbarCustomize::FillSelection(int focus) {
  vtSelection->clear();
  if (!fCurrent) return;
  const int count = fCurrent->Count();
  for (int i = 0; i < count; ++i) {
    QAction* a = fCurrent->GetAction(i);
    auto* item = new QTreeWidgetItem(vtSelection);
    if (!a) {
      item->setText(0, QString::fromStdString(SeparatorText(18)));
      item->setToolTip(0, lSeparator->text());
      item->setSizeHint(0, QSize(0, SeparatorRowHeight)); // a negative width would drop the hint
      continue;
    }
    std::string caption, hint;
    RowText(a, caption, hint);
    item->setText(0, QString::fromStdString(caption));
    item->setToolTip(0, QString::fromStdString(hint));
    QIcon icon = SmallIcon(fManager, a);
    if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_FileIcon); // the stand-in picture of a command
    item->setIcon(0, icon);
  }
  // The focus is clamped because callers may pass a position past the end: with 5 rows, focus 5
  // selects row 4.
  if (count > 0) SetRowSelection(std::clamp(focus, 0, count - 1), std::clamp(focus, 0, count - 1) + 1, std::clamp(focus, 0, count - 1));
}

// The range is half open and clipped to the list: first 2 and last 5 select rows 2, 3 and 4.
void TdlgToolbarCustomize::SetRowSelection(int first, int last, int focus) {
  vtSelection->clearSelection();
  const int count = vtSelection->topLevelItemCount();
  // NoUpdate moves the current row without touching the selection, which the loop below sets by
  // itself.
  if (focus >= 0 && focus < count)
    vtSelection->setCurrentItem(vtSelection->topLevelItem(focus), 0, QItemSelectionModel::NoUpdate);
  for (int i = std::max(first, 0); i < std::min(last, count); ++i) vtSelection->topLevelItem(i)->setSelected(true);
  if (focus >= 0 && focus < count) vtSelection->scrollToItem(vtSelection->topLevelItem(focus));
}

void TdlgToolbarCustomize::SelectRows(const std::vector<int>& rows) {
  vtSelection->clearSelection();
  // Numbers outside the list yield a null item and are skipped.
  for (int r : rows)
    if (QTreeWidgetItem* item = vtSelection->topLevelItem(r)) item->setSelected(true);
  UpdateActions();
}

// Rows come in ascending order. Callers depend on it: front() is the topmost row, back() the
// lowest, and walking backwards deletes from the bottom up.
std::vector<int> TdlgToolbarCustomize::SelectedRows() const {
  std::vector<int> rows;
  for (int i = 0; i < vtSelection->topLevelItemCount(); ++i)
    if (vtSelection->topLevelItem(i)->isSelected()) rows.push_back(i);
  return rows;
}

bool TdlgToolbarCustomize::FocusCommand(const std::string& path) {
  for (QTreeWidgetItemIterator it(vtAvailable); *it; ++it) {
    std::string p;
    // Builds the path from the node up to its root: "Open", then "File/Open". The first node in
    // tree order with an equal path becomes current; without a match the current node stays.
    for (QTreeWidgetItem* i = *it; i; i = i->parent()) p = i->text(0).toStdString() + (p.empty() ? "" : "/" + p);
    if (p == path) {
      vtAvailable->setCurrentItem(*it);
      UpdateActions();
      return true;
    }
  }
  return false;
}

// The name comes back trimmed, so input of blanks alone turns into an empty caption, which
// ValidCaption refuses. Callers must look at ok first, as a cancelled prompt returns a name too.
std::string TdlgToolbarCustomize::AskName(const std::string& value, bool& ok) {
  std::string name = value;
  ok = InputQuery(this, Caption(), fNamePrompt, name);
  return Trim(name);
}

// Captions are compared without hot-key markers and without regard to case, so "&Trade" clashes
// with "trade". The given item is left out, which lets a toolbar change the case or marker of its
// own name; null compares against all rows. An empty caption is refused without a message.
bool TdlgToolbarCustomize::ValidCaption(const std::string& caption, QTreeWidgetItem* item) {
  if (caption.empty()) return false;
  const std::string plain = StripHotKeyMarker(caption);
  for (int i = 0; i < lvToolbars->topLevelItemCount(); ++i) {
    QTreeWidgetItem* other = lvToolbars->topLevelItem(i);
    if (other != item && AnsiSameText(other->text(0).toStdString(), plain)) {
      MessageDlg(this, Format(fNameExists, {TVarRec(plain)}), mtError, {mrClose}, 0, mrClose);
      return false;
    }
  }
  return true;
}

void TdlgToolbarCustomize::BarAppendExecute() {
  bool ok = false;
  std::string name = AskName("", ok);
  if (!ok || !ValidCaption(name, nullptr)) return;
  TToolbarMapping* m = Mappings.Add();
  m->fCaption = name;
  m->IsCustom = true;
  // Set directly, since the mapping is new. Later SetStatus(msUpdate) calls leave msInsert in
  // place because they act only on msNormal, so the toolbar still counts as one to create.
  m->fStatus = msInsert;
  m->fMarket = fMarket;
  fReady = false;
  AddToolbarItem(m);
  fReady = true;
  QTreeWidgetItem* item = lvToolbars->topLevelItem(lvToolbars->topLevelItemCount() - 1);
  lvToolbars->scrollToItem(item);
  lvToolbars->setCurrentItem(item);
  lvToolbars->setFocus();
  UpdateCurrent(true);
}

void TdlgToolbarCustomize::BarRenameExecute() {
  if (!fCurrent || !fCurrent->IsCustom) return;
  bool ok = false;
  std::string name = AskName(fCurrent->fCaption, ok);
  // An unchanged name returns before the status is touched, so it does not make the dialog count
  // as modified.
  if (!ok || name == fCurrent->fCaption || !ValidCaption(name, lvToolbars->currentItem())) return;
  fCurrent->fCaption = name;
  fCurrent->SetStatus(msUpdate);
  fReady = false;
  // The mapping keeps the hot-key marker while the row shows the caption without it, as
  // AddToolbarItem does.
  lvToolbars->currentItem()->setText(0, QString::fromStdString(StripHotKeyMarker(name)));
  fReady = true;
  UpdateCurrent(true);
}

void TdlgToolbarCustomize::BarDeleteExecute() {
  if (!fCurrent || !fCurrent->IsCustom) return;
  TToolbarMapping* m = fCurrent;
  int index = lvToolbars->indexOfTopLevelItem(lvToolbars->currentItem());
  // Taking the row out changes the current item; with fReady off, that signal does not start an
  // update halfway through the deletion.
  fReady = false;
  delete lvToolbars->takeTopLevelItem(index);
  // The row and fCurrent both point to the mapping, so they must be gone before SetStatus may free
  // it. A toolbar that existed before stays in the copy, marked msDelete for ApplyChanges.
  fCurrent = nullptr;
  m->SetStatus(msDelete); // an inserted one is freed here
  fReady = true;
  const int count = lvToolbars->topLevelItemCount();
  // Selects the row that moved into the gap, or the last one: deleting row 3 of rows 0 to 3
  // selects row 2.
  if (count > 0) lvToolbars->setCurrentItem(lvToolbars->topLevelItem(std::min(index, count - 1)));
  UpdateCurrent(true);
}

void TdlgToolbarCustomize::BarResetExecute() {
  if (!fCurrent || fCurrent->IsCustom || !fCurrent->Modified()) return;
  // Null resets the mapping's entries alone, with no toolbar whose visibility or dock place would
  // be put back.
  fCurrent->ResetBar(nullptr);
  fCurrent->SetStatus(msUpdate);
  FillSelection(0);
  UpdateActions();
}

void TdlgToolbarCustomize::UseSelExecute() {
  QTreeWidgetItem* focused = vtAvailable->currentItem();
  if (!fCurrent || !fCurrent->Customizable() || !focused || focused->childCount() > 0) return;
  std::vector<int> rows = SelectedRows();
  // Inserts below the lowest selected row, so rows 1 and 3 give position 4; with no selection the
  // command goes to the end.
  AppendFromAvailable(rows.empty() ? fCurrent->Count() : rows.back() + 1);
}

void TdlgToolbarCustomize::AppendFromAvailable(int p) {
  if (!fCurrent) return;
  p = std::clamp(p, 0, fCurrent->Count());
  std::vector<QTreeWidgetItem*> all;
  for (QTreeWidgetItemIterator it(vtAvailable); *it; ++it) all.push_back(*it);
  // the command tree selects one node; a focused node stands for the selection when none is marked
  std::vector<QAction*> inserted;
  // Each node is inserted at the same position p, so walking backwards keeps tree order: for A and
  // B, B goes in first and A then pushes it down.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    QTreeWidgetItem* item = *it;
    if (!item->isSelected() && !(item == vtAvailable->currentItem() && vtAvailable->selectedItems().isEmpty())) continue;
    auto* node = static_cast<TActionTree*>(item->data(0, NodeRole).value<void*>());
    fCurrent->Insert(p, node ? node->fAction : nullptr);
    inserted.push_back(node ? node->fAction : nullptr);
  }
  if (inserted.empty()) return;
  fCurrent->SetStatus(msUpdate);
  FillSelection(p);
  // FillSelection has marked a single row; this widens the selection to all the new ones.
  SetRowSelection(p, p + int(inserted.size()), p);
  UpdateActions();
}

void TdlgToolbarCustomize::DelSelExecute() {
  if (!fCurrent || !fCurrent->Customizable()) return;
  std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  // Deleting from the bottom up keeps the remaining numbers valid: for rows 1 and 3, removing 1
  // first would shift the other to 2.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) fCurrent->Delete(*it);
  fCurrent->SetStatus(msUpdate);
  const int count = fCurrent->Count();
  FillSelection(0);
  vtSelection->clearSelection();
  if (count > 0) {
    // The selection lands where the first deleted row was, or on the last row: deleting rows 3 and
    // 4 of 5 leaves 3 entries and selects row 2.
    int focus = std::min(rows.front(), count - 1);
    SetRowSelection(focus, focus + 1, focus);
  }
  UpdateActions();
}

// Moves the selected rows as one block to the gap p, counted before anything is taken out. Rows
// that were apart end up next to each other in their old order.
void TdlgToolbarCustomize::RepositionSelection(int p) {
  if (!fCurrent) return;
  std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  p = std::clamp(p, 0, fCurrent->Count());
  std::vector<QAction*> moved;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    moved.insert(moved.begin(), fCurrent->GetAction(*it));
    fCurrent->Delete(*it);
    // Each entry removed at or above the target shifts it up by one. Moving B down in A, B, C, D
    // starts with p = 3; removing row 1 makes it 2, and inserting there gives A, C, B, D.
    if (*it <= p) --p;
  }
  // With rows 0 and 2 moved to the top, p starts at 0 and removing row 0 takes it to -1, so it has
  // to be raised again.
  p = std::max(p, 0);
  for (size_t i = 0; i < moved.size(); ++i) fCurrent->Insert(p + int(i), moved[i]);
  fCurrent->SetStatus(msUpdate);
  FillSelection(p);
  SetRowSelection(p, p + int(moved.size()), p);
  UpdateActions();
}

// Moving down uses back() + 2 because the gap right below the last selected row, back() + 1, is
// where it already stands. Targets outside the list, such as -1 for the top, are clamped by
// RepositionSelection.
void TdlgToolbarCustomize::MoveExecute(QAction* sender) {
  std::vector<int> rows = SelectedRows();
  if (rows.empty() || !fCurrent) return;
  if (sender == MoveUp)
    RepositionSelection(rows.front() - 1);
  else if (sender == MoveDn)
    RepositionSelection(rows.back() + 2);
  else if (sender == MoveTop)
    RepositionSelection(-1);
  else if (sender == MoveBtm)
    RepositionSelection(fCurrent->Count());
}

void TdlgToolbarCustomize::AddSepExecute() {
  if (!fCurrent || !fCurrent->Customizable()) return;
  // The separator goes to the end whatever is selected. The old count is then the index of the new
  // row, which FillSelection marks.
  const int end = fCurrent->Count();
  fCurrent->Insert(end, nullptr);
  fCurrent->SetStatus(msUpdate);
  FillSelection(end);
  UpdateActions();
}

void TdlgToolbarCustomize::DropOnSelection(QWidget* source, int row) {
  if (!fCurrent || !fCurrent->Customizable()) return;
  // A drop on a row inserts before that row; -1 means past the last one.
  const int at = row < 0 ? fCurrent->Count() : row;
  if (source == vtAvailable) {
    QTreeWidgetItem* focused = vtAvailable->currentItem();
    if (focused && focused->childCount() == 0) AppendFromAvailable(at);
  } else if (source == vtSelection) {
    RepositionSelection(at);
  }
}

// Both shortcuts refresh the actions first, so they obey the same conditions as the buttons. The
// key is consumed even when the action is disabled, which keeps the list's own handling of it from
// running.
bool TdlgToolbarCustomize::eventFilter(QObject* watched, QEvent* event) {
  if (watched == vtSelection && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->modifiers() == Qt::ControlModifier && (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down)) {
      QAction* a = k->key() == Qt::Key_Up ? MoveUp : MoveDn;
      UpdateActions();
      if (a->isEnabled()) a->trigger();
      return true;
    }
    if (k->modifiers() == Qt::NoModifier && k->key() == Qt::Key_Delete) {
      UpdateActions();
      if (DelSel->isEnabled()) DelSel->trigger();
      return true;
    }
  }
  return TdlgBaseOkCancel::eventFilter(watched, event);
}

void TdlgToolbarCustomize::UpdateActions() {
  const bool custom = fCurrent && fCurrent->IsCustom;
  const bool customizable = fCurrent && fCurrent->Customizable();
  BarRename->setEnabled(custom);
  BarDelete->setEnabled(custom);
  BarReset->setEnabled(fCurrent && !fCurrent->IsCustom && fCurrent->Modified());
  vtSelection->setEnabled(customizable);
  AddSep->setEnabled(customizable);
  QTreeWidgetItem* focused = vtAvailable->currentItem();
  UseSel->setEnabled(customizable && focused && focused->childCount() == 0);
  std::vector<int> rows = SelectedRows();
  const bool del = customizable && !rows.empty();
  DelSel->setEnabled(del);
  const int count = vtSelection->topLevelItemCount();
  // True when the selected rows have no gaps: rows 0 and 1 span 2 and number 2, rows 0 and 2 span
  // 3 but number 2. A block at the top cannot move up, yet rows 0 and 2 can, since the move draws
  // them together.
  const bool block = !rows.empty() && rows.back() - rows.front() + 1 == int(rows.size());
  const bool up = del && (rows.front() != 0 || !block);
  const bool down = del && (rows.back() != count - 1 || !block);
  MoveUp->setEnabled(up);
  MoveTop->setEnabled(up);
  MoveDn->setEnabled(down);
  MoveBtm->setEnabled(down);
}

// Looks at the status, not the content, so an edit undone by hand still counts. A toolbar created
// and deleted in the same session leaves no trace, because its mapping has left the collection.
bool TdlgToolbarCustomize::Modified() const {
  if (fManager && LargeImages->isChecked() != fManager->LargeIcons()) return true;
  for (int i = 0; i < Mappings.Count(); ++i)
    if (Mappings.GetItem(i)->fStatus != msNormal) return true;
  return false;
}

void TdlgToolbarCustomize::Store() {
  if (!fManager) return;
  // Not switched on again: once the copy is handed over, list signals must no longer edit it.
  fReady = false;
  fManager->ApplyChanges(Mappings);
  fManager->SetLargeIcons(LargeImages->isChecked());
}
