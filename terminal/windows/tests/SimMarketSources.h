/*
 * Serves order books, history and news to windows from a local HTTP service and keeps the rows in
 * store tables. Acquire makes a resource, registers its consumer and returns before any data is
 * there; FirstLoad then runs from the event loop and ends in Display, or for history in
 * UpdateEdits. From then on the timer rewrites built books, while history rows come only when the
 * resource's Pump methods ask for them. Books and history share the path Get, Write, Built; news
 * fills its table by itself. The loads share the resource list and the store without locks, since
 * they run on the event loop.
 */
#pragma once
// The simulator's order books, history and news behind the windows' source interface, for the market
// windows' end-to-end tests: order books are rewritten as a whole on a timer (or when asked), history
// comes by date (the board group's rows of every board) or as the security's whole past, news from the
// RSS feed. Test code only: loads run on the Qt event loop, as the service's jobs come back.
#include <set>
#include <string>
#include <vector>

#include "SimSources.h"
#include "grid/action/VekParams.h"
#include "platform/rtl/DateTime.h"
#include "store/values/VekTypes.h"
#include "terminal/windows/ngResourceConsumer.h"
#include "terminal/windows/wdBaseDisplayFrame.h"
#include "terminal/windows/wdHtmlText.h"

// A POST with a JSON body; the answer's body.
inline std::string SimPost(int Port, const std::string& Path, const std::string& Json) {
  // Content-Length is the size in bytes, which is what HTTP wants, so text with multi-byte
  // characters is announced correctly.
  return LoopbackHttp(Port, "POST " + Path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                                "Content-Length: " + std::to_string(Json.size()) + "\r\n\r\n" + Json);
}

// The targets of the information service's requests after Since (the control channel's log).
inline std::vector<std::string> SimRequests(int ControlPort, int Since = 0) {
  std::vector<std::string> r;
  ISuperObject log = SO(SimGet(ControlPort, "/info/log?since=" + std::to_string(Since)));
  TSuperArray* list = log ? log->A("requests") : nullptr;
  for (int i = 0; list && i < list->Length(); ++i)
    r.push_back(list->GetO(i)->S("target"));
  return r;
}

inline std::string SimDay(TDateTime d) { return FormatDateTime("yyyy-mm-dd", d); }

// A table resource of the simulator that also knows the history's borders and loads on request.
class TSimMarketResource : public TSimResource, public IHistoryResource {
public:
  bool Forbidden() override { return IsForbidden; }
  TDateTime MinDate() override { return Min; }
  TDateTime MaxDate() override { return Max; }
  void PumpMarketHistory(TDateTime Date) override { OnPumpDate(Date); }
  void PumpSecurityHistory() override { OnPumpWhole(); }

  bool IsForbidden = false;
  // The board group's id, which LoadDate puts into its path to get the rows of the whole group.
  int Group = 0;
  std::string Engine;
  // Both stay 0 until FirstLoad has read the dates answer; LoadWhole builds its from and till out
  // of them, so it must run after that.
  TDateTime Min = 0, Max = 0;
  // Whole days already asked for; LoadDate skips a day found here.
  std::set<int> Dates;
  // Set at the first request for the whole past, before the load has run, so that further requests
  // do nothing.
  bool Whole = false;
  std::function<void(TDateTime)> OnPumpDate;
  std::function<void()> OnPumpWhole;
};

// Each Acquire makes a resource of its own, even for the same code and parameters. The resources
// stay in fResources until the destructor, so a released one still exists but has no consumers and
// is no longer refreshed.
class TSimMarketSources : public IDisplaySources {
public:
  TSimMarketSources(int Port, int RefreshMs = 200) : Tree(new TSimTree(Port)), fPort(Port) {
    IRef<IXmlDocument> doc = LoadXmlDocumentFromXML(SimGet(Port, "/avk/index.xml?lang=en"));
    IRef<IXmlElement> root = doc->DocumentElement();
    // Unlike the tree's constructor, this takes the blocks as present: an index without "markets"
    // or "boards" is not handled here.
    auto rows = [&](const char* id) { return root->SelectChild("data", "id", id)->SelectChild("rows")->SelectChildren("row"); };
    IRef<IXmlNodeList> markets = rows("markets"), boards = rows("boards");
    for (int i = 0; i < markets->Count(); ++i) {
      IRef<IXmlElement> m = markets->Element(i);
      fMarkets[int(m->GetIntAttr("market_id", 0))] = {m->GetAttr("trade_engine_name"), m->GetAttr("market_name")};
    }
    for (int i = 0; i < boards->Count(); ++i)
      fGroups[boards->Element(i)->GetAttr("boardid")] = int(boards->Element(i)->GetIntAttr("board_group_id", 0));
    fTimer.setInterval(RefreshMs);
    QObject::connect(&fTimer, &QTimer::timeout, [this] { RefreshBooks(); });
    fTimer.start();
    // Registered last, when the maps and the timer are ready for a window that asks at once. The
    // destructor takes the registration back first, before it drops the resources.
    SetDisplaySources(this);
  }
  ~TSimMarketSources() override {
    SetDisplaySources(nullptr);
    fResources.clear();
  }

  IRef<ITableResource> Acquire(const std::string& Code, IVekBrowseContext* Context,
                               IResourceConsumer* Consumer) override {
    IRef<TSimMarketResource> r = Make(Code, Context);
    if (!r)
      return nullptr;
    // The consumer is added before the load is scheduled, so the first Display, UpdateEdits or
    // SetForbidden reaches it.
    r->Consumers.push_back(Consumer);
    // The lambda holds r by value, which keeps the resource alive until the event loop runs it.
    // The caller gets its reference before any row is loaded.
    QTimer::singleShot(0, [this, r] { FirstLoad(r.get()); });
    return IRef<ITableResource>(r.get());
  }
  bool AllowEmptyStatics(ITableResource*) override { return false; }
  void SwitchTableRes(IVekBrowseContext*, IRef<ITableResource>&, IResourceConsumer*) override {
    throw Exception("not switched here");
  }
  void SwitchCandleRes(IResourceConsumer*) override {}
  IVornaMarketsTree* MarketsTree() override { return Tree.get(); }
  std::string TurnoverName(ITableResource*) override { return {}; }
  std::string ServiceHost() override { return "127.0.0.1"; }
  int ServicePort() override { return fPort; }
  bool Connected() override { return true; }

  // Every order book read again and rewritten as a whole.
  void RefreshBooks() {
    // Goes through a copy of the list, so a resource added during a load can't invalidate the
    // loop. News and history are left out, and so is a book whose first load brought no table.
    for (IRef<TSimMarketResource>& r : std::vector<IRef<TSimMarketResource>>(fResources))
      if (r->ResKind == trkQuotes && r->IsBuilt && !r->Consumers.empty())
        LoadBook(r.get());
  }
  std::string BookPath(TSimMarketResource* r) const {
    return Base(r) + "/boards/" + r->Board + "/securities/" + r->Sec + "/orderbook.json?avk.meta=on";
  }

  int MarketIdOf(const std::string& Engine, const std::string& Market) const {
    // A linear search by both names, since market names alone need not be unique across engines;
    // -1 means no such pair.
    for (auto& [id, names] : fMarkets)
      if (names.first == Engine && names.second == Market)
        return id;
    return -1;
  }

  IRef<TSimTree> Tree;
  TVekStore Store{"SimMarkets"};
  std::vector<IRef<TSimMarketResource>> fResources;

private:
  static std::string Param(IVekBrowseContext* c, const char* Name) { return ParamText(c->GetParams()->Get(Name)); }

  std::string Base(TSimMarketResource* r) const { return "/avk/engines/" + r->Engine + "/markets/" + r->MarketName; }
  std::string HistBase(TSimMarketResource* r) const {
    return "/avk/history/engines/" + r->Engine + "/markets/" + r->MarketName;
  }

  IRef<TSimMarketResource> Make(const std::string& Code, IVekBrowseContext* Context) {
    IRef<TSimMarketResource> r(new TSimMarketResource);
    r->ResKind = trkOther;
    if (Code == "Quotes")
      r->ResKind = trkQuotes;
    else if (Code == "HistByDate" || Code == "HistByPeriod")
      r->ResKind = trkHistory;
    else if (Code == "News")
      r->ResKind = trkNews;
    else
      return nullptr;
    // A missing MARKETID becomes 0. The map lookups below then add an empty entry for an id or
    // board they don't know, instead of failing.
    std::string market = Param(Context, "MARKETID");
    r->Market = market.empty() ? 0 : std::stoi(market);
    r->Engine = fMarkets[r->Market].first;
    r->MarketName = fMarkets[r->Market].second;
    r->Board = Param(Context, "BOARDID");
    r->Group = fGroups[r->Board];
    // An empty Sec marks history of many securities: FirstLoad then leaves the "/securities/" part
    // out of its path and asks for the board's dates.
    r->Sec = Code == "HistByDate" ? std::string() : Param(Context, "SECCODE");
    // The callbacks are stored in the resource itself, so they take a raw pointer; a counted
    // reference would make the resource hold itself and never be freed. fResources keeps it alive
    // meanwhile.
    TSimMarketResource* raw = r.get();
    r->OnPumpDate = [this, raw](TDateTime d) { QTimer::singleShot(0, [this, raw, d] { LoadDate(raw, d); }); };
    r->OnPumpWhole = [this, raw] {
      // LoadHistory appends rows, so running it twice for the same past would double them; Whole
      // lets just the first call through.
      if (!raw->Whole)
        QTimer::singleShot(0, [this, raw] { LoadWhole(raw); });
      raw->Whole = true;
    };
    fResources.push_back(r);
    return r;
  }

  // The document of a request; false when the service refused (403 is forbidden).
  bool Get(TSimMarketResource* r, const std::string& Path, ISuperObject& Doc) {
    std::string body = SimGet(fPort, Path);
    // An empty body gives a null document, which ends in false below just as an error does, but
    // without marking the resource forbidden.
    Doc = body.empty() ? ISuperObject() : SO(body);
    if (Doc && !Doc->S("error").empty()) {
      if (Doc->S("error").find("(403)") != std::string::npos) {
        r->IsForbidden = true;
        // Works on a copy, because a consumer may answer by calling Release, which erases it from
        // Consumers in the middle of the loop.
        for (IResourceConsumer* c : std::vector<IResourceConsumer*>(r->Consumers))
          c->SetForbidden(true);
      }
      return false;
    }
    return bool(Doc);
  }

  static Variant ValueOf(const ISuperObject& v, TVekColumn* c) {
    if (!v || v->IsType(stNull))
      return Variant::MakeNull();
    // Dates arrive as JSON text, so the column's type decides here, before the value's own type is
    // looked at: "2024-03-15" is read as 2024, 3 and 15. Text without three such numbers becomes
    // null.
    if (c->DataType() == dtDate) {
      int y = 0, m = 0, d = 0;
      return sscanf(v->AsString().c_str(), "%d-%d-%d", &y, &m, &d) == 3 ? Variant::FromDate(EncodeDate(y, m, d))
                                                                       : Variant::MakeNull();
    }
    if (v->IsType(stInt))
      return Variant(int64_t(v->AsInteger()));
    if (v->IsType(stDouble) || v->IsType(stCurrency))
      return Variant(v->AsDouble());
    return Variant(v->AsString());
  }

  // The block's rows into the table (made from the block's metadata the first time), in one freeze.
  void Write(TSimMarketResource* r, const ISuperObject& Doc, const std::string& Block, bool Replace) {
    TSuperArray* cols = Doc->A(Block + ".columns");
    TSuperArray* rows = Doc->A(Block + ".data");
    // An answer without the block leaves the table and Loads as they were, so a book keeps its
    // previous rows.
    if (!cols || !rows)
      return;
    if (!r->ResTable) {
      r->ResTable = Store.Tables()->Add("R_" + Block + "_" + std::to_string(fResources.size()) + "_" + r->Board);
      for (int i = 0; i < cols->Length(); ++i) {
        std::string c = cols->GetS(i), type = Doc->S(Block + ".metadata." + c + ".type");
        // A type not named here is stored as text.
        TVekDataType t = type == "double" ? dtDouble : type == "int32" ? dtInt32 : type == "int64" ? dtInt64
                                                     : type == "date"   ? dtDate
                                                                        : dtAnsiString;
        TVekColumn* col = r->ResTable->Columns()->Add(c, t);
        // Text columns get at least 32: metadata of 12 bytes gives 32, and 189 gives 189.
        if (t == dtAnsiString)
          col->SetLength(std::max<int>(32, int(Doc->I(Block + ".metadata." + c + ".bytes"))));
      }
    }
    TVekTable* t = r->ResTable;
    t->FreezeControls();
    // Books are cleared and refilled, so levels that are gone vanish; history passes false, so
    // that each page adds to those before it. Clearing inside the freeze keeps the empty state
    // between the two from being shown.
    if (Replace)
      t->Clear();
    for (int k = 0; k < rows->Length(); ++k) {
      TSuperArray* row = rows->GetO(k)->AsArray();
      TVekRecord* rec = t->NewRow(true);
      // Cells are matched by column name, and those beyond the shorter of the two lists are
      // ignored.
      for (int i = 0; row && i < row->Length() && i < cols->Length(); ++i)
        if (TVekColumn* c = t->Columns()->Find(cols->GetS(i)))
          rec->SetValueC(c, ValueOf(row->GetO(i), c));
      t->Records()->Add(rec);
    }
    t->UnlockControls();
    // Counts writes, not requests: a history of three pages raises it by three.
    ++r->Loads;
  }

  void Built(TSimMarketResource* r) {
    // Display is called once, when the table first exists. Later loads change the same table and
    // don't call it again, and a load that made no table leaves the resource unbuilt, so a later
    // one can still announce it.
    bool first = !r->IsBuilt;
    r->IsBuilt = r->ResTable != nullptr;
    if (first && r->IsBuilt)
      for (IResourceConsumer* c : std::vector<IResourceConsumer*>(r->Consumers))
        c->Display();
  }

  void FirstLoad(TSimMarketResource* r) {
    if (r->ResKind == trkQuotes) {
      LoadBook(r);
      Built(r);
    } else if (r->ResKind == trkNews) {
      LoadNews(r);
      Built(r);
    } else {
      // For history only the borders are loaded here, and no table is made; IsBuilt stays false
      // until a Pump method has brought rows or an empty block.
      ISuperObject doc;
      std::string path = HistBase(r) + "/boards/" + r->Board + (r->Sec.empty() ? "" : "/securities/" + r->Sec) +
                         "/dates.json?avk.meta=on";
      if (!Get(r, path, doc))
        return;
      auto day = [](const std::string& s) {
        int y = 0, m = 0, d = 0;
        return sscanf(s.c_str(), "%d-%d-%d", &y, &m, &d) == 3 ? EncodeDate(y, m, d) : 0.0;
      };
      TSuperArray* row = doc->A("dates.data") ? doc->A("dates.data")->GetO(0)->AsArray() : nullptr;
      if (!row)
        return;
      r->Min = day(row->GetS(0));
      r->Max = day(row->GetS(1));
      // Consumers without date edits are passed over by the cast. The borders are set before this
      // call, so an edit can read them through MinDate and MaxDate.
      for (IResourceConsumer* c : std::vector<IResourceConsumer*>(r->Consumers))
        if (auto* h = dynamic_cast<IHistoryEdits*>(c))
          h->UpdateEdits(true);
    }
  }

  void LoadBook(TSimMarketResource* r) {
    ISuperObject doc;
    if (Get(r, BookPath(r), doc))
      Write(r, doc, "orderbook", true);
  }

  // History pages of 100 rows until a short one.
  void LoadHistory(TSimMarketResource* r, const std::string& Path) {
    // With 250 rows the requests start at 0, 100 and 200, and the third page, of 50, ends the
    // loop. With exactly 200 a third, empty page is needed to see the end.
    for (int start = 0;; start += 100) {
      ISuperObject doc;
      if (!Get(r, Path + "&start=" + std::to_string(start), doc))
        return;
      Write(r, doc, "history", false);
      TSuperArray* rows = doc->A("history.data");
      if (!rows || rows->Length() < 100)
        break;
    }
    Built(r);
  }

  void LoadDate(TSimMarketResource* r, TDateTime d) {
    // The time of day is cut off, so 45000.25 and 45000.75 are the same day. The day is marked
    // before the request, as LoadHistory appends and a second run would double its rows.
    if (!r->Dates.insert(int(d)).second)
      return;
    LoadHistory(r, HistBase(r) + "/boardgroups/" + std::to_string(r->Group) + "/securities.json?avk.meta=on&date=" +
                       SimDay(d));
  }

  void LoadWhole(TSimMarketResource* r) {
    LoadHistory(r, HistBase(r) + "/boards/" + r->Board + "/securities/" + r->Sec + ".json?avk.meta=on&from=" +
                       SimDay(r->Min) + "&till=" + SimDay(r->Max));
  }

  // The feed's items; an item not seen before comes unread.
  void LoadNews(TSimMarketResource* r) {
    IRef<IXmlDocument> doc = LoadXmlDocumentFromXML(SimGet(fPort, "/export/news.aspx?cat=200"));
    IRef<IXmlElement> channel = doc ? doc->DocumentElement()->SelectChild("channel") : nullptr;
    IRef<IXmlNodeList> items = channel ? channel->SelectChildren("item") : nullptr;
    if (!items)
      return;
    if (!r->ResTable) {
      r->ResTable = Store.Tables()->Add("R_NEWS");
      r->ResTable->Columns()->Add("GUID", dtAnsiString)->SetLength(64);
      for (const char* c : {"TITLE", "URL", "URLCAPTION", "PUBDATE"})
        r->ResTable->Columns()->Add(c, dtAnsiString)->SetLength(512);
      r->ResTable->Columns()->Add("TEXT", dtMemoString)->SetLength(65536);
      r->ResTable->SetPrimaryKey("GUID");
    }
    TVekTable* t = r->ResTable;
    t->FreezeControls();
    for (int i = 0; i < items->Count(); ++i) {
      IRef<IXmlElement> item = items->Element(i);
      Variant guid(item->ChildText("guid"));
      // Known items are skipped altogether, so a repeated load neither overwrites their fields nor
      // sets the highlight again on one whose flag was cleared.
      if (t->Records()->Find(&guid, 1))
        continue;
      TVekRecord* rec = t->NewRow(true);
      rec->SetValueN("GUID", guid);
      // titles come cleaned of HTML, as the news job cleans them
      rec->SetValueN("TITLE", HtmlBodyText(item->ChildText("title")));
      rec->SetValueN("URL", item->ChildText("link"));
      rec->SetValueN("URLCAPTION", "Open news at official site");
      rec->SetValueN("PUBDATE", item->ChildText("pubDate"));
      rec->SetValueN("TEXT", item->ChildText("description"));
      t->Records()->Add(rec);
      // The flags are changed in a copy and written back, which leaves the record's other flags as
      // they are.
      TVekRecordFlags f = rec->RowFlags();
      f.Include(rfHighlight);
      rec->SetRowFlags(f);
    }
    t->UnlockControls();
    ++r->Loads;
  }

  // From market_id to the pair of engine name and market name, as the request paths need both.
  std::map<int, std::pair<std::string, std::string>> fMarkets;
  std::map<std::string, int> fGroups;
  QTimer fTimer;
  int fPort;
};
