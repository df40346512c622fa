/*
 * Files each key under the bucket its low bits select and keeps every bucket in ascending Code
 * order, so lookup, insertion and removal share one bisection. Get remembers its last answer,
 * misses included, and Put, Remove and Clear drop it because they may make it stale.
 */
#include "store/containers/CardinalHash.h"

namespace {

constexpr int32_t GrowBy = 16;

} // namespace

TCardinalHash::TCardinalHash(int32_t aBucketCount) {
  if (aBucketCount < 2) {
    fBucketCount = 1;
    fBucketMask = 0;
  } else {
    // The mask reaches all buckets only for a power of two: 1024 gives 1023, but 6 gives 5 (binary
    // 101), so buckets 2 and 3 would stay empty.
    fBucketCount = aBucketCount;
    fBucketMask = uint32_t(aBucketCount - 1);
  }
  fArrays.resize(size_t(fBucketCount));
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
  // Here lo is the insertion point that keeps the order: seeking 5 among codes 3 and 7 ends with
  // At = 1.
  At = lo;
  return false;
}

void* TCardinalHash::Get(uint32_t Code) {
  if (IsCacheOK && CacheCode == Code) return CacheData;
  uint32_t bucket = Code & fBucketMask;
  int32_t at;
  void* data = nullptr;
  const TCardinalBucketArray& a = fArrays[bucket];
  if (Search(a, int32_t(a.size()), Code, at)) data = a[size_t(at)].Data;
  IsCacheOK = true;
  CacheCode = Code;
  CacheData = data;
  return data;
}

void TCardinalHash::Put(uint32_t Code, void* Data) {
  IsCacheOK = false;
  uint32_t bucket = Code & fBucketMask;
  TCardinalBucketArray& a = fArrays[bucket];
  int32_t at;
  if (Search(a, int32_t(a.size()), Code, at)) {
    a[size_t(at)].Data = Data;
    return;
  }
  if (a.size() == a.capacity()) a.reserve(a.size() + GrowBy);
  a.insert(a.begin() + at, TCardinalBucketItem{Code, Data});
  fCount++;
}

void TCardinalHash::Remove(uint32_t Code) {
  IsCacheOK = false;
  uint32_t bucket = Code & fBucketMask;
  TCardinalBucketArray& a = fArrays[bucket];
  int32_t at;
  if (!Search(a, int32_t(a.size()), Code, at)) return;
  a.erase(a.begin() + at); // the capacity stays
  fCount--;
}

void TCardinalHash::Clear() {
  for (auto& a : fArrays)
    TCardinalBucketArray().swap(a);
  fCount = 0;
  IsCacheOK = false;
}
