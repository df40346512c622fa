// Reads arbitrary bytes as the cache's TOC.dat: clean-up, loading, a new entry and saving must neither
// crash nor trust what they read. Every loaded entry names a GUID file of the folder, a file outside
// the folder is never deleted, and the saved table of contents reads back with the same entries.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "terminal/sources/ngCache.h"

namespace fs = std::filesystem;

namespace {
const std::string& Base() {
  static std::string base = [] {
    char tmpl[] = "/tmp/quellbarTocFuzzXXXXXX";
    std::string b = mkdtemp(tmpl);
    std::ofstream(b + "/canary") << "x";
    return b;
  }();
  return base;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string folder = Base() + "/AVKData/";
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
  std::ofstream(folder + "TOC.dat", std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
  TCacheManager::SetProgramPath("/opt/quellbar/bin/quellbar");
  int loaded = 0;
  {
    TCacheManager m(folder);
    m.SetHost(size && data[0] & 1 ? "Host0" : "h");
    m.DataExists("K");
    loaded = m.Count();
    std::unique_ptr<TCacheStream> s(m.EnsureStream("NEW", cmCreate, false));
    if (!TCacheManager::ValidDataFileName(m.Find("NEW")->fFileName))
      __builtin_trap();
    m.SaveTOC();
  }
  if (!fs::exists(Base() + "/canary"))
    __builtin_trap();
  TCacheManager again(folder);
  again.SetHost(size && data[0] & 1 ? "Host0" : "h");
  again.LoadTOC();
  if (again.Count() != loaded + 1 || !again.Find("NEW"))
    __builtin_trap();
  return 0;
}
