/*
 * Checks two trees, one addressed by position and one ordered by a comparison callback. Small
 * fixed cases pin exact results and error texts, while long runs with fixed seeds repeat each
 * operation on a standard container and compare the two after every step. The anonymous helpers
 * turn small integers into pointer values and back, flatten a tree through its Handle walk, and
 * verify node links, counts and balance directly on the nodes.
 */
#include "store/containers/BinaryTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "platform/rtl/Exception.h"

namespace {

// The result is a number dressed as a pointer and is never dereferenced here. Adding one keeps
// P(0) at 16 rather than null, and V reverses it: 16 / 16 - 1 = 0.
void* P(uintptr_t i) {
  return reinterpret_cast<void*>((i + 1) * 16);
}
uintptr_t V(void* p) {
  return reinterpret_cast<uintptr_t>(p) / 16 - 1;
}

// Orders by the decoded integers. Explicit comparisons are used because subtracting unsigned
// values would wrap when x is below y.
int32_t CompareValues(void* a, void* b) {
  uintptr_t x = V(a), y = V(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

std::vector<void*> Sequence(TCartesianTree& t) {
  std::vector<void*> v;
  t.Handle([&](void* node) { v.push_back(static_cast<TCartesianNode*>(node)->Value); });
  return v;
}

// Checks order of counts, parents and heap order of weights; returns the subtree size.
int32_t CheckTreap(const TCartesianNode* n, const TCartesianNode* parent) {
  if (!n) return 0;
  EXPECT_EQ(n->Parent, parent);
  if (n->Left) {
    // Equal weights pass, so a parent only has to be no lighter than its child.
    EXPECT_GE(n->Weight, n->Left->Weight);
  }
  if (n->Right) {
    EXPECT_GE(n->Weight, n->Right->Weight);
  }
  // Sizes are recounted from the links instead of read from Count, so a stale Count in a
  // descendant cannot hide one in its ancestor.
  int32_t count = CheckTreap(n->Left, n) + CheckTreap(n->Right, n) + 1;
  EXPECT_EQ(n->Count, count);
  return count;
}

// Black height of a red-black subtree; -1 when a rule is broken.
int BlackHeight(TRedBlackTree& t, TRedBlackNode* n) {
  // Nil is a real node, which is why the Color of a missing child can be read below without a null
  // check.
  if (n == t.Nil()) return 1;
  if (n->Color == ncRed && (n->Left->Color == ncRed || n->Right->Color == ncRed)) return -1;
  int l = BlackHeight(t, n->Left), r = BlackHeight(t, n->Right);
  // Both sides must agree. A -1 from either side is passed up unchanged, so one bad subtree fails
  // the whole tree.
  if (l < 0 || r < 0 || l != r) return -1;
  // With two Nil children, a black node gives 1 + 1 = 2 and a red one stays at 1.
  return l + (n->Color == ncBlack ? 1 : 0);
}

std::vector<void*> InOrder(TRedBlackTree& t) {
  std::vector<void*> v;
  t.Handle([&](void* node) { v.push_back(static_cast<TRedBlackNode*>(node)->Value); });
  return v;
}

} // namespace

// Inserting at an occupied index shifts the later items right: A, then B A, then B C A. The node
// pointers a and c stay usable as handles, and IndexOf finds their current positions.
TEST(CartesianTree, SmallSequence) {
  TCartesianTree t;
  TCartesianNode* a = t.Insert(0, P(0));
  t.Insert(0, P(1));
  TCartesianNode* c = t.Insert(1, P(2));
  EXPECT_EQ(Sequence(t), (std::vector<void*>{P(1), P(2), P(0)})); // B, C, A
  EXPECT_EQ(t.IndexOf(a), 2);
  EXPECT_EQ(t.IndexOf(c), 1);
  EXPECT_EQ(t.IndexOf(nullptr), -1);
  EXPECT_EQ(TCartesianTree::CountOf(nullptr), 0);
  EXPECT_EQ(TCartesianTree::CountOf(t.Root()), 3);
  EXPECT_EQ(t.Delete(1), P(2));
  EXPECT_EQ(Sequence(t), (std::vector<void*>{P(1), P(0)}));
  EXPECT_EQ(t.Insert(2, P(3))->Value, P(3)); // Insert(Count) appends
  EXPECT_EQ(t.ValueOf(2), P(3));
}

// With two items, Insert accepts 0 to 2 while ByIndex and Delete accept 0 to 1. The message
// carries the rejected index, and the final count shows that no failed call altered the tree.
TEST(CartesianTree, IndexErrors) {
  TCartesianTree t;
  t.Insert(0, P(0));
  t.Insert(1, P(1));
  struct Case {
    const char* What;
    std::function<void()> Call;
    const char* Message;
  } cases[] = {
      {"Insert(Count+1)", [&] { t.Insert(3, P(9)); }, "List index out of bounds (3)"},
      {"Insert(-1)", [&] { t.Insert(-1, P(9)); }, "List index out of bounds (-1)"},
      {"ByIndex(Count)", [&] { t.ByIndex(2); }, "List index out of bounds (2)"},
      {"Delete(Count)", [&] { t.Delete(2); }, "List index out of bounds (2)"},
      {"Delete(-1)", [&] { t.Delete(-1); }, "List index out of bounds (-1)"},
  };
  for (const Case& c : cases) {
    try {
      c.Call();
      // A non-fatal failure, so the remaining cases still run.
      ADD_FAILURE() << c.What << " did not raise";
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message, c.Message) << c.What;
    }
  }
  EXPECT_EQ(t.Count(), 2);
}

TEST(CartesianTree, RandomOperationsMatchAVector) {
  std::mt19937 rng(11);
  TCartesianTree t;
  std::vector<void*> model;
  std::vector<TCartesianNode*> nodes; // node of each position, kept beside the model
  // Grows with each insert, so no two items share a value and a match identifies exactly one item.
  uintptr_t next = 0;
  for (int step = 0; step < 20000; step++) {
    int32_t n = int32_t(model.size());
    uint32_t op = rng() % 10;
    // An empty tree has to take this branch, since the others compute rng() % n and would divide
    // by zero.
    if (op < 4 || n == 0) {
      // n + 1 lets the position equal the count, which covers appending.
      int32_t at = int32_t(rng() % uint32_t(n + 1));
      TCartesianNode* node = t.Insert(at, P(next));
      model.insert(model.begin() + at, P(next++));
      nodes.insert(nodes.begin() + at, node);
    } else if (op < 7) {
      int32_t at = int32_t(rng() % uint32_t(n));
      ASSERT_EQ(t.Delete(at), model[size_t(at)]);
      model.erase(model.begin() + at);
      nodes.erase(nodes.begin() + at);
    } else if (op < 9) {
      int32_t at = int32_t(rng() % uint32_t(n));
      // Compares node addresses, not values: a node must keep its identity while others are
      // inserted and deleted around it.
      ASSERT_EQ(t.ByIndex(at), nodes[size_t(at)]);
      ASSERT_EQ(t.ByIndex(at), nodes[size_t(at)]); // cached
      ASSERT_EQ(t.IndexOf(nodes[size_t(at)]), at);
      ASSERT_EQ(t.IndexOf(nodes[size_t(at)]), at); // cached
    } else {
      int32_t at = int32_t(rng() % uint32_t(n));
      ASSERT_EQ(t.ValueOf(at), model[size_t(at)]);
    }
    ASSERT_EQ(t.Count(), int32_t(model.size()));
    // The full walk costs time proportional to the tree size, so it runs on one step in a
    // thousand.
    if (step % 1000 == 0) {
      ASSERT_EQ(Sequence(t), model);
      EXPECT_EQ(CheckTreap(t.Root(), nullptr), t.Count());
    }
  }
}

TEST(CartesianTree, OwnedItemsAreFreed) {
  // Declared outside the inner block so that it outlives the tree, whose destructor still calls
  // the callback. A multiset would also expose an item freed twice.
  std::multiset<void*> freed;
  {
    TCartesianTree t(true, [&](void* item) { freed.insert(item); });
    for (uintptr_t i = 0; i < 10; i++)
      t.Insert(int32_t(i), P(i));
    t.Delete(3);
    EXPECT_EQ(freed, std::multiset<void*>{P(3)});
    t.Clear();
    // One item from Delete plus the nine that were left.
    EXPECT_EQ(freed.size(), 10u);
    t.Insert(0, P(20));
  }
  EXPECT_EQ(freed.size(), 11u); // the destructor clears
  EXPECT_EQ(freed.count(P(20)), 1u);
}

// Inserts the same value twice under each policy: dupError throws and keeps one, dupIgnore
// silently keeps one, dupAccept stores both.
TEST(RedBlackTree, DuplicatesPolicy) {
  struct Case {
    TDuplicates Policy;
    bool Raises;
    int32_t Count;
  } cases[] = {{dupError, true, 1}, {dupIgnore, false, 1}, {dupAccept, false, 2}};
  for (const Case& c : cases) {
    TRedBlackTree t;
    t.SetOnCompare(CompareValues);
    t.SetDuplicates(c.Policy);
    t.Insert(P(5));
    if (c.Raises)
      EXPECT_THROW(t.Insert(P(5)), EListError);
    else
      t.Insert(P(5));
    EXPECT_EQ(t.Count(), c.Count) << int(c.Policy);
  }
}

TEST(RedBlackTree, SwitchingBalanceOn) {
  TRedBlackTree t;
  t.SetBalanced(false);
  t.SetBalanced(true); // empty: allowed
  t.SetBalanced(false);
  t.SetOnCompare(CompareValues);
  t.Insert(P(1));
  try {
    t.SetBalanced(true);
    FAIL() << "no error";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message, "Invalid operation on a non-empty tree");
  }
  // The rejected switch must leave the old setting in place.
  EXPECT_FALSE(t.Balanced());
  t.SetBalanced(false); // other switches are free
}

TEST(RedBlackTree, RandomOperationsKeepOrderAndBalance) {
  for (bool balanced : {true, false}) {
    std::mt19937 rng(balanced ? 1 : 2);
    TRedBlackTree t;
    t.SetBalanced(balanced);
    t.SetOnCompare(CompareValues);
    t.SetDuplicates(dupAccept);
    std::multiset<uintptr_t> model;
    for (int step = 0; step < 20000; step++) {
      // Only 2000 distinct values over 20000 steps, so duplicates and removals of absent values
      // both occur often.
      uintptr_t v = rng() % 2000;
      if (rng() % 3 != 0) {
        t.Insert(P(v));
        model.insert(v);
      } else {
        bool present = model.count(v) > 0;
        EXPECT_EQ(t.Search(P(v)) != nullptr, present);
        t.Remove(P(v));
        // Erases through an iterator to drop a single copy, matching Remove; erase(v) would drop
        // all equal values.
        if (present) model.erase(model.find(v));
      }
      ASSERT_EQ(t.Count(), int32_t(model.size()));
      if (step % 1000 == 0) {
        std::vector<void*> want;
        for (uintptr_t m : model)
          want.push_back(P(m));
        ASSERT_EQ(InOrder(t), want);
        if (balanced) {
          // An empty tree passes too, because Nil yields 1. The unbalanced run skips this check
          // and is held only to order and count.
          ASSERT_GT(BlackHeight(t, t.Root()), 0);
        }
      }
    }
    t.Clear();
    EXPECT_EQ(t.Count(), 0);
    EXPECT_EQ(t.Search(P(1)), nullptr);
  }
}

TEST(RedBlackTree, OwnedItemsAreFreedOnDeleteAndClear) {
  // Declared before the tree, so it is destroyed after it and the callback stays valid to the end.
  std::multiset<uintptr_t> freed;
  TRedBlackTree t(true, [&](void* item) { freed.insert(V(item)); });
  t.SetOnCompare(CompareValues);
  for (uintptr_t v : {5, 3, 8, 1, 4, 7, 9})
    t.Insert(P(v));
  t.Remove(P(5)); // a node with two children: its successor's item moves into it
  // The item freed must be 5 and not 7, the successor that takes its place.
  EXPECT_EQ(freed, std::multiset<uintptr_t>{5});
  EXPECT_EQ(InOrder(t), (std::vector<void*>{P(1), P(3), P(4), P(7), P(8), P(9)}));
  t.Clear();
  EXPECT_EQ(freed.size(), 7u);
}
