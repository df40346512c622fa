// Parses arbitrary text as a packet body against a small metadata tree of every domain.
#include "streaming/Zelkor.Data.h"

#include <cstddef>
#include <cstdint>

namespace {
const TZelkorSource* Source() {
  static std::unique_ptr<TZelkorStructure> meta = [] {
    auto json = SOParse(R"({"E":{"enums":[{"name":"k","caption":{"en":"K"}}],"streams":[{"name":"s","caption":{"en":"S"},
      "output":[{"name":"ID","caption":{},"type":"STRING","primary":true},{"name":"B","caption":{},"type":"BOOL"},
      {"name":"I","caption":{},"type":"INTEGER"},{"name":"F","caption":{},"type":"FLOAT"},
      {"name":"X","caption":{},"type":"FIXED"},{"name":"T","caption":{},"type":"TIME"},
      {"name":"D","caption":{},"type":"DATE"},{"name":"DT","caption":{},"type":"DATETIME"},
      {"name":"K","caption":{},"type":"ENUM","enum":"k"}]}]}})");
    return TZelkorStructure::Parse(*json);
  }();
  return meta->Find("E")->Resources().Find("s");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto packet = TZelkorParser::Parse(Source(), std::string_view(reinterpret_cast<const char*>(data), size));
    for (auto& record : packet->GetRecords())
      if (record.size() != packet->GetColumns().size()) __builtin_trap();
  } catch (const Exception&) {
  }
  return 0;
}
