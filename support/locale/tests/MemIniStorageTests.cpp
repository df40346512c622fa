/*
 * Checks how ini lines are parsed, merged and looked up in the section store, without a
 * translator. The table cases feed lines to a fresh store and read one value back, so a row covers
 * one syntax rule. The other tests work on a whole store, on a single section or on the ASCII text
 * comparison.
 */
#include "support/locale/MemIniStorage.h"

#include <gtest/gtest.h>

namespace {

struct TMergeCase {
  const char* Title;
  std::vector<std::string> Lines;
  const char* Section;
  const char* Name;
  const char* Expected; // "<absent>" when the default must come back
};

class MergeTest : public ::testing::TestWithParam<TMergeCase> {};

TEST_P(MergeTest, ReadsBackAfterMerge) {
  const TMergeCase& c = GetParam();
  TVornaTranslateSections store;
  store.SetStrings(c.Lines);
  EXPECT_EQ(store.ReadString(c.Section, c.Name, "<absent>"), c.Expected) << c.Title;
}

// Case names come from the zero-based position, because the titles contain characters that gtest
// does not allow in names; a row inserted in the middle renames those after it. The line "[Main] ;
// note" does not end in a bracket, so it counts as an ordinary line without = and is skipped: k=v
// then goes to the section above, or is lost when there is none.
INSTANTIATE_TEST_SUITE_P(
    LineSyntax, MergeTest,
    ::testing::Values(
        TMergeCase{
            "value trimmed, names case-blind", {"[Core]", "Caption = Print "}, "core", "CAPTION", "Print"},
        TMergeCase{"line before any header ignored", {"Key=Value", "[S]"}, "S", "Key", "<absent>"},
        TMergeCase{"inner blanks of a header kept", {"[ Spaced ]", "a=1"}, " Spaced ", "a", "1"},
        TMergeCase{"header trimmed outside only", {"  [ Spaced ]\t", "a=1"}, "Spaced", "a", "<absent>"},
        TMergeCase{"first = splits", {"[S]", "A=b=c"}, "S", "A", "b=c"},
        TMergeCase{"comment and empty lines skipped", {"[S]", "  ; x=1", "", "y=2"}, "S", "; x", "<absent>"},
        TMergeCase{"line without = skipped", {"[S]", "x"}, "S", "x", "<absent>"},
        TMergeCase{"empty name", {"[S]", "=x"}, "S", "", "x"},
        TMergeCase{"empty value stays empty", {"[S]", "k="}, "S", "k", ""},
        TMergeCase{"empty section name", {"[]", "k=v"}, "", "k", "v"},
        TMergeCase{"header with a note is not a header", {"[Main] ; note", "k=v"}, "Main", "k", "<absent>"},
        TMergeCase{
            "header with a note continues the section", {"[A]", "[Main] ; note", "k=v"}, "A", "k", "v"},
        TMergeCase{"later line overwrites", {"[S]", "k=1", "K=2"}, "S", "k", "2"},
        TMergeCase{"section continued, not replaced", {"[S]", "a=1", "[T]", "[s]", "b=2"}, "S", "a", "1"},
        TMergeCase{"control characters trimmed", {"[S]", "\tk\t=\tv\r"}, "S", "k", "v"},
        TMergeCase{"lone bracket is no header", {"[", "k=v"}, "[", "k", "<absent>"},
        TMergeCase{"UTF-8 value kept", {"[S]", "k=Печать"}, "S", "k", "Печать"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(MemIniStorage, LaterTextWinsAndEarlierValuesStay) {
  TVornaTranslateSections store;
  store.SetStrings({"[S]", "K=first", "Other=kept"});
  // SetStrings merges instead of replacing: both [S] headers lead to one section, K takes the
  // later value, and Other, which only the first text has, survives.
  store.SetStrings({"K=no section yet", "[S]", "K=second"});
  EXPECT_EQ(store.ReadString("S", "K", ""), "second");
  EXPECT_EQ(store.ReadString("S", "Other", ""), "kept");
  EXPECT_EQ(store.Count(), 1);
}

TEST(MemIniStorage, FirstLetterCaseStaysAndNamesAreSorted) {
  TVornaTranslateSections store;
  // ALPHA meets the existing Alpha: the value becomes 3 while the first spelling stays, so five
  // lines give four names.
  store.SetStrings({"[Sec]", "beta=2", "Alpha=1", "ALPHA=3", "_x=4", "gamma=5"});
  TVornaTranslateSection* s = nullptr;
  ASSERT_TRUE(store.FindSection("SEC", s));
  EXPECT_EQ(s->Name(), "Sec");
  ASSERT_EQ(s->Count(), 4);
  // Case-blind order folds to upper case, so "_" sorts after the letters.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Alpha", "3"}, {"beta", "2"}, {"gamma", "5"}, {"_x", "4"}};
  for (int i = 0; i < s->Count(); ++i) {
    EXPECT_EQ(s->Names(i), expected[i].first);
    EXPECT_EQ(s->Values(i), expected[i].second);
  }
}

TEST(MemIniStorage, ReplaceDeleteAndContains) {
  TVornaTranslateSections store;
  // ReplaceString creates a missing section and key and returns the former value, which is empty
  // for a new key.
  EXPECT_EQ(store.ReplaceString("New", "Key", "v1"), "");
  EXPECT_EQ(store.ReplaceString("new", "KEY", "v2"), "v1");
  EXPECT_EQ(store.ReadString("NEW", "key", "d"), "v2");

  TVornaTranslateSection* s = nullptr;
  ASSERT_TRUE(store.FindSection("New", s));
  EXPECT_TRUE(s->Contains("key"));
  s->Delete("absent"); // no error
  EXPECT_EQ(s->Count(), 1);
  // Deleting the last key leaves the section in place, so s can still be asked and returns the
  // default.
  s->Delete("Key");
  EXPECT_FALSE(s->Contains("key"));
  EXPECT_EQ(store.ReadString("New", "Key", "d"), "d");
  EXPECT_EQ(s->ReadString("Key", "dflt"), "dflt");

  store.Delete("nosuch");
  store.Delete("NEW");
  EXPECT_FALSE(store.Contains("New"));
  EXPECT_EQ(store.ReadString("New", "Key", "gone"), "gone");
}

TEST(MemIniStorage, AddValueKeepsOneObjectPerName) {
  TVornaTranslateSection s("S");
  TVornaTranslateValue& a = s.AddValue("Name");
  a.fValue = "x";
  // The same name in other case hands back the existing object with its value, so a caller must
  // not expect an empty one.
  TVornaTranslateValue& b = s.AddValue("NAME");
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(b.fValue, "x");
  EXPECT_EQ(s.Count(), 1);
  s.Clear();
  EXPECT_EQ(s.Count(), 0);
}

TEST(MemIniStorage, CompareTextFoldsAsciiOnly) {
  // Both sides fold to upper case: z becomes Z (0x5A), which is below _ (0x5F), hence 1. The
  // Cyrillic pair is not folded and compares as D1 8F against D0 AF in UTF-8, hence 1 as well.
  struct {
    const char* A;
    const char* B;
    int Sign;
  } cases[] = {
      {"abc", "ABC", 0}, {"a", "b", -1}, {"B", "a", 1}, {"ab", "abc", -1},
      {"_", "z", 1},     {"", "", 0},    {"я", "Я", 1}, // non-ASCII by code
  };
  for (const auto& c : cases) {
    const int r = CompareTextAscii(c.A, c.B);
    // Only the sign of the result counts, so it is reduced to -1, 0 or 1 first.
    EXPECT_EQ((r > 0) - (r < 0), c.Sign) << c.A << " vs " << c.B;
  }
}

} // namespace
