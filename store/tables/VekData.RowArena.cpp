/*
 * Hands out equal-sized blocks, taking a freed one first and otherwise the next piece of the
 * newest chunk. Allocate and Free share a count of blocks in use; when it reaches zero all chunks
 * are returned and a new block size may be chosen.
 */
#include "store/tables/VekData.RowArena.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "store/containers/BulkBuffer.h"

namespace {
constexpr size_t FirstChunk = size_t(16) << 10;
constexpr size_t HugeChunk = HugePageBytes;
} // namespace

void* TVekRowArena::Allocate(size_t Size) {
  // Rounds up to a multiple of 16, so 100 becomes 112, with room for the free-list pointer.
  Size = (std::max(Size, sizeof(void*)) + 15) & ~size_t(15);
  if (Size != fBlock) {
    if (fInUse > 0) return nullptr;
    Release();
    fBlock = Size;
  }
  void* p;
  if (fFree) {
    p = fFree;
    std::memcpy(&fFree, p, sizeof fFree);
  } else {
    if (size_t(fLimit - fCursor) < fBlock) AddChunk();
    p = fCursor;
    fCursor += fBlock;
  }
  // Counted last, so a failing AddChunk leaves the count right.
  ++fInUse;
  return p;
}

void TVekRowArena::AddChunk() {
  size_t size = std::max(fNextChunk ? fNextChunk : FirstChunk, fBlock);
  void* p = AllocateHugeAligned(size);
  auto* b = static_cast<uint8_t*>(p);
  TChunk c{b, b + size};
  try {
    fChunks.insert(std::upper_bound(fChunks.begin(), fChunks.end(), c,
                                    [](const TChunk& x, const TChunk& y) { return x.Begin < y.Begin; }),
                   c);
  } catch (...) {
    std::free(p);
    throw;
  }
  // the tail of the previous chunk is left: chunks grow, so that is a small part
  fCursor = b;
  // Ends at a whole number of blocks: 16384 bytes hold 146 blocks of 112, so the limit is 16352.
  fLimit = b + size / fBlock * fBlock;
  fNextChunk = std::min(size * 2, HugeChunk);
}

bool TVekRowArena::Owns(const void* P) const noexcept {
  auto* p = static_cast<const uint8_t*>(P);
  // Only the last chunk starting at or before P can contain it.
  auto it = std::upper_bound(fChunks.begin(), fChunks.end(), p,
                             [](const uint8_t* x, const TChunk& c) { return x < c.Begin; });
  return it != fChunks.begin() && p < (it - 1)->End;
}

void TVekRowArena::Free(void* P) noexcept {
  if (--fInUse == 0) {
    // the last block: the chunks go back
    Release();
    return;
  }
  std::memcpy(P, &fFree, sizeof fFree);
  fFree = P;
}

void TVekRowArena::Release() noexcept {
  for (const TChunk& c : fChunks)
    std::free(c.Begin);
  fChunks.clear();
  fCursor = fLimit = nullptr;
  fFree = nullptr;
  fNextChunk = 0;
  fInUse = 0;
}
