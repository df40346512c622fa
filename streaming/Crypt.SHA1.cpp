/*
 * Computes SHA-1 digests, piecewise or in one call. SHA1Init sets the start state, SHA1Update
 * gathers input in in_ and passes each full 64-byte block to Compress, and SHA1Final pads the rest
 * and reads the digest out of buf. All state is in the caller's context, which SHA1Final zeroes,
 * so SHA1Init has to run again before a context is reused.
 */
#include "streaming/Crypt.SHA1.h"

#include <cstring>

namespace {

// n must lie in 1..31, since a shift by 32 would be undefined; the callers use 1, 5 and 30.
inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void Compress(TSHA1Context& c) {
  for (int t = 0; t < 16; ++t)
    c.W[t] = uint32_t(c.in_[4 * t]) << 24 | uint32_t(c.in_[4 * t + 1]) << 16 | uint32_t(c.in_[4 * t + 2]) << 8 |
             c.in_[4 * t + 3];
  for (int t = 16; t < 80; ++t) c.W[t] = Rol(c.W[t - 3] ^ c.W[t - 8] ^ c.W[t - 14] ^ c.W[t - 16], 1);
  uint32_t a = c.buf[0], b = c.buf[1], d = c.buf[3], e = c.buf[4], cc = c.buf[2];
  for (int t = 0; t < 80; ++t) {
    uint32_t f, k;
    if (t < 20) f = (b & cc) | (~b & d), k = 0x5A827999;
    else if (t < 40) f = b ^ cc ^ d, k = 0x6ED9EBA1;
    else if (t < 60) f = (b & cc) | (b & d) | (cc & d), k = 0x8F1BBCDC;
    else f = b ^ cc ^ d, k = 0xCA62C1D6;
    uint32_t tmp = Rol(a, 5) + f + e + k + c.W[t];
    e = d;
    d = cc;
    cc = Rol(b, 30);
    b = a;
    a = tmp;
  }
  c.buf[0] += a;
  c.buf[1] += b;
  c.buf[2] += cc;
  c.buf[3] += d;
  c.buf[4] += e;
}

} // namespace

void SHA1Init(TSHA1Context& c) {
  c.buf[0] = 0x67452301;
  c.buf[1] = 0xEFCDAB89;
  c.buf[2] = 0x98BADCFE;
  c.buf[3] = 0x10325476;
  c.buf[4] = 0xC3D2E1F0;
  c.bytes[0] = c.bytes[1] = 0;
}

void SHA1Update(TSHA1Context& c, const void* Data, uint32_t Length) {
  auto p = static_cast<const uint8_t*>(Data);
  uint32_t used = c.bytes[0] & 63;
  uint32_t low = c.bytes[0] + Length;
  // An unsigned sum below the old value has wrapped: 0xFFFFFFF0 + 0x20 gives 0x10, so one is
  // carried into the high word.
  if (low < c.bytes[0]) ++c.bytes[1];
  c.bytes[0] = low;
  while (Length > 0) {
    uint32_t n = std::min<uint32_t>(64 - used, Length);
    std::memcpy(c.in_ + used, p, n);
    used += n;
    p += n;
    Length -= n;
    if (used == 64) {
      Compress(c);
      used = 0;
    }
  }
}

TSHA1Digest SHA1Final(TSHA1Context& c) {
  uint32_t used = c.bytes[0] & 63;
  uint64_t bits = ((uint64_t(c.bytes[1]) << 32) | c.bytes[0]) << 3;
  c.in_[used++] = 0x80;
  // The bit length takes the last 8 bytes of a block. With 55 bytes pending the marker makes 56
  // and the length still fits; with 56 it makes 57, so this block is zero-filled and compressed,
  // and the length goes into one more.
  if (used > 56) {
    std::memset(c.in_ + used, 0, 64 - used);
    Compress(c);
    used = 0;
  }
  std::memset(c.in_ + used, 0, 56 - used);
  for (int i = 0; i < 8; ++i) c.in_[56 + i] = uint8_t(bits >> (56 - 8 * i));
  Compress(c);
  TSHA1Digest d;
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 4; ++k) d[size_t(4 * i + k)] = uint8_t(c.buf[i] >> (24 - 8 * k));
  // Writing through volatile keeps the compiler from dropping stores to an object that is not read
  // again.
  volatile uint8_t* wipe = reinterpret_cast<volatile uint8_t*>(&c);
  for (size_t i = 0; i < sizeof c; ++i) wipe[i] = 0;
  return d;
}

TSHA1Digest SHA1Buf(const void* Data, uint32_t Length) {
  TSHA1Context c;
  SHA1Init(c);
  SHA1Update(c, Data, Length);
  return SHA1Final(c);
}

void HashString(std::string_view Text, TSHA1Digest& Digest) { Digest = SHA1Buf(Text.data(), uint32_t(Text.size())); }

std::string SHA1(std::string_view Text) { return SHA1DigestToString(SHA1Buf(Text.data(), uint32_t(Text.size()))); }

bool SHA1DigestsEqual(const TSHA1Digest& A, const TSHA1Digest& B) { return A == B; }

std::string SHA1DigestToString(const TSHA1Digest& Digest) {
  static const char hex[] = "0123456789abcdef";
  std::string s;
  s.reserve(40);
  for (uint8_t b : Digest) {
    s += hex[b >> 4];
    s += hex[b & 15];
  }
  return s;
}
