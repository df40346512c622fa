#include "terminal/sources/ngAVK.h"

std::atomic<uint32_t> SessNo{0};
std::atomic<uint32_t> SearchID{0};
bool NoCheckUpdate = false;
std::atomic<uint32_t> AVKQueryCount{0};
std::atomic<uint32_t> Sequence{0};
std::atomic<uint32_t> JobCount{0};
std::atomic<uint32_t> TaskCount{0};
std::atomic<uint32_t> QueryCount{0};
std::atomic<uint64_t> BytesCompressed{0};
std::atomic<uint64_t> BytesUncompressed{0};
