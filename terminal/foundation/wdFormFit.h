#pragma once
// Growing a form so that its grid shows every column and row.
class QWidget;
class TCustomVekGrid;

// Only grows: a width below the grid's desired one becomes that plus what the form holds beside the
// grid, at most its screen's work area less 96 pixels on each side; the height likewise for the grid's
// rows, less 64 pixels at the top and bottom.
void ExpandFormToFitGrid(QWidget* Form, TCustomVekGrid* Grid);
