/*
 * Tests a map from 32-bit keys to pointers, where a null result means the key is absent. Fixed
 * cases cover repeated lookups around changes and unusual bucket counts and keys; a seeded random
 * run then compares results and count with a standard map.
 */
#include "store/containers/CardinalHash.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

namespace {

// Never null, so a stored value cannot be mistaken for a missing key.
void* P(uintptr_t i) {
  return reinterpret_cast<void*>((i + 1) * 16);
}

} // namespace

// Each change to key 42 directly follows a lookup of it, so a remembered result that outlived Put
// or Remove would show up as a wrong answer.
TEST(CardinalHash, RememberedMissIsForgottenByPut) {
  TCardinalHash h(16);
  EXPECT_EQ(h.Get(42), nullptr);
  h.Put(42, P(1));
  EXPECT_EQ(h.Get(42), P(1));
  EXPECT_EQ(h.Get(42), P(1)); // from the remembered lookup
  h.Put(42, P(2));            // replaces, count unchanged
  EXPECT_EQ(h.Get(42), P(2));
  EXPECT_EQ(h.GetCount(), 1);
  h.Remove(42);
  EXPECT_EQ(h.Get(42), nullptr);
  h.Remove(42); // missing: nothing changes
  EXPECT_EQ(h.GetCount(), 0);
}

TEST(CardinalHash, BucketCountsAndHighKeys) {
  struct Case {
    int32_t Requested, Buckets;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {1024, 1024}, {6, 6}};
  for (const Case& c : cases) {
    TCardinalHash h(c.Requested);
    EXPECT_EQ(h.BucketCount(), c.Buckets);
    // keys of 2^31 and above, and keys that share a bucket, sort and are found again
    const uint32_t keys[] = {0u, 1u, 7u, 2147483647u, 2147483648u, 4294967295u, 3000000000u, 65536u, 1024u};
    for (uint32_t k : keys)
      h.Put(k, P(k % 1000));
    for (uint32_t k : keys)
      EXPECT_EQ(h.Get(k), P(k % 1000)) << k << " with " << c.Requested << " buckets";
    EXPECT_EQ(h.GetCount(), 9);
    EXPECT_EQ(h.Get(5), nullptr);
    h.Clear();
    EXPECT_EQ(h.GetCount(), 0);
    for (uint32_t k : keys)
      EXPECT_EQ(h.Get(k), nullptr);
  }
}

TEST(CardinalHash, RandomOperationsMatchAMap) {
  for (int32_t buckets : {1, 64, 4096}) {
    std::mt19937 rng(static_cast<uint32_t>(buckets));
    TCardinalHash h(buckets);
    std::unordered_map<uint32_t, void*> model;
    for (int step = 0; step < 50000; step++) {
      uint32_t key = rng() % 5000;
      // Sets the top bit on about half the keys, giving up to 10000 distinct keys on both sides of
      // 2^31.
      if (rng() % 2) key |= 0x80000000u;
      switch (rng() % 4) {
      case 0:
      case 1: {
        void* p = P(rng() % 100000);
        h.Put(key, p);
        model[key] = p;
        break;
      }
      case 2:
        h.Remove(key);
        model.erase(key);
        break;
      case 3: {
        auto it = model.find(key);
        ASSERT_EQ(h.Get(key), it == model.end() ? nullptr : it->second) << key;
        break;
      }
      }
      // Catches a Put that adds a second entry instead of replacing, or a Remove that counts a
      // missing key.
      ASSERT_EQ(h.GetCount(), int32_t(model.size()));
    }
  }
}
