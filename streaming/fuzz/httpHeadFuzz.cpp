// Feeds arbitrary bytes through the HTTP response parser in pieces whose sizes the input picks (1 byte
// up to 64 KiB, cycling through its cut bytes), under head and body caps it picks too; the second byte
// picks a plain or a tunnel request and whether the connection ends at the close. A short input is
// stretched into a long head by repeating its header part, so the caps are reached.
#include "streaming/WHttp.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  size_t cutCount = 1 + data[0] % 8;
  if (size < 3 + cutCount) return 0;
  const uint8_t* cuts = data + 3;
  std::string stream(reinterpret_cast<const char*>(cuts + cutCount), size - 3 - cutCount);
  if (data[2] & 1) { // a long head: the text after its first line again and again
    size_t eol = stream.find('\n');
    std::string rest = eol == std::string::npos ? stream : stream.substr(eol + 1);
    for (int i = 0; i < 64 && !rest.empty() && stream.size() < (1 << 18); ++i)
      stream += rest;
  }
  TWHttp::THttpRequest request(data[1] & 1 ? "CONNECT" : "GET", "/");
  TWHttp::THttpParser parser;
  parser.MaxHeadLines = 1 + (data[2] >> 1) % 64;
  parser.MaxHeadSize = 64 + (data[2] >> 1) * 64;
  parser.MaxBodySize = 1 + data[1] * 64;
  auto bytes = reinterpret_cast<const uint8_t*>(stream.data());
  try {
    size_t i = 0, k = 0;
    while (i < stream.size()) {
      uint8_t c = cuts[k++ % cutCount];
      size_t piece = c < 200 ? 1 + c % 97 : size_t(1) << (c % 17);
      int32_t count = int32_t(std::min(piece, stream.size() - i));
      int32_t used = count;
      auto response = parser.Decode(bytes + i, used, &request);
      if (used < 0 || used > count) __builtin_trap();
      if (!response && used != count) __builtin_trap(); // an incomplete response takes every byte
      if (response && (response->StatusCode() < 0 || response->StatusCode() > 999)) __builtin_trap();
      if (response && int64_t(response->Data().size()) > parser.MaxBodySize) __builtin_trap();
      if (response && response->Headers().Count() > parser.MaxHeadLines) __builtin_trap();
      i += size_t(used);
    }
    if (data[1] & 2) {
      int32_t zero = 0;
      parser.Decode(nullptr, zero, &request);
    }
  } catch (const EParserError&) {
  }
  return 0;
}
