#pragma once
// Style schemes for the time-band chart: grid and frame colour entries beside the base colour and
// font, and a styler that copies them into a chart's own colours.
#include "controls/style/VornaStyle.h"

class TCustomTimeBandChart;

// Used when no scheme supplies them.
constexpr TColor DefaultChartGridColor = 0x606060;
constexpr TColor DefaultChartFrameColor = 0xD8D8D8;

namespace ChartStyles {
// A colour entry of the chart styles (not the chart control's colour set, which shares the name).
class TChartColors : public TVornaCustomColors {
public:
  TChartColors() : TVornaCustomColors(nullptr) {}
};
} // namespace ChartStyles

class TBandChartStyles : public TVornaCustomStyles {
public:
  explicit TBandChartStyles(TVornaComponent* owner);
  ~TBandChartStyles() override;

  ChartStyles::TChartColors& Grid() { return *fGrid; }
  ChartStyles::TChartColors& Frame() { return *fFrame; }
  const ChartStyles::TChartColors& Grid() const { return *fGrid; }
  const ChartStyles::TChartColors& Frame() const { return *fFrame; }
  void SetGrid(const TVornaCustomColors& value) { fGrid->Assign(value); }
  void SetFrame(const TVornaCustomColors& value) { fFrame->Assign(value); }

  bool Customized() const override;
  void Reset() override;
  void Update(const TVornaCustomStyles* parent) override;
  void Assign(const TVornaCustomStyles& source) override;
  std::vector<TColorsProperty> ColorsProperties() override;

private:
  std::unique_ptr<ChartStyles::TChartColors> fGrid, fFrame;
};

class TBandChartScheme : public TVornaCustomScheme {
public:
  TBandChartStyles& Styles() { return static_cast<TBandChartStyles&>(TVornaCustomScheme::Styles()); }

protected:
  std::unique_ptr<TVornaCustomStyles> CreateStyles() override;
};

class TBandChartStyler : public TVornaCustomStyler {
public:
  ~TBandChartStyler() override;
  TBandChartScheme* Scheme() const { return dynamic_cast<TBandChartScheme*>(TVornaCustomStyler::Scheme()); }
  TBandChartStyles& Styles() { return static_cast<TBandChartStyles&>(TVornaCustomStyler::Styles()); }
  TCustomTimeBandChart* Target() const;

  // The colour an entry applies: its own when specified, else the one its last update gave it, else
  // its stored fore colour.
  static TColor EffectiveFore(const TVornaCustomColors& entry);

protected:
  std::unique_ptr<TVornaCustomStyles> CreateStyles() override;
  void Changed() override;
};
