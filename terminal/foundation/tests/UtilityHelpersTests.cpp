/*
 * Exercises the small helpers behind the terminal's cells and controls: conversion of cell values
 * to numbers and characters, lookup of markets and resource strings, text fitting, row heights and
 * smooth bitmap scaling. Tests that need fonts, widgets or bitmaps call InitOffscreenApplication
 * first. The code page and the theme switch outlive a single test, so a test that changes one
 * saves the old value and puts it back at its end.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "platform/rtl/RtlString.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/vcl/SystemMetrics.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/foundation/wdCellUtils.h"
#include "terminal/foundation/wdControls.h"
#include "terminal/foundation/wdTextFit.h"
#include "terminal/foundation/wdUtils.h"

TEST(CellUtils, VarToDoubleStrWithEitherSeparator) {
  // Both copies start from the same global settings and differ in the decimal separator alone, so
  // a difference in the results can come from nothing else.
  TFormatSettings comma = FormatSettings(), point = FormatSettings();
  comma.DecimalSeparator = ',';
  point.DecimalSeparator = '.';
  struct Case {
    Variant Value;
    const char* Comma;
    const char* Point;
  } cases[] = {
      {Variant(1.5), "1,5", "1.5"},
      {Variant("2.25"), "2,25", "2.25"},
      {Variant("2,25"), "2,25", "2.25"},
      {Variant("1.000.5"), "1,000.5", "1.000.5"}, // only the first separator changes
      {Variant(int32_t(7)), "7", "7"},
      {Variant(0.1 + 0.2), "0,300000000000000044", "0.300000000000000044"}, // 18 digits
  };
  // Each value runs under both settings: "2,25" stays as it is under the comma and turns into
  // "2.25" under the point, while the integer 7 has no separator to change.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Point);
    EXPECT_EQ(VarToDoubleStr(c.Value, comma), c.Comma);
    EXPECT_EQ(VarToDoubleStr(c.Value, point), c.Point);
  }
  // The text carries the opposite separator from the settings in both calls, and still parses.
  // Text that is no number raises EConvertError rather than giving zero.
  EXPECT_DOUBLE_EQ(VarToDouble(Variant("2.25"), comma), 2.25);
  EXPECT_DOUBLE_EQ(VarToDouble(Variant("2,25"), point), 2.25);
  EXPECT_THROW(VarToDouble(Variant("abc"), point), EConvertError);
}

TEST(CellUtils, CharactersThroughTheCodePage) {
  // EXPECT checks don't leave the test when they fail, so the restore at the end still runs; an
  // ASSERT in between would skip it.
  const unsigned old = GetAnsiCodePage();
  SetAnsiCodePage(1251);
  EXPECT_EQ(AnsiToUnicode('A'), U'A');
  EXPECT_EQ(AnsiToUnicode(0xC0), U'А');
  EXPECT_EQ(UnicodeToAnsi(U'я'), 0xFF);
  EXPECT_EQ(UnicodeToAnsi(U'€'), 0x88);
  // A character that code page 1251 lacks gives 0, not a substitute such as a question mark.
  EXPECT_EQ(UnicodeToAnsi(U'中'), 0);
  EXPECT_EQ(First(Variant("Жук")), U'Ж');
  // Zero stands for "no character". A number gives it too: 5 is not first turned into the text
  // "5".
  EXPECT_EQ(First(Variant("")), 0u);
  EXPECT_EQ(First(Variant(int32_t(5))), 0u);

  TVekTable t("Chars");
  TVekColumn* c = t.Columns()->Add("C", dtChar);
  TVekColumn* s = t.Columns()->Add("S", dtAnsiString);
  TVekRecord* r = t.Insert({Null(), "x"});
  EXPECT_EQ(GetVekChar(r, c), 0u);
  r->Edit();
  SetVekChar(r, c, U'Ы');
  SetVekChar(r, s, U'Ы'); // not a Char column: left alone
  r->Post();
  EXPECT_EQ(GetVekChar(r, c), U'Ы');
  EXPECT_EQ(VarToStr(r->ValueC(s)), "x");
  // The cell holds "x", but its column is no Char column, so the character read gives 0;
  // GetVekVariant reads the same cell by its value.
  EXPECT_EQ(GetVekChar(r, s), 0u);
  EXPECT_EQ(VarToStr(GetVekVariant(r, s)), "x");
  SetAnsiCodePage(old);
}

TEST(TerminalUtils, MarketsByName) {
  // Names match by exact case, so "gko" is unknown, and an unknown name gives mktAnything. The
  // empty name does as well, although it is the table's entry for mktNone.
  struct Case {
    const char* Name;
    TVekMarketType Market;
  } cases[] = {{"GKO", mktGko},   {"DEPZ", mktDeposits}, {"FO", mktFO},          {"Equities", mktEquities},
               {"", mktAnything}, {"gko", mktAnything},  {"Bonds", mktAnything}, {"Clearing", mktClearing}};
  for (const auto& c : cases)
    EXPECT_EQ(MarketByName(c.Name), c.Market) << c.Name;
  EXPECT_STREQ(NameOfMarket[mktNone], "");
  // The loop relies on the markets from mktEquities up to MarketTypeCount being consecutive and on
  // NameOfMarket being indexed by them. Two markets sharing a name would fail here, since a name
  // can lead to one market only.
  for (int m = mktEquities; m < MarketTypeCount; ++m)
    EXPECT_EQ(MarketByName(NameOfMarket[m]), TVekMarketType(m)); // every name finds its own market
}

TEST(TerminalUtils, HookedResourceStrings) {
  // Static storage keeps the records alive after the test, which ends with the hook on the first
  // one still set.
  static const TResStringRec empty{"TBXAutoEmptyItemCaption", "(empty)"};
  static const TResStringRec other{"Other", "other"};
  EXPECT_EQ(LoadResString(empty), "(empty)");
  HookResourceString(empty, "(пусто)");
  EXPECT_EQ(LoadResString(empty), "(пусто)");
  EXPECT_EQ(LoadResString(other), "other");
  EXPECT_STREQ(empty.Text, "(empty)"); // the program's own text is untouched
}

TEST(TerminalUtils, FitTextToRectElidesEachLine) {
  InitOffscreenApplication();
  QFont font("DejaVu Sans", 10);
  QFontMetrics fm(font);
  // The width is that of the first line plus 2 pixels, so the first line fits whole and the longer
  // second one has to be cut.
  const QRect rect(0, 0, fm.horizontalAdvance("Short line") + 2, 100);
  const QString fitted = FitTextToRect("  Short line\nA much longer second line here  \n", fm, rect);
  // The input breaks lines with \n, the result with \r\n. The blanks at the ends and the final
  // line break are dropped, otherwise there would be three lines.
  const QStringList lines = fitted.split("\r\n");
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], "Short line");
  // U+2026 is the ellipsis; the width check after it covers the shortened text together with that
  // sign.
  EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
  EXPECT_LE(fm.horizontalAdvance(lines[1]), rect.width());
}

TEST(TerminalUtils, ItemHeightsAndControlTexts) {
  InitOffscreenApplication();
  QListWidget list;
  list.addItem("Tg");
  // The combo box check further down compares with this height too, so it needs both widgets to
  // use a font of the same height.
  const int tg = QFontMetrics(list.font()).boundingRect("Tg").height();
  AdjustItemHeight(&list, 10);
  EXPECT_GE(list.sizeHintForRow(0), tg + 10);

  QComboBox combo;
  combo.addItem("Tg");
  // The row height is checked exactly, as text height plus 2, with themes off; the switch is put
  // back once both combo boxes are done.
  const bool themed = ThemeServicesEnabled();
  SetThemeServicesEnabled(false);
  AdjustItemHeight(&combo);
  EXPECT_EQ(combo.view()->sizeHintForRow(0), tg + 2);
  QComboBox editable;
  editable.setEditable(true);
  editable.addItem("Tg");
  // An editable combo box must keep the delegate it had, so the same pointer is expected after the
  // call.
  auto* before = editable.view()->itemDelegate();
  AdjustItemHeight(&editable);
  EXPECT_EQ(editable.view()->itemDelegate(), before);
  SetThemeServicesEnabled(themed);

  QLabel label;
  QPushButton button;
  QLineEdit edit;
  QGroupBox group;
  QWidget plain;
  // One call serves different widget classes: label, button and edit take the text, the group box
  // its title, and a plain widget its window title.
  for (QWidget* w : std::initializer_list<QWidget*>{&label, &button, &edit, &group, &plain})
    LocalizeControlText(w, "Текст");
  EXPECT_EQ(label.text(), "Текст");
  EXPECT_EQ(button.text(), "Текст");
  EXPECT_EQ(edit.text(), "Текст");
  EXPECT_EQ(group.title(), "Текст");
  EXPECT_EQ(plain.windowTitle(), "Текст");
}

TEST(TerminalUtils, SmoothStretchDrawBlendsThePixels) {
  InitOffscreenApplication();
  QImage source(2, 1, QImage::Format_RGB32);
  source.setPixel(0, 0, qRgb(0, 0, 0));
  source.setPixel(1, 0, qRgb(255, 255, 255));
  TBitmap bitmap;
  bitmap.Assign(source);
  TBitmap target;
  target.SetSize(40, 4);
  // Each source pixel covers 20 target columns. Without blending, column 19 would be 0 and column
  // 20 already 255, so the check of column 20 tells the two ways apart.
  SmoothStretchDraw(target.Canvas(), bitmap, TRect{0, 0, 40, 4});
  const QImage out = target.ToImage();
  EXPECT_LT(qRed(out.pixel(1, 2)), 40);
  EXPECT_GT(qRed(out.pixel(38, 2)), 215);
  const int middle = qRed(out.pixel(20, 2));
  EXPECT_GT(middle, 40); // smooth: a grey between the two, not a hard edge
  EXPECT_LT(middle, 215);
}
