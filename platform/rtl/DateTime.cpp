/*
 * Converts between TDateTime and calendar fields, clock time, Unix seconds and text. A TDateTime
 * counts days from 1899-12-30, with the time of day as its fraction. Most functions first turn it
 * into whole milliseconds through DateTimeToMilliseconds or Split, work on integers, and go back
 * through Combine, so results are rounded to the millisecond. Text output decodes the value once
 * and lets TDateFormatter walk a format string. Text input runs TScanner through ScanDate,
 * ScanTime or ScanISO, and the Try functions write their result on success alone. Overloads
 * without settings pass FormatSettings().
 */
#include "platform/rtl/DateTime.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"

namespace {

constexpr int64_t kMsPerDay = MSecsPerDay;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March so that a leap day falls at the end of the year and month lengths
  // follow one formula. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4
  // * 146097 + 135080 - 719468 gives 0.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to make the era round
  // down; yoe then stays in 0..399.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil, using the same 400-year eras of 146097 days and the same years
// starting in March.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // Takes the leap days out of the day count before dividing by 365; without this, late days of a
  // long era would land in the next year.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the previous March-based year, so one is added back for them.
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

const int64_t kEpoch = DaysFromCivil(1899, 12, 30); // TDateTime 0 in days since 1970

// Division rounded down for negative values too: FloorDiv(-1, 1000) is -1, where plain division
// gives 0. Remainders taken from it with a positive divisor are therefore not negative.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Day number (TDateTime integer part) and milliseconds into the day.
void Split(TDateTime v, int64_t& day, int64_t& ms) {
  // For -1.25 the linear value is -64800000, which splits into day -1 and 21600000 ms, that is
  // 06:00 on 1899-12-29. ms is in 0..86399999 whatever the sign of the day.
  int64_t linear = DateTimeToMilliseconds(v);
  day = FloorDiv(linear, kMsPerDay);
  ms = linear - day * kMsPerDay;
}

TDateTime Combine(int64_t day, int64_t ms) {
  return DayMillisecondsToDateTime(day, ms);
}

// Pads with zeros to at least width digits and does not cut longer numbers. The sign is not
// counted, so Pad(-5, 2) is "-05".
std::string Pad(int v, int width) {
  std::string s = std::to_string(v < 0 ? -v : v);
  if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
  return v < 0 ? "-" + s : s;
}

int CurrentYear() {
  return YearOf(Now());
}

// ---- FormatDateTime ----

class TDateFormatter {
public:
  // Keeps a reference to the settings, so they must outlive the formatter. The value is decoded
  // once here and shared by the nested Append calls.
  TDateFormatter(TDateTime v, const TFormatSettings& fs) : fFs(fs) {
    DecodeDateTime(v, fY, fM, fD, fH, fN, fS, fZ);
    fDow = DayOfWeek(v);
    fHasTime = fH || fN || fS || fZ;
  }

  // Appends value text for format f. Tokens such as 'c' and 't' expand to formats from the
  // settings through recursion; the depth limit stops a setting that refers to itself, and
  // anything nested deeper than 2 adds nothing.
  void Append(std::string_view f, std::string& out, int depth) {
    if (depth > 2) return;
    // Looked up for the whole format beforehand, because the hour usually comes before its am/pm
    // marker. Each nested format decides this for itself.
    bool twelve = Uses12Hour(f);
    char last = 0;
    size_t i = 0;
    while (i < f.size()) {
      char c = f[i];
      char token = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
      if (token >= 'A' && token <= 'Z') {
        // An 'm' means minutes when the last letter token was an hour. Separators and quoted text
        // do not change last, so in "hh:mm" the second token gives minutes, while in "h:n d/m" the
        // 'm' follows a 'd' and gives the month.
        if (token == 'M' && last == 'H') token = 'N';
        last = token;
      }
      size_t count = 1;
      // Extends count over the run of the same letter, ignoring case; the run length selects the
      // form that is written.
      auto repeat = [&](char ch) {
        while (i + count < f.size() && ((f[i + count] | 0x20) == (ch | 0x20)))
          ++count;
      };
      switch (token) {
      case 'Y':
        repeat('y');
        out += count <= 2 ? Pad(fY % 100, 2) : Pad(fY, 4);
        break;
      case 'M':
        repeat('m');
        if (count <= 2)
          out += Pad(fM, static_cast<int>(count));
        else
          out += count == 3 ? fFs.ShortMonthNames[fM - 1] : fFs.LongMonthNames[fM - 1];
        break;
      case 'D':
        repeat('d');
        switch (count) {
        case 1:
        case 2:
          out += Pad(fD, static_cast<int>(count));
          break;
        case 3:
          // DayOfWeek gives 1..7 with Sunday as 1, so the name arrays start at Sunday.
          out += fFs.ShortDayNames[fDow - 1];
          break;
        case 4:
          out += fFs.LongDayNames[fDow - 1];
          break;
        case 5:
          Append(fFs.ShortDateFormat, out, depth + 1);
          break;
        default:
          Append(fFs.LongDateFormat, out, depth + 1);
        }
        break;
      case 'H': {
        repeat('h');
        int h = fH;
        if (twelve) {
          // On a 12-hour clock 0 becomes 12, 12 stays 12 and 13 becomes 1.
          h %= 12;
          if (h == 0) h = 12;
        }
        out += Pad(h, count >= 2 ? 2 : 1);
        break;
      }
      case 'N':
        repeat(c); // 'n' or an 'm' after an hour
        out += Pad(fN, count >= 2 ? 2 : 1);
        break;
      case 'S':
        repeat('s');
        out += Pad(fS, count >= 2 ? 2 : 1);
        break;
      case 'Z':
        repeat('z');
        // A single 'z' writes 7 ms as "7"; two or more write "007".
        out += Pad(fZ, count >= 2 ? 3 : 1);
        break;
      case 'T':
        repeat('t');
        Append(count == 1 ? fFs.ShortTimeFormat : fFs.LongTimeFormat, out, depth + 1);
        break;
      case 'C':
        Append(fFs.ShortDateFormat, out, depth + 1);
        // At exactly midnight the time is left out, so 'c' gives the date alone.
        if (fHasTime) {
          out += ' ';
          Append(fFs.LongTimeFormat, out, depth + 1);
        }
        break;
      case 'A':
        count = AmPm(f, i, out);
        // An 'a' that begins no marker is copied as an ordinary character; count must be set back
        // to 1 or the loop would not advance.
        if (count == 0) {
          out += c;
          count = 1;
        }
        break;
      case '/':
        out += fFs.DateSeparator;
        break;
      case ':':
        out += fFs.TimeSeparator;
        break;
      case '\'':
      case '"': {
        // Quoted text runs to the next quote of the same kind and is copied without the quotes.
        // With no closing quote it runs to the end of the format; count then goes one past the
        // end, which ends the loop.
        size_t end = f.find(c, i + 1);
        if (end == std::string_view::npos) end = f.size();
        out.append(f.substr(i + 1, end - i - 1));
        count = end - i + 1;
        break;
      }
      default:
        out += c;
      }
      i += count;
    }
  }

private:
  static bool StartsCi(std::string_view f, size_t i, std::string_view what) {
    // i must not exceed f.size(), since the subtraction is unsigned.
    return f.size() - i >= what.size() && SameText(f.substr(i, what.size()), what);
  }

  static bool Uses12Hour(std::string_view f) {
    // Markers inside quoted text are skipped, so a literal word containing one does not switch the
    // hours to 12-hour form.
    char quote = 0;
    for (size_t i = 0; i < f.size(); ++i) {
      char c = f[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (StartsCi(f, i, "am/pm") || StartsCi(f, i, "a/p") || StartsCi(f, i, "ampm")) {
        return true;
      }
    }
    return false;
  }

  // Writes an am/pm marker at f[i]; returns its length, 0 when there is none.
  size_t AmPm(std::string_view f, size_t i, std::string& out) {
    bool pm = fH >= 12;
    if (StartsCi(f, i, "am/pm")) {
      // The marker is copied out of the format itself and so keeps its letter case: at 15:00
      // "AM/PM" gives "PM" and "am/pm" gives "pm".
      out.append(f.substr(pm ? i + 3 : i, 2));
      return 5;
    }
    if (StartsCi(f, i, "a/p")) {
      out += f[pm ? i + 2 : i];
      return 3;
    }
    if (StartsCi(f, i, "ampm")) {
      // This form takes its text from the settings rather than from the format.
      out += pm ? fFs.TimePMString : fFs.TimeAMString;
      return 4;
    }
    return 0;
  }

  const TFormatSettings& fFs;
  int fY, fM, fD, fH, fN, fS, fZ, fDow;
  bool fHasTime;
};

// ---- Parsing ----

struct TScanner {
  // A view of the caller's text, which must outlive the scanner; P is the next position to read.
  std::string_view S;
  size_t P = 0;

  void Blanks() {
    while (P < S.size() && S[P] == ' ')
      ++P;
  }
  bool Char(char c) {
    if (P < S.size() && S[P] == c) {
      ++P;
      return true;
    }
    return false;
  }
  // Up to maxDigits digits; digits read in n.
  bool Number(int& value, int& n, int maxDigits = 9) {
    // The limit of 9 digits keeps the value within int. Further digits stay unread for the caller
    // to handle. With no digit at P it returns false and does not move.
    n = 0;
    value = 0;
    while (P < S.size() && S[P] >= '0' && S[P] <= '9' && n < maxDigits) {
      value = value * 10 + (S[P++] - '0');
      ++n;
    }
    return n > 0;
  }
  bool AtEnd() const { return P >= S.size(); }
};

// Order of day, month and year in the short date format: "DMY", "MDY" or "YMD".
std::string DateOrder(const TFormatSettings& fs) {
  std::string order;
  for (char c : fs.ShortDateFormat) {
    // Clearing bit 0x20 folds letters to upper case. Only the first appearance of each letter
    // counts, so "dd/mm/yyyy" yields "DMY".
    char u = static_cast<char>(c & ~0x20);
    if ((u == 'D' || u == 'M' || u == 'Y') && order.find(u) == std::string::npos) order += u;
  }
  if (order == "DMY" || order == "MDY" || order == "YMD") return order;
  // Other orders are mapped by their first letter: "YDM" is read as "YMD", and a format with none
  // of the three letters as "MDY".
  return order.starts_with('Y') ? "YMD" : (order.starts_with('D') ? "DMY" : "MDY");
}

// Reads two or three numbers in the order of the short date format; with two, the current year is
// assumed. It may leave the scanner moved on failure, so callers then start again with a new one.
bool ScanDate(TScanner& sc, const TFormatSettings& fs, TDateTime& value) {
  sc.Blanks();
  int v[3] = {0, 0, 0}, digits[3] = {0, 0, 0};
  int count = 0;
  while (count < 3) {
    if (!sc.Number(v[count], digits[count])) return false;
    ++count;
    // A separator after the second number makes a third one mandatory: "5/3" is accepted but
    // "5/3/" is not.
    if (count == 3 || !sc.Char(fs.DateSeparator)) break;
  }
  if (count < 2) return false;
  std::string order = DateOrder(fs);
  int y, m, d, yDigits = 4;
  if (count == 3) {
    int iy = static_cast<int>(order.find('Y')), im = static_cast<int>(order.find('M')),
        id = static_cast<int>(order.find('D'));
    y = v[iy], m = v[im], d = v[id], yDigits = digits[iy];
  } else {
    y = CurrentYear();
    bool dayFirst = order.find('D') < order.find('M');
    d = dayFirst ? v[0] : v[1];
    m = dayFirst ? v[1] : v[0];
  }
  // Places a one- or two-digit year in the century window. With current year 2025 and window 50,
  // base is 1975: 80 becomes 1980, while 30 becomes 1930, lies before base and moves to 2030.
  // Years typed with more digits, such as "0030", stay as they are, as does an assumed current
  // year.
  if (yDigits <= 2 && y <= 99) {
    int base = CurrentYear() - fs.TwoDigitYearCenturyWindow;
    y += base / 100 * 100;
    if (fs.TwoDigitYearCenturyWindow > 0 && y < base) y += 100;
  }
  sc.Char(fs.DateSeparator); // a trailing separator is allowed
  return TryEncodeDate(y, m, d, value);
}

bool Marker(TScanner& sc, std::string_view marker) {
  // An empty marker must not match, or a blank AM string in the settings would turn any time into
  // a morning one. The position moves on a match alone.
  if (marker.empty() || sc.S.size() - sc.P < marker.size()) return false;
  if (!AnsiSameText(sc.S.substr(sc.P, marker.size()), marker)) return false;
  sc.P += marker.size();
  return true;
}

bool ScanTime(TScanner& sc, const TFormatSettings& fs, TDateTime& value) {
  sc.Blanks();
  int h, n = 0, s = 0, ms = 0, dn;
  if (!sc.Number(h, dn, 2)) return false;
  bool hasMinutes = false;
  if (sc.Char(fs.TimeSeparator)) {
    if (!sc.Number(n, dn, 2)) return false;
    hasMinutes = true;
    if (sc.Char(fs.TimeSeparator)) {
      if (!sc.Number(s, dn, 2)) return false;
      if (sc.Char(fs.DecimalSeparator) || sc.Char('.')) {
        // A fraction of a second, rounded to the millisecond.
        int frac = 0, fd = 0;
        if (!sc.Number(frac, fd, 9)) return false;
        // Digits after the ninth are skipped so that they are not taken for unexpected trailing
        // text.
        while (sc.P < sc.S.size() && sc.S[sc.P] >= '0' && sc.S[sc.P] <= '9')
          ++sc.P;
        double f = frac / std::pow(10.0, fd);
        ms = static_cast<int>(std::lround(f * 1000));
        // .9996 rounds to 1000, which TryEncodeTime would reject, so it is held at 999 within the
        // same second.
        if (ms == 1000) ms = 999;
      }
    }
  }
  sc.Blanks();
  int half = -1;
  // Longer markers are tried before the single letters; otherwise "A" would match first and leave
  // the "M" unread.
  if (Marker(sc, fs.TimeAMString) || Marker(sc, "AM") || Marker(sc, "A"))
    half = 0;
  else if (Marker(sc, fs.TimePMString) || Marker(sc, "PM") || Marker(sc, "P"))
    half = 1;
  // A bare number is not a time: "10" fails, while "10:30" and "10 PM" are accepted.
  if (!hasMinutes && half < 0) return false;
  if (half >= 0) {
    if (h < 1 || h > 12) return false;
    // 12 AM becomes hour 0 and 12 PM hour 12; 3 PM becomes 15.
    h = h % 12 + half * 12;
  }
  // Trailing blanks are consumed here, so callers need just an AtEnd check.
  sc.Blanks();
  return TryEncodeTime(h, n, s, ms, value);
}

// "yyyy-mm-dd", then optionally [T ]hh:nn[:ss[.fff]]; the zone, if any, in offsetMin.
bool ScanISO(std::string_view s, TDateTime& value, bool& hasZone, int& offsetMin) {
  // trimmed as Trim does, without a copy
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
    s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
    s.remove_suffix(1);
  TScanner sc{s};
  int y, m, d, n;
  // Field widths are fixed, so the digit count is checked after each number: "2024-5-01" is
  // rejected.
  if (!sc.Number(y, n, 4) || n != 4 || !sc.Char('-') || !sc.Number(m, n, 2) || n != 2 || !sc.Char('-') ||
      !sc.Number(d, n, 2) || n != 2)
    return false;
  TDateTime date;
  if (!TryEncodeDate(y, m, d, date)) return false;
  int h = 0, mi = 0, se = 0, ms = 0;
  hasZone = false;
  offsetMin = 0;
  if (sc.Char('T') || sc.Char('t') || sc.Char(' ')) {
    if (!sc.Number(h, n, 2) || n != 2 || !sc.Char(':') || !sc.Number(mi, n, 2) || n != 2) return false;
    if (sc.Char(':')) {
      if (!sc.Number(se, n, 2) || n != 2) return false;
      if (sc.Char('.') || sc.Char(',')) {
        int frac, fd;
        if (!sc.Number(frac, fd, 9)) return false;
        while (sc.P < sc.S.size() && sc.S[sc.P] >= '0' && sc.S[sc.P] <= '9')
          ++sc.P;
        // May give 1000 for .9996. Unlike in ScanTime this is allowed, since the milliseconds are
        // added to a linear total below and carry into the next second.
        ms = static_cast<int>(std::lround(frac / std::pow(10.0, fd) * 1000));
      }
    }
    if (sc.Char('Z') || sc.Char('z')) {
      hasZone = true;
    } else if (sc.P < sc.S.size() && (sc.S[sc.P] == '+' || sc.S[sc.P] == '-')) {
      bool neg = sc.S[sc.P++] == '-';
      int oh, om = 0;
      if (!sc.Number(oh, n, 2) || n != 2) return false;
      // The colon is optional, and so are the minutes: "+05:30", "+0530" and "+05" are all
      // accepted.
      sc.Char(':');
      if (!sc.AtEnd() && (!sc.Number(om, n, 2) || n != 2)) return false;
      if (oh > 23 || om > 59) return false;
      hasZone = true;
      // Minutes ahead of UTC, negative to the west: "-03:30" gives -210. Callers subtract it to
      // reach UTC.
      offsetMin = (neg ? -1 : 1) * (oh * 60 + om);
    }
  }
  if (!sc.AtEnd()) return false;
  if (h > 23 || mi > 59 || se > 59) return false;
  int64_t day;
  int64_t dummy;
  Split(date, day, dummy);
  value = MillisecondsToDateTime(day * kMsPerDay + ((h * 60 + mi) * 60 + se) * 1000LL + ms);
  return true;
}

// Being noreturn, it lets the StrTo functions return their local value after a failed check
// without a further branch.
[[noreturn]] void BadValue(std::string_view s, const char* what) {
  throw EConvertError("'" + std::string(s) + "' is not a valid " + what);
}

int64_t OffsetSeconds(time_t t) {
  tm lt;
  localtime_r(&t, &lt);
  // Seconds east of UTC at that instant, daylight saving included, so the result depends on t and
  // not just on the zone.
  return lt.tm_gmtoff;
}

} // namespace

// ---- Encode and decode ----

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInAMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // An invalid month gives 0 days rather than an error.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

int DaysInAYear(int year) {
  return IsLeapYear(year) ? 366 : 365;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
    return false;
  // 1899-12-30 gives 0 and 1900-01-01 gives 2; earlier dates are negative.
  value = static_cast<double>(DaysFromCivil(year, month, day) - kEpoch);
  return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& value) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
    return false;
  // The result is in [0, 1): 18:00 is 64800000 / 86400000 = 0.75. Hour 24 and second 60 are
  // rejected above.
  value = static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / kMsPerDay;
  return true;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& value) {
  TDateTime d, t;
  if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, min, sec, msec, t)) return false;
  // The fraction counts forward from midnight even on negative days, so it is subtracted there:
  // 06:00 on 1899-12-29 is -1.25, not -0.75.
  value = d >= 0 ? d + t : d - t;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime v;
  if (!TryEncodeDate(year, month, day, v)) throw EConvertError("Invalid argument to date encode");
  return v;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime v;
  if (!TryEncodeTime(hour, min, sec, msec, v)) throw EConvertError("Invalid argument to time encode");
  return v;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  TDateTime v;
  if (!TryEncodeDateTime(year, month, day, hour, min, sec, msec, v))
    throw EConvertError("Invalid argument to date encode");
  return v;
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec) {
  int64_t d, ms;
  Split(value, d, ms);
  CivilFromDays(d + kEpoch, year, month, day);
  msec = static_cast<int>(ms % 1000);
  sec = static_cast<int>(ms / 1000 % 60);
  min = static_cast<int>(ms / 60000 % 60);
  hour = static_cast<int>(ms / 3600000);
}

// Goes through the full decode, so a time that rounds up to midnight moves the date too, and
// DecodeDate and DecodeTime agree on the same value.
void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  int h, n, s, z;
  DecodeDateTime(value, year, month, day, h, n, s, z);
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
  int y, m, d;
  DecodeDateTime(value, y, m, d, hour, min, sec, msec);
}

// The return value tells whether the year is a leap year, not whether decoding succeeded.
bool DecodeDateFully(TDateTime value, int& year, int& month, int& day, int& dow) {
  DecodeDate(value, year, month, day);
  dow = DayOfWeek(value);
  return IsLeapYear(year);
}

// Signed milliseconds since 1899-12-30 00:00, on a linear scale that can be added and compared.
// NaN, infinities and values beyond 1e9 days throw EInvalidOp, which reaches the callers built on
// it.
int64_t DateTimeToMilliseconds(TDateTime value) {
  if (!std::isfinite(value) || std::fabs(value) > 1e9) // far beyond year 9999; keeps the arithmetic in range
    throw EInvalidOp("Invalid floating point operation");
  double whole = std::trunc(value);
  // The fraction is taken without its sign because time runs forward within a negative day: -1.25
  // gives -86400000 + 21600000 = -64800000.
  double frac = std::fabs(value - whole);
  auto day = static_cast<int64_t>(whole);
  auto ms = static_cast<int64_t>(std::llround(frac * kMsPerDay));
  if (ms >= kMsPerDay) { // rounds into the next day
    ms -= kMsPerDay;
    ++day;
  }
  return day * kMsPerDay + ms;
}

TDateTime MillisecondsToDateTime(int64_t msecs) {
  // Rounding down keeps the time part non-negative for moments before the epoch.
  int64_t day = FloorDiv(msecs, kMsPerDay);
  return Combine(day, msecs - day * kMsPerDay);
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  int64_t d, ms;
  Split(value, d, ms);
  return TTimeStamp{static_cast<int>(ms), static_cast<int>(d + DateDelta)};
}

TDateTime TimeStampToDateTime(const TTimeStamp& value) {
  // Time must lie within one day and Date must be positive; TimeStampToMSecs does no such check.
  if (value.Time < 0 || value.Time >= MSecsPerDay || value.Date <= 0)
    throw EConvertError("Invalid time stamp");
  return Combine(static_cast<int64_t>(value.Date) - DateDelta, value.Time);
}

int64_t TimeStampToMSecs(const TTimeStamp& value) {
  return static_cast<int64_t>(value.Date) * kMsPerDay + value.Time;
}

TTimeStamp MSecsToTimeStamp(int64_t msecs) {
  int64_t d = FloorDiv(msecs, kMsPerDay);
  return TTimeStamp{static_cast<int>(msecs - d * kMsPerDay), static_cast<int>(d)};
}

int64_t DateTimeToUnix(TDateTime value) {
  // Rounds down, so half a second before 1970 gives -1 rather than 0.
  return FloorDiv(DateTimeToMilliseconds(value) - static_cast<int64_t>(UnixDateDelta) * kMsPerDay, 1000);
}

TDateTime UnixToDateTime(int64_t seconds) {
  return MillisecondsToDateTime(seconds * 1000 + static_cast<int64_t>(UnixDateDelta) * kMsPerDay);
}

// ---- Clock ----

TDateTime NowUTC() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // CLOCK_REALTIME counts from 1970, so the distance to the TDateTime epoch is added; the part
  // below a millisecond is dropped.
  return MillisecondsToDateTime(static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000 +
                                static_cast<int64_t>(UnixDateDelta) * kMsPerDay);
}

TDateTime Now() {
  return UTCToLocal(NowUTC());
}
// Date and Time each read the clock. Code that needs a matching pair should split one Now() value,
// or midnight may fall between the two calls.
TDateTime Date() {
  return DateOf(Now());
}
TDateTime Time() {
  return TimeOf(Now());
}

TDateTime UTCToLocal(TDateTime value) {
  int64_t ms = DateTimeToMilliseconds(value);
  time_t t = static_cast<time_t>(FloorDiv(ms - static_cast<int64_t>(UnixDateDelta) * kMsPerDay, 1000));
  // Uses the offset in force at that moment, so a summer date is converted with summer time even
  // when called in winter.
  return MillisecondsToDateTime(ms + OffsetSeconds(t) * 1000);
}

TDateTime LocalToUTC(TDateTime value) {
  int y, m, d, h, n, s, z;
  DecodeDateTime(value, y, m, d, h, n, s, z);
  tm lt{};
  lt.tm_year = y - 1900;
  lt.tm_mon = m - 1;
  lt.tm_mday = d;
  lt.tm_hour = h;
  lt.tm_min = n;
  lt.tm_sec = s;
  // -1 lets mktime find out whether daylight saving applies to this local time.
  lt.tm_isdst = -1;
  time_t t = mktime(&lt);
  // tm has no milliseconds, so z is added back separately.
  return MillisecondsToDateTime(static_cast<int64_t>(t) * 1000 + z +
                                static_cast<int64_t>(UnixDateDelta) * kMsPerDay);
}

// ---- Calendar ----

int DaysInMonth(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return DaysInAMonth(y, m);
}

int DayOfWeek(TDateTime value) {
  int64_t d, ms;
  Split(value, d, ms);
  // The second modulo keeps the result in 1..7 for negative day numbers.
  return static_cast<int>(((d + DateDelta) % 7 + 7) % 7) + 1;
}

int DayOfTheWeek(TDateTime value) {
  // Renumbers from Sunday-first to Monday-first: Sunday 1 becomes 7 and Monday 2 becomes 1.
  return (DayOfWeek(value) + 5) % 7 + 1;
}

int DayOfTheYear(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return static_cast<int>(DaysFromCivil(y, m, d) - DaysFromCivil(y, 1, 1)) + 1;
}

int WeekOfTheYear(TDateTime value, int& year) {
  int64_t d, ms;
  Split(value, d, ms);
  // A week belongs to the year that holds its Thursday, as in ISO 8601. For Friday 2021-01-01 the
  // Thursday is 2020-12-31, whose zero-based day of the year is 365, so the result is week 53 and
  // year is set to 2020.
  int64_t thursday = d - DayOfTheWeek(value) + 4;
  int m, day;
  CivilFromDays(thursday + kEpoch, year, m, day);
  int64_t doy = thursday + kEpoch - DaysFromCivil(year, 1, 1);
  return static_cast<int>(doy / 7) + 1;
}

int WeekOfTheYear(TDateTime value) {
  int year;
  return WeekOfTheYear(value, year);
}

int YearOf(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return y;
}
int MonthOf(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return m;
}
int DayOf(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return d;
}
int HourOf(TDateTime value) {
  int h, n, s, z;
  DecodeTime(value, h, n, s, z);
  return h;
}
int MinuteOf(TDateTime value) {
  int h, n, s, z;
  DecodeTime(value, h, n, s, z);
  return n;
}
int SecondOf(TDateTime value) {
  int h, n, s, z;
  DecodeTime(value, h, n, s, z);
  return s;
}
int MilliSecondOf(TDateTime value) {
  int h, n, s, z;
  DecodeTime(value, h, n, s, z);
  return z;
}

TDateTime DateOf(TDateTime value) {
  int64_t d, ms;
  Split(value, d, ms);
  return static_cast<double>(d);
}

// Built from whole milliseconds, so equal times give identical doubles; SameTime and the midnight
// test in TryStrToDate rely on that to compare with ==.
TDateTime TimeOf(TDateTime value) {
  int64_t d, ms;
  Split(value, d, ms);
  return static_cast<double>(ms) / kMsPerDay;
}

TDateTime StartOfTheDay(TDateTime value) {
  return DateOf(value);
}

TDateTime EndOfTheDay(TDateTime value) {
  int64_t d, ms;
  Split(value, d, ms);
  // The last representable millisecond of the day, 23:59:59.999.
  return Combine(d, kMsPerDay - 1);
}

TDateTime StartOfTheMonth(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return EncodeDate(y, m, 1);
}

TDateTime EndOfTheMonth(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return EndOfTheDay(EncodeDate(y, m, DaysInAMonth(y, m)));
}

TDateTime IncMonth(TDateTime value, int months) {
  int64_t day, ms;
  Split(value, day, ms);
  int y, m, d;
  CivilFromDays(day + kEpoch, y, m, d);
  // Months are counted on one scale so that year changes need no special case. 2024-01-31 plus 1
  // gives 24289, hence year 2024 and month 2, and the day is cut from 31 to 29. EncodeDate throws
  // if the year leaves 1..9999.
  int64_t total = static_cast<int64_t>(y) * 12 + (m - 1) + months;
  int ny = static_cast<int>(FloorDiv(total, 12));
  int nm = static_cast<int>(total - static_cast<int64_t>(ny) * 12) + 1;
  TDateTime date = EncodeDate(ny, nm, std::min(d, DaysInAMonth(ny, nm)));
  return Combine(static_cast<int64_t>(date), ms);
}

TDateTime IncYear(TDateTime value, int years) {
  // Inherits the day limit of IncMonth: February 29 becomes February 28 in a common year.
  return IncMonth(value, years * 12);
}
TDateTime IncWeek(TDateTime value, int weeks) {
  return IncDay(value, weeks * 7);
}
TDateTime IncDay(TDateTime value, int days) {
  return MillisecondsToDateTime(DateTimeToMilliseconds(value) + static_cast<int64_t>(days) * kMsPerDay);
}
TDateTime IncHour(TDateTime value, int64_t hours) {
  return MillisecondsToDateTime(DateTimeToMilliseconds(value) + hours * 3600000);
}
TDateTime IncMinute(TDateTime value, int64_t minutes) {
  return MillisecondsToDateTime(DateTimeToMilliseconds(value) + minutes * 60000);
}
TDateTime IncSecond(TDateTime value, int64_t seconds) {
  return MillisecondsToDateTime(DateTimeToMilliseconds(value) + seconds * 1000);
}
TDateTime IncMilliSecond(TDateTime value, int64_t msecs) {
  return MillisecondsToDateTime(DateTimeToMilliseconds(value) + msecs);
}

// The distance has no sign, so the order of a and b does not matter. The functions below divide it
// and drop the remainder: 1999 ms is 1 second.
int64_t MilliSecondsBetween(TDateTime a, TDateTime b) {
  int64_t d = DateTimeToMilliseconds(a) - DateTimeToMilliseconds(b);
  return d < 0 ? -d : d;
}
int64_t SecondsBetween(TDateTime a, TDateTime b) {
  return MilliSecondsBetween(a, b) / 1000;
}
int64_t MinutesBetween(TDateTime a, TDateTime b) {
  return MilliSecondsBetween(a, b) / 60000;
}
int64_t HoursBetween(TDateTime a, TDateTime b) {
  return MilliSecondsBetween(a, b) / 3600000;
}
int64_t DaysBetween(TDateTime a, TDateTime b) {
  // Counts full 24-hour spans, not calendar days: 23:00 to 01:00 the next day gives 0.
  return MilliSecondsBetween(a, b) / kMsPerDay;
}

// Compares whole milliseconds, so tiny floating-point differences between two values do not make
// them unequal.
int CompareDateTime(TDateTime a, TDateTime b) {
  int64_t x = DateTimeToMilliseconds(a), y = DateTimeToMilliseconds(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}
bool SameDateTime(TDateTime a, TDateTime b) {
  return CompareDateTime(a, b) == 0;
}
bool SameDate(TDateTime a, TDateTime b) {
  return DateOf(a) == DateOf(b);
}
bool SameTime(TDateTime a, TDateTime b) {
  return TimeOf(a) == TimeOf(b);
}

// ---- Text ----

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings) {
  std::string out;
  TDateFormatter f(value, settings);
  // An empty format is treated as "c".
  f.Append(format.empty() ? std::string_view("c") : format, out, 0);
  return out;
}
std::string FormatDateTime(std::string_view format, TDateTime value) {
  return FormatDateTime(format, value, FormatSettings());
}

std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.ShortDateFormat, value, settings);
}
std::string DateToStr(TDateTime value) {
  return DateToStr(value, FormatSettings());
}
std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.LongTimeFormat, value, settings);
}
std::string TimeToStr(TDateTime value) {
  return TimeToStr(value, FormatSettings());
}
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime("c", value, settings);
}
std::string DateTimeToStr(TDateTime value) {
  return DateTimeToStr(value, FormatSettings());
}

bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& settings) {
  TScanner sc{s};
  TDateTime v;
  if (ScanDate(sc, settings, v)) {
    sc.Blanks();
    if (sc.AtEnd()) {
      value = v;
      return true;
    }
  }
  bool zone;
  int offset;
  // Second attempt for ISO text that the local format refused, such as "2024-05-01" when the order
  // is day first. A zone or a time other than midnight is refused, since the result is a plain
  // date.
  if (ScanISO(s, v, zone, offset) && !zone && TimeOf(v) == 0) {
    value = v;
    return true;
  }
  return false;
}
bool TryStrToDate(std::string_view s, TDateTime& value) {
  return TryStrToDate(s, value, FormatSettings());
}

bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& settings) {
  TScanner sc{s};
  TDateTime v;
  if (!ScanTime(sc, settings, v) || !sc.AtEnd()) return false;
  value = v;
  return true;
}
bool TryStrToTime(std::string_view s, TDateTime& value) {
  return TryStrToTime(s, value, FormatSettings());
}

bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& settings) {
  TScanner sc{s};
  TDateTime d, t = 0;
  if (ScanDate(sc, settings, d)) {
    sc.Blanks();
    // Either the text ends after the date, leaving t at 0, or a complete time must follow up to
    // the end.
    if (sc.AtEnd() || (ScanTime(sc, settings, t) && sc.AtEnd())) {
      value = d >= 0 ? d + t : d - t;
      return true;
    }
  }
  // A time alone is accepted and falls on day 0. This and the ISO attempt below reread the text
  // from its start.
  if (TryStrToTime(s, t, settings)) {
    value = t;
    return true;
  }
  bool zone;
  int offset;
  // Text with a zone is refused, because the result could not show which zone it is in;
  // TryISO8601ToDate converts such text.
  if (ScanISO(s, d, zone, offset) && !zone) {
    value = d;
    return true;
  }
  return false;
}
bool TryStrToDateTime(std::string_view s, TDateTime& value) {
  return TryStrToDateTime(s, value, FormatSettings());
}

TDateTime StrToDate(std::string_view s, const TFormatSettings& settings) {
  TDateTime v;
  if (!TryStrToDate(s, v, settings)) BadValue(s, "date");
  return v;
}
TDateTime StrToDate(std::string_view s) {
  return StrToDate(s, FormatSettings());
}
TDateTime StrToTime(std::string_view s, const TFormatSettings& settings) {
  TDateTime v;
  if (!TryStrToTime(s, v, settings)) BadValue(s, "time");
  return v;
}
TDateTime StrToTime(std::string_view s) {
  return StrToTime(s, FormatSettings());
}
TDateTime StrToDateTime(std::string_view s, const TFormatSettings& settings) {
  TDateTime v;
  if (!TryStrToDateTime(s, v, settings)) BadValue(s, "date and time");
  return v;
}
TDateTime StrToDateTime(std::string_view s) {
  return StrToDateTime(s, FormatSettings());
}
// Returns def instead of throwing when the text cannot be read.
TDateTime StrToDateTimeDef(std::string_view s, TDateTime def, const TFormatSettings& settings) {
  TDateTime v;
  return TryStrToDateTime(s, v, settings) ? v : def;
}
TDateTime StrToDateTimeDef(std::string_view s, TDateTime def) {
  return StrToDateTimeDef(s, def, FormatSettings());
}

bool TryISO8601ToDate(std::string_view s, TDateTime& value, bool returnUTC) {
  TDateTime v;
  bool zone;
  int offset;
  if (!ScanISO(s, v, zone, offset)) return false;
  // 12:00+02:00 has offset 120 and becomes 10:00 UTC, then local time unless returnUTC is set.
  // Text without a zone is returned as written, whatever returnUTC says.
  if (zone) {
    v = IncMinute(v, -offset);
    if (!returnUTC) v = UTCToLocal(v);
  }
  value = v;
  return true;
}

TDateTime ISO8601ToDate(std::string_view s, bool returnUTC) {
  TDateTime v;
  if (!TryISO8601ToDate(s, v, returnUTC)) BadValue(s, "ISO 8601 date");
  return v;
}

std::string FormatISO8601(TDateTime value, char separator, bool milliseconds) {
  int y, m, d, h, n, s, z;
  DecodeDateTime(value, y, m, d, h, n, s, z);
  // The layout is fixed and ignores the format settings; separator stands between date and time,
  // and no zone is written.
  std::string out = Pad(y, 4) + "-" + Pad(m, 2) + "-" + Pad(d, 2) + separator + Pad(h, 2) + ":" + Pad(n, 2) +
                    ":" + Pad(s, 2);
  if (milliseconds) out += "." + Pad(z, 3);
  return out;
}

std::string DateToISO8601(TDateTime value, bool inputIsUTC) {
  std::string out = FormatISO8601(value, 'T', true);
  if (inputIsUTC) return out + "Z";
  // The offset comes from converting this very value to UTC, so it reflects daylight saving on
  // that date rather than today.
  int64_t offset = DateTimeToMilliseconds(value) - DateTimeToMilliseconds(LocalToUTC(value));
  int minutes = static_cast<int>(offset / 60000);
  out += minutes < 0 ? '-' : '+';
  // The sign is written once above and removed here, or Pad would repeat it in both parts: -210
  // gives "-03:30".
  if (minutes < 0) minutes = -minutes;
  return out + Pad(minutes / 60, 2) + ":" + Pad(minutes % 60, 2);
}
