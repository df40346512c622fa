// A 3,000-row x 60-column marketdata answer (gzip) through the worker's path: inflate, the block
// readers and row packets; beside zlib's gunzip and simdjson's raw parse of the same bytes (the
// ceiling), in the same run. Counters: MB/s of each (uncompressed bytes) and ratio = ours / ceiling.
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include "support/zlib/VornaZLib.h"

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "terminal/sources/ngCommon.h"
#include "terminal/sources/ngJob.h"
#include "terminal/sources/ngQuery.h"

namespace {

// A bare job that lets RunOurs use the answer readers of TAVKJob on a text handed to it directly,
// with no request made.
class TBenchJob : public TAVKJob {
public:
  TBenchJob() { fType = qjtGetSecs; }
  std::string ClassName() const override { return "TBenchJob"; }
};

// Builds the answer as JSON text: metadata, column names, then the rows. Column types repeat every
// six columns, and the fixed seed makes each run of the program measure the same data.
std::string Answer(int Rows, int Cols) {
  std::mt19937 rng(7);
  static const char* const types[] = {"string", "double", "int32", "int64", "date", "time"};
  std::string meta = "{", cols = "[";
  for (int c = 0; c < Cols; ++c) {
    std::string name = "COL" + std::to_string(c);
    const char* t = types[c % 6];
    // Column 0 becomes "COL0":{"type":"string","bytes":36}; the five types after it declare 8
    // bytes.
    meta += (c ? "," : "") + std::string("\"") + name + "\":{\"type\":\"" + t + "\",\"bytes\":" +
            (c % 6 == 0 ? "36" : "8") + "}";
    cols += (c ? ",\"" : "\"") + name + "\"";
  }
  meta += "}";
  cols += "]";
  std::string data = "[";
  for (int r = 0; r < Rows; ++r) {
    data += r ? ",[" : "[";
    for (int c = 0; c < Cols; ++c) {
      if (c) data += ",";
      switch (c % 6) {
      case 0:
        data += "\"S" + std::to_string(rng() % 100000) + "ВОЛГ\"";
        break;
      case 1:
        data += std::to_string(rng() % 100000) + "." + std::to_string(rng() % 100);
        break;
      case 2:
        data += std::to_string(rng() % 100000);
        break;
      case 3:
        // Widened before the multiplication, because a 32-bit random value times 1000 can reach
        // about 4.29e12.
        data += std::to_string(uint64_t(rng()) * 1000);
        break;
      case 4:
        // The day runs from 10 to 27, so it always has two digits and exists in the month.
        data += "\"2026-12-" + std::to_string(10 + rng() % 18) + "\"";
        break;
      default:
        // About one time in seven is null, which puts empty cells on the measured path; the others
        // look like "14:37:02".
        data += rng() % 7 == 0 ? std::string("null") : "\"1" + std::to_string(rng() % 10) + ":3" + std::to_string(rng() % 10) + ":0" + std::to_string(rng() % 10) + "\"";
      }
    }
    data += "]";
  }
  data += "]";
  return "{\"marketdata\":{\"metadata\":" + meta + ",\"columns\":" + cols + ",\"data\":" + data + "}}";
}

std::string Gzip(const std::string& s) {
  TStringStream out;
  {
    // The inner block destroys the compressor before DataString is read, so anything it writes
    // while closing is in the result.
    TgzStream gz(clFastest, out);
    gz.WriteBuffer(s.data(), int64_t(s.size()));
  }
  return out.DataString();
}

// The order of the members matters: gz is compressed from plain, which must be initialized first.
struct TInput {
  std::string plain = Answer(3000, 60);
  std::string gz = Gzip(plain);
};
const TInput& Input() {
  // Built on the first call and then reused, so generating and compressing the answer happens
  // once.
  static TInput in;
  return in;
}

// Ours: inflate, the readers, a packet per row with each cell written as its store type.
size_t RunOurs(const std::string& Gz) {
  std::string text, error;
  UnGzipAnswer(Gz.data(), Gz.size(), int64_t(256) << 20, text, error);
  TBenchJob job;
  job.SetAnswerCode(200);
  job.SetRawServerData(std::move(text));
  ISuperObject meta = job.RetrieveMeta();
  ISuperObject cols = job.RetrieveColumns();
  ISuperObject rows = job.RetrieveData();
  const TSuperArray* m = meta->AsArray();
  std::vector<TVekDataType> types;
  std::vector<int> lens;
  for (int i = 0; i < m->Length(); ++i) {
    // Types are collected by position and later indexed by cell number, so the metadata entries
    // must stand in the same order as the cells and a row can't have more cells than there are
    // entries.
    types.push_back(VEKTypeByTypeName(m->GetO(i)->S("type")));
    // Only strings take their declared size as the limit; the other types get the largest 32-bit
    // int, which leaves them unlimited in practice.
    lens.push_back(types.back() == dtAnsiString ? int(m->GetO(i)->I("bytes")) : 0x7FFFFFFF);
  }
  size_t cells = 0;
  // The packets of all rows live until the function returns, so holding and freeing them is part
  // of the measured time.
  std::vector<std::unique_ptr<TRowPacketFromJSON>> packets;
  packets.reserve(size_t(rows->AsArray()->Length()));
  for (const ISuperObject& row : *rows->AsArray()) {
    const TSuperArray* r = row->AsArray();
    auto p = std::make_unique<TRowPacketFromJSON>(r->Length());
    for (int c = 0; c < r->Length(); ++c)
      cells += p->ValueTo(c, r->GetO(c), types[size_t(c)], lens[size_t(c)]);
    packets.push_back(std::move(p));
  }
  // The column names aren't used further; this keeps the compiler from treating the result as
  // unneeded.
  benchmark::DoNotOptimize(cols);
  return cells;
}

// The ceiling: gunzip and a raw DOM parse of the same bytes.
size_t RunCeiling(const std::string& Gz, simdjson::dom::parser& Parser) {
  std::string text, error;
  UnGzipAnswer(Gz.data(), Gz.size(), int64_t(256) << 20, text, error);
  simdjson::dom::element doc;
  auto err = Parser.parse(text).get(doc);
  return err ? 0 : text.size();
}

double Seconds(const std::function<void()>& F) {
  auto t0 = std::chrono::steady_clock::now();
  F();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs both paths in turn within each iteration, so that they meet similar machine conditions, and
// sums their times separately. The library's own timer is paused during the ceiling run and
// therefore covers only our path.
void BM_AnswerThroughWorker(benchmark::State& state) {
  const TInput& in = Input();
  simdjson::dom::parser parser;
  double ours = 0, ceiling = 0;
  for (auto _ : state) {
    ours += Seconds([&] { benchmark::DoNotOptimize(RunOurs(in.gz)); });
    state.PauseTiming();
    ceiling += Seconds([&] { benchmark::DoNotOptimize(RunCeiling(in.gz, parser)); });
    state.ResumeTiming();
  }
  // Uncompressed megabytes over all iterations, shared by both speeds. If ours took 2 s and the
  // ceiling 0.5 s, the ratio is 0.25, a quarter of the ceiling's speed.
  const double mb = double(in.plain.size()) * double(state.iterations()) / 1e6;
  state.counters["ours_MBps"] = mb / ours;
  state.counters["ceiling_MBps"] = mb / ceiling;
  state.counters["ratio"] = ceiling / ours; // share of the ceiling's speed we reach
  state.counters["answer_MB"] = double(in.plain.size()) / 1e6;
  state.counters["gzip_MB"] = double(in.gz.size()) / 1e6;
  state.SetBytesProcessed(int64_t(in.plain.size()) * state.iterations());
}
BENCHMARK(BM_AnswerThroughWorker)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
