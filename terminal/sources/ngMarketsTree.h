#pragma once
// The markets tree: trading engines, their markets, board groups and boards, with the switches that
// decide which windows may be opened for them; one shared tree per process.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Variant.h"
#include "platform/xml/zrXML.h"

class TVekStore;
class TVekTable;
class TVornaIface;

enum TEntityType { etRoot, etEngine, etMarket, etBoards, etBoard };

enum TIgnoreAction { iaNoTrades, iaNoQuotes, iaNoChart, iaNoHistory, iaNoListing };
// bit values 1, 2, 4, 8, 16
using TIgnoreActions = uint8_t;
constexpr TIgnoreActions IgnoreBit(TIgnoreAction a) { return TIgnoreActions(1u << a); }

class TMarketEntity {
public:
  TMarketEntity(TEntityType EType, TMarketEntity* Parent);
  TMarketEntity(const TMarketEntity&) = delete;
  TMarketEntity& operator=(const TMarketEntity&) = delete;

  // A child of the next kind; nil for a board.
  TMarketEntity* AddChild(int32_t ChId, int32_t ChResId, const std::string& ChName,
                          const std::string& ChTitle, TIgnoreActions aIgnore, bool aIsTraded,
                          bool aIsDefault);
  // Applies the configuration's ModifyTree element (null does nothing).
  void ConfigModify(const IRef<IXmlElement>& xCfg);
  TMarketEntity* GetChildNode(int Ind) const;
  int Count() const { return int(fItems.size()); }
  // Frees the child at Ind and its subtree.
  void Delete(int Ind);
  int TradedCount() const;
  bool IsTraded() const { return TradedCount() > 0; }
  int SiblingCount() const;
  bool IsIndex() const { return fIsIndex; }
  bool IsDefault() const { return fIsDefault; }
  TIgnoreActions IgnoreActions() const { return fIgnore; }
  bool Ignores(TIgnoreAction a) const { return (fIgnore & IgnoreBit(a)) != 0; }
  bool BoardIsTraded() const { return fBoardIsTraded; }
  // The engine above (or this node when it is one); nil above engines.
  TMarketEntity* Engine() const;

  bool fBoardIsTraded = true;
  TIgnoreActions fIgnore = 0;
  bool fIsIndex = false;
  bool fIsDefault = false;
  int32_t Id = 0;
  int32_t ResId = 0;
  std::string Name;
  std::string Title;
  TMarketEntity* Parent = nullptr;
  TEntityType EType = etRoot;

private:
  std::vector<std::unique_ptr<TMarketEntity>> fItems;
};

class IVornaMarketsTree : public virtual IInterface {
public:
  virtual TMarketEntity* EngineById(int32_t Id) = 0;
  virtual TMarketEntity* MarketById(int32_t Id) = 0;
  virtual TMarketEntity* BGroupById(int32_t MarketId, int32_t Id) = 0;
  virtual TMarketEntity* BGroupById_(const Variant& MarketId, const Variant& Id) = 0;
  virtual TMarketEntity* BoardById(int32_t MarketId, const std::string& BoardId) = 0;
  virtual TMarketEntity* BoardById_(int32_t MarketId, const Variant& BoardId) = 0;
  virtual std::string MarketLongName(int32_t MarketId, bool Simplified) = 0;
  virtual std::string EngineLongName(int32_t EngId) = 0;
  virtual TMarketEntity* Items() = 0;
};

class TMarketsTree : public TInterfacedObject, public IVornaMarketsTree {
public:
  TMarketsTree();
  TMarketEntity* EngineById(int32_t Id) override;
  TMarketEntity* MarketById(int32_t Id) override;
  TMarketEntity* BGroupById(int32_t MarketId, int32_t Id) override;
  TMarketEntity* BGroupById_(const Variant& MarketId, const Variant& Id) override;
  TMarketEntity* BoardById(int32_t MarketId, const std::string& BoardId) override;
  TMarketEntity* BoardById_(int32_t MarketId, const Variant& BoardId) override;
  std::string MarketLongName(int32_t MarketId, bool Simplified) override;
  std::string EngineLongName(int32_t EngId) override;
  TMarketEntity* Items() override { return &fItems; }

private:
  TMarketEntity fItems{etRoot, nullptr};
};

// The shared tree: made when there is none; the current one (nil when none); the unit's reference
// released (holders keep the tree alive).
IRef<IVornaMarketsTree> CreateMarketsTree();
IRef<IVornaMarketsTree> MarketsTree();
void DropMarketsTree();

// "BOARDS_<ENGINE>" and "SECUNIQ_<ENGINE>" of the market's engine in Store; nil for an unknown
// market or a market without an engine.
TVekTable* BoardsLookupTable(TVekStore* Store, int32_t MarketId);
TVekTable* SecUniqTable(TVekStore* Store, int32_t MarketId);

// What the client keeps of the build.
struct TMarketsTreeBuild {
  TMarketEntity* fTree = nullptr; // the root, nil after a failed build
  bool fSysTablesOk = false;
  std::string Error;              // the failure that dropped the tree, empty when none
};

// Builds the shared tree from the markets-tree answer (HTTP status and body), with its store
// tables, through Builder. Never raises; true once the markets block was found.
bool BuildMarketsTree(TVornaIface& Builder, int HttpStatus, std::string_view Answer,
                      TMarketsTreeBuild& State);
