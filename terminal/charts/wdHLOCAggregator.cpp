/*
 * Folds source candles, given in time order, into candles of the current step, kept as two
 * parallel arrays: candles and their close points. FillEx starts from nothing, while FeedEx
 * carries on from the last stored candle. FeedEx builds a scratch batch through Append, which
 * codes the prices, and Store merges that batch into the stored tail and reports the touched
 * indexes to OnPopulate. fLast and fLastTime remember the last source candle between feeds, so
 * that its repeat with new totals is not counted twice.
 */
#include "terminal/charts/wdHLOCAggregator.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr double OneSecond = 1.0 / 86400;
constexpr double SingleEpsilon = 1e-12;

// Whole milliseconds hide the rounding noise that repeated shifting can leave in a double, where a
// plain == could fail.
int64_t Millis(TDateTime t) {
  return std::llround(t * 86400000.0);
}
bool SameStep(TDateTime a, TDateTime b) {
  return Millis(a) == Millis(b);
}
bool Beyond(TDateTime a, TDateTime t) {
  return a - t > OneSecond;
}

void StartFrom(THLOC& c, const TTimedHLOC& item) {
  c = THLOC{};
  c.High = item.High;
  c.Low = item.Low;
  c.Open = item.Open;
  c.Close = item.Close;
  c.Volume = item.Volume;
  c.Value = item.Value;
  c.Kind = htNormal;
}

bool IsLongStep(TTimeStep step) {
  return TimeStepInfo[step].Kind != u'T';
}

} // namespace

TAggregator::TAggregator(ICandleSource* source) : fSource(source), Align(&TimeStepInfo[tsM05].Item) {
  fLast.Kind = htGap;
}

void TAggregator::SetStep(TTimeStep step) {
  if (step == fStep) return;
  // Step and alignment must both be in place before Repopulate, because FeedEx reads both while
  // regrouping.
  fStep = step;
  Align = &TimeStepInfo[step].Item;
  Repopulate();
}

// Stored candles are not recoded here: Append applies the coder, so a new one shows from the next
// fill.
void TAggregator::SetCoder(const IRef<IPriceCoder>& coder) {
  if (coder != fCoder) fCoder = coder;
}

// Under a population lock this still empties the output, since FeedEx then returns before adding
// anything.
void TAggregator::FillEx(const TTimedHLOC* items, int high) {
  fCount = 0;
  fLast.Kind = htGap;
  FeedEx(items, high);
}

void TAggregator::Repopulate() {
  if (!fSource) throw EInvalidCast("Invalid class typecast: the aggregator's owner gives no candles");
  if (const TTimedHLOCArray* candles = fSource->LoadedCandles()) FillEx(*candles);
}

void TAggregator::Reset() {
  fCount = 0;
  Repopulate();
}

void TAggregator::Clear() {
  fCount = 0;
  THLOCArray().swap(fHData);
  TTimePriceArray().swap(fTime);
}

// Locks nest: with two held, the first unlock just lowers the count and the second may repopulate.
// A surplus unlock is ignored.
void TAggregator::UnlockPopulation(bool andRepopulate) {
  if (fLockCount <= 0) return;
  if (--fLockCount == 0 && andRepopulate) Repopulate();
}

void TAggregator::Append(const THLOC& c, TDateTime t, THLOCArray& candles, TTimePriceArray& points, int& n) const {
  // geometric growth: a large fill must not copy quadratically
  if (size_t(n) >= candles.size()) {
    const size_t cap = std::max<size_t>(16, candles.size() * 2);
    candles.resize(cap);
    points.resize(cap);
  }
  THLOC& out = candles[n];
  if (fCoder) {
    fCoder->SetNow(t);
    const double h = fCoder->ComputePrice(c.High), l = fCoder->ComputePrice(c.Low);
    out = THLOC{};
    // A coder may reverse the order of prices, so High and Low are chosen again from the coded
    // values.
    out.High = std::max(h, l);
    out.Low = std::min(h, l);
    out.Open = EncodePrice(c.Open);
    out.Close = EncodePrice(c.Close);
    out.Volume = c.Volume;
    out.Value = c.Value;
    out.Kind = c.Kind == htNormal && out.High - out.Low < SingleEpsilon ? htSingle : c.Kind;
  } else {
    out = c;
    if (out.Kind == htNormal && out.High - out.Low < SingleEpsilon) out.Kind = htSingle;
  }
  points[n].Time = t;
  points[n].Price = out.Close;
  ++n;
}

void TAggregator::FeedEx(const TTimedHLOC* items, int high) {
  if (fLockCount > 0) return;
  THLOCArray candles;
  TTimePriceArray points;
  int n = 0;
  if (high + 1 > 0) {
    TDateTime t = 0, a = 0;
    THLOC c;
    // The stored tail candle is the starting state, so new items extend it instead of opening a
    // second candle for the same step.
    if (fCount > 0) {
      t = fTime[fCount - 1].Time;
      c = fHData[fCount - 1];
    }
    const bool longStep = IsLongStep(fStep);
    for (int k = 0; k <= high; ++k) {
      const TTimedHLOC& item = items[k];
      a = AlignDateTime(*Align, item.Time);
      if (t == 0) {
        t = a;
        StartFrom(c, item);
      } else if (SameStep(a, t)) {
        if (c.Kind == htGap) {
          // a gap candle is a placeholder that the first real candle of its step replaces
          StartFrom(c, item);
        } else {
          // With a stored volume of 100, of which 30 came from the last source candle, and that
          // candle back at 45, the sum becomes 100 - 30 + 45 = 115. Marking fLast as a gap
          // afterwards keeps later items of this feed from subtracting again.
          if (fLast.Kind != htGap && SameStep(a, fLastTime)) {
            // the previous feed's last source candle again, with grown totals: take its old share out
            c.Volume -= fLast.Volume;
            c.Value -= fLast.Value;
            fLast.Kind = htGap;
          }
          c.Close = item.Close;
          c.High = std::max(c.High, item.High);
          c.Low = std::min(c.Low, item.Low);
          c.Volume += item.Volume;
          c.Value += item.Value;
          c.Kind = htNormal; // Append classifies it again
        }
      } else if (a > t) {
        Append(c, t, candles, points, n);
        const TDateTime prev = t;
        t = ShiftDateTime(*Align, t, 1);
        if (Beyond(a, t)) {
          THLOC gap;
          gap.Open = gap.High = gap.Low = gap.Close = c.Close;
          gap.Kind = htGap;
          if (!longStep) {
            // Short steps are filled within one day: after 10:00, a five-minute item at 10:20
            // yields gaps at 10:05, 10:10 and 10:15. If the whole day number differs, t jumps to
            // the item and no gaps arise.
            if (std::floor(prev) != std::floor(a)) t = a;
            while (Beyond(a, t)) {
              Append(gap, t, candles, points, n);
              t = ShiftDateTime(*Align, t, 1);
            }
          } else {
            // Long steps bridge a single missing step with one gap candle. When two or more are
            // missing, u walks on to the item's step and no gap is stored.
            TDateTime u = ShiftDateTime(*Align, t, 1);
            if (Beyond(a, u)) {
              while (Beyond(a, u)) u = ShiftDateTime(*Align, u, 1);
            } else {
              Append(gap, t, candles, points, n);
            }
            t = u;
          }
        }
        StartFrom(c, item);
      }
      // an item of an earlier step is dropped
    }
    if (c.Kind == htGap) {
      fLast.Kind = htGap;
    } else {
      fLast.Volume = items[high].Volume;
      fLast.Value = items[high].Value;
      fLast.Kind = htNormal;
      fLastTime = a;
    }
    // the unfinished last candle is always part of the output
    if (n == 0 || Beyond(t, points[n - 1].Time)) {
      // Here a belongs to the last item read; if that item was dropped as too early, t keeps the
      // candle's own time.
      if (a != 0 && !(a < t - OneSecond)) t = a;
      Append(c, t, candles, points, n);
    }
  }
  Store(candles, points, n);
}

// Overlap with the stored tail moves the write position back. With 10 candles stored and 3
// arriving, the first on the tail's step, i ends at 1, indexes 9 to 11 are written and reported,
// and fCount becomes 12. An empty batch still notifies, with lo one above hi.
void TAggregator::Store(const THLOCArray& candles, const TTimePriceArray& points, int n) {
  const int old = fCount;
  int lo = old, hi = old + n - 1, i = 0;
  while (fCount > 0 && i < n && i < old) {
    const TTimePrice& last = fTime[fCount - 1];
    if (SameStep(points[i].Time, last.Time)) {
      THLOC& s = fHData[fCount - 1];
      const THLOC& nc = candles[i];
      if (s.Kind == htGap) {
        s = nc;
      } else if (nc.Kind != htGap) {
        const bool single = s.Kind == htSingle && nc.Kind == htSingle;
        s.High = std::max(s.High, nc.High);
        s.Low = std::min(s.Low, nc.Low);
        s.Close = nc.Close;
        // FeedEx seeded the batch from this stored candle, so the new totals already include the
        // old ones and replace them.
        s.Volume = nc.Volume;
        s.Value = nc.Value;
        s.Kind = single && std::fabs(s.Open - s.Close) < SingleEpsilon ? htSingle : htNormal;
      }
      fTime[fCount - 1].Price = s.Close;
    } else if (points[i].Time > last.Time) {
      break;
    }
    ++i;
    --lo;
    --hi;
  }
  if (i < n) {
    const int count = old + n - i;
    if (fHData.size() < size_t(count)) {
      const size_t cap = size_t(count / 16 + 1) * 16;
      fHData.resize(cap);
      fTime.resize(cap);
    }
    std::copy(candles.begin(), candles.begin() + n, fHData.begin() + (old - i));
    std::copy(points.begin(), points.begin() + n, fTime.begin() + (old - i));
    fCount = count;
  }
  if (OnPopulate) OnPopulate(this, lo, hi);
}

// Gaps do not count. If the range holds nothing else, the result is false but the outputs take the
// levels of the candle at lo; an empty store or a lo out of range gives zeros.
bool TAggregator::GetMinMax(double& minValue, double& maxValue, int lo, int hi) const {
  if (fCount == 0 || lo < 0 || lo >= fCount) {
    minValue = maxValue = 0;
    return false;
  }
  hi = std::min(hi, fCount - 1);
  bool found = false;
  for (int i = lo; i <= hi; ++i) {
    const THLOC& c = fHData[i];
    if (c.Kind == htGap) continue;
    if (!found) {
      minValue = c.Low;
      maxValue = c.High;
      found = true;
    } else {
      minValue = std::min(minValue, c.Low);
      maxValue = std::max(maxValue, c.High);
    }
  }
  if (!found) {
    minValue = fHData[lo].Low;
    maxValue = fHData[lo].High;
  }
  return found;
}

std::unique_ptr<TStringList> TAggregator::SaveToText(const std::string& separator) const {
  if (!fCoder) throw EInvalidOperation("Candles cannot be written as text without a price coder");
  const TFormatSettings& fs = FormatSettings();
  auto list = std::make_unique<TStringList>();
  list->Add(Format("TIME%0:sHIGH%0:sLOW%0:sOPEN%0:sCLOSE%0:sVOLUME%0:sVALUE", {separator}));
  // The doubled percent sign survives this first Format, so two decimals give "%.2f", which the
  // loop then extends to six fields with separators between them.
  const std::string number = Format("%%.%df", {fCoder->GetDecimals()});
  std::string pattern = number;
  for (int k = 0; k < 5; ++k) pattern += "%s" + number;
  for (int i = 0; i < fCount; ++i) {
    const THLOC& c = fHData[i];
    if (c.Kind == htGap) continue;
    const std::string line = Format(pattern, {c.High, separator, c.Low, separator, c.Open, separator, c.Close,
                                              separator, c.Volume, separator, c.Value},
                                    fs);
    list->Add(Format("%s%s%s", {DateTimeToStr(fTime[i].Time, fs), separator, line}));
  }
  return list;
}
