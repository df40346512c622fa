// Table windows end to end against the exchange simulator (offscreen).
#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/controls/MDI.h"
#include "controls/forms/ModalAnswer.h"
#include "platform/vcl/OffscreenHarness.h"
#include "terminal/windows/ngBrowseTableFrame.h"
#include "SimSources.h"
#include "WindowsFixture.h"

namespace {

// Fixture in which a test has its own simulator process, its own sources and a bare desk widget as
// the parent of its windows. Open() prepares a window and leaves it in windows; the test then
// calls Display() itself, because the state straight after that call, or the exception out of it,
// is part of what is checked. Questions raised by a window land in dialogs instead of on the
// screen.
struct SimTableWindows : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  TSimProcess sim{100};
  std::unique_ptr<TSimSources> sources;
  std::vector<std::string> dialogs;
  TModalAnswerHook oldHook;
  std::unique_ptr<QWidget> desk = std::make_unique<QWidget>();
  std::vector<std::unique_ptr<TfrBrowseTable>> windows;
  std::vector<IRef<TTestBrowseContext>> contexts;

  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs, with sources still null.
    ASSERT_TRUE(sim.Started()) << "the simulator did not start";
    sources = std::make_unique<TSimSources>(sim.InfoPort, 200);
    // Answers a question at once with 1, so a test does not wait for a user, and keeps its text.
    // The content is taken when the main instruction is empty, so the text compared later is the
    // one that carries the message.
    oldHook = SetModalAnswerHook([this](TModalQuestion& q) {
      dialogs.push_back(q.MainInstruction.empty() ? q.Content : q.MainInstruction);
      return 1;
    });
    desk->resize(900, 600);
  }
  void TearDown() override {
    // Windows go first, while their contexts and the sources still exist; reset() on the sources
    // comes last for the same reason.
    windows.clear();
    contexts.clear();
    SetModalAnswerHook(oldHook);
    sources.reset();
  }
  // A framed window of the code (the desktop's part, done here by hand).
  TfrBrowseTable* Open(const std::string& Code, const std::string& Caption, const std::string& Board,
                       const std::string& Sec = {}) {
    IRef<TTestBrowseContext> ctx(new TTestBrowseContext(Code));
    ctx->Caption = Caption;
    // The market is fixed at 1, so a test picks its data by board and security alone.
    ctx->Params.Add("MARKETID", 1)->SetVisible(false);
    ctx->Params.Add("BOARDID", Board)->SetVisible(false);
    // Without a security the parameter is left out altogether rather than added empty, so a window
    // for a whole board has no SECCODE at all.
    if (!Sec.empty())
      ctx->Params.Add("SECCODE", Sec)->SetVisible(false);
    contexts.push_back(ctx);
    // The window has both a Qt parent and a unique_ptr. That works because a deleted QWidget
    // leaves its parent's child list, provided windows is cleared before desk is destroyed. The
    // frame has no such pointer and is left to its parent.
    auto w = std::make_unique<TfrBrowseTable>(desk.get());
    auto* frame = new TMDIFrame(desk.get());
    frame->SetChild(IRef<IMDIChild>(w.get()));
    // The maximise button is needed by the Ctrl+Z check, which later takes it away to see the key
    // lose its effect.
    frame->Header().SetButtons(HeaderButton(hbClose) | HeaderButton(hbMaximize));
    frame->SetBounds(0, 0, 700, 400);
    // The context is set after the window sits in its frame, and nothing is displayed yet.
    w->SetBrowseContext(ctx.get());
    windows.push_back(std::move(w));
    return windows.back().get();
  }
  // Looks the column up by name and gives "?" when the grid lacks it, so a missing column shows up
  // as a failed comparison and not as a null access.
  std::string Cell(TfrBrowseTable* w, const std::string& Column, int Row) {
    TVekGridColumn* c = w->Grid->VekColumns().Find(Column);
    return c ? w->Grid->GetCellText({c->Index(), Row}) : std::string("?");
  }
};

// Takes one window through loading, a price change, sorting, the decimals switch and maximising.
// The steps share the grid and the row count read after loading, so their order matters.
TEST_F(SimTableWindows, SecuritiesFillSortAndFollowPrices) {
  TfrBrowseTable* w = Open("Secs", "Securities", "KBMN");
  w->Display();
  // Has to be read before WaitUntil runs, as the waiting text is replaced once rows arrive.
  EXPECT_EQ(w->Caption(), "Please wait while loading data...");
  // The view itself may still be null here, hence the check before Count().
  ASSERT_TRUE(WaitUntil([&] { return w->Grid->GetView() && w->Grid->GetView()->Count() > 0; }));
  int rows = w->Grid->GetView()->Count();
  // The caption is built from the row count, a title for the board and the context's Caption, so
  // 20 rows would begin it with "20 - ".
  EXPECT_EQ(w->Caption(), std::to_string(rows) + " - Акции: основной режим - Securities");
  EXPECT_EQ(w->Frame()->Caption(), w->Caption());

  // prices move within a refresh or two
  TVekGridColumn* last = w->Grid->VekColumns().Find("LAST");
  ASSERT_TRUE(last);
  // One string per row, the LAST text followed by the code: a price of 10.5 for NORE is kept as
  // "10.5NORE". The poll below compares it with the same row index.
  std::vector<std::string> before;
  for (int r = 0; r < rows; ++r)
    before.push_back(w->Grid->GetCellText({last->Index(), r}) + Cell(w, "SECID", r));
  EXPECT_TRUE(WaitUntil(
      [&] {
        for (int r = 0; r < rows; ++r)
          if (w->Grid->GetCellText({last->Index(), r}) + Cell(w, "SECID", r) != before[size_t(r)])
            return true;
        return false;
      },
      3000))
      << "no price changed within the refresh interval";

  // a header click sorts
  TVekGridColumn* sec = w->Grid->VekColumns().Find("SECID");
  // Row -1 addresses the header; the same convention is used for the header menu below.
  w->Grid->DoClickCell({sec->Index(), -1});
  std::vector<std::string> codes;
  for (int r = 0; r < rows; ++r)
    codes.push_back(Cell(w, "SECID", r));
  // Either direction passes, since the test does not fix which way the first click sorts.
  EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()) || std::is_sorted(codes.rbegin(), codes.rend()));
  // The sort must also be written back to the context, which is where the order is kept outside
  // the grid.
  EXPECT_NE(contexts.back()->Order.find("SECID"), std::string::npos);

  // hidden decimals show the integer parts
  TVekGridColumn* prev = w->Grid->VekColumns().Find("PREVPRICE");
  // The popup comes before the trigger because it is what tells the window which column the menu
  // is for, here PREVPRICE.
  w->HeaderMenuPopup({prev->Index(), -1});
  ASSERT_TRUE(w->HideDecimals->isVisible());
  w->HideDecimals->trigger();
  for (int r = 0; r < rows; ++r)
    EXPECT_EQ(w->Grid->GetCellText({prev->Index(), r}).find('.'), std::string::npos);
  w->Grid->resize(700, 360);
  w->Grid->grab().save(QUELLBAR_BINARY_DIR "/test-artifacts/SecuritiesWindow.png");

  // Ctrl+Z toggles the frame when it has the maximise button
  QKeyEvent z(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
  // sendEvent delivers synchronously and does not take the event over, so one event on the stack
  // serves three times and the status can be read on the next line.
  QApplication::sendEvent(w->Grid, &z);
  EXPECT_EQ(w->Frame()->Status(), wsMaximized);
  QApplication::sendEvent(w->Grid, &z);
  EXPECT_EQ(w->Frame()->Status(), wsNormal);
  w->Frame()->Header().SetButtons(HeaderButton(hbClose));
  QApplication::sendEvent(w->Grid, &z);
  EXPECT_EQ(w->Frame()->Status(), wsNormal);
}

// Covers a window narrowed to one security, then a drop that switches it and a drop that must
// change nothing.
TEST_F(SimTableWindows, TradesOfOneSecurityAndDrops) {
  TfrBrowseTable* w = Open("SecTrades", "Trades", "KBMN", "NORE");
  w->Display();
  ASSERT_TRUE(WaitUntil([&] { return w->Grid->GetView() && w->Grid->GetView()->Count() > 0; }));
  // False both for a hidden column and for a missing one; only a true result proves that the
  // column exists.
  auto shown = [&](const char* n) {
    TVekGridColumn* c = w->Grid->VekColumns().Find(n);
    return c && c->Has(vcoVisible);
  };
  EXPECT_FALSE(shown("BOARDID"));
  EXPECT_FALSE(shown("SECID"));
  EXPECT_TRUE(shown("PRICE"));
  // The record still carries SECID although the grid does not show that column.
  EXPECT_EQ(w->Grid->GetView()->Records().Items(0)->ValueN("SECID").AsString(), "NORE");

  // a security dropped from elsewhere switches the window
  std::unique_ptr<QMimeData> other(MakeSecurityMime({1, "KBMN", "IRGR"}));
  ASSERT_TRUE(w->FrameDragOver(w, nullptr, other.get()));
  // The new rows are read straight after this call, with no WaitUntil between, so the drop has to
  // return with the switched view already filled.
  ASSERT_TRUE(w->FrameDragDrop(w, nullptr, other.get()));
  ASSERT_TRUE(w->Grid->GetView());
  ASSERT_GT(w->Grid->GetView()->Count(), 0);
  EXPECT_EQ(w->Grid->GetView()->Records().Items(0)->ValueN("SECID").AsString(), "IRGR");
  // Kept to compare identity: after the failed drop the window must hold this very resource, not
  // an equal new one.
  ITableResource* now = w->Resource();

  // a drop whose switch fails leaves it as it was
  std::unique_ptr<QMimeData> nowhere(MakeSecurityMime({1, "ZZZZ", "NORE"}));
  // The dropped code NORE differs from the current IRGR as well as the board, so a switch that
  // stored just one of the two parameters before failing would be caught below.
  EXPECT_FALSE(w->FrameDragDrop(w, nullptr, nowhere.get()));
  EXPECT_EQ(w->Resource(), now);
  EXPECT_EQ(contexts.back()->Params.Get("BOARDID").AsString(), "KBMN");
  EXPECT_EQ(contexts.back()->Params.Get("SECCODE").AsString(), "IRGR");
  EXPECT_EQ(w->Grid->GetView()->Records().Items(0)->ValueN("SECID").AsString(), "IRGR");
}

// Contrasts two failures: an unknown code gives a message and Display() returns, while an untraded
// board gives a message and Display() throws.
TEST_F(SimTableWindows, UnknownCodeAndUntradedBoardGiveTheirMessages) {
  TfrBrowseTable* u = Open("Bogus", "Nothing", "KBMN");
  u->Display();
  EXPECT_EQ(dialogs, std::vector<std::string>{"Acquired frame is of unknown type."});
  EXPECT_FALSE(u->Resource());
  EXPECT_NE(u->Caption(), "Please wait while loading data...");

  // The hook appends to one list for the whole test, so the first message has to go before the
  // second is compared.
  dialogs.clear();
  TfrBrowseTable* s = Open("Secs", "Securities", "ZZZZ");
  bool aborted = false;
  try {
    s->Display();
  } catch (const EDisplayAborted&) {
    aborted = true; // the desktop's open path drops the window
    // Destroys the window, so s is dangling from here on. The window of the unknown code stays,
    // which is the one counted at the end.
    windows.pop_back();
  }
  EXPECT_TRUE(aborted);
  EXPECT_EQ(dialogs,
            std::vector<std::string>{"Some securities tables could not be presented since they are not traded now"});
  EXPECT_EQ(windows.size(), 1u);
}

} // namespace
