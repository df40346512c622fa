/*
 * Checks how a view's storage keeps rows in order: their positions, the lookup from row back to
 * position, the enumerators, and when the skip storage may sort on several threads. Small integer
 * tables feed views whose storage is either the default one or swapped in by the test. Rows are
 * then inserted, edited or re-sorted, and the order read through the view is compared with a
 * literal list or with its end values. A storage pointer is fetched after the storage is set,
 * because setting one replaces the object.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Swapper.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"

namespace {

// The rows go in unsorted and there is no primary key, so record 0 is the first value given,
// whatever order a view uses.
std::unique_ptr<TVekTable> MakeTable(std::initializer_list<int> Values) {
  auto t = std::make_unique<TVekTable>("T");
  t->Columns()->Add("A", dtInt32);
  for (int v : Values)
    t->Insert({v});
  return t;
}

// Reads by position through the view, so a storage with wrong positions shows up as a wrong
// sequence.
std::vector<int> Values(TVekView* v) {
  std::vector<int> r;
  for (int32_t i = 0; i < v->Count(); ++i)
    r.push_back(int(v->Records()[i]->ValueN("A").AsInteger()));
  return r;
}

TEST(VekViewStorage, DefaultFactoryMakesSkipStorages) {
  auto t = MakeTable({1});
  TVekViewList views(t.get());
  EXPECT_NE(dynamic_cast<TVekViewStorageSkip*>(views.Add("V")->Storage()), nullptr);
  EXPECT_NE(dynamic_cast<TVekViewStorageSkip*>(views.Add("W", "A")->Storage()), nullptr);
}

TEST(VekViewStorage, ListIndexRenumbersOnSwitch) {
  auto t = MakeTable({0, 1, 2, 3, 4, 5, 6});
  TVekViewList views(t.get());
  TVekView* v = views.Add("V");
  v->SetStorage(std::make_unique<TVekViewStorageList>(v));
  auto* s = static_cast<TVekViewStorageList*>(v->Storage());
  // Moves the row at 5 to 2; the rows at 2 to 4 each shift one place towards the end.
  s->Switch(5, 2);
  EXPECT_EQ(Values(v), (std::vector<int>{0, 1, 5, 2, 3, 4, 6}));
  std::vector<int32_t> positions;
  for (const TVekRecordIndex& e : s->Indices())
    positions.push_back(e.RecNo);
  // entries by identifier: rows 2..4 moved up to 3..5, row 5 is at 2
  EXPECT_EQ(positions, (std::vector<int32_t>{0, 1, 3, 4, 5, 2, 6}));
  for (int32_t i = 0; i < v->Count(); ++i)
    EXPECT_EQ(s->Find(v->Records()[i]), i);
  // Row 0 leaves the front and comes back at 3, giving 1, 5, 2, 0, 3, 4, 6. Both steps shift other
  // rows, so the lookup by row must follow them.
  s->Delete(0);
  s->Insert(3, t->Records()->Items(0));
  for (int32_t i = 0; i < v->Count(); ++i)
    EXPECT_EQ(s->Find(v->Records()[i]), i);
}

// Each storage keeps positions, the identifier lookup and the enumerators consistent.
class VekViewStorageKinds : public ::testing::TestWithParam<int> {
protected:
  // Kind 0 has no case of its own and takes the default branch, the skip storage.
  std::unique_ptr<TVekViewStorage> Make(TVekView* v) {
    switch (GetParam()) {
    case 1:
      return std::make_unique<TVekViewStorageList>(v);
    case 2:
      return std::make_unique<TVekViewStorageTree>(v, 16);
    case 3:
      return std::make_unique<TVekViewStorageLite>(v);
    default:
      return std::make_unique<TVekViewStorageSkip>(v);
    }
  }
};

TEST_P(VekViewStorageKinds, OrderedBuildEnumerationAndPostedRows) {
  auto t = MakeTable({5, 3, 9, 1, 7});
  TVekViewList views(t.get());
  TVekView* v = views.Add("V", "A");
  v->SetStorage(Make(v));
  TVekView* w = views.Add("W", "A");
  w->SetStorage(Make(w));
  EXPECT_EQ(Values(v), (std::vector<int>{1, 3, 5, 7, 9}));
  std::vector<int> back;
  IRef<IListEnumerator> e = v->Records().GetEnumerator(ledReverse);
  while (e->MoveNext())
    back.push_back(int(static_cast<TVekRecord*>(e->Current())->ValueN("A").AsInteger()));
  EXPECT_EQ(back, (std::vector<int>{9, 7, 5, 3, 1}));

  // while the first view places the posted row, the second still finds it where it was
  int32_t seen = -2;
  // The handler leaves the accept flag alone, so no row is filtered out. The initial -2 is no
  // valid position, so the check on it also fails if the handler never ran for the edited row.
  v->SetOnAccept([&](TVekView*, TVekRecord* Row, bool&) {
    if (Row->OldState() == rsEditing) seen = w->Storage()->Find(Row);
  });
  TVekRecord* r = t->Records()->Items(0); // A = 5, at 2
  r->Edit();
  r->SetValueN("A", 10);
  r->Post();
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(Values(v), (std::vector<int>{1, 3, 7, 9, 10}));
  EXPECT_EQ(Values(w), (std::vector<int>{1, 3, 7, 9, 10}));
  // With 5 changed to 10 the row goes from position 2 to the last one, 4.
  EXPECT_EQ(w->Storage()->Find(r), 4);
  v->SetOrderBy("A desc");
  EXPECT_EQ(Values(v), (std::vector<int>{10, 9, 7, 3, 1}));
  for (int32_t i = 0; i < v->Count(); ++i)
    EXPECT_EQ(v->IndexOf(v->Records()[i]), i);
}

INSTANTIATE_TEST_SUITE_P(Kinds, VekViewStorageKinds, ::testing::Values(0, 1, 2, 3));

} // namespace

namespace {

// The list and the link are still in scope when the table goes, so both must have let go of the
// view before their own destructors run.
TEST(VekViewList, TableFreedFirstTakesItsViews) {
  auto t = MakeTable({2, 1});
  TVekViewList views(t.get());
  TVekView* v = views.Add("V", "A");
  TVekViewHandler link;
  link.SetView(v);
  t.reset();
  EXPECT_EQ(views.Count(), 0);
  EXPECT_EQ(link.View(), nullptr);
}

// The parallel flag is expected even for three rows, so it does not depend on a large row count
// here. The global cache switch must be on again after either kind of sort.
TEST(VekViewStorage, SkipSortRunsParallelOnlyOverStoredValues) {
  auto t = MakeTable({3, 1, 2});
  TVekViewList views(t.get());
  TVekView* v = views.Add("V", "A");
  auto* s = static_cast<TVekViewStorageSkip*>(v->Storage());
  EXPECT_TRUE(s->LastSortParallel());
  EXPECT_TRUE(CacheSkipListIndexes);

  // a column computed on reading sorts on one thread
  TVekTable d("D");
  d.Columns()->Add("A", dtInt32);
  TVekColumn* late = d.Columns()->Add("Late", dtInt32);
  late->SetAttributes(late->Attributes() + TVekAttributes{caDelayedCalc});
  late->SetOnGetValue([](TVekColumn*, TVekRecord* row, Variant& v) { v = -row->ValueN("A").AsInteger(); });
  for (int i = 0; i < 50; ++i)
    d.Insert({i});
  TVekViewList lateViews(&d);
  TVekView* w = lateViews.Add("W", "Late");
  EXPECT_FALSE(static_cast<TVekViewStorageSkip*>(w->Storage())->LastSortParallel());
  EXPECT_TRUE(CacheSkipListIndexes);
  // Late is the negated A, so ascending order starts at -49, the row with A = 49, and ends at 0.
  EXPECT_EQ(w->Records()[0]->ValueN("A").AsInteger(), 49);
  EXPECT_EQ(w->Records()[49]->ValueN("A").AsInteger(), 0);
}

TEST(VekViewStorage, SkipSortByALazyLookupRunsOnOneThread) {
  TVekStore store("ViewStorageLazy");
  TVekTable* boards = store.Tables()->Add(std::string("Boards"));
  TVekTable* trades = store.Tables()->Add(std::string("Trades"));
  boards->Columns()->Add("Code", dtInt32);
  boards->Columns()->Add("Title", dtAnsiString);
  boards->SetPrimaryKey("Code");
  trades->Columns()->Add("Board", dtInt32);
  TVekColumn* title = trades->Columns()->Add("BoardTitle", "Boards", "Board", "Code", "Title");
  title->SetLazyLookup(true);
  // Titles run against the codes: 0 is "E" and 4 is "A". Sorting by title therefore puts board 4
  // first, which sorting by code would not.
  for (int i = 0; i < 5; ++i)
    boards->Insert({i, std::string(1, char('E' - i))});
  for (int i = 0; i < 20; ++i)
    trades->Insert({i % 5});
  TVekViewList views(trades);
  TVekView* v = views.Add("ByTitle", "BoardTitle");
  EXPECT_FALSE(static_cast<TVekViewStorageSkip*>(v->Storage())->LastSortParallel());
  EXPECT_TRUE(CacheSkipListIndexes);
  ASSERT_EQ(v->Count(), 20);
  EXPECT_EQ(v->Records()[0]->ValueN("Board").AsInteger(), 4);
  EXPECT_EQ(v->Records()[19]->ValueN("Board").AsInteger(), 0);
}

TEST(VekViewStorage, SkipSortOfSwappedRowsRunsOnOneThread) {
  auto t = MakeTable({});
  TVekViewList views(t.get());
  TVekView* v = views.Add("V", "A desc");
  TVekSwapper* swapper = t->Records()->Swapper();
  // The limits are set before the inserts, so that 30 rows overrun the 10 allowed in memory.
  swapper->SetMaxRecordsInMemory(10);
  swapper->SetCachedRecordsBatch(8);
  for (int i = 0; i < 30; ++i)
    t->Insert({i});
  // Without swapped rows the single-thread check below would prove nothing, so the test stops
  // here.
  ASSERT_GT(swapper->CachedRecordsCount(), 0);
  v->SetOrderBy("A");
  auto* s = static_cast<TVekViewStorageSkip*>(v->Storage());
  EXPECT_FALSE(s->LastSortParallel());
  EXPECT_EQ(Values(v).front(), 0);
  EXPECT_EQ(Values(v).back(), 29);
  // without swapped rows the sort may use every thread
  t->Clear();
  for (int i = 0; i < 5; ++i)
    t->Insert({i});
  ASSERT_EQ(swapper->CachedRecordsCount(), 0);
  // The order differs from the current one, so the view has to sort again and the flag describes
  // this sort, not the earlier one.
  v->SetOrderBy("A desc");
  EXPECT_TRUE(s->LastSortParallel());
  EXPECT_EQ(Values(v), (std::vector<int>{4, 3, 2, 1, 0}));
}

} // namespace

namespace {

TEST(VekViewStorage, RowsArrivingInOrderCostFewComparisons) {
  for (bool descending : {false, true}) {
    auto t = MakeTable({});
    TVekViewList views(t.get());
    TVekView* v = views.Add("V", descending ? "A desc" : "A");
    int64_t calls = 0;
    // Returning 0 is a tie, which leaves the decision to the order column, so the handler counts
    // comparisons without changing the order.
    v->SetOnCompare([&](TVekRecord*, TVekRecord*) -> int32_t {
      ++calls;
      return 0;
    });
    // Leaves out any calls made while the handler was being set.
    calls = 0;
    for (int i = 0; i < 2000; ++i)
      t->Insert({descending ? -i : i});
    // Allows four comparisons a row, 8000 in all. A binary search for each insert would need about
    // 11 near the end and some 19000 in total, so rows that belong at the end must be placed
    // without a full search.
    EXPECT_LE(calls, 2000 * 4) << descending;
    ASSERT_EQ(v->Count(), 2000);
    EXPECT_EQ(v->Records()[0]->ValueN("A").AsInteger(), 0);
    EXPECT_EQ(v->Records()[1999]->ValueN("A").AsInteger(), descending ? -1999 : 1999);
  }
}

} // namespace
