#include <QApplication>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "grid/VekGrid.h"
#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"

namespace {

// Code (Int32 key), Name (AnsiString 16), Price (Double), Secret (hidden Int32)
std::unique_ptr<TVekTable> MakeQuotes() {
  auto t = std::make_unique<TVekTable>("Quotes");
  t->Columns()->Add("Code", dtInt32)->SetAllowNull(false);
  t->Columns()->Add("Name", dtAnsiString)->SetLength(16);
  t->Columns()->Add("Price", dtDouble);
  t->Columns()->Add("Secret", dtInt32)->SetVisibility(viNothing);
  t->SetPrimaryKey("Code");
  for (int i = 1; i <= 5; ++i)
    t->Insert({i, std::string(1, char('A' + i - 1)), 10.0 * i, i});
  return t;
}

void Edit(TVekRecord* r, const char* Column, const Variant& Value) {
  r->Edit();
  r->SetValueN(Column, Value);
  r->Post();
}

std::vector<std::string> Mappings(TCustomVekGrid& g) {
  std::vector<std::string> r;
  for (int i = 0; i < g.VekColumns().Count(); ++i)
    r.push_back(g.VekColumns()[i]->Mapping());
  return r;
}

int Code(TVekRecord* r) { return r ? int(r->ValueN("Code").AsInteger()) : -1; }

class NotARender : public TInterfacedObject {};

struct VekGridFixture : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  std::unique_ptr<TVekTable> table = MakeQuotes();
  TVekView* view = table->Views()->Add("ByPrice", "Price desc", "");
  std::unique_ptr<TVekGrid> grid = std::make_unique<TVekGrid>();
  void TearDown() override {
    grid.reset();
    table.reset();
  }
  int FocusedCode() { return grid->FocusedCell.Y >= 0 ? Code(grid->RowAt(grid->FocusedCell.Y)) : -1; }
};

TEST_F(VekGridFixture, BindingMakesAutomaticColumnsInTableOrder) {
  grid->SetView(view);
  EXPECT_EQ(Mappings(*grid), (std::vector<std::string>{"Code", "Name", "Price"}));
  EXPECT_EQ(grid->RowCount(), 5);
  EXPECT_EQ(grid->Table(), table.get());
  TVekGridColumn* c = grid->VekColumns()[0];
  EXPECT_TRUE(c->Created);
  EXPECT_TRUE(c->Has(vcoVisible) && c->Has(vcoResizable) && c->Has(vcoDraggable));
  EXPECT_FALSE(c->Has(vcoClickable));
  EXPECT_EQ(c->DefaultAlignment, taRightJustify);
  EXPECT_EQ(grid->VekColumns()[1]->DefaultAlignment, taLeftJustify);
  EXPECT_EQ(c->DefaultCaption, "Code");
  EXPECT_EQ(grid->GetCellText({0, 0}), "5");
  EXPECT_EQ(grid->GetCellText({1, 4}), "A");
  EXPECT_EQ(grid->VekColumns()[2]->GetSortMode(), -1);
  EXPECT_EQ(grid->VekColumns().Find("price"), grid->VekColumns()[2]);

  grid->SetView(nullptr);
  grid->SetOptionsEx(VekGridOption(egoShowHiddenFields));
  grid->SetView(view);
  EXPECT_EQ(Mappings(*grid), (std::vector<std::string>{"Code", "Name", "Price", "Secret"}));
}

TEST_F(VekGridFixture, UnbindingKeepsProgramColumnsWithEmptyDefaults) {
  TVekGridColumn* c = grid->VekColumns().Add();
  c->SetMapping("Name");
  grid->SetView(view);
  ASSERT_EQ(grid->VekColumns().Count(), 1);
  EXPECT_NE(c->Binding(), nullptr);
  EXPECT_EQ(c->DefaultCaption, "Name");
  grid->SetView(nullptr);
  ASSERT_EQ(grid->VekColumns().Count(), 1);
  EXPECT_EQ(c->Binding(), nullptr);
  EXPECT_EQ(c->DefaultCaption, "");
  EXPECT_EQ(c->DefaultHint, "");
  EXPECT_EQ(c->DefaultWidth, grid->DefaultColWidth);
  EXPECT_EQ(grid->RowCount(), 0);
  EXPECT_EQ(grid->Table(), nullptr);
}

TEST_F(VekGridFixture, RendererWithoutTheInterfaceLeavesTheGridUnbound) {
  table->Columns()->Names("Price")->Renderer = IRef<IInterface>(new NotARender);
  try {
    grid->SetView(view);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Quotes.Price renderer does not support IVekRender interface");
  }
  EXPECT_EQ(grid->Table(), nullptr);
  EXPECT_EQ(grid->GetView(), nullptr);
  EXPECT_EQ(view->LinkCount(), 0);
  EXPECT_EQ(grid->VekColumns().Count(), 0);
  // the view's later events no longer reach the grid
  table->Insert({9, "Z", 1.0, 0});
  EXPECT_EQ(grid->RowCount(), 0);
}

TEST_F(VekGridFixture, FocusFollowsItsRow) {
  grid->SetView(view);
  grid->MoveFocusTo({1, 2}, false, 0); // Code 3
  ASSERT_EQ(Code(grid->FocusedRow()), 3);
  struct Step {
    const char* What;
    std::function<void()> Act;
    int Expect;
  };
  std::vector<Step> steps = {
      {"insert above", [&] { table->Insert({6, "F", 99.0, 0}); }, 3},
      {"delete above", [&] { table->Delete({6}); }, 3},
      {"update moves it to the top", [&] { Edit(table->Records()->Find({3}), "Price", 500.0); }, 3},
      {"re-sort", [&] { view->SetOrderBy("Code"); }, 3},
      {"filter change", [&] { view->SetFilter("Code > 1"); }, 3},
  };
  for (auto& s : steps) {
    s.Act();
    EXPECT_EQ(FocusedCode(), s.Expect) << s.What;
    EXPECT_EQ(Code(grid->FocusedRow()), 3) << s.What;
  }
  EXPECT_EQ(grid->FocusedCell.Y, view->IndexOf(grid->FocusedRow()));
}

TEST_F(VekGridFixture, FocusedDeletedLastRowLeavesNoFocusedRow) {
  view->SetOrderBy("Code");
  grid->SetView(view);
  grid->MoveFocusTo({0, 4}, false, 0);
  ASSERT_EQ(Code(grid->FocusedRow()), 5);
  table->Delete({5});
  EXPECT_EQ(grid->FocusedRow(), nullptr);
  EXPECT_FALSE(grid->IsValidCell(grid->FocusedCell));
  EXPECT_EQ(grid->RowCount(), 4);
}

TEST_F(VekGridFixture, CallModeFollowsTheBookmarks) {
  grid->SetView(view);
  EXPECT_EQ(grid->Link().Call(), ctNormal);
  grid->SetOptions(grid->Options() | GridOption(vgoCheckboxes));
  ASSERT_NE(grid->CheckList(), nullptr);
  EXPECT_EQ(grid->Link().Call(), ctAlways);
  grid->SetOptions(grid->Options() | GridOption(vgoMultiSelect));
  grid->SetOptions(grid->Options() & ~GridOption(vgoCheckboxes));
  EXPECT_EQ(grid->CheckList(), nullptr);
  EXPECT_EQ(grid->Link().Call(), ctAlways);
  grid->SetOptions(grid->Options() & ~GridOption(vgoMultiSelect));
  EXPECT_EQ(grid->Link().Call(), ctNormal);
}

TEST_F(VekGridFixture, MarksSurviveResortAndDeletions) {
  grid->SetOptions(grid->Options() | GridOption(vgoCheckboxes));
  grid->SetView(view);
  TVekGridBookmarks* marks = grid->CheckList();
  marks->Append(1); // Code 4
  marks->Append(1);
  marks->Append(3); // Code 2
  EXPECT_EQ(marks->Count(), 2);
  view->SetOrderBy("Code");
  EXPECT_TRUE(marks->Contains(1));
  EXPECT_TRUE(marks->Contains(3));
  EXPECT_FALSE(marks->Contains(0));
  EXPECT_FALSE(marks->Contains(-1));
  table->Delete({1});
  EXPECT_EQ(marks->Count(), 2);
  EXPECT_TRUE(marks->Contains(0)); // Code 2
  table->Delete({2});
  EXPECT_EQ(marks->Count(), 1);
}

TEST_F(VekGridFixture, RowDeletedDuringALoadLeavesTheCheckList) {
  grid->SetOptions(grid->Options() | GridOption(vgoCheckboxes));
  grid->SetView(view);
  grid->CheckList()->Append(table->Records()->Find({2}));
  table->EnterLoad(vtsUploads);
  table->Delete({2});
  EXPECT_EQ(grid->CheckList()->Count(), 0);
  table->LeaveLoad();
  EXPECT_EQ(grid->RowCount(), 4);
}

TEST_F(VekGridFixture, BookmarksUpdateAndGetItem) {
  grid->SetOptions(grid->Options() | GridOption(vgoCheckboxes));
  grid->SetView(view);
  TVekGridBookmarks* marks = grid->CheckList();
  marks->Append(table->Records()->Find({1}));
  marks->Append(table->Records()->Find({4}));
  view->SetFilter("Code > 2");
  marks->Update();
  ASSERT_EQ(marks->Count(), 1);
  EXPECT_EQ(Code(marks->GetItem(0)), 4);
  try {
    marks->GetItem(1);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Invalid index in TPointerSet.GetItem(1). Valid range 0..0");
  }
}

TEST(VekBookmarks, PositionsActOnlyOnAnActualView) {
  TVekViewHandler link;
  TVekGridBookmarks marks(&link);
  marks.Append(0);
  marks.Remove(0);
  EXPECT_FALSE(marks.Contains(0));
  EXPECT_EQ(marks.Count(), 0);
  marks.Update();
  EXPECT_EQ(marks.Count(), 0);
}

} // namespace
