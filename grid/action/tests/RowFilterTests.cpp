// Compiled row filters over a table of several cell kinds: relations, value lists, null cells,
// alternatives, failing compilation and the table's end.
#include <gtest/gtest.h>

#include <set>

#include "grid/action/VekFilter.h"
#include "platform/rtl/DateTime.h"
#include "store/tables/VekArray.h"
#include "store/tables/VekData.Records.h"
#include "store/values/FixedVariant.h"
#include "store/values/VekErrors.h"

namespace {

// The rows (by position) of table that match.
template <class TFilter> std::set<int> MatchingRows(const TFilter& f, TVekTable* table) {
  // Rows are named by position, counted from 0 in insertion order, so every expected set below
  // depends on the order of the Insert calls.
  std::set<int> r;
  for (int i = 0; i < table->Records()->Count(); ++i)
    if (f.Match(table->Records()->Items(i))) r.insert(i);
  return r;
}

// gtest builds a new fixture for each test, so a test may destroy or change the table without
// touching the others. Positions 0, 1 and 3 hold data and position 2 is null in every column,
// which shows how each relation treats an empty cell.
struct RowFilterFixture : ::testing::Test {
  std::unique_ptr<TVekTable> table = std::make_unique<TVekTable>("Quotes");
  void SetUp() override {
    auto* c = table->Columns();
    c->Add("I32", dtInt32);
    c->Add("U32", dtUInt32);
    c->Add("Name", dtAnsiString)->SetLength(20);
    c->Add("Wide", dtWideString)->SetLength(20);
    c->Add("Ch", dtChar)->SetLength(1);
    c->Add("Stamp", dtDateTime);
    c->Add("Day", dtDate);
    // With caZeroEmpty a stored 0 counts as empty. Row 0 holds 0 and row 2 holds null, so prEN
    // expects {0, 2} here, while the zero in row 3 of the plain U32 column stays a value.
    c->Add("Zero", dtInt32)->SetAttributes(TVekAttributes{caAllowNull, caZeroEmpty});
    c->Add("Price", dtDouble);
    const TDateTime day = EncodeDate(2026, 3, 14);
    // The stamp carries 750 ms, yet the prEQ case asks for 10:15:30.000 and expects this row:
    // equality on date-times works to the second.
    table->Insert({1, 10u, "Сбербанк", "Сбербанк", "A", Variant::FromDate(day + EncodeTime(10, 15, 30, 750)),
                   Variant::FromDate(day), 0, 1.5});
    // 4294967295 is the largest unsigned 32-bit value and would read as -1 if compared as signed.
    // The case "U32 > 10" expects this row, so it guards the unsigned comparison.
    table->Insert({-5, 4294967295u, "Gazprom", "Газпром", "B", Variant::FromDate(day + EncodeTime(12, 0, 0, 0)),
                   Variant::FromDate(day + 1), 7, 2.5});
    table->Insert({Null(), Null(), Null(), Null(), Null(), Null(), Null(), Null(), Null()});
    // 2147483647 is the upper limit of I32; one more must fail to convert, as the failing-setup
    // test checks. The wide text holds "ABC" in the middle and in capitals, for the case-blind
    // "contains".
    table->Insert({2147483647, 0u, "abc", "xABCy", "C", Variant::FromDate(day - 1), Variant::FromDate(day - 1), 3,
                   100.0});
  }
  // The rows (by position) that a filter of params lets through.
  std::set<int> Rows(TCustomFilter& f) { return MatchingRows(f, table.get()); }
  // Compiles a new filter on each call, so a test can change params and call again to see the
  // effect. An EVekError from Setup passes to the caller.
  std::set<int> Through(TVekParams& params) {
    TParamsFilter f(table.get());
    f.Setup(&params);
    return Rows(f);
  }
};

// Name may list several columns joined by semicolons, which are alternatives: "I32;Price" equal to
// 100 expects row 3 through Price. A negative relation must hold in all of them, so "Name;Wide"
// not containing "газ" drops row 1, where Name lacks the text but Wide has it. Addon is the upper
// bound of prBW, with both ends included.
struct FilterCase {
  const char* Name;
  TVekRelation Relation;
  Variant Value, Addon;
  std::set<int> Expected;
};

// A null cell fails the ordering relations and prEQ with a value, but passes prNE: "I32 <> 1"
// expects {1, 2, 3}. prEE means equal or empty, so value 1 gives {0, 2}. A Null value with prEQ
// sets no restriction and lets all four rows through; testing for emptiness takes prEN or prNN.
TEST_F(RowFilterFixture, RelationsOverCellKinds) {
  const TDateTime day = EncodeDate(2026, 3, 14);
  // Text is compared without regard to case, in ordering too. "Name > B" expects rows 0 and 1 but
  // not "abc": ignoring case, a sorts before b, whereas by plain character codes 'a' (97) would
  // come after 'B' (66) and row 3 would join the set.
  const FilterCase cases[] = {
      {"I32", prEQ, 1, {}, {0}},
      {"I32", prNE, 1, {}, {1, 2, 3}},
      {"I32", prGT, 0, {}, {0, 3}},
      {"I32", prGE, 1, {}, {0, 3}},
      {"I32", prLT, 1, {}, {1}},
      {"I32", prLE, 1, {}, {0, 1}},
      {"I32", prBW, -5, 1, {0, 1}},
      {"I32", prEQ, 2147483647, {}, {3}},
      {"I32", prEQ, Null(), {}, {0, 1, 2, 3}},
      {"I32", prEN, Null(), {}, {2}},
      {"I32", prNN, Null(), {}, {0, 1, 3}},
      {"I32", prEE, 1, {}, {0, 2}},
      {"U32", prEQ, 4294967295u, {}, {1}},
      {"U32", prGT, 10, {}, {1}},
      {"Name", prEQ, "Gazprom", {}, {1}},
      {"Name", prCS, "сбер", {}, {0}},
      {"Name", prCS, "A", {}, {1, 3}}, // Cyrillic а is not Latin A; a null cell holds only for a Null value
      {"Name", prNS, "gaz", {}, {0, 2, 3}}, // a null cell does not contain it
      {"Name", prGT, "B", {}, {1, 0}},
      {"Wide", prCS, "abc", {}, {3}},
      {"Wide", prCS, "газ", {}, {1}},
      {"Wide", prEQ, "Газпром", {}, {1}},
      {"Ch", prEQ, "B", {}, {1}},
      {"Stamp", prEQ, Variant::FromDate(day + EncodeTime(10, 15, 30, 0)), {}, {0}},
      {"Stamp", prGE, Variant::FromDate(day), {}, {0, 1}},
      {"Day", prBW, Variant::FromDate(day - 1), Variant::FromDate(day), {0, 3}},
      {"Zero", prEN, Null(), {}, {0, 2}},
      {"Zero", prNN, Null(), {}, {1, 3}},
      {"Zero", prEE, 7, {}, {0, 1, 2}},
      {"Price", prLT, 2.5, {}, {0}},
      {"Name;Wide", prCS, "abc", {}, {3}},
      {"Name;Wide", prCS, "газ", {}, {1}},
      {"Name;Wide", prNS, "газ", {}, {0, 2, 3}},
      {"I32;Price", prEQ, 100, {}, {3}},
  };
  for (const auto& c : cases) {
    TVekParams params;
    TVekParam* p = params.Add(c.Name, c.Value);
    p->SetRelation(c.Relation);
    // Set for every relation; outside the prBW cases the addon is an empty Variant and must not
    // affect the result.
    p->SetAddon(c.Addon);
    EXPECT_EQ(Through(params), c.Expected) << c.Name << " " << RelationNames[c.Relation] << " " << VarToStr(c.Value);
  }
}

// A compiled filter and the parameter's own Match agree cell by cell where both define the answer.
TEST_F(RowFilterFixture, CompiledFilterAgreesWithMatch) {
  const TDateTime day = EncodeDate(2026, 3, 14);
  struct Probe {
    const char* Name;
    std::vector<TVekRelation> Relations;
    std::vector<Variant> Values;
  };
  // prBW is left out because the loop below sets no addon, and without an upper bound a range
  // makes no condition.
  const std::vector<TVekRelation> ordered = {prEQ, prNE, prGT, prGE, prLT, prLE, prEE, prEN, prNN};
  // Some values sit between or outside the stored ones: 2.0 lies between prices 1.5 and 2.5, and
  // "zz" occurs in no name. The lowest I32 is written as -2147483647 - 1 because the literal
  // 2147483648 does not fit an int.
  const Probe probes[] = {
      {"I32", ordered, {1, -5, 0, 2147483647, -2147483647 - 1}},
      {"U32", ordered, {0u, 10u, 4294967295u}},
      {"Price", ordered, {1.5, 2.0, 100.0}},
      {"Day", ordered, {Variant::FromDate(day), Variant::FromDate(day - 1)}},
      {"Name", {prEQ, prNE, prCS, prEE}, {"abc", "Gazprom", "Сбербанк", "БАНК", "zz"}},
      {"Wide", {prEQ, prNE, prCS}, {"Газпром", "abc", "xABCy"}},
  };
  for (const auto& probe : probes)
    for (TVekRelation r : probe.Relations)
      for (const Variant& v : probe.Values) {
        TVekParams params;
        TVekParam* p = params.Add(probe.Name, v);
        p->SetRelation(r);
        // The filter runs over the whole table once per relation and value; each row's membership
        // is then compared with Match on that single cell, the null row included.
        const std::set<int> through = Through(params);
        for (int i = 0; i < table->Records()->Count(); ++i) {
          const Variant cell = table->Records()->Items(i)->ValueN(probe.Name);
          EXPECT_EQ(through.count(i) == 1, p->Match(cell))
              << probe.Name << " " << RelationNames[r] << " " << VarToStr(v) << " row " << i;
        }
      }
}

// With an array as the value, prEQ means "equal to one of them" and prNE "equal to none of them".
TEST_F(RowFilterFixture, ValueLists) {
  struct ListCase {
    const char* Name;
    TVekRelation Relation;
    Variant Values;
    std::set<int> Expected;
  };
  // A Null inside the list stands for an empty cell. prNE with {2147483647, 1} keeps the null row
  // and gives {1, 2}; prNE with {1, Null} rejects it and gives {1, 3}. List elements are converted
  // to the column type, so the int 0 finds the unsigned 0 in row 3.
  const ListCase cases[] = {
      {"I32", prEQ, VarArrayOf({2147483647, 1}), {0, 3}},
      {"I32", prNE, VarArrayOf({2147483647, 1}), {1, 2}},
      {"I32", prEQ, VarArrayOf({1, Null()}), {0, 2}},
      {"I32", prNE, VarArrayOf({1, Null()}), {1, 3}},
      {"U32", prEQ, VarArrayOf({4294967295u, 0}), {1, 3}},
      {"Name", prEQ, VarArrayOf({"abc", "Сбербанк", "zzz"}), {0, 3}},
      {"Wide", prEQ, VarArrayOf({"Газпром"}), {1}},
      {"Ch", prEQ, VarArrayOf({"C", "A"}), {0, 3}},
      {"Ch", prEE, VarArrayOf({"C"}), {2, 3}},
  };
  for (const auto& c : cases) {
    TVekParams params;
    params.Add(c.Name, c.Values)->SetRelation(c.Relation);
    EXPECT_EQ(Through(params), c.Expected) << c.Name << " " << RelationNames[c.Relation];
  }
}

// A value list over alternative text columns: the lead's list is looked up in each alternative,
// whatever length each column declares.
TEST(RowFilterAlternatives, ValueListsMatchTextColumnsOfOtherLengths) {
  TVekTable table("Secs");
  // Four characters cannot hold "Gazprom", so a list converted only for this leading column would
  // lose the value before the longer alternatives are tried.
  table.Columns()->Add("Code", dtChar)->SetLength(4);
  table.Columns()->Add("Short", dtAnsiString)->SetLength(12);
  table.Columns()->Add("Title", dtChar)->SetLength(40);
  table.Insert({"GAZP", "Gazprom", "Gazprom PJSC"});
  table.Insert({"SBER", "Sberbank", "Sberbank of Russia"});
  // This Title equals the Short of row 0, so adding Title to "Code;Short" widens the result from
  // {0} to {0, 2}. The Title of row 0 is longer than "Gazprom" and does not count as equal.
  table.Insert({"LKOH", "Lukoil", "Gazprom"});
  struct TCase {
    const char* Names;
    TVekRelation Relation;
    Variant Values;
    std::set<int> Expected;
  } cases[] = {
      {"Code;Short", prEQ, VarArrayOf({"Gazprom"}), {0}},
      {"Code;Short;Title", prEQ, VarArrayOf({"Gazprom"}), {0, 2}},
      {"Short;Code", prEQ, VarArrayOf({"SBER", "Lukoil"}), {1, 2}},
      {"Title;Code", prEQ, VarArrayOf({"LKOH"}), {2}},
  };
  for (const TCase& c : cases) {
    TVekParams params;
    params.Add(c.Names, c.Values)->SetRelation(c.Relation);
    TParamsFilter f(&table);
    f.Setup(&params);
    EXPECT_EQ(MatchingRows(f, &table), c.Expected) << c.Names << " " << RelationNames[c.Relation];
  }
}

// Separate parameters are joined by "and": I32 > 0 gives {0, 3}, Name = "abc" gives {3}, and
// together they leave row 3. Switching Name off brings {0, 3} back.
TEST_F(RowFilterFixture, ConditionsCombineAndSkipSwitchedOff) {
  TVekParams params;
  params.Add("I32", 0)->SetRelation(prGT);
  // No relation is set, so the parameter keeps its default, which acts as equality.
  params.Add("Name", "abc");
  EXPECT_EQ(Through(params), std::set<int>{3});
  params.Find("Name")->SetEnabled(false);
  EXPECT_EQ(Through(params), (std::set<int>{0, 3}));
  params.Add("Price", 1)->SetRelation(prBW); // no upper bound: not valid, no condition
  EXPECT_EQ(Through(params), (std::set<int>{0, 3}));
  TParamsFilter f(table.get());
  f.Setup(&params);
  // Contains reports the columns that compiled conditions use. Name is still in params but
  // switched off, so it does not count.
  EXPECT_TRUE(f.Contains(table->Columns()->Find("I32")));
  EXPECT_FALSE(f.Contains(table->Columns()->Find("Name")));
}

// Setup reports a bad parameter by throwing, and the filter then stays in a failed state that
// matches no row. That differs from an empty filter, which matches every row: a broken condition
// must not show everything.
TEST_F(RowFilterFixture, FailingSetupRaisesAndMatchesNothing) {
  struct Bad {
    const char* Name;
    TVekRelation Relation;
    Variant Value;
    const char* Message;
  };
  // Values out of range are refused rather than wrapped: 2147483648 would turn into -2147483648 in
  // 32 bits. One unknown name among the alternatives fails the whole parameter, although I32
  // exists.
  const Bad cases[] = {
      {"Missing;I32", prEQ, 1, "Filter parameter \"Missing;I32\": no column \"Missing\" in table Quotes"},
      {"I32", prEQ, "abc", "Filter parameter \"I32\": value abc does not convert to column I32"},
      {"I32", prEQ, int64_t(2147483648LL), "Filter parameter \"I32\": value 2147483648 does not convert to column I32"},
      {"U32", prEQ, -1, "Filter parameter \"U32\": value -1 does not convert to column U32"},
      {"Name", prEQ, "日本", "Filter parameter \"Name\": value 日本 does not convert to column Name"},
      {"I32", prCS, 1, "Filter parameter \"I32\": \"contains\" needs a text column, I32 is not one"},
  };
  for (const auto& c : cases) {
    TVekParams params;
    params.Add(c.Name, c.Value)->SetRelation(c.Relation);
    TParamsFilter f(table.get());
    try {
      f.Setup(&params);
      ADD_FAILURE() << c.Name << " compiled";
    } catch (const EVekError& e) {
      // The whole text is compared, so rewording a message, or changing how the name, value or
      // column appears in it, breaks this check.
      EXPECT_EQ(e.Message, c.Message);
    }
    EXPECT_TRUE(f.Failed());
    EXPECT_TRUE(Rows(f).empty()) << c.Name;
    TVekParams good;
    good.Add("I32", 1);
    // The same filter object is used again, so a successful Setup must clear the failed state left
    // by the one before.
    f.Setup(&good);
    EXPECT_EQ(Rows(f), std::set<int>{0}) << "a good Setup recovers";
  }
}

TEST_F(RowFilterFixture, DestroyedTableEmptiesFilter) {
  TVekParams params;
  params.Add("I32", 1);
  auto f = std::make_unique<TParamsFilter>(table.get());
  f->Setup(&params);
  EXPECT_TRUE(f->Active());
  // The filter outlives its table and has to notice the destruction by itself: it drops both the
  // table pointer and its conditions.
  table.reset();
  EXPECT_EQ(f->Table(), nullptr);
  EXPECT_FALSE(f->Active());
  TVekTable other("Other");
  other.Columns()->Add("I32", dtInt32);
  // The old condition was I32 = 1, so a leftover of it would reject this 5.
  other.Insert({5});
  EXPECT_TRUE(f->Match(other.Records()->Items(0))) << "an empty filter matches every row";
}

TEST_F(RowFilterFixture, FilterListsCombine) {
  // The params die when the lambda returns while the filter goes on matching, so Setup must leave
  // the filter with nothing that points into them.
  auto make = [&](const char* name, const Variant& v) {
    TVekParams params;
    params.Add(name, v);
    auto f = std::make_unique<TParamsFilter>(table.get());
    f->Setup(&params);
    return f;
  };
  TComplexFilter complex;
  auto rows = [&](auto& list) { return MatchingRows(list, table.get()); };
  // Both lists are empty here, and an empty combination lets every row through.
  EXPECT_EQ(rows(complex), (std::set<int>{0, 1, 2, 3}));
  complex.AnyFilters.Add(make("I32", 1));
  complex.AnyFilters.Add(make("I32", -5));
  EXPECT_EQ(rows(complex.AnyFilters), (std::set<int>{0, 1}));
  // AnyFilters joins by "or" and gives {0, 1}; AllFilters joins by "and". A row must pass both
  // lists, so Ch = "B" narrows the result to {1}. Adding Name = "abc", which holds only for row 3,
  // leaves AllFilters with nothing.
  complex.AllFilters.Add(make("Ch", "B"));
  EXPECT_EQ(rows(complex), std::set<int>{1});
  complex.AllFilters.Add(make("Name", "abc"));
  EXPECT_TRUE(rows(complex.AllFilters).empty());
}

TEST(RowFilterLookup, ContainsAndNullTestsLookAtTheShownText) {
  TVekStore store("FilterStore");
  auto* boards = new TVekTable("Boards");
  auto* trades = new TVekTable("Trades");
  store.AddTable(boards);
  store.AddTable(trades);
  boards->Columns()->Add("Code", dtAnsiString)->SetLength(8);
  boards->Columns()->Add("Title", dtAnsiString);
  boards->SetPrimaryKey("Code");
  trades->Columns()->Add("Board", dtAnsiString)->SetLength(8);
  trades->Columns()->Add("Qty", dtInt32);
  // BoardTitle stores nothing of its own: it takes Title from the Boards record whose Code equals
  // this row's Board.
  TVekColumn* title = trades->Columns()->Add("BoardTitle", "Boards", "Board", "Code", "Title");
  boards->Insert({"KBMN", "Shares"});
  boards->Insert({"KGOV", "Bonds"});
  trades->Insert({"KBMN", 1});
  trades->Insert({"KGOV", 2});
  // No board has this code, so row 2 has no title to show. It still passes prNN, because the key
  // itself holds text.
  trades->Insert({"NONE", 3});
  struct Case {
    TVekRelation Relation;
    Variant Value;
    std::set<int> Expected;
  };
  const Case cases[] = {
      {prCS, "bond", {1}},  // the title, not the code
      {prCS, "KB", {0}},    // the code is still an alternative
      {prEQ, "KGOV", {1}},  // "=" compares the key itself
      {prNN, Null(), {0, 1, 2}},
  };
  for (const auto& c : cases) {
    TVekParams params;
    params.Add("Board", c.Value)->SetRelation(c.Relation);
    TParamsFilter f(trades);
    f.Setup(&params);
    EXPECT_EQ(MatchingRows(f, trades), c.Expected) << RelationNames[c.Relation] << " " << VarToStr(c.Value);
    EXPECT_TRUE(f.Contains(trades->Columns()->Find("Board")));
    EXPECT_TRUE(f.Contains(title)) << "a lookup key stands for its shown column";
  }
}

// A fixed value is an integer with a count of decimals: TFixed(1250, 2) is 12.50 and TFixed(125,
// 1) is 12.5. Rows 0 and 1 are therefore equal despite different integers, and both equal
// TFixed(12500, 3).
TEST(RowFilterFixed, ScalesCompareByValue) {
  TVekTable table("Prices");
  table.Columns()->Add("Price", dtFixed);
  table.Insert({FixedToVar(TFixed(1250, 2))});
  table.Insert({FixedToVar(TFixed(125, 1))});
  table.Insert({FixedToVar(TFixed(13, 0))});
  struct Case {
    TVekRelation Relation;
    Variant Value, Addon;
    std::set<int> Expected;
  };
  // The value may also come as a double, an int or text, and is converted before comparing: "12.6"
  // lies above 12.5 and below 13, giving {0, 1}.
  const Case cases[] = {
      {prEQ, FixedToVar(TFixed(12500, 3)), {}, {0, 1}},
      {prGT, 12.5, {}, {2}},
      {prBW, FixedToVar(TFixed(125, 1)), 13, {0, 1, 2}},
      {prLT, "12.6", {}, {0, 1}},
  };
  for (const auto& c : cases) {
    TVekParams params;
    TVekParam* p = params.Add("Price", c.Value);
    p->SetRelation(c.Relation);
    p->SetAddon(c.Addon);
    TParamsFilter f(&table);
    f.Setup(&params);
    EXPECT_EQ(MatchingRows(f, &table), c.Expected) << RelationNames[c.Relation] << " " << VarToStr(c.Value);
  }
}

TEST(RowFilterCustom, CustomDataAsksTheValue) {
  TVekTable table("Boards");
  table.Columns()->Add("Id", dtInt32);
  TVekColumn* codes = table.Columns()->Add("Codes", dtCustomData);
  codes->SetCustomData(IRef<IVekCustomData>(new TVekArrayHandler(dtAnsiString)));
  table.Columns()->Add("Raw", dtCustomData);
  // Only Id is given, so Codes starts out null. Row 2 is never set afterwards and serves as the
  // empty cell.
  for (int i = 0; i < 3; ++i) table.Insert({i});
  // The column's own handler turns the text into the array value. The assignment stands between
  // Edit and Post, which open and finish the change of the record.
  auto set = [&](int row, const char* text) {
    TVekRecord* r = table.Records()->Items(row);
    r->Edit();
    r->SetValueN("Codes", Variant(codes->CustomData()->Parse(Variant(text))));
    r->Post();
  };
  set(0, "[SBER,GAZP]");
  set(1, "[LKOH]");
  struct Case {
    TVekRelation Relation;
    Variant Value;
    std::set<int> Expected;
  };
  // Equality with a list asks for a common element, not for identical arrays: the row [LKOH]
  // matches {"LKOH", "MOEX"}. prNE keeps the null row, as it does for ordinary columns.
  const Case cases[] = {
      {prEQ, VarArrayOf({"LKOH", "MOEX"}), {1}},
      {prNE, VarArrayOf({"LKOH"}), {0, 2}},
      {prEN, Null(), {2}},
      {prEQ, Null(), {0, 1, 2}},
  };
  for (const auto& c : cases) {
    TVekParams params;
    params.Add("Codes", c.Value)->SetRelation(c.Relation);
    TParamsFilter f(&table);
    f.Setup(&params);
    EXPECT_EQ(MatchingRows(f, &table), c.Expected) << RelationNames[c.Relation] << " " << VarToStr(c.Value);
  }
  TVekParams params;
  // Raw has no handler that could compare its values, so Setup must refuse the parameter.
  params.Add("Raw", "x");
  TParamsFilter f(&table);
  EXPECT_THROW(f.Setup(&params), EVekError) << "a CustomData column without a handler";
}

} // namespace
