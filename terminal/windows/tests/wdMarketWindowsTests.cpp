/*
 * Checks how the market windows are registered and set up, using in-memory tables instead of a
 * simulator. The window tests put a table in place as the trkQuotes source, give the window a
 * context, call Display and then read the grid's columns, colours and caption. The modal hook is
 * installed before any window exists and put back after the inner block has closed, so it covers
 * the windows' destruction too.
 */
#include <QApplication>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "controls/forms/ModalAnswer.h"
#include "grid/action/VekAction.Display.h"
#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "terminal/windows/ngBrowseNewsFrame.h"
#include "terminal/windows/wdBrowseQuotesFrame.h"
#include "terminal/windows/wdHistBrowseFrame.h"
#include "terminal/windows/wdHistPeriodBrowseFrame.h"
#include "terminal/windows/wdMarketWindows.h"
#include "WindowsFixture.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdNamedDocuments.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/foundation/wdUtils.h"
#include "platform/win/Registry.h"
#include "../../foundation/tests/SettingsTestFolders.h"

namespace {

TEST(MarketWindows, CodesOpenTheirWindowClasses) {
  // Registered twice on purpose: a repeated call must leave every code pointing at the same class.
  RegisterMarketWindows();
  RegisterMarketWindows();
  struct {
    const char* code;
    const TChildClass* cls;
  } cases[] = {{"Quotes", &TfrBrowseQuotes::Class()},
               {"HistByDate", &TfrHistBrowse::Class()},
               {"HistByPeriod", &TfrPeriodHistBrowse::Class()},
               {"News", &TfrBrowseNews::Class()}};
  for (auto& c : cases) {
    // Compares addresses, so the very same class object must be found both by the global search
    // and through the TfrBaseBrowse class.
    EXPECT_EQ(TfrBaseChild::FindChildClass(c.code), c.cls) << c.code;
    EXPECT_EQ(TfrBaseBrowse::Class().GetChildClass(c.code), c.cls) << c.code;
  }
}

// The order-book action's context over a store "AVK", shown by an order-book window.
TEST(MarketWindows, QuotesActionGivesTheOrderBooksContext) {
  InitOffscreenApplication();
  TModalAnswerHook old = SetModalAnswerHook([](TModalQuestion&) { return 1; });
  {
    TVekStore store("AVK");
    TVekTable* book = store.Tables()->Add("R_QUOTES_TQBR_SBER");
    for (const char* c : {"BOARDID", "SECID", "BUYSELL"})
      book->Columns()->Add(c, dtAnsiString)->SetLength(8);
    book->Columns()->Add("PRICE", dtDouble);
    book->Columns()->Add("QUANTITY", dtInt32);
    book->Columns()->Add("SEQNUM", dtInt64);
    // The sell order is inserted first and at the higher price, so the row order checked further
    // down comes from the window and not from the order of insertion.
    book->Insert({"TQBR", "SBER", "S", 101.0, 5, int64_t(1)});
    book->Insert({"TQBR", "SBER", "B", 100.0, 7, int64_t(1)});
    TVekBrowseAction action;
    SetupQuotesAction(action);
    // c holds the reference that keeps the context alive; ctx is just another view of the same
    // object and must not outlive it.
    IRef<IVekContext> c = action.Prepare();
    auto* ctx = dynamic_cast<IVekBrowseContext*>(c.get());
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->GetCode(), "Quotes");
    EXPECT_EQ(ctx->GetCaption(), "Quotes");
    // Before a security is chosen the criterion holds a placeholder, "%BOARDID", which is replaced
    // by a real board further down.
    EXPECT_EQ(ctx->GetParams()->Get("BOARDID").AsString(), "%BOARDID");
    EXPECT_FALSE(ctx->GetParams()->Find("DECIMALS")->Visible());
    // The order is a mirror: buy columns run inwards to the price and sell columns run outwards
    // from it, each side ending with its yield.
    EXPECT_EQ(ctx->GetFields()->CommaText(), "YieldB,QuantityB,PriceB,BuySell,Price,Quantity,Yield,PriceS,QuantityS,YieldS");
    EXPECT_EQ(ctx->GetHiddenFields()->CommaText(), "BOARDID,SECID,SEQNUM,SYSTIME,DECIMALS");
    for (TVekBrowseOption o : {boNoSorting, boNoRowCount, boRowHilight, boNoFilters, boMaxHeaderSpace})
      EXPECT_TRUE(ctx->GetOptions().Contains(o)) << int(o);
    TVornaColorsCollection& colours = ctx->GetStyler()->Styles().Items();
    struct {
      const char* name;
      TColor back;
      const char* caption;
    } entries[] = {{"BuyOrders", RGB(213, 255, 213), "Buy orders"},
                   {"SellOrders", RGB(255, 213, 213), "Sell orders"},
                   {"Matching", clLime, "Matching"},
                   {"CloseAuctionPrice", RGB(79, 79, 255), "Close Auction Price"}};
    // HasBackColor is checked as well as the colour, so an entry must carry its own background and
    // not merely report a matching one.
    for (auto& e : entries) {
      TVornaColors* entry = colours.Find(e.name);
      ASSERT_TRUE(entry) << e.name;
      EXPECT_EQ(entry->BackColor(), e.back) << e.name;
      EXPECT_TRUE(entry->HasBackColor()) << e.name;
      EXPECT_EQ(entry->Caption(), e.caption);
    }

    // the opening action puts the security in, as the activator does
    ctx->GetParams()->Put("BOARDID", "TQBR");
    ctx->GetParams()->Put("SECCODE", "SBER");
    // the table scheme stands in for the main window's: white cells
    ctx->GetStyler()->Styles().SetColor(clWhite);
    // the window keeps the hidden fields out of its own table and paints the sides in the entries' colours
    TTableSourcesScope scope(trkQuotes, book);
    {
      // The inner block destroys the window before the scope and the store that supply its rows.
      TfrBrowseQuotes w(nullptr);
      w.resize(300, 200);
      w.SetBrowseContext(ctx);
      w.Display();
      ASSERT_TRUE(w.Quotes());
      std::vector<std::string> names;
      for (int i = 0; i < w.Quotes()->Columns()->Count(); ++i)
        names.push_back(w.Quotes()->Columns()->Items(i)->Name());
      // QUANTITY is split into a buy and a sell column while PRICE is shared; BUYSELL and the
      // hidden fields do not appear.
      EXPECT_EQ(names, (std::vector<std::string>{"PRICE", "QUANTITYB", "QUANTITYS", "RecNoB", "RecNoS"}));
      w.show();
      QApplication::processEvents();
      QImage img = w.Grid->grab().toImage().convertToFormat(QImage::Format_RGB32);
      // Samples 2 pixels in from the cell's top left corner, to hit the background and not the
      // border or the text.
      auto backAt = [&](int col, int row) {
        TRect r = w.Grid->GetActualCellBounds({col, row});
        return QColor(img.pixel(r.Left + 2, r.Top + 2));
      };
      int qtyB = w.Grid->VekColumns().Find("QUANTITYB")->Index(), qtyS = w.Grid->VekColumns().Find("QUANTITYS")->Index();
      // Prices rise downwards: the buy order at 100 is in row 0 and the sell order at 101 in row
      // 1, each with its own side's colour.
      EXPECT_EQ(backAt(qtyB, 0), QColor(213, 255, 213));
      EXPECT_EQ(backAt(qtyS, 1), QColor(255, 213, 213));
      // The book has two rows, so a row count in the caption would read "2 - ".
      EXPECT_EQ(w.FormatCaption(true).find("2 - "), std::string::npos) << "no row count";
    }
  }
  SetModalAnswerHook(old);
}

// A fresh settings folder: the order book opens with the built-in template "Котировки".
class QuotesDefaultTemplate : public SettingsTestFolders {};

TEST_F(QuotesDefaultTemplate, FreshSettingsOpenTheClassicBookOfThreeColumns) {
  InitOffscreenApplication();
  TModalAnswerHook old = SetModalAnswerHook([](TModalQuestion&) { return 1; });
  {
    TVornaSettingsManager& m = OpenManager();
    // Nothing has been saved in this folder yet, so what is found here must come from the built-in
    // templates.
    auto node = m.GetTemplates()->Find("Table", "Quotes", "", true, false);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->GetAttr("Name"), "Котировки");
    TVekStore store("QuotesTemplateStore");
    TVekTable* book = store.Tables()->Add("BOOK");
    book->Columns()->Add("BUYSELL", dtAnsiString)->SetLength(1);
    book->Columns()->Add("PRICE", dtDouble);
    book->Columns()->Add("QUANTITY", dtInt32);
    book->Columns()->Add("YIELD", dtDouble);
    book->Insert({"B", 10.0, 5, 1.0});
    TTableSourcesScope scope(trkQuotes, book);
    IRef<TTestBrowseContext> ctx(new TTestBrowseContext("Quotes"));
    TfrBrowseQuotes w(nullptr);
    w.SetBrowseContext(ctx.get());
    w.Display();
    // Clears the mode first, so that the "Z-Mode" checked below can only have been set by loading
    // the template.
    w.SetBrowseMode("");
    w.LoadLayout(IRef<IXmlNode>(node.get()), lmTemplate);
    EXPECT_EQ(w.BrowseMode(), "Z-Mode");
    std::vector<std::string> shown;
    std::vector<int> widths;
    // Cells without a column behind them are skipped, so the lists hold real columns in their
    // displayed order.
    for (int i = 0; i < w.Grid->ColCount(); ++i)
      if (TVekGridColumn* c = w.Grid->ColumnByCell(i)) {
        shown.push_back(c->Mapping());
        widths.push_back(c->Width());
      }
    // The source table has a YIELD column too, but this template does not show it.
    EXPECT_EQ(shown, (std::vector<std::string>{"QUANTITYB", "PRICE", "QUANTITYS"}));
    // three columns of 48 fitted to the width stay equal
    ASSERT_EQ(widths.size(), 3u);
    // A width that does not divide by three leaves a remainder to hand out: 400 gives 133, 133 and
    // 134, so a difference of 1 still counts as equal.
    EXPECT_LE(std::max({widths[0], widths[1], widths[2]}) - std::min({widths[0], widths[1], widths[2]}), 1);
    EXPECT_TRUE(w.Grid->Options() & GridOption(vgoFitWidth));
    EXPECT_TRUE(w.Grid->Options() & GridOption(vgoRowHilight));
  }
  SetModalAnswerHook(old);
}

} // namespace
