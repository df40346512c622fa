/*
 * Checks decimal rounding of doubles, singles and currency under nine rules, first with
 * hand-picked cases and then against Python's decimal module. The last test writes random values
 * to a temporary file, lets a script round each one under every rule, and compares its answers
 * with DecimalRoundDbl. Both sides start from the shortest decimal text of a double, so a tie is
 * judged on the digits a reader sees and not on the binary value.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "RunCommand.h"
#include "base/DecimalRounding_QV1.h"
#include "platform/rtl/StringList.h"

namespace {

// Without a precision, to_chars gives the fewest digits that read back as the same double. It
// writes no terminating zero, so the string ends at r.ptr.
std::string Shortest(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// drNone is left out because it does not round. The order matters: the oracle's nine words per
// line are matched to these entries one by one.
const tDecimalRoundingCtrl Rules[9] = {drHalfEven, drHalfPos, drHalfNeg, drHalfDown, drHalfUp,
                                       drRndNeg,   drRndPos,  drRndDown, drRndUp};

} // namespace

TEST(DecimalRounding, TheRulesTexts) {
  const char* abbr[10] = {"None", "HalfEven", "HalfPos", "HalfNeg", "HalfDown",
                          "HalfUp", "RndNeg", "RndPos", "RndDown", "RndUp"};
  for (int i = 0; i < 10; ++i)
    EXPECT_STREQ(abbr[i], DecimalRoundingCtrlStrs[i].Abbr);
  EXPECT_STREQ("Round to nearest or to even whole number (a.k.a Bankers) ", DecimalRoundingCtrlStrs[drHalfEven].Dscr);
  EXPECT_STREQ("Round toward positive. (a.k.a. Ceil ) ", DecimalRoundingCtrlStrs[drRndPos].Dscr);
  EXPECT_STREQ("Round away from zero.", DecimalRoundingCtrlStrs[drRndUp].Dscr);
  TStringList list;
  // The old entry must vanish: the count of 10 below holds only if loading clears the list first.
  list.Add("old");
  LoadDecimalRoundingCtrlAbbrs(list);
  ASSERT_EQ(10, list.Count());
  EXPECT_EQ("RndDown", list.Strings(8));
  // The object slot carries the rule's ordinal as a plain integer, not a pointer to anything.
  EXPECT_EQ(8, reinterpret_cast<intptr_t>(list.Objects(8)));
}

TEST(DecimalRounding, ThePartsCases) {
  // A negative ndfd rounds left of the point: 1250 at -2 is 12.5 hundreds, so half up gives 1300
  // and half even 1200. The double 2.675 lies slightly below its text, yet half up must give 2.68
  // because the decimal digits decide.
  struct {
    double value;
    int ndfd;
    tDecimalRoundingCtrl rule;
    double expect;
  } cases[] = {
      {2.675, 2, drHalfUp, 2.68},   {2.675, 2, drHalfDown, 2.67}, {2.5, 0, drHalfEven, 2},
      {3.5, 0, drHalfEven, 4},      {-2.5, 0, drHalfEven, -2},    {-1.21, 1, drRndNeg, -1.3},
      {-1.21, 1, drRndPos, -1.2},   {-1.21, 1, drRndDown, -1.2},  {-1.21, 1, drRndUp, -1.3},
      {1250, -2, drHalfUp, 1300},   {1250, -2, drHalfEven, 1200}, {1.005, 2, drHalfUp, 1.01},
      {0.125, 2, drHalfEven, 0.12}, {0.135, 2, drHalfEven, 0.14}, {-0.125, 2, drHalfPos, -0.12},
      {-0.125, 2, drHalfNeg, -0.13}, {1.23456, 3, drNone, 1.23456},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expect, DecimalRoundDbl(c.value, c.ndfd, c.rule)) << c.value << " " << c.ndfd << " " << c.rule;
  EXPECT_EQ(2.68, DecimalRoundSgl(2.675f, 2, drHalfUp));
  // Raw currency counts ten-thousandths: 12345 is 1.2345 and rounds down to 1.23, while 12350 is
  // the exact tie 1.2350 and half up lifts it to 1.24.
  EXPECT_EQ(1.23, DecimalRoundCur(Currency::FromRaw(12345), 2, drHalfDown));
  EXPECT_EQ(1.24, DecimalRoundCur(Currency::FromRaw(12350), 2, drHalfUp));
}

TEST(DecimalRounding, ValuesItCannotRoundComeBackUnchanged) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // 2^63 is one more than the largest int64, the first positive whole number that cannot be held.
  const double two63 = 9223372036854775808.0;
  for (tDecimalRoundingCtrl r : Rules) {
    EXPECT_EQ(inf, DecimalRoundDbl(inf, 2, r));
    EXPECT_EQ(-inf, DecimalRoundDbl(-inf, 2, r));
    EXPECT_TRUE(std::isnan(DecimalRoundDbl(nan, 2, r)));
    EXPECT_EQ(1.23456, DecimalRoundDbl(1.23456, 19, r));
    EXPECT_EQ(two63, DecimalRoundDbl(two63, 0, r));
    EXPECT_EQ(-two63 * 4, DecimalRoundDbl(-two63 * 4, 0, r));
    EXPECT_EQ(1e17, DecimalRoundDbl(1e17, 2, r)); // 1e19 scaled does not fit
    // NDFD -18: 1e19 is 10 units of 1e18, whose product overflows int64
    EXPECT_EQ(1.5e19, DecimalRoundDbl(1.5e19, -18, r));
  }
  // 2.6 units of 1e18 become 3 or 2, and both products still fit int64, so rounding does take
  // place here.
  EXPECT_EQ(3e18, DecimalRoundDbl(2.6e18, -18, drHalfUp));
  EXPECT_EQ(2e18, DecimalRoundDbl(2.6e18, -18, drRndDown));
}

TEST(DecimalRounding, NanTestsAndEpsilons) {
  // IsNAN also answers true for infinities, unlike std::isnan.
  EXPECT_TRUE(IsNAN(std::numeric_limits<double>::infinity()));
  EXPECT_TRUE(IsNAN(-std::numeric_limits<float>::infinity()));
  EXPECT_TRUE(IsNAN(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FALSE(IsNAN(0.0));
  EXPECT_FALSE(IsNAN(-0.0f));
  EXPECT_FALSE(IsNAN(std::numeric_limits<double>::max()));
  float s;
  double d, e;
  CalcEpsValues(s, d, e);
  EXPECT_EQ(std::ldexp(1.0f, -23), s);
  EXPECT_EQ(std::ldexp(1.0, -52), d);
  EXPECT_EQ(d, e);
#if defined(__x86_64__)
  EXPECT_EQ(0x037F, GetX87CW()); // Linux starts x87 at 64-bit precision
  EXPECT_FALSE(IsFpuCwOkForRounding());
#else
  EXPECT_EQ(0x027F, GetX87CW());
#endif
}

// Every rule against Python's decimal: the value's shortest repr, quantised.
TEST(DecimalRounding, AgreesWithPythonsDecimal) {
  // The fixed seed gives the same cases on every run, so a failure can be repeated.
  std::mt19937_64 rng(20261217);
  std::vector<std::pair<double, int>> cases;
  const int N = 1000000;
  for (int k = 0; k < N; ++k) {
    int digits = 1 + int(rng() % 15);
    uint64_t mant = rng() % 1000000000000000ull;
    uint64_t lim = 1;
    for (int i = 0; i < digits; ++i)
      lim *= 10;
    mant %= lim;
    // Half of them end on 5 in the rounding position, where ties live.
    int ndfd = int(rng() % 11) - 4;
    int exp = int(rng() % 13) - 6 - digits + 1;
    // With ndfd 2 the exponent becomes -3, so a mantissa of 12345 gives 12.345: the final 5 stands
    // just behind the last kept digit.
    if (k % 2) mant = mant / 10 * 10 + 5, exp = -ndfd - 1;
    std::string text = std::to_string(mant) + "e" + std::to_string(exp);
    double v = std::strtod(text.c_str(), nullptr);
    if (rng() & 1) v = -v;
    // Skipped values make the list shorter than N, which is why later checks use cases.size().
    if (std::fabs(v) > 1e12 || v == 0) continue;
    cases.emplace_back(v, ndfd);
  }
  // mkdtemp overwrites the X's in place, so this must be a writable array.
  char tmpl[] = "/tmp/decroundXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  std::string dir = tmpl, in = dir + "/in.txt", out = dir + "/out.txt";
  {
    // The inner scope closes and flushes the file before the script reads it.
    std::ofstream f(in);
    for (auto& [v, n] : cases)
      f << Shortest(v) << ' ' << n << '\n';
  }
  int status = 0;
  RunCommand("/usr/bin/python3 " QUELLBAR_TEST_DIR "/oracles/decimal_round.py < " + in + " > " + out, status);
  ASSERT_EQ(0, status);
  std::ifstream f(out);
  std::string line;
  size_t i = 0, failures = 0;
  // The index test guards against surplus output lines; missing ones show up in the count after
  // the loop.
  while (std::getline(f, line) && i < cases.size()) {
    std::istringstream ls(line);
    for (tDecimalRoundingCtrl r : Rules) {
      std::string word;
      ls >> word;
      double expect = std::strtod(word.c_str(), nullptr);
      double got = DecimalRoundDbl(cases[i].first, cases[i].second, r);
      // The counter moves only on a mismatch. The first ten are reported in detail and the rest
      // just counted, so a broken rule does not flood the log.
      if (got != expect && !(got == 0 && expect == 0) && failures++ < 10)
        ADD_FAILURE() << Shortest(cases[i].first) << " ndfd " << cases[i].second << " "
                      << DecimalRoundingCtrlStrs[r].Abbr << ": " << Shortest(got) << " expected " << word;
    }
    ++i;
  }
  EXPECT_EQ(cases.size(), i);
  EXPECT_EQ(0u, failures);
  std::remove(in.c_str());
  std::remove(out.c_str());
  rmdir(tmpl);
}
