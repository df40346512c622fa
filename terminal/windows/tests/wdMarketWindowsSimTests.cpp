// The market windows against the simulator: order books on a share board and on a futures board, the
// history by date and by period, the news feed.
#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QuotesBook.h"
#include "SimMarketSources.h"
#include "SimStreamedBook.h"
#include "WindowsFixture.h"
#include "controls/forms/ModalAnswer.h"
#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Views.h"
#include "terminal/windows/ngBrowseNewsFrame.h"
#include "terminal/windows/wdBrowseQuotesFrame.h"
#include "terminal/windows/wdHistBrowseFrame.h"
#include "terminal/windows/wdHistPeriodBrowseFrame.h"

namespace {

// Gives each test its own simulator process and market sources connected to it. Windows get their
// data through those sources, while the tests read the expected values straight from the simulator
// over HTTP and compare the two.
struct MarketWindowsSim : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  // the market moves only through the control channel
  TSimProcess sim{0};
  // Created in SetUp, because the port it needs is known once the simulator has started.
  std::unique_ptr<TSimMarketSources> sources;
  TModalAnswerHook oldHook;
  void SetUp() override {
    ASSERT_TRUE(sim.Started());
    ASSERT_GT(sim.ControlPort, 0);
    sources = std::make_unique<TSimMarketSources>(sim.InfoPort);
    // Answers every modal question with 1, so that no dialog stops a test to wait for a user.
    oldHook = SetModalAnswerHook([](TModalQuestion&) { return 1; });
  }
  void TearDown() override {
    SetModalAnswerHook(oldHook);
    // Released here, while the simulator process is still running; sim is a member and is
    // destroyed after TearDown.
    sources.reset();
  }
  // Builds a context from plain criteria. An empty sec leaves SECCODE out altogether instead of
  // adding an empty criterion, which is how the board-wide history and the news are opened.
  IRef<TTestBrowseContext> Context(const std::string& code, int market, const std::string& board,
                                   const std::string& sec) {
    IRef<TTestBrowseContext> c(new TTestBrowseContext(code));
    c->Caption = code;
    c->Params.Add("MARKETID", std::to_string(market));
    c->Params.Add("BOARDID", board);
    if (!sec.empty())
      c->Params.Add("SECCODE", sec);
    return c;
  }
};

// The order-book action's context for a security, and its window shown.
IRef<TTestBrowseContext> BookContext(int Market, const std::string& Board, const std::string& Sec) {
  IRef<TTestBrowseContext> c(new TTestBrowseContext("Quotes"));
  c->Caption = "Quotes";
  c->Params.Add("MARKETID", std::to_string(Market));
  c->Params.Add("BOARDID", Board);
  c->Params.Add("SECCODE", Sec);
  // boNoRowCount matters to the caption check in the order-book test, which expects no leading
  // digit.
  c->Options = TVekBrowseOptions{boNoSorting, boNoRowCount, boRowHilight, boNoFilters};
  for (const char* h : {"BOARDID", "SECID", "SEQNUM", "SYSTIME", "DECIMALS"})
    c->Hidden.Add(h);
  return c;
}

// The context has to be set before Display, which opens the window's data from it.
void ShowBook(TfrBrowseQuotes& w, TTestBrowseContext* Context) {
  w.resize(400, 400);
  w.SetBrowseContext(Context);
  w.Display();
  w.show();
}

TEST_F(MarketWindowsSim, OrderBooksFollowTheSimulatorsBookStepByStep) {
  ISuperObject futs = SO(SimGet(sim.InfoPort, "/avk/engines/futures/markets/main/boards/FUTK/securities.json"));
  ASSERT_TRUE(futs && futs->A("securities.data"));
  // Takes the first column of the first row, so the test does not depend on which futures
  // contracts the simulator lists.
  std::string future = futs->A("securities.data")->GetO(0)->AsArray()->GetS(0);
  // A null boardTitle means that the caption is not checked for a board name.
  struct {
    int market;
    const char *board, *boardTitle;
    std::string sec;
  } cases[] = {{sources->MarketIdOf("stock", "shares"), "KBMN", nullptr, "NORE"},
               {sources->MarketIdOf("futures", "main"), "FUTK", "FUTK", future}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.board);
    ASSERT_GE(c.market, 0);
    IRef<TTestBrowseContext> ctx = BookContext(c.market, c.board, c.sec);
    TfrBrowseQuotes w(nullptr);
    ShowBook(w, ctx.get());
    // The book arrives asynchronously: the window's table, the grid's view and a first row have to
    // be there before anything is compared.
    ASSERT_TRUE(WaitUntil([&] { return w.Quotes() && w.Grid->GetView() && w.Grid->GetView()->Count() > 0; }));
    // The window's book was the last resource opened, so it is at the back of the list; its path
    // lets the test ask the simulator for the same book.
    TSimMarketResource* res = sources->fResources.back().get();
    std::string path = sources->BookPath(res);
    // The expected side is a multiset of rows, so this compares content and multiplicity but not
    // row order.
    EXPECT_EQ(WindowBook(w), AnswerBook(SimGet(sim.InfoPort, path)));
    std::string caption = w.FormatCaption(true);
    EXPECT_NE(caption.find(c.sec), std::string::npos) << caption;
    if (c.boardTitle) {
      EXPECT_NE(caption.find(c.boardTitle), std::string::npos) << caption;
    }
    EXPECT_FALSE(caption.empty() || isdigit(uint8_t(caption[0]))) << "no row count: " << caption;
    // the best rows stand in view
    TRect best = w.Grid->GetActualCellBounds(TPoint{0, w.BestIndex});
    // Together the two checks require the best row to lie wholly inside the grid, which is 400 by
    // 400 at most and may need scrolling to get there.
    EXPECT_GT(best.Top, 0);
    EXPECT_LT(best.Bottom, w.Grid->height());
    for (int step = 0; step < 3; ++step) {
      // The simulated market stands still between steps, so the answer fetched after a step stays
      // valid while the window catches up.
      SimPost(sim.ControlPort, "/step", "{\"count\":1}");
      std::multiset<std::string> expected = AnswerBook(SimGet(sim.InfoPort, path));
      EXPECT_TRUE(WaitUntil([&] { return WindowBook(w) == expected; }, 5000)) << "step " << step;
    }
  }
}

// The book the sources' streaming adapter keeps from the simulator's snapshots, in the order-book window.
TEST(MarketWindowsStreamed, AShareBookFollowsTheStreamStepByStep) {
  // This test has no fixture, so it prepares the application and the modal hook itself.
  InitOffscreenApplication();
  TModalAnswerHook old = SetModalAnswerHook([](TModalQuestion&) { return 1; });
  {
    // Declaration order matters in this block: the window is destroyed first, then the scope that
    // names its source, and the stream that supplies the table last.
    TSimStreamedBook stream;
    ASSERT_TRUE(stream.Online());
    TVekTable* book = stream.Open("KBMN", "NORE");
    ASSERT_TRUE(book);
    // While this scope lives, windows that ask for trkQuotes get the streamed table instead of one
    // from the simulator sources.
    TTableSourcesScope scope(trkQuotes, book);
    IRef<TTestBrowseContext> ctx = BookContext(1, "KBMN", "NORE");
    TfrBrowseQuotes w(nullptr);
    ShowBook(w, ctx.get());
    ASSERT_TRUE(TSimStreamedBook::Wait([&] { return w.Grid->GetView() && w.Grid->GetView()->Count() > 0; }));
    const std::string path = "/avk/engines/stock/markets/shares/boards/KBMN/securities/NORE/orderbook.json";
    std::multiset<std::string> first = AnswerBook(SimGet(stream.InfoPort(), path)), expected = first;
    EXPECT_EQ(WindowBook(w), first);
    for (int step = 0; step < 3; ++step) {
      SimPost(stream.ControlPort(), "/step", "{\"count\":1}");
      expected = AnswerBook(SimGet(stream.InfoPort(), path));
      EXPECT_TRUE(TSimStreamedBook::Wait([&] { return WindowBook(w) == expected; }, 5000)) << "step " << step;
    }
    // Without this the steps could pass on a book that never changed; the last expected book must
    // differ from the first.
    EXPECT_NE(expected, first) << "the market moved the book";
  }
  SetModalAnswerHook(old);
}

TEST_F(MarketWindowsSim, HistoryByDateLoadsTheLatestDateOnceForEveryBoard) {
  int shares = sources->MarketIdOf("stock", "shares");
  IRef<TTestBrowseContext> ctx = Context("HistByDate", shares, "KBMN", "");
  ctx->Caption = "History";
  // A null date leaves the choice to the window, which is expected to pick the latest one
  // available.
  ctx->Params.Add("TRADEDATE", Variant::MakeNull());
  ISuperObject dates = SO(SimGet(sim.InfoPort, "/avk/history/engines/stock/markets/shares/boards/KBMN/dates.json"));
  // Row 0 of the dates answer holds the range, with the earliest date in column 0 and the latest
  // in column 1.
  std::string latest = dates->A("dates.data")->GetO(0)->AsArray()->GetS(1);
  // Cleared before the window opens, so the log read below holds what the window asked for and not
  // the test's own query for the dates.
  SimPost(sim.ControlPort, "/info/log/clear", "{}");
  TfrHistBrowse w(nullptr);
  w.resize(600, 300);
  w.SetBrowseContext(ctx.get());
  w.Display();
  ASSERT_TRUE(WaitUntil([&] { return w.Grid->GetView() && w.Grid->GetView()->Count() > 0; }));
  EXPECT_EQ(SimDay(DateOfEdit(w.dFrom)), latest);
  std::vector<std::string> asked = SimRequests(sim.ControlPort);
  int forDate = 0;
  for (const std::string& t : asked)
    forDate += t.find("date=" + latest) != std::string::npos;
  EXPECT_GE(forDate, 1) << "that date asked of the service";
  // rows of every board of the group
  std::set<std::string> boards;
  TVekView* v = w.Grid->GetView();
  for (int i = 0; i < v->Count(); ++i)
    boards.insert(v->Records()[i]->ValueN("BOARDID").AsString());
  // The context names KBMN alone, yet rows of other boards must come too.
  EXPECT_GT(boards.size(), 1u);
  std::string caption = w.FormatCaption(true);
  // Turns year-month-day into day.month.year: "2024-03-15" gives "15" + "." + "03" + "." + "2024".
  std::string day = latest.substr(8, 2) + "." + latest.substr(5, 2) + "." + latest.substr(0, 4);
  // Position 0 means the caption begins with the row count and the date, as in "250 - 15.03.2024 -
  // ".
  EXPECT_EQ(caption.find(std::to_string(v->Count()) + " - " + day + " - "), 0u) << caption;
  EXPECT_NE(caption.find(" - History"), std::string::npos) << caption;
  // the same date again sends nothing
  size_t before = SimRequests(sim.ControlPort).size();
  // Calls the change handler directly with the date unchanged; processing events gives a queued
  // request the chance to go out before the log is counted again.
  w.dFromChange(true);
  QApplication::processEvents();
  EXPECT_EQ(SimRequests(sim.ControlPort).size(), before);
  IRef<IXmlNode> layout(CreateXmlElement("Window").get());
  w.SaveLayout(layout, lmComplete);
  EXPECT_EQ(layout->GetAttr("Closed"), "true");
  w.grab().save(QUELLBAR_BINARY_DIR "/test-artifacts/HistoryByDate.png");
}

TEST_F(MarketWindowsSim, ForbiddenHistoryDisablesThePickers) {
  // Set up before the window opens, because its first request for dates must be the one refused;
  // the count of 1 limits the failure to a single request.
  SimPost(sim.ControlPort, "/info/fail", "{\"kind\":\"dates\",\"status\":403,\"count\":1}");
  IRef<TTestBrowseContext> ctx = Context("HistByPeriod", sources->MarketIdOf("stock", "shares"), "KBMN", "NORE");
  ctx->Params.Add("TRADEDATE", Variant::MakeNull())->SetRelation(prBW);
  TfrPeriodHistBrowse w(nullptr);
  w.SetBrowseContext(ctx.get());
  w.Display();
  // The refusal arrives asynchronously, but both pickers are disabled together, so the second
  // needs no wait of its own.
  ASSERT_TRUE(WaitUntil([&] { return !w.dFrom->isEnabled(); }));
  EXPECT_FALSE(w.dTill->isEnabled());
}

TEST_F(MarketWindowsSim, HistoryByPeriodStartsAtTheEarliestDateAndAsksTheWholeHistoryOnce) {
  IRef<TTestBrowseContext> ctx = Context("HistByPeriod", sources->MarketIdOf("stock", "shares"), "KBMN", "NORE");
  // Whatever start the criterion carries, the from picker must end up on the first date the
  // service reports.
  TVekParam* p = ctx->Params.Add("TRADEDATE", Variant::FromDate(EncodeDate(2000, 1, 3)));
  p->SetRelation(prBW);
  SimPost(sim.ControlPort, "/info/log/clear", "{}");
  TfrPeriodHistBrowse w(nullptr);
  w.resize(600, 300);
  w.SetBrowseContext(ctx.get());
  w.Display();
  ASSERT_TRUE(WaitUntil([&] { return w.Grid->GetView() && w.Grid->GetView()->Count() > 100; }));
  ISuperObject dates =
      SO(SimGet(sim.InfoPort, "/avk/history/engines/stock/markets/shares/boards/KBMN/securities/NORE/dates.json"));
  EXPECT_EQ(SimDay(DateOfEdit(w.dFrom)), dates->A("dates.data")->GetO(0)->AsArray()->GetS(0));
  EXPECT_EQ(SimDay(DateOfEdit(w.dTill)), dates->A("dates.data")->GetO(0)->AsArray()->GetS(1));
  // Repeats the update once the data is loaded; it must not fetch the history again.
  w.UpdateEdits(true);
  QApplication::processEvents();
  int whole = 0;
  // Counts first pages only: later pages carry another start value, so paging through one history
  // is not mistaken for asking twice.
  for (const std::string& t : SimRequests(sim.ControlPort))
    whole += t.find("/securities/NORE.json") != std::string::npos && t.find("start=0") != std::string::npos;
  EXPECT_EQ(whole, 1);
  std::set<std::string> secs;
  TVekView* v = w.Grid->GetView();
  for (int i = 0; i < v->Count(); ++i)
    secs.insert(v->Records()[i]->ValueN("SECID").AsString());
  EXPECT_EQ(secs, std::set<std::string>{"NORE"});
}

TEST_F(MarketWindowsSim, NewsFeedSearchAndArticle) {
  IRef<TTestBrowseContext> ctx = Context("News", 0, "", "");
  ctx->Caption = "News";
  TfrBrowseNews w(nullptr);
  w.resize(700, 500);
  w.SetBrowseContext(ctx.get());
  w.Display();
  ASSERT_TRUE(WaitUntil([&] { return w.Grid->GetView() && w.Grid->GetView()->Count() > 0; }));
  TVekView* v = w.Grid->GetView();
  int all = v->Count();
  EXPECT_TRUE(w.AnyUnread());
  // an item whose text has tags: the pane shows its plain text
  int tagged = -1;
  // Stops at the first item with a tag, since the condition on tagged ends the loop.
  for (int i = 0; i < v->Count() && tagged < 0; ++i)
    if (v->Records()[i]->ValueN("TEXT").AsString().find('<') != std::string::npos)
      tagged = i;
  ASSERT_GE(tagged, 0);
  std::string title = v->Records()[tagged]->ValueN("TITLE").AsString();
  // Focusing the row fills the text pane and marks the item as read, which the missing rfHighlight
  // flag shows below.
  w.GridFocusCell(TPoint{0, tagged});
  std::string pane = w.Browser->toPlainText().toStdString();
  EXPECT_EQ(pane.find('<'), std::string::npos) << pane;
  EXPECT_EQ(pane.find(title), 0u) << pane;
  EXPECT_FALSE(v->Records()[tagged]->RowFlags().Contains(rfHighlight));
  w.grab().save(QUELLBAR_BINARY_DIR "/test-artifacts/NewsWindow.png");
  // the first word of that title finds it, a word in neither title nor text finds nothing
  std::string word = TfrBrowseNews::SearchWords(title).front();
  // The filter acts as soon as the text changes and on the same view, so v can be counted straight
  // away without waiting.
  w.eSearch->setText(QString::fromStdString(word));
  EXPECT_GE(v->Count(), 1);
  EXPECT_LE(v->Count(), all);
  w.eSearch->setText("zz-no-such-word-zz");
  EXPECT_EQ(v->Count(), 0);
  w.eSearch->clear();
  EXPECT_EQ(v->Count(), all);
  // Create hands back the open window instead of a second one. Here that is the local w, so the
  // returned pointer must not be deleted.
  EXPECT_EQ(TfrBrowseNews::Class().Create(nullptr), &w) << "one news window";
}

} // namespace
