// The packet reader for the baseline target, and the choice of kernel at run time.
#include <simdjson.h>

#define QUELLBAR_PACKET_KERNEL FastParseBaseline
#include "streaming/Zelkor.PacketReader.Kernel.h"

#include <atomic>

namespace {

// Whether the processor runs simdjson's kernel of that name and the library holds a copy built for it.
bool Runs(const char* name, bool built) {
  const simdjson::implementation* i = built ? simdjson::get_available_implementations()[name] : nullptr;
  return i && i->supported_by_runtime_system();
}

#if defined(__x86_64__)
constexpr bool kHaswellBuilt = SIMDJSON_IMPLEMENTATION_HASWELL, kIcelakeBuilt = SIMDJSON_IMPLEMENTATION_ICELAKE;
#else
constexpr bool kHaswellBuilt = false, kIcelakeBuilt = false;
#endif

bool HaswellRuns() {
  static const bool runs = Runs("haswell", kHaswellBuilt);
  return runs;
}

bool IcelakeRuns() {
  static const bool runs = Runs("icelake", kIcelakeBuilt);
  return runs;
}

enum TKernel { kBaseline, kHaswell, kIcelake };

// The fastest the machine runs; changed only by SelectPacketKernel.
std::atomic<int>& Kernel() {
  static std::atomic<int> k(IcelakeRuns() ? kIcelake : HaswellRuns() ? kHaswell : kBaseline);
  return k;
}

} // namespace

IRef<IZelkorPacket> TZelkorParser::FastParse(const TZelkorSource& Target, std::string_view Text) const {
  switch (Kernel().load(std::memory_order_relaxed)) {
  case kIcelake: return FastParseIcelake(Target, Text);
  case kHaswell: return FastParseHaswell(Target, Text);
  default: return FastParseBaseline(Target, Text);
  }
}

std::vector<std::string> TZelkorParser::PacketKernels() {
  std::vector<std::string> k{"baseline"};
  if (HaswellRuns()) k.push_back("haswell");
  if (IcelakeRuns()) k.push_back("icelake");
  return k;
}

std::string TZelkorParser::PacketKernel() {
  switch (Kernel().load()) {
  case kIcelake: return "icelake";
  case kHaswell: return "haswell";
  default: return "baseline";
  }
}

bool TZelkorParser::SelectPacketKernel(std::string_view Name) {
  if (Name == "baseline") Kernel().store(kBaseline);
  else if (Name == "haswell" && HaswellRuns()) Kernel().store(kHaswell);
  else if (Name == "icelake" && IcelakeRuns()) Kernel().store(kIcelake);
  else return false;
  return true;
}
