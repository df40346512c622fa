#pragma once
// Drawing helpers shared by the indicators and chart windows.
#include "controls/draw/zrDrawing.h"

// Always true: the anti-aliased canvas is always there.
bool GDIPlusAvailable();
// Sets Count and sizes Items to Count points.
void InitPolyline(TPolyline& line, int count);
