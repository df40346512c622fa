/*
 * Exercises the helper routines of ExtUtils: bit and number work, fixed-width parsing, text
 * layout, Unix and web times, file streams and module queries. Most tests run a table of inputs
 * with expected results, including the default or error value for bad input. Time tests share a
 * fixture that pins the global UnixBias, and file tests work in a temporary directory that they
 * remove at the end.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/file.h>
#include <vector>

#include "base/ExtUtils.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"

namespace {

// UnixBias of UTC+3, as the Part's examples assume.
class ExtUtilsTime : public ::testing::Test {
protected:
  // UnixBias is global and counts seconds to subtract from UTC, so -10800 puts local time three
  // hours ahead. The old value is kept because other tests share it.
  void SetUp() override {
    fSaved = UnixBias;
    UnixBias = -10800;
  }
  void TearDown() override { UnixBias = fSaved; }
  int32_t fSaved = 0;
};

// The result is copied into a string before the local array goes out of scope.
std::string TempDir() {
  char tmpl[] = "/tmp/extutilsXXXXXX";
  return mkdtemp(tmpl) ? tmpl : "/tmp";
}

} // namespace

TEST(ExtUtilsNumbers, BitsAndDivision) {
  // Deleting bit 1 of 1011 closes the gap and gives 101; inserting there opens a zero and gives
  // 10101, with the top bit lost when the word is full. The delete result is 32 - b for b = n mod
  // 32, so n = 1 returns 31; when b is 0 it is n div 32 instead.
  struct {
    uint32_t x;
    int n;
    uint32_t deleted;
    int delRes;
    uint32_t inserted;
  } cases[] = {
      {0b1011, 1, 0b101, 31, 0b10101},
      {0b101, 1, 0b11, 31, 0b1001},
      {0x80000001u, 0, 0x40000000u, 0, 0x00000002u},
      {0xFFFFFFFFu, 31, 0x7FFFFFFFu, 1, 0x7FFFFFFFu},
      {0b1100, 34, 0b100, 30, 0b11000}, // 34 mod 32 = 2
      {0b11, 64, 0b1, 2, 0b110},        // b = 0: shift, n div 32
  };
  for (const auto& c : cases) {
    // Both calls change their argument in place, so each works on its own copy.
    uint32_t d = c.x, i = c.x;
    EXPECT_EQ(c.delRes, EDeleteBit(d, c.n)) << c.x << " " << c.n;
    EXPECT_EQ(c.deleted, d) << c.x << " " << c.n;
    EInsertBit(i, c.n);
    EXPECT_EQ(c.inserted, i) << c.x << " " << c.n;
  }
  uint32_t x = 0;
  // Bit 33 wraps to bit 1, giving 2. Toggling bit 0 makes 3, and clearing bit 1 leaves 1.
  ESetBit(x, 33);
  EXPECT_EQ(2u, x);
  EXPECT_TRUE(EIsBitSet(x, 1));
  EToggleBit(x, 0);
  EClearBit(x, 1);
  EXPECT_EQ(1u, x);
  EXPECT_EQ(32, ESetBitCount(0xFFFFFFFFu));
  EXPECT_EQ(0x78563412u, EBSwap(0x12345678u));
  EXPECT_EQ(0x3412, EBSwapWord(0x1234));
  double a = 1.5, b = 0;
  EBSwapDouble(&a, &b);
  // Source and target may be the same address; swapping twice restores 1.5.
  EBSwapDouble(&b, &b);
  EXPECT_EQ(1.5, b);
  int32_t r = 0;
  // Division truncates toward zero, so the remainder takes the sign of the dividend: -7 = -3 * 2 -
  // 1.
  EXPECT_EQ(-3, EDivMod(-7, 2, r));
  EXPECT_EQ(-1, r);
  EXPECT_THROW(EDivMod(1, 0, r), EDivByZero);
  // The quotient would be 2^31, one above the largest int32.
  EXPECT_THROW(EDivMod(INT32_MIN, -1, r), EIntOverflow);
  EXPECT_EQ(-1, ESign(-5));
  EXPECT_EQ(7, EMax(3, 7));
  EXPECT_EQ(255, EHexToInt("fF", 0));
  EXPECT_EQ(-9, EHexToInt("x1", -9));
  // All 32 bits are accepted and reinterpreted as signed, so this is a real result and not the
  // default 0.
  EXPECT_EQ(-1, EHexToInt("FFFFFFFF", 0));
  EXPECT_EQ('\0', EVarToChar(Null()));
  EXPECT_EQ('\0', EVarToChar(Variant(std::string())));
  EXPECT_EQ('a', EVarToChar(Variant(std::string("abc"))));
  EXPECT_EQ(0, EVarToInt(Null()));
  EXPECT_EQ(42, EVarToInt(Variant(std::string("42"))));
  EXPECT_THROW(EVarToInt(Variant(std::string("x"))), EVariantTypeCastError);
}

TEST(ExtUtilsFixedWidth, Integers) {
  // -7 is the default handed back for text that is no int32. Leading blanks, a sign and leading
  // zeros are accepted, but a trailing or inner blank is not.
  struct {
    const char* text;
    int32_t expect;
  } cases[] = {
      {"  -2147483648", INT32_MIN}, {"2147483647", INT32_MAX}, {"2147483648", -7}, {"12 ", -7},
      {"-", -7},                    {"", -7},                  {"   ", -7},       {"+00012", 12},
      {"000", 0},                   {"-0", 0},                 {"1a", -7},        {"12345678901234567890", -7},
      {" 1 2", -7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expect, EStrToIntPChar(c.text, int(strlen(c.text)), -7)) << '"' << c.text << '"';
  EXPECT_EQ(4294967295u, EStrToUIntPChar("4294967295", 10, 9));
  // One above the unsigned maximum yields the default instead of wrapping to 0.
  EXPECT_EQ(9u, EStrToUIntPChar("4294967296", 10, 9));
  EXPECT_EQ(9u, EStrToUIntPChar("-1", 2, 9));
  EXPECT_EQ(5u, EStrToUIntPChar("+5", 2, 9));
  EXPECT_EQ(-7, EStrToIntPChar(nullptr, 3, -7));
}

TEST(ExtUtilsFixedWidth, Decimals) {
  // The fixed result is the number without its point: -12.34 gives -1234 with 2 decimals. Bad text
  // gives 0 with -1 decimals, and the -1 is what tells it from a real zero. At most 16 decimals
  // are taken, and the digits together must fit int64.
  struct {
    const char* text;
    double value;
    int64_t fixed;
    int decimals;
  } cases[] = {
      {"1.5", 1.5, 15, 1},
      {"1.2.3", 0, 0, -1},
      {"0.12345678901234567", 0, 0, -1}, // 17 decimals
      {"0.1234567890123456", 0.1234567890123456, 1234567890123456, 16},
      {"  -12.34", -12.34, -1234, 2},
      {"12", 12, 12, 0},
      {"12.", 12, 12, 0},
      {"", 0, 0, -1},
      {"-", 0, 0, -1},
      {"12345678901234567890", 0, 0, -1}, // 20 digits do not fit 64 bits
      {"99999999999999999999", 0, 0, -1},
      {"9223372036854775808", 0, 0, -1},
      {"9223372036854775807", 9223372036854775807.0, INT64_MAX, 0},
      {"-9223372036854775808", -9223372036854775808.0, INT64_MIN, 0},
      {"1 .5", 0, 0, -1},
  };
  for (const auto& c : cases) {
    // Starting from 99 proves that both functions set the count even when they fail.
    int d1 = 99, d2 = 99;
    EXPECT_EQ(c.value, EStrToDoublePChar(c.text, int(strlen(c.text)), d1)) << c.text;
    EXPECT_EQ(c.decimals, d1) << c.text;
    EXPECT_EQ(c.fixed, EStrToFixedPChar(c.text, int(strlen(c.text)), d2)) << c.text;
    EXPECT_EQ(c.decimals, d2) << c.text;
  }
}

TEST(ExtUtilsTexts, WordsPositionsAndPadding) {
  EXPECT_EQ("10", EWordNum(':', "10:30:15", 1));
  EXPECT_EQ("30", EWordNum(':', "10:30:15", 2));
  EXPECT_EQ("15", EWordNum(':', "10:30:15", 3));
  EXPECT_EQ("", EWordNum(':', "10:30:15", 4));
  EXPECT_EQ("", EWordNum(':', "10:30:15", 0));
  // Words count from 1, and two adjacent separators enclose an empty word.
  EXPECT_EQ("", EWordNum(':', "a::b", 2));
  EXPECT_EQ(3, EPosNum(':', "10:30:15", 1));
  // The third word has no separator after it, so the position is one past the end of the eight
  // characters.
  EXPECT_EQ(9, EPosNum(':', "10:30:15", 3));
  EXPECT_EQ(0, EPosNum(':', "10:30", 0));
  // Unlike EWordNum, a run of blanks or tabs counts as one separator and leading ones are skipped.
  EXPECT_EQ("two", EExtractWord(" one\t two  three", 2));
  EXPECT_EQ("", EExtractWord("one", 2));
  EXPECT_EQ("C:\\Temp\\", ESlashStr("C:\\Temp"));
  EXPECT_EQ("C:\\Temp\\", ESlashStr("C:\\Temp\\"));
  EXPECT_EQ("", ESlashStr(""));
  EXPECT_EQ("ab  ", EPadRight(AnsiString::FromBytes("ab"), 4).Bytes());
  EXPECT_EQ("abc", EPadRight(AnsiString::FromBytes("abcdef"), 3).Bytes());
  // Width is counted in characters: two Cyrillic letters take four UTF-8 bytes but still need one
  // blank.
  EXPECT_EQ("жж ", EPadRight(std::string("жж"), 3));
  EXPECT_EQ("  ab", EPadLeft(AnsiString::FromBytes("ab"), 4).Bytes());
  // Text that is too long keeps its beginning even when padding on the left.
  EXPECT_EQ("abc", EPadLeft(AnsiString::FromBytes("abcdef"), 3).Bytes());
  EXPECT_TRUE(EIsZero("  -0,00.0 "));
  EXPECT_TRUE(EIsZero(""));
  EXPECT_FALSE(EIsZero("0.01"));
  EXPECT_FALSE(EIsZero("--0"));
  EXPECT_TRUE(EIsEmpty("   "));
  EXPECT_TRUE(EIsEmptyOrZeroPChar("0 0", 3));
  EXPECT_TRUE(EIsEmptyOrZeroPChar(nullptr, 3));
  // The flag permits a single point, though not as the first character: .5 fails while -.5 passes.
  struct {
    const char* text;
    bool point, expect;
  } dwob[] = {{"", true, false},   {"-", false, true},  {"+12", false, true}, {"1.5", false, false},
              {"1.5", true, true}, {".5", true, false}, {"1.2.3", true, false}, {"-.5", true, true}};
  for (const auto& c : dwob)
    EXPECT_EQ(c.expect, EIsDwobNumber(AnsiString::FromBytes(c.text), c.point)) << c.text;
  EXPECT_EQ(0, EStrComp("a", "a"));
  EXPECT_LT(EStrComp("B", "a"), 0);
  EXPECT_EQ(3, EStrLLen("abc\0def", 10));
  EXPECT_EQ(2, EStrLLen("abc", 2));
  const uint8_t mem[] = "abcabc";
  uint32_t n = 6;
  // On a hit the count becomes the bytes left from the match on, here 6 - 2 = 4. A miss returns
  // the end pointer and 0.
  EXPECT_EQ(mem + 2, EPosInMemory('c', mem, n));
  EXPECT_EQ(4u, n);
  uint64_t m = 6;
  EXPECT_EQ(mem + 6, EPosInMemory('z', mem, m));
  EXPECT_EQ(0u, m);
  // The lowest byte is printed first, as in an address held in network order on a little-endian
  // machine.
  EXPECT_EQ("1.2.3.4", Einet_ntoa(0x04030201u));
  char buf[8];
  EXPECT_EQ(7, Einet_ntoa(0x04030201u, buf, 7));
  // Seven characters fill the given size, so the bytes are compared without relying on a
  // terminating zero.
  EXPECT_EQ(0, memcmp(buf, "1.2.3.4", 7));
  EXPECT_EQ("\x8F\xE0\xA8\xA2\xA5\xE2", EWinToDos(AnsiString::FromBytes("\xCF\xF0\xE8\xE2\xE5\xF2")).Bytes());
}

TEST(ExtUtilsTexts, NumberLayouts) {
  const char sep = FormatSettings().DecimalSeparator; // captured at start-up
  // Puts the separator in force into the expected texts, so the table holds under any locale.
  auto d = [&](const char* s) {
    std::string r = s;
    for (char& c : r)
      if (c == '.') c = sep;
    return r;
  };
  // Signs are kept except plus, surplus zeros go, and missing ones are added: 5 with 2 decimals
  // becomes 0.05. A negative count leaves out the point.
  struct {
    const char* digits;
    int decimals;
    const char* expect;
  } cases[] = {{"5", 2, "0.05"},   {"-123", 1, "-12.3"}, {"000", 2, "0.00"}, {"+0012345", 2, "123.45"},
               {"000", 0, "0"},    {"00120", -1, "120"}, {"7", 1, "0.7"},    {"-5", 3, "-0.005"}};
  for (const auto& c : cases)
    EXPECT_EQ(d(c.expect), EFormatNumber(c.digits, c.decimals)) << c.digits;
  EXPECT_EQ(d("0.05"), EFormatNumberPChar("5", 1, 2));
  const std::string ts = FormatSettings().ThousandSeparator;
  // Grouping ends at the first character that is not a digit, so the fraction is copied as it
  // stands.
  EXPECT_EQ("1" + ts + "234" + ts + "567.891", EDisplayInt("1234567.891"));
  EXPECT_EQ("-123", EDisplayInt("-123"));
  EXPECT_EQ("-1" + ts + "000,5", EDisplayInt("-1000,5"));
  EXPECT_EQ("x123", EDisplayInt("x123"));
}

TEST_F(ExtUtilsTime, UnixTimes) {
  EXPECT_EQ("03:00:00", EUnixTimeToStr(0));
  // The decimal form packs the clock as hhmmss: 03:00:00 reads as 30000.
  EXPECT_EQ(30000, EUnixTimeToDecimal(0));
  EXPECT_EQ("02:59:59", EUnixTimeToStr(-1));
  EXPECT_EQ(EncodeDateTime(1970, 1, 1, 3, 0, 0, 0), EUnixStampToDateTime(0));
  // The stamp is 09:30:15 UTC, shown three hours later.
  EXPECT_EQ(EncodeDateTime(2024, 3, 5, 12, 30, 15, 0), EUnixStampToDateTime(1709631015));
  EXPECT_EQ(10 * 3600 + 30 * 60 + 15 - 10800, EUnixStrToTime("10:30:15"));
  // Minutes that cannot be read count as zero, and the hour still stands.
  EXPECT_EQ(10 * 3600 - 10800, EUnixStrToTime("10:x"));
  EXPECT_EQ(EncodeDate(2024, 3, 5), EUnixDateToDate(1709631015));
  const char ds = FormatSettings().DateSeparator;
  EXPECT_EQ(std::string("05") + ds + "03" + ds + "2024", EUnixDateToStr(1709631015));
  // The time of day is dropped and no bias applied: the result is midnight UTC, a whole multiple
  // of 86400.
  EXPECT_EQ(1709596800, EDateToUnixDate(EncodeDateTime(2024, 3, 5, 23, 0, 0, 0)));
  EXPECT_EQ(12 * 3600 - 10800, ETimeToUnixTime(EncodeTime(12, 0, 0, 0)));
  EXPECT_EQ(0.5, EUnixTimeToTime(32400)); // 09:00 UTC is noon here
}

TEST_F(ExtUtilsTime, WebDates) {
  EXPECT_EQ(EncodeDateTime(1994, 11, 6, 11, 49, 37, 0), EWebTimeToDateTime("Sun, 06 Nov 1994 08:49:37 GMT"));
  // Adding three hours crosses midnight and so moves day, month and year together.
  EXPECT_EQ(EncodeDateTime(1995, 1, 1, 2, 0, 0, 0), EWebTimeToDateTime("Sat, 31 Dec 1994 23:00:00 GMT"));
  // Month names are matched with case.
  EXPECT_THROW(EWebTimeToDateTime("Sun, 06 nov 1994 08:49:37 GMT"), EConvertError);
  // TearDown puts the global back, so the test may change it freely.
  UnixBias = 3600; // UTC-1 carries back a day
  EXPECT_EQ(EncodeDateTime(1994, 12, 31, 23, 30, 0, 0), EWebTimeToDateTime("Sun, 01 Jan 1995 00:30:00 GMT"));
}

TEST(ExtUtilsFiles, LinesKeepCarriageReturnsAndTheLastComesOnce) {
  std::string dir = TempDir(), name = dir + "/t.txt";
  std::string longLine(10000, 'x');
  {
    std::ofstream f(name, std::ios::binary);
    f << "one\r\ntwo\n\n" << longLine << "\nlast";
  }
  TTextFileReader r(name);
  // The two extra empty strings show that reading past the end is allowed and does not repeat the
  // last line.
  std::vector<std::string> expect = {"one\r", "two", "", longLine, "last", "", ""};
  for (const std::string& e : expect)
    EXPECT_EQ(e, r.Readln().Bytes());
  EXPECT_THROW(TTextFileReader(dir + "/missing.txt"), EFOpenError);
  std::remove(name.c_str());
  rmdir(dir.c_str());
}

TEST(ExtUtilsFiles, MemoryStreamGrowth) {
  // The step follows the current capacity, not the request: 262145 from 229376 still uses 32 KB
  // steps and gives 9 * 32768 = 294912.
  struct {
    int64_t request, current, expect;
  } cases[] = {
      {1, 0, 32768},
      {32768, 0, 32768},
      {32769, 32768, 65536},
      {262145, 229376, 294912},   // below 256 KB: 32 KB steps
      {300000, 262144, 327680},   // from 256 KB: 64 KB steps
      {600000, 524288, 655360},   // from 512 KB: 128 KB steps
      {1100000, 1048576, 1310720}, // from 1 MB: 256 KB
      {9000000, 8388608, 9437184}, // 1 MB steps at most
      {0, 4096, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expect, TFastMemoryStream::RoundCapacity(c.request, c.current)) << c.request;
  TFastMemoryStream s;
  std::vector<char> block(1000, 'a');
  for (int i = 0; i < 1000; ++i)
    s.Write(block.data(), int64_t(block.size()));
  EXPECT_EQ(1000000, s.Size());
  EXPECT_GE(s.Capacity(), 1000000);
  EXPECT_LT(s.ReallocCount(), 20); // coarse steps, not one per write
  int before = s.ReallocCount();
  // Asking for the capacity already held must not reallocate.
  s.SetCapacity(s.Capacity());
  EXPECT_EQ(before, s.ReallocCount());
}

TEST(ExtUtilsFiles, SortedListComparesOrdinally) {
  TSortedStringList cs(dupIgnore);
  // The mode is set while the list is empty, so every string is placed under the same ordering.
  cs.SetCaseSensitive(true);
  for (const char* s : {"b", "B", "a", "_", "Z", "b"})
    cs.Add(s);
  std::vector<std::string> got;
  for (int i = 0; i < cs.Count(); ++i)
    got.push_back(cs.Strings(i));
  EXPECT_EQ((std::vector<std::string>{"B", "Z", "_", "a", "b"}), got);
  TSortedStringList ci(dupIgnore);
  // "B" counts as a duplicate of the earlier "b", so the first spelling stays.
  for (const char* s : {"b", "B", "a", "_", "Z"})
    ci.Add(s);
  got.clear();
  for (int i = 0; i < ci.Count(); ++i)
    got.push_back(ci.Strings(i));
  EXPECT_EQ((std::vector<std::string>{"a", "b", "Z", "_"}), got); // "_" after letters folded to upper case
  int idx = -1;
  EXPECT_TRUE(ci.Find("B", idx));
}

TEST(ExtUtilsFiles, AnonymousFileStreamCreatesAnewAndLocks) {
  std::string dir = TempDir(), name = dir + "/a.bin";
  {
    std::ofstream f(name);
    f << "old content";
  }
  {
    TAnonymousFileStream s(name, fmCreate);
    // Creating over an existing file discards its old content.
    EXPECT_EQ(0, s.Size());
    s.Write("new", 3);
    // The lock holds even within one process, as long as the first stream is alive.
    EXPECT_THROW(TAnonymousFileStream(name, fmOpenRead | fmShareDenyNone), EFOpenError); // created exclusive
  }
  {
    // Two readers can share the file, even when one of them denies writing.
    TAnonymousFileStream r1(name, fmOpenRead | fmShareDenyNone);
    TAnonymousFileStream r2(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(3, r1.Size());
  }
  try {
    TAnonymousFileStream s(dir + "/./missing.bin", fmOpenRead);
    ADD_FAILURE();
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string::npos, e.Message.find(dir + "/missing.bin")) << e.Message; // the expanded name
  }
  std::remove(name.c_str());
  rmdir(dir.c_str());
}

TEST(ExtUtilsEnvironment, TempFilesUsersAndModules) {
  std::string dir = TempDir();
  setenv("TMPDIR", dir.c_str(), 1);
  std::string t = EGetTempFileName("qb");
  // Unset at once, so that the later calls do not see a directory about to be removed.
  unsetenv("TMPDIR");
  EXPECT_EQ(0u, t.find(dir + "/qb"));
  // The call creates the file as well as naming it, so the test has to delete it.
  EXPECT_EQ(0, access(t.c_str(), F_OK));
  std::remove(t.c_str());
  rmdir(dir.c_str());
  EXPECT_FALSE(GetCurrentUser().empty());
  EXPECT_NE(std::string::npos, EModuleName(nullptr).find("wdBaseTests"));
  EXPECT_EQ(0, EGetModuleLocale(nullptr)); // the test program has no version record
  // RTLD_NOLOAD returns a handle only if the library is already in the process. It still takes a
  // reference, which dlclose gives back.
  void* lib = dlopen("libwdBase.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(nullptr, lib);
  EXPECT_NE(std::string::npos, EModuleName(lib).find("libwdBase.so"));
  EXPECT_EQ(0x0419, EGetModuleLocale(lib));
  dlclose(lib);
  EXPECT_EQ(0, EGetShiftState());
  EXPECT_EQ(U'Ж', AnsiToUnicode(0xC6));
}
