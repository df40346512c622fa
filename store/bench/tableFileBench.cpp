// A 200k-row market table saved to and loaded from a table file, beside the same work on a memory
// stream in the same run. Counters: rows per second and the ratio (memory time / file time; near 1:
// the file costs no more than the bytes do).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/rtl/Process.h"
#include "platform/rtl/Streams.h"
#include "store/tables/VekData.TableFile.h"
#include "store/tables/VekData.Tables.h"

namespace {

using Clock = std::chrono::steady_clock;

// Rows per table; Report multiplies it by the iterations to get the total.
constexpr int kRows = 200000;

// Makes the empty table that Filled fills and that the load benchmark reads into, so both sides
// have the same columns.
std::unique_ptr<TVekTable> MakeTable() {
  auto t = std::make_unique<TVekTable>("Trades");
  t->Columns()->Add("Id", dtInt32)->SetAllowNull(false);
  t->Columns()->Add("Sec", dtAnsiString)->SetLength(12);
  t->Columns()->Add("Price", dtDouble);
  t->Columns()->Add("Qty", dtInt64);
  t->Columns()->Add("Stamp", dtDateTime);
  t->Columns()->Add("Fix", dtFixed);
  t->Columns()->Add("Title", dtWideString)->SetLength(20);
  t->Columns()->Add("Note", dtMemoString)->SetLength(64);
  t->SetPrimaryKey("Id");
  return t;
}

std::unique_ptr<TVekTable> Filled() {
  auto t = MakeTable();
  // Values follow the column order of MakeTable, and Fix is passed as text. Row 700 gets Sec "S0",
  // Price 175, "Title 21" and "note 700"; every third row, from row 0 on, has an empty note.
  for (int i = 0; i < kRows; ++i)
    t->Insert({i, "S" + std::to_string(i % 700), i * 0.25, int64_t(i % 1000), 45000.5 + i, "12.75",
               "Title " + std::to_string(i % 97), i % 3 ? "note " + std::to_string(i) : std::string()});
  return t;
}

double Seconds(Clock::time_point From) {
  return std::chrono::duration<double>(Clock::now() - From).count();
}

// mkstemp replaces the X characters in place and creates the file. Only the name is needed, so the
// descriptor is closed at once; the caller removes the file.
std::string TempName() {
  std::string name = GetTempDir() + "tableFileBench-XXXXXX";
  int fd = ::mkstemp(name.data());
  if (fd >= 0) ::close(fd);
  return name;
}

// file and memory are the seconds of every iteration added up
void Report(benchmark::State& state, double file, double memory) {
  double rows = double(kRows) * double(state.iterations());
  state.counters["rows/s"] = rows / file;
  state.counters["memory rows/s"] = rows / memory;
  state.counters["memory/file"] = memory / file;
}

void BM_SaveToFile(benchmark::State& state) {
  auto t = Filled();
  std::string name = TempName();
  double file = 0, memory = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    SaveToFile(t.get(), name, true);
    file += Seconds(start);
    // A new stream in each iteration makes every memory save start from empty. Creating and
    // destroying it falls outside both timed spans.
    TMemoryStream m;
    start = Clock::now();
    SaveToStream(t.get(), &m, true);
    memory += Seconds(start);
  }
  std::remove(name.c_str());
  Report(state, file, memory);
}

// The file and the stream are both written from one source table before the loop, so only loading
// is timed. A single target table takes all the loads, from file and memory in turn.
void BM_LoadFromFile(benchmark::State& state) {
  auto source = Filled();
  std::string name = TempName();
  SaveToFile(source.get(), name, true);
  TMemoryStream m;
  SaveToStream(source.get(), &m, true);
  source.reset();
  auto t = MakeTable();
  double file = 0, memory = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    LoadFromFile(t.get(), name);
    file += Seconds(start);
    // Saving, and each load after it, leaves the position past the data, so the stream is rewound
    // before the clock starts.
    m.SetPosition(0);
    start = Clock::now();
    LoadFromStream(t.get(), &m);
    memory += Seconds(start);
  }
  std::remove(name.c_str());
  Report(state, file, memory);
}

// The iteration count is fixed at 3, and the counters rest on the sums from Seconds, not on the
// framework's time.
BENCHMARK(BM_SaveToFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadFromFile)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
