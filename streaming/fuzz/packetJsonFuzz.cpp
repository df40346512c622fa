// Parses arbitrary text as a packet body against a small metadata tree of every domain: the text path
// (the default parser) must give what the JSON tree gives, records or an error.
#include "streaming/Zelkor.Data.h"
#include "streaming/fuzz/FuzzSource.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The records as text: each cell's type and value, doubles and dates by their bits; or the error.
std::string Outcome(const IRef<IZelkorPacket>& packet) {
  std::string s;
  for (auto& record : packet->GetRecords()) {
    if (record.size() != packet->GetColumns().size()) __builtin_trap();
    for (const Variant& v : record) {
      s += std::to_string(int(v.VType())) + ":";
      if (v.VType() == varDouble || v.VType() == varDate) {
        double d = v.AsDouble();
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        s += std::to_string(bits);
      } else if (!v.IsNull() && v.VType() != varError) {
        s += v.AsString();
      }
      s += ",";
    }
    s += ";";
  }
  return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string fast, tree;
  try {
    fast = Outcome(TZelkorParser::Parse(FuzzSource(), text));
  } catch (const Exception& e) {
    fast = "error " + e.Message;
  }
  try {
    tree = Outcome(TZelkorParser::Default().ParseJson(FuzzSource(), *SOParse(text)));
  } catch (const Exception& e) {
    tree = "error " + e.Message;
  }
  if (fast != tree) __builtin_trap();
  return 0;
}
