#pragma once
// Fakes of the streaming adapter's tests and benchmark: the owner with the main store, an order-book
// context and a markets tree whose market 1 is stock/shares (ZRSE) and 2 stock/deposit (no scope).
#include <string>
#include <vector>

#include "grid/action/VekContext.h"
#include "grid/action/VekMarketType.h"
#include "grid/action/VekParams.h"
#include "store/tables/VekData.Stores.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngZLK.h"

class TZLKTestHost : public TObject, public IZLKOwnerHost {
public:
  TVekStore* GetMainStore() override { return &Store; }
  // the titles of the books offered to the real-time export
  void AddRTDEDataSource(TAVKTableResource*, const std::string& Title) override { Sources.push_back(Title); }
  TVekStore Store{"AVK"};
  std::vector<std::string> Sources;
};

class TBookContext : public TInterfacedObject, public IVekContext {
public:
  TBookContext(int MarketId, const std::string& Board, const std::string& Sec) {
    fParams.Add("MARKETID", Variant(MarketId));
    fParams.Add("BOARDID", Variant(Board));
    fParams.Add("SECCODE", Variant(Sec));
  }
  std::string GetCaption() override { return "Quotes"; }
  TVekMarketType GetMarket() override { return mktAnything; }
  TVekParams* GetParams() override { return &fParams; }
  std::string GetCode() override { return "Quotes"; }
  int GetHelpContext() override { return 0; }

private:
  TVekParams fParams;
};

inline IRef<IVornaMarketsTree> BookTree() {
  DropMarketsTree();
  auto Tree = CreateMarketsTree();
  TMarketEntity* Stock = Tree->Items()->AddChild(1, 1, "stock", "Stock", 0, true, true);
  Stock->AddChild(1, 2, "shares", "Shares", 0, true, true);
  Stock->AddChild(2, 3, "deposit", "Deposit", 0, true, false);
  return Tree;
}
