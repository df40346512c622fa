// The chart at 1920x1080 with 10,000 generated candles in three bands (candles, volume bars, one
// polyline), two axes, a striped grid, the time axis and the ruler, through the GDI and the default back
// ends at ItemSize 2 and 8. A full repaint is set beside the same shapes and texts drawn straight with
// QPainter on a QImage in the same run ("ratio"); then a price tick, an appended candle and cross-hair
// moves (their time beside a full repaint, and the owner's draw calls during them, which must be 0).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "controls/charts/bench/ChartSample.h"

namespace {

using namespace chart_sample;
volatile int benchmark_sink = 0;

// The same primitives straight on QPainter: candles, bars, one polyline, grid lines and label texts.
double Reference(TTimeBandChart& chart, int rounds) {
  QImage img(kWidth, kHeight, QImage::Format_RGB32);
  std::vector<QString> labels;
  for (int i = 0; i < 120; ++i) labels.push_back(QString::number(100 + i * 0.25, 'f', 2));
  TAxisLine* axis = chart.Axes().Items(0);
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    QPainter p(&img);
    p.fillRect(img.rect(), Qt::black);
    p.setFont(chart.Font().ToQFont());
    const int half = std::max(int(chart.ItemHalf()) - 1, 0);
    QPolygon poly;
    for (int i = chart.ViewIndex(); i <= chart.LastIndex(); ++i) {
      const TCandle& x = Candles[i];
      const int cx = chart.ItemX(i);
      TChartBand* b0 = chart.Bands().Items(0);
      p.setPen(QColor(192, 192, 192));
      p.drawLine(cx, b0->ValueY(axis, x.High), cx, b0->ValueY(axis, x.Low));
      const int y1 = b0->ValueY(axis, std::max(x.Open, x.Close)), y2 = b0->ValueY(axis, std::min(x.Open, x.Close));
      p.setBrush(x.Close >= x.Open ? QColor(168, 216, 48) : QColor(240, 48, 48));
      p.drawRect(cx - half, y1, 2 * half, y2 - y1);
      TChartBand* b1 = chart.Bands().Items(1);
      p.fillRect(QRect(QPoint(cx - half, b1->ValueY(axis, x.Volume)), QPoint(cx + half, b1->Bounds().Bottom)),
                 QColor(64, 200, 255));
      poly << QPoint(cx, chart.Bands().Items(2)->ValueY(axis, x.Close));
    }
    p.drawPolyline(poly);
    p.setPen(QColor(96, 96, 96));
    for (int i = 0; i < 120; ++i) {
      p.drawLine(0, i * 9, kWidth, i * 9);
      p.drawText(kWidth - 60, i * 9, labels[i]);
    }
  }
  return Seconds(t0) / rounds;
}

double FullRepaint(TTimeBandChart& chart, int rounds) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    chart.InvalidateChart(); // a full repaint, not a copy of the last picture
    benchmark_sink = chart.grab().width(); // paints through paintEvent into a pixmap
  }
  return Seconds(t0) / rounds;
}

// Moves the cross-hair to the next item, again and again: each move paints only what changed.
double CrossMoves(TTimeBandChart& chart, int moves, int& draws) {
  chart.SetOptions(chart.Options() | ChartOption(coShowCross));
  chart.SetCrossAxis(chart.Axes().Items(0));
  QApplication::processEvents();
  const QRect c = chart.contentsRect();
  const TRect b = chart.MainBand()->Bounds();
  auto at = [&](int i) {
    return QPoint(c.x() + chart.ItemX(chart.ViewIndex() + 1 + i % std::max(chart.ViewCount() - 2, 1)),
                  c.y() + b.Top + 40 + i % 50);
  };
  QEnterEvent enter(at(0), at(0), chart.mapToGlobal(at(0)));
  QApplication::sendEvent(&chart, &enter);
  QApplication::processEvents();
  DrawCalls = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 1; i <= moves; ++i) {
    const QPoint p = at(i);
    QMouseEvent e(QEvent::MouseMove, p, chart.mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&chart, &e);
    QApplication::processEvents(); // the changed rectangles are painted here
  }
  const double t = Seconds(t0) / moves;
  draws = DrawCalls;
  return t;
}

} // namespace

int main() {
  InitOffscreenApplication();
  TTimeBandChart chart;
  Setup(chart);
  chart.show();
  Generate(chart);
  const int rounds = 20;
  double fullGdi8 = 0;
  for (TGraphicsKind kind : {gkGDI, gkDefault}) {
    InitGraphicsKind(kind);
    for (double size : {2.0, 8.0}) {
      chart.SetItemSize(size);
      FullRepaint(chart, 2); // warm up
      DrawCalls = 0;
      const double full = FullRepaint(chart, rounds);
      if (kind == gkGDI && size == 8.0) fullGdi8 = full;
      const double ref = Reference(chart, rounds);
      std::printf("repaint %-10s ItemSize %2.0f: %8.3f ms, QPainter %8.3f ms, ratio %.2f, %d items, %d body draws\n",
                  ZRCanvasClassCaption().c_str(), size, full * 1e3, ref * 1e3, full / ref, chart.ViewCount(),
                  DrawCalls);
    }
  }
  InitGraphicsKind(gkGDI);
  chart.SetItemSize(8);
  const int n = 2000;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) chart.Feed(chart.GetTimeItems(chart.ItemCount() - 1), 100 + i % 7);
  const double tick = Seconds(t0) / n;
  t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    Candles.push_back(Candles.back());
    chart.Feed(chart.GetTimeItems(chart.ItemCount() - 1) + 5.0 / 1440, Candles.back().Close);
  }
  const double append = Seconds(t0) / n;
  std::printf("price tick on the last candle: %.3f ms; appended candle (view over %d items): %.3f ms\n", tick * 1e3,
              chart.ItemCount(), append * 1e3);
  int draws = 0;
  const double move = CrossMoves(chart, 500, draws);
  std::printf("cross-hair move to the next item: %.3f ms, ratio to a full repaint %.3f, %d owner draws during the "
              "moves\n",
              move * 1e3, fullGdi8 > 0 ? move / fullGdi8 : 0.0, draws);
  return 0;
}
