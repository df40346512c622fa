#pragma once
// Text helpers: UTF-8 code points, the 8-bit AnsiString and its code pages, UTF-16, case and comparison.
// A std::string holds UTF-8; an AnsiString holds bytes in the process's 8-bit code page.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// ---- UTF-8 code points -------------------------------------------------------------------------

// Decodes the code point at byte offset pos and advances pos past it. A malformed or truncated
// sequence yields U+FFFD and advances by one byte. pos at or past the end yields 0 and stays.
char32_t Utf8Next(std::string_view s, size_t& pos);
// Appends the UTF-8 form of cp (surrogates and values above U+10FFFF become U+FFFD).
void Utf8Append(std::string& out, char32_t cp);
std::string Utf8Encode(char32_t cp);
// Strict check: shortest forms only, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s);
// Replaces every malformed sequence with U+FFFD.
std::string Utf8Sanitize(std::string_view s);
// Number of code points (each malformed byte counts as one).
size_t Utf8Length(std::string_view s);
// Byte offset of the code point with 0-based index; s.size() when index is at or past the end.
size_t Utf8Offset(std::string_view s, size_t index);
// count code points from 0-based code point index (clamped to the text).
std::string Utf8Copy(std::string_view s, size_t index, size_t count = std::string_view::npos);
std::u32string Utf8ToUtf32(std::string_view s);
std::string Utf32ToUtf8(std::u32string_view s);

// The platform's Copy and Length over characters: 1-based code point index, code point count.
std::string Copy(std::string_view s, ptrdiff_t index, ptrdiff_t count);
ptrdiff_t Length(std::string_view s);

// ---- UTF-16 -------------------------------------------------------------------------------------

std::u16string Utf8ToUtf16(std::string_view s);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);

// ---- Code pages ---------------------------------------------------------------------------------

constexpr unsigned CP_1251 = 1251;       // Windows Cyrillic
constexpr unsigned CP_866 = 866;         // DOS Cyrillic
constexpr unsigned CP_KOI8_R = 20866;    // KOI8-R
constexpr unsigned CP_ISO8859_5 = 28595; // ISO 8859-5
constexpr unsigned CP_LATIN1 = 28591;    // ISO 8859-1 (bytes equal code points)

bool IsCodePageSupported(unsigned codePage);
// The process's 8-bit code page (1251 by default). Setting an unsupported one raises EEncodingError.
void SetAnsiCodePage(unsigned codePage);
unsigned GetAnsiCodePage();
// Bumped on every SetAnsiCodePage, so tables built from the code page can tell they are stale.
unsigned AnsiCodePageGeneration();

// The Unicode character of one byte in codePage; U+FFFD for a byte the page leaves undefined.
char32_t CodePageToUnicode(unsigned char byte, unsigned codePage);
// The byte of cp in codePage, or -1 when the page lacks it.
int UnicodeToCodePage(char32_t cp, unsigned codePage);

std::string CodePageToUtf8(std::string_view bytes, unsigned codePage);
// Characters the code page lacks become the replacement byte; replaced (when given) counts them.
std::string Utf8ToCodePage(std::string_view utf8, unsigned codePage, char replacement = '?',
                           size_t* replaced = nullptr);
std::u16string CodePageToUtf16(std::string_view bytes, unsigned codePage);
std::string Utf16ToCodePage(std::u16string_view s, unsigned codePage, char replacement = '?');

// ---- AnsiString ---------------------------------------------------------------------------------

// 8-bit text in the process's code page. Never converts implicitly to or from std::string:
// FromUtf8/ToUtf8 go through the code page, FromBytes/Bytes carry the raw bytes.
class AnsiString {
public:
  AnsiString() = default;
  static AnsiString FromBytes(std::string_view bytes) { return AnsiString(std::string(bytes)); }
  static AnsiString FromBytes(const char* data, size_t size) { return AnsiString(std::string(data, size)); }
  static AnsiString FromUtf8(std::string_view utf8);
  static AnsiString FromUtf16(std::u16string_view s);

  std::string ToUtf8() const;
  std::u16string ToUtf16() const;
  const std::string& Bytes() const noexcept { return fBytes; }
  std::string& Bytes() noexcept { return fBytes; }

  size_t size() const noexcept { return fBytes.size(); }
  size_t Length() const noexcept { return fBytes.size(); }
  bool empty() const noexcept { return fBytes.empty(); }
  const char* data() const noexcept { return fBytes.data(); }
  const char* c_str() const noexcept { return fBytes.c_str(); }
  char operator[](size_t i) const { return fBytes[i]; }
  char& operator[](size_t i) { return fBytes[i]; }
  void clear() noexcept { fBytes.clear(); }
  void resize(size_t n, char c = '\0') { fBytes.resize(n, c); }

  AnsiString& operator+=(const AnsiString& o) {
    fBytes += o.fBytes;
    return *this;
  }
  AnsiString& operator+=(char c) {
    fBytes += c;
    return *this;
  }
  friend AnsiString operator+(AnsiString a, const AnsiString& b) { return a += b; }
  friend bool operator==(const AnsiString&, const AnsiString&) = default;
  // Byte order; use AnsiCompareStr/AnsiCompareText for the code page's collation.
  friend std::strong_ordering operator<=>(const AnsiString& a, const AnsiString& b) {
    return a.fBytes <=> b.fBytes;
  }

private:
  explicit AnsiString(std::string bytes) : fBytes(std::move(bytes)) {}
  std::string fBytes;
};

template <> struct std::hash<AnsiString> {
  size_t operator()(const AnsiString& s) const noexcept { return std::hash<std::string>()(s.Bytes()); }
};

std::string AnsiToUtf8(const AnsiString& s);
AnsiString Utf8ToAnsi(std::string_view utf8);

// ---- Case ---------------------------------------------------------------------------------------

// Simple one-to-one case mapping: Latin (Basic, Latin-1, Extended-A), Greek and Cyrillic (Ё/ё included).
char32_t UnicodeUpper(char32_t cp);
char32_t UnicodeLower(char32_t cp);
bool IsUnicodeLetter(char32_t cp);

// ASCII letters only, as the platform's UpperCase/LowerCase.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
char UpCase(char c);
// Every letter the case tables know (Cyrillic included).
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);
AnsiString AnsiUpperCase(const AnsiString& s);
AnsiString AnsiLowerCase(const AnsiString& s);

// ---- Comparison (results < 0, 0, > 0) ---------------------------------------------------------

// Byte (= code point) order.
int CompareStr(std::string_view a, std::string_view b);
bool SameStr(std::string_view a, std::string_view b);
// ASCII letters compare case-blind; every other byte by its value.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
// Collation: letters case-blind first (Ё right after Е), then lower case before upper case.
int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameStr(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);
// Over the 8-bit text, through the current code page.
int AnsiCompareStr(const AnsiString& a, const AnsiString& b);
int AnsiCompareText(const AnsiString& a, const AnsiString& b);

bool StartsStr(std::string_view sub, std::string_view s);
bool EndsStr(std::string_view sub, std::string_view s);
bool StartsText(std::string_view sub, std::string_view s); // full case-blind
bool EndsText(std::string_view sub, std::string_view s);
bool ContainsStr(std::string_view s, std::string_view sub);
bool ContainsText(std::string_view s, std::string_view sub);

// ---- Editing ------------------------------------------------------------------------------------

// Remove leading/trailing spaces and control characters (bytes <= ' ').
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

enum TReplaceFlags : unsigned { rfNone = 0, rfReplaceAll = 1, rfIgnoreCase = 2 };
constexpr TReplaceFlags operator|(TReplaceFlags a, TReplaceFlags b) {
  return static_cast<TReplaceFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
// rfIgnoreCase matches case-blind over every letter the case tables know.
std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags = rfNone);

// 1-based code point index of the first sub in s at or after code point offset (1-based); 0 if none.
ptrdiff_t Pos(std::string_view sub, std::string_view s, ptrdiff_t offset = 1);
// Same, case-blind.
ptrdiff_t PosText(std::string_view sub, std::string_view s, ptrdiff_t offset = 1);

std::string StringOfChar(char c, size_t count);
std::string DupeString(std::string_view s, size_t count);

// 'text' with inner quotes doubled.
std::string QuotedStr(std::string_view s);
std::string AnsiQuotedStr(std::string_view s, char quote);
// Reads a quoted text from the start of s (doubled quotes become one); pos is left after it.
// Empty when s does not begin with the quote.
std::string AnsiExtractQuotedStr(std::string_view s, size_t& pos, char quote);
// The unquoted text; s itself when it is not a quoted text.
std::string AnsiDequotedStr(std::string_view s, char quote);
