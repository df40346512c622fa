#pragma once
// Map from 32-bit unsigned keys to untyped pointers: a power-of-two count of small sorted arrays,
// searched by bisection, with the last lookup remembered. Does not own what it points to.
#include <cstddef>
#include <cstdint>
#include <vector>

struct TCardinalBucketItem {
  uint32_t Code;
  void* Data;
};

using TCardinalBucketArray = std::vector<TCardinalBucketItem>;

class TCardinalHash {
public:
  // A count below 2 gives one bucket; the count is meant to be a power of two.
  explicit TCardinalHash(int32_t aBucketCount = 1024);

  void* Get(uint32_t Code);
  void Put(uint32_t Code, void* Data);
  void Remove(uint32_t Code);
  void Clear();
  int32_t GetCount() const noexcept { return fCount; }
  int32_t Count() const noexcept { return fCount; }
  int32_t BucketCount() const noexcept { return fBucketCount; }
  void InvalidateCache() noexcept { IsCacheOK = false; }

private:
  // Position of Code in its bucket, or where it belongs.
  bool Search(const TCardinalBucketArray& a, int32_t n, uint32_t Code, int32_t& At) const noexcept;

  // Each bucket's entries, sorted by Code; spare capacity grows 16 entries at a time.
  std::vector<TCardinalBucketArray> fArrays;
  int32_t fBucketCount = 1;
  uint32_t fBucketMask = 0;
  int32_t fCount = 0;
  bool IsCacheOK = false;
  uint32_t CacheCode = 0;
  void* CacheData = nullptr;
};
