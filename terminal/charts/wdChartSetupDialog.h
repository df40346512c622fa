#pragma once
// TdlgChartSetup: the "Properties" dialog of a chart window. Beside the title and the fonts and colours
// it sets the chart's axis, time line, grid, interval, zoom and style over a live preview of random
// demo candles; the candle window adds its "Indicators" page.
#include <functional>
#include <memory>
#include <vector>

#include "controls/charts/BandedChart.h"
#include "terminal/charts/wdBaseChartFrame.Options.h"
#include "terminal/charts/wdHLOCs.h"
#include "terminal/windows/wdDisplaySetupDialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSlider;
class TBandChartStyler;
class TVornaColors;
class TfrBaseChart;

class TdlgChartSetup : public TdlgDisplaySetup {
public:
  explicit TdlgChartSetup(QWidget* owner = nullptr);
  ~TdlgChartSetup() override;
  static TdlgDisplaySetup* Create(QWidget* Owner) { return new TdlgChartSetup(Owner); }
  // The demo data's random integers 0..N-1 (tests replace it).
  static std::function<int(int N)> Random;

  TTimeBandChart* PreviewChart;
  QGroupBox* Chart;
  QLabel *Scale, *lZoom, *lStyle;
  QCheckBox *ShowAxis, *ShowTime, *ShowGrid, *cbLegend, *GridStripes;
  QRadioButton *AxisLeft, *AxisRight;
  QComboBox *cbScale, *cbStyle;
  QSlider* tbZoom;

  std::string GetLastPageName() override;
  void SetLastPageName(const std::string& Name) override;
  int GetLastStyleIndex() override;
  void SetLastStyleIndex(int Index) override;
  void AssignDisplay(TfrBaseDisplay* Display) override;
  // The dialog's chart options into Target: the preview or the window's chart.
  virtual void SaveOptions(TCustomTimeBandChart* Target);
  void OptionsClick(QObject* Sender);
  void RebuildDemoData();
  bool Changes() const;

  THLOCChartStyle fStyle = csCandles;
  int fStyleIndex = -1;
  TTimePriceArray PreviewTime;
  std::vector<double> SimplePreviewData;
  THLOCArray HLOCPreviewData;

protected:
  void ShowSetup() override;
  void UpdateActions() override;
  void SpecificSetup() override;
  void SpecificStore() override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  void DrawBody(TZRCustomCanvas& Canvas, const TRect& Rect);
  void DrawLegend(TZRCustomCanvas& Canvas, const TRect& Rect);
  TfrBaseChart* fOrigin = nullptr;
  std::unique_ptr<TBandChartStyler> Styler;
  TVornaColors *fLineColor = nullptr, *fRiseColor = nullptr, *fFallColor = nullptr;
  bool fFilling = false;
  int fCurrentPage = 0;
  bool fRevertingPage = false;
  // Every property listener on the page shown allows leaving it.
  bool CurrentPageAllowsExit() const;
};
