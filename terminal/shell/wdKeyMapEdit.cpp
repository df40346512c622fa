/*
 * Moves hot keys between the menu's actions, key maps and the profile's XML. A walk over the menu
 * fills a map with a key per command; ApplyKeyMap goes the other way and finds each action by its
 * object name. The manager holds the defaults and the current map, and fCustomized decides whether
 * Save writes items. The menu has to be set before Load: without it the loaded keys reach no
 * action, and setting a new menu later resets the current map to the defaults. The reserved hot
 * keys are a separate list shared by the whole process.
 */
#include "terminal/shell/wdKeyMapEdit.h"

#include <utility>
#include <vector>

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

#include "base/wdScreen.h"
#include "grid/action/VekActionBase.h"
#include "platform/rtl/SysUtils.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/wdConsts.h"
#include "terminal/foundation/wdLogging.h"

namespace {

struct TReserved {
  TShortCut ShortCut;
  std::string Text;
};

std::vector<TReserved>& Reserved() {
  static std::vector<TReserved> list;
  return list;
}

bool IsDataModule(QObject* o) {
  for (int i = 0; i < Screen().DataModuleCount(); ++i)
    if (Screen().DataModules(i) == o) return true;
  return false;
}

// The menu's owner: the window it lies on.
QObject* MenuOwner(QWidget* menu) { return menu ? menu->window() : nullptr; }

// Only direct children are searched. Several may share the name, so the first one that counts as a
// command is returned.
QAction* ContainedChild(QObject* owner, const QString& name) {
  if (!owner) return nullptr;
  for (QAction* a : owner->findChildren<QAction*>(name, Qt::FindDirectChildrenOnly))
    if (IsContainedAction(a)) return a;
  return nullptr;
}

// A submenu gets no key of its own; its caption extends the path instead. "Save" in the submenu
// "Export" of "File" is captioned "File / Export / Save".
void TakeItems(TKeys& keys, const QList<QAction*>& items, const std::string& path) {
  for (QAction* item : items) {
    if (!item || item->isSeparator()) continue;
    const std::string caption = StripHotKeyMarker(item);
    if (QMenu* sub = item->menu()) {
      TakeItems(keys, sub->actions(), path.empty() ? caption : Format("%s / %s", {path, caption}));
      continue;
    }
    if (!IsContainedAction(item)) continue;
    TKey* key = keys.Need(item->objectName().toStdString());
    key->SetShortCut(ActionShortCut(item));
    auto* custom = dynamic_cast<TVekCustomAction*>(item);
    key->SetVisible(custom ? custom->Visible() : item->isVisible());
    key->SetCaption(path.empty() ? caption : Format("%s / %s", {path, caption}));
  }
}

// Only the first chord of a sequence is kept, so "Ctrl+K, Ctrl+S" becomes Ctrl+K. A key without a
// virtual key code gives 0, which means no hot key, and modifiers other than Shift, Ctrl and Alt
// are dropped.
TShortCut KeySequenceToShortCut(const QKeySequence& seq) {
  if (seq.isEmpty()) return 0;
  const QKeyCombination c = seq[0];
  const Qt::KeyboardModifiers m = c.keyboardModifiers();
  const uint16_t key = QtKeyToVirtualKey(int(c.key()), m & Qt::KeypadModifier);
  if (!key) return 0;
  TShortCut r = key;
  if (m & Qt::ShiftModifier) r |= scShift;
  if (m & Qt::ControlModifier) r |= scCtrl;
  if (m & Qt::AltModifier) r |= scAlt;
  return r;
}

} // namespace

std::string ShortCutToTextEx(TShortCut sc) {
  if (IsShortCutValid(sc)) return ShortCutToText(sc);
  std::string r;
  if (sc & scShift) r += "Shift+";
  if (sc & scCtrl) r += "Ctrl+";
  if (sc & scAlt) r += "Alt+";
  return r;
}

// The object name is required because maps and actions are matched by it. A TVekCustomAction
// counts whatever its parent is; a plain QAction must belong to a top-level widget or a data
// module.
bool IsContainedAction(QAction* item) {
  if (!item || item->isSeparator() || item->menu() || item->objectName().isEmpty()) return false;
  if (dynamic_cast<TVekCustomAction*>(item)) return true;
  QObject* parent = item->parent();
  if (auto* w = qobject_cast<QWidget*>(parent)) return w->isWindow();
  return parent && IsDataModule(parent);
}

TShortCut ActionShortCut(QAction* action) {
  if (!action) return 0;
  if (auto* custom = dynamic_cast<TVekCustomAction*>(action)) return custom->ShortCut();
  return KeySequenceToShortCut(action->shortcut());
}

void SetActionShortCut(QAction* action, TShortCut sc) {
  if (!action) return;
  if (auto* custom = dynamic_cast<TVekCustomAction*>(action)) {
    custom->SetShortCut(sc);
    return;
  }
  // The first entry is the primary one. Setting F6 on an action with F5 and Ctrl+R gives F6 and
  // Ctrl+R; an empty shortcut removes the first entry.
  QList<QKeySequence> keys = action->shortcuts();
  const QKeySequence first = ShortCutToKeySequence(sc);
  if (keys.isEmpty()) {
    if (!first.isEmpty()) keys.append(first);
  } else if (first.isEmpty()) {
    keys.removeFirst();
  } else {
    keys[0] = first;
  }
  action->setShortcuts(keys);
}

std::string StripHotKeyMarker(const QAction* item) {
  if (!item) return {};
  QString text;
  if (auto* custom = dynamic_cast<const TVekCustomAction*>(item))
    text = QString::fromStdString(custom->Caption());
  else
    text = item->text();
  if (int tab = text.indexOf('\t'); tab >= 0) text.truncate(tab);
  QString r;
  for (int i = 0; i < text.size(); ++i) {
    // A marker is dropped and the character after it kept, while a doubled one yields a single
    // "&": "Save && &Close" becomes "Save & Close". A lone "&" at the end vanishes.
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') r += '&';
      ++i;
      if (i < text.size() && text[i] != '&') r += text[i];
      continue;
    }
    r += text[i];
  }
  return r.toStdString();
}

void TakeKeyMapFromMenu(TKeyMap& map, QWidget* menu) {
  TKeys& keys = map.Keys();
  // Cleared even without a menu, so a null menu leaves an empty map.
  keys.Clear();
  if (menu) TakeItems(keys, menu->actions(), std::string());
}

QAction* FindKeyMapAction(QWidget* menu, const std::string& name) {
  if (!menu || name.empty()) return nullptr;
  const QString n = QString::fromStdString(name);
  if (QAction* a = ContainedChild(MenuOwner(menu), n)) return a;
  for (int i = 0; i < Screen().DataModuleCount(); ++i)
    if (QAction* a = ContainedChild(Screen().DataModules(i), n)) return a;
  return nullptr;
}

void ApplyKeyMap(const TKeyMap& map, QWidget* menu) {
  const TKeys& keys = map.Keys();
  for (int i = 0; i < keys.Count(); ++i) {
    TKey* key = keys.Items(i);
    // An invisible key leaves its action's hot key as it is.
    if (!key->Visible()) continue;
    if (QAction* a = FindKeyMapAction(menu, key->Name())) SetActionShortCut(a, key->ShortCut());
  }
}

void RegisterReservedShortCut(TShortCut sc, const std::string& text) {
  for (const TReserved& r : Reserved())
    if (r.ShortCut == sc) return;
  Reserved().push_back({sc, text});
  Logger().Send(LOG_LEVEL_INFO, "RegisterReservedShortCut: " + ShortCutToText(sc));
}

bool ValidateReservedShortCut(TShortCut sc, std::string& text) {
  for (const TReserved& r : Reserved())
    if (r.ShortCut == sc) {
      text = r.Text;
      return false;
    }
  text.clear();
  return true;
}

void ClearReservedShortCuts() { Reserved().clear(); }

// Reservations are compared as whole values, modifiers included, so each combination needs its own
// entry. The characters '0' to '9' and 'W' equal their virtual key codes.
void RegisterMainWindowReservedShortCuts() {
  const std::string sheets = Translator().Translate("Consts", "SheetsResShortcut", "Hot key already used for sheet switching");
  for (uint16_t key : {0x25, 0x27, 0x24, 0x23}) // Left, Right, Home, End
    RegisterReservedShortCut(ShortCut(key, scAlt), sheets);
  for (uint16_t key = '0'; key <= '9'; ++key) RegisterReservedShortCut(ShortCut(key, scAlt), sheets);
  RegisterReservedShortCut(ShortCut('W', scCtrl), TranslateConst("ReservedCtrlW"));
}

// ---- manager

TKeyMapManager::TKeyMapManager(QObject* owner)
    : QObject(owner), fDefaultMap(std::make_unique<TKeyMap>()), fCurrentMap(std::make_unique<TKeyMap>()) {
  setObjectName("KeyMapManager");
}

TKeyMapManager::~TKeyMapManager() = default;

void TKeyMapManager::SetMainMenu(QWidget* menu) {
  // Setting the same menu again does nothing; after its contents change, TakeDefaults has to be
  // called.
  if (fMainMenu == menu) return;
  fMainMenu = menu;
  TakeDefaults();
}

// Reads the hot keys the actions have at this moment, so it belongs before a profile is applied.
// The current map is overwritten too, and whatever Load put there is lost.
void TKeyMapManager::TakeDefaults() {
  TakeKeyMapFromMenu(*fDefaultMap, fMainMenu);
  ResetToDefault();
}

void TKeyMapManager::ResetToDefault() {
  fDefaultMap->AssignTo(*fCurrentMap);
  fCustomized = false;
}

void TKeyMapManager::ReloadFromMenu() {
  TakeKeyMapFromMenu(*fCurrentMap, fMainMenu);
  // Set without comparing with the defaults, so the next Save writes the items in any case.
  fCustomized = true;
}

// Builds the current map first and touches the actions only at the end. A null node or one without
// items leaves the defaults in the map and fCustomized false.
void TKeyMapManager::Load(const IRef<IXmlNode>& node) {
  ResetToDefault();
  IRef<IXmlNodeList> items = node ? node->SelectChildren("item") : nullptr;
  if (items && items->Count() > 0) {
    fCustomized = true;
    TKeys& keys = fCurrentMap->Keys();
    keys.Clear();
    for (int i = 0; i < items->Count(); ++i) {
      IRef<IXmlElement> item = items->Element(i);
      if (!item) continue;
      keys.Add(item->GetAttr("name"))->SetShortCut(TextToShortCut(item->GetAttr("keys")));
    }
  }
  if (!fMainMenu) return;
  // the defaults first, so that actions missing from the stored items lose what an earlier profile gave them
  if (fCustomized) ApplyKeyMap(*fDefaultMap, fMainMenu);
  ApplyKeyMap(*fCurrentMap, fMainMenu);
}

void TKeyMapManager::Save(const IRef<IXmlNode>& node) const {
  if (!node) return;
  // The old items go before fCustomized is tested, so returning to the defaults leaves an empty
  // element, which Load reads as the defaults.
  node->RemoveChildren();
  if (!fCustomized) return;
  const TKeys& keys = fCurrentMap->Keys();
  for (int i = 0; i < keys.Count(); ++i) {
    TKey* key = keys.Items(i);
    const std::string text = ShortCutToText(key->ShortCut());
    // a key without a name in the texts would read back as none
    if (!key->Visible() || !IsShortCutValid(key->ShortCut()) || text.empty()) continue;
    IRef<IXmlElement> item = node->AppendElement("item");
    item->SetAttr("name", key->Name());
    item->SetAttr("keys", text);
  }
}
