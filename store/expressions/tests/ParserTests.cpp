// End to end: expression text in, value or error out, through the parser, the nodes and the libraries.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "store/expressions/tests/ExpressionFixture.h"
#include "platform/rtl/DateTime.h"
#include "store/values/FixedVariant.h"
#include "store/expressions/Parser.h"
#include "support/locale/Translate.h"

namespace {

// A row expects either a value or an error, and an empty Error selects the value check. V, Near
// and Err fill the fields by position, so the order of the fields matters to all three.
struct Case {
  std::string Text;
  Variant Value;
  std::string Error; // expected message; empty for a value
  int Pos = -1;      // expected error position; -1 not checked
  // A tolerance is for results that carry rounding, such as Round(1.2345, 2), or follow the clock,
  // such as Now - Today.
  double Tol = 0;    // > 0: compare as doubles within Tol
};

Case V(std::string text, Variant value) {
  return {std::move(text), std::move(value), {}, -1, 0};
}
// The tolerance loosens only the number: the kind of the value must still match exactly.
Case Near(std::string text, Variant value, double tol) {
  return {std::move(text), std::move(value), {}, -1, tol};
}
// Positions count from 1, so the second minus of "- -1" is at 3. Leaving pos out skips that check,
// as the rows for errors in computing a value do, such as 1 / 0.
Case Err(std::string text, std::string message, int pos = -1) {
  return {std::move(text), Variant(), std::move(message), pos, 0};
}

// The kind is explicit because the table test compares kinds as well as text: literals, Copy and
// Trim give varUString, while Proper, Upper and Lower give varOleStr.
Variant Str(const char* s, TVarType kind = varUString) {
  return Variant(std::string_view(s), kind);
}

// Null and the unassigned variant are both present because operators treat them differently: PRICE
// + 1 gives 1, as if the Null were zero, while EMPTYV + 1 stays unassigned.
IRef<TTestProvider> MakeProvider() {
  IRef<TTestProvider> p(new TTestProvider);
  p->Add("A", int32_t(1));
  p->Add("B", int32_t(2));
  p->Add("PRICE", Null());
  p->Add("NAME", Null());
  p->Add("BT", true);
  p->Add("BF", false);
  p->Add("BN", Null());
  p->Add("EMPTYV", Variant());
  // Shares its name with a built-in function. The bare name Date gives the current date, and only
  // [Date] reaches this variable.
  p->Add("DATE", Variant::FromDate(45000.25));
  // Noon, half a day past midnight, so that D1 - D2 has a fraction: from midnight on 1 March to
  // noon on 5 March is 4.5 days.
  p->Add("D1", Variant::FromDate(EncodeDate(2024, 3, 5) + 0.5));
  p->Add("D2", Variant::FromDate(EncodeDate(2024, 3, 1)));
  // The number 1.5, held as 15 with one decimal; FX * 2 is therefore 30 with one decimal.
  p->Add("FX", FixedToVar(TFixed(15, 1)));
  p->Add("ЦЕНА", int32_t(10));
  // The dot is part of the name, so this variable is separate from PRICE, which is Null.
  p->Add("T.PRICE", int32_t(7));
  p->Add("S", Variant("SRBK"));
  p->Add("LEN2", int32_t(4));
  return p;
}

// A missing Error means success. Being optional, it also keeps an error with an empty text apart
// from a value.
struct Outcome {
  Variant Value;
  std::optional<std::string> Error;
  // Stays 0 unless an EExpressionError brings a position.
  int Pos = 0;
};

// Parsing and evaluation share one try block, so a row need not say at which of the two stages its
// error appears.
Outcome RunCase(const std::string& text, IRef<IExpressionProvider> provider) {
  Outcome o;
  try {
    IRef<IExpressionEvaluator> e = ParseExpression(text, std::move(provider));
    // Blank text yields an empty reference without an exception, so it has to become an error
    // here, before the tree is used.
    if (!e) {
      o.Error = "<no tree>";
      return o;
    }
    // The provider's values do not depend on the row, so moving twice before the read must not
    // change the result.
    e->Position(0);
    e->Position(1);
    o.Value = e->Get_Value();
  } catch (const EExpressionError& x) {
    // This handler stands before the general one because only here is the position picked up.
    o.Error = x.Message;
    o.Pos = x.Position;
  } catch (const Exception& x) {
    o.Error = x.Message;
  }
  return o;
}

// Each V row pins the kind with the value, so the casts count: Max(2, 2.0) is the int32_t 2,
// Abs(-3) a 64-bit 3, Frac(7) a uint8_t 0. Shifts work on 32 bits: 1 SHL 33 shifts by 33 mod 32 =
// 1 and gives 2, and (-1) SHR 28 fills with zeros and gives 15. Rows on the current date call
// Date() while the table is built, and the expression is computed later, so a tolerance of one day
// covers a midnight in between.
std::vector<Case> Cases() {
  // Repeats the value of D1 in MakeProvider; the date rows hold only while the two are equal.
  const TDateTime d1 = EncodeDate(2024, 3, 5) + 0.5;
  // The operands are chosen so that a wrong grouping changes the outcome. 2 ^ 3 ^ 2 folds left: 8
  // ^ 2 = 64, where a right fold would give 512. In 2 ^ 3 | 1 the | goes first: 3 | 1 = 3, then 2
  // ^ 3 = 8. NOT binds tighter than =, so with A = 1 and B = 2, NOT A = B compares -2 with 2. OR
  // does too: BF = BF OR BT means BF = (BF OR BT), which is false, and A = 1 OR B = 2 fails on 1
  // OR B.
  return {
      // precedence: levels, left folding, the sign
      V("1 + 2 * 3", int32_t(7)),
      V("2 ^ 3 ^ 2", 64.0),
      V("2 ^ 3 | 1", 8.0),
      V("1 SHL 2 + 1", int32_t(5)),
      V("1 << 2 + 1", int32_t(5)),
      V("8 - 2 - 1", int32_t(5)),
      V("-1 + 2", int32_t(1)),
      V("-2 * 3 + 1", int32_t(-5)),
      V("-(1 + 2) * 2", int32_t(-6)),
      V("+3 - 1", int32_t(2)),
      // the sign binds looser than a power, tighter than the other arithmetic operators
      V("-2 ^ 2", -4.0),
      V("-2 ^ 2 * 3", -12.0),
      V("-2 ^ 3 ^ 2", -64.0),
      V("2 ^ -1", 0.5),
      V("-2 ^ -2", -0.25),
      V("2 ^ -1 * 4", 2.0),
      V("2 ^ +3", 8.0),
      Err("2 * -1", "Illegal unary \"-\" usage", 5),
      Err("1 - -1", "Illegal unary \"-\" usage", 5),
      V("-A SHL 1", int32_t(-2)),
      V("- A * 2", int32_t(-2)),
      V("NOT NOT BT", true),
      V("'a' = 'A'", false),
      V("A * (-1)", int32_t(-1)),
      Err("A * -1", "Illegal unary \"-\" usage", 5),
      Err("*1", "Illegal unary \"*\" usage", 1),
      Err("- -1", "Illegal unary \"-\" usage", 3),
      V("NOT A = B", false),
      V("NOT (A = B)", true),
      V("NOT A = 0 - 2", true),
      V("!BF AND BT", true),
      V("not BT or BT", true),
      V("(A = 1) OR (B = 3)", true),
      V("(A = 1) AND (B = 3)", false),
      Err("A = 1 OR B = 2", "Illegal arguments for boolean operation"),
      V("BF = BF OR BT", false),
      V("A < B", true),
      V("A <= 1", true),
      V("A >= 2", false),
      V("A <> B", true),
      V("A != B", true),
      V("A == 1", true),
      V("B > A", true),
      V("A := 5", int32_t(5)),
      // literals
      V("'a'#13#10'b'", Str("a\r\nb")),
      V("'it''s'", Str("it's")),
      V("#65#66", Str("AB")),
      V("''", Str("")),
      V("Len('a'#13#10'b')", int32_t(4)),
      Err("#255", "Invalid character code in line:\r255", 1),
      Err("#1000", "Invalid character code in line:\r1000", 1),
      Err("'x'#", "Invalid character code in line:\r", 1),
      Err("'abc", "Unterminated string literal", 1),
      Err("1 + 'abc", "Unterminated string literal", 5),
      V("2147483647", int32_t(2147483647)),
      Err("2147483648", "Invalid number format \"2147483648\"", 1),
      V("1E5", 100000.0),
      V("1e6", 1000000.0),
      V("1.5", 1.5),
      V("2.5E2", 250.0),
      Err("1E-5", "Invalid number format \"1E\"", 1),
      Near("{2024-03-05}", Variant::FromDate(EncodeDate(2024, 3, 5)), 1e-9),
      Near("{03/05/2024}", Variant::FromDate(EncodeDate(2024, 3, 5)), 1e-9),
      Near("{2024-03-05 12:00}", Variant::FromDate(d1), 1e-9),
      Err("{abc}", "Invalid date/time format \"abc\"", 1),
      Err("{2024-03-05", "Missing closing bracket \"}\"", 1),
      // identifiers
      V("ЦЕНА * 2", int32_t(20)),
      V("цена + 1", int32_t(11)),
      Err("Ёж", "Unknown function or variable \"Ёж\"", 1),
      V("T.PRICE", int32_t(7)),
      V("t.price + A", int32_t(8)),
      Err("_X", "Unknown function or variable \"_X\"", 1),
      Err("Йод", "Unsupported symbol \"Й\"", 1),
      Err("Foo + 1", "Unknown function or variable \"Foo\"", 1),
      Err("A + foo(1)", "Unknown function or variable \"foo\"", 5),
      Near("Date", Variant::FromDate(Date()), 1.0),
      V("[Date]", Variant::FromDate(45000.25)),
      V("[ЦЕНА]", int32_t(10)),
      Err("[Len]", "Unknown function or variable \"Len\"", 2),
      Err("[1]", "Invalid bracket \"[\" usage", 1),
      Err("[A", "Missing closing bracket \"]\"", 1),
      V("LEN('abc' )", int32_t(3)),
      V("Len('abc')", int32_t(3)),
      V("len ( 'abc' )", int32_t(3)),
      V("Max(1 2 3)", int32_t(3)),
      V("Max(1, 2,, 3)", int32_t(3)),
      Err("Len(,'a')", "Missing argument for \"LEN\"", 5),
      Err("Len('a'", "Missing closing bracket \")\"", 4),
      Err("(1 + 2", "Missing closing bracket \")\"", 1),
      Err("NOT", "Missing argument for \"NOT\"", 1),
      Err("not", "Missing argument for \"not\"", 1),
      Err("!", "Missing argument for \"!\"", 1),
      Err("NOT -1", "Illegal unary \"-\" usage", 5),
      Err("1 +", "Missing argument for \"+\"", 3),
      Err("-", "Missing argument for \"-\"", 1),
      Err("A B", "Invalid expression:\rA B", 3),
      Err("(1))", "Invalid expression:\r(1))", 4),
      Err("1 +\t2", "Unsupported symbol \"\t\"", 4),
      Err("?", "Unsupported symbol \"?\"", 1),
      Err("1 + \x02 2", "Unsupported symbol \"\x02\"", 5),
      Err(std::string("1 \0 2", 5), std::string("Invalid expression:\r1 \0 2", 25), 3),
      Err("1 : 2", "Invalid expression:\r1 : 2", 3),
      // operators over values
      V("PRICE > 0", false),
      V("PRICE = 0", true),
      V("NAME = ''", true),
      V("PRICE + 1", int32_t(1)),
      V("PRICE = PRICE", true),
      Err("BN OR BT", "Illegal arguments for boolean operation"),
      Err("BT AND BN", "Illegal arguments for boolean operation"),
      V("EMPTYV + 1", Variant()),
      V("EMPTYV = EMPTYV", Variant()),
      V("'ab' + 'c'", Str("abc")),
      V("7 / 2", 3.5),
      V("7 % 2", int32_t(1)),
      V("-7 % 2", int32_t(-1)),
      V("2 ^ 10", 1024.0),
      Err("1 / 0", "Floating point division by zero"),
      V("D1 + 1", Variant::FromDate(d1 + 1)),
      V("D1 - 1", Variant::FromDate(d1 - 1)),
      V("D1 - D2", Variant::FromDate(4.5)),
      V("D1 + 0.5", Variant::FromDate(d1 + 0.5)),
      Err("D1 * 2", "Illegal arguments for date/time operation"),
      Err("D1 / 2", "Illegal arguments for date/time operation"),
      Err("D1 + 'x'", "Illegal arguments for date/time operation"),
      Err("D1 + BT", "Illegal arguments for date/time operation"),
      V("D1 > D2", true),
      V("1 | 2", int32_t(3)),
      V("6 & 3", int32_t(2)),
      V("6 XOR 3", int32_t(5)),
      V("1 SHL 33", int32_t(2)),
      V("(-1) SHR 28", int32_t(15)),
      V("(-1) >> 28", int32_t(15)),
      Err("True | 1", "Illegal arguments for bitwize operation"),
      Err("1.5 & 1", "Illegal arguments for bitwize operation"),
      V("FX * 2", FixedToVar(TFixed(30, 1))),
      V("FX + 1", FixedToVar(TFixed(25, 1))),
      V("FX > 1", true),
      Err("FX / 2", "Invalid variant operation"),
      // general library
      V("IIF(1 = 1, 'a', 1/0)", Str("a")),
      V("IIF(A > B, 'a', 'b')", Str("b")),
      Err("IIF(1, 'a', 'b')", "Invalid arguments for function \"IIF\""),
      Err("IIF(BT, 1)", "Invalid arguments for function \"IIF\""),
      V("NVL(Null, Null, 3)", int32_t(3)),
      V("NVL(PRICE, A)", int32_t(1)),
      V("NVL(A, 1/0)", int32_t(1)),
      V("NVL(Null)", Null()),
      V("NOT 0", int32_t(-1)),
      Err("NOT 'x'", "Invalid arguments for function \"NOT\""),
      // math library
      V("Max(5, 9, 7)", int32_t(9)),
      V("Min(5, 9, 7)", int32_t(5)),
      V("Max(2, 2.0)", int32_t(2)),
      V("Min(2.5, 1)", int32_t(1)),
      Err("Max()", "Invalid arguments for function \"MAX\""),
      Err("Min(1, 'a')", "Invalid arguments for function \"MIN\""),
      V("Round(2.5)", 3.0),
      V("Round(-2.5)", -3.0),
      Near("Round(1.2345, 2)", 1.23, 1e-12),
      Near("Round(1234.5, -2)", 1200.0, 1e-3),
      V("Round(7, 3)", 7LL),
      Err("Round(1.5, 1.5)", "Invalid arguments for function \"ROUND\""),
      V("Int(-2.7)", -2.0),
      V("Int(7)", 7LL),
      Near("Frac(-2.7)", -0.7, 1e-12),
      V("Frac(7)", uint8_t(0)),
      V("Abs(-3)", 3LL),
      V("Abs(-2.5)", 2.5),
      V("SQRT(16)", 4.0),
      Err("SQRT(-1)", "Invalid floating point operation"),
      Err("Ln(0)", "Floating point division by zero"),
      Near("Ln(Exp(2))", 2.0, 1e-12),
      Near("Sin(Pi / 2) + Cos(0) + Tan(0) + Atn(0)", 2.0, 1e-12),
      V("Float(3)", 3.0),
      Err("Sin('a')", "Invalid arguments for function \"SIN\""),
      Err("Int(1, 2)", "Invalid arguments for function \"INT\""),
      // constant library
      V("Pi", 3.141592653589793),
      V("Pi()", 3.141592653589793),
      Err("Pi(1)", "Invalid arguments for function \"PI\""),
      V("True", true),
      V("false()", false),
      V("Null", Null()),
      // string library
      V("Copy('abcdef', 2, 3)", Str("bcd")),
      V("Copy('abcdef', 4)", Str("def")),
      V("Copy('abcdef', 0, 2)", Str("ab")),
      V("Copy('abcdef', 9)", Str("")),
      V("Copy('abcdef', 5, 10)", Str("ef")),
      V("Delete('abcdef', 2, 3)", Str("aef")),
      V("Delete('abcdef', 3)", Str("ab")),
      V("Delete('abcdef', 9, 1)", Str("abcdef")),
      V("Delete('abcdef', 0, 1)", Str("bcdef")),
      V("Pos('cd', 'abcdef')", int32_t(3)),
      V("Pos('x', 'abcdef')", int32_t(0)),
      V("Pos('S', S) = 1", true),
      V("Proper('hELLO wORLD')", Str("Hello world", varOleStr)),
      V("Upper('привет')", Str("ПРИВЕТ", varOleStr)),
      V("Lower('ÀБВ')", Str("àбв", varOleStr)),
      V("Len('цена')", int32_t(4)),
      V("Trim('  a b  ')", Str("a b")),
      V("Str(True)", Str("Y")),
      V("Str(False)", Str("N")),
      V("Str(Null)", Str("")),
      V("Str(12)", Str("12")),
      Err("Trim(Null)", "Invalid arguments for function \"TRIM\""),
      Err("Len(1)", "Invalid arguments for function \"LEN\""),
      Err("Copy('abc', '1')", "Invalid arguments for function \"COPY\""),
      V("FormatFloat('0.00', 3.14159)", Str("3.14")),
      V("FormatCurr('0.00', 2.25)", Str("2.25")),
      V("FormatDateTime('yyyy-mm-dd', D2)", Str("2024-03-01")),
      Err("FormatDateTime('yyyy', 1)", "Invalid arguments for function \"FORMATDATETIME\""),
      // date-time library
      V("Year(D1)", uint16_t(2024)),
      V("Month(D1)", uint16_t(3)),
      V("Day(D1)", uint16_t(5)),
      V("DMY(5, 3, 2024)", Variant::FromDate(EncodeDate(2024, 3, 5))),
      V("YMD(2024, 3, 5)", Variant::FromDate(EncodeDate(2024, 3, 5))),
      Err("YMD(2024, 2, 30)", "Invalid argument to date encode"),
      Err("Year(2024)", "Invalid arguments for function \"YEAR\""),
      Near("Today", Variant::FromDate(Date()), 1.0),
      Near("Tomorrow - Yesterday", Variant::FromDate(2.0), 1e-9),
      Near("Now - Today", Variant::FromDate(0.5), 0.5 + 1e-6),
  };
}

// One provider serves every row, which works because its values change only through Add, and no
// row calls that. A failed ASSERT ends the whole test, leaving the later rows unrun, while a
// failed EXPECT goes on to the next check.
TEST(Parser, TableOfExpressions) {
  IRef<TTestProvider> provider = MakeProvider();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.Text);
    Outcome o = RunCase(c.Text, IRef<IExpressionProvider>(provider));
    if (!c.Error.empty()) {
      // Has to be an ASSERT, since the next line dereferences the optional.
      ASSERT_TRUE(o.Error.has_value()) << "value of kind " << VarTypeAsText(o.Value.VType());
      EXPECT_EQ(*o.Error, c.Error);
      if (c.Pos >= 0) {
        EXPECT_EQ(o.Pos, c.Pos);
      }
      continue;
    }
    // The message is built only when the assertion fails, which is when Error holds a text to
    // dereference.
    ASSERT_FALSE(o.Error.has_value()) << *o.Error;
    // Compared as names, so that a failure prints readable kinds.
    EXPECT_EQ(VarTypeAsText(o.Value.VType()), VarTypeAsText(c.Value.VType()));
    // Both sides go through AsDouble, which lets dates be compared as numbers of days. Without a
    // tolerance the values are compared only if the kinds agree; otherwise the check above has
    // already failed the row.
    if (c.Tol > 0) {
      EXPECT_NEAR(o.Value.AsDouble(), c.Value.AsDouble(), c.Tol);
    } else if (o.Value.VType() == c.Value.VType()) {
      EXPECT_TRUE(VarSameValue(o.Value, c.Value)) << VarToStr(o.Value) << " vs " << VarToStr(c.Value);
    }
  }
}

// Blank text is not an error, so a caller must test the reference before using it. A tab counts as
// blank here, although inside an expression, as in the table row with "1 +\t2", it is an
// unsupported symbol.
TEST(Parser, EmptyTextGivesNoTree) {
  for (const char* text : {"", "   ", " \t "}) {
    IRef<IExpressionParser> p = CoExpressionParser::Create();
    p->Set_Expression(text);
    EXPECT_FALSE(p->Parse()) << '"' << text << '"';
  }
}

// Follows the status through a failure: psEmpty before any text, psParse from the setting of a
// text until a parse succeeds, then psReady.
TEST(Parser, StatusAndRetryAfterError) {
  IRef<TTestProvider> provider = MakeProvider();
  // Status is read through the class pointer, while p owns the parser and keeps it alive.
  auto* raw = new TExpressionParser;
  IRef<IExpressionParser> p(raw);
  EXPECT_EQ(raw->Status(), psEmpty);
  p->Set_Expression("  A + Zed  ");
  // Outer blanks go when the text is set, which is why the bare "A + Zed" further down counts as
  // the same text.
  EXPECT_EQ(p->Get_Expression(), "A + Zed");
  EXPECT_EQ(raw->Status(), psParse);
  p->Set_Provider(IRef<IExpressionProvider>(provider));
  EXPECT_THROW(p->Parse(), EExpressionError);
  // A failed parse leaves the status as it was, so Parse can be called again without setting the
  // text anew.
  EXPECT_EQ(raw->Status(), psParse);
  // Added in capitals yet found as Zed, because the provider ignores case. With A = 1 the sum is 1
  // + 41 = 42.
  provider->Add("ZED", int32_t(41));
  IRef<IExpressionEvaluator> tree = p->Parse();
  ASSERT_TRUE(tree);
  EXPECT_EQ(raw->Status(), psReady);
  EXPECT_EQ(tree->Get_Value().AsInteger(), 42);
  // the same text again keeps the tree; another provider keeps the variables resolved before
  p->Set_Expression("A + Zed");
  // Comparing pointers shows that the very same tree comes back, not an equal one parsed again.
  EXPECT_EQ(p->Parse().get(), tree.get());
  p->Set_Provider({});
  EXPECT_EQ(p->Parse().get(), tree.get());
  // A different text drops the kept tree, so its names are looked up afresh.
  p->Set_Expression("A");
  EXPECT_THROW(p->Parse(), EExpressionError); // no provider: A is unknown now
}

// Argument errors quote a function by this name, hence "LEN" in the row for Len(1). An unknown
// name is quoted as it was typed, as "Foo" is.
TEST(Parser, FunctionNodeIsNamedInCapitals) {
  IRef<IExpressionEvaluator> e = ParseExpression("len('abc')");
  auto* f = dynamic_cast<TExpressionFunction*>(e.get());
  // The cast succeeds because a lone call is itself the root of the tree; the ASSERT guards the
  // dereference below.
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Name(), "LEN");
}

// Number literals and date literals differ: 1.25 still reads with a dot while the settings ask for
// a comma, but the text in braces follows the date format and separator of the settings.
TEST(Parser, DecimalSeparatorOfTheSettings) {
  const char old = FormatSettings().DecimalSeparator;
  const std::string oldDate = FormatSettings().ShortDateFormat;
  const char oldSep = FormatSettings().DateSeparator;
  FormatSettings().DecimalSeparator = ',';
  FormatSettings().ShortDateFormat = "dd.MM.yyyy";
  FormatSettings().DateSeparator = '.';
  EXPECT_EQ(ParseExpression("1.25 * 2")->Get_Value().AsDouble(), 2.5);
  EXPECT_EQ(ParseExpression("{05.03.2024}")->Get_Value().AsDate(), EncodeDate(2024, 3, 5));
  // FormatSettings() gives access to shared settings, so the old values go back for the sake of
  // the other tests, such as the table rows with {03/05/2024}.
  FormatSettings().DecimalSeparator = old;
  FormatSettings().ShortDateFormat = oldDate;
  FormatSettings().DateSeparator = oldSep;
}

TEST(Parser, TranslatedErrorTexts) {
  // Replace returns the text to put back at the end.
  std::string old = Translator().Replace("Parser", "CannotResolveEntry", "Неизвестное имя \"%s\"");
  try {
    ParseExpression("1 + Икс");
    // Without this line the test would pass silently if no exception came.
    ADD_FAILURE() << "no error";
  } catch (const EExpressionError& e) {
    EXPECT_EQ(e.Message, "Неизвестное имя \"Икс\"");
    // The name starts after the four characters of "1 + ", so it is at 5.
    EXPECT_EQ(e.Position, 5);
  }
  // a translation whose placeholders do not fit falls back to the English text
  Translator().Replace("Parser", "CannotResolveEntry", "%d %d");
  // The message has one text to insert, while "%d %d" asks for two numbers.
  try {
    ParseExpression("Икс");
    ADD_FAILURE() << "no error";
  } catch (const EExpressionError& e) {
    EXPECT_EQ(e.Message, "Unknown function or variable \"Икс\"");
  }
  // The translation must not outlast the test: the table rows for unknown names expect the English
  // text.
  Translator().Replace("Parser", "CannotResolveEntry", old);
  Translator().Delete("Parser", "CannotResolveEntry");
}

// Three shapes grow deep in different ways: brackets, a chain of operators and nested calls. Each
// has to end in an exception that a caller can catch, since a real stack overflow would end the
// process.
TEST(Parser, DeepTextsFailInsteadOfOverflowingTheStack) {
  const std::string nested = std::string(100000, '(') + "1" + std::string(100000, ')');
  EXPECT_THROW(ParseExpression(nested), EExpressionError);
  std::string chain = "1";
  // The text has no nesting, but left folding makes 1+1+1 into (1+1)+1, so the tree gains a level
  // with each operator and a recursive walk would go 100000 deep.
  for (int i = 0; i < 100000; ++i)
    chain += "+1";
  EXPECT_THROW(ParseExpression(chain), EExpressionError);
  std::string calls;
  for (int i = 0; i < 100000; ++i)
    calls += "Abs(";
  // The calls are never closed, so the test asks only for the type of the error and not for its
  // text.
  EXPECT_THROW(ParseExpression(calls + "1"), EExpressionError);
  // well within the bounds
  std::string sum = "1";
  // One leading 1 and a thousand additions make 1001; a limit on depth has to leave room for sums
  // of this length.
  for (int i = 0; i < 1000; ++i)
    sum += " + 1";
  EXPECT_EQ(ParseExpression(sum)->Get_Value().AsInteger(), 1001);
  EXPECT_EQ(ParseExpression(std::string(100, '(') + "2" + std::string(100, ')'))->Get_Value().AsInteger(), 2);
}

// A wrong argument type does not stop the parse: the tree is built and the first read of the value
// throws. Code that wants to reject such a text has to evaluate it as well.
TEST(Parser, ArgumentErrorsComeAtEvaluation) {
  IRef<IExpressionEvaluator> e = ParseExpression("Len(1)");
  ASSERT_TRUE(e);
  EXPECT_THROW(e->Get_Value(), EExpressionError);
}

} // namespace
