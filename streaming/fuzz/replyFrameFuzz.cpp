// Feeds arbitrary bytes through the frame parser and handles each frame as the client does: the
// body of a REPLY or MESSAGE as a packet of a stream of every field kind, the "message" of an
// ERROR as the failure's text, the body of a CONNECTED as the log-on answer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/json/SuperObject.h"
#include "streaming/Stomp.h"
#include "streaming/Zelkor.Client.h"
#include "streaming/Zelkor.Data.h"
#include "streaming/Zelkor.Meta.h"
#include "streaming/fuzz/FuzzSource.h"

namespace {

void Handle(const TStompFrame& Frame) {
  const std::string& command = Frame.Command();
  try {
    if (command == "REPLY" || command == "MESSAGE") {
      auto packet = TZelkorPacket::Parse(FuzzSource(), Frame.Content());
      for (auto& record : packet->GetRecords())
        if (record.size() != packet->GetColumns().size()) __builtin_trap();
    } else if (command == "ERROR") {
      EZelkorError error("error.server.rejection", Frame.GetHeader("message"));
      if (error.Message != Frame.GetHeader("message")) __builtin_trap();
    } else if (command == "CONNECTED") {
      ISuperObject root = SOParse(Frame.ContentString());
      if (root && root->DataType() == stObject)
        if (ISuperObject structure = root->O("structure")) (void)TZelkorStructure::Parse(*structure);
    }
  } catch (const Exception&) {
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TStompParser parser;
  parser.MaxFrameSize = 1 << 20;
  try {
    parser.Write(data, uint32_t(size));
    while (auto frame = parser.Parse())
      Handle(*frame);
  } catch (const Exception&) {
  }
  return 0;
}
