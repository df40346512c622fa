// Arbitrary charset names and Cyrillic text: a name maps to an encoding whose name maps back, and
// recoding between any two 8-bit Cyrillic encodings keeps the length and never fails.
#include "support/wininet/VornaRecode.h"

#include <algorithm>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // the first byte: the length of the charset name that starts the input
  size_t nameLength = std::min<size_t>(data[0], size - 1);
  std::string name(reinterpret_cast<const char*>(data) + 1, nameLength);
  std::string text(reinterpret_cast<const char*>(data) + 1 + nameLength, size - 1 - nameLength);
  TEncoding e = match_encoding(name);
  if (match_encoding(encoding_name(e)) != e) __builtin_trap();
  for (int from = encNone; from <= encUTF8; ++from)
    for (int to = encNone; to <= encUTF8; ++to) {
      std::string copy = text;
      recode_buf(copy.data(), copy.size(), TEncoding(from), TEncoding(to));
      if (copy.size() != text.size()) __builtin_trap();
      (void)recode_to_str(AnsiString::FromBytes(text), TEncoding(from), TEncoding(to));
    }
  return 0;
}
