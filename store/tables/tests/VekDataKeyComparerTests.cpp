// The compiled comparison against the rows' general comparison, and its hash against equality, on
// random rows of every stored cell type with nulls, directions, caseless and partial text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "store/tables/VekData.KeyComparer.h"
#include "store/tables/VekData.OrderBy.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "store/values/FixedVariant.h"

namespace {

int Sign(int c) {
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

struct TColumnKind {
  const char* Name;
  TVekDataType Type;
  int32_t Length;
};

const TColumnKind kKinds[] = {
    {"Flag", dtBoolean, 0},   {"I8", dtInt8, 0},        {"I16", dtInt16, 0},     {"I32", dtInt32, 0},
    {"I64", dtInt64, 0},      {"U8", dtUInt8, 0},       {"U16", dtUInt16, 0},    {"U32", dtUInt32, 0},
    {"U64", dtUInt64, 0},     {"Letter", dtChar, 3},    {"Price", dtDouble, 0},  {"Money", dtCurrency, 0},
    {"Stamp", dtDateTime, 0}, {"Day", dtDate, 0},       {"At", dtTime, 0},       {"Code", dtAnsiString, 12},
    {"Wide", dtWideString, 8}, {"Memo", dtMemoString, 0}, {"Amount", dtFixed, 0}};

// Few distinct values per column, so that equal cells (and so later columns) matter.
Variant RandomValue(std::mt19937& rng, TVekDataType t) {
  static const char* texts[] = {"", "a", "A", "ab", "aB", "Ab", "abc", "b", "B", "\xC3\xA9", "zz", "a b"};
  int k = int(rng() % 5);
  switch (t) {
  case dtBoolean:
    return Variant(k % 2 == 0);
  case dtInt8:
  case dtInt16:
  case dtInt32:
    return Variant(int32_t(k) - 2);
  case dtInt64:
    return Variant(int64_t(k - 2) * 4000000000LL);
  case dtUInt8:
  case dtUInt16:
  case dtUInt32:
  case dtUInt64:
    return Variant(int32_t(k * 50));
  case dtDouble:
    return Variant(k == 4 ? -0.0 : double(k) * 0.5 - 1);
  case dtCurrency:
    return Variant(double(k) * 0.25);
  case dtDateTime:
    return Variant::FromDate(45000.0 + double(k) * 0.1 + (rng() % 2) * 1e-9);
  case dtDate:
    return Variant::FromDate(45000.0 + k);
  case dtTime:
    return Variant::FromDate(double(k) / 8);
  case dtFixed:
    return FixedToVar(TFixed(int64_t(k) * 10, int16_t(rng() % 3)));
  default:
    return Variant(std::string(texts[rng() % std::size(texts)]));
  }
}

struct TRandomRows : ::testing::Test {
  std::unique_ptr<TVekTable> Table;
  std::vector<TVekRecord*> Rows;
  void SetUp() override {
    Table = std::make_unique<TVekTable>("Mixed");
    for (const TColumnKind& k : kKinds) {
      TVekColumn* c = Table->Columns()->Add(k.Name, k.Type);
      if (k.Length) c->SetLength(k.Length);
    }
    std::mt19937 rng(23);
    int32_t n = Table->Columns()->Count();
    for (int i = 0; i < 300; ++i) {
      std::vector<Variant> values;
      for (int32_t c = 0; c < n; ++c)
        values.push_back(rng() % 5 == 0 ? Null() : RandomValue(rng, Table->Columns()->Items(c)->DataType()));
      Rows.push_back(Table->Insert(values.data(), n));
    }
  }
};

} // namespace

TEST_F(TRandomRows, CompiledComparisonAgreesWithTheRowsComparison) {
  std::mt19937 rng(5);
  std::vector<std::string> orders;
  // every column alone, both directions, caseless; then random lists of three
  for (const TColumnKind& k : kKinds) {
    orders.push_back(k.Name);
    orders.push_back(std::string(k.Name) + " desc");
    orders.push_back(std::string(k.Name) + " nocase");
  }
  for (int i = 0; i < 40; ++i) {
    std::string o;
    for (int j = 0; j < 3; ++j) {
      if (j) o += ",";
      o += kKinds[rng() % std::size(kKinds)].Name;
      if (rng() % 3 == 0) o += " desc";
      if (rng() % 3 == 0) o += " nocase";
    }
    orders.push_back(o);
  }
  const TVekCompareOptions options[] = {{}, {coNoCase}, {coPartial}, {coNoCase, coPartial}};
  for (const std::string& text : orders) {
    TVekOrderColumnList order;
    order.Parse(Table.get(), text);
    for (TVekCompareOptions o : options) {
      TVekKeyComparer k;
      ASSERT_TRUE(k.Compile(&order, &order, -1, o, false)) << text;
      for (int i = 0; i < 3000; ++i) {
        TVekRecord* a = Rows[rng() % Rows.size()];
        TVekRecord* b = Rows[rng() % Rows.size()];
        ASSERT_EQ(Sign(k.Compare(a->FindBuffer(), b->FindBuffer())), Sign(a->Compare(&order, -1, b, o)))
            << text << " rows " << a->RowID() << ", " << b->RowID();
      }
    }
  }
  // without an order: the table's first columns, ascending; more columns than steps do not compile
  TVekKeyComparer all;
  EXPECT_FALSE(all.Compile(Table->Columns(), nullptr, -1, {}, false));
  ASSERT_TRUE(all.Compile(Table->Columns(), nullptr, TVekKeyComparer::MaxSteps, {}, false));
  for (int i = 0; i < 3000; ++i) {
    TVekRecord* a = Rows[rng() % Rows.size()];
    TVekRecord* b = Rows[rng() % Rows.size()];
    ASSERT_EQ(Sign(all.Compare(a->FindBuffer(), b->FindBuffer())),
              Sign(a->Compare(nullptr, TVekKeyComparer::MaxSteps, b, {})));
  }
}

TEST_F(TRandomRows, SearchKeysOrderAsTheComparisonDoes) {
  // where two rows' search keys are both known and differ they order the rows as the comparison
  // does; numbers and 8-bit text have keys, the other cells none
  const TVekCompareOptions options[] = {{}, {coNoCase}, {coPartial}};
  std::mt19937 rng(8);
  for (const TColumnKind& kind : kKinds)
    for (const char* suffix : {"", " desc", " nocase"}) {
      std::string text = std::string(kind.Name) + suffix + ",I32";
      TVekOrderColumnList order;
      order.Parse(Table.get(), text);
      for (TVekCompareOptions o : options) {
        TVekKeyComparer k;
        ASSERT_TRUE(k.Compile(&order, &order, -1, o, false)) << text;
        bool keyed = kind.Type == dtBoolean || kind.Type == dtInt8 || kind.Type == dtInt16 ||
                     kind.Type == dtInt32 || kind.Type == dtInt64 || kind.Type == dtUInt8 ||
                     kind.Type == dtUInt16 || kind.Type == dtUInt32 || kind.Type == dtUInt64 ||
                     kind.Type == dtDouble || kind.Type == dtCurrency || kind.Type == dtDate ||
                     (kind.Type == dtAnsiString && !o.Contains(coPartial));
        ASSERT_EQ(k.Prefixed(), keyed) << text;
        if (!keyed) continue;
        int decided = 0;
        for (int i = 0; i < 3000; ++i) {
          TVekRecord* a = Rows[rng() % Rows.size()];
          TVekRecord* b = Rows[rng() % Rows.size()];
          uint64_t ka = k.Prefix(a->FindBuffer()), kb = k.Prefix(b->FindBuffer());
          if (ka == 0 || kb == 0 || ka == kb) continue;
          ++decided;
          ASSERT_EQ(ka < kb ? -1 : 1, Sign(k.Compare(a->FindBuffer(), b->FindBuffer())))
              << text << " rows " << a->RowID() << ", " << b->RowID();
        }
        EXPECT_GT(decided, 100) << text;
      }
    }
}

TEST(VekKeyComparer, SearchKeysOfExtremeValues) {
  // the ends of every number range, infinities, both zeros, NaN (no key), nulls (after every
  // value either way) and texts that share their first seven characters
  TVekTable t("Ends");
  t.Columns()->Add("I64", dtInt64);
  t.Columns()->Add("I8", dtInt8);
  t.Columns()->Add("U32", dtUInt32);
  t.Columns()->Add("Price", dtDouble);
  t.Columns()->Add("Code", dtAnsiString)->SetLength(12);
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<Variant>> rows = {
      {INT64_MIN, -128, 0, -inf, "abcdefgh"},      {INT64_MAX, 127, 4294967295u, inf, "abcdefg"},
      {int64_t(-1), -1, 1, -0.0, "abcdefgi"},      {int64_t(0), 0, 2, 0.0, "ABCDEFGH"},
      {int64_t(1), 1, 3, nan, ""},                 {Null(), Null(), Null(), Null(), Null()},
      {INT64_MIN + 1, -127, 4294967294u, -1e308, "b"}, {INT64_MAX - 1, 126, 7, 1e-308, "abcdefgh"}};
  std::vector<TVekRecord*> r;
  for (const auto& v : rows)
    r.push_back(t.Insert(v.data(), int32_t(v.size())));
  for (const char* text : {"I64", "I64 desc", "I8", "I8 desc", "U32", "U32 desc", "Price", "Price desc", "Code",
                           "Code desc", "Code nocase", "Code desc nocase"}) {
    TVekOrderColumnList order;
    order.Parse(&t, text);
    TVekKeyComparer k;
    ASSERT_TRUE(k.Compile(&order, &order, -1, {}, false));
    for (TVekRecord* a : r)
      for (TVekRecord* b : r) {
        uint64_t ka = k.Prefix(a->FindBuffer()), kb = k.Prefix(b->FindBuffer());
        int c = Sign(k.Compare(a->FindBuffer(), b->FindBuffer()));
        if (ka != 0 && kb != 0 && ka != kb) {
          EXPECT_EQ(ka < kb ? -1 : 1, c) << text << " rows " << a->RowID() << ", " << b->RowID();
        }
        // equal cells share their key (a NaN equals everything and has none)
        if (c == 0 && ka != 0 && kb != 0) {
          EXPECT_EQ(ka, kb) << text << " rows " << a->RowID() << ", " << b->RowID();
        }
      }
  }
  TVekOrderColumnList price;
  price.Parse(&t, "Price");
  TVekKeyComparer k;
  ASSERT_TRUE(k.Compile(&price, &price, -1, {}, false));
  EXPECT_EQ(k.Prefix(r[4]->FindBuffer()), 0u); // NaN
  EXPECT_EQ(k.Prefix(r[2]->FindBuffer()), k.Prefix(r[3]->FindBuffer())); // -0 and +0
  EXPECT_EQ(k.Prefix(nullptr), ~uint64_t(0));
}

TEST_F(TRandomRows, EqualKeysHashEqually) {
  // numbers and 8-bit text hash; doubles, fixed, date-times, wide and memo text do not
  const std::pair<const char*, bool> keys[] = {
      {"I32,Code", true},    {"Code nocase", true}, {"Flag,U8,I16,U32,I64", true}, {"Day,U64", true},
      {"Money", true},       {"Price", false},      {"Amount", false},             {"Stamp", false},
      {"Wide", false},       {"Memo", false},       {"Letter", false}};
  for (const auto& [text, hashable] : keys) {
    TVekOrderColumnList order;
    order.Parse(Table.get(), text);
    TVekKeyComparer k;
    ASSERT_TRUE(k.Compile(&order, &order, -1, {}, true));
    EXPECT_EQ(k.Hashable(), hashable) << text;
    if (!hashable) continue;
    int equal = 0;
    for (TVekRecord* a : Rows)
      for (TVekRecord* b : Rows)
        if (k.Compare(a->FindBuffer(), b->FindBuffer()) == 0) {
          ++equal;
          ASSERT_EQ(k.Hash(a->FindBuffer()), k.Hash(b->FindBuffer())) << text;
        }
    EXPECT_GT(equal, int(Rows.size())) << text; // pairs of distinct rows with equal keys were met
  }
}

TEST(VekKeyComparer, ComputedAndLookupColumnsAreLeftToTheGeneralComparison) {
  TVekTable t("Calc");
  t.Columns()->Add("A", dtInt32);
  TVekColumn* c = t.Columns()->Add("Twice", dtInt32);
  c->SetExpression("A * 2");
  c->SetCalculated(true);
  c->SetAttributes(c->Attributes() + TVekAttributes{caDontStore});
  ASSERT_TRUE(c->CalculationNotStored());
  TVekOrderColumnList order;
  order.Parse(&t, "A,Twice");
  TVekKeyComparer k;
  EXPECT_FALSE(k.Compile(&order, &order, -1, {}, false));
  // the key index reads cells as stored: a computed column reads as null
  EXPECT_TRUE(k.Compile(&order, &order, -1, {}, true));
  EXPECT_TRUE(k.Compile(&order, &order, 1, {}, false));
  EXPECT_EQ(k.Steps(), 1);
}

namespace {

// Checks the step keys of A and B against the one-column comparison K: keys that differ order the
// cells as K does, equal cells share their key, and equal exact keys are equal cells.
void ExpectStepKeysAgree(const TVekKeyComparer& K, const uint8_t* A, const uint8_t* B, int& Decided, int& Exact,
                         const std::string& What) {
  bool ea, eb;
  uint64_t ka = K.StepKey(0, A, ea), kb = K.StepKey(0, B, eb);
  int c = Sign(K.Compare(A, B));
  if (ka != 0 && kb != 0 && ka != kb) {
    ++Decided;
    ASSERT_EQ(ka < kb ? -1 : 1, c) << What;
  }
  if (c == 0 && ka != 0 && kb != 0) {
    ASSERT_EQ(ka, kb) << What;
  }
  if (ea && eb && ka == kb) {
    ++Exact;
    ASSERT_EQ(c, 0) << What;
  }
  // an unknown key is never exact
  if (ka == 0) {
    ASSERT_FALSE(ea) << What;
  }
}

} // namespace

TEST_F(TRandomRows, StepKeysOrderAsTheComparisonDoesAndExactOnesStandForTheirCells) {
  // every column kind with keys, both directions, caseless; date-times key here (not as Prefix)
  std::mt19937 rng(12);
  for (const TColumnKind& kind : kKinds)
    for (const char* suffix : {"", " desc", " nocase", " desc nocase"}) {
      std::string text = std::string(kind.Name) + suffix;
      TVekOrderColumnList order;
      order.Parse(Table.get(), text);
      TVekKeyComparer k;
      ASSERT_TRUE(k.Compile(&order, &order, -1, {}, false)) << text;
      bool keyed = kind.Type != dtChar && kind.Type != dtTime && kind.Type != dtWideString &&
                   kind.Type != dtMemoString && kind.Type != dtFixed;
      ASSERT_EQ(k.StepKeyed(0), keyed) << text;
      EXPECT_EQ(k.Prefixed(), keyed && kind.Type != dtDateTime) << text;
      if (!keyed) continue;
      int decided = 0, exact = 0;
      for (int i = 0; i < 3000; ++i) {
        TVekRecord* a = Rows[rng() % Rows.size()];
        TVekRecord* b = Rows[rng() % Rows.size()];
        ExpectStepKeysAgree(k, a->FindBuffer(), b->FindBuffer(), decided, exact,
                            text + " rows " + std::to_string(a->RowID()) + ", " + std::to_string(b->RowID()));
      }
      EXPECT_GT(decided, 100) << text;
      EXPECT_GT(exact, 100) << text;
      // the same keys through the two-column comparison's first step
      TVekOrderColumnList two;
      two.Parse(Table.get(), text + ",I32");
      TVekKeyComparer k2;
      ASSERT_TRUE(k2.Compile(&two, &two, -1, {}, false));
      EXPECT_TRUE(k.SameStep(0, k2)) << text;
      for (TVekRecord* r : Rows) {
        bool e1, e2;
        ASSERT_EQ(k.StepKey(0, r->FindBuffer(), e1), k2.StepKey(0, r->FindBuffer(), e2)) << text;
        ASSERT_EQ(e1, e2);
      }
    }
}

TEST(VekKeyComparer, StepKeysOfExtremeValues) {
  // range ends and their neighbours (which share the reserved keys), infinities, both zeros, NaN,
  // far and negative date-times, seconds rounding up to the next, texts of seven to nine
  // characters sharing their first eight, a zero byte, and nulls
  TVekTable t("Ends");
  t.Columns()->Add("I64", dtInt64);
  t.Columns()->Add("U8", dtUInt8);
  t.Columns()->Add("U32", dtUInt32);
  t.Columns()->Add("Price", dtDouble);
  t.Columns()->Add("Stamp", dtDateTime);
  t.Columns()->Add("Code", dtAnsiString)->SetLength(12);
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const double second = 1.0 / 86400;
  const std::vector<std::vector<Variant>> rows = {
      {INT64_MIN, 0, 0u, -inf, Variant::FromDate(-1.5), "abcdefgh"},
      {INT64_MAX, 255, 4294967295u, inf, Variant::FromDate(1e13), "abcdefg"},
      {int64_t(-1), 1, 1u, -0.0, Variant::FromDate(-0.25), "abcdefgi"},
      {int64_t(0), 2, 2u, 0.0, Variant::FromDate(45000.0), "ABCDEFGH"},
      {int64_t(1), 254, 3u, nan, Variant::FromDate(nan), ""},
      {Null(), Null(), Null(), Null(), Null(), Null()},
      {INT64_MIN + 1, 253, 4294967294u, -1e308, Variant::FromDate(45000.0 + 0.4999 * second / 1000), "abcdefghi"},
      {INT64_MAX - 1, 3, 7u, 1e-308, Variant::FromDate(45000.0 + 86399.9996 * second), "abcdefghj"},
      {int64_t(2), 4, 8u, 5e-324, Variant::FromDate(45001.0), std::string("abc\0de", 6)},
      {int64_t(3), 5, 9u, 1.0, Variant::FromDate(-inf), std::string("abc", 3)},
      {int64_t(4), 6, 10u, 1.0, Variant::FromDate(-1.5 + second), "b"},
      {int64_t(5), 7, 11u, 2.0, Variant::FromDate(45000.0 + 0.5 * second), "abcdefgh"}};
  std::vector<TVekRecord*> r;
  for (const auto& v : rows)
    r.push_back(t.Insert(v.data(), int32_t(v.size())));
  for (const char* text : {"I64", "I64 desc", "U8", "U8 desc", "U32", "U32 desc", "Price", "Price desc", "Stamp",
                           "Stamp desc", "Code", "Code desc", "Code nocase", "Code desc nocase"}) {
    TVekOrderColumnList order;
    order.Parse(&t, text);
    TVekKeyComparer k;
    ASSERT_TRUE(k.Compile(&order, &order, -1, {}, false));
    ASSERT_TRUE(k.StepKeyed(0)) << text;
    int decided = 0, exact = 0;
    for (TVekRecord* a : r)
      for (TVekRecord* b : r)
        ExpectStepKeysAgree(k, a->FindBuffer(), b->FindBuffer(), decided, exact,
                            std::string(text) + " rows " + std::to_string(a->RowID()) + ", " +
                                std::to_string(b->RowID()));
    EXPECT_GT(decided, 50) << text;
    bool e;
    EXPECT_EQ(k.StepKey(0, nullptr, e), ~uint64_t(0)) << text;
    EXPECT_TRUE(e) << text; // null is null
  }
  // what has no key or only a shared one
  auto key = [&](const char* column, int row, bool& exact) {
    TVekOrderColumnList order;
    order.Parse(&t, column);
    TVekKeyComparer k;
    k.Compile(&order, &order, -1, {}, false);
    return k.StepKey(0, r[size_t(row)]->FindBuffer(), exact);
  };
  bool exact;
  EXPECT_EQ(key("Price", 4, exact), 0u);
  EXPECT_FALSE(exact);
  EXPECT_EQ(key("Stamp", 1, exact), 0u); // beyond the keyed dates
  EXPECT_EQ(key("Stamp", 4, exact), 0u);
  EXPECT_EQ(key("Stamp", 9, exact), 0u);
  key("I64", 0, exact);
  EXPECT_FALSE(exact); // shares its key with INT64_MIN + 1
  key("U8", 0, exact);
  EXPECT_TRUE(exact); // small numbers lie away from the reserved keys
  key("U32", 1, exact);
  EXPECT_TRUE(exact);
  key("Code", 0, exact);
  EXPECT_TRUE(exact); // eight characters
  key("Code", 6, exact);
  EXPECT_FALSE(exact); // nine
  key("Code", 8, exact);
  EXPECT_FALSE(exact); // a zero byte ranks as the end
  key("Code", 4, exact);
  EXPECT_TRUE(exact); // the empty text
  key("Stamp", 0, exact);
  EXPECT_TRUE(exact);
}
