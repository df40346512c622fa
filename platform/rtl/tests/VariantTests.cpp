/*
 * Pins down how Variant converts, copies, computes, compares, holds arrays and takes on
 * user-registered kinds. Much of it is table driven: a row holds its operands with either the
 * expected result or an Err, and Catch turns the thrown exception class into that Err, so good and
 * failing rows share one loop. Expected texts depend on the shared FormatSettings, which is why
 * the table tests set the invariant ones first. Strictness about Null is shared state too and is
 * put back by the test that changes it. The last tests register small custom kinds and check that
 * casts, operators, copies and clears reach their hooks.
 */
#include "platform/rtl/CustomVariant.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

struct TestIntf : TInterfacedObject {};

// raw counts ten-thousandths: Cur(123456) is 12.3456 and Cur(25000) is 2.5.
Variant Cur(int64_t raw) {
  return Variant(Currency::FromRaw(raw));
}

// What a conversion or operation must give: a kind and text, or an error class.
enum class Err { None, Cast, Overflow, InvalidOp, DivByZero, ZeroDivide, InvalidFloat, FloatOverflow };

// The first matching handler wins, so a class has to stand before any class it derives from. An
// exception of a class not listed leaves Catch and fails the test.
template <class F> Err Catch(F&& f) {
  try {
    f();
    return Err::None;
  } catch (const EVariantTypeCastError&) {
    return Err::Cast;
  } catch (const EVariantOverflowError&) {
    return Err::Overflow;
  } catch (const EVariantInvalidOpError&) {
    return Err::InvalidOp;
  } catch (const EDivByZero&) {
    return Err::DivByZero;
  } catch (const EZeroDivide&) {
    return Err::ZeroDivide;
  } catch (const EInvalidOp&) {
    return Err::InvalidFloat;
  } catch (const EOverflow&) {
    return Err::FloatOverflow;
  }
}

// ---- Conversion matrix --------------------------------------------------------------------------

// Targets, in the column order of the table below.
const TVarType kTargets[] = {varSmallint, varInteger,  varInt64,  varShortInt, varByte,
                             varWord,     varLongWord, varUInt64, varSingle,   varDouble,
                             varCurrency, varBoolean,  varString, varUnknown};

// "C" cast error, "O" overflow, "*" success of the target kind (text not checked), "I" an interface;
// anything else: success of the target kind whose VarToStr is that text.
struct MatrixRow {
  const char* Name;
  // A function rather than a value, so each cell converts a freshly built source.
  std::function<Variant()> Source;
  // One entry per element of kTargets, in the same order.
  std::vector<const char*> Expect;
};

class VariantMatrix : public ::testing::Test {
protected:
  // Runs before each test of the fixture, so a changed decimal separator cannot leak from one into
  // the next.
  void SetUp() override { FormatSettings() = TFormatSettings::Invariant(); }
};

// Fractions round to the nearest integer with halves going to the even one: 1.5 and 2.5 both give
// 2, and -3.5 gives -4. A value outside the target's range is an overflow, while a source with no
// meaning for the target is a cast error. Empty converts to zero, False or empty text, but strict
// Null converts to nothing at all, not even to text.
TEST_F(VariantMatrix, EverySourceToEveryTarget) {
  IRef<IInterface> intf(new TestIntf);
  // Boolean True becomes -1 in signed, floating and currency targets but 1 in unsigned ones. The
  // text "true" acts as -1 throughout the numeric targets that accept it, so the unsigned ones
  // overflow, and Currency refuses it. NaN overflows the integer and currency targets, yet counts
  // as True. 1e300 fits Double but overflows Single.
  const std::vector<MatrixRow> rows = {
      {"Empty",
       [] { return Variant(); },
       {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "False", "", "I"}},
      {"Null", [] { return Null(); }, {"C", "C", "C", "C", "C", "C", "C", "C", "C", "C", "C", "C", "C", "C"}},
      {"True",
       [] { return Variant(true); },
       {"-1", "-1", "-1", "-1", "1", "1", "1", "1", "-1", "-1", "-1", "True", "True", "C"}},
      {"False",
       [] { return Variant(false); },
       {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "False", "False", "C"}},
      {"ShortInt -5",
       [] { return Variant(int8_t(-5)); },
       {"-5", "-5", "-5", "-5", "O", "O", "O", "O", "-5", "-5", "-5", "True", "-5", "C"}},
      {"Smallint 300",
       [] { return Variant(int16_t(300)); },
       {"300", "300", "300", "O", "O", "300", "300", "300", "300", "300", "300", "True", "300", "C"}},
      {"Integer 70000",
       [] { return Variant(int32_t(70000)); },
       {"O", "70000", "70000", "O", "O", "O", "70000", "70000", "70000", "70000", "70000", "True", "70000",
        "C"}},
      {"Int64 5e9",
       [] { return Variant(int64_t(5000000000)); },
       {"O", "O", "5000000000", "O", "O", "O", "O", "5000000000", "*", "5000000000", "5000000000", "True",
        "5000000000", "C"}},
      {"Int64 -1",
       [] { return Variant(int64_t(-1)); },
       {"-1", "-1", "-1", "-1", "O", "O", "O", "O", "-1", "-1", "-1", "True", "-1", "C"}},
      {"Byte 200",
       [] { return Variant(uint8_t(200)); },
       {"200", "200", "200", "O", "200", "200", "200", "200", "200", "200", "200", "True", "200", "C"}},
      {"Word 60000",
       [] { return Variant(uint16_t(60000)); },
       {"O", "60000", "60000", "O", "O", "60000", "60000", "60000", "60000", "60000", "60000", "True",
        "60000", "C"}},
      {"LongWord 4e9",
       [] { return Variant(uint32_t(4000000000u)); },
       {"O", "O", "4000000000", "O", "O", "O", "4000000000", "4000000000", "*", "4000000000", "4000000000",
        "True", "4000000000", "C"}},
      {"UInt64 1e19",
       [] { return Variant(uint64_t(10000000000000000000ull)); },
       {"O", "O", "O", "O", "O", "O", "O", "10000000000000000000", "*", "*", "O", "True",
        "10000000000000000000", "C"}},
      {"Single 1.5",
       [] { return Variant(1.5f); },
       {"2", "2", "2", "2", "2", "2", "2", "2", "1.5", "1.5", "1.5", "True", "1.5", "C"}},
      {"Double 2.5",
       [] { return Variant(2.5); },
       {"2", "2", "2", "2", "2", "2", "2", "2", "2.5", "2.5", "2.5", "True", "2.5", "C"}},
      {"Double -3.5",
       [] { return Variant(-3.5); },
       {"-4", "-4", "-4", "-4", "O", "O", "O", "O", "-3.5", "-3.5", "-3.5", "True", "-3.5", "C"}},
      {"Double 1e300",
       [] { return Variant(1e300); },
       {"O", "O", "O", "O", "O", "O", "O", "O", "O", "*", "O", "True", "1E300", "C"}},
      {"Double NaN",
       [] { return Variant(std::nan("")); },
       {"O", "O", "O", "O", "O", "O", "O", "O", "*", "*", "O", "True", "NAN", "C"}},
      {"Currency 12.3456",
       [] { return Cur(123456); },
       {"12", "12", "12", "12", "12", "12", "12", "12", "12.3456", "12.3456", "12.3456", "True", "12.3456",
        "C"}},
      {"Currency 2.5",
       [] { return Cur(25000); },
       {"2", "2", "2", "2", "2", "2", "2", "2", "2.5", "2.5", "2.5", "True", "2.5", "C"}},
      {"Date 45000.5",
       [] { return Variant::FromDate(45000.5); },
       {"O", "45000", "45000", "O", "O", "45000", "45000", "45000", "45000.5", "45000.5", "45000.5", "True",
        "*", "C"}},
      {"String 42",
       [] { return Variant("42"); },
       {"42", "42", "42", "42", "42", "42", "42", "42", "42", "42", "42", "True", "42", "C"}},
      {"String 1.5",
       [] { return Variant("1.5"); },
       {"2", "2", "2", "2", "2", "2", "2", "2", "1.5", "1.5", "1.5", "True", "1.5", "C"}},
      {"String -1",
       [] { return Variant("-1"); },
       {"-1", "-1", "-1", "-1", "O", "O", "O", "O", "-1", "-1", "-1", "True", "-1", "C"}},
      {"String abc",
       [] { return Variant("abc"); },
       {"C", "C", "C", "C", "C", "C", "C", "C", "C", "C", "C", "C", "abc", "C"}},
      {"String True",
       [] { return Variant("true"); },
       {"-1", "-1", "-1", "-1", "O", "O", "O", "O", "-1", "-1", "C", "True", "true", "C"}},
      {"Interface",
       [intf] { return Variant(intf); },
       {"C", "C", "C", "C", "C", "C", "C", "C", "C", "C", "C", "C", "C", "I"}},
  };
  for (const MatrixRow& row : rows) {
    // The loop runs to the row's length, so a row that is too long would index past the end of
    // kTargets.
    ASSERT_EQ(row.Expect.size(), std::size(kTargets)) << row.Name;
    for (size_t i = 0; i < row.Expect.size(); ++i) {
      const std::string expect = row.Expect[i];
      const TVarType target = kTargets[i];
      SCOPED_TRACE(std::string(row.Name) + " -> " + VarTypeAsText(target));
      Variant result;
      // Building the source happens inside Catch as well, so an exception from either step is
      // classified.
      Err err = Catch([&] { result = VarAsType(row.Source(), target); });
      if (expect == "C") {
        EXPECT_EQ(err, Err::Cast);
      } else if (expect == "O") {
        EXPECT_EQ(err, Err::Overflow);
      } else {
        // Stops here on an error, since result would still be the Empty it started as and the
        // checks below would only add noise.
        ASSERT_EQ(err, Err::None);
        EXPECT_EQ(result.VType(), target);
        if (expect == "I") {
          // The interface row captures intf, so a second call to Source yields the same object and
          // the pointers can be compared.
          EXPECT_EQ(result.AsInterface().get(), row.Source().AsInterface().get());
        } else if (expect != "*") {
          EXPECT_EQ(VarToStr(result), expect);
        }
      }
    }
  }
}

TEST_F(VariantMatrix, NullConversionMessageAndLooseMode) {
  try {
    Null().AsDouble();
    // Reached only if the conversion did not throw.
    FAIL();
  } catch (const EVariantTypeCastError& e) {
    EXPECT_EQ(e.Message, "Could not convert variant of type (Null) into type (Double)");
  }
  EXPECT_EQ(VarToStr(Null()), "");
  EXPECT_EQ(VarToStrDef(Null(), "n/a"), "n/a");
  // The default stands in for Null alone; Empty has a text of its own, the empty string.
  EXPECT_EQ(VarToStrDef(Variant(), "n/a"), "");
  // This switch is shared state. Left off, it would make later conversions of Null yield 0 where
  // other tests expect a cast error.
  SetNullStrictConvert(false);
  EXPECT_EQ(Null().AsDouble(), 0);
  EXPECT_EQ(VarAsType(Null(), varInteger).AsInteger(), 0);
  SetNullStrictConvert(true);
  EXPECT_THROW(VarAsType(Null(), varInteger), EVariantTypeCastError);
}

TEST_F(VariantMatrix, TextUnderFormatSettings) {
  // With a comma as separator, text using a point is refused outright. That holds for AsInteger
  // too, which does not fall back to reading the leading 1.
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(Variant("1,25").AsDouble(), 1.25);
  EXPECT_EQ(VarToStr(Variant(1.25)), "1,25");
  EXPECT_THROW(Variant("1.25").AsDouble(), EVariantTypeCastError);
  EXPECT_THROW(Variant("1.25").AsInteger(), EVariantTypeCastError);
  // Needed for the last check, where the same text with a point must be readable again.
  FormatSettings() = TFormatSettings::Invariant();
  EXPECT_EQ(Variant("1.25").AsDouble(), 1.25);
}

TEST_F(VariantMatrix, DatesAndStrings) {
  Variant d = VarAsType(Variant("03/05/2024"), varDate);
  EXPECT_EQ(d.VType(), varDate);
  // The text is read month first, as 5 March 2024. Dates count days from 30 December 1899, which
  // makes that day 45356.
  EXPECT_EQ(d.AsDouble(), 45356.0);
  EXPECT_EQ(VarToStr(Variant::FromDate(45356.0)), "03/05/2024");
  // Booleans convert to numbers, but there is no way from them to a date.
  EXPECT_THROW(VarAsType(Variant(true), varDate), EVariantTypeCastError);
  EXPECT_THROW(VarAsType(Variant("no date"), varDate), EVariantTypeCastError);
}

TEST_F(VariantMatrix, TypedGetters) {
  EXPECT_EQ(Variant(int64_t(1) << 40).AsInt64(), int64_t(1) << 40);
  // 2^40 needs more than 32 bits, so the narrower getter throws instead of cutting the value off.
  EXPECT_THROW(Variant(int64_t(1) << 40).AsInteger(), EVariantOverflowError);
  EXPECT_EQ(Variant(uint64_t(UINT64_MAX)).AsUInt64(), UINT64_MAX);
  EXPECT_THROW(Variant(uint64_t(UINT64_MAX)).AsInt64(), EVariantOverflowError);
  EXPECT_EQ(Variant(-1).AsBoolean(), true);
  EXPECT_EQ(Variant(Currency::FromRaw(15000)).AsCurrency().Value, 15000);
  // Four decimals are kept, rounded: 1.23456789 * 10000 is 12345.6789, stored as 12346.
  EXPECT_EQ(Variant(1.23456789).AsCurrency().Value, 12346);
  EXPECT_EQ(Variant(7).AsString(), "7");
  EXPECT_EQ(Variant::FromDate(1.5).AsDate(), 1.5);
  // A leading dollar sign marks hexadecimal text: 1 * 16 + 15 = 31.
  EXPECT_EQ(Variant("$1F").AsInteger(), 31);
}

// ---- Value semantics ----------------------------------------------------------------------------

TEST(VariantValue, SmallCopiesShareTextAndMovesEmpty) {
  // Growing Variant beyond 24 bytes stops the build here.
  static_assert(sizeof(Variant) == 24);
  Variant a(std::string("hello"));
  Variant b = a;
  // Giving a a new value must leave b alone, even if the two shared one text until now.
  a = Variant("other");
  EXPECT_EQ(b.AsString(), "hello");
  Variant c = std::move(b);
  // The source of a move is promised to be Empty, a stronger rule than the unspecified state many
  // library types leave behind.
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(c.AsString(), "hello");
  c = c; // self-assignment keeps the value
  EXPECT_EQ(c.AsString(), "hello");
  EXPECT_EQ(Variant("x", varOleStr).VType(), varOleStr);
  EXPECT_EQ(Variant("x", varUString).StringRef(), "x");
  // StringRef does not convert: an Integer throws here, whereas AsString would return its digits.
  EXPECT_THROW(Variant(1).StringRef(), EVariantTypeCastError);
}

TEST(VariantValue, InterfacesAreCounted) {
  auto* obj = new TestIntf;
  IRef<IInterface> ref(obj);
  {
    Variant v(ref);
    Variant w = v;
    // One count each for ref, v and w. The check after the block shows that both variants give
    // theirs back.
    EXPECT_EQ(obj->RefCount(), 3);
    EXPECT_EQ(w.AsInterface().get(), obj);
  }
  EXPECT_EQ(obj->RefCount(), 1);
  // Braces matter: with parentheses this would declare a function.
  Variant nil{IRef<IInterface>()};
  EXPECT_EQ(nil.VType(), varUnknown);
  // A null interface counts as clear although its kind is varUnknown, not Empty.
  EXPECT_TRUE(VarIsClear(nil));
}

TEST(VariantValue, TypeTests) {
  struct Case {
    Variant V;
    bool Ordinal, Float, Numeric, Str, Clear;
  };
  // The less obvious rows: Null is not clear, Currency counts as a float, Boolean is both ordinal
  // and numeric, and a date is none of these even though it is stored as a number.
  const Case cases[] = {
      {Variant(), false, false, false, false, true},
      {Null(), false, false, false, false, false},
      {Variant(true), true, false, true, false, false},
      {Variant(int8_t(1)), true, false, true, false, false},
      {Variant(uint64_t(1)), true, false, true, false, false},
      {Variant(1.0f), false, true, true, false, false},
      {Cur(1), false, true, true, false, false},
      {Variant::FromDate(1), false, false, false, false, false},
      {Variant("a"), false, false, false, true, false},
      {Variant("a", varOleStr), false, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(VarTypeAsText(c.V.VType()));
    EXPECT_EQ(VarIsOrdinal(c.V), c.Ordinal);
    EXPECT_EQ(VarIsFloat(c.V), c.Float);
    EXPECT_EQ(VarIsNumeric(c.V), c.Numeric);
    EXPECT_EQ(VarIsStr(c.V), c.Str);
    EXPECT_EQ(VarIsClear(c.V), c.Clear);
  }
  EXPECT_EQ(VarTypeAsText(varUString), "UnicodeString");
  EXPECT_EQ(::testing::PrintToString(Variant(5)), "Integer 5");
  EXPECT_EQ(::testing::PrintToString(Null()), "Null");
  // An array's kind is the element kind with the varArray bit added, and its name is built the
  // same way.
  EXPECT_EQ(VarTypeAsText(varArray | varVariant), "Array Variant");
}

// ---- Arithmetic ---------------------------------------------------------------------------------

struct OpCase {
  const char* Name;
  Variant A, B;
  TVarOp Op;
  TVarType Kind; // of the result when Error is None
  // "*" leaves the text unchecked. Rows that expect an error leave it empty and put 0 in Kind, and
  // neither is looked at.
  const char* Text;
  Err Error;
};

// Small integer kinds compute as Integer, so the bytes 200 + 100 give 300. INT32_MAX + 1 widens to
// Int64, but Int64 has nothing wider to go to and overflows. LongWord with Integer gives Int64.
// Two UInt64 operands stay UInt64, so 10 - 20 overflows there instead of turning negative.
TEST(VariantArithmetic, BinaryOperatorTable) {
  FormatSettings() = TFormatSettings::Invariant();
  IRef<IInterface> intf(new TestIntf);
  const int64_t i64max = std::numeric_limits<int64_t>::max();
  // Null takes precedence even over division by zero. Text plus text joins, but text with a number
  // is numeric: "1" + 2 is 3. Currency stays Currency with an Integer, so 1 / 3 is 0.3333, but
  // becomes Double with a Double. True counts as -1, so True + 1 is 0. An Integer shift count
  // wraps at 32: 33 acts as 1, and 1 becomes 2. Shifting right fills with zeros, so -1 shifted by
  // 28 keeps four one bits, 15.
  const OpCase cases[] = {
      {"int+int", 2, 3, opAdd, varInteger, "5", Err::None},
      {"Integer overflow widens", INT32_MAX, 1, opAdd, varInt64, "2147483648", Err::None},
      {"Int64 overflow", Variant(i64max), 1, opAdd, 0, "", Err::Overflow},
      {"Int64 product overflow", Variant(i64max), 2, opMultiply, 0, "", Err::Overflow},
      {"bytes add to Integer", uint8_t(200), uint8_t(100), opAdd, varInteger, "300", Err::None},
      {"UInt64 add", uint64_t(1) << 63, uint64_t(1), opAdd, varUInt64, "9223372036854775809", Err::None},
      {"UInt64 below zero", uint64_t(10), uint64_t(20), opSubtract, 0, "", Err::Overflow},
      {"LongWord gives Int64", uint32_t(4000000000u), 1, opAdd, varInt64, "4000000001", Err::None},
      {"int/int fractional", 7, 2, opDivide, varDouble, "3.5", Err::None},
      {"div", 7, 2, opIntDivide, varInteger, "3", Err::None},
      {"div negative truncates", -7, 2, opIntDivide, varInteger, "-3", Err::None},
      {"mod", 7, 2, opModulus, varInteger, "1", Err::None},
      {"mod sign of dividend", -7, 2, opModulus, varInteger, "-1", Err::None},
      {"x/0", 1, 0, opDivide, 0, "", Err::ZeroDivide},
      {"0/0", 0, 0, opDivide, 0, "", Err::InvalidFloat},
      {"div by 0", 1, 0, opIntDivide, 0, "", Err::DivByZero},
      {"mod by 0", 1, 0, opModulus, 0, "", Err::DivByZero},
      {"double+int", 1.5, 1, opAdd, varDouble, "2.5", Err::None},
      {"single*single", 1.5f, 2.0f, opMultiply, varSingle, "3", Err::None},
      {"single+double", 1.5f, 2.0, opAdd, varDouble, "3.5", Err::None},
      {"double overflow", 1e308, 10.0, opMultiply, 0, "", Err::FloatOverflow},
      {"currency+int", Cur(15000), 2, opAdd, varCurrency, "3.5", Err::None},
      {"currency*currency", Cur(15000), Cur(20000), opMultiply, varCurrency, "3", Err::None},
      {"currency/int", Cur(10000), 3, opDivide, varCurrency, "0.3333", Err::None},
      {"currency+double", Cur(15000), 0.25, opAdd, varDouble, "1.75", Err::None},
      {"currency overflow", Cur(i64max), Cur(10000), opAdd, 0, "", Err::Overflow},
      {"string concat", "ab", "c", opAdd, varString, "abc", Err::None},
      {"string+int is numeric", "1", 2, opAdd, varDouble, "3", Err::None},
      {"int+string is numeric", 2, "1.5", opAdd, varDouble, "3.5", Err::None},
      {"string*string", "1.5", "2", opMultiply, varDouble, "3", Err::None},
      {"string+currency", "1.5", Cur(10000), opAdd, varCurrency, "2.5", Err::None},
      {"bad text", "abc", 1, opAdd, 0, "", Err::Cast},
      {"Null+int", Null(), 1, opAdd, varNull, "", Err::None},
      {"int+Null", 1, Null(), opMultiply, varNull, "", Err::None},
      {"Null/0", Null(), 0, opDivide, varNull, "", Err::None},
      {"Null and True", Null(), true, opAnd, varNull, "", Err::None},
      {"Empty+int", Variant(), 5, opAdd, varInteger, "5", Err::None},
      {"Empty+string", Variant(), "x", opAdd, varString, "x", Err::None},
      {"Empty+Empty", Variant(), Variant(), opAdd, varInteger, "0", Err::None},
      {"date+int", Variant::FromDate(45000.25), 1, opAdd, varDate, "*", Err::None},
      {"date-date", Variant::FromDate(45001.5), Variant::FromDate(45000.25), opSubtract, varDate, "*",
       Err::None},
      {"date*2", Variant::FromDate(2), 2, opMultiply, varDouble, "4", Err::None},
      {"bool and bool", true, false, opAnd, varBoolean, "False", Err::None},
      {"bool or int", true, 0, opOr, varBoolean, "True", Err::None},
      {"bool xor bool", true, true, opXor, varBoolean, "False", Err::None},
      {"bool + int", true, 1, opAdd, varInteger, "0", Err::None},
      {"int and int", 6, 3, opAnd, varInteger, "2", Err::None},
      {"int or int", 6, 3, opOr, varInteger, "7", Err::None},
      {"int xor int", 6, 3, opXor, varInteger, "5", Err::None},
      {"shl wraps at 32", 1, 33, opShiftLeft, varInteger, "2", Err::None},
      {"Int64 shl", int64_t(1), 33, opShiftLeft, varInt64, "8589934592", Err::None},
      {"shr brings zeros", -1, 28, opShiftRight, varInteger, "15", Err::None},
      {"interface+int", intf, 1, opAdd, 0, "", Err::InvalidOp},
      {"array+int", VarArrayOf({1}), 1, opAdd, 0, "", Err::InvalidOp},
  };
  for (const OpCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Variant r;
    Err err = Catch([&] { r = VarOp(c.A, c.B, c.Op); });
    // A mismatch ends the whole test, so rows after the first wrong one are not run.
    ASSERT_EQ(err, c.Error);
    if (c.Error != Err::None) continue;
    // Compared by name, so a failure prints readable kinds instead of numbers.
    EXPECT_EQ(VarTypeAsText(r.VType()), VarTypeAsText(c.Kind));
    // For Null the kind says it all, and date rows with "*" get their values checked in
    // DatesAndOperators.
    if (std::string(c.Text) != "*" && c.Kind != varNull) {
      EXPECT_EQ(VarToStr(r), c.Text);
    }
  }
}

TEST(VariantArithmetic, DatesAndOperators) {
  // Fractions of a day survive: 45000.25 + 1 is 45001.25, and the difference of two dates below is
  // a plain count of days, 1.25.
  EXPECT_EQ((Variant::FromDate(45000.25) + 1).AsDouble(), 45001.25);
  EXPECT_EQ((Variant::FromDate(45001.5) - Variant::FromDate(45000.25)).AsDouble(), 1.25);
  Variant v = 10;
  v += 5;
  v -= 1;
  v *= 2;
  v /= 4;
  // The steps give 15, 14, 28 and 7. Division yields Double even when the quotient is whole.
  EXPECT_EQ(v.VType(), varDouble);
  EXPECT_EQ(v.AsDouble(), 7);
  EXPECT_EQ(VarToStr(Variant(7) % 4), "3");
  EXPECT_EQ(VarToStr(VarIntDiv(Variant(7.6), 2)), "4"); // 7.6 rounds to 8 first
  EXPECT_EQ(VarToStr(Variant(5) & 3), "1");
  EXPECT_EQ(VarToStr(Variant(5) | 3), "7");
  EXPECT_EQ(VarToStr(Variant(5) ^ 3), "6");
}

TEST(VariantArithmetic, UnaryTable) {
  FormatSettings() = TFormatSettings::Invariant();
  struct Case {
    const char* Name;
    Variant V;
    TVarOp Op;
    TVarType Kind;
    const char* Text;
    Err Error;
  };
  // Negation gives at least an Integer: the Smallint -32768 becomes 32768, which 16 bits cannot
  // hold, while the lowest Int64 overflows. Not keeps the width instead, so byte 1 flips to 254.
  // Text is read first and its meaning picks the kind of Not: "False" is a Boolean and gives True,
  // "5" is a number and gives -6.
  const Case cases[] = {
      {"neg int", 5, opNegate, varInteger, "-5", Err::None},
      {"neg smallint min widens", int16_t(-32768), opNegate, varInteger, "32768", Err::None},
      {"neg Int64 min", Variant(std::numeric_limits<int64_t>::min()), opNegate, 0, "", Err::Overflow},
      {"neg byte", uint8_t(5), opNegate, varInteger, "-5", Err::None},
      {"neg double", 1.5, opNegate, varDouble, "-1.5", Err::None},
      {"neg currency", Cur(15000), opNegate, varCurrency, "-1.5", Err::None},
      {"neg string", "2.5", opNegate, varDouble, "-2.5", Err::None},
      {"neg Null", Null(), opNegate, varNull, "", Err::None},
      {"neg Empty", Variant(), opNegate, varInteger, "0", Err::None},
      {"not true", true, opNot, varBoolean, "False", Err::None},
      {"not int", 0, opNot, varInteger, "-1", Err::None},
      {"not byte keeps width", uint8_t(1), opNot, varByte, "254", Err::None},
      {"not text bool", "False", opNot, varBoolean, "True", Err::None},
      {"not text number", "5", opNot, varInteger, "-6", Err::None},
      {"not Null", Null(), opNot, varNull, "", Err::None},
      {"neg interface", IRef<IInterface>(new TestIntf), opNegate, 0, "", Err::InvalidOp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Variant r;
    // A row that expects an error passes here only with that very class of exception; the checks
    // below are for results.
    ASSERT_EQ(Catch([&] { r = VarUnaryOp(c.V, c.Op); }), c.Error);
    if (c.Error != Err::None) continue;
    EXPECT_EQ(r.VType(), c.Kind);
    if (c.Kind != varNull) {
      EXPECT_EQ(VarToStr(r), c.Text);
    }
  }
  EXPECT_EQ(VarToStr(-Variant(3)), "-3");
  EXPECT_EQ(VarToStr(~Variant(true)), "False");
}

// ---- Comparison ---------------------------------------------------------------------------------

TEST(VariantCompare, RelationTable) {
  FormatSettings() = TFormatSettings::Invariant();
  struct Case {
    const char* Name;
    Variant A, B;
    // What the operators ==, < and > must say. The other three operators are derived from these in
    // the loop.
    bool Eq, Lt, Gt;
    // What VarCompareValue must say, which can differ: Empty == 0 holds, yet the relationship is
    // vrNotEqual.
    TVariantRelationship Rel;
  };
  const double nan = std::nan("");
  // Two texts compare as text, so "10" is less than "9", but against a number the text is read as
  // one and "10" is greater than 9. The operators place Null below Empty and numbers, while
  // VarCompareValue reports only vrNotEqual. True is greater than False although it converts to
  // -1. Int64 max against 2^63 must be an exact comparison: as doubles the two would be equal, and
  // read as signed 2^63 would turn negative.
  const Case cases[] = {
      {"int = double", 1, 1.0, true, false, false, vrEqual},
      {"int < double", 1, 1.5, false, true, false, vrLessThan},
      {"text number vs int", "10", 9, false, false, true, vrGreaterThan},
      {"int vs text number", 9, "10", false, true, false, vrLessThan},
      {"texts compare as text", "10", "9", false, true, false, vrLessThan},
      {"text that is no number vs int", "abc", 5, false, false, true, vrGreaterThan},
      {"text case", "a", "B", false, true, false, vrLessThan},
      {"same text", "abc", "abc", true, false, false, vrEqual},
      {"Null = Null", Null(), Null(), true, false, false, vrEqual},
      {"Null vs int", Null(), 1, false, true, false, vrNotEqual},
      {"int vs Null", 1, Null(), false, false, true, vrNotEqual},
      {"Null vs Empty", Null(), Variant(), false, true, false, vrNotEqual},
      {"Empty vs 0", Variant(), 0, true, false, false, vrNotEqual},
      {"Empty vs text", Variant(), "", true, false, false, vrNotEqual},
      {"Empty vs Empty", Variant(), Variant(), true, false, false, vrEqual},
      {"Int64 max vs UInt64 2^63", Variant(std::numeric_limits<int64_t>::max()), Variant(uint64_t(1) << 63),
       false, true, false, vrLessThan},
      {"negative vs UInt64", -1, Variant(uint64_t(1)), false, true, false, vrLessThan},
      {"currency = double", Cur(15000), 1.5, true, false, false, vrEqual},
      {"currency = int", Cur(20000), 2, true, false, false, vrEqual},
      {"currency fraction vs int", Cur(20001), 2, false, false, true, vrGreaterThan},
      {"true > false", true, false, false, false, true, vrGreaterThan},
      {"text bool vs bool", "True", true, true, false, false, vrEqual},
      {"dates", Variant::FromDate(2), Variant::FromDate(1), false, false, true, vrGreaterThan},
      {"text date vs date", "03/05/2024", Variant::FromDate(45356), true, false, false, vrEqual},
      {"NaN", nan, nan, false, false, false, vrNotEqual},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.A == c.B, c.Eq);
    EXPECT_EQ(c.A != c.B, !c.Eq);
    EXPECT_EQ(c.A < c.B, c.Lt);
    EXPECT_EQ(c.A > c.B, c.Gt);
    // For NaN both flags are false, so <= and >= must be false as well and only != holds.
    EXPECT_EQ(c.A <= c.B, c.Lt || c.Eq);
    EXPECT_EQ(c.A >= c.B, c.Gt || c.Eq);
    EXPECT_EQ(VarCompareValue(c.A, c.B), c.Rel);
  }
}

TEST(VariantCompare, SameValue) {
  EXPECT_TRUE(VarSameValue(5, "5"));
  EXPECT_TRUE(VarSameValue(Null(), Null()));
  EXPECT_FALSE(VarSameValue(Null(), Variant()));
  // Stricter than ==, which takes Empty and 0 for equal. Both operand orders are tried.
  EXPECT_FALSE(VarSameValue(Variant(), 0));
  EXPECT_FALSE(VarSameValue(0, Variant()));
  EXPECT_TRUE(VarSameValue(Variant(), Variant()));
  IRef<IInterface> a(new TestIntf), b(new TestIntf);
  EXPECT_TRUE(VarSameValue(a, a));
  EXPECT_FALSE(VarSameValue(a, b));
  // Interfaces can be tested for being the same object but have no order.
  EXPECT_THROW((void)(Variant(a) < Variant(b)), EVariantInvalidOpError);
}

// ---- Arrays -------------------------------------------------------------------------------------

TEST(VariantArray, BoundsElementsAndCopies) {
  // Bounds come in pairs of low and high: the first dimension runs from 1 to 3, the second from 0
  // to 1.
  Variant a = VarArrayCreate({1, 3, 0, 1}, varInteger);
  EXPECT_TRUE(VarIsArray(a));
  EXPECT_EQ(a.VType(), varArray | varInteger);
  EXPECT_EQ(VarArrayDimCount(a), 2);
  EXPECT_EQ(VarArrayLowBound(a, 1), 1);
  EXPECT_EQ(VarArrayHighBound(a, 1), 3);
  EXPECT_EQ(VarArrayHighBound(a, 2), 1);
  // Dimensions are numbered from 1, and this array has two.
  EXPECT_THROW(VarArrayHighBound(a, 3), EVariantInvalidArgError);
  EXPECT_EQ(VarArrayGet(a, {2, 1}).VType(), varInteger); // elements start as zero of the kind
  VarArrayPut(a, "42", {2, 1});                          // converted to the element kind
  EXPECT_EQ(VarArrayGet(a, {2, 1}).VType(), varInteger);
  EXPECT_EQ(VarArrayGet(a, {2, 1}).AsInteger(), 42);
  // 0 lies below the first dimension's low bound of 1. The next line fails for another reason: it
  // gives one index for two dimensions.
  EXPECT_THROW(VarArrayGet(a, {0, 0}), EVariantBadIndexError);
  EXPECT_THROW(VarArrayGet(a, {1}), EVariantBadIndexError);
  // The put converts to the element kind first, so text that is no number is refused.
  EXPECT_THROW(VarArrayPut(a, "x", {1, 0}), EVariantTypeCastError);

  Variant copy = a;
  VarArrayPut(copy, 7, {2, 1});
  // Writing through the copy must not show in the original, which still holds 42.
  EXPECT_EQ(VarArrayGet(a, {2, 1}).AsInteger(), 42);

  Variant b = VarArrayOf({1, "two", Null()});
  EXPECT_EQ(VarArrayElementType(b), varVariant);
  // VarArrayOf counts from 0, so three values end at index 2.
  EXPECT_EQ(VarArrayHighBound(b, 1), 2);
  EXPECT_EQ(b[1].AsString(), "two");
  EXPECT_TRUE(b[2].IsNull());
  // The argument is the new high bound, not a length: the array now runs from 0 to 4, old values
  // stay and new slots are Empty.
  VarArrayRedim(b, 4);
  EXPECT_EQ(VarArrayHighBound(b, 1), 4);
  EXPECT_EQ(b[1].AsString(), "two");
  EXPECT_TRUE(b[4].IsEmpty());
  // Shrinks to the single element at index 0.
  VarArrayRedim(b, 0);
  EXPECT_EQ(b[0].AsInteger(), 1);
  // Asking a plain value for its dimensions gives 0, but asking for a bound throws.
  EXPECT_EQ(VarArrayDimCount(Variant(1)), 0);
  EXPECT_THROW(VarArrayHighBound(Variant(1), 1), EVariantNotAnArrayError);
  EXPECT_THROW(VarArrayCreate({0, 1}, varNull), EVariantArrayCreateError);
  EXPECT_THROW(VarAsType(b, varInteger), EVariantTypeCastError);
}

// ---- A custom type ------------------------------------------------------------------------------

// Whole cents in the payload; counts copies and clears so the hooks are seen to run.
class TCentsType : public TCustomVariantType {
public:
  using TCustomVariantType::TCustomVariantType;
  // Running totals over the life of the object, so a test has to compare differences.
  int Copies = 0, Clears = 0;
  std::string TypeName() const override { return "Cents"; }
  bool IsNumeric() const override { return true; }
  // Zero cents counts as clear, though the variant still carries the custom kind.
  bool IsClear(const TVarData& v) const override { return v.VInt64 == 0; }
  void Clear(TVarData& v) override {
    ++Clears;
    SimplisticClear(v);
  }
  void Copy(TVarData& dest, const TVarData& source, bool) override {
    ++Copies;
    SimplisticCopy(dest, source);
  }
  void Cast(TVarData& dest, const TVarData& source) override {
    Variant src = Variant::FromVarData(source);
    // Goes by way of Double, so numbers and numeric text both work: "2.25" becomes 225. Rounding,
    // rather than cutting off, absorbs binary error in the product.
    int64_t cents = static_cast<int64_t>(std::llround(src.AsDouble() * 100));
    // Releases what dest held before its kind and payload are overwritten. The cents are already
    // worked out by now, so nothing is read from source after this.
    VarDataClear(dest);
    dest.VType = VarType();
    dest.VInt64 = cents;
  }
  void CastTo(TVarData& dest, const TVarData& source, TVarType varType) override {
    // Turns cents into a Double and leaves the rest to the general cast, which then applies its
    // usual rules: 150 becomes 1.5, and as an Integer 2.
    Variant d(static_cast<double>(source.VInt64) / 100);
    VarDataCastTo(dest, d.Data(), varType);
  }
  // The result replaces left. Both payloads are taken as cents, so the other operand must have
  // been cast to this kind before the call.
  void BinaryOp(TVarData& left, const TVarData& right, TVarOp op) override {
    if (op == opAdd)
      left.VInt64 += right.VInt64;
    else if (op == opSubtract)
      left.VInt64 -= right.VInt64;
    else
      RaiseInvalidOp();
  }
  void UnaryOp(TVarData& v, TVarOp op) override {
    // Relies on RaiseInvalidOp throwing; if it returned, the value would be negated for any
    // operator.
    if (op != opNegate) RaiseInvalidOp();
    v.VInt64 = -v.VInt64;
  }
  void Compare(const TVarData& l, const TVarData& r, TVarCompareResult& rel) override {
    rel = l.VInt64 < r.VInt64 ? crLessThan : l.VInt64 > r.VInt64 ? crGreaterThan : crEqual;
  }
  // Fills the payload directly without going through Cast, so tests start from an exact number of
  // cents.
  Variant Make(int64_t cents) {
    TVarData d{};
    d.VType = VarType();
    d.VInt64 = cents;
    return Variant::FromVarData(d);
  }
};

TEST(VariantCustom, RegisteredTypeServesEveryOperation) {
  FormatSettings() = TFormatSettings::Invariant();
  // Constructing the object registers the kind. It is declared before the variants that use it, so
  // they are destroyed first, while their hooks still exist.
  TCentsType cents;
  const TVarType code = cents.VarType();
  EXPECT_GE(code, CFirstUserType);
  EXPECT_EQ(FindCustomVariantType(code), &cents);
  EXPECT_EQ(VarTypeAsText(code), "Cents");

  Variant a = cents.Make(150);
  EXPECT_TRUE(VarIsCustom(a));
  EXPECT_TRUE(VarIsNumeric(a));
  EXPECT_FALSE(VarIsClear(a));
  EXPECT_TRUE(VarIsClear(cents.Make(0)));

  // Casts both ways.
  EXPECT_EQ(VarAsType(a, varDouble).AsDouble(), 1.5);
  EXPECT_EQ(VarToStr(a), "1.5");
  EXPECT_EQ(a.AsInteger(), 2);
  // The target is the custom kind, so this runs its Cast.
  Variant fromText = VarAsType(Variant("2.25"), code);
  EXPECT_EQ(fromText.VType(), code);
  EXPECT_EQ(fromText.Data().VInt64, 225);

  // Operators: promotion on either side ends in the custom BinaryOp.
  Variant s1 = a + 1;
  EXPECT_EQ(s1.VType(), code);
  // The 1 is cast to 100 cents: 150 + 100 = 250. The swapped form below must give the same.
  EXPECT_EQ(s1.Data().VInt64, 250);
  Variant s2 = Variant(1) + a;
  EXPECT_EQ(s2.VType(), code);
  EXPECT_EQ(s2.Data().VInt64, 250);
  // The text is cast as well: 150 - 50 = 100.
  EXPECT_EQ((a - "0.5").Data().VInt64, 100);
  // BinaryOp handles only adding and subtracting, and UnaryOp below only negation.
  EXPECT_THROW(a * 2, EVariantInvalidOpError);
  EXPECT_EQ((-a).Data().VInt64, -150);
  EXPECT_THROW(~a, EVariantInvalidOpError);
  // A Null operand makes the result Null here too, instead of being cast to cents, which would
  // throw.
  EXPECT_TRUE((a + Null()).IsNull());

  // Comparison through Compare.
  EXPECT_TRUE(a == 1.5);
  EXPECT_TRUE(Variant(1.5) == a);
  EXPECT_TRUE(a < 2);
  EXPECT_TRUE(Variant(2) > a);
  EXPECT_EQ(VarCompareValue(a, cents.Make(150)), vrEqual);
  EXPECT_TRUE(VarSameValue(a, 1.5));

  // Copy and clear run the hooks.
  int copies = cents.Copies, clears = cents.Clears;
  {
    Variant b = a;
    // Exactly one Copy call for the new variant.
    EXPECT_EQ(cents.Copies, copies + 1);
  }
  // One more clear in all, from b leaving its block. Constructing b must therefore not have
  // cleared anything.
  EXPECT_EQ(cents.Clears, clears + 1);
}

TEST(VariantCustom, RegistrationCodes) {
  TCentsType first;
  // The code is still held by first, so asking for it again is refused.
  EXPECT_THROW(TCentsType{first.VarType()}, EVariantError);
  EXPECT_THROW(TCentsType{TVarType(0x0100)}, EVariantError);
  TVarType code;
  {
    TCentsType second;
    // Kept past the life of second, to look the code up once its owner is gone.
    code = second.VarType();
    EXPECT_NE(code, first.VarType());
  }
  // Destroying the type gives its code back, which is why it can be requested again below.
  EXPECT_EQ(FindCustomVariantType(code), nullptr);
  TCentsType requested(code);
  EXPECT_EQ(requested.VarType(), code);
  EXPECT_EQ(FindCustomVariantType(code), &requested);
}

TEST(VariantCustom, BaseHooksRefuse) {
  // Overrides only Clear and Copy, so the checks below meet the base class's own answers: cast
  // errors for conversions in both directions and invalid operations for arithmetic and
  // comparison.
  struct Plain : TCustomVariantType {
    void Clear(TVarData& v) override { SimplisticClear(v); }
    void Copy(TVarData& d, const TVarData& s, bool) override { SimplisticCopy(d, s); }
  } plain;
  TVarData d{};
  d.VType = plain.VarType();
  Variant v = Variant::FromVarData(d);
  EXPECT_THROW(VarAsType(v, varInteger), EVariantTypeCastError);
  EXPECT_THROW(VarAsType(Variant(1), plain.VarType()), EVariantTypeCastError);
  EXPECT_THROW(v + v, EVariantInvalidOpError);
  EXPECT_THROW((void)(v == v), EVariantInvalidOpError);
  // Without a TypeName of its own, the kind is named by its code, a dollar sign and four
  // hexadecimal digits.
  EXPECT_EQ(VarTypeAsText(plain.VarType()), "$" + IntToHex(plain.VarType(), 4));
}

} // namespace
