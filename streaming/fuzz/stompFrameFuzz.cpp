// Feeds arbitrary bytes through the frame parser twice: whole, and cut into pieces whose sizes the
// input picks (1 byte up to 64 KiB), with caps it picks too. Both must give the same frames and
// both fail or neither; a parsed frame writes back and parses to the same command and body.
#include "streaming/Stomp.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

std::string Run(TStompParser& parser, const uint8_t* data, size_t size, const uint8_t* cuts, size_t cutCount) {
  std::string out;
  try {
    size_t k = 0;
    for (size_t i = 0; i < size;) {
      size_t piece = size;
      if (cutCount) {
        uint8_t c = cuts[k++ % cutCount];
        piece = c < 200 ? 1 + c % 64 : size_t(1) << (c % 17); // mostly small, sometimes up to 64 KiB
      }
      piece = std::min(piece, size - i);
      parser.Write(data + i, uint32_t(piece));
      i += piece;
      while (auto frame = parser.Parse()) {
        TBytes wire = frame->ToBuffer();
        TStompParser again;
        again.Write(wire.data(), uint32_t(wire.size()));
        auto back = again.Parse();
        if (!back || back->Command() != frame->Command() || back->Content() != frame->Content()) __builtin_trap();
        out += frame->Command() + '\n' + frame->HeadersString() + BufToStr(frame->Content()) + '\0';
      }
    }
  } catch (const EConvertError&) {
    out += "!"; // the text may name what was reached first; that an error came must not depend on the cuts
  }
  return out;
}

void Caps(TStompParser& p, const uint8_t* data) {
  p.MaxFrameSize = 1 << 20;
  p.MaxHeaderCount = 1 + data[0] % 32;
  p.MaxHeadSize = 64 + data[1] * 16;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1 << 19)) return 0;
  size_t cutCount = 1 + data[2] % 8;
  if (size < 3 + cutCount) return 0;
  const uint8_t* cuts = data + 3;
  const uint8_t* body = cuts + cutCount;
  size_t bodySize = size - 3 - cutCount;
  TStompParser whole, cut;
  Caps(whole, data);
  Caps(cut, data);
  if (Run(whole, body, bodySize, nullptr, 0) != Run(cut, body, bodySize, cuts, cutCount)) __builtin_trap();
  return 0;
}
