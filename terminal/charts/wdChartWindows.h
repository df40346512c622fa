#pragma once
// The chart windows on the desktop: the factory "Chart" with the candle chart window for the code
// "Chart", and the main window's "Chart" action as the windows expect it.
class TVekChartAction;

// Registers the factory and its code once (safe to call again).
void RegisterChartWindows();
// Name, caption, image, parameters and colour entries of the "Chart" action.
void SetupChartAction(TVekChartAction& Action);
