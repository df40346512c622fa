// Parses arbitrary text as a packet body against a small metadata tree of every domain.
#include "streaming/Zelkor.Data.h"
#include "streaming/fuzz/FuzzSource.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto packet = TZelkorParser::Parse(FuzzSource(), std::string_view(reinterpret_cast<const char*>(data), size));
    for (auto& record : packet->GetRecords())
      if (record.size() != packet->GetColumns().size()) __builtin_trap();
  } catch (const Exception&) {
  }
  return 0;
}
