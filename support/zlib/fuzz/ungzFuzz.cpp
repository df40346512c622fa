// Arbitrary bytes through the gzip reader and the zlib buffer inflater: errors are fine, crashes and
// runaway output are not.
#include "support/zlib/VornaZLib.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetZlibMaxDecompressedSize(1 << 22);
  std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    TStringStream in(bytes);
    TungzStream un(in);
    un.MaxSize = 1 << 22;
    char buf[4096];
    while (un.Read(buf, sizeof buf) > 0) {
    }
  } catch (const EZlibError&) {
  }
  try {
    std::vector<uint8_t> out;
    int64_t len;
    DecompressBuf(data, int64_t(size), 0, out, len);
  } catch (const EZlibError&) {
  }
  return 0;
}
