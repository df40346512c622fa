// Packet bodies parsed into typed records, beside simdjson's raw parse of the same bytes.
#include "streaming/Zelkor.Data.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <chrono>
#include <cstdio>

namespace {

// The structure is parsed once, on the first call, and kept until exit, so the returned pointer
// stays usable for all runs. The name has to be one of the streams below, and its output fields
// must cover the columns of the body parsed with it.
const TZelkorSource* Source(const char* name) {
  static std::unique_ptr<TZelkorStructure> meta = [] {
    auto json = SOParse(R"({"E":{"streams":[
      {"name":"orderbooks","caption":{"en":"Book"},"output":[
        {"name":"SECID","caption":{},"type":"STRING","primary":true},
        {"name":"BUYSELL","caption":{},"type":"STRING","primary":true},
        {"name":"PRICE","caption":{},"type":"FIXED","primary":true},
        {"name":"QUANTITY","caption":{},"type":"INTEGER"}]},
      {"name":"orderbook","caption":{"en":"Book"},"output":[
        {"name":"BOARDID","caption":{},"type":"STRING","primary":true},
        {"name":"SECID","caption":{},"type":"STRING","primary":true},
        {"name":"BUYSELL","caption":{},"type":"STRING","primary":true},
        {"name":"PRICE","caption":{},"type":"FIXED","primary":true},
        {"name":"QUANTITY","caption":{},"type":"INTEGER"},
        {"name":"UPDATETIME","caption":{},"type":"DATETIME"},
        {"name":"DECIMALS","caption":{},"type":"INTEGER"}]},
      {"name":"trades","caption":{"en":"Trades"},"output":[
        {"name":"TRADENO","caption":{},"type":"INTEGER","primary":true},
        {"name":"SECID","caption":{},"type":"STRING"},
        {"name":"TRADETIME","caption":{},"type":"DATETIME"},
        {"name":"PRICE","caption":{},"type":"FIXED"},
        {"name":"QUANTITY","caption":{},"type":"INTEGER"},
        {"name":"VALUE","caption":{},"type":"FLOAT"},
        {"name":"BUYSELL","caption":{},"type":"STRING"}]}]}})");
    return TZelkorStructure::Parse(*json);
  }();
  return meta->Find("E")->Resources().Find(name);
}

std::string OrderBook() {
  std::string s = R"({"properties":{"seqnum":123456,"type":"snapshot","timestamp":1700000000000},)"
                  R"("columns":["SECID","BUYSELL","PRICE","QUANTITY"],"data":[)";
  // Rows 0 to 39 are bids and 40 to 79 are offers. The whole part moves one unit per ten levels,
  // by division that truncates toward zero: row 15 is 270 - 1 with cents 105 % 100, so 269.05. As
  // 7 and 100 share no factor, the cents differ in all 80 rows and no primary key repeats.
  for (int i = 0; i < 80; ++i) {
    char row[128];
    std::snprintf(row, sizeof row, "%s[\"SRBK\",\"%c\",%d.%02d,%d]", i ? "," : "", i < 40 ? 'B' : 'S',
                  270 + (i < 40 ? -i : i - 39) / 10, (i * 7) % 100, 10 + i * 13);
    s += row;
  }
  return s + "]}";
}

// The simulator's book: prices as [unscaled, scale] pairs, every level stamped with the time of the
// book's last change in the exchange's zone.
std::string OrderBookFixed() {
  std::string s = R"({"properties":{"seqnum":123456,"type":"snapshot","published":1700000000000,)"
                  R"("timestamp":1700000000000,"expires":"2023-11-15T22:13:20.000Z"},)"
                  R"("columns":["BOARDID","SECID","BUYSELL","PRICE","QUANTITY","UPDATETIME","DECIMALS"],"data":[)";
  for (int i = 0; i < 80; ++i) {
    char row[160];
    // Levels run from 0 down to -39 for bids and from 1 up to 40 for offers. Row 39 gives 27000 -
    // 273 = 26727, which with scale 2 is 267.27; row 40 gives 27007, or 270.07.
    int level = i < 40 ? -i : i - 39;
    std::snprintf(row, sizeof row, "%s[\"TQBR\",\"SRBK\",\"%c\",[%d,2],%d,\"2026-12-17T10:15:42+03:00\",2]",
                  i ? "," : "", i < 40 ? 'B' : 'S', 27000 + level * 7, 10 + i * 13);
    s += row;
  }
  return s + "]}";
}

std::string Trades() {
  std::string s = R"({"properties":{"seqnum":9,"type":"updates"},)"
                  R"("columns":["TRADENO","SECID","TRADETIME","PRICE","QUANTITY","VALUE","BUYSELL"],"data":[)";
  for (int i = 0; i < 5000; ++i) {
    char row[200];
    // The trade number is the primary key and grows with each row, while the time repeats after
    // 3600 rows. Row 4999 is trade 9004999 at 10:23:19, price 274.99, quantity 50, value 135000.5,
    // side B.
    std::snprintf(row, sizeof row, "%s[%d,\"SRBK\",\"2026-12-16 10:%02d:%02d\",%d.%02d,%d,%d.5,\"%c\"]", i ? "," : "",
                  9000000 + i, (i / 60) % 60, i % 60, 270 + i % 9, i % 100, 1 + i % 50, 2700 * (1 + i % 50),
                  i % 2 ? 'B' : 'S');
    s += row;
  }
  return s + "]}";
}

// Seconds for Count raw DOM parses of Body: the reference, timed in the same process.
double RawSeconds(const std::string& body, int64_t count) {
  // One parser serves all passes, so its buffers are reused, and the padded copy simdjson reads
  // from is made before the clock starts.
  simdjson::dom::parser parser;
  simdjson::padded_string padded(body);
  auto start = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < count; ++i) {
    simdjson::dom::element doc;
    // A failed parse returns 0 seconds, which shows up as a ratio of 0 in Ours.
    if (parser.parse(padded).get(doc)) return 0;
    benchmark::DoNotOptimize(doc);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Counter "ratio": the reference's time over ours for as many parses as the run made (above 1 is faster).
void Ours(benchmark::State& state, const std::string& body, const char* source) {
  // Looked up before the clock starts, so building the structure on first use is not counted.
  const TZelkorSource* src = Source(source);
  size_t records = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // The packet is freed at the end of each pass, so the measured time includes releasing its
    // records as well as parsing.
    auto p = TZelkorParser::Parse(src, body);
    records += p->GetRecords().size();
    benchmark::DoNotOptimize(p);
  }
  double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Runs after the measured loop and repeats the same number of parses, so the two times compare
  // directly: 2 s raw against 4 s ours gives 0.5.
  double raw = RawSeconds(body, int64_t(state.iterations()));
  state.SetBytesProcessed(int64_t(state.iterations() * body.size()));
  // kIsRate divides the total by the elapsed time, turning the record count into records per
  // second.
  state.counters["records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
  state.counters["ratio"] = ours > 0 ? raw / ours : 0;
}

// The parser and padded copy are set up outside the loop, so only parsing is timed.
void Raw(benchmark::State& state, const std::string& body) {
  simdjson::dom::parser parser;
  simdjson::padded_string padded(body);
  for (auto _ : state) {
    simdjson::dom::element doc;
    if (parser.parse(padded).get(doc)) state.SkipWithError("parse");
    benchmark::DoNotOptimize(doc);
  }
  // This sets bytes_per_second, the figure RunWithRatios compares; both sides must count the same
  // body size.
  state.SetBytesProcessed(int64_t(state.iterations() * body.size()));
}

// Built before main runs, so generating the text is never part of a measurement.
const std::string kBook = OrderBook();
const std::string kBookFixed = OrderBookFixed();
const std::string kTrades = Trades();

// The suffixes matter: main pairs runs by a shared prefix plus "_Ours" and "_SimdjsonRaw". Each
// body also goes with its own stream, "orderbooks" for the four-column book and "orderbook" for
// the seven-column one.
void BM_OrderBook40_Ours(benchmark::State& s) { Ours(s, kBook, "orderbooks"); }
void BM_OrderBook40_SimdjsonRaw(benchmark::State& s) { Raw(s, kBook); }
void BM_OrderBook40Fixed_Ours(benchmark::State& s) { Ours(s, kBookFixed, "orderbook"); }
void BM_OrderBook40Fixed_SimdjsonRaw(benchmark::State& s) { Raw(s, kBookFixed); }
void BM_Trades5000_Ours(benchmark::State& s) { Ours(s, kTrades, "trades"); }
void BM_Trades5000_SimdjsonRaw(benchmark::State& s) { Raw(s, kTrades); }

BENCHMARK(BM_OrderBook40_Ours);
BENCHMARK(BM_OrderBook40_SimdjsonRaw);
BENCHMARK(BM_OrderBook40Fixed_Ours);
BENCHMARK(BM_OrderBook40Fixed_SimdjsonRaw);
BENCHMARK(BM_Trades5000_Ours);
BENCHMARK(BM_Trades5000_SimdjsonRaw);

} // namespace

int main(int argc, char** argv) {
  // Each name here must equal the prefix of a registered pair. If the reference run is not found,
  // for instance when a filter leaves it out, its rate is 0 and no ratio is printed.
  return RunWithRatios(argc, argv, {{"BM_OrderBook40", "SimdjsonRaw"}, {"BM_OrderBook40Fixed", "SimdjsonRaw"}, {"BM_Trades5000", "SimdjsonRaw"}});
}
