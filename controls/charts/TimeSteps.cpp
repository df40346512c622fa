/*
 * Calendar steps are computed here by decoding a moment, rounding one of its fields down and
 * encoding it again. Shifting builds on aligning, the table of item counts builds on both, and the
 * search for a grid spacing reads that table, which is filled on first use. The time marker is a
 * separate walk over the items: it compares each moment with the date, month and week it remembers
 * from the calls before, so it has to be fed in item order.
 */
#include "controls/charts/TimeSteps.h"

#include <algorithm>
#include <cctype>

// Rows are indexed by TTimeStep, so they must keep the order of that enum. The third value is an
// index into TimeGridScale: M5 has 2, so its search starts at 20 minutes.
const TTimeStepInfo TimeStepInfo[TimeStepCount] = {
    {u"M1", {u'N', 1}, 0, u'T'},  {u"M5", {u'N', 5}, 2, u'T'},  {u"M10", {u'N', 10}, 4, u'T'},
    {u"M15", {u'N', 15}, 4, u'T'}, {u"M30", {u'N', 30}, 5, u'T'}, {u"H1", {u'H', 1}, 6, u'T'},
    {u"H4", {u'H', 4}, 8, u'T'},  {u"D1", {u'D', 1}, 10, u'D'}, {u"W1", {u'W', 1}, 11, u'W'},
    {u"MN", {u'M', 1}, 12, u'M'},
};

// Ordered from short to long, because the search takes the first spacing that is wide enough.
const TDateTimeAlign TimeGridScale[TimeGridScaleSize] = {
    {u'N', 5}, {u'N', 10}, {u'N', 20}, {u'N', 30}, {u'H', 1}, {u'H', 2}, {u'H', 4},
    {u'H', 6}, {u'H', 12}, {u'D', 1},  {u'W', 1},  {u'M', 1}, {u'M', 4},
};

namespace {

constexpr double OneMSec = 1.0 / MSecsPerDay;

// Base is the first value of the field: month 7 with factor 4 and base 1 gives 4 * (6 / 4) + 1 =
// 5, so May starts the period.
int FloorTo(int value, int factor, int base) { return factor * ((value - base) / factor) + base; }

// Monday of ISO week 1: the week holding 4 January.
TDateTime IsoWeekOneMonday(int year) {
  const TDateTime jan4 = EncodeDate(year, 1, 4);
  return jan4 - (DayOfTheWeek(jan4) - 1);
}

// For M1 items in a five-minute spacing, hi grows 1, 2, 4, 8 and the halving between 5 and 8 ends
// at 5. An item at least as long as the spacing gives 1.
int32_t CountItems(const TDateTimeAlign& item, const TDateTimeAlign& spacing) {
  const TDateTime b = AlignDateTime(spacing, EncodeDate(2000, 1, 1));
  const TDateTime e = ShiftDateTime(spacing, b, 1);
  auto reached = [&](int i) { return CompareDateTime(ShiftDateTime(item, b, i), e) >= 0; };
  // The shifted moment grows with i: widen, then halve down to the smallest i that reaches E.
  int hi = 1;
  while (!reached(hi)) {
    if (hi > (1 << 24)) return hi; // a period that never reaches E; not in the tables
    hi *= 2;
  }
  // The half of hi was tested just before and did not reach the end, so the search can start one
  // above it.
  int lo = hi / 2 + 1;
  if (hi == 1) return 1;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (reached(mid)) hi = mid;
    else lo = mid + 1;
  }
  return hi;
}

} // namespace

TDateTime AlignDateTime(const TDateTimeAlign& align, TDateTime t) {
  // Keeps a moment that floating-point error left just below a boundary from falling into the
  // period before.
  t += OneMSec;
  int y, m, d, h, n, s, ms;
  DecodeDateTime(t, y, m, d, h, n, s, ms);
  // A factor of 0 would divide by zero in FloorTo.
  const int f = std::max<int>(align.Factor, 1);
  switch (align.Method) {
  case u'W': {
    // The ISO year can differ from the calendar year: 1 January 2000 lies in week 52 of 1999,
    // which starts on 27 December 1999.
    int isoYear = y;
    int w = WeekOfTheYear(t, isoYear);
    w = FloorTo(w, f, 1);
    return IsoWeekOneMonday(isoYear) + 7.0 * (w - 1);
  }
  case u'D': return EncodeDate(y, m, FloorTo(d, f, 1));
  case u'H': return EncodeDateTime(y, m, d, FloorTo(h, f, 0), 0, 0, 0);
  case u'M': return EncodeDate(y, FloorTo(m, f, 1), 1);
  case u'N': return EncodeDateTime(y, m, d, h, FloorTo(n, f, 0), 0, 0);
  case u'S': return EncodeDateTime(y, m, d, h, n, FloorTo(s, f, 0), 0);
  default: return EncodeDateTime(y, m, d, h, n, s, 0);
  }
}

TDateTime ShiftDateTime(const TDateTimeAlign& align, TDateTime t, int count) {
  const int64_t k = int64_t(align.Factor) * count;
  switch (align.Method) {
  case u'D': t = IncDay(t, int(k)); break;
  case u'H': t = IncHour(t, k); break;
  case u'M': t = IncMonth(t, int(k)); break;
  case u'N': t = IncMinute(t, k); break;
  case u'S': t = IncSecond(t, k); break;
  case u'W': t = IncWeek(t, int(k)); break;
  default: break;
  }
  return AlignDateTime(align, t);
}

const TTimeGridScaleCounts& TimeGridScaleCounts() {
  static const TTimeGridScaleCounts table = [] {
    TTimeGridScaleCounts t{};
    for (int s = 0; s < TimeStepCount; ++s)
      for (int g = 0; g < TimeGridScaleSize; ++g)
        t[s][g] = CountItems(TimeStepInfo[s].Item, TimeGridScale[g]);
    return t;
  }();
  return table;
}

// M5 items 8 pixels wide with a zero 6 pixels wide need more than 30 pixels: 20 minutes hold 4
// items, 32 pixels, so the answer is 2.
int FindTimeGridSpacing(TTimeStep step, double itemSize, int zeroWidth) {
  const auto& counts = TimeGridScaleCounts();
  for (int g = std::max(TimeStepInfo[step].Grid, 0); g < TimeGridScaleSize; ++g)
    if (counts[step][g] * itemSize > 5.0 * zeroWidth) return g;
  return -1;
}

TTimeMarker::TTimeMarker(int spacing)
    : fGrid(spacing >= 0 && spacing < TimeGridScaleSize),
      fSpacing(fGrid ? TimeGridScale[spacing] : TDateTimeAlign{}) {}

uint8_t TTimeMarker::Next(TDateTime t) {
  uint8_t bits = 0;
  if (fGrid && SameDateTime(t, AlignDateTime(fSpacing, t))) bits = tpGrid;
  if (!SameDate(t, fLastDate)) {
    const int d = DayOf(t);
    // A day number that does not rise means a new month; equality covers monthly items, where 1
    // February follows 1 January. The starting values 40 and 400 lie above any real day, so the
    // first dated item also gets the month and year marks.
    if (d <= fLastDayOfMonth) {
      bits |= tpMonth;
      const int y = DayOfTheYear(t);
      if (y < fLastDayOfYear) bits |= tpYear;
      fLastDayOfYear = y;
    }
    if (t - fWeekStart > 7) {
      bits |= tpWeek;
      fWeekStart = DateOf(t) - (DayOfWeek(t) - 1);
    }
    fLastDayOfMonth = d;
    // The first item of a date counts as a grid point whatever the spacing is, even -1.
    bits |= tpGrid | tpDay;
    fLastDate = DateOf(t);
  }
  return bits;
}

TChartTimeFormats ChartTimeFormats(const TFormatSettings& settings) {
  // Day-month-year when the first day letter comes before the first month letter, and that before
  // the first year letter.
  const std::string& f = settings.ShortDateFormat;
  auto first = [&](char c) {
    for (size_t i = 0; i < f.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(f[i])) == c) return i;
    return std::string::npos;
  };
  const size_t d = first('d'), m = first('m'), y = first('y');
  // "dd.mm.yyyy" gives day first; "M/d/yyyy" and "yyyy-mm-dd" give month first.
  const bool dmy = d != std::string::npos && m != std::string::npos && d < m &&
                   (y == std::string::npos || m < y);
  TChartTimeFormats r;
  r.TimeFormat = "hh:nn";
  r.DateFormat = dmy ? "dd/mm" : "mm/dd";
  r.DateAndTimeFormat = r.DateFormat + " " + r.TimeFormat;
  return r;
}

TFormatSettings& FormatSettingsLng() {
  static TFormatSettings settings = FormatSettings();
  return settings;
}
