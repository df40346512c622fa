#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/win/ProtectMemory.h"

TEST(ProtectMemory, RoundTripsInPlaceAndChangesTheBytes) {
  std::vector<unsigned char> data(48);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i);
  const auto plain = data;
  ASSERT_TRUE(CryptProtectMemory(data.data(), data.size()));
  EXPECT_NE(data, plain);
  auto copy = data;
  ASSERT_TRUE(CryptUnprotectMemory(copy.data(), copy.size()));
  EXPECT_EQ(copy, plain);
}

TEST(ProtectMemory, SameProcessGivesTheSameBlock) {
  unsigned char a[16] = "secret";
  unsigned char b[16] = "secret";
  ASSERT_TRUE(CryptProtectMemory(a, 16));
  ASSERT_TRUE(CryptProtectMemory(b, 16));
  EXPECT_EQ(0, std::memcmp(a, b, 16));
}

TEST(ProtectMemory, SizesNotOfWholeBlocksFailUnchanged) {
  for (size_t size : {1u, 15u, 17u, 31u}) {
    std::vector<unsigned char> data(size, 0x5A);
    errno = 0;
    EXPECT_FALSE(CryptProtectMemory(data.data(), data.size())) << size;
    EXPECT_EQ(EINVAL, errno);
    EXPECT_EQ(std::vector<unsigned char>(size, 0x5A), data);
    EXPECT_FALSE(CryptUnprotectMemory(data.data(), data.size())) << size;
  }
  EXPECT_TRUE(CryptProtectMemory(nullptr, 0));
}
