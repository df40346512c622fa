// Feeds arbitrary bytes, cut into pieces by the first byte, through the WebSocket frame parser with
// the options of the second byte (deflate, no context takeover), and the rest through the hub chunk
// parser as well. Limits are small so that large announcements are exercised quickly.
#include "streaming/Zelkor.Transport.Ostrel.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t piece = 1 + data[0] % 61;
  TWebSocket::Parser parser(data[1] & 3);
  parser.MaxFrameSize = 1 << 16;
  parser.MaxMessageSize = 1 << 18;
  parser.MaxInflatedSize = 1 << 20;
  parser.MaxFragments = 64;
  try {
    for (size_t i = 2; i < size; i += piece) {
      size_t n = std::min(piece, size - i), pos = 0;
      while (pos < n) {
        auto frame = parser.Decode(data + i, n, pos);
        if (pos > n) __builtin_trap();
        if (auto* b = dynamic_cast<TWebSocket::Binary*>(frame.get()))
          if (b->Length() > parser.MaxInflatedSize) __builtin_trap();
        if (!frame) {
          if (pos != n) __builtin_trap(); // an incomplete frame takes every byte
          break;
        }
      }
    }
  } catch (const EParserError&) {
  } catch (const EZDecompressionError&) {
  }
  TZelkorOstrelTransport hub;
  hub.MaxChunkSize = 1 << 16;
  try {
    for (size_t i = 2; i < size; i += piece)
      hub.Parse(data + i, int32_t(std::min(piece, size - i)));
  } catch (const EParserError&) {
  } catch (const EConvertError&) {
  }
  return 0;
}
