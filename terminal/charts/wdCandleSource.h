#pragma once
// What the candle aggregator reads from its owner: the loaded candles of the chart's resource. Qt-free.
#include <cstdint>
#include <vector>

#include "platform/rtl/DateTime.h"

// One loaded candle, oldest first in its array.
struct TTimedHLOC {
  TDateTime Time = 0;
  double High = 0, Low = 0, Open = 0, Close = 0;
  double Value = 0;
  double Volume = 0;
};
using TTimedHLOCArray = std::vector<TTimedHLOC>;

// The intervals of the service's candles.
enum TChartInterval : uint8_t {
  ciAny,
  ciMinutes,
  ci5Minutes,
  ci10Minutes,
  ci15Minutes,
  ci30Minutes,
  ciHours,
  ciDays,
  ciWeeks,
  ciMonthes,
  ciQuartal
};

// Why a candles resource has nothing to show.
enum TEmptyCandles : uint8_t { ecNoIntervals, ecNoIntData, ecForbidden };

class ICandleSource {
public:
  virtual ~ICandleSource() = default;
  // The candles of the current resource; null when the owner has none.
  virtual const TTimedHLOCArray* LoadedCandles() const = 0;
};
