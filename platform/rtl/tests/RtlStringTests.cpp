/*
 * Pins down the string layer: UTF-8 and UTF-16 conversion, single-byte code pages, letter case,
 * collation and editing. Text is held as UTF-8 in std::string, and the editing calls count
 * positions in code points. AnsiString holds bytes in the process code page instead, so its tests
 * share global state and restore it through a fixture. The code page tables are compared with the
 * system's iconv as an independent reference, then converted back. Malformed input is expected to
 * become U+FFFD when decoded, while case mapping passes it through unchanged.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"

namespace {

// ---- UTF-8 ----

TEST(Utf8, DecodeAndEncode) {
  // A bad sequence yields U+FFFD with a length of 1 however many bytes it seems to span, so
  // decoding resumes at the very next byte. U+FFFD in cp therefore also marks the row as invalid
  // for the checks in the loop.
  struct Case {
    std::string bytes;
    char32_t cp;
    size_t len;
  } cases[] = {
      {"A", U'A', 1},
      {"\xD0\x81", U'Ё', 2},
      {"\xE2\x82\xBD", U'₽', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\xC0\x80", 0xFFFD, 1},         // overlong NUL
      {"\xE0\x80\xAF", 0xFFFD, 1},     // overlong '/'
      {"\xED\xA0\x80", 0xFFFD, 1},     // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1}, // above U+10FFFF
      {"\xD0", 0xFFFD, 1},             // truncated
      {"\x80", 0xFFFD, 1},             // lone continuation
  };
  for (const auto& c : cases) {
    size_t pos = 0;
    EXPECT_EQ(Utf8Next(c.bytes, pos), c.cp) << c.bytes;
    EXPECT_EQ(pos, c.len) << c.bytes;
    EXPECT_EQ(IsValidUtf8(c.bytes), c.cp != 0xFFFD) << c.bytes;
    if (c.cp != 0xFFFD) {
      EXPECT_EQ(Utf8Encode(c.cp), c.bytes);
    }
  }
  // A surrogate is not a character of its own, so encoding one gives the three bytes of U+FFFD.
  EXPECT_EQ(Utf8Encode(0xD800), "\xEF\xBF\xBD");
  // The literal is split because b is a hex digit and would otherwise join the \xFF escape.
  EXPECT_EQ(Utf8Sanitize("a\xFF"
                         "b"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(Utf8, CountsAndCutsByCodePoint) {
  // Five code points in ten bytes: 2 for Ё, 2 for ж, 1 for the dash, 4 for the emoji and 1 for the
  // exclamation mark. Offset 2 is therefore byte 4.
  const std::string s = "Ёж-\xF0\x9F\x98\x80!";
  EXPECT_EQ(Utf8Length(s), 5u);
  EXPECT_EQ(Length(s), 5);
  EXPECT_EQ(Utf8Offset(s, 2), 4u);
  EXPECT_EQ(Utf8Offset(s, 99), s.size());
  // Utf8Copy counts its start from 0, while Copy below counts from 1, so the same arguments 1 and
  // 2 select different text.
  EXPECT_EQ(Utf8Copy(s, 1, 2), "ж-");
  EXPECT_EQ(Utf8Copy(s, 3), "\xF0\x9F\x98\x80!");
  EXPECT_EQ(Copy(s, 1, 2), "Ёж");
  EXPECT_EQ(Copy(s, 0, 2), "Ёж"); // an index below 1 is taken as 1
  EXPECT_EQ(Copy(s, 2, -1), "");
  EXPECT_EQ(Copy(s, 5, 10), "!");
  EXPECT_EQ(Copy(s, 6, 1), "");
  EXPECT_EQ(Utf32ToUtf8(Utf8ToUtf32(s)), s);
}

TEST(Utf16, RoundTripsAndReplacesLoneSurrogates) {
  const std::string s = "Привет \xF0\x9F\x98\x80";
  std::u16string w = Utf8ToUtf16(s);
  // Seven units for the word and the space, plus a surrogate pair for the emoji.
  EXPECT_EQ(w.size(), 9u);
  // The high surrogate is 0xD800 plus the top ten bits of 0x1F600 - 0x10000 = 0xF600, which are
  // 0x3D.
  EXPECT_EQ(w[7], 0xD83D);
  EXPECT_EQ(Utf16ToUtf8(w), s);
  // A high surrogate followed by an ordinary letter is replaced alone, and the letter after it is
  // kept.
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(Utf16ToUtf8(u"\xDC00"), "\xEF\xBF\xBD");
}

// ---- Code pages ----

struct PageCase {
  unsigned page;
  const char* iconvName;
};
const PageCase kPages[] = {
    {CP_1251, "CP1251"}, {CP_866, "CP866"}, {CP_KOI8_R, "KOI8-R"}, {CP_ISO8859_5, "ISO-8859-5"}};

// The system's converter as the reference for one byte; 0 when it has no mapping.
char32_t SystemDecode(const char* name, unsigned char b) {
  // Naming the byte order keeps iconv from writing a byte order mark in front of the character.
  iconv_t cd = iconv_open("UTF-32LE", name);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << name;
  char in[1] = {static_cast<char>(b)};
  char out[8] = {};
  char* ip = in;
  char* op = out;
  size_t il = 1, ol = sizeof out;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return 0;
  // The fourth byte can be left out because code points end at U+10FFFF and fit in three.
  return static_cast<char32_t>(static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8 |
                               static_cast<unsigned char>(out[2]) << 16);
}

TEST(CodePages, EveryByteMatchesTheSystemTableAndRoundTrips) {
  for (const auto& pc : kPages) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
      all += static_cast<char>(b);
      char32_t mine = CodePageToUnicode(static_cast<unsigned char>(b), pc.page);
      char32_t ref = SystemDecode(pc.iconvName, static_cast<unsigned char>(b));
      // Zero means no mapping in the reference, but byte 0 really decodes to U+0000, so it is let
      // through by its own test.
      if (ref != 0 || b == 0) {
        EXPECT_EQ(mine, ref) << pc.iconvName << " byte " << b;
      }
      // Checked even where the system has no mapping: each byte needs a distinct code point, or
      // converting to Unicode and back would lose data.
      EXPECT_EQ(UnicodeToCodePage(mine, pc.page), b) << pc.iconvName << " byte " << b;
    }
    std::string utf8 = CodePageToUtf8(all, pc.page);
    EXPECT_TRUE(IsValidUtf8(utf8));
    EXPECT_EQ(Utf8ToCodePage(utf8, pc.page), all) << pc.iconvName;
    EXPECT_EQ(Utf16ToCodePage(CodePageToUtf16(all, pc.page), pc.page), all) << pc.iconvName;
  }
}

TEST(CodePages, KnownLettersAndMissingCharacters) {
  struct Case {
    unsigned page;
    std::string bytes;
  } cases[] = {
      {CP_1251, "\xCF\xF0\xE8\xE2\xE5\xF2 \xA8\xB8"},
      {CP_866, "\x8F\xE0\xA8\xA2\xA5\xE2 \xF0\xF1"},
      {CP_KOI8_R, "\xF0\xD2\xC9\xD7\xC5\xD4 \xB3\xA3"},
      {CP_ISO8859_5, "\xBF\xE0\xD8\xD2\xD5\xE2 \xA1\xF1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CodePageToUtf8(c.bytes, c.page), "Привет Ёё") << c.page;
    EXPECT_EQ(Utf8ToCodePage("Привет Ёё", c.page), c.bytes) << c.page;
  }
  // Replacement works per character and not per byte, so the three-byte euro sign and the
  // four-byte emoji give one question mark each.
  EXPECT_EQ(Utf8ToCodePage("a€\xF0\x9F\x98\x80z", CP_KOI8_R), "a??z");
  size_t replaced = 0; // a '?' of the text itself is no replacement
  // Only the euro sign and the emoji are counted. The leading question mark is copied as ordinary
  // text, and Ж has the byte 0x86 in this page.
  EXPECT_EQ(Utf8ToCodePage("?€Ж\xF0\x9F\x98\x80", CP_866, '?', &replaced), "??\x86?");
  EXPECT_EQ(replaced, 2u);
  EXPECT_EQ(Utf16ToCodePage(u"a\xD83D\xDE00z", CP_1251, '_'), "a_z"); // one replacement per pair
  EXPECT_THROW(CodePageToUtf8("x", 1252), EEncodingError);
  EXPECT_FALSE(IsCodePageSupported(65001));
}

// The code page belongs to the whole process, so it is put back after each test; otherwise a later
// test would start in whichever page the previous one chose.
class AnsiCodePage : public ::testing::Test {
protected:
  void TearDown() override { SetAnsiCodePage(CP_1251); }
};

TEST_F(AnsiCodePage, FollowsTheProcessCodePage) {
  EXPECT_EQ(GetAnsiCodePage(), CP_1251);
  AnsiString a = AnsiString::FromUtf8("Ёж");
  EXPECT_EQ(a.Bytes(), "\xA8\xE6");
  unsigned gen = AnsiCodePageGeneration();
  SetAnsiCodePage(CP_KOI8_R);
  // The generation changes along with the page, so code that caches page-dependent data can
  // compare it to notice the switch.
  EXPECT_NE(AnsiCodePageGeneration(), gen);
  EXPECT_EQ(AnsiString::FromUtf8("Ёж").Bytes(), "\xB3\xD6");
  EXPECT_EQ(AnsiString::FromBytes("\xB3\xD6").ToUtf8(), "Ёж");
  EXPECT_THROW(SetAnsiCodePage(12345), EEncodingError);
  // The refused call must leave the earlier page in force.
  EXPECT_EQ(GetAnsiCodePage(), CP_KOI8_R);
}

// Every cased letter of each page maps to its partner inside the same page.
TEST_F(AnsiCodePage, CaseMapsStayInsideEachPage) {
  for (const auto& pc : kPages) {
    SetAnsiCodePage(pc.page);
    int pairs = 0;
    for (int b = 1; b < 256; ++b) {
      AnsiString one = AnsiString::FromBytes(std::string(1, static_cast<char>(b)));
      AnsiString up = AnsiUpperCase(one), low = AnsiLowerCase(one);
      // Only a byte that changes when raised is a lower-case letter with a partner, so each pair
      // is counted once, from its lower-case side.
      if (up != one) {
        ++pairs;
        EXPECT_EQ(AnsiLowerCase(up), one) << pc.iconvName << " byte " << b;
      }
      if (low != one) {
        EXPECT_EQ(AnsiUpperCase(low), one) << pc.iconvName << " byte " << b;
      }
    }
    // 26 Latin letters plus the 33 Russian ones, Ё included.
    EXPECT_GE(pairs, 26 + 33) << pc.iconvName; // at least the Latin and Russian letters
  }
}

TEST_F(AnsiCodePage, AnsiStringValueBehaviour) {
  AnsiString a = AnsiString::FromBytes("ab");
  a += AnsiString::FromBytes("c");
  a += 'd';
  EXPECT_EQ(a.Length(), 4u);
  EXPECT_EQ(a, AnsiString::FromBytes("abcd"));
  EXPECT_LT(AnsiString::FromBytes("a"), AnsiString::FromBytes("b"));
  EXPECT_EQ((AnsiString::FromBytes("x") + AnsiString::FromBytes("y")).Bytes(), "xy");
  EXPECT_EQ(AnsiString::FromUtf16(u"Яя").ToUtf16(), u"Яя");
  EXPECT_EQ(std::hash<AnsiString>()(AnsiString::FromBytes("ab")),
            std::hash<AnsiString>()(AnsiString::FromBytes("ab")));
  EXPECT_EQ(AnsiUpperCase(AnsiString::FromUtf8("ёлка")).ToUtf8(), "ЁЛКА");
  EXPECT_EQ(AnsiLowerCase(AnsiString::FromUtf8("ЁЛКА Ї")).ToUtf8(), "ёлка ї");
  EXPECT_EQ(AnsiCompareText(AnsiString::FromUtf8("ёж"), AnsiString::FromUtf8("ЁЖ")), 0);
}

// ---- Case and comparison ----

TEST(Case, CyrillicAndLatin) {
  // Each row must map letter by letter in both directions. The partners do not sit at one fixed
  // distance: ÿ is U+00FF, but its capital Ÿ is U+0178.
  struct Case {
    std::string lower, upper;
  } cases[] = {
      {"абвгдеёжзийклмнопрстуфхцчшщъыьэюя", "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"},
      {"ђѓєѕіїјљњћќўџ", "ЂЃЄЅІЇЈЉЊЋЌЎЏ"},
      {"ґ", "Ґ"},
      {"àéîõüçñÿ", "ÀÉÎÕÜÇÑŸ"},
      {"ąćęłńśźż", "ĄĆĘŁŃŚŹŻ"},
      {"αβγδω", "ΑΒΓΔΩ"},
      {"abc xyz 123", "ABC XYZ 123"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnsiUpperCase(c.lower), c.upper);
    EXPECT_EQ(AnsiLowerCase(c.upper), c.lower);
    EXPECT_TRUE(AnsiSameText(c.lower, c.upper)) << c.lower;
  }
  // The platform's UpperCase and LowerCase change ASCII letters only.
  EXPECT_EQ(UpperCase("abc ёж"), "ABC ёж");
  EXPECT_EQ(LowerCase("ABC ЁЖ"), "abc ЁЖ");
  // Characters without a case, and malformed bytes, pass through.
  EXPECT_EQ(AnsiUpperCase("№ ×÷ \xFF"), "№ ×÷ \xFF");
  // The micro sign is left alone, although Unicode gives it a Greek capital.
  EXPECT_EQ(AnsiUpperCase("µ"), "µ");
  EXPECT_TRUE(IsUnicodeLetter(U'ё'));
  EXPECT_FALSE(IsUnicodeLetter(U'№'));
}

TEST(Compare, TextAndCollation) {
  // Expected results are exactly -1, 0 or 1. Collation uses case only to break ties, lower case
  // first, so abc precedes ABC while Zebra still follows apple. Ё ranks as a letter of its own:
  // ель comes before ёлка although л precedes ь in the second place.
  struct Case {
    std::string a, b;
    int str, text, ansiStr, ansiText;
  } cases[] = {
      {"abc", "abc", 0, 0, 0, 0},       {"abc", "ABC", 1, 0, -1, 0},     {"a", "ab", -1, -1, -1, -1},
      {"a_", "aB", 1, 1, -1, -1}, // CompareText folds to upper case: '_' > 'B'
      {"ёж", "ЁЖ", 1, 1, -1, 0},  // CompareText knows ASCII only
      {"ель", "ёлка", -1, -1, -1, -1},  {"ёлка", "жук", 1, 1, -1, -1}, // Ё sorts right after Е, before Ж
      {"яблоко", "ёлка", -1, -1, 1, 1}, {"Zebra", "apple", -1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareStr(c.a, c.b), c.str) << c.a << " " << c.b;
    EXPECT_EQ(CompareText(c.a, c.b), c.text) << c.a << " " << c.b;
    EXPECT_EQ(AnsiCompareStr(c.a, c.b), c.ansiStr) << c.a << " " << c.b;
    EXPECT_EQ(AnsiCompareText(c.a, c.b), c.ansiText) << c.a << " " << c.b;
    // Swapping the arguments must flip the sign, which sorting relies on.
    EXPECT_EQ(CompareText(c.b, c.a), -c.text);
    EXPECT_EQ(AnsiCompareStr(c.b, c.a), -c.ansiStr);
    EXPECT_EQ(SameText(c.a, c.b), c.text == 0);
    EXPECT_EQ(AnsiSameText(c.a, c.b), c.ansiText == 0);
  }
}

TEST(Compare, PrefixesAndContainment) {
  EXPECT_TRUE(StartsText("ПРИ", "привет"));
  EXPECT_FALSE(StartsStr("ПРИ", "привет"));
  EXPECT_TRUE(EndsText("ВЕТ", "привет"));
  EXPECT_TRUE(EndsStr("вет", "привет"));
  // The sought text comes first and is here longer than the text searched, which must give false
  // and not read before its start.
  EXPECT_FALSE(EndsText("xпривет", "привет"));
  EXPECT_TRUE(ContainsText("Котировки ЁЛКИ", "ёлки"));
  EXPECT_FALSE(ContainsStr("Котировки ЁЛКИ", "ёлки"));
  EXPECT_TRUE(ContainsText("abc", ""));
}

// ---- Editing ----

TEST(Edit, TrimRemovesControlsAndSpacesOnly) {
  EXPECT_EQ(Trim(" \t\r\n x y \x01"), "x y");
  EXPECT_EQ(TrimLeft("  x "), "x ");
  EXPECT_EQ(TrimRight("  x "), "  x");
  EXPECT_EQ(Trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0"); // no-break spaces stay, as on the platform
  EXPECT_EQ(Trim("   "), "");
}

TEST(Edit, StringReplaceFlags) {
  // After a replacement the scan continues behind the match, so aaa with aa replaced by b gives
  // ba. An empty search string changes nothing, even with rfReplaceAll.
  struct Case {
    std::string s, from, to;
    TReplaceFlags flags;
    std::string expected;
  } cases[] = {
      {"a-b-c", "-", "+", rfNone, "a+b-c"},
      {"a-b-c", "-", "+", rfReplaceAll, "a+b+c"},
      {"Ёж ёж ЁЖ", "ёж", "x", rfReplaceAll | rfIgnoreCase, "x x x"},
      {"Ёж ёж ЁЖ", "ёж", "x", rfReplaceAll, "Ёж x ЁЖ"},
      {"aaa", "aa", "b", rfReplaceAll, "ba"},
      {"abc", "", "x", rfReplaceAll, "abc"},
      {"abc", "abc", "", rfNone, ""},
      {"İx", "i", "-", rfIgnoreCase, "-x"}, // matches of a different byte length
  };
  for (const auto& c : cases)
    EXPECT_EQ(StringReplace(c.s, c.from, c.to, c.flags), c.expected) << c.s;
}

TEST(Edit, PosCountsCodePoints) {
  EXPECT_EQ(Pos("ж", "ёжик"), 2);
  // The search starts at the second character, but the result still counts from the beginning of
  // the string. It counts characters: к is the fourth, although it begins at byte offset 6.
  EXPECT_EQ(Pos("к", "ёжик", 2), 4);
  EXPECT_EQ(Pos("ё", "ёжик", 2), 0);
  EXPECT_EQ(Pos("", "abc"), 0);
  // A start below 1 finds nothing, unlike Copy, which raises a low index to 1.
  EXPECT_EQ(Pos("a", "abc", 0), 0);
  EXPECT_EQ(PosText("ЖИ", "ёжик"), 2);
  EXPECT_EQ(StringOfChar('-', 3), "---");
  EXPECT_EQ(DupeString("ab", 3), "ababab");
}

TEST(Edit, Quoting) {
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(AnsiQuotedStr("a\"b", '"'), "\"a\"\"b\"");
  // Text without an opening quote, or without a closing one, comes back unchanged. A single quote
  // ends the value and what follows is dropped, so 'a'b gives a, while a doubled quote stands for
  // one character.
  struct Case {
    std::string s, expected;
  } cases[] = {
      {"'it''s'", "it's"}, {"''", ""}, {"abc", "abc"}, {"'abc", "'abc"}, {"'a'b", "a"}, {"'a'''", "a'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AnsiDequotedStr(c.s, '\''), c.expected) << c.s;
  size_t pos = 0;
  EXPECT_EQ(AnsiExtractQuotedStr("'x''y' rest", pos, '\''), "x'y");
  // The position ends just behind the closing quote, after the six characters of 'x''y', so a
  // parser can carry on from there.
  EXPECT_EQ(pos, 6u);
  pos = 0;
  EXPECT_EQ(AnsiExtractQuotedStr("x", pos, '\''), "");
  // With no opening quote nothing is consumed, so the caller can try another way of reading the
  // text.
  EXPECT_EQ(pos, 0u);
}

} // namespace
