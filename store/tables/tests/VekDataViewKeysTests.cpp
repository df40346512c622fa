// Views that search, place and sort through their rows' two search keys against twins that compare
// the general way (a compare event that always ties leaves every comparison to the rows' own),
// on random rows with nulls, shared text prefixes and caseless text, through inserts, edits,
// deletes, finds and re-sorts.
#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "store/containers/SortUtils.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"

namespace {

struct TKeysFixture : ::testing::Test {
  std::unique_ptr<TVekTable> Table;
  std::mt19937 Rng{77};
  int NextID = 0;

  void SetUp() override {
    Table = std::make_unique<TVekTable>("Keys");
    Table->Columns()->Add("ID", dtInt32)->SetAllowNull(false);
    Table->Columns()->Add("I32", dtInt32);
    Table->Columns()->Add("I64", dtInt64);
    Table->Columns()->Add("U8", dtUInt8);
    Table->Columns()->Add("Price", dtDouble);
    Table->Columns()->Add("Stamp", dtDateTime);
    Table->Columns()->Add("Code", dtAnsiString)->SetLength(12);
    Table->SetPrimaryKey("ID");
  }
  int Pick(int n) { return int(Rng() % unsigned(n)); }
  // few distinct values, a null in six
  Variant Value(int32_t Column) {
    if (Pick(6) == 0) return Null();
    static const char* codes[] = {"",          "a",         "A",         "abcdefgh",  "ABCDEFGH", "abcdefghi",
                                  "abcdefghj", "abcdefgg",  "abcdefg",   "b",         "B b",      "abcdefghij"};
    int k = Pick(5);
    switch (Column) {
    case 1:
      return Variant(int32_t(k) - 2);
    case 2:
      return Variant(k == 0 ? INT64_MIN : k == 4 ? INT64_MAX : int64_t(k) - 2);
    case 3:
      return Variant(int32_t(k * 60));
    case 4:
      return Variant(k == 4 ? -0.0 : k == 3 ? 0.0 : double(k) * 0.5 - 1);
    case 5:
      return Variant::FromDate(45000.0 + double(k) * 0.25 + double(Pick(3)) / 86400 + (Pick(2) ? 1e-9 : 0));
    default:
      return Variant(std::string(codes[Pick(int(std::size(codes)))]));
    }
  }
  void InsertRow() {
    std::vector<Variant> v{NextID++};
    for (int32_t c = 1; c < 7; ++c)
      v.push_back(Value(c));
    Table->Insert(v.data(), int32_t(v.size()));
  }
  void Change() {
    int32_t n = Table->Records()->Count();
    int kind = Pick(10);
    if (kind < 4 || n < 20) {
      InsertRow();
    } else if (kind < 8) {
      TVekRecord* r = Table->Records()->Items(Pick(n));
      r->Edit();
      for (int k = 0, m = 1 + Pick(2); k < m; ++k) {
        int32_t c = 1 + Pick(6);
        r->SetValueC(Table->Columns()->Items(c), Value(c));
      }
      r->Post();
    } else {
      Table->Records()->Items(Pick(n))->Delete();
    }
  }
};

// The same rows in the same order, and each row found where it stands.
void ExpectSameRows(TVekView* Keyed, TVekView* General, const std::string& What) {
  ASSERT_EQ(Keyed->Count(), General->Count()) << What;
  for (int32_t i = 0; i < Keyed->Count(); ++i)
    ASSERT_EQ(Keyed->Records()[i], General->Records()[i]) << What << " at " << i;
  for (int32_t i = 0; i < Keyed->Count(); i += 7)
    ASSERT_EQ(Keyed->IndexOf(Keyed->Records()[i]), i) << What << " at " << i;
}

} // namespace

TEST_F(TKeysFixture, KeyedViewsKeepTheGeneralOrderThroughEveryChange) {
  // orders of one column (the row identifier keys second) and of two (the second column keys
  // second where the first stands for its whole cell), both directions, caseless text
  const char* orders[] = {"Price desc",      "Code",           "Code nocase",   "Code desc, Stamp desc",
                          "Code nocase, I32", "I64, Code desc", "Stamp, Price",  "U8 desc, I64",
                          "Price, Code",     "I32 desc, U8",   "Stamp desc",    "Code, Stamp, I32"};
  for (int i = 0; i < 300; ++i)
    InsertRow();
  std::vector<std::pair<TVekView*, TVekView*>> views;
  for (const char* order : orders) {
    TVekView* keyed = Table->Views()->Add(std::string("K") + std::to_string(views.size()), order);
    TVekView* general = Table->Views()->Add(std::string("G") + std::to_string(views.size()), order);
    general->SetOnCompare([](TVekRecord*, TVekRecord*) { return 0; });
    views.emplace_back(keyed, general);
  }
  for (int batch = 0; batch < 30; ++batch) {
    for (int op = 0; op < 60; ++op)
      Change();
    for (size_t v = 0; v < views.size(); ++v) {
      auto [keyed, general] = views[v];
      std::string what = std::string(orders[v]) + " batch " + std::to_string(batch);
      ASSERT_NO_FATAL_FAILURE(ExpectSameRows(keyed, general, what));
      EXPECT_TRUE(static_cast<TVekViewStorageSkip*>(keyed->Storage())->Keyed()) << what;
      // finds by the order's values, the first column alone and by row agree
      for (int probe = 0; probe < 10 && keyed->Count() > 0; ++probe) {
        TVekRecord* r = keyed->Records()[Pick(keyed->Count())];
        int32_t n = keyed->Columns()->Count();
        std::vector<Variant> key;
        for (int32_t c = 0; c < n; ++c)
          key.push_back(r->ValueC(keyed->Columns()->Items(c)));
        for (int32_t high : {n - 1, 0})
          for (TVekLocateOptions o : {TVekLocateOptions{}, TVekLocateOptions{loNearest}}) {
            int32_t a = keyed->Find(key.data(), high, o), b = general->Find(key.data(), high, o);
            if (o.Contains(loNearest)) {
              ASSERT_EQ(a, b) << what << " nearest, " << high + 1 << " columns";
            } else {
              // any equal row will do: both find one with the key
              ASSERT_GE(a, 0) << what;
              ASSERT_GE(b, 0) << what;
              ASSERT_EQ(keyed->Records()[a]->Compare(keyed->Columns(), high + 1, r, {}), 0) << what;
            }
          }
        ASSERT_EQ(keyed->Find(r, {loUseRowID}), keyed->IndexOf(r)) << what;
      }
    }
    // a re-sort by another order and back sorts through the keys
    if (batch % 10 == 9)
      for (size_t v = 0; v < views.size(); v += 3) {
        auto [keyed, general] = views[v];
        std::string order = keyed->OrderBy(), other = orders[(v + 1) % std::size(orders)];
        keyed->SetOrderBy(other);
        general->SetOrderBy(other);
        ASSERT_NO_FATAL_FAILURE(ExpectSameRows(keyed, general, other + " re-sorted"));
        keyed->SetOrderBy(order);
        general->SetOrderBy(order);
        ASSERT_NO_FATAL_FAILURE(ExpectSameRows(keyed, general, order + " re-sorted back"));
      }
  }
}

TEST_F(TKeysFixture, ANewViewSortsThroughItsKeysAsTheGeneralSortDoes) {
  // enough rows for the parallel sort, many of them equal in the first column
  for (int i = 0; i < 40000; ++i)
    InsertRow();
  for (const char* order : {"U8 desc", "Code nocase, Stamp desc", "Price, I64", "Stamp"}) {
    TVekView* general = Table->Views()->Add(std::string("G ") + order, "");
    general->SetOnCompare([](TVekRecord*, TVekRecord*) { return 0; });
    general->SetOrderBy(order);
    TVekView* keyed = Table->Views()->Add(std::string("K ") + order, order);
    EXPECT_TRUE(static_cast<TVekViewStorageSkip*>(keyed->Storage())->LastSortParallel()) << order;
    ASSERT_NO_FATAL_FAILURE(ExpectSameRows(keyed, general, order));
    // and keeps placing rows by the keys the sort gave them
    for (int op = 0; op < 500; ++op)
      Change();
    ASSERT_NO_FATAL_FAILURE(ExpectSameRows(keyed, general, std::string(order) + " after changes"));
  }
}

TEST_F(TKeysFixture, ALargeViewSortsOnSeveralTasksAsTheGeneralSortDoes) {
  // enough rows for eight tasks: runs of equal first keys cross the tasks' stretches, keys of
  // one radix digit (U8: the rows go straight into the buckets when the identifiers of each key
  // rise) and of several (doubles, 64-bit numbers, text, date-times)
  SetMaxSortingThreads(8);
  struct TCap {
    ~TCap() { SetMaxSortingThreads(0); }
  } cap;
  for (int i = 0; i < 140000; ++i)
    InsertRow();
  for (const char* order : {"U8 desc", "Price", "I64 desc, Code", "Code nocase", "Stamp desc, U8"}) {
    TVekView* general = Table->Views()->Add(std::string("G ") + order, "");
    general->SetOnCompare([](TVekRecord*, TVekRecord*) { return 0; });
    general->SetOrderBy(order);
    TVekView* keyed = Table->Views()->Add(std::string("K ") + order, order);
    auto* storage = static_cast<TVekViewStorageSkip*>(keyed->Storage());
    EXPECT_EQ(storage->LastSortTasks(), 8) << order;
    ASSERT_NO_FATAL_FAILURE(ExpectSameRows(keyed, general, order));
    // finds in a row, which the skip list serves from a copy of its buckets' keys, until the next sort
    auto finds = [&](const std::string& What) {
      for (int probe = 0; probe < 100; ++probe) {
        Variant key = keyed->Records()[Pick(keyed->Count())]->ValueC(keyed->Columns()->Items(0));
        ASSERT_EQ(keyed->Find(&key, 0, {loNearest}), general->Find(&key, 0, {loNearest})) << What;
      }
    };
    ASSERT_NO_FATAL_FAILURE(finds(order));
    // the rows stay and are sorted again by other orders, whose keys they do not have yet: rows
    // of one key then come in any identifier order, which one radix pass alone would keep
    for (const char* other : {"I32 desc, Price", "U8", "Code desc"}) {
      keyed->SetOrderBy(other);
      general->SetOrderBy(other);
      EXPECT_EQ(storage->LastSortTasks(), 8) << other;
      ASSERT_NO_FATAL_FAILURE(ExpectSameRows(keyed, general, std::string(order) + " then " + other));
      ASSERT_NO_FATAL_FAILURE(finds(std::string(order) + " then " + other));
    }
    Table->Views()->Remove(keyed);
    Table->Views()->Remove(general);
  }
}

TEST_F(TKeysFixture, ASortWithRowsWithoutKeysComparesThemTheGeneralWay) {
  // a NaN has no key: the sort leaves every pair the keys cannot decide to the comparison and
  // gives the general sort's order
  for (int i = 0; i < 20000; ++i)
    InsertRow();
  TVekColumn* price = Table->Columns()->Names("Price");
  for (int i = 0; i < 200; ++i) {
    TVekRecord* r = Table->Records()->Items(Pick(Table->Records()->Count()));
    r->Edit();
    r->SetValueC(price, std::numeric_limits<double>::quiet_NaN());
    r->Post();
  }
  for (const char* order : {"Price", "Price desc, Code"}) {
    TVekView* general = Table->Views()->Add(std::string("G ") + order, "");
    general->SetOnCompare([](TVekRecord*, TVekRecord*) { return 0; });
    // a NaN equals every number, which a sort may find out and refuse: then both refuse
    bool refused = false;
    try {
      general->SetOrderBy(order);
    } catch (const Exception&) {
      refused = true;
    }
    TVekView* keyed = Table->Views()->Add(std::string("K ") + order, "");
    if (refused) {
      EXPECT_ANY_THROW(keyed->SetOrderBy(order)) << order;
      continue;
    }
    keyed->SetOrderBy(order);
    ASSERT_EQ(keyed->Count(), general->Count());
    for (int32_t i = 0; i < keyed->Count(); ++i)
      ASSERT_EQ(keyed->Records()[i], general->Records()[i]) << order << " at " << i;
  }
}

namespace {

// The first row at or after Probe in the view's order over its first Count columns, compared the
// general way (a lower bound), and whether it holds Probe's values.
int32_t LowerBound(TVekView* View, int32_t Count, TVekRecord* Probe, bool& Found) {
  int32_t i = 0;
  while (i < View->Count() && View->Records()[i]->Compare(View->Columns(), Count, Probe, {}) < 0)
    ++i;
  Found = i < View->Count() && View->Records()[i]->Compare(View->Columns(), Count, Probe, {}) == 0;
  return i;
}

// A find by the first Count order values of Probe: a miss gives -1 (with loNearest the lower
// bound), a hit a row of those values (the only one for a key held once, the twin's where a twin
// that compares the general way is given).
void ExpectFindsAsTheGeneralOrder(TVekView* View, TVekView* Twin, TVekRecord* Probe, int32_t Count,
                                  const std::string& What) {
  std::vector<Variant> key;
  for (int32_t c = 0; c < Count; ++c)
    key.push_back(Probe->ValueC(View->Columns()->Items(c)));
  bool found;
  int32_t at = LowerBound(View, Count, Probe, found);
  bool once = found && (at + 1 == View->Count() ||
                        View->Records()[at + 1]->Compare(View->Columns(), Count, Probe, {}) != 0);
  int32_t a = View->Find(key.data(), Count - 1), nearest = View->Find(key.data(), Count - 1, {loNearest});
  if (!found) {
    ASSERT_EQ(a, -1) << What;
    ASSERT_EQ(nearest, at) << What << " nearest";
  } else {
    ASSERT_GE(a, 0) << What;
    ASSERT_EQ(View->Records()[a]->Compare(View->Columns(), Count, Probe, {}), 0) << What;
    if (once) {
      ASSERT_EQ(a, at) << What;
      ASSERT_EQ(nearest, at) << What << " nearest";
    }
  }
  if (Twin) {
    ASSERT_EQ(a, Twin->Find(key.data(), Count - 1)) << What << " beside the twin";
    ASSERT_EQ(nearest, Twin->Find(key.data(), Count - 1, {loNearest})) << What << " nearest beside the twin";
  }
}

} // namespace

TEST_F(TKeysFixture, FindsByValuesHitAndMissAsTheGeneralOrderDoes) {
  // views with many equal keys and primary keys of every kind of search key (numbers, date-times,
  // text longer than its key, caseless text, two columns), each but the primary views beside a
  // twin that compares the general way; each keyed table also has a view of its key's order
  for (int i = 0; i < 1500; ++i)
    InsertRow();
  struct TCase {
    TVekView *View, *Twin;
    std::string What;
  };
  std::vector<TCase> views;
  auto withTwin = [&](TVekTable* T, const std::string& Order) {
    TVekView* twin = T->Views()->Add("G " + Order, Order);
    twin->SetOnCompare([](TVekRecord*, TVekRecord*) { return 0; });
    views.push_back({T->Views()->Add("V " + Order, Order), twin, T->Name() + " by " + Order});
  };
  for (const char* order : {"I32", "I64 desc", "U8, Price", "Stamp", "Code", "Code nocase", "I64, Stamp desc",
                            "Price desc, I32", "I32, Code"})
    withTwin(Table.get(), order);
  std::vector<std::unique_ptr<TVekTable>> keyed;
  const char* keys[] = {"K32", "K64 desc", "Text", "Text nocase", "K32, K64", "When, K32", "Text, K32"};
  for (const char* k : keys) {
    auto t = std::make_unique<TVekTable>(std::string("P ") + k);
    t->Columns()->Add("K32", dtInt32)->SetAllowNull(false);
    t->Columns()->Add("K64", dtInt64)->SetAllowNull(false);
    t->Columns()->Add("Text", dtAnsiString)->SetLength(14);
    t->Columns()->Add("When", dtDateTime)->SetAllowNull(false);
    t->SetPrimaryKey(k);
    // even numbers and texts of "aAb" with shared prefixes: the odd ones and others miss
    for (int i = 0; i < 1500; ++i) {
      std::string text;
      for (int c = 0, n = 1 + Pick(12); c < n; ++c)
        text += "aAb"[Pick(3)];
      std::vector<Variant> v{int32_t(Pick(4000) * 2 - 4000), int64_t(Pick(4000)) * 2000000001 - INT64_C(4000000000000),
                             text, Variant::FromDate(45000 + double(Pick(200)) / 8)};
      try {
        t->Insert(v.data(), int32_t(v.size()));
      } catch (const Exception&) {
        // a key taken already
      }
    }
    views.push_back({t->PrimaryView(), nullptr, std::string("primary ") + k});
    withTwin(t.get(), k);
    keyed.push_back(std::move(t));
  }
  for (auto& [view, twin, what] : views) {
    TVekTable* t = view->Table();
    int32_t columns = t->Columns()->Count();
    for (int probe = 0; probe < 150; ++probe) {
      // a row's own values, another case of them, or values of no row and nulls
      std::vector<Variant> values;
      TVekRecord* from = view->Records()[Pick(view->Count())];
      int kind = Pick(3);
      for (int32_t c = 0; c < columns; ++c) {
        TVekDataType type = t->Columns()->Items(c)->DataType();
        Variant v = from->ValueC(t->Columns()->Items(c));
        if (kind == 1 && type == dtAnsiString && !v.IsNull()) {
          std::string s = v.AsString();
          for (char& ch : s)
            ch = char(std::isupper(ch) ? std::tolower(ch) : std::toupper(ch));
          v = Variant(s);
        } else if (kind == 2 && !v.IsNull()) {
          if (Pick(5) == 0 && t != Table.get())
            v = Null();
          else if (type == dtAnsiString)
            v = Variant(v.AsString() + "a");
          else if (type == dtInt64)
            v = Variant(int64_t(uint64_t(v.AsInt64()) + 1)); // the largest wraps to the smallest
          else if (type == dtDateTime)
            v = Variant::FromDate(v.AsDouble() + 1.0 / 16);
          else
            v = Variant(v.AsDouble() + 1);
        }
        values.push_back(v);
      }
      std::unique_ptr<TVekRecord> row(t->NewRow(values.data(), columns, false));
      for (int32_t count = 1; count <= view->Columns()->Count(); ++count)
        ASSERT_NO_FATAL_FAILURE(ExpectFindsAsTheGeneralOrder(
            view, twin, row.get(), count, what + ", " + std::to_string(count) + " columns, probe " + std::to_string(probe)));
    }
  }
}
