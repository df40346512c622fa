// Code-page tables and conversions between 8-bit text, UTF-8 and UTF-16.
#include <algorithm>
#include <array>
#include <atomic>
#include <utility>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"

namespace {

// Upper halves (bytes 128..255) of the Cyrillic code pages. 1251's unassigned 0x98 maps to U+0098, as
// the system converters do, so that every byte survives a round trip.
// cp1251
constexpr char16_t k1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};
// cp866
constexpr char16_t k866[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C,
    0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429,
    0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436,
    0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407,
    0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};
// koi8_r
constexpr char16_t k20866[128] = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, 0x252C, 0x2534, 0x253C, 0x2580, 0x2584,
    0x2588, 0x258C, 0x2590, 0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248, 0x2264, 0x2265,
    0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7, 0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555,
    0x2556, 0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E, 0x255F, 0x2560, 0x2561, 0x0401,
    0x2562, 0x2563, 0x2564, 0x2565, 0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9, 0x044E,
    0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433, 0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C,
    0x043D, 0x043E, 0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432, 0x044C, 0x044B, 0x0437,
    0x0448, 0x044D, 0x0449, 0x0447, 0x044A, 0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,
    0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x042F, 0x0420, 0x0421, 0x0422,
    0x0423, 0x0416, 0x0412, 0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,
};
// iso8859_5
constexpr char16_t k28595[128] = {
    0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087, 0x0088, 0x0089, 0x008A, 0x008B, 0x008C,
    0x008D, 0x008E, 0x008F, 0x0090, 0x0091, 0x0092, 0x0093, 0x0094, 0x0095, 0x0096, 0x0097, 0x0098, 0x0099,
    0x009A, 0x009B, 0x009C, 0x009D, 0x009E, 0x009F, 0x00A0, 0x0401, 0x0402, 0x0403, 0x0404, 0x0405, 0x0406,
    0x0407, 0x0408, 0x0409, 0x040A, 0x040B, 0x040C, 0x00AD, 0x040E, 0x040F, 0x0410, 0x0411, 0x0412, 0x0413,
    0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420,
    0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D,
    0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A,
    0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, 0x2116, 0x0451, 0x0452, 0x0453, 0x0454,
    0x0455, 0x0456, 0x0457, 0x0458, 0x0459, 0x045A, 0x045B, 0x045C, 0x00A7, 0x045E, 0x045F,
};

// Gives null for CP_LATIN1 as well as for unknown pages, because Latin-1 bytes equal their code
// points and need no table; callers that accept Latin-1 test for it first.
const char16_t* UpperHalf(unsigned codePage) {
  switch (codePage) {
  case CP_1251:
    return k1251;
  case CP_866:
    return k866;
  case CP_KOI8_R:
    return k20866;
  case CP_ISO8859_5:
    return k28595;
  default:
    return nullptr;
  }
}

// Reverse map of one page: a direct table for U+0000..U+04FF, a sorted list for the rest.
class TReverseMap {
public:
  // Filled by running all 256 bytes through CodePageToUnicode, so both directions come from the
  // same tables and cannot drift apart.
  explicit TReverseMap(unsigned codePage) {
    // -1 marks a code point the page lacks. Entries are int16_t because they must hold that mark
    // beside bytes up to 255.
    fDirect.fill(-1);
    for (int b = 0; b < 256; ++b) {
      char32_t cp = CodePageToUnicode(static_cast<unsigned char>(b), codePage);
      if (cp == 0xFFFD) continue;
      if (cp < fDirect.size()) {
        // If two bytes shared a code point, the lower byte would win.
        if (fDirect[cp] < 0) fDirect[cp] = static_cast<int16_t>(b);
      } else {
        fOther.emplace_back(cp, static_cast<unsigned char>(b));
      }
    }
    // Find does a binary search, so the list must be in code point order before the first lookup.
    std::sort(fOther.begin(), fOther.end());
  }
  // Returns the byte, 0 to 255, or -1 when the page has no such character. In cp1251 U+0410 is
  // found directly as 0xC0, while U+20AC lies past the direct table and is searched for, giving
  // 0x88.
  int Find(char32_t cp) const {
    if (cp < fDirect.size()) return fDirect[cp];
    // Byte 0 makes the key sort no later than any entry with the same code point, so the search
    // lands on the first such entry.
    auto it =
        std::lower_bound(fOther.begin(), fOther.end(), std::make_pair(cp, static_cast<unsigned char>(0)));
    return it != fOther.end() && it->first == cp ? it->second : -1;
  }

private:
  // Indexed by code point; 0x500 entries take in ASCII, Latin-1 and the Cyrillic block up to
  // U+04FF.
  std::array<int16_t, 0x500> fDirect;
  std::vector<std::pair<char32_t, unsigned char>> fOther;
};

// The maps for all pages are built together on the first call, and the language makes that
// initialisation safe across threads. The default branch answers with Latin-1, so an unsupported
// page has to be refused before coming here.
const TReverseMap& Reverse(unsigned codePage) {
  static const TReverseMap r1251(CP_1251), r866(CP_866), rKoi(CP_KOI8_R), rIso(CP_ISO8859_5),
      rLatin(CP_LATIN1);
  switch (codePage) {
  case CP_1251:
    return r1251;
  case CP_866:
    return r866;
  case CP_KOI8_R:
    return rKoi;
  case CP_ISO8859_5:
    return rIso;
  default:
    return rLatin;
  }
}

// Conversions call this before Reverse or Utf8Table, which would otherwise treat an unknown page
// as Latin-1 without any error.
void CheckCodePage(unsigned codePage) {
  if (!IsCodePageSupported(codePage))
    throw EEncodingError("Code page " + std::to_string(codePage) + " is not supported");
}

std::atomic<unsigned> gAnsiCodePage{CP_1251};
// Rises on each successful SetAnsiCodePage, even when the same page is set again.
std::atomic<unsigned> gGeneration{0};

} // namespace

bool IsCodePageSupported(unsigned codePage) {
  return codePage == CP_LATIN1 || UpperHalf(codePage) != nullptr;
}

// The check comes first, so an unsupported page raises and leaves the setting as it was. The page
// is stored before the counter rises, so a thread that sees the new count and then reads the page
// gets this page or a later one.
void SetAnsiCodePage(unsigned codePage) {
  CheckCodePage(codePage);
  gAnsiCodePage.store(codePage);
  gGeneration.fetch_add(1);
}

unsigned GetAnsiCodePage() {
  return gAnsiCodePage.load(std::memory_order_relaxed);
}
unsigned AnsiCodePageGeneration() {
  return gGeneration.load();
}

// Bytes below 0x80 are the same in every page; the rest index the upper half, so 0xC0 in cp1251
// reads entry 0x40, U+0410. An unknown page gives U+FFFD for them instead of raising.
char32_t CodePageToUnicode(unsigned char byte, unsigned codePage) {
  if (byte < 0x80 || codePage == CP_LATIN1) return byte;
  const char16_t* half = UpperHalf(codePage);
  return half ? half[byte - 0x80] : 0xFFFD;
}

// Returns the byte or -1. Unlike the string conversions, it does not raise for an unsupported
// page: ASCII still converts and the rest gives -1. U+0410 is 0xC0 in cp1251 but 0x80 in cp866.
int UnicodeToCodePage(char32_t cp, unsigned codePage) {
  if (cp < 0x80) return static_cast<int>(cp);
  if (!IsCodePageSupported(codePage)) return -1;
  return Reverse(codePage).Find(cp);
}

namespace {

// The UTF-8 form of each byte of a page, so decoding is a table copy per byte.
struct TUtf8Table {
  uint8_t Len[256];
  // Three bytes are enough because the page tables hold only 16-bit code points. The text has no
  // terminator, so Len says how much is in use: byte 0x88 of cp1251 is U+20AC, stored as E2 82 AC
  // with length 3.
  char Bytes[256][3];
  explicit TUtf8Table(unsigned codePage) {
    for (int b = 0; b < 256; ++b) {
      std::string u = Utf8Encode(CodePageToUnicode(static_cast<unsigned char>(b), codePage));
      Len[b] = static_cast<uint8_t>(u.size());
      std::copy(u.begin(), u.end(), Bytes[b]);
    }
  }
};

// Built once for all pages like the maps in Reverse, with the same Latin-1 default, so the page
// must be checked beforehand.
const TUtf8Table& Utf8Table(unsigned codePage) {
  static const TUtf8Table t1251(CP_1251), t866(CP_866), tKoi(CP_KOI8_R), tIso(CP_ISO8859_5),
      tLatin(CP_LATIN1);
  switch (codePage) {
  case CP_1251:
    return t1251;
  case CP_866:
    return t866;
  case CP_KOI8_R:
    return tKoi;
  case CP_ISO8859_5:
    return tIso;
  default:
    return tLatin;
  }
}

} // namespace

std::string CodePageToUtf8(std::string_view bytes, unsigned codePage) {
  CheckCodePage(codePage);
  const TUtf8Table& t = Utf8Table(codePage);
  // Sized for the worst case of three bytes per input byte, which lets the loop write through p
  // without bounds checks; the resize at the end cuts off the unused tail. The bytes 41 C0 in
  // cp1251 reserve 6 and end as 41 D0 90.
  std::string out(bytes.size() * 3, '\0');
  char* p = out.data();
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      *p++ = c;
    } else {
      for (uint8_t i = 0; i < t.Len[b]; ++i)
        *p++ = t.Bytes[b][i];
    }
  }
  out.resize(static_cast<size_t>(p - out.data()));
  return out;
}

// Each code point the page lacks becomes one replacement, however many bytes it took in UTF-8. The
// count is added to *replaced, not reset, so the caller sets its starting value; the pointer may
// be null.
std::string Utf8ToCodePage(std::string_view utf8, unsigned codePage, char replacement, size_t* replaced) {
  CheckCodePage(codePage);
  const TReverseMap& map = Reverse(codePage);
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    auto b = static_cast<unsigned char>(utf8[pos]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++pos;
      continue;
    }
    // Utf8Next has to move pos past what it reads, malformed bytes included, since nothing else on
    // this path advances the loop.
    int r = map.Find(Utf8Next(utf8, pos));
    out += r < 0 ? replacement : static_cast<char>(r);
    if (r < 0 && replaced) ++*replaced;
  }
  return out;
}

// Each byte becomes exactly one UTF-16 unit, because no page maps to a code point past U+FFFF.
std::u16string CodePageToUtf16(std::string_view bytes, unsigned codePage) {
  CheckCodePage(codePage);
  std::u16string out;
  out.reserve(bytes.size());
  for (char c : bytes)
    out += static_cast<char16_t>(CodePageToUnicode(static_cast<unsigned char>(c), codePage));
  return out;
}

std::string Utf16ToCodePage(std::u16string_view s, unsigned codePage, char replacement) {
  CheckCodePage(codePage);
  const TReverseMap& map = Reverse(codePage);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t u = s[i];
    if (u < 0x80) {
      out += static_cast<char>(u);
      continue;
    }
    // Surrogate halves are not characters of their own and take the replacement without a lookup.
    int r = (u >= 0xD800 && u <= 0xDFFF) ? -1 : map.Find(u);
    out += r < 0 ? replacement : static_cast<char>(r);
    // The pair D83D DE00 therefore gives one replacement; a lone D83D also gives one, and the unit
    // after it is converted normally.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
      ++i; // one replacement for a whole pair
  }
  return out;
}

AnsiString AnsiString::FromUtf8(std::string_view utf8) {
  return AnsiString(Utf8ToCodePage(utf8, GetAnsiCodePage()));
}
AnsiString AnsiString::FromUtf16(std::u16string_view s) {
  return AnsiString(Utf16ToCodePage(s, GetAnsiCodePage()));
}
// The bytes are read in the page in force now, not the one they were encoded with. After a switch
// from cp1251 to cp866, byte 0xC0 turns from U+0410 into U+2514.
std::string AnsiString::ToUtf8() const {
  return CodePageToUtf8(fBytes, GetAnsiCodePage());
}
std::u16string AnsiString::ToUtf16() const {
  return CodePageToUtf16(fBytes, GetAnsiCodePage());
}
std::string AnsiToUtf8(const AnsiString& s) {
  return s.ToUtf8();
}
AnsiString Utf8ToAnsi(std::string_view utf8) {
  return AnsiString::FromUtf8(utf8);
}
