/*
 * Checks how variants of different kinds compare and how they turn into text and back. Tables of
 * cases drive the tests, and the trace added for each row names the one that failed. The last test
 * ties both directions together: a text in the written form must come back unchanged after reading
 * and writing.
 */
#include <gtest/gtest.h>

#include "platform/rtl/DateTime.h"
#include "store/values/ExtVars.h"
#include "store/values/FixedVariant.h"

TEST(ExtVars, VarEqualAcrossKinds) {
  struct Case {
    Variant a, b;
    bool equal;
  } cases[] = {
      {Variant(5), Variant("5"), true},
      {Variant("5"), Variant(5), true},
      {Variant("abc"), Variant(5), false},
      {Variant(5), Variant("abc"), false},
      {Null(), Variant(), false},
      {Null(), Null(), true},
      {Variant(), Variant(), true},
      {Variant(5), Null(), false},
      {Variant(1.5), Variant(1.5), true},
      {FixedToVar(TFixed(15, 1)), Variant(1.5), true},
      {FixedToVar(TFixed(15, 1)), FixedToVar(TFixed(150, 2)), true},
  };
  // Numbers and numeric text compare by value in either order, while text that is no number is
  // merely unequal. Null and an unassigned variant differ from each other. TFixed(15, 1) means 15
  // / 10, so it equals both 1.5 and TFixed(150, 2).
  for (const Case& c : cases) {
    SCOPED_TRACE(VarToStr(c.a) + " vs " + VarToStr(c.b));
    EXPECT_EQ(VarEqual(c.a, c.b), c.equal);
  }
  Variant items[] = {Variant(1), Variant("2"), Variant(3)};
  EXPECT_TRUE(VarEqual(Variant(2), items, 2));
  // The 3 sits at index 2, beyond the given bound; a bound of -1 searches nothing.
  EXPECT_FALSE(VarEqual(Variant(3), items, 1));
  EXPECT_FALSE(VarEqual(Variant(1), items, -1));
  EXPECT_TRUE(VarAssigned(Variant(0)));
  EXPECT_FALSE(VarAssigned(Null()));
  EXPECT_FALSE(VarAssigned(Variant()));
}

TEST(ExtVars, TextForms) {
  struct Case {
    Variant v;
    const char* text;
  } cases[] = {
      {Variant(), ""},
      {Null(), ""},
      {Variant(true), "1"},
      {Variant(false), "0"},
      {Variant(1.5), "1.5"},
      {Variant(0.1), "0.1"},
      {Variant(1.5f), "1.5"},
      {Variant(Currency::FromRaw(12345)), "1.2345"},
      {Variant(42), "42"},
      {Variant::FromDate(EncodeDate(2024, 3, 5)), "2024-03-05"},
      {Variant::FromDate(EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)), "2024-03-05T14:07:09"},
      {Variant::FromDate(EncodeTime(14, 7, 9, 0)), "14:07:09"},
      {Variant("text"), "text"},
  };
  // A date at midnight is written without its time, and a time without a day is written without a
  // date.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(VarToText(c.v), c.text);
  }
}

TEST(ExtVars, TextToVarReadsBack) {
  struct Case {
    const char* text;
    TVarType type;
  } cases[] = {
      {"2024-03-05", varDate},
      {"2024-03-05T14:07:09", varDate},
      {"2024-03-05 14:07:09", varDate},
      {"2024.03.05", varDate},
      {"14:07:09", varDate},
      {"1", varInteger},
      {"-17", varInteger},
      {"1.5", varDouble},
      {"12345678901", varDouble},
      {"1.0", varString},
      {"+5", varString},
      {"007", varString},
      {"1e3", varString},
      {"2024-02-30", varString},
      {"24-03-05", varString},
      {"14:07:09x", varString},
      {"25:00:00", varString},
      {"2024-03-05X", varString},
      {"abc", varString},
      {" 1", varString},
      {"1 ", varString},
  };
  // Text becomes a number only in its plain form, so "007" and "1.0" stay strings and keep their
  // spelling. 12345678901 exceeds 32 bits and becomes a double; February 30 is no date and stays
  // text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Variant v = TextToVar(c.text);
    EXPECT_EQ(VarType(v), c.type);
    if (c.type == varString) {
      EXPECT_EQ(VarToStr(v), c.text);
    }
  }
  // Empty text reads as Null, not as an empty string.
  EXPECT_TRUE(VarIsNull(TextToVar("")));
  EXPECT_DOUBLE_EQ(TextToVar("2024-03-05 14:07:09").AsDate(), EncodeDateTime(2024, 3, 5, 14, 7, 9, 0));
  EXPECT_EQ(TextToVar("1").AsInteger(), 1);
  EXPECT_DOUBLE_EQ(TextToVar("%TODAY%").AsDate(), Date());
  // The placeholder is matched without regard to case and may be followed by a time.
  EXPECT_DOUBLE_EQ(TextToVar("%today%T10:00:00").AsDate(), Date() + EncodeTime(10, 0, 0, 0));
  for (const char* t : {"2024-03-05", "2024-03-05T14:07:09", "14:07:09", "1.5", "-3"})
    EXPECT_EQ(VarToText(TextToVar(t)), t);
}
