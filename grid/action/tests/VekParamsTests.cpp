// Parameters: change signalling, the value list, the alias and stream rules, Enabled of the set,
// matching by relation and the comparison of two sets.
#include <cmath>
#include <tuple>

#include <gtest/gtest.h>

#include "grid/action/VekParams.h"
#include "platform/rtl/DateTime.h"

namespace {

// Exercises single parameters and sets of them. The fixture counts two signals: OnUpdate of the
// set, and OnChange of a parameter passed through Watched. The tests usually reset the counters
// after the setup, make one edit and check that it signals once, or not at all when nothing
// changed. The matching and comparison tests need no counters and use parameters of their own.
struct ParamsFixture : ::testing::Test {
  TVekParams params;
  int updates = 0, changes = 0;
  void SetUp() override {
    params.OnUpdate = [this](TCollection*, TCollectionItem*) { ++updates; };
  }
  // Returns the parameter it was given, so a call can wrap Add. Changes made by Add itself come
  // before the handler is attached and are not counted.
  TVekParam* Watched(TVekParam* p) {
    p->OnChange = [this](TVekParam*) { ++changes; };
    return p;
  }
};

TEST(VekParamsModel, RelationTextsAndOptionBits) {
  const char* texts[] = {"=",        "<>",         ">",       ">=",       "<",             "<=",
                         "contains", "not contain", "is null", "not null", "equal or null", "between"};
  for (int i = 0; i < 12; ++i) EXPECT_STREQ(RelationNames[i], texts[i]) << i;
  // A new parameter has bit 0 set, which is the storable option checked below.
  EXPECT_EQ(TVekParamOptions().Bits, 1);
  // Naming options replaces the default instead of adding to it: 64 + 256 = 320, without bit 0.
  EXPECT_EQ(TVekParamOptions({poNoCompare, poAuxiliary}).Bits, (1 << 6) | (1 << 8));
  static_assert(sizeof(TVekParamOptions) == 2 && sizeof(TVekRelation) == 1);
  TVekParam p;
  EXPECT_TRUE(p.Enabled());
  EXPECT_TRUE(p.Visible());
  EXPECT_EQ(p.Relation(), prEQ);
  EXPECT_TRUE(p.Options().Contains(poStorable));
  EXPECT_EQ(p.DisplayName(), "TVekParam");
}

TEST_F(ParamsFixture, PutOnSwitchedOffParameterSignalsOnce) {
  TVekParam* p = Watched(params.Add("Board", "TQBR"));
  p->SetEnabled(false);
  changes = updates = 0;
  // Put finds the parameter in spite of the case, switches it on again and sets the value. The
  // value is the same, so the one signal comes from the switch.
  EXPECT_EQ(params.Put("BOARD", "TQBR"), p);
  EXPECT_TRUE(p->Enabled());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(updates, 1);
  changes = 0;
  params.Put("Board", "SMAL");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(params.Get("board").AsString(), "SMAL");
  params.Put("Board", "SMAL");
  EXPECT_EQ(changes, 1) << "an equal value changes nothing";
}

TEST_F(ParamsFixture, NeedAddsNullParameterThatIsValid) {
  // An absent name is added with a null value. Null counts as a valid value, while a parameter
  // never given one is not valid.
  TVekParam* p = params.Need("SecId");
  ASSERT_EQ(params.Count(), 1);
  EXPECT_TRUE(p->Value().IsNull());
  EXPECT_TRUE(p->Valid());
  EXPECT_TRUE(params.Get("missing").IsNull());
  p->SetEnabled(false);
  // On an existing name Need adds nothing, but it does switch the parameter on.
  EXPECT_EQ(params.Need("secid"), p);
  EXPECT_TRUE(p->Enabled());
  EXPECT_FALSE(TVekParam().Valid()) << "unassigned is not a value";
}

TEST_F(ParamsFixture, ArrayValueBecomesList) {
  TVekParam* p = Watched(params.Add("Id", 7));
  p->SetAddon(9);
  changes = 0;
  // An array moves into the list and empties both the single value and the addon, so a parameter
  // holds one form or the other. All of this is one change.
  p->SetValue(VarArrayOf({1, 2, 3}));
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(p->Items().Count(), 3);
  EXPECT_EQ(p->Items().Items(2)->Value().AsInteger(), 3);
  EXPECT_TRUE(p->Value().IsEmpty());
  EXPECT_TRUE(p->Addon().IsEmpty());
  EXPECT_TRUE(p->StoresItems());
  EXPECT_FALSE(p->StoresValue());
  EXPECT_TRUE(p->Match(2));
  // In a list, equality means that some entry equals the cell, so null fails. Under prNE no entry
  // may equal it, so null passes; prEE accepts null by itself.
  EXPECT_FALSE(p->Match(Null()));
  EXPECT_FALSE(p->Match(4));
  p->SetRelation(prNE);
  EXPECT_TRUE(p->Match(Null()));
  EXPECT_FALSE(p->Match(1));
  p->SetRelation(prEE);
  EXPECT_TRUE(p->Match(Null()));

  // The same scalar again: the list goes, one change.
  p->SetRelation(prEQ);
  changes = 0;
  // Replacing the three entries is the first change. The unassigned value that follows drops the
  // list and is the second.
  p->SetValue(VarArrayOf({5}));
  p->SetValue(Unassigned());
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(p->Items().Count(), 0);
  p->SetValue(Unassigned());
  EXPECT_EQ(changes, 2) << "no list and an equal value: nothing";
}

TEST_F(ParamsFixture, ListEntryChangeResignalsParameter) {
  TVekParam* p = Watched(params.Add("Id", VarArrayOf({1, 2})));
  changes = 0;
  // Entries pass their changes up to the parameter, so its handler fires without the parameter
  // being touched directly.
  p->Items().Items(0)->SetValue(10);
  EXPECT_EQ(changes, 1);
  p->Items().Items(0)->SetValue(10);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(p->Items().Items(0)->DisplayName(), "10");
  // An entry that has no value yet shows its class name.
  EXPECT_EQ(p->Items().Add()->DisplayName(), "TVekValue");
}

TEST_F(ParamsFixture, DateTimeLosesMilliseconds) {
  const TDateTime day = EncodeDate(2026, 3, 14);
  // The 750 milliseconds are cut off when the value is stored; the day and the whole seconds stay.
  TVekParam* p = Watched(params.Add("Time", Variant::FromDate(day + EncodeTime(10, 15, 30, 750))));
  int h, m, s, ms;
  DecodeTime(p->Value().AsDate(), h, m, s, ms);
  EXPECT_EQ(std::tuple(h, m, s, ms), std::tuple(10, 15, 30, 0));
  EXPECT_DOUBLE_EQ(std::trunc(p->Value().AsDate()), day);
  changes = 0;
  // The same moment without milliseconds equals what is stored, so it must not count as a change.
  p->SetValue(Variant::FromDate(day + EncodeTime(10, 15, 30, 0)));
  EXPECT_EQ(changes, 0);
}

TEST(VekParamsModel, AliasRules) {
  TVekParam p;
  p.SetName("Board");
  EXPECT_EQ(p.Alias(), "Board");
  // An alias equal to the name is treated as no alias, so there is nothing to store.
  p.SetAlias("Board");
  EXPECT_EQ(p.Alias(), "Board");
  EXPECT_FALSE(p.StoresAlias());
  p.SetAlias("Market");
  EXPECT_TRUE(p.StoresAlias());
  p.SetName("Market");
  EXPECT_FALSE(p.StoresAlias()) << "an alias equal to the new name goes";
  EXPECT_EQ(p.Alias(), "Market");
  EXPECT_FALSE(p.StoresAddon());
  p.SetRelation(prBW);
  // The between relation makes the addon part of the stored data, even though none has been set.
  EXPECT_TRUE(p.StoresAddon());
}

TEST_F(ParamsFixture, FreezeSignalsOnceAtLastUnlock) {
  TVekParam* p = Watched(params.Add("X", 1));
  changes = 0;
  p->Freeze();
  // Freezing nests, so two unlocks are needed. The value and the relation change in between, and
  // the last unlock reports both as one change.
  p->Freeze();
  p->SetValue(2);
  p->SetRelation(prGT);
  p->Unlock();
  EXPECT_EQ(changes, 0);
  p->Unlock();
  EXPECT_EQ(changes, 1);
  p->Clear();
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(p->Value().IsEmpty());
}

TEST_F(ParamsFixture, EnabledFollowsParameters) {
  EXPECT_FALSE(params.Enabled());
  TVekParam* a = params.Add("A", 1);
  EXPECT_TRUE(params.Enabled());
  TVekParam* b = params.Add("B", 2);
  // The set counts as enabled while at least one parameter is.
  a->SetEnabled(false);
  EXPECT_TRUE(params.Enabled());
  b->SetEnabled(false);
  EXPECT_FALSE(params.Enabled());
  params.SetEnabled(true);
  EXPECT_FALSE(params.Enabled()) << "a stored value against the parameters does not last";
  params.BeginUpdate();
  EXPECT_TRUE(params.Locked());
  // While the set is locked its own state is not brought up to date; EndUpdate does that.
  b->SetEnabled(true);
  EXPECT_FALSE(params.Enabled());
  params.EndUpdate();
  EXPECT_TRUE(params.Enabled());
  params.Clear();
  EXPECT_FALSE(params.Enabled());
  EXPECT_EQ(params.Count(), 0);
}

TEST_F(ParamsFixture, FindDeleteAndHandlers) {
  params.Add("Alpha", 1);
  params.Add("Beta", 2);
  EXPECT_EQ(params.IndexOf("BETA"), 1);
  EXPECT_EQ(params.IndexOf("Gamma"), -1);
  int told = 0;
  // The handler is registered under a key, here the fixture's address, and removed with the same
  // key below.
  params.AppendHandler(this, [&](TCollection*, TCollectionItem*) { ++told; });
  params.Delete("alpha");
  EXPECT_EQ(params.Count(), 1);
  EXPECT_EQ(told, 1);
  // Deleting an unknown name is allowed and tells no handler.
  params.Delete("nothing");
  EXPECT_EQ(told, 1);
  params.RemoveHandler(this);
}

// One row of the table below: the first three fields set up the parameter, and the cell is the
// value matched against it. The addon is the upper bound for between.
struct MatchCase {
  TVekRelation Relation;
  Variant Value, Addon, Cell;
  bool Expected;
};

TEST(VekParamsMatch, ByRelation) {
  // Equality compares the number 5 with the text "5" as equal but keeps case in texts, while
  // contains ignores case, Cyrillic included. Between includes both bounds: with 1 and 3, the
  // cells 1 and 3 match, 0 and 4 do not. A null or unassigned upper bound matches nothing.
  const MatchCase cases[] = {
      {prEQ, 5, {}, 5, true},
      {prEQ, 5, {}, "5", true},
      {prEQ, "5", {}, "abc", false},
      {prEQ, "abc", {}, "ABC", false},
      {prEQ, Null(), {}, Null(), true},
      {prEQ, Null(), {}, 1, false},
      {prNE, 5, {}, 6, true},
      {prNE, 5, {}, Null(), true},
      {prGT, 5, {}, 6, true},
      {prGT, 5, {}, 5, false},
      {prGE, 5, {}, 5, true},
      {prLT, 5, {}, 4.5, true},
      {prLE, 5, {}, 5, true},
      {prLE, 5, {}, Null(), false},
      {prGT, Null(), {}, 1, false},
      {prCS, "abc", {}, "xABCy", true},
      {prCS, "сбер", {}, "ПАО СБЕРБАНК", true},
      {prCS, "abc", {}, "xaby", false},
      {prCS, "abc", {}, Null(), false},
      {prNS, "abc", {}, "xaby", true},
      {prNS, "abc", {}, "xabcy", false},
      {prEN, 1, {}, Null(), true},
      {prEN, 1, {}, 1, false},
      {prNN, 1, {}, 1, true},
      {prEE, 3, {}, Null(), true},
      {prEE, 3, {}, 3, true},
      {prEE, 3, {}, 4, false},
      {prBW, 1, 3, 1, true},
      {prBW, 1, 3, 3, true},
      {prBW, 1, 3, 4, false},
      {prBW, 1, 3, 0, false},
      {prBW, 1, Null(), 2, false},
      {prBW, 1, {}, 2, false},
  };
  for (const auto& c : cases) {
    // A new parameter for each row keeps anything from carrying over between rows.
    TVekParam p;
    p.SetRelation(c.Relation);
    p.SetValue(c.Value);
    p.SetAddon(c.Addon);
    EXPECT_EQ(p.Match(c.Cell), c.Expected)
        << RelationNames[c.Relation] << " " << VarToStr(c.Value) << " cell " << VarToStr(c.Cell);
  }
}

TEST(VekParamsMatch, ListSearchIsCyclic) {
  TVekParam p;
  p.SetValue(VarArrayOf({"A", "B", "C"}));
  // The answer must not depend on earlier searches: the same entry is found twice, then an earlier
  // one, and a miss must not spoil the next hit.
  EXPECT_TRUE(p.Match("C"));
  EXPECT_TRUE(p.Match("C")) << "from the first entry again after the last";
  EXPECT_TRUE(p.Match("B"));
  EXPECT_TRUE(p.Match("B")) << "wraps round to the hit";
  EXPECT_FALSE(p.Match("D"));
  // A start beyond a shortened list counts as 0.
  EXPECT_TRUE(p.Match("B"));
  // The last hit was at index 1, which the shortened list no longer has.
  p.SetValue(VarArrayOf({"A"}));
  EXPECT_TRUE(p.Match("A"));
  EXPECT_FALSE(p.Match("B"));
}

TEST(VekParamsMatch, ListWithOtherRelationRaises) {
  TVekParam p;
  p.SetValue(VarArrayOf({1, 2}));
  for (TVekRelation r : {prGT, prCS, prBW, prEN}) {
    // Changing the relation keeps the list, so one parameter serves for all four relations.
    p.SetRelation(r);
    try {
      p.Match(1);
      // Reached only when Match returned instead of raising.
      ADD_FAILURE() << RelationNames[r];
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, std::string("List matching not implemented for \"") + RelationNames[r] + "\"");
    }
  }
}

TEST_F(ParamsFixture, EqualInCompareModes) {
  TVekParams other;
  params.Add("Board", "TQBR");
  params.Add("Hidden", 1)->SetVisible(false);
  params.Add("Free", 2)->SetOptions({poNoCompare});
  other.Add("BOARD", "TQBR");
  other.Add("Free", 3)->SetOptions({poNoCompare});
  // The hidden parameter and the ones marked poNoCompare are skipped, although the latter hold 2
  // and 3. That leaves Board on each side, with its name compared regardless of case.
  EXPECT_TRUE(params.Equal(&other, cmComparable));
  EXPECT_FALSE(params.Equal(&other, cmVisible));
  EXPECT_FALSE(params.Equal(&other, cmAll));
  EXPECT_FALSE(params.Equal(nullptr, cmAll));
  other.Add("Extra", 1);
  EXPECT_FALSE(params.Equal(&other, cmComparable)) << "counts differ";
  other.Delete("Extra");
  other.Put("Board", "SMAL");
  EXPECT_FALSE(params.Equal(&other, cmComparable));

  TVekParam a, b;
  a.SetName("X");
  b.SetName("x");
  a.SetRelation(prEN);
  b.SetRelation(prEN);
  a.SetValue(1);
  // One side has the value 1 and the other none, but this relation does not use a value.
  EXPECT_TRUE(a.Equal(b)) << "is null ignores values";
  a.SetRelation(prBW);
  b.SetRelation(prBW);
  b.SetValue(1);
  a.SetAddon(5);
  // Both values are 1 by now, so the difference is the addon: 5 against none.
  EXPECT_FALSE(a.Equal(b));
  b.SetAddon(5);
  EXPECT_TRUE(a.Equal(b));
}

TEST_F(ParamsFixture, AssignCopiesWithOneChange) {
  TVekParam* src = params.Add("Board", VarArrayOf({"A", "B"}));
  src->SetAlias("Market");
  src->SetRelation(prNE);
  src->SetVisible(false);
  // Set so that the null found in the target below proves the pointer is not copied.
  src->Data = this;
  TVekParams copy;
  TVekParam* target = copy.Add();
  int copied = 0;
  target->OnChange = [&](TVekParam*) { ++copied; };
  // Name, alias, relation, visibility and list are all copied, yet the target signals once.
  src->AssignTo(*target);
  EXPECT_EQ(copied, 1);
  EXPECT_EQ(target->Name(), "Board");
  EXPECT_EQ(target->Alias(), "Market");
  EXPECT_EQ(target->Relation(), prNE);
  EXPECT_EQ(target->Items().Count(), 2);
  EXPECT_FALSE(target->Visible());
  EXPECT_EQ(target->Data, nullptr);
  EXPECT_TRUE(target->Equal(*src));

  int told = 0;
  copy.OnUpdate = [&](TCollection*, TCollectionItem*) { ++told; };
  // Assigning a whole set replaces the former content and also signals once.
  copy.Assign(params);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(copy.Count(), 1);
  EXPECT_TRUE(copy.Enabled());
  EXPECT_TRUE(copy.Equal(&params, cmAll));
}

} // namespace
