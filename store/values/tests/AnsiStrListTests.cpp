/*
 * Checks an ANSI string list through its public calls, from ordering and search to text formats,
 * streams, files and exchange with a wide list. Each test builds its own lists and mostly compares
 * their whole contents through Items, so the order of items counts too. The code page is set
 * outside the lists, so the tests that rely on Cyrillic bytes choose 1251 before they add or
 * convert anything.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/rtl/Streams.h"
#include "store/values/AnsiStrList.h"

namespace {

AnsiString A(std::string_view bytes) {
  return AnsiString::FromBytes(bytes);
}

std::vector<std::string> Items(const TAnsiStrings& l) {
  std::vector<std::string> out;
  for (int i = 0; i < l.Count(); ++i)
    out.push_back(l.Get(i).Bytes());
  return out;
}

std::vector<std::string> Items(const TStrings& l) {
  return l.ToVector();
}

} // namespace

TEST(AnsiStrList, SortedListsAndDuplicates) {
  TAnsiStringList l;
  l.SetSorted(true);
  l.Add(A("abc"));
  l.Add(A("ABC"));
  // Without case sensitivity "ABC" equals "abc", and the sorted list drops it silently by default.
  EXPECT_EQ(l.Count(), 1);
  l.SetCaseSensitive(true);
  l.Add(A("ABC"));
  EXPECT_EQ(Items(l), (std::vector<std::string>{"abc", "ABC"})); // lower case first in the locale
  l.Clear();
  l.SetCaseSensitive(false);
  l.SetDuplicates(dupError);
  l.Add(A("x"));
  EXPECT_THROW(l.Add(A("X")), EStringListError);
  // "y" duplicates nothing here; Insert and Put throw because a sorted list chooses the positions
  // itself.
  EXPECT_THROW(l.Insert(0, A("y")), EStringListError);
  EXPECT_THROW(l.Put(0, A("y")), EStringListError);
}

TEST(AnsiStrList, FindWithDuplicates) {
  struct Case {
    TDuplicates dup;
    int index;
  } cases[] = {{dupAccept, 0}, {dupIgnore, 1}, {dupError, 1}};
  for (const Case& c : cases) {
    TAnsiStringList l;
    // The equal items go in before sorting is switched on, so all three survive whatever c.dup
    // says.
    for (int i = 0; i < 3; ++i)
      l.Add(A("same"));
    l.SetSorted(true);
    l.SetDuplicates(c.dup);
    int index = -1;
    EXPECT_TRUE(l.Find(A("same"), index));
    // With dupAccept Find goes on to the first of the equal items; otherwise it stops at the
    // middle one, (0 + 2) / 2 = 1.
    EXPECT_EQ(index, c.index);
    EXPECT_FALSE(l.Find(A("zzz"), index));
    // On a miss index receives the insertion point, here the end of the list.
    EXPECT_EQ(index, 3);
  }
}

TEST(AnsiStrList, SortsByLocale) {
  SetAnsiCodePage(CP_1251);
  TAnsiStringList l;
  for (const char* s : {"\xC6", "b", "\xC5", "A", "\xA8", "a"})
    l.Add(A(s)); // Ж b Е A Ё a
  l.SetCaseSensitive(true);
  l.Sort();
  // Byte A8 sorts between C5 and C6, which a plain byte comparison would not give.
  EXPECT_EQ(Items(l), (std::vector<std::string>{"a", "A", "b", "\xC5", "\xA8", "\xC6"}));
  EXPECT_EQ(l.IndexOf(A("b")), 2);
  std::string walked;
  for (TAnsiStringsEnumerator e = l.GetEnumerator(); e.MoveNext();)
    walked += e.GetCurrent().Bytes();
  EXPECT_EQ(walked, "aAb\xC5\xA8\xC6");
  EXPECT_EQ(l.IndexOf(A("B")), -1);
  int changes = 0;
  l.OnChange = [&](TObject*) { ++changes; };
  l.BeginUpdate();
  l.Add(A("x"));
  l.Delete(0);
  // Changes inside BeginUpdate and EndUpdate are held back and reported once at the end.
  EXPECT_EQ(changes, 0);
  l.EndUpdate();
  EXPECT_EQ(changes, 1);
}

TEST(AnsiStrList, TextFormats) {
  TAnsiStringList l;
  l.Add(A("a b"));
  l.Add(A("c,d"));
  EXPECT_EQ(l.DelimitedText().Bytes(), "\"a b\",\"c,d\"");
  TAnsiStringList back;
  back.SetDelimitedText(l.DelimitedText());
  EXPECT_EQ(Items(back), Items(l));
  back.SetCommaText(A("x, \"y \"\"z\"\"\",w,"));
  // The blank after the first comma is skipped, a doubled quote stands for one, and the trailing
  // comma yields an empty last item.
  EXPECT_EQ(Items(back), (std::vector<std::string>{"x", "y \"z\"", "w", ""}));
  TAnsiStringList one;
  one.Add(A(""));
  // The quotes tell a list with one empty item from an empty list.
  EXPECT_EQ(one.DelimitedText().Bytes(), "\"\"");
  l.SetText(A("1\r\n2\n3\r4"));
  EXPECT_EQ(Items(l), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(l.Text().Bytes(), "1\r\n2\r\n3\r\n4\r\n");
  l.SetLineBreak(A("|"));
  l.SetText(A("a|b\nc"));
  // With its own line break set, the list no longer splits at a line feed.
  EXPECT_EQ(Items(l), (std::vector<std::string>{"a", "b\nc"}));
  l.Clear();
  l.Add(A("k=v"));
  EXPECT_EQ(l.Values(A("K")).Bytes(), "v");
  EXPECT_EQ(l.Names(0).Bytes(), "k");
  l.SetValues(A("n"), A("2"));
  EXPECT_EQ(l.ValueFromIndex(1).Bytes(), "2");
  l.SetValues(A("k"), A(""));
  // Setting an empty value removes the whole pair, leaving only n=2.
  EXPECT_EQ(l.Count(), 1);
}

TEST(AnsiStrList, StreamsAndFiles) {
  SetAnsiCodePage(CP_1251);
  TAnsiStringList l;
  l.Add(A("\xCF\xF0\xE8")); // При
  TMemoryStream raw, utf8;
  l.SaveToStream(raw);
  // One byte per letter in 1251, plus CR LF.
  EXPECT_EQ(raw.GetSize(), 5);
  l.SaveToStream(utf8, teUTF8);
  EXPECT_EQ(utf8.GetSize(), 3 + 6 + 2); // byte-order mark, three Cyrillic letters, CR LF
  TAnsiStringList back;
  // Steps over the three bytes of the byte-order mark, so that reading starts at the letters.
  utf8.SetPosition(3);
  back.LoadFromStream(utf8, teUTF8);
  EXPECT_EQ(Items(back), Items(l));
  TMemoryStream empty;
  TAnsiStringList none;
  none.SaveToStream(empty);
  EXPECT_EQ(empty.GetSize(), 0);

  char tmpl[] = "/tmp/ansilistXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string file = std::string(tmpl) + "/list.txt";
  back.Clear();
  back.Add(A("keep"));
  back.LoadFromFile(file, true); // missing: nothing happens
  EXPECT_EQ(back.Count(), 1);
  l.SaveToFile(file);
  back.LoadFromFile(file, true);
  EXPECT_EQ(Items(back), Items(l));
  std::filesystem::remove_all(tmpl);
}

TEST(AnsiStrList, RandomAndMix) {
  TAnsiStringList l;
  EXPECT_EQ(l.GetRandom(A("none")).Bytes(), "none");
  for (int i = 0; i < 20; ++i)
    l.Add(A(std::to_string(i)));
  std::string r = l.GetRandom(A("none")).Bytes();
  EXPECT_GE(l.IndexOf(A(r)), 0);
  l.Mix();
  EXPECT_EQ(l.Count(), 20);
  for (int i = 0; i < 20; ++i)
    EXPECT_GE(l.IndexOf(A(std::to_string(i))), 0);
}

TEST(AnsiStrList, WideListHelpers) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb", {"a", "b"}}, {"a\r\n", {"a"}}, {"a\nb", {"a\nb"}}, {"", {""}}, {"a\rb\r\n", {"a\rb"}}};
  // Only CR LF ends a line here; a lone CR or LF stays in the item, and an empty text still adds
  // one empty item.
  for (const Case& c : cases) {
    TStringList wide;
    StringsStrictAdd(wide, c.text);
    EXPECT_EQ(Items(wide), c.lines);
  }
  SetAnsiCodePage(CP_1251);
  TAnsiStringList l;
  l.SetDelimiter(';');
  l.Add(A("\xC0"));
  TStringList wide;
  wide.Add("old");
  StringsAssignAnsiStrings(l, wide);
  // Byte C0 in 1251 is U+0410, in UTF-8 D0 90; the old item is gone and the delimiter came along.
  EXPECT_EQ(Items(wide), (std::vector<std::string>{"\xD0\x90"}));
  EXPECT_EQ(wide.Delimiter(), ';');
  TAnsiStringList fromWide;
  fromWide.AddStrings(wide);
  EXPECT_EQ(Items(fromWide), (std::vector<std::string>{"\xC0"}));
}

TEST(AnsiStrList, CapacityGrowth) {
  TAnsiStringList l;
  std::vector<int> seen;
  for (int i = 0; i < 100; ++i) {
    l.Add(A("x"));
    // Notes a capacity only when it changes: 8 + 4 = 12, 12 + 16 = 28, 76 + 19 = 95.
    if (seen.empty() || seen.back() != l.Capacity()) seen.push_back(l.Capacity());
  }
  // by 4 below 9, by 16 up to 64, then by a quarter
  EXPECT_EQ(seen, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
  EXPECT_THROW(l.SetCapacity(10), EStringListError);
  EXPECT_THROW(l.SetCapacity(134217727), EStringListError);
}
