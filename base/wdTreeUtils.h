#pragma once
// Helpers over a QTreeView that shows a flat list (top-level rows only); a node is its row index.
class QTreeView;

// The row Index as a valid index of column 0; -1 when Index is not below the row count. Returns the row.
int NodeByIndex(QTreeView* tree, int index);
// The first selected row, -1 when none.
int FirstSelected(QTreeView* tree);
// The last selected row, the row count when none.
int FinalSelected(QTreeView* tree);
// Removes the selected rows, then focuses and selects the row now at the first removed one's place (the
// last row when that is past the end); nothing on an empty list.
void ClearSelectionAndFocus(QTreeView* tree);
// Selects rows First .. Last - 1; scrolls Last - 1 into view, then First, so the range's start shows.
void SelectRange(QTreeView* tree, int first, int last);
