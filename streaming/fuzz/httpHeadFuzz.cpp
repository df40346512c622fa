// Feeds arbitrary bytes, cut into pieces by the first byte, through the HTTP response parser; the
// second byte picks a plain or a tunnel request and whether the connection ends at the close.
#include "streaming/WHttp.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t piece = 1 + data[0] % 97;
  TWHttp::THttpRequest request(data[1] & 1 ? "CONNECT" : "GET", "/");
  TWHttp::THttpParser parser;
  try {
    size_t i = 2;
    while (i < size) {
      int32_t count = int32_t(std::min(piece, size - i));
      int32_t used = count;
      auto response = parser.Decode(data + i, used, &request);
      if (used < 0 || used > count) __builtin_trap();
      if (!response && used != count) __builtin_trap(); // an incomplete response takes every byte
      if (response && (response->StatusCode() < 0 || response->StatusCode() > 999)) __builtin_trap();
      i += size_t(used);
      if (response) continue;
    }
    if (data[1] & 2) {
      int32_t zero = 0;
      parser.Decode(nullptr, zero, &request);
    }
  } catch (const EParserError&) {
  }
  return 0;
}
