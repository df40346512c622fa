// TfmMain's actions: the browse and chart actions with their parameters, the child-window classes by
// action code, the preparation of market and security actions and the opening of data windows.
#include <QAction>
#include <QKeySequence>

#include "controls/taskdialogs/TaskDialogs.h"
#include "platform/rtl/ScopeGuard.h"
#include "controls/style/VornaStyle.h"
#include "grid/action/VekAction.Display.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/charts/wdChartWindows.h"
#include "terminal/shell/ngMainDisplaySources.h"
#include "terminal/shell/ngMainForm.h"
#include "terminal/charts/wdBaseHLOCChartFrame.h"
#include "terminal/windows/wdHistBrowseFrame.h"
#include "terminal/windows/wdHistPeriodBrowseFrame.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Stores.h"
#include "terminal/shell/ngMainSources.h"
#include "terminal/sources/ngAVKResources.h"
#include "terminal/windows/ngBrowseNewsFrame.h"
#include "terminal/shell/ngOpenSite.h"
#include "terminal/shell/ngMainFormFormats.h"
#include "terminal/shell/wdMDI.h"
#include "terminal/shell/wdStartup.h"
#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngBoardsSelectForm.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngResourceManager.h"
#include "terminal/windows/ngAvkExplorer.h"
#include "terminal/windows/ngBrowseTableFrame.h"
#include "terminal/windows/wdMarketWindows.h"
#include "terminal/windows/wdVekExplorer.h"

namespace {

// Selects the class CreateActions makes: akBrowse a TVekBrowseAction, akChart a TVekChartAction,
// akPlain a bare QAction without context, parameters or preparation.
enum TActionKind { akBrowse, akChart, akPlain };

// name, kind, category, caption, help context, image; the order of the actions table
struct TActionRow {
  const char *Name;
  TActionKind Kind;
  const char *Category, *Caption;
  int Help, Image;
};
// A row's name becomes the action's object name and the key of the later Action lookups, so
// renaming one also means changing the toolbars, menus, handlers and window registrations that use
// it.
const TActionRow kActions[] = {
    {"Secs", akBrowse, "Tables", "Securities", 10010, 51},
    {"AllTrades", akBrowse, "Tables", "All Trades", 10080, 52},
    {"SecTrades", akBrowse, "Tables", "Trades by Security", 10090, 53},
    {"Chart", akChart, "Chart", "Chart", 0, 55},
    {"ExploreAVK", akPlain, "Tools", "AVK Explorer", 0, 56},
    {"Quotes", akBrowse, "Tables", "Quotes", 10040, 54},
    {"News", akBrowse, "Tables", "TESK News", 10710, 62},
    {"HistByDate", akBrowse, "Tables", "History by Market", 10800, 58},
    {"HistByPeriod", akBrowse, "Tables", "History by Security", 10810, 59},
    {"LinkError", akBrowse, "Tools", "Link Error", 0, 60},
    {"Listing", akBrowse, "Tables", "Non-traded Securities", 10820, 61},
    {"OpenSite", akPlain, "Tools", "Open Site...", 0, 62},
    {"ClearNews", akPlain, "Tools", "Clear Table", 0, -1},
    {"AllTurnover", akBrowse, "Tables", "Exchange Turnover", 10280, 57},
    {"Turnover", akBrowse, "Tables", "Exchange Turnover", 10280, 57},
    {"AutorizationErrorZLK", akBrowse, "Tools", "ZLK Autorization Error", 0, 60},
    {"LinkErrorZLK", akBrowse, "Tools", "ZLK Link Error", 0, 60},
};

// One default request parameter: crit gives it the criteria option, hidden hides it, off disables it.
struct TParamRow {
  // Rows are filled by position: {"DECIMALS", "%DECIMALS", false, true, true} is not a criterion,
  // is hidden and is disabled, while {"BGROUPID", 0, true} is a criterion and nothing else.
  const char* Name;
  Variant Value;
  bool Crit = false, Hidden = false, Off = false;
};

void AddParams(TVekContextAction* a, std::initializer_list<TParamRow> rows) {
  for (const TParamRow& r : rows) {
    TVekParam* p = a->Params().Add(r.Name, r.Value);
    // Rows without Crit keep the options that Add gave them.
    if (r.Crit) p->SetOptions({poStorable, poCriteria});
    if (r.Hidden) p->SetVisible(false);
    if (r.Off) p->SetEnabled(false);
  }
}

// One colour entry of an action: back colour always, fore colour where WithFore.
struct TColorRow {
  const char *Name, *Caption;
  // Fore is not read when WithFore is false; the "Total" row passes clNone there.
  TColor Back, Fore;
  bool WithFore;
};

// Replaces the action's whole colour list, so a second call does not add to the first.
void AddColors(TVekStyledAction* a, std::initializer_list<TColorRow> rows) {
  a->Colors().Clear();
  for (const TColorRow& r : rows) {
    TVornaColors* c = a->Colors().Add();
    c->SetName(r.Name);
    if (*r.Caption) c->SetCaption(r.Caption);
    c->SetBackColor(r.Back);
    // The mask collects the colours the entry really has. It is set both as available and as
    // specified, so an entry without a fore colour does not claim one.
    TVornaColorValues values = TVornaColorValues(Bit(vcvBackColor));
    if (r.WithFore) {
      c->SetForeColor(r.Fore);
      values = TVornaColorValues(values | Bit(vcvForeColor));
    }
    c->SetAvailable(values);
    c->SetSpecified(values);
  }
}

void SetList(TStringList& list, std::initializer_list<const char*> items) {
  list.Clear();
  for (const char* s : items) list.Add(s);
}

// A missing context, missing parameters and a null or empty value all read as empty text, so
// callers can compare with placeholders such as "%SECID" without testing first.
std::string ParamText(IVekContext* Context, const char* Name) {
  Variant v = Context && Context->GetParams() ? Context->GetParams()->Get(Name) : Variant();
  return v.IsNull() || v.IsEmpty() ? std::string() : v.AsString();
}

// Tells a parameter that is there without a value from one that is absent, which ParamText cannot
// do.
bool HasParam(IVekContext* Context, const char* Name) {
  return Context && Context->GetParams() && Context->GetParams()->Find(Name);
}

// Null, empty and unconvertible values all give 0. For BGROUPID the callers take 0 and below as
// "no group", so a failed conversion ends up on the same path as a missing one.
int ParamInt(IVekContext* Context, const char* Name) {
  Variant v = Context && Context->GetParams() ? Context->GetParams()->Get(Name) : Variant();
  if (v.IsNull() || v.IsEmpty()) return 0;
  try {
    return v.AsInteger();
  } catch (const std::exception&) {
    return 0;
  }
}

const TMarketEntity* NodeOf(QObject* Component) {
  // The node travels as an untyped pointer in the "Tag" property. The cast is unchecked, so
  // whoever sets Tag must store a TMarketEntity; a component without the property gives null.
  return Component ? static_cast<const TMarketEntity*>(Component->property("Tag").value<void*>()) : nullptr;
}

} // namespace

// The id of the board group of the market that holds a board of that name; 0 when none does.
static int32_t BoardGroupOf(int32_t MarketId, const std::string& Board) {
  // The local reference holds the tree while its nodes are walked. Names are compared exactly and
  // the first group with a match wins.
  IRef<IVornaMarketsTree> tree = MarketsTree();
  TMarketEntity* market = tree ? tree->MarketById(MarketId) : nullptr;
  for (int g = 0; market && g < market->Count(); ++g)
    for (int b = 0; b < market->GetChildNode(g)->Count(); ++b)
      if (market->GetChildNode(g)->GetChildNode(b)->Name == Board) return market->GetChildNode(g)->Id;
  return 0;
}

// The engine id of a table window's resource, 0 when it has none.
static int EngIdOf(ITableResource* Resource) {
  // Only a TResourceHandle leads to the table resource, and the handle can outlive it, so both
  // steps may give null and end in 0.
  auto* h = dynamic_cast<TResourceHandle*>(Resource);
  TAVKTableResource* res = h ? h->Resource() : nullptr;
  return res ? res->EngId() : 0;
}

// The engine of the markets tree with that id, null when none.
static TMarketEntity* EngineById(const IRef<IVornaMarketsTree>& Tree, int Id) {
  // The root's direct children are the engines, so one level is searched.
  TMarketEntity* root = Tree ? Tree->Items() : nullptr;
  for (int e = 0; root && e < root->Count(); ++e)
    if (root->GetChildNode(e)->Id == Id) return root->GetChildNode(e);
  return nullptr;
}

// The current row's "ID" of a turnover window, 0 when null or without a current row.
static int TurnoverRowId(TfrBrowseTable* Table) {
  TVekRecord* row = Table ? Table->GetCurrent() : nullptr;
  // The column is looked up first, so a row of a table without "ID" gives 0 instead of being read
  // by a name it lacks. Callers cannot tell that 0 from a null value.
  if (!row || !row->Table() || !row->Table()->Columns()->Find("ID")) return 0;
  const Variant v = row->ValueN("ID");
  return VarIsNull(v) ? 0 : int(v.AsInt64());
}

void AddUrgencyParam(IVekContext* Context) {
  if (!Context || !Context->GetParams()) return;
  TVekParam* p = Context->GetParams()->Put("%URGENT%", true);
  // With no option bits the parameter is neither storable nor a criterion; together with the two
  // calls below it stays an internal mark on the context.
  p->SetOptions(TVekParamOptions::FromBits(0));
  p->SetEnabled(false);
  p->SetVisible(false);
}

// Finds the market and board group meant by a tree node: a market gives itself and its first
// group, a board group gives itself and its parent. Other node types and nodes without children
// return false. The outputs may be used only after true.
bool PreselectBoards(const TMarketEntity* Node, TMarketEntity*& Market, TMarketEntity*& Group) {
  Market = Group = nullptr;
  // The count test also protects GetChildNode(0) below, which needs at least one child.
  if (!Node || Node->Count() == 0) return false;
  // The outputs are non-const pointers; nothing here changes the node.
  auto* node = const_cast<TMarketEntity*>(Node);
  if (node->EType == etMarket) {
    Market = node;
    Group = node->GetChildNode(0);
  } else if (node->EType == etBoards) {
    Group = node;
    Market = node->Parent;
  } else {
    return false;
  }
  return Market && Group;
}

// The table windows' context menus: a null action is a separator; the news window's commands are
// plain actions, which an action group cannot hold.
void TfmMain::CreateContextGroups() {
  struct TEntry {
    const char* Action;
    TVekActionOptions Options;
  };
  // Makes one group and attaches it to each owner, so AllTrades and SecTrades share a single
  // "ctxTrades" object and a change to it shows in both.
  const auto group = [this](const char* Name, std::initializer_list<const char*> Owners,
                            std::initializer_list<TEntry> Entries) {
    auto* g = new TVekActionGroup(this);
    g->setObjectName(Name);
    // An action that fails the cast is added as null and so turns into a separator. Entries must
    // therefore name browse or chart actions, not akPlain ones.
    for (const TEntry& e : Entries)
      g->Items().Add(e.Action ? dynamic_cast<TVekCustomAction*>(Action(e.Action)) : nullptr, e.Options);
    for (const char* o : Owners)
      if (auto* b = dynamic_cast<TVekBrowseAction*>(Action(o))) b->SetActions(g);
  };
  const TVekActionOptions def{aoDefault};
  group("ctxSecs", {"Secs"}, {{"Chart", {}}, {"SecTrades", {}}, {"Quotes", def}, {nullptr, {}}, {"HistByPeriod", {}}});
  group("ctxTrades", {"AllTrades", "SecTrades"},
        {{"Chart", {}}, {"Quotes", def}, {nullptr, {}}, {"HistByPeriod", {}}});
  group("ctxQuotes", {"Quotes"}, {{"Chart", def}, {"SecTrades", {}}, {nullptr, {}}, {"HistByPeriod", {}}});
  // The menu of a turnover window holds the Turnover action itself: run from a row, it opens the
  // next level down, which is why it requires a record.
  group("ctxTurnover", {"Turnover"}, {{"Turnover", TVekActionOptions{aoRequireRecord, aoDefault}}});
  // Chart and HistByPeriod are the two actions SecurityActionEnabled can enable for a listing, so
  // no others are offered.
  group("ctxListing", {"Listing"}, {{"Chart", def}, {"HistByPeriod", {}}});
}

// Works in passes: every action of the table is made and registered, then parameters, fields and
// orders are set by name, then the handlers and menus, and at the end the window classes that
// OpenResourceExecute looks up by code.
void TfmMain::CreateActions() {
  for (const TActionRow& r : kActions) {
    QAction* a = nullptr;
    if (r.Kind == akPlain) {
      a = new QAction(r.Caption, this);
    } else {
      // Both classes are set up through their common base; the store name is added afterwards for
      // browse actions alone.
      TVekStyledAction* v = r.Kind == akChart ? static_cast<TVekStyledAction*>(new TVekChartAction(this))
                                              : new TVekBrowseAction(this);
      v->SetName(r.Name);
      v->SetCaption(r.Caption);
      v->SetHelpContext(r.Help);
      v->SetImageIndex(r.Image);
      if (auto* b = dynamic_cast<TVekBrowseAction*>(v)) b->SetStore("AVK");
      a = v;
    }
    a->setObjectName(r.Name);
    a->setProperty("Category", r.Category);
    a->setProperty("HelpContext", r.Help);
    a->setProperty("ImageIndex", r.Image);
    // From here Action finds it by name, which all the set-up below relies on.
    RegisterAction(a);
  }

  // Gives null for a plain or chart action. Most uses below dereference the result directly, so
  // the names passed must belong to akBrowse rows.
  auto browse = [this](const char* name) { return dynamic_cast<TVekBrowseAction*>(Action(name)); };
  auto open = [this](QObject* Sender, IVekContext* Context) { OpenResourceExecute(Sender, Context); };
  auto market = [this](QObject* Sender, IVekContext* Context) { MarketActionPrepare(Sender, Context); };
  auto security = [this](QObject* Sender, IVekContext* Context) { SecCodedPrepare(Sender, Context); };

  TVekBrowseAction* secs = browse("Secs");
  AddParams(secs, {{"MARKETID", 0}, {"BGROUPID", 0, true}, {"BOARDID", Variant()}});
  SetList(secs->HiddenFields(), {"SEQNUM", "SYSTIME", "SECTORID", "MARKETCODE", "INSTRID", "DECIMALS", "AGENTID"});
  secs->Options = TVekBrowseOptions{boRowHilight, boRefreshable};
  AddColors(secs, {{"Up", "Last Up", RGB(0, 251, 158), clBlack, true}, {"Down", "Last Down", RGB(255, 43, 5), clWhite, true}});
  secs->OnFormat = SecsFormat;
  // The two trade lists share order, options and hidden fields. SecTrades also names a security,
  // through placeholders that are to be replaced before opening: OpenResourceExecute warns about a
  // leftover "%SECID" or "%BOARDID" and sets 4 for a leftover "%DECIMALS".
  for (const char* name : {"AllTrades", "SecTrades"}) {
    TVekBrowseAction* t = browse(name);
    if (std::string(name) == "AllTrades")
      AddParams(t, {{"MARKETID", 0}, {"BGROUPID", 0, true}, {"BOARDID", Variant()}});
    else
      AddParams(t, {{"MARKETID", 0},
                    {"BGROUPID", 0, true},
                    {"BOARDID", "%BOARDID"},
                    {"SECCODE", "%SECID"},
                    {"DECIMALS", "%DECIMALS", false, true, true}});
    t->SetOrder("TRADENO");
    t->Options = TVekBrowseOptions{boKeepOnLast, boRowHilight};
    SetList(t->HiddenFields(), {"TRADETIME_GRP", "DECIMALS", "SYSTIME"});
  }
  SetupQuotesAction(*browse("Quotes"));
  TVekBrowseAction* news = browse("News");
  AddParams(news, {{"MARKETID", "0"}});
  news->SetTable("NEWS");
  news->Options.Include(boLateBinding);
  SetList(news->Fields(), {"PUBDATE", "SOURCE", "TITLE"});
  news->SetOrder("PUBDATE desc");
  news->OnFormat = NewsFormat;
  SetList(news->HiddenFields(), {"GUID", "LINK", "TEXT", "FORMEMBERS"});
  TVekBrowseAction* histDate = browse("HistByDate");
  // The history of a market is asked by board group, so BGROUPID is the criterion and BOARDID is
  // added disabled. The start value -1 counts as no group: without a preparation
  // OpenResourceExecute finds -1 and an empty board, and opens nothing.
  AddParams(histDate, {{"MARKETID", -1},
                       {"TRADEDATE", Variant(), false, true},
                       {"BOARDID", Variant(), false, false, true},
                       {"BGROUPID", "-1", true}});
  histDate->SetOrder("SECID");
  SetList(histDate->HiddenFields(), {"TRADEDATE", "DECIMALS", "SYSTIME"});
  TVekBrowseAction* histPeriod = browse("HistByPeriod");
  AddParams(histPeriod, {{"MARKETID", -1}, {"BOARDID", "%BOARDID"}, {"SECCODE", "%SECID"}});
  // Added apart from the others because it also needs a relation, which a TParamRow cannot carry.
  TVekParam* period = histPeriod->Params().Add("TRADEDATE", Variant());
  period->SetRelation(prBW);
  period->SetVisible(false);
  histPeriod->SetOrder("TRADEDATE");
  SetList(histPeriod->HiddenFields(), {"SECID", "BOARDID", "DECIMALS", "SYSTIME"});
  TVekBrowseAction* listing = browse("Listing");
  AddParams(listing, {{"MARKETID", -1}, {"BOARDID", Variant(), false, false, true}, {"BGROUPID", "-1", true}});
  SetList(listing->Fields(), {"BoardId", "SecId", "ShortName", "History_From", "History_Till"});
  listing->SetOrder("HISTORY_TILL desc");
  SetList(listing->HiddenFields(), {"TRADEDATE", "DECIMALS", "SYSTIME"});
  for (const char* name : {"AllTurnover", "Turnover"}) {
    TVekBrowseAction* t = browse(name);
    // Both start at engine 0 and market 0, the whole exchange; preparation narrows Turnover down.
    AddParams(t, {{"ENGID", "0"}, {"MARKETID", "0"}});
    SetList(t->Fields(), {"Title", "ValToday", "ValToday_USD", "NumTrades", "UpdateTime"});
    t->Options = TVekBrowseOptions{boRowHilight, boMaxHeaderSpace};
    AddColors(t, {{"Total", "", clYellow, clNone, false}});
  }
  auto* chart = dynamic_cast<TVekChartAction*>(Action("Chart"));
  SetupChartAction(*chart);

  // These four work on a whole market, so their preparation asks for boards, starting from the
  // market node behind the clicked item.
  for (const char* name : {"Secs", "AllTrades", "HistByDate", "Listing"}) {
    browse(name)->OnPrepare = market;
    browse(name)->OnExecute = open;
  }
  // These need one security, so their preparation takes market and security from the active
  // window.
  for (const char* name : {"SecTrades", "Quotes", "HistByPeriod"}) {
    browse(name)->OnPrepare = security;
    browse(name)->OnExecute = open;
  }
  chart->OnPrepare = security;
  chart->OnExecute = open;
  for (const char* name : {"SecTrades", "Chart", "Quotes", "HistByPeriod"})
    if (auto* a = dynamic_cast<TVekCustomAction*>(Action(name)))
      a->OnUpdate = [this, a](QObject*) { a->SetEnabled(SecurityActionEnabled(a->Name())); };
  // News gets no preparation handler and opens with the parameters set above.
  news->OnExecute = open;
  browse("Turnover")->OnExecute = open;
  browse("Turnover")->OnFormat = TurnoverFormat;
  if (TVekBrowseAction* t = browse("Turnover")) t->OnUpdate = [this, t](QObject*) { t->SetEnabled(TurnoverEnabled()); };
  browse("Turnover")->OnPrepare = [this](QObject* Sender, IVekContext* Context) { TurnoverPrepare(Sender, Context); };
  // AllTurnover has its own execution because it borrows the Turnover action to open the window.
  browse("AllTurnover")->OnPrepare = [this](QObject* Sender, IVekContext* Context) { AllTurnoverPrepare(Sender, Context); };
  browse("AllTurnover")->OnExecute = [this](QObject*, IVekContext*) { AllTurnoverExecute(); };
  CreateContextGroups();

  Action("ClearNews")->setVisible(false);
  connect(Action("ClearNews"), &QAction::triggered, this, [this] { ClearNewsExecute(); });
  connect(Action("OpenSite"), &QAction::triggered, this, [this] { OpenSiteExecute(); });
  browse("AllTurnover")->SetEnabled(false);
  browse("AllTurnover")->SetVisible(false);
  Action("ExploreAVK")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F2));
  // the explorer, and the query log behind it, only with "debug"
  Action("ExploreAVK")->setVisible(StartupSwitches().Debug);
  if (StartupSwitches().Debug) TfrBaseChild::RegisterFactory(&TfrAvkExplorer::Class());
  QObject::connect(Action("ExploreAVK"), &QAction::triggered, this, [this] {
    // The handler tests the visibility itself, so a trigger that arrives without the debug switch
    // opens nothing.
    if (!Action("ExploreAVK")->isVisible() || !MDIManager()) return;
    if (TfrBaseChild* child = MDIManager()->AppendChild(&TfrAvkExplorer::Class(), nullptr, nullptr, false))
      child->Display();
  });
  // the store explorer over the main store, with "debug" too: the base window's Tools item opens it
  if (StartupSwitches().Debug) TfrBaseChild::RegisterFactory(&TfrVekExplorer::Class());
  VekExplorerClass = [](TfmBaseMain* main) {
    if (!StartupSwitches().Debug || !main->MDIManager()) return;
    if (TfrBaseChild* child = main->MDIManager()->AppendChild(&TfrVekExplorer::Class(), nullptr, nullptr, false))
      child->Display();
    // Explore goes through the singleton and not through the child just appended, so an explorer
    // that exists already is pointed at the main store as well.
    if (TfrVekExplorer* explorer = TfrVekExplorer::Singleton()) explorer->Explore(main->MainStore());
  };

  // the data windows by action code; a code whose window is not built opens nothing
  TfrBaseChild::RegisterFactory(&TfrBaseBrowse::Class());
  // One window class serves five codes; the code in the context tells the windows apart.
  for (const char* code : {"Secs", "Turnover", "AllTrades", "SecTrades", "Listing"})
    TfrBaseChild::RegisterChild(&TfrBaseBrowse::Class(), code, &TfrBrowseTable::Class());
  RegisterMarketWindows();
  RegisterChartWindows();
}

IRef<IVekBrowseContext> TfmMain::SecsContext() {
  auto* secs = dynamic_cast<TVekBrowseAction*>(Action("Secs"));
  if (!secs) return nullptr;
  IRef<IVekContext> c = secs->CreateContext();
  // The local reference keeps the context alive until the returned one has taken hold of it.
  return IRef<IVekBrowseContext>(dynamic_cast<IVekBrowseContext*>(c.get()));
}

// Turns the market node behind a clicked item into the MARKETID, BOARDID and BGROUPID that
// OpenResourceExecute checks before it opens a window. A run without a component leaves the
// context as it came.
void TfmMain::MarketActionPrepare(QObject* Sender, IVekContext* Context) {
  auto* action = dynamic_cast<TVekCustomAction*>(Sender);
  QObject* component = action ? action->ActionComponent() : nullptr;
  if (!component || !Context || !Context->GetParams()) return;
  TVekParams* p = Context->GetParams();
  TMarketEntity *market = nullptr, *group = nullptr;
  if (!PreselectBoards(NodeOf(component), market, group)) {
    // The group id stays as the context has it. While that is 0 or less, OpenResourceExecute stops
    // at "ALL" and no window opens.
    p->Put("BOARDID", "ALL");
    return;
  }
  std::string boards;
  if (!SelectBoards(group, false, boards, this)) {
    // cancelled or nothing traded: the opening sees no board and opens nothing
    p->Put("BOARDID", "ALL");
    p->Put("BGROUPID", 0);
    return;
  }
  AddUrgencyParam(Context);
  p->Put("MARKETID", market->Id);
  p->Put("BOARDID", boards);
  // Either the group or the boards select the data, not both: "ALL" in a group with id 7 gives
  // BGROUPID 7, while a chosen board gives its name in BOARDID and BGROUPID 0.
  p->Put("BGROUPID", boards == "ALL" ? group->Id : 0);
}

void TfmMain::SecCodedPrepare(QObject* Sender, IVekContext* Context) {
  if (!Context) return;
  if (Context->GetCode() == "Chart") {
    // Stays 2 when there is no profile or reading its configuration throws; a chart must open in
    // either case.
    int step = 2;
    try {
      if (TNGProfile* profile = Settings().GetProfile()) step = profile->AvkConfig().DefTimestep;
    } catch (const std::exception&) {
    }
    Context->GetParams()->Put("DEFSTEP", step);
  }
  auto* action = dynamic_cast<TVekCustomAction*>(Sender);
  // Only a run from a button or menu item takes its values from the active window. A run without a
  // component keeps what its context already holds.
  if (action && action->ActionComponent()) UseActiveFrameResource(Context);
}

// Copies the market, engine and security of the active chart or table window into the context of
// the action about to run. With another window active, or none, the ids stay 0 and the security
// stays empty, and MARKETID is still written as 0.
void TfmMain::UseActiveFrameResource(IVekContext* Context) {
  if (!Context || !Context->GetParams() || !MDIManager()) return;
  TfrBaseChild* active = MDIManager()->GetActiveChild();
  // With an explorer active the context is left untouched, without even the urgency mark.
  if (dynamic_cast<TfrAvkExplorer*>(active) || dynamic_cast<TfrVekExplorer*>(active)) return;
  std::string sec;
  int marketId = 0, engId = 0;
  bool notListing = true;
  IRef<IVornaMarketsTree> tree = MarketsTree();
  if (auto* chart = dynamic_cast<TfrBaseHLOCChart*>(active); chart && chart->Resource()) {
    // A chart's market comes from its resource, but its security is read from the chart's own
    // context.
    marketId = chart->Resource()->MarketId();
    if (IRef<IVekChartContext> cc = chart->GetChartContext(); cc && cc->GetParams())
      if (TVekParam* p = cc->GetParams()->Find("SECCODE")) sec = ParamText(p->Value());
  } else if (auto* table = dynamic_cast<TfrBrowseTable*>(active); table && table->Resource()) {
    ITableResource* r = table->Resource();
    sec = r->SecCode();
    marketId = r->MarketId();
    engId = EngIdOf(r);
    if (r->Kind() == trkTurnover) {
      // the turnover drill-down: the current row's ID names an engine, or a market of the engine
      const int id = TurnoverRowId(table);
      // Without an engine the window lists engines. Row ID 3 gives ENGID 3 and leaves MARKETID at
      // 0; if engine 3 has a single market with id 12, MARKETID becomes 12 at once and the level
      // with one row is skipped.
      if (engId < 1) {
        engId = id;
        if (TMarketEntity* engine = EngineById(tree, id); engine && engine->Count() == 1)
          marketId = engine->GetChildNode(0)->Id;
      } else if (marketId < 1) {
        // The engine is known and the market is not, so the rows are that engine's markets and the
        // ID is a market id.
        marketId = id;
      }
    }
    notListing = r->Kind() != trkListing;
  }
  TVekParams* p = Context->GetParams();
  AddUrgencyParam(Context);
  p->Put("MARKETID", marketId);
  // Only the placeholder is replaced, so a context that already names a security keeps it. With no
  // security found the placeholder stays, and OpenResourceExecute answers it with a warning.
  if (HasParam(Context, "SECCODE") && ParamText(Context, "SECCODE") == "%SECID" && !sec.empty()) p->Put("SECCODE", sec);
  if (HasParam(Context, "ENGID")) p->Put("ENGID", engId);
  // a security of the listing (the non-traded securities) is not traded; TRADED stays true otherwise
  if (!notListing && HasParam(Context, "TRADED")) p->Put("TRADED", false);
  if (Context->GetCode() == "Chart") {
    // the board's group, kept only when it is the market's default group
    const int32_t group = BoardGroupOf(marketId, ParamText(Context, "BOARDID"));
    TMarketEntity* market = tree && group ? tree->MarketById(marketId) : nullptr;
    bool isDefault = false;
    for (int g = 0; market && g < market->Count(); ++g)
      if (market->GetChildNode(g)->Id == group) isDefault = market->GetChildNode(g)->IsDefault();
    // A 0 written here is not final: OpenResourceExecute looks up the group again by market and
    // board when the context has a BOARDID.
    p->Put("BGROUPID", isDefault ? group : 0);
  }
}

void TfmMain::AllTurnoverPrepare(QObject* Sender, IVekContext* Context) {
  auto* action = dynamic_cast<TVekCustomAction*>(Sender);
  if (!action || !action->ActionComponent() || !Context || !Context->GetParams()) return;
  AddUrgencyParam(Context);
  Context->GetParams()->Put("ENGID", 0);
  Context->GetParams()->Put("MARKETID", 0);
}

void TfmMain::TurnoverPrepare(QObject* Sender, IVekContext* Context) {
  auto* action = dynamic_cast<TVekCustomAction*>(Sender);
  if (!action || !action->ActionComponent()) return;
  // The zeros go in first and the active window's ids then replace them. When
  // UseActiveFrameResource returns early, as with an explorer active, the zeros remain and the
  // whole exchange is shown.
  AllTurnoverPrepare(Sender, Context);
  UseActiveFrameResource(Context);
}

void TfmMain::AllTurnoverExecute() {
  auto* all = dynamic_cast<TVekBrowseAction*>(Action("AllTurnover"));
  auto* turnover = dynamic_cast<TVekBrowseAction*>(Action("Turnover"));
  if (!all || !turnover) return;
  // the whole exchange's turnover: Turnover's window, with AllTurnover's preparation in place of its own
  QObject* component = turnover->ActionComponent();
  // Kept by value, because the action's handler is overwritten below and has to come back
  // unchanged.
  TVekExecuteEvent own = turnover->OnPrepare;
  // Restores the handler and component on every way out, also when preparing or opening throws;
  // otherwise later Turnover runs would keep showing the whole exchange.
  auto restore = Finally([&] {
    turnover->OnPrepare = own;
    turnover->SetActionComponent(component);
  });
  // AllTurnoverPrepare does nothing for a sender without a component, so Turnover borrows the one
  // AllTurnover was started from.
  turnover->SetActionComponent(all->ActionComponent());
  turnover->OnPrepare = [this](QObject* Sender, IVekContext* Context) { AllTurnoverPrepare(Sender, Context); };
  IRef<IVekContext> context = turnover->Prepare();
  OpenResourceExecute(turnover, context.get());
}

// The common last step of the browse and chart actions: it finds the window class by code, refuses
// a context without a security or board, fills in what can be defaulted, and only then creates the
// window.
void TfmMain::OpenResourceExecute(QObject*, IVekContext* Context) {
  if (!Context) return;
  const std::string code = Context->GetCode();
  TBaseChildClass cls = TfrBaseChild::FindChildClass(code);
  if (!cls) {
    Logger().Send(LOG_LEVEL_TRACE, "OpenResourceExecute: no window for " + code);
    return;
  }
  std::string message;
  if (HasParam(Context, "SECCODE") && ParamText(Context, "SECCODE") == "%SECID")
    message = Translator().Translate("MainConst", "BadSecCode", "No securities selected for current action.");
  // This test comes second and overwrites the first message, so when both are missing the user
  // sees one dialog, about the boards.
  if (HasParam(Context, "BOARDID") && ParamText(Context, "BOARDID") == "%BOARDID")
    message = Translator().Translate("MainConst", "BadBoardId", "No boards selected for current action.");
  if (!message.empty()) {
    MessageDlg(this, message, mtWarning, {mrOk});
    return;
  }
  // These five need a group or a definite board and otherwise return without a message. BGROUPID 0
  // with "ALL" stops here; BGROUPID 7 with "ALL", or BGROUPID 0 with a named board, goes on.
  for (const char* c : {"Listing", "Secs", "AllTrades", "SecTrades", "HistByDate"}) {
    if (code != c) continue;
    const std::string board = ParamText(Context, "BOARDID");
    if (ParamInt(Context, "BGROUPID") <= 0 && (board == "%BOARDID" || board == "ALL" || board.empty())) return;
  }
  // Nothing supplied the number of decimals, so 4 is used in place of the placeholder text.
  if (ParamText(Context, "DECIMALS") == "%DECIMALS") Context->GetParams()->Put("DECIMALS", 4);
  // a chart's board group: the group of its market that holds the board (none found: left as it is)
  if (code == "Chart" && HasParam(Context, "BOARDID") && ParamInt(Context, "BGROUPID") <= 0)
    if (int32_t group = BoardGroupOf(ParamInt(Context, "MARKETID"), ParamText(Context, "BOARDID")))
      Context->GetParams()->Put("BGROUPID", group);
  if (!MDIManager()) return;
  TfrBaseChild* child = MDIManager()->AppendChild(cls, IRef<IInterface>(Context), nullptr, false);
  if (child) child->Display();
}

bool TfmMain::SecurityActionEnabled(const std::string& Code) {
  TfrBaseChild* active = MDIManager() ? MDIManager()->GetActiveChild() : nullptr;
  // The second cast lets the history of a single security through, even where its window also
  // passes as a TfrHistBrowse.
  if (!active || (dynamic_cast<TfrHistBrowse*>(active) && !dynamic_cast<TfrPeriodHistBrowse*>(active))) return false;
  int32_t marketId = 0;
  bool listing = false, candles = false, traded = true;
  if (auto* table = dynamic_cast<TfrBrowseTable*>(active)) {
    ITableResource* r = table->Resource();
    if (!r || r->Kind() == trkTurnover) return false;
    marketId = r->MarketId();
    listing = r->Kind() == trkListing;
  } else if (auto* chart = dynamic_cast<TfrBaseHLOCChart*>(active)) {
    IChartCandles* r = chart->Resource();
    if (!r) return false;
    marketId = r->MarketId();
    candles = true;
    traded = r->TradedSec();
  } else {
    return false;
  }
  IRef<IVornaMarketsTree> tree = MarketsTree();
  TMarketEntity* market = tree ? tree->MarketById(marketId) : nullptr;
  // Without the market its ignore flags cannot be asked, so the action stays off; the same happens
  // while no markets tree is loaded.
  if (!market) return false;
  bool enabled;
  // Tested before the listing case, so the history by security is offered for a listing too,
  // unless the market has none.
  if (Code == "HistByPeriod")
    enabled = !market->Ignores(iaNoHistory);
  else if (listing)
    enabled = Code == "Chart" && !market->Ignores(iaNoListing);
  else
    enabled = Code == "SecTrades" ? !market->Ignores(iaNoTrades)
              : Code == "Quotes"  ? !market->Ignores(iaNoQuotes)
                                  : !market->Ignores(iaNoChart);
  // The traded test applies to chart windows alone: for a table window candles is false and the
  // first result stands.
  return enabled && (!candles || traded);
}

bool TfmMain::TurnoverEnabled() {
  auto* table = dynamic_cast<TfrBrowseTable*>(MDIManager() ? MDIManager()->GetActiveChild() : nullptr);
  // With no table window active there is no row to drill into, and the action shows the whole
  // exchange or the active chart's market.
  if (!table) return true;
  ITableResource* r = table->Resource();
  TVekRecord* row = table->GetCurrent();
  if (!r || !row || !row->Table() || !row->Table()->Columns()->Find("ID")) return false;
  const int id = TurnoverRowId(table);
  IRef<IVornaMarketsTree> tree = MarketsTree();
  if (!tree) return false;
  // Follows the levels of UseActiveFrameResource: with no engine the row must name an engine of
  // the tree, with an engine but no market it must name a market. For engine 0 and row ID 3 the
  // action is on only if the tree has an engine 3.
  if (EngIdOf(r) < 1) return EngineById(tree, id) != nullptr;
  // A turnover of a single market is the lowest level, so there is nothing further to open.
  if (r->MarketId() > 0) return false;
  return tree->MarketById(id) != nullptr;
}

void TfmMain::ContextActionsUpdated() {
  QAction* clipboard = Action("ExportToClipboard");
  auto* table = dynamic_cast<TfrBrowseTable*>(MDIManager() ? MDIManager()->GetActiveChild() : nullptr);
  // This method only takes the clipboard action away: one that is already disabled stays so, and
  // without an active table window its state is left alone.
  if (!clipboard || !table || !clipboard->isEnabled()) return;
  ITableResource* r = table->Resource();
  clipboard->setEnabled(r && r->Table() && r->Built());
}

void TfmMain::RefreshTableExecute() {
  Logger().Send(LOG_LEVEL_INFO, "User pressed F5 to update data");
  auto* table = MDIManager() ? dynamic_cast<TfrBrowseTable*>(MDIManager()->GetActiveChild()) : nullptr;
  auto* handle = table ? dynamic_cast<TResourceHandle*>(table->Resource()) : nullptr;
  // The resource is asked for again through the handle, because it may have been freed while the
  // window is still open; then F5 does nothing but write the log line.
  if (handle && handle->Resource() && Sources()) Sources()->Resources().ManualRefresh(handle->Resource());
}

void TfmMain::ClearNewsExecute() {
  TVekTable* news = MainStore() ? MainStore()->FindTable("NEWS") : nullptr;
  if (!news) return;
  // Each freeze needs its unlock, so the controls are released both after a normal Clear and
  // before an exception is passed on.
  news->FreezeControls();
  try {
    news->Clear();
  } catch (...) {
    news->UnlockControls();
    throw;
  }
  news->UnlockControls();
}

void TfmMain::OpenSiteExecute() {
  auto* news = MDIManager() ? dynamic_cast<TfrBrowseNews*>(MDIManager()->GetActiveChild()) : nullptr;
  // Each step hands a null on to the next, so a missing window, row or column ends without a
  // message.
  TVekRecord* row = news ? news->GetCurrent() : nullptr;
  TVekColumn* url = row && row->Table() ? row->Table()->Columns()->Find("URL") : nullptr;
  if (url && !row->IsNullC(url)) OpenSiteUrl(VarToStr(row->ValueC(url)));
}

bool TfmMain::PrepareContext(const std::string& code, TVekMarketType, IRef<IInterface>& context) {
  // The part before the first slash names the action: "Secs/12" gives "Secs". Without a slash find
  // returns npos and substr takes the whole code.
  auto* action = dynamic_cast<TVekContextAction*>(Action(code.substr(0, code.find('/'))));
  if (!action) return false;
  context = IRef<IInterface>(action->CreateContext().get());
  return bool(context);
}

IRef<IInterface> TfmMain::ChildContext(TfrBaseChild* child) {
  // A window that does not display a context, such as one without IVekDisplay, gives null here,
  // and SetChildContext ignores it in the same way.
  auto* display = dynamic_cast<IVekDisplay*>(child);
  return display ? IRef<IInterface>(display->GetContext().get()) : nullptr;
}

void TfmMain::SetChildContext(TfrBaseChild* child, const IRef<IInterface>& context) {
  auto* display = dynamic_cast<IVekDisplay*>(child);
  auto* c = dynamic_cast<IVekContext*>(context.get());
  if (display && c) display->SetContext(c);
}

bool TfmMain::EqualContext(const IRef<IInterface>& a, const IRef<IInterface>& b) {
  auto* x = dynamic_cast<IVekContext*>(a.get());
  auto* y = dynamic_cast<IVekContext*>(b.get());
  // Objects that are not both contexts are equal only when they are the same object; two null
  // references count as different.
  if (!x || !y) return a && a == b;
  // Contexts match when their codes agree and their parameters compare equal under cmComparable.
  // One without parameters matches nothing, not even itself.
  return x->GetCode() == y->GetCode() && x->GetParams() && y->GetParams() &&
         x->GetParams()->Equal(y->GetParams(), cmComparable);
}
