/*
 * Turns a byte string into one unbroken line of text, uuencoded for encUUEncode and Base64 for
 * every other value of the enum. EncodeStr passes the string's data and size to EncodeLine, which
 * picks the encoder. Both encoders pack three bytes into a 24-bit number and write it as four
 * characters of 6 bits each.
 */
#include "support/wininet/VornaHttpAuth.h"

#include <cstdint>
#include <string>

namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(const uint8_t* p, size_t n) {
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  // One or two bytes are left: the missing ones count as zero and '=' fills the group to four
  // characters, so the single byte 'M' gives "TQ==".
  if (size_t rest = n - i) {
    uint32_t v = uint32_t(p[i]) << 16;
    if (rest == 2) v |= uint32_t(p[i + 1]) << 8;
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += rest == 2 ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

char UUChar(uint32_t v) {
  return v == 0 ? '`' : char(32 + v);
}

std::string UUEncode(const uint8_t* p, size_t n) {
  std::string out;
  if (n == 0) return out;
  out += char(32 + n);
  for (size_t i = 0; i < n; i += 3) {
    uint8_t g[3] = {p[i], i + 1 < n ? p[i + 1] : uint8_t(0), i + 2 < n ? p[i + 2] : uint8_t(0)};
    uint32_t v = (uint32_t(g[0]) << 16) | (uint32_t(g[1]) << 8) | g[2];
    out += UUChar(v >> 18);
    out += UUChar((v >> 12) & 63);
    out += UUChar((v >> 6) & 63);
    out += UUChar(v & 63);
  }
  return out;
}

} // namespace

AnsiString EncodeLine(THttpEncoding Encoding, const void* Data, size_t Len) {
  auto p = static_cast<const uint8_t*>(Data);
  return AnsiString::FromBytes(Encoding == encUUEncode ? UUEncode(p, Len) : Base64(p, Len));
}

AnsiString EncodeStr(THttpEncoding Encoding, const AnsiString& Str) {
  return EncodeLine(Encoding, Str.data(), Str.size());
}
