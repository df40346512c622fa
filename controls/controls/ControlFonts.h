#pragma once
// A widget's Qt font as the canvas font of its owner drawing.
class QFont;
class TFont;

void AssignQFont(TFont& target, const QFont& font);
