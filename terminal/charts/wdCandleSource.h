#pragma once
// What the candle aggregator reads from its owner: the loaded candles of the chart's resource. Qt-free.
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

class ICandleSource {
public:
  virtual ~ICandleSource() = default;
  // The candles of the current resource; null when the owner has none.
  virtual const TTimedHLOCArray* LoadedCandles() const = 0;
};
