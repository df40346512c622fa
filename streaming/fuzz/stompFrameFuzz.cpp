// Feeds arbitrary bytes, cut into pieces by the first byte, through the frame parser.
#include "streaming/Stomp.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = 1 + data[0] % 64;
  TStompParser parser;
  parser.MaxFrameSize = 1 << 20;
  try {
    for (size_t i = 1; i < size; i += piece) {
      parser.Write(data + i, uint32_t(std::min(piece, size - i)));
      while (auto frame = parser.Parse()) {
        // A parsed frame writes back and parses to the same command and body.
        TBytes wire = frame->ToBuffer();
        TStompParser again;
        again.Write(wire.data(), uint32_t(wire.size()));
        auto back = again.Parse();
        if (!back || back->Command() != frame->Command() || back->Content() != frame->Content()) __builtin_trap();
      }
    }
  } catch (const EStompError&) {
  } catch (const EConvertError&) {
  }
  return 0;
}
