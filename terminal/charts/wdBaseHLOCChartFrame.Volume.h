#pragma once
// Part of wdBaseHLOCChartFrame: TVolume, the candle window's volume bars, in money (vmValue) or
// in lots (vmAmount) as the market dictates.
#include <functional>
#include <string>

#include "terminal/charts/wdHLOCAggregator.h"
#include "terminal/charts/wdVolumeIndicator.h"

class TVolume : public TSimpleVolume {
public:
  explicit TVolume(TCustomTimeBandChart* chart);
  static const TIndicatorClassInfo Class;
  TIndicatorClass ClassType() const override { return &Class; }
  std::string EntityName() const override;
  double GetValue(int index) const override;
  // The inherited set-up, then the mode of the source's market (MarketOf).
  void Configure(void* source) override;
  // Over its window's candles, while the pointer is within the bar: "Volume: " and the coder's volume,
  // after the date and time lines when the volume has a band of its own.
  std::string DisplayHint(TAxisLine* axis, int index, double value) override;
  void DoLoad(const IRef<IXmlElement>& node) override;
  void DoSave(const IRef<IXmlElement>& node) const override;

  TVolumeMode Mode() const { return fMode; }
  void SetMode(TVolumeMode value) { fMode = value; }
  bool FixedMode() const { return fFixedMode; }
  // Not fixed; "index" and "basket" force vmValue, a parent "futures" or "commodity" vmAmount
  // (checked second, so it wins); both fix the mode.
  void ConfigureMarket(const std::string& market, const std::string& parent);
  // The inherited copy; from an indicator with a chart also the mode and fixed flag, from a
  // prototype without one the mode only onto a target whose mode is not fixed.
  void AssignVolume(TVolume& target) const;

  // The market and its parent node of a candles resource; false when the client does not know it.
  static std::function<bool(void* source, std::string& market, std::string& parent)> MarketOf;

private:
  TVolumeMode fMode = vmValue;
  bool fFixedMode = false;
};

// Registers TVolume once.
void RegisterVolumeIndicator();
