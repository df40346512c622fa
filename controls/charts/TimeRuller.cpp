/*
 * Draws a strip that shows the whole item series as a price outline with time labels, and turns
 * drags on it into scrolling and zooming of the chart. Update derives the pixels per item and the
 * handle positions from the chart's current view; drawing, hit testing and the outline all use
 * them, so it has to run first after the view, the item count or the bounds change. DragInit picks
 * the kind of drag and records the handles, and DragMove works from that record.
 */
#include "controls/charts/TimeRuller.h"

#include <algorithm>
#include <cmath>

#include "controls/charts/BandedChart.h"
#include "controls/controls/ScrollBar.h"
#include "controls/draw/zrDrawing.h"

TColor Shade(TColor c, double k) {
  // System colours such as the caption gradients have to be resolved to RGB before their channels
  // can be scaled.
  const TColor x = ColorToRGB(c);
  auto s = [&](int shift) { return uint8_t(std::min(255, SaturatedRound(((x >> shift) & 0xFF) * k))); };
  return RGB(s(0), s(8), s(16));
}

void TTimeRuller::Update() {
  const TCustomTimeBandChart& c = *fOwner;
  const int w = fBounds.Right - fBounds.Left;
  fKX = c.ItemCount() > 0 ? double(w) / c.ItemCount() : 1;
  fLeftHandle = fBounds.Left + SaturatedRound(c.ViewIndex() * fKX);
  // The +1 puts the handle at the far edge of the last visible item. With 1000 items on 500 pixels
  // fKX is 0.5, so a view of items 600 to 799 has its handles at 300 and 400.
  fRightHandle = fBounds.Left + SaturatedRound((c.LastIndex() + 1) * fKX);
  fLeftHandleRect = Rect(fLeftHandle - 3, fBounds.Top + 2, fLeftHandle + 4, fBounds.Bottom - 3);
  fRightHandleRect = Rect(fRightHandle - 3, fBounds.Top + 2, fRightHandle + 4, fBounds.Bottom - 3);
}

TDragKind TTimeRuller::DragInit(TPoint point) {
  TCustomTimeBandChart& c = *fOwner;
  const int x = point.X;
  fStartingLeftHandle = fLeftHandle;
  fStartingRightHandle = fRightHandle;
  // A press outside the handles scrolls at once and starts no drag.
  if (x < fLeftHandleRect.Left || x > fRightHandleRect.Right) {
    const int w = fBounds.Right - fBounds.Left;
    if (w > 0) c.SetScrollPos(SaturatedRound(double(c.ItemCount()) * (w - x) / w) - c.ViewCount());
    return dNone;
  }
  // The left handle is tested first, so it wins where the two overlap.
  if (x < fLeftHandleRect.Right) return dRullerLeftBound;
  if (x < fRightHandleRect.Left) return dRullerBody;
  return dRullerRightBound;
}

void TTimeRuller::DragMove(TDragKind kind, int dx) {
  if (dx == 0) return;
  TCustomTimeBandChart& c = *fOwner;
  const int gw = c.GridBounds.Right - c.GridBounds.Left - 1;
  if (gw <= 0) return;
  const double n = c.ItemCount();
  const int w = fBounds.Right - fBounds.Left, l0 = fBounds.Left;
  if (w <= 0) return;
  // Limits on the visible item count, from the largest and smallest item size: a width of 600 with
  // sizes 2 to 40 allows 15 to 300 items. The 1e-6 keeps rounding errors from shifting an exact
  // quotient to the next integer.
  const int fewest = int(std::ceil(double(gw) / c.MaxItemSize() - 1e-6));
  const int most = int(std::floor(double(gw) / std::max(c.MinItemSize(), 1) + 1e-6));
  switch (kind) {
  case dRullerLeftBound: {
    // The right edge stays fixed, and positions are taken from the start of the drag, so dx is the
    // whole distance moved since then. With Left 0, 1000 items on 500 pixels and handles at 300
    // and 400, a dx of -50 gives r 800 and l 500, within the limits above.
    const int r = SaturatedRound((fStartingRightHandle - l0) * n / w);
    const int h = std::max(l0, std::min(fStartingRightHandle - 10, dx + fStartingLeftHandle - l0));
    const int l = std::min(r - fewest, std::max(r - most, SaturatedRound(h * n / w)));
    if (r - l <= 0) return; // no items between the handles
    c.SetItemSize(double(gw) / (r - l));
    c.ScrollBar()->SetPosition(l);
    break;
  }
  // Dragging right lowers the scroll position: 50 pixels at two items per pixel take off 100.
  case dRullerBody: c.SetScrollPos(c.fDragFrom - SaturatedRound(dx * n / w)); break;
  case dRullerRightBound: {
    const int l = SaturatedRound((fStartingLeftHandle - l0) * n / w);
    const int h = std::min(fBounds.Right, std::max(fStartingLeftHandle + 10, dx + fStartingRightHandle - l0));
    const int r = std::min(l + most, std::max(l + fewest, SaturatedRound(h * n / w)));
    if (r - l <= 0) return;
    // Read before the item size changes and put back afterwards, so the view keeps its first item
    // while the right edge moves.
    const int p = c.ScrollBar()->Position();
    c.SetItemSize(double(gw) / (r - l));
    c.ScrollBar()->SetPosition(p);
    break;
  }
  default: break;
  }
}

void TTimeRuller::Rebuild(const TRect& rect) {
  ++fRebuilds;
  const TCustomTimeBandChart& c = *fOwner;
  const int count = c.ItemCount();
  const int x0 = rect.Left, y0 = rect.Bottom - 31, width = rect.Width();
  fPricePoints.clear();
  fTimeSections.clear();
  if (count == 0) return;

  double lo = c.Item(0).Price, hi = lo;
  for (int i = 1; i < count; ++i) {
    const double p = c.Item(i).Price;
    if (p > 0) {
      if (p < lo) lo = p;
      else if (p > hi) hi = p;
    }
  }
  // Scales the prices to a height of 30 pixels: from 100 to 160, k is 0.5 and a price of 130 lies
  // 15 below the top. Equal prices would divide by zero, so they get 1.
  const double k = hi == lo ? 1 : 30 / (hi - lo);
  auto add = [&](int x, double price) {
    // A zero price repeats the previous point, so the outline does not drop there.
    if (price == 0 && !fPricePoints.empty()) fPricePoints.push_back(fPricePoints.back());
    else fPricePoints.push_back({x, y0 + SaturatedRound((hi - price) * k)});
  };
  // With fewer pixels than items, one item is sampled per pixel; otherwise each item gets a point.
  if (width < count) {
    fPricePoints.reserve(width + 3);
    for (int i = 0; i < width; ++i)
      add(x0 + i, c.Item(std::clamp(SaturatedRound(i / fKX), 0, count - 1)).Price);
  } else {
    fPricePoints.reserve(count + 3);
    for (int i = 0; i < count; ++i) add(x0 + SaturatedRound(i * fKX), c.Item(i).Price);
  }
  const int lastY = fPricePoints.back().Y;
  // Extends the last price to the right edge and closes the shape along the bottom.
  fPricePoints.push_back({rect.Right, lastY});
  fPricePoints.push_back({rect.Right, rect.Bottom});
  fPricePoints.push_back({rect.Left, rect.Bottom});

  const double span = c.Item(count - 1).Time - c.Item(0).Time;
  const TTimeStep step = c.TimeStep();
  uint8_t bit = tpYear;
  std::string format = "yyyy";
  // Spans from 700 up keep the yearly marks set above, whatever the time step.
  if (span >= 700) {
  } else if (step <= tsM30) {
    if (span > 300) bit = tpMonth, format = "mmm yy";
    else if (span > 30.5) bit = tpMonth, format = "mmmm yy";
    else if (span > 7) bit = tpDay, format = c.DateFormat;
    else bit = tpDay, format = "dddd " + c.DateFormat;
  } else if (step == tsH01 || step == tsH04) {
    bit = tpMonth;
    format = span > 300 ? "mmm yy" : "mmmm yy";
  }
  const TFormatSettings& fs = FormatSettingsLng();
  // The first section is added without looking at the marks, so the strip starts with a label.
  fTimeSections.push_back({x0, FormatDateTime(format, c.Item(0).Time, fs)});
  const auto& marks = c.TimePoints();
  for (int i = 1; i < count && i < int(marks.size()); ++i)
    if (marks[i] & bit) fTimeSections.push_back({x0 + SaturatedRound(i * fKX), FormatDateTime(format, c.Item(i).Time, fs)});
}

void TTimeRuller::DrawRuller(TZRCustomCanvas& canvas, const TRect& rect) {
  const TCustomTimeBandChart& c = *fOwner;
  // The points hold absolute coordinates, so a moved top edge also calls for a rebuild.
  if (c.ItemCount() != fPrevItemCount || rect.Width() != fPrevWidth || fBounds.Top != fPrevBoundsTop) {
    fPrevItemCount = c.ItemCount();
    fPrevWidth = rect.Width();
    fPrevBoundsTop = fBounds.Top;
    Rebuild(rect);
  }
  const TColor back = const_cast<TCustomTimeBandChart&>(c).Colors().BackColor();
  const TColor frame = const_cast<TCustomTimeBandChart&>(c).Colors().FrameColor();
  canvas.InitBrush(Blend(Shade(clGradientInactiveCaption, 0.8), back));
  canvas.FillRect(rect);
  canvas.InitBrush(back);
  canvas.FillRect(Rect(fLeftHandle, rect.Top, fRightHandle, rect.Bottom - 1));

  canvas.InitPen(frame);
  canvas.InitBrush(Blend(Shade(clGradientActiveCaption, 0.6), back));
  if (fPricePoints.size() > 1) canvas.Polygon(fPricePoints.data(), int(fPricePoints.size()) - 1);

  canvas.DropBrush();
  TFont f;
  f.Assign(c.Font());
  f.SetSize(std::max(c.Font().Size() - 1, 1));
  f.SetColor(Shade(c.Font().Color(), 0.8));
  canvas.AssignFont(f);
  int h = rect.Left;
  for (size_t i = 0; i < fTimeSections.size(); ++i) {
    const TTimeSection& s = fTimeSections[i];
    canvas.Line(s.x, rect.Top + 1, s.x, rect.Bottom);
    const TSize e = canvas.TextExtent(s.lbl);
    const int next = i + 1 < fTimeSections.size() ? fTimeSections[i + 1].x : rect.Right;
    // h is where the previous label ended. A section starting before it is labelled only if the
    // text fits ahead of the next one: with h 120 and a text 40 wide, 162 has to be less than
    // next. The divider line is drawn either way.
    if (s.x >= h || h + e.cx + 2 < next) {
      h = std::max(s.x, h);
      canvas.TextOut(h + 2, rect.Bottom - e.cy, s.lbl);
      h += e.cx + 2;
    }
  }

  canvas.InitPen(frame);
  const TPoint outline[] = {{rect.Left, rect.Top},           {fLeftHandle, rect.Top},
                            {fLeftHandle, rect.Bottom - 1},  {fRightHandle, rect.Bottom - 1},
                            {fRightHandle, rect.Top},        {rect.Right, rect.Top}};
  canvas.Polyline(outline, 5);
}

void TTimeRuller::DrawHandles(TDragKind kind, TZRCustomCanvas& canvas) {
  if (fBounds.IsEmpty()) return;
  TCustomTimeBandChart& c = *fOwner;
  const TColor frame = c.Colors().FrameColor(), back = c.Colors().BackColor();
  canvas.InitPen(frame);
  auto handle = [&](int x, bool pressed) {
    const TRect r = Rect(x - 3, fBounds.Top + 4, x + 4, fBounds.Bottom - 12);
    canvas.InitBrush(pressed ? frame : back);
    canvas.RoundRect(r, 2, 2);
    // A pressed handle is filled with the pen's own colour, on which the grip lines would not
    // show.
    if (!pressed) {
      canvas.Line(x - 1, r.Top + 3, x - 1, r.Bottom - 3);
      canvas.Line(x + 1, r.Top + 3, x + 1, r.Bottom - 3);
    }
  };
  handle(fLeftHandle, kind == dRullerLeftBound);
  handle(fRightHandle, kind == dRullerRightBound);
}
