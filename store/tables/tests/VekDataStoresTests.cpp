/*
 * Checks the list of living stores and the tables each store holds: lookup by name, ownership,
 * renames, clearing and visibility. A store enters the list returned by Stores() when it is made
 * and leaves it when destroyed, and a table knows its store only while in that store's list. Find
 * and FindTable give nullptr for an unknown name, whereas Stores and Tables raise an error.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "store/values/VekErrors.h"
#include "store/tables/tests/MessageOf.h"

namespace {

// The first lookup spells the name in small letters, as names are matched without regard to case.
// Destroying b must take out b alone, so a is looked up again at the end.
TEST(VekStores, StoresAreListedWhileTheyLive) {
  auto a = std::make_unique<TVekStore>("StoresTestA");
  auto b = std::make_unique<TVekStore>("StoresTestB");
  EXPECT_EQ(Stores().Find("storestesta"), a.get());
  EXPECT_EQ(Stores().Stores("StoresTestB"), b.get());
  EXPECT_EQ(FindStore("StoresTestB"), b.get());
  b.reset();
  EXPECT_EQ(Stores().Find("StoresTestB"), nullptr);
  EXPECT_EQ(MessageOf([] { Stores().Stores("StoresTestB"); }), "Item named \"StoresTestB\" not found");
  EXPECT_EQ(Stores().Find("StoresTestA"), a.get());
}

// Remembers the store it still had when it was freed.
class ProbeTable : public TVekTable {
public:
  ProbeTable(const std::string& Name, TVekStore** Seen) : TVekTable(Name), fSeen(Seen) {}
  // Runs before the base destructor, so Store() still answers and shows whether the list had
  // already cut the link.
  ~ProbeTable() override { *fSeen = Store(); }

private:
  // Not owned; it points to a variable of the test, which must outlive the table.
  TVekStore** fSeen;
};

TEST(VekStores, TablesKnowTheirStoreWhileInItsList) {
  TVekStore store("StoresTestTables");
  // Starts as a pointer that is not null, so finding nullptr later proves both that the destructor
  // ran and that the link was gone by then.
  TVekStore* seen = &store;
  auto* probe = new ProbeTable("Probe", &seen);
  store.Tables()->Add(probe);
  EXPECT_EQ(probe->Store(), &store);
  EXPECT_EQ(probe->FullName(), "StoresTestTables.Probe");
  // Remove frees the table as well, so probe must not be used after this.
  store.Tables()->Remove(probe);
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(store.Tables()->Find("Probe"), nullptr);

  TVekTable* made = store.Tables()->Add(std::string("Made"));
  EXPECT_EQ(made->Store(), &store);
  EXPECT_EQ(store.Tables()->Tables("made"), made);
  // The clash is found in spite of the different case, and the refused table must not be counted.
  EXPECT_EQ(MessageOf([&] { store.Tables()->Add(std::string("MADE")); }), "Duplicate item name \"MADE\"");
  EXPECT_EQ(store.Tables()->Count(), 1);
  EXPECT_EQ(MessageOf([&] { store.Tables()->Tables("Missing"); }), "Item named \"Missing\" not found");
  // a table freed on its own leaves the list and its names
  delete made;
  EXPECT_EQ(store.Tables()->Count(), 0);
  EXPECT_EQ(store.FindTable("Made"), nullptr);
}

TEST(VekStores, NamesStaySortedAndFollowRenames) {
  TVekStore store("StoresTestNames");
  // Added out of order on purpose: the list is expected to sort by name.
  for (const char* name : {"Trades", "Boards", "Quotes", "Candles"})
    store.AddTable(new TVekTable(name));
  std::string order;
  for (int32_t i = 0; i < store.Tables()->Count(); ++i)
    order += store.Tables()->Items(i)->Name() + " ";
  EXPECT_EQ(order, "Boards Candles Quotes Trades ");
  TVekTable* quotes = store.FindTable("quotes");
  ASSERT_NE(quotes, nullptr);
  quotes->SetName("Orders");
  EXPECT_EQ(store.FindTable("Orders"), quotes);
  EXPECT_EQ(store.FindTable("Quotes"), nullptr);
  // A rename to a name in use is refused, and both tables must still be found under the names they
  // had.
  EXPECT_THROW(quotes->SetName("Boards"), EVekError);
  EXPECT_EQ(store.FindTable("Orders"), quotes);
  EXPECT_EQ(store.FindTable("Boards")->Name(), "Boards");
}

TEST(VekStores, ClearKeepsTablesAndColumnsResetFreesThem) {
  TVekStore store("StoresTestClear");
  TVekTable* t = store.Tables()->Add(std::string("Quotes"));
  t->Columns()->Add("Code", dtInt32);
  t->Columns()->Add("Name", dtMemoString);
  t->SetPrimaryKey("Code");
  t->Insert({1, "first"});
  t->Insert({2, "second"});
  // The view is made before the clear to show that it survives: it is empty and up to date
  // afterwards, and receives the next row inserted.
  TVekView* v = t->Select("Code desc");
  store.Clear();
  EXPECT_EQ(store.Tables()->Count(), 1);
  EXPECT_EQ(t->Columns()->Count(), 2);
  EXPECT_EQ(t->Records()->Count(), 0);
  EXPECT_EQ(v->Count(), 0);
  EXPECT_TRUE(v->Actual());
  t->Insert({3, "third"});
  EXPECT_EQ(v->Count(), 1);
  // t and v are not used past this point, since Reset empties the list of tables too.
  store.Reset();
  EXPECT_EQ(store.Tables()->Count(), 0);
  EXPECT_EQ(store.FindTable("Quotes"), nullptr);
}

TEST(VekStores, VisibilityReachesEveryTablesViews) {
  TVekStore store("StoresTestVisibility");
  TVekTable* a = store.Tables()->Add(std::string("A"));
  TVekTable* b = store.Tables()->Add(std::string("B"));
  for (TVekTable* t : {a, b}) {
    t->Columns()->Add("Code", dtInt32);
    t->SetPrimaryKey("Code");
  }
  int statusEvents = 0;
  // The comparison adds 1 for a status change and 0 for other events, so inserts do not disturb
  // the count. Both handlers are declared after the store and so are destroyed before it.
  TVekViewHandler la([&](TVekView*, const PVekEvent e) { statusEvents += e->Reason == evStatusChange; });
  TVekViewHandler lb([&](TVekView*, const PVekEvent e) { statusEvents += e->Reason == evStatusChange; });
  la.SetCall(ctAlways);
  lb.SetCall(ctAlways);
  la.SetView(a->PrimaryView());
  lb.SetView(b->PrimaryView());
  // inside a bracket the views count changes; the store's status notification reaches them
  a->FreezeControls();
  b->FreezeControls();
  a->Insert({1});
  b->Insert({1});
  store.SetVisibility(viSpecial);
  EXPECT_EQ(store.Visibility(), viSpecial);
  // One event for each of the two views, delivered although both tables are still frozen.
  EXPECT_EQ(statusEvents, 2);
  a->UnlockControls();
  b->UnlockControls();
  // Closing each bracket sends one more status event to its view: 2 + 2 gives 4.
  EXPECT_EQ(statusEvents, 4);
  store.SetVisibility(viSpecial); // unchanged: nothing sent
  EXPECT_EQ(statusEvents, 4);
}

} // namespace
