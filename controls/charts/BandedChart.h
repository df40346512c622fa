#pragma once
// The time-band chart: items along one time axis in stacked bands with value scales; the owner
// reports every band's range and draws what the bands show.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/charts/ChartColors.h"
#include "controls/charts/ChartMarkers.h"
#include "controls/charts/ChartScales.h"
#include "controls/charts/TimeRuller.h"
#include "controls/charts/TimeSteps.h"
#include "controls/controls/BorderControl.h"
#include "controls/controls/Collection.h"
#include "controls/controls/Location.h"

class TVornaScrollBar;
class TCustomTimeBandChart;
class TZRCustomCanvas;
class TBitmap;
class QHelpEvent;

enum TChartOption { coCaption, coShowAxis, coShowGrid, coShowTime, coSkipDate, coShowCross, coReserved0 };
using TChartOptions = uint8_t; // a set of TChartOption bits
constexpr TChartOptions ChartOption(TChartOption o) { return TChartOptions(1u << o); }

// The face of the chart's hints, asked for as fixed-pitch so that a machine without it gets one.
extern std::string ChartHintFontName;

// The averages (rounded down) of the two colours' plain RGB components.
TColor Blend(TColor a, TColor b);

enum TZoomDirection { zdLarger, zdSmaller };
enum TDragKind : int { dNone, dBand, dRullerLeftBound, dRullerBody, dRullerRightBound };
enum TBandAlign { baMain, baAutoAbove, baAutoBelow, baFixedAbove, baFixedBelow };

class TChartBand : public TCollectionItem {
public:
  TChartBand() = default;
  ~TChartBand() override;

  TBandAlign Align() const { return fAlign; }
  void SetAlign(TBandAlign value);
  const TRect& Bounds() const { return fBounds; }
  std::string Caption() const;
  void SetCaption(const std::string& value);
  bool IsCaptionStored() const { return !fCaption.empty(); }
  TCustomTimeBandChart* Chart() const { return fChart; }
  int Height() const { return fHeight; }
  // Only for fixed bands.
  void SetHeight(int value);
  const std::string& Name() const { return fName; }
  void SetName(const std::string& value) { fName = value; }
  intptr_t Tag = 0;
  bool Visible() const { return fVisible; }
  void SetVisible(bool value);
  double WeightK() const { return fWeightK; }
  void SetWeightK(double value) { fWeightK = value; }
  bool HasScales() const { return fHasScales; }
  bool Ready() const { return fVisible && fHasScales; }
  std::string GetDisplayName() const;
  // Align, Name, Caption, Height and Visible.
  void AssignTo(TChartBand& dest) const;

  // The scale at the axis' position; null before the scales exist.
  TScale* GetScale(const TAxisLine* axis) const;
  TScale* Scales(int axisIndex) const;
  int ScaleCount() const { return int(fScales.size()); }
  void UpdateRange(const TAxisLine* axis, double minValue, double maxValue, int decimals, bool main);
  // The client Y of Value (the band's middle for a folded scale), saturated.
  int ValueY(const TAxisLine* axis, double value) const;
  // The value at Y, cut to the scale's decimals; false outside the band.
  bool AlignY(const TAxisLine* axis, int y, double& value) const;

private:
  friend class TCustomTimeBandChart;
  friend class TChartBands;
  int AxisIndex(const TAxisLine* axis) const;

  TBandAlign fAlign = baAutoBelow;
  TRect fBounds;
  std::string fCaption;
  TCustomTimeBandChart* fChart = nullptr;
  int fHeight = 0;
  std::string fName;
  bool fVisible = true;
  double fWeightK = 1.0;
  std::vector<std::unique_ptr<TScale>> fScales;
  bool fHasScales = false;
};

class TChartBands : public TExtendedCollection {
public:
  explicit TChartBands(TCustomTimeBandChart* owner);
  TChartBand* Add() { return static_cast<TChartBand*>(TCollection::Add()); }
  TChartBand* Items(int index) const { return static_cast<TChartBand*>(TCollection::Items(index)); }
};

class TCustomTimeBandChart : public TCustomBorderedControl, public TScaleOwner {
public:
  using TNotifyEvent = std::function<void(TCustomTimeBandChart* sender)>;
  using TGetAxisWidthEvent =
      std::function<void(TCustomTimeBandChart* sender, TChartBand* band, TAxisLine* axis, int& width)>;
  using TGetBandRangeEvent =
      std::function<void(TCustomTimeBandChart* sender, TChartBand* band, TAxisLine* axis, int lo, int hi,
                         double& minValue, double& maxValue, int& decimals)>;
  using TMainDrawEvent = std::function<void(TCustomTimeBandChart* sender, TZRCustomCanvas& canvas, const TRect& rect)>;
  using TCommitDrawEvent = TMainDrawEvent;
  using TAxisDrawEvent = std::function<void(TCustomTimeBandChart* sender, TChartBand* band, TAxisLine* axis,
                                            TZRCustomCanvas& canvas, const TRect& rect)>;
  using TBandDrawEvent = std::function<void(TCustomTimeBandChart* sender, TChartBand* band, TZRCustomCanvas& canvas,
                                            const TRect& rect)>;
  using TFormatValueEvent = std::function<void(TCustomTimeBandChart* sender, TChartBand* band,
                                               TAxisLine* axis, double value, std::string& text)>;

  explicit TCustomTimeBandChart(QWidget* parent = nullptr);
  ~TCustomTimeBandChart() override;

  TAxisLines& Axes() { return *fAxes; }
  TChartBands& Bands() { return *fBands; }
  TChartColors& Colors() { return *fColors; }
  void SetColors(const TChartColors& value);
  const std::string& EmptyText() const { return fEmptyText; }
  void SetEmptyText(const std::string& value);
  double ItemHalf() const { return fItemHalf; }
  double ItemSize() const { return fItemSize; }
  void SetItemSize(double value);
  TChartBand* MainBand() const { return fMainBand; }
  TChartOptions Options() const { return fOptions; }
  void SetOptions(TChartOptions value);
  bool HasOption(TChartOption o) const { return (fOptions & ChartOption(o)) != 0; }
  TLocation& ScrollSize() { return *fScrollSize; }
  TTimeStep TimeStep() const { return fTimeStep; }
  void SetTimeStep(TTimeStep value);
  int MinItemSize() const { return fMinItemSize; }
  void SetMinItemSize(int value);
  int MaxItemSize() const { return fMaxItemSize; }
  void SetMaxItemSize(int value);
  bool Editing() const { return fEditing; }
  void SetEditing(bool value) { fEditing = value; }
  bool Monochrome() const { return fMonochrome; }
  void SetMonochrome(bool value);
  const TSize& CharSize() const { return fCharSize; }
  TVornaScrollBar* ScrollBar() const { return fScrollBar; }
  bool ScrollBarVisible() const { return fScrollBarVisible; }
  void SetScrollBarVisible(bool value);

  // The chart font, with its colour; the widget's font follows it.
  const TFont& Font() const { return fFont; }
  void SetFont(const TFont& value);

  // Painting: the whole chart onto a drawing canvas; the default steps for event handlers to call.
  virtual void PaintTo(TZRCustomCanvas& canvas);
  void DefaultDrawCaption(TZRCustomCanvas& canvas, const TRect& rect);
  void DefaultDrawAxisLine(TChartBand* band, TAxisLine* axis, TZRCustomCanvas& canvas, const TRect& rect);
  void DefaultDrawBandGrid(TChartBand* band, TAxisLine* axis, TZRCustomCanvas& canvas, const TRect& rect);
  void DefaultDrawTimeLine(TZRCustomCanvas& canvas, const TRect& rect);
  // The client area less a strip of the scroll bar's height, shown or not.
  void PaintToBitmap(TBitmap& bitmap);
  void CopyToClipboard();
  // The fade-in: only canvas classes that animate show it.
  void StartAnimation() { fAnimationOpacity = 0; }
  bool Animating() const;
  double AnimationOpacity() const { return fAnimationOpacity; }
  bool TimeOncePainted() const { return fTimeOncePainted; }
  bool AxesOncePainted() const { return fAxesOncePainted; }

  // Mouse and keys. Key is a Qt key code; KeyDown clears the keys it handled.
  void KeyDown(int& key, Qt::KeyboardModifiers shift);
  void CancelMode();
  TDragKind Dragging() const { return IsDragging; }
  TTimeRuller& Ruller() { return *fRuller; }
  // The cross-hair: over the picture of the last paint, XOR with white, following the mouse.
  bool CrossShown() const { return fCrossShown; }
  TPoint CrossPoint() const { return fCrossPoint; }
  void UpdateDynamicElements(TPoint point, bool leaving);
  // The labels of the cross-hair on the cross axis and the time strip.
  const ChartMarkers::TCrossMarker& AxisMarker() const { return *fAxisMarker; }
  const ChartMarkers::TCrossMarker& TimeMarker() const { return *fTimeMarker; }
  // The splitter between two bands (a 2-pixel pattern in the gap above a band) and band resizing.
  bool SplitterShown() const { return fSplitterShown; }
  const TRect& SplitterRect() const { return fSplitterRect; }
  bool Resizing() const { return IsResizing; }
  TChartBand* ResizingBand() const { return fResizingBand; }
  // Hints: the time text of an item, and the hint at a client point with the rectangle it holds in
  // (false: no hint). Shown only with ShowHint (the chart's ShowHint property).
  std::string GetTimeHint(int index) const;
  bool BandHint(TPoint p, std::string& text, TRect& cursorRect);
  bool ShowHint = true;
  using TBandHintEvent = std::function<void(TCustomTimeBandChart* sender, TChartBand* band, TAxisLine* axis,
                                            TPoint point, int index, double value, std::string& hint)>;
  TBandHintEvent OnGetBandHint;
  std::function<void(TCustomTimeBandChart* sender, int& key, Qt::KeyboardModifiers shift)> OnKeyDown;

  // Data.
  void Fill(const TTimePriceArray& data, int start = 0, int count = -1);
  void Feed(TDateTime value, double close);
  void Feed(const TTimePriceArray& data, int start = 0, int count = -1);
  TDateTime GetTimeItems(int index) const { return fTimeItems.at(index).Time; }
  const TTimePrice& Item(int index) const { return fTimeItems.at(index); }
  int ItemCount() const { return fItemCount; }
  int ViewCount() const { return fViewCount; }
  // Slots held for items (grown in steps of 16).
  int StorageSize() const { return int(fTimeItems.size()); }
  const std::vector<uint8_t>& TimePoints() const { return fTimePoints; }
  int TimeGridSpacing() const { return fGridSpacing; }

  // The visible window over the items.
  int ViewIndex() const;
  int LastIndex() const;
  int ScrollPos() const;
  void SetScrollPos(int value);
  int ItemX(int index) const;
  int AlignX(int x) const;
  // Empty slots left of the first item while all items fit: the newest item stays at the right edge.
  int LeadSlots() const;

  // Zoom.
  bool CanZoom(TZoomDirection direction) const;
  void Zoom(TZoomDirection direction);
  double GetEffectiveMinItemSize() const;

  // Batching: one view computation for the whole bracket.
  void BeginUpdate() { ++UpdateLock; }
  void EndUpdate();
  void ComputeView(bool reset = false);
  void RefreshView();
  void InvalidateChart();

  // Scales.
  bool ScaleTouched() const override { return fScaleTouched; }
  void SetScaleTouched(bool value);
  void RefreshScales();
  void RefreshRange(TChartBand* band, TAxisLine* axis);
  int GetAxisWidth(TChartBand* band, TAxisLine* axis);
  std::string FormatValue(TChartBand* band, TAxisLine* axis, double value);
  TChartBand* FindBandByY(int y) const;
  TAxisLine* CrossAxis() const { return fCrossAxis; }
  // Raises for an axis that is not one of the chart's: "CrossAxis must exist".
  void SetCrossAxis(TAxisLine* axis);
  void MoveY(int delta);
  void ZoomY(TZoomDirection direction);

  // Rectangles of the layout, client coordinates.
  TRect ClientRect() const;
  TRect AdjustedClientRect() const;
  TRect HeaderRect, ScrollRect, GridBounds, TimeBounds, BodyBounds, ScrlBounds;
  std::vector<TRect> AxesBounds;

  std::string TimeFormat, DateFormat, DateAndTimeFormat;

  TNotifyEvent OnTimeStepChange, OnOptionsChange;
  TFormatValueEvent OnFormatValue;
  TGetAxisWidthEvent OnGetAxisWidth;
  TGetBandRangeEvent OnGetBandRange;
  TMainDrawEvent OnBeforePaint;
  TCommitDrawEvent OnAfterPaint;
  TMainDrawEvent OnDrawCaption, OnDrawTimeLine;
  TAxisDrawEvent OnDrawAxisLine, OnDrawBandGrid;
  TBandDrawEvent OnDrawBandBody;

protected:
  bool event(QEvent* e) override;
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void PaintClient(TCanvas& canvas, const TRect& clip) override;
  // Places the scroll bar and recomputes the view.
  void AlignControls();

private:
  friend class TChartBand;
  friend class TTimeRuller;
  void DragInit();
  void DragMove();
  void DragStop();
  void ResizeInit();
  void ResizeMove();
  void ResizeStop();
  void CheckCursor();
  void FocusChart();
  bool eventFilter(QObject* watched, QEvent* e) override;
  TPoint ClientPoint(const QPointF& p) const;
  void LayoutRects();
  void ComputeBandHeights();
  void ComputeAxisWidths();
  void ComputeTimePointsNow();
  void UpdateFormats();
  void UpdateCharSize();
  void BandsChanged(TCollectionItem* item);
  void AxesChanged();
  void ScrollSizeChanged();
  void ScrollBarScrolled();
  void GrowStorage(int count);
  int ScrollBarHeight() const;
  bool ScrollInUse() const;

  std::unique_ptr<TAxisLines> fAxes;
  std::unique_ptr<TChartBands> fBands;
  std::unique_ptr<TChartColors> fColors;
  std::string fEmptyText;
  double fItemHalf = 4;
  double fItemSize = 8;
  TChartBand* fMainBand = nullptr;
  TVornaScrollBar* fScrollBar = nullptr;
  bool fScrollBarVisible = true;
  TChartOptions fOptions = ChartOption(coShowAxis) | ChartOption(coShowGrid) | ChartOption(coShowTime);
  std::unique_ptr<TLocation> fScrollSize;
  TTimeStep fTimeStep = tsM05;
  int fMinItemSize = 2;
  int fMaxItemSize = 64;
  bool fScaleTouched = false;
  bool fEditing = false;
  TSize fCharSize;
  bool LockScroll = false;
  TAxisLine* fCrossAxis = nullptr;
  TTimePriceArray fTimeItems;
  int fItemCount = 0;
  int fViewCount = 0;
  std::vector<uint8_t> fTimePoints;
  int fGridSpacing = -1;
  int UpdateLock = 0;
  uint32_t ChangeInfo = 0;
  bool fMonochrome = false;
  TFont fFont;
  TFont fSmallFont;
  double fAnimationOpacity = 1;
  bool fTimeOncePainted = false, fAxesOncePainted = false;
  bool fSettingFont = false;
  TDragKind IsDragging = dNone;
  int SaveCursor = 0;
  TPoint fMousePos{-1, -1}, fClickPos;
  int fDragFrom = 0;
  std::unique_ptr<TTimeRuller> fRuller;
  bool fMouseInside = false;
  bool fCrossShown = false;
  TPoint fCrossPoint{-1, -1};
  QImage fPicture;            // the client area as last painted, without the dynamic elements
  bool fPictureDirty = true;  // the picture must be painted again
  void InvalidateCross();
  void InvalidateSplitter();
  bool HintEvent(QHelpEvent* e);
  bool IsResizing = false;
  TChartBand* fResizingBand = nullptr;
  TRect fSplitterRect;
  bool fSplitterShown = false;
  bool fRLDraggerHL = false;
  std::unique_ptr<ChartMarkers::TCrossMarker> fAxisMarker, fTimeMarker;
  int fWheelRest = 0; // wheel delta below one notch, kept for the next event
};

// Cancels the modes of Chart when a popup or a modal dialog shows (registered once per chart).
void WatchPopups(TCustomTimeBandChart* chart);

class TTimeBandChart : public TCustomTimeBandChart {
public:
  using TCustomTimeBandChart::TCustomTimeBandChart;
};
