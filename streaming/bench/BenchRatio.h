#pragma once
// The benchmarks' main: runs them, then prints for each pair the ratio of our throughput to the
// reference run's ("NAME_Ours" against "NAME_<Reference>").
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct TBenchPair {
  const char* Name;
  const char* Reference; // suffix of the reference run
};

inline int RunWithRatios(int argc, char** argv, std::vector<TBenchPair> Pairs) {
  struct TReporter : benchmark::ConsoleReporter {
    std::vector<TBenchPair> Pairs;
    std::map<std::string, double> Rates;
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (auto& r : runs)
        Rates[r.benchmark_name()] =
            r.counters.count("bytes_per_second") ? double(r.counters.at("bytes_per_second")) : 0;
    }
    void Finalize() override {
      ConsoleReporter::Finalize();
      for (auto& p : Pairs) {
        double ours = Rates[std::string(p.Name) + "_Ours"], ref = Rates[std::string(p.Name) + "_" + p.Reference];
        if (ref > 0) std::printf("ratio %s: ours/%s throughput = %.3f\n", p.Name, p.Reference, ours / ref);
      }
    }
  } reporter;
  reporter.Pairs = std::move(Pairs);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
