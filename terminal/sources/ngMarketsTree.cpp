/*
 * Builds and serves the process-wide tree of engines, markets, board groups and boards.
 * BuildMarketsTree parses the service's XML answer, adds the levels from the top down, applies the
 * local configuration and fills the store's board tables. The lookups walk the nodes by id or
 * code, and the table helpers climb from a market to its engine to form a table name. One shared
 * reference holds the tree: a failed build drops it, and MarketsTree then returns nil until
 * CreateMarketsTree makes a new one. gTreeLock guards that reference, not the nodes.
 */
#include "terminal/sources/ngMarketsTree.h"

#include <mutex>

#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/sources/ngStorage.h"

// ---- TMarketEntity --------------------------------------------------------------------------

TMarketEntity::TMarketEntity(TEntityType aType, TMarketEntity* aParent) : Parent(aParent), EType(aType) {}

// The child's type is the parent's plus one, so the order of the TEntityType values must follow
// the depth of the tree. A board is the lowest level and takes no children. The new node stays
// owned by fItems; the returned pointer is valid until the node is deleted.
TMarketEntity* TMarketEntity::AddChild(int32_t ChId, int32_t ChResId, const std::string& ChName,
                                       const std::string& ChTitle, TIgnoreActions aIgnore,
                                       bool aIsTraded, bool aIsDefault) {
  if (EType == etBoard)
    return nullptr;
  auto child = std::make_unique<TMarketEntity>(TEntityType(EType + 1), this);
  child->Id = ChId;
  child->ResId = ChResId;
  child->Name = ChName;
  child->Title = ChTitle;
  child->fIgnore = aIgnore;
  child->fBoardIsTraded = aIsTraded;
  child->fIsDefault = aIsDefault;
  fItems.push_back(std::move(child));
  return fItems.back().get();
}

TMarketEntity* TMarketEntity::GetChildNode(int Ind) const {
  return Ind >= 0 && Ind < Count() ? fItems[size_t(Ind)].get() : nullptr;
}

void TMarketEntity::Delete(int Ind) {
  if (Ind >= 0 && Ind < Count())
    fItems.erase(fItems.begin() + Ind);
}

// Above the boards this counts direct children with something traded below them, not boards. A
// group with three boards, two of them traded, gives 2; a market with that group and an untraded
// one gives 1.
int TMarketEntity::TradedCount() const {
  if (EType == etBoard)
    return fBoardIsTraded ? 1 : 0;
  int n = 0;
  for (const auto& c : fItems)
    if (c->TradedCount() > 0)
      ++n;
  return n;
}

// The node itself is not counted: an only child gives 0, and -1 marks a node without a parent.
int TMarketEntity::SiblingCount() const {
  return Parent ? Parent->Count() - 1 : -1;
}

// Climbs from the node itself, so an engine returns itself, while the root, which lies above the
// engines, gives nil.
TMarketEntity* TMarketEntity::Engine() const {
  const TMarketEntity* n = this;
  while (n && n->EType > etEngine)
    n = n->Parent;
  return n && n->EType == etEngine ? const_cast<TMarketEntity*>(n) : nullptr;
}

// Applies the local overrides to a market or board; other levels are left alone. The configuration
// key is the engine's name and the node's own, such as "stock/shares", so the node must already
// hang in the tree with its name set. A node without a matching element keeps its values.
void TMarketEntity::ConfigModify(const IRef<IXmlElement>& xCfg) {
  if (!xCfg)
    return;
  TMarketEntity* eng = Engine();
  if (!eng)
    return;
  if (EType == etMarket) {
    IRef<IXmlElement> m = xCfg->SelectChild("Market", "Name", eng->Name + "/" + Name);
    if (!m)
      return;
    static const std::pair<const char*, TIgnoreAction> switches[] = {
        {"NoTrades", iaNoTrades}, {"NoQuotes", iaNoQuotes},   {"NoChart", iaNoChart},
        {"NoHistory", iaNoHistory}, {"NoListing", iaNoListing}};
    for (const auto& [attr, action] : switches)
      if (m->GetBoolAttr(attr, false))
        fIgnore |= IgnoreBit(action); // 0 never takes back what the service switched off
    fIsIndex = m->GetBoolAttr("IsIndex", false);
  } else if (EType == etBoard) {
    // Without an IsTraded attribute the board keeps the value the service gave; with one, the
    // configuration can switch trading on as well as off.
    IRef<IXmlElement> b = xCfg->SelectChild("Board", "Name", eng->Name + "/" + Name);
    if (b)
      fBoardIsTraded = b->GetBoolAttr("IsTraded", fBoardIsTraded);
  }
}

// ---- TMarketsTree ---------------------------------------------------------------------------

TMarketsTree::TMarketsTree() {
  fItems.ResId = 0;
}

TMarketEntity* TMarketsTree::EngineById(int32_t Id) {
  TMarketEntity* r = nullptr;
  for (int i = 0; i < fItems.Count(); ++i)
    if (fItems.GetChildNode(i)->Id == Id)
      r = fItems.GetChildNode(i);
  return r;
}

// Searches the markets of all engines without stopping at a hit, so with a repeated id the last
// one wins. BGroupById stops at the first match instead.
TMarketEntity* TMarketsTree::MarketById(int32_t Id) {
  TMarketEntity* r = nullptr;
  for (int i = 0; i < fItems.Count(); ++i) {
    TMarketEntity* e = fItems.GetChildNode(i);
    for (int j = 0; j < e->Count(); ++j)
      if (e->GetChildNode(j)->Id == Id)
        r = e->GetChildNode(j);
  }
  return r;
}

TMarketEntity* TMarketsTree::BGroupById(int32_t MarketId, int32_t Id) {
  TMarketEntity* m = MarketById(MarketId);
  if (!m)
    return nullptr;
  for (int i = 0; i < m->Count(); ++i)
    if (m->GetChildNode(i)->Id == Id)
      return m->GetChildNode(i);
  return nullptr;
}

TMarketEntity* TMarketsTree::BGroupById_(const Variant& MarketId, const Variant& Id) {
  if (MarketId.IsNull() || Id.IsNull())
    return nullptr;
  return BGroupById(int32_t(MarketId.AsInt64()), int32_t(Id.AsInt64()));
}

// Boards are found by their code in Name, because BuildMarketsTree gives them all the Id 0. The
// last match within the market wins.
TMarketEntity* TMarketsTree::BoardById(int32_t MarketId, const std::string& BoardId) {
  TMarketEntity* m = MarketById(MarketId);
  if (!m)
    return nullptr;
  TMarketEntity* r = nullptr;
  for (int i = 0; i < m->Count(); ++i) {
    TMarketEntity* g = m->GetChildNode(i);
    for (int j = 0; j < g->Count(); ++j)
      if (g->GetChildNode(j)->Name == BoardId)
        r = g->GetChildNode(j);
  }
  return r;
}

TMarketEntity* TMarketsTree::BoardById_(int32_t MarketId, const Variant& BoardId) {
  if (BoardId.IsNull())
    return nullptr;
  return BoardById(MarketId, BoardId.AsString());
}

// For market "shares" of engine "stock" the simplified form is "stock/shares" and the full form
// "engines/stock/markets/shares". An unknown market gives an empty text.
std::string TMarketsTree::MarketLongName(int32_t MarketId, bool Simplified) {
  TMarketEntity* m = MarketById(MarketId);
  if (!m || !m->Parent)
    return {};
  return Simplified ? m->Parent->Name + "/" + m->Name
                    : "engines/" + m->Parent->Name + "/markets/" + m->Name;
}

std::string TMarketsTree::EngineLongName(int32_t EngId) {
  TMarketEntity* e = EngineById(EngId);
  return e ? "engines/" + e->Name : std::string();
}

// ---- the shared instance --------------------------------------------------------------------

namespace {
std::mutex gTreeLock;
IRef<IVornaMarketsTree>& SharedTree() {
  static IRef<IVornaMarketsTree> tree;
  return tree;
}
} // namespace

IRef<IVornaMarketsTree> CreateMarketsTree() {
  std::lock_guard<std::mutex> g(gTreeLock);
  if (!SharedTree())
    SharedTree() = IRef<IVornaMarketsTree>(new TMarketsTree);
  return SharedTree();
}

IRef<IVornaMarketsTree> MarketsTree() {
  std::lock_guard<std::mutex> g(gTreeLock);
  return SharedTree();
}

void DropMarketsTree() {
  // Declared before the lock guard on purpose: locals are destroyed in reverse order, so the lock
  // is released before this reference goes.
  IRef<IVornaMarketsTree> old;
  std::lock_guard<std::mutex> g(gTreeLock);
  old.swap(SharedTree()); // freed outside the lock when it was the last reference
}

namespace {
// Forms the name from the prefix and the engine's upper-case name: a market of engine "stock" with
// prefix "BOARDS_" leads to "BOARDS_STOCK". Holding the tree reference in a local keeps the nodes
// alive during the lookup, even if another thread drops the shared tree.
TVekTable* EngineTable(TVekStore* Store, int32_t MarketId, const char* Prefix) {
  IRef<IVornaMarketsTree> tree = MarketsTree();
  if (!tree || !Store)
    return nullptr;
  TMarketEntity* m = tree->MarketById(MarketId);
  if (!m || !m->Parent || m->Parent->EType != etEngine)
    return nullptr;
  return Store->FindTable(Prefix + UpperCase(m->Parent->Name));
}
} // namespace

TVekTable* BoardsLookupTable(TVekStore* Store, int32_t MarketId) {
  return EngineTable(Store, MarketId, "BOARDS_");
}

TVekTable* SecUniqTable(TVekStore* Store, int32_t MarketId) {
  return EngineTable(Store, MarketId, "SECUNIQ_");
}

// ---- building -------------------------------------------------------------------------------

namespace {

// A missing attribute counts as true, so a feature is switched off only by an explicit false. No
// attribute here sets iaNoListing; that bit can come from the configuration.
TIgnoreActions RowIgnore(const IRef<IXmlElement>& row) {
  TIgnoreActions r = 0;
  if (!row->GetBoolAttr("has_trades", true))
    r |= IgnoreBit(iaNoTrades);
  if (!row->GetBoolAttr("has_orderbook", true))
    r |= IgnoreBit(iaNoQuotes);
  if (!row->GetBoolAttr("has_candles", true))
    r |= IgnoreBit(iaNoChart);
  if (!row->GetBoolAttr("has_history", true))
    r |= IgnoreBit(iaNoHistory);
  return r;
}

int32_t IntAttr(const IRef<IXmlElement>& row, const char* name) {
  return int32_t(row->GetIntAttr(name, 0));
}

// Calls F with every element of Rows.
template <class F> void ForEachRow(const IRef<IXmlNodeList>& Rows, F&& f) {
  for (int i = 0; i < Rows->Count(); ++i)
    if (IRef<IXmlElement> row = Rows->Element(i))
      f(row);
}

// Nil stands for a missing block or one without a rows element, and the callers then skip that
// level.
IRef<IXmlNodeList> BlockRows(const IRef<IXmlElement>& root, std::string_view id) {
  IRef<IXmlElement> data = root->SelectChild("data", "id", id);
  if (!data)
    return nullptr;
  IRef<IXmlElement> rows = data->SelectChild("rows");
  return rows ? rows->ChildNodes() : nullptr;
}

// Text cut to the length of the table's column (Default when the column is missing).
std::string CutToColumn(TVekTable* Table, const char* Column, const std::string& Text, int Default) {
  TVekColumn* c = Table->Columns()->Find(Column);
  size_t len = size_t(c ? c->Length() : Default);
  return Utf8Length(Text) > len ? Utf8Copy(Text, 0, len) : Text;
}

void CreateBoardsTable(TVekStore* Store, const std::string& Name) {
  TVekTable* t = Store->Tables()->Add(Name);
  t->SetOptions(t->Options() + TVekTableOptions{vtoStaticData});
  TVekColumn* id = t->Columns()->Add("BOARDID", dtAnsiString);
  id->SetLength(4);
  id->SetDisplayLabel(Translator().Translate("AvkConst", "BoardId", "Board Id"));
  TVekColumn* grp = t->Columns()->Add("BGROUPID", dtInt32);
  grp->SetDisplayLabel(Translator().Translate("AvkConst", "BoardGroup", "Board Group"));
  TVekColumn* name = t->Columns()->Add("BOARDNAME", dtChar);
  TVekTable* boards = Store->FindTable("BOARDS");
  // The name column copies the length and label of BOARDS.TITLE when that column exists; otherwise
  // it gets length 150 and no label of its own.
  TVekColumn* title = boards ? boards->Columns()->Find("TITLE") : nullptr;
  name->SetLength(title ? title->Length() : 150);
  if (title)
    name->SetDisplayLabel(title->DisplayLabel());
  t->SetPrimaryKey("BOARDID");
  Logger().Send(LOG_LEVEL_TRACE, "CreateBoardsTable", Name);
}

} // namespace

bool BuildMarketsTree(TVornaIface& Builder, int HttpStatus, std::string_view Answer,
                      TMarketsTreeBuild& State) {
  bool result = false;
  // One counter numbers the nodes of all levels in the order they are added. In a new tree with
  // two engines and three markets the root gets 1, the engines 2 and 3, and the markets 4 to 6.
  int32_t counter = 1;
  TVekStore* store = Builder.Store();
  try {
    Builder.BuildSystemTables();
    Builder.PopulateEnumTables();
  } catch (const Exception& e) {
    Logger().SendException(nullptr, e);
  } catch (const std::exception&) {
  }
  State.fSysTablesOk = true;
  IRef<IVornaMarketsTree> tree = CreateMarketsTree();
  TMarketEntity* root = tree->Items();
  State.fTree = root;
  State.Error.clear();
  root->ResId = counter++;

  IRef<IXmlElement> cfg;
  // The configuration is optional: if it cannot be loaded, or its root element is not named after
  // the store, cfg stays nil and ConfigModify changes nothing.
  try {
    IRef<IXmlDocument> doc = LoadConfiguration();
    IRef<IXmlElement> avk = doc ? doc->DocumentElement() : nullptr;
    if (avk && avk->NodeName() == store->Name())
      cfg = avk->SelectChild("ModifyTree");
  } catch (...) {
    cfg = nullptr;
  }

  try {
    // The exceptions thrown from here on end in the handlers at the bottom, which record the
    // message and drop the tree.
    if (HttpStatus != 200)
      throw Exception(Format("Server error: %d", {HttpStatus}));
    IRef<IXmlDocument> doc;
    try {
      doc = LoadXmlDocumentFromXML(Answer);
    } catch (const EXmlError&) {
      doc = nullptr;
    }
    IRef<IXmlElement> xroot = doc ? doc->DocumentElement() : nullptr;
    if (!xroot)
      throw Exception("Bad tree xml.");
    // the indented text costs as much as the parse: made only for a trace that is on
    if (Logger().NeedLogging(LOG_LEVEL_TRACE))
      Logger().SendXmlData(LOG_LEVEL_TRACE, "Build Markets Tree from xml", doc->XML());

    std::vector<std::string> secUniqs;
    if (IRef<IXmlNodeList> rows = BlockRows(xroot, "markets")) {
      result = true;
      // The market rows are read twice because each also carries its engine's columns. This pass
      // makes the engines, the next one the markets: two rows for "stock" give one engine, one
      // BOARDS_STOCK table and two markets. The engine's ignore bits come from the first of its
      // rows.
      ForEachRow(rows, [&](const IRef<IXmlElement>& row) {
        int32_t engId = IntAttr(row, "trade_engine_id");
        if (tree->EngineById(engId))
          return; // an engine met again keeps its first node
        std::string engName = row->GetAttr("trade_engine_name");
        CreateBoardsTable(store, "BOARDS_" + UpperCase(engName));
        root->AddChild(engId, counter++, engName, row->GetAttr("trade_engine_title"), RowIgnore(row), true, false);
        secUniqs.push_back("SECUNIQ_" + UpperCase(engName));
      });
      // AddChild cannot return nil here, since the parent is an engine, so its result can be used
      // directly. The configuration is applied after adding because it needs the parent's name.
      ForEachRow(rows, [&](const IRef<IXmlElement>& row) {
        if (TMarketEntity* eng = tree->EngineById(IntAttr(row, "trade_engine_id")))
          eng->AddChild(IntAttr(row, "market_id"), counter++, row->GetAttr("market_name"), row->GetAttr("market_title"),
                        RowIgnore(row), true, false)
              ->ConfigModify(cfg);
      });
    }
    // Groups need their markets in place, and boards their groups, so the order of the blocks
    // matters. A row whose parent is unknown is skipped and uses up no number.
    if (IRef<IXmlNodeList> rows = BlockRows(xroot, "boardgroups")) {
      ForEachRow(rows, [&](const IRef<IXmlElement>& row) {
        if (TMarketEntity* m = tree->MarketById(IntAttr(row, "market_id")))
          m->AddChild(IntAttr(row, "board_group_id"), counter++, row->GetAttr("name"), row->GetAttr("title"),
                      RowIgnore(row), true, row->GetBoolAttr("is_default", false));
      });
    }
    if (IRef<IXmlNodeList> rows = BlockRows(xroot, "boards")) {
      TVekTable* all = store->FindTable("BOARDS");
      ForEachRow(rows, [&](const IRef<IXmlElement>& row) {
        int32_t marketId = IntAttr(row, "market_id");
        TMarketEntity* g = tree->BGroupById(marketId, IntAttr(row, "board_group_id"));
        if (!g)
          return;
        std::string code = row->GetAttr("boardid");
        std::string title = row->GetAttr("board_title");
        TMarketEntity* b =
            g->AddChild(0, counter++, code, title, RowIgnore(row), row->GetBoolAttr("is_traded", true), false);
        b->ConfigModify(cfg);
        if (TVekTable* bt = BoardsLookupTable(store, marketId)) // a failure here fails the build
          bt->Insert({Variant(code), Variant(int32_t(IntAttr(row, "board_group_id"))),
                      Variant(CutToColumn(bt, "BOARDNAME", title, 150))});
        if (all) {
          // A failed insert only leaves the board out of BOARDS; its node and its row in the
          // engine's table stay.
          try {
            // MARKETID carries the board group's id, as the service's clients expect; a title longer
            // than the column is cut, so the board is not lost from the table
            all->Insert({Variant(code), Variant(int32_t(g->Id)), Variant(g->Parent->Title),
                         Variant(CutToColumn(all, "TITLE", title, 150))});
          } catch (...) {
          }
        }
      });
    }
    // Removes markets that got no board group; an engine left without markets stays. The loop runs
    // backwards because Delete shifts the later nodes down: removing index 2 leaves 0 and 1 where
    // they were.
    for (int e = root->Count() - 1; e >= 0; --e) {
      TMarketEntity* eng = root->GetChildNode(e);
      for (int m = eng->Count() - 1; m >= 0; --m)
        if (eng->GetChildNode(m)->Count() == 0)
          eng->Delete(m);
    }
    Builder.BuildSecUniqs(secUniqs);
    result = true;
  } catch (const Exception& e) {
    State.Error = e.Message;
    Logger().Send(LOG_LEVEL_ERROR, "Build Markets Tree", e.Message);
    // The raw pointer is cleared along with the shared reference, because the nodes may be freed
    // once the local reference ends on return.
    State.fTree = nullptr;
    DropMarketsTree();
  } catch (const std::exception& e) {
    State.Error = e.what();
    State.fTree = nullptr;
    DropMarketsTree();
  }
  return result;
}
