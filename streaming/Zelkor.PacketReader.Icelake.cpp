// The packet reader built for simdjson's AVX-512 kernel (icelake); called only where the processor runs
// it. Built as the AVX2 unit is: its own flags, symbols hidden, its object after the baseline units.
#include <simdjson.h>

#if SIMDJSON_CAN_ALWAYS_RUN_ICELAKE
#define QUELLBAR_PACKET_KERNEL FastParseIcelake
#include "streaming/Zelkor.PacketReader.Kernel.h"
#else
#include "streaming/Zelkor.Data.h"
IRef<IZelkorPacket> TZelkorParser::FastParseIcelake(const TZelkorSource& Target, std::string_view Text) const {
  return FastParseBaseline(Target, Text); // never chosen where the unit is not built for AVX-512
}
#endif
