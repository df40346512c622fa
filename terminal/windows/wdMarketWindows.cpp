/*
 * Connects the market window codes to their frame classes and fills the order-book action with its
 * settings. The two functions are independent: one feeds the factory that creates windows by code,
 * the other rewrites an action given by the caller.
 */
#include "terminal/windows/wdMarketWindows.h"

#include "controls/style/VornaStyle.h"
#include "grid/action/VekAction.Display.h"
#include "grid/action/VekParams.h"
#include "terminal/windows/ngBrowseNewsFrame.h"
#include "terminal/windows/wdBrowseQuotesFrame.h"
#include "terminal/windows/wdHistBrowseFrame.h"
#include "terminal/windows/wdHistPeriodBrowseFrame.h"

void RegisterMarketWindows() {
  // Bound as a reference because its address is registered; the address of a local copy would
  // dangle after the return.
  const TChildClass& factory = TfrBaseBrowse::Class();
  TfrBaseChild::RegisterFactory(&factory);
  factory.RegisterChild("Quotes", &TfrBrowseQuotes::Class());
  factory.RegisterChild("HistByDate", &TfrHistBrowse::Class());
  factory.RegisterChild("HistByPeriod", &TfrPeriodHistBrowse::Class());
  factory.RegisterChild("News", &TfrBrowseNews::Class());
}

void SetupQuotesAction(TVekBrowseAction& Action) {
  Action.SetName("Quotes");
  Action.SetCaption("Quotes");
  TVekParams& p = Action.Params();
  // Parameters, fields, hidden fields and colours are each cleared before they are filled, so a
  // second call on the same action does not double them.
  p.Clear();
  p.Add("MARKETID", "0");
  p.Add("BOARDID", "%BOARDID");
  p.Add("SECCODE", "%SECID");
  p.Add("DECIMALS", "%DECIMALS")->SetVisible(false);
  Action.SetStore("AVK");
  Action.Fields().Clear();
  for (const char* f : {"YieldB", "QuantityB", "PriceB", "BuySell", "Price", "Quantity", "Yield", "PriceS", "QuantityS",
                        "YieldS"})
    Action.Fields().Add(f);
  Action.HiddenFields().Clear();
  for (const char* f : {"BOARDID", "SECID", "SEQNUM", "SYSTIME", "DECIMALS"})
    Action.HiddenFields().Add(f);
  Action.Options = TVekBrowseOptions{boNoSorting, boNoRowCount, boRowHilight, boNoFilters, boMaxHeaderSpace};
  struct TEntry {
    const char *Name, *Caption;
    TColor Back;
  };
  const TEntry entries[] = {{"BuyOrders", "Buy orders", RGB(213, 255, 213)},
                            {"SellOrders", "Sell orders", RGB(255, 213, 213)},
                            {"Matching", "", clLime},
                            {"CloseAuctionPrice", "Close Auction Price", RGB(79, 79, 255)}};
  Action.Colors().Clear();
  for (const TEntry& e : entries) {
    TVornaColors* c = Action.Colors().Add();
    c->SetName(e.Name);
    // An empty caption, as for "Matching", is not set at all.
    if (*e.Caption)
      c->SetCaption(e.Caption);
    c->SetBackColor(e.Back);
    // Only the background is marked as specified, so the entry does not claim a text colour.
    c->SetSpecified(Bit(vcvBackColor));
  }
}
