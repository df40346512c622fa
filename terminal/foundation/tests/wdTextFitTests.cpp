/*
 * Checks the shortening of text to a rectangle, in one line and in wrapped lines, and the round
 * trip of text through the clipboard. Expected sizes are measured with the same font metrics that
 * the function receives, so they do not depend on the font actually installed.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/vcl/OffscreenHarness.h"
#include <QClipboard>
#include <QFont>

#include "terminal/foundation/wdTextFit.h"


TEST(ModifyStringWithEndEllipses, SingleAndMultiLine) {
  InitOffscreenApplication();
  QFont font("DejaVu Sans", 8);
  const QFontMetrics fm(font);
  const QString text = "Trades of the main board in rubles";
  const int full = fm.horizontalAdvance(text);
  EXPECT_EQ(text, ModifyStringWithEndEllipses(text, fm, QRect(0, 0, full + 2, 20), false));
  const QString cut = ModifyStringWithEndEllipses(text, fm, QRect(0, 0, full / 2, 20), false);
  EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
  EXPECT_LE(fm.horizontalAdvance(cut), full / 2);

  const int line = fm.height();
  // two lines' room for a text that needs more: the longest start with "..." that fits
  const QRect box(0, 0, full / 3, line * 2);
  const QString multi = ModifyStringWithEndEllipses(text, fm, box, true);
  ASSERT_TRUE(multi.endsWith("...")) << multi.toStdString();
  EXPECT_TRUE(text.startsWith(multi.left(multi.size() - 3)));
  // The rectangle is 1 << 20 high so that only the width limits the wrapping and the full height
  // is measured.
  auto height = [&](const QString& s) {
    return fm.boundingRect(QRect(0, 0, box.width(), 1 << 20), Qt::TextWordWrap, s).height();
  };
  EXPECT_LE(height(multi), box.height());
  // The cut text keeps size - 3 characters before the dots. Keeping one more must already be too
  // high, which proves the cut is the longest that fits.
  EXPECT_GT(height(text.left(multi.size() - 2) + "..."), box.height());
  EXPECT_EQ(text, ModifyStringWithEndEllipses(text, fm, QRect(0, 0, full, line * 3), true));
  // A single character comes back whole even when the box has no room for it.
  EXPECT_EQ("W", ModifyStringWithEndEllipses("W", fm, QRect(0, 0, 1, 1), true));
}

TEST(Clipboard, CopyAndPasteUtf8) {
  InitOffscreenApplication();
  ClipboardCopy(QString::fromUtf8("Котировки ✓"));
  QString text;
  ASSERT_TRUE(ClipboardPaste(text));
  EXPECT_EQ(QString::fromUtf8("Котировки ✓"), text);
  // With nothing on the clipboard, pasting reports false and also empties the text left from the
  // previous paste.
  ClipboardOpen().clear();
  EXPECT_FALSE(ClipboardPaste(text));
  EXPECT_TRUE(text.isEmpty());
}
