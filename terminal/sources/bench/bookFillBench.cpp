// A 2 x 50-level order-book snapshot through the streaming adapter's packet handler (mapping, row
// packets, the book emptied and refilled under one freeze), beside simdjson's DOM parse of the same
// packet body in the same run (the floor of the receive path). Counters: us per packet of each and
// ratio = simdjson / ours.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <chrono>
#include <string>

#include "grid/action/VekContext.h"
#include "grid/action/VekMarketType.h"
#include "grid/action/VekParams.h"
#include "platform/json/SuperObject.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "streaming/Zelkor.Data.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngResourceManager.h"
#include "terminal/sources/ngZLK.h"
#include "terminal/sources/tests/ZLKFakes.h"

namespace {

// Hands the adapter fixed answers: the request number matches the 1 given to TrackSubscription,
// and both Listen methods drop their callback because the benchmark calls the packet handler
// itself.
class TSubscription : public TInterfacedObject, public IZelkorSubscription {
public:
  uint32_t ReqNum() override { return 1; }
  std::string Engine() override { return "ZRSE"; }
  std::string Source() override { return "orderbooks"; }
  const TZelkorValues& Params() override { return fParams; }
  bool IsValid() override { return true; }
  void Listen(TCallback) override {}
  void ListenFailure(TFailedCallback) override {}
  std::string FailReason() override { return {}; }

private:
  TZelkorValues fParams;
};

// The seven names and their order repeat the columns list in Body, so a new column has to be added
// in both places.
const char* const Structure = R"({"ZRSE":{"streams":[{"name":"orderbooks","caption":{"en":"Book"},"output":[
  {"name":"BOARDID","caption":{"en":"Board"},"type":"STRING","length":12},
  {"name":"SECID","caption":{"en":"Code"},"type":"STRING","length":36},
  {"name":"BUYSELL","caption":{"en":"B/S"},"type":"STRING","length":1},
  {"name":"PRICE","caption":{"en":"Price"},"type":"FIXED"},
  {"name":"QUANTITY","caption":{"en":"Qty"},"type":"INTEGER","length":12},
  {"name":"UPDATETIME","caption":{"en":"Time"},"type":"TIME"},
  {"name":"DECIMALS","caption":{"en":"Dec"},"type":"INTEGER","length":2}]}]}})";

std::string Body() {
  std::string Data;
  for (int i = 0; i < 100; ++i) {
    const bool Bid = i < 50;
    // Bids fall from 9280 at i = 0 to 9035 at i = 49 and asks rise from 9295 at i = 50 to 9540 at
    // i = 99, so the sides do not cross and no price occurs twice.
    const int Price = Bid ? 9280 - 5 * i : 9295 + 5 * (i - 50);
    // The quantity varies without a random source: i = 14 gives 1 + 518 % 500 = 19.
    Data += std::string(i ? "," : "") + "[\"KBMN\",\"NORE\",\"" + (Bid ? "B" : "S") + "\",[" +
            std::to_string(Price) + ",3]," + std::to_string(1 + (i * 37) % 500) + ",\"2026-12-17T10:00:0" +
            std::to_string(i % 10) + "+03:00\",3]";
  }
  return R"({"properties":{"seqnum":42,"type":"snapshot","timestamp":1797500000000},"columns":["BOARDID","SECID","BUYSELL","PRICE","QUANTITY","UPDATETIME","DECIMALS"],"data":[)" +
         Data + "]}";
}

double Seconds(const std::chrono::steady_clock::time_point& T0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
}

void BM_BookSnapshot(benchmark::State& state) {
  auto Tree = BookTree();
  auto Meta = TZelkorStructure::Parse(*SOParse(Structure));
  const TZelkorSource* Source = Meta->Find("ZRSE")->Resources().Find("orderbooks");
  TZLKTestHost Host;
  TZLKClient Adapter(&Host);
  // Whatever name is asked for, the adapter gets the one source parsed from Structure.
  Adapter.FindSource = [Source](const std::string&) { return Source; };
  IRef<IVekContext> Context(new TBookContext(1, "KBMN", "NORE"));
  auto* Res = dynamic_cast<TZLKQuotes*>(Adapter.AcquireQuotes(nullptr, Context.get()));
  Adapter.TrackSubscription(Res, 1);
  IRef<IZelkorSubscription> Sub(new TSubscription);
  const std::string Text = Body();
  // Built once before the loop, so our time covers handling a finished packet and not the making
  // of it.
  IRef<IZelkorPacket> Packet = TZelkorPacket::Parse(Source, Text);
  Adapter.OnQuotesUpdating(Sub, Packet); // builds the table
  if (Res->Table()->Records()->Count() != 100) state.SkipWithError("the book was not filled");

  simdjson::dom::parser Parser;
  // simdjson needs spare bytes past the end of its input; making the padded copy here keeps that
  // cost out of the floor.
  simdjson::padded_string Padded(Text);
  double Ours = 0, Floor = 0;
  size_t Sink = 0;
  for (auto _ : state) {
    auto T0 = std::chrono::steady_clock::now();
    Adapter.OnQuotesUpdating(Sub, Packet);
    // The library's own time spans both halves of a pass, so each half is summed separately for
    // the counters.
    Ours += Seconds(T0);
    T0 = std::chrono::steady_clock::now();
    simdjson::dom::element Doc = Parser.parse(Padded);
    // The row count ends up in DoNotOptimize, which stops the compiler from dropping the parse.
    Sink += Doc["data"].get_array().size();
    Floor += Seconds(T0);
  }
  benchmark::DoNotOptimize(Sink);
  const double N = double(state.iterations());
  state.counters["ours_us"] = Ours / N * 1e6;
  state.counters["simdjson_us"] = Floor / N * 1e6;
  state.counters["ratio"] = Floor / Ours;
  state.counters["rows"] = double(Res->Table()->Records()->Count());
  // The library may call this function several times while it looks for an iteration count, so the
  // global registry and tree are emptied for the next call.
  ResourceManager().UnregisterAll();
  DropMarketsTree();
}
BENCHMARK(BM_BookSnapshot)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
