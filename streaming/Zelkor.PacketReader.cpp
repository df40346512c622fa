// The packet reader for the baseline target, and the choice of kernel at run time.
#include <simdjson.h>

#define QUELLBAR_PACKET_KERNEL FastParseBaseline
#include "streaming/Zelkor.PacketReader.Kernel.h"

#include <atomic>

namespace {

bool HaswellRuns() {
#if defined(__x86_64__) && SIMDJSON_IMPLEMENTATION_HASWELL
  const simdjson::implementation* i = simdjson::get_available_implementations()["haswell"];
  return i && i->supported_by_runtime_system();
#else
  return false;
#endif
}

// 0 baseline, 1 haswell; chosen once from the machine, changed only by SelectPacketKernel.
std::atomic<int>& Kernel() {
  static std::atomic<int> k(HaswellRuns() ? 1 : 0);
  return k;
}

} // namespace

IRef<IZelkorPacket> TZelkorParser::FastParse(const TZelkorSource& Target, std::string_view Text) const {
  return Kernel().load(std::memory_order_relaxed) == 1 ? FastParseHaswell(Target, Text)
                                                      : FastParseBaseline(Target, Text);
}

std::vector<std::string> TZelkorParser::PacketKernels() {
  std::vector<std::string> k{"baseline"};
  if (HaswellRuns()) k.push_back("haswell");
  return k;
}

std::string TZelkorParser::PacketKernel() { return Kernel().load() == 1 ? "haswell" : "baseline"; }

bool TZelkorParser::SelectPacketKernel(std::string_view Name) {
  if (Name == "baseline") Kernel().store(0);
  else if (Name == "haswell" && HaswellRuns()) Kernel().store(1);
  else return false;
  return true;
}
