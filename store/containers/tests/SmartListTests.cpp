/*
 * Checks the pointer containers TDeque, TSmartList and TPointerSet, mostly by running the same
 * operations on the container and on a standard vector or set kept as a model, then comparing the
 * two. P turns a small number into a distinct made-up pointer and V turns it back, so the
 * comparers can order items without dereferencing them. The two Items overloads flatten a
 * container into a vector for the comparison. TTrackedEnum models a live list enumerator and has
 * to be told of each insert and delete in the order the list sees them. The random generators have
 * fixed seeds, so a failing step can be repeated.
 */
#include "store/containers/SmartList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "platform/rtl/Exception.h"

namespace {

// Adding 1 before scaling puts P(0) at 16, clear of null and 1, which the pointer set refuses to
// store. P(4) is 80, and V gives 80 / 16 - 1 = 4.
void* P(uintptr_t i) {
  return reinterpret_cast<void*>((i + 1) * 16);
}
uintptr_t V(void* p) {
  return reinterpret_cast<uintptr_t>(p) / 16 - 1;
}

int32_t CompareValues(void* a, void* b) {
  uintptr_t x = V(a), y = V(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Key for stability checks: value div 10, so every ten consecutive values compare equal.
int32_t CompareTens(void* a, void* b) {
  uintptr_t x = V(a) / 10, y = V(b) / 10;
  return x < y ? -1 : (x > y ? 1 : 0);
}

std::vector<void*> Items(const TDeque& d) {
  std::vector<void*> v;
  for (int32_t i = 0; i < d.Count(); i++)
    v.push_back(d.Get(i));
  return v;
}

// Follows the bucket chain instead of asking by index, so it checks the links and the bucket
// contents independently of GetItem. An empty bucket adds nothing.
std::vector<void*> Items(const TSmartList& l) {
  std::vector<void*> v;
  for (TListBucket* b = l.Head(); b; b = b->fNext)
    v.insert(v.end(), b->Items.begin(), b->Items.end());
  return v;
}

// An enumerator and where the model says it stands: the position of its current item (forward: -1
// before the first; reverse: Count after the last).
struct TTrackedEnum {
  IRef<IListEnumerator> Enum;
  TListEnumeratorDirection Dir;
  int64_t Pos;

  // An item put at or before the position pushes the current item up by one. A reverse enumerator
  // that has not started stands at Count, and since p is at most Count it moves along to the new
  // Count. A forward one at -1 stays put.
  void Inserted(int64_t p) {
    if (p <= Pos) Pos++;
  }
  // When the current item goes, a forward enumerator steps back so that its next step lands on the
  // item that took the place: at 3, deleting 3 gives 2, and the next step reads position 3 again.
  // A reverse one keeps 3, as its next step goes to 2 anyway.
  void Deleted(int64_t p) {
    if (p < Pos || (p == Pos && Dir == ledForward)) Pos--;
  }
  // Steps both and checks they agree.
  void Step(const std::vector<void*>& model) {
    bool more = Enum->MoveNext();
    int64_t next = Dir == ledForward ? Pos + 1 : Pos - 1;
    bool want = next >= 0 && next < int64_t(model.size());
    ASSERT_EQ(more, want) << "at " << Pos << " of " << model.size();
    if (want) {
      // The position moves on success alone, so an enumerator that has hit the end is expected to
      // go on once an item is inserted ahead of it.
      Pos = next;
      ASSERT_EQ(Enum->Current(), model[size_t(Pos)]) << "position " << Pos;
    }
  }
};

} // namespace

// ---- TDeque -------------------------------------------------------------------------------------

TEST(Deque, RandomOperationsMatchAVector) {
  std::mt19937 rng(42);
  for (int round = 0; round < 20; round++) {
    TDeque d;
    std::vector<void*> model;
    uintptr_t next = 0;
    for (int step = 0; step < 3000; step++) {
      int32_t n = int32_t(model.size());
      int op = int(rng() % 14);
      // An empty deque gets one of the four inserting operations, since the pops need an item and
      // the other branches draw an index modulo n.
      if (n == 0 && op >= 4) op = int(rng() % 4);
      switch (op) {
      case 0:
        model.push_back(P(next));
        EXPECT_EQ(d.Add(P(next++)), n);
        break;
      case 1:
        model.insert(model.begin(), P(next));
        EXPECT_EQ(d.AddFirst(P(next++)), 0);
        break;
      case 2:
      case 3: {
        // There are n + 1 places to insert at, so at can equal n, which appends.
        int32_t at = int32_t(rng() % uint32_t(n + 1));
        model.insert(model.begin() + at, P(next));
        d.Insert(at, P(next++));
        break;
      }
      case 4:
      case 5: {
        int32_t at = int32_t(rng() % uint32_t(n));
        model.erase(model.begin() + at);
        d.Delete(at);
        break;
      }
      case 6:
        EXPECT_EQ(d.PopFirst(), model.front());
        model.erase(model.begin());
        break;
      case 7:
        EXPECT_EQ(d.PopLast(), model.back());
        model.pop_back();
        break;
      case 8: {
        int32_t a = int32_t(rng() % uint32_t(n)), b = int32_t(rng() % uint32_t(n));
        std::swap(model[size_t(a)], model[size_t(b)]);
        d.Exchange(a, b);
        break;
      }
      case 9: {
        int32_t a = int32_t(rng() % uint32_t(n)), b = int32_t(rng() % uint32_t(n));
        // The target index counts after the item has been taken out: moving 0 to 2 in A B C gives
        // B C A.
        void* item = model[size_t(a)];
        model.erase(model.begin() + a);
        model.insert(model.begin() + b, item);
        d.Move(a, b);
        break;
      }
      case 10: {
        int32_t a = int32_t(rng() % uint32_t(n));
        model[size_t(a)] = P(next);
        d.Put(a, P(next++));
        break;
      }
      case 11: {
        // Values come from a rising counter, so each is in the deque at most once. After the first
        // Remove the item is gone, which is why the second must give -1 and Extract null.
        void* item = model[rng() % model.size()];
        int32_t at = int32_t(std::find(model.begin(), model.end(), item) - model.begin());
        EXPECT_EQ(d.IndexOf(item), at);
        EXPECT_EQ(d.Remove(item), at);
        model.erase(model.begin() + at);
        EXPECT_EQ(d.Remove(item), -1);
        EXPECT_EQ(d.Extract(item), nullptr);
        break;
      }
      case 12:
        EXPECT_EQ(d.First(), model.front());
        EXPECT_EQ(d.Last(), model.back());
        break;
      case 13:
        // The max keeps the request from falling below the current capacity, so this step can grow
        // the buffer but does not ask it to shrink.
        d.SetCapacity(std::max(d.Capacity(), n + int32_t(rng() % 40)));
        break;
      }
      ASSERT_EQ(d.Count(), int32_t(model.size()));
      ASSERT_LE(d.Count(), d.Capacity());
      // The count is checked on every step, the full contents on every seventh, because that
      // comparison copies the whole deque.
      if (step % 7 == 0) {
        ASSERT_EQ(Items(d), model) << "round " << round << " step " << step;
      }
    }
    ASSERT_EQ(Items(d), model);
    std::vector<void*> copy(model.size());
    if (!model.empty()) {
      // Copies the last two thirds: with 10 items the copy starts at 3 and takes 7, so it has a
      // nonzero start and includes the last item.
      int32_t start = int32_t(model.size() / 3);
      int32_t count = int32_t(model.size()) - start;
      EXPECT_EQ(d.CopyItems(copy.data(), start, count), count);
      EXPECT_TRUE(std::equal(copy.begin(), copy.begin() + count, model.begin() + start));
    }
  }
}

// Ten items in 16 slots wrap once the head is past slot 6: from slot 10 they take 10 to 15 and
// then 0 to 3. Heads 0 to 19 go once round and beyond.
TEST(Deque, InsertAndDeleteNearBothEndsOfAWrappedRing) {
  for (int32_t head = 0; head < 20; head++) {
    for (int32_t at : {0, 1, 2, 5, 8, 9, 10}) {
      TDeque d(16);
      std::vector<void*> model;
      // move the head round the ring so that the items wrap
      for (int32_t i = 0; i < head; i++) {
        d.Add(P(999));
        d.PopFirst();
      }
      for (uintptr_t i = 0; i < 10; i++) {
        d.Add(P(i));
        model.push_back(P(i));
      }
      d.Insert(at, P(500));
      model.insert(model.begin() + at, P(500));
      ASSERT_EQ(Items(d), model) << "head " << head << " insert at " << at;
      // The insert made eleven items, so index 10 is valid and is the last one. The delete takes
      // out the item just inserted and brings the model back to 0 to 9.
      int32_t del = std::min<int32_t>(at, int32_t(model.size()) - 1);
      d.Delete(del);
      model.erase(model.begin() + del);
      ASSERT_EQ(Items(d), model) << "head " << head << " delete at " << del;
      // Normalize must lay the items out in one unbroken stretch from the returned pointer, and
      // the deque must still read the same through Get afterwards.
      void** slots = d.Normalize();
      ASSERT_TRUE(std::equal(model.begin(), model.end(), slots)) << "normalized, head " << head;
      ASSERT_EQ(Items(d), model);
    }
  }
}

TEST(Deque, GrowthKeepsOrderOfAWrappedRing) {
  TDeque d(16);
  std::vector<void*> model;
  for (uintptr_t i = 0; i < 12; i++)
    d.Add(P(i));
  for (int i = 0; i < 8; i++)
    d.PopFirst(); // head at 8, 4 items
  // Items 8 to 11 are left, and 88 more bring the count to 92, far over the initial 16, so the
  // buffer has to grow while its head is not at the start.
  for (uintptr_t i = 12; i < 100; i++)
    d.Add(P(i));
  for (uintptr_t i = 8; i < 100; i++)
    model.push_back(P(i));
  EXPECT_EQ(Items(d), model);
  EXPECT_EQ(d.Capacity() >= 92, true);
  // Raising the count from 92 to 95 must fill the three new places with null.
  d.SetCount(95);
  model.resize(95, nullptr);
  EXPECT_EQ(Items(d), model);
  d.Clear();
  EXPECT_EQ(d.Count(), 0);
  EXPECT_EQ(d.Capacity(), 0);
}

TEST(Deque, AppendAndPrepandKeepEveryItemInOrder) {
  TDeque a(4), b;
  for (uintptr_t i = 0; i < 3; i++)
    a.Add(P(i));
  for (uintptr_t i = 10; i < 40; i++)
    b.Add(P(i));
  a.Append(b); // a's capacity is smaller than the combined count
  std::vector<void*> want;
  for (uintptr_t i = 0; i < 3; i++)
    want.push_back(P(i));
  for (uintptr_t i = 10; i < 40; i++)
    want.push_back(P(i));
  EXPECT_EQ(Items(a), want);

  TDeque c;
  c.Add(P(100));
  // b is used a second time here, so Append must have left its items in place. They must come out
  // in their own order ahead of 100, not reversed as adding them to the front one by one would
  // leave them.
  c.Prepand(b);
  want.clear();
  for (uintptr_t i = 10; i < 40; i++)
    want.push_back(P(i));
  want.push_back(P(100));
  EXPECT_EQ(Items(c), want);
}

TEST(Deque, FindBisects) {
  TDeque d;
  // The odd start value shows that Find sets the index even on an empty deque.
  int32_t index = 77;
  EXPECT_FALSE(d.Find(P(5), index, CompareValues));
  EXPECT_EQ(index, 0);
  for (uintptr_t v : {2, 4, 4, 4, 4, 4, 8, 10})
    d.Add(P(v));
  // For a missing value the index is where it would have to be inserted: 3 gives 1, between 2 and
  // the first 4, and 11 gives 8, the count.
  struct Case {
    uintptr_t Sought;
    bool Found;
    int32_t Index;
  } cases[] = {{1, false, 0}, {2, true, 0},  {3, false, 1}, {8, true, 6},
               {9, false, 7}, {10, true, 7}, {11, false, 8}};
  for (const Case& c : cases) {
    EXPECT_EQ(d.Find(P(c.Sought), index, CompareValues), c.Found) << c.Sought;
    EXPECT_EQ(index, c.Index) << c.Sought;
  }
  // several equal items: the first one the bisection meets (positions 0..7: mid 3 is a 4)
  EXPECT_TRUE(d.Find(P(4), index, CompareValues));
  EXPECT_EQ(index, 3);
}

TEST(Deque, SortsStablyAndSurvivesARaisingComparison) {
  std::mt19937 rng(7);
  TDeque d(64);
  for (int i = 0; i < 30; i++) {
    d.Add(P(999));
    d.PopFirst();
  }
  std::vector<void*> model;
  for (int i = 0; i < 3000; i++) {
    void* p = P(rng() % 5000);
    // With distinct items the order under CompareValues is unique, so the model may use std::sort
    // for it, while CompareTens still yields ties between different items to test stability with.
    if (std::find(model.begin(), model.end(), p) != model.end()) continue;
    model.push_back(p);
    if (i % 2)
      d.Add(p);
    else
      d.AddFirst(p);
  }
  // Items went in at both ends in turn, so the order of the pushes is not that of the deque. The
  // deque's own order is the starting point for the stable sort.
  model = Items(d);
  auto before = model;
  int calls = 0;
  EXPECT_THROW(d.Sort([&](void* a, void* b) {
    if (++calls == 2000) throw EConvertError("bad");
    return CompareTens(a, b);
  }),
               EConvertError);
  EXPECT_EQ(Items(d), before);
  d.Sort(CompareTens);
  std::stable_sort(model.begin(), model.end(), [](void* a, void* b) { return CompareTens(a, b) < 0; });
  EXPECT_EQ(Items(d), model);

  calls = 0;
  EXPECT_THROW(d.QuickSort(0, d.Count() - 1,
                           [&](void* a, void* b) {
                             if (++calls == 500) throw EConvertError("bad");
                             return CompareValues(a, b);
                           }),
               EConvertError);
  EXPECT_EQ(Items(d), model);
  // Both bounds are inclusive: ending at Count - 11 leaves the last ten items alone, which matches
  // end() - 10 in the model. In the same way InsertSort from 0 to 50 covers 51 items.
  d.QuickSort(10, d.Count() - 11, CompareValues);
  std::sort(model.begin() + 10, model.end() - 10, [](void* a, void* b) { return CompareValues(a, b) < 0; });
  EXPECT_EQ(Items(d), model);
  d.InsertSort(0, 50, CompareValues);
  std::stable_sort(model.begin(), model.begin() + 51,
                   [](void* a, void* b) { return CompareValues(a, b) < 0; });
  EXPECT_EQ(Items(d), model);
}

// ---- TSmartList ---------------------------------------------------------------------------------

TEST(SmartList, RandomOperationsWithLiveEnumeratorsMatchAVector) {
  struct Case {
    int32_t Default, Release;
  } cases[] = {{4, 1}, {8, 2}, {16, 4}, {5, 0}, {1024, 256}};
  for (const Case& c : cases) {
    std::mt19937 rng(uint32_t(c.Default * 31 + c.Release));
    TSmartList l(c.Default, c.Release);
    std::vector<void*> model;
    // Declared after the list, so the enumerators are destroyed before it at the end of each case.
    std::vector<TTrackedEnum> enums;
    uintptr_t next = 0;
    for (int step = 0; step < 6000; step++) {
      int32_t n = int32_t(model.size());
      int op = int(rng() % 10);
      // Half the draws insert and three in ten delete, so the list gains about 1200 items over
      // 6000 steps. An empty list must insert, as a delete draws its index modulo n.
      if (op < 5 || n == 0) {
        // inserts lean towards the end, as appends do
        int32_t at = rng() % 3 == 0 ? n : int32_t(rng() % uint32_t(n + 1));
        model.insert(model.begin() + at, P(next));
        l.Insert(at, P(next++));
        for (auto& e : enums)
          e.Inserted(at);
      } else if (op < 8) {
        int32_t at = int32_t(rng() % uint32_t(n));
        model.erase(model.begin() + at);
        l.Delete(at);
        for (auto& e : enums)
          e.Deleted(at);
      } else if (op == 8) {
        // Up to four enumerators live at a time. When there are four, a random one is dropped,
        // possibly in the middle of its walk, and the rest must carry on correctly.
        if (enums.size() < 4) {
          auto dir = rng() % 2 ? ledForward : ledReverse;
          enums.push_back({l.GetEnumerator(dir), dir, dir == ledForward ? -1 : int64_t(n)});
        } else {
          enums.erase(enums.begin() + int(rng() % enums.size()));
        }
      } else {
        for (auto& e : enums) {
          e.Step(model);
          // A failed ASSERT inside Step returns from Step alone. Without this check the loop would
          // go on with a position that no longer matches the enumerator.
          if (testing::Test::HasFatalFailure()) FAIL() << "bucket lengths " << c.Default << "/" << c.Release;
        }
      }
      ASSERT_EQ(l.Count(), int32_t(model.size()));
      if (step % 11 == 0) {
        ASSERT_EQ(Items(l), model);
        if (!model.empty()) {
          int32_t at = int32_t(rng() % uint32_t(model.size()));
          ASSERT_EQ(l.GetItem(at), model[size_t(at)]);
        }
      }
    }
    ASSERT_EQ(Items(l), model);
    for (int32_t i = 0; i < int32_t(model.size()); i++)
      ASSERT_EQ(l[i], model[size_t(i)]);
  }
}

TEST(SmartList, FullTailSplitsAtTheInsertionPoint) {
  TSmartList l(4, 1);
  for (uintptr_t i = 0; i < 4; i++)
    l.Insert(int32_t(i), P(i));
  ASSERT_EQ(l.BucketCount(), 1);
  l.Insert(4, P(4)); // at the end: a bucket holding only the new item
  ASSERT_EQ(l.BucketCount(), 2);
  EXPECT_EQ(l.Tail()->Items, std::vector<void*>{P(4)});

  TSmartList m(4, 1);
  for (uintptr_t i = 0; i < 4; i++)
    m.Insert(int32_t(i), P(i));
  m.Insert(1, P(9)); // in the middle: the items from the point on move to the new tail
  ASSERT_EQ(m.BucketCount(), 2);
  // The new item stays with the part before the insertion point: 0 1 2 3 with 9 put at 1 becomes 0
  // 9 and 1 2 3.
  EXPECT_EQ(m.Head()->Items, (std::vector<void*>{P(0), P(9)}));
  EXPECT_EQ(m.Tail()->Items, (std::vector<void*>{P(1), P(2), P(3)}));
}

TEST(SmartList, DeletingTheOnlyItemKeepsOneEmptyBucket) {
  TSmartList l(4, 1);
  l.Insert(0, P(1));
  l.Delete(0);
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.BucketCount(), 1);
  EXPECT_EQ(l.Head(), l.Tail());
  l.Insert(0, P(2));
  EXPECT_EQ(l.GetItem(0), P(2));
}

TEST(SmartList, SortAndClear) {
  std::mt19937 rng(3);
  TSmartList l(16, 4);
  std::vector<void*> model;
  for (int i = 0; i < 500; i++) {
    void* p = P(rng() % 100000);
    model.push_back(p);
    l.Insert(l.Count(), p);
  }
  int calls = 0;
  // Sorting 500 items in random order takes far more than 700 comparisons, so the error strikes in
  // the middle of the sort, which must then leave the old order.
  EXPECT_THROW(l.Sort([&](void* a, void* b) {
    if (++calls == 700) throw EConvertError("bad");
    return CompareValues(a, b);
  }),
               EConvertError);
  EXPECT_EQ(Items(l), model);
  l.Sort(CompareValues);
  // Values may repeat here, but equal ones are the same pointer, so an unstable model sort still
  // has one possible result.
  std::sort(model.begin(), model.end(), [](void* a, void* b) { return CompareValues(a, b) < 0; });
  EXPECT_EQ(Items(l), model);

  // The enumerator must survive Clear, and reaching the end is not final: an item inserted later
  // is still delivered.
  auto e = l.GetEnumerator();
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
  EXPECT_FALSE(e->MoveNext());
  l.Insert(0, P(5));
  EXPECT_TRUE(e->MoveNext());
  EXPECT_EQ(e->Current(), P(5));
}

// ---- TPointerSet --------------------------------------------------------------------------------

TEST(PointerSet, InitialSizesAndGrowth) {
  // The expected sizes follow 2 * size + 1 from 89: 179, 359, 719, 1439. A request gets the first
  // of these that is not smaller, so 90 gives 179.
  struct Case {
    int32_t Requested, Size;
  } cases[] = {{0, 89}, {89, 89}, {90, 179}, {100, 179}, {179, 179}, {180, 359}, {1000, 1439}};
  for (const Case& c : cases)
    EXPECT_EQ(TPointerSet(c.Requested).Size(), c.Size) << c.Requested;

  TPointerSet s(0);
  for (uintptr_t i = 0; i < 66; i++)
    ASSERT_TRUE(s.Append(P(i)));
  EXPECT_EQ(s.Size(), 89);
  ASSERT_TRUE(s.Append(P(66))); // 66 >= 89*3 div 4: grows first
  EXPECT_EQ(s.Size(), 179);
  EXPECT_EQ(s.Count(), 67);
  s.Clear();
  EXPECT_EQ(s.Size(), 89);
  EXPECT_EQ(s.Count(), 0);
  s.SetSize(1000);
  // SetSize is held to a number of items that fit under the three-quarter limit, not to a number
  // of slots. For 1000 items that takes at least 1334 slots, as 1334 * 3 div 4 is 1000.
  EXPECT_GE(s.Size() * 3 / 4, 1000);
  int32_t size = s.Size();
  s.SetSize(10); // never shrinks
  EXPECT_EQ(s.Size(), size);
}

TEST(PointerSet, RandomOperationsMatchASet) {
  std::mt19937 rng(5);
  TPointerSet s(0);
  std::set<void*> model;
  for (int step = 0; step < 40000; step++) {
    void* p = P(rng() % 3000);
    switch (rng() % 4) {
    case 0:
    case 1:
      ASSERT_EQ(s.Append(p), model.insert(p).second);
      break;
    case 2:
      ASSERT_EQ(s.Remove(p), model.erase(p) == 1);
      break;
    case 3:
      ASSERT_EQ(s.Contains(p), model.count(p) == 1);
      break;
    }
    ASSERT_EQ(s.Count(), int32_t(model.size()));
    if (step % 5000 == 0) {
      // The counts already agree, so equal sets also show that no index returned an item twice.
      std::set<void*> seen;
      for (int32_t i = 0; i < s.Count(); i++)
        seen.insert(s[i]);
      ASSERT_EQ(seen, model);
    }
  }
  // the load stays between a quarter and three quarters above the initial size
  EXPECT_LE(s.Count(), s.Size() * 3 / 4 + 1);
}

TEST(PointerSet, NeverStoresAPointerTwiceAcrossDeletedSlots) {
  TPointerSet s(0);
  // pointers that share a home slot, so deleted slots lie on the probe path
  std::vector<void*> same;
  for (uintptr_t i = 0; same.size() < 5; i++) {
    void* p = P(i);
    // This has to compute the same home slot as the set does. With a different hash the five
    // pointers would scatter, and the test would pass without a deleted slot in the way.
    uint32_t h = (uint32_t(uintptr_t(p)) >> 3) * 2654435761u % 89u;
    if (h == 17) same.push_back(p);
  }
  for (void* p : same)
    ASSERT_TRUE(s.Append(p));
  ASSERT_TRUE(s.Remove(same[1]));
  ASSERT_TRUE(s.Remove(same[2]));
  EXPECT_FALSE(s.Append(same[4])); // still there, past the deleted slots
  EXPECT_EQ(s.Count(), 3);
  ASSERT_TRUE(s.Append(same[2])); // re-added into a deleted slot
  EXPECT_EQ(s.Count(), 4);
  EXPECT_TRUE(s.Remove(same[2]));
  EXPECT_TRUE(s.Append(same[2]));
  EXPECT_EQ(s.Count(), 4);
  EXPECT_FALSE(s.Append(same[2]));
  // the slot marks themselves are never stored
  EXPECT_FALSE(s.Append(nullptr));
  EXPECT_FALSE(s.Append(reinterpret_cast<void*>(uintptr_t(1))));
  EXPECT_FALSE(s.Contains(nullptr));
  EXPECT_EQ(s.Count(), 4);
}

TEST(PointerSet, ChurnNeverFillsTheTableWithDeletedSlots) {
  // Add and remove ever new pointers: without cleaning up deleted slots every probe would end up
  // walking the whole table and never meeting an empty slot.
  TPointerSet s(0);
  for (uintptr_t i = 0; i < 100000; i++) {
    ASSERT_TRUE(s.Append(P(i)));
    ASSERT_TRUE(s.Remove(P(i)));
  }
  EXPECT_FALSE(s.Contains(P(999999)));
  EXPECT_EQ(s.Count(), 0);
  // One live item at a time gives no reason to grow, however many slots have been marked deleted
  // on the way.
  EXPECT_EQ(s.Size(), 89);
}

TEST(PointerSet, ItemsWalkInSlotOrderAndCheckTheIndex) {
  TPointerSet s(0);
  // Fifty items stay below the limit of 66, so the table keeps its size while it is filled.
  for (uintptr_t i = 0; i < 50; i++)
    s.Append(P(i * 7));
  std::vector<void*> forward;
  for (int32_t i = 0; i < s.Count(); i++)
    forward.push_back(s[i]);
  // random access from the cached position gives the same items
  std::mt19937 rng(1);
  for (int k = 0; k < 200; k++) {
    int32_t i = int32_t(rng() % uint32_t(s.Count()));
    ASSERT_EQ(s.GetItem(i), forward[size_t(i)]) << i;
  }
  for (int32_t i = s.Count() - 1; i >= 0; i--)
    ASSERT_EQ(s[i], forward[size_t(i)]);
  struct Case {
    int32_t Index;
  } bad[] = {{-1}, {50}, {1000}};
  for (const Case& c : bad) {
    try {
      s.GetItem(c.Index);
      FAIL() << "no error for " << c.Index;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message,
                "Invalid index in TPointerSet.GetItem(" + std::to_string(c.Index) + "). Valid range 0..49");
    }
  }
}

TEST(PointerSet, ForEachMayRemoveAndShrinksAfterwards) {
  TPointerSet s(0);
  for (uintptr_t i = 0; i < 1000; i++)
    s.Append(P(i));
  int32_t grown = s.Size();
  int visited = 0;
  // Each item must be visited although the callback removes 980 of them. The multiples of 50 from
  // 0 to 950 stay, which makes 20.
  s.ForEach([&](void* p) {
    visited++;
    if (V(p) % 50 != 0) s.Remove(p);
  });
  EXPECT_EQ(visited, 1000);
  EXPECT_EQ(s.Count(), 20);
  EXPECT_LT(s.Size(), grown);
  for (uintptr_t i = 0; i < 1000; i += 50)
    EXPECT_TRUE(s.Contains(P(i)));
  // a raising callback still unlocks resizing
  EXPECT_THROW(s.ForEach([](void*) { throw EConvertError("stop"); }), EConvertError);
  for (uintptr_t i = 0; i < 1000; i += 50)
    s.Remove(P(i));
  EXPECT_EQ(s.Count(), 0);
  // Getting back to 89 shows that the table can still shrink after the callback threw.
  EXPECT_EQ(s.Size(), 89);
}
