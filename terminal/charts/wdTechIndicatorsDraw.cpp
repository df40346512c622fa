// Drawing of the sixteen indicators: bodies, and the axes and grids of the bounded oscillators.
#include <algorithm>
#include <cmath>

#include "controls/charts/BandedChart.h"
#include "controls/draw/zrDrawing.h"
#include "platform/rtl/SysUtils.h"
#include "terminal/charts/wdTechIndicators.h"

namespace {

// Clamps the visible range to what has been calculated: hi 120 with 100 entries gives 99. The cast
// comes before the subtraction, so an empty series gives -1 and not a huge unsigned number, and
// loops up to it do not run.
int LastIndex(int hi, size_t size) {
  return std::min(hi, int(size) - 1);
}

// A label centred on its value's y, in the axis rectangle narrowed by 4 on both sides.
void AxisLabel(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect, double value,
               const char* text) {
  // With a text height of 13 and y at 100 the box runs from 94 to 107. The chart pointer is used
  // unchecked, so PrepareAxis has to succeed first; it also sets the font.
  const int h = band->Chart()->CharSize().cy, y = band->ValueY(axis, value);
  TRect r = Rect(rect.Left + 4, y - h / 2, rect.Right - 4, y - h / 2 + h);
  std::string s = text;
  // Text on a left axis is aligned right and on other axes left.
  canvas.TextRect(r, s, tfSingleLine | tfNoPrefix | (axis->Layout() == alLeft ? tfRight : tfLeft));
}

// Uses whatever pen is current, so InitGridPen has to come first.
void GridLine(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect, double value) {
  const int y = band->ValueY(axis, value);
  canvas.Line(rect.Left, y, rect.Right, y);
}

void InitGridPen(TZRCustomCanvas& canvas, TChartBand* band, TPenStyle style = psSolid) {
  canvas.InitPen(band->Chart()->Colors().GridColor(), 1, style);
}

// Returns false when there is no chart or the rectangle is lower than one line of text; the caller
// must then draw no labels.
bool PrepareAxis(TZRCustomCanvas& canvas, TChartBand* band, const TRect& rect) {
  TCustomTimeBandChart* chart = band->Chart();
  if (!chart || rect.Height() < chart->CharSize().cy) return false;
  canvas.AssignFont(chart->Font());
  return true;
}

// Which of the 25/50/75-style lines show: the outer pair (and the middle with room) or the middle alone.
struct TLevels {
  bool Outer, Middle;
};
// Stochastic and Williams: dOuterMid = distance between the outer level and the middle,
// dOuterOuter = between the two outer levels.
TLevels ThreeLevels(int h, int dOuterMid, int dOuterOuter) {
  // Comparisons are strict. With a text height of 12, gaps of 15 and 30 show all three levels, 10
  // and 20 only the outer pair, and 5 and 10 the middle alone. A gap of exactly 12 counts as too
  // small.
  if (h < dOuterMid || h < dOuterOuter) return {true, h < dOuterMid};
  return {false, true};
}

// Labels (texts given) or grid lines (texts null) at the chosen levels.
struct TLevelSet {
  double Outer1, Outer2, Middle;
  const char *Text1, *Text2, *TextMiddle;
};
// The grid flag alone decides between lines and labels. The shared sets carry texts in both cases,
// and a grid call ignores them.
void DrawLevels(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect, TLevels l,
                const TLevelSet& set, bool grid) {
  auto one = [&](double v, const char* text) {
    if (grid) GridLine(canvas, band, axis, rect, v);
    else AxisLabel(canvas, band, axis, rect, v, text);
  };
  if (l.Outer) {
    one(set.Outer1, set.Text1);
    one(set.Outer2, set.Text2);
  }
  if (l.Middle) one(set.Middle, set.TextMiddle);
}

// One set serves both axis and grid, so a label and its line cannot drift apart when a level
// changes.
const TLevelSet RsiSet{30, 70, 50, "30%", "70%", "50%"};
const TLevelSet StochasticSet{75, 25, 50, "75%", "25%", "50%"};
const TLevelSet WilliamsSet{-75, -25, -50, "-75%", "-25%", "-50%"};

} // namespace

void TAverageDirection::DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect&, int lo,
                                 int hi) {
  const int first = std::max(lo, Period - 1), last = LastIndex(hi, Averages.size());
  canvas.InitPen(PositiveColor, 1);
  DrawPoly(canvas, band, axis, Positive, first, last);
  canvas.InitPen(NegativeColor, 1);
  DrawPoly(canvas, band, axis, Negative, first, last);
  // Drawn last so that the average lies on top of the two directional lines.
  canvas.InitPen(fColor, 1);
  DrawPoly(canvas, band, axis, Averages, first, last);
}

void TBollingerBands::DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect&, int lo,
                               int hi) {
  const int first = std::max(lo, Period - 1), last = LastIndex(hi, Mid.size());
  canvas.InitPenAlpha(fColor, fTransparency, 1, psSolid);
  // The fill gets half the alpha value of the outline, for example 64 for 128, so that the area
  // stays fainter than its border.
  canvas.InitBrushAlpha(fColor, uint8_t(fTransparency / 2));
  DrawRange(canvas, band, axis, Top, Btm, first, last);
  // Comes after the range so that the fill does not cover the middle line.
  DrawPoly(canvas, band, axis, Mid, first, last);
}

void TCommodityChannel::DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect&, int lo,
                                 int hi) {
  canvas.InitPen(fColor, 2);
  DrawPoly(canvas, band, axis, Channel, std::max(lo, Period - 1), LastIndex(hi, Channel.size()));
}

void TDeMarker::DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect&, int lo, int hi) {
  canvas.InitPen(fColor, 2);
  DrawPoly(canvas, band, axis, Data, std::max(lo, Period - 1), LastIndex(hi, Data.size()));
}

// Adds labels as the height allows. With text 12 high, a 0 to 1 span of 100 pixels shows 0.0, 0.3,
// 0.7 and 1.0; 30 pixels shows 0.0, 0.5 and 1.0; 20 shows just the ends; 10 shows only 0.0.
void TDeMarker::DrawAxis(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect) {
  if (!PrepareAxis(canvas, band, rect)) return;
  const int h = band->Chart()->CharSize().cy;
  auto y = [&](double v) { return band->ValueY(axis, v); };
  AxisLabel(canvas, band, axis, rect, 0, "0.0");
  if (y(0) - y(1) < h) return;
  AxisLabel(canvas, band, axis, rect, 1, "1.0");
  // On a linear scale 0 to 0.3 is the narrowest gap, equal to 0.7 to 1, so testing it covers the
  // wider one between 0.3 and 0.7 too.
  if (y(0) - y(0.3) > h) {
    AxisLabel(canvas, band, axis, rect, 0.3, "0.3");
    AxisLabel(canvas, band, axis, rect, 0.7, "0.7");
  } else if (y(0) - y(0.5) > h) {
    AxisLabel(canvas, band, axis, rect, 0.5, "0.5");
  }
}

void TDeMarker::DrawGrid(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect) {
  const int h = band->Chart()->CharSize().cy;
  InitGridPen(canvas, band);
  GridLine(canvas, band, axis, rect, 0);
  GridLine(canvas, band, axis, rect, 1);
  // The same test as in DrawAxis, so the 0.3 and 0.7 lines appear exactly when their labels have
  // room. Otherwise 0.5 gets a line even where its label is left out.
  if (h < band->ValueY(axis, 0) - band->ValueY(axis, 0.3)) {
    GridLine(canvas, band, axis, rect, 0.3);
    GridLine(canvas, band, axis, rect, 0.7);
  } else {
    GridLine(canvas, band, axis, rect, 0.5);
  }
}

// Also serves TMovingAverage, which has no DrawBody of its own. With the default Period of 21 the
// line starts at index 20.
void TBaseMovingAverage::DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect&, int lo,
                                  int hi) {
  canvas.InitPenAlpha(fColor, fTransparency, 1, psSolid);
  DrawPoly(canvas, band, axis, Data, std::max(lo, Period - 1), LastIndex(hi, Data.size()));
}

void TEnvelope::DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect&, int lo, int hi) {
  const int first = std::max(lo, Period - 1), last = LastIndex(hi, Top.size());
  canvas.InitPenAlpha(fColor, fTransparency, 1, psSolid);
  DrawPoly(canvas, band, axis, Top, first, last);
  DrawPoly(canvas, band, axis, Btm, first, last);
}

void TMACD::DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect&, int lo, int hi) {
  TCustomTimeBandChart* chart = band->Chart();
  // This bound is used for MACDs below as well, so both series must be equally long.
  const int first = std::max(lo, FirstDiff), last = LastIndex(hi, Diffs.size());
  canvas.InitPen(fColor, 1, psDash);
  DrawPoly(canvas, band, axis, Diffs, first, last);
  const int y0 = band->ValueY(axis, 0);
  // Vertical stems from the zero line to each difference, up for positive and down for negative
  // values. The dashed pen set above is still in force.
  for (int i = first; i <= last; ++i) {
    const int x = chart->ItemX(i);
    canvas.Line(x, y0, x, band->ValueY(axis, Diffs[i]));
  }
  canvas.InitPen(fColor, 2, psSolid);
  // The averaged line starts later than the differences, by default at index 33 instead of 25,
  // because it needs a full window of them.
  DrawPoly(canvas, band, axis, MACDs, std::max(lo, FirstMACD), last);
}

void TMACD::DrawGrid(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect) {
  InitGridPen(canvas, band);
  GridLine(canvas, band, axis, rect, 0);
}

void TPriceOscillator::DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect&, int lo,
                                int hi) {
  canvas.InitPenAlpha(fColor, fTransparency, 2, psSolid);
  // Begins where both averages are full; the inherited FirstDiff already accounts for the longer
  // period.
  DrawPoly(canvas, band, axis, Ratio, std::max(lo, FirstDiff), LastIndex(hi, Ratio.size()));
}

void TMomentum::DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect&, int lo, int hi) {
  canvas.InitPen(fColor, 2);
  DrawPoly(canvas, band, axis, Data, std::max(lo, Period - 1), LastIndex(hi, Data.size()));
}

void TMomentum::DrawGrid(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect) {
  InitGridPen(canvas, band);
  // Zero separates rising from falling momentum.
  GridLine(canvas, band, axis, rect, 0);
}

void TParabolicSAR::DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect&, int lo, int hi) {
  TCustomTimeBandChart* chart = band->Chart();
  canvas.InitPenAlpha(fColor, fTransparency, 1, psSolid);
  canvas.InitBrushAlpha(fColor, fTransparency);
  const int last = LastIndex(hi, Data.size());
  // Separate dots rather than a line, since the stop jumps to the other side of the price when the
  // trend turns. There is no warm-up index to raise the start, so a negative lo is cut off here.
  for (int i = std::max(lo, 0); i <= last; ++i) canvas.Circle(chart->ItemX(i), band->ValueY(axis, Data[i]), 2);
}

void TRateOfChange::DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect&, int lo,
                             int hi) {
  canvas.InitPen(fColor, 2);
  DrawPoly(canvas, band, axis, Data, std::max(lo, Period - 1), LastIndex(hi, Data.size()));
}

void TRelativeStrengthIndex::DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect&,
                                      int lo, int hi) {
  canvas.InitPen(fColor, 2);
  DrawPoly(canvas, band, axis, Data, std::max(lo, Period - 1), LastIndex(hi, Data.size()));
}

namespace {
// RSI: the 30/70 pair when it has room, 50 too unless it would crowd them; else 50 alone.
TLevels RsiLevels(TChartBand* band, TAxisLine* axis) {
  const int h = band->Chart()->CharSize().cy;
  auto y = [&](double v) { return band->ValueY(axis, v); };
  // With text 12 high, gaps of 40 and 20 pixels show 30, 50 and 70; 16 and 8 show only the pair;
  // 10 and 5 show 50 alone. Unlike ThreeLevels, a gap exactly equal to the text height is enough.
  if (y(30) - y(70) >= h) return {true, !(y(30) - y(50) < h)};
  return {false, true};
}
} // namespace

void TRelativeStrengthIndex::DrawAxis(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect) {
  if (PrepareAxis(canvas, band, rect)) DrawLevels(canvas, band, axis, rect, RsiLevels(band, axis), RsiSet, false);
}

// Asks RsiLevels just as DrawAxis does, so lines and labels choose the same levels. No text is
// drawn, so PrepareAxis is not needed.
void TRelativeStrengthIndex::DrawGrid(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect) {
  InitGridPen(canvas, band);
  DrawLevels(canvas, band, axis, rect, RsiLevels(band, axis), RsiSet, true);
}

void TStandardDeviation::DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect&, int lo,
                                  int hi) {
  canvas.InitPen(fColor, 2);
  DrawPoly(canvas, band, axis, Data, std::max(lo, Period - 1), LastIndex(hi, Data.size()));
}

void TStochasticOscillator::DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect&, int lo,
                                     int hi) {
  // Both lines start at FirstAvrg, by default 15, although the differences already exist from 13;
  // that way they begin at the same candle. The size of Diffs bounds Avrgs too.
  const int first = std::max(lo, FirstAvrg), last = LastIndex(hi, Diffs.size());
  canvas.InitPen(fColor, 2);
  DrawPoly(canvas, band, axis, Diffs, first, last);
  canvas.InitPen(MoaColor, 2, psDash);
  DrawPoly(canvas, band, axis, Avrgs, first, last);
}

namespace {
// Screen y grows downwards, so the higher value is subtracted from the lower one to get a positive
// distance. For that, outer must be the upper level, 75 here, and other the lower, 25.
TLevels StochasticLevels(TChartBand* band, TAxisLine* axis, double outer, double middle, double other) {
  const int h = band->Chart()->CharSize().cy;
  return ThreeLevels(h, band->ValueY(axis, middle) - band->ValueY(axis, outer),
                     band->ValueY(axis, other) - band->ValueY(axis, outer));
}
} // namespace

void TStochasticOscillator::DrawAxis(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect) {
  if (PrepareAxis(canvas, band, rect)) DrawLevels(canvas, band, axis, rect, StochasticLevels(band, axis, 75, 50, 25), StochasticSet, false);
}

void TStochasticOscillator::DrawGrid(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect) {
  InitGridPen(canvas, band);
  DrawLevels(canvas, band, axis, rect, StochasticLevels(band, axis, 75, 50, 25), StochasticSet, true);
}

void TWilliamsPercentRange::DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect&, int lo,
                                     int hi) {
  canvas.InitPen(fColor, 2);
  DrawPoly(canvas, band, axis, Data, std::max(lo, Period - 1), LastIndex(hi, Data.size()));
}

namespace {
TLevels WilliamsLevels(TChartBand* band, TAxisLine* axis) {
  const int h = band->Chart()->CharSize().cy;
  // Here the distances are measured from the lower outer level, -75, so it comes first in both
  // differences to keep them positive.
  return ThreeLevels(h, band->ValueY(axis, -75) - band->ValueY(axis, -50),
                     band->ValueY(axis, -75) - band->ValueY(axis, -25));
}
} // namespace

void TWilliamsPercentRange::DrawAxis(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect) {
  if (PrepareAxis(canvas, band, rect)) DrawLevels(canvas, band, axis, rect, WilliamsLevels(band, axis), WilliamsSet, false);
}

void TWilliamsPercentRange::DrawGrid(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect) {
  InitGridPen(canvas, band, psDash);
  DrawLevels(canvas, band, axis, rect, WilliamsLevels(band, axis), WilliamsSet, true);
}

void TSpectre::DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect&, int lo, int hi) {
  TCustomTimeBandChart* chart = band->Chart();
  // Length of one candle's row, 256 for the default Period of 9. It must match the Period used
  // when Data was filled.
  const int half = (1 << Period) / 2;
  // Data holds half values per candle, so the division gives the number of complete rows. The
  // 64-bit type keeps a large size from overflowing before the minimum is taken.
  hi = std::min<int64_t>(hi, int64_t(Data.size() / size_t(half)) - 1);
  // The EMax test also keeps the division in the colour formula from dividing by zero.
  if (lo >= hi || EMax == 0) return;
  const int w = SaturatedRound(chart->ItemHalf());
  const int hgt = band->ValueY(axis, 0) - band->ValueY(axis, half - 1);
  int mask = 0;
  bool rects = false;
  int rowHeight = 0;
  // For 256 rows: from 768 pixels on, each row is a filled bar at least 3 pixels high; below that,
  // rows are single lines. Under 128 pixels every second row is drawn, and under 64 every fourth,
  // since more would land on the same pixels.
  if (hgt > half) {
    rects = hgt >= 3 * half;
    rowHeight = hgt / half;
  } else if (hgt < half / 4) {
    mask = 3;
  } else if (hgt < half / 2) {
    mask = 1;
  }
  for (int i = std::max(lo, 0); i <= hi; ++i) {
    const int x = chart->ItemX(i);
    const double* row = Data.data() + size_t(i) * half;
    for (int k = 0; k < half; ++k) {
      // A mask of 3 lets only multiples of 4 through, a mask of 1 only even rows, and 0 keeps them
      // all.
      if (k & mask) continue;
      // Read backwards, so the last and highest frequency sits at axis value 0 and the lowest at
      // the top.
      const double v = row[half - 1 - k];
      // A logarithm keeps weak magnitudes visible beside strong ones. A value equal to EMin gives
      // log2(1) = 0; with EMin 0, a value equal to EMax gives log2(2) * 8000 = 8000.
      const int64_t c = std::llrint(std::log2((v - EMin) / EMax + 1) * 8000); // half to even
      const TColor color = SpectrumColor(c);
      // Colours 0 and 1 mean nothing to show, so the background stays as it is.
      if (color <= 1) continue;
      const int y = band->ValueY(axis, k);
      if (rects) {
        canvas.InitBrush(color);
        canvas.FillRect(Rect(x - w, y, x + w, y + rowHeight));
      } else {
        canvas.InitPen(color, 1);
        canvas.Line(x - w, y, x + w, y);
      }
    }
  }
}
