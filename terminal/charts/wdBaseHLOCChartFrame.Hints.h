#pragma once
// Part of wdBaseHLOCChartFrame: the main band's value hints and the window's caption.

#include <functional>
#include <string>
#include <vector>

#include "terminal/charts/wdHLOCs.h"

// The hint lines' captions (section "BaseHLOCChart").
struct THLOCHintCaptions {
  std::string Date, Time, High, Low, Open, Close, Price, Volume;
};
THLOCHintCaptions HLOCHintCaptions();

// The hint of one item: the date (and, with a time text, the time) line, then the price lines; each
// caption padded to the longest of Date, Time, High, Low, Open, Close, then ": " and the value. A
// normal candle's four values are right-aligned to the longest of them. Lines end with a carriage
// return; the indicators' hints follow, each after one.
std::string HLOCHintText(const THLOCHintCaptions& captions, const THLOC& candle, const std::string& date,
                         const std::string& time, const std::function<std::string(double)>& price,
                         const std::vector<std::string>& indicatorHints);

// The volume's hint: for a volume in its own band the date (and, with a time text, the time) line
// first, then the volume line; each caption padded to the longest of Date, Time and Volume, then ": ".
std::string VolumeHintText(const THLOCHintCaptions& captions, bool standalone, const std::string& date,
                           const std::string& time, const std::string& volume);

// "[%s] %s%s - %s - %s": the step's short name, the security, " (not traded)" when it is not
// traded, the board and the context's caption.
std::string HLOCCaption(const std::string& step, const std::string& security, bool traded,
                        const std::string& board, const std::string& caption);
