/*
 * Tests the table of message texts and the two functions that pick word forms inside a text. Keys
 * are looked up without regard to case. Pluralize resolves groups written %[...] by number, and
 * Genderize resolves groups written %(...) by gender. Both only choose words: a %d in the text is
 * left for a later formatting step.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "terminal/foundation/wdConsts.h"

TEST(wdConsts, TheTableHoldsTheKeysInOrderWithTheirEnglishTexts) {
  // This is the shared table, and the test only reads it. Tests that write use a table of their
  // own, which keeps the count of 109 valid in any test order.
  TConsts& c = TConsts::Instance();
  ASSERT_EQ(109, c.Count());
  // Index 0 and 108 are the two ends of the 109 entries, so a key added or moved there shows up
  // here.
  EXPECT_EQ("AllExchanges", c.Names(0));
  EXPECT_EQ("WebViewInitError", c.Names(108));
  EXPECT_EQ("Consts", c.Section());
  struct {
    const char* key;
    const char* text;
  } cases[] = {
      {"OtherWindows", "&Other Windows..."},
      {"WindowPerSheetLimit", "No more than %d windows per sheet allowed"},
      {"WindowPerAppLimit", "No more than %d windows per application allowed"},
      {"WindowsLimitHint", "Close unnecessary windows or move them to another sheets and try again."},
      {"WindowMoveError", "Window can't be moved to specified sheet"},
      {"LoadingLayout", "Loading layout..."},
      {"LoadDefaultDesktop", "Choose default desktop layout"},
      {"InvalidDesktopFile", "Invalid desktop file format"},
      {"ReservedCtrlW", "Hot key already used for column width adjusting"},
      {"ConfirmSendMessage", "send message to %d %[firm;firms]"},
      {"TooManyWdOrdersPktM", "Not more than %d %[order;orders] can be withdrawn at once"},
      {"ConfirmTimeResetPkt", "delete %d time %[event;events]"},
      {"AcceptOrderDonePkt", "%d %[order;orders] added to packet"},
      {"AcceptPacketClearT", "Order packet already contains %d %[order;orders]."},
      {"DemoMode", " [DEMO]"},
      {"OfflineMode", " [offline mode]"},
      {"TestData", " [test data]"},
      {"ProdData", " [production]"},
      {"AllExchanges", "*All"},
      {"SecInfoOrders", "Orders"},
      {"loadinglayout", "Loading layout..."}, // names compare without case
  };
  // The texts come back raw, with %d and the plural groups unresolved.
  for (const auto& k : cases)
    EXPECT_EQ(k.text, TranslateConst(k.key)) << k.key;
  // An unknown key gives an empty text and raises nothing.
  EXPECT_EQ("", TranslateConst("NoSuchKey"));
}

TEST(wdConsts, SetValueReplacesOrAdds) {
  TConsts c("Mine");
  c.SetValue("A", "one");
  // "a" is the same key as "A", so the value is replaced and the three calls leave two entries.
  c.SetValue("a", "two");
  c.SetValue("B", "three");
  EXPECT_EQ(2, c.Count());
  EXPECT_EQ("two", c.GetValue("A"));
  EXPECT_EQ("three", c.Values("b"));
}

TEST(wdConsts, PluralFormsByNumber) {
  const std::string two = "%d %[order;orders] added";
  const std::string three = "%[one;few;many]";
  struct {
    int n;
    const char* two;
    const char* three;
  } cases[] = {
      {1, "order", "one"},   {11, "orders", "many"}, {12, "orders", "many"}, {21, "order", "one"},
      {101, "order", "one"}, {-1, "orders", "one"},  {0, "orders", "many"},  {22, "orders", "few"},
      {2, "orders", "few"},  {5, "orders", "many"},  {111, "order", "many"}, {114, "orders", "many"},
      {-22, "orders", "few"}, {1000001, "order", "one"},
  };
  // With three forms the sign is ignored and the last two digits decide: 22 ends in 2 and gives
  // "few", while 12 and 114 fall between 11 and 14 and give "many". With two forms the sign
  // matters: -1 gives "orders".
  for (const auto& c : cases) {
    EXPECT_EQ(std::string("%d ") + c.two + " added", Pluralize(two, c.n)) << c.n;
    EXPECT_EQ(c.three, Pluralize(three, c.n)) << c.n;
  }
  // A group with a single form yields that form, here for 7.
  EXPECT_EQ("x only y", Pluralize("x %[only] y", 7));
  // The number 5 asks for the third form, which takes everything after the second semicolon.
  EXPECT_EQ("a;b;c;d", Pluralize("%[one;few;a;b;c;d]", 5)); // later semicolons stay in the last form
  EXPECT_EQ("1 item; 2", Pluralize("1 %[item;items]; 2", 1)); // outside a group ";" is text
}

TEST(wdConsts, PluralOfSeveralNumbersAndUnresolvedTexts) {
  // The numbers are used up in order, one for each group.
  EXPECT_EQ("1 firm, 5 orders", Pluralize("1 %[firm;firms], 5 %[order;orders]", {1, 5}));
  // A single number resolves the first group only; the second stays as written, so a further call
  // can resolve it.
  EXPECT_EQ("2 firms, 1 %[order;orders]", Pluralize("2 %[firm;firms], 1 %[order;orders]", 2));
  EXPECT_EQ("%[a;b]", Pluralize("%[a;b]", std::vector<int>{}));
  EXPECT_EQ("no group", Pluralize("no group", 3));
  // A group without its closing bracket is ordinary text, not an error.
  EXPECT_EQ("open %[a;b", Pluralize("open %[a;b", 3));
  EXPECT_EQ("50%", Pluralize("50%", 3));
}

TEST(wdConsts, FoldedGroupsRaise) {
  // A group inside a group of the same kind raises, and the message quotes the whole input so that
  // the faulty text can be found.
  try {
    Pluralize("x %[a;%[b;c];d]", 1);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ("Cannot pluralize folded string x %[a;%[b;c];d]", e.Message);
  }
  try {
    Genderize("%(a;%(b))", wgMale);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ("Cannot genderize folded string %(a;%(b))", e.Message);
  }
  EXPECT_EQ("(x)", Pluralize("%[(x);y]", 1)); // the other kind of group is text
}

TEST(wdConsts, GenderForms) {
  const std::string four = "he %(was;was;was;were) there";
  // The forms stand in the order male, female, neutral, plural.
  const std::string g = "%(male;female;neutral;plural)";
  EXPECT_EQ("male", Genderize(g, wgMale));
  EXPECT_EQ("female", Genderize(g, wgFemale));
  EXPECT_EQ("neutral", Genderize(g, wgNeutral));
  EXPECT_EQ("plural", Genderize(g, wgplural));
  EXPECT_EQ("he were there", Genderize(four, wgplural));
  // Neutral would need a third form, so the first one is used; female has its second form and gets
  // it.
  EXPECT_EQ("m", Genderize("%(m;f)", wgNeutral)); // too few forms: the first
  EXPECT_EQ("f", Genderize("%(m;f)", wgFemale));
  // The fourth form is the last, so it keeps the remaining semicolon, just as the third does in
  // Pluralize.
  EXPECT_EQ("d;e", Genderize("%(a;b;c;d;e)", wgplural));
  EXPECT_EQ("open %(a", Genderize("open %(a", wgFemale));
}
