/*
 * Turns candles into plain number series and averages them. A source line holds one price per
 * candle, picked by BasisPrice, and can serve as the input of ComputeMovingAverage. Series grow on
 * demand and are never shortened, and index ranges include last.
 */
#include "terminal/charts/wdHLOCs.h"

#include <algorithm>

double BasisPrice(const THLOC& c, THLOCBasis basis) {
  switch (basis) {
  case hsHigh: return c.High;
  case hsLow: return c.Low;
  case hsOpen: return c.Open;
  case hsClose: return c.Close;
  case hsMedium: return (c.High + c.Low) / 2;
  case hsTypical: return (c.High + c.Open + c.Close) / 3;
  case hsWeighted: return (c.High + c.Low + c.Open + c.Close) / 4;
  }
  return c.Close;
}

void EnsureLargeEnough(TDoubleArray& series, int index) {
  if (index >= 0 && series.size() <= size_t(index)) series.resize(size_t(index) + 1, 0.0);
}

// Also zeroes the entries before first, which FillSourceLine leaves as they are. In both, last
// must be a valid index of candles, as it is not checked.
void ProduceSourceLine(const THLOCArray& candles, TDoubleArray& series, THLOCBasis basis, int first, int last) {
  EnsureLargeEnough(series, last);
  const int zeroTo = std::min<int>(first, int(series.size()));
  std::fill(series.begin(), series.begin() + std::max(zeroTo, 0), 0.0);
  FillSourceLine(candles, series, basis, first, last);
}

void FillSourceLine(const THLOCArray& candles, TDoubleArray& series, THLOCBasis basis, int first, int last) {
  EnsureLargeEnough(series, last);
  for (int i = std::max(first, 0); i <= last; ++i) series[i] = BasisPrice(candles[i], basis);
}

void ComputeMovingAverage(const TDoubleArray& source, TDoubleArray& series, int period, TMovingAverageMethod method,
                          int first, int last) {
  EnsureLargeEnough(series, last);
  if (period < 1) return;
  // The first full window ends at period - 1; earlier entries stay untouched.
  const int from = std::max(period - 1, first);
  const int to = std::min(int(source.size()) - 1, last);
  const double k = 2.0 / (period + 1);
  for (int i = from; i <= to; ++i) {
    switch (method) {
    case maSimple: {
      double s = 0;
      for (int j = i - period + 1; j <= i; ++j) s += source[j];
      series[i] = s / period;
      break;
    }
    case maWeight: {
      double s = 0, w = 0;
      for (int j = 1; j <= period; ++j) {
        // The newest value weighs most: period 3 over 3, 6, 9 gives (3 + 12 + 27) / 6 = 7.
        s += j * source[i - period + j];
        w += j;
      }
      series[i] = s / w;
      break;
    }
    case maExponent:
      // A simple average seeds the recursion. A later start needs series[first - 1] already
      // computed.
      if (i == period - 1) {
        double s = 0;
        for (int j = 0; j < period; ++j) s += source[j];
        series[i] = s / period;
      } else {
        series[i] = k * source[i] + (1 - k) * series[i - 1];
      }
      break;
    }
  }
}
