/*
 * Drives the table window over three trades and one resource whose kind, board, security and built
 * state each test sets for itself. Display acquires the resource and, once that is built, binds
 * the grid, picks the columns and sets the caption. Anything meant to influence this, such as the
 * order or a loaded layout, must therefore be in place before Display, which is why Open can leave
 * that call to the test. Dialogs are answered by a hook that keeps their texts, so no test waits
 * for a user. Layouts travel through an XML element from one window to the next.
 */
#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ModalAnswer.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/xml/zrXML.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/windows/ngBrowseTableFrame.h"
#include "WindowsFixture.h"

namespace {

// Answers every dialog with OK and keeps their texts.
struct TDialogs {
  std::vector<std::string> Texts;
  TModalAnswerHook Old;
  TDialogs() {
    // The hook holds this object's address, so the object must stay where it is and put the old
    // hook back before it goes.
    Old = SetModalAnswerHook([this](TModalQuestion& q) {
      // The main instruction is kept if there is one, otherwise the content, so a test compares
      // one text for each dialog.
      Texts.push_back(q.MainInstruction.empty() ? q.Content : q.MainInstruction);
      return 1;
    });
  }
  ~TDialogs() { SetModalAnswerHook(Old); }
};

// The source scope and the dialog hook are declared ahead of the window and so outlive it; dialogs
// and releases during its destruction still reach them.
struct TableWindowFixture : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  TSourcesScope scope;
  TDialogs dialogs;
  std::unique_ptr<TVekStore> store = std::make_unique<TVekStore>("TableWindowStore");
  TVekTable* trades = new TVekTable("R_TRADES_TQBR1");
  IRef<TTestResource> res{new TTestResource};
  IRef<TTestBrowseContext> ctx;
  std::unique_ptr<TfrBrowseTable> window;

  void SetUp() override {
    store->AddTable(trades);
    trades->Columns()->Add("TRADENO", dtInt64);
    trades->Columns()->Add("RECNO", dtInt64);
    trades->Columns()->Add("BOARDID", dtAnsiString)->SetLength(8);
    trades->Columns()->Add("SECID", dtAnsiString)->SetLength(8);
    trades->Columns()->Add("PRICE", dtDouble);
    trades->Columns()->Add("QUANTITY", dtInt32);
    // Trade numbers run 10, 12, 11 against record numbers 1, 2, 3, so the two orders differ. The
    // prices serve the decimals test: two that rounding would raise, and a negative one below 1.
    trades->Insert({int64_t(10), int64_t(1), "TQBR", "SBER", 250.75, 10});
    trades->Insert({int64_t(12), int64_t(2), "TQBR", "SBER", 251.5, 3});
    trades->Insert({int64_t(11), int64_t(3), "TQBR", "SBER", -0.25, 1});
    res->ResKind = trkTrades;
    res->ResTable = trades;
    scope.Sources.OnAcquire = [this](const std::string&) { return IRef<ITableResource>(res.get()); };
  }
  void TearDown() override {
    window.reset();
    ctx.reset();
    store.reset();
  }
  // With display false the caller can still change the context or load a layout. On a second call
  // the new window is built first, and the assignment then destroys the former one.
  TfrBrowseTable& Open(const std::string& code, bool display = true) {
    ctx = new TTestBrowseContext(code);
    ctx->Caption = code == "SecTrades" ? "Trades" : code;
    ctx->Params.Add("MARKETID", 1);
    ctx->Params.Add("BOARDID", "TQBR");
    window = std::make_unique<TfrBrowseTable>(nullptr);
    window->resize(600, 300);
    window->SetBrowseContext(ctx.get());
    if (display)
      window->Display();
    return *window;
  }
  // Field names of the grid's columns from left to right, so a comparison checks the order as well
  // as the choice.
  std::vector<std::string> Shown() {
    std::vector<std::string> r;
    for (int i = 0; i < window->Grid->ColCount(); ++i)
      r.push_back(window->Grid->ColumnByCell(i)->Mapping());
    return r;
  }
  bool IsShown(const std::string& n) {
    auto s = Shown();
    return std::find(s.begin(), s.end(), n) != s.end();
  }
};

TEST_F(TableWindowFixture, UnknownCodeAndUntradedSecurities) {
  TfrBrowseTable& w = Open("Bogus");
  EXPECT_EQ(dialogs.Texts, std::vector<std::string>{"Acquired frame is of unknown type."});
  EXPECT_FALSE(w.Resource());
  // An unknown code ends in the message before any resource is asked for.
  EXPECT_TRUE(scope.Sources.Acquired.empty());

  dialogs.Texts.clear();
  scope.Sources.EmptyStatics = true;
  res->ResKind = trkSecs;
  TfrBrowseTable& s = Open("Secs", false);
  // Display raises after its dialog, so the window was opened without displaying to let the
  // exception be caught here.
  EXPECT_THROW(s.Display(), EDisplayAborted);
  EXPECT_EQ(dialogs.Texts,
            std::vector<std::string>{"Some securities tables could not be presented since they are not traded now"});
  EXPECT_TRUE(s.NotToReopen());
  EXPECT_FALSE(s.Resource());
  EXPECT_EQ(res->Released.size(), 1u) << "the window left the resource";
  IRef<IXmlNode> layout(CreateXmlElement("Window").get());
  s.SaveLayout(layout, lmComplete);
  // The refusal goes into the saved layout too, so that the window is not opened again from it.
  EXPECT_EQ(layout->GetAttr("Closed"), "true");
}

TEST_F(TableWindowFixture, AcquiresOnceAndBindsWhenBuilt) {
  TfrBrowseTable& w = Open("SecTrades");
  // Open has displayed the window once already. While the resource is unbuilt, a repeated Display
  // must keep the one it holds and not acquire another.
  w.Display();
  EXPECT_EQ(scope.Sources.Acquired.size(), 1u) << "displayed twice before built";
  EXPECT_FALSE(w.Grid->GetView());
  res->IsBuilt = true;
  w.Display(); // what the resource does once its table is built
  ASSERT_TRUE(w.Grid->GetView());
  EXPECT_EQ(w.Grid->GetView()->Count(), 3);
  EXPECT_EQ(w.Caption(), "3 - T+ Shares - Trades");
  trades->Insert({int64_t(13), int64_t(4), "TQBR", "SBER", 252.0, 1});
  // The row goes straight into the table and reaches the view without another Display; only the
  // caption has to be renewed for the count to go from 3 to 4.
  w.UpdateCaption(false);
  EXPECT_EQ(w.Caption(), "4 - T+ Shares - Trades") << "live view";
  res->IsDelayed = true;
  w.Display();
  EXPECT_EQ(w.Caption(), "[Delayed] 4 - T+ Shares - Trades");
}

TEST_F(TableWindowFixture, TradesOfOneSecurityHideBoardAndSecurity) {
  res->IsBuilt = true;
  // With one security on one board both columns would repeat the same value in each row, so they
  // are hidden.
  res->Sec = "SBER";
  Open("SecTrades");
  EXPECT_FALSE(IsShown("BOARDID"));
  EXPECT_FALSE(IsShown("SECID"));
  EXPECT_TRUE(IsShown("PRICE"));

  res->Sec.clear();
  res->Board = "ALL";
  Open("AllTrades");
  EXPECT_TRUE(IsShown("BOARDID")) << "all boards keep BOARDID";
  EXPECT_TRUE(IsShown("SECID"));

  res->Board = "TQBR";
  res->Sec = "SBER";
  // The two fields go even when the resource names them itself: of the four defaults only TRADENO
  // and PRICE stay.
  res->Defaults = "TRADENO,BOARDID,SECID,PRICE";
  Open("SecTrades");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"TRADENO", "PRICE"})) << "taken out of the default fields";
}

TEST_F(TableWindowFixture, TradenoBecomesRecnoForRecordNumbers) {
  res->IsBuilt = true;
  res->RecNo = true;
  // Only an order that is TRADENO alone, in either case, is turned into RECNO; with a direction
  // after it the order stays as written.
  struct Case {
    const char* Order;
    const char* Bound;
  } cases[] = {{"TRADENO", "RECNO"}, {"tradeno", "RECNO"}, {"TRADENO desc", "TRADENO desc"}};
  for (const Case& c : cases) {
    TfrBrowseTable& w = Open("SecTrades", false);
    // Set before Display, which writes the order it really uses back into the context, where the
    // test reads it.
    ctx->Order = c.Order;
    w.Display();
    EXPECT_EQ(ctx->Order, c.Bound) << c.Order;
  }
}

TEST_F(TableWindowFixture, HideDecimalsShowsIntegerParts) {
  res->IsBuilt = true;
  TfrBrowseTable& w = Open("SecTrades");
  TVekGridColumn* price = w.Grid->VekColumns().Find("PRICE");
  TVekGridColumn* qty = w.Grid->VekColumns().Find("QUANTITY");
  // Row -1 is the header. The popup handler decides for the clicked column whether the item is
  // shown and checked, so it has to run before each look at the item.
  w.HeaderMenuPopup({qty->Index(), -1});
  EXPECT_FALSE(w.HideDecimals->isVisible()) << "not on integers";
  w.HeaderMenuPopup({price->Index(), -1});
  EXPECT_TRUE(w.HideDecimals->isVisible());
  EXPECT_FALSE(w.HideDecimals->isChecked());
  w.HideDecimals->trigger();
  EXPECT_EQ(price->Tag, 1);
  std::vector<std::string> texts;
  for (int r = 0; r < w.Grid->GetView()->Count(); ++r)
    texts.push_back(w.Grid->GetCellText({price->Index(), r}));
  // Sorted as text so that the check does not depend on the row order of the view; the minus sign
  // comes before the digits.
  std::sort(texts.begin(), texts.end());
  // 251.5 gives 251 where rounding would give 252, and -0.25 keeps its sign as "-0".
  EXPECT_EQ(texts, (std::vector<std::string>{"-0", "250", "251"})) << "cut, not rounded";
  w.HeaderMenuPopup({price->Index(), -1});
  EXPECT_TRUE(w.HideDecimals->isChecked());

  // the list goes into the layout and comes back
  IRef<IXmlNode> layout(CreateXmlElement("Window").get());
  w.SaveLayout(layout, lmLastUsed);
  EXPECT_EQ(layout->ChildText("HideDecDigits"), "PRICE");
  TfrBrowseTable& again = Open("SecTrades", false);
  // The layout is loaded before there are bound columns; Display has to apply the kept list when
  // it makes them.
  again.LoadLayout(layout, lmLastUsed);
  again.Display();
  EXPECT_EQ(again.Grid->VekColumns().Find("PRICE")->Tag, 1);
}

TEST_F(TableWindowFixture, LayoutCodeNamesTheMarket) {
  TfrBrowseTable& w = Open("SecTrades", false);
  EXPECT_EQ(w.LayoutCode(), "SecTrades/Stock Shares");
  EXPECT_EQ(w.LayoutCodeShort(), "SecTrades");
  // This market has no long name in the tree, so the code stays without the part after the slash.
  ctx->Params.Put("MARKETID", 5);
  EXPECT_EQ(w.LayoutCode(), "SecTrades") << "no long name";
}

TEST_F(TableWindowFixture, UnbuiltWindowKeepsItsLayoutAndListingsAreClosed) {
  const char* saved = "<Window><Template><Order>PRICE</Order></Template><Filter Active=\"true\"/></Window>";
  IRef<IXmlNode> loaded(LoadXmlDocumentFromXML(saved)->DocumentElement().get());
  TfrBrowseTable& w = Open("SecTrades", false);
  w.LoadLayout(loaded, lmLastUsed);
  w.Display();
  IRef<IXmlNode> out(CreateXmlElement("Window").get());
  // The resource is not built, so the grid has no order of its own to save. The loaded layout has
  // to be written out again, or closing early would lose the user's settings.
  w.SaveLayout(out, lmLastUsed);
  EXPECT_NE(out->XML().find("<Order>PRICE</Order>"), std::string::npos) << out->XML();
  EXPECT_FALSE(out->HasAttribute("Closed"));

  res->ResKind = trkListing;
  TfrBrowseTable& l = Open("Listing");
  IRef<IXmlNode> lo(CreateXmlElement("Window").get());
  l.SaveLayout(lo, lmComplete);
  EXPECT_EQ(lo->GetAttr("Closed"), "true");
}

TEST_F(TableWindowFixture, DropSwitchesTheResourceOrLeavesTheWindow) {
  res->IsBuilt = true;
  TfrBrowseTable& w = Open("SecTrades");
  ctx->Params.Add("SECCODE", "SBER");
  std::unique_ptr<QMimeData> gazp(MakeSecurityMime({1, "TQBR", "GAZP"}));
  EXPECT_TRUE(w.FrameDragOver(&w, nullptr, gazp.get()));
  std::string seen;
  // Reads the code at the moment of the switch, which shows that the context already carries the
  // new security when the sources are called.
  scope.Sources.OnSwitch = [&](IVekBrowseContext* c, IRef<ITableResource>&) {
    seen = c->GetParams()->Get("SECCODE").AsString();
  };
  EXPECT_TRUE(w.FrameDragDrop(&w, nullptr, gazp.get()));
  EXPECT_EQ(seen, "GAZP");
  EXPECT_EQ(scope.Sources.Switches, 1);

  scope.Sources.OnSwitch = [](IVekBrowseContext*, IRef<ITableResource>&) { throw Exception("board closed"); };
  std::unique_ptr<QMimeData> lkoh(MakeSecurityMime({1, "TQBR", "LKOH"}));
  EXPECT_FALSE(w.FrameDragDrop(&w, nullptr, lkoh.get()));
  // The new code is put into the context before the switch, so a failed switch has to put the
  // former one back: GAZP from the first drop, not LKOH.
  EXPECT_EQ(ctx->Params.Get("SECCODE").AsString(), "GAZP") << "the window is as it was";
  EXPECT_EQ(w.Resource(), res.get());
}

} // namespace
