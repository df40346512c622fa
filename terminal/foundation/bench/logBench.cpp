// The log writer against spdlog's asynchronous logger (bounded queue of 128, blocking, one file sink),
// both writing the same messages in the same run: messages per second and the producers' 99th-percentile
// latency per call. Counters: ratio = our rate / spdlog's, p99ratio = our p99 / spdlog's.
#include <benchmark/benchmark.h>

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "terminal/foundation/LogManager.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TRun {
  double Rate = 0; // messages per second
  double P99 = 0;  // nanoseconds per call
};

// Runs Threads producers of PerThread calls each; write(thread, text) is one call.
TRun Measure(int Threads, int PerThread, const std::string& Text, const std::function<void(const std::string&)>& Write,
             const std::function<void()>& Finish) {
  // Each producer gets its own vector at full size beforehand, so recording needs no lock and no
  // allocation during the run.
  std::vector<std::vector<uint32_t>> lat(size_t(Threads), std::vector<uint32_t>(size_t(PerThread), 0u));
  auto t0 = Clock::now();
  std::vector<std::thread> ts;
  for (int t = 0; t < Threads; ++t)
    ts.emplace_back([&, t] {
      auto& l = lat[size_t(t)];
      for (int i = 0; i < PerThread; ++i) {
        auto a = Clock::now();
        Write(Text);
        // Clamped to fit 32 bits: at nanosecond ticks a call longer than about 4.29 seconds is
        // recorded as that maximum.
        l[size_t(i)] = uint32_t(std::min<int64_t>((Clock::now() - a).count(), UINT32_MAX));
      }
    });
  for (auto& th : ts)
    th.join();
  // Runs before the clock is read, so the rate includes the time to shut the logger down, not just
  // to hand the messages over.
  Finish();
  double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  std::vector<uint32_t> all;
  for (auto& l : lat)
    all.insert(all.end(), l.begin(), l.end());
  // For 400000 calls k is 396000. nth_element puts the value of that rank in place without sorting
  // the rest.
  size_t k = all.size() * 99 / 100;
  std::nth_element(all.begin(), all.begin() + long(k), all.end());
  return {double(all.size()) / secs, double(all[k])};
}

std::string TempFolder() {
  // A writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/logBenchXXXXXX";
  return mkdtemp(tmpl) ? tmpl : "/tmp";
}

void BM_LogWriter(benchmark::State& state) {
  const int threads = int(state.range(0));
  const size_t size = size_t(state.range(1));
  // The total stays the same whatever the thread count: 400000 short messages are 100000 each for
  // 4 threads, 50000 each for 8.
  const int perThread = int((size < 200 ? 400000 : 100000) / threads);
  std::string text(size, 'x');
  // Every tenth character varies: a at 0, k at 10, u at 20, e at 30.
  for (size_t i = 0; i < size; i += 10)
    text[i] = char('a' + i % 26);
  std::string dir = TempFolder();
  TRun ours, theirs;
  for (auto _ : state) {
    {
      auto log = std::make_unique<TLogFile>(dir + "/ours.log", false, leUtf8);
      ours = Measure(
          threads, perThread, text,
          [&](const std::string& s) { log->Write(std::string_view(s), TLogFlags{lfLineBreak}, PRECISE_EMPTY_TIME); },
          [&] { log.reset(); });
    }
    {
      auto pool = std::make_shared<spdlog::details::thread_pool>(128, 1);
      auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(dir + "/spdlog.log", true);
      auto logger = std::make_shared<spdlog::async_logger>("bench", sink, pool, spdlog::async_overflow_policy::block);
      // The message text alone, so spdlog spends no time on a timestamp or level prefix.
      logger->set_pattern("%v");
      theirs = Measure(
          threads, perThread, text, [&](const std::string& s) { logger->info(s); },
          [&] {
            // The logger holds only a weak reference to the pool, so the last reset here is the
            // one that destroys it.
            logger.reset();
            sink.reset();
            pool.reset(); // joins its worker after draining the queue
          });
    }
  }
  std::filesystem::remove_all(dir);
  state.counters["rate"] = ours.Rate;
  state.counters["spdlogRate"] = theirs.Rate;
  state.counters["ratio"] = ours.Rate / theirs.Rate;
  state.counters["p99ns"] = ours.P99;
  state.counters["spdlogP99ns"] = theirs.P99;
  state.counters["p99ratio"] = theirs.P99 > 0 ? ours.P99 / theirs.P99 : 0;
}

} // namespace

// Six combinations, one pass each, since a pass already makes at least 100000 calls per logger.
// Real time is used because the work happens on threads other than the benchmark's own.
BENCHMARK(BM_LogWriter)
    ->ArgsProduct({{1, 4, 8}, {80, 600}})
    ->ArgNames({"threads", "chars"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
