/*
 * Converts Cyrillic text between four 8-bit code pages by table lookup and maps encoding names to
 * enum values and back. An encoding leads to a code page through CodePageOf and to a table index
 * through PageIndex; recode_buf uses two such indexes to pick a table and rewrites the buffer in
 * place. recode_to_str works on a copy and then turns it into UTF-8.
 */
#include "support/wininet/VornaRecode.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace {

// Indexed by TEncoding, so the order must match the enum.
const char* const kNames[] = {"none", "koi8-r", "windows", "windows-1251", "iso8859-5", "dos", "utf-8"};

// Code page of an 8-bit encoding; 0 for the others.
unsigned CodePageOf(TEncoding e) {
  switch (e) {
  case encKoi8_r:
    return CP_KOI8_R;
  case encWindows:
  case encWindows_1251:
    return CP_1251;
  case encIso8859_5:
    return CP_ISO8859_5;
  case encDos:
    return CP_866;
  default:
    return 0;
  }
}

int PageIndex(unsigned cp) {
  switch (cp) {
  case 20866:
    return 0;
  case 1251:
    return 1;
  case 28595:
    return 2;
  case 866:
    return 3;
  default:
    return -1;
  }
}

using Table = std::array<uint8_t, 128>;

// tables[from][to] for the four code pages; a byte the target lacks stays as it is.
const std::array<std::array<Table, 4>, 4>& Tables() {
  static std::array<std::array<Table, 4>, 4> tables;
  static std::once_flag once;
  // Threads that arrive together wait until the tables are filled; afterwards they are only read,
  // so lookups need no lock.
  std::call_once(once, [] {
    const unsigned pages[4] = {20866, 1251, 28595, 866};
    for (int f = 0; f < 4; ++f)
      for (int t = 0; t < 4; ++t)
        for (int b = 128; b < 256; ++b) {
          int target = UnicodeToCodePage(CodePageToUnicode(uint8_t(b), pages[f]), pages[t]);
          tables[f][t][b - 128] = target >= 0 ? uint8_t(target) : uint8_t(b);
        }
  });
  return tables;
}

} // namespace

void recode_buf(void* Buf, size_t Len, TEncoding From, TEncoding To) {
  int f = PageIndex(CodePageOf(From)), t = PageIndex(CodePageOf(To));
  if (f < 0 || t < 0 || f == t) return;
  const Table& table = Tables()[f][t];
  auto p = static_cast<uint8_t*>(Buf);
  for (size_t i = 0; i < Len; ++i)
    if (p[i] >= 128) p[i] = table[p[i] - 128];
}

std::string recode_to_str(const AnsiString& Str, TEncoding From, TEncoding To) {
  // UTF-8 has no table, so this pair goes through the ANSI code page instead of recode_buf.
  if (From == encUTF8 && (To == encWindows || To == encWindows_1251))
    return CodePageToUtf8(Utf8ToCodePage(Str.Bytes(), GetAnsiCodePage()), GetAnsiCodePage());
  std::string copy = Str.Bytes();
  recode_buf(copy.data(), copy.size(), From, To);
  return CodePageToUtf8(copy, GetAnsiCodePage());
}

TEncoding match_encoding(const std::string& Name) {
  std::string lower = LowerCase(Name);
  for (int i = 0; i <= encUTF8; ++i)
    if (lower == kNames[i]) return TEncoding(i);
  return encNone;
}

std::string encoding_name(TEncoding E) {
  return E >= encNone && E <= encUTF8 ? kNames[E] : "";
}
