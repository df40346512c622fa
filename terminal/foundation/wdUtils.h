#pragma once
// Helpers the terminal's windows, dialogs and settings share.
#include <string>

// The folder of the running program, with a trailing "/". Tests may point it elsewhere.
std::string MainExecutablePath();
void SetMainExecutablePath(const std::string& Folder); // empty: the real one again

#include "platform/rtl/DateTime.h"
#include "platform/vcl/Graphics.h"

// ---- Colours (resolved to plain RGB first; the top byte is kept where noted) ----
struct THSVColor {
  double Hue = 0;        // degrees, 0..360
  double Saturation = 0; // 0..1
  double Value = 0;      // 0..255
};
TColor Darker(TColor Color, double Factor);
TColor Lighter(TColor Color, uint8_t Amount);
TColor MixColors(TColor A, TColor B);
bool IsDark(TColor Color);
THSVColor RGBToHSV(TColor Color);
TColor HSVToRGB(const THSVColor& HSV);
TColor Saturate(TColor Color, double Factor);

// Each of \/:*?"<>| and every control character becomes "-".
std::string NormalizeFileName(const std::string& Name);
// The time of day of the minute after the moment's hour and minute (24:00 wraps to 0:00).
TDateTime RoundTimeToMinutes(TDateTime Moment);
// The days after From up to To, split into days of ordinary and of leap years.
void CBR_DaysBetween(TDateTime From, TDateTime To, int& OrdinaryDays, int& LeapDays);
