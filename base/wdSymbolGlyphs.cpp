/*
 * Maps four symbol-font codes to Unicode arrows for button captions and builds separator text from
 * dashes; a code outside the four leaves the button with an empty caption.
 */
#include "base/wdSymbolGlyphs.h"

#include <QAbstractButton>
#include <QFont>

std::string SymbolGlyph(uint8_t code) {
  switch (code) {
  case 0xAD: return "\u2191";
  case 0xAF: return "\u2193";
  case 0xDD: return "\u21D1";
  case 0xDF: return "\u21D3";
  default: return {};
  }
}

void SetSymbolGlyph(QAbstractButton* button, uint8_t code) {
  QFont f = button->font();
  f.setFamily(SymbolGlyphFace);
  button->setFont(f);
  button->setText(QString::fromUtf8(SymbolGlyph(code)));
}

std::string SeparatorText(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += "\u2014";
  return s;
}
