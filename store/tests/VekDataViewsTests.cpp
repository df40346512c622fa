/*
 * Checks that a view keeps its filtered and sorted rows in step with its table. One view is
 * followed through inserts, an edit and a delete, then given a new order and filter; after each
 * step Codes lists the keys in view order for comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "store/VekData.Tables.h"
#include "store/VekData.Views.h"
#include "store/VekErrors.h"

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

void Edit(TVekRecord* r, const char* Column, const Variant& Value) {
  r->Edit();
  r->SetValueN(Column, Value);
  r->Post();
}

struct Recorder {
  std::vector<TVekEvent> Events;
  TVekViewHandler Link{[this](TVekView*, const PVekEvent e) { Events.push_back(*e); }};
};

TEST(VekView, FilterAndOrderBuildAndFollowTheTable) {
  auto t = MakeQuotes();
  // Declared after the table it points to, so it is destroyed first.
  TVekViewList views(t.get());
  t->Insert({1, "A", 10.0, 5});
  t->Insert({2, "B", 30.0, 1});
  t->Insert({3, "C", 20.0, 9});
  // Row 2 fails the filter with volume 1; prices 20 and 10 put row 3 before row 1.
  TVekView* v = views.Add("ByPrice", "Price desc", "Volume > 2");
  ASSERT_TRUE(v->Actual());
  EXPECT_EQ(Codes(v), (std::vector<int>{3, 1}));
  t->Insert({4, "D", 25.0, 3});
  EXPECT_EQ(Codes(v), (std::vector<int>{4, 3, 1}));
  // Raising the price from 10 to 40 must move the row from last to first.
  Edit(t->Records()->Find({1}), "Price", 40.0);
  EXPECT_EQ(Codes(v), (std::vector<int>{1, 4, 3}));
  t->Delete({4});
  EXPECT_EQ(Codes(v), (std::vector<int>{1, 3}));
  v->SetOrderBy("Price");
  EXPECT_EQ(Codes(v), (std::vector<int>{3, 1}));
  // An empty filter admits every row, so row 2 returns between prices 20 and 40.
  v->SetFilter("");
  EXPECT_EQ(Codes(v), (std::vector<int>{3, 2, 1}));
}
} // namespace
