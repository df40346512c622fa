// The table window's setup dialog: the column lists, the pages, the options and the context menu.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "controls/controls/CaptionPanel.h"
#include "grid/action/VekActionBase.h"
#include "terminal/windows/wdStyleFrame.h"
#include "terminal/windows/wdBrowseQuotesFrame.h"
#include "terminal/windows/wdQuoteSetupFrame.h"
#include "BrowseSetupFixture.h"

namespace {

using Dlg = TdlgBrowseSetup;

// An entry's text starts with its mark, "+" for a column in the fixed run and a space for the
// others, so these lists check marks, names and order at once.
std::vector<std::string> Marks(const Dlg& d) {
  std::vector<std::string> r;
  for (const auto& e : d.slSelection)
    r.push_back(e.Text);
  return r;
}

// Meant for the available list, whose entries carry no mark: the text there is the bare name.
std::vector<std::string> Texts(const std::vector<Dlg::TColumnEntry>& l) {
  std::vector<std::string> r;
  for (const auto& e : l)
    r.push_back(e.Text);
  return r;
}

// Selects rows, then runs the idle update that enables the commands.
void Select(Dlg& d, QTreeView* t, std::initializer_list<int> rows) {
  // Clearing first makes the given rows the whole selection; an empty list therefore deselects
  // everything.
  t->selectionModel()->clearSelection();
  for (int r : rows)
    t->selectionModel()->select(t->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // NoUpdate moves the current row to the first one listed without touching the selection just
  // made. An empty list has no first element to read, hence the guard.
  if (rows.size()) t->selectionModel()->setCurrentIndex(t->model()->index(*rows.begin(), 0), QItemSelectionModel::NoUpdate);
  d.ActionListUpdate();
}

// A command button as the user finds it: enabled by the idle update first.
void Click(Dlg& d, QPushButton* b) {
  // QPushButton::click() does nothing on a disabled button, so a stale enabled state would make
  // the test pass over the command in silence.
  d.ActionListUpdate();
  b->click();
}

// Scans the rows from the top, so the result is ascending whatever the order in which the rows
// were selected.
std::vector<int> Selected(Dlg& d, QTreeView* t) {
  std::vector<int> r;
  for (int i = 0; i < t->model()->rowCount(); ++i)
    if (t->selectionModel()->isRowSelected(i, QModelIndex())) r.push_back(i);
  (void)d;
  return r;
}

// A dialog over the window, shown (set up) without a modal loop; the test closes it.
struct OpenDialog {
  std::unique_ptr<Dlg> d;
  explicit OpenDialog(TfrBaseBrowse* w) : d(new Dlg) {
    // The window has to be assigned before the show, because the setup done on showing reads its
    // columns and options from it.
    d->AssignDisplay(w);
    d->show();
    QApplication::processEvents();
  }
  ~OpenDialog() {
    // Hides the dialog while it is still whole; the unique_ptr deletes it after this body has run.
    if (d) d->hide();
  }
  Dlg* operator->() { return d.get(); }
  Dlg& operator*() { return *d; }
};

// SECID carries vcoFixed here, yet the dialog of a window opened with Open(false) marks nothing,
// counts a fixed run of 0 and hides the mark column and its label.
TEST_F(BrowseSetupFixture, ColumnsWithoutFixingShowNoMarks) {
  TSetupTestWindow& w = Open(false);
  // The flag is or-ed into the present options so that the column keeps its other ones.
  w.Grid->VekColumns().Find("SECID")->SetOptions(w.Grid->VekColumns().Find("SECID")->Options() |
                                                 ColumnOption(vcoFixed));
  OpenDialog d(&w);
  EXPECT_EQ(Marks(*d), (std::vector<std::string>{" SECID", " SHORTNAME", " PRICE", " VOLUME", " LOTSIZE"}));
  EXPECT_EQ(d->fFixedNo, 0);
  EXPECT_TRUE(d->tvSelection->isColumnHidden(1));
  EXPECT_FALSE(d->lbFixed->isVisibleTo(d->Columns));
  // the available list: hidden columns, sorted without regard to case
  EXPECT_EQ(Texts(d->slAvailable), (std::vector<std::string>{"BOARDID", "BoardTitle", "ISIN"}));
  // Row 2 of the available list is ISIN. Put at place 0 it would join a fixed run if there were
  // one; here it gets the space mark.
  Select(*d, d->tvAvailable, {2});
  d->MoveAvailableToSelection(0);
  EXPECT_EQ(d->slSelection[0].Text, " ISIN") << "no fixed run to join";
  EXPECT_EQ(d->fFixedNo, 0);
}

// With five columns and the first two fixed, a place before the end of the run fixes the newcomer:
// place 1 gives "+ISIN" and a run of 3. Place 2 lies just behind the run, so ISIN stays movable
// and the run stays 2.
TEST_F(BrowseSetupFixture, InsertingInsideTheFixedRunFixes) {
  TSetupTestWindow& w = Open();
  // The second argument is the length of the fixed run: SECID and SHORTNAME.
  w.SetupColumns(&ctx->Fields, 2);
  OpenDialog d(&w);
  EXPECT_FALSE(d->tvSelection->isColumnHidden(1));
  EXPECT_EQ(d->fFixedNo, 2);
  struct Case {
    int Position;
    std::string Mark;
    int Fixed;
  } cases[] = {{1, "+ISIN", 3}, {2, " ISIN", 2}, {-5, "+ISIN", 3}, {99, " ISIN", 2}};
  // A new dialog for each case starts from the window's own columns again, since the edits of the
  // previous one were not confirmed and did not reach the window.
  for (const Case& c : cases) {
    OpenDialog e(&w);
    Select(*e, e->tvAvailable, {2}); // ISIN
    e->MoveAvailableToSelection(c.Position);
    // Places outside the list are pulled to its ends: -5 becomes 0, inside the fixed run, and 99
    // becomes 5, behind the last of the five columns.
    int at = std::clamp(c.Position, 0, 5);
    EXPECT_EQ(e->slSelection[at].Text, c.Mark) << c.Position;
    EXPECT_EQ(e->fFixedNo, c.Fixed) << c.Position;
    EXPECT_EQ(Selected(*e, e->tvSelection), std::vector<int>{at}) << "the inserted range is selected";
    // ISIN was row 2, the last of three available columns. With two left there is no row 2, so the
    // selection falls back to row 1.
    EXPECT_EQ(e->slAvailable.size(), 2u);
    EXPECT_EQ(Selected(*e, e->tvAvailable), std::vector<int>{1}) << "the last node when past the end";
    EXPECT_TRUE(e->ChangeNo() > 0 && (e->Modified() & dscColumns));
  }
}

// Fixing keeps the fixed columns in one block at the front. Starting from a run of 2, row 2 joins
// it where it stands, while row 4 is first moved up to place 2. Unfixing works the other way: row
// 1 leaves the run in place, while row 0 has to move behind the remaining fixed column, to place
// 1.
TEST_F(BrowseSetupFixture, FixingByAClickOnTheMarkColumn) {
  struct Case {
    const char* What;
    int Row;
    std::vector<std::string> After;
    int Fixed;
  } cases[] = {
      {"first movable row", 2, {"+SECID", "+SHORTNAME", "+PRICE", " VOLUME", " LOTSIZE"}, 3},
      {"last fixed row", 1, {"+SECID", " SHORTNAME", " PRICE", " VOLUME", " LOTSIZE"}, 1},
      {"movable row further down", 4, {"+SECID", "+SHORTNAME", "+LOTSIZE", " PRICE", " VOLUME"}, 3},
      {"fixed row before the last", 0, {"+SHORTNAME", " SECID", " PRICE", " VOLUME", " LOTSIZE"}, 1},
  };
  TSetupTestWindow& w = Open();
  w.SetupColumns(&ctx->Fields, 2);
  for (const Case& c : cases) {
    OpenDialog d(&w);
    Select(*d, d->tvSelection, {c.Row});
    d->FixClick(c.Row);
    EXPECT_EQ(Marks(*d), c.After) << c.What;
    EXPECT_EQ(d->fFixedNo, c.Fixed) << c.What;
    EXPECT_TRUE(d->Modified() & dscColumns) << c.What;
  }
  // a click with a modifier or on the caption column fixes nothing
  OpenDialog d(&w);
  // The list must be on the current page, since the mouse clicks below are aimed at the rectangle
  // its view reports for the cell.
  d->Client->setCurrentWidget(d->Columns);
  Select(*d, d->tvSelection, {2});
  // Model column 1 holds the marks, the one that is hidden when the window has no fixing.
  QRect mark = d->tvSelection->visualRect(d->tvSelection->model()->index(2, 1));
  QTest::mouseClick(d->tvSelection->viewport(), Qt::LeftButton, Qt::ControlModifier, mark.center());
  EXPECT_EQ(d->fFixedNo, 2);
  QTest::mouseClick(d->tvSelection->viewport(), Qt::LeftButton, Qt::NoModifier, mark.center());
  EXPECT_EQ(d->fFixedNo, 3) << "a plain click on the focused row's mark";
  d->ActionListUpdate();
  // QPixmap::save() does not create directories, so the folder is made first.
  QDir().mkpath(QUELLBAR_BINARY_DIR "/test-artifacts");
  d->grab().save(QUELLBAR_BINARY_DIR "/test-artifacts/BrowseSetupColumns.png");
}

// Rows that lie apart are gathered into one block in their own order. "Up" puts the block one
// place above the first selected row: rows 2 and 4 (PRICE, LOTSIZE) land on 1 and 2. "Down" from
// rows 0 and 1 lands on 1 and 2 too, with PRICE passing to the front. "Top" and "Bottom" put the
// block at the ends, and the selection moves along with the rows.
TEST_F(BrowseSetupFixture, MovingSelectedRows) {
  struct Case {
    const char* Command;
    std::vector<int> Rows;
    std::vector<std::string> After;
    std::vector<int> SelectedAfter;
  } cases[] = {
      {"Up", {2, 4}, {"SECID", "PRICE", "LOTSIZE", "SHORTNAME", "VOLUME"}, {1, 2}},
      {"Down", {0, 1}, {"PRICE", "SECID", "SHORTNAME", "VOLUME", "LOTSIZE"}, {1, 2}},
      {"Down", {3}, {"SECID", "SHORTNAME", "PRICE", "LOTSIZE", "VOLUME"}, {4}},
      {"Top", {1, 3}, {"SHORTNAME", "VOLUME", "SECID", "PRICE", "LOTSIZE"}, {0, 1}},
      {"Bottom", {0, 2}, {"SHORTNAME", "VOLUME", "LOTSIZE", "SECID", "PRICE"}, {3, 4}},
  };
  TSetupTestWindow& w = Open(false);
  for (const Case& c : cases) {
    OpenDialog d(&w);
    // Select() takes a braced list and the rows of a case are a vector, so it serves just to clear
    // here and the rows are added one by one. The current row is not set, so the commands have to
    // go by the selection.
    Select(*d, d->tvSelection, {});
    for (int r : c.Rows)
      d->tvSelection->selectionModel()->select(d->tvSelection->model()->index(r, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    d->ActionListUpdate();
    // A std::string compares by content; comparing the char pointers with the literals would
    // compare addresses.
    std::string cmd = c.Command;
    (cmd == "Up" ? d->btUp : cmd == "Down" ? d->btDown : cmd == "Top" ? d->btTop : d->btBottom)->click();
    // The mark is the first character, so substr(1) leaves the bare column name.
    std::vector<std::string> names;
    for (const auto& e : d->slSelection)
      names.push_back(e.Text.substr(1));
    EXPECT_EQ(names, c.After) << c.Command;
    EXPECT_EQ(Selected(*d, d->tvSelection), c.SelectedAfter) << c.Command;
  }
}

// One unbroken block that touches the top cannot go up, and one that touches the bottom cannot go
// down. Rows 0 and 2 may still go up although row 0 is the first, because the gap between them can
// be closed; rows 2 and 4 may go down for the same reason. With every row selected, or none,
// neither way is open.
TEST_F(BrowseSetupFixture, MoveButtonsEnabledUnlessOneBlockAtTheEnd) {
  struct Case {
    std::vector<int> Rows;
    bool Up, Down;
  } cases[] = {
      {{0}, false, true},      {{0, 1}, false, true}, {{0, 2}, true, true},  {{4}, true, false},
      {{3, 4}, true, false},   {{2, 4}, true, true},  {{0, 1, 2, 3, 4}, false, false},
      {{}, false, false},
  };
  TSetupTestWindow& w = Open(false);
  // One dialog serves the whole table of cases, as they change the selection and leave the entries
  // alone.
  OpenDialog d(&w);
  for (const Case& c : cases) {
    d->tvSelection->selectionModel()->clearSelection();
    for (int r : c.Rows)
      d->tvSelection->selectionModel()->select(d->tvSelection->model()->index(r, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    d->ActionListUpdate();
    // Spells out the selected rows so that a failed expectation tells which case it belongs to.
    std::string rows;
    for (int r : c.Rows)
      rows += std::to_string(r) + " ";
    EXPECT_EQ(d->btUp->isEnabled(), c.Up) << rows;
    EXPECT_EQ(d->btTop->isEnabled(), c.Up) << rows;
    EXPECT_EQ(d->btDown->isEnabled(), c.Down) << rows;
    EXPECT_EQ(d->btBottom->isEnabled(), c.Down) << rows;
    // Removing needs a selection and nothing more; gaps and the ends of the list play no part.
    EXPECT_EQ(d->btRemove->isEnabled(), !c.Rows.empty()) << rows;
  }
  // the glyphs of the move buttons and their hints
  EXPECT_EQ(d->btUp->text(), QString(QChar(0x2191)));
  // A single arrow stands for one step, a double arrow for going to the end of the list.
  EXPECT_EQ(d->btBottom->text(), QString(QChar(0x21D3)));
  EXPECT_EQ(d->btTop->toolTip(), "Top");
}

// The steps build on one another in a single dialog: each relies on the entries and the selection
// that the step before has left.
TEST_F(BrowseSetupFixture, CommandsKeysAndDrops) {
  TSetupTestWindow& w = Open(false);
  OpenDialog d(&w);
  // "Select ->" inserts after the last selected entry of the selection
  Select(*d, d->tvSelection, {1});
  // The two lists have separate selections, so SHORTNAME at row 1 stays selected and ISIN goes to
  // place 2 behind it.
  Select(*d, d->tvAvailable, {2});
  Click(*d, d->btSelect);
  EXPECT_EQ(d->slSelection[2].Text, " ISIN");
  // Ctrl+Up on the selection list runs "Up"
  d->tvSelection->setFocus();
  // The inserted ISIN is left selected at row 2, so the key moves it to row 1 without a new
  // selection.
  QTest::keyClick(d->tvSelection, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(d->slSelection[1].Text, " ISIN");
  // Delete removes; the focus goes to the row now at its place
  QTest::keyClick(d->tvSelection, Qt::Key_Delete);
  EXPECT_EQ(d->slSelection.size(), 5u);
  EXPECT_EQ(Texts(d->slAvailable), (std::vector<std::string>{"BOARDID", "BoardTitle", "ISIN"}));
  // Row 1 is SHORTNAME again, so pressing Delete once more would take the next column.
  EXPECT_EQ(Selected(*d, d->tvSelection), std::vector<int>{1});
  // drops: the available list takes them only from the selection
  EXPECT_FALSE(d->AcceptsDrop(d->tvAvailable, d->tvAvailable));
  EXPECT_TRUE(d->AcceptsDrop(d->tvAvailable, d->tvSelection));
  EXPECT_TRUE(d->AcceptsDrop(d->tvSelection, d->tvAvailable));
  EXPECT_TRUE(d->AcceptsDrop(d->tvSelection, d->tvSelection));
  // A null source stands for a drag that comes from neither list.
  EXPECT_FALSE(d->AcceptsDrop(d->tvSelection, nullptr));
  Select(*d, d->tvAvailable, {0});
  // The arguments are the target list, the source list and the row. Five entries fill rows 0 to 4,
  // so 5 is the place behind them.
  d->DropOn(d->tvSelection, d->tvAvailable, 5);
  EXPECT_EQ(d->slSelection.back().Text, " BOARDID") << "onto empty space: the end";
  Select(*d, d->tvSelection, {1, 2});
  d->DropOn(d->tvSelection, d->tvSelection, 2);
  EXPECT_EQ(Marks(*d), (std::vector<std::string>{" SECID", " SHORTNAME", " PRICE", " VOLUME", " LOTSIZE",
                                                 " BOARDID"}))
      << "a drop onto its own selection moves nothing";
  // The refused drop left rows 1 and 2 selected, so the same two are now moved in front of SECID.
  d->DropOn(d->tvSelection, d->tvSelection, 0);
  EXPECT_EQ(d->slSelection[0].Text, " SHORTNAME");
  EXPECT_EQ(d->slSelection[1].Text, " PRICE");
  // Row 5 is BOARDID, appended above. Dropping it on the available list takes it out of the
  // selection, which leaves five entries.
  Select(*d, d->tvSelection, {5});
  d->DropOn(d->tvAvailable, d->tvSelection, 0);
  EXPECT_EQ(d->slSelection.size(), 5u);
  // "Remove All", then "Select All" keeps the available order
  Click(*d, d->btRemoveAll);
  EXPECT_TRUE(d->slSelection.empty());
  // The state of OK and Apply is also set by the idle update, so it has to run before they are
  // read.
  d->ActionListUpdate();
  EXPECT_FALSE(d->btOk->isEnabled()) << "an empty selection cannot be confirmed";
  EXPECT_FALSE(d->btApply->isEnabled());
  Click(*d, d->btSelectAll);
  // The five columns first shown and the three hidden ones make eight. They come in the sorted
  // order of the available list, so BOARDID leads and not SECID.
  EXPECT_EQ(d->slSelection.size(), 8u);
  EXPECT_EQ(d->slSelection[0].Text, " BOARDID");
}

// BOARDID is both a default field and hidden, so Reset puts BoardTitle in its place, second of the
// three. BOARDID itself then appears in neither list.
TEST_F(BrowseSetupFixture, ResetSelectsTheLookupTargetOfAKeyField) {
  // The default fields are replaced before the window opens, so that both the window and Reset
  // work from the new ones.
  ctx->Fields.Clear();
  for (const char* f : {"PRICE", "BOARDID", "SECID"})
    ctx->Fields.Add(f);
  ctx->Hidden.Add("BOARDID");
  TSetupTestWindow& w = Open();
  OpenDialog d(&w);
  // Moves one more column over first, so that Reset finds a selection that differs from the
  // defaults.
  Select(*d, d->tvAvailable, {0});
  d->SelectClick();
  Click(*d, d->btReset);
  EXPECT_EQ(Marks(*d), (std::vector<std::string>{" PRICE", " BoardTitle", " SECID"}));
  EXPECT_EQ(Texts(d->slAvailable), (std::vector<std::string>{"ISIN", "LOTSIZE", "SHORTNAME", "VOLUME"}));
  EXPECT_EQ(d->fFixedNo, 0);
  EXPECT_TRUE(d->Modified() & dscColumns);
}

// The page change is answered by putting the Columns page back and showing a message, as long as
// there are columns the user could still select.
TEST_F(BrowseSetupFixture, LeavingColumnsWithAnEmptySelection) {
  TSetupTestWindow& w = Open();
  OpenDialog d(&w);
  d->Client->setCurrentWidget(d->Columns);
  Click(*d, d->btRemoveAll);
  d->Client->setCurrentWidget(d->Styles);
  EXPECT_EQ(d->Client->currentWidget(), d->Columns) << "columns are available: refused";
  ASSERT_EQ(messages.size(), 1u);
  // A recorded message holds its two texts joined by a bar.
  EXPECT_EQ(messages[0], "Cannot proceed with empty field list.|Select fields to show");
  // nothing selected and nothing available: allowed
  d->slAvailable.clear();
  d->Client->setCurrentWidget(d->Styles);
  EXPECT_EQ(d->Client->currentWidget(), d->Styles);
  // Still the one message from the refused change: the second one went through without a question.
  EXPECT_EQ(messages.size(), 1u);
}

// Follows the edits from the dialog to the grid, then repeats with Cancel. The callback plays the
// user while the dialog runs, and what it returns is the dialog's answer.
TEST_F(BrowseSetupFixture, OkWritesColumnsFixedRunAndOptionsToTheWindow) {
  TSetupTestWindow& w = Open();
  RunSetup("Columns", [](Dlg& d) {
    EXPECT_EQ(d.Client->currentWidget(), d.Columns);
    // PRICE goes from row 2 to the top and is fixed there as a run of one. LOTSIZE is still row 4
    // and is removed, which leaves PRICE, SECID, SHORTNAME and VOLUME.
    Select(d, d.tvSelection, {2});
    Click(d, d.btTop);
    Select(d, d.tvSelection, {0});
    d.FixClick(0);
    Select(d, d.tvSelection, {4});
    Click(d, d.btRemove);
    d.cbColLines->click();
    d.cbHiliteStep->click();
    // typing takes one digit and nothing else; an edit left empty or invalid gets 1 back
    d.edHiliteStep->setFocus();
    d.edHiliteStep->selectAll();
    // "x" is refused as no digit, "4" is taken and "7" is refused because one digit fills the
    // edit.
    QTest::keyClicks(d.edHiliteStep, "x47");
    EXPECT_EQ(d.edHiliteStep->text(), "4");
    // HiliteStepExit() is called directly in place of moving the focus away, which is when the
    // text is checked.
    d.edHiliteStep->clear();
    d.HiliteStepExit();
    EXPECT_EQ(d.edHiliteStep->text(), "1") << "an empty edit";
    // setText() goes past the validator that stopped the typed "x", so the exit handler has to
    // catch such a text by itself.
    d.edHiliteStep->setText("x");
    d.HiliteStepExit();
    EXPECT_EQ(d.edHiliteStep->text(), "1") << "a text that is not a number";
    EXPECT_EQ(Marks(d), (std::vector<std::string>{"+PRICE", " SECID", " SHORTNAME", " VOLUME"}));
    EXPECT_GT(d.ChangeNo(), 0);
    return mrOk;
  });
  EXPECT_EQ(GridColumns(), (std::vector<std::string>{"PRICE", "SECID", "SHORTNAME", "VOLUME"}));
  EXPECT_TRUE(w.Grid->Columns().Items(0)->Has(vcoFixed));
  EXPECT_FALSE(w.Grid->Columns().Items(1)->Has(vcoFixed));
  // The grid starts with the default options, so after one click the flag must be the opposite of
  // its default.
  EXPECT_EQ(w.Grid->Has(vgoColLines), !(DefaultGridOptions & GridOption(vgoColLines)));
  // The 1 that the exit handler put back is what reaches the grid, not the "4" typed earlier.
  EXPECT_EQ(w.Grid->HiliteStep(), 1);
  // A newly made dialog knows the page, so its name is kept outside the single dialog object.
  EXPECT_EQ(TdlgBrowseSetup().GetLastPageName(), "Columns");
  // Cancel writes nothing
  RunSetup("Columns", [](Dlg& d) {
    // Removing and selecting all again would leave every column in sorted order, so a Cancel that
    // wrote anything would show in the grid's columns.
    Click(d, d.btRemoveAll);
    Click(d, d.btSelectAll);
    d.cbColLines->click();
    return mrCancel;
  });
  EXPECT_EQ(GridColumns(), (std::vector<std::string>{"PRICE", "SECID", "SHORTNAME", "VOLUME"}));
  EXPECT_EQ(w.Grid->Has(vgoColLines), !(DefaultGridOptions & GridOption(vgoColLines)));
}

TEST_F(BrowseSetupFixture, TableOptionsFollowTheGrid) {
  TSetupTestWindow& w = Open();
  // The three settings are made on the grid before the dialog opens, which has to read its boxes
  // and its preview from them.
  w.Grid->SetOptions(w.Grid->Options() | GridOption(vgoMultiSelect));
  w.Grid->SetHiliteStep(3);
  w.Grid->Header().SetOptions(w.Grid->Header().Options() & ~HeaderOption(vhoVisible));
  OpenDialog d(&w);
  EXPECT_TRUE(d->cbRowHilight->isChecked());
  EXPECT_FALSE(d->cbRowHilight->isEnabled()) << "multi-select highlights the row";
  EXPECT_TRUE(d->cbHiliteStep->isChecked());
  EXPECT_EQ(d->edHiliteStep->text(), "3");
  EXPECT_FALSE(d->cbShowHeaders->isChecked());
  EXPECT_FALSE(d->cbCollapse->isEnabled());
  EXPECT_FALSE(d->cbRendering->isEnabled()) << "no column has a renderer";
  EXPECT_EQ(d->PreviewGrid->HiliteStep(), 3) << "the preview takes the settings";
  EXPECT_TRUE(d->PreviewGrid->Has(vgoRowHilight));
  // Switching the box off disables the edit and gives the preview a step of 0, which stands for no
  // highlighting; the 3 in the edit no longer counts.
  d->cbHiliteStep->click();
  EXPECT_FALSE(d->edHiliteStep->isEnabled());
  EXPECT_EQ(d->PreviewGrid->HiliteStep(), 0);
  EXPECT_TRUE(d->Modified() & dscTableStyles);
}

// A renderer that draws nothing of its own.
class TPlainRender : public TInterfacedObject, public IVekRender {
public:
  void Adjust(int&) override {}
  bool Format(TCanvas&, TVekColumn*, TVekRecord*, TRect&) override { return false; }
  bool Render(TCanvas&, TVekColumn*, TVekRecord*, TRect&) override { return false; }
};

TEST_F(BrowseSetupFixture, RenderingIsOfferedOnlyWithARenderer) {
  // The renderer is set on the table's column before the window opens, so that the window's grid
  // is built with it. TPlainRender has two bases, and the cast names the interface one.
  secs->Columns()->Find("PRICE")->Renderer = IRef<IInterface>(static_cast<IVekRender*>(new TPlainRender));
  TSetupTestWindow& w = Open();
  RunSetup("Styles", [](Dlg& d) {
    EXPECT_TRUE(d.cbRendering->isEnabled());
    EXPECT_TRUE(d.cbRendering->isChecked());
    // The box and the flag are opposites: ticked means that renderers draw, so unticking it sets
    // egoSkipRendering, at once in the preview and after OK in the window.
    d.cbRendering->click();
    EXPECT_TRUE(d.PreviewGrid->HasEx(egoSkipRendering));
    return mrOk;
  });
  EXPECT_TRUE(w.Grid->HasEx(egoSkipRendering));
  // Takes the renderer off the column again before the test ends.
  secs->Columns()->Find("PRICE")->Renderer = nullptr;
}

// The preview's demo table takes its rows and column labels from BOARDS when there is a main
// store. Of the seven boards five are taken, and the pane's caption gives that count. Without a
// store the table still exists, with no rows and the labels "Id" and "Name".
TEST_F(BrowseSetupFixture, DemoTableFromTheBoardsOfTheMainStore) {
  TVekTable* b = new TVekTable("BOARDS");
  store->AddTable(b);
  b->Columns()->Add("ID", dtAnsiString)->SetDisplayLabel("Board");
  b->Columns()->Add("MARKET", dtAnsiString)->SetLength(20);
  b->Columns()->Add("TITLE", dtAnsiString)->SetLength(40);
  b->Columns()->Find("TITLE")->SetDisplayLabel("Title");
  for (int i = 0; i < 7; ++i)
    b->Insert({"B" + std::to_string(i), "shares", "Board " + std::to_string(i)});
  // MainStore is shared by all dialogs, and the lambdas put there refer to locals of this test, so
  // the old value must be back before it returns.
  auto old = TdlgBrowseSetup::MainStore;
  for (bool with : {true, false}) {
    TdlgBrowseSetup::MainStore = [&] { return with ? store.get() : nullptr; };
    // The dialog is made after the store is switched, because the demo table is filled on
    // construction; it is not shown here.
    Dlg d;
    TVekTable* demo = d.PreviewData.get();
    EXPECT_EQ(demo->Name(), "Demo");
    EXPECT_EQ(demo->DefaultView()->Count(), with ? 5 : 0);
    EXPECT_EQ(d.PreviewPane->Caption(), with ? "5 - Demo Table" : "0 - Demo Table");
    EXPECT_EQ(demo->Columns()->Items(0)->DisplayLabel(), with ? "Board" : "Id");
    EXPECT_EQ(demo->Columns()->Items(2)->DisplayLabel(), with ? "Title" : "Name");
    EXPECT_EQ(demo->Columns()->Items(0)->Length(), with ? 4 : demo->Columns()->Items(0)->Length());
    EXPECT_EQ(d.PreviewGrid->GetView(), demo->DefaultView());
  }
  TdlgBrowseSetup::MainStore = old;
}

// ---- pages

TEST_F(BrowseSetupFixture, PageNamesAndTheExtraPage) {
  TSetupTestWindow& w = Open();
  w.WithPage = true;
  // The order of the cases matters: an empty name opens the page on which the run before ended.
  // The second case gives "Quotes" and the last gives "Columns" for that reason.
  struct Case {
    std::string Page, Opens;
  } cases[] = {{"Quotes", "Quotes"}, {"", "Quotes"}, {"Nope", "Styles"}, {"Columns", "Columns"}, {"", "Columns"}};
  // a page the window does not add leaves the first page; no page name: the last page shown (an extra
  // page too, though its control went back to the window on close)
  for (const Case& c : cases) {
    RunSetup(c.Page, [](Dlg&) { return mrCancel; });
    EXPECT_EQ(Shown, c.Opens) << c.Page;
  }
  // Five runs, five pages made: the extra page is built anew for each run, even when another page
  // opens.
  EXPECT_EQ(w.Makes, 5);
  EXPECT_EQ(w.Drops, 5) << "every close drops the extra pages";
  EXPECT_EQ(w.Page->parentWidget(), nullptr) << "the page's control goes back to its window";
  EXPECT_EQ(w.Saves, 0);
}

// Answered without a show, as the terminal's test driver answers it: the dialog is set up all the
// same, once a run (the extra page once), and its OK reaches the window; a second run sets it up again.
TEST_F(BrowseSetupFixture, AnsweredUnshownItIsSetUpOnceARun) {
  TSetupTestWindow& w = Open(false);
  w.WithPage = true;
  int runs = 0;
  // The handler sees each modal question before it is answered; returning 0 leaves the question to
  // others, as for forms that are not this dialog.
  Other = [&](TModalQuestion& q) -> int {
    auto* d = dynamic_cast<Dlg*>(q.Form);
    if (!d) return 0;
    ++runs;
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(Marks(*d), (std::vector<std::string>{" SECID", " SHORTNAME", " PRICE", " VOLUME", " LOTSIZE"})) << runs;
    EXPECT_EQ(d->tvSelection->model()->rowCount(), 5) << runs;
    int quotes = 0;
    // Counts the pages named "Quotes" instead of looking for one, so that a second setup within
    // the same run would show as 2.
    for (int i = 0; i < d->Client->count(); ++i) quotes += d->Client->widget(i)->objectName() == "Quotes";
    EXPECT_EQ(quotes, 1) << runs;
    // Removes LOTSIZE and takes PRICE to the top, so the window must end with PRICE, SECID,
    // SHORTNAME and VOLUME.
    if (runs == 1) {
      Select(*d, d->tvSelection, {4});
      Click(*d, d->btRemove);
      Select(*d, d->tvSelection, {2});
      Click(*d, d->btTop);
      return mrOk;
    }
    return mrCancel;
  };
  {
    // The same dialog object runs twice, which shows that being set up in one run does not keep
    // the next from reading the window afresh.
    Dlg d;
    d.AssignDisplay(&w);
    EXPECT_EQ(d.ShowModal(), mrOk);
    EXPECT_EQ(GridColumns(), (std::vector<std::string>{"PRICE", "SECID", "SHORTNAME", "VOLUME"}));
    EXPECT_EQ(w.Makes, 1);
    EXPECT_EQ(w.Drops, 1);
    // the next run lists the columns as the window shows them now
    Other = [&](TModalQuestion& q) -> int {
      auto* e = dynamic_cast<Dlg*>(q.Form);
      if (!e) return 0;
      EXPECT_EQ(Marks(*e), (std::vector<std::string>{" PRICE", " SECID", " SHORTNAME", " VOLUME"}));
      return mrCancel;
    };
    d.ShowModal();
  }
  // The handlers capture locals by reference and must not outlive them.
  Other = nullptr;
  EXPECT_EQ(w.Makes, 2);
  EXPECT_EQ(w.Drops, 2);
  EXPECT_EQ(runs, 1);
}

TEST_F(BrowseSetupFixture, TheOpeningPageGivesItsFirstControlTheFocus) {
  Open();
  // Kept outside the callback, so that a dialog that did not run at all would fail the last
  // expectation.
  QWidget* focused = nullptr;
  RunSetup("Columns", [&](Dlg& d) {
    focused = d.focusWidget();
    EXPECT_EQ(focused, d.tvAvailable);
    return mrCancel;
  });
  EXPECT_NE(focused, nullptr);
}

// A plain widget and a null window are passed over without a dialog, while the window's own menu
// action brings up one, captioned with the window's name.
TEST_F(BrowseSetupFixture, OnlyAWindowWithASetupClassGetsADialog) {
  int dialogs = 0;
  Other = [&](TModalQuestion& q) -> int {
    if (dynamic_cast<TdlgDisplaySetup*>(q.Form)) {
      ++dialogs;
      EXPECT_EQ(static_cast<TdlgDisplaySetup*>(q.Form)->Caption(), "Properties - Securities");
      EXPECT_EQ(static_cast<TdlgDisplaySetup*>(q.Form)->HelpContext(), 20040);
    }
    // Returning 0 counts the dialog without giving it an answer here.
    return 0;
  };
  QWidget plain;
  SetupDisplay(&plain, "Styles");
  SetupDisplay(nullptr, "Styles");
  EXPECT_EQ(dialogs, 0);
  Open();
  frame->StylesSetup->trigger();
  EXPECT_EQ(dialogs, 1);
  Other = nullptr;
}

TEST_F(BrowseSetupFixture, AnUnknownPageOnAFirstDialogLeavesTheFirstPage) {
  TSetupTestWindow& w = Open();
  // The last page outlives the dialogs, so clearing it through a temporary one makes the next run
  // behave like the first.
  TdlgBrowseSetup().SetLastPageName("");
  RunSetup("Quotes", [](Dlg&) { return mrCancel; });
  EXPECT_EQ(Shown, "Styles") << "the window adds no page \"Quotes\"";
  (void)w;
}

TEST_F(BrowseSetupFixture, ApplyWithoutAChangeStoresNothing) {
  TSetupTestWindow& w = Open();
  w.WithPage = true;
  RunSetup("Styles", [&](Dlg& d) {
    // The window was already asked to set up its page when the dialog opened, so the count is
    // taken here and the difference is compared.
    int inits = w.Inits;
    d.ApplyClick();
    EXPECT_EQ(w.Saves, 0);
    EXPECT_EQ(w.Inits, inits + 1) << "Apply sets up again";
    // A single real change is enough: Apply now stores once and sets the change counter back to 0,
    // which is why OK afterwards stores nothing.
    d.cbRowLines->click();
    d.ApplyClick();
    EXPECT_EQ(w.Saves, 1);
    EXPECT_EQ(d.ChangeNo(), 0);
    return mrOk;
  });
  EXPECT_EQ(w.Saves, 1) << "OK after Apply has nothing left to store";
}

// A change on the window's extra page blocks the switch to another page until it is applied. "No"
// stays on the page, "Yes" applies and goes on.
TEST_F(BrowseSetupFixture, AWindowRefusesToLeaveItsPageUntilApplied) {
  TSetupTestWindow& w = Open();
  w.WithPage = true;
  // A window that is not customizable gets no context menu page, though its extra page is still
  // there.
  w.Customizable = false;
  RunSetup("Quotes", [&](Dlg& d) {
    EXPECT_EQ(d.Client->indexOf(d.ContextMenu), -1) << "no context menu page";
    EXPECT_EQ(d.Client->currentWidget()->objectName(), "Quotes");
    w.Page->setCurrentIndex(2);
    // Setting the index from code does not emit activated(), which Qt keeps for a choice by the
    // user, so the signal is sent by hand for the dialog to notice the change.
    emit w.Page->activated(2);
    EXPECT_TRUE(d.Modified() & dscExtraPage);
    answers = {mrNo};
    d.Client->setCurrentWidget(d.Styles);
    EXPECT_EQ(d.Client->currentWidget()->objectName(), "Quotes") << "No keeps the page";
    answers = {mrYes};
    d.Client->setCurrentWidget(d.Styles);
    EXPECT_EQ(d.Client->currentWidget(), d.Styles) << "Yes applies and switches";
    // The mode has been written by the apply, so the Cancel that follows does not take it back.
    EXPECT_EQ(w.Mode, 2);
    return mrCancel;
  });
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Apply changes?|You must Apply your changes before you can switch to another tab");
}

TEST_F(BrowseSetupFixture, TitleOptionsReachTheWindowOnlyOnOk) {
  TSetupTestWindow& w = Open();
  // The test depends on a visible title at the start, as the first click is meant to hide it.
  ASSERT_TRUE(w.Frame()->Header().Visible());
  RunSetup("Styles", [&](Dlg& d) {
    EXPECT_TRUE(d.cbShowTitle->isChecked());
    EXPECT_TRUE(d.rbTop->isChecked());
    EXPECT_TRUE(d.cbTiny->isEnabled());
    d.cbShowTitle->click();
    // Position and size of the title mean nothing without one, so these controls follow the "show
    // title" box.
    for (QWidget* c : {static_cast<QWidget*>(d.rbTop), static_cast<QWidget*>(d.rbLeft),
                       static_cast<QWidget*>(d.cbTiny)})
      EXPECT_FALSE(c->isEnabled());
    EXPECT_FALSE(d.PreviewPane->Header().Visible()) << "the preview at once";
    EXPECT_TRUE(w.Frame()->Header().Visible()) << "the window not yet";
    EXPECT_TRUE(d.Modified() & dscTitle);
    return mrOk;
  });
  EXPECT_FALSE(w.Frame()->Header().Visible());
  RunSetup("Styles", [&](Dlg& d) {
    EXPECT_FALSE(d.cbShowTitle->isChecked());
    EXPECT_FALSE(d.rbLeft->isEnabled());
    // The title has to be switched on first: until then the other two controls are disabled and
    // their clicks would do nothing.
    d.cbShowTitle->click();
    d.rbLeft->click();
    d.cbTiny->click();
    return mrOk;
  });
  EXPECT_TRUE(w.Frame()->Header().Visible());
  EXPECT_EQ(w.Frame()->Header().Position(), hpLeft);
  EXPECT_TRUE(w.Frame()->Header().TinySize());
}

// ---- context menu

TEST_F(BrowseSetupFixture, ContextMenuListsNoStraySeparators) {
  TVekActionItems items;
  TVekCustomAction chart, quotes, trades, hidden;
  for (auto [a, n, c] : {std::tuple{&chart, "Chart", "&Chart"}, std::tuple{&quotes, "Quotes", "&Quotes"},
                         std::tuple{&trades, "Trades", "T&rades"}, std::tuple{&hidden, "Hidden", "Hidden"}}) {
    a->setObjectName(n);
    a->SetCaption(c);
  }
  // An invisible action is left out of the list, which brings the separators on both its sides
  // together.
  hidden.SetVisible(false);
  // A null action is a separator. They stand at both ends, doubled after Chart and on either side
  // of the hidden action; five rows remain, with Quotes at 2 and Trades at 4.
  items.Add(nullptr);
  items.Add(&chart, {aoNoImage});
  items.Add(nullptr);
  items.Add(nullptr);
  items.Add(&quotes, {aoDefault});
  items.Add(nullptr);
  items.Add(&hidden);
  items.Add(nullptr);
  items.Add(&trades);
  items.Add(nullptr);
  ctx->Items = &items;
  TSetupTestWindow& w = Open();
  RunSetup("ContextMenu", [&](Dlg& d) {
    EXPECT_EQ(d.Client->currentWidget(), d.ContextMenu);
    std::vector<std::string> rows;
    for (int i = 0; i < d.tvMenu->model()->rowCount(); ++i)
      rows.push_back(d.tvMenu->model()->index(i, 0).data().toString().toStdString());
    // A separator row has a line of dashes as its text. The dash takes several bytes in UTF-8, so
    // the string is put together piece by piece and not by repeating a char.
    std::string dashes;
    for (int i = 0; i < 28; ++i)
      dashes += "\u2014";
    EXPECT_EQ(rows, (std::vector<std::string>{"Chart", dashes, "Quotes", dashes, "Trades"}))
        << "none leads, none is doubled (also around a hidden action), none ends";
    EXPECT_EQ(d.tvMenu->sizeHintForRow(1), 8);
    // Quotes was added with aoDefault, so it is the default by design and, with no choice by the
    // user yet, the present one too. There is nothing to reset.
    EXPECT_EQ(d.fDesignDefault, &quotes);
    EXPECT_EQ(d.fDefaultAction, &quotes);
    EXPECT_FALSE(d.btResetDefault->isEnabled());
    d.tvMenu->setCurrentIndex(d.tvMenu->model()->index(4, 0));
    d.ActionListUpdate();
    EXPECT_TRUE(d.btSetDefault->isEnabled());
    Click(d, d.btSetDefault);
    EXPECT_EQ(d.fDefaultAction, &trades);
    EXPECT_TRUE(d.tvMenu->model()->index(4, 0).data(Qt::UserRole + 2).toBool()) << "painted bold";
    d.ActionListUpdate();
    // Trades is the default by now, so setting it again is not offered, while going back to Quotes
    // is.
    EXPECT_FALSE(d.btSetDefault->isEnabled());
    EXPECT_TRUE(d.btResetDefault->isEnabled());
    EXPECT_TRUE(d.Modified() & dscContextMenu);
    QDir().mkpath(QUELLBAR_BINARY_DIR "/test-artifacts");
    d.grab().save(QUELLBAR_BINARY_DIR "/test-artifacts/BrowseSetupContextMenu.png");
    return mrOk;
  });
  ASSERT_TRUE(w.GetDefaultAction());
  // The window's action carries the address of the menu item's action in its data, which tells
  // which item it stands for.
  EXPECT_EQ(w.GetDefaultAction()->data().value<void*>(), &trades);
  RunSetup("ContextMenu", [&](Dlg& d) {
    d.ActionListUpdate();
    // Having no default is a choice of its own: the window then returns null and does not fall
    // back to Quotes.
    Click(d, d.btNoDefault);
    return mrOk;
  });
  EXPECT_EQ(w.GetDefaultAction(), nullptr);
  RunSetup("ContextMenu", [&](Dlg& d) {
    d.ActionListUpdate();
    Click(d, d.btResetDefault);
    EXPECT_EQ(d.fDefaultAction, &quotes);
    return mrOk;
  });
  ASSERT_TRUE(w.GetDefaultAction());
  EXPECT_EQ(w.GetDefaultAction()->data().value<void*>(), &quotes);
}

TEST_F(BrowseSetupFixture, NoContextMenuPageWithoutItems) {
  // The context gets no menu items here, so the page is not among the tabs even when it is asked
  // for by name.
  Open();
  RunSetup("ContextMenu", [&](Dlg& d) {
    EXPECT_EQ(d.Client->indexOf(d.ContextMenu), -1);
    return mrCancel;
  });
}

// The order book's own page "Quotes" in the dialog, opened from its menu item.
TEST_F(BrowseSetupFixture, OrderBookOpensOnQuotesAndKeepsAnUnappliedMode) {
  TVekTable* book = new TVekTable("QUOTES");
  store->AddTable(book);
  book->Columns()->Add("SECID", dtAnsiString)->SetLength(8);
  book->Columns()->Add("BUYSELL", dtAnsiString)->SetLength(1);
  book->Columns()->Add("PRICE", dtDouble);
  book->Columns()->Add("QUANTITY", dtDouble);
  book->Insert({"SBER", "B", 10.0, 1.0});
  book->Insert({"SBER", "S", 12.0, 3.0});
  IRef<TTestResource> res(new TTestResource);
  res->ResKind = trkQuotes;
  res->IsBuilt = true;
  res->ResTable = book;
  // Whatever name is asked for, the window gets the prepared table of one buy and one sell row.
  scope.Sources.OnAcquire = [&](const std::string&) { return IRef<ITableResource>(res.get()); };
  IRef<TTestBrowseContext> c(new TTestBrowseContext("Quotes"));
  c->Caption = "Quotes";
  c->Hidden.Add("SECID");
  TfrBrowseQuotes w(nullptr);
  w.resize(400, 400);
  w.SetBrowseContext(c.get());
  w.Display();
  // Starts from mode index 0, so that both "still 0" after No and "-1" after Yes can be told
  // apart.
  w.SetBrowseMode("Z-Mode");
  ASSERT_EQ(w.ModeIndex, 0);
  Other = [&](TModalQuestion& q) -> int {
    auto* d = dynamic_cast<Dlg*>(q.Form);
    if (!d) return 0;
    d->show();
    QApplication::processEvents();
    EXPECT_EQ(d->Client->currentWidget()->objectName(), "Quotes");
    EXPECT_EQ(d->Client->indexOf(d->ContextMenu), -1) << "the order book's default action is its own";
    // The window hands out its page while the dialog is open and null once it has closed, as the
    // last line checks.
    TfrSetupQuotes* page = w.SetupSheet();
    if (!page) return mrCancel;
    page->rbSimple->click();
    EXPECT_TRUE(d->Modified() & dscExtraPage);
    answers = {mrNo};
    d->Client->setCurrentWidget(d->Styles);
    EXPECT_EQ(d->Client->currentWidget()->objectName(), "Quotes") << "No stays";
    EXPECT_EQ(w.ModeIndex, 0);
    answers = {mrYes};
    d->Client->setCurrentWidget(d->Styles);
    EXPECT_EQ(d->Client->currentWidget(), d->Styles) << "Yes applies and switches";
    // The simple view has index -1. It is in force before the dialog is cancelled, since answering
    // Yes applied it.
    EXPECT_EQ(w.ModeIndex, -1);
    return mrCancel;
  };
  // The dialog runs inside this call, so the handler has done its work when it returns.
  w.OrderbookSetup->trigger();
  Other = nullptr;
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_EQ(w.SetupSheet(), nullptr) << "the page went with the dialog";
}

} // namespace
