#pragma once
// Calendar arithmetic of the time-band chart: periods, steps, grid spacings and per-item time marks.
// Qt-free: the candle aggregator uses it without a widget.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"

// One item of the time axis: its step start and its close.
struct TTimePrice {
  TDateTime Time = 0;
  double Price = 0;
};
using TTimePriceArray = std::vector<TTimePrice>;

// Method: 'N' minutes, 'H' hours, 'D' days, 'W' weeks, 'M' months, 'S' seconds.
struct TDateTimeAlign {
  char16_t Method = 0;
  uint16_t Factor = 0;
};

enum TTimeStep { tsM01, tsM05, tsM10, tsM15, tsM30, tsH01, tsH04, tsD01, tsW01, tsMN1 };
constexpr int TimeStepCount = 10;

// Kind: 'T' intraday, 'D' daily, 'W' weekly, 'M' monthly. Grid: the first spacing to try.
struct TTimeStepInfo {
  char16_t Name[8];
  TDateTimeAlign Item;
  int32_t Grid;
  char16_t Kind;
};

extern const TTimeStepInfo TimeStepInfo[TimeStepCount];

constexpr int TimeGridScaleSize = 13;
extern const TDateTimeAlign TimeGridScale[TimeGridScaleSize];

// Items of step s that one period of spacing g spans, counted from the start of 2000. Computed once.
using TTimeGridScaleCounts = std::array<std::array<int32_t, TimeGridScaleSize>, TimeStepCount>;
const TTimeGridScaleCounts& TimeGridScaleCounts();

// The start of the period of Align that holds T (T is first advanced by one millisecond).
TDateTime AlignDateTime(const TDateTimeAlign& align, TDateTime t);
// T moved by Factor x Count units of Align, then aligned.
TDateTime ShiftDateTime(const TDateTimeAlign& align, TDateTime t, int count);

// Bits of TimePoints, one byte per item.
enum : uint8_t {
  tpGrid = 1,
  tpDay = 2,
  tpWeek = 4,
  tpMonth = 8,
  tpYear = 16,
};

// The grid spacing for the view: the first index from the step's Grid on whose count x ItemSize is
// wider than five "0" characters; -1 when none is.
int FindTimeGridSpacing(TTimeStep step, double itemSize, int zeroWidth);

// The time marks of every item; spacing -1 gives no grid bits. TimeOf(i) gives the time of item i.
struct TTimeMarker {
  explicit TTimeMarker(int spacing);
  uint8_t Next(TDateTime t);

private:
  bool fGrid;
  TDateTimeAlign fSpacing;
  TDateTime fLastDate = 0;
  int fLastDayOfMonth = 40, fLastDayOfYear = 400;
  TDateTime fWeekStart = 0;
};

template <class TimeOf>
void ComputeTimePointsBy(size_t count, int spacing, TimeOf timeOf, std::vector<uint8_t>& points) {
  points.assign(count, 0);
  TTimeMarker marker(spacing);
  for (size_t i = 0; i < count; ++i) points[i] = marker.Next(timeOf(i));
}

inline void ComputeTimePoints(const TDateTime* times, size_t count, int spacing, std::vector<uint8_t>& points) {
  ComputeTimePointsBy(count, spacing, [times](size_t i) { return times[i]; }, points);
}

// "hh:nn"; "dd/mm" for a day-month-year short date format, else "mm/dd"; date, blank, time.
struct TChartTimeFormats {
  std::string TimeFormat;
  std::string DateFormat;
  std::string DateAndTimeFormat;
};
TChartTimeFormats ChartTimeFormats(const TFormatSettings& settings);

// The settings every date text of the chart is formatted with: a copy of the process's settings
// taken on first use, which the host replaces with those of the interface language.
TFormatSettings& FormatSettingsLng();
