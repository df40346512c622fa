/*
 * Runs the news window offscreen over an in-memory table of three items. The source hook hands the
 * window a resource that is already built, so Display binds the grid to a view of the table at
 * once. Focusing a cell then fills the text pane, sets the link and takes the highlight flag off
 * that row. The search box filters the same view, so a row number in a test counts only the rows
 * that pass the current search. The cases without the fixture check the word search and the HTML
 * conversion on plain strings.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/OffscreenHarness.h"
#include "platform/xml/zrXML.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "terminal/shell/ngOpenSite.h"
#include "terminal/windows/ngBrowseNewsFrame.h"
#include "terminal/windows/wdHtmlText.h"
#include "WindowsFixture.h"

namespace {

struct BrowseNewsFixture : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  TSourcesScope scope;
  std::unique_ptr<TVekStore> store = std::make_unique<TVekStore>("NewsWindowStore");
  TVekTable* news = new TVekTable("R_NEWS");
  IRef<TTestResource> res{new TTestResource};
  IRef<TTestBrowseContext> ctx;
  std::unique_ptr<TfrBrowseNews> window;

  void SetUp() override {
    store->AddTable(news);
    news->Columns()->Add("GUID", dtAnsiString)->SetLength(16);
    news->Columns()->Add("TITLE", dtAnsiString)->SetLength(200);
    news->Columns()->Add("TEXT", dtMemoString)->SetLength(4000);
    news->Columns()->Add("URL", dtAnsiString)->SetLength(200);
    news->Columns()->Add("URLCAPTION", dtAnsiString)->SetLength(64);
    news->Insert({"g1", "Dividends of Alpha", "<p>Alpha pays <b>dividends</b> &amp; more</p>", "https://news.example/1",
                  "Open news at official site"});
    news->Insert({"g2", "Trading halt", "Beta stops trading on Monday", "http://news.example/2", "Open"});
    // The awkward item: braces, a backslash, Cyrillic, a script element, entities and a script
    // address. The pane and link tests reach it as row 2, so its place in the insert order
    // matters.
    news->Insert({"g3", "Beta {x} \\ Бета", "<script>alert(1)</script>Текст &lt;a&gt; &#1041;", "javascript:alert(1)",
                  "Open"});
    // All items start as unread. The flags are taken into a local value, so the change counts only
    // once SetRowFlags writes it back.
    for (int i = 0; i < news->Records()->Count(); ++i) {
      TVekRecord* r = news->Records()->Items(i);
      TVekRecordFlags f = r->RowFlags();
      f.Include(rfHighlight);
      r->SetRowFlags(f);
    }
    res->ResKind = trkNews;
    res->ResTable = news;
    // Must be set before Display, or the grid gets no view and Rows() gives -1.
    res->IsBuilt = true;
    // Whatever name is asked for, the answer is the one resource of the fixture.
    scope.Sources.OnAcquire = [this](const std::string&) { return IRef<ITableResource>(res.get()); };
  }
  // The window goes first because its grid works on a view of the store's table; the store goes
  // last.
  void TearDown() override {
    window.reset();
    ctx.reset();
    store.reset();
  }
  TfrBrowseNews& Open() {
    ctx = new TTestBrowseContext("News");
    ctx->Caption = "News";
    window = std::make_unique<TfrBrowseNews>(nullptr);
    window->resize(600, 400);
    window->SetBrowseContext(ctx.get());
    window->Display();
    return *window;
  }
  // -1 means that no view is bound yet, which a test must be able to tell from a view with 0 rows.
  int Rows() { return window->Grid->GetView() ? window->Grid->GetView()->Count() : -1; }
  std::string Pane() { return window->Browser->toPlainText().toStdString(); }
};

TEST(BrowseNewsSearch, WordsAreTestedAgainstTitleOrTextWhole) {
  // Tab, a run of spaces and the UTF-8 no-break space (C2 A0) all separate words and leave no
  // empty ones. The literal is split before "d" because the hex escape would otherwise take that
  // letter as a further digit.
  EXPECT_EQ(TfrBrowseNews::SearchWords("a\tb  c\xC2\xA0" "d "), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_TRUE(TfrBrowseNews::SearchWords(" \t ").empty());
  // Words match as parts of the text, so "Div" is found in "Dividends"; all of them must be there,
  // and an empty list matches even an empty text.
  struct {
    const char* text;
    std::vector<std::string> words;
    bool match;
  } cases[] = {
      {"Dividends of Alpha", {"Alpha", "Div"}, true},
      {"Dividends of Alpha", {"alpha"}, false}, // with case
      {"Dividends of Alpha", {"Alpha", "Beta"}, false},
      {"Бета платит", {"Бета"}, true},
      {"", {}, true},
  };
  for (auto& c : cases)
    EXPECT_EQ(TfrBrowseNews::HasAllWords(c.text, c.words), c.match) << c.text;
}

TEST_F(BrowseNewsFixture, SearchKeepsRowsWithAllWordsInTitleOrInText) {
  Open();
  ASSERT_EQ(Rows(), 3);
  // All words must stand in the same field. "Trading Monday" finds nothing, as g2 has one word in
  // its title and the other in its text, while "Beta" finds 2: g2 by its text and g3 by its title.
  struct {
    const char* search;
    int rows;
  } cases[] = {
      {"Alpha", 1},            // title and text
      {"Monday Beta", 1},      // both in the text
      {"Trading Monday", 0},   // one in the title, the other only in the text
      {"beta", 0},             // with case
      {"Beta", 2},
      {"\tBeta\xC2\xA0{x}", 1},
      {"  ", 3},
  };
  for (auto& c : cases) {
    // Setting the text is enough to filter again. Each search replaces the one before, so the
    // blank one at the end has to bring back all 3 rows.
    window->eSearch->setText(QString::fromUtf8(c.search));
    EXPECT_EQ(Rows(), c.rows) << c.search;
  }
}

// Open() is not used here because it displays the window straight away; the search has to be in
// the box while there is still no view to filter.
TEST_F(BrowseNewsFixture, ASearchTypedBeforeTheItemsCameAppliesToThem) {
  ctx = new TTestBrowseContext("News");
  window = std::make_unique<TfrBrowseNews>(nullptr);
  window->SetBrowseContext(ctx.get());
  window->eSearch->setText("Beta");
  window->Display();
  EXPECT_EQ(Rows(), 2);
}

TEST_F(BrowseNewsFixture, TheFocusedRowsNewItemFillsThePaneAfterASearch) {
  Open();
  window->show();
  // Goes through the grid's own focus instead of calling GridFocusCell, to show that the grid's
  // event reaches the pane.
  window->SetFocused(TPoint{0, 0});
  QApplication::processEvents();
  ASSERT_EQ(window->Grid->Current().Y, 0);
  EXPECT_EQ(Pane().substr(0, 9), "Dividends");
  // the first row is another item now
  window->eSearch->setText("Beta");
  // "Beta" removes g1, so g2 moves up to row 0. A pane that compared row numbers alone would keep
  // showing the dividends item.
  EXPECT_EQ(Pane().substr(0, 12), "Trading halt");
  window->eSearch->setText("nothing-like-this");
  EXPECT_EQ(Pane(), "");
}

TEST(BrowseNewsArticle, PlainTextOfTheItemsHtml) {
  // Paragraph ends and br become one line feed each, with none left at the end; named and numeric
  // entities are decoded, and the contents of script and style are dropped.
  struct {
    const char* html;
    const char* text;
  } cases[] = {
      {"<p>Alpha <b>pays</b></p><p>more</p>", "Alpha pays\nmore"},
      {"a &lt;b&gt; &#1041; &quot;q&quot;", "a <b> Б \"q\""},
      {"<script>alert(1)</script><style>p{}</style>text", "text"},
      {"line<br>next", "line\nnext"},
      {"", ""},
  };
  for (auto& c : cases)
    EXPECT_EQ(HtmlBodyText(c.html), c.text) << c.html;
}

TEST_F(BrowseNewsFixture, FocusFillsThePaneAndMarksTheItemRead) {
  Open();
  TVekView* v = window->Grid->GetView();
  window->GridFocusCell(TPoint{0, 0});
  TVekRecord* first = v->Records()[0];
  EXPECT_FALSE(first->RowFlags().Contains(rfHighlight));
  EXPECT_TRUE(v->Records()[1]->RowFlags().Contains(rfHighlight));
  EXPECT_EQ(Pane(), "Dividends of Alpha\n\nAlpha pays dividends & more");
  // the title in bold, the text not
  QTextCursor title(window->Browser->document()->firstBlock());
  // charFormat reports the character before the cursor, so the cursor steps one past the block
  // start to read the block's first character.
  title.movePosition(QTextCursor::NextCharacter);
  EXPECT_EQ(title.charFormat().fontWeight(), QFont::Bold);
  QTextCursor text(window->Browser->document()->lastBlock());
  text.movePosition(QTextCursor::NextCharacter);
  EXPECT_NE(text.charFormat().fontWeight(), QFont::Bold);
  EXPECT_EQ(window->URLToOpen(), "https://news.example/1");
  EXPECT_TRUE(window->Link->text().contains("Open news at official site"));

  // braces, backslashes and Cyrillic are text, not RTF; the script is dropped
  window->GridFocusCell(TPoint{0, 2});
  EXPECT_EQ(Pane(), "Beta {x} \\ Бета\n\nТекст <a> Б");
  // the same row again with the same search changes nothing; a new search refills
  window->Browser->clear();
  // Emptying the pane by hand is the probe: if the repeated focus filled it again, the text would
  // be back.
  window->GridFocusCell(TPoint{0, 2});
  EXPECT_EQ(Pane(), "");
  window->eSearch->setText("Beta");
  window->GridFocusCell(TPoint{0, 2});
  EXPECT_FALSE(Pane().empty());
  // no rows: the pane is emptied
  window->eSearch->setText("nothing-like-this");
  window->GridRowNoChange();
  EXPECT_EQ(Pane(), "");
  // Y of -1 stands for no row shown; together with the emptied address nothing of the former item
  // remains.
  EXPECT_EQ(window->OldCell().Y, -1);
  EXPECT_EQ(window->URLToOpen(), "");
}

TEST_F(BrowseNewsFixture, TheUnreadHighlightGoesAfterFocusing) {
  Open();
  window->show();
  QApplication::processEvents();
  // Counts the dark pixels (grey below 96) in the cell of column 1. Right and Bottom lie just
  // outside the cell, hence the strict comparisons.
  auto ink = [&](int row) {
    QImage img = window->Grid->grab().toImage().convertToFormat(QImage::Format_RGB32);
    TRect r = window->Grid->GetActualCellBounds(TPoint{1, row});
    int dark = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x)
        if (qGray(img.pixel(x, y)) < 96)
          ++dark;
    return dark;
  };
  int unread = ink(1);
  window->GridFocusCell(TPoint{1, 1});
  // Focus moves on to row 0 so that the focus colours do not enter the second count of row 1.
  window->GridFocusCell(TPoint{1, 0});
  QApplication::processEvents();
  int read = ink(1);
  // Bold strokes cover more pixels. The margin is a tenth: with 200 dark pixels when read, more
  // than 220 are needed when unread.
  EXPECT_GT(unread, read + read / 10) << "bold while unread";
}

TEST_F(BrowseNewsFixture, LinksOpenOnlyForWebAddresses) {
  std::vector<std::string> opened;
  TUrlOpener old = OpenSiteOpener();
  // The opener is shared by the whole program and this one refers to a local vector, so the former
  // one must be back before the test returns.
  OpenSiteOpener() = [&](const QUrl& u) { opened.push_back(u.toString().toStdString()); };
  Open();
  for (int row : {0, 1, 2}) {
    window->GridFocusCell(TPoint{0, row});
    window->LinkClick();
  }
  news->Records()->Items(0)->Edit();
  news->Records()->Items(0)->SetValueC(news->Columns()->Find("URL"), "file:///etc/passwd");
  news->Records()->Items(0)->Post();
  // The last focus was on row 2, so this is a change of row and the window reads the edited
  // address; focusing the same row again would change nothing.
  window->GridFocusCell(TPoint{0, 0});
  window->LinkClick();
  OpenSiteOpener() = old;
  EXPECT_EQ(opened, (std::vector<std::string>{"https://news.example/1", "http://news.example/2"}));
}

TEST_F(BrowseNewsFixture, OneWindowOnlyAndItsCaption) {
  TfrBrowseNews& w = Open();
  EXPECT_EQ(TfrBrowseNews::Singleton(), &w);
  EXPECT_EQ(TfrBrowseNews::Class().Singleton(), &w);
  // Create hands back the window that exists instead of making a second one.
  EXPECT_EQ(TfrBrowseNews::Class().Create(nullptr), &w);
  EXPECT_TRUE(TfrBrowseNews::Class().Behaviour().Contains(cbAlwaysOnTop));
  EXPECT_FALSE(w.CanBePrinted());
  EXPECT_EQ(w.FormatCaption(true), "3 - News");
  ctx->Options = TVekBrowseOptions{boNoRowCount};
  EXPECT_EQ(w.FormatCaption(true), "News");
  window.reset();
  EXPECT_EQ(TfrBrowseNews::Singleton(), nullptr);
}

TEST_F(BrowseNewsFixture, ColumnsWidenWhileItemsAreUnread) {
  // The cases fit steps of 10% up to 120, 14% up to 300, 15% up to 600 and 16% above, rounded up:
  // 121 gives 137.94 and so 138, 301 gives 346.15 and so 347.
  struct {
    int size, wide;
  } cases[] = {{100, 110}, {120, 132}, {121, 138}, {300, 342}, {301, 347}, {600, 690}, {601, 698}, {1000, 1160}};
  for (auto& c : cases)
    EXPECT_EQ(TfrBrowseNews::UnreadWidth(c.size), c.wide) << c.size;
  Open();
  auto* col = static_cast<TVekGridColumn*>(window->Grid->Columns().Items(1));
  int unread = 0, read = 0;
  // The width comes back through the second argument. It is measured with all rows unread and
  // again with all flags cleared, and the first must be the widened second.
  window->GridOptimize(col, unread);
  for (int i = 0; i < news->Records()->Count(); ++i)
    news->Records()->Items(i)->SetRowFlags({});
  window->GridOptimize(col, read);
  EXPECT_EQ(unread, TfrBrowseNews::UnreadWidth(read));
}

TEST_F(BrowseNewsFixture, SplitterRoundTrip) {
  Open();
  window->show();
  QApplication::processEvents();
  // QSplitter fits the sizes to the height it really has, so the test checks only that more than
  // 100 was saved, not 120 exactly.
  window->Splitter->setSizes({250, 120});
  IRef<IXmlNode> layout(CreateXmlElement("Window").get());
  window->SaveLayout(layout, lmComplete);
  int saved = std::stoi(layout->GetAttr("Splitter"));
  EXPECT_GT(saved, 100);
  // make_unique builds the new window before the assignment destroys the old one, so without this
  // reset two news windows would exist for a moment.
  window.reset();
  TfrBrowseNews& again = Open();
  again.show();
  QApplication::processEvents();
  again.LoadLayout(layout, lmComplete);
  QApplication::processEvents();
  EXPECT_EQ(again.Panel->height(), saved);
}

} // namespace
