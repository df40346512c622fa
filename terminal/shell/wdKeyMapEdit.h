#pragma once
// The user's hot keys: the key map manager (the defaults taken from the main menu, the current map, the
// profile's "KeyMap" element, applying a map to the actions), the process-wide list of reserved hot keys
// and the shortcut texts of the editor.
#include <memory>
#include <string>

#include <QObject>
#include <QPointer>

#include "base/KeyMaps.h"
#include "grid/action/VekShortCut.h"
#include "platform/xml/zrXML.h"

class QAction;
class QWidget;

constexpr TShortCut scModifiers = scShift | scCtrl | scAlt;

inline bool IsShortCutEmpty(TShortCut sc) { return sc == 0; }
// A key, not only modifiers.
inline bool IsShortCutValid(TShortCut sc) { return (sc & ~scModifiers) != 0; }
// The shortcut text ("Shift+Ctrl+F5"); a modifier-only value names its modifiers ("Shift+Ctrl+").
std::string ShortCutToTextEx(TShortCut sc);

// Menu items as the key map sees them: a command is a leaf that is no separator and belongs to a form or
// a data module (toolbars' toggles and other widgets' own items are not commands).
bool IsContainedAction(QAction* item);
// An action's primary shortcut: our action class's own, else the first of a plain QAction's.
TShortCut ActionShortCut(QAction* action);
// Sets the primary shortcut (a plain QAction keeps its secondary ones).
void SetActionShortCut(QAction* action, TShortCut sc);
// An item's caption without its hot-key marker ("&Save" -> "Save", "&&" -> "&") and shortcut text.
std::string StripHotKeyMarker(const QAction* item);
// The map's keys taken from a menu: one key per command, "%s / %s" captions along the submenu path.
void TakeKeyMapFromMenu(TKeyMap& map, QWidget* menu);
// The action of that name among the menu owner's components, then among the application's data modules.
QAction* FindKeyMapAction(QWidget* menu, const std::string& name);
// Every visible key's shortcut given to the action of its name.
void ApplyKeyMap(const TKeyMap& map, QWidget* menu);

// Reserved hot keys: the first text registered for a shortcut wins.
void RegisterReservedShortCut(TShortCut sc, const std::string& text);
// False and the text of the reservation when sc is reserved; true and an empty text otherwise.
bool ValidateReservedShortCut(TShortCut sc, std::string& text);
// Forgets every reservation (tests).
void ClearReservedShortCuts();
// The main window's reservations: Alt+Left, Alt+Right, Alt+Home, Alt+End and Alt+0 to Alt+9 switch
// sheets, Ctrl+W adjusts column widths.
void RegisterMainWindowReservedShortCuts();

class TKeyMapManager : public QObject {
public:
  explicit TKeyMapManager(QObject* owner = nullptr);
  ~TKeyMapManager() override;

  // A new menu takes the default map from it and resets the current map to it.
  void SetMainMenu(QWidget* menu);
  QWidget* MainMenu() const { return fMainMenu; }
  // Takes the defaults from the menu again (after a window added its own menus) and resets.
  void TakeDefaults();
  void ResetToDefault();
  // After the options dialog gave the actions new hot keys: the current map is what the menu holds.
  void ReloadFromMenu();
  // "KeyMap": its items replace the defaults; null or no items apply the defaults.
  void Load(const IRef<IXmlNode>& node);
  // Replaces the node's children; items only when customised, for visible keys with a valid hot key.
  void Save(const IRef<IXmlNode>& node) const;

  const TKeyMap& DefaultMap() const { return *fDefaultMap; }
  const TKeyMap& CurrentMap() const { return *fCurrentMap; }
  bool Customized() const { return fCustomized; }

private:
  std::unique_ptr<TKeyMap> fDefaultMap, fCurrentMap;
  bool fCustomized = false;
  QPointer<QWidget> fMainMenu;
};
