/*
 * Gets the screens from the provider, or from Qt without one, and answers placement questions from
 * that list. Monitors never returns an empty list, so the callers take front() unchecked. Each
 * query fetches the list anew, so a changed screen layout shows on the next call.
 */
#include "platform/vcl/Screens.h"

#include <climits>
#include <cstdlib>

#include <QGuiApplication>
#include <QScreen>

namespace {
TScreenProvider& Provider() {
  static TScreenProvider p;
  return p;
}

TRect FromQRect(const QRect& r) {
  return Bounds(r.x(), r.y(), r.width(), r.height());
}

std::vector<TMonitorInfo> QtMonitors() {
  std::vector<TMonitorInfo> list;
  // The cast is null for a missing application and for a plain QCoreApplication, neither of which
  // has screens to ask for.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return list;
  QScreen* primary = QGuiApplication::primaryScreen();
  for (QScreen* s : QGuiApplication::screens()) {
    TMonitorInfo m{FromQRect(s->geometry()), FromQRect(s->availableGeometry()), s == primary,
                   s->devicePixelRatio()};
    if (m.Primary)
      list.insert(list.begin(), m);
    else
      list.push_back(m);
  }
  return list;
}

int64_t Distance2(const TRect& r, TPoint p) {
  // Right is exclusive, hence the + 1: for a screen from 0 to 800, x = 799 is at distance 0 and x
  // = 800 at 1. The result is squared, which is enough for comparing.
  int64_t dx = p.X < r.Left ? r.Left - p.X : (p.X >= r.Right ? p.X - r.Right + 1 : 0);
  int64_t dy = p.Y < r.Top ? r.Top - p.Y : (p.Y >= r.Bottom ? p.Y - r.Bottom + 1 : 0);
  return dx * dx + dy * dy;
}
} // namespace

std::vector<TMonitorInfo> Monitors() {
  std::vector<TMonitorInfo> list = Provider() ? Provider()() : QtMonitors();
  if (list.empty()) list.push_back({{0, 0, 800, 600}, {0, 0, 800, 600}, true, 1.0});
  return list;
}

TMonitorInfo PrimaryMonitor() {
  auto list = Monitors();
  // A provider may list its screens in another order, so the flag is searched for; with none
  // flagged the first one serves.
  for (auto& m : list)
    if (m.Primary) return m;
  return list.front();
}

TMonitorInfo MonitorFromPoint(TPoint p) {
  auto list = Monitors();
  const TMonitorInfo* best = &list.front();
  int64_t bestD = INT64_MAX;
  for (auto& m : list) {
    int64_t d = Distance2(m.BoundsRect, p);
    // Strictly less, so the earlier screen wins a tie.
    if (d < bestD) bestD = d, best = &m;
  }
  return *best;
}

TMonitorInfo MonitorFromRect(const TRect& r) {
  auto list = Monitors();
  const TMonitorInfo* best = nullptr;
  int64_t bestArea = 0;
  for (auto& m : list) {
    TRect x;
    if (IntersectRect(x, m.BoundsRect, r)) {
      int64_t a = int64_t(x.Width()) * x.Height();
      // A rectangle off every screen, or one without area, never passes this test and is placed by
      // its centre below.
      if (a > bestArea) bestArea = a, best = &m;
    }
  }
  if (best) return *best;
  return MonitorFromPoint({r.Left + r.Width() / 2, r.Top + r.Height() / 2});
}

TRect WorkAreaRect() {
  return PrimaryMonitor().WorkareaRect;
}

TRect DesktopRect() {
  auto list = Monitors();
  // The result is a bounding box, so with screens of unequal size it also covers places no screen
  // shows.
  TRect u = list.front().BoundsRect;
  for (auto& m : list) {
    u.Left = std::min(u.Left, m.BoundsRect.Left);
    u.Top = std::min(u.Top, m.BoundsRect.Top);
    u.Right = std::max(u.Right, m.BoundsRect.Right);
    u.Bottom = std::max(u.Bottom, m.BoundsRect.Bottom);
  }
  return u;
}

TRect FitIntoWorkArea(const TRect& r) {
  TRect wa = MonitorFromRect(r).WorkareaRect;
  // Shrinking comes first, so that Right - w is not below Left, as std::clamp requires. In a work
  // area from 0 to 800, a window 200 wide at 700 is moved to 600.
  int w = std::min(r.Width(), wa.Width()), h = std::min(r.Height(), wa.Height());
  int l = std::clamp(r.Left, wa.Left, wa.Right - w);
  int t = std::clamp(r.Top, wa.Top, wa.Bottom - h);
  return Bounds(l, t, w, h);
}

void SetScreenProvider(TScreenProvider provider) {
  Provider() = std::move(provider);
}
