/*
 * Feeds small hand-built candle lists and one generated series of 20,000 minute candles into
 * TAggregator, then checks the bars it leaves in fHData and fTime. The candles arrive either from
 * a source object, which Repopulate reads, or directly through FillEx and FeedEx. A recorder
 * hooked to OnPopulate catches the index range reported after a pass, so the tests see both the
 * bars and the notifications. The last test takes its expected bars from a Python script run on
 * the same candles, once for each time step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

#include "platform/rtl/SysUtils.h"
#include "terminal/charts/ngValueCoder.h"
#include "terminal/charts/tests/ChartsTestHelpers.h"
#include "terminal/charts/wdHLOCAggregator.h"

using namespace chartstest;

namespace {

// Arguments come as open, high, low, close, volume, value, while the struct is filled as time,
// high, low, open, close, value, volume. Mixing up the two orders still compiles, because they are
// all doubles.
TTimedHLOC Item(TDateTime t, double o, double h, double l, double c, double vol = 1, double val = 10) {
  return TTimedHLOC{t, h, l, o, c, val, vol};
}
// d is a day of March 2026: 2 to 6 run from Monday to Friday and 9 is the next Monday, which the
// weekend and empty-day cases depend on.
TDateTime At(int d, int h, int n, int s = 0, int ms = 0) {
  return EncodeDateTime(2026, 3, d, h, n, s, ms); // 2026-03-02 is a Monday
}
// TDateTime counts days in floating point, so times are compared as whole milliseconds (86,400,000
// to the day) instead of as raw doubles.
int64_t Ms(TDateTime t) {
  return std::llround(t * 86400000.0);
}

// Lends out a pointer to its own array, so it has to outlive the aggregator reading it. Clearing
// Has makes it answer null, which is not the same as an empty array.
struct TSource : ICandleSource {
  TTimedHLOCArray Items;
  bool Has = true;
  const TTimedHLOCArray* LoadedCandles() const override { return Has ? &Items : nullptr; }
};

// The lambda captures this, so a recorder must stay where it is after Attach, and must exist for
// as long as the aggregator can still populate.
struct TRecorder {
  std::vector<std::pair<int, int>> Calls;
  void Attach(TAggregator& a) {
    a.OnPopulate = [this](TAggregator*, int lo, int hi) { Calls.push_back({lo, hi}); };
  }
};

// Negation reverses the order of prices, so a coded high ends up below the coded low. SetNow only
// logs the times it is given.
class NegatingCoder : public TNGPriceCoder {
public:
  NegatingCoder() : TNGPriceCoder(nullptr, 2, nullptr) {}
  double ComputePrice(double v) override { return -v; }
  void SetNow(TDateTime t) override { Now.push_back(t); }
  std::vector<TDateTime> Now;
};

} // namespace

TEST(Aggregator, EdgeCases) {
  struct TCase {
    const char* name;
    TTimeStep step;
    TTimedHLOCArray items;
    std::vector<TDateTime> times;
    std::vector<THLOCType> kinds;
  };
  // A bar carries the start of its step: 10:17 belongs to 10:15, and the empty 10:05 and 10:10
  // steps become gap bars. Before the cut to a step 1 ms is added, so 10:04:59.998 stays in 10:00
  // but 10:04:59.999 moves to 10:05.
  const TCase cases[] = {
      {"empty", tsM05, {}, {}, {}},
      {"one step of three", tsM05,
       {Item(At(2, 10, 0), 10, 11, 9, 10.5), Item(At(2, 10, 1), 10.5, 12, 10, 11), Item(At(2, 10, 4), 11, 11.5, 8, 9)},
       {At(2, 10, 0)}, {htNormal}},
      {"gaps inside a day", tsM05, {Item(At(2, 10, 0), 10, 11, 9, 10.5), Item(At(2, 10, 17), 10, 11, 9, 10)},
       {At(2, 10, 0), At(2, 10, 5), At(2, 10, 10), At(2, 10, 15)}, {htNormal, htGap, htGap, htNormal}},
      {"no gaps across days", tsM05, {Item(At(2, 18, 45), 10, 11, 9, 10), Item(At(3, 10, 0), 10, 11, 9, 10)},
       {At(2, 18, 45), At(3, 10, 0)}, {htNormal, htNormal}},
      {"weekend", tsD01, {Item(At(6, 12, 0), 10, 11, 9, 10), Item(At(9, 12, 0), 10, 11, 9, 10)},
       {At(6, 0, 0), At(9, 0, 0)}, {htNormal, htNormal}},
      {"one empty day", tsD01, {Item(At(3, 12, 0), 10, 11, 9, 10), Item(At(5, 12, 0), 10, 11, 9, 10)},
       {At(3, 0, 0), At(4, 0, 0), At(5, 0, 0)}, {htNormal, htGap, htNormal}},
      {"single", tsM05, {Item(At(2, 10, 0), 10, 10, 10, 10)}, {At(2, 10, 0)}, {htSingle}},
      {"last ms of a step", tsM05, {Item(At(2, 10, 4, 59, 998), 1, 2, 1, 2)}, {At(2, 10, 0)}, {htNormal}},
      {"1 ms is added", tsM05, {Item(At(2, 10, 4, 59, 999), 1, 2, 1, 2)}, {At(2, 10, 5)}, {htNormal}},
      {"earlier item dropped", tsM05, {Item(At(2, 10, 10), 1, 2, 1, 2), Item(At(2, 10, 0), 5, 6, 5, 6)},
       {At(2, 10, 10)}, {htNormal}},
  };
  for (const TCase& c : cases) {
    TSource src;
    src.Items = c.items;
    TAggregator a(&src);
    TRecorder rec;
    rec.Attach(a);
    a.SetStep(c.step);
    // SetStep can populate by itself, so its calls are dropped and only the explicit Repopulate is
    // counted.
    rec.Calls.clear();
    a.Repopulate();
    ASSERT_EQ(a.fCount, int(c.times.size())) << c.name;
    for (size_t i = 0; i < c.times.size(); ++i) {
      EXPECT_EQ(Ms(a.fTime[i].Time), Ms(c.times[i])) << c.name << " " << i;
      EXPECT_EQ(a.fHData[i].Kind, c.kinds[i]) << c.name << " " << i;
    }
    ASSERT_EQ(rec.Calls.size(), 1u) << c.name;
    // One call covers the whole result, gap bars included. For an empty source the range is 0 to
    // -1, which handlers have to accept.
    EXPECT_EQ(rec.Calls[0], std::make_pair(0, int(c.times.size()) - 1)) << c.name;
  }
}

TEST(Aggregator, MergedStepAndFlatGaps) {
  TAggregator a;
  a.FillEx({Item(At(2, 10, 0), 10, 11, 9, 10.5, 1, 10), Item(At(2, 10, 1), 10.5, 12, 10, 11, 2, 20),
            Item(At(2, 10, 4), 11, 11.5, 8, 9, 3, 30), Item(At(2, 10, 17), 9, 9.5, 8.5, 9.2, 4, 40)});
  ASSERT_EQ(a.fCount, 4);
  // The first three candles share the 10:00 step: first open 10, last close 9, highest high 12,
  // lowest low 8, volume 1 + 2 + 3 = 6 and value 10 + 20 + 30 = 60.
  const THLOC& c = a.fHData[0];
  EXPECT_EQ(c.Open, 10);
  EXPECT_EQ(c.Close, 9);
  EXPECT_EQ(c.High, 12);
  EXPECT_EQ(c.Low, 8);
  EXPECT_EQ(c.Volume, 6);
  EXPECT_EQ(c.Value, 60);
  // Gap bars repeat the previous close, 9, in all four prices and carry no volume.
  for (int i : {1, 2}) {
    const THLOC& g = a.fHData[i];
    EXPECT_EQ(g.Kind, htGap);
    EXPECT_EQ(g.Open, 9);
    EXPECT_EQ(g.High, 9);
    EXPECT_EQ(g.Low, 9);
    EXPECT_EQ(g.Close, 9);
    EXPECT_EQ(g.Volume, 0);
    EXPECT_EQ(a.fTime[i].Price, 9);
  }
  double mn, mx;
  // Both bars are flat at 9, so the result is false, yet the two outputs are still set.
  EXPECT_FALSE(a.GetMinMax(mn, mx, 1, 2));
  EXPECT_EQ(mn, 9);
  EXPECT_EQ(mx, 9);
  EXPECT_TRUE(a.GetMinMax(mn, mx, 0, 3));
  EXPECT_EQ(mn, 8);
  EXPECT_EQ(mx, 12);
  TAggregator empty;
  // Starting from 5 shows that an empty aggregator writes zeros instead of leaving the outputs
  // alone.
  mn = mx = 5;
  EXPECT_FALSE(empty.GetMinMax(mn, mx, 0, 10));
  EXPECT_EQ(mn, 0);
  EXPECT_EQ(mx, 0);
  EXPECT_FALSE(a.GetMinMax(mn, mx, 7, 9));
}

TEST(Aggregator, CoderAppliedAndCrossingSwapped) {
  TAggregator a;
  IRef<NegatingCoder> coder(new NegatingCoder);
  a.SetCoder(IRef<IPriceCoder>(coder.get()));
  a.FillEx({Item(At(2, 10, 0), 10, 11, 9, 10.5), Item(At(2, 10, 5), 7, 7, 7, 7)});
  ASSERT_EQ(a.fCount, 2);
  // 11 and 9 turn into -11 and -9 and are then exchanged, which keeps High above Low. Open and
  // close are only negated.
  EXPECT_EQ(a.fHData[0].High, -9);
  EXPECT_EQ(a.fHData[0].Low, -11);
  EXPECT_EQ(a.fHData[0].Open, -10);
  EXPECT_EQ(a.fHData[0].Close, -10.5);
  EXPECT_EQ(a.fHData[0].Kind, htNormal);
  EXPECT_EQ(a.fHData[1].Kind, htSingle);
  EXPECT_EQ(a.fTime[0].Price, -10.5);
  ASSERT_EQ(coder->Now.size(), 2u);
  EXPECT_EQ(Ms(coder->Now[1]), Ms(At(2, 10, 5)));
}

TEST(Aggregator, RefeedOfTheGrownLastCandle) {
  TAggregator a;
  TRecorder rec;
  rec.Attach(a);
  a.FillEx({Item(At(2, 10, 0), 10, 11, 9, 10, 1, 10), Item(At(2, 10, 1), 10, 12, 10, 11, 2, 20)});
  ASSERT_EQ(a.fCount, 1);
  // the 10:01 source candle again, grown, plus a new one in the same step and one in the next
  a.FeedEx({Item(At(2, 10, 1), 10, 13, 10, 12, 5, 50), Item(At(2, 10, 2), 12, 12.5, 11, 12.2, 1, 10),
            Item(At(2, 10, 5), 12, 12, 12, 12, 1, 10)});
  ASSERT_EQ(a.fCount, 2);
  // The repeated 10:01 candle replaces its earlier share instead of adding to it: 1 + 5 + 1 = 7,
  // not 1 + 2 + 5 + 1 = 9.
  EXPECT_EQ(a.fHData[0].Volume, 1 + 5 + 1);
  EXPECT_EQ(a.fHData[0].Value, 10 + 50 + 10);
  EXPECT_EQ(a.fHData[0].High, 13);
  EXPECT_EQ(a.fHData[0].Close, 12.2);
  EXPECT_EQ(a.fHData[0].Open, 10);
  ASSERT_EQ(rec.Calls.size(), 2u);
  EXPECT_EQ(rec.Calls[1], std::make_pair(0, 1));
  // a feed with nothing new in a later step still reports the rewritten last candle
  a.FeedEx(Item(At(2, 10, 6), 12, 12.4, 12, 12.4, 1, 10));
  EXPECT_EQ(a.fCount, 2);
  EXPECT_EQ(rec.Calls.back(), std::make_pair(1, 1));
  EXPECT_EQ(a.fHData[1].High, 12.4);
  EXPECT_EQ(a.fHData[1].Kind, htNormal);
}

TEST(Aggregator, LockedPopulation) {
  TSource src;
  src.Items = {Item(At(2, 10, 0), 10, 11, 9, 10)};
  TAggregator a(&src);
  TRecorder rec;
  rec.Attach(a);
  a.Repopulate();
  ASSERT_EQ(a.fCount, 1);
  a.LockPopulation();
  a.FeedEx(Item(At(2, 10, 5), 1, 2, 1, 2));
  EXPECT_EQ(a.fCount, 1);
  // Under the lock a feed is ignored, while a fill clears the bars and adds none; neither fires
  // OnPopulate. Unlocking with true then reads the source again, so only its 10:00 candle comes
  // back.
  a.FillEx(src.Items);
  EXPECT_EQ(a.fCount, 0); // a fill still resets
  EXPECT_EQ(rec.Calls.size(), 1u);
  a.UnlockPopulation(true);
  EXPECT_EQ(a.fCount, 1);
  EXPECT_EQ(rec.Calls.size(), 2u);
  TAggregator orphan;
  EXPECT_THROW(orphan.Repopulate(), EInvalidCast);
  src.Has = false;
  a.Reset();
  EXPECT_EQ(a.fCount, 0);
}

TEST(Aggregator, SaveToText) {
  TAggregator a;
  EXPECT_THROW(a.SaveToText(";"), EInvalidOperation);
  a.SetCoder(IRef<IPriceCoder>(new TNGPriceCoder(nullptr, 2, nullptr)));
  a.FillEx({Item(At(2, 10, 0), 101.5, 102, 101, 101.75, 1200, 121800.5), Item(At(2, 10, 17), 1, 2, 1, 2, 3, 4)});
  auto lines = a.SaveToText(";");
  ASSERT_EQ(lines->Count(), 3); // no lines for the two gaps
  EXPECT_EQ((*lines)[0], "TIME;HIGH;LOW;OPEN;CLOSE;VOLUME;VALUE");
  // The time goes through the global format settings, so the expected text is built the same way
  // instead of being a literal.
  EXPECT_EQ((*lines)[1], DateTimeToStr(At(2, 10, 0), FormatSettings()) + ";102.00;101.00;101.50;101.75;1200.00;121800.50");
}

TEST(Aggregator, AllStepsEqualThePandasOracle) {
  // 20,000 minute candles: sessions 10:00-18:45, random holes, skipped days, weekends
  std::mt19937 rnd(48);
  // The standard leaves this distribution's algorithm to the library, so the series may differ
  // between toolchains. That is harmless, since the script reads the very candles used here.
  std::uniform_real_distribution<double> u(0, 1);
  TTimedHLOCArray items;
  TDateTime day = EncodeDate(2026, 1, 5);
  double price = 100;
  while (items.size() < 20000) {
    const int dow = DayOfTheWeek(day); // 1 Monday .. 7 Sunday
    if (dow <= 5 && u(rnd) > 0.08) {
      for (int m = 10 * 60; m <= 18 * 60 + 45 && items.size() < 20000; ++m) {
        if (u(rnd) < 0.3) continue;
        const double o = price, c = std::round((o + (u(rnd) - 0.5)) * 100) / 100;
        const bool flat = u(rnd) < 0.03;
        const double h = flat ? c : std::max(o, c) + 0.25, l = flat ? c : std::min(o, c) - 0.25;
        items.push_back({day + m / 1440.0, h, l, flat ? c : o, c, double(int(u(rnd) * 900)), std::round(u(rnd) * 1e6) / 100});
        price = c;
      }
    }
    day += 1;
  }
  const std::string dir = MakeTempDir();
  {
    std::ofstream f(dir + "/in.csv");
    // 17 significant digits bring a double back unchanged, so the script works on identical times
    // and prices.
    f.precision(17);
    for (const auto& it : items)
      f << it.Time << "," << it.High << "," << it.Low << "," << it.Open << "," << it.Close << "," << it.Volume << ","
        << it.Value << "\n";
  }
  RunOracle("aggregator_oracle.py", dir + "/in.csv " + dir + "/out.csv");
  std::vector<std::vector<std::vector<double>>> expected(TimeStepCount);
  {
    std::ifstream f(dir + "/out.csv");
    std::string line;
    while (std::getline(f, line)) {
      std::vector<double> v = ParseList(line);
      // Column 0 is the step index, 1 the bar time in milliseconds, 2 to 7 the six numbers in the
      // order of got below, and 8 the kind.
      expected[size_t(v[0])].push_back(v);
    }
  }
  for (int s = 0; s < TimeStepCount; ++s) {
    TSource src;
    src.Items = items;
    TAggregator a(&src);
    a.SetCoder(IRef<IPriceCoder>(new TNGPriceCoder(nullptr, 2, nullptr)));
    // A new aggregator already stands at tsM05, so that step needs an explicit Repopulate; for the
    // others SetStep does the populating.
    if (s == tsM05) a.Repopulate();
    else a.SetStep(TTimeStep(s));
    const auto& e = expected[size_t(s)];
    ASSERT_EQ(a.fCount, int(e.size())) << "step " << s;
    for (int i = 0; i < a.fCount; ++i) {
      const THLOC& c = a.fHData[i];
      const auto& w = e[size_t(i)];
      ASSERT_EQ(Ms(a.fTime[i].Time), int64_t(w[1])) << "step " << s << " candle " << i;
      const double got[] = {c.High, c.Low, c.Open, c.Close, c.Volume, c.Value};
      for (int k = 0; k < 6; ++k)
        ASSERT_NEAR(got[k], w[2 + k], 1e-9 * std::max(1.0, std::fabs(w[2 + k]))) << "step " << s << " candle " << i << " field " << k;
      ASSERT_EQ(int(c.Kind), int(w[8])) << "step " << s << " candle " << i;
    }
  }
}
