/*
 * Runs a grid bound to a view of an in-memory table and checks that the two stay in step. Tests
 * bind with SetView, change the data through the table or the view, and read the outcome back
 * through the grid's rows, focus, marks, widths, clipboard text or pixels. The fixture supplies a
 * five-row table and a view sorted by falling price; tests that need other data build a local
 * table and unbind the grid before it goes. Code page, number format, theme and clipboard are
 * process-wide, so tests that depend on them set them first.
 */
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "grid/VekGrid.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/vcl/ScreenCursor.h"
#include "platform/vcl/SystemMetrics.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"

namespace {

// Code (Int32 key), Name (AnsiString 16), Price (Double), Secret (hidden Int32)
std::unique_ptr<TVekTable> MakeQuotes() {
  // Row i gets code i, the i-th letter and a price of 10 * i. Under the fixture's falling price
  // order, grid row y therefore holds code 5 - y: row 0 is code 5, "E", 50.
  auto t = std::make_unique<TVekTable>("Quotes");
  t->Columns()->Add("Code", dtInt32)->SetAllowNull(false);
  t->Columns()->Add("Name", dtAnsiString)->SetLength(16);
  t->Columns()->Add("Price", dtDouble);
  // Hidden from display, so it gets a grid column only when the grid is told to show hidden
  // fields.
  t->Columns()->Add("Secret", dtInt32)->SetVisibility(viNothing);
  t->SetPrimaryKey("Code");
  for (int i = 1; i <= 5; ++i)
    t->Insert({i, std::string(1, char('A' + i - 1)), 10.0 * i, i});
  return t;
}

// Changes one field as a complete edit; the new value is committed by Post.
void Edit(TVekRecord* r, const char* Column, const Variant& Value) {
  r->Edit();
  r->SetValueN(Column, Value);
  r->Post();
}

// Lists the field names in column order, so one comparison covers count, choice and sequence.
std::vector<std::string> Mappings(TCustomVekGrid& g) {
  std::vector<std::string> r;
  for (int i = 0; i < g.VekColumns().Count(); ++i)
    r.push_back(g.VekColumns()[i]->Mapping());
  return r;
}

// Gives -1 for no record, which cannot be mistaken for a row of the quotes table since its codes
// start at 1.
int Code(TVekRecord* r) { return r ? int(r->ValueN("Code").AsInteger()) : -1; }

// A valid interface object that lacks IVekRender, for the binding that has to fail.
class NotARender : public TInterfacedObject {};

struct VekGridFixture : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  std::unique_ptr<TVekTable> table = MakeQuotes();
  // The view belongs to the table and dies with it. The initialiser uses the table, so the table
  // has to be declared first.
  TVekView* view = table->Views()->Add("ByPrice", "Price desc", "");
  std::unique_ptr<TVekGrid> grid = std::make_unique<TVekGrid>();
  // The grid goes before the table it is bound to. Resetting one that a test has already released
  // does nothing.
  void TearDown() override {
    grid.reset();
    table.reset();
  }
  // Finds the code by way of the focused position. Comparing it with FocusedRow() shows whether
  // position and remembered record still agree.
  int FocusedCode() { return grid->FocusedCell.Y >= 0 ? Code(grid->RowAt(grid->FocusedCell.Y)) : -1; }
};

TEST_F(VekGridFixture, BindingMakesAutomaticColumnsInTableOrder) {
  grid->SetView(view);
  EXPECT_EQ(Mappings(*grid), (std::vector<std::string>{"Code", "Name", "Price"}));
  EXPECT_EQ(grid->RowCount(), 5);
  EXPECT_EQ(grid->Table(), table.get());
  TVekGridColumn* c = grid->VekColumns()[0];
  // Created marks columns made by the binding, as opposed to those added by the program.
  EXPECT_TRUE(c->Created);
  EXPECT_TRUE(c->Has(vcoVisible) && c->Has(vcoResizable) && c->Has(vcoDraggable));
  EXPECT_FALSE(c->Has(vcoClickable));
  EXPECT_EQ(c->DefaultAlignment, taRightJustify);
  EXPECT_EQ(grid->VekColumns()[1]->DefaultAlignment, taLeftJustify);
  EXPECT_EQ(c->DefaultCaption, "Code");
  // Price 50 is the highest, so code 5 comes first and "A", at 10, comes last.
  EXPECT_EQ(grid->GetCellText({0, 0}), "5");
  EXPECT_EQ(grid->GetCellText({1, 4}), "A");
  // First in the sort order and descending, hence -1.
  EXPECT_EQ(grid->VekColumns()[2]->GetSortMode(), -1);
  EXPECT_EQ(grid->VekColumns().Find("price"), grid->VekColumns()[2]);

  // Binding again builds the automatic columns anew, this time with the hidden field.
  grid->SetView(nullptr);
  grid->SetOptionsEx(VekGridOption(egoShowHiddenFields));
  grid->SetView(view);
  EXPECT_EQ(Mappings(*grid), (std::vector<std::string>{"Code", "Name", "Price", "Secret"}));
}

TEST_F(VekGridFixture, UnbindingKeepsProgramColumnsWithEmptyDefaults) {
  // A column added before binding suppresses the automatic ones: the count stays at 1 after
  // SetView.
  TVekGridColumn* c = grid->VekColumns().Add();
  c->SetMapping("Name");
  grid->SetView(view);
  ASSERT_EQ(grid->VekColumns().Count(), 1);
  EXPECT_NE(c->Binding(), nullptr);
  EXPECT_EQ(c->DefaultCaption, "Name");
  // Unbinding keeps the program's column but clears what came from the field: caption, hint and
  // width return to the grid's defaults.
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
  // The binding meets this object while it sets up the columns and has to give up halfway.
  table->Columns()->Names("Price")->Renderer = IRef<IInterface>(new NotARender);
  try {
    grid->SetView(view);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Quotes.Price renderer does not support IVekRender interface");
  }
  // A failed SetView leaves nothing behind: no table, no view, no link counted by the view and no
  // columns.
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
  // Row 2 in falling price order is code 3.
  grid->MoveFocusTo({1, 2}, false, 0); // Code 3
  ASSERT_EQ(Code(grid->FocusedRow()), 3);
  struct Step {
    const char* What;
    std::function<void()> Act;
    int Expect;
  };
  // The steps build on each other, and the focused position moves each time while the record
  // stays. Price 99 enters on top (row 3), leaves again (2), price 500 lifts the row itself (0),
  // code order puts it at 2, and the filter removes code 1 above it (1).
  std::vector<Step> steps = {
      {"insert above", [&] { table->Insert({6, "F", 99.0, 0}); }, 3},
      {"delete above", [&] { table->Delete({6}); }, 3},
      {"update moves it to the top", [&] { Edit(table->Records()->Find({3}), "Price", 500.0); }, 3},
      {"re-sort", [&] { view->SetOrderBy("Code"); }, 3},
      {"filter change", [&] { view->SetFilter("Code > 1"); }, 3},
  };
  for (auto& s : steps) {
    s.Act();
    // Checked twice: once through the position, once through the record the grid holds. Either
    // could go stale without the other.
    EXPECT_EQ(FocusedCode(), s.Expect) << s.What;
    EXPECT_EQ(Code(grid->FocusedRow()), 3) << s.What;
  }
  EXPECT_EQ(grid->FocusedCell.Y, view->IndexOf(grid->FocusedRow()));
}

TEST_F(VekGridFixture, FocusedDeletedLastRowLeavesNoFocusedRow) {
  view->SetOrderBy("Code");
  grid->SetView(view);
  // The last of five rows in code order, so no row moves up into its place when it is deleted.
  grid->MoveFocusTo({0, 4}, false, 0);
  ASSERT_EQ(Code(grid->FocusedRow()), 5);
  table->Delete({5});
  EXPECT_EQ(grid->FocusedRow(), nullptr);
  EXPECT_FALSE(grid->IsValidCell(grid->FocusedCell));
  EXPECT_EQ(grid->RowCount(), 4);
}

// The link needs ctAlways as long as at least one bookmark list, checks or selection, is in use.
TEST_F(VekGridFixture, CallModeFollowsTheBookmarks) {
  grid->SetView(view);
  EXPECT_EQ(grid->Link().Call(), ctNormal);
  grid->SetOptions(grid->Options() | GridOption(vgoCheckboxes));
  ASSERT_NE(grid->CheckList(), nullptr);
  EXPECT_EQ(grid->Link().Call(), ctAlways);
  // Multi-select goes on before the check boxes go off, so the mode has to survive the change from
  // one list to the other.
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
  // Marking a row twice counts once.
  marks->Append(1);
  marks->Append(3); // Code 2
  EXPECT_EQ(marks->Count(), 2);
  // Codes 4 and 2 trade places, so rows 1 and 3 are marked before and after. The deletion of code
  // 1 below tells records from positions: code 2 is then found at row 0.
  view->SetOrderBy("Code");
  EXPECT_TRUE(marks->Contains(1));
  EXPECT_TRUE(marks->Contains(3));
  EXPECT_FALSE(marks->Contains(0));
  EXPECT_FALSE(marks->Contains(-1));
  table->Delete({1});
  EXPECT_EQ(marks->Count(), 2);
  EXPECT_TRUE(marks->Contains(0)); // Code 2
  // Deleting a marked record takes its mark along.
  table->Delete({2});
  EXPECT_EQ(marks->Count(), 1);
}

TEST_F(VekGridFixture, RowDeletedDuringALoadLeavesTheCheckList) {
  grid->SetOptions(grid->Options() | GridOption(vgoCheckboxes));
  grid->SetView(view);
  grid->CheckList()->Append(table->Records()->Find({2}));
  // The deletion happens inside a load, and the list is checked before the load ends: the mark has
  // to go at once, since the record is no longer there to refer to.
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
  // The filter hides code 1 but keeps code 4. Update drops the marks whose records the view no
  // longer shows.
  marks->Update();
  ASSERT_EQ(marks->Count(), 1);
  EXPECT_EQ(Code(marks->GetItem(0)), 4);
  try {
    // With one mark the only index is 0, and the message states that range.
    marks->GetItem(1);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Invalid index in TPointerSet.GetItem(1). Valid range 0..0");
  }
}

TEST_F(VekGridFixture, HeaderClicksCycleAndCombineTheOrder) {
  auto t = std::make_unique<TVekTable>("T");
  for (const char* n : {"A", "B", "C"})
    t->Columns()->Add(n, dtInt32);
  for (int i = 0; i < 4; ++i)
    t->Insert({i % 2, i, 3 - i});
  TVekView* v = t->Views()->Add("V", "", "");
  grid->SetView(v);
  // Automatic columns are not clickable by default, so header clicks need the option set.
  for (int i = 0; i < 3; ++i)
    grid->VekColumns()[i]->SetOptions(grid->VekColumns()[i]->Options() | ColumnOption(vcoClickable));
  TShiftState shift = 0;
  // Supplies the modifier keys for each case without a real keyboard.
  grid->ShiftState = [&] { return shift; };
  struct Case {
    const char* Start;
    int Column;
    TShiftState Shift;
    const char* Expect;
  };
  // A plain click makes the column the sole key and cycles ascending, descending, none. With Ctrl
  // the other keys stay: from "A,B desc", a click on B removes it, on C appends it, and on A turns
  // it in its place. A plain click on B there starts over with "B", because B was not the sole
  // key.
  const Case cases[] = {
      {"", 0, 0, "A"},
      {"A", 0, 0, "A desc"},
      {"A desc", 0, 0, ""},
      {"A,B desc", 1, ssCtrl, "A"},
      {"A,B desc", 2, ssCtrl, "A,B desc,C"},
      {"A,B desc", 0, ssCtrl, "A desc,B desc"},
      {"A,B desc", 1, 0, "B"},
      {"B desc", 1, 0, ""},
  };
  for (const Case& c : cases) {
    v->SetOrderBy(c.Start);
    shift = c.Shift;
    // Row -1 is the header.
    grid->DoClickCell({c.Column, -1});
    EXPECT_EQ(v->OrderBy(), c.Expect) << c.Start << " click " << c.Column;
  }
  // The local table is destroyed before the fixture's grid, so the grid has to let go of it here.
  // Later tests with their own table do the same.
  grid->SetView(nullptr);
}

TEST_F(VekGridFixture, HeaderSortKeepsTheFocusedRowAndRestoresOnError) {
  grid->SetView(view);
  for (int i = 0; i < grid->VekColumns().Count(); ++i)
    grid->VekColumns()[i]->SetOptions(grid->VekColumns()[i]->Options() | ColumnOption(vcoClickable));
  grid->ShiftState = [] { return TShiftState(0); };
  grid->MoveFocusTo({0, 1}, false, 0); // Code 4
  int rowNoChange = 0;
  grid->OnRowNoChange = [&](TVornaGridModel*) { ++rowNoChange; };
  std::vector<TCursor> cursors;
  // A second listener on the same view reads the cursor at each event, which is the way to see it
  // while the sort is still running.
  TVekViewHandler watch([&](TVekView*, const PVekEvent) { cursors.push_back(ScreenCursor()); });
  watch.SetView(view);
  // Drops what attaching the watcher may have recorded, so the cursors below come from the click.
  cursors.clear();
  grid->DoClickCell({0, -1});
  ASSERT_FALSE(cursors.empty());
  EXPECT_EQ(cursors.back(), crAppStart) << "the cursor while sorting";
  watch.SetView(nullptr);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(view->OrderBy(), "Code");
  EXPECT_EQ(FocusedCode(), 4);
  // Code 4 moves from row 1 to row 3 when the order becomes ascending by code, and the focus goes
  // with it.
  EXPECT_EQ(grid->FocusedCell.Y, 3);
  EXPECT_EQ(ScreenCursor(), crDefault);
  // The program's handler is still in place after the sort, and again after the failed one below.
  EXPECT_NE(grid->OnRowNoChange, nullptr);
  // an order the view rejects propagates after everything is restored
  grid->SetView(table->PrimaryView());
  for (int i = 0; i < grid->VekColumns().Count(); ++i)
    grid->VekColumns()[i]->SetOptions(grid->VekColumns()[i]->Options() | ColumnOption(vcoClickable));
  grid->MoveFocusTo({0, 2}, false, 0);
  EXPECT_ANY_THROW(grid->DoClickCell({1, -1}));
  EXPECT_EQ(table->PrimaryView()->OrderBy(), "Code");
  EXPECT_EQ(ScreenCursor(), crDefault);
  // The exception must not leave a layout bracket open: the count is back to zero.
  EXPECT_EQ(grid->LayoutCount(), 0);
  EXPECT_NE(grid->OnRowNoChange, nullptr);
  EXPECT_EQ(Code(grid->FocusedRow()), 3);
  // The click moved the focus to column 1, but the row is the one from before.
  EXPECT_EQ(grid->FocusedCell, (TPoint{1, 2}));
}

TEST_F(VekGridFixture, GridSearchScansFromTheCurrentRowAndWraps) {
  // The ANSI column stores its text in the current code page, so Cyrillic names need 1251 before
  // the rows are inserted.
  SetAnsiCodePage(1251);
  auto t = std::make_unique<TVekTable>("S");
  t->Columns()->Add("Name", dtAnsiString)->SetLength(16);
  t->Columns()->Add("Qty", dtInt32);
  t->Insert({"alpha", 1});
  t->Insert({"abc", 2});
  t->Insert({"\xD0\x90\xD0\x91\xD0\x92", 3}); // АБВ
  t->Insert({"beta", 4});
  TVekView* v = t->Views()->Add("V", "", "");
  grid->SetView(v);
  // Shows the quantity 4 as "1 234" with a no-break space, so the search has to work on displayed
  // text. The literal is split because the digits would otherwise be read as part of the hex
  // escape.
  grid->OnGetText = [](TCustomVekGrid*, TVekGridColumn* c, TVekRecord* r, std::string& text) {
    if (c->Mapping() == "Qty" && r->ValueN("Qty").AsInteger() == 4)
      text = "1\xC2\xA0" "234";
  };
  // From row 1, "a" finds "abc" there, although "alpha" in row 0 would match too.
  grid->MoveFocusTo({0, 1}, false, 0);
  EXPECT_EQ(grid->HandleSearch(grid->ColumnByCell(0), "a"), 1) << "the current row first";
  grid->MoveFocusTo({0, 3}, false, 0);
  EXPECT_EQ(grid->HandleSearch(grid->ColumnByCell(0), "al"), 0) << "wraps";
  EXPECT_EQ(grid->HandleSearch(grid->ColumnByCell(0), "zz"), -1);
  EXPECT_EQ(grid->HandleSearch(grid->ColumnByCell(0), "\xD0\xB0\xD0\xB1"), 2) << "Cyrillic ignores case";
  EXPECT_EQ(grid->HandleSearch(grid->ColumnByCell(1), "1234"), 3) << "group spaces removed";

  // typing: "a" then "b" extends the prefix; after 2 s the typing starts again
  uint64_t now = 1000;
  // The pause between keys is measured with this clock, so the test sets it instead of waiting.
  grid->TickCount = [&] { return now; };
  grid->SetOptions(grid->Options() | GridOption(vgoSearchable));
  // From "beta" the first "a" wraps round to "alpha" in row 0; the "b" typed 100 ms later makes
  // "ab" and moves on to row 1.
  grid->MoveFocusTo({0, 3}, false, 0);
  grid->KeyPress(U'a', 0);
  EXPECT_EQ(grid->FocusedCell.Y, 0);
  now += 100;
  grid->KeyPress(U'b', 0);
  EXPECT_EQ(grid->FocusedCell.Y, 1);
  EXPECT_EQ(grid->SearchText(), "ab");
  // One millisecond beyond the limit, so "b" begins a new search and finds "beta". Added to the
  // old prefix it would have been "abb", with no match.
  now += 2001;
  grid->KeyPress(U'b', 0);
  EXPECT_EQ(grid->FocusedCell.Y, 3);
  EXPECT_EQ(grid->SearchText(), "b");

  // In this mode numeric columns are not searched and give -1, even though a quantity of 1 exists.
  grid->SearchMode = vsmView;
  grid->MoveFocusTo({0, 0}, false, 0);
  EXPECT_EQ(grid->HandleSearch(grid->ColumnByCell(0), "AB"), 1);
  EXPECT_EQ(grid->HandleSearch(grid->ColumnByCell(1), "1"), -1) << "numeric columns";
  grid->SetView(nullptr);
}

TEST_F(VekGridFixture, MeasureWidthTakesTheSampleCheckboxAndCaption) {
  auto t = std::make_unique<TVekTable>("W");
  t->Columns()->Add("S", dtAnsiString)->SetLength(4);
  t->Columns()->Add("N", dtInt32);
  t->Columns()->Add("Long", dtAnsiString)->SetLength(40);
  t->Columns()->Names("N")->SetDisplayLabel("A caption wider than the column itself, far wider");
  TVekView* v = t->Views()->Add("V", "", "");
  grid->SetView(v);
  auto ext = [&](const std::string& s) { return grid->TextExtent(grid->Font(), s).cx; };
  TVekColumn* s = t->Columns()->Names("S");
  TVekColumn* l = t->Columns()->Names("Long");
  // The sample is the display width times one character, plus 8 for the margins. Here it is "O"
  // for the short text column and "0" for the long text and the number.
  const int sw = s->DisplayWidth() * ext("O") + 8;
  // The caption can widen the column, but not beyond 100 or the sample, whichever is larger. With
  // a sample of 36 and a caption of 20 the result is max(36, min(20, 100)) = 36.
  EXPECT_EQ(grid->VekColumns()[0]->MeasureWidth(), std::max(sw, std::min(ext("S") + 8, std::max(100, sw))));
  EXPECT_EQ(grid->VekColumns()[2]->MeasureWidth(), l->DisplayWidth() * ext("0") + 8);
  const int nw = t->Columns()->Names("N")->DisplayWidth() * ext("0") + 8;
  // The next check means something only if the sample alone is narrower than 100.
  ASSERT_LT(nw, 100);
  EXPECT_EQ(grid->VekColumns()[1]->MeasureWidth(), 100) << "a caption widens up to 100";
  // Without header options the caption no longer counts and the bare sample width remains.
  grid->Header().SetOptions(0);
  EXPECT_EQ(grid->VekColumns()[1]->MeasureWidth(), nw);
  EXPECT_EQ(grid->VekColumns()[0]->MeasureWidth(), sw);
  grid->SetOptions(grid->Options() | GridOption(vgoCheckboxes));
  // The check box is drawn in the first column, so that one alone grows, by the box and a gap of
  // 2.
  EXPECT_EQ(grid->VekColumns()[0]->MeasureWidth(), sw + grid->CheckboxSize().cx + 2);
  EXPECT_EQ(grid->VekColumns()[1]->MeasureWidth(), nw);
  grid->SetView(nullptr);
}

TEST_F(VekGridFixture, OptimalWidthsMeasureTextsAndFollowHooks) {
  grid->SetView(view);
  grid->resize(400, 300);
  auto ext = [&](const std::string& s) { return grid->TextExtent(grid->Font(), s).cx; };
  // Asks for far more than the column's maximum, which shows the order: the hook speaks first,
  // then 5000 is cut to 300.
  grid->OnOptimize = [](TCustomVekGrid*, TVekGridColumn* c, int& w) {
    if (c->Mapping() == "Price")
      w = 5000;
  };
  grid->VekColumns()[2]->SetMaxWidth(300);
  grid->SetOptions(grid->Options() | GridOption(vgoFitWidth));
  grid->OptimizeColumns();
  int widest = 0;
  for (const char* n : {"A", "B", "C", "D", "E"})
    widest = std::max(widest, ext(n) + 8);
  // Optimising switches off fitting to the window, which would otherwise work against the measured
  // widths.
  EXPECT_FALSE(grid->Has(vgoFitWidth));
  // The widest of the five names plus 8 for the margins, but not below the column's minimum.
  EXPECT_EQ(grid->VekColumns()[1]->Width(), std::max(grid->VekColumns()[1]->MinWidth(), widest));
  EXPECT_EQ(grid->VekColumns()[2]->Width(), 300) << "OnOptimize, then MaxWidth";
}

TEST_F(VekGridFixture, DesiredSizeAddsTheBorders) {
  grid->SetView(view);
  grid->SetBorderStyle(TBorderStyle::bsNone);
  const int w0 = grid->DesiredWidth(), h0 = grid->GetDesiredHeight(3);
  // The header part plus three rows, each with its grid line.
  EXPECT_EQ(h0, grid->AxisY.FixedBound + 3 * (grid->LineWidth() + grid->DefaultRowHeight));
  grid->SetBorderStyle(TBorderStyle::bsSingle);
  grid->SetCtl3D(false);
  // A flat border adds one pixel on each side, 2 in all; the 3D border below adds two on each
  // side, 4 in all.
  EXPECT_EQ(grid->DesiredWidth(), w0 + 2);
  EXPECT_EQ(grid->GetDesiredHeight(3), h0 + 2);
  grid->SetCtl3D(true);
  EXPECT_EQ(grid->DesiredWidth(), w0 + 4);
  EXPECT_EQ(grid->GetDesiredHeight(3), h0 + 4);
}

struct CopyFixture : VekGridFixture {
  // Copied while the fixture is constructed, before SetUp changes the process-wide settings;
  // TearDown puts it back.
  TFormatSettings saved = FormatSettings();
  void SetUp() override {
    SetAnsiCodePage(1251);
    FormatSettings().DecimalSeparator = '.';
    // A no-break space in UTF-8: two bytes, so the separator is a string and not a single
    // character.
    FormatSettings().ThousandSeparator = "\xC2\xA0";
  }
  void TearDown() override {
    FormatSettings() = saved;
    VekGridFixture::TearDown();
  }
  std::string Clipboard() { return QGuiApplication::clipboard()->text().toStdString(); }
};

TEST_F(CopyFixture, ExtendedCopyWritesTitleAndEveryRow) {
  auto t = std::make_unique<TVekTable>("C");
  t->Columns()->Add("Name", dtAnsiString)->SetLength(16);
  t->Columns()->Add("Price", dtDouble)->Decimals = 2;
  t->Columns()->Names("Name")->SetDisplayLabel("\xD0\x98\xD0\xBC\xD1\x8F"); // Имя
  // Holds a tab and a quote, the two characters that would break a tab-separated line. The copy
  // wraps such a field in quotes and doubles the inner one.
  t->Insert({"a\tb\"c", 1234567.5});
  t->Insert({"\xD0\x90\xD0\x91", 2.0}); // АБ, stored in cp1251
  TVekView* v = t->Views()->Add("V", "", "");
  TVekGridColumn* name = grid->VekColumns().Add();
  name->SetMapping("Name");
  // Counts as a grid column but has no field behind it, so the copied lines leave it out.
  grid->VekColumns().Add()->SetMapping("Unknown"); // visible and unbound
  grid->VekColumns().Add()->SetMapping("Price");
  grid->SetView(v);
  ASSERT_EQ(grid->ColCount(), 3);
  // On screen the number has group separators; the copied text below has none, as 1234567.50.
  EXPECT_EQ(grid->GetCellText({2, 0}), "1\xC2\xA0" "234\xC2\xA0" "567.50") << "shown with groups";
  EXPECT_EQ(grid->GetCellText({0, 1}), "\xD0\x90\xD0\x91");

  std::atomic<bool> done{false}, changed{false};
  // Copying drops the group separators, which must not be done by changing the shared settings for
  // a moment. This thread keeps looking at them while the copies run.
  std::thread watch([&] {
    while (!done)
      if (FormatSettings().ThousandSeparator != "\xC2\xA0")
        changed = true;
  });
  // Repeated to give the watching thread more chances to catch a brief change.
  for (int i = 0; i < 20; ++i)
    grid->CopyToClipboard(true, true);
  // The flag has to be set before the join, or the thread would loop on and the join would never
  // return.
  done = true;
  watch.join();
  EXPECT_FALSE(changed) << "the process-wide settings stay";
  EXPECT_EQ(Clipboard(), "\xD0\x98\xD0\xBC\xD1\x8F\tPrice\r\n"
                         "\"a\tb\"\"c\"\t1234567.50\r\n"
                         "\xD0\x90\xD0\x91\t2.00\r\n");
  // The first argument chooses the title line: true writes the display labels, false the field
  // names.
  grid->CopyToClipboard(false, true);
  EXPECT_EQ(Clipboard(), "Name\tPrice\r\n"
                         "\"a\tb\"\"c\"\t1234567.50\r\n"
                         "\xD0\x90\xD0\x91\t2.00\r\n");

  grid->MoveFocusTo({2, 0}, false, 0);
  // Without the second argument's full copy, just the focused cell is written, with no title and
  // no line end.
  grid->CopyToClipboard(true, false);
  EXPECT_EQ(Clipboard(), "1234567.50");
  grid->SetView(nullptr);
}

TEST_F(CopyFixture, KeysCopyAndNothingWithoutFocusOrView) {
  grid->SetView(view);
  grid->resize(300, 200);
  grid->show();
  QApplication::processEvents();
  // A marker text: if it is still there afterwards, the key wrote nothing.
  QGuiApplication::clipboard()->setText("before");
  grid->FocusedCell = INVALID_POINT;
  QTest::keyClick(grid.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(Clipboard(), "before") << "no focused cell";
  grid->MoveFocusTo({1, 0}, false, 0);
  // Ctrl+Insert copies the focused cell: row 0 is the highest price, name "E".
  QTest::keyClick(grid.get(), Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_EQ(Clipboard(), "E");
  QTest::keyClick(grid.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  // The title line is 4 + 1 + 4 + 1 + 5 characters plus the line end, 17 in all.
  EXPECT_EQ(Clipboard().substr(0, 17), "Code\tName\tPrice\r\n");
  QGuiApplication::clipboard()->setText("before");
  grid->SetView(nullptr);
  grid->CopyToClipboard(true, true);
  EXPECT_EQ(Clipboard(), "before") << "no view";
}

// Ink of a cell's text box: the rows (relative to the box) that hold dark pixels, and the rightmost
// dark column with the rows inked there.
struct TInk {
  // The starting values mean no ink: the minimums lie above any row of a small box, and -1 lies
  // below any.
  int Top = 1000, Bottom = -1, Right = -1, RightTop = 1000, RightBottom = -1;
};

// Pixels darker than 128 count as ink. Rows are relative to the box, while Right stays an image
// column.
TInk InkOf(const QImage& img, const TRect& box) {
  TInk ink;
  for (int x = box.Left; x < box.Right; ++x)
    for (int y = box.Top; y < box.Bottom; ++y)
      if (qGray(img.pixel(x, y)) < 128) {
        ink.Top = std::min(ink.Top, y - box.Top);
        ink.Bottom = std::max(ink.Bottom, y - box.Top);
        // Columns are visited from left to right, so the last value assigned is the rightmost.
        ink.Right = x;
      }
  // Looks at the last two columns up to the rightmost ink, so a mark two pixels wide is seen
  // whole. Without ink Right is -1 and the loop does not run.
  for (int x = std::max(ink.Right - 1, box.Left); x <= ink.Right; ++x)
    for (int y = box.Top; y < box.Bottom; ++y)
      if (qGray(img.pixel(x, y)) < 128) {
        ink.RightTop = std::min(ink.RightTop, y - box.Top);
        ink.RightBottom = std::max(ink.RightBottom, y - box.Top);
      }
  return ink;
}

TEST_F(VekGridFixture, CutTextsBecomeAsterisksOrEllipsisAndGetHints) {
  SetThemeServicesEnabled(false);
  auto t = std::make_unique<TVekTable>("P");
  t->Columns()->Add("Price", dtDouble);
  t->Columns()->Add("Name", dtAnsiString)->SetLength(40);
  t->Insert({12345678.25, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"});
  t->Insert({1.5, "A"});
  t->Insert({2.5, "B"}); // holds the focus, away from the probes
  TVekView* v = t->Views()->Add("V", "", "");
  TFont f;
  PinFont(f);
  grid->SetFont(f);
  grid->resize(304, 204);
  grid->SetView(v);
  // Too narrow for the first row's number and name, while "1.5" and "A" in the second row fit.
  grid->VekColumns()[0]->SetWidth(40);
  grid->VekColumns()[1]->SetWidth(60);
  grid->MoveFocusTo({1, 2}, false, 0);
  grid->show();
  QApplication::processEvents();
  const QImage img = grid->grab().toImage();
  // The cell in image coordinates, drawn in by 2 at the sides and 1 at top and bottom, so grid
  // lines are not taken for ink.
  auto box = [&](TPoint cell) {
    TRect b = grid->GetActualCellBounds(cell);
    const TPoint o = grid->ClientToWidget({b.Left, b.Top});
    return TRect{o.X + 2, o.Y + 1, o.X + (b.Right - b.Left) - 2, o.Y + (b.Bottom - b.Top) - 1};
  };
  const TInk digits = InkOf(img, box({0, 1})); // "1.5" fits
  const TInk stars = InkOf(img, box({0, 0}));
  ASSERT_GE(digits.Bottom, 0);
  ASSERT_GE(stars.Bottom, 0) << "something is drawn";
  // Compared with digits that do fit: ink that ends more than two pixels above their foot is not
  // digits.
  EXPECT_LT(stars.Bottom, digits.Bottom - 2) << "asterisks sit above the digits' baseline";
  const TInk name = InkOf(img, box({1, 0}));
  ASSERT_GE(name.Right, 0);
  // The last ink starts well below the top of the letters and reaches their foot, as a dot does
  // and a capital letter does not.
  EXPECT_GT(name.RightTop, name.Top + 3) << "the line ends in dots on the baseline";
  EXPECT_GE(name.RightBottom, name.Bottom - 1);
  const QString dir = QString(QUELLBAR_BINARY_DIR) + "/test-artifacts";
  QDir().mkpath(dir);
  img.save(dir + "/zrGridVekShorten.png");

  // The hint gives the full text of what was cut, for the number as well as for the name.
  EXPECT_EQ(grid->GetCellHint({0, 0}), "12345678.25");
  EXPECT_EQ(grid->GetCellHint({1, 0}), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(grid->GetCellHint({0, 1}), "") << "a text that fits gets no hint";
  grid->SetView(nullptr);
  // This fixture does not reset the theme in TearDown, so the test turns it back on itself.
  SetThemeServicesEnabled(true);
}

TEST_F(VekGridFixture, TableAndGridMayGoFirst) {
  grid->SetOptions(grid->Options() | GridOption(vgoCheckboxes));
  grid->SetView(view);
  grid->CheckList()->Append(0);
  grid->MoveFocusTo({0, 0}, false, 0);
  table.reset(); // the table goes first: the grid lets go of it and its rows
  EXPECT_EQ(grid->Table(), nullptr);
  EXPECT_EQ(grid->GetView(), nullptr);
  EXPECT_EQ(grid->FocusedRow(), nullptr);
  EXPECT_EQ(grid->CheckList()->Count(), 0);
  EXPECT_EQ(grid->RowCount(), 0);

  // The fixture's view pointer died with the first table, so the new table needs a view of its
  // own.
  table = MakeQuotes();
  grid->SetView(table->Views()->Add("V", "Code", ""));
  grid.reset(); // the grid goes first: the table keeps no listener that reaches it
  // A listener left behind by the grid would be called by this deletion.
  table->Delete({1});
  EXPECT_EQ(table->Records()->Count(), 4);
}

TEST_F(VekGridFixture, OptimizeColumnsKeepsItsBudgetOnAMillionRows) {
  auto t = std::make_unique<TVekTable>("M");
  t->Columns()->Add("ID", dtInt32);
  t->Columns()->Add("Name", dtAnsiString)->SetLength(20);
  // The longer name sits in the very last row, so the measured width tells whether the walk got
  // that far.
  const std::string names[] = {"short", "a much longer name"};
  for (int i = 0; i < 1000000; ++i)
    t->Insert({i, names[i == 999999]});
  TVekView* v = t->Views()->Add("V", "", "");
  grid->resize(400, 300);
  grid->SetView(v);
  // a fake clock: 1 ms a reading; the walk stops early and never reaches the last row
  uint64_t now = 0;
  int readings = 0;
  // Each reading moves the clock on by 1 ms, so the time limit depends on the number of readings
  // and not on the speed of the machine.
  grid->TickCount = [&] { ++readings; return now++; };
  grid->OptimizeColumns();
  // At least one reading shows that the walk consults the clock at all.
  EXPECT_GT(readings, 0);
  EXPECT_LT(readings, 1000) << "the budget ends the walk";
  const int shortWidth = grid->VekColumns()[1]->Width();

  // a budget large enough for every row reaches the last one
  grid->TickCount = [] { return uint64_t(0); };
  EXPECT_GT(grid->VekColumns()[1]->OptimalWidth(100), shortWidth);
  grid->SetView(nullptr);
}

// Counts the format calls, notes the code of each row drawn and reports a fixed width, so a test
// can see which of the three hooks the grid called.
class TRender : public TInterfacedObject, public IVekRender {
public:
  // Replaces whatever width was measured; 222 is easy to recognise in the results.
  void Adjust(int& Width) override { Width = 222; }
  bool Format(TCanvas&, TVekColumn*, TVekRecord*, TRect&) override {
    ++Formats;
    return false;
  }
  bool Render(TCanvas&, TVekColumn*, TVekRecord* Row, TRect&) override {
    Rows.push_back(Code(Row));
    return true;
  }
  int Formats = 0;
  std::vector<int> Rows;
};

TEST_F(VekGridFixture, RenderersFormatDrawAndAdjustUnlessSkipped) {
  IRef<TRender> render(new TRender);
  // The column and the test both hold a counted reference, so the counters can still be read after
  // painting.
  table->Columns()->Names("Name")->Renderer = IRef<IInterface>(render.get());
  grid->resize(304, 204);
  grid->SetView(view);
  grid->show();
  QApplication::processEvents();
  grid->grab();
  EXPECT_GT(render->Formats, 0);
  ASSERT_FALSE(render->Rows.empty());
  // Code 5 has the highest price and is drawn first.
  EXPECT_EQ(render->Rows.front(), 5) << "rows in view order";
  EXPECT_EQ(grid->VekColumns()[1]->OptimalWidth(0), 222);
  EXPECT_NE(grid->VekColumns()[0]->OptimalWidth(0), 222);

  grid->SetOptionsEx(VekGridOption(egoSkipRendering));
  // Both records are cleared after the option is set, so whatever they hold next comes from the
  // second painting.
  render->Formats = 0;
  render->Rows.clear();
  grid->InvalidateAll();
  grid->grab();
  EXPECT_EQ(render->Formats, 0);
  EXPECT_TRUE(render->Rows.empty());
  EXPECT_NE(grid->VekColumns()[1]->OptimalWidth(0), 222);
  // The attributes are taken out as a value, so the change has to be written back through the
  // setter.
  TVekAttributes a = table->Columns()->Names("Name")->Attributes();
  a.Include(caAlwaysRender);
  table->Columns()->Names("Name")->SetAttributes(a);
  // The column attribute is stronger than the grid option: the renderer's width is back while
  // egoSkipRendering is still set.
  EXPECT_EQ(grid->VekColumns()[1]->OptimalWidth(0), 222) << "caAlwaysRender overrides the skip";
  grid->SetView(nullptr);
}

// Without a view a position stands for no record: adding, removing and updating leave the list
// empty and raise no error.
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
