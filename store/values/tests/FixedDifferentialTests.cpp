// Random fixed-point cases checked against Python's decimal module (fixed_oracle.py).
// QUELLBAR_FIXED_CASES sets the cases per operation (default 3000); QUELLBAR_FIXED_SEED the seed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/Exception.h"
#include "store/values/Fixed.h"

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Case lines are split at blanks, so separators and texts that may hold blanks or stray bytes
// travel as hex. The dash marks an empty text, which would otherwise leave its field out; hex
// digits cannot produce it.
std::string Hex(std::string_view s) {
  if (s.empty()) return "-";
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Reduces an exception to the short word expected from the oracle, so that failures compare like
// results. EIntOverflow covers three kinds that only the message tells apart, so rewording those
// messages changes the outcome here. EZeroDivide is tested before EMathError, because dynamic_cast
// also accepts derived classes.
std::string ErrorKind(const std::exception& e) {
  if (auto* x = dynamic_cast<const EIntOverflow*>(&e)) {
    std::string m = x->Message;
    if (m.find("is not a valid fixed scale") != std::string::npos) return "E scale";
    if (m == "Integer overflow (range)") return "E range";
    return "E overflow";
  }
  if (dynamic_cast<const EZeroDivide*>(&e)) return "E zerodiv";
  if (dynamic_cast<const EMathError*>(&e)) return "E rounding";
  if (dynamic_cast<const EConvertError*>(&e)) return "E convert";
  return std::string("E unexpected ") + e.what();
}

// Writes the raw value and scale without normalising, so the tests also pin down the scale of a
// result: "15 1" and "150 2" are the same number but do not match.
std::string Show(const TFixed& f) {
  return std::to_string(f.Value) + " " + std::to_string(f.Scale);
}

// Source of all random operands. Every draw advances the one engine, so a case depends on the seed
// and on all draws before it; adding or moving a draw changes the cases that follow.
struct Gen {
  std::mt19937_64 rng;
  explicit Gen(uint64_t seed) : rng(seed) {}

  // Both bounds are included.
  int64_t Int(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); }
  bool Chance(int percent) { return Int(0, 99) < percent; }

  int64_t Value() {
    static const int64_t special[] = {0,
                                      1,
                                      -1,
                                      2,
                                      5,
                                      -5,
                                      25,
                                      -25,
                                      10,
                                      100,
                                      kMax,
                                      kMin,
                                      kMax / 10,
                                      -(kMax / 10),
                                      922337203685477580,
                                      922337203685477581,
                                      999999999999999999,
                                      1000000000000000000,
                                      -1000000000000000000,
                                      4611686018427387904};
    // 15 of 100 values come from the table of edge values; kMin can come only from there, as the
    // digits below do not reach it.
    if (Chance(15)) return special[Int(0, std::size(special) - 1)];
    // The length is drawn first, so short numbers turn up as often as long ones; evenly drawn
    // 64-bit values would nearly all have 18 or 19 digits.
    int digits = int(Int(1, 19));
    uint64_t v = 0;
    for (int i = 0; i < digits; ++i)
      v = v * 10 + uint64_t(Int(0, 9));
    // Nineteen nines still fit in uint64_t, so the loop cannot wrap. The remainder brings v into
    // the signed range, where negating it cannot overflow either.
    if (v > uint64_t(kMax)) v %= uint64_t(kMax);
    return Chance(50) ? -int64_t(v) : int64_t(v);
  }
  // Half of the values stay within 100000 either way, so that many products fit in 64 bits and not
  // just the overflow is tested.
  int64_t SmallValue() { return Chance(50) ? Value() : Int(-100000, 100000); }
  // Mostly everyday scales, with rarer wide ones: 70 of 100 lie in -3 to 12, 25.5 in -20 to 25,
  // and the remaining 4.5 in -40 to 40.
  int16_t Scale() {
    if (Chance(70)) return int16_t(Int(-3, 12));
    if (Chance(85)) return int16_t(Int(-20, 25));
    return int16_t(Int(-40, 40));
  }
  TFixed Fixed() { return TFixed(Value(), Scale()); }
  TFixed SmallFixed() { return TFixed(SmallValue(), Scale()); }
  int Decimals() { return Chance(90) ? int(Int(-3, 20)) : int(Int(-40, 40)); }
  // Kept as a number because the case line carries it that way; the run casts it to
  // TFixedRoundingMode.
  int Mode() { return int(Int(0, 7)); }
};

// The thousand separator is a string, since the no-break space takes two bytes in UTF-8 and it may
// also be empty.
struct Seps {
  char dec;
  std::string thou;
};
const Seps kSeps[] = {{'.', ","}, {',', "\xC2\xA0"}, {'.', ""}, {',', "."}, {'.', " "}};

TFormatSettings SettingsOf(const Seps& s) {
  // Starts from the invariant settings so that the locale of the machine has no influence on the
  // cases.
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.DecimalSeparator = s.dec;
  fs.ThousandSeparator = s.thou;
  return fs;
}

// A text near the fixed-number syntax: a formatted number, often damaged.
std::string ParseText(Gen& g, const Seps& seps) {
  TFixed f(g.Value(), int16_t(g.Int(0, 6)));
  TFormatSettings fs = SettingsOf(seps);
  std::string t = FixedToStr(f, fs, g.Chance(50));
  if (g.Chance(10)) t = "+" + t;
  // Long runs of zeros, here behind the number and below in front of it, take the digit count past
  // what 64 bits hold. The zeros below may also land before a sign.
  if (g.Chance(10)) t += std::string(size_t(g.Int(1, 25)), '0');
  if (g.Chance(5)) t = std::string(size_t(g.Int(1, 25)), '0') + t;
  static const std::string junk[] = {"0", "9", ".", ",", "+", "-", " ", "e", "\xC2\xA0", "\xC2", "00"};
  int mutations = g.Chance(40) ? int(g.Int(1, 3)) : 0;
  for (int i = 0; i < mutations && !t.empty(); ++i) {
    // The position may equal the length: an insertion then appends, while the erase below needs an
    // existing byte and is skipped. Working on bytes can cut a no-break space in half, which is a
    // wanted kind of damage.
    size_t at = size_t(g.Int(0, int64_t(t.size())));
    if (g.Chance(60))
      t.insert(at, junk[g.Int(0, std::size(junk) - 1)]);
    else if (at < t.size())
      t.erase(at, 1);
  }
  if (g.Chance(2)) t.clear();
  return t;
}

// One question in two forms: line is what the oracle reads, run computes our answer. Both must be
// built from the same operands, or the comparison means nothing.
struct Case {
  std::string line;
  std::function<std::string()> run;
};

// Turns a thrown error into an answer, so an operation that must fail is compared with the oracle
// like any other.
std::string Guard(const std::function<std::string()>& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    return ErrorKind(e);
  }
}

// Builds the cases block by block, perOp for each, all from one generator. The first blocks draw
// broadly; the later ones aim at particular limits. Operands are settled here and copied into run,
// so the calls can be made later, after the generator is gone.
std::vector<Case> MakeCases(uint64_t seed, int perOp) {
  Gen g(seed);
  std::vector<Case> cases;
  auto two = [&](const char* op, std::function<std::string(TFixed, TFixed)> f, bool small) {
    for (int i = 0; i < perOp; ++i) {
      TFixed a = small ? g.SmallFixed() : g.Fixed(), b = small ? g.SmallFixed() : g.Fixed();
      // Equal scales need no rescaling, and independent draws would seldom produce them.
      if (g.Chance(20)) b.Scale = a.Scale;
      cases.push_back({std::string(op) + " " + Show(a) + " " + Show(b), [=] { return f(a, b); }});
    }
  };
  two(
      "add", [](TFixed a, TFixed b) { return Show(FixedAdd(a, b)); }, false);
  two(
      "sub", [](TFixed a, TFixed b) { return Show(FixedSubtract(a, b)); }, false);
  two(
      "mul", [](TFixed a, TFixed b) { return Show(FixedMultiply(a, b)); }, true);
  two(
      "cmp", [](TFixed a, TFixed b) { return "I " + std::to_string(FixedCompareValue(a, b)); }, false);
  for (int i = 0; i < perOp; ++i) {
    TFixed a = g.Fixed(), b = g.SmallFixed();
    int d = g.Decimals(), m = g.Mode();
    bool force = g.Chance(30);
    cases.push_back({"mulr " + Show(a) + " " + Show(b) + " " + std::to_string(d) + " " + std::to_string(m) +
                         " " + std::to_string(int(force)),
                     [=] { return Show(FixedMultiply(a, b, d, TFixedRoundingMode(m), force)); }});
  }
  for (int i = 0; i < perOp; ++i) {
    TFixed a = g.Fixed(), b = g.SmallFixed();
    if (g.Chance(3)) b.Value = 0;
    // kMin / -1 is 2^63, one more than kMax, so this pair aims at the overflow of the quotient;
    // the line above aims at the zero divisor.
    if (g.Chance(2)) a.Value = kMin, b.Value = -1;
    int d = g.Decimals(), m = g.Mode();
    cases.push_back({"div " + Show(a) + " " + Show(b) + " " + std::to_string(d) + " " + std::to_string(m),
                     [=] { return Show(FixedDivide(a, b, d, TFixedRoundingMode(m))); }});
  }
  for (int i = 0; i < perOp; ++i) {
    TFixed a = g.Fixed();
    int16_t d = int16_t(g.Decimals());
    int m = g.Mode();
    cases.push_back({"roundto " + Show(a) + " " + std::to_string(d) + " " + std::to_string(m),
                     [=] { return Show(FixedRoundTo(a, d, TFixedRoundingMode(m))); }});
  }
  // the 64-bit paths at their limits: products and quotients beside the 64-bit range, scale
  // differences beside 18 digits, exact and inexact results under every mode
  auto nearSqrtMax = [&] {
    // 3037000499 squared still fits in int64_t and 3037000500 squared does not, so the narrow band
    // gives products on both sides of the limit. The wide one gives magnitudes from 2^62 to 2^66.
    int64_t v = g.Chance(50) ? g.Int(3037000490, 3037000510) : g.Int(int64_t(1) << 31, int64_t(1) << 33);
    return g.Chance(50) ? -v : v;
  };
  auto pow10 = [&](int k) { return FixedPower10(k); };
  for (int i = 0; i < perOp; ++i) {
    TFixed a(nearSqrtMax(), int16_t(g.Int(0, 9))), b(nearSqrtMax(), int16_t(g.Int(0, 9)));
    // The raw product has the sum of both scales, so the last term is the number of digits to
    // drop, or to add when it is negative.
    int d = int(a.Scale) + int(b.Scale) - int(g.Int(-19, 19));
    int m = g.Mode();
    bool force = g.Chance(30);
    cases.push_back({"mulr " + Show(a) + " " + Show(b) + " " + std::to_string(d) + " " + std::to_string(m) +
                         " " + std::to_string(int(force)),
                     [=] { return Show(FixedMultiply(a, b, d, TFixedRoundingMode(m), force)); }});
  }
  for (int i = 0; i < perOp; ++i) {
    int e = int(g.Int(15, 19));
    // Puts a times 10^e beside kMax. With e = 18 top is 9: 9 * 10^18 fits and 10 * 10^18 does not.
    // For e = 19 the power itself exceeds int64_t, hence the 0.
    int64_t top = e <= 18 ? kMax / pow10(e) : 0;
    TFixed a(top + g.Int(-3, 3), int16_t(g.Int(0, 6)));
    if (g.Chance(50)) a.Value = -a.Value;
    if (g.Chance(10)) a.Value = g.Int(-1000, 1000) * (e <= 18 ? pow10(18 - std::min(e, 18)) : 1);
    static const int64_t divisors[] = {1, -1, 2, -2, 3, 7, -10, 1000, 999999937};
    TFixed b(g.Chance(50) ? divisors[g.Int(0, std::size(divisors) - 1)] : g.Int(-100000, 100000), int16_t(g.Int(0, 6)));
    // With this many decimals the result's value is a.Value * 10^e / b.Value, so e alone decides
    // how far the dividend is scaled up.
    int d = e + int(a.Scale) - int(b.Scale);
    int m = g.Mode();
    cases.push_back({"div " + Show(a) + " " + Show(b) + " " + std::to_string(d) + " " + std::to_string(m),
                     [=] { return Show(FixedDivide(a, b, d, TFixedRoundingMode(m))); }});
  }
  for (int i = 0; i < perOp; ++i) {
    int k = int(g.Int(15, 20));
    int16_t cs = int16_t(g.Int(-5, 5));
    // c has the coarser scale and must grow by 10^k or more to meet f. With k = 17 top is 92: 92 *
    // 10^17 still fits and 93 * 10^17 does not.
    int64_t top = k <= 18 ? kMax / pow10(k) : 1;
    TFixed c(g.Chance(20) ? 0 : top + g.Int(-2, 2), cs);
    if (g.Chance(50)) c.Value = -c.Value;
    int zeros = int(g.Int(0, 4));
    TFixed f(g.Int(-999999, 999999) * pow10(zeros), int16_t(cs + k + int(g.Int(0, 3))));
    if (g.Chance(10)) f.Value = 0;
    // The finer value should come first as often as second, since the addition has to treat both
    // orders alike.
    if (g.Chance(50)) std::swap(c, f);
    cases.push_back({"add " + Show(c) + " " + Show(f), [=] { return Show(FixedAdd(c, f)); }});
  }
  // products kept at their own scale up to 19 digits below Decimals, with Decimals near the bottom
  // of the scale range, where the product's scale leaves 16 bits
  for (int i = 0; i < perOp; ++i) {
    TFixed a(g.SmallValue(), int16_t(g.Int(-32768, -32740))), b(g.SmallValue(), int16_t(g.Int(-20, 20)));
    if (g.Chance(50)) std::swap(a, b);
    // The scales can add up to -32788, below what int16_t holds, so the sum is taken in int.
    int dec = int(a.Scale) + int(b.Scale) + int(g.Int(-2, 20));
    if (g.Chance(20)) dec = int(g.Int(-32768, -32745));
    int m = g.Mode();
    bool force = g.Chance(20);
    cases.push_back({"mulr " + Show(a) + " " + Show(b) + " " + std::to_string(dec) + " " + std::to_string(m) +
                         " " + std::to_string(int(force)),
                     [=] { return Show(FixedMultiply(a, b, dec, TFixedRoundingMode(m), force)); }});
  }
  // products divided by a power of ten through its reciprocal: exact multiples, halves and one off
  // them, up to the largest product, under every mode
  for (int i = 0; i < perOp; ++i) {
    int k = int(g.Int(1, 18));
    int64_t d = pow10(k);
    // Stopping one short of kMax / d leaves room for the remainder: q * d + (d - 1) stays below
    // kMax.
    int64_t q = g.Int(0, kMax / d - 1);
    static const int64_t offsets[] = {0, 1, -1, 2};
    // d / 2 is the exact tie. With k = 2 and q = 3 the products 349, 350 and 351 lie just below,
    // on and just above the half, where the rounding modes part.
    int64_t r = g.Chance(50) ? d / 2 + offsets[g.Int(0, 3)] : g.Int(0, d - 1);
    int64_t p = q * d + std::clamp<int64_t>(r, 0, d - 1);
    if (g.Chance(5)) p = kMax - g.Int(0, 3);
    if (g.Chance(50)) p = -p;
    // the product arrives as p * 1 or split over two factors when it divides
    int64_t f = g.Chance(50) && p % 7 == 0 ? 7 : 1;
    int16_t sa = int16_t(g.Int(0, k)), sb = int16_t(g.Int(0, 9));
    TFixed a(p / f, sa), b(f, sb);
    // Makes the multiplication drop exactly k digits, so that its divisor is the d above.
    int dec = sa + sb - k;
    int m = g.Mode();
    bool force = g.Chance(30);
    cases.push_back({"mulr " + Show(a) + " " + Show(b) + " " + std::to_string(dec) + " " + std::to_string(m) +
                         " " + std::to_string(int(force)),
                     [=] { return Show(FixedMultiply(a, b, dec, TFixedRoundingMode(m), force)); }});
  }
  // additions whose finer value ends in none, one, two or more zeros, at scale gaps of 0 to 3
  for (int i = 0; i < perOp; ++i) {
    int zeros = int(g.Int(0, 4));
    int64_t fv = g.Int(-99999999, 99999999) * pow10(zeros);
    if (g.Chance(5)) fv = g.Chance(50) ? kMax : kMin;
    int16_t cs = int16_t(g.Chance(3) ? -32768 : g.Int(-4, 4));
    // The finer scale is derived from the coarser one, so the gap stays 0 to 3 even at the bottom
    // scale of -32768.
    TFixed c(g.Chance(10) ? 0 : g.Int(-99999999, 99999999), cs), f(fv, int16_t(cs + g.Int(0, 3)));
    if (g.Chance(50)) std::swap(c, f);
    cases.push_back({"add " + Show(c) + " " + Show(f), [=] { return Show(FixedAdd(c, f)); }});
  }
  for (int i = 0; i < perOp; ++i) {
    TFixed a(g.Chance(50) ? kMax - g.Int(0, 1000) : kMin + g.Int(0, 1000), int16_t(g.Int(15, 25)));
    if (g.Chance(30)) {
      // a multiple of a large power of ten that still fits
      int e = int(g.Int(15, 18));
      // Keeps the multiple within 64 bits: for e = 18 only 9 to either side fit, for e = 15 the
      // cap of 1000 applies.
      int64_t most = std::min<int64_t>(1000, kMax / pow10(e));
      a.Value = g.Int(-most, most) * pow10(e);
    }
    // Drops 16 to 20 digits from values of up to 19, so the quotient may be less than one: kMax
    // without 19 digits is 0.92, without 20 it is 0.092, and the mode decides what remains.
    int16_t d = int16_t(a.Scale - g.Int(16, 20));
    int m = g.Mode();
    cases.push_back({"roundto " + Show(a) + " " + std::to_string(d) + " " + std::to_string(m),
                     [=] { return Show(FixedRoundTo(a, d, TFixedRoundingMode(m))); }});
  }
  // the 64-bit paths work on magnitudes up to 2^63: values beside both ends of the range, divisors
  // among them, products of magnitude 2^63, quotients that reach it
  static const int64_t ends[] = {kMin,     kMin + 1,  kMin + 5,     kMax,     kMax - 1,
                                 kMax - 5, kMax / 10, -(kMax / 10), kMin / 2, -(kMin / 2)};
  auto end = [&] { return ends[g.Int(0, std::size(ends) - 1)]; };
  for (int i = 0; i < perOp; ++i) {
    TFixed a(end(), int16_t(g.Int(0, 4)));
    if (g.Chance(20)) a.Value = g.Int(-1000, 1000);
    static const int64_t divisors[] = {kMin, kMin + 1, kMax, -1, 1, 2, -2, 3, -10, kMin / 2};
    TFixed b(divisors[g.Int(0, std::size(divisors) - 1)], int16_t(g.Int(0, 4)));
    // The last term is the power of ten applied to the dividend. With 0 the plain quotient is
    // asked for, so kMin by -1 reaches 2^63.
    int d = int(a.Scale) - int(b.Scale) + int(g.Int(0, 2));
    int m = g.Mode();
    cases.push_back({"div " + Show(a) + " " + Show(b) + " " + std::to_string(d) + " " + std::to_string(m),
                     [=] { return Show(FixedDivide(a, b, d, TFixedRoundingMode(m))); }});
  }
  for (int i = 0; i < perOp; ++i) {
    // Pairs whose product lies at or beside 2^63 in magnitude. kMin / 2 times 2 is kMin and fits;
    // times -2 it is 2^63, one above kMax.
    static const int64_t factors[][2] = {{kMin, 1},      {kMin / 2, 2},
                                         {kMin / 4, 4},  {-(kMin / 2), -2},
                                         {kMax, 1},      {kMax, -1},
                                         {kMin + 1, 1},  {-3074457345618258602, 3},
                                         {kMin / 2, -2}, {3037000499, 3037000499}};
    const int64_t* f = factors[g.Int(0, std::size(factors) - 1)];
    TFixed a(f[0], int16_t(g.Int(0, 9))), b(f[1], int16_t(g.Int(0, 9)));
    if (g.Chance(50)) std::swap(a, b);
    int dec = int(a.Scale) + int(b.Scale) - int(g.Int(-3, 19));
    int m = g.Mode();
    bool force = g.Chance(30);
    cases.push_back({"mulr " + Show(a) + " " + Show(b) + " " + std::to_string(dec) + " " + std::to_string(m) +
                         " " + std::to_string(int(force)),
                     [=] { return Show(FixedMultiply(a, b, dec, TFixedRoundingMode(m), force)); }});
  }
  for (int i = 0; i < perOp; ++i) {
    TFixed a(end(), int16_t(g.Int(0, 25)));
    // Ranges from two digits finer than the value to 19 digits coarser, so the rounding has to
    // extend as well as cut.
    int16_t d = int16_t(a.Scale - g.Int(-2, 19));
    int m = g.Mode();
    cases.push_back({"roundto " + Show(a) + " " + std::to_string(d) + " " + std::to_string(m),
                     [=] { return Show(FixedRoundTo(a, d, TFixedRoundingMode(m))); }});
  }
  // trailing zeros stripped in steps: finer values ending in up to 18 zeros at scale gaps of 1 to
  // 19, so the gap or the zeros end the stripping; and the same for compaction at any lower limit
  auto zeroed = [&] {
    int zeros = int(g.Int(0, 18));
    // The upper bound shrinks as the zeros grow, so the product fits: with 18 zeros only 1 to 9
    // are left.
    int64_t v = g.Int(1, std::max<int64_t>(1, std::min<int64_t>(kMax / pow10(zeros), 99999))) * pow10(zeros);
    if (g.Chance(5)) v = g.Chance(50) ? kMin : kMax;
    // kMin has no positive counterpart in 64 bits, so it is returned as it is.
    return g.Chance(50) && v != kMin ? -v : v;
  };
  for (int i = 0; i < perOp; ++i) {
    int16_t fs = int16_t(g.Int(-10, 30));
    // c is given the coarser scale by 1 to 19 digits, so either this gap or the zeros of f can run
    // out first.
    TFixed f(zeroed(), fs), c(g.Chance(10) ? 0 : g.SmallValue(), int16_t(fs - g.Int(1, 19)));
    if (g.Chance(50)) std::swap(c, f);
    cases.push_back({"add " + Show(c) + " " + Show(f), [=] { return Show(FixedAdd(c, f)); }});
  }
  // sums that land on the ends of the range, on the largest multiples of ten or on zero, at every
  // scale gap the power-of-ten table reaches; the finer value with and without trailing zeros, zero
  // above a coarser scale of -32768
  for (int i = 0; i < perOp; ++i) {
    static const int64_t sums[] = {kMin,
                                   kMin + 1,
                                   kMin + 8,
                                   -9223372036854775800,
                                   -9223372036854775790,
                                   -9223372036854775000,
                                   0,
                                   9223372036854775000,
                                   9223372036854775790,
                                   9223372036854775800,
                                   kMax - 7,
                                   kMax};
    int k = int(g.Int(1, 18));
    int16_t cs = int16_t(g.Chance(10) ? -32768 + g.Int(0, 2) : g.Int(-4, 4));
    // The target sum is chosen first and the operands are derived from it. 128 bits are needed on
    // the way: with k = 18 cv can be 10, and 10 * 10^18 exceeds int64_t.
    __int128 sum = sums[g.Int(0, std::size(sums) - 1)], unit = pow10(k);
    // Moving cv by one leaves the sum unchanged but alters the sign or size of fv: for kMax and k
    // = 1 the finer value is 17, 7 or -3.
    __int128 cv = sum / unit + g.Int(-1, 1), fv = sum - cv * unit;
    if (fv > kMax || fv < kMin) cv = sum / unit, fv = sum - cv * unit;
    TFixed c(int64_t(cv), cs), f(int64_t(fv), int16_t(cs + k));
    if (g.Chance(10)) f.Value = 0;
    if (g.Chance(50)) std::swap(c, f);
    cases.push_back({"add " + Show(c) + " " + Show(f), [=] { return Show(FixedAdd(c, f)); }});
  }
  for (int i = 0; i < perOp; ++i) {
    TFixed f(g.Chance(5) ? 0 : zeroed(), int16_t(g.Int(-10, 30)));
    // The limit runs from two above the current scale to 20 below it, or lies at the bottom of the
    // scale range, where it hardly restrains the stripping.
    int minScale = g.Chance(10) ? -32768 : int(f.Scale) - int(g.Int(-2, 20));
    cases.push_back({"compact " + Show(f) + " " + std::to_string(minScale),
                     [=] { return Show(FixedCompact(f, minScale)); }});
  }
  for (int i = 0; i < perOp; ++i) {
    TFixed a = g.Fixed();
    if (g.Chance(3)) a.Scale = int16_t(g.Int(380, 400));
    int d = g.Chance(30) ? -1 : g.Decimals();
    bool group = g.Chance(50);
    const Seps& s = kSeps[g.Int(0, std::size(kSeps) - 1)];
    TFormatSettings fs = SettingsOf(s);
    cases.push_back({"fmt " + Show(a) + " " + std::to_string(d) + " " + std::to_string(int(group)) + " " +
                         Hex(std::string(1, s.dec)) + " " + Hex(s.thou),
                     [=] { return "T " + FixedToStr(a, fs, group, d); }});
  }
  for (int i = 0; i < perOp; ++i) {
    double x;
    if (g.Chance(50)) {
      // Random bits reach every exponent, which a draw from a number range would not; infinities
      // and NaN are replaced because they have no finite value to compare. The other half are
      // short decimals such as 12345 / 1000.
      uint64_t bits = g.rng();
      std::memcpy(&x, &bits, sizeof x);
      if (!std::isfinite(x)) x = 1.0 / 3;
    } else {
      x = double(g.Int(-10000000, 10000000)) / double(FixedPower10(int(g.Int(0, 8))));
    }
    char hex[64];
    // Hexadecimal notation carries every bit of the double, so both sides start from the same
    // number without a decimal rounding in between.
    std::snprintf(hex, sizeof hex, "%a", x);
    cases.push_back({std::string("fromdouble ") + hex, [=] { return Show(ToFixed(x)); }});
  }
  for (int i = 0; i < perOp; ++i) {
    const Seps& s = kSeps[g.Int(0, std::size(kSeps) - 1)];
    // The text is written with the same separators it will be read with, so undamaged ones should
    // parse.
    std::string text = ParseText(g, s);
    TFormatSettings fs = SettingsOf(s);
    cases.push_back({"parse " + Hex(std::string(1, s.dec)) + " " + Hex(s.thou) + " " + Hex(text),
                     [=] { return Show(StrToFixed(text, fs)); }});
  }
  return cases;
}

int CasesPerOp() {
  const char* env = std::getenv("QUELLBAR_FIXED_CASES");
  // atoi gives 0 for text that is no number, and the lower bound turns that into one case per
  // operation.
  return env ? std::max(1, std::atoi(env)) : 3000;
}

uint64_t Seed() {
  const char* env = std::getenv("QUELLBAR_FIXED_SEED");
  return env ? std::strtoull(env, nullptr, 10) : 20261216;
}

} // namespace

// Writes all questions to a file, lets the Python script answer them, and compares line by line.
// Answers belong to cases by position alone, so the script has to print exactly one line per case,
// in the same order.
TEST(FixedDifferential, AgreesWithDecimalModule) {
  char tmpl[] = "/tmp/fixeddiffXXXXXX";
  // mkdtemp writes the final name into tmpl, which is why it is an array and not a pointer to a
  // literal.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::filesystem::path dir(tmpl);
  struct Cleanup {
    std::filesystem::path dir;
    // A destructor does this because a failing ASSERT returns from the test early. If
    // QUELLBAR_FIXED_KEEP is set, to whatever value, the files stay for inspection.
    ~Cleanup() {
      if (!std::getenv("QUELLBAR_FIXED_KEEP")) std::filesystem::remove_all(dir);
    }
  } cleanup{dir};
  std::vector<Case> cases = MakeCases(Seed(), CasesPerOp());
  {
    // The enclosing block closes the file, so everything is flushed before the script opens it.
    std::ofstream in(dir / "cases.txt");
    for (const Case& c : cases)
      in << c.line << '\n';
  }
  std::string cmd = "python3 '" + std::string(QUELLBAR_SOURCE_DIR) + "/store/values/tests/fixed_oracle.py' < '" +
                    (dir / "cases.txt").string() + "' > '" + (dir / "expected.txt").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "the oracle failed: " << cmd;
  std::ifstream out(dir / "expected.txt");
  std::string line;
  size_t i = 0, mismatches = 0;
  while (std::getline(out, line)) {
    // Ends the test on surplus answers before cases[i] would read past the end; too few are
    // noticed after the loop.
    ASSERT_LT(i, cases.size());
    std::string ours = Guard(cases[i].run);
    // Every mismatch is counted, but only the first 20 are printed, so a broad failure stays
    // readable.
    if (ours != line && ++mismatches <= 20)
      ADD_FAILURE() << cases[i].line << "\n  ours:   " << ours << "\n  oracle: " << line;
    ++i;
  }
  EXPECT_EQ(i, cases.size()) << "the oracle answered too few cases";
  EXPECT_EQ(mismatches, 0u);
}

TEST(FixedDifferential, TextRoundTrips) {
  // A different seed from the other test, so the values here are not the same sequence again.
  Gen g(Seed() + 1);
  for (int i = 0; i < CasesPerOp(); ++i) {
    TFixed f(g.Value(), int16_t(g.Int(-4, 20)));
    if (f.Scale < 0) {
      int64_t v;
      // A negative scale is written out as a whole number: TFixed(5, -2) gives 500 and reads back
      // with scale 0. Where the written-out value does not fit in 64 bits it could not be read
      // back, so the case is skipped.
      if (__builtin_mul_overflow(f.Value, FixedPower10(-f.Scale), &v)) continue;
    }
    const Seps& s = kSeps[g.Int(0, std::size(kSeps) - 1)];
    TFormatSettings fs = SettingsOf(s);
    bool group = g.Chance(50);
    std::string text = FixedToStr(f, fs, group);
    TFixed back;
    ASSERT_TRUE(TryStrToFixed(text, back, fs)) << text;
    // Compared by value, since the scale may differ after a negative one; the next line checks the
    // scale on its own.
    EXPECT_EQ(FixedCompareValue(back, f), 0) << text;
    EXPECT_EQ(back.Scale, std::max<int16_t>(f.Scale, 0)) << text;
    // FixedToStr is called without grouping here, so only an ungrouped text can come out
    // identical.
    if (!group) {
      EXPECT_EQ(FixedToStr(back, fs), text);
    }
  }
}
