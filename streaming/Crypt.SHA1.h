#pragma once
// SHA-1 (FIPS 180-4), incremental, with buffer and text shortcuts. Used for the WebSocket accept key.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

using TSHA1Digest = std::array<uint8_t, 20>;

struct TSHA1Context {
  uint32_t buf[5];
  uint32_t bytes[2]; // message bytes so far, low word first
  uint8_t in_[64];
  uint32_t W[80];
};

void SHA1Init(TSHA1Context& Context);
void SHA1Update(TSHA1Context& Context, const void* Data, uint32_t Length);
// Pads, writes the digest and wipes the context.
TSHA1Digest SHA1Final(TSHA1Context& Context);
TSHA1Digest SHA1Buf(const void* Data, uint32_t Length);
void HashString(std::string_view Text, TSHA1Digest& Digest);
// 40 lower-case hexadecimal digits.
std::string SHA1(std::string_view Text);
bool SHA1DigestsEqual(const TSHA1Digest& A, const TSHA1Digest& B);
std::string SHA1DigestToString(const TSHA1Digest& Digest);
