#pragma once
// Files of the market-data sources' tests: whole-file reads and writes, a fresh folder per test.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

inline std::string ReadTextFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A new folder under /tmp, removed with everything in it.
class TTempFolder {
public:
  TTempFolder() {
    char tmpl[] = "/tmp/quellbarSourcesXXXXXX";
    fPath = mkdtemp(tmpl);
  }
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(fPath, ec);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const std::string& Path() const { return fPath; }

private:
  std::string fPath;
};
