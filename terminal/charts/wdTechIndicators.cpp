/*
 * Calculates technical indicators from arrays of candles and describes them to the chart through
 * class records, editable properties and short titles. TechIndicatorClasses hands out the records,
 * whose factories build an indicator for a chart. Calculate(c, lo, hi) then refreshes the output
 * series, usually from the later of lo and the first index with a full window, so earlier entries
 * stay from previous calls and feed tail updates. GetMinMax reads those series afterwards to give
 * the scale range, starting at the same first index. Indicators with several periods keep their
 * first valid indices as derived fields, which must be brought up to date before Calculate runs.
 */
#include "terminal/charts/wdTechIndicators.h"

#include <algorithm>
#include <cmath>

#include "controls/charts/BandedChart.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Matches the factory slot of TIndicatorClassInfo, so a class record can create its indicator
// without the caller knowing the concrete type. The caller owns the result.
template <class T> std::unique_ptr<TIndicator> Make(TCustomTimeBandChart* chart) {
  return std::make_unique<T>(chart);
}

// Caps hi at the last element. An empty array gives -1, which makes the loops that run up to this
// index do nothing.
int LastIndex(int hi, size_t size) {
  return std::min(hi, int(size) - 1);
}

// Least Low and greatest High over candles i - p + 1 .. i.
void WindowRange(const THLOCArray& c, int i, int p, double& ll, double& hh) {
  // Candle i seeds both extremes, so the loop stops before it. The caller must ensure i - p + 1 >=
  // 0, which it does by starting at index p - 1; nothing is checked here.
  ll = c[i].Low;
  hh = c[i].High;
  for (int j = i - p + 1; j < i; ++j) {
    ll = std::min(ll, c[j].Low);
    hh = std::max(hh, c[j].High);
  }
}

// Only stretches the range passed in, so mn and mx must already hold meaningful values. Both ends
// are clamped to the series, and an empty or reversed span leaves the range as it was.
void Widen(const TDoubleArray& s, int from, int to, double& mn, double& mx) {
  to = std::min(to, int(s.size()) - 1);
  for (int i = std::max(from, 0); i <= to; ++i) {
    mn = std::min(mn, s[i]);
    mx = std::max(mx, s[i]);
  }
}

// Min and Max start from the value at first whenever the series has one there.
void RangeFrom(const TDoubleArray& s, int first, int hi, double& mn, double& mx) {
  // With no value at first, the caller's mn and mx stay untouched. Otherwise the old range is
  // dropped, so the scale fits this series alone and need not contain zero.
  if (first < 0 || size_t(first) >= s.size()) return;
  mn = mx = s[first];
  Widen(s, first, hi, mn, mx);
}

std::string Fmt(const char* format, std::initializer_list<TVarRec> args) {
  return Format(format, args, FormatSettings());
}

TPropInfo TransparencyProp() {
  TPropInfo p{"Transparency", tkInteger, "Byte", 0, 255, {}, nullptr, nullptr};
  p.Get = [](const TIndicator& i) { return Variant(int32_t(i.Transparency())); };
  // The clamp comes before the narrowing to a byte: 300 becomes 255, where a bare cast would wrap
  // it to 44.
  p.Set = [](TIndicator& i, const Variant& v) { i.SetTransparency(uint8_t(std::clamp<int64_t>(v.AsInt64(), 0, 255))); };
  return p;
}

// Takes member function pointers of TIndicator itself, so the entry suits any indicator and a
// write goes through the given setter.
TPropInfo ColorOf(const char* name, TColor (TIndicator::*get)() const, void (TIndicator::*set)(TColor)) {
  TPropInfo p{name, tkInteger, "TColor", INT32_MIN, INT32_MAX, {}, nullptr, nullptr};
  p.Get = [get](const TIndicator& i) { return Variant(int32_t((i.*get)())); };
  p.Set = [set](TIndicator& i, const Variant& v) { (i.*set)(TColor(v.AsInteger())); };
  return p;
}

TPropInfo MainColor() {
  return ColorOf("Color", &TIndicator::Color, &TIndicator::SetColor);
}

// For colours kept as plain data members of C. The downcast is unchecked, so the entry may only be
// applied to objects of class C or its descendants; a write stores the value directly and no
// setter runs.
template <class C> TPropInfo MemberColor(const char* name, TColor C::*member) {
  TPropInfo p{name, tkInteger, "TColor", INT32_MIN, INT32_MAX, {}, nullptr, nullptr};
  p.Get = [member](const TIndicator& i) { return Variant(int32_t(static_cast<const C&>(i).*member)); };
  p.Set = [member](TIndicator& i, const Variant& v) { static_cast<C&>(i).*member = TColor(v.AsInteger()); };
  return p;
}

// Reads and writes through accessors instead of a data member, so that the setter can recompute
// the first valid indices that depend on the period.
template <class C> TPropInfo AccessorPeriod(const char* name, int (C::*get)() const, void (C::*set)(int)) {
  TPropInfo p{name, tkInteger, "TPeriod", 1, 999, {}, nullptr, nullptr};
  p.Get = [get](const TIndicator& i) { return Variant(int32_t((static_cast<const C&>(i).*get)())); };
  // Clamping to 1..999 keeps divisions by the period and start indices such as p - 1 valid: 0
  // becomes 1 and 1500 becomes 999.
  p.Set = [set](TIndicator& i, const Variant& v) {
    (static_cast<C&>(i).*set)(int(std::clamp<int64_t>(v.AsInt64(), 1, 999)));
  };
  return p;
}

// The common properties come first and the indicator's own follow in the order given.
TPropList With(std::initializer_list<TPropInfo> own) {
  TPropList list = TIndicator::BaseProperties();
  list.insert(list.end(), own.begin(), own.end());
  return list;
}

} // namespace

// The pointers refer to static records, so the caller must not free them. An indicator class
// missing from this list is not reported, even if its record exists.
std::vector<TIndicatorClass> TechIndicatorClasses() {
  return {&TAverageDirection::Class,     &TBollingerBands::Class,   &TCommodityChannel::Class,
          &TDeMarker::Class,             &TEnvelope::Class,         &TMACD::Class,
          &TMomentum::Class,             &TMovingAverage::Class,    &TParabolicSAR::Class,
          &TPriceOscillator::Class,      &TRateOfChange::Class,     &TRelativeStrengthIndex::Class,
          &TStandardDeviation::Class,    &TStochasticOscillator::Class, &TWilliamsPercentRange::Class,
          &TSpectre::Class};
}

// ---- Average directional movement ---------------------------------------------------------------

const TIndicatorClassInfo TAverageDirection::Class{"TAverageDirection", "Average Directional Movement", false, false,
                                                   &Make<TAverageDirection>};

TAverageDirection::TAverageDirection(TCustomTimeBandChart* chart) : TStandaloneIndicator(chart) {
  fOptions = ioPercentValue;
}

// The list is built on the first call and shared by all instances. This works because the entries
// hold no object: the getters and setters receive the indicator as an argument. The other
// PublishedProperties methods follow the same pattern.
const TPropList& TAverageDirection::PublishedProperties() const {
  static const TPropList list = With({PeriodProp<TAverageDirection>("Period", &TAverageDirection::Period), MainColor(),
                                      MemberColor<TAverageDirection>("PositiveColor", &TAverageDirection::PositiveColor),
                                      MemberColor<TAverageDirection>("NegativeColor", &TAverageDirection::NegativeColor)});
  return list;
}

std::string TAverageDirection::EntityName() const {
  return Fmt("ADX (%d)", {Period});
}

// Works in three stages that must keep their order: directional moves as a percentage of the true
// range, their exponential averages in Positive and Negative, and then the average of the relative
// gap between those two in Averages.
void TAverageDirection::Calculate(const THLOCArray& c, int lo, int hi) {
  const int p = Period, first = std::max(lo, p - 1), last = LastIndex(hi, c.size());
  if (hi < 0) return;
  // scratch kept between calls: a tail rewrites only its own entries (index 0 stays 0)
  TDoubleArray &up = fUp, &down = fDown, &dx = fDx;
  for (TDoubleArray* s : {&up, &down, &dx}) EnsureLargeEnough(*s, hi);
  // Goes back p candles before first so the averages have input behind their first result, but not
  // below 1 because candle i - 1 is read. With p = 14, lo = 0 gives first = 13 and from = 1, while
  // lo = 100 gives from = 86.
  const int from = std::max(first - p, 1);
  for (int i = from; i <= last; ++i) {
    double u = c[i].High - c[i - 1].High, d = c[i - 1].Low - c[i].Low;
    if (u < 0) u = 0;
    if (d < 0) d = 0;
    // Only the larger move counts. If the high rises by 3 and the low falls by 1, u stays 3 and d
    // becomes 0; equal moves cancel each other.
    if (u > d) d = 0;
    else if (d > u) u = 0;
    else u = d = 0;
    // The true range includes the previous close, so a gap between candles counts as movement. It
    // is zero only when high, low and previous close coincide, and the tests below then store 0
    // instead of dividing.
    const double tr = std::max({std::fabs(c[i].High - c[i].Low), std::fabs(c[i].Low - c[i - 1].Close),
                                std::fabs(c[i].High - c[i - 1].Close)});
    up[i] = tr != 0 ? 100 * u / tr : 0;
    down[i] = tr != 0 ? 100 * d / tr : 0;
  }
  ComputeMovingAverage(up, Positive, p, maExponent, first, last);
  ComputeMovingAverage(down, Negative, p, maExponent, first, last);
  // The loop below starts at from, which can lie before first, so both series must reach hi with
  // entries there even where no average has been calculated yet.
  EnsureLargeEnough(Positive, hi);
  EnsureLargeEnough(Negative, hi);
  for (int i = from; i <= last; ++i) {
    const double sum = std::fabs(Positive[i] + Negative[i]);
    // The gap between the two averages as a share of their sum: 30 and 10 give 100 * 20 / 40 = 50.
    // When both are zero there is no direction and the result is 0.
    dx[i] = sum != 0 ? 100 * std::fabs(Positive[i] - Negative[i]) / sum : 0;
  }
  ComputeMovingAverage(dx, Averages, p, maExponent, first, last);
}

// One scale serves three lines, so the range starts at the first valid average and is stretched by
// all of them. Without a valid average only decimals is set and mn and mx keep the caller's
// values.
void TAverageDirection::GetMinMax(int lo, int hi, double& mn, double& mx, int& decimals) {
  decimals = Digits;
  const int first = std::max(lo, Period - 1);
  if (first < 0 || size_t(first) >= Averages.size()) return;
  mn = mx = Averages[first];
  const int to = LastIndex(hi, Averages.size());
  Widen(Averages, first, to, mn, mx);
  Widen(Positive, first, to, mn, mx);
  Widen(Negative, first, to, mn, mx);
}

// ---- Bollinger bands ----------------------------------------------------------------------------

const TIndicatorClassInfo TBollingerBands::Class{"TBollingerBands", "Bollinger Bands", false, false,
                                                 &Make<TBollingerBands>};

TBollingerBands::TBollingerBands(TCustomTimeBandChart* chart) : TOverlayIndicator(chart) {
  fColor = 0xFFFF00;
  fTransparency = 96;
  fOptions = ioAffectsScale | ioAdjustsBasis | ioRendersEarly;
}

const TPropList& TBollingerBands::PublishedProperties() const {
  static const TPropList list = With({PeriodProp<TBollingerBands>("Period", &TBollingerBands::Period),
                                      FloatProp<TBollingerBands>("Ratio", "TRatio", &TBollingerBands::Ratio),
                                      MainColor(), TransparencyProp()});
  return list;
}

std::string TBollingerBands::EntityName() const {
  return Fmt("BB (%d;%.2f)", {Period, Ratio});
}

// The source prices are loaded from one window before first, then the middle line is completed,
// and the bands are derived from it in a second pass.
void TBollingerBands::Calculate(const THLOCArray& c, int lo, int hi) {
  EnsureLargeEnough(Top, hi);
  EnsureLargeEnough(Mid, hi);
  EnsureLargeEnough(Btm, hi);
  const int p = Period, first = std::max(lo, p - 1), last = LastIndex(hi, c.size());
  if (first > last) return;
  FillSourceLine(c, fX, fBasedOn, first - p + 1, last);
  for (int i = first; i <= last; ++i) {
    double s = 0;
    for (int j = i - p + 1; j <= i; ++j) s += fX[j];
    Mid[i] = s / p;
  }
  for (int i = first; i <= last; ++i) {
    double q = 0;
    // Deviations are measured from the mean of this same window and divided by p, not p - 1. With
    // p = 2 and prices 1 and 3, Mid is 2, q is 2 and sigma is 1.
    for (int j = i - p + 1; j <= i; ++j) q += (fX[j] - Mid[i]) * (fX[j] - Mid[i]);
    const double sigma = std::sqrt(q / p);
    // For a positive Ratio, Top holds the smaller value and Btm the greater. With Mid 2, sigma 1
    // and Ratio 2 they become 0 and 4.
    Top[i] = Mid[i] - Ratio * sigma;
    Btm[i] = Mid[i] + Ratio * sigma;
  }
}

// Widens the incoming range instead of resetting it, so the bands are added to whatever the caller
// has already measured. Mid lies between the two bands and needs no pass of its own.
void TBollingerBands::GetMinMax(int lo, int hi, double& mn, double& mx, int&) {
  const int first = std::max(lo, Period - 1);
  Widen(Top, first, hi, mn, mx);
  Widen(Btm, first, std::min(hi, int(Top.size()) - 1), mn, mx);
}

// ---- Commodity channel index --------------------------------------------------------------------

const TIndicatorClassInfo TCommodityChannel::Class{"TCommodityChannel", "Commodity Channel Index", false, false,
                                                   &Make<TCommodityChannel>};

TCommodityChannel::TCommodityChannel(TCustomTimeBandChart* chart) : TStandaloneIndicator(chart) {}

const TPropList& TCommodityChannel::PublishedProperties() const {
  static const TPropList list = With({PeriodProp<TCommodityChannel>("Period", &TCommodityChannel::Period), MainColor()});
  return list;
}

std::string TCommodityChannel::EntityName() const {
  return Fmt("CCI (%d)", {Period});
}

// Relates the distance of the typical price from its simple average to the mean absolute deviation
// within the window. All four series are sized before the early return, so they exist even when
// there are too few candles.
void TCommodityChannel::Calculate(const THLOCArray& c, int lo, int hi) {
  for (TDoubleArray* s : {&Typical, &Movings, &Medians, &Channel}) EnsureLargeEnough(*s, hi);
  const int p = Period, first = std::max(lo, p - 1), last = LastIndex(hi, c.size());
  if (first > last) return;
  // Begins one window before first, because both the average and the deviation at first look back
  // over p typical prices.
  for (int j = first - p + 1; j <= last; ++j) Typical[j] = (c[j].High + c[j].Low + c[j].Close) / 3;
  ComputeMovingAverage(Typical, Movings, p, maSimple, first, last);
  for (int i = first; i <= last; ++i) {
    double s = 0;
    // The whole window is compared with the average at i, not with the average that belonged to
    // each older candle.
    for (int j = i - p + 1; j <= i; ++j) s += std::fabs(Movings[i] - Typical[j]);
    Medians[i] = s / p;
    // Typical prices 10, 11 and 12 with p = 3 give an average of 11 and a deviation of 2/3, so the
    // last candle yields 1 / (0.6667 * 0.015) = 100. A flat window has no deviation and yields 0.
    Channel[i] = Medians[i] != 0 ? (Typical[i] - Movings[i]) / (Medians[i] * 0.015) : 0;
  }
}

void TCommodityChannel::GetMinMax(int lo, int hi, double& mn, double& mx, int& decimals) {
  decimals = Digits;
  RangeFrom(Channel, std::max(lo, Period - 1), hi, mn, mx);
}

// ---- DeMarker -----------------------------------------------------------------------------------

const TIndicatorClassInfo TDeMarker::Class{"TDeMarker", "DeMarker", false, false, &Make<TDeMarker>};

TDeMarker::TDeMarker(TCustomTimeBandChart* chart) : TStandaloneIndicator(chart) {
  Digits = 1;
}

const TPropList& TDeMarker::PublishedProperties() const {
  static const TPropList list = With({PeriodProp<TDeMarker>("Period", &TDeMarker::Period), MainColor()});
  return list;
}

std::string TDeMarker::EntityName() const {
  return Fmt("DeM (%d)", {Period});
}

// Splits the movement into falls of the low and rises of the high, averages each over the period
// and stores the share of the rises.
void TDeMarker::Calculate(const THLOCArray& c, int lo, int hi) {
  for (TDoubleArray* s : {&Mins, &Maxs, &Data}) EnsureLargeEnough(*s, hi);
  const int p = Period, first = std::max(lo, p - 1), last = LastIndex(hi, c.size());
  if (first > last) return;
  TDoubleArray &deMin = fDeMin, &deMax = fDeMax;
  EnsureLargeEnough(deMin, hi);
  EnsureLargeEnough(deMax, hi);
  // Each entry compares a candle with the one before it, so the loop cannot start below 1, even
  // though the first window reaches back to index 0.
  for (int j = std::max(first - p + 1, 1); j <= last; ++j) {
    deMin[j] = std::max(c[j - 1].Low - c[j].Low, 0.0);
    deMax[j] = std::max(c[j].High - c[j - 1].High, 0.0);
  }
  ComputeMovingAverage(deMin, Mins, p, maSimple, first, last);
  ComputeMovingAverage(deMax, Maxs, p, maSimple, first, last);
  for (int i = first; i <= last; ++i) {
    const double sum = Maxs[i] + Mins[i];
    // Neither average can be negative, so the result stays within 0..1, which is the fixed scale
    // GetMinMax reports. Averages of 3 and 1 give 0.75; a window without movement gives 0.
    Data[i] = sum != 0 ? Maxs[i] / sum : 0;
  }
}

void TDeMarker::GetMinMax(int, int, double& mn, double& mx, int& decimals) {
  mn = 0;
  mx = 1;
  decimals = Digits;
}

// ---- Moving averages and the envelope -----------------------------------------------------------

void TBaseMovingAverage::Calculate(const THLOCArray& c, int lo, int hi) {
  EnsureLargeEnough(Data, hi);
  const int p = Period, first = std::max(lo, p - 1), last = LastIndex(hi, c.size());
  if (first > last) return;
  // The average at first needs the p - 1 source values before it, so loading starts a window
  // earlier. With Period 20 and lo = 100, Base is filled from index 81.
  FillSourceLine(c, Base, fBasedOn, first - p + 1, last);
  ComputeMovingAverage(Base, Data, p, fMethod, first, last);
}

// Skips the first Period - 1 entries, which hold no average and would otherwise pull the range
// towards their filler value.
void TBaseMovingAverage::GetMinMax(int lo, int hi, double& mn, double& mx, int&) {
  Widen(Data, std::max(lo, Period - 1), hi, mn, mx);
}

const TIndicatorClassInfo TEnvelope::Class{"TEnvelope", "Envelope", false, false, &Make<TEnvelope>};

TEnvelope::TEnvelope(TCustomTimeBandChart* chart) : TBaseMovingAverage(chart) {
  fOptions = ioAffectsScale | ioAdjustsBasis;
}

const TPropList& TEnvelope::PublishedProperties() const {
  static const TPropList list = With({PeriodProp<TEnvelope>("Period", &TEnvelope::Period),
                                      FloatProp<TEnvelope>("Deviation", "TPercent", &TEnvelope::Deviation), MainColor(),
                                      TransparencyProp()});
  return list;
}

std::string TEnvelope::EntityName() const {
  return Fmt("Env (%d;%.2f%%)", {Period, Deviation});
}

// The inherited call has to come first, since both bands are percentages of the average it leaves
// in Data.
void TEnvelope::Calculate(const THLOCArray& c, int lo, int hi) {
  TBaseMovingAverage::Calculate(c, lo, hi);
  EnsureLargeEnough(Top, hi);
  EnsureLargeEnough(Btm, hi);
  const int first = std::max(lo, Period - 1), last = std::min(LastIndex(hi, Data.size()), int(c.size()) - 1);
  for (int i = first; i <= last; ++i) {
    // An average of 200 with Deviation 1 puts Top at 198 and Btm at 202. The distance is
    // proportional to the average, so it grows with the price level.
    Top[i] = Data[i] * (1 - Deviation / 100);
    Btm[i] = Data[i] * (1 + Deviation / 100);
  }
}

void TEnvelope::GetMinMax(int lo, int hi, double& mn, double& mx, int&) {
  const int first = std::max(lo, Period - 1);
  Widen(Top, first, hi, mn, mx);
  Widen(Btm, first, hi, mn, mx);
}

const TIndicatorClassInfo TMovingAverage::Class{"TMovingAverage", "Moving Average", false, false,
                                                &Make<TMovingAverage>};

TMovingAverage::TMovingAverage(TCustomTimeBandChart* chart) : TBaseMovingAverage(chart) {
  fOptions = ioAdjustsBasis;
}

const TPropList& TMovingAverage::PublishedProperties() const {
  static const TPropList list = [] {
    TPropInfo method{"Method", tkEnumeration, "TMovingAverageMethod", 0, 2, {"maSimple", "maWeight", "maExponent"},
                     nullptr, nullptr};
    method.Get = [](const TIndicator& i) { return Variant(int32_t(static_cast<const TMovingAverage&>(i).Method())); };
    // The setter captures its own copy of the descriptor because the local variable is gone once
    // the list is built. EnumOrdinal needs that copy to turn the incoming value into an ordinal.
    method.Set = [m = method](TIndicator& i, const Variant& v) {
      static_cast<TMovingAverage&>(i).SetMethod(TMovingAverageMethod(EnumOrdinal(m, v)));
    };
    return With({method, PeriodProp<TMovingAverage>("Period", &TMovingAverage::Period), MainColor(), TransparencyProp()});
  }();
  return list;
}

std::string TMovingAverage::EntityName() const {
  // Indexed by fMethod without a check, so the entries must keep the order of the names in the
  // Method property, and a new method needs an entry in both places. Ordinal 2 with Period 20
  // gives "EMA (20)".
  static const char* const prefix[] = {"S", "LW", "E"};
  return Fmt("%sMA (%d)", {prefix[fMethod], Period});
}

// ---- Oscillators --------------------------------------------------------------------------------

void TBaseOscillator::SetFastEMA(int value) {
  fFastEMA = value;
  UpdateFirsts();
}

void TBaseOscillator::SetSlowEMA(int value) {
  fSlowEMA = value;
  UpdateFirsts();
}

void TBaseOscillator::UpdateFirsts() {
  // The difference exists only once the longer average does. Periods 12 and 26 give HigherEMA = 26
  // and FirstDiff = 25, whichever of them is the fast one.
  HigherEMA = std::max(fFastEMA, fSlowEMA);
  FirstDiff = HigherEMA - 1;
}

// Loads the source once for both averages and leaves their difference in Diffs, on which the
// derived oscillators build.
void TBaseOscillator::Calculate(const THLOCArray& c, int lo, int hi) {
  for (TDoubleArray* s : {&Fasts, &Slows, &Diffs}) EnsureLargeEnough(*s, hi);
  const int last = LastIndex(hi, c.size());
  // Steps back by the longer period, which also covers the window of the shorter one. With
  // HigherEMA = 26, lo = 0 gives from = 0 and lo = 100 gives 75.
  const int from = std::max(lo, HigherEMA - 1) - HigherEMA + 1;
  if (from > last) return;
  FillSourceLine(c, fX, fBasedOn, from, last);
  // Each average starts at its own first full window, so the shorter one has values before
  // FirstDiff. The subtraction below waits until both are available.
  ComputeMovingAverage(fX, Fasts, fFastEMA, maExponent, std::max(lo, fFastEMA - 1), last);
  ComputeMovingAverage(fX, Slows, fSlowEMA, maExponent, std::max(lo, fSlowEMA - 1), last);
  for (int i = std::max(lo, FirstDiff); i <= last; ++i) Diffs[i] = Fasts[i] - Slows[i];
}

// Descriptors shared by the oscillators. They go through the setters so that changing a period
// also moves FirstDiff or FirstMACD. Signal casts to TMACD and therefore must not be put in
// another indicator's list.
struct TOscillatorProps {
  static TPropInfo Fast() { return AccessorPeriod<TBaseOscillator>("FastEMA", &TBaseOscillator::FastEMA, &TBaseOscillator::SetFastEMA); }
  static TPropInfo Slow() { return AccessorPeriod<TBaseOscillator>("SlowEMA", &TBaseOscillator::SlowEMA, &TBaseOscillator::SetSlowEMA); }
  static TPropInfo Signal() { return AccessorPeriod<TMACD>("MACDSMA", &TMACD::MACDSMA, &TMACD::SetMACDSMA); }
};

const TIndicatorClassInfo TMACD::Class{"TMACD", "MACD", false, false, &Make<TMACD>};

TMACD::TMACD(TCustomTimeBandChart* chart) : TBaseOscillator(chart) {
  Digits = 4;
  fOptions = ioAdjustsBasis;
  // Derives FirstDiff and FirstMACD from the initial periods, so Calculate has valid start indices
  // even if no period is ever set.
  UpdateFirsts();
}

void TMACD::SetMACDSMA(int value) {
  fMACDSMA = value;
  UpdateFirsts();
}

void TMACD::UpdateFirsts() {
  TBaseOscillator::UpdateFirsts();
  // The signal line averages differences, so its warm-up adds to theirs: FirstDiff = 25 and a
  // signal period of 9 give FirstMACD = 33. The inherited method must run first because it sets
  // FirstDiff.
  FirstMACD = FirstDiff + fMACDSMA - 1;
}

const TPropList& TMACD::PublishedProperties() const {
  static const TPropList list =
      With({TOscillatorProps::Fast(), TOscillatorProps::Slow(), TOscillatorProps::Signal(), MainColor()});
  return list;
}

std::string TMACD::EntityName() const {
  return Fmt("MACD (%d;%d;%d)", {fFastEMA, fSlowEMA, fMACDSMA});
}

// Smooths the differences left by the inherited call. Starting at FirstMACD keeps the first
// averaging window entirely on or after FirstDiff, where Diffs holds calculated values.
void TMACD::Calculate(const THLOCArray& c, int lo, int hi) {
  TBaseOscillator::Calculate(c, lo, hi);
  EnsureLargeEnough(MACDs, hi);
  const int last = LastIndex(hi, c.size());
  ComputeMovingAverage(Diffs, MACDs, fMACDSMA, maSimple, std::max(lo, FirstMACD), last);
}

void TMACD::GetMinMax(int lo, int hi, double& mn, double& mx, int& decimals) {
  decimals = Digits;
  // Starting from zero keeps the zero line within the scale even when both series lie wholly on
  // one side of it.
  mn = mx = 0;
  Widen(Diffs, std::max(lo, FirstDiff), hi, mn, mx);
  Widen(MACDs, std::max(lo, FirstMACD), hi, mn, mx);
}

const TIndicatorClassInfo TPriceOscillator::Class{"TPriceOscillator", "Price Oscillator", false, false,
                                                  &Make<TPriceOscillator>};

TPriceOscillator::TPriceOscillator(TCustomTimeBandChart* chart) : TBaseOscillator(chart) {
  Digits = 1;
  fOptions = ioAdjustsBasis | ioPercentValue;
  UpdateFirsts();
}

const TPropList& TPriceOscillator::PublishedProperties() const {
  static const TPropList list = With({TOscillatorProps::Fast(), TOscillatorProps::Slow(), MainColor()});
  return list;
}

std::string TPriceOscillator::EntityName() const {
  return Fmt("PPO (%d;%d)", {fFastEMA, fSlowEMA});
}

void TPriceOscillator::Calculate(const THLOCArray& c, int lo, int hi) {
  TBaseOscillator::Calculate(c, lo, hi);
  EnsureLargeEnough(Ratio, hi);
  const int last = LastIndex(hi, c.size());
  // Expresses the gap as a percentage of the fast average, not the slow one: 102 and 100 give 2 *
  // 100 / 102, about 1.96. A zero fast average gives 0.
  for (int i = std::max(lo, FirstDiff); i <= last; ++i) Ratio[i] = Fasts[i] != 0 ? Diffs[i] * 100 / Fasts[i] : 0;
}

void TPriceOscillator::GetMinMax(int lo, int hi, double& mn, double& mx, int& decimals) {
  decimals = Digits;
  mn = mx = 0;
  Widen(Ratio, std::max(lo, FirstDiff), std::min(hi, int(Diffs.size()) - 1), mn, mx);
}

// ---- Momentum, rate of change -------------------------------------------------------------------

const TIndicatorClassInfo TMomentum::Class{"TMomentum", "Momentum", false, false, &Make<TMomentum>};

TMomentum::TMomentum(TCustomTimeBandChart* chart) : TStandaloneIndicator(chart) {
  fColor = 0xFF0000;
}

const TPropList& TMomentum::PublishedProperties() const {
  static const TPropList list = With({PeriodProp<TMomentum>("Period", &TMomentum::Period), MainColor()});
  return list;
}

std::string TMomentum::EntityName() const {
  return Fmt("Mom (%d)", {Period});
}

void TMomentum::Calculate(const THLOCArray& c, int lo, int hi) {
  EnsureLargeEnough(Data, hi);
  const int p = Period, last = LastIndex(hi, c.size());
  // The reference is the first candle of a window of p, so it lies p - 1 candles back. With Period
  // 10, entry 20 subtracts the close of candle 11, and Period 1 gives 0 throughout.
  for (int i = std::max(lo, p - 1); i <= last; ++i) Data[i] = c[i].Close - c[i - p + 1].Close;
}

// Has a lasting side effect: Digits takes over the decimals of the main band's first scale. If the
// chart, the band or the scale is absent, the previous Digits stays in force.
void TMomentum::GetMinMax(int lo, int hi, double& mn, double& mx, int& decimals) {
  // the price decimals of the main band
  if (TCustomTimeBandChart* chart = LookChart())
    if (TChartBand* main = chart->MainBand())
      if (main->ScaleCount() > 0 && main->Scales(0)) Digits = main->Scales(0)->Decimals;
  decimals = Digits;
  RangeFrom(Data, std::max(lo, Period - 1), hi, mn, mx);
}

const TIndicatorClassInfo TRateOfChange::Class{"TRateOfChange", "Rate of Change", false, false, &Make<TRateOfChange>};

TRateOfChange::TRateOfChange(TCustomTimeBandChart* chart) : TStandaloneIndicator(chart) {
  Digits = 1;
  fColor = 0xFFFF00;
  fOptions = ioPercentValue;
}

const TPropList& TRateOfChange::PublishedProperties() const {
  static const TPropList list = With({PeriodProp<TRateOfChange>("Period", &TRateOfChange::Period), MainColor()});
  return list;
}

std::string TRateOfChange::EntityName() const {
  return Fmt("ROC (%d)", {Period});
}

void TRateOfChange::Calculate(const THLOCArray& c, int lo, int hi) {
  EnsureLargeEnough(Data, hi);
  const int p = Period, last = LastIndex(hi, c.size());
  for (int i = std::max(lo, p - 1); i <= last; ++i) {
    const double base = c[i - p + 1].Close;
    // A ratio rather than a change, so an unchanged price gives 100 and a move from 100 to 110
    // gives 110. A zero reference close gives 0 instead of a division by zero.
    Data[i] = base != 0 ? 100 * c[i].Close / base : 0;
  }
}

void TRateOfChange::GetMinMax(int lo, int hi, double& mn, double& mx, int& decimals) {
  decimals = Digits;
  RangeFrom(Data, std::max(lo, Period - 1), hi, mn, mx);
}

// ---- Parabolic SAR ------------------------------------------------------------------------------

const TIndicatorClassInfo TParabolicSAR::Class{"TParabolicSAR", "Parabolic SAR", false, false, &Make<TParabolicSAR>};

TParabolicSAR::TParabolicSAR(TCustomTimeBandChart* chart) : TOverlayIndicator(chart) {
  fTransparency = 128;
}

const TPropList& TParabolicSAR::PublishedProperties() const {
  static const TPropList list = With({FloatProp<TParabolicSAR>("Step", "TSARStep", &TParabolicSAR::Step),
                                      FloatProp<TParabolicSAR>("Maximum", "TSARMaximum", &TParabolicSAR::Maximum),
                                      MainColor(), TransparencyProp()});
  return list;
}

std::string TParabolicSAR::EntityName() const {
  return Fmt("SAR (%.2f;%.2f)", {Step, Maximum});
}

// Ignores lo and starts again at candle 0, because direction, extreme and acceleration live only
// in local variables and each value depends on the one before. Resuming in the middle would need
// that state saved.
void TParabolicSAR::Calculate(const THLOCArray& c, int, int hi) {
  EnsureLargeEnough(Data, hi);
  const int last = LastIndex(hi, c.size());
  if (last < 0) return;
  // The body, from open to close, stands in for the full candle range throughout, so wicks neither
  // extend the extreme nor trigger a reversal.
  auto bodyLo = [&](int i) { return std::min(c[i].Open, c[i].Close); };
  auto bodyHi = [&](int i) { return std::max(c[i].Open, c[i].Close); };
  bool rising = c[0].Close > c[0].Open;
  double ep = bodyHi(0), af = Step;
  Data[0] = bodyHi(0);
  for (int i = 1; i <= last; ++i) {
    double prev = Data[i - 1];
    const double l = bodyLo(i), h = bodyHi(i);
    if (i == 1) {
      rising = !rising;
      ep = rising ? h : l;
    } else if (rising) {
      // The rise holds while the whole body stays above the previous value. Only a new extreme
      // raises the acceleration, by one Step and never beyond Maximum.
      if (l > prev) {
        if (h > ep) {
          ep = h;
          af = std::min(af + Step, Maximum);
        }
      } else {
        // On a reversal the line jumps to the extreme of the finished rise. That has to be saved
        // in prev before ep is replaced, and the acceleration starts again at Step.
        rising = false;
        prev = ep;
        ep = std::min(ep, l);
        af = Step;
      }
    } else {
      // Mirror image of the rising case: the fall holds while the body stays below the previous
      // value, and a lower extreme speeds it up.
      if (prev > h) {
        if (ep > l) {
          ep = l;
          af = std::min(af + Step, Maximum);
        }
      } else {
        rising = true;
        prev = ep;
        ep = std::max(ep, h);
        af = Step;
      }
    }
    // Moves a fraction af of the way towards the extreme. From 100 towards 110 with af = 0.02 the
    // next value is 100.2. After a reversal the step starts from the old extreme.
    Data[i] = prev + af * (ep - prev);
  }
}

// The line has a value from candle 0 on, so no warm-up entries are skipped.
void TParabolicSAR::GetMinMax(int lo, int hi, double& mn, double& mx, int&) {
  Widen(Data, std::max(lo, 0), hi, mn, mx);
}

// ---- Relative strength index --------------------------------------------------------------------

const TIndicatorClassInfo TRelativeStrengthIndex::Class{"TRelativeStrengthIndex", "Relative Strength Index", false,
                                                        false, &Make<TRelativeStrengthIndex>};

TRelativeStrengthIndex::TRelativeStrengthIndex(TCustomTimeBandChart* chart) : TStandaloneIndicator(chart) {
  fColor = 0xFFFF00;
  fOptions = ioAdjustsBasis | ioPercentValue;
}

const TPropList& TRelativeStrengthIndex::PublishedProperties() const {
  static const TPropList list =
      With({PeriodProp<TRelativeStrengthIndex>("Period", &TRelativeStrengthIndex::Period), MainColor()});
  return list;
}

std::string TRelativeStrengthIndex::EntityName() const {
  return Fmt("RSI (%d)", {Period});
}

void TRelativeStrengthIndex::Calculate(const THLOCArray& c, int lo, int hi) {
  EnsureLargeEnough(Data, hi);
  const int p = Period, first = std::max(lo, p - 1), last = LastIndex(hi, c.size());
  if (first > last) return;
  // The first difference in a window reads the price just before it, so loading starts one entry
  // earlier than the window itself, but not below 0.
  FillSourceLine(c, fX, fBasedOn, std::max(first - p, 0), last);
  for (int i = first; i <= last; ++i) {
    double gains = 0, losses = 0;
    // At i = p - 1 the window touches candle 0, which has no predecessor, so that first result
    // rests on p - 1 differences.
    for (int j = std::max(i - p + 1, 1); j <= i; ++j) {
      const double d = fX[j] - fX[j - 1];
      if (d > 0) gains += d;
      else if (d < 0) losses -= d;
    }
    const double g = gains / p, dn = losses / p;
    // Both sums are divided by p, so only their ratio matters: gains of 6 and losses of 2 give 100
    // - 100 / (3 + 1) = 75. Without losses the result is 100, also for a completely flat window.
    Data[i] = dn > 0 ? 100 - 100 / (g / dn + 1) : 100;
  }
}

void TRelativeStrengthIndex::GetMinMax(int, int, double& mn, double& mx, int& decimals) {
  mn = 0;
  mx = 100;
  decimals = 0;
}

// ---- Standard deviation -------------------------------------------------------------------------

const TIndicatorClassInfo TStandardDeviation::Class{"TStandardDeviation", "Standard Deviation", false, false,
                                                    &Make<TStandardDeviation>};

TStandardDeviation::TStandardDeviation(TCustomTimeBandChart* chart) : TStandaloneIndicator(chart) {
  Digits = 4;
  fColor = 0xFFFF00;
  fOptions = ioAdjustsBasis;
}

const TPropList& TStandardDeviation::PublishedProperties() const {
  static const TPropList list =
      With({PeriodProp<TStandardDeviation>("Period", &TStandardDeviation::Period), MainColor()});
  return list;
}

std::string TStandardDeviation::EntityName() const {
  return Fmt("StdDev (%d)", {Period});
}

void TStandardDeviation::Calculate(const THLOCArray& c, int lo, int hi) {
  EnsureLargeEnough(Avrg, hi);
  EnsureLargeEnough(Data, hi);
  const int p = Period, first = std::max(lo, p - 1), last = LastIndex(hi, c.size());
  if (first > last) return;
  FillSourceLine(c, fX, fBasedOn, first - p + 1, last);
  // The averages must be ready before the loop below, which measures the window around Avrg[i].
  // Both steps use the same source prices in fX.
  ComputeMovingAverage(fX, Avrg, p, maSimple, first, last);
  for (int i = first; i <= last; ++i) {
    double q = 0;
    for (int j = i - p + 1; j <= i; ++j) q += (fX[j] - Avrg[i]) * (fX[j] - Avrg[i]);
    // Divides by p, not p - 1: prices 2 and 4 with p = 2 have the mean 3, a squared sum of 2 and a
    // deviation of 1. Period 1 therefore gives 0 rather than a division by zero.
    Data[i] = std::sqrt(q / p);
  }
}

void TStandardDeviation::GetMinMax(int lo, int hi, double& mn, double& mx, int& decimals) {
  decimals = Digits;
  mn = 0;
  mx = 0;
  Widen(Data, std::max(lo, Period - 1), hi, mn, mx);
  mn = 0;
}

// ---- Stochastic oscillator ----------------------------------------------------------------------

const TIndicatorClassInfo TStochasticOscillator::Class{"TStochasticOscillator", "Stochastic Oscillator", false, false,
                                                       &Make<TStochasticOscillator>};

TStochasticOscillator::TStochasticOscillator(TCustomTimeBandChart* chart) : TStandaloneIndicator(chart) {
  fOptions = ioPercentValue;
  UpdateFirsts();
}

void TStochasticOscillator::SetPeriod(int value) {
  fStoPeriod = value;
  UpdateFirsts();
}

void TStochasticOscillator::SetMoaPeriod(int value) {
  fMoaPeriod = value;
  UpdateFirsts();
}

void TStochasticOscillator::UpdateFirsts() {
  // The smoothed line needs a full window of finished values. Periods 14 and 3 give FirstDiff = 13
  // and FirstAvrg = 15, whose window covers entries 13 to 15.
  FirstDiff = fStoPeriod - 1;
  FirstAvrg = fStoPeriod + fMoaPeriod - 2;
}

// Both periods use the setters, since a direct write would leave FirstDiff and FirstAvrg at their
// old values and Calculate would start at the wrong candle.
struct TStochasticProps {
  static TPropList Make() {
    return With({AccessorPeriod<TStochasticOscillator>("Period", &TStochasticOscillator::Period,
                                                       &TStochasticOscillator::SetPeriod),
                 MainColor(),
                 AccessorPeriod<TStochasticOscillator>("MoaPeriod", &TStochasticOscillator::MoaPeriod,
                                                       &TStochasticOscillator::SetMoaPeriod),
                 MemberColor<TStochasticOscillator>("MoaColor", &TStochasticOscillator::MoaColor)});
  }
};

const TPropList& TStochasticOscillator::PublishedProperties() const {
  static const TPropList list = TStochasticProps::Make();
  return list;
}

std::string TStochasticOscillator::EntityName() const {
  return Fmt("Sto (%d;%d)", {fStoPeriod, fMoaPeriod});
}

void TStochasticOscillator::Calculate(const THLOCArray& c, int lo, int hi) {
  EnsureLargeEnough(Diffs, hi);
  EnsureLargeEnough(Avrgs, hi);
  const int p = fStoPeriod, last = LastIndex(hi, c.size());
  for (int i = std::max(lo, FirstDiff); i <= last; ++i) {
    double ll, hh;
    WindowRange(c, i, p, ll, hh);
    // Position of the close within the window's range: a low of 90, a high of 110 and a close of
    // 105 give 75. A window without any range gives 0.
    Diffs[i] = ll < hh ? 100 * (c[i].Close - ll) / (hh - ll) : 0;
  }
  // Runs after the loop because it averages the values just stored; on a tail call it also uses
  // those kept from before lo.
  ComputeMovingAverage(Diffs, Avrgs, fMoaPeriod, maSimple, std::max(lo, FirstAvrg), last);
}

void TStochasticOscillator::GetMinMax(int, int, double& mn, double& mx, int& decimals) {
  mn = 0;
  mx = 100;
  decimals = 0;
}

// ---- Williams' percent range --------------------------------------------------------------------

const TIndicatorClassInfo TWilliamsPercentRange::Class{"TWilliamsPercentRange", "Williams' Percent Range", false,
                                                       false, &Make<TWilliamsPercentRange>};

TWilliamsPercentRange::TWilliamsPercentRange(TCustomTimeBandChart* chart) : TStandaloneIndicator(chart) {
  fColor = 0xFFFF00;
  fOptions = ioPercentValue;
}

const TPropList& TWilliamsPercentRange::PublishedProperties() const {
  static const TPropList list =
      With({PeriodProp<TWilliamsPercentRange>("Period", &TWilliamsPercentRange::Period), MainColor()});
  return list;
}

std::string TWilliamsPercentRange::EntityName() const {
  // The doubled percent sign prints a single one, so the title starts with "%R".
  return Fmt("%%R (%d)", {Period});
}

void TWilliamsPercentRange::Calculate(const THLOCArray& c, int lo, int hi) {
  EnsureLargeEnough(Data, hi);
  const int p = Period, last = LastIndex(hi, c.size());
  for (int i = std::max(lo, p - 1); i <= last; ++i) {
    double ll, hh;
    WindowRange(c, i, p, ll, hh);
    // Measures down from the window's high, so the scale runs from -100 at the low to 0 at the
    // high. A range of 90 to 110 with a close of 105 gives -25; a window without range gives -100.
    Data[i] = ll < hh ? -100 * (hh - c[i].Close) / (hh - ll) : -100;
  }
}

void TWilliamsPercentRange::GetMinMax(int, int, double& mn, double& mx, int& decimals) {
  mn = -100;
  mx = 0;
  decimals = 0;
}

// ---- Spectrum -----------------------------------------------------------------------------------

const TIndicatorClassInfo TSpectre::Class{"TSpectre", "Spectrum", false, false, &Make<TSpectre>};

TSpectre::TSpectre(TCustomTimeBandChart* chart) : TStandaloneIndicator(chart) {}

const TPropList& TSpectre::PublishedProperties() const {
  // 2^Period doubles per candle: 3..12 keeps a chart's memory sane
  static const TPropList list = With({PeriodProp<TSpectre>("Period", &TSpectre::Period, 3, 12)});
  return list;
}

std::string TSpectre::EntityName() const {
  return Fmt("Spectrum (2**%d)", {Period});
}

// Runs a Fourier transform over a window of 2^Period closes around every candle and stores one row
// of magnitudes per candle. It ignores lo because the windows look ahead, so a new candle changes
// earlier rows too.
void TSpectre::Calculate(const THLOCArray& c, int, int hi) {
  hi = LastIndex(hi, c.size());
  if (hi < 0) return;
  const int n = 1 << Period, half = n / 2;
  Closes.assign(size_t(n), 0.0);
  Ress.assign(size_t(half), 0.0);
  // Row i starts at i * half, so the layout depends on Period. The product is formed in size_t to
  // avoid int overflow. The array only grows, and rows beyond hi may hold old values.
  if (Data.size() < size_t(hi + 1) * half) Data.resize(size_t(hi + 1) * half, 0.0);
  // The factors depend on the transform length alone, so they are computed again only after Period
  // changes.
  if (fTwiddle.size() != size_t(half)) {
    fTwiddle.resize(size_t(half));
    for (int k = 0; k < half; ++k) fTwiddle[k] = std::polar(1.0, -2 * M_PI * k / n);
  }
  fWork.resize(size_t(n));
  int bits = Period;
  // Reset on every call, since the extremes are gathered anew over the rows below.
  EMin = EMax = 0;
  for (int i = 0; i <= hi; ++i) {
    for (int j = 0; j < n; ++j) {
      // The window runs from i - half to i + half - 1, and positions outside the data repeat the
      // first or last close. With Period 3, candle 2 covers -2 to 5, so the first three slots take
      // the close of candle 0.
      const int idx = i + j - half;
      Closes[j] = idx <= 0 ? c[0].Close : idx >= hi ? c[hi].Close : c[idx].Close;
    }
    // iterative radix-2: bit-reversed load, then butterflies
    for (int j = 0; j < n; ++j) {
      unsigned r = 0;
      // Mirrors the lowest bits of j, which is the input order the in-place butterflies need. With
      // Period 3, j = 1 goes to slot 4 and j = 3 to slot 6.
      for (int b = 0; b < bits; ++b) r |= ((unsigned(j) >> b) & 1u) << (bits - 1 - b);
      fWork[r] = Closes[j];
    }
    for (int len = 2; len <= n; len <<= 1) {
      // One table of factors serves every stage by skipping entries: with n = 8 and len = 4 the
      // step is 2, so k = 1 uses fTwiddle[2].
      const int step = n / len, h = len / 2;
      for (int s = 0; s < n; s += len)
        for (int k = 0; k < h; ++k) {
          // Both inputs are read before either slot is overwritten, because the two results go
          // back into the same places.
          const std::complex<double> t = fTwiddle[size_t(k * step)] * fWork[size_t(s + k + h)];
          const std::complex<double> u = fWork[size_t(s + k)];
          fWork[size_t(s + k)] = u + t;
          fWork[size_t(s + k + h)] = u - t;
        }
    }
    Ress[half - 1] = 0;
    // Stores the magnitudes in reverse, so higher frequencies come first. With n = 8 the row holds
    // bins 4, 3 and 2 followed by 0. The upper half of the bins is not needed, as real input makes
    // it mirror the lower half.
    for (int k = 1; k <= half - 1; ++k) Ress[half - 1 - k] = std::abs(fWork[size_t(k + 1)]);
    double* row = Data.data() + size_t(i) * half;
    std::copy(Ress.begin(), Ress.end(), row);
    // The last candle's row is stored but does not count towards EMin and EMax. With a single
    // candle both therefore stay 0.
    if (i < hi)
      for (int k = 0; k < half; ++k) {
        if (row[k] > EMax) EMax = row[k];
        else if (row[k] < EMin) EMin = row[k];
      }
  }
}

// The vertical axis counts positions within a row, not magnitudes or prices, so its upper end
// equals the row length: 128 for Period 8.
void TSpectre::GetMinMax(int, int, double& mn, double& mx, int&) {
  mn = 0;
  mx = double(1 << (Period - 1));
}

// Turns a position on the scale into the window length divided by it: with Period 8, the value 4
// gives 256 / 4 = 64. Values at or near zero and negative ones give an empty text, which also
// avoids the division by zero.
std::string TSpectre::FormatValue(double value) const {
  if (value > 0.0001) return Fmt("%f t", {double(1 << Period) / value});
  return {};
}

// Maps a magnitude to a colour by filling the low byte first, then the middle one and finally the
// high one, so the result goes from black to white.
TColor TSpectre::SpectrumColor(int64_t c) {
  int64_t color;
  if (c <= 255) {
    color = c;
  } else {
    const int64_t c1 = c - 256;
    if (c1 <= 510) {
      // The low byte stays full while the middle one gains 1 for every 2 steps of c. For c = 456,
      // c1 is 200 and the colour 0x64FF; the OR hides the half step of an odd c1.
      color = (c1 << 7) | 0xFF;
    } else {
      const int64_t c2 = c1 / 2 - 256;
      // The high byte now gains 1 for every 4 steps of c. For c = 968, c2 is 100 and the colour
      // 0x32FFFF. Beyond 510 the colour stays white however large c gets.
      color = c2 <= 510 ? (c2 << 15) | 0xFFFF : 0xFFFFFF;
    }
  }
  return TColor(color & 0xFFFFFF);
}
