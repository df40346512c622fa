/*
 * Treats the top-level rows of a QTreeView as a flat list and selects, finds or removes them by
 * row number. SelectedRows supplies the sorted numbers on which the search and removal functions
 * rely.
 */
#include "base/wdTreeUtils.h"

#include <QItemSelectionModel>
#include <QTreeView>
#include <algorithm>
#include <vector>

namespace {

int RowCount(QTreeView* tree) { return tree && tree->model() ? tree->model()->rowCount(tree->rootIndex()) : 0; }

QModelIndex Row(QTreeView* tree, int row) { return tree->model()->index(row, 0, tree->rootIndex()); }

std::vector<int> SelectedRows(QTreeView* tree) {
  std::vector<int> rows;
  if (!tree || !tree->selectionModel()) return rows;
  // The selection model gives one index per selected cell, so a row of three columns comes three
  // times; sorting and unique reduce it to one, and child rows are left out.
  for (const QModelIndex& i : tree->selectionModel()->selectedIndexes())
    if (i.parent() == tree->rootIndex()) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

} // namespace

int NodeByIndex(QTreeView* tree, int index) {
  return index >= 0 && index < RowCount(tree) ? index : -1;
}

int FirstSelected(QTreeView* tree) {
  auto rows = SelectedRows(tree);
  return rows.empty() ? -1 : rows.front();
}

int FinalSelected(QTreeView* tree) {
  auto rows = SelectedRows(tree);
  return rows.empty() ? RowCount(tree) : rows.back();
}

void ClearSelectionAndFocus(QTreeView* tree) {
  if (RowCount(tree) == 0) return;
  auto rows = SelectedRows(tree);
  int place = rows.empty() ? RowCount(tree) : rows.front();
  // Last first, so the rows still to go keep their numbers.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) tree->model()->removeRows(*it, 1, tree->rootIndex());
  int count = RowCount(tree);
  if (count == 0) return;
  // With five rows and 1 and 3 selected, three remain and row 1, the old row 2, gets the focus.
  // With no selection place is the row count, so the last row is taken.
  int row = std::min(place, count - 1);
  tree->selectionModel()->setCurrentIndex(Row(tree, row),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void SelectRange(QTreeView* tree, int first, int last) {
  if (!tree || !tree->selectionModel()) return;
  // Cleared before the range is checked, so an empty range just deselects.
  tree->selectionModel()->clearSelection();
  int count = RowCount(tree);
  first = std::max(first, 0);
  last = std::min(last, count);
  if (first >= last) return;
  QItemSelection selection(Row(tree, first), Row(tree, last - 1));
  tree->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  tree->scrollTo(Row(tree, last - 1));
  tree->scrollTo(Row(tree, first));
}
