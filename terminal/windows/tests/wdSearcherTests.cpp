/*
 * Exercises the incremental search box of the browse frame, first on its own and then attached to
 * a grid of five securities. Typing into the grid or calling LaunchSearch opens the box; a search
 * then starts from the pause timer, from DoSearch or from the next and back clicks. Each search
 * goes through OnSearch, which answers in its bool whether a row was found. The grid tests read
 * the outcome from the focused cell and from the enabled state of the two buttons. Their fixture
 * has to fill the table before the frame displays it, and takes the frame down before the context
 * and the store.
 */
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "WindowsFixture.h"
#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/windows/wdBaseBrowseFrame.h"
#include "terminal/windows/wdSearcher.h"

namespace {

// Runs the event loop between checks, so timers can fire while it waits. It returns as soon as the
// condition holds, and the last call decides, so a condition that turns true right at the deadline
// still counts.
bool WaitFor(const std::function<bool()>& done, int ms = 3000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms)
    QTest::qWait(10);
  return done();
}

// The key code is 0 and only the event's text carries the character, so the receiver has to work
// from the text. sendEvent delivers at once, so the effect is there on return.
void Type(QWidget* w, const char* utf8) {
  QKeyEvent e(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8(utf8));
  QApplication::sendEvent(w, &e);
}

// Securities with a Cyrillic name and a volume shown with thousands separators (a blank, a no-break
// space, none).
struct SearchFixture : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  TSourcesScope scope;
  std::unique_ptr<TVekStore> store = std::make_unique<TVekStore>("SearchStore");
  TVekTable* secs = new TVekTable("SECS");
  IRef<TTestBrowseContext> ctx;
  std::unique_ptr<TfrBaseBrowse> frame;

  void SetUp() override {
    store->AddTable(secs);
    secs->Columns()->Add("SECID", dtAnsiString)->SetLength(8);
    secs->Columns()->Add("SHORTNAME", dtAnsiString)->SetLength(30);
    secs->Columns()->Add("VOLUME", dtInt64);
    secs->Insert({"SBER", "Сбербанк", int64_t(1234)});
    secs->Insert({"GAZP", "Газпром", int64_t(5678)});
    secs->Insert({"LKOH", "Лукойл", int64_t(1234)});
    secs->Insert({"SBERP", "Сбербанк-п", int64_t(99)});
    secs->Insert({"YNDX", "Яндекс", int64_t(12)});
    ctx = new TTestBrowseContext("Secs", secs);
    // The rows were inserted in another order. Sorted by SECID they stand as GAZP 0, LKOH 1, SBER
    // 2, SBERP 3, YNDX 4, and the row numbers passed to Focus in the tests rely on this.
    ctx->Order = "SECID";
    frame = std::make_unique<TfrBaseBrowse>(nullptr);
    frame->resize(500, 120);
    frame->SetBrowseContext(ctx.get());
    frame->Display();
    // the Russian separators: blanks (and no-break spaces) in place of the default commas
    frame->Grid->OnGetText = [](TCustomVekGrid*, TVekGridColumn* c, TVekRecord* r, std::string& text) {
      // Other columns keep their text. LKOH gets the no-break space and the other rows a plain
      // blank, so the value 1234 appears in two spellings; 99 and 12 have no comma to replace.
      if (c->Mapping() != "VOLUME") return;
      std::string sep = r->Format("SECID") == "LKOH" ? "\xC2\xA0" : " ";
      for (size_t at = text.find(','); at != std::string::npos; at = text.find(',', at))
        text.replace(at, 1, sep);
    };
  }
  void TearDown() override {
    frame.reset();
    ctx.reset();
    store.reset();
  }
  int Col(const char* name) { return frame->Grid->CellByColumn(frame->Grid->VekColumns().Find(name)); }
  std::string Focused() {
    return frame->Grid->GetCellText({frame->Grid->Current().X, frame->Grid->Current().Y});
  }
  // Reads SECID in the focused row whichever column has the focus, so a test can search VOLUME or
  // SHORTNAME and still name the row it reached.
  std::string FocusedSecId() { return frame->Grid->GetCellText({Col("SECID"), frame->Grid->Current().Y}); }
  void Focus(const char* column, int row) { frame->Grid->MoveFocusTo({Col(column), row}, false, smNavigate); }
};

} // namespace

TEST(SearchBox, DesignAndPrompt) {
  InitOffscreenApplication();
  TfmSearch s;
  EXPECT_EQ(s.size(), QSize(289, 58));
  EXPECT_EQ(s.Edit->width(), 273);
  EXPECT_TRUE(s.StartsWith->isChecked());
  EXPECT_FALSE(s.FindBack->isEnabled());
  EXPECT_FALSE(s.FindNext->isEnabled());
  EXPECT_EQ(s.Timer->interval(), 400);
  EXPECT_FALSE(s.Timer->isActive());
  EXPECT_TRUE(s.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(s.Caption(), "Search");
  s.SetPropmt("Code");
  EXPECT_EQ(s.Caption(), "Search \"Code\"");
  s.SetPropmt("");
  EXPECT_EQ(s.Caption(), "Search");
  s.SetSearchText("abc");
  // The caret stands behind the text with nothing selected, so the next typed letter extends the
  // search text instead of replacing it.
  EXPECT_EQ(s.Edit->cursorPosition(), 3);
  EXPECT_FALSE(s.Edit->hasSelectedText());
  EXPECT_FALSE(s.Timer->isActive()) << "hidden: no timer";
}

TEST(SearchBox, FoundEnablesBackAndNextAndTheArrowsClickThem) {
  InitOffscreenApplication();
  TfmSearch s;
  std::vector<std::string> calls;
  bool answer = false;
  // Records the direction flags as they stand during the call; `answer` decides whether the box
  // believes a row was found.
  s.OnSearch = [&](TfmSearch* b, bool& found) {
    calls.push_back(std::string(b->FromNext() ? "next" : "here") + (b->Backward() ? " back" : ""));
    found = answer;
  };
  s.Popup(100, 200);
  s.DoSearch();
  EXPECT_FALSE(s.FindNext->isEnabled());
  EXPECT_FALSE(s.FindBack->isEnabled());
  QTest::keyClick(s.Edit, Qt::Key_Down);
  EXPECT_EQ(calls.size(), 1u) << "a disabled Next is not clicked";
  answer = true;
  s.DoSearch();
  EXPECT_TRUE(s.FindNext->isEnabled());
  EXPECT_TRUE(s.FindBack->isEnabled());
  QTest::keyClick(s.Edit, Qt::Key_Down);
  QTest::keyClick(s.Edit, Qt::Key_Up);
  // The two DoSearch calls give "here", Down gives "next", and Up gives "next back": a backward
  // step sets both flags.
  EXPECT_EQ(calls, (std::vector<std::string>{"here", "here", "next", "next back"}));
  // The flags hold only while the click's own search runs. Left set, they would turn the next
  // DoSearch into a step away from the focused row.
  EXPECT_FALSE(s.FromNext());
  EXPECT_FALSE(s.Backward());
  answer = false;
  s.FindNextClick();
  EXPECT_FALSE(s.FindNext->isEnabled()) << "nothing found disables both again";
  EXPECT_FALSE(s.FindBack->isEnabled());
}

TEST(SearchBox, PlacedAboveThePointWithItsEdit) {
  InitOffscreenApplication();
  TfmSearch s;
  s.Popup(200, 300);
  QPoint edit = s.Edit->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(edit.x(), 200);
  // QRect::bottom() is the last row inside the frame, here 298, so row 299 stays free between the
  // box and the point at 300.
  EXPECT_EQ(s.frameGeometry().bottom() + 1, 299);
}

TEST_F(SearchFixture, ACyrillicLetterFindsItsRow400msAfterTheLastKey) {
  Focus("SHORTNAME", 0);
  Type(frame->Grid, "л");
  TfmSearch* s = frame->Searcher();
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->isVisible());
  EXPECT_EQ(s->Caption(), "Search \"SHORTNAME\"");
  EXPECT_EQ(s->GetSearchText(), "л");
  // Well short of the 400 ms interval, so the focus must still be on row 0.
  QTest::qWait(150);
  EXPECT_EQ(frame->Grid->Current().Y, 0) << "not before the pause";
  EXPECT_FALSE(s->SearchPerformed());
  EXPECT_TRUE(WaitFor([&] { return s->SearchPerformed(); }));
  EXPECT_EQ(Focused(), "Лукойл");
  EXPECT_EQ(frame->Grid->Current().X, Col("SHORTNAME"));
  EXPECT_TRUE(s->FindNext->isEnabled());
  // the found row is the first visible one
  int step = frame->Grid->DefaultRowHeight + (frame->Grid->Has(vgoRowLines) ? frame->Grid->LineWidth() : 0);
  // The found row's offset, limited by the end of the scroll range: a short list cannot scroll far
  // enough to bring every row to the top.
  EXPECT_EQ(frame->Grid->ScrollPos().Y,
            std::min(frame->Grid->Current().Y * step, std::max(0, frame->Grid->VScrollBar().Limit())));
}

TEST_F(SearchFixture, NumbersMatchWithoutTheirThousandsSeparators) {
  Focus("VOLUME", 4);
  frame->LaunchSearch("1234");
  TfmSearch* s = frame->Searcher();
  s->DoSearch();
  std::string first = FocusedSecId();
  // Either of the two rows with 1234 may come first; what counts is that the next search reaches
  // the other one.
  EXPECT_TRUE(first == "LKOH" || first == "SBER") << first;
  s->FindNextClick();
  std::string second = FocusedSecId();
  EXPECT_NE(second, first);
  EXPECT_TRUE(second == "LKOH" || second == "SBER") << second;
  // both spellings are in the list
  std::set<std::string> shown;
  for (int r = 0; r < frame->Grid->RowCount(); ++r)
    shown.insert(frame->Grid->GetCellText({Col("VOLUME"), r}));
  EXPECT_TRUE(shown.count("1 234"));
  // The literal is split because a hex escape takes in every hex digit after it, and "234" would
  // become part of it.
  EXPECT_TRUE(shown.count("1\xC2\xA0"
                          "234"));
  // typed blanks in a number are ignored too
  s->SetSearchText("56 78");
  // The typed blank stands elsewhere than in the shown "5 678", so the two match only when both
  // lose their blanks.
  s->DoSearch();
  EXPECT_EQ(FocusedSecId(), "GAZP");
}

TEST_F(SearchFixture, NextWrapsPastTheLastRowAndTriesTheFocusedRowLast) {
  // rows by SECID: GAZP LKOH SBER SBERP YNDX
  Focus("SECID", 3);
  // "SBER" is the start of both SBER in row 2 and SBERP in row 3, and the focus is on row 3.
  frame->LaunchSearch("SBER");
  TfmSearch* s = frame->Searcher();
  s->DoSearch();
  EXPECT_EQ(FocusedSecId(), "SBERP") << "the focused row matches first";
  s->FindNextClick();
  EXPECT_EQ(FocusedSecId(), "SBER") << "past the last row, on from the first";
  s->FindNextClick();
  EXPECT_EQ(FocusedSecId(), "SBERP");
  s->FindBackClick();
  EXPECT_EQ(FocusedSecId(), "SBER");
  s->SetSearchText("YN");
  // No DoSearch after the new text: the next click itself already searches for "YN".
  s->FindNextClick();
  EXPECT_EQ(FocusedSecId(), "YNDX");
  s->FindNextClick();
  EXPECT_EQ(FocusedSecId(), "YNDX") << "the only match is found again";
  EXPECT_TRUE(s->FindNext->isEnabled());
}

TEST_F(SearchFixture, EnterBeforeTheTimerSearchesOnceAndHides) {
  Focus("SECID", 0);
  Type(frame->Grid, "y");
  TfmSearch* s = frame->Searcher();
  int searches = 0;
  auto inner = s->OnSearch;
  // Wraps the frame's handler instead of replacing it, so the search still moves the focus while
  // it is counted.
  s->OnSearch = [&](TfmSearch* b, bool& f) {
    ++searches;
    inner(b, f);
  };
  QTest::keyClick(s->Edit, Qt::Key_Return);
  EXPECT_EQ(searches, 1);
  EXPECT_EQ(FocusedSecId(), "YNDX");
  EXPECT_FALSE(frame->Searcher()) << "hidden and released";
  // Longer than the 400 ms interval: a timer still running after Enter would have searched a
  // second time by now.
  QTest::qWait(500);
  EXPECT_EQ(searches, 1);
}

TEST_F(SearchFixture, UncheckingStartsWithSearchesBySubstringFromTheFocusedRow) {
  Focus("SHORTNAME", 1);
  frame->LaunchSearch("банк");
  TfmSearch* s = frame->Searcher();
  s->DoSearch();
  EXPECT_EQ(FocusedSecId(), "LKOH") << "no name starts with it";
  EXPECT_FALSE(s->FindNext->isEnabled());
  // The click alone starts a new search. From row 1 the first name containing the text is in row
  // 2.
  s->StartsWith->click();
  EXPECT_EQ(Focused(), "Сбербанк");
  EXPECT_TRUE(s->FindNext->isEnabled());
  s->SetSearchText("БАНК-");
  s->DoSearch();
  EXPECT_EQ(Focused(), "Сбербанк-п") << "case is ignored";
}

TEST_F(SearchFixture, NothingFoundLeavesTheFocusAndHideFocusIsRestored) {
  frame->Grid->SetOptions(frame->Grid->Options() | GridOption(vgoHideFocus));
  Focus("SECID", 2);
  frame->LaunchSearch("Z");
  TfmSearch* s = frame->Searcher();
  EXPECT_FALSE(frame->Grid->Has(vgoHideFocus)) << "off during the search";
  s->DoSearch();
  EXPECT_FALSE(s->FindNext->isEnabled());
  EXPECT_FALSE(s->FindBack->isEnabled());
  EXPECT_EQ(FocusedSecId(), "SBER");
  QTest::keyClick(s->Edit, Qt::Key_Escape);
  EXPECT_FALSE(frame->Searcher());
  EXPECT_TRUE(frame->Grid->Has(vgoHideFocus));
}
