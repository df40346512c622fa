/*
 * Starts a simulator process and offers its markets tree and its securities and trades tables to
 * windows. TSimProcess gives the ports, TSimTree reads the index once, and TSimSources hands out
 * resources whose tables it fills and refreshes. Acquire returns at once and loads from the event
 * loop, whereas SwitchTableRes loads before it returns. A load merges rows into the table by
 * primary key, so records stay in place across refreshes. The timers need a running event loop,
 * which WaitUntil provides while a test waits.
 */
#pragma once
// The exchange simulator behind the windows' source interface, for end-to-end tests: the simulator runs
// as a child process on free loopback ports; securities and trades resources are loaded from its
// information service into store tables and refreshed on a timer, as the information-service client
// will do it. Test code only: plain HTTP/1.0 on loopback, no cache, no jobs.
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "grid/action/VekContext.h"
#include "platform/json/SuperObject.h"
#include "platform/rtl/StringList.h"
#include "platform/xml/zrXML.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/windows/ngResourceConsumer.h"
#include "tests/support/LoopbackHttp.h"

// node sim/index.js on free ports; the information service's port from its first line.
class TSimProcess {
public:
  // Blocks until the child has printed its first line or closed its output. If the pipe, the fork
  // or the start of node fails, the ports stay 0 and Started is false.
  explicit TSimProcess(int TickMs = 100) {
    int out[2];
    if (pipe(out) != 0)
      return;
    std::string script = std::string(QUELLBAR_SOURCE_DIR) + "/sim/index.js", tick = std::to_string(TickMs);
    // Taken before the fork, so the child can compare it with its parent later.
    pid_t parent = getpid();
    fPid = fork();
    if (fPid == 0) {
      // the simulator goes with the test, also when the test dies
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      // The death signal covers only a parent that dies after prctl. If it died before, the child
      // already has another parent and would run on forever, so it leaves here.
      if (getppid() != parent)
        _exit(1);
      // Standard output goes into the pipe for the parent to read; errors are dropped just below.
      dup2(out[1], 1);
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0)
        dup2(null, 2);
      close(out[0]);
      close(out[1]);
      execlp("node", "node", script.c_str(), "--tick", tick.c_str(), static_cast<char*>(nullptr));
      // Reached only if node couldn't be started. _exit skips the exit handlers and stream buffers
      // copied from the parent by fork.
      _exit(127);
    }
    // The parent must give up its own write end, or read would never see the end of the pipe when
    // the child dies without printing a line.
    close(out[1]);
    std::string line;
    char c;
    while (fPid > 0 && read(out[0], &c, 1) == 1 && c != '\n')
      line += c;
    close(out[0]);
    // The numbers are cut out by position, 7 and 10 being the lengths of the two quoted keys with
    // their colons. In {"info":8081,"control":8082} atoi starts right after the key and stops at
    // the comma, giving 8081.
    size_t p = line.find("\"info\":");
    if (p != std::string::npos)
      InfoPort = std::atoi(line.c_str() + p + 7);
    if (size_t c = line.find("\"control\":"); c != std::string::npos)
      ControlPort = std::atoi(line.c_str() + c + 10);
  }
  ~TSimProcess() {
    // The check matters: fPid is -1 after a failed pipe or fork, and kill with -1 would signal
    // every process the user may signal. waitpid then collects the child, so no zombie is left.
    if (fPid > 0) {
      kill(fPid, SIGTERM);
      waitpid(fPid, nullptr, 0);
    }
  }
  bool Started() const { return InfoPort > 0; }
  int InfoPort = 0;
  int ControlPort = 0;

private:
  pid_t fPid = -1;
};

// The answer's body of a GET on loopback; empty when it failed.
inline std::string SimGet(int Port, const std::string& Path) {
  return LoopbackHttp(Port, "GET " + Path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
}

// The markets tree from the simulator's index.xml: one engine, its markets, board groups and boards.
class TSimTree : public TInterfacedObject, public IVornaMarketsTree {
public:
  explicit TSimTree(int Port) {
    IRef<IXmlDocument> doc = LoadXmlDocumentFromXML(SimGet(Port, "/avk/index.xml?lang=en"));
    fEngine = fRoot.AddChild(1, 1, "stock", "Stock", 0, true, true);
    IRef<IXmlElement> root = doc->DocumentElement();
    auto rows = [&](const char* id) {
      IRef<IXmlElement> data = root->SelectChild("data", "id", id);
      return data ? data->SelectChild("rows")->SelectChildren("row") : nullptr;
    };
    IRef<IXmlNodeList> markets = rows("markets"), boards = rows("boards");
    for (int i = 0; markets && i < markets->Count(); ++i) {
      IRef<IXmlElement> m = markets->Element(i);
      // Only the stock engine's markets enter the tree. Boards of other markets find no parent in
      // the loop below and are skipped.
      if (m->GetAttr("trade_engine_name") == "stock")
        fEngine->AddChild(int(m->GetIntAttr("market_id", 0)), 0, m->GetAttr("market_name"),
                          m->GetAttr("market_title"), 0, true, false);
    }
    for (int i = 0; boards && i < boards->Count(); ++i) {
      IRef<IXmlElement> b = boards->Element(i);
      TMarketEntity* market = MarketById(int(b->GetIntAttr("market_id", 0)));
      if (!market)
        continue;
      int group = int(b->GetIntAttr("board_group_id", 0));
      TMarketEntity* g = nullptr;
      // A group has no list of its own in use here; its node is made when the first board names
      // it. Two boards of market 1 with group 57 give one node "group57" with two children.
      for (int k = 0; k < market->Count(); ++k)
        if (market->GetChildNode(k)->Id == group)
          g = market->GetChildNode(k);
      if (!g)
        g = market->AddChild(group, 0, "group" + std::to_string(group), "Group", 0, true, false);
      // Boards get the id 0, so they can be told apart only by Name, which is what BoardById
      // compares.
      g->AddChild(0, 0, b->GetAttr("boardid"), b->GetAttr("board_title"), 0, b->GetAttr("is_traded") == "1", false);
    }
  }
  // There is one engine, so the id is ignored.
  TMarketEntity* EngineById(int32_t) override { return fEngine; }
  TMarketEntity* MarketById(int32_t Id) override {
    for (int i = 0; i < fEngine->Count(); ++i)
      if (fEngine->GetChildNode(i)->Id == Id)
        return fEngine->GetChildNode(i);
    return nullptr;
  }
  TMarketEntity* BGroupById(int32_t MarketId, int32_t Id) override {
    TMarketEntity* m = MarketById(MarketId);
    for (int i = 0; m && i < m->Count(); ++i)
      if (m->GetChildNode(i)->Id == Id)
        return m->GetChildNode(i);
    return nullptr;
  }
  TMarketEntity* BGroupById_(const Variant&, const Variant&) override { return nullptr; }
  TMarketEntity* BoardById(int32_t MarketId, const std::string& BoardId) override {
    TMarketEntity* m = MarketById(MarketId);
    // Boards sit two levels below the market, under their groups, so each group is searched in
    // turn; an unknown market or board gives null.
    for (int i = 0; m && i < m->Count(); ++i)
      for (int k = 0; k < m->GetChildNode(i)->Count(); ++k)
        if (m->GetChildNode(i)->GetChildNode(k)->Name == BoardId)
          return m->GetChildNode(i)->GetChildNode(k);
    return nullptr;
  }
  TMarketEntity* BoardById_(int32_t, const Variant&) override { return nullptr; }
  std::string MarketLongName(int32_t MarketId, bool) override {
    TMarketEntity* m = MarketById(MarketId);
    return m ? m->Title : std::string();
  }
  std::string EngineLongName(int32_t) override { return fEngine->Title; }
  TMarketEntity* Items() override { return &fRoot; }

private:
  // The root is held by value, so the node pointers handed out are valid only as long as this tree
  // lives.
  TMarketEntity fRoot{etRoot, nullptr};
  TMarketEntity* fEngine;
};

// A securities or trades resource over a table of the test store.
class TSimResource : public TInterfacedObject, public ITableResource {
public:
  TTableResourceKind Kind() override { return ResKind; }
  bool Built() override { return IsBuilt; }
  bool Forbidden() override { return false; }
  bool Delayed() override { return false; }
  TVekTable* Table() override { return ResTable; }
  TVekTable* SecUniq() override { return nullptr; }
  std::string DefaultFields() override { return {}; }
  int MarketId() override { return Market; }
  std::string BoardId() override { return Board; }
  std::string SecCode() override { return Sec; }
  bool RecordNumbered() override { return false; }
  // Only the consumer goes; the table stays, and the refresh passes over a resource that has no
  // consumers left.
  void Release(IResourceConsumer* c) override { std::erase(Consumers, c); }

  TTableResourceKind ResKind = trkSecs;
  bool IsBuilt = false;
  TVekTable* ResTable = nullptr;
  int Market = 1;
  std::string MarketName, Board, Sec;
  std::vector<IResourceConsumer*> Consumers;
  // Goes up after each successful load, so a test can remember the value and wait for a newer one.
  int Loads = 0;
};

// Resources stay in fResources until the destructor, which first withdraws the registration so
// that no window can ask for more.
class TSimSources : public IDisplaySources {
public:
  explicit TSimSources(int Port, int RefreshMs = 250) : Tree(new TSimTree(Port)), fPort(Port) {
    fTimer.setInterval(RefreshMs);
    QObject::connect(&fTimer, &QTimer::timeout, [this] { RefreshAll(); });
    fTimer.start();
    SetDisplaySources(this);
  }
  ~TSimSources() override {
    SetDisplaySources(nullptr);
    fResources.clear();
  }

  IRef<ITableResource> Acquire(const std::string& Code, IVekBrowseContext* Context,
                               IResourceConsumer* Consumer) override {
    IRef<TSimResource> r = Make(Code, Context);
    if (!r)
      return nullptr;
    r->Consumers.push_back(Consumer);
    // the first answer arrives later, as the service's does
    QTimer::singleShot(0, [this, keep = r] {
      if (Load(keep.get()))
        for (IResourceConsumer* c : std::vector<IResourceConsumer*>(keep->Consumers))
          c->Display();
    });
    return IRef<ITableResource>(r.get());
  }
  bool AllowEmptyStatics(ITableResource* Resource) override {
    // True for a board that is unknown or not traded, where an empty table is to be expected.
    TMarketEntity* b = Tree->BoardById(Resource->MarketId(), Resource->BoardId());
    return !b || !b->BoardIsTraded();
  }
  void SwitchTableRes(IVekBrowseContext* Context, IRef<ITableResource>& Resource,
                      IResourceConsumer* Consumer) override {
    IRef<TSimResource> r = Make(Context->GetCode(), Context);
    // The new resource is checked and loaded before the old one is touched, so after the exception
    // the window still has its old resource and is still registered with it.
    if (!r || !Tree->BoardById(r->Market, r->Board) || !Load(r.get()))
      throw Exception("the board is not known to the service");
    if (Resource)
      Resource->Release(Consumer);
    r->Consumers.push_back(Consumer);
    Resource = IRef<ITableResource>(r.get());
    // Comes last, when Resource already refers to the new, filled table.
    Consumer->ResourceSwitched();
  }
  void SwitchCandleRes(IResourceConsumer*) override {}
  IVornaMarketsTree* MarketsTree() override { return Tree.get(); }
  std::string TurnoverName(ITableResource*) override { return "Turnover"; }
  std::string ServiceHost() override { return "127.0.0.1"; }
  int ServicePort() override { return fPort; }
  bool Connected() override { return true; }

  IRef<TSimTree> Tree;
  TVekStore Store{"SimAVK"};

private:
  static std::string Param(IVekBrowseContext* c, const char* Name) {
    Variant v = c->GetParams()->Get(Name);
    return v.IsNull() || v.IsEmpty() ? std::string() : v.AsString();
  }

  IRef<TSimResource> Make(const std::string& Code, IVekBrowseContext* Context) {
    IRef<TSimResource> r(new TSimResource);
    if (Code == "Secs")
      r->ResKind = trkSecs;
    else if (Code == "SecTrades" || Code == "AllTrades")
      r->ResKind = trkTrades;
    else
      return nullptr;
    std::string market = Param(Context, "MARKETID");
    r->Market = market.empty() ? 0 : std::stoi(market);
    TMarketEntity* m = Tree->MarketById(r->Market);
    // An unknown market falls back to the name "shares", so a path can still be built.
    r->MarketName = m ? m->Name : std::string("shares");
    r->Board = Param(Context, "BOARDID");
    // Sec is kept only for one security's trades; empty, it makes Path ask for the trades of the
    // whole board.
    r->Sec = Code == "SecTrades" ? Param(Context, "SECCODE") : std::string();
    fResources.push_back(r);
    return r;
  }

  std::string Path(TSimResource* r) {
    std::string base = "/avk/engines/stock/markets/" + r->MarketName + "/boards/" + r->Board;
    if (r->ResKind == trkSecs)
      return base + "/securities.json?avk.meta=on";
    return base + (r->Sec.empty() ? "" : "/securities/" + r->Sec) + "/trades.json?avk.meta=on";
  }

  static TVekDataType TypeOf(const std::string& t) {
    if (t == "int32")
      return dtInt32;
    if (t == "int64")
      return dtInt64;
    if (t == "double")
      return dtDouble;
    return dtAnsiString;
  }

  static Variant ValueOf(const ISuperObject& v) {
    if (!v || v->IsType(stNull))
      return Variant::MakeNull();
    // Integers are widened to 64 bits whatever the column's type, so int32 and int64 cells take
    // the same way.
    if (v->IsType(stInt))
      return Variant(int64_t(v->AsInteger()));
    if (v->IsType(stDouble) || v->IsType(stCurrency))
      return Variant(v->AsDouble());
    return Variant(v->AsString());
  }

  // Builds the table from the answer's metadata on the first load, then writes the rows in one freeze.
  bool Load(TSimResource* r) {
    ISuperObject doc;
    try {
      // An Exception from the request or the parsing counts as a failed load: the table and its
      // rows stay as they were.
      doc = SO(SimGet(fPort, Path(r)));
    } catch (const Exception&) {
      return false;
    }
    if (!doc)
      return false;
    const char* block = r->ResKind == trkSecs ? "securities" : "trades";
    if (!r->ResTable) {
      // The running number keeps names apart when two windows open the same board and security.
      std::string name = "R_" + std::string(block) + "_" + r->Board + std::to_string(r->Market) + "_" + r->Sec +
                         "_" + std::to_string(++fTables);
      r->ResTable = Store.Tables()->Add(name);
      // For securities, two blocks of the answer share one table: the static fields come first,
      // then the market data.
      for (const char* b : {block, "marketdata"}) {
        if (r->ResKind != trkSecs && std::string(b) == "marketdata")
          continue;
        TSuperArray* cols = doc->A(std::string(b) + ".columns");
        for (int i = 0; cols && i < cols->Length(); ++i) {
          std::string c = cols->GetS(i);
          // A column found in both blocks, such as a key, is made once, with the type given by the
          // first.
          if (r->ResTable->Columns()->Find(c))
            continue;
          std::string type = doc->S(std::string(b) + ".metadata." + c + ".type");
          TVekColumn* col = r->ResTable->Columns()->Add(c, TypeOf(type));
          if (col->DataType() == dtAnsiString)
            col->SetLength(std::max<int>(32, int(doc->I(std::string(b) + ".metadata." + c + ".bytes"))));
        }
      }
      // The find below passes its values in the order of this key.
      r->ResTable->SetPrimaryKey(r->ResKind == trkSecs ? "BOARDID,SECID" : "TRADENO");
    }
    TVekTable* t = r->ResTable;
    t->FreezeControls();
    // The freeze must be undone on every way out, so an exception unlocks the table before it goes
    // on to the caller.
    try {
      for (const char* b : {block, "marketdata"}) {
        if (r->ResKind != trkSecs && std::string(b) == "marketdata")
          continue;
        TSuperArray* cols = doc->A(std::string(b) + ".columns");
        TSuperArray* rows = doc->A(std::string(b) + ".data");
        if (!cols || !rows)
          continue;
        std::vector<TVekColumn*> map;
        // Positions of the key cells in this block; each block has its own column order, so they
        // are found anew. Without keyA no row of the block can be matched, and its rows are
        // skipped.
        int keyA = -1, keyB = -1;
        for (int i = 0; i < cols->Length(); ++i) {
          map.push_back(t->Columns()->Find(cols->GetS(i)));
          if (cols->GetS(i) == (r->ResKind == trkSecs ? "BOARDID" : "TRADENO"))
            keyA = i;
          if (cols->GetS(i) == "SECID")
            keyB = i;
        }
        for (int k = 0; k < rows->Length(); ++k) {
          TSuperArray* row = rows->GetO(k)->AsArray();
          if (!row || keyA < 0)
            continue;
          // On the first load a securities row adds the record, and the marketdata row with the
          // same BOARDID and SECID then finds and completes it. On a refresh both edit it. Records
          // that an answer no longer contains are not removed.
          TVekRecord* rec = nullptr;
          if (r->ResKind == trkSecs && keyB >= 0)
            rec = t->Records()->Find({ValueOf(row->GetO(keyA)), ValueOf(row->GetO(keyB))});
          else
            rec = t->Records()->Find({ValueOf(row->GetO(keyA))});
          bool add = !rec;
          if (add) {
            rec = t->NewRow(true);
          } else
            rec->Edit();
          for (int i = 0; i < row->Length() && i < int(map.size()); ++i)
            if (map[size_t(i)])
              rec->SetValueC(map[size_t(i)], ValueOf(row->GetO(i)));
          if (add)
            t->Records()->Add(rec);
          else
            rec->Post();
        }
      }
    } catch (...) {
      t->UnlockControls();
      throw;
    }
    t->UnlockControls();
    r->IsBuilt = true;
    ++r->Loads;
    return true;
  }

  void RefreshAll() {
    // Iterates over a copy, so resources made during a load don't disturb the loop.
    for (IRef<TSimResource>& r : std::vector<IRef<TSimResource>>(fResources))
      if (r->IsBuilt && !r->Consumers.empty())
        Load(r.get());
  }

  int fPort;
  int fTables = 0;
  QTimer fTimer;
  std::vector<IRef<TSimResource>> fResources;
};

// Pumps Qt's events until Done or the limit.
inline bool WaitUntil(const std::function<bool()>& Done, int LimitMs = 10000) {
  QElapsedTimer t;
  t.start();
  // The condition is tested before the time, so one that already holds succeeds even with a limit
  // of 0. Loads and timers run inside processEvents, so merely sleeping would never bring them
  // about; the 2 ms pause just spares the processor.
  while (!Done()) {
    if (t.elapsed() > LimitMs)
      return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    usleep(2000);
  }
  return true;
}
