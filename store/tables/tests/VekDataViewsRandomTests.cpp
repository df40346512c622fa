/*
 * Runs seeded random inserts, updates and deletes on a table and checks its views against a result
 * worked out from the table's rows alone. A factory given to the view list chooses the storage,
 * and the test is repeated for four kinds of it. After each batch the rows are copied into plain
 * structs, filtered and sorted with the standard library, and compared with the views by row
 * identifier. Mirrors rebuild the same rows from events alone, so a wrong position in an event
 * shows up as well as a wrong row in a view.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"

namespace {

// The values index StorageNames and shift the random seed, so the order here and the order of the
// names must stay the same.
enum TStorageKind { skSkip, skList, skTree, skLite };

class TKindFactory : public TVekStorageFactory {
public:
  explicit TKindFactory(TStorageKind Kind) : fKind(Kind) {}
  std::unique_ptr<TVekViewStorage> CreateStorage(TVekTable*, TVekView* Owner) override {
    switch (fKind) {
    case skList:
      return std::make_unique<TVekViewStorageList>(Owner);
    case skTree:
      return std::make_unique<TVekViewStorageTree>(Owner, 64);
    case skLite:
      return std::make_unique<TVekViewStorageLite>(Owner);
    default:
      return std::make_unique<TVekViewStorageSkip>(Owner);
    }
  }

private:
  TStorageKind fKind;
};

// Row values copied out of the table, so that the expected result depends on no view; RowID
// settles ties.
struct TRow {
  int Code;
  std::string Name;
  double Price;
  int Volume;
  uint32_t RowID;
};

// What a subscriber keeps: the rows in view order, rebuilt from the events alone.
struct TMirror {
  TVekView* View = nullptr;
  std::vector<TVekRecord*> Rows;
  int StatusEvents = 0;
  // The handler holds this mirror's address, so a mirror must not be moved or copied; the test
  // keeps each behind a unique_ptr. Declared last, it is destroyed before Rows.
  TVekViewHandler Link{[this](TVekView* v, const PVekEvent e) { Apply(v, e); }};
  void Reload(TVekView* v) {
    Rows.clear();
    if (!v) return;
    for (int32_t i = 0; i < v->Count(); ++i)
      Rows.push_back(v->Records()[i]);
  }
  // Replays one event on Rows. OldRow is the place before the change and NewRow the place once the
  // row has been taken out, so an update must erase before it inserts: with rows a b c d, OldRow 0
  // and NewRow 2, erasing gives b c d and inserting gives b c a d.
  void Apply(TVekView* v, const PVekEvent e) {
    switch (e->Reason) {
    case evSourceChange:
    case evStatusChange:
      // Source changes count here as well as status changes, which is where the 1 in the final
      // total of 1 + 6 comes from: it is the event sent on joining.
      ++StatusEvents;
      Reload(v);
      break;
    case evRecordInsert:
      Rows.insert(Rows.begin() + e->NewRow, e->Origin);
      break;
    case evRecordDelete:
      ASSERT_EQ(Rows.at(size_t(e->OldRow)), e->Origin);
      Rows.erase(Rows.begin() + e->OldRow);
      break;
    case evRecordUpdate:
      ASSERT_EQ(Rows.at(size_t(e->OldRow)), e->Origin);
      Rows.erase(Rows.begin() + e->OldRow);
      Rows.insert(Rows.begin() + e->NewRow, e->Origin);
      break;
    default:
      break;
    }
  }
};

const char* const StorageNames[] = {"Skip", "List", "Tree", "Lite"};

class VekViewRandom : public ::testing::TestWithParam<TStorageKind> {};

TEST_P(VekViewRandom, ViewsEqualTheTableFilteredAndSortedFromScratch) {
  // the table's own views, then a list made beside the table
  for (bool own : {true, false}) {
    SCOPED_TRACE(own);
    TVekTable table("Quotes");
    table.Columns()->Add("Code", dtInt32)->SetAllowNull(false);
    table.Columns()->Add("Name", dtAnsiString)->SetLength(8);
    table.Columns()->Add("Price", dtDouble);
    table.Columns()->Add("Volume", dtInt32);
    table.SetPrimaryKey("Code");
    std::unique_ptr<TVekViewList> beside;
    TVekViewList* views = own ? table.Views() : (beside = std::make_unique<TVekViewList>(&table)).get();
    views->SetStorageFactory(IRef<IVekStorageFactory>(new TKindFactory(GetParam())));

    std::mt19937 rng(1234 + unsigned(GetParam()));
    const char* names[] = {"ALFA", "BETA", "GAMMA", "DELTA", "OMEGA"};
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    for (int i = 0; i < 200; ++i)
      table.Insert({i, names[pick(5)], double(pick(50)), pick(100)});

    TVekView* byName = views->Add("ByName", "Name");
    views->SetDefaultView(byName);
    TVekView* filtered = views->Add("Filtered", "", "Volume >= 40");
    TVekView* descending = views->Add("Descending", "Price desc, Volume");
    // The default view runs by name upwards and this one downwards, yet rows of equal names must
    // still go by rising row identifier, so a plain reversal would be wrong.
    TVekView* derived = views->Add("Derived", "Name desc");
    ASSERT_TRUE(filtered->Actual() && descending->Actual() && derived->Actual());

    struct TCase {
      TVekView* View;
      std::function<bool(const TRow&)> Accept;
      std::function<bool(const TRow&, const TRow&)> Less;
    };
    auto byRowID = [](const TRow& a, const TRow& b) { return a.RowID < b.RowID; };
    // Each view's definition again as plain functions. Less ends with the row identifier, so no
    // two rows tie and just one order is right.
    std::vector<TCase> cases = {
        {filtered, [](const TRow& r) { return r.Volume >= 40; }, byRowID},
        {descending, [](const TRow&) { return true; },
         [](const TRow& a, const TRow& b) {
           if (a.Price != b.Price) return a.Price > b.Price;
           if (a.Volume != b.Volume) return a.Volume < b.Volume;
           return a.RowID < b.RowID;
         }},
        {derived, [](const TRow&) { return true; },
         [](const TRow& a, const TRow& b) { return a.Name != b.Name ? a.Name > b.Name : a.RowID < b.RowID; }},
    };
    std::vector<std::unique_ptr<TMirror>> mirrors;
    for (auto& c : cases) {
      mirrors.push_back(std::make_unique<TMirror>());
      mirrors.back()->Link.SetView(c.View);
    }

    int next = 200;
    for (int batch = 0; batch < 60; ++batch) {
      // Batches 9, 19 and so on to 59 are bracketed, six in all; their row events are held back
      // from the mirrors, which reload at the end.
      bool bracket = batch % 10 == 9;
      if (bracket) table.FreezeControls();
      for (int op = 0; op < 25; ++op) {
        int32_t n = table.Records()->Count();
        int kind = pick(10);
        // Under 10 rows only inserts are made, so pick(n) below never divides by zero.
        if (kind < 4 || n < 10) {
          table.Insert({next++, names[pick(5)], double(pick(50)), pick(100)});
        } else if (kind < 8) {
          TVekRecord* r = table.Records()->Items(pick(n));
          r->Edit();
          r->SetValueN("Price", double(pick(50)));
          if (pick(2)) r->SetValueN("Volume", pick(100));
          if (pick(4) == 0) r->SetValueN("Name", names[pick(5)]);
          r->Post();
        } else {
          table.Records()->Items(pick(n))->Delete();
        }
      }
      if (bracket) {
        table.UnlockControls();
        // The table tells its own list of the bracket's end; a list beside it has to be told here,
        // or the mirrors would stay behind.
        if (!own) views->StatusChanged();
      }
      std::vector<TRow> rows;
      for (int32_t i = 0; i < table.Records()->Count(); ++i) {
        TVekRecord* r = table.Records()->Items(i);
        rows.push_back({int(r->ValueN("Code").AsInteger()), r->ValueN("Name").AsString(),
                        r->ValueN("Price").AsDouble(), int(r->ValueN("Volume").AsInteger()), r->RowID()});
      }
      if (own) {
        // the primary view has no link: it places held-back rows when read
        std::vector<TRow> byCode = rows;
        std::sort(byCode.begin(), byCode.end(), [](const TRow& a, const TRow& b) { return a.Code < b.Code; });
        TVekView* p = table.PrimaryView();
        ASSERT_EQ(p->Count(), int32_t(byCode.size())) << "batch " << batch;
        for (size_t i = 0; i < byCode.size(); ++i)
          ASSERT_EQ(p->Records()[int32_t(i)]->RowID(), byCode[i].RowID) << "batch " << batch << " at " << i;
      }
      for (size_t k = 0; k < cases.size(); ++k) {
        std::vector<TRow> expect;
        std::copy_if(rows.begin(), rows.end(), std::back_inserter(expect), cases[k].Accept);
        std::stable_sort(expect.begin(), expect.end(), cases[k].Less);
        TVekView* v = cases[k].View;
        ASSERT_TRUE(v->Actual());
        ASSERT_EQ(v->Count(), int32_t(expect.size())) << v->Name() << " batch " << batch;
        for (size_t i = 0; i < expect.size(); ++i) {
          TVekRecord* r = v->Records()[int32_t(i)];
          ASSERT_EQ(r->RowID(), expect[i].RowID) << v->Name() << " batch " << batch << " at " << i;
          ASSERT_EQ(v->IndexOf(r), int32_t(i)) << v->Name();
        }
        if (v == descending && v->Count() > 0)
          for (int probe = 0; probe < 5; ++probe) {
            TVekRecord* r = v->Records()[pick(v->Count())];
            // The key covers both order columns, so the nearest search must land on the first row
            // with this price and volume: the row before it has to differ in at least one of them.
            Variant key[] = {r->ValueN("Price"), r->ValueN("Volume")};
            int32_t first = v->Find(key, 1, {loNearest});
            ASSERT_GE(first, 0);
            TVekRecord* at = v->Records()[first];
            EXPECT_EQ(at->ValueN("Price").AsDouble(), key[0].AsDouble());
            EXPECT_EQ(at->ValueN("Volume").AsInteger(), key[1].AsInteger());
            if (first > 0) {
              TVekRecord* before = v->Records()[first - 1];
              EXPECT_TRUE(before->ValueN("Price").AsDouble() != key[0].AsDouble() ||
                          before->ValueN("Volume").AsInteger() != key[1].AsInteger());
            }
            // Rows with the same price and volume are told apart by row identifier here, so the
            // exact place is expected, not just the first equal row.
            EXPECT_EQ(v->Find(r, {loUseRowID}), v->IndexOf(r));
          }
        ASSERT_EQ(mirrors[k]->Rows.size(), expect.size()) << v->Name() << " batch " << batch;
        for (size_t i = 0; i < expect.size(); ++i)
          ASSERT_EQ(mirrors[k]->Rows[i], v->Records()[int32_t(i)])
              << v->Name() << " batch " << batch << " at " << i;
      }
    }
    // the bracketed batches each reached every link as one status event
    for (auto& m : mirrors)
      EXPECT_EQ(m->StatusEvents, 1 + 6);
  }
}

INSTANTIATE_TEST_SUITE_P(Storages, VekViewRandom, ::testing::Values(skSkip, skList, skTree, skLite),
                         [](const ::testing::TestParamInfo<TStorageKind>& info) {
                           return std::string(StorageNames[info.param]);
                         });

} // namespace
