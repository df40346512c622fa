/*
 * Checks TUnrolledSkipList against plain std::vector models: the same change goes to the list and
 * to the vector, then items, positions and enumerators are compared. The items are not real
 * objects but numbers dressed as pointers by P and read back by V, so nothing has to be allocated
 * or freed. Random choices come from generators with fixed seeds, so the order of operations is
 * the same in each run. The later tests add keys, where a search by key must give the same place
 * as one by comparison alone. A helper that uses ASSERT leaves only itself, so callers that must
 * stop check for that themselves.
 */
#include "store/containers/UnrolledSkipList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>

#include "platform/rtl/Exception.h"

namespace {

// The 1 added before scaling keeps P(0) from being a null pointer: P(0) is address 16 and P(5) is
// 96. The pointers are only compared and decoded, so they must not be dereferenced.
void* P(uintptr_t i) {
  return reinterpret_cast<void*>((i + 1) * 16);
}
// Exact inverse of P: address 96 gives 96 / 16 - 1 = 5. A null pointer would wrap round to the
// largest value, so only results of P belong here.
uintptr_t V(void* p) {
  return reinterpret_cast<uintptr_t>(p) / 16 - 1;
}

// Compares instead of subtracting, since a difference of two unsigned values would wrap and lose
// its sign when cut to 32 bits.
int32_t CompareValues(void* a, void* b) {
  uintptr_t x = V(a), y = V(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Treats all values within one hundred as equal, so 104 and 133 tie while 199 and 200 do not. The
// sort test needs such ties between items that can still be told apart.
int32_t CompareHundreds(void* a, void* b) {
  uintptr_t x = V(a) / 100, y = V(b) / 100;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Reads the buckets along the bottom links without going through Get, so a wrong item order shows
// here even if the lookup by position is wrong in the same way.
std::vector<void*> Items(TUnrolledSkipList& l) {
  std::vector<void*> v;
  for (PSkipListBucket b = l.FirstBucket(); b != l.Trailer(); b = b->Level[0].Next)
    for (int32_t i = 0; i < b->List.Count(); i++)
      v.push_back(b->List.Get(i));
  return v;
}

// The setting is a global shared by all lists, so the destructor puts the old value back even when
// an ASSERT leaves the test early. Declare it before the list so that it outlives the list.
struct TCacheSetting {
  explicit TCacheSetting(bool on) : Saved(CacheSkipListIndexes) { CacheSkipListIndexes = on; }
  ~TCacheSetting() { CacheSkipListIndexes = Saved; }
  bool Saved;
};

// CheckStructure fills the text with what it found, which becomes the failure message. The ASSERT
// returns from this helper only; loops that should end on a failure ask HasFatalFailure
// afterwards.
void ExpectStructure(const TUnrolledSkipList& l) {
  std::string fault;
  ASSERT_TRUE(l.CheckStructure(&fault)) << fault;
}

// An enumerator with the position of its current item as the model sees it.
struct TTrackedEnum {
  IRef<IListEnumerator> Enum;
  TListEnumeratorDirection Dir;
  // Runs from -1, before the first item, to the item count, which is where a reverse enumerator
  // starts.
  int64_t Pos;

  // An insert at the current position pushes the current item up by one, so equality counts too. A
  // fresh forward enumerator at -1 is never moved and will visit an item put at 0; a fresh reverse
  // one at the end moves up and will visit an item put at the end.
  void Inserted(int64_t p) {
    if (p <= Pos) Pos++;
  }
  // When the current item itself goes, the two directions differ. Forward at 5 falls back to 4, so
  // the next step reaches 5, where the old item 6 now is. Reverse stays at 5, so the next step
  // reaches 4, the item before the deleted one.
  void Deleted(int64_t p) {
    if (p < Pos || (p == Pos && Dir == ledForward)) Pos--;
  }
  // Pos stays put when there is no further item, so an enumerator that has reached the end is
  // expected to go on once something is added beyond it.
  void Step(const std::vector<void*>& model) {
    bool more = Enum->MoveNext();
    int64_t next = Dir == ledForward ? Pos + 1 : Pos - 1;
    bool want = next >= 0 && next < int64_t(model.size());
    ASSERT_EQ(more, want) << "at " << Pos << " of " << model.size();
    if (want) {
      Pos = next;
      ASSERT_EQ(Enum->Current(), model[size_t(Pos)]) << "position " << Pos;
    }
  }
};

} // namespace

TEST(UnrolledSkipList, AppendingFillsBucketsTo1024) {
  TUnrolledSkipList l;
  for (uintptr_t i = 0; i < 1025; i++)
    EXPECT_EQ(l.Add(P(i)), int32_t(i));
  // The first bucket takes 1024 appended items and the 1025th opens a new one, rather than
  // splitting the full one in halves.
  EXPECT_EQ(l.BucketCounts(), (std::vector<int32_t>{1024, 1}));
  ExpectStructure(l);
  for (uintptr_t i = 0; i < 1025; i++)
    ASSERT_EQ(l.Get(int32_t(i)), P(i));
}

TEST(UnrolledSkipList, InsertingInTheMiddleSplitsAt1280) {
  TUnrolledSkipList l;
  std::vector<void*> model;
  for (uintptr_t i = 0; i < 1281; i++) {
    int32_t at = l.Count() / 2;
    l.Insert(at, P(i));
    model.insert(model.begin() + at, P(i));
    // With i at 1279 the list holds 1280 items and must still be a single bucket; the next insert
    // is the one that splits it.
    if (i == 1279) {
      EXPECT_EQ(l.BucketCounts(), std::vector<int32_t>{1280});
    }
  }
  auto counts = l.BucketCounts();
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[0] + counts[1], 1281);
  // The last insert goes to position 1280 / 2 = 640. With 640 items in the first bucket, the new
  // item is the first of the second bucket, which therefore holds 641.
  EXPECT_EQ(counts[0], 640);
  EXPECT_EQ(Items(l), model);
  ExpectStructure(l);
}

TEST(UnrolledSkipList, InsertAtFrontOfAFullFirstBucket) {
  TUnrolledSkipList l;
  for (uintptr_t i = 0; i < 1024; i++)
    l.Add(P(i));
  l.Insert(0, P(5000));
  // The new item gets a bucket of its own in front, so the 1024 items already there are neither
  // moved nor split.
  EXPECT_EQ(l.BucketCounts(), (std::vector<int32_t>{1, 1024}));
  EXPECT_EQ(l.Get(0), P(5000));
  EXPECT_EQ(l.Get(1), P(0));
  EXPECT_EQ(l.Get(1024), P(1023));
  ExpectStructure(l);
}

TEST(UnrolledSkipList, RandomOperationsMatchAVector) {
  // Both runs must give the same results, because cached indexes may change how a position is
  // found but not what is found there.
  for (bool cache : {true, false}) {
    TCacheSetting setting(cache);
    std::mt19937 rng(cache ? 17 : 23);
    TUnrolledSkipList l;
    std::vector<void*> model;
    std::vector<TTrackedEnum> enums;
    uintptr_t next = 0;
    // grow to ~12000 items with mixed inserts, then shrink to nothing
    for (int phase = 0; phase < 2; phase++) {
      for (int step = 0; step < 25000; step++) {
        int32_t n = int32_t(model.size());
        // One draw out of 20 picks the operation. In phase 0 inserts take 12 and deletes 4, in
        // phase 1 inserts take 6 and deletes 10; the rest are reads, puts, and opening, closing or
        // stepping enumerators.
        uint32_t op = rng() % 20;
        bool grow = phase == 0 ? op < 12 : op < 6;
        if (phase == 1 && n == 0) break;
        if (grow || n == 0) {
          uint32_t where = rng() % 4;
          // A quarter of the inserts go to the end and a quarter to the front, where buckets are
          // handled differently from the middle. The random case draws from n + 1 places, since n
          // itself is a valid place to insert but not to delete.
          int32_t at = where == 0 ? n : where == 1 ? 0 : int32_t(rng() % uint32_t(n + 1));
          model.insert(model.begin() + at, P(next));
          l.Insert(at, P(next++));
          for (auto& e : enums)
            e.Inserted(at);
        } else if (op < 16) {
          uint32_t where = rng() % 4;
          int32_t at = where == 0 ? n - 1 : where == 1 ? 0 : int32_t(rng() % uint32_t(n));
          ASSERT_EQ(l.Delete(at), model[size_t(at)]);
          model.erase(model.begin() + at);
          // The positions are adjusted only after the delete, from the place the item had before
          // it, just as Deleted expects.
          for (auto& e : enums)
            e.Deleted(at);
        } else if (op < 18) {
          int32_t at = int32_t(rng() % uint32_t(n));
          ASSERT_EQ(l.Get(at), model[size_t(at)]) << "position " << at;
          if (op == 17) {
            l.Put(at, P(next));
            model[size_t(at)] = P(next++);
          }
        } else if (op == 18) {
          if (enums.size() < 4) {
            auto dir = rng() % 2 ? ledForward : ledReverse;
            // The start positions, -1 or n, lie one step outside the items, so the first Step
            // lands on the first or the last item.
            enums.push_back({l.GetEnumerator(dir), dir, dir == ledForward ? -1 : int64_t(n)});
          } else {
            enums.erase(enums.begin() + int(rng() % enums.size()));
          }
        } else {
          for (auto& e : enums) {
            // Each enumerator moves five steps at a time, so it crosses bucket borders between
            // changes but does not run through the whole list at once.
            for (int k = 0; k < 5; k++)
              e.Step(model);
            // An ASSERT inside Step returns only from Step, so the failure is picked up here;
            // otherwise the run would go on with a model that no longer fits.
            if (testing::Test::HasFatalFailure()) FAIL() << "cache " << cache << " step " << step;
          }
        }
        ASSERT_EQ(l.Count(), int32_t(model.size()));
        if (step % 500 == 0) {
          ExpectStructure(l);
          if (testing::Test::HasFatalFailure())
            FAIL() << "cache " << cache << " phase " << phase << " step " << step;
        }
      }
      ASSERT_EQ(Items(l), model);
      for (int32_t i = 0; i < int32_t(model.size()); i++)
        ASSERT_EQ(l.Get(i), model[size_t(i)]) << i;
    }
  }
}

TEST(UnrolledSkipList, DeletingEverythingInAnyOrderLeavesOneEmptyBucket) {
  struct Case {
    const char* Name;
    int Order; // 0 from the front, 1 from the back, 2 random, 3 from the middle
  } cases[] = {{"front", 0}, {"back", 1}, {"random", 2}, {"middle", 3}};
  for (const Case& c : cases) {
    for (bool cache : {true, false}) {
      TCacheSetting setting(cache);
      // Seeded anew for each case, so all four orders start from the same list of 20000 items.
      std::mt19937 rng(99);
      TUnrolledSkipList l;
      std::vector<void*> model;
      for (uintptr_t i = 0; i < 20000; i++) {
        // Random places split buckets at different times, so the deletes start from buckets of
        // uneven size.
        int32_t at = int32_t(rng() % uint32_t(model.size() + 1));
        l.Insert(at, P(i));
        model.insert(model.begin() + at, P(i));
      }
      ASSERT_GT(l.BucketCounts().size(), 10u);
      int k = 0;
      while (l.Count() > 0) {
        int32_t n = l.Count();
        int32_t at = c.Order == 0   ? 0
                     : c.Order == 1 ? n - 1
                     : c.Order == 2 ? int32_t(rng() % uint32_t(n))
                                    : n / 2;
        ASSERT_EQ(l.Delete(at), model[size_t(at)]) << c.Name;
        model.erase(model.begin() + at);
        if (++k % 1500 == 0) {
          ExpectStructure(l);
          // after merges every position still reads its item
          for (int32_t i = 0; i < l.Count(); i += 7)
            ASSERT_EQ(l.Get(i), model[size_t(i)]) << c.Name << " " << i;
        }
      }
      // An emptied list keeps one bucket with no items, and only one level stays in use.
      EXPECT_EQ(l.BucketCounts(), std::vector<int32_t>{0}) << c.Name;
      EXPECT_EQ(l.LevelInUse(), 1) << c.Name;
      ExpectStructure(l);
      // Any value other than 0 would do: it shows that Find sets the index even when the list is
      // empty.
      int32_t index = -5;
      EXPECT_FALSE(l.Find(P(3), index, CompareValues));
      EXPECT_EQ(index, 0);
      l.Add(P(1));
      EXPECT_EQ(l.Get(0), P(1));
    }
  }
}

TEST(UnrolledSkipList, ForwardEnumeratorContinuesPastADeletedItem) {
  TUnrolledSkipList l;
  for (uintptr_t i = 0; i < 3000; i++)
    l.Add(P(i));
  auto e = l.GetEnumerator(ledForward);
  std::vector<void*> seen;
  while (e->MoveNext()) {
    void* current = e->Current();
    seen.push_back(current);
    // IndexOf is looked up each time because every delete shifts the positions after it. Deleting
    // value 0 moves value 1 to position 0, yet the enumerator must still deliver 1 next.
    if (V(current) % 2 == 0) l.Delete(l.IndexOf(current)); // delete the item under the enumerator
  }
  ASSERT_EQ(seen.size(), 3000u);
  for (uintptr_t i = 0; i < 3000; i++)
    EXPECT_EQ(seen[i], P(i));
  EXPECT_EQ(l.Count(), 1500);
  ExpectStructure(l);

  auto r = l.GetEnumerator(ledReverse);
  std::vector<void*> back;
  // Only the odd values are left, from 1 to 2999. Each is deleted right after it is read, and the
  // reverse walk must still reach all 1500 of them.
  while (r->MoveNext()) {
    back.push_back(r->Current());
    l.Delete(l.IndexOf(r->Current()));
  }
  EXPECT_EQ(back.size(), 1500u);
  EXPECT_EQ(back.front(), P(2999));
  EXPECT_EQ(back.back(), P(1));
  EXPECT_EQ(l.Count(), 0);
}

TEST(UnrolledSkipList, FindInASortedList) {
  // The sizes include none and one, both sides of the 1024 appended items that fill one bucket,
  // and lists of many buckets.
  for (int32_t n : {0, 1, 10, 1024, 1025, 5000, 30000}) {
    TUnrolledSkipList l;
    std::vector<uintptr_t> values;
    for (int32_t i = 0; i < n; i++)
      values.push_back(uintptr_t(i) * 3 + 1);
    for (uintptr_t v : values)
      l.Add(P(v));
    // inserting in the middle too, so buckets are of mixed sizes
    std::mt19937 rng(static_cast<uint32_t>(n));
    for (int k = 0; k < n / 4; k++) {
      int32_t at = int32_t(rng() % uint32_t(values.size() + 1));
      uintptr_t lo = at == 0 ? 0 : values[size_t(at - 1)],
                hi = at == int32_t(values.size()) ? lo + 3 : values[size_t(at)];
      // A new value needs room between its neighbours. Between 4 and 7 it is 5, and between 5 and
      // 7 later 6, but between 4 and 5 there is none, so the round is skipped. The front is
      // skipped as well, as the first value is 1 and lo is 0.
      if (hi - lo < 2) continue;
      uintptr_t v = lo + 1;
      values.insert(values.begin() + at, v);
      l.Insert(at, P(v));
    }
    ASSERT_EQ(l.Count(), int32_t(values.size()));
    // Goes two past the last value so that places behind the end are sought too. The longest list
    // is sampled at every seventh value.
    for (uintptr_t sought = 0; sought <= (values.empty() ? 3 : values.back() + 2);
         sought += (n > 5000 ? 7 : 1)) {
      int32_t index;
      bool found = l.Find(P(sought), index, CompareValues);
      // Whether or not the value is there, the index must be the first position whose item is not
      // less than it, which is what lower_bound returns.
      auto it = std::lower_bound(values.begin(), values.end(), sought);
      ASSERT_EQ(found, it != values.end() && *it == sought) << n << ": " << sought;
      ASSERT_EQ(index, int32_t(it - values.begin())) << n << ": " << sought;
    }
    int32_t index;
    EXPECT_FALSE(l.Find(P(100000000), index, CompareValues));
    EXPECT_EQ(index, l.Count());
  }
}

TEST(UnrolledSkipList, IndexOfAndClear) {
  TUnrolledSkipList l;
  // Inserting at i / 2 always hits the middle of the list, so the items end up far from the order
  // of their numbers.
  for (uintptr_t i = 0; i < 5000; i++)
    l.Insert(int32_t(i / 2), P(i));
  for (int32_t i = 0; i < 5000; i += 97)
    EXPECT_EQ(l.IndexOf(l.Get(i)), i);
  EXPECT_EQ(l.IndexOf(P(99999)), -1);
  // The enumerator is opened before Clear and must live through it: it reports no item while the
  // list is empty and then finds the one added later.
  auto e = l.GetEnumerator();
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
  ExpectStructure(l);
  EXPECT_FALSE(e->MoveNext());
  l.Add(P(7));
  EXPECT_TRUE(e->MoveNext());
  EXPECT_EQ(e->Current(), P(7));
}

TEST(UnrolledSkipList, SortIsStableAndARaisingComparisonLeavesTheList) {
  for (int32_t n : {1, 500, 3000, 40000}) {
    std::mt19937 rng(static_cast<uint32_t>(n));
    TUnrolledSkipList l;
    std::vector<void*> model;
    for (int32_t i = 0; i < n; i++) {
      // The low part i % 64 makes items with the same hundred differ in value, so a sort that
      // swapped two tied items would show in the comparison with the model.
      void* p = P(uintptr_t(rng() % 1000000) * 64 + uintptr_t(i % 64));
      int32_t at = int32_t(rng() % uint32_t(model.size() + 1));
      model.insert(model.begin() + at, p);
      l.Insert(at, p);
    }
    auto before = Items(l);
    std::atomic<int> calls{0}; // called from the sorting threads too
    auto failing = [&](void* a, void* b) {
      // The count passes n * 3 exactly once, so a single comparison raises even when several
      // threads sort. For 500 items that is the 1500th call, well before a sort of random items is
      // done.
      if (++calls == n * 3) throw EConvertError("bad cell");
      return CompareHundreds(a, b);
    };
    // One item needs no comparison, so nothing would be raised for it.
    if (n > 1) {
      EXPECT_THROW(l.Sort(failing, 4), EConvertError) << n;
      EXPECT_EQ(Items(l), before) << n;
      ExpectStructure(l);
    }
    l.Sort(CompareHundreds, 4);
    std::stable_sort(model.begin(), model.end(), [](void* a, void* b) { return CompareHundreds(a, b) < 0; });
    EXPECT_EQ(Items(l), model) << n;
    ExpectStructure(l);
    // A sort packs the items anew: 3000 of them give buckets of 1024, 1024 and 952, and only the
    // last may be short.
    if (n > 1024) {
      auto counts = l.BucketCounts();
      for (size_t i = 0; i + 1 < counts.size(); i++)
        EXPECT_EQ(counts[i], 1024);
    }
  }
}

TEST(UnrolledSkipList, LongRandomRunsKeepEveryWidth) {
  // Many buckets of mixed levels growing and shrinking, so that merges into a bucket with fewer
  // levels than the removed one happen often.
  for (uint32_t seed = 1; seed <= 12; seed++) {
    // Fixes the bucket levels as well as the operations, so a failing seed can be run again with
    // the same structure.
    SeedSkipListLevels(seed * 7919);
    TCacheSetting setting(seed % 2 == 0);
    std::mt19937 rng(seed);
    TUnrolledSkipList l;
    std::vector<void*> model;
    uintptr_t next = 0;
    int32_t target = 2000 + int32_t(rng() % 8000);
    for (int step = 0; step < 60000; step++) {
      int32_t n = int32_t(model.size());
      // Spells of 5000 steps take turns: inserts at 7 in 10 add about 2000 items, then inserts at
      // 3 in 10 take about as many away.
      bool grow = (step / 5000) % 2 == 0 ? rng() % 10 < 7 : rng() % 10 < 3;
      // Overrides the shrinking spell when the list gets small, so that it keeps enough buckets to
      // merge.
      if (n < target / 4) grow = rng() % 10 < 8;
      if (grow || n == 0) {
        int32_t at = rng() % 3 == 0 ? n : int32_t(rng() % uint32_t(n + 1));
        model.insert(model.begin() + at, P(next));
        l.Insert(at, P(next++));
      } else {
        int32_t at = int32_t(rng() % uint32_t(n));
        ASSERT_EQ(l.Delete(at), model[size_t(at)]);
        model.erase(model.begin() + at);
      }
      if (step % 25 == 0) {
        std::string fault;
        ASSERT_TRUE(l.CheckStructure(&fault)) << "seed " << seed << " step " << step << ": " << fault;
      }
    }
    ASSERT_EQ(Items(l), model);
  }
}

namespace {

// A coarse key that orders as CompareValues does where keys differ: values by tens, with 0
// (unknown) for every seventh ten.
uint64_t TensKey(void* p) {
  uintptr_t v = V(p);
  return (v / 10) % 7 == 3 ? 0 : uint64_t(v / 10) + 1;
}

// Every kept key is the key of the item beside it.
void ExpectKeysFollowItems(TUnrolledSkipList& l) {
  for (PSkipListBucket b = l.FirstBucket(); b != l.Trailer(); b = b->Level[0].Next) {
    // A bucket may be without keys, which is allowed; one that claims to have them must have
    // exactly one for each item.
    if (!b->Keyed) continue;
    ASSERT_EQ(b->Keys.size(), size_t(b->List.Count()));
    for (int32_t i = 0; i < b->List.Count(); i++)
      ASSERT_EQ(b->Keys[size_t(i)], TensKey(b->List.Get(i))) << "item " << i;
  }
}

// The plain search and the keyed one for v agree on found and place; Index is that place.
void ExpectKeyedFindAgrees(TUnrolledSkipList& l, uintptr_t v, int32_t& Index) {
  auto compare = [&](void* stored) { return CompareValues(stored, P(v)); };
  // Both places start at -1, so a search that fails to set its index is noticed.
  int32_t keyed = -1;
  Index = -1;
  bool a = l.FindBy(Index, compare);
  bool b = l.FindByKey(keyed, TensKey(P(v)), compare, TensKey);
  ASSERT_EQ(a, b) << v;
  ASSERT_EQ(Index, keyed) << v;
}

} // namespace

TEST(UnrolledSkipList, KeyedSearchAgreesWithThePlainSearchThroughEveryChange) {
  // a sorted list of values with many equal ones, kept sorted through keyed and plain inserts,
  // deletes (splitting and merging buckets), a put and a sort; after each round every probe finds
  // the same place both ways and every kept key still belongs to its item
  std::mt19937 rng(41);
  TUnrolledSkipList l;
  l.SetKeyed(true);
  std::vector<uintptr_t> model;
  // upper_bound puts a new value behind its equals, which keeps the model sorted.
  auto place = [&](uintptr_t v) { return int32_t(std::upper_bound(model.begin(), model.end(), v) - model.begin()); };
  for (int round = 0; round < 40; round++) {
    // The first 20 rounds add 1300 items each, up to 26000, and the last 20 take away 1100 each,
    // down to 4000, so buckets first split and then merge.
    int inserts = round < 20 ? 1500 : 300, deletes = round < 20 ? 200 : 1400;
    for (int i = 0; i < inserts; i++) {
      uintptr_t v = rng() % 30000;
      int32_t at = place(v);
      // One insert in four brings no key, so the list has to cope with items whose key it was not
      // told.
      if (rng() % 4 == 0)
        l.Insert(at, P(v));
      else
        l.InsertKeyed(at, P(v), TensKey(P(v)));
      model.insert(model.begin() + at, v);
    }
    for (int i = 0; i < deletes && !model.empty(); i++) {
      int32_t at = int32_t(rng() % model.size());
      ASSERT_EQ(V(l.Delete(at)), model[size_t(at)]);
      model.erase(model.begin() + at);
    }
    // Puts the same value back, so the list stays sorted and the model needs no change.
    if (round == 10 && !model.empty()) l.Put(0, P(model[0]));
    if (round == 25) l.Sort(CompareValues);
    ASSERT_TRUE(l.CheckStructure());
    ExpectKeysFollowItems(l);
    for (int k = 0; k < 300; k++) {
      // Probes go up to 30999 while items stop at 29999, so some places lie behind the end.
      uintptr_t v = rng() % 31000;
      int32_t plain;
      ASSERT_NO_FATAL_FAILURE(ExpectKeyedFindAgrees(l, v, plain));
    }
    // Checked again because the keyed searches ran in between and must not leave a wrong key
    // behind.
    ExpectKeysFollowItems(l);
  }
  // switched off, the list keeps no keys and searches as before
  l.SetKeyed(false);
  for (PSkipListBucket b = l.FirstBucket(); b != l.Trailer(); b = b->Level[0].Next)
    EXPECT_FALSE(b->Keyed);
  int32_t plain = -1, keyed = -1;
  auto compare = [&](void* stored) { return CompareValues(stored, P(12345)); };
  // FindByKey may still be called on a list without keys and must then agree with FindBy.
  EXPECT_EQ(l.FindBy(plain, compare), l.FindByKey(keyed, TensKey(P(12345)), compare, TensKey));
  EXPECT_EQ(plain, keyed);
}

TEST(UnrolledSkipList, SortedInsertsPlaceEveryItemWhereASingleInsertWould) {
  // batches of distinct values, sorted, from one item to more than the list holds, into an empty
  // list, among many items and at both ends; keyed and plain inserts, deletes and a put between
  // them leave some buckets without keys. After every batch the items, every width and every kept
  // key are right, and keyed and plain searches still agree.
  for (bool keyedList : {true, false}) {
    SCOPED_TRACE(keyedList);
    std::mt19937 rng(keyedList ? 17 : 18);
    TUnrolledSkipList l;
    l.SetKeyed(keyedList);
    std::vector<uintptr_t> model;
    std::vector<bool> used(200000);
    // Draws until it meets a value not in use and marks it, so the values in the list stay
    // distinct. It would never return if the range were used up.
    auto fresh = [&](uintptr_t Lo, uintptr_t Hi) {
      for (;;) {
        uintptr_t v = Lo + rng() % (Hi - Lo);
        if (!used[v]) return used[v] = true, v;
      }
    };
    auto compare = [](void* Stored, const TSkipListItem& X) { return CompareValues(Stored, X.Item); };
    // The 3000 arrive when the list holds at most 301 items, and the 60000 also outnumber what is
    // there; the 16, 40 and 7 are few beside it.
    const int sizes[] = {1, 3000, 16, 500, 40, 20000, 7, 2500, 1300, 60000, 200, 5000};
    for (int round = 0; round < 12; round++) {
      int size = sizes[round];
      // the first batches spread over all values, later ones also gather at either end
      uintptr_t lo = 0, hi = used.size();
      if (round == 4) hi = 1000;
      if (round == 6) lo = used.size() - 1000;
      std::vector<uintptr_t> batch;
      // Stopping at 100000 of the 200000 values leaves enough unused for fresh to find one
      // quickly.
      for (int i = 0; i < size && model.size() + batch.size() < used.size() / 2; i++)
        batch.push_back(fresh(lo, hi));
      // InsertSorted is given its items in ascending order, so the random draws are sorted first.
      std::sort(batch.begin(), batch.end());
      std::vector<TSkipListItem> items;
      for (uintptr_t v : batch)
        items.push_back({P(v), TensKey(P(v)), 0});
      l.InsertSorted(items.data(), int32_t(items.size()), compare);
      model.insert(model.end(), batch.begin(), batch.end());
      // The batch was appended as a sorted tail, and merging it in gives the order the list should
      // now have.
      std::inplace_merge(model.begin(), model.end() - std::ptrdiff_t(batch.size()), model.end());
      ExpectStructure(l);
      ExpectKeysFollowItems(l);
      ASSERT_EQ(l.Count(), int32_t(model.size()));
      std::vector<void*> expect;
      for (uintptr_t v : model)
        expect.push_back(P(v));
      ASSERT_EQ(Items(l), expect) << "round " << round;
      for (int k = 0; k < 200; k++) {
        int32_t at = int32_t(rng() % model.size());
        ASSERT_EQ(V(l.Get(at)), model[size_t(at)]);
        uintptr_t v = rng() % used.size();
        int32_t plain;
        ASSERT_NO_FATAL_FAILURE(ExpectKeyedFindAgrees(l, v, plain));
        ASSERT_EQ(plain, int32_t(std::lower_bound(model.begin(), model.end(), v) - model.begin()));
      }
      // single changes between batches
      for (int i = 0; i < 300 && !model.empty(); i++) {
        int what = int(rng() % 3);
        if (what == 0) {
          int32_t at = int32_t(rng() % model.size());
          ASSERT_EQ(V(l.Delete(at)), model[size_t(at)]);
          // Frees the value for later draws. It has to be read before the erase, which moves
          // another value to this position.
          used[model[size_t(at)]] = false;
          model.erase(model.begin() + at);
        } else {
          uintptr_t v = fresh(0, used.size());
          int32_t at = int32_t(std::lower_bound(model.begin(), model.end(), v) - model.begin());
          if (what == 1)
            l.Insert(at, P(v));
          else
            l.InsertKeyed(at, P(v), TensKey(P(v)));
          model.insert(model.begin() + at, v);
        }
      }
      if (round == 3) l.Put(0, P(model[0]));
    }
  }
}

TEST(UnrolledSkipList, SortedInsertsWithAnEnumeratorOpenOrARaisingComparison) {
  // an open enumerator keeps its current item, as through single inserts; a comparison that
  // raises leaves the list as it was
  TUnrolledSkipList l;
  l.SetKeyed(true);
  std::vector<void*> model;
  for (uintptr_t v = 0; v < 6000; v += 2) {
    l.InsertKeyed(l.Count(), P(v), TensKey(P(v)));
    model.push_back(P(v));
  }
  auto compare = [](void* Stored, const TSkipListItem& X) { return CompareValues(Stored, X.Item); };
  std::vector<TSkipListItem> items;
  // Gives 1, 7, 13 and so on, 1000 odd values that fall between the even ones already there.
  for (uintptr_t v = 1; v < 6000; v += 6)
    items.push_back({P(v), TensKey(P(v)), 0});
  for (const TSkipListItem& x : items)
    model.insert(
        std::lower_bound(model.begin(), model.end(), x.Item, [](void* a, void* b) { return V(a) < V(b); }),
        x.Item);
  {
    // The inner block ends the enumerator's life before the second InsertsSorted check, which
    // expects a different answer once none is open.
    IRef<IListEnumerator> e = l.GetEnumerator(ledForward);
    for (int i = 0; i < 1500; i++)
      ASSERT_TRUE(e->MoveNext());
    // The 1500th item is value 2998 at position 1499. The batch puts 500 smaller values before it,
    // so it moves to 1999 while the enumerator must stay on it.
    void* current = e->Current();
    EXPECT_FALSE(l.InsertsSorted(int32_t(items.size())));
    l.InsertSorted(items.data(), int32_t(items.size()), compare);
    EXPECT_EQ(e->Current(), current);
    auto at = std::find(model.begin(), model.end(), current);
    ASSERT_TRUE(at != model.end() && at + 1 != model.end());
    ASSERT_TRUE(e->MoveNext());
    EXPECT_EQ(e->Current(), *(at + 1));
  }
  ASSERT_EQ(Items(l), model);
  ExpectStructure(l);
  EXPECT_TRUE(l.InsertsSorted(int32_t(items.size())));
  // the raise comes while the places are sought, before anything is written
  std::vector<TSkipListItem> more;
  // Values 3, 9, 15 and so on are not in the list yet; the key 0 says that their keys are unknown.
  for (uintptr_t v = 3; v < 6000; v += 6)
    more.push_back({P(v), 0, 0});
  int calls = 0;
  EXPECT_THROW(l.InsertSorted(more.data(), int32_t(more.size()),
                              [&](void* Stored, const TSkipListItem& X) {
                                if (++calls == 900) throw Exception("compare");
                                return CompareValues(Stored, X.Item);
                              }),
               Exception);
  EXPECT_EQ(Items(l), model);
  ExpectStructure(l);
  ExpectKeysFollowItems(l);
}
