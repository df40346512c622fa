/*
 * Checks how item lists keep their members: the notifications that an insert or delete sends up to
 * the owner, vetoes, caseless unique names, growth, enumeration, and items that become active with
 * their group. Top sits at the head of the chain and records what arrives; Named and Activity are
 * the items put into the lists. An item the list is to own comes from a bare new, while one whose
 * insert must fail stays in a unique_ptr.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/tables/VekData.Items.h"
#include "store/values/VekErrors.h"
#include "store/tables/tests/MessageOf.h"

namespace {

// Records every notification that reaches the top of the chain.
struct Top : TVekItem {
  std::vector<TVekAction> Seen;
  bool VetoInsert = false;
  void Handle(PNotification P) override {
    // Recorded before the veto is thrown, so a refused insert still shows in Seen.
    Seen.push_back(P->Action);
    if (VetoInsert && P->Action == acPrepareInsert) throw EVekError("vetoed");
  }
};

struct Named : TVekName {
  using TVekName::TVekName;
  ~Named() override { NotifyDestroy(); }
};

TEST(VekList, InsertDeleteNotifyAlongTheChain) {
  Top top;
  TVekNameList list(&top, true, false);
  auto* a = new Named(nullptr, "A");
  list.Append(a);
  EXPECT_EQ(a->Owner(), &list);
  list.Delete(0);
  // the item is freed after it left the list, so its own destruction stays with it
  EXPECT_EQ((std::vector<TVekAction>{acPrepareInsert, acConfirmInsert, acPrepareDelete, acConfirmDelete}),
            top.Seen);
}

TEST(VekList, VetoedInsertLeavesListUnchanged) {
  Top top;
  top.VetoInsert = true;
  TVekNameList list(&top, true, false);
  auto item = std::make_unique<Named>(nullptr, "A");
  // The exception comes at the prepare stage, before the list takes the item, so the unique_ptr
  // remains its only owner.
  EXPECT_THROW(list.Append(item.get()), EVekError);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(item->Owner(), nullptr);
}

TEST(VekList, DuplicateNamesAndRenames) {
  TVekNameList list(nullptr, true, false);
  list.Append(new Named(nullptr, "PRICE"));
  auto price = std::make_unique<Named>(nullptr, "Price");
  EXPECT_EQ(MessageOf([&] { list.Append(price.get()); }), "Duplicate item name \"Price\"");
  EXPECT_EQ(list.Count(), 1);
  auto* other = new Named(nullptr, "Other");
  list.Append(other);
  // Clashes with PRICE, as names compare without case; the refused rename must leave the old name
  // in place.
  EXPECT_THROW(other->SetName("price"), EVekError);
  EXPECT_EQ(other->Name(), "Other");
  auto* first = static_cast<Named*>(list[0]);
  first->SetName("Price"); // same name in another case
  EXPECT_EQ(first->Name(), "Price");
  EXPECT_EQ(list.FindByName("PRICE"), first);
  EXPECT_EQ(MessageOf([&] { list.ItemByName("Missing"); }), "Item named \"Missing\" not found");
}

TEST(VekList, GenerateNameAndSort) {
  TVekNameList list(nullptr, true, false);
  for (const char* n : {"View", "View_0", "beta", "Alpha"})
    list.Append(new Named(nullptr, n));
  EXPECT_EQ(list.GenerateName("View"), "View_1");
  EXPECT_EQ(list.GenerateName("Fresh"), "Fresh");
  list.Sort();
  EXPECT_EQ(static_cast<Named*>(list[0])->Name(), "Alpha");
  // Shows that sorting ignores case: by byte values "View" would come before "beta".
  EXPECT_EQ(static_cast<Named*>(list[1])->Name(), "beta");
}

TEST(VekList, GrowthAndMaximumCapacity) {
  // The list does not own its items, so one stack object can be appended 101 times.
  TVekList list(nullptr, false, false);
  std::vector<int32_t> limits;
  TVekItem dummy;
  for (int i = 0; i < 101; ++i) {
    list.Append(&dummy);
    if (limits.empty() || limits.back() != list.Limit()) limits.push_back(list.Limit());
  }
  // Steps of 16 up to 80, then a quarter more: 80 + 20 = 100, and the 101st item forces 100 + 25 =
  // 125.
  EXPECT_EQ(limits, (std::vector<int32_t>{16, 32, 48, 64, 80, 100, 125}));

  TVekList small(nullptr, true, false);
  small.SetMaximumCapacity(3);
  for (int i = 0; i < 3; ++i)
    small.Append(new Named(nullptr, "x"));
  auto fourth = std::make_unique<Named>(nullptr, "y");
  EXPECT_EQ(MessageOf([&] { small.Append(fourth.get()); }), "List size limit exceeded");
  EXPECT_EQ(MessageOf([&] { small.SetMaximumCapacity(2); }), "Current capacity exceeds Maximum");
  // Zero is refused while three items are held, yet accepted below once Clear has emptied the
  // list.
  EXPECT_THROW(small.SetMaximumCapacity(0), EVekError);
  small.Clear();
  small.SetMaximumCapacity(0);
  EXPECT_EQ(small.MaximumCapacity(), 0);
}

TEST(VekList, FreedItemLeavesItsList) {
  TVekNameList list(nullptr, true, false);
  auto* a = new Named(nullptr, "A");
  list.Append(a);
  list.Append(new Named(nullptr, "B"));
  // The destructor's NotifyDestroy makes the list drop its pointer; otherwise the owning list
  // would be left with a dangling one.
  delete a;
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(static_cast<Named*>(list[0])->Name(), "B");
}

TEST(VekList, Enumerators) {
  TVekList list(nullptr, false, false);
  TVekItem a, b, c;
  for (TVekItem* i : {&a, &b, &c})
    list.Append(i);
  std::vector<void*> fwd, rev;
  for (auto e = list.GetEnumerator(ledForward); e->MoveNext();)
    fwd.push_back(e->Current());
  for (auto e = list.GetEnumerator(ledReverse); e->MoveNext();)
    rev.push_back(e->Current());
  EXPECT_EQ(fwd, (std::vector<void*>{&a, &b, &c}));
  EXPECT_EQ(rev, (std::vector<void*>{&c, &b, &a}));
}

struct Activity : TVekActiveItem {
  using TVekActiveItem::TVekActiveItem;
  ~Activity() override {
    // Must run here: once this destructor has finished, a virtual call no longer reaches the
    // Dismiss override.
    Deactivate();
    NotifyDestroy();
  }
  int Prepared = 0, Dismissed = 0;
  bool Fail = false;
  void Prepare() override {
    if (Fail) throw EVekError("cannot prepare");
    ++Prepared;
  }
  void Dismiss() override { ++Dismissed; }
};

TEST(VekActive, ItemsFollowTheirGroup) {
  Top top;
  TVekActiveList group(&top, nullptr);
  group.SetActive(false);
  auto* item = new Activity(nullptr, "V");
  // Being active is only the item's own setting; it becomes actual when its group is active too.
  item->SetActive(true);
  group.Append(item);
  EXPECT_FALSE(item->Actual());
  top.Seen.clear();
  group.SetActive(true);
  EXPECT_TRUE(item->Actual());
  EXPECT_EQ(item->Prepared, 1);
  EXPECT_EQ(top.Seen, std::vector<TVekAction>{acStatusChanged});
  // Refresh is a Dismiss followed by a Prepare, so each counter goes up by one.
  item->Refresh();
  EXPECT_EQ(item->Prepared, 2);
  EXPECT_EQ(item->Dismissed, 1);
  group.SetActive(false);
  EXPECT_FALSE(item->Actual());
  EXPECT_EQ(item->Dismissed, 2);

  item->Fail = true;
  // The item's failure passes out through the group's SetActive, and the item stays not actual.
  EXPECT_THROW(group.SetActive(true), EVekError);
  EXPECT_FALSE(item->Actual());
}

} // namespace
