/*
 * Drives a quotes window over an order-book table and checks what it derives from it: row layout
 * per mode, best prices, colours, separators, saved settings and the setup page. The fixture hands
 * one prepared resource to any acquire request, so a test typically adds columns, writes the book
 * and opens the window, or rewrites the book while the window is open. Results are read from the
 * window's derived table, from its public members or from pixels of a grabbed grid. Qt events are
 * processed between a change and its check, because refills and painting may still be pending.
 */
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPixmap>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ModalAnswer.h"
#include "grid/VornaGridStyle.h"
#include "grid/VornaPaint.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/xml/zrXML.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "support/locale/Translate.h"
#include "terminal/windows/wdBrowseQuotesFrame.h"
#include "terminal/windows/wdQuoteSetupFrame.h"
#include "terminal/windows/wdVekFormat.h"
#include "WindowsFixture.h"

namespace {

struct TQuote {
  const char* Dir;
  double Price;
  double Qty;
};

// An order-book table QUOTES (BUYSELL, PRICE, QUANTITY, SECID hidden by the context) behind a
// resource of the test sources.
struct QuotesFixture : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  TSourcesScope scope;
  std::unique_ptr<TVekStore> store = std::make_unique<TVekStore>("QuotesStore");
  // Handed to the store in SetUp and not deleted here, so it must not be used once the store has
  // been reset.
  TVekTable* book = new TVekTable("QUOTES");
  IRef<TTestResource> res{new TTestResource};
  IRef<TTestBrowseContext> ctx;
  std::unique_ptr<TfrBrowseQuotes> window;
  TModalAnswerHook oldHook;

  void SetUp() override {
    // Any modal question gets the answer 1 at once, so a test cannot hang waiting for a user.
    oldHook = SetModalAnswerHook([](TModalQuestion&) { return 1; });
    store->AddTable(book);
    book->SetCaption("Order book");
    res->ResKind = trkQuotes;
    res->IsBuilt = true;
    res->ResTable = book;
    // The requested name is ignored: whatever source the window acquires, it gets the one resource
    // built above.
    scope.Sources.OnAcquire = [this](const std::string&) { return IRef<ITableResource>(res.get()); };
    ctx = new TTestBrowseContext("Quotes");
    ctx->Caption = "Quotes";
    ctx->Hidden.Add("SECID");
  }
  // The window goes first because it works on the context and on the book in the store. The answer
  // hook is put back last, so questions raised while closing are still answered.
  void TearDown() override {
    window.reset();
    ctx.reset();
    store.reset();
    SetModalAnswerHook(oldHook);
  }
  // Book and the tests insert values by position, so the order SECID, BUYSELL, PRICE, QUANTITY has
  // to stay, as do the indexes 2 and 3 used for the labels. A text priceType lets a test store
  // prices that are not numbers.
  void Columns(TVekDataType priceType = dtDouble) {
    book->Columns()->Add("SECID", dtAnsiString)->SetLength(8);
    book->Columns()->Add("BUYSELL", dtAnsiString)->SetLength(1);
    book->Columns()->Add("PRICE", priceType)->SetLength(12);
    book->Columns()->Add("QUANTITY", dtDouble);
    book->Columns()->Items(2)->SetDisplayLabel("Price");
    book->Columns()->Items(3)->SetDisplayLabel("Qty");
  }
  // the book rewritten as a whole, as the sources do
  void Book(const std::vector<TQuote>& q) {
    // The freeze joins the clearing and the inserts into one change for an open window, which
    // would otherwise get record-level events. Processing the events afterwards lets a pending
    // refill run before rows are read.
    book->FreezeControls();
    book->Clear();
    for (const TQuote& x : q)
      book->Insert({"SBER", x.Dir, x.Price, x.Qty});
    book->UnlockControls();
    QApplication::processEvents();
  }
  TfrBrowseQuotes& Open(const std::string& mode = "Z-Mode") {
    // On a second call the new window is built first and the assignment then destroys the earlier
    // one, so a reference returned by an earlier Open must not be used any more.
    window = std::make_unique<TfrBrowseQuotes>(nullptr);
    window->resize(400, 400);
    window->SetBrowseContext(ctx.get());
    window->Display();
    window->SetBrowseMode(mode);
    return *window;
  }
  // each derived row as its visible cells joined by "|"
  std::vector<std::string> Rows() {
    std::vector<std::string> r;
    TVekTable* q = window->Quotes();
    TVekView* v = q->DefaultView();
    for (int i = 0; i < v->Count(); ++i) {
      std::string line;
      // A flag rather than a test for an empty line, because the first cell may itself be empty: a
      // padding row of three cells has to give "||", not lose its separators.
      bool first = true;
      for (int c = 0; c < q->Columns()->Count(); ++c) {
        TVekColumn* col = q->Columns()->Items(c);
        // BUYSELL is left out as well, so the expected rows of the simple mode hold just price and
        // quantity.
        if (col->Visibility() == viNothing || col->Name() == "BUYSELL")
          continue;
        TVekRecord* row = v->Records()[i];
        line += (first ? "" : "|") + (row->IsNullC(col) ? std::string() : row->ValueC(col).AsString());
        first = false;
      }
      r.push_back(line);
    }
    return r;
  }
  // Hidden columns are included here, unlike in Rows, which is how the RecNo columns can be
  // checked.
  std::vector<std::string> Names() {
    std::vector<std::string> r;
    for (int c = 0; c < window->Quotes()->Columns()->Count(); ++c)
      r.push_back(window->Quotes()->Columns()->Items(c)->Name());
    return r;
  }
};

using Lines = std::vector<std::string>;

// BestIndex is the upper of the two rows where the sides meet: for 10, 11, 12, 13 it is row 1, the
// buy at 11, and reversed it is again row 1, now the sell at 12. When both sides quote 11, classic
// mode merges them into 11|2|3 and reports the ranges as crossed. Alternative mode pairs the sides
// from the best outward and has its best in row 0, so with three buys and one sell the last two
// rows have empty sell halves.
TEST_F(QuotesFixture, FillLaysOutEachMode) {
  Columns();
  const std::vector<TQuote> spread{{"B", 10, 1}, {"S", 12, 3}, {"B", 11, 2}, {"S", 13, 4}};
  const std::vector<TQuote> crossed{{"B", 10, 1}, {"B", 11, 2}, {"S", 11, 3}, {"S", 12, 4}};
  struct Case {
    const char* Name;
    const char* Mode;
    bool Reverse;
    std::vector<TQuote> Quotes;
    Lines Expected; // Simple: PRICE|QUANTITY; Classic: PRICE|QUANTITYB|QUANTITYS; Alternative: PRICEB|QUANTITYB|QUANTITYS|PRICES
    int BestIndex;
    bool Crossed;
  } cases[] = {
      {"simple", "", false, spread, {"10|1", "11|2", "12|3", "13|4"}, 1, false},
      {"simple reversed", "", true, spread, {"13|4", "12|3", "11|2", "10|1"}, 1, false},
      {"classic", "Z-Mode", false, spread, {"10|1|", "11|2|", "12||3", "13||4"}, 1, false},
      {"classic reversed", "Z-Mode", true, spread, {"13||4", "12||3", "11|2|", "10|1|"}, 1, false},
      {"classic shared row", "Z-Mode", false, crossed, {"10|1|", "11|2|3", "12||4"}, 1, true},
      {"alternative", "H-Mode", false, spread, {"11|2|3|12", "10|1|4|13"}, 0, false},
      {"alternative 3 buys 1 sell", "H-Mode", false, {{"B", 10, 1}, {"B", 11, 2}, {"B", 9, 5}, {"S", 12, 3}},
       {"11|2|3|12", "10|1||", "9|5||"}, 0, false},
      {"blank direction on the sell side", "", false, {{"B", 10, 1}, {" ", 12, 3}, {"S", 11, 2}},
       {"10|1", "11|2", "12|3"}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Book(c.Quotes);
    TfrBrowseQuotes& w = Open(c.Mode);
    // Reverse is set after the window has already been displayed, so the fill is repeated
    // explicitly.
    w.Reverse = c.Reverse;
    w.FillQuotes();
    EXPECT_EQ(Rows(), c.Expected);
    EXPECT_EQ(w.BestIndex, c.BestIndex);
    EXPECT_EQ(w.RangesCrossed, c.Crossed);
    EXPECT_TRUE(w.QuotesReady);
  }
}

TEST_F(QuotesFixture, EmptyNullAndUnreadablePrices) {
  Columns(dtAnsiString);
  TfrBrowseQuotes& w = Open("");
  EXPECT_TRUE(Rows().empty());
  // Both best prices are 0 for an empty book, so these two flags are what tells an empty side from
  // a price of 0.
  EXPECT_FALSE(w.HasPriceB);
  EXPECT_FALSE(w.HasPriceS);
  EXPECT_EQ(w.BestPriceB, 0);
  EXPECT_EQ(w.BestPriceS, 0);
  EXPECT_EQ(w.BestIndex, 0);
  book->FreezeControls();
  book->Insert({"SBER", "B", "10.5", 1.0});
  book->Insert({"SBER", "B", "abc", 2.0});
  TVekRecord* nullPrice = book->Insert({"SBER", "S", "1", 3.0});
  // The sell starts with the readable price 1 and is made Null before the freeze ends, so the
  // window does not fill from the readable value. Had the row counted, 1 would be the best sell
  // instead of 12.
  nullPrice->Edit();
  nullPrice->SetNullN("PRICE");
  nullPrice->Post();
  book->Insert({"SBER", "S", "12", 4.0});
  book->UnlockControls();
  QApplication::processEvents();
  EXPECT_EQ(Rows(), (Lines{"10.5|1", "12|4"})) << "the unreadable and the Null price are left out";
  EXPECT_EQ(w.BestPriceB, 10.5);
  EXPECT_EQ(w.BestPriceS, 12);
}

TEST_F(QuotesFixture, StableDepthPadsTheFarSide) {
  Columns();
  // Three buys and two sells are padded to ten rows a side, at the ends away from the spread: the
  // buys take rows 7 to 9 (10 - 3 = 7), the sells 10 and 11, and rows 0 to 6 and 12 to 19 stay
  // blank. Alternative mode is not padded and has as many rows as its longer side, 3.
  Book({{"B", 10, 1}, {"B", 11, 2}, {"B", 9, 3}, {"S", 12, 4}, {"S", 13, 5}});
  struct Case {
    const char* Mode;
    int Rows, FirstReal, LastReal;
  } cases[] = {{"", 20, 7, 11}, {"Z-Mode", 20, 7, 11}, {"H-Mode", 3, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Mode);
    TfrBrowseQuotes& w = Open(c.Mode);
    w.KeepDepth = true;
    w.FillQuotes();
    Lines rows = Rows();
    ASSERT_EQ(int(rows.size()), c.Rows);
    for (int i = 0; i < c.Rows; ++i) {
      bool real = i >= c.FirstReal && i <= c.LastReal;
      // A blank row consists of separators alone, so finding any other character marks a real one.
      EXPECT_EQ(rows[i].find_first_not_of('|') != std::string::npos, real) << i << ": " << rows[i];
    }
    if (c.Rows == 20) {
      EXPECT_EQ(w.TotalCountB, 10);
      EXPECT_EQ(w.TotalCountS, 10);
      EXPECT_EQ(w.BestIndex, 9);
    }
  }
}

TEST_F(QuotesFixture, BestBuySmallestAndEqualPricesInSourceOrder) {
  Columns();
  // The parameter turns the buy side round: 11 comes first and 10 stands next to the sells. It is
  // set before Open so that the first fill can already see it. Rows of one price keep the order of
  // insertion, as the quantities 2 then 3 and 4 then 5 show.
  ctx->Params.Add("$BestB", true);
  Book({{"B", 10, 1}, {"B", 11, 2}, {"B", 11, 3}, {"S", 12, 4}, {"S", 12, 5}});
  TfrBrowseQuotes& w = Open("");
  EXPECT_EQ(Rows(), (Lines{"11|2", "11|3", "10|1", "12|4", "12|5"}));
  EXPECT_EQ(w.BestPriceB, 10) << "the smallest buy is the best";
}

TEST_F(QuotesFixture, LastBestPricesFollowFills) {
  Columns();
  // The window opens on an empty book, so the first fill with prices finds no earlier best. After
  // that LastPriceB holds the best of the fill before: 10 once the buy rises to 11, then 11 when
  // the same book is written again.
  TfrBrowseQuotes& w = Open("Z-Mode");
  Book({{"B", 10, 1}, {"S", 12, 1}});
  EXPECT_EQ(w.LastPriceB, 0) << "a first fill has no previous best";
  Book({{"B", 11, 1}, {"S", 12, 1}});
  EXPECT_EQ(w.LastPriceB, 10);
  EXPECT_EQ(w.BestPriceB, 11);
  Book({{"B", 11, 1}, {"S", 12, 1}});
  EXPECT_EQ(w.LastPriceB, w.BestPriceB) << "unchanged: no arrow";
}

TEST_F(QuotesFixture, RecordEventsRefill) {
  Columns();
  Book({{"B", 10, 1}});
  TfrBrowseQuotes& w = Open("");
  int fills = w.FillCount;
  book->Insert({"SBER", "S", 12.0, 2.0}); // outside a freeze: a record-level event
  QApplication::processEvents();
  // Growth is enough here; the exact number of fills one insert causes is not fixed by this test.
  EXPECT_GT(w.FillCount, fills);
  EXPECT_EQ(Rows(), (Lines{"10|1", "12|2"}));
  // Any load lock taken on the source table during the refill has to be released again by its end.
  EXPECT_EQ(book->LoadLocks(), 0);
}

TEST_F(QuotesFixture, ColumnsPerMode) {
  Columns();
  TVekTable* dirs = new TVekTable("DIRS");
  store->AddTable(dirs);
  dirs->Columns()->Add("CODE", dtAnsiString)->SetLength(1);
  dirs->Columns()->Add("NAME", dtAnsiString)->SetLength(8);
  dirs->SetPrimaryKey("CODE");
  book->Columns()->Add("Dir", "DIRS", "BUYSELL", "CODE", "NAME"); // a lookup of the direction
  // The lookup turns up as DIR in the simple layout alone, since the other two drop the direction
  // and split the quantity by side. SECID is missing from all three lists because the context
  // hides it.
  struct Case {
    const char* Mode;
    std::vector<std::string> Names;
  } cases[] = {
      {"Z-Mode", {"PRICE", "QUANTITYB", "QUANTITYS", "RecNoB", "RecNoS"}},
      {"H-Mode", {"PRICEB", "QUANTITYB", "QUANTITYS", "PRICES", "RecNoB", "RecNoS"}},
      {"", {"BUYSELL", "PRICE", "QUANTITY", "DIR", "RecNo"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Mode);
    Open(c.Mode);
    EXPECT_EQ(Names(), c.Names);
  }
  TfrBrowseQuotes& w = Open("Z-Mode");
  EXPECT_EQ(w.QuotesPrice->DisplayLabel(), "Price");
  EXPECT_EQ(w.QuotesQty->DisplayLabel(), "(B) Qty");
  EXPECT_EQ(w.QuotesQty2->DisplayLabel(), "(S) Qty");
  EXPECT_EQ(w.RecNoB->Visibility(), viNothing);
  // Letter case does not matter: quantitys, given first, comes back last and in the table's
  // spelling, with the buy column moved to the left of the price.
  EXPECT_EQ(w.RegroupColumns({"quantitys", "PRICE", "QUANTITYB"}),
            (std::vector<std::string>{"QUANTITYB", "PRICE", "QUANTITYS"}));
  auto shown = [&w] {
    std::vector<std::string> r;
    for (int i = 0; i < w.Grid->ColCount(); ++i)
      r.push_back(w.Grid->ColumnByCell(i)->Mapping());
    return r;
  };
  EXPECT_EQ(shown(), (std::vector<std::string>{"QUANTITYB", "PRICE", "QUANTITYS"}));
  // Moving the column by index gives the order sell, buy, price. The handler is then called
  // directly and has to restore buy, price, sell.
  w.Grid->VekColumns().Find("QUANTITYS")->SetIndex(0); // the user drags the sell column to the left
  w.GridColumnMoved(0);
  EXPECT_EQ(shown(), (std::vector<std::string>{"QUANTITYB", "PRICE", "QUANTITYS"}));
}

TEST_F(QuotesFixture, LookupColumnsGetTextNames) {
  Columns();
  TVekTable* secs = new TVekTable("SECNAMES");
  store->AddTable(secs);
  secs->Columns()->Add("CODE", dtAnsiString)->SetLength(8);
  secs->Columns()->Add("NAME", dtAnsiString)->SetLength(20);
  secs->SetPrimaryKey("CODE");
  // A lookup keyed on the hidden SECID. The alternative layout has to carry its text twice, once
  // for the buy half and once for the sell half of a row.
  book->Columns()->Add("SecName", "SECNAMES", "SECID", "CODE", "NAME");
  TfrBrowseQuotes& w = Open("H-Mode");
  EXPECT_NE(w.Quotes()->Columns()->Find("SECIDB.TEXT"), nullptr);
  EXPECT_NE(w.Quotes()->Columns()->Find("SECIDS.TEXT"), nullptr);
}

TEST_F(QuotesFixture, MissingPriceColumnLeavesNoTable) {
  book->Columns()->Add("BUYSELL", dtAnsiString)->SetLength(1);
  book->Columns()->Add("QUANTITY", dtDouble);
  // Opened by hand because Display has to throw here, before Open could get to setting a mode.
  // After the failure no half-built derived table may remain.
  window = std::make_unique<TfrBrowseQuotes>(nullptr);
  window->SetBrowseContext(ctx.get());
  EXPECT_ANY_THROW(window->Display());
  EXPECT_EQ(window->Quotes(), nullptr);
}

TEST_F(QuotesFixture, TemplateExtrasOnlyWhenNotDefault) {
  Columns();
  TfrBrowseQuotes& w = Open();
  IRef<IXmlDocument> doc = LoadXmlDocumentFromXML("<Template/>");
  IRef<IXmlNode> node(doc->DocumentElement().get());
  // Defaults write nothing, changed values add nodes, and going back to a default removes the node
  // written earlier. BestInView, stored as InView, is on by default, unlike Reverse and KeepDepth.
  w.DoSaveExtra(node);
  for (const char* n : {"Reverse", "InView", "Hilight", "KeepDepth"})
    EXPECT_FALSE(node->SelectChild(n)) << n;
  w.Reverse = true;
  w.BestInView = false;
  w.DoSaveExtra(node);
  EXPECT_TRUE(node->SelectChild("Reverse"));
  EXPECT_TRUE(node->SelectChild("InView"));
  w.Reverse = false;
  w.BestInView = true;
  w.DoSaveExtra(node);
  EXPECT_FALSE(node->SelectChild("Reverse")) << "a default value removes the node";
  w.KeepDepth = true;
  w.DoSaveExtra(node);
  // Switched off after saving, so only the value read back from the node can turn it on again.
  w.KeepDepth = false;
  w.DoLoadExtra(node);
  EXPECT_TRUE(w.KeepDepth);
}

TEST_F(QuotesFixture, SharedRowOriginAndAreaColours) {
  Columns();
  TVornaGridStyler styler;
  auto entry = [&styler](const char* name, TColor back) {
    TVornaColors* e = styler.Styles().Items().Add();
    e->SetName(name);
    e->SetBackColor(back);
    // Only the back colour is flagged as specified in the entry.
    e->SetSpecified(Bit(vcvBackColor));
  };
  styler.Styles().SetColor(clWhite);
  const TColor buy = RGB(213, 255, 213), sell = RGB(255, 213, 213);
  entry("BuyOrders", buy);
  entry("SellOrders", sell);
  entry("Matching", clLime);
  ctx->Styler = &styler;
  Book({{"B", 10, 1}, {"B", 11, 2}, {"S", 11, 3}, {"S", 12, 4}});
  TfrBrowseQuotes& w = Open("Z-Mode");
  w.show();
  QApplication::processEvents();
  EXPECT_EQ(Rows(), (Lines{"10|1|", "11|2|3", "12||4"}));
  TVekView* v = w.Quotes()->DefaultView();
  // Origins are row numbers in the source book, where the inserts gave 0 and 1 to the buys and 2
  // and 3 to the sells. The shared price cell comes from both 1 and 2 and so answers -2, while a
  // half with no order answers -1.
  EXPECT_EQ(w.OriginIndex(v->Records()[1], w.QuotesPrice), -2);
  EXPECT_EQ(w.OriginIndex(v->Records()[0], w.QuotesPrice), 0);
  EXPECT_EQ(w.OriginIndex(v->Records()[0], w.QuotesQty2), -1) << "an empty half";
  EXPECT_EQ(w.OriginIndex(v->Records()[2], w.QuotesQty2), 3);

  QImage img = w.Grid->grab().toImage().convertToFormat(QImage::Format_RGB32);
  img.save(QUELLBAR_BINARY_DIR "/test-artifacts/QuotesClassic.png");
  auto probe = [&](const char* column, int row) {
    TRect r = w.Grid->GetActualCellBounds({w.Grid->VekColumns().Find(column)->Index(), row});
    // Sampled three pixels in from the corner, to miss the cell's border and meet its background.
    return PixelAt(img, r.Left + 3, r.Top + 3);
  };
  EXPECT_EQ(probe("QUANTITYB", 0), buy);
  EXPECT_EQ(probe("QUANTITYS", 2), sell);
  EXPECT_EQ(probe("QUANTITYB", 1), TColor(clLime)) << "the shared row of crossed ranges";
  EXPECT_EQ(probe("QUANTITYS", 0), TColor(clWhite)) << "an empty half keeps the grid's colours";
  // The styler is a local object and is destroyed before TearDown runs, so the window using it
  // must go first and the context must drop its pointer.
  window.reset();
  ctx->Styler = nullptr;
}

TEST_F(QuotesFixture, SeparatorsBetweenTheSides) {
  Columns();
  // In simple mode the sides meet below row 1 (10 and 11 above, 12 and 13 below), in alternative
  // mode to the right of QUANTITYB. With grid lines on, the separator lies on the line at the
  // cell's edge; with them off it takes the last pixel inside the cell, hence the - 1 in the
  // coordinates below.
  Book({{"B", 10, 1}, {"S", 12, 3}, {"B", 11, 2}, {"S", 13, 4}});
  struct Case {
    const char* Mode;
    bool Lines;
    const char* Column;
    int Row;
    bool Vertical;
  } cases[] = {
      {"", true, "PRICE", 1, false},
      {"", false, "PRICE", 1, false},
      {"H-Mode", true, "QUANTITYB", 0, true},
      {"H-Mode", false, "QUANTITYB", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Mode) + (c.Lines ? " with lines" : " without lines"));
    TfrBrowseQuotes& w = Open(c.Mode);
    // Both line options are cleared first, so a case has both or neither, whatever the grid starts
    // with.
    TVornaGridOptions o = w.Grid->Options() & ~(GridOption(vgoRowLines) | GridOption(vgoColLines));
    w.Grid->SetOptions(c.Lines ? o | GridOption(vgoRowLines) | GridOption(vgoColLines) : o);
    w.show();
    QApplication::processEvents();
    QImage img = w.Grid->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (c.Lines && !c.Vertical)
      img.save(QUELLBAR_BINARY_DIR "/test-artifacts/QuotesSimple.png");
    TColor line = CombineColors(w.Grid->Font().Color(), w.Grid->Color(), 50, 100);
    int col = w.Grid->VekColumns().Find(c.Column)->Index();
    TRect r = w.Grid->GetActualCellBounds({col, c.Row});
    const TRect client = w.Grid->ClientRectInWindow(); // cell bounds are client coordinates
    auto at = [&](int x, int y) { return PixelAt(img, client.Left + x, client.Top + y); };
    if (c.Vertical) {
      int x = c.Lines ? r.Right : r.Right - 1, y = (r.Top + r.Bottom) / 2;
      EXPECT_EQ(at(x, y), line);
    } else {
      int x = (r.Left + r.Right) / 2, y = c.Lines ? r.Bottom : r.Bottom - 1;
      EXPECT_EQ(at(x, y), line);
      // The edge between rows 0 and 1 parts two buys, so finding the separator's colour there
      // would mean it is drawn under more rows than the last buy.
      TRect above = w.Grid->GetActualCellBounds({col, c.Row - 1});
      EXPECT_NE(at(x, c.Lines ? above.Bottom : above.Bottom - 1), line) << "only between the sides";
    }
  }
}

TEST_F(QuotesFixture, BestPriceArrowOnlyAfterAChange) {
  Columns();
  TfrBrowseQuotes& w = Open("Z-Mode");
  w.show();
  // Grabs the grid and finds the cell that holds a price. The picture covers the whole grid while
  // cell bounds count from the client area, so that area's offset is added. If no row matches, the
  // test is marked as failed and r is left as it was.
  auto priceCell = [&](double price, QImage& img, TRect& r) {
    QApplication::processEvents();
    img = w.Grid->grab().toImage().convertToFormat(QImage::Format_RGB32);
    TVekView* v = w.Quotes()->DefaultView();
    for (int i = 0; i < v->Count(); ++i)
      if (!v->Records()[i]->IsNullC(w.QuotesPrice) && v->Records()[i]->ValueC(w.QuotesPrice).AsDouble() == price) {
        TRect c = w.Grid->GetActualCellBounds({w.Grid->VekColumns().Find("PRICE")->Index(), i});
        TRect client = w.Grid->ClientRectInWindow();
        r = {c.Left + client.Left, c.Top + client.Top, c.Right + client.Left, c.Bottom + client.Top};
        return;
      }
    ADD_FAILURE() << "no row of " << price;
  };
  QImage first, rose, still;
  TRect r1, r2, r3;
  (void)r1;
  Book({{"B", 10, 1}, {"S", 12, 1}});
  priceCell(10, first, r1);
  Book({{"B", 11, 1}, {"S", 12, 1}});
  priceCell(11, rose, r2);
  Book({{"B", 11, 1}, {"S", 12, 1}});
  priceCell(11, still, r3);
  rose.save(QUELLBAR_BINARY_DIR "/test-artifacts/QuotesBestArrow.png");
  // the arrow is what differs between the changed fill and the next one
  int left = -1, right = -1;
  // Both pictures show the price 11 in the same cell, so the text cancels out. Left and right
  // widen to the horizontal extent of the difference, and a left still at -1 after the loops means
  // the pictures are equal.
  for (int y = r2.Top; y < r2.Bottom; ++y)
    for (int x = r2.Left; x < r2.Right; ++x)
      if (PixelAt(rose, x, y) != PixelAt(still, x, y)) {
        left = left < 0 ? x : std::min(left, x);
        right = std::max(right, x);
      }
  ASSERT_GE(left, 0) << "a risen best shows the arrow";
  EXPECT_GT(left, r2.Left) << "the arrow starts inside the cell";
  EXPECT_LT(right - left, RenderImages().Width());
  EXPECT_LT(right, r2.Right - 4) << "left of the text";
}

TEST_F(QuotesFixture, DirectionLettersShowAsWords) {
  Columns();
  Book({{"B", 10, 1}, {"S", 12, 2}});
  // The words are registered here so that the result does not depend on a loaded language, and
  // deleted at the end because the translator outlives the test.
  Translator().Replace("Consts", "Buy", "Buy");
  Translator().Replace("Consts", "Sell", "Sell");
  TfrBrowseQuotes& w = Open("");
  int dir = w.Grid->VekColumns().Find("BUYSELL")->Index();
  EXPECT_EQ(w.Grid->GetCellText({dir, 0}), "Buy");
  EXPECT_EQ(w.Grid->GetCellText({dir, 1}), "Sell");
  Translator().Delete("Consts", "Buy");
  Translator().Delete("Consts", "Sell");
}

} // namespace

namespace {

TEST_F(QuotesFixture, BestRowsCentredOnShowAndGridResize) {
  Columns();
  std::vector<TQuote> deep;
  // Buys run from 100 down to 71 and sells from 101 up to 130. Sorted upwards that gives 60 rows,
  // with the buy at 100 in row 29.
  for (int i = 0; i < 30; ++i) {
    deep.push_back({"B", 100.0 - i, 1});
    deep.push_back({"S", 101.0 + i, 1});
  }
  Book(deep);
  for (bool inView : {true, false}) {
    TfrBrowseQuotes& w = Open("");
    w.BestInView = inView;
    w.show();
    QApplication::processEvents();
    // The position is put back to the top before the resize and again before the show, so a value
    // above 0 can only come from the window centring itself. With BestInView off it has to stay at
    // 0.
    w.Grid->SetScrollPos(TPoint{0, 0});
    w.resize(400, 300);
    QApplication::processEvents();
    int afterResize = w.Grid->ScrollPos().Y;
    w.hide();
    w.Grid->SetScrollPos(TPoint{0, 0});
    w.show();
    QApplication::processEvents();
    int afterShow = w.Grid->ScrollPos().Y;
    if (inView) {
      EXPECT_GT(afterResize, 0);
      EXPECT_GT(afterShow, 0);
      // row 29, the best buy, stands in the middle
      TRect r = w.Grid->GetActualCellBounds(TPoint{0, w.BestIndex});
      EXPECT_NEAR((r.Top + r.Bottom) / 2, w.Grid->height() / 2, r.Bottom - r.Top + 20);
    } else {
      EXPECT_EQ(afterResize, 0);
      EXPECT_EQ(afterShow, 0);
    }
  }
}

// A setup dialog's page host that counts the change reports.
class TSheetHost : public TInterfacedObject, public IVornaPropertySheets {
public:
  void AddCustomSheet(const std::string& caption, const std::string& name, QWidget* control) override {
    Caption = caption;
    Name = name;
    Page = control;
  }
  void CustomSheetChanged() override { ++Changes; }
  std::string Caption, Name;
  // A plain pointer to the window's page, kept for comparison and not to be used after
  // DropPropertySheets.
  QWidget* Page = nullptr;
  int Changes = 0;
};

TEST_F(QuotesFixture, SheetShowsAndAppliesTheWindowsSettings) {
  Columns();
  Book({{"B", 10, 1}, {"S", 12, 3}});
  TfrBrowseQuotes& w = Open("H-Mode");
  w.KeepDepth = true;
  IRef<TSheetHost> host(new TSheetHost);
  // The page's calls have a fixed order: MakePropertySheets creates it and registers it with the
  // host, InitPropertySheets fills it from the window, SavePropertySheets writes the choices back
  // and DropPropertySheets removes it.
  w.MakePropertySheets(host.get());
  ASSERT_TRUE(w.SetupSheet());
  EXPECT_EQ(host->Name, "Quotes");
  EXPECT_EQ(host->Caption, "Quotes");
  EXPECT_EQ(host->Page, w.SetupSheet());
  w.InitPropertySheets();
  TfrSetupQuotes& s = *w.SetupSheet();
  EXPECT_EQ(s.ModeIndex(), TfrSetupQuotes::smAlternative);
  // Alternative mode offers neither option, so both boxes are disabled even though KeepDepth is on
  // in the window.
  EXPECT_FALSE(s.cbReverse->isEnabled());
  EXPECT_FALSE(s.cbKeepDepth->isEnabled());
  EXPECT_TRUE(s.cbHilight->isChecked());
  EXPECT_TRUE(s.cbInView->isChecked());
  EXPECT_EQ(host->Changes, 0) << "filling the page is no change";
  EXPECT_TRUE(w.CanSwitchFromSheet(&s));

  // a mode chosen but not applied keeps the user on the page
  s.rbClassic->click();
  EXPECT_EQ(host->Changes, 1);
  EXPECT_TRUE(s.cbReverse->isEnabled());
  EXPECT_FALSE(w.CanSwitchFromSheet(&s));
  EXPECT_TRUE(w.CanSwitchFromSheet(nullptr)) << "other pages are the base frame's";
  s.cbReverse->click();
  s.cbInView->click();
  // One report for the mode and one for each of the two boxes clicked since.
  EXPECT_EQ(host->Changes, 3);
  w.SavePropertySheets();
  EXPECT_EQ(w.BrowseMode(), "Z-Mode");
  EXPECT_EQ(w.ModeIndex, 0);
  EXPECT_TRUE(w.Reverse);
  EXPECT_FALSE(w.BestInView);
  EXPECT_TRUE(w.CanSwitchFromSheet(&s));
  EXPECT_EQ(Names(), (Lines{"PRICE", "QUANTITYB", "QUANTITYS", "RecNoB", "RecNoS"}));
  // In reversed classic order the sell at 12 stands above the buy at 10, so saving has refilled
  // the table as well as set the fields.
  EXPECT_EQ(Rows(), (Lines{"12||3", "10|1|"}));

  s.rbSimple->click();
  w.SavePropertySheets();
  EXPECT_EQ(w.BrowseMode(), "");
  EXPECT_EQ(w.ModeIndex, -1);
  EXPECT_EQ(Names(), (Lines{"BUYSELL", "PRICE", "QUANTITY", "RecNo"}));
  w.DropPropertySheets();
  EXPECT_FALSE(w.SetupSheet());
}

TEST_F(QuotesFixture, SheetsModesDecideTheOptions) {
  Columns();
  TfrBrowseQuotes& w = Open();
  IRef<TSheetHost> host(new TSheetHost);
  w.MakePropertySheets(host.get());
  w.InitPropertySheets();
  TfrSetupQuotes& s = *w.SetupSheet();
  w.show();
  s.show();
  // The window is in classic mode here, where both boxes can be marked; choosing Alternative
  // afterwards has to clear them as well as disable them.
  s.cbReverse->setChecked(true);
  s.cbKeepDepth->setChecked(true);
  s.rbAlternative->click();
  // disabled boxes lose their marks
  EXPECT_FALSE(s.cbReverse->isChecked());
  EXPECT_FALSE(s.cbKeepDepth->isChecked());
  // The digits stand for layout, sells on top and highlight: 1 for Alternative, 0 for buys first,
  // and 1 while the highlight box is marked, which the next click turns to 0.
  EXPECT_EQ(s.PreviewName(), "QUOTES101");
  s.cbHilight->click();
  EXPECT_EQ(s.PreviewName(), "QUOTES100");
  EXPECT_FALSE(s.Preview->pixmap().isNull());
  s.resize(s.sizeHint().expandedTo(s.size()));
  s.grab().save(QUELLBAR_BINARY_DIR "/test-artifacts/QuotesSetupPage.png");
  // Index -1 picks none of the layouts, so the name is empty and the earlier picture has to be
  // cleared.
  s.SetModeIndex(-1);
  EXPECT_EQ(s.PreviewName(), "");
  EXPECT_TRUE(s.Preview->pixmap().isNull());
}

// No fixture is used, so the application is set up here, as QPixmap needs one. A resource that is
// not found loads as a null pixmap of size 0 by 0, so the size check catches that too.
TEST(QuoteSetupPreviews, EveryChoosableLayoutHasAPicture) {
  InitOffscreenApplication();
  for (const char* name : {"QUOTES000", "QUOTES001", "QUOTES010", "QUOTES011", "QUOTES100", "QUOTES101", "QUOTES200",
                           "QUOTES201", "QUOTES210", "QUOTES211"}) {
    QPixmap p(QString(":/wdInfo/") + name);
    EXPECT_EQ(p.size(), QSize(120, 150)) << name;
  }
  // Alternative has no sell-on-top pictures: the sheet never asks for them
  EXPECT_TRUE(QPixmap(":/wdInfo/QUOTES110").isNull());
}

} // namespace
