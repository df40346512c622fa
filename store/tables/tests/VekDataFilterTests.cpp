// The compiled view filter against the expression tree on random rows of number and text cells with
// nulls, limits and non-ASCII text: where the compiled filter decides a row it gives the tree's
// result, and a view's rows are the rows the tree accepts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "store/expressions/Parser.h"
#include "store/tables/VekData.Filter.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"

namespace {

struct TColumnKind {
  const char* Name;
  TVekDataType Type;
};

// The names are those used in the filter texts below, and the order here is the order of the
// columns.
const TColumnKind kKinds[] = {{"I8", dtInt8},      {"I16", dtInt16},   {"I32", dtInt32},   {"U8", dtUInt8},
                              {"U16", dtUInt16},   {"U32", dtUInt32},  {"I64", dtInt64},   {"Price", dtDouble},
                              {"Code", dtAnsiString}, {"Stamp", dtDateTime}, {"Flag", dtBoolean}};

// Values come from small sets, so that equal cells, zeros and both outcomes of a comparison turn
// up often among the rows.
Variant RandomValue(std::mt19937& rng, TVekDataType t) {
  static const char* texts[] = {"", "S", "SBER", "XS", "abc", "\xC3\xA9S", "S\xC3\xA9", "AS", "ss", "SS"};
  // Signed zero, infinity and NaN are included because comparisons on them are where two
  // implementations most easily part.
  static const double doubles[] = {0, -0.0, 0.5, -1, 100, 100.5, 1e6, 1e308, -1e308,
                                   std::numeric_limits<double>::infinity(), std::nan("")};
  const int k = int(rng() % 7);
  switch (t) {
  case dtInt8:
  case dtInt16:
    return Variant(int32_t(k) - 3);
  case dtInt32:
    // Draws 5 and 6 give values near the 32-bit limits, so that sums and products leave that
    // range; the others run from -100 to 100.
    return Variant(k == 6 ? int32_t(2000000000) : k == 5 ? int32_t(-2000000000) : int32_t(k * 50 - 100));
  case dtUInt8:
  case dtUInt16:
    return Variant(int32_t(k * 40));
  case dtUInt32:
    // Four billion fits only without a sign, so reading the cell as signed would show up as a
    // negative number.
    return Variant(k == 6 ? uint32_t(4000000000u) : uint32_t(k * 30));
  case dtInt64:
    // Multiples of three billion: apart from 0, none fits 32 bits.
    return Variant(int64_t(k - 3) * 3000000000LL);
  case dtDouble:
    return Variant(doubles[rng() % std::size(doubles)]);
  case dtDateTime:
    // Seven days on both sides of 45003, the day used in the Stamp filter.
    return Variant::FromDate(45000.0 + k);
  case dtBoolean:
    return Variant(k % 2 == 0);
  default:
    return Variant(std::string(texts[rng() % std::size(texts)]));
  }
}

// The view's rule over the tree: only Boolean-like true counts, a failure counts as false.
bool TreeAccepts(IExpressionEvaluator* tree, TVekRecord* row) {
  try {
    // The row's address serves as the position, and it must be set before the value is asked for.
    tree->Position(reinterpret_cast<intptr_t>(row));
    Variant v = tree->Get_Value();
    return !v.IsNull() && !v.IsEmpty() && v.AsBoolean();
  } catch (...) {
    return false;
  }
}

// Each test gets its own table, filled the same way. Rows keeps plain pointers in the order of
// insertion, valid while Table lives.
struct TFilterRows : ::testing::Test {
  std::unique_ptr<TVekTable> Table;
  std::vector<TVekRecord*> Rows;
  void SetUp() override {
    Table = std::make_unique<TVekTable>("Mixed");
    for (const TColumnKind& k : kKinds) {
      TVekColumn* c = Table->Columns()->Add(k.Name, k.Type);
      if (k.Type == dtAnsiString) c->SetLength(8);
    }
    // The fixed seed gives the same rows in each run, so a failure can be repeated.
    std::mt19937 rng(31);
    const int32_t n = Table->Columns()->Count();
    for (int i = 0; i < 2000; ++i) {
      std::vector<Variant> values;
      // One draw in six leaves the cell null. With 11 columns, about 87 of 100 rows have at least
      // one null, so null handling is tested in nearly each filter.
      for (int32_t c = 0; c < n; ++c)
        values.push_back(rng() % 6 == 0 ? Null() : RandomValue(rng, Table->Columns()->Items(c)->DataType()));
      Rows.push_back(Table->Insert(values.data(), n));
    }
  }
};

// Decides is off for a filter that compiles and yet must hand each row to the tree, such as a
// division by the constant 0.
struct TFilterCase {
  const char* Text;
  bool Compiles;
  bool Decides = true; // most rows are decided by the compiled filter
};

// Arithmetic compiles when it has a Double operand or is a division, so I32 / U8 is compiled while
// I32 * U8 is not. One part that cannot be compiled leaves the whole text to the tree: (Price > 0)
// is fine alone but not joined with Flag.
const TFilterCase kCases[] = {
    {"Price > 100", true},
    {"Price <= I32", true},
    {"100 < Price", true},
    {"I8 = I16", true},
    {"U32 <> 30", true},
    {"U8 >= U16", true},
    {"(Price > 0) and (I32 < 0)", true},
    {"(Price > 0) or (I32 < 0)", true},
    {"((I8 > 0) or (U8 > 40)) and ((Price < 1) or (I16 > 2))", true},
    {"Price * I32 > 1e6", true},
    {"I32 * Price + U8 < 50", true},
    {"Price - I16 >= 0", true},
    {"Price + Price > 200", true},
    {"Price / I8 > 0", true},
    {"I32 / U8 < 1", true},
    {"I32 / 0 > 1", true, false},
    {"Price * 1e308 > 0", true},
    {"Pos('S', Code) = 1", true},
    {"Pos('S', Code) > 1", true},
    {"Pos('SB', Code) = 0", true},
    {"(Price > 100) and (Pos('S', Code) = 1) and (I32 * Price > 1e6)", true},
    {"(Pos('S', Code) = 1) or (Price > 100)", true},
    {"Code = 'SBER'", true},
    {"'SS' <> Code", true},
    {"Code = ''", true},
    {"(Code = 'S') and (I32 > 0)", true},
    {"(Code <> 'ss') or (U8 = 0)", true},
    // left to the tree: integer arithmetic, other kinds, text orders, non-ASCII text and other functions
    {"I32 * U8 > 100", false},
    {"I8 + I16 = 0", false},
    {"I64 > 0", false},
    {"Stamp > 45003", false},
    {"Flag", false},
    {"Code = 'S\xC3\xA9'", false},
    {"Code = 5", false},
    {"Code < 'S'", false},
    {"Code = Code", false},
    {"Pos('\xC3\xA9', Code) = 1", false},
    {"Pos(Code, 'SBER') = 1", false},
    {"Len(Code) > 2", false},
    {"Price", false},
    {"(Price > 0) and Flag", false},
};

} // namespace

TEST_F(TFilterRows, CompiledFilterGivesTheTreesResult) {
  for (const TFilterCase& c : kCases) {
    SCOPED_TRACE(c.Text);
    IRef<TVekProvider> provider(new TVekProvider(Table->Columns()));
    IRef<IExpressionEvaluator> tree = ParseExpression(c.Text, IRef<IExpressionProvider>(provider.get()));
    TVekCompiledFilter filter;
    EXPECT_EQ(filter.Compile(tree.get(), provider.get(), Table->Columns()), c.Compiles);
    EXPECT_EQ(filter.Compiled(), c.Compiles);
    int decided = 0;
    for (TVekRecord* row : Rows) {
      // 1 means accepted and a negative number undecided. A filter that did not compile must
      // answer -1 for each row and never guess.
      const int fast = filter.Evaluate(row->FindBuffer());
      if (!c.Compiles) {
        EXPECT_EQ(fast, -1);
        continue;
      }
      // Undecided rows are left to the tree, so there is no result to compare.
      if (fast < 0) continue;
      // Fails as soon as a row is decided in a case that should decide none.
      EXPECT_TRUE(c.Decides);
      ++decided;
      EXPECT_EQ(fast == 1, TreeAccepts(tree.get(), row)) << "row " << row->RowID();
    }
    // most rows stay on the compiled path
    if (c.Compiles && c.Decides) {
      // With 2000 rows more than 500 must be decided. Without this floor, a filter that always
      // answered -1 would pass the comparison above.
      EXPECT_GT(decided, int(Rows.size()) / 4);
    }
  }
}

TEST_F(TFilterRows, ViewHoldsTheRowsTheTreeAccepts) {
  // The views stay in the table through the loop, so the counter gives each its own name.
  int k = 0;
  for (const TFilterCase& c : kCases) {
    SCOPED_TRACE(c.Text);
    IRef<TVekProvider> provider(new TVekProvider(Table->Columns()));
    IRef<IExpressionEvaluator> tree = ParseExpression(c.Text, IRef<IExpressionProvider>(provider.get()));
    // Counted from the tree over all rows before the view exists, so that the two results are
    // reached separately.
    int32_t expected = 0;
    for (TVekRecord* row : Rows)
      expected += TreeAccepts(tree.get(), row);
    TVekView* view = Table->Views()->Add("Filtered" + std::to_string(++k), "", c.Text);
    EXPECT_EQ(view->Count(), expected);
    // an edited row leaves or joins the view as the tree says
    TVekRecord* row = Rows[7];
    row->Edit();
    // These two values make Price > 100 and Pos('S', Code) = 1 true together, so a row that failed
    // such filters can now join.
    row->SetValueN("Price", Variant(150.0));
    row->SetValueN("Code", Variant(std::string("SX")));
    EXPECT_EQ(view->Accept(row), TreeAccepts(tree.get(), row));
    // Drops the edit, so that the next case counts the same rows with their first values.
    row->Cancel();
  }
}
