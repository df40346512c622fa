/*
 * Checks the helpers that work without an open dialog: text preparation, button captions and their
 * languages, button lookup, rounding and pictures. The functions are called directly with small
 * inputs and their results compared. The caption tests switch the language of the shared
 * translator, which the fixture sets back to English around each test.
 */
#include <QLabel>

#include "TaskDialogTestUtil.h"

namespace {

using TextTest = TaskDialogTest;

// Every case uses a limit of 60 characters per word. Ampersands are doubled because a single one
// would mark a shortcut key in a label, and this holds inside quotes and addresses as well, where
// other characters stay as they are.
TEST_F(TextTest, Typography) {
  // 3 + 20 + 1 + 20 + 1 characters end with the last backslash, so the break comes after 45 and
  // leaves the 25 letters as a word of their own.
  const std::string path70 =
      "C:\\" + std::string(20, 'a') + "\\" + std::string(20, 'b') + "\\" + std::string(25, 'c');
  ASSERT_EQ(path70.size(), 70u);
  struct TCase {
    const char* name;
    std::string text;
    bool english;
    std::string expected;
  } cases[] = {
      {"double quotes, English", "Say \"hi\" now", true, "Say \u201Chi\u201D now"},
      {"double quotes, other languages", "Say \"hi\" now", false, "Say \u00ABhi\u00BB now"},
      {"a hyphen between blanks", "one - two", true, "one \u2014 two"},
      {"a hyphen inside a word stays", "well-known -x", true, "well-known -x"},
      {"a blank after a comma before a letter", "a,b;c:d.e", true, "a, b; c: d. e"},
      {"no blank between digits or at the end", "1.5, 2,3 end.", true, "1.5, 2,3 end."},
      {"no blank before a quote, a bracket or a slash", "a.'b' c,(d) e./f", true, "a.'b' c,(d) e./f"},
      {"a comma before a double quote", "a,\"b\"", false, "a, \u00ABb\u00BB"},
      {"ampersands doubled everywhere", "Save & exit \"a&b\" 'c&d'", true,
       "Save && exit \u201Ca&&b\u201D 'c&&d'"},
      {"white space runs and trailing blanks", "a   b \t c  ", true, "a b c"},
      {"an apostrophe does not open quotes", "it's \"x\"", false, "it's \u00ABx\u00BB"},
      {"double quotes inside single ones", "'a \"b\" c' d", false, "'a \"b\" c' d"},
      {"no-break space collapses too", "a\u00A0 b", true, "a b"},
      {"a 70-character path breaks after its last backslash among 59", path70, true,
       path70.substr(0, 45) + " " + path70.substr(45)},
      {"a word of 61 letters breaks after 60", std::string(61, 'x'), true, std::string(60, 'x') + " x"},
      {"an address keeps its dots, colons and ampersands' text", "(see http://h.example/a.xml?x=1&y=2.5)", true,
       "(see http://h.example/a.xml?x=1&&y=2.5)"},
      {"code points count, not bytes", "\u044F" + std::string(10, ' ') + "ok", true, "\u044F ok"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Typographize(c.text, c.english, 60), c.expected);
  }
}

// The letter takes two bytes in UTF-8, so 61 of them are 122 bytes. Counting bytes would break the
// word after 30 letters instead of 60.
TEST_F(TextTest, LongWordsCountCodePoints) {
  std::string ya;
  for (int i = 0; i < 61; ++i)
    ya += "\u044F";
  std::string first60;
  for (int i = 0; i < 60; ++i)
    first60 += "\u044F";
  EXPECT_EQ(BreakLongWords(ya, 60), first60 + " \u044F");
  // After the break, the rest is looked at again: 125 letters give two breaks.
  EXPECT_EQ(BreakLongWords(std::string(125, 'x'), 60),
            std::string(60, 'x') + " " + std::string(60, 'x') + " xxxxx");
  EXPECT_EQ(BreakLongWords("short words stay", 60), "short words stay");
}

// The shield flag is removed before the caption is looked up. A result without a caption is shown
// in hexadecimal: 99 = 6 * 16 + 3 gives 0x63.
TEST_F(TextTest, ButtonCaptionsAndLanguages) {
  EXPECT_EQ(ButtonCaption(mrYes), "&Yes");
  EXPECT_EQ(ButtonCaption(mrClose), "Close");
  EXPECT_EQ(ButtonCaption(mrContinue), "&Continue");
  EXPECT_EQ(ButtonCaption(mrOk | ShieldButtonFlag), "OK");
  EXPECT_EQ(ButtonCaption(99), "0x63");
  Translator().SetLanguage("Russian");
  EXPECT_EQ(ButtonCaption(mrYes), "&\u0414\u0430");
  EXPECT_EQ(Translator().Translate("Dialog_Default_Constants", "More", ""),
            "\u0414\u043E\u043F\u043E\u043B\u043D\u0438\u0442\u0435\u043B\u044C\u043D\u043E");
  Translator().SetLanguage("Ukrainian");
  EXPECT_EQ(ButtonCaption(mrNo), "&\u041D\u0456");
  // Every key of the section is carried in both languages.
  for (const char* language : {"Russian", "Ukrainian"}) {
    // Each language must be selected before its keys are asked for, as the translator answers for
    // the current one.
    Translator().SetLanguage(language);
    for (const char* key : {"YesButton",     "NoButton",
                            "OKButton",      "CancelButton",
                            "AbortButton",   "RetryButton",
                            "IgnoreButton",  "AllButton",
                            "NoToAllButton", "YesToAllButton",
                            "CloseButton",   "ContinueButton",
                            "Warning",       "Error",
                            "Information",   "Confirmation",
                            "DontAsk",       "DontShow",
                            "IAgreed",       "ClickHere",
                            "More",          "Less"})
      EXPECT_TRUE(Translator().Contains("Dialog_Default_Constants", key)) << language << " " << key;
  }
}

// The flag is ignored when comparing, so a plain mrYes finds the flagged entry. For several
// candidates the result is a position in the button list: No is third among the candidates but
// gives 1. No match gives -1.
TEST_F(TextTest, IndexOfButtonsIgnoresTheShieldBit) {
  std::vector<int> buttons{mrYes | ShieldButtonFlag, mrNo};
  EXPECT_EQ(IndexOfButton(mrYes, buttons), 0);
  EXPECT_EQ(IndexOfButton(mrOk, buttons), -1);
  EXPECT_EQ(IndexOfAnyButton({mrCancel, mrClose, mrNo, mrOk}, buttons), 1);
  EXPECT_EQ(IndexOfAnyButton({mrCancel}, buttons), -1);
}

// The height is divided by the step, 0.5 is added, and the sum is rounded with halves going to the
// even number. For 41 that is 2.05 + 0.5 = 2.55, so 3 steps or 60.
TEST_F(TextTest, FootnoteStepsAndMulDiv) {
  struct TStep {
    int h, step, expected;
  } steps[] = {
      {50, 20, 60},            // 2.5 + 0.5 = 3
      {40, 20, 40},            // an even multiple: 2.5 rounds to 2
      {60, 20, 80},            // an odd multiple: 3.5 rounds to 4
      {41, 20, 60}, {7, 0, 8}, // no step: 1
  };
  for (const TStep& s : steps)
    EXPECT_EQ(TTaskDialog::FootnoteStepHeight(s.h, s.step), s.expected) << s.h;
  // Halves are rounded away from zero, so -7.5 becomes -8, and a divisor of zero gives -1 instead
  // of a failure.
  EXPECT_EQ(MulDiv(14, 13, 8), 23);
  EXPECT_EQ(MulDiv(100, 144, 96), 150);
  EXPECT_EQ(MulDiv(-5, 3, 2), -8);
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

} // namespace

namespace {

// An icon is fetched at the size of the label, and an unknown name is reported by false.
TEST_F(TextTest, PictureHelpers) {
  QLabel image;
  image.resize(32, 32);
  EXPECT_TRUE(ImageFromIcon(&image, "32513"));
  EXPECT_EQ(image.pixmap().size(), QSize(32, 32));
  EXPECT_FALSE(ImageFromIcon(&image, "no-such-icon-here"));
  QPixmap red(16, 16);
  red.fill(Qt::red);
  TBitmap bitmap;
  BitmapFromIcon(bitmap, QIcon(red));
  // Stops the test on a wrong size, because the pixel read below relies on it. Position 16 lies
  // outside the 16-pixel source, so red there shows that the picture was not merely copied into
  // the top left corner.
  ASSERT_EQ(bitmap.Image().size(), QSize(32, 32));
  EXPECT_EQ(QColor(bitmap.Image().pixel(16, 16)), QColor(Qt::red));
}

} // namespace
