#pragma once
// Shared fixtures of the candle-chart tests: the checked-in candles, temporary folders and the
// Python oracles (Debian's python3 with numpy and pandas).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "terminal/charts/wdHLOCs.h"

namespace chartstest {

inline std::string SourceDir() {
  return std::string(QUELLBAR_SOURCE_DIR) + "/terminal/charts/tests";
}

inline std::string MakeTempDir() {
  char tmpl[] = "/tmp/charts-test-XXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? std::string(d) : std::string();
}

inline THLOCArray LoadCandles(const std::string& path) {
  THLOCArray out;
  std::ifstream f(path);
  std::string line;
  std::getline(f, line); // header
  while (std::getline(f, line)) {
    THLOC c;
    std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &c.High, &c.Low, &c.Open, &c.Close, &c.Volume, &c.Value);
    out.push_back(c);
  }
  return out;
}

inline THLOCArray Candles500() {
  return LoadCandles(SourceDir() + "/data/candles500.csv");
}

// Runs an oracle script; a missing interpreter or module fails the test.
inline void RunOracle(const std::string& script, const std::string& args) {
  const std::string cmd = "/usr/bin/python3 " + SourceDir() + "/" + script + " " + args;
  const int rc = std::system(cmd.c_str());
  ASSERT_EQ(rc, 0) << "oracle failed: " << cmd;
}

inline std::vector<double> ParseList(const std::string& text) {
  std::vector<double> v;
  std::stringstream s(text);
  std::string item;
  while (std::getline(s, item, ',')) v.push_back(std::strtod(item.c_str(), nullptr));
  return v;
}

} // namespace chartstest
