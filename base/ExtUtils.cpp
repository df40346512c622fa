/*
 * Gathers small helpers for numbers, bits, texts, fixed-width fields, Unix time and the process
 * environment, along with a line reader and a few stream and list classes. Number and date
 * formatting and the local-time conversions share the separators and UnixBias, which
 * InitializeExtUtils loads at start-up and which a later call refreshes. The fixed-width field
 * converters all go through ParseFixed, and the time functions treat local time as UTC minus
 * UnixBias.
 */
#include "base/ExtUtils.h"

#include <dlfcn.h>
#include <link.h>
#include <pwd.h>
#include <unistd.h>

#include <QGuiApplication>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "base/FileSysInfo.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"

// Seconds to add to local time to get UTC, so a zone three hours east has -10800. The same value
// stands in when the local time can't be read.
int32_t UnixBias = -10800;

namespace {

char gDecimalSeparator = '.';
std::string gThousandSeparator = ",";
// Takes day, month and year in that order.
std::string gDateFormat = "%2.2d.%2.2d.%d";

// Loads the settings during static initialisation. It must stay below the variables above: they
// are initialised in order of definition, and the strings would otherwise be assigned before they
// are constructed.
struct TStart {
  TStart() { InitializeExtUtils(); }
} gStart;

bool IsBlank(char c) {
  return c == ' ';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int32_t BitOf(int32_t n) {
  // Wraps any bit number into 0..31, so 35 means bit 3 and -1 means bit 31. Shifts stay defined
  // that way.
  return int32_t(uint32_t(n) % 32);
}

// The digits of a fixed-width field: blanks, sign, zeros, digits and (when allowed) one point. Valid only
// when the whole buffer is consumed and the digits fit 64 bits.
bool ParseFixed(const char* Buffer, int Length, bool AllowPoint, bool AllowMinus, bool& Negative, uint64_t& Digits,
                int& Decimals) {
  Negative = false;
  Digits = 0;
  Decimals = 0;
  if (!Buffer || Length <= 0) return false;
  int i = 0;
  while (i < Length && IsBlank(Buffer[i]))
    ++i;
  // With AllowMinus off a minus isn't consumed here and fails as a non-digit in the loop. Blanks
  // after the sign or after the digits fail there too.
  if (i < Length && (Buffer[i] == '+' || (AllowMinus && Buffer[i] == '-'))) Negative = Buffer[i++] == '-';
  bool any = false, point = false;
  for (; i < Length; ++i) {
    char c = Buffer[i];
    if (IsDigit(c)) {
      any = true;
      // the digits are kept as a signed 64-bit number: more than fit make the field invalid
      if (__builtin_mul_overflow(Digits, uint64_t(10), &Digits) ||
          __builtin_add_overflow(Digits, uint64_t(c - '0'), &Digits) || Digits > 9223372036854775808ull)
        return false;
      // Trailing zeros count: "12.50" gives the digits 1250 with 2 decimals.
      if (point) ++Decimals;
    } else if (c == '.' && AllowPoint && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // A field of blanks, a lone sign or a lone point has no digit and is invalid.
  return any;
}

const char* const Months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int64_t FloorDiv(int64_t a, int64_t b) {
  // C++ division cuts toward zero; this goes down instead, so -1 / 86400 is -1 and not 0.
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace

void InitializeExtUtils() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // tm_gmtoff counts seconds east of UTC, hence the sign change. The offset in force at this
  // moment then serves for every date converted, whatever the season of that date.
  UnixBias = localtime_r(&now, &tm) ? int32_t(-tm.tm_gmtoff) : -10800;
  const TFormatSettings& fs = FormatSettings();
  gDecimalSeparator = fs.DecimalSeparator;
  gThousandSeparator = fs.ThousandSeparator;
  gDateFormat = std::string("%2.2d") + fs.DateSeparator + "%2.2d" + fs.DateSeparator + "%d";
}

// ---- numbers and bits --------------------------------------------------------------------------------

std::string EIntToStr(int32_t n) {
  return std::to_string(n);
}
int32_t EAbs(int32_t n) {
  return n < 0 ? int32_t(0u - uint32_t(n)) : n; // INT_MIN stays, as on the platform
}
int32_t EMax(int32_t a, int32_t b) {
  return a > b ? a : b;
}
int32_t EMin(int32_t a, int32_t b) {
  return a < b ? a : b;
}
int32_t ESign(int32_t n) {
  return (n > 0) - (n < 0);
}

int32_t EDivMod(int32_t a, int32_t b, int32_t& Remainder) {
  if (b == 0) throw EDivByZero("Division by zero");
  // This quotient would be 2^31, one more than int32 holds, and the division is undefined in C++.
  if (a == INT32_MIN && b == -1) throw EIntOverflow("Integer overflow");
  // The remainder takes the sign of a: -7 by 2 gives -3 and remainder -1.
  Remainder = a % b;
  return a / b;
}

uint32_t EBSwap(uint32_t x) {
  return __builtin_bswap32(x);
}
uint16_t EBSwapWord(uint16_t x) {
  return __builtin_bswap16(x);
}
void EBSwapDouble(const void* Source, void* Destination) {
  // The copy lets Source and Destination be the same memory and needs no alignment.
  uint8_t tmp[8];
  std::memcpy(tmp, Source, 8);
  for (int i = 0; i < 8; ++i)
    static_cast<uint8_t*>(Destination)[i] = tmp[7 - i];
}
int32_t ESetBitCount(uint32_t x) {
  return __builtin_popcount(x);
}
bool EIsBitSet(uint32_t x, int32_t n) {
  return (x >> BitOf(n)) & 1u;
}
void ESetBit(uint32_t& x, int32_t n) {
  x |= 1u << BitOf(n);
}
void EClearBit(uint32_t& x, int32_t n) {
  x &= ~(1u << BitOf(n));
}
void EToggleBit(uint32_t& x, int32_t n) {
  x ^= 1u << BitOf(n);
}

int32_t EDeleteBit(uint32_t& x, int32_t n) {
  const int32_t b = BitOf(n);
  if (b == 0) {
    x >>= 1;
    return n / 32;
  }
  // Bits below b stay and those above move down one, with a zero coming in at the top. Deleting
  // bit 2 of binary 10110 keeps the low 10 and gives 1010.
  const uint32_t low = x & ((1u << b) - 1);
  // For bit 31 nothing lies above, and a shift by 32 would be undefined.
  const uint32_t high = b == 31 ? 0 : (x >> (b + 1)) << b;
  x = high | low;
  return 32 - b;
}

int32_t EInsertBit(uint32_t& x, int32_t n) {
  const int32_t b = BitOf(n);
  if (b == 0) {
    x <<= 1;
    return n / 32;
  }
  // Bits from b upward move up one and the new bit is zero: inserting at bit 1 of binary 1011
  // gives 10101.
  const uint32_t low = x & ((1u << b) - 1);
  // the bit shifted past the top is lost (a 32-bit shift by 32 is undefined)
  x = uint32_t(uint64_t(x >> b) << (b + 1)) | low;
  return 32 - b;
}

int32_t EByteToInt(uint8_t b) {
  return b;
}
int32_t EIntIIF(bool Condition, int32_t a, int32_t b) {
  return Condition ? a : b;
}
std::string EStrIIF(bool Condition, const std::string& a, const std::string& b) {
  return Condition ? a : b;
}

int32_t EHexToInt(std::string_view Text, int32_t Default) {
  // Eight digits fill 32 bits, so a longer text is refused even when it begins with zeros.
  if (Text.empty() || Text.size() > 8) return Default;
  uint32_t v = 0;
  for (char c : Text) {
    int d = IsDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) return Default;
    v = v * 16 + uint32_t(d);
  }
  // The bits are taken as signed, so "FFFFFFFF" gives -1.
  return int32_t(v);
}

char EVarToChar(const Variant& v) {
  if (VarIsNull(v)) return '\0';
  std::string s = VarToStr(v);
  return s.empty() ? '\0' : s[0];
}

int32_t EVarToInt(const Variant& v) {
  return VarIsNull(v) ? 0 : v.AsInteger();
}

// ---- texts -------------------------------------------------------------------------------------------

int EStrComp(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  // compare promises only a sign, so the result is brought to -1, 0 or 1. Bytes compare as
  // unsigned values.
  return (c > 0) - (c < 0);
}

bool EIsZero(std::string_view Text) {
  size_t i = 0;
  while (i < Text.size() && IsBlank(Text[i]))
    ++i;
  // One sign may stand before the digits, so "-0,00" is zero; an empty or blank text counts as
  // zero as well.
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) ++i;
  for (; i < Text.size(); ++i)
    if (Text[i] != ' ' && Text[i] != ',' && Text[i] != '.' && Text[i] != '0') return false;
  return true;
}

bool EIsEmpty(std::string_view Text) {
  for (char c : Text)
    if (c != ' ') return false;
  return true;
}

bool EIsEmptyOrZeroPChar(const char* Buffer, int Length) {
  if (!Buffer) return true;
  // Stricter than EIsZero: a sign, comma or point makes the field non-zero.
  for (int i = 0; i < Length; ++i)
    if (Buffer[i] != ' ' && Buffer[i] != '0') return false;
  return true;
}

bool EIsDwobNumber(const AnsiString& Text, bool AllowPoint) {
  const std::string& s = Text.Bytes();
  if (s.empty()) return false;
  size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  bool point = false;
  for (size_t k = i; k < s.size(); ++k) {
    if (IsDigit(s[k])) continue;
    // One point is accepted, but not as the very first character: "1.5" passes and ".5" doesn't.
    if (s[k] == '.' && AllowPoint && !point && k > 0) {
      point = true;
      continue;
    }
    return false;
  }
  return true;
}

AnsiString EPadRight(const AnsiString& Text, int Length) {
  std::string s = Text.Bytes();
  // resize does both jobs, padding a short text with blanks and cutting a long one to Length
  // bytes. A negative Length counts as 0.
  s.resize(size_t(std::max(Length, 0)), ' ');
  return AnsiString::FromBytes(s);
}

std::string EPadRight(const std::string& Text, int Length) {
  const size_t n = size_t(std::max(Length, 0));
  // The width is measured by Utf8Length here and not in bytes as in the AnsiString overload, so
  // the cut needs Utf8Offset to find its byte position.
  const size_t have = Utf8Length(Text);
  if (have >= n) return Text.substr(0, Utf8Offset(Text, n));
  return Text + std::string(n - have, ' ');
}

AnsiString EPadLeft(const AnsiString& Text, int Length) {
  const std::string& s = Text.Bytes();
  const size_t n = size_t(std::max(Length, 0));
  // A text that is too long keeps its first n bytes, not its last.
  if (s.size() >= n) return AnsiString::FromBytes(s.substr(0, n));
  return AnsiString::FromBytes(std::string(n - s.size(), ' ') + s);
}

AnsiString ETrimSize(const AnsiString& Text, int Length) {
  return AnsiString::FromBytes(Text.Bytes().substr(0, size_t(std::max(Length, 0))));
}

AnsiString ESetString(const char* Buffer, int Length) {
  if (!Buffer || Length <= 0) return {};
  return AnsiString::FromBytes(Buffer, size_t(Length));
}

std::string ESlashStr(const std::string& Path) {
  // An empty path stays empty, since a lone backslash would name a root.
  if (Path.empty() || Path.back() == '\\') return Path;
  return Path + '\\';
}

std::string EExtractWord(std::string_view Text, int N) {
  if (N < 1) return {};
  int word = 0;
  size_t i = 0;
  while (i < Text.size()) {
    // A run of blanks and tabs separates words once, so there are no empty words; EWordNum differs
    // in this.
    while (i < Text.size() && (Text[i] == ' ' || Text[i] == '\t'))
      ++i;
    if (i >= Text.size()) break;
    size_t start = i;
    while (i < Text.size() && Text[i] != ' ' && Text[i] != '\t')
      ++i;
    if (++word == N) return std::string(Text.substr(start, i - start));
  }
  return {};
}

int EPosNum(char C, std::string_view Text, int N) {
  if (N < 1) return 0;
  int seen = 0;
  for (size_t i = 0; i < Text.size(); ++i)
    if (Text[i] == C && ++seen == N) return int(i) + 1;
  // Positions count from 1, and too few matches give the place just past the end. In "a,b,c" the
  // second comma is at 4 and asking for a third gives 6.
  return int(Text.size()) + 1;
}

std::string EWordNum(char C, std::string_view Text, int N) {
  if (N < 1) return {};
  size_t start = 0;
  for (int k = 1; k < N; ++k) {
    size_t p = Text.find(C, start);
    // Separators next to each other enclose an empty word, so word 2 of "a::c" is empty. A word
    // beyond the last is empty too, and the caller can't tell the two apart.
    if (p == std::string_view::npos) return {};
    start = p + 1;
  }
  size_t end = Text.find(C, start);
  return std::string(Text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

template <class C> static const uint8_t* PosInMemory(uint8_t B, const void* P, C& Count) {
  const uint8_t* p = static_cast<const uint8_t*>(P);
  if (!p) {
    Count = 0;
    return p;
  }
  const void* hit = std::memchr(p, B, size_t(Count));
  if (!hit) {
    const uint8_t* end = p + Count;
    // On a miss the result is the end of the block and Count is 0, so Count tells a hit from a
    // miss.
    Count = 0;
    return end;
  }
  const uint8_t* h = static_cast<const uint8_t*>(hit);
  // Count becomes the bytes left from the hit onward, the hit included: a hit at offset 3 of 10
  // leaves 7. To search on, the caller must step past the hit and lower Count by one.
  Count -= C(h - p);
  return h;
}
const uint8_t* EPosInMemory(uint8_t B, const void* P, uint32_t& Count) {
  return PosInMemory(B, P, Count);
}
const uint8_t* EPosInMemory(uint8_t B, const void* P, uint64_t& Count) {
  return PosInMemory(B, P, Count);
}

int EStrLLen(const char* Text, int Maximum) {
  if (!Text || Maximum <= 0) return 0;
  // Looks at no more than Maximum bytes, so the buffer needs no terminator.
  const void* z = std::memchr(Text, 0, size_t(Maximum));
  return z ? int(static_cast<const char*>(z) - Text) : Maximum;
}

std::string EFormatNumber(std::string_view Digits, int Decimals) {
  std::string sign;
  size_t i = 0;
  if (i < Digits.size() && (Digits[i] == '-' || Digits[i] == '+')) {
    if (Digits[i] == '-') sign = "-";
    ++i;
  }
  while (i < Digits.size() && Digits[i] == '0')
    ++i;
  std::string d(Digits.substr(i));
  if (Decimals <= 0) return sign + (d.empty() ? "0" : d);
  // Zeros are put in front until one digit is left before the separator: "-5" with 2 decimals
  // becomes 005 and then "-0.05" with a point as separator.
  if (d.size() < size_t(Decimals) + 1) d.insert(0, size_t(Decimals) + 1 - d.size(), '0');
  return sign + d.substr(0, d.size() - size_t(Decimals)) + gDecimalSeparator + d.substr(d.size() - size_t(Decimals));
}

std::string EFormatNumberPChar(const char* Buffer, int Length, int Decimals) {
  return EFormatNumber(Buffer && Length > 0 ? std::string_view(Buffer, size_t(Length)) : std::string_view(),
                       Decimals);
}

std::string EDisplayInt(std::string_view Text) {
  // The first comma or point ends the integer part, and the rest is copied as it is. Text that
  // already has group commas is therefore grouped only before its first comma.
  size_t end = Text.find_first_of(",.");
  if (end == std::string_view::npos) end = Text.size();
  std::string out(Text.substr(end));
  int run = 0;
  for (size_t k = end; k > 0; --k) {
    char c = Text[k - 1];
    if (IsDigit(c)) {
      // The separator goes in only when a fourth digit turns up, so none ever leads: "123456"
      // becomes "123,456" and "-123" stays as it is.
      if (run == 3) {
        out.insert(0, gThousandSeparator);
        run = 0;
      }
      ++run;
    } else {
      run = 0;
    }
    out.insert(out.begin(), c);
  }
  return out;
}

AnsiString EWinToDos(const AnsiString& Text) {
  std::string s = Text.Bytes();
  for (char& c : s) {
    // Goes from code page 1251 through Unicode to 866; a character that has no place in 866
    // becomes a question mark.
    int b = UnicodeToCodePage(CodePageToUnicode(uint8_t(c), 1251), 866);
    c = b < 0 ? '?' : char(b);
  }
  return AnsiString::FromBytes(s);
}

char32_t AnsiToUnicode(uint8_t B) {
  return CodePageToUnicode(B, GetAnsiCodePage());
}

std::string Einet_ntoa(uint32_t Address) {
  char buf[16];
  // The lowest byte is printed first, which suits a network-order address loaded on a
  // little-endian machine. The longest result has 15 characters and fills buf with its terminator.
  int n = snprintf(buf, sizeof buf, "%u.%u.%u.%u", Address & 0xFF, (Address >> 8) & 0xFF, (Address >> 16) & 0xFF,
                   Address >> 24);
  return std::string(buf, size_t(n));
}

int Einet_ntoa(uint32_t Address, char* Buffer, int Capacity) {
  if (!Buffer || Capacity <= 0) return 0;
  std::string s = Einet_ntoa(Address);
  int n = std::min(int(s.size()), Capacity);
  std::memcpy(Buffer, s.data(), size_t(n));
  // The terminator is written only when there is room, so a caller whose result equals Capacity
  // must go by the returned length.
  if (n < Capacity) Buffer[n] = '\0';
  return n;
}

// ---- fixed-width fields ------------------------------------------------------------------------------

int32_t EStrToIntPChar(const char* Buffer, int Length, int32_t Default) {
  bool neg;
  uint64_t v;
  int dec;
  if (!ParseFixed(Buffer, Length, false, true, neg, v, dec)) return Default;
  // The negative range reaches one further than the positive one, so the limit depends on the
  // sign.
  if (neg ? v > 2147483648ull : v > 2147483647ull) return Default;
  // Negated in 64 bits, because 2147483648 has no positive int32 form.
  return neg ? int32_t(-int64_t(v)) : int32_t(v);
}

uint32_t EStrToUIntPChar(const char* Buffer, int Length, uint32_t Default) {
  bool neg;
  uint64_t v;
  int dec;
  // A minus makes the field invalid here, even in front of zero.
  if (!ParseFixed(Buffer, Length, false, false, neg, v, dec) || v > 0xFFFFFFFFull) return Default;
  return uint32_t(v);
}

namespace {
// A decimal field as a signed 64-bit number of its digits; false (decimals -1) when not valid.
bool ParseDecimal(const char* Buffer, int Length, int64_t& Digits, int& Decimals) {
  bool neg;
  uint64_t v;
  // ParseFixed lets the magnitude 2^63 through for the sake of the lowest int64; with a positive
  // sign it is refused here.
  if (!ParseFixed(Buffer, Length, true, true, neg, v, Decimals) || Decimals > 16 ||
      v > (neg ? 9223372036854775808ull : 9223372036854775807ull)) {
    // -1 tells an invalid field from a real zero, since both give the value 0.
    Decimals = -1;
    Digits = 0;
    return false;
  }
  // Subtracting in unsigned arithmetic is defined even for 2^63, which becomes the lowest int64.
  Digits = neg ? int64_t(0 - v) : int64_t(v);
  return true;
}
} // namespace

double EStrToDoublePChar(const char* Buffer, int Length, int& Decimals) {
  int64_t digits;
  if (!ParseDecimal(Buffer, Length, digits, Decimals)) return 0;
  // At most 16 decimals get here, and such powers of ten are exact in a double. "12.50" is thus
  // 1250 / 100.
  double p = 1;
  for (int i = 0; i < Decimals; ++i)
    p *= 10;
  // the magnitude is divided, so -0 cannot arise and the digits round once
  return digits < 0 ? -(double(uint64_t(0) - uint64_t(digits)) / p) : double(digits) / p;
}

int64_t EStrToFixedPChar(const char* Buffer, int Length, int& Decimals) {
  int64_t digits;
  // The result can be ignored: a failed parse has already set digits to 0 and Decimals to -1.
  ParseDecimal(Buffer, Length, digits, Decimals);
  return digits;
}

// ---- time --------------------------------------------------------------------------------------------

namespace {
int64_t SecondsOfDay(int64_t t) {
  // Subtracting the bias gives local time; the next line lifts a negative remainder. With a bias
  // of -10800, t = 0 is 10800, or 03:00:00.
  int64_t s = (t - UnixBias) % 86400;
  return s < 0 ? s + 86400 : s;
}
} // namespace

std::string EUnixTimeToStr(int64_t t) {
  int64_t s = SecondsOfDay(t);
  char buf[16];
  snprintf(buf, sizeof buf, "%2.2d:%2.2d:%2.2d", int(s / 3600), int(s / 60 % 60), int(s % 60));
  return buf;
}

int32_t EUnixTimeToDecimal(int64_t t) {
  int64_t s = SecondsOfDay(t);
  // Packs the time as decimal hhmmss: 13:05:09 becomes 130509.
  return int32_t(s / 3600 * 10000 + s / 60 % 60 * 100 + s % 60);
}

TDateTime EUnixTimeToTime(int64_t t) {
  return double(SecondsOfDay(t)) / 86400.0;
}

int64_t EUnixStrToTime(std::string_view Text) {
  // Missing or unreadable parts count as 0, so "10:30" is half past ten.
  int h = StrToIntDef(EWordNum(':', Text, 1), 0), m = StrToIntDef(EWordNum(':', Text, 2), 0),
      s = StrToIntDef(EWordNum(':', Text, 3), 0);
  // The result is an offset from midnight UTC and may be negative: with a bias of -10800, "01:00"
  // gives -7200.
  return int64_t(h) * 3600 + int64_t(m) * 60 + s + UnixBias;
}

TDateTime EUnixDateToDate(int64_t t) {
  // Date stamps are whole days without UnixBias. Only the time half carries it, so adding both
  // halves in EDateTimeToUnixStamp applies it once.
  return double(UnixDateDelta + t / 86400);
}

std::string EUnixDateToStr(int64_t t) {
  int y, m, d;
  DecodeDate(EUnixDateToDate(t), y, m, d);
  return Format(gDateFormat, {d, m, y});
}

int64_t EDateToUnixDate(TDateTime Date) {
  // The cast drops the time of day.
  return (int64_t(Date) - UnixDateDelta) * 86400;
}

int64_t EUnixStrToDate(std::string_view Text) {
  return EDateToUnixDate(StrToDate(Text));
}

int64_t ETimeToUnixTime(TDateTime DateTime) {
  // The time stamp holds milliseconds since midnight, so the division gives whole seconds.
  return DateTimeToTimeStamp(DateTime).Time / 1000 + UnixBias;
}

int64_t EDateTimeToUnixStamp(TDateTime DateTime) {
  return EDateToUnixDate(DateTime) + ETimeToUnixTime(DateTime);
}

TDateTime EUnixStampToDateTime(int64_t t) {
  const int64_t days = t / 86400, s = t % 86400;
  // A day is added so that, for t from 0 up, a zone west of UTC can't make ms negative; the -1 in
  // the date takes it off again. With a bias of -10800, t = 7200 gives 104400000 ms, which is day
  // 0 at 05:00.
  const int64_t ms = (s - UnixBias) * 1000 + 86400000;
  TTimeStamp ts;
  ts.Date = int(UnixDateDelta + DateDelta + days + ms / 86400000 - 1);
  ts.Time = int(ms % 86400000);
  return TimeStampToDateTime(ts);
}

TDateTime EWebTimeToDateTime(std::string_view Text) {
  // The words are weekday, day, month, year and time. The zone after them isn't read: the time is
  // taken as UTC.
  const std::string day = EWordNum(' ', Text, 2), month = EWordNum(' ', Text, 3), year = EWordNum(' ', Text, 4),
                    time = EWordNum(' ', Text, 5);
  int m = 0;
  for (int i = 0; i < 12; ++i)
    if (month == Months[i]) m = i + 1;
  TDateTime date = EncodeDate(StrToInt(year), m, StrToInt(day)); // month 0: the invalid-date error
  TTimeStamp ts = DateTimeToTimeStamp(date + StrToTime(time));
  // Moves UTC to local time. With a bias of -10800, 22:30 becomes 91800000 ms, which is one day
  // over and leaves 01:30.
  int64_t ms = int64_t(ts.Time) - int64_t(UnixBias) * 1000;
  ts.Date = int(ts.Date + FloorDiv(ms, 86400000));
  // FloorDiv keeps this within 0..86399999 even when ms is negative, as happens west of UTC
  // shortly after midnight.
  ts.Time = int(ms - FloorDiv(ms, 86400000) * 86400000);
  return TimeStampToDateTime(ts);
}

// ---- environment -------------------------------------------------------------------------------------

std::string EGetTempFileName(const std::string& Prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + Prefix + "XXXXXX";
  // mkstemp writes the final name over the X characters, so it needs a writable, terminated
  // buffer.
  std::vector<char> buf(path.begin(), path.end());
  buf.push_back('\0');
  int fd = mkstemp(buf.data());
  if (fd < 0) return Prefix;
  // The empty file stays on disk and holds the name; removing it is up to the caller.
  close(fd);
  return buf.data();
}

uint8_t EGetShiftState() {
  if (!QGuiApplication::instance()) return 0;
  Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
  // Shift is 1, Alt 2 and Control 4, so Shift with Control gives 5.
  return uint8_t((m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::AltModifier ? 2 : 0) | (m & Qt::ControlModifier ? 4 : 0));
}

std::string EModuleName(void* Module) {
  if (Module) {
    link_map* lm = nullptr;
    // The loader gives the main program an empty name, so that case goes on to the executable's
    // own link.
    if (dlinfo(Module, RTLD_DI_LINKMAP, &lm) == 0 && lm && lm->l_name && *lm->l_name) return lm->l_name;
  }
  char buf[4096];
  // readlink writes no terminator, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

uint16_t EGetModuleLocale(void* Module) {
  TFileVersionInfo info(EModuleName(Module));
  std::string t = info.Translation();
  if (t.size() < 4) return 0;
  // The first four characters are read as hex: "0409" gives 1033. Text that isn't hex gives 0.
  return uint16_t(EHexToInt(t.substr(0, 4), 0));
}

std::string GetCurrentUser() {
  passwd pw{}, *result = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result) != 0 || !result || !pw.pw_name) return {};
  // pw_name points into buf, so the name has to be copied before buf goes away.
  std::string name = pw.pw_name;
  if (name.size() > 255) name.resize(255);
  return name;
}

// ---- TTextFileReader ---------------------------------------------------------------------------------

TTextFileReader::TTextFileReader(const std::string& aFileName)
    : fStream(std::make_unique<TFileStream>(aFileName, fmOpenRead | fmShareDenyNone)), fFileName(aFileName) {}

bool TTextFileReader::Fill() {
  // Once a read has brought nothing, the stream isn't asked again. Call this only with fCount at
  // 0, because the buffer is overwritten from its start.
  if (fEof) return false;
  int64_t n = fStream->Read(fBuffer, BufferSize);
  fPos = 0;
  fCount = int(std::max<int64_t>(n, 0));
  if (n <= 0) fEof = true;
  return fCount > 0;
}

AnsiString TTextFileReader::Readln() {
  std::string line;
  bool any = false;
  for (;;) {
    if (fCount == 0 && !Fill()) break;
    const void* lf = std::memchr(fBuffer + fPos, '\n', size_t(fCount));
    if (lf) {
      int len = int(static_cast<const char*>(lf) - (fBuffer + fPos));
      line.append(fBuffer + fPos, size_t(len));
      // Steps past the line feed, which isn't part of the result. A carriage return before it
      // stays in the line.
      fPos += len + 1;
      fCount -= len + 1;
      return AnsiString::FromBytes(line);
    }
    // No line feed in the buffer: keep this piece and go on, so a line may be longer than the
    // buffer.
    line.append(fBuffer + fPos, size_t(fCount));
    any = true;
    fPos += fCount;
    fCount = 0;
  }
  if (!any || fDone) return {};
  fDone = true; // the last line without a line feed comes once
  return AnsiString::FromBytes(line);
}

// ---- TFastMemoryStream -------------------------------------------------------------------------------

int64_t extutils::TFastMemoryStream::RoundCapacity(int64_t NewCapacity, int64_t Current) {
  if (NewCapacity <= 0) return 0;
  // The step is 32 KiB and doubles when the current capacity reaches 256 KiB, 512 KiB and so on,
  // up to 1 MiB from 4 MiB. Larger streams thus grow less often.
  int64_t g = 32 * 1024;
  for (int64_t c = 256 * 1024; Current >= c && g < 1024 * 1024; c *= 2)
    g *= 2;
  // Rounds up to a whole step: 100000 bytes with nothing allocated gives 131072.
  return (NewCapacity + g - 1) / g * g;
}

void extutils::TFastMemoryStream::Realloc(int64_t NewCapacity) {
  // A request for exactly the current size isn't rounded, which lets SetCapacity trim the stream
  // to fit.
  int64_t cap = NewCapacity > 0 && NewCapacity != int64_t(FSize) ? RoundCapacity(NewCapacity, Capacity())
                                                                  : std::max<int64_t>(NewCapacity, 0);
  if (cap == Capacity()) return;
  ++fReallocCount;
  try {
    if (cap == 0) {
      // clear alone keeps the memory; shrink_to_fit asks for its release.
      FData.clear();
      FData.shrink_to_fit();
    } else {
      FData.resize(size_t(cap));
    }
  } catch (const std::bad_alloc&) {
    throw EStreamError("Out of memory while expanding memory stream");
  }
}

void extutils::TFastMemoryStream::SetCapacity(int64_t NewCapacity) {
  // The capacity can't go below the data already held, so a small or negative request trims to the
  // size.
  if (NewCapacity < int64_t(FSize)) NewCapacity = int64_t(FSize);
  Realloc(NewCapacity);
}

int64_t extutils::TFastMemoryStream::Write(const void* Buffer, int64_t Count) {
  // Room is made first, in rounded steps, so that a run of small writes doesn't reallocate each
  // time.
  if (Count > 0 && int64_t(FPosition) + Count > Capacity()) Realloc(int64_t(FPosition) + Count);
  return TMemoryStream::Write(Buffer, Count);
}

void extutils::TFastMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize > Capacity()) Realloc(NewSize);
  TMemoryStream::SetSize(NewSize);
}

// ---- TSortedStringList -------------------------------------------------------------------------------

TSortedStringList::TSortedStringList(TDuplicates Duplicates) {
  SetDuplicates(Duplicates);
  SetSorted(true);
}

int TSortedStringList::CompareStrings(std::string_view a, std::string_view b) const {
  // Byte order puts "B" before "a" when case counts.
  return CaseSensitive() ? EStrComp(a, b) : CompareText(a, b);
}

// ---- TAnonymousFileStream ----------------------------------------------------------------------------

namespace {
std::string PrepareAnonymous(const std::string& FileName, uint16_t Mode) {
  std::error_code ec;
  std::string path = std::filesystem::absolute(FileName, ec).lexically_normal().string();
  if (ec) path = FileName;
  // Removing the old name leaves its data to any process that still has it open, while the new
  // stream gets a file of its own. This must happen before the base constructor opens the path,
  // which is why it runs in the initialiser.
  if (Mode == fmCreate) unlink(path.c_str()); // made anew, never truncated in place
  return path;
}
} // namespace

TAnonymousFileStream::TAnonymousFileStream(const std::string& FileName, uint16_t Mode)
    : TFileStream(PrepareAnonymous(FileName, Mode), Mode) {}
