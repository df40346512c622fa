/*
 * Checks TFixed, a 64-bit Value with a decimal Scale that stands for Value / 10^Scale, so 12345 at
 * scale 2 is 123.45 and 15 at scale -2 is 1500. The cases go from text to value and back, then
 * through comparison, rounding, arithmetic and conversion to other number types. Two values can be
 * equal as numbers and still differ in scale, so a shared helper checks both fields. Failures are
 * pinned by exception type and often by the exact message. The last case compares the division
 * helper with the built-in operators over edge values and a repeatable random series.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/rtl/Exception.h"
#include "store/values/Fixed.h"

namespace {

// Has no positive counterpart in int64_t, so negating it or dividing it by -1 must overflow.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Sets both separators explicitly so that results do not depend on the process-wide settings. The
// thousand separator is a string, not a char, which leaves room for one of several bytes.
TFormatSettings Dot() {
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.DecimalSeparator = '.';
  fs.ThousandSeparator = ",";
  return fs;
}

// Compares the raw fields instead of using ==, which treats 1.5 and 1.50 as equal and would hide a
// wrong scale.
void ExpectFixed(const TFixed& f, int64_t value, int16_t scale) {
  EXPECT_EQ(f.Value, value);
  EXPECT_EQ(f.Scale, scale);
}

// Gives the message of an E thrown by f. With no exception the marker text comes back, so a
// comparison with the expected message fails; an exception of another type passes through and
// fails the test.
template <class E, class F> std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message;
  }
  return "<no exception>";
}

} // namespace

// The digits after the decimal separator set the scale, and trailing zeros count: "1.50" gives 150
// at scale 2 and "0.000" gives 0 at scale 3. Thousand separators are dropped without a check of
// group width, so "1,2,3" reads as 123.
TEST(Fixed, ParsesTexts) {
  struct Case {
    const char* text;
    int64_t value;
    int16_t scale;
  } cases[] = {
      {"007", 7, 0},
      {".5", 5, 1},
      {"1.", 1, 0},
      {"1,234.5", 12345, 1},
      {"1.50", 150, 2},
      {"0.000", 0, 3},
      {"-12.5", -125, 1},
      {"+3", 3, 0},
      {"1,2,3", 123, 0},
      {"-9223372036854775808", kMin, 0},
      {"9223372036854775807", 9223372036854775807, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExpectFixed(StrToFixed(c.text, Dot()), c.value, c.scale);
  }
}

TEST(Fixed, RejectsTexts) {
  // Texts without a digit, with blanks, an exponent or a second sign, or with any separator after
  // the decimal one are refused. So are numbers one past either end of int64_t, and leading zeros
  // do not excuse a number that is too large.
  const char* bad[] = {"",
                       "-",
                       ".",
                       "+.",
                       "1.2.3",
                       "1.2,3",
                       " 1",
                       "1 ",
                       "1e3",
                       "--1",
                       "abc",
                       "9223372036854775808",
                       "-9223372036854775809",
                       "12345678901234567890",
                       "00000000000000000000000000099999999999999999999"};
  for (const char* t : bad) {
    SCOPED_TRACE(t);
    TFixed f;
    // Each text goes through both forms: the Try form reports false, the other raises and quotes
    // the text.
    EXPECT_FALSE(TryStrToFixed(t, f, Dot()));
    EXPECT_EQ(MessageOf<EConvertError>([&] { StrToFixed(t, Dot()); }),
              std::string("'") + t + "' is not a valid fixed value");
  }
  ExpectFixed(StrToFixedDef("x", TFixed(42, 1), Dot()), 42, 1);
}

TEST(Fixed, ParsesBufferSlices) {
  const char* buf = "ab12.5cd";
  // The slice is a zero-based offset and a length, so 2 and 4 select "12.5".
  ExpectFixed(StrToFixed(buf, 2, 4, Dot()), 125, 1);
  // Offset 1 selects "b12.", which fails on the letter; the message quotes the whole buffer, not
  // the slice.
  EXPECT_EQ(MessageOf<EConvertError>([&] { StrToFixed(buf, 1, 4, Dot()); }),
            "'ab12.5cd' is not a valid fixed value");
}

TEST(Fixed, RussianSeparators) {
  TFormatSettings ru = TFormatSettings::Invariant();
  ru.DecimalSeparator = ',';
  // A no-break space takes two bytes in UTF-8, so the parser must match the separator as a string.
  ru.ThousandSeparator = "\xC2\xA0";
  // The literal is split because a hex escape takes every hex digit that follows it, and would
  // swallow the 234.
  ExpectFixed(StrToFixed("1\xC2\xA0"
                         "234,5",
                         ru),
              12345, 1);
  EXPECT_EQ(FixedToStr(TFixed(1234567, 2), ru, true), "12\xC2\xA0"
                                                      "345,67");
}

TEST(Fixed, FormatsTexts) {
  // A decimals value of -1 keeps the scale of the number. Fewer decimals round halves away from
  // zero, so 1.25 gives 1.3 and -1.25 gives -1.3; more decimals pad with zeros. The carry may add
  // a digit to the nines, as in 99.9 to 100, and a negative number keeps its sign even when it
  // rounds to -0.0.
  struct Case {
    TFixed f;
    int decimals;
    bool group;
    const char* text;
  } cases[] = {
      {{12345, 2}, -1, false, "123.45"},
      {{12345, 2}, 1, false, "123.5"},
      {{-12345, 2}, 1, false, "-123.5"},
      {{5, -2}, -1, false, "500"},
      {{0, 2}, -1, false, "0.00"},
      {{7, 3}, -1, false, "0.007"},
      {{1234567, 2}, -1, true, "12,345.67"},
      {{15, 1}, 3, false, "1.500"},
      {{125, 2}, 1, false, "1.3"},
      {{-125, 2}, 1, false, "-1.3"},
      {{125, 2}, 4, false, "1.2500"},
      {{-7, 3}, -1, false, "-0.007"},
      {{123, 0}, -1, true, "123"},
      {{1234, 0}, -1, true, "1,234"},
      {{999, 1}, 0, false, "100"},
      {{-1, 3}, 1, false, "-0.0"},
      {{9223372036854775807, 2}, 1, false, "92233720368547758.1"}, // no overflow while rounding
      {{5, 25}, 2, false, "0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FixedToStr(c.f, Dot(), c.group, c.decimals), c.text);
  }
}

TEST(Fixed, FormatAsNumberLimits) {
  // 1 + 391 digits: one too many
  EXPECT_EQ(FormatAsNumber("1", 391, -1, false, Dot()).size(), 0u);
  // One zero, the separator and 389 decimals make 391 characters.
  EXPECT_EQ(FormatAsNumber("1", 389, -1, false, Dot()).size(), 391u);
  // A character that is not a digit gives an empty text instead of an exception.
  EXPECT_EQ(FormatAsNumber("12x", 0, -1, false, Dot()), "");
}

TEST(Fixed, ComparesAcrossScales) {
  TFixed a(15, 1), b(150, 2);
  EXPECT_TRUE(a == b);
  // Asks for the same value and the same scale, unlike ==.
  EXPECT_FALSE(FixedSameValue(a, b));
  // For equal numbers both calls give back 150 at scale 2, here the second argument, so callers
  // can see the scale change.
  ExpectFixed(FixedMax(a, b), 150, 2);
  ExpectFixed(FixedMin(a, b), 150, 2);
  EXPECT_LT(TFixed(1, 0), TFixed(11, 1));
  EXPECT_GT(TFixed(-1, 0), TFixed(-11, 1));
  // far apart scales compare without a scale error
  EXPECT_EQ(FixedCompareValue(TFixed(1, 40), TFixed(1, 0)), -1);
  // The raw values alone would order these the other way: -1 is above -5, but -1 at scale -30
  // means -10^30.
  EXPECT_EQ(FixedCompareValue(TFixed(-1, -30), TFixed(-5, 0)), -1);
}

TEST(Fixed, RoundsInEveryMode) {
  // The ties 2.5 and -2.5 tell the modes apart: half up goes away from zero to 3 and -3, while
  // ceiling gives 3 and -2 and floor gives 2 and -3. The half modes differ on exact ties alone, so
  // 2.6 under half down is still 3. rmNone accepts 2.0 because no nonzero digit is lost.
  struct Case {
    TFixed f;
    TFixedRoundingMode mode;
    int64_t expect;
  } cases[] = {
      {{25, 1}, rmHalfEven, 2},  {{25, 1}, rmHalfUp, 3},     {{25, 1}, rmHalfDown, 2},
      {{25, 1}, rmCeiling, 3},   {{25, 1}, rmFloor, 2},      {{25, 1}, rmUp, 3},
      {{25, 1}, rmDown, 2},      {{-25, 1}, rmHalfEven, -2}, {{-25, 1}, rmHalfUp, -3},
      {{-25, 1}, rmCeiling, -2}, {{-25, 1}, rmFloor, -3},    {{-25, 1}, rmHalfDown, -2},
      {{35, 1}, rmHalfEven, 4},  {{20, 1}, rmNone, 2},       {{26, 1}, rmHalfDown, 3},
      {{-24, 1}, rmHalfUp, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.f.Value) + " mode " + std::to_string(int(c.mode)));
    ExpectFixed(FixedRoundTo(c.f, 0, c.mode), c.expect, 0);
  }
  // rmNone turns a lossy rounding into an error instead of choosing a neighbour.
  EXPECT_EQ(MessageOf<EMathError>([] { FixedRoundTo(TFixed(25, 1), 0, rmNone); }), "Rounding is necessary");
  // Raising the scale drops no digit, so rmNone allows it: 2.5 becomes 2.500.
  ExpectFixed(FixedRoundTo(TFixed(25, 1), 3, rmNone), 2500, 3);
  // Ties go to the even neighbour, so 2.5 falls to 2 while 3.5 rises to 4.
  EXPECT_EQ(FixedRound(TFixed(25, 1)), 2);
  EXPECT_EQ(FixedRound(TFixed(35, 1)), 4);
  // beyond a double's precision the rounding stays exact
  EXPECT_EQ(FixedRound(TFixed(92233720368547755, 1)), 9223372036854776);
}

TEST(Fixed, DividesAndMultiplies) {
  EXPECT_EQ(FixedDiv(TFixed(7), TFixed(2)), 3);
  // The quotient is cut toward zero: -3.5 gives -3, where a floor would give -4.
  EXPECT_EQ(FixedDiv(TFixed(-7), TFixed(2)), -3);
  EXPECT_EQ(MessageOf<EZeroDivide>([] { FixedDiv(TFixed(1), TFixed(0, 2)); }), "Divide by zero");
  // The quotient would be 2^63, one above the largest int64_t.
  EXPECT_EQ(MessageOf<EIntOverflow>([] { FixedDivide(TFixed(kMin, 0), TFixed(-1, 0), 0, rmDown); }),
            "Integer overflow (range)");
  // an exact half of an odd quotient goes to the even neighbour
  ExpectFixed(FixedDivide(TFixed(3), TFixed(2), 0, rmHalfEven), 2, 0);
  // a dividend with more decimals than the result rounds under the mode
  ExpectFixed(FixedDivide(TFixed(25, 1), TFixed(1), 0, rmUp), 3, 0);
  // The dividend is scaled up first: 10000 / 3 is 3333.33, and 20000 / 3 in the next check is
  // 6666.67, which rounds to 6667.
  ExpectFixed(FixedDivide(TFixed(1), TFixed(3), 4, rmHalfUp), 3333, 4);
  ExpectFixed(FixedDivide(TFixed(2), TFixed(3), 4, rmHalfUp), 6667, 4);
  // Without a requested scale the scales add up: 1.5 * 1.5 is 225 at scale 2.
  ExpectFixed(FixedMultiply(TFixed(15, 1), TFixed(15, 1)), 225, 2);
  ExpectFixed(FixedMultiply(TFixed(15, 1), TFixed(15, 1), 1, rmHalfEven), 22, 1);
  // The requested scale is an upper limit, so 4.5 stays at scale 1; the extra true in the next
  // call pads it to 4 decimals.
  ExpectFixed(FixedMultiply(TFixed(15, 1), TFixed(3), 4, rmHalfEven), 45, 1);
  ExpectFixed(FixedMultiply(TFixed(15, 1), TFixed(3), 4, rmHalfEven, true), 45000, 4);
  // The product has scale 3 and must drop to 2, which rmNone permits because a zero loses nothing.
  ExpectFixed(FixedMultiply(TFixed(0, 3), TFixed(3), 2, rmNone), 0, 2);
  // a 19-digit operand is used whole
  ExpectFixed(FixedMultiply(TFixed(1), TFixed(9223372036854775807), 0, rmDown), 9223372036854775807, 0);
  EXPECT_THROW(FixedMultiply(TFixed(9223372036854775807), TFixed(2)), EIntOverflow);
  // The scale grows until the quotient is exact: 123 / 100 is 1.23 and 1 / 4 is 0.25.
  ExpectFixed(FixedDivByInt(TFixed(123, 0), 100), 123, 2);
  ExpectFixed(FixedDivByInt(TFixed(1, 0), 4), 25, 2);
  EXPECT_THROW(FixedDivByInt(TFixed(1, 0), 0), EZeroDivide);
}

TEST(Fixed, AddsAcrossScales) {
  // The sum 2.50 comes back as 25 at scale 1, with its trailing zero removed.
  ExpectFixed(FixedAdd(TFixed(150, 2), TFixed(1)), 25, 1);
  ExpectFixed(FixedAdd(TFixed(125, 2), TFixed(1)), 225, 2);
  ExpectFixed(FixedSubtract(TFixed(1), TFixed(125, 2)), -25, 2);
  // A zero operand needs no rescaling, so scale 30 survives. In the next check the 1 would have to
  // become 10^19, which int64_t cannot hold.
  ExpectFixed(FixedAdd(TFixed(0), TFixed(1, 30)), 1, 30);
  EXPECT_EQ(MessageOf<EIntOverflow>([] { FixedAdd(TFixed(1), TFixed(1, 19)); }),
            "19 is not a valid fixed scale");
  EXPECT_THROW(FixedNegative(TFixed(kMin, 0)), EIntOverflow);
  TFixed f(5, 1);
  // Steps by one whole unit, not by the last decimal: 0.5 becomes 1.5.
  ++f;
  ExpectFixed(f, 15, 1);
  f--;
  ExpectFixed(f, 5, 1);
}

TEST(Fixed, Compacts) {
  // The second argument is the lowest scale to go down to. Without it trailing zeros are removed
  // even past the decimal point, so 1500 becomes 15 at scale -2, while a zero ends at scale 0.
  ExpectFixed(FixedCompact(TFixed(0, 5), 2), 0, 2);
  ExpectFixed(FixedCompact(TFixed(12300, 2)), 123, 0);
  ExpectFixed(FixedCompact(TFixed(1500, 0)), 15, -2);
  ExpectFixed(FixedCompact(TFixed(0, 5)), 0, 0);
  ExpectFixed(FixedCompact(TFixed(1500, 3), 2), 150, 2);
}

TEST(Fixed, ConvertsFromAndToNumbers) {
  // A double is taken by its decimal digits, at most 15 of them here, so 0.001 becomes 1 at scale
  // 3 and 1/3 becomes fifteen threes. Trailing zeros of whole numbers move into a negative scale.
  struct Case {
    double x;
    int64_t value;
    int16_t scale;
  } cases[] = {{1.5, 15, 1},
               {0.001, 1, 3},
               {1500.0, 15, -2},
               {1e20, 1, -20},
               {0.0, 0, 0},
               {-0.1, -1, 1},
               {1.0 / 3, 333333333333333, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    ExpectFixed(ToFixed(c.x), c.value, c.scale);
  }
  EXPECT_EQ(FixedToStr(ToFixed(1500.0), Dot()), "1500");
  // NaN and infinity have no decimal value, so they raise.
  EXPECT_THROW(ToFixed(std::nan("")), EConvertError);
  EXPECT_THROW(ToFixed(INFINITY), EConvertError);
  // The given scale rounds ties to even, so 2.5 gives 2.
  ExpectFixed(ToFixed(2.5, 0), 2, 0);
  ExpectFixed(ToFixed(1.25, 2), 125, 2);
  EXPECT_EQ(MessageOf<EIntOverflow>([] { ToFixed(1.0, 19); }), "19 is not a valid fixed scale");
  ExpectFixed(ToFixed(Currency::FromRaw(12345)), 12345, 4);
  EXPECT_EQ(FixedToInt64(TFixed(-199, 2)), -1);
  EXPECT_EQ(FixedToInt64(TFixed(15, -2)), 1500);
  // Currency counts in units of 1/10000. 123.456789 is cut to 1234567, where rounding would give
  // 1234568.
  EXPECT_EQ(FixedToCurrency(TFixed(123456789, 6)), 1234567);
  EXPECT_EQ(FixedToCurrency(TFixed(12, 1)), 12000);
  EXPECT_DOUBLE_EQ(FixedToDouble(TFixed(15, -2)), 1500.0);
  EXPECT_DOUBLE_EQ(FixedToDouble(TFixed(-125, 2)), -1.25);
  EXPECT_EQ(TFixed(12345, 2).AsInt64(), 123);
  EXPECT_EQ(int64_t(TFixed(-12345, 2)), -123);
}

// A text may give any scale; every conversion of such a value works.
TEST(Fixed, ConvertsValuesOfScalesBeyondEighteen) {
  // 10^22 does not fit in 64 bits, so no conversion here can rely on a power of ten of that width.
  TFixed tiny = StrToFixed("0.0000000000000000000001", Dot()); // scale 22
  ExpectFixed(tiny, 1, 22);
  EXPECT_DOUBLE_EQ(FixedToDouble(tiny), 1e-22);
  EXPECT_EQ(FixedToInt64(tiny), 0);
  EXPECT_EQ(FixedRound(tiny), 0);
  EXPECT_EQ(FixedToCurrency(tiny), 0);
  EXPECT_EQ(FixedToStr(tiny, Dot()), "0.0000000000000000000001");
  TFixed deep = StrToFixed("0." + std::string(40, '0') + "7", Dot()); // scale 41
  ExpectFixed(deep, 7, 41);
  EXPECT_DOUBLE_EQ(FixedToDouble(deep), 7e-41);
  EXPECT_EQ(FixedToInt64(deep), 0);
  EXPECT_EQ(FixedToInt64(TFixed(-5, 40)), 0);
  EXPECT_EQ(FixedRound(TFixed(-5, 40)), 0);
  EXPECT_DOUBLE_EQ(FixedToDouble(TFixed(-25, 21)), -2.5e-20);
  EXPECT_DOUBLE_EQ(FixedToDouble(TFixed(3, -20)), 3e20);
  // Zero stays zero at any scale, though 10^25 is out of range; a 1 at scale -19 is 10^19 and
  // overflows.
  EXPECT_EQ(FixedToInt64(TFixed(0, -25)), 0);
  EXPECT_THROW(FixedToInt64(TFixed(1, -19)), EIntOverflow);
}

// The double quotient against the hardware one: near powers of two, at the edges of its range and
// over random operands of every width. It answers for every quotient below 2^49 and is exact
// wherever it answers.
TEST(Fixed, QuotientByDoubleIsExact) {
  // A failed ASSERT leaves just this lambda, so the loops below keep running.
  auto check = [](uint64_t n, uint64_t d) {
    uint64_t q = 0, rem = 0;
    bool taken = fixed_detail::DivideByDouble(n, d, q, rem);
    if (n / d < (uint64_t(1) << 49)) {
      ASSERT_TRUE(taken) << n << " / " << d;
    }
    // For larger quotients the helper may decline, and q and rem are then not looked at.
    if (!taken) return;
    ASSERT_EQ(q, n / d) << n << " / " << d;
    ASSERT_EQ(rem, n % d) << n << " % " << d;
  };
  // Operands stay below 2^62 throughout.
  const uint64_t top = (uint64_t(1) << 62) - 1;
  std::vector<uint64_t> edges = {0, 1, 2, 3, 7, 10, 999999999999999999ull, top, top - 1};
  // Adds the neighbours of each power of two. The -1 wraps when cast to unsigned, and the sum
  // wraps back to 2^b - 1.
  for (int b = 1; b < 62; ++b)
    for (int64_t o : {-1, 0, 1})
      edges.push_back((uint64_t(1) << b) + uint64_t(o));
  for (uint64_t n : edges)
    for (uint64_t d : edges)
      if (d != 0) check(n, d);
  // A fixed nonzero start makes the xorshift series repeatable; from zero it would yield zeros
  // forever.
  uint64_t x = 88172645463325252ull;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  for (int i = 0; i < 2000000; ++i) {
    // Shifting by 2 to 63 bits keeps each operand below 2^62 and spreads the widths evenly.
    uint64_t n = next() >> (2 + next() % 62), d = next() >> (2 + next() % 62);
    if (d == 0) d = 1;
    check(n, d);
    // exact multiples and one below them, where the truncation may land on either side
    uint64_t m = n >> 31, e = d >> 31;
    // Both factors are below 2^31, so their product is below 2^62.
    if (e != 0) {
      check(m * e, e);
      // With m at zero the subtraction would wrap around to 2^64 - 1.
      if (m != 0) check(m * e - 1, e);
    }
  }
}
