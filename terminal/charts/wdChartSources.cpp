#include "terminal/charts/wdChartSources.h"

#include "terminal/charts/wdBaseHLOCChartFrame.Volume.h"

namespace {
IChartSources* gSources = nullptr;
}

IChartSources* ChartSources() {
  return gSources;
}

void SetChartSources(IChartSources* Sources) {
  gSources = Sources;
  // the volume's market: indicators are configured with the window's candles handle
  if (Sources)
    TVolume::MarketOf = [](void* Source, std::string& Market, std::string& Parent) {
      return gSources && Source && gSources->MarketOf(static_cast<IChartCandles*>(Source), Market, Parent);
    };
  else
    TVolume::MarketOf = nullptr;
}
