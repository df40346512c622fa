/*
 * Builds the hint texts and the window caption from values passed in, without touching a chart or
 * window. The captions are translated once into a struct and handed back by the caller. Both hint
 * functions first measure the captions they may use, then pad each to that width so the colons
 * fall into one column.
 */
#include "terminal/charts/wdBaseHLOCChartFrame.Hints.h"

#include <algorithm>

#include "support/locale/Translate.h"

namespace {
std::string Tr(const char* key, const char* value) {
  return Translator().Translate("BaseHLOCChart", key, value);
}

// Text already n or longer comes back whole; nothing is cut.
std::string Padded(const std::string& s, size_t n) {
  return s.size() < n ? s + std::string(n - s.size(), ' ') : s;
}
std::string LeftPadded(const std::string& s, size_t n) {
  return s.size() < n ? std::string(n - s.size(), ' ') + s : s;
}
} // namespace

THLOCHintCaptions HLOCHintCaptions() {
  return {Tr("LegendDate", "Date"),   Tr("LegendTime", "Time"),    Tr("LegendHigh", "High"),
          Tr("LegendLow", "Low"),     Tr("LegendOpen", "Open"),    Tr("LegendClose", "Close"),
          Tr("LegendPrice", "Price"), Tr("LegendVolume", "Volume")};
}

std::string HLOCHintText(const THLOCHintCaptions& c, const THLOC& candle, const std::string& date,
                         const std::string& time, const std::function<std::string(double)>& price,
                         const std::vector<std::string>& indicatorHints) {
  size_t n = 0;
  // With the English captions the longest is "Close", so n is 5 and the first line starts "Date :
  // ".
  for (const std::string* s : {&c.Date, &c.Time, &c.High, &c.Low, &c.Open, &c.Close})
    n = std::max(n, s->size());
  std::vector<std::string> lines;
  auto line = [&](const std::string& caption, const std::string& value) {
    lines.push_back(Padded(caption, n) + ": " + value);
  };
  line(c.Date, date);
  if (!time.empty()) line(c.Time, time);
  switch (candle.Kind) {
  case htSingle:
    line(c.Price, price(candle.Close));
    break;
  case htGap:
    line(c.Close, price(candle.Close));
    break;
  default: {
    // All four are formatted before any line is written, as the width needs them together: "99.5"
    // beside "100.25" gets two leading spaces.
    const std::string v[4] = {price(candle.High), price(candle.Low), price(candle.Open), price(candle.Close)};
    size_t w = 0;
    for (const std::string& s : v)
      w = std::max(w, s.size());
    const std::string* caps[4] = {&c.High, &c.Low, &c.Open, &c.Close};
    for (int i = 0; i < 4; ++i)
      line(*caps[i], LeftPadded(v[i], w));
  }
  }
  // An indicator without a hint returns an empty text, which would leave a blank line.
  for (const std::string& h : indicatorHints)
    if (!h.empty()) lines.push_back(h);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The separator goes before every line but the first, so the hint does not end with one.
    if (i) out += '\r';
    out += lines[i];
  }
  return out;
}

std::string VolumeHintText(const THLOCHintCaptions& c, bool standalone, const std::string& date,
                           const std::string& time, const std::string& volume) {
  size_t n = 0;
  for (const std::string* s : {&c.Date, &c.Time, &c.Volume})
    n = std::max(n, s->size());
  std::string out;
  if (standalone) {
    out = Padded(c.Date, n) + ": " + date + '\r';
    if (!time.empty()) out += Padded(c.Time, n) + ": " + time + '\r';
  }
  return out + Padded(c.Volume, n) + ": " + volume;
}

std::string HLOCCaption(const std::string& step, const std::string& security, bool traded,
                        const std::string& board, const std::string& caption) {
  // The leading space belongs to the insert, so a traded security gets no double space before the
  // dash.
  const std::string notTraded = traded ? std::string() : " " + Tr("NotTraded", "(not traded)");
  return "[" + step + "] " + security + notTraded + " - " + board + " - " + caption;
}
