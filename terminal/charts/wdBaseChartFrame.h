#pragma once
// TfrBaseChart: the base of every chart window. It holds the chart control that fills the window, the
// chart context, the candles resource it consumes, the time steps the resource allows, the options,
// axes and styles of templates, the "Interval" submenu, the keys, zoom, fixed scale and cross-hair, the
// busy spinner, the no-data texts, copies as pictures and the hidden drawing-tools dock.
#include <functional>
#include <memory>
#include <string>

#include "controls/charts/BandedChart.h"
#include "grid/action/VekContext.h"
#include "terminal/charts/wdBaseChartFrame.Options.h"
#include "terminal/charts/wdChartSources.h"
#include "terminal/windows/wdBaseDisplayFrame.h"

class QActionGroup;
class QTimer;
class QToolBar;
class TBitmap;
class TOverlayedAnimation;
class TVornaCustomScheme;

// Windows that paint themselves into a bitmap.
class IVekPaintable : public virtual IInterface {
public:
  static constexpr const char* IID = "{15D49014-18E3-4C03-9E39-AA8C8C5740CF}";
  virtual void PaintToBitmap(TBitmap& Bitmap) = 0;
};

// Windows whose chart zooms, fixes its value scale and shows a cross-hair.
class IVekScalable : public virtual IInterface {
public:
  static constexpr const char* IID = "{5CADE5EE-1A3A-4883-AD9F-47CAB4B184C8}";
  virtual void ZoomIn() = 0;
  virtual void ZoomOut() = 0;
  virtual bool GetFixedScale() = 0;
  virtual void SetFixedScale(bool Value) = 0;
  virtual bool GetCursorEnabled() = 0;
  virtual void SetCursorEnabled(bool Value) = 0;
};

// The window menu parts a chart window rebuilds when it is prepared.
constexpr TPopupParts Everything = TPopupParts(PopupPart(ppTemplates) | PopupPart(ppScale));

class TfrBaseChart : public TfrBaseDisplay,
                     public IVekChart,
                     public IVekPaintable,
                     public IVekScalable,
                     public IChartWindow {
public:
  explicit TfrBaseChart(QWidget* owner);
  ~TfrBaseChart() override;
  static const TChildClass& Class();
  const TChildClass& ClassType() const override { return Class(); }

  // ---- form
  TTimeBandChart* Chart;
  QWidget* Dock;
  QToolBar* Toolbar;
  QActionGroup* ToolGroup;
  QAction *tiDisabled, *tiSelect, *tiErase, *tiSimple, *tiLine, *tiHLine, *tiEdit, *tiBrowse, *ColorPalette;
  QMenu* ScaleMenu;
  QAction *IncreaseZoom, *DecreaseZoom, *miCopy, *ChartSetup, *miCtxSep1, *miCtxSep2, *miCtxSep3;
  QTimer* TransformTimer;

  // ---- fields
  bool PaintToClipboard = false;
  // the chart as the form left it: the reference of the options element
  TChartDefaults Defaults;
  TChartOptions DefaultChartOptions() const { return Defaults.Options; }
  TTimeStep DefaultChartTimeStep() const { return Defaults.TimeStep; }

  // ---- hooks the shell fills
  // The main window's chart style scheme (ChartScheme); null: the context's styles alone.
  static std::function<TVornaCustomScheme*()> ChartScheme;
  // The chart actions' refresh of their state for a window (after the no-data texts).
  static std::function<void(TfrBaseChart* Window)> UpdateChartActions;

  // ---- overridden operations
  std::string LayoutCode() override;
  void FrameSetup() override;
  void Display() override;
  void SettingsChanged() override;
  void UpdatePopupMenu(TPopupParts Parts) override;
  void LoadTemplate(const IRef<IXmlNode>& Node) override;
  void SaveTemplate(const IRef<IXmlNode>& Node) override;
  void ResourceSwitched() override;
  void ClosedByResource() override;
  void SetForbidden(bool Value) override { TfrBaseDisplay::SetForbidden(Value); }
  void SetDelayed(bool Value) override { TfrBaseDisplay::SetDelayed(Value); }
  void SetLastUrl(const std::string& Url) override { TfrBaseDisplay::SetLastUrl(Url); }
  std::string ConsumerCaption() override { return Caption(); }
  void BordersLoaded() override {}
  void ResourceUpdated(bool) override {}
  void ClearChartData() override;
  TDisplaySetupClass GetSetupClass() override;

  // IVekDisplay, IVekChart
  void CopyToClipboard(bool Extended) override;
  IRef<IVekContext> GetContext() override;
  void SetContext(IVekContext* Value) override;
  void CopyParams(TVekParams* Params) override { TfrBaseDisplay::CopyParams(Params); }
  void FillParams(TVekParams* Params) override { TfrBaseDisplay::FillParams(Params); }
  uint64_t GetMethods() override { return TfrBaseDisplay::GetMethods(); }
  IRef<IVekChartContext> GetChartContext() override { return fContext; }
  std::string SaveToText(char) override { return {}; }
  // IVekPaintable
  void PaintToBitmap(TBitmap& Bitmap) override;
  // IVekScalable
  void ZoomIn() override;
  void ZoomOut() override;
  bool GetFixedScale() override;
  void SetFixedScale(bool Value) override;
  bool GetCursorEnabled() override;
  void SetCursorEnabled(bool Value) override;

  // ---- operations
  void SetChartContext(IVekChartContext* Value);
  TTimeSteps ScaleRange() const { return fScaleRange; }
  void SetScaleRange(TTimeSteps Value);
  // Opens the setup dialog on "Styles".
  void Setup();
  // A switch of step by the user: marked, so the window moves to the step's resource.
  void SwitchScale(TTimeStep Step);
  void CandlesEmpty(TEmptyCandles Reason) override;
  IChartCandles* Resource() const { return fRes; }
  bool IntervalError() const { return fIntervalError; }
  TOverlayedAnimation* Spinner() const { return fAnim.get(); }
  // The user's mark on the chart's step (the chart control's Tag): set by every switch the user makes.
  int ChartTag = 0;
  // The options this window stores and its setup dialog offers.
  TChartOptions ValidChartOptions() { return ValidOptions(); }

  // ---- chart events
  void ChartKeyDownHandler(int& Key, Qt::KeyboardModifiers Shift);
  void ChartAfterPaint(TZRCustomCanvas& Canvas, const TRect& Rect);
  void ChartTimeStepChange();
  void ToolClick(QAction* Item);

protected:
  virtual void DoLoadStyles(const IRef<IXmlElement>& Node);
  virtual void DoLoadOptions(const IRef<IXmlElement>& Node);
  virtual void DoSaveOptions(const IRef<IXmlElement>& Node);
  virtual void DoLoadExtra(const IRef<IXmlElement>&) {}
  virtual void DoSaveExtra(const IRef<IXmlElement>&) {}
  virtual void TimeStepChanged() {}
  virtual TChartOptions ValidOptions() { return BaseValidOptions; }
  virtual void Prepare();
  virtual void Dismiss() {}
  virtual void TransformTimerTick();
  void ContentMenuAboutToShow();
  void StartFadeIn();

  IRef<IVekChartContext> fContext;
  std::unique_ptr<TOverlayedAnimation> fAnim;
  TTimeSteps fScaleRange = AllTimeSteps;
  bool fIntervalError = false;
  IChartCandles* fRes = nullptr;
  // the spinner came from the manager's running list and is not ours to free
  bool fAnimBorrowed = false;
};
