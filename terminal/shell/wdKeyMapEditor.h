#pragma once
// TfrKeyMapEditor: the "Hot Keys" page of the options dialog. It shows one top-level menu at a time as a
// tree of commands with their hot keys, takes a new hot key through TShortCutEditHook and marks hot keys
// that are reserved (red) or taken by another command (green). It edits a working map of its own; Save
// gives it to the actions and the manager.
//
// Use: construct with the main window's key map manager, Load() when the page is shown, Save() after OK
// (true when the actions got new hot keys); OnChange fires whenever Modified() may have changed.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QColor>
#include <QPointer>

#include "base/KeyMaps.h"
#include "base/wdBaseFrame.h"
#include "grid/action/VekShortCut.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TKeyMapManager;
class TShortCutEditHook;

class TfrKeyMapEditor : public TfrBase {
public:
  explicit TfrKeyMapEditor(TKeyMapManager* manager = nullptr, QWidget* parent = nullptr);
  ~TfrKeyMapEditor() override;

  // ---- what the options dialog calls
  // The manager's defaults and main menu; the working map is taken from the menu anew.
  void Load();
  // When modified: the working map goes to the actions and the manager reloads from the menu; true then.
  bool Save();
  bool Modified() const { return fModified; }
  std::function<void(TfrKeyMapEditor* sender)> OnChange;

  // ---- the parts
  static void RegisterReservedShortCut(TShortCut sc, const std::string& text);
  static bool ValidateReservedShortCut(TShortCut sc, std::string& text);
  // The map "Reset All Hot Keys" goes back to (not owned; null disables the button).
  void SetDefaults(const TKeyMap* defaults);
  // A new menu is prepared, a null one dismisses; the menu going away dismisses too.
  void SetMainMenu(QWidget* menu);
  QWidget* MainMenu() const { return fMainMenu; }
  void Prepare();
  void Dismiss();
  // The colour of sc as the hot key of key; with show, the status label explains it.
  QColor ValidateShortCut(const TKey* key, TShortCut sc, bool show);
  void BindTarget(QAction* action, TKey* key);
  // The working map applied to the actions; not modified afterwards.
  void ApplyMap();
  TKeyMap& KeyMap() { return fKeyMap; }
  TShortCutEditHook* EditHook() const { return fEditHook; }
  QAction* BoundAction() const { return fAction; }
  TKey* BoundKey() const { return fTarget; }

  void AssignClick();
  void ClearClick();
  void ResetAllClick();
  void cbCommandsChange();
  void ShortCutChange();

  // The colours of the marks ($00BBGGRR: $0000FF, $00FF00, $008000).
  static QColor ReservedColor() { return QColor(255, 0, 0); }
  static QColor ConflictColor() { return QColor(0, 255, 0); }
  static QColor ConflictTextColor() { return QColor(0, 128, 0); }
  static constexpr int HotKeyColumnWidth = 84;

  QComboBox* cbCommands = nullptr;
  QTreeWidget* vtCommands = nullptr;
  QLabel* lbHotKey = nullptr;
  QLineEdit* edCombination = nullptr;
  QPushButton* Assign = nullptr;
  QPushButton* Clear = nullptr;
  QLabel* Description = nullptr;
  QPushButton* ResetAll = nullptr;

  // A tree node's command: its menu item, its action (when it carries one) and the hot key's colour.
  struct TMenuItemNodeData {
    QPointer<QAction> Item, Action;
    QColor Color;
  };
  const TMenuItemNodeData* NodeData(QTreeWidgetItem* node) const;
  // The node of a command by action name, or null.
  QTreeWidgetItem* FindNode(const std::string& actionName) const;

private:
  void AddNodes(QTreeWidgetItem* parent, QAction* item);
  void InitNode(QTreeWidgetItem* node);
  void InitAllNodes();
  void NodeFocused(QTreeWidgetItem* node);
  void Unbind();
  void SetModified(bool value);
  QColor NormalColor() const;

  TKeyMapManager* fManager = nullptr;
  QPointer<QAction> fAction;
  TKey* fTarget = nullptr;
  TShortCutEditHook* fEditHook = nullptr;
  TKeyMap fKeyMap;
  const TKeyMap* fDefaults = nullptr;
  QPointer<QWidget> fMainMenu;
  QMetaObject::Connection fMenuGone;
  bool fModified = false;
  std::string fShortCutConflict, fShortCutReserved, fShortCutInvalid;
  std::vector<std::pair<QTreeWidgetItem*, TMenuItemNodeData>> fNodes;
};
