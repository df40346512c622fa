// Painting offscreen with a pinned font: the states handed to the painter, colours, striping, lines,
// sort marks, check boxes, and nothing painted inside a batch.
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "GridTestSupport.h"
#include "controls/draw/BufferCanvas.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/vcl/SystemMetrics.h"

namespace {

// A grid whose look a test can fix in advance: pinned font and size, a focus state that can be
// forced, and sort modes read from a plain array rather than from data.
class TPaintGrid : public TTestGrid {
public:
  TPaintGrid() {
    TFont f;
    PinFont(f);
    SetFont(f);
    resize(304, 204); // a client of 300 x 200 inside the border
  }
  // While empty, the grid's real focus answers. Once set, it decides alone, so a grid that was
  // never shown can paint as focused.
  std::optional<bool> FocusOverride;
  bool Focused() const override { return FocusOverride ? *FocusOverride : TTestGrid::Focused(); }
  // One entry per column: the sign gives the direction, the magnitude the rank among sorted
  // columns. -2 is descending and second; 0 is unsorted.
  int SortModes[3] = {0, 0, 0};
  // Each column made here keeps a pointer to the grid and looks up its mode by its current index.
  // The bound of 3 keeps columns added beyond the array from reading past its end.
  std::unique_ptr<TVornaGridColumn> GetColumnClass() override {
    struct TSorted : TVornaGridColumn {
      TPaintGrid* grid;
      explicit TSorted(TPaintGrid* g) : grid(g) {}
      int GetSortMode() const override { return Index() < 3 ? grid->SortModes[Index()] : 0; }
    };
    return std::make_unique<TSorted>(this);
  }
};

// Keeps the states of each data cell by column and row. A cell drawn twice keeps the later states;
// headers and the indicator have a negative index and are left out.
struct TRecorder : IVornaPainter {
  std::map<std::pair<int, int>, TVornaDrawStates> states;
  void Draw(const TVornaDrawInfo& info, const TRect&) override {
    if (info.Place == vdpIndex && info.Index.X >= 0 && info.Index.Y >= 0)
      states[{info.Index.X, info.Index.Y}] = info.States;
  }
};

struct PaintFixture : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  std::unique_ptr<TPaintGrid> grid;
  // pixel probes use the classic look, whose pixels are ours
  void TearDown() override { SetThemeServicesEnabled(true); }
  // Theming goes off before the grid exists. The result is 3 columns of 60 and 6 rows, the 18
  // cells that the state test counts on.
  void SetUp() override {
    SetThemeServicesEnabled(false);
    grid = std::make_unique<TPaintGrid>();
    grid->LaunchLayout();
    for (int i = 0; i < 3; ++i)
      grid->Columns().Add()->SetWidth(60);
    grid->FinishLayout();
    grid->SetupRows(6, false);
  }
  QImage Shot() { return grid->grab().toImage(); }
  // the colour inside a data cell, away from its text
  TColor CellPixel(const QImage& img, TPoint cell) {
    // Cell bounds are in client coordinates, while the grabbed image includes the border, hence
    // the conversion. The probe sits three pixels in from the right edge, clear of short
    // left-aligned text.
    const TRect b = grid->GetActualCellBounds(cell);
    const TPoint w = grid->ClientToWidget({b.Right - 3, b.Top + 2});
    return PixelAt(img, w.X, w.Y);
  }
};

// Turns a list of states into one bit set; an empty list gives 0.
constexpr TVornaDrawStates S(std::initializer_list<TVornaDrawState> l) {
  TVornaDrawStates s = 0;
  for (auto x : l)
    s |= DrawState(x);
  return s;
}

// Each case focuses cell (1,2) and compares three cells: the focused one, its neighbour (0,2) in
// the same row, and (2,4), which shares neither row nor column with the focus.
TEST_F(PaintFixture, StatesOfEveryPaintedCell) {
  struct Case {
    const char* name;
    bool focused, hideFocus, rowHilight;
    TVornaDrawStates focusCell, sameRow, otherRow;
  } cases[] = {
      {"focused", true, true, false, S({vekCurrent, vekFocused}), S({vekCurrent}), 0},
      {"unfocused, focus hidden", false, true, false, 0, 0, 0},
      {"unfocused, focus shown", false, false, false, S({vekCurrent, vekPressed}), S({vekCurrent}), 0},
      {"focused, row highlight", true, true, true, S({vekCurrent, vekPressed, vekFocused}), S({vekCurrent, vekPressed}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case, so a cell that is not painted cannot pass on states left from
    // the case before.
    auto rec = std::make_shared<TRecorder>();
    grid->SetPainter(rec);
    grid->FocusOverride = c.focused;
    // Both options are cleared first because the grid is shared by the cases and would otherwise
    // carry over the previous settings.
    TVornaGridOptions o = grid->Options() & ~(GridOption(vgoHideFocus) | GridOption(vgoRowHilight));
    if (c.hideFocus)
      o |= GridOption(vgoHideFocus);
    if (c.rowHilight)
      o |= GridOption(vgoRowHilight);
    grid->SetOptions(o);
    grid->MoveFocusTo({1, 2}, false, 0);
    TBufferCanvas canvas(300, 200);
    grid->PaintTo(canvas, {0, 0, 300, 200});
    // 3 columns by 6 rows: the canvas is large enough for all of them, so a missing cell shows up
    // here before the lookups below.
    EXPECT_EQ(rec->states.size(), 18u);
    EXPECT_EQ(rec->states.at(std::make_pair(1, 2)), c.focusCell);
    EXPECT_EQ(rec->states.at(std::make_pair(0, 2)), c.sameRow);
    EXPECT_EQ(rec->states.at(std::make_pair(2, 4)), c.otherRow);
  }
}

TEST(ColourHelpers, CombineAndSelect) {
  // The weight belongs to the first colour: 255 * 60 / 100 = 153 = 0x99 in each channel.
  EXPECT_EQ(CombineColors(clWhite, clBlack, 60, 100), TColor(0x999999));
  EXPECT_EQ(CombineColors(clWhite, clBlack, 0, 100), clBlack);
  EXPECT_EQ(CombineColors(clWhite, clBlack, 100, 100), clWhite);
  // Channels are mixed separately: the low byte gives 255 * 1 / 3 = 85 = 0x55, the middle one 255
  // * 2 / 3 = 170 = 0xAA.
  EXPECT_EQ(CombineColors(TColor(0x0000FF), TColor(0x00FF00), 1, 3), TColor(0x00AA55));
  EXPECT_EQ(SelectColor(clWhite, clBlack, false), clBlack);
}

TEST_F(PaintFixture, CustomColourShowsThroughTheSelection) {
  grid->SetOptions(grid->Options() | GridOption(vgoMultiSelect));
  // Column 0 gets its own brush and column 1 keeps the default, so the selected row 3 shows both a
  // blended and a pure selection colour.
  grid->OnFormatCell = [](TVornaGridModel*, TCanvas& c, TRect&, TPoint cell, TVornaDrawStates) {
    if (cell.X == 0)
      c.Brush().SetColor(clRed);
  };
  grid->SetRowSelected(3, true);
  // The focus goes to a row and column that are not probed, so its own colouring stays out of the
  // comparison.
  grid->MoveFocusTo({2, 5}, false, 0);
  const QImage img = Shot();
  EXPECT_EQ(CellPixel(img, {0, 1}), clRed);
  const TColor sel = grid->Colors().GetColor(TVornaGridColors::SelectionBack);
  // 60 parts selection colour to 40 parts custom colour; a selection that simply replaced the
  // brush would fail here.
  EXPECT_EQ(CellPixel(img, {0, 3}), CombineColors(sel, clRed, 60, 100));
  EXPECT_EQ(CellPixel(img, {1, 3}), ColorToRGB(sel));
}

TEST_F(PaintFixture, StripingAndGridLines) {
  grid->SetHiliteStep(1);
  const QImage img = Shot();
  const TColor a = ColorToRGB(clWindow), b = ColorToRGB(clBtnFace);
  // The stripe is the mean of the window and button face colours. Each byte is split off before
  // adding, so no sum carries into the next channel: 0xFF and 0xF0 give (255 + 240) / 2 = 247 =
  // 0xF7.
  const TColor tint = TColor(((((a & 0xFF) + (b & 0xFF)) / 2)) | (((((a >> 8) & 0xFF) + ((b >> 8) & 0xFF)) / 2) << 8) |
                             (((((a >> 16) & 0xFF) + ((b >> 16) & 0xFF)) / 2) << 16));
  // With a step of 1 the odd rows are tinted and rows 0, 2 and 4 keep the window colour.
  for (int row = 0; row < 6; ++row)
    EXPECT_EQ(CellPixel(img, {1, row}), row % 2 ? tint : a) << "row " << row;
  // the line right of column 0 in the line colour; grey when that is the grid colour
  auto linePixel = [&](const QImage& im) {
    // Right is exclusive, so it is the first pixel past the cell, where the vertical line runs.
    // Five pixels down keeps clear of the horizontal line.
    const TRect r = grid->GetActualCellBounds({0, 1});
    const TPoint w = grid->ClientToWidget({r.Right, r.Top + 5});
    return PixelAt(im, w.X, w.Y);
  };
  // For each look, one grid colour that differs from the usual line colour and one equal to it. In
  // the equal case the line would vanish, so 0x808080 is expected.
  struct Case {
    bool themed;
    TColor gridColor, line;
  } cases[] = {{false, clWindow, b}, {false, clBtnFace, 0x808080}, {true, clWindow, ThemedLineColor},
               {true, ThemedLineColor, 0x808080}};
  for (const Case& c : cases) {
    SetThemeServicesEnabled(c.themed);
    grid->SetColor(c.gridColor);
    grid->InvalidateAll();
    EXPECT_EQ(linePixel(Shot()), c.line) << "themed " << c.themed << " grid colour " << c.gridColor;
  }
}

TEST_F(PaintFixture, SortRanksOnlyForSeveralSortedColumns) {
  // Measures what is not background in a box at the left of the first header, 10 wide and at most
  // 7 high. The count is taken from 100, so an empty box gives 100 - 10 * height, not 0: with 6
  // rows, 100 - 60 = 40.
  auto rankInk = [&] {
    // SortModes is a plain array and writing to it notifies nobody, so the layout is refreshed
    // before the shot.
    grid->UpdateLayout();
    const QImage img = Shot();
    const TRect c = grid->GetActualCellBounds({0, -1});
    const TPoint w = grid->ClientToWidget({c.Left + 2, c.Top + 9});
    return 100 - CountColor(img, ColorToRGB(clBtnFace), {w.X, w.Y, w.X + 10, std::min(w.Y + 7, w.Y + c.Height() - 12)});
  };
  grid->SortModes[0] = 1;
  EXPECT_EQ(rankInk(), 100 - 10 * std::min(7, grid->AxisY.BodyOffset - 12)) << "one sorted column: no digits";
  // The rank appears in column 0, whose own mode did not change; a second sorted column is enough
  // to bring it out.
  grid->SortModes[1] = -2;
  EXPECT_GT(rankInk(), 100 - 10 * std::min(7, grid->AxisY.BodyOffset - 12)) << "two: the rank shows";
}

TEST_F(PaintFixture, CheckBoxInTheFirstColumn) {
  grid->SetOptions(grid->Options() | GridOption(vgoCheckboxes));
  grid->SetRowChecked(1, true);
  const QImage img = Shot();
  // Counts black inside the box, inset by two pixels on each side so that the outline is not
  // counted. The top follows from vertical centring: a box of 13 in a row from 0 to 20 starts at
  // (20 - 13) / 2 = 3.
  auto ink = [&](int row) {
    const TRect r = grid->GetActualCellBounds({0, row});
    const TSize cb = CheckboxSize();
    const int top = (r.Top + r.Bottom - cb.cy) / 2;
    const TPoint w = grid->ClientToWidget({r.Left + 2, top + 2});
    return CountColor(img, clBlack, {w.X, w.Y, w.X + cb.cx - 4, w.Y + cb.cy - 4});
  };
  EXPECT_GT(ink(1), 4);
  EXPECT_EQ(ink(0), 0);
}

// The same grid is shot in both looks. The regions are cut out after both shots with the same
// bounds, so a difference comes from the pixels and not from the size of the cut.
TEST_F(PaintFixture, ThemedHeadersAndCheckBoxesComeFromTheStyle) {
  grid->SetOptions(grid->Options() | GridOption(vgoCheckboxes));
  grid->SetRowChecked(1, true);
  const QImage classic = Shot();
  SetThemeServicesEnabled(true);
  const QImage themed = Shot();
  auto header = [&](const QImage& im) {
    const TRect h = grid->GetActualCellBounds({1, -1});
    const TPoint w = grid->ClientToWidget({h.Left, h.Top});
    return im.copy(w.X, w.Y, h.Width(), h.Height());
  };
  auto box = [&](const QImage& im) {
    const TRect r = grid->GetActualCellBounds({0, 1});
    const TPoint w = grid->ClientToWidget({r.Left, r.Top});
    return im.copy(w.X, w.Y, CheckboxSize().cx, r.Height());
  };
  EXPECT_NE(header(classic), header(themed));
  EXPECT_NE(box(classic), box(themed));
  // the canvas is left as it was: the data cells are the same in both looks
  EXPECT_EQ(CellPixel(classic, {2, 3}), CellPixel(themed, {2, 3}));
  EXPECT_EQ(CellPixel(classic, {1, 1}), CellPixel(themed, {1, 1}));
}

// Combines a frozen column, stripes, sort ranks, selection, check marks and focus in one saved
// picture. The test itself checks just that the file could be written.
TEST_F(PaintFixture, ScreenshotForReview) {
  grid->SetOptions(grid->Options() | GridOption(vgoCheckboxes) | GridOption(vgoMultiSelect));
  grid->ColumnByCell(0)->SetOptions(grid->ColumnByCell(0)->Options() | ColumnOption(vcoFixed));
  grid->SetHiliteStep(1);
  grid->SortModes[1] = 1;
  grid->SortModes[2] = -2;
  grid->UpdateLayout();
  grid->SetRowSelected(2, true);
  grid->SetRowChecked(3, true);
  // The window is not shown here, so the focused look has to be forced.
  grid->FocusOverride = true;
  grid->MoveFocusTo({1, 2}, false, 0);
  SetThemeServicesEnabled(true);
  const QString dir = QString(QUELLBAR_BINARY_DIR) + "/test-artifacts";
  // Saving does not create folders, so the path is made first.
  QDir().mkpath(dir);
  EXPECT_TRUE(Shot().save(dir + "/zrGrid.png"));
}

TEST_F(PaintFixture, NothingPaintedInsideABatch) {
  int paints = 0;
  grid->OnAfterPaint = [&](TVornaGridModel*, TCanvas&, const TRect&) { ++paints; };
  grid->show();
  // Lets the paints caused by showing the window arrive before the counter is reset.
  QApplication::processEvents();
  paints = 0;
  grid->LaunchUpdate();
  grid->InvalidateAll();
  // repaint() asks Qt to paint at once instead of queuing, so the batch has to hold back immediate
  // paints as well as pending ones.
  grid->repaint();
  QApplication::processEvents();
  EXPECT_EQ(paints, 0);
  grid->FinishUpdate();
  QApplication::processEvents();
  // Exactly one: the requests made during the batch are merged, not lost and not replayed singly.
  EXPECT_EQ(paints, 1);
  grid->hide();
}

} // namespace

namespace {

// Pixels moved by window scrolling plus the invalidated parts must equal a full repaint.
TEST_F(PaintFixture, ScrolledPixelsEqualAFullRepaint) {
  // the rows' data moves with the rows
  std::vector<int> ids(200);
  for (int i = 0; i < 200; ++i)
    ids[i] = i;
  // New rows are numbered from 1000, so their text cannot match that of the original rows 0 to
  // 199.
  int next = 1000;
  // The text depends on the row's identity, not its position: id 20 in column 1 draws 201. Wrongly
  // moved pixels therefore show a visibly different number.
  grid->OnRenderCell = [&](TVornaGridModel*, TCanvas& c, TRect& r, TPoint cell, TVornaDrawStates) {
    c.TextOut(r.Left + 2, r.Top + 2, std::to_string(ids[cell.Y] * 10 + cell.X));
  };
  auto insert = [&](int row) {
    // The data changes before the grid is told, so anything drawn from then on already finds the
    // new order. The removal below keeps the same sequence.
    ids.insert(ids.begin() + row, next++);
    grid->InsertRow(row);
  };
  auto remove = [&](int row) {
    ids.erase(ids.begin() + row);
    grid->DeleteRow(row);
  };
  grid->ColumnByCell(0)->SetOptions(grid->ColumnByCell(0)->Options() | ColumnOption(vcoFixed));
  grid->SetupRows(200, false);
  grid->show();
  QApplication::processEvents();
  struct Step {
    const char* name;
    std::function<void()> act;
  } steps[] = {
      {"scroll down one row", [&] { grid->SetBarPosition(true, grid->ScrollPos().Y + 21); }},
      {"scroll right", [&] { grid->SetBarPosition(false, 25); }},
      {"scroll both ways past a frozen column", [&] { grid->SetScrollPos({grid->ScrollPos().X - 10, grid->ScrollPos().Y + 42}); }},
      {"insert above the visible rows", [&] { insert(2); }},
      {"insert above the focus", [&] { insert(grid->AxisY.FirstIndex + 1); }},
      {"insert at the focus", [&] { insert(grid->FocusedCell.Y); }},
      {"insert below the visible rows", [&] { insert(grid->AxisY.FinalIndex + 2); }},
      {"delete above the visible rows", [&] { remove(2); }},
      {"delete above the focus", [&] { remove(grid->AxisY.FirstIndex + 1); }},
      {"delete below the focus", [&] { remove(grid->FocusedCell.Y + 1); }},
      {"delete the focus", [&] { remove(grid->FocusedCell.Y); }},
      {"arrow down past the last visible row", [&] {
         // The focus is first brought to the last visible row and painted, so the key press alone
         // causes the scroll under test.
         grid->MoveFocusTo({1, grid->AxisY.FinalIndex}, false, 0);
         QApplication::processEvents();
         grid->Navigate(VK_DOWN, 0);
       }},
      {"page down twice", [&] {
         // No events are processed between the two keys, so two scrolls pile up before a paint can
         // be delivered.
         grid->Navigate(VK_NEXT, 0);
         grid->Navigate(VK_NEXT, 0);
       }},
      {"home with Ctrl", [&] { grid->Navigate(VK_HOME, ssCtrl); }},
  };
  grid->resize(204, 154);
  QApplication::processEvents();
  // Twenty rows of 21 pixels, which leaves rows above the view for the steps that insert or delete
  // at row 2.
  grid->SetBarPosition(true, 21 * 20);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    // Each step starts with the focus on the fourth visible row, so FirstIndex + 1 lies above it.
    // Scroll position and rows carry over from step to step.
    grid->MoveFocusTo({1, grid->AxisY.FirstIndex + 3}, false, 0);
    // Settles the focus paint first; otherwise a pending repaint could cover up pixels that the
    // step moved wrongly.
    QApplication::processEvents();
    s.act();
    QApplication::processEvents();
    // the backing store as shown, against a fresh render of the whole grid
    const QImage shown = grid->screen()->grabWindow(grid->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    // Both images are brought to one pixel format because the comparison is between whole images.
    const QImage fresh = grid->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The pixel loop below uses the size of one image to index both, so a mismatch has to end the
    // test.
    ASSERT_EQ(shown.size(), fresh.size());
    EXPECT_TRUE(shown == fresh);
    if (shown != fresh) {
      for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
          if (shown.pixel(x, y) != fresh.pixel(x, y)) {
            ADD_FAILURE() << "first difference at " << x << "," << y;
            // Ends the outer loop too, so each step reports just its first differing pixel.
            y = shown.height();
            break;
          }
    }
  }
}

} // namespace

namespace {

TEST_F(PaintFixture, GroupHeadersInTheTopOfTheirRows) {
  // Row 2 alone gets a header, 8 pixels high; a height of 0 means none.
  grid->OnMeasureGroupHeader = [](TVornaGridModel*, int index, int& h) { h = index == 2 ? 8 : 0; };
  // Tells the two kinds of draw calls apart: group headers arrive with vekSkipRendering set, the
  // cells of row 2 without it.
  struct TGroups : IVornaPainter {
    std::vector<std::pair<TPoint, TVornaDrawStates>> skipped;
    std::vector<TRect> cellsOfRow2;
    void Draw(const TVornaDrawInfo& info, const TRect& r) override {
      if (HasState(info.States, vekSkipRendering))
        skipped.push_back({info.Index, info.States});
      else if (info.Index.Y == 2 && info.Index.X >= 0)
        cellsOfRow2.push_back(r);
    }
  };
  auto rec = std::make_shared<TGroups>();
  grid->SetPainter(rec);
  grid->ColumnByCell(0)->SetOptions(grid->ColumnByCell(0)->Options() | ColumnOption(vcoFixed));
  TBufferCanvas canvas(300, 200);
  grid->PaintTo(canvas, {0, 0, 300, 200});
  // regions in paint order: scrolling cells, frozen cells, indicator; only the frozen part is disabled
  ASSERT_EQ(rec->skipped.size(), 3u);
  // The index names the first column of the region: 1 for the scrolling part, 0 for the frozen
  // column, -1 for the indicator.
  EXPECT_EQ(rec->skipped[0].first, (TPoint{1, 2}));
  EXPECT_EQ(rec->skipped[1].first, (TPoint{0, 2}));
  EXPECT_EQ(rec->skipped[2].first, (TPoint{-1, 2}));
  EXPECT_FALSE(HasState(rec->skipped[0].second, vekDisable));
  EXPECT_TRUE(HasState(rec->skipped[1].second, vekDisable));
  EXPECT_FALSE(HasState(rec->skipped[2].second, vekDisable));
  const TRect row = grid->GetActualRowBounds(2);
  ASSERT_FALSE(rec->cellsOfRow2.empty());
  // The header takes its 8 pixels from the top of the row, so the cells begin below it.
  EXPECT_EQ(rec->cellsOfRow2[0].Top, row.Top + 8);
  TPoint cell;
  // 3 pixels down is within the 8 of the header, where no cell is reported; 9 pixels down is past
  // it and hits the cells.
  EXPECT_EQ(grid->GetHitPoint({70, row.Top + 3}, cell), vhpOnGroupHeader);
  EXPECT_EQ(cell, INVALID_POINT);
  EXPECT_EQ(grid->GetHitPoint({70, row.Top + 9}, cell), vhpOnCells);
}

} // namespace
