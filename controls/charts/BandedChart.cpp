/*
 * Holds the time and price items of a chart whose bands are stacked over one time axis, and works
 * out which items are visible and where everything lies. Changes of data, size or options lead to
 * ComputeView, which splits the client area, divides the grid height among the bands, cuts the
 * axis columns off the sides, counts the item slots and sets the scroll bar. It ends in
 * RefreshView, which rescales the visible bands for the items in view and marks the picture for
 * repainting. While UpdateLock is raised both only leave bits in ChangeInfo, and EndUpdate replays
 * them once. ItemX and ValueY turn data into pixels from this state; AlignX and AlignY go back.
 */
#include "controls/charts/BandedChart.h"

#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>

#include <algorithm>
#include <climits>
#include <cmath>

#include "controls/controls/ScrollBar.h"
#include "platform/rtl/Exception.h"
#include "platform/vcl/SystemMetrics.h"

namespace {

// Adds in 64 bits and pins the sum to the int range, so a coordinate far outside the window stays
// on its side instead of wrapping round.
int SaturatedAdd(int64_t a, int64_t b) { return int(std::clamp<int64_t>(a + b, INT_MIN, INT_MAX)); }

// Fill's and Feed's slice: a start outside the data is 0, a negative count is all, a long one is cut.
void ClampSlice(size_t size, int& start, int& count) {
  // A start equal to the size is outside too. With 10 items, start 7 and count 5 give three items,
  // while start 10 and count -1 give all ten.
  if (start < 0 || size_t(start) >= size) start = 0;
  const int left = int(size) - start;
  if (count < 0 || count > left) count = std::max(left, 0);
}

// Rounds up to a multiple of 16 with at least one spare place: 15 gives 16, and 16 gives 32.
int StorageFor(int count) { return (count / 16 + 1) * 16; }

} // namespace

// ---- TChartBand ---------------------------------------------------------------------------------

TChartBand::~TChartBand() {
  // The chart keeps a bare pointer to its main band, which must not outlive the band.
  if (fChart && fChart->fMainBand == this) fChart->fMainBand = nullptr;
}

void TChartBand::SetAlign(TBandAlign value) {
  if (value == fAlign) return;
  fAlign = value;
  if (Collection() && value == baMain) {
    // The main band counts three shares when ComputeBandHeights divides the free height.
    fWeightK = 3.0;
    auto* bands = static_cast<TChartBands*>(Collection());
    for (int i = 0; i < bands->Count(); ++i) {
      TChartBand* b = bands->Items(i);
      // There is to be one main band, so another one is demoted. The nested call gets a value
      // other than baMain and so does not come back into this branch.
      if (b != this && b->fAlign == baMain) b->SetAlign(baAutoBelow);
    }
    if (fChart) fChart->fMainBand = this;
    SetVisible(true);
  }
  // Only the fixed alignments own a height. For the others it is a result that ComputeBandHeights
  // fills in at the next layout.
  if (value != baFixedAbove && value != baFixedBelow) fHeight = 0;
  Changed(true);
}

std::string TChartBand::Caption() const { return fCaption.empty() ? fName : fCaption; }

void TChartBand::SetCaption(const std::string& value) {
  if (value == Caption()) return;
  // A caption equal to the name is stored as empty, so Caption goes on following the name.
  fCaption = value == fName ? std::string() : value;
  Changed(false);
}

void TChartBand::SetHeight(int value) {
  if (fAlign != baFixedAbove && fAlign != baFixedBelow) return;
  value = std::max(value, 0);
  if (value == fHeight) return;
  fHeight = value;
  Changed(true);
}

void TChartBand::SetVisible(bool value) {
  // A request to hide the chart's main band is turned into showing it.
  if (fChart && fChart->fMainBand == this) value = true;
  if (value == fVisible) return;
  fVisible = value;
  Changed(true);
}

std::string TChartBand::GetDisplayName() const { return fName.empty() ? "TChartBand" : fName; }

void TChartBand::AssignTo(TChartBand& dest) const {
  dest.fAlign = fAlign;
  dest.fName = fName;
  dest.fCaption = fCaption;
  dest.fHeight = fHeight;
  dest.fVisible = fVisible;
  dest.Changed(true);
}

// The position of an axis in the chart's list is also the index of its scale in each band;
// RefreshScales keeps the two in step. Without an axis or a chart the result is -1, which Scales
// answers with null.
int TChartBand::AxisIndex(const TAxisLine* axis) const {
  if (!axis || !fChart) return -1;
  return fChart->Axes().IndexOf(axis);
}

TScale* TChartBand::Scales(int axisIndex) const {
  if (!fHasScales || axisIndex < 0 || axisIndex >= int(fScales.size())) return nullptr;
  return fScales[axisIndex].get();
}

TScale* TChartBand::GetScale(const TAxisLine* axis) const { return Scales(AxisIndex(axis)); }

// Sets the range first and the pixel scale last, as ComputeScale works from the range and the
// band's present height. Finding a scale implies that fChart is set, so it is used unchecked after
// the first test.
void TChartBand::UpdateRange(const TAxisLine* axis, double minValue, double maxValue, int decimals,
                             bool main) {
  TScale* s = GetScale(axis);
  if (!s) return;
  // Once the main band's scales have been moved by hand, new data must not replace their range.
  if (!(fChart->ScaleTouched() && main)) s->SetRange(minValue, maxValue);
  s->Decimals = std::clamp(decimals, 0, 15);
  s->ComputeScale(fBounds.Bottom - fBounds.Top, fChart->CharSize().cy, axis, main);
}

// Half a text height is left free at the top: band top 100, text height 16 and offset 40 give 148.
// Without a usable scale each value falls on one line near the middle, for a band from 100 to 200
// at (200 + 100 + 16) / 2 = 158.
int TChartBand::ValueY(const TAxisLine* axis, double value) const {
  const int half = fChart ? fChart->CharSize().cy : 0;
  const TScale* s = GetScale(axis);
  if (s && !s->Folded()) return SaturatedAdd(s->Offset(value), int64_t(fBounds.Top) + half / 2);
  return (fBounds.Bottom + fBounds.Top + half) / 2;
}

// The reverse of ValueY. Returns false and leaves value alone when there is no scale or y is
// outside the band.
bool TChartBand::AlignY(const TAxisLine* axis, int y, double& value) const {
  const TScale* s = GetScale(axis);
  if (!s || y < fBounds.Top || y > fBounds.Bottom) return false;
  // These scales cannot be inverted, a zero Scale would even divide by zero, so the lower end of
  // the range stands for each y.
  if (s->Folded() || s->Scale == 0 || !s->Inited) {
    value = s->MinValue();
    return true;
  }
  // Scale is in pixels per unit. With maximum 50, Scale 4, band top 100 and text height 16, y =
  // 148 lies 40 pixels down and gives 50 - 10 = 40.
  const double v = s->MaxValue() - (y - fBounds.Top - fChart->CharSize().cy / 2) / s->Scale;
  const double p = Power10(std::clamp(s->Decimals, 0, 15));
  // Cuts towards zero instead of rounding: with two decimals 12.3478 becomes 12.34.
  value = std::trunc(v * p) / p;
  return true;
}

TChartBands::TChartBands(TCustomTimeBandChart* owner)
    : TExtendedCollection(owner, [owner] {
        // The back pointer is set at creation because a band reaches the axes, the text size and
        // the main band slot through it.
        auto b = std::make_unique<TChartBand>();
        b->fChart = owner;
        return b;
      }) {}

// ---- TCustomTimeBandChart -----------------------------------------------------------------------

TCustomTimeBandChart::TCustomTimeBandChart(QWidget* parent) : TCustomBorderedControl(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  resize(200, 100);

  fAxes = std::make_unique<TAxisLines>(this);
  fAxes->Add()->SetName("Main");
  // Attached only after the first axis is in, because AxesChanged runs ComputeView, which needs
  // the bands, the ruler and the scroll bar created below.
  fAxes->OnUpdate = [this](TCollection*, TCollectionItem*) { AxesChanged(); };
  fCrossAxis = fAxes->Items(0);

  fBands = std::make_unique<TChartBands>(this);
  fBands->Add()->SetAlign(baMain);
  fBands->OnUpdate = [this](TCollection*, TCollectionItem* item) { BandsChanged(item); };

  fColors = std::make_unique<TChartColors>();
  fColors->OnChange = [this](TChartColors*) {
    SetColor(fColors->BackColor());
    InvalidateChart();
  };
  SetColor(fColors->BackColor());

  fScrollSize = std::make_unique<TLocation>();
  fScrollSize->SetX(-1);
  // A negative Y makes ScrollBarHeight use the system's scroll bar height.
  fScrollSize->SetY(-1);
  fScrollSize->OnChange = [this](TLocation*) { ScrollSizeChanged(); };

  // Owned by this widget as its Qt parent, so the destructor only detaches the handler and deletes
  // nothing.
  fScrollBar = new TVornaScrollBar(this);
  fScrollBar->SetKind(TScrollBarKind::sbHorizontal);
  fScrollBar->setFocusPolicy(Qt::NoFocus);
  fScrollBar->SetParams(0, 0, 0, 0);
  fScrollBar->setEnabled(false);
  fScrollBar->OnChange = [this](TVornaScrollBar*) { ScrollBarScrolled(); };

  fRuller = std::make_unique<TTimeRuller>(this);
  fAxisMarker = std::make_unique<ChartMarkers::TAxisMarker>(this);
  fTimeMarker = std::make_unique<ChartMarkers::TTimeMarker>(this);
  // a press on a child (the scroll bar) focuses the chart
  fScrollBar->installEventFilter(this);
  WatchPopups(this);
  // The text size has to be known before AlignControls, which measures the header, the time strip
  // and the narrowest axis column in it.
  UpdateCharSize();
  UpdateFormats();
  AlignControls();
}

TCustomTimeBandChart::~TCustomTimeBandChart() {
  CancelMode(); // gives the screen cursor back
  UpdateDynamicElements({-1, -1}, true); // also the one a shown splitter set
  // Items and scales go before the widget; the bands' change handlers must not run meanwhile.
  fBands->OnUpdate = nullptr;
  fAxes->OnUpdate = nullptr;
  fScrollBar->OnChange = nullptr;
  fMainBand = nullptr;
  fBands.reset();
  fAxes.reset();
}

void TCustomTimeBandChart::SetColors(const TChartColors& value) { value.AssignTo(*fColors); }

void TCustomTimeBandChart::SetEmptyText(const std::string& value) {
  if (value == fEmptyText) return;
  fEmptyText = value;
  if (fItemCount == 0) InvalidateChart();
}

void TCustomTimeBandChart::SetItemSize(double value) {
  if (value == fItemSize) return;
  // The upper limit is raised to the lower one if need be, since std::clamp requires ordered
  // limits. The second comparison ends a request beyond a limit that is already reached.
  value = std::clamp(value, double(fMinItemSize), double(std::max(fMaxItemSize, fMinItemSize)));
  if (value == fItemSize) return;
  fItemSize = value;
  fItemHalf = value / 2;
  ComputeView();
}

void TCustomTimeBandChart::SetOptions(TChartOptions value) {
  if (value == fOptions) return;
  fOptions = value;
  if (OnOptionsChange) OnOptionsChange(this);
  AlignControls();
}

void TCustomTimeBandChart::SetTimeStep(TTimeStep value) {
  if (value == fTimeStep) return;
  fTimeStep = value;
  // Ranges set by hand belong to the old step, so they are released. ComputeView(true) resets the
  // ruler as well.
  SetScaleTouched(false);
  if (OnTimeStepChange) OnTimeStepChange(this);
  ComputeView(true);
}

void TCustomTimeBandChart::SetMinItemSize(int value) { fMinItemSize = value == 0 ? 1 : value; }
// Holds only against the minimum of this moment. A later SetMinItemSize may pass it, which is why
// SetItemSize and Zoom take the larger of the two.
void TCustomTimeBandChart::SetMaxItemSize(int value) { fMaxItemSize = std::max(value, fMinItemSize); }

void TCustomTimeBandChart::SetMonochrome(bool value) {
  if (value == fMonochrome) return;
  fMonochrome = value;
  InvalidateChart();
}

void TCustomTimeBandChart::SetScrollBarVisible(bool value) {
  if (value == fScrollBarVisible) return;
  fScrollBarVisible = value;
  fScrollBar->setVisible(value);
  AlignControls();
}

// ---- Data ---------------------------------------------------------------------------------------

void TCustomTimeBandChart::GrowStorage(int count) {
  // The vector's size is the room and fItemCount the part in use. The first attempt grows one step
  // from the present size, the second goes straight to the need: from 16, a count of 17 gives 32,
  // and a count of 40 gives 48.
  if (count > int(fTimeItems.size())) fTimeItems.resize(StorageFor(int(fTimeItems.size())));
  if (count > int(fTimeItems.size())) fTimeItems.resize(StorageFor(count));
}

// Replaces all items by the slice; an empty slice leaves the chart without items but still with
// one block of storage.
void TCustomTimeBandChart::Fill(const TTimePriceArray& data, int start, int count) {
  ClampSlice(data.size(), start, count);
  fItemCount = count;
  fTimeItems.assign(StorageFor(count), TTimePrice{});
  std::copy_n(data.begin() + start, count, fTimeItems.begin());
  ComputeView(true);
}

void TCustomTimeBandChart::Feed(TDateTime value, double close) {
  if (fItemCount == 0) {
    fTimeItems.assign(16, TTimePrice{});
    fTimeItems[0] = {value, close};
    fItemCount = 1;
    ComputeView(true);
    return;
  }
  // The same time again updates the last item. The number of items stays, so new scales are enough
  // and the layout is kept.
  if (SameDateTime(value, fTimeItems[fItemCount - 1].Time)) {
    fTimeItems[fItemCount - 1] = {value, close};
    RefreshView();
    return;
  }
  GrowStorage(fItemCount + 1);
  // Times are not compared for order here, so the caller has to feed them in rising order.
  fTimeItems[fItemCount++] = {value, close};
  ComputeView(false);
}

void TCustomTimeBandChart::Feed(const TTimePriceArray& data, int start, int count) {
  if (fItemCount == 0) {
    Fill(data, start, count);
    return;
  }
  ClampSlice(data.size(), start, count);
  if (count == 0) return;
  const TDateTime first = data[start].Time;
  // Looks back from the end for the first stored item not older than the slice. With stored times
  // 1, 2, 3, 4 and a slice 3, 4, 5 it stops at index 2, overwrites two items and appends the
  // third.
  int i = fItemCount - 1;
  while (i > 0 && CompareDateTime(fTimeItems[i].Time, first) > 0) --i;
  if (CompareDateTime(fTimeItems[i].Time, first) < 0) ++i;
  bool appended = false, overwritten = false;
  // From here on items are replaced by position, without comparing further times; stored items
  // beyond the end of the slice stay.
  for (int k = 0; k < count; ++k, ++i) {
    if (i < fItemCount) {
      overwritten = true;
    } else {
      GrowStorage(fItemCount + 1);
      ++fItemCount;
      appended = true;
    }
    fTimeItems[i] = data[start + k];
  }
  // Only a changed item count needs new time points and scroll limits.
  if (appended) ComputeView(true);
  else if (overwritten) RefreshView();
}

// ---- Visible window -----------------------------------------------------------------------------

bool TCustomTimeBandChart::ScrollInUse() const { return fScrollBar->isEnabledTo(this); }

// An enabled scroll bar means that the items overflow the view, and its position is then the first
// visible index. ScrollInUse asks relative to this widget, so disabling the whole chart does not
// change the answer.
int TCustomTimeBandChart::ViewIndex() const { return ScrollInUse() ? fScrollBar->Position() : 0; }

int TCustomTimeBandChart::LastIndex() const {
  return ScrollInUse() ? fScrollBar->Position() + fViewCount - 1 : fItemCount - 1;
}

// Counts from the newest end, where 0 shows the last items. ComputeView carries this distance over
// a change of the item count.
int TCustomTimeBandChart::ScrollPos() const {
  return ScrollInUse() ? fScrollBar->Limit() - fScrollBar->Position() : 0;
}

void TCustomTimeBandChart::SetScrollPos(int value) { fScrollBar->SetPosition(fScrollBar->Limit() - value); }

// Empty slots in front of a series too short to fill the view, which push it to the right edge: 20
// slots and 15 items give 5.
int TCustomTimeBandChart::LeadSlots() const {
  return fItemCount > 0 && !ScrollInUse() ? std::max(0, fViewCount - fItemCount) : 0;
}

// The centre of the item's slot. With body left 10, item size 8 and first visible index 100, index
// 102 gives 10 + 1 + 4 + 2 * 8 = 31. An index outside the view gives an x outside the body.
int TCustomTimeBandChart::ItemX(int index) const {
  return SaturatedAdd(int64_t(BodyBounds.Left) + 1,
                      SaturatedRound(fItemHalf + (double(index) - ViewIndex() + LeadSlots()) * fItemSize));
}

// The reverse of ItemX: in that example x = 31 gives index 102. The result may be below 0 or past
// the last item, so callers have to check it.
int TCustomTimeBandChart::AlignX(int x) const {
  return SaturatedAdd(SaturatedRound((double(x) - BodyBounds.Left - 1 - fItemHalf) / fItemSize),
                      int64_t(ViewIndex()) - LeadSlots());
}

// ---- Zoom ---------------------------------------------------------------------------------------

bool TCustomTimeBandChart::CanZoom(TZoomDirection direction) const {
  return direction == zdSmaller ? fItemSize > fMinItemSize : fMaxItemSize > fItemSize;
}

void TCustomTimeBandChart::Zoom(TZoomDirection direction) {
  double v = direction == zdSmaller ? fItemSize * 0.5 : fItemSize * 2;
  // The last step may be shorter than a factor of two: from 6 with a minimum of 4, halving gives 3
  // and is lifted to 4.
  v = std::clamp(v, double(fMinItemSize), double(std::max(fMaxItemSize, fMinItemSize)));
  if (v == fItemSize) return;
  SetScaleTouched(false);
  fItemSize = v;
  fItemHalf = v / 2;
  ComputeView();
}

double TCustomTimeBandChart::GetEffectiveMinItemSize() const {
  // The slot width at which the whole series plus one slot fits the body: 500 pixels and 99 items
  // give 5. The added one also keeps the divisor from being zero when there are no items.
  return double(BodyBounds.Right - BodyBounds.Left) / (fItemCount + 1);
}

// ---- View ---------------------------------------------------------------------------------------

void TCustomTimeBandChart::EndUpdate() {
  if (--UpdateLock > 0) return;
  // Brings the counter back to zero after an EndUpdate without a matching lock.
  UpdateLock = 0;
  const uint32_t info = ChangeInfo;
  ChangeInfo = 0;
  // Bit 1 asks for a refresh, 2 for a new layout and 4 for a ruler reset with it. ComputeView ends
  // in RefreshView, so a pending layout covers a pending refresh.
  if (info & 2) ComputeView((info & 4) != 0);
  else if (info & 1) RefreshView();
}

void TCustomTimeBandChart::ComputeView(bool reset) {
  if (UpdateLock > 0) {
    ChangeInfo |= 2 | (reset ? 4 : 0);
    return;
  }
  if (reset) fRuller->Reset();
  // Taken while the scroll bar still has its old limits. A view that showed the newest items, or
  // all of them, shows the newest ones again afterwards.
  const bool atEnd = fItemCount == 0 || !ScrollInUse() || ScrollPos() == 0;
  // The order matters: LayoutRects gives the full body and grid, the bands divide the grid's
  // height, the axis columns then narrow it, and only that final width tells how many slots fit.
  LayoutRects();
  if (fBands->Count() > 0) ComputeBandHeights();
  ComputeAxisWidths();
  // The small addition keeps a slot that floating-point division would lose: 9.9999999 counts as
  // 10.
  fViewCount = SaturatedTrunc((GridBounds.Right - GridBounds.Left - 1) / fItemSize + 1e-6);
  ComputeTimePointsNow();

  // Setting the scroll bar may call ScrollBarScrolled, which must not refresh from half-set
  // limits; the single refresh follows below.
  LockScroll = true;
  const int remembered = ScrollPos();
  if (fItemCount > 0 && fViewCount < fItemCount) {
    fScrollBar->SetParams(0, fItemCount - 1, 1, fViewCount);
    fScrollBar->setEnabled(true);
    SetScrollPos(atEnd ? 0 : remembered);
  } else {
    fScrollBar->SetParams(0, 0, 0, 0);
    fScrollBar->setEnabled(false);
  }
  LockScroll = false;
  RefreshView();
}

void TCustomTimeBandChart::RefreshView() {
  if (UpdateLock > 0) {
    ChangeInfo |= 1;
    // Even under the lock the scales follow the data, so conversions between values and pixels
    // stay usable; only the painting waits.
    if (fItemCount > 0) RefreshScales();
    return;
  }
  if (!GridBounds.IsEmpty() && fItemCount > 0) RefreshScales();
  if (!ScrlBounds.IsEmpty()) fRuller->Update();
  if (!GridBounds.IsEmpty() || !ScrlBounds.IsEmpty()) InvalidateChart();
  if (!GridBounds.IsEmpty()) UpdateDynamicElements(fMousePos, !fMouseInside);
}

void TCustomTimeBandChart::InvalidateChart() {
  // Qt's update() merely schedules a paint, so repeated calls are merged; the flag stays set until
  // the picture is drawn.
  fPictureDirty = true;
  update();
}

void TCustomTimeBandChart::ComputeTimePointsNow() {
  fGridSpacing = FindTimeGridSpacing(fTimeStep, fItemSize, fCharSize.cx);
  ComputeTimePointsBy(size_t(fItemCount), fGridSpacing, [this](size_t i) { return fTimeItems[i].Time; },
                      fTimePoints);
}

// ---- Layout -------------------------------------------------------------------------------------

TRect TCustomTimeBandChart::ClientRect() const {
  // Only the size is taken: the chart's rectangles start at 0, 0 inside the frame, not at the
  // widget's corner.
  const QRect c = contentsRect();
  return Rect(0, 0, c.width(), c.height());
}

int TCustomTimeBandChart::ScrollBarHeight() const {
  return fScrollSize->Y() < 0 ? GetSystemMetrics(SM_CYHSCROLL) : fScrollSize->Y();
}

TRect TCustomTimeBandChart::AdjustedClientRect() const {
  TRect r = ClientRect();
  // In a control lower than the strip the rest becomes empty rather than negative.
  r.Bottom = std::max(r.Top, r.Bottom - (fScrollBarVisible ? ScrollBarHeight() : 32));
  return r;
}

void TCustomTimeBandChart::AlignControls() {
  const TRect c = ClientRect();
  const TRect r = AdjustedClientRect();
  // the scroll bar's strip when it shows; hidden, the same strip is the ruler's
  const TRect strip = Rect(c.Left, r.Bottom, c.Right, c.Bottom);
  ScrollRect = fScrollBarVisible ? strip : Rect(c.Left, c.Bottom, c.Right, c.Bottom);
  ScrlBounds = fScrollBarVisible ? TRect{} : strip;
  fRuller->SetBounds(ScrlBounds);
  if (fScrollBarVisible) {
    const QRect cr = contentsRect();
    // A child is placed in widget coordinates, so the frame's offset is added back here.
    fScrollBar->setGeometry(cr.x(), cr.y() + r.Bottom, c.Width(), c.Bottom - r.Bottom);
  }
  ComputeView();
}

void TCustomTimeBandChart::LayoutRects() {
  const TRect r = AdjustedClientRect();
  HeaderRect = Rect(r.Left, r.Top, r.Right, r.Top);
  if (HasOption(coCaption)) HeaderRect.Bottom = std::min(r.Top + fCharSize.cy + 2, r.Bottom);
  BodyBounds = Rect(r.Left, HeaderRect.Bottom, r.Right, r.Bottom);
  int timeH = 0;
  // One line of text for the time and a second for the date unless it is skipped: with a text
  // height of 16 that is 34 or 18 pixels.
  if (HasOption(coShowTime)) timeH = fCharSize.cy + 2 + (HasOption(coSkipDate) ? 0 : fCharSize.cy);
  TimeBounds = Rect(BodyBounds.Left, std::max(BodyBounds.Bottom - timeH, BodyBounds.Top), BodyBounds.Right,
                    BodyBounds.Bottom);
  // The added pixel is taken off again by the inset below, so with the time strip at 200 the body
  // ends at 200 and the grid at 199.
  BodyBounds.Bottom = TimeBounds.Top + 1;
  BodyBounds = Rect(BodyBounds.Left + 1, BodyBounds.Top + 1, BodyBounds.Right - 1, BodyBounds.Bottom - 1);
  GridBounds = Rect(BodyBounds.Left + 1, BodyBounds.Top + 1, BodyBounds.Right - 1, BodyBounds.Bottom - 1);
}

// Fixed bands keep their height, automatic ones share the rest by weight, and the main band takes
// what is then left over.
void TCustomTimeBandChart::ComputeBandHeights() {
  const int n = fBands->Count();
  if (GridBounds.IsEmpty()) {
    for (int i = 0; i < n; ++i) fBands->Items(i)->fBounds = TRect{};
    return;
  }
  std::vector<TChartBand*> above, below;
  int fixedAbove = 0, fixedBelow = 0, visible = 0;
  double weightSum = 0;
  bool anyAuto = false;
  for (int i = 0; i < n; ++i) {
    TChartBand* b = fBands->Items(i);
    if (!b->fVisible) {
      b->fBounds = TRect{};
      continue;
    }
    ++visible;
    switch (b->fAlign) {
    case baMain: break;
    case baAutoAbove: above.push_back(b); break;
    case baAutoBelow: below.push_back(b); break;
    case baFixedAbove:
      above.push_back(b);
      fixedAbove += b->fHeight;
      break;
    case baFixedBelow:
      below.push_back(b);
      fixedBelow += b->fHeight;
      break;
    }
    if (b->fAlign == baMain || b->fAlign == baAutoAbove || b->fAlign == baAutoBelow) {
      anyAuto = true;
      weightSum += b->fWeightK;
    }
  }
  // The height of one weight unit, after the fixed bands and two pixels per gap. Grid height 304,
  // a fixed band of 100, an automatic one of weight 1 and the main band of weight 3 give (304 -
  // 100 - 4) / 4 = 50; the main band then ends up with 304 - 101 - 51 = 152.
  const double singleH =
      anyAuto && weightSum != 0
          ? (GridBounds.Height() - fixedAbove - fixedBelow - (visible - 1) * 2) / weightSum
          : 0;
  auto isAuto = [](const TChartBand* b) { return b->fAlign == baAutoAbove || b->fAlign == baAutoBelow; };
  TRect r = GridBounds;
  for (TChartBand* b : above) {
    if (isAuto(b)) b->fHeight = SaturatedRound(singleH * b->fWeightK);
    b->fBounds = Rect(r.Left, r.Top, r.Right, r.Top + b->fHeight - 3);
    r.Top += b->fHeight + 1;
  }
  // The top is final once the upper bands are placed; the bottom is corrected after the lower ones
  // have taken their part.
  if (fMainBand && fMainBand->fVisible) fMainBand->fBounds = r;
  // Placed from the bottom edge upwards in reverse, so the bands keep their listed order from top
  // to bottom.
  for (auto it = below.rbegin(); it != below.rend(); ++it) {
    TChartBand* b = *it;
    if (isAuto(b)) b->fHeight = SaturatedRound(singleH * b->fWeightK);
    b->fBounds = Rect(r.Left, r.Bottom - b->fHeight + 3, r.Right, r.Bottom);
    r.Bottom -= b->fHeight + 1;
  }
  if (fMainBand && fMainBand->fVisible) {
    fMainBand->fHeight = r.Bottom - r.Top;
    fMainBand->fBounds.Bottom = r.Bottom;
  }
}

void TCustomTimeBandChart::ComputeAxisWidths() {
  const int n = fAxes->Count();
  // One entry per axis, by index; a hidden axis keeps an empty rectangle.
  AxesBounds.assign(n, TRect{});
  if (HasOption(coShowAxis)) {
    for (int i = 0; i < n; ++i) {
      TAxisLine* a = fAxes->Items(i);
      if (!a->Visible()) continue;
      if (a->AutoSize()) {
        int w = fCharSize.cx + 8;
        for (int k = 0; k < fBands->Count(); ++k) w = std::max(w, GetAxisWidth(fBands->Items(k), a) + 8);
        a->SetWidth(w); // AutoSize on: no change signal
      }
      const int w = a->Width();
      // Each column is cut from what the previous ones left, so the first axis on a side lies
      // outermost. The time strip shrinks along with the body to stay under the items.
      if (a->Layout() == alRight) {
        AxesBounds[i] = Rect(BodyBounds.Right - w, BodyBounds.Top, BodyBounds.Right, BodyBounds.Bottom);
        BodyBounds.Right -= w;
        TimeBounds.Right -= w;
      } else {
        AxesBounds[i] = Rect(BodyBounds.Left, BodyBounds.Top, BodyBounds.Left + w, BodyBounds.Bottom);
        BodyBounds.Left += w;
        TimeBounds.Left += w;
      }
    }
  }
  GridBounds = Rect(BodyBounds.Left + 1, BodyBounds.Top + 1, BodyBounds.Right - 1, BodyBounds.Bottom - 1);
  for (int k = 0; k < fBands->Count(); ++k) {
    TChartBand* b = fBands->Items(k);
    // ComputeBandHeights used the grid before the axis columns were taken off, so the horizontal
    // edges are set again.
    b->fBounds.Left = GridBounds.Left;
    b->fBounds.Right = GridBounds.Right;
  }
}

// ---- Scales -------------------------------------------------------------------------------------

void TCustomTimeBandChart::RefreshScales() {
  const int n = fAxes->Count();
  for (int i = 0; i < fBands->Count(); ++i) {
    TChartBand* b = fBands->Items(i);
    if (!b->fVisible) continue;
    const int old = int(b->fScales.size());
    b->fScales.resize(n);
    for (int p = old; p < n; ++p) {
      // The scale of the first axis stands alone and the others are built on a pointer to it, so
      // it has to be created first.
      if (p == 0) b->fScales[p] = std::make_unique<TScale>(this);
      else b->fScales[p] = std::make_unique<TComplementaryScale>(b->fScales[0].get());
    }
    // Must be set before RefreshRange, since Scales returns null without it.
    b->fHasScales = true;
    for (int k = 0; k < n; ++k) RefreshRange(b, fAxes->Items(k));
  }
}

void TCustomTimeBandChart::RefreshRange(TChartBand* band, TAxisLine* axis) {
  const bool isMain = band == fMainBand && !axis->HasOption(aoFreeScale);
  // A touched main scale keeps its range and is only fitted to the current band height. Axes with
  // aoFreeScale do not count as main and go on following the data.
  if (isMain && fScaleTouched) {
    if (TScale* s = band->GetScale(axis))
      s->ComputeScale(band->fBounds.Bottom - band->fBounds.Top, fCharSize.cy, axis, true);
    return;
  }
  double lo = 0, hi = 0;
  int decimals = 2;
  // Both indexes are inclusive. Without a handler the range stays 0 to 0 with two decimals.
  if (OnGetBandRange) OnGetBandRange(this, band, axis, ViewIndex(), LastIndex(), lo, hi, decimals);
  band->UpdateRange(axis, lo, hi, decimals, isMain);
}

int TCustomTimeBandChart::GetAxisWidth(TChartBand* band, TAxisLine* axis) {
  int w = 0;
  if (OnGetAxisWidth) OnGetAxisWidth(this, band, axis, w);
  return w;
}

std::string TCustomTimeBandChart::FormatValue(TChartBand* band, TAxisLine* axis, double value) {
  const TScale* s = band ? band->GetScale(axis) : nullptr;
  if (!band || !band->fHasScales) return {};
  std::string text;
  // With a handler set its text is final, even when it is left empty.
  if (OnFormatValue) {
    OnFormatValue(this, band, axis, value, text);
    return text;
  }
  return FloatToStrF(value, ffNumber, 19, s ? std::clamp(s->Decimals, 0, 15) : 0);
}

TChartBand* TCustomTimeBandChart::FindBandByY(int y) const {
  for (int i = 0; i < fBands->Count(); ++i) {
    TChartBand* b = fBands->Items(i);
    if (b->Ready() && b->fBounds.Top <= y && y <= b->fBounds.Bottom) return b;
  }
  return nullptr;
}

void TCustomTimeBandChart::SetCrossAxis(TAxisLine* axis) {
  // Null is accepted and means no cross axis.
  if (axis && fAxes->IndexOf(axis) < 0) throw Exception("CrossAxis must exist");
  fCrossAxis = axis;
}

void TCustomTimeBandChart::SetScaleTouched(bool value) {
  if (value == fScaleTouched || !fMainBand) return;
  // The scales are fixed before the flag goes up, because from then on RefreshRange no longer
  // gives them a range.
  if (value && fMainBand->fHasScales)
    for (int i = 0; i < fAxes->Count(); ++i)
      if (TScale* s = fMainBand->GetScale(fAxes->Items(i))) s->Fix();
  fScaleTouched = value;
  // With the flag just cleared this fetches the ranges of the data again; with it just set, main
  // scales are only recomputed.
  for (int i = 0; i < fAxes->Count(); ++i) RefreshRange(fMainBand, fAxes->Items(i));
  InvalidateChart();
}

void TCustomTimeBandChart::MoveY(int delta) {
  if (!fMainBand || fItemCount == 0 || !fMainBand->fHasScales) return;
  bool moved = false;
  for (int i = 0; i < fAxes->Count(); ++i) {
    TScale* s = fMainBand->GetScale(fAxes->Items(i));
    if (!s || s->Folded() || s->Scale == 0) continue;
    const double d = s->Shift * delta;
    // Fixed scales are moved through their Pre values. Otherwise the range itself is moved, and
    // SetScaleTouched below fixes it.
    if (fScaleTouched) {
      s->PreMinValue += d;
      s->PreMaxValue += d;
    } else {
      s->SetRange(s->MinValue() + d, s->MaxValue() + d);
    }
    moved = true;
  }
  if (!moved) return;
  SetScaleTouched(true);
  RefreshView();
}

void TCustomTimeBandChart::ZoomY(TZoomDirection direction) {
  if (!fMainBand || fItemCount == 0 || !fMainBand->fHasScales) return;
  for (int i = 0; i < fAxes->Count(); ++i) {
    TScale* s = fMainBand->GetScale(fAxes->Items(i));
    if (!s) continue;
    double range;
    if (direction == zdSmaller) {
      // Narrowing stops once Shift is no larger than the last shown decimal, 0.01 with two
      // decimals.
      if (!(s->Shift > Power10(-std::clamp(s->Decimals, 0, 15)))) continue;
      range = s->Range() - 2 * s->Shift;
    } else {
      if (!(s->Range() <= 1e10)) continue;
      range = s->Range() + s->Shift;
    }
    // Twice the centre, which stays in place. For a range 10 to 20 with Shift 1, narrowing gives
    // width 8 and so 11 to 19; widening gives width 11 and so 9.5 to 20.5.
    const double c = s->MaxValue() + s->MinValue();
    s->SetRange((c - range) / 2, (c + range) / 2);
    if (fScaleTouched) {
      s->PreMaxValue = s->MaxValue();
      s->PreMinValue = s->MinValue();
    }
  }
  SetScaleTouched(true);
  RefreshView();
}

// ---- Change handlers ----------------------------------------------------------------------------

void TCustomTimeBandChart::BandsChanged(TCollectionItem* item) {
  // A change reported for a single band only repaints; one without an item may alter heights and
  // needs the layout.
  if (item) InvalidateChart();
  else ComputeView();
}

void TCustomTimeBandChart::AxesChanged() {
  if (fCrossAxis && fAxes->IndexOf(fCrossAxis) < 0)
    fCrossAxis = fAxes->Count() > 0 ? fAxes->Items(0) : nullptr;
  ComputeView();
}

void TCustomTimeBandChart::ScrollSizeChanged() {
  AlignControls();
}

void TCustomTimeBandChart::ScrollBarScrolled() {
  if (!LockScroll) RefreshView();
}

void TCustomTimeBandChart::SetFont(const TFont& value) {
  fFont.Assign(value);
  // setFont sends a FontChange event at once, and the flag makes changeEvent ignore it. It is
  // lowered before UpdateCharSize, which then reads back the face, size and style the widget
  // really has.
  fSettingFont = true;
  setFont(fFont.ToQFont());
  fSettingFont = false;
  UpdateCharSize();
  ComputeView();
}

void TCustomTimeBandChart::UpdateCharSize() {
  if (!fSettingFont) {
    // a font set on the widget itself: its face and size, our colour
    const QFont q = font();
    fFont.SetName(q.family().toStdString());
    // A negative height is the character height in pixels. A font given in points has no pixel
    // size and is converted: 9 points at 96 pixels per inch give -12.
    if (q.pixelSize() > 0) fFont.SetHeight(-q.pixelSize());
    else fFont.SetHeight(-int(std::lround(q.pointSizeF() * PixelsPerInch / 72)));
    fFont.SetStyle(TFontStyles((q.bold() ? FontStyle(fsBold) : 0) | (q.italic() ? FontStyle(fsItalic) : 0)));
  }
  const QFontMetrics m(fFont.ToQFont());
  fCharSize = {m.horizontalAdvance(QStringLiteral("0")), m.height()};
  fSmallFont.Assign(fFont);
  // One point smaller than the main font, except that size 1 is not reduced further.
  if (fFont.Size() > 1) fSmallFont.SetSize(fFont.Size() - 1);
}

void TCustomTimeBandChart::UpdateFormats() {
  const TChartTimeFormats f = ChartTimeFormats(FormatSettings());
  TimeFormat = f.TimeFormat;
  DateFormat = f.DateFormat;
  DateAndTimeFormat = f.DateAndTimeFormat;
}

bool TCustomTimeBandChart::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) return HintEvent(static_cast<QHelpEvent*>(e));
  if (e->type() == QEvent::LocaleChange) {
    UpdateFormats();
    InvalidateChart();
  }
  return TCustomBorderedControl::event(e);
}

void TCustomTimeBandChart::changeEvent(QEvent* e) {
  TCustomBorderedControl::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && !isActiveWindow()) CancelMode();
  if (e->type() == QEvent::FontChange) {
    if (fSettingFont) return;
    UpdateCharSize();
    ComputeView();
  } else if (e->type() == QEvent::WindowTitleChange) {
    InvalidateChart();
  }
}

void TCustomTimeBandChart::resizeEvent(QResizeEvent* e) {
  TCustomBorderedControl::resizeEvent(e);
  AlignControls();
}

