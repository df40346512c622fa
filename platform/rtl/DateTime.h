#pragma once
// Dates and times: TDateTime is days since 1899-12-30, its fraction the time of day.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/SysUtils.h"

using TDateTime = double;

// Time: milliseconds since midnight; Date: days since 0001-01-01 plus one.
struct TTimeStamp {
  int Time = 0;
  int Date = 0;
  friend bool operator==(const TTimeStamp&, const TTimeStamp&) = default;
};

constexpr int HoursPerDay = 24;
constexpr int MinsPerHour = 60;
constexpr int SecsPerMin = 60;
constexpr int MSecsPerSec = 1000;
constexpr int MinsPerDay = HoursPerDay * MinsPerHour;
constexpr int SecsPerDay = MinsPerDay * SecsPerMin;
constexpr int MSecsPerDay = SecsPerDay * MSecsPerSec;
constexpr int DateDelta = 693594;                // days from 0001-01-01 to 1899-12-31
constexpr int UnixDateDelta = 25569;             // 1970-01-01 as TDateTime
constexpr double MinDateTime = -657434.0;        // 0100-01-01
constexpr double MaxDateTime = 2958465.99999999; // 9999-12-31 23:59:59.999

// ---- Encode and decode (years 1..9999) ---------------------------------------------------------

// Raises EConvertError ("Invalid argument to date encode" / "... time encode").
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& value);
bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& value);
// Decoding rounds to the nearest millisecond (23:59:59.9996 becomes the next day's 00:00:00.000).
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec);
// Also the day of the week (1 = Sunday); returns whether the year is a leap year.
bool DecodeDateFully(TDateTime value, int& year, int& month, int& day, int& dow);

TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& value);
// Milliseconds since 0001-01-01 minus one day (the platform's MSecs form of a time stamp).
int64_t TimeStampToMSecs(const TTimeStamp& value);
TTimeStamp MSecsToTimeStamp(int64_t msecs);
// Milliseconds since 1899-12-30 00:00, rounded; and back.
int64_t DateTimeToMilliseconds(TDateTime value);
TDateTime MillisecondsToDateTime(int64_t msecs);
// The date-time of a day (days since 1899-12-30) and the milliseconds into it (0 to MSecsPerDay - 1),
// as MillisecondsToDateTime gives it.
inline TDateTime DayMillisecondsToDateTime(int64_t day, int64_t ms) noexcept {
  double t = static_cast<double>(ms) / MSecsPerDay;
  return day >= 0 ? static_cast<double>(day) + t : static_cast<double>(day) - t;
}
int64_t DateTimeToUnix(TDateTime value);
TDateTime UnixToDateTime(int64_t seconds);

// ---- Clock --------------------------------------------------------------------------------------

TDateTime Now();
TDateTime Date();
TDateTime Time();
TDateTime NowUTC();
// Through the system's time zone rules (TZ).
TDateTime LocalToUTC(TDateTime value);
TDateTime UTCToLocal(TDateTime value);

// ---- Calendar -----------------------------------------------------------------------------------

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);
int DaysInMonth(TDateTime value);
int DaysInAYear(int year);
int DayOfWeek(TDateTime value);    // 1 = Sunday .. 7 = Saturday
int DayOfTheWeek(TDateTime value); // 1 = Monday .. 7 = Sunday
int DayOfTheYear(TDateTime value); // 1-based
// ISO 8601 week (weeks start on Monday; week 1 holds the year's first Thursday).
int WeekOfTheYear(TDateTime value);
int WeekOfTheYear(TDateTime value, int& year);
int YearOf(TDateTime value);
int MonthOf(TDateTime value);
int DayOf(TDateTime value);
int HourOf(TDateTime value);
int MinuteOf(TDateTime value);
int SecondOf(TDateTime value);
int MilliSecondOf(TDateTime value);
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);
TDateTime StartOfTheDay(TDateTime value);
TDateTime EndOfTheDay(TDateTime value); // 23:59:59.999
TDateTime StartOfTheMonth(TDateTime value);
TDateTime EndOfTheMonth(TDateTime value);

// The day is clamped to the target month's length (Jan 31 + 1 month = Feb 28/29).
TDateTime IncMonth(TDateTime value, int months = 1);
TDateTime IncYear(TDateTime value, int years = 1);
TDateTime IncWeek(TDateTime value, int weeks = 1);
TDateTime IncDay(TDateTime value, int days = 1);
TDateTime IncHour(TDateTime value, int64_t hours = 1);
TDateTime IncMinute(TDateTime value, int64_t minutes = 1);
TDateTime IncSecond(TDateTime value, int64_t seconds = 1);
TDateTime IncMilliSecond(TDateTime value, int64_t msecs = 1);

// Whole units between two moments, counted on milliseconds (never negative).
int64_t DaysBetween(TDateTime a, TDateTime b);
int64_t HoursBetween(TDateTime a, TDateTime b);
int64_t MinutesBetween(TDateTime a, TDateTime b);
int64_t SecondsBetween(TDateTime a, TDateTime b);
int64_t MilliSecondsBetween(TDateTime a, TDateTime b);
// -1, 0, 1 at millisecond resolution.
int CompareDateTime(TDateTime a, TDateTime b);
bool SameDateTime(TDateTime a, TDateTime b);
bool SameDate(TDateTime a, TDateTime b);
bool SameTime(TDateTime a, TDateTime b);

// ---- Text ---------------------------------------------------------------------------------------

// Pattern letters: c d dd ddd dddd ddddd dddddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz t tt
// am/pm a/p ampm / : 'quoted' "quoted" (letters in either case; m after h is minutes).
std::string FormatDateTime(std::string_view format, TDateTime value);
std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings);
std::string DateToStr(TDateTime value);
std::string DateToStr(TDateTime value, const TFormatSettings& settings);
std::string TimeToStr(TDateTime value);
std::string TimeToStr(TDateTime value, const TFormatSettings& settings);
// Date, then the time when it is not midnight.
std::string DateTimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings);

// Date: numbers separated by the DateSeparator in the order of ShortDateFormat; a missing year is
// the current one; two-digit years follow TwoDigitYearCenturyWindow. Time: h[:n[:s[.z]]] with the
// TimeSeparator, optional AM/PM. Raise EConvertError ("'x' is not a valid date" / time / date and time).
TDateTime StrToDate(std::string_view s);
TDateTime StrToDate(std::string_view s, const TFormatSettings& settings);
TDateTime StrToTime(std::string_view s);
TDateTime StrToTime(std::string_view s, const TFormatSettings& settings);
TDateTime StrToDateTime(std::string_view s);
TDateTime StrToDateTime(std::string_view s, const TFormatSettings& settings);
bool TryStrToDate(std::string_view s, TDateTime& value);
bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& settings);
bool TryStrToTime(std::string_view s, TDateTime& value);
bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& settings);
bool TryStrToDateTime(std::string_view s, TDateTime& value);
bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& settings);
TDateTime StrToDateTimeDef(std::string_view s, TDateTime def);
TDateTime StrToDateTimeDef(std::string_view s, TDateTime def, const TFormatSettings& settings);

// ISO 8601: "YYYY-MM-DD", optionally followed by 'T' or ' ' and "hh:mm[:ss[.fff]]", optionally by
// "Z" or "+hh[:mm]"/"-hh[:mm]". Without a zone the value is returned as written; with one it is
// converted to UTC when returnUTC, else to local time.
bool TryISO8601ToDate(std::string_view s, TDateTime& value, bool returnUTC = true);
TDateTime ISO8601ToDate(std::string_view s, bool returnUTC = true); // EConvertError
// "YYYY-MM-DDThh:mm:ss.zzz" plus "Z" when inputIsUTC.
std::string DateToISO8601(TDateTime value, bool inputIsUTC = true);
// "YYYY-MM-DD<separator>hh:mm:ss", with ".zzz" when milliseconds.
std::string FormatISO8601(TDateTime value, char separator = 'T', bool milliseconds = false);
