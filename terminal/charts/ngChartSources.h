#pragma once
// The information-service client behind the chart windows: each window gets one link that consumes
// the window's current candles resource for it and follows it through switches and through a new
// resource dissolving into an equal open one.
#include <memory>
#include <vector>

#include "terminal/charts/wdChartSources.h"

class TAVKResources;
class TVekStore;

class TAVKChartSources : public IChartSources {
public:
  // Store: where the unique-securities tables live (their short names name the security); may be null.
  explicit TAVKChartSources(TAVKResources& Resources, TVekStore* Store = nullptr);
  ~TAVKChartSources() override;
  TAVKChartSources(const TAVKChartSources&) = delete;
  TAVKChartSources& operator=(const TAVKChartSources&) = delete;

  IChartCandles* AcquireCandles(IChartWindow* Window, IVekContext* Context) override;
  void SwitchCandleRes(IChartWindow* Window, IVekContext* Context, IChartCandles* Res) override;
  void Release(IChartCandles* Res, IChartWindow* Window) override;
  void ManualRefresh(IChartCandles* Res) override;
  void RefreshBack(IChartCandles* Res) override;
  bool MarketOf(IChartCandles* Res, std::string& Market, std::string& Parent) override;
  std::string SecName(IChartCandles* Res, const std::string& Code) override;

  struct TLink;

private:
  TLink* LinkOf(IChartCandles* Res) const;
  void Sweep();
  TAVKResources& fResources;
  TVekStore* fStore;
  std::vector<std::unique_ptr<TLink>> fLinks;
};
