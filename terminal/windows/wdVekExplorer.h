#pragma once
// The store explorer: the in-memory stores of the process with their tables, columns, views and string
// dictionaries and sizes, the content of any table or view, and a live list of every view with its
// timing and the window that shows it. One at a time.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "terminal/shell/wdBaseChildFrame.h"

class QAction;
class QTabWidget;
class QTimer;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class TMDIFrame;
class TVekStore;
class TVekTable;
class TVekView;
class TVekGridModel;

class TfrVekExplorer : public TfrBaseChild {
public:
  // The structure tree's node kinds.
  enum TNodeKind { nkStore, nkTables, nkDictionaries, nkTable, nkColumns, nkViews, nkView };
  static constexpr int ViewsInterval = 2000; // ms

  explicit TfrVekExplorer(QWidget* Owner);
  ~TfrVekExplorer() override;
  static const TChildClass& Class();
  const TChildClass& ClassType() const override { return Class(); }
  static TfrVekExplorer* Singleton();

  // Adds the store's node once (the stores sorted by name), focuses it and refreshes the views list.
  void Explore(TVekStore* Store);
  QTreeWidgetItem* FindStore(TVekStore* Store) const;
  const std::vector<TVekStore*>& ExploredStores() const { return fExplored; }

  void ShowTables(TVekStore* Store);
  void ShowDictionaries(TVekStore* Store);
  // Mode 0: the table's columns, 1: its views.
  void ShowContents(TVekTable* Table, int Mode);
  void ShowContents(TVekTable* Table);
  void ShowContents(TVekView* View);
  void HideContents();
  void ShowViewsInfo();
  // F5: the focused node's store or section built again, its content shown again.
  void Refresh();

  // The content grid's source and cell texts (hidden columns included; Null as "{null}").
  TVekView* ContentView() const;
  int ContentRows() const;
  std::string ContentText(int Row, const std::string& Column) const;
  // The views list (ordered by update time, newest first).
  TVekTable* ViewsInfo() const { return fViewsInfo.get(); }
  TVekView* ViewsInfoView() const { return fViewsView; }
  std::string ViewsText(int Row, const std::string& Column) const;
  // The frame of a views-list row (null when none or gone); a double click brings it forward.
  TMDIFrame* ViewsFrame(int Row) const;
  void ViewsDoubleClick(int Row);

  // The caption panel shows the main window's image 2.
  void SetFrame(TMDIFrame* Frame) override;

  // The desktop's frames (the desktop manager's by default; tests give their own).
  std::function<std::vector<TMDIFrame*>()> DesktopFrames;

  QTabWidget* Pages = nullptr;
  QTreeWidget* tvStructure = nullptr;
  QTreeView* grContent = nullptr;
  QTreeView* grViews = nullptr;
  QAction* acRefresh = nullptr;

protected:
  void DoLoadLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) override;
  void DoSaveLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) override;
  void keyPressEvent(QKeyEvent* Event) override;

private:
  void NodeFocused(QTreeWidgetItem* Node);
  void FillStore(QTreeWidgetItem* Node, TVekStore* Store);
  void FillTables(QTreeWidgetItem* Node, TVekStore* Store);
  void SortStores();
  // A new "Info" table of those columns (name, type, length) shown in the grid.
  TVekTable* NewInfo(const std::vector<std::tuple<const char*, int, int>>& Columns);
  void ShowView(TVekView* View);
  bool Alive(TVekStore* Store) const;
  bool Valid(QTreeWidgetItem* Node) const;
  std::vector<TVekStore*> fExplored; // not owned; checked against the store list before use
  std::unique_ptr<TVekTable> fInfo;
  std::unique_ptr<TVekTable> fViewsInfo;
  TVekView* fViewsView = nullptr;
  TVekGridModel* fContentModel = nullptr;
  TVekGridModel* fViewsModel = nullptr;
  QTimer* fViewsTimer = nullptr;
};
