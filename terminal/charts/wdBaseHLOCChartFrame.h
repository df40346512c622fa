#pragma once
// TfrBaseHLOCChart: the candle chart window. It binds itself to the candles resource of its security
// on first display, groups the resource's candles into the chart's step with its aggregator, draws
// candles, bars or a line with the indicators and their value hints, and writes its style and
// indicators into templates.
#include <memory>
#include <string>

#include <QPointer>

#include "terminal/charts/wdBaseChartFrame.h"
#include "terminal/charts/wdBaseHLOCChartFrame.Hints.h"
#include "terminal/charts/wdBaseHLOCChartFrame.Paint.h"
#include "terminal/charts/wdHLOCAggregator.h"
#include "terminal/charts/wdHLOCSetupFrame.h"
#include "terminal/charts/wdIndicators.h"

class TVornaColors;

class TfrBaseHLOCChart : public TfrBaseChart, public ICandleSource {
public:
  explicit TfrBaseHLOCChart(QWidget* owner);
  ~TfrBaseHLOCChart() override;
  static const TChildClass& Class();
  const TChildClass& ClassType() const override { return Class(); }

  // ---- form
  QAction *OpenQuotes, *OpenTrades, *OpenHistory, *miCandles, *miBars, *miLines, *FixedScale, *ShowGrid,
      *ShowCross, *miRefresh, *miLoadBack, *IndicatorsSetup;
  QMenu* StyleMenu;

  // ---- overridden operations
  void Display() override;
  std::string FormatCaption(bool Rebuild) override;
  void SetForbidden(bool Value) override;
  void SettingsChanged() override;
  void SetDefaultLayout() override;
  std::string SaveToText(char Separator) override;
  void MakePropertySheets(IVornaPropertySheets* Sheets) override;
  void InitPropertySheets() override;
  void SavePropertySheets() override;
  void DropPropertySheets() override;
  TfrSetupHLOC* IndicatorsFrame() const { return fFrame; }
  void BordersLoaded() override;
  void ResourceUpdated(bool Force) override;
  void ResourceSwitched() override;
  void ClosedByResource() override;
  const TTimedHLOCArray* LoadedCandles() const override;

  // ---- operations
  THLOCChartStyle ChartStyle() const { return fChartStyle; }
  void SetChartStyle(THLOCChartStyle Value);
  void HandlePopulate(TAggregator* Sender, int Lo, int Hi);
  void RecalcIndicators(int Lo, int Hi);
  void UpdateIndicators();
  void IndicatorsSetupClick();
  // The reload and the earlier candles of the chart actions.
  void ManualRefresh();
  void RefreshBack();
  virtual IRef<IPriceCoder> AcquireCoder();
  TIndicatorList& Indicators() { return fIndicators; }
  TAggregator& GetAggregator() { return *Aggregator; }
  bool DisplayingTime = false;
  // The drawing colours as the styles and the chart give them now.
  TCandlePaintColors PaintColors();

  // ---- chart events
  void ChartDrawBandBody(TChartBand* Band, TZRCustomCanvas& Canvas, const TRect& Rect);
  void ChartDrawAxisLine(TChartBand* Band, TAxisLine* Axis, TZRCustomCanvas& Canvas, const TRect& Rect);
  void ChartDrawBandGrid(TChartBand* Band, TAxisLine* Axis, TZRCustomCanvas& Canvas, const TRect& Rect);
  void ChartGetBandRange(TChartBand* Band, TAxisLine* Axis, int Lo, int Hi, double& Min, double& Max,
                         int& Decimals);
  void ChartGetAxisWidth(TChartBand* Band, TAxisLine* Axis, int& Width);
  void ChartFormatValue(TChartBand* Band, TAxisLine* Axis, double Value, std::string& Text);
  void ChartGetBandHint(TChartBand* Band, TAxisLine* Axis, TPoint Point, int Index, double Value,
                        std::string& Hint);

protected:
  void Prepare() override;
  void TimeStepChanged() override;
  TChartOptions ValidOptions() override { return TfrBaseChart::ValidOptions() & ~ChartOption(coCaption); }
  void DoLoadStyles(const IRef<IXmlElement>& Node) override;
  void DoLoadOptions(const IRef<IXmlElement>& Node) override;
  void DoSaveOptions(const IRef<IXmlElement>& Node) override;
  void DoLoadExtra(const IRef<IXmlElement>& Node) override;
  void DoSaveExtra(const IRef<IXmlElement>& Node) override;
  void DoLoadLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) override;
  void ParamsChanged();
  void InitializeColors();
  void UpdateMenuChecks();

  Variant fLastBoard, fLastSec;
  std::unique_ptr<TAggregator> Aggregator;
  THLOCChartStyle fChartStyle = csCandles;
  TIndicatorList fIndicators;
  std::string fIndicatorsPage;
  THLOCHintCaptions fLegend;
  TVornaColors *fLineColor = nullptr, *fRiseColor = nullptr, *fFallColor = nullptr;
  uint8_t fTransparency = 240;
  bool fAcquiring = false;
  // the indicators page while the setup dialog is open (the dialog's page holds it)
  QPointer<TfrSetupHLOC> fFrame;
};
