/*
 * Chooses the candle colours and draws the visible items in one of three styles. DrawHLOCBody
 * walks the items once, converting prices to pixels through the band's axis: bars and candles are
 * drawn at once, while the line style only collects points and draws them after the loop.
 */
#include "terminal/charts/wdBaseHLOCChartFrame.Paint.h"

#include <algorithm>
#include <vector>

#include "controls/charts/ChartColors.h"
#include "controls/charts/ChartScales.h"
#include "controls/draw/zrDrawing.h"
#include "terminal/foundation/wdUtils.h"

TCandlePaintColors CandleColors(TCustomTimeBandChart& chart, TColor lineEntry, TColor riseEntry,
                                TColor fallEntry) {
  TCandlePaintColors c;
  if (chart.Monochrome()) return c;
  const TChartColors& cc = chart.Colors();
  c.Line = lineEntry != clNone ? lineEntry : cc.LineColor();
  c.Rise = riseEntry != clNone ? riseEntry : cc.GetColor(ccBullCandle);
  c.Fall = fallEntry != clNone ? fallEntry : cc.GetColor(ccBearCandle);
  return c;
}

int CandleBodyWidth(double itemSize) {
  // An item size of 9 gives 6, and 4 gives 3.
  return SaturatedRound(2 * itemSize / 3);
}

void DrawHLOCBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const THLOCArray& data,
                  THLOCChartStyle style, const TCandlePaintColors& colors, int lo, int hi) {
  TCustomTimeBandChart* chart = band ? band->Chart() : nullptr;
  if (!chart) return;
  const double size = chart->ItemSize();
  const int w = CandleBodyWidth(size), h = w / 2;
  // Both ends are clamped, so a view reaching past the data reads no candle outside it.
  hi = std::min(hi, int(data.size()) - 1);
  std::vector<TPoint> line;
  for (int i = std::max(lo, 0); i <= hi; ++i) {
    const THLOC& c = data[size_t(i)];
    const int x = chart->ItemX(i);
    // A gap adds no point either, so in line style its neighbours are joined straight across it.
    if (c.Kind == htGap) continue;
    if (style == csLines) {
      line.push_back(TPoint{x, band->ValueY(axis, c.Close)});
      continue;
    }
    if (c.Kind == htSingle) {
      const int y = band->ValueY(axis, c.Close);
      canvas.InitPen(colors.Line, 1);
      canvas.Line(SaturatedRound(x - size / 3), y, SaturatedRound(x + size / 3), y);
      continue;
    }
    // A close equal to the open takes the falling colour.
    const bool rise = c.Close > c.Open;
    const TColor color = rise ? colors.Rise : colors.Fall;
    const int yHigh = band->ValueY(axis, c.High), yLow = band->ValueY(axis, c.Low);
    const int yOpen = band->ValueY(axis, c.Open), yClose = band->ValueY(axis, c.Close);
    if (style == csBars) {
      canvas.InitPenAlpha(color, colors.Opacity, w < 4 ? 1 : 2, psSolid);
      canvas.Line(x, yHigh, x, yLow);
      if (w > 2) {
        // The right end is x − h + w, not x + h, so an odd width is kept: w = 5 gives h = 2 and
        // runs from x − 2 to x + 3.
        canvas.Line(x - h, yOpen, x, yOpen);
        canvas.Line(x, yClose, x - h + w, yClose);
      }
      continue;
    }
    canvas.InitPenAlpha(color, colors.Opacity, w < 6 ? 1 : 2, psSolid);
    if (w < 3) {
      canvas.Line(x, yHigh, x, yLow);
      continue;
    }
    const int top = rise ? yClose : yOpen;
    int bottom = rise ? yOpen : yClose;
    // An open and close on the same pixel would leave a rectangle without height.
    if (bottom == top) ++bottom;
    // The wicks stop at the body's edges; drawn through, they could show under its alpha fill.
    canvas.Line(x, top, x, yHigh);
    canvas.Line(x, bottom, x, yLow);
    canvas.InitBrushAlpha(color, colors.Opacity);
    canvas.InitPenAlpha(Darker(color, 0.7), colors.Opacity, w < 6 ? 1 : 2, psSolid);
    canvas.Rectangle(Rect(x - h, top, x - h + w, bottom));
  }
  if (style == csLines && !line.empty()) {
    canvas.InitPen(colors.Line, 2);
    canvas.Polyline(line.data(), int(line.size()) - 1);
  }
}
