/*
 * Exercises a keyed record table through its public calls: rows, key constraint, views, filters,
 * observers and shared strings. A typical test builds a fresh table, sets its columns and key
 * while it is still empty, because structure changes are refused once rows exist, and then changes
 * rows directly or through Edit, a value setter and Post or Cancel. Results are read back by key,
 * by row identifier and in view order. The randomised tests apply the same steps to a std::map and
 * compare it with the table; their generators have fixed seeds, so a failing run can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "store/values/VekErrors.h"
#include "store/tables/tests/MessageOf.h"

namespace {

// Code (Int32, key), Name (AnsiString 16), Price (Double)
std::unique_ptr<TVekTable> MakeQuotes(const char* name = "Quotes") {
  // The table name reaches the names of its views and constraint: "Quotes" gives "UV_Quotes" in
  // the duplicate-key message. The caller owns the table.
  auto t = std::make_unique<TVekTable>(name);
  t->Columns()->Add("Code", dtInt32)->SetAllowNull(false);
  t->Columns()->Add("Name", dtAnsiString)->SetLength(16);
  t->Columns()->Add("Price", dtDouble);
  t->SetPrimaryKey("Code");
  return t;
}

TEST(VekTable, InsertFindUpsertDelete) {
  auto t = MakeQuotes();
  t->Insert({1, "SRBK", 250.5});
  t->Insert({2, "GRNG", 160.0});
  ASSERT_EQ(t->Records()->Count(), 2);
  TVekRecord* r = t->Records()->Find({2});
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ValueN("Name").AsString(), "GRNG");
  // Identifiers count from 0 in order of insertion, so the second row has 1.
  EXPECT_EQ(r->RowID(), 1u);

  // Key 2 exists, so Upsert changes that row in place and returns the same record. No identifier
  // is used up, which is why the row added for key 3 gets 2.
  TVekRecord* u = t->Upsert({2, "GRNG", 161.5});
  EXPECT_EQ(u, r);
  EXPECT_DOUBLE_EQ(r->ValueN("Price").AsDouble(), 161.5);
  TVekRecord* n = t->Upsert({3, "LDOL", 7000.0});
  EXPECT_EQ(t->Records()->Count(), 3);
  EXPECT_EQ(n->RowID(), 2u);

  EXPECT_TRUE(t->Delete({1}));
  // Deleting a key that is not there reports false and does not throw.
  EXPECT_FALSE(t->Delete({1}));
  EXPECT_EQ(t->Records()->Count(), 2);
  EXPECT_EQ(t->Records()->Find({1}), nullptr);
  EXPECT_TRUE(t->Modified());
}

TEST(VekTable, DuplicateKeyLeavesTableAsItWas) {
  auto t = MakeQuotes();
  t->Insert({1, "SRBK", 250.5});
  EXPECT_EQ(MessageOf([&] { t->Insert({1, "DUP", 1.0}); }), "Unique constraint \"UV_Quotes\" violated");
  EXPECT_EQ(t->Records()->Count(), 1);
  // A row that was made but not inserted counts as an orphan. Zero here shows that the refused
  // insert did not leave its row behind, which would go on blocking structure changes.
  EXPECT_EQ(t->OrphanRows(), 0);
  EXPECT_EQ(t->Records()->Find({1})->ValueN("Name").AsString(), "SRBK");
  // the next row still gets the next identifier
  EXPECT_EQ(t->Insert({2, "X", 1.0})->RowID(), 1u);

  TVekRecord* r = t->Records()->Find({2});
  r->Edit();
  // Moving key 2 to 1 collides with the first row. The clash shows up at Post, not when the value
  // is set.
  r->SetValueN("Code", 1);
  EXPECT_THROW(r->Post(), EVekError);
  // A refused Post leaves the record in its edit, so the caller has to correct the value or call
  // Cancel. Cancel brings back key 2, and the lookup still finds the same record under it.
  EXPECT_EQ(r->State(), rsEditing);
  r->Cancel();
  EXPECT_EQ(r->ValueN("Code").AsInteger(), 2);
  EXPECT_EQ(t->Records()->Find({2}), r);
}

TEST(VekTable, SkipPKCheckAcceptsDuplicates) {
  auto t = std::make_unique<TVekTable>("T");
  t->Columns()->Add("Code", dtInt32);
  t->SetOptions({vtoSkipPKCheck});
  t->SetPrimaryKey("Code");
  t->Insert({1});
  t->Insert({1});
  EXPECT_EQ(t->Records()->Count(), 2);
  // With two equal keys each Delete removes a single row, so the third call is the first to find
  // nothing.
  EXPECT_TRUE(t->Delete({1}));
  EXPECT_TRUE(t->Delete({1}));
  EXPECT_FALSE(t->Delete({1}));
}

TEST(VekTable, PrimaryKeyOnFilledTable) {
  auto t = std::make_unique<TVekTable>("T");
  t->Columns()->Add("Code", dtInt32);
  t->Insert({1});
  t->Insert({1});
  EXPECT_EQ(MessageOf([&] { t->SetPrimaryKey("Code"); }), "Duplicate rows for \"UV_T\"");
  // The key text stays empty after the refusal, so the table goes on as one without a key until
  // the duplicate row is removed.
  EXPECT_EQ(t->PrimaryKey(), "");
  t->Records()->Items(1)->Delete();
  t->SetPrimaryKey("Code");
  EXPECT_EQ(t->PrimaryKey(), "Code");
  t->SetPrimaryKey("Code"); // the same text changes nothing
  // A different key text is refused here because a row exists. An empty table accepts one, as
  // PrimaryKeyChangesGoThroughThePrimaryView shows.
  EXPECT_EQ(MessageOf([&] { t->SetPrimaryKey("Code desc"); }),
            "Cannot change options for primary table view");
}

TEST(VekTable, RestructureRefusedWithRows) {
  auto t = MakeQuotes();
  // NewRow(false) makes a row outside the record list. It blocks restructuring although Count is
  // still 0, and the caller has to free it.
  TVekRecord* orphan = t->NewRow(false);
  EXPECT_EQ(MessageOf([&] { t->Columns()->Add("Extra", dtInt32); }),
            "Cannot change structure for non-empty table \"Quotes\"");
  delete orphan;
  t->Insert({1, "A", 1.0});
  EXPECT_THROW(t->Columns()->Add("Extra", dtInt32), EVekError);
  // Length is part of the row layout, so it is locked like the column list, and the refused call
  // must leave the old 16 in place.
  EXPECT_THROW(t->Columns()->Items(1)->SetLength(20), EVekError);
  EXPECT_EQ(t->Columns()->Count(), 3);
  EXPECT_EQ(t->Columns()->Items(1)->Length(), 16);
  // a display property does not touch the layout
  t->Columns()->Items(1)->SetDisplayLabel("Security");
  EXPECT_EQ(t->Columns()->Items(1)->DisplayLabel(), "Security");
  // Clear drops the rows, restarts identifiers at 0 and so opens the structure for changes again.
  t->Clear();
  EXPECT_EQ(t->Records()->Count(), 0);
  EXPECT_EQ(t->LastRowID(), 0u);
  t->Columns()->Add("Extra", dtInt32);
  EXPECT_EQ(t->Columns()->Count(), 4);
}

// Tallies notifications by action. Actions without a case are ignored, so new kinds of
// notification do not disturb the counts.
struct StatusCounter : TInterfacedObject, IVekObserver {
  int Status = 0, Inserts = 0, Updates = 0, Deletes = 0;
  void Notify(PNotification n) override {
    switch (n->Action) {
    case acStatusChanged:
      ++Status;
      break;
    case acConfirmInsert:
      ++Inserts;
      break;
    case acConfirmUpdate:
      ++Updates;
      break;
    case acConfirmDelete:
      ++Deletes;
      break;
    default:
      break;
    }
  }
};

// Counts the table's own status notifications (they reach the top of the owner chain).
struct StatusTable : TVekTable {
  using TVekTable::TVekTable;
  int StatusCount = 0;
  void Handle(PNotification P) override {
    // The Sender test leaves out status changes of other objects that pass through this handler.
    // The base call must stay, or the table would lose its own handling of the notification.
    if (P->Action == acStatusChanged && P->Sender == this) ++StatusCount;
    TVekTable::Handle(P);
  }
};

TEST(VekTable, ObserversAndLoadBrackets) {
  auto t = std::make_unique<StatusTable>("S");
  t->Columns()->Add("Code", dtInt32);
  t->Columns()->Add("Name", dtAnsiString);
  t->Columns()->Add("Price", dtDouble);
  t->SetPrimaryKey("Code");
  IRef<StatusCounter> c(new StatusCounter);
  t->AppendObserver(IRef<IVekObserver>(c.get()));
  t->Clear(); // empty: no status notification
  EXPECT_EQ(t->StatusCount, 0);
  t->FreezeControls();
  t->FreezeControls();
  EXPECT_EQ(t->Status(), vtsUploads);
  // Brackets nest: after two freezes the first unlock still leaves one open, so the status stays
  // vtsUploads until the second.
  t->UnlockControls();
  EXPECT_EQ(t->Status(), vtsUploads);
  t->UnlockControls();
  EXPECT_EQ(t->Status(), vtsRegular);
  EXPECT_EQ(t->StatusCount, 2); // only the outermost bracket acts
  TVekRecord* r = t->Insert({1, "A", 1.0});
  // One row goes through insert, a posted edit and delete, so each confirm counter must end at
  // exactly 1.
  r->Edit();
  r->SetValueN("Price", 2.0);
  r->Post();
  r->Delete();
  EXPECT_EQ(c->Inserts, 1);
  EXPECT_EQ(c->Updates, 1);
  EXPECT_EQ(c->Deletes, 1);
  // The delete above emptied the table. This row gives Clear something to remove, so it sends its
  // two status notifications, unlike the silent Clear of the empty table at the start.
  t->Insert({2, "B", 1.0});
  int before = t->StatusCount;
  t->Clear();
  EXPECT_EQ(t->StatusCount, before + 2);
  t->RemoveObserver(c.get());
}

struct Sexton : TInterfacedObject, IVekSexton {
  // Keeps bare addresses of items that are being destroyed. They serve for comparison and must not
  // be dereferenced later.
  std::vector<TVekItem*> Seen;
  void SubjectDestroyed(TVekItem* s) override { Seen.push_back(s); }
};

TEST(VekTable, SextonsAndDeacons) {
  IRef<Sexton> s(new Sexton), d(new Sexton);
  // Holds the table's address past the inner scope, where the table itself is destroyed.
  TVekTable* raw;
  {
    auto t = MakeQuotes();
    raw = t.get();
    t->AppendSexton(IRef<IVekSexton>(s.get()));
    t->AppendDeacon(IRef<IVekSexton>(d.get()));
    TVekRecord* r = t->Insert({1, "A", 1.0});
    r->Delete();
    ASSERT_EQ(d->Seen.size(), 1u);
    // The record is gone by now, so r is compared as an address and not read.
    EXPECT_EQ(d->Seen[0], r);
  }
  // The sexton hears of the table's own end, once. The deleted record was reported to the deacon
  // and does not appear here.
  ASSERT_EQ(s->Seen.size(), 1u);
  EXPECT_EQ(s->Seen[0], raw);
}

TEST(VekTable, FiltersWithAcceptComponent) {
  auto t = MakeQuotes();
  TVekRecord* a = t->Insert({1, "A", 1.0});
  TVekRecord* b = t->Insert({2, "B", 5.0});
  IRef<TVekAccept> f(new TVekAccept);
  // The accept flag carries the verdict out by reference. With the limit at 2, row a at 1.0 is
  // refused and row b at 5.0 passes.
  f->OnAccept = [](TVekView*, TVekRecord* row, bool& accept) {
    accept = row->ValueN("Price").AsDouble() > 2;
  };
  f->SetTable(t.get());
  EXPECT_TRUE(t->HasFilters());
  EXPECT_FALSE(t->ApplyFilters(nullptr, a));
  EXPECT_TRUE(t->ApplyFilters(nullptr, b));
  // A disabled filter stays attached but no longer counts: HasFilters turns false and row a passes
  // again. Detach ends the link for good.
  f->SetEnabled(false);
  EXPECT_FALSE(t->HasFilters());
  EXPECT_TRUE(t->ApplyFilters(nullptr, a));
  f->SetEnabled(true);
  EXPECT_TRUE(t->HasFilters());
  f->Detach();
  EXPECT_FALSE(t->HasFilters());
}

TEST(VekTable, MaxRecords) {
  auto t = MakeQuotes();
  t->SetMaxRecords(10);
  // Keys 0 to 9 fill the table to its limit of 10, so the insert of key 10 is the first to fail,
  // and it must leave no orphan row.
  for (int i = 0; i < 10; ++i)
    t->Insert({i, "x", 1.0});
  EXPECT_EQ(MessageOf([&] { t->Insert({10, "x", 1.0}); }), "List size limit exceeded");
  EXPECT_EQ(t->Records()->Count(), 10);
  EXPECT_EQ(t->OrphanRows(), 0);
}

// A 100k-row keyed table: filled, edited and searched by key, contents checked.
TEST(VekTable, HundredThousandKeyedRows) {
  constexpr int N = 100000;
  auto t = std::make_unique<TVekTable>("Big");
  t->Columns()->Add("Code", dtAnsiString)->SetLength(12);
  t->Columns()->Add("Qty", dtInt64);
  t->Columns()->Add("Price", dtDouble);
  t->SetPrimaryKey("Code");
  std::mt19937 rng(7);
  std::vector<int> order(N);
  for (int i = 0; i < N; ++i)
    order[size_t(i)] = i;
  std::shuffle(order.begin(), order.end(), rng);
  // Gives distinct, scattered keys: 1000003 is prime, so no two values of i below it share a
  // remainder. For example 1 gives "S7919", and 127 gives 1005713 and so "S5710". The product
  // stays below 800 million for i under 100000, so int does not overflow, and the text has at most
  // 8 characters against a length of 12.
  auto code = [](int i) { return "S" + std::to_string(i * 7919 % 1000003); };
  t->FreezeControls();
  for (int i : order)
    t->Insert({code(i), int64_t(i), i * 0.5});
  t->UnlockControls();
  ASSERT_EQ(t->Records()->Count(), N);
  // Edits every third row, so 3 ends with Qty -3 while 4 keeps 4. The full pass below checks
  // edited and untouched rows alike.
  for (int i = 0; i < N; i += 3) {
    TVekRecord* r = t->Records()->Find({code(i)});
    ASSERT_NE(r, nullptr);
    r->Edit();
    r->SetValueN("Qty", int64_t(-i));
    r->Post();
  }
  for (int i = 0; i < N; ++i) {
    TVekRecord* r = t->Records()->Find({code(i)});
    ASSERT_NE(r, nullptr) << i;
    ASSERT_EQ(r->ValueN("Qty").AsInt64(), i % 3 == 0 ? -i : i);
    ASSERT_DOUBLE_EQ(r->ValueN("Price").AsDouble(), i * 0.5);
  }
  EXPECT_EQ(t->Records()->Find({"nope"}), nullptr);
  // rows stay in identifier order and are found by identifier
  for (uint32_t id : {0u, 1u, 4999u, 99999u})
    ASSERT_EQ(t->Records()->FindRowID(id)->RowID(), id);
  // Takes a row by position and asks for its position back; the two must agree deep inside the
  // list.
  EXPECT_EQ(t->Records()->IndexOf(t->Records()->Items(54321)), 54321);
}

// Random edit/post/cancel/delete/insert sequences against a plain map of key to value.
TEST(VekTable, RandomOperationsMatchModel) {
  auto t = std::make_unique<TVekTable>("Model");
  t->Columns()->Add("K", dtInt32)->SetAllowNull(false);
  t->Columns()->Add("V", dtAnsiString)->SetLength(8);
  t->SetPrimaryKey("K");
  std::map<int, std::string> model;
  std::mt19937 rng(12345);
  // At most one edit is open at a time. The pending key and value reach the model only after a
  // successful Post, so a cancelled edit leaves the model alone.
  TVekRecord* editing = nullptr;
  int editingKey = 0;
  std::string pendingValue;
  int pendingKey = 0;
  for (int step = 0; step < 20000; ++step) {
    int op = int(rng() % 6);
    int k = int(rng() % 200);
    std::string v = "v" + std::to_string(rng() % 1000);
    if (editing) {
      if (op < 2) {
        // A row may keep its own key, so only a changed key can clash: editing 7 with 9 pending
        // clashes if the model holds a 9.
        bool clash = pendingKey != editingKey && model.count(pendingKey);
        if (clash) {
          EXPECT_THROW(editing->Post(), EVekError);
          editing->Cancel();
        } else {
          editing->Post();
          // The old key is erased before the new one is written. In the other order, an edit that
          // kept its key would remove the entry just stored.
          model.erase(editingKey);
          model[pendingKey] = pendingValue;
        }
      } else if (op < 4) {
        editing->Cancel();
      } else {
        editing->Delete(); // cancels the edit first
        model.erase(editingKey);
      }
      editing = nullptr;
      continue;
    }
    TVekRecord* r = t->Records()->Find({k});
    // Checks on each step without an open edit that table and model agree on whether the key
    // exists.
    ASSERT_EQ(r != nullptr, model.count(k) == 1);
    if (op == 0 || op == 1) {
      if (r) {
        EXPECT_THROW(t->Insert({k, v}), EVekError);
      } else {
        t->Insert({k, v});
        model[k] = v;
      }
    } else if (op == 2 && r) {
      r->Delete();
      model.erase(k);
    } else if (r) {
      // Reached with op 3, 4 or 5 on an existing key; for a missing key these steps do nothing.
      // The edit stays open, and the next step posts, cancels or deletes it.
      r->Edit();
      editing = r;
      editingKey = k;
      // Only op 5 tries to move the key. The target comes from the same 200 keys, so clashes at
      // Post do occur.
      pendingKey = op == 5 ? int(rng() % 200) : k;
      pendingValue = v;
      r->SetValueN("K", pendingKey);
      r->SetValueN("V", v);
      // During an edit OldN still gives the committed key, while the setters above changed the
      // pending one.
      EXPECT_EQ(r->OldN("K").AsInteger(), k);
    }
  }
  if (editing) editing->Cancel();
  ASSERT_EQ(t->Records()->Count(), int32_t(model.size()));
  uint32_t lastID = 0;
  for (int32_t i = 0; i < t->Records()->Count(); ++i) {
    TVekRecord* r = t->Records()->Items(i);
    if (i > 0) {
      // Deletes leave gaps, but identifiers must still rise strictly along the record list.
      EXPECT_GT(r->RowID(), lastID);
    }
    lastID = r->RowID();
    int k = r->ValueN("K").AsInteger();
    ASSERT_EQ(model.count(k), 1u);
    EXPECT_EQ(r->ValueN("V").AsString(), model[k]);
  }
  for (auto& [k, v] : model)
    ASSERT_NE(t->Records()->Find({k}), nullptr);
}

// ---- the table's own views

std::vector<int> ViewCodes(TVekView* v) {
  // Lists the Code column in the view's own order, so it works for tables that have a column of
  // that name.
  std::vector<int> r;
  for (int32_t i = 0; i < v->Count(); ++i)
    r.push_back(int(v->Records()[i]->ValueN("Code").AsInteger()));
  return r;
}

TEST(VekTableViews, PrimaryViewIsTheDefaultViewUntilFiltersCome) {
  auto t = MakeQuotes("T");
  // Setting the key made this unique view, which also serves as the default view as long as no
  // filter is attached.
  TVekView* p = t->PrimaryView();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Name(), "UV_T");
  EXPECT_EQ(p->Reason(), vrUnique);
  EXPECT_TRUE(p->Options().Contains(voPrimary) && p->Options().Contains(voUnique));
  EXPECT_EQ(t->DefaultView(), p);
  for (int code : {3, 1, 2})
    t->Insert({code, "X", double(code)});
  EXPECT_EQ(ViewCodes(p), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(MessageOf([&] { p->SetFilter("Code > 1"); }), "Cannot change options for primary table view");
  EXPECT_EQ(MessageOf([&] { p->SetOrderBy("Code desc"); }), "Cannot change options for primary table view");

  IRef<TVekAccept> f(new TVekAccept);
  f->OnAccept = [](TVekView*, TVekRecord* row, bool& accept) {
    accept = row->ValueN("Code").AsInteger() != 2;
  };
  f->SetTable(t.get());
  // An attached filter makes the table switch to a separate default view, which takes its order
  // from the key and leaves out code 2.
  TVekView* d = t->DefaultView();
  ASSERT_NE(d, p);
  EXPECT_EQ(d->Name(), "DV_T");
  EXPECT_EQ(d->OrderBy(), "Code");
  EXPECT_EQ(ViewCodes(d), (std::vector<int>{1, 3}));
  EXPECT_EQ(ViewCodes(p), (std::vector<int>{1, 2, 3})); // the primary view holds every row
  EXPECT_EQ(MessageOf([&] { d->SetFilter("Code > 1"); }), "Cannot change options for default table view");
  EXPECT_EQ(MessageOf([&] { d->SetOrderBy("Name"); }), "Cannot change options for default table view");
  f->Detach();
  EXPECT_EQ(t->DefaultView(), p);
  // The filtered default view is gone once the filter is detached, so d must not be used from here
  // on.
  EXPECT_EQ(t->Views()->Find("DV_T"), nullptr);

  // The table is emptied first, since a filled table refuses a changed key. An empty key text then
  // removes the primary view as well.
  t->Clear();
  t->SetPrimaryKey("");
  EXPECT_EQ(t->PrimaryView(), nullptr);
  EXPECT_EQ(t->Views()->Count(), 0);
  EXPECT_EQ(t->GetDefaultView(0), nullptr);
  // without a key the default view holds the rows in identifier order
  t->Insert({5, "X", 1.0});
  t->Insert({4, "X", 1.0});
  EXPECT_EQ(ViewCodes(t->DefaultView()), (std::vector<int>{5, 4}));
}

TEST(VekTableViews, SelectNamesAndOrders) {
  auto t = MakeQuotes("T");
  for (int code : {3, 1, 2})
    t->Insert({code, code == 2 ? "B" : "A", double(10 - code)});
  // An empty order falls back to the key, giving 1, 2, 3. The call below passes true as its last
  // argument and gets the order of insertion, 3, 1, 2.
  TVekView* byKey = t->Select("");
  TVekView* natural = t->Select("", "", {}, true);
  // The filter text and the callback must both accept a row. Name = 'A' keeps codes 3 and 1, and
  // the callback then drops 3.
  TVekView* filtered = t->SelectA("Price desc", "Name = 'A'", [](TVekView*, TVekRecord* r, bool& accept) {
    accept = r->ValueN("Code").AsInteger() < 3;
  });
  // Subtracting a from b turns the order round, so higher codes come first.
  TVekView* custom = t->SelectEx("", [](TVekRecord* a, TVekRecord* b) {
    return int32_t(b->ValueN("Code").AsInteger() - a->ValueN("Code").AsInteger());
  });
  EXPECT_EQ(byKey->Name(), "VW_T");
  // The plain name is taken by the first view, so the second one gets a numbered suffix.
  EXPECT_EQ(natural->Name(), "VW_T_0");
  EXPECT_EQ(byKey->Reason(), vrSelect);
  EXPECT_EQ(ViewCodes(byKey), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ViewCodes(natural), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(ViewCodes(filtered), (std::vector<int>{1}));
  EXPECT_EQ(ViewCodes(custom), (std::vector<int>{3, 2, 1}));
  // a failing definition frees the view it made
  int32_t before = t->Views()->Count();
  EXPECT_THROW(t->Select("Missing"), Exception);
  EXPECT_THROW(t->Select("", "Code +"), Exception);
  EXPECT_EQ(t->Views()->Count(), before);
  // Code 0 passes both filters, and its price of 100 stands before the 9 of code 1 in descending
  // order, so the open view reads 0, 1.
  t->Insert({0, "A", 100.0});
  EXPECT_EQ(ViewCodes(filtered), (std::vector<int>{0, 1}));
}

TEST(VekTableViews, PrimaryKeyChangesGoThroughThePrimaryView) {
  auto t = std::make_unique<TVekTable>("K");
  t->Columns()->Add("Code", dtInt32);
  t->Columns()->Add("Other", dtInt32);
  t->SetPrimaryKey("Code");
  TVekView* p = t->PrimaryView();
  // an empty table takes a new key in the same primary view
  t->SetPrimaryKey("Other desc");
  EXPECT_EQ(t->PrimaryView(), p);
  EXPECT_EQ(p->OrderBy(), "Other desc");
  // a renamed key column renames the key and the view's order
  t->Columns()->Names("Other")->SetName("Rank");
  EXPECT_EQ(t->PrimaryKey(), "Rank desc");
  EXPECT_EQ(p->OrderBy(), "Rank desc");
  EXPECT_TRUE(p->Actual());
  t->Insert({1, 10});
  t->Insert({2, 30});
  // The rows have Rank 10 and 30, so descending order puts code 2 first. Find likewise expects a
  // Rank value now, not a Code.
  EXPECT_EQ(ViewCodes(p), (std::vector<int>{2, 1}));
  EXPECT_EQ(t->Records()->Find({30})->ValueN("Code").AsInteger(), 2);
  // a primary view freed directly ends the key
  delete p;
  EXPECT_EQ(t->PrimaryView(), nullptr);
  EXPECT_EQ(t->PrimaryKey(), "");
  // The row with Rank 30 is still in the table, but without a key there is nothing to look it up
  // by.
  EXPECT_EQ(t->Records()->Find({30}), nullptr);
}

TEST(VekTableViews, PrimaryViewFollowsRandomChangesBetweenReads) {
  // without links the primary view places rows when it is read; with a link, at once
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked);
    auto t = std::make_unique<TVekTable>("R");
    t->Columns()->Add("Code", dtInt32)->SetAllowNull(false);
    t->Columns()->Add("Qty", dtInt32);
    t->SetPrimaryKey("Code desc");
    // The handler does nothing; being attached to the view is what matters. It is declared after
    // the table, so it is destroyed before it.
    TVekViewHandler link([](TVekView*, const PVekEvent) {});
    if (linked) link.SetView(t->PrimaryView());
    std::map<int, int> model;
    std::mt19937 rng(7);
    for (int step = 0; step < 6000; ++step) {
      int k = int(rng() % 400), op = int(rng() % 10);
      TVekRecord* r = t->Records()->Find({k});
      if (op < 5 && !r) {
        t->Insert({k, step});
        model[k] = step;
      } else if (op < 7 && r) {
        int to = int(rng() % 400);
        // A target in use, k itself included, ends the step at once, so the Post below never meets
        // a duplicate.
        if (model.count(to)) continue;
        r->Edit();
        r->SetValueN("Code", to);
        r->Post();
        model.erase(k);
        model[to] = step;
      } else if (op < 9 && r) {
        r->Delete();
        model.erase(k);
      }
      // reads now and then: a few rows held back, or many
      if (step % (step < 3000 ? 7 : 499) == 0 || step == 5999) {
        // Steps below 3000 read at each multiple of 7, so few changes pile up. Later reads come
        // 499 steps apart and find many. Step 5999 is not a multiple of 499 and is named apart so
        // that the final state is checked.
        std::vector<int> expected;
        // The key is descending and the map ascending, so the map is walked backwards.
        for (auto it = model.rbegin(); it != model.rend(); ++it)
          expected.push_back(it->first);
        ASSERT_EQ(ViewCodes(t->PrimaryView()), expected) << step;
        if (!model.empty()) {
          // The smallest key stands last in a descending view, so Find must return the last
          // position.
          EXPECT_EQ(t->PrimaryView()->Find({model.begin()->first}), int32_t(model.size()) - 1);
        }
      }
    }
  }
}

TEST(VekTableViews, UpdatesOfRowsHeldBackOrPlacedKeepTheirPlaces) {
  // the primary view without links holds inserted rows back; updates that keep the key, of rows
  // waiting and of rows placed, and one that changes it, all read back in key order
  auto t = std::make_unique<TVekTable>("T");
  t->Columns()->Add("Code", dtInt32)->SetAllowNull(false);
  t->Columns()->Add("Qty", dtInt32);
  t->SetPrimaryKey("Code");
  for (int k : {5, 1, 9, 3})
    t->Insert({k, k * 10});
  // Reading the view places these four rows. Keys 7 and 2 come after the read and are still
  // waiting when the edits start.
  EXPECT_EQ(ViewCodes(t->PrimaryView()), (std::vector<int>{1, 3, 5, 9}));
  for (int k : {7, 2})
    t->Insert({k, k * 10});
  // A failed ASSERT in here leaves the lambda only; the test itself runs on.
  auto edit = [&](int k, const char* column, int value) {
    TVekRecord* r = t->Records()->Find({k});
    ASSERT_TRUE(r) << k;
    r->Edit();
    r->SetValueN(column, value);
    r->Post();
  };
  edit(7, "Qty", -7); // waiting
  edit(3, "Qty", -3); // placed
  edit(9, "Code", 4);
  // Placed 1, 3, 5, 9 and waiting 7, 2 merge while 9 becomes 4, which gives 1, 2, 3, 4, 5, 7.
  EXPECT_EQ(ViewCodes(t->PrimaryView()), (std::vector<int>{1, 2, 3, 4, 5, 7}));
  TVekView* v = t->PrimaryView();
  EXPECT_EQ(v->Records()[v->Find({7})]->ValueN("Qty").AsInteger(), -7);
  EXPECT_EQ(v->Records()[v->Find({3})]->ValueN("Qty").AsInteger(), -3);
  // A view's Find returns a position and -1 for a missing key, unlike the record list's Find,
  // which returns a record or null.
  EXPECT_EQ(v->Find({9}), -1);
}

TEST(VekTableViews, SkipPKCheckKeepsEqualKeysThroughRebuilds) {
  auto t = std::make_unique<TVekTable>("T");
  t->Columns()->Add("Code", dtInt32);
  t->SetOptions({vtoSkipPKCheck});
  t->SetPrimaryKey("Code");
  // During this load the view is not kept up to date; LeaveLoad rebuilds it. The rebuild has to
  // honour the skip option too, or the two rows with key 2 would make it fail.
  t->EnterLoad(vtsMassive);
  t->Insert({2});
  t->Insert({1});
  t->Insert({2});
  EXPECT_FALSE(t->PrimaryView()->Actual());
  t->LeaveLoad();
  EXPECT_TRUE(t->PrimaryView()->Actual());
  EXPECT_EQ(ViewCodes(t->PrimaryView()), (std::vector<int>{1, 2, 2}));
}

TEST(VekTableViews, FailedRebuildAtTheEndOfABracketLeavesTheOtherViewsBuilt) {
  auto t = std::make_unique<TVekTable>("T");
  t->Columns()->Add("Code", dtInt32);
  t->Columns()->Add("Price", dtDouble);
  TVekView* unique = t->Views()->MakeIndex("Price", {voUnique});
  // This unique view is not the primary key, yet once active it enforces its rule on Price in the
  // rebuild.
  unique->SetActive(true);
  TVekView* all = t->Select("Code");
  t->EnterLoad(vtsMassive);
  // Both rows have price 5.0. The inserts pass because uniqueness is not checked inside the
  // bracket, and the clash appears when LeaveLoad rebuilds the views.
  t->Insert({1, 5.0});
  t->Insert({2, 5.0});
  EXPECT_EQ(MessageOf([&] { t->LeaveLoad(); }), "Duplicate rows for \"UV_T\"");
  // The bracket is closed although LeaveLoad threw, so the caller must not leave it a second time.
  EXPECT_EQ(t->Status(), vtsRegular);
  EXPECT_FALSE(unique->Actual());
  EXPECT_TRUE(all->Actual());
  EXPECT_EQ(ViewCodes(all), (std::vector<int>{1, 2}));
}

TEST(VekTableViews, ClearOfAnEmptyTableStartsIdentifiersAgainSilently) {
  auto t = std::make_unique<StatusTable>("S");
  t->Columns()->Add("Code", dtInt32);
  t->Insert({1})->Delete();
  // LastRowID is the identifier the next row will get: 1 after a single row with identifier 0,
  // even though that row was deleted.
  EXPECT_EQ(t->LastRowID(), 1u);
  t->Clear();
  EXPECT_EQ(t->StatusCount, 0);
  EXPECT_EQ(t->LastRowID(), 0u);
  EXPECT_EQ(t->Insert({2})->RowID(), 0u);
  // a row made and not inserted outlives the clear and still blocks restructuring
  std::unique_ptr<TVekRecord> orphan(t->NewRow(false));
  t->Clear();
  EXPECT_EQ(t->OrphanRows(), 1);
  EXPECT_THROW(t->Columns()->Add("Extra", dtInt32), EVekError);
  orphan.reset();
  EXPECT_EQ(t->OrphanRows(), 0);
  t->Columns()->Add("Extra", dtInt32);
}

} // namespace

namespace {

// The same model run over a wide table whose rows hold shared strings, wide strings and trailing
// nullable cells that are stripped from committed buffers.
TEST(VekTable, RandomOperationsOnWideRowsMatchModel) {
  // Empty Memo or Wide stands for a null cell, and Tail has meaning only when HasTail is set.
  struct Value {
    std::string Memo, Wide;
    bool HasTail = false;
    int64_t Tail = 0;
  };
  auto t = std::make_unique<TVekTable>("Wide");
  t->SetOptions({vtoStripNulls});
  t->Columns()->Add("K", dtInt32)->SetAllowNull(false);
  t->Columns()->Add("Memo", dtMemoString)->SetDictionary("Codes:64");
  t->Columns()->Add("Wide", dtWideString)->SetLength(6);
  t->Columns()->Add("Tail", dtInt64);
  t->SetPrimaryKey("K");
  std::map<int, Value> model;
  std::mt19937 rng(99);
  auto random = [&] {
    Value v;
    // One memo in four is empty, and the others come from five texts, M0 to M4, so many rows share
    // the same string.
    v.Memo = rng() % 4 ? "M" + std::to_string(rng() % 5) : "";
    // The two escaped bytes are one non-ASCII letter in UTF-8. With up to two digits the text has
    // at most three characters, within the length of 6.
    v.Wide = rng() % 3 ? "\xD0\x96" + std::to_string(rng() % 100) : "";
    v.HasTail = rng() % 2;
    v.Tail = int64_t(rng() % 1000);
    return v;
  };
  auto row = [](int k, const Value& v) {
    return std::vector<Variant>{k, v.Memo.empty() ? Null() : Variant(v.Memo),
                                v.Wide.empty() ? Null() : Variant(v.Wide),
                                v.HasTail ? Variant(v.Tail) : Null()};
  };
  for (int step = 0; step < 5000; ++step) {
    int k = int(rng() % 50);
    TVekRecord* r = t->Records()->Find({k});
    ASSERT_EQ(r != nullptr, model.count(k) == 1);
    switch (rng() % 4) {
    case 0: {
      Value v = random();
      auto values = row(k, v);
      // Covers both cases, a new key or an existing row whose strings are replaced, and the model
      // entry is overwritten to match.
      t->Upsert(values.data(), int32_t(values.size()));
      model[k] = v;
      break;
    }
    case 1:
      if (r) {
        r->Delete();
        model.erase(k);
      }
      break;
    case 2:
      if (r) {
        Value v = random();
        auto values = row(k, v);
        r->Edit();
        r->SetValues(values.data(), int32_t(values.size()));
        // Cells without a value are cleared one by one, so an earlier value cannot remain in the
        // row.
        if (v.Memo.empty()) r->SetNullI(1);
        if (v.Wide.empty()) r->SetNullI(2);
        if (!v.HasTail) r->SetNullI(3);
        // Half of the edits are dropped. Strings taken up by a cancelled edit must be released
        // again, which the dictionary count at the end would reveal.
        if (rng() % 2) {
          r->Post();
          model[k] = v;
        } else {
          r->Cancel();
        }
      }
      break;
    default:
      // About one step in 200 clears the table, a quarter times a fiftieth, so the model is
      // refilled many times in 5000 steps.
      if (rng() % 50 == 0) {
        t->Clear();
        model.clear();
      }
      break;
    }
  }
  ASSERT_EQ(t->Records()->Count(), int32_t(model.size()));
  for (auto& [k, v] : model) {
    TVekRecord* r = t->Records()->Find({k});
    ASSERT_NE(r, nullptr);
    // A null cell converts to empty text, which matches how the model marks a missing value.
    EXPECT_EQ(VarToStr(r->ValueI(1)), v.Memo);
    EXPECT_EQ(VarToStr(r->ValueI(2)), v.Wide);
    EXPECT_EQ(r->IsNullI(3), !v.HasTail);
    if (v.HasTail) {
      EXPECT_EQ(r->ValueI(3).AsInt64(), v.Tail);
    }
  }
  // every shared string still held belongs to some row
  TVekDictionary* d = t->GetStrings()->GetDictionary(t->Columns()->Items(1));
  std::set<std::string> memos;
  for (auto& [k, v] : model)
    if (!v.Memo.empty()) memos.insert(v.Memo);
  // The count equals the number of distinct memos only if upserts, deletes, cancelled edits and
  // clears have each given up the strings they no longer use.
  EXPECT_EQ(d->Count(), int32_t(memos.size()));
}

} // namespace
