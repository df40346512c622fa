/*
 * Checks the digest code against two references: fixed texts with known hex digests, and OpenSSL's
 * SHA1 over generated messages, hashed both whole and piece by piece.
 */
#include "streaming/Crypt.SHA1.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

TEST(SHA1, StandardVectors) {
  struct Case {
    std::string Input;
    const char* Digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) EXPECT_EQ(SHA1(c.Input), c.Digest);
}

TEST(SHA1, BlockBoundariesAndPiecesMatchAnIndependentDigest) {
  // Padding adds at least nine bytes, a marker and an 8-byte length: 55 + 9 fills one 64-byte
  // block exactly, while 56 spills into a second; 119 and 120 are the same edge one block on.
  for (size_t len : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000}) {
    std::string msg(len, '\0');
    for (size_t i = 0; i < len; ++i) msg[i] = char(i * 31 + 7);
    uint8_t ref[20];
    ::SHA1(reinterpret_cast<const uint8_t*>(msg.data()), msg.size(), ref);
    TSHA1Digest expected;
    std::copy(ref, ref + 20, expected.begin());
    EXPECT_TRUE(SHA1DigestsEqual(SHA1Buf(msg.data(), uint32_t(len)), expected)) << len;
    for (size_t piece : {1, 3, 64, 100}) {
      TSHA1Context c;
      SHA1Init(c);
      // The last piece is cut to what remains: length 65 in pieces of 64 gives 64, then 1. Length
      // 0 makes no update.
      for (size_t i = 0; i < len; i += piece) SHA1Update(c, msg.data() + i, uint32_t(std::min(piece, len - i)));
      EXPECT_EQ(SHA1Final(c), expected) << len << "/" << piece;
      const uint8_t* raw = reinterpret_cast<const uint8_t*>(&c);
      EXPECT_TRUE(std::all_of(raw, raw + sizeof c, [](uint8_t b) { return b == 0; })); // wiped
    }
  }
}
