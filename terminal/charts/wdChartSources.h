#pragma once
// What the chart windows need of the candles resources and the information-service client: a window
// is told about its resource's borders, candles and failures through IChartWindow; it reads its
// resource through IChartCandles and asks the sources for it, for a switch and for refreshes. Neither
// side includes the other's consumer classes, so the client's adapter (ngChartSources.h) and the
// windows meet only here.
#include <string>

#include "terminal/charts/wdBaseChartFrame.Options.h"
#include "terminal/charts/wdCandleSource.h"

class IVekContext;

// What a candles resource calls on a chart window.
class IChartWindow {
public:
  virtual std::string ConsumerCaption() = 0;
  virtual void Display() = 0;
  virtual void SetDelayed(bool Value) = 0;
  virtual void SetForbidden(bool Value) = 0;
  virtual void SetLastUrl(const std::string& Url) = 0;
  virtual void ResourceSwitched() = 0;
  virtual void ClosedByResource() = 0;
  virtual void CandlesEmpty(TEmptyCandles Reason) = 0;
  virtual void BordersLoaded() = 0;
  virtual void ResourceUpdated(bool Force) = 0;
  // The chart's data replaced by an empty series.
  virtual void ClearChartData() = 0;

protected:
  virtual ~IChartWindow() = default;
};

// A window's candles resource. The handle stays the same for the window while the sources move it to
// another resource (a switch of step, a resource that dissolves into an equal one).
class IChartCandles {
public:
  virtual bool Loaded() = 0;
  virtual bool Updating() = 0;
  virtual bool Forbidden() = 0;
  virtual bool Delayed() = 0;
  // the security's price decimals, −1 when not known
  virtual int Decimals() = 0;
  virtual bool TradedSec() = 0;
  virtual int MarketId() = 0;
  virtual bool HasBorders() = 0;
  virtual bool HasInterval(TChartInterval Interval) = 0;
  // the interval of the candles loaded
  virtual TChartInterval TimeInterval() = 0;
  // oldest first
  virtual const TTimedHLOCArray& Candles() = 0;
  // loaded and not updating
  virtual bool Refreshable() = 0;
  // refreshable, and earlier candles exist
  virtual bool HasTruncatedData() = 0;

protected:
  virtual ~IChartCandles() = default;
};

class IChartSources {
public:
  // The candles resource for the window's context (reused or created and loading); the window is its
  // consumer. Null when the sources cannot give one.
  virtual IChartCandles* AcquireCandles(IChartWindow* Window, IVekContext* Context) = 0;
  // Acquires the resource that fits the changed context; when it is another one the window gets
  // ResourceSwitched; then always BordersLoaded and ResourceUpdated(false).
  virtual void SwitchCandleRes(IChartWindow* Window, IVekContext* Context, IChartCandles* Res) = 0;
  // The window stops consuming; the handle is gone afterwards.
  virtual void Release(IChartCandles* Res, IChartWindow* Window) = 0;
  // Reload the candles, or load the earlier ones, at high priority while connected.
  virtual void ManualRefresh(IChartCandles* Res) = 0;
  virtual void RefreshBack(IChartCandles* Res) = 0;
  // The market's name and its parent node's name of a resource; false when the client does not know it.
  virtual bool MarketOf(IChartCandles* Res, std::string& Market, std::string& Parent) = 0;
  // The display name of the security (its short name), or its code.
  virtual std::string SecName(IChartCandles* Res, const std::string& Code) = 0;

protected:
  virtual ~IChartSources() = default;
};

// The chart windows' sources; set by the shell (tests set their own). Null until then.
IChartSources* ChartSources();
void SetChartSources(IChartSources* Sources);
