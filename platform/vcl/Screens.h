#pragma once
// Screens and their work areas (the desktop less panels and docks) over QScreen, through a provider that
// tests replace. Forms, drop-downs and the desktop place windows through it.
#include <functional>
#include <vector>

#include "platform/vcl/Types.h"

struct TMonitorInfo {
  TRect BoundsRect;   // the screen in global device-independent pixels
  TRect WorkareaRect; // the part windows may cover
  bool Primary = false;
  double DevicePixelRatio = 1.0;
  bool operator==(const TMonitorInfo&) const = default;
};

// Every screen, the primary one first. Without a GUI application (or a screen): one 800x600 screen.
std::vector<TMonitorInfo> Monitors();
TMonitorInfo PrimaryMonitor();
// The screen holding the point, else the nearest one.
TMonitorInfo MonitorFromPoint(TPoint p);
// The screen sharing the largest area with the rectangle, else the one nearest its centre.
TMonitorInfo MonitorFromRect(const TRect& r);
// The primary screen's work area, and the union of all screens.
TRect WorkAreaRect();
TRect DesktopRect();
// Moves r (keeping its size where it fits, else shrinking it) into the work area of its screen.
TRect FitIntoWorkArea(const TRect& r);

// Tests: the screens to report; an empty function restores QScreen.
using TScreenProvider = std::function<std::vector<TMonitorInfo>()>;
void SetScreenProvider(TScreenProvider provider);
