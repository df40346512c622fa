/*
 * Finds the program's folder, computes colours and day counts, edits text and Name=Value lists,
 * and writes to the system log. The state kept between calls is the folder override, the year
 * cached at start-up and the table of replaced resource strings. The table and the log have
 * mutexes; the folder override has none, so set it before other threads ask for the folder. Colour
 * functions work on single channels or go through HSV, and bring each result back into 0..255.
 */
#include "terminal/foundation/wdUtils.h"

#include <unistd.h>

#include <climits>

namespace {
std::string gOverride;
}

std::string MainExecutablePath() {
  if (!gOverride.empty()) return gOverride;
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the path is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string path(buf, size_t(n));
  return path.substr(0, path.rfind('/') + 1);
}

void SetMainExecutablePath(const std::string& Folder) {
  gOverride = Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
}

#include <algorithm>
#include <cmath>

namespace {

// In the default rounding mode a tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int64_t RoundEven(double v) { return int64_t(std::nearbyint(v)); }
uint8_t Cap(double v) { return uint8_t(std::clamp<int64_t>(RoundEven(v), 0, 255)); }
uint32_t Bits(TColor c) { return uint32_t(ColorToRGB(c)); }
TColor FromBits(uint32_t v) { return TColor(v); }

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The current year, cached at start-up: its first and last day numbers and whether it is a leap year.
struct TYearCache {
  int Year = 0, First = 0, Last = 0;
  bool Leap = false;
  TYearCache() {
    int y, m, d;
    DecodeDate(Now(), y, m, d);
    Year = y;
    First = int(EncodeDate(y, 1, 1));
    Last = int(EncodeDate(y, 12, 31));
    Leap = IsLeap(y);
  }
};
// Never refreshed, but only a shortcut for CBR_DaysBetween: once the year has changed, days
// outside the cached range take the DecodeDate path and the result stays right.
const TYearCache gYear;

} // namespace

TColor Darker(TColor Color, double Factor) {
  const uint32_t c = Bits(Color);
  // Each channel is scaled, rounded and capped by itself: 200 at factor 0.5 gives 100, and at
  // factor 2 it stops at 255.
  auto ch = [&](int shift) { return uint32_t(Cap(double((c >> shift) & 0xFF) * Factor)) << shift; };
  return FromBits((c & 0xFF000000u) | ch(0) | ch(8) | ch(16));
}

TColor Lighter(TColor Color, uint8_t Amount) {
  const uint32_t c = Bits(Color);
  // The sum is formed in 32 bits and capped before the shift, so 250 + 10 gives 255 and does not
  // carry into the next channel.
  auto ch = [&](int shift) { return std::min<uint32_t>(((c >> shift) & 0xFF) + Amount, 255) << shift; };
  return FromBits((c & 0xFF000000u) | ch(0) | ch(8) | ch(16));
}

TColor MixColors(TColor A, TColor B) {
  const uint32_t a = Bits(A), b = Bits(B);
  uint32_t r = 0;
  // All four bytes are averaged, the top one included, and halves are dropped: 255 and 0 give 127.
  for (int shift = 0; shift < 32; shift += 8) r |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift;
  return FromBits(r);
}

bool IsDark(TColor Color) {
  const TColor c = ColorToRGB(Color);
  // 384 is 3 * 128, so a colour is dark when its channels average below 128, without weighting
  // them for brightness.
  return GetRValue(c) + GetGValue(c) + GetBValue(c) < 384;
}

THSVColor RGBToHSV(TColor Color) {
  const TColor c = ColorToRGB(Color);
  const double r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  THSVColor h;
  h.Value = mx;
  // Black and greys leave with hue and saturation 0; going on would divide by zero.
  if (mx == 0 || mx == mn) return h;
  const double d = mx - mn;
  h.Saturation = d / mx;
  // The largest channel picks the third of the colour circle, the other two the place in it. Red
  // 255, green 0, blue 128 gives about -30 degrees, which becomes about 330 below.
  double hue = r == mx ? (g - b) / d : g == mx ? (b - r) / d + 2 : (r - g) / d + 4;
  hue *= 60;
  if (hue < 0) hue += 360;
  h.Hue = hue;
  return h;
}

TColor HSVToRGB(const THSVColor& HSV) {
  if (HSV.Saturation <= 0) {
    const uint8_t v = Cap(HSV.Value);
    return RGB(v, v, v);
  }
  // The hue is rounded to whole degrees, so a colour converted to HSV and back can differ
  // slightly. 360 wraps to 0, which keeps the sector within 0..5.
  int64_t hue = RoundEven(HSV.Hue) % 360;
  if (hue < 0) hue += 360;
  const double h = double(hue) / 60.0;
  const int sector = int(h);
  const double f = h - sector, V = HSV.Value, S = HSV.Saturation;
  // Hue 30, saturation 1 and value 200 give sector 0 and f 0.5, so v is 200, p is 0 and t is 100:
  // RGB(200, 100, 0).
  const uint8_t v = Cap(V), p = Cap(V * (1 - S)), q = Cap(V * (1 - S * f)), t = Cap(V * (1 - S * (1 - f)));
  switch (sector) {
  case 0: return RGB(v, t, p);
  case 1: return RGB(q, v, p);
  case 2: return RGB(p, v, t);
  case 3: return RGB(p, q, v);
  case 4: return RGB(t, p, v);
  default: return RGB(v, p, q);
  }
}

TColor Saturate(TColor Color, double Factor) {
  THSVColor h = RGBToHSV(Color);
  // A grey has saturation 0 and stays grey whatever the factor.
  h.Saturation = std::min(1.0, h.Saturation * Factor);
  return HSVToRGB(h);
}

std::string NormalizeFileName(const std::string& Name) {
  std::string out = Name;
  // The cast to unsigned keeps bytes from 0x80 up, as in UTF-8 letters, from counting as negative
  // and so as control characters.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
      c = '-';
  return out;
}

TDateTime RoundTimeToMinutes(TDateTime Moment) {
  int h, m, s, ms;
  DecodeTime(Moment, h, m, s, ms);
  // The minute goes up even when the moment is exactly on one: 10:15:00 gives 10:16. The date is
  // dropped.
  if (++m == 60) {
    m = 0;
    if (++h == 24) h = 0;
  }
  return EncodeTime(h, m, 0, 0);
}

void CBR_DaysBetween(TDateTime From, TDateTime To, int& OrdinaryDays, int& LeapDays) {
  OrdinaryDays = LeapDays = 0;
  // b is the last day already counted, so the first day to count is b + 1 and that day decides the
  // starting year. This is why 31 December belongs to the next year here.
  int b = int(std::trunc(From));
  const int c = int(std::trunc(To));
  int year;
  if (b >= gYear.First - 1 && b <= gYear.Last) {
    year = b == gYear.Last ? gYear.Year + 1 : gYear.Year;
  } else {
    int m, d;
    DecodeDate(TDateTime(b + 1), year, m, d);
  }
  int e = int(EncodeDate(year, 12, 31));
  // An empty or reversed range is not split: the whole difference, zero or negative, goes to the
  // starting year's kind.
  if (c <= b) {
    (IsLeap(year) ? LeapDays : OrdinaryDays) += c - b;
    return;
  }
  // Each pass counts up to the year's end or To, whichever comes first. From 30 December 2023 to 2
  // January 2024 the first pass adds 1 ordinary day, the second 2 leap days.
  for (;;) {
    e = std::min(e, c);
    (IsLeap(year) ? LeapDays : OrdinaryDays) += e - b;
    if (e == c) break;
    b = e;
    ++year;
    e += IsLeap(year) ? 366 : 365;
  }
}

#include <syslog.h>

#include <map>
#include <mutex>

#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"

std::string AddTrailingSpace(const std::string& Text) { return Text.empty() ? Text : Text + " "; }

// With a decimal comma "1 234,50" gives "1234,50". The order and number of signs and separators
// are not checked.
std::string CleanNumericString(const std::string& Text) {
  const char ds = FormatSettings().DecimalSeparator;
  std::string out;
  for (char c : Text)
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == ds) out += c;
  return out;
}

std::string FormatAsPrice(const std::string& Text) { return CleanNumericString(Text); }

bool MatchStr(const std::string& Text, const std::vector<std::string>& Texts) {
  return std::find(Texts.begin(), Texts.end(), Text) != Texts.end();
}

std::string IpToStr(uint32_t a) {
  return std::to_string(a & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) + "." + std::to_string((a >> 16) & 0xFF) +
         "." + std::to_string(a >> 24);
}

bool CtrlAPressed(uint16_t Key, uint16_t Shift) { return Key == 65 && (Shift & ssCtrlFlag) != 0; }

void TStringsHelper::Delete(const std::string& Text) {
  for (int i = 0; i < Strings.Count(); ++i)
    if (Strings.Strings(i) == Text) {
      Strings.Delete(i);
      return;
    }
}

bool TStringsHelper::HasParam(const std::string& Name) const { return Strings.IndexOfName(Name) >= 0; }

// A missing name and a blank value both give an empty string; HasParam tells them apart.
std::string TStringsHelper::GetParam(const std::string& Name) const {
  const int i = Strings.IndexOfName(Name);
  return i < 0 ? std::string() : Trim(Strings.ValueFromIndex(i));
}

void TStringsHelper::DeleteParam(const std::string& Name) {
  const int i = Strings.IndexOfName(Name);
  if (i >= 0) Strings.Delete(i);
}

// An existing line keeps its old value; ReplaceParam is the one that overwrites.
void TStringsHelper::AppendParam(const std::string& Name, const std::string& Value, bool AllowNulls) {
  if (!HasParam(Name) && (!Value.empty() || AllowNulls)) Strings.Add(Name + Strings.NameValueSeparator() + Value);
}

// An existing line is changed in place and keeps its position. An empty value without AllowNulls
// removes the line.
void TStringsHelper::ReplaceParam(const std::string& Name, const std::string& Value, bool AllowNulls) {
  if (Value.empty() && !AllowNulls) {
    DeleteParam(Name);
    return;
  }
  const int i = Strings.IndexOfName(Name);
  const std::string line = Name + Strings.NameValueSeparator() + Value;
  if (i >= 0)
    Strings.Put(i, line);
  else
    Strings.Add(line);
}

void WriteEventLog(const std::string& Source, const std::string& Message, uint16_t Type, uint16_t Category,
                   uint32_t EventId) {
  static std::mutex lock; // openlog keeps the identity pointer: one source at a time
  std::lock_guard<std::mutex> l(lock);
  const int priority = Type == EVENTLOG_ERROR_TYPE     ? LOG_ERR
                       : Type == EVENTLOG_WARNING_TYPE ? LOG_WARNING
                                                       : LOG_INFO;
  openlog(Source.c_str(), LOG_PID, LOG_USER);
  // The message is passed as an argument, not as the format, so percent signs in it stay plain
  // text.
  if (Category || EventId)
    syslog(priority, "[%u/%u] %s", unsigned(Category), unsigned(EventId), Message.c_str());
  else
    syslog(priority, "%s", Message.c_str());
  closelog();
}

// ---- Markets

const std::array<const char*, MarketTypeCount> NameOfMarket = {
    "", "", "Equities", "Currency", "FO", "Commodity", "GKO", "DEPZ", "Auction", "Clearing"};

TVekMarketType MarketByName(const std::string& Name) {
  if (Name.empty()) return mktAnything;
  // The index is the enum value, so NameOfMarket must keep the order of TVekMarketType.
  for (int i = 0; i < MarketTypeCount; ++i)
    if (Name == NameOfMarket[i]) return TVekMarketType(i);
  return mktAnything;
}

// ---- Resource strings

namespace {
std::mutex gResMutex;
// Keyed by the record's address, not its identifier, so a record must stay in place and a copy of
// it has no override. The map is never destroyed and still serves calls during static destruction.
std::map<const TResStringRec*, std::string>& ResOverrides() {
  static auto* m = new std::map<const TResStringRec*, std::string>; // process lifetime
  return *m;
}
} // namespace

// Returns a copy made under the lock, so a later hook cannot change a text already handed out. A
// null Text gives an empty string.
std::string LoadResString(const TResStringRec& ResourceString) {
  std::lock_guard<std::mutex> lock(gResMutex);
  auto& m = ResOverrides();
  auto it = m.find(&ResourceString);
  return it != m.end() ? it->second : std::string(ResourceString.Text ? ResourceString.Text : "");
}

void HookResourceString(const TResStringRec& ResourceString, const std::string& Text) {
  std::lock_guard<std::mutex> lock(gResMutex);
  // A second hook replaces the first, and an empty Text is an override too: it does not bring back
  // the program's own text.
  ResOverrides()[&ResourceString] = Text;
}

// ---- Drawing

void SmoothStretchDraw(TCanvas& Canvas, const TGraphic& Bitmap, const TRect& Rect) {
  Canvas.StretchDraw(Rect, Bitmap, true);
}
