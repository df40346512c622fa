#include "terminal/charts/wdChartSources.h"

namespace {
IChartSources* gSources = nullptr;
}

IChartSources* ChartSources() {
  return gSources;
}
void SetChartSources(IChartSources* Sources) {
  gSources = Sources;
}
