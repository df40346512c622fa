/*
 * Exercises TRelationsManager, which carries the selection of a master action into the windows of
 * its detail actions. A typical test registers a relation, appends fake windows to the detail peer
 * or feeds desktop events, changes the master's filter through Select, and reads the windows'
 * parameters back as text. Implicit relations show up in a window's link parameters, explicit ones
 * in the parameters of its context. Further tests cover peer order and duplicates, the mapping of
 * parameters between two details, and the log lines written on clearing.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "controls/controls/MDI.h"
#include "grid/action/VekAction.Display.h"
#include "grid/action/VekAction.h"
#include "platform/rtl/Exception.h"
#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/foundation/wdFrameServices.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/foundation/wdRelations.h"

namespace {

// Holds its parameters by value and hands out their address, so a pointer from GetParams is good
// only as long as the context lives.
class TFakeContext : public TInterfacedObject, public IVekContext {
public:
  explicit TFakeContext(std::string code) : fCode(std::move(code)) {}
  std::string GetCaption() override { return fCode; }
  TVekMarketType GetMarket() override { return mktAnything; }
  TVekParams* GetParams() override { return &Params; }
  std::string GetCode() override { return fCode; }
  int GetHelpContext() override { return 0; }
  TVekParams Params;

private:
  std::string fCode;
};

// A data window of the desktop over the frame interface I.
template <class I> class TFakeWindow : public QObject, public TComponentInterface, public I {
public:
  explicit TFakeWindow(const std::string& code) : fContext(new TFakeContext(code)) {}
  void CopyToClipboard(bool) override {}
  IRef<IVekContext> GetContext() override { return IRef<IVekContext>(fContext.get()); }
  void SetContext(IVekContext*) override {}
  void CopyParams(TVekParams*) override {}
  void FillParams(TVekParams*) override {}
  uint64_t GetMethods() override { return 0; }
  std::string LayoutCode() override { return "Table"; }
  // Gives a test direct access to the context parameters, which is where explicit relations write.
  TVekParams& Ctx() { return fContext->Params; }

private:
  IRef<TFakeContext> fContext;
};

// A browse window, or (browse false) one that has no link parameters to give.
class TFakeDisplay : public TFakeWindow<IBaseBrowseFrame> {
public:
  TFakeDisplay(const std::string& code, bool browse) : TFakeWindow(code), fBrowse(browse) {}
  // A null result marks a window that takes no link parameters, while Link itself stays readable
  // for the test.
  TVekParams* LinkParams() override { return fBrowse ? &Link : nullptr; }
  TVekParams Link;

private:
  bool fBrowse;
};

using TFakePlainDisplay = TFakeWindow<IBaseDisplayFrame>;

// Joins the parameters in stored order, for example "CODE=SBER,BOARD=TQBR", so comparing the text
// also checks their order.
std::string Names(const TVekParams& p) {
  std::string s;
  for (int i = 0; i < p.Count(); ++i)
    s += (i ? "," : "") + p.Items(i)->Name() + "=" + VarToStr(p.Items(i)->Value());
  return s;
}

class wdRelationsTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitOffscreenApplication();
    master = new TVekBrowseAction(&owner);
    master->SetName("Secs");
    master->SetTable("Securities");
    trades = new TVekBrowseAction(&owner);
    trades->SetName("Trades");
    trades->SetTable("Trades");
    quotes = new TVekContextAction(&owner);
    quotes->SetName("Quotes");
  }
  // The lookup is global and one test installs a lambda that refers to its local variables, so it
  // must be removed before the next test runs.
  void TearDown() override { SetFrameChildLookup(nullptr); }
  // The master's selection: active, with these values.
  void Select(TMasterPeer* m, std::vector<std::pair<std::string, Variant>> values, bool active = true) {
    TVekFilter& f = m->Filter();
    // Between EnterChanges and LeaveChanges the filter defers its updates, so the windows see the
    // cleared and refilled set as one change and never an empty one in between.
    f.EnterChanges();
    f.Params().Clear();
    for (auto& [n, v] : values)
      f.Params().Put(n, v);
    f.SetActive(active);
    f.LeaveChanges();
  }
  // Declared ahead of rm, so it is destroyed after it: the manager goes first, while the actions
  // made with this owner still exist.
  QObject owner;
  TVekBrowseAction* master;
  TVekBrowseAction* trades;
  TVekContextAction* quotes;
  TRelationsManager rm;
};

} // namespace

TEST_F(wdRelationsTest, PositionalRenamingLeavesParametersBeyondTheFieldListTheirNames) {
  // Names pair up by position: SECID becomes CODE and BOARDID becomes BOARD. LOT is third, has no
  // counterpart in the lists and keeps its name.
  TDetailPeer* d = rm.RegisterRelation(master, "SECID,BOARDID", trades, "CODE,BOARD", rkImplicit, {});
  TFakeDisplay w("Trades", true);
  d->Append(&w);
  // The master's code is "Secs", so finding it through a context with the code "secs" also shows
  // that the lookup ignores case.
  Select(rm.FindMaster(IRef<IVekContext>(new TFakeContext("secs")).get()), {{"SECID", "SBER"}, {"BOARDID", "TQBR"}, {"LOT", 10}});
  EXPECT_EQ("CODE=SBER,BOARD=TQBR,LOT=10", Names(w.Link));
  // Turning the filter off without fakers takes the values out again.
  rm.Masters(0)->Filter().SetActive(false);
  EXPECT_EQ("", Names(w.Link));
  EXPECT_EQ(0, d->Links(0)->Actual().Count());
}

TEST_F(wdRelationsTest, DesktopEventsLinkAndUnlinkExactlyTheirWindows) {
  TDetailPeer* d = rm.RegisterRelation(master, "SECID", trades, "SECID", rkImplicit, {});
  QWidget host;
  TMDISystem sys;
  TMDIBoard* board = sys.Append(&host);
  TMDILayer* layer = board->Append("Sheet", 0);
  std::map<TMDIFrame*, QObject*> children;
  // The code of b differs from the action's name only in case and still has to match, while no
  // detail is registered for the code of the third window.
  TFakeDisplay a("Trades", true), b("TRADES", true), other("Quotes", true);
  struct TEmptyChild : TInterfacedObject, IMDIChild {
    QWidget* Interior() override { return nullptr; }
    void SetFrame(TMDIFrame*) override {}
  };
  // The null entry stands for a frame without a window, for which the lookup returns null; opening
  // that frame must add no link.
  std::vector<QObject*> kids = {&a, &b, &other, nullptr};
  for (QObject* k : kids) {
    TMDIFrame* f = layer->Append(IRef<IMDIChild>(new TEmptyChild));
    children[f] = k;
  }
  SetFrameChildLookup([&](TMDIFrame* f) { return children.count(f) ? children[f] : nullptr; });
  Select(rm.Masters(0), {{"SECID", "GAZP"}});
  // An event names its layer by index, so the position of this layer on the board is searched for
  // rather than assumed.
  int layerIndex = -1;
  for (int i = 0; i < board->Count(); ++i)
    if (board->Items(i) == layer) layerIndex = i;
  ASSERT_EQ(4, layer->Count());
  // Frames 0 to 3 are turned into positions among the last four frames of the layer. Larger
  // numbers pass unchanged, so 9 stays out of range.
  auto event = [&](TMDIEventType type, int frame) {
    TMDIEvent e;
    e.Owner = &sys;
    e.Event = type;
    e.Board = 0;
    e.Layer = layerIndex;
    e.Frame = frame < 4 ? layer->Count() - 4 + frame : frame;
    rm.HandleEvent(e);
  };
  for (int i = 0; i < 4; ++i)
    event(mdiFrameOpened, i);
  event(mdiFrameInsert, 0); // only opening and closing count
  event(mdiFrameOpened, 9);  // no such frame
  ASSERT_EQ(2, d->LinkCount());
  EXPECT_EQ("SECID=GAZP", Names(a.Link)); // an opened window gets the current selection
  EXPECT_EQ("SECID=GAZP", Names(b.Link));
  EXPECT_EQ("", Names(other.Link));
  // The frame is still in the layer when its closing is announced, so index 0 resolves to window
  // a, and only that link goes.
  event(mdiFrameClosed, 0);
  ASSERT_EQ(1, d->LinkCount());
  EXPECT_EQ(&b, dynamic_cast<TFakeDisplay*>(d->Links(0)->Target()));
  Select(rm.Masters(0), {{"SECID", "LKOH"}});
  EXPECT_EQ("SECID=GAZP", Names(a.Link)); // closed: no longer followed
  EXPECT_EQ("SECID=LKOH", Names(b.Link));
}

TEST_F(wdRelationsTest, FakersStandInWhenTheMastersFilterIsOff) {
  TDetailPeer* d = rm.RegisterRelation(master, "SECID", trades, "SECID", rkImplicit, {});
  TFakeDisplay a("Trades", true), b("Trades", true);
  d->Append(&a);
  d->Append(&b);
  Select(rm.Masters(0), {{"SECID", "SBER"}});
  EXPECT_EQ("SECID=SBER", Names(a.Link));
  d->Fakers().Put("SECID", "ALL"); // enabling the fakers updates at once, but the filter is on
  EXPECT_EQ("SECID=SBER", Names(a.Link));
  // With the filter off the fakers replace the real selection in both linked windows, so SECID
  // turns from SBER into ALL.
  rm.Masters(0)->Filter().SetActive(false);
  EXPECT_EQ("SECID=ALL", Names(a.Link));
  EXPECT_EQ("SECID=ALL", Names(b.Link));
  Select(rm.Masters(0), {{"SECID", "VTBR"}});
  EXPECT_EQ("SECID=VTBR", Names(b.Link)); // the fakers leave for the real value
}

TEST_F(wdRelationsTest, ChangingFieldsWhileTheFilterDefersRenamesAtTheNextUpdate) {
  TDetailPeer* d = rm.RegisterRelation(master, "SECID", trades, "SECID", rkImplicit, {});
  TFakeDisplay a("Trades", true);
  d->Append(&a);
  TMasterPeer* m = rm.Masters(0);
  Select(m, {{"SECID", "SBER"}});
  // Holding the filter open makes the field change wait: the window keeps SECID=SBER and the
  // detail only notes uoRename in Pending until LeaveChanges.
  m->Filter().EnterChanges();
  d->Fields().SetCommaText("CODE");
  EXPECT_EQ("SECID=SBER", Names(a.Link)); // deferred
  EXPECT_TRUE(d->Pending.Contains(uoRename));
  // The new value joins the waiting rename, so a single update removes SECID=SBER and writes
  // CODE=GAZP.
  m->Filter().Params().Put("SECID", "GAZP");
  m->Filter().LeaveChanges();
  EXPECT_EQ("CODE=GAZP", Names(a.Link)); // the old name went, the new one came
  EXPECT_TRUE(d->Pending.Empty());
  d->Fields().SetCommaText("TICKER"); // not deferred: at once
  EXPECT_EQ("TICKER=GAZP", Names(a.Link));
}

TEST_F(wdRelationsTest, ExplicitRelationsWriteTheWindowsContext) {
  TDetailPeer* d = rm.RegisterRelation(master, "SECID,BOARDID", quotes, "SECCODE,BOARD", rkExplicit, {});
  TFakePlainDisplay w("Quotes");
  w.Ctx().Put("SECCODE", "OLD");
  w.Ctx().Put("BOARD", "B0");
  w.Ctx().Put("OTHER", 1);
  d->Append(&w);
  // Appending saves the window's own values of the related fields in Origin. OTHER belongs to no
  // field and is left out.
  EXPECT_EQ("SECCODE=OLD,BOARD=B0", Names(d->Links(0)->Origin()));
  Select(rm.Masters(0), {{"SECID", "SBER"}, {"BOARDID", "TQBR"}});
  EXPECT_EQ("SECCODE=SBER,BOARD=TQBR,OTHER=1", Names(w.Ctx()));
  // Only the second field name changes, so BOARD becomes BOARDCODE in the same position with its
  // value TQBR, and OTHER is untouched.
  d->Fields().SetCommaText("SECCODE,BOARDCODE"); // the window's parameter follows the new name
  EXPECT_EQ("SECCODE=SBER,BOARDCODE=TQBR,OTHER=1", Names(w.Ctx()));
  d->Remove(&w);
  EXPECT_EQ(0, d->LinkCount());
}

TEST_F(wdRelationsTest, PeersAreSortedCaseBlindAndRefuseDuplicates) {
  rm.RegisterRelation(master, "SECID", trades, "SECID", rkImplicit, {});
  auto* second = new TVekContextAction(&owner);
  second->SetName("trades"); // the same code, other case
  // The detail list compares codes without case, so "trades" collides with "Trades" and raises.
  // The master fields "X" from this call must not replace SECID either, as the checks below show.
  EXPECT_THROW(rm.RegisterRelation(master, "X", second, "SECID", rkImplicit, {}), EStringListError);
  TMasterPeer* m = rm.Masters(0);
  EXPECT_EQ(1, m->Count());
  EXPECT_EQ("SECID", m->Fields().Strings(0)); // an existing master keeps its fields
  // Quotes sorts before Trades, so the detail added last takes index 0.
  m->Add(quotes, "SECCODE", rkExplicit, {}, prEQ);
  EXPECT_EQ("Quotes", m->GetDetail(0)->Code());
  EXPECT_EQ(m->Find("QUOTES"), m->GetDetail(0));
  auto* alpha = new TVekBrowseAction(&owner);
  alpha->SetName("Alpha");
  // Masters are sorted by code as well: Alpha moves ahead of Secs and takes index 0.
  rm.RegisterMaster(alpha, "A");
  EXPECT_EQ("Alpha", rm.Masters(0)->Code());
  EXPECT_EQ(2, rm.Count());
}

TEST_F(wdRelationsTest, MappingLinkedParameters) {
  TFakeContext ctx("Quotes");
  TVekTable table("TRADES");
  TVekParams p;
  p.Put("SECCODE", "SBER");
  p.Put("BOARD", "TQBR");
  rm.MapLinkedParams(&ctx, &table, &p); // no master: emptied
  EXPECT_EQ(0, p.Count());
  rm.RegisterRelation(master, "SECID,BOARDID", quotes, "SECCODE,BOARD", rkExplicit, {});
  // Both details hang on the same master, so their fields meet through its positions: SECCODE and
  // TSEC both stand for SECID, BOARD and TBOARD both for BOARDID.
  rm.Masters(0)->Add(trades, "TSEC,TBOARD", rkImplicit, {}, prEQ);
  p.Put("SECCODE", "SBER");
  p.Put("BOARD", "TQBR");
  p.Put("UNMAPPED", 1);
  rm.MapLinkedParams(&ctx, &table, &p);
  EXPECT_EQ("TBOARD=TQBR,TSEC=SBER", Names(p)); // last to first, unmapped dropped
  // No detail of the master belongs to this table, so nothing can be mapped and the parameters are
  // emptied.
  TVekTable elsewhere("Other");
  rm.MapLinkedParams(&ctx, &elsewhere, &p);
  EXPECT_EQ(0, p.Count());
}

TEST_F(wdRelationsTest, ClearingLogsAndForgetsEverything) {
  struct TRecorder : TDefaultVornaLogger {
    using TDefaultVornaLogger::Send;
    // Records the level as a number before the text, so one string comparison checks both.
    void Send(TVornaLogLevel level, const std::string& msg) override {
      Lines().push_back(std::to_string(level) + " " + msg);
    }
    // A local class cannot have static data members, so the list lives in a static function. It
    // also outlives the logger object, which lets the test read it at any time.
    static std::vector<std::string>& Lines() {
      static std::vector<std::string> l;
      return l;
    }
  };
  // Any logger made earlier is freed first, so that the recorder takes its place.
  FreeLogger();
  RegisterLoggerClass([]() -> std::unique_ptr<TDefaultVornaLogger> { return std::make_unique<TRecorder>(); });
  TRecorder::Lines().clear();
  rm.RegisterRelation(master, "SECID", trades, "SECID", rkImplicit, {});
  rm.ClearRelations();
  EXPECT_EQ(0, rm.Count());
  EXPECT_EQ(nullptr, rm.FindMaster(IRef<IVekContext>(new TFakeContext("Secs")).get()));
  // Exactly two lines are expected, so registering the relation must not have logged anything
  // itself.
  ASSERT_EQ(2u, TRecorder::Lines().size());
  EXPECT_EQ(std::to_string(LOG_LEVEL_TRACE) + " ClearRelations", TRecorder::Lines()[0]);
  EXPECT_EQ(std::to_string(LOG_LEVEL_INFO) + " Relations Manager relations Cleared", TRecorder::Lines()[1]);
  FreeLogger();
}
