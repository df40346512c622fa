#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"

namespace {

// Told of every row notification before the table's views.
class TObserver : public TInterfacedObject, public IVekObserver {
public:
  std::function<void(PNotification)> OnNotify;
  void Notify(PNotification P) override {
    if (OnNotify) OnNotify(P);
  }
};

// A view without links (it holds inserted rows back and places them when read) and its twin of
// the same definition with a link (it places every row as it comes), with their accept events'
// counts.
struct TTwins {
  TVekView* Held = nullptr;
  TVekView* Told = nullptr;
  int HeldAccepts = 0, ToldAccepts = 0;
};

} // namespace

TEST(VekViewPlacement, HeldBackRowsReadAsRowsPlacedOneByOne) {
  // random inserts, updates that move rows or not, deletes and edits left open or cancelled, with
  // reads of every kind in between, also amid posts (a table observer reads before the views are
  // told, a link after): every held view reads exactly as its twin does, and their accept events
  // ran as often
  TVekTable t("Quotes");
  t.Columns()->Add("Code", dtInt32)->SetAllowNull(false);
  t.Columns()->Add("Name", dtAnsiString)->SetLength(8);
  t.Columns()->Add("Price", dtDouble);
  t.Columns()->Add("Volume", dtInt32);
  t.SetPrimaryKey("Code");
  struct TDefinition {
    const char* OrderBy;
    const char* Filter;
    bool Event;
  };
  const TDefinition definitions[] = {{"Price desc", "", false},
                                     {"Name, Volume desc", "", false},
                                     {"", "Volume >= 40", false},
                                     {"Price, Name", "Volume < 90", true},
                                     {"Code", "", false}};
  std::vector<std::unique_ptr<TTwins>> twins;
  std::vector<std::unique_ptr<TVekViewHandler>> links;
  bool readOnEvent = false;
  // Where: the moment of the read; Probes: searches too (only with no edit open and no post
  // underway: an edited row out of its place makes a search's result depend on its path)
  std::function<void(const char* Where, bool Probes)> check;
  for (size_t i = 0; i < std::size(definitions); ++i) {
    const TDefinition& d = definitions[i];
    auto w = std::make_unique<TTwins>();
    std::string n = std::to_string(i);
    w->Held = t.Views()->Add("Held" + n, d.OrderBy, d.Filter);
    w->Told = t.Views()->Add("Told" + n, d.OrderBy, d.Filter);
    if (d.Event) {
      TTwins* p = w.get();
      auto accept = [](int& Count) {
        return [&Count](TVekView*, TVekRecord* Row, bool& Accept) {
          ++Count;
          Accept = Row->ValueN("Volume").AsInteger() % 3 != 0;
        };
      };
      w->Held->SetOnAccept(accept(p->HeldAccepts));
      w->Told->SetOnAccept(accept(p->ToldAccepts));
    }
    links.push_back(std::make_unique<TVekViewHandler>([&](TVekView*, const PVekEvent) {
      if (readOnEvent) {
        readOnEvent = false;
        check("on an event", false);
      }
    }));
    links.back()->SetView(w->Told);
    twins.push_back(std::move(w));
  }
  // the primary view holds rows back too; its twin is ordered by the key
  twins.push_back(std::make_unique<TTwins>());
  twins.back()->Held = t.PrimaryView();
  twins.back()->Told = twins[4]->Told;
  ASSERT_EQ(t.PrimaryView()->LinkCount(), 0);

  std::mt19937 rng(2027);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  const char* names[] = {"ALFA", "BETA", "GAMMA", "DELTA", "OMEGA", "ALFALFA1"};
  check = [&](const char* Where, bool Probes) {
    for (const auto& w : twins) {
      TVekView* held = w->Held;
      TVekView* told = w->Told;
      int32_t n = told->Count();
      ASSERT_EQ(held->Count(), n) << held->Name() << " " << Where;
      EXPECT_EQ(w->HeldAccepts, w->ToldAccepts) << held->Name() << " " << Where;
      std::vector<TVekRecord*> seen;
      for (IRef<IListEnumerator> e = held->Records().GetEnumerator(); e->MoveNext();)
        seen.push_back(static_cast<TVekRecord*>(e->Current()));
      ASSERT_EQ(int32_t(seen.size()), n) << held->Name() << " " << Where;
      for (int32_t i = 0; i < n; ++i) {
        if (seen[size_t(i)] != told->Records()[i]) {
          for (int32_t j = std::max(0, i - 3); j < std::min(n, i + 4); ++j)
            fprintf(stderr, "%d: held %u/%d told %u/%d\n", j, seen[size_t(j)]->RowID(),
                    int(seen[size_t(j)]->ValueN("Volume").AsInteger()), told->Records()[j]->RowID(),
                    int(told->Records()[j]->ValueN("Volume").AsInteger()));
        }
        ASSERT_EQ(seen[size_t(i)], told->Records()[i]) << held->Name() << " " << Where << " at " << i;
      }
      for (int probe = 0; Probes && probe < 4 && n > 0; ++probe) {
        TVekRecord* r = told->Records()[pick(n)];
        ASSERT_EQ(held->IndexOf(r), told->IndexOf(r)) << held->Name() << " " << Where;
        if (held->Columns()->Count() > 0) {
          Variant key[] = {r->ValueC(held->Columns()->Items(0))};
          EXPECT_EQ(held->Find(key, 0, {loNearest}), told->Find(key, 0, {loNearest})) << held->Name();
          // without loNearest any row of the key will do: which one depends on the buckets
          int32_t any = held->Find(key, 0);
          ASSERT_GE(any, 0) << held->Name();
          EXPECT_EQ(held->Records()[any]->ValueC(held->Columns()->Items(0)).AsString(), key[0].AsString());
        }
      }
    }
  };
  bool readAmidPost = false;
  auto observer = IRef<IVekObserver>(new TObserver);
  static_cast<TObserver*>(observer.get())->OnNotify = [&](PNotification P) {
    if (readAmidPost && P->Action == acConfirmUpdate) {
      readAmidPost = false;
      check("amid a post", false);
    }
  };
  t.AppendObserver(observer);

  int next = 0;
  auto someRow = [&] { return t.Records()->Items(pick(t.Records()->Count())); };
  auto change = [&](TVekRecord* r) {
    int what = pick(4);
    if (what == 0 || what == 3) r->SetValueN("Price", double(pick(40)) + (pick(3) == 0 ? 0.5 : 0));
    if (what == 1 || what == 3) r->SetValueN("Volume", pick(100));
    if (what == 2) r->SetValueN("Name", names[pick(6)]);
    if (pick(8) == 0) {
      int code = 100000 + next++;
      r->SetValueN("Code", code);
    }
  };
  for (int round = 0; round < 300; ++round) {
    // from a few rows held back to many
    int ops = pick(round % 5 == 0 ? 400 : 40);
    for (int op = 0; op < ops; ++op) {
      int kind = pick(20);
      int32_t count = t.Records()->Count();
      if (kind < 10 || count < 20) {
        t.Insert({next++, names[pick(6)], double(pick(40)), pick(100)});
      } else if (kind < 16) {
        TVekRecord* r = someRow();
        r->Edit();
        change(r);
        readAmidPost = pick(10) == 0;
        readOnEvent = pick(10) == 0;
        r->Post();
        readAmidPost = readOnEvent = false;
      } else if (kind < 18) {
        someRow()->Delete();
      } else if (kind < 19) {
        // one of the newest rows, likely waiting: the next row may take its room
        t.Records()->Items(count - 1 - pick(5))->Delete();
      } else {
        // an edit left open while the views are read, then posted or cancelled
        TVekRecord* open = someRow();
        open->Edit();
        change(open);
        check("with an edit open", false);
        if (pick(2))
          open->Post();
        else
          open->Cancel();
      }
    }
    check("after a round", true);
    if (HasFatalFailure()) return;
  }
}

TEST(VekViewPlacement, ManyWaitingRowsLeavingBeforeARead) {
  // thousands of rows inserted and most of them deleted or filtered out again while they wait, the
  // next rows often taking the freed rows' room: the held views read as their twins
  TVekTable t("Churn");
  t.Columns()->Add("Code", dtInt32)->SetAllowNull(false);
  t.Columns()->Add("Price", dtDouble);
  t.Columns()->Add("Volume", dtInt32);
  t.SetPrimaryKey("Code");
  const char* definitions[][2] = {{"Price desc", ""}, {"", "Volume >= 30"}, {"Volume, Price", "Volume < 80"}};
  std::vector<TTwins> twins;
  std::vector<std::unique_ptr<TVekViewHandler>> links;
  for (size_t i = 0; i < std::size(definitions); ++i) {
    std::string n = std::to_string(i);
    TTwins w;
    w.Held = t.Views()->Add("Held" + n, definitions[i][0], definitions[i][1]);
    w.Told = t.Views()->Add("Told" + n, definitions[i][0], definitions[i][1]);
    links.push_back(std::make_unique<TVekViewHandler>([](TVekView*, const PVekEvent) {}));
    links.back()->SetView(w.Told);
    twins.push_back(w);
  }
  twins.push_back({t.PrimaryView(), twins[0].Told});
  twins.back().Told = t.Views()->Add("ToldCode", "Code");
  links.push_back(std::make_unique<TVekViewHandler>([](TVekView*, const PVekEvent) {}));
  links.back()->SetView(twins.back().Told);
  std::mt19937 rng(77);
  int next = 0;
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 6000; ++i) {
      t.Insert({next++, double(rng() % 50), int(rng() % 100)});
      int32_t n = t.Records()->Count();
      int what = int(rng() % 10);
      if (what < 6) {
        t.Records()->Items(n - 1 - int32_t(rng() % std::min(n, 8)))->Delete();
      } else if (what < 8) {
        TVekRecord* r = t.Records()->Items(n - 1 - int32_t(rng() % std::min(n, 8)));
        r->Edit();
        r->SetValueN("Volume", int(rng() % 100));
        r->Post();
      }
    }
    for (TTwins& w : twins) {
      int32_t n = w.Told->Count();
      ASSERT_EQ(w.Held->Count(), n) << w.Held->Name() << " round " << round;
      for (int32_t i = 0; i < n; ++i)
        ASSERT_EQ(w.Held->Records()[i], w.Told->Records()[i])
            << w.Held->Name() << " round " << round << " at " << i;
    }
  }
}

TEST(VekViewPlacement, PrimaryViewReadAmidAPostThatMovesAKey) {
  // many rows wait in the primary view when a table observer reads it during a post that changes
  // a key: the read sees the row at its old key (the view was not told yet), and once told the
  // view holds every row once, in key order
  TVekTable t("Keys");
  t.Columns()->Add("Code", dtInt32)->SetAllowNull(false);
  t.Columns()->Add("Qty", dtInt32);
  t.SetPrimaryKey("Code");
  for (int k = 0; k < 100; ++k)
    t.Insert({k * 10, k});
  ASSERT_EQ(t.PrimaryView()->Count(), 100);
  for (int k = 100; k < 150; ++k)
    t.Insert({k * 10, k});
  TVekRecord* moved = t.Records()->Find({50});
  int32_t seenAt = -2;
  auto observer = IRef<IVekObserver>(new TObserver);
  static_cast<TObserver*>(observer.get())->OnNotify = [&](PNotification P) {
    if (P->Action != acConfirmUpdate) return;
    TVekView* v = t.PrimaryView();
    for (int32_t i = 0; i < v->Count(); ++i)
      if (v->Records()[i] == moved) seenAt = i;
  };
  t.AppendObserver(observer);
  moved->Edit();
  moved->SetValueN("Code", 5000);
  moved->Post();
  EXPECT_EQ(seenAt, 5);
  TVekView* v = t.PrimaryView();
  ASSERT_EQ(v->Count(), 150);
  for (int32_t i = 1; i < v->Count(); ++i)
    ASSERT_LT(v->Records()[i - 1]->ValueN("Code").AsInteger(), v->Records()[i]->ValueN("Code").AsInteger())
        << i;
  EXPECT_EQ(v->Records()[149], moved);
}
