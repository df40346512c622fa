#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "store/tables/VekData.PrimaryIndex.h"
#include "store/tables/VekData.Tables.h"
#include "store/values/VekErrors.h"
#include "store/tables/tests/MessageOf.h"

namespace {

// A key shape: the table's columns, its key and the key values of a key number (distinct numbers,
// distinct keys; Spelling varies what may vary without changing the key, such as the case of text).
struct TKeyShape {
  const char* Name;
  std::function<void(TVekTable*)> Make;
  const char* Key;
  std::function<std::vector<Variant>(int Number, std::mt19937& Spelling)> Values;
  // a key column that takes nulls again once keyed (a key refuses them at first)
  const char* Nullable = nullptr;
};

std::unique_ptr<TVekTable> MakeTable(const TKeyShape& Shape) {
  auto t = std::make_unique<TVekTable>("T");
  Shape.Make(t.get());
  t->Columns()->Add("V", dtInt32);
  t->SetPrimaryKey(Shape.Key);
  if (Shape.Nullable) t->Columns()->Names(Shape.Nullable)->SetAllowNull(true);
  return t;
}

// a long shared beginning: search keys tie and the rows are compared in full
std::string Text(int Number) {
  return "SECURITY-CODE-" + std::to_string(Number);
}

std::string AnyCase(std::string s, std::mt19937& Spelling) {
  for (char& c : s)
    if (Spelling() % 2) c = char(std::tolower(c));
  return s;
}

std::vector<TKeyShape> Shapes() {
  return {
      {"Int64", [](TVekTable* t) { t->Columns()->Add("K", dtInt64); }, "K",
       [](int n, std::mt19937&) { return std::vector<Variant>{int64_t(n - 150) * 1000000007}; }},
      {"Double", [](TVekTable* t) { t->Columns()->Add("K", dtDouble); }, "K desc",
       [](int n, std::mt19937&) { return std::vector<Variant>{(n - 150) * 0.5}; }},
      {"CaselessText",
       [](TVekTable* t) {
         TVekColumn* k = t->Columns()->Add("K", dtAnsiString);
         k->SetLength(24);
         k->SetCaseSensitive(false);
       },
       "K", [](int n, std::mt19937& s) { return std::vector<Variant>{AnyCase(Text(n), s)}; }},
      {"TextThenNullableInt32Desc",
       [](TVekTable* t) {
         t->Columns()->Add("K", dtAnsiString)->SetLength(24);
         t->Columns()->Add("L", dtInt32);
       },
       "K, L desc",
       [](int n, std::mt19937&) {
         return std::vector<Variant>{Text(n / 3), n % 3 == 0 ? Null() : Variant(n % 3)};
       },
       "L"},
  };
}

// The index holds every row once, in strictly rising key order.
void ExpectOrdered(TVekTable* t, size_t Rows, const char* Shape) {
  TVekPrimaryIndex* index = t->PrimaryIndex();
  ASSERT_EQ(index->Count(), int32_t(Rows)) << Shape;
  for (int32_t i = 1; i < index->Count(); ++i)
    ASSERT_LT(index->CompareKeys(index->Items(i - 1)->FindBuffer(), index->Items(i)->FindBuffer()), 0)
        << Shape << " at " << i;
}

// The row of key number N (its key spelt anew), or nullptr.
TVekRecord* FindNumber(TVekTable* t, const TKeyShape& Shape, int N, std::mt19937& Spelling) {
  std::vector<Variant> key = Shape.Values(N, Spelling);
  return t->Records()->Find(key.data(), int32_t(key.size()));
}

// Puts R in edit with key number To and value Value in column V, not yet posted.
void EditToNumber(TVekTable* t, TVekRecord* R, const TKeyShape& Shape, int To, int Value, TVekColumn* V,
                  std::mt19937& Spelling) {
  std::vector<Variant> key = Shape.Values(To, Spelling);
  R->Edit();
  for (int32_t i = 0; i < t->PrimaryIndex()->Columns().Count(); ++i)
    R->SetValueC(t->PrimaryIndex()->Columns().Items(i), key[size_t(i)]);
  R->SetValueC(V, Value);
}

// The index in key order, and each key number of the model finds its row with its value.
void ExpectModel(TVekTable* t, const TKeyShape& Shape, const std::map<int, int>& Model, TVekColumn* V,
                 std::mt19937& Spelling) {
  ExpectOrdered(t, Model.size(), Shape.Name);
  for (auto [n, value] : Model) {
    TVekRecord* r = FindNumber(t, Shape, n, Spelling);
    ASSERT_NE(r, nullptr) << Shape.Name << " " << n;
    EXPECT_EQ(r->ValueC(V).AsInteger(), value) << Shape.Name;
  }
}

// Random inserts, finds, edits that keep or change the key, and deletes against a map of key number
// to value, for every key shape.
TEST(VekPrimaryIndex, RandomOperationsMatchModelForEveryKeyShape) {
  for (const TKeyShape& shape : Shapes()) {
    auto t = MakeTable(shape);
    TVekColumn* v = t->Columns()->Names("V");
    int32_t keyCount = t->PrimaryIndex()->Columns().Count();
    std::map<int, int> model;
    std::mt19937 rng(29), spelling(31);
    auto values = [&](int n, int value) {
      std::vector<Variant> r = shape.Values(n, spelling);
      r.push_back(value);
      return r;
    };
    auto find = [&](int n) { return FindNumber(t.get(), shape, n, spelling); };
    for (int step = 0; step < 6000; ++step) {
      int n = int(rng() % 300), op = int(rng() % 5), value = int(rng() % 100000);
      TVekRecord* r = find(n);
      ASSERT_EQ(r != nullptr, model.count(n) == 1) << shape.Name << " step " << step;
      if (r) {
        ASSERT_EQ(r->ValueC(v).AsInteger(), model[n]) << shape.Name;
      }
      if (op <= 1) {
        std::vector<Variant> row = values(n, value);
        if (r) {
          EXPECT_EQ(MessageOf([&] { t->Insert(row.data(), int32_t(row.size())); }),
                    "Unique constraint \"UV_T\" violated")
              << shape.Name;
        } else {
          t->Insert(row.data(), int32_t(row.size()));
          model[n] = value;
        }
      } else if (op == 2 && r) {
        r->Delete();
        model.erase(n);
      } else if (r) {
        // op 3 keeps the key (spelt anew), op 4 moves the row to another key
        int to = op == 3 ? n : int(rng() % 300);
        EditToNumber(t.get(), r, shape, to, value, v, spelling);
        if (to != n && model.count(to)) {
          EXPECT_EQ(MessageOf([&] { r->Post(); }), "Unique constraint \"UV_T\" violated") << shape.Name;
          r->Cancel();
        } else {
          r->Post();
          model.erase(n);
          model[to] = value;
        }
      }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectModel(t.get(), shape, model, v, spelling));
    if (keyCount > 1) {
      // a part of the key finds a row of that part
      TVekPrimaryIndex* index = t->PrimaryIndex();
      for (int32_t i = 0; i < index->Count(); ++i) {
        TVekRecord* row = index->Items(i);
        Variant first = row->ValueC(index->Columns().Items(0));
        TVekRecord* hit = t->Records()->Find(&first, 1);
        ASSERT_NE(hit, nullptr) << shape.Name << " at " << i;
        ASSERT_EQ(index->CompareKeys(hit->FindBuffer(), row->FindBuffer(), 1), 0)
            << shape.Name << " at " << i;
      }
      Variant none = Text(1000);
      EXPECT_EQ(t->Records()->Find(&none, 1), nullptr) << shape.Name;
    }
  }
}

// Bursts of inserts (none, fewer and more than the key hash takes in one batch, more than it holds)
// between finds, deletes and key changes: finds see every row whether the hash is made by the find,
// takes the rows a batch at a time or is made again.
TEST(VekPrimaryIndex, BurstsOfInsertsBetweenFindsMatchModel) {
  for (const TKeyShape& shape : Shapes()) {
    auto t = MakeTable(shape);
    TVekColumn* v = t->Columns()->Names("V");
    std::map<int, int> model;
    std::mt19937 rng(41), spelling(43);
    std::vector<int> pool(12000);
    for (int i = 0; i < int(pool.size()); ++i)
      pool[size_t(i)] = i;
    std::shuffle(pool.begin(), pool.end(), rng);
    size_t unused = 0;
    auto find = [&](int n) { return FindNumber(t.get(), shape, n, spelling); };
    auto any = [&] {
      auto it = model.begin();
      std::advance(it, rng() % model.size());
      return it->first;
    };
    const int bursts[] = {0, 1, 700, 1100, 2500, 40, 1500};
    for (int round = 0; round < 14; ++round) {
      int burst = bursts[round % 7];
      for (int i = 0; i < burst && unused < pool.size(); ++i) {
        int n = pool[unused++], value = int(rng() % 100000);
        std::vector<Variant> row = shape.Values(n, spelling);
        row.push_back(value);
        t->Insert(row.data(), int32_t(row.size()));
        model[n] = value;
      }
      for (int op = 0; op < 60 && !model.empty(); ++op) {
        int n = any();
        TVekRecord* r = find(n);
        ASSERT_NE(r, nullptr) << shape.Name << " round " << round;
        if (op % 3 == 0) {
          r->Delete();
          model.erase(n);
        } else if (op % 3 == 1 && unused < pool.size()) {
          int to = pool[unused++], value = int(rng() % 100000);
          EditToNumber(t.get(), r, shape, to, value, v, spelling);
          r->Post();
          model.erase(n);
          model[to] = value;
        }
      }
      for (int i = 0; i < 200; ++i) {
        int n = pool[rng() % pool.size()];
        TVekRecord* r = find(n);
        ASSERT_EQ(r != nullptr, model.count(n) == 1) << shape.Name << " round " << round << " key " << n;
        if (r) {
          ASSERT_EQ(r->ValueC(v).AsInteger(), model[n]) << shape.Name;
        }
      }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectModel(t.get(), shape, model, v, spelling));
  }
}

// Rows filled in key order, in reverse and at random give the same index.
TEST(VekPrimaryIndex, FillOrdersGiveTheSameIndex) {
  for (const TKeyShape& shape : Shapes()) {
    std::vector<int> numbers(600);
    for (int i = 0; i < 600; ++i)
      numbers[size_t(i)] = i;
    std::vector<std::vector<int>> orders{numbers, {numbers.rbegin(), numbers.rend()}, numbers};
    std::shuffle(orders[2].begin(), orders[2].end(), std::mt19937(5));
    std::vector<std::vector<int>> held;
    for (const auto& order : orders) {
      auto t = MakeTable(shape);
      std::mt19937 spelling(3);
      std::vector<bool> in(300);
      for (int n : order) {
        std::vector<Variant> row = shape.Values(n % 300, spelling);
        row.push_back(n % 300);
        if (in[size_t(n % 300)]) {
          EXPECT_THROW(t->Insert(row.data(), int32_t(row.size())), EVekError) << shape.Name;
        } else {
          t->Insert(row.data(), int32_t(row.size()));
          in[size_t(n % 300)] = true;
        }
      }
      ExpectOrdered(t.get(), 300, shape.Name);
      std::vector<int> values;
      for (int32_t i = 0; i < t->PrimaryIndex()->Count(); ++i)
        values.push_back(t->PrimaryIndex()->Items(i)->ValueN("V").AsInteger());
      held.push_back(values);
    }
    EXPECT_EQ(held[0], held[1]) << shape.Name;
    EXPECT_EQ(held[0], held[2]) << shape.Name;
  }
}

// Rows of equal keys let in while checks were off are still refused by a post once checks are on,
// also when the edit keeps the key.
TEST(VekPrimaryIndex, DuplicatesLetInStillFailThePostOnceChecked) {
  auto t = std::make_unique<TVekTable>("T");
  t->Columns()->Add("K", dtInt32);
  t->Columns()->Add("V", dtInt32);
  t->SetOptions({vtoSkipPKCheck});
  t->SetPrimaryKey("K");
  t->Insert({1, 10});
  t->Insert({1, 11});
  t->Insert({2, 20});
  EXPECT_FALSE(t->PrimaryIndex()->KeysUnique());
  t->SetOptions({});
  TVekRecord* r = t->Records()->Items(0);
  r->Edit();
  r->SetValueN("V", 12);
  EXPECT_EQ(MessageOf([&] { r->Post(); }), "Unique constraint \"UV_T\" violated");
  r->Cancel();
  // a row of a key of its own posts
  TVekRecord* other = t->Records()->Items(2);
  other->Edit();
  other->SetValueN("V", 21);
  other->Post();
  EXPECT_EQ(other->ValueN("V").AsInteger(), 21);
  // a key made again from the rows starts unique
  t->Records()->Items(1)->Delete();
  t->SetPrimaryKey("");
  t->SetPrimaryKey("K");
  EXPECT_TRUE(t->PrimaryIndex()->KeysUnique());
}

// A new layout moves the key's cell: the index compares and hashes at the new place.
TEST(VekPrimaryIndex, NewLayoutMovesTheKeysCell) {
  auto t = std::make_unique<TVekTable>("T");
  t->Columns()->Add("A", dtInt8);
  TVekColumn* k = t->Columns()->Add("K", dtAnsiString);
  k->SetLength(8);
  k->SetCaseSensitive(false);
  t->SetPrimaryKey("K");
  t->Insert({1, "X"});
  t->Insert({2, "Y"});
  ASSERT_NE(t->Records()->Find({"Y"}), nullptr);
  t->Clear();
  // a wider cell before the key, and more null bytes
  t->Columns()->Items(0)->SetDataType(dtInt64);
  for (int i = 0; i < 8; ++i)
    t->Columns()->Add("E" + std::to_string(i), dtInt32);
  for (int i = 0; i < 50; ++i)
    t->Insert({int64_t(i) << 40, "C" + std::to_string(i)});
  for (int i = 0; i < 50; ++i) {
    TVekRecord* r = t->Records()->Find({"c" + std::to_string(i)});
    ASSERT_NE(r, nullptr) << i;
    EXPECT_EQ(r->ValueN("A").AsInt64(), int64_t(i) << 40);
  }
  EXPECT_THROW(t->Insert({int64_t(0), "C7"}), EVekError);
  ExpectOrdered(t.get(), 50, "moved");
}

} // namespace
