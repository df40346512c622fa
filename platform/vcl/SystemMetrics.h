#pragma once
// The system metrics the controls read (caption, button, icon, frame, scroll-bar and drag sizes): fixed
// values at 96 DPI scaled by the screen's device pixel ratio, and a themes flag. Tests replace either.
#include <functional>

// The platform's metric numbers.
enum : int {
  SM_CXVSCROLL = 2,
  SM_CYHSCROLL = 3,
  SM_CXBORDER = 5,
  SM_CYBORDER = 6,
  SM_CXDLGFRAME = 7,
  SM_CYDLGFRAME = 8,
  SM_CYVSCROLL = 20,
  SM_CXHSCROLL = 21,
  SM_CXFRAME = 32,
  SM_CYFRAME = 33,
  SM_CXEDGE = 45,
  SM_CYEDGE = 46,
  SM_CXSMICON = 49,
  SM_CYSMICON = 50,
  SM_CYSMCAPTION = 51,
  SM_CXSMSIZE = 52,
  SM_CYSMSIZE = 53,
  SM_CXDRAG = 68,
  SM_CYDRAG = 69,
};

// The value at 96 DPI (0 for a number the table does not hold).
int DefaultSystemMetric(int index);
// The metric for the given device pixel ratio: the 96-DPI value scaled and rounded, at least 1 where the
// value is not 0. Through the provider when one is set.
int GetSystemMetricsForDpr(int index, double dpr);
// The metric for the primary screen's device pixel ratio (1 without a screen).
int GetSystemMetrics(int index);

// Tests: answers every metric (index, dpr); an empty function restores the built-in table.
using TSystemMetricsProvider = std::function<int(int index, double dpr)>;
void SetSystemMetricsProvider(TSystemMetricsProvider provider);

// Themed drawing (the style's look) or classic drawing (ours); on by default.
bool ThemeServicesEnabled();
void SetThemeServicesEnabled(bool on);
