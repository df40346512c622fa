/*
 * Exercises views in small fixed cases: what they hold after a change, how they are searched and
 * which events their links get. The helpers build a table of known rows, read a view back as plain
 * numbers and record events, so that tests can compare them with literal lists. Some tests use a
 * TVekViewList made beside the table and others the views that the table keeps itself; the first
 * kind is told of a bracket's end through StatusChanged. Each test makes its table first, so lists
 * and links declared later are destroyed before it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "store/values/VekErrors.h"

namespace {

// Code (Int32, key), Name (AnsiString 16), Price (Double), Volume (Int32)
std::unique_ptr<TVekTable> MakeQuotes() {
  auto t = std::make_unique<TVekTable>("Quotes");
  t->Columns()->Add("Code", dtInt32)->SetAllowNull(false);
  t->Columns()->Add("Name", dtAnsiString)->SetLength(16);
  t->Columns()->Add("Price", dtDouble);
  t->Columns()->Add("Volume", dtInt32);
  t->SetPrimaryKey("Code");
  return t;
}

std::vector<int> Codes(TVekView* v) {
  std::vector<int> r;
  for (int32_t i = 0; i < v->Count(); ++i)
    r.push_back(int(v->Records()[i]->ValueN("Code").AsInteger()));
  return r;
}

// One edit and one post; the event tests count on one event for each call.
void Edit(TVekRecord* r, const char* Column, const Variant& Value) {
  r->Edit();
  r->SetValueN(Column, Value);
  r->Post();
}

// Copies each event as it comes, so a test can look at it after the call that sent it. The handler
// keeps this recorder's address, so a recorder must not be moved.
struct Recorder {
  std::vector<TVekEvent> Events;
  TVekViewHandler Link{[this](TVekView*, const PVekEvent e) { Events.push_back(*e); }};
};

TEST(VekView, FilterAndOrderBuildAndFollowTheTable) {
  auto t = MakeQuotes();
  TVekViewList views(t.get());
  t->Insert({1, "A", 10.0, 5});
  t->Insert({2, "B", 30.0, 1});
  t->Insert({3, "C", 20.0, 9});
  // Row 2 fails the filter with volume 1; prices 20 and 10 downwards give codes 3 and 1.
  TVekView* v = views.Add("ByPrice", "Price desc", "Volume > 2");
  ASSERT_TRUE(v->Actual());
  EXPECT_EQ(Codes(v), (std::vector<int>{3, 1}));
  t->Insert({4, "D", 25.0, 3});
  EXPECT_EQ(Codes(v), (std::vector<int>{4, 3, 1}));
  Edit(t->Records()->Find({1}), "Price", 40.0);
  EXPECT_EQ(Codes(v), (std::vector<int>{1, 4, 3}));
  t->Delete({4});
  EXPECT_EQ(Codes(v), (std::vector<int>{1, 3}));
  v->SetOrderBy("Price");
  EXPECT_EQ(Codes(v), (std::vector<int>{3, 1}));
  v->SetFilter("");
  EXPECT_EQ(Codes(v), (std::vector<int>{3, 2, 1}));
}

// A takes the given values, which may repeat since no key is set, and B counts the rows from 0, so
// B tells rows of equal A apart.
std::unique_ptr<TVekTable> MakeKeys(std::initializer_list<int> Values) {
  auto t = std::make_unique<TVekTable>("Keys");
  t->Columns()->Add("A", dtInt32);
  t->Columns()->Add("B", dtInt32);
  t->Columns()->Add("AB", dtInt32);
  int i = 0;
  for (int v : Values)
    t->Insert({v, i++, 0});
  return t;
}

TEST(VekView, DefinitionEdgeCases) {
  auto t = MakeKeys({1, 2, 2, 2, 3});
  TVekViewList views(t.get());
  TVekView* v = views.Add("V", "A, B desc");
  // The result is the column's place in the order counted from 1, negative when it descends, and 0
  // for a column outside the order.
  EXPECT_EQ(v->SortMode(t->Columns()->Names("A")), 1);
  EXPECT_EQ(v->SortMode(t->Columns()->Names("B")), -2);
  EXPECT_EQ(v->SortMode(t->Columns()->Names("AB")), 0);
  // A leading part of the order is enough and case does not matter, but directions must agree: B
  // descends in the view, so B ascending does not fit.
  EXPECT_TRUE(v->Suites("A"));
  EXPECT_TRUE(v->Suites("a, b desc"));
  EXPECT_FALSE(v->Suites("A, B"));
  TVekView* ab = views.Add("AB", "AB");
  EXPECT_FALSE(ab->Suites("A"));
  EXPECT_EQ(views.FindIndex("A"), v);
  EXPECT_EQ(views.FindIndex("A", {voUnique}), nullptr);

  int32_t builds = v->Stats().UpdateCount;
  v->SetFilter("B > 0");
  v->SetFilter("B > 0");
  // The second call brings the same text and builds nothing, so the count rises by 1 and not by 2.
  EXPECT_EQ(v->Stats().UpdateCount, builds + 1);
  EXPECT_EQ(v->Count(), 4);
  EXPECT_EQ(views.Find("v"), v);
  EXPECT_THROW(views.Views("none"), EVekError);
}

TEST(VekView, FilterErrorRejectsOnlyThatRow) {
  auto t = MakeQuotes();
  TVekViewList views(t.get());
  t->Insert({1, "5", 10.0, 5});
  t->Insert({2, "x", 30.0, 0});
  t->Insert({3, "7", 20.0, 2});
  // Multiplying by 1 needs a number, so 5 and 7 pass while x fails; the failure drops row 2 alone
  // and Add does not raise.
  TVekView* v = views.Add("V", "", "Name * 1 > 0");
  EXPECT_EQ(Codes(v), (std::vector<int>{1, 3}));
}

TEST(VekView, UniqueViewWithEqualKeysFailsToBuild) {
  auto t = MakeKeys({1, 2, 2});
  TVekViewList views(t.get());
  TVekView* index = views.MakeIndex("A", {voUnique});
  EXPECT_EQ(index->Name(), "UV_Keys");
  EXPECT_EQ(index->Reason(), vrUnique);
  try {
    index->SetActive(true);
    FAIL() << "no error";
  } catch (const EVekError& e) {
    EXPECT_EQ(e.Message, "Duplicate rows for \"UV_Keys\"");
  }
  EXPECT_FALSE(index->Actual());
  // also when it is filled in order from a default view and needs no sort
  TVekView* d = views.Add("D", "A");
  views.SetDefaultView(d);
  TVekView* derived = views.MakeIndex("A", {voUnique});
  EXPECT_THROW(derived->SetActive(true), EVekError);
  EXPECT_FALSE(derived->Actual());
  views.SetDefaultView(nullptr);
  TVekView* empty = views.MakeIndex("", {voPrimary});
  EXPECT_EQ(empty->Name(), "UV_Keys_1");
  EXPECT_THROW(empty->SetActive(true), EVekError);
}

TEST(VekView, DerivedFromDefaultViewBackwardsKeepsIdentifierOrderAmongEquals) {
  auto t = MakeKeys({3, 1, 2, 1, 3, 2});
  TVekViewList views(t.get());
  TVekView* d = views.Add("D", "A");
  views.SetDefaultView(d);
  // The default view refuses a filter; a view that has one already can still be made the default,
  // as a later test does.
  EXPECT_THROW(d->SetFilter("A > 1"), EVekError);
  TVekView* v = views.Add("V", "A desc");
  std::vector<int> b;
  for (int32_t i = 0; i < v->Count(); ++i)
    b.push_back(int(v->Records()[i]->ValueN("B").AsInteger()));
  // Walking D backwards row by row would give B as 4, 0, 5, 2, 3, 1. Each group of equal A has to
  // keep its rising identifier order, hence 0, 4 and 2, 5 and 1, 3.
  EXPECT_EQ(b, (std::vector<int>{0, 4, 2, 5, 1, 3}));
}

// A skip storage that counts its sorts.
class CountingSkip : public TVekViewStorageSkip {
public:
  using TVekViewStorageSkip::TVekViewStorageSkip;
  void Sort(TVekCompareOptions Options, bool Rebuild) override {
    ++Sorts;
    TVekViewStorageSkip::Sort(Options, Rebuild);
  }
  int Sorts = 0;
};

class CountingFactory : public TVekStorageFactory {
public:
  std::unique_ptr<TVekViewStorage> CreateStorage(TVekTable*, TVekView* Owner) override {
    return std::make_unique<CountingSkip>(Owner);
  }
};

// The cast is unchecked: call it only on views whose storage came from CountingFactory.
int SortsOf(TVekView* v) {
  return static_cast<CountingSkip*>(v->Storage())->Sorts;
}

TEST(VekView, DerivedFromDefaultViewBackwardsIsNotSortedAgain) {
  auto t = MakeKeys({3, 1, 4, 5, 2, 4});
  t->SetStorageFactory(IRef<IVekStorageFactory>(new CountingFactory));
  t->SetPrimaryKey("A, B");
  TVekView* v = t->Select("A desc, B desc");
  ASSERT_EQ(t->DefaultView(), t->PrimaryView());
  auto values = [](TVekView* x, const char* Column) {
    std::vector<int> r;
    for (int32_t i = 0; i < x->Count(); ++i)
      r.push_back(int(x->Records()[i]->ValueN(Column).AsInteger()));
    return r;
  };
  EXPECT_EQ(values(v, "A"), (std::vector<int>{5, 4, 4, 3, 2, 1}));
  EXPECT_EQ(values(v, "B"), (std::vector<int>{3, 5, 2, 0, 4, 1}));
  // A and B together tie no rows, so the primary order read from its end is already the answer and
  // needs no sort.
  EXPECT_EQ(SortsOf(v), 0);
  // fewer columns than the default view's: filled from it, then sorted
  TVekView* w = t->Select("A desc");
  EXPECT_EQ(SortsOf(w), 1);
  // The rows with A = 4 have B 2 and 5. Reading the primary view backwards meets 5 first, but ties
  // go by row identifier, 2 before 5, so this view had to be sorted.
  EXPECT_EQ(values(w, "B"), (std::vector<int>{3, 2, 5, 0, 4, 1}));
  // a view made directly takes its storage from the table's factory
  TVekView* direct = new TVekView(t.get(), "Direct");
  EXPECT_NE(dynamic_cast<CountingSkip*>(direct->Storage()), nullptr);
  // The view was made with new and not through a list's Add, so the test deletes it, before the
  // table goes.
  delete direct;
}

struct OddA : TInterfacedObject, IVekAccept {
  bool Accept(TVekView*, TVekRecord* Row) override { return Row->ValueN("A").AsInteger() % 2 != 0; }
};

TEST(VekView, PrimaryViewKeepsEveryRowBesideAFilteredDefaultView) {
  auto t = MakeKeys({1, 2, 3, 4, 5, 6});
  t->SetPrimaryKey("A");
  IRef<IVekAccept> odd(new OddA);
  t->AppendFilter(odd);
  TVekView* d = t->DefaultView();
  TVekView* p = t->PrimaryView();
  ASSERT_NE(d, p);
  // The default view takes 1, 3 and 5; the primary view ignores the table's filters and keeps all
  // six.
  EXPECT_EQ(d->Count(), 3);
  EXPECT_EQ(p->Count(), 6);
  // the primary view is not filled from the filtered default view
  t->RebuildViews(true);
  EXPECT_EQ(p->Count(), 6);
  t->EnterLoad(vtsMassive);
  t->Insert({7, 6, 0});
  t->Insert({8, 7, 0});
  t->LeaveLoad();
  EXPECT_EQ(p->Count(), 8);
  // Of the new rows 7 and 8 only 7 is odd, so the default view grows from 3 to 4 while the primary
  // one goes from 6 to 8.
  EXPECT_EQ(d->Count(), 4);
  // other views still take the table's filters
  EXPECT_EQ(t->Select("A desc")->Count(), 4);
  t->RemoveFilter(odd.get());
  EXPECT_EQ(t->DefaultView(), p);
  EXPECT_EQ(p->Count(), 8);
}

TEST(VekView, ViewsBesideTheTableAreNotFilledFromASelectingDefaultView) {
  auto t = MakeKeys({1, 2, 3, 4, 5, 6});
  TVekViewList views(t.get());
  TVekView* d = views.Add("D", "A", "A > 3");
  views.SetDefaultView(d);
  // D holds just 4, 5 and 6; filling V from it would lose three rows.
  EXPECT_EQ(views.Add("V", "A desc")->Count(), 6);
  // a default view ordered first by a compare event
  views.SetDefaultView(nullptr);
  // SetFilter raises on the default view, so D is released first. With the filter gone, only the
  // compare event sets it apart.
  d->SetFilter("");
  TVekColumn* b = t->Columns()->Names("B");
  // B rises with A here, so the negated compare runs D from A = 6 down to 1 although its order
  // text still says A; W must not take those rows as already sorted.
  d->SetOnCompare([b](TVekRecord* x, TVekRecord* y) { return -x->Compare(b, y, {}); });
  views.SetDefaultView(d);
  TVekView* w = views.Add("W", "A");
  ASSERT_EQ(w->Count(), 6);
  for (int32_t i = 0; i < 6; ++i)
    EXPECT_EQ(w->Records()[i]->ValueN("A").AsInteger(), i + 1);
}

TEST(VekView, FailedSortLeavesTheView) {
  auto t = MakeKeys({3, 1, 2});
  TVekViewList views(t.get());
  TVekView* v = views.Add("V", "A");
  // The lambda names its return type because a body that only throws would give void, which does
  // not fit the compare event.
  EXPECT_THROW(v->SetOnCompare([](TVekRecord*, TVekRecord*) -> int32_t { throw EVekError("bad"); }),
               EVekError);
  EXPECT_TRUE(v->Actual());
  EXPECT_FALSE(bool(v->OnCompare()));
  ASSERT_EQ(v->Count(), 3);
  EXPECT_EQ(v->Records()[0]->ValueN("A").AsInteger(), 1);
  EXPECT_EQ(v->Records()[2]->ValueN("A").AsInteger(), 3);
}

TEST(VekViewEvents, RowsEnteringLeavingAndMoving) {
  auto t = MakeQuotes();
  TVekViewList views(t.get());
  for (int i = 1; i <= 6; ++i)
    t->Insert({i, "X", double(i * 10), 10});
  TVekView* v = views.Add("V", "Price", "Volume > 5");
  Recorder rec;
  rec.Link.SetView(v);
  ASSERT_EQ(rec.Events.size(), 1u);
  EXPECT_EQ(rec.Events[0].Reason, evSourceChange);
  rec.Events.clear();

  t->Insert({7, "Y", 5.0, 1});
  EXPECT_TRUE(rec.Events.empty());

  TVekRecord* r3 = t->Records()->Find({3});
  Edit(r3, "Volume", 1);
  ASSERT_EQ(rec.Events.size(), 1u);
  EXPECT_EQ(rec.Events[0].Reason, evRecordDelete);
  EXPECT_EQ(rec.Events[0].OldRow, 2);
  // -1 stands for no place: a leaving row has no new place and an entering one no old place.
  EXPECT_EQ(rec.Events[0].NewRow, -1);
  Edit(r3, "Volume", 9);
  ASSERT_EQ(rec.Events.size(), 2u);
  EXPECT_EQ(rec.Events[1].Reason, evRecordInsert);
  EXPECT_EQ(rec.Events[1].OldRow, -1);
  EXPECT_EQ(rec.Events[1].NewRow, 2);

  Edit(r3, "Price", 55.0);
  ASSERT_EQ(rec.Events.size(), 3u);
  EXPECT_EQ(rec.Events[2].Reason, evRecordUpdate);
  EXPECT_EQ(rec.Events[2].OldRow, 2);
  // Row 3 leaves place 2 and goes between 50 and 60. NewRow counts with the row already taken out:
  // 10, 20, 40 and 50 stand before 55, which gives 4.
  EXPECT_EQ(rec.Events[2].NewRow, 4);
  EXPECT_EQ(Codes(v), (std::vector<int>{1, 2, 4, 5, 3, 6}));

  Edit(r3, "Name", "Z");
  ASSERT_EQ(rec.Events.size(), 4u);
  EXPECT_EQ(rec.Events[3].Reason, evRecordUpdate);
  EXPECT_EQ(rec.Events[3].OldRow, 4);
  // Name is in neither the order nor the filter, so the row keeps its place, but links still hear
  // of the update.
  EXPECT_EQ(rec.Events[3].NewRow, 4);

  t->Records()->Find({1})->SetRowFlags({rfHighlight});
  ASSERT_EQ(rec.Events.size(), 5u);
  EXPECT_EQ(rec.Events[4].Reason, evRecordSignal);
  EXPECT_EQ(rec.Events[4].OldRow, 0);

  t->Delete({6});
  ASSERT_EQ(rec.Events.size(), 6u);
  EXPECT_EQ(rec.Events[5].Reason, evRecordDelete);
  EXPECT_EQ(rec.Events[5].OldRow, 5);

  rec.Events.clear();
  rec.Link.SetView(nullptr);
  ASSERT_EQ(rec.Events.size(), 1u);
  EXPECT_EQ(rec.Events[0].Reason, evSourceChange);
  EXPECT_EQ(v->LinkCount(), 0);
}

TEST(VekViewEvents, SourceChangeComesBeforeJoiningAndAfterLeaving) {
  auto t = MakeQuotes();
  TVekViewList views(t.get());
  TVekView* v = views.Add("V");
  std::vector<int> seen;
  // The handler reads the link count as it is told: 0 on joining, since it is not counted yet, and
  // 0 on leaving, since it is already gone.
  TVekViewHandler link([&](TVekView*, const PVekEvent) { seen.push_back(v->LinkCount()); });
  link.SetView(v);
  link.SetView(nullptr);
  EXPECT_EQ(seen, (std::vector<int>{0, 0}));
}

TEST(VekViewEvents, LoadBracketGivesNormalLinksOneStatusEvent) {
  auto t = MakeQuotes();
  TVekViewList views(t.get());
  TVekView* v = views.Add("V", "Price");
  Recorder normal, always;
  always.Link.SetCall(ctAlways);
  normal.Link.SetView(v);
  always.Link.SetView(v);
  normal.Events.clear();
  always.Events.clear();
  t->FreezeControls();
  for (int i = 0; i < 100; ++i)
    t->Insert({i, "X", double(100 - i), 1});
  t->UnlockControls();
  views.StatusChanged();
  ASSERT_EQ(normal.Events.size(), 1u);
  EXPECT_EQ(normal.Events[0].Reason, evStatusChange);
  // For a status event NewRow carries the row count.
  EXPECT_EQ(normal.Events[0].NewRow, 100);
  ASSERT_EQ(always.Events.size(), 101u);
  EXPECT_EQ(always.Events[0].Reason, evRecordInsert);
  EXPECT_EQ(always.Events[0].Moment, ctAlways);
  // Prices fall from 100 to 1, so each row goes in front of those before it, and the last one too
  // lands at 0.
  EXPECT_EQ(always.Events[99].NewRow, 0);
  EXPECT_EQ(always.Events[100].Reason, evStatusChange);
  EXPECT_EQ(v->Count(), 100);
}

TEST(VekViewEvents, ClearDropsTheRowsAndRebuilds) {
  auto t = MakeQuotes();
  TVekViewList views(t.get());
  TVekView* v = views.Add("V", "Price");
  t->Insert({1, "X", 1.0, 1});
  t->Insert({2, "X", 2.0, 1});
  Recorder rec;
  rec.Link.SetView(v);
  rec.Events.clear();
  t->Clear();
  views.StatusChanged();
  EXPECT_TRUE(v->Actual());
  EXPECT_EQ(v->Count(), 0);
  ASSERT_FALSE(rec.Events.empty());
  EXPECT_EQ(rec.Events.back().Reason, evStatusChange);
  t->Insert({3, "X", 1.0, 1});
  EXPECT_EQ(Codes(v), (std::vector<int>{3}));
}

TEST(VekViewFind, KeysInAnOrderedView) {
  auto t = MakeKeys({1, 2, 2, 2, 3});
  TVekViewList views(t.get());
  TVekView* v = views.Add("V", "A");
  struct Case {
    int Key;
    TVekLocateOptions Options;
    // Several places are listed where any row of the key will do, which is the case without
    // loNearest. A missing key gives -1, or with loNearest the place where it would go: 5, the
    // count, for key 5 and 0 for key 0.
    std::vector<int32_t> Expect;
  } cases[] = {
      {2, {loNearest}, {1}}, {2, {loNearest, loLastRow}, {3}},
      {2, {}, {1, 2, 3}},    {5, {}, {-1}},
      {5, {loNearest}, {5}}, {0, {loNearest}, {0}},
  };
  for (const Case& c : cases) {
    int32_t at = v->Find({c.Key}, c.Options);
    EXPECT_NE(std::find(c.Expect.begin(), c.Expect.end(), at), c.Expect.end()) << c.Key << " gave " << at;
  }
  // values beyond the order are ignored; values that do not convert find nothing
  EXPECT_EQ(v->Find({3, 99, 99}), 4);
  EXPECT_EQ(v->Find({"not a number"}), -1);
  Variant two[] = {Variant(2)};
  // The order passed in descends while the view ascends; the answer is still the first row of key
  // 2 in the view's own order.
  EXPECT_EQ(v->Find(two, 0, "A desc", {loNearest}), 1);
}

TEST(VekViewFind, LocateIndexOfAndRows) {
  auto t = MakeKeys({5, 3, 9, 1});
  auto other = MakeKeys({5});
  TVekViewList views(t.get());
  TVekView* v = views.Add("V", "A");
  TVekOrderColumnList reverse;
  reverse.Parse(t.get(), "A desc");
  TVekRecord* key = t->Locator();
  key->EnterForced();
  key->SetValueN("A", 9);
  key->LeaveForced();
  int32_t index;
  bool found;
  v->Locate(key, &reverse, 1, {}, index, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(index, 3);
  EXPECT_TRUE(reverse.Descends(0));
  EXPECT_EQ(v->IndexOf(other->Records()->Items(0)), -1);
  EXPECT_EQ(v->IndexOf(t->Records()->Items(0)), 2);
  TVekColumn* a = other->Columns()->Names("A");
  // The row belongs to another table, so IndexOf above gives -1, while FindRow compares only the
  // value of the given column and finds 5 at place 2.
  EXPECT_EQ(v->FindRow(other->Records()->Items(0), &a, 0), 2);
  // an unordered view scans
  TVekView* plain = views.Add("P");
  EXPECT_EQ(plain->Find(t->Records()->Items(2)), 2);

  TVekViewList uniques(t.get());
  TVekView* u = uniques.MakeIndex("A", {voUnique});
  u->SetActive(true);
  // The row is in no table: the unique view finds it by its key, 3 at place 1, and the test has to
  // delete it.
  TVekRecord* detached = t->NewRow(false);
  detached->SetValueN("A", 3);
  EXPECT_EQ(u->IndexOf(detached), 1);
  delete detached;
}

TEST(VekViewEvents, StructureEventIsNotLostToALaterStatusEvent) {
  auto t = MakeQuotes();
  TVekViewList views(t.get());
  TVekView* v = views.Add("V");
  Recorder rec;
  rec.Link.SetView(v);
  rec.Events.clear();
  v->RaiseEvent(evFieldsChange, 0, 0, nullptr);
  v->RaiseEvent(evStatusChange, 0, 0, nullptr);
  v->FireEvents();
  // Raised events wait until FireEvents. A pending structure event is sent ahead of the later one
  // and not replaced by it.
  ASSERT_EQ(rec.Events.size(), 2u);
  EXPECT_EQ(rec.Events[0].Reason, evFieldsChange);
  EXPECT_EQ(rec.Events[1].Reason, evStatusChange);
  // otherwise a later event replaces the pending one
  rec.Events.clear();
  v->RaiseEvent(evRecordSignal, 0, 0, nullptr);
  v->RaiseEvent(evStatusChange, 0, 0, nullptr);
  v->FireEvents();
  v->FireEvents();
  ASSERT_EQ(rec.Events.size(), 1u);
  EXPECT_EQ(rec.Events[0].Reason, evStatusChange);
}

TEST(VekView, BadDefinitionsRaiseAndLeaveTheViewNotActual) {
  auto t = MakeQuotes();
  t->Insert({1, "A", 1.0, 1});
  TVekViewList views(t.get());
  EXPECT_THROW(views.Add("Bad", "", "Nope > 1"), Exception);
  EXPECT_EQ(views.Find("Bad"), nullptr);
  TVekView* v = views.Add("V", "Price");
  Recorder rec;
  rec.Link.SetView(v);
  rec.Events.clear();
  EXPECT_THROW(v->SetFilter("Price >"), Exception);
  // A broken filter on a live view empties it and tells its links, unlike the bad order below,
  // which is refused and leaves the view as it was.
  EXPECT_FALSE(v->Actual());
  EXPECT_EQ(v->Count(), 0);
  ASSERT_FALSE(rec.Events.empty());
  EXPECT_EQ(rec.Events.back().Reason, evStatusChange);
  v->SetFilter("Price > 0");
  v->SetActive(false);
  v->SetActive(true);
  EXPECT_TRUE(v->Actual());
  EXPECT_EQ(v->Count(), 1);
  EXPECT_THROW(v->SetOrderBy("Missing"), EVekError);
  EXPECT_EQ(v->OrderBy(), "Price");
  EXPECT_TRUE(v->Actual());
}

TEST(VekView, CompareEventOrdersAndKeepsOrderOnChanges) {
  auto t = MakeKeys({4, 2, 3});
  TVekViewList views(t.get());
  TVekView* v = views.Add("V");
  TVekColumn* a = t->Columns()->Names("A");
  v->SetOnCompare([a](TVekRecord* x, TVekRecord* y) { return int32_t(x->Compare(a, y, {})); });
  auto values = [&] {
    std::vector<int> r;
    for (int32_t i = 0; i < v->Count(); ++i)
      r.push_back(int(v->Records()[i]->ValueN("A").AsInteger()));
    return r;
  };
  EXPECT_EQ(values(), (std::vector<int>{2, 3, 4}));
  t->Insert({1, 9, 0});
  // The row with A = 4 becomes 0 and moves from the end to the front, so the compare event also
  // orders later changes.
  Edit(t->Records()->Items(0), "A", 0);
  EXPECT_EQ(values(), (std::vector<int>{0, 1, 2, 3}));
}

// ---- views kept by the table itself

std::vector<TVekEventReason> Reasons(const Recorder& r) {
  std::vector<TVekEventReason> out;
  for (const TVekEvent& e : r.Events)
    out.push_back(e.Reason);
  return out;
}

TEST(VekTableViewEvents, BracketEndsReachLinksWithoutARowNotification) {
  auto t = MakeQuotes();
  TVekView* v = t->Select("Price");
  Recorder normal, always;
  always.Link.SetCall(ctAlways);
  normal.Link.SetView(v);
  always.Link.SetView(v);
  normal.Events.clear();
  always.Events.clear();
  t->FreezeControls();
  for (int i = 0; i < 100; ++i)
    t->Insert({i, "X", double(100 - i), 1});
  EXPECT_TRUE(normal.Events.empty());
  t->UnlockControls();
  ASSERT_EQ(normal.Events.size(), 1u);
  EXPECT_EQ(normal.Events[0].Reason, evStatusChange);
  EXPECT_EQ(normal.Events[0].NewRow, 100);
  EXPECT_EQ(normal.Events[0].Moment, ctNormal);
  ASSERT_EQ(always.Events.size(), 101u);
  EXPECT_EQ(always.Events[0].Moment, ctAlways);
  EXPECT_EQ(always.Events[100].Reason, evStatusChange);
  EXPECT_EQ(v->Count(), 100);

  // a massive bracket drops the rows and rebuilds once at its end
  normal.Events.clear();
  t->EnterLoad(vtsMassive);
  // A massive bracket makes the view not actual at once, and links get a status event at its start
  // and another after the rebuild.
  EXPECT_FALSE(v->Actual());
  EXPECT_EQ(Reasons(normal), (std::vector<TVekEventReason>{evStatusChange}));
  for (int i = 100; i < 200; ++i)
    t->Insert({i, "X", double(i), 1});
  EXPECT_EQ(normal.Events.size(), 1u);
  t->LeaveLoad();
  EXPECT_TRUE(v->Actual());
  EXPECT_EQ(v->Count(), 200);
  EXPECT_EQ(Reasons(normal), (std::vector<TVekEventReason>{evStatusChange, evStatusChange}));
  // a bracket without changes says nothing to normal links
  normal.Events.clear();
  t->FreezeControls();
  t->UnlockControls();
  EXPECT_TRUE(normal.Events.empty());
}

TEST(VekTableViewEvents, ColumnChangesReachTheViews) {
  auto t = MakeQuotes();
  TVekView* byPrice = t->Select("Price");
  TVekView* all = t->Select("", "", {}, true);
  Recorder sorted, plain;
  sorted.Link.SetView(byPrice);
  plain.Link.SetView(all);
  sorted.Events.clear();
  plain.Events.clear();
  t->Columns()->Add("Extra", dtInt32);
  EXPECT_EQ(Reasons(plain), (std::vector<TVekEventReason>{evFieldsChange}));
  EXPECT_EQ(Reasons(sorted), (std::vector<TVekEventReason>{evFieldsChange}));
  EXPECT_TRUE(byPrice->Actual());
  t->Insert({1, "A", 2.0, 3, 4});
  EXPECT_EQ(all->Records()[0]->ValueN("Extra").AsInteger(), 4);
  t->Clear();
  // a column of the ORDER BY going away stops the view; the structure event comes first
  sorted.Events.clear();
  plain.Events.clear();
  t->Columns()->Remove(t->Columns()->Names("Price"));
  EXPECT_EQ(Reasons(sorted), (std::vector<TVekEventReason>{evFieldsChange, evStatusChange}));
  EXPECT_FALSE(byPrice->Actual());
  EXPECT_EQ(Reasons(plain), (std::vector<TVekEventReason>{evFieldsChange}));
  EXPECT_TRUE(all->Actual());
  // Price is gone and Extra is last, so the values are Code, Name, Volume and Extra.
  t->Insert({2, "B", 3, 4});
  EXPECT_EQ(Codes(all), (std::vector<int>{2}));
}

} // namespace
