// The security search drop-down: answers, lists, spinners, actions, placement and the security drag;
// the simulator cases run its search and boards queries as the client will.
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/controls/MDI.h"
#include "controls/forms/ModalAnswer.h"
#include "grid/action/VekAction.Display.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/vcl/Screens.h"
#include "terminal/windows/ngBrowseTableFrame.h"
#include "terminal/windows/ngSecSearchForm.h"
#include "terminal/windows/wdAnimationModule.h"
#include "SimSources.h"
#include "WindowsFixture.h"

namespace {

// The main window's side: its window actions, the boards query and the resource opener.
struct TSearchHost : ISecSearchHost {
  explicit TSearchHost(IVornaMarketsTree* Tree) : fTree(Tree) {
    auto add = [this](TVekContextAction* a, const char* name) {
      a->SetName(name);
      a->SetCaption(name);
      a->OnPrepare = [this, name](QObject*, IVekContext*) { mainPrepared.push_back(name); };
      a->OnUpdate = [this, name](QObject*) { mainUpdated.push_back(name); };
      // The reference keeps the context alive after the call, so a test can read its parameters
      // later.
      a->OnExecute = [this, name](QObject*, IVekContext* c) { executed.push_back({name, IRef<IVekContext>(c)}); };
      actions[name] = a;
    };
    add(new TVekChartAction(&owner), "Chart");
    for (const char* n : {"SecTrades", "Quotes", "HistByPeriod", "Secs"})
      add(new TVekSimpleAction(&owner), n);
  }
  // Gives null for a name that was not added.
  TVekContextAction* MainAction(const std::string& Name) override {
    auto it = actions.find(Name);
    return it == actions.end() ? nullptr : it->second;
  }
  IVornaMarketsTree* MarketsTree() override { return fTree; }
  // Notes the code, then lets a test answer through OnAsk. Without OnAsk the query stays open and
  // the test hands over the boards itself with SetBoardList.
  void GetSecBoards(const std::string& SecCode) override {
    asked.push_back(SecCode);
    if (OnAsk)
      OnAsk(SecCode);
  }
  // Comes back as DEFSTEP in the context of the chart.
  int DefaultTimeStep() override { return 4; }
  // Logs into the same list as the actions' own OnExecute, so the last entry tells what was opened
  // by either way.
  void OpenResource(TVekContextAction* Action, IVekContext* Context) override {
    executed.push_back({Action->Name(), IRef<IVekContext>(Context)});
  }
  QToolBar* SecFinderToolbar() override { return nullptr; }

  QMainWindow owner;
  std::map<std::string, TVekContextAction*> actions;
  std::vector<std::string> asked, mainPrepared, mainUpdated;
  std::vector<std::pair<std::string, IRef<IVekContext>>> executed;
  std::function<void(const std::string&)> OnAsk;

private:
  IVornaMarketsTree* fTree;
};

// Fields in the order the dialog takes them: name, code, title, traded as 1 or 0. The list shows
// them in columns 0 to 3.
TSearchPacket Sec(const char* Name, const char* Code, const char* Title, bool Traded) {
  return {Variant(std::string(Name)), Variant(std::string(Code)), Variant(std::string(Title)), Variant(Traded ? 1 : 0)};
}

// Fields in order: market, board, decimals, current as 1 or 0, first day, last day. The fixed 2 is
// what the chart test reads back as DECIMALS.
TSearchPacket Board(int Market, const char* Id, bool Current, TDateTime From, TDateTime Till) {
  return {Variant(Market), Variant(std::string(Id)), Variant(2), Variant(Current ? 1 : 0), Variant(From), Variant(Till)};
}

// The darkest pixel of a cell, as grey level (0 black).
int DarkestIn(QTreeView* View, int Row, int Column) {
  const QImage img = View->viewport()->grab().toImage();
  // Cut to the image, so a cell that is partly scrolled out is not read beyond it; a cell wholly
  // outside gives 255. QRect's bottom and right belong to the cell, hence <= in the loops.
  const QRect r = View->visualRect(View->model()->index(Row, Column)) & img.rect();
  int darkest = 255;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      darkest = std::min(darkest, qGray(img.pixel(x, y)));
  return darkest;
}

// A dialog that closes itself is deleted by a posted event, which processEvents alone can leave
// waiting when no event loop runs. It is therefore sent explicitly, and after this a QPointer to
// the dialog is null.
void FlushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

// The fixture tree with every board of its share group found.
struct TSearchTree : TTestMarketsTree {
  // Searches the share group by name and only for market 1. Any other market or name gives null,
  // which is how the tests make a board unknown to the dialog.
  TMarketEntity* BoardById(int32_t MarketId, const std::string& BoardId) override {
    for (int i = 0; MarketId == 1 && i < Group->Count(); ++i)
      if (Group->GetChildNode(i)->Name == BoardId)
        return Group->GetChildNode(i);
    return nullptr;
  }
};

// The host keeps a bare pointer to the tree, so the tree is declared first and outlives it. The
// dialog is held by a QPointer because it can delete itself in a test; TearDown then deletes null,
// which does nothing.
struct SecSearch : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  TAnimationModule spinners;
  IRef<TSearchTree> tree{new TSearchTree};
  std::unique_ptr<TSearchHost> host = std::make_unique<TSearchHost>(tree.get());
  QPointer<TdlgSecSearch> dlg;

  void SetUp() override {
    // a second board of the group and a board of the bonds market the fixture tree lacks
    tree->Group->AddChild(0, 0, "TQBS", "T+ Shares small lots", 0, true, false);
    tree->Group->AddChild(0, 0, "EQOB", "Old shares", 0, false, false);
    dlg = Open();
  }
  void TearDown() override {
    delete dlg.data();
    FlushDeletes();
  }
  // Sid is the number of the search the dialog waits for. An answer passed to SetSecuritiesdList
  // must carry the same number to be taken.
  TdlgSecSearch* Open(int Sid = 5) {
    TdlgSecSearch* d = SecSearchDialog(&host->owner, true, host.get());
    d->fExpectedSID = Sid;
    d->show();
    return d;
  }
  // Traded and untraded securities are mixed, so that the sorted list differs from the order of
  // the answer.
  void Fill() {
    ASSERT_TRUE(dlg->SetSecuritiesdList({Sec("ABB", "ABB1", "ABB Ltd", false), Sec("ABC", "ABC1", "ABC plc", true),
                                         Sec("XYZ", "XYZ1", "XYZ Inc", false), Sec("KLM", "KLM1", "KLM AG", true)},
                                        5));
  }
};

TEST_F(SecSearch, AnswersOfOtherSearchesAndLateBoardsAreDropped) {
  EXPECT_EQ(dlg->gbSecSearch->title().toStdString(), "Securities pattern search: found 0");
  // The dialog waits for search 5, so an answer numbered 4 is refused with false and the list
  // stays empty.
  EXPECT_FALSE(dlg->SetSecuritiesdList({Sec("A", "A1", "", true)}, 4)) << "another search's answer";
  EXPECT_EQ(dlg->SecCount(), 0);
  Fill();
  EXPECT_EQ(dlg->gbSecSearch->title().toStdString(), "Securities pattern search: found 4");

  dlg->FocusSec(0);
  dlg->FocusSec(1);
  ASSERT_EQ(host->asked.size(), 2u);
  // Each focus change asks for the boards of its row. The code serves as the key of the answer, so
  // the first one is out of date as soon as the second row has focus.
  const std::string first = host->asked[0], second = host->asked[1];
  EXPECT_FALSE(dlg->BoardsLoaded());
  EXPECT_FALSE(dlg->SetBoardList({Board(1, "TQBR", true, 46000, 46300)}, first)) << "the answer of the row left";
  EXPECT_EQ(dlg->BoardCount(), 0);
  EXPECT_FALSE(dlg->BoardsLoaded());
  // unknown boards are dropped, the rest keep the answer's order
  EXPECT_TRUE(dlg->SetBoardList({Board(1, "TQBS", true, 46000, 46300), Board(9, "TQBR", true, 0, 0),
                                 Board(1, "ZZZZ", true, 0, 0), Board(1, "EQOB", false, 45000, 45500)},
                                second));
  EXPECT_TRUE(dlg->BoardsLoaded());
  // Of the four boards, market 9 and the name ZZZZ are not in the tree, which leaves TQBS and
  // EQOB.
  ASSERT_EQ(dlg->BoardCount(), 2);
  EXPECT_EQ(dlg->BoardText(0, 0), "T+ Shares small lots");
  // A current board shows these words in place of its last day; one that is no longer current
  // shows the day itself.
  EXPECT_EQ(dlg->BoardText(0, 2), "up to date");
  EXPECT_EQ(dlg->BoardText(1, 1), FormatDateTime("dd.mm.yy", 45000));
  EXPECT_EQ(dlg->BoardText(1, 2), FormatDateTime("dd.mm.yy", 45500));
}

TEST_F(SecSearch, SortingTypedSearchAndHeaderClicks) {
  Fill();
  // traded first, stable within
  std::vector<std::string> names;
  for (int r = 0; r < dlg->SecCount(); ++r)
    names.push_back(dlg->SecText(r, 0));
  // The answer came as ABB, ABC, XYZ, KLM. The traded ABC and KLM move to the front, and both
  // groups keep the order they came in.
  EXPECT_EQ(names, (std::vector<std::string>{"ABC", "KLM", "ABB", "XYZ"}));
  EXPECT_TRUE(dlg->SecTraded(0));
  // Column 3 holds the traded state and is the sort column from the start, descending, so one
  // click already turns it round.
  dlg->SecsHeaderClick(3);
  EXPECT_FALSE(dlg->SecTraded(0)) << "a second click on the sort column reverses";
  EXPECT_FALSE(dlg->SortDescending());
  // another column keeps the direction
  dlg->SecsHeaderClick(0);
  EXPECT_EQ(dlg->SortColumn(), 0);
  EXPECT_EQ(dlg->SecText(0, 0), "ABB");
  EXPECT_EQ(dlg->SecText(3, 0), "XYZ");

  // the shorter length decides: ABCD finds ABC; a pause starts over
  dlg->vtSecs->setFocus();
  // Four typed letters against a three-letter name compare only three, without regard to case:
  // "abc" equals ABC, while ABB differs in the third.
  QTest::keyClicks(dlg->vtSecs, "abcd");
  ASSERT_GE(dlg->FocusedSec(), 0);
  EXPECT_EQ(dlg->SecText(dlg->FocusedSec(), 0), "ABC");
  // The second argument is the time of the key. From 1000 to 2000 the letters still join to "AX",
  // which finds nothing and leaves the focus on ABB; from 2000 to 4500 the pause is long enough
  // for "X" to start a new search.
  dlg->IncrementalKey("A", 1000);
  dlg->IncrementalKey("X", 2000);
  EXPECT_EQ(dlg->SecText(dlg->FocusedSec(), 0), "ABB") << "AX matches nothing";
  dlg->IncrementalKey("X", 4500);
  EXPECT_EQ(dlg->SecText(dlg->FocusedSec(), 0), "XYZ");
  EXPECT_EQ(dlg->vtSecs->model()->data(dlg->vtSecs->model()->index(0, 3), Qt::ToolTipRole).toString().toStdString(),
            "Is not traded");
}

TEST_F(SecSearch, HintsShowTextsTheColumnCuts) {
  // Long enough to be cut in the title column whatever the font, while "Short" fits and so needs
  // no hint.
  const std::string longTitle(120, 'W');
  ASSERT_TRUE(dlg->SetSecuritiesdList({Sec("A", "A1", longTitle.c_str(), true), Sec("B", "B1", "Short", false)}, 5));
  QAbstractItemModel* m = dlg->vtSecs->model();
  auto hint = [&](int row, int col) { return m->data(m->index(row, col), Qt::ToolTipRole).toString().toStdString(); };
  EXPECT_EQ(hint(0, 2), longTitle);
  EXPECT_EQ(hint(1, 2), "");
  EXPECT_EQ(hint(0, 0), "");
  // The traded column gives its hint in words in any case, not only when something is cut.
  EXPECT_EQ(hint(0, 3), "Is traded");
}

TEST_F(SecSearch, BoardColoursSpinnersAndTheEmptyMessage) {
  dlg->resize(886, 198);
  QApplication::processEvents();
  // Grabbing the viewport forces it to paint, so the spinner is looked at in the state it has
  // after a paint.
  dlg->vtSecs->viewport()->grab();
  ASSERT_TRUE(dlg->SecsSpinner());
  EXPECT_TRUE(dlg->SecsSpinner()->Spinning()) << "waiting for the answer";
  Fill();
  dlg->vtSecs->viewport()->grab();
  EXPECT_FALSE(dlg->SecsSpinner()->Spinning());
  dlg->FocusSec(0);
  EXPECT_TRUE(dlg->BoardsSpinner()->Spinning()) << "a focus change waits for boards";
  // A board that is no longer current in row 0 and a current one in row 1, so both colours can be
  // compared in the same column.
  ASSERT_TRUE(dlg->SetBoardList({Board(1, "EQOB", false, 45000, 45500), Board(1, "TQBR", true, 45000, 46000)},
                                host->asked.back()));
  dlg->vtBoards->viewport()->grab();
  EXPECT_FALSE(dlg->BoardsSpinner()->Spinning());
  const int grey = DarkestIn(dlg->vtBoards, 0, 2), black = DarkestIn(dlg->vtBoards, 1, 2);
  EXPECT_LT(black, 40) << "a current board in black";
  // Between 70 and 200 the darkest pixel is neither the black of a current board nor the light
  // background.
  EXPECT_GT(grey, 70) << "a board no longer current in grey";
  EXPECT_LT(grey, 200);
  // Kept for a look by eye; nothing compares the picture.
  dlg->grab().save(QUELLBAR_BINARY_DIR "/test-artifacts/SecSearchDialog.png");

  // an answer without rows: the message centred
  delete dlg.data();
  FlushDeletes();
  // A new dialog with a new search number, so that the list has never held rows when the empty
  // answer comes.
  dlg = Open(6);
  QApplication::processEvents();
  // An empty answer is still an accepted one. It ends the waiting and brings up the message,
  // unlike a list that has had no answer yet.
  ASSERT_TRUE(dlg->SetSecuritiesdList({}, 6));
  EXPECT_TRUE(dlg->NoSecsFound());
  const QImage img = dlg->vtSecs->viewport()->grab().toImage();
  const TPoint at = dlg->NoSecsTextPos();
  const QFontMetrics fm = dlg->vtSecs->fontMetrics();
  const int w = fm.horizontalAdvance("No template-like securities found.");
  // Half of the space left over, rounded up: a view 400 wide and a text of 201 give 99.5 and so
  // 100. For the height two lines are reckoned: with 100 high and lines of 15 the text starts at
  // 35.
  EXPECT_EQ(at.X, int(std::ceil((img.width() - w) / 2.0)));
  EXPECT_EQ(at.Y, int(std::ceil((img.height() - 2 * fm.height()) / 2.0)));
  // Splits the dark pixels into those in the message's one-line rectangle and those elsewhere.
  // None may lie outside, so the message is the only thing drawn.
  int inside = 0, outside = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) < 100)
        (x >= at.X && x < at.X + w && y >= at.Y && y < at.Y + fm.height() ? inside : outside)++;
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
  dlg->vtSecs->viewport()->grab().save(QUELLBAR_BINARY_DIR "/test-artifacts/SecSearchNoneFound.png");
}

TEST_F(SecSearch, ActionsFollowTheFocusedBoard) {
  TVekContextAction* quotes = host->actions["Quotes"];
  TVekContextAction* chart = host->actions["Chart"];
  // The dialog's handler answers here, and without a focused board there is nothing to open.
  quotes->Update();
  EXPECT_FALSE(quotes->Enabled()) << "no board row";
  Fill();
  dlg->FocusSec(0); // ABC1, traded
  ASSERT_TRUE(dlg->SetBoardList({Board(1, "EQOB", false, 45000, 45500), Board(1, "TQBR", true, 45000, 46000),
                                 Board(1, "TQBS", true, 45000, 46000)},
                                "ABC1"));
  // EQOB is not current, so the parameters of the action and the board put in as CORRBOARD can be
  // told apart.
  dlg->FocusBoard(0);
  ASSERT_TRUE(quotes->Execute());
  ASSERT_EQ(host->executed.size(), 1u);
  TVekParams* p = host->executed[0].second->GetParams();
  EXPECT_EQ(p->Get("MARKETID").AsInteger(), 1);
  EXPECT_EQ(p->Get("BOARDID").AsString(), "EQOB");
  EXPECT_EQ(p->Get("SECCODE").AsString(), "ABC1");
  // Both TQBR and TQBS are current; the later of the two is taken, although the focused board is
  // EQOB.
  EXPECT_EQ(p->Get("CORRBOARD").AsString(), "TQBS") << "the last current board of the group";
  EXPECT_FALSE(p->Find("CORRBOARD")->Visible());
  EXPECT_FALSE(p->Find("DECIMALS"));
  EXPECT_TRUE(host->mainPrepared.empty()) << "the dialog prepares while it lives";

  // the chart: TRADED false only where the chart has it
  ASSERT_TRUE(chart->Execute());
  // TRADED is passed on only if the action has such a parameter itself, while DECIMALS and DEFSTEP
  // go to the chart in either case.
  EXPECT_FALSE(host->executed.back().second->GetParams()->Find("TRADED"));
  EXPECT_EQ(host->executed.back().second->GetParams()->Get("DECIMALS").AsInteger(), 2);
  EXPECT_EQ(host->executed.back().second->GetParams()->Get("DEFSTEP").AsInteger(), 4);
  // With the parameter present its value follows the focused board: false for EQOB in row 0, true
  // for TQBR in row 1.
  chart->Params().Add("TRADED", true);
  ASSERT_TRUE(chart->Execute());
  EXPECT_FALSE(host->executed.back().second->GetParams()->Get("TRADED").AsBoolean());
  dlg->FocusBoard(1);
  ASSERT_TRUE(chart->Execute());
  EXPECT_TRUE(host->executed.back().second->GetParams()->Get("TRADED").AsBoolean()) << "a current board";

  // "Securities at Board" hands the Secs action to the opener
  dlg->FocusSec(0);
  ASSERT_TRUE(dlg->SetBoardList({Board(1, "TQBR", true, 45000, 46000)}, host->asked.back()));
  dlg->FocusBoard(0);
  dlg->BoardSecs->Update();
  EXPECT_TRUE(dlg->BoardSecs->Enabled());
  // This goes through the host's OpenResource and not through the action's own execution, so the
  // logged name is that of the main window's Secs action.
  dlg->BoardSecsExecute();
  EXPECT_EQ(host->executed.back().first, "Secs");
  EXPECT_EQ(host->executed.back().second->GetParams()->Get("BOARDID").AsString(), "TQBR");
  EXPECT_TRUE(host->executed.back().second->GetParams()->Get("%URGENT%").AsBoolean());

  // closing gives the actions back their own handlers
  QKeyEvent esc(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(dlg.data(), &esc);
  // Asks for an open dialog without making one. The answer is null right after Escape, before the
  // posted deletion has run.
  EXPECT_EQ(SecSearchDialog(nullptr, false), nullptr);
  FlushDeletes();
  EXPECT_TRUE(dlg.isNull());
  // Update and Prepare now reach the host's logs again. Had the dialog's handlers stayed, they
  // would refer to a dialog that is gone.
  quotes->Update();
  quotes->Prepare();
  EXPECT_EQ(host->mainUpdated.back(), "Quotes");
  EXPECT_EQ(host->mainPrepared.back(), "Quotes");
}

TEST_F(SecSearch, IgnoredActionsOfTheMarket) {
  Fill();
  dlg->FocusSec(0);
  ASSERT_TRUE(dlg->SetBoardList({Board(1, "TQBR", true, 0, 0)}, "ABC1"));
  dlg->FocusBoard(0);
  // Two bits joined with "or": one switches off Quotes, the other HistByPeriod. Chart and
  // SecTrades are not covered and must stay enabled.
  tree->Shares->fIgnore = IgnoreBit(iaNoQuotes) | IgnoreBit(iaNoHistory);
  for (const char* n : {"Chart", "SecTrades", "Quotes", "HistByPeriod"})
    host->actions[n]->Update();
  EXPECT_TRUE(host->actions["Chart"]->Enabled());
  EXPECT_TRUE(host->actions["SecTrades"]->Enabled());
  EXPECT_FALSE(host->actions["Quotes"]->Enabled());
  EXPECT_FALSE(host->actions["HistByPeriod"]->Enabled());
  // A call to Execute has to be refused as well, not only the enabled state shown.
  EXPECT_FALSE(host->actions["Quotes"]->Execute());
}

TEST(SecSearchPlacement, BesideOrAboveTheToolbar) {
  const TRect work{0, 0, 1000, 700};
  const QSize dialog(886, 198), bar(30, 200);
  // The dialog is nearly as wide as the work area of 1000, so a bar near the right edge leaves no
  // room for it there.
  struct TCase {
    const char* what;
    TSecFinderDock dock;
    TPoint p0, p;
    QSize toolbar;
    TPoint expected;
  };
  // At x 970 the bar ends at 1000 and the dialog does not fit, so it goes to 970 - 886 = 84; at y
  // 600 it would reach 798, so it moves up to 700 - 198 = 502. Under a top bar y is 20 + 26 = 46,
  // and x 400 is pulled back to 1000 - 886 = 114.
  const TCase cases[] = {
      {"docked left, room on the right", sfdLeft, {0, 100}, {0, 100}, bar, {30, 100}},
      {"docked right at the edge: to the left", sfdRight, {970, 100}, {970, 100}, bar, {970 - 886, 100}},
      {"docked right, low: moved up into the area", sfdRight, {970, 600}, {970, 600}, bar, {84, 700 - 198}},
      {"docked right, above the area: moved down", sfdRight, {970, -20}, {970, -20}, bar, {84, 0}},
      {"docked top: below", sfdTop, {50, 20}, {50, 20}, QSize(300, 26), {50, 46}},
      {"docked top, far right: pulled left", sfdTop, {400, 20}, {400, 20}, QSize(300, 26), {1000 - 886, 46}},
      {"docked at the bottom: above", sfdBottom, {10, 674}, {10, 674}, QSize(300, 26), {10, 674 - 198}},
      {"floating left of the area", sfdFloating, {-40, 300}, {-40, 300}, QSize(300, 26), {0, 326}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(SecSearchPlacement(c.dock, c.p0, c.p, c.toolbar, dialog, work), c.expected) << c.what;
}

// The dialog placed at a real toolbar of a main window, docked right and at the bottom.
TEST(SecSearchPlacement, AtTheFinderToolbarOfTheMainWindow) {
  InitOffscreenApplication();
  // One monitor of 1600 by 900 with a work area 860 high, so the result does not depend on the
  // screen of the machine.
  SetScreenProvider([] { return std::vector<TMonitorInfo>{{{0, 0, 1600, 900}, {0, 0, 1600, 860}, true, 1.0}}; });
  IRef<TTestMarketsTree> tree(new TTestMarketsTree);
  // Same host with a real toolbar to stand beside; the base gives null there.
  struct THost : TSearchHost {
    using TSearchHost::TSearchHost;
    QToolBar* SecFinderToolbar() override { return bar; }
    QToolBar* bar = nullptr;
  } host(tree.get());
  QMainWindow& main = host.owner;
  main.setGeometry(0, 0, 1600, 860);
  host.bar = new QToolBar(&main);
  host.bar->addAction("Search...");
  main.setCentralWidget(new QWidget(&main));
  for (Qt::ToolBarArea area : {Qt::RightToolBarArea, Qt::BottomToolBarArea}) {
    // Adding a bar that the window already has moves it to the new area, so one toolbar serves
    // both passes.
    main.addToolBar(area, host.bar);
    main.show();
    QApplication::processEvents();
    TdlgSecSearch* d = SecSearchDialog(&main, true, &host);
    d->show(); // placed by its show
    QApplication::processEvents();
    const QPoint p0 = host.bar->mapToGlobal(QPoint(0, 0));
    if (area == Qt::RightToolBarArea)
      EXPECT_EQ(d->x(), p0.x() - d->width()) << "no room on the right: the toolbar's left";
    else
      EXPECT_EQ(d->y(), p0.y() - d->height()) << "no room below: above the toolbar";
    // The dialog takes its place when shown, so the next area needs a new one.
    delete d;
    FlushDeletes();
  }
  // Takes the made-up monitor away again, as the provider would otherwise stay in force for later
  // tests.
  SetScreenProvider({});
}

// Against the simulator: its search and boards queries, answered as the client's jobs will.
struct SimSecSearch : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  TSimProcess sim{0};
  std::unique_ptr<TSimSources> sources;
  std::unique_ptr<TSearchHost> host;
  TAnimationModule spinners;
  QPointer<TdlgSecSearch> dlg;
  std::vector<std::unique_ptr<TfrBrowseTable>> windows;
  std::unique_ptr<QWidget> desk = std::make_unique<QWidget>();
  IRef<TTestBrowseContext> ctx;

  void SetUp() override {
    // If the start fails, the rest of SetUp is skipped and the test body does not run. TearDown
    // still does, and copes because resetting empty pointers does nothing.
    ASSERT_TRUE(sim.Started()) << "the simulator did not start";
    sources = std::make_unique<TSimSources>(sim.InfoPort, 200);
    host = std::make_unique<TSearchHost>(sources->Tree.get());
    host->OnAsk = [this](const std::string& code) {
      // the answer arrives later, as a job's does
      QTimer::singleShot(0, [this, code] {
        if (dlg)
          dlg->SetBoardList(Boards(code), code);
      });
    };
  }
  void TearDown() override {
    delete dlg.data();
    FlushDeletes();
    windows.clear();
    host.reset();
    sources.reset();
  }
  // A missing value becomes a null variant and an integer stays a number; anything else is passed
  // on as text.
  static Variant Value(const ISuperObject& v) {
    if (!v || v->IsType(stNull))
      return Variant::MakeNull();
    if (v->IsType(stInt))
      return Variant(int(v->AsInteger()));
    return Variant(v->AsString());
  }
  // Takes year, month and day by position: "2024-03-15" gives 2024, 3 and 15. A text shorter than
  // ten characters, such as an empty one, gives 0.
  static TDateTime Day(const std::string& iso) {
    return iso.size() >= 10 ? EncodeDate(std::stoi(iso.substr(0, 4)), std::stoi(iso.substr(5, 2)), std::stoi(iso.substr(8, 2)))
                            : 0;
  }
  // Every page of the search, as the search job collects them.
  TSearchRows Search(const std::string& q) {
    TSearchRows rows;
    // The next start is moved by the rows really received, so no page size is assumed: pages of
    // 100, 100 and 37 rows ask for 0, 100, 200 and 237. The loop ends at the first empty page or
    // when no document comes.
    for (int start = 0;; ) {
      ISuperObject doc = SO(SimGet(sim.InfoPort, "/avk/securities.json?q=" + q + "&start=" + std::to_string(start) + "&avk.meta=off"));
      TSuperArray* data = doc ? doc->A("securities.data") : nullptr;
      if (!data || data->Length() == 0)
        break;
      for (int i = 0; i < data->Length(); ++i) {
        TSuperArray* r = data->GetO(i)->AsArray();
        // Puts the columns of the answer into the order the dialog expects, the same as in Sec:
        // name, code, title, traded.
        rows.push_back({Value(r->GetO(2)), Value(r->GetO(1)), Value(r->GetO(4)), Value(r->GetO(6))});
      }
      start += data->Length();
    }
    return rows;
  }
  TSearchRows Boards(const std::string& code) {
    TSearchRows rows;
    ISuperObject doc = SO(SimGet(sim.InfoPort, "/avk/securities/" + code + ".json?avk.meta=off"));
    TSuperArray* data = doc ? doc->A("boards.data") : nullptr;
    for (int i = 0; data && i < data->Length(); ++i) {
      TSuperArray* r = data->GetO(i)->AsArray();
      // The same order as in Board, with the two days converted from their text form.
      rows.push_back({Value(r->GetO(4)), Value(r->GetO(1)), Value(r->GetO(8)), Value(r->GetO(7)),
                      Variant(Day(r->GetS(9))), Variant(Day(r->GetS(10)))});
    }
    return rows;
  }
  // The information-service requests the simulator logged, as their targets.
  std::vector<std::string> Logged() {
    std::vector<std::string> out;
    ISuperObject doc = SO(SimGet(sim.ControlPort, "/info/log"));
    TSuperArray* reqs = doc ? doc->A("requests") : nullptr;
    for (int i = 0; reqs && i < reqs->Length(); ++i)
      out.push_back(reqs->GetO(i)->S("target"));
    return out;
  }
  // The main window's "Search...": a fresh dialog, the search asked, the answer handed over.
  void RunSearch(const std::string& q, int sid) {
    // The expected number is set before the answer is handed over, or the dialog would refuse it.
    // Search runs to its end within this call, so the list is filled on return.
    dlg = SecSearchDialog(&host->owner, true, host.get());
    dlg->fExpectedSID = sid;
    dlg->show();
    QApplication::processEvents();
    dlg->SetSecuritiesdList(Search(q), sid);
  }
};

TEST_F(SimSecSearch, FoundSecuritiesTheirBoardsAndADrop) {
  const TSearchRows all = Search("ko");
  // At least two rows are needed: one to focus and another to move to later.
  ASSERT_GT(all.size(), 1u);
  RunSearch("ko", 1);
  EXPECT_EQ(dlg->gbSecSearch->title().toStdString(),
            "Securities pattern search: found " + std::to_string(all.size()));
  ASSERT_EQ(dlg->SecCount(), int(all.size()));
  for (int r = 1; r < dlg->SecCount(); ++r)
    EXPECT_GE(dlg->SecTraded(r - 1), dlg->SecTraded(r)) << "traded first";
  dlg->SecsHeaderClick(1); // by code, the direction kept: descending
  const std::string highest = dlg->SecText(0, 1);
  EXPECT_GT(highest, dlg->SecText(dlg->SecCount() - 1, 1));
  dlg->SecsHeaderClick(1);
  EXPECT_EQ(dlg->SecText(dlg->SecCount() - 1, 1), highest) << "the second click reverses";

  // focusing a share asks for its boards; the answer fills the list
  int share = -1;
  // Takes the first security whose first board is KBMN. Each row tried costs its own queries, and
  // the loop stops as soon as one fits.
  for (int r = 0; r < dlg->SecCount() && share < 0; ++r)
    if (!Boards(dlg->SecText(r, 1)).empty() && sources->Tree->BoardById(1, "KBMN") &&
        Boards(dlg->SecText(r, 1))[0][1].AsString() == "KBMN")
      share = r;
  ASSERT_GE(share, 0) << "a share among the found";
  const std::string code = dlg->SecText(share, 1);
  dlg->FocusSec(share);
  EXPECT_TRUE(dlg->BoardsSpinner()->Spinning());
  // The answer is delivered by a timer, so events have to be processed until it is in.
  ASSERT_TRUE(WaitUntil([&] { return dlg->BoardsLoaded(); }));
  ASSERT_GT(dlg->BoardCount(), 0);
  EXPECT_EQ(dlg->BoardText(0, 0), sources->Tree->BoardById(1, "KBMN")->Title);
  EXPECT_EQ(dlg->BoardText(0, 2), "up to date");
  const std::vector<std::string> log = Logged();
  EXPECT_NE(std::find(log.begin(), log.end(), "/avk/securities/" + code + ".json?avk.meta=off"), log.end());
  dlg->vtBoards->viewport()->grab();
  EXPECT_LT(DarkestIn(dlg->vtBoards, 0, 2), 40) << "\"up to date\" in black";
  EXPECT_FALSE(dlg->BoardsSpinner()->Spinning());

  // a boards answer for a security no longer focused is dropped
  const int other = share == 0 ? 1 : 0;
  // With automatic answers off, focusing a row leaves its query open and the test decides which
  // answer arrives.
  host->OnAsk = nullptr;
  dlg->FocusSec(other);
  EXPECT_FALSE(dlg->SetBoardList(Boards(code), code));
  EXPECT_EQ(dlg->BoardCount(), 0);
  dlg->FocusSec(share);
  // Back on the first row the very same answer is accepted, so it was the focus that decided, not
  // the data.
  ASSERT_TRUE(dlg->SetBoardList(Boards(code), code));

  // the drag object dropped on an open trades window switches it to the board and security
  ctx = IRef<TTestBrowseContext>(new TTestBrowseContext("SecTrades"));
  ctx->Caption = "Trades";
  ctx->Params.Add("MARKETID", 1)->SetVisible(false);
  ctx->Params.Add("BOARDID", "KBMN")->SetVisible(false);
  // The window must start on a security other than the dropped one, or the switch could not be
  // seen: NORE, or IRGR if NORE itself was found.
  ctx->Params.Add("SECCODE", code == "NORE" ? "IRGR" : "NORE")->SetVisible(false);
  auto w = std::make_unique<TfrBrowseTable>(desk.get());
  auto* frame = new TMDIFrame(desk.get());
  frame->SetChild(IRef<IMDIChild>(w.get()));
  frame->SetBounds(0, 0, 700, 400);
  w->SetBrowseContext(ctx.get());
  w->Display();
  // The resource is built only after data has come from the simulator, and the view appears with
  // it.
  ASSERT_TRUE(WaitUntil([&] { return w->Grid->GetView() != nullptr; }));
  // The drag object takes its board from the focused row, so a board has to be focused first.
  dlg->FocusBoard(0);
  std::optional<TDragSecurity> drag = dlg->DragSecurity();
  ASSERT_TRUE(drag);
  EXPECT_EQ(*drag, (TDragSecurity{1, "KBMN", code}));
  std::unique_ptr<QMimeData> mime(MakeSecurityMime(*drag));
  ASSERT_TRUE(w->FrameDragDrop(w.get(), nullptr, mime.get()));
  // Both are checked: the context's parameter shows what was asked for, the resource's code what
  // the window really holds now.
  EXPECT_EQ(ctx->Params.Get("SECCODE").AsString(), code);
  EXPECT_EQ(w->Resource()->SecCode(), code);
  // Kept until TearDown, which clears the windows while the sources are still there.
  windows.push_back(std::move(w));
}

TEST_F(SimSecSearch, NoMatchAndAReopenedDialog) {
  RunSearch("qqqqzz", 2);
  EXPECT_TRUE(dlg->NoSecsFound());
  EXPECT_EQ(dlg->gbSecSearch->title().toStdString(), "Securities pattern search: found 0");
  dlg->vtSecs->viewport()->grab();
  EXPECT_FALSE(dlg->SecsSpinner()->Spinning());
  // Escape released over a list ends the dialog
  QTest::keyRelease(dlg->vtSecs, Qt::Key_Escape);
  FlushDeletes();
  ASSERT_TRUE(dlg.isNull());

  RunSearch("ko", 3);
  ASSERT_GT(dlg->SecCount(), 0);
  delete dlg.data();
  FlushDeletes();
  // a new search starts waiting again
  dlg = SecSearchDialog(&host->owner, true, host.get());
  // No answer is handed over for this number, so the dialog has to show the waiting state and
  // nothing left from the "ko" search.
  dlg->fExpectedSID = 4;
  dlg->show();
  QApplication::processEvents();
  EXPECT_EQ(dlg->gbSecSearch->title().toStdString(), "Securities pattern search: found 0");
  dlg->vtSecs->viewport()->grab();
  EXPECT_TRUE(dlg->SecsSpinner()->Spinning());
  EXPECT_EQ(dlg->SecCount(), 0);
}

} // namespace
