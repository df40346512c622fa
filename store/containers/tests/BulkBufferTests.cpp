/*
 * Checks that a buffer reports its size, switches to mapped memory at 4 MiB and keeps what is
 * written, and that arrays hand over their blocks without copying.
 */
#include "store/containers/BulkBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

TEST(BulkBuffer, SmallAndLargeBlocksHoldWhatIsWritten) {
  struct Case {
    size_t Bytes;
    bool Mapped;
  } cases[] = {{0, false}, {1, false}, {4096, false}, {(size_t(4) << 20) - 1, false}, {size_t(4) << 20, true},
               {(size_t(24) << 20) + 3, true}};
  for (const Case& c : cases) {
    TBulkBuffer b(c.Bytes);
    EXPECT_EQ(b.Size(), c.Bytes);
    EXPECT_EQ(b.Mapped(), c.Mapped) << c.Bytes;
    // Without this exit, c.Bytes - 1 would wrap around to the largest size_t.
    if (c.Bytes == 0) {
      EXPECT_EQ(b.Data(), nullptr);
      continue;
    }
    auto* p = static_cast<uint8_t*>(b.Data());
    // every page's first byte, and the last byte
    for (size_t i = 0; i + 1 < c.Bytes; i += 4096)
      p[i] = uint8_t(i >> 12);
    // The loops stop short of this byte, so with a size of 1 they do nothing and the marker is not
    // overwritten.
    p[c.Bytes - 1] = 0xA5;
    for (size_t i = 0; i + 1 < c.Bytes; i += 4096)
      ASSERT_EQ(p[i], uint8_t(i >> 12)) << c.Bytes;
    EXPECT_EQ(p[c.Bytes - 1], 0xA5);
  }
}

TEST(BulkBuffer, ArraysMoveAndSwapTheirBlocks) {
  // 8 MiB against 24 bytes, so the swap exchanges blocks of very different size.
  TBulkArray<uint64_t> a(size_t(1) << 20), b(3);
  for (size_t i = 0; i < a.size(); ++i)
    a[i] = i * 3;
  uint64_t* block = a.data();
  a.swap(b);
  EXPECT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), size_t(1) << 20);
  EXPECT_EQ(b.data(), block);
  EXPECT_EQ(b[12345], 12345u * 3);
  TBulkArray<uint64_t> c = std::move(b);
  EXPECT_EQ(c.data(), block);
  // Reads b after the move on purpose: it must have given up its block.
  EXPECT_EQ(b.data(), nullptr);
  c = TBulkArray<uint64_t>();
  EXPECT_EQ(c.size(), 0u);
}
