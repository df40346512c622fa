#pragma once
// Whole-file reads and writes and fresh temporary folders for tests.
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

namespace testfiles {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A new folder under /tmp named from prefix; empty when it cannot be made.
inline std::string MakeTempDir(const std::string& prefix = "quellbar") {
  std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
  return mkdtemp(tmpl.data()) ? tmpl : std::string();
}

} // namespace testfiles
