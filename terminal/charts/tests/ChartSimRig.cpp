/*
 * Brings up the simulator, a client connected to it, the markets tree and the chart sources, and
 * picks one share for the tests to open. The constructor is a chain in which every step needs the
 * ones before it: the first failure sets fError and returns, so Sources can be null until Ready
 * has been checked. The resource manager and the markets tree are global, so they are reset at the
 * start and freed at the end, which keeps one rig's state out of the next.
 */
#include "terminal/charts/tests/ChartSimRig.h"

#include "platform/json/SuperObject.h"
#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Stores.h"
#include "terminal/charts/ngChartSources.h"
#include "terminal/sources/ngAVKResources.h"
#include "terminal/sources/ngCandlesJobs.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngResourceManager.h"
#include "terminal/sources/ngStorage.h"
#include "terminal/sources/tests/AvkSim.h"

namespace {

std::string Fetch(int Port, const std::string& Target) {
  TWinInternet inet("chart test fetch");
  auto* s = inet.CreateSession("127.0.0.1", uint32_t(Port), false, false);
  auto r = s->CreateRequest(Target, "GET");
  // Asks for an uncompressed body, because the bytes go to the XML and JSON parsers exactly as
  // they arrive.
  r->AddHeader("Accept-Encoding", "identity");
  r->SendRequest();
  r->ReadData();
  return std::string(static_cast<const char*>(r->Data().Memory()), size_t(r->Data().Size()));
}

class TRig : public TChartSimRig {
public:
  TRig() {
    InitOffscreenApplication();
    FreeResourceManager();
    CreateResourceManager();
    DropMarketsTree();
    if (!Sim.Started()) {
      fError = "the simulator did not start";
      return;
    }
    Rig = std::make_unique<TAvkRig>(Sim.Profile());
    if (!Rig->Connect("trader", "secret")) {
      fError = "no connection";
      return;
    }
    CreateMarketsTree();
    TMarketsTreeBuild state;
    if (!BuildMarketsTree(Builder, 200, Fetch(Sim.Info, "/avk/index.xml?lang=ru&avk.meta=on"), state)) {
      fError = state.Error;
      return;
    }
    Res = std::make_unique<TAVKResources>(*Rig->Client, &Store, &Builder);
    Res->CandleJobs = CandleJobKinds();
    Res->DefTimestep = [] { return 7; }; // D1 until the window chooses
    Chart = std::make_unique<TAVKChartSources>(*Res, &Store);
    if (!PickSecurity()) return;
    // Empties the request log, so Targets starts without what the setup itself asked for.
    Sim.Control("/info/log/clear");
  }
  // Also runs after an early return in the constructor, when some pointers are still null;
  // resetting those does nothing. Users go before what they use: Chart refers to Res, and Res to
  // the client inside Rig.
  ~TRig() override {
    Chart.reset();
    Res.reset();
    ResourceManager().UnregisterAll();
    Rig.reset();
    FreeResourceManager();
    DropMarketsTree();
  }
  bool Ready() const override { return fError.empty(); }
  std::string Error() const override { return fError; }
  IChartSources* Sources() override { return Chart.get(); }
  void Step(int Count) override { Sim.Control("/step", "{\"count\":" + std::to_string(Count) + "}"); }
  std::vector<std::string> Targets() override {
    std::vector<std::string> out;
    for (auto& e : Sim.Log())
      out.push_back(e->S("target"));
    return out;
  }
  void ClearLog() override { Sim.Control("/info/log/clear"); }
  void Control(const std::string& Path, const std::string& Body) override { Sim.Control(Path, Body); }
  void TimedCandles() override { Res->UpdateCandles(0); }

private:
  // The first share of a traded shares board that has trades today (so it has intraday candles).
  bool PickSecurity() {
    IRef<IVornaMarketsTree> tree = MarketsTree();
    TMarketEntity* root = tree->Items();
    for (int e = 0; e < root->Count(); ++e)
      for (int m = 0; m < root->GetChildNode(e)->Count(); ++m) {
        TMarketEntity* mk = root->GetChildNode(e)->GetChildNode(m);
        if (mk->Name != "shares") continue;
        for (int g = 0; g < mk->Count(); ++g)
          for (int b = 0; b < mk->GetChildNode(g)->Count(); ++b) {
            TMarketEntity* board = mk->GetChildNode(g)->GetChildNode(b);
            if (!board->IsTraded()) continue;
            ISuperObject secs =
                SO(Fetch(Sim.Info, "/avk/" + tree->MarketLongName(mk->Id, false) + "/boards/" + board->Name +
                                       "/securities.json?avk.only=securities&avk.meta=on"));
            if (!secs) continue;
            ISuperObject cols = secs->O("securities.columns");
            // Columns are found by name, since rows are plain arrays. SECID is required; without
            // DECIMALS the header's default of 2 stays.
            int id = -1, dec = -1;
            for (int i = 0; cols && i < cols->AsArray()->Length(); ++i) {
              if (cols->AsArray()->GetS(i) == "SECID") id = i;
              if (cols->AsArray()->GetS(i) == "DECIMALS") dec = i;
            }
            if (id < 0) continue;
            for (const ISuperObject& row : *secs->O("securities.data")->AsArray()) {
              MarketId = mk->Id;
              BoardId = board->Name;
              SecCode = row->AsArray()->GetS(id);
              if (dec >= 0) Decimals = int(row->AsArray()->GetI(dec));
              return true;
            }
          }
      }
    fError = "no traded share";
    return false;
  }

  TAvkSim Sim;
  std::unique_ptr<TAvkRig> Rig;
  // Declared before Builder, which keeps its address, and so destroyed after it.
  TVekStore Store{"AVK"};
  TVornaIface Builder{&Store};
  std::unique_ptr<TAVKResources> Res;
  std::unique_ptr<TAVKChartSources> Chart;
  std::string fError;
};

} // namespace

std::unique_ptr<TChartSimRig> TChartSimRig::Start() {
  return std::make_unique<TRig>();
}
