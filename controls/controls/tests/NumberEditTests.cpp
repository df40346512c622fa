// The number edit: grammar, normalisation, setters, values, change events, keys, spin and painting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

#include "TestHelpers.h"
#include "controls/controls/VornaNumberEdit.h"
#include "platform/rtl/Exception.h"
#include "platform/vcl/MessageBeep.h"

namespace {

// NumberEditOption turns one option into a set, so the constants can be combined with | as in
// kNoSpin | kHidden.
constexpr TNumberEditOptions kNeg = NumberEditOption(neoNegativeAllowed);
constexpr TNumberEditOptions kSign = NumberEditOption(neoSignRequired);
constexpr TNumberEditOptions kNoSpin = NumberEditOption(neoNoSpin);
constexpr TNumberEditOptions kHidden = NumberEditOption(neoHiddenSpin);
constexpr TNumberEditOptions kGrid = NumberEditOption(neoMultipleOfIncrement);

// A form with the edit and a second control, shown and active; beeps counted; DS as asked.
struct App {
  // Being a base class of Form, this constructor runs before Form's members are built; a QWidget
  // member cannot be constructed until the application exists.
  App() { InitOffscreenApplication(); }
};

// The form owns both controls through Qt's parent link, so the raw pointers stay valid as long as
// the Form does and are not deleted by hand.
struct Form : App {
  QWidget form;
  TVornaNumberEdit* edit;
  QLineEdit* other;
  int beeps = 0;
  // The separators are shared settings, so they are set before the edit is built. A '.' goes with
  // a plain space for thousands, any other separator with a no-break space in UTF-8.
  explicit Form(char ds = '.') {
    FormatSettings().DecimalSeparator = ds;
    FormatSettings().ThousandSeparator = ds == '.' ? " " : "\xC2\xA0";
    // The hook captures this, so it must not outlive the Form; the destructor clears it. The hook
    // is shared too, so when a test holds several Forms, read the beeps of the one built last.
    SetMessageBeepHook([this](unsigned) { ++beeps; });
    auto* l = new QVBoxLayout(&form);
    edit = new TVornaNumberEdit(&form);
    edit->setObjectName("edit");
    other = new QLineEdit(&form);
    l->addWidget(edit);
    l->addWidget(other);
    form.resize(200, 80);
    form.show();
    Activate(form);
  }
  // Restores the shared state, so a test that ran with ',' does not change the separators that the
  // next one sees.
  ~Form() {
    SetMessageBeepHook({});
    FormatSettings() = TFormatSettings::Invariant();
  }
  // Focus is taken from the edit by giving it to the second control. The cast gives both branches
  // of the conditional one pointer type.
  void Focus(bool on) {
    (on ? static_cast<QWidget*>(edit) : other)->setFocus();
    Pump();
  }
  // sendEvent delivers at once, so the edit has handled both the press and the release when this
  // returns and a test can check the text on its next line.
  void Key(int key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(edit, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(edit, &release);
  }
  // Sends one key per UTF-16 unit rather than per byte, so a Cyrillic letter of two UTF-8 bytes
  // arrives as one key. The key code says nothing, so the edit has only the event's text to go by.
  void Type(const char* utf8) {
    for (QChar c : QString::fromUtf8(utf8))
      Key(Qt::Key_unknown, QString(c));
  }
  // Text and caret (caret as '|').
  void Set(const std::string& withCaret) {
    size_t p = withCaret.find('|');
    std::string t = withCaret;
    if (p != std::string::npos) t.erase(p, 1);
    edit->SetText(t);
    edit->setCursorPosition(p == std::string::npos ? int(t.size()) : int(p));
  }
};

// The order matters: a longer precision can raise the length and a shorter length can lower the
// precision. The format comes first because a change to integer resets the precision, and the
// precision comes last so that no later setter alters it.
void Configure(TVornaNumberEdit& e, TNumberEditFormat f, int precision, int maxLength, TNumberEditOptions o) {
  e.SetFormat(f);
  e.SetOptions(o);
  e.SetMaxLength(maxLength);
  e.SetPrecision(precision);
}

TEST(NumberEditGrammar, ValidTextTable) {
  Form f;
  struct Case {
    TNumberEditFormat Fmt;
    // P is the precision and L the maximum length. The length counts digits and the sign but not
    // the separator: "123.45" fits 5. Fixed format keeps P places for decimals, so with P 2 and L
    // 5 only three digits may stand before the separator and "1234.5" fails.
    int P, L;
    TNumberEditOptions O;
    const char* Text;
    bool Valid;
  } cases[] = {
      {nefInteger, 0, 18, 0, "", true},
      {nefInteger, 0, 18, 0, "123456789012345678", true},
      {nefInteger, 0, 18, 0, "1234567890123456789", false},
      {nefInteger, 0, 18, 0, "1.5", false},
      {nefInteger, 0, 18, 0, "-5", false},
      {nefInteger, 0, 18, kNeg, "-5", true},
      {nefInteger, 0, 18, kNeg, "-12345678901234567", true},
      {nefInteger, 0, 18, kNeg, "-123456789012345678", false},
      {nefInteger, 0, 18, kNeg, "5-", false},
      {nefInteger, 0, 18, 0, "+5", false},
      {nefInteger, 0, 18, kSign, "+5", true},
      {nefInteger, 0, 3, kSign, "+99", true},
      {nefInteger, 0, 3, kSign, "+999", false},
      {nefInteger, 0, 3, kSign, "99", true}, // the implied sign is counted
      {nefInteger, 0, 3, kSign, "999", false},
      {nefFixed, 2, 18, 0, "12.34", true},
      {nefFixed, 2, 18, 0, "12.345", false},
      {nefFixed, 2, 18, 0, "12.", true},
      {nefFixed, 2, 18, 0, ".5", true},
      {nefFixed, 2, 5, 0, "123.45", true},
      {nefFixed, 2, 5, 0, "1234.5", false},
      {nefFixed, 2, 18, 0, "1.2.3", false},
      {nefFloat, 0, 5, 0, "1.23456", false},
      {nefFloat, 0, 5, 0, "1.2345", true},
      {nefFloat, 0, 5, 0, "123456", false},
      {nefFloat, 0, 5, 0, "12345", true},
      {nefFloat, 0, 5, 0, "12345.", false},
      {nefFloat, 0, 5, kNeg, "-1.234", true},
      {nefFloat, 0, 5, kNeg, "-1.2345", false},
      {nefFloat, 0, 18, 0, "1,5", false}, // DS is '.'
      {nefFloat, 0, 18, 0, "x", false},
      {nefFloat, 0, 18, kNeg, "-", true},
  };
  for (const auto& c : cases) {
    // One edit serves all rows, so every setting is written again for each of them and nothing
    // carries over from the row before.
    Configure(*f.edit, c.Fmt, c.P, c.L, c.O);
    EXPECT_EQ(f.edit->ValidText(c.Text), c.Valid)
        << c.Text << " format " << c.Fmt << " P " << c.P << " L " << c.L << " options " << int(c.O);
  }
}

// Text given to SetText is brought to the format or emptied when it cannot be: "12.300" fits two
// decimals once its zeros go, but "12.345" would lose a digit and becomes "".
TEST(NumberEditGrammar, NormalisationFocusedAndNot) {
  struct Case {
    char DS;
    TNumberEditFormat Fmt;
    int P;
    TNumberEditOptions O;
    // Focus decides about padding: with two fixed decimals "12.3" stays as typed while the edit
    // has focus and becomes "12.30" without it.
    bool Focused;
    const char* In;
    const char* Out;
  } cases[] = {
      {'.', nefInteger, 0, 0, false, "1.5", ""},     {'.', nefInteger, 0, 0, false, "-5", ""},
      {'.', nefInteger, 0, kNeg, false, "-5", "-5"}, {'.', nefInteger, 0, kNeg, false, "-", ""},
      {'.', nefInteger, 0, 0, false, "+7", "7"},     {'.', nefFixed, 2, 0, false, "12.3", "12.30"},
      {'.', nefFixed, 2, 0, true, "12.3", "12.3"},   {'.', nefFixed, 2, 0, false, "12.300", "12.30"},
      {'.', nefFixed, 2, 0, false, "12", "12.00"},   {'.', nefFixed, 2, 0, true, "12", "12"},
      {'.', nefFixed, 2, 0, false, "12,3", "12.30"}, {'.', nefFixed, 2, 0, false, "12.345", ""},
      {',', nefFloat, 0, 0, false, "1.50", "1,5"},   {',', nefFloat, 0, 0, false, "3.000", "3"},
      {'.', nefFloat, 0, 0, true, "5.", "5"},
  };
  for (const auto& c : cases) {
    // A new Form for each row, because the decimal separator is set in its constructor.
    Form f(c.DS);
    Configure(*f.edit, c.Fmt, c.P, 18, c.O);
    // Must come before SetText, which looks at the focus when it normalises.
    f.Focus(c.Focused);
    f.edit->SetText(c.In);
    EXPECT_EQ(f.edit->Text(), c.Out) << c.In << (c.Focused ? " focused" : " unfocused");
  }
}

// The setters adjust each other's values, so each step here depends on the state left by the steps
// before it.
TEST(NumberEditSettings, SetterCascades) {
  Form f;
  TVornaNumberEdit& e = *f.edit;
  EXPECT_EQ(e.MaxLength(), 18);
  EXPECT_EQ(e.Increment(), 1);
  // The length is held to 1..18: 40 becomes 18 and 0 becomes 1.
  e.SetMaxLength(40);
  EXPECT_EQ(e.MaxLength(), 18);
  e.SetMaxLength(0);
  EXPECT_EQ(e.MaxLength(), 1);
  e.SetOptions(kNeg);
  EXPECT_EQ(e.MaxLength(), 2) << "a sign option needs room for the sign";
  e.SetOptions(kHidden);
  EXPECT_EQ(e.Options(), 0) << "hidden spin without no-spin is dropped";

  e.SetFormat(nefFixed);
  e.SetMaxLength(18);
  // An increment with more decimals than the precision raises it: 0.0005 needs four. Lowering the
  // precision to 3 afterwards rounds the increment, so 0.0005 becomes 0.001 and not 0.
  e.SetIncrement(0.0005);
  EXPECT_EQ(e.Precision(), 4);
  e.SetPrecision(3);
  EXPECT_DOUBLE_EQ(e.Increment(), 0.001) << "rounded half away from zero";

  Form g;
  g.edit->SetFormat(nefFixed);
  g.edit->SetIncrement(0.25);
  EXPECT_EQ(g.edit->Precision(), 2);
  // The base of the grid raises the precision just as the increment does: 0.125 takes it from 2 to
  // 3.
  g.edit->SetIncrementBase(0.125);
  EXPECT_EQ(g.edit->Precision(), 3);
  // An integer edit can hold no fractions, so the change resets precision, increment and base
  // together.
  g.edit->SetFormat(nefInteger);
  EXPECT_EQ(g.edit->Precision(), 0);
  EXPECT_EQ(g.edit->Increment(), 1);
  EXPECT_EQ(g.edit->IncrementBase(), 0);
  // A negative increment does not get through; the value stays at 1.
  g.edit->SetIncrement(-3);
  EXPECT_EQ(g.edit->Increment(), 1);

  Form h;
  h.edit->SetFormat(nefFixed);
  h.edit->SetMaxLength(5);
  // The length must leave room for one digit before the separator, so precision 9 needs length 10,
  // and length 4 leaves at most precision 3.
  h.edit->SetPrecision(9);
  EXPECT_EQ(h.edit->Precision(), 9);
  EXPECT_EQ(h.edit->MaxLength(), 10) << "precision raises the length";
  h.edit->SetMaxLength(4);
  EXPECT_EQ(h.edit->Precision(), 3) << "the length lowers the precision";
  h.edit->SetPrecision(2);
  // Fixed format pads to "12.50" when the edit has no focus, and float drops the trailing zero
  // again, so "12.5" is expected either way.
  h.edit->SetText("12.5");
  h.edit->SetFormat(nefFloat);
  EXPECT_EQ(h.edit->Text(), "12.5") << "the precision's setter re-normalises";
}

// Reads and writes the text through the typed accessors. The order of the steps counts, since
// length and options are changed on the way.
TEST(NumberEditValues, GettersAndSetters) {
  Form f;
  TVornaNumberEdit& e = *f.edit;
  Configure(e, nefFloat, 0, 18, kNeg);
  e.SetText("2.5");
  // Halves are rounded away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
  EXPECT_EQ(e.AsInteger(), 3);
  e.SetText("-2.5");
  EXPECT_EQ(e.AsInteger(), -3);
  e.SetText("1.23456");
  // Currency holds four decimals in a scaled integer, so 1.23456 is rounded to 1.2346 and stored
  // as 12346.
  EXPECT_EQ(e.AsCurrency().Value, 12346);
  e.SetAsDouble(1.0 / 3);
  EXPECT_EQ(e.Text(), "0.333333333333334");
  e.SetMaxLength(5);
  // Five digits are allowed and the leading zero is one of them, which leaves four decimals for
  // 2/3.
  e.SetAsDouble(2.0 / 3);
  EXPECT_EQ(e.Text(), "0.6667");
  // NaN has no decimal form and empties the edit. An empty text counts as null but not as zero,
  // and reading a number from it raises an error.
  e.SetAsDouble(std::nan(""));
  EXPECT_EQ(e.Text(), "");
  EXPECT_TRUE(e.IsZeroOrNull());
  EXPECT_FALSE(e.IsZero());
  // Caught by hand instead of with EXPECT_THROW because the message is checked as well.
  try {
    (void)e.AsValue();
    ADD_FAILURE() << "no error";
  } catch (const EInvalidOpException& x) {
    EXPECT_EQ(x.Message, "Invalid numeric value \"\"");
  }
  EXPECT_THROW((void)e.AsDouble(), EInvalidOpException);
  // The number of decimals must lie in 0..18; one step beyond either end raises an error.
  EXPECT_THROW(e.SetAsValue({5, 19}), EInvalidOpException);
  EXPECT_THROW(e.SetAsValue({5, -1}), EInvalidOpException);

  e.SetMaxLength(18);
  // Currency multiplies by 10000, which takes this 18-digit number to about 1.2e21, while 64 bits
  // end near 9.2e18.
  e.SetText("123456789012345678");
  EXPECT_THROW((void)e.AsCurrency(), EOverflow) << "beyond the currency range";
  e.SetAsCurrency(Currency::FromRaw(-12345));
  EXPECT_EQ(e.Text(), "-1.2345");

  e.SetOptions(0);
  e.SetAsInteger(-7);
  EXPECT_EQ(e.Text(), "0") << "negative without the option becomes 0";
  // A number too long for the edit is set to the largest that fits, not cut off: three digits give
  // 999. With a required sign one place goes to the '+', hence "+99" below.
  e.SetMaxLength(3);
  e.SetAsInteger(123456);
  EXPECT_EQ(e.Text(), "999");
  e.SetOptions(kSign);
  e.SetAsInteger(5);
  EXPECT_EQ(e.Text(), "+5");
  e.SetAsInteger(0);
  EXPECT_EQ(e.Text(), "+0");
  e.SetAsInteger(1000);
  EXPECT_EQ(e.Text(), "+99");

  Form g;
  Configure(*g.edit, nefInteger, 0, 18, kNeg);
  // The smallest 64-bit integer has no positive counterpart, so simply negating it would overflow.
  // The sign takes one of the 18 places and 17 nines remain.
  g.edit->SetAsInteger(INT64_MIN);
  EXPECT_EQ(g.edit->Text(), "-99999999999999999") << "the negative limit";
  EXPECT_TRUE(g.edit->IsNegative());
}

// Digits are grouped only before the separator, so ".891" stays whole, and no space is put between
// a minus and a full group: "-123", not "- 123".
TEST(NumberEditValues, ThousandsText) {
  Form f;
  EXPECT_EQ(f.edit->ThousandsText("-1234567.891"), "-1 234 567.891");
  EXPECT_EQ(f.edit->ThousandsText("-123"), "-123");
  EXPECT_EQ(f.edit->ThousandsText("1234"), "1 234");
  EXPECT_EQ(f.edit->ThousandsText(""), "");
  Form r(',');
  // The literal is split because a hex escape takes in every hex digit that follows; unsplit, the
  // "234" would become part of \xA0.
  EXPECT_EQ(r.edit->ThousandsText("1234,5"), "1\xC2\xA0"
                                             "234,5");
}

TEST(NumberEditEvents, TextChangeWithoutValueChange) {
  Form f;
  Configure(*f.edit, nefFloat, 0, 18, 0);
  int changes = 0, texts = 0;
  // Attached after Configure, so changes made while setting up are not counted.
  f.edit->OnChange = [&](TVornaNumberEdit*) { ++changes; };
  f.edit->OnTextChange = [&](TVornaNumberEdit*) { ++texts; };
  // Without focus "1.50" would be normalised to "1.5", so the difference between the two events
  // shows only while the edit has focus.
  f.Focus(true);
  f.Set("1.5|");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(texts, 1);
  f.Type("0");
  EXPECT_EQ(f.edit->Text(), "1.50");
  EXPECT_EQ(texts, 2);
  EXPECT_EQ(changes, 1) << "1.5 and 1.50 are the same number";
  // An empty text has no value, so going from 1.5 to "" counts as a change although no other
  // number takes its place.
  f.edit->SetText("");
  EXPECT_EQ(changes, 2) << "validity changed";
}

// An OnChange handler that assigns to the edit must have the last word, whichever way the new
// value came in: typing, paste or spin.
TEST(NumberEditEvents, ClampingHandlerStaysInForce) {
  Form f;
  TVornaNumberEdit& e = *f.edit;
  int changes = 0, depth = 0, nested = 0;
  e.OnChange = [&](TVornaNumberEdit* s) {
    ++changes;
    // depth is above 0 only while an outer call is still running, so this counts the changes
    // raised from inside the handler.
    if (depth) ++nested;
    ++depth;
    // Valid is asked first because reading a number from an empty text raises an error. The
    // recursion ends after one level: 150 is set to 100, and 100 is not above the limit.
    if (s->Valid() && s->AsInteger() > 100) s->SetAsInteger(100);
    --depth;
  };
  f.Focus(true);
  f.Set("15|");
  // Set has already raised a change for 15, so the counters start again before the key that is
  // being tested.
  changes = nested = 0;
  f.Type("0");
  EXPECT_EQ(e.Text(), "100");
  EXPECT_EQ(nested, 1) << "the handler's own assignment raises a nested change";

  // The value ends where it began, at 100. The handler still has to be called for the 150 in
  // between, or the clamp would never run.
  QApplication::clipboard()->setText("150");
  e.selectAll();
  changes = 0;
  f.Key(Qt::Key_V, {}, Qt::ControlModifier);
  EXPECT_EQ(e.Text(), "100") << "a paste straight from 100 to 150 is clamped";
  EXPECT_GE(changes, 1);

  e.SetIncrement(50);
  changes = 0;
  f.Key(Qt::Key_Up);
  EXPECT_EQ(e.Text(), "100") << "a spin of 50 from 100 is clamped";
  EXPECT_GE(changes, 1);
}

// A multiplier letter appends zeros to the whole part wherever the caret stands and moves the
// caret to the end: "12.|5" with T becomes "12000.5", not 12500. A result that is too long is
// refused with a beep, as M is for 12 with six places.
TEST(NumberEditKeys, MultipliersSeparatorsAndRefusals) {
  struct Case {
    const char* Before;
    const char* Typed;
    int MaxLength;
    TNumberEditFormat Fmt;
    const char* After;
    int Caret; // -1: the end
    int Beeps;
  } cases[] = {
      {"12|", "T", 18, nefInteger, "12000", -1, 0}, {"1|2", "t", 18, nefInteger, "12000", -1, 0},
      {"|12", "е", 18, nefInteger, "12000", -1, 0}, {"12.|5", "T", 18, nefFloat, "12000.5", -1, 0},
      {"12|", "H", 18, nefInteger, "1200", -1, 0},  {"12|", "Ь", 18, nefInteger, "12000000", -1, 0},
      {"12|", "M", 6, nefInteger, "12", 2, 1},      {"12|", ",", 18, nefFloat, "12.", -1, 0},
      {"12|", "/", 18, nefFloat, "12.", -1, 0},     {"1.2|", ".", 18, nefFloat, "1.2", 3, 1},
      {"12|", "-", 18, nefInteger, "12", 2, 1},     {"12|", "x", 18, nefInteger, "12", 2, 1},
      {"12|", "5", 2, nefInteger, "12", 2, 1},      {"1|2", "5", 18, nefInteger, "152", 2, 0},
  };
  for (const auto& c : cases) {
    Form f;
    Configure(*f.edit, c.Fmt, 0, c.MaxLength, 0);
    f.Focus(true);
    f.Set(c.Before);
    // Cleared after Set, so the flag checked below can only come from the typed key.
    f.edit->setModified(false);
    f.Type(c.Typed);
    EXPECT_EQ(f.edit->Text(), c.After) << c.Before << " + " << c.Typed;
    EXPECT_EQ(f.edit->cursorPosition(), c.Caret < 0 ? int(f.edit->Text().size()) : c.Caret)
        << c.Before << " + " << c.Typed;
    EXPECT_EQ(f.beeps, c.Beeps) << c.Before << " + " << c.Typed;
    if (std::string("HTMtее").find(c.Typed) != std::string::npos || std::string(c.Typed) == "Ь") {
      EXPECT_TRUE(f.edit->isModified()) << "multipliers set the flag even when refused";
    }
  }
}

// A minus is taken only with the caret in front of the text; between digits it is refused with one
// beep and the text stays.
TEST(NumberEditKeys, MinusOnlyAtTheStart) {
  Form f;
  Configure(*f.edit, nefInteger, 0, 18, kNeg);
  f.Focus(true);
  f.Set("|12");
  f.Type("-");
  EXPECT_EQ(f.edit->Text(), "-12");
  f.Set("1|2");
  f.Type("-");
  EXPECT_EQ(f.edit->Text(), "12");
  EXPECT_EQ(f.beeps, 1);
}

// Backspace with nothing before the caret is silent, while a change refused because the edit is
// read-only beeps, for Delete as well as for a digit.
TEST(NumberEditKeys, BackspaceDeleteAndReadOnly) {
  Form f;
  f.Focus(true);
  f.Set("|12");
  f.Key(Qt::Key_Backspace);
  EXPECT_EQ(f.edit->Text(), "12");
  EXPECT_EQ(f.beeps, 0);
  f.Set("1|2");
  f.Key(Qt::Key_Delete);
  EXPECT_EQ(f.edit->Text(), "1");
  f.edit->SetReadOnly(true);
  f.Key(Qt::Key_Delete);
  EXPECT_EQ(f.beeps, 1);
  f.Type("5");
  EXPECT_EQ(f.beeps, 2);
  EXPECT_EQ(f.edit->Text(), "1");
}

// Each way of inserting text is tried in turn: key paste, drop, middle click, context menu and
// input method. All of them must keep to the grammar that typing keeps to.
TEST(NumberEditKeys, PasteDropAndSelectionPaste) {
  Form f;
  f.Focus(true);
  f.Set("1|0");
  QApplication::clipboard()->setText("15");
  f.Key(Qt::Key_V, {}, Qt::ControlModifier);
  EXPECT_EQ(f.edit->Text(), "1150");
  // The caret stays in front of the pasted text: "15" goes in between 1 and 0 and the position is
  // still 1.
  EXPECT_EQ(f.edit->cursorPosition(), 1);
  EXPECT_TRUE(f.edit->isModified());

  FormatSettings().DecimalSeparator = '.';
  f.edit->SetFormat(nefFloat);
  QApplication::clipboard()->setText("1,5");
  f.Set("|");
  f.Key(Qt::Key_Insert, {}, Qt::ShiftModifier);
  EXPECT_EQ(f.edit->Text(), "") << "a paste maps no separators";
  EXPECT_EQ(f.beeps, 1);

  f.Set("12|");
  // The drag events keep a pointer to this object and do not own it, so it has to outlive both of
  // them.
  QMimeData mime;
  mime.setText("x");
  // Qt expects a drag to enter a widget before it is dropped there, so the enter event goes first.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(f.edit, &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(f.edit, &drop);
  EXPECT_EQ(f.edit->Text(), "12");
  EXPECT_EQ(f.beeps, 2);

  // Not every platform has a selection clipboard. Without one the middle click has nothing to
  // paste and the text must still be unchanged.
  if (QApplication::clipboard()->supportsSelection())
    QApplication::clipboard()->setText("x", QClipboard::Selection);
  QTest::mouseClick(f.edit, Qt::MiddleButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(f.edit->Text(), "12");

  QApplication::clipboard()->setText("x");
  // The caller owns the menu. Its paste action is found by object name, which does not depend on
  // the language of the caption.
  std::unique_ptr<QMenu> menu(f.edit->CreateContextMenu());
  for (QAction* a : menu->actions())
    if (a->objectName() == "edit-paste") a->trigger();
  EXPECT_EQ(f.edit->Text(), "12") << "the context menu's paste is held to the grammar";

  // The middle click may have moved the caret, so it is put back at the end before the input
  // method commits text; otherwise "3" could land elsewhere.
  f.edit->setCursorPosition(2);
  QInputMethodEvent im;
  im.setCommitString("x");
  QApplication::sendEvent(f.edit, &im);
  EXPECT_EQ(f.edit->Text(), "12");
  im.setCommitString("3");
  QApplication::sendEvent(f.edit, &im);
  EXPECT_EQ(f.edit->Text(), "123");
}

// How many digits one undo step removes is left open. The result only has to be valid and
// different from "123".
TEST(NumberEditKeys, UndoKeepsTheGrammar) {
  Form f;
  f.Focus(true);
  f.Set("|");
  f.Type("123");
  f.Key(Qt::Key_Z, {}, Qt::ControlModifier);
  EXPECT_TRUE(f.edit->ValidText(f.edit->Text())) << f.edit->Text();
  EXPECT_NE(f.edit->Text(), "123");
}

TEST(NumberEditKeys, TabEnterEscapeGoToTheForm) {
  Form f;
  f.Focus(true);
  for (int k : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    // The event is built here and not sent through Key because its accepted flag is needed
    // afterwards; an unaccepted key is what lets the form act on it.
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(f.edit, &e);
    EXPECT_FALSE(e.isAccepted()) << k;
  }
  QTest::keyClick(f.edit, Qt::Key_Tab);
  Pump();
  EXPECT_TRUE(f.other->hasFocus());
}

// Shift and Ctrl multiply the step by 100 and 10, both together by 1000, and Alt stops the spin.
// An empty text counts from 0, and without the negative option a step down from 0 stays there.
TEST(NumberEditSpin, KeysAndOptions) {
  struct Case {
    TNumberEditOptions O;
    const char* Before;
    int Key;
    Qt::KeyboardModifiers Mods;
    const char* After;
  } cases[] = {
      {0, "", Qt::Key_Up, Qt::NoModifier, "1"},
      {0, "5", Qt::Key_Down, Qt::NoModifier, "4"},
      {0, "0", Qt::Key_Up, Qt::ShiftModifier | Qt::ControlModifier, "1000"},
      {0, "0", Qt::Key_Up, Qt::ShiftModifier, "100"},
      {0, "0", Qt::Key_Up, Qt::ControlModifier, "10"},
      {0, "0", Qt::Key_Up, Qt::AltModifier, "0"},
      {kNoSpin, "0", Qt::Key_Up, Qt::NoModifier, "0"},
      {kNoSpin | kHidden, "0", Qt::Key_Up, Qt::NoModifier, "1"},
      {0, "0", Qt::Key_Down, Qt::NoModifier, "0"},
      {kNeg, "0", Qt::Key_Down, Qt::NoModifier, "-1"},
  };
  for (const auto& c : cases) {
    Form f;
    f.edit->SetOptions(c.O);
    f.Focus(true);
    f.Set(c.Before);
    f.Key(c.Key, {}, c.Mods);
    EXPECT_EQ(f.edit->Text(), c.After) << c.Before << " options " << int(c.O) << " mods " << int(c.Mods);
    // Only no-spin removes the button. Adding hidden spin brings back the arrow keys but not the
    // button.
    EXPECT_EQ(f.edit->SpinButton() != nullptr, !(c.O & kNoSpin));
  }
}

TEST(NumberEditSpin, GridOriginLimitAndOverflow) {
  struct Case {
    const char* Before;
    int Delta;
    const char* After;
  } grid[] = {{"2.2", 1, "2.5"}, {"2.2", -1, "1.5"}, {"2.5", 1, "3.5"}, {"2.5", -1, "1.5"}, {"0.5", -1, "0"}};
  for (const auto& c : grid) {
    Form f;
    Configure(*f.edit, nefFloat, 0, 18, kGrid);
    // With base 0.5 and increment 1 the grid is 0.5, 1.5, 2.5 and so on. From 2.2 a step goes to
    // the nearest grid point in its direction; from 2.5 it goes a full step. Below 0.5 comes -0.5,
    // which is held at 0.
    f.edit->SetIncrementBase(0.5);
    f.Focus(true);
    f.Set(c.Before);
    EXPECT_TRUE(f.edit->HandleSpin(0, c.Delta));
    EXPECT_EQ(f.edit->Text(), c.After) << c.Before << " " << c.Delta;
  }

  Form f;
  int spins = 0;
  f.edit->OnSpin = [&](TVornaNumberEdit*) { ++spins; };
  // Supplies the starting value when the text is empty: 41 and one step give 42.
  f.edit->OnGetSpinOrigin = [](TVornaNumberEdit*, TNumberEditValue& v) { v = {41, 0}; };
  f.Focus(true);
  f.Key(Qt::Key_Up);
  EXPECT_EQ(f.edit->Text(), "42") << "the origin of an empty text";
  EXPECT_EQ(spins, 1);
  EXPECT_TRUE(f.edit->isModified());
  f.edit->SetMaxLength(3);
  f.Set("999");
  f.Key(Qt::Key_Up);
  EXPECT_EQ(f.edit->Text(), "999");
  EXPECT_EQ(spins, 1) << "a spin at the limit changes nothing";

  Form o;
  Configure(*o.edit, nefFloat, 0, 18, 0);
  // To add 1e-15 the 17-digit number would have to be scaled by 10 to the 15th, so the spin is
  // refused with a beep and the text kept.
  o.edit->SetIncrement(1e-15);
  o.Focus(true);
  o.Set("12345678901234567");
  o.Key(Qt::Key_Up);
  EXPECT_EQ(o.edit->Text(), "12345678901234567");
  EXPECT_EQ(o.beeps, 1) << "aligning to 15 decimals would leave 64 bits";
  // Here the step itself is too large: 1000 times 1e16 is 1e19, above the 64-bit limit of about
  // 9.2e18.
  o.edit->SetIncrement(1e16);
  o.Set("0");
  o.Key(Qt::Key_Up, {}, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(o.edit->Text(), "0");
  EXPECT_EQ(o.beeps, 2) << "1000 steps of 1e16";

  Form r;
  r.edit->SetReadOnly(true);
  EXPECT_FALSE(r.edit->HandleSpin(0, 1));
}

// The button takes a strip as wide as a scroll bar, and the text margin on that side is equally
// wide so that digits do not run under it.
TEST(NumberEditSpin, ButtonInsideTheEdit) {
  Form f;
  QWidget* b = f.edit->SpinButton();
  ASSERT_NE(b, nullptr);
  int w = f.edit->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, f.edit);
  EXPECT_EQ(b->width(), w);
  EXPECT_GT(b->x(), f.edit->width() / 2);
  EXPECT_EQ(f.edit->textMargins().right(), w);
  // The upper half of the button counts up and the lower half down. A click also gives the edit
  // the focus.
  QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(w / 2, 2));
  EXPECT_EQ(f.edit->Text(), "1");
  EXPECT_TRUE(f.edit->hasFocus());
  QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(w / 2, b->height() - 2));
  EXPECT_EQ(f.edit->Text(), "0");
  // From right to left the button and its margin change sides together.
  f.edit->setLayoutDirection(Qt::RightToLeft);
  Pump();
  EXPECT_LT(b->x(), f.edit->width() / 2);
  EXPECT_EQ(f.edit->textMargins().left(), w);
  f.edit->setEnabled(false);
  EXPECT_FALSE(b->isEnabled());
  // b must not be used from here on, since the edit has given up its button; the margin goes with
  // it.
  f.edit->SetOptions(kNoSpin);
  EXPECT_EQ(f.edit->SpinButton(), nullptr);
  EXPECT_EQ(f.edit->textMargins().left(), 0);
}

TEST(NumberEditBalloon, OnlyOnceShown) {
  // The edit below is created before any Form, so the application has to be set up here.
  InitOffscreenApplication();
  TVornaNumberEdit hidden;
  EXPECT_FALSE(hidden.ShowBalloonTip("Title", "Text", 1));
  Form f;
  EXPECT_TRUE(f.edit->ShowBalloonTip("Title", "Text", 1));
  EXPECT_TRUE(f.edit->BalloonVisible());
  EXPECT_TRUE(f.edit->HideBalloonTip());
  EXPECT_FALSE(f.edit->HideBalloonTip());
}

// Ink columns of the text area.
std::pair<int, int> InkSpan(const QImage& img, const QRect& area, int threshold = 160) {
  // Stays at -1 on both sides when no pixel is darker than the threshold; the hint check at the
  // end relies on that.
  int l = -1, r = -1;
  for (int x = area.left(); x <= area.right(); ++x)
    for (int y = area.top(); y <= area.bottom(); ++y)
      if (qGray(img.pixel(x, y)) < threshold) {
        if (l < 0) l = x;
        r = x;
        break;
      }
  return {l, r};
}

TEST(NumberEditPixels, DigitGroupsAndHint) {
  Form f;
  f.edit->SetThousands(true);
  // Without the button only text can leave ink inside the area, and the inset of 4 pixels keeps
  // the frame out.
  f.edit->SetOptions(kNoSpin);
  f.Focus(false);
  f.edit->SetText("1234");
  QRect area(4, 4, f.edit->width() - 8, f.edit->height() - 8);
  auto grouped = InkSpan(f.edit->grab().toImage(), area);
  f.edit->SetThousands(false);
  auto plain = InkSpan(f.edit->grab().toImage(), area);
  int space = QFontMetrics(f.edit->font()).horizontalAdvance(' ');
  ASSERT_GE(plain.first, 0);
  EXPECT_EQ(grouped.first, plain.first) << "the text starts where the edit puts it";
  // "1 234" has one gap more than "1234", so the grouped ink should be wider by one space, give or
  // take a pixel.
  EXPECT_NEAR((grouped.second - grouped.first) - (plain.second - plain.first), space, 1);
  f.edit->SetThousands(true);
  f.Focus(true);
  // A selection background or the caret would count as ink. The caret is sent to the left end,
  // where the narrowed area leaves it out, and only the right edge is compared.
  f.edit->deselect();
  f.edit->setCursorPosition(0);
  auto focused = InkSpan(f.edit->grab().toImage(), area.adjusted(3, 0, 0, 0));
  EXPECT_NEAR(focused.second, plain.second, 1) << "focused: the plain text";
  f.edit->grab().save(ArtifactPath("numberEditFocused.png"));

  f.Focus(false);
  f.edit->SetText("");
  f.edit->SetEmptyText("amount");
  QImage img = f.edit->grab().toImage();
  img.save(ArtifactPath("numberEditHint.png"));
  // The darkest pixel tells grey from black: anti-aliased edges are lighter than the text colour,
  // so only the minimum says how dark the hint is.
  int darkest = 255;
  for (int x = area.left(); x <= area.right(); ++x)
    for (int y = area.top(); y <= area.bottom(); ++y)
      darkest = std::min(darkest, qGray(img.pixel(x, y)));
  EXPECT_LT(darkest, 200) << "the hint is painted";
  EXPECT_GT(darkest, 60) << "in grey";
  f.Focus(true);
  // The higher threshold of 200 also catches grey ink, which the default of 160 could miss.
  auto none = InkSpan(f.edit->grab().toImage(), area.adjusted(4, 0, 0, 0), 200);
  EXPECT_EQ(none.first, -1) << "no hint while focused";
}

} // namespace

namespace {

TEST(NumberEditSpin, WheelSpinsWhenAllowed) {
  Form f;
  f.Focus(true);
  auto wheel = [&](int dy, Qt::KeyboardModifiers mods) {
    // An angle of 120 is one notch of a common mouse wheel. The pixel delta is left empty so that
    // only the angle counts.
    QWheelEvent e(QPointF(5, 5), f.edit->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, dy), Qt::NoButton,
                  mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.edit, &e);
    return e.isAccepted();
  };
  EXPECT_TRUE(wheel(120, Qt::NoModifier));
  EXPECT_EQ(f.edit->Text(), "1");
  // Ctrl multiplies by ten for the wheel as for the keys: 1 becomes 11.
  EXPECT_TRUE(wheel(120, Qt::ControlModifier));
  EXPECT_EQ(f.edit->Text(), "11");
  EXPECT_TRUE(wheel(-120, Qt::NoModifier));
  EXPECT_EQ(f.edit->Text(), "10");
  f.edit->SetOptions(kNoSpin);
  EXPECT_FALSE(wheel(120, Qt::NoModifier)) << "refused: the parent may scroll";
  EXPECT_EQ(f.edit->Text(), "10");
}

} // namespace
