/*
 * Maps 32-bit codes to untyped pointers: the low bits of a code pick a bucket, and a binary search
 * finds the code in that bucket's sorted array. Get remembers its last answer, a miss included, so
 * Put, Remove and Clear drop that memory. The pointers are stored as given and are not freed here.
 */
#include "store/CardinalHash.h"

namespace {

constexpr int32_t GrowBy = 16;

} // namespace

TCardinalHash::TCardinalHash(int32_t aBucketCount) {
  if (aBucketCount < 2) {
    fBucketCount = 1;
    fBucketMask = 0;
  } else {
    fBucketCount = aBucketCount;
    // A power of two makes the mask reach all buckets: 8 gives mask 7, and code 13 lands in bucket
    // 5.
    fBucketMask = uint32_t(aBucketCount - 1);
  }
  fArrays.resize(size_t(fBucketCount));
  fCounts.assign(size_t(fBucketCount), 0);
}

bool TCardinalHash::Search(const TCardinalBucketArray& a, int32_t n, uint32_t Code,
                           int32_t& At) const noexcept {
  int32_t lo = 0, hi = n - 1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) >> 1;
    uint32_t c = a[size_t(mid)].Code;
    if (c < Code)
      lo = mid + 1;
    else if (c > Code)
      hi = mid - 1;
    else {
      At = mid;
      return true;
    }
  }
  // lo is now the place that keeps the order: for 8 among 3, 7, 9 it is 2.
  At = lo;
  return false;
}

void* TCardinalHash::Get(uint32_t Code) {
  if (IsCacheOK && CacheCode == Code) return CacheData;
  uint32_t bucket = Code & fBucketMask;
  int32_t at;
  void* data = nullptr;
  if (Search(fArrays[bucket], fCounts[bucket], Code, at)) data = fArrays[bucket][size_t(at)].Data;
  IsCacheOK = true;
  CacheCode = Code;
  CacheData = data;
  return data;
}

void TCardinalHash::Put(uint32_t Code, void* Data) {
  IsCacheOK = false;
  uint32_t bucket = Code & fBucketMask;
  TCardinalBucketArray& a = fArrays[bucket];
  int32_t& n = fCounts[bucket];
  int32_t at;
  if (Search(a, n, Code, at)) {
    a[size_t(at)].Data = Data;
    return;
  }
  // The array's size is capacity and n the used part, so slots freed by Remove are filled before
  // it grows.
  if (n == int32_t(a.size())) a.resize(a.size() + GrowBy);
  for (int32_t i = n; i > at; i--)
    a[size_t(i)] = a[size_t(i - 1)];
  a[size_t(at)] = {Code, Data};
  n++;
  fCount++;
}

void TCardinalHash::Remove(uint32_t Code) {
  IsCacheOK = false;
  uint32_t bucket = Code & fBucketMask;
  TCardinalBucketArray& a = fArrays[bucket];
  int32_t& n = fCounts[bucket];
  int32_t at;
  if (!Search(a, n, Code, at)) return;
  for (int32_t i = at; i < n - 1; i++)
    a[size_t(i)] = a[size_t(i + 1)];
  n--;
  fCount--;
}

void TCardinalHash::Clear() {
  for (auto& a : fArrays)
    TCardinalBucketArray().swap(a);
  fCounts.assign(fCounts.size(), 0);
  fCount = 0;
  IsCacheOK = false;
}
