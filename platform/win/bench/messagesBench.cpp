// Message throughput (4 posting threads, one dispatching window) and cross-thread SendMessage round trip,
// each beside a plain mutex + condition-variable queue doing the same work; the ratio is reported.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win/Messages.h"

namespace {

constexpr int kSenders = 4;

// The reference: one locked deque with a condition variable.
struct TPlainQueue {
  std::mutex M;
  std::condition_variable C;
  std::deque<std::pair<UINT, WPARAM>> Items;
  void Put(UINT m, WPARAM w) {
    {
      std::lock_guard g(M);
      Items.emplace_back(m, w);
    }
    // Notified after the lock is released, so the woken taker does not run straight into a held
    // mutex.
    C.notify_one();
  }
  std::pair<UINT, WPARAM> Take() {
    std::unique_lock g(M);
    // The predicate covers spurious wake-ups and items put before the wait began.
    C.wait(g, [&] { return !Items.empty(); });
    auto v = Items.front();
    Items.pop_front();
    return v;
  }
};


using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One round: 4 threads post perSender messages each, this thread dispatches them all; seconds.
double PostRound(HWND wnd, uint64_t& handled, int perSender) {
  // The time includes starting and joining the threads; PlainRound does the same, which keeps the
  // two comparable.
  auto start = Clock::now();
  // The window's handler in BM_PostFrom4Threads increments this same variable. It runs in
  // DispatchMessage on this thread, so no atomic is needed.
  handled = 0;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s)
    senders.emplace_back([&] {
      for (int i = 0; i < perSender; ++i)
        PostMessage(wnd, WM_USER, WPARAM(i), 0);
    });
  MSG msg;
  // With perSender 50000 the loop ends after 4 * 50000 = 200000 handled messages, or earlier if
  // GetMessage returns false.
  while (handled < uint64_t(kSenders) * perSender && GetMessage(msg))
    DispatchMessage(msg);
  for (auto& t : senders)
    t.join();
  return Since(start);
}

// The same round through the plain queue.
double PlainRound(TPlainQueue& q, int perSender) {
  auto start = Clock::now();
  uint64_t handled = 0;
  auto handler = [&](UINT, WPARAM) { ++handled; };
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s)
    senders.emplace_back([&] {
      for (int i = 0; i < perSender; ++i)
        q.Put(WM_USER, WPARAM(i));
    });
  while (handled < uint64_t(kSenders) * perSender) {
    auto [m, w] = q.Take();
    handler(m, w);
  }
  for (auto& t : senders)
    t.join();
  return Since(start);
}

// Counter "ratio": the plain queue's time over ours for as many rounds, each side taking turns
// (above 1 is faster).
void BM_PostFrom4Threads(benchmark::State& state) {
  const int perSender = int(state.range(0));
  uint64_t handled = 0;
  HWND wnd = AllocateHWnd([&](TMessage&) { ++handled; });
  TPlainQueue q;
  double ours = 0, plain = 0;
  for (auto _ : state) {
    ours += PostRound(wnd, handled, perSender);
    // The plain round is kept out of the benchmark's own time. Both sums come from Since, so
    // pausing does not affect the ratio, and alternating the rounds spreads changes in machine
    // load over both.
    state.PauseTiming();
    plain += PlainRound(q, perSender);
    state.ResumeTiming();
  }
  DeallocateHWnd(wnd);
  state.SetItemsProcessed(state.iterations() * kSenders * perSender);
  // The value is per iteration; the library multiplies it by the iterations and divides by the
  // time. 200000 messages in 0.1 s show as 2 million per second.
  state.counters["msgs/s"] =
      benchmark::Counter(double(kSenders * perSender), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["ratio"] = ours > 0 ? plain / ours : 0;
}

// Measures the plain queue alone, giving TRatioReporter the time to set against
// BM_PostFrom4Threads.
void BM_PlainQueueFrom4Threads(benchmark::State& state) {
  const int perSender = int(state.range(0));
  TPlainQueue q;
  for (auto _ : state)
    PlainRound(q, perSender);
  state.SetItemsProcessed(state.iterations() * kSenders * perSender);
  state.counters["msgs/s"] =
      benchmark::Counter(double(kSenders * perSender), benchmark::Counter::kIsIterationInvariantRate);
}

// A window thread answering sends; the benchmark thread sends and waits.
void BM_SendMessageRoundTrip(benchmark::State& state) {
  HWND wnd = 0;
  TEvent made;
  std::thread server([&] {
    // Created on the server thread, so that SendMessage from the benchmark thread has to cross
    // threads.
    wnd = AllocateHWnd([](TMessage& m) {
      if (m.Msg == WM_USER + 1) PostQuitMessage(0);
      m.Result = LRESULT(m.WParam + 1);
    });
    // Signals that wnd is set; the benchmark thread must not read it earlier.
    made.SetEvent();
    MSG msg;
    while (GetMessage(msg))
      DispatchMessage(msg);
    DeallocateHWnd(wnd);
  });
  made.WaitFor(INFINITE);
  WPARAM i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(SendMessage(wnd, WM_USER, i++, 0));
  // The handler answers this message with PostQuitMessage on the server thread, which ends its
  // GetMessage loop and lets join return.
  PostMessage(wnd, WM_USER + 1, 0, 0);
  server.join();
}

void BM_PlainRoundTrip(benchmark::State& state) {
  // One queue for each direction. Each request waits for its answer, so neither holds more than
  // one item during the measurement.
  TPlainQueue request, answer;
  std::thread server([&] {
    for (;;) {
      auto [m, w] = request.Take();
      if (m == WM_USER + 1) return;
      answer.Put(m, w + 1);
    }
  });
  WPARAM i = 0;
  for (auto _ : state) {
    request.Put(WM_USER, i++);
    benchmark::DoNotOptimize(answer.Take());
  }
  request.Put(WM_USER + 1, 0);
  server.join();
}

} // namespace

// Real time is used because much of the work runs on other threads, which the main thread's CPU
// time would miss.
BENCHMARK(BM_PostFrom4Threads)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainQueueFrom4Threads)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SendMessageRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlainRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Runs the pairs and prints the ratios (message layer time / plain queue time; 1.0 is parity).
class TRatioReporter : public benchmark::ConsoleReporter {
public:
  // Matches by prefix, since the library appends arguments and options to the names. A later run
  // of the same benchmark replaces the earlier time.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      std::string name = r.benchmark_name();
      double t = r.GetAdjustedRealTime();
      if (name.find("BM_PostFrom4Threads") == 0) FPost = t;
      if (name.find("BM_PlainQueueFrom4Threads") == 0) FPlainPost = t;
      if (name.find("BM_SendMessageRoundTrip") == 0) FSend = t;
      if (name.find("BM_PlainRoundTrip") == 0) FPlainSend = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Prints after all runs: 30 ms for the plain queue against 20 ms gives 1.50. A pair with a time
  // still at 0, for example one filtered out, is skipped.
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (FPost > 0 && FPlainPost > 0)
      printf("ratio post+dispatch (plain queue time / message layer, above 1: ours is faster): %.2f\n",
             FPlainPost / FPost);
    if (FSend > 0 && FPlainSend > 0)
      printf("ratio cross-thread send round trip (plain queue time / message layer): %.2f\n",
             FPlainSend / FSend);
  }

private:
  double FPost = 0, FPlainPost = 0, FSend = 0, FPlainSend = 0;
};

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
