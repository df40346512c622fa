/*
 * Checks the byte-level helpers for 8-bit text, the growing memory stream and the comparisons of
 * 16-bit strings. Comparison comes in two orders, by plain byte value and by a rank map that
 * follows the locale of the code page, so the locale cases run in a fixture that prepares the maps
 * first. A final random run compares both orders with a simple loop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "platform/rtl/RtlString.h"
#include "store/values/AnsiStrList.h"
#include "store/values/VekFast.h"
#include "store/values/VekWide.h"

namespace {

// Reduces a result to -1, 0 or 1 where the size of the difference does not matter.
int Sign(int c) {
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

struct Cp1251 : ::testing::Test {
  void SetUp() override {
    // The code page comes before the maps, so that the ranks and upper-case letters belong to page
    // 1251.
    SetAnsiCodePage(CP_1251);
    InitConvertionMaps();
  }
};

// In page 1251 each Cyrillic letter is one byte, so the six letters of "привет" have length 6 and
// offsets count letters.
std::string A(std::string_view utf8) {
  return Utf8ToCodePage(utf8, CP_1251);
}

} // namespace

TEST(VekFast, ByteOrderCompare) {
  struct Case {
    const char* a;
    const char* b;
    int expect;
  } cases[] = {{"AB", "ABC", -1}, {"ABC", "AB", 1}, {"AB", "AB", 0}, {"AC", "AB", 1}, {"", "A", -1}};
  for (const Case& c : cases)
    EXPECT_EQ(FastMemComp(c.a, c.b, int(strlen(c.a)), int(strlen(c.b))), c.expect) << c.a << " " << c.b;
  // the length difference, not clipped
  EXPECT_EQ(FastMemComp("A", "ABCD", 1, 4), -3);
  const char* buf = "ABCDE";
  // The same address on both sides gives 0 even though the lengths 2 and 5 differ.
  EXPECT_EQ(FastMemComp(buf, buf, 2, 5), 0);
  // The L forms look at the given number of bytes and no further, so the differing third byte
  // counts just in the next check.
  EXPECT_EQ(FastMemLComp("ABX", "ABY", 2), 0);
  EXPECT_EQ(FastMemLComp("ABX", "ABY", 3), -1);
  EXPECT_EQ(FastMemIComp("abc", "ABC", 3, 3), 0);
  EXPECT_EQ(FastMemLIComp("abX", "ABY", 2), 0);
}

TEST_F(Cp1251, RanksFollowTheLocale) {
  // 256 distinct ranks mean that no two different bytes tie, so a result of 0 means equal bytes.
  // Byte 0 has the lowest rank.
  std::set<int> ranks;
  for (int c = 0; c < 256; ++c)
    ranks.insert(FastRankMap()[c]);
  EXPECT_EQ(ranks.size(), 256u);
  EXPECT_EQ(FastRankMap()[0], 0);
  std::string lower = A("привет"), upper = A("ПРИВЕТ");
  EXPECT_EQ(FastStrIComp(lower.data(), upper.data(), 6, 6), 0);
  EXPECT_NE(FastStrComp(lower.data(), upper.data(), 6, 6), 0);
  EXPECT_EQ(Sign(FastStrComp(lower.data(), upper.data(), 6, 6)),
            Sign(AnsiCompareStr(AnsiString::FromBytes(lower), AnsiString::FromBytes(upper))));
  // locale order, not byte order: Ё (0xA8) sorts between Е and Ж, a before B
  std::string e = A("Е"), yo = A("Ё"), zh = A("Ж");
  EXPECT_LT(FastChrComp(uint8_t(e[0]), uint8_t(yo[0])), 0);
  EXPECT_LT(FastChrComp(uint8_t(yo[0]), uint8_t(zh[0])), 0);
  EXPECT_LT(FastChrComp('a', 'B'), 0);
  EXPECT_EQ(FastChrIComp('a', 'A'), 0);
  EXPECT_EQ(FastUpperMap()[uint8_t(A("я")[0])], uint8_t(A("Я")[0]));
  EXPECT_EQ(FastChrToStr(uint8_t(A("Ж")[0])), "Ж");
  // Byte 0 gives an empty text, not a string holding a zero.
  EXPECT_EQ(FastChrToStr(0), "");
}

TEST_F(Cp1251, Search) {
  const char* buf = "hello world";
  // The lengths follow in the order of the pointers: first the sought text, then the buffer.
  EXPECT_EQ(FastMemPos("world", buf, 5, 11), buf + 6);
  EXPECT_EQ(FastMemPos("WORLD", buf, 5, 11), nullptr);
  EXPECT_EQ(FastMemIPos("WORLD", buf, 5, 11), buf + 6);
  // An empty sought text, one longer than the buffer and a null buffer are all reported as not
  // found.
  EXPECT_EQ(FastMemPos("", buf, 0, 11), nullptr);
  EXPECT_EQ(FastMemPos("hello world!", buf, 12, 11), nullptr);
  EXPECT_EQ(FastMemPos("x", nullptr, 1, 11), nullptr);
  EXPECT_EQ(FastMemCPos('o', buf, 11), buf + 4);
  EXPECT_EQ(FastMemCPos('z', buf, 11), nullptr);
  std::string text = A("Цена ПРОДАЖИ"), sub = A("продажи");
  // "Цена " takes five bytes, so the match starts at offset 5.
  EXPECT_EQ(FastMemIPos(sub.data(), text.data(), int(sub.size()), int(text.size())), text.data() + 5);

  TAnsiStringList list;
  for (const char* s : {"", "apple", "banana", "cherry"})
    list.Add(AnsiString::FromBytes(s));
  EXPECT_EQ(FastMemIndexOf(list, "banana", 6), 2);
  EXPECT_EQ(FastMemIndexOf(list, "cherry", 6), 3);
  // Unlike the buffer search, the list lookup does find an empty text when the list holds one.
  EXPECT_EQ(FastMemIndexOf(list, "", 0), 0);
  EXPECT_EQ(FastMemIndexOf(list, "date", 4), -1);
}

TEST(VekFast, MemoryStreamGrowsInSteps) {
  TFastMemoryStream s;
  char data[100] = {};
  s.Write(data, 100);
  // 100 bytes reserve a whole 32768-byte step, so the second write needs no new allocation.
  EXPECT_EQ(s.Capacity(), 32768);
  EXPECT_EQ(s.FReallocCount, 1u);
  s.Write(data, 100);
  EXPECT_EQ(s.FReallocCount, 1u);
  s.SetSize(1 << 20);
  // An explicit size that is already a multiple of the step gets no extra room, so the single byte
  // written below forces growth.
  EXPECT_EQ(s.Capacity(), 1 << 20);
  s.SetPosition(1 << 20);
  s.Write(data, 1);
  // a 1 MiB block grows by 256 KiB
  EXPECT_EQ(s.Capacity(), (1 << 20) + (1 << 18));
  EXPECT_EQ(s.GetSize(), (1 << 20) + 1);
  s.SetSize(0);
  // Size zero gives the memory back instead of keeping it for reuse.
  EXPECT_EQ(s.Capacity(), 0);
}

TEST(VekWide, ZeroTerminatedCompare) {
  EXPECT_EQ(WStrLen(u"abc"), 3u);
  // A null pointer counts as an empty string.
  EXPECT_EQ(WStrLen(nullptr), 0u);
  EXPECT_LT(WStrComp(u"AB", u"ABC"), 0);
  EXPECT_EQ(WStrComp(u"AB", u"AB"), 0);
  EXPECT_EQ(WStrLComp(u"ABX", u"ABY", 2), 0);
  EXPECT_EQ(WStrIComp(u"привет", u"ПРИВЕТ"), 0);
  EXPECT_GT(WStrLIComp(u"abz", u"ABY", 3), 0);
}

// The word-at-a-time compares agree with a byte-by-byte compare through the rank and identity maps,
// wherever the first difference lies and whatever the lengths.
TEST_F(Cp1251, WordCompareAgreesWithByteCompare) {
  std::mt19937 rng(17);
  // Few symbols make long equal runs likely. The set includes a zero byte, which must not end a
  // comparison, high bytes that would be negative as signed chars, and pairs that differ in case.
  const uint8_t alphabet[] = {'a', 'A', 'b', '0', 0xC0, 0xE0, 0xFF, 0x00, 0x7F, 0xA8};
  const uint8_t* rank = FastRankMap();
  // A null map stands for plain byte order. The first differing byte decides; if there is none,
  // the shorter text comes first.
  auto reference = [](const std::string& a, const std::string& b, const uint8_t* map) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      uint8_t x = map ? map[uint8_t(a[i])] : uint8_t(a[i]), y = map ? map[uint8_t(b[i])] : uint8_t(b[i]);
      if (x != y) return x > y ? 1 : -1;
    }
    return Sign(int(a.size()) - int(b.size()));
  };
  for (int i = 0; i < 20000; ++i) {
    std::string a;
    for (size_t k = rng() % 40; k > 0; --k)
      a += char(alphabet[rng() % std::size(alphabet)]);
    // b begins with a random prefix of a, so the first difference can fall at any position inside
    // or across a machine word.
    std::string b = a.substr(0, rng() % (a.size() + 1));
    for (size_t k = rng() % 20; k > 0; --k)
      b += char(alphabet[rng() % std::size(alphabet)]);
    int na = int(a.size()), nb = int(b.size());
    EXPECT_EQ(Sign(FastStrComp(a.data(), b.data(), na, nb)), reference(a, b, rank)) << a << " / " << b;
    EXPECT_EQ(Sign(FastMemComp(a.data(), b.data(), na, nb)), reference(a, b, nullptr)) << a << " / " << b;
  }
}
