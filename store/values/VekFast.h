#pragma once
// 8-bit text compare and search through tables of the process's code page: an upper-case map and a
// collation rank per byte, so that sorting and searching text cells does one lookup per byte.
#include <cstdint>
#include <string>

#include "platform/rtl/Streams.h"

class TAnsiStringList;

// Builds the tables for the current 8-bit code page. Runs when the library loads; call it again on
// the main thread after SetAnsiCodePage, never while a sort runs.
void InitConvertionMaps();

// The tables (index: byte value).
const uint8_t* FastUpperMap();
const uint8_t* FastRankMap();
const uint8_t* FastCaselessRankMap();

// The one-character text (UTF-8) of a byte; empty for 0.
const std::string& FastChrToStr(uint8_t ch);

// Byte order; at the first difference -1 or 1, else Len1 - Len2. The same address gives 0.
int FastMemComp(const void* p1, const void* p2, int len1, int len2);
int FastMemLComp(const void* p1, const void* p2, int len);
// Through the upper-case map.
int FastMemIComp(const void* p1, const void* p2, int len1, int len2);
int FastMemLIComp(const void* p1, const void* p2, int len);
// Locale order through the rank maps.
int FastStrComp(const void* p1, const void* p2, int len1, int len2);
int FastStrIComp(const void* p1, const void* p2, int len1, int len2);
int FastStrLComp(const void* p1, const void* p2, int len);
int FastStrLIComp(const void* p1, const void* p2, int len);
int FastChrComp(uint8_t c1, uint8_t c2);
int FastChrIComp(uint8_t c1, uint8_t c2);

// The first occurrence of sub in buf, or nullptr.
const void* FastMemPos(const void* sub, const void* buf, int subLen, int bufLen);
const void* FastMemIPos(const void* sub, const void* buf, int subLen, int bufLen);
const void* FastMemCPos(uint8_t ch, const void* buf, int len);
// The index of the item equal to the len bytes at data in a list whose items are in byte order, or -1.
int FastMemIndexOf(const TAnsiStringList& list, const void* data, int len);

// A memory stream that grows in steps of 32 KiB to 1 MiB, counting its reallocations.
class TFastMemoryStream : public TMemoryStream {
public:
  int64_t Write(const void* buffer, int64_t count) override;
  void SetSize(int64_t newSize) override;
  int64_t Capacity() const noexcept { return int64_t(FData.size()); }
  uint32_t FReallocCount = 0;

private:
  void Realloc(int64_t wanted);
};
