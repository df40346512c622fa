/*
 * Lets the user change hot keys in a working map, fKeyMap, while the actions stay untouched until
 * Save. Load takes the defaults and the menu from the manager, Prepare reads the menu into the map
 * and lists the top menus in the combo box, and cbCommandsChange builds the tree for the chosen
 * one. Focusing a row binds its action and key to the hot key field; Assign stores the proposal in
 * the map and recolours the rows. Save writes the map to the actions and then lets the manager
 * reread them. fNodes points at the tree's items, so the two are emptied and rebuilt together.
 */
#include "terminal/shell/wdKeyMapEditor.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/rtl/SysUtils.h"
#include "terminal/foundation/wdUtils.h"
#include "terminal/shell/wdKeyMapEdit.h"
#include "terminal/shell/wdShortCutEditHook.h"

namespace {

const TResStringRec SShortCutConflict{"wdKeyMapEdit_ShortCutConflict", "Hot key already assigned to \"%s\""};
const TResStringRec SShortCutReserved{"wdKeyMapEdit_ShortCutReserved", "Hot key reserved by operating system"};
const TResStringRec SShortCutInvalid{"wdKeyMapEdit_ShortCutInvalid", "Incomplete hot key"};

constexpr uint16_t VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_F4 = 0x73;

// Visible and carrying a command, or a submenu with such an item (a toolbar's toggle carries none).
bool IsActive(QAction* item) {
  if (!item || !item->isVisible() || item->isSeparator()) return false;
  // A submenu counts only through its contents, at any depth, so one holding nothing but
  // separators or hidden items is left out.
  if (QMenu* sub = item->menu()) {
    for (QAction* a : sub->actions())
      if (IsActive(a)) return true;
    return false;
  }
  return IsContainedAction(item);
}

// The active items directly under a menu bar (a widget's own actions) or a submenu.
std::vector<QAction*> ActiveItems(QWidget* menu) {
  std::vector<QAction*> r;
  if (menu)
    for (QAction* a : menu->actions())
      if (IsActive(a)) r.push_back(a);
  return r;
}

void SetLabelColor(QLabel* label, const QColor& color) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  label->setPalette(p);
}

} // namespace

TfrKeyMapEditor::TfrKeyMapEditor(TKeyMapManager* manager, QWidget* parent) : TfrBase(parent), fManager(manager) {
  AddClassName("TfrKeyMapEditor");
  setObjectName("KeyMapEditor");
  fShortCutConflict = LoadResString(SShortCutConflict);
  fShortCutReserved = LoadResString(SShortCutReserved);
  fShortCutInvalid = LoadResString(SShortCutInvalid);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  cbCommands = new QComboBox(this);
  cbCommands->setObjectName("cbCommands");
  cbCommands->setMaxVisibleItems(50);
  layout->addWidget(cbCommands);

  vtCommands = new QTreeWidget(this);
  vtCommands->setObjectName("vtCommands");
  vtCommands->setColumnCount(2);
  vtCommands->setHeaderHidden(true);
  vtCommands->setRootIsDecorated(true);
  // Expanding and folding by the user is switched off here; a collapse that still happens is
  // undone by the itemCollapsed handler below.
  vtCommands->setItemsExpandable(false);
  vtCommands->setSelectionMode(QAbstractItemView::SingleSelection);
  QHeaderView* header = vtCommands->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  header->setSectionResizeMode(1, QHeaderView::Fixed);
  header->resizeSection(1, HotKeyColumnWidth);
  layout->addWidget(vtCommands, 1);

  auto* row = new QHBoxLayout;
  lbHotKey = new QLabel("Hot key:", this);
  lbHotKey->setObjectName("lbHotKey");
  edCombination = new QLineEdit(this);
  edCombination->setObjectName("edCombination");
  edCombination->setReadOnly(true);
  lbHotKey->setBuddy(edCombination);
  Assign = new QPushButton("Assign", this);
  Assign->setObjectName("Assign");
  Clear = new QPushButton("Clear", this);
  Clear->setObjectName("Clear");
  row->addWidget(lbHotKey);
  row->addWidget(edCombination, 1);
  row->addWidget(Assign);
  row->addWidget(Clear);
  layout->addLayout(row);

  Description = new QLabel(this);
  Description->setObjectName("Description");
  Description->setWordWrap(true);
  Description->hide();
  SetLabelColor(Description, ReservedColor());
  layout->addWidget(Description);

  auto* bottom = new QHBoxLayout;
  ResetAll = new QPushButton("Reset All Hot Keys", this);
  ResetAll->setObjectName("ResetAll");
  bottom->addWidget(ResetAll);
  bottom->addStretch(1);
  layout->addLayout(bottom);
  // the scheme row of the form: no schemes are offered
  auto* scheme = new QWidget(this);
  scheme->setObjectName("paScheme");
  scheme->hide();
  layout->addWidget(scheme);

  fEditHook = new TShortCutEditHook(this);
  fEditHook->SetEditor(edCombination);
  fEditHook->OnChange = [this](TShortCutEditHook*) { ShortCutChange(); };

  QObject::connect(cbCommands, &QComboBox::currentIndexChanged, this, [this] { cbCommandsChange(); });
  QObject::connect(vtCommands, &QTreeWidget::currentItemChanged, this,
                   [this](QTreeWidgetItem* node) { NodeFocused(node); });
  QObject::connect(vtCommands, &QTreeWidget::itemCollapsed, vtCommands, [this](QTreeWidgetItem* node) {
    vtCommands->expandItem(node); // collapsing is refused
  });
  QObject::connect(Assign, &QPushButton::clicked, this, [this] { AssignClick(); });
  QObject::connect(Clear, &QPushButton::clicked, this, [this] { ClearClick(); });
  QObject::connect(ResetAll, &QPushButton::clicked, this, [this] { ResetAllClick(); });

  // These enter the process-wide list and so outlast this frame. A second editor adds nothing,
  // since the first text registered for a shortcut stays.
  for (TShortCut sc : {ShortCut(VK_ESCAPE, 0), ShortCut(VK_RETURN, 0), ShortCut(VK_ESCAPE, scCtrl),
                       ShortCut(VK_F4, scAlt), ShortCut(VK_F4, scCtrl)})
    RegisterReservedShortCut(sc, fShortCutReserved);
  // Starts with nothing bound and no defaults, so the hot key controls and the reset button stay
  // disabled until there is something to work on.
  Unbind();
  ResetAll->setEnabled(false);
}

TfrKeyMapEditor::~TfrKeyMapEditor() {
  // Cut here rather than left to the QObject destructor, which runs after this class's members are
  // gone, while the handler uses them.
  QObject::disconnect(fMenuGone);
  // the hook's own changes must not reach a half-destroyed frame
  fEditHook->OnChange = nullptr;
}

// The leading :: picks the free function; without it the method would call itself. The same holds
// for the validation below.
void TfrKeyMapEditor::RegisterReservedShortCut(TShortCut sc, const std::string& text) {
  ::RegisterReservedShortCut(sc, text);
}

bool TfrKeyMapEditor::ValidateReservedShortCut(TShortCut sc, std::string& text) {
  return ::ValidateReservedShortCut(sc, text);
}

void TfrKeyMapEditor::Load() {
  if (!fManager) return;
  SetDefaults(&fManager->DefaultMap());
  // SetMainMenu returns at once when the menu is unchanged, so in that case the rereading has to
  // be asked for directly.
  if (fMainMenu == fManager->MainMenu() && fMainMenu)
    Prepare(); // the menu's hot keys as they are now
  else
    SetMainMenu(fManager->MainMenu());
}

bool TfrKeyMapEditor::Save() {
  if (!fModified) return false;
  // The order matters: ReloadFromMenu reads the hot keys back from the actions, so they must have
  // received the edited map first.
  ApplyMap();
  if (fManager) fManager->ReloadFromMenu();
  return true;
}

void TfrKeyMapEditor::SetDefaults(const TKeyMap* defaults) {
  // Only the pointer is kept, so the map must live for as long as the editor uses it. Null
  // disables the reset button.
  fDefaults = defaults;
  ResetAll->setEnabled(fDefaults != nullptr);
}

void TfrKeyMapEditor::SetMainMenu(QWidget* menu) {
  if (fMainMenu == menu) return;
  // The old menu's handler goes first; if it stayed, the destruction of that menu would clear the
  // editor while it shows the new one.
  QObject::disconnect(fMenuGone);
  Dismiss();
  fMainMenu = menu;
  if (!menu) return;
  fMenuGone = QObject::connect(menu, &QObject::destroyed, this, [this] {
    fMainMenu = nullptr;
    Dismiss();
  });
  Prepare();
}

// Replaces the working map by what the actions hold now, so unsaved edits in it are lost. The
// combo box is silenced because clearing, filling and selecting would each rebuild the tree; the
// one rebuild needed is called at the end.
void TfrKeyMapEditor::Prepare() {
  TakeKeyMapFromMenu(fKeyMap, fMainMenu);
  const QSignalBlocker block(cbCommands);
  cbCommands->clear();
  for (QAction* item : ActiveItems(fMainMenu))
    cbCommands->addItem(QString::fromStdString(StripHotKeyMarker(item)), QVariant::fromValue(static_cast<QObject*>(item)));
  cbCommands->setCurrentIndex(cbCommands->count() > 0 ? 0 : -1);
  cbCommandsChange();
}

void TfrKeyMapEditor::Dismiss() {
  Unbind();
  // Emptied before the tree, so a focus change reported while the tree is cleared finds no data
  // and merely unbinds.
  fNodes.clear();
  vtCommands->clear();
  const QSignalBlocker block(cbCommands);
  cbCommands->clear();
  SetModified(false);
}

void TfrKeyMapEditor::cbCommandsChange() {
  Unbind();
  fNodes.clear();
  {
    const QSignalBlocker block(vtCommands);
    vtCommands->clear();
  }
  auto* top = cbCommands->currentIndex() >= 0 ? qobject_cast<QAction*>(cbCommands->currentData().value<QObject*>()) : nullptr;
  // A top item without a submenu leaves the tree empty and the hot key controls disabled.
  if (!top || !top->menu()) return;
  {
    const QSignalBlocker block(vtCommands);
    for (QAction* item : ActiveItems(top->menu())) AddNodes(nullptr, item);
    vtCommands->expandAll();
  }
  if (QTreeWidgetItem* first = vtCommands->topLevelItem(0)) {
    vtCommands->setCurrentItem(first);
    first->setSelected(true);
    NodeFocused(first); // the signals were blocked while the tree was built
  }
}

void TfrKeyMapEditor::AddNodes(QTreeWidgetItem* parent, QAction* item) {
  auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(vtCommands);
  TMenuItemNodeData data;
  data.Item = item;
  if (IsContainedAction(item)) data.Action = item;
  // Recorded before InitNode runs, which looks the node up in this list.
  fNodes.emplace_back(node, data);
  if (item->menu())
    for (QAction* sub : ActiveItems(item->menu())) AddNodes(node, sub);
  // Comes after the children are added, because InitNode shades a row as a group by its child
  // count.
  InitNode(node);
}

// The result points into fNodes and is valid only until the tree is next rebuilt. A null node
// gives null.
const TfrKeyMapEditor::TMenuItemNodeData* TfrKeyMapEditor::NodeData(QTreeWidgetItem* node) const {
  for (const auto& [n, d] : fNodes)
    if (n == node) return &d;
  return nullptr;
}

// Group rows carry no action and are passed over.
QTreeWidgetItem* TfrKeyMapEditor::FindNode(const std::string& actionName) const {
  for (const auto& [n, d] : fNodes)
    if (d.Action && d.Action->objectName().toStdString() == actionName) return n;
  return nullptr;
}

QColor TfrKeyMapEditor::NormalColor() const { return vtCommands->palette().color(QPalette::Text); }

void TfrKeyMapEditor::InitNode(QTreeWidgetItem* node) {
  TMenuItemNodeData* data = nullptr;
  for (auto& [n, d] : fNodes)
    if (n == node) data = &d;
  if (!data) return;
  data->Color = NormalColor();
  TKey* key = data->Action ? fKeyMap.Keys().Find(data->Action->objectName().toStdString()) : nullptr;
  // A command without a key is checked as an empty shortcut. The last argument is false so that
  // painting a row leaves the description of the focused one alone.
  if (data->Action) data->Color = ValidateShortCut(key, key ? key->ShortCut() : 0, false);
  if (data->Item) {
    node->setText(0, QString::fromStdString(StripHotKeyMarker(data->Item)));
    node->setIcon(0, data->Item->icon());
  }
  const TShortCut sc = key ? key->ShortCut() : 0;
  node->setText(1, IsShortCutValid(sc) ? QString::fromStdString(ShortCutToText(sc)) : QString());
  node->setForeground(1, data->Color);
  if (node->childCount() > 0)
    for (int c = 0; c < 2; ++c) node->setBackground(c, vtCommands->palette().button());
}

// One assignment can create or lift a conflict in another row, so all rows are worked out again.
void TfrKeyMapEditor::InitAllNodes() {
  for (auto& entry : fNodes) InitNode(entry.first);
  vtCommands->viewport()->update();
}

void TfrKeyMapEditor::NodeFocused(QTreeWidgetItem* node) {
  const TMenuItemNodeData* data = NodeData(node);
  // Group rows and the absence of a current row end here, with the controls disabled.
  if (!data || !data->Action) {
    Unbind();
    return;
  }
  BindTarget(data->Action, fKeyMap.Keys().Need(data->Action->objectName().toStdString()));
}

void TfrKeyMapEditor::Unbind() {
  // The target is dropped before the hook is reset, because a change reported by the hook leads to
  // ShortCutChange, which does nothing without a target.
  fAction = nullptr;
  fTarget = nullptr;
  for (QWidget* w : std::initializer_list<QWidget*>{Assign, Clear, lbHotKey, edCombination}) w->setEnabled(false);
  fEditHook->SetShortCut(0);
  edCombination->clear();
  Description->hide();
}

void TfrKeyMapEditor::BindTarget(QAction* action, TKey* key) {
  // Set before the hook gets its value, so a change it reports is checked against the new key and
  // not the previous row's.
  fAction = action;
  fTarget = key;
  for (QWidget* w : std::initializer_list<QWidget*>{Assign, Clear, lbHotKey, edCombination}) w->setEnabled(true);
  fEditHook->SetShortCut(0);
  fEditHook->SetShortCut(key ? key->ShortCut() : 0);
  ShortCutChange();
}

// The tests run from empty through incomplete and reserved to conflict, and the first that applies
// wins. If "File / Save" has Ctrl+S, proposing Ctrl+S for another command returns the conflict
// colour and names "File / Save"; Ctrl alone returns the normal colour with the "Incomplete hot
// key" text. The result only informs: AssignClick does not consult it before storing.
QColor TfrKeyMapEditor::ValidateShortCut(const TKey* key, TShortCut sc, bool show) {
  const QColor normal = NormalColor();
  QColor color = normal, labelColor = ReservedColor();
  std::string text;
  bool incomplete = false;
  if (IsShortCutEmpty(sc)) {
  } else if (!IsShortCutValid(sc)) {
    incomplete = true;
    text = fShortCutInvalid;
  } else if (!ValidateReservedShortCut(sc, text)) {
    color = ReservedColor();
  } else {
    const TKeys& keys = fKeyMap.Keys();
    for (int i = 0; i < keys.Count(); ++i) {
      const TKey* other = keys.Items(i);
      // The key being checked must not conflict with itself, so it is skipped by address and also
      // by name.
      if (other == key || (key && other->Name() == key->Name())) continue;
      if (!other->Visible() || !IsShortCutValid(other->ShortCut()) || other->ShortCut() != sc) continue;
      color = ConflictColor();
      labelColor = ConflictTextColor();
      text = Format(fShortCutConflict, {other->Caption()});
      break;
    }
  }
  if (show) {
    Description->setText(QString::fromStdString(text));
    SetLabelColor(Description, labelColor);
    // An incomplete shortcut keeps the normal colour, so it needs its own flag for the description
    // to appear.
    Description->setVisible(color != normal || incomplete);
  }
  return color;
}

void TfrKeyMapEditor::ShortCutChange() {
  if (fTarget) ValidateShortCut(fTarget, fEditHook->ShortCut(), true);
}

void TfrKeyMapEditor::AssignClick() {
  if (!fTarget) return;
  // a modifier-only proposal is no hot key: the last complete value is assigned
  fTarget->SetShortCut(fEditHook->CompleteShortCut());
  InitAllNodes();
  // Once set, the flag stays set. Otherwise the new value is compared with the action's own hot
  // key, so assigning what the action already has is no change.
  SetModified(fModified || (fAction && ActionShortCut(fAction) != fTarget->ShortCut()));
  ShortCutChange();
  edCombination->setFocus();
}

void TfrKeyMapEditor::ClearClick() {
  // Clearing is assigning an empty shortcut, so the recolouring and the modified flag take the
  // same path.
  fEditHook->SetShortCut(0);
  AssignClick();
}

void TfrKeyMapEditor::ResetAllClick() {
  if (!fDefaults) return;
  // Only the working map is replaced; the actions keep their hot keys until Save. The tree is then
  // rebuilt so that its rows and the bound key come from the replaced map.
  fDefaults->AssignTo(fKeyMap);
  SetModified(true);
  cbCommandsChange();
}

void TfrKeyMapEditor::ApplyMap() {
  ApplyKeyMap(fKeyMap, fMainMenu);
  SetModified(false);
}

void TfrKeyMapEditor::SetModified(bool value) {
  fModified = value;
  // Called on each setting, even when the value stays the same.
  if (OnChange) OnChange(this);
}
