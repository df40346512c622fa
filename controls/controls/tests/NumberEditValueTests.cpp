// The number edit's decimal values: the specified cases, a differential run against Python's decimal,
// and proof that the functions never touch the heap.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "controls/controls/VornaNumberEditValue.h"

// Counts every allocation of the test program (and of the libraries it loads).
namespace {
// Initialised at compile time, so it is ready for allocations made by static constructors before
// main.
std::atomic<long> gAllocations{0};
}
void* operator new(std::size_t n) {
  ++gAllocations;
  // malloc(0) may return null, which would look like a failure, so at least one byte is requested.
  // Nothing in here may allocate with new, or the operator would call itself.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  ++gAllocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Memory from the operators above comes from malloc, so every delete form, sized and array ones
// too, has to hand it to free.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using V = TNumberEditValue;

::testing::AssertionResult Is(const V& v, int64_t value, int decimals) {
  // Compares the stored pair, not the number: (15, 1) and (150, 2) are both 1.5 but do not match
  // here.
  if (v.Value == value && v.Decimals == decimals) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "(" << v.Value << ", " << v.Decimals << ") instead of (" << value << ", " << decimals << ")";
}

TEST(NumberEditValue, ToleranceAndPowers) {
  // Compared bit by bit, so a change in the last place of the constant is noticed, which a printed
  // decimal might hide.
  EXPECT_EQ(std::bit_cast<uint64_t>(NumberEditTolerance), 0x3CB3C0000001E5EDull);
  EXPECT_EQ(NumberEditPowers[0], 1);
  EXPECT_EQ(NumberEditPowers[18], 1000000000000000000);
  EXPECT_TRUE(Is(V::CreateCurrency(12345), 12345, 4));
  EXPECT_TRUE(Is(V::Create(7), 7, 0));
}

TEST(NumberEditValue, DoubleToValueCases) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double X;
    int MaxDecimals;
    // Strict decides about numbers beyond 64 bits: 1e19 fails when strict and becomes INT64_MAX
    // otherwise. NaN and the infinities fail either way. Trailing zeros are dropped, so 123.45
    // with 15 decimals allowed gives (12345, 2).
    bool Strict, Ok;
    int64_t Value;
    int Decimals;
  } cases[] = {
      {0.0, 15, true, true, 0, 0},
      {-0.0, 15, true, true, 0, 0},
      {1e-16, 15, true, true, 0, 0},
      {123.456, 2, true, true, 12346, 2},
      {123.45, 15, true, true, 12345, 2},
      {0.05, 15, true, true, 5, 2},
      {100000.0, 15, true, true, 100000, 0},
      {0.1, 15, true, true, 1, 1},
      {1.0 / 3, 15, true, true, 333333333333334,
       15}, // the nudge of E (absolute below 1) reaches the 16th place
      {2.0 / 3, 4, true, true, 6667, 4},
      {-2.5, 0, true, true, -3, 0}, // the nudge takes the tie away from zero
      {0.5, 0, true, true, 1, 0},
      {123456789012345678.0, 15, true, true, 123456789012346000, 0},
      {1e19, 15, true, false, 0, 0},
      {1e19, 15, false, true, INT64_MAX, 0},
      {-1e19, 15, false, true, INT64_MIN, 0},
      {9.2233720368547e18, 15, true, true, 9223372036854700000, 0},
      {std::nan(""), 15, false, false, 0, 0},
      {inf, 15, false, false, 0, 0},
      {-inf, 15, true, false, 0, 0},
      {1.5, 40, true, true, 15, 1}, // MaxDecimals taken as at most 18
  };
  for (const auto& c : cases) {
    // Starts from a pair that no row expects, so a function that returned true without writing its
    // result would be caught.
    V v{-99, -99};
    bool ok = DoubleToValue(c.X, c.MaxDecimals, c.Strict, v);
    EXPECT_EQ(ok, c.Ok) << c.X << " " << c.MaxDecimals;
    if (ok && c.Ok) {
      EXPECT_TRUE(Is(v, c.Value, c.Decimals)) << c.X << " " << c.MaxDecimals;
    }
  }
}

TEST(NumberEditValue, RoundDivAndRescale) {
  EXPECT_EQ(RoundDiv(25, 10), 3);
  EXPECT_EQ(RoundDiv(-25, 10), -3);
  EXPECT_EQ(RoundDiv(24, 10), 2);
  EXPECT_EQ(RoundDiv(-24, 10), -2);
  // The exact quotient ends in .8 and is rounded away from zero. Negating the dividend first would
  // overflow.
  EXPECT_EQ(RoundDiv(INT64_MIN, 10), -922337203685477581);
  struct Case {
    V In;
    int D;
    // Without Widen the decimals can only shrink, so (5, 0) stays as it is for two decimals; with
    // it the result is (500, 2). Decimals outside 0..18, in the value or in the request, leave the
    // value unchanged.
    bool Widen;
    V Out;
  } cases[] = {
      {{12345, 3}, 1, false, {123, 1}}, {{12355, 3}, 1, false, {124, 1}}, {{-12355, 3}, 1, false, {-124, 1}},
      {{5, 0}, 2, false, {5, 0}},       {{5, 0}, 2, true, {500, 2}},      {{5, 0}, 0, true, {5, 0}},
      {{5, 0}, 19, true, {5, 0}},       {{5, 19}, 0, false, {5, 19}},     {{15, 1}, 0, false, {2, 0}},
      {{-15, 1}, 0, false, {-2, 0}},
      // widening past 64 bits keeps the value as it is
      {{INT64_MAX, 0}, 1, true, {INT64_MAX, 0}}, {{INT64_MIN / 100, 2}, 5, true, {INT64_MIN / 100, 2}},
      {{-922337203685477580, 0}, 1, true, {-9223372036854775800, 1}},
  };
  for (const auto& c : cases) {
    V r = RescaleValue(c.In, c.D, c.Widen);
    EXPECT_TRUE(Is(r, c.Out.Value, c.Out.Decimals)) << c.In.Value << "/" << c.In.Decimals << " -> " << c.D;
  }
}

// Aligning the scales by plain multiplication would overflow: to compare 10 with INT64_MAX at 18
// decimals, about 9.22, the 10 would have to become 1e19. The order must come out right all the
// same.
TEST(NumberEditValue, CompareAcrossScales) {
  struct Case {
    V A, B;
    int R;
  } cases[] = {
      {{15, 1}, {150, 2}, 0},
      {{-15, 1}, {-1, 0}, -1},
      {{0, 5}, {-3, 0}, 1},
      {{0, 0}, {0, 7}, 0},
      {{1, 0}, {0, 3}, 1},
      {{151, 2}, {15, 1}, 1},
      {{149, 2}, {15, 1}, -1},
      {{-151, 2}, {-15, 1}, -1},
      {{INT64_MAX, 0}, {INT64_MIN, 0}, 1},
      {{INT64_MAX, 18}, {10, 0}, -1},
      {{INT64_MIN, 0}, {-1, 18}, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareValues(c.A, c.B), c.R) << c.A.Value << "/" << c.A.Decimals;
    // Swapping the sides must flip the sign exactly, which also tests the branch where the second
    // value has more decimals.
    EXPECT_EQ(CompareValues(c.B, c.A), -c.R) << c.A.Value << "/" << c.A.Decimals;
  }
}

TEST(NumberEditValue, SameDoubleAndToDouble) {
  // 1e-16 is less than half the gap to the next double after 1, so the sum is already 1. The rows
  // around 0 show the tolerance itself: 1e-16 is within it and 1e-15 is not.
  EXPECT_TRUE(SameDouble(1, 1 + 1e-16));
  EXPECT_FALSE(SameDouble(0, 1e-15));
  EXPECT_TRUE(SameDouble(0, 1e-16));
  EXPECT_FALSE(SameDouble(1, 1.000001));
  EXPECT_DOUBLE_EQ(ValueToDouble({12345, 2}), 123.45);
  EXPECT_DOUBLE_EQ(ValueToDouble({-5, 0}), -5);
}

TEST(NumberEditValue, NeverAllocates) {
  V v;
  // Every result flows into a volatile, so the compiler cannot drop the calls whose allocations
  // are to be counted.
  volatile long sink = 0;
  double xs[] = {0.0, 1e-16, 123.456, 1.0 / 3, 1e19, -1e300, 5e-324, 1e300, -2.5};
  // Read after the set-up and directly before the loops, so only the functions under test can
  // raise the count.
  long before = gAllocations.load();
  for (int i = 0; i < 1000; ++i)
    for (double x : xs)
      for (int d = 0; d <= 18; ++d) {
        sink = sink + DoubleToValue(x, d, i & 1, v);
        sink = sink + (RescaleValue(v, d / 2, true).Value & 1);
        sink = sink + CompareValues(v, {i, d});
        sink = sink + SameDouble(x, ValueToDouble({i, d}));
        sink = sink + RoundDiv(i - 500, 7);
      }
  EXPECT_EQ(gAllocations.load(), before);
  (void)sink;
}

// Doubles of every magnitude, decimal-looking ones and their neighbours.
std::vector<double> RandomDoubles(size_t n) {
  // The fixed seed gives the same numbers on every run, so a mismatch can be reproduced.
  std::mt19937_64 rng(20261217);
  std::vector<double> out;
  out.reserve(n);
  while (out.size() < n) {
    double x;
    switch (rng() % 4) {
    case 0: { // random bits within 1e-20 .. 1e20
      uint64_t bits = rng();
      // Exponents run from -66 to 66 around the bias of 1023, that is from about 1.4e-20 to
      // 7.4e19, which includes numbers beyond 64 bits.
      uint64_t exp = 1023 - 66 + rng() % 133;
      // Keeps the random sign and mantissa and replaces only the 11 exponent bits, so neither NaN
      // nor infinity can arise.
      bits = (bits & 0x800FFFFFFFFFFFFFull) | (exp << 52);
      x = std::bit_cast<double>(bits);
      break;
    }
    case 1: // short decimals
      x = double(int64_t(rng() % 2000001) - 1000000) / std::pow(10.0, double(rng() % 9));
      break;
    case 2: { // long decimals and ties at every place
      // The last digit is always 5, so dividing by a power of ten puts a near tie at varying
      // places: 12345 over 1000 is 12.345, a tie when rounded to two decimals.
      int64_t m = int64_t(rng() % 1000000000000000ull) * 10 + 5;
      x = double(m) / std::pow(10.0, double(rng() % 19));
      if (rng() & 1) x = -x;
      break;
    }
    default: { // neighbours of decimals
      double d = double(int64_t(rng() % 100000)) / std::pow(10.0, double(rng() % 6));
      // Moves to the double directly above or below a short decimal, where rounding has to recover
      // the decimal or keep the difference.
      x = std::nextafter(d, (rng() & 1) ? 1e300 : -1e300);
      break;
    }
    }
    out.push_back(x);
  }
  return out;
}

TEST(NumberEditValue, DoubleToValueMatchesPythonDecimal) {
  const int kMaxDec = 15;
  auto xs = RandomDoubles(100000);
  // Adds the edges that random numbers are unlikely to hit: the powers near the 64-bit limit, a
  // tiny number and zero.
  xs.insert(xs.end(), {1e18, 9.999999999999999e17, 9.2233720368547758e18, 1e19, -1e19, 1e-30, 0.0});
  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/neoracleXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string in = std::string(dir) + "/in.txt", out = std::string(dir) + "/out.txt";
  {
    // The stream lives in its own block, so the file is flushed and closed before Python reads it.
    std::ofstream f(in);
    char line[64];
    for (double x : xs)
      for (int d = 0; d <= kMaxDec; ++d) {
        // The bits are passed in hex, so both sides work on exactly the same double and no
        // printing or parsing can round it.
        std::snprintf(line, sizeof line, "%016llx %d\n", (unsigned long long)std::bit_cast<uint64_t>(x), d);
        f << line;
      }
  }
  std::string cmd = "/usr/bin/python3 " QUELLBAR_TEST_DIR "/double_to_value_oracle.py < " + in + " > " + out;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream f(out);
  size_t i = 0, mismatches = 0;
  for (double x : xs)
    for (int d = 0; d <= kMaxDec; ++d, ++i) {
      int ok = -1;
      long long value = 0;
      int decimals = 0;
      ASSERT_TRUE(f >> ok >> value >> decimals) << "oracle output ends at " << i;
      V v;
      bool mine = DoubleToValue(x, d, false, v);
      // When both sides refuse the number there is no value to compare, so the pair counts only
      // after success.
      if (mine != bool(ok) || (mine && (v.Value != value || v.Decimals != decimals))) {
        // Only the first ten mismatches are printed, but all are counted, so one systematic error
        // does not flood the log.
        if (++mismatches <= 10)
          ADD_FAILURE() << std::hexfloat << x << std::defaultfloat << " (" << x << ") max " << d << ": ("
                        << v.Value << ", " << v.Decimals << ") but decimal says (" << value << ", "
                        << decimals << ")";
      }
    }
  EXPECT_EQ(mismatches, 0u);
  std::remove(in.c_str());
  std::remove(out.c_str());
  // rmdir removes only an empty directory, so both files have to go first.
  rmdir(dir);
}

} // namespace
