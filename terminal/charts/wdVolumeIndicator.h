#pragma once
// The volume bars of a candle chart: in a band of their own or over the prices against a hidden axis.
#include <array>

#include "terminal/charts/wdIndicators.h"

class TSimpleVolume : public TStandaloneIndicator {
public:
  explicit TSimpleVolume(TCustomTimeBandChart* chart);
  static const TIndicatorClassInfo Class;
  TIndicatorClass ClassType() const override { return &Class; }
  std::string EntityName() const override;
  bool Standalone() const override { return !fOverlay; }
  void Prepare() override;
  void SetChartPrototype(TCustomTimeBandChart* chart) override;
  void Configure(void*) override { fMaxVolume = 0; }
  void Calculate(const THLOCArray& candles, int lo, int hi) override;
  void GetMinMax(int lo, int hi, double& minValue, double& maxValue, int& decimals) override;
  void DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect, int lo, int hi) override;
  void DrawName(TZRCustomCanvas& canvas, int x, int y) override;
  // " mln", " bln", " trln" above a million; below it the standalone default.
  std::string FormatValue(double value) const override;
  virtual double GetValue(int index) const;

  bool Overlay() const { return fOverlay; }
  void SetOverlay(bool value);
  TColor GetVolumeColor(bool rising) const;
  TColor RiseColor() const { return fRiseColor; }
  TColor FallColor() const { return fFallColor; }
  double MaxVolume() const { return fMaxVolume; }

protected:
  const THLOCArray* fData = nullptr;
  TColor fRiseColor = 0xFFC840, fFallColor = 0xF8D858;
  double fMaxVolume = 0;
  std::array<std::string, 3> fPowers1000;
  bool fOverlay = false;
};
