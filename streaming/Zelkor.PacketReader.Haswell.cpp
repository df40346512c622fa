// The packet reader built for simdjson's AVX2 kernel (haswell); called only where the processor runs
// it. This unit alone takes the AVX2 flags, its symbols hidden and its object last in the library, so
// the library keeps the baseline copies of inline code it shares with other units (CMakeLists.txt).
#include <simdjson.h>

#if SIMDJSON_CAN_ALWAYS_RUN_HASWELL
#define QUELLBAR_PACKET_KERNEL FastParseHaswell
#include "streaming/Zelkor.PacketReader.Kernel.h"
#else
#include "streaming/Zelkor.Data.h"
IRef<IZelkorPacket> TZelkorParser::FastParseHaswell(const TZelkorSource& Target, std::string_view Text) const {
  return FastParseBaseline(Target, Text); // never chosen where the unit is not built for AVX2
}
#endif
