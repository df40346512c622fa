/*
 * Compares the one-line Base64 and UU encoders, the charset name lookup and the 8-bit recoding
 * with fixed byte strings. Expected values are written as raw bytes, so the checks do not depend
 * on the encoding of the source file. The recoding tests work in two steps: the table cases pin
 * single conversions, and a round trip over the Cyrillic letters then catches entries that do not
 * invert each other. The last test goes through the text conversion, whose result is UTF-8.
 */
#include "support/wininet/VornaHttpAuth.h"
#include "support/wininet/VornaRecode.h"

#include <gtest/gtest.h>

TEST(HttpAuth, EncodesOneLine) {
  struct Case {
    THttpEncoding enc;
    std::string in, out;
  } cases[] = {
      {encBase64, "", ""},
      {encBase64, "a", "YQ=="},
      {encBase64, "ab", "YWI="},
      {encBase64, "abc", "YWJj"},
      {encMime, "user:pass", "dXNlcjpwYXNz"},
      {encBase64, std::string("\xff\xfe\0", 3), "//4A"},
      {encUUEncode, "Cat", "#0V%T"},
      {encUUEncode, "", ""},
      {encUUEncode, "a", "!80``"},
      {encUUEncode, std::string(3, '\0'), "#````"},
  };
  // A UU line starts with 32 plus the byte count, and a zero sextet is written as a backtick, not
  // a space. For "a" (0x61) the count gives 33 = '!', and the sextets 24, 16, 0, 0 give '8', '0'
  // and two backticks.
  for (const Case& c : cases)
    EXPECT_EQ(EncodeStr(c.enc, AnsiString::FromBytes(c.in)).Bytes(), c.out) << c.enc << " " << c.in;
  std::string long64(64, 'x');
  AnsiString line = EncodeStr(encUUEncode, AnsiString::FromBytes(long64));
  EXPECT_EQ(line.Bytes()[0], char(32 + 64));
  // 64 bytes make 22 groups of three, the last one padded, with four characters each: 1 + 88 = 89.
  EXPECT_EQ(line.size(), 1u + 22 * 4);
}

TEST(Recode, NamesAndMatching) {
  EXPECT_EQ(match_encoding("KOI8-R"), encKoi8_r);
  EXPECT_EQ(match_encoding("Windows-1251"), encWindows_1251);
  EXPECT_EQ(match_encoding("utf-8"), encUTF8);
  EXPECT_EQ(match_encoding("cp1251"), encNone);
  // Walks the enum by number, so the values from encNone to encUTF8 must stay contiguous. encNone
  // takes part too: its name has to match back to encNone.
  for (int e = encNone; e <= encUTF8; ++e)
    EXPECT_EQ(match_encoding(encoding_name(TEncoding(e))), e);
}

TEST(Recode, TablesMapCyrillicLetters) {
  const std::string privet1251 = "\xcf\xf0\xe8\xe2\xe5\xf2"; // Привет
  const std::string privetKoi8 = "\xf0\xd2\xc9\xd7\xc5\xd4";
  const std::string privet866 = "\x8f\xe0\xa8\xa2\xa5\xe2";
  const std::string privetIso = "\xbf\xe0\xd8\xd2\xd5\xe2";
  struct Case {
    TEncoding from, to;
    std::string in, out;
  } cases[] = {
      {encWindows_1251, encKoi8_r, privet1251, privetKoi8},  {encKoi8_r, encWindows, privetKoi8, privet1251},
      {encWindows, encDos, privet1251, privet866},           {encDos, encIso8859_5, privet866, privetIso},
      {encWindows, encWindows_1251, privet1251, privet1251}, {encNone, encKoi8_r, privet1251, privet1251},
      {encKoi8_r, encUTF8, privetKoi8, privetKoi8},          {encWindows, encKoi8_r, "abc 123", "abc 123"},
  };
  for (const Case& c : cases) {
    std::string buf = c.in;
    // The recoding overwrites the buffer in place at the same length, hence a copy for each case.
    // With encNone as the source or encUTF8 as the target the bytes are expected to stay as they
    // are.
    recode_buf(buf.data(), buf.size(), c.from, c.to);
    EXPECT_EQ(buf, c.out) << c.from << "->" << c.to;
  }
  // every byte survives a round trip between 1251 and KOI8-R where both pages have the character
  std::string all;
  // These 64 bytes are the letters А to я in 1251, and KOI8-R has them all. The counter is an int
  // because a byte could never exceed 0xFF and end the loop.
  for (int b = 0xC0; b <= 0xFF; ++b)
    all += char(b);
  std::string copy = all;
  recode_buf(copy.data(), copy.size(), encWindows, encKoi8_r);
  recode_buf(copy.data(), copy.size(), encKoi8_r, encWindows);
  EXPECT_EQ(copy, all);
}

// In the second check the euro sign survives because 1251 has a byte for it, while the Chinese
// character has none and becomes '?'.
TEST(Recode, ToText) {
  SetAnsiCodePage(CP_1251);
  EXPECT_EQ(recode_to_str(AnsiString::FromBytes("\xf0\xd2\xc9\xd7\xc5\xd4"), encKoi8_r, encWindows),
            "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"); // Привет in UTF-8
  // UTF-8 through the 8-bit code page: what 1251 lacks is lost
  EXPECT_EQ(
      recode_to_str(AnsiString::FromBytes("\xd0\x9f\xd1\x80 \xe2\x82\xac \xe4\xb8\xad"), encUTF8, encWindows),
      "\xd0\x9f\xd1\x80 \xe2\x82\xac ?");
}
