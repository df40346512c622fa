/*
 * Handles strings as UTF-8 bytes while counting positions and lengths in code points. Decoding
 * goes through DecodeAt, mostly by way of Utf8Next, which turns a malformed byte into U+FFFD and
 * moves one byte on, so loops over bad text still end. Two groups of functions sit on top: the
 * plain ones compare bytes or fold ASCII letters, and the Ansi and Text search ones fold case
 * through UnicodeLower and UnicodeUpper; CompareText and SameText belong to the first group.
 * Searches work in byte offsets inside and turn them into 1-based positions at the end.
 */
#include "platform/rtl/RtlString.h"

#include <algorithm>

namespace {

// Bytes after the first in a sequence have the form 10xxxxxx.
bool IsCont(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Decodes one sequence; returns its length, or 0 when malformed.
size_t DecodeAt(std::string_view s, size_t pos, char32_t& cp) {
  // The caller must make sure pos is inside s. On a 0 result cp may hold a partial value and must
  // not be used.
  auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t len;
  char32_t min;
  // Leads 0xC0 and 0xC1 are left out because they could only spell ASCII in two bytes. min is the
  // smallest value that needs this length.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, min = 0x80, cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, min = 0x800, cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, min = 0x10000, cp = b0 & 0x07;
  } else {
    return 0;
  }
  // The text ends in the middle of the sequence.
  if (pos + len > s.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    auto b = static_cast<unsigned char>(s[pos + i]);
    if (!IsCont(b)) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects values written longer than needed, surrogates, and values past the Unicode range. E0
  // 80 AF decodes to 0x2F, below the minimum 0x800 for three bytes, so it is malformed.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Collation weight: case folded, Ё/ё placed right after Е/е.
uint32_t Primary(char32_t cp) {
  // Doubling leaves a free odd number between neighbours: е weighs 2154, ё 2155 and ж 2156.
  // Without it ё (0x451) would sort after я.
  char32_t l = UnicodeLower(cp);
  if (l == 0x451) return 0x435 * 2 + 1;
  return static_cast<uint32_t>(l) * 2;
}

int Sign(long long v) {
  return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

char AsciiUpper(char c) {
  // Changes ASCII letters alone, so it can run over UTF-8 byte by byte without harming multi-byte
  // characters.
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

template <class F> std::string MapCodePoints(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      // The cast to one char relies on f mapping ASCII to ASCII, as both UnicodeUpper and
      // UnicodeLower do.
      out += static_cast<char>(f(b));
      ++pos;
      continue;
    }
    size_t start = pos;
    char32_t cp;
    size_t len = DecodeAt(s, pos, cp);
    if (len == 0) { // keep malformed bytes as they are
      out += s[pos++];
      continue;
    }
    pos += len;
    // An unchanged code point is copied from the source; a changed one is encoded anew and may
    // differ in length, as U+0130 (two bytes) does when it becomes 'i'.
    char32_t m = f(cp);
    if (m == cp)
      out.append(s.substr(start, len));
    else
      Utf8Append(out, m);
  }
  return out;
}

// Byte length of the case-blind match of sub at s[pos], or npos.
size_t MatchTextAt(std::string_view s, size_t pos, std::string_view sub) {
  // The two positions move separately because letters that match may have different byte lengths.
  // The result is therefore measured in s, not in sub: "i" against U+0130 gives 2. An empty sub
  // matches with length 0.
  size_t i = pos, j = 0;
  while (j < sub.size()) {
    if (i >= s.size()) return std::string_view::npos;
    char32_t a = Utf8Next(s, i), b = Utf8Next(sub, j);
    if (a != b && UnicodeLower(a) != UnicodeLower(b)) return std::string_view::npos;
  }
  return i - pos;
}

// Byte offset of the first case-blind match at or after from, or npos; the match's length in len.
size_t FindText(std::string_view s, std::string_view sub, size_t from, size_t& len) {
  // p may equal the size, so an empty sub is found even at the end. Stepping with Utf8Next keeps a
  // match from starting inside a character.
  for (size_t p = from; p <= s.size();) {
    size_t m = MatchTextAt(s, p, sub);
    if (m != std::string_view::npos) {
      len = m;
      return p;
    }
    if (p == s.size()) break;
    Utf8Next(s, p);
  }
  return std::string_view::npos;
}

size_t CountTo(std::string_view s, size_t byteOffset) {
  // Turns a byte offset found by a search into a count of code points before it.
  return Utf8Length(s.substr(0, byteOffset));
}

std::u32string Folded(std::string_view s) {
  std::u32string out = Utf8ToUtf32(s);
  for (auto& c : out)
    c = UnicodeLower(c);
  return out;
}

} // namespace

// ---- UTF-8 ----

char32_t Utf8Next(std::string_view s, size_t& pos) {
  // Returns 0 at the end, but a NUL in the text also decodes to 0, so loops test pos and not the
  // result.
  if (pos >= s.size()) return 0;
  char32_t cp;
  size_t len = DecodeAt(s, pos, cp);
  if (len == 0) {
    // Skips one byte and not the whole expected sequence, so a valid character right after a
    // broken lead is kept: C3 followed by 'A' gives U+FFFD and then 'A'.
    ++pos;
    return 0xFFFD;
  }
  pos += len;
  return cp;
}

void Utf8Append(std::string& out, char32_t cp) {
  // Surrogates and values out of range cannot be written as valid UTF-8, so they are replaced
  // before a length is chosen.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // The lead byte carries the high bits and each following byte six more: U+0416 gives 0xC0 |
    // 0x10 = D0, then 0x80 | 0x16 = 96.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Utf8Encode(char32_t cp) {
  std::string out;
  Utf8Append(out, cp);
  return out;
}

bool IsValidUtf8(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32_t cp;
    size_t len = DecodeAt(s, pos, cp);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::string Utf8Sanitize(std::string_view s) {
  // Valid text is returned byte for byte; otherwise each malformed byte becomes the three bytes of
  // U+FFFD, so the result can grow.
  if (IsValidUtf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  size_t pos = 0;
  while (pos < s.size())
    Utf8Append(out, Utf8Next(s, pos));
  return out;
}

// A malformed byte counts as one, the same as in Utf8Offset, so lengths and offsets agree on bad
// text too.
size_t Utf8Length(std::string_view s) {
  size_t n = 0, pos = 0;
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80)
      ++pos;
    else
      Utf8Next(s, pos);
    ++n;
  }
  return n;
}

size_t Utf8Offset(std::string_view s, size_t index) {
  size_t pos = 0;
  // An index past the end stops at the size, so the result can be given to substr without a range
  // error.
  for (size_t i = 0; i < index && pos < s.size(); ++i) {
    if (static_cast<unsigned char>(s[pos]) < 0x80)
      ++pos;
    else
      Utf8Next(s, pos);
  }
  return pos;
}

std::string Utf8Copy(std::string_view s, size_t index, size_t count) {
  size_t start = Utf8Offset(s, index);
  std::string_view rest = s.substr(start);
  if (count == std::string_view::npos) return std::string(rest);
  // The count is measured from start within rest: for "Привет", index 1 and count 2, start is byte
  // 2 and the next 4 bytes give "ри".
  return std::string(rest.substr(0, Utf8Offset(rest, count)));
}

std::u32string Utf8ToUtf32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size())
    out += Utf8Next(s, pos);
  return out;
}

std::string Utf32ToUtf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s)
    Utf8Append(out, c);
  return out;
}

std::string Copy(std::string_view s, ptrdiff_t index, ptrdiff_t count) {
  // An index below 1 moves to the first character and leaves count as it is, so Copy(s, -2, 3)
  // gives the first three characters.
  if (index < 1) index = 1;
  if (count <= 0) return {};
  return Utf8Copy(s, static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

ptrdiff_t Length(std::string_view s) {
  return static_cast<ptrdiff_t>(Utf8Length(s));
}

// ---- UTF-16 ----

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    char32_t cp = Utf8Next(s, pos);
    if (cp >= 0x10000) {
      // Code points beyond 16 bits become a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
      // high ten bits give D83D and low ten bits DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t u = s[i];
    // Joins a pair when a high surrogate is directly followed by a low one, testing the length
    // before looking ahead. The extra step of i skips the second half.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    Utf8Append(out, u); // a lone surrogate becomes U+FFFD
  }
  return out;
}

// ---- Case ----

char32_t UnicodeLower(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  // 0xD7 is the multiplication sign, which lies among the capitals but has no lower case.
  if (c < 0x100) return (c >= 0xC0 && c <= 0xDE && c != 0xD7) ? c + 32 : c;
  if (c < 0x180) {
    // Must come before the parity tests: 0x130 is even and would otherwise become 0x131, the
    // dotless i.
    if (c == 0x130) return 'i';
    if (c == 0x178) return 0xFF;
    // In this block capitals and small letters alternate. Here the capital is the even one (0x100
    // becomes 0x101); in the ranges of the next test it is the odd one (0x139 becomes 0x13A).
    if ((c < 0x138 || (c >= 0x14A && c <= 0x177)) && c % 2 == 0) return c + 1;
    if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && c % 2 == 1) return c + 1;
    return c;
  }
  if (c >= 0x370 && c < 0x400) {
    if (c == 0x386) return 0x3AC;
    // The accented Greek capitals lie apart from the main alphabet, so each group has its own
    // distance: 0x388 + 37 = 0x3AD, and 0x38E + 63 = 0x3CD.
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB)) return c + 32;
    return c;
  }
  if (c >= 0x400 && c < 0x530) {
    // Cyrillic has two distances: Ё (0x401) + 80 = 0x451, while А (0x410) + 32 = 0x430. Beyond
    // 0x460 the letters come in neighbouring pairs.
    if (c < 0x410) return c + 80;
    if (c < 0x430) return c + 32;
    // Its small letter is not the next code point but the one after the pairs 0x4C1 to 0x4CE, in
    // which the capital is odd.
    if (c == 0x4C0) return 0x4CF;
    if (((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || c >= 0x4D0) && c % 2 == 0) return c + 1;
    if (c >= 0x4C1 && c <= 0x4CE && c % 2 == 1) return c + 1;
  }
  return c;
}

char32_t UnicodeUpper(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
  if (c < 0x100) {
    if (c == 0xFF) return 0x178;
    return (c >= 0xE0 && c <= 0xFE && c != 0xF7) ? c - 32 : c;
  }
  if (c < 0x180) {
    // Taken before the parity test, which would give 0x130. The way back differs: UnicodeLower
    // turns 'I' into a dotted 'i'.
    if (c == 0x131) return 'I';
    if (((c >= 0x101 && c <= 0x137) || (c >= 0x14B && c <= 0x177)) && c % 2 == 1) return c - 1;
    if (((c >= 0x13A && c <= 0x148) || (c >= 0x17A && c <= 0x17E)) && c % 2 == 0) return c - 1;
    return c;
  }
  if (c >= 0x370 && c < 0x400) {
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return c - 37;
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return c - 63;
    // The final sigma shares its capital with the ordinary one, so lowering the result gives 0x3C3
    // and not 0x3C2.
    if (c == 0x3C2) return 0x3A3;
    if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB)) return c - 32;
    return c;
  }
  if (c >= 0x400 && c < 0x530) {
    if (c >= 0x430 && c < 0x450) return c - 32;
    if (c >= 0x450 && c < 0x460) return c - 80;
    if (c == 0x4CF) return 0x4C0;
    if (((c >= 0x461 && c <= 0x481) || (c >= 0x48B && c <= 0x4BF) || c >= 0x4D1) && c % 2 == 1) return c - 1;
    if (c >= 0x4C2 && c <= 0x4CE && c % 2 == 0) return c - 1;
  }
  return c;
}

bool IsUnicodeLetter(char32_t c) {
  // Setting bit 0x20 folds the two ASCII cases together; '@' and '[' land just outside a to z.
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA;
  if (c < 0x250) return c != 0xD7 && c != 0xF7;
  if (c >= 0x370 && c < 0x400)
    return c == 0x386 || (c >= 0x388 && c != 0x38B && c != 0x38D && c != 0x3A2 && c != 0x3F6);
  // Leaves out 0x482 to 0x489, which are a sign and combining marks among the Cyrillic letters.
  if (c >= 0x400 && c < 0x530) return c < 0x482 || c > 0x489;
  return UnicodeUpper(c) != c || UnicodeLower(c) != c;
}

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    c = AsciiUpper(c);
  return out;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    c = AsciiLower(c);
  return out;
}

char UpCase(char c) {
  return AsciiUpper(c);
}

std::string AnsiUpperCase(std::string_view s) {
  return MapCodePoints(s, UnicodeUpper);
}
std::string AnsiLowerCase(std::string_view s) {
  return MapCodePoints(s, UnicodeLower);
}

AnsiString AnsiUpperCase(const AnsiString& s) {
  unsigned page = GetAnsiCodePage();
  std::string out = s.Bytes();
  for (auto& c : out) {
    // Takes each byte to Unicode, changes its case and brings it back to the same code page. A
    // negative result means the page has no such letter, so the byte stays as it was. The length
    // in bytes never changes.
    int r = UnicodeToCodePage(UnicodeUpper(CodePageToUnicode(static_cast<unsigned char>(c), page)), page);
    if (r >= 0) c = static_cast<char>(r);
  }
  return AnsiString::FromBytes(out);
}

AnsiString AnsiLowerCase(const AnsiString& s) {
  unsigned page = GetAnsiCodePage();
  std::string out = s.Bytes();
  for (auto& c : out) {
    int r = UnicodeToCodePage(UnicodeLower(CodePageToUnicode(static_cast<unsigned char>(c), page)), page);
    if (r >= 0) c = static_cast<char>(r);
  }
  return AnsiString::FromBytes(out);
}

// ---- Comparison ----

int CompareStr(std::string_view a, std::string_view b) {
  // Orders by unsigned bytes, which for valid UTF-8 is the same as ordering by code point. The
  // result is brought to -1, 0 or 1.
  return Sign(a.compare(b));
}
bool SameStr(std::string_view a, std::string_view b) {
  return a == b;
}

int CompareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Folds to upper case, so '_' (0x5F) sorts after the letters; AnsiCompareText folds to lower
    // case and puts it before them. Lists sorted with one must not be searched with the other.
    auto x = static_cast<unsigned char>(AsciiUpper(a[i])), y = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return Sign(static_cast<long long>(a.size()) - static_cast<long long>(b.size()));
}

bool SameText(std::string_view a, std::string_view b) {
  // Unequal sizes can be refused at once because ASCII folding does not change the length in
  // bytes.
  return a.size() == b.size() && CompareText(a, b) == 0;
}

int AnsiCompareText(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    // A shortcut that gives the same order as Primary, whose doubling does not alter how ASCII
    // letters compare. When one side is not ASCII, both go through Primary.
    if (ca < 0x80 && cb < 0x80) { // ASCII pair: fold inline
      ++i, ++j;
      if (ca == cb) continue;
      ca = static_cast<unsigned char>(AsciiLower(static_cast<char>(ca)));
      cb = static_cast<unsigned char>(AsciiLower(static_cast<char>(cb)));
      if (ca != cb) return ca < cb ? -1 : 1;
      continue;
    }
    uint32_t x = Primary(Utf8Next(a, i)), y = Primary(Utf8Next(b, j));
    if (x != y) return x < y ? -1 : 1;
  }
  // At least one text is used up here: the one with characters left is greater, and two finished
  // texts give 0.
  return (i < a.size()) - (j < b.size());
}

int AnsiCompareStr(std::string_view a, std::string_view b) {
  if (int r = AnsiCompareText(a, b)) return r;
  // Equal but for case: the first difference decides, lower case first.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // Equal weights mean both texts have the same number of code points, so the two positions stay
    // in step.
    char32_t x = Utf8Next(a, i), y = Utf8Next(b, j);
    if (x == y) continue;
    // A character that has a different upper case is a small letter, so "a" sorts before "A". This
    // settles ties alone; "A" still comes before "b".
    bool xl = UnicodeUpper(x) != x, yl = UnicodeUpper(y) != y;
    if (xl != yl) return xl ? -1 : 1;
    return x < y ? -1 : 1;
  }
  return 0;
}

bool AnsiSameStr(std::string_view a, std::string_view b) {
  return a == b;
}
bool AnsiSameText(std::string_view a, std::string_view b) {
  return AnsiCompareText(a, b) == 0;
}

int AnsiCompareStr(const AnsiString& a, const AnsiString& b) {
  return AnsiCompareStr(a.ToUtf8(), b.ToUtf8());
}
int AnsiCompareText(const AnsiString& a, const AnsiString& b) {
  return AnsiCompareText(a.ToUtf8(), b.ToUtf8());
}

bool StartsStr(std::string_view sub, std::string_view s) {
  return s.starts_with(sub);
}
bool EndsStr(std::string_view sub, std::string_view s) {
  return s.ends_with(sub);
}
bool StartsText(std::string_view sub, std::string_view s) {
  // Tests position 0 alone; the matched length is not needed. An empty sub matches.
  return MatchTextAt(s, 0, sub) != std::string_view::npos;
}

bool EndsText(std::string_view sub, std::string_view s) {
  // Compares folded code points, because letters that match may differ in byte length and the
  // start of the suffix in s cannot be worked out from the size of sub.
  std::u32string a = Folded(s), b = Folded(sub);
  return a.size() >= b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0;
}

bool ContainsStr(std::string_view s, std::string_view sub) {
  return s.find(sub) != std::string_view::npos;
}

bool ContainsText(std::string_view s, std::string_view sub) {
  size_t len;
  return FindText(s, sub, 0, len) != std::string_view::npos;
}

// ---- Editing ----

std::string Trim(std::string_view s) {
  return TrimRight(TrimLeft(s));
}

std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  // Control characters are trimmed along with spaces. The unsigned cast matters: where char is
  // signed, UTF-8 bytes would be negative and be trimmed as well.
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ')
    ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ')
    --n;
  return std::string(s.substr(0, n));
}

std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags) {
  // An empty pattern would match with length 0 and from would never advance.
  if (oldPattern.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t from = 0;
  while (from <= s.size()) {
    size_t len = oldPattern.size();
    // The case-blind search sets len to the length of the match in s, which may differ from that
    // of the pattern.
    size_t at = (flags & rfIgnoreCase) ? FindText(s, oldPattern, from, len) : s.find(oldPattern, from);
    if (at == std::string_view::npos) break;
    out.append(s.substr(from, at - from));
    out.append(newPattern);
    // Goes on after the match in the source and does not look at inserted text, so replacing "a"
    // with "aa" in "aba" ends with "aabaa".
    from = at + len;
    if (!(flags & rfReplaceAll)) break;
  }
  if (from < s.size()) out.append(s.substr(from));
  return out;
}

ptrdiff_t Pos(std::string_view sub, std::string_view s, ptrdiff_t offset) {
  if (offset < 1 || sub.empty()) return 0;
  // The offset is a 1-based code point position and the search needs bytes. An offset past the end
  // becomes the size, where a non-empty sub is not found.
  size_t start = Utf8Offset(s, static_cast<size_t>(offset - 1));
  size_t at = s.find(sub, start);
  // Back to a 1-based position: "в" in "Привет" is at byte 6, with three characters before it, so
  // the result is 4.
  return at == std::string_view::npos ? 0 : static_cast<ptrdiff_t>(CountTo(s, at)) + 1;
}

ptrdiff_t PosText(std::string_view sub, std::string_view s, ptrdiff_t offset) {
  if (offset < 1 || sub.empty()) return 0;
  size_t len;
  size_t at = FindText(s, sub, Utf8Offset(s, static_cast<size_t>(offset - 1)), len);
  return at == std::string_view::npos ? 0 : static_cast<ptrdiff_t>(CountTo(s, at)) + 1;
}

std::string StringOfChar(char c, size_t count) {
  return std::string(count, c);
}

std::string DupeString(std::string_view s, size_t count) {
  std::string out;
  out.reserve(s.size() * count);
  for (size_t i = 0; i < count; ++i)
    out.append(s);
  return out;
}

std::string QuotedStr(std::string_view s) {
  return AnsiQuotedStr(s, '\'');
}

std::string AnsiQuotedStr(std::string_view s, char quote) {
  std::string out;
  out.reserve(s.size() + 2);
  out += quote;
  for (char c : s) {
    out += c;
    // A quote inside the text is doubled, so it's becomes 'it''s'. Going byte by byte works for an
    // ASCII quote, since such a byte never occurs inside a multi-byte character.
    if (c == quote) out += quote;
  }
  out += quote;
  return out;
}

std::string AnsiExtractQuotedStr(std::string_view s, size_t& pos, char quote) {
  // Without an opening quote the result is empty and pos does not move, which lets a caller tell
  // this from an empty quoted text "''", where pos moves by 2.
  if (pos >= s.size() || s[pos] != quote) return {};
  ++pos;
  std::string out;
  while (pos < s.size()) {
    char c = s[pos++];
    if (c != quote) {
      out += c;
    } else if (pos < s.size() && s[pos] == quote) {
      // Two quotes in a row stand for one; a single one ends the text and pos is left just after
      // it. For 'a''b',x the result is a'b and pos is 6. With no closing quote, the rest of the
      // text is taken.
      out += quote;
      ++pos;
    } else {
      break;
    }
  }
  return out;
}

std::string AnsiDequotedStr(std::string_view s, char quote) {
  size_t pos = 0;
  std::string out = AnsiExtractQuotedStr(s, pos, quote);
  // Gives the text back unchanged when it has no opening quote, or when the quote is opened and
  // never closed, as in 'abc. Text after a closing quote is dropped: 'ab'cd gives ab.
  if ((out.empty() || pos >= s.size()) && !s.empty() && (s.front() != quote || s.back() != quote))
    return std::string(s);
  return out;
}
