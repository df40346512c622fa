#pragma once
// The user toolbars: one mapping per toolbar of the main window (its built-in, default and current
// entries), the "Bars" element of a desktop layout, toolbars created at run time, and the tree of commands
// the customise dialog offers. An entry is an action or a separator (null).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>

#include "grid/action/VekMarketType.h"
#include "platform/xml/zrXML.h"

class QAction;
class QMainWindow;
class QMenu;
class QObject;
class QToolBar;
class QWidget;
class TImageList;

enum TMappingStatus { msNormal, msInsert, msUpdate, msDelete };

// What the manager needs of the main window.
class IToolbarOwner {
public:
  // The order methods usable on a market (a 64-bit set).
  virtual uint64_t AvailableOrderMethods(TVekMarketType market) = 0;
  // The action of that component name, or null.
  virtual QAction* FindAction(QObject* owner, const std::string& name) = 0;

protected:
  virtual ~IToolbarOwner() = default;
};

// The caption without its hot-key marker ("&&" stays one "&").
std::string StripHotKeyMarker(const std::string& caption);
// Whether the toolbar's items may be rebuilt: a tool window (a toolbar holding widgets) may not.
bool IsCustomizableToolbar(QToolBar* bar);

using TToolbarEntries = std::vector<QAction*>;

class TToolbarMappings;

class TToolbarMapping {
public:
  explicit TToolbarMapping(TToolbarMappings* collection);
  TToolbarMapping(TToolbarMappings* collection, QToolBar* bar);

  std::string fCaption;
  TVekMarketType fMarket = mktAnything;
  std::string fName;
  TMappingStatus fStatus = msNormal;
  bool fVisible = true;
  TToolbarEntries fBuiltin, fDefault, fCurrent;
  int fDockPos = 0, fDockRow = 0;
  int fDock = 0; // the Qt::ToolBarArea the registered toolbar sat in
  bool fDocked = true;
  bool fDefVisible = true;
  bool IsCustom = false;
  bool Enabled = true;
  bool ReadOnly = false;

  TToolbarMappings* Collection() const { return fCollection; }
  bool Customizable() const { return Enabled && !ReadOnly; }
  // Copies caption, name, status, visibility, the lists, IsCustom, Enabled and ReadOnly.
  void AssignTo(TToolbarMapping& dest) const;

  void LoadFrom(QToolBar* bar);
  void SaveInto(QToolBar* bar);
  // Rebuilds the toolbar's items from the current entries; false when it did nothing.
  bool BuildBar(QToolBar* bar);
  // Defaults from the built-in entries the access rules admit, without leading, doubled and trailing
  // separators; with a toolbar it goes back to its default visibility and dock place.
  void ResetBar(QToolBar* bar);
  bool Modified() const;

  // Positions count the admitted entries only (Count and AdjustIndex follow one rule).
  bool EntryVisible(QAction* entry) const;
  int Count() const;
  int AdjustIndex(int position) const;
  QAction* GetAction(int position) const;
  void Insert(int position, QAction* action);
  void Delete(int position);
  // msUpdate only from msNormal; msDelete frees an inserted mapping at once (it leaves its collection).
  void SetStatus(TMappingStatus status);
  IToolbarOwner* ToolbarOwner() const;

  void Load(const IRef<IXmlNode>& node);
  void Save(const IRef<IXmlNode>& node) const;

private:
  TToolbarMappings* fCollection;
};

class TToolbarMappings {
public:
  explicit TToolbarMappings(IToolbarOwner* owner = nullptr) : fOwner(owner) {}
  TToolbarMapping* Add();
  TToolbarMapping* Add(QToolBar* bar);
  // Copies the items (the whole mapping, market and dock data too) and the owner.
  void Assign(const TToolbarMappings& source);
  TToolbarMapping* Find(const std::string& name) const;
  TToolbarMapping* GetItem(int index) const { return fItems[size_t(index)].get(); }
  int Count() const { return int(fItems.size()); }
  int IndexOf(const TToolbarMapping* mapping) const;
  void Delete(int index);
  void Remove(TToolbarMapping* mapping);
  IToolbarOwner* Owner() const { return fOwner; }

private:
  IToolbarOwner* fOwner;
  std::vector<std::unique_ptr<TToolbarMapping>> fItems;
};

// A node of the command tree: a menu item's action and caption, its children in menu order.
class TActionTree {
public:
  TActionTree() = default;
  explicit TActionTree(QAction* action);
  TActionTree* Add(QAction* menuItem);
  TActionTree* Add(QAction* action, const std::string& caption, const std::string& hint);
  void Clear();
  int Count() const { return int(fItems.size()); }
  TActionTree* GetItems(int index) const { return fItems[size_t(index)].get(); }
  // The hint (or the caption when it has none) after the captions of the ancestors that have one, "/" between.
  std::string FullHint() const;
  // Depth first, this node included; null when the action is not in the tree.
  const TActionTree* Find(QAction* action) const;

  QAction* fAction = nullptr;
  std::string fCaption;
  std::vector<std::unique_ptr<TActionTree>> fItems;
  std::string fHint;
  TActionTree* fOwner = nullptr;
};

class TToolbarManager {
public:
  using TActionTreeAddEvent = std::function<void(TActionTree* tree, QAction* menu, QAction* item, bool& allowAdd)>;
  using TActionTreeEndEvent = std::function<void(TActionTree* tree, QAction* menu)>;

  // The owner must implement IToolbarOwner (EInvalidCast otherwise); without one the mappings have none.
  explicit TToolbarManager(QMainWindow* owner);
  ~TToolbarManager();

  QMainWindow* Owner() const { return fOwnerWindow; }
  TToolbarMappings& Mappings() { return *fMappings; }
  TActionTree& ItemTree() { return fItemTree; }
  bool LargeIcons() const { return fLargeIcons; }

  QWidget* fMainMenu = nullptr; // the menu bar the command tree is built from
  QMenu* fToolMenu = nullptr;   // the toolbar popup: toggles up to its first separator
  int fToolDock = 4;            // the area new toolbars go to (Qt::TopToolBarArea)
  TActionTreeAddEvent fOnTreeItemAdding;
  TActionTreeEndEvent fOnTreeItemFinish;

  void Register(QToolBar* bar, bool customizable, bool visible);
  void ResetVisible(QToolBar* bar, bool visible);
  void DontSave(QToolBar* bar);
  // Opens the customise dialog on the source toolbar's mapping; true when it was closed with OK.
  bool Customize(TVekMarketType market, QToolBar* source);
  void ResetToDefault(TVekMarketType market);
  void Load(const IRef<IXmlNode>& node);
  void Save(const IRef<IXmlNode>& node);
  void ApplyChanges(TToolbarMappings& mappings);
  QToolBar* CreateToolbar(TToolbarMapping* mapping);
  void BuildActionTree(TVekMarketType market);
  void SetLargeIcons(bool large);
  void SortToolMenu();
  void UpdateMappings();
  void UpdateDefaults() { UpdateMappings(); }
  void SetupToolbar(QToolBar* bar);
  TImageList* GetImageList(bool large) const { return fImageLists[large ? 1 : 0]; }
  void SetImageList(bool large, TImageList* list) { fImageLists[large ? 1 : 0] = list; }
  // The toolbar of that component name owned by the main window, or null.
  QToolBar* FindToolbar(const std::string& name) const;
  // Puts a toolbar's visibility toggle before the popup's first separator (at its end without one).
  void InsertToggle(QToolBar* bar);

private:
  void AddTreeLevel(TActionTree* node, QAction* menu, const QList<QAction*>& items, TVekMarketType market);
  bool AccessibleFor(QAction* action, TVekMarketType market) const;
  QMainWindow* fOwnerWindow;
  IToolbarOwner* fOwner = nullptr;
  std::unique_ptr<TToolbarMappings> fMappings;
  std::vector<std::string> fSkipList;
  TActionTree fItemTree;
  TImageList* fImageLists[2] = {nullptr, nullptr};
  bool fLargeIcons = false;
};

// Whether the access rules admit an action for a market and order methods (a separator always).
bool ToolbarActionAccessible(QAction* action, TVekMarketType market, uint64_t orderMethods);
