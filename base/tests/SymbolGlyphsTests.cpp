/*
 * Checks the mapping from symbol codes to Unicode arrows, both as text and as applied to a real
 * button, and the text used for separator rows. The button must take over the symbol face but keep
 * its own point size.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPushButton>

#include "base/wdSymbolGlyphs.h"
#include "platform/vcl/OffscreenHarness.h"

namespace {

TEST(SymbolGlyphs, ArrowsOfTheSymbolCodesInThePinnedFace) {
  // Qt needs an application object before any font or widget is made.
  InitOffscreenApplication();
  struct Case {
    uint8_t Code;
    char32_t Glyph;
  } cases[] = {{0xAD, U'\u2191'}, {0xAF, U'\u2193'}, {0xDD, U'\u21D1'}, {0xDF, U'\u21D3'}};
  QFontMetrics face(QFont(SymbolGlyphFace, 10));
  for (const Case& c : cases) {
    QPushButton b;
    b.setFont(QFont("Sans", 11));
    SetSymbolGlyph(&b, c.Code);
    ASSERT_EQ(b.text().toUcs4().size(), 1) << int(c.Code);
    EXPECT_EQ(char32_t(b.text().toUcs4()[0]), c.Glyph) << int(c.Code);
    EXPECT_EQ(b.font().family().toStdString(), SymbolGlyphFace);
    EXPECT_EQ(b.font().pointSize(), 11) << "the button keeps its size";
    // a face without the glyph would draw a box
    EXPECT_TRUE(face.inFontUcs4(uint(c.Glyph))) << int(c.Code);
  }
  // Neighbours of the mapped codes and both ends of the byte range give empty text rather than
  // some fallback glyph.
  for (uint8_t other : {0x00, 0xAE, 0xDE, 0xFF})
    EXPECT_EQ(SymbolGlyph(other), "") << int(other);
}

TEST(SymbolGlyphs, SeparatorRowsAreEmDashes) {
  EXPECT_EQ(SeparatorText(0), "");
  EXPECT_EQ(QString::fromUtf8(SeparatorText(18)), QString(18, QChar(0x2014)));
  EXPECT_EQ(SeparatorRowHeight, 8);
}

} // namespace
