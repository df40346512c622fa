/*
 * Answers metric queries from a fixed 96-DPI table scaled by a pixel ratio. GetSystemMetrics finds
 * the primary screen's ratio and passes it to GetSystemMetricsForDpr, which asks the provider
 * first and turns to the table only when none is set. The provider and the themes flag are
 * process-wide and hold until set again.
 */
#include "platform/vcl/SystemMetrics.h"

#include <cmath>

#include <QGuiApplication>
#include <QScreen>

namespace {
TSystemMetricsProvider& Provider() {
  static TSystemMetricsProvider p;
  return p;
}
bool gThemes = true;
} // namespace

int DefaultSystemMetric(int index) {
  switch (index) {
  case SM_CXVSCROLL:
  case SM_CYHSCROLL:
  case SM_CYVSCROLL:
  case SM_CXHSCROLL:
    return 17;
  case SM_CXBORDER:
  case SM_CYBORDER:
    return 1;
  case SM_CXDLGFRAME:
  case SM_CYDLGFRAME:
    return 3;
  case SM_CXFRAME:
  case SM_CYFRAME:
    return 4;
  case SM_CXEDGE:
  case SM_CYEDGE:
    return 2;
  case SM_CXSMICON:
  case SM_CYSMICON:
    return 16;
  case SM_CYSMCAPTION:
    return 17;
  case SM_CXSMSIZE:
  case SM_CYSMSIZE:
    return 15;
  case SM_CXDRAG:
  case SM_CYDRAG:
    return 4;
  default:
    return 0;
  }
}

int GetSystemMetricsForDpr(int index, double dpr) {
  if (Provider()) return Provider()(index, dpr);
  int v = DefaultSystemMetric(index);
  // 0 must leave here, or the minimum of 1 below would turn an unknown index into a one-pixel
  // metric.
  if (v == 0 || dpr <= 0 || dpr == 1.0) return v;
  return std::max(1, int(std::nearbyint(v * dpr))); // ties to even
}

int GetSystemMetrics(int index) {
  double dpr = 1.0;
  // primaryScreen belongs to a GUI application; with none, or a plain QCoreApplication, the ratio
  // stays 1.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    if (QScreen* s = QGuiApplication::primaryScreen()) dpr = s->devicePixelRatio();
  return GetSystemMetricsForDpr(index, dpr);
}

void SetSystemMetricsProvider(TSystemMetricsProvider provider) {
  Provider() = std::move(provider);
}

bool ThemeServicesEnabled() {
  return gThemes;
}
void SetThemeServicesEnabled(bool on) {
  gThemes = on;
}
