// The grid model against a recording surface: geometry, fitting, bars, row operations, marks, options.
#include <gtest/gtest.h>

#include "GridTestSupport.h"

namespace {

// Runs the grid model without a widget: a test surface supplies the client size and records what
// the model asks to scroll or invalidate, and the test reads the resulting axes, bars, focus and
// marks. Calls go from a test into the model, out through its handlers and surface, and the
// records are then compared with pixel sums worked out by hand. The fixtures fix the row height at
// 20 and drop the indicator, so that these sums start at x 0 and do not depend on the default
// height. Tests written with plain TEST build their own surface and model and start from the
// default options.
struct ModelFixture : ::testing::Test {
  // Declared before the model, which holds its address, so it is built first and destroyed last.
  TTestSurface surface;
  TTestModel model{&surface};
  // header 19 (13 + 6), rows 20 with lines of 1
  void SetUp() override {
    model.OnDefaultRowHeight = [](TVornaGridModel*, int& h) { h = 20; };
    model.SetOptions(model.Options() & ~GridOption(vgoIndicator));
  }
};

TEST_F(ModelFixture, HitTestsOnColumnsAndRows) {
  AddColumns(model, {64, 80});
  model.SetupRows(10, false);
  EXPECT_EQ(model.AxisY.BodyOffset, 19);
  EXPECT_EQ(model.DefaultRowHeight, 20);
  // The line after a column belongs to that column: column 0 covers 0 to 63 and its line is 64,
  // column 1 covers 65 to 144 and its line is 145. The pixel just past the last line, 146, gives
  // the column count 2, while 147 and -1 give -2.
  struct { int x, col; } cols[] = {{-1, -2}, {0, 0}, {63, 0}, {64, 0}, {65, 1}, {144, 1}, {145, 1}, {146, 2}, {147, -2}};
  for (auto c : cols)
    EXPECT_EQ(model.GetColAtPoint(c.x), c.col) << "x " << c.x;
  // Virtual bounds count from the end of the header, so the column's top is -19. The right edge,
  // 65 + 80 = 145, leaves out the line.
  EXPECT_EQ(model.GetVirtualColBounds(1), (TRect{65, -19, 145, model.AxisY.FullExtent - 19}));
  // Rows work the same way below the header, which takes y 0 to 18 and gives -1. Row 0 covers 19
  // to 38 and its line is 39.
  struct { int y, row; } rows[] = {{-1, -2}, {18, -1}, {19, 0}, {39, 0}, {40, 1}, {60, 1}, {61, 2}};
  for (auto r : rows)
    EXPECT_EQ(model.GetRowAtPoint(r.y), r.row) << "y " << r.y;
  EXPECT_EQ(model.GetActualRowBounds(-2), TRect{});
}

TEST_F(ModelFixture, IndicatorNeedsAVisibleColumn) {
  // SetUp took the indicator away, so it is put back here. Its 12 pixels count only once there is
  // a column to show.
  model.SetOptions(model.Options() | GridOption(vgoIndicator));
  EXPECT_EQ(model.AxisX.BodyOffset, 0);
  AddColumns(model, {50});
  EXPECT_EQ(model.AxisX.BodyOffset, 12);
}

// Column 2 is marked fixed but does not count while column 1 before it is not. Once column 1 is
// fixed as well, the run covers all three. Each takes 40 and its line, so the bound goes from 41
// to 3 * 41 = 123.
TEST_F(ModelFixture, OnlyALeadingRunOfColumnsIsFrozen) {
  AddColumns(model, {40, 40, 40, 40});
  auto fix = [&](int i) { model.Columns().Items(i)->SetOptions(model.Columns().Items(i)->Options() | ColumnOption(vcoFixed)); };
  fix(0);
  fix(2);
  EXPECT_EQ(model.AxisX.FixedCount, 1);
  EXPECT_EQ(model.AxisX.FixedBound, 41);
  fix(1);
  EXPECT_EQ(model.AxisX.FixedCount, 3);
  EXPECT_EQ(model.AxisX.FixedBound, 123);
}

TEST_F(ModelFixture, FittingWidths) {
  // Without lines the widths alone must add up to the client width, so 100 and 100 become 150 and
  // 150.
  model.SetOptions((model.Options() & ~(GridOption(vgoColLines) | GridOption(vgoRowLines))) | GridOption(vgoFitWidth));
  surface.Client = {300, 200};
  AddColumns(model, {100, 100});
  EXPECT_EQ(model.ColumnByCell(0)->Width(), 150);
  EXPECT_EQ(model.ColumnByCell(1)->Width(), 150);
  EXPECT_EQ(model.AxisX.FullExtent, 300);

  TTestSurface s2;
  TTestModel m2(&s2);
  m2.SetOptions(GridOption(vgoFitWidth));
  // Holding the layout back lets the fit see 200, 100 and 100 together, instead of working from
  // widths that an earlier fit had already changed.
  m2.LaunchLayout();
  auto* a = m2.Columns().Add();
  a->SetMinWidth(200);
  a->SetWidth(200);
  m2.Columns().Add()->SetWidth(100);
  m2.Columns().Add()->SetWidth(100);
  m2.FinishLayout();
  // 300 over 400: 150, 75, 75 -> the first keeps 200, the others give way from the last column down
  EXPECT_EQ(m2.ColumnByCell(0)->Width(), 200);
  EXPECT_EQ(m2.ColumnByCell(1)->Width() + m2.ColumnByCell(2)->Width(), 100);
  EXPECT_EQ(m2.ColumnByCell(1)->Width(), 50);
  EXPECT_EQ(m2.AxisX.FullExtent, 300);
}

// Five rows of 19 make 95, which fits into 100 until the 500 wide column brings in the horizontal
// bar. That bar takes 17, leaving 83, so now the vertical bar is needed too, and it takes 17 of
// the width: 300 - 17 = 283. The order matters, since a vertical check made before the horizontal
// bar is known would find room enough.
TEST_F(ModelFixture, BothBarsWhenTheHorizontalBarTakesSpace) {
  model.SetOptions(model.Options() & ~(GridOption(vgoColLines) | GridOption(vgoRowLines)));
  model.Header().SetOptions(0);
  model.OnDefaultRowHeight = [](TVornaGridModel*, int& h) { h = 19; };
  surface.Client = {300, 100};
  AddColumns(model, {500});
  model.SetupRows(5, false);
  EXPECT_EQ(model.AxisY.FullExtent, 95);
  EXPECT_TRUE(model.HScrollBar().Visible);
  EXPECT_TRUE(model.VScrollBar().Visible);
  EXPECT_EQ(model.AxisY.ClientSize, 83);
  EXPECT_EQ(model.AxisX.ClientSize, 283);
  EXPECT_EQ(model.ContentArea, (TRect{0, 0, 283, 83}));
  // The range runs from 0, so the last position is one less than the extent of 500.
  EXPECT_EQ(model.HScrollBar().Max, 499);
  EXPECT_EQ(model.HScrollBar().Page, 283);
}

TEST_F(ModelFixture, SetupRowsKeepsTheLastRow) {
  AddColumns(model, {50, 50});
  // With this option the focus goes to the last row each time the rows are set up, even when
  // nothing had the focus before. The focused column is kept, as the move to column 1 shows, and
  // the view scrolls to the end.
  model.SetOptions(model.Options() | GridOption(vgoKeepOnLast));
  model.SetupRows(20, false);
  EXPECT_EQ(model.FocusedCell, (TPoint{0, 19}));
  model.MoveFocusTo({1, 19}, true, 0);
  model.SetupRows(40, false);
  EXPECT_EQ(model.FocusedCell, (TPoint{1, 39}));
  EXPECT_EQ(model.VScrollBar().Position, model.VScrollBar().Limit());
  EXPECT_EQ(model.ScrollPos().Y, model.AxisY.FullExtent - model.AxisY.ClientSize);

  // Now the last row is the one at the top, so the focus jumps from row 39 to row 0 and the view
  // goes back to the start.
  model.SetOptions(model.Options() | GridOption(vgoLastOnTop));
  model.SetupRows(60, false);
  EXPECT_EQ(model.FocusedCell, (TPoint{1, 0}));
  EXPECT_EQ(model.ScrollPos().Y, 0);
}

TEST_F(ModelFixture, SetupRowsRefusesAnExtentPast31Bits) {
  AddColumns(model, {50});
  // 110,000,000 rows of 21 pixels make 2,310,000,000, more than the 2,147,483,647 that 31 bits
  // hold. The update count must be back at 0 after the throw, or the model would stay locked for
  // the valid call that follows.
  EXPECT_THROW(model.SetupRows(110'000'000, false), EVornaGridError);
  EXPECT_EQ(model.UpdateCount(), 0);
  model.SetupRows(1'000'000, false);
  EXPECT_EQ(model.AxisY.FullExtent, 19 + 21'000'000);
}

// 300 x 200 client, header 19, rows of 21: rows 0 .. 8 visible (row 8 partly)
struct RowOpFixture : ModelFixture {
  // The base SetUp goes first, because the rows set up here take their height from its handler.
  void SetUp() override {
    ModelFixture::SetUp();
    AddColumns(model, {100, 100});
    model.SetupRows(100, false);
  }
  // The bar counts pixels and a row takes 20 plus its line, so this puts the row directly below
  // the header.
  void ScrollToRow(int row) { model.SetBarPosition(true, row * 21); }
};

// The focused row keeps its place on the screen. A change above it moves the bar by one row, 21
// pixels, and at most the visible rows above the change are shifted; a change at or below it
// leaves the bar alone and shifts the rows underneath. With row 10 on top and the focus on 14, an
// insert at 12 moves rows 10 and 11, the strip from 19 to 61, up by 21. Scroll areas end at 283
// because the vertical bar takes 17 of the 300.
TEST_F(RowOpFixture, InsertsAndDeletesScrollOrInvalidate) {
  struct Case {
    const char* name;
    bool insert;
    int top, focus, index;
    int barDelta;
    std::vector<TScrollCall> scrolls;
  } cases[] = {
      {"insert above the visible rows", true, 10, 12, 3, 21, {}},
      {"insert among them above the focus", true, 10, 14, 12, 21, {{{0, 19, 283, 19 + 2 * 21}, 0, -21}}},
      {"insert at the focus", true, 10, 12, 12, 0, {{{0, 19 + 2 * 21, 283, 200}, 0, 21}}},
      {"insert below the visible rows", true, 10, 12, 60, 0, {}},
      {"delete above the visible rows", false, 10, 12, 3, -21, {}},
      {"delete among them above the focus", false, 10, 14, 12, -21, {{{0, 19, 283, 19 + 3 * 21}, 0, 21}}},
      {"delete among them below the focus", false, 10, 12, 14, 0, {{{0, 19 + 4 * 21, 283, 200}, 0, -21}}},
      {"delete the focused row", false, 10, 12, 12, 0, {}},
      {"delete below the visible rows", false, 10, 12, 60, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollToRow(c.top);
    model.MoveFocusTo({0, c.focus}, false, 0);
    // Cleared after the view and the focus are set, so that only the insert or delete itself is
    // recorded.
    surface.Reset();
    const int bar = model.VScrollBar().Position;
    if (c.insert)
      model.InsertRow(c.index);
    else
      model.DeleteRow(c.index);
    EXPECT_EQ(model.VScrollBar().Position - bar, c.barDelta);
    EXPECT_EQ(surface.Scrolled, c.scrolls);
    // An insert at the focused index pushes the focused row down, so equality counts there: 12
    // becomes 13. Deleting the focused row leaves the number as it is, and the focus passes to the
    // row that moves into its place.
    const int shift = c.insert ? (c.index <= c.focus ? 1 : 0) : (c.index < c.focus ? -1 : 0);
    EXPECT_EQ(model.FocusedCell.Y, c.focus + shift);
    if (c.index >= 60) {
      EXPECT_TRUE(surface.Invalidated.empty()) << "a row below the view repaints nothing visible";
    }
  }
  // the focused row invalidates down to the bottom
  ScrollToRow(10);
  model.MoveFocusTo({0, 12}, false, 0);
  surface.Reset();
  model.DeleteRow(12);
  ASSERT_FALSE(surface.Invalidated.empty());
  // Rows below the deleted one have all changed place, so the area runs from its top to the bottom
  // of the client. The right edge is two columns of 100 with their lines, 202.
  EXPECT_EQ(surface.Invalidated.front(), (TRect{0, 19 + 2 * 21, 202, 200})) << "row bounds end at the content";
}

TEST_F(ModelFixture, DeletingTheFocusedLastRowLeavesNoFocus) {
  AddColumns(model, {50});
  model.SetupRows(3, false);
  model.MoveFocusTo({0, 2}, false, 0);
  // No row follows the last one, so nothing can take over the focus.
  model.DeleteRow(2);
  EXPECT_EQ(model.FocusedCell, INVALID_POINT);
  EXPECT_EQ(model.Current(), (TPoint{-1, -1}));
  model.SetupRows(1, false);
  model.MoveFocusTo({0, 0}, false, 0);
  model.DeleteRow(0);
  EXPECT_EQ(model.FocusedCell, INVALID_POINT);
  // A row inserted into the empty grid gets the focus without a call to MoveFocusTo.
  model.InsertRow(0);
  EXPECT_EQ(model.FocusedCell, (TPoint{0, 0}));
}

// The handler runs while the row operation still holds the update count, so its UpdateLayout call
// is ignored. The count of layouts also shows that setting up and inserting rows runs no layout of
// its own.
TEST_F(ModelFixture, UpdateLayoutInsideARowOperationDoesNothing) {
  AddColumns(model, {50});
  const int before = model.Layouts;
  model.OnRowNoChange = [](TVornaGridModel* m) { m->UpdateLayout(); };
  model.SetupRows(5, false);
  model.InsertRow(2);
  EXPECT_EQ(model.Layouts, before);
  EXPECT_EQ(model.UpdateCount(), 0);
}

// A count left raised would make later UpdateLayout calls do nothing. Handlers are therefore made
// to throw from a row operation and then from the layout itself, and each counter must be back at
// 0 afterwards, the one of the columns included.
TEST_F(ModelFixture, CountersAreLoweredOnError) {
  AddColumns(model, {50});
  model.OnRowNoChange = [](TVornaGridModel*) { throw std::runtime_error("handler"); };
  EXPECT_THROW(model.SetupRows(5, false), std::runtime_error);
  EXPECT_THROW(model.InsertRow(0), std::runtime_error);
  EXPECT_EQ(model.UpdateCount(), 0);
  model.OnDefaultRowHeight = [](TVornaGridModel*, int&) { throw std::runtime_error("layout"); };
  EXPECT_THROW(model.UpdateLayout(), std::runtime_error);
  EXPECT_EQ(model.UpdateCount(), 0);
  EXPECT_EQ(model.LayoutCount(), 0);
  EXPECT_EQ(model.Columns().UpdateCount(), 0);
}

TEST_F(ModelFixture, ZeroDefaultRowHeightDoesNotDivideByZero) {
  model.SetOptions(model.Options() & ~GridOption(vgoRowLines));
  model.OnDefaultRowHeight = [](TVornaGridModel*, int& h) { h = 0; };
  AddColumns(model, {50});
  model.SetupRows(10, false);
  // The height is raised to 1, since a row is found by dividing by it. Without lines a row then
  // takes one pixel, so y 25 less the header of 19 is row 6.
  EXPECT_EQ(model.DefaultRowHeight, 1);
  EXPECT_EQ(model.GetRowAtPoint(25), 6);
}

TEST(ColumnWidths, SettersClampAndKeep) {
  TTestSurface s;
  TTestModel m(&s);
  AddColumns(m, {0});
  TVornaGridColumn* c = m.ColumnByCell(0);
  int sized = 0;
  m.OnColumnSized = [&](TVornaGridModel*, int index) {
    EXPECT_EQ(index, 0);
    ++sized;
  };
  // A width below the minimum is raised to 10. Zero is not clamped: it takes away the column's own
  // width, and the actual width falls back to the default 64. Both calls report a size change.
  c->SetWidth(5);
  EXPECT_EQ(c->Width(), 10);
  c->SetWidth(0);
  EXPECT_EQ(c->Width(), 0);
  EXPECT_FALSE(c->CustomWidth());
  EXPECT_EQ(c->ActualWidth(), 64);
  EXPECT_EQ(sized, 2);
  c->SetWidth(300);
  // New bounds act on the present width only if it lies outside them: 300 stays with a minimum of
  // 50 but is cut by a maximum of 250.
  c->SetMinWidth(50);
  EXPECT_EQ(c->Width(), 300);
  c->SetMaxWidth(250);
  EXPECT_EQ(c->Width(), 250);
  struct { int min, max, wantMin, wantMax; } bounds[] = {{3, 10000, 10, 10000}, {20000, 10000, 10000, 10000}};
  for (auto b : bounds) {
    TVornaGridColumn* d = m.Columns().Add();
    // The maximum is set first because the minimum is limited by it: 20000 comes down to 10000. A
    // minimum of 3 is raised to 10, the lowest allowed.
    d->SetMaxWidth(b.max);
    d->SetMinWidth(b.min);
    EXPECT_EQ(d->MinWidth(), b.wantMin);
    EXPECT_EQ(d->MaxWidth(), b.wantMax);
  }
  TVornaGridColumn* e = m.Columns().Add();
  e->SetMaxWidth(5);
  EXPECT_EQ(e->MaxWidth(), 10);
  e->SetMinWidth(40);
  EXPECT_EQ(e->Width(), 0) << "a column without a width of its own is never changed by its bounds";
  e->DefaultCaption = "Last";
  // A caption equal to the default is stored as empty, and the actual caption then comes from the
  // default.
  e->SetCaption("Last");
  EXPECT_EQ(e->Caption(), "");
  EXPECT_EQ(e->ActualCaption(), "Last");
}

TEST(GridOptions, MarkSetsAreMadeAndFreedInOrder) {
  TTestSurface s;
  TTestModel m(&s);
  EXPECT_EQ(m.Options(), 4119u);
  EXPECT_EQ(m.Sel, nullptr);
  EXPECT_EQ(m.Checks, nullptr);
  m.SetOptions(m.Options() | GridOption(vgoMultiSelect) | GridOption(vgoCheckboxes));
  m.SetOptions(m.Options() & ~(GridOption(vgoMultiSelect) | GridOption(vgoCheckboxes)));
  // The check list comes before the selection both when they are made and when they are freed.
  EXPECT_EQ(m.Log, (std::vector<std::string>{"CreateCheckList", "CreateSelection", "DeleteCheckList", "DeleteSelection"}));
  const int layouts = m.Layouts;
  // Flipping the bit makes a change certain whatever the default is.
  m.SetOptions(m.Options() ^ GridOption(vgoHideFocus));
  m.SetOptions(m.Options() | GridOption(vgoSearchable));
  EXPECT_EQ(m.Layouts, layouts) << "focus and search options only repaint";
}

TEST(Marks, SelectionAndChecks) {
  TTestSurface s;
  TTestModel m(&s);
  m.SetOptions(m.Options() | GridOption(vgoMultiSelect) | GridOption(vgoCheckboxes));
  AddColumns(m, {50});
  m.SetupRows(10, false);
  int selected = 0, changed = 0;
  m.OnRowSelected = [&](TVornaGridModel*, int) { ++selected; };
  m.OnSelectionChanged = [&](TVornaGridModel*) { ++changed; };
  // Selecting a selected row again reports nothing.
  m.SetRowSelected(3, true);
  m.SetRowSelected(3, true);
  EXPECT_EQ(selected, 1);
  m.OnRowSelecting = [](TVornaGridModel*, int i, bool& allow) { allow = i != 4; };
  m.SetRowSelected(4, true);
  EXPECT_FALSE(m.GetRowSelected(4));
  m.OnRowSelecting = nullptr;
  m.SelectAll();
  EXPECT_EQ(m.Sel->Count(), 10);
  // SelectAll reports once for the whole set and not per row. The single row selected earlier did
  // not raise this event, or the count would be higher.
  EXPECT_EQ(changed, 1);
  m.SelectAll();
  EXPECT_EQ(changed, 1) << "all rows were selected already";

  m.SetRowChecked(2, true);
  m.SetRowChecked(2, true);
  // Unlike a selection, a repeated check is passed on to the list again. Rows outside 0 to 9 are
  // dropped before they reach it.
  EXPECT_EQ(m.Checks->Appends, 2);
  m.SetRowChecked(-1, true);
  m.SetRowChecked(10, true);
  EXPECT_EQ(m.Checks->Appends, 2);
  // one selected row: only the given row is checked
  m.Sel->Rows = {7};
  m.CheckSelectedRows(5, true);
  EXPECT_EQ(m.Checks->Rows, (std::set<int>{2, 5}));
  // With two or more rows selected, the whole selection is checked. Row 2 was checked by hand and
  // row 5 by the call before, so 7 and 8 are what this call adds.
  m.Sel->Rows = {7, 8};
  m.CheckSelectedRows(5, true);
  EXPECT_EQ(m.Checks->Rows, (std::set<int>{2, 5, 7, 8}));
}

TEST(Navigation, SelectionModesFollowTheKeys) {
  TTestSurface s;
  TTestModel m(&s);
  m.OnDefaultRowHeight = [](TVornaGridModel*, int& h) { h = 20; };
  m.SetOptions(m.Options() | GridOption(vgoMultiSelect));
  AddColumns(m, {50, 50});
  m.SetupRows(50, false);
  // smNavigate also selects row 2, which becomes the start of the Shift range. Ctrl then takes the
  // focus to 5 without selecting it, and Ctrl+Shift selects 6 on the way; a plain key drops all
  // that and selects only the new row 7.
  m.MoveFocusTo({0, 2}, false, smNavigate);
  EXPECT_TRUE(m.Navigate(VK_DOWN, ssShift));
  EXPECT_TRUE(m.Navigate(VK_DOWN, ssShift));
  EXPECT_EQ(m.Sel->Rows, (std::set<int>{2, 3, 4}));
  EXPECT_TRUE(m.Navigate(VK_DOWN, ssCtrl));
  EXPECT_EQ(m.Sel->Rows, (std::set<int>{2, 3, 4})) << "Ctrl moves the focus only";
  EXPECT_TRUE(m.Navigate(VK_DOWN, ssCtrl | ssShift));
  EXPECT_EQ(m.FocusedCell.Y, 6);
  EXPECT_TRUE(m.Sel->Contains(6));
  // With Alt the key is not handled, so the focus stays on 6 and the next plain key reaches 7.
  EXPECT_FALSE(m.Navigate(VK_DOWN, ssAlt));
  EXPECT_TRUE(m.Navigate(VK_DOWN, 0));
  EXPECT_EQ(m.Sel->Rows, (std::set<int>{7}));
  EXPECT_TRUE(m.Navigate(VK_END, ssCtrl));
  EXPECT_EQ(m.FocusedCell, (TPoint{0, 49}));
  EXPECT_FALSE(m.Navigate(VK_DOWN, 0)) << "nothing changes at the last row";
}

TEST(Navigation, PageDownTwice) {
  TTestSurface s;
  TTestModel m(&s);
  m.OnDefaultRowHeight = [](TVornaGridModel*, int& h) { h = 20; };
  // The height holds the header and exactly eight rows, so no row is cut off at the bottom.
  s.Client = {300, 19 + 21 * 8};
  AddColumns(m, {50});
  m.SetupRows(100, false);
  m.MoveFocusTo({0, 4}, false, 0);
  const int final = m.AxisY.FinalIndex;
  // The first page down goes only to the last visible row and does not scroll. From there the
  // second makes that row the first one and puts the focus on the new last row, so one row stays
  // in view across the jump. Page up likewise goes to the first visible row first.
  EXPECT_TRUE(m.Navigate(VK_NEXT, 0));
  EXPECT_EQ(m.FocusedCell.Y, final);
  EXPECT_TRUE(m.Navigate(VK_NEXT, 0));
  EXPECT_EQ(m.AxisY.FirstIndex, final);
  EXPECT_EQ(m.FocusedCell.Y, m.AxisY.FinalIndex);
  EXPECT_TRUE(m.Navigate(VK_PRIOR, 0));
  EXPECT_EQ(m.FocusedCell.Y, m.AxisY.FirstIndex);
}

TEST(Search, TypedLettersWithinTwoSeconds) {
  TTestSurface s;
  struct TSearchModel : TTestModel {
    using TTestModel::TTestModel;
    std::vector<std::string> asked;
    // Only "a", "ab" and "b" are found; -1 means no match. Each request is recorded, so the test
    // can tell a failed search from one that was not made.
    int HandleSearch(TVornaGridColumn*, const std::string& text) override {
      asked.push_back(text);
      return text == "a" ? 3 : text == "ab" ? 5 : text == "b" ? 8 : -1;
    }
  } m(&s);
  // The model asks this variable for the time in milliseconds, so the pauses between keys are
  // exact and cost no waiting.
  uint64_t now = 10000;
  m.TickCount = [&] { return now; };
  m.SetOptions(m.Options() | GridOption(vgoSearchable));
  AddColumns(m, {50});
  m.SetupRows(20, false);
  m.KeyPress(U'a', 0);
  EXPECT_EQ(m.FocusedCell.Y, 3);
  now += 1500;
  m.KeyPress(U'b', 0);
  EXPECT_EQ(m.FocusedCell.Y, 5);
  EXPECT_EQ(m.SearchText(), "ab");
  m.KeyPress(U'z', 0);
  EXPECT_EQ(m.SearchText(), "ab") << "a character that finds nothing is not added";
  // Just past 2000 ms, so the next letter starts a new word: "b" is searched alone and finds row
  // 8, where "abb" would have found nothing.
  now += 2001;
  m.KeyPress(U'b', 0);
  EXPECT_EQ(m.FocusedCell.Y, 8);
  EXPECT_EQ(m.asked, (std::vector<std::string>{"a", "ab", "abz", "b"}));
}

} // namespace

namespace {

TEST(VarHeight, RowsOfTheirOwnHeight) {
  TTestSurface s;
  TTestModel m(&s);
  m.SetOptions((m.Options() & ~GridOption(vgoIndicator)) | GridOption(vgoVarHeight));
  // Heights repeat as 10, 15 and 20. With a line for each row, the 40 rows take 140 + 195 + 260 +
  // 40 = 635 pixels below the header.
  m.OnMeasureRowHeight = [](TVornaGridModel*, int index, int& h) { h = 10 + (index % 3) * 5; };
  AddColumns(m, {50});
  m.SetupRows(40, false);
  int64_t full = m.AxisY.BodyOffset;
  for (int i = 0; i < 40; ++i)
    full += 10 + (i % 3) * 5 + 1;
  EXPECT_EQ(m.AxisY.FullExtent, full);
  // Rows 17 and 39 start outside the view, yet they have bounds and can be found by them, so
  // neither depends on the row being visible.
  for (int row : {0, 1, 2, 17, 39}) {
    const TRect b = m.GetActualRowBounds(row);
    EXPECT_EQ(b.Height(), 10 + (row % 3) * 5);
    for (int y : {b.Top, b.Bottom - 1, b.Bottom}) // the line's pixel belongs to the row above it
      EXPECT_EQ(m.GetRowAtPoint(y), row) << "row " << row << " y " << y;
  }
  // an inserted row is measured and the heights after it move up one place
  m.OnMeasureRowHeight = [](TVornaGridModel*, int, int& h) { h = 30; };
  m.InsertRow(1);
  EXPECT_EQ(m.GetActualRowBounds(1).Height(), 30);
  // This was row 1 before the insert and keeps its measured 15, though the handler now answers 30:
  // only the new row is measured.
  EXPECT_EQ(m.GetActualRowBounds(2).Height(), 15);
  m.DeleteRow(1);
  EXPECT_EQ(m.GetActualRowBounds(1).Height(), 15);
  EXPECT_EQ(m.AxisY.FullExtent, full);
}

} // namespace

namespace {

TEST_F(RowOpFixture, ScrollingToCells) {
  // least scrolling that shows the whole cell
  model.ScrollIntoView({0, 20});
  // The row's line counts as part of the cell, hence the + 1. Scrolling back up to row 5 aligns
  // its top with the end of the fixed part instead.
  EXPECT_EQ(model.GetActualRowBounds(20).Bottom + 1, model.ContentArea.Bottom);
  model.ScrollIntoView({0, 5});
  EXPECT_EQ(model.GetActualRowBounds(5).Top, model.AxisY.FixedBound);
  // a cell wider than the content aligns its left edge
  model.Columns().Items(1)->SetWidth(500);
  model.ScrollIntoView({1, 5});
  EXPECT_EQ(model.GetActualColBounds(1).Left, 0);
  // centred: the far edge just past the middle, aligned to whole rows
  model.CenterIntoView({0, 50});
  const TRect b = model.GetActualRowBounds(50);
  // The wide column has brought in the horizontal bar, so 200 - 17 = 183 is left and the middle is
  // (19 + 183) / 2 = 101. Row 50 lands at 19 + 3 * 21 = 82 and ends with its line at 103, so it
  // spans the middle.
  const int middle = (model.AxisY.FixedBound + model.AxisY.ClientSize) / 2;
  EXPECT_GE(b.Bottom + 1, middle);
  EXPECT_LT(b.Top, middle);
  EXPECT_EQ((b.Top - model.AxisY.FixedBound) % 21, 0);
}

TEST_F(RowOpFixture, ClearChangeAndUpdate) {
  int changes = 0;
  model.OnRowNoChange = [&](TVornaGridModel*) { ++changes; };
  model.MoveFocusTo({1, 4}, false, 0);
  // The row moves from 4 to 7 and takes the focus along, in the same column, while the number of
  // rows stays the same.
  model.ChangeRow(4, 7);
  EXPECT_EQ(model.FocusedCell, (TPoint{1, 7}));
  EXPECT_EQ(model.RowCount(), 100);
  surface.Reset();
  model.UpdateRow(3);
  ASSERT_EQ(surface.Invalidated.size(), 1u);
  EXPECT_EQ(surface.Invalidated[0], model.GetActualRowBounds(3));
  // Set back to 0 so that only the one report from ClearRows is counted.
  changes = 0;
  model.ClearRows();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(model.RowCount(), 0);
  EXPECT_EQ(model.AxisY.FullExtent, model.AxisY.BodyOffset);
  EXPECT_EQ(model.FocusedCell, INVALID_POINT);
  EXPECT_FALSE(model.VScrollBar().Visible);
}

} // namespace

namespace {

TEST(ColumnWidths, AssigningColumnsCopiesThem) {
  TTestSurface s;
  TTestModel a(&s), b(&s);
  // A width of 0 leaves the column without one of its own.
  AddColumns(a, {70, 0, 90});
  a.Columns().Items(1)->SetCaption("Bid");
  a.Columns().Items(2)->SetOptions(DefaultColumnOptions & ~ColumnOption(vcoVisible));
  a.Columns().Items(2)->Tag = 7;
  AddColumns(b, {10});
  const int layouts = b.Layouts;
  b.Columns().Assign(a.Columns());
  EXPECT_EQ(b.Layouts, layouts + 1) << "one layout for the whole copy";
  ASSERT_EQ(b.Columns().Count(), 3);
  // ColCount leaves out the hidden third column, while Count and Items include it. Its width and
  // tag are copied all the same.
  EXPECT_EQ(b.ColCount(), 2);
  EXPECT_EQ(b.Columns().Items(0)->Width(), 70);
  EXPECT_EQ(b.Columns().Items(1)->Caption(), "Bid");
  EXPECT_EQ(b.Columns().Items(2)->Width(), 90);
  EXPECT_EQ(b.Columns().Items(2)->Tag, 7);
}

} // namespace
