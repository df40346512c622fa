#pragma once
// The cell formats of the main window's browse actions: the securities' last change, the news'
// fresh rows and the turnover's totals row. Each reads the row under Cell and the colour entries of
// the window's styles (borrowed from the action's colours).
#include "grid/action/VekAction.Display.h"

// A highlighted row with LASTCHANGE above 0 takes the entry "Up", below 0 "Down" (back colour as the
// brush, fore colour as the font, where given); 0, null or no such column change nothing.
void SecsFormat(TCustomVekGrid* Grid, TVornaGridStyles* Styles, TCanvas& Canvas, TRect& Rect, TPoint Cell,
                TVornaDrawStates States);
// A highlighted row is bold.
void NewsFormat(TCustomVekGrid* Grid, TVornaGridStyles* Styles, TCanvas& Canvas, TRect& Rect, TPoint Cell,
                TVornaDrawStates States);
// The row whose NAME is "TOTALS" (any case) takes the back colour of the entry "Total", yellow without one.
void TurnoverFormat(TCustomVekGrid* Grid, TVornaGridStyles* Styles, TCanvas& Canvas, TRect& Rect, TPoint Cell,
                    TVornaDrawStates States);
