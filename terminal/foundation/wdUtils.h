#pragma once
// Helpers the terminal's windows, dialogs and settings share.
#include <array>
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

#include <cstdint>
#include <vector>

#include "platform/rtl/StringList.h"

// ---- Text ----
std::string AddTrailingSpace(const std::string& Text);
// Both keep only digits, "+", "-" and the locale's decimal separator.
std::string CleanNumericString(const std::string& Text);
std::string FormatAsPrice(const std::string& Text);
bool MatchStr(const std::string& Text, const std::vector<std::string>& Texts);
// "%d.%d.%d.%d" of the address's bytes from the lowest to the highest.
std::string IpToStr(uint32_t Address);
constexpr uint16_t ssCtrlFlag = 0x04;
bool CtrlAPressed(uint16_t Key, uint16_t Shift);

// Name=Value lines of a string list.
struct TStringsHelper {
  TStrings& Strings;
  // Deletes the first line equal to Text.
  void Delete(const std::string& Text);
  bool HasParam(const std::string& Name) const;
  std::string GetParam(const std::string& Name) const; // trimmed
  void DeleteParam(const std::string& Name);
  void AppendParam(const std::string& Name, const std::string& Value, bool AllowNulls = false);
  void ReplaceParam(const std::string& Name, const std::string& Value, bool AllowNulls = false);
};

// ---- System ----
enum TEventLogType : uint16_t {
  EVENTLOG_SUCCESS = 0,
  EVENTLOG_ERROR_TYPE = 1,
  EVENTLOG_WARNING_TYPE = 2,
  EVENTLOG_INFORMATION_TYPE = 4,
};
// One message to the system log (syslog) under Source.
void WriteEventLog(const std::string& Source, const std::string& Message, uint16_t Type = EVENTLOG_INFORMATION_TYPE,
                   uint16_t Category = 0, uint32_t EventId = 0);

// ---- Markets ----
#include "grid/action/VekMarketType.h"
// The market names of the terminal: "" for mktAnything and mktNone, "GKO", "DEPZ", the others in English.
extern const std::array<const char*, MarketTypeCount> NameOfMarket;
// The market whose name equals Name (case-sensitive); mktAnything for an empty or unknown name.
TVekMarketType MarketByName(const std::string& Name);

// ---- Resource strings ----
// A text of the program that HookResourceString can replace at run time (a table of overrides; the
// program's own text stays untouched).
struct TResStringRec {
  const char* Identifier;
  const char* Text;
};
std::string LoadResString(const TResStringRec& ResourceString);
void HookResourceString(const TResStringRec& ResourceString, const std::string& Text);

// ---- Drawing ----
// The bitmap stretched into the rectangle, smoothly.
void SmoothStretchDraw(TCanvas& Canvas, const TGraphic& Bitmap, const TRect& Rect);

// ---- Interfaces without a reference count ----
#include "grid/action/VekContext.h"
// An object that implements interfaces but is not freed by its references (AddRef and Release count
// nothing; the holder frees it): the components' base of the action contexts.
using TNoRefCountObject = TComponentInterface;
