/*
 * Drives TStringList and ExtractStrings through their public calls and compares what comes out
 * with literal item lists. The table-driven tests build a fresh list for each row, so settings
 * from one row can't reach the next, and SCOPED_TRACE names the row that fails. Items usually go
 * in through Fill and come back through Of, which lets one comparison cover content, order and
 * count. The order of calls matters throughout: sorting, duplicate and separator settings act on
 * what is added or parsed after them. The load and save tests go on to streams and to files in a
 * temporary directory.
 */
#include "platform/rtl/Process.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Items = std::vector<std::string>;

// Hands back a plain vector because gtest can compare two of them in one step and print both when
// they differ.
Items Of(const TStrings& s) {
  return s.ToVector();
}

// Goes through Add one item at a time, so the list's sorting and duplicate rules judge each item.
// Settings meant to affect this must be made before the call.
void Fill(TStrings& s, const Items& items) {
  for (const auto& i : items)
    s.Add(i);
}

TEST(StringList, SortedDuplicatesAndCase) {
  struct Case {
    const char* Name;
    bool Sorted;
    TDuplicates Dup;
    bool CaseSensitive;
    Items In;
    Items Out; // empty with Error
    bool Error;
  };
  // Sorted order follows letters, not byte values: with case sensitivity on, "abc" comes before
  // "ABC" although 'A' has the lower code, and ё sorts next to е although its code point lies
  // after я. When equal items are ignored, the one added first stays, so "abc", "ABC" leaves
  // "abc".
  const Case cases[] = {
      {"unsorted keeps order and duplicates",
       false,
       dupIgnore,
       false,
       {"b", "a", "b"},
       {"b", "a", "b"},
       false},
      {"sorted ignores duplicates", true, dupIgnore, false, {"b", "a", "c", "a"}, {"a", "b", "c"}, false},
      {"case-blind: one of abc/ABC", true, dupIgnore, false, {"abc", "ABC"}, {"abc"}, false},
      {"case-sensitive keeps both", true, dupIgnore, true, {"ABC", "abc"}, {"abc", "ABC"}, false},
      {"accept keeps duplicates", true, dupAccept, false, {"b", "a", "b"}, {"a", "b", "b"}, false},
      {"error refuses duplicates", true, dupError, false, {"a", "A"}, {}, true},
      {"Cyrillic order",
       true,
       dupIgnore,
       false,
       {"ёж", "яма", "Еда", "жук"},
       {"Еда", "ёж", "жук", "яма"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TStringList l;
    l.SetSorted(c.Sorted);
    l.SetDuplicates(c.Dup);
    l.SetCaseSensitive(c.CaseSensitive);
    if (c.Error) {
      // Takes both items to fail: "a" goes in, then "A" equals it because the row is case-blind,
      // and that second Add throws.
      EXPECT_THROW(Fill(l, c.In), EStringListError);
      continue;
    }
    Fill(l, c.In);
    EXPECT_EQ(Of(l), c.Out);
  }
}

TEST(StringList, FindIndexOfAndSortedErrors) {
  for (auto [dup, expect] : {std::pair{dupAccept, 0}, std::pair{dupIgnore, 1}}) {
    TStringList l;
    // The filling needs dupAccept, or the second "x" would not go in. The setting under test is
    // switched on afterwards.
    l.SetDuplicates(dupAccept);
    l.SetSorted(true);
    Fill(l, {"x", "x", "x"});
    l.SetDuplicates(dup);
    int i = -1;
    EXPECT_TRUE(l.Find("x", i));
    // With duplicates accepted, Find must give the first of the equal items, index 0. Otherwise
    // any hit will do, and 1 is the middle of 0..2, where a binary search lands first.
    EXPECT_EQ(i, expect);
  }
  TStringList l;
  Fill(l, {"b", "d"});
  l.SetSorted(true);
  int i;
  // A miss still writes the index: the place where the item would have to go. "c" belongs between
  // "b" and "d", so 1; "z" belongs past the end, so 2, which equals the count.
  EXPECT_FALSE(l.Find("c", i));
  EXPECT_EQ(i, 1);
  EXPECT_FALSE(l.Find("z", i));
  EXPECT_EQ(i, 2);
  EXPECT_EQ(l.IndexOf("D"), 1);
  EXPECT_EQ(l.IndexOf("c"), -1);
  // On a sorted list Add returns the place the item was sorted into, not the last index.
  EXPECT_EQ(l.Add("c"), 1);
  // The sort order alone decides positions, so calls that name a position are refused, even this
  // one, where "a" in front of "b" would have kept the order.
  EXPECT_THROW(l.Insert(0, "a"), EStringListError);
  EXPECT_THROW(l.Put(0, "a"), EStringListError);
  EXPECT_THROW(l.Move(0, 1), EStringListError);
  // A try block instead of EXPECT_THROW because the message is checked too; FAIL catches the case
  // where Get returns normally.
  try {
    l.Get(5);
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message, "List index out of bounds (5)");
  }
  EXPECT_THROW(l.Delete(-1), EStringListError);
  // The list holds b, c and d by now, so a capacity of 1 would cut off items.
  EXPECT_THROW(l.SetCapacity(1), EStringListError);

  // Switching case sensitivity on a sorted list sorts again.
  TStringList c;
  c.SetDuplicates(dupAccept);
  c.SetSorted(true);
  Fill(c, {"B", "a", "b", "A"});
  c.SetCaseSensitive(true);
  EXPECT_EQ(Of(c), (Items{"a", "A", "b", "B"}));
}

TEST(StringList, EditingMovesItemsWithObjects) {
  // Counts living objects in an int outside the list, so the test can see when the list deletes
  // one. The destructor is an override, which makes the count right when the delete goes through a
  // TObject pointer.
  struct Tracked : TObject {
    explicit Tracked(int& n) : Alive(n) { ++Alive; }
    ~Tracked() override { --Alive; }
    int& Alive;
  };
  int alive = 0;
  {
    TStringList l(true);
    auto* a = new Tracked(alive);
    auto* b = new Tracked(alive);
    l.AddObject("a", a);
    l.AddObject("b", b);
    l.Add("c");
    l.Insert(0, "first");
    EXPECT_EQ(Of(l), (Items{"first", "a", "b", "c"}));
    // Swaps "a", which has an object, with "c", which has none; the check on Objects(3) shows that
    // the object travelled with its text.
    l.Exchange(1, 3);
    EXPECT_EQ(Of(l), (Items{"first", "c", "b", "a"}));
    EXPECT_EQ(l.Objects(3), a);
    // Takes the last item out and puts it in front, so the three others each slide down one place:
    // "b" with its object stays at 3 only because it was at 2 before.
    l.Move(3, 0);
    EXPECT_EQ(Of(l), (Items{"a", "first", "c", "b"}));
    EXPECT_EQ(l.Objects(0), a);
    EXPECT_EQ(l.IndexOfObject(b), 3);
    l.Delete(0);
    EXPECT_EQ(alive, 1); // the owned object went with its item
    EXPECT_EQ(l.IndexOfObject(a), -1);
  }
  EXPECT_EQ(alive, 0); // and the rest with the list
  // Lives on the stack and raises the count from 0 to 1. The list below must not delete it, either
  // in Clear or in its destructor.
  Tracked kept(alive);
  {
    TStringList l;
    l.AddObject("k", &kept);
    l.Clear();
  }
  EXPECT_EQ(alive, 1); // a list that does not own leaves objects alone
}

TEST(StringList, NameValuePairs) {
  TStringList l;
  // "flag" has no separator, so it has neither name nor value, while "Empty=" has a name and an
  // empty value. Values returns an empty string for a missing name as well, so IndexOfName is the
  // call that tells whether a name is there.
  Fill(l, {"Host=example.org", "Port=443", "flag", "Empty="});
  EXPECT_EQ(l.Names(0), "Host");
  EXPECT_EQ(l.Names(2), "");
  EXPECT_EQ(l.Values("host"), "example.org");
  EXPECT_EQ(l.Values("Missing"), "");
  EXPECT_EQ(l.ValueFromIndex(1), "443");
  EXPECT_EQ(l.ValueFromIndex(2), "");
  EXPECT_EQ(l.IndexOfName("PORT"), 1);
  EXPECT_EQ(l.IndexOfName("flag"), -1);
  // One call, three effects: a known name is rewritten in place, an unknown one is appended, and
  // an empty value removes the line. Removing "Host" moves "Port" to index 0, which the next step
  // uses.
  l.SetValues("Port", "80");
  l.SetValues("User", "me");
  l.SetValues("Host", "");
  EXPECT_EQ(Of(l), (Items{"Port=80", "flag", "Empty=", "User=me"}));
  l.SetValueFromIndex(0, "8080");
  EXPECT_EQ(l[0], "Port=8080");
  // The first separator splits the line, and once that is ':' the '=' is ordinary text, so "a:b=c"
  // is name "a" with value "b=c".
  l.SetNameValueSeparator(':');
  l.Add("a:b=c");
  EXPECT_EQ(l.Values("a"), "b=c");
}

TEST(StringList, TextSplitsAndJoins) {
  struct Case {
    const char* Name;
    std::string Text;
    Items Out;
  };
  // A break ends a line instead of standing between two, so "a\r\n" is one item and "\r\n" alone
  // is one empty item. The NUL row passes its length, 5, because a string built from the bare
  // literal would stop at the NUL.
  const Case cases[] = {
      {"CR LF, LF, CR", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"trailing break adds nothing", "a\r\n", {"a"}},
      {"empty text", "", {}},
      {"one empty line", "\r\n", {""}},
      {"blank lines kept", "a\n\nb", {"a", "", "b"}},
      {"NUL ends the text", std::string("a\nb\0c", 5), {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TStringList l;
    l.SetText(c.Text);
    EXPECT_EQ(Of(l), c.Out);
  }
  TStringList l;
  Fill(l, {"a", "b"});
  EXPECT_EQ(l.Text(), "a\r\nb\r\n");
  // The custom break replaces the standard ones in both directions: Text writes it after each
  // item, and SetText then leaves the LF inside "y\nz" alone.
  l.SetLineBreak("|");
  EXPECT_EQ(l.Text(), "a|b|");
  l.SetText("x|y\nz|");
  EXPECT_EQ(Of(l), (Items{"x", "y\nz"}));
}

TEST(StringList, DelimitedTextRoundTrips) {
  struct Case {
    const char* Name;
    Items In;
    std::string Text;
  };
  // A lone empty item is written as a pair of quotes, since an empty text would read back as no
  // items. Between other items the delimiters already show it, so "a,,b" needs none.
  const Case cases[] = {
      {"blank and comma are quoted", {"a b", "c,d"}, "\"a b\",\"c,d\""},
      {"quotes are doubled", {"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {"one empty item", {""}, "\"\""},
      {"empty items between", {"a", "", "b"}, "a,,b"},
      {"plain items", {"x", "y"}, "x,y"},
      {"control character", {"a\tb"}, "\"a\tb\""},
      {"Cyrillic stays bare", {"Привет", "мир"}, "Привет,мир"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TStringList l;
    Fill(l, c.In);
    EXPECT_EQ(l.CommaText(), c.Text);
    TStringList back;
    back.SetCommaText(c.Text);
    EXPECT_EQ(Of(back), c.In);
  }
}

TEST(StringList, DelimitedTextReading) {
  struct Case {
    const char* Name;
    char Delimiter;
    bool Strict;
    std::string Text;
    Items Out;
  };
  // Without the strict flag blanks separate items too, and blanks around an item are dropped; with
  // it only the delimiter counts. Delimiters separate rather than end items, so "a," gives two
  // items and "," gives two empty ones, yet empty text gives none.
  const Case cases[] = {
      {"blanks split", ',', false, "a b,c", {"a", "b", "c"}},
      {"strict keeps blanks", ',', true, "a b,c", {"a b", "c"}},
      {"trailing delimiter adds an empty item", ',', false, "a,", {"a", ""}},
      {"blanks around items go", ',', false, "  a , b  ", {"a", "b"}},
      {"quoted delimiter", ',', false, "\"x,y\",z", {"x,y", "z"}},
      {"unclosed quote runs to the end", ',', false, "\"x,y", {"x,y"}},
      {"other delimiter", ';', false, "a;\"b;c\";d", {"a", "b;c", "d"}},
      {"empty text", ',', false, "", {}},
      {"only a delimiter", ',', false, ",", {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TStringList l;
    l.SetDelimiter(c.Delimiter);
    l.SetStrictDelimiter(c.Strict);
    l.SetDelimitedText(c.Text);
    EXPECT_EQ(Of(l), c.Out);
  }
  TStringList strict;
  strict.SetStrictDelimiter(true);
  Fill(strict, {"a b", "c"});
  // Strict mode leaves "a b" bare because a blank is no separator there. CommaText below quotes it
  // even though the flag is still on.
  EXPECT_EQ(strict.DelimitedText(), "a b,c");
  strict.SetDelimiter(';');
  EXPECT_EQ(strict.CommaText(), "\"a b\",c"); // the comma form whatever the delimiter
  EXPECT_EQ(strict.Delimiter(), ';');
}

TEST(StringList, ChangeEventsAndUpdates) {
  TStringList l;
  int changing = 0, changed = 0;
  l.OnChanging = [&](TObject* sender) {
    EXPECT_EQ(sender, &l);
    ++changing;
  };
  l.OnChange = [&](TObject*) { ++changed; };
  l.Add("a");
  EXPECT_EQ(changing, 1);
  EXPECT_EQ(changed, 1);
  // Nested updates count as one change: after the inner EndUpdate changed is still 1, and the
  // outer one takes it to 2. The two adds raise changing just once, from 1 to 2.
  l.BeginUpdate();
  l.BeginUpdate();
  l.Add("b");
  l.Add("c");
  l.EndUpdate();
  EXPECT_EQ(changed, 1);
  l.EndUpdate();
  EXPECT_EQ(changing, 2);
  EXPECT_EQ(changed, 2);
  l.SetText("x\ny");
  EXPECT_EQ(changed, 3);
  l.Sort();
  // The callback receives positions, not strings, and reads the items through the list. Swapping a
  // and b in the comparison reverses the order Sort has just made.
  l.CustomSort([](TStringList& s, int a, int b) { return CompareStr(s[b], s[a]); });
  EXPECT_EQ(Of(l), (Items{"y", "x"}));
}

TEST(StringList, SortingAssignAndAddStrings) {
  TStringList l;
  Fill(l, {"ccc", "a", "bb", "B"});
  l.CustomSort([](TStringList& s, int a, int b) {
    // The sizes are cast before subtracting: as unsigned values 1 - 3 would wrap around instead of
    // giving -2.
    return static_cast<int>(s[a].size()) - static_cast<int>(s[b].size());
  });
  EXPECT_EQ(Of(l), (Items{"a", "B", "bb", "ccc"})); // stable for equal lengths
  l.SetSorted(true);
  EXPECT_EQ(Of(l), (Items{"a", "B", "bb", "ccc"}));
  l.CustomSort([](TStringList&, int, int) { return 1; }); // a sorted list stays as it is
  EXPECT_EQ(l[0], "a");

  TStringList copy;
  copy.SetDelimiter('x');
  l.SetNameValueSeparator(':');
  // Assign takes over settings along with the items: the 'x' delimiter set above goes back to ',',
  // and the sorted flag and ':' come across. That is why the later Add puts "aa" at index 1,
  // between "a" and "B".
  copy.Assign(l);
  EXPECT_TRUE(copy.Equals(l));
  EXPECT_TRUE(copy.Sorted());
  EXPECT_EQ(copy.Delimiter(), ',');
  EXPECT_EQ(copy.NameValueSeparator(), ':');
  copy.Add("aa");
  EXPECT_EQ(copy.IndexOf("aa"), 1);
  TStringList more;
  Fill(more, {"z", "y"});
  more.AddStrings(l);
  EXPECT_EQ(more.Count(), 6);
  EXPECT_FALSE(more.Equals(l));
  std::string joined;
  for (const std::string& s : more)
    joined += s + ";";
  EXPECT_EQ(joined, "z;y;a;B;bb;ccc;");
}

// Owns a new directory for one test and removes it with its contents on leaving the scope, also
// when an expectation has failed.
class TempDir {
public:
  TempDir() {
    std::string t = GetTempDir() + "qbslXXXXXX";
    // mkdtemp overwrites the six X in place, so it needs the string's writable buffer, and the
    // final name is in t only after the call.
    if (!mkdtemp(t.data())) throw std::runtime_error("mkdtemp");
    Path = t + "/";
  }
  ~TempDir() { (void)std::system(("rm -rf '" + Path + "'").c_str()); }
  std::string Path;
};

TEST(StringList, LoadDetectsByteOrderMarks) {
  // Gives the byte E6 in the 8-bit row its meaning, ж; under another code page it could be a
  // different letter.
  SetAnsiCodePage(CP_1251);
  struct Case {
    const char* Name;
    std::string Bytes;
    TTextEncoding Found;
    Items Out;
  };
  // The mark stands in a literal of its own where an "a" follows, since a hex escape would swallow
  // that letter as another digit. The UTF-16 rows give their length, 8, because they contain NUL
  // bytes. Without a mark the bytes decide: D0 B6 is valid UTF-8, a lone E6 is not and so counts
  // as 8-bit text.
  const Case cases[] = {
      {"UTF-8 with mark",
       "\xEF\xBB\xBF"
       "a\r\n\xD0\xB6",
       teUTF8,
       {"a", "ж"}},
      {"UTF-16 LE",
       std::string("\xFF\xFE"
                   "a\0\n\0\x36\x04",
                   8),
       teUTF16LE,
       {"a", "ж"}},
      {"UTF-16 BE", std::string("\xFE\xFF\0a\0\n\x04\x36", 8), teUTF16BE, {"a", "ж"}},
      {"UTF-8 without mark", "a\n\xD0\xB6", teUTF8, {"a", "ж"}},
      {"8-bit code page", "a\n\xE6", teAnsi, {"a", "ж"}},
      {"empty", "", teUTF8, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TStringStream in(c.Bytes);
    TStringList l;
    l.LoadFromStream(in);
    EXPECT_EQ(Of(l), c.Out);
    EXPECT_EQ(l.Encoding(), c.Found);
    // Saving as loaded gives the same encoding back (line breaks become CR LF).
    TStringStream out;
    l.SaveToStream(out);
    TStringList again;
    // Writing leaves the position at the end, so without this the second list would find nothing
    // to read.
    out.SetPosition(0);
    again.LoadFromStream(out);
    EXPECT_EQ(Of(again), c.Out);
    if (!c.Out.empty()) {
      EXPECT_EQ(again.Encoding(), c.Found);
    }
  }
  // An explicit encoding is obeyed: bytes that look like a UTF-8 mark are 8-bit text here.
  TStringStream in("\xEF\xBB\xBF\xE6");
  TStringList l;
  l.LoadFromStream(in, teAnsi);
  // Items are held as UTF-8 whatever the source was, so the four input bytes come out as four
  // letters of two bytes each.
  EXPECT_EQ(l[0], "\xD0\xBF\xC2\xBB\xD1\x97\xD0\xB6"); // the mark's bytes as 1251 letters, then ж
}

TEST(StringList, FilesRoundTrip) {
  TempDir dir;
  TStringList l;
  Fill(l, {"one", "два"});
  l.SaveToFile(dir.Path + "plain.txt");
  // Three Latin letters, CR LF, three Cyrillic letters at two bytes each, CR LF: 13 bytes. UTF-16
  // below takes 2 for its mark plus 10 units of two bytes, 22 in all, and the 8-bit form one byte
  // per character, 10.
  EXPECT_EQ(FileSize(dir.Path + "plain.txt"), 3 + 2 + 6 + 2); // UTF-8, no mark
  l.SaveToFile(dir.Path + "u16.txt", teUTF16LE);
  EXPECT_EQ(FileSize(dir.Path + "u16.txt"), 2 + (3 + 2 + 3 + 2) * 2);
  l.SaveToFile(dir.Path + "ansi.txt", teAnsi);
  EXPECT_EQ(FileSize(dir.Path + "ansi.txt"), 3 + 2 + 3 + 2);
  for (const char* f : {"plain.txt", "u16.txt", "ansi.txt"}) {
    SCOPED_TRACE(f);
    TStringList back;
    // No encoding is passed, so each file must be recognised from its bytes alone.
    back.LoadFromFile(dir.Path + f);
    EXPECT_TRUE(back.Equals(l));
  }
  TStringList empty;
  empty.SaveToFile(dir.Path + "empty.txt");
  EXPECT_EQ(FileSize(dir.Path + "empty.txt"), 0);
  EXPECT_THROW(empty.LoadFromFile(dir.Path + "missing.txt"), EFOpenError);
}

TEST(StringList, ExtractStringsSplits) {
  struct Case {
    const char* Name;
    const char* Separators;
    const char* WhiteSpace;
    std::string Content;
    Items Out;
  };
  // Unlike the delimited text reader, this one drops empty items and leaves the quotes in the
  // result; they just keep the separators between them from splitting. Line breaks separate even
  // when they are not in the separator set.
  const Case cases[] = {
      {"separators and blanks", ",;", " ", "a, b;c", {"a", "b", "c"}},
      {"empty items are skipped", ",", " ", "a,,b,", {"a", "b"}},
      {"quotes protect and stay", ",", " ", "'x,y',\"p,q\",z", {"'x,y'", "\"p,q\"", "z"}},
      {"line breaks separate", ",", "", "a\r\nb", {"a", "b"}},
      {"NUL ends", ",", "", std::string("a,b\0,c", 6), {"a", "b"}},
      {"empty content", ",", "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TStringList l;
    EXPECT_EQ(ExtractStrings(c.Separators, c.WhiteSpace, c.Content, &l), static_cast<int>(c.Out.size()));
    EXPECT_EQ(Of(l), c.Out);
  }
  // Without a list there is nowhere to put "a", and the count is 0 although the text holds one
  // item.
  EXPECT_EQ(ExtractStrings(",", "", "a", nullptr), 0);
}

} // namespace
