// Function libraries: the registry, name look-up, the type tests, and which arguments are computed.
#include <gtest/gtest.h>

#include "store/expressions/tests/ExpressionFixture.h"
#include "store/values/FixedVariant.h"
#include "store/expressions/Libraries.h"
#include "store/expressions/Parser.h"

namespace {

// Claims the name Len as well, with a result of -1 that no real length can have, so a test can
// tell which library answered.
class TTwiceLibrary : public TExpressionLibrary {
public:
  int32_t Get_Count() override { return 2; }
  std::string Get_Items(int32_t index) override { return index == 0 ? "Twice" : "Len"; }
  bool CheckArguments(int32_t, const TExpressionArguments& a) override {
    // The count is tested first, so Value(0) is not asked of an empty argument list.
    return a.Count() == 1 && IsNumericType(a.Value(0));
  }
  Variant EvaluateFunction(int32_t index, const TExpressionArguments& a) override {
    return index == 0 ? a.Value(0) * Variant(int32_t(2)) : Variant(int32_t(-1));
  }
};

// Counts its calls: nested calls are computed once each, not once per read of the caller.
class TTickLibrary : public TExpressionLibrary {
public:
  // Grows in EvaluateFunction only; the argument check does not touch it.
  int Calls = 0;
  int32_t Get_Count() override { return 1; }
  std::string Get_Items(int32_t) override { return "Tick"; }
  bool CheckArguments(int32_t, const TExpressionArguments& a) override {
    return a.Count() == 1 && IsIntegerType(a.Value(0));
  }
  Variant EvaluateFunction(int32_t, const TExpressionArguments& a) override {
    ++Calls;
    return a.Value(0) + Variant(int32_t(1));
  }
};

TEST(Libraries, NestedCallsAreComputedOnce) {
  // The raw pointer is kept to read Calls; lib owns the object and holds it to the end of the
  // test, even after the registry lets it go.
  auto* tick = new TTickLibrary;
  IRef<IExpressionLibrary> lib(tick);
  AppendLibrary(lib);
  std::string text = "0";
  // Depth makes a missing cache show: if each level computed its argument once for the check and
  // again for the value, the work would double per level, to about 2^30 calls instead of 30.
  for (int i = 0; i < 30; ++i)
    text = "Tick(" + text + ")";
  IRef<IExpressionEvaluator> e = ParseExpression(text);
  EXPECT_EQ(e->Get_Value().AsInteger(), 30);
  EXPECT_EQ(tick->Calls, 30);
  EXPECT_EQ(e->Get_Value().AsInteger(), 30); // a new call computes again
  EXPECT_EQ(tick->Calls, 60);
  // The registry outlives the test, so a library left in it would answer names in later tests.
  RemoveLibrary(lib.get());
}

TEST(Libraries, RegistryOrderAndRemoval) {
  IRef<IExpressionLibrary> lib(new TTwiceLibrary);
  EXPECT_THROW(ParseExpression("Twice(4)"), EExpressionError);
  AppendLibrary(lib);
  EXPECT_EQ(ParseExpression("twice(4)")->Get_Value().AsInteger(), 8);
  // the built-in library was registered first, so it keeps the name
  EXPECT_EQ(ParseExpression("Len('ab')")->Get_Value().AsInteger(), 2);
  // Neither 0 nor -1, so the checks below prove that LocateLibrary writes the index both on a hit
  // and on a miss.
  int32_t index = 5;
  EXPECT_EQ(LocateLibrary("TWICE", index).get(), lib.get());
  EXPECT_EQ(index, 0);
  RemoveLibrary(lib.get());
  EXPECT_FALSE(LocateLibrary("TWICE", index));
  EXPECT_EQ(index, -1);
  EXPECT_THROW(ParseExpression("Twice(4)"), EExpressionError);
}

TEST(Libraries, ContainsIgnoresCase) {
  TStringLibrary lib;
  int32_t index = -5;
  EXPECT_TRUE(lib.Contains("formatdatetime", index));
  EXPECT_EQ(index, 11);
  // A prefix of FormatDateTime must not match: names are compared whole.
  EXPECT_FALSE(lib.Contains("FormatDate", index));
  EXPECT_EQ(index, -1);
  // FormatDateTime at index 11 is thus the last of 12 entries. These counts change with the
  // libraries.
  EXPECT_EQ(lib.Get_Count(), 12);
  EXPECT_EQ(TGeneralLibrary().Get_Count(), 3);
  EXPECT_EQ(TMathLibrary().Get_Count(), 14);
  EXPECT_EQ(TConstantLibrary().Get_Count(), 6);
  EXPECT_EQ(TDateTimeLibrary().Get_Count(), 9);
  EXPECT_EQ(TConstantLibrary().Evaluate(3).AsDouble(), 3.141592653589793);
}

TEST(Libraries, TypeTests) {
  struct Row {
    Variant V;
    bool Str, Int, Ord, Dec, Num;
  };
  // The groups overlap unevenly: a boolean is ordinal but neither integer nor numeric, while
  // uint64_t, dates, Null and the unassigned variant belong to no group, although the other
  // integer kinds listed are numeric.
  const Row rows[] = {
      {Variant("a"), true, false, false, false, false},
      {Variant(std::string_view("a"), varOleStr), true, false, false, false, false},
      {Variant(std::string_view("a"), varUString), true, false, false, false, false},
      {Variant(int8_t(1)), false, true, true, false, true},
      {Variant(uint8_t(1)), false, true, true, false, true},
      {Variant(int16_t(1)), false, true, true, false, true},
      {Variant(uint16_t(1)), false, true, true, false, true},
      {Variant(int32_t(1)), false, true, true, false, true},
      {Variant(uint32_t(1)), false, true, true, false, true},
      {Variant(1LL), false, true, true, false, true},
      {Variant(uint64_t(1)), false, false, false, false, false},
      {Variant(true), false, false, true, false, false},
      {Variant(1.5f), false, false, false, true, true},
      {Variant(1.5), false, false, false, true, true},
      {Variant(Currency::FromRaw(15000)), false, false, false, true, true},
      {FixedToVar(TFixed(15, 1)), false, false, false, true, true},
      {Variant::FromDate(1), false, false, false, false, false},
      {Null(), false, false, false, false, false},
      {Variant(), false, false, false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(VarTypeAsText(r.V.VType()));
    EXPECT_EQ(IsStringType(r.V), r.Str);
    EXPECT_EQ(IsIntegerType(r.V), r.Int);
    EXPECT_EQ(IsOrdinalType(r.V), r.Ord);
    EXPECT_EQ(IsDecimalType(r.V), r.Dec);
    EXPECT_EQ(IsNumericType(r.V), r.Num);
  }
}

// Which argument variables a call reads, and how often the source is asked.
TEST(Libraries, OnlyTheNeededArgumentsAreComputed) {
  struct Case {
    const char* Text;
    int Evaluations; // source reads in one evaluation
  };
  // Len(S) + Len(S) gives 2: each call reads S once for both its check and its value, but the two
  // calls do not share that read.
  const Case cases[] = {
      {"IIF(C, X, Y)", 2},     // condition (cached for the value step) and the chosen branch
      {"IIF(NOT C, X, Y)", 2}, // the other branch
      {"NVL(X, Y)", 1},        // a later argument after a value is not read
      {"NVL(N, Y)", 2},        {"Len(S) + Len(S)", 2}, // the check and the value share the cached read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // A new provider for each case starts the count at zero.
    IRef<TTestProvider> p(new TTestProvider);
    p->Add("C", true);
    p->Add("X", int32_t(1));
    p->Add("Y", int32_t(2));
    p->Add("N", Null());
    p->Add("S", Variant("abc"));
    IRef<IExpressionEvaluator> e = ParseExpression(c.Text, IRef<IExpressionProvider>(p));
    // Parsing and moving between rows must read nothing, or the count would exceed what the single
    // Get_Value needs.
    e->Position(0);
    e->Position(1);
    e->Get_Value();
    EXPECT_EQ(p->Evaluations, c.Evaluations);
  }
}

} // namespace
