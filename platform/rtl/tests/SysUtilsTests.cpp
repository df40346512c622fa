/*
 * Pins down the conversions between numbers and text, the rounding functions and Currency, which
 * stores ten-thousandths in a 64-bit integer. Tables pair inputs with exact results, and the loops
 * stream the input into the failure text so that a bad row can be found. Two tie rules live side
 * by side: float formatting and SimpleRoundTo round halves away from zero, while Round, RoundTo
 * and Currency go to the even neighbour. Parsing is checked mainly through the Try functions, with
 * the throwing forms next to them for their exceptions. Other separators are passed in as local
 * TFormatSettings objects, so the shared FormatSettings() is read but not changed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Swaps the usual roles of comma and point in a local object. The thousand separator is a string,
// not a char, because it can take more than one byte, as the Russian one does.
TFormatSettings Comma() {
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = ".";
  return fs;
}

// ---- Float to text ----

TEST(FloatToStr, FifteenSignificantDigits) {
  // Fifteen digits hide binary noise: 0.1 + 0.2 is stored slightly above 0.3 and still prints as
  // "0.3". Plain notation ends where the integer part would need a sixteenth digit, at 1E15, and
  // below 0.0001 on the small side.
  struct Case {
    double v;
    const char* expected;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {-123.456, "-123.456"},
      {1e14, "100000000000000"},
      {1e15, "1E15"},
      {123456789012345678.0, "1.23456789012346E17"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {-1.5e-10, "-1.5E-10"},
      {1e300, "1E300"},
      {5e-324, "4.94065645841247E-324"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::nan(""), "NAN"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FloatToStr(c.v), c.expected) << c.v;
  // Only the decimal separator shows up; this function does not group thousands even when a
  // separator for them is set.
  EXPECT_EQ(FloatToStr(1234.5, Comma()), "1234,5");
}

TEST(FloatToStrF, EachFormat) {
  struct Case {
    double v;
    TFloatFormat f;
    // precision counts significant digits. digits means decimals for ffFixed, ffNumber and
    // ffCurrency, but the least number of exponent digits for ffGeneral and ffExponent, so 2 gives
    // E03 where 0 gives E3. Precision is applied first: 123.456 at 4 becomes 123.5 and is then
    // padded to "123.50".
    int precision, digits;
    const char* expected;
  } cases[] = {
      {1234.5, ffGeneral, 15, 0, "1234.5"},
      {1234.5, ffGeneral, 3, 0, "1.23E3"},
      {1234.5, ffGeneral, 3, 2, "1.23E03"},
      {0.000012345, ffGeneral, 3, 0, "1.23E-5"},
      {1234.5, ffExponent, 4, 2, "1.235E+03"}, // a tie rounds away from zero
      {1234.5, ffExponent, 15, 0, "1.23450000000000E+3"},
      {-0.00012, ffExponent, 3, 4, "-1.20E-0004"},
      {0, ffExponent, 3, 2, "0.00E+00"},
      {2.5, ffFixed, 15, 0, "3"},
      {-2.5, ffFixed, 15, 0, "-3"},
      {1.005, ffFixed, 15, 2, "1.00"}, // binary 1.00499999...
      {0.125, ffFixed, 15, 2, "0.13"},
      {-0.001, ffFixed, 15, 2, "0.00"}, // no sign on a zero result
      {123.456, ffFixed, 4, 2, "123.50"},
      {1234567.891, ffFixed, 4, 2, "1.235E6"}, // more integer digits than the precision
      {999.999, ffFixed, 15, 2, "1000.00"},
      {1234567.891, ffNumber, 15, 2, "1,234,567.89"},
      {-1234567.891, ffNumber, 15, 0, "-1,234,568"},
      {123, ffNumber, 15, 1, "123.0"},
      {1234.5, ffCurrency, 15, 2,
       "\xC2\xA4"
       "1,234.50"},
      {-1234.5, ffCurrency, 15, 2,
       "(\xC2\xA4"
       "1,234.50)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FloatToStrF(c.v, c.f, c.precision, c.digits), c.expected) << c.v << " " << c.f;
}

TEST(FloatToStrF, CurrencyLayouts) {
  TFormatSettings fs;
  fs.CurrencyString = "$";
  // The position in the array is the CurrencyFormat code, so the entries must stay in this order.
  // The same holds for negative and NegCurrFormat below.
  const char* positive[] = {"$1.50", "1.50$", "$ 1.50", "1.50 $"};
  for (int i = 0; i < 4; ++i) {
    fs.CurrencyFormat = static_cast<uint8_t>(i);
    EXPECT_EQ(FloatToStrF(1.5, ffCurrency, 15, 2, fs), positive[i]) << i;
  }
  const char* negative[] = {"($1.50)", "-$1.50",  "$-1.50",   "$1.50-",  "(1.50$)", "-1.50$",
                            "1.50-$",  "1.50$-",  "-1.50 $",  "-$ 1.50", "1.50 $-", "$ 1.50-",
                            "$ -1.50", "1.50- $", "($ 1.50)", "(1.50 $)"};
  for (int i = 0; i < 16; ++i) {
    fs.NegCurrFormat = static_cast<uint8_t>(i);
    EXPECT_EQ(FloatToStrF(-1.5, ffCurrency, 15, 2, fs), negative[i]) << i;
  }
  TFormatSettings ru = TFormatSettings::Russian();
  // The literals are split after A0 because the digit that follows would otherwise be read as part
  // of the hex escape.
  EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2, ru), "-1\xC2\xA0"
                                                         "234,50 ₽");
  EXPECT_EQ(FloatToStrF(1234567.5, ffNumber, 15, 1, ru), "1\xC2\xA0"
                                                         "234\xC2\xA0"
                                                         "567,5");
}

TEST(FormatFloat, Masks) {
  // A 0 in the mask forces a digit and a # shows one only if it is needed, so 7 under "000" is
  // "007" and 0 under "#" is empty. Integer digits beyond the mask are still printed, and literals
  // may stand between digits, as in "12-34". E+ writes the sign for positive exponents too, e-
  // only for negative ones. The third section is chosen after rounding: 0.001 under "0.00" becomes
  // zero and prints "zero".
  struct Case {
    const char* mask;
    double v;
    const char* expected;
  } cases[] = {
      {"0", 1234.567, "1235"},
      {"0.00", 1234.567, "1234.57"},
      {"#.##", 1234.567, "1234.57"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0.00", -0.5, "-0.50"},
      {"#,##0", 999, "999"},
      {"#,##0", 1000, "1,000"},
      {"0.###", 1.5, "1.5"},
      {"0.###", 2, "2"},
      {"0.0##", 2, "2.0"},
      {"#.##", 0.5, ".5"},
      {"#", 0, ""},
      {"000", 7, "007"},
      {"00-00", 1234, "12-34"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0.0", -0.01, "0.0"},
      {"0.00E+00", 1234.5, "1.23E+03"},
      {"0.00E+00", 0.00012345, "1.23E-04"},
      {"0.00e-00", 1234.5, "1.23e03"},
      {"0.0E+0", 0, "0.0E+0"},
      {"00.0E+0", 12345, "12.3E+3"},
      {"'$'#,##0", 1234567, "$1,234,567"},
      {"\"x\"0", 5, "x5"},
      {"0' %'", 42, "42 %"},
      {"0.00;(0.00)", -3.456, "(3.46)"},
      {"0.00;(0.00)", 3.456, "3.46"},
      {"0.00;(0.00);'zero'", 0, "zero"},
      {"0.00;(0.00);'zero'", 0.001, "zero"}, // rounds to zero
      {"0.00;;'zero'", -1, "-1.00"},         // empty negative section: the positive one with a sign
      {"0;'a;b'", -1, "a;b"},
      {"", 1.5, "1.5"},
      {"0", 1e20, "1E20"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFloat(c.mask, c.v), c.expected) << c.mask << " " << c.v;
  // Comma and point in the mask are fixed symbols; the settings decide which characters are
  // printed in their place.
  EXPECT_EQ(FormatFloat("#,##0.00", 1234567.891, Comma()), "1.234.567,89");
  EXPECT_EQ(FormatFloat("0.00", std::numeric_limits<double>::infinity()), "INF");
}

// ---- Text to float ----

TEST(StrToFloat, FormsAndSeparators) {
  // Blanks around the number are accepted, but at least one digit is needed, and an exponent needs
  // digits of its own. The two ends of the range differ: 1e400 is too large and fails, while
  // 1e-400 is too small and succeeds as 0.
  struct Case {
    const char* s;
    char decimal;
    bool ok;
    double v;
  } cases[] = {
      {"1.5", '.', true, 1.5},
      {" -1.5 ", '.', true, -1.5},
      {"+.5", '.', true, 0.5},
      {"5.", '.', true, 5},
      {"1e3", '.', true, 1000},
      {"1.5E-2", '.', true, 0.015},
      {"1,5", ',', true, 1.5},
      {"1.5", ',', false, 0},
      {"1,5", '.', false, 0},
      {"1,234.5", '.', false, 0}, // no thousand separators
      {".", '.', false, 0},
      {"", '.', false, 0},
      {"1e", '.', false, 0},
      {"1e+", '.', false, 0},
      {"--1", '.', false, 0},
      {"0x10", '.', false, 0},
      {"1e400", '.', false, 0},
      {"1e-400", '.', true, 0},
      {"inf", '.', true, std::numeric_limits<double>::infinity()},
      {"-INF", '.', true, -std::numeric_limits<double>::infinity()},
  };
  for (const auto& c : cases) {
    TFormatSettings fs;
    fs.DecimalSeparator = c.decimal;
    // A value no row expects, so a call that reports success without storing a result is noticed.
    double v = -99;
    EXPECT_EQ(TryStrToFloat(c.s, v, fs), c.ok) << c.s;
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.s;
    }
  }
  double nan;
  EXPECT_TRUE(TryStrToFloat("NaN", nan));
  // NaN is not equal even to itself, so a comparison with EXPECT_EQ could not succeed.
  EXPECT_TRUE(std::isnan(nan));
  EXPECT_EQ(StrToFloat("0.1"), 0.1); // correctly rounded
  EXPECT_EQ(StrToFloatDef("x", 7), 7);
  try {
    StrToFloat("12x");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'12x' is not a valid floating point value");
  }
}

TEST(StrToFloat, RoundTripsWhatFloatToStrPrints) {
  // Fifteen digits do not identify each double exactly, hence the tolerance. 1/3 comes back as
  // 0.333333333333333, about 3.3e-16 off, well within the 3.3e-15 allowed for it.
  for (double v : {0.1, 1.0 / 3, 123456.789, -9.87654321e-7, 6.02214076e23})
    EXPECT_NEAR(StrToFloat(FloatToStr(v)), v, std::fabs(v) * 1e-14);
}

// ---- Integers ----

TEST(StrToInt, DecimalHexAndLimits) {
  // Each string is read at both widths. Hex digits fill the bit pattern, so "$FFFFFFFF" is -1 in
  // 32 bits but 4294967295 in 64, while decimal text must fit the signed range: 2147483648 fails
  // in 32 bits, though its negative is accepted.
  struct Case {
    const char* s;
    bool ok32;
    int v32;
    bool ok64;
    int64_t v64;
  } cases[] = {
      {"42", true, 42, true, 42},
      {"  -42 ", true, -42, true, -42},
      {"+7", true, 7, true, 7},
      {"$FF", true, 255, true, 255},
      {"0x1f", true, 31, true, 31},
      {"-$10", true, -16, true, -16},
      {"$FFFFFFFF", true, -1, true, 4294967295LL},
      {"2147483647", true, 2147483647, true, 2147483647},
      {"-2147483648", true, INT32_MIN, true, INT32_MIN},
      {"2147483648", false, 0, true, 2147483648LL},
      {"9223372036854775807", false, 0, true, INT64_MAX},
      {"-9223372036854775808", false, 0, true, INT64_MIN},
      {"9223372036854775808", false, 0, false, 0},
      {"$FFFFFFFFFFFFFFFF", false, 0, true, -1},
      {"", false, 0, false, 0},
      {"-", false, 0, false, 0},
      {"$", false, 0, false, 0},
      {"1.0", false, 0, false, 0},
      {"12a", false, 0, false, 0},
      {"1 2", false, 0, false, 0},
  };
  for (const auto& c : cases) {
    int v32 = -1;
    int64_t v64 = -1;
    EXPECT_EQ(TryStrToInt(c.s, v32), c.ok32) << c.s;
    EXPECT_EQ(TryStrToInt64(c.s, v64), c.ok64) << c.s;
    if (c.ok32) {
      EXPECT_EQ(v32, c.v32) << c.s;
    }
    if (c.ok64) {
      EXPECT_EQ(v64, c.v64) << c.s;
    }
  }
  EXPECT_EQ(StrToUInt64("18446744073709551615"), UINT64_MAX);
  EXPECT_THROW(StrToUInt64("-1"), EConvertError);
  EXPECT_EQ(StrToIntDef("x", 5), 5);
  try {
    StrToInt("abc");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
}

TEST(IntToStr, DecimalAndHex) {
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(UIntToStr(UINT64_MAX), "18446744073709551615");
  // The second argument is a minimum: 4 pads 255 to "00FF", but asking for 2 does not shorten -1,
  // which keeps the eight digits of an int. The same value as int64_t has sixteen.
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(int64_t{-1}), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(static_cast<uint8_t>(0xAB), 1), "AB");
  EXPECT_EQ(IntToHex(0, 0), "0");
}

TEST(BoolToStr, BothForms) {
  EXPECT_EQ(BoolToStr(true), "-1");
  EXPECT_EQ(BoolToStr(false, true), "False");
  // Words are matched without regard to case, and a number counts as true unless it is zero, so
  // "2" is true. "yes" is refused.
  struct Case {
    const char* s;
    bool ok, v;
  } cases[] = {{"true", true, true}, {"FALSE", true, false}, {"-1", true, true}, {"0", true, false},
               {"2", true, true},    {"yes", false, false},  {"", false, false}};
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so a success that leaves v untouched shows up.
    bool v = !c.v;
    EXPECT_EQ(TryStrToBool(c.s, v), c.ok) << c.s;
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.s;
    }
  }
}

// ---- Rounding ----

TEST(Round, HalfToEven) {
  // r is the result of Round, t that of Trunc. Ties go to the even neighbour, so 0.5 gives 0 while
  // 1.5 and 2.5 both give 2. 1e15 + 0.5 can be stored exactly in a double, so the last row is a
  // real tie as well.
  struct Case {
    double v;
    int64_t r, t;
  } cases[] = {
      {0.5, 0, 0},
      {1.5, 2, 1},
      {2.5, 2, 2},
      {3.5, 4, 3},
      {-0.5, 0, 0},
      {-1.5, -2, -1},
      {-2.5, -2, -2},
      {2.4999999, 2, 2},
      {2.5000001, 3, 2},
      {-7.6, -8, -7},
      {1e15 + 0.5, 1000000000000000, 1000000000000000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Round(c.v), c.r) << c.v;
    EXPECT_EQ(Trunc(c.v), c.t) << c.v;
  }
  EXPECT_EQ(Ceil(1.2), 2);
  EXPECT_EQ(Floor(-1.2), -2);
  EXPECT_DOUBLE_EQ(Frac(-1.25), -0.25);
  // NaN has no integer value, and 1e19 lies beyond the int64 limit of about 9.22e18, so these
  // throw instead of returning some number.
  EXPECT_THROW(Round(std::nan("")), EInvalidOp);
  EXPECT_THROW(Round(1e19), EInvalidOp);
  EXPECT_THROW(Trunc(-1e19), EInvalidOp);
}

TEST(Round, ToDigit) {
  // digit is a power of ten: -2 rounds to hundredths, 2 to hundreds, so 1250 becomes 1300 or, with
  // ties to even, 1200. Ties are judged on the decimal value: 1.005 is stored slightly below the
  // half and still gives 1.01, whereas FloatToStrF above prints it as "1.00".
  struct Case {
    double v;
    int digit;
    double simple, even;
  } cases[] = {
      {1.005, -2, 1.01, 1.0},      {1.015, -2, 1.02, 1.02}, {1.025, -2, 1.03, 1.02},
      {-1.005, -2, -1.01, -1.0},   {1234.5, 0, 1235, 1234}, {1250, 2, 1300, 1200},
      {1350, 2, 1400, 1400},       {0.004, -2, 0, 0},       {0.005, -2, 0.01, 0},
      {123.456, -1, 123.5, 123.5}, {5, 1, 10, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SimpleRoundTo(c.v, c.digit), c.simple) << c.v << " " << c.digit;
    EXPECT_EQ(RoundTo(c.v, c.digit), c.even) << c.v << " " << c.digit;
  }
  // Without a digit argument the result has two decimals.
  EXPECT_EQ(SimpleRoundTo(2.675), 2.68);
}

TEST(SameValue, RelativeTolerance) {
  EXPECT_TRUE(SameValue(0.1 + 0.2, 0.3));
  // The default tolerance grows with the values: 1e7 is a large gap, but only 1e-13 of 1e20.
  // IsZero has no size to scale by, so its limit is a fixed one between 1e-13 and 1e-11.
  EXPECT_TRUE(SameValue(1e20, 1e20 + 1e7));
  EXPECT_FALSE(SameValue(1.0, 1.0001));
  EXPECT_TRUE(SameValue(1.0, 1.05, 0.1));
  EXPECT_TRUE(IsZero(1e-13));
  EXPECT_FALSE(IsZero(1e-11));
}

// ---- Currency ----

TEST(Currency, ConversionsRoundHalfToEven) {
  // raw counts ten-thousandths. 0.00015 is 1.5 of them and becomes 2, 0.00035 is 3.5 and becomes
  // 4, but 0.00005 is half a unit and goes to the even 0.
  struct Case {
    double v;
    int64_t raw;
  } cases[] = {
      {1.5, 15000},
      {0.00005, 0},
      {0.00015, 2},
      {-0.00025, -2},
      {0.00035, 4},
      {1.23456, 12346},
      {922337203685477.0, 9223372036854770000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Currency::FromDouble(c.v).Value, c.raw) << c.v;
  // Scaled by 10000 this would be 1e19, more than an int64 holds. NaN is reported with the same
  // exception.
  EXPECT_THROW(Currency::FromDouble(1e15), EOverflow);
  EXPECT_THROW(Currency::FromDouble(std::nan("")), EOverflow);
  EXPECT_DOUBLE_EQ(Currency::FromRaw(12345).ToDouble(), 1.2345);
  EXPECT_EQ(Currency::FromInt64(3).Value, 30000);
  EXPECT_THROW(Currency::FromInt64(INT64_MAX / 1000), EOverflow);
}

TEST(Currency, Arithmetic) {
  const Currency a = Currency::FromRaw(15000), b = Currency::FromRaw(2500); // 1.5, 0.25
  EXPECT_EQ((a + b).Value, 17500);
  EXPECT_EQ((a - b).Value, 12500);
  // Both operands carry the factor 10000, so the product has to lose one: 15000 * 2500 / 10000 =
  // 3750. Division has to add one back: 15000 * 10000 / 2500 = 60000.
  EXPECT_EQ((a * b).Value, 3750);
  EXPECT_EQ((a / b).Value, 60000);
  EXPECT_EQ((-a).Value, -15000);
  // 0.0001 * 0.5 = 0.00005 -> 0 (even); 0.0003 * 0.5 = 0.00015 -> 0.0002
  EXPECT_EQ((Currency::FromRaw(1) * Currency::FromRaw(5000)).Value, 0);
  EXPECT_EQ((Currency::FromRaw(3) * Currency::FromRaw(5000)).Value, 2);
  // A third is 3333.33 units and goes down to 3333; minus two thirds is -6666.67 and goes to the
  // nearer -6667, not towards zero.
  EXPECT_EQ((Currency::FromRaw(10000) / Currency::FromRaw(30000)).Value, 3333);
  EXPECT_EQ((Currency::FromRaw(-20000) / Currency::FromRaw(30000)).Value, -6667);
  EXPECT_THROW(a / Currency(), EZeroDivide);
  EXPECT_THROW(Currency::FromRaw(INT64_MAX) + Currency::FromRaw(1), EOverflow);
  // The lowest int64 has no positive counterpart, so even a change of sign can overflow.
  EXPECT_THROW(-Currency::FromRaw(INT64_MIN), EOverflow);
  EXPECT_THROW(Currency::FromRaw(INT64_MAX) * Currency::FromRaw(20000), EOverflow);
  Currency c = a;
  c += b;
  c *= Currency::FromInt64(2);
  EXPECT_EQ(c.Value, 35000);
  EXPECT_LT(b, a);
  EXPECT_EQ(a, Currency::FromDouble(1.5));
}

TEST(Currency, Text) {
  // The extreme rows have nineteen digits, more than a double can hold, so they come out right
  // only if the text is made from the integer itself.
  struct Case {
    int64_t raw;
    TFloatFormat f;
    int digits;
    const char* expected;
  } cases[] = {
      {125000, ffGeneral, 0, "12.5"},
      {-1, ffGeneral, 0, "-0.0001"},
      {0, ffGeneral, 0, "0"},
      {INT64_MAX, ffGeneral, 0, "922337203685477.5807"},
      {INT64_MIN, ffGeneral, 0, "-922337203685477.5808"},
      {INT64_MAX, ffNumber, 4, "922,337,203,685,477.5807"},
      {12345, ffFixed, 2, "1.23"},
      {12350, ffFixed, 2, "1.24"},
      {-12345678, ffCurrency, 2,
       "(\xC2\xA4"
       "1,234.57)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CurrToStrF(Currency::FromRaw(c.raw), c.f, c.digits), c.expected) << c.raw;
  EXPECT_EQ(CurrToStr(Currency::FromRaw(15000)), "1.5");
  EXPECT_EQ(FormatCurr("#,##0.00", Currency::FromRaw(12345678)), "1,234.57");
  EXPECT_EQ(FormatCurr("0.0000", Currency::FromRaw(INT64_MIN)), "-922337203685477.5808");

  // Digits past the fourth decimal still count in rounding: 0.000250001 is just over 2.5 units and
  // becomes 3, where an exact tie would go to 2. At the top a single unit too many is refused,
  // while the negative side reaches one unit further.
  struct Parse {
    const char* s;
    bool ok;
    int64_t raw;
  } parses[] = {
      {"1.5", true, 15000},
      {"-0.0001", true, -1},
      {"0.00005", true, 0},
      {"0.00015", true, 2},
      {"0.000150001", true, 2},
      {"0.000250001", true, 3},
      {"922337203685477.5807", true, INT64_MAX},
      {"-922337203685477.5808", true, INT64_MIN},
      {"922337203685477.5808", false, 0},
      {"1e3", true, 10000000},
      {"12.5e-1", true, 12500},
      {"1,5", false, 0},
      {"", false, 0},
      {"abc", false, 0},
  };
  for (const auto& p : parses) {
    Currency c;
    EXPECT_EQ(TryStrToCurr(p.s, c), p.ok) << p.s;
    if (p.ok) {
      EXPECT_EQ(c.Value, p.raw) << p.s;
    }
  }
  EXPECT_EQ(StrToCurr("1,25", Comma()).Value, 12500);
  EXPECT_THROW(StrToCurr("x"), EConvertError);
}

TEST(FormatSettings, DefaultsAndRussian) {
  TFormatSettings& g = FormatSettings();
  // Two calls must give the same object, since a change made through one reference has to be seen
  // by later callers.
  EXPECT_EQ(&g, &FormatSettings());
  EXPECT_EQ(g.DecimalSeparator, '.');
  // Name arrays count from 0, so December is 11. The week starts with Sunday at 0, which puts
  // Monday, checked in Russian below, at 1.
  EXPECT_EQ(g.LongMonthNames[11], "December");
  EXPECT_EQ(g.ShortDayNames[0], "Sun");
  TFormatSettings ru = TFormatSettings::Russian();
  EXPECT_EQ(ru.DecimalSeparator, ',');
  EXPECT_EQ(ru.ThousandSeparator, "\xC2\xA0");
  EXPECT_EQ(ru.ShortDateFormat, "dd.MM.yyyy");
  EXPECT_EQ(ru.LongDayNames[1], "понедельник");
}

} // namespace
