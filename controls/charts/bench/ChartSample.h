/*
 * A repeatable random walk of candles is generated and shown through the chart's event handlers.
 * The chart itself receives just times and closes; the handlers look up the full candles in the
 * shared Candles list by item index. That list therefore has to stay in step with the chart's
 * items, and a new candle must be stored before the chart is fed with it.
 */
#pragma once
// The sample chart of the benchmark and the demo: 10,000 generated candles in three bands (candles
// drawn by the owner, volume bars, one polyline), two axes, a striped grid, the time axis and the ruler.
#include <algorithm>
#include <chrono>
#include <vector>

#include "controls/charts/BandedChart.h"
#include "controls/draw/zrDrawing.h"
#include "platform/vcl/OffscreenHarness.h"

namespace chart_sample {

constexpr int kWidth = 1920, kHeight = 1080, kCandles = 10000;

struct TCandle {
  double Open, High, Low, Close, Volume;
};

// Generate appends without clearing, so a second call would put the list out of step with the
// refilled chart.
inline std::vector<TCandle> Candles;
inline int DrawCalls = 0;

inline double Seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

inline void Generate(TTimeBandChart& chart) {
  // The fixed seed gives the same candles in each run, so timings and pictures can be compared.
  uint32_t seed = 42;
  auto rnd = [&] {
    seed = seed * 1103515245u + 12345u;
    return double((seed >> 8) % 10000) / 10000.0;
  };
  double price = 100;
  TTimePriceArray items;
  for (int i = 0; i < kCandles; ++i) {
    const double open = price, close = std::max(1.0, price + (rnd() - 0.5) * 2);
    // A braced list is evaluated left to right, so the random numbers go to high, low and volume
    // in a fixed order.
    Candles.push_back({open, std::max(open, close) + rnd(), std::min(open, close) - rnd(), close, 1000 + rnd() * 5000});
    // Five minutes per item as a fraction of a day: item 288 comes exactly one day after item 0.
    items.push_back({EncodeDateTime(2020, 1, 1, 10, 0, 0, 0) + i / 1440.0 * 5, close});
    price = close;
  }
  chart.Fill(items);
}

inline void Setup(TTimeBandChart& chart) {
  chart.ScrollSize().SetY(16);
  chart.resize(kWidth, kHeight);
  chart.SetScrollBarVisible(false);
  TFont f;
  PinFont(f);
  f.SetColor(clWhite);
  chart.SetFont(f);
  chart.Axes().Add()->SetLayout(alLeft);
  // A new chart already has one axis and one band, so these calls make two axes and three bands.
  chart.Bands().Add();
  chart.Bands().Add();
  chart.OnGetAxisWidth = [](TCustomTimeBandChart*, TChartBand*, TAxisLine*, int& w) { w = 60; };
  chart.OnGetBandRange = [](TCustomTimeBandChart* c, TChartBand* band, TAxisLine*, int lo, int hi, double& mn,
                            double& mx, int& dec) {
    // The inverted start lets the first candle set both ends. Volume starts from 0 so that its
    // bars stand on a true base line.
    mn = 1e300, mx = -1e300;
    const int k = band->Index();
    for (int i = std::max(lo, 0); i <= hi && i < int(Candles.size()); ++i) {
      const TCandle& x = Candles[i];
      if (k == 1) mn = 0, mx = std::max(mx, x.Volume);
      else mn = std::min(mn, x.Low), mx = std::max(mx, x.High);
    }
    dec = 2;
    (void)c;
  };
  chart.OnDrawBandBody = [](TCustomTimeBandChart* c, TChartBand* band, TZRCustomCanvas& cv, const TRect&) {
    ++DrawCalls;
    TAxisLine* axis = c->Axes().Items(0);
    // An ItemHalf of 4 gives 3, a body 7 pixels wide in an 8-pixel slot, which leaves a gap to the
    // neighbour; narrow items fall back to a single column.
    const int half = std::max(int(c->ItemHalf()) - 1, 0);
    const int k = band->Index();
    std::vector<TPoint> line;
    for (int i = c->ViewIndex(); i <= c->LastIndex(); ++i) {
      const TCandle& x = Candles[i];
      const int cx = c->ItemX(i);
      if (k == 0) {
        cv.InitPen(c->Colors().LineColor());
        cv.Line(cx, band->ValueY(axis, x.High), cx, band->ValueY(axis, x.Low));
        cv.InitBrush(x.Close >= x.Open ? c->Colors().GetColor(ccBullCandle) : c->Colors().GetColor(ccBearCandle));
        const int y1 = band->ValueY(axis, std::max(x.Open, x.Close)), y2 = band->ValueY(axis, std::min(x.Open, x.Close));
        // The added row keeps a candle visible when open and close are equal.
        cv.Rectangle(Rect(cx - half, y1, cx + half + 1, y2 + 1));
      } else if (k == 1) {
        cv.InitBrush(c->Colors().GetColor(ccBullVolume));
        cv.FillRect(Rect(cx - half, band->ValueY(axis, x.Volume), cx + half + 1, band->Bounds().Bottom));
      } else {
        line.push_back({cx, band->ValueY(axis, x.Close)});
      }
    }
    if (!line.empty()) {
      cv.InitPen(c->Colors().LineColor());
      cv.Polyline(line.data(), int(line.size()) - 1);
    }
  };
}

} // namespace chart_sample
