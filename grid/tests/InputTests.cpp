// Mouse and keyboard on the grid widget, as QTest tables: selection, check boxes, keys, row drags, column
// moving and sizing, auto-scroll, cursors and hints.
#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include "GridTestSupport.h"
#include "grid/VornaGridMover.h"
#include "platform/vcl/OffscreenHarness.h"

namespace {

// Drives a real grid widget in an offscreen Qt application by sending it mouse, key, wheel, help,
// menu and focus events, then reads back its mode, selection, column order and cursor. A test
// calls Make first, which builds, fills and shows the grid; cell positions are then turned into
// widget pixels by At, because events need widget coordinates while the grid reports bounds in
// client coordinates. Tests with a table often keep one grid for the whole table, so a step starts
// from what the step before it left. TearDown cancels whatever operation is still running before
// the grid is destroyed, so a test may end in the middle of a press.
class TInputGrid : public TTestGrid {
public:
  TInputGrid() {
    TFont f;
    PinFont(f);
    SetFont(f);
    resize(404, 304);
  }
  std::string Hint;
  std::string GetCellHint(TPoint) override { return Hint; }
};

struct InputFixture : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  std::unique_ptr<TInputGrid> grid;
  // The extra options are added to the defaults and cannot take one away. Calling Make again
  // replaces the grid, which gives a table case a fresh start but does not run the TearDown checks
  // in between. Events are processed after show, so that the widget is laid out before positions
  // are asked for.
  void Make(TVornaGridOptions extra, std::vector<int> widths = {60, 60, 60, 60, 60}) {
    grid = std::make_unique<TInputGrid>();
    grid->SetOptions(grid->Options() | extra);
    AddColumns(*grid, widths);
    grid->SetupRows(40, false);
    grid->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    if (grid)
      grid->CancelMode();
    // An override cursor belongs to the application and not to the widget, so one left by this
    // test would carry over into the next.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "no override cursor is left";
    grid.reset();
  }
  // The offsets count from the cell's top left corner, and row -1 is the header. The result holds
  // only until the grid scrolls or a column changes its width, so take it again after such a step.
  QPoint At(TPoint cell, int dx = 5, int dy = 3) {
    const TRect b = grid->GetActualCellBounds(cell);
    const TPoint w = grid->ClientToWidget({b.Left + dx, b.Top + dy});
    return {w.X, w.Y};
  }
  void Click(TPoint cell, Qt::KeyboardModifiers m = {}) { QTest::mouseClick(grid.get(), Qt::LeftButton, m, At(cell)); }
  // Returns whether the grid took the key. False means that the event was left for others, such as
  // a dialog around the grid.
  bool Key(int key, Qt::KeyboardModifiers m = {}, const QString& text = {}) {
    QKeyEvent e(QEvent::KeyPress, key, m, text);
    QApplication::sendEvent(grid.get(), &e);
    return e.isAccepted();
  }
  // Needs vgoMultiSelect, since Sel is null without it. The set is a copy, so it can be compared
  // after later clicks.
  std::set<int> Selected() { return grid->Sel->Rows; }
};

// The steps build on each other. Shift selects from the last plain click: after 2, Shift on 8
// gives 2 to 8, and after 5, Shift on 9 gives 5 to 9 and drops the older range. Ctrl on 7 takes
// just that row out, and Ctrl+Shift on 11 fills the range up to 11, which brings 7 back. The focus
// follows the click in each step, even when the row is being deselected.
TEST_F(InputFixture, ClickSelection) {
  Make(GridOption(vgoMultiSelect));
  struct Step {
    int row;
    Qt::KeyboardModifiers mods;
    std::set<int> want;
  } steps[] = {
      {2, {}, {2}},
      {8, Qt::ShiftModifier, {2, 3, 4, 5, 6, 7, 8}},
      {5, {}, {5}},
      {9, Qt::ShiftModifier, {5, 6, 7, 8, 9}},
      {7, Qt::ControlModifier, {5, 6, 8, 9}},
      {11, Qt::ControlModifier | Qt::ShiftModifier, {5, 6, 7, 8, 9, 10, 11}},
  };
  for (const Step& s : steps) {
    Click({1, s.row}, s.mods);
    EXPECT_EQ(Selected(), s.want) << "row " << s.row;
    EXPECT_EQ(grid->FocusedCell, (TPoint{1, s.row}));
  }
}

TEST_F(InputFixture, CheckBoxPressAndRelease) {
  Make(GridOption(vgoCheckboxes));
  const TSize cb = CheckboxSize();
  const TRect b = grid->GetActualCellBounds({0, 3});
  // The box sits at the left of the cell and is centred vertically, so its place is worked out
  // from its size and not from fixed pixels.
  const int top = (b.Top + b.Bottom - cb.cy) / 2;
  const TPoint in = grid->ClientToWidget({b.Left + cb.cx / 2, top + cb.cy / 2});
  const TPoint beside = grid->ClientToWidget({b.Left + cb.cx + 10, top + cb.cy / 2});
  struct Case {
    TPoint press, release;
    // A toggle needs both the press and the release on the box. The four cases share row 3, so its
    // state runs on, true, false, and so on only where a case toggles: it is checked after the
    // first three and unchecked after the last.
    bool toggles;
  } cases[] = {{in, in, true}, {in, beside, false}, {beside, beside, false}, {in, in, true}};
  bool checked = false;
  for (const Case& c : cases) {
    QTest::mousePress(grid.get(), Qt::LeftButton, {}, QPoint(c.press.X, c.press.Y));
    QTest::mouseRelease(grid.get(), Qt::LeftButton, {}, QPoint(c.release.X, c.release.Y));
    if (c.toggles)
      checked = !checked;
    EXPECT_EQ(grid->GetRowChecked(3), checked);
  }
  // Space acts on the row of the focused cell, though the focus is in column 1 and the box in
  // column 0.
  grid->MoveFocusTo({1, 5}, false, 0);
  EXPECT_TRUE(Key(Qt::Key_Space, {}, " "));
  EXPECT_TRUE(grid->GetRowChecked(5));
}

TEST_F(InputFixture, KeysTheGridTakesAndPassesOn) {
  Make(0);
  grid->MoveFocusTo({0, 3}, false, 0);
  EXPECT_TRUE(Key(Qt::Key_A, Qt::ControlModifier)) << "Ctrl+A is consumed without multi-select";
  // Alt+Down is left to others and must not move the focus either, while the plain key is taken
  // and moves it from row 3 to row 4.
  EXPECT_FALSE(Key(Qt::Key_Down, Qt::AltModifier));
  EXPECT_EQ(grid->FocusedCell, (TPoint{0, 3}));
  EXPECT_TRUE(Key(Qt::Key_Down));
  EXPECT_EQ(grid->FocusedCell, (TPoint{0, 4}));
  EXPECT_FALSE(Key(Qt::Key_Escape)) << "Esc goes on to the dialog";
  EXPECT_FALSE(Key(Qt::Key_X, {}, "x")) << "characters only with search, check boxes or want-chars";
}

TEST_F(InputFixture, RowDragsStartThroughTheHook) {
  Make(GridOption(vgoDragRows) | GridOption(vgoMultiSelect));
  std::vector<TCursor> cursors;
  TPoint drop;
  // The hook stands in for the drag loop and returns the drop point. It reads drop by reference,
  // so setting drop before a click decides how that click's drag ends.
  grid->StartRowDrag = [&](TCustomVornaGrid*, TCursor c) {
    cursors.push_back(c);
    return drop;
  };
  const TRect r4 = grid->GetActualCellBounds({1, 4});
  // This is the point Click presses, in client coordinates. A drop there counts as no drag, so the
  // press ends as a plain click that selects row 4. With rows 5 and 6 added, the next press finds
  // three rows selected and gets the multi-row cursor.
  drop = {r4.Left + 5, r4.Top + 3};
  Click({1, 4});
  grid->SetRowSelected(5, true);
  grid->SetRowSelected(6, true);
  drop = {r4.Left + 5, grid->GetActualCellBounds({1, 6}).Top + 3};
  Click({1, 4});
  EXPECT_EQ(Selected(), (std::set<int>{4, 5, 6})) << "dropped elsewhere: the selection stays";
  drop = {r4.Left + 5, r4.Top + 3};
  Click({1, 4});
  EXPECT_EQ(cursors, (std::vector<TCursor>{crDrag, crMultiDrag, crMultiDrag}));
  EXPECT_EQ(Selected(), (std::set<int>{4})) << "a press that did not drag narrows the selection";
}

// The left half of a column means in front of it and the right half behind it. Dragging column 1
// to the left half of column 3 gives 0, 2, 1, 3, 4. The left half of column 2 is where column 1
// already stands, so that counts as no move: no-drop cursor, hidden arrow and no event.
TEST_F(InputFixture, ColumnDragToFivePlaces) {
  struct Case {
    const char* name;
    int target;  // visible position hovered
    bool right;  // right half of it
    std::vector<int> order; // tags by visible position afterwards
  } cases[] = {
      {"left half of column 3", 3, false, {0, 2, 1, 3, 4}},
      {"right half of the last", 4, true, {0, 2, 3, 4, 1}},
      {"on itself", 1, false, {0, 1, 2, 3, 4}},
      {"left half of the next", 2, false, {0, 1, 2, 3, 4}},
      {"left half of column 0", 0, false, {1, 0, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(0);
    // The tags record the starting order, since ColumnByCell follows the visible position and
    // changes with the move.
    for (int i = 0; i < 5; ++i)
      grid->ColumnByCell(i)->Tag = i;
    // -9 means that the handler did not run. 0 would not do, because it is a real column index,
    // and -2 is what the handler gets when a column is dragged out.
    int moved = -9;
    grid->OnColumnMoved = [&](TVornaGridModel*, int index) { moved = index; };
    const QPoint from = At({1, -1}, 20, 5);
    QTest::mousePress(grid.get(), Qt::LeftButton, {}, from);
    // The press alone only pushes the header. It takes this short move to start the column move
    // and create the mover, which the asserts check before it is used.
    QTest::mouseMove(grid.get(), from + QPoint(10, 0));
    ASSERT_EQ(grid->Mode, vgmColMove);
    ASSERT_NE(grid->Mover(), nullptr);
    // Columns are 60 wide, so 45 lies in the right half and 10 in the left.
    const QPoint to = At({c.target, -1}, c.right ? 45 : 10, 5);
    QTest::mouseMove(grid.get(), to);
    const bool moves = c.order != std::vector<int>{0, 1, 2, 3, 4};
    EXPECT_EQ(ScreenCursor(), moves ? crDrag : crNoDrop);
    EXPECT_EQ(grid->Mover()->UpArrow()->isVisible(), moves);
    QTest::mouseRelease(grid.get(), Qt::LeftButton, {}, to);
    std::vector<int> order;
    for (int i = 0; i < 5; ++i)
      order.push_back(int(grid->ColumnByCell(i)->Tag));
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(moved != -9, moves);
    EXPECT_EQ(grid->Mover(), nullptr);
    EXPECT_EQ(grid->Mode, vgmRegular);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
}

// Releasing a header below the widget hides the column instead of moving it. The column object
// stays in the collection with vcoVisible cleared, so the pointer taken before the drag can still
// be read, and ColCount, which counts visible columns, falls from 5 to 4. The handler gets -2 in
// place of a position.
TEST_F(InputFixture, DragOutHidesTheColumn) {
  Make(0);
  int moved = -9;
  grid->OnColumnMoved = [&](TVornaGridModel*, int index) { moved = index; };
  TVornaGridColumn* c = grid->ColumnByCell(2);
  const QPoint from = At({2, -1}, 20, 5);
  QTest::mousePress(grid.get(), Qt::LeftButton, {}, from);
  QTest::mouseMove(grid.get(), from + QPoint(0, 10));
  const QPoint out(from.x(), grid->height() + 30);
  QTest::mouseMove(grid.get(), out);
  EXPECT_EQ(ScreenCursor(), crRemover);
  QTest::mouseRelease(grid.get(), Qt::LeftButton, {}, out);
  EXPECT_FALSE(c->Has(vcoVisible));
  EXPECT_EQ(moved, -2);
  EXPECT_EQ(grid->ColCount(), 4);
}

TEST_F(InputFixture, AutoScrollWhileMoving) {
  // Four columns of 150 are wider than the 404 pixel widget, so there is something to scroll to.
  Make(0, {150, 150, 150, 150});
  const QPoint from = At({0, -1}, 20, 5);
  QTest::mousePress(grid.get(), Qt::LeftButton, {}, from);
  QTest::mouseMove(grid.get(), from + QPoint(10, 0));
  // Ten pixels inside the right edge is close enough to start the scrolling; the pointer need not
  // leave the grid.
  const TPoint edge = grid->ClientToWidget({grid->AxisX.ClientSize - 10, 5});
  QTest::mouseMove(grid.get(), QPoint(edge.X, edge.Y));
  EXPECT_TRUE(grid->AutoScrolling());
  for (int tick = 1; tick <= 3; ++tick) {
    // The step is called directly instead of waiting for the timer, so the result does not hang on
    // timing: 20 pixels a tick, giving 20, 40 and 60.
    grid->ScrollTimerStep();
    EXPECT_EQ(grid->ScrollPos().X, 20 * tick);
  }
  grid->SetBarPosition(false, grid->HScrollBar().Limit());
  grid->ScrollTimerStep();
  EXPECT_FALSE(grid->AutoScrolling()) << "the timer stops at the end";
  QTest::mouseRelease(grid.get(), Qt::LeftButton, {}, QPoint(edge.X, edge.Y));
}

TEST_F(InputFixture, RibbonSizing) {
  Make(GridOption(vgoColRibbon));
  TVornaGridColumn* c = grid->ColumnByCell(1);
  const TRect b = grid->GetActualColBounds(1);
  auto wp = [&](int x) {
    const TPoint w = grid->ClientToWidget({x, 5});
    return QPoint(w.X, w.Y);
  };
  // applied on release
  QTest::mousePress(grid.get(), Qt::LeftButton, {}, wp(b.Right + 2));
  EXPECT_EQ(grid->Mode, vgmColSize);
  QTest::mouseMove(grid.get(), wp(b.Right + 30));
  EXPECT_EQ(c->ActualWidth(), 60);
  EXPECT_EQ(grid->RibbonPos(), b.Right + 30);
  QTest::mouseRelease(grid.get(), Qt::LeftButton, {}, wp(b.Right + 30));
  EXPECT_EQ(c->Width(), 90);
  EXPECT_EQ(grid->RibbonPos(), -1);
  // unchanged after Esc
  const TRect b2 = grid->GetActualColBounds(1);
  QTest::mousePress(grid.get(), Qt::LeftButton, {}, wp(b2.Right));
  QTest::mouseMove(grid.get(), wp(b2.Left - 5));
  EXPECT_EQ(grid->RibbonPos(), b2.Left + 10) << "MinWidth 10 at the left edge + 10";
  Key(Qt::Key_Escape);
  EXPECT_EQ(grid->RibbonPos(), -1);
  EXPECT_EQ(grid->Mode, vgmRegular);
  EXPECT_EQ(c->Width(), 90);
}

TEST_F(InputFixture, FitWidthRefusesWideningPastTheMinimums) {
  Make(GridOption(vgoFitWidth), {100, 100, 100});
  // Fitting has stretched the three columns to fill the client width, so each is already wider
  // than the 100 it was given.
  for (int i = 0; i < 3; ++i)
    EXPECT_GT(grid->ColumnByCell(i)->Width(), 100);
  const TRect b = grid->GetActualColBounds(0);
  const int before = grid->ColumnByCell(0)->Width();
  auto wp = [&](int x) {
    const TPoint w = grid->ClientToWidget({x, 5});
    return QPoint(w.X, w.Y);
  };
  QTest::mousePress(grid.get(), Qt::LeftButton, {}, wp(b.Right));
  // Without the ribbon the width changes during the move, and the columns to the right give up the
  // 20 pixels.
  QTest::mouseMove(grid.get(), wp(b.Right + 20));
  EXPECT_EQ(grid->ColumnByCell(0)->Width(), before + 20);
  // This is what the other two columns can give before both are at the minimum of 10. The next
  // move asks for 50 more than that and is refused as a whole: the width stays at the last
  // accepted one and is not cut to the largest possible.
  const int room = grid->ColumnByCell(1)->Width() + grid->ColumnByCell(2)->Width() - 20;
  QTest::mouseMove(grid.get(), wp(b.Left + before + 20 + room + 50));
  EXPECT_EQ(grid->ColumnByCell(0)->Width(), before + 20) << "refused: the columns to its right cannot give way";
  QTest::mouseRelease(grid.get(), Qt::LeftButton, {}, wp(b.Right + 20));
  // Whatever was accepted or refused, the columns must still fill the client width exactly.
  EXPECT_EQ(grid->AxisX.FullExtent, grid->AxisX.ClientSize);
}

// Qt tool tips show text that looks like markup as rich text. The grid escapes the hint first, so
// the tip shows the tags as typed.
TEST_F(InputFixture, HintsArePlainText) {
  Make(0);
  grid->Hint = "<b>Bold</b>";
  QHelpEvent e(QEvent::ToolTip, At({1, 2}), grid->mapToGlobal(At({1, 2})));
  QApplication::sendEvent(grid.get(), &e);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_TRUE(QToolTip::text().contains("&lt;b&gt;Bold&lt;/b&gt;")) << QToolTip::text().toStdString();
  QToolTip::hideText();
  grid->Hint.clear();
  QHelpEvent e2(QEvent::ToolTip, At({1, 3}), grid->mapToGlobal(At({1, 3})));
  QApplication::sendEvent(grid.get(), &e2);
  EXPECT_FALSE(e2.isAccepted()) << "an empty hint shows nothing";
  QTest::qWait(400); // the tip fades out
  EXPECT_FALSE(QToolTip::isVisible());
}

TEST_F(InputFixture, HeaderClickAndWheel) {
  Make(0);
  std::vector<TPoint> clicks;
  grid->OnClickCell = [&](TVornaGridModel*, TPoint c) { clicks.push_back(c); };
  Click({2, -1});
  Click({3, 4});
  EXPECT_EQ(clicks, (std::vector<TPoint>{{2, -1}, {3, 4}}));
  const int step = grid->VScrollBar().Step;
  // A notch of a common wheel is 120 units, so -60 is half a notch downwards. The grid keeps the
  // remainder: the first event scrolls nothing and the second completes one step.
  QWheelEvent w(At({1, 1}), grid->mapToGlobal(At({1, 1})), {}, QPoint(0, -60), Qt::NoButton, {}, Qt::NoScrollPhase, false);
  QApplication::sendEvent(grid.get(), &w);
  EXPECT_EQ(grid->ScrollPos().Y, 0) << "half a notch";
  QApplication::sendEvent(grid.get(), &w);
  EXPECT_EQ(grid->ScrollPos().Y, step);
}

} // namespace

namespace {

// With the mouse the place decides which menu opens; from the keyboard it is the cell menu, even
// when the event's position lies on the header. The menu is still visible when sendEvent returns,
// so it must open without blocking, or the test would hang here.
TEST_F(InputFixture, ContextMenusOfHeaderAndCells) {
  Make(0);
  QMenu header, cells;
  header.addAction("Hide column");
  cells.addAction("Copy");
  grid->HeaderPopupMenu = &header;
  grid->PopupMenu = &cells;
  struct Case {
    QContextMenuEvent::Reason reason;
    TPoint cell;
    QMenu* shown;
  } cases[] = {{QContextMenuEvent::Mouse, {1, -1}, &header},
               {QContextMenuEvent::Mouse, {1, 3}, &cells},
               {QContextMenuEvent::Keyboard, {1, -1}, &cells}};
  for (const Case& c : cases) {
    QContextMenuEvent e(c.reason, At(c.cell), grid->mapToGlobal(At(c.cell)));
    QApplication::sendEvent(grid.get(), &e);
    EXPECT_TRUE(c.shown->isVisible());
    EXPECT_EQ(grid->PopupPosition(), INVALID_MOUSE);
    header.hide();
    cells.hide();
  }
  // from the keyboard the menu opens at the focused cell's left edge and vertical middle
  grid->MoveFocusTo({2, 4}, false, 0);
  // The event says (0, 0), so a menu beside cell {2, 4} shows that the place came from the focus.
  QContextMenuEvent k(QContextMenuEvent::Keyboard, QPoint(0, 0), grid->mapToGlobal(QPoint(0, 0)));
  QApplication::sendEvent(grid.get(), &k);
  const TRect b = grid->GetActualCellBounds({2, 4});
  const TPoint w = grid->ClientToWidget({b.Left, (b.Top + b.Bottom) / 2});
  EXPECT_EQ(cells.pos(), grid->mapToGlobal(QPoint(w.X, w.Y)));
  cells.hide();
}

// The header menu is never opened. Its action fires from the ShortcutOverride event, which Qt
// sends ahead of normal key handling, and IsShortCut is true only while the action's handler runs,
// which is why it is recorded inside the handler.
TEST_F(InputFixture, HeaderShortcutsComeFirst) {
  Make(0);
  QMenu header;
  int fired = 0;
  bool inside = false;
  QAction* a = header.addAction("Hide");
  a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  QObject::connect(a, &QAction::triggered, [&] {
    ++fired;
    inside = grid->IsShortCut();
  });
  grid->HeaderPopupMenu = &header;
  QKeyEvent e(QEvent::ShortcutOverride, Qt::Key_H, Qt::ControlModifier);
  QApplication::sendEvent(grid.get(), &e);
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(inside);
  EXPECT_FALSE(grid->IsShortCut());
}

} // namespace

namespace {

TEST_F(InputFixture, HoverEntersAndLeavesCells) {
  Make(GridOption(vgoHoverRedrawRow));
  std::vector<std::pair<char, TPoint>> log;
  grid->OnMouseEnter = [&](TVornaGridModel*, TPoint c) { log.push_back({'+', c}); };
  grid->OnMouseLeave = [&](TVornaGridModel*, TPoint c) { log.push_back({'-', c}); };
  QTest::mouseMove(grid.get(), At({1, 2}));
  QTest::mouseMove(grid.get(), At({2, 2}));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(grid.get(), &leave);
  // The old cell is left before the new one is entered, and leaving the widget closes the last
  // cell, so enters and leaves stay paired.
  const std::vector<std::pair<char, TPoint>> want{{'+', {1, 2}}, {'-', {1, 2}}, {'+', {2, 2}}, {'-', {2, 2}}};
  EXPECT_EQ(log, want);
  EXPECT_EQ(grid->HoveredCell, INVALID_POINT);
}

TEST_F(InputFixture, OperationsEndOnEscAndFocusLoss) {
  Make(0);
  const QPoint from = At({1, -1}, 20, 5);
  QTest::mousePress(grid.get(), Qt::LeftButton, {}, from);
  // The pointer ends about 40 pixels into column 2, its right half, where a release would have
  // moved column 1. The index check after Esc therefore means something: the late release finds no
  // operation to finish.
  QTest::mouseMove(grid.get(), from + QPoint(80, 0));
  ASSERT_NE(grid->Mover(), nullptr);
  Key(Qt::Key_Escape);
  EXPECT_EQ(grid->Mover(), nullptr);
  EXPECT_EQ(grid->Mode, vgmRegular);
  EXPECT_EQ(ScreenCursor(), crDefault);
  QTest::mouseRelease(grid.get(), Qt::LeftButton, {}, from + QPoint(80, 0));
  EXPECT_EQ(grid->ColumnByCell(1)->Index(), 1) << "nothing moved";

  const TRect b = grid->GetActualColBounds(0);
  const TPoint w = grid->ClientToWidget({b.Right, 5});
  QTest::mousePress(grid.get(), Qt::LeftButton, {}, QPoint(w.X, w.Y));
  EXPECT_EQ(grid->Mode, vgmColSize);
  // Losing the focus to a popup ends the sizing too, without a release.
  QFocusEvent out(QEvent::FocusOut, Qt::PopupFocusReason);
  QApplication::sendEvent(grid.get(), &out);
  EXPECT_EQ(grid->Mode, vgmRegular);
}

TEST_F(InputFixture, DoubleClickOnABorderGivesTheOptimalWidth) {
  Make(0);
  // the base column's optimal width is its default width (64; the column is 60 wide)
  TVornaGridColumn* col = grid->ColumnByCell(0);
  // Were the column 64 wide already, the width check below would pass with no work done.
  ASSERT_EQ(col->Width(), 60);
  const TRect b = grid->GetActualColBounds(0);
  const TPoint w = grid->ClientToWidget({b.Right + 1, 5});
  QTest::mouseDClick(grid.get(), Qt::LeftButton, {}, QPoint(w.X, w.Y));
  EXPECT_EQ(col->Width(), 64);
  EXPECT_EQ(grid->Mode, vgmRegular);
}

TEST_F(InputFixture, DraggingOverRowsExtendsTheSelection) {
  Make(GridOption(vgoMultiSelect));
  QTest::mousePress(grid.get(), Qt::LeftButton, {}, At({1, 2}));
  for (int row = 3; row <= 6; ++row) {
    // Qt reports a drag as a move with no changed button and the left one held. The selection runs
    // from the pressed row 2 to the row under the pointer, one row longer with each move.
    QMouseEvent move(QEvent::MouseMove, QPointF(At({1, row})), grid->mapToGlobal(QPointF(At({1, row}))), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(grid.get(), &move);
  }
  QTest::mouseRelease(grid.get(), Qt::LeftButton, {}, At({1, 6}));
  EXPECT_EQ(Selected(), (std::set<int>{2, 3, 4, 5, 6}));
}

} // namespace

namespace {

// The pressed column is hidden before the button comes up, once during a push and once during a
// move. The release must then end in regular mode with no mover left. Both cases share the grid,
// so the last column is looked up again each time, and the count goes 5, 4, 3.
TEST_F(InputFixture, ColumnsChangingDuringAPressAreSafe) {
  Make(0);
  struct Case {
    const char* name;
    int dx; // move before the release
  } cases[] = {{"header push", 0}, {"column move", 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QPoint from = At({grid->ColCount() - 1, -1}, 20, 5);
    QTest::mousePress(grid.get(), Qt::LeftButton, {}, from);
    EXPECT_EQ(grid->Mode, vgmColPush);
    if (c.dx) {
      QTest::mouseMove(grid.get(), from - QPoint(c.dx, 0));
      EXPECT_EQ(grid->Mode, vgmColMove);
    }
    TVornaGridColumn* last = grid->ColumnByCell(grid->ColCount() - 1);
    last->SetOptions(last->Options() & ~ColumnOption(vcoVisible));
    QTest::mouseRelease(grid.get(), Qt::LeftButton, {}, from - QPoint(c.dx, 0));
    EXPECT_EQ(grid->Mode, vgmRegular);
    EXPECT_EQ(grid->Mover(), nullptr);
  }
  EXPECT_EQ(grid->ColCount(), 3);
}

} // namespace
