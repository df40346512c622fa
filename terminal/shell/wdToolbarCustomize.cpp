/*
 * Lets a main window's toolbars be rebuilt from lists of actions, reset to defaults filtered by
 * the access rules, and stored in XML with their positions. TToolbarManager ties a TToolbarMapping
 * to its live QToolBar by object name alone, so a name generated for a bar has to be copied back
 * into the mapping. Register snapshots a bar's built-in actions, ResetBar filters them into the
 * default and current lists, and BuildBar puts the current list on the bar. ApplyChanges takes a
 * second TToolbarMappings whose entries carry a status and transfers them to the live mappings and
 * bars. In the action lists a null pointer stands for a separator.
 */
#include "terminal/shell/wdToolbarCustomize.h"

#include <algorithm>
#include <map>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QWidgetAction>

#include "base/wdMenuUtils.h"
#include "base/wdXmlUtils.h"
#include "grid/action/VekAction.h"
#include "grid/action/VekGroup.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/ImgList.h"
#include "terminal/shell/wdAccessManager.h"
#include "terminal/shell/wdToolbarCustomizeDialog.h"

namespace {

// The access rules' view of a menu or toolbar command.
class TActionAccess : public IAccessAction {
public:
  // Wraps the action for one access check. A multi action gets a wrapper for each item that has an
  // action, built recursively by this same constructor, so nested multi actions are covered too.
  explicit TActionAccess(QAction* action) : fAction(action) {
    fContext = dynamic_cast<TVekContextAction*>(action);
    if (auto* multi = dynamic_cast<TVekMultiAction*>(action)) {
      fMulti = true;
      for (int i = 0; i < multi->Items().Count(); ++i)
        if (TVekCustomAction* a = multi->Items().Items(i)->Action()) fItems.push_back(std::make_unique<TActionAccess>(a));
    }
  }
  std::string AccessName() const override { return fAction->objectName().toStdString(); }
  // Context is tested before multi, so an action that is both is judged as a context action.
  TAccessActionKind AccessKind() const override { return fContext ? akContext : fMulti ? akMulti : akPlain; }
  TVekMarketType AccessMarket() const override { return fContext ? fContext->Market : mktAnything; }
  uint64_t AccessOrderMethods() const override { return fContext ? fContext->OrderMethods : 0; }
  // The returned pointers are borrowed from fItems and die with this object; the caller must not
  // keep or delete them.
  std::vector<IAccessAction*> AccessItems() const override {
    std::vector<IAccessAction*> r;
    for (const auto& i : fItems) r.push_back(i.get());
    return r;
  }

private:
  QAction* fAction;
  TVekContextAction* fContext = nullptr;
  bool fMulti = false;
  std::vector<std::unique_ptr<TActionAccess>> fItems;
};

// Accepts ASCII letters, digits and underscores, with no digit in front: "Bar1" passes, "1Bar" and
// the empty string do not. Bytes of non-ASCII UTF-8 letters fail as well.
bool ValidIdentifier(const std::string& s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = s[i];
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

std::string ActionHint(QAction* a) {
  if (auto* v = dynamic_cast<TVekCustomAction*>(a)) return v->Hint();
  return a->statusTip().toStdString();
}

// Without an image list the size falls back to 24x24 for large icons and 16x16 for small ones.
QSize ListSize(TImageList* list, bool large) {
  return list ? QSize(list->Width(), list->Height()) : (large ? QSize(24, 24) : QSize(16, 16));
}

// These names are what SavePositions stores and AreaByName reads back, so the two functions must
// change together. A value that is no single area is written as "Top".
const char* AreaName(Qt::ToolBarArea area) {
  switch (area) {
  case Qt::LeftToolBarArea: return "Left";
  case Qt::RightToolBarArea: return "Right";
  case Qt::BottomToolBarArea: return "Bottom";
  default: return "Top";
  }
}

// Case is ignored, and an unknown name gives the top area, so a damaged setting still yields a
// valid dock.
Qt::ToolBarArea AreaByName(const std::string& name) {
  if (SameText(name, "Left")) return Qt::LeftToolBarArea;
  if (SameText(name, "Right")) return Qt::RightToolBarArea;
  if (SameText(name, "Bottom")) return Qt::BottomToolBarArea;
  return Qt::TopToolBarArea;
}

bool Horizontal(Qt::ToolBarArea area) {
  return area == Qt::TopToolBarArea || area == Qt::BottomToolBarArea;
}

// Nameless toolbars are left out because positions are stored under the object name. A floated bar
// is still found, since changing its window flags keeps its parent.
std::vector<QToolBar*> OwnedToolbars(QMainWindow* w) {
  std::vector<QToolBar*> r;
  if (w)
    for (QToolBar* b : w->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
      if (!b->objectName().isEmpty()) r.push_back(b);
  return r;
}

// setWindowFlags hides the widget, so callers have to set the visibility again afterwards.
void Float(QToolBar* bar, QPoint at) {
  bar->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  bar->move(at);
}

// The dock place of every toolbar: area, row (by the toolbars' lines) and position in the row, floating
// place, visibility.
void SavePositions(QMainWindow* owner, TXmlToolbarPositions& p) {
  // Pixel lines become row numbers by sorting and removing duplicates: top toolbars at y 0, 0 and
  // 30 give the lines {0, 30}, so the bar at 30 is stored with DockRow 1. Left and right areas use
  // x for the line and y for the position.
  std::map<int, std::vector<int>> lines; // area -> line coordinates in use
  std::vector<QToolBar*> bars = OwnedToolbars(owner);
  for (QToolBar* b : bars) {
    Qt::ToolBarArea area = owner->toolBarArea(b);
    lines[area].push_back(Horizontal(area) ? b->geometry().y() : b->geometry().x());
  }
  for (auto& [area, l] : lines) {
    std::sort(l.begin(), l.end());
    l.erase(std::unique(l.begin(), l.end()), l.end());
  }
  for (QToolBar* b : bars) {
    const std::string name = b->objectName().toStdString();
    Qt::ToolBarArea area = owner->toolBarArea(b);
    const auto& l = lines[area];
    int line = Horizontal(area) ? b->geometry().y() : b->geometry().x();
    p.WriteString(name, "Dock", AreaName(area));
    p.WriteInt(name, "DockRow", int(std::lower_bound(l.begin(), l.end(), line) - l.begin()));
    p.WriteInt(name, "DockPos", Horizontal(area) ? b->geometry().x() : b->geometry().y());
    p.WriteInt(name, "Floating", b->isWindow() ? 1 : 0);
    if (b->isWindow()) {
      p.WriteInt(name, "FloatLeft", b->x());
      p.WriteInt(name, "FloatTop", b->y());
    }
    // isHidden is the bar's own flag; isVisible would also be false while the main window itself
    // is not shown, and would store the bars as hidden.
    p.WriteInt(name, "Visible", b->isHidden() ? 0 : 1);
  }
}

void LoadPositions(QMainWindow* owner, const TXmlToolbarPositions& p) {
  struct TPlace {
    QToolBar* Bar;
    int Row, Pos;
  };
  // Docking is postponed until the toolbars have been gone through, because addToolBar appends and
  // the bars are not met in their stored order.
  std::map<int, std::vector<TPlace>> moves;
  for (QToolBar* b : OwnedToolbars(owner)) {
    const std::string name = b->objectName().toStdString();
    std::string dock = p.ReadString(name, "Dock", "");
    if (dock.empty()) continue; // nothing stored for it
    if (p.ReadInt(name, "Floating", 0)) {
      Float(b, QPoint(p.ReadInt(name, "FloatLeft", 0), p.ReadInt(name, "FloatTop", 0)));
    } else if (b->isWindow() || owner->toolBarArea(b) != AreaByName(dock)) {
      moves[AreaByName(dock)].push_back({b, p.ReadInt(name, "DockRow", 0), p.ReadInt(name, "DockPos", 0)});
    }
    b->setVisible(p.ReadInt(name, "Visible", b->isHidden() ? 0 : 1) != 0);
  }
  // toolbars that change their dock join its last row, in the stored order; the others keep their lines
  for (auto& [area, places] : moves) {
    // Sorts by row, then by position: bars stored as (1, 0), (0, 200) and (0, 10) are added as (0,
    // 10), (0, 200), (1, 0). Equal places keep the order in which they were found.
    std::stable_sort(places.begin(), places.end(),
                     [](const TPlace& a, const TPlace& b) { return a.Row != b.Row ? a.Row < b.Row : a.Pos < b.Pos; });
    for (const TPlace& t : places) {
      // Read before setWindowFlags, which hides the bar; the visibility chosen in the loop above
      // would otherwise be lost.
      const bool hidden = t.Bar->isHidden();
      if (t.Bar->isWindow()) t.Bar->setWindowFlags(Qt::Widget);
      owner->addToolBar(Qt::ToolBarArea(area), t.Bar);
      t.Bar->setVisible(!hidden);
    }
  }
}

} // namespace

// A single marker is dropped and a doubled one becomes a literal ampersand: "Buy && &Sell" gives
// "Buy & Sell". A lone marker at the end disappears.
std::string StripHotKeyMarker(const std::string& caption) {
  std::string r;
  r.reserve(caption.size());
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] != '&') {
      r += caption[i];
    } else if (i + 1 < caption.size() && caption[i + 1] == '&') {
      r += '&';
      ++i;
    }
  }
  return r;
}

// One embedded widget action is enough to rule a toolbar out; BuildBar then leaves its contents
// alone. An empty toolbar counts as customizable.
bool IsCustomizableToolbar(QToolBar* bar) {
  if (!bar) return false;
  for (QAction* a : bar->actions())
    if (qobject_cast<QWidgetAction*>(a)) return false;
  return true;
}

// A null action is a separator and is always admitted. The wrapper lives on the stack, so it and
// its item pointers are valid only during the Accessible call.
bool ToolbarActionAccessible(QAction* action, TVekMarketType market, uint64_t orderMethods) {
  if (!action) return true;
  TActionAccess access(action);
  return AccessManager().Accessible(&access, AccessManager().UserRoleSafe(), TVekMarketTypes{market}, orderMethods);
}

// ---- mapping

TToolbarMapping::TToolbarMapping(TToolbarMappings* collection) : fCollection(collection) {}

// Separators are recorded as null instead of by pointer because BuildBar deletes the bar's own
// separator actions, which would leave the list dangling. Only fBuiltin is filled here; fDefault
// and fCurrent get their contents in ResetBar.
TToolbarMapping::TToolbarMapping(TToolbarMappings* collection, QToolBar* bar) : fCollection(collection) {
  if (!bar) return;
  if (IsCustomizableToolbar(bar))
    for (QAction* a : bar->actions()) fBuiltin.push_back(a->isSeparator() ? nullptr : a);
  if (auto* w = qobject_cast<QMainWindow*>(bar->parentWidget())) {
    fDock = int(w->toolBarArea(bar));
    fDocked = !bar->isWindow();
  }
  // Dynamic properties that were never set read as 0.
  fDockPos = bar->property("DockPos").toInt();
  fDockRow = bar->property("DockRow").toInt();
  LoadFrom(bar);
}

// Leaves out the market, the dock fields and the default visibility, so an update in ApplyChanges
// keeps those of the live mapping. TToolbarMappings::Assign copies them itself. The status is
// copied, which is why ApplyChanges sets it back to msNormal.
void TToolbarMapping::AssignTo(TToolbarMapping& d) const {
  d.fCaption = fCaption;
  d.fName = fName;
  d.fStatus = fStatus;
  d.fVisible = fVisible;
  d.fBuiltin = fBuiltin;
  d.fDefault = fDefault;
  d.fCurrent = fCurrent;
  d.IsCustom = IsCustom;
  d.Enabled = Enabled;
  d.ReadOnly = ReadOnly;
}

void TToolbarMapping::LoadFrom(QToolBar* bar) {
  fCaption = bar->windowTitle().toStdString();
  fName = bar->objectName().toStdString();
  fVisible = !bar->isHidden();
  Enabled = bar->isEnabled();
}

void TToolbarMapping::SaveInto(QToolBar* bar) {
  bar->toggleViewAction()->setText(QString::fromStdString(fCaption));
  bar->setWindowTitle(QString::fromStdString(fCaption));
  bar->setVisible(fVisible);
  BuildBar(bar);
}

// Replaces the bar's contents with fCurrent. Returns false and touches nothing when the bar is
// null, holds a widget action or the mapping is not customizable.
bool TToolbarMapping::BuildBar(QToolBar* bar) {
  if (!bar || !IsCustomizableToolbar(bar) || !Customizable()) return false;
  bar->setUpdatesEnabled(false);
  for (QAction* a : bar->actions()) {
    bar->removeAction(a);
    // removeAction only detaches an action. Separators made by addSeparator belong to the bar and
    // would pile up with each rebuild, while ordinary actions belong to others and must survive.
    if (a->isSeparator() && a->parent() == bar) delete a;
  }
  for (QAction* a : fCurrent) {
    if (a)
      bar->addAction(a);
    else
      bar->addSeparator();
  }
  bar->setUpdatesEnabled(true);
  return true;
}

// Asks the access rules for this mapping's market; without an owner the available order methods
// count as 0. Set fMarket before relying on the result, as ResetToDefault does.
bool TToolbarMapping::EntryVisible(QAction* entry) const {
  if (!entry) return true;
  IToolbarOwner* owner = ToolbarOwner();
  return ToolbarActionAccessible(entry, fMarket, owner ? owner->AvailableOrderMethods(fMarket) : 0);
}

// Recomputes fDefault from the built-in actions and discards the user's changes. With a null bar
// only the two lists are renewed and no toolbar is touched.
void TToolbarMapping::ResetBar(QToolBar* bar) {
  fDefault.clear();
  bool lastAction = false, any = false;
  for (QAction* a : fBuiltin) {
    // A separator is taken only directly after an admitted action, so hidden actions leave no
    // leading or doubled separators. With H hidden, A | H | B | becomes A | B |, and the check
    // after the loop removes the last separator.
    if (a ? !EntryVisible(a) : !lastAction) continue;
    fDefault.push_back(a);
    lastAction = a != nullptr;
    any = true;
  }
  if (any && !lastAction && !fDefault.empty()) fDefault.pop_back();
  fCurrent = fDefault;
  if (!bar) return;
  // Must precede SaveInto, which applies fVisible to the bar.
  fVisible = fDefVisible;
  SaveInto(bar);
  bar->setProperty("DockRow", fDockRow);
  bar->setProperty("DockPos", fDockPos);
  if (auto* w = qobject_cast<QMainWindow*>(bar->parentWidget())) {
    // 0 is no toolbar area, so a mapping without a recorded dock goes to the top.
    Qt::ToolBarArea area = fDock ? Qt::ToolBarArea(fDock) : Qt::TopToolBarArea;
    if (fDocked && (bar->isWindow() || w->toolBarArea(bar) != area)) {
      bar->setWindowFlags(Qt::Widget);
      w->addToolBar(area, bar);
      // Repeated after SaveInto because the change of window flags has hidden the bar again.
      bar->setVisible(fVisible);
    } else if (!fDocked && !bar->isWindow()) {
      Float(bar, w->mapToGlobal(QPoint(24, 24)));
      bar->setVisible(fVisible);
    }
  }
}

// Order and separators count as well. The comparison is by action pointer, against the defaults as
// ResetBar last filtered them.
bool TToolbarMapping::Modified() const {
  return fDefault != fCurrent;
}

int TToolbarMapping::Count() const {
  int n = 0;
  for (QAction* a : fCurrent)
    if (EntryVisible(a)) ++n;
  return n;
}

// Turns a position among the admitted entries into an index in fCurrent. With A, H, B and H
// hidden, position 1 becomes 2 (B) and position 2, one past the last, becomes 3, the list's end. A
// negative position comes back unchanged, so callers check the range.
int TToolbarMapping::AdjustIndex(int p) const {
  int i = 0;
  // p is a position among admitted entries; every hidden entry before it moves it one further
  while (i < int(fCurrent.size()) && i <= p) {
    if (!EntryVisible(fCurrent[size_t(i)])) ++p;
    ++i;
  }
  return p;
}

// Null means either a separator or a position out of range; compare with Count to tell them apart.
QAction* TToolbarMapping::GetAction(int position) const {
  int i = AdjustIndex(position);
  return i >= 0 && i < int(fCurrent.size()) ? fCurrent[size_t(i)] : nullptr;
}

// A null action inserts a separator. Positions outside the range are clamped to the start or the
// end, and hidden entries before the position stay in front of the new one.
void TToolbarMapping::Insert(int position, QAction* action) {
  int i = std::clamp(AdjustIndex(position), 0, int(fCurrent.size()));
  fCurrent.insert(fCurrent.begin() + i, action);
}

void TToolbarMapping::Delete(int position) {
  int i = AdjustIndex(position);
  if (i >= 0 && i < int(fCurrent.size())) fCurrent.erase(fCurrent.begin() + i);
}

// A new mapping that is edited stays msInsert, and one marked for deletion stays msDelete when an
// update follows, so ApplyChanges sees a single net operation.
void TToolbarMapping::SetStatus(TMappingStatus status) {
  if (status == fStatus) return;
  switch (status) {
  case msUpdate:
    if (fStatus == msNormal) fStatus = msUpdate;
    break;
  case msDelete:
    // A toolbar that was never applied has nothing live to delete, so its mapping is simply
    // removed. Callers must not use the mapping after requesting msDelete on an inserted one.
    if (fStatus == msInsert && fCollection) {
      fCollection->Remove(this); // this is freed
      return;
    }
    fStatus = msDelete;
    break;
  default:
    fStatus = status;
  }
}

IToolbarOwner* TToolbarMapping::ToolbarOwner() const {
  return fCollection ? fCollection->Owner() : nullptr;
}

// A node without items leaves fCurrent as it was, unless its "empty" attribute says that the
// toolbar was emptied on purpose. Without an owner names cannot be resolved, and only separators
// are read.
void TToolbarMapping::Load(const IRef<IXmlNode>& node) {
  if (!node) return;
  IRef<IXmlNodeList> items = node->SelectChildren("item");
  const bool empty = node->GetBoolAttr("empty", false);
  if ((!items || items->Count() == 0) && !empty) return;
  fCurrent.clear();
  if (empty) return;
  IToolbarOwner* owner = ToolbarOwner();
  for (int i = 0; i < items->Count(); ++i) {
    IRef<IXmlElement> item = items->Element(i);
    if (!item) continue;
    if (item->GetBoolAttr("separator", false)) {
      fCurrent.push_back(nullptr);
    } else if (owner) {
      // a name that resolves to nothing is dropped
      QObject* window = dynamic_cast<QObject*>(owner);
      if (QAction* a = owner->FindAction(window, item->GetAttr("name"))) fCurrent.push_back(a);
    }
  }
}

// Actions are stored by object name, which Load passes to the owner's FindAction. Entries hidden
// by the access rules are written too, so they are not lost for a user or market that admits them.
void TToolbarMapping::Save(const IRef<IXmlNode>& node) const {
  if (!node) return;
  for (QAction* a : fCurrent) {
    IRef<IXmlElement> item = node->AppendElement("item");
    if (a)
      item->SetAttr("name", a->objectName().toStdString());
    else
      item->SetBoolAttr("separator", true);
  }
  if (fCurrent.empty()) node->SetBoolAttr("empty", true);
}

// ---- mappings

TToolbarMapping* TToolbarMappings::Add() {
  // Mappings are held by unique_ptr, so the returned pointer stays valid while the list grows,
  // until the mapping itself is removed.
  fItems.push_back(std::make_unique<TToolbarMapping>(this));
  return fItems.back().get();
}

TToolbarMapping* TToolbarMappings::Add(QToolBar* bar) {
  fItems.push_back(std::make_unique<TToolbarMapping>(this, bar));
  return fItems.back().get();
}

// Makes separate mappings that still point to the same QActions. Assigning to itself is skipped,
// since the clear below would destroy the source.
void TToolbarMappings::Assign(const TToolbarMappings& source) {
  if (&source == this) return;
  fItems.clear();
  fOwner = source.fOwner;
  for (const auto& m : source.fItems) {
    TToolbarMapping* d = Add();
    m->AssignTo(*d);
    d->fMarket = m->fMarket;
    d->fDockPos = m->fDockPos;
    d->fDockRow = m->fDockRow;
    d->fDock = m->fDock;
    d->fDocked = m->fDocked;
    d->fDefVisible = m->fDefVisible;
  }
}

// The match is exact, including case, and the first mapping with the name wins.
TToolbarMapping* TToolbarMappings::Find(const std::string& name) const {
  for (const auto& m : fItems)
    if (m->fName == name) return m.get();
  return nullptr;
}

int TToolbarMappings::IndexOf(const TToolbarMapping* mapping) const {
  for (size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i].get() == mapping) return int(i);
  return -1;
}

// Frees the mapping, so pointers to it become invalid. An index out of range is ignored, which
// also lets Remove take a mapping that is not in this list.
void TToolbarMappings::Delete(int index) {
  if (index >= 0 && index < Count()) fItems.erase(fItems.begin() + index);
}

void TToolbarMappings::Remove(TToolbarMapping* mapping) {
  Delete(IndexOf(mapping));
}

// ---- command tree

TActionTree::TActionTree(QAction* action) : fAction(action) {
  if (action) {
    fCaption = StripHotKeyMarker(action->text().toStdString());
    fHint = ActionHint(action);
  }
}

TActionTree* TActionTree::Add(QAction* menuItem) {
  auto node = std::make_unique<TActionTree>();
  if (menuItem) {
    // A submenu's node keeps no action, so it serves as a heading and Find never returns it.
    node->fAction = menuItem->menu() ? nullptr : menuItem;
    node->fCaption = StripHotKeyMarker(menuItem->text().toStdString());
    node->fHint = ActionHint(menuItem);
  }
  node->fOwner = this;
  fItems.push_back(std::move(node));
  return fItems.back().get();
}

TActionTree* TActionTree::Add(QAction* action, const std::string& caption, const std::string& hint) {
  auto node = std::make_unique<TActionTree>();
  node->fAction = action;
  node->fCaption = StripHotKeyMarker(caption);
  node->fHint = hint;
  node->fOwner = this;
  fItems.push_back(std::move(node));
  return fItems.back().get();
}

void TActionTree::Clear() {
  fItems.clear();
  fAction = nullptr;
}

// Builds the path from the tree's top: hint "Open a file" below the caption "File" gives
// "File/Open a file". Nodes without a caption, such as an unnamed root, add no slash.
std::string TActionTree::FullHint() const {
  std::string r = fHint.empty() ? fCaption : fHint;
  for (const TActionTree* n = fOwner; n; n = n->fOwner)
    if (!n->fCaption.empty()) r = n->fCaption + "/" + r;
  return r;
}

// Searches depth first and returns the first node. A null action finds nothing, although submenu
// nodes hold null.
const TActionTree* TActionTree::Find(QAction* action) const {
  if (fAction == action && action) return this;
  for (const auto& c : fItems)
    if (const TActionTree* f = c->Find(action)) return f;
  return nullptr;
}

// ---- manager

TToolbarManager::TToolbarManager(QMainWindow* owner) : fOwnerWindow(owner) {
  if (owner) {
    // The window must implement IToolbarOwner as well, otherwise construction throws. A null
    // window is accepted and leaves the mappings without an owner.
    fOwner = dynamic_cast<IToolbarOwner*>(owner);
    if (!fOwner) throw EInvalidCast("Interface not supported");
  }
  fMappings = std::make_unique<TToolbarMappings>(fOwner);
}

TToolbarManager::~TToolbarManager() = default;

QToolBar* TToolbarManager::FindToolbar(const std::string& name) const {
  if (!fOwnerWindow || name.empty()) return nullptr;
  return fOwnerWindow->findChild<QToolBar*>(QString::fromStdString(name), Qt::FindDirectChildrenOnly);
}

// Call it once the bar has its name and actions: the mapping takes both here, and actions added
// later are not part of its defaults. visible is only the state that a reset restores; the bar is
// not shown or hidden now.
void TToolbarManager::Register(QToolBar* bar, bool customizable, bool visible) {
  if (!bar) return;
  TToolbarMapping* m = fMappings->Add(bar);
  m->ReadOnly = !(customizable && IsCustomizableToolbar(bar));
  m->fDefVisible = visible;
  if (IsCustomizableToolbar(bar)) bar->setIconSize(ListSize(GetImageList(fLargeIcons), fLargeIcons));
}

void TToolbarManager::ResetVisible(QToolBar* bar, bool visible) {
  if (!bar) return;
  if (TToolbarMapping* m = fMappings->Find(bar->objectName().toStdString())) m->fDefVisible = visible;
}

// Keeps the name, not the pointer, so the bar may be gone by the time Save drops its entry.
void TToolbarManager::DontSave(QToolBar* bar) {
  if (bar) fSkipList.push_back(bar->objectName().toStdString());
}

bool TToolbarManager::Customize(TVekMarketType market, QToolBar* source) {
  UpdateDefaults();
  TdlgToolbarCustomize dialog(fOwnerWindow, market, source);
  dialog.SetManager(this);
  return dialog.Execute();
}

// Runs backwards because deleting a custom mapping shifts the ones behind it. Custom toolbars are
// destroyed, built-in ones return to their defaults for this market.
void TToolbarManager::ResetToDefault(TVekMarketType market) {
  for (int i = fMappings->Count() - 1; i >= 0; --i) {
    TToolbarMapping* m = fMappings->GetItem(i);
    m->fMarket = market;
    QToolBar* bar = FindToolbar(m->fName);
    if (m->IsCustom) {
      delete bar;
      fMappings->Delete(i);
    } else {
      m->ResetBar(bar);
    }
  }
  SetLargeIcons(false);
}

void TToolbarManager::Load(const IRef<IXmlNode>& node) {
  if (node) {
    IRef<IXmlNodeList> bars = node->SelectChildren("Bar");
    for (int i = 0; bars && i < bars->Count(); ++i) {
      IRef<IXmlElement> e = bars->Element(i);
      if (!e) continue;
      std::string name = e->GetAttr("Name");
      TToolbarMapping* m = fMappings->Find(name);
      bool appended = false;
      if (!m) {
        // An unknown name is accepted only for a custom toolbar; the entry of a built-in toolbar
        // that no longer exists is skipped.
        if (!e->GetBoolAttr("Custom", false)) continue;
        m = fMappings->Add();
        m->fName = name;
        m->fCaption = e->GetAttr("Caption");
        m->IsCustom = true;
        m->Load(e);
        appended = true;
      } else if (m->Customizable()) {
        m->Load(e);
      }
      if (m->Customizable() && (m->IsCustom || m->Modified())) {
        // a new custom toolbar never takes over a toolbar of the window that has no mapping
        QToolBar* bar = appended ? nullptr : FindToolbar(m->fName);
        if (!bar) {
          bar = CreateToolbar(m);
          m->fName = bar->objectName().toStdString(); // the name it was given, never another toolbar's
        }
        m->BuildBar(bar);
      }
    }
    SetLargeIcons(node->GetBoolAttr("Large", false));
  }
  // Follows the creation of custom toolbars, since positions are applied only to bars the window
  // already has. UpdateMappings then takes the restored visibility into the mappings.
  LoadToolbarPositions(node, [this](TXmlToolbarPositions& p) { LoadPositions(fOwnerWindow, p); });
  UpdateMappings();
}

void TToolbarManager::Save(const IRef<IXmlNode>& node) {
  if (!node) return;
  UpdateMappings();
  if (fLargeIcons) node->SetBoolAttr("Large", true);
  for (int i = 0; i < fMappings->Count(); ++i) {
    TToolbarMapping* m = fMappings->GetItem(i);
    // Built-in toolbars with unchanged contents are not written, so they follow the defaults at
    // the next start.
    if (!m->Customizable() || !(m->IsCustom || m->Modified())) continue;
    IRef<IXmlElement> bar = node->SelectChild("Bar", "Name", m->fName);
    if (!bar) {
      bar = node->AppendElement("Bar");
      bar->SetAttr("Name", m->fName);
    }
    if (m->IsCustom) {
      bar->SetBoolAttr("Custom", true);
      bar->SetAttr("Caption", m->fCaption);
    }
    m->Save(bar);
  }
  SaveToolbarPositions(node, [this](TXmlToolbarPositions& p) { SavePositions(fOwnerWindow, p); });
  // Runs after the contents and positions are written, so it also removes what was just stored
  // under these names. The loop takes out duplicates too.
  auto drop = [&node](const std::string& name) {
    while (IRef<IXmlElement> bar = node->SelectChild("Bar", "Name", name)) node->RemoveChild(bar);
  };
  for (const std::string& name : fSkipList) drop(name);
  for (int i = 0; i < fMappings->Count(); ++i)
    if (!fMappings->GetItem(i)->Enabled) drop(fMappings->GetItem(i)->fName);
}

void TToolbarManager::InsertToggle(QToolBar* bar) {
  if (!fToolMenu || !bar) return;
  QAction* toggle = bar->toggleViewAction();
  if (fToolMenu->actions().contains(toggle)) return;
  // The toggles form the group before the menu's first separator, and a new one goes to its end.
  // Without a separator it stays null and insertAction appends.
  QAction* before = nullptr;
  for (QAction* a : fToolMenu->actions())
    if (a->isSeparator()) {
      before = a;
      break;
    }
  fToolMenu->insertAction(before, toggle);
}

// Creates the bar under a free name but leaves the mapping's fName alone; callers must copy the
// object name back or FindToolbar will miss the new bar.
QToolBar* TToolbarManager::CreateToolbar(TToolbarMapping* mapping) {
  if (!mapping || !fOwnerWindow) return nullptr;
  std::string base = ValidIdentifier(mapping->fName) ? mapping->fName : "CustomBar";
  std::string name = base;
  // Checks direct children of any class, not only toolbars. If "CustomBar" is taken, "CustomBar0"
  // is tried, then "CustomBar1", until one is free.
  for (int n = 0; fOwnerWindow->findChild<QObject*>(QString::fromStdString(name), Qt::FindDirectChildrenOnly); ++n)
    name = Format("%s%d", {TVarRec(base), TVarRec(n)});
  auto* bar = new QToolBar(fOwnerWindow);
  bar->setObjectName(QString::fromStdString(name));
  bar->setWindowTitle(QString::fromStdString(mapping->fCaption.empty() ? name : mapping->fCaption));
  bar->setIconSize(ListSize(GetImageList(fLargeIcons), fLargeIcons));
  SetupToolbar(bar);
  Qt::ToolBarArea area = fToolDock ? Qt::ToolBarArea(fToolDock) : Qt::TopToolBarArea;
  fOwnerWindow->addToolBar(area, bar); // the area's last row
  bar->setVisible(mapping->fVisible);
  InsertToggle(bar);
  return bar;
}

// Carries the marked entries of the given mappings over to the live ones; that collection itself
// is not changed, so its statuses remain set.
void TToolbarManager::ApplyChanges(TToolbarMappings& mappings) {
  for (int i = 0; i < mappings.Count(); ++i) {
    TToolbarMapping* w = mappings.GetItem(i);
    switch (w->fStatus) {
    case msInsert: {
      TToolbarMapping* m = fMappings->Add();
      w->AssignTo(*m);
      m->fMarket = w->fMarket;
      QToolBar* bar = CreateToolbar(m);
      m->BuildBar(bar);
      m->LoadFrom(bar); // the generated name
      m->fStatus = msNormal;
      break;
    }
    case msUpdate: {
      TToolbarMapping* m = fMappings->Find(w->fName);
      if (!m) break;
      w->AssignTo(*m);
      QToolBar* bar = FindToolbar(m->fName);
      if (!bar) {
        bar = CreateToolbar(m);
        m->fName = bar->objectName().toStdString();
      }
      m->SaveInto(bar);
      m->fStatus = msNormal;
      break;
    }
    case msDelete:
      if (TToolbarMapping* m = fMappings->Find(w->fName)) {
        // Goes before Remove, which frees the mapping whose name is used here. Deleting the bar
        // destroys its toggle action as well, which takes it out of the menu.
        delete FindToolbar(m->fName);
        fMappings->Remove(m);
      }
      break;
    case msNormal:
      break;
    }
  }
}

// A submenu is always let through here; its items are checked one by one when AddTreeLevel
// descends.
bool TToolbarManager::AccessibleFor(QAction* action, TVekMarketType market) const {
  if (!action || action->menu()) return true;
  return ToolbarActionAccessible(action, market, fOwner ? fOwner->AvailableOrderMethods(market) : 0);
}

// Adds the admitted items to node and descends into submenus. The adding handler can veto an item,
// and with it the whole submenu; the finish handler runs once a level is complete, after its
// sublevels. menu is null at the top level.
void TToolbarManager::AddTreeLevel(TActionTree* node, QAction* menu, const QList<QAction*>& items,
                                   TVekMarketType market) {
  for (QAction* item : items) {
    if (item->isSeparator() || !IsItemActive(item)) continue;
    if (!AccessibleFor(item, market)) continue;
    bool allow = true;
    if (fOnTreeItemAdding) fOnTreeItemAdding(node, menu, item, allow);
    if (!allow) continue;
    TActionTree* child = node->Add(item);
    if (item->menu()) AddTreeLevel(child, item, item->menu()->actions(), market);
  }
  if (fOnTreeItemFinish) fOnTreeItemFinish(node, menu);
}

void TToolbarManager::BuildActionTree(TVekMarketType market) {
  fItemTree.Clear();
  if (!fMainMenu) return;
  AddTreeLevel(&fItemTree, nullptr, fMainMenu->actions(), market);
}

void TToolbarManager::SetLargeIcons(bool large) {
  if (large != fLargeIcons) {
    // Both sizes are taken before fLargeIcons changes, because the old size tells which bars still
    // follow the common setting.
    const QSize from = ListSize(GetImageList(fLargeIcons), fLargeIcons), to = ListSize(GetImageList(large), large);
    for (int i = 0; i < fMappings->Count(); ++i) {
      QToolBar* bar = FindToolbar(fMappings->GetItem(i)->fName);
      // a toolbar whose size other code chose keeps it
      if (bar && IsCustomizableToolbar(bar) && bar->iconSize() == from) bar->setIconSize(to);
    }
    fLargeIcons = large;
  }
  // Runs even when the size stays the same, so Load and ResetToDefault also leave the toggles
  // sorted.
  SortToolMenu();
}

// Sorts only the actions before the first separator, by caption without hot key markers. They are
// removed first, so the front action left is that separator; in a menu without one everything is
// sorted and insertion at null appends.
void TToolbarManager::SortToolMenu() {
  if (!fToolMenu) return;
  QList<QAction*> toggles;
  for (QAction* a : fToolMenu->actions()) {
    if (a->isSeparator()) break;
    toggles.push_back(a);
  }
  for (QAction* a : toggles) fToolMenu->removeAction(a);
  std::stable_sort(toggles.begin(), toggles.end(), [](QAction* a, QAction* b) {
    return AnsiCompareText(StripHotKeyMarker(a->text().toStdString()), StripHotKeyMarker(b->text().toStdString())) < 0;
  });
  QAction* first = fToolMenu->actions().isEmpty() ? nullptr : fToolMenu->actions().front();
  for (QAction* a : toggles) fToolMenu->insertAction(first, a);
}

// Takes caption, visibility and enabled state from the live bars, since the user can hide a bar
// without going through its mapping. Mappings with no bar keep their values.
void TToolbarManager::UpdateMappings() {
  for (int i = 0; i < fMappings->Count(); ++i) {
    TToolbarMapping* m = fMappings->GetItem(i);
    if (QToolBar* bar = FindToolbar(m->fName)) {
      m->LoadFrom(bar);
      SetupToolbar(bar);
    }
  }
}

void TToolbarManager::SetupToolbar(QToolBar*) {
  // borders come from the style sheet here; nothing to switch per toolbar
}
