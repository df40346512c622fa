/*
 * Runs Format over tables of a format string, its arguments and the expected text, covering
 * conversions, width, precision, argument indexes, settings and errors. The tables share one row
 * type, and their loops print the format string on failure, so a broken row names itself. The
 * error tests leave the expected text empty and build the message from the format string instead.
 * Bad specs and missing arguments raise the same exception class and are told apart by that
 * message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"

namespace {

struct Case {
  const char* format;
  std::vector<TVarRec> args;
  std::string expected;
};

TEST(Format, Conversions) {
  const std::string name = "Ёлка";
  int x = 0;
  // Currency counts in ten-thousandths, so raw 12345 is 1.2345 and prints as 1.23. The precision
  // of %e and %g counts significant digits: %.3g of 1234.5 turns to 1.23E3 because four integer
  // digits do not fit in three. A half rounds up rather than to even, so 2.5 gives 3.
  const Case cases[] = {
      {"plain", {}, "plain"},
      {"100%%", {}, "100%"},
      {"%s: %d", {name, 5}, "Ёлка: 5"},
      {"%s%s", {"lit", std::string_view("view")}, "litview"},
      {"%s", {'c'}, "c"},
      {"%d %d %d",
       {-7, int64_t{-9000000000}, uint64_t{18446744073709551615u}},
       "-7 -9000000000 18446744073709551615"},
      {"%u", {-1}, "4294967295"},
      {"%u", {int64_t{-1}}, "18446744073709551615"},
      {"%x %X", {255, 48879}, "FF BEEF"},
      {"%x", {-1}, "FFFFFFFF"},
      {"%x", {int64_t{-1}}, "FFFFFFFFFFFFFFFF"},
      {"%d", {static_cast<short>(-3)}, "-3"},
      {"%d", {size_t{3}}, "3"},
      {"%f", {3.14159}, "3.14"},
      {"%.3f", {2.0005}, "2.001"},
      {"%.0f", {2.5}, "3"},
      {"%f", {Currency::FromRaw(12345)}, "1.23"},
      {"%e", {1234.5}, "1.23450000000000E+003"},
      {"%.3e", {-0.000123}, "-1.23E-004"},
      {"%g", {1234.5}, "1234.5"},
      {"%g", {1e20}, "1E20"},
      {"%.3g", {1234.5}, "1.23E3"},
      {"%n", {1234567.891}, "1,234,567.89"},
      {"%.0n", {1234567.891}, "1,234,568"},
      {"%0.n", {1234567.891}, "1,234,568"}, // a point without digits: precision 0
      {"%0.n%%", {75.0}, "75%"},
      {"%m",
       {-1234.5},
       "(\xC2\xA4"
       "1,234.50)"},
      {"%m",
       {Currency::FromRaw(15000)},
       "\xC2\xA4"
       "1.50"},
      {"%p", {static_cast<const void*>(reinterpret_cast<void*>(0xABCD))}, "000000000000ABCD"},
      {"%p", {nullptr}, "0000000000000000"},
      {"%s", {std::string()}, ""},
      {"%D %S", {1, "a"}, "1 a"},
  };
  (void)x;
  for (const auto& c : cases)
    EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

TEST(Format, WidthPrecisionIndexAndStar) {
  // An indexed spec also moves the place the next plain spec reads from: in %1:s %s %0:s %s, index
  // 1 gives b, the next gives c, index 0 gives a and the next gives b. A precision on %d or %x is
  // a minimum digit count, so 7 under %8.3d becomes 007 and is then padded to eight.
  const Case cases[] = {
      {"[%5d]", {42}, "[   42]"},           {"[%-5d]", {42}, "[42   ]"},
      {"[%05d]", {42}, "[   42]"}, // no zero flag: the 0 is part of the width
      {"[%.5d]", {-42}, "[-00042]"},        {"[%8.3d]", {7}, "[     007]"},
      {"[%.4x]", {255}, "[00FF]"},          {"[%1d]", {12345}, "[12345]"},
      {"[%6s]", {"Ёж"}, "[    Ёж]"}, // width counts characters, not bytes
      {"[%-6s]", {"Ёж"}, "[Ёж    ]"},       {"[%.2s]", {"Ёлка"}, "[Ёл]"},
      {"[%8.2f]", {3.14159}, "[    3.14]"}, {"[%-8.1f]", {3.14159}, "[3.1     ]"},
      {"[%*d]", {4, 7}, "[   7]"},          {"[%-*d]", {4, 7}, "[7   ]"},
      {"[%.*f]", {1, 2.25}, "[2.3]"},       {"[%*.*f]", {6, 2, 2.5}, "[  2.50]"},
      {"%1:s %0:s", {"a", "b"}, "b a"},     {"%1:s %s %0:s %s", {"a", "b", "c"}, "b c a b"},
      {"%*:s", {1, "x", "y"}, "x"}, // the index itself from the arguments: 1 -> "x"
      {"%0:s%0:s", {"ab"}, "abab"},         {"%s", {"a", "extra", 3}, "a"}, // extra arguments are ignored
  };
  for (const auto& c : cases)
    EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

TEST(Format, Settings) {
  TFormatSettings ru = TFormatSettings::Russian();
  // The literal is split after each \xA0 because a hex escape runs on through any hex digits that
  // follow and would swallow the 2 of 234.
  EXPECT_EQ(Format("%.2f|%n|%m", {1234.5, 1234567.891, -1234.5}, ru), "1234,50|1\xC2\xA0"
                                                                      "234\xC2\xA0"
                                                                      "567,89|-1\xC2\xA0"
                                                                      "234,50 ₽");
  EXPECT_EQ(Format("%.1m", {2.25}, ru), "2,3 ₽");
  TFormatSettings zero;
  zero.CurrencyDecimals = 0;
  zero.CurrencyString = "$";
  // With no precision in the spec, %m takes CurrencyDecimals, here 0, so 2.5 rounds to 3.
  EXPECT_EQ(Format("%m", {2.5}, zero), "$3");
}

TEST(Format, BadSpecsRaise) {
  const Case cases[] = {
      {"%", {1}, ""},  {"%d", {"text"}, ""}, {"%d", {1.5}, ""},     {"%d", {true}, ""},
      {"%s", {1}, ""}, {"%f", {1}, ""},      {"%p", {1}, ""},       {"%x", {2.5}, ""},
      {"%k", {1}, ""}, {"%5", {1}, ""},      {"%*d", {"w", 1}, ""}, {"%.*f", {1.5, 1.5}, ""},
  };
  for (const auto& c : cases) {
    try {
      Format(c.format, c.args);
      // ADD_FAILURE records the missing exception without ending the test, so the later rows still
      // run.
      ADD_FAILURE() << c.format;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message, std::string("Format '") + c.format + "' invalid or incompatible with argument")
          << c.format;
    }
  }
}

TEST(Format, MissingArgumentsRaise) {
  // A lone 5 for %*d is spent on the width and leaves no value to print; %2:s asks for a third
  // argument where there are two.
  const Case cases[] = {
      {"%s %s", {"a"}, ""},
      {"%d", {}, ""},
      {"%2:s", {"a", "b"}, ""},
      {"%*d", {5}, ""},
  };
  for (const auto& c : cases) {
    try {
      Format(c.format, c.args);
      ADD_FAILURE() << c.format;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message, std::string("No argument for format '") + c.format + "'") << c.format;
    }
  }
}

TEST(Format, InitializerListForm) {
  std::string s = "x";
  EXPECT_EQ(Format("%s-%d-%s", {s, 1, "y"}), "x-1-y");
  EXPECT_EQ(Format("no args"), "no args");
  EXPECT_EQ(Format("%s", {s}, FormatSettings()), "x");
}

} // namespace
