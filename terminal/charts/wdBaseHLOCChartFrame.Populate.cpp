/*
 * Hands a changed range of candles to the chart in one update bracket, lets the indicators follow,
 * then restores the view.
 */
#include "terminal/charts/wdBaseHLOCChartFrame.Populate.h"

#include <algorithm>
#include <exception>

#include "terminal/foundation/wdLogging.h"

// Position 10 with 100 items growing to 103 becomes 13; a shrinking count leaves it at 10.
int KeptScrollPos(int oldPos, int oldCount, int newCount) {
  if (oldPos == 0) return 0;
  return oldPos + std::max(0, newCount - oldCount);
}

void PopulateChart(TCustomTimeBandChart& chart, const TAggregator& aggregator, int lo, int hi,
                   const std::function<void()>& firstData, const std::function<void(int, int)>& recalc) {
  // Read before the feed: the first-data test and the scroll shift both need the old values.
  const int pos = chart.ScrollPos(), count = chart.ItemCount();
  chart.BeginUpdate();
  try {
    hi = std::min(hi, aggregator.fCount - 1);
    const int n = std::max(0, hi - lo + 1);
    if (lo > 0) {
      if (n > 0) chart.Feed(aggregator.fTime, lo, n);
    } else {
      chart.Fill(aggregator.fTime, 0, std::max(0, hi + 1));
      if (count == 0 && hi >= 0 && firstData) firstData();
    }
    if (recalc) recalc(lo, hi);
  } catch (const std::exception& e) {
    Logger().Send(LOG_LEVEL_WARNING, std::string("HandlePopulate error: ") + e.what());
  }
  chart.EndUpdate();
  chart.SetScrollPos(KeptScrollPos(pos, count, chart.ItemCount()));
}
