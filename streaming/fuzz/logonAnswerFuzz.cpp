// Reads arbitrary text as the body of the log-on answer: its "structure" object becomes the
// metadata tree, whose every stream then parses a packet that names all its fields.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/json/SuperObject.h"
#include "streaming/Zelkor.Data.h"
#include "streaming/Zelkor.Meta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<TZelkorStructure> meta;
  try {
    // as the client reads the answer
    ISuperObject root = SOParse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!root || root->DataType() != stObject) return 0;
    ISuperObject structure = root->O("structure");
    if (!structure) return 0;
    meta = TZelkorStructure::Parse(*structure);
  } catch (const Exception&) {
    return 0;
  }
  for (int e = 0; e < meta->Count(); ++e) {
    const TZelkorEngine& engine = meta->Items(e);
    if (meta->Find(engine.Name()) != &engine) __builtin_trap();
    for (const auto& source : engine.Resources()) {
      if (engine.Resources().Find(source->Name()) == nullptr) __builtin_trap();
      // a row of text values for every field, and one of nulls
      std::string columns, texts, nulls;
      for (const auto& field : source->Fields()) {
        if (!columns.empty()) columns += ',';
        JsonQuote(columns, field->Name());
        texts += std::string(texts.empty() ? "" : ",") + "\"1\"";
        nulls += std::string(nulls.empty() ? "" : ",") + "null";
      }
      std::string body = R"({"properties":{"type":"snapshot","seqnum":1},"columns":[)" + columns +
                         R"(],"data":[[)" + texts + "],[" + nulls + "]]}";
      try {
        auto packet = TZelkorParser::Parse(source.get(), body);
        for (auto& record : packet->GetRecords())
          if (record.size() != packet->GetColumns().size()) __builtin_trap();
      } catch (const Exception&) {
      }
    }
  }
  return 0;
}
