/*
 * Exercises the JSON document model from text to tree and back. Texts go in through SO, which
 * gives an empty result for a bad one, or SOParse, which raises ESuperObjectError; the trees are
 * then read by path, converted, edited, cloned and written out with AsJSon. Table-driven tests run
 * each row under SCOPED_TRACE, so a failure names its row. One test lowers the shared
 * JsonMaxDocumentBytes and puts it back before it ends.
 */
#include "platform/json/SuperObject.h"

#include <gtest/gtest.h>

TEST(SuperObject, ParsesAndRejects) {
  struct Case {
    const char* Text;
    bool Ok;
    // Compared only when Ok is true; the refused rows carry stNull as a filler.
    TSuperType Type;
  } cases[] = {
      {"{}", true, stObject},      {"[]", true, stArray},           {"null", true, stNull},
      {"\"x\"", true, stString},   {"12", true, stInt},             {"-1.5e3", true, stDouble},
      {"true", true, stBoolean},   {" [1, 2] ", true, stArray},     {"", false, stNull},
      {"{", false, stNull},        {"[1,]", false, stNull},         {"{\"a\":1} x", false, stNull},
      {"01", false, stNull},       {"1.", false, stNull},           {"nul", false, stNull},
      {"{\"a\" 1}", false, stNull}, {"\"\\u00e9\"", true, stString}, {"\"bad\\x\"", false, stNull},
      {"\"\xff\"", false, stNull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    ISuperObject o = SO(c.Text);
    EXPECT_EQ(bool(o), c.Ok);
    // EXPECT_EQ does not stop the test, so o is checked again before it is dereferenced.
    if (c.Ok && o) {
      EXPECT_EQ(o->DataType(), c.Type);
    }
    if (!c.Ok) {
      EXPECT_THROW(SOParse(c.Text), ESuperObjectError);
    }
  }
}

TEST(SuperObject, DeepNestingIsAnErrorNotACrash) {
  // The brackets are never closed, so the text is bad in any case; what counts is that the parser
  // returns instead of running out of stack.
  std::string deep(100000, '[');
  EXPECT_FALSE(SO(deep));
}

TEST(SuperObject, RefusesTextsPastTheDepthAndSizeLimits) {
  // The rows below spell out 512 and 513, so a changed limit stops the test here instead of
  // failing them one by one.
  ASSERT_EQ(JsonMaxDepth, 512);
  // Wraps leaf in depth copies of open and close: nested(2, "[", "]", "1") gives [[1]].
  auto nested = [](int depth, const char* open, const char* close, const char* leaf) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += leaf;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
  };
  struct Case {
    const char* Name;
    std::string Text;
    const char* Reason; // empty: the text parses
  } cases[] = {
      {"arrays at the limit", nested(512, "[", "]", "1"), ""},
      {"arrays one past it", nested(513, "[", "]", "1"), "nesting deeper than 512 levels"},
      {"objects one past it", nested(513, "{\"a\":", "}", "1"), "nesting deeper than 512 levels"},
      {"twenty thousand levels", nested(20000, "[", "]", "1"), "Invalid JSON text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!*c.Reason) {
      EXPECT_TRUE(SOParse(c.Text));
      continue;
    }
    // EXPECT_THROW would not show the message, so the error is caught by hand and searched for the
    // expected fragment.
    try {
      SOParse(c.Text);
      // Reached only when SOParse returned; without this line a missing error would pass
      // unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const ESuperObjectError& e) {
      EXPECT_NE(e.Message.find(c.Reason), std::string::npos) << e.Message;
    }
  }
  // The limit is shared with the other tests, so the old value is restored at the end. The checks
  // in between must not be ASSERTs, which would return early and leave the limit at 100.
  const size_t old = JsonMaxDocumentBytes;
  JsonMaxDocumentBytes = 100;
  // 100 letters plus two quotes and two brackets make 104 bytes, just over the limit.
  const std::string big = "[\"" + std::string(100, 'x') + "\"]";
  try {
    SOParse(big);
    ADD_FAILURE() << "no error";
  } catch (const ESuperObjectError& e) {
    EXPECT_NE(e.Message.find("larger than 100 bytes"), std::string::npos) << e.Message;
  }
  EXPECT_FALSE(SO(big));
  // A short text still parses under the lowered limit, so the refusal above is due to size alone.
  EXPECT_TRUE(SO("[1]"));
  JsonMaxDocumentBytes = old;
}

TEST(SuperObject, TypedReadsDefaultForAbsentMembers) {
  auto o = SO(R"({"s":"abc","n":"42","i":7,"d":1.25,"b":true,"z":null,"o":{"x":[10,{"y":"deep"}]}})");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->S("s"), "abc");
  EXPECT_EQ(o->I("n"), 42); // a string holding a decimal number reads as that integer
  EXPECT_EQ(o->I("i"), 7);
  EXPECT_DOUBLE_EQ(o->D("d"), 1.25);
  EXPECT_TRUE(o->B("b"));
  EXPECT_EQ(o->S("o.x[1].y"), "deep");
  EXPECT_EQ(o->I("o.x[0]"), 10);
  // absent
  EXPECT_FALSE(o->O("missing"));
  EXPECT_EQ(o->S("missing"), "");
  EXPECT_EQ(o->I("missing"), 0);
  EXPECT_EQ(o->D("missing"), 0.0);
  EXPECT_FALSE(o->B("missing"));
  EXPECT_EQ(o->A("missing"), nullptr);
  // The member exists but is a string: A answers null here, while a path that has to go through
  // such a value raises, as checked below.
  EXPECT_EQ(o->A("s"), nullptr);
  EXPECT_EQ(o->S("z"), "");
  // O gives an empty result for an absent member, but N gives a real object of type stNull, so it
  // can be dereferenced.
  ASSERT_TRUE(o->N("missing"));
  EXPECT_TRUE(o->N("missing")->IsType(stNull));
  EXPECT_TRUE(o->N("z")->IsType(stNull));
  // a wrong type on the way or an index out of range raises
  EXPECT_THROW(o->S("s.x"), ESuperObjectError);
  EXPECT_THROW(o->S("o.x[5]"), ESuperObjectError);
  // The array x has two elements, so 2 is the first index past its end.
  EXPECT_THROW(o->A("o.x")->GetO(2), ESuperObjectError);
}

// Each value is read in four ways. Numbers keep their source spelling as strings, so 1e2 reads
// back as "1e2" and not "100". The integer form drops the fraction, so -0.5 gives 0, yet its
// boolean form is true because the number is not zero.
TEST(SuperObject, ValueConversions) {
  struct Case {
    const char* Json;
    std::string AsString;
    int64_t AsInteger;
    double AsDouble;
    bool AsBoolean;
  } cases[] = {
      {"12", "12", 12, 12.0, true},
      {"-0.5", "-0.5", 0, -0.5, true},
      {"1e2", "1e2", 100, 100.0, true},
      {"\"7\"", "7", 7, 7.0, true},
      {"\"abc\"", "abc", 0, 0.0, false},
      {"true", "true", 1, 1.0, true},
      {"null", "null", 0, 0.0, false},
      {"[1,\"a\"]", "[1,\"a\"]", 0, 0.0, true},
      {"123456789012345678", "123456789012345678", 123456789012345678, 123456789012345678.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Json);
    auto v = SOParse(c.Json);
    EXPECT_EQ(v->AsString(), c.AsString);
    EXPECT_EQ(v->AsInteger(), c.AsInteger);
    EXPECT_DOUBLE_EQ(v->AsDouble(), c.AsDouble);
    EXPECT_EQ(v->AsBoolean(), c.AsBoolean);
  }
}

// The limits are tested from both sides, as integers, as exponent forms and as strings.
// 9.2233720368547748e18 is the largest double below 2^63, that is 2^63 - 1024, and still fits;
// 2^63 itself does not, while -2^63 does.
TEST(SuperObject, IntegersPastInt64RaiseNeverWrap) {
  struct Case {
    const char* Json;
    bool Fits;
    int64_t Value;
  } cases[] = {
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},  // 2^63
      {"18446744073709551615", false, 0}, // 2^64-1
      {"1e30", false, 0},
      {"-1e30", false, 0},
      {"9.2233720368547748e18", true, 9223372036854774784},
      {"-9.223372036854775808e18", true, INT64_MIN},
      {"1e400", false, 0},
      {"\"1e30\"", false, 0},
      {"\"99999999999999999999\"", false, 0},
      {"\"1e999\"", false, 0},
      {"\"2.9\"", true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Json);
    ISuperObject v = SO(c.Json);
    if (!v) continue; // text the parser refuses has no value to convert
    // Starts at -1 so that the refused rows, which expect 0, prove that TryAsInteger writes its
    // result on failure too.
    int64_t got = -1;
    EXPECT_EQ(v->TryAsInteger(got), c.Fits);
    EXPECT_EQ(got, c.Value);
    if (c.Fits)
      EXPECT_EQ(v->AsInteger(), c.Value);
    else
      EXPECT_THROW(v->AsInteger(), ESuperObjectError);
    EXPECT_TRUE(v->AsBoolean());
  }
  // The word inf is not taken as a number, so it gives 0 like other plain text instead of a range
  // error.
  EXPECT_EQ(SOParse("\"inf\"")->AsInteger(), 0);
  // an index past int's range is an error, not another index
  EXPECT_THROW(SOParse("[1,2]")->I("[4294967296]"), ESuperObjectError);
  // a huge exponent is out of currency range, not the mantissa; a zero mantissa is zero at once
  EXPECT_THROW(SOParse("1e99999999999")->AsCurrency(), ESuperObjectError);
  EXPECT_EQ(SOParse("0e2000000000")->AsCurrency(), 0);
  // A string of 0.5 is false, unlike the number -0.5 in ValueConversions, which is true.
  EXPECT_FALSE(SOParse("\"0.5\"")->AsBoolean());
}

TEST(SuperObject, CurrencyIsExactFromText) {
  struct Case {
    const char* Json;
    // The value times 10000, with ties going to the even neighbour: 1.00005 is 10000.5 and gives
    // 10000, 1.00015 is 10001.5 and gives 10002, and 1.000050001 lies just past the tie and gives
    // 10001.
    int64_t Scaled;
  } cases[] = {
      {"0.1", 1000},          {"123.4567", 1234567},   {"-2.5", -25000},
      {"1.00005", 10000},     {"1.00015", 10002},      {"1.000050001", 10001}, // half to even
      {"-1.00015", -10002},   {"1e-5", 0},             {"2.5e1", 250000},
      {"922337203685477", 9223372036854770000}, {"\"3.25\"", 32500}, {"7", 70000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Json);
    EXPECT_EQ(SOParse(c.Json)->AsCurrency(), c.Scaled);
  }
  EXPECT_THROW(SOParse("1e30")->AsCurrency(), ESuperObjectError);
  // NumberText returns the digits as they were written, not a number formatted again.
  EXPECT_EQ(SOParse("0.30000000000000004")->NumberText(), "0.30000000000000004");
}

TEST(SuperObject, SetDeleteCloneAndSerialise) {
  auto o = SO();
  o->SetS("name", "Сурабанк \"SRBK\"\n");
  o->SetI("a.b", 5); // creates a
  o->SetD("price", 0.1);
  o->SetB("ok", false);
  o->SetNull("none");
  auto arr = TSuperObject::Create(stArray);
  arr->AsArray()->Add(int64_t(1));
  arr->AsArray()->Add("x");
  arr->AsArray()->AddNull();
  o->SetO("list", arr);
  // Members come out in the order they were first set, and non-ASCII text stays as UTF-8 unless
  // escaping is asked for.
  EXPECT_EQ(o->AsJSon(),
            R"({"name":"Сурабанк \"SRBK\"\n","a":{"b":5},"price":0.1,"ok":false,"none":null,"list":[1,"x",null]})");
  EXPECT_EQ(SO(R"({"a":{"b":1}})")->AsJSon(true), "{\n  \"a\": {\n    \"b\": 1\n  }\n}");
  EXPECT_EQ(SO("[]")->AsJSon(true), "[]");
  EXPECT_EQ(TSuperObject::FromString("é😀")->AsJSon(false, true), "\"\\u00e9\\ud83d\\ude00\"");

  // The clone must be deep: the change is made inside the nested object a, where a shallow copy
  // would alter o as well.
  auto copy = o->Clone();
  copy->SetI("a.b", 6);
  EXPECT_EQ(o->I("a.b"), 5);
  EXPECT_EQ(copy->I("a.b"), 6);

  EXPECT_TRUE(o->Delete("a.b"));
  EXPECT_FALSE(o->Delete("a.b"));
  EXPECT_TRUE(o->Delete("list[1]"));
  // Deleting an array element closes the gap, so null moves from index 2 to 1.
  EXPECT_EQ(o->O("list")->AsJSon(), "[1,null]");
  EXPECT_FALSE(o->Delete("nothing.here"));
  // a round trip through text keeps everything
  auto back = SOParse(o->AsJSon(true));
  EXPECT_EQ(back->AsJSon(), o->AsJSon());
}

TEST(SuperObject, ManyMembersUseTheIndexCorrectly) {
  auto o = SO();
  for (int i = 0; i < 200; ++i) o->SetI("m" + std::to_string(i), i);
  for (int i = 0; i < 200; i += 7) EXPECT_EQ(o->I("m" + std::to_string(i)), i);
  // Setting an existing name must replace its value in place, not add a second member; the count
  // of 199 below depends on it.
  o->SetI("m5", -5);
  EXPECT_EQ(o->I("m5"), -5);
  EXPECT_TRUE(o->Delete("m10"));
  EXPECT_FALSE(o->O("m10"));
  // m199 was added after the deleted m10, so this read fails if the deletion leaves later members
  // at stale positions.
  EXPECT_EQ(o->I("m199"), 199);
  EXPECT_EQ(o->AsObject()->Count(), 199);
  int n = 0;
  for (auto& m : *o->AsObject()) n += m.Name.empty() ? 0 : 1;
  EXPECT_EQ(n, 199);
  // duplicate keys in text: the last wins
  EXPECT_EQ(SOParse(R"({"k":1,"k":2})")->I("k"), 2);
}
