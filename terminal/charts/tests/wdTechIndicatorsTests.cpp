/*
 * Checks the numbers that indicators calculate, against a Python script run over the same 500
 * candles and against small cases worked out by hand. The script's output is read once into a map
 * from a case text to its expected series; the text is turned into a configured indicator, and the
 * calculated arrays are found by name. A second pass over the same cases splits the calculation in
 * two and demands identical bits. The remaining tests cover flat prices, the spectrum's layout and
 * colours, and value ranges inside the warm-up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>

#include "store/values/ExtVars.h"
#include "terminal/charts/tests/ChartsTestHelpers.h"
#include "terminal/charts/wdTechIndicators.h"

using namespace chartstest;

namespace {

// The result series of an indicator by name.
const TDoubleArray* SeriesOf(TIndicator& ind, const std::string& name) {
  // The result points into the indicator and lives no longer than it does. A match on type without
  // a match on name falls through to the later casts, so a class derived from one of the bases
  // tested here can offer the base's series and its own.
  if (auto* p = dynamic_cast<TAverageDirection*>(&ind)) {
    if (name == "Positive") return &p->Positive;
    if (name == "Negative") return &p->Negative;
    if (name == "Averages") return &p->Averages;
  }
  if (auto* p = dynamic_cast<TBollingerBands*>(&ind)) {
    if (name == "Top") return &p->Top;
    if (name == "Mid") return &p->Mid;
    if (name == "Btm") return &p->Btm;
  }
  if (auto* p = dynamic_cast<TCommodityChannel*>(&ind)) {
    if (name == "Typical") return &p->Typical;
    if (name == "Movings") return &p->Movings;
    if (name == "Medians") return &p->Medians;
    if (name == "Channel") return &p->Channel;
  }
  if (auto* p = dynamic_cast<TDeMarker*>(&ind)) {
    if (name == "Mins") return &p->Mins;
    if (name == "Maxs") return &p->Maxs;
    if (name == "Data") return &p->Data;
  }
  if (auto* p = dynamic_cast<TEnvelope*>(&ind)) {
    if (name == "Top") return &p->Top;
    if (name == "Btm") return &p->Btm;
  }
  if (auto* p = dynamic_cast<TBaseMovingAverage*>(&ind)) {
    if (name == "Data") return &p->Data;
  }
  if (auto* p = dynamic_cast<TBaseOscillator*>(&ind)) {
    if (name == "Fasts") return &p->Fasts;
    if (name == "Slows") return &p->Slows;
    if (name == "Diffs") return &p->Diffs;
  }
  if (auto* p = dynamic_cast<TMACD*>(&ind); p && name == "MACDs") return &p->MACDs;
  if (auto* p = dynamic_cast<TPriceOscillator*>(&ind); p && name == "Ratio") return &p->Ratio;
  if (auto* p = dynamic_cast<TMomentum*>(&ind); p && name == "Data") return &p->Data;
  if (auto* p = dynamic_cast<TParabolicSAR*>(&ind); p && name == "Data") return &p->Data;
  if (auto* p = dynamic_cast<TRateOfChange*>(&ind); p && name == "Data") return &p->Data;
  if (auto* p = dynamic_cast<TRelativeStrengthIndex*>(&ind); p && name == "Data") return &p->Data;
  if (auto* p = dynamic_cast<TStandardDeviation*>(&ind)) {
    if (name == "Avrg") return &p->Avrg;
    if (name == "Data") return &p->Data;
  }
  if (auto* p = dynamic_cast<TStochasticOscillator*>(&ind)) {
    if (name == "Diffs") return &p->Diffs;
    if (name == "Avrgs") return &p->Avrgs;
  }
  if (auto* p = dynamic_cast<TWilliamsPercentRange*>(&ind); p && name == "Data") return &p->Data;
  if (auto* p = dynamic_cast<TSpectre*>(&ind); p && name == "Data") return &p->Data;
  // Unknown names end here; callers must check or avoid such names before using the pointer.
  return nullptr;
}

// "Code;Prop=Value;...;BasedOn=n" -> a prototype with those parameters.
std::unique_ptr<TIndicator> MakeCase(const std::string& spec) {
  // The text "Momentum;Period=7;BasedOn=5" creates a Momentum prototype, sets its Period property
  // to 7 and its basis to number 5. An unknown code gives null, while a property name must exist
  // because the lookup result is used at once.
  std::stringstream s(spec);
  std::string part;
  std::getline(s, part, ';');
  TIndicatorClass cls = IndicatorByCode(part);
  if (!cls) return nullptr;
  auto ind = cls->Create(nullptr);
  while (std::getline(s, part, ';')) {
    const auto eq = part.find('=');
    const std::string key = part.substr(0, eq), value = part.substr(eq + 1);
    // The basis has its own setter and is converted from its number instead of going through the
    // property lookup.
    if (key == "BasedOn") ind->SetBasedOn(THLOCBasis(std::stoi(value)));
    else ind->FindProperty(key)->Set(*ind, TextToVar(value));
  }
  return ind;
}

struct TOracleSeries {
  std::string Series;
  std::vector<double> Values;
};
using TOracle = std::map<std::string, std::vector<TOracleSeries>>;

const TOracle& Oracle() {
  // Initialised on first use, so the script runs once per process however many tests ask for the
  // map.
  static TOracle oracle = [] {
    TOracle o;
    const std::string dir = MakeTempDir(), out = dir + "/oracle.txt";
    RunOracle("indicator_oracle.py", SourceDir() + "/data/candles500.csv " + out);
    std::ifstream f(out);
    std::string line;
    while (std::getline(f, line)) {
      // A line holds the case text, the series name and the values, separated by two tabs. Lines
      // with the same case text collect under one key in file order. If no output can be read the
      // map stays empty, which the size check in the first test reports.
      const auto t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
      o[line.substr(0, t1)].push_back({line.substr(t1 + 1, t2 - t1 - 1), ParseList(line.substr(t2 + 1))});
    }
    return o;
  }();
  return oracle;
}

class IndicatorValues : public ::testing::Test {
protected:
  void SetUp() override { InitializeIndicators(); }
};

} // namespace

TEST_F(IndicatorValues, EveryCaseEqualsTheOracle) {
  const THLOCArray candles = Candles500();
  ASSERT_EQ(candles.size(), 500u);
  const TOracle& oracle = Oracle();
  ASSERT_GT(oracle.size(), 100u);
  for (const auto& [spec, series] : oracle) {
    auto ind = MakeCase(spec);
    ASSERT_TRUE(ind) << spec;
    ind->Calculate(candles, 0, int(candles.size()) - 1);
    const bool spectrum = dynamic_cast<TSpectre*>(ind.get()) != nullptr;
    // The limit is relative for values above 1 and absolute below: with 1e-9, an expected 2000 may
    // be off by 2e-6 and an expected 0.5 by 1e-9. The spectrum is allowed a hundred times more.
    const double tol = spectrum ? 1e-7 : 1e-9;
    for (const TOracleSeries& s : series) {
      // A single number and not a series, so it is read from the indicator directly and compared
      // with the first value.
      if (s.Series == "EMax") {
        const double e = static_cast<TSpectre&>(*ind).EMax;
        EXPECT_NEAR(e, s.Values[0], tol * std::max(1.0, std::fabs(s.Values[0]))) << spec;
        continue;
      }
      const TDoubleArray* got = SeriesOf(*ind, s.Series);
      ASSERT_TRUE(got) << spec << " " << s.Series;
      ASSERT_GE(got->size(), s.Values.size()) << spec << " " << s.Series;
      int bad = 0;
      // Stops after three bad values, so one wrong formula does not flood the log with 500
      // failures.
      for (size_t i = 0; i < s.Values.size() && bad < 3; ++i) {
        const double want = s.Values[i], have = (*got)[i];
        // The script writes NaN where a series has no value yet, and there the array must still
        // hold 0. For the other values the condition is a negated "within the limit", so a NaN
        // result counts as bad: comparisons with NaN are false.
        if (std::isnan(want)) {
          if (have != 0) ++bad;
          EXPECT_EQ(have, 0) << spec << " " << s.Series << "[" << i << "] before first must be untouched";
        } else if (!(std::fabs(have - want) <= tol * std::max(1.0, std::fabs(want)))) {
          ++bad;
          ADD_FAILURE() << spec << " " << s.Series << "[" << i << "] = " << have << ", oracle " << want;
        }
      }
    }
  }
}

TEST_F(IndicatorValues, IncrementalEqualsFullBitForBit) {
  const THLOCArray candles = Candles500();
  const int n = int(candles.size());
  for (const auto& [spec, series] : Oracle()) {
    // The splits leave one candle in the first part (0), end early in the data (13), fall further
    // in (120, 250), or leave just the last candle for the second part (498).
    for (int k : {0, 13, 120, 250, 498}) {
      auto full = MakeCase(spec), part = MakeCase(spec);
      full->Calculate(candles, 0, n - 1);
      part->Calculate(candles, 0, k);
      // Continues from the candle after the first part, so any running sums or averages must carry
      // over exactly.
      part->Calculate(candles, k + 1, n - 1);
      for (const TOracleSeries& s : series) {
        // SeriesOf knows no such name and would return null.
        if (s.Series == "EMax") continue;
        const TDoubleArray *a = SeriesOf(*full, s.Series), *b = SeriesOf(*part, s.Series);
        ASSERT_EQ(a->size(), b->size()) << spec;
        // Compares bytes, so even the last bit of rounding, or 0 against -0, counts as a
        // difference.
        EXPECT_EQ(0, std::memcmp(a->data(), b->data(), a->size() * sizeof(double)))
            << spec << " " << s.Series << " split at " << k;
      }
    }
  }
}

// ---- hand-computed cases ------------------------------------------------------------------------

namespace {
// All four prices of a candle are equal, so the result does not depend on the basis an indicator
// uses by default.
THLOCArray Closes(std::initializer_list<double> closes) {
  THLOCArray a;
  for (double c : closes) {
    THLOC x;
    x.High = x.Low = x.Open = x.Close = c;
    a.push_back(x);
  }
  return a;
}
} // namespace

TEST_F(IndicatorValues, HandTable) {
  TRelativeStrengthIndex rsi(nullptr);
  rsi.Period = 4;
  rsi.Calculate(Closes({1, 2, 3, 2, 3}), 0, 4);
  // The steps are +1, +1, -1, +1: gains of 3 and losses of 1 give 100 * 3 / 4 = 75. With no losses
  // at all, as below, the result is 100.
  EXPECT_DOUBLE_EQ(rsi.Data[4], 75);
  rsi.Calculate(Closes({1, 2, 3, 4, 5}), 0, 4);
  EXPECT_DOUBLE_EQ(rsi.Data[4], 100);

  TMomentum mom(nullptr);
  // The look-back is Period - 1 candles, so with period 1 each close is compared with itself and
  // gives 0.
  mom.Period = 1;
  mom.Calculate(Closes({3, 5, 8}), 0, 2);
  EXPECT_EQ(mom.Data, (TDoubleArray{0, 0, 0}));

  TRateOfChange roc(nullptr);
  roc.Period = 3;
  roc.Calculate(Closes({7, 7, 7, 7}), 0, 3);
  // The rate is the price as a percentage of the earlier one, so no change reads 100 and not 0.
  EXPECT_DOUBLE_EQ(roc.Data[3], 100);

  TWilliamsPercentRange wpr(nullptr);
  TStochasticOscillator sto(nullptr);
  wpr.Period = 3;
  sto.SetPeriod(3);
  // Flat prices make the highest high equal the lowest low. The zero range must give fixed values,
  // -100 and 0, and not a division by zero.
  sto.Calculate(Closes({5, 5, 5, 5}), 0, 3);
  wpr.Calculate(Closes({5, 5, 5, 5}), 0, 3);
  EXPECT_EQ(wpr.Data[3], -100);
  EXPECT_EQ(sto.Diffs[3], 0);

  TBollingerBands bb(nullptr);
  bb.Period = 3;
  // With a ratio of 0 the deviation has no weight, so both bounds fall on the average.
  bb.Ratio = 0;
  bb.Calculate(Closes({1, 4, 9, 2}), 0, 3);
  EXPECT_EQ(bb.Top[3], bb.Mid[3]);
  EXPECT_EQ(bb.Btm[3], bb.Mid[3]);

  TEnvelope env(nullptr);
  env.Period = 2;
  env.Calculate(Closes({100, 100, 100}), 0, 2);
  EXPECT_DOUBLE_EQ(env.Top[2], 99.7);
  EXPECT_DOUBLE_EQ(env.Btm[2], 100.3);

  // two candles: candle 0 at its body top, candle 1 from the flipped trend
  THLOCArray two(2);
  two[0] = {12, 8, 9, 11, 0, 0, 0, htNormal}; // rising body 9..11
  two[1] = {13, 9, 10, 12, 0, 0, 0, htNormal};
  TParabolicSAR sar(nullptr);
  sar.Calculate(two, 0, 1);
  EXPECT_DOUBLE_EQ(sar.Data[0], 11);
  // now falling: EP = body low 10, Data = 11 + 0.02 * (10 - 11)
  EXPECT_DOUBLE_EQ(sar.Data[1], 11 + 0.02 * (10 - 11));
}

TEST_F(IndicatorValues, SpectrumRowsAndRange) {
  TSpectre sp(nullptr);
  sp.Period = 3;
  const THLOCArray c = Candles500();
  sp.Calculate(c, 0, 20);
  // N = 8: four values per row, the last (row value 0) always 0
  ASSERT_EQ(sp.Data.size(), 21u * 4);
  for (int i = 0; i <= 20; ++i) EXPECT_EQ(sp.Data[size_t(i) * 4 + 3], 0);
  // The starting values are arbitrary: both limits must be overwritten, while the number of
  // decimals must be left as passed.
  double mn = 5, mx = 5;
  int dec = 7;
  sp.GetMinMax(0, 20, mn, mx, dec);
  EXPECT_EQ(mn, 0);
  EXPECT_EQ(mx, 4);
  EXPECT_EQ(dec, 7);
  EXPECT_EQ(sp.FormatValue(0.00001), "");
  // The row is shown as a cycle length in candles, 8 / 0.15625 = 51.2. A value very close to 0
  // would give an enormous length and is shown as empty text.
  EXPECT_EQ(sp.FormatValue(0.15625), "51.20 t");
}

TEST(SpectrumColor, Ramp) {
  // The cases sit at the bends of the ramp. For 257 the shifted excess, 1 << 7 = 0x80, vanishes in
  // the full low byte; for 766 it is 510 << 7 = 0xFF00, which gives 0xFFFF.
  struct {
    int64_t c;
    TColor color;
  } cases[] = {{0, 0},          {1, 1},           {255, 255},       {256, 0xFF},      {257, 0xFF},
               {766, 0xFFFF},    {1022, 0x3FFFFF}, {1788, 0xFFFFFF}, {1790, 0xFFFFFF}, {100000, 0xFFFFFF}};
  for (const auto& t : cases) EXPECT_EQ(TSpectre::SpectrumColor(t.c), t.color) << t.c;
}

TEST_F(IndicatorValues, GetMinMaxStartsFromFirstEvenBeyondHi) {
  TMomentum mom(nullptr);
  mom.Period = 5;
  const THLOCArray c = Candles500();
  mom.Calculate(c, 0, 50);
  // Deliberately wide limits: had they merely been widened to include the data, they would stay at
  // -1000 and 1000. Period 5 has its first value at index 4, beyond the requested 0 to 2, and that
  // single value must set both.
  double mn = -1000, mx = 1000;
  int dec = 0;
  mom.GetMinMax(0, 2, mn, mx, dec); // visible range inside the warm-up
  EXPECT_EQ(mn, mom.Data[4]);
  EXPECT_EQ(mx, mom.Data[4]);
  TMomentum fresh(nullptr);
  mn = -3;
  mx = 3;
  fresh.GetMinMax(0, 2, mn, mx, dec); // no entry at first: left as passed
  EXPECT_EQ(mn, -3);
  EXPECT_EQ(mx, 3);
}
