#pragma once
// The arrow glyphs of move buttons and the separator rows of item lists. The designed forms used four
// characters of a symbol font that is not installed here; the same arrows come from Unicode in the
// pinned face, so they look alike on every machine.
#include <cstdint>
#include <string>

class QAbstractButton;

// The Unicode arrow for a symbol-font code: 0xAD up, 0xAF down, 0xDD double up, 0xDF double down;
// an empty string for any other code.
std::string SymbolGlyph(uint8_t code);
// Captions the button with the glyph of the code in the pinned face, keeping the button's point size.
void SetSymbolGlyph(QAbstractButton* button, uint8_t code);
// A separator row of Count em dashes (U+2014), drawn SeparatorRowHeight pixels high.
std::string SeparatorText(int count);
constexpr int SeparatorRowHeight = 8;
// The face the glyphs are drawn in.
constexpr const char* SymbolGlyphFace = "DejaVu Sans";
